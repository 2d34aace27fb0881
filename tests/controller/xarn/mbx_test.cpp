// The PF/VF mailbox on the simulated controller's mirrors: the PF side writing and reading a VF's
// buffer, its checks and reset events, the polling limits, and the VF side's latched bits and
// buffer lock.
#include <gtest/gtest.h>

#include <array>

#include "tests/controller/xarn/xarn_vf_board.h"

namespace xarn_test {
namespace {

// Drives the mailbox calls from both ends of one simulated VF board. b.pf() is the PF's record and
// b.hw() the VF's, and each call on one side is checked through the other side's calls, the BAR0
// registers, the access log and the mailbox statistics. Every test builds its own board, so no
// state carries from one test to the next. Most tests use VF 3, whose VF-side control register is
// 0x4C00 + 4 × 3 = 0x4C0C. Others pick VF 19 or 35 to reach the second and third cause words.
constexpr uint32_t kVf = 3;

// Seventeen words, one more than the mailbox size of 16. Each word is distinct (0xA0000000 plus
// its index), so a misplaced word shows which one it is.
std::array<uint32_t, 17> Message() {
  std::array<uint32_t, 17> words{};
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xA0000000u + i;
  return words;
}

TEST(XarnMailboxPf, WriteRefusesMoreThanTheSizeAndPutsTheWordsInTheVfBuffer) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  auto words = Message();
  // Seventeen words is one past the size, so the write has to fail before any buffer word or
  // counter changes.
  EXPECT_EQ(xarn_write_mbx(b.pf(), words.data(), 17, kVf), XARN_ERR_MBX);
  EXPECT_TRUE(b.board.Logged("xarn_write_mbx: Invalid mailbox message size 17"));
  EXPECT_EQ(b.pf()->mbx.stats.msgs_tx, 0u);
  EXPECT_EQ(b.board.Bar0(0x130C0), 0u) << "nothing written";

  ASSERT_EQ(xarn_write_mbx(b.pf(), words.data(), 16, kVf), XARN_SUCCESS);
  // The 16 words land one per 4 bytes, in order, from 0x130C0 to 0x130FC.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(b.board.Bar0(0x130C0 + 4 * i), words[i]) << i;
  EXPECT_EQ(b.pf()->mbx.stats.msgs_tx, 1u);
  // The VF sees the message, and the status write gave the lock up.
  EXPECT_EQ(xarn_check_for_msg(b.hw(), 0), XARN_SUCCESS);
  EXPECT_EQ(b.board.Bar0(0x4B0C) & XARN_PFMAILBOX_PFU, 0u);
  // The board's refusal counter stays at zero across both writes.
  EXPECT_EQ(b.board.Counter("nic0.mailbox.refused"), 0u);
}

TEST(XarnMailboxPf, ReadIsCutToTheSizeAndAcknowledges) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  auto words = Message();
  // On the VF side the mailbox id argument is 0; the PF side passes the VF number.
  ASSERT_EQ(xarn_write_mbx(b.hw(), words.data(), 16, 0), XARN_SUCCESS);  // the VF writes
  // This check both finds the VF's request and counts it, which is why reqs reads 1 below.
  EXPECT_EQ(xarn_check_for_msg(b.pf(), kVf), XARN_SUCCESS);
  std::array<uint32_t, 20> read;
  // The buffer is pre-filled with a pattern so that words the read must leave alone stay visible.
  // The read then asks for 20 words against a size of 16.
  read.fill(0x5A5A5A5A);
  ASSERT_EQ(xarn_read_mbx(b.pf(), read.data(), 20, kVf), XARN_SUCCESS);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(read[i], words[i]) << i;
  for (uint32_t i = 16; i < 20; ++i) EXPECT_EQ(read[i], 0x5A5A5A5Au) << "word " << i << " is past the size";
  EXPECT_EQ(b.pf()->mbx.stats.msgs_rx, 1u);
  EXPECT_EQ(b.pf()->mbx.stats.reqs, 1u);
  EXPECT_EQ(xarn_check_for_ack(b.hw(), 0), XARN_SUCCESS) << "the read acknowledged the VF";
}

TEST(XarnMailboxPf, ChecksTestAndClearTheVfsCauseBits) {
  // VF 19 falls in the second 32-bit cause word: 19 − 16 = 3.
  XarnVfBoard b(19, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  // No cause bit is set yet, so the message check fails.
  EXPECT_EQ(xarn_check_for_msg(b.pf(), 19), XARN_ERR_MBX);
  // Setting REQ in VF 19's register, 0x4C00 + 4 × 19, raises its cause bit.
  b.board.SetBar0(0x4C00 + 4 * 19, XARN_VFMAILBOX_REQ);
  EXPECT_EQ(b.board.Bar0(0x714), 1u << 3) << "VF 19 is bit 3 of the second cause word";
  // An ack check does not consume the request bit. The message check that follows takes it and
  // clears the cause word.
  EXPECT_EQ(xarn_check_for_ack(b.pf(), 19), XARN_ERR_MBX);
  EXPECT_EQ(xarn_check_for_msg(b.pf(), 19), XARN_SUCCESS);
  EXPECT_EQ(b.board.Bar0(0x714), 0u);
  b.board.SetBar0(0x4C00 + 4 * 19, XARN_VFMAILBOX_ACK);
  EXPECT_EQ(xarn_check_for_ack(b.pf(), 19), XARN_SUCCESS);
  // Each check tests and clears its bit, so a second ack check right after finds nothing.
  EXPECT_EQ(xarn_check_for_ack(b.pf(), 19), XARN_ERR_MBX);
  EXPECT_EQ(b.pf()->mbx.stats.reqs, 1u);
  EXPECT_EQ(b.pf()->mbx.stats.acks, 1u);
}

TEST(XarnMailboxPf, ResetEventsAreReadByTypeAndClearedThroughTheLaterTypesRegisters) {
  struct Case {
    uint32_t type;
    uint32_t read_at;  // 0: nothing read
    int32_t result;
  } cases[] = {{xarn_mac_xvbe, 0x1C0, XARN_SUCCESS}, {xarn_mac_xvdo, 0x704, XARN_SUCCESS},
               {xarn_mac_xveu, 0x704, XARN_SUCCESS}, {xarn_mac_xvam, 0, XARN_ERR_MBX}};
  // Each MAC type gets a fresh board for VF 35, so 35 − 32 = 3 gives bit 3 of 0x704 in every case.
  for (const Case &c : cases) {
    XarnVfBoard b(35, "pf_agent = 0\n");
    ASSERT_TRUE(b.ok()) << b.board.error();
    // The type is set before the reset starts, because the check picks its register by type.
    b.pf()->mac.type = c.type;
    b.StartVfReset();
    EXPECT_EQ(b.board.Bar0(0x704), 1u << 3);
    // Drops the set-up's accesses so only the check's own reads and writes remain.
    b.board.TakeAccesses();
    EXPECT_EQ(xarn_check_for_rst(b.pf(), 35), c.result) << c.type;
    auto accesses = b.board.TakeAccesses();
    // xvam has no reset event to read, so the check fails without any BAR0 access.
    if (c.read_at == 0) {
      EXPECT_TRUE(accesses.empty());
      continue;
    }
    // Exactly one read of the type's register (0x1C0 for xvbe, 0x704 for the later two), then a
    // write of the same bit back to 0x704 to clear it.
    ASSERT_EQ(accesses.size(), 2u) << c.type;
    EXPECT_EQ(accesses[0], (Access{false, c.read_at, 1u << 3}));
    EXPECT_EQ(accesses[1], (Access{true, 0x704, 1u << 3}));
    EXPECT_EQ(b.board.Bar0(0x1C0), 0u);
    EXPECT_EQ(xarn_check_for_rst(b.pf(), 35), XARN_ERR_MBX) << "cleared";
    EXPECT_EQ(b.pf()->mbx.stats.rsts, 1u);
  }
}

// The VF holds its buffer (VFU in 0x4C0C), so the PF's lock attempt fails and the write stops
// before sending anything.
TEST(XarnMailboxPf, LockIsRefusedWhileTheVfHoldsTheBuffer) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  b.board.SetBar0(0x4C0C, XARN_VFMAILBOX_VFU);
  auto words = Message();
  EXPECT_EQ(xarn_write_mbx(b.pf(), words.data(), 2, kVf), XARN_ERR_MBX);
  EXPECT_TRUE(b.board.Logged("xarn_obtain_mbx_lock_pf: Failed to obtain mailbox lock for VF3"));
  EXPECT_EQ(b.pf()->mbx.stats.msgs_tx, 0u);
}

// With timeout 3 and 1000 µs between checks, checks fall at about 0, 1000 and 2000 µs, and there
// is no wait after the third. That gives three cause reads and an elapsed time in [2000, 3000).
TEST(XarnMailboxPolling, MakesAtMostTimeoutChecksWithAWaitBetweenTwo) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  b.pf()->mbx.timeout = 3;
  b.pf()->mbx.usec_delay = 1000;
  b.board.TakeAccesses();
  const uint64_t start = b.board.NowUs();
  EXPECT_EQ(xarn_poll_for_msg(b.pf(), kVf), XARN_ERR_MBX);
  const uint64_t elapsed = b.board.NowUs() - start;
  EXPECT_EQ(b.board.TakeAccesses().size(), 3u) << "three reads of the cause";
  EXPECT_GE(elapsed, 2000u);
  EXPECT_LT(elapsed, 3000u) << "two waits, none after the last check";
  EXPECT_TRUE(b.board.Logged("xarn_poll_for_msg: Polling for VF3 mailbox message timedout"));

  // A message that is there ends the poll at the first check.
  b.board.SetBar0(0x4C0C, XARN_VFMAILBOX_REQ);
  // The request is already pending, so the first check succeeds and the poll returns without
  // waiting.
  EXPECT_EQ(xarn_poll_for_msg(b.pf(), kVf), XARN_SUCCESS);
  b.board.TakeAccesses();
  // Timeout is still 3 and no ack is pending, so the ack poll runs out in the same way.
  EXPECT_EQ(xarn_poll_for_ack(b.pf(), kVf), XARN_ERR_MBX);
  EXPECT_TRUE(b.board.Logged("xarn_poll_for_ack: Polling for VF3 mailbox ack timedout"));
}

TEST(XarnMailboxPolling, ZeroTimeoutAndEmptySlots) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  auto words = Message();
  b.board.TakeAccesses();
  // The fresh board's timeout is 0: the poll fails without reading the cause.
  EXPECT_EQ(xarn_poll_for_msg(b.pf(), kVf), XARN_ERR_MBX) << "timeout 0";
  // With timeout 0 the posted write refuses before it touches the buffer.
  EXPECT_EQ(xarn_write_posted_mbx(b.pf(), words.data(), 2, kVf), XARN_ERR_MBX);
  EXPECT_TRUE(b.board.TakeAccesses().empty()) << "nothing checked, nothing written";

  b.pf()->mbx.timeout = 2;
  // With the check slot emptied and a non-zero timeout, the poll answers success while the direct
  // check wrapper answers the mailbox error.
  b.pf()->mbx.ops.check_for_msg = nullptr;
  EXPECT_EQ(xarn_poll_for_msg(b.pf(), kVf), XARN_SUCCESS) << "an empty check slot with a time-out";
  EXPECT_EQ(xarn_check_for_msg(b.pf(), kVf), XARN_ERR_MBX);
  b.pf()->mbx.ops.write = nullptr;
  b.pf()->mbx.ops.read = nullptr;
  // With the write slot empty, the write wrapper answers success, while the read wrappers below
  // answer the mailbox error.
  EXPECT_EQ(xarn_write_mbx(b.pf(), words.data(), 2, kVf), XARN_SUCCESS) << "an empty write slot";
  EXPECT_EQ(xarn_read_mbx(b.pf(), words.data(), 2, kVf), XARN_ERR_MBX);
  EXPECT_EQ(xarn_read_posted_mbx(b.pf(), words.data(), 2, kVf), XARN_ERR_MBX);
}

TEST(XarnMailboxPf, OnlyThePfTypesGetThePfParameters) {
  XarnVfBoard b(kVf);
  ASSERT_TRUE(b.ok()) << b.board.error();
  // A zeroed record not tied to the board, so only the init function can fill it.
  xarn_hw record{};
  // For these three types the init leaves the record as it was: no read slot, size 0.
  for (uint32_t type : {xarn_mac_xvam, xarn_mac_xvbe_vf, xarn_mac_xvdo_vf}) {
    record.mac.type = type;
    xarn_init_mbx_params_pf(&record);
    EXPECT_EQ(record.mbx.ops.read, nullptr) << type;
    EXPECT_EQ(record.mbx.size, 0u);
  }
  // The PF type gets the PF reset check, the posted write, size 16 and a timeout left at 0.
  record.mac.type = xarn_mac_xvdo;
  xarn_init_mbx_params_pf(&record);
  EXPECT_EQ(record.mbx.ops.check_for_rst, xarn_check_for_rst_pf);
  EXPECT_EQ(record.mbx.ops.write_posted, xarn_write_posted_mbx);
  EXPECT_EQ(record.mbx.size, 16u);
  EXPECT_EQ(record.mbx.timeout, 0u);

  // The posted pair alone goes into a table of its own.
  xarn_mbx_ops ops{};
  // Only the posted read and write slots are filled; every other slot stays null.
  xarn_init_posted_mbx_ops(&ops);
  EXPECT_EQ(ops.read_posted, xarn_read_posted_mbx);
  EXPECT_EQ(ops.write_posted, xarn_write_posted_mbx);
  EXPECT_EQ(ops.init_params, nullptr);
  EXPECT_EQ(ops.read, nullptr);
  EXPECT_EQ(ops.write, nullptr);
  EXPECT_EQ(ops.check_for_msg, nullptr);
  EXPECT_EQ(ops.check_for_ack, nullptr);
  EXPECT_EQ(ops.check_for_rst, nullptr);
}

TEST(XarnMailboxVf, BitsSeenByAnyControlReadStayLatchedButResetInProgressDoesNot) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  // Starts a VF reset and then has the PF send one word, so a message and a reset in progress are
  // both pending.
  b.StartVfReset();
  b.PfSends({0x1234});
  // A read made to take the lock sees the message and the reset in progress.
  EXPECT_EQ(xarn_obtain_mbx_lock_vf(b.hw()), XARN_SUCCESS);
  EXPECT_EQ(b.hw()->mbx.v2p_mailbox & XARN_VFMAILBOX_RSTI, 0u) << "0x40 is not latched";
  EXPECT_EQ(b.board.Bar0(0x4C0C) & XARN_VFMAILBOX_PFSTS, 0u) << "the register cleared it";
  EXPECT_EQ(xarn_check_for_msg(b.hw(), 0), XARN_SUCCESS) << "latched by the lock's read";
  EXPECT_EQ(xarn_check_for_msg(b.hw(), 0), XARN_ERR_MBX) << "consumed";

  // Sixty microseconds ends the simulated reset, so the next control read shows reset done.
  AdlOsDelayMicroseconds(60);  // the reset ends: reset done shows once
  uint32_t words[1];
  // The read's control read latches RSTD in v2p_mailbox, and the reset check then consumes it
  // once.
  EXPECT_EQ(xarn_read_mbx(b.hw(), words, 1, 0), XARN_SUCCESS);
  EXPECT_NE(b.hw()->mbx.v2p_mailbox & XARN_VFMAILBOX_RSTD, 0u);
  EXPECT_EQ(xarn_check_for_rst(b.hw(), 0), XARN_SUCCESS);
  EXPECT_EQ(xarn_check_for_rst(b.hw(), 0), XARN_ERR_MBX);
  EXPECT_EQ(b.hw()->mbx.stats.rsts, 1u);
  // reqs counts the one message latched by the lock's read.
  EXPECT_EQ(b.hw()->mbx.stats.reqs, 1u);
}

TEST(XarnMailboxVf, LockIsRefusedWhileThePfHoldsTheBuffer) {
  XarnVfBoard b(kVf, "pf_agent = 0\n");
  ASSERT_TRUE(b.ok()) << b.board.error();
  // The PF holds VF 3's buffer through PFU in its own mailbox register.
  b.board.SetBar0(XARN_PFMAILBOX(kVf), XARN_PFMAILBOX_PFU);
  uint32_t words[2] = {7, 8};
  EXPECT_EQ(xarn_write_mbx(b.hw(), words, 2, 0), XARN_ERR_MBX);
  EXPECT_EQ(xarn_read_mbx(b.hw(), words, 2, 0), XARN_ERR_MBX);
  // The refused write never reached the buffer, so word 0 is still zero.
  EXPECT_EQ(b.Word(0), 0u);
  EXPECT_EQ(b.hw()->mbx.stats.msgs_tx, 0u);
  EXPECT_EQ(b.board.Bar0(0x710), 0u) << "no request reached the PF";
  // Once the PF lets go the VF writes, and its request gives the buffer up.
  b.board.SetBar0(XARN_PFMAILBOX(kVf), XARN_PFMAILBOX_ACK);
  EXPECT_EQ(xarn_write_mbx(b.hw(), words, 2, 0), XARN_SUCCESS);
  EXPECT_EQ(b.Word(1), 8u);
  // The VF's request raises bit 3 (VF 3) in the first cause word, 0x710.
  EXPECT_EQ(b.board.Bar0(0x710), 1u << kVf);
  EXPECT_EQ(b.board.Bar0(0x4C0C) & XARN_VFMAILBOX_VFU, 0u);
}

}  // namespace
}  // namespace xarn_test
