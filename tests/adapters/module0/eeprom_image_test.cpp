// The gigabit module's size word and image writes: an image written over the board's own address,
// a write that changes nothing, the size word by type and the types without one, the type-20 size
// word the hardware locks and its firmware patch, the keep-configuration merge and image-to-buffer
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_hw.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_eeprom_test::EewrWords;
using gigabit_eeprom_test::FileWords;
using gigabit_eeprom_test::Image;
using gigabit_eeprom_test::kOpen;
using gigabit_eeprom_test::SetChecksum;
using gigabit_eeprom_test::Sum;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kIndexBad = 0xC86A200Au, kSizeWriteFailed = 0xC86A201Du, kSizeIncorrect = 0xC86A201Bu;
constexpr AdlStatus kNotImplemented = 0xC86A0003u, kImageBad = 0xC86A200Bu, kEepromRead = 0xC86A2029u;

// A type-31 image whose size field (word 0x0F bits 8-11) already says 256 words.
std::vector<uint16_t> Type31Image() {
  std::vector<uint16_t> image = Image(256);
  image[0x0F] = static_cast<uint16_t>((image[0x0F] & ~0x0F00) | 0x0200);
  SetChecksum(image);
  return image;
}

TEST(GigabitEepromImageTest, ImageWriteKeepsTheBoardsAddress) {
  const std::vector<uint16_t> device = Type31Image();
  ModuleBoard b(Board("pcie", 0x10D3, "eeprom_words = 256\n"), device);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> image = device;
  image[0] = 0xFFFF;
  image[1] = 0xEEEE;
  image[2] = 0xDDDD;
  image[0x0F] &= ~0x0F00;  // the size field the write fixes
  image[0x20] = 0x5555;
  b.RecordWrites();
  ASSERT_EQ(AdlWriteEepromImage(b.handle, image.data(), 256, 0, nullptr), ADL_SUCCESS);
  for (uint32_t word : EewrWords(b)) EXPECT_GE(word, 3u) << "words 0-2 are never written";
  EXPECT_EQ(std::vector<uint16_t>(image.begin(), image.begin() + 3), std::vector<uint16_t>(device.begin(), device.begin() + 3))
      << "the caller's image comes back with the adapter's address";
  const std::vector<uint16_t> after = FileWords(b);
  EXPECT_EQ(after[0x20], 0x5555u);
  EXPECT_EQ(after[0x0F] & 0x0F00u, 0x0200u);
  EXPECT_EQ(Sum(after), 0xBABAu);
  EXPECT_EQ(b.Counter("nic0.eeprom.reloads"), 1u) << "an SPI EEPROM's settings load again";
}

TEST(GigabitEepromImageTest, ImageEqualToTheCurrentWordsChangesNothing) {
  const std::vector<uint16_t> device = Type31Image();
  ModuleBoard b(Board("pcie", 0x10D3, "eeprom_words = 256\n"), device);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> image = device, current = device;
  b.RecordWrites();
  ASSERT_EQ(AdlWriteEepromImage(b.handle, image.data(), 256, 0, current.data()), ADL_SUCCESS);
  std::vector<uint32_t> written = EewrWords(b);
  EXPECT_NE(std::find(written.begin(), written.end(), 0x3Fu), written.end()) << "the checksum update still runs";
  EXPECT_EQ(FileWords(b), device);
  EXPECT_EQ(AdlWriteEepromImage(b.handle, nullptr, 256, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGavraWriteEepromImage(b.handle, nullptr, 256, 0, nullptr), kImageBad);
}

// The size field by type: bits 10-13 hold log2(words) - 6 from type 20, bits 10-12 one less below
// it with bit 9 for 16-bit addresses; a size word that disagrees fails the check.
TEST(GigabitEepromImageTest, SizeWordByType) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t words;
    uint16_t expected;
  } cases[] = {
      {"pcie", 0x105E, 512, 0x0C00},  // type 20: 3 in bits 10-13
      {"pcie", 0x105E, 4096, 0x1800},
      {"pci", 0x1019, 512, 0x0A00},   // type 13: 2 in bits 10-12, bit 9
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<uint16_t> image = Image(c.words);
    image[0x12] = 0xC000;  // kept bits, no mark
    SetChecksum(image);
    ModuleBoard b(Board(c.personality, c.device, "eeprom_words = " + std::to_string(c.words) + "\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(AdlCalculateEepromSizeWord(b.handle, &word), ADL_SUCCESS);
    EXPECT_EQ(word, 0xC000u | c.expected);
    if (c.device == 0x1019) {
      // The older parts check the size word when EECD bit 13 says so.
      EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), kSizeIncorrect);
      uint8_t changed = 0;
      ASSERT_EQ(AdlUpdateEepromSizeWord(b.handle, nullptr, 0, &changed), ADL_SUCCESS);
      EXPECT_EQ(changed, 1u);
      EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), ADL_SUCCESS);
      EXPECT_EQ(FileWords(b)[0x12], 0xC000u | c.expected);
    }
  }
}

// Outside types 13 to 20 there is no size word to keep: the three slots answer 0 and touch
// neither the caller's word nor the EEPROM.
TEST(GigabitEepromImageTest, OtherTypesHaveNoSizeWord) {
  struct Case {
    const char *personality;
    uint16_t device;
  } cases[] = {{"pci", 0x100F}, {"pcie", 0x10D3}, {"server", 0x150E}};  // types 8, 31, 64
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device, "eeprom_words = 256\n"), Image(256));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    b.RecordWrites();
    uint16_t word = 0x1234;
    EXPECT_EQ(AdlCalculateEepromSizeWord(b.handle, &word), ADL_SUCCESS);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), ADL_SUCCESS);
    uint8_t changed = 9;
    EXPECT_EQ(AdlUpdateEepromSizeWord(b.handle, nullptr, 0, &changed), ADL_SUCCESS);
    EXPECT_EQ(changed, 9u);
    EXPECT_TRUE(EewrWords(b).empty()) << "nothing written";
    EXPECT_EQ(FileWords(b), Image(256));
  }
}

// Type 20 with the size word locked by the hardware: the new value reaches word 0x12 through the
// firmware's patch, and every word the patch borrowed reads as before, whatever the firmware did.
TEST(GigabitEepromImageTest, LockedSizeWordGoesThroughTheFirmwarePatch) {
  struct Case {
    const char *name;
    uint32_t words;
    const char *lines;
    AdlStatus status;
    uint16_t word_0x12;
    uint64_t runs;
  } cases[] = {
      {"too small for the patch", 512, "", kIndexBad, 0x0000, 0},
      {"patched", 4096, "", ADL_SUCCESS, 0x1800, 1},
      {"firmware never done", 4096, "fault_fw_patch_never_done = 1\n", kSizeWriteFailed, 0x0000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image = Image(c.words);
    image[0x12] = 0x0000;
    image[0xF8] = 0x1234;
    SetChecksum(image);
    // A part with a short write cycle: the patch writes and restores 70 words through the pins.
    ModuleBoard b(Board("pcie", 0x105E,
                        "eeprom_words = " + std::to_string(c.words) + "\neeprom_write_us = 200\nsize_word_locked = 1\n" +
                            c.lines),
                  image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    // A plain write does not get past the lock.
    ASSERT_EQ(AdlWriteEeprom16(b.handle, 0x12, 0x4321), ADL_SUCCESS);
    ASSERT_EQ(FileWords(b)[0x12], 0x0000u);
    uint8_t changed = 9;
    EXPECT_EQ(AdlUpdateEepromSizeWord(b.handle, nullptr, 0, &changed), c.status);
    EXPECT_EQ(changed, c.status == ADL_SUCCESS ? 1u : 0u);
    std::vector<uint16_t> expected = image;
    expected[0x12] = c.word_0x12;
    EXPECT_EQ(FileWords(b), expected);
    EXPECT_EQ(b.Counter("nic0.fw_patch.runs"), c.runs);
  }
}

// Erasing type 20's EEPROM leaves every word erased but the size word, which the firmware's patch
// sets to 0xFFEF past the hardware's lock; the settings are loaded again afterwards.
TEST(GigabitEepromImageTest, EraseLeavesOnlyTheSizeWordThroughThePatch) {
  constexpr uint32_t kWords = 1024;
  ModuleBoard b(Board("pcie", 0x105E, "eeprom_words = 1024\neeprom_write_us = 200\nsize_word_locked = 1\n"), Image(kWords));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  AdlDebugSetMask(0x1);
  const uint64_t reloads = b.Counter("nic0.eeprom.reloads");
  ASSERT_EQ(AdlEraseEeprom(b.handle), ADL_SUCCESS);
  std::vector<uint16_t> expected(kWords, 0xFFFF);
  expected[0x12] = 0xFFEF;
  expected[0x1B] = 0xFC3F;  // the controller code writes this word with bits 6-9 clear
  EXPECT_EQ(FileWords(b), expected);
  EXPECT_EQ(b.Counter("nic0.fw_patch.runs"), 1u);
  EXPECT_EQ(b.Counter("nic0.eeprom.reloads"), reloads + 1);
}

// From type 65 the alternate address block (word 0x37 points at it; four ports of three words
// below type 68) is cleared to 0xFFFF, on the device or in an image, where the image also has a
// second bank with a pointer of its own at word 0x837; a pointer of 0 or 0xFFFF names none.
TEST(GigabitEepromImageTest, AlternateAddressBlocksAreClearedFromType65) {
  struct Case {
    uint16_t device;
    uint16_t pointer;
    bool cleared;
  } cases[] = {{0x1521, 0xA0, true}, {0x1521, 0xFFFF, false}, {0x1521, 0, false}, {0x150E, 0xA0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.pointer));
    std::vector<uint16_t> device = Image(256);
    device[0x37] = c.pointer;
    SetChecksum(device);
    ModuleBoard b(Board("server", c.device, "eeprom_words = 256\n"), device);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    _AdlGavraClearAltMacBlocks(b.handle);
    std::vector<uint16_t> expected = device;
    if (c.cleared) std::fill(expected.begin() + 0xA0, expected.begin() + 0xAC, 0xFFFF);
    EXPECT_EQ(FileWords(b), expected);

    std::vector<uint16_t> image = Image(4096);
    image[0x37] = c.pointer;
    image[0x837] = 0x10;
    const std::vector<uint16_t> before = image;
    _AdlGavraClearAltMacBlocksInImage(b.handle, image.data(), static_cast<uint32_t>(image.size()));
    expected = before;
    if (c.device == 0x1521) std::fill(expected.begin() + 0x810, expected.begin() + 0x81C, 0xFFFF);
    if (c.cleared) std::fill(expected.begin() + 0xA0, expected.begin() + 0xAC, 0xFFFF);
    EXPECT_EQ(image, expected);
    // An image that ends before the second bank's pointer has only the first bank's block.
    std::vector<uint16_t> short_image(before.begin(), before.begin() + 0x800);
    _AdlGavraClearAltMacBlocksInImage(b.handle, short_image.data(), static_cast<uint32_t>(short_image.size()));
    EXPECT_EQ(short_image, std::vector<uint16_t>(expected.begin(), expected.begin() + 0x800));
  }
}

// Type 64 keeps its four address blocks (category 1) across an image.
TEST(GigabitEepromImageTest, KeepConfigMergesTheProtectedBlocks) {
  std::vector<uint16_t> device = Image(512);
  for (uint32_t block : {0x80u, 0xC0u, 0x100u})
    for (uint32_t i = 0; i < 3; ++i) device[block + i] = static_cast<uint16_t>(0xA000 + block + i);
  device[0x37] = 0xFFFF;
  device[0x3D] = 0xFFFF;
  ModuleBoard b(Board("server", 0x150E, "eeprom_words = 512\n"), device);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> image(512, 0x7777);
  image[0x37] = 0xFFFF;
  image[0x3D] = 0xFFFF;
  ASSERT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 512, 0, nullptr, 0x1, nullptr, 0), ADL_SUCCESS);
  for (uint32_t block : {0x00u, 0x80u, 0xC0u, 0x100u})
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(image[block + i], device[block + i]) << block + i;
  EXPECT_EQ(image[0x20], 0x7777u);
  EXPECT_EQ(FileWords(b), device) << "nothing written without the write-after flag";
}

// A block that carries its own length (category 0x80, found through word 0x3D) is kept when the
// new image's block is as long as the board's; a different length cannot be merged. With the
// write-after flag the merged image goes to the part.
TEST(GigabitEepromImageTest, KeepConfigSizedBlockAndWriteAfter) {
  constexpr AdlStatus kMergeFailed = 0xC86A2037u;
  struct Case {
    const char *name;
    uint16_t image_length;  // bytes, in the block's second word
    uint8_t write_after;
    AdlStatus status;
  } cases[] = {
      {"same length, merged only", 8, 0, ADL_SUCCESS},
      {"same length, written", 8, 1, ADL_SUCCESS},
      {"other length", 12, 1, kMergeFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> device = Image(512);
    device[0x3D] = 0x0150;
    device[0x151] = 8;
    for (uint32_t i : {0x150u, 0x152u, 0x153u}) device[i] = static_cast<uint16_t>(0xC000 + i);
    SetChecksum(device);
    ModuleBoard b(Board("server", 0x150E, "eeprom_words = 512\n"), device);  // type 64
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    // The new image differs from the board in its copy of the block and in word 0x20.
    std::vector<uint16_t> image = device, current = device;
    for (uint32_t i = 0x150; i < 0x156; ++i) image[i] = 0x7777;
    image[0x151] = c.image_length;
    image[0x20] = 0x5555;
    const std::vector<uint16_t> given = image;
    ASSERT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 512, c.write_after, current.data(), 0x80, nullptr, 0),
              c.status);
    const std::vector<uint16_t> after = FileWords(b);
    if (c.status != ADL_SUCCESS) {
      EXPECT_EQ(image, given) << "nothing merged";
      EXPECT_EQ(after, device) << "nothing written";
      continue;
    }
    for (uint32_t i = 0x150; i < 0x154; ++i) EXPECT_EQ(image[i], device[i]) << i;
    EXPECT_EQ(image[0x154], 0x7777u) << "the block ends where its length says";
    if (!c.write_after) {
      EXPECT_EQ(after, device);
      continue;
    }
    for (uint32_t i = 0x150; i < 0x156; ++i) EXPECT_EQ(after[i], image[i]) << i;
    EXPECT_EQ(after[0x20], 0x5555u);
    EXPECT_EQ(Sum(after), 0xBABAu);
  }
}

// The current image's sized block runs past the image's end: its words cannot be read, so nothing
// is merged and nothing written.
TEST(GigabitEepromImageTest, KeepConfigCannotReadACurrentBlockPastTheImagesEnd) {
  ModuleBoard b(Board("server", 0x150E, "eeprom_words = 512\n"), Image(512));  // type 64
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> image = Image(512), current = Image(512);
  image[0x3D] = 0x0150;
  image[0x151] = 8;
  current[0x3D] = 0x01FE;  // four words from word 0x1FE: past word 0x1FF
  current[0x1FF] = 8;
  const std::vector<uint16_t> given = image;
  EXPECT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 512, 1, current.data(), 0x80, nullptr, 0), kEepromRead);
  EXPECT_TRUE(b.Logged("Error: Cannot read current EEPROM blocks content!"));
  EXPECT_EQ(image, given);
  EXPECT_EQ(FileWords(b), Image(512));
}

TEST(GigabitEepromImageTest, KeepConfigNeedsTheFamilysBlocks) {
  ModuleBoard b(Board("pcie", 0x105E, "eeprom_words = 512\n"), Image(512));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> image(512, 0x7777);
  EXPECT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 512, 0, nullptr, 0x1, nullptr, 0), kNotImplemented);
}

TEST(GigabitEepromImageTest, ImageToBufferLeavesEveryPortsAddress) {
  ModuleBoard b(Board("server", 0x150E, "eeprom_words = 512\n"), Image(512));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> source(512, 0x1111), target(512, 0x2222);
  ASSERT_EQ(AdlWriteEepromImageToBuffer(b.handle, source.data(), 512, 0, target.data(), 512), ADL_SUCCESS);
  for (uint32_t word = 0; word < 512; ++word) {
    const bool port_block = word < 3 || (word >= 0x80 && word < 0x83) || (word >= 0xC0 && word < 0xC3) ||
                            (word >= 0x100 && word < 0x103);
    EXPECT_EQ(target[word], port_block ? 0x2222u : source[word]) << word;
  }
  EXPECT_EQ(_AdlGavraWriteEepromImageToBuffer(b.handle, source.data(), 512, 0, nullptr, 512), kImageBad);
  EXPECT_EQ(_AdlGavraWriteEepromImageToBuffer(nullptr, source.data(), 512, 0, target.data(), 512), ADL_INVALID_PARAMETER);
}


// Type 31 whose NVM lives in its flash needs the flash part identified before an image write puts
// the part's opcodes into the image; on a handle opened without flash operations there is none to
// identify, so the write answers so and touches nothing.
TEST(GigabitEepromImageTest, FlashBackedImageNeedsTheFlashIdentified) {
  const std::vector<uint16_t> device = Type31Image();
  ModuleBoard b(Board("pcie", 0x10D3, "eeprom_words = 256\nnvm_flash = 1\n"), device);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  ASSERT_EQ(b.handle->EepromInfo.Type, ADL_EEPROM_TYPE_IN_FLASH);
  std::vector<uint16_t> image = device;
  image[0x20] = 0x5555;
  const uint64_t written = b.Counter("nic0.eeprom.write");
  EXPECT_EQ(AdlWriteEepromImage(b.handle, image.data(), 256, 0, nullptr), 0xC86A200Du);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), written);
  EXPECT_EQ(FileWords(b), device);
}

}  // namespace
