// The adapter library's handle table, its DMA allocation table and the module entry points that
// describe virtual functions.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"

#define ADL_MAX_ADAPTER_HANDLES 128
#define ADL_MAX_DMA_ALLOCATIONS 50000

struct AdlAdapterHandle;

struct AdlDmaAllocation {
  uint32_t InUse;
  uint32_t PageCount;
  uint64_t AllocatedAddress;
  uint64_t AlignedAddress;
};

// Null entries are free handle slots.
extern AdlAdapterHandle *AdlHandleTable[ADL_MAX_ADAPTER_HANDLES];
extern AdlDmaAllocation AdlDmaAllocationTable[ADL_MAX_DMA_ALLOCATIONS];

// Describe a virtual function from its parent: 0, or an AdlStatus such as 0xC86A4002
// "Invalid PCI Slot".
AdlStatus Module0GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus Module3GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
