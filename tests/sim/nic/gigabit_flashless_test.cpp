// The simulated flash-less controller: the OTP from its file and its programming, the
// shadow-RAM write register, the flash update through EECD, the flash's mode and size, the
// firmware's authentication of a new firmware module, and SMBI left held at power-on.
#include "sim/nic/gigabit/gigabit_flashless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "adapters/module0/gavra_otp_guard.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_otp.h"
#include "sim/nic/nic_eeprom.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using F = sim::GigabitFlashless;
using sim::NicRegisterFile;

// An EEPROM of eeprom_words words, each word's low byte its own index and its high byte 0x70.
std::vector<uint8_t> NumberedEeprom(size_t eeprom_words) {
  // Two bytes per word, low byte first, so word 5 reads 0x7005. Zero words gives an empty file.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < eeprom_words; ++i) {
    bytes.push_back(static_cast<uint8_t>(i));
    bytes.push_back(0x70);
  }
  return bytes;
}

class FlashlessBoard : public nic_test::NicBoard {
 public:
  // The two entries are file contents the board loads: invm as the OTP image, and the numbered
  // EEPROM sized by eeprom_words.
  FlashlessBoard(const std::string &nic_lines, const std::vector<uint8_t> &invm, size_t eeprom_words = 0)
      : NicBoard("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n"
                 "gigabit = flashless\n" + nic_lines,
                 {{"nic0-otp.bin", invm}, {"nic0-eeprom.bin", NumberedEeprom(eeprom_words)}}) {}
  NicRegisterFile &Port() { return Registers(); }
  // The board is saved first so the file holds the model's current state. The word is then read
  // little-endian at byte offset 2 * word.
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
  // The first four file bytes form dword 0, low byte first.
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData), 0x04030201u);
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData + 4), 0x05u) << "a short file leaves the rest unwritten";
  // Dword 63 is the last of 64, covering 256 bytes; bytes past the file's end read zero.
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData + 4 * 63), 0u);
  board.Port().Write(sim::GigabitOtp::kData, 0xFFFFFFFF);
  EXPECT_EQ(board.Port().Read(sim::GigabitOtp::kData), 0x04030201u);
  // One byte over 256 makes the load fail, with an error naming otp_image.
  FlashlessBoard too_long("", std::vector<uint8_t>(257, 1));
  EXPECT_FALSE(too_long.ok);
  EXPECT_NE(too_long.error.find("otp_image"), std::string::npos) << too_long.error;
}

TEST(GigabitFlashlessModelTest, EecdShowsTheFlashAndNoUpdateRunning) {
  FlashlessBoard without("", {});
  ASSERT_TRUE(without.ok) << without.error;
  uint32_t eecd = without.Port().Read(sim::GigabitMac::kEecd);
  // Without flash_present the present bit is clear, while update-done still reads set.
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
    // SRWR layout: word address 5 at bit 2, data 0xBEEF at bit 16, and start in bit 0. Bit 1 is
    // done.
    port.Write(F::kSrwr, 5u << 2 | 0xBEEFu << 16 | 1);
    EXPECT_EQ(port.Read(F::kSrwr) & 2u, 0u) << "done clears at the start";
    board.Advance(F::kSrwrNs);
    EXPECT_EQ(port.Read(F::kSrwr) & 2u, 2u);
    // EERD read of word 5, using the same address layout and started by bit 0.
    port.Write(sim::NicEeprom::kReadRegister, 5u << 2 | 1);
    board.Advance(sim::NicEeprom::kReadNs);
    EXPECT_EQ(port.Read(sim::NicEeprom::kReadRegister) >> 16, 0xBEEFu) << "EERD reads the shadow RAM";
    // The EEPROM file still holds the numbered value, so the shadow write alone does not reach it.
    EXPECT_EQ(board.FileWord(5), 0x7005u);
    uint32_t eecd = port.Read(sim::GigabitMac::kEecd);
    // Sets the flash-update bit on the current EECD value, keeping its other bits.
    port.Write(sim::GigabitMac::kEecd, eecd | F::kEecdFlashUpdate);
    EXPECT_EQ(port.Read(sim::GigabitMac::kEecd) & F::kEecdFlashUpdateDone, 0u) << "a copy is running";
    board.Advance(F::kFlashUpdateNs);
    // Under fault_flash_update_never_done the copy never completes. Done stays clear, the file
    // keeps 0x7005, and no update is counted.
    EXPECT_EQ(port.Read(sim::GigabitMac::kEecd) & F::kEecdFlashUpdateDone, update_stuck ? 0u : F::kEecdFlashUpdateDone);
    EXPECT_EQ(board.FileWord(5), update_stuck ? 0x7005u : 0xBEEFu);
    EXPECT_EQ(board.Counter("nic0.flash.updates"), update_stuck ? 0u : 1u);
  }
}

TEST(GigabitFlashlessModelTest, AShadowRamWriteThatNeverFinishes) {
  FlashlessBoard board("flash_present = 1\neeprom_words = 64\nfault_srwr_never_done = 1\n", {}, 64);
  ASSERT_TRUE(board.ok) << board.error;
  board.Port().Write(F::kSrwr, 5u << 2 | 0xBEEFu << 16 | 1);
  // A thousand times the normal write time still leaves done clear, and no shadow write is
  // counted.
  board.Advance(1000 * F::kSrwrNs);
  EXPECT_EQ(board.Port().Read(F::kSrwr) & 2u, 0u);
  EXPECT_EQ(board.Counter("nic0.shadow.writes"), 0u);
}

TEST(GigabitFlashlessModelTest, SmbiLeftHeldReadsSetUntilWrittenFree) {
  FlashlessBoard board("smbi_held = 1\n", {});
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &port = board.Port();
  // Held at power-on, so repeated reads keep showing the bit set.
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
  port.Write(sim::GigabitMac::kSwsm, 0);
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 0u) << "free: this read takes it";
  // A read while free takes the semaphore, so the next read shows it set again.
  EXPECT_EQ(port.Read(sim::GigabitMac::kSwsm) & 1u, 1u);
}

using O = sim::GigabitOtp;

TEST(GigabitFlashlessModelTest, OtpProgramsOnlyUnderTheGuardAndOnlySetsBits) {
  // The OTP starts with 0x0F in byte 0 and zero elsewhere.
  FlashlessBoard board("", {0x0F, 0, 0, 0});
  ASSERT_TRUE(board.ok) << board.error;
  NicRegisterFile &port = board.Port();
  EXPECT_EQ(port.Read(O::kControl), 0u) << "no status without the guard";
  // Without the guard in the control register, this data write is ignored.
  port.Write(O::kData, 0xF0u);
  EXPECT_EQ(port.Read(O::kData), 0x0Fu);
  port.Write(O::kControl, ADL_GAVRA_OTP_WRITE_GUARD);
  EXPECT_EQ(port.Read(O::kControl), O::kReady);
  port.Write(O::kData, 0xF0u);
  // 0xF0 adds four bits that 0x0F lacks, so programming takes 4 * kBitNs.
  EXPECT_EQ(port.Read(O::kControl), O::kBusy) << "four new bits take their time";
  port.Write(O::kData + 4, 1u);  // refused while busy
  board.Advance(4 * O::kBitNs);
  EXPECT_EQ(port.Read(O::kControl), O::kReady);
  // The result is the OR of old and new, 0x0F | 0xF0 = 0xFF. The dword 1 write made while busy
  // left it zero and is not counted as a program.
  EXPECT_EQ(port.Read(O::kData), 0xFFu) << "bits only go from 0 to 1";
  EXPECT_EQ(port.Read(O::kData + 4), 0u);
  EXPECT_EQ(board.Counter("nic0.otp.programs"), 1u);
  // Sets bit 0 of the second lock dword, then allows one bit time for it to program.
  port.Write(O::kLock + 4, 1);
  board.Advance(O::kBitNs);
  port.Write(O::kData + 8, 1u);
  port.Write(O::kData + 12, 1u);
  EXPECT_EQ(port.Read(O::kData + 8), 0u) << "lock bit 1 covers bytes 8 to 15";
  EXPECT_EQ(port.Read(O::kLock + 4) & 1u, 1u);
  port.Write(O::kLock + 4, 0);
  EXPECT_EQ(port.Read(O::kLock + 4) & 1u, 1u) << "set-only";
  EXPECT_EQ(board.Counter("nic0.otp.lock_sets"), 1u);
  // Clearing the control register drops the guard, so status reads zero again.
  port.Write(O::kControl, 0);
  EXPECT_EQ(port.Read(O::kControl), 0u);
  // Saving writes the programmed OTP back to its file.
  board.board.Save();
  std::ifstream in(board.Path("nic0-otp.bin"), std::ios::binary);
  EXPECT_EQ(in.get(), 0xFF) << "the file keeps what was programmed";
}

TEST(GigabitFlashlessModelTest, OtpFaults) {
  FlashlessBoard never("fault_otp_never_ready = 1\n", {});
  ASSERT_TRUE(never.ok) << never.error;
  never.Port().Write(O::kControl, ADL_GAVRA_OTP_WRITE_GUARD);
  // Under fault_otp_never_ready the guard never brings ready, and the following data write does
  // not take.
  EXPECT_EQ(never.Port().Read(O::kControl) & O::kReady, 0u);
  never.Port().Write(O::kData, 1u);
  EXPECT_EQ(never.Port().Read(O::kData), 0u);
  // With fault_otp_weak = 2 the first program leaves the bit unset and the second sets it.
  FlashlessBoard weak("fault_otp_weak = 2\n", {});
  ASSERT_TRUE(weak.ok) << weak.error;
  NicRegisterFile &port = weak.Port();
  port.Write(O::kControl, ADL_GAVRA_OTP_WRITE_GUARD);
  port.Write(O::kData, 1u);
  weak.Advance(O::kBitNs);
  EXPECT_EQ(port.Read(O::kData), 0u) << "the first program does not take";
  port.Write(O::kData, 1u);
  weak.Advance(O::kBitNs);
  EXPECT_EQ(port.Read(O::kData), 1u);
}

TEST(GigabitFlashlessModelTest, FlashModeSizeAndTheFirmwaresAuthentication) {
  // The field at bit 17 follows the part size as log2(size) - 16: 0x200000 gives 5, 0x100000 gives
  // 4, and 0x10000 gives 0. 0x40 appears in the two cases without flash_mode = 1.
  struct Case {
    const char *lines;
    uint32_t flash_mode;
    uint32_t auth_after;
  } cases[] = {{"flash_mode = 0\nspi_flash_size = 0x200000\n", 0x00000040u | 5u << 17, 0x20000000u},
               {"flash_mode = 1\nspi_flash_size = 0x100000\nfw_image_good = 0\nfw_auth_ms = 3\n", 4u << 17, 0x60000000u},
               {"fault_fw_auth_never_done = 1\nspi_flash_size = 0x10000\n", 0x00000040u, 0}};
  for (const Case &c : cases) {
    FlashlessBoard board(std::string("flash_present = 1\neeprom_words = 64\n") + c.lines, {}, 64);
    ASSERT_TRUE(board.ok) << board.error;
    NicRegisterFile &port = board.Port();
    EXPECT_EQ(port.Read(F::kFlashMode), c.flash_mode) << c.lines;
    EXPECT_EQ(port.Read(F::kFirmwareUpdate), 0x20000000u) << "done at power-on";
    // The top bit starts authentication. While it runs, both status bits in 0x60000000 read clear.
    port.Write(F::kFirmwareUpdate, 0x80000000u);
    EXPECT_EQ(port.Read(F::kFirmwareUpdate) & 0x60000000u, 0u) << c.lines;
    // 100 ms outlasts every case, including fw_auth_ms = 3. A good image ends with 0x20000000
    // alone, fw_image_good = 0 adds 0x40000000, and the never-done fault leaves both clear.
    board.Advance(100 * 1000000ull);
    EXPECT_EQ(port.Read(F::kFirmwareUpdate) & 0x60000000u, c.auth_after) << c.lines;
    EXPECT_EQ(board.Counter("nic0.fw_auth.runs"), 1u);
  }
  // nvm_dump_done = 0 leaves update-done clear from power-on.
  FlashlessBoard undone("flash_present = 1\neeprom_words = 64\nnvm_dump_done = 0\n", {}, 64);
  ASSERT_TRUE(undone.ok) << undone.error;
  EXPECT_EQ(undone.Port().Read(sim::GigabitMac::kEecd) & F::kEecdFlashUpdateDone, 0u);
  // Without flash_present, flash mode reads zero even though flash_mode = 0 is given.
  FlashlessBoard without("flash_mode = 0\n", {});
  ASSERT_TRUE(without.ok) << without.error;
  EXPECT_EQ(without.Port().Read(F::kFlashMode), 0u) << "no flash, nothing to show";
}

}  // namespace
