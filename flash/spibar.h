// The SPI BAR display and the engine's alternate-disable strap in the flash descriptor.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// Descriptor word holding the alternate-disable strap, and its bit.
constexpr uint32_t kQxAltDisableWord = 0x128;
constexpr uint32_t kQxAltDisableBit = 1u << 7;

ToolStatus DisplaySpiBar();
ToolStatus UpdateQxAltDisable();
