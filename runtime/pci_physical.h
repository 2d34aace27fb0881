// Physical memory copies through the platform layer's map and unmap services.
#pragma once

#include <cstdint>

uint32_t ReadPhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, void *Buffer);
uint32_t WritePhysicalMemory32(uint64_t PhysicalAddress, uint32_t Count, const void *Buffer);
