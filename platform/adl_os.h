// Start-up and shutdown of the OS layer, its state, and the fixed answers it gives in the
// firmware environment.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "uefi/uefi.h"

// Firmware 1.10 and above has the PCI Root Bridge I/O protocol; older firmware the Device I/O one.
#define ADL_OS_ROOT_BRIDGE_REVISION 0x0001000Au

// One PCI root bridge: its protocol (whose SegmentNumber is the row's segment) and bus range.
struct AdlRootBridgeEntry {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol;
  uint16_t LastBus;
  uint16_t FirstBus;
};

// The twelve port and memory-mapped accessors, filled at start-up with one variant set.
struct AdlOsAccessorTable {
  uint8_t (*ReadPort8)(uint16_t Port);
  uint16_t (*ReadPort16)(uint16_t Port);
  uint32_t (*ReadPort32)(uint16_t Port);
  bool (*WritePort8)(uint16_t Port, uint8_t Value);
  bool (*WritePort16)(uint16_t Port, uint16_t Value);
  bool (*WritePort32)(uint16_t Port, uint32_t Value);
  uint8_t (*ReadMmio8)(uint64_t Address);
  uint16_t (*ReadMmio16)(uint64_t Address);
  uint32_t (*ReadMmio32)(uint64_t Address);
  bool (*WriteMmio8)(uint64_t Address, uint8_t Value);
  bool (*WriteMmio16)(uint64_t Address, uint16_t Value);
  bool (*WriteMmio32)(uint64_t Address, uint32_t Value);
};

struct AdlOsGlobalState {
  EFI_HANDLE ImageHandle;
  uint32_t FirmwareRevision;
  EFI_DEVICE_IO_PROTOCOL *DeviceIo;  // only below revision 1.10
  AdlRootBridgeEntry *RootBridges;    // pool memory owned by the layer
  uint64_t RootBridgeCount;
  uint16_t CurrentRootBridge;  // the row the port and MMIO accessors use; 0 outside bus walks
  uint64_t TicksPerMicrosecond;
  AdlOsAccessorTable Accessors;
  // What the firmware environment's libraries keep for the layer.
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_MEMORY_TYPE PoolType;
};

extern AdlOsGlobalState AdlOsGlobals;

// 0, or 0xC86A8001 "Initialization Failed".
AdlStatus AdlOsInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Releases the root-bridge table, closes "DEZUD.LOG"; returns 0.
AdlStatus AdlOsDeinitialize(void);

// First and last bus that a root bridge decodes, from its ACPI resource descriptors.
void _AdlOsGetRootBridgeBusRange(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol, uint16_t *FirstBus, uint16_t *LastBus);

// Fixed answers of the firmware environment.
uint32_t AdlOsGetMaxBufferSize(void);
bool AdlOsIsDmaMemoryDirect(void);
bool AdlOsIsPortIoAllowed(void);
bool AdlOsGetPlatformCode(uint32_t *Code);
uint32_t AdlOsGetPlatformSubCode(uint32_t *SubCode);
EFI_STATUS AdlOsClearScreen(void);
void AdlOsResetSystem(void);
void AdlOsSetDebugSwitch(uint8_t On);
uint32_t AdlOsPrintDebugString(const char *Text);
void AdlOsNoOperation(void);
uint32_t AdlOsGetOne(void);
uint32_t AdlOsRunFunction(void (*Function)(uint64_t), uint64_t Argument, uint64_t Unused);
uint32_t AdlOsGetZeroFor(const void *Unused);
bool AdlOsGetFalseFor(const void *Unused);
