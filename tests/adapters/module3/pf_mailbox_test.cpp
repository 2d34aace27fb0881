// The physical function's side of the 10 GbE mailbox on a simulated second-generation port, with
// the test playing each virtual function through its mirrors: a message received from VF 17 through
// the cause register of VFs 16-31, another VF's acknowledgement not taken for it, messages sent
// and refused, and the number of VFs the port offers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "adapters/module3/xarn_virt.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// Each VF's control word sits at 0x4C00 + 4 * vf and its 64-byte buffer (16 dwords) at 0x13000 +
// 64 * vf. The cause registers follow 0x710 at 4-byte steps.
constexpr uint32_t kVfMailbox = 0x4C00, kMemory = 0x13000, kCause = 0x710;
// Bits the test sets as a VF in its control word, and the bits the PF side sets for it to see.
constexpr uint32_t kVfWrote = 0x01, kVfAcknowledges = 0x02, kVfClaim = 0x04, kPfWrote = 0x10, kPfAcknowledged = 0x20;
constexpr uint32_t kTimeoutError = 0xC86A0004u;
// The wait bound a receive is held to before it returns the timeout status.
constexpr uint64_t kFiveSecondsNs = 5000000000ull;

class XarnPfMailbox : public ::testing::Test {
 protected:
  // Replaces any earlier board, so a test can open a second one with other keys.
  void Open(const std::string &keys = "pf_agent = 0\n") {
    board_ = std::make_unique<ModuleBoard>(Board("xvbe", 0x10F8, keys));
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(board_->Open(0), ADL_SUCCESS);
  }
  ModuleBoard &b() { return *board_; }
  // VF `vf` writes a message to its PF, as a VF does: claim the buffer, fill it, raise its request.
  void VfSends(uint32_t vf, const uint32_t *words, uint32_t count) {
    // The claim comes first; the later write of kVfWrote replaces it as the whole control word.
    b().SetBar0(kVfMailbox + 4 * vf, kVfClaim);
    for (uint32_t i = 0; i < count; ++i) b().SetBar0(kMemory + 64 * vf + 4 * i, words[i]);
    b().SetBar0(kVfMailbox + 4 * vf, kVfWrote);
  }
  uint64_t Now() { return b().board.machine().clock().NowNs(); }

  std::unique_ptr<ModuleBoard> board_;
};

TEST_F(XarnPfMailbox, AMessageFromVfSeventeenIsFoundInTheSecondCauseRegister) {
  Open();
  const uint32_t words[5] = {0x00000004, 0x0000ABCD, 0x12345678, 0x55555555, 0x66666666};
  VfSends(17, words, 5);
  EXPECT_EQ(b().Bar0(kCause + 4), 1u << 1) << "VF 17's request: VFs 16-31, bit 17 & 15";
  AdlXarnMailboxMessage message{};
  message.MailboxId = 17;
  // Only 3 of the 5 words are asked for; the zero-initialised Words[3] must stay 0.
  message.WordCount = 3;
  const uint64_t before = Now();
  ASSERT_EQ(AdlReceiveMailboxMessage(b().handle, &message), ADL_SUCCESS);
  // Under 5 ms means no poll interval was waited.
  EXPECT_LT(Now() - before, 5000000u) << "found on the first look";
  EXPECT_EQ(std::memcmp(message.Words, words, 3 * sizeof(uint32_t)), 0);
  EXPECT_EQ(message.Words[3], 0u) << "no more than the record's length";
  EXPECT_EQ(b().Bar0(kCause + 4), 0u) << "the request was taken";
  EXPECT_EQ(b().Bar0(kVfMailbox + 4 * 17) & kPfAcknowledged, kPfAcknowledged) << "the VF learns it was read";
}

TEST_F(XarnPfMailbox, AnotherVfsAcknowledgementIsNotAMessage) {
  Open();
  // VF 1 acknowledges: bit 16 + 1 = bit 17 of the first cause register, VF 17's number.
  b().SetBar0(kVfMailbox + 4 * 1, kVfAcknowledges);
  ASSERT_EQ(b().Bar0(kCause), 1u << 17);
  AdlXarnMailboxMessage message{};
  message.MailboxId = 17;
  message.WordCount = 2;
  const uint64_t before = Now();
  EXPECT_EQ(AdlReceiveMailboxMessage(b().handle, &message), kTimeoutError);
  // At least five seconds less one 5 ms interval must pass before the receive gives up.
  EXPECT_GE(Now() - before, kFiveSecondsNs - 5000000u) << "a thousand looks, 5 ms apart";
  EXPECT_EQ(b().Bar0(kCause), 1u << 17) << "VF 1's acknowledgement left for its reader";
}

TEST_F(XarnPfMailbox, LongMessagesAreCutToTheMailbox) {
  Open();
  uint32_t words[16];
  for (uint32_t i = 0; i < 16; ++i) words[i] = 0x1000 + i;
  // VF 40 fills all 16 dwords. The request for 200 words is cut to 16, which is what the 64-byte
  // memcmp checks.
  VfSends(40, words, 16);
  AdlXarnMailboxMessage message{};
  message.MailboxId = 40;
  message.WordCount = 200;
  ASSERT_EQ(AdlReceiveMailboxMessage(b().handle, &message), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(message.Words, words, sizeof(words)), 0);
}

TEST_F(XarnPfMailbox, SendingFillsTheVfsBufferOrTimesOut) {
  Open();
  AdlXarnMailboxMessage message{};
  message.MailboxId = 3;
  message.WordCount = 2;
  message.Words[0] = 0x80000001;
  message.Words[1] = 0xCAFEF00D;
  ASSERT_EQ(AdlSendMailboxMessage(b().handle, &message), ADL_SUCCESS);
  EXPECT_EQ(b().Bar0(kVfMailbox + 4 * 3) & kPfWrote, kPfWrote);
  // The test, acting as VF 3, claims the buffer to read it and then acknowledges, as a VF would.
  b().SetBar0(kVfMailbox + 4 * 3, kVfClaim);
  EXPECT_EQ(b().Bar0(kMemory + 64 * 3 + 4), 0xCAFEF00Du);
  b().SetBar0(kVfMailbox + 4 * 3, kVfAcknowledges);

  struct Refusal {
    const char *name;
    uint16_t vf, words;
    bool vf_holds_buffer;
  } refusals[] = {{"seventeen words", 5, 17, false}, {"the VF holds the buffer", 6, 2, true}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    if (r.vf_holds_buffer) b().SetBar0(kVfMailbox + 4 * r.vf, kVfClaim);
    message.MailboxId = r.vf;
    message.WordCount = r.words;
    EXPECT_EQ(AdlSendMailboxMessage(b().handle, &message), kTimeoutError);
    EXPECT_EQ(b().Bar0(kVfMailbox + 4 * r.vf) & kPfWrote, 0u);
  }
}

TEST_F(XarnPfMailbox, TheVfCountComesFromTheSriovCapability) {
  Open("total_vfs = 24\n");
  EXPECT_EQ(AdlGetNumOfSupportedVfs(b().handle), 24u);
  // The first board is destroyed before the second is built.
  board_.reset();
  board_ = std::make_unique<ModuleBoard>(Board("xvam", 0x10C6, "revision_id = 2\n"));
  ASSERT_TRUE(board_->ok()) << board_->error();
  ASSERT_EQ(board_->Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlGetNumOfSupportedVfs(b().handle), 0u) << "the first family offers none";
  // The internal entry agrees with the public one.
  EXPECT_EQ(_AdlXarnGetNumOfSupportedVfs(b().handle), 0u);
}

}  // namespace
