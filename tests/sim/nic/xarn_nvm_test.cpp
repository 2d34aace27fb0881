// The flash-backed NVM of the integrated-copper and newest 10 GbE controllers: the shadow loaded
// from the valid bank at power-on, the update that commits it to the other bank, and how EEC and
// 0x1001C show the NVM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/nic_eeprom.h"
#include "sim/nic/xarn/xarn_mac.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::NicEeprom;
using sim::XarnMac;

// A bank is kWords 16-bit words, so kBankBytes is 128 and bank 1 starts at byte 128 of the flash
// image.
constexpr uint32_t kWords = 64, kBankBytes = 2 * kWords;
// These are the EEC bits the tests set and check: writing kUpdate starts a commit, and kDone and
// kBank1Valid then read back its outcome.
constexpr uint32_t kUpdate = 0x00800000, kBank1Valid = 0x02000000, kDone = 0x04000000, kPresent = 0x100;
// These are signatures for word 0 of a bank. The cases below show that kValid marks the bank to
// load, and that both kInvalid and 0x00C0 leave a bank unused.
constexpr uint16_t kValid = 0x0040, kInvalid = 0x0000;

// The flash: bank 0 words 0x1000 + i, bank 1 words 0x2000 + i, word 0 of each its signature.
std::vector<uint8_t> Flash(uint16_t bank0_word0, uint16_t bank1_word0) {
  // The image is 64 KB to match spi_flash_size = 0x10000, and every byte past the two banks stays
  // 0xFF.
  std::vector<uint8_t> bytes(0x10000, 0xFF);
  for (uint32_t bank = 0; bank < 2; ++bank)
    for (uint32_t i = 0; i < kWords; ++i) {
      // Word 5 reads 0x1005 in bank 0 and 0x2005 in bank 1, so one read of word 5 tells which bank
      // the shadow was loaded from.
      const uint16_t w = i == 0 ? (bank == 0 ? bank0_word0 : bank1_word0) : static_cast<uint16_t>(0x1000 * (bank + 1) + i);
      // Words are stored low byte first, so 0x1005 goes in as 0x05 then 0x10.
      bytes[bank * kBankBytes + 2 * i] = static_cast<uint8_t>(w);
      bytes[bank * kBankBytes + 2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
  return bytes;
}

class NvmBoard : public nic_test::NicBoard {
 public:
  // The EEPROM file is 128 bytes of 0x33, so any word taken from it reads 0x3333, the value the
  // case with no valid bank expects.
  NvmBoard(const std::string &personality, const std::string &lines, const std::vector<uint8_t> &flash)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nxarn = " + personality +
                     "\neeprom_words = 64\nspi_flash_jedec_id = 0xEF4015\nspi_flash_size = 0x10000\n" +
                     // An xveu's MSI-X tables sit past its 256 KB register ranges.
                     (personality == "xveu" ? "msix_bar = 0xF7F00000\n" : "") + lines,
                 {{"nic0-flash.bin", flash}, {"nic0-eeprom.bin", std::vector<uint8_t>(kBankBytes, 0x33)}}) {}
  uint32_t Eec() { return Registers().Read(XarnMac::kEec); }
  uint16_t Word(uint32_t word) {
    // The word index sits from bit 2 up and bit 0 starts the read, so word 5 is written as 0x15.
    // After kReadNs the data sits in the upper 16 bits.
    Registers().Write(NicEeprom::kXarnReadRegister, word << 2 | 1);
    Advance(NicEeprom::kReadNs);
    return static_cast<uint16_t>(Registers().Read(NicEeprom::kXarnReadRegister) >> 16);
  }
  uint16_t FlashWord(uint32_t bank, uint32_t word) {
    // This reads the saved flash file, so it shows what a commit wrote to the banks, not what the
    // shadow holds.
    const std::vector<uint8_t> bytes = SavedFile("nic0-flash.bin");
    const uint32_t at = bank * kBankBytes + 2 * word;
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
};

TEST(XarnNvmModelTest, TheShadowComesFromTheValidBank) {
  struct Case {
    const char *name;
    uint16_t bank0, bank1;
    uint16_t word5;
    bool bank1_valid;
  } cases[] = {
      {"bank 0", kValid, kInvalid, 0x1005, false},
      {"bank 1", kInvalid, kValid, 0x2005, true},
      {"both: bank 0 wins", kValid, kValid, 0x1005, false},
      {"neither: the part's own words", kInvalid, 0x00C0, 0x3333, false},
  };
  for (const Case &c : cases) {
    NvmBoard b("xvdo", "", Flash(c.bank0, c.bank1));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Word(5), c.word5) << c.name;
    EXPECT_EQ((b.Eec() & kBank1Valid) != 0, c.bank1_valid) << c.name;
    EXPECT_EQ(b.Eec() & (kDone | kPresent | 0x7800), kDone | kPresent) << c.name << ": 64 words, size field 0";
  }
}

TEST(XarnNvmModelTest, AnUpdateCommitsTheShadowToTheOtherBank) {
  NvmBoard b("xvdo", "", Flash(kValid, kInvalid));
  ASSERT_TRUE(b.ok) << b.error;
  // The write register takes the data in its upper half, the word index from bit 2 and the start
  // bit. This puts 0xBEEF into shadow word 7, which reaches the flash only through the commit
  // below.
  b.Registers().Write(NicEeprom::kXarnWriteRegister, 0xBEEFu << 16 | 7u << 2 | 1);
  b.Advance(NicEeprom::kWriteNs);
  // While the commit runs, both kDone and kUpdate read 0.
  b.Registers().Write(XarnMac::kEec, kUpdate);
  EXPECT_EQ(b.Eec() & (kDone | kUpdate), 0u) << "running";
  // The commit takes 5 ms of simulated time: at 4999999 ns it is unfinished, and one more
  // nanosecond completes it.
  b.Advance(4999999);
  EXPECT_EQ(b.Eec() & kDone, 0u);
  b.Advance(1);
  // Bank 0 held the valid signature, so the commit writes bank 1 and bank 1 becomes the valid one.
  EXPECT_EQ(b.Eec() & (kDone | kBank1Valid), kDone | kBank1Valid);
  EXPECT_EQ(b.Counter("nic0.nvm.updates"), 1u);
  EXPECT_EQ(b.FlashWord(1, 7), 0xBEEF);
  EXPECT_EQ(b.FlashWord(1, 5), 0x1005);
  EXPECT_EQ(b.FlashWord(1, 0), kValid);
  EXPECT_EQ(b.FlashWord(0, 0), kInvalid) << "the old bank lost its signature";
  EXPECT_EQ(b.FlashWord(0, 7), 0x1007) << "the old bank's words stay";

  // With this fault, a full second of simulated time still leaves kDone clear.
  NvmBoard stuck("xvdo", "fault_flash_update_never_done = 1\n", Flash(kValid, kInvalid));
  ASSERT_TRUE(stuck.ok) << stuck.error;
  stuck.Registers().Write(XarnMac::kEec, kUpdate);
  stuck.Advance(1000000000);
  EXPECT_EQ(stuck.Eec() & kDone, 0u);
}

TEST(XarnNvmModelTest, TheNewestFamilyShowsItsNvmMode) {
  struct Case {
    const char *personality;
    int mode;
    bool present, flash_interface;
  } cases[] = {
      {"xveu", 0, true, true}, {"xveu", 1, true, false}, {"xveu", 2, false, false}, {"xvdo", 0, true, false},
  };
  for (const Case &c : cases) {
    // On xveu, nvm_mode 0 shows both the present bit and bit 0x40 of 0x1001C, mode 1 only the
    // present bit, and mode 2 neither. xvdo in mode 0 sets the present bit but not bit 0x40.
    NvmBoard b(c.personality, "nvm_mode = " + std::to_string(c.mode) + "\n", Flash(kValid, kInvalid));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ((b.Eec() & kPresent) != 0, c.present) << c.personality << " mode " << c.mode;
    EXPECT_EQ((b.Registers().Read(0x1001C) & 0x40) != 0, c.flash_interface) << c.personality << " mode " << c.mode;
  }
  // Mode 3 is outside 0 to 2, so the board fails to build and reports why.
  NvmBoard bad("xveu", "nvm_mode = 3\n", Flash(kValid, kInvalid));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("nvm_mode must be 0, 1 or 2"), std::string::npos) << bad.error;
}

}  // namespace
