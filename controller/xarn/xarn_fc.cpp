/*
 * Programs and resolves IEEE 802.3x pause flow control. xarn_setup_fc turns hw->fc.requested_mode
 * into pause bits for the medium's advertisement and writes them, restarting backplane
 * auto-negotiation. xarn_fc_enable_generic checks the settings and calls xarn_fc_autoneg, which
 * picks a per-medium routine that reads both advertisements and hands them to xarn_negotiate_fc.
 * It then programs the MAC pause enables, the per-class thresholds and the timers from the
 * resolved mode. The shared state is hw->fc: requested_mode is the input, current_mode the
 * outcome, and fc_was_autonegged tells whether current_mode came from negotiation or was copied
 * from the request.
 */
#include "controller/xarn/xarn_fc.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xvbe.h"

namespace {

// One medium's advertisement: where its two pause bits sit.
struct PauseBits {
  // sym is the symmetric-pause bit and asm_ the asymmetric-direction bit of one register layout;
  // the underscore keeps the name clear of the asm keyword.
  uint32_t sym, asm_;
};
// xarn_setup_fc runs the fibre layout first for every medium, so it also serves as the check that
// the requested mode is valid.
constexpr PauseBits kFiberPause{XARN_PCS1GANA_SYM_PAUSE, XARN_PCS1GANA_ASM_PAUSE};
constexpr PauseBits kBackplanePause{XARN_AUTOC_SYM_PAUSE, XARN_AUTOC_ASM_PAUSE};
constexpr PauseBits kCopperPause{XARN_TAF_SYM_PAUSE, XARN_TAF_ASM_PAUSE};

// The advertisement of the requested mode; false for a mode that is none of the four.
bool AdvertisePause(uint32_t mode, const PauseBits &bits, uint32_t *value) {
  // Bits outside sym and asm_ in *value are left as they were. Receive-only has no advertisement
  // of its own and sends the same two bits as full; xarn_negotiate_fc narrows the outcome back to
  // rx_pause when the request was not full.
  switch (mode) {
    case xarn_fc_none: *value &= ~(bits.sym | bits.asm_); return true;
    case xarn_fc_rx_pause:
    case xarn_fc_full: *value |= bits.sym | bits.asm_; return true;
    // Transmit-only sets asm_ and clears sym; for example, a fibre value of 0x180 becomes 0x100.
    case xarn_fc_tx_pause:
      *value |= bits.asm_;
      *value &= ~bits.sym;
      return true;
    // xarn_setup_fc replaces xarn_fc_default (4) with full beforehand, so from there only values
    // outside the enum reach this branch.
    default: return false;
  }
}

// QSFP and the second and third fibre types are not counted, so this file gives them no fibre
// handling.
bool IsFiber(uint32_t media) { return media == XARN_MEDIA_TYPE_FIBER || media == XARN_MEDIA_TYPE_FIBER_RATE_SELECT; }

// Bit 1 is set in tx_pause (2) and full (3) and clear in none, rx_pause and default (4).
bool TransmitPause(uint32_t mode) { return (mode & xarn_fc_tx_pause) != 0; }

}  // namespace

// Fibre qualifies only while the link is down or at 1 Gb/s full, because its negotiation reads the
// 1 Gb/s PCS registers. Copper qualifies only for the listed device ids, backplane always, and any
// other medium never.
bool xarn_device_supports_autoneg_fc(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  bool supported = false;
  switch (hw->phy.media_type) {
    case XARN_MEDIA_TYPE_FIBER:
    case XARN_MEDIA_TYPE_FIBER_RATE_SELECT: {
      uint32_t speed = XARN_LINK_SPEED_UNKNOWN;
      bool link_up = false;
      (void)xarn_check_link(hw, &speed, &link_up, false);
      // The check's status is ignored; a failed check leaves link_up false, which counts as
      // supported.
      supported = !link_up || speed == XARN_LINK_SPEED_1GB_FULL;
      break;
    }
    case XARN_MEDIA_TYPE_COPPER:
      switch (hw->device_id) {
        case 0x10FA:
        case 0x1512:
        case 0x151C:
        case 0x1528:
        case 0x155C:
        case 0x1560: supported = true; break;
        default: break;
      }
      break;
    case XARN_MEDIA_TYPE_BACKPLANE: supported = true; break;
    default: break;
  }
  if (!supported)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Device %x does not support flow control autoneg", __func__,
                  (unsigned)hw->device_id);
  return supported;
}

int32_t xarn_setup_fc(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // This check comes before the default substitution, so a requested default never fails it, and
  // it returns before any register is read or written.
  if (hw->fc.strict_ieee && hw->fc.requested_mode == xarn_fc_rx_pause) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: xarn_fc_rx_pause not valid in strict IEEE mode\n", __func__);
    return XARN_ERR_INVALID_LINK_SETTINGS;
  }
  // The substitution is stored back into requested_mode, so xarn_negotiate_fc later compares
  // against full.
  if (hw->fc.requested_mode == xarn_fc_default) hw->fc.requested_mode = xarn_fc_full;

  const uint32_t media = hw->phy.media_type;
  // Registers not read for the medium stay 0. Copper leaves reg_1g and reg_bp at 0, and media that
  // are neither fibre, backplane nor copper leave all three at 0.
  uint32_t reg_1g = 0, reg_bp = 0;
  uint16_t reg_cu = 0;
  if (IsFiber(media) || media == XARN_MEDIA_TYPE_BACKPLANE) {
    reg_1g = xarn_read_reg(hw, XARN_PCS1GANA);
    reg_bp = xarn_read_reg(hw, XARN_AUTOC);
  } else if (media == XARN_MEDIA_TYPE_COPPER && hw->phy.ops.read_reg != nullptr) {
    (void)hw->phy.ops.read_reg(hw, XARN_MDIO_AUTO_NEG_ADVT, XARN_MDIO_AUTO_NEG_DEV_TYPE, &reg_cu);
  }

  const uint32_t mode = hw->fc.requested_mode;
  uint32_t cu = reg_cu;
  // The fibre pass runs for every medium and validates the mode once. Its result is the PCS value
  // written below, so on copper the PCS receives the pause bits over a zero base.
  if (!AdvertisePause(mode, kFiberPause, &reg_1g)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow control param set incorrectly\n", __func__);
    return XARN_ERR_CONFIG;
  }
  // The return can be ignored because the mode already passed the fibre pass.
  if (media == XARN_MEDIA_TYPE_BACKPLANE) (void)AdvertisePause(mode, kBackplanePause, &reg_bp);
  if (media == XARN_MEDIA_TYPE_COPPER) (void)AdvertisePause(mode, kCopperPause, &cu);
  // cu is widened so AdvertisePause can be shared; the copper bits 0x0400 and 0x0800 fit the
  // 16-bit register.
  reg_cu = (uint16_t)cu;

  // xvdo and xveu MACs skip the 1 Gb/s PCS writes entirely; every other type gets them whatever
  // the medium.
  if (hw->mac.type != xarn_mac_xvdo && hw->mac.type != xarn_mac_xveu) {
    xarn_write_reg(hw, XARN_PCS1GANA, reg_1g);
    uint32_t pcs_control = xarn_read_reg(hw, XARN_PCS1GLCTL);
    // Without strict_ieee the control word is written back unchanged.
    if (hw->fc.strict_ieee) pcs_control &= ~XARN_PCS1GLCTL_AN_1G_TIMEOUT_EN;
    xarn_write_reg(hw, XARN_PCS1GLCTL, pcs_control);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, pcs_control);
  }

  if (media == XARN_MEDIA_TYPE_BACKPLANE) {
    // The restart bit makes the new advertisement go out to the partner.
    reg_bp |= XARN_AUTOC_AN_RESTART;
    const bool gen2 = hw->mac.type == xarn_mac_xvbe;
    // The semaphore is taken only on xvbe when the firmware check is true; the && keeps the check
    // from running on other types.
    const bool locked = gen2 && xarn_verify_kefa_fw_enabled_xvbe(hw);
    // On failure nothing has been written yet, so AUTOC and cached_link_control keep their old
    // values.
    if (locked && xarn_acquire_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
    xarn_write_reg(hw, XARN_AUTOC, reg_bp);
    // The cached value follows every write of the register, so the pipeline restart below
    // applies this advertisement rather than the one before it.
    hw->mac.cached_link_control = reg_bp;
    if (gen2) (void)xarn_reset_pipeline_xvbe(hw);
    if (locked) xarn_release_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM);
  } else if (media == XARN_MEDIA_TYPE_COPPER && xarn_device_supports_autoneg_fc(hw) &&
             hw->phy.ops.write_reg != nullptr) {
    (void)hw->phy.ops.write_reg(hw, XARN_MDIO_AUTO_NEG_ADVT, XARN_MDIO_AUTO_NEG_DEV_TYPE, reg_cu);
  }
  // reg_bp is still 0 here for media other than fibre and backplane.
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Set up FC; XARN_AUTOC = 0x%08X\n", __func__, reg_bp);
  return XARN_SUCCESS;
}

int32_t xarn_negotiate_fc(xarn_hw *hw, uint32_t adv_reg, uint32_t lp_reg, uint32_t adv_sym, uint32_t adv_asm,
                          uint32_t lp_sym, uint32_t lp_asm) {
  XARN_TRACE_ENTRY();
  // A zero register means no advertisement was obtained. Copper without read_reg lands here with
  // both at 0, and xarn_fc_autoneg then falls back to the requested mode.
  if (adv_reg == 0 || lp_reg == 0) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                  "%s: Local or link partner's advertised flow control settings are NULL. Local: %x, link partner: "
                  "%x\n",
                  __func__, adv_reg, lp_reg);
    return XARN_ERR_FC_NOT_NEGOTIATED;
  }
  const bool local_sym = (adv_reg & adv_sym) != 0, local_asm = (adv_reg & adv_asm) != 0;
  const bool partner_sym = (lp_reg & lp_sym) != 0, partner_asm = (lp_reg & lp_asm) != 0;
  // When both sides advertise symmetric pause, the result is full only if full was requested,
  // otherwise receive-only.
  if (local_sym && partner_sym) {
    if (hw->fc.requested_mode == xarn_fc_full) {
      hw->fc.current_mode = xarn_fc_full;
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow Control = FULL.\n", __func__);
    } else {
      hw->fc.current_mode = xarn_fc_rx_pause;
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow Control=RX PAUSE frames only\n", __func__);
    }
  } else if (!local_sym && local_asm && partner_sym && partner_asm) {
    hw->fc.current_mode = xarn_fc_tx_pause;
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow Control = TX PAUSE frames only.\n", __func__);
  } else if (local_sym && local_asm && !partner_sym && partner_asm) {
    hw->fc.current_mode = xarn_fc_rx_pause;
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow Control = RX PAUSE frames only.\n", __func__);
  } else {
    hw->fc.current_mode = xarn_fc_none;
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow Control = NONE.\n", __func__);
  }
  return XARN_SUCCESS;
}

int32_t xarn_fc_autoneg_fiber(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t status = xarn_read_reg(hw, XARN_PCS1GLSTA);
  // A timed-out negotiation is rejected even when the complete bit is set.
  if (!(status & XARN_PCS1GLSTA_AN_COMPLETE) || (status & XARN_PCS1GLSTA_AN_TIMED_OUT)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Auto-Negotiation did not complete or timed out", __func__);
    return XARN_ERR_FC_NOT_NEGOTIATED;
  }
  uint32_t local = xarn_read_reg(hw, XARN_PCS1GANA);
  uint32_t partner = xarn_read_reg(hw, XARN_PCS1GANLP);
  return xarn_negotiate_fc(hw, local, partner, XARN_PCS1GANA_SYM_PAUSE, XARN_PCS1GANA_ASM_PAUSE,
                           XARN_PCS1GANLP_LPSYM, XARN_PCS1GANLP_LPASM);
}

int32_t xarn_fc_autoneg_backplane(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (!(xarn_read_reg(hw, XARN_LINKS) & XARN_LINKS_KX_AN_COMP)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Auto-Negotiation did not complete", __func__);
    return XARN_ERR_FC_NOT_NEGOTIATED;
  }
  // xvbe also needs the partner to have negotiated; other MAC types skip this test.
  if (hw->mac.type == xarn_mac_xvbe && !(xarn_read_reg(hw, XARN_MMNGC) & XARN_MMNGC_PARTNER_AN)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Link partner is not AN enabled", __func__);
    return XARN_ERR_FC_NOT_NEGOTIATED;
  }
  uint32_t local = xarn_read_reg(hw, XARN_AUTOC);
  uint32_t partner = xarn_read_reg(hw, XARN_ANLP1);
  return xarn_negotiate_fc(hw, local, partner, XARN_AUTOC_SYM_PAUSE, XARN_AUTOC_ASM_PAUSE, XARN_ANLP1_SYM_PAUSE,
                           XARN_ANLP1_ASM_PAUSE);
}

int32_t xarn_fc_autoneg_copper(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t local = 0, partner = 0;
  // The partner word comes from the link-partner register and is tested with the same bit masks as
  // the local advertisement.
  if (hw->phy.ops.read_reg != nullptr) {
    (void)hw->phy.ops.read_reg(hw, XARN_MDIO_AUTO_NEG_ADVT, XARN_MDIO_AUTO_NEG_DEV_TYPE, &local);
    (void)hw->phy.ops.read_reg(hw, XARN_MDIO_AUTO_NEG_LP, XARN_MDIO_AUTO_NEG_DEV_TYPE, &partner);
  }
  return xarn_negotiate_fc(hw, local, partner, XARN_TAF_SYM_PAUSE, XARN_TAF_ASM_PAUSE, XARN_TAF_SYM_PAUSE,
                           XARN_TAF_ASM_PAUSE);
}

void xarn_fc_autoneg(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Starting as not-negotiated sends every path that runs no per-medium routine to the fallback
  // below: autoneg disabled, link down, fibre not at 1 Gb/s, unsupported copper, or another
  // medium.
  int32_t status = XARN_ERR_FC_NOT_NEGOTIATED;
  if (hw->fc.disable_fc_autoneg) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow control autoneg is disabled", __func__);
  } else {
    uint32_t speed = XARN_LINK_SPEED_UNKNOWN;
    bool link_up = false;
    (void)xarn_check_link(hw, &speed, &link_up, false);
    if (!link_up) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: The link is down", __func__);
    } else {
      switch (hw->phy.media_type) {
        case XARN_MEDIA_TYPE_FIBER:
        case XARN_MEDIA_TYPE_FIBER_RATE_SELECT:
          if (speed == XARN_LINK_SPEED_1GB_FULL) status = xarn_fc_autoneg_fiber(hw);
          break;
        case XARN_MEDIA_TYPE_COPPER:
          if (xarn_device_supports_autoneg_fc(hw)) status = xarn_fc_autoneg_copper(hw);
          break;
        case XARN_MEDIA_TYPE_BACKPLANE: status = xarn_fc_autoneg_backplane(hw); break;
        default: break;
      }
    }
  }
  if (status == XARN_SUCCESS) {
    hw->fc.fc_was_autonegged = true;
  } else {
    hw->fc.fc_was_autonegged = false;
    // The fallback makes xarn_fc_enable_generic program exactly what was requested.
    hw->fc.current_mode = hw->fc.requested_mode;
  }
}

int32_t xarn_fc_enable_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A zero pause time is refused before any register is touched.
  if (hw->fc.pause_time == 0) return XARN_ERR_INVALID_LINK_SETTINGS;
  if (TransmitPause(hw->fc.current_mode)) {
    // Water marks are checked only when the mode, as it stands before xarn_fc_autoneg below, can
    // transmit pause. A class with high_water 0 is unused. Example: high 0x100 with low 0x80
    // passes; low 0 or low 0x100 fails.
    for (uint32_t i = 0; i < XARN_TRAFFIC_CLASSES; i++) {
      if (hw->fc.high_water[i] == 0) continue;
      if (hw->fc.low_water[i] == 0 || hw->fc.low_water[i] >= hw->fc.high_water[i]) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid water mark configuration\n", __func__);
        return XARN_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }
  xarn_fc_autoneg(hw);

  // Only the listed field bits are cleared; the rest of each register is kept.
  uint32_t mflcn = xarn_read_reg(hw, XARN_MFLCN) & ~XARN_MFLCN_FIELDS;
  uint32_t fccfg = xarn_read_reg(hw, XARN_FCCFG) & ~XARN_FCCFG_FIELDS;
  switch (hw->fc.current_mode) {
    case xarn_fc_none: break;
    case xarn_fc_rx_pause: mflcn |= XARN_MFLCN_RFCE; break;
    case xarn_fc_tx_pause: fccfg |= XARN_FCCFG_TFCE_802_3X; break;
    case xarn_fc_full:
      mflcn |= XARN_MFLCN_RFCE;
      fccfg |= XARN_FCCFG_TFCE_802_3X;
      break;
    // Reached when current_mode is outside 0-3, for instance a requested default carried over by
    // the fallback; only register reads have happened so far.
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow control param set incorrectly\n", __func__);
      return XARN_ERR_CONFIG;
  }
  // DPF is set in every mode, none included.
  xarn_write_reg(hw, XARN_MFLCN, mflcn | XARN_MFLCN_DPF);
  xarn_write_reg(hw, XARN_FCCFG, fccfg);

  const bool transmit = TransmitPause(hw->fc.current_mode);
  for (uint32_t i = 0; i < XARN_TRAFFIC_CLASSES; i++) {
    if (transmit && hw->fc.high_water[i] != 0) {
      // Example: low_water 0x20 becomes 0x20 << 10 = 0x8000, and with the enable bit the write is
      // 0x80008000.
      xarn_write_reg(hw, XARN_FCRTL(i), (hw->fc.low_water[i] << XARN_FCRT_SHIFT) | XARN_FCRT_ENABLE);
      xarn_write_reg(hw, XARN_FCRTH(i), (hw->fc.high_water[i] << XARN_FCRT_SHIFT) | XARN_FCRT_ENABLE);
    } else {
      xarn_write_reg(hw, XARN_FCRTL(i), 0);
      // An unused class has no buffer; its mark must not wrap to nearly 4 GB.
      uint32_t buffer = xarn_read_reg(hw, XARN_RXPBSIZE(i));
      // Example: a 256 KB buffer gives a mark of 224, and a zero buffer gives 0.
      xarn_write_reg(hw, XARN_FCRTH(i), buffer < XARN_FC_HEADROOM_KB ? 0 : buffer - XARN_FC_HEADROOM_KB);
    }
  }
  // Example: pause_time 0x680 puts 0x06800680 in each of the four timer registers, and the refresh
  // value below is 0x340.
  const uint32_t timer = hw->fc.pause_time * XARN_FCTTV_BOTH_HALVES;
  for (uint32_t i = 0; i < XARN_FCTTV_REGISTERS; i++) xarn_write_reg(hw, XARN_FCTTV(i), timer);
  xarn_write_reg(hw, XARN_FCRTV, hw->fc.pause_time / 2u);
  return XARN_SUCCESS;
}
