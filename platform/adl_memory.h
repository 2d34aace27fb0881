// Physical-address mapping of the platform access layer.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

AdlStatus AdlOsMapPhysicalMemory(uint64_t *VirtualAddress, uint64_t PhysicalAddress, uint32_t *Length);
AdlStatus AdlOsUnmapPhysicalMemory(uint64_t VirtualAddress, uint64_t PhysicalAddress, uint32_t Length);
