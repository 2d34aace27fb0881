// The engine's firmware status registers.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus ReadFwStatusRegisters(uint32_t *Fwsts1, uint32_t *Fwsts2, uint32_t *Fwsts3, uint32_t *Fwsts4,
                                 uint32_t *Fwsts5, uint32_t *Fwsts6, int32_t PrintFlag);
