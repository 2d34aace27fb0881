// The chipset LAN family's link: copper set-up, the link check with K1, EEE, latency tolerance and
// OBFF, flow control, and the interconnect lock-loss workaround.
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Every message in this file goes out under the failure mask, including the flow-control mode
// report in gavra_setup_link_oxalan, which is not a failure.
#define GAVRA_LINK_LOG(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

// MAC registers and bits.
constexpr uint32_t kCtrlSetLinkUp = 0x00000040u;
constexpr uint32_t kCtrlSpeedMask = 0x00000300u;
constexpr uint32_t kCtrlForceSpeed = 0x00000800u;
constexpr uint32_t kCtrlForceDuplex = 0x00001000u;
constexpr uint32_t kCtrlExtSpeedBypass = 0x00008000u;
constexpr uint32_t kStatusFullDuplex = 0x00000001u;
constexpr uint32_t kStatusSpeed100 = 0x00000040u;
constexpr uint32_t kStatusSpeed1000 = 0x00000080u;
constexpr uint32_t kLinkConfig = 0x00010;  // of the devices 0x1559 and 0x155A
constexpr uint32_t kLinkConfigGigabit = 0x00000100u;
constexpr uint32_t kLinkConfig10 = 0x00000200u;
constexpr uint32_t kK1SettingYoti = 0x00024;
constexpr uint32_t kK1SettingMask = 0x00000007u;
// The two values written into the low three bits of kK1SettingYoti by gavra_k1_workaround_yoti: 7
// once a gigabit link has resolved, 3 for any slower resolved link.
constexpr uint32_t kK1SettingGigabit = 7u, kK1SettingSlower = 3u;
constexpr uint32_t kObffControl = 0x000F0;
constexpr uint32_t kObffEnable = 0x00001001u;  // bits 0 and 12
constexpr uint32_t kObffTimerShift = 16;
constexpr uint32_t kObffLowHalf = 0x0000FFFFu;
constexpr uint32_t kObffTimerMask = 0x000FFFFFu;
// The OBFF timer is multiplied by 256 and then divided by 1000. For example, 1000 becomes 256 and
// 5000 becomes 1280.
constexpr uint32_t kObffTimerScale = 256u, kObffTimerDivisor = 1000u;
constexpr uint32_t kHighWaterMark = 0x000F4;
constexpr uint32_t kHighWaterMarkMask = 0x0000001Fu;
constexpr uint32_t kLatencyTolerance = 0x000F8;
constexpr uint32_t kLtrSend = 0x40000000u;
constexpr uint32_t kLtrRequirements = 0x80008000u;  // bits 15 and 31: both latencies required
constexpr uint32_t kLtrNoSnoopShift = 16;
constexpr uint32_t kTenHalfQuirk = 0x00410;
constexpr uint32_t kTenHalfQuirkMask = 0x000003FFu, kTenHalfQuirkValue = 0xFFu;
constexpr uint32_t kPauseTime = 0x00170;
constexpr uint32_t kRefreshTime = 0x05F40;
constexpr uint32_t kPhyCtrlNoGigabit = 0x00000048u;  // bits 3 and 6: no gigabit in D0 and below
constexpr uint32_t kPba = 0x01000;
constexpr uint32_t kPbaReceiveMask = 0x0000FFFFu;
constexpr uint16_t kDevice1559 = 0x1559, kDevice155A = 0x155A;
constexpr uint16_t kSpeed1000 = 1000;

// PHY registers in the combined page/register form.
constexpr uint32_t kPartnerAbility = 5;
constexpr uint16_t kPartner100Full = 0x0100u;
constexpr uint32_t kGvraSpecificStatus = 17;
// When the PHY-specific status, masked with 0xCC00, equals 0x8C00, gavra_k1_gig_workaround_yoxi
// turns K1 off for a gvra PHY.
constexpr uint16_t kGvraLinkMask = 0xCC00u, kGvraLinkGigabit = 0x8C00u;
constexpr uint32_t kGvquLinkStatus = 26;
constexpr uint16_t kGvquLinkMask = 0x1340u, kGvquLinkGigabit = 0x1240u;
// All bits of kGvquLinkResolved must be set before gavra_k1_workaround_yoti does anything.
// kGvquGigabit then picks between its gigabit and slower branches.
constexpr uint16_t kGvquLinkResolved = 0x1040u, kGvquGigabit = 0x0200u;
constexpr uint32_t kYokiMdiControl = 28;
constexpr uint16_t kYokiMdiAuto = 0x0080u, kYokiMdix = 0x0040u;
constexpr uint32_t kPauseTimeCopy = 0x603B;    // page 769 register 27
constexpr uint32_t kDuplexSetting = 0x6050;    // page 770 register 16
constexpr uint16_t kDuplexSettingMask = 0x7000u, kDuplexSettingHalf = 0x1000u;
constexpr uint32_t kGigabitSetting = 0x6051;   // page 770 register 17
constexpr uint16_t kGigabitSettingK1 = 0x0100u;
constexpr uint32_t kInbandDelay = 0x6052;      // page 770 register 18
constexpr uint16_t kInbandDelayMask = 0x3F00u;
constexpr uint32_t kInbandDelayShift = 8;
// These are placed in bits 8 to 13 of kInbandDelay: 5 << 8 = 0x0500 at 100 Mb/s and 50 << 8 =
// 0x3200 at 10 Mb/s. Both fit inside the 0x3F00 field.
constexpr uint16_t kInbandDelay100 = 5, kInbandDelay10 = 50;
constexpr uint32_t kK1Config = 0x6053;         // page 770 register 19
// kK1Config is written whole: 0x0100 when there is link and 0x4100 when there is none. The
// lock-loss workaround reads the same register for bit 1.
constexpr uint16_t kK1ConfigLinkUp = 0x0100u, kK1ConfigLinkDown = 0x4100u;
constexpr uint16_t kLockLost = 0x0002u;
constexpr uint32_t kEeeControl = 0x6094;       // page 772 register 20
constexpr uint16_t kEeeControlK1Hold = 0x0080u;
constexpr uint16_t kEeeControl100 = 0x2000u, kEeeControl1000 = 0x4000u;

// Interconnect registers.
constexpr uint32_t kSirlTimeouts = 4;
constexpr uint16_t kSirlTimeoutsMax = 0xFFFFu;
constexpr uint32_t kSirlK1Config = 7;
constexpr uint16_t kSirlK1Enable = 0x0002u;
constexpr uint32_t kSirlInbandParam = 9;
constexpr uint16_t kSirlInbandParamSet = 0x003Fu;

// EMI registers.
constexpr uint16_t kEmiTenHalf = 0x3412;
constexpr uint16_t kEee100 = 0x0002u, kEee1000 = 0x0004u;
// Holds one PHY type's EMI addresses for link-partner EEE ability, latched EEE status and local
// EEE advertisement. gavra_set_eee_sxalan scans the table for hw->phy.type.
struct EeeRegisters {
  uint32_t phy_type;
  uint16_t partner, status, advertised;
};
// The gavra_phy_undefined row ends the scan. A PHY type missing from the table gets no EEE
// handling at all.
constexpr EeeRegisters kEeeRegisters[] = {
    {gavra_phy_gvse, 0x040F, 0x182E, 0x040E},
    {gavra_phy_gvzi, 0x8002, 0x9401, 0x8001},
    {gavra_phy_undefined, 0, 0, 0},
};

// Latency-tolerance reporting.
constexpr uint16_t kPciLtrMaxSnoop = 0xA8, kPciLtrMaxNoSnoop = 0xAA;
// An LTR word has a 10-bit value (at most 1023) and a 3-bit scale starting at bit 10. Each scale
// step multiplies by 32, which is a shift of 5 bits. So scale 2 with value 185 stands for 185 <<
// 10 = 189440.
constexpr int64_t kLtrValueMax = 1023;
constexpr int64_t kLtrScaleStep = 32;
constexpr uint32_t kLtrScaleMax = 5;
constexpr uint32_t kLtrScaleShift = 10;
constexpr uint16_t kLtrValueMask = 0x3FFu, kLtrScaleMask = 0x7u;
constexpr uint32_t kLtrScaleBits = 5;
constexpr int64_t kBytesPerKb = 1024, kBitsPerByte = 8, kNsPerUs = 1000, kNsPerS = 1000000000;
// This is the largest value that fits the 5-bit high-water-mark field selected by
// kHighWaterMarkMask.
constexpr int32_t kHighWaterMarkMax = 31;

constexpr uint32_t kK1SwitchSettleUs = 20;
constexpr uint32_t kK1LinkSettleUs = 10;
constexpr uint32_t kLockLossResets = 10;
constexpr uint32_t kLockLossResetWaitMs = 5;

// Only these two device IDs get gavra_k1_link_workaround_sx_dorn, which is the only code here that
// writes kLinkConfig.
bool IsK1LinkDevice(gavra_hw *hw) { return hw->device_id == kDevice1559 || hw->device_id == kDevice155A; }

// Device control for a copper link the PHY negotiates: the MAC follows the PHY's speed and duplex.
void FollowPhy(gavra_hw *hw) {
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // The code sets link-up and clears both force bits, so speed and duplex are not imposed by CTRL.
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl | kCtrlSetLinkUp) & ~(kCtrlForceSpeed | kCtrlForceDuplex));
}

// A failed acquire returns its error without writing. Otherwise the lock is released whatever the
// EMI write returned, and the write's result is passed back.
int32_t EmiWriteHeld(gavra_hw *hw, uint16_t address, uint16_t data) {
  int32_t ret = hw->phy.ops.acquire(hw);
  if (ret) return ret;
  ret = gavra_write_emi_reg_locked(hw, address, data);
  hw->phy.ops.release(hw);
  return ret;
}

}  // namespace

// The function does work only while link_check_pending is set. It clears the flag only after link
// is seen, so passes without link repeat the K1, link-config and platform power steps each time.
// With link, it then runs the K1, stall and duplex steps for the family, downshift, EEE, and
// finally the collision distance and flow control.
int32_t gavra_check_for_copper_link_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  if (!mac->link_check_pending) return GAVRA_SUCCESS;
  bool link = false;
  int32_t ret = gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (ret) return ret;
  if (mac->type == gavra_sxalan) {
    ret = gavra_k1_gig_workaround_yoxi(hw, link);
    if (ret) return ret;
  }
  // A STATUS with none of the full-duplex, 100 and 1000 bits set is a 10 Mb/s half-duplex link.
  // Only in that case, on sxblan, do the quirk register's low 10 bits become 0xFF and the EMI
  // register get zeroed.
  if (mac->type == gavra_sxblan && link &&
      !(gavra_read_reg(hw, GAVRA_STATUS) & (kStatusFullDuplex | kStatusSpeed100 | kStatusSpeed1000))) {
    uint32_t quirk = gavra_read_reg(hw, kTenHalfQuirk);
    gavra_write_reg(hw, kTenHalfQuirk, (quirk & ~kTenHalfQuirkMask) | kTenHalfQuirkValue);
    ret = EmiWriteHeld(hw, kEmiTenHalf, 0);
    if (ret) return ret;
  }
  if (IsK1LinkDevice(hw)) {
    ret = gavra_k1_link_workaround_sx_dorn(hw, link);
    if (ret) return ret;
  }
  if (mac->type == gavra_sx_dorn) {
    ret = gavra_platform_pm_sx_dorn(hw, link);
    if (ret) return ret;
  }
  // This is cleared before the link test so a pass without link leaves no stale partner ability.
  // gavra_set_eee_sxalan refills it on link.
  gavra_family_oxalan(hw)->partner_eee_ability = 0;
  if (!link) return GAVRA_SUCCESS;
  // Once the flag is cleared here, an error return further down does not set it again, so these
  // later steps are not retried on the next call.
  mac->link_check_pending = false;
  if (mac->type == gavra_sxblan) {
    ret = gavra_k1_workaround_yoti(hw);
    if (ret) return ret;
  }
  if (mac->type == gavra_sxalan || mac->type == gavra_sxblan) {
    if (hw->phy.type == gavra_phy_gvra) gavra_link_stall_workaround_yoxi(hw);
    // A value that could not be read is not written back: zeros would land in the PHY.
    uint16_t setting = 0;
    if (hw->phy.ops.read_reg(hw, kDuplexSetting, &setting) == GAVRA_SUCCESS) {
      setting &= (uint16_t)~kDuplexSettingMask;
      // The duplex field (bits 12 to 14) is cleared first and gets the half-duplex value only when
      // STATUS lacks full duplex. A full-duplex link therefore leaves the whole field zero.
      if (!(gavra_read_reg(hw, GAVRA_STATUS) & kStatusFullDuplex)) setting |= kDuplexSettingHalf;
      hw->phy.ops.write_reg(hw, kDuplexSetting, setting);
    }
  }
  gavra_check_downshift_generic(hw);
  ret = gavra_set_eee_sxalan(hw);
  if (ret) return ret;
  // A forced link: the caller sets up the MAC for what it forced.
  if (!mac->autoneg) return GAVRA_ERR_CONFIG;
  // The collision distance and flow control follow the negotiated result. A flow-control error is
  // both logged and returned.
  mac->ops.config_collision_dist(hw);
  ret = gavra_config_fc_after_link_up_generic(hw);
  if (ret) GAVRA_LINK_LOG("%s: Error configuring flow control\n", __func__);
  return ret;
}

// The requested flow-control mode is resolved first, with default becoming full, and copied into
// the current mode. Then the MAC op brings up the media link. Only after that are the pause time,
// refresh time and watermarks written, so a media error leaves them unchanged.
int32_t gavra_setup_link_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // With resets blocked the firmware owns the link.
  if (hw->phy.ops.check_reset_block(hw) != GAVRA_SUCCESS) return GAVRA_SUCCESS;
  if (hw->fc.requested_mode == GAVRA_FC_DEFAULT) hw->fc.requested_mode = GAVRA_FC_FULL;
  hw->fc.current_mode = hw->fc.requested_mode;
  GAVRA_LINK_LOG("%s: After fix-ups FlowControl is now = %x\n", __func__, (unsigned)hw->fc.current_mode);
  int32_t ret = hw->mac.ops.setup_media_link(hw);
  if (ret) return ret;
  gavra_write_reg(hw, kPauseTime, hw->fc.pause_time);
  uint32_t type = hw->phy.type;
  // This range test relies on the order of the gavra_phy_* enumeration. The PHY types from gvra to
  // gvzi also get the refresh time, plus the pause time copied into the PHY.
  if (type >= gavra_phy_gvra && type <= gavra_phy_gvzi) {
    gavra_write_reg(hw, kRefreshTime, hw->fc.refresh_time);
    // A failed PHY write returns before the watermarks are set.
    ret = hw->phy.ops.write_reg(hw, kPauseTimeCopy, hw->fc.pause_time);
    if (ret) return ret;
  }
  return gavra_set_fc_watermarks_generic(hw);
}

// The steps run in order: the MAC follows the PHY, the interconnect timeouts and in-band bits are
// set, the PHY-type setup runs, and then the generic copper setup. Any failing step returns before
// the ones after it.
int32_t gavra_setup_copper_link_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  FollowPhy(hw);
  // Longest interconnect timeouts, and the in-band parameters the PHY expects.
  int32_t ret = gavra_write_sirl_reg_generic(hw, kSirlTimeouts, kSirlTimeoutsMax);
  if (ret) return ret;
  uint16_t inband = 0;
  ret = gavra_read_sirl_reg_generic(hw, kSirlInbandParam, &inband);
  if (ret) return ret;
  // OR sets the low six in-band parameter bits and keeps every other bit as read.
  ret = gavra_write_sirl_reg_generic(hw, kSirlInbandParam, (uint16_t)(inband | kSirlInbandParamSet));
  if (ret) return ret;
  switch (hw->phy.type) {
    case gavra_phy_yopa_3:
      ret = gavra_copper_link_setup_yopa(hw);
      break;
    case gavra_phy_yoki: {
      uint16_t mdi = 0;
      ret = hw->phy.ops.read_reg(hw, kYokiMdiControl, &mdi);
      if (ret) break;
      // The auto bit is cleared first. Forced MDI clears the MDIX bit, forced MDIX sets it, and
      // any other mdix setting sets auto and leaves MDIX as read.
      mdi &= (uint16_t)~kYokiMdiAuto;
      if (hw->phy.mdix == GAVRA_MDIX_FORCE_MDI)
        mdi &= (uint16_t)~kYokiMdix;
      else if (hw->phy.mdix == GAVRA_MDIX_FORCE_MDIX)
        mdi |= kYokiMdix;
      else
        mdi |= kYokiMdiAuto;
      ret = hw->phy.ops.write_reg(hw, kYokiMdiControl, mdi);
      break;
    }
    case gavra_phy_yoru:
    case gavra_phy_gvra:
      ret = gavra_copper_link_setup_m88(hw);
      break;
    case gavra_phy_gvqu:
    case gavra_phy_gvse:
      ret = gavra_copper_link_setup_gvqu(hw);
      break;
    // Other PHY types get only the interconnect and generic steps, with ret still zero.
    default:
      break;
  }
  if (ret) return ret;
  return gavra_setup_copper_link_generic(hw);
}

// This variant skips the interconnect set-up and always runs the gvqu PHY setup, whatever
// hw->phy.type is.
int32_t gavra_setup_copper_link_sx_dorn(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  FollowPhy(hw);
  int32_t ret = gavra_copper_link_setup_gvqu(hw);
  if (ret) return ret;
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_get_link_up_info_oxalan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  int32_t ret = gavra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  if (ret) return ret;
  // Only an oxalan MAC with a yopa_3 PHY at 1000 Mb/s runs the lock-loss workaround, and that
  // result is returned. Speed and duplex are already filled in even if the workaround fails.
  if (hw->mac.type == gavra_oxalan && hw->phy.type == gavra_phy_yopa_3 && *speed == kSpeed1000)
    return gavra_sirl_lock_loss_workaround_oxalan(hw);
  return ret;
}

// K1 starts from the NVM choice stored by gavra_reset_hw_oxalan. A gigabit link can only switch it
// off. The PHY lock is held across the status read, the kK1Config write and
// gavra_configure_k1_oxalan, which uses the locked interconnect accessors.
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
      // If the status read fails, ret is kept nonzero, both writes below are skipped, and the lock
      // is still released.
      if (!ret && (status & kGvraLinkMask) == kGvraLinkGigabit) k1 = false;
    } else if (hw->phy.type == gavra_phy_gvqu) {
      ret = hw->phy.ops.read_reg_locked(hw, kGvquLinkStatus, &status);
      if (!ret && (status & kGvquLinkMask) == kGvquLinkGigabit) k1 = false;
    }
    config = kK1ConfigLinkUp;
  }
  // Without link, the 0x4100 value is written and K1 follows the NVM setting unchanged.
  if (!ret) ret = hw->phy.ops.write_reg_locked(hw, kK1Config, config);
  if (!ret) ret = gavra_configure_k1_oxalan(hw, k1);
  hw->phy.ops.release(hw);
  return ret;
}

// The callers shown hold the PHY lock, because this function uses the _locked interconnect
// accessors. The interconnect K1 bit is set or cleared, then the MAC is pulsed, with a 20 µs
// settle after each stage.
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
  // During the pulse the speed field is zeroed and forced, and the extended control bypasses
  // speed. The original CTRL and CTRL_EXT read above are written back afterwards.
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~kCtrlSpeedMask) | kCtrlForceSpeed);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext | kCtrlExtSpeedBypass);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(kK1SwitchSettleUs);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(kK1SwitchSettleUs);
  // Once the interconnect write has succeeded, the result is always success, because the MAC
  // register writes report nothing.
  return GAVRA_SUCCESS;
}

// There are two cases, chosen by STATUS. A gigabit link sets kLinkConfig's gigabit bit while
// interconnect K1 is briefly turned off. Every other case, including no link, clears that bit. A
// link that is not 100 Mb/s full duplex also sets the PHY in-band delay and the 10 Mb/s bit for
// its speed.
int32_t gavra_k1_link_workaround_sx_dorn(gavra_hw *hw, bool link) {
  GAVRA_TRACE_ENTRY();
  uint32_t config = gavra_read_reg(hw, kLinkConfig);
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  if (link && (status & kStatusSpeed1000)) {
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret) return ret;
    uint16_t k1 = 0;
    ret = gavra_read_sirl_reg_locked(hw, kSirlK1Config, &k1);
    // K1 is off only around the kLinkConfig write. The value read, not an enabled one, is written
    // back afterwards.
    if (!ret) ret = gavra_write_sirl_reg_locked(hw, kSirlK1Config, (uint16_t)(k1 & ~kSirlK1Enable));
    if (!ret) {
      AdlOsDelayMicroseconds(kK1LinkSettleUs);
      gavra_write_reg(hw, kLinkConfig, config | kLinkConfigGigabit);
      ret = gavra_write_sirl_reg_locked(hw, kSirlK1Config, k1);
    }
    hw->phy.ops.release(hw);
    return ret;
  }
  config &= ~kLinkConfigGigabit;
  // For example: 100 Mb/s half duplex gives delay 5 and clears the 10 bit. 10 Mb/s, at either
  // duplex, gives delay 50 and sets the bit. 100 Mb/s full duplex skips this block and keeps the
  // 10 bit as read.
  if (link && (status & (kStatusSpeed100 | kStatusFullDuplex)) != (kStatusSpeed100 | kStatusFullDuplex)) {
    uint16_t delay = 0;
    int32_t ret = hw->phy.ops.read_reg(hw, kInbandDelay, &delay);
    if (ret) return ret;
    delay &= (uint16_t)~kInbandDelayMask;
    if (status & kStatusSpeed100) {
      delay |= (uint16_t)(kInbandDelay100 << kInbandDelayShift);
      config &= ~kLinkConfig10;
    } else {
      delay |= (uint16_t)(kInbandDelay10 << kInbandDelayShift);
      config |= kLinkConfig10;
    }
    ret = hw->phy.ops.write_reg(hw, kInbandDelay, delay);
    if (ret) return ret;
  }
  // This write is also reached without link, which clears the gigabit bit. A failed in-band read
  // or write returns earlier and leaves kLinkConfig unchanged.
  gavra_write_reg(hw, kLinkConfig, config);
  return GAVRA_SUCCESS;
}

// Only sxblan with a resolved link is handled. Gigabit selects setting 7, clears the EEE K1-hold
// bit and clears K1 in the gigabit setting register. Slower speeds select 3 and set the hold bit.
// The MAC register is written before the EEE control register.
int32_t gavra_k1_workaround_yoti(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type != gavra_sxblan) return GAVRA_SUCCESS;
  uint16_t link = 0;
  int32_t ret = hw->phy.ops.read_reg(hw, kGvquLinkStatus, &link);
  if (ret) return ret;
  if ((link & kGvquLinkResolved) != kGvquLinkResolved) return GAVRA_SUCCESS;
  uint32_t setting = gavra_read_reg(hw, kK1SettingYoti) & ~kK1SettingMask;
  uint16_t eee = 0;
  ret = hw->phy.ops.read_reg(hw, kEeeControl, &eee);
  if (ret) return ret;
  if (link & kGvquGigabit) {
    setting |= kK1SettingGigabit;
    eee &= (uint16_t)~kEeeControlK1Hold;
    uint16_t gigabit = 0;
    ret = hw->phy.ops.read_reg(hw, kGigabitSetting, &gigabit);
    if (ret) return ret;
    // A read or write failure here returns before either the MAC setting or EEE control is
    // written.
    ret = hw->phy.ops.write_reg(hw, kGigabitSetting, (uint16_t)(gigabit & ~kGigabitSettingK1));
    if (ret) return ret;
  } else {
    setting |= kK1SettingSlower;
    eee |= kEeeControlK1Hold;
  }
  gavra_write_reg(hw, kK1SettingYoti, setting);
  return hw->phy.ops.write_reg(hw, kEeeControl, eee);
}

// The PHY lock is held from the EMI reads to the final control write. EEE control's 100 and 1000
// bits are cleared, then set again only for speeds that both ends advertise. When eee_off is set
// they stay clear. Any failed access skips everything after it, including the control write.
int32_t gavra_set_eee_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  const EeeRegisters *eee = kEeeRegisters;
  while (eee->phy_type != gavra_phy_undefined && eee->phy_type != hw->phy.type) ++eee;
  if (eee->phy_type == gavra_phy_undefined) return GAVRA_SUCCESS;
  gavra_family_data_oxalan *family = gavra_family_oxalan(hw);
  int32_t ret = hw->phy.ops.acquire(hw);
  if (ret) return ret;
  uint16_t control = 0;
  ret = hw->phy.ops.read_reg_locked(hw, kEeeControl, &control);
  // These bits are cleared even when the read failed. In that case ret stays nonzero and every
  // later step, the write included, is skipped.
  control &= (uint16_t)~(kEeeControl100 | kEeeControl1000);
  if (!ret && !family->eee_off) {
    uint16_t advertised = 0;
    ret = gavra_read_emi_reg_locked(hw, eee->partner, &family->partner_eee_ability);
    if (!ret) ret = gavra_read_emi_reg_locked(hw, eee->advertised, &advertised);
    // For example, partner ability 0x0006 and advertisement 0x0002 give both = 0x0002, so only 100
    // Mb/s is considered.
    uint16_t both = family->partner_eee_ability & advertised;
    if (!ret && (both & kEee1000)) control |= kEeeControl1000;
    // 100 Mb/s EEE also needs the partner's 100 full-duplex ability from PHY register 5. Without
    // it, the 100 bit is dropped from the stored partner ability too.
    if (!ret && (both & kEee100)) {
      uint16_t partner = 0;
      ret = hw->phy.ops.read_reg_locked(hw, kPartnerAbility, &partner);
      if (!ret && (partner & kPartner100Full))
        control |= kEeeControl100;
      else if (!ret)
        family->partner_eee_ability &= (uint16_t)~kEee100;  // no EEE at 100 Mb/s half duplex
    }
  }
  uint16_t status = 0;
  // Reading the status clears what it latched.
  if (!ret) ret = gavra_read_emi_reg_locked(hw, eee->status, &status);
  if (!ret) ret = hw->phy.ops.write_reg_locked(hw, kEeeControl, control);
  hw->phy.ops.release(hw);
  return ret;
}

// Without link, the LTR is written with only the send bit and zero latency, the high-water mark
// gets 0, and OBFF is enabled. With link, a latency is derived from the receive buffer and the
// speed, encoded, capped by the PCI maxima, and turned back into a high-water mark.
int32_t gavra_platform_pm_sx_dorn(gavra_hw *hw, bool link) {
  GAVRA_TRACE_ENTRY();
  uint32_t ltr = kLtrSend;
  uint16_t encoded = 0;
  int32_t high_water = 0;
  if (link) {
    ltr |= kLtrRequirements;
    // The configuration errors in this block all return before any register is written.
    if (hw->mac.max_frame_size == 0) {
      GAVRA_LINK_LOG("%s: max_frame_size not set.\n", __func__);
      return GAVRA_ERR_CONFIG;
    }
    uint16_t speed = 0, duplex = 0;
    // The return value is ignored. A speed left at 0 is caught just below.
    hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (speed == 0) {
      GAVRA_LINK_LOG("%s: Speed not set.\n", __func__);
      return GAVRA_ERR_CONFIG;
    }
    // The time the receive buffer, less room for two frames, takes to fill at this speed.
    int64_t rxa = gavra_read_reg(hw, kPba) & kPbaReceiveMask;
    // Example: 26 KB of receive buffer, a 1522-byte maximum frame and 1000 Mb/s give (26624 -
    // 3044) * 8 * 1000 / 1000 = 188640.
    int64_t latency = (rxa * kBytesPerKb - 2 * (int64_t)hw->mac.max_frame_size) * kBitsPerByte * kNsPerUs;
    // A buffer smaller than two frames makes this negative, and latency is then set to 0.
    if (latency < 0)
      latency = 0;
    else
      latency /= speed;
    int64_t value = latency;
    uint32_t scale = 0;
    // Continuing the example: 188640 rounds up to 5895 at scale 1 and to 185 at scale 2. The word
    // is then 2 << 10 | 185 = 0x08B9, which decodes to 189440.
    while (value > kLtrValueMax) {
      ++scale;
      value = (value + kLtrScaleStep - 1) / kLtrScaleStep;
    }
    // Any scale above 5 is rejected, even though the 3-bit field could hold 6 or 7.
    if (scale > kLtrScaleMax) {
      GAVRA_LINK_LOG("%s: Invalid LTR latency scale %d\n", __func__, (int)scale);
      return GAVRA_ERR_CONFIG;
    }
    encoded = (uint16_t)(scale << kLtrScaleShift | (uint32_t)value);
    uint16_t max_snoop = 0, max_no_snoop = 0;
    gavra_read_pci_cfg(hw, kPciLtrMaxSnoop, &max_snoop);
    gavra_read_pci_cfg(hw, kPciLtrMaxNoSnoop, &max_no_snoop);
    // The larger of the two PCI config words is the cap, compared as a raw encoded word. When the
    // cap applies, the latency becomes the cap's decoded value.
    uint16_t platform_max = max_snoop > max_no_snoop ? max_snoop : max_no_snoop;
    if (encoded > platform_max) {
      encoded = platform_max;
      latency = gavra_decode_ltr_latency(platform_max);
    }
    // Flush to memory early enough that the reported latency never overruns the buffer.
    if (latency != 0) {
      // With the example numbers, 188640 * 1000 * 1000 / 8 / 1000000000 = 23, so the high-water
      // mark is 26 - 23 = 3.
      latency = latency * speed * kNsPerUs;
      latency /= kBitsPerByte;
      latency /= kNsPerS;
      high_water = (int32_t)(uint32_t)(rxa - latency);
    }
    // A mark outside 0 to 31 would not fit the 5-bit field, so the function returns an error and
    // writes nothing.
    if (high_water < 0 || high_water > kHighWaterMarkMax) {
      GAVRA_LINK_LOG("%s: Invalid high water mark %d\n", __func__, (int)high_water);
      return GAVRA_ERR_CONFIG;
    }
  }
  // The same encoded latency goes into both the low 16 bits and the high 16 bits
  // (kLtrNoSnoopShift). In the example that is 0x08B9 in each half.
  gavra_write_reg(hw, kLatencyTolerance, ltr | encoded | (uint32_t)encoded << kLtrNoSnoopShift);
  uint32_t mark = gavra_read_reg(hw, kHighWaterMark) & ~kHighWaterMarkMask;
  // Bits above the 5-bit mark field are kept as read.
  gavra_write_reg(hw, kHighWaterMark, mark | (uint32_t)high_water);
  // The enable bits are ORed in both link states, so the timer that gavra_set_obff_timer_sx_dorn
  // keeps in the upper half is preserved.
  gavra_write_reg(hw, kObffControl, gavra_read_reg(hw, kObffControl) | kObffEnable);
  return GAVRA_SUCCESS;
}

uint32_t gavra_decode_ltr_latency(uint16_t value) {
  GAVRA_TRACE_ENTRY();
  // The latency is value << (5 * scale). The % 32 keeps the shift below 32: scale 7 gives 35 % 32
  // = 3, while scale 6 gives 30.
  uint32_t shift = (kLtrScaleBits * ((value >> kLtrScaleShift) & kLtrScaleMask)) % 32;
  return (uint32_t)(value & kLtrValueMask) << shift;
}

int32_t gavra_set_obff_timer_sx_dorn(gavra_hw *hw, uint32_t timer) {
  GAVRA_TRACE_ENTRY();
  // The 20-bit mask keeps the product within 32 bits: 0xFFFFF * 256 is below 2^32. Example: 5000
  // scales to 1280 = 0x0500, which is stored in bits 16 to 31.
  uint32_t scaled = ((timer & kObffTimerMask) * kObffTimerScale) / kObffTimerDivisor;
  // The low half, which holds the OBFF enable bits, is kept as read.
  uint32_t control = gavra_read_reg(hw, kObffControl) & kObffLowHalf;
  gavra_write_reg(hw, kObffControl, control | (scaled & kObffLowHalf) << kObffTimerShift);
  return GAVRA_SUCCESS;
}

// This runs only when the family flag is set and the PHY shows link. The has-link return code is
// ignored and only the flag is used. Up to 10 PHY resets are tried, 5 ms apart. If lock is still
// lost after all of them, gigabit is disabled in PHY_CTRL, the downshift workaround runs, and
// GAVRA_ERR_PHY is returned.
int32_t gavra_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!gavra_family_oxalan(hw)->lock_loss_workaround) return GAVRA_SUCCESS;
  bool link = false;
  gavra_phy_has_link_generic(hw, 1, 0, &link);
  if (!link) return GAVRA_SUCCESS;
  for (uint32_t i = 0; i < kLockLossResets; ++i) {
    // The first read gives the latched state, the second the current one.
    uint16_t lock = 0;
    int32_t ret = hw->phy.ops.read_reg(hw, kK1Config, &lock);
    if (ret) return ret;
    ret = hw->phy.ops.read_reg(hw, kK1Config, &lock);
    if (ret) return ret;
    // A clear lock-lost bit on the second read ends the loop with success, whatever the first read
    // showed.
    if (!(lock & kLockLost)) return GAVRA_SUCCESS;
    hw->phy.ops.hw_reset(hw);
    AdlOsDelayMilliseconds(kLockLossResetWaitMs);
  }
  gavra_write_reg(hw, GAVRA_PHY_CTRL, gavra_read_reg(hw, GAVRA_PHY_CTRL) | kPhyCtrlNoGigabit);
  gavra_gig_downshift_workaround_oxalan(hw);
  return GAVRA_ERR_PHY;
}

bool gavra_get_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // On any MAC type other than oxalan this only logs and reports false, whatever the family flag
  // holds.
  if (hw->mac.type != gavra_oxalan) {
    GAVRA_LINK_LOG("%s: Workaround applies to OXB-A only.\n", __func__);
    return false;
  }
  return gavra_family_oxalan(hw)->lock_loss_workaround;
}

void gavra_set_sirl_lock_loss_workaround_oxalan(gavra_hw *hw, bool enable) {
  GAVRA_TRACE_ENTRY();
  // On any other MAC type the flag is left unchanged and only a log line is written.
  if (hw->mac.type != gavra_oxalan) {
    GAVRA_LINK_LOG("%s: Workaround applies to OXB-A only.\n", __func__);
    return;
  }
  gavra_family_oxalan(hw)->lock_loss_workaround = enable;
}
