// How the 10 GbE controller code reaches the hardware: every register through the adapter
// library's register calls on the handle in xarn_hw, PCI configuration words through the handle,
// delays and traces through the platform layer.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

uint32_t xarn_read_reg(xarn_hw *hw, uint32_t reg);
// The write's status is not looked at: a failed access shows in what later reads find.
void xarn_write_reg(xarn_hw *hw, uint32_t reg, uint32_t value);
// Makes preceding writes reach the device before a delay starts: a read of STATUS.
void xarn_write_flush(xarn_hw *hw);
uint16_t xarn_read_pci_cfg_word(xarn_hw *hw, uint32_t reg);
void xarn_write_pci_cfg_word(xarn_hw *hw, uint32_t reg, uint16_t value);

// The entry trace every xarn_ routine opens with.
#define XARN_TRACE_ENTRY() AdlDebugPrint(XARN_DEBUG_MASK_ENTRY, "Entering %s\n", __func__)
