#include "src/device_i.h"

AdlAdapterHandle *AdlHandleTable[ADL_MAX_ADAPTER_HANDLES];
AdlDmaAllocation AdlDmaAllocationTable[ADL_MAX_DMA_ALLOCATIONS];

// Placeholder until the gigabit module's virtual-function support replaces it.
AdlStatus Module0GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4002, "Invalid PCI Slot");
}

// Placeholder until the 10 GbE module's virtual-function support replaces it.
AdlStatus Module3GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4002, "Invalid PCI Slot");
}
