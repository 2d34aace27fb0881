// Module 1's serial EEPROM on the simulated Microwire part: size detection, word access with the
// right address width, the checksum, image writes, the manageability CRC, the version string and
// the station address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module1/pelto_i.h"
#include "src/adleeprom_generic.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Image;
using pelto_test::Nic;
using pelto_test::PeltoBoard;

// Words that tell every address apart: word n holds 0x5A00 + n.
std::vector<uint16_t> Numbered(uint32_t words) {
  std::vector<uint16_t> image(words);
  for (uint32_t w = 0; w < words; ++w) image[w] = static_cast<uint16_t>(0x5A00 + w);
  return image;
}

uint16_t Sum(const std::vector<uint16_t> &words) {
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  return sum;
}

// Each part size gets a fresh board filled by Numbered, so a value read back names the word it
// came from. The 64-word part needs six address bits and the 256-word part needs eight. A wrong
// width would return some other word's number.
TEST(PeltoEepromTest, BothPartSizesAreFoundAndReadWithTheirAddressWidths) {
  for (uint32_t words : {64u, 256u}) {
    Nic nic;
    nic.eeprom_words = words;
    PeltoBoard b(nic, Numbered(words));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    EXPECT_EQ(b.Private().EepromSize, words);
    // The size is also reported in the trace that Open leaves, one line per probe.
    EXPECT_NE(b.TakeTrace().find("Adapter has " + std::to_string(words) + " word EEPROM.\n"), std::string::npos);
    uint32_t size = 0;
    EXPECT_EQ(AdlGetEepromSize(b.handle, &size), ADL_SUCCESS);
    EXPECT_EQ(size, words);
    // The probes are the first word, a low word, one just past the middle (33 or 129) and the last
    // word (63 or 255), so a read that drops the top address bit would show here.
    for (uint32_t word : {0u, 5u, words / 2 + 1, words - 1}) {
      uint16_t value = 0;
      EXPECT_EQ(AdlReadEeprom16(b.handle, word, &value), ADL_SUCCESS) << word;
      EXPECT_EQ(value, 0x5A00 + word) << words << " word " << word;
    }
    uint16_t value = 0x1111;
    // An index equal to the size is one past the end. It is refused, and the output stays as the
    // caller left it (0x1111).
    EXPECT_EQ(AdlReadEeprom16(b.handle, words, &value), pelto_test::kIndexBad);
    EXPECT_EQ(value, 0x1111u);
    // The AdlPelto entry points are called directly to check their null-output guards without the
    // generic layer in front.
    EXPECT_EQ(AdlPeltoReadEeprom16(b.handle, 1, nullptr), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlPeltoGetEepromSize(b.handle, nullptr), ADL_INVALID_PARAMETER);
  }
  // Without a part the controller's pull-up keeps DO high: the probe stops at 256 words.
  Nic none;
  // A size of zero makes the simulated board fit no part at all.
  none.eeprom_words = 0;
  PeltoBoard b(none);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  EXPECT_EQ(b.Private().EepromSize, 256u);
}

// Open(0) skips the EEPROM set-up, so the first word access itself has to measure the part before
// it judges the index.
TEST(PeltoEepromTest, ASizeNeverFoundIsFoundBeforeAWordIsTaken) {
  // Opened without EEPROM operations, the stored size is 0; an index is not taken on trust nor
  // sent with eight address bits, which would read word 300 as word 44 of a 256-word part.
  for (uint32_t words : {64u, 256u}) {
    Nic nic;
    nic.eeprom_words = words;
    PeltoBoard b(nic, Numbered(words));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    ASSERT_EQ(b.Private().EepromSize, 0u);
    uint16_t value = 0;
    // Index 300 is out of range for both sizes once the part is measured. The call also stores the
    // measured size, which the next assertion checks.
    EXPECT_EQ(AdlReadEeprom16(b.handle, 300, &value), pelto_test::kIndexBad) << words;
    EXPECT_EQ(b.Private().EepromSize, words);
    EXPECT_EQ(AdlReadEeprom16(b.handle, 44, &value), ADL_SUCCESS);
    EXPECT_EQ(value, 0x5A00 + 44);
  }
  // A write is the first EEPROM access here, so the write path must measure the part as well, and
  // the word must land at index 10.
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlWriteEeprom16(b.handle, 10, 0xBEEF), ADL_SUCCESS) << "a write measures the part too";
  EXPECT_EQ(b.SavedEeprom()[10], 0xBEEFu);
}

TEST(PeltoEepromTest, WordWritesAndTheChecksum) {
  std::vector<uint16_t> image(64, 0);
  // The other 63 words are zero, so the checksum must be 0xBABA - 1 = 0xBAB9 for all 64 words to
  // add up to 0xBABA.
  image[0] = 0x0001;  // words 0 to 62 add up to 1
  PeltoBoard b({}, image);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  uint16_t checksum = 0;
  EXPECT_EQ(AdlCalculateEepromChecksum(b.handle, &checksum), ADL_SUCCESS);
  EXPECT_EQ(checksum, 0xBAB9u);
  EXPECT_EQ(AdlUpdateEepromChecksum(b.handle), ADL_SUCCESS);
  // The update stores the computed value in the last word, 63.
  EXPECT_EQ(b.SavedEeprom()[63], 0xBAB9u);
  EXPECT_EQ(AdlWriteEeprom16(b.handle, 63, 0x1234), ADL_SUCCESS) << "the last word";
  EXPECT_EQ(AdlWriteEeprom16(b.handle, 64, 0x1234), pelto_test::kIndexBad);
  // Only the two accepted writes count: the checksum update and the word-63 write. The
  // out-of-range index 64 costs no write cycle.
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 2u);
  EXPECT_EQ(b.SavedEeprom()[63], 0x1234u);
  EXPECT_EQ(AdlPeltoCalculateEepromChecksum(b.handle, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlPeltoWriteEeprom16(nullptr, 1, 0), ADL_INVALID_PARAMETER);
}

TEST(PeltoEepromTest, AnImageWriteWritesOnlyChangedWordsKeepsTheAddressAndSumsToBaba) {
  std::vector<uint16_t> before = Image(64, {{8, 0x1000}});
  PeltoBoard b({}, before);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  std::vector<uint16_t> image = before;
  // Words 0 to 2 hold the station address. The image changes them, but the write is expected to
  // leave them as they were.
  image[0] = image[1] = image[2] = 0xFFFF;  // another address, which the write keeps out
  image[8] = 0x2000;
  image[40] = 0x0042;
  ASSERT_EQ(AdlWriteEepromImage(b.handle, image.data(), 64, 0, before.data()), ADL_SUCCESS);
  // Of the five words that differ, words 0 to 2 are kept out. Words 8 and 40 are written, and the
  // recomputed checksum makes the third write. Unchanged words are not rewritten.
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 3u) << "two words and the checksum";
  std::vector<uint16_t> after = b.SavedEeprom();
  // Sum wraps at 16 bits, so this checks the checksum word the write stored.
  EXPECT_EQ(Sum(after), 0xBABAu);
  EXPECT_EQ(std::vector<uint16_t>(after.begin(), after.begin() + 3), std::vector<uint16_t>(before.begin(), before.begin() + 3));
  EXPECT_EQ(after[8], 0x2000u);
  EXPECT_EQ(after[40], 0x0042u);

  // A null image is refused with this module status rather than ADL_INVALID_PARAMETER.
  EXPECT_EQ(AdlPeltoWriteEepromImage(b.handle, nullptr, 64, 0, nullptr), 0xC86A200Bu);
  // The copy has the same contents as the live handle but sits at another address, and the module
  // refuses it as an unknown handle.
  AdlAdapterHandle stranger = *b.handle;
  EXPECT_EQ(AdlPeltoWriteEepromImage(&stranger, image.data(), 64, 0, nullptr), pelto_test::kInvalidHandle);
}

TEST(PeltoEepromTest, APartThatNeverShowsReadyFailsTheWriteInsteadOfAnsweringSuccess) {
  Nic nic;
  // With this fault, the simulated part never signals ready after a write command.
  nic.extra = "fault_eeprom_busy = 1\n";
  std::vector<uint16_t> before = Image(64);
  PeltoBoard b(nic, before);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  uint16_t value = 0;
  EXPECT_EQ(AdlReadEeprom16(b.handle, 1, &value), ADL_SUCCESS) << "reads need no ready";
  EXPECT_EQ(value, before[1]);
  std::vector<uint16_t> image = before;
  image[10] = 0xBEEF;
  image[11] = 0xBEEF;
  uint64_t start = b.board.machine().clock().NowUs();
  // Words 10 and 11 both differ from the part, yet the whole image fails with one status.
  EXPECT_EQ(AdlWriteEepromImage(b.handle, image.data(), 64, 0, before.data()), pelto_test::kWriteFailure);
  // One wait of 200000 polls 10 us apart: the part is not waited for again, and the first word it
  // does not take ends the image.
  uint64_t waited = b.board.machine().clock().NowUs() - start;
  // The bounds give at least one full wait of 2,000,000 us, but less than two. So the failed word
  // 10 ends the image and word 11 is never tried.
  EXPECT_GE(waited, 200000u * 10u);
  EXPECT_LT(waited, 2u * 200000u * 10u);
  // No write cycle completed, and the stored image is byte for byte what it was before.
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 0u);
  EXPECT_EQ(b.SavedEeprom(), before);
}

TEST(PeltoEepromTest, TheManageabilityCrcTypeFollowsTheClass) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    uint32_t type;
  } cases[] = {{0x1229, 8, 0}, {0x1229, 15, 0}, {0x1031, 0, 0}, {0x103E, 0, 0},
               {0x1050, 0, 1}, {0x1064, 0, 1}, {0x10FE, 0, 1}};
  for (const Case &c : cases) {
    Nic nic;
    nic.device = c.device;
    nic.revision = c.revision;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    EXPECT_EQ(AdlGetManageabilityCrcType(b.handle, nullptr, 0), c.type) << std::hex << c.device;
  }
  // With a null handle the call reports type 0.
  EXPECT_EQ(AdlPeltoGetManageabilityCrcType(nullptr, nullptr, 0), 0u);
}

TEST(PeltoEepromTest, ATypeOneImageWriteStoresTheAlertCrcInWord247) {
  Nic nic;
  nic.device = 0x1064;
  nic.eeprom_words = 256;
  std::vector<uint16_t> before = Image(256, {{100, 0x1234}, {247, 0x00AB}});
  PeltoBoard b(nic, before);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  std::vector<uint16_t> image = before;
  image[100] = 0x4321;
  ASSERT_EQ(AdlWriteEepromImage(b.handle, image.data(), 256, 0, before.data()), ADL_SUCCESS);
  std::vector<uint16_t> after = b.SavedEeprom();
  uint8_t crc = 0;
  // The CRC runs over bytes 128 to 494, which is 367 bytes. Even bytes are a word's low byte and
  // odd bytes its high byte. So it covers words 64 to 246 whole and the low byte of word 247, and
  // its result goes in that word's high byte.
  for (uint32_t byte = 128; byte < 128 + 367; ++byte) {
    uint16_t word = after[byte / 2];
    crc = AdlCrc8Update(crc, static_cast<uint8_t>(byte % 2 ? word >> 8 : word));
  }
  EXPECT_EQ(after[247], static_cast<uint16_t>(crc << 8 | 0xAB)) << "the low byte is kept";
  // The checksum is recomputed after the CRC is stored, or the sum would be off by the CRC change.
  EXPECT_EQ(Sum(after), 0xBABAu) << "the checksum follows the CRC";
  EXPECT_EQ(AdlValidateManageabilityCrcs(b.handle, nullptr, 0), ADL_SUCCESS);
}

TEST(PeltoEepromTest, TheVersionStringOfTheLaterClasses) {
  struct Case {
    uint16_t device;
    uint16_t word8, word9;
    AdlStatus status;
    const char *text;
  } cases[] = {
      {0x1064, 0x1234, 0x0000, ADL_SUCCESS, "1.35.4"},
      {0x10FE, 0xF0FF, 0xFFFF, ADL_SUCCESS, "15.15.15"},
      {0x1064, 0xFFFF, 0xFFFF, pelto_test::kNotImplemented, nullptr},  // no version words
      {0x1229, 0x1234, 0x0000, pelto_test::kNotImplemented, nullptr},  // class 0
      {0x1050, 0x1234, 0x0000, pelto_test::kNotImplemented, nullptr},  // class 5
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.device = c.device;
    PeltoBoard b(nic, Image(64, {{8, c.word8}, {9, c.word9}}));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    uint16_t text[16];
    // The buffer is prefilled with 0xEEEE, so the zero the narrowing loop stops at must have been
    // written by the call.
    std::fill(std::begin(text), std::end(text), 0xEEEE);
    EXPECT_EQ(AdlGetEepromVersionString(b.handle, text), c.status) << std::hex << c.device;
    if (c.text == nullptr) continue;
    std::string narrow;
    for (uint16_t *t = text; *t != 0; ++t) narrow += static_cast<char>(*t);
    EXPECT_EQ(narrow, c.text);
  }
}

TEST(PeltoEepromTest, TheStationAddressIsReadLowByteFirst) {
  // Each word holds two address bytes, low byte first. Word 0 = 0x2211 gives 11-22, and so on up
  // to 66.
  PeltoBoard b({}, Image(64, {{0, 0x2211}, {1, 0x4433}, {2, 0x6655}}));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  // The open's trace is dropped so only the address read is searched.
  b.TakeTrace();
  uint8_t mac[6] = {};
  EXPECT_EQ(AdlReadAdapterMacAddress(b.handle, mac), ADL_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("2) offset = 1, EepromWord = 4433\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("AdlPeltoReadAdapterMacAddress: MacAddress = 11-22-33-44-55-66\n"), std::string::npos);
  EXPECT_EQ(AdlPeltoReadAdapterMacAddress(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

TEST(PeltoEepromTest, Word13IsFlaggedByBit15WithoutBit14) {
  // Only 0x8000 has bit 15 set with bit 14 clear. 0xC000 has both bits and 0x4000 has only bit 14,
  // so neither is flagged.
  for (uint16_t word13 : {0x8000, 0xC000, 0x4000, 0x0000}) {
    PeltoBoard b({}, Image(64, {{13, word13}}));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    EXPECT_EQ(_AdlPeltoIsWord13Flagged(b.handle), word13 == 0x8000) << std::hex << word13;
  }
}

}  // namespace
