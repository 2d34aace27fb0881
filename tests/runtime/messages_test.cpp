// What detection, the SPI base lookup and the firmware status routines show on the console.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/fw_status.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"
#include "tests/support/chipset_board.h"
#include "tests/support/runtime_console_capture.h"

namespace {

using testing_support::Board;
using testing_support::ChipsetWithLpc;

class Messages : public testing_support::FreshRun {
 protected:
  // Console output goes to this fixture's capture with verbose on. TearDown undoes both, so
  // nothing is written to the capture after the fixture is destroyed.
  void SetUp() override {
    FreshRun::SetUp();
    SetConsoleOutput(capture.Console());
    SetVerboseOutput(1);
  }
  void TearDown() override {
    SetVerboseOutput(0);
    SetConsoleOutput(nullptr);
  }
  testing_support::RuntimeConsoleCapture capture;
};

TEST_F(Messages, DetectionNamesThePlatformOnlyForTheNewerGenerations) {
  struct Case {
    uint16_t lpc_id;
    const char *shown;
  };
  // 384 matches the table: 383 generation rows plus the closing row. Only 0xA1C1 names its
  // platform. 0x3B00 shows just its ID. 0xA2D0, which is in no row, stops after the count line.
  // 0xFFFF matches the closing row and is reported as not known.
  const Case cases[] = {
      {0xA1C1,
       "Number of LPC Devices supported: 384\nLPC Device Id: A1C1.\nPlatform: SXB-11 Chipset LPC Controller (A1C1) \n"},
      {0x3B00, "Number of LPC Devices supported: 384\nLPC Device Id: 3B00.\n"},
      {0xA2D0, "Number of LPC Devices supported: 384\n"},
      {0xFFFF, "Number of LPC Devices supported: 384\nLPC Device Id: FFFF.\nPlatform ID is not known.  \n"},
  };
  for (const Case &c : cases) {
    // Clearing PlatformInfo makes detection run afresh. A capture per case keeps each case's
    // output separate.
    PlatformInfo = {};
    testing_support::RuntimeConsoleCapture each;
    SetConsoleOutput(each.Console());
    Board board(ChipsetWithLpc(c.lpc_id));
    DetectPlatform();
    EXPECT_EQ(each.Output(), c.shown) << std::hex << c.lpc_id;
  }
}

TEST_F(Messages, DetectionIsSilentWithoutTheVerboseOption) {
  // Turns off the verbose output that SetUp enabled.
  SetVerboseOutput(0);
  Board board(ChipsetWithLpc(0xA1C1));
  DetectPlatform();
  EXPECT_EQ(capture.Output(), "");
}

TEST_F(Messages, WindowAbove4GbIsShownHighHalfFirst) {
  sim::ChipsetConfig config = ChipsetWithLpc(0x9CC7);
  config.window_base = 0x1E0000000;
  Board board(config);
  // Detection runs before the new capture is installed, so the capture holds only GetSpiBar's
  // message.
  ASSERT_EQ(DetectPlatform(), 1);
  testing_support::RuntimeConsoleCapture after_detection;
  SetConsoleOutput(after_detection.Console());
  uint32_t bar = 0;
  EXPECT_EQ(GetSpiBar(&bar), 62);
  // The 64-bit register value 0x00000001E0000001 is printed as its high dword, then its low dword.
  EXPECT_EQ(after_detection.Output(), "\nUnexpected value reading PCI BAR Register (00000001E0000001)\n");
}

TEST_F(Messages, FirmwareStatusRegistersAreShownEvenWhenFwsts1IsUnusable) {
  sim::ChipsetConfig config;
  const uint32_t values[6] = {0, 0x30470000, 0x20, 0x4000, 0x1, 0x40000000};
  for (int i = 0; i < 6; ++i) config.engine.fwsts[i] = values[i];
  Board board(config);
  uint32_t r[6];
  // FWSTS1 of 0 still fails with 542, but all six registers are printed first, each as eight hex
  // digits, followed by a blank line.
  EXPECT_EQ(ReadFwStatusRegisters(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], 1), 542);
  EXPECT_EQ(capture.Output(),
            "FW Status Register1: 0x00000000\nFW Status Register2: 0x30470000\nFW Status Register3: 0x00000020\n"
            "FW Status Register4: 0x00004000\nFW Status Register5: 0x00000001\nFW Status Register6: 0x40000000\n\n");
}

TEST_F(Messages, HiddenEngineWithoutSmbiosCopyShowsNothing) {
  sim::ChipsetConfig config;
  config.engine.hidden = true;
  Board board(config);
  uint32_t r[6];
  // With verbose on, a hidden engine with no SMBIOS copy returns 7 and prints nothing.
  EXPECT_EQ(ReadFwStatusRegisters(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], 1), 7);
  EXPECT_EQ(capture.Output(), "");
}

TEST_F(Messages, EngineStateNamesThePhase) {
  // The phase is FWSTS2 bits 28-31. A phase without a name, such as 9, prints "Unknown".
  for (auto [fwsts2, shown] : {std::pair<uint32_t, const char *>{0x30470000, "Current QX State ( 0x3 ) : Bring Up \n"},
                               {0x80000000, "Current QX State ( 0x8 ) : ORVANTE \n"},
                               {0x90000000, "Current QX State ( 0x9 ) : Unknown \n"}}) {
    testing_support::RuntimeConsoleCapture each;
    SetConsoleOutput(each.Console());
    sim::ChipsetConfig config;
    config.engine.fwsts[1] = fwsts2;
    Board board(config);
    uint8_t phase = 0;
    uint8_t phase_status = 0;
    EXPECT_EQ(GetEngineCurrentState(&phase, &phase_status, 1), 0);
    EXPECT_EQ(each.Output(), shown);
  }
}

}  // namespace
