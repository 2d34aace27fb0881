// The RDMA device record on an opened 40 GbE adapter: its initialisation with the doorbell-mode
// check, the operation tables, the protection domain, the word access and the ring-size encoding.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/controller/qrdx/qrdx_board.h"

namespace {

using qrdx_test::PeBoard;

// register_base is cleared first to show that init writes the given bar0 back into the hardware
// record.
TEST(QrdxDeviceTest, InitStoresTheRecordAndEveryTable) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  b.hw->register_base = 0;  // the device's bar0 is what it keeps
  qrdx_device_init_info info{};
  info.hw = b.hw;
  info.bar0 = b.board().handle->RegisterBase;
  info.hmc_fn_id = 5;
  info.qp_ctx_value_a = 0x123;
  info.is_pf = 1;
  ASSERT_EQ(qrdx_device_init(b.dev, &info), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->signature, 0x44565347u);
  EXPECT_EQ(b.hw->register_base, info.bar0);
  // Two register windows sit at fixed offsets from bar0, 0x3F0000 and 0x3F1000. The doorbell
  // window size of 0x3FF000 comes from the doorbell mode.
  EXPECT_EQ(b.dev->reg_window_a, info.bar0 + 0x3F0000);
  EXPECT_EQ(b.dev->reg_window_b, info.bar0 + 0x3F1000);
  EXPECT_EQ(b.dev->db_window_size, 0x3FF000u);
  EXPECT_EQ(b.dev->hmc_fn_id, 5u);
  EXPECT_EQ(b.dev->qp_ctx_value_a, 0x123u);
  // All thirteen operation tables must be installed by a successful init.
  const void *tables[] = {b.dev->cqp_ops, b.dev->ccq_ops, b.dev->ceq_ops,      b.dev->aeq_ops, b.dev->pd_ops,
                          b.dev->qp_ops,  b.dev->cq_ops,  b.dev->mr_ops,       b.dev->cqp_misc_ops,
                          b.dev->hmc_ops, b.dev->srq_ops, b.dev->ah_ops,       b.dev->uda_qp_ops};
  for (const void *table : tables) EXPECT_NE(table, nullptr);
  EXPECT_EQ(b.dev->cqp_ops->qrdx_cqp_post_sq, &qrdx_cqp_post_sq);
  // The CCQ's no-op entry succeeds even on a null CCQ.
  EXPECT_EQ(b.dev->ccq_ops->qrdx_ccq_nop_op(nullptr), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_update_pe_sds, &qrdx_update_pe_sds);
  EXPECT_EQ(b.dev->hmc_ops->qrdx_parse_fpm_cmt_buf, &qrdx_parse_fpm_cmt_buf);
  EXPECT_EQ(b.dev->qp_ops->qrdx_qp_send_lsmm, &qrdx_qp_send_lsmm);
  EXPECT_EQ(b.dev->mr_ops->qrdx_mw_alloc, &qrdx_mw_alloc);
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_cqp_nop, &qrdx_cqp_nop);
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_resume_qp, &qrdx_resume_qp);
  EXPECT_EQ(b.dev->uk_ops->qrdx_cq_uk_init, &qrdx_cq_uk_init);
}

TEST(QrdxDeviceTest, DoorbellModeDecidesWindowOrRefusal) {
  // Modes 1 and 2 give doorbell windows of 0x3FF000 and 0x7FF000. Modes 0 and 3 are refused,
  // leaving the window at 0 and the operation tables null.
  struct Case {
    uint32_t mode;
    int status;
    uint32_t window;
  } cases[] = {{0, QUARV_ERR_DOORBELL_NOT_ENABLED, 0}, {1, QUARV_SUCCESS, 0x3FF000},
               {2, QUARV_SUCCESS, 0x7FF000}, {3, QUARV_ERR_DOORBELL_NOT_ENABLED, 0}};
  for (const Case &c : cases) {
    // A flash window at 4 MB would reach the doorbell pages: none is shown.
    PeBoard b("flash_window = 0\npe_doorbell_mode = " + std::to_string(c.mode) + "\n");
    ASSERT_TRUE(b.ok()) << c.mode;
    b.TakeTrace();
    EXPECT_EQ(b.InitDevice(), c.status) << c.mode;
    EXPECT_EQ(b.dev->db_window_size, c.window) << c.mode;
    const bool refused = c.status != QUARV_SUCCESS;
    EXPECT_EQ(b.dev->cqp_ops == nullptr, refused) << c.mode;
    EXPECT_EQ(b.dev->uda_qp_ops == nullptr, refused) << c.mode;
    // The fields copied before the check stay.
    EXPECT_EQ(b.dev->fpm_query_buf, b.query.va) << c.mode;
    EXPECT_EQ(b.dev->hw, b.hw) << c.mode;
    char line[128];
    // The refusal message prints the register read at BAR0 0xBE484, so the expected line is built
    // from that same value.
    snprintf(line, sizeof(line), "qrdx_device_init: qrdx_device_init: PE doorbell is not enabled in CSR val 0x%x\n",
             b.Bar0(0xBE484));
    EXPECT_EQ(b.TakeTrace().find(line) != std::string::npos, refused) << c.mode;
  }
}

TEST(QrdxDeviceTest, InitRefusesMissingArguments) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_device_init_info info{};
  info.hw = b.hw;
  EXPECT_EQ(qrdx_device_init(nullptr, &info), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_device_init(b.dev, nullptr), QUARV_ERR_BAD_POINTER);
  // info.bar0 is 0 here, which init refuses like a null pointer.
  EXPECT_EQ(qrdx_device_init(b.dev, &info), QUARV_ERR_BAD_POINTER) << "bar0 0";
  info.bar0 = b.hw->register_base;
  info.hw = nullptr;
  EXPECT_EQ(qrdx_device_init(b.dev, &info), QUARV_ERR_BAD_POINTER) << "no hardware record";
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_device_init: qrdx_device_init: bad dev ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_device_init: qrdx_device_init: bad bar0 ptr\n"), std::string::npos);
  // No failed call got as far as writing the device signature.
  EXPECT_EQ(b.dev->signature, 0u);
}

TEST(QrdxDeviceTest, ProtectionDomainNeedsAnInitialisedDevice) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_pd pd;
  // The PD is filled with 0xA5 and copied, so a refused init can be shown to write nothing.
  std::memset(&pd, 0xA5, sizeof(pd));
  qrdx_pd before = pd;
  // The device is not yet initialised, so pd_init refuses it.
  EXPECT_EQ(qrdx_pd_init(b.dev, &pd, 7), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(std::memcmp(&pd, &before, sizeof(pd)), 0) << "the PD stays untouched";
  ASSERT_EQ(b.InitDevice(), QUARV_SUCCESS);
  EXPECT_EQ(b.dev->pd_ops->qrdx_pd_init(b.dev, nullptr, 7), QUARV_ERR_BAD_POINTER);
  ASSERT_EQ(b.dev->pd_ops->qrdx_pd_init(b.dev, &pd, 7), QUARV_SUCCESS);
  EXPECT_EQ(pd.signature, 0x50445347u);
  EXPECT_EQ(pd.size, 24u);
  EXPECT_EQ(pd.dev, b.dev);
  EXPECT_EQ(pd.pd_id, 7u);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_pd_init: qrdx_pd_init: bad dev ptr\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_pd_init: qrdx_pd_init: bad pd ptr\n"), std::string::npos);
}

TEST(QrdxDeviceTest, RingSizeEncoding) {
  struct Case {
    uint32_t size;
    uint8_t flag, encoded;
  } cases[] = {{0, 0, 0}, {4, 0, 0}, {7, 0, 0}, {4, 1, 1}, {8, 0, 1}, {16, 0, 2}, {2048, 0, 9}, {2048, 1, 10}};
  for (const Case &c : cases) EXPECT_EQ(qrdx_encode_ring_size(c.size, c.flag), c.encoded) << c.size << "/" << +c.flag;
}

TEST(QrdxDeviceTest, WordAccessRoundsTheOffsetDownToAWord) {
  uint8_t bytes[25];
  std::memset(bytes, 0xEE, sizeof(bytes));
  // Offset 13 rounds down to 8, so the word occupies bytes 9 to 16 of the array, counted from the
  // unaligned base at byte 1. It is stored least significant byte first.
  qrdx_write_wqe_word(bytes + 1, 13, 0x0102030405060708ull);  // unaligned base, word at 8
  EXPECT_EQ(bytes[9], 0x08);
  EXPECT_EQ(bytes[16], 0x01);
  EXPECT_EQ(bytes[8], 0xEE);
  EXPECT_EQ(bytes[17], 0xEE);
  uint64_t value = 0;
  // Offset 15 rounds down to the same word at 8.
  qrdx_read_wqe_word(bytes + 1, 15, &value);
  EXPECT_EQ(value, 0x0102030405060708ull);
}

}  // namespace
