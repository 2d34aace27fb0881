// The pcie controller's own registers: the flash commit through EECD, the firmware-reset
// handshake, the two ports' shared registers and the configuration-done bits, the locked size
// word and the firmware's EEPROM patch.
#include "sim/nic/gigabit/gigabit_pcie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/nic_eeprom.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitPcie;
using sim::NicRegisterFile;

// Register offsets and bit masks shared by the tests below. kFlashBits is a two-bit field that
// reads with both bits set when the NVM is a flash.
constexpr uint32_t kEecd = 0x0010, kCtrl = 0x0000, kDeviceReset = 1u << 26;
constexpr uint32_t kFlashBits = 3u << 15, kFlashUpdate = 1u << 19, kSectorValid = 1u << 20;
// EEWR takes software writes to single EEPROM words. The locked-word test checks kEecdPresent
// before it expects the lock to act.
constexpr uint32_t kEewr = 0x102C, kEecdPresent = 1u << 8;
constexpr uint32_t kSwsm = 0x5B50, kSwsmPatchRequest = 1u << 2, kFwsmPatchBusy = 1u << 0;
// Simulated time counts nanoseconds, so kUs is one microsecond and 20000 * kUs is 20 ms.
constexpr uint64_t kUs = 1000;

// Builds a board with one gigabit controller in pcie mode with two functions and a flash
// component. It can also give an EEPROM file of zeroed words for the model to load and save.
class PcieBoard : public nic_test::NicBoard {
 public:
  // eeprom_words: a zeroed EEPROM file of that many words, when given.
  explicit PcieBoard(const std::string &nic_lines, size_t eeprom_words = 0)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n"
                 "gigabit = pcie\nfunctions = 2\n" + nic_lines,
                 {{"nic0-eeprom.bin", std::vector<uint8_t>(2 * eeprom_words, 0)}}) {}
  // Function f of device 0 on bus 1 is port 0 or port 1 of the same controller.
  NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
  // Words sit little-endian in the file. For word 5 holding 0xBEEF, byte 10 is 0xEF and byte 11 is
  // 0xBE.
  uint16_t FileWord(size_t word) {
    // The board is saved first so that the file read below holds what the model has written so
    // far.
    board.Save();
    std::ifstream in(Path("nic0-eeprom.bin"), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(word * 2));
    int lo = in.get(), hi = in.get();
    return static_cast<uint16_t>(lo | hi << 8);
  }
};

// EEWR layout: data in bits 31:16, word address from bit 2, start in bit 0. Word 5 with 0xBEEF
// writes 0xBEEF0015.
void WriteWord(NicRegisterFile &port, uint32_t word, uint16_t value) {
  port.Write(kEewr, uint32_t{value} << 16 | word << 2 | 1);
}

// Covers three boards: a flash that commits only on the flash-update bit, a flash whose commit
// never finishes, and an SPI EEPROM that stores the word with no commit.
TEST(GigabitPcieModelTest, FlashTakesWrittenWordsOnlyAtTheCommit) {
  PcieBoard b("eeprom_words = 2048\nnvm_flash = 1\n", 2048);
  ASSERT_TRUE(b.ok) << b.error;
  uint32_t eecd = b.Port().Read(kEecd);
  EXPECT_EQ(eecd & kFlashBits, kFlashBits);
  EXPECT_EQ(eecd & kSectorValid, kSectorValid);
  WriteWord(b.Port(), 5, 0xBEEF);
  // Twenty milliseconds is far beyond a single-word write, so a zero in the file here means the
  // word is being held for the commit.
  b.Advance(20000 * kUs);
  EXPECT_EQ(b.FileWord(5), 0u) << "a word written waits for the commit";
  // The flash-update bit starts the commit and stays set for kFlashUpdateNs.
  b.Port().Write(kEecd, eecd | kFlashUpdate);
  EXPECT_EQ(b.Port().Read(kEecd) & kFlashUpdate, kFlashUpdate) << "busy while the flash is written";
  b.Advance(sim::GigabitMac::kFlashUpdateNs);
  EXPECT_EQ(b.Port().Read(kEecd) & kFlashUpdate, 0u);
  EXPECT_EQ(b.FileWord(5), 0xBEEFu);

  PcieBoard stuck("eeprom_words = 2048\nnvm_flash = 1\nfault_flash_update_never_done = 1\n", 2048);
  ASSERT_TRUE(stuck.ok) << stuck.error;
  WriteWord(stuck.Port(), 5, 0xBEEF);
  stuck.Port().Write(kEecd, stuck.Port().Read(kEecd) | kFlashUpdate);
  // Ten simulated seconds pass, and the bit is still set and the file still unchanged.
  stuck.Advance(10000000 * kUs);
  EXPECT_EQ(stuck.Port().Read(kEecd) & kFlashUpdate, kFlashUpdate);
  EXPECT_EQ(stuck.FileWord(5), 0u);

  PcieBoard eeprom("eeprom_words = 2048\n", 2048);
  EXPECT_EQ(eeprom.Port().Read(kEecd) & (kFlashBits | kSectorValid), 0u) << "an SPI EEPROM shows no flash";
  WriteWord(eeprom.Port(), 5, 0xBEEF);
  eeprom.Advance(20000 * kUs);
  EXPECT_EQ(eeprom.FileWord(5), 0xBEEFu);
}

// EECD bit 25 tells that the NVM's configuration names the flash part: shown with a flash NVM
// only, read-only, and again after a device reset.
TEST(GigabitPcieModelTest, ConfiguredFlashShowsInEecd) {
  constexpr uint32_t kConfigured = 1u << 25;
  PcieBoard b("eeprom_words = 2048\nnvm_flash = 1\nflash_configured = 1\n", 2048);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Port().Read(kEecd) & kConfigured, kConfigured);
  b.Port().Write(kEecd, b.Port().Read(kEecd) & ~kConfigured);
  EXPECT_EQ(b.Port().Read(kEecd) & kConfigured, kConfigured) << "software cannot clear it";
  b.Port().Write(kCtrl, kDeviceReset);
  EXPECT_EQ(b.Port().Read(kEecd) & kConfigured, kConfigured);
  // Either key alone leaves bit 25 clear; both nvm_flash and flash_configured are needed.
  for (const char *lines : {"eeprom_words = 2048\nnvm_flash = 1\n", "eeprom_words = 2048\nflash_configured = 1\n"}) {
    PcieBoard other(lines, 2048);
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_EQ(other.Port().Read(kEecd) & kConfigured, 0u) << lines;
  }
}

TEST(GigabitPcieModelTest, FirmwareResetsOnTheTwoStepHandshake) {
  // flash_sector_opcode lands in bits 15:8 of FLOP, so 0xDB reads as 0xDB00. Without the key the
  // opcode is 0x20, which reads as 0x2000.
  PcieBoard b("flash_sector_opcode = 0xDB\n");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Port().Read(GigabitPcie::kFlop), 0xDB00u);
  // HICR bit 7 resets the firmware only after bit 6 was written as the first step. The mng.resets
  // counter shows each reset that happened.
  b.Port().Write(GigabitPcie::kHicr, 0x80);
  EXPECT_EQ(b.Counter("nic0.mng.resets"), 0u) << "bit 7 alone does nothing";
  b.Port().Write(GigabitPcie::kHicr, 0x40);
  b.Port().Write(GigabitPcie::kHicr, 0x80);
  EXPECT_EQ(b.Counter("nic0.mng.resets"), 1u);
  b.Port().Write(GigabitPcie::kHicr, 0x80);
  EXPECT_EQ(b.Counter("nic0.mng.resets"), 1u) << "each reset needs its own first step";
  PcieBoard plain("");
  EXPECT_EQ(plain.Port().Read(GigabitPcie::kFlop), 0x2000u);
}

TEST(GigabitPcieModelTest, PortsShareTheSemaphoresAndEachHasItsConfigurationDone) {
  // fw_holds sets the firmware half of SW_FW_SYNC, so 0x8 appears as 0x00080000.
  PcieBoard b("fw_holds = 0x8\n");
  ASSERT_TRUE(b.ok) << b.error;
  b.Port(0).Write(GigabitPcie::kSwsm2, 0x2);
  EXPECT_EQ(b.Port(1).Read(GigabitPcie::kSwsm2), 0x2u);
  // Software reaches only the low 16 bits: 0xFFFF0004 leaves 0x0004 there, with the firmware's
  // 0x0008 kept in the high half.
  b.Port(1).Write(GigabitPcie::kSwFwSync, 0xFFFF0004);
  EXPECT_EQ(b.Port(0).Read(GigabitPcie::kSwFwSync), 0x00080004u) << "the firmware's half is its own";
  EXPECT_EQ(b.Counter("nic0.swfw.writes"), 1u);

  // Bit 18 is port 0's configuration done and bit 19 is port 1's. A device reset clears the port's
  // own bit until kConfigDoneNs pass.
  EXPECT_EQ(b.Port(0).Read(GigabitPcie::kConfigDone), 0xC0000u) << "both done since power-on";
  b.Port(1).Write(kCtrl, kDeviceReset);
  EXPECT_EQ(b.Port(0).Read(GigabitPcie::kConfigDone), 0x40000u) << "port 1 configures again";
  b.Advance(GigabitPcie::kConfigDoneNs);
  EXPECT_EQ(b.Port(1).Read(GigabitPcie::kConfigDone), 0xC0000u);

  // With this fault, port 0's bit never returns, which leaves only port 1's 0x80000.
  PcieBoard stuck("fault_port_cfg_never_done = 1\n");
  stuck.Port(0).Write(kCtrl, kDeviceReset);
  stuck.Advance(1000000 * kUs);
  EXPECT_EQ(stuck.Port(0).Read(GigabitPcie::kConfigDone), 0x80000u);

}
// Word 0x12 refuses software while EECD says the EEPROM is fitted and valid; other words and an
// unlocked controller take writes as usual.
TEST(GigabitPcieModelTest, LockedSizeWordIgnoresSoftwareWrites) {
  struct Case {
    const char *keys;
    uint16_t word_0x12, word_0x13;
  } cases[] = {
      {"eeprom_words = 1024\nsize_word_locked = 1\n", 0x0000, 0x1234},
      {"eeprom_words = 1024\n", 0xBEEF, 0x1234},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    PcieBoard b(c.keys, 1024);
    ASSERT_TRUE(b.ok) << b.error;
    // The lock holds only while EECD shows the EEPROM present, so the first case means nothing
    // unless that bit is set.
    ASSERT_NE(b.Port().Read(kEecd) & kEecdPresent, 0u);
    WriteWord(b.Port(), 0x12, 0xBEEF);
    b.Advance(20000 * kUs);
    WriteWord(b.Port(), 0x13, 0x1234);
    b.Advance(20000 * kUs);
    EXPECT_EQ(b.FileWord(0x12), c.word_0x12);
    EXPECT_EQ(b.FileWord(0x13), c.word_0x13);
  }
}

// The firmware runs its patch when software sets SWSM bit 2 and writes 0xC0 to HICR: busy in FWSM
// bit 0 for 40 ms, then word 0x3F copied into word 0x12 when the patch is where it belongs.
TEST(GigabitPcieModelTest, FirmwarePatchCopiesTheSizeValue) {
  struct Case {
    const char *name;
    const char *keys;
    bool request, patch_in_place;
    uint16_t word_0x12;
    uint32_t busy_after, runs;
  } cases[] = {
      {"patch applied", "", true, true, 0x1800, 0, 1},
      {"no request in SWSM", "", false, true, 0x0000, 0, 0},
      {"no patch at word 0x200", "", true, false, 0x0000, 0, 0},
      {"firmware never done", "fault_fw_patch_never_done = 1\n", true, true, 0x0000, kFwsmPatchBusy, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> words(4096, 0);
    words[0x3F] = 0x1800;
    // Word 0xF8 holds 0x0200, the address of the patch. Without these two words the firmware finds
    // no patch, and word 0x12 keeps its 0.
    if (c.patch_in_place) {
      words[0xF8] = 0x0200;
      words[0x200] = 0x0078;
    }
    // The board gets an empty EEPROM file; the whole image comes from NicEepromPoke instead.
    PcieBoard b(std::string("eeprom_words = 4096\nsize_word_locked = 1\n") + c.keys, 0);
    ASSERT_TRUE(b.ok) << b.error;
    for (size_t i = 0; i < words.size(); ++i) ASSERT_TRUE(sim::NicEepromPoke(b.board.machine(), 0, i, words[i]));
    if (c.request) b.Port().Write(kSwsm, kSwsmPatchRequest);
    EXPECT_EQ(b.Port().Read(kSwsm) & kSwsmPatchRequest, c.request ? kSwsmPatchRequest : 0u);
    b.Port().Write(kSwsm, c.request ? kSwsmPatchRequest : 0u);  // the read above took SMBI; give it back
    // Without the request in SWSM this HICR write starts nothing, so FWSM bit 0 stays clear.
    b.Port().Write(GigabitPcie::kHicr, GigabitPcie::kPatchStart);
    EXPECT_EQ(b.Port().Read(GigabitPcie::kFwsm) & kFwsmPatchBusy, c.request ? kFwsmPatchBusy : 0u);
    // One microsecond before kPatchNs the patch is still running. Two microseconds later it has
    // ended, unless the fault keeps it busy.
    b.Advance(GigabitPcie::kPatchNs - kUs);
    EXPECT_EQ(b.Port(1).Read(GigabitPcie::kFwsm) & kFwsmPatchBusy, c.request ? kFwsmPatchBusy : 0u)
        << "both ports see the firmware busy";
    b.Advance(2 * kUs);
    EXPECT_EQ(b.Port().Read(GigabitPcie::kFwsm) & kFwsmPatchBusy, c.busy_after);
    EXPECT_EQ(b.FileWord(0x12), c.word_0x12);
    EXPECT_EQ(b.Counter("nic0.fw_patch.runs"), c.runs);
  }
}

}  // namespace
