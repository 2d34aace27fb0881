// The firmware-environment part of an adapter: binding its I/O protocol, stopping and restarting
// the firmware's own network drivers, the port and memory accessors the modules reach their
// registers through, DMA memory from the adapter's PCI I/O protocol, and the fixed answers this
// environment gives for interrupts, driver connection and marking an adapter in use.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"
#include "uefi/uefi.h"

struct AdlAdapterHandle;

#define ADL_MAX_DMA_ALLOCATIONS 50000
#define ADL_DMA_PAGE_SIZE 4096u
// Attributes enabled on an adapter's PCI I/O protocol: I/O, memory and bus-master decoding.
#define ADL_PCI_IO_ENABLE_ATTRIBUTES 0x700u
// The pass-through BAR index: ports and addresses are absolute.
#define ADL_PCI_IO_PASS_THROUGH_BAR 0xFFu
#define ADL_OS_PCI_IO_REVISION 0x0001000Au

#define KIV_DEVICE_IO_PROTOCOL_GUID \
  {0xAF6AC311, 0x84C3, 0x11D2, {0x8E, 0x3C, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct AdlOsAdapterRecord {
  uint64_t MacType;
  AdlDeviceLocation Location;
  uint64_t RegisterPhysical;
  uint64_t RegisterMapped;
  uint16_t IoBase;
  EFI_PCI_IO_PROTOCOL *PciIo;
  EFI_DEVICE_IO_PROTOCOL *DeviceIo;
  EFI_DEVICE_PATH *DevicePath;
  uint64_t PciAddress;
  uint8_t InterruptVector;
  // Whether this adapter's initialise stopped the firmware's network drivers: only such an
  // adapter may ask for them back.
  uint8_t StoppedNetworkDrivers;
};

struct AdlDeviceAccessorTable {
  uint8_t (*ReadPort8)(AdlAdapterHandle *Handle, uint16_t Port);
  uint16_t (*ReadPort16)(AdlAdapterHandle *Handle, uint16_t Port);
  uint32_t (*ReadPort32)(AdlAdapterHandle *Handle, uint16_t Port);
  bool (*WritePort8)(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Value);
  bool (*WritePort16)(AdlAdapterHandle *Handle, uint16_t Port, uint16_t Value);
  bool (*WritePort32)(AdlAdapterHandle *Handle, uint16_t Port, uint32_t Value);
  uint8_t (*ReadMemory8)(AdlAdapterHandle *Handle, uint64_t Address);
  uint16_t (*ReadMemory16)(AdlAdapterHandle *Handle, uint64_t Address);
  uint32_t (*ReadMemory32)(AdlAdapterHandle *Handle, uint64_t Address);
  bool (*WriteMemory8)(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value);
  bool (*WriteMemory16)(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value);
  bool (*WriteMemory32)(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value);
};

struct AdlDmaAllocationRow {
  uint32_t InUse;
  uint32_t PageCount;
  uint64_t AllocatedAddress;
  uint64_t AlignedAddress;
};

extern AdlDeviceAccessorTable AdlDeviceAccessors;
extern AdlDmaAllocationRow AdlDmaAllocationTable[ADL_MAX_DMA_ALLOCATIONS];
// How many open adapters hold the firmware's network drivers stopped.
extern uint32_t AdlNetworkDriverStopCount;

AdlStatus _AdlInitializeAdapterOs(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle *Handle,
                                  uint32_t InitFlags);
AdlStatus _AdlReleaseAdapterOs(AdlAdapterHandle *Handle);
AdlStatus _AdlCopyHandleToOsRecord(AdlAdapterHandle *Handle);
AdlStatus _AdlBindPciIoProtocol(AdlDeviceLocation Location, AdlOsAdapterRecord *Record);
AdlStatus _AdlBindDeviceIoProtocol(AdlDeviceLocation Location, AdlOsAdapterRecord *Record);
AdlStatus _AdlSetDriverBinding(EFI_HANDLE AgentHandle, bool Stop);
AdlStatus _AdlStopNetworkDrivers(void);
bool _AdlRestartNetworkDrivers(void);

uint8_t AdlReadIoPort8(AdlAdapterHandle *Handle, uint16_t Port);
uint16_t AdlReadIoPort16(AdlAdapterHandle *Handle, uint16_t Port);
uint32_t AdlReadIoPort32(AdlAdapterHandle *Handle, uint16_t Port);
bool AdlWriteIoPort8(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Value);
bool AdlWriteIoPort16(AdlAdapterHandle *Handle, uint16_t Port, uint16_t Value);
bool AdlWriteIoPort32(AdlAdapterHandle *Handle, uint16_t Port, uint32_t Value);
uint8_t AdlReadMemory8(AdlAdapterHandle *Handle, uint64_t Address);
uint16_t AdlReadMemory16(AdlAdapterHandle *Handle, uint64_t Address);
uint32_t AdlReadMemory32(AdlAdapterHandle *Handle, uint64_t Address);
bool AdlWriteMemory8(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value);
bool AdlWriteMemory16(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value);
bool AdlWriteMemory32(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value);

// Accessor variants: through the adapter's PCI I/O protocol, through the Device I/O protocol, and
// straight to memory (installed nowhere).
uint8_t _AdlPciIoReadPort8(AdlAdapterHandle *Handle, uint16_t Port);
uint16_t _AdlPciIoReadPort16(AdlAdapterHandle *Handle, uint16_t Port);
uint32_t _AdlPciIoReadPort32(AdlAdapterHandle *Handle, uint16_t Port);
bool _AdlPciIoWritePort8(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Value);
bool _AdlPciIoWritePort16(AdlAdapterHandle *Handle, uint16_t Port, uint16_t Value);
bool _AdlPciIoWritePort32(AdlAdapterHandle *Handle, uint16_t Port, uint32_t Value);
uint8_t _AdlPciIoReadMemory8(AdlAdapterHandle *Handle, uint64_t Address);
uint16_t _AdlPciIoReadMemory16(AdlAdapterHandle *Handle, uint64_t Address);
uint32_t _AdlPciIoReadMemory32(AdlAdapterHandle *Handle, uint64_t Address);
bool _AdlPciIoWriteMemory8(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value);
bool _AdlPciIoWriteMemory16(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value);
bool _AdlPciIoWriteMemory32(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value);
uint8_t _AdlDevIoReadPort8(AdlAdapterHandle *Handle, uint16_t Port);
uint16_t _AdlDevIoReadPort16(AdlAdapterHandle *Handle, uint16_t Port);
uint32_t _AdlDevIoReadPort32(AdlAdapterHandle *Handle, uint16_t Port);
bool _AdlDevIoWritePort8(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Value);
bool _AdlDevIoWritePort16(AdlAdapterHandle *Handle, uint16_t Port, uint16_t Value);
bool _AdlDevIoWritePort32(AdlAdapterHandle *Handle, uint16_t Port, uint32_t Value);
uint8_t _AdlDevIoReadMemory8(AdlAdapterHandle *Handle, uint64_t Address);
uint16_t _AdlDevIoReadMemory16(AdlAdapterHandle *Handle, uint64_t Address);
uint32_t _AdlDevIoReadMemory32(AdlAdapterHandle *Handle, uint64_t Address);
bool _AdlDevIoWriteMemory8(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value);
bool _AdlDevIoWriteMemory16(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value);
bool _AdlDevIoWriteMemory32(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value);
uint8_t _AdlDirectReadMemory8(AdlAdapterHandle *Handle, uint64_t Address);
uint16_t _AdlDirectReadMemory16(AdlAdapterHandle *Handle, uint64_t Address);
uint32_t _AdlDirectReadMemory32(AdlAdapterHandle *Handle, uint64_t Address);
bool _AdlDirectWriteMemory8(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value);
bool _AdlDirectWriteMemory16(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value);
bool _AdlDirectWriteMemory32(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value);

// DMA memory: the aligned address, also stored through Address when given; 0 on failure.
uint64_t _AdlOsAllocateDmaBuffer(AdlAdapterHandle *Handle, uint32_t Size, uint32_t Alignment, uint64_t *Address);
void _AdlOsFreeDmaBuffer(AdlAdapterHandle *Handle, uint64_t Address);

AdlStatus _AdlOsEnableInterrupt(AdlAdapterHandle *Handle);
AdlStatus _AdlOsDisableInterrupt(AdlAdapterHandle *Handle);
bool _AdlOsHasInterruptOccurred(AdlAdapterHandle *Handle);
bool _AdlOsIsDriverConnectionLost(void);
bool _AdlOsMarkAdapterInUse(AdlAdapterHandle *Handle, AdlDeviceLocation Location, uint32_t Flag);
AdlStatus _AdlOsNotImplemented(void);
