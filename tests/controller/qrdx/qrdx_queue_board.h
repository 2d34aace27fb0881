// A 40 GbE controller with its protocol engine brought up by module 5's glue (0x8086:0x1572,
// [nic0] pe = 1 and the lines the test adds), and CQs and QPs made on it through the device
// record's operation tables as a caller would: rings, shadow areas and host contexts in DMA
// memory of the adapter, each command waited for by its opcode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "adapters/module5/quarv_iwarp.h"
#include "adapters/module5/quarv_osdep.h"
#include "controller/qrdx/qrdx_ops.h"
#include "platform/adl_memory.h"
#include "tests/adapters/module5/quarv_board.h"

namespace qrdx_test {

class QueueBoard {
 public:
  static constexpr uint16_t kVsi = 20;

  explicit QueueBoard(const std::string &lines = "") : board_("pe = 1\n" + lines) {
    ok_ = board_.ok() && board_.Open(quarv_module_test::kShadowRam) == ADL_SUCCESS &&
          _AdlQuarvInitializeProtocolEngine(board_.handle, kVsi, 1) == ADL_SUCCESS;
    if (!ok_) return;
    dev = &board_.Private().pe_device;
    hw = &board_.Private().hw;
    ok_ = dev->pd_ops->qrdx_pd_init(dev, &pd, 1) == QUARV_SUCCESS;
  }
  ~QueueBoard() {
    if (hw == nullptr) return;
    for (quarv_dma_mem &m : dma_) quarv_osdep_free_dma_mem(hw, &m);
  }
  QueueBoard(const QueueBoard &) = delete;
  QueueBoard &operator=(const QueueBoard &) = delete;

  bool ok() const { return ok_; }
  uint64_t Counter(const std::string &name) { return board_.Counter(name); }
  uint32_t Bar0(uint32_t offset) { return board_.Bar0(offset); }
  std::string TakeTrace() { return board_.TakeTrace(); }

  quarv_dma_mem Dma(uint64_t size) {
    quarv_dma_mem m{};
    EXPECT_EQ(quarv_osdep_alloc_dma_mem(hw, &m, 0, size, 256), QUARV_SUCCESS);
    if (m.va != nullptr) std::memset(m.va, 0, size);
    dma_.push_back(m);
    return m;
  }

  // The control command's completion, by its opcode.
  int Wait(uint8_t opcode) { return dev->cqp_ops->qrdx_poll_for_cqp_op_done(dev->cqp, opcode, nullptr); }

  // CQ `id` of `entries` 32-byte CQEs, initialised and created (opcode 3 waited for); with
  // `with_ceq` its events go to CEQ 0.
  int MakeCq(qrdx_cq *cq, uint32_t id, uint32_t entries, bool with_ceq = false) {
    const quarv_dma_mem ring = Dma(uint64_t{QRDX_CQE_BYTES} * entries), shadow = Dma(QRDX_CQE_64_BYTES);
    qrdx_cq_init_info info{};
    info.dev = dev;
    info.cq_pa = ring.pa;
    info.shadow_area_pa = shadow.pa;
    info.cq_uk_init_info.cq_base = ring.va;
    info.cq_uk_init_info.shadow_area = shadow.va;
    info.cq_uk_init_info.cq_size = entries;
    info.cq_uk_init_info.cq_id = id;
    info.has_ceq = with_ceq ? 1 : 0;
    int status = dev->cq_ops->qrdx_cq_init(cq, &info);
    if (status == QUARV_SUCCESS) status = dev->cq_ops->qrdx_cq_create(cq, 0, 0, 1);
    return status == QUARV_SUCCESS ? Wait(QRDX_OP_CREATE_CQ) : status;
  }

  struct Qp {
    qrdx_qp qp{};
    quarv_dma_mem sq{}, rq{}, shadow{}, ctx{};
    std::vector<uint64_t> sq_wrid, rq_wrid;
  };

  // The records of QP `id` initialised, its host context written (its CQEs naming the record);
  // not created yet.
  int InitQp(Qp *q, uint32_t id, uint16_t send_cq, uint16_t recv_cq, uint32_t sq_size = 8, uint8_t max_sq = 3,
             uint32_t rq_size = 8, uint8_t max_rq = 1) {
    q->sq = Dma(uint64_t{sq_size} * QRDX_QP_WQE_MAX_BYTES);
    q->rq = Dma(uint64_t{rq_size} * QRDX_QP_WQE_MAX_BYTES);
    q->shadow = Dma(QRDX_CQE_64_BYTES);
    q->ctx = Dma(256);
    q->sq_wrid.assign(uint64_t{sq_size} * 4, 0);
    q->rq_wrid.assign(rq_size, 0);
    qrdx_qp_init_info info{};
    info.qp_uk_init_info.sq_base = q->sq.va;
    info.qp_uk_init_info.rq_base = q->rq.va;
    info.qp_uk_init_info.qp_shadow_area = q->shadow.va;
    info.qp_uk_init_info.sq_wrid = q->sq_wrid.data();
    info.qp_uk_init_info.rq_wrid = q->rq_wrid.data();
    info.qp_uk_init_info.qp_id = id;
    info.qp_uk_init_info.sq_size = sq_size;
    info.qp_uk_init_info.rq_size = rq_size;
    info.qp_uk_init_info.max_sq_frag_cnt = max_sq;
    info.qp_uk_init_info.max_rq_frag_cnt = max_rq;
    info.pd = &pd;
    info.host_ctx = q->ctx.va;
    info.host_ctx_pa = q->ctx.pa;
    info.sq_pa = q->sq.pa;
    info.rq_pa = q->rq.pa;
    info.shadow_area_pa = q->shadow.pa;
    int status = dev->qp_ops->qrdx_qp_init(&q->qp, &info);
    if (status != QUARV_SUCCESS) return status;
    qrdx_qp_host_ctx_info ctx{};
    ctx.word168_value = reinterpret_cast<uintptr_t>(&q->qp);
    ctx.word136_low = send_cq;
    ctx.word136_high = recv_cq;
    return dev->qp_ops->qrdx_qp_setctx(&q->qp, q->ctx.va, &ctx);
  }
  // ... and created (opcode 0 waited for), bound to its CQs.
  int MakeQp(Qp *q, uint32_t id, qrdx_cq *send_cq, qrdx_cq *recv_cq, uint32_t sq_size = 8, uint8_t max_sq = 3) {
    int status = InitQp(q, id, static_cast<uint16_t>(send_cq->cq_id), static_cast<uint16_t>(recv_cq->cq_id), sq_size,
                        max_sq);
    qrdx_qp_create_info create{};
    if (status == QUARV_SUCCESS) status = dev->qp_ops->qrdx_qp_create(&q->qp, &create, 0, 1);
    if (status == QUARV_SUCCESS) status = Wait(QRDX_OP_CREATE_QP);
    if (status == QUARV_SUCCESS) status = qrdx_cq_bind_qp(send_cq, &q->qp);
    if (status == QUARV_SUCCESS) status = qrdx_cq_bind_qp(recv_cq, &q->qp);
    return status;
  }

  // One completion, polled as a caller would while the engine works (virtual time).
  int Poll(qrdx_cq *cq, qrdx_cq_poll_info *info) {
    int status = QUARV_ERR_QUEUE_EMPTY;
    for (int attempt = 0; attempt < 100 && status == QUARV_ERR_QUEUE_EMPTY; ++attempt) {
      status = cq->uk_ops->qrdx_cq_poll_completion(cq, info, 1);
      if (status == QUARV_ERR_QUEUE_EMPTY) AdlOsDelayMicroseconds(10);
    }
    return status;
  }

  // Header word of control WQE `index` of the CQP's ring.
  uint64_t CqpHeader(uint32_t index) {
    uint64_t value = 0;
    qrdx_read_wqe_word(static_cast<uint8_t *>(dev->cqp->sq_base) + QRDX_CQP_WQE_BYTES * index, QRDX_WQE_HEADER, &value);
    return value;
  }

  // Word `offset` of the control WQE handed out last.
  uint64_t LastCqpWord(uint32_t offset) {
    const qrdx_cqp *cqp = dev->cqp;
    const uint32_t index = (cqp->head + cqp->ring_size - 1) % cqp->ring_size;
    uint64_t value = 0;
    qrdx_read_wqe_word(static_cast<uint8_t *>(cqp->sq_base) + QRDX_CQP_WQE_BYTES * index, offset, &value);
    return value;
  }

  qrdx_dev *dev = nullptr;
  quarv_hw *hw = nullptr;
  qrdx_pd pd{};

 private:
  quarv_module_test::QuarvAdapterBoard board_;
  bool ok_ = false;
  std::vector<quarv_dma_mem> dma_;
};

// A control command and the eight words it must leave in its WQE.
struct CommandCase {
  const char *name;
  std::function<int(qrdx_dev *)> issue;
  uint8_t opcode;
  std::array<uint64_t, 8> words;  // word 24: the header without opcode and valid bit
};

// Issues each command on the board and checks its words, its opcode and that its valid bit is the
// ring's pass; each command is waited for so the ring drains for the next one.
inline void ExpectCommandWords(QueueBoard &b, std::span<const CommandCase> cases) {
  constexpr uint64_t kValid = 1ull << 63, kOpcodeBits = 0x3Full << 32;
  for (const CommandCase &c : cases) {
    ASSERT_EQ(c.issue(b.dev), QUARV_SUCCESS) << c.name;
    std::array<uint64_t, 8> got{};
    for (uint32_t i = 0; i < 8; ++i) got[i] = b.LastCqpWord(i * 8);
    for (uint32_t i = 0; i < 8; ++i) {
      if (i == 3) continue;
      EXPECT_EQ(got[i], c.words[i]) << c.name << ": word " << i * 8;
    }
    EXPECT_EQ(got[3] & ~(kValid | kOpcodeBits), c.words[3]) << c.name << ": header";
    EXPECT_EQ(got[3] >> 32 & 0x3F, c.opcode) << c.name;
    EXPECT_EQ(got[3] >> 63, b.dev->cqp->polarity) << c.name << ": the ring's pass";
    // What the engine makes of it does not matter here; the ring must drain for the next case.
    (void)b.Wait(c.opcode);
  }
}

// A command that must be refused with its status and its trace line.
struct RefusalCase {
  const char *name;
  std::function<int()> issue;
  int status;
  const char *line;
};

// Each refusal must leave the control ring's head where it was.
inline void ExpectRefusalsTakeNoWqe(QueueBoard &b, std::span<const RefusalCase> cases) {
  for (const RefusalCase &c : cases) {
    b.TakeTrace();
    const uint32_t head = b.dev->cqp->head;
    EXPECT_EQ(c.issue(), c.status) << c.name;
    EXPECT_NE(b.TakeTrace().find(c.line), std::string::npos) << c.name;
    EXPECT_EQ(b.dev->cqp->head, head) << c.name;
  }
}

}  // namespace qrdx_test
