// A small simulated board for the chipset and detection tests: a machine with the chipset, the simulated
// firmware, and the platform layer started on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/adl_os.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/root_bridge.h"
#include "runtime/platform_detect.h"
#include "sim/chipset/chipset.h"
#include "sim/core/machine.h"
#include "tests/support/platform_globals.h"
#include "uefi/uefi.h"

namespace testing_support {

// The machine with the chipset, the simulated firmware with one PCI root bridge for segment 0,
// buses 0-255, and the platform layer started on it. A test may make chosen configuration
// accesses fail as a firmware would.
class Board {
 public:
  explicit Board(const sim::ChipsetConfig &config = {})
      : firmware_(machine), root_bridge_(firmware_, 0, 0, 255) {
    chipset = sim::AttachChipset(machine, config);
    if (AdlOsInitialize(firmware_.ImageHandle(), firmware_.SystemTable()) != 0) std::abort();
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *protocol = root_bridge_.Protocol();
    current_ = this;
    firmware_read_ = protocol->Pci.Read;
    firmware_write_ = protocol->Pci.Write;
    protocol->Pci.Read = &PciRead;
    protocol->Pci.Write = &PciWrite;
  }
  ~Board() {
    AdlOsDeinitialize();
    current_ = nullptr;
  }

  sim::Machine machine;
  std::unique_ptr<sim::Chipset> chipset;
  // Returns the status a configuration access should fail with, or EFI_SUCCESS.
  std::function<EFI_STATUS(sim::PciAddress, uint16_t reg, bool write)> fault;

 private:
  // The platform layer's globals are put back once the board is gone.
  testing_support::PlatformGlobals os_globals_;

  using Access = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM;
  static EFI_STATUS Fault(UINT64 address, bool write) {
    if (!current_->fault) return EFI_SUCCESS;
    sim::PciAddress pci = {0, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>((address >> 16) & 0x1F),
                           static_cast<uint8_t>((address >> 8) & 0x7)};
    return current_->fault(pci, static_cast<uint16_t>(address & 0xFF), write);
  }
  static EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                   UINT64 address, UINTN count, VOID *buffer) {
    EFI_STATUS status = Fault(address, false);
    return status != EFI_SUCCESS ? status : current_->firmware_read_(self, width, address, count, buffer);
  }
  static EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                    UINT64 address, UINTN count, VOID *buffer) {
    EFI_STATUS status = Fault(address, true);
    return status != EFI_SUCCESS ? status : current_->firmware_write_(self, width, address, count, buffer);
  }

  sim::Firmware firmware_;
  sim::RootBridge root_bridge_;
  Access firmware_read_ = nullptr;
  Access firmware_write_ = nullptr;
  static inline Board *current_ = nullptr;
};

// Detection results are global; every test starts as a fresh run does, even when the tests share
// one process.
class FreshRun : public ::testing::Test {
 protected:
  void SetUp() override { PlatformInfo = {}; }
  void TearDown() override { PlatformInfo = saved_; }

 private:
  PlatformInfoRecord saved_ = PlatformInfo;
};

inline sim::ChipsetConfig ChipsetWithLpc(uint16_t device_id, uint8_t bus = 0) {
  sim::ChipsetConfig config;
  config.lpc_device_id = device_id;
  config.lpc_bus = bus;
  return config;
}

}  // namespace testing_support
