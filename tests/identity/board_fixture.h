// A small simulated board for the identity tests: a machine, the chipset, and a PCI Express
// configuration window that follows the host bridge register.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/platform_detect.h"
#include "sim/chipset/chipset.h"
#include "sim/core/machine.h"

namespace identity_test {

// Memory-mapped configuration window: bus << 20 | device << 15 | function << 12 | register,
// answered by the machine's configuration cycles.
class TestEcam : public sim::MmioDevice {
 public:
  explicit TestEcam(sim::Machine &machine) : machine_(machine) {}
  uint64_t MmioRead(uint64_t offset, unsigned width) override {
    if (width == 8)
      return machine_.ConfigRead(Address(offset), Register(offset), 4) |
             static_cast<uint64_t>(machine_.ConfigRead(Address(offset), Register(offset) + 4, 4)) << 32;
    return machine_.ConfigRead(Address(offset), Register(offset), width);
  }
  void MmioWrite(uint64_t offset, unsigned width, uint64_t value) override {
    machine_.ConfigWrite(Address(offset), Register(offset), width == 8 ? 4 : width, static_cast<uint32_t>(value));
  }

 private:
  static sim::PciAddress Address(uint64_t offset) {
    return {0, static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 0x1F),
            static_cast<uint8_t>((offset >> 12) & 0x7)};
  }
  static uint16_t Register(uint64_t offset) { return static_cast<uint16_t>(offset & 0xFFF); }
  sim::Machine &machine_;
};

class Board {
 public:
  explicit Board(const sim::ChipsetConfig &config = {}) : ecam_(machine) {
    chipset = sim::AttachChipset(machine, config);
    chipset->host_bridge().SetWindowListener([this](const sim::EcamWindow &window) { Place(window); });
  }
  ~Board() {
    if (mapped_) machine.UnmapMmio(mapped_base_);
  }

  sim::Machine machine;
  std::unique_ptr<sim::Chipset> chipset;

 private:
  void Place(const sim::EcamWindow &window) {
    if (mapped_) machine.UnmapMmio(mapped_base_);
    mapped_ = window.enabled && window.bus_count != 0;
    if (!mapped_) return;
    mapped_base_ = window.base;
    machine.MapMmio(window.base, static_cast<uint64_t>(window.bus_count) << 20, &ecam_);
  }

  TestEcam ecam_;
  bool mapped_ = false;
  uint64_t mapped_base_ = 0;
};

// Detection results are global; every test starts as a fresh run does, even when the tests share
// one process.
class FreshRun : public ::testing::Test {
 protected:
  void SetUp() override { PlatformInfo = {}; }
};

inline sim::ChipsetConfig ChipsetWithLpc(uint16_t device_id, uint8_t bus = 0) {
  sim::ChipsetConfig config;
  config.lpc_device_id = device_id;
  config.lpc_bus = bus;
  return config;
}

}  // namespace identity_test
