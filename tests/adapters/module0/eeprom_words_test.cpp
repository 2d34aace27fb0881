// EEPROM words the gigabit module interprets: the LAN port and the MAC address blocks it selects,
// the manageability CRC blocks of each family, the version texts, the checksum's fix-ups of the
// chipset LAN and of type 31's flash words, and the NVM image identifier.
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
using gigabit_eeprom_test::Sum;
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

// Type 31 with its NVM in a flash part: the checksum update first puts the part's sector-erase
// opcode, its sector size and the opcodes-from-NVM bit into words 0x11 and 0x12 and clears the
// hardware NVM identification (word 0x15 bit 7); the checksum then covers the fixed words.
TEST(GigabitEepromWordsTest, Type31FlashBackedChecksumFixesTheFlashWords) {
  std::vector<uint16_t> image = Image(256);
  image[0x11] = 0x0011;  // opcode 0x00, low byte kept
  image[0x12] = 0x0208;  // sector size bits 10b, opcodes not from the NVM
  image[0x15] = 0x0195;  // hardware NVM identification on
  SetChecksum(image);
  ModuleBoard b(Board("pcie", 0x10D3,
                      "eeprom_words = 256\nnvm_flash = 1\nspi_flash_jedec_id = 0xEF4013\nspi_flash_size = 0x80000\n"
                      "flash_window = 0xF7C00000\n"),
                image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0xF8000000u), ADL_SUCCESS);
  uint32_t words = 0;
  ASSERT_EQ(AdlGetEepromSize(b.handle, &words), ADL_SUCCESS);
  ASSERT_EQ(b.handle->EepromInfo.Type, ADL_EEPROM_TYPE_IN_FLASH);
  AdlFlashInfo flash = {};
  ASSERT_EQ(AdlGetFlashInfo(b.handle, &flash), ADL_SUCCESS);
  ASSERT_EQ(flash.SectorSize, 4096u);
  ASSERT_EQ(flash.SectorEraseOpcode, 0x20u);
  ASSERT_EQ(AdlUpdateEepromChecksum(b.handle), ADL_SUCCESS);
  const struct {
    uint32_t word;
    uint16_t value;
  } fixed[] = {{0x11, 0x2011}, {0x12, 0x0284}, {0x15, 0x0115}};
  std::vector<uint16_t> now(0x40);
  for (uint32_t w = 0; w < now.size(); ++w) ASSERT_EQ(AdlReadEeprom16(b.handle, w, &now[w]), ADL_SUCCESS);
  for (const auto &f : fixed) EXPECT_EQ(now[f.word], f.value) << f.word;
  EXPECT_EQ(Sum(now), 0xBABAu);
  EXPECT_TRUE(b.Logged("  Fixing word 11h, was incorrect sector erase opcode."));
  EXPECT_TRUE(b.Logged("  Fixing word 15h, disabling HW NVM ID."));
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

// The blocks of the other families, each stored and then checked: the CRC words the row names
// change, the image checks clean afterwards, and a word changed inside the row's last block fails
// that block's check. Pointer words the row does not use are 0 (no block), and the pass-through
// blocks lie past the alert-standard area, which would otherwise cover their CRCs; the full mode is
// 0x200 in bits 8-10 of the family's mode word.
TEST(GigabitEepromWordsTest, ManageabilityBlocksOfTheOtherFamilies) {
  constexpr AdlStatus kAsf2Failed = 0xC86A202Cu, kBlockFailed = 0xC86A202Du;
  struct Case {
    const char *name, *personality;
    uint16_t device;
    const char *lines;
    std::vector<std::pair<uint32_t, uint16_t>> words;
    std::vector<uint32_t> stored;  // words the store changes
    uint32_t untouched;            // a CRC word of a block the row does not take
    uint32_t poked;
    AdlStatus failure;
  } cases[] = {
      // ASF1 over words 0x40-0xF7, then ASF2 over 0x100-0x190 and the area word 0xF8 names
      // (byte-swapped: 0x1A0), its checksum at area + 92.
      {"type 13", "pci", 0x1019, "", {{0x12, 0x0A00}, {0xF8, 0xA001}}, {0xF7, 0x1A0 + 92}, 0, 0x120, kAsf2Failed},
      // Not the full mode: ASF1 of the area word 0x44 names (CRC at 0x100 + 0xB7), then PT(0x45).
      {"type 40", "pcie", 0x10BA, "phy_id = 0x01410CA0\n",
       {{0x13, 0x0000}, {0x44, 0x0100}, {0x45, 0x01C0}, {0x1C0, 0x0004}}, {0x1B7, 0x1C0}, 0, 0x1C1, kBlockFailed},
      // The full mode: PT(0x45), then PT(0x48), PT(0x44), PT(0x40), PT(0x46), PT(0x47); no ASF1.
      {"type 40, full mode", "pcie", 0x10BA, "phy_id = 0x01410CA0\n",
       {{0x13, 0x0200}, {0x44, 0x0120}, {0x45, 0x0180}, {0x48, 0x01A0}, {0x47, 0x01B0}, {0x180, 0x0004}, {0x120, 0x0002},
        {0x1A0, 0x0002}, {0x1B0, 0x0003}},
       {0x180, 0x120, 0x1A0, 0x1B0}, 0x120 + 0xB7, 0x1B1, kBlockFailed},
      // Not the full mode: ASF1 of the area word 0x56 names, then PT(0x50), PT(0x57).
      {"type 60", "server", 0x10A7, "",
       {{0x54, 0x0000}, {0x56, 0x0100}, {0x50, 0x01C0}, {0x57, 0x01D0}, {0x1C0, 0x0004}, {0x1D0, 0x0002}},
       {0x1B7, 0x1C0, 0x1D0}, 0, 0x1D1, kBlockFailed},
      // The full mode: PT(0x50), PT(0x57), then PT(0x56), PT(0x58), PT(0x59), PT(0x5B); no ASF1.
      {"type 62, full mode", "server", 0x10C9, "",
       {{0x54, 0x0200}, {0x50, 0x0180}, {0x56, 0x0120}, {0x5B, 0x01A0}, {0x180, 0x0004}, {0x120, 0x0002}, {0x1A0, 0x0003}},
       {0x180, 0x120, 0x1A0}, 0x120 + 0xB7, 0x1A2, kBlockFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image = Image(512);
    for (uint32_t w = 0x40; w <= 0x5F; ++w) image[w] = 0;
    for (uint32_t w = 0xF8; w <= 0xFD; ++w) image[w] = 0;
    for (const auto &[word, value] : c.words) image[word] = value;
    SetChecksum(image);
    ModuleBoard b(Board(c.personality, c.device, "eeprom_words = 512\n" + std::string(c.lines)), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    EXPECT_EQ(AdlGetManageabilityCrcType(b.handle, nullptr, 0), 2u);
    ASSERT_EQ(AdlUpdateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS);
    const std::vector<uint16_t> stored = FileWords(b);
    for (uint32_t word : c.stored) EXPECT_NE(stored[word], image[word]) << "a CRC stored in word " << word;
    if (c.untouched != 0) {
      EXPECT_EQ(stored[c.untouched], image[c.untouched]) << "no ASF1 area in the full mode";
    }
    EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS);
    ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, c.poked, static_cast<uint16_t>(stored[c.poked] ^ 0x0100)));
    EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), c.failure);
  }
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
