// Module 5's shadow RAM as the adapter's EEPROM: size and reads against the part, word writes
// through the firmware and in the blank mode, read-only words, the software checksum, image
// writes with their compare image and pointer words, and the image-to-buffer copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module5/quarv_shadow_ram.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module5/quarv_board.h"
#include "tests/adapters/module5/quarv_nvm_image.h"

namespace {

using namespace quarv_module_test;

// These statuses are compared by value; their names follow the tests that expect them.
constexpr AdlStatus kReadOnly = 0xC86A203E, kImageBad = 0xC86A200B, kUnavailable = 0xC86A2014;

// The part holds 16384 words, so 16383 is the last valid index. A buffer read at 16368 of 16 words
// ends exactly at that last word, while one at 16369 would reach word 16384.
TEST(QuarvShadowRamTest, SizeAndReadsAreThePart) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 16384u);
  EXPECT_EQ(b.handle->EepromInfo.SizeInWords, 16384u);
  EXPECT_EQ(b.handle->EepromInfo.Type, 2u);
  EXPECT_EQ(b.handle->EepromInfo.SizeValid, 1);
  EXPECT_EQ(b.handle->EepromInfo.TypeValid, 1);
  // The words checked are the first word, two low words and the last word of the part.
  for (uint32_t word : {0u, 0x27u, 0x3Fu, 16383u}) {
    uint16_t value = 0;
    ASSERT_EQ(AdlReadEeprom16(b.handle, word, &value), ADL_SUCCESS) << word;
    EXPECT_EQ(value, image.Word(word)) << word;
  }
  uint16_t value = 0x1234;
  // A rejected read must leave the 0x1234 sentinel in the output untouched.
  EXPECT_EQ(AdlReadEeprom16(b.handle, 16384, &value), ADL_INVALID_PARAMETER);
  EXPECT_EQ(value, 0x1234);
  std::vector<uint16_t> buffer(16);
  ASSERT_EQ(AdlReadEepromBuffer16(b.handle, 16368, 16, buffer.data()), ADL_SUCCESS);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], image.Word(16368 + i)) << i;
  EXPECT_EQ(AdlReadEepromBuffer16(b.handle, 16369, 16, buffer.data()), ADL_INVALID_PARAMETER) << "one past the end";
  EXPECT_TRUE(AdlIsEepromWordAPointer(b.handle, 0x2F));
  EXPECT_FALSE(AdlIsEepromWordAPointer(b.handle, 0x10));
}

TEST(QuarvShadowRamTest, WordWritesAndReadOnlyWords) {
  NvmImage image;
  // The read-only range 0x0010-0x0012 is inclusive, so 0x12 is refused and 0x13 is the first
  // writable word after it.
  QuarvAdapterBoard b(image.Lines() + "nvm_ro_words = 0x0002, 0x0010-0x0012\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 0x200, 0xBEEF), ADL_SUCCESS);
  EXPECT_EQ(NvmImage::WordOf(image.Saved(), 0x200), 0xBEEF) << "in the part once its event came";
  struct Case {
    uint32_t word;
    AdlStatus status;
  } cases[] = {{0x02, kReadOnly}, {0x10, kReadOnly}, {0x12, kReadOnly}, {0x13, ADL_SUCCESS}, {16384, ADL_INVALID_PARAMETER}};
  for (const Case &c : cases) EXPECT_EQ(AdlWriteEeprom16(b.handle, c.word, 0x0000), c.status) << c.word;
  const std::vector<uint8_t> saved = image.Saved();
  // Word 0x11 lies inside the read-only range; the refused write of 0 must leave its original
  // value in the part.
  EXPECT_EQ(NvmImage::WordOf(saved, 0x11), image.Word(0x11));
  EXPECT_EQ(NvmImage::WordOf(saved, 0x13), 0x0000);
}

// Writing to the checksum word 0x3F and to a data word breaks the sum. The checksum update must
// repair it, and its result must agree both with AdlCalculateEepromChecksum and with NvmImage's
// own sealing.
TEST(QuarvShadowRamTest, TheChecksumUpdateMatchesTheCalculation) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvVerifyShadowRamSwChecksum(b.handle), ADL_SUCCESS) << "a sealed image";
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 0x3F, 0x0101), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 0x80, 0x4242), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvVerifyShadowRamSwChecksum(b.handle), ADL_INVALID_PARAMETER) << "word 0x3F no longer adds up";
  ASSERT_EQ(AdlUpdateEepromChecksum(b.handle), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvVerifyShadowRamSwChecksum(b.handle), ADL_SUCCESS);
  uint16_t calculated = 0;
  ASSERT_EQ(AdlCalculateEepromChecksum(b.handle, &calculated), ADL_SUCCESS);
  const std::vector<uint8_t> saved = image.Saved();
  EXPECT_EQ(NvmImage::WordOf(saved, 0x3F), calculated);
  image.bytes = saved;
  // Seal recomputes word 0x3F over the saved bytes, which gives a calculation independent of the
  // adapter to compare with.
  image.Put(0x3F, 0);
  image.Seal();
  EXPECT_EQ(calculated, image.Word(0x3F)) << "0xBABA minus the sum, without word 0x3F and the skipped module";
}

TEST(QuarvShadowRamTest, ChecksumWithoutTheNvmIsUnavailable) {
  NvmImage image;
  // With this board line, the checksum calculation answers kUnavailable rather than a value.
  QuarvAdapterBoard b(image.Lines() + "fw_nvm_owner_ms = 60000\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  uint16_t checksum = 0x5555;
  EXPECT_EQ(AdlCalculateEepromChecksum(b.handle, &checksum), kUnavailable);
  EXPECT_EQ(checksum, 0x5555) << "no value that was never calculated";
}

// The image is 0x400 words long, covering the checksum word 0x3F and every word changed below, up
// to the last one, 0x3FF.
TEST(QuarvShadowRamTest, ImageWrites) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines() + "nvm_ro_words = 0x0300\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  const uint32_t count = 0x400;
  std::vector<uint16_t> device(count);
  for (uint32_t i = 0; i < count; ++i) device[i] = image.Word(i);

  // The same image as the compare image: no word but the checksum is written.
  std::vector<uint16_t> same = device, compare = device;
  ASSERT_EQ(AdlWriteEepromImage(b.handle, same.data(), count, 0, compare.data()), ADL_SUCCESS);
  // A count of 1 means only the checksum word was written; every other word matched the compare
  // image and was skipped.
  EXPECT_EQ(b.Counter("nic0.nvm.words_written"), 1u);

  // A new image: its pointer words give way to the device's, the read-only word is skipped, the
  // rest is written and the checksum follows.
  std::vector<uint16_t> fresh = device;
  fresh[0x46] = 0x1234;      // a pointer word
  fresh[0x200] = 0xA5A5;
  fresh[0x300] = 0x0000;     // read-only
  fresh[0x3FF] = 0x5A5A;
  ASSERT_EQ(AdlWriteEepromImage(b.handle, fresh.data(), count, 0, compare.data()), ADL_SUCCESS);
  const std::vector<uint8_t> saved = image.Saved();
  EXPECT_EQ(NvmImage::WordOf(saved, 0x46), image.Word(0x46));
  // The call writes the device's pointer words back into the caller's image buffer as well as into
  // the part.
  EXPECT_EQ(fresh[0x46], image.Word(0x46)) << "the device's pointer words went into the image";
  EXPECT_EQ(NvmImage::WordOf(saved, 0x200), 0xA5A5);
  EXPECT_EQ(NvmImage::WordOf(saved, 0x300), image.Word(0x300));
  EXPECT_EQ(NvmImage::WordOf(saved, 0x3FF), 0x5A5A);
  uint16_t calculated = 0;
  ASSERT_EQ(AdlCalculateEepromChecksum(b.handle, &calculated), ADL_SUCCESS);
  EXPECT_EQ(NvmImage::WordOf(saved, 0x3F), calculated);

  // Keeping the image's pointers writes its own.
  std::vector<uint16_t> own = device;
  // Clearing the low four bits gives the image its own pointer value. The check below then shows
  // the image's value was written, and it differs from the device's value whenever the device word
  // has any of those bits set.
  own[0x46] = static_cast<uint16_t>(image.Word(0x46) & 0xFFF0);
  ASSERT_EQ(AdlWriteSharedEepromImage(b.handle, own.data(), count, 0, 1, nullptr), ADL_SUCCESS);
  EXPECT_EQ(NvmImage::WordOf(image.Saved(), 0x46), own[0x46]);
  // Called through the operations table with a null image, the write answers kImageBad.
  EXPECT_EQ(b.handle->Operations.WriteEepromImage(b.handle, nullptr, count, 0, nullptr), kImageBad);
}

// The buffer holds 0x1FF words. A pointer of 0x180 receives three words from the device's block. A
// pointer of 0x1FE names the last index, so a block there would run past the end and is left
// alone.
TEST(QuarvShadowRamTest, ImageToBufferKeepsWhatIsNotTheDevicesToGive) {
  NvmImage image;
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  std::vector<uint16_t> source(0x200, 0x7777);
  source[0x37] = 0xFFFF;  // no block of its own: kept
  source[0x27] = 0x180;   // its block: the device's address goes there
  source[0x28] = 0x1FE;   // a block that would run past the buffer: left alone
  std::vector<uint16_t> buffer(0x1FF);  // one word short of the image, exactly sized
  ASSERT_EQ(AdlWriteEepromImageToBuffer(b.handle, source.data(), 0x200, 0, buffer.data(), 0x1FF), ADL_SUCCESS);
  const uint16_t device_block = image.Word(0x27);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(buffer[0x180 + k], image.Word(device_block + k)) << k;
  // Index 0x120 is away from any block the pointers name, so it still holds the source's fill
  // value.
  EXPECT_EQ(buffer[0x120], 0x7777) << "the 0xFFFF pointer keeps the image's words";
  EXPECT_EQ(buffer[0x1FE], 0x7777);
  // A null buffer of size 0 is refused with kImageBad.
  EXPECT_EQ(AdlWriteEepromImageToBuffer(b.handle, source.data(), 0x200, 0, nullptr, 0), kImageBad);
}

TEST(QuarvShadowRamTest, BlankModeWordWritesLandAtTheirOwnWord) {
  NvmImage image(0x10000);
  QuarvAdapterBoard b(image.Lines() + "blank_nvm = 1\nspi_flash_jedec_id = 0xEF4010\n");
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kShadowRam), ADL_SUCCESS);
  EXPECT_EQ(b.Private().hw.blank_mode, 1);
  uint16_t value = 0;
  // Reading word 0x155 leaves that address behind before the write to 0x22A. Since 0x155 | 0x22A =
  // 0x37F, a write that combined the two addresses would land on word 0x37F.
  ASSERT_EQ(AdlReadEeprom16(b.handle, 0x155, &value), ADL_SUCCESS) << "GLNVM_SRCTL now holds word 0x155";
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 0x22A, 0xD00D), ADL_SUCCESS);
  const std::vector<uint8_t> saved = image.Saved();
  EXPECT_EQ(NvmImage::WordOf(saved, 0x22A), 0xD00D);
  EXPECT_EQ(NvmImage::WordOf(saved, 0x37F), image.Word(0x37F)) << "not the two addresses ORed together";
  // The checksum update and calculation must also work in blank mode and agree with the saved word
  // 0x3F.
  ASSERT_EQ(AdlUpdateEepromChecksum(b.handle), ADL_SUCCESS);
  uint16_t calculated = 0;
  ASSERT_EQ(AdlCalculateEepromChecksum(b.handle, &calculated), ADL_SUCCESS);
  EXPECT_EQ(NvmImage::WordOf(image.Saved(), 0x3F), calculated);
}

// The checksum word is off by one, so the image no longer adds up. Opened with ADL_INIT_FULL, the
// verify still reports success, no size operation is installed, the size comes back as 0 and the
// checksum update is unavailable.
TEST(QuarvShadowRamTest, WithoutTheShadowRamFlag) {
  NvmImage image;
  image.Put(0x3F, static_cast<uint16_t>(image.Word(0x3F) + 1));
  QuarvAdapterBoard b(image.Lines());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  EXPECT_EQ(_AdlQuarvVerifyShadowRamSwChecksum(b.handle), ADL_SUCCESS) << "no shadow RAM to verify: a bad checksum unseen";
  ASSERT_NE(b.handle, nullptr);
  EXPECT_EQ(b.handle->Operations.GetEepromSize, nullptr);
  uint32_t words = 7;
  EXPECT_EQ(_AdlQuarvGetShadowRamSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 0u);
  EXPECT_EQ(_AdlQuarvUpdateShadowRamSwChecksum(b.handle), kUnavailable);
}

}  // namespace
