// A board with one 8 MB flash in descriptor mode behind the host register window, and register
// helpers that speak only the controller's bit meanings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/builders/default_flash.h"
#include "sim/chipset/spi/spi_flash.h"
#include "uefi/cpu.h"

namespace spitest {

constexpr uint64_t kBase = 0xFED1F800;
constexpr uint32_t HSFSTS = 0x04, FADDR = 0x08, FDATA = 0x10, FRACC = 0x50, FREG0 = 0x54,
                   PR0 = 0x84, OPTYPE = 0xA4, OPMENU = 0xA8, VSCC0 = 0xC4;
constexpr uint32_t DONE = 1u << 0, FCERR = 1u << 1, AEL = 1u << 2, SCIP = 1u << 5, FDV = 1u << 14,
                   FLOCKDN = 1u << 15, GO = 1u << 16;
constexpr uint32_t READ = 0, WRITE = 2, ERASE4K = 3, ERASE64K = 4, JEDEC = 6;

inline uint32_t Rd(uint32_t offset) { return CpuReadPhysical32(kBase + offset); }
inline void Wr(uint32_t offset, uint32_t value) { CpuWritePhysical32(kBase + offset, value); }

class SpiBoard : public ::testing::Test {
 protected:
  void SetUp() override { Attach(); }

  // Attaches the flash and builds the default contents into it, then powers on so the
  // controller latches them. Tests adjust config_ and layout_ and call Attach again.
  void Attach() {
    spi_.reset();
    std::string error;
    spi_ = sim::SpiFlash::Attach(machine_, config_, &error);
    ASSERT_TRUE(spi_) << error;
    ASSERT_TRUE(sim::BuildDefaultFlash(Data(), spi_->flash().TotalSize(), layout_, sim::GbeBank{}));
    spi_->PowerOn();
  }

  uint8_t *Data() { return spi_->flash().Data(); }

  // One hardware-sequenced cycle: acknowledge the last status (write 1s), set address, type and
  // byte count with go, wait while the cycle is in progress and hand back the status word.
  uint32_t Cycle(uint32_t type, uint32_t address, uint32_t count = 1) {
    Wr(HSFSTS, DONE | FCERR | AEL);
    Wr(FADDR, address);
    Wr(HSFSTS, type << 17 | (count - 1) << 24 | GO);
    return Wait();
  }

  // Polls the status as a driver does, while cycle in progress is set (a bounded number of times,
  // for a controller that never finishes).
  uint32_t Wait() {
    uint32_t word = Rd(HSFSTS);
    for (int polls = 0; polls < 100 && (word & SCIP); ++polls) word = Rd(HSFSTS);
    return word;
  }

  void LoadWindow(const uint8_t *bytes, uint32_t count) {
    uint8_t window[64] = {};
    std::memcpy(window, bytes, count);
    for (uint32_t i = 0; i < 64; i += 4) {
      uint32_t word;
      std::memcpy(&word, window + i, 4);
      Wr(FDATA + i, word);
    }
  }

  std::vector<uint8_t> Window(uint32_t count) {
    std::vector<uint8_t> out(64);
    for (uint32_t i = 0; i < 64; i += 4) {
      uint32_t word = Rd(FDATA + i);
      std::memcpy(&out[i], &word, 4);
    }
    out.resize(count);
    return out;
  }

  sim::Machine machine_;
  sim::SpiFlashConfig config_ = [] {
    sim::SpiFlashConfig c;
    c.spi_base = kBase;
    return c;
  }();
  sim::DescriptorLayout layout_ = sim::DefaultDescriptorLayout(8u << 20, 16, 5);
  std::unique_ptr<sim::SpiFlash> spi_;
};

}  // namespace spitest
