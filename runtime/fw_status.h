// Engine state from the firmware status registers.
#pragma once

#include <cstdint>

uint32_t GetEngineCurrentState(uint8_t *Phase, uint8_t *PhaseStatus, int32_t PrintFlag);
// 0 when the engine may be disabled, else 394, 395, 543 or 544.
int32_t CheckEngineDisableState();
