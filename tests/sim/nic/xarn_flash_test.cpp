// The flash port of the simulated 10 GbE controllers: the flash access register's grant, pins and
// device erase, the size registers, the window behind the registers in BAR 0 under the flash write
// enable, and the newest family's firmware update register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/nic_eeprom.h"
#include "sim/nic/nic_function.h"
#include "sim/nic/serial_flash_chip.h"
#include "sim/nic/xarn/xarn_flash.h"
#include "sim/nic/xarn/xarn_mac.h"
#include "tests/sim/nic/nic_test_board.h"
#include "uefi/cpu.h"

namespace {

using sim::XarnFlash;
using sim::XarnMac;

// Flash access register bits as these tests drive them: kRequest and kGrant are the pin handshake,
// kDataIn reads back what the part drives, and kChipSelect, kClock and kDataOut are the pins the
// host drives.
constexpr uint32_t kRequest = 0x10, kGrant = 0x20, kDataIn = 0x08, kChipSelect = 0x02, kClock = 0x01, kDataOut = 0x04;
// Writing kErase starts a device erase; the bit reads back clear while kBusy stays set until the
// erase is over.
constexpr uint32_t kBusy = 0x40000000, kErase = 0x80000000;
constexpr uint32_t kMegabyte = 0x100000;
// Function 0's BAR 0 base on this board; the window test adds kWindowOffset to it, and the BAR
// tests add BAR sizes.
constexpr uint64_t kRegisterBar = 0xF7E00000;

// The extra lines are appended as they are, so each must end in a newline, or the next key would
// join it.
std::string Ini(const std::string &personality, const std::string &lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nmsix_bar = 0xF7100000\nxarn = " +
         personality + "\n" + lines;
}

// The part that the flash pins reach: its JEDEC ID begins with 0xEF, which is what JedecFirstByte
// returns once the grant connects the pins.
const std::string kPart = "spi_flash_jedec_id = 0xEF4014\nspi_flash_size = 0x100000\n";

// Sends the JEDEC ID command through the pins and answers the first byte that comes back.
uint8_t JedecFirstByte(sim::NicRegisterFile &r, uint32_t held) {
  // Every pin write ORs in the held bits, so a caller that passes kRequest keeps the request, and
  // with it the grant, through the whole frame.
  auto pins = [&](uint32_t bits) { r.Write(XarnFlash::kFla, held | bits); };
  // Chip select is active low: writing it high and then 0 opens a new frame.
  pins(kChipSelect);
  pins(0);
  // Shifts 0x9F out most significant bit first; each bit is set with the clock low and then
  // clocked by the rising edge.
  for (int bit = 7; bit >= 0; --bit) {
    const uint32_t out = (0x9F >> bit) & 1 ? kDataOut : 0;
    pins(out);
    pins(out | kClock);
  }
  uint8_t byte = 0;
  // Reads eight bits most significant first, sampling data in while the clock is low; when the
  // pins reach nothing the line reads 1, so the byte is 0xFF.
  for (int bit = 0; bit < 8; ++bit) {
    pins(0);
    byte = static_cast<uint8_t>(byte << 1 | ((r.Read(XarnFlash::kFla) & kDataIn) ? 1 : 0));
    pins(kClock);
  }
  pins(kChipSelect);
  return byte;
}

TEST(XarnFlashModelTest, ThePinsReachThePartOnlyUnderTheGrant) {
  // With fault_fla_grant_never = 1 the request is never granted, so the same frame must still read
  // 0xFF and count no frame.
  for (int never : {0, 1}) {
    SCOPED_TRACE(never);
    nic_test::NicBoard b(Ini("xvbe", kPart + "fault_fla_grant_never = " + std::to_string(never) + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &r = b.Registers();
    // No request was made, so the pins are not connected; the counter check below shows this frame
    // is not counted.
    EXPECT_EQ(JedecFirstByte(r, 0), 0xFFu) << "nobody asked for the pins";
    r.Write(XarnFlash::kFla, kRequest | kChipSelect);
    // The grant must come exactly kGrantNs after the request: still clear 1000 ns before that, set
    // at that moment.
    b.Advance(XarnFlash::kGrantNs - 1000);
    EXPECT_EQ(r.Read(XarnFlash::kFla) & kGrant, 0u) << "not yet";
    b.Advance(1000);
    EXPECT_EQ((r.Read(XarnFlash::kFla) & kGrant) != 0, never == 0);
    EXPECT_EQ(JedecFirstByte(r, kRequest), never ? 0xFFu : 0xEFu);
    EXPECT_EQ(b.Counter("nic0.spi.frames"), never ? 0u : 1u);
    // Dropping kRequest must withdraw the grant at once, with no delay.
    r.Write(XarnFlash::kFla, kChipSelect);
    EXPECT_EQ(r.Read(XarnFlash::kFla) & kGrant, 0u) << "the grant goes with the request";
  }
}

TEST(XarnFlashModelTest, TheSizeRegistersFollowTheBoard) {
  // Each case pairs a board, the register that shows the size, and the value it must keep after
  // being overwritten; for example, size code 3 on xvbe reads 0x0300, and size code 4 with
  // flash_full on xvdo reads 0x2400.
  struct Case {
    const char *personality;
    const char *lines;
    uint32_t offset, value;
  } cases[] = {
      {"xvbe", "flash_size_code = 3\n", XarnFlash::kSizeCodes, 0x0300},
      {"xvdo", "flash_size_code = 4\nflash_full = 1\n", XarnFlash::kSizeCodes, 0x2400},
      {"xveu", "flash_size_code = 5\nflash_full = 1\n", XarnFlash::kSizeCodesXveu, 0x0144},
      {"xveu", "flash_size_code = 5\nnvm_mode = 0\n", XarnFlash::kFla, 0x000A5000 | 0x40 | kChipSelect | kDataIn},
      {"xveu", "flash_size_code = 2\nnvm_mode = 1\n", XarnFlash::kFla, 0x00042000 | kChipSelect | kDataIn},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " " + c.lines);
    nic_test::NicBoard b(Ini(c.personality, c.lines));
    ASSERT_TRUE(b.ok) << b.error;
    // Writes all ones except kErase, so no erase starts, and then an idle value; kFla gets
    // kChipSelect back so its pins end idle. An unchanged read shows the size bits ignore writes.
    b.Registers().Write(c.offset, 0xFFFFFFFF & ~kErase);
    b.Registers().Write(c.offset, c.offset == XarnFlash::kFla ? kChipSelect : 0);
    EXPECT_EQ(b.Registers().Read(c.offset), c.value) << "read-only";
  }
}

TEST(XarnFlashModelTest, TheWindowFollowsTheRegistersAndProgramsUnderTheWriteEnable) {
  // Function 0 owns the flash; its 1 MB image of 0xA5 bytes makes every window read predictable.
  nic_test::NicBoard b(Ini("xvbe", kPart + "functions = 2\nflash_size_code = 4\n"), {{"nic0-flash.bin", std::vector<uint8_t>(kMegabyte, 0xA5)}});
  ASSERT_TRUE(b.ok) << b.error;
  // 128 KB of registers and the 1 MB part: BAR 0 of 2 MB each, one after the other.
  EXPECT_EQ(b.Function(1, 0, 0).ConfigRead(0x10, 4) & ~0xFu, kRegisterBar);
  // Function 1's BAR 0 starts 2 MB higher, so function 0's BAR 0 grew to 2 MB to hold the
  // registers and the part together.
  EXPECT_EQ(b.Function(1, 0, 1).ConfigRead(0x10, 4) & ~0xFu, kRegisterBar + 2 * kMegabyte);
  // Sets the PCI command register's memory space and bus master bits, so CPU accesses to BAR 0 are
  // decoded.
  b.Function(1, 0, 0).ConfigWrite(0x04, 2, 0x6);
  // The flash window begins kWindowOffset into function 0's BAR 0, behind the registers.
  const uint64_t window = kRegisterBar + XarnFlash::kWindowOffset;
  EXPECT_EQ(CpuReadPhysical32(window + 0x100), 0xA5A5A5A5u);
  CpuWritePhysical8(window + 0x100, 0x00);
  EXPECT_EQ(CpuReadPhysical8(window + 0x100), 0xA5u) << "writes disabled (EEC bits 5:4 00b)";
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 1u);
  // 0x20 sets EEC bits 5:4 to 10b, which lets programs through the window.
  b.Registers().Write(XarnMac::kEec, 0x20);
  CpuWritePhysical8(window + 0x100, 0x0F);
  // A program ANDs into the old byte: 0xA5 & 0x0F = 0x05.
  EXPECT_EQ(CpuReadPhysical8(window + 0x100), 0x05u) << "a program only clears bits";
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 1u);
}

TEST(XarnFlashModelTest, WithoutSizeSettingsThereIsNoWindow) {
  // No flash_size_code, so BAR 0 only covers the registers and function 1 follows 0x40000 (256 KB)
  // later.
  nic_test::NicBoard b(Ini("xvbe", kPart + "functions = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Function(1, 0, 1).ConfigRead(0x10, 4) & ~0xFu, kRegisterBar + 0x40000) << "the functions' usual steps";
}

TEST(XarnFlashModelTest, TheDeviceEraseIsBusyForThePartsEraseTime) {
  // With fault_spi_stuck_busy = 1, kBusy must still be set after the wait.
  for (int stuck : {0, 1}) {
    SCOPED_TRACE(stuck);
    nic_test::NicBoard b(Ini("xveu", kPart + "fault_spi_stuck_busy = " + std::to_string(stuck) + "\n"),
                         {{"nic0-flash.bin", std::vector<uint8_t>(kMegabyte, 0x00)}});
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &r = b.Registers();
    // kChipSelect keeps the pins idle while the erase bit is written.
    r.Write(XarnFlash::kFla, kErase | kChipSelect);
    EXPECT_EQ(r.Read(XarnFlash::kFla) & (kBusy | kErase), kBusy) << "the erase bit clears itself";
    // The erase counts the whole 1 MB part at the moment it starts.
    EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), kMegabyte);
    // Sixty simulated seconds; without the fault, busy must be clear by then.
    b.Advance(60ull * 1000 * 1000 * 1000);
    EXPECT_EQ((r.Read(XarnFlash::kFla) & kBusy) != 0, stuck == 1);
  }
}

// The shadow RAM's free-area pointer (word 0x40) names 0x80000; module 9's pointer is word 0x3A.
std::vector<uint8_t> NewestFlash(const char *head) {
  // Blank flash of 0xFF; shadow words are little-endian, so word w's low byte is at 2 * w.
  std::vector<uint8_t> flash(kMegabyte, 0xFF);
  flash[0] = 0x40;  // bank 0 valid
  flash[1] = 0x00;
  // Word 0x3A (module 9's pointer) becomes 0x8020.
  flash[2 * 0x3A] = 0x20, flash[2 * 0x3A + 1] = 0x80;
  // Word 0x40 (the free-area pointer) becomes 0x8080.
  flash[2 * 0x40] = 0x80, flash[2 * 0x40 + 1] = 0x80;
  // The module's first four bytes in the free area; "GOOD" is accepted and "BAD!" is rejected, as
  // the cases expect.
  for (int i = 0; i < 4; ++i) flash[0x80000 + i] = static_cast<uint8_t>(head[i]);
  return flash;
}

TEST(XarnFlashModelTest, TheFirmwareJudgesTheModuleInTheFreeArea) {
  // Firmware update register bits: kStart begins judging, and kDone and kFailed report the
  // verdict.
  constexpr uint32_t kDone = 0x20000000, kFailed = 0x40000000, kStart = 0x80000000;
  struct Case {
    const char *name, *lines, *head;
    bool done_before, done_after, failed, swapped;
  } cases[] = {
      {"taken", "", "GOOD", true, true, false, true},
      {"rejected", "", "BAD!", true, true, true, false},
      {"no verdict", "fault_fw_auth_never = 1\n", "GOOD", true, false, false, false},
      {"unfinished before", "fw_update_pending = 1\n", "GOOD", false, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // fw_auth_ms sets how long judging takes, and the 300 ms Advance below matches it;
    // fw_update_pending = 1 leaves done clear at power-on.
    nic_test::NicBoard b(Ini("xveu", kPart + "eeprom_words = 8192\nfw_auth_ms = 300\n" + c.lines),
                         {{"nic0-flash.bin", NewestFlash(c.head)}});
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &r = b.Registers();
    EXPECT_EQ((r.Read(XarnFlash::kFirmwareUpdate) & kDone) != 0, c.done_before);
    // The start bit clears itself and done drops while judging, so only the low bit 1 remains
    // readable.
    r.Write(XarnFlash::kFirmwareUpdate, kStart | 1);
    EXPECT_EQ(r.Read(XarnFlash::kFirmwareUpdate), 1u) << "judging: done clear, the start bit gone";
    b.Advance(300ull * 1000 * 1000);
    const uint32_t verdict = r.Read(XarnFlash::kFirmwareUpdate);
    EXPECT_EQ((verdict & kDone) != 0, c.done_after);
    EXPECT_EQ((verdict & kFailed) != 0, c.failed);
    uint16_t module9 = 0, free_area = 0;
    // Reads the shadow words back: a taken update swaps the two pointers, so module 9 gets 0x8080
    // and the free area gets 0x8020; otherwise they stay as loaded.
    ASSERT_TRUE(sim::NicEepromPeek(b.board.machine(), 0, 0x3A, &module9));
    ASSERT_TRUE(sim::NicEepromPeek(b.board.machine(), 0, 0x40, &free_area));
    EXPECT_EQ(module9, c.swapped ? 0x8080u : 0x8020u);
    EXPECT_EQ(free_area, c.swapped ? 0x8020u : 0x8080u);
    // One update per start, whatever the verdict, even when none arrives.
    EXPECT_EQ(b.Counter("nic0.fw.updates"), 1u);
  }
}

}  // namespace
