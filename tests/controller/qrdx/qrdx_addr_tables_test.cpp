// The engine's address tables, push pages, no-operation and QP suspend/resume commands after
// module 5's bring-up: the words each builder puts on the control ring, the range checks that
// come before a WQE is taken, and the simulated engine's tables as the commands fill them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/nic/quarv/quarv_pe.h"
#include "tests/controller/qrdx/qrdx_queue_board.h"

namespace {

using qrdx_test::QueueBoard;

// The same six bytes twice: the builders are expected to place the first MAC byte highest in the
// 48-bit word.
constexpr uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint64_t kMacWord = 0x021122334455;

uint64_t Bit(unsigned n) { return 1ull << n; }

// Each case is a name, one builder call, a number shared by commands of one kind (15 for all three
// ARP commands), and the eight expected WQE words. QP id 0x40009 keeps only bits 0 to 17, so 9
// remains. Index 65 cut to 6 bits gives entry 1.
TEST(QrdxAddrTablesTest, CommandsPutTheirFieldsInTheirWords) {
  const qrdx_test::CommandCase cases[] = {
      {"ARP add: the MAC as a big-endian word, the last index",
       [](qrdx_dev *dev) {
         // Index 0xFFF is the highest the ARP check accepts, since 0x1000 is refused. Word 1
         // carries 0xFFFFFFFF unchanged.
         qrdx_arp_entry_info info{kMac, 0xFFFFFFFF, 0xFFF, 7};
         return dev->cqp_misc_ops->qrdx_add_arp_cache_entry(dev->cqp, &info, 0, 1);
       },
       15,
       {0, 0xFFFFFFFF, kMacWord, 0xFFF | Bit(42) | Bit(43), 0, 0, 0, 0}},
      {"ARP delete: neither bit",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_delete_arp_cache_entry(dev->cqp, 0, 7, 1); },
       15,
       {0, 0, 0, 7, 0, 0, 0, 0}},
      {"ARP query: bit 44",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_query_arp_cache_entry(dev->cqp, 0, 7, 1); },
       15,
       {0, 0, 0, 7 | Bit(44), 0, 0, 0, 0}},
      {"push page 4095: ten bits of it",
       [](qrdx_dev *dev) {
         // 4095 is 0xFFF, but only its low ten bits, 0x3FF, reach word 3. The second field goes to
         // word 2.
         qrdx_push_page_info info{4095, 0xBEEF};
         return dev->cqp_misc_ops->qrdx_manage_push_page(dev->cqp, &info, 0, 1);
       },
       17,
       {0, 0, 0xBEEF, 0x3FF, 0, 0, 0, 0}},
      {"APBVT add",
       [](qrdx_dev *dev) {
         qrdx_apbvt_info info{5000, 1};
         return dev->cqp_misc_ops->qrdx_manage_apbvt_entry(dev->cqp, &info, 0, 1);
       },
       35,
       {0, 0, 5000, Bit(62), 0, 0, 0, 0}},
      {"APBVT remove: only bit 0 of add counts",
       [](qrdx_dev *dev) {
         // 2 has bit 0 clear, so this is a removal and bit 62 stays clear.
         qrdx_apbvt_info info{5000, 2};
         return dev->cqp_misc_ops->qrdx_manage_apbvt_entry(dev->cqp, &info, 0, 1);
       },
       35,
       {0, 0, 5000, 0, 0, 0, 0, 0}},
      {"MAC/IP allocate",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_alloc_local_mac_ipaddr_entry(dev->cqp, 0, 1); },
       20,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"MAC/IP add, both addresses, index cut to 6 bits",
       [](qrdx_dev *dev) {
         // Index 0x45 (69) cut to 6 bits is 5. The two set flags put bits 42 and 43 into word 3
         // beside it, the IP address goes to word 2, and the MAC to word 4.
         qrdx_local_mac_ip_info info{0xA, 0xB, 0x0A000001, 1, 1, kMac, 0x45};
         return dev->cqp_misc_ops->qrdx_add_local_mac_ipaddr_entry(dev->cqp, &info, 0, 1);
       },
       14,
       {0xA, 0xB, 0x0A000001, 5 | Bit(42) | Bit(43), kMacWord, 0, 0, 0}},
      {"MAC/IP add, addresses not valid: not sent",
       [](qrdx_dev *dev) {
         // With both flags 0 the first three words stay 0, but the index and MAC words are still
         // written.
         qrdx_local_mac_ip_info info{0xA, 0xB, 0x0A000001, 0, 0, kMac, 3};
         return dev->cqp_misc_ops->qrdx_add_local_mac_ipaddr_entry(dev->cqp, &info, 0, 1);
       },
       14,
       {0, 0, 0, 3, kMacWord, 0, 0, 0}},
      {"MAC/IP delete of 65: entry 1",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_delete_local_mac_ipaddr_entry(dev->cqp, 0, 65, 1); },
       14,
       {0, 0, 0, 1 | Bit(62), 0, 0, 0, 0}},
      {"no operation", [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_cqp_nop(dev->cqp, 0, 1); }, 36, {}},
      {"suspend QP 9: the id in bits 0-17",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_suspend_qp(dev->cqp, 0, 0x40009, 1); },
       41,
       {0, 0, 0, 9, 0, 0, 0, 0}},
      {"resume QP 9",
       [](qrdx_dev *dev) { return dev->cqp_misc_ops->qrdx_resume_qp(dev->cqp, 0, 9, 0x1234, 1); },
       42,
       {0, 0, 0x1234, 9, 0, 0, 0, 0}},
  };
  // A fresh board per test, so each test starts with empty engine tables and an empty control
  // ring.
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_test::ExpectCommandWords(b, cases);
}

TEST(QrdxAddrTablesTest, RefusedCommandsTakeNoWqe) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cqp *cqp = b.dev->cqp;
  const qrdx_cqp_misc_ops *ops = b.dev->cqp_misc_ops;
  // Value-initialized, so it lacks the signature a brought-up CQP carries and is refused like a
  // null one.
  qrdx_cqp unsigned_cqp{};
  qrdx_arp_entry_info arp{kMac, 0, 0x1000, 0};
  qrdx_arp_entry_info no_mac{nullptr, 0, 1, 0};
  qrdx_push_page_info page{4096, 0};
  qrdx_local_mac_ip_info ip_no_mac{0, 0, 1, 1, 0, nullptr, 0};
  const qrdx_test::RefusalCase cases[] = {
      {"ARP add of index 0x1000", [&] { return ops->qrdx_add_arp_cache_entry(cqp, &arp, 0, 1); },
       QUARV_ERR_INVALID_ARP_INDEX, "qrdx_add_arp_cache_entry: qrdx_add_arp_cache_entry: arp index 0x1000 >= max 0x1000\n"},
      {"ARP delete of index 0x1000", [&] { return ops->qrdx_delete_arp_cache_entry(cqp, 0, 0x1000, 1); },
       QUARV_ERR_INVALID_ARP_INDEX, "arp index 0x1000 >= max 0x1000\n"},
      {"ARP query of index 0xFFFF", [&] { return ops->qrdx_query_arp_cache_entry(cqp, 0, 0xFFFF, 1); },
       QUARV_ERR_INVALID_ARP_INDEX, "arp index 0xffff >= max 0x1000\n"},
      {"ARP add without a MAC", [&] { return ops->qrdx_add_arp_cache_entry(cqp, &no_mac, 0, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_add_arp_cache_entry: bad mac_addr ptr\n"},
      {"ARP add without a record", [&] { return ops->qrdx_add_arp_cache_entry(cqp, nullptr, 0, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_add_arp_cache_entry: bad info ptr\n"},
      {"push page 4096", [&] { return ops->qrdx_manage_push_page(cqp, &page, 0, 1); }, QUARV_ERR_INVALID_PUSH_PAGE,
       "qrdx_manage_push_page: qrdx_manage_push_page: push page index (0x1000) is more than max 0x1000\n"},
      {"push page without a record", [&] { return ops->qrdx_manage_push_page(cqp, nullptr, 0, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_manage_push_page: bad info ptr\n"},
      {"APBVT without a record", [&] { return ops->qrdx_manage_apbvt_entry(cqp, nullptr, 0, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_manage_apbvt_entry: bad info ptr\n"},
      {"MAC/IP add without a MAC", [&] { return ops->qrdx_add_local_mac_ipaddr_entry(cqp, &ip_no_mac, 0, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_add_local_mac_ipaddr_entry: bad mac_addr ptr\n"},
      {"no CQP", [&] { return ops->qrdx_cqp_nop(nullptr, 0, 1); }, QUARV_ERR_BAD_POINTER,
       "qrdx_cqp_nop: qrdx_cqp_nop: bad cqp ptr\n"},
      {"a CQP without its signature", [&] { return ops->qrdx_suspend_qp(&unsigned_cqp, 0, 1, 1); },
       QUARV_ERR_BAD_POINTER, "qrdx_suspend_qp: qrdx_suspend_qp: bad cqp ptr\n"},
  };
  // Three NOPs, each posted with 0 as the last argument, leave no free WQE on this ring. Each
  // builder then reports a full ring with its own wording: some include "cqp" and one has no space
  // after the colon.
  qrdx_test::ExpectRefusalsTakeNoWqe(b, cases);

  // A full ring: each builder with its own text.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(ops->qrdx_cqp_nop(cqp, 0, 0), QUARV_SUCCESS);
  // A valid record, so this call reaches only the ring-full check.
  qrdx_local_mac_ip_info ip{0, 0, 1, 1, 0, kMac, 0};
  struct Full {
    std::function<int()> issue;
    const char *line;
  } full[] = {
      {[&] { return ops->qrdx_alloc_local_mac_ipaddr_entry(cqp, 0, 1); },
       "qrdx_alloc_local_mac_ipaddr_entry: qrdx_alloc_local_mac_ipaddr_entry: sq ring full\n"},
      {[&] { return ops->qrdx_delete_local_mac_ipaddr_entry(cqp, 0, 1, 1); },
       "qrdx_delete_local_mac_ipaddr_entry: qrdx_delete_local_mac_ipaddr_entry: sq ring full\n"},
      {[&] { return ops->qrdx_add_local_mac_ipaddr_entry(cqp, &ip, 0, 1); },
       "qrdx_add_local_mac_ipaddr_entry: qrdx_add_local_mac_ipaddr_entry:cqp sq ring full\n"},
      {[&] { return ops->qrdx_resume_qp(cqp, 0, 1, 0, 1); }, "qrdx_resume_qp: qrdx_resume_qp: cqp sq ring full\n"},
  };
  for (const Full &f : full) {
    b.TakeTrace();
    EXPECT_EQ(f.issue(), QUARV_ERR_CONTROL_RING_FULL) << f.line;
    EXPECT_NE(b.TakeTrace().find(f.line), std::string::npos) << f.line;
  }
  // Posting the queue lets the engine complete the three NOPs, draining the ring for the board's
  // teardown.
  ASSERT_EQ(b.dev->cqp_ops->qrdx_cqp_post_sq(cqp), QUARV_SUCCESS);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.Wait(QRDX_OP_NOP), QUARV_SUCCESS) << i;
}

// One command and its completion.
int Done(QueueBoard &b, int status, uint8_t opcode, qrdx_ccq_cqe_info *result = nullptr) {
  // When issuing failed, its status is returned without polling, so a refused command never waits.
  // Otherwise the next completion of the given opcode is polled, and result is filled when given.
  return status != QUARV_SUCCESS ? status
                                 : b.dev->cqp_ops->qrdx_poll_for_cqp_op_done(b.dev->cqp, opcode, result);
}

// Unlike the word test, these commands go to the simulated engine, and the counters show its table
// contents after each completion.
TEST(QrdxAddrTablesTest, EngineKeepsTheTables) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cqp *cqp = b.dev->cqp;
  const qrdx_cqp_misc_ops *ops = b.dev->cqp_misc_ops;
  qrdx_ccq_cqe_info result{};

  // ARP: written, answered by query, cleared.
  qrdx_arp_entry_info arp{kMac, 0xFFFFFFFF, 7, 1};
  // The query's result 0x22334455 is the last four bytes of kMac.
  ASSERT_EQ(Done(b, ops->qrdx_add_arp_cache_entry(cqp, &arp, 0, 1), QRDX_OP_MANAGE_ARP), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.arp_entries"), 1u);
  ASSERT_EQ(Done(b, ops->qrdx_query_arp_cache_entry(cqp, 0, 7, 1), QRDX_OP_MANAGE_ARP, &result), QUARV_SUCCESS);
  EXPECT_EQ(result.result_value, 0x22334455u);
  ASSERT_EQ(Done(b, ops->qrdx_delete_arp_cache_entry(cqp, 0, 7, 1), QRDX_OP_MANAGE_ARP), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.arp_entries"), 0u);
  // Once deleted, the entry no longer answers, and the completion carries an error.
  EXPECT_EQ(Done(b, ops->qrdx_query_arp_cache_entry(cqp, 0, 7, 1), QRDX_OP_MANAGE_ARP), QUARV_ERR_CONTROL_COMMAND);

  // APBVT: one bit per port, however often it is set.
  qrdx_apbvt_info port{5000, 1};
  // Setting port 5000 twice leaves one entry.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Done(b, ops->qrdx_manage_apbvt_entry(cqp, &port, 0, 1), QRDX_OP_MANAGE_APBVT), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.apbvt_entries"), 1u);
  // 0 clears bit 0 of add, so the next command removes the port.
  port.add = 0;
  ASSERT_EQ(Done(b, ops->qrdx_manage_apbvt_entry(cqp, &port, 0, 1), QRDX_OP_MANAGE_APBVT), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.apbvt_entries"), 0u);

  // MAC/IP: the engine hands out the lowest free entry until all 64 are taken.
  for (uint32_t expected = 0; expected < 64; ++expected) {
    // Allocations return 0, 1, 2 and so on. The 65th fails with kMajorTableFull in
    // result.major_error, and the count holds at 64.
    ASSERT_EQ(Done(b, ops->qrdx_alloc_local_mac_ipaddr_entry(cqp, 0, 1), QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY,
                  &result),
              QUARV_SUCCESS)
        << expected;
    EXPECT_EQ(result.result_value, expected);
  }
  EXPECT_EQ(Done(b, ops->qrdx_alloc_local_mac_ipaddr_entry(cqp, 0, 1), QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY,
                &result),
            QUARV_ERR_CONTROL_COMMAND);
  EXPECT_EQ(result.major_error, sim::QuarvPe::kMajorTableFull);
  EXPECT_EQ(b.Counter("nic0.pe.ip_entries"), 64u);
  // Deleting 65 frees entry 1, which the next allocation gets back.
  ASSERT_EQ(Done(b, ops->qrdx_delete_local_mac_ipaddr_entry(cqp, 0, 65, 1), QRDX_OP_MANAGE_LOC_MAC_IP_TABLE),
            QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.ip_entries"), 63u);
  ASSERT_EQ(Done(b, ops->qrdx_alloc_local_mac_ipaddr_entry(cqp, 0, 1), QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY,
                &result),
            QUARV_SUCCESS);
  // 65 & 63 = 1 was freed, and as the lowest free entry it is the next one handed out.
  EXPECT_EQ(result.result_value, 1u);
  // The add targets entry 1, which was just allocated. The count is 64 after it, so writing an
  // allocated entry does not take another.
  qrdx_local_mac_ip_info ip{0, 0, 0x0A000001, 1, 0, kMac, 1};
  EXPECT_EQ(Done(b, ops->qrdx_add_local_mac_ipaddr_entry(cqp, &ip, 0, 1), QRDX_OP_MANAGE_LOC_MAC_IP_TABLE),
            QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.pe.ip_entries"), 64u);
}

TEST(QrdxAddrTablesTest, SuspendedQpRunsItsWorkAfterResume) {
  QueueBoard b;
  ASSERT_TRUE(b.ok());
  qrdx_cq cq{};
  // CQ 1 with 32 entries, passed to the QP twice so that all of QP 9's completions land in it.
  ASSERT_EQ(b.MakeCq(&cq, 1, 32), QUARV_SUCCESS);
  QueueBoard::Qp q;
  ASSERT_EQ(b.MakeQp(&q, 9, &cq, &cq), QUARV_SUCCESS);
  qrdx_cqp *cqp = b.dev->cqp;
  const qrdx_cqp_misc_ops *ops = b.dev->cqp_misc_ops;

  ASSERT_EQ(Done(b, ops->qrdx_suspend_qp(cqp, 0, 9, 1), QRDX_OP_SUSPEND_QP), QUARV_SUCCESS);
  struct Refused {
    const char *name;
    std::function<int()> issue;
    uint8_t opcode;
  } refused[] = {
      {"suspending it again", [&] { return ops->qrdx_suspend_qp(cqp, 0, 9, 1); }, QRDX_OP_SUSPEND_QP},
      {"suspending a QP that does not exist", [&] { return ops->qrdx_suspend_qp(cqp, 0, 10, 1); },
       QRDX_OP_SUSPEND_QP},
      {"resuming a QP that does not exist", [&] { return ops->qrdx_resume_qp(cqp, 0, 10, 0, 1); }, QRDX_OP_RESUME_QP},
  };
  // Each refused command still completes, but with an error status.
  for (const Refused &r : refused) EXPECT_EQ(Done(b, r.issue(), r.opcode), QUARV_ERR_CONTROL_COMMAND) << r.name;

  // This work is posted while QP 9 is suspended. Its completion, carrying id 0x5A, only appears
  // after the resume below.
  ASSERT_EQ(q.qp.uk_ops->qrdx_nop(&q.qp, 0x5A, 1, 1), QUARV_SUCCESS);
  qrdx_cq_poll_info poll{};
  EXPECT_EQ(b.Poll(&cq, &poll), QUARV_ERR_QUEUE_EMPTY) << "a suspended QP takes nothing";
  EXPECT_EQ(b.Counter("nic0.pe.wqes"), 0u);
  ASSERT_EQ(Done(b, ops->qrdx_resume_qp(cqp, 0, 9, 0, 1), QRDX_OP_RESUME_QP), QUARV_SUCCESS);
  ASSERT_EQ(b.Poll(&cq, &poll), QUARV_SUCCESS);
  EXPECT_EQ(poll.wr_id, 0x5Au);
  // Resuming a QP that already runs is refused like resuming one that does not exist.
  EXPECT_EQ(Done(b, ops->qrdx_resume_qp(cqp, 0, 9, 0, 1), QRDX_OP_RESUME_QP), QUARV_ERR_CONTROL_COMMAND)
      << "it runs already";
}

}  // namespace
