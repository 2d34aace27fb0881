/*
 * Checks that the simulated machine shows the same PCI configuration spaces through a UEFI root
 * bridge protocol, an ECAM window in physical memory, per-function PCI I/O protocols and the older
 * device I/O protocol. The fixture registers two functions with the machine: one at 0:31.0 with an
 * extended-space dword and a writable dword at 0x40, and one at 3:0.0 with a writable command
 * register, a memory BAR and an I/O BAR. It then opens a 64-bus ECAM window at kEcamBase. Each
 * test builds its protocol objects against that fixture. Port and MMIO models are mapped into the
 * machine by the tests that need them, so BAR accesses reach them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/device_io.h"
#include "sim/pci/pci_io.h"
#include "sim/pci/root_bridge.h"
#include "uefi/cpu.h"

namespace {

constexpr uint64_t kEcamBase = 0xE0000000;

// Builds a root bridge PCI address: bus in bits 31..24, device in 23..16, function in 15..8. A
// register below 0x100 goes in the low byte; a larger one moves to bits 63..32. For example, (0,
// 31, 0, 0x100) gives 0x1F0000 | 0x100 << 32.
UINT64 PciAddress(uint8_t bus, uint8_t dev, uint8_t fn, uint32_t reg) {
  UINT64 a = static_cast<UINT64>(bus) << 24 | dev << 16 | fn << 8;
  return reg < 0x100 ? a | reg : a | static_cast<UINT64>(reg) << 32;
}

class PciTest : public ::testing::Test {
 protected:
  PciTest() : firmware(machine), lpc(0x8086, 0x9D4E), nic(0x8086, 0x15BB) {
    firmware.console().SetHostOutput(nullptr);
    // Set stores a value. SetWritable gives the mask of bits that configuration writes may change.
    lpc.Set(0x100, 4, 0x12345678);  // extended space
    lpc.SetWritable(0x40, 4, 0xFFFFFFFF);
    machine.AddPciFunction({0, 0, 31, 0}, &lpc);
    nic.SetWritable(0x04, 2, 0x0007);
    // With writable bits 0xFFFE0000, the low 17 bits read back fixed, which sizes the BAR at
    // 0x20000 bytes.
    nic.Set(0x10, 4, 0xF7000000);  // 128 KB memory BAR
    nic.SetWritable(0x10, 4, 0xFFFE0000);
    // Bit 0 marks an I/O BAR at 0xE000. The writable mask 0xFFFFFFE0 leaves five fixed bits, so
    // the BAR spans 32 ports.
    nic.Set(0x18, 4, 0x0000E001);  // 32-port I/O BAR
    nic.SetWritable(0x18, 4, 0xFFFFFFE0);
    machine.AddPciFunction({0, 3, 0, 0}, &nic);
    machine.SetEcamWindow(kEcamBase, 64);
  }

  sim::Machine machine;
  sim::Firmware firmware;
  sim::PciFunction lpc, nic;
};

TEST_F(PciTest, RootBridgeAndEcamWindowShowTheSameConfigurationSpaces) {
  sim::RootBridge bridge(firmware, 0, 0, 255);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = bridge.Protocol();
  struct Case {
    uint8_t bus, dev, fn;
    uint32_t reg;
  } cases[] = {{0, 31, 0, 0x00}, {0, 31, 0, 0x100}, {3, 0, 0, 0x10}, {0, 30, 0, 0x00}, {63, 1, 7, 0xFFC}};
  for (const Case &c : cases) {
    UINT32 via_bridge = 0;
    ASSERT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint32, PciAddress(c.bus, c.dev, c.fn, c.reg), 1, &via_bridge), EFI_SUCCESS);
    // ECAM offset = bus << 20 | device << 15 | function << 12 | register. For example, 3:0.0
    // register 0x10 lands at 0xE0300010.
    uint64_t ecam = kEcamBase + (uint64_t{c.bus} << 20 | c.dev << 15 | c.fn << 12 | c.reg);
    EXPECT_EQ(CpuReadPhysical32(ecam), via_bridge) << int(c.bus) << ":" << int(c.dev) << "." << int(c.fn);
  }
  // Offset 0x40 of 0:31.0 was made writable, so a write through the window must show through the
  // bridge.
  CpuWritePhysical32(kEcamBase + (31 << 15) + 0x40, 0xA5A5A5A5);
  UINT32 value = 0;
  rb->Pci.Read(rb, EfiPciIoWidthUint32, PciAddress(0, 31, 0, 0x40), 1, &value);
  EXPECT_EQ(value, 0xA5A5A5A5u) << "the window is a live view";

  // After the move, the old base reads as all ones and only the new one decodes.
  machine.SetEcamWindow(0xF0000000, 64);  // the host bridge moved it
  EXPECT_EQ(CpuReadPhysical32(0xF0000000 + (31 << 15)), 0x9D4E8086u);
  EXPECT_EQ(CpuReadPhysical32(kEcamBase + (31 << 15)), 0xFFFFFFFFu);
  // Bus 64 is one past the 64 buses the window was given.
  EXPECT_EQ(CpuReadPhysical32(0xF0000000 + (64u << 20)), 0xFFFFFFFFu) << "64 buses end the window";
}

TEST_F(PciTest, RootBridgeConfigurationAccessHonoursWidthsCountsAndItsBuses) {
  sim::RootBridge bridge(firmware, 0, 0, 0x3F);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = bridge.Protocol();
  UINT16 ids[2] = {};
  // A count of 2 at 16-bit width reads successive registers: the vendor id, then the device id.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint16, PciAddress(0, 31, 0, 0), 2, ids), EFI_SUCCESS);
  EXPECT_EQ(ids[0], 0x8086);
  EXPECT_EQ(ids[1], 0x9D4E);
  UINT64 both = 0;
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint64, PciAddress(0, 31, 0, 0), 1, &both), EFI_SUCCESS);
  EXPECT_EQ(both & 0xFFFFFFFF, 0x9D4E8086u);
  UINT8 same[3] = {};
  // The FIFO width keeps the address fixed, so all three bytes come from offset 1, the high byte
  // of the vendor id.
  ASSERT_EQ(rb->Pci.Read(rb, EfiPciIoWidthFifoUint8, PciAddress(0, 31, 0, 1), 3, same), EFI_SUCCESS);
  EXPECT_EQ(same[0], 0x80);
  EXPECT_EQ(same[2], 0x80);
  UINT32 v;
  // This bridge was given buses 0 to 0x3F, so bus 0x40 is refused.
  EXPECT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint32, PciAddress(0x40, 0, 0, 0), 1, &v), EFI_INVALID_PARAMETER)
      << "bus outside the root bridge";
  // Offset 2 is not aligned for a 32-bit read.
  EXPECT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint32, PciAddress(0, 31, 0, 2), 1, &v), EFI_INVALID_PARAMETER)
      << "unaligned";
  EXPECT_EQ(rb->Pci.Read(rb, EfiPciIoWidthMaximum, PciAddress(0, 31, 0, 0), 1, &v), EFI_INVALID_PARAMETER);
  // After InjectFailure, the named protocol call returns the given status instead of reading.
  firmware.InjectFailure("PciRootBridgeIo.Pci.Read", EFI_DEVICE_ERROR);
  EXPECT_EQ(rb->Pci.Read(rb, EfiPciIoWidthUint32, PciAddress(0, 31, 0, 0), 1, &v), EFI_DEVICE_ERROR);
}

TEST_F(PciTest, ConfigurationListsTheBusRangeAsQwordDescriptorsClosedByTheEndTag) {
  sim::RootBridge bridge(firmware, 1, 0x80, 0xFF);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = bridge.Protocol();
  EXPECT_EQ(rb->SegmentNumber, 1u);
  void *resources = nullptr;
  ASSERT_EQ(rb->Configuration(rb, &resources), EFI_SUCCESS);
  const UINT8 *d = static_cast<const UINT8 *>(resources);
  int bus_descriptors = 0;
  // Each QWORD address space descriptor is 3 header bytes plus the 0x2B-byte body, 46 in all. The
  // list ends at the end tag 0x79.
  for (; d[0] != 0x79; d += 46) {
    ASSERT_EQ(d[0], 0x8A);
    ASSERT_EQ(d[1] | d[2] << 8, 0x2B);
    // Resource type 2 is a bus number range. Its minimum is at byte 14 and its maximum at byte 22
    // of the descriptor.
    if (d[3] != 2) continue;
    ++bus_descriptors;
    UINT64 min, max;
    std::memcpy(&min, d + 14, 8);
    std::memcpy(&max, d + 22, 8);
    EXPECT_EQ(min, 0x80u);
    EXPECT_EQ(max, 0xFFu);
  }
  EXPECT_EQ(bus_descriptors, 1);
}

// Reads of port 0xE004 return a count that rises by one per read, and other ports read 0. Every
// write is kept in order with its port.
class Latch : public sim::PortDevice {
 public:
  uint32_t PortRead(uint16_t port, unsigned) override { return port == 0xE004 ? ++reads : 0; }
  void PortWrite(uint16_t port, unsigned, uint32_t value) override { writes.push_back({port, value}); }
  uint32_t reads = 0;
  std::vector<std::pair<uint16_t, uint32_t>> writes;
};

TEST_F(PciTest, RootBridgePortAccessReachesThePortModel) {
  Latch latch;
  machine.MapPorts(0xE000, 32, &latch);
  sim::RootBridge bridge(firmware, 0, 0, 255);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rb = bridge.Protocol();
  UINT32 values[3] = {};
  ASSERT_EQ(rb->Io.Read(rb, EfiPciIoWidthFifoUint32, 0xE004, 3, values), EFI_SUCCESS);
  // Three FIFO reads of the same port return 1, 2 and 3, so the last one is 3.
  EXPECT_EQ(values[2], 3u) << "a FIFO read stays on one port";
  UINT8 fill = 0x5A;
  // The fill width writes the one value to successive ports, 0xE010 and then 0xE011.
  ASSERT_EQ(rb->Io.Write(rb, EfiPciIoWidthFillUint8, 0xE010, 2, &fill), EFI_SUCCESS);
  ASSERT_EQ(latch.writes.size(), 2u);
  EXPECT_EQ(latch.writes[1], (std::pair<uint16_t, uint32_t>{0xE011, 0x5A}));
  // A 16-bit read at 0xFFFF would run past the top of the port space.
  EXPECT_EQ(rb->Io.Read(rb, EfiPciIoWidthUint16, 0xFFFF, 1, values), EFI_INVALID_PARAMETER);
}

TEST_F(PciTest, PciIoReachesBarsRelativeOrPassedThrough) {
  // One device for each registered function. The comment below relies on the function at bus 0
  // coming before the one at bus 3.
  std::vector<std::unique_ptr<sim::PciIoDevice>> all = sim::InstallPciIoForAllFunctions(firmware);
  ASSERT_EQ(all.size(), 2u);
  EFI_PCI_IO_PROTOCOL *io = all[1]->Protocol();  // the NIC at 3:0.0 comes second
  UINTN seg, bus, dev, fn;
  ASSERT_EQ(io->GetLocation(io, &seg, &bus, &dev, &fn), EFI_SUCCESS);
  EXPECT_EQ(bus, 3u);
  EXPECT_EQ(dev, 0u);

  struct Regs : sim::MmioDevice {
    uint64_t MmioRead(uint64_t offset, unsigned) override { return offset == 0x8 ? 0xABCD : 0; }
    void MmioWrite(uint64_t offset, unsigned, uint64_t v) override { last = {offset, v}; }
    std::pair<uint64_t, uint64_t> last;
  } regs;
  // Covers exactly the 128 KB memory BAR at its base.
  machine.MapMmio(0xF7000000, 0x20000, &regs);
  UINT32 bar_relative = 0, absolute = 0;
  // BAR index 0 takes an offset from the BAR base. Index 0xFF is the UEFI pass-through value, so
  // 0xF7000008 is used as an absolute address.
  ASSERT_EQ(io->Mem.Read(io, EfiPciIoWidthUint32, 0, 0x8, 1, &bar_relative), EFI_SUCCESS);
  ASSERT_EQ(io->Mem.Read(io, EfiPciIoWidthUint32, 0xFF, 0xF7000008, 1, &absolute), EFI_SUCCESS);
  EXPECT_EQ(bar_relative, 0xABCDu);
  EXPECT_EQ(absolute, 0xABCDu);
  UINT32 v = 7;
  // 0x1FFFC is the last dword inside the BAR. 0x20000 is one past it.
  ASSERT_EQ(io->Mem.Write(io, EfiPciIoWidthUint32, 0, 0x1FFFC, 1, &v), EFI_SUCCESS);
  EXPECT_EQ(regs.last, (std::pair<uint64_t, uint64_t>{0x1FFFC, 7}));
  EXPECT_EQ(io->Mem.Write(io, EfiPciIoWidthUint32, 0, 0x20000, 1, &v), EFI_INVALID_PARAMETER) << "past the BAR";
  // Index 2 is the BAR at 0x18, the I/O one. Index 1 is the BAR at 0x14, which reads zero.
  EXPECT_EQ(io->Mem.Read(io, EfiPciIoWidthUint32, 2, 0, 1, &v), EFI_UNSUPPORTED) << "BAR 2 is an I/O BAR";
  EXPECT_EQ(io->Mem.Read(io, EfiPciIoWidthUint32, 1, 0, 1, &v), EFI_UNSUPPORTED) << "BAR 1 is absent";

  Latch latch;
  machine.MapPorts(0xE000, 32, &latch);
  // I/O BAR 2 starts at port 0xE000, so offset 4 is the latch's counting port. This is its first
  // read, so it returns 1.
  ASSERT_EQ(io->Io.Read(io, EfiPciIoWidthUint32, 2, 4, 1, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 1u);
}

TEST_F(PciTest, PciIoAttributesDriveTheCommandRegisterAndBuffersLieBelow4Gb) {
  sim::PciIoDevice device(firmware, {0, 3, 0, 0});
  EFI_PCI_IO_PROTOCOL *io = device.Protocol();
  ASSERT_EQ(io->Attributes(io, EfiPciIoAttributeOperationEnable,
                           EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER, nullptr),
            EFI_SUCCESS);
  // Memory space is command bit 1 and bus master is bit 2, giving 0x6. Disabling bus master leaves
  // 0x2.
  EXPECT_EQ(nic.Get(0x04, 2), 0x6u);
  UINT64 now = 0;
  io->Attributes(io, EfiPciIoAttributeOperationGet, 0, &now);
  EXPECT_EQ(now, UINT64{EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER});
  io->Attributes(io, EfiPciIoAttributeOperationDisable, EFI_PCI_IO_ATTRIBUTE_BUS_MASTER, nullptr);
  EXPECT_EQ(nic.Get(0x04, 2), 0x2u);

  void *buffer = nullptr;
  ASSERT_EQ(io->AllocateBuffer(io, AllocateAnyPages, EfiBootServicesData, 4, &buffer, 0), EFI_SUCCESS);
  uint64_t address = reinterpret_cast<uint64_t>(buffer);
  EXPECT_EQ(address % 4096, 0u);
  // Four 4 KB pages, page aligned, all below 4 GB.
  EXPECT_LT(address + 4 * 4096, 1ull << 32);
  EXPECT_EQ(device.LiveBuffers(), 1u);
  EXPECT_EQ(io->FreeBuffer(io, 4, buffer), EFI_SUCCESS);
  EXPECT_EQ(device.LiveBuffers(), 0u);
  // Only boot services or runtime services data may be asked for, so loader data is refused.
  EXPECT_EQ(io->AllocateBuffer(io, AllocateAnyPages, EfiLoaderData, 1, &buffer, 0), EFI_INVALID_PARAMETER);
}

TEST_F(PciTest, DeviceIoOfOldFirmwareIsFoundByItsEndOnlyPathAndReadsTheSameSpaces) {
  sim::DeviceIo device_io(firmware);
  // A path made only of the end node (type 0x7F, subtype 0xFF, length 4) matches the device I/O
  // handle.
  static UINT8 end_only[] = {0x7F, 0xFF, 4, 0};
  EFI_DEVICE_PATH *path = reinterpret_cast<EFI_DEVICE_PATH *>(end_only);
  EFI_GUID guid = EFI_DEVICE_IO_PROTOCOL_GUID;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(firmware.SystemTable()->BootServices->LocateDevicePath(&guid, &path, &handle), EFI_SUCCESS);
  EXPECT_EQ(handle, device_io.Handle());
  EFI_DEVICE_IO_INTERFACE *dio = device_io.Protocol();
  UINT32 id = 0;
  ASSERT_EQ(dio->Pci.Read(dio, IO_UINT32, EFI_PCI_ADDRESS(0, 31, 0), 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0x9D4E8086u);
  // Two bytes into the register is misaligned for a 32-bit read.
  EXPECT_EQ(dio->Pci.Read(dio, IO_UINT32, EFI_PCI_ADDRESS(0, 31, 0) + 2, 1, &id), EFI_INVALID_PARAMETER);
}

}  // namespace
