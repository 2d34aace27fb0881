/*
 * Identifies a plugged module from bytes of its ID EEPROM read over I2C, records its SFP type and
 * PHY type in hw->phy, applies the supported-module policy, and finds the module's initialisation
 * sequence in the controller EEPROM. xarn_identify_module_generic picks the SFP or QSFP path by
 * media type. The SFP path reads the identifier, compliance and cable bytes, maps them through the
 * table of the controller's generation, then maps the vendor company identifier to a PHY type.
 * xarn_get_sfp_init_sequence_offsets reads phy.sfp_type, so identification must run first.
 */
#include "controller/xarn/xarn_sfp.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_phy.h"

// Byte of the module's ID EEPROM at device address 0xA0; the I2C status is returned unchanged.
int32_t xarn_read_i2c_eeprom_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t *eeprom_data) {
  XARN_TRACE_ENTRY();
  return xarn_read_i2c_byte(hw, byte_offset, XARN_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

// Same read against the diagnostics device at 0xA2.
int32_t xarn_read_i2c_sff8472_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t *sff8472_data) {
  XARN_TRACE_ENTRY();
  return xarn_read_i2c_byte(hw, byte_offset, XARN_I2C_EEPROM_DEV_ADDR2, sff8472_data);
}

int32_t xarn_write_i2c_eeprom_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t eeprom_data) {
  XARN_TRACE_ENTRY();
  return xarn_write_i2c_byte(hw, byte_offset, XARN_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

// Any media other than the two fiber kinds marks the module absent without touching the I2C bus.
int32_t xarn_identify_module_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  switch (xarn_get_media_type(hw)) {
    case XARN_MEDIA_TYPE_FIBER: return xarn_identify_sfp_module_generic(hw);
    case XARN_MEDIA_TYPE_FIBER_QSFP: return xarn_identify_qsfp_module_generic(hw);
    default:
      hw->phy.sfp_type = XARN_SFP_TYPE_NOT_PRESENT;
      return XARN_ERR_SFP_NOT_PRESENT;
  }
}

// Checks only the media type: no module byte is read, and on success sfp_type keeps whatever value
// it had.
int32_t xarn_identify_qsfp_module_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (xarn_get_media_type(hw) == XARN_MEDIA_TYPE_FIBER_QSFP) return XARN_SUCCESS;
  hw->phy.sfp_type = XARN_SFP_TYPE_NOT_PRESENT;
  return XARN_ERR_SFP_NOT_PRESENT;
}

namespace {

// A module whose bytes could not be read is taken as absent.
int32_t ModuleNotReadable(xarn_hw *hw) {
  hw->phy.sfp_type = XARN_SFP_TYPE_NOT_PRESENT;
  // Same exemption as in xarn_identify_sfp_module_generic: a script-reset PHY keeps its id and
  // type.
  if (hw->phy.type != xarn_phy_script_reset) {
    hw->phy.id = 0;
    hw->phy.type = xarn_phy_unknown;
  }
  return XARN_ERR_SFP_NOT_PRESENT;
}

// The second generation's kinds come in pairs, one per LAN function.
uint32_t OfPort(xarn_hw *hw, uint32_t core0) { return hw->bus.lan_id == 0 ? core0 : core0 + 1; }

// Tests run in order, so a module showing both SR and LR bits (comp_10g 0x30) counts as SR, and a
// passive cable wins over either.
uint32_t SfpTypeOfFirstGeneration(uint8_t comp_10g, uint8_t cable_tech) {
  if (cable_tech & XARN_SFF_DA_PASSIVE_CABLE) return XARN_SFP_TYPE_DA_CU;
  if (comp_10g & XARN_SFF_10GBASESR_CAPABLE) return XARN_SFP_TYPE_SR;
  if (comp_10g & XARN_SFF_10GBASELR_CAPABLE) return XARN_SFP_TYPE_LR;
  return XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED;
}

// Each result is a pair's CORE0 value, plus one on LAN id 1: comp_10g 0x10 on lan_id 1 gives
// SRLR_CORE0 (5) + 1 = 6. 10G codes are tested before 1G codes.
uint32_t SfpTypeOfSecondGeneration(xarn_hw *hw, uint8_t comp_10g, uint8_t comp_1g, uint8_t cable_tech) {
  if (cable_tech & XARN_SFF_DA_PASSIVE_CABLE) return OfPort(hw, XARN_SFP_TYPE_DA_CU_CORE0);
  if (cable_tech & XARN_SFF_DA_ACTIVE_CABLE) {
    // Whether the byte could be read is not looked at: unread, it shows no limiting cable.
    uint8_t cable_spec = 0;
    (void)xarn_read_i2c_eeprom(hw, XARN_SFF_CABLE_SPEC_COMP, &cable_spec);
    // An active cable without the limiting bit is unsupported, whatever its compliance codes say.
    return cable_spec & XARN_SFF_DA_SPEC_ACTIVE_LIMITING ? OfPort(hw, XARN_SFP_TYPE_DA_ACT_LMT_CORE0)
                                                         : XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED;
  }
  if (comp_10g & (XARN_SFF_10GBASESR_CAPABLE | XARN_SFF_10GBASELR_CAPABLE)) return OfPort(hw, XARN_SFP_TYPE_SRLR_CORE0);
  if (comp_10g & XARN_SFF_10GBE_COMP_BIT7) return OfPort(hw, XARN_SFP_TYPE_COMP_BIT7_CORE0);
  if (comp_1g & XARN_SFF_1GBASET_CAPABLE) return OfPort(hw, XARN_SFP_TYPE_1G_CU_CORE0);
  if (comp_1g & XARN_SFF_1GBASESX_CAPABLE) return OfPort(hw, XARN_SFP_TYPE_1G_SX_CORE0);
  if (comp_1g & XARN_SFF_1GBASELX_CAPABLE) return OfPort(hw, XARN_SFP_TYPE_1G_LX_CORE0);
  return XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED;
}

// The PHY type the module's company identifier gives; the type it had when the table says so.
uint32_t PhyTypeOfCompany(uint32_t oui, bool passive, bool active, uint32_t type) {
  // A company of 004076 that is not a passive cable keeps the PHY type passed in; unknown
  // companies are split only by cable kind.
  switch (oui) {
    case XARN_SFF_VENDOR_OUI_00176A: return xarn_phy_sfp_00176a;
    case XARN_SFF_VENDOR_OUI_001B21: return xarn_phy_sfp_001b21;
    case XARN_SFF_VENDOR_OUI_004076: return passive ? xarn_phy_sfp_passive_004076 : type;
    case XARN_SFF_VENDOR_OUI_009065: return active ? xarn_phy_sfp_active_009065 : xarn_phy_sfp_009065;
    default:
      if (passive) return xarn_phy_sfp_passive_unknown;
      if (active) return xarn_phy_sfp_active_unknown;
      return xarn_phy_sfp_unknown;
  }
}

}  // namespace

// Returns success, not-present (wrong media or an unreadable byte) or not-supported (wrong
// identifier or refused by policy).
int32_t xarn_identify_sfp_module_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (xarn_get_media_type(hw) != XARN_MEDIA_TYPE_FIBER) {
    hw->phy.sfp_type = XARN_SFP_TYPE_NOT_PRESENT;
    return XARN_ERR_SFP_NOT_PRESENT;
  }
  uint8_t identifier = 0;
  if (xarn_read_i2c_eeprom(hw, XARN_SFF_IDENTIFIER, &identifier) != XARN_SUCCESS) return ModuleNotReadable(hw);
  // The LAN id must be set before the second-generation mapping, which reads bus.lan_id through
  // OfPort.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  // Not an SFP: only the PHY type is marked, and sfp_type keeps its previous value.
  if (identifier != XARN_SFF_IDENTIFIER_SFP) {
    hw->phy.type = xarn_phy_sfp_unsupported;
    return XARN_ERR_SFP_NOT_SUPPORTED;
  }
  uint8_t comp_1g = 0, comp_10g = 0, cable_tech = 0;
  if (xarn_read_i2c_eeprom(hw, XARN_SFF_1GBE_COMP_CODES, &comp_1g) != XARN_SUCCESS ||
      xarn_read_i2c_eeprom(hw, XARN_SFF_10GBE_COMP_CODES, &comp_10g) != XARN_SUCCESS ||
      xarn_read_i2c_eeprom(hw, XARN_SFF_CABLE_TECHNOLOGY, &cable_tech) != XARN_SUCCESS)
    return ModuleNotReadable(hw);
  const bool passive = cable_tech & XARN_SFF_DA_PASSIVE_CABLE, active = cable_tech & XARN_SFF_DA_ACTIVE_CABLE;

  // On a MAC type that is neither generation sfp_type stays as it was, so no setup is flagged.
  const uint32_t stored_sfp_type = hw->phy.sfp_type;
  if (hw->mac.type == xarn_mac_xvam)
    hw->phy.sfp_type = SfpTypeOfFirstGeneration(comp_10g, cable_tech);
  else if (hw->mac.type == xarn_mac_xvbe)
    hw->phy.sfp_type = SfpTypeOfSecondGeneration(hw, comp_10g, comp_1g, cable_tech);
  // Setup is requested only when the kind changed, so identifying the same module twice does not
  // ask for it again.
  if (hw->phy.sfp_type != stored_sfp_type) hw->phy.sfp_setup_needed = true;
  // Both speeds of one optic family are needed: comp_1g 0x01 with comp_10g 0x10 gives true; 0x01
  // with 0x20 gives false.
  hw->phy.multispeed_fiber = ((comp_1g & XARN_SFF_1GBASESX_CAPABLE) && (comp_10g & XARN_SFF_10GBASESR_CAPABLE)) ||
                             ((comp_1g & XARN_SFF_1GBASELX_CAPABLE) && (comp_10g & XARN_SFF_10GBASELR_CAPABLE));

  // The PHY that resets by script keeps its own type and identifier.
  if (hw->phy.type != xarn_phy_script_reset) {
    hw->phy.id = identifier;
    uint8_t oui[3] = {};
    if (xarn_read_i2c_eeprom(hw, XARN_SFF_VENDOR_OUI_BYTE0, &oui[0]) != XARN_SUCCESS ||
        xarn_read_i2c_eeprom(hw, XARN_SFF_VENDOR_OUI_BYTE1, &oui[1]) != XARN_SUCCESS ||
        xarn_read_i2c_eeprom(hw, XARN_SFF_VENDOR_OUI_BYTE2, &oui[2]) != XARN_SUCCESS)
      return ModuleNotReadable(hw);
    // The first byte is the most significant: bytes 0x00, 0x1B, 0x21 give 0x001B21.
    const uint32_t company = (uint32_t)oui[0] << 16 | (uint32_t)oui[1] << 8 | oui[2];
    hw->phy.type = PhyTypeOfCompany(company, passive, active, hw->phy.type);
  }

  // Cables, and every module of the first generation, are not held to the supported-module policy.
  if (passive || active || hw->mac.type == xarn_mac_xvam) return XARN_SUCCESS;
  // The read's status is ignored; on failure caps stays 0 and the allow-any bit reads as clear.
  uint16_t caps = 0;
  (void)xarn_get_device_caps(hw, &caps);
  if (caps & XARN_DEVICE_CAPS_ALLOW_ANY_SFP) return XARN_SUCCESS;
  // Types 9 through 16 are the 1G copper, 1G SX, 1G LX and bit-7 pairs; the SR/LR pair passes here
  // only by company.
  if ((hw->phy.sfp_type >= XARN_SFP_TYPE_1G_CU_CORE0 && hw->phy.sfp_type <= XARN_SFP_TYPE_COMP_BIT7_CORE1) ||
      hw->phy.type == xarn_phy_sfp_001b21)
    return XARN_SUCCESS;
  // The override lets the module in with a warning at the failure debug mask.
  if (hw->allow_unsupported_sfp) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                  "%s: WARNING: Brenz (R) Linkware are quality tested using Brenz (R) Lumoptic. Using untested "
                  "modules is not supported and may cause unstable operation or damage to the module or the "
                  "adapter. Brenz Corporation is not responsible for any harm caused by using untested modules.\n",
                  __func__);
    return XARN_SUCCESS;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: SFP+ module not supported\n", __func__);
  // sfp_type keeps the mapped kind; only the PHY type records the refusal.
  hw->phy.type = xarn_phy_sfp_unsupported;
  return XARN_ERR_SFP_NOT_SUPPORTED;
}

namespace {

// Offsets above 0xFFFF are refused before narrowing, so a list walk that runs off the end fails
// instead of wrapping to offset 0.
bool ReadListWord(xarn_hw *hw, uint32_t offset, uint16_t *word) {
  if (offset <= 0xFFFFu && xarn_read_eeprom(hw, (uint16_t)offset, word) == XARN_SUCCESS) return true;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", "xarn_get_sfp_init_sequence_offsets",
                (int)offset);
  return false;
}

}  // namespace

// Types 7 through 16 share the SR/LR sequence of their port: odd types map to SRLR_CORE0 and even
// types to SRLR_CORE1, so 11 (1G SX, LAN 0) looks up 5.
int32_t xarn_get_sfp_init_sequence_offsets(xarn_hw *hw, uint16_t *list_offset, uint16_t *data_offset) {
  XARN_TRACE_ENTRY();
  uint32_t sfp_type = hw->phy.sfp_type;
  if (sfp_type == XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED) return XARN_ERR_SFP_NOT_SUPPORTED;
  if (sfp_type == XARN_SFP_TYPE_NOT_PRESENT) return XARN_ERR_SFP_NOT_PRESENT;
  // This device has no sequence for a first-generation direct-attach cable.
  if (hw->device_id == XARN_DEV_ID_XVAM_SFP_DA_CU && sfp_type == XARN_SFP_TYPE_DA_CU) return XARN_ERR_SFP_NOT_SUPPORTED;
  // The list keeps one sequence for the optical kinds and the later pairs of each port.
  if (sfp_type >= XARN_SFP_TYPE_DA_ACT_LMT_CORE0 && sfp_type <= XARN_SFP_TYPE_COMP_BIT7_CORE1)
    sfp_type = (sfp_type % 2) ? XARN_SFP_TYPE_SRLR_CORE0 : XARN_SFP_TYPE_SRLR_CORE1;

  uint16_t pointer = 0;
  // A failed read of the list pointer is reported as no sequence rather than as a PHY error.
  if (!ReadListWord(hw, XARN_PHY_INIT_OFFSET_NL, &pointer)) return XARN_ERR_SFP_NO_INIT_SEQ_PRESENT;
  if (pointer == XARN_EEPROM_POINTER_ABSENT_LOW || pointer == XARN_EEPROM_POINTER_ABSENT_HIGH) return XARN_ERR_SFP_NO_INIT_SEQ_PRESENT;
  // Entries start one word past the pointer and are two words each: module id, then that module's
  // data offset.
  uint32_t offset = (uint32_t)pointer + 1;
  uint16_t module_id = 0;
  if (!ReadListWord(hw, offset, &module_id)) return XARN_ERR_PHY;
  while (module_id != XARN_PHY_INIT_END_NL) {
    if (module_id == sfp_type) {
      // list_offset is the entry's data word: with pointer 0x100, the first id is at 0x101, its
      // data at 0x102 and the next id at 0x103.
      offset++;
      uint16_t data = 0;
      if (!ReadListWord(hw, offset, &data)) return XARN_ERR_PHY;
      if (data == XARN_EEPROM_POINTER_ABSENT_LOW || data == XARN_EEPROM_POINTER_ABSENT_HIGH) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: SFP+ module not supported\n", __func__);
        return XARN_ERR_SFP_NOT_SUPPORTED;
      }
      *list_offset = (uint16_t)offset;
      *data_offset = data;
      return XARN_SUCCESS;
    }
    offset += 2;
    if (!ReadListWord(hw, offset, &module_id)) return XARN_ERR_PHY;
  }
  // The end marker was reached without an entry for this type.
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: No matching SFP+ module found\n", __func__);
  return XARN_ERR_SFP_NOT_SUPPORTED;
}
