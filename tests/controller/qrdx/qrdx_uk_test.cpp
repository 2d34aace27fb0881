// The user-level QP, SRQ and CQ on plain memory: WQE sizes and ring sizes, slots with their
// polarity and padding, the WQE layouts, receives, and the completion poll with its polarity,
// its error reports per outstanding request and the completions it must not believe.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controller/qrdx/qrdx_ops.h"

namespace {

// Bit 63, the valid bit of a WQE header and the pass bit of CQE word 3; a WQE posted on the first
// pass through the ring has it set.
constexpr uint64_t kValid = 1ull << 63;

// Reads through qrdx_read_wqe_word, the same reader the other file uses on live rings.
uint64_t Word(const void *base, uint32_t offset) {
  uint64_t value = 0;
  qrdx_read_wqe_word(base, offset, &value);
  return value;
}
// Extracts width bits starting at lsb; for example, Bits(header, 38, 3) is the extra-fragment
// count.
uint64_t Bits(uint64_t word, unsigned lsb, unsigned width) { return word >> lsb & ((1ull << width) - 1); }

// A QP's rings, cookie arrays and shadow area in ordinary memory, sized for the largest WQEs.
struct Qp {
  // Vectors hold 64-bit words. sq holds sq_size x 128 bytes plus 128, room for every WQE at the
  // largest size of 128 bytes. sq_wrid has four cookies per WQE because a 128-byte WQE spans four
  // 32-byte slots. uses_srq is set on the QP itself, not in the init info, and status keeps the
  // result of init for each test to assert.
  explicit Qp(uint32_t sq_size = 8, uint8_t max_sq = 3, uint32_t rq_size = 8, uint8_t max_rq = 1,
              uint8_t reserve = 0, uint8_t uses_srq = 0)
      : sq(sq_size * 16 + 16), rq(rq_size * 16 + 16), sq_wrid(sq_size * 4 + 4), rq_wrid(rq_size + 1), shadow(8) {
    info.sq_base = sq.data();
    info.rq_base = rq.data();
    info.qp_shadow_area = shadow.data();
    info.sq_wrid = sq_wrid.data();
    info.rq_wrid = rq_wrid.data();
    info.qp_id = 7;
    info.sq_size = sq_size;
    info.rq_size = rq_size;
    info.max_sq_frag_cnt = max_sq;
    info.max_rq_frag_cnt = max_rq;
    info.reserve_first_sq_wqe = reserve;
    qp.uses_srq = uses_srq;
    status = qrdx_qp_uk_init(&qp, &info);
  }
  // A send slot is 32 bytes; a larger WQE runs on into the slots that follow.
  uint8_t *Slot(uint32_t slot) { return reinterpret_cast<uint8_t *>(sq.data()) + 32 * slot; }
  // The header is the word at byte 24 of a WQE's first slot.
  uint64_t Header(uint32_t slot) { return Word(Slot(slot), 24); }

  std::vector<uint64_t> sq, rq, sq_wrid, rq_wrid, shadow;
  qrdx_qp_uk_init_info info{};
  qrdx_qp qp{};
  int status = 0;
};

struct Cq {
  // Four words per entry, so a CQE is 32 bytes. The poll reads word 0 as the length, word 1 as the
  // context (a QP or SRQ record address), word 2 as immediate data and word 3 as the header.
  explicit Cq(uint32_t size = 4) : ring(size * 4), shadow(8) {
    qrdx_cq_uk_init_info info{};
    info.cq_base = ring.data();
    info.shadow_area = shadow.data();
    info.cq_size = size;
    info.cq_id = 3;
    status = qrdx_cq_uk_init(&cq, &info);
  }
  // What the engine writes: the words, then the header with the CQ's current pass.
  void Post(uint32_t slot, uint64_t context, uint64_t word3, uint64_t word0 = 0, uint64_t word2 = 0) {
    // Word 3 goes in last because its pass bit is what makes the poll take the entry.
    uint64_t *cqe = &ring[slot * 4];
    cqe[0] = word0;
    cqe[1] = context;
    cqe[2] = word2;
    cqe[3] = word3;
  }
  std::vector<uint64_t> ring, shadow;
  qrdx_cq cq{};
  int status = 0;
};

uint64_t Addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
// Bit 63 is the pass, bit 62 marks a send-queue entry, the op starts at bit 56 and the WQE index
// at bit 32. ReceiveCqe leaves bit 62 and the op clear.
uint64_t SendCqe(uint32_t index, uint8_t pass, uint32_t op = 0) {
  return uint64_t{pass} << 63 | 1ull << 62 | uint64_t{op} << 56 | uint64_t{index} << 32;
}
uint64_t ReceiveCqe(uint32_t index, uint8_t pass) { return uint64_t{pass} << 63 | uint64_t{index} << 32; }

TEST(QrdxUkTest, WqeSizesByFragmentsAndInlineBytes) {
  struct Case {
    bool inline_bytes;
    uint32_t amount;
    int status;
    uint32_t size;
  } cases[] = {
      {false, 0, QUARV_SUCCESS, 32},   {false, 1, QUARV_SUCCESS, 32},   {false, 2, QUARV_SUCCESS, 64},
      {false, 3, QUARV_SUCCESS, 64},   {false, 4, QUARV_SUCCESS, 128},  {false, 7, QUARV_SUCCESS, 128},
      {false, 8, QUARV_ERR_INVALID_FRAGMENT_COUNT, 0},                  {true, 0, QUARV_SUCCESS, 32},
      {true, 16, QUARV_SUCCESS, 32},   {true, 17, QUARV_SUCCESS, 64},   {true, 48, QUARV_SUCCESS, 64},
      {true, 49, QUARV_SUCCESS, 128},  {true, 112, QUARV_SUCCESS, 128},
      {true, 113, QUARV_ERR_INVALID_IMMEDIATE_SIZE, 0},
  };
  // Fragment counts 0-1 fit 32 bytes, 2-3 take 64, 4-7 take 128 and 8 is refused. Inline 0-16
  // bytes fit 32, 17-48 take 64, 49-112 take 128 and 113 is refused. A refusal leaves size at 0.
  for (const Case &c : cases) {
    uint32_t size = 0;
    const int status = c.inline_bytes ? qrdx_imm_data_size_to_wqesize(c.amount, &size)
                                      : qrdx_fragcnt_to_wqesize(static_cast<uint8_t>(c.amount), &size);
    EXPECT_EQ(status, c.status) << c.inline_bytes << " " << c.amount;
    EXPECT_EQ(size, c.size) << c.inline_bytes << " " << c.amount;
  }
  // 128 slots encode as 5, the value the engine-side test reads for a 128-slot QP.
  EXPECT_EQ(qrdx_encode_ring_size(128, 0), 5u);
}

TEST(QrdxUkTest, RingSizesFollowTheLargestWqe) {
  struct Case {
    uint32_t sq_size;
    uint8_t max_sq;
    uint32_t rq_size;
    uint8_t max_rq;
    int status;
    uint32_t sq_slots;
    uint8_t rq_words;
  } cases[] = {
      {64, 3, 8, 1, QUARV_SUCCESS, 128, 4},
      {4, 7, 4, 4, QUARV_SUCCESS, 16, 16},
      {8192, 2, 4, 2, QUARV_SUCCESS, 16384, 8},
      {8192, 4, 4, 0, QUARV_ERR_INVALID_SIZE, 0, 0},  // 32768 slots
      {48, 1, 8, 1, QUARV_ERR_INVALID_SIZE, 0, 0},
      {2, 1, 8, 1, QUARV_ERR_INVALID_SIZE, 0, 0},
      {8, 1, 6, 1, QUARV_ERR_INVALID_SIZE, 0, 0},
      {8, 8, 8, 1, QUARV_ERR_INVALID_FRAGMENT_COUNT, 0, 0},
      {8, 1, 8, 8, QUARV_ERR_INVALID_FRAGMENT_COUNT, 0, 0},
  };
  // Traced cases. 64 WQEs of 3 fragments take 64 bytes each, so 128 slots. 7 fragments take 128
  // bytes, so 4 x 4 = 16 slots. 8192 x 4 slots = 32768 is refused, while 16384 passes. 48 and 6,
  // unlike the accepted powers of two, are refused, as is 2. 8 fragments are refused on either
  // side.
  for (const Case &c : cases) {
    qrdx_qp qp{};
    qrdx_qp_uk_init_info info{};
    info.sq_size = c.sq_size;
    info.rq_size = c.rq_size;
    info.max_sq_frag_cnt = c.max_sq;
    info.max_rq_frag_cnt = c.max_rq;
    ASSERT_EQ(qrdx_qp_uk_init(&qp, &info), c.status) << c.sq_size << "/" << int(c.max_sq);
    if (c.status != QUARV_SUCCESS) {
      // A refused init leaves the signature unset.
      EXPECT_EQ(qp.signature, 0u) << "nothing is set up";
      continue;
    }
    EXPECT_EQ(qp.sq_ring.size, c.sq_slots);
    EXPECT_EQ(qp.rq_wqe_words, c.rq_words);
    EXPECT_EQ(qp.uk_ops, &qrdx_qp_uk_ops_table);
  }
  // A QP on an SRQ has no receive ring of its own.
  Qp srq_qp(8, 1, 0, 1, 0, 1);
  EXPECT_EQ(srq_qp.status, QUARV_SUCCESS);
  // A QP on an SRQ with rq_size 0 is accepted, and its ring size and receive WQE words both stay
  // 0.
  EXPECT_EQ(srq_qp.qp.rq_size, 0u);
  EXPECT_EQ(srq_qp.qp.rq_wqe_words, 0u);
}

TEST(QrdxUkTest, FirstSlotCarriesPolarityOneAndMayBeReserved) {
  Qp plain;
  ASSERT_EQ(plain.status, QUARV_SUCCESS);
  // swqe_polarity starts at 0, yet the first WQE's header has the valid bit set: the first pass
  // writes valid as 1.
  EXPECT_EQ(plain.qp.swqe_polarity, 0u);
  ASSERT_EQ(qrdx_nop(&plain.qp, 0x11, 1, 0), QUARV_SUCCESS);
  EXPECT_EQ(plain.Header(0) & kValid, kValid);
  // Opcode 12 in bits 32-37 marks a NOP; the cookie goes to sq_wrid at the WQE's first slot.
  EXPECT_EQ(Bits(plain.Header(0), 32, 6), 12u);
  EXPECT_EQ(Bits(plain.Header(0), 62, 1), 1u) << "signaled";
  EXPECT_EQ(plain.sq_wrid[0], 0x11u);

  // With reserve_first_sq_wqe set, slot 0 stays zero, the NOP takes slot 1 and the head ends at 2.
  Qp reserved(8, 3, 8, 1, 1);
  ASSERT_EQ(reserved.status, QUARV_SUCCESS);
  ASSERT_EQ(qrdx_nop(&reserved.qp, 0x22, 0, 0), QUARV_SUCCESS);
  EXPECT_EQ(reserved.Header(0), 0u) << "slot 0 is left out";
  EXPECT_EQ(reserved.Header(1) & kValid, kValid);
  EXPECT_EQ(reserved.qp.sq_ring.head, 2u);
}

// A 64-byte WQE takes two slots, so the next WQE starts after it; one that would start at an odd
// slot is preceded by a NOP.
TEST(QrdxUkTest, RdmaWriteOfTwoFragmentsTakesTwoSlots) {
  Qp q;
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  qrdx_sge frags[2] = {{0x1000, 100, 0x51}, {0x2000, 200, 0x52}};
  qrdx_post_sq_info info{};
  info.wr_id = 0xAA;
  info.signaled = 1;
  info.read_fence = 1;
  info.op.rdma_write.sg_list = frags;
  info.op.rdma_write.num_sges = 2;
  info.op.rdma_write.rem_addr = {0x9000, 0, 0x77};
  ASSERT_EQ(qrdx_rdma_write(&q.qp, &info, 0), QUARV_SUCCESS);
  uint8_t *wqe = q.Slot(0);
  // Each fragment is an address word, then a word holding the length with the STag at bit 32.
  EXPECT_EQ(Word(wqe, 0), 0x1000u);
  EXPECT_EQ(Word(wqe, 8), 100u | 0x51ull << 32);
  EXPECT_EQ(Word(wqe, 32), 0x2000u) << "fragment 1 at bytes 32-47";
  EXPECT_EQ(Word(wqe, 40), 200u | 0x52ull << 32);
  // Word 2 holds the remote address; the header's low half holds the remote STag, and bits 32-37
  // hold opcode 0.
  EXPECT_EQ(Word(wqe, 16), 0x9000u);
  const uint64_t header = q.Header(0);
  EXPECT_EQ(header & 0xFFFFFFFF, 0x77u);
  EXPECT_EQ(Bits(header, 32, 6), 0u);
  EXPECT_EQ(Bits(header, 38, 3), 1u);
  EXPECT_EQ(Bits(header, 60, 4), 0xDu) << "read fence, signaled, valid";
  EXPECT_EQ(q.qp.sq_ring.head, 2u);
  ASSERT_EQ(qrdx_nop(&q.qp, 0xBB, 1, 0), QUARV_SUCCESS);
  EXPECT_EQ(q.Header(2) & kValid, kValid) << "the next WQE at slot 2";
  EXPECT_EQ(q.sq_wrid[2], 0xBBu);
  // Slot 3 is odd: a 64-byte send is padded to slot 4.
  info.wr_id = 0xCC;
  info.op.send.sg_list = frags;
  info.op.send.num_sges = 2;
  info.op_type = 3;
  // The third argument lands in the header's low half and opcode 3 marks the send. Slot 3 gets an
  // unsignaled padding NOP, the send takes slots 4-5 and the head ends at 6.
  ASSERT_EQ(qrdx_send(&q.qp, &info, 0x1234, 0), QUARV_SUCCESS);
  EXPECT_EQ(Bits(q.Header(3), 32, 6), 12u) << "a NOP pads slot 3";
  EXPECT_EQ(Bits(q.Header(3), 62, 1), 0u) << "not signaled";
  EXPECT_EQ(Bits(q.Header(4), 32, 6), 3u);
  EXPECT_EQ(q.Header(4) & 0xFFFFFFFF, 0x1234u);
  EXPECT_EQ(q.sq_wrid[4], 0xCCu);
  EXPECT_EQ(q.qp.sq_ring.head, 6u);
}

TEST(QrdxUkTest, SendSideRefusalsTakeNoSlot) {
  Qp q(8, 2);
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  qrdx_sge big[2] = {{0x1000, 0x7FC00000, 0}, {0x2000, 1, 0}};
  qrdx_post_sq_info info{};
  info.op.rdma_write.sg_list = big;
  info.op.rdma_write.num_sges = 2;
  // A total of 0x7FC00000 + 1 bytes is refused as too large.
  EXPECT_EQ(qrdx_rdma_write(&q.qp, &info, 0), QUARV_ERR_INVALID_MESSAGE_SIZE);
  big[0].len = 0x7FBFFFFF;
  info.op.rdma_write.num_sges = 3;
  // Three fragments exceed this QP's maximum of 2.
  EXPECT_EQ(qrdx_rdma_write(&q.qp, &info, 0), QUARV_ERR_INVALID_FRAGMENT_COUNT);
  uint8_t data[113] = {};
  info.op.inline_send.data = data;
  info.op.inline_send.len = 113;
  EXPECT_EQ(qrdx_imm_send(&q.qp, &info, 0, 0, 0), QUARV_ERR_INVALID_IMMEDIATE_SIZE);
  EXPECT_EQ(qrdx_send(nullptr, &info, 0, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_send(&q.qp, nullptr, 0, 0), QUARV_ERR_BAD_POINTER);
  // None of the refusals moved the head.
  EXPECT_EQ(q.qp.sq_ring.head, 0u);
  // Eight 32-byte slots hold seven NOPs: one slot always stays free.
  Qp small(8, 1);
  for (int n = 0; n < 7; ++n) ASSERT_EQ(qrdx_nop(&small.qp, n, 0, 0), QUARV_SUCCESS) << n;
  // The eighth NOP would take the last free slot, so it is refused and the head stays at 7.
  EXPECT_EQ(qrdx_nop(&small.qp, 7, 0, 0), QUARV_ERR_QP_RING_FULL);
  EXPECT_EQ(small.qp.sq_ring.head, 7u);
}

TEST(QrdxUkTest, InlineDataSkipsTheHeaderWords) {
  Qp q;
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  uint8_t data[17];
  for (uint8_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  qrdx_post_sq_info info{};
  info.op_type = 3;
  info.op.inline_send.data = data;
  info.op.inline_send.len = sizeof(data);
  // 17 bytes need a 64-byte WQE: data bytes 0-15 fill WQE bytes 0-15, the words at 16 and 24 are
  // skipped, and data byte 16 (0xB0) lands at WQE byte 32.
  ASSERT_EQ(qrdx_imm_send(&q.qp, &info, 5, 0, 0), QUARV_SUCCESS);
  uint8_t *wqe = q.Slot(0);
  EXPECT_EQ(std::memcmp(wqe, data, 16), 0);
  EXPECT_EQ(wqe[32], 0xB0) << "byte 16 at WQE byte 32";
  EXPECT_EQ(wqe[33], 0);
  const uint64_t header = q.Header(0);
  // Bits 48-54 hold the length and bit 57 marks the WQE as inline.
  EXPECT_EQ(Bits(header, 48, 7), 17u);
  EXPECT_EQ(Bits(header, 57, 1), 1u);
  EXPECT_EQ(q.qp.sq_ring.head, 2u) << "17 bytes take a 64-byte WQE";
  EXPECT_EQ(qrdx_sq_wqe_slots(header), 2u) << "the completion retires what the post took";
}

// An inline RDMA write: the data in the WQE as for an inline send, the remote tagged offset in
// word 2 and the remote STag in the header.
TEST(QrdxUkTest, InlineRdmaWriteCarriesItsDataAndTheRemoteBuffer) {
  Qp q;
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  uint8_t data[40];
  for (uint8_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(0x40 + i);
  qrdx_post_sq_info info{};
  info.wr_id = 0x5A;
  info.signaled = 1;
  info.local_fence = 1;
  info.op.inline_rdma_write = {data, sizeof(data), {0x8000, 0, 0x3C}};
  ASSERT_EQ(q.qp.uk_ops->qrdx_imm_rdma_write(&q.qp, &info, 0), QUARV_SUCCESS);
  uint8_t *wqe = q.Slot(0);
  EXPECT_EQ(std::memcmp(wqe, data, 16), 0);
  EXPECT_EQ(std::memcmp(wqe + 32, data + 16, 24), 0) << "bytes 16 on at WQE byte 32";
  EXPECT_EQ(Word(wqe, 16), 0x8000u);
  const uint64_t header = q.Header(0);
  EXPECT_EQ(header & 0xFFFFFFFF, 0x3Cu);
  EXPECT_EQ(Bits(header, 32, 6), 0u) << "the RDMA write's opcode";
  EXPECT_EQ(Bits(header, 48, 7), 40u);
  EXPECT_EQ(Bits(header, 56, 8), 0xE2u) << "inline, local fence, signaled, valid; no push";
  EXPECT_EQ(q.sq_wrid[0], 0x5Au);
  EXPECT_EQ(q.qp.sq_ring.head, 2u) << "40 bytes take a 64-byte WQE";

  uint8_t large[113] = {};
  info.op.inline_rdma_write = {large, sizeof(large), {0x8000, 0, 0x3C}};
  // 113 bytes, null data and a null QP are each refused before a slot is taken.
  EXPECT_EQ(qrdx_imm_rdma_write(&q.qp, &info, 0), QUARV_ERR_INVALID_IMMEDIATE_SIZE);
  info.op.inline_rdma_write = {nullptr, 4, {0x8000, 0, 0x3C}};
  EXPECT_EQ(qrdx_imm_rdma_write(&q.qp, &info, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_imm_rdma_write(nullptr, &info, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(q.qp.sq_ring.head, 2u) << "no slot taken";
}

// The UD forms put each of the record's fields at its bits, each cut to its width; the inline
// forms carry the data's length and leave word 2's bits 32-40 clear.
TEST(QrdxUkTest, UdSendsPlaceEveryFieldAtItsBits) {
  Qp q(16, 3);
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  ASSERT_EQ(qrdx_uda_uk_ops_init(&q.qp), QUARV_SUCCESS);
  ASSERT_EQ(q.qp.uda_uk_ops, &qrdx_uda_uk_ops_table);
  qrdx_sge frags[2] = {{0x1000, 100, 0x51}, {0x2000, 200, 0x52}};
  qrdx_uda_post_info info{};
  // Every multi-bit field holds one bit above its width, which must not reach the WQE.
  info.ud_op = 0x40 | 0x25;
  info.hdr_bit61 = 1;
  info.w2_bits32_40 = 0x200 | 0x1AB;
  info.w2_bits16_23 = 0x100 | 0xCD;
  info.w2_bits0_15 = 0x10000 | 0xBEEF;
  info.hdr_bit46 = 1;
  info.hdr_bit45 = 0;
  info.hdr_bits42_43 = 0x4 | 0x2;
  info.hdr_bit62 = 1;
  info.wr_id = 0x77;
  info.sg_list = frags;
  info.num_sges = 2;
  info.w2_bits56_62 = 0x80 | 0x55;
  info.w2_bits48_54 = 0x80 | 0x2A;
  info.w2_bits30_31 = 0x4 | 0x3;
  info.w2_bits28_29 = 0x4 | 0x1;
  info.w2_bits24_27 = 0x10 | 0xA;
  info.hdr_bit44 = 1;
  info.hdr_bit41 = 1;
  // Worked examples of the cut: w2_bits32_40 of 0x3AB cut to 9 bits gives 0x1AB, and hdr_bits42_43
  // of 6 cut to 2 bits gives 2.
  const uint64_t word2 = 0xBEEFull | 0xCDull << 16 | 0xAull << 24 | 0x1ull << 28 | 0x3ull << 30 | 0x55ull << 56 |
                         0x2Aull << 48;
  const uint64_t header = 0x25ull << 32 | 1ull << 41 | 2ull << 42 | 1ull << 44 | 1ull << 46 | 1ull << 61 | 1ull << 62;
  // The SG form puts its two fragments at bytes 0 and 32, so the WQE is 64 bytes and takes slots
  // 0-1.
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_send(&q.qp, &info, 0), QUARV_SUCCESS);
  EXPECT_EQ(Word(q.Slot(0), 0), 0x1000u);
  EXPECT_EQ(Word(q.Slot(0), 8), 100u | 0x51ull << 32);
  EXPECT_EQ(Word(q.Slot(0), 32), 0x2000u) << "fragment 1 at bytes 32-47";
  EXPECT_EQ(Word(q.Slot(0), 16), word2 | 0x1ABull << 32);
  EXPECT_EQ(q.Header(0), header | 1ull << 38 | kValid) << "one extra fragment";
  EXPECT_EQ(q.sq_wrid[0], 0x77u);
  EXPECT_EQ(q.qp.sq_ring.head, 2u);

  uint8_t data[20];
  for (uint8_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(0x60 + i);
  info.data = data;
  info.len = sizeof(data);
  info.wr_id = 0x78;
  // 20 bytes inline also take 64 bytes, at slots 2-3.
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_imm_send(&q.qp, &info, 0), QUARV_SUCCESS);
  EXPECT_EQ(std::memcmp(q.Slot(2), data, 16), 0);
  EXPECT_EQ(std::memcmp(q.Slot(2) + 32, data + 16, 4), 0);
  EXPECT_EQ(Word(q.Slot(2), 16), word2) << "no bits 32-40 in the inline form";
  EXPECT_EQ(q.Header(2), header | 20ull << 48 | 1ull << 38 | 1ull << 57 | kValid) << "length 20: 20 / 16 in 38-40";
  EXPECT_EQ(q.sq_wrid[2], 0x78u);

  // Without a push page the push form stays in the ring, with its push bit.
  info.len = 4;
  info.wr_id = 0x79;
  // 4 bytes fit a 32-byte WQE at slot 4. Its word 0 holds data bytes 0x60-0x63, read as a
  // little-endian word by the expected value.
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_imm_send_push(&q.qp, &info, 1, 0), QUARV_SUCCESS);
  EXPECT_EQ(Word(q.Slot(4), 0), 0x63626160u);
  EXPECT_EQ(q.Header(4), header | 4ull << 48 | 1ull << 56 | 1ull << 57 | kValid);
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_imm_send_push(&q.qp, &info, 0, 0), QUARV_SUCCESS);
  EXPECT_EQ(q.Header(5), header | 4ull << 48 | 1ull << 57 | kValid) << "no push asked: no push bit";
  EXPECT_EQ(q.qp.sq_ring.head, 6u);

  // Refusals take no slot.
  info.sg_list = frags;
  info.num_sges = 4;
  // Four fragments exceed this QP's maximum of 3.
  EXPECT_EQ(qrdx_uda_send(&q.qp, &info, 0), QUARV_ERR_INVALID_FRAGMENT_COUNT);
  info.data = data;
  info.len = 113;
  EXPECT_EQ(qrdx_uda_imm_send(&q.qp, &info, 0), QUARV_ERR_INVALID_IMMEDIATE_SIZE);
  EXPECT_EQ(qrdx_uda_imm_send_push(&q.qp, nullptr, 1, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_uda_send(nullptr, &info, 0), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(q.qp.sq_ring.head, 6u);
}

// A UD QP's receives are the RQ's: fragments, cookie and header; a QP on an SRQ is refused.
TEST(QrdxUkTest, UdReceivesFillTheRing) {
  // The receive side has 4 WQEs of 2 fragments, 64 bytes each.
  Qp q(8, 1, 4, 2);
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  ASSERT_EQ(qrdx_uda_uk_ops_init(&q.qp), QUARV_SUCCESS);
  qrdx_sge frags[2] = {{0x100, 10, 1}, {0x200, 20, 2}};
  qrdx_post_rq_info info{0x91, frags, 2};
  ASSERT_EQ(q.qp.uda_uk_ops->qrdx_uda_post_recv(&q.qp, &info), QUARV_SUCCESS);
  const uint8_t *wqe = reinterpret_cast<uint8_t *>(q.rq.data());
  EXPECT_EQ(Word(wqe, 0), 0x100u);
  EXPECT_EQ(Word(wqe, 32), 0x200u);
  EXPECT_EQ(Word(wqe, 40), 20u | 2ull << 32);
  EXPECT_EQ(Word(wqe, 16), 0u);
  // Word 2 stays 0, and the header carries valid and one extra fragment.
  EXPECT_EQ(Word(wqe, 24), kValid | 1ull << 38);
  EXPECT_EQ(q.rq_wrid[0], 0x91u);
  info.num_sges = 3;
  EXPECT_EQ(qrdx_uda_post_recv(&q.qp, &info), QUARV_ERR_INVALID_FRAGMENT_COUNT);
  Qp on_srq(8, 1, 0, 1, 0, 1);
  info.num_sges = 1;
  EXPECT_EQ(qrdx_uda_post_recv(&on_srq.qp, &info), QUARV_ERR_SRQ_IN_USE);
  EXPECT_EQ(q.qp.rq_ring.head, 1u);
}

TEST(QrdxUkTest, SendSideHeadersOfEachKind) {
  // With one fragment every WQE is 32 bytes, so the four posts take slots 0-3, one each.
  Qp q(16, 1);
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  qrdx_post_sq_info info{};
  info.local_fence = 1;
  info.op.rdma_read.lo_addr = {0x3000, 64, 0x10};
  info.op.rdma_read.rem_addr = {0x4000, 0, 0x20};
  ASSERT_EQ(qrdx_rdma_read(&q.qp, &info, 0, 0), QUARV_SUCCESS);
  // Setting the third argument changes opcode 1 to 11 and leaves the words the same.
  ASSERT_EQ(qrdx_rdma_read(&q.qp, &info, 1, 0), QUARV_SUCCESS);
  info.op.inv_local_stag.target_stag = 0xABCD;
  ASSERT_EQ(qrdx_stag_local_invalidate(&q.qp, &info, 0), QUARV_SUCCESS);
  info.local_fence = 0;
  info.op.bind_window = {0x55, 0x1000, 0x8000, 1, 1, 0x66};
  ASSERT_EQ(qrdx_mw_bind(&q.qp, &info, 0), QUARV_SUCCESS);
  struct Row {
    uint32_t slot, opcode;
    // local_fence shows as flag bit 9, which is header bit 61. It is cleared before the bind,
    // whose flags read 0x3.
    uint64_t value, word0, word1, word2, flags;  // flags: bits 52-62
  } rows[] = {
      {0, 1, 0x20, 0x3000, 64 | 0x10ull << 32, 0x4000, 1ull << 9},
      {1, 11, 0x20, 0x3000, 64 | 0x10ull << 32, 0x4000, 1ull << 9},
      {2, 10, 0, 0, 0xABCDull << 32, 0, 1ull << 9},
      {3, 8, 0, 0x8000, 0x55 | 0x66ull << 32, 0x1000, 0x3},
  };
  for (const Row &r : rows) {
    const uint64_t header = q.Header(r.slot);
    EXPECT_EQ(header & 0xFFFFFFFF, r.value) << r.slot;
    EXPECT_EQ(Bits(header, 32, 6), r.opcode) << r.slot;
    EXPECT_EQ(Bits(header, 52, 11), r.flags) << r.slot;
    EXPECT_EQ(Word(q.Slot(r.slot), 0), r.word0) << r.slot;
    EXPECT_EQ(Word(q.Slot(r.slot), 8), r.word1) << r.slot;
    EXPECT_EQ(Word(q.Slot(r.slot), 16), r.word2) << r.slot;
  }
}

TEST(QrdxUkTest, ReceivesFillTheRingAndRefuseAnSrqQp) {
  // 3 fragments make 64-byte receive WQEs. Fragment 2 follows fragment 1 at byte 48, and the
  // header counts 2 extra fragments.
  Qp q(8, 1, 4, 3);
  ASSERT_EQ(q.status, QUARV_SUCCESS);
  qrdx_sge frags[3] = {{0x100, 10, 1}, {0x200, 20, 2}, {0x300, 30, 3}};
  qrdx_post_rq_info info{0x99, frags, 3};
  ASSERT_EQ(qrdx_post_receive(&q.qp, &info), QUARV_SUCCESS);
  EXPECT_EQ(q.rq_wrid[0], 0x99u);
  const uint8_t *wqe = reinterpret_cast<uint8_t *>(q.rq.data());
  EXPECT_EQ(Word(wqe, 48), 0x300u) << "fragment 2";
  EXPECT_EQ(Word(wqe, 24), kValid | 2ull << 38);
  // Four receive WQEs hold only three posts, since one stays free as on the send ring.
  for (int n = 1; n < 3; ++n) ASSERT_EQ(qrdx_post_receive(&q.qp, &info), QUARV_SUCCESS);
  EXPECT_EQ(qrdx_post_receive(&q.qp, &info), QUARV_ERR_QP_RING_FULL);
  info.num_sges = 4;
  EXPECT_EQ(qrdx_post_receive(&q.qp, &info), QUARV_ERR_INVALID_FRAGMENT_COUNT);

  Qp on_srq(8, 1, 0, 1, 0, 1);
  ASSERT_EQ(on_srq.status, QUARV_SUCCESS);
  info.num_sges = 1;
  EXPECT_EQ(qrdx_post_receive(&on_srq.qp, &info), QUARV_ERR_SRQ_IN_USE);
  EXPECT_EQ(on_srq.qp.rq_ring.head, 0u);
}

// An SRQ of four 64-byte entries, bound to a CQ.
struct Srq {
  // 4 entries of 64 bytes (8 words), with a 64-byte shadow record, a cookie and an in-use flag for
  // each entry; up to 2 fragments.
  Srq() : ring(4 * 8), wrid(4), shadow(4 * 8), in_use(4) {
    qrdx_srq_uk_init_info info{ring.data(), wrid.data(), shadow.data(), in_use.data(), 4, 2};
    status = qrdx_srq_uk_init(&srq, &info);
  }
  std::vector<uint64_t> ring, wrid, shadow, in_use;
  qrdx_srq srq{};
  int status = 0;
};

TEST(QrdxUkTest, SrqEntriesHaveShadowRecordsThatCompletionsName) {
  Srq s;
  ASSERT_EQ(s.status, QUARV_SUCCESS);
  EXPECT_EQ(s.srq.srq_wqe_words, 8u);
  qrdx_sge frag{0x500, 50, 5};
  qrdx_post_rq_info info{0x41, &frag, 1};
  ASSERT_EQ(qrdx_post_receive_srq(&s.srq, &info), QUARV_SUCCESS);
  info.wr_id = 0x42;
  ASSERT_EQ(qrdx_post_receive_srq(&s.srq, &info), QUARV_SUCCESS);
  // Entry 1's record is 64 bytes into the shadow area; the record and the WQE name each other
  // through their words at byte 16.
  const uint8_t *record1 = reinterpret_cast<uint8_t *>(s.shadow.data()) + 64;
  EXPECT_EQ(Word(record1, 16), Addr(&s.srq)) << "the record names its SRQ";
  EXPECT_EQ(Word(reinterpret_cast<uint8_t *>(s.ring.data()) + 64, 16), Addr(record1)) << "the WQE names its record";
  EXPECT_EQ(s.in_use[1], 1u);

  Cq c;
  ASSERT_EQ(qrdx_cq_bind_srq(&c.cq, &s.srq), QUARV_SUCCESS);
  // Bit 52 marks an SRQ entry and word 0 carries the byte count 33. The context is record 1, so
  // the poll gives back 0x42 and clears in_use[1].
  c.Post(0, Addr(record1), ReceiveCqe(0, 1) | 1ull << 52, 33);
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0x42u);
  EXPECT_EQ(poll.is_srq, 1u);
  EXPECT_EQ(poll.op_type, 7u);
  EXPECT_EQ(poll.bytes_xfered, 33u);
  EXPECT_EQ(s.in_use[1], 0u);
  // A record between two entries, or of no bound SRQ, names nothing: consumed, not believed.
  c.Post(1, Addr(record1) + 8, ReceiveCqe(0, 1) | 1ull << 52);
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_BAD_COMPLETION_QUEUE);
  c.Post(2, 0, ReceiveCqe(0, 1) | 1ull << 52);
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_BAD_COMPLETION_QUEUE);
  // Three entries were consumed, the two refused ones included.
  EXPECT_EQ(c.cq.cq_ring.head, 3u);
}

TEST(QrdxUkTest, CqPolarityFlipsWhenTheHeadWraps) {
  Cq c(4);
  ASSERT_EQ(c.status, QUARV_SUCCESS);
  Qp q;
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &q.qp), QUARV_SUCCESS);
  qrdx_cq_poll_info poll{};
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_QUEUE_EMPTY);
  EXPECT_EQ(c.cq.cq_ring.head, 0u);
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_EQ(qrdx_nop(&q.qp, 100 + n, 1, 0), QUARV_SUCCESS);
    // Each NOP's entry carries op 12, index n and pass 1, the pass of the ring's first round.
    c.Post(n, Addr(&q.qp), SendCqe(n, 1, 12));
  }
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS) << n;
    EXPECT_EQ(poll.wr_id, 100 + n);
    EXPECT_EQ(poll.op_type, 12u);
    EXPECT_EQ(poll.qp, &q.qp);
  }
  // Consuming entry 3 wrapped the head to 0 and flipped the polarity to 0.
  EXPECT_EQ(c.cq.polarity, 0u);
  EXPECT_EQ(c.cq.cq_ring.head, 0u);
  EXPECT_EQ(c.shadow[0], 0u) << "the head goes to the shadow area";
  // Each completion retired its NOP, so the tail is at 4.
  EXPECT_EQ(q.qp.sq_ring.tail, 4u);
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_QUEUE_EMPTY) << "old pass";
  // Without update_tail the entries stay the host's until given back.
  ASSERT_EQ(qrdx_nop(&q.qp, 104, 1, 0), QUARV_SUCCESS);
  // A second-pass entry carries pass 0 and index 4 for the fifth NOP's slot.
  c.Post(0, Addr(&q.qp), SendCqe(4, 0, 12));
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 0), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 104u);
  // With update_tail 0 the tail stays put until qrdx_cq_post_entries gives the entry back;
  // shadow[0] then reads 1.
  EXPECT_EQ(c.cq.cq_ring.tail, 0u);
  ASSERT_EQ(qrdx_cq_post_entries(&c.cq, 1), QUARV_SUCCESS);
  EXPECT_EQ(c.cq.cq_ring.tail, 1u);
  EXPECT_EQ(c.shadow[0], 1u);
}

TEST(QrdxUkTest, ErrorIsReportedOncePerOutstandingRequest) {
  Cq c(4);
  Qp q;
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &q.qp), QUARV_SUCCESS);
  qrdx_sge frags[2] = {{0x1000, 8, 0}, {0x2000, 8, 0}};
  qrdx_post_sq_info info{};
  info.op.rdma_write.sg_list = frags;
  info.op.rdma_write.num_sges = 2;
  info.wr_id = 1;
  ASSERT_EQ(qrdx_rdma_write(&q.qp, &info, 0), QUARV_SUCCESS);  // slots 0-1
  ASSERT_EQ(qrdx_nop(&q.qp, 2, 0, 0), QUARV_SUCCESS);          // slot 2
  ASSERT_EQ(qrdx_nop(&q.qp, 3, 1, 0), QUARV_SUCCESS);          // slot 3
  // One error CQE naming index 0, with bit 55 the error, major 0x8123 from bit 16 and minor 0x45
  // in the low bits. It is reported for each of requests 1, 2 and 3, the unsignaled ones included.
  c.Post(0, Addr(&q.qp), SendCqe(0, 1) | 1ull << 55 | 0x8123ull << 16 | 0x45);
  const uint64_t cookies[] = {1, 2, 3};
  qrdx_cq_poll_info poll{};
  for (uint64_t cookie : cookies) {
    ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS) << cookie;
    EXPECT_EQ(poll.wr_id, cookie);
    EXPECT_EQ(poll.comp_status, 1u);
    EXPECT_EQ(poll.major_err, 0x8123u);
    EXPECT_EQ(poll.minor_err, 0x45u);
    EXPECT_EQ(c.cq.cq_ring.head, cookie == 3 ? 1u : 0u) << "consumed with the last";
  }
  // All four slots are retired.
  EXPECT_EQ(q.qp.sq_ring.tail, q.qp.sq_ring.head);
}

// A CQ ring whose entries were not given back refuses the next completion before it retires
// anything: the same completion is reported once room is made, and its request is delivered.
TEST(QrdxUkTest, FullCqRefusesACompletionWithoutRetiringIt) {
  Cq c(4);
  Qp q;
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &q.qp), QUARV_SUCCESS);
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_EQ(qrdx_nop(&q.qp, 200 + n, 1, 0), QUARV_SUCCESS);
    c.Post(n, Addr(&q.qp), SendCqe(n, 1, 12));
  }
  qrdx_cq_poll_info poll{};
  // Polls with update_tail 0 consume entries without giving them back, so the tail stays at 0
  // while the head reaches 3.
  for (uint32_t n = 0; n < 3; ++n) ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 0), QUARV_SUCCESS) << n;
  // Consuming the fourth entry would bring the head round onto the tail at 0, so the poll refuses
  // it.
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 0), QUARV_ERR_CONTROL_RING_FULL);
  EXPECT_EQ(q.qp.sq_ring.tail, 3u) << "the refused completion retired nothing";
  EXPECT_EQ(c.cq.cq_ring.head, 3u);
  ASSERT_EQ(qrdx_cq_post_entries(&c.cq, 1), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 0), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 203u);
  EXPECT_EQ(q.qp.sq_ring.tail, 4u);
  EXPECT_EQ(c.cq.cq_ring.head, 0u);
}

// An SRQ error completion is reported once and consumed at once: the SRQ's other entry stays
// posted (it may serve another QP) and completes normally after it.
TEST(QrdxUkTest, SrqErrorCompletionIsConsumedAtOnce) {
  Srq s;
  ASSERT_EQ(s.status, QUARV_SUCCESS);
  qrdx_sge frag{0x500, 50, 5};
  qrdx_post_rq_info info{0x41, &frag, 1};
  ASSERT_EQ(qrdx_post_receive_srq(&s.srq, &info), QUARV_SUCCESS);
  info.wr_id = 0x42;
  ASSERT_EQ(qrdx_post_receive_srq(&s.srq, &info), QUARV_SUCCESS);
  const uint8_t *shadow = reinterpret_cast<uint8_t *>(s.shadow.data());
  Cq c;
  ASSERT_EQ(qrdx_cq_bind_srq(&c.cq, &s.srq), QUARV_SUCCESS);
  // Entry 0 is an error for record 1 (0x42); entry 1 is a 20-byte success for record 0 (0x41).
  c.Post(0, Addr(shadow + 64), ReceiveCqe(0, 1) | 1ull << 52 | 1ull << 55 | 0x8001ull << 16);
  c.Post(1, Addr(shadow), ReceiveCqe(0, 1) | 1ull << 52, 20);
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0x42u);
  EXPECT_EQ(poll.comp_status, 1u);
  EXPECT_EQ(c.cq.cq_ring.head, 1u) << "consumed at once";
  EXPECT_EQ(s.in_use[0], 1u) << "the other entry stays posted";
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0x41u);
  EXPECT_EQ(poll.comp_status, 0u);
  EXPECT_EQ(poll.bytes_xfered, 20u);
  EXPECT_EQ(s.in_use[0], 0u);
}

TEST(QrdxUkTest, ReceiveIndexCountsThirtyTwoByteUnits) {
  Cq c(4);
  Qp q(8, 1, 8, 2);  // 64-byte receive WQEs
  ASSERT_EQ(q.qp.rq_wqe_words, 8u);
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &q.qp), QUARV_SUCCESS);
  qrdx_sge frag{0x100, 64, 0};
  for (uint64_t n = 0; n < 4; ++n) {
    qrdx_post_rq_info receive{0x330 + n, &frag, 1};
    ASSERT_EQ(qrdx_post_receive(&q.qp, &receive), QUARV_SUCCESS);
  }
  // Index 6 counts 32-byte units, so it is WQE 3 (6 x 32 / 64) and gives wr_id 0x333. Word 0's low
  // half, 0x40, is the byte count and its high half, 0xDEAD, comes back as word0_high. Bit 53
  // marks word 2 (0x77) as immediate data.
  c.Post(0, Addr(&q.qp), ReceiveCqe(6, 1) | 1ull << 53, 0xDEAD00000040ull, 0x77);
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0x333u);
  EXPECT_EQ(poll.bytes_xfered, 0x40u);
  EXPECT_EQ(poll.word0_high, 0xDEADu);
  EXPECT_EQ(poll.imm_valid, 1u);
  EXPECT_EQ(poll.imm_data, 0x77u);
  // Completing WQE 3 retires WQEs 0-3, so the tail is at 4.
  EXPECT_EQ(q.qp.rq_ring.tail, 4u);
}

// The engine names the QP and the WQE: an address of no bound QP is never read, an index outside
// the ring or of no outstanding request never indexes it; each such entry is consumed.
TEST(QrdxUkTest, CompletionsNamingNoQpOrNoSlotAreConsumedUnread) {
  Cq c(8);
  Qp q;  // 8 WQEs of up to 64 bytes: 16 send slots; 8 receive WQEs
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &q.qp), QUARV_SUCCESS);
  struct Case {
    const char *name;
    uint64_t context;
    uint64_t word3;
  } cases[] = {
      {"unknown address", 0xDEAD0000, SendCqe(0, 1)},
      {"send index past the ring", Addr(&q.qp), SendCqe(16, 1)},
      {"send index 4000", Addr(&q.qp), SendCqe(4000, 1)},
      {"receive entry past the ring", Addr(&q.qp), ReceiveCqe(8, 1)},
      {"send slot never handed out", Addr(&q.qp), SendCqe(2, 1)},
      {"receive of no posted WQE", Addr(&q.qp), ReceiveCqe(0, 1)},
  };
  uint32_t slot = 0;
  // Each case uses the next CQ entry. Every one is refused, leaves poll.qp null and still moves
  // the head on by one.
  for (const Case &k : cases) {
    c.Post(slot, k.context, k.word3);
    qrdx_cq_poll_info poll{};
    EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_BAD_COMPLETION_QUEUE) << k.name;
    EXPECT_EQ(poll.qp, nullptr) << k.name;
    slot = (slot + 1) % 8;
    EXPECT_EQ(c.cq.cq_ring.head, slot) << k.name;
  }
  // None of the refused entries retired a send slot.
  EXPECT_EQ(q.qp.sq_ring.tail, 0u);
}

TEST(QrdxUkTest, CqInitSizesAndArming) {
  // cq_size 0x40000 and 0 are refused while 0x3FFFF is accepted, so sizes run from 1 to 0x3FFFF; a
  // new CQ expects pass 1.
  Cq too_big(1);
  qrdx_cq_uk_init_info info{};
  info.cq_base = too_big.ring.data();
  info.cq_size = 0x40000;
  qrdx_cq cq{};
  EXPECT_EQ(qrdx_cq_uk_init(&cq, &info), QUARV_ERR_INVALID_SIZE);
  info.cq_size = 0;
  EXPECT_EQ(qrdx_cq_uk_init(&cq, &info), QUARV_ERR_INVALID_SIZE);
  info.cq_size = 0x3FFFF;
  EXPECT_EQ(qrdx_cq_uk_init(&cq, &info), QUARV_SUCCESS);
  EXPECT_EQ(cq.polarity, 1u);

  Cq c;
  // Word 4 of the shadow area is the arming word. The low bits 0x3ABC are kept, every arm sets bit
  // 14, an arm with argument 1 sets bit 15, and from bit 16 sits a count of arms: 2 after two
  // arms, 3 after three.
  c.shadow[4] = 0x3ABC;  // a selector, kept
  ASSERT_EQ(qrdx_cq_request_notification(&c.cq, 0), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cq_request_notification(&c.cq, 0), QUARV_SUCCESS);
  EXPECT_EQ(c.shadow[4], 0x3ABCu | 1u << 14 | 2u << 16);
  ASSERT_EQ(qrdx_cq_request_notification(&c.cq, 1), QUARV_SUCCESS);
  EXPECT_EQ(c.shadow[4], 0x3ABCu | 1u << 14 | 1u << 15 | 3u << 16);
  qrdx_cq unset{};
  // A CQ that was never initialised is refused.
  EXPECT_EQ(qrdx_cq_request_notification(&unset, 0), QUARV_ERR_BAD_POINTER);
}

TEST(QrdxUkTest, CleanForgetsOnlyThatQpsPendingEntries) {
  Cq c(4);
  Qp a, b;
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &a.qp), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_cq_bind_qp(&c.cq, &b.qp), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_nop(&a.qp, 1, 1, 0), QUARV_SUCCESS);
  c.Post(0, Addr(&a.qp), SendCqe(0, 1));
  qrdx_cq_poll_info poll{};
  ASSERT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_SUCCESS);
  c.Post(1, Addr(&a.qp), SendCqe(1, 1));
  c.Post(2, Addr(&b.qp), SendCqe(0, 1));
  c.Post(3, Addr(&a.qp), SendCqe(2, 0));  // the previous pass: the walk stops here
  // Clean walks from the head (1) up to the first entry of the previous pass and zeroes the
  // context of each entry naming a. Entry 1 is cleared, entry 2 (b) is kept, entry 3 lies past the
  // walk and entry 0 sits behind the head. The head does not move.
  ASSERT_EQ(qrdx_cq_clean_qp(&a.qp, &c.cq), QUARV_SUCCESS);
  EXPECT_EQ(c.ring[0 * 4 + 1], Addr(&a.qp)) << "already consumed";
  EXPECT_EQ(c.ring[1 * 4 + 1], 0u);
  EXPECT_EQ(c.ring[2 * 4 + 1], Addr(&b.qp));
  EXPECT_EQ(c.ring[3 * 4 + 1], Addr(&a.qp));
  EXPECT_EQ(c.cq.cq_ring.head, 1u);
  // The QP is forgotten: its entries no longer name anything.
  EXPECT_EQ(qrdx_cq_poll_completion(&c.cq, &poll, 1), QUARV_ERR_BAD_COMPLETION_QUEUE);
}

}  // namespace
