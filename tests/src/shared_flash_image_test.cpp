// The shared-image writer: an image whose first part holds the EEPROM contents. The module slots
// it calls (manageability checksums, region write, EEPROM image write) are small recorders, so
// what reaches each of them can be looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/adleeprom_generic.h"
#include "src/adlflash/adlflash_generic.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;

// Images must be exactly this size: the refusal cases show one byte less, and a flash smaller than
// the image, both answered with kImageBad.
constexpr uint32_t kMegabyte = 0x100000;
constexpr AdlStatus kNotImplemented = 0xC86A0003, kImageBad = 0xC86A2010, kEepromImageBad = 0xC86A200B;
constexpr AdlStatus kWriteFailed = 0xC86A2011;
// The checksum the module keeps: a firmware block at word 0x810 of the image (inside a portion
// at byte 0x1000), length 4, its CRC in word 0x814.
constexpr uint32_t kBlock = 0x810, kBlockCrc = 0x814;

// Everything the three recorder slots saw on the last call. The 0xEE flags and a true buffer_given
// are values the writer's call is expected to overwrite, so a passing check shows the EEPROM slot
// really ran.
struct Recorded {
  std::vector<uint8_t> region;
  uint32_t region_offset = 0;
  AdlStatus region_answer = ADL_SUCCESS;
  std::vector<uint16_t> eeprom;
  uint8_t flag = 0xEE, second_flag = 0xEE;
  bool buffer_given = true;
  bool crc_fails = false;
  uint32_t block = kBlock;  // the firmware block the module's checksums cover
};
// Global because the slots are plain function pointers with no context argument; SetUp puts it
// back to defaults for each test.
Recorded recorded;

// Either fails as the module's checksum step would, with code 0x202A that the refusal case expects
// as 0xC86A202A, or evaluates the CRC of recorded.block inside the words passed, handing fix
// through unchanged.
AdlStatus Crcs(AdlAdapterHandle *h, uint16_t *image, uint32_t words, uint8_t fix) {
  if (recorded.crc_fails) return AdlMakeStatus(3, 10, 0x202A, "Failed to calculate Manageability CRC/Checksum.");
  return _AdlEvaluateFirmwareBlockCrc(h, image, words, recorded.block, fix);
}
// Keeps a copy of the bytes because the test compares them with the image after the writer
// returns, and answers region_answer so a failing flash write can be played.
AdlStatus Region(AdlAdapterHandle *, void *data, uint32_t size, uint32_t offset, AdlFlashPercentCallback) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  recorded.region.assign(bytes, bytes + size);
  recorded.region_offset = offset;
  return recorded.region_answer;
}
// Copies the words at the moment of the call, which is how the test proves the EEPROM got them
// before their CRC was updated.
AdlStatus Eeprom(AdlAdapterHandle *, uint16_t *words, uint32_t count, uint8_t flag, uint8_t second, uint16_t *buffer) {
  recorded.eeprom.assign(words, words + count);
  recorded.flag = flag;
  recorded.second_flag = second;
  recorded.buffer_given = buffer != nullptr;
  return ADL_SUCCESS;
}

class SharedFlashImageTest : public ::testing::Test {
 protected:
  // Opens the adapter through the test module, then swaps in the recorders; the flash is made 2 MB
  // so the 1 MB image fits, and the EEPROM type is set to in-flash, without which the writer
  // answers kNotImplemented.
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    handle_->FlashInfo.FlashSize = 2 * kMegabyte;
    handle_->EepromInfo.Type = ADL_EEPROM_TYPE_IN_FLASH;
    handle_->Operations.EvaluateManageabilityCrcs = Crcs;
    handle_->Operations.WriteFlashRegion = Region;
    handle_->Operations.WriteSharedEepromImage = Eeprom;
    recorded = Recorded{};
    image_.assign(kMegabyte, 0);
    // Each byte gets a value that shifts with its position, so a misplaced copy shows; byte
    // 0x1001, for example, is (0x1001 * 3 + 1) & 0xFF = 0x04.
    for (uint32_t i = 0; i < kMegabyte; ++i) image_[i] = static_cast<uint8_t>(i * 3 + 1);
    image_[0] = 0x80;       // bits 7:6 are 10: not an EEPROM portion
    image_[0x1000] = 0x40;  // 01: the portion starts here
    // Words are little-endian: word 0x810 sits at bytes 0x1020-0x1021 and holds the block length
    // 4.
    image_[2 * kBlock] = 4;
    image_[2 * kBlock + 1] = 0;
    image_[2 * kBlockCrc] = 0x77;  // no CRC yet
    image_[2 * kBlockCrc + 1] = 0x66;
  }
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
    handle_ = nullptr;
    board_.reset();
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
  std::vector<uint8_t> image_;
};

TEST_F(SharedFlashImageTest, CrcsGoIntoTheCallersImageAndTheEepromGetsItsWordsAsTheyCame) {
  const std::vector<uint8_t> original = image_;
  EXPECT_EQ(AdlGenericWriteSharedFlashImage(handle_, image_.data(), kMegabyte, nullptr), ADL_SUCCESS);
  uint8_t crc = 0;
  // The CRC-8 covers the four block words, bytes 0x1020 to 0x1027, stopping just before the CRC
  // word.
  for (uint32_t b = 2 * kBlock; b < 2 * kBlockCrc; ++b) crc = AdlCrc8Update(crc, image_[b]);
  // The CRC word is written with 0 in its low byte and the CRC in its high byte.
  EXPECT_EQ(image_[2 * kBlockCrc], 0);
  EXPECT_EQ(image_[2 * kBlockCrc + 1], crc);
  // Everything else is as the caller gave it.
  std::vector<uint8_t> expected = original;
  expected[2 * kBlockCrc] = 0;
  expected[2 * kBlockCrc + 1] = crc;
  EXPECT_EQ(image_, expected);
  // The EEPROM portion at byte 0x1000 is 0x1000 bytes (2048 words), so the region write starts
  // right after it at 0x2000 and runs to the image end.
  EXPECT_EQ(recorded.region_offset, 0x2000u);
  EXPECT_EQ(recorded.region, std::vector<uint8_t>(image_.begin() + 0x2000, image_.end()));
  ASSERT_EQ(recorded.eeprom.size(), 2048u);
  // The first EEPROM word comes from bytes 0x1000-0x1001: 0x40 | 0x04 << 8 = 0x0440.
  EXPECT_EQ(recorded.eeprom[0], 0x40 | original[0x1001] << 8);
  // Image word 0x814 is EEPROM word 0x14 because the portion starts at image word 0x800.
  EXPECT_EQ(recorded.eeprom[kBlockCrc - 0x800], 0x6677);  // saved before the update
  // The writer passes 0 and 1 as the two flags and no buffer.
  EXPECT_EQ(recorded.flag, 0);
  EXPECT_EQ(recorded.second_flag, 1);
  EXPECT_FALSE(recorded.buffer_given);
}

// The image holds 0x80000 words: a block at word 0x10000 has its CRC at 0x10004, never at the
// start of the image (word 4 is bytes 8-9, inside the EEPROM portion's first words).
TEST_F(SharedFlashImageTest, ABlockAbove64KWordsHasItsCrcRightAfterIt) {
  // 0x10000 does not fit in 16 bits, so this shows the writer keeps the full word index when it
  // places the CRC.
  constexpr uint32_t kHigh = 0x10000, kHighCrc = 0x10004;
  recorded.block = kHigh;
  image_[2 * kHigh] = 4;
  image_[2 * kHigh + 1] = 0;
  const std::vector<uint8_t> original = image_;
  EXPECT_EQ(AdlGenericWriteSharedFlashImage(handle_, image_.data(), kMegabyte, nullptr), ADL_SUCCESS);
  uint8_t crc = 0;
  // The expected CRC is taken over the original bytes, since the writer changes only the CRC word.
  for (uint32_t b = 2 * kHigh; b < 2 * kHighCrc; ++b) crc = AdlCrc8Update(crc, original[b]);
  std::vector<uint8_t> expected = original;
  expected[2 * kHighCrc] = 0;
  expected[2 * kHighCrc + 1] = crc;
  EXPECT_TRUE(image_ == expected) << "bytes 8-9: " << int(image_[8]) << " " << int(image_[9]);
  // The CRC lands at byte 0x20008, inside the flash region, so the region write carries it too.
  EXPECT_EQ(recorded.region, std::vector<uint8_t>(image_.begin() + 0x2000, image_.end()));
}

TEST_F(SharedFlashImageTest, ThePortionIsAtZeroWhenTheFirstByteSaysSo) {
  // 0x7F has bits 7:6 at 01, so the portion starts at byte 0 even though byte 0x1000 still reads
  // 0x40.
  image_[0] = 0x7F;
  EXPECT_EQ(AdlGenericWriteSharedFlashImage(handle_, image_.data(), kMegabyte, nullptr), ADL_SUCCESS);
  // Byte 1 is 1 * 3 + 1 = 4, so the first EEPROM word is 0x047F.
  EXPECT_EQ(recorded.eeprom[0], 0x7F | image_[1] << 8);
}

TEST_F(SharedFlashImageTest, RefusalsWriteNothing) {
  struct Case {
    const char *name;
    std::function<void(AdlAdapterHandle *, std::vector<uint8_t> &, uint64_t &)> change;
    AdlStatus expected;
  };
  // The no-portion case leaves byte 0 at 0x80 and sets byte 0x1000 to 0xC0, so neither place has
  // bits 7:6 at 01; the checksum case shows a failing checksum step stops the writer before any
  // write.
  const Case cases[] = {
      {"eeprom not in the flash", [](AdlAdapterHandle *h, std::vector<uint8_t> &, uint64_t &) { h->EepromInfo.Type = 1; },
       kNotImplemented},
      {"one byte short of 1 MB", [](AdlAdapterHandle *, std::vector<uint8_t> &, uint64_t &size) { size = kMegabyte - 1; },
       kImageBad},
      {"larger than the flash",
       [](AdlAdapterHandle *h, std::vector<uint8_t> &, uint64_t &) { h->FlashInfo.FlashSize = kMegabyte - 2; }, kImageBad},
      {"no eeprom portion", [](AdlAdapterHandle *, std::vector<uint8_t> &img, uint64_t &) { img[0x1000] = 0xC0; },
       kEepromImageBad},
      {"checksums fail", [](AdlAdapterHandle *, std::vector<uint8_t> &, uint64_t &) { recorded.crc_fails = true; },
       0xC86A202A},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh board, adapter, image and recorder, so the previous case's change is
    // gone.
    TearDown();
    SetUp();
    uint64_t size = kMegabyte;
    // The change comes after SetUp, which would otherwise undo it, crc_fails for instance.
    c.change(handle_, image_, size);
    EXPECT_EQ(AdlGenericWriteSharedFlashImage(handle_, image_.data(), size, nullptr), c.expected);
    // Every refusal comes before either write slot is reached.
    EXPECT_TRUE(recorded.region.empty());
    EXPECT_TRUE(recorded.eeprom.empty());
  }
}

TEST_F(SharedFlashImageTest, AFailedFlashWriteStopsBeforeTheEepromButKeepsTheCrcs) {
  // The region slot answers the status kWriteFailed names, and the writer passes it back
  // unchanged.
  recorded.region_answer = AdlMakeStatus(3, 10, 0x2011, "Flash write failed");
  EXPECT_EQ(AdlGenericWriteSharedFlashImage(handle_, image_.data(), kMegabyte, nullptr), kWriteFailed);
  // The checksums went into the caller's image before the region write, so they stay after it
  // fails.
  EXPECT_EQ(image_[2 * kBlockCrc], 0);
  // The EEPROM slot comes after the region write and is not reached.
  EXPECT_TRUE(recorded.eeprom.empty());
}

}  // namespace
