// The machine's quick paths (the device of the last access, remembered counters) must answer as a
// full search would: device precedence, windows that move or go, and counter names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Answers runs of dword reads at once where it is told it may, and logs single reads ('r') and
// runs ('R').
class Block : public sim::MmioDevice {
 public:
  Block(std::string *log, bool answers_runs) : log_(log), answers_runs_(answers_runs) {}
  void LogTo(std::string *log) { log_ = log; }
  uint64_t MmioRead(uint64_t offset, unsigned) override {
    *log_ += 'r';
    return 0xB0000000u | offset;
  }
  void MmioWrite(uint64_t, unsigned, uint64_t) override {}
  bool MmioRead32Run(uint64_t offset, void *buffer, size_t count) override {
    if (!answers_runs_) return false;
    *log_ += 'R';
    for (size_t i = 0; i < count; ++i) {
      const uint32_t word = 0xB0000000u | static_cast<uint32_t>(offset + 4 * i);
      std::memcpy(static_cast<uint8_t *>(buffer) + 4 * i, &word, 4);
    }
    return true;
  }

 private:
  std::string *log_;
  bool answers_runs_;
};

// A run of dword reads reads what the same reads one by one read, moves the clock as far, and
// lets a timer that falls due on the way run between the reads where it would have run. The run
// follows a read of the device, as a driver's does (the machine knows the device it reached last).
TEST(AccessPath, RunOfDwordReadsReadsAsTheReadsOneByOne) {
  constexpr uint64_t kDevice = 0xFED00000, kWindow = 0x40;
  constexpr uint64_t kNever = sim::Clock::kNever;
  const struct {
    const char *what;
    uint64_t at;
    size_t count;
    bool answers_runs;
    uint64_t due_after;  // reads of the run before a timer falls due; kNever for none
    const char *log;     // of the run
  } cases[] = {
      {"inside a device that answers runs", kDevice + 0x10, 8, true, kNever, "R"},
      {"a device that does not", kDevice + 0x10, 8, false, kNever, "rrrrrrrr"},
      {"a timer due on the way", kDevice, 6, true, 3, "rrTrrrr"},
      {"a timer due at the last read", kDevice, 4, true, 4, "rrrTr"},
      {"a timer due just after the run", kDevice, 4, true, 5, "R"},
      {"past the end of the device", kDevice + kWindow - 8, 4, true, kNever, "rr"},
      {"one dword", kDevice + 4, 1, true, kNever, "r"},
      {"no dwords", kDevice + 4, 0, true, kNever, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> words[2];
    std::string logs[2];
    uint64_t elapsed[2], unclaimed[2];
    for (int run = 0; run < 2; ++run) {
      sim::Machine machine;
      std::string warm_up;
      Block device(&warm_up, c.answers_runs);
      machine.MapMmio(kDevice, kWindow, &device);
      CpuReadPhysical32(kDevice);
      device.LogTo(&logs[run]);
      const uint64_t start = machine.clock().NowNs();
      int id = 0;
      if (c.due_after != kNever) {
        id = machine.clock().AddListener(
            [&logs, run, &machine, &id](uint64_t) {
              logs[run] += 'T';
              machine.clock().SetDeadline(id, kNever);
            },
            start + c.due_after * sim::Machine::kAccessStepNs);
      }
      words[run].assign(c.count + 1, 0x5A5A5A5A);  // one more: nothing written past the run
      if (run == 0)
        for (size_t i = 0; i < c.count; ++i) words[run][i] = CpuReadPhysical32(c.at + 4 * i);
      else
        CpuReadPhysical32Run(c.at, words[run].data(), c.count);
      elapsed[run] = machine.clock().NowNs() - start;
      unclaimed[run] = machine.counters()["mem.unclaimed"];
    }
    EXPECT_EQ(words[1], words[0]);
    EXPECT_EQ(elapsed[1], elapsed[0]);
    EXPECT_EQ(unclaimed[1], unclaimed[0]);
    EXPECT_EQ(logs[1], c.log);
  }
}

TEST(AccessPath, RunOfDwordReadsInRamCopiesTheWords) {
  sim::Machine machine;
  alignas(4) static uint8_t ram[64];
  for (size_t i = 0; i < sizeof ram; ++i) ram[i] = static_cast<uint8_t>(3 * i + 1);
  machine.AddRam(reinterpret_cast<uint64_t>(ram), sizeof ram);
  uint8_t out[24] = {};
  CpuReadPhysical32Run(reinterpret_cast<uint64_t>(ram) + 8, out + 1, 5);
  EXPECT_EQ(std::memcmp(out + 1, ram + 8, 20), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[21], 0);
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
