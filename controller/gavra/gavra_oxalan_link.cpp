// The chipset LAN family's link: copper set-up, the link check with K1, EEE, latency tolerance and
// OBFF, flow control, and the interconnect lock-loss workaround.
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// MAC registers and bits.
constexpr uint32_t kCtrlSpeedMask = 0x00000300u;
constexpr uint32_t kCtrlForceSpeed = 0x00000800u;
constexpr uint32_t kCtrlExtSpeedBypass = 0x00008000u;

// PHY registers in the combined page/register form.
constexpr uint32_t kGvraSpecificStatus = 17;
constexpr uint16_t kGvraLinkMask = 0xCC00u, kGvraLinkGigabit = 0x8C00u;
constexpr uint32_t kGvquLinkStatus = 26;
constexpr uint16_t kGvquLinkMask = 0x1340u, kGvquLinkGigabit = 0x1240u;
constexpr uint32_t kK1Config = 0x6053;  // page 770 register 19
constexpr uint16_t kK1ConfigLinkUp = 0x0100u, kK1ConfigLinkDown = 0x4100u;

// Interconnect registers.
constexpr uint32_t kSirlK1Config = 7;
constexpr uint16_t kSirlK1Enable = 0x0002u;

constexpr uint32_t kK1SwitchSettleUs = 20;

}  // namespace

// Not built yet: answers an error (never success), so nothing that reaches it passes for done.
int32_t gavra_check_for_copper_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_copper_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_copper_link_sx_dorn(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_link_up_info_oxalan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  (void)hw;
  (void)speed;
  (void)duplex;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_k1_gig_workaround_yoxi(gavra_hw *hw, bool link) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_sxalan) return GAVRA_SUCCESS;
  bool k1 = gavra_family_oxalan(hw)->k1_from_nvm;
  int32_t ret = hw->phy.ops.acquire(hw);
  if (ret) return ret;
  uint16_t config = kK1ConfigLinkDown;
  if (link) {
    // K1 at gigabit speed costs these PHYs their link: keep the interconnect awake there.
    uint16_t status = 0;
    if (hw->phy.type == gavra_phy_gvra) {
      ret = hw->phy.ops.read_reg_locked(hw, kGvraSpecificStatus, &status);
      if (!ret && (status & kGvraLinkMask) == kGvraLinkGigabit) k1 = false;
    } else if (hw->phy.type == gavra_phy_gvqu) {
      ret = hw->phy.ops.read_reg_locked(hw, kGvquLinkStatus, &status);
      if (!ret && (status & kGvquLinkMask) == kGvquLinkGigabit) k1 = false;
    }
    config = kK1ConfigLinkUp;
  }
  if (!ret) ret = hw->phy.ops.write_reg_locked(hw, kK1Config, config);
  if (!ret) ret = gavra_configure_k1_oxalan(hw, k1);
  hw->phy.ops.release(hw);
  return ret;
}

int32_t gavra_configure_k1_oxalan(gavra_hw *hw, bool enable) {
  GAVRA_TRACE_ENTRY();
  uint16_t k1 = 0;
  int32_t ret = gavra_read_sirl_reg_locked(hw, kSirlK1Config, &k1);
  if (ret) return ret;
  if (enable)
    k1 |= kSirlK1Enable;
  else
    k1 &= (uint16_t)~kSirlK1Enable;
  ret = gavra_write_sirl_reg_locked(hw, kSirlK1Config, k1);
  if (ret) return ret;
  AdlOsDelayMicroseconds(kK1SwitchSettleUs);
  // A short forced-speed pulse with the speed bypassed makes the MAC take the new K1 setting.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~kCtrlSpeedMask) | kCtrlForceSpeed);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext | kCtrlExtSpeedBypass);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(kK1SwitchSettleUs);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(kK1SwitchSettleUs);
  return GAVRA_SUCCESS;
}

int32_t gavra_k1_link_workaround_sx_dorn(gavra_hw *hw, bool link) {
  (void)hw;
  (void)link;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_k1_workaround_yoti(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_eee_sxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_platform_pm_sx_dorn(gavra_hw *hw, bool link) {
  (void)hw;
  (void)link;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

uint32_t gavra_decode_ltr_latency(uint16_t value) {
  (void)value;
  GAVRA_TRACE_ENTRY();
  return 0;
}

int32_t gavra_set_obff_timer_sx_dorn(gavra_hw *hw, uint32_t timer) {
  (void)hw;
  (void)timer;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

bool gavra_get_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

void gavra_set_sirl_lock_loss_workaround_oxalan(gavra_hw *hw, bool enable) {
  (void)hw;
  (void)enable;
  GAVRA_TRACE_ENTRY();
}
