// PCI configuration, physical memory and the SPI controller's base address.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus GetSpiBar(uint32_t *SpiBar);
