// The engine's six firmware status registers and the state checks made before engine requests.
// Nothing is cached: every call reads the registers afresh.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Hidden is 1 unless the engine function (bus 0, device 22, function 0) answers with vendor 0x8086.
ToolStatus CheckZubiStatus(int32_t *Hidden);
// From configuration space, or from the SMBIOS copy when the function is hidden. 542 when
// FWSTS1 reads 0 or all ones.
ToolStatus ReadFwStatusRegisters(uint32_t *Fwsts1, uint32_t *Fwsts2, uint32_t *Fwsts3, uint32_t *Fwsts4,
                                 uint32_t *Fwsts5, uint32_t *Fwsts6, int32_t PrintFlag);
// Register 1 to 6.
ToolStatus GetFwStatusRegister(int8_t Register, uint32_t *Value);
// Boot-flow phase (FWSTS2 bits 28-31) and its progress code (bits 16-23).
ToolStatus GetEngineCurrentState(uint8_t *Phase, uint8_t *PhaseStatus, int32_t PrintFlag);
// 0 when the engine may be disabled, else 394, 395, 543 or 544.
ToolStatus CheckEngineDisableState();
// 0 when the engine can serve requests, 369 otherwise.
ToolStatus CheckEngineFunctional();
