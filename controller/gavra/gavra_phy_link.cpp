/*
 * Brings up a copper link and keeps the PHY's link settings. gavra_setup_copper_link_generic picks
 * the path. With mac.autoneg set, it writes the advertisement registers 4 and 9 from
 * autoneg_advertised and the flow-control mode, then restarts negotiation. Otherwise the PHY
 * type's force operation writes the forced speed and duplex into both PHY control register 0 and
 * the controller's CTRL register. Either way it then polls for link and configures collision
 * distance and flow control. The per-generation setup routines write crossover, polarity,
 * downshift and master/slave bits and commit them with phy.ops sw_reset or hw_reset. Power,
 * low-power link-up and a stall work-around follow. All PHY access goes through phy.ops.
 */
#include "controller/gavra/gavra_phy_link.h"

#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

#define GAVRA_LOG(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

// IEEE 802.3 management registers and their bits.
constexpr uint32_t kControl = 0, kStatus = 1, kAdvertise = 4, kGigControl = 9;
constexpr uint16_t kControlSpeed100 = 0x2000, kControlAutoneg = 0x1000, kControlPowerDown = 0x0800,
                   kControlRestart = 0x0200, kControlFullDuplex = 0x0100, kControlSpeed1000 = 0x0040,
                   kControlLoopback = 0x4000;
constexpr uint16_t kStatusAutonegDone = 0x0020, kStatusLink = 0x0004;
constexpr uint16_t kAdvertiseModes = 0x01E0, kAdvertise10Half = 0x0020, kAdvertise10Full = 0x0040,
                   kAdvertise100Half = 0x0080, kAdvertise100Full = 0x0100;
constexpr uint16_t kAdvertisePause = 0x0400, kAdvertiseAsymPause = 0x0800;
constexpr uint16_t kGigAdvertiseModes = 0x0300, kGigAdvertiseFull = 0x0200;
constexpr uint16_t kGigManualMasterSlave = 0x1000, kGigMaster = 0x0800;

// Modes of phy.autoneg_advertised and mac.forced_speed_duplex.
constexpr uint16_t kMode10Half = 0x01, kMode10Full = 0x02, kMode100Half = 0x04, kMode100Full = 0x08,
                   kMode1000Half = 0x10, kMode1000Full = 0x20;
// Any half-duplex bit forces half duplex, and any 100 Mb/s bit forces 100, otherwise 10. For
// example, 0x08 (100 full): 0x08 & 0x05 is 0, so full duplex; 0x08 & 0x0C is set, so 100 Mb/s.
constexpr uint8_t kForcedHalf = kMode10Half | kMode100Half, kForced100 = kMode100Half | kMode100Full;

// Device control bits the forced link changes.
constexpr uint32_t kCtrlFullDuplex = 0x00000001u, kCtrlAutoSpeedDetect = 0x00000020u,
                   kCtrlSpeed100 = 0x00000100u, kCtrlSpeed1000 = 0x00000200u, kCtrlForceSpeed = 0x00000800u,
                   kCtrlForceDuplex = 0x00001000u;

// Generation registers.
constexpr uint32_t kM88SpecificControl = 16, kM88ExtSpecificControl = 20, kM88PageAddress = 29, kM88PageData = 30;
constexpr uint16_t kM88AssertCrs = 0x0800, kM88MdiMask = 0x0060, kM88MdiForceMdi = 0x0000,
                   kM88MdiForceMdix = 0x0020, kM88Mdix1000Auto = 0x0040, kM88MdiAuto = 0x0060,
                   kM88PolarityReversalDisable = 0x0002;
constexpr uint16_t kM88DownshiftSet = 0x0070, kM88Rev2DownshiftMask = 0x0E00, kM88Rev2Downshift = 0x0800,
                   kM88DownshiftMask = 0x0F00, kM88Downshift = 0x0100;
constexpr uint16_t kM88Gen2DownshiftMask = 0x7000, kM88Gen2Downshift = 0x5000;
constexpr uint16_t kM88DspResetValue = 0x00C1, kM88ForcedLinkFix = 0x001D;
constexpr uint16_t kGvraFifoDepth = 0x0020, kGvraFifoMask = 0x001C;
constexpr uint16_t kYoruCommitValue = 3;
constexpr uint32_t kYopaPortControl = 18;
constexpr uint16_t kYopaAutoMdix = 0x1000, kYopaForceMdix = 0x2000;
constexpr uint32_t kYopaPortConfig = 16;
constexpr uint16_t kVeloshift = 0x0080;
constexpr uint32_t kYokiMiscControl = 28;
constexpr uint16_t kYokiAutoMdixMask = 0x00C0;
constexpr uint32_t kGvquPhyControl2 = 22, kGvquPortControl = 18;
constexpr uint16_t kGvquBit15 = 0x8000, kGvquSetBits = 0x0C00;
constexpr uint16_t kGvquMdixMask = 0x0600, kGvquForceMdix = 0x0200, kGvquAutoMdix = 0x0400;
constexpr uint32_t kPowerManagement = 25;
constexpr uint16_t kD3Lplu = 0x0004;
constexpr uint16_t kGvxaPowerDown = 0x0002;
constexpr uint32_t kYoxiStatus = 17;
constexpr uint16_t kYoxiStallMask = 0xCC00, kYoxiStallValue = 0x8C00;
constexpr uint32_t kYoxiStallRegister = 0x6110;  // page 776, register 16
constexpr uint16_t kYoxiStallFix = 0x0404, kYoxiStallRelease = 0x0400;

constexpr uint32_t kM88Rev2Id = 0x01410CC0;
constexpr uint32_t kYoruCommitId = 0x01410CB1;
constexpr uint32_t kM88Gen2MdixId = 0x01410C90;
constexpr uint32_t kM88RevisionDownshift = 4;
constexpr uint32_t kM88Revision2 = 2;
// Identifiers of the m88 PHYs that come up without the forced-link DSP work-around.
constexpr uint32_t kM88NoDspFix[] = {0x01410C00, 0x01410C90, 0x01410DC0, 0x01410DF0, 0x01410EA0};

// Autonegotiation is waited for at most 45 polls × 100 ms = 4.5 s. Each forced-link wait is 20
// polls × 100 ms = 2 s, since intervals of 1 ms or more sleep in milliseconds.
constexpr uint32_t kAutonegPolls = 45, kAutonegPollMs = 100;
constexpr uint32_t kLinkCheckPolls = 10, kLinkCheckUs = 10;
constexpr uint32_t kForcedLinkPolls = 20, kForcedLinkUs = 100000;
constexpr uint32_t kYopaResetWaitMs = 100;
constexpr uint32_t kForcedSettleUs = 1;
constexpr uint32_t kPowerDownWaitMs = 1;
constexpr uint32_t kStallWaitMs = 200;
constexpr uint32_t kUsPerMs = 1000;
constexpr uint32_t kDebugMaskRegisters = 0x40u;

int32_t ReadReg(gavra_hw *hw, uint32_t reg, uint16_t *data) { return hw->phy.ops.read_reg(hw, reg, data); }
int32_t WriteReg(gavra_hw *hw, uint32_t reg, uint16_t data) { return hw->phy.ops.write_reg(hw, reg, data); }

bool IsM88Gen2WithoutDspFix(uint32_t id) {
  for (uint32_t no_fix : kM88NoDspFix)
    if (id == no_fix) return true;
  return false;
}

// The two forced-link waits every generation shares: a first check, a note when it is slow, and
// a second check whose status is the answer.
int32_t WaitForcedLink(gavra_hw *hw, const char *name) {
  bool link = false;
  // The first wait only decides whether to log. The second wait's read status is what callers get,
  // and its link flag is not passed on.
  int32_t ret = gavra_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkUs, &link);
  if (ret) return ret;
  if (!link) GAVRA_LOG("%s: Link taking longer than expected.\n", name);
  return gavra_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkUs, &link);
}

// Read register 0, prepare the forced mode on it and on the MAC, write it back.
int32_t ForceOnControl(gavra_hw *hw) {
  uint16_t control = 0;
  int32_t ret = ReadReg(hw, kControl, &control);
  if (ret) return ret;
  // Before register 0 is written back, this also sets flow control to none and rewrites CTRL.
  gavra_phy_force_speed_duplex_setup(hw, &control);
  return WriteReg(hw, kControl, control);
}

}  // namespace

int32_t gavra_setup_copper_link_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t ret;
  if (hw->mac.autoneg) {
    // The autonegotiation path and the forced path both end at the same short link check below.
    ret = gavra_copper_link_autoneg(hw);
    if (ret) return ret;
  } else {
    GAVRA_LOG("%s: Forcing Speed and Duplex\n", __func__);
    ret = hw->phy.ops.force_speed_duplex ? hw->phy.ops.force_speed_duplex(hw) : GAVRA_ERR_CONFIG;
    if (ret) {
      GAVRA_LOG("%s: Error Forcing Speed and Duplex\n", __func__);
      return ret;
    }
  }
  bool link = false;
  // This is a short check of 10 polls of 10 µs. No link is not an error: success is returned
  // without collision or flow-control set-up.
  ret = gavra_phy_has_link_generic(hw, kLinkCheckPolls, kLinkCheckUs, &link);
  if (ret) return ret;
  if (!link) {
    GAVRA_LOG("%s: Unable to establish link!!!\n", __func__);
    return GAVRA_SUCCESS;
  }
  GAVRA_LOG("%s: Valid link established!!!\n", __func__);
  // Collision distance and flow-control resolution run only once a link is seen.
  hw->mac.ops.config_collision_dist(hw);
  return gavra_config_fc_after_link_up_generic(hw);
}

int32_t gavra_copper_link_autoneg(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // advertised is first limited to what the PHY supports, and an empty result falls back to the
  // whole mask. For example, advertised 0x30 with mask 0x0F becomes 0, then 0x0F.
  hw->phy.autoneg_advertised &= hw->phy.autoneg_mask;
  if (hw->phy.autoneg_advertised == 0) hw->phy.autoneg_advertised = hw->phy.autoneg_mask;
  GAVRA_LOG("%s: Reconfiguring auto-neg advertisement params\n", __func__);
  // The advertisement is written before the restart, so the restarted negotiation uses it.
  int32_t ret = gavra_phy_setup_autoneg(hw);
  if (ret) {
    GAVRA_LOG("%s: Error Setting up Auto-Negotiation\n", __func__);
    return ret;
  }
  GAVRA_LOG("%s: Restarting Auto-Neg\n", __func__);
  uint16_t control = 0;
  ret = ReadReg(hw, kControl, &control);
  if (ret) return ret;
  ret = WriteReg(hw, kControl, static_cast<uint16_t>(control | kControlAutoneg | kControlRestart));
  if (ret) return ret;
  if (hw->phy.wait_for_autoneg) {
    ret = gavra_wait_autoneg(hw);
    if (ret) {
      GAVRA_LOG("%s: Error while waiting for autoneg to complete\n", __func__);
      return ret;
    }
  }
  // link_check_pending is set on every successful path, whether or not completion was waited for.
  hw->mac.link_check_pending = true;
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_setup_autoneg(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  // The mask is applied again here because this routine may run without gavra_copper_link_autoneg.
  phy->autoneg_advertised &= phy->autoneg_mask;
  // Register 9 is read and written only when the PHY supports 1000 full duplex.
  bool gigabit = (phy->autoneg_mask & kMode1000Full) != 0;
  uint16_t advertise = 0, gig_control = 0;
  int32_t ret = ReadReg(hw, kAdvertise, &advertise);
  if (ret) return ret;
  if (gigabit) {
    ret = ReadReg(hw, kGigControl, &gig_control);
    if (ret) return ret;
  }
  // The mode bits of both registers are cleared first, so only the modes chosen below remain.
  advertise &= static_cast<uint16_t>(~kAdvertiseModes);
  gig_control &= static_cast<uint16_t>(~kGigAdvertiseModes);
  GAVRA_LOG("%s: autoneg_advertised %x\n", __func__, (unsigned)phy->autoneg_advertised);

  // 1000 half duplex has no bits in either register, so asking for it only logs a denial.
  static constexpr struct {
    uint16_t mode;
    const char *text;
    uint16_t advertise_bit, gig_bit;
  } kModes[] = {
      {kMode10Half, "%s: Advertise 10mb Half duplex\n", kAdvertise10Half, 0},
      {kMode10Full, "%s: Advertise 10mb Full duplex\n", kAdvertise10Full, 0},
      {kMode100Half, "%s: Advertise 100mb Half duplex\n", kAdvertise100Half, 0},
      {kMode100Full, "%s: Advertise 100mb Full duplex\n", kAdvertise100Full, 0},
      {kMode1000Half, "%s: Advertise 1000mb Half duplex request denied!\n", 0, 0},
      {kMode1000Full, "%s: Advertise 1000mb Full duplex\n", 0, kGigAdvertiseFull},
  };
  for (const auto &m : kModes) {
    if (!(phy->autoneg_advertised & m.mode)) continue;
    GAVRA_LOG(m.text, __func__);
    advertise |= m.advertise_bit;
    gig_control |= m.gig_bit;
  }

  // Pause bits come from the flow-control mode. An unknown mode fails before anything is written,
  // so register 4 keeps its old value.
  switch (hw->fc.current_mode) {
    case GAVRA_FC_NONE:
      advertise &= static_cast<uint16_t>(~(kAdvertisePause | kAdvertiseAsymPause));
      break;
    case GAVRA_FC_RX_PAUSE:
    case GAVRA_FC_FULL:
      // Receive-only pause cannot be advertised by itself: both bits, and the MAC later
      // ignores what it is asked to send.
      advertise |= kAdvertisePause | kAdvertiseAsymPause;
      break;
    // Transmit-only pause advertises asymmetric pause alone.
    case GAVRA_FC_TX_PAUSE:
      advertise |= kAdvertiseAsymPause;
      advertise &= static_cast<uint16_t>(~kAdvertisePause);
      break;
    default:
      GAVRA_LOG("%s: Flow control param set incorrectly\n", __func__);
      return GAVRA_ERR_CONFIG;
  }
  ret = WriteReg(hw, kAdvertise, advertise);
  if (ret) return ret;
  GAVRA_LOG("%s: Auto-Neg Advertising %x\n", __func__, (unsigned)advertise);
  // If the PHY has no gigabit support, ret is still the register 4 write's success.
  if (gigabit) ret = WriteReg(hw, kGigControl, gig_control);
  return ret;
}

int32_t gavra_wait_autoneg(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Without a read operation, success is returned without waiting.
  if (!hw->phy.ops.read_reg) return GAVRA_SUCCESS;
  for (uint32_t i = 0; i < kAutonegPolls; ++i) {
    uint16_t status = 0;
    // The first read may still show a latched state; the second is the present one.
    int32_t ret = ReadReg(hw, kStatus, &status);
    if (ret) return ret;
    ret = ReadReg(hw, kStatus, &status);
    if (ret) return ret;
    // Running out of polls ends the loop too, and success is still returned either way.
    if (status & kStatusAutonegDone) break;
    AdlOsDelayMilliseconds(kAutonegPollMs);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_phy_has_link_generic(gavra_hw *hw, uint32_t iterations, uint32_t usec_interval, bool *success) {
  GAVRA_TRACE_ENTRY();
  // Without a read operation, *success is left as the caller initialised it.
  if (!hw->phy.ops.read_reg) return GAVRA_SUCCESS;
  int32_t ret = GAVRA_SUCCESS;
  uint32_t i = 0;
  for (; i < iterations; ++i) {
    uint16_t status = 0;
    // Link status latches low: the first read may report a drop already over.
    ret = ReadReg(hw, kStatus, &status);
    // A failed first read only adds a delay; the second read alone decides.
    if (ret) AdlOsDelayMicroseconds(usec_interval);
    ret = ReadReg(hw, kStatus, &status);
    if (ret) break;
    if (status & kStatusLink) break;
    // Intervals of 1000 µs or more sleep whole milliseconds. For example, 100000 µs gives 100 ms
    // and 1500 µs gives 1 ms.
    if (usec_interval >= kUsPerMs)
      AdlOsDelayMilliseconds(usec_interval / kUsPerMs);
    else
      AdlOsDelayMicroseconds(usec_interval);
  }
  *success = i < iterations;
  return ret;
}

int32_t gavra_set_master_slave_mode(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t gig_control = 0;
  int32_t ret = ReadReg(hw, kGigControl, &gig_control);
  if (ret) return ret;
  // The present mode is recorded in previous_master_slave before register 9 is changed.
  if (!(gig_control & kGigManualMasterSlave))
    hw->phy.previous_master_slave = GAVRA_MS_AUTO;
  else
    hw->phy.previous_master_slave = (gig_control & kGigMaster) ? GAVRA_MS_FORCE_MASTER : GAVRA_MS_FORCE_SLAVE;
  switch (hw->phy.master_slave) {
    case GAVRA_MS_FORCE_MASTER:
      gig_control |= kGigManualMasterSlave | kGigMaster;
      break;
    case GAVRA_MS_FORCE_SLAVE:
      gig_control |= kGigManualMasterSlave;
      gig_control &= static_cast<uint16_t>(~kGigMaster);
      break;
    case GAVRA_MS_AUTO:
      gig_control &= static_cast<uint16_t>(~kGigManualMasterSlave);
      break;
    // Any other master_slave value leaves the bits unchanged, but register 9 is still written
    // back.
    default:
      break;
  }
  return WriteReg(hw, kGigControl, gig_control);
}

int32_t gavra_copper_link_setup_m88(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  // With reset_disable set, none of the settings below are written.
  if (phy->reset_disable) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kM88SpecificControl, &data);
  if (ret) return ret;
  // yoru gets the assert bit later, after its commit step for one identifier.
  if (phy->type != gavra_phy_yoru) data |= kM88AssertCrs;
  data &= static_cast<uint16_t>(~kM88MdiMask);
  switch (phy->mdix) {
    case GAVRA_MDIX_FORCE_MDI:
      data |= kM88MdiForceMdi;
      break;
    case GAVRA_MDIX_FORCE_MDIX:
      data |= kM88MdiForceMdix;
      break;
    case GAVRA_MDIX_AUTO_1000:
      data |= kM88Mdix1000Auto;
      break;
    default:
      data |= kM88MdiAuto;
      break;
  }
  data &= static_cast<uint16_t>(~kM88PolarityReversalDisable);
  if (phy->disable_polarity_correction) data |= kM88PolarityReversalDisable;
  // For identifier kYoruCommitId the crossover settings are first written with the assert bit
  // clear and committed by a software reset. The bit is then set again and written at the next
  // write.
  if (phy->type == gavra_phy_yoru) {
    if (phy->id == kYoruCommitId) {
      // This revision takes the crossover change only with the assert bit clear and committed.
      data &= static_cast<uint16_t>(~kM88AssertCrs);
      ret = WriteReg(hw, kM88SpecificControl, data);
      if (ret) return ret;
      ret = phy->ops.sw_reset(hw);
      if (ret) {
        GAVRA_LOG("%s: Error committing the PHY changes\n", __func__);
        return ret;
      }
    }
    data |= kM88AssertCrs;
  }
  ret = WriteReg(hw, kM88SpecificControl, data);
  if (ret) return ret;
  // The downshift set-up applies only to m88 PHYs with revision below 4. It first ORs 0x0070 into
  // register 20.
  if (phy->type == gavra_phy_m88 && phy->revision < kM88RevisionDownshift && phy->id != kYoruCommitId) {
    ret = ReadReg(hw, kM88ExtSpecificControl, &data);
    if (ret) return ret;
    data |= kM88DownshiftSet;
    // Revision 2 of kM88Rev2Id sets 0x0800 in the 0x0E00 field; every other case sets 0x0100 in
    // the wider 0x0F00 field.
    if (phy->revision == kM88Revision2 && phy->id == kM88Rev2Id) {
      data &= static_cast<uint16_t>(~kM88Rev2DownshiftMask);
      data |= kM88Rev2Downshift;
    } else {
      data &= static_cast<uint16_t>(~kM88DownshiftMask);
      data |= kM88Downshift;
    }
    ret = WriteReg(hw, kM88ExtSpecificControl, data);
    if (ret) return ret;
  }
  // The value 3 is written to page address register 29 and 0 to page data register 30 before the
  // final commit.
  if (phy->type == gavra_phy_yoru && phy->id == kYoruCommitId) {
    ret = WriteReg(hw, kM88PageAddress, kYoruCommitValue);
    if (ret) return ret;
    ret = WriteReg(hw, kM88PageData, 0);
    if (ret) return ret;
  }
  // This software reset commits every write above, so it must come after them.
  ret = phy->ops.sw_reset(hw);
  if (ret) {
    GAVRA_LOG("%s: Error committing the PHY changes\n", __func__);
    return ret;
  }
  // gvra is changed after the commit: bit 5 of register 20 is set and bits 2 to 4 are cleared.
  if (phy->type == gavra_phy_gvra) {
    ret = ReadReg(hw, kM88ExtSpecificControl, &data);
    if (ret) return ret;
    data |= kGvraFifoDepth;
    data &= static_cast<uint16_t>(~kGvraFifoMask);
    ret = WriteReg(hw, kM88ExtSpecificControl, data);
    if (ret) return ret;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_copper_link_setup_m88_gen2(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->reset_disable) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kM88SpecificControl, &data);
  if (ret) return ret;
  data &= static_cast<uint16_t>(~kM88MdiMask);
  switch (phy->mdix) {
    case GAVRA_MDIX_FORCE_MDI:
      data |= kM88MdiForceMdi;
      break;
    case GAVRA_MDIX_FORCE_MDIX:
      data |= kM88MdiForceMdix;
      break;
    case GAVRA_MDIX_AUTO_1000:
      // On identifier kM88Gen2MdixId, the 1000-only automatic crossover request becomes full
      // automatic crossover.
      data |= phy->id == kM88Gen2MdixId ? kM88MdiAuto : kM88Mdix1000Auto;
      break;
    default:
      data |= kM88MdiAuto;
      break;
  }
  data &= static_cast<uint16_t>(~kM88PolarityReversalDisable);
  if (phy->disable_polarity_correction) data |= kM88PolarityReversalDisable;
  data &= static_cast<uint16_t>(~kM88Gen2DownshiftMask);
  // The downshift field 0x7000 is set to 0x5000, and the assert bit is always set on this
  // generation.
  data |= kM88Gen2Downshift | kM88AssertCrs;
  ret = WriteReg(hw, kM88SpecificControl, data);
  if (ret) return ret;
  ret = phy->ops.sw_reset(hw);
  if (ret) {
    GAVRA_LOG("%s: Error committing the PHY changes\n", __func__);
    return ret;
  }
  // Only gvxa gets a master/slave set-up, and only after the commit.
  if (phy->type == gavra_phy_gvxa) {
    ret = gavra_set_master_slave_mode(hw);
    if (ret) return ret;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_copper_link_setup_yopa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->reset_disable) return GAVRA_SUCCESS;
  // yopa PHYs are hardware-reset first and given 100 ms before any register is changed.
  int32_t ret = phy->ops.hw_reset(hw);
  if (ret) {
    GAVRA_LOG("%s: Error resetting the PHY.\n", __func__);
    return ret;
  }
  AdlOsDelayMilliseconds(kYopaResetWaitMs);
  if (phy->type == gavra_phy_yopa) {
    // Plain yopa must have a D3 low-power operation, or setup fails; the D0 operation below is
    // optional.
    ret = phy->ops.set_d3_lplu_state ? phy->ops.set_d3_lplu_state(hw, false) : GAVRA_ERR_CONFIG;
    if (ret) {
      GAVRA_LOG("%s: Error Disabling LPLU D3\n", __func__);
      return ret;
    }
  }
  if (phy->ops.set_d0_lplu_state) {
    ret = phy->ops.set_d0_lplu_state(hw, false);
    if (ret) {
      GAVRA_LOG("%s: Error Disabling LPLU D0\n", __func__);
      return ret;
    }
  }
  uint16_t data = 0;
  ret = ReadReg(hw, kYopaPortControl, &data);
  if (ret) return ret;
  // The auto bit is always cleared first. Force-MDI also clears the force bit. Force-MDIX sets it.
  // Any other choice sets the auto bit and leaves the force bit unchanged.
  data &= static_cast<uint16_t>(~kYopaAutoMdix);
  switch (phy->mdix) {
    case GAVRA_MDIX_FORCE_MDI:
      data &= static_cast<uint16_t>(~kYopaForceMdix);
      break;
    case GAVRA_MDIX_FORCE_MDIX:
      data |= kYopaForceMdix;
      break;
    default:
      data |= kYopaAutoMdix;
      break;
  }
  ret = WriteReg(hw, kYopaPortControl, data);
  if (ret) return ret;
  // On a forced link, downshift and master/slave are not touched.
  if (!hw->mac.autoneg) return GAVRA_SUCCESS;
  // This applies only when exactly 1000 full duplex is advertised.
  if (phy->autoneg_advertised == kMode1000Full) {
    // Gigabit only: a downshift would leave no mode to fall back to.
    ret = ReadReg(hw, kYopaPortConfig, &data);
    if (ret) return ret;
    ret = WriteReg(hw, kYopaPortConfig, static_cast<uint16_t>(data & ~kVeloshift));
    if (ret) return ret;
    ret = ReadReg(hw, kGigControl, &data);
    if (ret) return ret;
    // The manual master/slave bit is cleared here, so gavra_set_master_slave_mode records the mode
    // as automatic before applying phy.master_slave.
    ret = WriteReg(hw, kGigControl, static_cast<uint16_t>(data & ~kGigManualMasterSlave));
    if (ret) return ret;
  }
  return gavra_set_master_slave_mode(hw);
}

int32_t gavra_copper_link_setup_gvqu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (phy->reset_disable) return GAVRA_SUCCESS;
  int32_t ret;
  // Only gvti is hardware-reset before its set-up.
  if (phy->type == gavra_phy_gvti) {
    ret = phy->ops.hw_reset(hw);
    if (ret) {
      GAVRA_LOG("%s: Error resetting the PHY.\n", __func__);
      return ret;
    }
  }
  uint16_t data = 0;
  ret = ReadReg(hw, kGvquPhyControl2, &data);
  if (ret) return ret;
  // Bit 15 is set except on gvse and gvzi; bits 10 and 11 are always set.
  if (phy->type != gavra_phy_gvse && phy->type != gavra_phy_gvzi) data |= kGvquBit15;
  data |= kGvquSetBits;
  ret = WriteReg(hw, kGvquPhyControl2, data);
  if (ret) return ret;
  ret = ReadReg(hw, kGvquPortControl, &data);
  if (ret) return ret;
  data &= static_cast<uint16_t>(~kGvquMdixMask);
  switch (phy->mdix) {
    // Force-MDI leaves both crossover bits cleared by the line above.
    case GAVRA_MDIX_FORCE_MDI:
      break;
    case GAVRA_MDIX_FORCE_MDIX:
      data |= kGvquForceMdix;
      break;
    default:
      data |= kGvquAutoMdix;
      break;
  }
  ret = WriteReg(hw, kGvquPortControl, data);
  if (ret) return ret;
  return gavra_set_master_slave_mode(hw);
}

void gavra_phy_force_speed_duplex_setup(gavra_hw *hw, uint16_t *phy_ctrl) {
  GAVRA_TRACE_ENTRY();
  // A forced link sets flow control to none.
  hw->fc.current_mode = GAVRA_FC_NONE;
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  ctrl |= kCtrlForceSpeed | kCtrlForceDuplex;
  // CTRL takes the forced speed and duplex: both force bits set, and the speed and
  // auto-speed-detect bits cleared before the choice below.
  ctrl &= ~(kCtrlSpeed100 | kCtrlSpeed1000 | kCtrlAutoSpeedDetect);
  *phy_ctrl &= static_cast<uint16_t>(~kControlAutoneg);
  if (hw->mac.forced_speed_duplex & kForcedHalf) {
    ctrl &= ~kCtrlFullDuplex;
    *phy_ctrl &= static_cast<uint16_t>(~kControlFullDuplex);
    GAVRA_LOG("%s: Half Duplex\n", __func__);
  } else {
    ctrl |= kCtrlFullDuplex;
    *phy_ctrl |= kControlFullDuplex;
    GAVRA_LOG("%s: Full Duplex\n", __func__);
  }
  if (hw->mac.forced_speed_duplex & kForced100) {
    ctrl |= kCtrlSpeed100;
    *phy_ctrl |= kControlSpeed100;
    *phy_ctrl &= static_cast<uint16_t>(~kControlSpeed1000);
    GAVRA_LOG("%s: Forcing 100mb\n", __func__);
  } else {
    ctrl &= ~(kCtrlSpeed100 | kCtrlSpeed1000);
    *phy_ctrl &= static_cast<uint16_t>(~(kControlSpeed100 | kControlSpeed1000));
    GAVRA_LOG("%s: Forcing 10mb\n", __func__);
  }
  // Collision distance is configured before CTRL is written. The caller writes phy_ctrl to the PHY
  // only after this returns.
  hw->mac.ops.config_collision_dist(hw);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
}

// yopa and yoki share the shape: control register, one crossover register, a note, the waits.
static int32_t ForceWithCrossover(gavra_hw *hw, const char *name, uint32_t reg, uint16_t clear, const char *note,
                                  const char *waiting) {
  int32_t ret = ForceOnControl(hw);
  if (ret) return ret;
  uint16_t data = 0;
  ret = ReadReg(hw, reg, &data);
  if (ret) return ret;
  // The given crossover bits are cleared. For yopa both bits are cleared, which leaves MDI; for
  // yoki bits 6 and 7 are cleared.
  data &= static_cast<uint16_t>(~clear);
  ret = WriteReg(hw, reg, data);
  if (ret) return ret;
  GAVRA_LOG(note, name, (unsigned)data);
  AdlOsDelayMicroseconds(kForcedSettleUs);
  // wait_for_autoneg also decides whether a forced link is waited for.
  if (!hw->phy.wait_for_autoneg) return GAVRA_SUCCESS;
  GAVRA_LOG(waiting, name);
  return WaitForcedLink(hw, name);
}

int32_t gavra_phy_force_speed_duplex_yopa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return ForceWithCrossover(hw, __func__, kYopaPortControl, kYopaAutoMdix | kYopaForceMdix, "%s: YOPA PSCR: %X\n",
                            "%s: Waiting for forced speed/duplex link on YOPA phy.\n");
}

int32_t gavra_phy_force_speed_duplex_yoki(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return ForceWithCrossover(hw, __func__, kYokiMiscControl, kYokiAutoMdixMask, "%s: YOKI PMC: %X\n",
                            "%s: Waiting for forced speed/duplex link on YOKI phy.\n");
}

int32_t gavra_phy_force_speed_duplex_gvqu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t ret = ForceOnControl(hw);
  if (ret) return ret;
  AdlOsDelayMicroseconds(kForcedSettleUs);
  if (!hw->phy.wait_for_autoneg) return GAVRA_SUCCESS;
  GAVRA_LOG("%s: Waiting for forced speed/duplex link on gvqu phy\n", __func__);
  return WaitForcedLink(hw, __func__);
}

int32_t gavra_phy_force_speed_duplex_m88(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  uint16_t data = 0;
  int32_t ret;
  // Every type but gvxa gets forced MDI by clearing both crossover bits of register 16.
  if (phy->type != gavra_phy_gvxa) {
    // A forced link has no crossover resolution: MDI.
    ret = ReadReg(hw, kM88SpecificControl, &data);
    if (ret) return ret;
    data &= static_cast<uint16_t>(~kM88MdiMask);
    ret = WriteReg(hw, kM88SpecificControl, data);
    if (ret) return ret;
    AdlDebugPrint(kDebugMaskRegisters, "%s: M88E1000 PSCR: %X\n", __func__, (unsigned)data);
  }
  ret = ForceOnControl(hw);
  if (ret) return ret;
  // The software reset applies the forced control value.
  ret = phy->ops.sw_reset(hw);
  if (ret) return ret;
  // The DSP work-around applies to m88-type PHYs except the identifiers in kM88NoDspFix.
  bool dsp_fix = phy->type == gavra_phy_m88 && !IsM88Gen2WithoutDspFix(phy->id);
  if (phy->wait_for_autoneg) {
    GAVRA_LOG("%s: Waiting for forced speed/duplex link on M88 phy.\n", __func__);
    bool link = false;
    ret = gavra_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkUs, &link);
    if (ret) return ret;
    if (!link) {
      // After a failed first wait, PHYs with the work-around get page address 0x1D and a DSP reset
      // pulse; the others only log.
      if (dsp_fix) {
        ret = WriteReg(hw, kM88PageAddress, kM88ForcedLinkFix);
        if (ret) return ret;
        ret = gavra_phy_reset_dsp_generic(hw);
        if (ret) return ret;
      } else {
        GAVRA_LOG("%s: Link taking longer than expected.\n", __func__);
      }
    }
    // Only an error from the second wait is passed on; a missing link is not.
    ret = gavra_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkUs, &link);
    if (ret) return ret;
  }
  // This runs even when no wait was made: downshift bits 0x0070 in register 20 and the assert bit
  // in register 16 are set again.
  if (dsp_fix) {
    ret = ReadReg(hw, kM88ExtSpecificControl, &data);
    if (ret) return ret;
    ret = WriteReg(hw, kM88ExtSpecificControl, static_cast<uint16_t>(data | kM88DownshiftSet));
    if (ret) return ret;
    ret = ReadReg(hw, kM88SpecificControl, &data);
    if (ret) return ret;
    ret = WriteReg(hw, kM88SpecificControl, static_cast<uint16_t>(data | kM88AssertCrs));
  }
  // ret holds the status of the last operation that ran.
  return ret;
}

int32_t gavra_phy_reset_dsp_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!hw->phy.ops.write_reg) return GAVRA_SUCCESS;
  // The pulse writes 0x00C1 and then 0 to page data register 30. The page address must already be
  // set, as at the work-around above.
  int32_t ret = WriteReg(hw, kM88PageData, kM88DspResetValue);
  if (ret) return ret;
  return WriteReg(hw, kM88PageData, 0);
}

int32_t gavra_set_d3_lplu_state_generic(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  if (!phy->ops.read_reg) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t ret = ReadReg(hw, kPowerManagement, &data);
  if (ret) return ret;
  // Disabling clears the D3 bit, then sets or clears the downshift bit per phy->veloshift. Any
  // other veloshift value leaves register 16 alone.
  if (!active) {
    ret = WriteReg(hw, kPowerManagement, static_cast<uint16_t>(data & ~kD3Lplu));
    if (ret) return ret;
    if (phy->veloshift == GAVRA_VELOSHIFT_ON || phy->veloshift == GAVRA_VELOSHIFT_OFF) {
      ret = ReadReg(hw, kYopaPortConfig, &data);
      if (ret) return ret;
      if (phy->veloshift == GAVRA_VELOSHIFT_ON)
        data |= kVeloshift;
      else
        data &= static_cast<uint16_t>(~kVeloshift);
      ret = WriteReg(hw, kYopaPortConfig, data);
    }
    return ret;
  }
  uint16_t advertised = phy->autoneg_advertised;
  // Low-power link-up is enabled only when one of the three full advertisement sets is in use;
  // otherwise success is returned with no change.
  if (advertised != GAVRA_ALL_SPEED_DUPLEX && advertised != GAVRA_ALL_NOT_GIG && advertised != GAVRA_ALL_10_SPEED)
    return GAVRA_SUCCESS;
  ret = WriteReg(hw, kPowerManagement, static_cast<uint16_t>(data | kD3Lplu));
  if (ret) return ret;
  // Low-power link-up picks the lowest speed itself; a downshift would fight it.
  ret = ReadReg(hw, kYopaPortConfig, &data);
  if (ret) return ret;
  return WriteReg(hw, kYopaPortConfig, static_cast<uint16_t>(data & ~kVeloshift));
}

// Writing back a control value that was never read would set whatever the variable held; a
// failed read leaves the PHY as it is.
void gavra_power_up_phy_copper(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t control = 0;
  if (ReadReg(hw, kControl, &control)) return;
  // Power-up clears bit 11 of register 0.
  control &= static_cast<uint16_t>(~kControlPowerDown);
  // gvxa also has its own power-down bit in register 16. That bit is cleared before register 0 is
  // written, and is skipped if it cannot be read.
  if (hw->phy.type == gavra_phy_gvxa) {
    uint16_t data = 0;
    if (!ReadReg(hw, kM88SpecificControl, &data))
      WriteReg(hw, kM88SpecificControl, static_cast<uint16_t>(data & ~kGvxaPowerDown));
  }
  WriteReg(hw, kControl, control);
}

void gavra_power_down_phy_copper(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t control = 0;
  if (ReadReg(hw, kControl, &control)) return;
  // Power-down sets bit 11 of register 0; gvxa's own bit is set in register 16 first.
  control |= kControlPowerDown;
  if (hw->phy.type == gavra_phy_gvxa) {
    uint16_t data = 0;
    if (!ReadReg(hw, kM88SpecificControl, &data))
      WriteReg(hw, kM88SpecificControl, static_cast<uint16_t>(data | kGvxaPowerDown));
  }
  WriteReg(hw, kControl, control);
  // The PHY is given 1 ms after the power-down write.
  AdlOsDelayMilliseconds(kPowerDownWaitMs);
}

int32_t gavra_link_stall_workaround_yoxi(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Only gvra PHYs are handled; every other type returns success at once.
  if (hw->phy.type != gavra_phy_gvra) return GAVRA_SUCCESS;
  uint16_t data = 0;
  // An unread control register says nothing about loopback: leave the PHY alone.
  if (ReadReg(hw, kControl, &data)) return GAVRA_SUCCESS;
  // In loopback the work-around is skipped.
  if (data & kControlLoopback) return GAVRA_SUCCESS;
  int32_t ret = ReadReg(hw, kYoxiStatus, &data);
  if (ret) return ret;
  // Both bits 15 and 11 with bit 10 must be set while bits 14 and 10 are clear. For example,
  // 0x8C40 & 0xCC00 = 0x8C00 matches, but 0xCC00 does not.
  if ((data & kYoxiStallMask) != kYoxiStallValue) return GAVRA_SUCCESS;
  // After 200 ms, 0x0404 and then 0x0400 are written to page 776, register 16.
  AdlOsDelayMilliseconds(kStallWaitMs);
  ret = WriteReg(hw, kYoxiStallRegister, kYoxiStallFix);
  if (ret) return ret;
  return WriteReg(hw, kYoxiStallRegister, kYoxiStallRelease);
}
