// The control QP on the simulated protocol engine: creation through the context registers, the
// send ring's slots and valid bit over a wrap, the doorbell, the wait for a command's completion
// and the engine's refusals.
#include <gtest/gtest.h>

#include <string>

#include "tests/controller/qrdx/qrdx_board.h"

namespace {

using qrdx_test::PeBoard;

// Bit 63 of a WQE header word is the valid bit the engine checks against its own pass over the
// ring.
constexpr uint64_t kValid = 1ull << 63;

// Creation hands the engine the host context's physical address through BAR0 0x8180 (low half) and
// 0x8200 (high half). The host context's first four words hold the encoded ring size, the send
// ring address, the query buffer address and the CQP's own address, unshifted.
TEST(QrdxCqpTest, CreateHandsTheEngineItsHostContext) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  const uint64_t start = b.board().board.machine().clock().NowNs();
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->cqp, &b.cqp);
  EXPECT_EQ(b.cqp.encoded_sq_size, 1u);
  EXPECT_EQ(b.Bar0(0x8200), static_cast<uint32_t>(b.host_ctx.pa >> 32));
  EXPECT_EQ(b.Bar0(0x8180), static_cast<uint32_t>(b.host_ctx.pa));
  // BAR0 0x8100 becomes nonzero once the engine has taken the context. Destroy clears it together
  // with both address registers.
  EXPECT_NE(b.Bar0(0x8100), 0u);
  uint64_t word = 0;
  qrdx_read_wqe_word(b.host_ctx.va, 0, &word);
  // A ring of four is encoded as 1, in bits 8-11 of the context's first word.
  EXPECT_EQ(word, 1u << 8) << "the encoded size in bits 8-11";
  qrdx_read_wqe_word(b.host_ctx.va, 8, &word);
  EXPECT_EQ(word, b.sq.pa);
  qrdx_read_wqe_word(b.host_ctx.va, 16, &word);
  EXPECT_EQ(word, b.query.pa);
  qrdx_read_wqe_word(b.host_ctx.va, 24, &word);
  EXPECT_EQ(word, reinterpret_cast<uintptr_t>(&b.cqp));
  // The engine answers 50 us after the context: within a few of the 10 us polls.
  EXPECT_LT(b.board().board.machine().clock().NowNs() - start, 200000u);

  EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_destroy(&b.cqp), QUARV_SUCCESS);
  EXPECT_EQ(b.Bar0(0x8100), 0u);
  EXPECT_EQ(b.Bar0(0x8180) | b.Bar0(0x8200), 0u);
  EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_destroy_done(&b.cqp), QUARV_SUCCESS);
}

TEST(QrdxCqpTest, RingSizeMustBeAPowerOfTwoFromFourTo2048) {
  // The valid sizes are powers of two from 4 to 2048. 0, 3, 6 and 4096 are refused, and dev->cqp
  // is set only when init succeeds.
  struct Case {
    uint32_t size;
    int status;
  } cases[] = {{3, QUARV_ERR_INVALID_SIZE},    {4, QUARV_SUCCESS},
               {6, QUARV_ERR_INVALID_SIZE},    {2048, QUARV_SUCCESS},
               {4096, QUARV_ERR_INVALID_SIZE}, {0, QUARV_ERR_INVALID_SIZE}};
  for (const Case &c : cases) {
    PeBoard b;
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
    EXPECT_EQ(b.InitCqp(c.size), c.status) << c.size;
    EXPECT_EQ(b.dev->cqp == &b.cqp, c.status == QUARV_SUCCESS) << c.size;
  }
}

TEST(QrdxCqpTest, ThreeCommandsFitARingOfFour) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  b.TakeTrace();
  // The index is preset to 99 so each call is seen writing the slot it handed out: 0, 1, 2.
  uint32_t index = 99;
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_NE(b.dev->cqp_ops->qrdx_cqp_get_next_send_wqe(&b.cqp, &index), nullptr) << n;
    EXPECT_EQ(index, n);
  }
  // With head 3 and tail 0, the ring refuses a fourth slot, so at most size - 1 commands are
  // outstanding.
  EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_get_next_send_wqe(&b.cqp, &index), nullptr);
  EXPECT_EQ(b.cqp.head, 3u);
  EXPECT_NE(b.TakeTrace().find("qrdx_cqp_get_next_send_wqe: qrdx_cqp_get_next_send_wqe: ring is full head 3 tail 0 size 4\n"),
            std::string::npos);
  // A builder on a full ring.
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_manage_hmc_pm_func_table(&b.cqp, 0, 1, 0, 1), QUARV_ERR_CONTROL_RING_FULL);
}

// The first pass over the ring carries valid bit 1, the second 0; the engine follows the wrap.
TEST(QrdxCqpTest, ValidBitInvertsAtTheWrapOnBothSides) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.StartCqp(4), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(), QUARV_SUCCESS);  // slot 0
  for (uint8_t vf = 1; vf <= 4; ++vf) {     // slots 1, 2, 3 and 0 again
    // The arguments are cookie 0x100 + vf, vf index vf, a free-entry flag of 1 and post 1.
    ASSERT_EQ(b.dev->cqp_misc_ops->qrdx_manage_hmc_pm_func_table(&b.cqp, 0x100 + vf, vf, 1, 1), QUARV_SUCCESS);
    qrdx_ccq_cqe_info info{};
    ASSERT_EQ(b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(&b.cqp, 21, &info), QUARV_SUCCESS) << +vf;
    EXPECT_EQ(info.cookie, 0x100u + vf);
    EXPECT_EQ(info.cqp, &b.cqp);
    EXPECT_EQ(info.opcode, 21u);
  }
  // Slot 1 still holds the first pass's command, while slot 0 was rewritten on the second pass
  // with the valid bit cleared.
  const uint64_t first = b.WqeWord(1, 24), wrapped = b.WqeWord(0, 24);
  EXPECT_EQ(first & kValid, kValid);
  EXPECT_EQ(wrapped & kValid, 0u);
  EXPECT_EQ(wrapped & 0x7F, 4u) << "vf_index in bits 0-6";
  EXPECT_EQ(wrapped >> 62 & 1, 1u) << "free_entry in bit 62";
  EXPECT_EQ(wrapped >> 32 & 0x3F, 21u);
  // The CCQ create plus four commands makes five completions. On a ring of four the tail wraps to
  // 1, and the doorbell and the low 11 bits of the tail register both show slot 1.
  EXPECT_EQ(b.cqp.tail, 1u);
  EXPECT_EQ(b.Bar0(0x8000), 1u) << "the doorbell is the next free slot";
  EXPECT_EQ(b.Bar0(0x8080) & 0x7FF, 1u);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 5u);
}

// Every board on which the engine never takes the context ends in the time-out, never success.
TEST(QrdxCqpTest, CreateWithoutAnEngineTimesOut) {
  // In the first case, 0x80050002 splits into major 0x8005 (high 16 bits) and minor 0x0002 (low 16
  // bits). The other two cases give no engine codes, so both stay 0.
  struct Case {
    const char *lines;
    uint16_t major, minor;
  } cases[] = {
      {"fault_pe_cqp_never_done = 1\npe_cqp_error_codes = 0x80050002\n", 0x8005, 0x0002},
      {"pe = 0\n", 0, 0},
      {"flash_window = 0\npe_doorbell_mode = 3\n", 0, 0},
  };
  for (const Case &c : cases) {
    PeBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << c.lines;
    if (std::string(c.lines).find("pe_doorbell_mode") != std::string::npos) {
      // The device refuses such an engine itself; the CQP is made by hand to see the engine's side.
      EXPECT_EQ(b.InitDevice(), QUARV_ERR_DOORBELL_NOT_ENABLED);
      // The device init failed before installing its tables, so the CQP table is set by hand to
      // let InitCqp and create run.
      b.dev->cqp_ops = &qrdx_cqp_ops_table;
      ASSERT_EQ(b.InitCqp(4), QUARV_SUCCESS);
      // 0xFFFF presets show that create writes both codes even on a time-out.
      b.major = b.minor = 0xFFFF;
      const uint64_t start = b.board().board.machine().clock().NowNs();
      EXPECT_EQ(qrdx_cqp_create(&b.cqp, &b.major, &b.minor), QUARV_ERR_TIMEOUT);
      // The create loop polls 1001 times at 10 us each, so the time-out comes no sooner than 10.01
      // ms of simulated time.
      EXPECT_GE(b.board().board.machine().clock().NowNs() - start, 10010000u) << "1001 polls of 10 us";
    } else {
      b.major = b.minor = 0xFFFF;
      EXPECT_EQ(b.StartCqp(4), QUARV_ERR_TIMEOUT) << c.lines;
    }
    EXPECT_EQ(b.major, c.major) << c.lines;
    EXPECT_EQ(b.minor, c.minor) << c.lines;
    EXPECT_EQ(b.Bar0(0x8100), 0u);
    EXPECT_NE(b.TakeTrace().find("qrdx_cqp_create: qrdx_cqp_create: cqp create timeout\n"), std::string::npos);
    // create_done also reports the time-out, because the engine never took the context.
    EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_create_done(&b.cqp), QUARV_ERR_TIMEOUT);
  }
}

TEST(QrdxCqpTest, OperationsRefuseRecordsWithoutTheirSignature) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
  qrdx_cqp_init_info info{};
  EXPECT_EQ(qrdx_cqp_init(&b.cqp, &info), QUARV_ERR_BAD_POINTER) << "no device";
  EXPECT_EQ(qrdx_cqp_init(nullptr, &info), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_cqp_init(&b.cqp, nullptr), QUARV_ERR_BAD_POINTER);
  // A zeroed record has no signature, so every operation on it returns a bad-pointer status before
  // touching the engine.
  qrdx_cqp unsigned_cqp{};
  uint16_t major = 0, minor = 0;
  EXPECT_EQ(qrdx_cqp_create(&unsigned_cqp, &major, &minor), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_cqp_post_sq(&unsigned_cqp), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_cqp_destroy(nullptr), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_poll_for_cqp_op_done(&unsigned_cqp, 3, nullptr), QUARV_ERR_BAD_POINTER);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_cqp_init: qrdx_cqp_init: bad info->dev ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_cqp_create: qrdx_cqp_create: bad cqp ptr\n"), std::string::npos);
  // None of the refused calls wrote the context address register.
  EXPECT_EQ(b.Bar0(0x8180), 0u) << "nothing reached the engine";
}

}  // namespace
