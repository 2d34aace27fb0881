// CQs and QPs on the simulated protocol engine after module 5's bring-up: their create, modify,
// flush, upload and destroy commands, and work requests that reach the engine by the QP
// doorbell and come back as completions, with the engine's faults the poll must survive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/controller/qrdx/qrdx_queue_board.h"

namespace {

using qrdx_test::QueueBoard;

// Ids shared by the tests: CQ 1 serves as both the send and the receive CQ of QP 5 unless a test
// passes others.
constexpr uint32_t kCq = 1, kQp = 5;

TEST(QrdxQueuesTest, WorkRequestsReachTheEngineByTheDoorbellAndComplete) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 32), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
  // Both doorbells sit at fixed offsets from the board's register base, and every later post and
  // arm writes through them, so they are checked before anything is posted.
  EXPECT_EQ(q.qp.wqe_alloc_reg, b.hw->register_base + 0x4E3000);
  EXPECT_EQ(cq.cq_doorbell, b.hw->register_base + 0x4C4200);

  // An RDMA write of two fragments: 64 bytes, two slots.
  quarv_dma_mem source = b.Dma(64), target = b.Dma(64), received = b.Dma(64);
  std::memcpy(source.va, "first-half:second-half", 22);
  // Two 11-byte fragments of the 22-byte string; two fragments need a 64-byte WQE, so the write
  // takes slots 0 and 1.
  qrdx_sge frags[2] = {{source.pa, 11, 0}, {source.pa + 11, 11, 0}};
  qrdx_post_sq_info info{};
  info.wr_id = 0xA1;
  info.signaled = 1;
  info.op.rdma_write.sg_list = frags;
  info.op.rdma_write.num_sges = 2;
  info.op.rdma_write.rem_addr = {target.pa, 0, 0x10};
  // The last argument rings the QP doorbell at once, so the engine has run the write before the
  // poll below.
  ASSERT_EQ(q.qp.uk_ops->qrdx_rdma_write(&q.qp, &info, 1), QUARV_SUCCESS);
  uint64_t word = 0;
  // Fragment 0 fills bytes 0-15, and the words at 16 and 24 hold the remote address and the
  // header, which is why fragment 1 is read from byte 32.
  qrdx_read_wqe_word(q.sq.va, 32, &word);
  EXPECT_EQ(word, source.pa + 11) << "fragment 1 at bytes 32-47";
  qrdx_read_wqe_word(q.sq.va, 24, &word);
  // Bits 38-40 of the header count the fragments beyond the first: two fragments give 1.
  EXPECT_EQ(word >> 38 & 7, 1u);
  // Two 32-byte slots were handed out for the one 64-byte WQE.
  EXPECT_EQ(q.qp.sq_ring.head, 2u);
  qrdx_cq_poll_info poll{};
  // The write was signaled, so it comes back as a completion; retiring it moves the send tail over
  // both of its slots.
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0xA1u);
  EXPECT_EQ(poll.comp_status, 0u);
  // The engine copied the bytes from source to target through the fragments' addresses.
  EXPECT_EQ(std::memcmp(target.va, "first-half:second-half", 22), 0);
  EXPECT_EQ(q.qp.sq_ring.tail, 2u);

  // A signaled NOP at slot 2 and a send behind it, rung once; the send lands in the posted receive.
  qrdx_sge buffer{received.pa, 64, 0};
  // The receive is posted before the send so that the engine has a buffer when the send arrives.
  qrdx_post_rq_info receive{0xB0, &buffer, 1};
  ASSERT_EQ(q.qp.uk_ops->qrdx_post_receive(&q.qp, &receive), QUARV_SUCCESS);
  // The NOP is signaled but not rung (last argument 0); it fills slot 2 and waits for the send's
  // doorbell.
  ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, 0xA2, 1, 0), QUARV_SUCCESS);
  qrdx_sge payload{source.pa, 10, 0};
  info = {};
  info.wr_id = 0xA3;
  info.signaled = 1;
  info.op_type = 3;
  info.op.send.sg_list = &payload;
  info.op.send.num_sges = 1;
  // One fragment fits a 32-byte WQE at slot 3; ringing here makes the engine take the NOP and the
  // send together.
  ASSERT_EQ(q.qp.uk_ops->qrdx_send(&q.qp, &info, 0, 1), QUARV_SUCCESS);
  // Two doorbells in all: one for the write and one for the NOP and the send together.
  EXPECT_EQ(b.Counter("nic0.pe.qp_doorbells"), 2u);
  // The completions come in the order the engine ran them: the NOP, then the receive that the send
  // landed in, then the send itself, all on this one CQ.
  const uint64_t expected[] = {0xA2, 0xB0, 0xA3};
  for (uint64_t wr_id : expected) {
    ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS) << wr_id;
    EXPECT_EQ(poll.wr_id, wr_id);
    EXPECT_EQ(poll.qp, &q.qp);
    EXPECT_EQ(poll.comp_status, 0u) << wr_id;
  }
  // After the loop, poll holds the send's completion, whose op_type matches the op_type the send
  // was posted with.
  EXPECT_EQ(poll.op_type, 3u);
  EXPECT_EQ(std::memcmp(received.va, "first-half", 10), 0) << "the receive got the send's bytes";
  // Three WQEs ran (write, NOP, send) and four CQEs were written, the receive getting its own; the
  // 32 bytes are 22 written plus 10 sent.
  EXPECT_EQ(b.Counter("nic0.pe.wqes"), 3u);
  EXPECT_EQ(b.Counter("nic0.pe.cqes"), 4u);
  EXPECT_EQ(b.Counter("nic0.pe.bytes"), 32u);
  // Every slot handed out, up to head 4, has been retired.
  EXPECT_EQ(q.qp.sq_ring.tail, q.qp.sq_ring.head);
  EXPECT_EQ(b.dev->cq_ops->qrdx_cq_init != nullptr, true);
}

TEST(QrdxQueuesTest, ReceiveCompletionCarriesBytesAndASendWithoutReceiveFails) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 8), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
  const char text[] = "inline!";
  qrdx_post_sq_info info{};
  info.wr_id = 0xC1;
  info.op_type = 3;
  info.op.inline_send.data = text;
  // sizeof counts the terminating zero, so 8 bytes travel inline.
  info.op.inline_send.len = sizeof(text);
  // signaled is still 0 from the value-initialised info; the last argument rings the doorbell.
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_send(&q.qp, &info, 0, 0, 1), QUARV_SUCCESS);
  // No receive posted: the send completes with the error, though it was not signaled.
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0xC1u);
  EXPECT_EQ(poll.comp_status, 1u);
  EXPECT_EQ(poll.major_err, 0x8021u) << "no receive";

  quarv_dma_mem buffer = b.Dma(16);
  qrdx_sge sge{buffer.pa, 16, 0};
  qrdx_post_rq_info receive{0xD1, &sge, 1};
  ASSERT_EQ(q.qp.uk_ops->qrdx_post_receive(&q.qp, &receive), QUARV_SUCCESS);
  // The same 8-byte inline send again, now signaled and with a receive waiting for it.
  info.signaled = 1;
  info.wr_id = 0xC2;
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_send(&q.qp, &info, 0, 0, 1), QUARV_SUCCESS);
  // The receive completes first and reports the 8 bytes it took; the send's own completion follows
  // it.
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0xD1u);
  EXPECT_EQ(poll.bytes_xfered, sizeof(text));
  EXPECT_EQ(std::memcmp(buffer.va, text, sizeof(text)), 0);
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0xC2u);
  EXPECT_EQ(poll.comp_status, 0u);
}

TEST(QrdxQueuesTest, FourCompletionsFlipAFourEntryCq) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 4), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq, 8, 1), QUARV_SUCCESS);
  qrdx_cq_poll_info poll{};
  // Nothing has been posted yet, so the first poll finds the queue empty.
  EXPECT_EQ(cq.uk_ops->qrdx_cq_poll_completion(&cq, &poll, 1), QUARV_ERR_QUEUE_EMPTY);
  // Four signaled NOPs, of which only the fourth (n == 3) rings. The engine then sees all four at
  // once and writes one CQE for each, filling every entry of the four-entry CQ.
  for (uint64_t n = 0; n < 4; ++n) ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, n, 1, n == 3), QUARV_SUCCESS);
  for (uint64_t n = 0; n < 4; ++n) {
    ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS) << n;
    EXPECT_EQ(poll.wr_id, n);
  }
  // Consuming the fourth entry wraps the head to 0 and flips the expected polarity from 1 to 0, so
  // the entries left from the first pass now read as empty.
  EXPECT_EQ(cq.polarity, 0u);
  EXPECT_EQ(cq.uk_ops->qrdx_cq_poll_completion(&cq, &poll, 1), QUARV_ERR_QUEUE_EMPTY);
  // Arming goes to the engine through the CQ doorbell.
  ASSERT_EQ(cq.uk_ops->qrdx_cq_request_notification(&cq, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.cq_arms"), 1u);
}

TEST(QrdxQueuesTest, FlushErrorIsReportedForEachOutstandingRequest) {
  // The configuration line switches on the engine fault under test; a board built without an
  // argument has none.
  QueueBoard b("fault_pe_flush_error = 1\n");
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 4), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
  // Three unsignaled NOPs, rung once by the third; unsignaled requests still get an error report.
  for (uint64_t n = 1; n <= 3; ++n) ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, n, 0, n == 3), QUARV_SUCCESS);
  qrdx_cq_poll_info poll{};
  // One flush CQE covers all three requests. Each poll reports the next outstanding request with
  // the error, and the entry is consumed only with the third, so the head stays at 0 for the first
  // two.
  for (uint64_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS) << n;
    EXPECT_EQ(poll.wr_id, n);
    EXPECT_EQ(poll.comp_status, 1u);
    EXPECT_EQ(poll.major_err, 0x8020u) << "flushed";
    EXPECT_EQ(cq.cq_ring.head, n == 3 ? 1u : 0u) << "consumed on the third";
  }
  // Requests that were flushed never ran, so the engine's counter of executed WQEs stays at 0.
  EXPECT_EQ(b.Counter("nic0.pe.wqes"), 0u) << "none of them ran";
  EXPECT_EQ(cq.uk_ops->qrdx_cq_poll_completion(&cq, &poll, 1), QUARV_ERR_QUEUE_EMPTY);
}

// Completions the engine gets wrong: consumed with -58, never read through, and the next one is
// sound again.
TEST(QrdxQueuesTest, CorruptCompletionsAreRefusedWithoutHarm) {
  // Each fault makes the engine write a CQE that names either a WQE index far past the ring or a
  // QP address that the CQ has never bound; each runs on a fresh board.
  const char *faults[] = {"fault_pe_cqe_wqe_index = 4000\n", "fault_pe_cqe_qp = 0xDEAD0000\n"};
  for (const char *fault : faults) {
    QueueBoard b(fault);
    ASSERT_TRUE(b.ok()) << fault;
    qrdx_cq cq{};
    ASSERT_EQ(b.MakeCq(&cq, kCq, 4), QUARV_SUCCESS);
    QueueBoard::Qp q;
    ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
    ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, 0x51, 1, 1), QUARV_SUCCESS);
    qrdx_cq_poll_info poll{};
    // The poll refuses the entry yet moves the head past it, so the CQ does not stay stuck on a
    // bad entry.
    EXPECT_EQ(b.Poll(&cq, &poll), QUARV_ERR_BAD_COMPLETION_QUEUE) << fault;
    EXPECT_EQ(cq.cq_ring.head, 1u) << fault;
  }
}

TEST(QrdxQueuesTest, QpCommandsCheckIdsAndFlushEachRingOnce) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 8), QUARV_SUCCESS);
  QueueBoard::Qp zero, top;
  ASSERT_EQ(b.InitQp(&zero, 0, kCq, kCq), QUARV_SUCCESS);
  qrdx_qp_create_info create{};
  const uint32_t head = b.dev->cqp->head;
  // Create refuses QP id 0 on its own: the CQP head is unchanged, so no command was queued.
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_create(&zero.qp, &create, 0, 1), QUARV_ERR_INVALID_QP_ID);
  EXPECT_EQ(b.dev->cqp->head, head) << "no command";
  // 0x3FFFF, the top id, is accepted and runs in the engine.
  ASSERT_EQ(b.InitQp(&top, 0x3FFFF, kCq, kCq), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_create(&top.qp, &create, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_CREATE_QP), QUARV_SUCCESS);

  // Counting commands from here shows how many of the two flushes reach the engine.
  const uint64_t commands = b.Counter("nic0.pe.cqp_commands");
  qrdx_qp_flush_info flush{};
  flush.flush_sq = 1;
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_flush_wqes(&top.qp, &flush, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_FLUSH_WQES), QUARV_SUCCESS);
  // A second flush of the send ring still returns success but queues nothing, because that ring
  // was flushed already.
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_flush_wqes(&top.qp, &flush, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), commands + 1) << "one flush command";

  qrdx_qp_modify_info modify{};
  // With code 5 and both terminate bits set, the command header carries 3 in bits 56-57; code 4
  // below gives 0 there.
  modify.code_60_62 = 5;
  modify.term_bit0 = 1;
  modify.term_bit1 = 1;
  // The CQP head before the call is the index of the command's WQE, which CqpHeader then reads
  // back.
  const uint32_t index = b.dev->cqp->head;
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_modify(&top.qp, &modify, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.CqpHeader(index) >> 56 & 3, 3u);
  ASSERT_EQ(b.Wait(QRDX_OP_MODIFY_QP), QUARV_SUCCESS);
  modify.code_60_62 = 4;
  const uint32_t next = b.dev->cqp->head;
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_modify(&top.qp, &modify, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.CqpHeader(next) >> 56 & 3, 0u) << "no terminate value with another code";
  ASSERT_EQ(b.Wait(QRDX_OP_MODIFY_QP), QUARV_SUCCESS);

  // The engine writes the context it holds back to the caller's buffer.
  quarv_dma_mem upload = b.Dma(256);
  qrdx_qp_upload_info up{};
  up.buffer_pa = upload.pa;
  up.qp_id = 0x3FFFF;
  // The upload names the QP by id rather than by the QP. The engine writes the context it holds
  // into the 256-byte buffer, and its first 200 bytes match the context buffer the QP was created
  // with.
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_upload_context(b.dev, &up, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_UPLOAD_CONTEXT), QUARV_SUCCESS);
  EXPECT_EQ(std::memcmp(upload.va, top.ctx.va, 200), 0);
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_destroy(&top.qp, 0, 0, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_DESTROY_QP), QUARV_SUCCESS);
  // Gone from the engine: a second destroy comes back with the error.
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_destroy(&top.qp, 0, 0, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_DESTROY_QP), QUARV_ERR_CONTROL_COMMAND);
}

TEST(QrdxQueuesTest, SrqAndCqCommandsRunInTheEngine) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  // Eight 32-byte entries for the SRQ ring, and as many for its shadow area.
  quarv_dma_mem ring = b.Dma(8 * 32), shadow = b.Dma(8 * 32);
  std::vector<uint64_t> wrid(8), in_use(8);
  qrdx_srq srq{};
  qrdx_srq_init_info info{};
  info.srq_pa = ring.pa;
  info.pd = &b.pd;
  info.srq_id = 2;
  info.srq_limit = 3;
  // Ring, cookie array, shadow area, in-use array, 8 entries, 1 fragment: the same order the SRQ
  // fixture of the other file uses.
  info.srq_uk_init_info = {ring.va, wrid.data(), shadow.va, in_use.data(), 8, 1};
  ASSERT_EQ(b.dev->srq_ops->qrdx_srq_init(&srq, &info), QUARV_SUCCESS);
  // The 8-entry ring encodes as 1. The same encoding gives 5 for 128 slots, which fits log2 of the
  // size less two in both cases.
  EXPECT_EQ(srq.encoded_size, 1u);
  ASSERT_EQ(b.dev->srq_ops->qrdx_srq_create(&srq, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_CREATE_SRQ), QUARV_SUCCESS);
  // A new limit of 8 equals the ring size and is refused; 7 is accepted and runs in the engine.
  qrdx_srq_modify_info modify{8, 1, 1};
  EXPECT_EQ(b.dev->srq_ops->qrdx_srq_modify(&srq, &modify, 0, 1), QUARV_ERR_INVALID_SRQ_LIMIT);
  modify.new_srq_limit = 7;
  ASSERT_EQ(b.dev->srq_ops->qrdx_srq_modify(&srq, &modify, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_MODIFY_SRQ), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->srq_ops->qrdx_srq_destroy(&srq, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_DESTROY_SRQ), QUARV_SUCCESS);

  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 4), QUARV_SUCCESS);
  quarv_dma_mem larger = b.Dma(16 * 32);
  qrdx_cq_modify_info resize{};
  resize.cq_pa = larger.pa;
  resize.cq_size = 16;
  resize.resize = 1;
  // The resize names a 16-entry buffer; the CQ's size reads 16 once the engine has completed the
  // modify.
  ASSERT_EQ(b.dev->cq_ops->qrdx_cq_modify(&cq, &resize, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_MODIFY_CQ), QUARV_SUCCESS);
  EXPECT_EQ(cq.cq_size, 16u);
  ASSERT_EQ(b.dev->cq_ops->qrdx_cq_destroy(&cq, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_DESTROY_CQ), QUARV_SUCCESS);
  // Create checks the id itself and refuses 0x20000 with its own error code.
  cq.cq_id = 0x20000;
  EXPECT_EQ(b.dev->cq_ops->qrdx_cq_create(&cq, 0, 0, 1), QUARV_ERR_INVALID_CQ_ID);
}

}  // namespace

namespace {

TEST(QrdxQueuesTest, InitsEncodeSizesAndCheckTheirPhysicalBufferLists) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  QueueBoard::Qp q;
  // 64 WQEs of up to 3 fragments need 64-byte WQEs, so 128 slots, encoded as 5. The receive side
  // is 8 WQEs of 2 fragments.
  ASSERT_EQ(b.InitQp(&q, 9, kCq, kCq, 64, 3, 8, 2), QUARV_SUCCESS);
  EXPECT_EQ(q.qp.sq_ring.size, 128u);
  EXPECT_EQ(q.qp.encoded_sq_size, 5u);
  EXPECT_EQ(q.qp.encoded_rq_size, 2u) << "64-byte receive WQEs: 16 units of 32 bytes";
  EXPECT_EQ(q.qp.qp_type, 1u);
  // A VF's QPs ring the VF's own doorbell.
  b.dev->is_pf = 0;
  b.dev->vf_reg_index = 2;
  QueueBoard::Qp vf;
  ASSERT_EQ(b.InitQp(&vf, 10, kCq, kCq), QUARV_SUCCESS);
  EXPECT_EQ(vf.qp.wqe_alloc_reg, b.hw->register_base + 0x4E0000 + 32);
  b.dev->is_pf = 1;

  const uint32_t pbles = b.dev->hmc_info->hmc_obj[QRDX_HMC_IW_PBLE].count;
  quarv_dma_mem ring = b.Dma(4 * 32), shadow = b.Dma(64);
  qrdx_cq_init_info info{};
  info.dev = b.dev;
  info.uses_pbl = 1;
  // An index equal to the PBLE object count is one past the last one and is refused; count - 1 is
  // accepted.
  info.first_pm_pbl_idx = pbles;
  info.cq_uk_init_info = {0, ring.va, shadow.va, 4, 2, 0};
  qrdx_cq cq{};
  EXPECT_EQ(b.dev->cq_ops->qrdx_cq_init(&cq, &info), QUARV_ERR_INVALID_PBLE_INDEX);
  info.first_pm_pbl_idx = pbles - 1;
  ASSERT_EQ(b.dev->cq_ops->qrdx_cq_init(&cq, &info), QUARV_SUCCESS);
  // Without resize a CQ on a PBL sends the first PBLE index the modify gives.
  qrdx_cq_modify_info modify{};
  modify.first_pm_pbl_idx = 7;
  // The CQP head before the call locates the modify's command WQE, read back below.
  const uint32_t index = b.dev->cqp->head;
  ASSERT_EQ(b.dev->cq_ops->qrdx_cq_modify(&cq, &modify, 0, 1), QUARV_SUCCESS);
  uint64_t word = 0;
  const uint8_t *wqe = static_cast<uint8_t *>(b.dev->cqp->sq_base) + QRDX_CQP_WQE_BYTES * index;
  // Word 48 carries the PBLE index 7 from the modify, word 32 stays 0 and header bit 47 is set.
  qrdx_read_wqe_word(wqe, 48, &word);
  EXPECT_EQ(word, 7u);
  qrdx_read_wqe_word(wqe, 32, &word);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(b.CqpHeader(index) >> 47 & 1, 1u);
  EXPECT_EQ(b.Wait(QRDX_OP_MODIFY_CQ), QUARV_ERR_CONTROL_COMMAND) << "the engine has no such CQ";

  // A PD that was never set up is refused by SRQ init.
  qrdx_pd unsigned_pd{};
  qrdx_srq srq{};
  qrdx_srq_init_info srq_info{};
  srq_info.pd = &unsigned_pd;
  EXPECT_EQ(b.dev->srq_ops->qrdx_srq_init(&srq, &srq_info), QUARV_ERR_INVALID_PD);
}

// An inline send of at most 96 bytes with the push flag goes to the push page, header last, and
// rings the push doorbell instead of the QP doorbell.
TEST(QrdxQueuesTest, PushPageTakesShortInlineSends) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  QueueBoard::Qp q;
  ASSERT_EQ(b.InitQp(&q, 9, kCq, kCq), QUARV_SUCCESS);
  quarv_dma_mem page = b.Dma(128), bell = b.Dma(8);
  // Giving the QP a push page and a push doorbell is what lets short inline sends go there.
  q.qp.push_wqe = page.pa;
  q.qp.push_db = bell.pa + 2;  // rounded down to the register
  // An unsignaled, unrung NOP takes slot 0. The 20-byte send needs 64 bytes, so it is padded past
  // the odd slot 1 and takes slots 2-3.
  ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, 0, 0, 0), QUARV_SUCCESS);
  uint8_t data[20];
  for (uint8_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i + 1);
  qrdx_post_sq_info info{};
  info.signaled = 1;
  info.local_fence = 1;
  info.op_type = 3;
  info.op.inline_send.data = data;
  info.op.inline_send.len = sizeof(data);
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_send(&q.qp, &info, 0x44, 1, 1), QUARV_SUCCESS);
  const uint8_t *bytes = static_cast<uint8_t *>(page.va);
  EXPECT_EQ(std::memcmp(bytes, data, 16), 0) << "the data covers the index word";
  // Data bytes 16-19 skip the words at 16 and 24 and land at byte 32.
  EXPECT_EQ(std::memcmp(bytes + 32, data + 16, 4), 0);
  uint64_t header = 0;
  qrdx_read_wqe_word(page.va, 24, &header);
  // The low half holds the 0x44 passed to the send, and bits 48-54 hold its length of 20.
  EXPECT_EQ(header & 0xFFFFFFFF, 0x44u);
  EXPECT_EQ(header >> 32 & 0x3F, 4u) << "a send with its value";
  EXPECT_EQ(header >> 48 & 0x7F, 20u);
  EXPECT_EQ(header >> 56 & 0xFF, 0x43u | 0x80u) << "push, inline, signaled, valid; no local fence";
  // The push doorbell got the QP id 9 at its register, the two extra bytes of push_db dropped. The
  // QP doorbell was not rung, so its counter stays 0.
  EXPECT_EQ(*static_cast<uint32_t *>(bell.va), 9u);
  EXPECT_EQ(b.Counter("nic0.pe.qp_doorbells"), 0u);
  // A short send's index shows where the data does not reach.
  uint8_t one = 0xEE;
  info.op.inline_send.data = &one;
  info.op.inline_send.len = 1;
  // Slot 4 follows the 20-byte send at slots 2-3.
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_send(&q.qp, &info, 0, 1, 1), QUARV_SUCCESS);
  uint64_t word0 = 0;
  qrdx_read_wqe_word(page.va, 0, &word0);
  EXPECT_EQ(word0, 0xEEu | (uint64_t{4} & ~0xFFull)) << "slot 4, its low byte overwritten";

  // The UD form pushes its word 2 and header as its ring WQE holds them.
  ASSERT_EQ(qrdx_uda_uk_ops_init(&q.qp), QUARV_SUCCESS);
  qrdx_uda_post_info ud{};
  ud.ud_op = 3;
  ud.w2_bits0_15 = 0x1234;
  ud.w2_bits56_62 = 0x11;
  ud.hdr_bit62 = 1;
  ud.data = data;
  ud.len = 12;
  // The ring slot the UD send will take, used to compare its ring copy with the push copy.
  const uint32_t slot = q.qp.sq_ring.head;
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_imm_send_push(&q.qp, &ud, 1, 1), QUARV_SUCCESS);
  EXPECT_EQ(std::memcmp(bytes, data, 12), 0);
  EXPECT_EQ(bytes[12], 0) << "the first 16 bytes are zero past the data";
  qrdx_read_wqe_word(page.va, 16, &word0);
  // Word 2 holds the two UD fields that were set, at bits 0-15 and 56-62.
  EXPECT_EQ(word0, 0x1234u | 0x11ull << 56);
  uint64_t ring_header = 0;
  qrdx_read_wqe_word(static_cast<uint8_t *>(q.sq.va) + 32 * slot, 24, &ring_header);
  qrdx_read_wqe_word(page.va, 24, &header);
  EXPECT_EQ(header, ring_header);
  EXPECT_EQ(header >> 32 & 0x3F, 3u);
  EXPECT_EQ(header >> 48 & 0x7F, 12u);
  EXPECT_EQ(header >> 56 & 0xFF, 0x43u | 0x80u) << "push, inline, bit 62, valid";
  EXPECT_EQ(*static_cast<uint32_t *>(bell.va), 9u);
  EXPECT_EQ(b.Counter("nic0.pe.qp_doorbells"), 0u);
}

// An inline RDMA write reaches the remote buffer from the WQE itself.
TEST(QrdxQueuesTest, AnInlineRdmaWriteCarriesItsBytesInTheWqe) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  ASSERT_EQ(b.MakeCq(&cq, kCq, 8), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
  quarv_dma_mem target = b.Dma(64);
  // 34 characters plus the terminating zero make 35 bytes, more than 16, so a 64-byte WQE.
  const char text[] = "thirty-five bytes written inline!!";
  qrdx_post_sq_info info{};
  info.wr_id = 0xC1;
  info.signaled = 1;
  info.op.inline_rdma_write = {text, sizeof(text), {target.pa, 0, 0x10}};
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_rdma_write(&q.qp, &info, 1), QUARV_SUCCESS);
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0xC1u);
  EXPECT_EQ(poll.comp_status, 0u);
  EXPECT_EQ(std::memcmp(target.va, text, sizeof(text)), 0);
  EXPECT_EQ(static_cast<uint8_t *>(target.va)[sizeof(text)], 0) << "nothing past it";
  // The bytes counter holds only this write's 35.
  EXPECT_EQ(b.Counter("nic0.pe.bytes"), sizeof(text));
  EXPECT_EQ(q.qp.sq_ring.tail, 2u) << "a 64-byte WQE retired whole";
}

// The engine names an armed CQ with work in a CEQ entry: every CQ the device created is found
// and its entry consumed, one entry per call; a destroyed CQ is no longer one of them.
TEST(QrdxQueuesTest, CeqEntriesNameEveryCreatedCq) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_ceq *ceq = b.dev->ceq[0];
  ASSERT_NE(ceq, nullptr);
  qrdx_cq first{}, second{};
  ASSERT_EQ(b.MakeCq(&first, 1, 8, true), QUARV_SUCCESS);
  // Both CQs are made with the last argument true. first takes the QP's send completions and
  // second its receive completions.
  ASSERT_EQ(b.MakeCq(&second, 2, 8, true), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, kQp, &first, &second), QUARV_SUCCESS);
  EXPECT_EQ(qrdx_process_ceq(b.dev, ceq), nullptr) << "nothing armed, no entry";
  // first comes round twice, which shows that a CQ named and acknowledged once can be armed and
  // named again.
  for (qrdx_cq *cq : {&first, &second, &first}) {
    SCOPED_TRACE(cq->cq_id);
    // Each iteration arms only the CQ it then expects the CEQ entry to name.
    ASSERT_EQ(cq->uk_ops->qrdx_cq_request_notification(cq, 0), QUARV_SUCCESS);
    // A signaled NOP completes into the send CQ; a receive of a send into the receive CQ.
    quarv_dma_mem buffer = b.Dma(64);
    qrdx_sge sge{buffer.pa, 16, 0};
    qrdx_post_rq_info receive{0x20, &sge, 1};
    qrdx_post_sq_info send{};
    send.wr_id = 0x10;
    send.signaled = 1;
    send.op_type = QRDX_UK_OP_SEND;
    send.op.send.sg_list = &sge;
    send.op.send.num_sges = 1;
    if (cq == &second) {
      ASSERT_EQ(q.qp.uk_ops->qrdx_post_receive(&q.qp, &receive), QUARV_SUCCESS);
      ASSERT_EQ(q.qp.uk_ops->qrdx_send(&q.qp, &send, 0, 1), QUARV_SUCCESS);
    } else {
      ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, 0x11, 1, 1), QUARV_SUCCESS);
    }
    qrdx_cq_poll_info done{};
    // Polling the armed CQ takes the completion that led the engine to write the CEQ entry.
    ASSERT_EQ(b.Poll(cq, &done), QUARV_SUCCESS);
    EXPECT_EQ(qrdx_process_ceq(b.dev, ceq), cq) << "the entry names this CQ";
    EXPECT_EQ(b.dev->ceq_ops->qrdx_process_ceq(b.dev, ceq), nullptr) << "and was consumed";
    // The send's own completion went to the first CQ, which was not armed.
    while (first.uk_ops->qrdx_cq_poll_completion(&first, &done, 1) == QUARV_SUCCESS) {
    }
  }
  EXPECT_EQ(b.Bar0(0x131100), 1u) << "the CQ acknowledged last";

  b.TakeTrace();
  ASSERT_EQ(b.dev->cq_ops->qrdx_cq_destroy(&second, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_DESTROY_CQ), QUARV_SUCCESS);
  for (qrdx_cq *known : b.dev->created_cqs) EXPECT_NE(known, &second);
}

}  // namespace
