/*
 * Sets up and drives MAC types 2 (gvdo) and 3 (gveu) by filling hw's MAC, NVM and PHY operation
 * tables, chosen by device ID (fiber or copper) and by which of the two MACs is present.
 * init_mac_params decides the media type and init_phy_params reads it, so the MAC step must run
 * first. On gvdo, PHY registers are reached by clocking Clause 22 management frames through CTRL's
 * MDIO and MDC pins; gveu uses the m88 register routines instead. Per-device state lives in
 * hw->family_data.gvdo (the TBI flags and the init-PHY switch) and in mac fields such as
 * link_check_pending and autoneg_failed, which the link-check routines carry from one call to the
 * next.
 */
#include "controller/gavra/gavra_gvdo.h"

#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Clause 22 management frames, most significant bit first.
constexpr uint32_t kPreamble = 0xFFFFFFFFu;
// The preamble is 32 ones, so the PHY can find the start of the frame that follows.
constexpr uint32_t kPreambleBits = 32;
// A read request is 14 bits: 2 start, 2 opcode, 5 PHY address, 5 register; shift_in clocks the
// turnaround and the 16 data bits. For PHY 1, register 17 the request is 0x1800 | 1<<5 | 17 =
// 0x1831.
constexpr uint32_t kReadRequestBits = 14;
constexpr uint32_t kReadRequestStartOpcode = 0x1800u;  // 01 start, 10 read
constexpr uint32_t kReadRequestPhyShift = 5;
constexpr uint32_t kWriteFrameBits = 32;
// A write frame is one 32-bit word: start and opcode at the top, PHY address at bit 23, register
// at bit 18, turnaround at bits 16-17, data in bits 0-15. For PHY 1, register 29, data 0x0019 it
// is 0x50000000 | 0x00800000 | 0x00740000 | 0x00020000 | 0x0019 = 0x50F60019.
constexpr uint32_t kWriteFrameStartOpcode = 0x50000000u;  // 01 start, 01 write
constexpr uint32_t kWriteFrameTurnaround = 0x00020000u;   // 10
constexpr uint32_t kWriteFramePhyShift = 23;
constexpr uint32_t kWriteFrameRegShift = 18;
constexpr uint32_t kDataBits = 16;
// Each bit shifted out costs three CTRL writes with this wait after each, so 30 µs a bit; the
// 32-bit preamble alone takes about 960 µs.
constexpr uint32_t kPinSettleUs = 10;

constexpr uint32_t kPhyResetHoldMs = 10;
constexpr uint32_t kPhyResetReleaseUs = 150;
constexpr uint32_t kPhyInitSettleMs = 20;
constexpr uint32_t kResetQuietMs = 10;
constexpr uint32_t kResetReloadMs = 2;
constexpr uint32_t kFiberSettleMs = 1;
// The copper setup polls the link 10 times, 10 µs apart, before giving up on it.
constexpr uint32_t kLinkAttempts = 10, kLinkGapUs = 10;

// EEPROM word 0x0F carries the software-defined pins' directions for CTRL_EXT.
constexpr uint16_t kNvmInitControl2Word = 0x0F;
// Bits 4-7 of the word are shifted up by 4 into CTRL_EXT bits 8-11. For a word of 0x00A5: 0x00A5 &
// 0x00F0 = 0x00A0, shifted gives 0x0A00.
constexpr uint16_t kNvmSdpDirections = 0x00F0;
constexpr uint32_t kNvmSdpShift = 4;

// m88 registers and bits used here.
constexpr uint32_t kPhyStatus = 1;
constexpr uint16_t kPhyStatusLink = 0x0004;
constexpr uint32_t kPhySpecStatus = 17;
constexpr uint16_t kSpecStatusDuplex = 0x2000;
constexpr uint16_t kSpecStatusSpeedMask = 0xC000;
constexpr uint16_t kSpecStatus1000 = 0x8000;
constexpr uint16_t kSpecStatus100 = 0x4000;
constexpr uint32_t kPhyPageSelect = 29;
constexpr uint32_t kPhyPageData = 30;
constexpr uint16_t kForced10Page = 0x0019;
constexpr uint16_t kForced10Hold = 0xFFFF;
// The page data is walked down from 0xFFFF through these values, one step every 50 ms.
constexpr uint16_t kForced10Steps[] = {0xFFF0, 0xFF00, 0x0000};
// The link gets up to 20 polls 100 ms apart (about 2 s) to drop, then 1 s of quiet before the
// walk-back.
constexpr uint32_t kForced10DropPolls = 20;
constexpr uint32_t kForced10PollMs = 100;
constexpr uint32_t kForced10QuietMs = 1000;
constexpr uint32_t kForced10StepMs = 50;
constexpr uint32_t kForced10LinkPolls = 20;
constexpr uint32_t kForced10LinkGapUs = 100000;
constexpr uint8_t kForced10Mask = 0x3;  // 10 Mb/s half or full
// The forced 10 Mb/s path's interrupt set and its mask.
constexpr uint32_t kInterruptCauseSet = 0x00C8u;
constexpr uint32_t kInterruptMaskSet = 0x00D0u;
constexpr uint32_t kLinkStatusChange = 0x00000004u;
constexpr uint32_t kForced10InterruptMask = 0x9Du;

constexpr uint16_t kSpeed1000 = 1000;

// Only these device IDs are fiber; any other ID is taken as copper.
constexpr uint16_t kFiberDevices[] = {0x1001, 0x1009};

// Frame sizes that sit at the top of a size bin: a frame counted one byte too long landed in
// the next bin (the top bin has no next).
struct SizeBin {
  uint32_t length;
  uint32_t bin;
};
// Each bin's index plus one is the next bin up: 20..24 for 64..1023, and 1023's next is 25, the
// 1522 bin.
constexpr SizeBin kSizeBins[] = {{64, GAVRA_STAT_SIZE_64},   {127, GAVRA_STAT_SIZE_127},
                                 {255, GAVRA_STAT_SIZE_255}, {511, GAVRA_STAT_SIZE_511},
                                 {1023, GAVRA_STAT_SIZE_1023}};
constexpr uint32_t kTopBinLength = 1522;
constexpr uint8_t kBroadcastByte = 0xFF;
constexpr uint8_t kGroupBit = 0x01;

// A member of the family_data union; only the gvdo MAC owns it, which is why the TBI and init-PHY
// accessors check IsGvdo first.
gavra_family_data_gvdo &Data(gavra_hw *hw) { return hw->family_data.gvdo; }
bool IsGvdo(gavra_hw *hw) { return hw->mac.type == gavra_gvdo; }
bool IsFiberDevice(gavra_hw *hw) {
  for (uint16_t id : kFiberDevices)
    if (hw->device_id == id) return true;
  return false;
}

// The flush pushes the write out before any delay that follows, so the delay times the pin level
// actually set.
void WriteCtrl(gavra_hw *hw, uint32_t ctrl) {
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_flush(hw);
}

// Saturates at zero, so a counter the hardware never raised is not wrapped to the 64-bit maximum.
void TakeOne(uint64_t *counter) {
  if (*counter > 0) --*counter;
}

void TbiUnsupported(const char *caller) {
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: TBI compatibility workaround for gvdo only.\n", caller);
}

// Out-of-range offsets are refused with GAVRA_ERR_PARAM before any pin is toggled.
int32_t CheckPhyRegister(uint32_t offset, const char *caller) {
  if (offset <= GAVRA_MAX_PHY_REG_ADDRESS) return GAVRA_SUCCESS;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PHY Address %d is out of range\n", caller, (int)offset);
  return GAVRA_ERR_PARAM;
}

}  // namespace

// Only the three init routines are installed here; they fill the rest of the tables, so they must
// run before any other operation is used.
void gavra_init_function_pointers_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvdo;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvdo;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvdo;
}

// Sets media type from the device ID, then installs copper or fiber link routines to match;
// init_phy_params depends on that media type.
int32_t gavra_init_mac_params_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  bool fiber = IsFiberDevice(hw);
  hw->phy.media_type = fiber ? GAVRA_MEDIA_FIBER : GAVRA_MEDIA_COPPER;
  mac->multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  mac->receive_address_count = GAVRA_OLD_RECEIVE_ADDRESS_COUNT;
  mac->ops.get_bus_info = gavra_get_bus_info_pci_generic;
  mac->ops.set_lan_id = gavra_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = gavra_reset_hw_gvdo;
  mac->ops.init_hw = gavra_init_hw_gvdo;
  mac->ops.setup_link = gavra_setup_link_gvdo;
  if (fiber) {
    mac->ops.setup_media_link = gavra_setup_fiber_link_gvdo;
    mac->ops.check_for_link = gavra_check_for_fiber_link_gvdo;
    mac->ops.get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
  } else {
    mac->ops.setup_media_link = gavra_setup_copper_link_gvdo;
    mac->ops.check_for_link = gavra_check_for_copper_link_gvdo;
    mac->ops.get_link_up_info = gavra_get_speed_and_duplex_copper_generic;
  }
  mac->ops.update_mc_addr_list = gavra_update_mc_addr_list_generic;
  mac->ops.clear_vfta = gavra_clear_vfta_generic;
  mac->ops.write_vfta = gavra_write_vfta_gvdo;
  mac->ops.led_on = gavra_led_on_gvdo;
  mac->ops.led_off = gavra_led_off_gvdo;
  mac->ops.clear_hw_cntrs = gavra_clear_hw_cntrs_gvdo;
  // Clears TBI compatibility on fiber gvdo ports. On gveu the call takes set_tbi_compatibility's
  // non-gvdo branch, which only logs; copper gvdo keeps the flag as it stands.
  if (!IsGvdo(hw) || fiber) gavra_set_tbi_compatibility_gvdo(hw, false);
  return GAVRA_SUCCESS;
}

// The EEPROM geometry comes from the small Microwire constants; no size is read from the device.
int32_t gavra_init_nvm_params_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  nvm->type = GAVRA_NVM_TYPE_MICROWIRE;
  nvm->word_size = GAVRA_MICROWIRE_SMALL_WORDS;
  nvm->delay_usec = GAVRA_MICROWIRE_DELAY_US;
  nvm->address_bits = GAVRA_MICROWIRE_SMALL_ADDRESS_BITS;
  nvm->opcode_bits = GAVRA_MICROWIRE_OPCODE_BITS;
  // No request/grant on these MACs: acquire and release stay the null routines.
  nvm->ops.read = gavra_read_nvm_microwire;
  nvm->ops.write = gavra_write_nvm_microwire;
  nvm->ops.update_nvm_checksum = gavra_update_nvm_checksum_generic;
  nvm->ops.valid_led_default = gavra_valid_led_default_generic;
  nvm->ops.validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  return GAVRA_SUCCESS;
}

// Fiber ports have no PHY and stop here with type none. Copper ports are given address 1, m88
// routines and, unless init is disabled, a hardware reset and 20 ms settle before the ID is read.
int32_t gavra_init_phy_params_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->media_type == GAVRA_MEDIA_FIBER) {
    phy->type = gavra_phy_none;
    return GAVRA_SUCCESS;
  }
  phy->addr = 1;
  phy->autoneg_mask = GAVRA_AUTONEG_ADVERTISE_ALL;
  phy->reset_delay_us = GAVRA_OLD_PHY_RESET_DELAY_US;
  phy->type = gavra_phy_m88;
  phy->ops.power_up = gavra_power_up_phy_copper;
  phy->ops.power_down = gavra_power_down_phy_copper;
  phy->ops.check_polarity = gavra_check_polarity_m88;
  phy->ops.sw_reset = gavra_phy_sw_reset_generic;
  phy->ops.get_cable_length = gavra_get_cable_length_m88;
  phy->ops.get_cfg_done = gavra_get_cfg_done_generic;
  phy->ops.get_phy_info = gavra_get_phy_info_m88;
  phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_gvdo;
  // gvdo reaches the PHY through the pin-driven frames and pin reset in this file; gveu uses the
  // m88 register routines and the generic reset.
  if (IsGvdo(hw)) {
    phy->ops.read_reg = gavra_read_phy_reg_gvdo;
    phy->ops.write_reg = gavra_write_phy_reg_gvdo;
    phy->ops.hw_reset = gavra_phy_hw_reset_gvdo;
  } else {
    phy->ops.read_reg = gavra_read_phy_reg_m88;
    phy->ops.write_reg = gavra_write_phy_reg_m88;
    phy->ops.hw_reset = gavra_phy_hw_reset_generic;
  }
  // When init is disabled the PHY is not reset, but its ID is still read and checked.
  if (!gavra_init_phy_disabled_gvdo(hw)) {
    int32_t status = phy->ops.hw_reset(hw);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Resetting PHY during init failed.\n", __func__);
      return status;
    }
    AdlOsDelayMilliseconds(kPhyInitSettleMs);
  }
  int32_t status = gavra_get_phy_id(hw);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t expected = IsGvdo(hw) ? GAVRA_GVDO_PHY_ID : GAVRA_GVEU_PHY_ID;
  // A successful read of the wrong ID still fails with GAVRA_ERR_PHY; gvdo and gveu each expect
  // their own ID.
  return phy->id == expected ? GAVRA_SUCCESS : GAVRA_ERR_PHY;
}

// Both TBI flags share one field as bits 0x1 and 0x2; turning compatibility off here leaves the
// SBP bit as it was.
void gavra_set_tbi_compatibility_gvdo(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  if (!IsGvdo(hw)) {
    TbiUnsupported(__func__);
    return;
  }
  if (state)
    Data(hw).tbi_compatibility |= GAVRA_TBI_COMPATIBILITY_ON;
  else
    Data(hw).tbi_compatibility &= ~GAVRA_TBI_COMPATIBILITY_ON;
}

bool gavra_tbi_compatibility_enabled_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!IsGvdo(hw)) {
    TbiUnsupported(__func__);
    return false;
  }
  return (Data(hw).tbi_compatibility & GAVRA_TBI_COMPATIBILITY_ON) != 0;
}

// SBP can only be set while compatibility is on; a request to set it with compatibility off clears
// the bit instead.
void gavra_set_tbi_sbp_gvdo(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  if (state && gavra_tbi_compatibility_enabled_gvdo(hw))
    Data(hw).tbi_compatibility |= GAVRA_TBI_SBP_ON;
  else
    Data(hw).tbi_compatibility &= ~GAVRA_TBI_SBP_ON;
}

bool gavra_tbi_sbp_enabled_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!IsGvdo(hw)) {
    TbiUnsupported(__func__);
    return false;
  }
  return (Data(hw).tbi_compatibility & GAVRA_TBI_SBP_ON) != 0;
}

// Gives false on any MAC other than gvdo, whatever the stored field holds.
bool gavra_init_phy_disabled_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return IsGvdo(hw) && Data(hw).init_phy_disabled;
}

void gavra_disable_init_phy_gvdo(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  if (IsGvdo(hw)) Data(hw).init_phy_disabled = state;
}

// Moves one frame the hardware counted as a CRC error into the good counters, with its length one
// byte shorter. For frame_len 65: len 64, CRC errors -1, good +1, octets +64, SIZE_64 +1 and
// SIZE_127 -1 (not below zero).
void gavra_tbi_recount_frame_gvdo(gavra_hw *hw, uint64_t *stats, uint32_t frame_len, uint8_t *mac_addr,
                                  uint32_t max_frame_size) {
  if (!gavra_tbi_sbp_enabled_gvdo(hw)) return;
  // A frame of no bytes has nothing to re-count; counting it would wrap the octet count.
  if (frame_len == 0) return;
  // len is the frame's true length, one less than the length the hardware binned it by.
  uint32_t len = frame_len - 1;
  TakeOne(&stats[GAVRA_STAT_CRC_ERRORS]);
  ++stats[GAVRA_STAT_GOOD_RECEIVED];
  stats[GAVRA_STAT_GOOD_OCTETS] += len;
  // Broadcast is judged from the first two address bytes only; any other address with the group
  // bit set counts as multicast.
  if (mac_addr[0] == kBroadcastByte && mac_addr[1] == kBroadcastByte)
    ++stats[GAVRA_STAT_BROADCAST];
  else if (mac_addr[0] & kGroupBit)
    ++stats[GAVRA_STAT_MULTICAST];
  // A frame exactly max_frame_size long had gone over the limit by the extra byte, so one oversize
  // count is taken back, never below zero.
  if (len == max_frame_size && stats[GAVRA_STAT_OVERSIZE] > 0) --stats[GAVRA_STAT_OVERSIZE];
  // At most one entry matches, since the bin lengths differ.
  for (const SizeBin &bin : kSizeBins) {
    if (len != bin.length) continue;
    ++stats[bin.bin];
    TakeOne(&stats[bin.bin + 1]);
  }
  // A 1522-byte frame only gains a count in the top bin; there is no higher bin to take one back
  // from.
  if (len == kTopBinLength) ++stats[GAVRA_STAT_SIZE_1522];
}

// The caller's CTRL image is kept whole; only MDC changes, so the data pin holds its level across
// the edge.
void gavra_mdio_clock_high_gvdo(gavra_hw *hw, uint32_t ctrl) {
  WriteCtrl(hw, ctrl | GAVRA_CTRL_MDC);
  AdlOsDelayMicroseconds(kPinSettleUs);
}

void gavra_mdio_clock_low_gvdo(gavra_hw *hw, uint32_t ctrl) {
  WriteCtrl(hw, ctrl & ~GAVRA_CTRL_MDC);
  AdlOsDelayMicroseconds(kPinSettleUs);
}

// Sends the low count bits of data most significant first, with MDIO and MDC both set as outputs;
// count 0 sends nothing. For count 3 the mask runs 0x4, 0x2, 0x1.
void gavra_mdio_shift_out_gvdo(gavra_hw *hw, uint32_t data, uint32_t count) {
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_MDIO_DIR | GAVRA_CTRL_MDC_DIR;
  for (uint32_t mask = count == 0 ? 0 : 1u << (count - 1); mask != 0; mask >>= 1) {
    if (data & mask)
      ctrl |= GAVRA_CTRL_MDIO;
    else
      ctrl &= ~GAVRA_CTRL_MDIO;
    // The data level is set and settles before the rising clock edge, so the PHY never sees it
    // change mid-clock.
    WriteCtrl(hw, ctrl);
    AdlOsDelayMicroseconds(kPinSettleUs);
    gavra_mdio_clock_high_gvdo(hw, ctrl);
    gavra_mdio_clock_low_gvdo(hw, ctrl);
  }
}

uint16_t gavra_mdio_shift_in_gvdo(gavra_hw *hw) {
  // Clearing the MDIO direction bit makes the data pin an input, so the PHY can drive it.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL) & ~(GAVRA_CTRL_MDIO_DIR | GAVRA_CTRL_MDIO);
  WriteCtrl(hw, ctrl);
  // The turnaround clock lets the PHY take the data pin.
  gavra_mdio_clock_high_gvdo(hw, ctrl);
  gavra_mdio_clock_low_gvdo(hw, ctrl);
  uint16_t data = 0;
  for (uint32_t i = 0; i < kDataBits; ++i) {
    gavra_mdio_clock_high_gvdo(hw, ctrl);
    // CTRL is read while the clock is high, so MDIO shows the PHY's bit; that read image also
    // drives the next clock writes.
    ctrl = gavra_read_reg(hw, GAVRA_CTRL);
    gavra_mdio_clock_low_gvdo(hw, ctrl);
    // Bits arrive most significant first: after reading 1, 0, 1 the value is 0b101.
    data = (uint16_t)(data << 1 | ((ctrl & GAVRA_CTRL_MDIO) ? 1 : 0));
  }
  // One more clock after the 16 data bits ends the frame.
  gavra_mdio_clock_high_gvdo(hw, ctrl);
  gavra_mdio_clock_low_gvdo(hw, ctrl);
  return data;
}

int32_t gavra_read_phy_reg_gvdo(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = CheckPhyRegister(offset, __func__);
  if (status != GAVRA_SUCCESS) return status;
  gavra_mdio_shift_out_gvdo(hw, kPreamble, kPreambleBits);
  // The PHY address goes in bits 5-9 above the 5-bit register.
  gavra_mdio_shift_out_gvdo(hw, offset | hw->phy.addr << kReadRequestPhyShift | kReadRequestStartOpcode,
                            kReadRequestBits);
  *data = gavra_mdio_shift_in_gvdo(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_write_phy_reg_gvdo(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = CheckPhyRegister(offset, __func__);
  if (status != GAVRA_SUCCESS) return status;
  gavra_mdio_shift_out_gvdo(hw, kPreamble, kPreambleBits);
  // The turnaround 10 is part of the frame the MAC drives; nothing is read back, so success only
  // means the frame was clocked out.
  gavra_mdio_shift_out_gvdo(hw,
                            data | offset << kWriteFrameRegShift | kWriteFrameTurnaround |
                                hw->phy.addr << kWriteFramePhyShift | kWriteFrameStartOpcode,
                            kWriteFrameBits);
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_hw_reset_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Sets the PHY reset pin as an output and drives it low, holds it 10 ms, then drives it high and
  // waits 150 µs.
  uint32_t ctrl_ext = (gavra_read_reg(hw, GAVRA_CTRL_EXT) | GAVRA_CTRL_EXT_PHY_RESET_DIR) & ~GAVRA_CTRL_EXT_PHY_RESET_PIN;
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(kPhyResetHoldMs);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext | GAVRA_CTRL_EXT_PHY_RESET_PIN);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(kPhyResetReleaseUs);
  // Reports the config-done wait when one is installed, else success.
  return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GAVRA_SUCCESS;
}

int32_t gavra_phy_force_speed_duplex_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_phy_force_speed_duplex_m88(hw);
  // The workaround runs only after the m88 force succeeds with auto-negotiation off and a 10 Mb/s
  // half or full setting.
  if (status == GAVRA_SUCCESS && !hw->mac.autoneg && (hw->mac.forced_speed_duplex & kForced10Mask))
    return gavra_forced_10_link_workaround_gvdo(hw);
  return status;
}

int32_t gavra_forced_10_link_workaround_gvdo(gavra_hw *hw) {
  // With no write routine there is nothing to do and success is returned.
  if (hw->phy.ops.write_reg == nullptr) return GAVRA_SUCCESS;
  gavra_phy_operations &ops = hw->phy.ops;
  // Page select, hold value, back to page 0: any failure stops before the link wait.
  int32_t status = ops.write_reg(hw, kPhyPageSelect, kForced10Page);
  if (status == GAVRA_SUCCESS) status = ops.write_reg(hw, kPhyPageData, kForced10Hold);
  if (status == GAVRA_SUCCESS) status = ops.write_reg(hw, kPhyPageSelect, 0);
  if (status != GAVRA_SUCCESS) return status;
  // Let the forced link drop before the PHY is walked back.
  for (uint32_t i = 0; i < kForced10DropPolls; ++i) {
    uint16_t phy_status = 0;
    // The status register's link bit latches low, so the first read may show an old drop; the
    // second gives the present state.
    status = ops.read_reg(hw, kPhyStatus, &phy_status);
    if (status == GAVRA_SUCCESS) status = ops.read_reg(hw, kPhyStatus, &phy_status);
    if (status != GAVRA_SUCCESS) return status;
    if (!(phy_status & kPhyStatusLink)) break;
    AdlOsDelayMilliseconds(kForced10PollMs);
  }
  // The 1 s quiet runs whether or not the link was seen to drop.
  AdlOsDelayMilliseconds(kForced10QuietMs);
  status = ops.write_reg(hw, kPhyPageSelect, kForced10Page);
  if (status != GAVRA_SUCCESS) return status;
  // The page stays selected while the steps are written, then page 0 is restored.
  for (uint16_t step : kForced10Steps) {
    AdlOsDelayMilliseconds(kForced10StepMs);
    status = ops.write_reg(hw, kPhyPageData, step);
    if (status != GAVRA_SUCCESS) return status;
  }
  status = ops.write_reg(hw, kPhyPageSelect, 0);
  if (status != GAVRA_SUCCESS) return status;
  bool link = false;
  // Waits up to 20 polls 100 ms apart for link; the link result itself is dropped and only a
  // failed poll is reported.
  return gavra_phy_has_link_generic(hw, kForced10LinkPolls, kForced10LinkGapUs, &link);
}

int32_t gavra_reset_hw_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  // Receive is stopped with RCTL zeroed and transmit put to its reset value before the device
  // reset.
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_TCTL_RESET_VALUE);
  gavra_write_flush(hw);
  // Zeroing RCTL turned off store-bad-packets, so the SBP flag is cleared to match it.
  gavra_set_tbi_sbp_gvdo(hw, false);
  AdlOsDelayMilliseconds(kResetQuietMs);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to gvdo/gveu MAC\n", __func__);
  // gvdo takes the reset through a memory write; gveu through the I/O-port write.
  if (IsGvdo(hw))
    gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  else
    gavra_write_reg_io(hw->adapter, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  // The NVM reload routine must be installed before reset is called.
  hw->nvm.ops.reload(hw);
  AdlOsDelayMilliseconds(kResetReloadMs);
  // Interrupts are masked again after the reset, and ICR is read with its value discarded.
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_hw_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The VLAN ether-type is zeroed, then the VLAN table and receive addresses are set up before the
  // multicast table.
  gavra_write_reg(hw, GAVRA_VET, 0);
  hw->mac.ops.clear_vfta(hw);
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) {
    // Each MTA entry is a 32-bit register, so entry i sits at byte offset i * 4.
    gavra_write_reg_array(hw, GAVRA_MTA, i * 4u, 0);
    gavra_write_flush(hw);
  }
  if (IsGvdo(hw) && Data(hw).fair_dma)
    gavra_write_reg(hw, GAVRA_CTRL, gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_FAIR_DMA);
  gavra_pcix_mmrbc_workaround_generic(hw);
  // Counters are cleared even when link setup fails; the link setup status is what is returned.
  int32_t status = hw->mac.ops.setup_link(hw);
  gavra_clear_hw_cntrs_gvdo(hw);
  return status;
}

int32_t gavra_setup_link_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (IsGvdo(hw)) {
    uint16_t word = 0;
    // A failed read of the word stops here with GAVRA_ERR_NVM, before the generic link setup.
    if (hw->nvm.ops.read(hw, kNvmInitControl2Word, 1, &word) != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
      return GAVRA_ERR_NVM;
    }
    // CTRL_EXT is written whole, so every bit other than the pin directions becomes zero.
    gavra_write_reg(hw, GAVRA_CTRL_EXT, (uint32_t)(word & kNvmSdpDirections) << kNvmSdpShift);
  }
  return gavra_setup_link_generic(hw);
}

int32_t gavra_setup_copper_link_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Sets link up; gvdo then forces speed and duplex, while gveu clears the force so the MAC
  // follows the link.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_SET_LINK_UP;
  int32_t status = GAVRA_SUCCESS;
  if (IsGvdo(hw)) {
    // This MAC takes its speed and duplex from what the PHY reports, never from the link itself.
    gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_FORCE_SPEED_DUPLEX);
    // On gvdo the PHY is reset by pin, and reset_disable is cleared only after that reset
    // succeeds.
    status = hw->phy.ops.hw_reset(hw);
    if (status != GAVRA_SUCCESS) return status;
    hw->phy.reset_disable = false;
  } else {
    gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~GAVRA_CTRL_FORCE_SPEED_DUPLEX);
  }
  // After m88 setup, auto-negotiation or a forced speed is run, then the link is polled.
  status = gavra_copper_link_setup_m88(hw);
  if (status != GAVRA_SUCCESS) return status;
  if (hw->mac.autoneg) {
    status = gavra_copper_link_autoneg(hw);
    if (status != GAVRA_SUCCESS) return status;
  } else {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Forcing Speed and Duplex\n", __func__);
    status = gavra_phy_force_speed_duplex_gvdo(hw);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error Forcing Speed and Duplex\n", __func__);
      return status;
    }
  }
  bool link = false;
  status = gavra_phy_has_link_generic(hw, kLinkAttempts, kLinkGapUs, &link);
  if (status != GAVRA_SUCCESS) return status;
  // No link is not an error: success is returned and speed, duplex and flow control are left for a
  // later link check.
  if (!link) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Unable to establish link!!!\n", __func__);
    return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Valid link established!!!\n", __func__);
  // With link up, gvdo copies the PHY's speed and duplex into CTRL; gveu only sets collision
  // distance.
  if (IsGvdo(hw)) {
    status = gavra_config_mac_to_phy_gvdo(hw);
    if (status != GAVRA_SUCCESS) return status;
  } else {
    hw->mac.ops.config_collision_dist(hw);
  }
  return gavra_config_fc_after_link_up_generic(hw);
}

int32_t gavra_config_mac_to_phy_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.ops.read_reg == nullptr) return GAVRA_SUCCESS;
  // The MAC is forced to what the PHY reports, so ILOS and the old speed bits are cleared first.
  uint32_t ctrl = (gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_FORCE_SPEED_DUPLEX) &
                  ~(GAVRA_CTRL_ILOS | GAVRA_CTRL_SPEED_MASK);
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, kPhySpecStatus, &data);
  if (status != GAVRA_SUCCESS) return status;
  // Full duplex comes from PHY specific-status bit 13.
  ctrl &= ~GAVRA_CTRL_FULL_DUPLEX;
  if (data & kSpecStatusDuplex) ctrl |= GAVRA_CTRL_FULL_DUPLEX;
  hw->mac.ops.config_collision_dist(hw);
  // For status 0xA000: 0xA000 & 0xC000 = 0x8000 gives 1000 Mb/s and bit 0x2000 gives full duplex.
  // Neither speed code leaves both CTRL speed bits clear.
  if ((data & kSpecStatusSpeedMask) == kSpecStatus1000)
    ctrl |= GAVRA_CTRL_SPEED_1000;
  else if ((data & kSpecStatusSpeedMask) == kSpecStatus100)
    ctrl |= GAVRA_CTRL_SPEED_100;
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_fiber_link_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // Collision distance and flow control are committed before the link reset is released.
  hw->mac.ops.config_collision_dist(hw);
  int32_t status = gavra_commit_fc_settings_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Auto-negotiation enabled\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~GAVRA_CTRL_LINK_RESET);
  gavra_write_flush(hw);
  // After 1 ms the signal bit is read; the link is polled only when a signal is present, and no
  // signal is not an error.
  AdlOsDelayMilliseconds(kFiberSettleMs);
  // On this family the signal bit reads set when there is no signal.
  if (!(gavra_read_reg(hw, GAVRA_CTRL) & GAVRA_CTRL_NO_SIGNAL)) return gavra_poll_fiber_serdes_link_generic(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: No signal detected\n", __func__);
  return GAVRA_SUCCESS;
}

int32_t gavra_check_for_copper_link_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Only runs while a check is pending; one poll is made with no wait.
  if (!hw->mac.link_check_pending) return GAVRA_SUCCESS;
  bool link = false;
  int32_t status = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GAVRA_SUCCESS || !link) return status;
  // Once link is seen the pending flag is cleared, so later calls return at once until it is set
  // again.
  hw->mac.link_check_pending = false;
  (void)gavra_check_downshift_generic(hw);
  // With auto-negotiation off this returns GAVRA_ERR_CONFIG once link is up, skipping MAC-to-PHY
  // and flow-control setup.
  if (!hw->mac.autoneg) {
    if (hw->mac.forced_speed_duplex & kForced10Mask) {
      // All interrupts are masked while the workaround drops and restores the link.
      gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
      (void)gavra_forced_10_link_workaround_gvdo(hw);
      uint32_t causes = gavra_read_reg(hw, GAVRA_ICR);
      // Pending causes read from ICR are put back without the link-status-change bit, so the link
      // bounce the workaround made is not reported.
      gavra_write_reg(hw, kInterruptCauseSet, causes & ~kLinkStatusChange);
      gavra_write_reg(hw, kInterruptMaskSet, kForced10InterruptMask);
    }
    return GAVRA_ERR_CONFIG;
  }
  if (IsGvdo(hw)) {
    status = gavra_config_mac_to_phy_gvdo(hw);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error configuring MAC to PHY settings\n", __func__);
      return status;
    }
  } else {
    hw->mac.ops.config_collision_dist(hw);
  }
  // A flow-control failure is logged but the TBI step still runs; its status is what is returned.
  int32_t fc_status = gavra_config_fc_after_link_up_generic(hw);
  if (fc_status != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error configuring flow control\n", __func__);
  if (gavra_tbi_compatibility_enabled_gvdo(hw)) {
    uint16_t speed = 0, duplex = 0;
    status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error getting link speed and duplex\n", __func__);
      return status;
    }
    bool sbp = gavra_tbi_sbp_enabled_gvdo(hw);
    // At 1000 Mb/s the SBP flag and RCTL's store-bad-packets bit are turned on together; at other
    // speeds both go off, so flag and register stay in step.
    if (speed == kSpeed1000 && !sbp) {
      gavra_set_tbi_sbp_gvdo(hw, true);
      gavra_write_reg(hw, GAVRA_RCTL, gavra_read_reg(hw, GAVRA_RCTL) | GAVRA_RCTL_STORE_BAD_PACKETS);
    } else if (speed != kSpeed1000 && sbp) {
      gavra_set_tbi_sbp_gvdo(hw, false);
      gavra_write_reg(hw, GAVRA_RCTL, gavra_read_reg(hw, GAVRA_RCTL) & ~GAVRA_RCTL_STORE_BAD_PACKETS);
    }
  }
  return fc_status;
}

int32_t gavra_check_for_fiber_link_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Signal, link and received /C/ are sampled once and judged from these three reads.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  uint32_t status_reg = gavra_read_reg(hw, GAVRA_STATUS);
  uint32_t rxcw = gavra_read_reg(hw, GAVRA_RXCW);
  bool no_signal = (ctrl & GAVRA_CTRL_NO_SIGNAL) != 0;
  bool config_received = (rxcw & GAVRA_RXCW_CONFIG_RECEIVED) != 0;
  // No signal, link up or config words received all count as settled and return success.
  if (no_signal || (status_reg & GAVRA_STATUS_LINK_UP) || config_received) {
    // If link was forced and the partner now sends /C/, auto-negotiation is restored and the force
    // cleared.
    if ((ctrl & GAVRA_CTRL_SET_LINK_UP) && config_received) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: RXing /C/, enable AutoNeg and stop forcing link.\n", __func__);
      gavra_write_reg(hw, GAVRA_TXCW, hw->mac.tx_config_word);
      gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~GAVRA_CTRL_SET_LINK_UP);
      hw->mac.serdes_has_link = true;
    }
    return GAVRA_SUCCESS;
  }
  // One check of grace: the partner may still be starting its auto-negotiation.
  if (!hw->mac.autoneg_failed) {
    // The first check with signal but no link or /C/ only sets autoneg_failed.
    hw->mac.autoneg_failed = true;
    return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NOT RXing /C/, disable AutoNeg and force link.\n", __func__);
  // On a later check auto-negotiation is dropped from TXCW and link forced up at full duplex.
  gavra_write_reg(hw, GAVRA_TXCW, hw->mac.tx_config_word & ~GAVRA_TXCW_AUTONEG);
  gavra_write_reg(hw, GAVRA_CTRL, gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_FULL_DUPLEX | GAVRA_CTRL_SET_LINK_UP);
  int32_t status = gavra_config_fc_after_link_up_generic(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error configuring flow control\n", __func__);
  return status;
}

void gavra_write_vfta_gvdo(gavra_hw *hw, uint32_t index, uint32_t value) {
  GAVRA_TRACE_ENTRY();
  // Past the 128 entries lie other registers.
  if (index >= GAVRA_VLAN_FILTER_TBL_SIZE) return;
  // Indexes at or past the table size are ignored. For gveu with index 5, entry 4 is read, entry 5
  // written, then entry 4 written back.
  if (hw->mac.type == gavra_gveu && (index & 1)) {
    // A write to an odd entry of this MAC may also land in the even one below it: put it back.
    uint32_t below = gavra_read_reg_array(hw, GAVRA_VFTA, (index - 1) * 4u);
    gavra_write_reg_array(hw, GAVRA_VFTA, index * 4u, value);
    gavra_write_flush(hw);
    gavra_write_reg_array(hw, GAVRA_VFTA, (index - 1) * 4u, below);
    gavra_write_flush(hw);
    return;
  }
  gavra_write_vfta_generic(hw, index, value);
}

int32_t gavra_led_on_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // gveu copper ports drive the LED low to light it; all other ports drive it high, with the pin
  // set as an output either way.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // The copper ports of type 3 drive the LED active low.
  if (hw->mac.type == gavra_gveu && hw->phy.media_type == GAVRA_MEDIA_COPPER)
    ctrl = (ctrl & ~GAVRA_CTRL_SWDPIN0) | GAVRA_CTRL_SWDPIO0;
  else
    ctrl |= GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0;
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  return GAVRA_SUCCESS;
}

int32_t gavra_led_off_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // The mirror of led_on: gveu copper drives the pin high to turn off, others drive it low.
  if (hw->mac.type == gavra_gveu && hw->phy.media_type == GAVRA_MEDIA_COPPER)
    ctrl |= GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0;
  else
    ctrl = (ctrl & ~GAVRA_CTRL_SWDPIN0) | GAVRA_CTRL_SWDPIO0;
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  return GAVRA_SUCCESS;
}

void gavra_clear_hw_cntrs_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // The values read are discarded; reading each listed register is the clearing step here, after
  // the base counters.
  for (uint32_t i = 0; i < GAVRA_OLD_COUNTERS_EARLY; ++i) (void)gavra_read_reg(hw, kGavraOldCounters[i]);
}
