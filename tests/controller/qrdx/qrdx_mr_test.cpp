// STags on the simulated protocol engine after module 5's bring-up: the words each STag command
// puts on the control ring, the checks that stop it before a WQE is taken, the messages placed
// on a QP's own send ring, and the engine's STag table as the commands fill and empty it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "sim/nic/quarv/quarv_pe.h"
#include "tests/controller/qrdx/qrdx_queue_board.h"

namespace {

using qrdx_test::QueueBoard;

// Bit 63 of a send-ring header; every WQE this file reads from the fresh send ring has it set.
constexpr uint64_t kValid = 1ull << 63;
constexpr uint32_t kCq = 1, kQp = 5;

// A single bit, used to compose expected words such as Bit(43) | Bit(46).
uint64_t Bit(unsigned n) { return 1ull << n; }

TEST(QrdxMrTest, CommandsPutTheirFieldsInTheirWords) {
  // Each case issues one control-ring command through mr_ops and gives a number for
  // ExpectCommandWords plus the eight words it expects. In the first case, a total length of all
  // ones becomes 0x1FFFFFFFFFFF and PD 0x8003 becomes 3 at bit 48. STag index 0x1234567 becomes
  // 0x234567 at bit 8, and word40_value 0xFF becomes 0x3F.
  const qrdx_test::CommandCase cases[] = {
      {"allocate: length cut to 45 bits, PD to 15, index to 24",
       [](qrdx_dev *dev) {
         qrdx_alloc_stag_info info{};
         info.total_len = ~0ull;
         info.pbl_bits = 2;
         info.stag_idx = 0x1234567;
         // hdr_flag46 of 3 yields only bit 46; the register case below passes 4096 and gets no bit
         // 46.
         info.hdr_flag46 = 3;
         info.pd_id = 0x8003;
         info.hdr_flag53 = 1;
         info.hdr_flag60 = 1;
         info.word40_value = 0xFF;
         info.hdr_flag61 = 1;
         return dev->mr_ops->qrdx_alloc_stag(dev, &info, 0, 1);
       },
       9,
       {0, 0x1FFFFFFFFFFF | 3ull << 48, 0x234567ull << 8,
        Bit(43) | 2ull << 44 | Bit(46) | Bit(53) | Bit(60) | Bit(61), 0, 0x3F, 0, 0}},
      {"register zero-based: rights 0x4 set bits 50 and 53",
       [](qrdx_dev *dev) {
         qrdx_reg_ns_stag_info info{};
         info.va = 0x5000;
         info.region_pa = 0x7000;
         // Zero-based: region_pa 0x7000 is word 0 and the VA 0x5000 goes to word 4, while
         // region_pa_alt appears in no word.
         info.region_pa_alt = 0x9000;
         info.total_len = 4096;
         info.hdr_flag46 = 4096;
         info.stag_idx = 0x100;
         info.access_rights = 0x4;
         info.pd_id = 3;
         info.stag_key = 0x5A;
         info.word40_value = 7;
         info.hdr_flag61 = 1;
         return dev->mr_ops->qrdx_mr_reg_non_shared(dev, &info, 0, 1);
       },
       10,
       {0x7000, 4096 | 3ull << 48, 0x100ull << 8 | 0x5A, Bit(43) | Bit(50) | Bit(53) | Bit(61), 0x5000, 7, 0, 0}},
      {"register VA-based from a buffer list",
       [](qrdx_dev *dev) {
         qrdx_reg_ns_stag_info info{};
         info.va = 0x5000;
         // VA-based (addr_type 1, bit 59): word 0 is region_pa_alt and word 4 stays 0.
         // first_pm_pbl_idx 2 lands in word 6, and rights 0x3 sit at bit 48.
         info.region_pa_alt = 0x9000;
         info.pbl_bits = 1;
         info.first_pm_pbl_idx = 2;
         info.addr_type = 1;
         info.stag_idx = 0x101;
         info.access_rights = 0x3;
         return dev->mr_ops->qrdx_mr_reg_non_shared(dev, &info, 0, 1);
       },
       10,
       {0x9000, 0, 0x101ull << 8, Bit(43) | 1ull << 44 | 3ull << 48 | Bit(59), 0, 0, 2, 0}},
      {"shared zero-based: only the page offset of the VA",
       [](qrdx_dev *dev) {
         qrdx_reg_shared_stag_info info{};
         // Zero-based, VA 0x12345678 keeps only 0x678. The parent index 0x1ABCDEF is cut to
         // 0xABCDEF at bit 32, and PD 0x8002 to 2.
         info.va = 0x12345678;
         info.stag_idx = 0x101;
         info.parent_stag_idx = 0x1ABCDEF;
         info.access_rights = 0x8;
         info.pd_id = 0x8002;
         info.stag_key = 0x11;
         return dev->mr_ops->qrdx_mr_reg_shared(dev, &info, 0, 1);
       },
       12,
       {0x678, 2ull << 48, 0x11 | 0x101ull << 8 | 0xABCDEFull << 32, Bit(43) | 8ull << 48 | Bit(53), 0, 0, 0, 0}},
      {"shared VA-based: the whole VA",
       [](qrdx_dev *dev) {
         qrdx_reg_shared_stag_info info{};
         info.va = 0x12345678;
         info.addr_type = 1;
         info.stag_idx = 0x102;
         return dev->mr_ops->qrdx_mr_reg_shared(dev, &info, 0, 1);
       },
       12,
       {0x12345678, 0, 0x102ull << 8, Bit(43) | Bit(59), 0, 0, 0, 0}},
      {"deallocate a window: no bit 43",
       [](qrdx_dev *dev) {
         // The fields are STag index, PD and a region flag; flag 1, in the next case, adds bit 43.
         qrdx_dealloc_stag_info info{0x100, 3, 0};
         return dev->mr_ops->qrdx_dealloc_stag(dev, &info, 0, 1);
       },
       13,
       {0, 3ull << 48, 0x100ull << 8, 0, 0, 0, 0, 0}},
      {"deallocate a region",
       [](qrdx_dev *dev) {
         qrdx_dealloc_stag_info info{0x100, 3, 1};
         return dev->mr_ops->qrdx_dealloc_stag(dev, &info, 0, 1);
       },
       13,
       {0, 3ull << 48, 0x100ull << 8, Bit(43), 0, 0, 0, 0}},
      {"query",
       [](qrdx_dev *dev) { return dev->mr_ops->qrdx_query_stag(dev, 0, 0x1FFFFFF, 1); },
       11,
       {0, 0, 0xFFFFFFull << 8, 0, 0, 0, 0, 0}},
      {"allocate a window: PD cut to 15 bits, no bit 43",
       [](qrdx_dev *dev) { return dev->mr_ops->qrdx_mw_alloc(dev, 0, 0x42, 0x18005, 1); },
       9,
       {0, 5ull << 48, 0x42ull << 8, 0, 0, 0, 0, 0}},
  };
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_test::ExpectCommandWords(b, cases);
}

TEST(QrdxMrTest, RefusedCommandsTakeNoWqe) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  // A zeroed device has no signature. The copy of the real device differs only in its null CQP
  // pointer.
  qrdx_dev unsigned_dev{};
  qrdx_dev no_cqp = *b.dev;
  no_cqp.cqp = nullptr;
  qrdx_alloc_stag_info alloc{};
  qrdx_reg_ns_stag_info bad_pbl{};
  bad_pbl.pbl_bits = 1;
  // pbl_bits set with a first PBLE index of 0xFFFFFFFF; the builder refuses it with
  // QUARV_ERR_INVALID_PBLE_INDEX and the index in hex.
  bad_pbl.first_pm_pbl_idx = 0xFFFFFFFF;
  const qrdx_test::RefusalCase cases[] = {
      {"no device", [&] { return b.dev->mr_ops->qrdx_alloc_stag(nullptr, &alloc, 0, 1); }, QUARV_ERR_BAD_POINTER,
       "qrdx_alloc_stag: qrdx_alloc_stag: bad dev ptr\n"},
      {"a device without its signature", [&] { return b.dev->mr_ops->qrdx_query_stag(&unsigned_dev, 0, 1, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_query_stag: qrdx_query_stag: bad dev ptr\n"},
      {"a device without a CQP", [&] { return b.dev->mr_ops->qrdx_mw_alloc(&no_cqp, 0, 1, 1, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_mw_alloc: qrdx_mw_alloc: bad dev->cqp ptr\n"},
      {"no record", [&] { return b.dev->mr_ops->qrdx_dealloc_stag(b.dev, nullptr, 0, 1); }, QUARV_ERR_BAD_POINTER,
       "qrdx_dealloc_stag: qrdx_dealloc_stag: bad info ptr\n"},
      {"a first PBLE beyond the objects", [&] { return b.dev->mr_ops->qrdx_mr_reg_non_shared(b.dev, &bad_pbl, 0, 1); },
       QUARV_ERR_INVALID_PBLE_INDEX, "qrdx_mr_reg_non_shared: qrdx_mr_reg_non_shared:Invalid first_pm_pbl_idx 0xffffffff\n"},
  };
  qrdx_test::ExpectRefusalsTakeNoWqe(b, cases);
  // Three commands fill a ring of four; the fourth is refused with the builder's text.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(b.dev->mr_ops->qrdx_mw_alloc(b.dev, 0, 0x10 + i, 1, 0), QUARV_SUCCESS);
  // Empties the trace so the find below sees only the refusal's text.
  b.TakeTrace();
  EXPECT_EQ(b.dev->mr_ops->qrdx_alloc_stag(b.dev, &alloc, 0, 1), QUARV_ERR_CONTROL_RING_FULL);
  EXPECT_NE(b.TakeTrace().find("qrdx_alloc_stag: qrdx_alloc_stag: cqp sq ring full\n"), std::string::npos);
  ASSERT_EQ(b.dev->cqp_ops->qrdx_cqp_post_sq(b.dev->cqp), QUARV_SUCCESS);
  // All three window allocations complete and the engine's table holds their three STags; the
  // refused allocate added none.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.Wait(QRDX_OP_ALLOC_STAG), QUARV_SUCCESS) << i;
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 3u);
}

class QpRingTest : public ::testing::Test {
 protected:
  // One CQ of 32 entries serves as both the QP's send and receive CQ, so Poll sees completions of
  // either ring.
  void SetUp() override {
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.MakeCq(&cq, kCq, 32), QUARV_SUCCESS);
    ASSERT_EQ(b.MakeQp(&q, kQp, &cq, &cq), QUARV_SUCCESS);
  }
  // Word `offset` of the send-ring slot `index`.
  uint64_t Sq(uint32_t index, uint32_t offset) {
    // Offsets are byte offsets within a slot (0, 8, 16, 24). The slot address is the ring base
    // plus QRDX_QP_SLOT_BYTES times the index.
    uint64_t value = 0;
    qrdx_read_wqe_word(static_cast<uint8_t *>(q.sq.va) + QRDX_QP_SLOT_BYTES * index, offset, &value);
    return value;
  }
  int Poll(qrdx_cq_poll_info *info) { return b.Poll(&cq, info); }

  QueueBoard b;
  qrdx_cq cq{};
  QueueBoard::Qp q;
};

TEST_F(QpRingTest, ConnectionMessagesWaitForTheDoorbell) {
  // The wr_ids are preset to 0xFF so each message is seen to write 0 into its slot's wr_id.
  q.sq_wrid.assign(q.sq_wrid.size(), 0xFF);
  const uint64_t doorbells = b.Counter("nic0.pe.qp_doorbells");
  qrdx_qp *qp = &q.qp;
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_send_lsmm(qp, 0x1234000, 10, 0x77), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_send_lsmm_nostag(qp, 0x1235000, 20), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_send_rtr(qp, 0), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_send_rtr(qp, 1), QUARV_SUCCESS);
  // Each LSMM carries its buffer address in word 0 and its length in word 8; only the first also
  // carries STag 0x77 in word 8's upper half. RTR with 1 sets bit 32 of the header; with 0 only
  // the valid bit is set.
  struct Expected {
    uint64_t word0, word8, header;
  } expected[] = {
      {0x1234000, 10 | 0x77ull << 32, 0xC00000300000000ull | kValid},
      {0x1235000, 20, 0xC00000300000000ull | kValid},
      {0, 0, kValid},
      {0, 0, 1ull << 32 | kValid},
  };
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Sq(i, 0), expected[i].word0) << i;
    EXPECT_EQ(Sq(i, 8), expected[i].word8) << i;
    EXPECT_EQ(Sq(i, 16), 0u) << i;
    EXPECT_EQ(Sq(i, 24), expected[i].header) << i;
    EXPECT_EQ(q.sq_wrid[i], 0u) << i;
  }
  EXPECT_EQ(b.Counter("nic0.pe.qp_doorbells"), doorbells) << "none of them rings";

  b.TakeTrace();
  // A zero buffer address or a null QP is refused. A head still at 4 shows none of the refusals
  // took a slot.
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_send_lsmm(qp, 0, 10, 1), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_send_lsmm_nostag(qp, 0, 10), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_send_rtr(nullptr, 1), QUARV_ERR_BAD_POINTER);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_qp_send_lsmm: qrdx_qp_send_lsmm: bad lsmm_buf ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_qp_send_lsmm_nostag: qrdx_qp_send_lsmm_nostag: bad lsmm_buf ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_qp_send_rtr: qrdx_qp_send_rtr: bad qp ptr\n"), std::string::npos);
  EXPECT_EQ(q.qp.sq_ring.head, 4u);
}

TEST_F(QpRingTest, FastRegisterWordsAndAFullRing) {
  qrdx_fast_reg_stag_info info{};
  info.wr_id = 0xF1;
  info.fbo_value = 0x10;
  info.va = 0xABC000;
  info.pbl_address = 0x123456;
  info.hdr_code_46_47 = 3;
  info.pbl_bits = 1;
  info.page_value = 0x1234;
  info.stag_idx = 0x1000001;
  info.access_rights = 0x1F;
  info.stag_key = 0x9C;
  info.hdr_flag60 = 1;
  info.hdr_flag61 = 1;
  ASSERT_EQ(b.dev->qp_ops->qrdx_mr_fast_register(&q.qp, &info, 0), QUARV_SUCCESS);
  EXPECT_EQ(Sq(0, 0), 0x10u) << "zero-based: the first byte's offset";
  EXPECT_EQ(Sq(0, 8), 0x234u);
  // The header packs key 0x9C in the low byte and STag index 0x1000001 cut to 24 bits as 1 at bit
  // 8. pbl_bits 1 sits at bit 44, hdr_code 3 at bits 46–47, rights 0x1F at bits 48–52, and the two
  // flags at 60 and 61. Word 16 holds the PBL address with page_value at bit 48.
  EXPECT_EQ(Sq(0, 16), 0x123456 | 0x1234ull << 48);
  EXPECT_EQ(Sq(0, 24), 0x9C | 1ull << 8 | 9ull << 32 | 1ull << 44 | 3ull << 46 | 0x1Full << 48 | Bit(60) | Bit(61) |
                           kValid);
  EXPECT_EQ(q.sq_wrid[0], 0xF1u);
  // Switching to VA-based puts the VA in word 0 and sets bit 53, which lies outside the rights
  // field.
  info.addr_type = 1;
  ASSERT_EQ(b.dev->qp_ops->qrdx_mr_fast_register(&q.qp, &info, 0), QUARV_SUCCESS);
  EXPECT_EQ(Sq(1, 0), 0xABC000u) << "VA-based: the VA";
  EXPECT_NE(Sq(1, 24) & Bit(53), 0u);

  // Fill the ring of eight slots, then the fast registration finds no room and changes nothing.
  while (b.dev->qp_ops->qrdx_qp_send_rtr(&q.qp, 0) == QUARV_SUCCESS) {
  }
  // Head and polarity are saved once the ring is full, to prove the refused registration moved
  // neither.
  const uint32_t head = q.qp.sq_ring.head;
  const uint8_t polarity = q.qp.swqe_polarity;
  b.TakeTrace();
  EXPECT_EQ(b.dev->qp_ops->qrdx_mr_fast_register(&q.qp, &info, 1), QUARV_ERR_QP_RING_FULL);
  EXPECT_NE(b.TakeTrace().find("qrdx_mr_fast_register: qrdx_mr_fast_register: sq is full\n"), std::string::npos);
  EXPECT_EQ(q.qp.sq_ring.head, head);
  EXPECT_EQ(q.qp.swqe_polarity, polarity);
  // Filling index 0 is refused by the same full-ring check.
  EXPECT_EQ(qrdx_fill_sq_wqe_index0(&q.qp), QUARV_ERR_QP_RING_FULL);
}

TEST_F(QpRingTest, FillIndex0ZeroesOnlyItsOwnSlot) {
  // 64 bytes of 0xAB cover slot 0 and at least the first word of slot 1, so a fill that ran past
  // its slot would show in slot 1.
  std::memset(q.sq.va, 0xAB, 64);
  ASSERT_EQ(qrdx_fill_sq_wqe_index0(&q.qp), QUARV_SUCCESS);
  for (uint32_t offset = 0; offset < 32; offset += 8) EXPECT_EQ(Sq(0, offset), 0u) << offset;
  EXPECT_EQ(Sq(1, 0), 0xABABABABABABABABull) << "the next slot is not the WQE's";
  EXPECT_EQ(qrdx_fill_sq_wqe_index0(nullptr), QUARV_ERR_BAD_POINTER);
}

// The engine registers a region allocated in the QP's PD (host context word 56: 0 here) when the
// fast registration reaches it, and only once.
TEST_F(QpRingTest, FastRegisterThroughTheEngine) {
  // Cases run in order on one engine. The first registers 0x200, so the second meets a STag
  // already registered. 0x201 is allocated in PD 4, not the QP's PD 0, and 0x202 is never
  // allocated. Each registration is signaled, so each gives one completion whose wr_id is its
  // STag.
  quarv_dma_mem region = b.Dma(256);
  struct Case {
    const char *name;
    uint32_t stag;
    bool allocate;
    uint16_t pd;
    bool fails;
  } cases[] = {
      {"a region of the QP's PD", 0x200, true, 0, false},
      {"the same STag again", 0x200, false, 0, true},
      {"a region of another PD", 0x201, true, 4, true},
      {"no such STag", 0x202, false, 0, true},
  };
  for (const Case &c : cases) {
    if (c.allocate) {
      qrdx_alloc_stag_info alloc{};
      alloc.total_len = 256;
      alloc.stag_idx = c.stag;
      alloc.pd_id = c.pd;
      ASSERT_EQ(b.dev->mr_ops->qrdx_alloc_stag(b.dev, &alloc, 0, 1), QUARV_SUCCESS) << c.name;
      ASSERT_EQ(b.Wait(QRDX_OP_ALLOC_STAG), QUARV_SUCCESS) << c.name;
    }
    qrdx_fast_reg_stag_info info{};
    info.wr_id = c.stag;
    info.pbl_address = region.pa;
    info.stag_idx = c.stag;
    info.hdr_flag62 = 1;  // signaled: its completion says how it went
    ASSERT_EQ(b.dev->qp_ops->qrdx_mr_fast_register(&q.qp, &info, 1), QUARV_SUCCESS) << c.name;
    qrdx_cq_poll_info poll{};
    ASSERT_EQ(Poll(&poll), QUARV_SUCCESS) << c.name;
    EXPECT_EQ(poll.wr_id, c.stag) << c.name;
    EXPECT_EQ(poll.comp_status != 0, c.fails) << c.name;
  }
  // As these expectations read, the low bits carry the PD and bit 16 marks a registered region. So
  // only 0x200 was registered, and 0x201 still sits allocated in PD 4.
  qrdx_ccq_cqe_info result{};
  ASSERT_EQ(b.dev->mr_ops->qrdx_query_stag(b.dev, 0, 0x200, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, QRDX_OP_QUERY_STAG, &result), QUARV_SUCCESS);
  EXPECT_EQ(result.result_value, 1u << 16) << "registered, PD 0";
  ASSERT_EQ(b.dev->mr_ops->qrdx_query_stag(b.dev, 0, 0x201, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, QRDX_OP_QUERY_STAG, &result), QUARV_SUCCESS);
  EXPECT_EQ(result.result_value, 4u) << "allocated in PD 4, not registered";
}

// A region registered as module 5 does it: allocated, then registered on the same index.
int RegisterRegion(QueueBoard &b, uint32_t index, uint16_t pd, const quarv_dma_mem &buffer, uint32_t length) {
  // Each command is waited for before the next is built, and the first failing status is returned
  // without registering.
  qrdx_alloc_stag_info alloc{};
  alloc.total_len = length;
  alloc.stag_idx = index;
  alloc.pd_id = pd;
  alloc.hdr_flag53 = 1;
  alloc.hdr_flag61 = 1;
  int status = b.dev->mr_ops->qrdx_alloc_stag(b.dev, &alloc, 0, 1);
  if (status == QUARV_SUCCESS) status = b.Wait(QRDX_OP_ALLOC_STAG);
  if (status != QUARV_SUCCESS) return status;
  qrdx_reg_ns_stag_info reg{};
  // The region's VA is the buffer's device address and region_pa_alt is its host pointer; with
  // addr_type left 0 the registration is zero-based.
  reg.va = buffer.pa;
  reg.region_pa_alt = reinterpret_cast<uintptr_t>(buffer.va);
  reg.total_len = length;
  reg.hdr_flag46 = 4096;
  reg.stag_idx = index;
  reg.access_rights = 0x4;
  reg.pd_id = pd;
  reg.hdr_flag61 = 1;
  status = b.dev->mr_ops->qrdx_mr_reg_non_shared(b.dev, &reg, 0, 1);
  return status == QUARV_SUCCESS ? b.Wait(QRDX_OP_REG_MR) : status;
}

int Dealloc(QueueBoard &b, uint32_t index, uint16_t pd, qrdx_ccq_cqe_info *result) {
  // The third field 0 is the form without bit 43. The result pointer goes to
  // qrdx_poll_for_cqp_op_done and may be null when the caller does not read the error.
  qrdx_dealloc_stag_info info{index, pd, 0};
  const int status = b.dev->mr_ops->qrdx_dealloc_stag(b.dev, &info, 0, 1);
  return status != QUARV_SUCCESS
             ? status
             : b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, QRDX_OP_DEALLOC_STAG, result);
}

TEST_F(QpRingTest, PostedReceiveKeepsItsStag) {
  quarv_dma_mem buffer = b.Dma(4096);
  ASSERT_EQ(RegisterRegion(b, 0x100, 1, buffer, 4096), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 1u);
  // One SGE covering the whole 4096-byte region, at offset 0 with STag 0x100.
  qrdx_sge element{0, 4096, 0x100};
  qrdx_post_rq_info receive{0xB1, &element, 1};
  ASSERT_EQ(q.qp.uk_ops->qrdx_post_receive(&q.qp, &receive), QUARV_SUCCESS);

  qrdx_ccq_cqe_info result{};
  // The engine refuses to deallocate a STag that a posted receive still names; the major error
  // gives the reason and the table keeps the entry.
  EXPECT_EQ(Dealloc(b, 0x100, 1, &result), QUARV_ERR_CONTROL_COMMAND);
  EXPECT_EQ(result.major_error, sim::QuarvPe::kMajorStagInUse);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 1u) << "the region a receive names stays";

  // Once the receive is gone the region may go.
  qrdx_qp_flush_info flush{};
  flush.flush_rq = 1;
  // Flushing the receive ring removes the posted receive, after which the same deallocate succeeds
  // and the table empties.
  ASSERT_EQ(b.dev->qp_ops->qrdx_qp_flush_wqes(&q.qp, &flush, 0, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.Wait(QRDX_OP_FLUSH_WQES), QUARV_SUCCESS);
  EXPECT_EQ(Dealloc(b, 0x100, 1, &result), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 0u);
}

TEST(QrdxMrEngineTest, TableRefusesWhatDoesNotFit) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  quarv_dma_mem buffer = b.Dma(4096);
  ASSERT_EQ(RegisterRegion(b, 0x100, 1, buffer, 4096), QUARV_SUCCESS);
  qrdx_ccq_cqe_info result{};
  ASSERT_EQ(b.dev->mr_ops->qrdx_query_stag(b.dev, 0, 0x100, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, QRDX_OP_QUERY_STAG, &result), QUARV_SUCCESS);
  // The registered region in PD 1 reads back with 1 in the low bits and bit 16 set.
  EXPECT_EQ(result.result_value, 1u | 1u << 16);

  struct Case {
    const char *name;
    std::function<int()> issue;
    uint8_t opcode;
  } cases[] = {
      {"an index in use",
       [&] {
         qrdx_alloc_stag_info alloc{};
         alloc.stag_idx = 0x100;
         alloc.pd_id = 1;
         return b.dev->mr_ops->qrdx_alloc_stag(b.dev, &alloc, 0, 1);
       },
       QRDX_OP_ALLOC_STAG},
      {"a registered region again",
       [&] {
         qrdx_reg_ns_stag_info reg{};
         reg.va = buffer.pa;
         reg.total_len = 4096;
         reg.stag_idx = 0x100;
         reg.pd_id = 1;
         return b.dev->mr_ops->qrdx_mr_reg_non_shared(b.dev, &reg, 0, 1);
       },
       QRDX_OP_REG_MR},
      {"memory that is not there",
       [&] {
         qrdx_reg_ns_stag_info reg{};
         reg.total_len = 4096;
         reg.stag_idx = 0x101;
         return b.dev->mr_ops->qrdx_mr_reg_non_shared(b.dev, &reg, 0, 1);
       },
       QRDX_OP_REG_MR},
      {"sharing a region that does not exist",
       [&] {
         qrdx_reg_shared_stag_info shared{};
         shared.stag_idx = 0x102;
         shared.parent_stag_idx = 0x103;
         return b.dev->mr_ops->qrdx_mr_reg_shared(b.dev, &shared, 0, 1);
       },
       QRDX_OP_REG_SMR},
      {"deallocating in another PD",
       [&] {
         qrdx_dealloc_stag_info info{0x100, 2, 1};
         return b.dev->mr_ops->qrdx_dealloc_stag(b.dev, &info, 0, 1);
       },
       QRDX_OP_DEALLOC_STAG},
      {"querying an unknown STag", [&] { return b.dev->mr_ops->qrdx_query_stag(b.dev, 0, 0x104, 1); },
       QRDX_OP_QUERY_STAG},
  };
  for (const Case &c : cases) {
    const int status = c.issue();
    // Whether the builder or the engine refuses, the status must be QUARV_ERR_CONTROL_COMMAND; the
    // counter check after the loop shows none of them changed the table.
    EXPECT_EQ(status == QUARV_SUCCESS ? b.Wait(c.opcode) : status, QUARV_ERR_CONTROL_COMMAND) << c.name;
  }
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 1u);

  // A shared region maps the parent's memory from its first-byte offset on; a window is a
  // third kind of entry.
  qrdx_reg_shared_stag_info shared{};
  // The shared region starts 0x80 bytes into parent 0x100's memory, in the same PD 1.
  shared.va = 0x80;
  shared.stag_idx = 0x105;
  shared.parent_stag_idx = 0x100;
  shared.pd_id = 1;
  ASSERT_EQ(b.dev->mr_ops->qrdx_mr_reg_shared(b.dev, &shared, 0, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_REG_SMR), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->mr_ops->qrdx_mw_alloc(b.dev, 0, 0x106, 1, 1), QUARV_SUCCESS);
  EXPECT_EQ(b.Wait(QRDX_OP_ALLOC_STAG), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->mr_ops->qrdx_query_stag(b.dev, 0, 0x106, 1), QUARV_SUCCESS);
  ASSERT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, QRDX_OP_QUERY_STAG, &result), QUARV_SUCCESS);
  // A window in PD 1 reads back with bit 17 instead of bit 16.
  EXPECT_EQ(result.result_value, 1u | 1u << 17);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 3u);
  // The shared region and the window are deallocated before their parent 0x100, after which the
  // table is empty.
  for (uint32_t index : {0x105u, 0x106u, 0x100u}) EXPECT_EQ(Dealloc(b, index, 1, nullptr), QUARV_SUCCESS) << index;
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 0u);
}

TEST(QrdxMrEngineTest, InjectedRefusalKeepsTheStag) {
  // The config line makes the simulated engine fail one kind of command. Registration still
  // succeeds while the deallocate is refused with kMajorInjected, and the STag stays in the table.
  QueueBoard b("fault_pe_cqp_error = 13\n");
  ASSERT_TRUE(b.ok());
  quarv_dma_mem buffer = b.Dma(4096);
  ASSERT_EQ(RegisterRegion(b, 0x100, 1, buffer, 4096), QUARV_SUCCESS);
  qrdx_ccq_cqe_info result{};
  EXPECT_EQ(Dealloc(b, 0x100, 1, &result), QUARV_ERR_CONTROL_COMMAND);
  EXPECT_EQ(result.major_error, sim::QuarvPe::kMajorInjected);
  EXPECT_EQ(b.Counter("nic0.pe.stags"), 1u);
}

}  // namespace
