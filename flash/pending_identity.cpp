// Stand-in for platform detection, so the command line can be built and tested before the
// identity work lands.
#include "runtime/platform_detect.h"

namespace {
uint8_t PendingPlatformCode = 255;
}

// Placeholder: runtime/platform_detect.cpp replaces these; tests choose the code.
void PendingSetPlatformCode(uint8_t Code) { PendingPlatformCode = Code; }
uint8_t GetPlatformCode() { return PendingPlatformCode; }
