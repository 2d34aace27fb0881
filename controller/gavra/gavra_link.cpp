/*
 * Brings the link up, checks it, and settles flow control for copper, fiber and internal SerDes
 * media. gavra_setup_link_generic picks the requested mode, copies it into current_mode, runs the
 * media-specific setup, and then programs the PAUSE frame registers and watermarks. Fiber and
 * SerDes setup advertise the mode through the transmit config word and poll for link. When that
 * poll fails, the link checks force the link, using hw->mac.autoneg_failed as a two-step flag and
 * hw->mac.tx_config_word as the saved advertisement to restore. Once the link is up,
 * gavra_config_fc_after_link_up_generic either forces the MAC pause bits from current_mode or
 * resolves them from both sides' advertisements.
 */
#include "controller/gavra/gavra_link.h"

#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

#define GAVRA_LOG(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

constexpr uint32_t kCtrlFullDuplex = 0x00000001u, kCtrlLinkReset = 0x00000008u, kCtrlSetLinkUp = 0x00000040u,
                   kCtrlSignalDetect = 0x00080000u, kCtrlRxPause = 0x08000000u, kCtrlTxPause = 0x10000000u;
constexpr uint32_t kStatusFullDuplex = 0x00000001u, kStatusLinkUp = 0x00000002u, kStatusSpeed100 = 0x00000040u,
                   kStatusSpeed1000 = 0x00000080u, kStatus2500Capable = 0x00001000u, kStatus2500Off = 0x00002000u;

constexpr uint32_t kFlowControlAddressLow = 0x0028, kFlowControlAddressHigh = 0x002C, kFlowControlType = 0x0030,
                   kFlowControlTxTimer = 0x0170, kTxConfigWord = 0x0178, kRxConfigWord = 0x0180;
// The IEEE 802.3 MAC Control PAUSE frame: destination 01-80-C2-00-00-01, EtherType 0x8808.
constexpr uint32_t kPauseAddressLow = 0x00C28001u, kPauseAddressHigh = 0x0100u, kPauseEtherType = 0x8808u;
constexpr uint32_t kTxcwAutoneg = 0x80000000u, kTxcwFullDuplex = 0x00000020u, kTxcwPause = 0x00000080u,
                   kTxcwAsymPause = 0x00000100u;
constexpr uint32_t kRxcwInvalidSymbol = 0x08000000u, kRxcwConfig = 0x20000000u, kRxcwSynchronised = 0x40000000u;
constexpr uint32_t kPcsLinkControl = 0x4208, kPcsLinkStatus = 0x420C, kPcsAdvertise = 0x4218,
                   kPcsPartnerAbility = 0x421C;
constexpr uint32_t kPcsForceFlowControl = 0x80u, kPcsAutonegDone = 0x10000u, kPcsPause = 0x80u,
                   kPcsAsymPause = 0x100u;
constexpr uint32_t kFcrtlSendXon = 0x80000000u;

constexpr uint32_t kPhyStatus = 1, kPhyAdvertise = 4, kPhyPartnerAbility = 5;
constexpr uint16_t kPhyAutonegDone = 0x0020, kPhyPause = 0x0400, kPhyAsymPause = 0x0800;

constexpr uint16_t kNvmFlowControlWord = 0x0F;
constexpr uint16_t kNvmFlowControlFallback = 0x30F0;
constexpr uint16_t kNvmPauseMask = 0x3000, kNvmAsymDirection = 0x2000;

constexpr uint32_t kFiberPolls = 50, kFiberPollMs = 10, kSettleMs = 1, kRxcwSettleUs = 10;
constexpr uint16_t kSpeed10 = 10, kSpeed100 = 100, kSpeed1000 = 1000, kSpeed2500 = 2500;
constexpr uint16_t kHalfDuplex = 1, kFullDuplex = 2;

// A register read, used after writes so they reach the device before a delay starts.
void Flush(gavra_hw *hw) { (void)gavra_read_reg(hw, GAVRA_STATUS); }

// Shared by the fiber and SerDes checks: the partner sends no /C/. The first time only marks it,
// giving negotiation one more period; the next time the link is forced.
int32_t ForceLinkWithoutConfig(gavra_hw *hw, uint32_t ctrl, const char *name) {
  // The first call only sets the flag. The force happens on the next call if the partner still
  // sends no /C/ ordered sets.
  if (!hw->mac.autoneg_failed) {
    hw->mac.autoneg_failed = true;
    return GAVRA_SUCCESS;
  }
  GAVRA_LOG("%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n", name);
  // Only the register loses the autoneg bit. tx_config_word keeps it, so ResumeAutoneg can restore
  // the full advertisement.
  gavra_write_reg(hw, kTxConfigWord, hw->mac.tx_config_word & ~kTxcwAutoneg);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | kCtrlSetLinkUp | kCtrlFullDuplex);
  // autoneg_failed is set at this point, so fiber and SerDes media take the forced branch in
  // gavra_config_fc_after_link_up_generic.
  int32_t ret = gavra_config_fc_after_link_up_generic(hw);
  if (ret) GAVRA_LOG("%s: Error configuring flow control\n", name);
  return ret;
}

// The partner negotiates again: stop forcing.
void ResumeAutoneg(gavra_hw *hw, uint32_t ctrl, const char *name) {
  // autoneg_failed is not cleared here; only the poll path clears it.
  GAVRA_LOG("%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n", name);
  gavra_write_reg(hw, kTxConfigWord, hw->mac.tx_config_word);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~kCtrlSetLinkUp);
  hw->mac.serdes_has_link = true;
}

// Pause resolution of IEEE 802.3 annex 28B from the local and partner advertisements.
void ResolvePause(gavra_hw *hw, bool local_pause, bool local_asym, bool partner_pause, bool partner_asym,
                  const char *name) {
  // Both sides advertise pause: the result is FULL only if FULL was requested, otherwise RX_PAUSE.
  // Example: local pause+asym with partner asym only gives RX_PAUSE; local asym only with partner
  // pause+asym gives TX_PAUSE. Every other combination gives NONE.
  if (local_pause && partner_pause) {
    if (hw->fc.requested_mode == GAVRA_FC_FULL) {
      hw->fc.current_mode = GAVRA_FC_FULL;
      GAVRA_LOG("%s: Flow Control = FULL.\n", name);
    } else {
      hw->fc.current_mode = GAVRA_FC_RX_PAUSE;
      GAVRA_LOG("%s: Flow Control = Rx PAUSE frames only.\n", name);
    }
  } else if (!local_pause && local_asym && partner_pause && partner_asym) {
    hw->fc.current_mode = GAVRA_FC_TX_PAUSE;
    GAVRA_LOG("%s: Flow Control = Tx PAUSE frames only.\n", name);
  } else if (local_pause && local_asym && !partner_pause && partner_asym) {
    hw->fc.current_mode = GAVRA_FC_RX_PAUSE;
    GAVRA_LOG("%s: Flow Control = Rx PAUSE frames only.\n", name);
  } else {
    hw->fc.current_mode = GAVRA_FC_NONE;
    GAVRA_LOG("%s: Flow Control = NONE.\n", name);
  }
}

}  // namespace

int32_t gavra_check_for_copper_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Once a link is seen, the flag is cleared and later calls return at once until the flag is set
  // again.
  if (!hw->mac.link_check_pending) return GAVRA_SUCCESS;
  bool link = false;
  int32_t ret = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (ret) return ret;
  if (!link) return GAVRA_SUCCESS;
  hw->mac.link_check_pending = false;
  gavra_check_downshift_generic(hw);
  // A forced link: the caller sets up the MAC for what it forced.
  if (!hw->mac.autoneg) return GAVRA_ERR_CONFIG;
  hw->mac.ops.config_collision_dist(hw);
  ret = gavra_config_fc_after_link_up_generic(hw);
  if (ret) GAVRA_LOG("%s: Error configuring flow control\n", __func__);
  return ret;
}

int32_t gavra_check_for_fiber_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  uint32_t rxcw = gavra_read_reg(hw, kRxConfigWord);
  // The force path needs all three: a signal is present, there is no link, and the partner sends
  // no config words.
  if ((ctrl & kCtrlSignalDetect) && !(status & kStatusLinkUp) && !(rxcw & kRxcwConfig))
    return ForceLinkWithoutConfig(hw, ctrl, __func__);
  // The link is forced, but the partner negotiates again, so autoneg is restored.
  if ((ctrl & kCtrlSetLinkUp) && (rxcw & kRxcwConfig)) ResumeAutoneg(hw, ctrl, __func__);
  return GAVRA_SUCCESS;
}

int32_t gavra_check_for_serdes_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  uint32_t rxcw = gavra_read_reg(hw, kRxConfigWord);
  // Unlike fiber, signal detect is not checked; no link plus no config words is enough.
  if (!(status & kStatusLinkUp) && !(rxcw & kRxcwConfig)) return ForceLinkWithoutConfig(hw, ctrl, __func__);
  if ((ctrl & kCtrlSetLinkUp) && (rxcw & kRxcwConfig)) {
    ResumeAutoneg(hw, ctrl, __func__);
  } else if (!(gavra_read_reg(hw, kTxConfigWord) & kTxcwAutoneg)) {
    AdlOsDelayMicroseconds(kRxcwSettleUs);
    rxcw = gavra_read_reg(hw, kRxConfigWord);
    if (rxcw & kRxcwSynchronised) {
      if (!(rxcw & kRxcwInvalidSymbol)) {
        hw->mac.serdes_has_link = true;
        GAVRA_LOG("%s: SERDES: Link up - forced.\n", __func__);
      }
    } else {
      hw->mac.serdes_has_link = false;
      GAVRA_LOG("%s: SERDES: Link down - force failed.\n", __func__);
    }
  }
  // TXCW is read again because ResumeAutoneg may have just restored the autoneg bit. A link also
  // needs sync and no invalid symbols.
  if (gavra_read_reg(hw, kTxConfigWord) & kTxcwAutoneg) {
    if (gavra_read_reg(hw, GAVRA_STATUS) & kStatusLinkUp) {
      AdlOsDelayMicroseconds(kRxcwSettleUs);
      rxcw = gavra_read_reg(hw, kRxConfigWord);
      if (rxcw & kRxcwSynchronised) {
        if (!(rxcw & kRxcwInvalidSymbol)) {
          hw->mac.serdes_has_link = true;
          GAVRA_LOG("%s: SERDES: Link up - autoneg completed successfully.\n", __func__);
        } else {
          hw->mac.serdes_has_link = false;
          GAVRA_LOG("%s: SERDES: Link down - invalid codewords detected in autoneg.\n", __func__);
        }
      } else {
        hw->mac.serdes_has_link = false;
        GAVRA_LOG("%s: SERDES: Link down - no sync.\n", __func__);
      }
    } else {
      hw->mac.serdes_has_link = false;
      GAVRA_LOG("%s: SERDES: Link down - autoneg failed\n", __func__);
    }
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_set_default_fc_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  // With no NVM read op, the result is GAVRA_ERR_NVM, which takes the same fallback path as a
  // failed read.
  int32_t ret = hw->nvm.ops.read ? hw->nvm.ops.read(hw, kNvmFlowControlWord, 1, &word) : GAVRA_ERR_NVM;
  if (ret) {
    GAVRA_LOG("%s: NVM Read Error\n", __func__);
    word = kNvmFlowControlFallback;
  }
  // Pause bits 0 give NONE, 0x2000 gives TX_PAUSE, and 0x1000 or 0x3000 gives FULL, so the
  // fallback 0x30F0 gives FULL. The read status is still returned, so gavra_setup_link_generic
  // stops on a read failure even though the mode has been set.
  if ((word & kNvmPauseMask) == 0)
    hw->fc.requested_mode = GAVRA_FC_NONE;
  else if ((word & kNvmPauseMask) == kNvmAsymDirection)
    hw->fc.requested_mode = GAVRA_FC_TX_PAUSE;
  else
    hw->fc.requested_mode = GAVRA_FC_FULL;
  return ret;
}

int32_t gavra_setup_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The firmware owns the PHY: leave the link as it is.
  if (hw->phy.ops.check_reset_block && hw->phy.ops.check_reset_block(hw)) return GAVRA_SUCCESS;
  int32_t ret;
  if (hw->fc.requested_mode == GAVRA_FC_DEFAULT) {
    ret = gavra_set_default_fc_generic(hw);
    if (ret) return ret;
  }
  // Copied before the media setup because gavra_commit_fc_settings_generic advertises from
  // current_mode, not requested_mode.
  hw->fc.current_mode = hw->fc.requested_mode;
  GAVRA_LOG("%s: After fix-ups FlowControl is now = %x\n", __func__, (unsigned)hw->fc.current_mode);
  ret = hw->mac.ops.setup_media_link ? hw->mac.ops.setup_media_link(hw) : GAVRA_ERR_CONFIG;
  if (ret) return ret;
  GAVRA_LOG("%s: Initializing the Flow Control address, type and timer regs\n", __func__);
  // Programs the PAUSE frame's EtherType, destination address and pause time.
  gavra_write_reg(hw, kFlowControlType, kPauseEtherType);
  gavra_write_reg(hw, kFlowControlAddressHigh, kPauseAddressHigh);
  gavra_write_reg(hw, kFlowControlAddressLow, kPauseAddressLow);
  gavra_write_reg(hw, kFlowControlTxTimer, hw->fc.pause_time);
  return gavra_set_fc_watermarks_generic(hw);
}

// Every mode advertises autoneg and full duplex. RX_PAUSE advertises both pause bits, the same as
// FULL, because under the annex 28B rules that pair can still resolve to receive-only. The word is
// saved for ResumeAutoneg. An unknown mode returns before anything is written.
int32_t gavra_commit_fc_settings_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t txcw;
  switch (hw->fc.current_mode) {
    case GAVRA_FC_NONE:
      txcw = kTxcwAutoneg | kTxcwFullDuplex;
      break;
    case GAVRA_FC_RX_PAUSE:
    case GAVRA_FC_FULL:
      txcw = kTxcwAutoneg | kTxcwFullDuplex | kTxcwPause | kTxcwAsymPause;
      break;
    case GAVRA_FC_TX_PAUSE:
      txcw = kTxcwAutoneg | kTxcwFullDuplex | kTxcwAsymPause;
      break;
    default:
      GAVRA_LOG("%s: Flow control param set incorrectly\n", __func__);
      return GAVRA_ERR_CONFIG;
  }
  gavra_write_reg(hw, kTxConfigWord, txcw);
  hw->mac.tx_config_word = txcw;
  return GAVRA_SUCCESS;
}

int32_t gavra_poll_fiber_serdes_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t i = 0;
  // Waits up to kFiberPolls × kFiberPollMs, which is 500 ms, for STATUS to report link up.
  for (; i < kFiberPolls; ++i) {
    AdlOsDelayMilliseconds(kFiberPollMs);
    if (gavra_read_reg(hw, GAVRA_STATUS) & kStatusLinkUp) break;
  }
  if (i < kFiberPolls) {
    hw->mac.autoneg_failed = false;
    GAVRA_LOG("%s: Valid Link Found\n", __func__);
    return GAVRA_SUCCESS;
  }
  GAVRA_LOG("%s: Never got a valid link from auto-neg!!!\n", __func__);
  hw->mac.autoneg_failed = true;
  // Marked as failed, the check forces the link at once.
  int32_t ret = hw->mac.ops.check_for_link ? hw->mac.ops.check_for_link(hw) : GAVRA_ERR_CONFIG;
  if (ret) {
    GAVRA_LOG("%s: Error while checking for link\n", __func__);
    return ret;
  }
  // Cleared after the forced check, so the next failed check again only marks the flag before
  // forcing.
  hw->mac.autoneg_failed = false;
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_fiber_serdes_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The link-reset bit is cleared so the write below takes the link out of reset.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL) & ~kCtrlLinkReset;
  hw->mac.ops.config_collision_dist(hw);
  // On failure, CTRL is not written and the link stays as it was.
  int32_t ret = gavra_commit_fc_settings_generic(hw);
  if (ret) return ret;
  GAVRA_LOG("%s: Auto-negotiation enabled\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  Flush(hw);
  AdlOsDelayMilliseconds(kSettleMs);
  // Internal SerDes is always polled. Fiber is polled only with a signal present; without one, the
  // function returns success and there is no link yet.
  if (hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES || (gavra_read_reg(hw, GAVRA_CTRL) & kCtrlSignalDetect))
    return gavra_poll_fiber_serdes_link_generic(hw);
  GAVRA_LOG("%s: No signal detected\n", __func__);
  return GAVRA_SUCCESS;
}

int32_t gavra_set_fc_watermarks_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t low = 0, high = 0;
  // Only a port that sends pause frames needs the thresholds that trigger them.
  if (hw->fc.current_mode & GAVRA_FC_TX_PAUSE) {
    low = hw->fc.low_watermark;
    if (hw->fc.send_xon) low |= kFcrtlSendXon;
    high = hw->fc.high_watermark;
  }
  gavra_write_reg(hw, GAVRA_FCRTL, low);
  gavra_write_reg(hw, GAVRA_FCRTH, high);
  return GAVRA_SUCCESS;
}

int32_t gavra_force_mac_fc_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  GAVRA_LOG("%s: hw->fc.current_mode = %u\n", __func__, (unsigned)hw->fc.current_mode);
  // Maps the mode onto the CTRL receive and transmit pause enables. For example, RX_PAUSE sets the
  // receive enable and clears the transmit enable. An unknown mode leaves CTRL unwritten.
  switch (hw->fc.current_mode) {
    case GAVRA_FC_NONE:
      ctrl &= ~(kCtrlRxPause | kCtrlTxPause);
      break;
    case GAVRA_FC_RX_PAUSE:
      ctrl = (ctrl | kCtrlRxPause) & ~kCtrlTxPause;
      break;
    case GAVRA_FC_TX_PAUSE:
      ctrl = (ctrl | kCtrlTxPause) & ~kCtrlRxPause;
      break;
    case GAVRA_FC_FULL:
      ctrl |= kCtrlRxPause | kCtrlTxPause;
      break;
    default:
      GAVRA_LOG("%s: Flow control param set incorrectly\n", __func__);
      return GAVRA_ERR_CONFIG;
  }
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  return GAVRA_SUCCESS;
}

int32_t gavra_config_fc_after_link_up_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t media = hw->phy.media_type;
  int32_t ret = GAVRA_SUCCESS;
  // Forcing applies to fiber and SerDes after autoneg has failed, and to copper when it has not
  // failed. Copper is forced from current_mode first, and then forced again below once the
  // advertisements are resolved.
  bool forced = hw->mac.autoneg_failed ? (media == GAVRA_MEDIA_FIBER || media == GAVRA_MEDIA_INTERNAL_SERDES)
                                       : media == GAVRA_MEDIA_COPPER;
  if (forced) {
    ret = gavra_force_mac_fc_generic(hw);
    if (ret) {
      GAVRA_LOG("%s: Error forcing flow control settings\n", __func__);
      return ret;
    }
  }
  // If negotiation has not completed, the function returns success and the MAC keeps the bits it
  // was forced to above.
  if (media == GAVRA_MEDIA_COPPER && hw->mac.autoneg) {
    uint16_t status = 0, local = 0, partner = 0;
    // Status bits latch: the second read is the present state.
    ret = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
    if (ret) return ret;
    ret = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
    if (ret) return ret;
    if (!(status & kPhyAutonegDone)) {
      GAVRA_LOG("%s: Copper PHY and Auto Neg has not completed.\n", __func__);
      return GAVRA_SUCCESS;
    }
    ret = hw->phy.ops.read_reg(hw, kPhyAdvertise, &local);
    if (ret) return ret;
    ret = hw->phy.ops.read_reg(hw, kPhyPartnerAbility, &partner);
    if (ret) return ret;
    ResolvePause(hw, local & kPhyPause, local & kPhyAsymPause, partner & kPhyPause, partner & kPhyAsymPause,
                 __func__);
    uint16_t speed = 0, duplex = 0;
    ret = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (ret) {
      GAVRA_LOG("%s: Error getting link speed and duplex\n", __func__);
      return ret;
    }
    // Pause frames exist only on full-duplex links.
    if (duplex == kHalfDuplex) hw->fc.current_mode = GAVRA_FC_NONE;
    ret = gavra_force_mac_fc_generic(hw);
    if (ret) {
      GAVRA_LOG("%s: Error forcing flow control settings\n", __func__);
      return ret;
    }
  }
  // The same resolution as for copper, but using the PCS advertisement and partner-ability
  // registers. There is no half-duplex check here.
  if (media == GAVRA_MEDIA_INTERNAL_SERDES && hw->mac.autoneg) {
    if (!(gavra_read_reg(hw, kPcsLinkStatus) & kPcsAutonegDone)) {
      GAVRA_LOG("%s: PCS Auto Neg has not completed.\n", __func__);
      return GAVRA_SUCCESS;
    }
    uint32_t local = gavra_read_reg(hw, kPcsAdvertise);
    uint32_t partner = gavra_read_reg(hw, kPcsPartnerAbility);
    ResolvePause(hw, local & kPcsPause, local & kPcsAsymPause, partner & kPcsPause, partner & kPcsAsymPause,
                 __func__);
    // The MAC's bits now rule, not what the PCS resolved by itself.
    gavra_write_reg(hw, kPcsLinkControl, gavra_read_reg(hw, kPcsLinkControl) | kPcsForceFlowControl);
    ret = gavra_force_mac_fc_generic(hw);
    if (ret) {
      GAVRA_LOG("%s: Error forcing flow control settings\n", __func__);
      return ret;
    }
  }
  return GAVRA_SUCCESS;
}

// The 1000 bit is tested before the 100 bit; with neither set, the speed is 10. On gvbu, a
// 2500-capable status without the 2500-off bit overrides both results to 2500 full duplex.
int32_t gavra_get_speed_and_duplex_copper_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  if (status & kStatusSpeed1000) {
    *speed = kSpeed1000;
    GAVRA_LOG("%s: 1000 Mbs, ", __func__);
  } else if (status & kStatusSpeed100) {
    *speed = kSpeed100;
    GAVRA_LOG("%s: 100 Mbs, ", __func__);
  } else {
    *speed = kSpeed10;
    GAVRA_LOG("%s: 10 Mbs, ", __func__);
  }
  if (status & kStatusFullDuplex) {
    *duplex = kFullDuplex;
    GAVRA_LOG("%s: Full Duplex\n", __func__);
  } else {
    *duplex = kHalfDuplex;
    GAVRA_LOG("%s: Half Duplex\n", __func__);
  }
  if (hw->mac.type == gavra_gvbu && (status & kStatus2500Capable) && !(status & kStatus2500Off)) {
    *speed = kSpeed2500;
    *duplex = kFullDuplex;
    GAVRA_LOG("%s: 2500 Mbs, ", __func__);
    GAVRA_LOG("%s: Full Duplex\n", __func__);
  }
  return GAVRA_SUCCESS;
}

// Always reports 1000 Mb/s full duplex, without reading any register.
int32_t gavra_get_speed_and_duplex_fiber_serdes_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  (void)hw;
  *speed = kSpeed1000;
  *duplex = kFullDuplex;
  return GAVRA_SUCCESS;
}
