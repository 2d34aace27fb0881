#include "sim/core/machine.h"

#include <gtest/gtest.h>

#include "uefi/cpu.h"

namespace {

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
  CpuWritePhysical32(0xFED00004, 0x12345678);
  EXPECT_EQ(reg.value, 0x12345678u);
  EXPECT_EQ(CpuReadPhysical32(0xFED00004), 0x12345678u);
  EXPECT_EQ(CpuReadPhysical32(0xFEE00000), 0xFFFFFFFFu);
  EXPECT_EQ(machine.counters()["mem.unclaimed"], 1u);
}

TEST(Machine, AbsentPciFunctionReadsAllOnesAndWriteMaskHolds) {
  sim::Machine machine;
  sim::PciFunction lpc(0x8086, 0x9CC7);
  lpc.SetWritable(0xDC, 1, 0x01);
  machine.AddPciFunction({0, 0, 31, 0}, &lpc);
  EXPECT_EQ(machine.ConfigRead({0, 0, 31, 0}, 0, 4), 0x9CC78086u);
  EXPECT_EQ(machine.ConfigRead({0, 0, 30, 0}, 0, 2), 0xFFFFu);
  machine.ConfigWrite({0, 0, 31, 0}, 0xDC, 1, 0xFF);
  EXPECT_EQ(lpc.Get(0xDC, 1), 0x01u);
}

TEST(Machine, AccessesAdvanceVirtualTime) {
  sim::Machine machine;
  uint64_t before = machine.clock().NowNs();
  machine.PortRead(0x80, 1);
  EXPECT_EQ(machine.clock().NowNs() - before, sim::Machine::kAccessStepNs);
}

TEST(Machine, StableCountersExistFromTheStart) {
  sim::Machine machine;
  for (const char *name : {"spi.cycles.read", "spi.cycles.write", "spi.cycles.erase4k", "spi.cycles.erase64k",
                           "spi.cycles.jedec", "spi.cycles.failed", "flash.bytes.read", "flash.bytes.programmed",
                           "flash.bytes.erased", "flash.busy_us", "clock.virtual_us"}) {
    ASSERT_EQ(machine.counters().count(name), 1u) << name;
    EXPECT_EQ(machine.counters()[name], 0u) << name;
  }
}

}  // namespace
