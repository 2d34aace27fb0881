/*
 * Drives the controller's PHY. It fills the PHY slot table, finds the PHY by scanning MDIO
 * addresses and maps its identifier to a type. Register access uses two cycles on the controller's
 * MDIO command register, the address cycle then the read or write cycle, and the generic wrappers
 * hold the port's SW/FW semaphore around them. It also resets the PHY either through its XS
 * control bit or by running an init script kept in EEPROM, and it sets up and checks copper
 * auto-negotiation. Most routines reach the PHY through hw->phy.ops.read_reg and write_reg and
 * share hw->phy.addr, type, id and autoneg_advertised.
 */
#include "controller/xarn/xarn_phy.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_i2c.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_sfp.h"

// Every slot except check_link is filled, and the SFP type starts as not present; the result is
// always success.
int32_t xarn_init_phy_ops_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_phy_ops &phy = hw->phy.ops;
  phy.identify = xarn_identify_phy_generic;
  phy.identify_module = xarn_identify_module_generic;
  phy.reset = xarn_reset_phy_generic;
  phy.read_reg = xarn_read_phy_reg_generic;
  phy.write_reg = xarn_write_phy_reg_generic;
  phy.read_reg_mdi = xarn_read_phy_reg_mdi;
  phy.write_reg_mdi = xarn_write_phy_reg_mdi;
  phy.setup_link = xarn_setup_phy_link_generic;
  phy.setup_link_speed = xarn_setup_phy_link_speed_generic;
  phy.check_link = nullptr;
  phy.get_firmware_version = xarn_get_phy_firmware_version_generic;
  phy.read_i2c_byte = xarn_read_i2c_byte_generic;
  phy.write_i2c_byte = xarn_write_i2c_byte_generic;
  phy.read_i2c_sff8472 = xarn_read_i2c_sff8472_generic;
  phy.read_i2c_eeprom = xarn_read_i2c_eeprom_generic;
  phy.write_i2c_eeprom = xarn_write_i2c_eeprom_generic;
  phy.i2c_bus_clear = xarn_i2c_bus_clear;
  phy.check_overtemp = xarn_tn_check_overtemp;
  hw->phy.sfp_type = XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED;
  return XARN_SUCCESS;
}

namespace {

// A read or write through the PHY slots; an empty slot is the caller's failure to reach the PHY.
int32_t ReadPhy(xarn_hw *hw, uint32_t reg, uint32_t device, uint16_t *value) {
  // An unfilled slot returns XARN_NOT_IMPLEMENTED and leaves *value untouched.
  if (hw->phy.ops.read_reg == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.read_reg(hw, reg, device, value);
}

int32_t WritePhy(xarn_hw *hw, uint32_t reg, uint32_t device, uint16_t value) {
  if (hw->phy.ops.write_reg == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.write_reg(hw, reg, device, value);
}

}  // namespace

int32_t xarn_identify_phy_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A known type short-circuits the scan, so re-identifying needs phy.type set back to unknown
  // first.
  if (hw->phy.type != xarn_phy_unknown) return XARN_SUCCESS;
  for (uint32_t phy_addr = 0; phy_addr < XARN_MAX_PHY_ADDR; phy_addr++) {
    // Validation stores the address in hw->phy.addr, so the first address that answers stays
    // selected.
    if (!xarn_validate_phy_addr(hw, phy_addr)) continue;
    (void)xarn_get_phy_id(hw);
    hw->phy.type = xarn_get_phy_type_from_id(hw->phy.id);
    // For an identifier missing from the table, the extended abilities decide between
    // copper_unknown and generic.
    if (hw->phy.type == xarn_phy_unknown) {
      uint16_t ext_ability = 0;
      (void)ReadPhy(hw, XARN_MDIO_PHY_EXT_ABILITY, XARN_MDIO_PMA_PMD_DEV_TYPE, &ext_ability);
      hw->phy.type = ext_ability & (XARN_MDIO_PHY_10GBASET_ABILITY | XARN_MDIO_PHY_1000BASET_ABILITY)
                         ? xarn_phy_copper_unknown
                         : xarn_phy_generic;
    }
    return XARN_SUCCESS;
  }
  // When no address answers, the address is reset to 0.
  hw->phy.addr = 0;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Could not identify valid PHY address", __func__);
  return XARN_ERR_PHY_ADDR_INVALID;
}

bool xarn_validate_phy_addr(xarn_hw *hw, uint32_t phy_addr) {
  XARN_TRACE_ENTRY();
  hw->phy.addr = phy_addr;
  uint16_t phy_id = 0;
  (void)ReadPhy(hw, XARN_MDIO_PHY_ID_HIGH, XARN_MDIO_PMA_PMD_DEV_TYPE, &phy_id);
  // Both 0 and 0xFFFF mean nothing answered; a failed read leaves 0 and so also counts as no PHY.
  return phy_id != 0 && phy_id != 0xFFFF;
}

int32_t xarn_get_phy_id(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t high = 0, low = 0;
  int32_t status = ReadPhy(hw, XARN_MDIO_PHY_ID_HIGH, XARN_MDIO_PMA_PMD_DEV_TYPE, &high);
  if (status != XARN_SUCCESS) return status;
  // The identifier is the high word in bits 31..16 and the low word without its revision bits,
  // which go to phy.revision instead.
  hw->phy.id = (uint32_t)high << 16;
  status = ReadPhy(hw, XARN_MDIO_PHY_ID_LOW, XARN_MDIO_PMA_PMD_DEV_TYPE, &low);
  hw->phy.id |= (uint32_t)(low & ~XARN_PHY_REVISION_MASK);
  hw->phy.revision = (uint32_t)(low & XARN_PHY_REVISION_MASK);
  return status;
}

namespace {

struct PhyIdRow {
  uint32_t id;
  uint32_t type;
};
// Closed by a row of type 0, which every other identifier gets.
constexpr PhyIdRow kPhyIds[] = {
    {XARN_PHY_ID_COPPER_EXTERNAL, xarn_phy_copper_external},
    {XARN_PHY_ID_COPPER, xarn_phy_copper},
    {XARN_PHY_ID_COPPER_SECOND, xarn_phy_copper},
    {XARN_PHY_ID_0043A400, xarn_phy_0043a400},
    {XARN_PHY_ID_SCRIPT_RESET, xarn_phy_script_reset},
    {0, xarn_phy_unknown},
};

}  // namespace

uint32_t xarn_get_phy_type_from_id(uint32_t phy_id) {
  XARN_TRACE_ENTRY();
  const PhyIdRow *row = kPhyIds;
  while (row->type != xarn_phy_unknown && row->id != phy_id) ++row;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: phy type found is %d\n", __func__, (int)row->type);
  return row->type;
}

namespace {

// One cycle on the management interface: true once the controller cleared busy.
bool MdioCycle(xarn_hw *hw, uint32_t command) {
  // The MDI command bit starts the cycle and is cleared by the controller when the cycle is done.
  // The wait comes before each check, and false means every poll still saw it busy.
  xarn_write_reg(hw, XARN_MSCA, command | XARN_MSCA_MDI_COMMAND);
  for (uint32_t i = 0; i < XARN_MDIO_COMMAND_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_MDIO_COMMAND_POLL_US);
    if (!(xarn_read_reg(hw, XARN_MSCA) & XARN_MSCA_MDI_COMMAND)) return true;
  }
  return false;
}

uint32_t MdioTarget(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type) {
  // Each field is masked to its place, so an out-of-range register, device type or address cannot
  // spill into a neighbouring field.
  return (reg_addr & XARN_MSCA_NP_ADDR_MASK) | ((device_type << XARN_MSCA_DEV_TYPE_SHIFT) & XARN_MSCA_DEV_TYPE_MASK) |
         ((hw->phy.addr << XARN_MSCA_PHY_ADDR_SHIFT) & XARN_MSCA_PHY_ADDR_MASK);
}

uint16_t PhySemaphore(xarn_hw *hw) {
  // The LAN ID bit picks this port's PHY semaphore, so the two ports never contend for the same
  // one.
  return (xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_LAN_ID_1) ? XARN_GSSR_PHY1_SM : XARN_GSSR_PHY0_SM;
}

}  // namespace

int32_t xarn_read_phy_reg_mdi(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t *phy_data) {
  XARN_TRACE_ENTRY();
  const uint32_t target = MdioTarget(hw, reg_addr, device_type);
  // The address cycle latches the register, then the read cycle fetches it; the data sits in the
  // upper part of MSRWD.
  if (!MdioCycle(hw, target | XARN_MSCA_ADDR_CYCLE)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY address command did not complete.\n", __func__);
    return XARN_ERR_PHY;
  }
  if (!MdioCycle(hw, target | XARN_MSCA_READ)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY read command didn't complete\n", __func__);
    return XARN_ERR_PHY;
  }
  *phy_data = (uint16_t)(xarn_read_reg(hw, XARN_MSRWD) >> XARN_MSRWD_READ_DATA_SHIFT);
  return XARN_SUCCESS;
}

int32_t xarn_write_phy_reg_mdi(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t phy_data) {
  XARN_TRACE_ENTRY();
  const uint32_t target = MdioTarget(hw, reg_addr, device_type);
  // The data is written before both cycles so that the write cycle carries it.
  xarn_write_reg(hw, XARN_MSRWD, phy_data);
  if (!MdioCycle(hw, target | XARN_MSCA_ADDR_CYCLE)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY address cmd didn't complete\n", __func__);
    return XARN_ERR_PHY;
  }
  if (!MdioCycle(hw, target | XARN_MSCA_WRITE)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY write cmd didn't complete\n", __func__);
    return XARN_ERR_PHY;
  }
  return XARN_SUCCESS;
}

int32_t xarn_read_phy_reg_generic(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t *phy_data) {
  XARN_TRACE_ENTRY();
  const uint16_t mask = PhySemaphore(hw);
  // A semaphore failure returns without touching the bus. Once taken, the semaphore is released
  // whatever the access returned.
  if (xarn_acquire_swfw_semaphore(hw, mask) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = xarn_read_phy_reg_mdi(hw, reg_addr, device_type, phy_data);
  xarn_release_swfw_semaphore(hw, mask);
  return status;
}

int32_t xarn_write_phy_reg_generic(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t phy_data) {
  XARN_TRACE_ENTRY();
  const uint16_t mask = PhySemaphore(hw);
  if (xarn_acquire_swfw_semaphore(hw, mask) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = xarn_write_phy_reg_mdi(hw, reg_addr, device_type, phy_data);
  xarn_release_swfw_semaphore(hw, mask);
  return status;
}

int32_t xarn_reset_phy_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = XARN_SUCCESS;
  // An unknown type is identified first; a PHY of type none has nothing to reset.
  if (hw->phy.type == xarn_phy_unknown) status = xarn_identify_phy_generic(hw);
  if (status != XARN_SUCCESS || hw->phy.type == xarn_phy_none) return status;
  // A PHY that reports over temperature is left alone unless the caller insists.
  if (!hw->phy.reset_despite_overtemp && hw->phy.ops.check_overtemp != nullptr &&
      hw->phy.ops.check_overtemp(hw) == XARN_ERR_OVERTEMP)
    return XARN_SUCCESS;
  (void)WritePhy(hw, XARN_MDIO_PHY_XS_CONTROL, XARN_MDIO_PHY_XS_DEV_TYPE, XARN_MDIO_PHY_XS_RESET);
  // Each poll waits first, then reads. A read error ends the reset at once, and a cleared reset
  // bit is followed by a settling delay.
  for (uint32_t i = 0; i < XARN_PHY_RESET_POLLS; i++) {
    AdlOsDelayMilliseconds(XARN_PHY_RESET_POLL_MS);
    uint16_t control = 0;
    status = ReadPhy(hw, XARN_MDIO_PHY_XS_CONTROL, XARN_MDIO_PHY_XS_DEV_TYPE, &control);
    if (status != XARN_SUCCESS) return status;
    if (!(control & XARN_MDIO_PHY_XS_RESET)) {
      AdlOsDelayMicroseconds(XARN_PHY_RESET_SETTLE_US);
      return XARN_SUCCESS;
    }
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY reset polling failed to complete.\n", __func__);
  return XARN_ERR_RESET_FAILED;
}

namespace {

// The script's next EEPROM word; past the last word offset the script has run off the end.
bool ScriptWord(xarn_hw *hw, uint32_t offset, uint16_t *word, const char *caller) {
  // The offset is 32 bits and keeps growing, so the upper bound stops a script without an end
  // marker once it passes the last EEPROM word.
  if (offset > 0xFFFFu || xarn_read_eeprom(hw, (uint16_t)offset, word) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", caller, (int)offset);
    return false;
  }
  return true;
}

}  // namespace

// Resets through the XS control bit, keeping the register's other bits, then runs the EEPROM
// script that the SFP init-sequence offsets point at. Only data_offset is used.
int32_t xarn_reset_phy_nl(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t control = 0;
  (void)ReadPhy(hw, XARN_MDIO_PHY_XS_CONTROL, XARN_MDIO_PHY_XS_DEV_TYPE, &control);
  (void)WritePhy(hw, XARN_MDIO_PHY_XS_CONTROL, XARN_MDIO_PHY_XS_DEV_TYPE, (uint16_t)(control | XARN_MDIO_PHY_XS_RESET));
  bool done = false;
  // The bit is checked before any wait, and the wait happens only while the reset is still in
  // progress.
  for (uint32_t i = 0; i < XARN_PHY_SCRIPT_RESET_POLLS && !done; i++) {
    (void)ReadPhy(hw, XARN_MDIO_PHY_XS_CONTROL, XARN_MDIO_PHY_XS_DEV_TYPE, &control);
    done = !(control & XARN_MDIO_PHY_XS_RESET);
    if (!done) AdlOsDelayMilliseconds(XARN_PHY_SCRIPT_RESET_POLL_MS);
  }
  if (!done) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PHY reset did not complete.\n", __func__);
    return XARN_ERR_PHY;
  }
  uint16_t list_offset = 0, data_offset = 0;
  int32_t status = xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status != XARN_SUCCESS) return status;
  // The script's first word is not part of it.
  uint32_t offset = (uint32_t)data_offset + 1;
  for (;;) {
    uint16_t word = 0;
    if (!ScriptWord(hw, offset++, &word, __func__)) return XARN_ERR_PHY;
    // The control field in the high bits picks the command, and the data field in the low bits is
    // its argument.
    const uint32_t value = word & XARN_DATA_MASK;
    switch ((word & XARN_CONTROL_MASK) >> XARN_CONTROL_SHIFT) {
      case XARN_DELAY_NL:
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: DELAY: %d MS\n", __func__, (int)value);
        AdlOsDelayMilliseconds(value);
        break;
      // DATA carries a count; the next word is the first register, followed by that many values
      // written to consecutive registers. Worked example: DATA|3, 0x0010, a, b, c writes a, b and
      // c to registers 0x10, 0x11 and 0x12, using five words in all.
      case XARN_DATA_NL: {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: DATA:\n", __func__);
        uint16_t reg = 0;
        if (!ScriptWord(hw, offset++, &reg, __func__)) return XARN_ERR_PHY;
        for (uint32_t i = 0; i < value; i++, reg++) {
          uint16_t data = 0;
          if (!ScriptWord(hw, offset++, &data, __func__)) return XARN_ERR_PHY;
          (void)WritePhy(hw, reg, XARN_MDIO_PMA_PMD_DEV_TYPE, data);
          AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Wrote %4.4x to %4.4x\n", __func__, (unsigned)data, (unsigned)reg);
        }
        break;
      }
      // EOL is the loop's only successful exit, and SOL is passed over; any other control value
      // ends the script with an error.
      case XARN_CONTROL_NL:
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: CONTROL:\n", __func__);
        if (value == XARN_CONTROL_EOL_NL) {
          AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EOL\n", __func__);
          return XARN_SUCCESS;
        }
        if (value != XARN_CONTROL_SOL_NL) {
          AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Bad control value\n", __func__);
          return XARN_ERR_PHY;
        }
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: SOL\n", __func__);
        break;
      default:
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Bad control type\n", __func__);
        return XARN_ERR_PHY;
    }
  }
}

namespace {

// The copper auto-negotiation set-up; the PHYs differ in where they advertise 1 Gb/s, in which
// 100 Mb/s bits they own and in their time-out text.
struct AdvertisementLayout {
  // The register that carries the 1 Gb/s advertisement.
  uint32_t one_gig_reg;
  uint16_t one_gig_bit;
  // The 100 Mb/s bits cleared before 100 Mb/s full duplex is set again.
  uint16_t hundred_bits;
  // A format that takes the caller's name.
  const char *timeout_text;
};

// The generic layout clears both 100 Mb/s duplex bits, while the external layout clears only full
// duplex.
constexpr AdvertisementLayout kAdvertiseGeneric = {
    XARN_MDIO_AUTO_NEG_1G_ADVT, XARN_MDIO_AUTO_NEG_1G, XARN_MDIO_AUTO_NEG_100M_HALF | XARN_MDIO_AUTO_NEG_100M_FULL,
    "%s: PHY autonegotiation time out"};
constexpr AdvertisementLayout kAdvertiseExternal = {XARN_MDIO_AUTO_NEG_1G_ADVT_EXTERNAL,
                                                    XARN_MDIO_AUTO_NEG_1G_EXTERNAL, XARN_MDIO_AUTO_NEG_100M_FULL,
                                                    "%s: xarn_setup_phy_link_tnx: time out"};

// A read-modify-write that clears the field and sets it again only when on is true.
void Advertise(xarn_hw *hw, uint32_t reg, uint16_t field, bool on) {
  uint16_t value = 0;
  (void)ReadPhy(hw, reg, XARN_MDIO_AUTO_NEG_DEV_TYPE, &value);
  value &= (uint16_t)~field;
  if (on) value |= field;
  (void)WritePhy(hw, reg, XARN_MDIO_AUTO_NEG_DEV_TYPE, value);
}

// Only speeds the PHY reports as capable are touched, each set from hw->phy.autoneg_advertised.
// Worked example: capable of 10G and 1G with only 1G advertised clears the 10G bit, sets the 1G
// bit and leaves the 100 Mb/s register alone. Auto-negotiation is then restarted and polled.
int32_t SetupCopperLink(xarn_hw *hw, const AdvertisementLayout &layout, const char *caller) {
  uint32_t speed = 0;
  bool autoneg = false;
  (void)xarn_get_copper_link_capabilities_generic(hw, &speed, &autoneg);
  const uint32_t advertised = hw->phy.autoneg_advertised;
  if (speed & XARN_LINK_SPEED_10GB_FULL)
    Advertise(hw, XARN_MDIO_AUTO_NEG_10G_ADVT, XARN_MDIO_AUTO_NEG_10G, advertised & XARN_LINK_SPEED_10GB_FULL);
  if (speed & XARN_LINK_SPEED_1GB_FULL)
    Advertise(hw, layout.one_gig_reg, layout.one_gig_bit, advertised & XARN_LINK_SPEED_1GB_FULL);
  if (speed & XARN_LINK_SPEED_100_FULL) {
    uint16_t value = 0;
    (void)ReadPhy(hw, XARN_MDIO_AUTO_NEG_ADVT, XARN_MDIO_AUTO_NEG_DEV_TYPE, &value);
    value &= (uint16_t)~layout.hundred_bits;
    if (advertised & XARN_LINK_SPEED_100_FULL) value |= XARN_MDIO_AUTO_NEG_100M_FULL;
    (void)WritePhy(hw, XARN_MDIO_AUTO_NEG_ADVT, XARN_MDIO_AUTO_NEG_DEV_TYPE, value);
  }
  uint16_t control = 0;
  (void)ReadPhy(hw, XARN_MDIO_AUTO_NEG_CONTROL, XARN_MDIO_AUTO_NEG_DEV_TYPE, &control);
  (void)WritePhy(hw, XARN_MDIO_AUTO_NEG_CONTROL, XARN_MDIO_AUTO_NEG_DEV_TYPE,
                 (uint16_t)(control | XARN_MDIO_AUTO_NEG_RESTART));
  int32_t status = XARN_SUCCESS;
  for (uint32_t i = 0; i < XARN_AUTO_NEG_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_AUTO_NEG_POLL_US);
    uint16_t an_status = 0;
    status = ReadPhy(hw, XARN_MDIO_AUTO_NEG_STATUS, XARN_MDIO_AUTO_NEG_DEV_TYPE, &an_status);
    // A failed read leaves an_status at 0, so polling just goes on. On completion the last read's
    // status is returned, and a timeout returns XARN_ERR_LINK_SETUP.
    if (an_status & XARN_MDIO_AUTO_NEG_COMPLETE) return status;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, layout.timeout_text, caller);
  return XARN_ERR_LINK_SETUP;
}

}  // namespace

int32_t xarn_setup_phy_link_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  return SetupCopperLink(hw, kAdvertiseGeneric, __func__);
}

int32_t xarn_setup_phy_link_tnx(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  return SetupCopperLink(hw, kAdvertiseExternal, __func__);
}

int32_t xarn_setup_phy_link_speed_generic(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  (void)wait;
  // Speeds other than 10G, 1G and 100M full duplex are dropped. Wait is ignored, and the result is
  // always success.
  hw->phy.autoneg_advertised = speed & (XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL | XARN_LINK_SPEED_100_FULL);
  // A partner that takes longer than the short poll is normal; the link comes up later.
  (void)xarn_setup_phy_link(hw);
  return XARN_SUCCESS;
}

int32_t xarn_get_copper_link_capabilities_generic(xarn_hw *hw, uint32_t *speed, bool *autoneg) {
  XARN_TRACE_ENTRY();
  *speed = 0;
  *autoneg = true;
  uint16_t ability = 0;
  int32_t status = ReadPhy(hw, XARN_MDIO_PHY_SPEED_ABILITY, XARN_MDIO_PMA_PMD_DEV_TYPE, &ability);
  if (status != XARN_SUCCESS) return status;
  if (ability & XARN_MDIO_PHY_SPEED_10G) *speed |= XARN_LINK_SPEED_10GB_FULL;
  if (ability & XARN_MDIO_PHY_SPEED_1G) *speed |= XARN_LINK_SPEED_1GB_FULL;
  if (ability & XARN_MDIO_PHY_SPEED_100M) *speed |= XARN_LINK_SPEED_100_FULL;
  return status;
}

int32_t xarn_check_phy_link_tnx(xarn_hw *hw, uint32_t *speed, bool *link_up) {
  XARN_TRACE_ENTRY();
  *link_up = false;
  *speed = XARN_LINK_SPEED_10GB_FULL;
  int32_t status = XARN_SUCCESS;
  for (uint32_t i = 0; i < XARN_PHY_LINK_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_PHY_LINK_POLL_US);
    uint16_t link = 0;
    status = ReadPhy(hw, XARN_MDIO_VENDOR_LINK_STATUS, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &link);
    if (link & XARN_MDIO_VENDOR_LINK_UP) {
      *link_up = true;
      if (link & XARN_MDIO_VENDOR_LINK_1G) *speed = XARN_LINK_SPEED_1GB_FULL;
      break;
    }
  }
  // This is the status of the last read, so a link that never came up can still return success
  // with *link_up false.
  return status;
}

// This and the generic version below differ only in the vendor register they read.
int32_t xarn_get_phy_firmware_version_tnx(xarn_hw *hw, uint16_t *firmware_version) {
  XARN_TRACE_ENTRY();
  return ReadPhy(hw, XARN_MDIO_VENDOR_FW_VERSION_EXTERNAL, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

int32_t xarn_get_phy_firmware_version_generic(xarn_hw *hw, uint16_t *firmware_version) {
  XARN_TRACE_ENTRY();
  return ReadPhy(hw, XARN_MDIO_VENDOR_FW_VERSION, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

int32_t xarn_tn_check_overtemp(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Only one device ID is checked; every other device always reports success.
  if (hw->device_id != XARN_DEV_ID_OVERTEMP_CHECKED) return XARN_SUCCESS;
  uint16_t alarm = 0;
  (void)ReadPhy(hw, XARN_MDIO_PHY_ALARM, XARN_MDIO_PMA_PMD_DEV_TYPE, &alarm);
  if (!(alarm & XARN_MDIO_PHY_OVERTEMP)) return XARN_SUCCESS;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Device over temperature", __func__);
  return XARN_ERR_OVERTEMP;
}
