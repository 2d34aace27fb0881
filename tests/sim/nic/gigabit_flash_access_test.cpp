// The flash side of the simulated gigabit controllers: the flash access register's pins, request
// and grant, the whole-part erase of the server and pcie controllers, the memory and I/O windows
// onto the serial part, the flash-present bits, and the chipset LAN window's software sequencing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/gigabit/chipset_lan_flash.h"
#include "sim/nic/gigabit/gigabit_flash_access.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using nic_test::NicBoard;
using sim::GigabitFlashAccess;

constexpr uint32_t kClock = 1, kChipSelect = 2, kDataOut = 4, kDataIn = 8, kRequest = 0x10, kGrant = 0x20,
                   kBusy = 1u << 30, kErase = 1u << 31;
constexpr uint32_t kEecd = 0x10, kEecdWritesEnabled = 0x20, kEecdWritesDisabled = 0x10;
constexpr uint64_t kWindow = 0xF7C00000;
constexpr uint16_t kIoBase = 0xE000;
constexpr char kPart[] = "spi_flash_jedec_id = 0xEF4013\nspi_flash_size = 0x80000\n";

// Builds the board INI: one shared flash component, then a single nic section with the chosen
// gigabit personality, followed by any extra lines.
std::string Board(const std::string &personality, const std::string &lines = "") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\ndevice_id = 0x10C9\n"
         "gigabit = " + personality + "\n" + lines;
}

// One frame through the flash access register, as a host bit-bangs it (SPI mode 0), the request
// held throughout.
std::vector<uint8_t> Frame(sim::NicRegisterFile &r, const std::vector<uint8_t> &out, size_t in) {
  // Every write carries the request bit, so the grant is held for the whole frame. Passing false
  // for cs drives the chip-select pin low, which selects the part.
  auto pins = [&r](bool cs, bool clock, bool data) {
    r.Write(GigabitFlashAccess::kFla, (clock ? kClock : 0) | (cs ? kChipSelect : 0) | (data ? kDataOut : 0) | kRequest);
  };
  // The frame starts with the clock low and chip select low, the mode 0 level before the first
  // edge.
  pins(false, false, false);
  for (uint8_t byte : out) {
    // Bits go out most significant first. Data is set with the clock low, the part samples it on
    // the rising edge, and the clock returns low before the next bit.
    for (int bit = 7; bit >= 0; --bit) {
      const bool b = (byte >> bit) & 1;
      pins(false, false, b);
      pins(false, true, b);
      pins(false, false, b);
    }
  }
  std::vector<uint8_t> answer;
  for (size_t n = 0; n < in; ++n) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Data in is sampled before each rising edge, because after the previous falling edge the
      // part already drives the next bit. Shifting left assembles the byte most significant bit
      // first.
      byte = static_cast<uint8_t>(byte << 1 | ((r.Read(GigabitFlashAccess::kFla) & kDataIn) ? 1 : 0));
      pins(false, true, false);
      pins(false, false, false);
    }
    answer.push_back(byte);
  }
  // Raising chip select ends the frame, and the model counts it once in nic0.spi.frames.
  pins(true, false, false);
  return answer;
}

TEST(GigabitFlashAccessTest, PinsReachThePartAndTheGrantFollowsTheRequest) {
  for (const char *personality : {"early", "pci", "pcie", "server"}) {
    SCOPED_TRACE(personality);
    NicBoard b(Board(personality, kPart));
    ASSERT_TRUE(b.ok) << b.error;
    sim::NicRegisterFile &r = b.Registers();
    // At reset the part is deselected and data in reads high, and no grant shows before any
    // request.
    EXPECT_EQ(r.Read(GigabitFlashAccess::kFla) & (kChipSelect | kDataIn | kGrant), kChipSelect | kDataIn);
    r.Write(GigabitFlashAccess::kFla, kChipSelect | kRequest);
    // The grant appears on the very next read after the request, with no simulated time advanced.
    EXPECT_TRUE(r.Read(GigabitFlashAccess::kFla) & kGrant);
    // The one-byte 0x9F command returns three bytes. They match spi_flash_jedec_id in kPart,
    // highest byte first.
    EXPECT_EQ(Frame(r, {0x9F}, 3), (std::vector<uint8_t>{0xEF, 0x40, 0x13}));
    EXPECT_EQ(b.Counter("nic0.spi.frames"), 1u);
    r.Write(GigabitFlashAccess::kFla, kChipSelect);
    EXPECT_FALSE(r.Read(GigabitFlashAccess::kFla) & kGrant);
    // kFlop holds what is written: the value reads back unchanged.
    r.Write(GigabitFlashAccess::kFlop, 0x00052060);
    EXPECT_EQ(r.Read(GigabitFlashAccess::kFlop), 0x00052060u);
  }
}

// The grant is arbitration only: the pins are wires, so a host that drives them without it still
// reaches the part (and collides with the firmware).
TEST(GigabitFlashAccessTest, GrantNeverComesButThePinsStillReachThePart) {
  NicBoard b(Board("pcie", std::string(kPart) + "fault_fla_grant_never = 1\n"));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicRegisterFile &r = b.Registers();
  r.Write(GigabitFlashAccess::kFla, kChipSelect | kRequest);
  // A full simulated second passes under the fault key, and the grant still never shows.
  b.Advance(1000000000);
  EXPECT_FALSE(r.Read(GigabitFlashAccess::kFla) & kGrant);
  EXPECT_EQ(Frame(r, {0x9F}, 1), std::vector<uint8_t>{0xEF});
  EXPECT_EQ(b.Counter("nic0.spi.frames"), 1u);
}

TEST(GigabitFlashAccessTest, EraseBitErasesThePartAndReadsBusyForItsTime) {
  for (const char *personality : {"server", "pcie"}) {
    for (bool stuck : {false, true}) {
      SCOPED_TRACE(std::string(personality) + (stuck ? " stuck" : ""));
      NicBoard b(Board(personality, std::string(kPart) + (stuck ? "fault_flash_erase_busy = 1\n" : "")));
      ASSERT_TRUE(b.ok) << b.error;
      sim::NicRegisterFile &r = b.Registers();
      // Writes are enabled first so the I/O window can program byte 0x100 to 0x00. Without that,
      // the erase would have nothing to change.
      r.Write(kEecd, kEecdWritesEnabled);
      // The address port takes kIoFlashSelect plus the flash offset, and the data port at base
      // plus 4 then reaches that flash byte.
      b.board.machine().PortWrite(kIoBase, 4, sim::NicFunction::kIoFlashSelect + 0x100);
      b.board.machine().PortWrite(kIoBase + 4, 1, 0x00);
      ASSERT_EQ(b.SavedFile("nic0-flash.bin")[0x100], 0x00);
      r.Write(GigabitFlashAccess::kFla, kChipSelect | kErase);
      // Busy is set on the read right after the write that starts the erase.
      EXPECT_TRUE(r.Read(GigabitFlashAccess::kFla) & kBusy);
      EXPECT_FALSE(r.Read(GigabitFlashAccess::kFla) & kErase) << "the start bit clears itself";
      b.Advance(GigabitFlashAccess::kWholeEraseNs);
      // After kWholeEraseNs busy has cleared, except under fault_flash_erase_busy, where it stays
      // set.
      EXPECT_EQ((r.Read(GigabitFlashAccess::kFla) & kBusy) != 0, stuck);
      // The contents are erased in both cases; the stuck fault only holds the busy bit.
      EXPECT_EQ(b.SavedFile("nic0-flash.bin")[0x100], 0xFF);
      // 0x80000 bytes is the whole part, the spi_flash_size given in kPart.
      EXPECT_EQ(b.Counter("nic0.flash.bytes.erased"), 0x80000u);
    }
  }
  NicBoard early(Board("early", kPart));
  ASSERT_TRUE(early.ok) << early.error;
  early.Registers().Write(GigabitFlashAccess::kFla, kChipSelect | kErase);
  EXPECT_EQ(early.Counter("nic0.flash.bytes.erased"), 0u) << "the older controllers do not erase by register";
}

TEST(GigabitFlashAccessTest, WindowIsTheSecondMemoryBarAndProgramsOnlyWithWritesEnabled) {
  NicBoard b(Board("pcie", std::string(kPart) + "flash_window = 0xF7C00000\n"));
  ASSERT_TRUE(b.ok) << b.error;
  sim::NicFunction &f = b.Function();
  EXPECT_EQ(f.ConfigRead(0x10, 4) & 0x7, 0u) << "a 32-bit register BAR";
  EXPECT_EQ(f.ConfigRead(0x14, 4), kWindow);
  f.ConfigWrite(0x14, 4, 0xFFFFFFFF);
  // Writing all ones sizes the BAR: a 0x80000-byte part reads back ~0x7FFFF, which is 0xFFF80000.
  EXPECT_EQ(f.ConfigRead(0x14, 4), ~uint32_t{0x80000 - 1}) << "the part's size";
  // The window address is restored so the physical accesses below land on the flash.
  f.ConfigWrite(0x14, 4, kWindow);
  EXPECT_NE(f.ConfigRead(0x1C, 4), 0u) << "the MSI-X BAR is the third";

  sim::Machine &m = b.board.machine();
  sim::NicRegisterFile &r = b.Registers();
  // With writes disabled the byte write is refused and counted, and the cell keeps its erased
  // 0xFF.
  r.Write(kEecd, kEecdWritesDisabled);
  m.WritePhysical(kWindow + 0x1234, 1, 0x12);
  EXPECT_EQ(b.Counter("nic0.flash.refused_writes"), 1u);
  EXPECT_EQ(m.ReadPhysical(kWindow + 0x1234, 1), 0xFFu);
  r.Write(kEecd, kEecdWritesEnabled);
  // A two-byte write programs both cells, low byte at the lower address: 0x12 at 0x1234 and 0x56
  // at 0x1235.
  m.WritePhysical(kWindow + 0x1234, 2, 0x5612);
  EXPECT_EQ(m.ReadPhysical(kWindow + 0x1234, 2), 0x5612u);
  // Programming ANDs the value into the cell, so 0x12 & 0xFF stays 0x12.
  m.WritePhysical(kWindow + 0x1234, 1, 0xFF);
  EXPECT_EQ(m.ReadPhysical(kWindow + 0x1234, 1), 0x12u) << "programming only clears bits";
  const std::vector<uint8_t> file = b.SavedFile("nic0-flash.bin");
  EXPECT_EQ(file[0x1234], 0x12);
  EXPECT_EQ(file[0x1235], 0x56);
  // Three bytes counted: two from the 16-bit write and one from the 0xFF write, which counts
  // though it changed nothing. The refused write is not counted.
  EXPECT_EQ(b.Counter("nic0.flash.bytes.programmed"), 3u);
}

TEST(GigabitFlashAccessTest, IoWindowSelectsAFlashByteAndLeavesTheRegisters) {
  NicBoard b(Board("server", kPart));
  ASSERT_TRUE(b.ok) << b.error;
  sim::Machine &m = b.board.machine();
  b.Registers().Write(kEecd, kEecdWritesEnabled);
  // The selected dword at flash offset 0x12344 takes the written value as bytes 0x11, 0x22, 0x33,
  // 0x44, low byte first.
  m.PortWrite(kIoBase, 4, sim::NicFunction::kIoFlashSelect + 0x12344);
  m.PortWrite(kIoBase + 4, 4, 0x44332211);
  // Selecting 0x12345 picks the same dword. A byte read at port offset 5 takes lane 1, which is
  // flash byte 0x12345.
  m.PortWrite(kIoBase, 4, sim::NicFunction::kIoFlashSelect + 0x12345);
  EXPECT_EQ(m.PortRead(kIoBase + 5, 1), 0x22u) << "the dword holding the byte, lanes as addressed";
  EXPECT_EQ(m.PortRead(kIoBase + 4, 4), 0x44332211u);
  EXPECT_EQ(b.SavedFile("nic0-flash.bin")[0x12347], 0x44);
  // Below the select bit the pair still reaches the registers.
  m.PortWrite(kIoBase, 4, kEecd);
  // With the select bit clear the address is a register offset, so this reads EECD and its
  // write-enable field.
  EXPECT_EQ(m.PortRead(kIoBase + 4, 4) & 0x30, kEecdWritesEnabled);
}

TEST(GigabitFlashAccessTest, ServerShowsAFittedPart) {
  for (bool fitted : {false, true}) {
    NicBoard b(Board("server", fitted ? kPart : ""));
    ASSERT_TRUE(b.ok) << b.error;
    const uint32_t bits = fitted ? 0x700u : 0u;
    // A fitted part shows 0x700 in both flash-present registers; with no part both read zero.
    EXPECT_EQ(b.Registers().Read(GigabitFlashAccess::kFlashPresent), bits);
    EXPECT_EQ(b.Registers().Read(GigabitFlashAccess::kFlashPresentGvti), bits);
  }
}

TEST(GigabitFlashAccessTest, WindowKeyNeedsAPartAndAPersonalityWithOne) {
  struct Case {
    std::string ini;
    const char *message;
  } cases[] = {
      {Board("pcie", "flash_window = 0xF7C00000\n"), "needs a serial flash part"},
      {Board("chipset_lan", std::string(kPart) + "flash_window = 0xF7C00000\n"), "needs gigabit = pcie or server"},
      {Board("pcie", std::string(kPart) + "flash_window = 0xF7C01000\n"), "aligned to the part's size"},
  };
  // Each INI must fail to load, with an error naming the rule it breaks. The last window,
  // 0xF7C01000, is not a multiple of the 0x80000 part size.
  for (const Case &c : cases) {
    NicBoard b(c.ini);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.find(c.message), std::string::npos) << b.error;
  }
}

// Software sequencing on the chipset LAN's window: the menu slot's opcode decides the cycle.
TEST(GigabitFlashAccessTest, ChipsetLanSoftwareSequencingRunsTheMenusOpcodes) {
  NicBoard b("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nvendor_id = 0x8086\n"
             "device_id = 0x10DE\ngigabit = chipset_lan\n");
  ASSERT_TRUE(b.ok) << b.error;
  sim::Machine &m = b.board.machine();
  // The chipset LAN window needs no flash_window key; it sits at the model's default address.
  const uint64_t window = sim::ChipsetLanFlash::kDefaultWindow;
  constexpr uint32_t kGo = 1u << 9, kDataPhase = 1u << 22, kDone = 1u << 2, kError = 1u << 3;
  // One cycle writes the address first, then a status write starts it. That write puts the menu
  // slot at bit 12 and, when bytes is nonzero, the data-phase bit plus bytes minus one at bit 16.
  // For cycle(5, 3, 0) that is 5 << 12 and 2 << 16. Done and error are written as ones alongside
  // Go.
  auto cycle = [&](uint32_t slot, uint32_t bytes, uint32_t address) {
    m.WritePhysical(window + sim::ChipsetLanFlash::kAddress, 4, address);
    m.WritePhysical(window + sim::ChipsetLanFlash::kSwStatus, 4,
                    kDone | kError | slot << 12 | (bytes ? kDataPhase | (bytes - 1) << 16 : 0) | kGo);
    // Polls at most 1000 times, 1000 ns apart, until done or error shows. It then returns the
    // status low byte whether or not either came.
    for (int poll = 0; poll < 1000 && !(m.ReadPhysical(window + sim::ChipsetLanFlash::kSwStatus, 1) & (kDone | kError)); ++poll)
      b.Advance(1000);
    return static_cast<uint32_t>(m.ReadPhysical(window + sim::ChipsetLanFlash::kSwStatus, 1));
  };
  // The menu is eight opcode slots with slot 0 in the lowest byte. Slots 0 to 3 hold 0x01 to 0x04,
  // slot 4 holds 0x06 and slot 5 holds 0x9F.
  m.WritePhysical(window + sim::ChipsetLanFlash::kSwMenu, 4, 0x04030201);
  m.WritePhysical(window + sim::ChipsetLanFlash::kSwMenu + 4, 4, 0x00009F06);
  EXPECT_EQ(m.ReadPhysical(window + sim::ChipsetLanFlash::kSwMenu + 4, 4), 0x00009F06u);
  const uint64_t identifications = b.Counter("spi.cycles.jedec");
  EXPECT_EQ(cycle(5, 3, 0) & (kDone | kError), kDone);
  // The identification bytes land in the data register lowest byte first in the order received, so
  // 0xEF, 0x40, 0x13 read as 0x1340EF.
  EXPECT_EQ(m.ReadPhysical(window + sim::ChipsetLanFlash::kData, 4) & 0xFFFFFF, 0x1340EFu);
  EXPECT_EQ(b.Counter("spi.cycles.jedec"), identifications + 1);
  // Slot 2 holds 0x03; a four-byte cycle with it at address 0x10 is counted as a read.
  EXPECT_EQ(cycle(2, 4, 0x10) & (kDone | kError), kDone);
  EXPECT_EQ(m.ReadPhysical(window + sim::ChipsetLanFlash::kData, 4), 0x0FF0A55Au) << "the descriptor's signature";
  const uint64_t reads = b.Counter("spi.cycles.read");
  EXPECT_EQ(cycle(4, 0, 0) & (kDone | kError), kDone) << "an opcode that touches no cell ends at once";
  EXPECT_EQ(b.Counter("spi.cycles.read"), reads);
}

}  // namespace
