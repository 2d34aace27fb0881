// A small simulated board for the identity tests: a machine, the chipset, and a PCI Express
// configuration window that follows the host bridge register.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/adl_os.h"
#include "runtime/platform_detect.h"
#include "sim/chipset/chipset.h"
#include "sim/core/machine.h"
#include "uefi/uefi.h"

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

// One PCI root bridge for segment 0, buses 0-255, answered by the machine's configuration
// cycles; a test may make chosen accesses fail as a firmware would.
class TestRootBridge {
 public:
  TestRootBridge() {
    protocol_.SegmentNumber = 0;
    protocol_.Pci.Read = &PciRead;
    protocol_.Pci.Write = &PciWrite;
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol() { return &protocol_; }
  static TestRootBridge *Current() { return current_; }
  void MakeCurrent() { current_ = this; }

  // Returns the status a configuration access should fail with, or EFI_SUCCESS.
  std::function<EFI_STATUS(sim::PciAddress, uint16_t reg, bool write)> fault;

 private:
  static EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                   UINT64 address, UINTN count, VOID *buffer) {
    return Access(width, address, count, buffer, false);
  }
  static EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                    UINT64 address, UINTN count, VOID *buffer) {
    return Access(width, address, count, buffer, true);
  }
  static EFI_STATUS Access(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID *buffer,
                           bool write) {
    unsigned bytes = 1u << (width & 3);
    if (count != 1 || buffer == nullptr || bytes > 4) return EFI_INVALID_PARAMETER;
    sim::PciAddress pci = {0, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>((address >> 16) & 0x1F),
                           static_cast<uint8_t>((address >> 8) & 0x7)};
    uint16_t reg = static_cast<uint16_t>(address & 0xFF);
    if (current_->fault) {
      EFI_STATUS status = current_->fault(pci, reg, write);
      if (status != EFI_SUCCESS) return status;
    }
    sim::Machine &machine = sim::Machine::Current();
    if (write) {
      uint32_t value = 0;
      std::memcpy(&value, buffer, bytes);
      machine.ConfigWrite(pci, reg, bytes, value);
    } else {
      uint32_t value = machine.ConfigRead(pci, reg, bytes);
      std::memcpy(buffer, &value, bytes);
    }
    return EFI_SUCCESS;
  }

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol_{};
  static inline TestRootBridge *current_ = nullptr;
};

// The machine with the chipset attached and the platform layer as start-up leaves it on a
// firmware with one root bridge.
class Board {
 public:
  explicit Board(const sim::ChipsetConfig &config = {}) : ecam_(machine) {
    chipset = sim::AttachChipset(machine, config);
    chipset->host_bridge().SetWindowListener([this](const sim::EcamWindow &window) { Place(window); });
    root_bridge.MakeCurrent();
    saved_globals_ = AdlOsGlobals;
    row_ = {root_bridge.Protocol(), 255, 0};
    AdlOsGlobals.FirmwareRevision = ADL_OS_ROOT_BRIDGE_REVISION;
    AdlOsGlobals.RootBridges = &row_;
    AdlOsGlobals.RootBridgeCount = 1;
    AdlOsGlobals.CurrentRootBridge = 0;
  }
  ~Board() {
    AdlOsGlobals = saved_globals_;
    if (mapped_) machine.UnmapMmio(mapped_base_);
  }

  sim::Machine machine;
  std::unique_ptr<sim::Chipset> chipset;
  TestRootBridge root_bridge;

 private:
  void Place(const sim::EcamWindow &window) {
    if (mapped_) machine.UnmapMmio(mapped_base_);
    mapped_ = window.enabled && window.bus_count != 0;
    if (!mapped_) return;
    mapped_base_ = window.base;
    machine.MapMmio(window.base, static_cast<uint64_t>(window.bus_count) << 20, &ecam_);
  }

  TestEcam ecam_;
  AdlRootBridgeEntry row_{};
  AdlOsGlobalState saved_globals_{};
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
