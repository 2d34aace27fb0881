/*
 * Checks how the driver finds descriptor regions, reads words from them and reads the master
 * access words, on the default board and on descriptors written by the tests. A lookup prints an
 * absent-region warning only when that region differs from the previous absent one, while invalid
 * region bits are reported on every call. The field helpers at the end are checked on words with
 * neighbouring bits set, so a mask that is too wide shows up as a wrong address.
 */
#include "flash/regions.h"

#include <gtest/gtest.h>

#include "flash/descriptor_words.h"
#include "tests/spidriver/fixture.h"

namespace spitest {
namespace {

class Regions : public SpiBoard {};

TEST_F(Regions, LocatesRegionsFromTheDescriptor) {
  // Init reads the descriptor. Each region's size is its last byte plus one minus its base: QX
  // runs from 0x3000 to 0x7FFFF, which is 0x7D000 bytes.
  Init();
  struct Case {
    uint32_t Bit;
    ToolStatus Expected;
    uint32_t Base, Size;
  } Cases[] = {
      {FlashRegionDescriptor, 0, 0, 0x1000},
      {FlashRegionBios, 0, 0x80000, 0x80000},
      {FlashRegionQx, 0, 0x3000, 0x7D000},
      {FlashRegionGbe, 0, 0x1000, 0x2000},
      {FlashRegionPdr, 329, 0, 0},
      {FlashRegionEmbeddedController, 329, 0, 0},
  };
  for (const Case &C : Cases) {
    uint32_t Base = 0, Size = 0;
    EXPECT_EQ(SpiGetRegionLocation(C.Bit, &Base, &Size), C.Expected) << C.Bit;
    if (C.Expected == 0) {
      EXPECT_EQ(Base, C.Base) << C.Bit;
      EXPECT_EQ(Size, C.Size) << C.Bit;
    }
  }
}

TEST_F(Regions, MapWordFollowsTheSignatureWhereverThePlatformPutsIt) {
  // A platform whose descriptor starts at 0: the map word is at 4, and 0x14 holds something else.
  UsePlatform(6, 0, 5);
  // Leaves the first 0x100 bytes erased and writes the descriptor with its signature at offset 0,
  // so its map word sits at 4.
  std::fill(Spi.Flash.begin(), Spi.Flash.begin() + 0x100, 0xFF);
  WriteDescriptor(Spi.Flash, 0, 0x01, 1, kBoardRegions, 5);
  Put32(Spi.Flash, 0x14, 0x00200000);  // would put the region section at 0x200
  Init(kBoardPartLine, 0);
  uint32_t Base = 0, Size = 0;
  // GbE is still found at 0x1000, so the region section was taken from the map word beside the
  // signature and not from 0x14.
  ASSERT_EQ(SpiGetRegionLocation(FlashRegionGbe, &Base, &Size), 0);
  EXPECT_EQ(Base, 0x1000u);
  EXPECT_EQ(Size, 0x2000u);
}

TEST_F(Regions, RegionWordEdgeCases) {
  // Region words in the order descriptor, BIOS, QX, GbE, PDR. QX 0x00100010 has base and limit
  // 0x10, giving 0x10000 to 0x10FFF. GbE 0x00000001 has base 1 and limit 0, a limit below its
  // base, so it is absent.
  const uint32_t Words[5] = {0x00000000, 0x00FF0080, 0x00100010, 0x00000001, 0x00007FFF};
  WriteDescriptor(Spi.Flash, 16, 0x01, 1, Words, 5);
  Init();
  uint32_t Base = 0, Size = 0;
  ASSERT_EQ(SpiGetRegionLocation(FlashRegionQx, &Base, &Size), 0);
  EXPECT_EQ(Base, 0x10000u);
  EXPECT_EQ(Size, 0x1000u);
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionGbe, &Base, &Size), 329);
  EXPECT_EQ(ConsoleText(), "GbE Region does not exist.\n");
}

TEST_F(Regions, AbsentRegionWarningsArePrintedOncePerRegionInARow) {
  const uint32_t Words[5] = {0x00000000, 0x00FF0080, 0x007F0003, 0x00000001, 0x00007FFF};
  WriteDescriptor(Spi.Flash, 16, 0x01, 1, Words, 5);
  Init();
  uint32_t Base = 0, Size = 0;
  // The second PDR lookup in a row prints nothing; once GbE comes between, PDR is reported again.
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionPdr, &Base, &Size), 329);
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionPdr, &Base, &Size), 329);
  EXPECT_EQ(ConsoleText(), "PDR Region does not exist.\n");
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionGbe, &Base, &Size), 329);
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionPdr, &Base, &Size), 329);
  EXPECT_EQ(ConsoleText(), "PDR Region does not exist.\nGbE Region does not exist.\nPDR Region does not exist.\n");
}

TEST_F(Regions, UnknownBitsAreReportedEveryTime) {
  Init();
  uint32_t Base = 0, Size = 0;
  // Bits that name no region give 328 and the full error report on each call, unlike an absent
  // region.
  EXPECT_EQ(SpiGetRegionLocation(3, &Base, &Size), 328);
  EXPECT_EQ(SpiGetRegionLocation(3, &Base, &Size), 328);
  EXPECT_EQ(SpiGetRegionLocation(0x1000, &Base, &Size), 328);
  const std::string Once = "\nError 328: Invalid descriptor region.\n";
  EXPECT_EQ(ConsoleText(), Once + Once + Once);
}

TEST_F(Regions, NoValidDescriptorIsReportedOnce) {
  Init();
  DescriptorValid = 0;
  uint32_t Base = 0, Size = 0;
  // Without a valid descriptor the report is printed on the first call only.
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionBios, &Base, &Size), 328);
  EXPECT_EQ(SpiGetRegionLocation(FlashRegionBios, &Base, &Size), 328);
  EXPECT_EQ(ConsoleText(), "\nError 328: Invalid descriptor region.\n");
}

TEST_F(Regions, RegionWordsAndTheirReadErrors) {
  Init();
  Spi.Flash[0x100A] = 0x12;
  Spi.Flash[0x100B] = 0x34;
  uint16_t Word = 0;
  ASSERT_EQ(SpiReadRegionWord(FlashRegionGbe, 10, &Word), 0);
  // The region read makes the byte at the lower address the low byte of the word; the GbE helper
  // gives the same two bytes the other way round.
  EXPECT_EQ(Word, 0x3412);
  ASSERT_EQ(ReadGbeRegionWordAt10(&Word), 0);
  EXPECT_EQ(Word, 0x1234);
  uint32_t Dword = 0;
  Put32(Spi.Flash, 0x80010, 0xCAFEF00D);
  // BIOS starts at 0x80000, so offset 0x10 reads the dword written at 0x80010.
  ASSERT_EQ(SpiReadRegionDword(FlashRegionBios, 0x10, &Dword), 0);
  EXPECT_EQ(Dword, 0xCAFEF00Du);
  // A null output pointer is refused with 3.
  EXPECT_EQ(SpiReadRegionWord(FlashRegionGbe, 0, nullptr), 3);

  Spi.SetFracc(Spi.Fracc() & ~(1u << 2));  // QX no longer readable
  EXPECT_EQ(SpiReadRegionWord(FlashRegionQx, 0, &Word), 318);
  // Both refused reads return 318, but the report appears once, at the very start of the console.
  EXPECT_EQ(SpiReadRegionWord(FlashRegionQx, 2, &Word), 318);
  EXPECT_EQ(ConsoleText().find("\nError 318: The host CPU does not have read access"), 0u);
  EXPECT_EQ(ConsoleText().rfind("\nError 318:"), 0u);
}

TEST_F(Regions, MasterAccessWords) {
  Init();
  // The extra FRACC bit must come back unchanged in the fifth output.
  Spi.SetFracc(kBoardFracc | 0x1000);
  uint32_t M1 = 0, M2 = 0, M3 = 0, M5 = 0, Fracc = 0;
  ASSERT_EQ(ReadDescriptorComponentWords(&M1, &M2, &M3, &M5, &Fracc, 16), 0);
  EXPECT_EQ(M1, kBoardMasters[0]);
  EXPECT_EQ(M2, kBoardMasters[1]);
  EXPECT_EQ(M3, kBoardMasters[2]);
  EXPECT_EQ(M5, kBoardMasters[4]);
  EXPECT_EQ(Fracc, kBoardFracc | 0x1000);
  // A null output makes the whole read fail with -1.
  EXPECT_EQ(ReadDescriptorComponentWords(&M1, nullptr, &M3, &M5, &Fracc, 16), -1);
  uint32_t Words[6] = {};
  ASSERT_EQ(ReadMasterAccessWords(Words, &Fracc, 16), 0u);
  EXPECT_EQ(0, memcmp(Words, kBoardMasters, sizeof(Words)));

  // The host master word is at 0x80 and master 5 at 0x90. Bit 10 is QX in the read field and bit
  // 22 is QX in the write field, as the FLMSTR case below shows.
  Put32(Spi.Flash, 0x80, 1u << 10);
  Put32(Spi.Flash, 0x90, 1u << 22);
  uint32_t Read = 9, Write = 9;
  ASSERT_EQ(GetHostQxRegionAccess(&Read, &Write, 16), 0);
  EXPECT_EQ(Read, 1u);
  EXPECT_EQ(Write, 0u);
  ASSERT_EQ(GetMaster5QxRegionAccess(&Read, &Write, 16), 0);
  EXPECT_EQ(Read, 0u);
  EXPECT_EQ(Write, 1u);
  DescriptorValid = 0;
  // Without a valid descriptor the access query fails with 328.
  EXPECT_EQ(GetHostQxRegionAccess(&Read, &Write, 16), 328);
}

// The descriptor's words carry bits beyond their fields (bits 15 and 31 of a region word, the
// region count in bits 24-26 of FLMAP0); none of them may leak into an address.
TEST(DescriptorWords, FieldsIgnoreTheBitsAroundThem) {
  struct Case {
    const char *Name;
    uint32_t Word;
    bool Present;
    uint32_t Base, LastByte;
  } Cases[] = {
      {"ReservedBitsSet", 0x80208001, true, 0x1000, 0x20FFF},
      {"HighestBlocks", 0x7FFF7FFF, true, 0x7FFF000, 0x7FFFFFF},
      {"LimitBelowBase", 0x7FFE7FFF, false, 0x7FFF000, 0x7FFEFFF},
      {"BothZero", 0x00000000, true, 0, 0xFFF},
  };
  // 0x80208001 has base 0x0001 and limit 0x0020 with bits 15 and 31 set, giving 0x1000 to 0x20FFF.
  // 0x7FFE7FFF has a limit one block below its base, so it is absent although both ends still
  // decode.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(RegionPresent(C.Word), C.Present);
    EXPECT_EQ(RegionBase(C.Word), C.Base);
    EXPECT_EQ(RegionLastByte(C.Word), C.LastByte);
  }
  // Region count 8 in bits 24-26 and bits 10-15 set around three components at 0xFF0, regions at 0xFF0.
  const uint32_t Flmap0 = 0x07FFFEFF;
  // The low byte 0xFF times 16 is the component section 0xFF0, and bits 8-9 hold 2, meaning three
  // components. Bits 16-23 give the region section 0xFF0, and region word 2 lies 8 bytes into it.
  EXPECT_EQ(DescriptorComponentSection(Flmap0), 0xFF0u);
  EXPECT_EQ(DescriptorComponentCount(Flmap0), 3u);
  EXPECT_EQ(RegionWordAddress(Flmap0, 2), 0xFF8u);
  // The master section byte 0x04 times 16 is 0x40, and master 4 lies 4 words further on.
  EXPECT_EQ(MasterWordAddress(0xFFFFFF04, 4), 0x50u);
  // FLMSTR: ID 0x01, the host reads regions 0 to 2 and writes region 2 alone.
  const uint32_t Master = 0x00400701;
  EXPECT_EQ(MasterRequesterId(Master), 0x01u);
  EXPECT_EQ(MasterReadAccess(Master), 0x007u);
  EXPECT_EQ(MasterWriteAccess(Master), 0x004u);
  EXPECT_EQ(MasterMayRead(Master, 2), 1u);
  EXPECT_EQ(MasterMayWrite(Master, 1), 0u);
  EXPECT_EQ(MasterMayWrite(Master, 2), 1u);
}

}  // namespace
}  // namespace spitest
