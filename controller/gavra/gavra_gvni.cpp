/*
 * Sets up the server family's parameter routines, decides the port's media, and serialises access
 * to the PHY and NVM with the firmware and the other ports. Media detection reads the CTRL_EXT
 * link mode and, for SGMII over I2C or SerDes, probes the SFP module's identifier and compliance
 * bytes. It records sgmii_link, sfp_present and sfp_compliance in family_data.gvni. Those flags
 * steer the later calls: gavra_get_phy_id_gvni picks MDIO, I2C scan or the fixed address from
 * them, and gavra_reset_mdicnfg_gvti only acts on an SGMII link, so detection must run first. PHY
 * and NVM access take a SW_FW_SYNC resource bit, which is itself changed only while the generic
 * hardware semaphore is held.
 */
#include "controller/gavra/gavra_gvni.h"

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_mbx_sides.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_server.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

// Logs at the failure mask; some informational messages below, such as the vendor id read during
// the I2C scan, go out through it too.
#define GAVRA_FAIL(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

namespace {

constexpr uint16_t kUnicastTableSize = 128;
constexpr uint16_t kMulticastTableSize = 128;
constexpr uint16_t kReceiveAddressesGvni = 16;
constexpr uint16_t kReceiveAddressesGvpoGvti = 24;
constexpr uint16_t kReceiveAddressesGvboGvbu = 32;
// SPI geometry: a narrow part has an 8-byte page and 8 address bits, a wide part a 32-byte page
// and 16 address bits.
constexpr uint16_t kSpiSmallPage = 8, kSpiSmallAddressBits = 8;
constexpr uint16_t kSpiLargePage = 32, kSpiLargeAddressBits = 16;
constexpr uint16_t kSpiLargestPartPage = 128;
constexpr uint16_t kSpiOpcodeBits = 8, kSpiDelayUs = 1;
// Values of nvm.kind_override that force the SPI width; any other value leaves the choice to the
// EECD address-bits flag.
constexpr uint32_t kKindSpi8Bit = 1, kKindSpi16Bit = 2;
constexpr uint16_t kPhyAutonegMaskAll = 0x2F;
constexpr uint32_t kPhyResetDelayUs = 100;
// The I2C scan for an SGMII module's PHY tries addresses 1 through 7; address 1 is also the fixed
// address of a non-SGMII PHY.
constexpr uint32_t kSgmiiDefaultAddress = 1;
constexpr uint32_t kSgmiiLastAddress = 7;
constexpr uint32_t kSgmiiPowerUpMs = 300;
constexpr uint16_t kPhyVendorRegister = 2;
constexpr uint16_t kM88VendorId = 0x0141;
// Register offsets above 255 are refused by the SGMII I2C accessors before any lock is taken.
constexpr uint32_t kSgmiiRegisterLast = 255;
constexpr uint16_t kSgmiiModeRegister = 27;
constexpr uint16_t kSgmiiModeValue = 0x8084;
constexpr uint16_t kMdioConfigWord = 0x24;
constexpr uint16_t kMdioConfigExtMdio = 0x0004;
constexpr uint16_t kMdioConfigComMdio = 0x0008;
constexpr uint16_t kLedDefaultSerdes = 0x1118;
constexpr uint16_t kLedDefaultCopper = 0x8911;
constexpr uint32_t kIgpPortConfigRegister = 16;
constexpr uint16_t kIgpVeloshift = 0x0080;
constexpr uint32_t kIgpPowerManagementRegister = 25;
constexpr uint16_t kIgpD0Lplu = 0x0002;
// Values of phy.veloshift that force the bit on or off; any other value leaves the hardware
// setting untouched.
constexpr uint32_t kVeloshiftOn = 1, kVeloshiftOff = 2;
// The advertisement masks for which D3 low-power link-up may be turned on; any other mask leaves
// PHPM unchanged.
constexpr uint16_t kAdvertiseAll = 0x2F, kAdvertiseNoGigabit = 0x0F, kAdvertise10Only = 0x03;
constexpr uint16_t kPortCount = 4;

// The PHY resource of each port; any other function number falls back to port 0's.
constexpr uint16_t kPhyResources[kPortCount] = {GAVRA_SWFW_PHY0_SM, GAVRA_SWFW_PHY1_SM, GAVRA_SWFW_PHY2_SM,
                                                GAVRA_SWFW_PHY3_SM};

// How many times a release retries the software semaphore before it gives up: as often as the
// acquire would have tried, so a stuck semaphore costs a release no more than it cost the take.
constexpr uint32_t kReleaseSemaphoreAttempts = GAVRA_SWFW_SYNC_ATTEMPTS;

// Extracts the 2-bit link mode from bits 22-23, e.g. ctrl_ext 0x00800080 gives 2 (SGMII).
uint32_t LinkMode(uint32_t ctrl_ext) {
  return (ctrl_ext & GAVRA_CTRL_EXT_LINK_MODE_MASK) >> GAVRA_CTRL_EXT_LINK_MODE_SHIFT;
}

// Replaces only the link-mode field, e.g. mode 3 on 0x00400080 gives 0x00C00080; all other bits
// are kept.
uint32_t WithLinkMode(uint32_t ctrl_ext, uint32_t mode) {
  return (ctrl_ext & ~GAVRA_CTRL_EXT_LINK_MODE_MASK) | (mode << GAVRA_CTRL_EXT_LINK_MODE_SHIFT);
}

// The NVM section of a port: port 0's starts at word 0, port n's at 0x40 * (n + 1).
uint16_t PortSection(uint16_t func) { return (uint16_t)GAVRA_NVM_LAN_FUNC_OFFSET(func); }

}  // namespace

// All of this family's per-port state lives in this record inside hw.
gavra_family_data_gvni *gavra_gvni_data(gavra_hw *hw) { return &hw->family_data.gvni; }

// Only the three parameter initialisers and the PF mailbox set-up are installed here; the other
// ops are filled in when those initialisers run.
void gavra_init_function_pointers_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvni;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvni;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvni;
  hw->mbx.ops.init_mbx_params = gavra_init_mbx_params_pf;
}

// The size shift is the EECD SIZE_EX field plus 6, capped at 15. For example, field 4 gives shift
// 10 and 1024 words, and field 15 gives 21, which is capped to 32768 words.
int32_t gavra_init_nvm_params_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  uint32_t size = ((eecd & GAVRA_EECD_SIZE_EX_MASK) >> GAVRA_EECD_SIZE_EX_SHIFT) + GAVRA_NVM_WORD_SIZE_BASE_SHIFT;
  if (size > GAVRA_NVM_MAX_SIZE_SHIFT) size = GAVRA_NVM_MAX_SIZE_SHIFT;
  nvm->word_size = (uint16_t)(1u << size);

  // This relies on the enum order: every MAC type from gvxa upward is treated as flash and keeps
  // its SPI fields untouched.
  if (hw->mac.type >= gavra_gvxa) {
    nvm->type = GAVRA_NVM_TYPE_FLASH;
  } else {
    nvm->opcode_bits = kSpiOpcodeBits;
    nvm->delay_usec = kSpiDelayUs;
    bool wide;
    if (nvm->kind_override == kKindSpi8Bit)
      wide = false;
    else if (nvm->kind_override == kKindSpi16Bit)
      wide = true;
    else
      wide = (eecd & GAVRA_EECD_ADDR_BITS) != 0;
    nvm->page_size = wide ? kSpiLargePage : kSpiSmallPage;
    nvm->address_bits = wide ? kSpiLargeAddressBits : kSpiSmallAddressBits;
    // The largest part (shift 15) gets a 128-byte page whatever its address width.
    if (size == GAVRA_NVM_MAX_SIZE_SHIFT) nvm->page_size = kSpiLargestPartPage;
    nvm->type = GAVRA_NVM_TYPE_SPI;
  }

  gavra_nvm_operations *ops = &nvm->ops;
  ops->acquire = gavra_acquire_nvm_gvni;
  ops->release = gavra_release_nvm_gvni;
  // Parts below the maximum size read through EERD; the largest part is read by SPI bit-banging.
  ops->read = size < GAVRA_NVM_MAX_SIZE_SHIFT ? gavra_read_nvm_eerd : gavra_read_nvm_spi;
  ops->write = gavra_write_nvm_spi;
  ops->validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  ops->update_nvm_checksum = gavra_update_nvm_checksum_generic;
  ops->valid_led_default = gavra_valid_led_default_gvni;
  // gvpo has its own protected-block map, and gvti through gvbu (by enum order) share one; other
  // types keep whatever pointer the record already held.
  if (hw->mac.type == gavra_gvpo) {
    ops->get_protected_blocks = gavra_get_protected_blocks_gvpo;
  } else if (hw->mac.type >= gavra_gvti && hw->mac.type <= gavra_gvbu) {
    ops->get_protected_blocks = gavra_get_protected_blocks_gvti;
  }
  // The generic checksum routines set above are the defaults; gvti and gvbo/gvbu replace both of
  // them.
  if (hw->mac.type == gavra_gvti) {
    ops->validate_nvm_checksum = gavra_validate_nvm_checksum_gvti;
    ops->update_nvm_checksum = gavra_update_nvm_checksum_gvti;
  } else if (hw->mac.type == gavra_gvbo || hw->mac.type == gavra_gvbu) {
    ops->validate_nvm_checksum = gavra_validate_nvm_checksum_gvbo;
    ops->update_nvm_checksum = gavra_update_nvm_checksum_gvbo;
  }
  return GAVRA_SUCCESS;
}

// Tells whether an SGMII PHY is reached over MDIO. gvni and gvpo report it in MDIC's destination
// bit, and the later types in MDICNFG's external-MDIO bit. An unlisted type returns false, which
// the callers treat as I2C.
bool gavra_sgmii_uses_mdio_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  switch (hw->mac.type) {
    case gavra_gvni:
    case gavra_gvpo:
      return (gavra_read_reg(hw, GAVRA_MDIC) & GAVRA_MDIC_DEST) != 0;
    case gavra_gvti:
    case gavra_gvbo:
    case gavra_gvbu:
    case gavra_gvxa:
    case gavra_gvye:
      return (gavra_read_reg(hw, GAVRA_MDICNFG) & GAVRA_MDICNFG_EXT_MDIO) != 0;
    default:
      return false;
  }
}

// Returns the flag cached by media detection without reading hardware, so it is false until
// detection has run.
bool gavra_is_sgmii_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return gavra_gvni_data(hw)->sgmii_link;
}

// Both flags are cleared first so that a repeated detection does not keep a previous module's
// state. Copper and KX are decided from the link mode alone, and SGMII over MDIO counts as copper.
// SGMII over I2C and SerDes modes fall through to the SFP probe.
int32_t gavra_detect_media_type_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  dev->sgmii_link = false;
  dev->sfp_present = false;
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  uint32_t mode = LinkMode(ctrl_ext);
  switch (mode) {
    case GAVRA_CTRL_EXT_LINK_MODE_COPPER:
      hw->phy.media_type = GAVRA_MEDIA_COPPER;
      return GAVRA_SUCCESS;
    case GAVRA_CTRL_EXT_LINK_MODE_KX:
      hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
      return GAVRA_SUCCESS;
    case GAVRA_CTRL_EXT_LINK_MODE_SGMII:
      if (gavra_sgmii_uses_mdio_gvni(hw)) {
        hw->phy.media_type = GAVRA_MEDIA_COPPER;
        dev->sgmii_link = true;
        return GAVRA_SUCCESS;
      }
      break;
    default:
      break;
  }
  int32_t status = gavra_set_sfp_media_type_gvni(hw);
  if (status != GAVRA_SUCCESS || hw->phy.media_type == GAVRA_MEDIA_UNDEFINED) {
    // An unreadable or unknown module falls back to what the link mode promises.
    hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
    // The probe status is returned even though a media type was set, so a failed module read still
    // reaches the caller.
    if (mode == GAVRA_CTRL_EXT_LINK_MODE_SGMII) {
      hw->phy.media_type = GAVRA_MEDIA_COPPER;
      dev->sgmii_link = true;
    }
    return status;
  }
  // A 100BASE-FX module runs in whatever mode the board set.
  if (dev->sfp_compliance & GAVRA_SFP_100BASEFX) return GAVRA_SUCCESS;
  // The link mode is rewritten to match the module: a copper module (1000BASE-T) gets SGMII and
  // anything else gets SerDes. For example, an SX module in SGMII mode is switched to mode 3.
  uint32_t new_mode = hw->phy.media_type == GAVRA_MEDIA_COPPER ? GAVRA_CTRL_EXT_LINK_MODE_SGMII
                                                                : GAVRA_CTRL_EXT_LINK_MODE_SERDES;
  gavra_write_reg(hw, GAVRA_CTRL_EXT, WithLinkMode(ctrl_ext, new_mode));
  return GAVRA_SUCCESS;
}

// Powers the cage by clearing SDP3 and enables I2C only for the probe; the original CTRL_EXT is
// written back on every path.
int32_t gavra_set_sfp_media_type_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, (ctrl_ext & ~GAVRA_CTRL_EXT_SDP3_DATA) | GAVRA_CTRL_EXT_I2C_ENABLED);
  gavra_write_flush(hw);

  uint8_t identifier = 0;
  int32_t status = GAVRA_SUCCESS;
  // Up to three identifier reads, 100 ms apart; the status of the last attempt is kept.
  for (uint32_t attempt = 0; attempt < GAVRA_SFP_IDENTIFY_ATTEMPTS; attempt++) {
    status = gavra_read_sfp_data_byte(hw, GAVRA_SFP_IDENTIFIER_OFFSET, &identifier);
    if (status == GAVRA_SUCCESS) break;
    AdlOsDelayMilliseconds(GAVRA_SFP_IDENTIFY_WAIT_MS);
  }
  // The compliance byte is read only after the identifier, and it is stored in the record even
  // when the identifier turns out not to be SFP or SFF.
  if (status == GAVRA_SUCCESS) status = gavra_read_sfp_data_byte(hw, GAVRA_SFP_ETH_COMPLIANCE_OFFSET, &dev->sfp_compliance);
  if (status == GAVRA_SUCCESS) {
    // Media stays undefined for a non-SFP identifier or unknown compliance, which the caller
    // treats as a fallback case. Gigabit fiber takes priority over 100BASE-FX, and that over
    // 1000BASE-T; for example, compliance 0x21 gives SerDes without SGMII.
    hw->phy.media_type = GAVRA_MEDIA_UNDEFINED;
    if (identifier == GAVRA_SFP_IDENTIFIER_SFP || identifier == GAVRA_SFP_IDENTIFIER_SFF) {
      dev->sfp_present = true;
      uint8_t compliance = dev->sfp_compliance;
      if (compliance & (GAVRA_SFP_1000BASELX | GAVRA_SFP_1000BASESX)) {
        hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
      } else if (compliance & GAVRA_SFP_100BASEFX) {
        dev->sgmii_link = true;
        hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
      } else if (compliance & GAVRA_SFP_1000BASET) {
        dev->sgmii_link = true;
        hw->phy.media_type = GAVRA_MEDIA_COPPER;
      } else {
        GAVRA_FAIL("%s: PHY module has not been recognized\n", __func__);
      }
    }
  }
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  return status;
}

int32_t gavra_acquire_phy_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t func = hw->bus.func;
  // Function numbers 4 and above share port 0's PHY resource. The lock goes through mac.ops, so
  // whichever sync routine is installed is the one used.
  uint16_t mask = func < kPortCount ? kPhyResources[func] : GAVRA_SWFW_PHY0_SM;
  return hw->mac.ops.acquire_swfw_sync(hw, mask);
}

void gavra_release_phy_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t func = hw->bus.func;
  uint16_t mask = func < kPortCount ? kPhyResources[func] : GAVRA_SWFW_PHY0_SM;
  hw->mac.ops.release_swfw_sync(hw, mask);
}

int32_t gavra_read_phy_reg_sgmii_gvni(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (offset > kSgmiiRegisterLast) {
    GAVRA_FAIL("%s: PHY Address %u is out of range\n", __func__, offset);
    return GAVRA_ERR_PARAM;
  }
  // The release runs even when the I2C transfer fails, so the resource is never left held by this
  // call.
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_read_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

int32_t gavra_write_phy_reg_sgmii_gvni(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  if (offset > kSgmiiRegisterLast) {
    GAVRA_FAIL("%s: PHY Address %d is out of range\n", __func__, (int)offset);
    return GAVRA_ERR_PARAM;
  }
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_write_phy_reg_i2c(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

// The MDIC counterpart of the SGMII accessor, with no range check on the offset.
int32_t gavra_read_phy_reg_gvti(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_read_phy_reg_mdic(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

int32_t gavra_write_phy_reg_gvti(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->phy.ops.acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_write_phy_reg_mdic(hw, offset, data);
  hw->phy.ops.release(hw);
  return status;
}

// A non-SGMII PHY sits at address 1. An SGMII PHY over MDIO takes its address from bits 21-25 of
// MDIC or MDICNFG (the same mask is used for both); for example, 0x00400000 gives address 2.
int32_t gavra_get_phy_id_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (!gavra_gvni_data(hw)->sgmii_link) {
    phy->addr = kSgmiiDefaultAddress;
    return gavra_get_phy_id(hw);
  }
  if (gavra_sgmii_uses_mdio_gvni(hw)) {
    uint32_t reg;
    switch (hw->mac.type) {
      case gavra_gvni:
      case gavra_gvpo:
        reg = gavra_read_reg(hw, GAVRA_MDIC);
        break;
      case gavra_gvti:
      case gavra_gvbo:
      case gavra_gvbu:
      case gavra_gvxa:
      case gavra_gvye:
        reg = gavra_read_reg(hw, GAVRA_MDICNFG);
        break;
      default:
        return GAVRA_ERR_PHY;
    }
    phy->addr = (reg & GAVRA_MDICNFG_PHY_MASK) >> GAVRA_MDICNFG_PHY_SHIFT;
    return gavra_get_phy_id(hw);
  }

  // Over I2C the module's PHY needs the cage powered and a moment before it answers.
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext & ~GAVRA_CTRL_EXT_SDP3_DATA);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(kSgmiiPowerUpMs);
  int32_t status;
  // The first address that answers with vendor id 0x0141 wins. If none does, the loop ends at 8,
  // and the address is then zeroed and an error returned.
  for (phy->addr = kSgmiiDefaultAddress; phy->addr <= kSgmiiLastAddress; phy->addr++) {
    uint16_t vendor = 0;
    if (gavra_read_phy_reg_sgmii_gvni(hw, kPhyVendorRegister, &vendor) != GAVRA_SUCCESS) {
      GAVRA_FAIL("%s: PHY address %u was unreadable\n", __func__, phy->addr);
      continue;
    }
    GAVRA_FAIL("%s: Vendor ID 0x%08X read at address %u\n", __func__, vendor, phy->addr);
    if (vendor == kM88VendorId) break;
  }
  if (phy->addr > kSgmiiLastAddress) {
    phy->addr = 0;
    status = GAVRA_ERR_PHY;
  } else {
    status = gavra_get_phy_id(hw);
  }
  // The cage-power state saved before the scan is restored whether the scan found a PHY or not.
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  return status;
}

int32_t gavra_phy_hw_reset_sgmii_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Soft resetting SGMII attached PHY...\n", __func__);
  // With no write accessor installed there is nothing to reset, and the call reports success.
  if (hw->phy.ops.write_reg == nullptr) return GAVRA_SUCCESS;
  int32_t status = hw->phy.ops.write_reg(hw, kSgmiiModeRegister, kSgmiiModeValue);
  if (status != GAVRA_SUCCESS) return status;
  // The soft reset runs only if the mode-register write succeeded.
  return hw->phy.ops.sw_reset(hw);
}

// Only a gvti port on an SGMII link is touched. The word is at port section plus 0x24; for
// example, port 1's section starts at 0x80, so word 0xA4 is read. Bits are only ever set here,
// never cleared.
int32_t gavra_reset_mdicnfg_gvti(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_gvti || !gavra_gvni_data(hw)->sgmii_link) return GAVRA_SUCCESS;
  uint16_t word = 0;
  int32_t status = hw->nvm.ops.read(hw, (uint16_t)(PortSection(hw->bus.func) + kMdioConfigWord), 1, &word);
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: NVM Read Error\n", __func__);
    return status;
  }
  uint32_t mdicnfg = gavra_read_reg(hw, GAVRA_MDICNFG);
  if (word & kMdioConfigExtMdio) mdicnfg |= GAVRA_MDICNFG_EXT_MDIO;
  if (word & kMdioConfigComMdio) mdicnfg |= GAVRA_MDICNFG_COM_MDIO;
  gavra_write_reg(hw, GAVRA_MDICNFG, mdicnfg);
  return GAVRA_SUCCESS;
}

// The IGP-register version of D0 LPLU. It is skipped as a success when no read accessor is
// installed, and the power-management register must be read before anything is written.
int32_t gavra_set_d0_lplu_state_gvni(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->ops.read_reg == nullptr) return GAVRA_SUCCESS;
  uint16_t power = 0;
  int32_t status = phy->ops.read_reg(hw, kIgpPowerManagementRegister, &power);
  if (status != GAVRA_SUCCESS) return status;
  uint16_t config = 0;
  if (active) {
    status = phy->ops.write_reg(hw, kIgpPowerManagementRegister, (uint16_t)(power | kIgpD0Lplu));
    if (status != GAVRA_SUCCESS) return status;
    // A port configuration that could not be read is not written back from a guess.
    status = phy->ops.read_reg(hw, kIgpPortConfigRegister, &config);
    if (status != GAVRA_SUCCESS) return status;
    return phy->ops.write_reg(hw, kIgpPortConfigRegister, (uint16_t)(config & ~kIgpVeloshift));
  }
  status = phy->ops.write_reg(hw, kIgpPowerManagementRegister, (uint16_t)(power & ~kIgpD0Lplu));
  if (status != GAVRA_SUCCESS) return status;
  // Unless veloshift is forced on or off, the port configuration is left unread and unwritten.
  if (phy->veloshift != kVeloshiftOn && phy->veloshift != kVeloshiftOff) return GAVRA_SUCCESS;
  status = phy->ops.read_reg(hw, kIgpPortConfigRegister, &config);
  if (status != GAVRA_SUCCESS) return status;
  config = phy->veloshift == kVeloshiftOn ? (uint16_t)(config | kIgpVeloshift) : (uint16_t)(config & ~kIgpVeloshift);
  return phy->ops.write_reg(hw, kIgpPortConfigRegister, config);
}

// The PHPM version. Turning LPLU on always clears veloshift, and the register is written back in
// every case.
int32_t gavra_set_d0_lplu_state_gvti(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  uint32_t phpm = gavra_read_reg(hw, GAVRA_PHPM);
  if (active) {
    phpm |= GAVRA_PHPM_D0A_LPLU;
    phpm &= ~GAVRA_PHPM_VELOSHIFT;
  } else {
    phpm &= ~GAVRA_PHPM_D0A_LPLU;
    if (hw->phy.veloshift == kVeloshiftOn) phpm |= GAVRA_PHPM_VELOSHIFT;
    else if (hw->phy.veloshift == kVeloshiftOff) phpm &= ~GAVRA_PHPM_VELOSHIFT;
  }
  gavra_write_reg(hw, GAVRA_PHPM, phpm);
  return GAVRA_SUCCESS;
}

int32_t gavra_set_d3_lplu_state_gvti(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  uint32_t phpm = gavra_read_reg(hw, GAVRA_PHPM);
  if (!active) {
    phpm &= ~GAVRA_PHPM_D3_LPLU;
    if (hw->phy.veloshift == kVeloshiftOn) phpm |= GAVRA_PHPM_VELOSHIFT;
    else if (hw->phy.veloshift == kVeloshiftOff) phpm &= ~GAVRA_PHPM_VELOSHIFT;
  } else {
    // Turning D3 LPLU on happens only for the three listed advertisement masks; otherwise PHPM is
    // written back unchanged.
    uint16_t advertised = hw->phy.autoneg_advertised;
    if (advertised == kAdvertiseAll || advertised == kAdvertiseNoGigabit || advertised == kAdvertise10Only) {
      phpm |= GAVRA_PHPM_D3_LPLU;
      phpm &= ~GAVRA_PHPM_VELOSHIFT;
    }
  }
  gavra_write_reg(hw, GAVRA_PHPM, phpm);
  return GAVRA_SUCCESS;
}

int32_t gavra_get_cfg_done_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Each port has its own done bit at bit 18 plus the function number; for example, function 2
  // waits on 0x00100000, and out-of-range functions use port 0's.
  uint32_t func = hw->bus.func < kPortCount ? hw->bus.func : 0;
  uint32_t mask = GAVRA_NVM_CFG_DONE_PORT_0 << func;
  uint32_t polls = 0;
  for (; polls < GAVRA_NVM_CFG_DONE_POLLS; polls++) {
    if (gavra_read_reg(hw, GAVRA_EEMNGCTL) & mask) break;
    AdlOsDelayMilliseconds(GAVRA_NVM_CFG_DONE_POLL_MS);
  }
  // A timeout is only logged, and the call still returns success.
  if (polls == GAVRA_NVM_CFG_DONE_POLLS) GAVRA_FAIL("%s: MNG configuration cycle has not completed.\n", __func__);
  // Without an EEPROM present, a yopa_3 PHY gets its init script, and the script's result is
  // ignored.
  if (!(gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_PRES) && hw->phy.type == gavra_phy_yopa_3)
    (void)gavra_phy_init_script_yopa3(hw);
  return GAVRA_SUCCESS;
}

// The firmware's hold of resource r is bit r + 16; for example, mask 0x0002 also checks
// 0x00020000. The resource is taken only when both halves are clear, and the software bit is set
// under the generic semaphore. Failing to get that semaphore ends the call at once, while a busy
// resource is retried 200 times, 5 ms apart.
int32_t gavra_acquire_swfw_sync_gvni(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  uint32_t swmask = mask;
  uint32_t fwmask = (uint32_t)mask << GAVRA_SWFW_FIRMWARE_SHIFT;
  for (uint32_t attempt = 0; attempt < GAVRA_SWFW_SYNC_ATTEMPTS; attempt++) {
    if (gavra_get_hw_semaphore_generic(hw) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC;
    uint32_t swfw_sync = gavra_read_reg(hw, GAVRA_SW_FW_SYNC);
    if (!(swfw_sync & (swmask | fwmask))) {
      gavra_write_reg(hw, GAVRA_SW_FW_SYNC, swfw_sync | swmask);
      gavra_put_hw_semaphore_generic(hw);
      return GAVRA_SUCCESS;
    }
    // Firmware or another port holds it: let go of the semaphore so they can give it back.
    gavra_put_hw_semaphore_generic(hw);
    AdlOsDelayMilliseconds(GAVRA_SWFW_SYNC_BUSY_WAIT_MS);
  }
  GAVRA_FAIL("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", __func__);
  return GAVRA_ERR_SWFW_SYNC;
}

void gavra_release_swfw_sync_gvni(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  uint32_t attempt = 0;
  // Unlike the acquire, these semaphore retries have no delay between them.
  for (; attempt < kReleaseSemaphoreAttempts; attempt++)
    if (gavra_get_hw_semaphore_generic(hw) == GAVRA_SUCCESS) break;
  if (attempt == kReleaseSemaphoreAttempts) {
    // SW_FW_SYNC is never changed without the semaphore; the resource stays marked held.
    GAVRA_FAIL("%s: Driver can't access resource, semaphore not released.\n", __func__);
    return;
  }
  uint32_t swfw_sync = gavra_read_reg(hw, GAVRA_SW_FW_SYNC);
  // Only the given software bits are cleared; the firmware's bits and other resources are written
  // back as read.
  gavra_write_reg(hw, GAVRA_SW_FW_SYNC, swfw_sync & ~(uint32_t)mask);
  gavra_put_hw_semaphore_generic(hw);
}

int32_t gavra_acquire_nvm_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The EEP resource is taken before EECD is touched, so the error-clearing writes below happen
  // while this port owns the NVM.
  int32_t status = gavra_acquire_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  // gvbo clears latched bit-bang errors by setting a separate clear bit.
  if (hw->mac.type == gavra_gvbo && (eecd & GAVRA_EECD_ERROR_CLR)) {
    gavra_write_reg(hw, GAVRA_EECD, eecd | GAVRA_EECD_ERROR_CLEAR_WRITE);
    GAVRA_FAIL("%s: Nvm bit banging access error detected and cleared.\n", __func__);
  } else if (hw->mac.type == gavra_gvti && (eecd & GAVRA_EECD_BLOCKED)) {
    // Writing the blocked bit back clears it.
    gavra_write_reg(hw, GAVRA_EECD, eecd);
    GAVRA_FAIL("%s: Nvm bit banging access error detected and cleared.\n", __func__);
  }
  status = gavra_acquire_nvm_generic(hw);
  // If the generic acquire fails, the EEP resource is handed back so that it is not left held.
  if (status != GAVRA_SUCCESS) gavra_release_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM);
  return status;
}

void gavra_release_nvm_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Releases in the reverse order of the acquire: the NVM request first, then the EEP resource.
  gavra_release_nvm_generic(hw);
  gavra_release_swfw_sync_gvni(hw, GAVRA_SWFW_EEP_SM);
}

int32_t gavra_valid_led_default_gvni(gavra_hw *hw, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->nvm.ops.read(hw, GAVRA_NVM_LED_SETTINGS_WORD, 1, data);
  // A failed read is treated like a reserved value, so the caller gets a usable default together
  // with the error status.
  if (status != GAVRA_SUCCESS) *data = GAVRA_LED_SETTINGS_RESERVED1;
  if (*data == GAVRA_LED_SETTINGS_RESERVED0 || *data == GAVRA_LED_SETTINGS_RESERVED1)
    *data = hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES ? kLedDefaultSerdes : kLedDefaultCopper;
  return status;
}

// Selects the EMI register by writing register 16, then reads or writes register 17. The data step
// is skipped when the address write fails, and nothing here holds a lock across the two accesses.
int32_t __gavra_access_emi_reg(gavra_hw *hw, uint16_t address, uint16_t *data, bool read) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->phy.ops.write_reg(hw, GAVRA_EMI_ADDRESS_REGISTER, address);
  if (status != GAVRA_SUCCESS) return status;
  if (read) return hw->phy.ops.read_reg(hw, GAVRA_EMI_DATA_REGISTER, data);
  return hw->phy.ops.write_reg(hw, GAVRA_EMI_DATA_REGISTER, *data);
}

// The read case of the EMI window; the address is passed through unchanged.
int32_t gavra_read_emi_reg(gavra_hw *hw, uint16_t addr, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_access_emi_reg(hw, addr, data, true);
}
