// Flash descriptor regions.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus SpiGetRegionLocation(uint32_t Region, uint32_t *Base, uint32_t *Size);
