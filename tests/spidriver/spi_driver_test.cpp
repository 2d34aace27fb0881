/*
 * Drives the driver's reads, writes, erases, access checks and controller initialization against
 * the simulated controller. The cycles it issued are kept in Spi.Trace as type, address and byte
 * count and compared with the expected ones. The types seen are 0 for reads, 2 for writes, 3 and 4
 * for erases and 6 for the id read, matching the sim fixture's constants. Most tests call Init
 * first to load a part line and identify the board, while the initialization tests load the part
 * file and call SpiControllerInit themselves. Faults are set on the simulated controller before
 * the call under test.
 */
#include "flash/spi_driver.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "tests/spidriver/fixture.h"

namespace spitest {
namespace {

class SpiDriver : public SpiBoard {};

TEST_F(SpiDriver, ReadChunksStopAtFourKilobyteBoundaries) {
  Init();
  for (uint32_t I = 0; I < 100; ++I) Spi.Flash[0xFFE0 + I] = static_cast<uint8_t>(I);
  uint8_t Buffer[100] = {};
  // 0xFFE0 is 32 bytes below a 4 KB boundary, so the first chunk is 32 bytes, then comes a full
  // 64-byte window, then the remaining 4.
  ASSERT_EQ(SpiRead(0xFFE0, Buffer, sizeof(Buffer), 0, 0), 0);
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{0, 0xFFE0, 32}, {0, 0x10000, 64}, {0, 0x10040, 4}}));
  for (uint32_t I = 0; I < 100; ++I) ASSERT_EQ(Buffer[I], I);
}

TEST_F(SpiDriver, WriteChunksStopAtPageBoundariesAndSkipLeadingErasedBytes) {
  Init();
  uint8_t Data[64];
  for (uint32_t I = 0; I < 64; ++I) Data[I] = static_cast<uint8_t>(I);
  // 0x10F0 is 16 bytes below a 256-byte page boundary, so the 64 bytes split into 16 and 48.
  ASSERT_EQ(SpiWrite(0x10F0, Data, sizeof(Data), 0), 0);
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{2, 0x10F0, 16}, {2, 0x1100, 48}}));
  EXPECT_EQ(0, memcmp(&Spi.Flash[0x10F0], Data, 64));

  Spi.Trace.clear();
  Data[0] = Data[1] = 0xFF;
  // The two leading 0xFF bytes need no programming, so the cycle starts two bytes later with 62.
  ASSERT_EQ(SpiWrite(0x90000, Data, sizeof(Data), 0), 0);
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{2, 0x90002, 62}}));
}

TEST_F(SpiDriver, AllErasedDataIssuesNoCycleAndStillReportsCompletion) {
  Init();
  uint8_t Data[64];
  memset(Data, 0xFF, sizeof(Data));
  // With every byte erased no cycle is issued, but the progress line still ends at 100 percent,
  // with the end address 0x10040 and 0KB.
  ASSERT_EQ(SpiWrite(0x10000, Data, sizeof(Data), 1), 0);
  EXPECT_TRUE(Spi.Trace.empty());
  EXPECT_NE(ConsoleText().find("- Programming Flash [0x0010040]     0KB of     0KB - 100 percent complete.\r"),
            std::string::npos);
}

TEST_F(SpiDriver, SkippingErasedBytesStopsAtTheEndOfTheBuffer) {
  Init();
  // Exactly sized, so a skip past the last byte is caught by the address sanitizer.
  auto Data = std::make_unique<uint8_t[]>(5);
  const uint8_t Bytes[5] = {0x12, 0x34, 0xFF, 0xFF, 0xFF};
  memcpy(Data.get(), Bytes, 5);
  // Trailing 0xFF bytes are programmed with the rest, so the cycle covers all five.
  ASSERT_EQ(SpiWrite(0xA0000, Data.get(), 5, 0), 0);
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{2, 0xA0000, 5}}));
  Spi.Trace.clear();
  memset(Data.get(), 0xFF, 5);
  // A buffer holding only 0xFF is skipped to its end without a cycle.
  ASSERT_EQ(SpiWrite(0xA0010, Data.get(), 5, 0), 0);
  EXPECT_TRUE(Spi.Trace.empty());
}

TEST_F(SpiDriver, ReadProgressPrintsOncePerWholePercent) {
  Init();
  VerboseOption = 1;
  std::vector<uint8_t> Buffer(64 * 1024);
  // 64 KB at 64 bytes per chunk is 1024 chunks. A line is printed first and then each time a new
  // whole percent is reached, 101 lines in all, the last at 0x90000.
  ASSERT_EQ(SpiRead(0x80000, Buffer.data(), static_cast<uint32_t>(Buffer.size()), 1, 1), 0);
  const std::string Text = ConsoleText();
  size_t Lines = 0;
  for (size_t At = Text.find("- Verifying Flash ["); At != std::string::npos; At = Text.find("- Verifying", At + 1)) {
    ++Lines;
  }
  EXPECT_EQ(Lines, 101u);  // 1024 chunks: the first line, then one for each whole percent reached
  EXPECT_NE(Text.find("- Verifying Flash [0x0090000]    64KB of    64KB - 100 percent complete.\r"), std::string::npos);
}

TEST_F(SpiDriver, BlockEraseRunsOneFourKilobyteCycleForEachStep) {
  // The part names 64 KB blocks but the board erases 4 KB per cycle, so one block takes 16 type-3
  // cycles of 4096 bytes, 65536 bytes in all.
  Init("Big,0xEF4014,8388608,65536,0xD8,64,0\n");
  Spi.Flash[0x80000] = 0;
  Spi.Flash[0x8FFFF] = 0;
  Spi.Flash[0x90000] = 0;
  ASSERT_EQ(SpiEraseBlock(0x80000), 0);
  ASSERT_EQ(Spi.Trace.size(), 16u);
  for (uint32_t I = 0; I < 16; ++I) EXPECT_EQ(Spi.Trace[I], (Cycle{3, 0x80000 + 4096 * I, 4096}));
  EXPECT_EQ(Spi.Flash[0x8FFFF], 0xFF);
  // The first byte after the block is untouched.
  EXPECT_EQ(Spi.Flash[0x90000], 0);
}

TEST_F(SpiDriver, AnEraseStepLargerThanTheBlockIsRefusedBeforeGo) {
  // The part file names 4 KB blocks for a chip whose controller erases 64 KB at a time: the
  // erase would take 60 KB nobody asked for.
  Init();
  Spi.Controller().faults().cycle_type_readback = 4;
  Spi.Flash[0x80000] = 0;
  // With type 4 read back, a direct 4096-byte erase fails with 339 and the block erase fails with
  // 317. Neither reaches go, so no type-3 cycle is traced and the byte stays 0.
  EXPECT_EQ(SpiRunCycle(0x80000, nullptr, 4096, CycleErase, 0, 0), 339);
  EXPECT_EQ(SpiEraseBlock(0x80000), 317);
  EXPECT_EQ(CyclesOf(Spi.Trace, 3), std::vector<Cycle>{});
  EXPECT_EQ(Spi.Flash[0x80000], 0);
}

TEST_F(SpiDriver, MisalignedBlockEraseReportsTheAddress) {
  Init("Big,0xEF4014,8388608,65536,0xD8,64,0\n");
  EXPECT_EQ(SpiEraseBlock(0x1000), 332);
  // 0x1000 is not a multiple of the 65536-byte block, and nothing is issued.
  EXPECT_EQ(ConsoleText(), "\nError 333: The address 0x00001000 of the block to erase is not aligned correctly.\n");
  EXPECT_TRUE(Spi.Trace.empty());
}

TEST_F(SpiDriver, SmallEraseBlockKeepsTheRestOfItsFourKilobyteUnit) {
  // 256-byte blocks are smaller than the 4 KB erase unit. The unit at 0x81000 is erased once, and
  // all of it except 0x81100 to 0x811FF is written back.
  Init("Tiny,0xEF4014,8388608,256,0x81,1,0\n");
  for (uint32_t A = 0x80000; A < 0x82000; ++A) Spi.Flash[A] = static_cast<uint8_t>(A);
  ASSERT_EQ(SpiEraseBlock(0x81100), 0);
  for (uint32_t A = 0x80000; A < 0x82000; ++A) {
    const bool InBlock = A >= 0x81100 && A < 0x81200;
    ASSERT_EQ(Spi.Flash[A], InBlock ? 0xFF : static_cast<uint8_t>(A)) << std::hex << A;
  }
  // Only the type-3 cycles are compared, not the reads and writes around the erase.
  EXPECT_EQ(CyclesOf(Spi.Trace, 3), (std::vector<Cycle>{{3, 0x81000, 4096}}));
}

TEST_F(SpiDriver, ARetriedSmallBlockEraseWritesBackTheCopyReadBeforeTheFirstErase) {
  Init("Tiny,0xEF4014,8388608,256,0x81,1,0\n");
  for (uint32_t A = 0x81000; A < 0x82000; ++A) Spi.Flash[A] = static_cast<uint8_t>(A);
  // The write-back's second program cycle fails after the unit was erased.
  Spi.Controller().faults().rules.push_back(
      {sim::SpiCycleKind::kWrite, Spi.Controller().CycleCount(sim::SpiCycleKind::kWrite) + 2, {},
       sim::SpiFaultAction::kFcerr});
  // The rule fails, with FCERR, the second write cycle counted from now, which comes after the
  // unit was erased. The erase reports 317, and the unit's last byte is still 0xFF.
  EXPECT_EQ(SpiEraseBlock(0x81100), 317);
  EXPECT_EQ(Spi.Flash[0x81FFF], 0xFF);  // not yet written back
  // The retry must restore the bytes read before the first erase, since the flash itself now holds
  // 0xFF over part of the unit.
  ASSERT_EQ(SpiEraseBlock(0x81100), 0);
  for (uint32_t A = 0x81000; A < 0x82000; ++A) {
    const bool InBlock = A >= 0x81100 && A < 0x81200;
    ASSERT_EQ(Spi.Flash[A], InBlock ? 0xFF : static_cast<uint8_t>(A)) << std::hex << A;
  }
}

class SixtyFourKilobyteChip : public SpiBoard {
 protected:
  // Builds the board with one chip whose id bytes match the part line's 0x202014, a size of one
  // MiB and an erase size of 65536.
  SixtyFourKilobyteChip() : SpiBoard({{0x20, 0x20, 0x14, kMiB, 65536}}) {}
};

TEST_F(SixtyFourKilobyteChip, ABlockEraseIsOneCycleOfTheChipsBlock) {
  Init("M25P80,0x202014,8388608,65536,0xD8,64,0\n");
  Spi.Flash[0x80000] = 0;
  Spi.Flash[0x8FFFF] = 0;
  Spi.Flash[0x90000] = 0;
  ASSERT_EQ(SpiEraseBlock(0x80000), 0);
  // This chip erases 64 KB, so the block is one type-4 cycle.
  EXPECT_EQ(Spi.Trace, (std::vector<Cycle>{{4, 0x80000, 65536}}));
  EXPECT_EQ(Spi.Flash[0x8FFFF], 0xFF);
  EXPECT_EQ(Spi.Flash[0x90000], 0);
}

TEST_F(SpiDriver, EraseWithoutAnIdentifiedComponentIsRefused) {
  Init();
  // With no component left there is no erase size, so the erase fails with 332 before any cycle.
  memset(Components, 0, sizeof(Components));
  ComponentCount = 0;
  EXPECT_EQ(SpiEraseBlock(0x80000), 332);  // no erase size to align to
  EXPECT_TRUE(Spi.Trace.empty());
}

TEST_F(SpiDriver, EndOfFlashChecksCannotWrap) {
  Init();
  uint8_t Buffer[0x20] = {};
  // 0xFFFFFFF0 plus 0x20 wraps to 0x10 in 32 bits, yet the checks still see a range past the end.
  // 0xFFFF0 plus 0x20 ends 0x10 bytes past one MiB.
  EXPECT_EQ(SpiRead(0xFFFFFFF0, Buffer, sizeof(Buffer), 0, 0), 319);
  EXPECT_EQ(SpiWrite(0xFFFFFFF0, Buffer, sizeof(Buffer), 0), 330);
  EXPECT_EQ(SpiRead(0xFFFF0, Buffer, sizeof(Buffer), 0, 0), 319);
  // 0xFFFFF000 plus 0x2000 also wraps, and the access check returns 1.
  EXPECT_EQ(SpiCheckAccess(0xFFFFF000, 0x2000, 0), 1);
  EXPECT_TRUE(Spi.Trace.empty());
}

TEST_F(SpiDriver, EraseBeyondTheEndOfFlash) {
  Init();
  // 0x100000 is the first address past the flash.
  EXPECT_EQ(SpiEraseBlock(0x100000), 331);
  EXPECT_EQ(SpiEraseBlock(0xFFFFF000), 331);
}

TEST_F(SpiDriver, AccessChecksCoverEveryFourKilobyteUnitTouched) {
  Init();
  struct Case {
    uint32_t Address, Length;
    int32_t Write;
    uint32_t Fracc;
    ToolStatus Expected;
  } Cases[] = {
      {0x80000, 0x1000, 0, kBoardFracc, 0},
      {0x80000, 0x1000, 1, kBoardFracc, 0},
      {0x3000, 0x10, 1, kBoardFracc, 1},  // QX: no host write
      {0x7F000, 0x2000, 0, kBoardFracc, 0},  // QX into BIOS, both readable
      {0x7F000, 0x2000, 0, kBoardFracc & ~(1u << 2), 1},
      {0x2000, 0x1001, 0, kBoardFracc & ~(1u << 2), 1},  // the last byte reaches QX
      {0x0FFF, 2, 0, kBoardFracc & ~(1u << 3), 1},  // two bytes, two units: descriptor and GbE
      {0x0FFF, 1, 0, kBoardFracc & ~(1u << 3), 0},
      {0x2FFF, 2, 1, kBoardFracc, 1},  // GbE writable, QX not
  };
  // Every 4 KB unit from the first byte to the last is checked. 0x2000 plus 0x1001 reaches 0x3000
  // in QX. 0x0FFF with two bytes touches the descriptor and GbE, while one byte touches the
  // descriptor only.
  for (const Case &C : Cases) {
    Spi.SetFracc(C.Fracc);
    EXPECT_EQ(SpiCheckAccess(C.Address, C.Length, C.Write), C.Expected)
        << std::hex << C.Address << " " << C.Length << " " << C.Write;
  }
}

TEST_F(SpiDriver, ProtectedRangesRefuseTheirDirectionOnly) {
  Init();
  VerboseOption = 1;
  // Bit 31 protects writes, and a base and limit of 0x81 cover the unit 0x81000-0x81FFF.
  Spi.SetProtectedRange(2, 1u << 31 | 0x0081 << 16 | 0x0081);  // write-protects 0x81000-0x81FFF
  EXPECT_EQ(SpiCheckAccess(0x80000, 0x1001, 0), 0);
  // A read that runs into the range passes. A two-byte write from 0x80FFF reaches 0x81000 and
  // fails with 316, and verbose output names the strap to lower.
  EXPECT_EQ(SpiCheckAccess(0x80FFF, 2, 1), 316);
  EXPECT_NE(ConsoleText().find("Please assert Flash Descriptor Override Strap (GPIO33) to low"), std::string::npos);
  uint8_t Byte = 0;
  EXPECT_EQ(SpiRead(0x81000, &Byte, 1, 0, 0), 0);
  EXPECT_EQ(SpiEraseBlock(0x81000), 316);
  Spi.SetProtectedRange(2, Spi.ProtectedRange(2) | 1u << 15);
  // Bit 15 adds read protection, so now the one-byte read fails too.
  EXPECT_EQ(SpiRead(0x81000, &Byte, 1, 0, 0), 316);
}

TEST_F(SpiDriver, NoHostAccessGivesTheOperationsOwnError) {
  Init();
  Spi.SetFracc(0);
  uint8_t Byte = 0;
  EXPECT_EQ(SpiRead(0x3000, &Byte, 1, 0, 0), 318);
  EXPECT_EQ(SpiEraseBlock(0x3000), 334);
  // An address past the end gives 319 even with no host access, so the range is checked before
  // FRACC.
  EXPECT_EQ(SpiRead(0x200000, &Byte, 1, 0, 0), 319);
}

TEST_F(SpiDriver, CycleFailures) {
  Init();
  uint8_t Buffer[4] = {};
  // 2 and 4 are the bits the sim fixture names FCERR and AEL. Each, raised on the next cycle,
  // makes the cycle return its own code, and makes the read and write return 317.
  Spi.FailNextCycle(2);
  EXPECT_EQ(SpiRunCycle(0x80000, Buffer, 4, CycleRead, 0, 0), 341);
  Spi.FailNextCycle(4);
  EXPECT_EQ(SpiRunCycle(0x80000, Buffer, 4, CycleRead, 0, 0), 340);
  Spi.FailNextCycle(2);
  EXPECT_EQ(SpiRead(0x80000, Buffer, 4, 0, 0), 317);
  Spi.FailNextCycle(2);
  EXPECT_EQ(SpiWrite(0x80000, Buffer, 4, 0), 317);
  Spi.SetCycleTypeReadback(5);
  // An erase whose cycle type reads back as 5 fails with 339; passing nullopt restores the normal
  // readback.
  EXPECT_EQ(SpiRunCycle(0x80000, nullptr, 4096, CycleErase, 0, 0), 339);
  Spi.SetCycleTypeReadback(std::nullopt);
  // With hardware sequencing off, every read, write and erase fails with 320.
  HwSequencingInUse = 0;
  EXPECT_EQ(SpiRead(0x80000, Buffer, 4, 0, 0), 320);
  EXPECT_EQ(SpiWrite(0x80000, Buffer, 4, 0), 320);
  EXPECT_EQ(SpiEraseBlock(0x80000), 320);
}

TEST_F(SpiDriver, StuckControllerTimesOut) {
  const time_t Before = time(nullptr);
  // Moves the virtual clock 5 seconds on. If time() does not follow, the timeouts cannot be
  // reached and the test is skipped.
  Machine.clock().Advance(5000000000ull);
  if (time(nullptr) - Before < 5) GTEST_SKIP() << "time() does not follow the virtual clock in this build";
  Init();
  VerboseOption = 1;
  struct Case {
    bool StuckBusy, DoneNeverSets;
    uint32_t ErrorBits;
    const char *Text;
  } Cases[] = {
      {true, false, 0, "\nTime out waiting for hardware to become available!\n"},
      {false, true, 0, "\nTime out waiting for hardware to complete operation!\n"},
      // An error bit without "cycle done" is no finished cycle.
      {false, true, 2, "\nTime out waiting for hardware to complete operation!\n"},
      {false, true, 4, "\nTime out waiting for hardware to complete operation!\n"},
  };
  // Each case gives 337 and a message naming the wait that ran out: busy before the cycle, or no
  // done after it, even when FCERR or AEL is set.
  for (const Case &C : Cases) {
    ResetConsole();
    Spi.SetStuckBusy(C.StuckBusy);
    Spi.SetDoneNeverSets(C.DoneNeverSets);
    Spi.FailNextCycle(C.ErrorBits);
    uint8_t Buffer[4] = {};
    EXPECT_EQ(SpiRunCycle(0x80000, Buffer, 4, CycleRead, 0, 0), 337) << C.Text << C.ErrorBits;
    EXPECT_EQ(ConsoleText(), C.Text);
  }
}

TEST_F(SpiDriver, InitIdentifiesComponentsAndListsRegions) {
  VerboseOption = 1;
  ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", kBoardPartLine).c_str()), 0);
  ASSERT_EQ(SpiControllerInit(kSpiBar, 16), 0);
  EXPECT_EQ(ComponentCount, 1u);
  EXPECT_EQ(g_TotalFlashMemorySize, kMiB);
  EXPECT_EQ(g_AvailableSpiMemory, kMiB);
  EXPECT_EQ(DescriptorValid, 1u);
  EXPECT_EQ(HwSequencingInUse, 1u);
  // The expected text lists the part found by its JEDEC id and the five region registers as
  // programmed.
  EXPECT_EQ(ConsoleText(),
            "Reading HSFSTS register... Flash Descriptor: Valid \n"
            "\n\t--- Flash Devices Found ---\n"
            "\tW25Q80\tID:0xEF4014\tSize: 1024KB (8192Kb)\n\n"
            "Using hardware sequencing.\n"
            "\nRegion Limits as programmed into the SPI Registers \n"
            "    FREG0 -  DESC       Region:Base: 0x00000000, Limit: 0x00000FFF\n"
            "    FREG1 -  BIOS       Region:Base: 0x00080000, Limit: 0x000FFFFF\n"
            "    FREG2 -  QXUNIT     Region:Base: 0x00003000, Limit: 0x0007FFFF\n"
            "    FREG3 -  GbE        Region:Base: 0x00001000, Limit: 0x00002FFF\n"
            "    FREG4 -  PDR        Region:Not present\n"
            "Address Limit 0x100000    Maximum Memory 1024kB \n\n");
  FlashPartDef Part = {};
  EXPECT_EQ(GetFlashPartDef(0, &Part), 0);
  EXPECT_STREQ(Part.Name, "W25Q80");
  // Index 1 is past the single component and gives 326.
  EXPECT_EQ(GetFlashPartDef(1, &Part), 326);
}

TEST_F(SpiDriver, AvailableMemoryEndsAtTheHighestRegion) {
  // BIOS word 0x007F0010 runs from 0x10000 to 0x7FFFF, the highest of the present regions, so the
  // available memory ends at 0x80000 although the flash is larger.
  const uint32_t Regions[5] = {0x00000000, 0x007F0010, 0x000F0003, 0x00020001, 0x00007FFF};
  WriteDescriptor(Spi.Flash, 16, 0x01, 1, Regions, 5);
  Init();
  EXPECT_EQ(g_AvailableSpiMemory, 0x80000u);
}

class TwoChips : public SpiBoard {
 protected:
  TwoChips() : SpiBoard({{0xEF, 0x40, 0x14, kMiB}, {0xC2, 0x20, 0x14, kMiB}}) {}
};

TEST_F(TwoChips, SecondComponentStartsAtTheEndOfTheFirst) {
  ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", std::string(kBoardPartLine) +
                                                            "MX25L80,0xC22014,8388608,4096,0x20,64,0\n")
                                  .c_str()),
            0);
  ASSERT_EQ(SpiControllerInit(kSpiBar, 16), 0);
  EXPECT_EQ(ComponentCount, 2u);
  EXPECT_EQ(g_TotalFlashMemorySize, 2 * kMiB);
  // Each component's id is read with one 5-byte type-6 cycle at its own start, the second at kMiB.
  EXPECT_EQ(CyclesOf(Spi.Trace, 6), (std::vector<Cycle>{{6, 0, 5}, {6, kMiB, 5}}));
  FlashPartDef Part = {};
  ASSERT_EQ(GetFlashPartDef(1, &Part), 0);
  EXPECT_STREQ(Part.Name, "MX25L80");
}

TEST_F(TwoChips, ComponentsMustShareTheirCommandSet) {
  ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", std::string(kBoardPartLine) +
                                                            "MX25L80,0xC22014,8388608,65536,0xD8,64,0\n")
                                  .c_str()),
            0);
  // The second part names a 65536-byte block and opcode 0xD8, where the MX25L80 line of the
  // previous test named 4096 and 0x20; initialization fails with 308.
  EXPECT_EQ(SpiControllerInit(kSpiBar, 16), 308);
}

TEST_F(SpiDriver, UnknownChipsAndBinaryTablesFindNoPart) {
  ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", "Other,0x123456,8388608,4096,0x20,64,0\n").c_str()), 0);
  // A part file that matches no chip's id makes initialization fail with 338, and no part
  // definition is available.
  EXPECT_EQ(SpiControllerInit(kSpiBar, 16), 338);
  FlashPartDef Part = {};
  EXPECT_EQ(GetFlashPartDef(0, &Part), 325);

  std::string Table(0x4A, '\0');
  const uint32_t Header[2] = {0xDEADBEEF, 2};
  memcpy(&Table[0x40], Header, 8);
  Table[0x48] = 1;
  Table += std::string("\xEF\x40\x14\x25\x20\x00\x00", 7);
  // The binary table loads but also matches no chip, and it is unloaded at the end of the test.
  ASSERT_EQ(LoadFlashPartFile(WriteFile("vsccommn.bin", Table).c_str()), 0);
  EXPECT_EQ(SpiControllerInit(kSpiBar, 16), 338);
  SpiUnloadVsccTables();
}

TEST_F(SpiDriver, InvalidDescriptorLeavesHardwareSequencingOff) {
  Spi.SetDescriptorValid(false);
  ASSERT_EQ(LoadFlashPartFile(WriteFile("chipdefs.txt", kBoardPartLine).c_str()), 0);
  // When the controller reports the descriptor invalid, initialization fails with 386 and says so
  // on the console.
  EXPECT_EQ(SpiControllerInit(kSpiBar, 16), 386);
  EXPECT_NE(ConsoleText().find("Flash Descriptor: Invalid \n"), std::string::npos);
}

}  // namespace
}  // namespace spitest
