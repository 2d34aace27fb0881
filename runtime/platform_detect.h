// Accessors of the cached platform detection result.
#pragma once

#include <cstdint>

uint8_t GetDescriptorSignatureAddress();
uint8_t GetFlashRegionCount();
uint8_t GetPlatformCode();
