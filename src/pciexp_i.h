// PCI Express configuration through the memory-mapped window, and the store of saved
// configuration spaces.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"

#define PCIEXP_CONFIG_STORE_SLOTS 32
#define PCIEXP_CONFIG_SPACE_SIZE 4096

struct PciExpConfigSlot {
  AdlDeviceLocation Location;
  uint8_t Space[PCIEXP_CONFIG_SPACE_SIZE];
};

extern PciExpConfigSlot PciExpConfigStore[PCIEXP_CONFIG_STORE_SLOTS];

AdlStatus AdlReadPciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlWritePciExConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
AdlStatus AdlReadPciExConfigspace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length, void *Buffer);
AdlStatus AdlWritePCiExConfigSpace(AdlDeviceLocation Location, uint32_t ByteOffset, uint32_t Length,
                                   const void *Data);
AdlStatus AdlFindPciExCapability(AdlDeviceLocation Location, uint8_t CapabilityId, uint32_t *Offset);
