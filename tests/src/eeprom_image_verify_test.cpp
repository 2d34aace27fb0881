// The generic EEPROM-image copy and flash verification: the copy on a handle with fake slots, the
// verification through the test module's flash window after a 64 KB image write, and its error
// paths on fake flash slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "src/devicegen_i.h"
#include "src/eeprom_image_verify.h"
#include "src/forwarded_operations.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

// The tests compare results against these exact status values; the bare 1u seen below is returned
// for a byte mismatch and for several null arguments.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kImageBad = 0xC86A200Bu;
constexpr AdlStatus kReadFailed = 0xC86A2011u;
constexpr AdlStatus kTooSmall = 0xC86A203Fu;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
// 65536 bytes, the same as parallel_flash_size in the board used by the flash-window test, so k64K
// + 1 is one byte too many.
constexpr uint32_t k64K = 0x10000;

// A flash of fake bytes behind the flash slots of a handle planted in the handle table.
struct FakeFlash {
  std::vector<uint8_t> bytes;
  // UINT32_MAX equals no index inside bytes, so by default only reads at or past the end fail.
  uint32_t failing_offset = UINT32_MAX;
  // Counts every ReadByte call, failed ones included; tests zero it and check it stays zero to
  // prove a refusal came before any read.
  uint32_t reads = 0;
  uint32_t size_words_updated = 0;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
};
// One global instance, because the slot functions receive only a handle; SetUp replaces it with a
// fresh FakeFlash before each test.
FakeFlash flash;

// Reports the vector's length as the flash size, so resizing bytes is how a test sets how big the
// flash is.
AdlStatus FlashSize(AdlAdapterHandle *, uint32_t *size) {
  *size = static_cast<uint32_t>(flash.bytes.size());
  return ADL_SUCCESS;
}
AdlStatus ReadByte(AdlAdapterHandle *, uint32_t offset, uint8_t *value) {
  ++flash.reads;
  // The verifier does not pass this status on: VerifyErrors expects kReadFailed when offset 42
  // fails.
  if (offset == flash.failing_offset || offset >= flash.bytes.size()) return AdlMakeStatus(3, 10, 0x8002, "IO Failure");
  *value = flash.bytes[offset];
  return ADL_SUCCESS;
}
AdlStatus UpdateSizeWord(AdlAdapterHandle *, uint16_t *image, uint32_t count, uint8_t *) {
  flash.size_words_updated = count;
  // Stamps word 1 so a test can see whether the copy kept the slot's change, and returns a failure
  // that the copy is expected to ignore.
  image[1] = 0x5A5A;
  return AdlMakeStatus(3, 10, 0x2002, "Adapter initialization failed");
}
void Progress(uint64_t percent, uint64_t remainder) { flash.progress.push_back({percent, remainder}); }

class FakeFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kSmallFlash);
    ASSERT_TRUE(board_->ok()) << board_->error();
    flash = FakeFlash{};
    // The handle is planted in slot 4 of the handle table; its slots below point either at the
    // fakes or at the generic implementations under test.
    AdlHandleTable[4] = &handle_;
    handle_.Operations.GetFlashSize = FlashSize;
    handle_.Operations.ReadFlash8 = ReadByte;
    // AdlVerifyFlash dispatches through this slot; VerifyErrors clears it to get kNotImplemented.
    handle_.Operations.VerifyFlash = _AdlGenericVerifyFlash;
    handle_.Operations.UpdateEepromSizeWord = UpdateSizeWord;
    handle_.Operations.WriteEepromImageToBuffer = _AdlGenericWriteEepromImageToBuffer;
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle handle_{};
};

TEST_F(FakeFlashTest, ImageCopyKeepsTheMacWordsUnlessAsked) {
  std::vector<uint16_t> image(8), buffer(6, 0xEEEE);
  for (uint16_t i = 0; i < 8; ++i) image[i] = static_cast<uint16_t>(0x100 + i);
  // Preserve flag 0 with 8 image words and 6 buffer words: the count is min(8, 6) = 6, words 0-2
  // of the buffer stay 0xEEEE, and only words 3-5 are copied.
  EXPECT_EQ(AdlWriteEepromImageToBuffer(&handle_, image.data(), 8, 0, buffer.data(), 6), ADL_SUCCESS);
  EXPECT_EQ(flash.size_words_updated, 6u);  // the smaller count; the size word's failure is not used
  EXPECT_EQ(buffer, (std::vector<uint16_t>{0xEEEE, 0xEEEE, 0xEEEE, 0x103, 0x104, 0x105}));
  // Flag 1 copies words 0-5 as well, and word 1 shows 0x5A5A from UpdateSizeWord, so the slot's
  // change reaches the buffer.
  EXPECT_EQ(AdlWriteEepromImageToBuffer(&handle_, image.data(), 8, 1, buffer.data(), 6), ADL_SUCCESS);
  EXPECT_EQ(buffer, (std::vector<uint16_t>{0x100, 0x5A5A, 0x102, 0x103, 0x104, 0x105}));
  // A null buffer is refused with kImageBad, while a null handle or a null image yields 1.
  EXPECT_EQ(_AdlGenericWriteEepromImageToBuffer(&handle_, image.data(), 8, 1, nullptr, 6), kImageBad);
  EXPECT_EQ(_AdlGenericWriteEepromImageToBuffer(nullptr, image.data(), 8, 1, buffer.data(), 6), 1u);
  EXPECT_EQ(AdlWriteEepromImageToBuffer(&handle_, nullptr, 8, 1, buffer.data(), 6), 1u);
}

TEST_F(FakeFlashTest, ImagesBeyondSixteenBitWordCountsAreCopiedWhole) {
  // 0x10005 words would shrink to 5 if the count were held in 16 bits; the whole-vector comparison
  // catches that.
  const uint32_t words = 0x10000 + 5;
  std::vector<uint16_t> image(words), buffer(words, 0);
  for (uint32_t i = 0; i < words; ++i) image[i] = static_cast<uint16_t>(i * 3 + 1);
  EXPECT_EQ(_AdlGenericWriteEepromImageToBuffer(&handle_, image.data(), words, 1, buffer.data(), words), ADL_SUCCESS);
  image[1] = 0x5A5A;
  EXPECT_EQ(buffer, image);
}

TEST_F(FakeFlashTest, VerifyComparesEveryByteAndReportsProgress) {
  flash.bytes.resize(2500);
  // Byte i holds i * 7 truncated to 8 bits, so neighbouring bytes differ.
  for (size_t i = 0; i < flash.bytes.size(); ++i) flash.bytes[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> image(flash.bytes);
  uint32_t mismatch = 0xFFFF;
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 2500, &mismatch, Progress), ADL_SUCCESS);
  // On success the mismatch output is left as the caller set it.
  EXPECT_EQ(mismatch, 0xFFFFu);
  // The percentages are those of offsets 0, 1000 and 2000 of 2500 bytes (1000 / 2500 = 40%, 2000 /
  // 2500 = 80%); no report of 100 is expected.
  EXPECT_EQ(flash.progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {40, 0}, {80, 0}}));
  // One flipped bit at byte 2001 gives the bare 1 result and that offset, even with no progress
  // callback.
  image[2001] ^= 0x10;
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 2500, &mismatch, nullptr), 1u);
  EXPECT_EQ(mismatch, 2001u);
}

TEST_F(FakeFlashTest, VerifyErrors) {
  flash.bytes.resize(100);
  std::vector<uint8_t> image(101);
  uint32_t mismatch = 0;
  // FlashSize reports 100 bytes, so a 101-byte image is refused before any byte is read.
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 101, &mismatch, nullptr), kTooSmall);
  EXPECT_EQ(flash.reads, 0u);
  EXPECT_STREQ(AdlGetStatusText(kTooSmall), "Flash device is too small for this image");

  flash.failing_offset = 42;
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 100, &mismatch, nullptr), kReadFailed);
  // On a failed read the mismatch output receives the failing offset.
  EXPECT_EQ(mismatch, 42u);

  // A start-offset slot answering kNotImplemented is treated like no slot: verification runs and
  // meets the read failure at offset 42 again, while the next case shows that any other status is
  // returned unchanged.
  handle_.Operations.GetFlashVerifyStartOffset = [](AdlAdapterHandle *, uint32_t *) { return kNotImplemented; };
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 100, &mismatch, nullptr), kReadFailed);
  handle_.Operations.GetFlashVerifyStartOffset = [](AdlAdapterHandle *, uint32_t *) { return 0xC86A2002u; };
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 100, &mismatch, nullptr), 0xC86A2002u);
  // Offsets that leave nothing to compare are refused before any read.
  handle_.Operations.GetFlashVerifyStartOffset = nullptr;
  flash.reads = 0;
  // Offset 150 lies past the 100-byte flash.
  EXPECT_EQ(AdlVerifyFlash(&handle_, 150, image.data(), 100, &mismatch, nullptr), 1u);
  EXPECT_EQ(flash.reads, 0u);

  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, nullptr, 100, &mismatch, nullptr), 1u);
  EXPECT_EQ(AdlVerifyFlash(nullptr, 0, image.data(), 100, &mismatch, nullptr), kInvalid);
  handle_.Operations.VerifyFlash = nullptr;
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 100, &mismatch, nullptr), kNotImplemented);
}

// 0x2011 carries two texts; the registry keeps the one raised first.
TEST_F(FakeFlashTest, ReadFailureKeepsTheFirstTextOfItsNumber) {
  // The returned status is dropped; the call only registers this text for 0x2011 before the
  // verifier raises that number.
  AdlMakeStatus(3, 10, 0x2011, "Flash write failed");
  flash.bytes.resize(10);
  flash.failing_offset = 3;
  std::vector<uint8_t> image(10);
  uint32_t mismatch = 0;
  EXPECT_EQ(AdlVerifyFlash(&handle_, 0, image.data(), 10, &mismatch, nullptr), kReadFailed);
  EXPECT_STREQ(AdlGetStatusText(kReadFailed), "Flash write failed");
}

TEST(FlashWindowVerify, FindsAFlippedByteAfterA64KWrite) {
  // The process id keeps concurrent runs from sharing the file, and removing it first means no
  // file from an earlier run is present.
  const std::string cells = ::testing::TempDir() + "kiv-verify-" + std::to_string(::getpid()) + ".bin";
  std::remove(cells.c_str());
  {
    adapter_test::AdapterBoard board(
        "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
        "[nic0]\npresent = 1\nflash_bar = 0xF7D00000\nparallel_flash_id = 0xBFB4\nparallel_flash_size = 65536\n"
        "flash_image = " + cells + "\n[firmware]\nnetwork_drivers = 2\n",
        true);
    ASSERT_TRUE(board.ok()) << board.error();
    TestModule::parallel_flash = true;
    TestModule::verify_slots = true;
    AdlAdapterHandle *handle = nullptr;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, 0), ADL_SUCCESS);
    std::vector<uint8_t> image(k64K);
    // Adding i >> 8 shifts each 256-byte block, so the pattern does not repeat every 256 bytes:
    // byte 0 is 0x00 but byte 0x100 is 0x01.
    for (uint32_t i = 0; i < k64K; ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    ASSERT_EQ(AdlWriteFlashImage(handle, image.data(), k64K, nullptr), ADL_SUCCESS);
    uint32_t mismatch = 0xFFFFFFFF;
    EXPECT_EQ(AdlVerifyFlash(handle, 0, image.data(), k64K, &mismatch, nullptr), ADL_SUCCESS);
    EXPECT_EQ(mismatch, 0xFFFFFFFFu);
    // The first, a middle and the last byte: each single flipped bit must be reported at its exact
    // offset.
    for (uint32_t flipped : {0u, 0x1234u, k64K - 1}) {
      std::vector<uint8_t> other(image);
      other[flipped] ^= 0x01;
      EXPECT_EQ(AdlVerifyFlash(handle, 0, other.data(), k64K, &mismatch, nullptr), 1u);
      EXPECT_EQ(mismatch, flipped);
    }
    std::vector<uint8_t> larger(k64K + 1);
    // One byte more than the 65536-byte parallel flash.
    EXPECT_EQ(AdlVerifyFlash(handle, 0, larger.data(), k64K + 1, &mismatch, nullptr), kTooSmall);
    AdlReleaseAdapter(handle);
  }
  // The file is removed again only after the board's scope has closed.
  std::remove(cells.c_str());
}

}  // namespace
