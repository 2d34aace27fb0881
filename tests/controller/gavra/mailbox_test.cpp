// The mailbox layer: the API functions' size rules and empty slots, the polling that gives a
// silent partner up, and the two ends of the simulated mailbox driven against each other (the
// PF driver stand-in off, so the PF routines answer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_mbx_sides.h"
#include "controller/gavra/gavra_vf.h"
#include "tests/controller/gavra/gavra_board.h"
#include "tests/controller/gavra/gavra_vf_handle.h"

namespace {

using gavra_test::Access;
using gavra_test::GavraBoard;
using gavra_test::NicBoard;
using gavra_test::VfHandle;

// Prepends gavra_test::VfLines(4) to the caller's extra lines and builds a "server" NIC
// description from them, so every fixture board has the same VF setup plus per-test settings such
// as pf_agent.
std::string VfBoard(const std::string &lines) { return NicBoard("server", gavra_test::VfLines(4) + lines); }

// Shared by RecordSize across tests: last_size keeps the size the last routine got and calls
// counts every entry, so a test resets calls before relying on it.
uint16_t last_size = 0;
int calls = 0;
// Installed as both the read and the write routine and accepts anything, so a failing call can
// only have been stopped inside the API wrapper before reaching it.
int32_t RecordSize(gavra_hw *, uint32_t *, uint16_t size, uint16_t) {
  last_size = size;
  ++calls;
  return GAVRA_SUCCESS;
}

// With hw.mbx.size at the VF mailbox size of 16 words, a 17-word read is cut to 16 and passed on,
// while a 17-word write is refused outright; a 16-word write passes unchanged.
TEST(MailboxApiTest, SizesAreHeldToTheMailbox) {
  gavra_hw hw{};
  hw.mbx.size = GAVRA_VF_MBX_SIZE;
  hw.mbx.ops.read = RecordSize;
  hw.mbx.ops.write = RecordSize;
  uint32_t words[17] = {};
  // Reset here because the counter is global and earlier tests may have raised it.
  calls = 0;
  EXPECT_EQ(gavra_read_mbx(&hw, words, 17, 0), GAVRA_SUCCESS);
  EXPECT_EQ(last_size, 16);
  EXPECT_EQ(gavra_write_mbx(&hw, words, 17, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(calls, 1) << "a message longer than the mailbox never reaches the write routine";
  EXPECT_EQ(gavra_write_mbx(&hw, words, 16, 0), GAVRA_SUCCESS);
  EXPECT_EQ(last_size, 16);
}

// On a zeroed gavra_hw no routine is installed, so each API entry answers by itself: a write
// quietly succeeds, and every other call shown reports GAVRA_ERR_MBX.
TEST(MailboxApiTest, EmptySlotsAnswerTheirFixedResults) {
  gavra_hw hw{};
  hw.mbx.size = GAVRA_VF_MBX_SIZE;
  uint32_t word = 0;
  EXPECT_EQ(gavra_read_mbx(&hw, &word, 1, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_write_mbx(&hw, &word, 1, 0), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_check_for_msg(&hw, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_check_for_ack(&hw, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_check_for_rst(&hw, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_read_posted_mbx(&hw, &word, 1, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_write_posted_mbx(&hw, &word, 1, 0), GAVRA_ERR_MBX);
  // The generic setup fills the posted slots with the API's own posted functions.
  gavra_init_mbx_ops_generic(&hw);
  EXPECT_EQ(hw.mbx.ops.read_posted, gavra_read_posted_mbx);
  EXPECT_EQ(hw.mbx.ops.write_posted, gavra_write_posted_mbx);
}

class VfMailboxTest : public ::testing::Test {
 protected:
  // Builds the board, opens VF 3 on it and sets that VF's mailbox parameters.
  void Open(const std::string &lines) {
    board_ = std::make_unique<GavraBoard>(VfBoard(lines));
    ASSERT_TRUE(board_->ok()) << board_->error();
    vf_ = std::make_unique<VfHandle>(*board_, 3);
    ASSERT_TRUE(vf_->ok());
    gavra_init_mbx_params_vf(vf_->hw.get());
  }
  // The VF handle is built over *board_, so it is released before the board.
  void TearDown() override {
    vf_.reset();
    board_.reset();
  }
  std::unique_ptr<GavraBoard> board_;
  std::unique_ptr<VfHandle> vf_;
};

// gavra_init_mac_params_vf leaves the mailbox timeout at 0 until the VF is reset, and with a zero
// timeout each posted request returns GAVRA_ERR_MBX without a single register access or a message
// reaching the PF agent.
TEST_F(VfMailboxTest, BeforeItsResetEveryPostedRequestFailsAtOnce) {
  Open("");
  gavra_hw *hw = vf_->hw.get();
  gavra_init_mac_params_vf(hw);
  EXPECT_EQ(hw->mbx.timeout, 0u);
  uint8_t list[2 * GAVRA_ETH_ADDR_LEN] = {};
  uint8_t addr[GAVRA_ETH_ADDR_LEN] = {2, 0, 0, 0, 0, 1};
  // Drains the access log so that only the accesses of the calls below are checked.
  board_->TakeAccesses();
  EXPECT_EQ(gavra_vf_set_vlan(hw, 5, true), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_vf_set_max_frame(hw, 9018), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_vf_set_promisc(hw, 1), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_update_mc_addr_list_vf(hw, list, 2), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_rar_set_vf(hw, addr, 0), GAVRA_ERR_MBX);
  EXPECT_TRUE(board_->TakeAccesses().empty()) << "a dead mailbox is not touched";
  EXPECT_EQ(board_->Counter("nic0.pf_agent.messages"), 0u);
}

TEST_F(VfMailboxTest, ASilentPfEndsThePostedRequestAndGivesTheMailboxUp) {
  // pf_agent = 0 switches the PF side off, so nothing acknowledges; the timeout is then set by
  // hand.
  Open("pf_agent = 0\n");
  gavra_hw *hw = vf_->hw.get();
  hw->mbx.timeout = GAVRA_VF_MBX_TIMEOUT;
  // Time on the board's clock, so the length of the polling can be measured.
  uint64_t start = board_->NowUs();
  EXPECT_EQ(gavra_vf_set_max_frame(hw, 1522), GAVRA_ERR_MBX);
  // A zero timeout marks the mailbox as given up; the next request then fails at once, as before a
  // reset, without register access.
  EXPECT_EQ(hw->mbx.timeout, 0u);
  // 2000 polls of 500 us: one second for the lost acknowledgement.
  EXPECT_GE(board_->NowUs() - start, 999000u);
  board_->TakeAccesses();
  EXPECT_EQ(gavra_vf_set_vlan(hw, 7, true), GAVRA_ERR_MBX);
  EXPECT_TRUE(board_->TakeAccesses().empty());
}

// Both one-shot bits can arrive in one control read; each check must keep the bit it was not asked
// about, so that neither event is lost or counted twice.
TEST_F(VfMailboxTest, OneShotBitsAreTakenOnceEachEvenWhenReadTogether) {
  Open("pf_agent = 0\n");
  gavra_hw *hw = vf_->hw.get();
  // The PF writes and acknowledges at once: the VF's control shows 0x10 and 0x20 in one read.
  board_->SetBar0(GAVRA_PF_MAILBOX_CONTROL + 4 * 3, GAVRA_PF_MBX_STS | GAVRA_PF_MBX_ACK);
  EXPECT_EQ(gavra_check_for_ack_vf(hw, 0), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_check_for_ack_vf(hw, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_check_for_msg_vf(hw, 0), GAVRA_SUCCESS) << "the message bit was kept from the earlier read";
  EXPECT_EQ(gavra_check_for_msg_vf(hw, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(hw->mbx.acks, 1u);
  EXPECT_EQ(hw->mbx.requests, 1u);
}

// The PF drives VF 3's mailbox with its own routines: the message cause bit is the VF number (bit
// 3), the acknowledgement bit is 16 plus the VF number (bit 19), and a check that finds its bit
// clears it by writing that bit to the cause register.
TEST_F(VfMailboxTest, PfRoutinesExchangeAMessageWithVf3) {
  Open("pf_agent = 0\n");
  gavra_hw *vf = vf_->hw.get();
  gavra_hw *pf = board_->hw.get();
  pf->mac.type = gavra_gvpo;
  gavra_init_mbx_ops_generic(pf);
  // gvpo is one of the types that get a PF mailbox, so the setup installs the PF routines.
  ASSERT_EQ(gavra_init_mbx_params_pf(pf), GAVRA_SUCCESS);
  ASSERT_EQ(pf->mbx.ops.read, gavra_read_mbx_pf);

  uint32_t request[2] = {0x00000005, 1522};
  ASSERT_EQ(gavra_write_mbx(vf, request, 2, 0), GAVRA_SUCCESS);
  board_->TakeAccesses();
  EXPECT_EQ(gavra_check_for_msg(pf, 3), GAVRA_SUCCESS);
  // Keeps only the cause-register writes made by the single check above.
  std::vector<Access> cleared;
  for (const Access &a : board_->TakeAccesses())
    if (a.write && a.offset == GAVRA_PF_MBX_CAUSE) cleared.push_back(a);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].value, 1u << 3);
  EXPECT_EQ(gavra_check_for_msg(pf, 3), GAVRA_ERR_MBX) << "the cause bit was cleared";

  uint32_t got[2] = {};
  // Reading the message on the PF side also acknowledges it to the VF, as the check below shows.
  ASSERT_EQ(gavra_read_mbx(pf, got, 2, 3), GAVRA_SUCCESS);
  EXPECT_EQ(got[0], request[0]);
  EXPECT_EQ(got[1], request[1]);
  EXPECT_EQ(gavra_check_for_ack(vf, 0), GAVRA_SUCCESS) << "the PF acknowledged the VF's message";

  uint32_t reply[2] = {0x80000005u, 0xABCD};
  // The reply goes back through VF 3's buffer, and the VF reads it with its own routines at index
  // 0.
  ASSERT_EQ(gavra_write_mbx(pf, reply, 2, 3), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_check_for_msg(vf, 0), GAVRA_SUCCESS);
  uint32_t answer[2] = {};
  ASSERT_EQ(gavra_read_mbx(vf, answer, 2, 0), GAVRA_SUCCESS);
  EXPECT_EQ(answer[0], reply[0]);
  EXPECT_EQ(answer[1], reply[1]);
  board_->TakeAccesses();
  // The VF's read acknowledged the reply, which the PF sees as cause bit 19.
  EXPECT_EQ(gavra_check_for_ack(pf, 3), GAVRA_SUCCESS);
  bool acknowledged = false;
  for (const Access &a : board_->TakeAccesses())
    acknowledged |= a.write && a.offset == GAVRA_PF_MBX_CAUSE && a.value == 1u << 19;
  EXPECT_TRUE(acknowledged) << "VF 3's acknowledgement is cause bit 19";
  // One message went each way, so each side counts exactly one sent and one received.
  EXPECT_EQ(pf->mbx.messages_sent, 1u);
  EXPECT_EQ(pf->mbx.messages_received, 1u);
  EXPECT_EQ(vf->mbx.messages_sent, 1u);
  EXPECT_EQ(vf->mbx.messages_received, 1u);
}

// gvbo gets a PF mailbox; holding VF 3's lock makes that VF's write fail, while VF 2's buffer is
// separate and can still be locked.
TEST_F(VfMailboxTest, TheSideHoldingTheBufferShutsTheOtherOut) {
  Open("pf_agent = 0\n");
  gavra_hw *pf = board_->hw.get();
  pf->mac.type = gavra_gvbo;
  gavra_init_mbx_params_pf(pf);
  ASSERT_EQ(gavra_obtain_mbx_lock_pf(pf, 3), GAVRA_SUCCESS);
  uint32_t word = 0x1234;
  EXPECT_EQ(gavra_write_mbx(vf_->hw.get(), &word, 1, 0), GAVRA_ERR_MBX);
  EXPECT_EQ(gavra_obtain_mbx_lock_pf(pf, 2), GAVRA_SUCCESS) << "each VF has its own buffer";
}

// VF numbers from 16 up, 0xFFFF included, are turned away before any register is read or written.
TEST_F(VfMailboxTest, PfRefusesVfNumbersPastSixteenWithoutTouchingARegister) {
  Open("pf_agent = 0\n");
  gavra_hw *pf = board_->hw.get();
  pf->mac.type = gavra_gvbu;
  gavra_init_mbx_params_pf(pf);
  // Only the first three words are sent; the rest stay zero.
  uint32_t words[GAVRA_VF_MBX_SIZE] = {1, 2, 3};
  for (uint16_t n : {16, 17, 31, 0xFFFF}) {
    board_->TakeAccesses();
    EXPECT_EQ(gavra_check_for_msg(pf, n), GAVRA_ERR_MBX) << n;
    EXPECT_EQ(gavra_check_for_ack(pf, n), GAVRA_ERR_MBX) << n;
    EXPECT_EQ(gavra_check_for_rst(pf, n), GAVRA_ERR_MBX) << n;
    EXPECT_EQ(gavra_write_mbx(pf, words, 3, n), GAVRA_ERR_MBX) << n;
    EXPECT_EQ(gavra_read_mbx(pf, words, 3, n), GAVRA_ERR_MBX) << n;
    EXPECT_TRUE(board_->TakeAccesses().empty()) << n;
  }
  // VF 15 is the last one the cause register has bits for.
  EXPECT_EQ(gavra_obtain_mbx_lock_pf(pf, 15), GAVRA_SUCCESS);
}

// Resetting the VF raises a reset event for VF 3 on the PF side; the first check takes and counts
// it, the second finds nothing.
TEST_F(VfMailboxTest, PfSeesTheVfResetOnce) {
  Open("pf_agent = 0\n");
  gavra_hw *pf = board_->hw.get();
  pf->mac.type = gavra_gvpo;
  gavra_init_mbx_params_pf(pf);
  EXPECT_EQ(gavra_check_for_rst(pf, 3), GAVRA_ERR_MBX);
  gavra_hw *vf = vf_->hw.get();
  gavra_init_mac_params_vf(vf);
  gavra_reset_hw_vf(vf);
  EXPECT_EQ(gavra_check_for_rst(pf, 3), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_check_for_rst(pf, 3), GAVRA_ERR_MBX);
  EXPECT_EQ(pf->mbx.resets, 1u);
}

// Only gvpo, gvbo and gvbu get the PF mailbox (check routine, 16-word size, timeout 0); the other
// types still return success but leave the size at 0 and the timeout as they found it.
TEST(PfMailboxSetUpTest, OnlyTheTypesWithVirtualFunctionsGetAMailbox) {
  struct Case {
    gavra_mac_type type;
    bool mailbox;
  };
  for (Case c : {Case{gavra_gvni, false}, Case{gavra_gvpo, true}, Case{gavra_gvti, false}, Case{gavra_gvbo, true},
                 Case{gavra_gvbu, true}, Case{gavra_gvxa, false}}) {
    gavra_hw hw{};
    hw.mac.type = c.type;
    // A nonzero value shows which types write the timeout.
    hw.mbx.timeout = 7;
    EXPECT_EQ(gavra_init_mbx_params_pf(&hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw.mbx.ops.check_for_msg == gavra_check_for_msg_pf, c.mailbox) << c.type;
    EXPECT_EQ(hw.mbx.size, c.mailbox ? 16 : 0) << c.type;
    EXPECT_EQ(hw.mbx.timeout, c.mailbox ? 0u : 7u) << c.type;
  }
}

}  // namespace
