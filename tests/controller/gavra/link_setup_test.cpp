// Copper link set-up, flow-control resolution and the fiber/SerDes link of the controller code
// on the simulated PHY and link partner, with the slots a family would install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

constexpr uint32_t kCtrlSetLinkUp = 0x40, kCtrlForceSpeed = 0x800, kCtrlForceDuplex = 0x1000,
                   kCtrlSpeed100 = 0x100, kCtrlFullDuplex = 0x1, kCtrlRxPause = 0x08000000u,
                   kCtrlTxPause = 0x10000000u;
constexpr uint32_t kStatusLinkUp = 0x2;

// The family's copper set-up as the m88 families do it: the MAC takes link, speed and duplex
// from the PHY, the generation's settings, then the generic set-up.
int32_t FamilyCopperSetup(gavra_hw *hw) {
  // Link-up is set and both force bits are cleared first, so the MAC follows the speed and duplex
  // the PHY resolves. If the m88 settings fail, the function returns before the generic set-up, so
  // negotiation is never started on a PHY that was only partly configured.
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl | kCtrlSetLinkUp) & ~(kCtrlForceSpeed | kCtrlForceDuplex));
  int32_t ret = gavra_copper_link_setup_m88(hw);
  if (ret) return ret;
  return gavra_setup_copper_link_generic(hw);
}

// These are globals because the NVM slot is a plain function pointer with no context of its own.
// Every board in the file shares them, so a test that changes nvm_status must set it back to
// success before it ends.
uint16_t nvm_word = 0;
int32_t nvm_status = GAVRA_SUCCESS;
// Only the single word at offset 0x0F is expected. Any other request fails the running test
// through EXPECT but still hands back nvm_word and nvm_status, so a wrong offset shows up as a
// test failure rather than a crash.
int32_t FakeNvmRead(gavra_hw *, uint16_t offset, uint16_t words, uint16_t *data) {
  EXPECT_EQ(offset, 0x0Fu);
  EXPECT_EQ(words, 1u);
  *data = nvm_word;
  return nvm_status;
}

// The same id is written into the simulated PHY's description and into hw->phy.id, so the type
// looked up from it matches the PHY that answers on the bus.
constexpr uint32_t kM88Id = 0x01410C50;

// A pcie controller with a PHY at address 1 (an m88 unless told) and the link slots of a copper
// family.
std::unique_ptr<GavraBoard> CopperBoard(const std::string &nic_lines, const std::string &personality = "pcie",
                                        uint32_t phy_id = kM88Id) {
  // The PHY id is written as a decimal line ahead of the caller's lines. Each test's extra
  // settings (partner, pause bits, faults) therefore follow it in the board description.
  auto board = std::make_unique<GavraBoard>(
      gavra_test::NicBoard(personality, "phy_id = " + std::to_string(phy_id) + "\n" + nic_lines));
  // A board that failed to build is returned unchanged, so the caller's ASSERT on ok() can print
  // error().
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  hw->mac.type = gavra_gvjo;
  // The generic op tables are installed first, and the slot assignments below override them.
  // Swapping the two steps would let the generic init overwrite the family slots.
  gavra_init_mac_ops_generic(hw);
  gavra_init_phy_ops_generic(hw);
  hw->phy.ops.read_reg = gavra_read_phy_reg_mdic;
  hw->phy.ops.write_reg = gavra_write_phy_reg_mdic;
  hw->phy.ops.sw_reset = gavra_phy_sw_reset_generic;
  hw->phy.ops.force_speed_duplex = gavra_phy_force_speed_duplex_m88;
  hw->phy.addr = 1;
  hw->phy.id = phy_id;
  hw->phy.type = gavra_get_phy_type_from_id(phy_id);
  hw->phy.media_type = GAVRA_MEDIA_COPPER;
  // Mask and advertisement start equal, so by default the PHY is asked to advertise everything the
  // mask allows.
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.autoneg_advertised = 0x2F;
  // With wait_for_autoneg set, the copper set-up polls until negotiation ends or its check limit
  // runs out. The tests measure this wait in simulated microseconds.
  hw->phy.wait_for_autoneg = true;
  hw->mac.autoneg = true;
  hw->mac.ops.setup_media_link = FamilyCopperSetup;
  hw->mac.ops.check_for_link = gavra_check_for_copper_link_generic;
  hw->mac.ops.get_link_up_info = gavra_get_speed_and_duplex_copper_generic;
  // The set-up only calls the NVM slot when requested_mode is GAVRA_FC_DEFAULT. This fake then
  // supplies the word it decodes.
  hw->nvm.ops.read = FakeNvmRead;
  hw->fc.requested_mode = GAVRA_FC_FULL;
  hw->fc.pause_time = 0x0680;
  return board;
}

using gavra_test::DescribeFrames;

// These are the MDIO frames the simulated PHY has seen, reads included. Tests count them before
// and after a call to learn how much bus traffic that call made.
std::vector<sim::MdioFrame> Frames(GavraBoard &board) { return gavra_test::PhyFrames(board); }

// This goes through MDIC, so the read adds frames of its own. Take frame counts before calling it.
// A failed read is reported through EXPECT and returns 0.
uint16_t PhyRegister(GavraBoard &board, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(gavra_read_phy_reg_mdic(board.hw.get(), reg, &value), GAVRA_SUCCESS);
  return value;
}

// This searches the board's whole log, so a line written by any earlier call on the same board
// also matches.
bool Logged(GavraBoard &board, const std::string &text) { return board.Log().find(text) != std::string::npos; }

TEST(GavraLinkSetupTest, AutoNegotiationResolvesFlowControlAgainstThePartner) {
  // Each case pairs partner settings with the locally requested mode. It gives the mode the
  // resolution must end with, the log line it must print, and the CTRL pause bits it must leave.
  struct Case {
    const char *name;
    const char *lines;
    uint32_t requested;
    uint32_t mode;  // fc.current_mode after the set-up
    const char *text;
    uint32_t ctrl_pause;
  } cases[] = {
      {"full partner, full requested", "", GAVRA_FC_FULL, GAVRA_FC_FULL, "Flow Control = FULL.",
       kCtrlRxPause | kCtrlTxPause},
      {"full partner, receive requested", "", GAVRA_FC_RX_PAUSE, GAVRA_FC_RX_PAUSE,
       "Flow Control = Rx PAUSE frames only.", kCtrlRxPause},
      {"transmit only against both bits", "partner_pause = 3\n", GAVRA_FC_TX_PAUSE, GAVRA_FC_TX_PAUSE,
       "Flow Control = Tx PAUSE frames only.", kCtrlTxPause},
      {"asymmetric-only partner", "partner_pause = 2\n", GAVRA_FC_FULL, GAVRA_FC_RX_PAUSE,
       "Flow Control = Rx PAUSE frames only.", kCtrlRxPause},
      {"partner without pause", "partner_pause = 0\n", GAVRA_FC_FULL, GAVRA_FC_NONE, "Flow Control = NONE.", 0},
      {"half-duplex partner", "link_partner = 0x05\n", GAVRA_FC_FULL, GAVRA_FC_NONE, "Flow Control = FULL.", 0},
  };
  // Against a full-pause partner, the requested mode passes through unchanged. A partner with only
  // the asymmetric bit (2) turns FULL into Rx-only, and a partner with no pause bits gives NONE.
  // The half-duplex partner logs the FULL resolution yet ends with current_mode NONE and no CTRL
  // pause bits, so the log line alone does not show the final mode.
  for (const Case &c : cases) {
    // Each case builds a fresh board, so nothing logged or written by an earlier case can satisfy
    // this one's checks.
    auto board = CopperBoard(c.lines);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // The default FULL request from CopperBoard is overridden per case before the set-up reads it.
    hw->fc.requested_mode = c.requested;
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_setup_link_generic(hw), GAVRA_SUCCESS) << c.name;
    // Simulated time must pass at least one second, which proves the set-up really waited for the
    // partner instead of taking link at once.
    EXPECT_GE(board->NowUs() - start, 1000000u) << c.name << ": waited for the negotiation";
    EXPECT_TRUE(Logged(*board, "gavra_setup_copper_link_generic: Valid link established!!!\n")) << c.name;
    EXPECT_TRUE(Logged(*board, std::string("gavra_config_fc_after_link_up_generic: ") + c.text + "\n")) << c.name;
    EXPECT_EQ(hw->fc.current_mode, c.mode) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & (kCtrlRxPause | kCtrlTxPause), c.ctrl_pause) << c.name;
    // Every successful case leaves link_check_pending set, whatever mode was resolved.
    EXPECT_TRUE(hw->mac.link_check_pending) << c.name;
    // The pause frame's address, type and timer; thresholds only for a port that sends pause.
    EXPECT_EQ(board->Bar0(0x0028), 0x00C28001u) << c.name;
    EXPECT_EQ(board->Bar0(0x002C), 0x0100u) << c.name;
    EXPECT_EQ(board->Bar0(0x0030), 0x8808u) << c.name;
  }
}

TEST(GavraLinkSetupTest, WithoutCableTheSetUpEndsWithoutLinkAndSucceeds) {
  // With link_partner = 0 nothing answers the PHY's negotiation, so the set-up's wait runs to its
  // limit.
  auto board = CopperBoard("link_partner = 0\n");
  ASSERT_TRUE(board->ok()) << board->error();
  uint64_t start = board->NowUs();
  // The set-up still returns success without link. Only the log line and the STATUS bit show that
  // no link came.
  EXPECT_EQ(gavra_setup_link_generic(board->hw.get()), GAVRA_SUCCESS);
  uint64_t took = board->NowUs() - start;
  EXPECT_TRUE(Logged(*board, "gavra_setup_copper_link_generic: Unable to establish link!!!\n"));
  EXPECT_FALSE(Logged(*board, "Valid link established"));
  EXPECT_GE(took, 4500000u) << "45 checks 100 ms apart";
  // The upper bound proves the wait stops at its limit instead of running on.
  EXPECT_LT(took, 5000000u);
  EXPECT_EQ(board->Bar0(GAVRA_STATUS) & kStatusLinkUp, 0u);
}

TEST(GavraLinkSetupTest, DefaultFlowControlComesFromTheNvm) {
  struct Case {
    const char *name;
    uint16_t word;
    int32_t status;
    uint32_t requested;
  } cases[] = {{"no pause bits", 0x0000, GAVRA_SUCCESS, GAVRA_FC_NONE},
               {"asymmetric direction", 0x2000, GAVRA_SUCCESS, GAVRA_FC_TX_PAUSE},
               {"symmetric alone is full", 0x1000, GAVRA_SUCCESS, GAVRA_FC_FULL},
               {"both", 0x3000, GAVRA_SUCCESS, GAVRA_FC_FULL},
               {"failed read: full, failure kept", 0x0000, GAVRA_ERR_NVM, GAVRA_FC_FULL}};
  for (const Case &c : cases) {
    auto board = CopperBoard("");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // These globals steer FakeNvmRead for this case. The last case sets a failing status, so it is
    // reset after the loop.
    nvm_word = c.word;
    nvm_status = c.status;
    // With GAVRA_FC_DEFAULT, the set-up replaces requested_mode from the NVM word. From the cases:
    // 0x0000 gives NONE and 0x2000 alone gives TX_PAUSE. Both 0x1000 and 0x3000 give FULL, so
    // 0x1000 wins whenever it is set. A failed read still leaves FULL but returns the error.
    hw->fc.requested_mode = GAVRA_FC_DEFAULT;
    // The frame count is taken before the set-up so a failed NVM read can be shown to stop it
    // before any PHY access.
    size_t frames = Frames(*board).size();
    int32_t ret = gavra_setup_link_generic(hw);
    EXPECT_EQ(hw->fc.requested_mode, c.requested) << c.name;
    if (c.status) {
      EXPECT_EQ(ret, c.status) << c.name;
      EXPECT_EQ(Frames(*board).size(), frames) << c.name << ": the link was not touched";
    } else {
      EXPECT_EQ(ret, GAVRA_SUCCESS) << c.name;
      // The partner has symmetric pause only: it grants no transmit-only pause.
      EXPECT_EQ(hw->fc.current_mode, c.requested == GAVRA_FC_TX_PAUSE ? GAVRA_FC_NONE : c.requested) << c.name;
    }
  }
  // Back to success so later tests, which share this global, read the NVM normally.
  nvm_status = GAVRA_SUCCESS;
}

TEST(GavraLinkSetupTest, TheAdvertisementFollowsTheMaskAndTheFlowControlMode) {
  struct Case {
    const char *name;
    uint16_t advertised, mask;
    uint32_t mode;
    int32_t result;
    // The starting values 0x0DE1 and 0x0300 are what the mode 0xFF case reads back after writing
    // nothing. Register 9 keeps 0x0300 whenever 1000 full is absent from the mask.
    uint16_t reg4, reg9;  // the PHY's registers afterwards (reg 9 only with 1000 full in the mask)
    const char *text;
  } cases[] = {
      {"nothing asked: the whole mask", 0, 0x2F, GAVRA_FC_FULL, GAVRA_SUCCESS, 0x0DE1, 0x0200,
       "Advertise 1000mb Full duplex"},
      {"1000 half is refused", 0x10, 0x3F, GAVRA_FC_NONE, GAVRA_SUCCESS, 0x0001, 0x0000,
       "Advertise 1000mb Half duplex request denied!"},
      {"transmit pause: asymmetric only", 0x08, 0x2F, GAVRA_FC_TX_PAUSE, GAVRA_SUCCESS, 0x0901, 0x0000,
       "Advertise 100mb Full duplex"},
      {"without gigabit register 9 stays", 0x0F, 0x0F, GAVRA_FC_RX_PAUSE, GAVRA_SUCCESS, 0x0DE1, 0x0300,
       "Advertise 10mb Half duplex"},
      {"mode 0xFF", 0x2F, 0x2F, 0xFF, GAVRA_ERR_CONFIG, 0x0DE1, 0x0300, "Flow control param set incorrectly"},
  };
  for (const Case &c : cases) {
    auto board = CopperBoard("");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // An advertisement of 0 stands for the whole mask. A 1000-half request (0x10) is refused with
    // a log line, while the remaining bits still go out.
    hw->phy.autoneg_advertised = c.advertised;
    hw->phy.autoneg_mask = c.mask;
    // The advertisement routine takes its pause bits from fc.current_mode, not requested_mode.
    // That is why the case sets the current mode directly.
    hw->fc.current_mode = c.mode;
    // Writes are counted before the call so a rejected mode can be shown to leave both PHY
    // registers untouched.
    uint64_t writes = board->Counter("nic0.mdio.writes");
    EXPECT_EQ(gavra_copper_link_autoneg(hw), c.result) << c.name;
    EXPECT_TRUE(Logged(*board, c.text)) << c.name;
    EXPECT_EQ(PhyRegister(*board, 4), c.reg4) << c.name;
    EXPECT_EQ(PhyRegister(*board, 9), c.reg9) << c.name;
    // A rejected flow-control mode returns before any MDIO write and does not set
    // link_check_pending.
    if (c.result) {
      EXPECT_EQ(board->Counter("nic0.mdio.writes"), writes) << c.name << ": nothing written";
      EXPECT_FALSE(hw->mac.link_check_pending) << c.name;
    }
  }
}

// Each generation's forced link: PHY and MAC forced to 100 Mb/s half duplex, the generation's own
// register settled; an m88 whose forced link does not come gets its DSP reset.
TEST(GavraLinkSetupTest, Forced100HalfSetsThePhyAndTheMac) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t id;
    int32_t (*force)(gavra_hw *);
    uint32_t reg;  // the generation's register whose bits the forcing clears (0: none)
    uint16_t cleared;
    const char *text;
    bool link;
    // DescribeFrames gives one text line of frames. find on an empty string always matches, so
    // cases whose expected frames entry is empty check no sequence.
    const char *frames;  // frames that must follow each other on the bus
  } cases[] = {
      {"m88 (crossover forced to MDI)", "", kM88Id, gavra_phy_force_speed_duplex_m88, 16, 0x0060,
       "gavra_phy_force_speed_duplex_m88: Waiting for forced speed/duplex link on M88 phy.\n", true, ""},
      {"m88 without a partner", "link_partner = 0\n", kM88Id, gavra_phy_force_speed_duplex_m88, 16, 0x0060,
       "gavra_phy_force_speed_duplex_m88: Waiting for forced speed/duplex link on M88 phy.\n", false,
       "w1.29=0x1D w1.30=0xC1 w1.30=0x0 "},
      {"yopa", "", 0x02A80390, gavra_phy_force_speed_duplex_yopa, 18, 0x3000,
       "gavra_phy_force_speed_duplex_yopa: YOPA PSCR: ", true, ""},
      {"yoki", "", 0x02A80310, gavra_phy_force_speed_duplex_yoki, 28, 0x00C0,
       "gavra_phy_force_speed_duplex_yoki: YOKI PMC: ", true, ""},
      {"yoki without a partner", "link_partner = 0\n", 0x02A80310, gavra_phy_force_speed_duplex_yoki, 28, 0x00C0,
       "gavra_phy_force_speed_duplex_yoki: Link taking longer than expected.\n", false, ""},
      {"gvqu", "", 0x01540050, gavra_phy_force_speed_duplex_gvqu, 0, 0,
       "gavra_phy_force_speed_duplex_gvqu: Waiting for forced speed/duplex link on gvqu phy\n", true, ""},
  };
  for (const Case &c : cases) {
    auto board = CopperBoard(c.lines, "pcie", c.id);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // With negotiation off, the copper set-up takes the forcing path. The forced_speed_duplex
    // value 0x04 is expected to come out as 100 Mb/s half duplex, as the checks below require.
    hw->mac.autoneg = false;
    hw->mac.forced_speed_duplex = 0x04;
    hw->phy.ops.force_speed_duplex = c.force;
    // The bits this generation's forcing must clear are set beforehand, so a zero afterwards shows
    // they were cleared and not simply never set.
    if (c.reg != 0) {
      EXPECT_EQ(gavra_write_phy_reg_mdic(hw, c.reg, c.cleared), GAVRA_SUCCESS);
    }
    // CTRL is preloaded with 1000 and auto speed detect so the check after the set-up can show the
    // forcing removed both and left only the 100 and force bits.
    gavra_write_reg(hw, GAVRA_CTRL, kCtrlSetLinkUp | 0x0200 /* speed 1000 */ | 0x20 /* auto speed detect */);
    // Frames are counted from here so DescribeFrames renders only the set-up's own traffic.
    size_t first = Frames(*board).size();
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_setup_copper_link_generic(hw), GAVRA_SUCCESS) << c.name;
    std::string frames = DescribeFrames(Frames(*board), first);
    uint16_t control = PhyRegister(*board, 0);
    EXPECT_EQ(control & 0x2000, 0x2000) << c.name << ": 100 Mb/s";
    EXPECT_EQ(control & (0x1000 | 0x0100 | 0x0040), 0) << c.name << ": no negotiation, half duplex, not 1000";
    uint32_t ctrl = board->Bar0(GAVRA_CTRL);
    EXPECT_EQ(ctrl & (kCtrlSpeed100 | kCtrlForceSpeed | kCtrlForceDuplex),
              kCtrlSpeed100 | kCtrlForceSpeed | kCtrlForceDuplex)
        << c.name;
    EXPECT_EQ(ctrl & (kCtrlFullDuplex | 0x0200 | 0x20), 0u) << c.name;
    if (c.reg != 0) {
      EXPECT_EQ(PhyRegister(*board, c.reg) & c.cleared, 0) << c.name;
    }
    EXPECT_EQ(hw->fc.current_mode, GAVRA_FC_NONE) << c.name;
    EXPECT_TRUE(Logged(*board, "gavra_phy_force_speed_duplex_setup: Half Duplex\n")) << c.name;
    EXPECT_TRUE(Logged(*board, "gavra_phy_force_speed_duplex_setup: Forcing 100mb\n")) << c.name;
    EXPECT_TRUE(Logged(*board, c.text)) << c.name;
    EXPECT_NE(frames.find(c.frames), std::string::npos) << c.name << ": " << frames;
    // Without a partner the set-up still returns success. For these cases only the log line and
    // the elapsed time are checked.
    if (!c.link) {
      EXPECT_TRUE(Logged(*board, "Unable to establish link!!!")) << c.name;
      EXPECT_GE(board->NowUs() - start, 4000000u) << c.name << ": two runs of 20 checks 100 ms apart";
      continue;
    }
    EXPECT_TRUE(Logged(*board, "Valid link established!!!")) << c.name;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(gavra_get_speed_and_duplex_copper_generic(hw, &speed, &duplex), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(speed, 100u) << c.name;
    EXPECT_EQ(duplex, 1u) << c.name;
    // The link check leaves a forced link's MAC to the caller.
    hw->mac.link_check_pending = true;
    EXPECT_EQ(gavra_check_for_copper_link_generic(hw), GAVRA_ERR_CONFIG) << c.name;
    EXPECT_FALSE(hw->mac.link_check_pending) << c.name;
  }
}

TEST(GavraLinkSetupTest, GenerationSettingsAndTheirEdges) {
  auto board = CopperBoard("");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();

  // Nothing at all with reset_disable.
  hw->phy.reset_disable = true;
  // None of the four generation routines may touch the bus while reset_disable is set. The frame
  // count must stay exactly the same.
  uint64_t frames = Frames(*board).size();
  for (auto setup : {gavra_copper_link_setup_m88, gavra_copper_link_setup_m88_gen2, gavra_copper_link_setup_yopa,
                     gavra_copper_link_setup_gvqu})
    EXPECT_EQ(setup(hw), GAVRA_SUCCESS);
  EXPECT_EQ(Frames(*board).size(), frames);
  // reset_disable is cleared again so the master/slave and low-power steps below reach the PHY.
  hw->phy.reset_disable = false;

  // Master/slave: 0 writes register 9 back unchanged but records what it found.
  struct Ms {
    uint16_t before;
    uint32_t choice;
    uint32_t previous;
    uint16_t after;
  } ms[] = {{0x0300, GAVRA_MS_HW_DEFAULT, GAVRA_MS_AUTO, 0x0300},
            {0x1B00, GAVRA_MS_AUTO, GAVRA_MS_FORCE_MASTER, 0x0B00},
            {0x1300, GAVRA_MS_FORCE_MASTER, GAVRA_MS_FORCE_SLAVE, 0x1B00},
            {0x0300, GAVRA_MS_FORCE_SLAVE, GAVRA_MS_AUTO, 0x1300}};
  for (const Ms &m : ms) {
    EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 9, m.before), GAVRA_SUCCESS);
    hw->phy.master_slave = m.choice;
    size_t before = Frames(*board).size();
    EXPECT_EQ(gavra_set_master_slave_mode(hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw->phy.previous_master_slave, m.previous);
    std::vector<sim::MdioFrame> after = Frames(*board);
    // Exactly one read and one write per call, and the write is the last frame, to register 9.
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_TRUE(after.back().write && after.back().reg == 9 && after.back().data == m.after) << std::hex << m.after;
  }

  // D3 low-power link-up only for the three full advertisements.
  hw->phy.autoneg_advertised = 0x20;
  frames = Frames(*board).size();
  EXPECT_EQ(gavra_set_d3_lplu_state_generic(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(Frames(*board).size(), frames + 1) << "register 25 read, nothing written";
  hw->phy.autoneg_advertised = 0x0F;
  // Bit 0x80 of register 16 is set first so its clearing by the low-power step is visible.
  EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 16, 0x0080), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_set_d3_lplu_state_generic(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(PhyRegister(*board, 25) & 0x4, 0x4);
  EXPECT_EQ(PhyRegister(*board, 16) & 0x80, 0) << "no downshift while low-power";
  // With veloshift on, leaving low power clears 0x4 in register 25 and restores 0x80 in register
  // 16.
  hw->phy.veloshift = GAVRA_VELOSHIFT_ON;
  EXPECT_EQ(gavra_set_d3_lplu_state_generic(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(PhyRegister(*board, 25) & 0x4, 0);
  EXPECT_EQ(PhyRegister(*board, 16) & 0x80, 0x80);
}

TEST(GavraLinkSetupTest, TheLinkCheckWaitsMillisecondsOrMicroseconds) {
  auto board = CopperBoard("link_partner = 0\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  struct Case {
    uint32_t interval_us;
    uint64_t min_us, max_us;
  } cases[] = {{100000, 300000, 301000}, {10, 30, 1000}};
  for (const Case &c : cases) {
    bool link = true;
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_phy_has_link_generic(hw, 3, c.interval_us, &link), GAVRA_SUCCESS);
    uint64_t took = board->NowUs() - start;
    EXPECT_FALSE(link);
    EXPECT_GE(took, c.min_us) << c.interval_us;
    EXPECT_LT(took, c.max_us) << c.interval_us;
  }
  // No read routine: the flag stays as the caller set it.
  hw->phy.ops.read_reg = nullptr;
  bool link = true;
  // A missing read routine still yields success and leaves the caller's flag unchanged.
  EXPECT_EQ(gavra_phy_has_link_generic(hw, 3, 10, &link), GAVRA_SUCCESS);
  EXPECT_TRUE(link);
}

TEST(GavraLinkSetupTest, PowerTouchesOnlyThePowerDownBits) {
  struct Case {
    const char *name;
    uint32_t type;
    uint16_t reg16_bit;
  } cases[] = {{"gvxa", gavra_phy_gvxa, 0x0002}, {"m88", gavra_phy_m88, 0}};
  for (const Case &c : cases) {
    auto board = CopperBoard("");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->phy.type = c.type;
    // Register 16 is preloaded with other bits so the checks show that power down and up change
    // only their own bits.
    EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 16, 0x0060), GAVRA_SUCCESS);
    uint64_t start = board->NowUs();
    gavra_power_down_phy_copper(hw);
    // Powering down waits at least a millisecond of simulated time. Powering up, checked below,
    // does not wait.
    EXPECT_GE(board->NowUs() - start, 1000u) << c.name;
    // 0x1140 is the control value left after power up, and power down differs from it only by
    // 0x0800.
    EXPECT_EQ(PhyRegister(*board, 0), 0x1140 | 0x0800) << c.name;
    EXPECT_EQ(PhyRegister(*board, 16), 0x0060 | c.reg16_bit) << c.name;
    start = board->NowUs();
    gavra_power_up_phy_copper(hw);
    EXPECT_LT(board->NowUs() - start, 1000u) << c.name << ": no wait";
    EXPECT_EQ(PhyRegister(*board, 0), 0x1140) << c.name;
    EXPECT_EQ(PhyRegister(*board, 16), 0x0060) << c.name;
  }
}

// A failed read must not be followed by a write of what was never read.
TEST(GavraLinkSetupTest, FailedReadsWriteNothing) {
  // With fault_mdic_error set, MDIC accesses fail. Each routine below must give up after its read
  // and write nothing.
  auto board = CopperBoard("fault_mdic_error = 1\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.type = gavra_phy_gvxa;
  gavra_power_down_phy_copper(hw);
  gavra_power_up_phy_copper(hw);
  hw->phy.type = gavra_phy_gvra;
  // The workaround still returns success after a failed read. The write counter, not the result,
  // proves nothing was written.
  EXPECT_EQ(gavra_link_stall_workaround_yoxi(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Counter("nic0.mdio.writes"), 0u);
  // Unlike the power and workaround routines, the full link set-up reports the failure as
  // GAVRA_ERR_PHY.
  EXPECT_EQ(gavra_setup_link_generic(hw), GAVRA_ERR_PHY) << "the link set-up passes the failure up";
}

TEST(GavraLinkSetupTest, TheLinkStallWorkAroundActsOnGigabitLinkOnly) {
  auto board = CopperBoard("");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.type = gavra_phy_m88;
  // For a PHY type other than the one it acts on, the workaround returns at once without any bus
  // access.
  EXPECT_EQ(gavra_link_stall_workaround_yoxi(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(Frames(*board).empty()) << "other PHY types: nothing read";

  // A second board with the chipset_lan personality and the yoxi accessors, because the workaround
  // only acts on this PHY type.
  auto yoxi = std::make_unique<GavraBoard>(gavra_test::NicBoard("chipset_lan", "phy_id = 0x004DD040\n"));
  ASSERT_TRUE(yoxi->ok()) << yoxi->error();
  hw = yoxi->hw.get();
  hw->mac.type = gavra_gvjo;
  gavra_init_phy_ops_generic(hw);
  hw->phy.ops.read_reg = gavra_read_phy_reg_yoxi;
  hw->phy.ops.write_reg = gavra_write_phy_reg_yoxi;
  hw->phy.addr = 1;
  hw->phy.type = gavra_phy_gvra;
  uint64_t writes = yoxi->Counter("nic0.mdio.writes");
  EXPECT_EQ(gavra_link_stall_workaround_yoxi(hw), GAVRA_SUCCESS);
  // Before link only one write happens, the page select of register 17. After the delay the call
  // takes at least 200 ms and ends by writing 0x0400 to register 16.
  EXPECT_EQ(yoxi->Counter("nic0.mdio.writes"), writes + 1) << "no link yet: only the page select of register 17";
  AdlOsDelayMilliseconds(2000);
  uint64_t start = yoxi->NowUs();
  EXPECT_EQ(gavra_link_stall_workaround_yoxi(hw), GAVRA_SUCCESS);
  EXPECT_GE(yoxi->NowUs() - start, 200000u);
  std::vector<sim::MdioFrame> frames = Frames(*yoxi);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_TRUE(frames.back().write && frames.back().reg == 16 && frames.back().data == 0x0400);
  uint16_t control = 0;
  EXPECT_EQ(gavra_read_phy_reg_yoxi(hw, 0, &control), GAVRA_SUCCESS);
  // With loopback set, the workaround leaves the PHY alone even though link is up.
  EXPECT_EQ(gavra_write_phy_reg_yoxi(hw, 0, control | 0x4000), GAVRA_SUCCESS);  // loopback
  writes = yoxi->Counter("nic0.mdio.writes");
  EXPECT_EQ(gavra_link_stall_workaround_yoxi(hw), GAVRA_SUCCESS);
  EXPECT_EQ(yoxi->Counter("nic0.mdio.writes"), writes) << "loopback: left alone";
}

// A fiber port with the link slots of a fiber family.
std::unique_ptr<GavraBoard> FiberBoard(const std::string &nic_lines, uint32_t mode) {
  // Requested and current mode both start as the given mode, so routines called without a prior
  // set-up already see it.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pci", "media = fiber\n" + nic_lines));
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  hw->mac.type = gavra_gvjo;
  gavra_init_mac_ops_generic(hw);
  gavra_init_phy_ops_generic(hw);
  hw->phy.media_type = GAVRA_MEDIA_FIBER;
  hw->mac.autoneg = true;
  hw->fc.requested_mode = mode;
  hw->fc.current_mode = mode;
  hw->mac.ops.setup_media_link = gavra_setup_fiber_serdes_link_generic;
  hw->mac.ops.check_for_link = gavra_check_for_fiber_link_generic;
  hw->mac.ops.get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
  return board;
}

// The fiber partner that never negotiates: the first check only marks the failure, the next
// forces the link.
TEST(GavraLinkSetupTest, AFiberPartnerWithoutConfigurationIsForcedOnTheSecondCheck) {
  {
    auto board = FiberBoard("link_partner = 0x20\npartner_autoneg = 0\n", GAVRA_FC_FULL);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // Committing FULL writes 0x800001A0 to the transmit configuration register. The check that
    // forces link later leaves 0x000001A0, so only the top bit changes when negotiation is turned
    // off.
    EXPECT_EQ(gavra_commit_fc_settings_generic(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(0x0178), 0x800001A0u);
    // The first check against a silent partner only sets autoneg_failed. Link stays down and
    // nothing about /C/ is logged until the second check.
    EXPECT_EQ(gavra_check_for_fiber_link_generic(hw), GAVRA_SUCCESS);
    EXPECT_TRUE(hw->mac.autoneg_failed) << "marked";
    EXPECT_EQ(board->Bar0(GAVRA_STATUS) & kStatusLinkUp, 0u) << "not forced yet";
    EXPECT_FALSE(Logged(*board, "NOT Rx'ing /C/"));
    // The second check forces link: negotiation off, link-up and full duplex set, and the pause
    // bits taken from the FULL mode.
    EXPECT_EQ(gavra_check_for_fiber_link_generic(hw), GAVRA_SUCCESS);
    EXPECT_TRUE(
        Logged(*board, "gavra_check_for_fiber_link_generic: NOT Rx'ing /C/, disable AutoNeg and force link.\n"));
    EXPECT_EQ(board->Bar0(0x0178), 0x000001A0u) << "negotiation off";
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & (kCtrlSetLinkUp | kCtrlFullDuplex), kCtrlSetLinkUp | kCtrlFullDuplex);
    EXPECT_EQ(board->Bar0(GAVRA_STATUS) & kStatusLinkUp, kStatusLinkUp);
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & (kCtrlRxPause | kCtrlTxPause), kCtrlRxPause | kCtrlTxPause)
        << "the forced link's flow control";
  }
  {
    // The whole set-up against the same partner: the poll gives up, the check forces.
    auto board = FiberBoard("link_partner = 0x20\npartner_autoneg = 0\n", GAVRA_FC_FULL);
    ASSERT_TRUE(board->ok()) << board->error();
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_setup_link_generic(board->hw.get()), GAVRA_SUCCESS);
    // The set-up's own poll gives up after its 50 tries; the link check called at the end of the
    // set-up then forces link.
    EXPECT_GE(board->NowUs() - start, 500000u) << "50 polls 10 ms apart";
    EXPECT_TRUE(Logged(*board, "Never got a valid link from auto-neg!!!"));
    EXPECT_TRUE(Logged(*board, "NOT Rx'ing /C/, disable AutoNeg and force link."));
    // After the whole set-up, autoneg_failed is false even though the link was forced.
    EXPECT_FALSE(board->hw->mac.autoneg_failed);
    EXPECT_EQ(board->Bar0(GAVRA_STATUS) & kStatusLinkUp, kStatusLinkUp);
  }
  {
    // Without signal the fiber check does nothing, even marked.
    auto board = FiberBoard("link_partner = 0\n", GAVRA_FC_FULL);
    ASSERT_TRUE(board->ok()) << board->error();
    // The mark is set by hand so that only the missing signal can stop the check.
    board->hw->mac.autoneg_failed = true;
    // Recorded accesses are dropped so Writes counts only what the check does.
    board->TakeAccesses();
    EXPECT_EQ(gavra_check_for_fiber_link_generic(board->hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(board->Writes(), 0u);
    EXPECT_EQ(gavra_setup_link_generic(board->hw.get()), GAVRA_SUCCESS);
    EXPECT_TRUE(Logged(*board, "gavra_setup_fiber_serdes_link_generic: No signal detected\n"));
  }
}

TEST(GavraLinkSetupTest, ANegotiatingFiberPartnerLinksAndEndsForcing) {
  auto board = FiberBoard("link_partner = 0x20\n", GAVRA_FC_TX_PAUSE);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_setup_link_generic(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(Logged(*board, "gavra_poll_fiber_serdes_link_generic: Valid Link Found\n"));
  // For TX_PAUSE the word is 0x80000120. For FULL it was 0x800001A0, so 0x80 is the bit FULL adds.
  EXPECT_EQ(hw->mac.tx_config_word, 0x80000120u);

  // Forced meanwhile, the partner's /C/ turns negotiation back on.
  gavra_write_reg(hw, 0x0178, 0x120);
  gavra_write_reg(hw, GAVRA_CTRL, gavra_read_reg(hw, GAVRA_CTRL) | kCtrlSetLinkUp);
  // When the check sees /C/, it undoes the forcing. It clears link-up, writes tx_config_word back
  // to the register, and marks serdes_has_link.
  EXPECT_EQ(gavra_check_for_fiber_link_generic(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(Logged(*board, "Rx'ing /C/, enable AutoNeg and stop forcing link."));
  EXPECT_TRUE(hw->mac.serdes_has_link);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & kCtrlSetLinkUp, 0u);
  EXPECT_EQ(board->Bar0(0x0178), 0x80000120u);
}

TEST(GavraLinkSetupTest, SerdesLinkChecksAndThePcsResolution) {
  struct Case {
    const char *name;
    const char *lines;
    const char *text;
    bool has_link;
  } cases[] = {
      {"negotiated", "", "SERDES: Link up - autoneg completed successfully.", true},
      {"invalid symbols", "fault_invalid_symbols = 1\n", "SERDES: Link down - invalid codewords detected in autoneg.",
       false},
  };
  for (const Case &c : cases) {
    auto board = std::make_unique<GavraBoard>(
        gavra_test::NicBoard("server", std::string("media = serdes\nlink_partner = 0x20\npartner_pause = 3\n") + c.lines));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->mac.type = gavra_gvjo;
    gavra_init_mac_ops_generic(hw);
    gavra_init_phy_ops_generic(hw);
    hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
    hw->mac.autoneg = true;
    hw->fc.requested_mode = GAVRA_FC_FULL;
    hw->mac.ops.setup_media_link = gavra_setup_fiber_serdes_link_generic;
    hw->mac.ops.check_for_link = gavra_check_for_serdes_link_generic;
    gavra_write_reg(hw, 0x4218, 0x180);  // the PCS advertises both pause bits
    EXPECT_EQ(gavra_setup_link_generic(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(gavra_check_for_serdes_link_generic(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_TRUE(Logged(*board, c.text)) << c.name;
    EXPECT_EQ(hw->mac.serdes_has_link, c.has_link) << c.name;
    // Both cases end with FULL whether or not the SerDes check reported link.
    EXPECT_EQ(gavra_config_fc_after_link_up_generic(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(hw->fc.current_mode, GAVRA_FC_FULL) << c.name;
    EXPECT_EQ(board->Bar0(0x4208) & 0x80, 0x80u) << c.name << ": the MAC's bits rule";
  }
}

TEST(GavraLinkSetupTest, MacFlowControlBitsAndThresholds) {
  auto board = CopperBoard("");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  struct Case {
    uint32_t mode;
    int32_t result;
    uint32_t ctrl_bits;
    bool thresholds;
  } cases[] = {{GAVRA_FC_NONE, GAVRA_SUCCESS, 0, false},
               {GAVRA_FC_RX_PAUSE, GAVRA_SUCCESS, kCtrlRxPause, false},
               {GAVRA_FC_TX_PAUSE, GAVRA_SUCCESS, kCtrlTxPause, true},
               {GAVRA_FC_FULL, GAVRA_SUCCESS, kCtrlRxPause | kCtrlTxPause, true}};
  // Watermarks are written only for modes that send pause. With send_xon, the low one also gets
  // 0x80000000, so 0x1000 becomes 0x80001000.
  hw->fc.low_watermark = 0x1000;
  hw->fc.high_watermark = 0x2000;
  hw->fc.send_xon = true;
  for (const Case &c : cases) {
    hw->fc.current_mode = c.mode;
    EXPECT_EQ(gavra_force_mac_fc(hw), c.result);
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & (kCtrlRxPause | kCtrlTxPause), c.ctrl_bits) << c.mode;
    EXPECT_EQ(gavra_set_fc_watermarks_generic(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(GAVRA_FCRTL), c.thresholds ? 0x80001000u : 0u) << c.mode;
    EXPECT_EQ(board->Bar0(GAVRA_FCRTH), c.thresholds ? 0x2000u : 0u) << c.mode;
  }
  // CTRL is saved and the access record dropped so rejected modes can be shown to write nothing at
  // all.
  uint32_t ctrl = board->Bar0(GAVRA_CTRL);
  board->TakeAccesses();
  // Mode 4 and 0xFF are both rejected by forcing and by committing, and neither call writes any
  // register.
  for (uint32_t bad : {4u, 0xFFu}) {
    hw->fc.current_mode = bad;
    EXPECT_EQ(gavra_force_mac_fc(hw), GAVRA_ERR_CONFIG);
    EXPECT_EQ(gavra_commit_fc_settings_generic(hw), GAVRA_ERR_CONFIG);
  }
  EXPECT_EQ(board->Writes(), 0u);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL), ctrl);
}

TEST(GavraLinkSetupTest, SpeedAndDuplexFromStatus) {
  auto board = CopperBoard("");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  const auto copper = gavra_get_speed_and_duplex_copper_generic, fiber = gavra_get_speed_and_duplex_fiber_serdes_generic;
  struct Case {
    const char *name;
    int32_t (*get)(gavra_hw *, uint16_t *, uint16_t *);
    gavra_mac_type mac_type;
    uint32_t status;
    uint16_t speed, duplex;
  } cases[] = {{"1000 full", copper, gavra_gvjo, 0x81, 1000, 2},
               {"100 half", copper, gavra_gvjo, 0x40, 100, 1},
               {"10 half", copper, gavra_gvjo, 0x00, 10, 1},
               {"2500 capable", copper, gavra_gvbu, 0x1080, 2500, 2},
               {"2500 turned off", copper, gavra_gvbu, 0x3040, 100, 1},
               {"2500 bit elsewhere", copper, gavra_gvjo, 0x1040, 100, 1},
               {"fiber is 1000 full whatever the status", fiber, gavra_gvjo, 0x40, 1000, 2}};
  // Worked examples: on gvbu, STATUS 0x1080 reads as 2500 full, while 0x3040 (0x2000 also set)
  // falls back to 100 half. On gvjo, the 0x1000 bit is ignored. The fiber routine reports 1000
  // full without looking at STATUS.
  for (const Case &c : cases) {
    hw->mac.type = c.mac_type;
    // Entries in answers replace what reads of that register return, so every case sees its own
    // STATUS.
    board->answers[GAVRA_STATUS] = c.status;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(c.get(hw, &speed, &duplex), GAVRA_SUCCESS);
    EXPECT_EQ(speed, c.speed) << c.name;
    EXPECT_EQ(duplex, c.duplex) << c.name;
  }
}

}  // namespace
