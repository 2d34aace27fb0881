// PCI configuration access by device location.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

// Passed by value. The location word leads the record: bits 0-7 bus, 8-12 device, 13-15 function,
// 24-31 segment.
struct AdlDeviceLocation {
  uint32_t LocationWord;
  uint32_t Tag;
  uint8_t DevicePart[8];
};
static_assert(sizeof(AdlDeviceLocation) == 16, "a device location is 16 bytes");

AdlStatus AdlOsReadPciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t *Value);
AdlStatus AdlOsWritePciConfig32(AdlDeviceLocation Location, uint32_t DwordIndex, uint32_t Value);
