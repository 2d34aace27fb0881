// Stand-ins for routines of the platform access layer that are not built yet. This file is
// test-grade: the configuration routines talk to the simulated machine directly instead of the
// firmware's root bridge protocol. The platform layer's own PCI and memory routines replace it.
#include "platform/adl_memory.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "sim/core/machine.h"

namespace {

constexpr AdlStatus kPciConfigNotAvailable = 0xC86A4003;

bool LocationToAddress(const AdlDeviceLocation &Location, sim::PciAddress *Address) {
  if (!sim::Machine::HasCurrent()) return false;
  uint32_t word = Location.LocationWord;
  *Address = {static_cast<uint16_t>(word >> 24), static_cast<uint8_t>(word & 0xFF),
              static_cast<uint8_t>((word >> 8) & 0x1F), static_cast<uint8_t>((word >> 13) & 0x7)};
  return true;
}

}  // namespace

// Placeholder: replaced by the platform layer's configuration access by device location.
AdlStatus AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value) {
  sim::PciAddress address;
  if (Value == nullptr || DwordIndex >= 64) return 1;
  if (!LocationToAddress(Location, &address)) return kPciConfigNotAvailable;
  *Value = sim::Machine::Current().ConfigRead(address, static_cast<uint16_t>(DwordIndex * 4), 4);
  return 0;
}

// Placeholder: replaced by the platform layer's configuration access by device location.
AdlStatus AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value) {
  sim::PciAddress address;
  if (DwordIndex >= 64) return 1;
  if (!LocationToAddress(Location, &address)) return kPciConfigNotAvailable;
  sim::Machine::Current().ConfigWrite(address, static_cast<uint16_t>(DwordIndex * 4), 4, Value);
  return 0;
}

// Placeholder: replaced by the platform layer's memory services (identity mapping, as there).
AdlStatus AdlOsMapPhysicalMemory(uint64_t *VirtualAddress, uint64_t PhysicalAddress, uint32_t *Length) {
  if (VirtualAddress == nullptr || Length == nullptr) return 1;
  *VirtualAddress = PhysicalAddress;
  return 0;
}

// Placeholder: replaced by the platform layer's memory services.
AdlStatus AdlOsUnmapPhysicalMemory(uint64_t, uint64_t, uint32_t) { return 0; }

// Placeholder: replaced by the platform layer's status-text registry; knows no text yet.
const char *AdlGetStatusText(AdlStatus) { return nullptr; }
