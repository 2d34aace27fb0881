// Module 5's start, stop and resets: the global, core and PF resets with their waits in virtual
// time, their failures, and the admin queue brought back after them.
#include <gtest/gtest.h>

#include <string>

#include "tests/adapters/module5/quarv_board.h"

namespace {

using namespace quarv_module_test;

// Starting an adapter that is already started must also succeed. The stop must then add exactly
// one removal command with these flags, length and parameters.
TEST(QuarvStartStopTest, StartAndStop) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Private().hw.adapter_stopped, 0);
  EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << "started already";
  // Removals are counted before the stop so that any the starts sent are not credited to the stop;
  // the expectation below is this count plus one.
  const size_t removals = LinesWith(b.AqTrace(), "opcode 0x0251 ");
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Private().hw.adapter_stopped, 1);
  const std::vector<std::string> commands = b.AqTrace();
  EXPECT_EQ(LinesWith(commands, "opcode 0x0251 flags 0x7400 datalen 32 retval 0x0000 params 82000002"), removals + 1)
      << "the station and broadcast filters of the main VSI";
}

// After Open(0), the stop's filter removal fails, as its trace line shows, yet the stop still
// answers success and marks the adapter stopped.
TEST(QuarvStartStopTest, WithoutItsAdminQueueTheStopStillStops) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  EXPECT_NE(b.TakeTrace().find("Failed to remove MAC/VLAN fillters\n"), std::string::npos);
  EXPECT_EQ(b.Private().hw.adapter_stopped, 1);
}

// Each case uses a fresh board, so the reset counter is expected at exactly 1.
TEST(QuarvResetTest, GlobalAndCoreResetsWaitForTheirStatusThenTwoAndAHalfSeconds) {
  struct Case {
    const char *name;
    uint32_t type;
    const char *counter;
  } cases[] = {{"global", ADL_QUARV_RESET_GLOBAL, "nic0.resets.global"},
               {"core", ADL_QUARV_RESET_CORE, "nic0.resets.core"}};
  for (const Case &c : cases) {
    QuarvAdapterBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
    // NowMs reads the board's virtual clock, so the multi-second waits below cost no real time.
    const uint64_t start = b.NowMs();
    ASSERT_EQ(_AdlQuarvResetAdapterByType(b.handle, c.type), ADL_SUCCESS) << c.name;
    const uint64_t took = b.NowMs() - start;
    // Busy for 500 ms (five polls), 2500 ms after the status cleared, 500 ms before the queue.
    EXPECT_GE(took, 3500u) << c.name;
    // The lower bound is 500 + 2500 + 500 = 3500 ms. The upper bound leaves under 200 ms of slack,
    // so one more 500 ms or 2500 ms wait would fail the test.
    EXPECT_LT(took, 3700u) << c.name;
    EXPECT_EQ(b.Counter(c.counter), 1u) << c.name;
    EXPECT_EQ(b.Private().aq_ready, 1) << c.name;
    EXPECT_EQ(b.Bar0(0x80240), 32u | 0x80000000u) << c.name << ": the admin queue is back";
    EXPECT_EQ(b.Private().hw.adapter_stopped, 0) << c.name << ": started again";
    uint16_t text[32] = {};
    // A firmware version read only succeeds if the admin queue works again after the reset.
    EXPECT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS) << c.name;
  }
}

// Stuck global and core resets must wait at least 60000 virtual ms before failing, and a stuck PF
// reset at least 5000 ms. A VF reset is not implemented, and type 4 is rejected as invalid.
TEST(QuarvResetTest, FailuresAndTheTypesNotDone) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t type;
    AdlStatus status;
    const char *trace;
    uint64_t min_ms;
  } cases[] = {
      {"global reset stuck", "fault_reset_stuck = 1\n", ADL_QUARV_RESET_GLOBAL, kResetFailed,
       "Global reset polling failed to complete.\n", 60000},
      {"core reset stuck", "fault_reset_stuck = 1\n", ADL_QUARV_RESET_CORE, kResetFailed,
       "Core reset polling failed to complete.\n", 60000},
      {"PF reset stuck", "fault_pfr_stuck = 1\n", ADL_QUARV_RESET_PF, kResetFailed, "PF reset failed\n", 5000},
      {"VF reset", "", ADL_QUARV_RESET_VF, kNotImplemented, "VF reset currently not supported.\n", 0},
      {"unknown type", "", 4, ADL_INVALID_PARAMETER, "", 0},
  };
  for (const Case &c : cases) {
    // The fault line in each case sets up the board so that the chosen reset never completes.
    QuarvAdapterBoard b(c.lines);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
    // The adapter is started first so that the stopped check below proves the reset attempt
    // stopped it.
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    const uint64_t start = b.NowMs();
    EXPECT_EQ(_AdlQuarvResetAdapterByType(b.handle, c.type), c.status) << c.name;
    // A min_ms of 0 makes this check always pass for the cases that fail at once.
    EXPECT_GE(b.NowMs() - start, c.min_ms) << c.name;
    // For the unknown type the expected trace is empty, and find("") returns 0, so this check
    // always passes for that case.
    EXPECT_NE(b.TakeTrace().find(c.trace), std::string::npos) << c.name;
    // Whatever failed, the adapter was stopped and its admin queue shut first.
    EXPECT_EQ(b.Private().hw.adapter_stopped, 1) << c.name;
    EXPECT_EQ(b.Private().aq_ready, 0) << c.name;
    EXPECT_EQ(b.Bar0(0x80240), 0u) << c.name;
  }
}

// The reset counters show that AdlResetAdapter performs a PF reset only, with no global or core
// reset. The register written with 0x55 reads back as 0 once the reset has run.
TEST(QuarvResetTest, AdapterResetIsThePfReset) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteMacRegister32(b.handle, 0xB81A0, 0x55), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0xB81A0), 0u);
  EXPECT_EQ(b.Counter("nic0.resets.pf"), 1u);
  EXPECT_EQ(b.Counter("nic0.resets.global") + b.Counter("nic0.resets.core"), 0u);
  EXPECT_EQ(b.Private().aq_ready, 1);
  uint16_t text[32] = {};
  EXPECT_EQ(AdlGetFirmwareVersion(b.handle, text), ADL_SUCCESS);
}

// Opening with ADL_INIT_FULL and starting first means the reset must end with the adapter started
// again and its receive queue re-enabled.
TEST(QuarvResetTest, WithTheFullInitialisationTheClosingStartBringsTheQueuesBack) {
  QuarvAdapterBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.resets.pf"), 1u);
  EXPECT_EQ(b.Private().hw.adapter_stopped, 0);
  EXPECT_EQ(b.Bar0(0x120000) & 0x4, 0x4u) << "receive queue 0 enabled again";

}

}  // namespace
