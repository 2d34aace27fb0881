// The QP host context: the 200-byte block the engine runs a QP from, filled from the QP record
// and, when the caller gives them, the TCP and iWARP parts of the connection state. Words 0, 24
// and 56 take fields of several sources and are written last, whole.
#include "controller/qrdx/qrdx_qp.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

uint64_t Flag(unsigned position, uint64_t value) { return uint64_t{value != 0} << position; }
uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }
// Joins two 32-bit halves: Pair(1, 2) gives 0x200000001.
uint64_t Pair(uint32_t low, uint32_t high) { return low | uint64_t{high} << 32; }

// Context words (byte offsets).
enum : uint32_t {
  // Byte offsets into the 200-byte context, each the start of a 64-bit word.
  kWord0 = 0, kWord8 = 8, kWord16 = 16, kWord24 = 24, kWord32 = 32, kWord40 = 40, kWord48 = 48, kWord56 = 56,
  kWord64 = 64, kPairWords = 72, kWord128 = 128, kWord136 = 136, kWord144 = 144, kWord152 = 152, kWord160 = 160,
  kWord168 = 168, kWord176 = 176, kWord184 = 184, kWord192 = 192,
};
// The count of words starting at kPairWords, which uses all fourteen tcp_word_pairs entries.
constexpr uint32_t kPairs = 7;

// Merges the QP record, the info and, when valid, the TCP and iWARP parts. Each source's fields
// land in bits the others leave clear, so the OR loses nothing.
uint64_t Word0(const qrdx_qp *qp, const qrdx_qp_host_ctx_info *info) {
  uint64_t word = Field(qp->rq_wqe_size_code, 0x3, 8) | Flag(28, qp->ctx0_bit28) | Flag(29, qp->ctx0_bit29) |
                  Flag(30, qp->ctx0_bit30) | Flag(31, qp->ctx0_bit31) | Field(info->ctx0_code_32_41, 0x3FF, 32) |
                  Flag(47, info->ctx0_bit47);
  if (info->tcp_info_valid) {
    const qrdx_tcp_offload_info *t = info->tcp_info;
    word |= Flag(2, t->tcp_w0_b2) | Flag(3, t->tcp_w0_b3) | Flag(4, t->tcp_w0_b4) | Flag(5, t->tcp_w0_b5) |
            Flag(7, t->tcp_w0_b7) | Flag(11, t->tcp_w0_b11) | Field(t->tcp_w0_b12_13, 0x3, 12) |
            Flag(15, t->tcp_w0_b15) | Field(t->tcp_w0_b16_18, 0x7, 16) | Field(t->tcp_w0_b19_21, 0x7, 19);
  }
  if (info->iwarp_info_valid) {
    const qrdx_iwarp_offload_info *w = info->iwarp_info;
    word |= Field(w->w0_code_0_1, 0x3, 0) | Flag(6, w->w0_bit6) | Field(w->w0_code_62_63, 0x3, 62);
  }
  return word;
}

uint64_t Word24(const qrdx_qp *qp, const qrdx_qp_host_ctx_info *info) {
  // The receive size goes in bits 8-11 and the send size in bits 12-15. For an SRQ QP the receive
  // size is whatever the record holds, since qrdx_qp_init does not set it then.
  uint64_t word = Field(qp->encoded_rq_size, 0xF, 8) | Field(qp->encoded_sq_size, 0xF, 12);
  if (info->tcp_info_valid) {
    const qrdx_tcp_offload_info *t = info->tcp_info;
    word |= Field(t->tcp_w24_b0_7, 0xFF, 0) | Field(t->tcp_w24_b16_22, 0x7F, 16) | Flag(23, t->tcp_w24_b23) |
            Field(t->tcp_w24_b24_31, 0xFF, 24) | Field(t->tcp_w24_b32_47, 0xFFFF, 32) |
            Field(t->tcp_w24_b48_63, 0xFFFF, 48);
  }
  return word;
}

uint64_t Word56(const qrdx_qp_host_ctx_info *info) {
  uint64_t word = 0;
  if (info->tcp_info_valid) {
    const qrdx_tcp_offload_info *t = info->tcp_info;
    word |= Field(t->tcp_w56_b0_19, 0xFFFFF, 0) | Flag(20, t->tcp_w56_b20) | Flag(21, t->tcp_w56_b21) |
            Flag(22, t->tcp_w56_b22) | Flag(23, t->tcp_w56_b23) | Field(t->tcp_w56_b28_31, 0xF, 28) |
            Field(t->tcp_w56_b32_35, 0xF, 32) | Field(t->tcp_w56_b40_43, 0xF, 40);
  }
  // The PD id takes 15 bits at 48, so an id of 0x8001 is sent as 0x0001.
  if (info->iwarp_info_valid) word |= Field(info->iwarp_info->pd_id, 0x7FFF, 48);
  return word;
}

// Written only for a valid TCP part; without one, these words keep whatever the buffer held.
void WriteTcpWords(void *ctx, const qrdx_tcp_offload_info *t) {
  qrdx_write_wqe_word(ctx, kWord32, Pair(t->tcp_w32_b0_31, t->tcp_w32_b32_63));
  qrdx_write_wqe_word(ctx, kWord40, Pair(t->tcp_w40_b0_31, t->tcp_w40_b32_63));
  qrdx_write_wqe_word(ctx, kWord48,
                      Field(t->tcp_w48_b16_29, 0x3FFF, 16) | Field(t->tcp_w48_b32_47, 0xFFFF, 32) |
                          Field(t->arp_index, 0xFFF, 48));
  qrdx_write_wqe_word(ctx, kWord64, Field(t->tcp_w64_b16_23, 0xFF, 16) | Field(t->tcp_w64_b24_31, 0xFF, 24));
  for (uint32_t n = 0; n < kPairs; ++n)
    qrdx_write_wqe_word(ctx, kPairWords + QRDX_WORD_BYTES * n, Pair(t->tcp_word_pairs[2 * n], t->tcp_word_pairs[2 * n + 1]));
  // tcp_w128_b0_31 fills the low 32 bits without a mask; its 32-bit type keeps it there.
  qrdx_write_wqe_word(ctx, kWord128, t->tcp_w128_b0_31 | Field(t->tcp_w128_b48_53, 0x3F, 48));
  qrdx_write_wqe_word(ctx, kWord184, Pair(t->tcp_w184_b0_31, t->tcp_w184_b32_63));
  qrdx_write_wqe_word(ctx, kWord192, Pair(t->tcp_w192_b0_31, t->tcp_w192_b32_63));
}

void WriteIwarpWords(void *ctx, const qrdx_qp *qp, const qrdx_iwarp_offload_info *w) {
  // The iWARP buffer's physical address comes from the QP record as set at init, not from the
  // iWARP part.
  qrdx_write_wqe_word(ctx, kWord144, qp->iwarp_buffer_pa);
  // The code in bits 32-39 goes only with bit 6 of word 0.
  qrdx_write_wqe_word(ctx, kWord152, w->w152_byte0 | (w->w0_bit6 ? Field(w->w152_code_32_39, 0xFF, 32) : 0));
  // The bits are ORed by position, so the order of the fields in the struct does not matter here.
  const uint64_t flags = Flag(20, w->w160_bit20) | Flag(21, w->w160_bit21) | Flag(22, w->w160_bit22) |
                         Flag(23, w->w160_bit23) | Flag(24, w->w160_bit24) | Flag(25, w->w160_bit25) |
                         Flag(26, w->w160_bit26) | Flag(27, w->w160_bit27) | Flag(28, w->w160_bit28) |
                         Flag(29, w->w160_bit29) | Flag(30, w->w160_bit30) | Flag(31, w->w160_bit31);
  qrdx_write_wqe_word(ctx, kWord160,
                      Field(w->w160_code_0_5, 0x3F, 0) | Field(w->w160_code_16_17, 0x3, 16) | flags |
                          Field(w->w160_code_33_41, 0x1FF, 33) | Field(w->w160_code_48_56, 0x1FF, 48));
}

}  // namespace

// All four pointer checks come before any write, so a failed call leaves the buffer untouched.
int qrdx_qp_setctx(qrdx_qp *qp, void *qp_ctx, qrdx_qp_host_ctx_info *info) {
  if (qp_ctx == nullptr) {
    QRDX_FAIL("qrdx_qp_setctx", "bad qp_ctx ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_qp_setctx", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->iwarp_info_valid && info->iwarp_info == nullptr) {
    QRDX_FAIL("qrdx_qp_setctx", "bad iwarp_info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->tcp_info_valid && info->tcp_info == nullptr) {
    QRDX_FAIL("qrdx_qp_setctx", "bad tcp_info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // The QP record is every word's first source.
  if (qp == nullptr) {
    QRDX_FAIL("qrdx_qp_setctx", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // These are the ring addresses, or the first PBLE indices when the QP uses PBLs, as set at init.
  qrdx_write_wqe_word(qp_ctx, kWord8, qp->sq_pa);
  qrdx_write_wqe_word(qp_ctx, kWord16, qp->rq_pa);
  qrdx_write_wqe_word(qp_ctx, kWord136, info->word136_low | uint64_t{info->word136_high} << 32);
  qrdx_write_wqe_word(qp_ctx, kWord168, info->word168_value);
  // byte0 goes in bits 0-7 and byte1 in bits 8-15; the device's value_a takes 10 bits at 16 and
  // value_b 12 bits at 32.
  qrdx_write_wqe_word(qp_ctx, kWord176,
                      qp->ctx176_byte0 | uint64_t{qp->ctx176_byte1} << 8 | Field(qp->qp_ctx_value_a, 0x3FF, 16) |
                          Field(qp->qp_ctx_value_b, 0xFFF, 32));
  // Without a TCP part, the TCP-only words stay as they were; without an iWARP part, words 144,
  // 152 and 160 do.
  if (info->tcp_info_valid) WriteTcpWords(qp_ctx, info->tcp_info);
  if (info->iwarp_info_valid) WriteIwarpWords(qp_ctx, qp, info->iwarp_info);
  qrdx_write_wqe_word(qp_ctx, kWord0, Word0(qp, info));
  qrdx_write_wqe_word(qp_ctx, kWord24, Word24(qp, info));
  qrdx_write_wqe_word(qp_ctx, kWord56, Word56(info));
  return QUARV_SUCCESS;
}
