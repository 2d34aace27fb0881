// EEPROM words the gigabit module interprets: the LAN port and the MAC address blocks it selects,
// the manageability CRC blocks, the version texts and the NVM image identifier.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "platform/adl_os.h"
#include "sim/nic/nic_eeprom.h"
#include "src/adleeprom_generic.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_eeprom_test::FileWords;
using gigabit_eeprom_test::Image;
using gigabit_eeprom_test::kOpen;
using gigabit_eeprom_test::SetChecksum;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr AdlStatus kNotSupported = 0xC86A2026u, kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kAsf1Failed = 0xC86A202Bu, kEepromRead = 0xC86A2029u;
constexpr uint8_t kAddress[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};

std::vector<uint8_t> Bytes(const uint8_t *address) { return std::vector<uint8_t>(address, address + 6); }

// A dual-port type-20 controller: word 0x21 bit 12 swaps its two functions' ports, and port 1's
// address is port 0's with bit 0 of its last byte flipped.
TEST(GigabitEepromWordsTest, Type20PortsAndTheirAddresses) {
  struct Case {
    uint16_t word_0x21;
    uint8_t function;
    uint32_t port;
  } cases[] = {{0x1000, 0, 1}, {0x1000, 1, 0}, {0x0000, 0, 0}, {0x0000, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.word_0x21) + " function " + std::to_string(c.function));
    std::vector<uint16_t> image = Image(512);
    image[0x21] = c.word_0x21;
    for (uint32_t i = 0; i < 3; ++i) {
      image[0x42 + i] = static_cast<uint16_t>(0x4200 + i);
      image[0x52 + i] = static_cast<uint16_t>(0x5200 + i);
    }
    SetChecksum(image);
    ModuleBoard b(Board("pcie", 0x105E, "functions = 2\neeprom_words = 512\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen, c.function), ADL_SUCCESS);
    EXPECT_EQ(AdlGetLanPortNumber(b.handle), c.port);

    uint8_t read[6] = {};
    ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 0, read), ADL_SUCCESS);
    std::vector<uint8_t> expected = Bytes(kAddress);
    if (c.port == 1) expected[5] ^= 1;
    EXPECT_EQ(Bytes(read), expected);
    ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 2, read), ADL_SUCCESS);
    const uint32_t second = c.port == 1 ? 0x52 : 0x42;
    EXPECT_EQ(read[0] | read[1] << 8, static_cast<int>(image[second]));
    EXPECT_EQ(AdlReadMacAddressFromEeprom(b.handle, 1, read), kNotSupported);

    const uint8_t given[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint8_t buffer[6];
    std::memcpy(buffer, given, 6);
    ASSERT_EQ(AdlWriteMacAddressToEeprom(b.handle, 0, buffer), ADL_SUCCESS);
    EXPECT_EQ(Bytes(buffer), Bytes(given)) << "the caller's buffer is left as it was given";
    const std::vector<uint16_t> after = FileWords(b);
    EXPECT_EQ(after[0], 0x1102u);
    EXPECT_EQ(after[1], 0x3322u);
    EXPECT_EQ(after[2], c.port == 1 ? 0x5444u : 0x5544u);
  }
}

// From type 64 the port comes from STATUS and each port has its own block; above 64 the alternate
// block at word 0x37 takes the function's address too.
TEST(GigabitEepromWordsTest, ServerPortBlocksAndTheAlternateBlock) {
  std::vector<uint16_t> image = Image(1024);
  image[0x37] = 0x0200;
  for (uint32_t i = 0; i < 3; ++i) image[0x80 + i] = static_cast<uint16_t>(0x8000 + i);
  SetChecksum(image);
  ModuleBoard b(Board("server", 0x1521, "functions = 2\neeprom_words = 1024\n"), image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen, 1), ADL_SUCCESS);
  EXPECT_EQ(AdlGetLanPortNumber(b.handle), 1u);
  uint8_t read[6] = {};
  ASSERT_EQ(AdlReadMacAddressFromEeprom(b.handle, 0, read), ADL_SUCCESS);
  EXPECT_EQ(Bytes(read), (std::vector<uint8_t>{0x00, 0x80, 0x01, 0x80, 0x02, 0x80}));
  EXPECT_EQ(AdlReadMacAddressFromEeprom(b.handle, 2, read), kNotSupported);
  const uint8_t given[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(AdlWriteMacAddressToEeprom(b.handle, 0, given), ADL_SUCCESS);
  const std::vector<uint16_t> after = FileWords(b);
  for (uint32_t first : {0x80u, 0x203u}) {
    EXPECT_EQ(after[first], 0x1102u) << first;
    EXPECT_EQ(after[first + 2], 0x5544u) << first;
  }
  EXPECT_EQ(after[0x200], image[0x200]) << "function 0's alternate words stay";
  EXPECT_EQ(after[0], image[0]);
}

// The version text by type, as wide characters.
TEST(GigabitEepromWordsTest, VersionTexts) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint16_t word3, word5, word8, word9;
    AdlStatus status;
    std::u16string text;
  } cases[] = {
      {"server", 0x1521, 0, 0x1234, 0, 0, ADL_SUCCESS, u"1.34"},             // type 65: %x.%x
      {"server", 0x1521, 0, 0xFFFF, 0, 0, kNotImplemented, u""},             // blank
      {"server", 0x150E, 0, 0x1234, 0, 0, ADL_SUCCESS, u"1.35"},             // type 64: %d.%d
      {"pcie", 0x10D3, 0x0800, 0x1234, 0x1234, 0x0000, ADL_SUCCESS, u"1.35.4"},  // type 31, word 3 bit 11
      {"pcie", 0x10D3, 0x0800, 0x2345, 0xFFFF, 0xFFFF, ADL_SUCCESS, u"2.52"},   // words 8 and 9 blank
      {"pcie", 0x105E, 0x0000, 0x1234, 0x1234, 0xABCD, ADL_SUCCESS, u"1234abcd"},  // type 20, bit 11 clear
      {"pci", 0x100F, 0x0800, 0x1234, 0x1234, 0x5678, kNotImplemented, u""},  // type 8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.word5));
    std::vector<uint16_t> image = Image(256);
    image[3] = c.word3;
    image[5] = c.word5;
    image[8] = c.word8;
    image[9] = c.word9;
    SetChecksum(image);
    const std::string lines = c.device == 0x100F ? "eeprom_words = 256\neeprom_kind = microwire\n" : "eeprom_words = 256\n";
    ModuleBoard b(Board(c.personality, c.device, lines), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    // Exactly the characters the text may take, so that a longer one shows.
    std::vector<uint16_t> text(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
    EXPECT_EQ(AdlGetEepromVersionString(b.handle, text.data()), c.status);
    if (c.status == ADL_SUCCESS) {
      EXPECT_EQ(std::u16string(text.begin(), text.begin() + c.text.size() + 1), c.text + u'\0');
    }
  }
}

// The chipset LAN keeps its words in the chipset's flash; the test finds the flash window the way
// the controller code is handed it.
void OpenChipsetLan(ModuleBoard &b) {
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.handle->InitFlags |= ADL_INIT_EEPROM;
  uint32_t bar1 = 0;
  ASSERT_EQ(AdlOsReadPciConfig32(b.handle->DeviceLocation, 5, &bar1), ADL_SUCCESS);
  _AdlGavraHw(b.handle)->flash_reg_base = bar1 & ~0xFu;
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  ASSERT_EQ(words, 2048u);
  ASSERT_EQ(b.handle->EepromInfo.Type, ADL_EEPROM_TYPE_IN_FLASH);
}

TEST(GigabitEepromWordsTest, ChipsetLanVersionAndChecksumFixUp) {
  ModuleBoard b(Board("chipset_lan", 0x155A));  // type 55
  ASSERT_TRUE(b.ok()) << b.error();
  OpenChipsetLan(b);
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 5, 0x1234), ADL_SUCCESS);
  std::vector<uint16_t> text(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
  ASSERT_EQ(AdlGetEepromVersionString(b.handle, text.data()), ADL_SUCCESS);
  EXPECT_EQ(std::u16string(text.begin(), text.begin() + 5), std::u16string(u"1.35") + u'\0');
  ASSERT_EQ(AdlWriteEeprom16(b.handle, 3, 0x0000), ADL_SUCCESS);
  ASSERT_EQ(AdlUpdateEepromChecksum(b.handle), ADL_SUCCESS);
  uint16_t word = 0;
  ASSERT_EQ(AdlReadEeprom16(b.handle, 3, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x0001u) << "type 55 marks word 3 bit 0";
}

// Entry 19 of the handle's second table writes the identifier's low half, then its high half;
// entry 18 reads it back where the family keeps one.
AdlStatus (*g_module_write)(AdlAdapterHandle *, uint32_t, uint16_t) = nullptr;
std::vector<uint32_t> g_words;
AdlStatus RecordWord(AdlAdapterHandle *h, uint32_t word, uint16_t value) {
  g_words.push_back(word);
  return g_module_write(h, word, value);
}

TEST(GigabitEepromWordsTest, NvmImageIdentifierEntries) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t words;
    std::vector<uint32_t> written;
    uint32_t read;
  } cases[] = {
      {"server", 0x150E, 512, {0x42, 0x43}, 0x81234567u},  // type 64
      {"pcie", 0x10D3, 256, {0x42, 0x43}, 0},              // type 31: no identifier
      {"pcie", 0x10D3, 64, {0x42}, 0},                     // word 0x42 beyond the part
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.words));
    ModuleBoard b(Board(c.personality, c.device, "eeprom_words = " + std::to_string(c.words) + "\n"), Image(c.words));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    auto get = reinterpret_cast<AdlGetNvmImageIdRoutine>(b.handle->VirtualFunctionOperations[ADL_EXTENDED_GET_NVM_IMAGE_ID]);
    auto set = reinterpret_cast<AdlSetNvmImageIdRoutine>(b.handle->VirtualFunctionOperations[ADL_EXTENDED_SET_NVM_IMAGE_ID]);
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    g_words.clear();
    g_module_write = b.handle->Operations.WriteEeprom16;
    b.handle->Operations.WriteEeprom16 = RecordWord;
    EXPECT_EQ(set(b.handle, 0x81234567u), ADL_SUCCESS);
    b.handle->Operations.WriteEeprom16 = g_module_write;
    EXPECT_EQ(g_words, c.written);
    uint32_t id = 1;
    EXPECT_EQ(get(b.handle, &id), ADL_SUCCESS);
    EXPECT_EQ(id, c.read);
  }
}

// Type 20: the first alert-standard area and the pass-through blocks are stored, then checked.
TEST(GigabitEepromWordsTest, Type20ManageabilityBlocks) {
  std::vector<uint16_t> image = Image(512);
  image[0x13] = 0x0000;  // not the full mode
  image[0xFA] = 0x0180;  // a pass-through block of 4 words at 0x180
  image[0xFB] = 0x0000;  // absent
  image[0x180] = 0x0004;
  image[0xF7] = 0x00F7;
  SetChecksum(image);
  ModuleBoard b(Board("pcie", 0x105E, "eeprom_words = 512\n"), image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlGetManageabilityCrcType(b.handle, nullptr, 0), 2u);
  EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), kAsf1Failed);
  ASSERT_EQ(AdlUpdateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS);
  const std::vector<uint16_t> stored = FileWords(b);
  EXPECT_EQ(stored[0xF7] & 0xFFu, 0xF7u) << "the CRC sits in the high byte";
  EXPECT_EQ(stored[0x180] & 0xFFu, 4u);
  EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS);
  ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, 0x181, 0x1234));
  EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), 0xC86A202Du) << "the pass-through block changed";
}

// Type 64 outside the full mode has nothing to check; types 65, 67 and 68 go through every block
// of their table and answer the last one's status.
TEST(GigabitEepromWordsTest, ServerManageabilityBlocks) {
  std::vector<uint16_t> quiet = Image(512);
  quiet[0x54] = 0x0100;
  ModuleBoard b64(Board("server", 0x150E, "eeprom_words = 512\n"), quiet);
  ASSERT_TRUE(b64.ok()) << b64.error();
  ASSERT_EQ(b64.Open(kOpen), ADL_SUCCESS);
  const uint64_t writes = b64.Counter("nic0.eeprom.words_written");
  EXPECT_EQ(AdlUpdateManageabilityCrcs(b64.handle, nullptr, 0), ADL_SUCCESS);
  EXPECT_EQ(b64.Counter("nic0.eeprom.words_written"), writes);
  EXPECT_EQ(AdlGetManageabilityCrcType(b64.handle, nullptr, 0), 0u);
}

TEST(GigabitEepromWordsTest, TableBlocksGoOnPastAFailure) {
  std::vector<uint16_t> image = Image(512);
  image[0x51] = 0x0100;   // P
  image[0x103] = 0x0180;  // P+3: a block at 0x180, whose second word is the mode word (not full)
  image[0x107] = 0xFFFF;  // P+7: erased pointer, fails
  image[0x10B] = 0x0190;  // P+11: a block at 0x190
  image[0x10F] = 0x0000;  // P+15: no pointer block
  image[0x180] = 0x0002;
  image[0x181] = 0x0000;
  image[0x190] = 0x0003;
  ModuleBoard b(Board("server", 0x1521, "eeprom_words = 512\n"), image);  // type 65
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlUpdateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS) << "the last block's status";
  EXPECT_EQ(_AdlEvaluatePassThroughCrc(b.handle, nullptr, 0, 0x10B, 0), ADL_SUCCESS)
      << "the block after the failing one was stored";
  ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, 0x10F, 0xFFFF));  // now the last block fails
  EXPECT_EQ(AdlUpdateManageabilityCrcs(b.handle, nullptr, 0), kEepromRead);
}

}  // namespace
