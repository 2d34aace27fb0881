/*
 * Checks how CPU physical reads and writes that fall in a mapped MMIO window are split into device
 * bus cycles. RecordingDevice logs the direction, offset and width of each cycle, and it answers
 * reads from a fixed byte pattern shifted by the offset, so a test can check both the cycle list
 * and the bytes that land in the buffer. Each case maps a fresh machine and device at 0xF0000000,
 * reads, clears the log, then writes the same span.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/machine.h"
#include "uefi/cpu.h"

namespace {

class RecordingDevice : public sim::MmioDevice {
 public:
  struct Cycle {
    bool write;
    uint64_t offset;
    unsigned width;
    bool operator==(const Cycle &o) const { return write == o.write && offset == o.offset && width == o.width; }
  };
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    cycles.push_back({false, offset, width});
    // Shifting by 8*(offset%8) makes the low byte of each answer offset%8+1, so a byte read at
    // offset 3 yields 0x04 and a dword read at offset 4 yields 0x08070605 in its low 32 bits.
    return 0x0807060504030201ull >> (8 * (offset % 8));
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t) override { cycles.push_back({true, offset, width}); }
  std::vector<Cycle> cycles;
};

}  // namespace

// A naturally aligned copy of 1, 2, 4 or 8 bytes is one bus cycle of that width; any other copy
// reaches the device byte by byte.
TEST(PhysicalCopyTest, AlignedRegisterWidthsAreOneCycle) {
  struct Case {
    const char *name;
    uint64_t offset;
    size_t length;
    std::vector<RecordingDevice::Cycle> cycles;
  } cases[] = {
      {"byte", 3, 1, {{false, 3, 1}}},
      {"word", 2, 2, {{false, 2, 2}}},
      {"dword", 4, 4, {{false, 4, 4}}},
      {"qword", 8, 8, {{false, 8, 8}}},
      {"misaligned_dword", 2, 4, {{false, 2, 1}, {false, 3, 1}, {false, 4, 1}, {false, 5, 1}}},
      {"three_bytes", 0, 3, {{false, 0, 1}, {false, 1, 1}, {false, 2, 1}}},
  };
  for (const Case &c : cases) {
    sim::Machine machine;
    RecordingDevice device;
    machine.MapMmio(0xF0000000, 0x1000, &device);
    uint8_t buffer[8] = {};
    CpuReadPhysical(0xF0000000 + c.offset, buffer, c.length);
    EXPECT_EQ(device.cycles, c.cycles) << c.name;
    // Clearing the log keeps the write check from counting the read's cycles.
    device.cycles.clear();
    CpuWritePhysical(0xF0000000 + c.offset, buffer, c.length);
    ASSERT_EQ(device.cycles.size(), c.cycles.size()) << c.name;
    // Write cycles are compared only by direction and width, not by offset.
    for (size_t i = 0; i < c.cycles.size(); ++i) {
      EXPECT_TRUE(device.cycles[i].write) << c.name;
      EXPECT_EQ(device.cycles[i].width, c.cycles[i].width) << c.name;
    }
  }
  sim::Machine machine;
  RecordingDevice device;
  machine.MapMmio(0xF0000000, 0x1000, &device);
  uint32_t value = 0;
  CpuReadPhysical(0xF0000004, &value, 4);
  EXPECT_EQ(value, 0x08070605u) << "the cycle's value lands in the buffer";
}
