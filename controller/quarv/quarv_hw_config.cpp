/*
 * Brings up a physical function's hardware after the NVM autoload, programs the receive filter
 * control, and sets up the firmware's per-PF alternate structure in multi-function mode.
 * quarv_configure_hw writes the mode, this PF's identity, queue owner and enable, and two low
 * fields, then writes the done register only once both autoload bits are seen.
 * quarv_set_filter_control runs quarv_check_filter_control_sizes before it rewrites the register.
 * quarv_init_mfp_altram runs only on PF 0 with multi-function mode on: it writes the structure for
 * every PF, resets the core, polls for completion and then resumes the admin queue.
 */
#include "controller/quarv/quarv_hw_config.h"

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_nvm.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Per-PF registers are spaced by the stride times pf_id. For example, PF 2's function-id register
// is 0xC0800 + 4 × 2 = 0xC0808.
uint32_t pf_register(uint32_t base, const quarv_hw *hw) { return base + QUARV_PF_REGISTER_STRIDE * hw->pf_id; }

// Rewrites the low field of a register, keeping the rest.
void set_low_field(quarv_hw *hw, uint32_t reg) {
  // Read-modify-write: only the bits in QUARV_HW_CONFIG_FIELD_MASK change, and every other bit
  // keeps what the hardware held.
  uint32_t value = quarv_read_reg(hw, reg);
  quarv_write_reg(hw, reg, (value & ~QUARV_HW_CONFIG_FIELD_MASK) | QUARV_HW_CONFIG_FIELD_VALUE);
}

// The debug mask is the failure mask even on success. For an admin-queue error it prints the
// queue's own last send status, because the returned status only says the queue failed. Any other
// code is printed as the status.
void print_command_result(const char *name, quarv_hw *hw, int status, uint16_t opcode, const char *failure_text) {
  if (status == QUARV_SUCCESS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: AQ command sent Status : Success\n", name);
  } else if (status == QUARV_ERR_ADMIN_QUEUE_ERROR) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: AQ command %s failed Opcode %x AQ Error: %d\n", name, failure_text,
                  (unsigned)opcode, (int)hw->aq.last_send_status);
  } else {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: AQ command %s failed Opcode %x Status: %d\n", name, failure_text,
                  (unsigned)opcode, status);
  }
}

}  // namespace

int quarv_configure_hw(quarv_hw *hw) {
  // The mode and per-PF writes all happen before the autoload check, so they stay in place even
  // when the function returns an error.
  quarv_write_reg(hw, QUARV_REG_HW_CONFIG_MODE, QUARV_HW_CONFIG_MODE_VALUE);
  quarv_write_reg(hw, pf_register(QUARV_REG_PF_FUNCTION_ID, hw),
                  (hw->pf_id & QUARV_PF_FUNCTION_ID_MASK) | QUARV_PF_FUNCTION_VALID);
  quarv_write_reg(hw, pf_register(QUARV_REG_PF_QUEUE_OWNER, hw), hw->pf_id);
  quarv_write_reg(hw, pf_register(QUARV_REG_PF_ENABLE, hw), QUARV_PF_ENABLE_VALUE);
  set_low_field(hw, QUARV_REG_HW_CONFIG_A);
  set_low_field(hw, QUARV_REG_HW_CONFIG_B);
  const uint32_t autoload = quarv_read_reg(hw, QUARV_REG_NVM_GENERAL);
  // Both autoload bits must be set. If either is clear, the done register is left unwritten and
  // the caller gets a generic error.
  if ((autoload & QUARV_AUTOLOAD_DONE) != 0 && (autoload & QUARV_AUTOLOAD_COMPLETE) != 0) {
    quarv_write_reg(hw, QUARV_REG_HW_CONFIG_DONE, QUARV_HW_CONFIG_DONE_VALUE);
    return QUARV_SUCCESS;
  }
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM Autoload failed : Error Configuring HW\n", __func__);
  return QUARV_ERR_GENERIC;
}

int quarv_check_filter_control_sizes(quarv_hw *hw, const quarv_filter_control_settings *settings) {
  if (settings == nullptr) return QUARV_ERR_PARAM;
  // Each code is range-checked before it is used as a shift count below. This keeps both the
  // shifts and the sums small, for example 1024 << 10 with code0 at its limit.
  if (settings->code2 > QUARV_FILTER_CODE2_MAX || settings->code3 > QUARV_FILTER_CODE3_MAX ||
      settings->code0 > QUARV_FILTER_CODE0_MAX || settings->code1 > QUARV_FILTER_CODE1_MAX)
    return QUARV_ERR_PARAM;
  const uint32_t capacity_a = quarv_read_reg(hw, QUARV_REG_FILTER_CAPACITY_A) & QUARV_FILTER_CAPACITY_A_MASK;
  // Codes 2 and 3 are checked against capacity A, and codes 0 and 1 against capacity B. For
  // example, code2 = 5 and code3 = 3 need 1024 << 5 + 512 << 3 = 32768 + 4096 = 36864, which a
  // 16-bit capacity A of 36864 or more passes.
  if (capacity_a < (QUARV_FILTER_LARGE_UNIT << settings->code2) + (QUARV_FILTER_SMALL_UNIT << settings->code3))
    return QUARV_ERR_INVALID_SIZE;
  const uint32_t capacity_b = quarv_read_reg(hw, QUARV_REG_FILTER_CAPACITY_B) & QUARV_FILTER_CAPACITY_B_MASK;
  if (capacity_b < (QUARV_FILTER_LARGE_UNIT << settings->code0) + (QUARV_FILTER_SMALL_UNIT << settings->code1))
    return QUARV_ERR_INVALID_SIZE;
  return QUARV_SUCCESS;
}

int quarv_set_filter_control(quarv_hw *hw, const quarv_filter_control_settings *settings) {
  if (settings == nullptr) return QUARV_ERR_PARAM;
  // A size failure is returned unchanged, so the register is not touched unless the settings fit.
  const int status = quarv_check_filter_control_sizes(hw, settings);
  if (status != QUARV_SUCCESS) return status;
  // Bits 0-16 are cleared first, so codes from an earlier call and bit 16 do not survive, while
  // bits 17-31 keep their current values.
  uint32_t value = quarv_read_reg(hw, QUARV_REG_FILTER_CONTROL) & ~QUARV_FILTER_REPLACED_BITS;
  value |= settings->code0 << QUARV_FILTER_CODE0_SHIFT | settings->code1 << QUARV_FILTER_CODE1_SHIFT |
           settings->code2 << QUARV_FILTER_CODE2_SHIFT | settings->code3 << QUARV_FILTER_CODE3_SHIFT;
  // A select16 of 2 or more counts as not set, and since bit 16 was cleared above, the bit ends up
  // 0.
  if (settings->select16 == 1) value |= QUARV_FILTER_SELECT16;
  // The three enables are only ever added: a clear flag leaves the bit as it is.
  if (settings->enable17) value |= QUARV_FILTER_ENABLE17;
  if (settings->enable18) value |= QUARV_FILTER_ENABLE18;
  if (settings->enable19) value |= QUARV_FILTER_ENABLE19;
  quarv_write_reg(hw, QUARV_REG_FILTER_CONTROL, value);
  return QUARV_SUCCESS;
}

int quarv_configure_alternate_structure(quarv_hw *hw, uint32_t pf_count) {
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: Start alt ram config for %d pfs\n", __func__, (int)pf_count);
  for (uint32_t pf = 0; pf < pf_count; ++pf) {
    // Each PF has a 30-word block. For example, PF 2 writes (2 + 1) with the enable bit at address
    // 101 and the bare enable at address 98.
    const uint32_t base = pf * QUARV_ALTERNATE_PF_STRIDE;
    const int status = quarv_aq_write_alternate_ram(hw, base + QUARV_ALTERNATE_VLAN_PRIORITY_ADDRESS,
                                                    (pf + 1) | QUARV_ALTERNATE_ENABLE,
                                                    base + QUARV_ALTERNATE_OUTER_VLAN_ADDRESS, QUARV_ALTERNATE_ENABLE);
    // A PF the firmware refused is reported and skipped; the others still get their entries.
    print_command_result(__func__, hw, status, QUARV_AQC_WRITE_ALTERNATE_RAM, "set outer vlan tag priority");
    if (status == QUARV_SUCCESS)
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE,
                    "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n", __func__, (int)pf,
                    (unsigned)status);
  }
  // The write-done command goes out even when some PF writes failed. Its status alone is what the
  // function returns.
  quarv_aq_descriptor descriptor;
  quarv_aq_fill_default_descriptor(&descriptor, QUARV_AQC_ALTERNATE_WRITE_DONE);
  const int status = quarv_aq_send_command(hw, &descriptor, nullptr, 0, nullptr);
  print_command_result(__func__, hw, status, descriptor.opcode, "alternate_write_done");
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: end atr ram config , status = 0x%x\n", __func__, (unsigned)status);
  return status;
}

int quarv_init_mfp_altram(quarv_hw *hw, uint32_t mode) {
  // Only PF 0 writes the structure, for every PF of the device.
  if (hw->pf_id != 0) return QUARV_SUCCESS;
  if (mode != QUARV_MFP_ALTRAM_MODE) return QUARV_ERR_CONFIG;
  const uint32_t pf_count = quarv_read_reg(hw, QUARV_REG_PF_COUNT) & QUARV_PF_COUNT_MASK;
  // With multi-function mode off, nothing is written and the call succeeds.
  if ((quarv_read_reg(hw, QUARV_REG_MFP_MODE) & QUARV_MFP_MODE_ENABLED) == 0) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: MFP Flex10 mode disabled\n", __func__);
    return QUARV_SUCCESS;
  }
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: MFP Flex10 mode enabled\n", __func__);
  int status = quarv_configure_alternate_structure(hw, pf_count);
  // A failed structure write returns before the reset, so the admin queue is never disabled in
  // that case.
  if (status != QUARV_SUCCESS) return status;

  // The firmware takes the structure in at a core reset; the rings must be quiet across it.
  quarv_aq_disable_queues(hw);
  quarv_write_reg(hw, QUARV_REG_RESET_TRIGGER, QUARV_RESET_TRIGGER_CORE);
  AdlOsDelayMilliseconds(QUARV_CORE_RESET_SETTLE_MS);
  uint32_t uld = 0;
  // The status stays at time-out unless the done bit shows up. That gives up to 102 polls 50 ms
  // apart, about 5.1 s after the 1 s settle.
  status = QUARV_ERR_TIMEOUT;
  for (uint32_t poll = 0; poll < QUARV_CORE_RESET_POLLS; ++poll) {
    uld = quarv_read_reg(hw, QUARV_GLNVM_ULD);
    if ((uld & QUARV_ULD_CORE_DONE) != 0) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: wait for CoreR done #%d\n", __func__, (int)poll);
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: QUARV_GLNVM_ULD = 0x%x\n", __func__, (unsigned)uld);
      status = QUARV_SUCCESS;
      break;
    }
    AdlOsDelayMilliseconds(QUARV_CORE_RESET_POLL_MS);
  }
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: wait for Reset done timeout\n", __func__);
    // uld holds the last value read, which is what the time-out message prints.
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: QUARV_GLNVM_ULD = 0x%x\n", __func__, (unsigned)uld);
  }
  // Re-armed also after a time-out: the rings are the adapter's only way to its firmware.
  AdlOsDelayMilliseconds(QUARV_CORE_RESET_RESUME_MS);
  quarv_aq_resume(hw);
  AdlOsDelayMilliseconds(QUARV_CORE_RESET_RESUME_MS);
  return status;
}
