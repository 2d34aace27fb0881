// The protocol engine's bring-up and teardown on a simulated 40 GbE controller with its engine
// on: the whole bring-up and what release leaves, the refusals before anything is allocated,
// every step failing under the engine's faults and a failed allocation, the halved XF table on a
// short segment table, and teardown that stops at a failing destroy.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "adapters/module5/quarv_iwarp.h"
#include "controller/qrdx/qrdx_ops.h"
#include "tests/adapters/module5/quarv_board.h"

namespace {

using quarv_module_test::kShadowRam;
using quarv_module_test::Occurrences;
using quarv_module_test::QuarvAdapterBoard;

constexpr AdlStatus kPeInitFailed = 0xC86A8001, kNoSpace = 0xC86A0002, kDisableFailed = 0xC86A1004,
                    kNoQueue = 0xC86A1005;
constexpr uint32_t kOperationLines = 0x2000000;
constexpr uint16_t kVsi = 20;
constexpr uint32_t kVsiEnable = 0x20D800, kVsiLoopback = 0x209800, kCqpDone = 0x8100;
const char *const kSucceeded = "Protocol Engine initialization completed successfully\n";

// An opened PF with the engine on (the lines may turn it off or set faults).
struct PeAdapter : QuarvAdapterBoard {
  explicit PeAdapter(const std::string &lines = "") : QuarvAdapterBoard(lines.rfind("pe = ", 0) == 0 ? lines : "pe = 1\n" + lines) {
    AdlDebugSetMask(quarv_module_test::kTraceMask | kOperationLines);
    opened = ok() && Open(kShadowRam) == ADL_SUCCESS;
    blocks_after_open = ExtraPoolBlocks();
    (void)TakeTrace();
  }
  qrdx_dev &Dev() { return Private().pe_device; }
  AdlStatus BringUp(uint16_t vsi = kVsi, uint8_t is_pf = 1) {
    return _AdlQuarvInitializeProtocolEngine(handle, vsi, is_pf);
  }
  uint64_t RegisterWrites() { return Counter("nic0.reg.write"); }
  bool opened = false;
  int64_t blocks_after_open = 0;
};

TEST(QuarvIwarpTest, BringUpRunsTheEngineAndReleaseLeavesNothing) {
  PeAdapter b;
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.BringUp(), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_EQ(Occurrences(trace, kSucceeded), 1u);
  EXPECT_EQ(Occurrences(trace, "Failed"), 0u) << trace;
  EXPECT_EQ(b.Bar0(kVsiEnable + 4 * kVsi), 0x2Eu) << "RDMA bit 1 and the UD bits 2, 3 and 5";
  EXPECT_EQ(b.Bar0(kVsiLoopback + 4 * kVsi), 0x100000u);
  EXPECT_NE(b.Bar0(kCqpDone), 0u);
  qrdx_dev &dev = b.Dev();
  EXPECT_NE(dev.cqp, nullptr);
  EXPECT_NE(dev.ccq, nullptr);
  EXPECT_NE(dev.ceq[0], nullptr);
  EXPECT_NE(dev.aeq, nullptr);
  ASSERT_NE(dev.pble_info, nullptr);
  ASSERT_NE(dev.hmc_info, nullptr);
  EXPECT_EQ(dev.hmc_info->sd_table.sd_cnt, 17u) << "the table follows the engine's count";
  EXPECT_EQ(dev.hmc_info->hmc_obj[QRDX_HMC_IW_XF].count, 50560u);
  EXPECT_EQ(dev.hmc_info->hmc_obj[QRDX_HMC_IW_CQ].size, 64u);
  EXPECT_EQ(dev.hmc_info->hmc_obj[QRDX_HMC_IW_PBLE].count, 524288u);
  EXPECT_EQ(dev.pble_info->signature, 0x50495347u);
  EXPECT_EQ(dev.pble_info->type_info[QRDX_PBLE_LARGE].chunks[0].in_use, 1) << "one large chunk taken";
  EXPECT_EQ(b.Counter("nic0.pe.queues"), 3u) << "the control CQ, the CEQ and the AEQ";
  EXPECT_GT(b.Counter("nic0.hmc.sd_writes"), 0u);
  EXPECT_EQ(b.Counter("nic0.hmc.faults"), 0u);

  ASSERT_EQ(b.Release(), ADL_SUCCESS);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed"), 0u);
  EXPECT_EQ(b.Bar0(kCqpDone), 0u);
  EXPECT_EQ(b.Counter("nic0.pe.queues"), 0u);
  EXPECT_EQ(b.ExtraPoolBlocks(), 0) << "every block of the bring-up and of the adapter is freed";
}

// Refusals: nothing allocated, nothing written past the engine check.
TEST(QuarvIwarpTest, RefusedBringUpsAllocateNothing) {
  struct Case {
    const char *lines;
    uint16_t vsi;
    uint8_t is_pf;
    AdlStatus status;
    const char *line;  // null: none
  };
  const Case cases[] = {
      {"pe = 0\n", kVsi, 1, kPeInitFailed, "Failed to initialize PE: Protocol Engine is disabled\n"},
      {"", kVsi, 0, kPeInitFailed, "Failed to initialize PE: Protocol Engine is disabled\n"},
      {"", 384, 1, ADL_INVALID_PARAMETER, nullptr},
      // The engine takes no doorbells: the device record refuses, and its buffers go again.
      {"pe_doorbell_mode = 0\nflash_window_code = 0\n", kVsi, 1, kPeInitFailed, "Failed to initialize PE: Protocol Engine is disabled\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.lines) + " vsi " + std::to_string(c.vsi));
    PeAdapter b(c.lines);
    ASSERT_TRUE(b.opened) << b.error();
    const uint64_t writes = b.RegisterWrites();
    EXPECT_EQ(b.BringUp(c.vsi, c.is_pf), c.status);
    const std::string trace = b.TakeTrace();
    if (c.line != nullptr) {
      EXPECT_EQ(Occurrences(trace, c.line), 1u) << trace;
    }
    EXPECT_EQ(Occurrences(trace, kSucceeded), 0u);
    EXPECT_EQ(b.RegisterWrites(), writes) << "no register written";
    EXPECT_EQ(b.ExtraPoolBlocks(), b.blocks_after_open);
    EXPECT_EQ(b.Dev().fpm_query_buf, nullptr);
    EXPECT_EQ(b.Dev().hmc_info, nullptr);
    EXPECT_EQ(b.Dev().cqp, nullptr);
  }
}

// Each fault stops the bring-up at its step with that step's line; release then cleans up the
// prefix the bring-up left.
struct StepFault {
  const char *lines;
  int pool_failure;  // -1: none; else the bring-up's allocation that fails
  AdlStatus status;
  const char *line;
};

void ExpectStepsFail(std::initializer_list<StepFault> cases) {
  for (const StepFault &c : cases) {
    SCOPED_TRACE(std::string(c.lines) + " pool failure " + std::to_string(c.pool_failure));
    PeAdapter b(c.lines);
    ASSERT_TRUE(b.opened) << b.error();
    if (c.pool_failure >= 0) b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, c.pool_failure);
    EXPECT_EQ(b.BringUp(), c.status);
    const std::string trace = b.TakeTrace();
    EXPECT_EQ(Occurrences(trace, c.line), 1u) << trace;
    EXPECT_EQ(Occurrences(trace, kSucceeded), 0u);
    ASSERT_EQ(b.Release(), ADL_SUCCESS);
    EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to deinitialize"), 0u);
    EXPECT_EQ(b.Bar0(kCqpDone), 0u);
    EXPECT_EQ(b.Counter("nic0.pe.queues"), 0u);
    EXPECT_EQ(b.ExtraPoolBlocks(), 0);
  }
}

TEST(QuarvIwarpTest, StepsUpToTheHmcFailUnderTheirFaults) {
  ExpectStepsFail({
      {"", 0, kNoSpace, "Failed to initialize PE: Protocol Engine is disabled\n"},
      {"fault_pe_cqp_never_done = 1\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize CQP\n"},
      {"fault_pe_tail_error = 1\n", -1, kPeInitFailed,
       "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n"},
      {"fault_pe_cqp_error = 32\n", -1, kPeInitFailed,
       "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n"},
      {"fault_pe_fpm_log2 = 40\n", -1, kPeInitFailed,
       "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n"},
      {"pe_sd_count = 4\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n"},
  });
}

TEST(QuarvIwarpTest, StepsFromTheControlCqFailUnderTheirFaults) {
  ExpectStepsFail({
      {"fault_pe_cqe_cqp = 0x1234\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize CCQ/CQ0\n"},
      {"fault_pe_cqe_index = 3\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize CCQ/CQ0\n"},
      {"fault_pe_cqp_error = 3\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize CCQ/CQ0\n"},
      {"fault_pe_cqp_error = 22\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n"},
      {"fault_pe_cqp_error = 25\n", -1, kPeInitFailed, "Failed to initialize PE: Failed to initialize AEQ\n"},
  });
}

TEST(QuarvIwarpTest, ShortSegmentTableTakesHalfTheXfTable) {
  PeAdapter b("pe_sd_count = 8\n");
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.BringUp(), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_EQ(Occurrences(trace, "Create_hmc_object returned error 0x"), 1u) << trace;
  EXPECT_EQ(Occurrences(trace, "Create_hmc_object returned error 0xffffffd3 for XF\n"), 1u) << "-45";
  EXPECT_EQ(Occurrences(trace, kSucceeded), 1u);
  EXPECT_EQ(b.Dev().hmc_info->hmc_obj[QRDX_HMC_IW_XF].count, 25280u);
  ASSERT_EQ(b.Release(), ADL_SUCCESS);
  EXPECT_EQ(b.ExtraPoolBlocks(), 0);
}

TEST(QuarvIwarpTest, TeardownOfAStoppedBringUpDestroysOnlyTheControlQp) {
  PeAdapter b("fault_pe_cqp_error = 33\n");  // the commit fails
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.BringUp(), kPeInitFailed);
  EXPECT_NE(b.Dev().cqp, nullptr);
  EXPECT_EQ(b.Dev().pble_info, nullptr) << "the HMC step released its own set-up";
  EXPECT_EQ(b.Dev().ccq, nullptr);
  (void)b.TakeTrace();
  ASSERT_EQ(_AdlQuarvDestroyPeControlQueuePair(b.handle), ADL_SUCCESS);
  const std::string trace = b.TakeTrace();
  EXPECT_EQ(Occurrences(trace, "Entering _AdlQuarvDestroyPeAsynchronousEventQueue"), 0u);
  EXPECT_EQ(Occurrences(trace, "Entering _AdlQuarvDestroyPeControlCompletionEventQueue"), 0u);
  EXPECT_EQ(Occurrences(trace, "Failed"), 0u) << trace;
  EXPECT_EQ(b.Bar0(kCqpDone), 0u);
  EXPECT_EQ(b.Dev().cqp, nullptr);
  EXPECT_EQ(b.Dev().hmc_info, nullptr);
  EXPECT_EQ(b.ExtraPoolBlocks(), b.blocks_after_open);
}

// A destroy the engine refuses ends the teardown there; what the engine may still write stays
// allocated, and a second teardown goes on from the same place.
TEST(QuarvIwarpTest, TeardownStopsAtTheFirstFailingDestroy) {
  PeAdapter b("fault_pe_cqp_error = 27\n");  // destroy AEQ
  ASSERT_TRUE(b.opened) << b.error();
  ASSERT_EQ(b.BringUp(), ADL_SUCCESS);
  (void)b.TakeTrace();
  EXPECT_EQ(_AdlQuarvDestroyPeControlQueuePair(b.handle), kDisableFailed);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to deinitialize PE: Failed to destroy AEQ\n"), 1u);
  EXPECT_NE(b.Dev().aeq, nullptr);
  EXPECT_NE(b.Dev().ccq, nullptr);
  EXPECT_NE(b.Bar0(kCqpDone), 0u);
  const int64_t held = b.ExtraPoolBlocks();
  ASSERT_EQ(b.Release(), ADL_SUCCESS);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to deinitialize PE: Failed to destroy AEQ\n"), 1u)
      << "release runs the teardown again and ignores its result";
  EXPECT_GT(b.ExtraPoolBlocks(), 0) << "the engine's rings stay allocated";
  EXPECT_LT(b.ExtraPoolBlocks(), held);
}

// Teardown's only allocations are the segment lists of its object deletes. With the engine's own
// object sizes the transmit area fills segments no other object shares; whichever delete finds
// no memory for its list, the teardown still gives back every page, descriptor page and array.
TEST(QuarvIwarpTest, TeardownShortOfMemoryStillFreesEveryObject) {
  PeAdapter b;
  ASSERT_TRUE(b.opened) << b.error();
  const uint64_t live = b.LiveBlocks();
  for (int failing = 0; failing < 8; ++failing) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(b.BringUp(), ADL_SUCCESS);
    b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, failing);
    EXPECT_EQ(_AdlQuarvDestroyPeControlQueuePair(b.handle), ADL_SUCCESS);
    b.board.firmware().ClearFailures();
    EXPECT_EQ(b.Dev().hmc_info, nullptr);
    EXPECT_EQ(b.LiveBlocks(), live) << "nothing of the engine's host memory cache stays";
  }
}

TEST(QuarvIwarpTest, StepsOnTheirOwn) {
  PeAdapter b;
  ASSERT_TRUE(b.opened) << b.error();
  // The VSI enables change only their own bits.
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, kVsiEnable + 4 * 383, 0xF0000003u), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvEnableProtocolEngineForVsi(b.handle, 383, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kVsiEnable + 4 * 383), 0xF000002Du);
  EXPECT_EQ(_AdlQuarvEnableVsiLoopback(b.handle, 383, 0, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kVsiLoopback + 4 * 383), 0u);
  EXPECT_EQ(_AdlQuarvEnableVsiLoopback(b.handle, 384, 1, 1), ADL_INVALID_PARAMETER);
  // Event-queue sizes out of range, and destroys of queues that do not exist.
  EXPECT_EQ(_AdlQuarvInitializePeControlCompletionEventQueue(b.handle, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarvInitializePeControlCompletionEventQueue(b.handle, 0x20000), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarvInitializePeAsynchronousEventQueue(b.handle, 0x80000), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlQuarvDestroyPeAsynchronousEventQueue(b.handle), kNoQueue);
  EXPECT_EQ(_AdlQuarvDestroyPeControlCompletionEventQueue(b.handle), kNoQueue);
  // Without HMC information the release of the HMC answers 1; teardown says so and goes on.
  EXPECT_EQ(_AdlQuarvFreeHmcForProtocolEngine(b.handle), ADL_INVALID_PARAMETER);
  ASSERT_EQ(_AdlQuarvInitializeProtocolEngineSharedCodeDevice(b.handle, 1), ADL_SUCCESS);
  ASSERT_NE(b.Dev().fpm_commit_buf, nullptr);
  (void)b.TakeTrace();
  EXPECT_EQ(_AdlQuarvDestroyPeControlQueuePair(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Dev().fpm_commit_buf, nullptr);
  EXPECT_EQ(b.ExtraPoolBlocks(), b.blocks_after_open);
  EXPECT_EQ(_AdlQuarvDestroyPeControlQueuePair(b.handle), ADL_SUCCESS);
  EXPECT_EQ(Occurrences(b.TakeTrace(), "Failed to free HMC structure\n"), 1u);
}

}  // namespace
