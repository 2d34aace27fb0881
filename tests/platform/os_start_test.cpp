#include <gtest/gtest.h>

#include <cstring>

#include "platform/adl_device.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/device_i.h"
#include "src/pciexp_i.h"
#include "tests/platform/fake_firmware.h"

namespace {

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

TEST(OsStartTest, ThreeRootBridgesGiveThreeRowsInHandleOrderAfterOneRetriedSearch) {
  fake::Firmware fw;
  fw.machine.clock().SetTscHz(2500000000ull);
  fw.AddRootBridge(0, 0x00, 0x7F);
  fw.AddRootBridge(0, 0x80, 0xFF);
  fw.AddRootBridge(1, 0x00, 0x3F);
  DirtyTables();

  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);

  ASSERT_EQ(AdlOsGlobals.RootBridgeCount, 3u);
  EXPECT_EQ(AdlOsGlobals.RootBridges[0].Protocol, &fw.root_bridges[0]->protocol);
  EXPECT_EQ(AdlOsGlobals.RootBridges[1].FirstBus, 0x80);
  EXPECT_EQ(AdlOsGlobals.RootBridges[1].LastBus, 0xFF);
  EXPECT_EQ(AdlOsGlobals.RootBridges[2].Protocol->SegmentNumber, 1u);
  EXPECT_EQ(AdlOsGlobals.RootBridges[2].LastBus, 0x3F);
  EXPECT_EQ(fw.locate_handle_calls, 2);
  EXPECT_EQ(fw.locate_handle_sizes, (std::vector<UINTN>{8, 24}));
  EXPECT_EQ(AdlOsGlobals.CurrentRootBridge, 0);
  EXPECT_EQ(AdlOsGetTicksPerMicrosecond(), 2500u);
  EXPECT_EQ(fw.stalls, (std::vector<UINT64>{100000}));
  ExpectTablesEmpty(true);
  // The failure text is registered even on success.
  EXPECT_STREQ(AdlGetStatusText(0xC86A8001u), "Initialization Failed");

  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_TRUE(fw.live_pool.empty()) << "handle buffer and root-bridge table go back to the pool";
}

TEST(OsStartTest, NoRootBridgeFailsStartYetEmptiesTheLibraryTables) {
  fake::Firmware fw;
  DirtyTables();
  EXPECT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0xC86A8001u);
  ExpectTablesEmpty(false);
  EXPECT_EQ(AdlDmaAllocationTable[49999].InUse, 1u) << "the DMA table is emptied only after a successful start";
  EXPECT_EQ(AdlOsGetTicksPerMicrosecond(), 0u);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  EXPECT_TRUE(fw.live_pool.empty());
}

TEST(OsStartTest, RootBridgeProtocolRefusedFailsStartAndLeavesNoTable) {
  fake::Firmware fw;
  fw.AddRootBridge(0, 0, 0xFF);
  fw.fail_root_bridge_handle_protocol = true;
  EXPECT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0xC86A8001u);
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
  EXPECT_TRUE(fw.live_pool.empty());
}

TEST(OsStartTest, PoolExhaustionFailsStart) {
  fake::Firmware fw;
  fw.AddRootBridge(0, 0, 0xFF);
  fw.fail_pool = true;
  EXPECT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0xC86A8001u);
}

TEST(OsStartTest, FirmwareBelowOnePointTenUsesDeviceIo) {
  fake::Firmware fw(0x00010002);
  fw.AddDeviceIo();
  fw.AddRootBridge(0, 0, 0xFF);
  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);
  EXPECT_EQ(AdlOsGlobals.DeviceIo, &fw.device_io);
  EXPECT_EQ(AdlOsGlobals.RootBridges, nullptr);
  EXPECT_EQ(fw.locate_handle_calls, 0);
  EXPECT_EQ(AdlOsDeinitialize(), 0u);
}

TEST(OsStartTest, DeviceIoMissingFailsStart) {
  fake::Firmware fw(0x00010002);
  EXPECT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0xC86A8001u);
}

TEST(OsStartTest, BusRangeComesFromTheBusDescriptorOrCoversAllBuses) {
  fake::Firmware fw;
  fake::RootBridge &high = fw.AddRootBridge(0, 0x80, 0xFF);
  fake::RootBridge &none = fw.AddRootBridgeWithoutBusRange(0);
  fake::RootBridge &failing = fw.AddRootBridge(0, 0x10, 0x20);
  failing.configuration_fails = true;
  struct Case {
    fake::RootBridge *bridge;
    uint16_t first, last;
  } cases[] = {{&high, 128, 255}, {&none, 0, 255}, {&failing, 0, 255}};
  for (const Case &c : cases) {
    uint16_t first = 1, last = 1;
    _AdlOsGetRootBridgeBusRange(&c.bridge->protocol, &first, &last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(OsStartTest, FixedAnswers) {
  uint32_t code = 0, sub = 0;
  EXPECT_EQ(AdlOsGetMaxBufferSize(), 0x10000u);
  EXPECT_TRUE(AdlOsIsDmaMemoryDirect());
  EXPECT_TRUE(AdlOsIsPortIoAllowed());
  EXPECT_TRUE(AdlOsGetPlatformCode(&code));
  EXPECT_EQ(code, 18u);
  EXPECT_TRUE(AdlOsGetPlatformCode(nullptr));
  EXPECT_EQ(AdlOsGetPlatformSubCode(&sub), 0u);
  EXPECT_EQ(sub, 9u);
  static uint64_t seen = 0;
  EXPECT_EQ(AdlOsRunFunction([](uint64_t v) { seen = v; }, 42, 7), 0u);
  EXPECT_EQ(seen, 42u);
  EXPECT_EQ(AdlOsRunFunction(nullptr, 1, 0), 0u);
}
