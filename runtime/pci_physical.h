// The tool's own PCI configuration and physical-memory routines, and the SPI controller's base
// address. Everything the tool (not the adapter library) reads from configuration space or physical
// memory goes through here.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/adl_memory.h"
#include "runtime/texts.h"
#include "uefi/cpu.h"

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

// Physical memory: map, copy, unmap. Every register access of the flash driver is one of these
// copies (a flash cycle makes some twenty), so they are defined here and compiled into their callers.
enum : uint32_t { kCopyRead = 0, kCopyWrite = 1 };
inline ToolStatus CopyPhysicalMemory(uint32_t Direction, uint64_t PhysicalAddress, uint32_t Length, void *Buffer) {
  if (Direction != kCopyRead && Direction != kCopyWrite) return 1;
  // A null buffer would be dereferenced by the copy itself.
  if (Buffer == nullptr && Length != 0) return 1;
  uint64_t mapped = 0;
  uint32_t mapped_length = Length;
  AdlStatus status = AdlOsMapPhysicalMemory(&mapped, PhysicalAddress, &mapped_length);
  if (status != 0) return static_cast<ToolStatus>(status);
  // Device registers answer only to accesses of their own width, so a dword-aligned copy moves
  // whole dwords, as the firmware's copy routine does; anything else moves bytes.
  auto *bytes = static_cast<uint8_t *>(Buffer);
  if (((mapped | Length) & 3) == 0) {
    // In a caller the direction is a constant: each dword is one register access and nothing more.
    if (Direction == kCopyRead) {
      CpuReadPhysical32Run(mapped, bytes, Length / 4);
    } else {
      for (uint32_t offset = 0; offset < Length; offset += 4) {
        uint32_t dword;
        std::memcpy(&dword, bytes + offset, 4);
        CpuWritePhysical32(mapped + offset, dword);
      }
    }
  } else if (Direction == kCopyRead) {
    CpuReadPhysical(mapped, Buffer, Length);
  } else {
    CpuWritePhysical(mapped, Buffer, Length);
  }
  return static_cast<ToolStatus>(AdlOsUnmapPhysicalMemory(mapped, PhysicalAddress, mapped_length));
}
inline ToolStatus ReadPhysicalMemory8(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyRead, PhysicalAddress, Count, Buffer);
}
inline ToolStatus WritePhysicalMemory8(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyWrite, PhysicalAddress, Count, Buffer);
}
inline ToolStatus ReadPhysicalMemory16(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyRead, PhysicalAddress, Count * 2, Buffer);
}
inline ToolStatus WritePhysicalMemory16(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyWrite, PhysicalAddress, Count * 2, Buffer);
}
inline ToolStatus ReadPhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyRead, PhysicalAddress, Count * 4, Buffer);
}
inline ToolStatus WritePhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer) {
  return CopyPhysicalMemory(kCopyWrite, PhysicalAddress, Count * 4, Buffer);
}

const char *GetPlatformStatusText(uint32_t Status);

// Base address of the SPI host controller's registers; 62 when it cannot be found.
ToolStatus GetSpiBar(uint32_t *SpiBar);
// First dword of the integrated GbE function's second memory range; 60 when there is no GbE.
ToolStatus ReadGbeBar1Dword(uint32_t *Value);
