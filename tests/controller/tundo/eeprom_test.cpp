// The first-generation 10 GbE serial EEPROM layer on the simulated controller's 64-word Microwire
// part: word reads and writes bit by bit, the checksum repair, the image rules and the getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/tundo/tundo_eeprom.h"
#include "tests/controller/tundo/tundo_board.h"

namespace {

using tundo_test::Image;
using tundo_test::Occurrences;
using tundo_test::TundoBoard;

// The load reads every word of the part, and each word costs 63 waits of TUNDO_EEPROM_WAIT_US, so
// with 64 words and the 50 us wait noted below the floor is 64 × 63 × 50 = 201600 us.
constexpr uint64_t kWaitsPerWord = 63;
constexpr uint64_t kImageLoadWaitUs = TUNDO_EEPROM_WORDS * kWaitsPerWord * TUNDO_EEPROM_WAIT_US;

TEST(TundoEepromTest, TheImageLoadsExactlyAndTheGettersAnswerItsFields) {
  const std::vector<uint16_t> image = Image();
  TundoBoard b(tundo_test::Board(), image);
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;

  uint64_t start_us = b.NowUs();
  ASSERT_TRUE(tundo_get_eeprom_data(&hw));
  // Every clock edge waits 50 us: 63 waits a word.
  uint64_t load_us = b.NowUs() - start_us;
  // The load must take at least the summed waits and no more than a tenth over them, for example
  // under 201600 + 20160 = 221760 us.
  EXPECT_GE(load_us, kImageLoadWaitUs);
  EXPECT_LT(load_us, kImageLoadWaitUs + kImageLoadWaitUs / 10);
  EXPECT_EQ(std::vector<uint16_t>(hw.eeprom, hw.eeprom + TUNDO_EEPROM_WORDS), image);
  // One counted read per word shows the image came from a single pass over the part.
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), TUNDO_EEPROM_WORDS);

  // The image is valid: the getters answer from it without touching the part.
  b.accesses.clear();
  EXPECT_EQ(tundo_ee_word3(&hw), 0x0303);
  EXPECT_EQ(tundo_ee_words8_9(&hw), 0x99998888u);
  EXPECT_EQ(tundo_ee_word10(&hw), 0x4000);
  EXPECT_EQ(tundo_ee_word11(&hw), 0x1111);
  EXPECT_EQ(tundo_ee_word12(&hw), 0x1212);
  EXPECT_EQ(tundo_ee_device_id(&hw), TUNDO_DEVICE_ID_QOMA);
  EXPECT_EQ(tundo_ee_word14(&hw), 0x1414);
  EXPECT_EQ(tundo_ee_word15(&hw), 0x1515);
  EXPECT_EQ(tundo_ee_word32(&hw), 0x3232);
  EXPECT_EQ(tundo_ee_byte68(&hw), 0x45);
  EXPECT_EQ(tundo_ee_byte69(&hw), 0x69);
  EXPECT_EQ(tundo_ee_cached_word(&hw, 13), TUNDO_DEVICE_ID_QOMA);
  EXPECT_EQ(tundo_ee_cached_word(&hw, 63), image[63]);
  // Index 64 is one past the last word, so it answers 0 rather than reading beyond the cached
  // image.
  EXPECT_EQ(tundo_ee_cached_word(&hw, TUNDO_EEPROM_WORDS), 0);
  uint8_t mac[TUNDO_ETH_ADDR_LEN] = {};
  tundo_get_ee_mac_addr(&hw, mac);
  // The address bytes are the low then high bytes of words 0-2, so 0x1B00, 0xAA21 and 0xCCBB give
  // 00 1B 21 AA BB CC.
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}));
  // No getter touched a register, because every answer came from the cached image.
  EXPECT_TRUE(b.accesses.empty());

  std::string log = b.Log();
  EXPECT_EQ(Occurrences(log, "Entering tundo_get_eeprom_data\n"), 1u);
  EXPECT_NE(log.find("tundo_get_eeprom_data: tundo_ee: Reading eeprom data\n"), std::string::npos);
  EXPECT_NE(log.find("Entering tundo_get_ee_mac_addr\n"), std::string::npos);
  EXPECT_NE(log.find("tundo_get_ee_mac_addr: mac(0) = 00\n"), std::string::npos);
  EXPECT_NE(log.find("tundo_get_ee_mac_addr: mac(5) = CC\n"), std::string::npos);
  EXPECT_EQ(log.find("Checksum invalid"), std::string::npos);
}

TEST(TundoEepromTest, AnIndexPastThePartAnswersZeroWithoutTouchingIt) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  // The image is still all zero (not valid): index 64 does not load it.
  EXPECT_EQ(tundo_ee_cached_word(b.hw.get(), TUNDO_EEPROM_WORDS), 0);
  // Indices far past the part, such as 0xFFFF, are also rejected before any load begins.
  EXPECT_EQ(tundo_ee_cached_word(b.hw.get(), 0xFFFF), 0);
  EXPECT_TRUE(b.accesses.empty());
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), 0u);
  // A word inside the part does.
  EXPECT_EQ(tundo_ee_cached_word(b.hw.get(), 2), 0xCCBB);
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), TUNDO_EEPROM_WORDS);
}

// Every write of the control register keeps the bits the EEPROM steps do not own.
TEST(TundoEepromTest, EveryControlWriteKeepsTheBitsItDoesNotOwn) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  constexpr uint32_t kOther = 0x00000030;  // the flash-write bits beside the EEPROM's pins
  // Each read of the control register has kOther ORed in, so a read-modify-write that keeps bits
  // will carry them, and one that rebuilds the value will drop them.
  b.on_read = [](uint32_t offset, uint32_t *value) {
    if (offset == TUNDO_EEPROM_CONTROL) *value |= kOther;
  };
  EXPECT_EQ(tundo_ee_read_word(b.hw.get(), 13), TUNDO_DEVICE_ID_QOMA);
  tundo_ee_write_word(b.hw.get(), 20, 0x2020);
  size_t writes = 0;
  for (const tundo_test::Access &a : b.accesses) {
    if (!a.write || a.offset != TUNDO_EEPROM_CONTROL) continue;
    ++writes;
    EXPECT_EQ(a.value & kOther, kOther) << "write " << writes;
  }
  // At least one control write must be checked, or the loop above would pass with nothing to test.
  EXPECT_GT(writes, 0u);
  // The write still reaches the part even with the foreign bits present.
  EXPECT_EQ(b.EepromFile()[20], 0x2020);
}

TEST(TundoEepromTest, AWordWriteAndAChecksumRepairReachThePartOnceEach) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  ASSERT_TRUE(tundo_get_eeprom_data(&hw));

  tundo_ee_write_word(&hw, 20, 0x1234);
  // After the write, word 10 of the cache is cleared, which marks the image as needing a fresh
  // read.
  EXPECT_EQ(hw.eeprom[TUNDO_EEPROM_SIGNATURE_WORD], 0) << "a write leaves the image to be read again";
  EXPECT_FALSE(tundo_ee_checksum_ok(&hw));
  tundo_ee_fix_checksum(&hw);
  EXPECT_TRUE(tundo_ee_checksum_ok(&hw));

  std::vector<uint16_t> saved = b.EepromFile();
  ASSERT_EQ(saved.size(), TUNDO_EEPROM_WORDS);
  EXPECT_EQ(saved[20], 0x1234);
  EXPECT_EQ(tundo_test::Sum(saved, TUNDO_EEPROM_WORDS), TUNDO_EEPROM_CHECKSUM);
  // Two words reach the part, word 20 and the repaired word 63, each in its own write cycle.
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 2u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 2u);

  // The next getter reads the whole part again, then answers from the new image.
  uint64_t reads = b.Counter("nic0.eeprom.read");
  EXPECT_EQ(tundo_ee_device_id(&hw), TUNDO_DEVICE_ID_QOMA);
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), reads + TUNDO_EEPROM_WORDS);
  EXPECT_EQ(hw.eeprom[20], 0x1234);
  EXPECT_EQ(tundo_ee_word3(&hw), 0x0303);
  // The second getter adds no reads, because the reload restored a valid image.
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), reads + TUNDO_EEPROM_WORDS);
}

TEST(TundoEepromTest, TheRepairWritesWhatMakesTheWordsSumToTheChecksum) {
  for (bool already_summing : {false, true}) {
    std::vector<uint16_t> words = Image();
    // A word 63 that is known to be wrong makes the repair do real work.
    words[63] = 0x5555;
    if (already_summing) {
      // Words 0-62 alone sum to the checksum: the repair writes 0.
      words[62] = 0;
      words[62] = static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - tundo_test::Sum(words, 63));
    }
    SCOPED_TRACE(already_summing ? "words 0-62 sum to 0xBABA" : "word 63 wrong");
    TundoBoard b(tundo_test::Board(), words);
    ASSERT_TRUE(b.ok()) << b.error();
    tundo_ee_fix_checksum(b.hw.get());
    std::vector<uint16_t> saved = b.EepromFile();
    // The repair value is the checksum minus the 16-bit sum of words 0-62, wrapping mod 0x10000,
    // so an already-summing image gives 0.
    EXPECT_EQ(saved[63], static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - tundo_test::Sum(words, 63)));
    if (already_summing) {
      EXPECT_EQ(saved[63], 0);
    }
    EXPECT_EQ(tundo_test::Sum(saved, TUNDO_EEPROM_WORDS), TUNDO_EEPROM_CHECKSUM);
  }
}

TEST(TundoEepromTest, TheImageRulesDecideTheLoadItsTracesAndTheReloads) {
  struct Case {
    const char *name;
    uint16_t word10;
    bool checksum_ok;
    bool loads;
    const char *trace;        // the failure trace, or none
    uint16_t image_word10;    // what the image keeps of word 10
    uint64_t getter_reloads;  // words the next getter reads again
  };
  const Case cases[] = {
      {"signature 01", 0x4000, true, true, nullptr, 0x4000, 0},
      {"0x7FFF: bits 15-14 are 01", 0x7FFF, true, true, nullptr, 0x7FFF, 0},
      {"0x8000: bits 15-14 are 10", 0x8000, true, false, "tundo_get_eeprom_data: tundo_ee: Signature invalid.\n",
       0x8000, TUNDO_EEPROM_WORDS},
      {"0xC000: bits 15-14 are 11", 0xC000, true, false, "tundo_get_eeprom_data: tundo_ee: Signature invalid.\n",
       0xC000, TUNDO_EEPROM_WORDS},
      {"checksum off by one", 0x4000, false, false, "tundo_get_eeprom_data: tundo_ee: Checksum invalid.\n", 0,
       TUNDO_EEPROM_WORDS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> words = Image(TUNDO_DEVICE_ID_QOMA, c.word10);
    // Adding one to word 63 puts the sum off by exactly one.
    if (!c.checksum_ok) ++words[63];
    TundoBoard b(tundo_test::Board(), words);
    ASSERT_TRUE(b.ok()) << b.error();
    tundo_hw &hw = *b.hw;
    EXPECT_EQ(tundo_get_eeprom_data(&hw), c.loads);
    // A signature failure keeps word 10 as read, such as 0x8000, while a checksum failure clears
    // it to 0.
    EXPECT_EQ(hw.eeprom[TUNDO_EEPROM_SIGNATURE_WORD], c.image_word10);
    EXPECT_EQ(hw.eeprom[13], TUNDO_DEVICE_ID_QOMA) << "the rest of the image keeps what was read";
    std::string log = b.Log();
    for (const char *text : {"Checksum invalid.", "Signature invalid."}) {
      // Each failure text may appear only when it is part of this case's trace, so a checksum
      // failure never also reports the signature, and the reverse.
      bool expected = c.trace != nullptr && std::string(c.trace).find(text) != std::string::npos;
      EXPECT_EQ(log.find(text) != std::string::npos, expected) << text;
    }
    if (c.trace) {
      EXPECT_NE(log.find(c.trace), std::string::npos);
    }

    // Two calls show that an image that failed its checks is reread by every getter, not just the
    // first, and answers 0.
    for (int call = 0; call < 2; ++call) {
      uint64_t reads = b.Counter("nic0.eeprom.read");
      EXPECT_EQ(tundo_ee_device_id(&hw), c.loads ? TUNDO_DEVICE_ID_QOMA : 0);
      EXPECT_EQ(b.Counter("nic0.eeprom.read") - reads, c.getter_reloads) << "getter call " << call;
    }
    // The output is filled with 9s so that a getter which wrote nothing can be told apart from one
    // that wrote zeros.
    uint8_t mac[TUNDO_ETH_ADDR_LEN] = {9, 9, 9, 9, 9, 9};
    tundo_get_ee_mac_addr(&hw, mac);
    EXPECT_EQ(mac[1], c.loads ? 0x1B : 9) << "an invalid image leaves the output alone";
  }
}

TEST(TundoEepromTest, APartThatNeverSignalsReadyTakesTheFullWaitAndStillDisablesWrites) {
  TundoBoard b(tundo_test::Board("fault_eeprom_busy = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  ASSERT_TRUE(tundo_get_eeprom_data(&hw));
  b.accesses.clear();
  uint64_t start_us = b.NowUs();
  tundo_ee_write_word(&hw, 20, 0x1234);
  // A part that stays busy costs at least the full ready budget of TUNDO_EEPROM_READY_TRIES waits.
  EXPECT_GE(b.NowUs() - start_us, uint64_t{TUNDO_EEPROM_READY_TRIES} * TUNDO_EEPROM_WAIT_US);
  EXPECT_EQ(b.Counter("nic0.eeprom.words_written"), 0u);
  // Nothing was written, so word 20 in the part still holds the original image's value.
  EXPECT_EQ(b.EepromFile()[20], Image()[20]);
  // The cache is still marked for a reread even though the write never happened.
  EXPECT_EQ(hw.eeprom[TUNDO_EEPROM_SIGNATURE_WORD], 0);
  // The write ends deselected: chip select and data in low.
  const tundo_test::Access &last = b.accesses.back();
  ASSERT_TRUE(last.write);
  EXPECT_EQ(last.offset, TUNDO_EEPROM_CONTROL);
  EXPECT_EQ(last.value & (TUNDO_EEPROM_SELECT | TUNDO_EEPROM_DATA_IN | TUNDO_EEPROM_CLOCK), 0u);
  // Reads still work.
  EXPECT_EQ(tundo_ee_read_word(&hw, 13), TUNDO_DEVICE_ID_QOMA);
}

}  // namespace
