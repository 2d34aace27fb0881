#include "flash/protection.h"

#include <gtest/gtest.h>

#include "flash/regions.h"
#include "flash/spibar.h"
#include "tests/flashwrite/fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

class Guards : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    Init();
    VerboseOption = 1;
  }
  uint32_t &BiosControl() { return Config[ConfigKey(0, 31, 5, kBiosControlRegister)]; }
};

TEST_F(Guards, BiosWriteProtectionIsClearedOnlyWhenNotLocked) {
  // Both paths to the register: configuration access on platform 15, the window elsewhere.
  for (const uint8_t Platform : {15, 12}) {
    spitest::UsePlatform(Platform, 16, 5);
    struct Case {
      uint32_t Before;
      ToolStatus Status;
      uint32_t After;
      uint32_t Writes;
    };
    const Case Cases[] = {
        {0x00000000, 0, 0x00000001, 1},  // protected: cleared
        {0x00000001, 0, 0x00000001, 0},  // already writable: nothing written
        {0x00000002, 316, 0x00000002, 0},  // locked: nothing written
    };
    for (const Case &C : Cases) {
      BiosControl() = C.Before;
      ConfigWrites = 0;
      EXPECT_EQ(DisableBiosWriteProtect(), C.Status) << int(Platform) << " " << C.Before;
      EXPECT_EQ(BiosControl(), C.After);
      EXPECT_EQ(ConfigWrites, C.Writes);
    }
  }
  EXPECT_NE(ConsoleText().find("BIOS space write protection is now disabled\n"), std::string::npos);

  // The enable bit does not stay set.
  BiosControl() = 0;
  ConfigWriteMask[ConfigKey(0, 31, 5, kBiosControlRegister)] = 0xFFFFFFFE;
  EXPECT_EQ(DisableBiosWriteProtect(), 316);
}

TEST_F(Guards, AnUnusableConfigurationWindowGives62) {
  spitest::UsePlatform(12, 16, 5);
  Config[ConfigKey(0, 0, 0, 0x64)] = 1;  // above 4 GB
  EXPECT_EQ(DisableBiosWriteProtect(), 62);
  EXPECT_NE(ConsoleText().find("\nUnexpected value reading PCI BAR Register (00000001E0000001)\n"), std::string::npos);
  EXPECT_EQ(DisplaySpiBar(), 62);
  Config[ConfigKey(0, 0, 0, 0x64)] = 0;
  Config[ConfigKey(0, 0, 0, 0x60)] = static_cast<uint32_t>(kWindowBase) | 6;  // reserved size code
  EXPECT_EQ(DisableBiosWriteProtect(), 62);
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
    int32_t EngineState;
    ToolStatus Status;
  };
  const Case Cases[] = {
      {0, kBiosBase, 0x1000, 0, 0},  // misses the engine region
      {0, kQxBase - 0x10, 0x11, 0, 63},  // one byte into it, engine running
      {0, kQxBase - 0x10, 0x11, 395, 0},  // already disabled
      {FlashRegionQx, 0, 0, 394, 0},
      {FlashRegionQx, 0, 0, 0, 63},
      {FlashRegionGbe, kQxBase, 0x1000, 0, 0},  // another region option never disables it
  };
  for (const Case &C : Cases) {
    GlobalContext.Region = C.Region;
    PendingSetEngineDisableState(C.EngineState);
    EXPECT_EQ(DisableQxIfOverlap(C.Start, C.Length), C.Status) << C.Region << " " << C.Start;
  }
  EXPECT_NE(ConsoleText().find("Need to disable QX based on access to the QX Region ...\n"), std::string::npos);
  EXPECT_NE(ConsoleText().find("QX was already disabled. \n"), std::string::npos);
}

TEST_F(Guards, SpiBarIsReadThroughTheWindow) {
  ASSERT_EQ(DisplaySpiBar(), 0);
  EXPECT_EQ(GlobalContext.SpiBar, kSpiBar);
  EXPECT_NE(ConsoleText().find("SPI BAR: FE010000\n"), std::string::npos);
  Config[ConfigKey(0, 31, 5, 0x10)] = 0xFFFFFFFF;
  EXPECT_EQ(DisplaySpiBar(), 62);
}

TEST_F(Guards, TheAlternateDisableStrapIsSetVerifiedAndLeftAloneWhenSet) {
  Fake.Fracc = 0x1F1F;  // the descriptor is writable
  spitest::Put32(Fake.Flash, kQxAltDisableWord, 0x12345600);
  GlobalContext.QxAltDisableValue = 1;
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  uint32_t Word = 0;
  memcpy(&Word, &Fake.Flash[kQxAltDisableWord], 4);
  EXPECT_EQ(Word, 0x12345680u);
  EXPECT_NE(ConsoleText().find("QX ALT DISABLE update verified. \n"), std::string::npos);

  Fake.Trace.clear();
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  EXPECT_EQ(Changes(), 0u);

  GlobalContext.QxAltDisableValue = 0;
  ASSERT_EQ(UpdateQxAltDisable(), 0);
  memcpy(&Word, &Fake.Flash[kQxAltDisableWord], 4);
  EXPECT_EQ(Word, 0x12345600u);
}

TEST_F(Guards, TheStrapNeedsAValidSignatureAndWriteAccess) {
  EXPECT_EQ(UpdateQxAltDisable(), 451);  // the board's descriptor is read-only to the host
  EXPECT_EQ(Changes(), 0u);
  Fake.Fracc = 0x1F1F;
  spitest::Put32(Fake.Flash, 16, 0);
  EXPECT_EQ(UpdateQxAltDisable(), 372);
  EXPECT_NE(ConsoleText().find("\tSignature: INVALID! No more information can be displayed.\n\n"), std::string::npos);
}

}  // namespace
}  // namespace writetest
