// The region report of the SPI set-up, on the simulated SPI controller with the default board's
// 8 MB flash: descriptor, BIOS, QX, GbE and PDR regions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "flash/main.h"
#include "flash/part_file.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_flash.h"
#include "tests/support/console_capture.h"

namespace {

constexpr uint32_t kSpiBase = 0xFED1F800;
constexpr uint32_t kFlashSize = 8u << 20;

constexpr char kRegionLines[] =
    "Base: 0x00000000, Limit: 0x00000FFF\n"
    "Base: 0x00400000, Limit: 0x007FFFFF\n"
    "Base: 0x00005000, Limit: 0x003FFFFF\n"
    "Base: 0x00001000, Limit: 0x00002FFF\n"
    "Base: 0x00003000, Limit: 0x00004FFF\n";
constexpr char kUncoveredWarning[] =
    "\nWarning: There are some addresses that are not defined in any regions.\n"
    "Read/Write/Erase operations are not possible on those addresses.\n\n";

class RegionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleOutput(Capture.Console());
    SetVerboseOutput(1);
    PlatformInfo.PlatformCode = 12;
    PlatformInfo.SignatureAddress = 16;
    PlatformInfo.RegionCount = 5;
    sim::SpiFlashConfig Config;
    Config.spi_base = kSpiBase;
    std::string Error;
    Spi = sim::SpiFlash::Attach(Machine, Config, &Error);
    ASSERT_TRUE(Spi) << Error;
    ASSERT_TRUE(sim::BuildDefaultFlash(Spi->flash().Data(), Spi->flash().TotalSize(),
                                       sim::DefaultDescriptorLayout(kFlashSize, 16, 5), sim::GbeBank{}));
    Spi->PowerOn();
    ASSERT_EQ(LoadFlashPartFile(KIV_SOURCE_DIR "/chipdefs.txt"), 0);
    ASSERT_EQ(SpiControllerInit(kSpiBase, 16), 0);
    Mark = Capture.Output().size();
  }
  void TearDown() override { FreeFlashPartList(); }

  // Flash address of region word n: the region section follows FLMAP0's pointer.
  uint32_t RegionWordAddress(uint32_t N) {
    uint32_t Flmap0 = 0;
    memcpy(&Flmap0, Spi->flash().Data() + 16 + 4, 4);
    return ((Flmap0 >> 16) & 0xFF) * 16 + 4 * N;
  }

  // Console text since the last mark.
  std::string Printed() { return Capture.Output().substr(Mark); }

  testing_support::ConsoleCapture Capture;
  size_t Mark = 0;
  sim::Machine Machine;
  std::unique_ptr<sim::SpiFlash> Spi;
};

}  // namespace

TEST_F(RegionReportTest, RegionsInUseAreListedAndCoverTheFlash) {
  EXPECT_EQ(ReportFlashRegions(), 0);
  EXPECT_EQ(Printed(), kRegionLines);
}

// A word that cannot be read fails the report, however many words after it read well.
TEST_F(RegionReportTest, AnUnreadableRegionWordFailsTheReport) {
  for (uint32_t Unreadable : {0u, 1u, 4u}) {
    SCOPED_TRACE(Unreadable);
    Mark = Capture.Output().size();
    Spi->controller().faults().rules = {{sim::SpiCycleKind::kRead, 0, RegionWordAddress(Unreadable)}};
    EXPECT_EQ(ReportFlashRegions(), 389);
    std::string Expected = kRegionLines;
    const size_t Line = std::string("Base: 0x00000000, Limit: 0x00000FFF\n").size();
    Expected.erase(Unreadable * Line, Line);
    EXPECT_EQ(Printed(), Expected + kUncoveredWarning);
  }
}
