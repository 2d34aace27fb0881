/*
 * Checks the simulated PCIe root port at 0:28.0: its bridge header leading to bus 1, its PCI
 * Express capability and slot registers, slot power that removes and restores the functions behind
 * the port, the power indicator, and board keys checked against their register widths. PortBoard
 * builds each board from a port section, optional port keys, a two-function NIC section and
 * optional extra sections, then powers it on. Every check goes through configuration reads and
 * writes on the machine and the counters it keeps.
 */
#include "sim/pci/pcie_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/nic/nic_function.h"

namespace {

using sim::PcieRootPort;

struct PortBoard {
  explicit PortBoard(const std::string &port_keys, const std::string &extra = "") {
    std::string error;
    ok = board.Parse("[pcie_port0]\npresent = 1\n" + port_keys + "[nic0]\npresent = 1\nfunctions = 2\n" + extra,
                     "board.ini", &error) &&
         board.PowerOn(&error);
    this->error = error;
  }
  sim::PciFunction &At(uint8_t bus, uint8_t device, uint8_t function) {
    return *board.machine().FindPciFunction({0, bus, device, function});
  }
  uint32_t Read(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, unsigned width) {
    return board.machine().ConfigRead({0, bus, device, function}, offset, width);
  }
  void Write(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, unsigned width, uint32_t value) {
    board.machine().ConfigWrite({0, bus, device, function}, offset, width, value);
  }
  uint64_t Counter(const std::string &name) { return board.machine().counters()[name]; }
  sim::Board board;
  bool ok = false;
  std::string error;
};

// The upper byte of the slot control register, for byte-wide writes.
constexpr uint16_t kSlotControlHigh = PcieRootPort::kSlotControl + 1;

}  // namespace

TEST(PcieRootPortTest, TheHeaderLeadsToTheSlotBusAndTheCapabilityDescribesTheSlot) {
  PortBoard b("slot_number = 9\n");
  ASSERT_TRUE(b.ok) << b.error;
  // Class 0x0604 is a PCI-to-PCI bridge. Header type 1 and secondary bus 1 put the slot on bus 1.
  EXPECT_EQ(b.Read(0, 28, 0, 0x0A, 2), 0x0604u);
  EXPECT_EQ(b.Read(0, 28, 0, 0x0E, 1) & 0x7F, 1u);
  EXPECT_EQ(b.Read(0, 28, 0, 0x19, 1), 1u);
  EXPECT_EQ(b.Read(0, 28, 0, 0x34, 1), 0x40u);
  // The capability list starts at 0x40 with ID 0x10, the PCI Express capability. Bits 7..4 of its
  // register say root port.
  EXPECT_EQ(b.Read(0, 28, 0, 0x40, 1), 0x10u);
  EXPECT_EQ((b.Read(0, 28, 0, 0x42, 2) >> 4) & 0xF, 4u) << "root port";
  uint32_t caps = b.Read(0, 28, 0, PcieRootPort::kSlotCapabilities, 4);
  // The physical slot number sits in bits 31..19, so slot_number = 9 reads back as 9.
  EXPECT_EQ(caps >> 19, 9u);
  EXPECT_EQ(caps & 0x52, 0x52u) << "power controller, indicator, hot-plug";
  b.Write(0, 28, 0, PcieRootPort::kSlotCapabilities, 4, 0);
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kSlotCapabilities, 4), caps) << "read-only";
  // Slot status bit 6 is presence detect. Link status bit 13 is data link layer active.
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kSlotStatus, 2) & 0x40, 0x40u);
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kLinkStatus, 2) & 0x2000, 0x2000u);
}

TEST(PcieRootPortTest, SlotPowerTakesTheSlotsFunctionsAwayAndBringsThemBackInResetState) {
  // nic0's two functions sit on bus 1 behind the port. nic1 is put on bus 2, outside the slot.
  PortBoard b("", "[nic1]\npresent = 1\nbus = 2\n");
  ASSERT_TRUE(b.ok) << b.error;
  uint32_t header = b.Read(1, 0, 1, 0x0C, 4);
  // One byte write, as a byte-range copy through the window makes it.
  b.Write(0, 28, 0, kSlotControlHigh, 1, b.Read(0, 28, 0, kSlotControlHigh, 1) | 0x04);
  EXPECT_EQ(b.Counter("pcie_port0.power.off"), 1u);
  EXPECT_EQ(b.Read(1, 0, 0, 0, 4), 0xFFFFFFFFu);
  EXPECT_EQ(b.Read(1, 0, 1, 0x10, 4), 0xFFFFFFFFu);
  // This write goes to an unpowered function. After power returns, the command register reads 0.
  b.Write(1, 0, 0, 0x04, 2, 0x7);
  EXPECT_EQ(b.Read(2, 0, 0, 0, 4), 0x0001FFFEu) << "another bus keeps its power";
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kLinkStatus, 2) & 0x2000, 0u);
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kSlotStatus, 2) & 0x40, 0x40u) << "the card is still there";

  // Clearing bit 10 powers the slot back on, and its functions come back at their reset values.
  b.Write(0, 28, 0, PcieRootPort::kSlotControl, 2, b.Read(0, 28, 0, PcieRootPort::kSlotControl, 2) & ~0x400u);
  EXPECT_EQ(b.Counter("pcie_port0.power.on"), 1u);
  EXPECT_EQ(b.Read(1, 0, 0, 0, 4), 0x0001FFFEu);
  EXPECT_EQ(b.Read(1, 0, 0, 0x04, 2), 0u);
  EXPECT_EQ(b.Read(1, 0, 0, 0x10, 4), 0x4u);
  EXPECT_EQ(b.Read(1, 0, 1, 0x0C, 4), header) << "the multi-function bit is wired";
  EXPECT_EQ(b.Read(0, 28, 0, PcieRootPort::kLinkStatus, 2) & 0x2000, 0x2000u);
}

TEST(PcieRootPortTest, TheIndicatorCountsItsChangesAndAbsentControlsDoNotTake) {
  PortBoard b("");
  ASSERT_TRUE(b.ok) << b.error;
  uint32_t control = b.Read(0, 28, 0, PcieRootPort::kSlotControl, 2);
  // Indicator control is bits 9..8. The same blink value is written twice, but only the change
  // counts, so blink reaches 1. 0x300 then turns it off.
  b.Write(0, 28, 0, PcieRootPort::kSlotControl, 2, (control & ~0x300u) | 0x200);
  b.Write(0, 28, 0, PcieRootPort::kSlotControl, 2, (control & ~0x300u) | 0x200);
  b.Write(0, 28, 0, PcieRootPort::kSlotControl, 2, control | 0x300);
  EXPECT_EQ(b.Counter("pcie_port0.indicator.blink"), 1u);
  EXPECT_EQ(b.Counter("pcie_port0.indicator.off"), 1u);

  struct Case {
    const char *name;
    const char *keys;
    uint32_t bits;
  } cases[] = {{"no_power_controller", "power_controller = 0\n", 0x400},
               {"power_stuck", "fault_power_stuck = 1\n", 0x400},
               {"no_indicator", "power_indicator = 0\n", 0x300},
               {"no_hot_plug", "hotplug = 0\n", 0x20}};
  for (const Case &c : cases) {
    PortBoard p(c.keys);
    ASSERT_TRUE(p.ok) << p.error;
    uint32_t before = p.Read(0, 28, 0, PcieRootPort::kSlotControl, 2);
    p.Write(0, 28, 0, PcieRootPort::kSlotControl, 2, before ^ c.bits);
    EXPECT_EQ(p.Read(0, 28, 0, PcieRootPort::kSlotControl, 2), before) << c.name;
    EXPECT_EQ(p.Counter("pcie_port0.power.off"), 0u) << c.name;
  }
}

TEST(PcieRootPortTest, BoardKeysOutsideTheirRegistersAreRefused) {
  // Each value lies outside its register field: secondary bus 0, device 32, max_payload 8, slot
  // number 0x2000. Either Parse or PowerOn must fail, and the error must name the section.
  for (const char *keys : {"secondary_bus = 0\n", "device = 32\n", "max_payload = 8\n", "slot_number = 0x2000\n"}) {
    PortBoard b(keys);
    EXPECT_FALSE(b.ok) << keys;
    EXPECT_NE(b.error.find("[pcie_port0]"), std::string::npos) << b.error;
  }
}
