/*
 * Exercises the PCI Express slot services on boards with a root port at 0.28.0 and an adapter on
 * bus 1, whose functions 0 and 1 share one slot. A service first walks up from the adapter to the
 * bridge of its slot and reads that bridge's register set at its PCI Express capability, then
 * reads or writes slot control, slot capabilities or device control there. Power-off with storing
 * records the adapter in PciExpSavedLocations and copies each function's configuration space into
 * PciExpConfigStore; power-on with restoring writes them back and empties the list. These globals
 * carry over between calls and between tests. The checks are trace lines, board counters and
 * register values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/adl_enumerate.h"
#include "sim/pci/pci_io.h"
#include "sim/nic/nic_function.h"
#include "sim/pci/pcie_port.h"
#include "src/pciexp_i.h"
#include "tests/support/pci_board.h"

namespace {

using pci_test::At;
using pci_test::PciBoard;

const AdlDeviceLocation kNic = At(1, 0, 0);
const AdlDeviceLocation kNicSecond = At(1, 0, 1);
const AdlDeviceLocation kPort = At(0, 28, 0);
// Slot Control offset in the root port's configuration space; bits 9:8 are the power indicator
// control, and kHotPlugInterrupt is the hot-plug interrupt enable bit.
constexpr uint16_t kSlotControl = sim::PcieRootPort::kSlotControl;

// port_keys go into the pcie_port0 section and nic_keys into nic0; by default the adapter has two
// functions, which power-off and restore treat as a multiport adapter.
std::unique_ptr<PciBoard> SlotBoard(const std::string &port_keys = "", const std::string &nic_keys = "functions = 2\n") {
  auto pci = std::make_unique<PciBoard>("[pcie_port0]\npresent = 1\n" + port_keys + "[nic0]\npresent = 1\n" + nic_keys);
  EXPECT_TRUE(pci->ok()) << pci->error();
  return pci;
}

// Looks up a function on segment 0 by bus, device and function, so its registers can be read or
// set directly.
sim::PciFunction &Function(PciBoard &pci, uint8_t bus, uint8_t device, uint8_t function) {
  return *pci.board.machine().FindPciFunction({0, bus, device, function});
}

}  // namespace

TEST(SlotTest, TheSlotAboveTheAdapterAnswersItsQuestions) {
  auto pci = SlotBoard("slot_number = 5\n");
  AdlDebugSetMask(0);  // the bridge searches read thousands of dwords; their trace is looked at last
  AdlDeviceLocation bridge = {};
  // The walk up from 1.0.0 ends at the root port 0.28.0 and returns its full location.
  ASSERT_EQ(AdlFindUpstreamPciExpressBridge(kNic, &bridge), 0u);
  EXPECT_EQ(bridge.LocationWord, kPort.LocationWord);
  EXPECT_EQ(bridge.Tag, ADL_FULL_LOCATION_TAG);
  // A null output gives status 1; bus 2 holds no device, so there is no bridge above it.
  EXPECT_EQ(AdlFindUpstreamPciExpressBridge(kNic, nullptr), 1u);
  EXPECT_EQ(AdlFindUpstreamPciExpressBridge(At(2, 0, 0), &bridge), 0xC86A4002u);

  // Preset with bits on both sides of the location, so the check shows which ones the call
  // replaces.
  uint32_t word = 0xAB0000FF;
  ASSERT_EQ(AdlFindVirtualBridgeAssociatedWithTheSlot(kNic, &word), 0u);
  EXPECT_EQ(word, 0xAB000000u | kPort.LocationWord) << "bits beyond bus, device and function stay";
  EXPECT_EQ(AdlFindVirtualBridgeAssociatedWithTheSlot(At(2, 0, 0), &word), 0xC86A4006u);

  PciExpSlotRegisters registers;
  uint32_t offset = 0;
  word = 0;
  // Capability ID 0x10 is the PCI Express capability, found here at 0x40; the slot number sits in
  // bits 19 and up of Slot Capabilities, here 5 from slot_number.
  ASSERT_EQ(AdlGetPciExpCapRegSetOfVBridge(kNic, 0, &registers, &word, &offset), 0u);
  EXPECT_EQ(offset, 0x40u);
  EXPECT_EQ(registers.CapabilityId, 0x10);
  EXPECT_EQ(registers.SlotCapabilities >> 19, 5u);
  EXPECT_EQ(AdlGetPhysicalSlotNumber(kNic), 5);
  AdlDeviceLocation hotplug_bridge = {};
  EXPECT_TRUE(AdlIsHotplugCapable(kNic, &hotplug_bridge));
  EXPECT_EQ(hotplug_bridge.LocationWord, kPort.LocationWord);
  EXPECT_FALSE(AdlIsHotplugCapable(kPort, nullptr)) << "bus 0 holds no slot";

  AdlDebugSetMask(ADL_DEBUG_MASK_PCI);
  // Drains the trace so the searches below see only these calls' lines.
  pci->TakeTrace();
  EXPECT_TRUE(AdlIsCardPresent(kNic, 0));
  // The port lies on bus 0 with no slot above it, so the result is -1 and the not-found line is
  // traced.
  EXPECT_EQ(AdlGetPhysicalSlotNumber(kPort), -1);
  std::string trace = pci->TakeTrace();
  EXPECT_NE(trace.find(" FUNC: AdlIsCardPresent \n"), std::string::npos);
  EXPECT_NE(trace.find(" FUNC: AdlGetPciExpCapRegSetOfVBridge \n"), std::string::npos);
  EXPECT_NE(trace.find("The Viryual Bridge  Bus 0, Dev 1c and Function 0\n"), std::string::npos);
  EXPECT_NE(trace.find("Could not find Virtual Bridge associated with slot\n"), std::string::npos);
  ASSERT_EQ(AdlFindUpstreamPciExpressBridge(kNic, &bridge), 0u);
  EXPECT_NE(pci->TakeTrace().find("0.28.0 has PCI Express Capability\n"), std::string::npos);
}

TEST(SlotTest, AnEmptyOrPlainSlotSaysSo) {
  auto pci = SlotBoard("card_present = 0\nhotplug = 0\n");
  EXPECT_FALSE(AdlIsCardPresent(kNic, 0));
  EXPECT_FALSE(AdlIsHotplugCapable(kNic, nullptr));
  AdlDeviceLocation bridge;
  PciExpSlotRegisters registers;
  uint32_t offset;
  // No hot-plug slot is found above the adapter, so the storing search fails, and power-off, which
  // needs that slot, fails the same way.
  EXPECT_EQ(AdlFindHotPlugSlotBridge(kNic, &bridge, &registers, &offset, 1), 0xC86A4002u);
  EXPECT_EQ(PciExpSavedLocationCount, 0u) << "a failed storing search empties the list";
  EXPECT_EQ(AdlPowerOffSlot(kNic, 1), 0xC86A4002u);
  // A function without the capability is not PCI Express capable.
  pci->board.machine().FindPciFunction({0, 1, 0, 0})->Set(0x34, 1, 0);
  EXPECT_EQ(AdlGetPhysicalSlotNumber(kNic), -1);
  EXPECT_NE(pci->TakeTrace().find("Adapter at 1.0.0 not PCI Express Capable\n"), std::string::npos);
}

TEST(SlotTest, TheIndicatorBlinksTenSecondsAndIsLeftOff) {
  auto pci = SlotBoard();
  // The board clock is read before and after, so the blink is measured in board time: at least
  // 10,000,000 us.
  uint64_t start = pci->board.machine().clock().NowUs();
  ASSERT_EQ(AdlFlashSlotLeds(kNic), 0u);
  EXPECT_GE(pci->board.machine().clock().NowUs() - start, 10000000u);
  EXPECT_EQ(pci->Counter("pcie_port0.indicator.blink"), 1u);
  EXPECT_EQ(pci->Counter("pcie_port0.indicator.off"), 1u);
  // Power indicator control 3 after the blink: the indicator is left off.
  EXPECT_EQ((Function(*pci, 0, 28, 0).Get(kSlotControl, 2) >> 8) & 3, 3u);
  EXPECT_EQ(pci->Counter("pcie_port0.power.off"), 0u) << "the rest of the set is written back as read";

  auto plain = SlotBoard("power_indicator = 0\n");
  // Slot control as it stands, to show that the refused call wrote nothing.
  uint32_t control = Function(*plain, 0, 28, 0).Get(kSlotControl, 2);
  EXPECT_EQ(AdlFlashSlotLeds(kNic), 0xC86A0003u);
  EXPECT_EQ(Function(*plain, 0, 28, 0).Get(kSlotControl, 2), control);
  EXPECT_EQ(plain->Counter("pcie_port0.indicator.blink"), 0u);
}

TEST(SlotTest, PowerOffAndOnWithStoreAndRestoreBringsBothFunctionsBack) {
  auto pci = SlotBoard();
  sim::PciFunction &first = Function(*pci, 1, 0, 0);
  sim::PciFunction &second = Function(*pci, 1, 0, 1);
  // Both BARs are read before power-off; they must differ so that a restore to the wrong function
  // would show.
  uint32_t first_bar = first.Get(0x10, 4), second_bar = second.Get(0x10, 4);
  ASSERT_NE(first_bar, second_bar);

  ASSERT_EQ(AdlPowerOffSlot(kNic, 1), 0u);
  EXPECT_EQ(pci->Counter("pcie_port0.power.off"), 1u);
  // After power-off, both functions answer every read with all ones.
  EXPECT_EQ(first.ConfigRead(0, 4), 0xFFFFFFFFu);
  EXPECT_EQ(second.ConfigRead(0x10, 4), 0xFFFFFFFFu);
  EXPECT_EQ(PciExpSavedLocationCount, 1u);
  EXPECT_EQ(PciExpSavedLocations[0].LocationWord, kNic.LocationWord);
  std::string off = pci->TakeTrace();
  EXPECT_NE(off.find("Multiport adapter\n"), std::string::npos);
  EXPECT_NE(off.find("Function 1 is implemented\n"), std::string::npos);
  EXPECT_NE(off.find("power is on!!!!!\n"), std::string::npos);
  EXPECT_NE(off.find("Wrote 1 to turn off power\n"), std::string::npos);
  // Entry 0's first four bytes and entry 1's location show one store entry per function, with
  // function 1 second.
  EXPECT_EQ(std::memcmp(PciExpConfigStore[0].Space, "\xFE\xFF\x01\x00", 4), 0);
  EXPECT_EQ(PciExpConfigStore[1].Location.LocationWord, kNicSecond.LocationWord);

  // Power alone brings them back unassigned; the restore gives them their addresses again.
  ASSERT_EQ(AdlPowerOnSlot(kNic, 1), 0u);
  EXPECT_EQ(pci->Counter("pcie_port0.power.on"), 1u);
  EXPECT_EQ(first.Get(0x10, 4), first_bar);
  EXPECT_EQ(second.Get(0x10, 4), second_bar);
  // The command register is back to 0x7 on both functions; power alone leaves it 0, as the next
  // test shows.
  EXPECT_EQ(first.Get(0x04, 2), 0x7u);
  EXPECT_EQ(second.Get(0x04, 2), 0x7u);
  // The restore removes the adapter from the saved list.
  EXPECT_EQ(PciExpSavedLocationCount, 0u);
  std::string on = pci->TakeTrace();
  EXPECT_NE(on.find("power is back and on\n"), std::string::npos);
  EXPECT_NE(on.find("about to write vendor id feff, device id 10\n"), std::string::npos) << on;
  EXPECT_NE(on.find("skipping the original function this time"), std::string::npos);
  EXPECT_NE(on.find("Status from restore config space 0\n"), std::string::npos);

  // The records read through the firmware show the restored BARs.
  AdlDeviceLocation plain = kNicSecond, full = {};
  // The plain location is first resolved to a full one, which AdlGetDeviceInformation takes.
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &full), 0u);
  ADL_DEVICE device;
  ASSERT_EQ(AdlGetDeviceInformation(full, &device), 0u);
  // Unary plus hands EXPECT_EQ, which binds its arguments by reference, a plain value of the
  // field.
  EXPECT_EQ(+device.Bars[0].Address, 0xF7E40000ull);
}

TEST(SlotTest, PowerWithoutRestoreLeavesTheFunctionsUnassigned) {
  auto pci = SlotBoard();
  // Flag 0 powers off without storing, so nothing is saved and the list stays empty.
  ASSERT_EQ(AdlPowerOffSlot(kNic, 0), 0u);
  EXPECT_EQ(PciExpSavedLocationCount, 0u);
  ASSERT_EQ(AdlPowerOnSlot(kNic, 0), 0u);
  EXPECT_EQ(Function(*pci, 1, 0, 0).Get(0x10, 4), 0x4u) << "reset state: the BAR holds only its type";
  EXPECT_EQ(Function(*pci, 1, 0, 0).Get(0x04, 2), 0u);
  // Nothing was stored for the adapter, so restoring fails.
  EXPECT_EQ(_AdlRestoreConfigSpace(kNic), 0xC86A2001u);
  EXPECT_NE(pci->TakeTrace().find("The Config space is missing in the store, cannot be restored\n"), std::string::npos);
}

TEST(SlotTest, ASlotWithoutPowerControllerChangesNothing) {
  auto pci = SlotBoard("power_controller = 0\n");
  sim::PciFunction &first = Function(*pci, 1, 0, 0);
  // Power-off is refused with 0xC86A0003 and no off write, so the adapter keeps answering with its
  // ID and command value below.
  EXPECT_EQ(AdlPowerOffSlot(kNic, 0), 0xC86A0003u);
  EXPECT_EQ(AdlPowerOnSlot(kNic, 0), 0u) << "power is on already; the bit cannot be set";
  EXPECT_EQ(pci->Counter("pcie_port0.power.off"), 0u);
  EXPECT_EQ(first.ConfigRead(0, 4), 0x0001FFFEu);
  EXPECT_EQ(first.Get(0x04, 2), 0x7u);
  std::string trace = pci->TakeTrace();
  EXPECT_NE(trace.find("The slot doesnot have Power controller present, cannot switch off power\n"), std::string::npos);
  EXPECT_EQ(trace.find("Wrote 1 to turn off power\n"), std::string::npos);
  // The hot-plug interrupt enable is cleared even though power-off was refused.
  EXPECT_EQ(Function(*pci, 0, 28, 0).Get(kSlotControl, 2) & sim::PcieRootPort::kHotPlugInterrupt, 0u)
      << "the hot-plug interrupt step ran";
}

TEST(SlotTest, APowerControllerThatIgnoresItsBitIsReported) {
  auto pci = SlotBoard("fault_power_stuck = 1\n");
  // The controller ignores the off bit, so the check after the write finds power still on and
  // fails.
  EXPECT_EQ(AdlPowerOffSlot(kNic, 1), 0xC86A0003u);
  EXPECT_NE(pci->TakeTrace().find("power is still on!!!!!\n"), std::string::npos);
  EXPECT_EQ(Function(*pci, 1, 0, 0).ConfigRead(0, 4), 0x0001FFFEu);
}

TEST(SlotTest, AThirtyThirdSavedLocationEmptiesTheList) {
  auto pci = SlotBoard();
  // The saved list is set to its capacity: one more storing power-off overflows it, which empties
  // the list and leaves the power on.
  PciExpSavedLocationCount = PCIEXP_SAVED_LOCATIONS;
  EXPECT_EQ(AdlPowerOffSlot(kNic, 1), 0xC86A0002u);
  EXPECT_EQ(PciExpSavedLocationCount, 0u);
  EXPECT_EQ(pci->Counter("pcie_port0.power.off"), 0u);
}

TEST(SlotTest, AFullStoreStoresNothingNew) {
  auto pci = SlotBoard("", "functions = 1\n");
  // Every store entry is given another location on buses 10 and up, leaving no free entry and none
  // for 1.0.0.
  for (int slot = 0; slot < PCIEXP_CONFIG_STORE_SLOTS; ++slot) {
    PciExpConfigStore[slot].Location = At(static_cast<uint8_t>(10 + slot), 0, 0);
    PciExpConfigStore[slot].Space[0] = 0x86;
  }
  EXPECT_EQ(_AdlStoreConfigSpace(kNic), 0xC86A0002u);
  // The search runs off the end at 32 entries and returns -1, and the store above fails with
  // 0xC86A0002.
  EXPECT_EQ(AdlFindStorageForConfigSpace(kNic, nullptr), -1);
  EXPECT_NE(pci->TakeTrace().find("Index at the end of AdlfindStorageForConfigSpace 32\n"), std::string::npos);

  // A function already stored keeps its slot and is overwritten.
  PciExpConfigStore[7].Location = kNic;
  uint8_t flag = 9;
  // Entry 7 is returned, and the flag, preset to 9, comes back 0.
  EXPECT_EQ(AdlFindStorageForConfigSpace(kNic, &flag), 7);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(_AdlStoreConfigSpace(kNic), 0u);
  // The store copies the adapter's space over entry 7, whose first byte becomes 0xFE.
  EXPECT_EQ(PciExpConfigStore[7].Space[0], 0xFE);
  // Clears the global store so later tests do not find these entries.
  std::memset(PciExpConfigStore, 0, sizeof PciExpConfigStore);
}

TEST(SlotTest, MaxPayloadIsAlignedToTheSmallerSide) {
  struct Case {
    const char *name;
    int port, nic;
    int port_after, nic_after;
  } cases[] = {{"device_larger", 0, 1, 0, 0}, {"bridge_larger", 2, 1, 1, 1}, {"equal", 1, 1, 1, 1}};
  for (const Case &c : cases) {
    auto pci = SlotBoard("max_payload = " + std::to_string(c.port) + "\n",
                         "max_payload = " + std::to_string(c.nic) + "\n");
    uint32_t status_before = Function(*pci, 1, 0, 0).Get(sim::NicFunction::kDeviceControl, 4) >> 16;
    pci->TakeTrace();
    EXPECT_EQ(AdlAlignMaxPayloadSize(kNic), 0u) << c.name;
    EXPECT_EQ((Function(*pci, 0, 28, 0).Get(sim::PcieRootPort::kDeviceControl, 2) >> 5) & 7, c.port_after) << c.name;
    EXPECT_EQ((Function(*pci, 1, 0, 0).Get(sim::NicFunction::kDeviceControl, 2) >> 5) & 7, c.nic_after) << c.name;
    // The device status half of the dword is unchanged by the write-back.
    EXPECT_EQ(Function(*pci, 1, 0, 0).Get(sim::NicFunction::kDeviceControl, 4) >> 16, status_before);
    std::string trace = pci->TakeTrace();
    // A write is made only when the two codes differ.
    EXPECT_EQ(trace.find("PCI-E write") != std::string::npos, c.port != c.nic) << c.name;
  }
}

// The device control dword is read from a 256-byte copy of the header at the capability the
// function names, and written back to the dword the capability names. A capability that puts it
// past the header, or off the dword the write goes to, is refused on either side and nothing is
// written.
TEST(SlotTest, MaxPayloadRefusesACapabilityWhoseDeviceControlIsNotInTheHeader) {
  const char *const kDeviceRefused = "PCIe Init Error: cannot get PCI capability structure\n";
  const char *const kBridgeRefused = "PCIe Init Error: cannot get Bridge capability structure\n";
  struct Case {
    const char *name;
    bool bridge;  // the capability is moved on the bridge, else on the device
    uint8_t capability;
    uint32_t status;
    const char *trace;  // the refusal's line, or the write made
  } cases[] = {
      {"device_past_the_header", false, 0xF8, 0xC86A4008u, kDeviceRefused},
      {"device_last_dword_past", false, 0xFC, 0xC86A4008u, kDeviceRefused},
      {"device_off_its_dword", false, 0xE1, 0xC86A4008u, kDeviceRefused},
      {"device_half_off_its_dword", false, 0xE2, 0xC86A4008u, kDeviceRefused},
      {"device_one_past_the_last_dword", false, 0xF5, 0xC86A4008u, kDeviceRefused},
      {"device_two_past_the_last_dword", false, 0xF6, 0xC86A4008u, kDeviceRefused},
      {"device_three_past_the_last_dword", false, 0xF7, 0xC86A4008u, kDeviceRefused},
      {"device_control_in_the_last_dword", false, 0xF4, 0u, "PCI-E write 0x00000000 to DWORD 0x003f"},
      {"bridge_past_the_header", true, 0xF8, 0xC86A4008u, kBridgeRefused},
      {"bridge_off_its_dword", true, 0xE1, 0xC86A4008u, kBridgeRefused},
      {"bridge_half_off_its_dword", true, 0xE2, 0xC86A4008u, kBridgeRefused},
      // The bridge (0.28.0) gets the device's code 1 in its last dword.
      {"bridge_control_in_the_last_dword", true, 0xF4, 0u, "PCI-E write 0x00000020 to DWORD 0x003f, Phys: 0xe00e00fc"},
  };
  // 0xE1 and 0xE2 put device control at 0xE9 and 0xEA, off a dword; 0xF5 to 0xF7 put it at 0xFD to
  // 0xFF, whose dword runs past 0x100; 0xF4 puts it at 0xFC, the last dword, 0x3F.
  for (const Case &c : cases) {
    // The bridge's Max Payload code 0, the device's 1: a device control read where the moved
    // capability says holds code 2, so the side read there would be written.
    auto pci = SlotBoard("", "max_payload = 1\n");
    // Moves the PCI Express capability: 0x34 points at the new offset, which gets ID 0x10 and next
    // pointer 0, and device control at offset + 8 gets code 2 when that offset lies inside the
    // header.
    sim::PciFunction &moved = c.bridge ? Function(*pci, 0, 28, 0) : Function(*pci, 1, 0, 0);
    moved.Set(0x34, 1, c.capability);
    moved.Set(c.capability, 1, 0x10);
    moved.Set(c.capability + 1, 1, 0);
    // For 0xF8 and 0xFC, offset + 8 is 0x100 or 0x104, outside the 256 bytes, so nothing is set.
    if (c.capability + 8 < 0x100) moved.Set(c.capability + 8, 1, 2 << 5);
    pci->TakeTrace();
    EXPECT_EQ(AdlAlignMaxPayloadSize(kNic), c.status) << c.name;
    std::string trace = pci->TakeTrace();
    EXPECT_NE(trace.find(c.trace), std::string::npos) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(trace.find("PCI-E write"), std::string::npos) << c.name;
    }
    // The registers at the standard offsets keep their codes in every case, since any write goes
    // to the moved capability.
    EXPECT_EQ((Function(*pci, 1, 0, 0).Get(sim::NicFunction::kDeviceControl, 2) >> 5) & 7, 1u) << c.name;
    EXPECT_EQ((Function(*pci, 0, 28, 0).Get(sim::PcieRootPort::kDeviceControl, 2) >> 5) & 7, 0u) << c.name;
  }
}

// A bridge whose secondary bus is its own bus would lead the upward walks round for ever.
TEST(SlotTest, UpwardWalksEndOnABridgeThatLeadsToItsOwnBus) {
  auto pci = std::make_unique<PciBoard>("[nic0]\npresent = 1\n");
  ASSERT_TRUE(pci->ok()) << pci->error();
  AdlDebugSetMask(0);  // 256 rounds of tracing would only slow the test
  // A root port at 1.5.0 whose secondary bus is 1, the bus it sits on, so each step of a walk up
  // from bus 1 finds it again.
  sim::PcieSlotConfig config;
  config.hotplug = false;
  config.secondary_bus = 1;
  sim::PcieRootPort looped(pci->board.machine(), config, "looped");
  pci->board.machine().AddPciFunction({0, 1, 5, 0}, &looped);
  sim::PciIoDevice handle(pci->board.firmware(), {0, 1, 5, 0});
  // The walk stops instead of looping, and no hot-plug slot is found.
  EXPECT_FALSE(AdlIsHotplugCapable(kNic, nullptr));
  AdlDeviceLocation bridge;
  PciExpSlotRegisters registers;
  uint32_t offset;
  EXPECT_EQ(AdlFindHotPlugSlotBridge(kNic, &bridge, &registers, &offset, 0), 0xC86A4002u);
  // With storing, the failure is 0xC86A0002 and the saved list is emptied.
  EXPECT_EQ(AdlFindHotPlugSlotBridge(kNic, &bridge, &registers, &offset, 1), 0xC86A0002u);
  EXPECT_EQ(PciExpSavedLocationCount, 0u);
  // looped is destroyed before the board, so the machine, which was given its address, drops it
  // first.
  pci->board.machine().RemovePciFunction({0, 1, 5, 0});
}

TEST(SlotTest, InitHotPlugClearsTheInterruptEnableOnly) {
  auto pci = SlotBoard();
  uint32_t before = Function(*pci, 0, 28, 0).Get(kSlotControl, 2);
  ASSERT_EQ(AdlInitHotPlug(kPort), 0u);
  // Only the hot-plug interrupt enable bit changes in Slot Control.
  EXPECT_EQ(Function(*pci, 0, 28, 0).Get(kSlotControl, 2), before & ~sim::PcieRootPort::kHotPlugInterrupt);
  EXPECT_EQ(AdlInitHotPlug(At(0, 31, 0)), 0xC86A4008u) << "the LPC bridge has no PCI Express capability";
}

// The slot services read a bridge's 28-byte register set at its PCI Express capability and write
// it back whole: a capability whose set would run past the header is refused, so nothing behind
// the header is read as slot registers or written back.
TEST(SlotTest, ASlotRegisterSetPastTheHeaderIsRefused) {
  // The set is 28 bytes: from 0xE4 it ends at 0x100 exactly, from 0xE5 one byte past, and from
  // 0xE8 four bytes past.
  struct Case {
    const char *name;
    uint8_t capability;
    bool fits;
  } cases[] = {{"set_ends_at_the_header_end", 0xE4, true}, {"set_one_byte_past_the_header", 0xE5, false},
               {"set_runs_past_the_header", 0xE8, false}};
  for (const Case &c : cases) {
    auto pci = SlotBoard();
    AdlDebugSetMask(0);  // the bridge searches read thousands of dwords
    sim::PciFunction &port = Function(*pci, 0, 28, 0);
    port.Set(0x34, 1, c.capability);
    port.Set(c.capability, 1, 0x10);
    port.Set(c.capability + 1, 1, 0);
    // Slot Capabilities at offset 0x14 of the capability, with slot number 9 and the hot-plug bit,
    // so a set that fits is found as a hot-plug slot numbered 9.
    port.Set(c.capability + 0x14, 4, 9u << PCIEXP_SLOT_CAP_SLOT_NUMBER_SHIFT | PCIEXP_SLOT_CAP_HOT_PLUG);
    EXPECT_EQ(AdlGetPhysicalSlotNumber(kNic), c.fits ? 9 : -1) << c.name;
    AdlDeviceLocation bridge = {};
    PciExpSlotRegisters registers;
    uint32_t offset = 0;
    EXPECT_EQ(AdlFindHotPlugSlotBridge(kNic, &bridge, &registers, &offset, 0), c.fits ? 0u : 0xC86A4002u) << c.name;
    if (c.fits) {
      EXPECT_EQ(offset, c.capability) << c.name;
    }
    AdlDebugSetMask(ADL_DEBUG_MASK_PCI);
    pci->TakeTrace();
    EXPECT_EQ(AdlInitHotPlug(kPort), c.fits ? 0u : 0xC86A4008u) << c.name;
    // AdlInitHotPlug writes the set back only when it fits, so the write line appears only then.
    EXPECT_EQ(pci->TakeTrace().find("AdlWritePCiExConfigSpace\n") != std::string::npos, c.fits) << c.name;
  }
}
