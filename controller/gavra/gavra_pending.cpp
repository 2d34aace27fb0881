#include "controller/gavra/gavra_pending.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

namespace {

// A family not built yet leaves its parameter routines empty, so that gavra_init_*_params answer
// -3 ("... was NULL") rather than pass a set-up that did nothing.
void LeaveParameterRoutinesEmpty(gavra_hw *hw, bool with_mailbox) {
  hw->mac.ops.init_mac_params = nullptr;
  hw->nvm.ops.init_nvm_params = nullptr;
  hw->phy.ops.init_phy_params = nullptr;
  if (with_mailbox) hw->mbx.ops.init_mbx_params = nullptr;
}

}  // namespace

void gavra_init_function_pointers_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvdo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvbe(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, true);
}

void gavra_init_function_pointers_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, true);
}

int32_t gavra_init_mbx_params_pf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type == gavra_gvpo || hw->mac.type == gavra_gvbo || hw->mac.type == gavra_gvbu) return GAVRA_ERR_MBX;
  return GAVRA_SUCCESS;
}

int32_t gavra_read_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  (void)hw;
  (void)msg;
  (void)size;
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_MBX;
}

int32_t gavra_write_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  (void)hw;
  (void)msg;
  (void)size;
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_MBX;
}

int32_t gavra_acquire_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask) {
  (void)hw;
  (void)mask;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_SWFW_SYNC;
}

void gavra_release_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask) {
  (void)hw;
  (void)mask;
  GAVRA_TRACE_ENTRY();
}

bool gavra_get_flash_presence_gvxa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver) {
  (void)hw;
  (void)invm_ver;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_INVM_VALUE_NOT_FOUND;
}
