// The 10 GbE module's EEPROM words, image writes and identity, and its EEPROM detection, on a
// second-generation controller (device 0x10FB) with a serial EEPROM.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "sim/nic/nic_eeprom.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_eeprom_words.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;
using xarn_module_test::Checksum;
using xarn_module_test::kChecksumWord;

constexpr uint32_t kWords = 16384;
constexpr uint16_t kLan0Block = 0x80, kPcieBlock = 0x60;
constexpr uint16_t kDeviceMac[3] = {0x1B00, 0xAA21, 0xCCBB};  // 00:1B:21:AA:BB:CC
constexpr uint8_t kDeviceMacBytes[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
constexpr uint32_t kIndexBad = 0xC86A200Au;

// The device's words: LAN 0 block at 0x80 with the device's address, a PCIe block without the
// port swap, version words 0x0001 and 0x0203, a valid checksum.
std::vector<uint16_t> DeviceEeprom(bool valid_checksum = true) {
  std::vector<uint16_t> w(kWords, 0xFFFF);
  w[0] = 0x0000;
  w[6] = kPcieBlock;
  w[kPcieBlock] = 0;
  w[kPcieBlock + 5] = 0;
  w[9] = kLan0Block;
  w[kLan0Block] = 0;
  for (int i = 0; i < 3; ++i) w[kLan0Block + 1 + i] = kDeviceMac[i];
  w[0x29] = 0x0001;
  w[0x2A] = 0x0203;
  w[kChecksumWord] = Checksum(w);
  if (!valid_checksum) w[kChecksumWord] ^= 0x5A5A;
  return w;
}

std::string Spi(uint32_t words, const std::string &more = "") {
  return "eeprom_words = " + std::to_string(words) + "\n" + more;
}

std::vector<uint16_t> FileWords(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<uint16_t> words;
  int low = 0;
  while ((low = in.get()) != EOF) words.push_back(static_cast<uint16_t>(low | in.get() << 8));
  return words;
}

std::string Narrow(const uint16_t *text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

uint16_t Word(ModuleBoard &b, uint32_t word) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadEeprom16(b.handle, word, &value), ADL_SUCCESS) << word;
  return value;
}

TEST(XarnModuleEepromTest, AnImageWriteKeepsTheDevicesMacAndSetsTheSizeField) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, kWords);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), 0u) << "settings with a valid checksum are never tried by writing";

  // A 64-word image with another address, its LAN 0 block at 0x30 and its PCIe block at 0x10.
  std::vector<uint16_t> image(64, 0xFFFF);
  image[0] = 0x0000;
  image[6] = 0x10;
  image[0x10 + 5] = 0;  // no port swap
  image[9] = 0x30;
  for (uint32_t i = 0; i < 3; ++i) image[0x31 + i] = static_cast<uint16_t>(0x1111 * (i + 1));
  image[0x29] = 0x0001;
  image[0x2A] = 0x0203;
  ASSERT_EQ(AdlWriteEepromImage(b.handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr), ADL_SUCCESS);

  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Word(b, 0x31 + i), kDeviceMac[i]) << "the device's LAN 0 address stays";
    EXPECT_EQ(Word(b, 0x10 + 17 + i), kDeviceMac[i]) << "and its copy in the PCIe block";
  }
  EXPECT_EQ((Word(b, 0) >> 8) & 0xF, 8u) << "16384 words: log2 - 6";
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 0, mac), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(kDeviceMacBytes, kDeviceMacBytes + 6));
  uint16_t text[ADL_XARN_VERSION_TEXT_CHARACTERS] = {};
  ASSERT_EQ(AdlGetEepromVersionString(b.handle, text), ADL_SUCCESS);
  EXPECT_EQ(Narrow(text), "0001.0203");

  b.board.Save();
  const std::vector<uint16_t> saved = FileWords("nic0-eeprom.bin");
  ASSERT_EQ(saved.size(), kWords);
  EXPECT_EQ(saved[kChecksumWord], Checksum(saved)) << "the image ends with a valid checksum";
}

// The size field is log2 of the word count less 6; the smallest part the detection can find
// (32 words) has no such field and gets 0 rather than a count that wrapped to 15.
TEST(XarnModuleEepromTest, TheSizeFieldFollowsTheWordCountAndIsZeroBelowSixtyFourWords) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);  // the set-up runs once, here
  const struct {
    uint32_t words, field;
  } cases[] = {{32, 0}, {64, 0}, {128, 1}, {256, 2}, {16384, 8}};
  for (const auto &c : cases) {
    b.Hw()->eeprom.word_size = static_cast<uint16_t>(c.words);  // what the controller's EEPROM control reports
    uint16_t size_word = 0;
    ASSERT_EQ(AdlCalculateEepromSizeWord(b.handle, &size_word), ADL_SUCCESS);
    EXPECT_EQ((size_word >> 8) & 0xF, c.field) << c.words << " words";
    EXPECT_EQ(size_word & ~0x0F00u, Word(b, 0) & ~0x0F00u) << "the other bits are word 0's";
  }
}

TEST(XarnModuleEepromTest, WordsAndBuffersOutsideTheEepromAreRefused) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint16_t value = 0, buffer[2] = {};
  struct Case {
    const char *name;
    AdlStatus got;
    AdlStatus want;
  } cases[] = {
      {"last word", AdlReadEeprom16(b.handle, kWords - 1, &value), ADL_SUCCESS},
      {"word 16384", AdlReadEeprom16(b.handle, kWords, &value), kIndexBad},
      {"write word 16384", AdlWriteEeprom16(b.handle, kWords, 0), kIndexBad},
      {"buffer ending on the last word", b.handle->Operations.ReadEepromBuffer16(b.handle, kWords - 2, 2, buffer), ADL_SUCCESS},
      {"buffer past the end", b.handle->Operations.ReadEepromBuffer16(b.handle, kWords - 1, 2, buffer), ADL_INVALID_PARAMETER},
      {"empty buffer", b.handle->Operations.WriteEepromBuffer16(b.handle, 0, 0, buffer), ADL_INVALID_PARAMETER},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(XarnModuleEepromTest, SkippingBothKeepsWritesTheImageAsGivenButItsSizeWord) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  std::vector<uint16_t> image(64, 0xFFFF);
  image[9] = 0x30;
  image[0x31] = 0x4444;
  ASSERT_EQ(AdlWriteSharedEepromImage(b.handle, image.data(), 64, 1, 1, nullptr), ADL_SUCCESS);
  EXPECT_EQ(Word(b, 0x31), 0x4444u);
  EXPECT_EQ(Word(b, 0), 0xF8FFu) << "only bits 8-11 of word 0 change";
}

// The size word check compares word 0 with what the word count asks for, and the two NVM image
// identifier slots of the extended table carry their value in words 45 and 46.
TEST(XarnModuleEepromTest, TheSizeWordCheckAndTheNvmImageIdentifier) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);  // the detection tells an SPI part
  EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), 0xC86A201Bu) << "word 0 says 64 words";
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 0, 0x0800), ADL_SUCCESS);  // 16384 words: log2 - 6 = 8
  EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), ADL_SUCCESS);
  const uint64_t reads = b.Counter("nic0.eeprom.read");
  b.handle->EepromInfo.Type = ADL_EEPROM_TYPE_IN_FLASH;
  EXPECT_EQ(AdlVerifyEepromSizeWord(b.handle), ADL_SUCCESS) << "only an SPI EEPROM has the field";
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), reads);
  b.handle->EepromInfo.Type = ADL_EEPROM_TYPE_SPI;

  auto get = reinterpret_cast<AdlGetNvmImageIdRoutine>(b.handle->VirtualFunctionOperations[ADL_EXTENDED_GET_NVM_IMAGE_ID]);
  auto set = reinterpret_cast<AdlSetNvmImageIdRoutine>(b.handle->VirtualFunctionOperations[ADL_EXTENDED_SET_NVM_IMAGE_ID]);
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  uint32_t id = 1;
  ASSERT_EQ(get(b.handle, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0xFFFFFFFFu) << "erased words";
  ASSERT_EQ(set(b.handle, 0x81234567u), ADL_SUCCESS);
  EXPECT_EQ(Word(b, 45), 0x4567u);
  EXPECT_EQ(Word(b, 46), 0x8123u);
  ASSERT_EQ(get(b.handle, &id), ADL_SUCCESS);
  EXPECT_EQ(id, 0x81234567u);
  EXPECT_EQ(get(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

// The words the module names as pointers, and the CRC kind its manageability blocks use.
TEST(XarnModuleEepromTest, PointerWordsAndTheManageabilityCrcKind) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  const struct {
    uint32_t word;
    bool pointer;
  } cases[] = {{2, false}, {3, true}, {9, true}, {15, true}, {16, false}, {42, false}, {43, true}, {44, false}};
  for (const auto &c : cases) EXPECT_EQ(AdlIsEepromWordAPointer(b.handle, c.word), c.pointer) << c.word;
  EXPECT_EQ(AdlGetManageabilityCrcType(b.handle, nullptr, 0), 2u);
}

// An image copied into a caller's buffer keeps the device's address and gets the size field, but
// only as many words as the buffer holds reach it; without a buffer nothing is copied.
TEST(XarnModuleEepromTest, AnImageCopiedToABufferKeepsTheDevicesAddress) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);  // the detection tells an SPI part
  std::vector<uint16_t> image(64, 0x5555);
  image[0] = 0x0000;
  image[9] = 0x30;
  for (uint32_t i = 0; i < 3; ++i) image[0x31 + i] = 0x1111;
  std::vector<uint16_t> target(0x40, 0xEEEE);
  const uint64_t writes = b.Counter("nic0.eeprom.write");
  ASSERT_EQ(AdlWriteEepromImageToBuffer(b.handle, image.data(), 64, 0, target.data(), 0x34), ADL_SUCCESS);
  EXPECT_EQ(target[0], 0x0800u) << "16384 words: the size field 8";
  EXPECT_EQ(target[9], 0x30u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(target[0x31 + i], kDeviceMac[i]) << "the device's address, not the image's";
  EXPECT_EQ(target[0x34], 0xEEEEu) << "the buffer's length bounds the copy";
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes) << "the device is not written";
  EXPECT_EQ(AdlWriteEepromImageToBuffer(b.handle, image.data(), 64, 0, nullptr, 0x34), 0xC86A200Bu);
}

// Address 0 is the port's own; without a storage-network block address 1 reads as all ones and
// cannot be written, and no other index exists.
TEST(XarnModuleEepromTest, AddressesBeyondThePortsOwnNeedTheirBlock) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  constexpr AdlStatus kNotSupported = 0xC86A2026u;
  uint8_t mac[6] = {};
  ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 0, mac), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(kDeviceMacBytes, kDeviceMacBytes + 6));
  const uint64_t writes = b.Counter("nic0.eeprom.write");
  ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 1, mac), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0xFF));
  EXPECT_EQ(AdlReadMacAddressFromEeprom(b.handle, 2, mac), kNotSupported);
  for (uint32_t index : {1u, 2u}) EXPECT_EQ(AdlWriteMacAddressToEeprom(b.handle, index, kDeviceMacBytes), kNotSupported) << index;
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes) << "nothing written";
}

TEST(XarnModuleEepromTest, TheVersionTextFollowsTheFamily) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint16_t word24;
    const char *text;
  } cases[] = {
      {"xvbe", 0x10FB, 0x1234, "0001.0203"},
      {"xvdo", 0x1528, 0x1234, "1.23.4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    std::vector<uint16_t> words = DeviceEeprom();
    words.resize(2048);
    words[0x18] = c.word24;
    ModuleBoard b(Board(c.personality, c.device, Spi(2048)), words);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
    uint16_t text[ADL_XARN_VERSION_TEXT_CHARACTERS];
    for (uint16_t &t : text) t = 0xEEEE;
    ASSERT_EQ(AdlGetEepromVersionString(b.handle, text), ADL_SUCCESS);
    EXPECT_EQ(Narrow(text), c.text);
  }
}

TEST(XarnModuleEepromTest, AStoredSettingFailureIsDetectedByTrialAndTheLastWordRestored) {
  std::vector<uint16_t> words = DeviceEeprom(false);
  words[kWords - 1] = 0x1234;
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), words);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t size = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &size), ADL_SUCCESS);
  EXPECT_EQ(size, kWords);
  EXPECT_EQ(b.Hw()->eeprom.address_bits, 16u);
  EXPECT_TRUE(b.Logged("Manually detected working 16 bit addressing mode.\n"));
  EXPECT_EQ(Word(b, kWords - 1), 0x1234u) << "the trial's marker does not stay";
}

// A read that does not show the marker: the trial fails.
int32_t (*g_real_read)(xarn_hw *, uint16_t, uint16_t *) = nullptr;
int32_t MarkerHidingRead(xarn_hw *hw, uint16_t offset, uint16_t *value) {
  const int32_t status = g_real_read(hw, offset, value);
  if (*value == ADL_XARN_TRIAL_MARKER) *value = 0;
  return status;
}

TEST(XarnModuleEepromTest, AFailedTrialPutsTheSavedWordBack) {
  std::vector<uint16_t> words = DeviceEeprom();
  words[kWords - 1] = 0x1234;
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), words);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  uint32_t size = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &size), ADL_SUCCESS);
  g_real_read = b.Hw()->eeprom.ops.read;
  b.Hw()->eeprom.ops.read = MarkerHidingRead;
  b.Hw()->eeprom.word_size = kWords;
  EXPECT_FALSE(_AdlXarnDoesEepromAccessWork(b.handle));
  b.Hw()->eeprom.ops.read = g_real_read;
  uint16_t last = 0;
  ASSERT_TRUE(sim::NicEepromPeek(b.board.machine(), 0, kWords - 1, &last));
  EXPECT_EQ(last, 0x1234u);
}

}  // namespace

namespace {

// The firmware area's offset: a pointer of 32 units or more lies at 64 K words and beyond, not
// at the offset it would wrap to in 16 bits; an area past the image is refused untouched.
TEST(XarnModuleEepromTest, TheFirmwareAreaIsFoundInThirtyTwoBits) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  struct Case {
    uint16_t pointer;
    AdlStatus want;
  } cases[] = {
      {0x0040, ADL_SUCCESS},   // words 0x40-0x4A, blocks absent
      {0x8020, 0xC86A200Bu},   // 32 units: word 0x10000, beyond the image
      {0xFFFF, ADL_SUCCESS},   // no firmware area
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> image(1024, 0);
    image[ADL_XARN_WORD_FIRMWARE] = c.pointer;
    // What a wrapped offset (0) would take for a pass-through block: word 5 pointing at one.
    image[5] = 0x100;
    image[0x100] = 0x0004;
    const std::vector<uint16_t> before = image;
    EXPECT_EQ(b.handle->Operations.EvaluateManageabilityCrcs(b.handle, image.data(), 1024, 1), c.want) << c.pointer;
    EXPECT_EQ(image, before) << c.pointer << ": nothing to store";
  }
}

// An integrated-copper image of more than one bank carries its firmware section behind the valid
// bank's word 15, and its blocks are found from the section's start: the CRC is stored there, not
// at the place the same word offsets name from the image's start.
TEST(XarnModuleEepromTest, ACopperImagesBlocksLieInItsFirmwareSection) {
  constexpr uint32_t kBank = 2048, kSection = 0x10000, kFirmware = 2048;  // pointer 0x8001: 4 KB in
  ModuleBoard b(Board("xvdo", 0x1528, Spi(kBank)));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  // A valid bank 1 with a small section (word 0 bits 8-10 = 4), and the section's pass-through
  // block at word 0x100 named by its word 5; the image start has a block of its own there too.
  auto copper_image = [&](uint32_t words, bool bank_valid) {
    std::vector<uint16_t> image(words, 0);
    image[kBank] = static_cast<uint16_t>(0x0400 | (bank_valid ? 0x0040 : 0));
    image[kBank + ADL_XARN_WORD_FIRMWARE] = 0x8001;
    image[5] = 0x100;
    image[0x100] = 0x0004;
    if (words > kFirmware + 0x100) {
      image[kFirmware + 5] = 0x100;
      image[kFirmware + 0x100] = 0x0004;
      image[kFirmware + 0x101] = 0x1234;
    }
    return image;
  };
  struct Case {
    const char *name;
    uint32_t words;
    bool bank_valid;
    AdlStatus status;
  } cases[] = {
      {"more than a bank, less than two", 3000, true, 0xC86A200Bu},
      {"no valid bank", 2 * kBank, false, 0xC86A200Bu},
      {"the section past the image", kFirmware + kSection - 1, true, 0xC86A2010u},
      {"the whole section", kFirmware + kSection, true, ADL_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image = copper_image(c.words, c.bank_valid);
    const std::vector<uint16_t> before = image;
    EXPECT_EQ(b.handle->Operations.EvaluateManageabilityCrcs(b.handle, image.data(), c.words, 1), c.status);
    EXPECT_EQ(image[0x100], before[0x100]) << "the image start's block is no firmware block";
    if (c.status != ADL_SUCCESS) {
      EXPECT_EQ(image, before) << "nothing stored";
      continue;
    }
    EXPECT_NE(image[kFirmware + 0x100] >> 8, 0u) << "the CRC went into the section's block";
    EXPECT_EQ(b.handle->Operations.EvaluateManageabilityCrcs(b.handle, image.data(), c.words, 0), ADL_SUCCESS);
    image[kFirmware + 0x101] ^= 1;
    EXPECT_EQ(b.handle->Operations.EvaluateManageabilityCrcs(b.handle, image.data(), c.words, 0), 0xC86A202Du);
  }
}

}  // namespace

namespace {

// The LAN blocks (kind 0x200, length in their first word) of the device are carried into the new
// image, or, when the two differ in size, nothing is merged and nothing written.
TEST(XarnModuleEepromTest, AnImageKeepsTheDevicesProtectedBlocksOfTheSameSize) {
  struct Case {
    uint16_t image_length;
    AdlStatus want;
  } cases[] = {{3, ADL_SUCCESS}, {4, 0xC86A2037u}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image_length);
    std::vector<uint16_t> device = DeviceEeprom();
    device[kLan0Block] = 3;
    device[kChecksumWord] = 0;
    device[kChecksumWord] = Checksum(device);
    ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), device);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
    std::vector<uint16_t> image(64, 0xFFFF);
    image[9] = 0x30;
    image[0x30] = c.image_length;
    for (uint32_t i = 1; i < 5; ++i) image[0x30 + i] = 0x4444;
    const uint64_t writes = b.Counter("nic0.eeprom.write");
    EXPECT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 64, 1, nullptr, 0x200, nullptr, 0), c.want);
    if (c.want == ADL_SUCCESS) {
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(image[0x30 + i], device[kLan0Block + i]) << i;
      EXPECT_EQ(Word(b, 0x31), kDeviceMac[0]) << "the merged image was written";
    } else {
      EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes) << "nothing written";
    }
  }
}

}  // namespace

namespace {

// A block of the current image that runs past the image's end cannot be read: nothing is merged
// and nothing written.
TEST(XarnModuleEepromTest, ACurrentBlockPastTheImagesEndCannotBeRead) {
  ModuleBoard b(Board("xvbe", 0x10FB, Spi(kWords)), DeviceEeprom());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_EEPROM), ADL_SUCCESS);
  std::vector<uint16_t> image(64, 0xFFFF), current(64, 0xFFFF);
  image[9] = 0x30;
  image[0x30] = 3;
  current[9] = 0x3E;  // a block of 3 words from word 0x3E: past word 0x3F
  current[0x3E] = 3;
  const std::vector<uint16_t> before = image;
  const uint64_t writes = b.Counter("nic0.eeprom.write");
  EXPECT_EQ(AdlWriteEepromImageKeepConfig(b.handle, image.data(), 64, 1, current.data(), 0x200, nullptr, 0), 0xC86A2029u);
  EXPECT_TRUE(b.Logged("Error: Cannot read current EEPROM blocks content!\n"));
  EXPECT_EQ(image, before);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes);
}

}  // namespace
