// Services of the adapter library that modules and controller code use beside the operation
// record: DMA memory for rings and buffers, the PCI command register, the firmware-environment
// hooks, device identity, read access to fields of the handle and the information calls whose
// callers get neutral values when the module offers nothing.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "src/device_i.h"

// Trace areas of the services.
#define ADL_DEBUG_MASK_PCI_COMMAND 0x400200u

// PCI command register: dword 1, low half; the bits the library turns on.
#define ADL_PCI_COMMAND_DWORD 1u
#define ADL_PCI_COMMAND_BYTES 0x3u
#define ADL_PCI_COMMAND_IO_SPACE 0x0001u
#define ADL_PCI_COMMAND_MEMORY_SPACE 0x0002u
#define ADL_PCI_COMMAND_BUS_MASTER 0x0004u

// Where a configuration image keeps the IDs.
#define ADL_PCI_VENDOR_ID_OFFSET 0x00u
#define ADL_PCI_DEVICE_ID_OFFSET 0x02u
#define ADL_PCI_REVISION_ID_OFFSET 0x08u
#define ADL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET 0x2Cu
#define ADL_PCI_SUBSYSTEM_ID_OFFSET 0x2Eu

struct AdlDeviceIds {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
};

// The silicon information record the modules fill from the identification fuses.
struct AdlSiliconInfo {
  uint8_t Valid;
  uint64_t RawFuseValue;
  uint8_t FieldA;
  uint8_t FieldB;
  uint8_t FieldC;
  uint16_t FieldD;
  uint32_t FieldE;
  uint8_t FieldF;
  uint8_t FieldG;
  uint8_t FieldH;
  uint8_t FieldI;
  uint8_t FieldJ;
  uint8_t FieldK;
};

// The source line of the previous DMA allocation; only shortens the trace.
extern uint32_t AdlLastDmaAllocationLine;

void *AdlAllocateDmaMemory(AdlAdapterHandle *Handle, uint32_t Size, uint32_t Alignment, uint64_t *PhysicalAddress,
                           const char *File, uint32_t Line);
void AdlFreeDmaMemory(AdlAdapterHandle *Handle, void *VirtualAddress, const char *File, uint32_t Line);

AdlStatus AdlUpdatePciCommandRegister(const AdlDeviceLocation *Location, uint8_t EnableIoSpace);

AdlStatus AdlEnableInterrupt(AdlAdapterHandle *Handle);
AdlStatus AdlDisableInterrupt(AdlAdapterHandle *Handle);
bool AdlHasInterruptOccurred(AdlAdapterHandle *Handle);
bool AdlIsDriverConnectionLost(void);

bool AdlIsDeviceIdListed(const PCI_DEVICE *Image);
bool AdlIsDeviceIdExcluded(const PCI_DEVICE *Image);
AdlStatus AdlApplyDeviceIdOverride(PCI_DEVICE *Image, const AdlDeviceIds *Ids);
AdlStatus AdlGetDeviceIds(AdlAdapterHandle *Handle, AdlDeviceIds *Ids);
AdlStatus AdlGetDeviceLocation(AdlAdapterHandle *Handle, AdlDeviceLocation *Location);

AdlStatus AdlGetInitFlags(AdlAdapterHandle *Handle, uint32_t *InitFlags);
void *AdlGetAdapterInterface(AdlAdapterHandle *Handle);
AdlTransmitBufferPool *AdlGetTransmitBufferPool(AdlAdapterHandle *Handle);
AdlTransmitBufferEntry *AdlGetTransmitBufferEntry(AdlAdapterHandle *Handle, uint32_t Index);

// Lets the module refresh the handle's maximum packet size, then answers it.
AdlStatus AdlGetMaxPacketSize(AdlAdapterHandle *Handle, uint32_t *MaxPacketSize);
// Outputs in the order of the generic MSI-X reader: vector mask, table BAR address, table
// offset, capability offset, present.
AdlStatus AdlGetMsixInfo(AdlAdapterHandle *Handle, uint32_t *VectorMask, uint64_t *TableAddress, uint32_t *TableOffset,
                         uint32_t *CapabilityOffset, uint8_t *Present);
AdlStatus AdlGetMsiInfo(AdlAdapterHandle *Handle, uint32_t *CapabilityOffset, uint8_t *Present);
AdlStatus AdlGetSiliconInfo(AdlAdapterHandle *Handle, AdlSiliconInfo *Record);
AdlStatus AdlGetPoolConfiguration(AdlAdapterHandle *Handle, uint32_t *Value, uint32_t *Value2, uint8_t *Value3);
