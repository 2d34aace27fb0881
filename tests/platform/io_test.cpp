#include <gtest/gtest.h>

#include <map>

#include "platform/adl_io.h"
#include "platform/adl_os.h"
#include "tests/platform/fake_firmware.h"

namespace {

// A port that remembers what was written to it.
struct Latch : sim::PortDevice {
  uint32_t value = 0;
  uint32_t PortRead(uint16_t, unsigned) override { return value; }
  void PortWrite(uint16_t, unsigned, uint32_t v) override { value = v; }
};

// A register file that keeps what was written, per offset.
struct Registers : sim::MmioDevice {
  std::map<uint64_t, uint64_t> values;
  uint64_t MmioRead(uint64_t offset, unsigned) override { return values[offset]; }
  void MmioWrite(uint64_t offset, unsigned, uint64_t value) override { values[offset] = value; }
};

}  // namespace

TEST(IoTest, RootBridgePortWriteGoesToTheFirstRootBridgeWithWidthAndCountOne) {
  fake::Firmware fw;
  fw.AddRootBridge(0, 0, 0x7F);
  fw.AddRootBridge(0, 0x80, 0xFF);
  Latch reset;
  fw.machine.MapPorts(0xCF9, 1, &reset);
  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);
  fw.accesses.clear();

  EXPECT_TRUE(AdlOsWritePort8(0xCF9, 0x0E));
  ASSERT_EQ(fw.accesses.size(), 1u);
  EXPECT_EQ(fw.accesses[0].kind, fake::Access::kIo);
  EXPECT_TRUE(fw.accesses[0].write);
  EXPECT_EQ(fw.accesses[0].width, 0);
  EXPECT_EQ(fw.accesses[0].address, 0xCF9u);
  EXPECT_EQ(fw.accesses[0].protocol, &fw.root_bridges[0]->protocol);
  EXPECT_EQ(reset.value, 0x0Eu);
  EXPECT_EQ(AdlOsReadPort8(0xCF9), 0x0E);
  AdlOsDeinitialize();
}

TEST(IoTest, EveryAccessorPassesItsWidthCode) {
  fake::Firmware fw;
  fw.AddRootBridge(0, 0, 0xFF);
  Registers registers;
  fw.machine.MapMmio(0x200000, 0x1000, &registers);
  Latch port;
  fw.machine.MapPorts(0x500, 1, &port);
  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);
  fw.accesses.clear();

  EXPECT_TRUE(AdlOsWritePort16(0x500, 0xBEEF));
  EXPECT_EQ(AdlOsReadPort16(0x500), 0xBEEF);
  EXPECT_TRUE(AdlOsWritePort32(0x500, 0x12345678));
  EXPECT_EQ(AdlOsReadPort32(0x500), 0x12345678u);
  EXPECT_TRUE(AdlOsWriteMmio32(0x200010, 0xCAFEF00D));
  EXPECT_EQ(AdlOsReadMmio32(0x200010), 0xCAFEF00Du);
  EXPECT_TRUE(AdlOsWriteMmio16(0x200020, 0xA55A));
  EXPECT_EQ(AdlOsReadMmio16(0x200020), 0xA55A);
  EXPECT_TRUE(AdlOsWriteMmio8(0x200030, 0x7E));
  EXPECT_EQ(AdlOsReadMmio8(0x200030), 0x7E);

  const int widths[] = {1, 1, 2, 2, 2, 2, 1, 1, 0, 0};
  ASSERT_EQ(fw.accesses.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(fw.accesses[i].width, widths[i]) << i;
  EXPECT_EQ(fw.accesses[5].kind, fake::Access::kMem);
  AdlOsDeinitialize();
}

TEST(IoTest, DeviceIoFirmwareTakesPortAndMemoryAccesses) {
  fake::Firmware fw(0x00010002);
  fw.AddDeviceIo();
  Latch port;
  fw.machine.MapPorts(0xCF9, 1, &port);
  Registers registers;
  fw.machine.MapMmio(0x300000, 0x1000, &registers);
  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);
  fw.accesses.clear();

  EXPECT_TRUE(AdlOsWritePort8(0xCF9, 0x0A));
  EXPECT_TRUE(AdlOsWriteMmio32(0x300000, 0x11223344));
  EXPECT_EQ(AdlOsReadMmio32(0x300000), 0x11223344u);
  ASSERT_EQ(fw.accesses.size(), 3u);
  for (const fake::Access &a : fw.accesses) EXPECT_EQ(a.protocol, &fw.device_io);
  EXPECT_EQ(port.value, 0x0Au);
}

TEST(IoTest, AccessesDuringAWalkGoToTheRootBridgeBeingWalked) {
  fake::Firmware fw;
  fw.AddRootBridge(0, 0, 0x7F);
  fw.AddRootBridge(0, 0x80, 0xFF);
  ASSERT_EQ(AdlOsInitialize(fw.image_handle, &fw.system_table), 0u);
  fw.accesses.clear();
  AdlOsGlobals.CurrentRootBridge = 1;
  AdlOsReadPort8(0x80);
  AdlOsGlobals.CurrentRootBridge = 0;
  ASSERT_EQ(fw.accesses.size(), 1u);
  EXPECT_EQ(fw.accesses[0].protocol, &fw.root_bridges[1]->protocol);
}
