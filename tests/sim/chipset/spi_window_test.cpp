// The SPI register window answers a whole-register access on a path of its own; it must see the
// same registers as accesses of any other width.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_flash.h"
#include "uefi/cpu.h"

namespace {

constexpr uint64_t kBase = 0xFED1F800;
constexpr uint32_t kHsfsts = 0x04, kFaddr = 0x08, kFdata = 0x10, kFreg1 = 0x58, kVscc0 = 0xC4;
constexpr uint32_t kClearStatus = 7, kGo = 1u << 16, kWriteCycle = 2u << 17, kEightBytes = 7u << 24;
constexpr uint32_t kBios = 0x400000;

class SpiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    spi_ = sim::SpiFlash::Attach(machine_, sim::SpiFlashConfig{}, &error);
    ASSERT_TRUE(spi_) << error;
    ASSERT_TRUE(sim::BuildDefaultFlash(spi_->flash().Data(), spi_->flash().TotalSize(),
                                       sim::DefaultDescriptorLayout(8u << 20, 16, 5), sim::GbeBank{}));
    spi_->PowerOn();
  }

  sim::Machine machine_;
  std::unique_ptr<sim::SpiFlash> spi_;
};

TEST_F(SpiWindow, RegistersReadTheSameWholeByHalvesAndByBytes) {
  CpuWritePhysical32(kBase + kFaddr, kBios + 0x123);
  CpuWritePhysical32(kBase + kFdata + 4, 0x89ABCDEF);
  CpuWritePhysical32(kBase + kHsfsts, kClearStatus);
  for (uint32_t offset : {kHsfsts, kFaddr, kFdata + 4, kFreg1, kVscc0}) {
    const uint64_t at = kBase + offset;
    const uint32_t whole = CpuReadPhysical32(at);
    const uint32_t halves = CpuReadPhysical16(at) | static_cast<uint32_t>(CpuReadPhysical16(at + 2)) << 16;
    uint32_t bytes = 0;
    for (unsigned i = 0; i < 4; ++i) bytes |= static_cast<uint32_t>(CpuReadPhysical8(at + i)) << (8 * i);
    EXPECT_EQ(halves, whole) << std::hex << offset;
    EXPECT_EQ(bytes, whole) << std::hex << offset;
  }
  EXPECT_EQ(CpuReadPhysical32(kBase + kFaddr), kBios + 0x123);
  EXPECT_EQ(CpuReadPhysical64(kBase + kFdata), 0x89ABCDEF00000000ull);
}

TEST_F(SpiWindow, WholeAndPartialWritesReachTheSameRegisters) {
  // The data window and the address by bytes; the cycle itself by one whole write.
  for (unsigned i = 0; i < 8; ++i) CpuWritePhysical8(kBase + kFdata + i, static_cast<uint8_t>(0x10 + i));
  CpuWritePhysical16(kBase + kFaddr, (kBios + 0x40) & 0xFFFF);
  CpuWritePhysical16(kBase + kFaddr + 2, (kBios + 0x40) >> 16);
  CpuWritePhysical32(kBase + kHsfsts, kClearStatus);
  CpuWritePhysical32(kBase + kHsfsts, kWriteCycle | kEightBytes | kGo);
  CpuReadPhysical32(kBase + kHsfsts);  // waits the cycle out
  EXPECT_EQ(CpuReadPhysical32(kBase + kHsfsts) & kClearStatus, 1u);  // done, no error
  EXPECT_EQ(spi_->flash().Data()[kBios + 0x40], 0x10);
  EXPECT_EQ(spi_->flash().Data()[kBios + 0x47], 0x17);
  // A whole write replaces all four lanes, a byte write only its own.
  CpuWritePhysical32(kBase + kFdata, 0xFFFFFFFF);
  CpuWritePhysical8(kBase + kFdata + 2, 0x00);
  EXPECT_EQ(CpuReadPhysical32(kBase + kFdata), 0xFF00FFFFu);
  CpuWritePhysical32(kBase + kFdata, 0x01020304);
  EXPECT_EQ(CpuReadPhysical32(kBase + kFdata), 0x01020304u);
}

// A driver reads a read cycle's bytes back as a run of dwords across the data window: the run
// reads what the same reads one by one read, also while the cycle is still in flight (the window
// keeps what it held before the go), when the cycle ends in the middle of the run (its bytes arrive
// from that read on) and for runs that reach past the window.
TEST_F(SpiWindow, RunOfDwordReadsReadsAsTheReadsOneByOne) {
  constexpr uint32_t kReadCycle = 0u << 17, kSixtyFourBytes = 63u << 24, kBusy = 1u << 5;
  constexpr uint64_t kStep = sim::Machine::kAccessStepNs;
  uint8_t *flash = spi_->flash().Data();
  for (uint32_t i = 0; i < 64; ++i) flash[kBios + 0x2000 + i] = static_cast<uint8_t>(0x11 * i + 5);
  // The same start each time: a known window, then a 64-byte read of the pattern.
  auto start_read = [&] {
    for (uint32_t i = 0; i < 64; i += 4) CpuWritePhysical32(kBase + kFdata + i, 0xC0DE0000u | i);
    CpuWritePhysical32(kBase + kHsfsts, kClearStatus);
    CpuWritePhysical32(kBase + kFaddr, kBios + 0x2000);
    CpuWritePhysical32(kBase + kHsfsts, kReadCycle | kSixtyFourBytes | kGo);
  };
  auto wait_for_done = [] {
    for (int polls = 0; polls < 10 && (CpuReadPhysical32(kBase + kHsfsts) & kBusy); ++polls) {
    }
  };
  // How long the read takes: one poll lets the time pass up to its end.
  start_read();
  const uint64_t go = machine_.clock().NowNs();
  ASSERT_NE(CpuReadPhysical32(kBase + kHsfsts) & kBusy, 0u);
  const uint64_t busy = machine_.clock().NowNs() - go;
  ASSERT_GT(busy, 20 * kStep);
  wait_for_done();

  constexpr int kAfterDone = -1, kInFlight = -2;
  const struct {
    const char *what;
    uint32_t offset;
    size_t count;
    int ends_at;  // the read of the run that finds the cycle ended, or one of the above
  } cases[] = {
      {"whole window after done", kFdata, 16, kAfterDone},
      {"whole window in flight", kFdata, 16, kInFlight},
      {"whole window, the cycle ending at the fifth read", kFdata, 16, 4},
      {"whole window, the cycle ending at the last read", kFdata, 16, 15},
      {"middle of the window", kFdata + 8, 5, kAfterDone},
      {"from the address into the window", kFaddr, 4, kAfterDone},
      {"across the end of the window", kFdata + 56, 4, kAfterDone},
      {"across the end, the cycle ending on the way", kFdata + 56, 4, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> words[2];
    uint32_t status[2];
    uint64_t elapsed[2];
    for (int run = 0; run < 2; ++run) {
      start_read();
      if (c.ends_at == kAfterDone) wait_for_done();
      if (c.ends_at >= 0) machine_.clock().Advance(busy - c.ends_at * kStep - kStep / 2);
      const uint64_t before = machine_.clock().NowNs();
      words[run].assign(c.count, 0);
      if (run == 0)
        for (size_t i = 0; i < c.count; ++i) words[run][i] = CpuReadPhysical32(kBase + c.offset + 4 * i);
      else
        CpuReadPhysical32Run(kBase + c.offset, words[run].data(), c.count);
      elapsed[run] = machine_.clock().NowNs() - before;
      status[run] = CpuReadPhysical32(kBase + kHsfsts);
      wait_for_done();
    }
    EXPECT_EQ(words[1], words[0]);
    EXPECT_EQ(elapsed[1], elapsed[0]);
    EXPECT_EQ(status[1], status[0]);
  }
  // After done the window holds the flash's bytes.
  start_read();
  wait_for_done();
  uint8_t window[64];
  CpuReadPhysical32Run(kBase + kFdata, window, 16);
  EXPECT_EQ(std::memcmp(window, flash + kBios + 0x2000, 64), 0);
}

}  // namespace
