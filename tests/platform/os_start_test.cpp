/*
 * Starts and stops the platform layer on simulated boards and firmware. The tests check which root
 * bridges, bus ranges and tick rate the layer records, how each start failure is reported, and
 * which firmware services it calls. OsStartTest clears AdlOsGlobals before each test, and
 * PlatformGlobals puts the globals back afterwards. DirtyTables marks the last entry of each
 * library table so that a start can be seen to clear it; ExpectTablesEmpty checks those marks, and
 * checks the DMA table only when asked, because that table is cleared only after a successful
 * start. Tests that start the layer successfully end with AdlOsDeinitialize, and pool counts show
 * what start-up allocated.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/adl_device.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/device_i.h"
#include "src/pciexp_i.h"
#include "sim/board/board.h"
#include "sim/pci/device_io.h"
#include "tests/platform/sim_platform.h"
#include "tests/support/platform_globals.h"

namespace {

using platform_test::SimPlatform;

void DirtyTables() {
  AdlHandleTable[5] = reinterpret_cast<AdlAdapterHandle *>(0x1234);
  AdlDmaAllocationTable[49999] = {1, 2, 3, 4};
  AdlVirtualDeviceIdTable[127].DeviceId = 0x10D3;
  PciExpConfigStore[31].Space[4095] = 0x5A;
}

void ExpectTablesEmpty(bool dma_too) {
  EXPECT_EQ(AdlHandleTable[5], nullptr);
  EXPECT_EQ(AdlVirtualDeviceIdTable[127].DeviceId, 0);
  EXPECT_EQ(PciExpConfigStore[31].Space[4095], 0);
  if (dma_too) {
    EXPECT_EQ(AdlDmaAllocationTable[49999].InUse, 0u);
    EXPECT_EQ(AdlDmaAllocationTable[49999].AlignedAddress, 0u);
  }
}

}  // namespace

// Each test starts the platform layer as a run finds it, and puts its globals back as it found them.
class OsStartTest : public ::testing::Test {
 protected:
  // Each test begins with zeroed layer globals, as a fresh run would.
  void SetUp() override { AdlOsGlobals = {}; }

 private:
  testing_support::PlatformGlobals platform_globals_;
};

// Start-up on a board whose firmware publishes three root bridges on different segments and
// bus ranges: one row per bridge in handle order, and the time-stamp counter measured at the
// board's rate.
TEST_F(OsStartTest, ThreeRootBridgesGiveThreeRowsWithTheirBusRangesAndTheBoardsTickRate) {
  sim::Board board;
  std::string error;
  // The board file sets the CPU's time-stamp rate, which is read back from the board further down.
  ASSERT_TRUE(board.Parse("[cpu]\ntsc_hz = 2500000000\n", "board.ini", &error)) << error;
  ASSERT_TRUE(board.PowerOn(&error)) << error;
  // Two more bridges are added on segments 1 and 2; row 0 below is the board's own bridge on
  // segment 0, buses 0x00 to 0xFF.
  sim::RootBridge second(board.firmware(), 1, 0x00, 0x7F);
  sim::RootBridge third(board.firmware(), 2, 0x40, 0xBE);
  DirtyTables();
  // Pool baseline taken before start, so the layer's allocations can be shown returned after
  // deinitialize.
  uint64_t held = board.firmware().pool().LiveBlocks();

  ASSERT_EQ(AdlOsInitialize(board.firmware().ImageHandle(), board.firmware().SystemTable()), 0u);

  ASSERT_EQ(AdlOsGlobals.RootBridgeCount, 3u);
  struct Row {
    uint32_t segment;
    uint16_t first, last;
  } rows[] = {{0, 0x00, 0xFF}, {1, 0x00, 0x7F}, {2, 0x40, 0xBE}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(AdlOsGlobals.RootBridges[i].Protocol->SegmentNumber, rows[i].segment) << i;
    EXPECT_EQ(AdlOsGlobals.RootBridges[i].FirstBus, rows[i].first) << i;
    EXPECT_EQ(AdlOsGlobals.RootBridges[i].LastBus, rows[i].last) << i;
  }
  EXPECT_EQ(AdlOsGlobals.RootBridges[1].Protocol, second.Protocol());
  EXPECT_EQ(AdlOsGlobals.RootBridges[2].Protocol, third.Protocol());
  EXPECT_EQ(board.firmware().Calls("LocateHandle"), 2u) << "a one-handle search, then one for all three";
  EXPECT_EQ(AdlOsGlobals.CurrentRootBridge, 0);
  // 2,500,000,000 / 1,000,000 gives 2500 ticks per microsecond, measured with a single Stall.
  EXPECT_EQ(AdlOsGetTicksPerMicrosecond(), board.Number("cpu", "tsc_hz") / 1000000);
  EXPECT_EQ(board.firmware().Calls("Stall"), 1u);
  ExpectTablesEmpty(true);
  // The failure text is registered even on success.
  EXPECT_STREQ(AdlGetStatusText(0xC86A8001u), "Initialization Failed");

  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_EQ(board.firmware().pool().LiveBlocks(), held) << "handle buffer and root-bridge table go back to the pool";
}

TEST_F(OsStartTest, NoRootBridgeFailsStartYetEmptiesTheLibraryTables) {
  SimPlatform sim;
  DirtyTables();
  // Start fails with the layer's initialization status, yet it still clears the handle, device-ID
  // and PCIe tables. The tick rate stays 0.
  EXPECT_EQ(sim.Start(), 0xC86A8001u);
  ExpectTablesEmpty(false);
  EXPECT_EQ(AdlDmaAllocationTable[49999].InUse, 1u) << "the DMA table is emptied only after a successful start";
  EXPECT_EQ(AdlOsGetTicksPerMicrosecond(), 0u);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  // Deinitializing after a failed start still returns 0 and leaves no pool block.
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u);
}

TEST_F(OsStartTest, RootBridgeProtocolRefusedFailsStartAndLeavesNoTable) {
  SimPlatform sim;
  sim.AddRootBridge(0, 0, 0xFF);
  // The loaded image is asked for first; the root bridge's protocol is refused.
  sim.firmware.InjectFailure("HandleProtocol", EFI_UNSUPPORTED, 1, -1);
  EXPECT_EQ(sim.Start(), 0xC86A8001u);
  // Exactly two protocol lookups are made, so start stops at the refused one.
  EXPECT_EQ(sim.firmware.Calls("HandleProtocol"), 2u);
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  EXPECT_EQ(sim.firmware.pool().LiveBlocks(), 0u);
}

TEST_F(OsStartTest, PoolExhaustionFailsStart) {
  SimPlatform sim;
  sim.AddRootBridge(0, 0, 0xFF);
  // Every pool allocation fails, so start reports the same initialization status.
  sim.firmware.InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 0, -1);
  EXPECT_EQ(sim.Start(), 0xC86A8001u);
}

TEST_F(OsStartTest, FirmwareBelowOnePointTenUsesDeviceIo) {
  // Revision 1.2 firmware: the layer takes the Device I/O protocol and never searches for
  // root-bridge handles.
  SimPlatform sim(0x00010002);
  sim::DeviceIo device_io(sim.firmware);
  sim.AddRootBridge(0, 0, 0xFF);
  ASSERT_EQ(sim.Start(), 0u);
  EXPECT_EQ(AdlOsGlobals.DeviceIo, device_io.Protocol());
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_EQ(sim.firmware.Calls("LocateHandle"), 0u);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
}

TEST_F(OsStartTest, RevisionOnePointTenIsTheFirstToUseRootBridges) {
  struct Case {
    UINT32 revision;
    bool root_bridges;
  } cases[] = {{0x00010002, false}, {0x00010009, false}, {0x0001000A, true}, {0x00020046, true}};
  for (const Case &c : cases) {
    SimPlatform sim(c.revision);
    sim::DeviceIo device_io(sim.firmware);
    sim.AddRootBridge(0, 0, 0xFF);
    ASSERT_EQ(sim.Start(), 0u) << std::hex << c.revision;
    EXPECT_EQ(AdlOsGlobals.RootBridges != nullptr, c.root_bridges) << std::hex << c.revision;
    EXPECT_EQ(AdlOsGlobals.DeviceIo != nullptr, !c.root_bridges) << std::hex << c.revision;
    EXPECT_EQ(AdlOsDeinitialize(), 0u);
    // The globals are cleared between cases because each case starts the layer again.
    AdlOsGlobals = AdlOsGlobalState{};
  }
}

TEST_F(OsStartTest, DeviceIoMissingFailsStart) {
  SimPlatform sim(0x00010002);
  sim.AddRootBridge(0, 0, 0xFF);
  // Old firmware that publishes no Device I/O protocol cannot start.
  EXPECT_EQ(sim.Start(), 0xC86A8001u);
}

TEST_F(OsStartTest, BusRangeComesFromTheBusDescriptorOrCoversAllBuses) {
  SimPlatform sim;
  sim::RootBridge &high = sim.AddRootBridge(0, 0x80, 0xFF);
  sim::RootBridge &none = sim.AddRootBridge(0, 0x10, 0x20);
  // The second bridge's resources are replaced with two descriptors of other resource types and an
  // end tag, so no bus descriptor remains. The third bridge's Configuration call is made to fail.
  none.Resources().clear();
  sim::AppendQwordDescriptor(none.Resources(), 1, 0x1000, 0x1FFF);
  sim::AppendQwordDescriptor(none.Resources(), 0, 0x80000000, 0x8FFFFFFF);
  sim::AppendEndTag(none.Resources());
  sim::RootBridge &failing = sim.AddRootBridge(0, 0x10, 0x20);
  struct Case {
    sim::RootBridge *bridge;
    bool configuration_fails;
    uint16_t first, last;
  } cases[] = {{&high, false, 128, 255}, {&none, false, 0, 255}, {&failing, true, 0, 255}};
  for (const Case &c : cases) {
    if (c.configuration_fails) sim.firmware.InjectFailure("PciRootBridgeIo.Configuration", EFI_UNSUPPORTED);
    // Both outputs start at 1, so an expected 0 can only come from the call.
    uint16_t first = 1, last = 1;
    _AdlOsGetRootBridgeBusRange(c.bridge->Protocol(), &first, &last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(OsStartTest, FixedAnswers) {
  uint32_t code = 0, sub = 0;
  // These answers hold while the layer is not started.
  EXPECT_EQ(AdlOsGetMaxBufferSize(), 0x10000u);
  EXPECT_TRUE(AdlOsIsDmaMemoryDirect());
  EXPECT_TRUE(AdlOsIsPortIoAllowed());
  EXPECT_TRUE(AdlOsGetPlatformCode(&code));
  EXPECT_EQ(code, 18u);
  // A null output pointer still gives true.
  EXPECT_TRUE(AdlOsGetPlatformCode(nullptr));
  EXPECT_EQ(AdlOsGetPlatformSubCode(&sub), 0u);
  EXPECT_EQ(sub, 9u);
  static uint64_t seen = 0;
  // RunFunction calls the function with the first value and returns 0. A null function also
  // returns 0.
  EXPECT_EQ(AdlOsRunFunction([](uint64_t v) { seen = v; }, 42, 7), 0u);
  EXPECT_EQ(seen, 42u);
  EXPECT_EQ(AdlOsRunFunction(nullptr, 1, 0), 0u);
  AdlOsNoOperation();
  EXPECT_EQ(AdlOsGetOne(), 1u);
  EXPECT_EQ(AdlOsGetZero(), 0u);
  int object = 7;
  EXPECT_EQ(AdlOsGetZeroFor(&object), 0u);
  EXPECT_FALSE(AdlOsGetFalseFor(&object));
}

// The console and reset services go to the firmware the layer was started on.
TEST_F(OsStartTest, ConsoleAndResetGoToTheFirmware) {
  SimPlatform sim;
  sim.AddRootBridge(0, 0, 0xFF);
  ASSERT_EQ(sim.Start(), 0u);
  sim::Console &console = sim.firmware.console();
  // The key comes from the C library's standard input, as on the firmware's shell.
  char path[] = "/tmp/kiv-key-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "y", 1), 1);
  close(fd);
  ASSERT_NE(freopen(path, "r", stdin), nullptr);
  unlink(path);

  EXPECT_EQ(AdlOsPrintAndWaitForKey(reinterpret_cast<const CHAR16 *>(u"Insert the disk")), 'y');
  // The second read finds end of file and returns EOF.
  EXPECT_EQ(AdlOsPrintAndWaitForKey(reinterpret_cast<const CHAR16 *>(u"")), EOF);
  // Standard input is pointed at /dev/null so that later reads do not touch the removed file.
  ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
  // Each prompt is followed by CR LF, so the empty prompt adds only its own CR LF.
  EXPECT_EQ(console.Text(), "Insert the disk\r\n\r\n");
  EXPECT_EQ(AdlOsClearScreen(), EFI_SUCCESS);
  EXPECT_EQ(console.Record().back().kind, sim::Console::Entry::kClear);
  // A ClearScreen failure is passed back as the firmware's status.
  sim.firmware.InjectFailure("ConOut.ClearScreen", EFI_DEVICE_ERROR, 0, 1);
  EXPECT_EQ(AdlOsClearScreen(), EFI_DEVICE_ERROR);

  // A cold reset is requested with a success status.
  AdlOsResetSystem();
  ASSERT_EQ(sim.firmware.Resets().size(), 1u);
  EXPECT_EQ(sim.firmware.Resets()[0].type, EfiResetCold);
  EXPECT_EQ(sim.firmware.Resets()[0].status, EFI_SUCCESS);
  AdlOsDeinitialize();
}
