/*
 * Tests how flash writes handle the two GbE banks on a simulated SPI board. It checks which bank's
 * MAC and IDs survive a region write, how checksums are recomputed, and how UpdateGbeChecksums
 * widens a write so that each valid bank header it touches ends with its checksum word. The
 * fixture lays out two valid banks in flash before Init, each built by MakeBank so that its first
 * 64 words sum to 0xBABA. Tests then write an image or call UpdateGbeChecksums directly, and check
 * the result with BankSum.
 */
#include "flash/gbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "flash/image_write.h"
#include "flash/regions.h"
#include "tests/flashwrite/fixture.h"

namespace writetest {
namespace {

using spitest::ConsoleText;

// Values a write may keep from a bank: six MAC bytes and four ID bytes. The tests read them back
// at raw offsets 0 and 22 from the bank start.
struct BankValues {
  uint8_t Mac[6];
  uint8_t Ids[4];
};
// The two board banks differ in MAC and IDs, so a test can tell which bank's values landed where.
// The image carries a third set, so any byte it overwrote shows.
constexpr BankValues kBoardBank1 = {{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x01}, {0x11, 0x22, 0x33, 0x44}};
constexpr BankValues kBoardBank2 = {{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0x02}, {0x55, 0x66, 0x77, 0x88}};
constexpr BankValues kImageValues = {{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00}, {0x99, 0x99, 0x99, 0x99}};

// Adds the first 128 bytes as 64 little-endian words, wrapping at 16 bits; bytes 0x34, 0x12 count
// as 0x1234. A valid header totals 0xBABA.
uint16_t BankSum(const uint8_t *Bank) {
  uint16_t Sum = 0;
  for (uint32_t Word = 0; Word < 64; ++Word) Sum = static_cast<uint16_t>(Sum + (Bank[2 * Word] | Bank[2 * Word + 1] << 8));
  return Sum;
}

// A bank header: filler bytes, the values, a validity byte and a correct checksum.
void MakeBank(uint8_t *Bank, const BankValues &Values, uint8_t Validity, uint8_t Seed) {
  // The filler depends on the seed, so the two flash banks and the two image banks each get
  // different filler bytes.
  for (uint32_t I = 0; I < 0x1000; ++I) Bank[I] = static_cast<uint8_t>(I * 3 + Seed);
  memcpy(Bank + kGbeMacOffset, Values.Mac, 6);
  memcpy(Bank + kGbeIdsOffset, Values.Ids, 4);
  Bank[kGbeValidityOffset] = Validity;
  // The checksum word is zeroed before summing so its old contents stay out of the sum. Example:
  // if the other 63 words sum to 0x1234, the stored word is 0xBABA - 0x1234 = 0xA886, written as
  // 0x86 then 0xA8.
  Bank[126] = Bank[127] = 0;
  const uint16_t Checksum = static_cast<uint16_t>(0xBABA - BankSum(Bank));
  Bank[126] = static_cast<uint8_t>(Checksum);
  Bank[127] = static_cast<uint8_t>(Checksum >> 8);
}

class Gbe : public WriteBoard {
 protected:
  void SetUp() override {
    WriteBoard::SetUp();
    // Both flash banks start valid, since bits 7-6 of 0x80 and 0xBF are 10. They are laid out
    // before Init runs.
    MakeBank(&Spi.Flash[kGbeBank1], kBoardBank1, 0x80, 1);
    MakeBank(&Spi.Flash[kGbeBank2], kBoardBank2, 0xBF, 2);
    Init();
  }

  // A GbE region image (two banks) carrying generic values.
  std::vector<uint8_t> GbeImage(uint8_t Validity1 = 0x80, uint8_t Validity2 = 0x80) {
    // Bank 2 of the image begins at offset 0x1000, in line with the single 0x2000-byte write from
    // kGbeBank1 below.
    std::vector<uint8_t> Image(0x2000);
    MakeBank(&Image[0], kImageValues, Validity1, 7);
    MakeBank(&Image[0x1000], kImageValues, Validity2, 8);
    return Image;
  }

  ToolStatus WriteGbeRegion(const std::vector<uint8_t> &Image) {
    WriteBytes("gbe.bin", Image);
    GlobalContext.Region = FlashRegionGbe;
    // One 0x2000-byte write from kGbeBank1 covers both image banks. The GbE region option makes
    // both banks count when checksums are fixed.
    return WriteFileToFlash("gbe.bin", kGbeBank1, 0x2000);
  }

  const uint8_t *FlashAt(uint32_t Address) const { return &Spi.Flash[Address]; }
};

TEST_F(Gbe, AGbeWriteKeepsEachBanksMacAndIdsAndFixesBothChecksums) {
  // With both save options on, each bank should keep its own board MAC and IDs rather than the
  // image's, so each changed header needs a new checksum.
  GlobalContext.SaveMac = 1;
  GlobalContext.SaveSxid = 1;
  VerboseOption = 1;
  ASSERT_EQ(WriteGbeRegion(GbeImage()), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank1), kBoardBank1.Mac, 6), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank1 + 22), kBoardBank1.Ids, 4), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank2), kBoardBank2.Mac, 6), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank2 + 22), kBoardBank2.Ids, 4), 0);
  EXPECT_EQ(BankSum(FlashAt(kGbeBank1)), 0xBABA);
  EXPECT_EQ(BankSum(FlashAt(kGbeBank2)), 0xBABA);
  const std::string Text = ConsoleText();
  EXPECT_NE(Text.find("Saving the MAC Address to the first GbE Bank. \nSaving the SSID/SVID to the first GbE Bank. \n"
                      "Saving the MAC Address to the second GbE Bank. \n"),
            std::string::npos);
  // Bank 2's saved values differ from the image's, so its checksum must be recomputed. The verify
  // step afterwards still finds the data identical.
  EXPECT_NE(Text.find("Need to update the GbE NVM Bank 2 checksum . . .\n    GbE Bank 2 checksum = "), std::string::npos);
  EXPECT_NE(Text.find("\nRESULT: The data is identical.\n"), std::string::npos);
}

TEST_F(Gbe, AnInvalidFlashBankTakesTheOtherBanksValues) {
  Spi.Flash[kGbeBank1 + 39] = 0x40;  // bits 7-6 are not 10
  GlobalContext.SaveMac = 1;
  // Only SaveMac is set. Bank 1 is invalid in flash, so it gets bank 2's MAC, while its IDs stay
  // as the image has them.
  ASSERT_EQ(WriteGbeRegion(GbeImage()), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank1), kBoardBank2.Mac, 6), 0);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank1 + 22), kImageValues.Ids, 4), 0);  // IDs were not asked for
}

TEST_F(Gbe, WithoutValidBanksNothingIsSavedButTheWriteGoesOn) {
  Spi.Flash[kGbeBank1 + 39] = 0xFF;
  Spi.Flash[kGbeBank2 + 39] = 0xFF;
  GlobalContext.SaveMac = 1;
  // Bank 2 of the image is invalid: it keeps its old checksum word.
  std::vector<uint8_t> Image = GbeImage(0x80, 0xFF);
  Image[0x1000 + 126] = 0x12;
  Image[0x1000 + 127] = 0x34;
  ASSERT_EQ(WriteGbeRegion(Image), 0);
  EXPECT_NE(ConsoleText().find("Warning: The system does not contain an active GbE region that the \n"),
            std::string::npos);
  EXPECT_EQ(memcmp(FlashAt(kGbeBank1), kImageValues.Mac, 6), 0);
  EXPECT_EQ(BankSum(FlashAt(kGbeBank1)), 0xBABA);
  // Flash keeps 0x12, 0x34 as given: the checksum word of a bank that is invalid in the image is
  // not recomputed. Bank 1, valid in the image, still sums to 0xBABA.
  EXPECT_EQ(FlashAt(kGbeBank2)[126], 0x12);
  EXPECT_EQ(FlashAt(kGbeBank2)[127], 0x34);
}

TEST_F(Gbe, UnreadableBanksStopAWriteThatWasToKeepTheMac) {
  Spi.SetFracc(kFracc & ~(1u << 3));  // the host can no longer read the GbE region
  GlobalContext.SaveMac = 1;
  const std::vector<uint8_t> Before = FlashRange(kGbeBank1, 0x2000);
  // Status 318 ends the write before anything changes: the trace holds no flash changes and both
  // banks match their earlier bytes.
  EXPECT_EQ(WriteGbeRegion(GbeImage()), 318);
  EXPECT_EQ(Changes(), 0u);
  EXPECT_EQ(FlashRange(kGbeBank1, 0x2000), Before);
}

TEST_F(Gbe, AShortWriteIntoABankGrowsToCoverItsChecksum) {
  std::vector<uint8_t> Mac(16, 0x42);
  // The buffer comes from malloc and is passed by address because the call can hand back a larger
  // one. The test frees whatever pointer it ends up holding.
  auto *Image = static_cast<uint8_t *>(malloc(Mac.size()));
  memcpy(Image, Mac.data(), Mac.size());
  uint32_t Address = kGbeBank1;
  uint32_t Length = 16;
  // Without the GbE region option only bank 1 counts. The 16 bytes therefore grow to 128 to reach
  // its checksum word at bytes 126-127, and bytes 16-125 are filled from flash.
  ASSERT_EQ(UpdateGbeChecksums(&Image, &Address, &Length), 0);
  ASSERT_EQ(Address, kGbeBank1);
  ASSERT_EQ(Length, 128u);
  std::vector<uint8_t> Bank = FlashRange(kGbeBank1, 128);
  // Copying all 128 image bytes over the flash copy makes Bank equal to the widened image, whose
  // words must sum to 0xBABA.
  memcpy(Bank.data(), Image, 128);
  EXPECT_EQ(memcmp(Image + 16, FlashAt(kGbeBank1 + 16), 110), 0);
  EXPECT_EQ(BankSum(Bank.data()), 0xBABA);
  free(Image);
}

TEST_F(Gbe, AShortGbeRegionWriteGrowsToTheLastCountedChecksum) {
  // With the GbE region option both banks count, so a write of bank 1's first bytes alone must
  // reach bank 2's checksum word too, not stop at bank 1's.
  GlobalContext.Region = FlashRegionGbe;
  auto *Image = static_cast<uint8_t *>(malloc(16));
  memset(Image, 0x42, 16);
  uint32_t Address = kGbeBank1;
  uint32_t Length = 16;
  ASSERT_EQ(UpdateGbeChecksums(&Image, &Address, &Length), 0);
  ASSERT_EQ(Address, kGbeBank1);
  // If the banks are 0x1000 apart, this is 0x1080: from the start of bank 1 to the end of bank 2's
  // checksum word.
  ASSERT_EQ(Length, kGbeBank2 - kGbeBank1 + 128);
  std::vector<uint8_t> Bank1 = FlashRange(kGbeBank1, 128);
  memcpy(Bank1.data(), Image, 128);
  EXPECT_EQ(BankSum(Bank1.data()), 0xBABA);
  EXPECT_EQ(BankSum(Image + (kGbeBank2 - kGbeBank1)), 0xBABA);
  free(Image);
}

TEST_F(Gbe, AWriteStartingInsideTheChecksumWordMovesBackToItsFirstByte) {
  auto *Image = static_cast<uint8_t *>(malloc(4));
  memset(Image, 0xEE, 4);
  uint32_t Address = kGbeBank1 + 127;
  uint32_t Length = 4;
  ASSERT_EQ(UpdateGbeChecksums(&Image, &Address, &Length), 0);
  // A start at byte 127 splits the checksum word, so the range moves back one byte and grows by
  // one, from 4 to 5. Image[0] and Image[1] now hold the checksum, replacing the caller's first
  // byte.
  ASSERT_EQ(Address, kGbeBank1 + 126);
  ASSERT_EQ(Length, 5u);
  std::vector<uint8_t> Bank = FlashRange(kGbeBank1, 128);
  Bank[126] = Image[0];
  Bank[127] = Image[1];
  EXPECT_EQ(BankSum(Bank.data()), 0xBABA);
  // The caller's second byte, meant for kGbeBank1 + 128, now sits one place later in the buffer.
  EXPECT_EQ(Image[2], 0xEE);
  free(Image);
}

TEST_F(Gbe, WritesThatMissTheHeadersOrInvalidBanksAreLeftAlone) {
  struct Case {
    const char *What;
    uint32_t Address;
    uint8_t FlashValidity;
  };
  const Case Cases[] = {
      {"past both headers", kGbeBank1 + 0x200, 0x80},
      {"into an invalid bank", kGbeBank1 + 8, 0xFF},
      {"into a bank marked 01", kGbeBank1 + 8, 0x7F},
  };
  for (const Case &C : Cases) {
    // Set on each pass so bank 1's header has the case's validity. The last two cases are invalid
    // because bits 7-6 are 11 and 01.
    Spi.Flash[kGbeBank1 + 39] = C.FlashValidity;
    auto *Image = static_cast<uint8_t *>(malloc(8));
    memset(Image, 0x10, 8);
    uint32_t Address = C.Address;
    uint32_t Length = 8;
    ASSERT_EQ(UpdateGbeChecksums(&Image, &Address, &Length), 0) << C.What;
    EXPECT_EQ(Address, C.Address) << C.What;
    EXPECT_EQ(Length, 8u) << C.What;
    // Unchanged address, length and last byte show that the buffer was neither widened nor
    // rewritten.
    EXPECT_EQ(Image[7], 0x10) << C.What;
    free(Image);
  }
}

TEST_F(Gbe, ABankWhoseChecksumLiesBeforeTheRangeIsLeftAlone) {
  // With the GbE region option both banks count; a range that starts in bank 2 holds no place
  // for bank 1's checksum word, so only bank 2 gets one.
  GlobalContext.Region = FlashRegionGbe;
  auto *Image = static_cast<uint8_t *>(malloc(16));
  memset(Image, 0x42, 16);
  uint32_t Address = kGbeBank2;
  uint32_t Length = 16;
  ASSERT_EQ(UpdateGbeChecksums(&Image, &Address, &Length), 0);
  EXPECT_EQ(Address, kGbeBank2);
  // Bank 1's checksum lies before kGbeBank2, so the range does not grow backwards; it covers only
  // bank 2's 128-byte header.
  ASSERT_EQ(Length, 128u);
  std::vector<uint8_t> Bank2 = FlashRange(kGbeBank2, 128);
  memcpy(Bank2.data(), Image, 128);
  EXPECT_EQ(BankSum(Bank2.data()), 0xBABA);
  free(Image);
}

TEST_F(Gbe, TheChecksumMakesTheBankSumToBaba) {
  uint16_t Words[64];
  for (uint32_t I = 0; I < 64; ++I) Words[I] = static_cast<uint16_t>(I * 0x1357);
  Words[63] = 0;
  // Word 63 is zeroed first so the helper sums only the other 63 words; its result is stored in
  // that word.
  Words[63] = ComputeGbeChecksum(Words, 64, kGbeChecksumTarget);
  uint16_t Sum = 0;
  for (uint16_t Word : Words) Sum = static_cast<uint16_t>(Sum + Word);
  EXPECT_EQ(Sum, 0xBABA);
  // A bank is valid only when bits 7-6 of its validity byte are 10. So 0x80 and 0xBF pass, while
  // 0xFF and 0xC0 (11) and 0x40 (01) fail.
  EXPECT_TRUE(GbeBankValid(0x80));
  EXPECT_TRUE(GbeBankValid(0xBF));
  EXPECT_FALSE(GbeBankValid(0xFF));
  EXPECT_FALSE(GbeBankValid(0xC0));
  EXPECT_FALSE(GbeBankValid(0x40));
}

}  // namespace
}  // namespace writetest
