/*
 * Tests the platform layer's port and MMIO accessors on a simulated platform, both for firmware
 * with PCI root bridges and for older firmware with only a Device I/O protocol. Latch and
 * Registers are simulated devices that log each access's space, direction and width into a shared
 * Seen list. This lets the tests check that each accessor reaches the device at its own width and
 * which firmware protocol call carried it. Each test maps its devices, starts the platform with
 * Start(), and calls AdlOsDeinitialize at the end. The fixture's PlatformGlobals member restores
 * the layer's globals.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/adl_io.h"
#include "platform/adl_os.h"
#include "sim/pci/device_io.h"
#include "tests/platform/sim_platform.h"
#include "tests/support/platform_globals.h"

namespace {

using platform_test::RefuseAccess;
using platform_test::SimPlatform;

// What the devices saw: port or memory, direction and width in bytes.
struct Seen {
  char space;  // 'p' port, 'm' memory
  bool write;
  unsigned width;
  bool operator==(const Seen &o) const { return space == o.space && write == o.write && width == o.width; }
};

// A port that remembers what was written to it.
struct Latch : sim::PortDevice {
  explicit Latch(std::vector<Seen> *seen = nullptr) : seen(seen) {}
  // The port number is ignored, so every port mapped to one Latch shares a single value.
  uint32_t PortRead(uint16_t, unsigned width) override {
    if (seen) seen->push_back({'p', false, width});
    return value;
  }
  void PortWrite(uint16_t, unsigned width, uint32_t v) override {
    if (seen) seen->push_back({'p', true, width});
    value = v;
  }
  std::vector<Seen> *seen;
  uint32_t value = 0;
};

// A register file that keeps what was written, per offset.
struct Registers : sim::MmioDevice {
  explicit Registers(std::vector<Seen> *seen = nullptr) : seen(seen) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    if (seen) seen->push_back({'m', false, width});
    // Offsets are relative to the mapped base. An offset never written reads 0, because operator[]
    // inserts a zero entry.
    return values[offset];
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    if (seen) seen->push_back({'m', true, width});
    values[offset] = value;
  }
  std::vector<Seen> *seen;
  std::map<uint64_t, uint64_t> values;
};

}  // namespace

// The platform layer's globals go back as each test found them.
class IoTest : public ::testing::Test {
  testing_support::PlatformGlobals platform_globals_;
};

TEST_F(IoTest, PortAccessesGoToTheFirstRootBridge) {
  SimPlatform sim;
  sim.AddRootBridge(0, 0, 0x7F);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *second = sim.AddRootBridge(0, 0x80, 0xFF).Protocol();
  // The second bridge refuses I/O, so a successful access proves it went through the first bridge.
  second->Io.Read = second->Io.Write = RefuseAccess;
  std::vector<Seen> seen;
  Latch reset(&seen);
  sim.machine.MapPorts(0xCF9, 1, &reset);
  ASSERT_EQ(sim.Start(), 0u);

  EXPECT_TRUE(AdlOsWritePort8(0xCF9, 0x0E));
  EXPECT_EQ(reset.value, 0x0Eu);
  EXPECT_EQ(AdlOsReadPort8(0xCF9), 0x0E);
  EXPECT_EQ(seen, (std::vector<Seen>{{'p', true, 1}, {'p', false, 1}}));
  EXPECT_EQ(sim.firmware.Calls("PciRootBridgeIo.Io.Write"), 1u);
  AdlOsDeinitialize();
}

// Both kinds of firmware: the root bridges of 1.10 and later, and the Device I/O protocol before.
TEST_F(IoTest, EveryAccessorPassesItsWidth) {
  struct Firmware {
    UINT32 revision;
    const char *protocol;
  };
  // The older revision offers no root bridges, so the layer must use the Device I/O protocol.
  for (const Firmware &f : {Firmware{sim::Firmware::kDefaultRevision, "PciRootBridgeIo"}, Firmware{0x00010002, "DeviceIo"}}) {
    SCOPED_TRACE(f.protocol);
    SimPlatform sim(f.revision);
    std::unique_ptr<sim::DeviceIo> device_io;
    if (f.revision < 0x0001000A) {
      // The DeviceIo object is created before Start and lives until the end of the iteration,
      // covering every access below.
      device_io = std::make_unique<sim::DeviceIo>(sim.firmware);
    } else {
      sim.AddRootBridge(0, 0, 0xFF);
    }
    std::vector<Seen> seen;
    Registers registers(&seen);
    sim.machine.MapMmio(0x200000, 0x1000, &registers);
    Latch port(&seen);
    // All four ports map to one Latch, so 16- and 32-bit reads return the whole value just
    // written.
    sim.machine.MapPorts(0x500, 4, &port);
    ASSERT_EQ(sim.Start(), 0u);

    EXPECT_TRUE(AdlOsWritePort8(0x500, 0xA5));
    EXPECT_EQ(AdlOsReadPort8(0x500), 0xA5);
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

    // Each write is followed by its read, ports at widths 1, 2, 4, then memory at 4, 2, 1.
    EXPECT_EQ(seen, (std::vector<Seen>{{'p', true, 1},
                                       {'p', false, 1},
                                       {'p', true, 2},
                                       {'p', false, 2},
                                       {'p', true, 4},
                                       {'p', false, 4},
                                       {'m', true, 4},
                                       {'m', false, 4},
                                       {'m', true, 2},
                                       {'m', false, 2},
                                       {'m', true, 1},
                                       {'m', false, 1}}));
    const std::string protocol = f.protocol;
    // Three calls per direction and space, one for each width.
    EXPECT_EQ(sim.firmware.Calls(protocol + ".Io.Write"), 3u);
    EXPECT_EQ(sim.firmware.Calls(protocol + ".Io.Read"), 3u);
    EXPECT_EQ(sim.firmware.Calls(protocol + ".Mem.Write"), 3u);
    EXPECT_EQ(sim.firmware.Calls(protocol + ".Mem.Read"), 3u);
    AdlOsDeinitialize();
  }
}

TEST_F(IoTest, WritesTheFirmwareRefusesAnswerFalse) {
  SimPlatform sim;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = sim.AddRootBridge(0, 0, 0xFF).Protocol();
  ASSERT_EQ(sim.Start(), 0u);
  // The writes are refused after Start and still answer false, so the layer calls through the
  // protocol's function pointers at each access.
  bridge->Io.Write = bridge->Mem.Write = RefuseAccess;
  EXPECT_FALSE(AdlOsWritePort8(0xCF9, 0x0E));
  EXPECT_FALSE(AdlOsWritePort16(0x500, 1));
  EXPECT_FALSE(AdlOsWritePort32(0x500, 1));
  EXPECT_FALSE(AdlOsWriteMmio8(0x200000, 1));
  EXPECT_FALSE(AdlOsWriteMmio16(0x200000, 1));
  EXPECT_FALSE(AdlOsWriteMmio32(0x200000, 1));
  AdlOsDeinitialize();
}

TEST_F(IoTest, DeviceIoFirmwareTakesPortAndMemoryAccesses) {
  SimPlatform sim(0x00010002);
  sim::DeviceIo device_io(sim.firmware);
  Latch port;
  sim.machine.MapPorts(0xCF9, 1, &port);
  Registers registers;
  sim.machine.MapMmio(0x300000, 0x1000, &registers);
  ASSERT_EQ(sim.Start(), 0u);

  EXPECT_TRUE(AdlOsWritePort8(0xCF9, 0x0A));
  EXPECT_TRUE(AdlOsWriteMmio32(0x300000, 0x11223344));
  EXPECT_EQ(AdlOsReadMmio32(0x300000), 0x11223344u);
  EXPECT_EQ(port.value, 0x0Au);
  EXPECT_EQ(sim.firmware.Calls("DeviceIo.Io.Write"), 1u);
  EXPECT_EQ(sim.firmware.Calls("DeviceIo.Mem.Write"), 1u);
  EXPECT_EQ(sim.firmware.Calls("DeviceIo.Mem.Read"), 1u);
  AdlOsDeinitialize();
}

TEST_F(IoTest, AccessesDuringAWalkGoToTheRootBridgeBeingWalked) {
  SimPlatform sim;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *first = sim.AddRootBridge(0, 0, 0x7F).Protocol();
  sim.AddRootBridge(0, 0x80, 0xFF);
  Latch port;
  port.value = 0x5A;
  sim.machine.MapPorts(0x80, 1, &port);
  ASSERT_EQ(sim.Start(), 0u);
  first->Io.Read = RefuseAccess;
  // Index 1 selects the second bridge. The first refuses reads, so reading 0x5A proves the access
  // followed CurrentRootBridge.
  AdlOsGlobals.CurrentRootBridge = 1;
  EXPECT_EQ(AdlOsReadPort8(0x80), 0x5A);
  AdlOsGlobals.CurrentRootBridge = 0;
  AdlOsDeinitialize();
}
