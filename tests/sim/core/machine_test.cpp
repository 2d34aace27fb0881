/*
 * Tests the machine core. MMIO windows send accesses to their device, and unclaimed memory reads
 * as all ones. PCI functions are found only by their whole segment, bus, device and function
 * address, and a write mask limits which bits can change. Each access moves the virtual clock one
 * fixed step, and a set of counters exists at zero from construction.
 */
#include "sim/core/machine.h"

#include <gtest/gtest.h>

#include <iterator>

#include "uefi/cpu.h"

namespace {

// Only offset 4 holds a value; other offsets read 0 and ignore writes.
class Register : public sim::MmioDevice {
 public:
  uint64_t MmioRead(uint64_t offset, unsigned) override { return offset == 4 ? value : 0; }
  void MmioWrite(uint64_t offset, unsigned, uint64_t v) override {
    if (offset == 4) value = v;
  }
  uint64_t value = 0;
};

TEST(Machine, DeviceRangesDispatchAndUnclaimedReadsAllOnes) {
  sim::Machine machine;
  Register reg;
  machine.MapMmio(0xFED00000, 0x1000, &reg);
  // 0xFED00004 is offset 4 inside the window at 0xFED00000, so it reaches the stored value.
  CpuWritePhysical32(0xFED00004, 0x12345678);
  EXPECT_EQ(reg.value, 0x12345678u);
  EXPECT_EQ(CpuReadPhysical32(0xFED00004), 0x12345678u);
  // 0xFEE00000 lies outside the 0x1000 window, so this read is unclaimed and is counted once.
  EXPECT_EQ(CpuReadPhysical32(0xFEE00000), 0xFFFFFFFFu);
  EXPECT_EQ(machine.counters()["mem.unclaimed"], 1u);
}

TEST(Machine, AbsentPciFunctionReadsAllOnesAndWriteMaskHolds) {
  sim::Machine machine;
  sim::PciFunction lpc(0x8086, 0x9CC7);
  // Only bit 0 of the byte at 0xDC can change, so the later write of 0xFF reads back as 0x01.
  lpc.SetWritable(0xDC, 1, 0x01);
  machine.AddPciFunction({0, 0, 31, 0}, &lpc);
  // Dword 0 holds the device id in the high half and the vendor id in the low half: 0x9CC7 << 16 |
  // 0x8086.
  EXPECT_EQ(machine.ConfigRead({0, 0, 31, 0}, 0, 4), 0x9CC78086u);
  // A 2-byte read of an absent function gives all ones for that width, 0xFFFF.
  EXPECT_EQ(machine.ConfigRead({0, 0, 30, 0}, 0, 2), 0xFFFFu);
  machine.ConfigWrite({0, 0, 31, 0}, 0xDC, 1, 0xFF);
  EXPECT_EQ(lpc.Get(0xDC, 1), 0x01u);
}

// Functions are found by their full address: neighbours on the bus, the last slot of the last
// bus, other segments, and a function taken away and put back.
TEST(Machine, PciFunctionsAreFoundByTheirWholeAddress) {
  sim::Machine machine;
  sim::PciFunction a(0x8086, 0x0001), b(0x8086, 0x0002), c(0x8086, 0x0003), d(0x8086, 0x0004);
  machine.AddPciFunction({0, 0, 31, 0}, &a);
  machine.AddPciFunction({0, 255, 31, 7}, &b);
  machine.AddPciFunction({1, 0, 31, 0}, &c);
  machine.AddPciFunction({0, 3, 0, 1}, &d);
  // Each absent address differs from a mapped one in a single part: the function, device, bus or
  // segment.
  const struct {
    sim::PciAddress where;
    uint32_t ids;
  } reads[] = {
      {{0, 0, 31, 0}, 0x00018086}, {{0, 255, 31, 7}, 0x00028086}, {{1, 0, 31, 0}, 0x00038086},
      {{0, 3, 0, 1}, 0x00048086},  {{0, 0, 31, 1}, 0xFFFFFFFF},   {{0, 0, 30, 0}, 0xFFFFFFFF},
      {{0, 1, 31, 0}, 0xFFFFFFFF}, {{0, 255, 31, 6}, 0xFFFFFFFF}, {{2, 0, 31, 0}, 0xFFFFFFFF},
      {{1, 255, 31, 7}, 0xFFFFFFFF}, {{0, 3, 0, 0}, 0xFFFFFFFF},
  };
  for (const auto &r : reads)
    EXPECT_EQ(machine.ConfigRead(r.where, 0, 4), r.ids)
        << r.where.segment << ":" << +r.where.bus << ":" << +r.where.device << "." << +r.where.function;
  // Every config read is counted, whether or not a function answers it; there are 11 here.
  EXPECT_EQ(machine.counters()["pci.config.read"], std::size(reads));
  machine.RemovePciFunction({0, 255, 31, 7});
  machine.RemovePciFunction({1, 0, 31, 0});
  EXPECT_EQ(machine.FindPciFunction({0, 255, 31, 7}), nullptr);
  EXPECT_EQ(machine.FindPciFunction({1, 0, 31, 0}), nullptr);
  EXPECT_EQ(machine.FindPciFunction({0, 0, 31, 0}), &a);
  EXPECT_EQ(machine.PciFunctions().size(), 2u);
  // A different function can take a freed address, so reads there now give c's ids.
  machine.AddPciFunction({0, 255, 31, 7}, &c);
  EXPECT_EQ(machine.ConfigRead({0, 255, 31, 7}, 0, 4), 0x00038086u);
  machine.ConfigWrite({0, 255, 31, 7}, 0x40, 4, 1);
  EXPECT_EQ(machine.counters()["pci.config.write"], 1u);
}

TEST(Machine, AccessesAdvanceVirtualTime) {
  sim::Machine machine;
  uint64_t before = machine.clock().NowNs();
  machine.PortRead(0x80, 1);
  // A single port read moves the clock by exactly one kAccessStepNs.
  EXPECT_EQ(machine.clock().NowNs() - before, sim::Machine::kAccessStepNs);
}

TEST(Machine, StableCountersExistFromTheStart) {
  sim::Machine machine;
  for (const char *name : {"spi.cycles.read", "spi.cycles.write", "spi.cycles.erase4k", "spi.cycles.erase64k",
                           "spi.cycles.jedec", "spi.cycles.failed", "flash.bytes.read", "flash.bytes.programmed",
                           "flash.bytes.erased", "flash.busy_us", "clock.virtual_us"}) {
    // These counters must be present before any access, at zero.
    ASSERT_EQ(machine.counters().count(name), 1u) << name;
    EXPECT_EQ(machine.counters()[name], 0u) << name;
  }
}

}  // namespace
