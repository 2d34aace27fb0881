// Physical memory copies through the platform layer's map and unmap services.
#pragma once

#include <cstdint>

uint32_t ReadPhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
uint32_t WritePhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, const void *Buffer);
int32_t ReadPciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t *Value);
int32_t WritePciConfig32(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register, uint32_t Value);
