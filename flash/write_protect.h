// Write protection, the engine region and end of manufacturing.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus DisableBiosWriteProtect();
// Nonzero when a write range without a region option reaches the BIOS region.
int CheckBiosOverlap();
ToolStatus DisableQxIfOverlap(uint32_t StartAddress, uint32_t Length);
ToolStatus CloseManufacturing();
