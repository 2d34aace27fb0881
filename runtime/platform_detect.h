// Platform identity: which chipset generation the tool runs on.
#pragma once

#include <cstdint>

// The platform code 0-15 of the chipset; 255 when none was recognised.
uint8_t GetPlatformCode();
