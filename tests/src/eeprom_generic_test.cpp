// The generic EEPROM code: size found by aliasing on the simulated controller's EEPROM, and the
// manageability blocks computed, stored and checked on images in memory and on the EEPROM.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/adleeprom_generic.h"
#include "sim/nic/nic_eeprom.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

constexpr AdlStatus kIndexBad = 0xC86A200A, kReadFailed = 0xC86A2029, kCalculation = 0xC86A202A;
constexpr AdlStatus kAsf1 = 0xC86A202B, kAsf2 = 0xC86A202C, kBlock = 0xC86A202D;
constexpr uint8_t kFix = 1, kCheck = 0;

class EepromSizeTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EepromSizeTest, AnAliasingEepromIsFoundAtItsSizeWithItsLastWordKept) {
  const uint32_t words = GetParam();
  adapter_test::AdapterBoard board("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\neeprom_words = " +
                                       std::to_string(words) + "\n[firmware]\nnetwork_drivers = 2\n",
                                   true);
  ASSERT_TRUE(board.ok()) << board.error();
  AdlAdapterHandle *handle = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle, 0), ADL_SUCCESS);
  handle->EepromInfo.SizeInWords = words;
  ASSERT_EQ(AdlWriteEeprom16(handle, words - 1, 0x1234), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteEeprom16(handle, words / 2 - 1, 0x5678), ADL_SUCCESS);
  uint32_t size = 0;
  _AdlGenericDetectEepromSize(handle, &size);
  EXPECT_EQ(size, words);
  EXPECT_EQ(handle->EepromInfo.SizeInWords, words);
  uint16_t word = 0;
  EXPECT_EQ(AdlReadEeprom16(handle, words - 1, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(AdlReadEeprom16(handle, words / 2 - 1, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x5678);
  AdlReleaseAdapter(handle);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EepromSizeTest, ::testing::Values(256u, 4096u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) { return "Words" + std::to_string(info.param); });

TEST(EepromCrc8, MatchesTheCheckValueOfItsParameters) {
  uint8_t crc = 0;
  for (char c : std::string("123456789")) crc = AdlCrc8Update(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0xF4);
}

constexpr uint32_t kWords = 0x800;  // the words of the images and of the EEPROM the checks see

// The image checks need a valid handle only for the ones that ask the device; an open handle on
// a plain board serves.
class ManageabilityTest : public ::testing::Test {
 protected:
  virtual std::string BoardText() const { return adapter_test::kPlainNicBoard; }
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(BoardText(), true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    // A module answers the size of its EEPROM; the pass-through pointer is looked for there.
    handle_->EepromInfo.SizeInWords = kWords;
    handle_->Operations.GetEepromSize = [](AdlAdapterHandle *h, uint32_t *size) {
      *size = h->EepromInfo.SizeInWords;
      return AdlStatus{ADL_SUCCESS};
    };
    image_.assign(kWords, 0);
    for (uint32_t i = 0; i < kWords; ++i) image_[i] = static_cast<uint16_t>(i * 0x0101 + 0x3C);
  }
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
  std::vector<uint16_t> image_;
};

// Each block's layout in the words, its evaluate form (image or, given null, the device), a word
// it covers and its mismatch status.
struct Block {
  const char *name;
  std::function<void(std::vector<uint16_t> &)> layout;
  std::function<AdlStatus(AdlAdapterHandle *, uint16_t *, uint8_t)> evaluate;
  uint32_t changed_word;
  AdlStatus mismatch;
};
std::vector<Block> Blocks() {
  return {
      {"asf1", [](std::vector<uint16_t> &) {},
       [](AdlAdapterHandle *h, uint16_t *img, uint8_t fix) { return _AdlEvaluateAsf1Crc(h, img, kWords, 0xF7, 128, fix); },
       100, kAsf1},
      {"asf2", [](std::vector<uint16_t> &img) { img[0xF8] = 0x0002; },  // byte-swapped: area at 0x200
       [](AdlAdapterHandle *h, uint16_t *img, uint8_t fix) { return _AdlEvaluateAsf2Checksum(h, img, kWords, 7, 9, fix); },
       0x220, kAsf2},
      {"pass-through", [](std::vector<uint16_t> &img) { img[0x40] = 0x300; img[0x300] = 0x0010; },
       [](AdlAdapterHandle *h, uint16_t *img, uint8_t fix) { return _AdlEvaluatePassThroughCrc(h, img, kWords, 0x40, fix); },
       0x30F, kBlock},
      {"pointer", [](std::vector<uint16_t> &img) { img[0x41] = 0x400; img[0x400] = 0x0020; },
       [](AdlAdapterHandle *h, uint16_t *img, uint8_t fix) { return _AdlEvaluatePointerBlockCrc(h, img, kWords, 0x41, fix); },
       0x421, kBlock},
      {"firmware", [](std::vector<uint16_t> &img) { img[0x500] = 0x0030; },
       [](AdlAdapterHandle *h, uint16_t *img, uint8_t fix) { return _AdlEvaluateFirmwareBlockCrc(h, img, kWords, 0x500, fix); },
       0x52F, kBlock},
  };
}

TEST_F(ManageabilityTest, EachBlockValidatesAfterAFixAndFailsAfterAChangedWord) {
  for (const Block &c : Blocks()) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> img = image_;
    c.layout(img);
    EXPECT_EQ(c.evaluate(handle_, img.data(), kFix), ADL_SUCCESS);
    std::vector<uint16_t> fixed = img;
    EXPECT_EQ(c.evaluate(handle_, img.data(), kCheck), ADL_SUCCESS);
    EXPECT_EQ(img, fixed);  // validating stores nothing
    img[c.changed_word] ^= 0x0100;
    EXPECT_EQ(c.evaluate(handle_, img.data(), kCheck), c.mismatch);
  }
}

TEST_F(ManageabilityTest, StoredValuesSitWhereTheFirmwareLooks) {
  // ASF1 from byte 128 covers words 64 to 247 without the high byte of word 247, where its CRC goes.
  std::vector<uint16_t> img = image_;
  uint8_t crc = 0;
  ASSERT_EQ(_AdlComputeAsf1Crc(handle_, img.data(), kWords, 128, &crc), ADL_SUCCESS);
  img[0xF7] = 0xAB00 | 0x55;
  uint8_t again = 0;
  ASSERT_EQ(_AdlComputeAsf1Crc(handle_, img.data(), kWords, 128, &again), ADL_SUCCESS);
  EXPECT_NE(crc, again);  // the low byte of word 247 counts ...
  img[0xF7] = static_cast<uint16_t>(0x1100 | 0x55);
  uint8_t high_changed = 0;
  ASSERT_EQ(_AdlComputeAsf1Crc(handle_, img.data(), kWords, 128, &high_changed), ADL_SUCCESS);
  EXPECT_EQ(high_changed, again);  // ... its high byte does not
  ASSERT_EQ(_AdlEvaluateAsf1Crc(handle_, img.data(), kWords, 0xF7, 128, kFix), ADL_SUCCESS);
  EXPECT_EQ(img[0xF7], (again << 8) | 0x55);

  // The firmware block's CRC word keeps only the CRC: its low byte is cleared.
  img[0x500] = 0x0004;
  img[0x504] = 0xFFFF;
  ASSERT_EQ(_AdlEvaluateFirmwareBlockCrc(handle_, img.data(), kWords, 0x500, kFix), ADL_SUCCESS);
  EXPECT_EQ(img[0x504] & 0xFF, 0);
  // The pointer block's CRC is the whole word after its length.
  img[0x41] = 0x400;
  img[0x400] = 2;
  ASSERT_EQ(_AdlEvaluatePointerBlockCrc(handle_, img.data(), kWords, 0x41, kFix), ADL_SUCCESS);
  uint8_t expected = 0;
  for (uint32_t w : {0x402u, 0x403u}) {
    expected = AdlCrc8Update(expected, static_cast<uint8_t>(img[w]));
    expected = AdlCrc8Update(expected, static_cast<uint8_t>(img[w] >> 8));
  }
  EXPECT_EQ(img[0x401], expected);
}

TEST_F(ManageabilityTest, PointersAbsentOrErased) {
  std::vector<uint16_t> img = image_;
  img[0x40] = 0;
  img[0x41] = 0xFFFF;
  img[0xF8] = 0x0000;
  EXPECT_EQ(_AdlEvaluatePassThroughCrc(handle_, img.data(), kWords, 0x40, kCheck), ADL_SUCCESS);
  EXPECT_EQ(_AdlEvaluatePassThroughCrc(handle_, img.data(), kWords, 0x41, kCheck), kReadFailed);
  EXPECT_EQ(_AdlEvaluatePointerBlockCrc(handle_, img.data(), kWords, 0x41, kFix), kReadFailed);
  EXPECT_EQ(_AdlEvaluateAsf2Checksum(handle_, img.data(), kWords, 0, 0, kCheck), ADL_SUCCESS);
  img[0xF8] = 0x0001;  // area 0x100: its checksum word would be 0x15C
  EXPECT_EQ(_AdlEvaluateAsf2Checksum(handle_, img.data(), kWords, 0, 0, kFix), ADL_SUCCESS);
  EXPECT_NE(img[0x15C], image_[0x15C]);
  img[0xF8] = 0xF007;  // area 0x7F0: the checksum word lies past the image
  EXPECT_EQ(_AdlEvaluateAsf2Checksum(handle_, img.data(), kWords, 0, 0, kFix), kIndexBad);
  // Too small an image for the check.
  EXPECT_EQ(_AdlEvaluatePassThroughCrc(handle_, img.data(), 0x1FE, 0x40, kCheck), kCalculation);
}

TEST_F(ManageabilityTest, BlocksReachingPastTheEepromAreRefusedWithoutAWrite) {
  struct Case {
    const char *name;
    std::function<void(std::vector<uint16_t> &)> layout;
    std::function<AdlStatus(AdlAdapterHandle *, uint16_t *)> fix;
  };
  const Case cases[] = {
      // F + L = 0x10050 kept in 16 bits would be word 0x50, far outside the block.
      {"firmware block wrapping", [](std::vector<uint16_t> &img) { img[0x700] = 0xF950; },
       [](AdlAdapterHandle *h, uint16_t *img) { return _AdlEvaluateFirmwareBlockCrc(h, img, kWords, 0x700, kFix); }},
      {"firmware block past the end", [](std::vector<uint16_t> &img) { img[0x700] = 0x0100; },
       [](AdlAdapterHandle *h, uint16_t *img) { return _AdlEvaluateFirmwareBlockCrc(h, img, kWords, 0x700, kFix); }},
      {"pass-through past the end", [](std::vector<uint16_t> &img) { img[0x40] = 0x7F0; img[0x7F0] = 0x0020; },
       [](AdlAdapterHandle *h, uint16_t *img) { return _AdlEvaluatePassThroughCrc(h, img, kWords, 0x40, kFix); }},
      {"pointer block past the end", [](std::vector<uint16_t> &img) { img[0x41] = 0x7F0; img[0x7F0] = 0xFFF0; },
       [](AdlAdapterHandle *h, uint16_t *img) { return _AdlEvaluatePointerBlockCrc(h, img, kWords, 0x41, kFix); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> img = image_;
    c.layout(img);
    std::vector<uint16_t> before = img;
    EXPECT_EQ(c.fix(handle_, img.data()), kCalculation);
    EXPECT_EQ(img, before);
  }
}

// A shared flash image holds more than 65,536 words: a firmware block's end, where its CRC goes,
// is a word index of the whole image.
TEST_F(ManageabilityTest, FirmwareBlockCrcGoesRightAfterTheBlockAnywhereInALargeImage) {
  constexpr uint32_t kLarge = 0x20000;
  struct Case {
    const char *name;
    uint32_t start, length;
    AdlStatus expected;
  };
  const Case cases[] = {
      {"low block", 0x100, 8, ADL_SUCCESS},
      {"block at 0x10000", 0x10000, 4, ADL_SUCCESS},
      {"block ending at 0x10000", 0xFFF0, 0x10, ADL_SUCCESS},
      {"end word 0xFFFF is the erased word", 0xFFF0, 0xF, kReadFailed},
      {"crc in the last word", kLarge - 0x10, 0xF, ADL_SUCCESS},
      {"crc past the last word", kLarge - 0x10, 0x10, kCalculation},
  };
  std::vector<uint16_t> large(kLarge);
  for (uint32_t i = 0; i < kLarge; ++i) large[i] = static_cast<uint16_t>(i * 0x0107 + 0x3C);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> img = large;
    img[c.start] = static_cast<uint16_t>(c.length);
    std::vector<uint16_t> expected = img;
    uint8_t crc = 0;
    for (uint32_t w = c.start; w < c.start + c.length; ++w) {
      crc = AdlCrc8Update(crc, static_cast<uint8_t>(img[w]));
      crc = AdlCrc8Update(crc, static_cast<uint8_t>(img[w] >> 8));
    }
    if (c.expected == ADL_SUCCESS) expected[c.start + c.length] = static_cast<uint16_t>(crc << 8);
    EXPECT_EQ(_AdlEvaluateFirmwareBlockCrc(handle_, img.data(), kLarge, c.start, kFix), c.expected);
    EXPECT_TRUE(img == expected) << "only the word after the block changes, and only when stored";
    if (c.expected == ADL_SUCCESS) {
      EXPECT_EQ(_AdlEvaluateFirmwareBlockCrc(handle_, img.data(), kLarge, c.start, kCheck), ADL_SUCCESS);
      uint8_t computed = 0;
      uint32_t end = 0;
      EXPECT_EQ(_AdlComputeFirmwareBlockCrc(handle_, img.data(), kLarge, c.start, &computed, &end), ADL_SUCCESS);
      EXPECT_EQ(end, c.start + c.length);
      EXPECT_EQ(computed, crc);
    }
  }
}

TEST_F(ManageabilityTest, ImageWordAccessChecksTheIndex) {
  uint16_t value = 0;
  EXPECT_EQ(_AdlGenericReadEepromWord(handle_, kWords, image_.data(), kWords, &value), kIndexBad);
  EXPECT_EQ(_AdlGenericWriteEepromWord(handle_, kWords, image_.data(), kWords, 1), kIndexBad);
  EXPECT_EQ(_AdlGenericReadEepromWord(handle_, 0, image_.data(), kWords, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGenericWriteEepromWord(handle_, kWords - 1, image_.data(), kWords, 0xBEEF), ADL_SUCCESS);
  EXPECT_EQ(image_[kWords - 1], 0xBEEF);
}

TEST_F(ManageabilityTest, TheBlockMismatchKeepsTheFirstTextRaised) {
  std::vector<uint16_t> img = image_;
  img[0x500] = 0x0004;
  img[0x504] = 0x0001;
  EXPECT_EQ(_AdlEvaluateFirmwareBlockCrc(handle_, img.data(), kWords, 0x500, kCheck), kBlock);
  img[0x40] = 0x300;
  img[0x300] = 0x0004;
  EXPECT_EQ(_AdlEvaluatePassThroughCrc(handle_, img.data(), kWords, 0x40, kCheck), kBlock);
  EXPECT_STREQ(AdlGetStatusText(kBlock), "Failed to calculate Firmware CRC/Checksum.");
}

// The checks on the adapter's EEPROM itself (no image), whose part never finishes a write: a fix
// answers the write failure, whatever block it stores, and no word changes.
class ManageabilityOnTheEepromTest : public ManageabilityTest {
 protected:
  std::string BoardText() const override {
    return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n"
           "[nic0]\npresent = 1\nfunctions = 2\neeprom_words = 2048\nfault_eeprom_write_never_done = 1\n"
           "[firmware]\nnetwork_drivers = 2\n";
  }
  void Load(const std::vector<uint16_t> &words) {
    for (uint32_t w = 0; w < kWords; ++w) ASSERT_TRUE(sim::NicEepromPoke(board_->board.machine(), 0, w, words[w]));
  }
  std::vector<uint16_t> Words() {
    std::vector<uint16_t> words(kWords);
    for (uint32_t w = 0; w < kWords; ++w) EXPECT_TRUE(sim::NicEepromPeek(board_->board.machine(), 0, w, &words[w]));
    return words;
  }
};

TEST_F(ManageabilityOnTheEepromTest, AFixWhoseWriteFailsAnswersTheWriteFailureAndChangesNoWord) {
  constexpr AdlStatus kWriteFailure = 0xC86A200C;
  for (const Block &c : Blocks()) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> words = image_;
    c.layout(words);
    Load(words);
    EXPECT_EQ(c.evaluate(handle_, nullptr, kFix), kWriteFailure);
    EXPECT_EQ(Words(), words);
  }
}

}  // namespace
