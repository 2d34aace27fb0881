// Module 1 opened through the adapter library: the device table and MAC types, initialise, the
// register paths, start, stop, reset and release on the simulated fast-Ethernet controller.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "adapters/adl_module.h"
#include "adapters/module_branding.h"
#include "adapters/module1/pelto_i.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "src/adlregister_i.h"
#include "src/strings/branding_names.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module1/pelto_board.h"

namespace {

using pelto_test::Nic;
using pelto_test::Occurrences;
using pelto_test::PeltoBoard;

// Every row of AdlPeltoDeviceTable must carry the one vendor ID and a class from 0 to 7 other than
// 1. Because the IDs go into a set, a repeated device ID would shrink the set, so reaching 41
// shows there are 41 distinct IDs.
TEST(PeltoDeviceTest, TheTableHoldsFortyOneDevicesOfOneVendor) {
  std::set<uint16_t> ids;
  for (const AdlPeltoDeviceRow &row : AdlPeltoDeviceTable) {
    EXPECT_EQ(row.VendorId, 0x8086);
    EXPECT_NE(row.Class, 1u) << "there is no class 1";
    EXPECT_LE(row.Class, 7u);
    ids.insert(row.DeviceId);
  }
  EXPECT_EQ(ids.size(), 41u) << "device IDs are unique";
  // Fixed row indices spread from the first row to row 40 pin each device ID and class in place,
  // so inserting, dropping or reordering a row shifts at least one sample and fails.
  struct Sample {
    uint32_t row;
    uint16_t device;
    uint32_t klass;
  } samples[] = {{0, 0x1029, 0}, {4, 0x1229, 0}, {5, 0x2449, 2}, {12, 0x1039, 4}, {26, 0x1064, 6}, {34, 0x27DC, 7},
                 {40, 0x10FE, 7}};
  for (const Sample &s : samples) {
    EXPECT_EQ(AdlPeltoDeviceTable[s.row].DeviceId, s.device) << s.row;
    EXPECT_EQ(AdlPeltoDeviceTable[s.row].Class, s.klass) << s.row;
  }
}

// Each case is checked twice: once on a bare header through the module's own check, and once
// through the dispatcher on a simulated board. Claimed devices are then opened so the MAC type,
// module ID and name can be checked. For class 0 the type is 0x10000 plus the revision (revision 8
// gives 0x10008). Every other class gets 0x10011 whatever its revision.
TEST(PeltoDeviceTest, DevicesGetTheirMacTypesAndOthersNoModule) {
  struct Case {
    uint16_t vendor, device;
    uint8_t revision;
    bool claimed;
    AdlMacType mac_type;
  } cases[] = {
      {0x8086, 0x1229, 8, true, 0x10008},   // class 0: the revision
      {0x8086, 0x1029, 5, true, 0x10005},
      {0x8086, 0x1064, 3, true, 0x10011},   // every other class
      {0x8086, 0x10FE, 0, true, 0x10011},
      {0x8086, 0x1028, 8, false, 0},        // not in the table
      {0x1234, 0x1229, 8, false, 0},        // another vendor
  };
  for (const Case &c : cases) {
    // Only the vendor ID (bytes 0 and 1) and the device ID (bytes 2 and 3) are set. The rest of
    // the 64-byte header stays zero, so the claim can rest on those two fields alone.
    uint8_t header[64] = {};
    std::memcpy(header, &c.vendor, 2);
    std::memcpy(header + 2, &c.device, 2);
    EXPECT_EQ(_AdlPeltoIsDeviceSupported(header), c.claimed) << std::hex << c.device;

    char ini[256];
    // The board description is kSmallFlash followed by one nic0 section that carries the case's
    // vendor, device and revision.
    snprintf(ini, sizeof(ini),
             "%s[nic0]\npresent = 1\nvendor_id = 0x%04X\ndevice_id = 0x%04X\nrevision_id = %u\nmsix_bar = 0\n",
             adapter_test::kSmallFlash, c.vendor, c.device, c.revision);
    adapter_test::AdapterBoard board(ini);
    ASSERT_TRUE(board.ok()) << board.error();
    AdlDeviceLocation nic = adapter_test::At(1, 0, 0);
    EXPECT_EQ(AdlModuleIsDeviceSupported(&nic, 1), c.claimed) << std::hex << c.device;
    // An unclaimed device stops here: it has no slot to find and nothing to open.
    if (!c.claimed) continue;
    // The slot starts at 99 so the check below proves the lookup wrote it.
    uint32_t slot = 99;
    EXPECT_TRUE(AdlFindModuleForDevice(&nic, &slot)) << std::hex << c.device;
    EXPECT_EQ(slot, 1u) << std::hex << c.device << ": no module before slot 1 has it";
    AdlAdapterHandle *handle = nullptr;
    ASSERT_EQ(AdlInitializeAdapter(nic, nullptr, &handle, 0), ADL_SUCCESS) << std::hex << c.device;
    EXPECT_EQ(AdlGetMacType(handle), c.mac_type) << std::hex << c.device;
    EXPECT_EQ(AdlGetModuleId(handle), 1);
    char name[96];
    // The length goes in holding the buffer size.
    uint32_t length = sizeof(name);
    EXPECT_EQ(AdlGetDeviceName(handle, name, &length), ADL_SUCCESS);
    // Only the marker "device 0x" is checked, because every name row of this module carries the
    // hex device ID.
    EXPECT_NE(std::string(name).find("device 0x"), std::string::npos) << name;
    AdlReleaseAdapter(handle);
  }
}

// The name table ends in a catch-all row for device 0xFFFF. Lookup returns the first matching row,
// so a device's open row (wildcard subsystem and revision) must come after all of that device's
// board rows. Otherwise those board rows could never be reached.
TEST(PeltoDeviceTest, TheNameTableHas254RowsWithEveryDeviceOpenAfterItsBoards) {
  ASSERT_EQ(AdlModule1BrandingRowCount, 254u);
  const AdlBrandingRow &last = AdlModule1BrandingRows[253];
  EXPECT_EQ(last.DeviceId, 0xFFFF);
  EXPECT_STREQ(last.DeviceName, "Unknown Device");
  std::set<std::string> keys;
  std::set<uint16_t> open;
  // The bound n + 1 stops before the catch-all row, which has no device in the device table.
  for (uint32_t n = 0; n + 1 < AdlModule1BrandingRowCount; ++n) {
    const AdlBrandingRow &row = AdlModule1BrandingRows[n];
    EXPECT_EQ(row.VendorId, 0x8086) << n;
    EXPECT_TRUE(_AdlPeltoIsDeviceInTable(row.DeviceId, nullptr)) << n;
    EXPECT_EQ(open.count(row.DeviceId), 0u) << n << ": a board row after its device's open row would never match";
    char key[64];
    // The key joins all four match fields, so two rows that would match exactly the same IDs
    // collide in the set.
    snprintf(key, sizeof(key), "%04X %04X %04X %02X", row.DeviceId, row.SubsystemVendorId, row.SubsystemId,
             row.RevisionId);
    EXPECT_TRUE(keys.insert(key).second) << key;
    EXPECT_NE(std::string(row.DeviceName).find("device 0x"), std::string::npos) << n;
    // A row is open only when subsystem vendor, subsystem and revision are all wildcards, so it
    // matches any board of its device.
    bool is_open = row.SubsystemVendorId == ADL_BRANDING_ANY_ID && row.SubsystemId == ADL_BRANDING_ANY_ID &&
                   row.RevisionId == ADL_BRANDING_ANY_REVISION;
    if (is_open) open.insert(row.DeviceId);
  }
  // The set holds one entry per device that has an open row. Every row's device is in the table,
  // so 41 entries means no table device lacks one.
  EXPECT_EQ(open.size(), 41u) << "every device of the table has its open row";

  // These samples trace first-match order. For 0x1229, the subsystem 0x0E11/0xB0E1 hits its board
  // row, and 0x8086/0x0001 at revision 8 hits a revision row. The same board at revision 9 falls
  // through to the open row. Subsystem 0x3016 names a board of 0x1039, but 0x1064 has no such row
  // and gets its open name.
  struct Sample {
    uint16_t device, subsystem_vendor, subsystem;
    uint8_t revision;
    const char *name;
  } samples[] = {
      {0x1229, 0x0E11, 0xB0E1, 8, "Fast Ethernet Fiber Adapter (device 0x1229)"},
      {0x1229, 0x8086, 0x0001, 8, "Fast Ethernet Connection (device 0x1229, revision 0x08)"},
      {0x1229, 0x8086, 0x0001, 9, "Fast Ethernet Connection (device 0x1229)"},
      {0x1039, 0x8086, 0x3016, 1, "Mini PCI Fast Ethernet Adapter (device 0x1039, subsystem 0x3016)"},
      {0x1064, 0x8086, 0x3016, 1, "Fast Ethernet Connection (device 0x1064)"},
  };
  for (const Sample &sample : samples) {
    AdlBrandingIds ids = {0x8086, sample.device, sample.subsystem_vendor, sample.subsystem, sample.revision};
    uint32_t length = 0;
    EXPECT_STREQ(_AdlFindBrandingRow(&ids, &length, AdlModule1BrandingRows, AdlModule1BrandingRowCount), sample.name);
  }
}

// Initialise leaves the table's type in place. Refinement then depends on register 27: with it at
// 0x8000, the PHY identifier chooses among 0x1000E, 0x1000F and 0x10010. An identifier that
// matches none, such as 0x02A80154, keeps 0x10008. With register 27 at 0x7FFF, even a matching
// identifier (0x031002A8) keeps 0x10008.
TEST(PeltoDeviceTest, ThePhyRefinementReadsRegister27AndThenTheIdentifier) {
  struct Case {
    uint32_t phy_id;
    uint16_t register27;
    AdlMacType mac_type;
  } cases[] = {
      {0x031002A8, 0x8000, 0x1000E}, {0x00154061, 0x8000, 0x1000E}, {0x004DD061, 0x8000, 0x1000E},
      {0x032002A8, 0x8000, 0x1000F}, {0x033002A8, 0x8000, 0x10010}, {0x02A80154, 0x8000, 0x10008},
      {0x031002A8, 0x7FFF, 0x10008},
  };
  for (const Case &c : cases) {
    Nic nic;
    nic.phy_id = c.phy_id;
    PeltoBoard b(nic);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    std::vector<sim::MdioFrame> frames;
    // This collects the MDIO frames the simulated PHY has seen since the board started.
    ASSERT_TRUE(sim::GigabitPhyFrames(b.board.machine(), 0, 0, &frames));
    EXPECT_TRUE(frames.empty()) << "initialise reads no PHY register: the table is not filled yet";
    EXPECT_EQ(AdlGetMacType(b.handle), 0x10008u) << "so the table's type stands";
    // The register is written through the adapter library before refinement, so refinement reads
    // the value the case set.
    ASSERT_EQ(AdlWritePhyRegister16(b.handle, 27, c.register27), ADL_SUCCESS);
    _AdlPeltoGetMacTypeFromPhy(b.handle);
    EXPECT_EQ(AdlGetMacType(b.handle), c.mac_type) << std::hex << c.phy_id << " " << c.register27;
  }
}

// For 0x1229 only revisions 15 and 16 with subsystem 0x0001 are listed: the neighbouring revisions
// 14 and 17 and other subsystems are not. Device 0x1059 is listed even at revision 0 with
// subsystem 0x0070, and 0x1030 is not listed at the same revision.
TEST(PeltoDeviceTest, TheSiliconListNamesTwoRevisionsOfOneDeviceAndAllOfAnother) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    uint16_t subsystem;
    bool listed;
  } cases[] = {
      {0x1229, 15, 0x0001, true},  {0x1229, 16, 0x0001, true},  {0x1229, 14, 0x0001, false},
      {0x1229, 17, 0x0001, false}, {0x1229, 15, 0x0070, false}, {0x1229, 16, 0x0071, false},
      {0x1059, 0, 0x0070, true},   {0x1030, 15, 0x0001, false},
  };
  for (const Case &c : cases) {
    // A zeroed stand-alone handle with three fields set is enough for this check; no board is
    // opened.
    AdlAdapterHandle handle = {};
    handle.DeviceId = c.device;
    handle.RevisionId = c.revision;
    handle.SubsystemId = c.subsystem;
    EXPECT_EQ(_AdlPeltoMatchesSiliconList(&handle), c.listed)
        << std::hex << c.device << " revision " << std::dec << int{c.revision} << " subsystem " << std::hex
        << c.subsystem;
  }
}

// A null handle pointer or a null device is refused as ADL_INVALID_PARAMETER. A zeroed ADL_DEVICE
// with both pointers present is refused as kInvalidHandle. In every case the live block count
// shows nothing was left allocated.
TEST(PeltoInitializeTest, ArgumentsFlagsAndTheSizeOfThePrivateBlock) {
  {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // The live block count at this point is the baseline that each later check compares against.
    uint64_t live = b.LiveBlocks();
    ADL_DEVICE device = {};
    AdlAdapterHandle *none = nullptr;
    EXPECT_EQ(AdlPeltoInitializeAdapter(adapter_test::At(1, 0, 0), &device, nullptr, 0), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlPeltoInitializeAdapter(adapter_test::At(1, 0, 0), nullptr, &none, 0), ADL_INVALID_PARAMETER);
    EXPECT_EQ(AdlPeltoInitializeAdapter(adapter_test::At(1, 0, 0), &device, &none, 0), pelto_test::kInvalidHandle);
    EXPECT_EQ(b.LiveBlocks(), live) << "nothing allocated";
  }

  // Flash operations read the EEPROM too, so its size is found; without either it is not.
  struct Case {
    uint32_t flags;
    uint16_t size;
  } cases[] = {{0, 0}, {ADL_INIT_EEPROM, 64}, {ADL_INIT_FLASH, 64}};
  for (const Case &c : cases) {
    PeltoBoard open;
    ASSERT_TRUE(open.ok()) << open.error();
    ASSERT_EQ(open.Open(c.flags), ADL_SUCCESS) << std::hex << c.flags;
    EXPECT_EQ(open.Private().EepromSize, c.size) << std::hex << c.flags;
    EXPECT_EQ(open.handle->InitFlags, c.flags) << "the handle keeps the caller's flags";
    // Without ADL_INIT_FULL the link settings keep these defaults. Auto-negotiation stays off,
    // unlike after a full initialisation.
    EXPECT_EQ(open.handle->MaxPacketSize, 1518u);
    EXPECT_EQ(open.handle->LinkSettings.AutoNegEnabled, 0u);
    EXPECT_EQ(open.handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 15u);
    EXPECT_EQ(open.handle->LinkSettings.ForcedSpeedDuplex, 0xFFFFu);
  }
}

// The command bits read as set whether or not the update was asked for, so only the trace line
// shows that the update ran.
TEST(PeltoInitializeTest, ThePciCommandRegisterIsUpdatedOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(asked ? ADL_INIT_PCI_COMMAND : 0), ADL_SUCCESS);
    EXPECT_EQ(b.TakeTrace().find("Setting up PCI command register\n") != std::string::npos, asked);
    sim::PciFunction *function = b.board.machine().FindPciFunction({0, 1, 0, 0});
    // The low three bits of the command word at config offset 0x04 are the standard PCI I/O,
    // memory and bus-master enables.
    EXPECT_EQ(function->ConfigRead(0x04, 2) & 0x7, 0x7u) << "I/O, memory and bus master on";
  }
}

// A full initialisation allocates 256 receive descriptors and 64 command blocks, then hands the
// statistics area to the hardware. The simulated dump address equals the host pointer of
// StatisticsDumpArea. After start and release, the live block count returns to the baseline taken
// before the open.
TEST(PeltoInitializeTest, AFullInitialisationTakesBothRingsAndTheStatisticsAndReleaseFreesAll) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  uint64_t live = b.LiveBlocks();
  EXPECT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), ADL_SUCCESS);
  std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("Allocating 256 receive resources\n"), std::string::npos);
  EXPECT_NE(trace.find("Allocating 64 command block descriptors\n"), std::string::npos);
  EXPECT_NE(trace.find("Issuing CSR command giving HW stats memory address\n"), std::string::npos);
  EXPECT_EQ(b.State().dump_address, reinterpret_cast<uintptr_t>(b.Private().StatisticsDumpArea));
  EXPECT_EQ(b.handle->LinkSettings.AutoNegEnabled, 1u) << "a full initialisation negotiates";
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  // The board keeps its own copy of the handle pointer, so it is cleared once the adapter is
  // released.
  b.handle = nullptr;
  EXPECT_EQ(b.LiveBlocks(), live);
}

// The library drops an adapter's DMA path when its open fails, so the caller's release could no
// longer give the rings back: the open does it itself.
TEST(PeltoInitializeTest, AFailureAtTheStatisticsGivesTheRingsBackAtOnce) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t live = b.LiveBlocks();
  // 256 receive descriptors and 64 command blocks are had; the statistics area is not.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 256 + 64);
  // 0xC86A2013 is the same code a failed pool allocation gives in start and in reset below.
  EXPECT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), 0xC86A2013u);
  EXPECT_NE(b.TakeTrace().find("AdlPeltoInitializeAdapter failed to allocate stats memory\n"), std::string::npos);
  ASSERT_NE(b.handle, nullptr) << "the handle stays for the caller's release";
  // Null ring pointers show the open freed both rings itself before returning.
  EXPECT_EQ(b.Private().RfdRing, nullptr);
  EXPECT_EQ(b.Private().CbRing, nullptr);
  EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  b.handle = nullptr;
  EXPECT_EQ(b.LiveBlocks(), live) << "descriptors, blocks and their host buffers all given back";
}

TEST(PeltoInitializeTest, AnOpenThatCannotMapTheRegistersIsGivenBackWholeByTheRelease) {
  // With register_bar set to 0 on the board, the open cannot map the registers. It returns
  // 0xC86A2002 but still hands back a handle.
  PeltoBoard b(Nic{.extra = "register_bar = 0\n"});
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t live = b.LiveBlocks();
  EXPECT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), 0xC86A2002u);
  ASSERT_NE(b.handle, nullptr) << "the handle stays for the caller's release";
  EXPECT_NE(b.TakeTrace().find("The adapter's registers could not be memory mapped\n"), std::string::npos);
  EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  b.handle = nullptr;
  EXPECT_EQ(b.LiveBlocks(), live) << "the private block goes with the handle";
}

// The same checks run over the memory path (flags 0) and the I/O path. Offsets 0 through 31 are
// accepted at every width. Byte 31 accepts a write but reads back 0.
TEST(PeltoRegisterTest, BothPathsReachTheThirtyTwoBytesAndRefuseTheRest) {
  for (uint32_t flags : {0u, uint32_t{ADL_INIT_REGISTERS_BY_IO_BAR}}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(flags), ADL_SUCCESS);
    AdlAdapterHandle *h = b.handle;
    uint8_t byte = 0xEE;
    uint16_t half = 0;
    uint32_t word = 0;
    EXPECT_EQ(AdlWriteMacRegister8(h, 31, 0x5A), ADL_SUCCESS) << flags;
    EXPECT_EQ(AdlReadMacRegister8(h, 31, &byte), ADL_SUCCESS) << flags;
    EXPECT_EQ(byte, 0u) << "byte 31 holds nothing";
    EXPECT_EQ(AdlWriteMacRegister32(h, CsrGeneralPointer, 0x12345678), ADL_SUCCESS);
    // The word 0x12345678 written at offset 4 is stored low byte first as 78 56 34 12, so the half
    // at offset 6 reads 34 12, which is 0x1234.
    EXPECT_EQ(AdlReadMacRegister16(h, 6, &half), ADL_SUCCESS);
    EXPECT_EQ(half, 0x1234u);
    // Offset 28 is the last whole word that ends at byte 32, so it is accepted.
    EXPECT_EQ(AdlReadMacRegister32(h, 28, &word), ADL_SUCCESS);
    EXPECT_EQ(AdlWriteMacRegister8(h, CsrInterruptMask, 0xC3), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(CsrInterruptMask), 0xC3) << "the byte BAR 0 shows, path " << flags;
    // Offset 32, the first byte past the block, is refused at every width in both directions.
    EXPECT_EQ(AdlReadMacRegister8(h, 32, &byte), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(AdlReadMacRegister16(h, 32, &half), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(AdlReadMacRegister32(h, 32, &word), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(AdlWriteMacRegister8(h, 32, 0), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(AdlWriteMacRegister16(h, 32, 0), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(AdlWriteMacRegister32(h, 32, 0), pelto_test::kInvalidRegister) << flags;
    EXPECT_EQ(h->Operations.ReadMacRegister8(h, 3, nullptr), ADL_INVALID_PARAMETER);
    // With a null handle the I/O path answers ADL_INVALID_PARAMETER and the memory path answers
    // kInvalidHandle. The next test shows the memory path checks the handle table and the I/O path
    // does not.
    EXPECT_EQ(h->Operations.ReadMacRegister8(nullptr, 3, &byte), flags ? ADL_INVALID_PARAMETER : pelto_test::kInvalidHandle);
  }
}

TEST(PeltoRegisterTest, TheIoPathNeedsNoHandleOfTheTableAndTheAccessMethodSwitchesAllSixSlots) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(), ADL_SUCCESS);
  ASSERT_EQ(AdlWriteMacRegister8(b.handle, CsrInterruptMask, 0x81), ADL_SUCCESS);
  // A struct copy has the same fields but a different address, so lookups in the handle table miss
  // it.
  AdlAdapterHandle stranger = *b.handle;  // a copy the handle table does not know
  uint8_t byte = 0;
  EXPECT_EQ(AdlPeltoReadIoRegister8(&stranger, CsrInterruptMask, &byte), ADL_SUCCESS);
  EXPECT_EQ(byte, 0x81);
  // The memory path refuses the copy because the handle table does not know it.
  EXPECT_EQ(AdlPeltoReadMacRegister8(&stranger, CsrInterruptMask, &byte), pelto_test::kInvalidHandle);

  // Access method 1 puts all six register slots on the I/O functions. Method 2 puts them back on
  // the memory functions.
  EXPECT_EQ(AdlSetRegisterAccessMethod(b.handle, 1, 7), ADL_SUCCESS);
  AdlAdapterOperations &ops = b.handle->Operations;
  EXPECT_EQ(ops.ReadMacRegister32, AdlPeltoReadIoRegister32);
  EXPECT_EQ(ops.ReadMacRegister16, AdlPeltoReadIoRegister16);
  EXPECT_EQ(ops.ReadMacRegister8, AdlPeltoReadIoRegister8);
  EXPECT_EQ(ops.WriteMacRegister32, AdlPeltoWriteIoRegister32);
  EXPECT_EQ(ops.WriteMacRegister16, AdlPeltoWriteIoRegister16);
  EXPECT_EQ(ops.WriteMacRegister8, AdlPeltoWriteIoRegister8);
  EXPECT_EQ(AdlSetRegisterAccessMethod(b.handle, 2, 1), ADL_SUCCESS);
  EXPECT_EQ(ops.ReadMacRegister8, AdlPeltoReadMacRegister8);
  EXPECT_EQ(ops.WriteMacRegister32, AdlPeltoWriteMacRegister32);
  // The table's own slot rebuilds it from a flags word handed by address.
  uint32_t io_path = ADL_INIT_REGISTERS_BY_IO_BAR, memory_path = 0;
  // SetupOperationTable reads the flags through the pointer, so the same call chooses either path.
  EXPECT_EQ(ops.SetupOperationTable(b.handle, &io_path), ADL_SUCCESS);
  EXPECT_EQ(ops.ReadMacRegister32, AdlPeltoReadIoRegister32);
  EXPECT_EQ(ops.WriteMacRegister8, AdlPeltoWriteIoRegister8);
  EXPECT_EQ(ops.SetupOperationTable(b.handle, &memory_path), ADL_SUCCESS);
  EXPECT_EQ(ops.ReadMacRegister32, AdlPeltoReadMacRegister32);
  EXPECT_EQ(ops.SetupOperationTable(b.handle, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(ops.ReadMacRegister32, AdlPeltoReadMacRegister32) << "no flags, no rebuild";

  // The value starts at 5 so the check can see it overwritten: with the real handle it receives
  // kRegisterBar, and with the copy it is zeroed.
  uint64_t physical = 5;
  EXPECT_EQ(AdlGetRegisterSetAddress(b.handle, &physical), pelto_test::kRegisterBar);
  EXPECT_EQ(physical, pelto_test::kRegisterBar);
  EXPECT_EQ(AdlPeltoGetRegisterSetAddress(&stranger, &physical), 0u);
  EXPECT_EQ(physical, 0u);
  EXPECT_EQ(AdlGetIoBaseAddress(b.handle), pelto_test::kIoBar);
  EXPECT_EQ(AdlPeltoGetIoBaseAddress(nullptr), 0u);
  // This module leaves the queue-structure and firmware-version slots empty.
  EXPECT_EQ(ops.GetRxQueueStructureOnQueue, nullptr);
  EXPECT_EQ(ops.GetFirmwareVersion, nullptr);
}

// Only the first start resets the hardware. Each start from stopped issues a first command block,
// sets the station address and configures the unit. Starting an already started adapter returns at
// once and issues nothing. Stop clears both flags, after which turning the transmit unit off
// answers kStartRequired.
TEST(PeltoLifecycleTest, StartResetsOnceAndSetsUpTheStationAndConfigurationEachTime) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  b.TakeTrace();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  std::string trace = b.TakeTrace();
  EXPECT_EQ(Occurrences(trace, "Resetting the hardware\n"), 1u);
  EXPECT_EQ(Occurrences(trace, "Command unit is idle, issue first CB\n"), 1u);
  // These two port resets come from the single hardware reset of the first start.
  EXPECT_EQ(b.Counter("nic0.port.resets"), 2u) << "selective, then software reset";
  // 100 us gives the simulated unit time to run the address setup and configure blocks and
  // suspend.
  b.Advance(100);
  sim::PeltoState state = b.State();
  EXPECT_EQ(state.station_address, (std::vector<uint8_t>{0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33}));
  ASSERT_EQ(state.configuration.size(), 24u) << "MAC type 0x10008 configures 24 bytes";
  EXPECT_EQ(state.configuration[0], 0x18);
  EXPECT_EQ(state.command_unit, sim::Pelto::kUnitSuspended);
  EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 1u);
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 1u);
  EXPECT_EQ(b.Private().AdapterStarted, 1u);
  EXPECT_EQ(b.Private().CommandUnitRunning, 1u);
  EXPECT_EQ(b.Bar0(CsrInterruptMask) & 1, 1) << "interrupts masked";

  EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << "a started adapter starts at once";
  EXPECT_EQ(b.TakeTrace().find("Command unit"), std::string::npos);
  // After the second start the command count has not moved past these four.
  EXPECT_EQ(b.Counter("nic0.cu.commands"), 4u) << "base load, first block, two resumes; nothing more";

  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Private().AdapterStarted, 0u);
  EXPECT_EQ(b.Private().CommandUnitRunning, 0u);
  EXPECT_EQ(AdlSetTransmitUnit(b.handle, 0), pelto_test::kStartRequired) << "the unit is off already";
  EXPECT_EQ(b.Private().CommandUnitRunning, 0u);
  b.Advance(100);  // the unit finishes its end-of-list block
  EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitIdle);

  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  trace = b.TakeTrace();
  // The restart reruns address setup and configure without another reset, so both command counts
  // reach 2 while the port reset count stays at 2.
  EXPECT_EQ(Occurrences(trace, "Resetting the hardware\n"), 0u) << "only the first start resets";
  EXPECT_EQ(Occurrences(trace, "Command unit is idle, issue first CB\n"), 1u);
  b.Advance(100);
  EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 2u);
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 2u);
  EXPECT_EQ(b.Counter("nic0.port.resets"), 2u);
}

// The stop's end-of-list block takes the unit 5 us: a start made at once meets it still active.
TEST(PeltoLifecycleTest, AStartRightAfterAStopWaitsForTheCommandUnitAndCanSend) {
  // A unit turned on again between stop and start runs the module's list, suspended: the start
  // does not wait for it but appends to that list, and the unit runs over the blocks the start
  // linked again (5 us each) to the new ones.
  struct Case {
    const char *name;
    bool transmit_unit_on;
    // The start waits for an idle unit and issues a first block only in the case where the unit
    // was left idle. A unit already suspended on the module's list is appended to instead.
    size_t first_blocks;  // "Command unit is idle, issue first CB" in the start's trace
  } cases[] = {{"start at once", false, 1}, {"transmit unit on before the start", true, 0}};
  for (const Case &c : cases) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    b.OpenWithRing();
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << c.name;
    b.Advance(100);
    ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS) << c.name;
    if (c.transmit_unit_on) {
      b.Advance(100);
      ASSERT_EQ(AdlSetTransmitUnit(b.handle, 1), ADL_SUCCESS) << c.name;
      b.Advance(100);
      ASSERT_EQ(b.State().command_unit, sim::Pelto::kUnitSuspended) << c.name;
    } else {
      ASSERT_EQ(b.State().command_unit, sim::Pelto::kUnitActive) << c.name << ": still on its end-of-list block";
    }
    b.TakeTrace();
    EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << c.name;
    EXPECT_EQ(Occurrences(b.TakeTrace(), "Command unit is idle, issue first CB\n"), c.first_blocks) << c.name;
    EXPECT_EQ(b.Private().CommandUnitRunning, 1u) << c.name;
    // 60 bytes is the minimum Ethernet frame without its check sequence.
    std::vector<uint8_t> frame(60, 0x5A);
    EXPECT_EQ(AdlTransmitData(b.handle, frame.data(), 60, nullptr), ADL_SUCCESS) << c.name;
    b.Advance(1000);
    sim::PeltoState state = b.State();
    // Exactly one frame goes out in both cases, so nothing earlier on the list is sent again.
    EXPECT_EQ(state.frames, std::vector<std::vector<uint8_t>>{frame}) << c.name;
    EXPECT_EQ(state.command_unit, sim::Pelto::kUnitSuspended) << c.name << ": on the newest block, not around the ring";
    EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 2u) << c.name;
    EXPECT_EQ(b.Counter("nic0.cu.configures"), 2u) << c.name;
  }
}

// A unit that never finishes its end-of-list block: the start waits 100 polls 100 us apart, then
// answers the time-out, started all the same, with no block issued; a reset brings the unit back.
TEST(PeltoLifecycleTest, ACommandUnitThatNeverGoesIdleEndsTheStartInATimeout) {
  // The board fault keeps the unit active on the stop's end-of-list block, so the next start has
  // to time out waiting for it.
  Nic nic;
  nic.extra = "fault_command_unit_never_idle = 1\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), ADL_SUCCESS);
  std::vector<uint8_t> frame(60, 0x5A);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  ASSERT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), 60, 100, nullptr), ADL_SUCCESS);
  ASSERT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  ASSERT_EQ(b.State().command_unit, sim::Pelto::kUnitActive);
  // The block count is taken after the stop so the failed start can be shown to add none.
  const uint64_t blocks = b.Counter("nic0.cu.blocks");
  b.TakeTrace();
  const uint64_t before = b.board.machine().clock().NowUs();
  EXPECT_EQ(AdlStartAdapter(b.handle), pelto_test::kTimeout);
  // 100 polls spaced 100 us apart give a lower bound of 10000 us on the simulated clock.
  EXPECT_GE(b.board.machine().clock().NowUs() - before, 10000u) << "100 polls 100 us apart";
  std::string trace = b.TakeTrace();
  EXPECT_EQ(trace.find("Setup transmit and receive structures\n"), std::string::npos) << "the ring is the unit's";
  EXPECT_EQ(trace.find("Command unit is idle"), std::string::npos);
  EXPECT_EQ(b.Counter("nic0.cu.blocks"), blocks) << "no block issued";
  EXPECT_EQ(b.Private().AdapterStarted, 1u) << "started all the same, as a failed start leaves it";
  EXPECT_EQ(b.Private().CommandUnitRunning, 0u);
  // A unit that is not running refuses to transmit until something puts it back, here the reset.
  EXPECT_EQ(AdlTransmitData(b.handle, frame.data(), 60, nullptr), pelto_test::kStartRequired);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS) << "its selective reset puts the unit idle";
  EXPECT_EQ(AdlTransmitDataAndConfirm(b.handle, frame.data(), 60, 100, nullptr), ADL_SUCCESS);
  // The count is 2: the frame sent before the stop and the one sent after the reset.
  EXPECT_EQ(b.Counter("nic0.tx.frames"), 2u);
}

// A command byte that never clears makes the first block's issue time out. The start answers
// kTimeout, runs no address setup, and still marks the adapter started.
TEST(PeltoLifecycleTest, AStuckCommandByteEndsTheStartInATimeout) {
  Nic nic;
  nic.extra = "fault_command_stuck = 1\n";
  PeltoBoard b(nic);
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  EXPECT_EQ(AdlStartAdapter(b.handle), pelto_test::kTimeout);
  std::string trace = b.TakeTrace();
  EXPECT_NE(trace.find("Command failed and timed out (this should not happen)\n"), std::string::npos);
  EXPECT_NE(trace.find("_AdlPeltoIssueFirstCb failed.\n"), std::string::npos) << "the unit never took its start";
  EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 0u);
  EXPECT_EQ(b.Private().AdapterStarted, 1u) << "started all the same, as a failed start leaves it";
}

// Pool failures during start: skip 0 fails the command block copy and skip 1 fails the receive
// descriptor copy. Either way the start answers 0xC86A2013, leaves both flags clear and never
// points the unit at a half-linked ring, so no DMA faults follow. A second start with the pool
// working links both rings and runs address setup once.
TEST(PeltoLifecycleTest, AStartThatCannotLinkItsRingsStopsThereAndTheNextStartLinksThem) {
  // The start's first pool calls are the host copies it links the command blocks and then the
  // receive descriptors with.
  struct Case {
    const char *name;
    int skip;
  } cases[] = {{"command blocks", 0}, {"receive descriptors", 1}};
  for (const Case &c : cases) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(ADL_INIT_FULL | ADL_INIT_EEPROM), ADL_SUCCESS);
    // c.skip pool calls go through and the next one fails.
    b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, c.skip, 1);
    EXPECT_EQ(AdlStartAdapter(b.handle), 0xC86A2013u) << c.name;
    EXPECT_EQ(b.Private().AdapterStarted, 0u) << c.name;
    EXPECT_EQ(b.Private().CommandUnitRunning, 0u) << c.name << ": no block issued on an unlinked ring";
    b.Advance(100);
    EXPECT_EQ(b.Counter("nic0.cu.dma_faults"), 0u) << c.name;
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS) << c.name;
    b.Advance(100);
    EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 1u) << c.name;
    EXPECT_EQ(b.Counter("nic0.cu.dma_faults"), 0u) << c.name;
  }
}

TEST(PeltoLifecycleTest, AStopThatCannotTurnTheCommandUnitOffSaysSo) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  // The end-of-list block that turns the unit off cannot be written.
  b.board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, 3);
  // The failed stop still clears AdapterStarted, while the unit stays suspended rather than idle.
  EXPECT_NE(AdlStopAdapter(b.handle), ADL_SUCCESS);
  b.board.firmware().ClearFailures();
  EXPECT_EQ(b.Private().AdapterStarted, 0u);
  b.Advance(100);
  EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitSuspended) << "still suspended, not idle";
  // A second stop finds nothing started and succeeds.
  EXPECT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS) << "nothing left running to turn off";
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS) << "a reset brings the units back";
  b.Advance(100);
  // The reset's restart brings the address setup count from 1 to 2.
  EXPECT_EQ(b.Counter("nic0.cu.address_setups"), 2u);
}

// Reset runs every step even after one fails, and answers the first failure. With the statistics
// buffer refused, the reset still resets the hardware once, issues a first block and reconfigures.
// It then answers 0xC86A2013 instead of success.
TEST(PeltoLifecycleTest, ResetRunsEveryStepAndAnswersTheFirstFailure) {
  PeltoBoard b;
  ASSERT_TRUE(b.ok()) << b.error();
  b.OpenWithRing();
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  b.Advance(100);
  EXPECT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  EXPECT_NE(b.Private().StatisticsDumpArea, nullptr) << "the reset allocates the statistics area again";
  EXPECT_EQ(b.State().dump_address, reinterpret_cast<uintptr_t>(b.Private().StatisticsDumpArea));
  b.Advance(100);
  b.TakeTrace();
  // The statistics area cannot be had again: that step fails, and the reset says so instead of
  // answering success, while every later step still runs.
  b.board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 0);
  EXPECT_EQ(AdlResetAdapter(b.handle), 0xC86A2013u);
  std::string trace = b.TakeTrace();
  EXPECT_EQ(Occurrences(trace, "Resetting the hardware\n"), 1u);
  EXPECT_EQ(Occurrences(trace, "Command unit is idle, issue first CB\n"), 1u);
  b.Advance(100);
  // Each hardware reset counts two port resets: two from the start and two from each of the two
  // resets make 6.
  EXPECT_EQ(b.Counter("nic0.port.resets"), 6u);
  // Three configures: one from the start and one from each reset.
  EXPECT_EQ(b.Counter("nic0.cu.configures"), 3u);
  EXPECT_EQ(b.Private().AdapterStarted, 1u);
  EXPECT_EQ(b.Bar0(CsrInterruptMask) & 1, 1);
  EXPECT_EQ(AdlPeltoResetAdapter(nullptr), pelto_test::kInvalidHandle);
}

// Release is checked for both EEPROM and flash opens. It is called while the unit is still active,
// and it stops the units before freeing the rings. The live block count returns to the baseline
// taken before the open.
TEST(PeltoLifecycleTest, ReleaseGivesBackEverythingOpenAndStartTook) {
  for (uint32_t flags : {uint32_t{ADL_INIT_EEPROM}, uint32_t{ADL_INIT_FLASH}}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    uint64_t live = b.LiveBlocks();
    b.OpenWithRing(flags);
    // Released at once: the command unit is still on the configure block, and stops before its
    // ring goes back to the pool (a status written there afterwards would land in freed memory).
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    ASSERT_EQ(b.State().command_unit, sim::Pelto::kUnitActive);
    EXPECT_GT(b.LiveBlocks(), live);
    std::vector<sim::MdioFrame> before;
    sim::GigabitPhyFrames(b.board.machine(), 0, 0, &before);
    ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    b.handle = nullptr;
    EXPECT_EQ(b.LiveBlocks(), live) << std::hex << flags;
    // The count of 3 is the start's two resets plus one from release.
    EXPECT_EQ(b.Counter("nic0.port.resets"), 3u) << "the units stopped before the rings were freed";
    b.Advance(100);
    EXPECT_EQ(b.State().command_unit, sim::Pelto::kUnitIdle);
    std::vector<sim::MdioFrame> after;
    sim::GigabitPhyFrames(b.board.machine(), 0, 0, &after);
    // The MDIO frame count is unchanged across the release, so the release sent nothing to the
    // PHY.
    EXPECT_EQ(after.size(), before.size()) << "without a full initialisation release leaves the PHY alone";
    std::string trace = b.TakeTrace();
    EXPECT_NE(trace.find("_AdlPeltoReleaseAdapter: Begin "), std::string::npos);
    EXPECT_NE(trace.find("Freeing tx/rx resources\n"), std::string::npos);
    // Release does not run the full stop path; it only resets the units and frees the resources.
    EXPECT_EQ(trace.find("Stopping the adapter\n"), std::string::npos);
  }
}

// Bit 0 of the expansion ROM BAR at config offset 0x30 is its enable bit. With ExpansionRomEnabled
// set, the BAR reads back the saved address 0xFEA00000 with bit 0 clear. With the flag clear,
// release leaves 0xFEB00001 as it was.
TEST(PeltoLifecycleTest, ReleasePutsTheExpansionRomBarBackOnlyWhenTheModuleEnabledIt) {
  for (bool enabled : {false, true}) {
    PeltoBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    sim::PciFunction *function = b.board.machine().FindPciFunction({0, 1, 0, 0});
    // Only the bits in the mask 0xFFFFF801 can be written, so the BAR keeps an address aligned to
    // 2 KiB plus the enable bit.
    function->SetWritable(0x30, 4, 0xFFFFF801);  // a ROM BAR the test can watch
    function->ConfigWrite(0x30, 4, 0xFEB00001);  // as the module left it, enabled
    ASSERT_EQ(b.Open(), ADL_SUCCESS);
    b.handle->FlashInfo.ExpansionRomEnabled = enabled;
    b.handle->FlashInfo.SavedExpansionRomBar = 0xFEA00001;
    ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    b.handle = nullptr;
    EXPECT_EQ(function->ConfigRead(0x30, 4), enabled ? 0xFEA00000u : 0xFEB00001u) << enabled;
  }
}

}  // namespace
