// Module 1's life cycle with each command the controller is handed taken late in turn, so that the
// next command finds the command byte still busy and its issue times out: open with rings and
// statistics, start, frames both ways and the packet sender, stop and release. The step whose
// command timed out answers an error, or, when it carries on, every later step works; the pool
// holds what it held before; the controller opens and starts again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Nic;
using pelto_test::PeltoBoard;

constexpr uint32_t kFullOpen = ADL_INIT_FULL | ADL_INIT_EEPROM;
constexpr uint32_t kFrameBytes = 60;
constexpr char kTimedOut[] = "Command failed and timed out (this should not happen)\n";

Nic Plugged(uint64_t late) {
  Nic nic;
  nic.extra = "loopback_plug = 1\nfault_command_late = " + std::to_string(late) + "\n";
  return nic;
}

// Runs the steps, finding in the trace the one whose command timed out.
class Steps {
 public:
  explicit Steps(PeltoBoard &b) : b_(b) {
    AdlDebugSetMask(ADL_PELTO_DEBUG_START);  // the time-out's trace, and little else
    b_.TakeTrace();
  }
  void Call(const char *what, AdlStatus status) {
    if (absorbed_) {
      EXPECT_EQ(status, ADL_SUCCESS) << what << " after a step that carried on past the time-out";
    }
    if (met_ || b_.TakeTrace().find(kTimedOut) == std::string::npos) return;
    met_ = true;
    met_by_ = what;
    absorbed_ = status == ADL_SUCCESS;
  }
  bool Met() const { return met_; }
  const std::string &MetBy() const { return met_by_; }

 private:
  PeltoBoard &b_;
  bool met_ = false, absorbed_ = false;
  std::string met_by_;
};

void LifeCycle(PeltoBoard &b, Steps &s) {
  s.Call("open", b.Open(kFullOpen));
  AdlAdapterHandle *h = b.handle;
  if (h == nullptr) return;
  s.Call("start", AdlStartAdapter(h));
  s.Call("receive unit on", AdlSetReceiveUnit(h, 1));
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  for (int i = 0; i < 2; ++i) {
    s.Call("send and confirm", AdlTransmitDataAndConfirm(h, frame.data(), kFrameBytes, 0, nullptr));
    uint8_t buffer[kFrameBytes];
    uint32_t length = sizeof(buffer);
    s.Call("receive", AdlReceiveData(h, buffer, &length, nullptr));
  }
  uint32_t count = 2;
  s.Call("packets", AdlTransmitPackets(h, 0, frame.data(), kFrameBytes, kFrameBytes, &count));
  s.Call("stop", AdlStopAdapter(h));
  s.Call("release", AdlReleaseAdapter(h));
  b.handle = nullptr;
}

// The commands of an open and a start, in order: the open's dump address (1); the start's base
// loads (2, 3) and the dump address again after its software reset (4), the first block (5), the
// resumes of the address set-up (6) and of the configure block (7), the statistics dump (8).
constexpr uint64_t kStartDumpAddress = 4, kConfigureResume = 7;

TEST(PeltoTimeoutTest, AFirstBlockTheControllerDidNotTakeEndsTheStart) {
  PeltoBoard b(Plugged(kStartDumpAddress));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlStartAdapter(b.handle), pelto_test::kTimeout);
  EXPECT_NE(b.TakeTrace().find("_AdlPeltoIssueFirstCb failed.\n"), std::string::npos);
  EXPECT_EQ(b.Private().CommandUnitRunning, 0u) << "the unit was never started";
  b.Advance(2000);
  EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitIdle);
}

TEST(PeltoTimeoutTest, AResumeTakenLateLeavesNoOldCompletionForTheNextConfirmation) {
  PeltoBoard b(Plugged(kConfigureResume));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullOpen), ADL_SUCCESS);
  // The late resume moves the unit on past the configure block, over the blank blocks after it.
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(2000);
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  ASSERT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), kFrameBytes, 0, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 1u) << "confirmed only once it went";
}

TEST(PeltoTimeoutSweep, EachCommandTakenLateInTurn) {
  uint64_t commands = 0;
  {
    PeltoBoard b(Plugged(0));
    ASSERT_TRUE(b.ok()) << b.error();
    Steps s(b);
    LifeCycle(b, s);
    EXPECT_FALSE(s.Met()) << "nothing times out on a controller that takes every command at once";
    commands = b.Counter("nic0.scb.commands");
  }
  ASSERT_GT(commands, 0u);
  std::printf("[ sweep    ] %llu commands\n", static_cast<unsigned long long>(commands));
  for (uint64_t n = 1; n <= commands; ++n) {
    SCOPED_TRACE("command " + std::to_string(n) + " taken late");
    PeltoBoard b(Plugged(n));
    ASSERT_TRUE(b.ok()) << b.error();
    const uint64_t live = b.LiveBlocks();
    Steps s(b);
    LifeCycle(b, s);
    EXPECT_EQ(b.LiveBlocks(), live) << "blocks left behind after the time-out met by " << s.MetBy();
    b.Advance(2 * sim::Pelto::kLateCommandNs / 1000);
    ASSERT_EQ(b.Open(kFullOpen), ADL_SUCCESS) << "the controller opens again";
    EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << "and starts";
    EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    b.handle = nullptr;
    EXPECT_EQ(b.LiveBlocks(), live);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
