/*
 * Tests the sepra-family NIC controller model by driving the register files of a simulated board
 * built from a config string, with time moving only through Advance. The helpers build that
 * config, put an opcode and address into a flash command, run a command until its busy bit clears,
 * and reach the indirect register space through each window's address and data pair. The tests
 * cover the limit on functions, EEPROM requests from several functions served one at a time, SPI
 * flash reads, programs, erases and refused opcodes, protection bits, injected faults, the shared
 * indirect space and what a warm reset clears, and PCS reset pulses counted as MAC resets.
 */
#include "sim/nic/sepra/sepra_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/nic/nic_eeprom.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using nic_test::Files;
using nic_test::NicBoard;
using sim::NicRegisterFile;
using sim::Sepra;

// Matches spi_flash_size in Board, so FlashPattern fills the whole part.
constexpr uint32_t kFlashSize = 0x100000;
constexpr uint32_t kWriteEnable = 0x06, kWriteStatus = 0x01, kPageProgram = 0x02, kReadStatus = 0x05,
                   kFastRead = 0x0B, kBlockErase = 0xD8;
// Bit 0 of the part's status, as returned by PartStatus, is set while a program or erase is still
// running.
constexpr uint32_t kStatusBusy = 0x01;

// Extra lines go after the defaults, so tests can add fault or protection keys or a second value
// for a key.
std::string Board(const std::string &lines = "", int functions = 2) {
  return "[nic0]\npresent = 1\nvendor_id = 0x1678\ndevice_id = 0x0110\nfamily = sepra\nfunctions = " +
         std::to_string(functions) + "\neeprom_words = 1024\nspi_flash_jedec_id = 0x202014\nspi_flash_size = 0x100000\n" +
         lines;
}

// Flash bytes that tell their offsets apart.
std::vector<uint8_t> FlashPattern() {
  std::vector<uint8_t> bytes(kFlashSize);
  // Neighbouring bytes differ by 7, and each 256-byte step adds 1 more, so a dword read from the
  // wrong offset shows up. Example: i = 5 gives 35, and i = 0x100 gives 0x701, truncated to 0x01.
  for (uint32_t i = 0; i < kFlashSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return bytes;
}

// The address is ORed in below the opcode field, so it must stay under bit kOpcodeShift or it
// changes the opcode.
uint32_t Command(uint32_t opcode, uint32_t address = 0) { return opcode << Sepra::kOpcodeShift | address; }

// Writes a command and lets its frame end.
void RunCommand(NicBoard &b, NicRegisterFile &r, uint32_t opcode, uint32_t address = 0) {
  r.Write(Sepra::kFlashCommand, Command(opcode, address));
  b.Advance(10000);
  // An ASSERT inside a void helper only returns from the helper, and the calling test keeps
  // running after the failure.
  ASSERT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, 0u);
}

uint32_t PartStatus(NicBoard &b, NicRegisterFile &r) {
  RunCommand(b, r, kReadStatus);
  // A read-status frame leaves the part's status in the data word.
  return r.Read(Sepra::kFlashData);
}

uint32_t ReadIndirect(NicRegisterFile &r, uint32_t window, uint32_t address) {
  // Each window's registers sit kIndirectStride apart. The address is written first, so the data
  // access that follows goes to that address.
  r.Write(Sepra::kIndirectAddress + Sepra::kIndirectStride * window, address);
  return r.Read(Sepra::kIndirectData + Sepra::kIndirectStride * window);
}

void WriteIndirect(NicRegisterFile &r, uint32_t window, uint32_t address, uint32_t value) {
  r.Write(Sepra::kIndirectAddress + Sepra::kIndirectStride * window, address);
  r.Write(Sepra::kIndirectData + Sepra::kIndirectStride * window, value);
}

TEST(SepraControllerTest, TheFamilyHasUpToFourFunctionsAndOnlyItsOwnNvmRegisters) {
  struct Case {
    const char *lines;
    bool ok;
  } cases[] = {
      {"functions = 4\n", true},
      {"functions = 5\n", false},
  };
  for (const Case &c : cases) {
    NicBoard b("[nic0]\npresent = 1\nfamily = sepra\n" + std::string(c.lines));
    EXPECT_EQ(b.ok, c.ok) << c.lines << b.error;
  }
  NicBoard other("[nic0]\npresent = 1\nfunctions = 3\n");
  EXPECT_FALSE(other.ok) << "two functions for the other families";

  NicBoard b(Board("", 4));
  ASSERT_TRUE(b.ok) << b.error;
  // Every one of the four functions has the flash command register.
  for (uint8_t f = 0; f < 4; ++f) EXPECT_NE(b.Registers(1, 0, f).Find(Sepra::kFlashCommand), nullptr) << int(f);
  // The EEPROM and the flash part are reached through the family's own registers only.
  EXPECT_EQ(b.Registers().Find(sim::NicEeprom::kReadRegister), nullptr);
  // This offset is absent from the sepra register file as well.
  EXPECT_EQ(b.Registers().Find(0x1201C), nullptr);
}

TEST(SepraControllerTest, EepromRequestsTakeThePartsTimesOneAfterTheOther) {
  std::vector<uint16_t> words(1024, 0x1111);
  words[7] = 0x7777;
  NicBoard b(Board(), {{"nic0-eeprom.bin", nic_test::LittleEndian(words)}});
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f0 = b.Registers(1, 0, 0), &f1 = b.Registers(1, 0, 1);

  f0.Write(Sepra::kEepromData, 0xBEEF);
  f0.Write(Sepra::kEepromCommand, 5 | Sepra::kEepromWrite);
  // Function 1's read is queued behind function 0's write, since the part takes one request at a
  // time.
  f1.Write(Sepra::kEepromCommand, 7 | Sepra::kEepromRead);  // waits for the write
  b.Advance(sim::NicEeprom::kWriteNs - 1000);
  EXPECT_EQ(f0.Read(Sepra::kEepromCommand), 5 | Sepra::kEepromWrite);
  EXPECT_EQ(f1.Read(Sepra::kEepromCommand), 7 | Sepra::kEepromRead);
  // After kWriteNs in total the write clears its request bit and leaves address 5. The read only
  // started then, so it still needs kReadNs.
  b.Advance(1000);
  EXPECT_EQ(f0.Read(Sepra::kEepromCommand), 5u) << "the write is done";
  EXPECT_NE(f1.Read(Sepra::kEepromCommand) & Sepra::kEepromRead, 0u) << "the read still runs";
  b.Advance(sim::NicEeprom::kReadNs);
  EXPECT_EQ(f1.Read(Sepra::kEepromCommand), 7u);
  EXPECT_EQ(f1.Read(Sepra::kEepromData), 0x7777u);
  // 1029 is 1024 + 5, and the address wraps within the 1024-word part to word 5, which now holds
  // 0xBEEF.
  f1.Write(Sepra::kEepromCommand, 1029u | Sepra::kEepromRead);  // beyond the part: word 5
  b.Advance(sim::NicEeprom::kReadNs);
  EXPECT_EQ(f1.Read(Sepra::kEepromData), 0xBEEFu);
  EXPECT_EQ(b.Counter("nic0.eeprom.read"), 2u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write"), 1u);
  std::vector<uint8_t> saved = b.SavedFile("nic0-eeprom.bin");
  ASSERT_EQ(saved.size(), 2048u);
  // Word 5 is stored little-endian at bytes 10 and 11 of the saved image.
  EXPECT_EQ(saved[10] | saved[11] << 8, 0xBEEF);
}

TEST(SepraControllerTest, ANeverDoneEepromKeepsItsRequestBitAndWritesNothing) {
  std::vector<uint16_t> words(1024, 0x1111);
  NicBoard b(Board("fault_eeprom_never_done = 1\n"), {{"nic0-eeprom.bin", nic_test::LittleEndian(words)}});
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  r.Write(Sepra::kEepromData, 0);
  r.Write(Sepra::kEepromCommand, 3 | Sepra::kEepromWrite);
  // Even a long wait does not end the write while the fault is set.
  b.Advance(1000000000);
  EXPECT_NE(r.Read(Sepra::kEepromCommand) & Sepra::kEepromWrite, 0u);
  std::vector<uint8_t> saved = b.SavedFile("nic0-eeprom.bin");
  // Word 3, at bytes 6 and 7, keeps its old value.
  EXPECT_EQ(saved[6] | saved[7] << 8, 0x1111);
}

TEST(SepraControllerTest, AFastReadPutsTheDwordOfTheAddressIntoTheDataWordWhenItsFrameEnds) {
  const std::vector<uint8_t> flash = FlashPattern();
  NicBoard b(Board(), {{"nic0-flash.bin", flash}});
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  // Preloads the data word so the test can see the read overwrite it.
  r.Write(Sepra::kFlashData, 0x12345678);
  for (uint32_t address : {0x0u, 0x5u, 0xFFFFEu}) {
    r.Write(Sepra::kFlashCommand, Command(kFastRead, address));
    EXPECT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, Sepra::kFlashBusy) << "the frame runs";
    // Nine bytes of eight serial clocks each is the time the frame takes.
    b.Advance(9 * 8 * Sepra::kSerialClockNs);
    EXPECT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, 0u);
    uint32_t expected = 0;
    // The address is rounded down to a multiple of 4 and the bytes are joined little-endian. For
    // example, 5 reads bytes 4 to 7, and 0xFFFFE reads the last dword at 0xFFFFC.
    for (uint32_t i = 0; i < 4; ++i) expected |= uint32_t{flash[(address & ~3u) + i]} << (8 * i);
    EXPECT_EQ(r.Read(Sepra::kFlashData), expected) << std::hex << address << ": the dword the address falls in";
  }
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 3u);
}

TEST(SepraControllerTest, ProgramsAndErasesGoToThePartWhichReportsItsWorkInProgress) {
  NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers(1, 0, 1);  // any function reaches the one controller

  r.Write(Sepra::kFlashData, 0x44332211);
  RunCommand(b, r, kPageProgram, 0x100);
  b.Advance(1000000);
  // Without a write enable, the program frame is sent but the part ignores it.
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 0u) << "no write enable, no program";

  RunCommand(b, r, kWriteEnable);
  r.Write(Sepra::kFlashData, 0x44332211);
  RunCommand(b, r, kPageProgram, 0x102);
  EXPECT_EQ(PartStatus(b, r) & kStatusBusy, kStatusBusy) << "the part programs";
  b.Advance(1000000);
  EXPECT_EQ(PartStatus(b, r) & kStatusBusy, 0u);
  RunCommand(b, r, kFastRead, 0x100);
  // No flash file was given, so the part starts erased. The program at 0x102 wrote 0x11 and 0x22
  // into bytes 0x102 and 0x103, while bytes 0x100 and 0x101 stay 0xFF, which gives 0x2211FFFF. All
  // four data bytes, 0x102 to 0x105, are counted.
  EXPECT_EQ(r.Read(Sepra::kFlashData), 0x2211FFFFu);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 4u);

  RunCommand(b, r, kWriteEnable);
  // The erase covers the 0x10000-byte block holding 0x1234, which is 0x0 to 0xFFFF and so includes
  // 0x102.
  RunCommand(b, r, kBlockErase, 0x1234);
  EXPECT_EQ(PartStatus(b, r) & kStatusBusy, kStatusBusy);
  b.Advance(1000000000);
  RunCommand(b, r, kFastRead, 0x102);
  EXPECT_EQ(r.Read(Sepra::kFlashData), 0xFFFFFFFFu);
  EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0x10000u);
}

TEST(SepraControllerTest, OpcodesTheControllerDoesNotKnowAreRefusedWithoutAFrame) {
  NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  for (uint32_t opcode : {0x03u, 0x9Fu, 0x20u, 0x00u}) {
    r.Write(Sepra::kFlashCommand, Command(opcode));
    // Unknown opcodes never set the busy bit, so no wait is needed between them.
    EXPECT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, 0u) << opcode;
  }
  EXPECT_EQ(b.Counter("nic0.flash.refused_opcodes"), 4u);
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 0u);
}

TEST(SepraControllerTest, TheWriteReadyBitsFollowThePartsProtection) {
  NicBoard b(Board("spi_flash_protected = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  // The mask 0x6 takes the two protection and write-ready bits of the command register.
  EXPECT_EQ(r.Read(Sepra::kFlashCommand) & 0x6, Sepra::kFlashProtected);
  r.Write(Sepra::kFlashData, 0);
  RunCommand(b, r, kWriteEnable);
  // Writing status with data 0 after a write enable clears the part's protection, and the
  // controller's bits follow it.
  RunCommand(b, r, kWriteStatus);
  EXPECT_EQ(r.Read(Sepra::kFlashCommand) & 0x6, Sepra::kFlashWriteReady);
}

TEST(SepraControllerTest, AStuckCommandKeepsTheBusyBitAndSendsNothing) {
  // With this value the first command runs normally and the second one sticks.
  NicBoard b(Board("fault_flash_cmd_stuck = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  RunCommand(b, r, kReadStatus);
  r.Write(Sepra::kFlashCommand, Command(kFastRead));
  b.Advance(10000000000);
  EXPECT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, Sepra::kFlashBusy);
  // A command written while the busy bit is stuck is not sent, so the frame count stays at one.
  r.Write(Sepra::kFlashCommand, Command(kReadStatus));
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 1u) << "only the first command reached the part";
  b.board.Reset(sim::ResetKind::kWarm);
  EXPECT_EQ(r.Read(Sepra::kFlashCommand) & Sepra::kFlashBusy, 0u) << "a reset ends it";
}

TEST(SepraControllerTest, EveryFunctionsWindowsReachOneIndirectSpace) {
  NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &f0 = b.Registers(1, 0, 0), &f1 = b.Registers(1, 0, 1);
  WriteIndirect(f0, 0, 0x2200, 7);
  // Window 0 of function 0 and window 3 of function 1 reach the same address.
  EXPECT_EQ(ReadIndirect(f1, 3, 0x2200), 7u);
  EXPECT_EQ(ReadIndirect(f1, 1, 0x6000), 0u) << "never written";
  EXPECT_EQ(b.Counter("nic0.indirect.writes"), 1u);
  // Each data access is counted. The reads from here on come after this check.
  EXPECT_EQ(b.Counter("nic0.indirect.reads"), 2u);

  f0.Write(Sepra::kGlobalControl, 0x1D);
  EXPECT_EQ(f1.Read(Sepra::kGlobalControl), 0x1Du) << "one global control word";

  EXPECT_EQ(ReadIndirect(f0, 0, Sepra::kInitStatus), Sepra::kInitNeeded);
  WriteIndirect(f0, 0, Sepra::kInitStatus, 0);
  // 0x10000 does not start initialisation. Only kInitStartValue does, through any function and
  // window.
  WriteIndirect(f0, 0, Sepra::kInitStart, 0x10000);
  EXPECT_EQ(ReadIndirect(f1, 1, Sepra::kInitStatus), Sepra::kInitNeeded) << "only 0x10001 starts it";
  WriteIndirect(f1, 1, Sepra::kInitStart, Sepra::kInitStartValue);
  EXPECT_EQ(ReadIndirect(f0, 0, Sepra::kInitStatus), 0u);

  // A warm reset brings back kInitNeeded and clears both the indirect space and the global control
  // word.
  b.board.Reset(sim::ResetKind::kWarm);
  EXPECT_EQ(ReadIndirect(f0, 0, Sepra::kInitStatus), Sepra::kInitNeeded);
  EXPECT_EQ(ReadIndirect(f0, 0, 0x2200), 0u);
  EXPECT_EQ(f1.Read(Sepra::kGlobalControl), 0u);
}

TEST(SepraControllerTest, APulseOfAPortsPcsResetBitIsOneMacReset) {
  NicBoard b(Board());
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &r = b.Registers();
  for (uint32_t port : {0u, 1u, 3u}) {
    const uint32_t pcs = Sepra::kPcsControl + Sepra::kPortStride * port;
    // The sequence 0x10, 0x11, 0x11, 0x10, 0x10 raises bit 0 once and drops it once. Repeating a
    // value is not another edge, so each port counts one reset.
    WriteIndirect(r, 0, pcs, 0x10);
    WriteIndirect(r, 0, pcs, 0x11);
    WriteIndirect(r, 0, pcs, 0x11);
    WriteIndirect(r, 0, pcs, 0x10);
    WriteIndirect(r, 0, pcs, 0x10);
    EXPECT_EQ(ReadIndirect(r, 0, pcs), 0x10u);
  }
  WriteIndirect(r, 0, 0x2800, 1);
  // A pulse at offset 0x2800 adds no reset, so the count stays at the three ports.
  WriteIndirect(r, 0, 0x2800, 0);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 3u);
}

}  // namespace
