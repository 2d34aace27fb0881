/*
 * Tests the debug log library on a simulated platform. It covers mask parsing from ZR_DEBUG_LOG,
 * the named and second log files, line prefixes with a millisecond counter, the mask stack and bit
 * reversal. Each test runs in its own scratch directory so relative log names land there. TearDown
 * closes both logs and zeroes the masks because that state lives in the library and would
 * otherwise carry into the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "tests/platform/sim_platform.h"
#include "tests/support/platform_globals.h"
#include "tests/support/restore.h"

namespace {

namespace fs = std::filesystem;

// Each test moves into a scratch directory of its own.
class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The debug log as a run finds it before start-up: no line dated yet, no calibrated counter.
    AdlDebugGlobals.FirstTimeStamp = 0;
    AdlOsGlobals.TicksPerMicrosecond = 0;
    // The directory name carries the process id, so test processes running side by side keep their
    // log files apart.
    dir = fs::temp_directory_path() / ("kiv-debug-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // The debug log's state is the library's own; put it back as a fresh run finds it.
    AdlDebugCloseLogFile();
    AdlDebugCloseSdkLog();
    AdlDebugEnableSdkLog(0);
    AdlDebugSetMask(0);
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  // Reads the whole file; a missing file gives an empty string.
  static std::string Read(const fs::path &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path dir, previous;
  testing_support::RestoreEnvironment debug_log{"ZR_DEBUG_LOG"};
  testing_support::PlatformGlobals globals;
};

const char kOpening[] = "-------------Opening debuglog file-------------\n";
const char kClosing[] = "-------------Closing debuglog file-------------\n";

}  // namespace

TEST_F(DebugTest, EnvironmentMaskOpensTheSecondLogAtStartUp) {
  // The variable is read at Start, which opens the second log, DEZUD.LOG, with this mask. The
  // 0x200 line below shares no bit with the mask and is dropped.
  setenv("ZR_DEBUG_LOG", "0x00400000", 1);
  platform_test::SimPlatform sim;
  sim.machine.clock().SetTscHz(1000000000ull);
  sim.AddRootBridge(0, 0, 0xFF);
  ASSERT_EQ(sim.Start(), 0u);
  AdlDebugPrint(0x400000, "first %d\n", 1);
  AdlDebugPrint(0x200, "not traced\n");
  // At 1 GHz, 1.5e9 ticks are 1500 ms. The field counts milliseconds since the first line and
  // wraps at 65536, so after 70,000 ms it shows 70000 - 65536 = 4464.
  sim.machine.clock().Advance(1500000000ull);
  AdlDebugPrint(0x400000, "later\n");
  sim.machine.clock().Advance(68500000000ull);
  AdlDebugPrint(0x400000, "wrapped\n");
  // Shutdown writes the closing line and ends the log, so the print after it is lost.
  AdlOsDeinitialize();
  AdlDebugPrint(0x400000, "after shutdown\n");
  EXPECT_EQ(Read("DEZUD.LOG"), std::string(kOpening) + "00400000:00000: first 1\n" + "00400000:01500: later\n" +
                                   "00400000:04464: wrapped\n" + kClosing);
}

TEST_F(DebugTest, EnvironmentMaskFormat) {
  struct Case {
    const char *text;
    bool accepted;
    uint32_t mask;
  } cases[] = {
      {"0x00400000", true, 0x400000},  {"0X0040000A", true, 0x40000A}, {"0x0040000a", true, 0x40000A},
      {"0x004G0000", true, 0x400000},  {"0x400000", false, 0},         {"400000", false, 0},
      {"0x00000000", false, 0},        {"0x004000000", false, 0},
  };
  // Accepted text is 0x or 0X followed by exactly eight characters, in either case. Six or nine
  // digits, a missing prefix and an all-zero mask are refused, and refused text leaves the mask at
  // 0.
  for (const Case &c : cases) {
    setenv("ZR_DEBUG_LOG", c.text, 1);
    uint32_t mask = 0;
    EXPECT_EQ(AdlDebugReadEnvironmentMask(&mask), c.accepted) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
  unsetenv("ZR_DEBUG_LOG");
  // With the variable unset, a null mask pointer gets false.
  EXPECT_FALSE(AdlDebugReadEnvironmentMask(nullptr));
}

TEST_F(DebugTest, UncalibratedLinesCarryOnlyTheMask) {
  AdlDebugSetMask(0x400000);
  // The counter is uncalibrated because TicksPerMicrosecond is 0, so lines carry the mask and no
  // time, as in 00400001: x=7. A second open while one is open returns 0xC86A2014.
  ASSERT_EQ(AdlDebugOpenLogFile("named.log"), 0u);
  EXPECT_TRUE(AdlDebugIsLogFileOpen());
  EXPECT_EQ(AdlDebugOpenLogFile("other.log"), 0xC86A2014u);
  // Traced because 0x400001 shares bit 22 with the mask 0x400000.
  AdlDebugPrint(0x400001, "x=%u\n", 7u);
  AdlDebugPrintError("plain error\n");  // bit 0 is not in the current mask
  AdlDebugSetMask(0x1);
  // Error lines carry no mask prefix, so this one follows x=7 directly.
  AdlDebugPrintError("plain error\n");
  std::string long_text(1000, 'a');
  // The 10-character prefix 00000001: leaves room for 549 of the 1000 a's. Adding the 14-byte x=7
  // line and the 12-byte error line gives the size checked below.
  AdlDebugPrint(0x1, "%s", long_text.c_str());
  AdlDebugCloseLogFile();
  EXPECT_FALSE(AdlDebugIsLogFileOpen());
  std::string text = Read("named.log");
  EXPECT_EQ(text.substr(0, sizeof(kOpening) - 1 + 18), std::string(kOpening) + "00400001: x=7\nplai");
  EXPECT_NE(text.find("plain error\n00000001: aaa"), std::string::npos);
  // The long line is cut to the 560-character buffer.
  EXPECT_EQ(text.size(), sizeof(kOpening) - 1 + 14 + 12 + 559 + sizeof(kClosing) - 1);
  // After closing, a null name is refused with the same status as the double open.
  EXPECT_EQ(AdlDebugOpenLogFile(nullptr), 0xC86A2014u);
}

TEST_F(DebugTest, NamedLogEndsTheSecondLog) {
  ASSERT_EQ(AdlDebugOpenSdkLog(), 0u);
  EXPECT_EQ(AdlDebugOpenSdkLog(), 0xC86A2014u);
  AdlDebugEnableSdkLog(0x400000);
  AdlDebugPrint(0x400000, "one\n");
  // Opening the named log closes DEZUD.LOG, writing its closing line, and clears the second log's
  // mask.
  ASSERT_EQ(AdlDebugOpenLogFile("named.log"), 0u);
  AdlDebugPrint(0x400000, "two\n");  // the second log's mask is gone: nothing traced
  AdlDebugSetMask(0x400000);
  AdlDebugPrint(0x400000, "three\n");
  AdlDebugCloseLogFile();
  EXPECT_EQ(Read("DEZUD.LOG"), std::string(kOpening) + "00400000: one\n" + kClosing);
  EXPECT_EQ(Read("named.log"), std::string(kOpening) + "00400000: three\n" + kClosing);
}

TEST_F(DebugTest, MaskStackHoldsTwoHundredFiftyFivePushes) {
  AdlDebugSetMask(0x10);
  // Each push makes the pushed value the current mask. 255 pushes fit; the 256th is refused with
  // 0xC86A8010 and 255 stays current.
  for (uint32_t i = 1; i <= 255; ++i) ASSERT_EQ(AdlDebugPushMask(i), 0u) << i;
  EXPECT_EQ(AdlDebugPushMask(0x999), 0xC86A8010u);
  EXPECT_EQ(AdlDebugGetMask(), 255u);
  // A pop returns the mask it removes and restores the one below: 255 comes out and 254 becomes
  // current.
  EXPECT_EQ(AdlDebugPopMask(), 255u);
  EXPECT_EQ(AdlDebugGetMask(), 254u);
  for (int i = 0; i < 254; ++i) AdlDebugPopMask();
  EXPECT_EQ(AdlDebugGetMask(), 0x10u);
  // With the stack empty, a pop returns the current 0x10 and leaves it in place.
  EXPECT_EQ(AdlDebugPopMask(), 0x10u);
  EXPECT_EQ(AdlDebugGetMask(), 0x10u);
}

TEST_F(DebugTest, ConditionalPushAndPopFollowTheArea) {
  AdlDebugSetMask(0x6);
  uint32_t position = 99;
  // Mask 0x6 holds the area bit 0x4, so 0x100 is ORed in and pushed. The mask becomes 0x106 at
  // stack position 1.
  EXPECT_EQ(AdlDebugPushMaskIf(0x4, 0x100, &position, true), 0u);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(AdlDebugGetMask(), 0x106u);
  // A pop for a position above the top returns 0 and leaves the stack as it is.
  EXPECT_EQ(AdlDebugPopMaskIf(0x4, 2), 0u) << "position above the top";
  EXPECT_EQ(AdlDebugPopMaskIf(0x4, position), 0x106u);
  EXPECT_EQ(AdlDebugGetMask(), 0x6u);

  AdlDebugSetMask(0x2);
  position = 99;
  // Mask 0x2 lacks 0x4, so with the flag false nothing is pushed and position is untouched. A null
  // position pointer in the same case gives 1.
  EXPECT_EQ(AdlDebugPushMaskIf(0x4, 0x100, &position, false), 0u);
  EXPECT_EQ(position, 99u);
  EXPECT_EQ(AdlDebugGetMask(), 0x2u);
  EXPECT_EQ(AdlDebugPushMaskIf(0x4, 0x100, nullptr, false), 1u);
}

TEST_F(DebugTest, ReverseBits) {
  // Bit i goes to bit count - 1 - i. For example, 0xB over 4 bits is 1011, reversed to 1101 = 0xD.
  // A count of 0 gives 0.
  EXPECT_EQ(AdlReverseBits(0x1, 8), 0x80u);
  EXPECT_EQ(AdlReverseBits(0xB, 4), 0xDu);
  EXPECT_EQ(AdlReverseBits(0xFFFF, 0), 0u);
  EXPECT_EQ(AdlReverseBits(0x1, 32), 0x80000000u);
  // Bit i still goes to bit count - 1 - i; what lands above bit 31 is dropped, not shifted out of range.
  EXPECT_EQ(AdlReverseBits(0x100, 40), 0x80000000u);
  // All of 0xFF's bits land in bits 39-32 and are dropped.
  EXPECT_EQ(AdlReverseBits(0xFF, 40), 0u);
}

TEST_F(DebugTest, TheLibraryYearIsTheYearOfItsRevisionDate) { EXPECT_STREQ(AdlGetLibraryYear(), "2013"); }
