// The gigabit module's EEPROM detection, size and word access, and its checksums, on simulated
// controllers opened through the library with their real IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "sim/nic/nic_eeprom.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_eeprom_test::FileWords;
using gigabit_eeprom_test::Image;
using gigabit_eeprom_test::kOpen;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kIndexBad = 0xC86A200Au, kEepromRead = 0xC86A2029u, kTimeout = 0xC86A0004u;
constexpr AdlStatus kWriteFailure = 0xC86A200Cu;
constexpr uint32_t kFullOnly = 0x80000000u;
constexpr char kWorks[] = "Current settings work. EEPROM detection succeeded";

// 0x10D3 (type 31) with a 256-word SPI EEPROM, words written through EEWR.
std::string Type31(const std::string &more = "") { return Board("pcie", 0x10D3, "eeprom_words = 256\n" + more); }

TEST(GigabitEepromTest, StoredSettingsStandWhenTheChecksumIsGood) {
  const std::vector<uint16_t> image = Image(256);
  ModuleBoard b(Type31(), image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  const uint64_t writes = b.Counter("nic0.eeprom.write"), cycles = b.Counter("nic0.eeprom.words_written");
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 256u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes) << "no trial when the stored settings hold";
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), cycles);
  const AdlEepromInfo &info = b.handle->EepromInfo;
  EXPECT_EQ(info.Type, ADL_EEPROM_TYPE_SPI);
  EXPECT_EQ(info.Present, 1u);
  EXPECT_EQ(info.Detected, 1u);
  EXPECT_EQ(info.AddressBits, 8u);
  EXPECT_EQ(info.AddressWidthDetermined, 0u);

  uint16_t value = 0;
  EXPECT_EQ(AdlReadEeprom16(b.handle, 255, &value), ADL_SUCCESS);
  EXPECT_EQ(value, image[255]);
  const uint64_t before = b.board.machine().clock().NowUs();
  EXPECT_EQ(AdlReadEeprom16(b.handle, 256, &value), kIndexBad);
  EXPECT_GE(b.board.machine().clock().NowUs() - before, 100u) << "every read waits, a refused one too";
  EXPECT_EQ(AdlWriteEeprom16(b.handle, 256, 0), kIndexBad);
  EXPECT_EQ(AdlReadEeprom16(b.handle, 0, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGavraReadEepromByRegister(b.handle, 7, &value), ADL_SUCCESS);
  EXPECT_EQ(value, image[7]);
  EXPECT_EQ(_AdlGavraReadEepromByRegister(b.handle, 256, &value), kIndexBad);
  EXPECT_EQ(FileWords(b), image);
}

TEST(GigabitEepromTest, WithoutEepromAccessTheSizeIsZeroAndTheDeviceUntouched) {
  ModuleBoard b(Type31(), Image(256));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullOnly), ADL_SUCCESS);
  const uint64_t reads = b.Counter("nic0.eeprom.read");
  uint32_t words = 1;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 0u);
  uint16_t value = 0;
  EXPECT_EQ(AdlReadEeprom16(b.handle, 0, &value), kIndexBad);
  EXPECT_EQ(AdlManuallyDetectEeprom(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.handle->EepromInfo.Detected, 0u);
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), reads);
}

// A bad checksum sends detection to its trial: the last word is written with a pattern and put
// back, so the part ends as it began. A last word that already holds the pattern is tried with
// the other one.
TEST(GigabitEepromTest, BadChecksumRunsTheTrialAndLeavesThePartAsItWas) {
  struct Case {
    uint16_t last;
    uint16_t pattern;
  } cases[] = {{0x1234, 0xA5A5}, {0xA5A5, 0xA5A4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last);
    std::vector<uint16_t> image = Image(256);
    image[0x10] ^= 1;
    image[255] = c.last;
    ModuleBoard b(Type31(), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    b.RecordWrites();
    uint32_t words = 0;
    ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
    EXPECT_EQ(words, 256u);
    EXPECT_EQ(b.handle->EepromInfo.AddressWidthDetermined, 1u);
    EXPECT_NE(b.Log().find(kWorks), std::string::npos);
    bool pattern_written = false;
    for (uint32_t value : b.WritesTo(0x102C)) pattern_written = pattern_written || (value >> 16) == c.pattern;
    EXPECT_TRUE(pattern_written);
    EXPECT_EQ(FileWords(b), image);
  }
}

// The trial on a part that fails it: the word it tried goes back. A last word that cannot be
// read is not tried at all, since it could not be put back.
using NvmRead = int32_t (*)(gavra_hw *, uint16_t, uint16_t, uint16_t *);
NvmRead g_board_read;
constexpr uint16_t kLastWord = 255;
int32_t StuckBitRead(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  const int32_t status = g_board_read(hw, offset, words, data);
  for (uint16_t i = 0; i < words; ++i) data[i] = static_cast<uint16_t>(data[i] & ~1u);
  return status;
}
int32_t LastWordRefused(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  if (offset + words > kLastWord) return GAVRA_ERR_NVM;
  return g_board_read(hw, offset, words, data);
}

TEST(GigabitEepromTest, FailedTrialLeavesTheLastWordAsItWas) {
  struct Case {
    const char *name;
    NvmRead read;
    std::vector<uint16_t> written;  // the words EEWR writes
  } cases[] = {
      {"the pattern does not read back", StuckBitRead, {0xA5A5, 0x1234}},
      {"the word cannot be read", LastWordRefused, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image = Image(256);
    image[kLastWord] = 0x1234;
    ModuleBoard b(Type31(), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    gavra_hw *hw = _AdlGavraHw(b.handle);
    hw->nvm.word_size = 256;
    g_board_read = hw->nvm.ops.read;
    hw->nvm.ops.read = c.read;
    b.RecordWrites();
    EXPECT_FALSE(_AdlGavraDoesEepromAccessWork(b.handle));
    std::vector<uint16_t> written;
    for (uint32_t value : b.WritesTo(0x102C)) {
      EXPECT_EQ((value >> 2) & 0x3FFF, kLastWord);
      written.push_back(static_cast<uint16_t>(value >> 16));
    }
    EXPECT_EQ(written, c.written);
    EXPECT_NE(b.Log().find("Current settings do not work. EEPROM detection not yet complete."), std::string::npos);
    hw->nvm.ops.read = g_board_read;
    const std::vector<uint16_t> words = FileWords(b);
    EXPECT_EQ(words[kLastWord], 0x1234u) << "the last word is the part's own again";
    EXPECT_EQ(words, image);
  }
}

// Below type 11 the stored settings are taken without a checksum test; from type 11 a wrong
// checksum makes detection try the other address width and then the trials.
TEST(GigabitEepromTest, ChecksumTestStartsAtType11) {
  struct Case {
    const char *personality;
    uint16_t device;
    const char *lines;
    uint32_t words;
    bool trial;
  } cases[] = {
      {"pci", 0x100F, "eeprom_words = 64\neeprom_kind = microwire\n", 64, false},  // type 8
      {"pcie", 0x10D3, "eeprom_words = 256\n", 256, true},                         // type 31
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    std::vector<uint16_t> image = Image(c.words);
    image[0x20] ^= 0x8000;
    ModuleBoard b(Board(c.personality, c.device, c.lines), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(b.Log().find("Current settings") != std::string::npos, c.trial);
    EXPECT_EQ(b.handle->EepromInfo.AddressWidthDetermined, c.trial ? 1u : 0u);
    EXPECT_EQ(FileWords(b), image);
  }
}

// Only type 20 asks the hardware whether an EEPROM is fitted and valid (EECD bit 8); every other
// type answers no.
TEST(GigabitEepromTest, OnlyType20ReportsItsEepromPresent) {
  struct Case {
    uint16_t device;
    const char *lines;
    bool present;
  } cases[] = {{0x105E, "eeprom_words = 64\n", true}, {0x105E, "", false}, {0x10D3, "eeprom_words = 64\n", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " " + c.lines);
    ModuleBoard b(Board("pcie", c.device, c.lines), std::string(c.lines).empty() ? std::vector<uint16_t>{} : Image(64));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    EXPECT_EQ(AdlIsEepromPresent(b.handle), c.present);
  }
}

// On type 20 an SPI part's size comes from word 0x12 when it carries its mark (bits 15-14 01b,
// bits 0-3 not all zero), else from the aliasing probe; no size passes 32768 words.
TEST(GigabitEepromTest, Type20SizeFromWord12OrByAliasing) {
  struct Case {
    uint16_t word_0x12;
    uint32_t words;
  } cases[] = {{0x4801, 256}, {0x4800, 512}, {0x0801, 512}, {0x7C01, 32768}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word_0x12);
    std::vector<uint16_t> image = Image(512);
    image[0x12] = c.word_0x12;
    gigabit_eeprom_test::SetChecksum(image);
    ModuleBoard b(Board("pcie", 0x105E, "eeprom_words = 512\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    ASSERT_EQ(AdlManuallyDetectEeprom(b.handle), ADL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(_AdlGavraHw(b.handle)->nvm.word_size, c.words);
    EXPECT_EQ(b.handle->EepromInfo.AddressBits, 16u);
    EXPECT_EQ(FileWords(b), image);
  }
}

TEST(GigabitEepromTest, ChecksumUpdateAndValidation) {
  std::vector<uint16_t> image = Image(256);
  image[0x3F] = 0;
  ModuleBoard b(Type31(), image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlValidateEepromChecksum(b.handle), kEepromRead);
  ASSERT_EQ(AdlUpdateEepromChecksums(b.handle), ADL_SUCCESS);
  const std::vector<uint16_t> after = FileWords(b);
  EXPECT_EQ(gigabit_eeprom_test::Sum(after), 0xBABAu);
  EXPECT_EQ(AdlValidateEepromChecksum(b.handle), ADL_SUCCESS);
  uint16_t computed = 0;
  ASSERT_EQ(AdlCalculateEepromChecksum(b.handle, &computed), ADL_SUCCESS);
  EXPECT_EQ(computed, after[0x3F]);
  // A word changed behind the module.
  ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, 5, static_cast<uint16_t>(after[5] + 1)));
  EXPECT_EQ(AdlValidateEepromChecksum(b.handle), kEepromRead);
}

// The address width of EECD bits 15-16 follows the width detection chose, on the types that
// have the bits; before a width is chosen nothing moves.
TEST(GigabitEepromTest, EecdAddressWidthFollowsTheChosenWidth) {
  struct Case {
    uint32_t before;
    uint16_t width;
    uint32_t after;
  } cases[] = {
      {0x8000, 16, 0x10000}, {0x10000, 8, 0x8000}, {0x8000, 8, 0x8000}, {0x18000, 16, 0x18000}, {0x8000, 0, 0x8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    ModuleBoard b(Board("pcie", 0x108B));  // type 30
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    b.RecordWrites();
    // The simulated part keeps these bits read-only; the test stands in for the register.
    static uint32_t eecd;
    eecd = c.before;
    b.handle->Operations.ReadMacRegister32 = [](AdlAdapterHandle *, uint32_t, uint32_t *value) -> AdlStatus {
      *value = eecd;
      return ADL_SUCCESS;
    };
    b.handle->EepromInfo.AddressBits = c.width;
    EXPECT_EQ(_AdlGavraFixEecdAddressWidth(b.handle), ADL_SUCCESS);
    const std::vector<uint32_t> written = b.WritesTo(0x0010);
    const uint32_t now = written.empty() ? c.before : written.back();
    EXPECT_EQ(now & 0x18000u, c.after);
  }
}

TEST(GigabitEepromTest, PartThatNeverAnswers) {
  ModuleBoard b(Type31("fault_eeprom_never_done = 1\n"), Image(256));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullOnly), ADL_SUCCESS);
  // The size as detection would have found it, without running it on a part that never answers.
  b.handle->InitFlags |= ADL_INIT_EEPROM;
  b.handle->EepromInfo.Detected = 1;
  b.handle->EepromInfo.SizeInWords = 256;
  uint16_t value = 0;
  EXPECT_EQ(_AdlGavraReadEepromByRegister(b.handle, 7, &value), kTimeout);
  EXPECT_EQ(AdlWriteEeprom16(b.handle, 7, 0x1234), kWriteFailure);
}

// The server parts of types 65-67 set EECD bit 18 before each word read, type 65 also before
// each write.
TEST(GigabitEepromTest, WordAccessBitOfTheServerParts) {
  struct Case {
    uint16_t device;
    bool on_read, on_write;
  } cases[] = {{0x1521, true, true}, {0x1F45, true, false}, {0x150E, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board("server", c.device, "eeprom_words = 256\n"), Image(256));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
    auto access_bit_written = [&b] {
      bool written = false;
      for (uint32_t value : b.WritesTo(0x0010)) written = written || (value & 0x40000u);
      return written;
    };
    b.RecordWrites();
    uint16_t value = 0;
    ASSERT_EQ(AdlReadEeprom16(b.handle, 4, &value), ADL_SUCCESS);
    EXPECT_EQ(access_bit_written(), c.on_read);
    b.writes.clear();
    ASSERT_EQ(AdlWriteEeprom16(b.handle, 4, value), ADL_SUCCESS);
    EXPECT_EQ(access_bit_written(), c.on_write);
  }
}

}  // namespace
