// The machine's quick paths (the device of the last access, remembered counters) must answer as a
// full search would: device precedence, windows that move or go, and counter names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/core/machine.h"
#include "uefi/cpu.h"

namespace {

class Tag : public sim::MmioDevice {
 public:
  explicit Tag(uint32_t tag) : tag_(tag) {}
  uint64_t MmioRead(uint64_t offset, unsigned) override { return tag_ | offset; }
  void MmioWrite(uint64_t offset, unsigned, uint64_t value) override { last_write = offset << 32 | value; }
  uint64_t last_write = 0;

 private:
  uint32_t tag_;
};

TEST(AccessPath, OverlappingWindowsKeepTheirPrecedenceWhateverWasAccessedBefore) {
  sim::Machine machine;
  Tag small(0xA0000000), large(0xB0000000), later(0xC0000000);
  // The first mapped window wins where windows overlap.
  machine.MapMmio(0x10000, 0x100, &small);
  machine.MapMmio(0x10000, 0x10000, &large);
  machine.MapMmio(0x30000, 0x1000, &later);
  const struct {
    uint64_t address;
    uint32_t expected;
  } accesses[] = {
      {0x18000, 0xB0008000}, {0x10004, 0xA0000004}, {0x10004, 0xA0000004}, {0x18000, 0xB0008000},
      {0x100FC, 0xA00000FC}, {0x10100, 0xB0000100}, {0x30010, 0xC0000010}, {0x10008, 0xA0000008},
  };
  for (const auto &access : accesses)
    EXPECT_EQ(CpuReadPhysical32(access.address), access.expected) << std::hex << access.address;
  CpuWritePhysical32(0x10010, 0x55);
  EXPECT_EQ(small.last_write, 0x10ull << 32 | 0x55);
  EXPECT_EQ(large.last_write, 0u);
}

TEST(AccessPath, WindowThatMovesOrGoesStopsAnsweringAtItsOldPlaceAtOnce) {
  sim::Machine machine;
  Tag device(0xD0000000);
  machine.MapMmio(0xFED1F000, 0x1000, &device);
  EXPECT_EQ(CpuReadPhysical32(0xFED1F004), 0xD0000004u);
  machine.UnmapMmio(0xFED1F000);
  EXPECT_EQ(CpuReadPhysical32(0xFED1F004), 0xFFFFFFFFu);
  machine.MapMmio(0xFED20000, 0x1000, &device);
  EXPECT_EQ(CpuReadPhysical32(0xFED20008), 0xD0000008u);
  EXPECT_EQ(CpuReadPhysical32(0xFED1F004), 0xFFFFFFFFu);
  // Mapped again behind a small window that now comes first: the small one answers inside
  // itself, however the large one was reached before.
  Tag front(0xE0000000);
  machine.UnmapMmio(0xFED20000);
  machine.MapMmio(0xFED20000, 0x10, &front);
  machine.MapMmio(0xFED20000, 0x1000, &device);
  EXPECT_EQ(CpuReadPhysical32(0xFED20100), 0xD0000100u);
  EXPECT_EQ(CpuReadPhysical32(0xFED20008), 0xE0000008u);
  EXPECT_EQ(machine.counters()["mem.unclaimed"], 2u);
}

class Logger : public sim::MmioDevice {
 public:
  explicit Logger(std::string *log) : log_(log) {}
  uint64_t MmioRead(uint64_t, unsigned) override {
    *log_ += 'r';
    return 0;
  }
  void MmioWrite(uint64_t, unsigned, uint64_t) override { *log_ += 'w'; }

 private:
  std::string *log_;
};

TEST(AccessPath, DeadlineReachedByADeviceAccessRunsItsListenerBeforeTheDeviceAnswers) {
  sim::Machine machine;
  std::string log;
  Logger device(&log);
  machine.MapMmio(0xFED00000, 0x1000, &device);
  const uint64_t start = machine.clock().NowNs();
  int id = machine.clock().AddListener([&](uint64_t) { log += 'T'; }, start + 10 * sim::Machine::kAccessStepNs);
  for (int i = 0; i < 9; ++i) CpuReadPhysical32(0xFED00000);
  EXPECT_EQ(log, "rrrrrrrrr");
  CpuWritePhysical32(0xFED00000, 0);
  machine.clock().SetDeadline(id, sim::Clock::kNever);
  CpuReadPhysical32(0xFED00000);
  EXPECT_EQ(log, "rrrrrrrrrTwr");
  EXPECT_EQ(machine.clock().NowNs() - start, 11 * sim::Machine::kAccessStepNs);
}

TEST(AccessPath, CountersKeepNamesApartThatArriveInTheSameBuffer) {
  sim::Machine machine;
  char name[32];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(name, sizeof name, "model.event%d", i % 3);
    machine.Count(name, 10 + i % 3);
  }
  machine.Count(std::string("model.event0"));
  EXPECT_EQ(machine.counters()["model.event0"], 21u);
  EXPECT_EQ(machine.counters()["model.event1"], 22u);
  EXPECT_EQ(machine.counters()["model.event2"], 24u);
  // Counters taken out of the map start again from nothing.
  machine.Count("model.event1");
  machine.counters().erase("model.event1");
  machine.Count("model.event1");
  EXPECT_EQ(machine.counters()["model.event1"], 1u);
}

}  // namespace
