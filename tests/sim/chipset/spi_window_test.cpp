// The SPI register window answers a whole-register access on a path of its own; it must see the
// same registers as accesses of any other width.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace
