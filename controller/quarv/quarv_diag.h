// The controller code's diagnostics: the loopback-mode command, the register read/write test run
// from a static table with four patterns, and the NVM sanity test. Each answers 0 or
// QUARV_ERR_DIAG_TEST_FAILED (-62) for a failure it detects.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

// One row of the register test: count registers from `reg`, `stride` bytes apart, each tested
// within `mask`. The table ends with a row whose register is 0.
struct quarv_diag_reg_test_info {
  uint32_t reg;
  uint32_t mask;
  uint32_t count;
  uint32_t stride;
};
extern const quarv_diag_reg_test_info quarv_reg_test_table[];
extern const uint32_t quarv_reg_test_patterns[];
#define QUARV_REG_TEST_PATTERNS 4u

// NVM word 0: bits 6-7 must read 01.
#define QUARV_NVM_CONTROL_WORD 0u
#define QUARV_NVM_CONTROL_VALID_MASK 0xC0u
#define QUARV_NVM_CONTROL_VALID 0x40u

// Loopback mode `mode` through the firmware (command 0x0618 with the bit 1 << mode).
int quarv_diag_set_loopback(quarv_hw *hw, uint32_t mode);
int quarv_diag_reg_test(quarv_hw *hw);
int quarv_diag_reg_pattern_test(quarv_hw *hw, uint32_t reg, uint32_t mask);
int quarv_diag_eeprom_test(quarv_hw *hw);
int quarv_diag_stub(quarv_hw *hw);
