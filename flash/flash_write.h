// Flash block write and erase.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus EraseAddress(uint32_t Address, uint32_t Length);
ToolStatus EraseWholeFlash();
