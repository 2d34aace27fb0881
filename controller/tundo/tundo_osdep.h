// How the first-generation 10 GbE controller code reaches the hardware and the trace: registers
// only through the adapter library's register calls with the handle in the record (a failed read
// answers 0 and is not reported; write results are not used), waits through the platform layer.
#pragma once

#include <cstdint>

#include "controller/tundo/tundo_hw.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"

inline uint32_t tundo_read_reg(tundo_hw *hw, uint32_t reg) { return AdlReadRegister32Value(hw->adapter, reg); }
inline void tundo_write_reg(tundo_hw *hw, uint32_t reg, uint32_t value) {
  (void)AdlWriteMacRegister32(hw->adapter, reg, value);
}

// The entry trace the named routines open with.
#define TUNDO_TRACE_ENTRY() AdlDebugPrint(TUNDO_DEBUG_MASK_ENTRY, "Entering %s\n", __func__)
