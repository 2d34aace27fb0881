// FPM values on the simulated protocol engine: the query with the register-polling wait and its
// parsing into the HMC information, the commit and its object bases, the engine's error bit in
// the CQP tail register, and the buffers parsed on their own.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/controller/qrdx/qrdx_board.h"

namespace {

using qrdx_test::PeBoard;

// A PF device on function 0 with its own HMC information of 15 object types.
struct FpmBoard : PeBoard {
  // The HMC information points into this object's own array, so the tests can read every type's
  // parsed values.
  explicit FpmBoard(const std::string &lines = "") : PeBoard(lines) {
    hmc.hmc_obj = objects.data();
  }
  // Starts the CQP on a ring of eight and then attaches the HMC information to the device,
  // whatever the start status.
  int Start() {
    int status = StartCqp(8);
    dev->hmc_info = &hmc;
    return status;
  }
  // The commit buffer holds one word per object type, at byte offset 8 × type.
  uint64_t CommitWord(uint32_t type) {
    uint64_t value = 0;
    qrdx_read_wqe_word(commit.va, 8 * type, &value);
    return value;
  }
  quarv_hmc_info hmc{};
  std::array<quarv_hmc_obj_info, QRDX_HMC_IW_MAX> objects{};
};

TEST(QrdxFpmTest, QueryByRegisterPollingThenParse) {
  FpmBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  // With function 0 this queries the FPM values, waiting by polling the CQP tail register, and
  // parses them into hmc.
  ASSERT_EQ(b.dev->hmc_ops->qrdx_init_iw_hmc(b.dev, 0), QUARV_SUCCESS);
  EXPECT_EQ(b.hmc.signature, 0x484D5347u);
  EXPECT_EQ(b.hmc.first_sd_index, 1u);
  // A first SD index of 1 plus a count of 16 gives 17.
  EXPECT_EQ(b.hmc.sd_table.sd_cnt, 17u) << "the first index plus the count";
  EXPECT_EQ(b.objects[QRDX_HMC_IW_HTE].max_count, 0x100000u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_QP].max_count, 0x100000u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_QP].size, 64u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_XF].size, 256u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_Q1].size, 64u);
  // The host's own sizes for four types.
  EXPECT_EQ(b.objects[QRDX_HMC_IW_XFFL].size, 4u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_Q1FL].size, 4u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_PBLE].size, 8u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_APBVT_ENTRY].size, 8192u);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_APBVT_ENTRY].max_count, 1u);
  // Word 16 of the query command carries function id 0, and word 32 the query buffer's physical
  // address.
  EXPECT_EQ(b.WqeWord(0, 16), 0u);
  EXPECT_EQ(b.WqeWord(0, 32), b.query.pa);
  EXPECT_EQ(b.cqp.tail, 1u) << "the tail register moved";
  EXPECT_EQ(b.Bar0(0x8080), 1u);
}

TEST(QrdxFpmTest, CommitSendsCountsAndReadsBases) {
  FpmBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_init_iw_hmc(b.dev, 0), QUARV_SUCCESS);
  // 10 QP objects of 64 bytes each take 640 bytes.
  b.objects[QRDX_HMC_IW_QP].count = 10;  // 640 bytes: the next table starts 1024 bytes on
  b.objects[QRDX_HMC_IW_CQ].count = 8;
  b.objects[QRDX_HMC_IW_APBVT_ENTRY].count = 5;
  ASSERT_EQ(b.dev->hmc_ops->qrdx_configure_iw_fpm(b.dev, 0), QUARV_SUCCESS);
  // The APBVT count of 5 is not sent: that word's low half carries 0.
  EXPECT_EQ(b.CommitWord(QRDX_HMC_IW_APBVT_ENTRY) & 0xFFFFFFFF, 0u) << "APBVT is always sent as 0";
  EXPECT_EQ(b.CommitWord(QRDX_HMC_IW_QP) & 0xFFFFFFFF, 10u);
  // The QP table starts at 0x200000, after SD 0, which the first SD index of 1 skips. The CQ table
  // starts 0x400 later, and type 2 starts 0x200 after the CQ.
  EXPECT_EQ(b.objects[QRDX_HMC_IW_QP].base, 0x200000u) << "from the first SD on";
  EXPECT_EQ(b.objects[QRDX_HMC_IW_CQ].base, 0x200400u);
  EXPECT_EQ(b.objects[2].base, 0x200600u);
  // The tail counts the query and the commit.
  EXPECT_EQ(b.cqp.tail, 2u);
}

TEST(QrdxFpmTest, EngineErrorsInTheTailRegister) {
  {
    // With the engine's error bit set in the tail register, each builder refuses before posting. A
    // failed earlier command blocks every later one, including the whole HMC set-up.
    FpmBoard b("fault_pe_tail_error = 1\n");
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.Start(), QUARV_SUCCESS);
    EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_commit_fpm_values(&b.cqp, 0, 0, 1, 1), QUARV_ERR_CONTROL_COMMAND);
    EXPECT_EQ(b.Bar0(0x8000), 0u) << "not posted";
    EXPECT_EQ(qrdx_static_hmc_pages_allocated(&b.cqp, 0, 0, 1, 1), QUARV_ERR_CONTROL_COMMAND);
    const std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find("qrdx_commit_fpm_values: qrdx_commit_fpm_values: error from prev op\n"), std::string::npos);
    EXPECT_NE(trace.find("qrdx_static_hmc_pages_allocated: static_hmc_pages_allocated: error from prev op\n"),
              std::string::npos);
    EXPECT_EQ(qrdx_init_iw_hmc(b.dev, 0), QUARV_ERR_CONTROL_COMMAND) << "the whole set-up fails";
  }
  {
    // A count above the engine's maximum: the engine fails the commit, seen while polling.
    FpmBoard b;
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.Start(), QUARV_SUCCESS);
    ASSERT_EQ(qrdx_init_iw_hmc(b.dev, 0), QUARV_SUCCESS);
    // 0x100001 is one more than the engine's maximum count of 0x100000.
    b.objects[QRDX_HMC_IW_CQ].count = 0x100001;
    EXPECT_EQ(qrdx_configure_iw_fpm(b.dev, 0), QUARV_ERR_CONTROL_COMMAND);
    EXPECT_EQ(b.Counter("nic0.pe.cqp_errors"), 1u);
  }
}

// Each commanded operation is made to take 1 s of engine time. The query's wait gives up after 10
// ms and the static-pages wait after 100 us, and each stays below twice its limit.
TEST(QrdxFpmTest, TailThatNeverMovesTimesOut) {
  struct Case {
    bool static_pages;
    uint64_t min_us;
  } cases[] = {{false, 10000}, {true, 100}};
  for (const Case &c : cases) {
    FpmBoard b("pe_op_us = 1000000\n");
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.Start(), QUARV_SUCCESS);
    const uint64_t start = b.board().board.machine().clock().NowNs() / 1000;
    const int status = c.static_pages ? qrdx_static_hmc_pages_allocated(&b.cqp, 0, 0x41, 1, 1)
                                      : qrdx_query_fpm_values(&b.cqp, 0, 0, 1, 1);
    const uint64_t waited = b.board().board.machine().clock().NowNs() / 1000 - start;
    EXPECT_EQ(status, QUARV_ERR_TIMEOUT) << c.static_pages;
    EXPECT_GE(waited, c.min_us) << c.static_pages;
    EXPECT_LT(waited, c.min_us * 2) << c.static_pages;
    EXPECT_EQ(b.cqp.tail, 0u);
    if (c.static_pages) {
      // The id 0x41 is masked to 6 bits: 0x41 & 0x3F = 1.
      EXPECT_EQ(b.WqeWord(0, 16), 1u) << "the id masked to 6 bits";
    }
  }
}

// Without register polling the query and the commit wait on the control CQ, each for the
// completion of its own opcode.
TEST(QrdxFpmTest, WaitsOnTheControlCqTakeTheirOwnCompletion) {
  FpmBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  ASSERT_EQ(b.StartCcq(8), QUARV_SUCCESS);
  // The last argument of 0 selects waiting on the control CQ instead of polling the tail register.
  // The argument before it posts the command.
  ASSERT_EQ(qrdx_query_fpm_values(&b.cqp, 0x31, 0, 1, 0), QUARV_SUCCESS);
  uint8_t out = 0;
  ASSERT_EQ(qrdx_parse_fpm_qry_buf(b.query.va, &b.hmc, &out), QUARV_SUCCESS);
  EXPECT_EQ(b.hmc.sd_table.sd_cnt, 17u) << "the engine filled the query buffer before its completion";
  qrdx_ccq_cqe_info left{};
  EXPECT_EQ(qrdx_ccq_get_cqe_info(&b.ccq, &left), QUARV_ERR_QUEUE_EMPTY) << "the wait took the completion";

  b.objects[QRDX_HMC_IW_QP].count = 4;
  // Setting a QP count makes the commit send a nonzero value, which this wait still completes on
  // the CCQ.
  ASSERT_EQ(qrdx_commit_fpm_values(&b.cqp, 0x33, 0, 1, 0), QUARV_SUCCESS);
  EXPECT_EQ(qrdx_ccq_get_cqe_info(&b.ccq, &left), QUARV_ERR_QUEUE_EMPTY);

  // A command left in the ring goes with the next doorbell: the wait passes over its completion.
  b.TakeTrace();
  // The query is built but not posted, and the commit's doorbell sends both. The commit's wait
  // first meets the query's completion (0x20), logs the mismatch and consumes it.
  ASSERT_EQ(qrdx_query_fpm_values(&b.cqp, 0x34, 0, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_commit_fpm_values(&b.cqp, 0x35, 0, 1, 0), QUARV_SUCCESS);
  EXPECT_NE(b.TakeTrace().find("opcode mismatch for my op code 0x21, returned opcode 20"), std::string::npos);
  // The reverse order: the query's wait passes over the commit's completion (0x21).
  ASSERT_EQ(qrdx_commit_fpm_values(&b.cqp, 0x36, 0, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_query_fpm_values(&b.cqp, 0x37, 0, 1, 0), QUARV_SUCCESS);
  EXPECT_NE(b.TakeTrace().find("opcode mismatch for my op code 0x20, returned opcode 21"), std::string::npos);
  // Both skipped completions have already been consumed, so a later done call finds nothing.
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_query_fpm_values_done(&b.cqp), QUARV_ERR_TIMEOUT) << "nothing left";
  EXPECT_EQ(b.dev->cqp_misc_ops->qrdx_commit_fpm_values_done(&b.cqp), QUARV_ERR_TIMEOUT);
  // The count of seven is the CCQ's creation plus three queries and three commits.
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 7u);
}

TEST(QrdxFpmTest, QueryWithoutPostStaysInTheRing) {
  FpmBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  // Post is 0, so the command only occupies slot 0: the head moves and its cookie is kept, but
  // neither the doorbell nor the engine sees it.
  EXPECT_EQ(qrdx_query_fpm_values(&b.cqp, 0x99, 3, 0, 1), QUARV_SUCCESS);
  AdlOsDelayMicroseconds(1000);
  EXPECT_EQ(b.cqp.head, 1u);
  EXPECT_EQ(b.cookies[0], 0x99u);
  // The header word's opcode field carries 32 (0x20), the query's opcode.
  EXPECT_EQ(b.WqeWord(0, 24) >> 32 & 0x3F, 32u);
  EXPECT_EQ(b.Bar0(0x8000), 0u);
  EXPECT_EQ(b.Bar0(0x8080), 0u) << "the engine took nothing";
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 0u);
}

// Every object word of the query carries a log2 size of 70: no size can hold it.
TEST(QrdxFpmTest, SizeBeyondTheTypeIsRefused) {
  // A log2 size of 70 does not fit a 64-bit size, so the parse is refused before any type is
  // stored.
  FpmBoard b("fault_pe_fpm_log2 = 70\n");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  EXPECT_EQ(qrdx_init_iw_hmc(b.dev, 0), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(b.objects[QRDX_HMC_IW_QP].size, 0u) << "nothing stored";
}

TEST(QrdxFpmTest, BuffersParsedOnTheirOwn) {
  // Query words: types 0-4 at 8 to 40, no word for type 5, types 6-14 at 8 x type.
  std::array<uint64_t, 16> buffer{};
  // Word 0 holds the first SD index (5) in its low half and the SD count (3) in its high half,
  // giving 5 + 3 = 8 SDs.
  buffer[0] = 5 | 3ull << 32;
  // Each object word holds the maximum count in its low half and the log2 size in its high half.
  // Here type 0 gets 7 objects of 2^1 = 2 bytes.
  buffer[1] = 7 | 1ull << 32;
  buffer[2] = 0x100 | 5ull << 32;
  buffer[5] = 9 | 2ull << 32;
  buffer[6] = 0x60 | 3ull << 32;
  buffer[14] = 0xE | 4ull << 32;
  // The low byte of word 15 comes back through the last argument: 0x1AB gives 0xAB.
  buffer[15] = 0x1AB;
  std::array<quarv_hmc_obj_info, QRDX_HMC_IW_MAX> objects{};
  objects[5].max_count = 0x55;
  objects[5].size = 0x55;
  quarv_hmc_info hmc{};
  hmc.hmc_obj = objects.data();
  uint8_t out = 0;
  ASSERT_EQ(qrdx_parse_fpm_qry_buf(buffer.data(), &hmc, &out), QUARV_SUCCESS);
  EXPECT_EQ(hmc.first_sd_index, 5u);
  EXPECT_EQ(hmc.sd_table.sd_cnt, 8u);
  EXPECT_EQ(objects[0].max_count, 7u);
  EXPECT_EQ(objects[0].size, 2u);
  EXPECT_EQ(objects[1].max_count, 256u);
  EXPECT_EQ(objects[1].size, 32u);
  EXPECT_EQ(objects[4].max_count, 9u);
  EXPECT_EQ(objects[4].size, 4u);
  EXPECT_EQ(objects[5].max_count, 0x55u) << "type 5 is left alone";
  EXPECT_EQ(objects[5].size, 0x55u);
  EXPECT_EQ(objects[6].max_count, 0x60u);
  EXPECT_EQ(objects[6].size, 8u);
  EXPECT_EQ(objects[14].max_count, 0xEu);
  EXPECT_EQ(objects[14].size, 16u);
  EXPECT_EQ(out, 0xABu);
  // Commit words: 8 x type for every type.
  buffer[2] = 3ull << 32;
  ASSERT_EQ(qrdx_parse_fpm_cmt_buf(buffer.data(), objects.data()), QUARV_SUCCESS);
  EXPECT_EQ(objects[2].base, 1536u);
  // A log2 size of 32 is refused in the same way as 70 was.
  buffer[1] = 32ull << 32;
  EXPECT_EQ(qrdx_parse_fpm_qry_buf(buffer.data(), &hmc, &out), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(qrdx_parse_fpm_qry_buf(nullptr, &hmc, &out), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_parse_fpm_qry_buf(buffer.data(), nullptr, &out), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_parse_fpm_cmt_buf(nullptr, objects.data()), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(qrdx_parse_fpm_cmt_buf(buffer.data(), nullptr), QUARV_ERR_BAD_POINTER);
}

TEST(QrdxFpmTest, FunctionIdChecks) {
  FpmBoard b;
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b.Start(), QUARV_SUCCESS);
  // Function 47 is out of range. Function 3 is neither this PF's own id nor a VF's.
  EXPECT_EQ(qrdx_init_iw_hmc(b.dev, 47), QUARV_ERR_INVALID_HMC_FUNCTION);
  EXPECT_EQ(qrdx_init_iw_hmc(b.dev, 3), QUARV_ERR_INVALID_HMC_FUNCTION) << "neither its own nor a VF's";
  EXPECT_EQ(qrdx_configure_iw_fpm(b.dev, 3), QUARV_ERR_INVALID_HMC_FUNCTION);
  // Function 0 is valid, but the HMC information has no signature until the query has run.
  EXPECT_EQ(qrdx_configure_iw_fpm(b.dev, 0), QUARV_ERR_BAD_POINTER) << "not queried yet";
  // A VF index of 127 is refused before any command is built, so the command counter stays 0.
  EXPECT_EQ(qrdx_manage_hmc_pm_func_table(&b.cqp, 0, 127, 0, 1), QUARV_ERR_INVALID_PM_INDEX);
  const std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("qrdx_init_iw_hmc: qrdx_init_iw_hmc: invalid hmc_fn_id 0x2f\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_configure_iw_fpm: qrdx_configure_iw_fpm:invalid hmc_fn_id 0x3\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_configure_iw_fpm: qrdx_configure_iw_fpm: bad hmc_info->signature\n"), std::string::npos);
  EXPECT_NE(trace.find("qrdx_manage_hmc_pm_func_table: qrdx_manage_hmc_pm_func_table: vf_index\n"), std::string::npos);
  EXPECT_EQ(b.Counter("nic0.pe.cqp_commands"), 0u);
}

}  // namespace
