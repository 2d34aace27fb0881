// The simulated machine and firmware the platform layer starts on in these tests, with root
// bridges added per test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/adl_os.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "sim/pci/root_bridge.h"
#include "tests/support/platform_globals.h"
#include "uefi/uefi.h"

namespace platform_test {

class SimPlatform {
 public:
  explicit SimPlatform(UINT32 revision = sim::Firmware::kDefaultRevision) : firmware(machine, revision) {}
  ~SimPlatform() { bridges.clear(); }

  sim::RootBridge &AddRootBridge(uint16_t segment, uint8_t first_bus, uint8_t last_bus) {
    bridges.push_back(std::make_unique<sim::RootBridge>(firmware, segment, first_bus, last_bus));
    return *bridges.back();
  }
  AdlStatus Start() { return AdlOsInitialize(firmware.ImageHandle(), firmware.SystemTable()); }
  EFI_BOOT_SERVICES *BootServices() { return firmware.SystemTable()->BootServices; }

  // First, so the platform layer's globals are put back after the machine is gone.
  testing_support::PlatformGlobals globals;
  sim::Machine machine;
  sim::Firmware firmware;
  std::vector<std::unique_ptr<sim::RootBridge>> bridges;
};

// Stands in for a protocol function that a test wants to see unused: a call fails loudly.
inline EFI_STATUS EFIAPI RefuseAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH, UINT64,
                                      UINTN, VOID *) {
  return EFI_DEVICE_ERROR;
}

}  // namespace platform_test
