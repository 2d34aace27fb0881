// The control CQ, the CEQ and the AEQ on the simulated protocol engine: creation and teardown in
// the order the engine glue uses, reading completions and events by their valid bits, arming,
// and the completions the engine gets wrong (addresses, indexes, opcodes) that the host must
// not trust.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/controller/qrdx/qrdx_board.h"

namespace {

using qrdx_test::PeBoard;

// Bit 63 of a ring entry's header word is its valid bit: the tests compare it with the queue's
// expected polarity or mask it off to see the rest of the entry.
constexpr uint64_t kValid = 1ull << 63;

// Reads one 64-bit word of the control CQ's shadow area at a byte offset: offset 0 holds the CQ
// head the host publishes, and offset 32 holds the arm word that qrdx_ccq_arm updates.
uint64_t ShadowWord(PeBoard &b, uint32_t offset) {
  uint64_t value = 0;
  qrdx_read_wqe_word(b.shadow.va, offset, &value);
  return value;
}

// InitCcq(4) alone sets type 3 and an expected valid bit of 1. The create call only builds the
// command in CQP slot 0, and the engine sees nothing until qrdx_cqp_post_sq rings the doorbell.
// create_done then waits for and consumes the CCQ's own completion, which it reads from the very
// queue being created.
TEST(QrdxCcqTest, CreatedControlCqTakesItsOwnCompletion) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCcq(4), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ccq, &b.ccq);
  EXPECT_EQ(b.ccq.cq_type, 3u);
  EXPECT_EQ(b.ccq.polarity, 1u);
  ASSERT_EQ(b.dev->ccq_ops->qrdx_ccq_create(&b.ccq, 0x77, 1, 0), QUARV_SUCCESS);
  // The header word sits at byte 24 of the command: opcode in bits 32-37, a flag in bit 46 and the
  // valid bit in bit 63.
  const uint64_t header = b.WqeWord(0, 24);
  EXPECT_EQ(header >> 32 & 0x3F, 3u);
  EXPECT_EQ(header >> 46 & 1, 1u) << "hdr_flag46";
  EXPECT_EQ(header & kValid, kValid);
  EXPECT_EQ(b.WqeWord(0, 0), 4u);
  // The command carries the CCQ's host address shifted right by one. CEQ entries that name this CQ
  // use the same encoding, as ArmedControlCqPostsItsCeqEntry checks.
  EXPECT_EQ(b.WqeWord(0, 8), reinterpret_cast<uintptr_t>(&b.ccq) >> 1);
  EXPECT_EQ(b.WqeWord(0, 32), b.ccq_ring.pa);
  EXPECT_EQ(b.WqeWord(0, 40), b.shadow.pa);
  // BAR0 0x8000 is the CQP doorbell. Building a command leaves it at 0.
  EXPECT_EQ(b.Bar0(0x8000), 0u) << "not posted yet";
  ASSERT_EQ(b.dev->cqp_ops->qrdx_cqp_post_sq(&b.cqp), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_create_done(&b.ccq), QUARV_SUCCESS);
  // Taking one completion moves the head from 0 to 1 on the ring of four. The same value is
  // mirrored into shadow word 0, and the CQP tail follows to 1.
  EXPECT_EQ(b.ccq.cq_ring.head, 1u);
  EXPECT_EQ(ShadowWord(b, 0), 1u) << "the head goes to the shadow area";
  EXPECT_EQ(b.cqp.tail, 1u);
  qrdx_ccq_cqe_info info{};
  // Once create_done has consumed the only completion, the next slot still carries the old valid
  // bit and reads as empty. The empty case must not write a trace line, because it happens on
  // every idle poll.
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_get_cqe_info(&b.ccq, &info), QUARV_ERR_QUEUE_EMPTY);
  EXPECT_EQ(b.TakeTrace().find("qrdx_ccq_get_cqe_info"), std::string::npos) << "an empty queue prints nothing";
}

// After ring_size completions the expected valid bit flips: the ring is reused without clearing.
TEST(QrdxCcqTest, CompletionsWrapTheControlCq) {
  // The CCQ's own creation uses one completion, and the five commands below add five more, so six
  // completions pass over two slots. Starting from polarity 1, the expected bit flips at each of
  // the three wraps: 1 to 0 to 1 to 0, and the head ends back at slot 0.
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(8), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(2), QUARV_SUCCESS);
  for (int n = 0; n < 5; ++n) {
    // The arguments are the cookie n, then 0x1000, then 3, then 17, and finally 1 to post at once.
    // Opcode 31 is what the wait expects for this command.
    ASSERT_EQ(qrdx_update_pe_sds(&b.cqp, n, 0x1000, 3, 17, 1), QUARV_SUCCESS);
    qrdx_ccq_cqe_info info{};
    ASSERT_EQ(qrdx_poll_for_cqp_op_done(&b.cqp, 31, &info), QUARV_SUCCESS) << n;
    // Each wait returns the cookie of its own command, so completions are matched in order even
    // while slots are reused.
    EXPECT_EQ(info.cookie, static_cast<uint64_t>(n));
  }
  EXPECT_EQ(b.ccq.cq_ring.head, 0u);
  EXPECT_EQ(b.ccq.polarity, 0u) << "six completions: three passes over two slots";
  // CQP slot 1 holds the first SD update (n = 0), because slot 0 was used by the CCQ's creation.
  // Its words 0, 8 and 16 carry the count 3, the address 0x1000 and the value 17.
  EXPECT_EQ(b.WqeWord(1, 0), 3u) << "sd_count";
  EXPECT_EQ(b.WqeWord(1, 8), 0x1000u);
  EXPECT_EQ(b.WqeWord(1, 16), 17u);
}

// A control CQ of one entry: every completion lands in slot 0, the valid bit inverting each time.
TEST(QrdxCcqTest, ControlCqOfOneEntry) {
  // On a one-slot CCQ every consumed completion wraps the ring. The expected valid bit therefore
  // flips after each read, and a stale entry can never be read twice.
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(1), QUARV_SUCCESS);
  // The polarity is already 0 because the creation's completion filled the only slot and wrapped
  // once.
  EXPECT_EQ(b.ccq.polarity, 0u);
  for (uint8_t vf = 0; vf < 3; ++vf) {
    ASSERT_EQ(qrdx_manage_hmc_pm_func_table(&b.cqp, vf, vf, 0, 1), QUARV_SUCCESS);
    qrdx_ccq_cqe_info info{};
    ASSERT_EQ(qrdx_poll_for_cqp_op_done(&b.cqp, 21, &info), QUARV_SUCCESS) << +vf;
    EXPECT_EQ(info.cookie, vf);
    // The wait has already consumed this slot and flipped the polarity, so the same entry no
    // longer counts as new.
    EXPECT_EQ(qrdx_ccq_get_cqe_info(&b.ccq, &info), QUARV_ERR_QUEUE_EMPTY) << "read once only";
  }
  // The CCQ's creation plus three table updates makes four commands. On a CQP ring of four, the
  // tail wraps back to 0.
  EXPECT_EQ(b.cqp.tail, 0u) << "four completions on a ring of four";
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 4u);
}

// Teardown runs in the reverse order of creation: AEQ, then CEQ, then CCQ, and the CQP last. The
// command counter confirms six commands (three creates, three destroys) with no engine errors.
TEST(QrdxCcqTest, EventQueuesAreCreatedAndDestroyed) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCeq(0, 8), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ceq[0], &b.ceq);
  // The CCEQ create waits for its own completion internally. There is no separate done call for
  // this queue.
  EXPECT_EQ(b.dev->ceq_ops->qrdx_cceq_create(&b.ceq, 0), QUARV_SUCCESS);
  ASSERT_EQ(b.InitAeq(8), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->aeq_ops->qrdx_aeq_create(&b.aeq, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->aeq_ops->qrdx_aeq_create_done(&b.aeq), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->aeq_ops->qrdx_aeq_destroy(&b.aeq, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->aeq_ops->qrdx_aeq_destroy_done(&b.aeq), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ceq_ops->qrdx_ceq_destroy(&b.ceq, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ceq_ops->qrdx_cceq_destroy_done(&b.ceq), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_destroy(&b.ccq, 0, 1), QUARV_SUCCESS);
  // The CCQ destroy is awaited with a direct poll for opcode 5. A null result record is accepted
  // here.
  EXPECT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(&b.cqp, 5, nullptr), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 6u);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_errors"), 0u);
  EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_destroy(&b.cqp), QUARV_SUCCESS);
}

TEST(QrdxCcqTest, EngineErrorReachesTheCaller) {
  // The board's fault line names 22, the opcode that both CEQ creations below wait on, and both of
  // them fail. The trace repeats the function name because every trace line is prefixed with its
  // caller.
  PeBoard b("fault_pe_cqp_error = 22\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCeq(0, 8), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->ceq_ops->qrdx_cceq_create(&b.ceq, 0), QUARV_ERR_CONTROL_COMMAND);
  EXPECT_NE(b.TakeTrace().find("qrdx_poll_for_cqp_op_done: qrdx_poll_for_cqp_op_done: hw returned cqp error\n"),
            std::string::npos);
  // The error codes come back in the result record.
  ASSERT_EQ(b.dev->ceq_ops->qrdx_ceq_create(&b.ceq, 0x5A, 1), QUARV_SUCCESS);
  qrdx_ccq_cqe_info info{};
  // The failed completion still fills the result record. The error flag, the major code 0x8005,
  // the opcode and the cookie 0x5A given at creation all come back.
  EXPECT_EQ(qrdx_poll_for_cqp_op_done(&b.cqp, 22, &info), QUARV_ERR_CONTROL_COMMAND);
  EXPECT_EQ(info.error, 1u);
  EXPECT_EQ(info.major_error, 0x8005u);
  EXPECT_EQ(info.opcode, 22u);
  EXPECT_EQ(info.cookie, 0x5Au);
  // Two failed commands give two errors: the CCEQ create and the plain CEQ create.
  EXPECT_EQ(b.Counter("nic0.pe.cqp_errors"), 2u);
  // Bit 31 of the CQP tail register (BAR0 0x8080) is set when the engine has failed a command.
  EXPECT_NE(b.Bar0(0x8080) & 0x80000000u, 0u) << "the tail register shows a command failed";
}

// A completion of another command is consumed and the wait goes on for its own.
TEST(QrdxCcqTest, AnotherOpcodeDoesNotEndTheWait) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCeq(0, 8), QUARV_SUCCESS);
  // The CEQ create is posted (last argument 1) without a wait, so its completion is left on the
  // CCQ.
  ASSERT_EQ(b.dev->ceq_ops->qrdx_ceq_create(&b.ceq, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.InitAeq(8), QUARV_SUCCESS);
  b.TakeTrace();
  // aeq_create_done is called although no AEQ create was sent. It finds only the CEQ's completion,
  // logs the mismatch, consumes it and keeps waiting until the time-out. Both opcodes in the
  // message are hexadecimal: 0x19 for the AEQ and 16, i.e. 0x16 = 22, the CEQ creation's opcode.
  EXPECT_EQ(b.dev->aeq_ops->qrdx_aeq_create_done(&b.aeq), QUARV_ERR_TIMEOUT);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_poll_for_cqp_op_done: qrdx_poll_for_cqp_op_done: opcode mismatch for my op code 0x19, "
                       "returned opcode 16\n"),
            std::string::npos);
  EXPECT_NE(trace.find("qrdx_poll_for_cqp_op_done: qrdx_poll_for_cqp_op_done: timeout\n"), std::string::npos);
  // The CQP tail counts two consumed completions: the CCQ's creation and the CEQ's.
  EXPECT_EQ(b.cqp.tail, 2u) << "the CEQ's completion was consumed";
}

// The CQE names the CQP by an address the engine wrote: an unknown one is never followed.
TEST(QrdxCcqTest, CompletionNamingAnotherCqpIsRefused) {
  // The engine is made to write 0xDEAD0000 as the CQP address in every CQE. The host compares it
  // with its known CQP and refuses the entry without dereferencing it.
  PeBoard b("fault_pe_cqe_cqp = 0xDEAD0000\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  b.TakeTrace();
  // The refused entry is never taken, so StartCcq's wait keeps finding the same entry until it
  // times out.
  EXPECT_EQ(b.StartCcq(), QUARV_ERR_TIMEOUT);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_ccq_get_cqe_info: qrdx_ccq_get_cqe_info: bad cqp ptr\n"), std::string::npos);
  EXPECT_EQ(b.ccq.cq_ring.head, 0u) << "the CQE stays unconsumed";
  EXPECT_EQ(b.cqp.tail, 0u);
}

TEST(QrdxCcqTest, CompletionIndexBeyondTheRingIsABadCompletion) {
  // The engine writes WQE index 9 into each completion on a CQP ring of only four slots.
  PeBoard b("fault_pe_cqe_index = 9\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCcq(), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_ccq_create(&b.ccq, 0, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cqp_post_sq(&b.cqp), QUARV_SUCCESS);
  // No wait routine runs here, so simulated time is advanced before the CQE is read directly.
  AdlOsDelayMicroseconds(100);
  qrdx_ccq_cqe_info info{};
  // The index is checked against the ring size before any per-slot data is looked up, and the call
  // returns a bad-completion status.
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_get_cqe_info(&b.ccq, &info), QUARV_ERR_BAD_COMPLETION_QUEUE);
  EXPECT_EQ(info.cqp, nullptr) << "nothing taken from the arrays";
  // Unlike an unknown CQP address, a bad index still consumes the entry, so the head advances and
  // the queue does not stall on it.
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_get_cqe_info(&b.ccq, &info), QUARV_ERR_QUEUE_EMPTY) << "it was consumed";
  EXPECT_EQ(b.ccq.cq_ring.head, 1u);
  // Waiting on such completions ends in the time-out.
  ASSERT_EQ(qrdx_manage_hmc_pm_func_table(&b.cqp, 0, 2, 0, 1), QUARV_SUCCESS);
  // Every later completion also carries index 9. Each is consumed as bad, and the wait ends only
  // at its time-out.
  EXPECT_EQ(qrdx_manage_hmc_pm_func_table_done(&b.cqp), QUARV_ERR_TIMEOUT);
}

TEST(QrdxCcqTest, ArmedControlCqPostsItsCeqEntry) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(8), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCeq(0, 2), QUARV_SUCCESS);
  // Judging by the asserts, StartCcq's second argument ties the CCQ to CEQ 0, which must exist
  // before the CCEQ is created on it.
  ASSERT_EQ(b.StartCcq(4, 1), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cceq_create(&b.ceq, 0), QUARV_SUCCESS);
  // Before any arm, completions on the CCQ post nothing to the CEQ.
  EXPECT_EQ(qrdx_process_ceq(b.dev, &b.ceq), nullptr) << "not armed: no entry";
  for (int round = 0; round < 3; ++round) {
    // Each arm covers one completion, so the arm must be repeated every round to get a CEQ entry
    // again.
    b.dev->ccq_ops->qrdx_ccq_arm(&b.ccq);
    ASSERT_EQ(qrdx_manage_hmc_pm_func_table(&b.cqp, 0, 1, 0, 1), QUARV_SUCCESS);
    ASSERT_EQ(qrdx_manage_hmc_pm_func_table_done(&b.cqp), QUARV_SUCCESS);
    // The CEQ entry lands in slot round % 2 of the two-slot ring and holds the CCQ's address
    // shifted right by one, plus the valid bit.
    EXPECT_EQ(b.ceq.ceqe_base[round % 2] & ~kValid, reinterpret_cast<uintptr_t>(&b.ccq) >> 1) << round;
    EXPECT_EQ(b.dev->ceq_ops->qrdx_process_ceq(b.dev, &b.ceq), &b.ccq) << round;
    // A second process_ceq in the same round finds the slot already taken and returns null.
    EXPECT_EQ(qrdx_process_ceq(b.dev, &b.ceq), nullptr) << round;
  }
  // The polarity flips once, after the two-slot ring wraps: from 1 to 0 by the third entry.
  EXPECT_EQ(b.ceq.polarity, 0u) << "three entries on a ring of two";
  EXPECT_EQ(b.Counter("nic0.pe.ceqes"), 3u);
  EXPECT_EQ(b.Bar0(0x131080), 0u) << "the control CQ's id";
  // Arming sets bit 14 of shadow word 32 and advances a two-bit count in bits 16-17. Three arms
  // from 0 leave the count at 3.
  EXPECT_EQ(ShadowWord(b, 32) >> 14 & 1, 1u);
  EXPECT_EQ(ShadowWord(b, 32) >> 16 & 3, 3u);
}

TEST(QrdxCcqTest, CeqEntryNamingAnUnknownCqIsNotFollowed) {
  // The engine is made to write 0xDEAD0000 as the CQ address in CEQ entries. process_ceq refuses
  // an address it does not know and leaves the entry in place.
  PeBoard b("fault_pe_ceqe_cq = 0xDEAD0000\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(8), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCeq(0, 4), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(4, 1), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cceq_create(&b.ceq, 0), QUARV_SUCCESS);
  qrdx_ccq_arm(&b.ccq);
  ASSERT_EQ(qrdx_manage_hmc_pm_func_table(&b.cqp, 0, 1, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_manage_hmc_pm_func_table_done(&b.cqp), QUARV_SUCCESS);
  // The entry stores the injected address shifted right by one, the same encoding used for the
  // real CCQ.
  EXPECT_EQ(b.ceq.ceqe_base[0], kValid | 0xDEAD0000ull >> 1);
  b.TakeTrace();
  EXPECT_EQ(qrdx_process_ceq(b.dev, &b.ceq), nullptr);
  EXPECT_NE(b.TakeTrace().find("qrdx_process_ceq: qrdx_process_ceq: bad cq ptr\n"), std::string::npos);
  EXPECT_EQ(b.ceq.tail, 0u) << "the entry stays";
}

TEST(QrdxCcqTest, ArmSequenceWrapsAfterFourArms) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitCcq(), QUARV_SUCCESS);
  // Bits 0-13 (0x1234), bit 15 (0x8000) and bits 48-63 are set, and the arm count in bits 16-17
  // starts at 2.
  const uint64_t kept = 0x1234 | 0x8000 | 0xFFFF0000ull << 32;
  qrdx_write_wqe_word(b.shadow.va, 32, kept | 2ull << 16);
  // Four arms take the two-bit count from 2 through 3, 0 and 1 back to 2. Each arm also rewrites
  // the word, clearing bits 48-63 and setting bit 14.
  for (int n = 0; n < 4; ++n) qrdx_ccq_arm(&b.ccq);
  EXPECT_EQ(ShadowWord(b, 32), (0x1234 | 0x8000) | 0x4000 | 2ull << 16) << "bits 0-13 and 15 kept, the rest cleared";
}

TEST(QrdxCcqTest, InitLimits) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  // The CCQ accepts CEQ id 256 but refuses 257, while a CEQ itself accepts at most id 255. The
  // CCQ's limit is one higher.
  EXPECT_EQ(b.InitCcq(4, 1, 256), QUARV_SUCCESS) << "the CCQ takes CEQ id 256";
  EXPECT_EQ(b.InitCcq(4, 1, 257), QUARV_ERR_INVALID_CEQ_ID);
  EXPECT_EQ(b.InitCcq(0), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(b.InitCeq(256), QUARV_ERR_INVALID_CEQ_ID);
  EXPECT_EQ(b.InitCeq(255), QUARV_SUCCESS);
  // A CEQ ring of 0x20000 entries is too large, and a size of 0 is refused for the CCQ and the AEQ
  // alike.
  EXPECT_EQ(b.InitCeq(0, 0x20000), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(b.InitAeq(0), QUARV_ERR_INVALID_SIZE);
  qrdx_ccq_init_info info{};
  info.dev = b.dev;
  info.cq_base = b.sq.va;
  info.num_elem = 4;
  // With uses_pbl set and no PBLE objects configured, init fails on first_pm_pbl_idx 0.
  info.uses_pbl = 1;  // no PBLE objects
  EXPECT_EQ(qrdx_ccq_init(&b.ccq, &info), QUARV_ERR_INVALID_PBLE_INDEX);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_ccq_init: qrdx_ccq_init: invalid ceq_id 0x101\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_ceq_init: qrdx_ceq_init: invalid ceq id 0x100\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_ccq_init: qrdx_ccq_init: Invalid first_pm_pbl_idx 0x0\n"), std::string::npos);
}

TEST(QrdxCcqTest, InjectedAeqEntriesAreRead) {
  // The engine injects two AEQ entries once the AEQ exists. Their object id and context equal
  // their index, their event id is 0x0101 and they are QP events.
  PeBoard b("pe_inject_aeqe = 2\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(), QUARV_SUCCESS);
  ASSERT_EQ(b.InitAeq(4), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_aeq_create(&b.aeq, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_aeq_create_done(&b.aeq), QUARV_SUCCESS);
  for (uint32_t n = 0; n < 2; ++n) {
    qrdx_aeqe_info info{};
    ASSERT_EQ(b.dev->aeq_ops->qrdx_get_next_aeqe(&b.aeq, &info), QUARV_SUCCESS) << n;
    EXPECT_EQ(info.object_id, n);
    EXPECT_EQ(info.context, n);
    EXPECT_EQ(info.event_id, 0x0101u);
    EXPECT_EQ(info.is_qp, 1u);
  }
  qrdx_aeqe_info info{};
  EXPECT_EQ(qrdx_get_next_aeqe(&b.aeq, &info), QUARV_ERR_QUEUE_EMPTY);
  EXPECT_EQ(b.Counter("nic0.pe.aeqes"), 2u);
  // A repost of 255 entries is written as is to BAR0 0x131180. A count of 256 is refused before
  // the register is touched, so it keeps 255.
  EXPECT_EQ(b.dev->aeq_ops->qrdx_repost_aeq_entries(b.dev, 255), QUARV_SUCCESS);
  EXPECT_EQ(b.Bar0(0x131180), 255u);
  EXPECT_EQ(qrdx_repost_aeq_entries(b.dev, 256), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(b.Bar0(0x131180), 255u);
  EXPECT_NE(b.TakeTrace().find("qrdx_repost_aeq_entries: qrdx_repost_aeq_entries:count 0x100 is > MAX\n"),
            std::string::npos);
}

// What each AEQ source sets: entries written by hand into the ring of an initialised AEQ.
TEST(QrdxCcqTest, AeqEntryFieldsBySource) {
  // Each case lists, for one source value, the flags and fields that the entry should set.
  // 0xEE/0xEEEE values mark fields that must be left untouched, since the record is pre-filled
  // with 0xEE. Source 2 leaves wqe_index alone, and source 3 sets none of the flags and neither
  // wqe_index nor context.
  struct Case {
    uint64_t source;
    uint8_t is_qp, is_cq, from_5, from_9, from_12;
    uint16_t wqe_index;
    uint64_t context;
  } cases[] = {
      {1, 1, 0, 0, 0, 0, 0x2AB, 0xC0FFEE}, {2, 0, 1, 0, 0, 0, 0xEEEE, 0xC0FFEE}, {5, 1, 0, 1, 0, 0, 0x2AB, 0xC0FFEE},
      {9, 1, 0, 0, 1, 0, 0, 0xC0FFEE},     {12, 1, 0, 0, 0, 1, 0, 0xC0FFEE},     {3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEEEE, 0xEEEEEEEEEEEEEEEE},
  };
  for (const Case &c : cases) {
    PeBoard b;
    ASSERT_TRUE(b.ok());
    // Only the device, the CQP and the AEQ are initialised; no command is sent. The AEQ's expected
    // valid bit of 1 matches the hand-written entry.
    ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
    ASSERT_EQ(b.InitCqp(4), QUARV_SUCCESS);
    ASSERT_EQ(b.InitAeq(2), QUARV_SUCCESS);
    // The entry's layout is: object id from bit 0, WQE index from bit 18, bit 33, event id from
    // bit 34, source in bits 50-53, then fields in 54-56, 57-60 and 61-62, and the valid bit in
    // 63.
    const uint64_t word8 = 0x12345 | 0x2ABull << 18 | 1ull << 33 | 0xBEEFull << 34 | c.source << 50 | 5ull << 54 |
                           9ull << 57 | 2ull << 61 | kValid;
    // Word 0 of the entry holds the context value that sources 1, 2, 5, 9 and 12 copy out.
    qrdx_write_wqe_word(b.aeq_ring.va, 0, 0xC0FFEE);
    qrdx_write_wqe_word(b.aeq_ring.va, 8, word8);
    qrdx_aeqe_info info;
    std::memset(&info, 0xEE, sizeof(info));
    ASSERT_EQ(qrdx_get_next_aeqe(&b.aeq, &info), QUARV_SUCCESS) << c.source;
    EXPECT_EQ(info.object_id, 0x12345u) << c.source;
    EXPECT_EQ(info.event_id, 0xBEEFu) << c.source;
    EXPECT_EQ(info.bit_33, 1u) << c.source;
    EXPECT_EQ(info.bits_54_56, 5u) << c.source;
    EXPECT_EQ(info.bits_57_60, 9u) << c.source;
    EXPECT_EQ(info.bits_61_62, 2u) << c.source;
    EXPECT_EQ(info.is_qp, c.is_qp) << c.source;
    EXPECT_EQ(info.is_cq, c.is_cq) << c.source;
    EXPECT_EQ(info.from_source_5, c.from_5) << c.source;
    EXPECT_EQ(info.from_source_9, c.from_9) << c.source;
    EXPECT_EQ(info.from_source_12, c.from_12) << c.source;
    EXPECT_EQ(info.wqe_index, c.wqe_index) << c.source;
    EXPECT_EQ(info.context, c.context) << c.source;
    // After the single entry has been read, the next slot still holds zeros with no valid bit set.
    EXPECT_EQ(qrdx_get_next_aeqe(&b.aeq, &info), QUARV_ERR_QUEUE_EMPTY) << c.source;
  }
}

}  // namespace
