// The global reset on a simulated board: the GPIO30 sequence, the reset bit, the engine's reset
// request as the fallback, and every port write that can fail.
#include "flash/global_reset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flash/global_context.h"
#include "platform/adl_os.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "sim/board/board.h"
#include "sim/chipset/chipset_board.h"
#include "tests/runtime/console_capture.h"
#include "uefi/entry.h"

namespace {

using testing_support::ConsoleCapture;

// The firmware service that the failure injections target; the injected failures are counted in
// I/O writes through it.
constexpr char kIoWrite[] = "PciRootBridgeIo.Io.Write";
constexpr uint32_t kGpio30 = 1u << 30;

class GlobalResetOnBoard : public ::testing::Test {
 protected:
  // The board, started with the platform layer on it, as main would have it.
  void Start(const std::string &ini) {
    // Starting tears down any earlier board, so one test can boot several boards in turn.
    Stop();
    Board = std::make_unique<sim::Board>();
    Resets.clear();
    // The board directory is rebuilt, so each Start loads only the ini text it was given.
    std::filesystem::remove_all(Capture.Directory + "/board");
    ASSERT_TRUE(std::filesystem::create_directories(Capture.Directory + "/board"));
    ConsoleCapture::WriteFile(Capture.Directory + "/board/board.ini", ini);
    std::string error;
    ASSERT_TRUE(Board->Load(Capture.Directory + "/board", &error)) << error;
    ASSERT_TRUE(Board->PowerOn(&error)) << error;
    // Resets are recorded rather than acted on, so a test can check which reset kind was asked
    // for.
    Board->SetResetHook([this](sim::ResetKind kind) { Resets.push_back(kind); });
    // The firmware globals must point at this board before AdlOsInitialize runs.
    gImageHandle = Board->firmware().ImageHandle();
    gST = Board->firmware().SystemTable();
    gBS = gST->BootServices;
    ASSERT_EQ(AdlOsInitialize(gImageHandle, gST), 0u);
    SetConsoleOutput(Capture.Console());
    SetVerboseOutput(1);
    GlobalContext = {};
    // On by default, so the GPIO30 sequence runs unless a test turns it off.
    GlobalContext.GresetDriveGpio = 1;
    PlatformInfo = {};
  }
  void TearDown() override { Stop(); }
  // Undoes Start in reverse order, and does nothing when no board exists.
  void Stop() {
    if (!Board) return;
    AdlOsDeinitialize();
    SetVerboseOutput(0);
    SetConsoleOutput(nullptr);
    PlatformInfo = {};
    GlobalContext = {};
    gImageHandle = nullptr;
    gST = nullptr;
    gBS = nullptr;
    Board.reset();
  }
  // GPIO registers are read as 32-bit ports from base 0x500, the base the reset prints in its log.
  uint32_t Gpio(uint16_t offset) { return Board->machine().PortRead(static_cast<uint16_t>(0x500 + offset), 4); }

  ConsoleCapture Capture;
  std::unique_ptr<sim::Board> Board;
  std::vector<sim::ResetKind> Resets;
};

// The smallest flash keeps the board's power-on quick.
constexpr char kSmallFlash[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n";
constexpr char kMobile[] = "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[chipset]\nlpc_device_id = 0x9C43\n";

TEST_F(GlobalResetOnBoard, AMobileBoardDrivesGpio30LowThenResetsGlobally) {
  Start(kMobile);
  EXPECT_EQ(GlobalReset(), 0);
  EXPECT_EQ(Resets, std::vector<sim::ResetKind>{sim::ResetKind::kGlobal});
  // Four GPIO writes come before the global reset.
  EXPECT_EQ(Board->machine().counters()["gpio.writes"], 4u);
  EXPECT_NE(Capture.Output().find("GPIO Base Address: 0x500 \nGReset register value (bef) : 0 \n"
                                  "GReset register value (aft) : 100000 \nSuccessfully set the Global Reset bit\n"),
            std::string::npos)
      << Capture.Output();
}

TEST_F(GlobalResetOnBoard, TheGpioSequenceLeavesGpio30AGeneralPurposeOutputDrivenLow) {
  Start(kMobile);
  // Keep the reset from clearing the registers, to look at them afterwards.
  Board->firmware().InjectFailure(kIoWrite, EFI_DEVICE_ERROR, 5, 1);
  EXPECT_EQ(GlobalReset(), 0);
  EXPECT_TRUE(Resets.empty());
  // GPIO30 is set at offsets 0x00 and 0x60 and clear at 0x04 and 0x0C.
  EXPECT_EQ(Gpio(0x00) & kGpio30, kGpio30);
  EXPECT_EQ(Gpio(0x60) & kGpio30, kGpio30);
  EXPECT_EQ(Gpio(0x04) & kGpio30, 0u);
  EXPECT_EQ(Gpio(0x0C) & kGpio30, 0u);
  EXPECT_NE(Capture.Output().find("Failed to write 0x0E to IO Port 0x0CF9 \n"), std::string::npos);
}

TEST_F(GlobalResetOnBoard, AFailedPortWriteNamesItsPortAndGives2) {
  struct Case {
    const char *board;
    int skip;
    const char *text;
  };
  const Case cases[] = {
      {kMobile, 0, "Failed to write to IO port 0x500 \n"},
      {kMobile, 1, "Failed to write to IO Port 0x560 \n"},
      {kMobile, 2, "Failed to write 0x40000000 to IO Port 0x504 \n"},
      {kMobile, 3, "Failed to write 0x40000000 to IO Port 0x50C \n"},
      {kSmallFlash, 0, "Failed to write 0x0A to IO Port 0x0CF9 \n"},
  };
  // Each case fails the I/O write that follows skip successful ones. The board without a chipset
  // entry has no GPIO step, so its first write is the one to 0xCF9.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Start(c.board);
    Board->firmware().InjectFailure(kIoWrite, EFI_DEVICE_ERROR, c.skip, 1);
    EXPECT_EQ(GlobalReset(), 2);
    EXPECT_TRUE(Resets.empty());
    EXPECT_NE(Capture.Output().find(c.text), std::string::npos) << Capture.Output();
  }
}

TEST_F(GlobalResetOnBoard, GresetNoLeavesTheGpioAlone) {
  Start(kMobile);
  GlobalContext.GresetDriveGpio = 0;
  EXPECT_EQ(GlobalReset(), 0);
  // There are no GPIO writes and no GPIO base line, yet the reset still returns 0.
  EXPECT_EQ(Board->machine().counters()["gpio.writes"], 0u);
  EXPECT_EQ(Capture.Output().find("GPIO Base Address"), std::string::npos);
}

}  // namespace
