// The simulated flash-less controller: the iNVM from its file, the shadow-RAM write register,
// the flash update through EECD, and SMBI left held at power-on.
#include "sim/nic/gigabit/gigabit_flashless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_otp.h"
#include "sim/nic/nic_eeprom.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using F = sim::GigabitFlashless;
using sim::NicRegisterFile;

// An EEPROM of eeprom_words words, each word's low byte its own index and its high byte 0x70.
std::vector<uint8_t> NumberedEeprom(size_t eeprom_words) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < eeprom_words; ++i) {
    bytes.push_back(static_cast<uint8_t>(i));
    bytes.push_back(0x70);
  }
  return bytes;
}

class FlashlessBoard : public nic_test::NicBoard {
 public:
  FlashlessBoard(const std::string &nic_lines, const std::vector<uint8_t> &invm, size_t eeprom_words = 0)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n"
                 "gigabit = flashless\n" + nic_lines,
                 {{"nic0-otp.bin", invm}, {"nic0-eeprom.bin", NumberedEeprom(eeprom_words)}}) {}
  NicRegisterFile &Port() { return Registers(); }
  uint16_t FileWord(uint32_t word) {
    board.Save();
    std::ifstream in(Path("nic0-eeprom.bin"), std::ios::binary);
    in.seekg(2 * word);
    int lo = in.get(), hi = in.get();
    return static_cast<uint16_t>(lo | hi << 8);
  }
};

TEST(GigabitFlashlessModelTest, OtpDwordsComeFromTheFileAndIgnoreWritesWithoutTheGuard) {
  FlashlessBoard board("", {0x01, 0x02, 0x03, 0x04, 0x05});
  ASSERT_TRUE(board.ok) << board.error;
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData), 0x04030201u);
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData + 4), 0x05u) << "a short file leaves the rest unwritten";
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData + 4 * 63), 0u);
  board.Port().Write(sim::GigabitOtp::kData, 0xFFFFFFFF);
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData), 0x04030201u);
  FlashlessBoard too_long("", std::vector<uint8_t>(257, 1));
  EXPECT_FALSE(too_long.ok);
  EXPECT_NE(too_long.error.find("otp_image"), std::string::npos) << too_long.error;
}

TEST(GigabitFlashlessModelTest, EecdShowsTheFlashAndNoUpdateRunning) {
  FlashlessBoard without("", {});
  ASSERT_TRUE(without.ok) << without.error;
  uint32_t eecd = without.Port().Read(sim::GigabitMac::kEecd);
  EXPECT_EQ(eecd & (F::kEecdFlashPresent | F::kEecdFlashUpdateDone), F::kEecdFlashUpdateDone);
  FlashlessBoard with("flash_present = 1\neeprom_words = 64\n", {}, 64);
  ASSERT_TRUE(with.ok) << with.error;
  EXPECT_NE(with.Port().Read(sim::GigabitMac::kEecd) & F::kEecdFlashPresent, 0u);
}

TEST(GigabitFlashlessModelTest, ShadowRamWritesReachTheFileOnlyThroughTheUpdate) {
  for (bool update_stuck : {false, true}) {
    FlashlessBoard board(std::string("flash_present = 1\neeprom_words = 64\n") +
                             (update_stuck ? "fault_flash_update_never_done = 1\n" : ""),
                         {}, 64);
    ASSERT_TRUE(board.ok) << board.error;
    NicRegisterFile &port = board.Port();
    port.Write(F::kSrwr, 5u << 2 | 0xBEEFu << 16 | 1);
    EXPECT_EQ(port.Read(F::kSrwr) & 2u, 0u) << "done clears at the start";
    board.Advance(F::kSrwrNs);
    EXPECT_EQ(port.Read(F::kSrwr) & 2u, 2u);
    port.Write(sim::NicEeprom::kReadRegister, 5u << 2 | 1);
    board.Advance(sim::NicEeprom::kReadNs);
    EXPECT_EQ(port.Read(sim::NicEeprom::kReadRegister) >> 16, 0xBEEFu) << "EERD reads the shadow RAM";
    EXPECT_EQ(board.FileWord(5), 0x7005u);
    uint32_t eecd = port.Read(sim::GigabitMac::kEecd);
    port.Write(sim::GigabitMac::kEecd, eecd | F::kEecdFlashUpdate);
    EXPECT_EQ(port.Read(sim::GigabitMac::kEecd) & F::kEecdFlashUpdateDone, 0u) << "a copy is running";
    board.Advance(F::kFlashUpdateNs);
    EXPECT_EQ(port.Read(sim::GigabitMac::kEecd) & F::kEecdFlashUpdateDone, update_stuck ? 0u : F::kEecdFlashUpdateDone);
    EXPECT_EQ(board.FileWord(5), update_stuck ? 0x7005u : 0xBEEFu);
    EXPECT_EQ(board.Counter("nic0.flash.updates"), update_stuck ? 0u : 1u);
  }
}

TEST(GigabitFlashlessModelTest, AShadowRamWriteThatNeverFinishes) {
  FlashlessBoard board("flash_present = 1\neeprom_words = 64\nfault_srwr_never_done = 1\n", {}, 64);
  ASSERT_TRUE(board.ok) << board.error;
  board.Port().Write(F::kSrwr, 5u << 2 | 0xBEEFu << 16 | 1);
  board.Advance(1000 * F::kSrwrNs);
  EXPECT_EQ(board.Port().Read(F::kSrwr) & 2u, 0u);
  EXPECT_EQ(board.Counter("nic0.shadow.writes"), 0u);
}

TEST(GigabitFlashlessModelTest, SmbiLeftHeldReadsSetUntilWrittenFree) {
  FlashlessBoard board("smbi_held = 1\n", {});
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &port = board.Port();
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
  port.Write(sim::GigabitMac::kSwsm, 0);
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 0u) << "free: this read takes it";
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
}

}  // namespace
