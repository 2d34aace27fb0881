#include "flash/protection.h"

#include <gtest/gtest.h>

#include "flash/regions.h"
#include "flash/engine_fronts.h"
#include "tests/flashwrite/fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

class Guards : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    Init();
  }

  // Puts a chipset of the given configuration in place of the board's.
  void UseChipset(const sim::ChipsetConfig &Config) {
    Chipset.reset();
    Chipset = sim::AttachChipset(Machine, Config);
  }
};

TEST_F(Guards, BiosWriteProtectionIsClearedOnlyWhenNotLocked) {
  // Both paths to the register: configuration access on platform 15, the window elsewhere.
  for (const uint8_t Platform : {15, 12}) {
    spitest::UsePlatform(Platform, 16, 5);
    struct Case {
      uint32_t PowerOn;
      ToolStatus Status;
      uint32_t After;
    };
    const Case Cases[] = {
        {0x00000000, 0, 0x00000001},  // protected: cleared
        {0x00000001, 0, 0x00000001},  // already writable
        {0x00000002, 316, 0x00000002},  // locked: stays protected
    };
    for (const Case &C : Cases) {
      sim::ChipsetConfig Config;
      Config.bios_control = C.PowerOn;
      UseChipset(Config);
      EXPECT_EQ(DisableBiosWriteProtect(), C.Status) << int(Platform) << " " << C.PowerOn;
      EXPECT_EQ(BiosControl(), C.After) << int(Platform) << " " << C.PowerOn;
    }
  }
  EXPECT_NE(ConsoleText().find("BIOS space write protection is enabled\nBIOS space write protection is now disabled\n"),
            std::string::npos);
}

TEST_F(Guards, AnUnusableConfigurationWindowGives62) {
  sim::ChipsetConfig Config;
  Config.window_bus_count = 32;  // the reserved length code
  UseChipset(Config);
  EXPECT_EQ(DisableBiosWriteProtect(), 62);
  EXPECT_EQ(DisplaySpiBar(), 62);
  Config.window_bus_count = 256;
  Config.window_base = 0x1E0000000ull;  // above 4 GB
  UseChipset(Config);
  spitest::ResetConsole();
  EXPECT_EQ(DisableBiosWriteProtect(), 62);
  EXPECT_NE(ConsoleText().find("\nUnexpected value reading PCI BAR Register (00000001"), std::string::npos)
      << ConsoleText();
  EXPECT_EQ(BiosControl(), 0u);
}

TEST_F(Guards, BiosOverlapWithoutALengthUsesTheFilesLength) {
  GlobalContext.StartAddress = kBiosBase - 0x1000;
  GlobalContext.Length = 0;
  WriteBytes("two.bin", std::vector<uint8_t>(0x2000, 0));
  WriteBytes("one.bin", std::vector<uint8_t>(0x1000, 0));
  GlobalContext.FileName = "two.bin";
  EXPECT_EQ(CheckBiosOverlap(), 1);
  EXPECT_NE(ConsoleText().find("Need to disable BIOS Write Protection based on Address overlap ...\n"),
            std::string::npos);
  GlobalContext.FileName = "one.bin";
  EXPECT_EQ(CheckBiosOverlap(), 0);
  GlobalContext.Length = 0x1001;
  EXPECT_EQ(CheckBiosOverlap(), 1);
  GlobalContext.Region = FlashRegionGbe;
  EXPECT_EQ(CheckBiosOverlap(), 0);
}

TEST_F(Guards, TheEngineIsDisabledOnlyWhenItsRegionIsReached) {
  struct Case {
    uint32_t Region;
    uint32_t Start;
    uint32_t Length;
    uint32_t Fwsts1;
    ToolStatus Status;
  };
  const Case Cases[] = {
      {0, kBiosBase, 0x1000, kEngineRunning, 0},  // misses the engine region
      // One byte into it. No engine interface here: the disable fails to reach it and the
      // question whether to go on all the same gets no answer.
      {0, kQxBase - 0x10, 0x11, kEngineRunning, 397},
      {0, kQxBase - 0x10, 0x11, kEngineDisabled, 0},
      {FlashRegionQx, 0, 0, 0x00040000, 0},  // a mode that needs no disable
      {FlashRegionQx, 0, 0, kEngineRunning, 397},
      {FlashRegionGbe, kQxBase, 0x1000, kEngineRunning, 0},  // another region option never disables it
  };
  for (const Case &C : Cases) {
    GlobalContext.Region = C.Region;
    SetEngine(C.Fwsts1);
    EXPECT_EQ(DisableQxIfOverlap(C.Start, C.Length), C.Status) << C.Region << " " << C.Start;
  }
  EXPECT_NE(ConsoleText().find("Need to disable QX based on access to the QX Region ...\n"), std::string::npos);
  EXPECT_NE(ConsoleText().find("QX was already disabled. \n"), std::string::npos);
}

TEST_F(Guards, SpiBarIsReadThroughTheWindow) {
  ASSERT_EQ(DisplaySpiBar(), 0);
  EXPECT_EQ(GlobalContext.SpiBar, kSpiBar);
  EXPECT_NE(ConsoleText().find("SPI BAR: FE010000\n"), std::string::npos);
  sim::ChipsetConfig Hidden;
  Hidden.spi_hidden = true;  // the function reads all ones
  UseChipset(Hidden);
  EXPECT_EQ(DisplaySpiBar(), 62);
}

TEST_F(Guards, TheAlternateDisableStrapIsSetVerifiedAndLeftAloneWhenSet) {
  Spi.SetFracc(0x1F1F);  // the descriptor is writable
  spitest::Put32(Spi.Flash, kQxAltDisableWord, 0x12345600);
  GlobalContext.QxAltDisableValue = 1;
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  uint32_t Word = 0;
  memcpy(&Word, &Spi.Flash[kQxAltDisableWord], 4);
  EXPECT_EQ(Word, 0x12345680u);
  EXPECT_NE(ConsoleText().find("QX ALT DISABLE update verified. \n"), std::string::npos);

  Spi.Trace.clear();
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  EXPECT_EQ(Changes(), 0u);

  GlobalContext.QxAltDisableValue = 0;
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  memcpy(&Word, &Spi.Flash[kQxAltDisableWord], 4);
  EXPECT_EQ(Word, 0x12345600u);
}

TEST_F(Guards, TheStrapNeedsAValidSignatureAndWriteAccess) {
  EXPECT_EQ(UpdateQxAltDisable(), 451);  // the board's descriptor is read-only to the host
  EXPECT_EQ(Changes(), 0u);
  Spi.SetFracc(0x1F1F);
  spitest::Put32(Spi.Flash, 16, 0);
  EXPECT_EQ(UpdateQxAltDisable(), 372);
  EXPECT_NE(ConsoleText().find("\tSignature: INVALID! No more information can be displayed.\n\n"), std::string::npos);
}

}  // namespace
}  // namespace writetest
