// The simulated PF/VF mailbox: the claim rule, events latched until read or cleared, the VF's
// function reset, the PF driver stand-in's answers, and the board keys' checks.
#include "sim/nic/gigabit/gigabit_mailbox.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/nic/nic_test_board.h"

namespace {

using M = sim::GigabitMailbox;
using sim::NicRegisterFile;

// VF n is function 1 + n on bus 1, device 0, so VF 0 is function 1 and the PF is function 0.
class MailboxBoard : public nic_test::NicBoard {
 public:
  explicit MailboxBoard(const std::string &nic_lines)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic_lines) {}
  NicRegisterFile &Pf() { return Registers(); }
  NicRegisterFile &Vf(uint8_t n) { return Registers(1, 0, static_cast<uint8_t>(1 + n)); }
};

// pf_agent = 0 leaves the PF side to the test, so causes and events stay latched until the test
// takes them.
constexpr char kTwoVfs[] = "gigabit = server\nvf_functions = 2\npf_agent = 0\n";

// With two VFs, function 2 exists and function 3 does not, so VF 1 is function 2.
TEST(GigabitMailboxModelTest, VirtualFunctionsAreFunctionsOfTheirOwn) {
  MailboxBoard board(kTwoVfs);
  ASSERT_TRUE(board.ok) << board.error;
  EXPECT_NE(board.board.machine().FindPciFunction({0, 1, 0, 2}), nullptr);
  EXPECT_EQ(board.board.machine().FindPciFunction({0, 1, 0, 3}), nullptr);
  // The MAC's registers are the PF's: a VF's file holds only its own.
  board.Vf(0).Write(0x0100, 0x1234);
  EXPECT_EQ(board.Vf(0).Read(0x0100), 0u);
  // A pcie controller has no mailbox, so the cause register reads 0. Two ports plus seven VFs are
  // refused with an error naming vf_functions.
  MailboxBoard pcie("gigabit = pcie\nvf_functions = 1\n");
  ASSERT_TRUE(pcie.ok) << pcie.error;
  EXPECT_EQ(pcie.Pf().Read(M::kCause), 0u) << "only server and flash-less controllers have VFs";
  MailboxBoard crowded("gigabit = server\nfunctions = 2\nvf_functions = 7\n");
  EXPECT_FALSE(crowded.ok);
  EXPECT_NE(crowded.error.find("vf_functions"), std::string::npos) << crowded.error;
}

// Each VF has its own PF control register, one dword apart, so VF 1's sits at kPfControl + 4.
TEST(GigabitMailboxModelTest, AClaimIsGrantedOnlyWhileTheOtherSideHoldsNone) {
  MailboxBoard board(kTwoVfs);
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &pf = board.Pf(), &vf = board.Vf(1);
  uint32_t pf_control = M::kPfControl + 4;
  vf.Write(M::kVfControl, M::kVfClaim);
  EXPECT_EQ(vf.Read(M::kVfControl) & M::kVfClaim, M::kVfClaim);
  pf.Write(pf_control, M::kPfClaim);
  EXPECT_EQ(pf.Read(pf_control) & M::kPfClaim, 0u) << "the VF holds the buffer";
  // The PF writes into VF 1's buffer while it lacks the claim; the word is dropped and counted as
  // refused, so the VF's 0x600D is what both sides then read.
  pf.Write(M::kPfMemory + M::kPfMemoryStride, 0xBAD);
  EXPECT_EQ(board.Counter("nic0.mailbox.refused"), 1u);
  vf.Write(M::kVfMemory, 0x600D);
  vf.Write(M::kVfControl, M::kVfReq);  // ends the VF's claim
  EXPECT_EQ(pf.Read(M::kPfMemory + M::kPfMemoryStride), 0x600Du) << "both sides see the same words";
  // The VF's REQ latches cause bit 1, the bit for VF 1, and frees the buffer, so the PF's claim is
  // then granted and the VF's refused.
  EXPECT_EQ(pf.Read(M::kCause), 1u << 1);
  pf.Write(pf_control, M::kPfClaim);
  EXPECT_EQ(pf.Read(pf_control) & M::kPfClaim, M::kPfClaim);
  vf.Write(M::kVfControl, M::kVfClaim);
  EXPECT_EQ(vf.Read(M::kVfControl) & M::kVfClaim, 0u) << "the PF holds the buffer";
  EXPECT_EQ(pf.Read(M::kPfMemory) & M::kPfClaim, 0u) << "VF 0's buffer is another one";
}

// The PF's STS and ACK latch in VF 0's control until the VF reads it once.
TEST(GigabitMailboxModelTest, EventsLatchUntilTakenOnEachSide) {
  MailboxBoard board(kTwoVfs);
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &pf = board.Pf(), &vf = board.Vf(0);
  pf.Write(M::kPfControl, M::kPfSts | M::kPfAck);
  EXPECT_EQ(vf.Read(M::kVfControl), M::kVfPfSts | M::kVfPfAck);
  EXPECT_EQ(vf.Read(M::kVfControl), 0u) << "cleared when read";
  vf.Write(M::kVfControl, M::kVfReq | M::kVfAck);
  // The VF's REQ and ACK latch cause bits 0 and 16 for VF 0; writing 1 clears only the bits
  // written.
  EXPECT_EQ(pf.Read(M::kCause), 1u | 1u << 16);
  pf.Write(M::kCause, 1u);
  EXPECT_EQ(pf.Read(M::kCause), 1u << 16) << "a written 1 clears only its bit";
}

// A VF write of CTRL bit 26 starts a function reset. The PF sees reset event bit 1 for VF 1, the
// VF's claim ends, and its control shows reset in progress. After kVfResetNs it shows reset done
// once, then 0, and bit 26 clears. fault_vf_reset_stuck keeps both in progress instead.
TEST(GigabitMailboxModelTest, AFunctionResetShowsOnBothSides) {
  for (bool stuck : {false, true}) {
    MailboxBoard board(std::string(kTwoVfs) + (stuck ? "fault_vf_reset_stuck = 1\n" : ""));
    ASSERT_TRUE(board.ok) << board.error;
    NicRegisterFile &pf = board.Pf(), &vf = board.Vf(1);
    vf.Write(M::kVfControl, M::kVfClaim);
    vf.Write(M::kVfCtrl, 1u << 26);
    EXPECT_EQ(pf.Read(M::kResetEvents), 1u << 1);
    EXPECT_EQ(vf.Read(M::kVfControl), M::kVfResetInProgress) << "the reset ended the claim";
    board.Advance(M::kVfResetNs);
    uint32_t expected = stuck ? M::kVfResetInProgress : M::kVfResetDone;
    EXPECT_EQ(vf.Read(M::kVfControl), expected) << "stuck " << stuck;
    EXPECT_EQ(vf.Read(M::kVfControl), stuck ? M::kVfResetInProgress : 0u) << "stuck " << stuck;
    EXPECT_EQ(vf.Read(M::kVfCtrl) & (1u << 26), stuck ? 1u << 26 : 0u);
    pf.Write(M::kResetEvents, 1u << 1);
    EXPECT_EQ(pf.Read(M::kResetEvents), 0u);
  }
}

TEST(GigabitMailboxModelTest, TheStandInAnswersAsAPfDriver) {
  MailboxBoard board("gigabit = flashless\nvf_functions = 1\nvf_mac = 0x0A0B0C0D0E0F\npf_refuses_mac = 1\n");
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &vf = board.Vf(0);
  auto send = [&](std::initializer_list<uint32_t> words) {
    vf.Write(M::kVfControl, M::kVfClaim);
    uint32_t i = 0;
    for (uint32_t w : words) vf.Write(M::kVfMemory + 4 * i++, w);
    vf.Write(M::kVfControl, M::kVfReq);
    return vf.Read(M::kVfControl);
  };
  // Message 1 is answered with vf_mac laid out lowest byte first: 0x0A0B0C0D0E0F gives 0x0D0C0B0A,
  // then 0x00000F0E.
  EXPECT_EQ(send({1}), M::kVfPfSts | M::kVfPfAck);
  EXPECT_EQ(vf.Read(M::kVfMemory), 0x80000001u);
  EXPECT_EQ(vf.Read(M::kVfMemory + 4), 0x0D0C0B0Au);
  EXPECT_EQ(vf.Read(M::kVfMemory + 8), 0x00000F0Eu);
  send({2, 0x33221102, 0x5544});
  EXPECT_EQ(vf.Read(M::kVfMemory), 0x60000002u) << "refused, clear to send after the reset";
  send({3 | 2u << 16, 0x0341 | 0x0123u << 16});
  EXPECT_EQ(vf.Read(M::kVfMemory), 0xA0000003u);
  EXPECT_EQ(board.Counter("nic0.pf_agent.mc_count"), 2u);
  EXPECT_EQ(board.Counter("nic0.pf_agent.mc_hash0"), 0x341u);
  send({9});
  EXPECT_EQ(vf.Read(M::kVfMemory), 0x60000009u) << "an unknown message is refused";
  // Four messages were sent, 1, 2, 3 and 9, and each was counted.
  EXPECT_EQ(board.Counter("nic0.pf_agent.messages"), 4u);
  EXPECT_EQ(board.Pf().Read(M::kCause), 0u) << "the stand-in took its causes";
}

}  // namespace
