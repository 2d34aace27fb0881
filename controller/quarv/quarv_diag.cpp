#include "controller/quarv/quarv_diag.h"

#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_nvm.h"

const quarv_diag_reg_test_info quarv_reg_test_table[] = {
    {0x104000, 0xFFBF, 64, 4},     {0x38000, 0xFFF, 3, 128},   {0x30000, 0xFFF, 64, 4},
    {0x30800, 0xFFF, 64, 4},       {0x31000, 0xFFF, 64, 4},    {0x38400, 0xC, 1, 0},
    {0x38500, 0x1FFF, 1, 0},       {0x35000, 0x7FF, 511, 4},   {0x3C000, 0xFF, 1536, 4},
    {0x3A000, 0xFF, 1536, 4},      {0x38800, 0xF7F20000, 1, 0}, {0, 0, 0, 0},
};

const uint32_t quarv_reg_test_patterns[QUARV_REG_TEST_PATTERNS] = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

int quarv_diag_set_loopback(quarv_hw *hw, uint32_t mode) {
  // The command carries one bit of a 16-bit word: a larger mode has no bit to name it.
  if (mode >= 16) return QUARV_ERR_DIAG_TEST_FAILED;
  if (quarv_aq_cmd_0618(hw, (uint16_t)(1u << mode), nullptr) != QUARV_SUCCESS) return QUARV_ERR_DIAG_TEST_FAILED;
  return QUARV_SUCCESS;
}

int quarv_diag_reg_pattern_test(quarv_hw *hw, uint32_t reg, uint32_t mask) {
  const uint32_t kept = quarv_read_reg(hw, reg);
  for (uint32_t i = 0; i < QUARV_REG_TEST_PATTERNS; ++i) {
    const uint32_t pattern = quarv_reg_test_patterns[i] & mask;
    quarv_write_reg(hw, reg, pattern);
    // A failing register keeps the pattern that showed the fault.
    if ((quarv_read_reg(hw, reg) & mask) != pattern) return QUARV_ERR_DIAG_TEST_FAILED;
  }
  quarv_write_reg(hw, reg, kept);
  return quarv_read_reg(hw, reg) == kept ? QUARV_SUCCESS : QUARV_ERR_DIAG_TEST_FAILED;
}

int quarv_diag_reg_test(quarv_hw *hw) {
  for (const quarv_diag_reg_test_info *row = quarv_reg_test_table; row->reg != 0; ++row) {
    for (uint32_t j = 0; j < row->count; ++j) {
      const int status = quarv_diag_reg_pattern_test(hw, row->reg + j * row->stride, row->mask);
      if (status != QUARV_SUCCESS) return status;
    }
  }
  return QUARV_SUCCESS;
}

int quarv_diag_eeprom_test(quarv_hw *hw) {
  uint16_t control = 0;
  if (quarv_read_nvm_word(hw, QUARV_NVM_CONTROL_WORD, &control) != QUARV_SUCCESS) return QUARV_ERR_DIAG_TEST_FAILED;
  if ((control & QUARV_NVM_CONTROL_VALID_MASK) != QUARV_NVM_CONTROL_VALID) return QUARV_ERR_DIAG_TEST_FAILED;
  return quarv_validate_nvm_checksum(hw, nullptr);
}

int quarv_diag_stub(quarv_hw *) { return QUARV_SUCCESS; }
