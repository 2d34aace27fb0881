// The virtual-function family against the simulated VF and the PF driver stand-in: set-up,
// reset with the PF's answer, station address, multicast, VLAN, long packets, promiscuous
// modes and the link check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_mbx_sides.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "controller/gavra/gavra_vf.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/gavra_vf_handle.h"

namespace {

using gavra_test::GavraBoard;
using gavra_test::NicBoard;
using gavra_test::VfHandle;

// Counts overlapping matches, because each search restarts one character after the last hit rather
// than after its end; "aa" in "aaaa" counts 3. The multicast test uses it to count the per-address
// hash lines in the log.
size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test calls Open itself. hw points into the VfHandle's own gavra_hw, so it is valid only
// between Open and TearDown. Open runs only the set-up routine, and a test that needs the PF's
// answers also calls Reset.
class VfFamilyTest : public ::testing::Test {
 protected:
  // The extra lines are appended after the VF's own configuration lines, so a test can add PF
  // behaviour or faults such as pf_refuses_mac or fault_vf_reset_stuck. The device id must be set
  // before gavra_setup_init_funcs, whose second argument is true here.
  void Open(const std::string &lines = "") {
    board_ = std::make_unique<GavraBoard>(NicBoard("server", gavra_test::VfLines(1) + lines));
    ASSERT_TRUE(board_->ok()) << board_->error();
    vf_ = std::make_unique<VfHandle>(*board_, 0);
    ASSERT_TRUE(vf_->ok());
    hw = vf_->hw.get();
    hw->device_id = 0x10CA;
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  }
  // Per ResetTakesThePermanentAddressFromThePf, a reset costs one PF agent message. That is why
  // later message counts start from 1.
  void Reset() { ASSERT_EQ(hw->mac.ops.reset_hw(hw), GAVRA_SUCCESS); }
  // The VfHandle is released before the board it was built on. Resetting already-empty pointers
  // does nothing, so a test may call this itself and gtest may call it again afterwards.
  void TearDown() override {
    vf_.reset();
    board_.reset();
  }
  std::unique_ptr<GavraBoard> board_;
  std::unique_ptr<VfHandle> vf_;
  gavra_hw *hw = nullptr;
};

// These values are read before any reset, which is why the mailbox timeout is still 0 here.
TEST_F(VfFamilyTest, SetUpGivesAFunctionWithoutPhyOrNvm) {
  Open();
  EXPECT_EQ(hw->mac.type, gavra_vf);
  EXPECT_EQ(hw->phy.type, gavra_phy_vf);
  EXPECT_EQ(hw->nvm.type, GAVRA_NVM_TYPE_NONE);
  EXPECT_EQ(hw->nvm.ops.acquire(hw), GAVRA_ERR_PHY);
  EXPECT_EQ(hw->phy.ops.acquire(hw), GAVRA_ERR_PHY);
  EXPECT_EQ(hw->mac.multicast_table_size, 128);
  EXPECT_EQ(hw->mac.receive_address_count, 1);
  EXPECT_EQ(hw->mbx.size, 16);
  EXPECT_EQ(hw->mbx.usec_delay, 500u);
  EXPECT_EQ(hw->mbx.timeout, 0u);
  EXPECT_EQ(hw->mac.ops.get_bus_info(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->bus.type, GAVRA_BUS_TYPE_RESERVED);
  EXPECT_EQ(hw->bus.speed, GAVRA_BUS_SPEED_2500);
  // Nothing to give back and no link to set up: the PF owns them.
  board_->TakeAccesses();
  // These calls come after TakeAccesses has emptied the access record. An empty record at the end
  // therefore shows that release and setup_link touch no register.
  hw->phy.ops.release(hw);
  hw->nvm.ops.release(hw);
  EXPECT_EQ(hw->phy.ops.release, gavra_release_vf);
  EXPECT_EQ(gavra_setup_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.ops.setup_link, gavra_setup_link_vf);
  EXPECT_TRUE(board_->TakeAccesses().empty());
}

// The permanent address comes from the PF's reply to the reset, and read_mac_addr then copies it
// into mac.addr. The mailbox timeout is set only once the reset succeeds.
TEST_F(VfFamilyTest, ResetTakesThePermanentAddressFromThePf) {
  Open();
  Reset();
  const uint8_t expected[GAVRA_ETH_ADDR_LEN] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(0, std::memcmp(hw->mac.permanent_addr, expected, GAVRA_ETH_ADDR_LEN));
  EXPECT_EQ(hw->mbx.timeout, GAVRA_VF_MBX_TIMEOUT);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 1u);
  EXPECT_EQ(board_->Counter("nic0.vf.resets"), 1u);
  EXPECT_NE(board_->Log().find("gavra_reset_hw_vf: Issuing a function level reset to MAC\n"), std::string::npos);
  ASSERT_EQ(hw->mac.ops.read_mac_addr(hw), GAVRA_SUCCESS);
  EXPECT_EQ(0, std::memcmp(hw->mac.addr, expected, GAVRA_ETH_ADDR_LEN));
}

// With the reset never finishing, reset_hw gives up on its own after at least 200 polls of
// GAVRA_VF_RESET_POLL_US of simulated time. It sends no message and leaves the timeout at 0.
TEST_F(VfFamilyTest, AResetThatNeverEndsFailsBeforeAnyMessage) {
  Open("fault_vf_reset_stuck = 1\n");
  uint64_t start = board_->NowUs();
  EXPECT_EQ(hw->mac.ops.reset_hw(hw), GAVRA_ERR_MAC_INIT);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 0u);
  EXPECT_EQ(hw->mbx.timeout, 0u);
  EXPECT_GE(board_->NowUs() - start, 200u * GAVRA_VF_RESET_POLL_US);
}

// Both passes count two messages, the reset and the address request. When the PF refuses, init_hw
// still succeeds but puts the permanent address back into mac.addr.
TEST_F(VfFamilyTest, AStationAddressThePfRefusesFallsBackToThePermanentOne) {
  for (bool refuses : {false, true}) {
    Open(refuses ? "pf_refuses_mac = 1\n" : "");
    Reset();
    uint8_t wanted[GAVRA_ETH_ADDR_LEN] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    std::memcpy(hw->mac.addr, wanted, GAVRA_ETH_ADDR_LEN);
    EXPECT_EQ(hw->mac.ops.init_hw(hw), GAVRA_SUCCESS);
    const uint8_t *expected = refuses ? hw->mac.permanent_addr : wanted;
    EXPECT_EQ(0, std::memcmp(hw->mac.addr, expected, GAVRA_ETH_ADDR_LEN)) << "refuses " << refuses;
    EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 2u);
    // Called here so that the next pass's Open starts from a new board and a new VF.
    TearDown();
  }
}

// Expected hash is (byte4 >> 4) | (byte5 << 4), cut to 12 bits. For example, 0x12 and 0x34 give
// 0x1 | 0x340 = 0x341, and 0xF0 and 0x00 give 0x00F.
TEST(VfHashTest, TwelveBitsFromTheLastTwoBytes) {
  struct Case {
    uint8_t byte4, byte5;
    uint32_t hash;
  };
  gavra_hw hw{};
  hw.mac.multicast_table_size = 128;
  for (Case c : {Case{0x12, 0x34, 0x341}, Case{0xFF, 0xFF, 0xFFF}, Case{0x00, 0x01, 0x010}, Case{0xF0, 0x00, 0x00F}}) {
    uint8_t addr[GAVRA_ETH_ADDR_LEN] = {0x01, 0x00, 0x5E, 0x00, c.byte4, c.byte5};
    EXPECT_EQ(gavra_hash_mc_addr_vf(&hw, addr), c.hash) << std::hex << int{c.byte4} << " " << int{c.byte5};
  }
}

// Address i has byte 4 equal to 0x12 + i and byte 5 equal to 0x34, so the first hashes to 0x341.
// Forty are passed, yet only thirty hashes reach the PF and the log, while the count line still
// reports 40.
TEST_F(VfFamilyTest, FortyMulticastAddressesReachThePfAsThirty) {
  Open();
  Reset();
  std::vector<uint8_t> list(40 * GAVRA_ETH_ADDR_LEN, 0);
  for (size_t i = 0; i < 40; ++i) {
    list[i * 6] = 0x01;
    list[i * 6 + 4] = static_cast<uint8_t>(0x12 + i);
    list[i * 6 + 5] = 0x34;
  }
  gavra_update_mc_addr_list(hw, list.data(), 40);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.mc_count"), 30u);
  EXPECT_EQ(board_->Counter("nic0.pf_agent.mc_hash0"), 0x341u);
  std::string log = board_->Log();
  EXPECT_NE(log.find("gavra_update_mc_addr_list_vf: MC Addr Count = 40\n"), std::string::npos);
  EXPECT_EQ(Occurrences(log, "gavra_update_mc_addr_list_vf: Hash value = 0x"), 30u);
  EXPECT_NE(log.find("Hash value = 0x341\n"), std::string::npos);
}

// Messages: 1 for the reset, 3 for VLAN add, VLAN remove and maximum frame, and 4 for promiscuous
// modes 0 to 3.
TEST_F(VfFamilyTest, FilterAndModeRequestsAreAnswered) {
  Open();
  Reset();
  EXPECT_EQ(gavra_vf_set_vlan(hw, 100, true), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_vf_set_vlan(hw, 100, false), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_vf_set_max_frame(hw, 9018), GAVRA_SUCCESS);
  for (uint32_t mode = 0; mode <= 3; ++mode) EXPECT_EQ(gavra_vf_set_promisc(hw, mode), GAVRA_SUCCESS) << mode;
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 1u + 3u + 4u);
}

// Mode 4 is refused before any register access, so the count stays at the reset's single message.
TEST_F(VfFamilyTest, PromiscuousModeFourIsRefusedWithoutAMessage) {
  Open();
  Reset();
  board_->TakeAccesses();
  EXPECT_EQ(gavra_vf_set_promisc(hw, 4), GAVRA_ERR_MAC_INIT);
  EXPECT_TRUE(board_->TakeAccesses().empty());
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 1u);
}

TEST_F(VfFamilyTest, LinkCheckFollowsLinkAndTheLastAnswer) {
  Open();
  Reset();
  // Right after the reset nothing has set link_check_pending, so the check succeeds and leaves it
  // clear.
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(hw->mac.link_check_pending) << "nothing asked for a check, the mailbox is alive";
  // The reset reply has no clear-to-send: the link stays to be checked.
  hw->mac.link_check_pending = true;
  // Status 0x2 is the value that clears link_check_pending further down once clear-to-send is
  // present. Here it does not, because only the reset has been answered so far.
  board_->answers[GAVRA_STATUS] = 0x2;
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(hw->mac.link_check_pending);
  // The PF's answers carry clear-to-send once it has reset the VF.
  ASSERT_EQ(hw->mac.ops.init_hw(hw), GAVRA_SUCCESS);
  // Status 0 leaves the link down, so the pending flag stays set.
  board_->answers[GAVRA_STATUS] = 0x0;
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(hw->mac.link_check_pending) << "link down";
  board_->answers[GAVRA_STATUS] = 0x2;
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(hw->mac.link_check_pending);
  // A dead mailbox with clear-to-send in its memory is no link.
  hw->mbx.timeout = 0;
  EXPECT_EQ(hw->mac.ops.check_for_link(hw), GAVRA_ERR_MAC_INIT);
  EXPECT_TRUE(hw->mac.link_check_pending);
}

// The cases show that bit 0x80 gives 1000, bit 0x40 gives 100, and neither gives 10. With both
// bits set (0xC3), 1000 wins. Bit 0x1 gives duplex 2, and its absence gives duplex 1.
TEST_F(VfFamilyTest, LinkSpeedAndDuplexComeFromStatus) {
  Open();
  struct Case {
    uint32_t status;
    uint16_t speed, duplex;
    const char *text;
  };
  for (Case c : {Case{0x83, 1000, 2, "1000 Mbs, "}, Case{0x42, 100, 1, "100 Mbs, "}, Case{0xC3, 1000, 2, "1000 Mbs, "},
                 Case{0x02, 10, 1, "10 Mbs, "}}) {
    board_->answers[GAVRA_STATUS] = c.status;
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(hw->mac.ops.get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS);
    EXPECT_EQ(speed, c.speed) << std::hex << c.status;
    EXPECT_EQ(duplex, c.duplex) << std::hex << c.status;
    EXPECT_NE(board_->Log().find(std::string("gavra_get_link_up_info_vf: ") + c.text), std::string::npos);
  }
}

}  // namespace
