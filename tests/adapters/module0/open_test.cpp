// Opening gigabit controllers through module 0: which devices the module claims and the library
// MAC type it gives them, what a full open leaves in the handle and the controller, and the opens
// it refuses, which hand back every byte they took.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module0/gavra_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/adlregister_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// The status and flag values are compared as raw numbers, so a change to any of the library's
// codes has to be made here as well.
constexpr uint32_t kFullWithEeprom = 0xB8000000u;
constexpr AdlStatus kInitFailed = 0xC86A2002u, kWrongModule = 0xC86A201Fu, kD3 = 0xC86A4011u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr uint32_t kPba = 0x1000;

// The packet size the packet-buffer register allows a type below 50: the smaller share (the
// transmit share on a tie) less 17 bytes when it is below 16367.
uint32_t MaxPacketFor(uint32_t allocation) {
  // The receive share is the low 10 bits in KB and the transmit share is the top 16 bits in KB.
  // For example, 0x000A0030 gives 48 KB receive and 10 KB transmit, so the share is 10240 and the
  // result is 10223. An allocation of 0x00140014 gives a 20480 share and so the 16367 cap.
  const uint32_t receive = (allocation & 0x3FF) * 1024, transmit = (allocation >> 16) * 1024;
  const uint32_t share = transmit <= receive ? transmit : receive;
  return share < 16367 ? share - 17 : 16367;
}

TEST(GigabitOpenTest, FullOpenOfTheClientPart) {
  // The phy_id line gives the simulated pcie board a PHY for the open to find on device 0x10D3.
  ModuleBoard b(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFullWithEeprom), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  EXPECT_EQ(AdlGetMacType(h), 31u);
  EXPECT_EQ(AdlGetModuleNumberForLocation(&h->DeviceLocation), 0);
  const ADL_GAVRA_ADAPTER_INTERFACE *block = _AdlGavraInterface(h);
  ASSERT_NE(block, nullptr);
  // The interface block begins with its controller record, so the handle's AdapterInterface
  // pointer and the record's address must be the same.
  EXPECT_EQ(static_cast<const void *>(&block->Hw), h->AdapterInterface) << "the controller record comes first";
  EXPECT_EQ(block->Hw.adapter, h);
  EXPECT_EQ(block->TransmitQueueCount, 2u);
  EXPECT_EQ(block->ReceiveQueueCount, 2u);
  EXPECT_NE(block->TransmitQueues, nullptr);
  EXPECT_NE(block->ReceiveQueues, nullptr);
  EXPECT_EQ(h->Operations.ReadMacRegister32, _AdlGavraReadMacRegister32);
  EXPECT_EQ(h->Operations.WriteMacRegister32, _AdlGavraWriteMacRegister32);
  EXPECT_EQ(h->RegisterBasePhysical, gigabit_module_test::kRegisterBar);
  // A full open leaves the controller stopped and its hardware uninitialised, so bringing it up
  // takes a separate start call.
  EXPECT_EQ(h->AdapterStopped, 1u);
  EXPECT_EQ(h->HardwareInitialized, 0u);

  // The packet-buffer allocation is read back from BAR0 after the open. Its low 10 bits are the
  // receive KB the log line reports.
  const uint32_t allocation = b.Bar0(kPba);
  EXPECT_EQ(allocation & 0x3FF, 20u);
  EXPECT_NE(b.Log().find("Setting PBA to 20k Rx, 20k TX.\n"), std::string::npos);
  uint32_t size = 0;
  ASSERT_EQ(AdlGetMaxPacketSize(h, &size), ADL_SUCCESS);
  // Both shares are 20 KB here, so the reported maximum is the formula's cap, 16367.
  EXPECT_EQ(size, MaxPacketFor(allocation));
  EXPECT_EQ(size, 16367u);
  // A copper part: every copper speed, negotiated.
  EXPECT_EQ(h->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
  EXPECT_EQ(h->LinkSettings.ForcedSpeedDuplex, 0xFFFFu);
  // The controller record's PHY must carry the same advertised mask as the handle's link settings.
  EXPECT_EQ(block->Hw.phy.autoneg_advertised, 0x2F);
}

TEST(GigabitOpenTest, MacTypesFromTheConfigurationHeader) {
  ModuleBoard b(Board("pcie", 0x10D3));  // the firmware's pool for the scratch record
  ASSERT_TRUE(b.ok()) << b.error();
  struct Case {
    uint16_t vendor, device;
    uint64_t type;
    bool supported;
  } cases[] = {
      {0x8086, 0x10BE, 51, true},  // known as 0x10F5
      {0x8086, 0xFF20, 60, true},  // known as 0xF0E0
      {0x8086, 0x1234, 0, false},
      {0x8086, 0x1000, 1, true},
      {0x8086, 0x10D3, 31, true},
      {0x8086, 0x155A, 55, true},
      {0x8086, 0x10CA, 63, true},  // controller type 32
      {0x8086, 0x1520, 66, true},  // controller type 33
      {0x1234, 0x10D3, 31, false}, // another vendor's ID is not ours
  };
  // Each header is zeroed, with the vendor ID at offset 0 and the device ID at offset 2, as in a
  // PCI configuration header.
  for (const Case &c : cases) {
    uint8_t header[256] = {};
    std::memcpy(header, &c.vendor, 2);
    std::memcpy(header + 2, &c.device, 2);
    // With a null record only the type is asked for. The type follows the device ID alone, so the
    // other vendor's 0x10D3 still maps to 31, while the support check also looks at the vendor and
    // refuses it.
    EXPECT_EQ(_AdlGavraGetMacIdFromPci(header, nullptr), c.type) << std::hex << c.device;
    EXPECT_EQ(_AdlGavraIsDeviceSupported(header), c.supported) << std::hex << c.vendor << ":" << c.device;
  }
  gavra_hw hw = {};
  uint8_t header[256] = {};
  const uint16_t vendor = 0x8086, device = 0xFF20;
  std::memcpy(header, &vendor, 2);
  std::memcpy(header + 2, &device, 2);
  // Offset 8 of a PCI configuration header is the revision ID, which should be copied into the
  // record.
  header[8] = 3;
  EXPECT_EQ(_AdlGavraGetMacIdFromPci(header, &hw), 60u);
  // The record holds the remapped device ID, not the one read from the header.
  EXPECT_EQ(hw.device_id, 0xF0E0) << "the record keeps the ID the controller code knows";
  EXPECT_EQ(hw.revision_id, 3);
}

TEST(GigabitOpenTest, TheMacTypeMapCoversEveryControllerType) {
  uint32_t rows = 0;
  bool seen[gavra_num_macs] = {};
  // The map ends at a row whose controller type is gavra_undefined, and rows counts every row
  // before it.
  for (const AdlGavraMacTypeRow *row = AdlGavraMacTypeMap; row->ControllerType != gavra_undefined; ++row, ++rows) {
    // Checking the bound first keeps the seen index in range. Each controller type may appear only
    // once.
    ASSERT_LT(row->ControllerType, gavra_num_macs);
    EXPECT_FALSE(seen[row->ControllerType]) << row->ControllerType;
    seen[row->ControllerType] = true;
    EXPECT_NE(row->LibraryType, ADL_GAVRA_UNSUPPORTED);
  }
  // The row count must match the declared constant, so adding a map row means updating
  // ADL_GAVRA_MAP_ROWS as well.
  EXPECT_EQ(rows, ADL_GAVRA_MAC_TYPE_MAP_ROWS);
  struct Sample {
    gavra_mac_type controller;
    uint32_t library;
  } samples[] = {{gavra_gvci, 1}, {gavra_gvge_b, 8}, {gavra_gvvo, 31}, {gavra_sx_dorn, 55},
                 {gavra_gvye, 69}, {gavra_vf, 63},  {gavra_vf_gvbo, 66}};
  for (const Sample &s : samples) {
    const AdlGavraMacTypeRow *row = AdlGavraMacTypeMap;
    while (row->ControllerType != s.controller) ++row;
    EXPECT_EQ(row->LibraryType, s.library) << s.controller;
  }
}

TEST(GigabitOpenTest, AnotherDeviceOfTheVendorIsNoModulesDevice) {
  ModuleBoard b(Board("pcie", 0x1234));
  ASSERT_TRUE(b.ok()) << b.error();
  // An unsupported device is refused with the wrong-module status and no handle is created, unlike
  // the refusals in the next test.
  EXPECT_EQ(b.Open(kFullWithEeprom), kWrongModule);
  EXPECT_EQ(b.handle, nullptr);
}

// A refused open keeps nothing: once the caller releases the handle the firmware's pool holds
// what it held before, and until then the handle answers "Not Implemented".
TEST(GigabitOpenTest, RefusedOpensHandBackWhatTheyTook) {
  // flags_after is what InitFlags reads after the refusal. In the I/O case a requested 2 becomes
  // 1, and the other cases keep their flags.
  struct Case {
    const char *name;
    std::string ini;
    uint32_t flags;
    AdlStatus status;
    uint32_t flags_after;
  } cases[] = {
      {"chipset LAN in D3", Board("chipset_lan", 0x155A, "power_state = 3\n"), 0x10000000u, kD3, 0x10000000u},
      {"window path on type 31", Board("pcie", 0x10D3), 0x80000001u, kInitFailed, 0x80000001u},
      {"I/O path without an I/O BAR", Board("pcie", 0x10D3, "io_bar = 0\n"), 2, kInitFailed, 1},
      {"server part whose window reads nothing", Board("server", 0x150E, "fault_csr_window_dead = 1\n"), 1,
       kInitFailed, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(c.ini);
    ASSERT_TRUE(b.ok()) << b.error();
    // The pool's live-block count is saved before the open, and after release the count must be
    // back to this value.
    const uint64_t live = b.SavedCounter("pool.live_blocks");
    EXPECT_EQ(b.Open(c.flags), c.status);
    // These refusals still hand back a handle. It has no interface block, its start answers Not
    // Implemented, and it still has to be released.
    ASSERT_NE(b.handle, nullptr);
    EXPECT_EQ(b.handle->InitFlags, c.flags_after);
    EXPECT_EQ(b.handle->AdapterInterface, nullptr);
    EXPECT_EQ(AdlStartAdapter(b.handle), kNotImplemented);
    EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    EXPECT_EQ(b.SavedCounter("pool.live_blocks"), live);
  }
}

TEST(GigabitOpenTest, ChipsetLanInD0Opens) {
  ModuleBoard b(Board("chipset_lan", 0x155A, "power_state = 0\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  const uint64_t live = b.SavedCounter("pool.live_blocks");
  ASSERT_EQ(b.Open(0x10000000u), ADL_SUCCESS);
  EXPECT_EQ(AdlGetMacType(b.handle), 55u);
  // The D3 test reads the power-management capability, not whatever sits at 0xCC.
  uint32_t at_cc = 0;
  // The offset is passed as a dword index, so 0xCC / 4 reads dword 51.
  ASSERT_EQ(AdlOsReadPciConfig32(b.handle->DeviceLocation, 0xCC / 4, &at_cc), ADL_SUCCESS);
  // The low two bits at 0xCC are nonzero here and the open still succeeded, so those bits were not
  // taken as the power state.
  EXPECT_NE(at_cc & 0x3, 0u) << "the chipset LAN's PCI Express capability holds 0xCC";
  EXPECT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.SavedCounter("pool.live_blocks"), live);
}

TEST(GigabitOpenTest, VirtualFunctionIdsKeepOnlyTheLowFlags) {
  ModuleBoard b(Board("server", 0x10CA));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0xB8000000u), ADL_SUCCESS);
  // Of the full open's flags none are kept for this virtual-function ID, so InitFlags ends at
  // zero.
  EXPECT_EQ(b.handle->InitFlags, 0u);
  EXPECT_EQ(AdlGetMacType(b.handle), 63u);
  EXPECT_EQ(b.handle->Operations.ResetAdapter, _AdlGavraSkipReset);
  // The MAC reset counter is sampled before the reset, so the reset can be shown to leave it
  // unchanged.
  const uint32_t resets = static_cast<uint32_t>(b.Counter("nic0.mac.resets"));
  EXPECT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), resets) << "its reset does nothing";
}

}  // namespace
