// The PCI-era additions of the simulated gigabit controllers: the doors of device control, the
// bus in STATUS, the PCI-X capability, the packet buffer and FIFO registers, the early
// personality's PHY reset line and management pins, and the PHY registers of those parts.
#include "sim/nic/gigabit/gigabit_pci.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitMac;
using sim::GigabitPci;
using sim::NicRegisterFile;

// The same CTRL device-reset bit that the MAC tests use.
constexpr uint32_t kDeviceReset = 1u << 26;
// The NIC's I/O window on this board: the first dword selects a register offset, and the second
// writes it.
constexpr uint16_t kIoBar = 0xE000;

// The caller's lines go into the [nic0] section after present = 1.
std::string Board(const std::string &nic_lines) {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\n" + nic_lines;
}

class PciBoard : public nic_test::NicBoard {
 public:
  explicit PciBoard(const std::string &ini) : NicBoard(ini) {}
  NicRegisterFile &Port(uint8_t f = 0) { return Registers(1, 0, f); }
  // Configuration space of function 0, reached through the machine rather than the register file;
  // width is in bytes.
  uint32_t Config(uint16_t offset, unsigned width) { return board.machine().ConfigRead({0, 1, 0, 0}, offset, width); }
  void SetConfig(uint16_t offset, unsigned width, uint32_t value) {
    board.machine().ConfigWrite({0, 1, 0, 0}, offset, width, value);
  }
};

// CTRL answers at its own offset, at kCtrlAlias, and through the I/O window; a reset bit written
// through either of the other two resets the MAC and clears RCTL.
TEST(GigabitPciModelTest, DeviceControlHasThreeDoors) {
  PciBoard b(Board("gigabit = pci\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  port.Write(GigabitMac::kRctl, 0x1234);
  port.Write(GigabitPci::kCtrlAlias, 0x00000040);
  EXPECT_EQ(port.Read(GigabitMac::kCtrl), 0x40u) << "a write at 0x0004 is a write of device control";
  EXPECT_EQ(port.Read(GigabitPci::kCtrlAlias), 0x40u);

  port.Write(GigabitPci::kCtrlAlias, 0x40 | kDeviceReset);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(port.Read(GigabitMac::kRctl), 0u) << "the reset reached every register";

  port.Write(GigabitMac::kRctl, 0x1234);
  // The address dword selects CTRL, and the data dword then writes the reset through it.
  b.board.machine().PortWrite(kIoBar, 4, GigabitMac::kCtrl);
  b.board.machine().PortWrite(kIoBar + 4, 4, kDeviceReset);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u);
  EXPECT_EQ(port.Read(GigabitMac::kRctl), 0u);
}

// STATUS bits 15:11 come from pci_bus and are fixed: a device reset keeps them, and an unknown
// name fails the board.
TEST(GigabitPciModelTest, StatusShowsTheBus) {
  struct Case {
    const char *bus;
    uint32_t bits;  // STATUS bits 15:11
  } cases[] = {{"pci33", 0x00}, {"pci66", 0x01}, {"pcix66", 0x06}, {"pcix100", 0x0E}, {"pcix133", 0x16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bus);
    PciBoard b(Board(std::string("gigabit = pci\npci_bus = ") + c.bus + "\n"));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ((b.Port().Read(GigabitMac::kStatus) >> 11) & 0x1F, c.bits);
    b.Port().Write(GigabitMac::kCtrl, kDeviceReset);
    EXPECT_EQ((b.Port().Read(GigabitMac::kStatus) >> 11) & 0x1F, c.bits) << "a device reset keeps the bus";
  }
  PciBoard bad(Board("gigabit = pci\npci_bus = agp\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("pci_bus must be pci33, pci66, pcix66, pcix100 or pcix133"), std::string::npos);
  // The pcie personality accepts the key but shows 0 in those bits.
  PciBoard pcie(Board("gigabit = pcie\npci_bus = pcix133\n"));
  ASSERT_TRUE(pcie.ok) << pcie.error;
  EXPECT_EQ((pcie.Port().Read(GigabitMac::kStatus) >> 11) & 0x1F, 0u) << "only the pci personality shows a bus";
}

// The capability's ID byte is 0x07, the PCI-X ID. In its command word only bits 3:2, the read
// size, take a write of 0xFFFF. pcix_designed = 3 shows in bits 6:5 of the word at 0xEA.
TEST(GigabitPciModelTest, PcixCapabilityKeepsTheReadSizeAndShowsTheDesignedOne) {
  PciBoard b(Board("gigabit = pci\npcix_designed = 3\n"));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.Config(GigabitPci::kPcixCap, 1), 0x07u);
  b.SetConfig(GigabitPci::kPcixCommand, 2, 0xFFFF);
  EXPECT_EQ(b.Config(GigabitPci::kPcixCommand, 2), 0x000Cu) << "only the read size is writable";
  EXPECT_EQ((b.Config(0xEA, 2) >> 5) & 0x3, 3u);
  // Cycling slot power keeps the capability but returns its command word to 0.
  b.Function().SlotPower(false);
  b.Function().SlotPower(true);
  EXPECT_EQ(b.Config(GigabitPci::kPcixCap, 1), 0x07u) << "the capability comes back with slot power";
  EXPECT_EQ(b.Config(GigabitPci::kPcixCommand, 2), 0u);

  PciBoard bad(Board("gigabit = pci\npcix_designed = 4\n"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("pcix_designed must be 0 to 3"), std::string::npos);
}

// Bit 7 of the header type byte at 0x0E is the PCI multi-function bit, set only with two
// functions; function 1's STATUS bits 3:2 read 1.
TEST(GigabitPciModelTest, TwoFunctionsSetTheMultiFunctionBit) {
  PciBoard one(Board("gigabit = pci\n"));
  PciBoard two(Board("gigabit = pci\nfunctions = 2\n"));
  ASSERT_TRUE(one.ok && two.ok);
  EXPECT_EQ(one.Config(0x0E, 1) & 0x80, 0u);
  EXPECT_EQ(two.Config(0x0E, 1) & 0x80, 0x80u);
  EXPECT_EQ((two.Port(1).Read(GigabitMac::kStatus) >> 2) & 0x3, 1u);
}

// Bit 4 (0x0010) of the PCI command register is Memory Write and Invalidate; first_gen keeps it
// when written, pci drops it. revision_id shows as the byte at 0x08.
TEST(GigabitPciModelTest, FirstGenerationKeepsMemoryWriteAndInvalidate) {
  struct Case {
    const char *personality;
    uint16_t kept;
  } cases[] = {{"first_gen", 0x0010}, {"pci", 0x0000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.personality);
    PciBoard b(Board(std::string("gigabit = ") + c.personality + "\nrevision_id = 2\n"));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Config(0x08, 1), 2u);
    // Read-modify-write, so only bit 4 changes from the power-on command value.
    b.SetConfig(0x04, 2, b.Config(0x04, 2) | 0x0010);
    EXPECT_EQ(b.Config(0x04, 2) & 0x0010, c.kept);
  }
}

// PBA reads back the board's pba key. The FIFO and ring registers keep what is written, and 0x1230
// + offset makes each value distinct.
TEST(GigabitPciModelTest, PacketBufferAndTransmitFifo) {
  PciBoard b(Board("gigabit = pci\npba = 0x00180028\n"));
  ASSERT_TRUE(b.ok) << b.error;
  NicRegisterFile &port = b.Port();
  EXPECT_EQ(port.Read(GigabitMac::kPba), 0x00180028u);
  for (uint32_t offset : {GigabitPci::kTdfh, GigabitPci::kTdft, GigabitPci::kTdfhs, GigabitPci::kTdfts,
                          GigabitPci::kTdh, GigabitPci::kTdt, GigabitPci::kTxdctl}) {
    port.Write(offset, 0x1230 + offset);
    EXPECT_EQ(port.Read(offset), 0x1230 + offset) << std::hex << offset;
  }
  // With fault_tx_fifo_busy, a tail of 7 written equal to the head reads back as 8, one packet
  // still queued.
  PciBoard busy(Board("gigabit = pci\nfault_tx_fifo_busy = 1\n"));
  ASSERT_TRUE(busy.ok) << busy.error;
  busy.Port().Write(GigabitPci::kTdh, 7);
  busy.Port().Write(GigabitPci::kTdt, 7);
  EXPECT_EQ(busy.Port().Read(GigabitPci::kTdt), 8u) << "a packet stays queued";
  // The early personality shows 0x00180028 without a pba key and ignores a PBA write of 40.
  PciBoard early(Board("gigabit = early\n"));
  ASSERT_TRUE(early.ok) << early.error;
  early.Port().Write(GigabitMac::kPba, 40);
  EXPECT_EQ(early.Port().Read(GigabitMac::kPba), 0x00180028u) << "the early parts split 64 KB too";
}

// Clocks bits onto the early personality's pins as software does, MSB first; answers the bits
// the PHY drove on the edges where software let go of the data pin.
class Pins {
 public:
  explicit Pins(NicRegisterFile &port) : port_(port) {}
  // Sends bit count - 1 first, so bits go out MSB first. kOut is set on every write while the test
  // drives the data pin.
  void Out(uint32_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) Clock(((bits >> i) & 1) ? kData | kOut : kOut);
  }
  // One turnaround clock, 16 data bits MSB first, then one more clock. Clock(0) leaves kOut clear,
  // so each sample reads what the PHY drives.
  uint16_t In() {
    Clock(0);  // turnaround
    uint16_t value = 0;
    for (int i = 0; i < 16; ++i) value = static_cast<uint16_t>(value << 1 | Clock(0));
    Clock(0);
    return value;
  }

 private:
  static constexpr uint32_t kData = 1u << 20, kClock = 1u << 21, kOut = 1u << 24 | 1u << 25;
  // Sets the pins, raises the clock with them held, samples data while the clock is high, then
  // lowers the clock. The sample must come between the two clock writes.
  unsigned Clock(uint32_t pins) {
    port_.Write(GigabitMac::kCtrl, pins);
    port_.Write(GigabitMac::kCtrl, pins | kClock);
    unsigned bit = (port_.Read(GigabitMac::kCtrl) & kData) ? 1 : 0;
    port_.Write(GigabitMac::kCtrl, pins);
    return bit;
  }
  NicRegisterFile &port_;
};

TEST(GigabitPciModelTest, EarlyPinsCarryClause22Frames) {
  PciBoard b(Board("gigabit = early\nphy_id = 0x01410C51\n"));
  ASSERT_TRUE(b.ok) << b.error;
  Pins pins(b.Port());
  pins.Out(0xFFFFFFFF, 32);
  // 14 bits: start 01, opcode 10 (read), PHY address 1 in bits 9:5, register 2 in bits 4:0.
  // Register 2 answers the upper half of phy_id, 0x0141.
  pins.Out(0x1800 | 1 << 5 | 2, 14);  // read PHY 1 register 2
  EXPECT_EQ(pins.In(), 0x0141u);
  pins.Out(0xFFFFFFFF, 32);
  // Start 01, opcode 01 (write), PHY 1 from bit 23, register 4 from bit 18, turnaround 10 at bits
  // 17:16, data 0x0DE1.
  pins.Out(0x50000000u | 1u << 23 | 4u << 18 | 0x20000 | 0x0DE1, 32);  // write register 4
  pins.Out(0xFFFFFFFF, 32);
  pins.Out(0x1800 | 1 << 5 | 4, 14);
  EXPECT_EQ(pins.In(), 0x0DE1u) << "the write reached register 4";
  // Two reads and one write completed, so the count is 3.
  EXPECT_EQ(b.Counter("nic0.mdio.pin_frames"), 3u);

  // 31 preamble ones are not enough: the PHY ignores the frame and leaves the pin alone.
  pins.Out(0x7FFFFFFF, 31);
  pins.Out(0x1800 | 1 << 5 | 2, 14);
  EXPECT_EQ(pins.In(), 0u);
  EXPECT_EQ(b.Counter("nic0.mdio.pin_frames"), 3u);
}

// With CTRL_EXT at 0x100 the PHY counts one reset and answers no frame. 0x110 lets it answer
// again.
TEST(GigabitPciModelTest, EarlyPhyResetLineSilencesThePins) {
  PciBoard b(Board("gigabit = early\nphy_id = 0x01410C51\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Port().Write(GigabitPci::kCtrlExt, 0x100);
  EXPECT_EQ(b.Counter("nic0.phy.resets"), 1u);
  Pins pins(b.Port());
  pins.Out(0xFFFFFFFF, 32);
  pins.Out(0x1800 | 1 << 5 | 2, 14);
  EXPECT_EQ(pins.In(), 0u);
  EXPECT_EQ(b.Counter("nic0.mdio.pin_frames"), 0u);
  b.Port().Write(GigabitPci::kCtrlExt, 0x110);
  pins.Out(0xFFFFFFFF, 32);
  pins.Out(0x1800 | 1 << 5 | 2, 14);
  EXPECT_EQ(pins.In(), 0x0141u);
}

// PHY registers through MDIC: the bus of every personality.
uint16_t Mdic(PciBoard &b, bool write, uint32_t reg, uint16_t data = 0) {
  NicRegisterFile &port = b.Port();
  // Opcode 1 (write) or 2 (read) at bit 26, PHY address 1 at bit 21, register at bit 16, data in
  // the low 16 bits. After one MDIC cycle of simulated time bit 28 must be set, and the low 16
  // bits then hold the read value.
  port.Write(sim::GigabitPhy::kMdic, (write ? 1u << 26 : 2u << 26) | 1u << 21 | reg << 16 | data);
  b.Advance(sim::GigabitPhy::kCycleNs);
  EXPECT_TRUE(port.Read(sim::GigabitPhy::kMdic) & (1u << 28));
  return static_cast<uint16_t>(port.Read(sim::GigabitPhy::kMdic));
}

// Register 29 selects what register 30 shows, so selections 5 and 4 keep separate values. Register
// 29 reads back its last write, and register 26 keeps what is written.
TEST(GigabitPciModelTest, M88IndirectRegisters) {
  PciBoard b(Board("gigabit = pci\nphy_id = 0x01410C21\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Advance(1000000);
  Mdic(b, true, 29, 5);
  Mdic(b, true, 30, 0x0111);
  Mdic(b, true, 29, 4);
  Mdic(b, true, 30, 0x0222);
  EXPECT_EQ(Mdic(b, false, 30), 0x0222u);
  Mdic(b, true, 29, 5);
  EXPECT_EQ(Mdic(b, false, 30), 0x0111u);
  EXPECT_EQ(Mdic(b, false, 29), 5u);
  Mdic(b, true, 26, 0x0005);
  EXPECT_EQ(Mdic(b, false, 26), 0x0005u);
}

// Register 31 selects a page. With 0x1172, register 18 holds a read-only value whose bits from 7
// read 56 for cable_m = 60, and register 17 reads 0xC000. With 0x1F35, register 21 reads 0x002A.
TEST(GigabitPciModelTest, YopaChannelsFollowTheCableAndRegister10CountsIdleErrors) {
  PciBoard b(Board("gigabit = pci\nphy_id = 0x02A80381\ncable_m = 60\nidle_errors = 6\n"));
  ASSERT_TRUE(b.ok) << b.error;
  b.Advance(1000000);
  Mdic(b, true, 31, 0x1172);
  EXPECT_EQ(Mdic(b, false, 18) >> 7, 56u) << "the first value of 60 m";
  Mdic(b, true, 18, 0);
  EXPECT_EQ(Mdic(b, false, 18) >> 7, 56u) << "read-only";
  EXPECT_EQ(Mdic(b, false, 17), 0xC000u) << "DSP power-on";
  Mdic(b, true, 31, 0x1F35);
  EXPECT_EQ(Mdic(b, false, 21), 0x002Au) << "FFE power-on";
  // Register 10's low byte reports idle_errors, 6, and reading it does not clear it.
  EXPECT_EQ(Mdic(b, false, 10) & 0xFF, 6u);
  EXPECT_EQ(Mdic(b, false, 10) & 0xFF, 6u) << "at each read";
}

}  // namespace
