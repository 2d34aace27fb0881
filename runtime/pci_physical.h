// The tool's own PCI configuration and physical-memory routines, and the SPI controller's base
// address. Everything the tool (not the adapter library) reads from configuration space or physical
// memory goes through here.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Packed configuration address: bit 31 enable, 23-16 bus, 15-11 device, 10-8 function,
// 7-2 dword index. Only the first 256 configuration bytes are reachable.
ToolStatus ReadPciConfigDwordPacked(uint32_t PackedAddress, uint32_t *Value);
ToolStatus WritePciConfigDwordPacked(uint32_t PackedAddress, uint32_t Value);
ToolStatus ReadPciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t *Value);
ToolStatus WritePciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t Value);
// Dwords 0-63 in order; stops at the first failure, keeping what was read.
ToolStatus ReadPciConfigSpace(uint8_t Bus, uint8_t Device, uint8_t Function, uint32_t Buffer[64]);
// Packed address (bus only) of the first of buses 0-63 whose device 0, function 0 matches; 0 when none.
uint32_t FindPciBusOfDevice(uint16_t VendorId, uint16_t DeviceId);

enum : uint32_t { kCopyRead = 0, kCopyWrite = 1 };
ToolStatus CopyPhysicalMemory(uint32_t Direction, uint64_t PhysicalAddress, uint32_t Length, void *Buffer);
ToolStatus ReadPhysicalMemory8(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
ToolStatus WritePhysicalMemory8(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
ToolStatus ReadPhysicalMemory16(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
ToolStatus WritePhysicalMemory16(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
ToolStatus ReadPhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
ToolStatus WritePhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);

const char *GetPlatformStatusText(uint32_t Status);

// Base address of the SPI host controller's registers; 62 when it cannot be found.
ToolStatus GetSpiBar(uint32_t *SpiBar);
// First dword of the integrated GbE function's second memory range; 60 when there is no GbE.
ToolStatus ReadGbeBar1Dword(uint32_t *Value);
