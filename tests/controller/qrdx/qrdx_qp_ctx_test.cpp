// The QP host context on plain memory: the words written with and without the TCP and iWARP
// parts, words 0, 24 and 56 built from all their sources, and fields kept to their widths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controller/qrdx/qrdx_ops.h"

namespace {

// Converts a byte offset into the context to its 64-bit word, so offset 176 reads ctx[22].
uint64_t Word(const std::vector<uint64_t> &ctx, uint32_t offset) { return ctx[offset / 8]; }

// Holds a 25-word (200-byte) context prefilled with kUntouched, so any word still equal to the
// pattern afterwards was not written by qrdx_qp_setctx. Several QP fields are set wider than their
// kept width so that masking shows up in the results.
struct Context {
  Context() : ctx(25, kUntouched) {
    qp.rq_wqe_size_code = 2;
    qp.encoded_rq_size = 3;
    qp.encoded_sq_size = 5;
    qp.sq_pa = 0x11000;
    qp.rq_pa = 0x22000;
    qp.iwarp_buffer_pa = 0x33000;
    qp.ctx0_bit28 = 1;
    qp.ctx0_bit31 = 1;
    qp.ctx176_byte0 = 0xAB;
    qp.ctx176_byte1 = 0xCD;
    qp.qp_ctx_value_a = 0x7FF;  // ten bits kept
    qp.qp_ctx_value_b = 0x1FFF;  // twelve bits kept
    info.word168_value = 0x1680000;
    info.word136_low = 4;
    info.word136_high = 9;
    info.ctx0_code_32_41 = 0x81;
    info.ctx0_bit47 = 1;
  }
  static constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
  std::vector<uint64_t> ctx;
  qrdx_qp qp{};
  qrdx_qp_host_ctx_info info{};
};

// Word 56 is expected to be 0 rather than the pattern: it is written even when no TCP or iWARP
// part is given.
TEST(QrdxQpCtxTest, WithoutTcpAndIwarpOnlyTheQpsOwnWordsAreWritten) {
  Context c;
  ASSERT_EQ(qrdx_qp_setctx(&c.qp, c.ctx.data(), &c.info), QUARV_SUCCESS);
  EXPECT_EQ(Word(c.ctx, 0), 2ull << 8 | 1ull << 28 | 1ull << 31 | 0x81ull << 32 | 1ull << 47);
  EXPECT_EQ(Word(c.ctx, 8), 0x11000u);
  EXPECT_EQ(Word(c.ctx, 16), 0x22000u);
  EXPECT_EQ(Word(c.ctx, 24), 3ull << 8 | 5ull << 12);
  EXPECT_EQ(Word(c.ctx, 56), 0u);
  EXPECT_EQ(Word(c.ctx, 136), 4u | 9ull << 32);
  EXPECT_EQ(Word(c.ctx, 168), 0x1680000u);
  // 0x7FF keeps ten bits as 0x3FF at bit 16, and 0x1FFF keeps twelve bits as 0xFFF at bit 32.
  EXPECT_EQ(Word(c.ctx, 176), 0xABu | 0xCDu << 8 | 0x3FFull << 16 | 0xFFFull << 32);
  // These offsets belong only to the TCP and iWARP parts, so without them they keep the fill
  // pattern.
  const uint32_t untouched[] = {32, 40, 48, 64, 72, 120, 128, 144, 152, 160, 184, 192};
  for (uint32_t offset : untouched) EXPECT_EQ(Word(c.ctx, offset), Context::kUntouched) << offset;
}

TEST(QrdxQpCtxTest, TcpAndIwarpPartsGoWhereTheirNamesSay) {
  Context c;
  qrdx_tcp_offload_info tcp{};
  tcp.tcp_w0_b2 = 1;
  tcp.tcp_w0_b19_21 = 0xF;  // three bits kept
  tcp.tcp_w24_b48_63 = 0xBEEF;
  tcp.tcp_w32_b0_31 = 0x0A000001;
  tcp.arp_index = 0x1ABC;
  tcp.tcp_w56_b0_19 = 0x12345;
  tcp.tcp_w56_b23 = 1;
  tcp.tcp_word_pairs[0] = 1;
  tcp.tcp_word_pairs[13] = 2;
  tcp.tcp_w192_b32_63 = 0xC0;
  qrdx_iwarp_offload_info iwarp{};
  iwarp.pd_id = 0xFFFF;  // fifteen bits kept
  iwarp.w0_code_62_63 = 3;
  iwarp.w160_bit29 = 1;
  iwarp.w160_code_48_56 = 0x1FF;
  iwarp.w152_byte0 = 0x12;
  iwarp.w152_code_32_39 = 0x34;
  c.info.tcp_info = &tcp;
  c.info.iwarp_info = &iwarp;
  c.info.tcp_info_valid = 1;
  c.info.iwarp_info_valid = 1;
  ASSERT_EQ(qrdx_qp_setctx(&c.qp, c.ctx.data(), &c.info), QUARV_SUCCESS);
  // The mask checks only the bits the TCP and iWARP parts add: tcp_w0_b19_21's 0xF trimmed to 7 at
  // bit 19, and the iWARP code 3 at bits 62-63.
  EXPECT_EQ(Word(c.ctx, 0) & (1ull << 2 | 7ull << 19 | 3ull << 62), 1ull << 2 | 7ull << 19 | 3ull << 62);
  EXPECT_EQ(Word(c.ctx, 24) >> 48, 0xBEEFu);
  // Bits 8-15 read 0x53: encoded_rq_size 3 at bit 8 and encoded_sq_size 5 at bit 12, unchanged by
  // the TCP field in bits 48-63.
  EXPECT_EQ(Word(c.ctx, 24) >> 8 & 0xFF, 0x53u) << "sizes kept beside the TCP fields";
  EXPECT_EQ(Word(c.ctx, 32), 0x0A000001u);
  EXPECT_EQ(Word(c.ctx, 48) >> 48, 0xABCu) << "arp_index keeps 12 bits";
  // pd_id 0xFFFF keeps fifteen bits, giving 0x7FFF at bit 48.
  EXPECT_EQ(Word(c.ctx, 56), 0x12345u | 1ull << 23 | 0x7FFFull << 48);
  EXPECT_EQ(Word(c.ctx, 72), 1u);
  // tcp_word_pairs entry 13 lands in word 72 + 6 * 8 = 120, in its upper 32 bits.
  EXPECT_EQ(Word(c.ctx, 120), 2ull << 32);
  EXPECT_EQ(Word(c.ctx, 144), 0x33000u);
  EXPECT_EQ(Word(c.ctx, 152), 0x12u) << "bits 32-39 only with w0_bit6";
  EXPECT_EQ(Word(c.ctx, 160), 1ull << 29 | 0x1FFull << 48);
  EXPECT_EQ(Word(c.ctx, 192), 0xC0ull << 32);
  // The second call reuses the same context with w0_bit6 set, which adds bits 32-39 of word 152
  // and bit 6 of word 0.
  iwarp.w0_bit6 = 1;
  ASSERT_EQ(qrdx_qp_setctx(&c.qp, c.ctx.data(), &c.info), QUARV_SUCCESS);
  EXPECT_EQ(Word(c.ctx, 152), 0x12u | 0x34ull << 32);
  EXPECT_EQ(Word(c.ctx, 0) >> 6 & 1, 1u);
}

TEST(QrdxQpCtxTest, MissingRecordsWriteNothing) {
  struct Case {
    const char *name;
    bool context, info;
    uint8_t tcp_valid, iwarp_valid;
  } cases[] = {
      {"no context", false, true, 0, 0},
      {"no information", true, false, 0, 0},
      {"TCP part named but missing", true, true, 1, 0},
      {"iWARP part named but missing", true, true, 0, 1},
  };
  for (const Case &k : cases) {
    Context c;
    c.info.tcp_info_valid = k.tcp_valid;
    c.info.iwarp_info_valid = k.iwarp_valid;
    // Every case must be refused before any word is written, so all 25 words still hold the
    // pattern.
    EXPECT_EQ(qrdx_qp_setctx(&c.qp, k.context ? c.ctx.data() : nullptr, k.info ? &c.info : nullptr),
              QUARV_ERR_BAD_POINTER)
        << k.name;
    for (uint64_t word : c.ctx) EXPECT_EQ(word, Context::kUntouched) << k.name;
  }
}

}  // namespace
