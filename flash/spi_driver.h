// The SPI host controller driver.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

extern uint32_t DescriptorValid;
extern uint32_t g_TotalFlashMemorySize;
extern uint32_t g_AvailableSpiMemory;

ToolStatus SpiControllerInit(uint32_t SpiBase, uint32_t DescriptorSignatureAddress);
ToolStatus SpiRead(uint32_t Address, uint8_t *Buffer, uint32_t Length, uint32_t ProgressFlag, uint32_t VerifyingFlag);
