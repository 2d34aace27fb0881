/*
 * Tests the platform layer's PCI enumeration against a simulated board with one PCIe port and a
 * two-function network device whose register BAR sits above 4 GB. Each test gets a fresh fixture,
 * in which PlatformGlobals restores the library tables and PciBoard builds the machine and
 * firmware. The tests drive the enumerate, resolve, device-information, BAR and
 * replacement-device-id calls. Firmware fault injection exercises the failure paths, and results
 * are compared with the number of PCI functions the simulated machine reports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/adl_enumerate.h"
#include "src/device_i.h"
#include "src/pciexp_i.h"
#include "tests/support/pci_board.h"
#include "tests/support/platform_globals.h"

namespace {

using pci_test::At;
using pci_test::PciBoard;

// The slot board with the register range above 4 GB, so the 64-bit BAR shows.
const char kBoard[] =
    "[pcie_port0]\npresent = 1\n"
    "[nic0]\npresent = 1\nfunctions = 2\nregister_bar = 0x1F7E00000\nrevision_id = 3\nsubsystem_id = 0x0042\n";

class EnumerateTest : public ::testing::Test {
  // First, so the library's tables go back after the board is gone.
  testing_support::PlatformGlobals globals_;

 protected:
  EnumerateTest() : pci(kBoard) {}
  // ASSERT_TRUE in SetUp ends the test before its body when the board description did not build,
  // and prints the board's error text.
  void SetUp() override { ASSERT_TRUE(pci.ok()) << pci.error(); }
  // The expected handle count is the number of PCI functions the simulated machine holds, narrowed
  // to the 32-bit count the library uses.
  uint32_t Handles() { return static_cast<uint32_t>(pci.board.machine().PciFunctions().size()); }
  PciBoard pci;
};

}  // namespace

TEST_F(EnumerateTest, EveryHandleBecomesAFullLocationInHandleOrder) {
  uint32_t count = 0;
  // A null array with a count pointer is a size query: the call stores the handle count in count
  // and answers 0.
  EXPECT_EQ(AdlEnumeratePciDevices(nullptr, &count), 0u) << "a count above 0 answers 0";
  EXPECT_EQ(count, Handles());
  EXPECT_EQ(AdlGetPciDeviceCount(), Handles());
  // The underscore I/O-location entry point answers the same size query with a library status
  // instead of 0.
  EXPECT_EQ(_AdlEnumeratePciIoLocations(nullptr, &count), 0xC86A0002u);
  // With no count pointer, both enumerate entry points answer 1.
  EXPECT_EQ(AdlEnumeratePciDevices(nullptr, nullptr), 1u);
  EXPECT_EQ(_AdlEnumeratePciDevices(nullptr, nullptr), 1u);

  // The list is sized from the count the size query just stored, so it has room for every handle.
  std::vector<AdlDeviceLocation> list(count);
  ASSERT_EQ(AdlEnumeratePciDevices(list.data(), &count), 0u);
  bool found = false;
  for (const AdlDeviceLocation &entry : list) {
    EXPECT_EQ(entry.Tag, ADL_FULL_LOCATION_TAG);
    EXPECT_NE(entry.Device.PciIo, nullptr);
    EXPECT_TRUE(AdlIsEnumeratedLocation(&entry));
    // This is segment 0, bus 1, device 0, function 1, the second network function, matching At(1,
    // 0, 1) used below.
    found |= entry.LocationWord == ADL_LOCATION_WORD(0, 1, 0, 1);
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(AdlIsEnumeratedLocation(nullptr));
}

TEST_F(EnumerateTest, AnArrayWithLessRoomThanHandlesGetsOnlyWhatFits) {
  // Sized exactly: the sanitizer catches a write past it.
  auto list = std::make_unique<AdlDeviceLocation[]>(2);
  // On input, count is the room in the array. On output it holds the total handle count, so a
  // caller can tell the list was cut short.
  uint32_t count = 2;
  ASSERT_EQ(AdlEnumeratePciDevices(list.get(), &count), 0u);
  EXPECT_EQ(count, Handles()) << "the number of handles is still stored";
  // Entries are filled from the front up to the room given, so slot 1, the last that fits, is a
  // full location.
  EXPECT_EQ(list[1].Tag, ADL_FULL_LOCATION_TAG);
  count = 0;
  // Zero room with a real array still succeeds.
  EXPECT_EQ(AdlEnumeratePciDevices(list.get(), &count), 0u);
}

TEST_F(EnumerateTest, AProtocolThatCannotBeOpenedLeavesItsEntryZero) {
  // OpenProtocol is made to fail. The checks below show that only the first handle's entry stays
  // zeroed and the walk goes on to fill the second.
  pci.board.firmware().InjectFailure("OpenProtocol", EFI_UNSUPPORTED, 0, 1);
  // The count starts at the handle count, so every handle has a slot.
  uint32_t count = Handles();
  std::vector<AdlDeviceLocation> list(count);
  ASSERT_EQ(AdlEnumeratePciDevices(list.data(), &count), 0u);
  EXPECT_EQ(list[0].Tag, 0u);
  EXPECT_EQ(list[0].LocationWord, 0u);
  EXPECT_EQ(list[1].Tag, ADL_FULL_LOCATION_TAG);
}

TEST_F(EnumerateTest, NoHandleBufferPassesTheFirmwareStatus) {
  pci.board.firmware().InjectFailure("LocateHandleBuffer", EFI_NOT_FOUND, 0, -1);
  uint32_t count = 0;
  // EFI_NOT_FOUND comes back as 14, its code without the error bit, and the count is cleared to 0.
  EXPECT_EQ(AdlEnumeratePciDevices(nullptr, &count), 14u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(AdlGetPciDeviceCount(), 0u);
  AdlDeviceLocation plain = At(1, 0, 0), out = {};
  // With no handles, both location lookups fail with the library status that the no-match cases
  // below also give.
  EXPECT_EQ(AdlResolveDeviceLocation(&plain, &out), 0xC86A4006u);
  EXPECT_EQ(AdlGetDeviceLocationFromPciExpressSlot(plain.LocationWord, &out), 0xC86A4006u);
}

TEST_F(EnumerateTest, TheNetworkFunctionsRecordDecodesItsBars) {
  AdlDeviceLocation plain = At(1, 0, 0), full = {};
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &full), 0u);
  ADL_DEVICE device;
  ASSERT_EQ(AdlGetDeviceInformation(full, &device), 0u);
  EXPECT_TRUE(AdlIsAdlDevice(&device));
  // VendorId, DeviceId and the subsystem pair come from the simulated network device, with
  // SubsystemId and RevisionId taken from the board text.
  EXPECT_EQ(+device.VendorId, 0xFFFE);
  EXPECT_EQ(+device.DeviceId, 0x0001);
  EXPECT_EQ(+device.SubsystemVendorId, 0xFFFE);
  EXPECT_EQ(+device.SubsystemId, 0x0042);
  EXPECT_EQ(+device.RevisionId, 3);
  EXPECT_EQ(+device.BaseClass, 2u);
  EXPECT_EQ(+device.SubClass, 0);
  EXPECT_EQ(+device.ConfigurationRead, 1);
  EXPECT_EQ(+device.InterruptLine, 11u);
  // Six BAR registers yield three entries, because the 64-bit memory BAR uses two registers.
  ASSERT_EQ(+device.BarCount, 3u);
  EXPECT_EQ(+device.Bars[0].Type, ADL_BAR_TYPE_MEMORY);
  EXPECT_EQ(+device.Bars[0].Address, 0x1F7E00000ull);
  EXPECT_EQ(+device.Bars[1].Type, ADL_BAR_TYPE_IO);
  EXPECT_EQ(+device.Bars[1].Address, 0xE000u);
  EXPECT_EQ(+device.Bars[2].Address, 0xF7E20000u);
  // The record keeps a byte-for-byte copy of the resolved location it was read from.
  EXPECT_EQ(memcmp(&device.Location, &full, sizeof full), 0);
  EXPECT_EQ(AdlGetDeviceBarAddress(&device, 0, ADL_BAR_TYPE_MEMORY), 0x1F7E00000ull);
  // The index counts only entries of the asked type. Memory index 1 skips the I/O entry and gives
  // Bars[2], memory index 2 finds none and gives 0, and I/O index 0 gives Bars[1].
  EXPECT_EQ(AdlGetDeviceBarAddress(&device, 1, ADL_BAR_TYPE_MEMORY), 0xF7E20000ull);
  EXPECT_EQ(AdlGetDeviceBarAddress(&device, 2, ADL_BAR_TYPE_MEMORY), 0u);
  EXPECT_EQ(AdlGetDeviceBarAddress(&device, 0, ADL_BAR_TYPE_IO), 0xE000u);
  AdlDeviceLocation back = {};
  EXPECT_EQ(AdlGetDeviceInfoLocation(&device, &back), 0u);
  EXPECT_EQ(back.LocationWord, full.LocationWord);

  PCI_DEVICE header;
  ASSERT_EQ(AdlGetPciDeviceFromDeviceInfo(&device, &header), 0u);
  // Dword 0 is device id << 16 | vendor id: 0x0001 << 16 | 0xFFFE = 0x0001FFFE.
  EXPECT_EQ(header.Dwords[0], 0x0001FFFEu);
  // Dword 4 is BAR 0's low half: 0xF7E00000 from 0x1F7E00000, plus type bits 0x4, which mark a
  // 64-bit memory BAR.
  EXPECT_EQ(header.Dwords[4], 0xF7E00004u);
  // Clearing the signature makes the record unrecognized. Header conversion then answers 1, the
  // location lookup gives the no-match status and BAR lookups give 0.
  device.Signature = 0;
  EXPECT_EQ(AdlGetPciDeviceFromDeviceInfo(&device, &header), 1u);
  EXPECT_EQ(AdlGetDeviceInfoLocation(&device, &back), 0xC86A4006u);
  EXPECT_EQ(AdlGetDeviceBarAddress(&device, 0, ADL_BAR_TYPE_MEMORY), 0u);
  EXPECT_EQ(AdlGetDeviceInformation(full, nullptr), 1u);
}

TEST_F(EnumerateTest, APlainLocationIsNeverReadThroughANullProtocol) {
  ADL_DEVICE device = {};
  uint64_t reads = pci.board.firmware().Calls("PciIo.Pci.Read");
  // At() builds a plain location with no protocol attached. The unchanged read count shows it is
  // rejected before any configuration read.
  EXPECT_EQ(AdlGetDeviceInformation(At(1, 0, 0), &device), 1u);
  EXPECT_EQ(pci.board.firmware().Calls("PciIo.Pci.Read"), reads);
  EXPECT_FALSE(AdlIsAdlDevice(&device));
}

TEST_F(EnumerateTest, AFailedHeaderReadAnswersOneAndLeavesTheRecord) {
  AdlDeviceLocation plain = At(1, 0, 0), full = {};
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &full), 0u);
  pci.board.firmware().InjectFailure("PciIo.Pci.Read", EFI_DEVICE_ERROR);
  ADL_DEVICE device = {};
  device.VendorId = 0x1111;
  // The 0x1111 sentinel shows that a failed header read leaves the caller's record as it was.
  EXPECT_EQ(AdlGetDeviceInformation(full, &device), 1u);
  EXPECT_EQ(+device.VendorId, 0x1111);
}

TEST_F(EnumerateTest, ResolutionsByLocationIdsAndSlotWord) {
  AdlDeviceLocation plain = At(1, 0, 1), full = {};
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &full), 0u);
  // Resolving keeps the location word and adds the tag and the protocol pointer.
  EXPECT_EQ(full.LocationWord, plain.LocationWord);
  EXPECT_EQ(full.Tag, ADL_FULL_LOCATION_TAG);
  AdlDeviceLocation again = {};
  ASSERT_EQ(AdlResolveDeviceLocation(&full, &again), 0u);
  EXPECT_EQ(memcmp(&again, &full, sizeof full), 0) << "a full location is copied unchanged";
  // At's fourth argument is the segment, and segment 1 has no devices.
  AdlDeviceLocation other_segment = At(1, 0, 1, 1);
  EXPECT_EQ(AdlResolveDeviceLocation(&other_segment, &again), 0xC86A4006u);
  EXPECT_EQ(AdlResolveDeviceLocation(nullptr, &again), 1u);
  EXPECT_EQ(AdlResolveDeviceLocation(&plain, nullptr), 1u);

  // The slot word ignores the segment.
  AdlDeviceLocation by_slot = {};
  ASSERT_EQ(AdlGetDeviceLocationFromPciExpressSlot(other_segment.LocationWord, &by_slot), 0u);
  EXPECT_EQ(by_slot.Device.PciIo, full.Device.PciIo);
  // Bus 7 holds no device, so the slot-word lookup finds nothing.
  EXPECT_EQ(AdlGetDeviceLocationFromPciExpressSlot(At(7, 0, 0).LocationWord, &by_slot), 0xC86A4006u);

  PCI_DEVICE header = {};
  // Dword 0 holds vendor and device, the low byte of dword 2 is the revision (3, as on the board),
  // and dword 11 holds subsystem vendor 0xFFFE and subsystem id 0x0042.
  header.Dwords[0] = 0x0001FFFE;
  header.Dwords[2] = 3;
  header.Dwords[11] = 0x0042FFFE;
  AdlDeviceLocation by_ids = {};
  ASSERT_EQ(AdlFindDeviceLocationByIds(&header, &by_ids), 0u);
  EXPECT_EQ(by_ids.LocationWord, ADL_LOCATION_WORD(0, 1, 0, 0)) << "the first of the two functions";
  // Revision 4 matches neither function.
  header.Dwords[2] = 4;
  by_ids = {};
  EXPECT_EQ(AdlFindDeviceLocationByIds(&header, &by_ids), 0xC86A4006u);
  EXPECT_EQ(by_ids.Tag, 0u) << "no match leaves the output";
  EXPECT_EQ(AdlFindDeviceLocationByIds(nullptr, &by_ids), 1u);
}

TEST_F(EnumerateTest, ReplacementDeviceIdsFillFromTheFrontAndPatchRecords) {
  AdlDeviceLocation plain = At(1, 0, 0), full = {};
  ASSERT_EQ(AdlResolveDeviceLocation(&plain, &full), 0u);
  ADL_DEVICE device;
  ASSERT_EQ(AdlGetDeviceInformation(full, &device), 0u);
  // A device id of 0 and a null location are both rejected with 1.
  EXPECT_EQ(AdlSetVirtualDeviceId(&full, 0, nullptr), 1u);
  EXPECT_EQ(AdlSetVirtualDeviceId(nullptr, 0x10D3, nullptr), 1u);
  // The record is patched in place: device id 0x10D3, and the vendor changes from 0xFFFE to
  // 0x8086.
  ASSERT_EQ(AdlSetVirtualDeviceId(&full, 0x10D3, &device), 0u);
  EXPECT_EQ(+device.DeviceId, 0x10D3);
  EXPECT_EQ(+device.VendorId, 0x8086);
  // A second id for the same location rewrites that location's row, so row 1 stays empty.
  ASSERT_EQ(AdlSetVirtualDeviceId(&full, 0x10D4, nullptr), 0u);
  EXPECT_EQ(AdlVirtualDeviceIdTable[1].DeviceId, 0) << "the same location keeps its row";
  ADL_DEVICE again;
  // A fresh read of the device comes back with the replacement ids, so the table is applied when
  // the information is read.
  ASSERT_EQ(AdlGetDeviceInformation(full, &again), 0u);
  EXPECT_EQ(+again.DeviceId, 0x10D4);
  EXPECT_EQ(+again.VendorId, 0x8086);

  PCI_DEVICE header = {};
  // Vendor 0x1678 in the low half and device 0x1234 in the high half are both replaced: 0x1501 <<
  // 16 | 0x8086.
  header.Dwords[0] = 0x12341678;
  AdlDeviceLocation other = At(3, 0, 0);
  ASSERT_EQ(AdlSetVirtualDeviceId(&other, 0x1501, &header), 0u);
  EXPECT_EQ(header.Dwords[0], 0x15018086u) << "a header always gets the replacement vendor";
  ADL_DEVICE keeps = {};
  keeps.Signature = ADL_DEVICE_SIGNATURE;
  keeps.VendorId = 0x1678;
  ASSERT_EQ(AdlSetVirtualDeviceId(&other, 0x1502, &keeps), 0u);
  // In this record the vendor 0x1678 stays, and only the device id changes.
  EXPECT_EQ(+keeps.VendorId, 0x1678);
  EXPECT_EQ(+keeps.DeviceId, 0x1502);

  // Rows 0 and 1 are taken by full and other, so this loop fills every remaining row using new
  // locations at device 9.
  for (int row = 2; row < ADL_VIRTUAL_DEVICE_ID_ROWS; ++row) {
    AdlDeviceLocation filler = At(static_cast<uint8_t>(row), 9, 0);
    ASSERT_EQ(AdlSetVirtualDeviceId(&filler, 0x1000, nullptr), 0u) << row;
  }
  AdlDeviceLocation one_more = At(200, 1, 0);
  // A new location with every row taken gets a library status instead of 0.
  EXPECT_EQ(AdlSetVirtualDeviceId(&one_more, 0x1000, nullptr), 0xC86A0002u);
  EXPECT_EQ(AdlSetVirtualDeviceId(&other, 0x1503, nullptr), 0u) << "a held location still finds its row";
}

TEST_F(EnumerateTest, VirtualFunctionsAreAnsweredByTheirModule) {
  struct Case {
    const char *name;
    uint16_t module;
    uint32_t result;
  } cases[] = {{"gigabit", 0, 0xC86A4002u}, {"ten_gigabit", 3, 0xC86A4002u}, {"other", 5, 1u}};
  for (const Case &c : cases) {
    AdlDeviceLocation vf = {};
    // The virtual location holds a location word, a module number and two further fields. Modules
    // 0 and 3 answer the library status, and module 5 answers 1.
    vf.Device.Virtual = {ADL_LOCATION_WORD(0, 1, 0, 0), c.module, 1, 0};
    ADL_DEVICE device = {};
    EXPECT_EQ(AdlGetDeviceInformation(vf, &device), c.result) << c.name;
  }
}

// BAR decoding on headers the firmware could leave: each row is BAR 0 to 5 and the entries.
TEST_F(EnumerateTest, BarRegistersDecodeIntoEntriesFromTheFront) {
  struct Case {
    const char *name;
    uint32_t bars[6];
    std::vector<std::pair<uint32_t, uint64_t>> entries;
  } cases[] = {
      {"wide_then_io", {0xF7E0000C, 0x00000001, 0, 0x0000E001, 0, 0}, {{2, 0x1F7E00000ull}, {1, 0xE000}}},
      {"wide_at_odd_index", {0, 0xF0000004, 0xF1000000, 0, 0, 0}, {{2, 0xF0000000}, {2, 0xF1000000}}},
      {"wide_in_last", {0, 0, 0, 0, 0, 0xF2000004}, {{2, 0xF2000000}}},
      {"six_io", {0x1001, 0x1021, 0x1041, 0x1061, 0x1081, 0x10A1},
       {{1, 0x1000}, {1, 0x1020}, {1, 0x1040}, {1, 0x1060}, {1, 0x1080}, {1, 0x10A0}}},
      {"none", {0, 0, 0, 0, 0, 0}, {}},
  };
  // The class register at 0x08 has base class 2 in its top byte, and the interrupt line at 0x3C is
  // 0x0B, that is 11.
  sim::PciFunction function(0x8086, 0x1000);
  function.Set(0x08, 4, 0x02000000);
  function.Set(0x3C, 1, 0x0B);
  // The added function sits at segment 0, bus 6, so At(6, 0, 0) reaches it.
  pci.board.machine().AddPciFunction({0, 6, 0, 0}, &function);
  for (const Case &c : cases) {
    // Each case rewrites BAR registers 0x10 to 0x24. In wide_then_io, 0xF7E0000C is a 64-bit
    // memory BAR whose high half is BAR 1 (1), giving 0x1F7E00000. 0xE001 is I/O at 0xE000, and
    // zero registers add no entry.
    for (int i = 0; i < 6; ++i) function.Set(static_cast<uint16_t>(0x10 + 4 * i), 4, c.bars[i]);
    ADL_DEVICE device;
    // The information is read straight from configuration space for a plain location, without
    // resolving it first.
    ASSERT_EQ(_AdlGetDeviceInformationFromConfig(At(6, 0, 0), &device), 0u) << c.name;
    EXPECT_EQ(+device.BaseClass, 2u);
    EXPECT_EQ(+device.InterruptLine, 11u);
    ASSERT_EQ(+device.BarCount, c.entries.size()) << c.name;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(+device.Bars[i].Type, c.entries[i].first) << c.name << " " << i;
      EXPECT_EQ(+device.Bars[i].Address, c.entries[i].second) << c.name << " " << i;
    }
  }
  // The machine holds a pointer to the local function, so it is removed before the function goes
  // out of scope.
  pci.board.machine().RemovePciFunction({0, 6, 0, 0});
}
