// The queue-pair 10 GbE module's EEPROM through the adapter library: sections, words, checksum,
// images and the station address, on the simulated controller's word registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/module4/sepra_flash.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module4/sepra_board.h"

namespace {

using sepra_test::kS2;
using sepra_test::SepraBoard;

// Tests of module 4's EEPROM through the adapter library, each on a fresh SepraBoard whose EEPROM
// is EepromImage or a variant of it. A test opens a port, calls the library's EEPROM entry points
// and checks the results against that image's layout, the board's register and EEPROM write
// counters, the saved EEPROM words and the adapter trace. Sum recomputes the wrapping 16-bit sum
// that EepromImage stores at kS2 + 63, over words kS2 to kS2 + 62 when called with count 63.
uint16_t Sum(const std::vector<uint16_t> &words, uint32_t first, uint32_t count) {
  uint16_t sum = 0;
  for (uint32_t w = first; w < first + count; ++w) sum = static_cast<uint16_t>(sum + words[w]);
  return sum;
}

TEST(SepraEepromTest, SectionsFollowWordZeroAndTheHeaders) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  for (uint32_t section = 1; section <= 5; ++section) {
    EXPECT_EQ(_AdlSepraGetEepromSectionStartOffset(h, section), sepra_test::kSectionStarts[section - 1]) << section;
    EXPECT_EQ(_AdlSepraVerifyEepromSignature(h, section), ADL_SUCCESS) << section;
  }
  // Section numbers outside 1 to 5 have no start and answer 0.
  EXPECT_EQ(_AdlSepraGetEepromSectionStartOffset(h, 0), 0u);
  EXPECT_EQ(_AdlSepraGetEepromSectionStartOffset(h, 6), 0u);
  uint32_t words = 0;
  EXPECT_EQ(AdlGetEepromSize(h, &words), ADL_SUCCESS);
  EXPECT_EQ(words, 1024u);
}

TEST(SepraEepromTest, AWordBeyondTheEepromIsRefusedBeforeAnyRegisterAccess) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  // The counters are read after the open, so only the refused calls below are measured against
  // them.
  const uint64_t reads = b.Counter("nic0.reg.read"), writes = b.Counter("nic0.reg.write");
  uint16_t value = 0x5555;
  // Offset 1024 is the first word past the 1024-word EEPROM; the trace names it as 0x400.
  EXPECT_EQ(AdlReadEeprom16(h, 1024, &value), sepra_test::kEepromIndexBad);
  EXPECT_EQ(AdlWriteEeprom16(h, 1024, 0), sepra_test::kEepromIndexBad);
  EXPECT_EQ(value, 0x5555u);
  EXPECT_EQ(b.Counter("nic0.reg.read"), reads);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);
  EXPECT_NE(b.TakeTrace().find("Invalid word offset: 0x400\n"), std::string::npos);
  // Word 1023 is the last valid one; EepromImage fills it with 0x1000 + 1023 = 0x13FF.
  EXPECT_EQ(AdlReadEeprom16(h, 1023, &value), ADL_SUCCESS);
  EXPECT_EQ(value, sepra_test::EepromImage()[1023]);
}

// The port number is added to the address's last byte only: 0x9A + 1 = 0x9B, and 0xFF + 1 gives
// 0x00 with no carry into 0x78.
TEST(SepraEepromTest, EachPortReadsTheStationAddressPlusItsNumber) {
  struct Case {
    uint16_t last_word;
    uint8_t port;
    uint8_t last_byte;
  } cases[] = {
      {0x789A, 0, 0x9A},
      {0x789A, 1, 0x9B},
      {0x78FF, 1, 0x00},  // the last byte wraps alone
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> image = sepra_test::EepromImage();
    // Word kS2 + 7 holds address bytes 5 and 6. Changing it breaks section 2's checksum, yet the
    // open and the address read are still expected to succeed.
    image[kS2 + 7] = c.last_word;
    SepraBoard b("", image);
    ASSERT_TRUE(b.ok()) << b.error();
    AdlAdapterHandle *h = b.Open(c.port);
    ASSERT_NE(h, nullptr);
    uint8_t address[6] = {};
    EXPECT_EQ(AdlReadAdapterMacAddress(h, address), ADL_SUCCESS);
    const uint8_t expected[6] = {0x00, 0x12, 0x34, 0x56, 0x78, c.last_byte};
    EXPECT_EQ(std::vector<uint8_t>(address, address + 6), std::vector<uint8_t>(expected, expected + 6))
        << std::hex << c.last_word << " port " << int(c.port);
  }
}

TEST(SepraEepromTest, AStationAddressWithoutItsSectionSignatureIsNotRead) {
  std::vector<uint16_t> image = sepra_test::EepromImage();
  // Section 2's signature is 0x5753; one bit off makes the read fail with kEepromImageBad, and the
  // caller's buffer keeps its first byte.
  image[kS2 + 2] = 0x5754;
  SepraBoard b("", image);
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(AdlReadAdapterMacAddress(h, address), sepra_test::kEepromImageBad);
  EXPECT_EQ(address[0], 1u);
}

TEST(SepraEepromTest, AChecksumUpdateSignsSectionTwoAndSumsIt) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(AdlWriteEeprom16(h, kS2 + 20, 0xABCD), ADL_SUCCESS);
  // Clearing the signature before the update shows that the update writes it back as 0x5753.
  ASSERT_EQ(AdlWriteEeprom16(h, kS2 + 2, 0), ADL_SUCCESS);
  EXPECT_EQ(AdlUpdateEepromChecksum(h), ADL_SUCCESS);
  const std::vector<uint16_t> words = b.SavedEeprom();
  ASSERT_EQ(words.size(), 1024u);
  EXPECT_EQ(words[kS2 + 20], 0xABCDu);
  EXPECT_EQ(words[kS2 + 2], 0x5753u);
  // The stored checksum is the plain wrapping sum of the 63 words before it.
  EXPECT_EQ(words[kS2 + 63], Sum(words, kS2, 63));
  uint16_t checksum = 0;
  EXPECT_EQ(AdlCalculateEepromChecksum(h, &checksum), ADL_SUCCESS);
  EXPECT_EQ(checksum, words[kS2 + 63]);
  EXPECT_EQ(_AdlSepraVerifyEepromChecksum(h), ADL_SUCCESS);
  // Any word changed after the update makes the verify fail with that status.
  ASSERT_EQ(AdlWriteEeprom16(h, kS2 + 30, 1), ADL_SUCCESS);
  EXPECT_EQ(_AdlSepraVerifyEepromChecksum(h), 0xC86A202Au);
}

TEST(SepraEepromTest, TheStationAddressIsWrittenOnlyWithoutAFlagAndLeavesTheChecksum) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  const uint8_t address[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  const uint64_t writes = b.Counter("nic0.eeprom.write");
  // A nonzero flag is refused with kFeatureNotSupported before any EEPROM word is written.
  EXPECT_EQ(AdlWriteMacAddressToEeprom(h, 1, address), sepra_test::kFeatureNotSupported);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), writes);
  EXPECT_EQ(AdlWriteMacAddressToEeprom(h, 0, address), ADL_SUCCESS);
  const std::vector<uint16_t> words = b.SavedEeprom();
  // The six address bytes go into three words with the first byte high: 0x02 and 0xAA make 0x02AA.
  EXPECT_EQ(words[kS2 + 5], 0x02AAu);
  EXPECT_EQ(words[kS2 + 6], 0xBBCCu);
  EXPECT_EQ(words[kS2 + 7], 0xDDEEu);
  EXPECT_EQ(words[kS2 + 63], sepra_test::EepromImage()[kS2 + 63]) << "the checksum is not updated";
}

TEST(SepraEepromTest, AnImageKeepsTheStationAddressWritesOnlyChangedWordsAndIsSummed) {
  SepraBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  const std::vector<uint16_t> old_image = sepra_test::EepromImage();
  std::vector<uint16_t> image = old_image;
  // The image's address words are zeroed; the saved EEPROM must still hold 00:12:34:56:78:9A
  // afterwards.
  image[kS2 + 5] = image[kS2 + 6] = image[kS2 + 7] = 0;  // replaced by the EEPROM's address
  image[300] = 0x3030;
  image[kS2 + 40] = 0x4040;
  std::vector<uint16_t> old_copy = old_image;
  const uint64_t writes = b.Counter("nic0.eeprom.write");
  EXPECT_EQ(AdlWriteEepromImage(h, image.data(), 1024, 0, old_copy.data()), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.eeprom.write") - writes, 4u) << "two changed words, the signature and the checksum";
  const std::vector<uint16_t> words = b.SavedEeprom();
  EXPECT_EQ(words[300], 0x3030u);
  EXPECT_EQ(words[kS2 + 5], 0x0012u);
  EXPECT_EQ(words[kS2 + 7], 0x789Au);
  EXPECT_EQ(words[kS2 + 63], Sum(words, kS2, 63));

  // An image too short to hold the address words gets none of them.
  std::vector<uint16_t> shorter(kS2 + 6, 0x7777);
  // An image of kS2 + 6 words reaches kS2 + 5 but not kS2 + 6 or kS2 + 7, so only one address word
  // can be carried over.
  std::vector<uint16_t> copy(kS2 + 6, 0);
  EXPECT_EQ(_AdlSepraWriteEepromImageToBuffer(h, shorter.data(), static_cast<uint32_t>(shorter.size()), 0,
                                              copy.data(), static_cast<uint32_t>(copy.size())),
            ADL_SUCCESS);
  EXPECT_EQ(copy[kS2 + 5], 0x0012u) << "the one address word inside the image";
  // Words outside the address keep the image's value 0x7777.
  EXPECT_EQ(copy[kS2 + 4], 0x7777u);
  std::vector<uint16_t> small(4, 0);
  EXPECT_EQ(_AdlSepraWriteEepromImageToBuffer(h, image.data(), 1024, 1, small.data(), 4), ADL_SUCCESS);
  EXPECT_EQ(small[0], 0x0085u) << "as much as the buffer holds";
  // A null image is refused with kEepromImageBad, both into a buffer and into the EEPROM.
  EXPECT_EQ(_AdlSepraWriteEepromImageToBuffer(h, nullptr, 4, 1, small.data(), 4), sepra_test::kEepromImageBad);
  EXPECT_EQ(_AdlSepraWriteEepromImage(h, nullptr, 4, 1, nullptr), sepra_test::kEepromImageBad);
}

TEST(SepraEepromTest, AnEepromThatNeverFinishesAnswersTimeout) {
  // With this fault the EEPROM never reports a command done, so every word access waits until it
  // gives up.
  SepraBoard b("fault_eeprom_never_done = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  AdlAdapterHandle *h = b.Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->InitFlags & ADL_INIT_FULL, ADL_INIT_FULL) << "a word that never came is no blank word";
  // The open's trace is taken first so that the search below looks only at the calls that follow.
  b.TakeTrace();
  uint16_t value = 0;
  EXPECT_EQ(AdlReadEeprom16(h, 3, &value), sepra_test::kTimeout);
  EXPECT_EQ(AdlWriteEeprom16(h, 3, 0), sepra_test::kTimeout);
  uint8_t address[6] = {};
  // The address read cannot get section 2's words and answers kEepromImageBad, not kTimeout.
  EXPECT_EQ(AdlReadAdapterMacAddress(h, address), sepra_test::kEepromImageBad);
  EXPECT_NE(b.TakeTrace().find("Eeprom command is in progress, Read Command: 0x10003\n"), std::string::npos);
}

}  // namespace
