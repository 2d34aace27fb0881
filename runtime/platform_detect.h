// Platform identity: the chipset found through the LPC bridge.
#pragma once

#include <cstdint>

// 1 when the platform record holds a result, 0 when the chipset is not supported.
int DetectPlatform();
uint8_t GetDescriptorSignatureAddress();
uint8_t GetFlashRegionCount();
// The platform code 0-15 of the chipset; 255 when none was recognised.
uint8_t GetPlatformCode();
