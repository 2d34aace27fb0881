/*
 * Holds the family built on the integrated yopa PHY: its three init routines, reset and init,
 * copper link setup, link checks, and PHY workarounds whose state lives in hw->family_data.gvbe.
 * Link checks drive a small state machine on that data. dsp_config and ffe_config move to
 * activated and active when a 1000 Mb/s link comes up on a long cable or a noisy short one. They
 * move back when the link drops, with the PHY held in test mode for the undo. Init captures the
 * transmit FIFO start and size from PBA and reset zeroes tx_fifo_head, so the FIFO routines of
 * type gvhi rely on init having run. The adapter enables the init script and the TTL workaround
 * through the state setters.
 */
#include "controller/gavra/gavra_gvbe.h"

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

// Metres by averaged channel value, in runs of equal values.
const uint16_t gavra_gvbe_cable_length_table[GAVRA_GVBE_CABLE_TABLE_SIZE] = {
    5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5,   10,  10,  10,  10,  10,
    10,  10,  20,  20,  20,  20,  20,  25,  25,  25,  25,  25,  25,  25,  30,  30,  30,  30,  40,  40,  40,  40,
    40,  40,  40,  40,  40,  50,  50,  50,  50,  50,  50,  50,  60,  60,  60,  60,  60,  60,  60,  60,  60,  70,
    70,  70,  70,  70,  70,  80,  80,  80,  80,  80,  80,  90,  90,  90,  90,  90,  90,  90,  90,  90,  100, 100,
    100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110,
    110, 110, 110, 110, 110, 110, 110, 110, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120};

namespace {

// PHY registers of the integrated PHY (numbers as the paged access takes them).
constexpr uint32_t kPhyControl = 0;
constexpr uint32_t kPhyPartnerAbility = 5;
constexpr uint32_t kPhyExpansion = 6;
constexpr uint32_t kPhy1000Status = 10;
constexpr uint32_t kPhyPortConfig = 16;
constexpr uint32_t kPhyPowerManagement = 20;
// The four DSP registers that AdjustDsp changes together, one per channel.
constexpr uint32_t kDspRegisters[] = {0x1171, 0x1271, 0x1471, 0x1871};
// One register per channel; bits above bit 6 of each reading give the channel value used for the
// cable estimate.
constexpr uint32_t kChannelRegisters[] = {0x1172, 0x1272, 0x1472, 0x1872};
constexpr uint32_t kPhyTtl = 0x1F33;
constexpr uint32_t kPhyFfe = 0x1F35;
constexpr uint32_t kPhyTestMode = 0x2F5B;
constexpr uint32_t kPhyTrimStatus = 0x20D1;
constexpr uint32_t kPhyTrim = 0x20D0;
constexpr uint32_t kPhyTrimCorrected = 0x20DC;
constexpr uint32_t kPhyTrimApply = 0x20DE;

// Written to PHY control to hold the link down while settings change; kControlRestartValue then
// restarts it.
constexpr uint16_t kControlHoldValue = 0x0140;
constexpr uint16_t kControlRestartValue = 0x3300;
constexpr uint16_t kTestModeWorking = 0x0003;
constexpr uint16_t kDspClearedBits = 0xC000;
constexpr uint16_t kDspUndoBit = 0x8000;
constexpr uint16_t kFfeAdjusted = 0x0069;
constexpr uint16_t kFfeDefault = 0x002A;
constexpr uint16_t kIdleErrorMask = 0x00FF;
constexpr uint16_t kPartnerAutonegotiates = 0x0001;
constexpr uint16_t kPartner100Full = 0x0100;
constexpr uint16_t kPartner10Full = 0x0040;
constexpr uint16_t kPortConfigVeloshift = 0x0080;
constexpr uint16_t kPowerLowPowerLinkUp = 0x0010;
constexpr uint16_t kPowerLedBit = 0x0020;
constexpr uint16_t kExpansionTtlSignal = 0x0010;
constexpr uint16_t kTrimDone = 0x0100;
constexpr uint16_t kTrimFineMask = 0x0F80;
constexpr uint16_t kTrimCoarseMask = 0x0070;
constexpr uint16_t kTrimKeptMask = 0xF000;
constexpr uint16_t kTrimCoarseMiddle = 0x0040;
constexpr uint16_t kTrimCoarseStep = 0x0010;
constexpr uint16_t kTrimFineStep = 0x0080;
constexpr uint16_t kTrimFineMiddleStep = 0x0500;
constexpr uint16_t kTrimApplyValue = 0x0002;

constexpr uint16_t kSpeed10 = 10, kSpeed100 = 100, kSpeed1000 = 1000;
constexpr uint16_t kHalfDuplex = 1;
constexpr uint16_t kLongCableMetres = 50;
constexpr uint16_t kCableEstimateMargin = 10;
constexpr uint32_t kChannelShift = 7;
// Largest raw channel reading accepted; it shifts down to 126, the largest channel value.
constexpr uint32_t kChannelValueLimit = 0x3F7F;
// Starts above any accepted channel value (126 at most), so the first channel read always becomes
// the smallest.
constexpr uint32_t kChannelMinimumStart = 128;
// From this channel sum upward all four channels are averaged; below it the weakest is dropped.
constexpr uint32_t kSumByFour = 200;
constexpr uint32_t kIdleErrorLimit = 5;
// An idle-error watch starts with 20 reads and grows to 100 once any error is counted.
constexpr uint32_t kIdleReadsQuiet = 20;
constexpr uint32_t kIdleReadsNoisy = 100;
constexpr uint32_t kIdleReadGapUs = 1000;
constexpr uint32_t kAdjustSettleMs = 20;
constexpr uint32_t kScriptHoldMs = 5;
constexpr uint32_t kResetQuietMs = 10;
constexpr uint32_t kPhyResetHoldMs = 5;
constexpr uint32_t kResetSettleMs = 20;
// The TTL pulse sequence runs for counts 1 to 10, then the counter drops back to 0.
constexpr uint16_t kTtlSteps = 10;
constexpr uint16_t kTtlPulse = 2;

// The SPI EEPROM's size word: bits 10-12 give log2(words) - 7 (0: the smallest part).
constexpr uint16_t kNvmSizeWord = 0x12;
constexpr uint16_t kNvmSizeShift = 10;
constexpr uint16_t kNvmSizeMask = 0x7;
constexpr uint16_t kNvmSizeBase = 7;
// The word size assumed for the size-word read at offset 0x12, which lies inside 64 words.
constexpr uint16_t kSpiSmallestWords = 64;
// An EECD wide bit gives 16-bit addressing with 32-byte pages; otherwise 8-bit addressing with
// 8-byte pages.
constexpr uint16_t kSpiWideAddressBits = 16, kSpiNarrowAddressBits = 8;
constexpr uint16_t kSpiWidePage = 32, kSpiNarrowPage = 8;
constexpr uint16_t kSpiDelayUs = 1, kSpiOpcodeBits = 8;

// Transmit FIFO arithmetic of type 11.
constexpr uint32_t kPbaLowMask = 0xFFFF;
constexpr uint32_t kPbaShift = 16;
// PBA's low half gives the FIFO start in 128-byte units and its high half the size in 1024-byte
// units.
constexpr uint32_t kFifoStartUnit = 128;
constexpr uint32_t kFifoSizeUnit = 1024;
// Lengths are rounded up by 31 and cut to a 16-byte multiple before FIFO accounting.
constexpr uint32_t kFifoPacketRound = 31;
constexpr uint32_t kFifoPacketMask = 0xFFF0;
constexpr uint32_t kFifoPacketAlign = 0xF;
// Packets whose rounded size is at most 0x3F0 bytes never trigger the FIFO reset.
constexpr uint32_t kFifoLongPacket = 0x3F0;
constexpr uint32_t kFifoHeadroom = 0x3E0;

// Every piece of family state below is read and written through this one reference.
gavra_family_data_gvbe &Data(gavra_hw *hw) { return hw->family_data.gvbe; }

// Types 9 and 11 carry the first silicon of the integrated PHY and need the most help.
bool IsFirstSilicon(gavra_hw *hw) { return hw->mac.type == gavra_gvbe || hw->mac.type == gavra_gvhi; }
// gvbe and gvbe_b take the device reset through an I/O write; other types through a memory write
// of CTRL.
bool ResetsThroughIo(gavra_hw *hw) { return hw->mac.type == gavra_gvbe || hw->mac.type == gavra_gvbe_b; }
bool IsYopa(gavra_hw *hw) { return hw->phy.type == gavra_phy_yopa; }

// Replaces only the LED1 mode field of LEDCTL, keeping the other LED settings.
void SetIntegratedPhyLeds(gavra_hw *hw) {
  uint32_t ledctl = gavra_read_reg(hw, GAVRA_LEDCTL);
  gavra_write_reg(hw, GAVRA_LEDCTL, (ledctl & ~GAVRA_LEDCTL_LED1_MODE_MASK) | GAVRA_LEDCTL_INTEGRATED_PHY);
}

// Clears the clear bits, then sets the set bits. A failed read returns before any write.
int32_t ReadModifyWrite(gavra_hw *hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, reg, &data);
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, reg, (uint16_t)((data & ~clear) | set));
}

// Clears bits 0xC000 on each DSP register and ORs in set. Set 0 activates the long-cable DSP
// setting; kDspUndoBit undoes it. The loop stops at the first failure, leaving earlier channels
// already changed.
int32_t AdjustDsp(gavra_hw *hw, uint16_t set) {
  for (uint32_t reg : kDspRegisters) {
    int32_t status = ReadModifyWrite(hw, reg, kDspClearedBits, set);
    if (status != GAVRA_SUCCESS) return status;
  }
  return GAVRA_SUCCESS;
}

// Holds the PHY in its test mode with the link held down while `change` runs, then restarts it
// and puts the test mode back. Every failed access ends the work with its status.
template <typename Change>
int32_t WithPhyHeld(gavra_hw *hw, Change change) {
  uint16_t saved = 0;
  int32_t status = hw->phy.ops.read_reg(hw, kPhyTestMode, &saved);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, kPhyTestMode, kTestModeWorking);
  if (status != GAVRA_SUCCESS) return status;
  AdlOsDelayMilliseconds(kAdjustSettleMs);
  status = hw->phy.ops.write_reg(hw, kPhyControl, kControlHoldValue);
  if (status != GAVRA_SUCCESS) return status;
  // The change runs between the hold write and the restart write, with the test mode still in its
  // working value.
  status = change();
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, kPhyControl, kControlRestartValue);
  if (status != GAVRA_SUCCESS) return status;
  AdlOsDelayMilliseconds(kAdjustSettleMs);
  return hw->phy.ops.write_reg(hw, kPhyTestMode, saved);
}

// Calls get_link_up_info and the cable-length op, and changes dsp_config and ffe_config in the
// family data.
int32_t DspAfterLinkUp(gavra_hw *hw) {
  gavra_family_data_gvbe &d = Data(hw);
  uint16_t speed = 0, duplex = 0;
  int32_t status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error getting link speed and duplex\n",
                  "gavra_config_dsp_after_link_change_gvbe");
    return status;
  }
  // Below 1000 Mb/s neither the DSP nor the equaliser is touched.
  if (speed != kSpeed1000) return GAVRA_SUCCESS;
  status = hw->phy.ops.get_cable_length(hw);
  if (status != GAVRA_SUCCESS) return status;
  // With the DSP enabled, a minimum cable estimate of 50 m or more activates it. For example, a 60
  // m estimate gives a minimum of 50, which qualifies.
  if (d.dsp_config == GAVRA_GVBE_DSP_ENABLED && hw->phy.min_cable_length >= kLongCableMetres) {
    status = AdjustDsp(hw, 0);
    if (status != GAVRA_SUCCESS) return status;
    d.dsp_config = GAVRA_GVBE_DSP_ACTIVATED;
  }
  // The equaliser check runs only when ffe_config is enabled and the cable estimate is short.
  if (d.ffe_config != GAVRA_GVBE_FFE_ENABLED || hw->phy.min_cable_length >= kLongCableMetres) return GAVRA_SUCCESS;
  // A short cable that shows idle errors needs the other equaliser setting; the first read only
  // clears the count gathered so far.
  uint16_t data = 0;
  status = hw->phy.ops.read_reg(hw, kPhy1000Status, &data);
  if (status != GAVRA_SUCCESS) return status;
  // Reads are 1 ms apart. The first nonzero count raises the limit to 100 reads. A running total
  // above 5 switches the equaliser; for example, counts of 2, 2 and 2 trip it on the third read.
  uint32_t idle_errors = 0, limit = kIdleReadsQuiet;
  for (uint32_t reads = 0; reads < limit; ++reads) {
    AdlOsDelayMicroseconds(kIdleReadGapUs);
    status = hw->phy.ops.read_reg(hw, kPhy1000Status, &data);
    if (status != GAVRA_SUCCESS) return status;
    idle_errors += data & kIdleErrorMask;
    if (idle_errors > kIdleErrorLimit) {
      d.ffe_config = GAVRA_GVBE_FFE_ACTIVE;
      return hw->phy.ops.write_reg(hw, kPhyFfe, kFfeAdjusted);
    }
    if (idle_errors != 0) limit = kIdleReadsNoisy;
  }
  return GAVRA_SUCCESS;
}

// Each undo runs only from its activated state, and the state moves back to enabled only after the
// held write succeeds.
int32_t DspAfterLinkDown(gavra_hw *hw) {
  gavra_family_data_gvbe &d = Data(hw);
  if (d.dsp_config == GAVRA_GVBE_DSP_ACTIVATED) {
    int32_t status = WithPhyHeld(hw, [hw] { return AdjustDsp(hw, kDspUndoBit); });
    if (status != GAVRA_SUCCESS) return status;
    d.dsp_config = GAVRA_GVBE_DSP_ENABLED;
  }
  if (d.ffe_config != GAVRA_GVBE_FFE_ACTIVE) return GAVRA_SUCCESS;
  int32_t status = WithPhyHeld(hw, [hw] { return hw->phy.ops.write_reg(hw, kPhyFfe, kFfeDefault); });
  if (status != GAVRA_SUCCESS) return status;
  d.ffe_config = GAVRA_GVBE_FFE_ENABLED;
  return GAVRA_SUCCESS;
}

}  // namespace

// Only the init slots are set; the other slots are written when these three routines run.
void gavra_init_function_pointers_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvbe;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvbe;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvbe;
}

// Every port of this family is copper. The LAN ID op always reports zero. No read_mac_addr op is
// installed here.
int32_t gavra_init_mac_params_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  hw->phy.media_type = GAVRA_MEDIA_COPPER;
  mac->multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  mac->receive_address_count = GAVRA_OLD_RECEIVE_ADDRESS_COUNT;
  mac->alert_firmware_present = true;
  mac->ops.get_bus_info = gavra_get_bus_info_pci_generic;
  mac->ops.set_lan_id = gavra_set_lan_id_zero;
  mac->ops.reset_hw = gavra_reset_hw_gvbe;
  mac->ops.init_hw = gavra_init_hw_gvbe;
  mac->ops.setup_link = gavra_setup_link_generic;
  mac->ops.setup_media_link = gavra_setup_copper_link_gvbe;
  mac->ops.check_for_link = gavra_check_for_link_gvbe;
  mac->ops.get_link_up_info = gavra_get_link_up_info_gvbe;
  mac->ops.update_mc_addr_list = gavra_update_mc_addr_list_generic;
  mac->ops.write_vfta = gavra_write_vfta_generic;
  mac->ops.clear_vfta = gavra_clear_vfta_generic;
  mac->ops.id_led_init = gavra_id_led_init_generic;
  mac->ops.led_on = gavra_led_on_generic;
  mac->ops.led_off = gavra_led_off_generic;
  mac->ops.setup_led = gavra_setup_led_gvbe;
  mac->ops.cleanup_led = gavra_cleanup_led_gvbe;
  mac->ops.clear_hw_cntrs = gavra_clear_hw_cntrs_gvbe;
  return GAVRA_SUCCESS;
}

// kind_override changes only the local copy of EECD, so the forced width affects the geometry
// chosen here and is never written back to the device.
int32_t gavra_init_nvm_params_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  bool spi = false;
  switch (nvm->kind_override) {
    case GAVRA_NVM_OVERRIDE_SPI_8BIT:
      spi = true;
      eecd &= ~GAVRA_EECD_WIDE;
      break;
    case GAVRA_NVM_OVERRIDE_SPI_16BIT:
      spi = true;
      eecd |= GAVRA_EECD_WIDE;
      break;
    case GAVRA_NVM_OVERRIDE_MICROWIRE_6BIT:
    case GAVRA_NVM_OVERRIDE_MICROWIRE_8BIT:
      spi = false;
      break;
    default:
      spi = (eecd & GAVRA_EECD_SPI) != 0;
      break;
  }
  nvm->ops.acquire = gavra_acquire_nvm_generic;
  nvm->ops.release = gavra_release_nvm_generic;
  nvm->ops.update_nvm_checksum = gavra_update_nvm_checksum_generic;
  nvm->ops.valid_led_default = gavra_valid_led_default_generic;
  nvm->ops.validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  bool wide = (eecd & GAVRA_EECD_WIDE) != 0;
  if (spi) {
    nvm->type = GAVRA_NVM_TYPE_SPI;
    nvm->address_bits = wide ? kSpiWideAddressBits : kSpiNarrowAddressBits;
    nvm->delay_usec = kSpiDelayUs;
    nvm->opcode_bits = kSpiOpcodeBits;
    nvm->page_size = wide ? kSpiWidePage : kSpiNarrowPage;
    nvm->ops.read = gavra_read_nvm_spi;
    nvm->ops.write = gavra_write_nvm_spi;
    // The part's size is only known from its own size word, read while the smallest size holds.
    nvm->word_size = kSpiSmallestWords;
    uint16_t size_word = 0;
    int32_t status = nvm->ops.read(hw, kNvmSizeWord, 1, &size_word);
    if (status == GAVRA_SUCCESS) {
      uint16_t size = (uint16_t)((size_word >> kNvmSizeShift) & kNvmSizeMask);
      // Field value 3 gives 1 << (3 + 7) = 1024 words.
      if (size != 0) nvm->word_size = (uint16_t)(1u << (size + kNvmSizeBase));
    }
    // The read status is returned even though the geometry and ops are already set.
    return status;
  }
  nvm->type = GAVRA_NVM_TYPE_MICROWIRE;
  nvm->delay_usec = GAVRA_MICROWIRE_DELAY_US;
  nvm->opcode_bits = GAVRA_MICROWIRE_OPCODE_BITS;
  // For Microwire the same EECD bit picks the large geometry unless a Microwire override forces
  // the size.
  bool large = wide;
  if (nvm->kind_override == GAVRA_NVM_OVERRIDE_MICROWIRE_6BIT) large = false;
  if (nvm->kind_override == GAVRA_NVM_OVERRIDE_MICROWIRE_8BIT) large = true;
  nvm->address_bits = large ? GAVRA_MICROWIRE_LARGE_ADDRESS_BITS : GAVRA_MICROWIRE_SMALL_ADDRESS_BITS;
  nvm->word_size = large ? GAVRA_MICROWIRE_LARGE_WORDS : GAVRA_MICROWIRE_SMALL_WORDS;
  nvm->ops.read = gavra_read_nvm_microwire;
  nvm->ops.write = gavra_write_nvm_microwire;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_phy_params_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  phy->addr = 1;
  phy->autoneg_mask = GAVRA_AUTONEG_ADVERTISE_ALL;
  phy->reset_delay_us = GAVRA_OLD_PHY_RESET_DELAY_US;
  phy->type = gavra_phy_yopa;
  phy->ops.check_polarity = gavra_check_polarity_yopa;
  phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_yopa;
  phy->ops.get_phy_info = gavra_get_phy_info_yopa;
  phy->ops.read_reg = gavra_read_phy_reg_yopa;
  phy->ops.write_reg = gavra_write_phy_reg_yopa;
  phy->ops.get_cable_length = gavra_get_cable_length_yopa_gvbe;
  phy->ops.get_cfg_done = gavra_get_cfg_done_generic;
  phy->ops.hw_reset = gavra_phy_hw_reset_gvbe;
  phy->ops.set_d3_lplu_state = gavra_set_d3_lplu_state_gvbe;
  phy->ops.power_up = gavra_power_up_phy_copper;
  phy->ops.power_down = gavra_power_down_phy_copper_gvbe;
  int32_t status = gavra_get_phy_id(hw);
  if (status != GAVRA_SUCCESS) return status;
  // Any PHY ID other than GAVRA_YOPA_PHY_ID fails with GAVRA_ERR_PHY after the ops are installed.
  return phy->id == GAVRA_YOPA_PHY_ID ? GAVRA_SUCCESS : GAVRA_ERR_PHY;
}

int32_t gavra_reset_hw_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_TCTL_RESET_VALUE);
  gavra_write_flush(hw);
  // Zeroed because the reset empties the FIFO that the head count tracks.
  Data(hw).tx_fifo_head = 0;
  AdlOsDelayMilliseconds(kResetQuietMs);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // gvbe and gvhi hold the PHY in reset for 5 ms before the MAC reset.
  if (IsFirstSilicon(hw)) {
    // The first PHY silicon must be in reset before the MAC resets around it.
    gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_PHY_RST);
    gavra_write_flush(hw);
    AdlOsDelayMilliseconds(kPhyResetHoldMs);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to gvbe/gvhi MAC\n", __func__);
  if (ResetsThroughIo(hw))
    gavra_write_reg_io(hw->adapter, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  else
    gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  AdlOsDelayMilliseconds(kResetSettleMs);
  gavra_write_reg(hw, GAVRA_MANC, gavra_read_reg(hw, GAVRA_MANC) & ~GAVRA_MANC_CLEARED_AFTER_RESET);
  // After the reset, first silicon gets its PHY init script and LED mode back; the script's result
  // is not checked.
  if (IsFirstSilicon(hw)) {
    gavra_phy_init_script_gvbe(hw);
    SetIntegratedPhyLeds(hw);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_hw_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvbe &d = Data(hw);
  if (hw->mac.ops.id_led_init(hw) != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error initializing identification LED\n", __func__);
  // PHY register 20 is saved here so that gavra_cleanup_led_gvbe has a value to restore.
  int32_t status = hw->phy.ops.read_reg(hw, kPhyPowerManagement, &d.saved_reg20);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t pba = gavra_read_reg(hw, GAVRA_PBA);
  // For example, PBA 0x00100030 gives a start of 0x30 × 128 = 6144 and a size of 16 × 1024 =
  // 16384.
  d.tx_fifo_start = (pba & kPbaLowMask) * kFifoStartUnit;
  d.tx_fifo_size = (pba >> kPbaShift) * kFifoSizeUnit;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing the IEEE VLAN\n", __func__);
  hw->mac.ops.clear_vfta(hw);
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) {
    gavra_write_reg_array(hw, GAVRA_MTA, i * 4u, 0);
    gavra_write_flush(hw);
  }
  // Like the gvam version, the setup_link status is returned after the TXDCTL and counter steps
  // run regardless of it.
  status = hw->mac.ops.setup_link(hw);
  uint32_t txdctl = gavra_read_reg(hw, GAVRA_TXDCTL);
  gavra_write_reg(hw, GAVRA_TXDCTL, (txdctl & ~GAVRA_TXDCTL_CLEARED) | GAVRA_TXDCTL_SET);
  gavra_clear_hw_cntrs_gvbe(hw);
  return status;
}

int32_t gavra_get_link_up_info_gvbe(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  // The duplex correction is needed only after the PHY downgraded its speed.
  if (status != GAVRA_SUCCESS || !hw->phy.speed_downgraded) return status;
  // After a downshift the MAC may report full duplex that the partner never offered.
  uint16_t data = 0;
  status = hw->phy.ops.read_reg(hw, kPhyExpansion, &data);
  if (status != GAVRA_SUCCESS) return status;
  // A partner that does not autonegotiate is taken as half duplex.
  if (!(data & kPartnerAutonegotiates)) {
    *duplex = kHalfDuplex;
    return GAVRA_SUCCESS;
  }
  status = hw->phy.ops.read_reg(hw, kPhyPartnerAbility, &data);
  if (status != GAVRA_SUCCESS) return status;
  // At 100 Mb/s without the partner's 100-full bit, or at 10 Mb/s without its 10-full bit, duplex
  // becomes half. At 1000 Mb/s duplex is left as reported.
  if ((*speed == kSpeed100 && !(data & kPartner100Full)) || (*speed == kSpeed10 && !(data & kPartner10Full)))
    *duplex = kHalfDuplex;
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_hw_reset_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_phy_hw_reset_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  (void)gavra_phy_init_script_gvbe(hw);
  if (IsFirstSilicon(hw)) SetIntegratedPhyLeds(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_copper_link_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvbe &d = Data(hw);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~(GAVRA_CTRL_FORCE_SPEED_DUPLEX | GAVRA_CTRL_SET_LINK_UP)) |
                                      GAVRA_CTRL_SET_LINK_UP);
  hw->phy.reset_disable = false;
  // First silicon keeps the DSP setting disabled and sets mdix to 1. Later silicon starts with the
  // DSP enabled so DspAfterLinkUp can activate it.
  if (IsFirstSilicon(hw)) {
    d.dsp_config = GAVRA_GVBE_DSP_DISABLED;
    hw->phy.mdix = 1;
  } else {
    d.dsp_config = GAVRA_GVBE_DSP_ENABLED;
  }
  int32_t status = gavra_copper_link_setup_yopa(hw);
  if (status != GAVRA_SUCCESS) return status;
  // With autonegotiation, an equaliser left active from an earlier link returns to enabled, so the
  // next link-up check can apply it again.
  if (hw->mac.autoneg && d.ffe_config == GAVRA_GVBE_FFE_ACTIVE) d.ffe_config = GAVRA_GVBE_FFE_ENABLED;
  SetIntegratedPhyLeds(hw);
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_check_for_link_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // With no check pending the call returns success without reading the PHY.
  if (!hw->mac.link_check_pending) return GAVRA_SUCCESS;
  bool link = false;
  int32_t status = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GAVRA_SUCCESS) return status;
  // A missing link runs the link-down undo of the DSP and equaliser settings, and the flag stays
  // pending.
  if (!link) return gavra_config_dsp_after_link_change_gvbe(hw, false);
  hw->mac.link_check_pending = false;
  (void)gavra_check_downshift_generic(hw);
  // With forced speed the check returns GAVRA_ERR_CONFIG once link is seen, skipping the DSP,
  // collision-distance and flow-control steps.
  if (!hw->mac.autoneg) return GAVRA_ERR_CONFIG;
  (void)gavra_config_dsp_after_link_change_gvbe(hw, true);
  hw->mac.ops.config_collision_dist(hw);
  status = gavra_config_fc_after_link_up_generic(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error configuring flow control\n", __func__);
  return status;
}

int32_t gavra_config_dsp_after_link_change_gvbe(gavra_hw *hw, bool link_up) {
  GAVRA_TRACE_ENTRY();
  return link_up ? DspAfterLinkUp(hw) : DspAfterLinkDown(hw);
}

int32_t gavra_get_cable_length_yopa_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t sum = 0, smallest = kChannelMinimumStart;
  for (uint32_t reg : kChannelRegisters) {
    uint16_t data = 0;
    int32_t status = hw->phy.ops.read_reg(hw, reg, &data);
    if (status != GAVRA_SUCCESS) return status;
    uint32_t channel = (uint32_t)data >> kChannelShift;
    // A dead channel or one beyond the table makes the estimate meaningless.
    if (data > kChannelValueLimit || channel == 0) return GAVRA_ERR_PHY;
    sum += channel;
    if (channel < smallest) smallest = channel;
  }
  // Below the long-cable range the weakest channel is left out of the average.
  uint32_t index = sum >= kSumByFour ? sum >> 2 : (sum - smallest) / 3;
  uint16_t metres = gavra_gvbe_cable_length_table[index];
  // The table value gives a range of ±10 m clamped at 0, and cable_length is its midpoint. For
  // example, 50 m gives 40, 60 and 50.
  hw->phy.min_cable_length = metres > kCableEstimateMargin ? (uint16_t)(metres - kCableEstimateMargin) : 0;
  hw->phy.max_cable_length = (uint16_t)(metres + kCableEstimateMargin);
  hw->phy.cable_length = (uint16_t)((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return GAVRA_SUCCESS;
}

int32_t gavra_set_d3_lplu_state_gvbe(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  // First silicon uses the generic D3 LPLU routine; the rest handle register 20 directly.
  if (IsFirstSilicon(hw)) return gavra_set_d3_lplu_state_generic(hw, active);
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, kPhyPowerManagement, &data);
  if (status != GAVRA_SUCCESS) return status;
  if (active) {
    uint16_t advertised = hw->phy.autoneg_advertised;
    // Low-power link-up is enabled only for the three advertisement sets listed; any other set
    // returns success with nothing written.
    if (advertised != GAVRA_AUTONEG_ADVERTISE_ALL && advertised != GAVRA_AUTONEG_ADVERTISE_10_100 &&
        advertised != GAVRA_AUTONEG_ADVERTISE_10)
      return GAVRA_SUCCESS;
    status = hw->phy.ops.write_reg(hw, kPhyPowerManagement, (uint16_t)(data | kPowerLowPowerLinkUp));
    if (status != GAVRA_SUCCESS) return status;
    // Entering LPLU clears the veloshift bit in port config.
    return ReadModifyWrite(hw, kPhyPortConfig, kPortConfigVeloshift, 0);
  }
  status = hw->phy.ops.write_reg(hw, kPhyPowerManagement, (uint16_t)(data & ~kPowerLowPowerLinkUp));
  if (status != GAVRA_SUCCESS) return status;
  // Leaving LPLU restores veloshift only when it is set on or off; any other setting leaves port
  // config as it is.
  if (hw->phy.veloshift == GAVRA_VELOSHIFT_ON) return ReadModifyWrite(hw, kPhyPortConfig, 0, kPortConfigVeloshift);
  if (hw->phy.veloshift == GAVRA_VELOSHIFT_OFF) return ReadModifyWrite(hw, kPhyPortConfig, kPortConfigVeloshift, 0);
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_led_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvbe &d = Data(hw);
  // Register 20 is saved before its LED bit is cleared, so setup_led must come before cleanup_led
  // for the restore to write the value it replaced.
  int32_t status = hw->phy.ops.read_reg(hw, kPhyPowerManagement, &d.saved_reg20);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, kPhyPowerManagement, (uint16_t)(d.saved_reg20 & ~kPowerLedBit));
  if (status != GAVRA_SUCCESS) return status;
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode1);
  return GAVRA_SUCCESS;
}

int32_t gavra_cleanup_led_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Writes back the register-20 value saved by setup_led or init_hw, then the default LED control.
  int32_t status = hw->phy.ops.write_reg(hw, kPhyPowerManagement, Data(hw).saved_reg20);
  if (status != GAVRA_SUCCESS) return status;
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_default);
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_init_script_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  struct ScriptWrite {
    uint32_t reg;
    uint16_t value;
  };
  static constexpr ScriptWrite kFirstSilicon[] = {
      {0x1F95, 0x0001}, {0x1F71, 0xBD21}, {0x1F79, 0x0018}, {0x1F30, 0x1600}, {0x1F31, 0x0014},
      {0x1F32, 0x161C}, {0x1F94, 0x0003}, {0x1F96, 0x003F}, {0x2010, 0x0008}};
  static constexpr ScriptWrite kLaterSilicon[] = {{0x1F73, 0x0099}};
  // The script runs only after gavra_init_script_state_gvbe has enabled it.
  if (!Data(hw).init_script_enabled) return GAVRA_SUCCESS;
  AdlOsDelayMilliseconds(kAdjustSettleMs);
  uint16_t saved = 0;
  // Only this read's status is returned. The failures of the later writes are dropped.
  int32_t status = hw->phy.ops.read_reg(hw, kPhyTestMode, &saved);
  (void)hw->phy.ops.write_reg(hw, kPhyTestMode, kTestModeWorking);
  AdlOsDelayMilliseconds(kAdjustSettleMs);
  (void)hw->phy.ops.write_reg(hw, kPhyControl, kControlHoldValue);
  AdlOsDelayMilliseconds(kScriptHoldMs);
  // gvbe and gvhi get the nine-write script, later silicon the single write.
  if (IsFirstSilicon(hw)) {
    for (const ScriptWrite &w : kFirstSilicon) (void)hw->phy.ops.write_reg(hw, w.reg, w.value);
  } else {
    for (const ScriptWrite &w : kLaterSilicon) (void)hw->phy.ops.write_reg(hw, w.reg, w.value);
  }
  (void)hw->phy.ops.write_reg(hw, kPhyControl, kControlRestartValue);
  AdlOsDelayMilliseconds(kAdjustSettleMs);
  // A test mode that could not be read is not written back: there is no value to restore.
  if (status == GAVRA_SUCCESS) (void)hw->phy.ops.write_reg(hw, kPhyTestMode, saved);
  // Only gvhi goes on to the trim correction.
  if (hw->mac.type != gavra_gvhi) return status;
  uint16_t trim_status = 0, trim = 0;
  // The trim correction needs both readings; without them nothing is corrected.
  if (hw->phy.ops.read_reg(hw, kPhyTrimStatus, &trim_status) != GAVRA_SUCCESS) return status;
  // A trim status with its done bit set needs no correction.
  if (trim_status & kTrimDone) return status;
  if (hw->phy.ops.read_reg(hw, kPhyTrim, &trim) != GAVRA_SUCCESS) return status;
  uint16_t fine = trim & kTrimFineMask, coarse = trim & kTrimCoarseMask;
  // Coarse above its middle steps down one coarse and one fine step; at the middle only fine drops
  // by 0x0500. Example: trim 0x0350 gives coarse 0x50 and fine 0x300, which become coarse 0x40 and
  // fine 0x280, so 0x02C0 is written.
  if (coarse > kTrimCoarseMiddle) {
    coarse = (uint16_t)(coarse - kTrimCoarseStep);
    fine = (uint16_t)(fine - kTrimFineStep);
  } else if (coarse == kTrimCoarseMiddle) {
    fine = (uint16_t)(fine - kTrimFineMiddleStep);
  }
  uint16_t corrected = (uint16_t)((trim & kTrimKeptMask) | (fine & kTrimFineMask) | (coarse & kTrimCoarseMask));
  (void)hw->phy.ops.write_reg(hw, kPhyTrimCorrected, corrected);
  (void)hw->phy.ops.write_reg(hw, kPhyTrimApply, kTrimApplyValue);
  return status;
}

void gavra_init_script_state_gvbe(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  // Any PHY other than yopa leaves the flag unchanged and only logs.
  if (!IsYopa(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initialization script not necessary.\n", __func__);
    return;
  }
  Data(hw).init_script_enabled = state;
}

void gavra_get_ffe_config_gvbe(gavra_hw *hw, uint32_t *value) {
  GAVRA_TRACE_ENTRY();
  // Without a yopa PHY, *value is left as the caller set it.
  if (!IsYopa(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Supported only on YOPA (Rev 1) PHY.\n", __func__);
    return;
  }
  *value = Data(hw).ffe_config;
}

void gavra_get_dsp_config_gvbe(gavra_hw *hw, uint32_t *value) {
  GAVRA_TRACE_ENTRY();
  if (!IsYopa(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Supported only on YOPA (Rev 1) PHY.\n", __func__);
    return;
  }
  *value = Data(hw).dsp_config;
}

void gavra_set_ffe_config_gvbe(gavra_hw *hw, uint32_t value) {
  GAVRA_TRACE_ENTRY();
  if (!IsYopa(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Supported only on YOPA (Rev 1) PHY.\n", __func__);
    return;
  }
  Data(hw).ffe_config = value;
}

void gavra_set_dsp_config_gvbe(gavra_hw *hw, uint32_t value) {
  GAVRA_TRACE_ENTRY();
  if (!IsYopa(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Supported only on YOPA (Rev 1) PHY.\n", __func__);
    return;
  }
  Data(hw).dsp_config = value;
}

void gavra_set_ttl_workaround_state_gvbe(gavra_hw *hw, bool state) {
  GAVRA_TRACE_ENTRY();
  // On types other than gvbe and gvhi the request is ignored.
  if (IsFirstSilicon(hw)) Data(hw).ttl_workaround_enabled = state;
}

bool gavra_ttl_workaround_enabled_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return IsFirstSilicon(hw) && Data(hw).ttl_workaround_enabled;
}

// Called repeatedly, it pulses the TTL register while a link-down PHY shows the TTL signal in its
// expansion register.
int32_t gavra_yopa_ttl_workaround_gvhi(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvbe &d = Data(hw);
  if (!gavra_ttl_workaround_enabled_gvbe(hw)) return GAVRA_SUCCESS;
  bool link = false;
  int32_t status = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GAVRA_SUCCESS) return status;
  uint16_t value = 0;
  if (link) {
    // With link up and the counter nonzero, the counter resets and 0 is written; with the counter
    // at zero nothing is written.
    if (d.ttl_counter == 0) return GAVRA_SUCCESS;
    d.ttl_counter = 0;
  } else {
    if (d.ttl_counter == 0) {
      uint16_t expansion = 0;
      status = hw->phy.ops.read_reg(hw, kPhyExpansion, &expansion);
      if (status != GAVRA_SUCCESS) return status;
      if (!(expansion & kExpansionTtlSignal)) return GAVRA_SUCCESS;
      d.ttl_counter = 1;
    }
    // Trace: count 1 writes 2, count 2 writes 0, and so on through count 10; the next call sees
    // 11, resets to 0 and writes 0.
    if (d.ttl_counter > kTtlSteps) {
      d.ttl_counter = 0;
    } else {
      value = (d.ttl_counter & 1) ? kTtlPulse : 0;
      ++d.ttl_counter;
    }
  }
  return hw->phy.ops.write_reg(hw, kPhyTtl, value);
}

int32_t gavra_fifo_workaround_gvhi(gavra_hw *hw, uint16_t length) {
  GAVRA_TRACE_ENTRY();
  // Only gvhi needs the FIFO reset; other types return success.
  if (hw->mac.type != gavra_gvhi) return GAVRA_SUCCESS;
  gavra_family_data_gvbe &d = Data(hw);
  uint32_t packet = (uint32_t)(length + kFifoPacketRound) & kFifoPacketMask;
  if (packet <= kFifoLongPacket) return GAVRA_SUCCESS;
  // Example with a size of 16384: a 1514-byte packet rounds to 1536. From a head of 15000 the sum
  // 16536 is below 16384 + 992, so nothing is done; from a head of 16000 the reset is needed.
  if (packet + d.tx_fifo_head < d.tx_fifo_size + kFifoHeadroom) return GAVRA_SUCCESS;
  // The pointers may only be moved while the queue and the FIFO are empty.
  if (gavra_read_reg(hw, GAVRA_TDT) != gavra_read_reg(hw, GAVRA_TDH) ||
      gavra_read_reg(hw, GAVRA_TDFT) != gavra_read_reg(hw, GAVRA_TDFH) ||
      gavra_read_reg(hw, GAVRA_TDFTS) != gavra_read_reg(hw, GAVRA_TDFHS))
    return GAVRA_ERR_FIFO_BUSY;
  uint32_t tctl = gavra_read_reg(hw, GAVRA_TCTL);
  // Transmit is disabled while the four FIFO pointers move to the start, then TCTL is restored to
  // its earlier value.
  gavra_write_reg(hw, GAVRA_TCTL, tctl & ~GAVRA_TCTL_ENABLE);
  gavra_write_reg(hw, GAVRA_TDFT, d.tx_fifo_start);
  gavra_write_reg(hw, GAVRA_TDFH, d.tx_fifo_start);
  gavra_write_reg(hw, GAVRA_TDFTS, d.tx_fifo_start);
  gavra_write_reg(hw, GAVRA_TDFHS, d.tx_fifo_start);
  gavra_write_reg(hw, GAVRA_TCTL, tctl);
  gavra_write_flush(hw);
  d.tx_fifo_head = 0;
  return GAVRA_SUCCESS;
}

void gavra_update_tx_fifo_head_gvhi(gavra_hw *hw, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_gvhi) return;
  gavra_family_data_gvbe &d = Data(hw);
  // Example: length 1514 rounds to 1536. A head of 16000 reaches 17536, above a size of 16384, so
  // it wraps to 1152.
  d.tx_fifo_head += (length + kFifoPacketRound) & ~kFifoPacketAlign;
  if (d.tx_fifo_head > d.tx_fifo_size) d.tx_fifo_head -= d.tx_fifo_size;
}

void gavra_power_down_phy_copper_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The manageability engine may need the PHY while the port is down.
  if (gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_PHY_ALWAYS_ON) return;
  gavra_power_down_phy_copper(hw);
}

void gavra_clear_hw_cntrs_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // After the shared base counters, each older-family counter is read and its value dropped.
  for (uint32_t reg : kGavraOldCounters) (void)gavra_read_reg(hw, reg);
}
