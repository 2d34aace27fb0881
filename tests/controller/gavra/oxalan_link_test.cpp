// The chipset LAN family's link on a simulated chipset_lan controller and its PHY: link set-up,
// the link check with K1 and the duplex setting, latency tolerance and OBFF of type 24, EEE,
// and the interconnect lock-loss workaround of type 19.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/oxalan_board.h"

namespace {

using gavra_test::Access;
using gavra_test::GavraBoard;
using oxalan_test::kLanBus;
using oxalan_test::kLanDevice;
using oxalan_test::LanBoard;

constexpr char kGvqu[] = "phy_id = 0x01540050\n";  // PHY type 10
constexpr char kGvra[] = "phy_id = 0x004DD040\n";  // PHY type 9
constexpr char kYopa3[] = "phy_id = 0x02A80390\n";  // PHY type 6

constexpr uint32_t kCtrlSetLinkUp = 0x40, kCtrlSpeedBits = 0x300, kCtrlForceSpeed = 0x800;
constexpr uint32_t kCtrlExtSpeedBypass = 0x8000;
constexpr uint32_t kObff = 0x00F0, kHighWater = 0x00F4, kLtr = 0x00F8, kPba = 0x1000;
constexpr uint32_t kPauseTime = 0x0170, kRefreshTime = 0x5F40;
constexpr uint32_t kDuplexSetting = 0x6050, kK1Config = 0x6053, kPauseCopy = 0x603B;
constexpr uint32_t kSirlK1 = 7;
constexpr uint16_t kSirlK1Enable = 0x2;
constexpr uint32_t kNoGigabit = 0x48;  // PHY_CTRL bits 3 and 6
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// A chipset LAN controller of MAC type `type` with the family's MAC and NVM set-up done.
std::unique_ptr<GavraBoard> LanController(gavra_mac_type type, const std::string &nic_lines) {
  auto b = std::make_unique<GavraBoard>(LanBoard(nic_lines), std::vector<uint16_t>{}, 0, kLanBus, kLanDevice);
  if (!b->ok()) return b;
  gavra_hw *hw = b->hw.get();
  EXPECT_EQ(oxalan_test::SetUpMacAndNvm(*b, type), GAVRA_SUCCESS);
  hw->mac.autoneg = true;
  hw->mac.max_frame_size = 1522;
  hw->fc.requested_mode = GAVRA_FC_DEFAULT;
  return b;
}

// The PHY and the copper link set up as the family does it, and the time for the partner to
// negotiate.
void BringUpPhy(GavraBoard &b) {
  gavra_hw *hw = b.hw.get();
  if (hw->mac.type >= gavra_sxalan)
    ASSERT_EQ(gavra_init_phy_params_sxalan(hw), GAVRA_SUCCESS);
  else
    ASSERT_EQ(gavra_init_phy_params_oxalan(hw), GAVRA_SUCCESS);
  hw->phy.autoneg_advertised = hw->phy.autoneg_mask;
  ASSERT_EQ(hw->mac.ops.setup_link(hw), GAVRA_SUCCESS);
  AdlOsDelayMilliseconds(2000);
  hw->mac.link_check_pending = true;
}

uint16_t Phy(gavra_hw *hw, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(hw->phy.ops.read_reg(hw, reg, &value), GAVRA_SUCCESS) << reg;
  return value;
}

uint16_t Interconnect(gavra_hw *hw, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(gavra_read_sirl_reg_generic(hw, reg, &value), GAVRA_SUCCESS) << reg;
  return value;
}

// The last value the code wrote to a MAC register; `none` when it wrote none.
uint32_t LastWrite(const std::vector<Access> &accesses, uint32_t offset, uint32_t none = kSentinel) {
  uint32_t value = none;
  for (const Access &a : accesses)
    if (a.write && a.offset == offset) value = a.value;
  return value;
}

// ---- Link set-up and the whole link check ------------------------------------------------------

// Set-up on both copper routines, then the link check at the link the partner negotiated.
TEST(OxalanLink, SetUpThenCheckAtARealLink) {
  struct Case {
    const char *name;
    gavra_mac_type type;
    const char *phy;
    bool interconnect;  // the older copper set-up also programs the interconnect
  } cases[] = {
      {"type 22, PHY type 9", gavra_sxalan, kGvra, true},
      {"type 24, PHY type 10", gavra_sx_dorn, kGvqu, false},
  };
  for (const Case &c : cases) {
    auto b = LanController(c.type, c.phy);
    ASSERT_TRUE(b->ok()) << b->error();
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(gavra_init_phy_params_sxalan(hw), GAVRA_SUCCESS) << c.name;
    hw->phy.autoneg_advertised = hw->phy.autoneg_mask;
    b->SetBar0(kPba, 26);
    hw->fc.pause_time = 0x0680;
    hw->fc.refresh_time = 0x0400;
    b->TakeAccesses();
    ASSERT_EQ(hw->mac.ops.setup_link(hw), GAVRA_SUCCESS) << c.name;
    std::vector<Access> accesses = b->TakeAccesses();
    EXPECT_EQ(hw->fc.current_mode, GAVRA_FC_FULL) << c.name;
    EXPECT_TRUE(b->Bar0(GAVRA_CTRL) & kCtrlSetLinkUp) << c.name;
    EXPECT_NE(b->Log().find("gavra_setup_link_oxalan: After fix-ups FlowControl is now = 3"), std::string::npos);
    EXPECT_EQ(b->Bar0(kPauseTime), 0x0680u) << c.name;
    EXPECT_EQ(b->Bar0(kRefreshTime), 0x0400u) << c.name;
    EXPECT_EQ(Phy(hw, kPauseCopy), 0x0680u) << c.name;
    EXPECT_EQ(Interconnect(hw, 4) == 0xFFFF && (Interconnect(hw, 9) & 0x3F) == 0x3F, c.interconnect) << c.name;

    AdlOsDelayMilliseconds(2000);
    hw->mac.link_check_pending = true;
    EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_FALSE(hw->mac.link_check_pending) << c.name;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(hw->mac.ops.get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(speed, 1000u) << c.name;
    EXPECT_FALSE(b->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

// The firmware owns the link while it blocks PHY resets: set-up leaves everything as it was.
TEST(OxalanLink, SetUpLeavesABlockedLinkToTheFirmware) {
  auto b = LanController(gavra_sx_dorn, std::string(kGvqu) + "phy_reset_blocked = 1\n");
  ASSERT_TRUE(b->ok()) << b->error();
  gavra_hw *hw = b->hw.get();
  hw->phy.ops.check_reset_block = gavra_check_reset_block_oxalan;
  b->TakeAccesses();
  EXPECT_EQ(gavra_setup_link_oxalan(hw), GAVRA_SUCCESS);
  EXPECT_EQ(b->Writes(), 0u);
  EXPECT_EQ(hw->fc.requested_mode, GAVRA_FC_DEFAULT);
}

// Without link the check only reports; under a PHY that fails every cycle it ends in the error.
TEST(OxalanLink, CheckWithoutLinkAndUnderAPhyFault) {
  {
    auto b = LanController(gavra_sx_dorn, std::string(kGvqu) + "link_partner = 0\n");
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    hw->family_data.oxalan.partner_eee_ability = 0x6;
    EXPECT_EQ(gavra_check_for_copper_link_oxalan(hw), GAVRA_SUCCESS);
    EXPECT_TRUE(hw->mac.link_check_pending);
    EXPECT_EQ(hw->family_data.oxalan.partner_eee_ability, 0u);
  }
  {
    auto b = LanController(gavra_sx_dorn, std::string(kGvqu) + "fault_mdic_error = 1\n");
    ASSERT_TRUE(b->ok()) << b->error();
    gavra_hw *hw = b->hw.get();
    hw->phy.ops.read_reg = gavra_read_phy_reg_yoxi;
    hw->phy.ops.write_reg = gavra_write_phy_reg_yoxi;
    hw->phy.ops.acquire = gavra_acquire_swflag_oxalan;
    hw->phy.ops.release = gavra_release_swflag_oxalan;
    hw->phy.addr = 1;
    hw->phy.type = gavra_phy_gvqu;
    hw->mac.link_check_pending = true;
    b->SetBar0(kLtr, kSentinel);
    EXPECT_EQ(gavra_check_for_copper_link_oxalan(hw), GAVRA_ERR_PHY);
    EXPECT_TRUE(hw->mac.link_check_pending);
    EXPECT_EQ(b->Bar0(kLtr), kSentinel) << "nothing reported after the failure";
  }
}

// ---- The duplex setting of types 22 and 23 ------------------------------------------------------

uint32_t failing_reg = 0;
std::vector<uint32_t> phy_writes;
int32_t ReadFailingOne(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  if (offset == failing_reg) return GAVRA_ERR_PHY;
  return gavra_read_phy_reg_yoxi(hw, offset, data);
}
int32_t WriteRecorded(gavra_hw *hw, uint32_t offset, uint16_t data) {
  phy_writes.push_back(offset);
  return gavra_write_phy_reg_yoxi(hw, offset, data);
}

// Bits 12-14 of page 770 register 16 follow the duplex; a read that fails writes nothing back and
// the check goes on to the end.
TEST(OxalanLink, DuplexSettingFollowsTheLinkAndIsNotWrittenAfterAFailedRead) {
  struct Case {
    const char *name;
    const char *partner;
    bool read_fails;
    uint16_t expected;
  } cases[] = {
      {"1000 full duplex", "link_partner = 0x20\n", false, 0x0123},
      {"100 half duplex", "link_partner = 0x04\n", false, 0x1123},
      {"read fails", "link_partner = 0x20\n", true, 0x7123},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sxalan, std::string(kGvra) + c.partner);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(hw->phy.ops.write_reg(hw, kDuplexSetting, 0x7123), GAVRA_SUCCESS);
    failing_reg = c.read_fails ? kDuplexSetting : 0xFFFFFFFFu;
    phy_writes.clear();
    hw->phy.ops.read_reg = ReadFailingOne;
    hw->phy.ops.write_reg = WriteRecorded;
    EXPECT_EQ(gavra_check_for_copper_link_oxalan(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_FALSE(hw->mac.link_check_pending) << c.name;
    bool written = false;
    for (uint32_t reg : phy_writes) written |= reg == kDuplexSetting;
    EXPECT_EQ(written, !c.read_fails) << c.name;
    hw->phy.ops.read_reg = gavra_read_phy_reg_yoxi;
    EXPECT_EQ(Phy(hw, kDuplexSetting), c.expected) << c.name;
  }
}

// ---- K1 -----------------------------------------------------------------------------------------

// Type 22: without link K1 follows the NVM; at a 1000 Mb/s link (PHY register 17 of type 9, 26 of
// type 10) it is off whatever the NVM says.
// Every switch pulses forced speed with the speed bypassed and puts both registers back.
TEST(OxalanLink, K1OnType22) {
  struct Case {
    const char *name;
    const char *phy;
    const char *partner;
    bool link;
    bool from_nvm;
    bool k1;
    uint16_t config;
  } cases[] = {
      {"no link, NVM allows", kGvra, "link_partner = 0\n", false, true, true, 0x4100},
      {"no link, NVM forbids", kGvra, "link_partner = 0\n", false, false, false, 0x4100},
      {"1000 Mb/s, NVM allows", kGvra, "link_partner = 0x20\n", true, true, false, 0x0100},
      {"100 Mb/s, NVM allows", kGvra, "link_partner = 0x08\n", true, true, true, 0x0100},
      {"PHY type 10, 1000 Mb/s", kGvqu, "link_partner = 0x20\n", true, true, false, 0x0100},
      {"PHY type 10, 100 Mb/s", kGvqu, "link_partner = 0x08\n", true, true, true, 0x0100},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sxalan, std::string(c.phy) + c.partner);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    hw->family_data.oxalan.k1_from_nvm = c.from_nvm;
    ASSERT_EQ(gavra_write_sirl_reg_generic(hw, kSirlK1, c.k1 ? 0x0100 : 0x0102), GAVRA_SUCCESS);
    uint32_t ctrl = b->Bar0(GAVRA_CTRL), ctrl_ext = b->Bar0(GAVRA_CTRL_EXT);
    b->TakeAccesses();
    EXPECT_EQ(gavra_k1_gig_workaround_yoxi(hw, c.link), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(Interconnect(hw, kSirlK1), c.k1 ? 0x0102 : 0x0100) << c.name;
    EXPECT_EQ(Phy(hw, kK1Config), c.config) << c.name;
    bool pulsed = false, bypassed = false;
    for (const Access &a : b->TakeAccesses()) {
      if (a.write && a.offset == GAVRA_CTRL)
        pulsed |= (a.value & kCtrlForceSpeed) && !(a.value & kCtrlSpeedBits);
      if (a.write && a.offset == GAVRA_CTRL_EXT) bypassed |= (a.value & kCtrlExtSpeedBypass) != 0;
    }
    EXPECT_TRUE(pulsed && bypassed) << c.name;
    EXPECT_EQ(b->Bar0(GAVRA_CTRL), ctrl) << c.name;
    EXPECT_EQ(b->Bar0(GAVRA_CTRL_EXT), ctrl_ext) << c.name;
    EXPECT_FALSE(b->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

TEST(OxalanLink, K1WorkaroundsLeaveOtherTypesAlone) {
  for (gavra_mac_type type : {gavra_oxalan, gavra_sxblan, gavra_sx_dorn}) {
    auto b = LanController(type, kGvqu);
    ASSERT_TRUE(b->ok()) << b->error();
    b->TakeAccesses();
    EXPECT_EQ(gavra_k1_gig_workaround_yoxi(b->hw.get(), true), GAVRA_SUCCESS) << type;
    if (type != gavra_sxblan) {
      EXPECT_EQ(gavra_k1_workaround_yoti(b->hw.get()), GAVRA_SUCCESS) << type;
    }
    EXPECT_TRUE(b->TakeAccesses().empty()) << type;
  }
}

// Type 23 keys its K1 setting on the resolved link of PHY register 26: at 1000 Mb/s the gigabit
// setting and no K1 hold, below it the slower setting with the hold, and nothing at all while the
// link is not resolved.
TEST(OxalanLink, K1OnType23FollowsTheResolvedSpeed) {
  struct Case {
    const char *name;
    const char *partner;
    uint32_t setting;
    uint16_t eee_hold;
    uint16_t gigabit;  // page 770 register 17
  } cases[] = {
      {"1000 Mb/s", "link_partner = 0x20\n", 7, 0, 0x0001},
      {"100 Mb/s", "link_partner = 0x08\n", 3, 0x0080, 0x0101},
      {"10 Mb/s", "link_partner = 0x02\n", 3, 0x0080, 0x0101},
      {"not resolved", "link_partner = 0\n", 0x5, 0x0000, 0x0101},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sxblan, std::string(kGvqu) + c.partner);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    b->SetBar0(0x0024, 0x5);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x6094, 0x0000), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x6051, 0x0101), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_k1_workaround_yoti(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(b->Bar0(0x0024) & 7, c.setting) << c.name;
    EXPECT_EQ(Phy(hw, 0x6094), c.eee_hold) << c.name;
    EXPECT_EQ(Phy(hw, 0x6051), c.gigabit) << c.name;
  }
}

// The devices 0x1559 and 0x155A: K1 off around the gigabit flag, the in-band delay and the
// 10 Mb/s flag by speed, all from the link check.
TEST(OxalanLink, K1AtLinkChangesOfTheType24Devices) {
  struct Case {
    const char *name;
    const char *partner;
    uint32_t set, clear;  // in 0x0010 as read
    uint16_t delay;       // page 770 register 18
  } cases[] = {
      {"1000 Mb/s", "link_partner = 0x20\n", 0x100, 0x000, 0x00FF},
      {"100 Mb/s full duplex", "link_partner = 0x08\n", 0x000, 0x100, 0x00FF},
      {"100 Mb/s half duplex", "link_partner = 0x04\n", 0x000, 0x300, 0x05FF},
      {"10 Mb/s", "link_partner = 0x02\n", 0x200, 0x100, 0x32FF},
      {"no link", "link_partner = 0\n", 0x000, 0x100, 0x00FF},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sx_dorn, std::string(kGvqu) + c.partner);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    hw->device_id = 0x155A;
    b->SetBar0(kPba, 26);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x6052, 0x00FF), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_sirl_reg_generic(hw, kSirlK1, 0x0102), GAVRA_SUCCESS);
    b->TakeAccesses();
    uint32_t before = b->Bar0(0x0010);
    EXPECT_EQ(gavra_check_for_copper_link_oxalan(hw), GAVRA_SUCCESS) << c.name;
    std::vector<Access> accesses = b->TakeAccesses();
    EXPECT_EQ(LastWrite(accesses, 0x0010), (before & ~c.clear) | c.set) << c.name;
    EXPECT_EQ(Phy(hw, 0x6052), c.delay) << c.name;
    EXPECT_EQ(Interconnect(hw, kSirlK1), 0x0102) << c.name << ": K1 as it was";
    bool k1_off = false;
    for (const Access &a : accesses)
      k1_off |= a.write && a.offset == GAVRA_SIRL && (a.value >> 16 & 0x1F) == kSirlK1 && !(a.value & kSirlK1Enable);
    EXPECT_EQ(k1_off, c.set == 0x100) << c.name;
    EXPECT_FALSE(b->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

// Type 23 at 10 Mb/s half duplex: the link check sets 0x0410 and clears EMI 0x3412.
TEST(OxalanLink, TenHalfOnType23) {
  struct Case {
    const char *name;
    const char *partner;
    bool quirk;
  } cases[] = {
      {"10 half", "link_partner = 0x01\n", true},
      {"10 full", "link_partner = 0x02\n", false},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sxblan, std::string(kGvqu) + c.partner);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(hw->phy.ops.acquire(hw), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_emi_reg_locked(hw, 0x3412, 0x1234), GAVRA_SUCCESS);
    hw->phy.ops.release(hw);
    b->TakeAccesses();
    EXPECT_EQ(gavra_check_for_copper_link_oxalan(hw), GAVRA_SUCCESS) << c.name;
    std::vector<Access> accesses = b->TakeAccesses();
    EXPECT_EQ(LastWrite(accesses, 0x0410, 0) & 0x3FF, c.quirk ? 0xFFu : 0u) << c.name;
    uint16_t emi = 0;
    ASSERT_EQ(hw->phy.ops.acquire(hw), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_read_emi_reg_locked(hw, 0x3412, &emi), GAVRA_SUCCESS);
    hw->phy.ops.release(hw);
    EXPECT_EQ(emi, c.quirk ? 0u : 0x1234u) << c.name;
  }
}

// PHY type 7 takes its crossover from phy.mdix in register 28.
TEST(OxalanLink, CopperSetUpOfPhyType7) {
  struct Case {
    const char *name;
    uint8_t mdix;
    uint16_t bits;  // 6 and 7 of register 28
  } cases[] = {{"force MDI", 1, 0x00}, {"force MDI-X", 2, 0x40}, {"automatic", 0, 0x80}, {"automatic, 1000", 3, 0x80}};
  // Bit 6 is left as it was when the crossover is automatic.
  for (const Case &c : cases) {
    auto b = LanController(gavra_oxblan, "phy_id = 0x02A80310\n");
    ASSERT_TRUE(b->ok()) << b->error();
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(gavra_init_phy_params_oxalan(hw), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.type, gavra_phy_yoki);
    hw->phy.autoneg_advertised = hw->phy.autoneg_mask;
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 28, 0x0081), GAVRA_SUCCESS);
    hw->phy.mdix = c.mdix;
    EXPECT_EQ(hw->mac.ops.setup_media_link(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(Phy(hw, 28) & 0xC1, c.bits | 0x01) << c.name;
    EXPECT_EQ(Interconnect(hw, 4), 0xFFFF) << c.name;
  }
}

// ---- Latency tolerance and OBFF of type 24 --------------------------------------------------------

// 26 KB of buffer, 1522-byte frames at 1000 Mb/s under the board's larger maxima: 188640 ns,
// scale 2 value 185 in both halves, and flushing starts 3 KB from the top.
TEST(OxalanLink, LatencyToleranceAtAGigabitLink) {
  auto b = LanController(gavra_sx_dorn, kGvqu);
  ASSERT_TRUE(b->ok()) << b->error();
  ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
  gavra_hw *hw = b->hw.get();
  b->SetBar0(kPba, 26);
  b->SetBar0(kHighWater, 0xFFFFFFE0u);
  b->SetBar0(kObff, 0x12340000u);
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(b->Bar0(kLtr), 0xC8B988B9u);
  EXPECT_EQ(b->Bar0(kHighWater), 0xFFFFFFE3u);
  EXPECT_EQ(b->Bar0(kObff), 0x12341001u);
}

TEST(OxalanLink, LatencyToleranceWithoutLink) {
  auto b = LanController(gavra_sx_dorn, kGvqu);
  ASSERT_TRUE(b->ok()) << b->error();
  b->SetBar0(kHighWater, 0xFFFFFFFFu);
  b->SetBar0(kObff, 0x12340000u);
  b->SetBar0(kLtr, kSentinel);
  b->hw->mac.max_frame_size = 0;  // not looked at without link
  EXPECT_EQ(gavra_platform_pm_sx_dorn(b->hw.get(), false), GAVRA_SUCCESS);
  EXPECT_EQ(b->Bar0(kLtr), 0x40000000u);
  EXPECT_EQ(b->Bar0(kHighWater), 0xFFFFFFE0u);
  EXPECT_EQ(b->Bar0(kObff), 0x12341001u);
}

uint16_t link_speed = 0;
int32_t FixedSpeed(gavra_hw *, uint16_t *speed, uint16_t *duplex) {
  *speed = link_speed;
  *duplex = 2;
  return GAVRA_SUCCESS;
}

// The encoding's edges, the platform's maxima and the high-water mark's range; a refusal writes
// nothing. The speed is given outright so that every latency is reachable.
TEST(OxalanLink, LatencyEncodingEdgesAndRefusals) {
  struct Case {
    const char *name;
    const char *maxima;
    uint32_t pba;
    uint32_t max_frame;
    uint16_t speed;
    int32_t result;
    uint32_t ltr;  // the refusals: the message instead
    uint32_t high_water;
    const char *message;
  } cases[] = {
      {"1023 ns keeps scale 0", "", 2, 1, 16000, GAVRA_SUCCESS, 0xC3FF83FF, 0, nullptr},
      {"1024 ns is scale 1 value 32", "", 1, 448, 1000, GAVRA_SUCCESS, 0xC4208420, 1, nullptr},
      {"a smaller platform maximum clamps", "ltr_max_snoop = 0x0805\nltr_max_nosnoop = 0x0803\n", 26, 1522, 1000,
       GAVRA_SUCCESS, 0xC8058805, 26, nullptr},
      {"the larger maximum counts", "ltr_max_snoop = 0x0803\nltr_max_nosnoop = 0x0805\n", 26, 1522, 1000,
       GAVRA_SUCCESS, 0xC8058805, 26, nullptr},
      {"scale above 5", "", 0xFFFF, 1522, 10, GAVRA_ERR_CONFIG, 0, 0,
       "gavra_platform_pm_sx_dorn: Invalid LTR latency scale 6\n"},
      {"high-water mark above 31", "ltr_max_snoop = 0x0805\nltr_max_nosnoop = 0x0805\n", 40, 1522, 1000,
       GAVRA_ERR_CONFIG, 0, 0, "gavra_platform_pm_sx_dorn: Invalid high water mark 40\n"},
      {"high-water mark below 0", "", 1000, 1, 1000, GAVRA_ERR_CONFIG, 0, 0,
       "gavra_platform_pm_sx_dorn: Invalid high water mark -23\n"},
      {"no frame size", "", 26, 0, 1000, GAVRA_ERR_CONFIG, 0, 0, "gavra_platform_pm_sx_dorn: max_frame_size not set.\n"},
      {"no speed", "", 26, 1522, 0, GAVRA_ERR_CONFIG, 0, 0, "gavra_platform_pm_sx_dorn: Speed not set.\n"},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sx_dorn, std::string(kGvqu) + c.maxima);
    ASSERT_TRUE(b->ok()) << b->error();
    gavra_hw *hw = b->hw.get();
    hw->mac.max_frame_size = c.max_frame;
    hw->mac.ops.get_link_up_info = FixedSpeed;
    link_speed = c.speed;
    b->SetBar0(kPba, c.pba);
    for (uint32_t reg : {kObff, kHighWater, kLtr}) b->SetBar0(reg, kSentinel);
    EXPECT_EQ(gavra_platform_pm_sx_dorn(hw, true), c.result) << c.name;
    if (c.message == nullptr) {
      EXPECT_EQ(b->Bar0(kLtr), c.ltr) << c.name;
      EXPECT_EQ(b->Bar0(kHighWater), (kSentinel & ~0x1Fu) | c.high_water) << c.name;
    } else {
      EXPECT_NE(b->Log().find(c.message), std::string::npos) << c.name;
      for (uint32_t reg : {kObff, kHighWater, kLtr}) EXPECT_EQ(b->Bar0(reg), kSentinel) << c.name;
    }
  }
}

TEST(OxalanLink, LatencyDecoding) {
  struct Case {
    uint16_t encoded;
    uint32_t ns;
  } cases[] = {
      {0x0000, 0}, {0x03FF, 1023}, {0x0420, 1024}, {0x08B9, 189440}, {0x1003, 3145728}, {0x1C01, 8},
      {0x17FF, 1023u << 25}, {0xE3FF, 1023},  // bits above the scale are not part of it
  };
  for (const Case &c : cases) EXPECT_EQ(gavra_decode_ltr_latency(c.encoded), c.ns) << c.encoded;
}

TEST(OxalanLink, ObffTimerKeepsTheLowHalf) {
  auto b = LanController(gavra_sx_dorn, kGvqu);
  ASSERT_TRUE(b->ok()) << b->error();
  gavra_hw *hw = b->hw.get();
  ASSERT_EQ(hw->mac.ops.set_obff_timer, gavra_set_obff_timer_sx_dorn);
  struct Case {
    uint32_t timer;
    uint32_t high;
  } cases[] = {{1000, 256}, {0x1FFFFF, 0x1893}, {3, 0}};
  for (const Case &c : cases) {
    b->SetBar0(kObff, 0xABCD5A5Au);
    EXPECT_EQ(hw->mac.ops.set_obff_timer(hw, c.timer), GAVRA_SUCCESS);
    EXPECT_EQ(b->Bar0(kObff), c.high << 16 | 0x5A5Au) << c.timer;
  }
}

// ---- EEE ------------------------------------------------------------------------------------------

// PHY types 11 and 12 enable EEE at a speed both ends advertise, 100 Mb/s only with the partner at
// full duplex; with EEE off the partner is not even asked.
TEST(OxalanLink, EeeOnTheNewerPhys) {
  struct Case {
    const char *name;
    const char *phy;
    uint16_t partner_reg, advertised_reg;
    uint16_t partner, advertised;
    bool eee_off;
    uint16_t control;   // bits 13 and 14 of 0x6094
    uint16_t ability;   // what is kept of the partner's
  } cases[] = {
      {"type 11, both speeds", "phy_id = 0x01540090\n", 0x040F, 0x040E, 0x6, 0x6, false, 0x6000, 0x6},
      {"type 12, gigabit only", "phy_id = 0x015400A0\n", 0x8002, 0x8001, 0x6, 0x4, false, 0x4000, 0x6},
      {"type 11, partner at 100 half", "phy_id = 0x01540090\nlink_partner = 0x04\n", 0x040F, 0x040E, 0x2, 0x6,
       false, 0x0000, 0x0},
      {"type 12, EEE off", "phy_id = 0x015400A0\n", 0x8002, 0x8001, 0x6, 0x6, true, 0x0000, 0x0},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_sx_dorn, c.phy);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(hw->phy.ops.acquire(hw), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_emi_reg_locked(hw, c.partner_reg, c.partner), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(gavra_write_emi_reg_locked(hw, c.advertised_reg, c.advertised), GAVRA_SUCCESS) << c.name;
    hw->phy.ops.release(hw);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x6094, 0x6081), GAVRA_SUCCESS);
    hw->family_data.oxalan.eee_off = c.eee_off;
    EXPECT_EQ(gavra_set_eee_sxalan(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(Phy(hw, 0x6094), 0x0081 | c.control) << c.name;
    EXPECT_EQ(hw->family_data.oxalan.partner_eee_ability, c.ability) << c.name;
    EXPECT_FALSE(b->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG) << c.name;
  }
}

TEST(OxalanLink, EeeLeavesOtherPhysAlone) {
  auto b = LanController(gavra_sx_dorn, kGvqu);
  ASSERT_TRUE(b->ok()) << b->error();
  b->hw->phy.type = gavra_phy_gvqu;
  b->TakeAccesses();
  EXPECT_EQ(gavra_set_eee_sxalan(b->hw.get()), GAVRA_SUCCESS);
  EXPECT_TRUE(b->TakeAccesses().empty());
}

// ---- Lock loss ------------------------------------------------------------------------------------

// The PHY resets the code made: pulses of the reset line in device control.
uint32_t PhyResets(const std::vector<Access> &accesses) {
  uint32_t resets = 0;
  for (const Access &a : accesses) resets += a.write && a.offset == GAVRA_CTRL && (a.value & GAVRA_CTRL_PHY_RST);
  return resets;
}

TEST(OxalanLink, LockLossIsOnlyForType19) {
  for (gavra_mac_type type : {gavra_oxblan, gavra_oxclan, gavra_sxalan, gavra_sxblan, gavra_sx_dorn}) {
    auto b = LanController(type, kGvqu);
    ASSERT_TRUE(b->ok()) << b->error();
    gavra_hw *hw = b->hw.get();
    b->TakeAccesses();
    gavra_set_sirl_lock_loss_workaround_oxalan(hw, true);
    EXPECT_FALSE(hw->family_data.oxalan.lock_loss_workaround) << type;
    EXPECT_FALSE(gavra_get_sirl_lock_loss_workaround_oxalan(hw)) << type;
    EXPECT_EQ(gavra_sirl_lock_loss_workaround_oxalan(hw), GAVRA_SUCCESS) << type;
    EXPECT_TRUE(b->TakeAccesses().empty()) << type;
    EXPECT_NE(b->Log().find("gavra_get_sirl_lock_loss_workaround_oxalan: Workaround applies to OXB-A only."),
              std::string::npos);
  }
}

// Type 19 at a gigabit link: a lock that stays lost through ten PHY resets ends with gigabit
// disabled and -2; a lock regained after resets, or never lost, gives 0.
TEST(OxalanLink, LockLossOnType19) {
  struct Case {
    const char *name;
    const char *lines;
    bool enabled;
    uint16_t lock;  // written to page 770 register 19 before the check
    uint32_t resets;
    int32_t result;
  } cases[] = {
      {"lock lost for good", "fault_interconnect_lock_lost = 1\n", true, 0x0000, 10, GAVRA_ERR_PHY},
      {"lock regained by a reset", "", true, 0x0002, 1, GAVRA_SUCCESS},
      {"lock held", "", true, 0x0000, 0, GAVRA_SUCCESS},
      {"workaround off", "fault_interconnect_lock_lost = 1\n", false, 0x0000, 0, GAVRA_SUCCESS},
  };
  for (const Case &c : cases) {
    auto b = LanController(gavra_oxalan, std::string(kYopa3) + c.lines);
    ASSERT_TRUE(b->ok()) << b->error();
    ASSERT_NO_FATAL_FAILURE(BringUpPhy(*b));
    gavra_hw *hw = b->hw.get();
    ASSERT_EQ(hw->phy.type, gavra_phy_yopa_3);
    ASSERT_EQ(hw->phy.ops.hw_reset, gavra_phy_hw_reset_oxalan);
    EXPECT_TRUE(gavra_get_sirl_lock_loss_workaround_oxalan(hw)) << "set up enabled";
    gavra_set_sirl_lock_loss_workaround_oxalan(hw, c.enabled);
    EXPECT_EQ(gavra_get_sirl_lock_loss_workaround_oxalan(hw), c.enabled);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, kK1Config, c.lock), GAVRA_SUCCESS);
    b->SetBar0(GAVRA_PHY_CTRL, 0);
    b->TakeAccesses();
    uint64_t start = b->NowUs();
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(hw->mac.ops.get_link_up_info(hw, &speed, &duplex), c.result) << c.name;
    EXPECT_EQ(speed, 1000u) << c.name;
    EXPECT_EQ(PhyResets(b->TakeAccesses()), c.resets) << c.name;
    EXPECT_GE(b->NowUs() - start, 5000u * c.resets) << c.name;
    EXPECT_EQ(b->Bar0(GAVRA_PHY_CTRL) & kNoGigabit, c.result ? kNoGigabit : 0u) << c.name;
  }
}

}  // namespace
