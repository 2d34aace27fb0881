/*
 * Drives the PCI Express configuration window API against a simulated board. It checks the
 * window's bounds, access widths, traces, capability walks, device scans and its answer when no
 * MCFG table exists. For each test the WindowTest fixture builds the slot board and plugs a
 * RecordingFunction into the machine at the slot that At(5, 0, 0) addresses. That way the tests
 * can check exactly which config accesses, of which width and offset, get through. Tests that need
 * the board's own network function use At(1, 0, 0), and the last test builds its own board without
 * the table and needs no fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/adl_enumerate.h"
#include "platform/adl_tables.h"
#include "src/pciexp_i.h"
#include "tests/support/pci_board.h"

namespace {

using pci_test::At;
using pci_test::kSlotBoard;
using pci_test::PciBoard;

// A configuration space that records the accesses the window lets through.
class RecordingFunction : public sim::PciFunction {
 public:
  // One logged config access: its direction, its width in bytes and its byte offset; the equality
  // lets a whole log be compared against an expected vector.
  struct Access {
    bool write;
    unsigned width;
    uint16_t offset;
    bool operator==(const Access &o) const { return write == o.write && width == o.width && offset == o.offset; }
  };
  // Only the dwords at 0x40 and 0xFFC are made writable, so the masked-write and end-of-space
  // tests can read back with Get what actually landed there.
  RecordingFunction() : sim::PciFunction(0x8086, 0x1234) {
    SetWritable(0x40, 4, 0xFFFFFFFF);
    SetWritable(0xFFC, 4, 0xFFFFFFFF);
  }
  uint32_t ConfigRead(uint16_t offset, unsigned width) override {
    log.push_back({false, width, offset});
    return sim::PciFunction::ConfigRead(offset, width);
  }
  void ConfigWrite(uint16_t offset, unsigned width, uint32_t value) override {
    log.push_back({true, width, offset});
    sim::PciFunction::ConfigWrite(offset, width, value);
  }
  std::vector<Access> log;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : pci(kSlotBoard) {}
  // The recorder is a fixture member, so each test gets a fresh one with an empty log; it is added
  // here and removed again in TearDown.
  void SetUp() override {
    ASSERT_TRUE(pci.ok()) << pci.error();
    pci.board.machine().AddPciFunction({0, 5, 0, 0}, &recorder);
  }
  void TearDown() override { pci.board.machine().RemovePciFunction({0, 5, 0, 0}); }
  PciBoard pci;
  RecordingFunction recorder;
};

}  // namespace

// Dword offsets run 0..1023 (4096 bytes / 4), so 1023 is the last readable and 1024 fails with 1;
// a null output also fails. The address adds bus << 20, device << 15 and function << 12 to the
// base: 0xE0000000 + 0x200000 + 0x18000 + 0x1000 = 0xE0219000 for bus 2, device 3, function 1.
TEST_F(WindowTest, TheNetworkFunctionIsReachedThroughTheWindowUpToItsLastDword) {
  uint32_t value = 0;
  ASSERT_EQ(AdlReadPciConfig32(At(1, 0, 0), 0, &value), 0u);
  EXPECT_EQ(value, 0x0001FFFEu);
  EXPECT_EQ(AdlReadPciConfig32(At(1, 0, 0), 1023, &value), 0u);
  EXPECT_EQ(AdlReadPciConfig32(At(1, 0, 0), 1024, &value), 1u);
  EXPECT_EQ(AdlReadPciConfig32(At(1, 0, 0), 0, nullptr), 1u);
  EXPECT_EQ(AdlWritePciConfig32(At(1, 0, 0), 1024, 0), 1u);
  uint32_t address = 0;
  AdlDeviceLocation location = At(2, 3, 1);
  ASSERT_EQ(AdlGetPciExpressConfigAddress(&location, &address), 0u);
  EXPECT_EQ(address, 0xE0219000u);
  uint32_t base = 0;
  EXPECT_EQ(AdlGetPciExBaseAddress(&base), 0u);
  EXPECT_EQ(base, 0xE0000000u);
  // The segment takes no part: there is one window.
  EXPECT_EQ(AdlReadPciConfig32(At(1, 0, 0, 7), 0, &value), 0u);
  EXPECT_EQ(value, 0x0001FFFEu);
}

TEST_F(WindowTest, RangeBoundsHoldWithoutWrapping) {
  uint8_t buffer[8] = {};
  // A case fails exactly when offset + length passes 4096 or the offset is 4096 itself: 4092+4
  // ends at 4096 and passes, 4093+4 fails, 4095+0 passes, 4096+0 fails. The last two would wrap in
  // 32 bits (8+0xFFFFFFFC = 4, 0xFFFFFFF0+0x20 = 0x10) and must still fail.
  struct Case {
    uint32_t offset, length;
    uint32_t result;
  } cases[] = {
      {4092, 4, 0}, {4093, 4, 1}, {4095, 0, 0}, {4096, 0, 1}, {8, 0xFFFFFFFCu, 1}, {0xFFFFFFF0u, 0x20, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AdlReadPciExConfigspace(At(5, 0, 0), c.offset, c.length, buffer), c.result) << c.offset << "+" << c.length;
    EXPECT_EQ(AdlWritePCiExConfigSpace(At(5, 0, 0), c.offset, c.length, buffer), c.result) << c.offset << "+" << c.length;
  }
  // A null buffer is refused in both directions even for a valid range.
  EXPECT_EQ(AdlReadPciExConfigspace(At(5, 0, 0), 0, 4, nullptr), 1u);
  EXPECT_EQ(AdlWritePCiExConfigSpace(At(5, 0, 0), 0, 4, nullptr), 1u);
}

TEST_F(WindowTest, CopiesReachTheFunctionInThePrescribedWidths) {
  using A = RecordingFunction::Access;
  uint8_t buffer[16];
  recorder.log.clear();
  // A 2-byte range goes as a single 16-bit access, while 16 bytes from offset 8 go as four dword
  // accesses at 8, 12, 16 and 20.
  ASSERT_EQ(AdlReadPciConfigRange(At(5, 0, 0), 2, 2, buffer), 0u);
  EXPECT_EQ(recorder.log, (std::vector<A>{{false, 2, 2}}));
  recorder.log.clear();
  ASSERT_EQ(AdlReadPciConfigRange(At(5, 0, 0), 8, 16, buffer), 0u);
  EXPECT_EQ(recorder.log, (std::vector<A>{{false, 4, 8}, {false, 4, 12}, {false, 4, 16}, {false, 4, 20}}));
  recorder.log.clear();
  // A 16-bit write at 4095 would run past byte 4095 and fails, while the byte write at 4095 is the
  // last one allowed; only the two successful writes reach the log.
  ASSERT_EQ(AdlWritePciConfig16(At(5, 0, 0), 4094, 0xBEEF), 0u);
  EXPECT_EQ(AdlWritePciConfig16(At(5, 0, 0), 4095, 0xBEEF), 1u);
  ASSERT_EQ(AdlWritePciConfig8(At(5, 0, 0), 4095, 0x5A), 0u);
  EXPECT_EQ(AdlWritePciConfig8(At(5, 0, 0), 4096, 0x5A), 1u);
  EXPECT_EQ(recorder.log, (std::vector<A>{{true, 2, 4094}, {true, 1, 4095}}));
  // 0xBEEF lands little-endian as 0xEF at 0xFFE and 0xBE at 0xFFF; the byte write then replaces
  // 0xFFF with 0x5A, so the dword at 0xFFC reads 0x5AEF0000.
  EXPECT_EQ(recorder.Get(0xFFC, 4), 0x5AEF0000u);

  recorder.log.clear();
  // Dword index 0x10 is byte 0x40; mask 6 selects bytes 1 and 2, which go as two byte writes at
  // 0x41 and 0x42 carrying 0x22 and 0x33, leaving 0x00332200.
  ASSERT_EQ(AdlWritePciConfig32Masked(At(5, 0, 0), 0x10, 6, 0x44332211), 0u);
  EXPECT_EQ(recorder.log, (std::vector<A>{{true, 1, 0x41}, {true, 1, 0x42}}));
  EXPECT_EQ(recorder.Get(0x40, 4), 0x00332200u);
  recorder.log.clear();
  // An empty mask touches nothing yet still succeeds.
  EXPECT_EQ(AdlWritePciConfig32Masked(At(5, 0, 0), 0x10, 0, 0xFFFFFFFF), 0u);
  EXPECT_TRUE(recorder.log.empty());
  // Mask 12 selects bytes 2 and 3, which go as one 16-bit write of 0xAABB at 0x42.
  ASSERT_EQ(AdlWritePciConfig32Masked(At(5, 0, 0), 0x10, 12, 0xAABB0000), 0u);
  EXPECT_EQ(recorder.log, (std::vector<A>{{true, 2, 0x42}}));
  uint32_t masked = 0;
  // The dword is now 0xAABB2200; mask 9 keeps bytes 0 and 3, so the read gives 0xAA000000 with the
  // unselected bytes zero.
  ASSERT_EQ(AdlReadPciConfig32Masked(At(5, 0, 0), 0x10, 0x9, &masked), 0u);
  EXPECT_EQ(masked, 0xAA000000u);
  // Index 1024 and a null output fail here just as in the unmasked calls.
  EXPECT_EQ(AdlWritePciConfig32Masked(At(5, 0, 0), 1024, 15, 0), 1u);
  EXPECT_EQ(AdlReadPciConfig32Masked(At(5, 0, 0), 0, 15, nullptr), 1u);
}

// The first access finds the base through the ACPI tables and traces it. The second must reuse
// that base without searching again from the root pointer. The traced physical address is the bus
// 5 base 0xE0500000 plus dword 0x10 times 4, which is 0x40.
TEST_F(WindowTest, TheDwordWriteTracesItsAddressesAndTheBaseIsSearchedOnce) {
  // Drains what SetUp left in the trace, so the next take holds only this write.
  pci.TakeTrace();
  ASSERT_EQ(AdlWritePciConfig32(At(5, 0, 0), 0x10, 0x12345678), 0u);
  std::string first = pci.TakeTrace();
  EXPECT_NE(first.find("PCI-E write 0x12345678 to DWORD 0x0010, Phys: 0xe0500040 - PCI-E Base: 0xe0500000, PCI-E "
                       "Byte Offset: 0x00000040\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("Mcfg ACPI table Base Address = E0000000\n"), std::string::npos) << first;
  EXPECT_NE(first.find("PCI-E Base Address for current adapter = E0500000\n"), std::string::npos) << first;
  uint32_t value = 0;
  ASSERT_EQ(AdlReadPciConfig32(At(5, 0, 0), 0x10, &value), 0u);
  EXPECT_EQ(value, 0x12345678u);
  std::string second = pci.TakeTrace();
  EXPECT_NE(second.find("Mcfg ACPI table Base Address was already found = E0000000\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("Rsdp entry"), std::string::npos) << second;
  EXPECT_NE(second.find("AdlReadPciExConfig32\n"), std::string::npos) << second;
}

// The count is in dwords: 0, more than 1024 and a null buffer all fail, and a full copy of 1024
// replaces even the last fill value with the function's zero.
TEST_F(WindowTest, DeviceCopyStopsAtTheBoundsAndCarriesAReplacementId) {
  std::vector<uint32_t> space(1024, 0xDEADBEEF);
  EXPECT_EQ(adlgetPciExdevInfo(At(1, 0, 0), space.data(), 0), 1u);
  EXPECT_EQ(adlgetPciExdevInfo(At(1, 0, 0), space.data(), 1025), 1u);
  EXPECT_EQ(adlgetPciExdevInfo(At(1, 0, 0), nullptr, 4), 1u);
  ASSERT_EQ(adlgetPciExdevInfo(At(1, 0, 0), space.data(), 1024), 0u);
  EXPECT_EQ(space[0], 0x0001FFFEu);
  // The upper three bytes of dword 2 hold the class code of the standard header.
  EXPECT_EQ(space[2] >> 8, 0x020000u);
  EXPECT_EQ(space[1023], 0u);
  AdlDeviceLocation nic = At(1, 0, 0);
  // Setting a replacement device ID on the location makes later copies report it in the upper half
  // of the first dword.
  ASSERT_EQ(AdlSetVirtualDeviceId(&nic, 0x10D3, nullptr), 0u);
  ASSERT_EQ(adlgetPciExdevInfo(nic, space.data(), 16), 0u);
  EXPECT_EQ(space[0], 0x10D38086u);
}

TEST_F(WindowTest, CapabilitySearchesFindTheExpressCapabilityAndEndOnBrokenLists) {
  uint32_t offset = 0;
  // ID 0x10 is found at 0xA0 and ID 0x11 at 0x70; a missing ID answers the status that
  // AdlGetStatusText names below.
  ASSERT_EQ(AdlFindPciExCapability(At(1, 0, 0), 0x10, &offset), 0u);
  EXPECT_EQ(offset, 0xA0u);
  ASSERT_EQ(AdlFindPciExCapability(At(1, 0, 0), 0x11, &offset), 0u);
  EXPECT_EQ(offset, 0x70u);
  EXPECT_EQ(AdlFindPciExCapability(At(1, 0, 0), 0x09, &offset), 0xC86A4008u);
  EXPECT_STREQ(AdlGetStatusText(0xC86A4008u), "PCI Capability not found");

  std::vector<uint32_t> copy(64);
  ASSERT_EQ(adlgetPciExdevInfo(At(1, 0, 0), copy.data(), 64), 0u);
  // The buffer search works on a byte copy of the header and returns a pointer into it, plus the
  // byte offset when an output for it is given.
  uint8_t *bytes = reinterpret_cast<uint8_t *>(copy.data());
  offset = 0;
  EXPECT_EQ(AdlFindPciCapabilityInBuffer(bytes, 0x10, &offset), bytes + 0xA0);
  EXPECT_EQ(offset, 0xA0u);
  EXPECT_EQ(AdlFindPciCapabilityInBuffer(bytes, 0, nullptr), nullptr);
  EXPECT_EQ(AdlFindPciCapabilityInBuffer(nullptr, 0x10, nullptr), nullptr);
  // Clearing bit 4 of the status byte at offset 6 removes the capability-list flag, so the search
  // finds nothing.
  bytes[6] &= ~0x10;
  EXPECT_EQ(AdlFindPciCapabilityInBuffer(bytes, 0x10, nullptr), nullptr) << "no capability list bit";

  // First pointer 0xFF: the list ends before any capability is read.
  recorder.Set(0x34, 1, 0xFF);
  recorder.log.clear();
  EXPECT_EQ(AdlFindPciExCapability(At(5, 0, 0), 0x10, nullptr), 0xC86A4008u);
  // Only one access reaches the function before the walk ends.
  EXPECT_EQ(recorder.log.size(), 1u);
  // A list that points back at itself ends too, in the window and in a copy.
  recorder.Set(0x06, 2, 0x10);
  recorder.Set(0x34, 1, 0x40);
  recorder.Set(0x40, 2, 0x4001);
  EXPECT_EQ(AdlFindPciExCapability(At(5, 0, 0), 0x10, nullptr), 0xC86A4008u);
  std::vector<uint32_t> looped(64);
  ASSERT_EQ(adlgetPciExdevInfo(At(5, 0, 0), looped.data(), 64), 0u);
  EXPECT_EQ(AdlFindPciCapabilityInBuffer(reinterpret_cast<uint8_t *>(looped.data()), 0x10, nullptr), nullptr);
}

TEST_F(WindowTest, TheWindowScanFindsWhatTheFirmwareEnumerates) {
  // Without the recorder, the window count should match the firmware's own enumeration.
  pci.board.machine().RemovePciFunction({0, 5, 0, 0});
  uint16_t counted = AdlCountPciExpressDevices();
  EXPECT_EQ(counted, AdlGetPciDeviceCount());
  EXPECT_GT(counted, 6u) << "chipset, root port and both network functions";

  std::vector<AdlDeviceLocation> list(counted);
  for (AdlDeviceLocation &entry : list) entry.LocationWord = 0xAB000000u;  // bits the listing keeps
  uint16_t count = counted;
  // The listing keeps the 0xAB top byte set above, and both network functions, 1:0.0 and 1:0.1,
  // must appear in the low 16 bits.
  ASSERT_EQ(AdlListPciExpressDevices(list.data(), &count), 0u);
  EXPECT_EQ(count, counted);
  bool first = false, second = false;
  for (const AdlDeviceLocation &entry : list) {
    EXPECT_EQ(entry.LocationWord >> 24, 0xABu);
    first |= (entry.LocationWord & 0xFFFF) == ADL_LOCATION_WORD(0, 1, 0, 0);
    second |= (entry.LocationWord & 0xFFFF) == ADL_LOCATION_WORD(0, 1, 0, 1);
  }
  EXPECT_TRUE(first && second);

  // count caps how many entries are filled and comes back as the number written; 0 writes none and
  // still succeeds.
  count = 2;
  ASSERT_EQ(AdlListPciExpressDevices(list.data(), &count), 0u);
  EXPECT_EQ(count, 2u);
  count = 0;
  ASSERT_EQ(AdlListPciExpressDevices(list.data(), &count), 0u);
  EXPECT_EQ(count, 0u);

  uint32_t total = 0;
  // A null list is answered by 0xC86A0002 with the total in the count; given a list, the count
  // passed in is left as it was, and a null count fails with 1.
  EXPECT_EQ(AdlScanPciExpressDevices(nullptr, &total), 0xC86A0002u);
  EXPECT_EQ(total, counted);
  uint32_t room = 0x00050003;
  EXPECT_EQ(AdlScanPciExpressDevices(list.data(), &room), 0u);
  EXPECT_EQ(room, 0x00050003u) << "the count passed in stays";
  EXPECT_EQ(AdlScanPciExpressDevices(list.data(), nullptr), 1u);

  // Bus 1 function 0 reports multi-function because both network functions sit on that device;
  // 0:28.0 does not.
  EXPECT_TRUE(AdlIsMultiFunctionDevice(At(1, 0, 0)));
  EXPECT_FALSE(AdlIsMultiFunctionDevice(At(0, 28, 0)));
}

TEST_F(WindowTest, AFunctionReadingZeroIsNotListed) {
  // When dword 0 reads zero the recorder must not be counted, so removing it leaves the count
  // unchanged.
  recorder.Set(0, 4, 0);
  uint16_t with_zero = AdlCountPciExpressDevices();
  pci.board.machine().RemovePciFunction({0, 5, 0, 0});
  EXPECT_EQ(AdlCountPciExpressDevices(), with_zero);
  // AdlEqualQwords compares the two 64-bit values and answers false for a null pointer.
  uint64_t one = 1, other = 1, two = 2;
  EXPECT_TRUE(AdlEqualQwords(&one, &other));
  EXPECT_FALSE(AdlEqualQwords(&one, &two));
  EXPECT_FALSE(AdlEqualQwords(&one, nullptr));
}

// Without an "MCFG" table every window call answers the table status and touches nothing; the
// scan finds nothing, five times. The root pointer sits low so each search stays short.
TEST(WindowWithoutMcfgTest, EveryCallAnswersTheTableStatus) {
  // The configuration places the root pointer at 0xE0100, turns the MCFG table off and keeps one
  // root port and one network function present.
  PciBoard pci("[tables]\nrsdp = 0xE0100\nmcfg = 0\n[pcie_port0]\npresent = 1\n[nic0]\npresent = 1\n");
  ASSERT_TRUE(pci.ok()) << pci.error();
  uint32_t value = 0;
  uint8_t bytes[4] = {};
  std::vector<uint32_t> space(16);
  const uint32_t kNoTable = 0xC86A1002u;
  EXPECT_EQ(AdlReadPciConfig32(At(1, 0, 0), 0, &value), kNoTable);
  EXPECT_EQ(AdlWritePciConfig32(At(1, 0, 0), 1, 0), kNoTable);
  EXPECT_EQ(AdlWritePciConfig16(At(1, 0, 0), 4, 0), kNoTable);
  EXPECT_EQ(AdlWritePciConfig8(At(1, 0, 0), 4, 0), kNoTable);
  EXPECT_EQ(AdlReadPciConfigRange(At(1, 0, 0), 0, 4, bytes), kNoTable);
  EXPECT_EQ(AdlWritePciConfigRange(At(1, 0, 0), 0, 4, bytes), kNoTable);
  EXPECT_EQ(AdlReadPciConfig32Masked(At(1, 0, 0), 0, 15, &value), kNoTable);
  EXPECT_EQ(AdlWritePciConfig32Masked(At(1, 0, 0), 0, 5, 0), kNoTable);
  EXPECT_EQ(adlgetPciExdevInfo(At(1, 0, 0), space.data(), 16), kNoTable);
  EXPECT_EQ(AdlFindPciExCapability(At(1, 0, 0), 0x10, nullptr), kNoTable);
  EXPECT_EQ(AdlGetPciExBaseAddress(&value), kNoTable);
  EXPECT_EQ(AdlIsMcfgTablePresent(), kNoTable);
  // The command register of 1:0.0 keeps its board value 0x7, showing no write went through.
  EXPECT_EQ(pci.board.machine().FindPciFunction({0, 1, 0, 0})->Get(4, 2), 0x7u) << "command untouched";
  // Drains the trace so the scan's output stands alone.
  pci.TakeTrace();

  uint32_t count = 0;
  // The scan answers 0xC86A0002 with a count of 0. Its trace holds the retry line five times and
  // more than five table misses, because a failed search is not remembered.
  EXPECT_EQ(AdlScanPciExpressDevices(nullptr, &count), 0xC86A0002u);
  EXPECT_EQ(count, 0u);
  std::string trace = pci.TakeTrace();
  EXPECT_EQ(PciBoard::Occurrences(trace, "Reattempting scan of PCI bus - no devices were located.\n"), 5u);
  EXPECT_GT(PciBoard::Occurrences(trace, "Mcfg ACPI table not found\n"), 5u) << "a miss searches again";
}
