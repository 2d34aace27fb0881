/*
 * Gives the gigabit controller families and layers that are not built yet a set-up that stops
 * early, and routines that only report failure. Each family's function-pointer set-up clears its
 * parameter routines. Each mailbox, management-interface and integrated-NVM routine only traces
 * its entry. It then answers a fixed error code or false without touching hw or its other
 * arguments. Nothing here keeps state between calls.
 */
#include "controller/gavra/gavra_pending.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

namespace {

// A family not built yet leaves its parameter routines empty, so that gavra_init_*_params answer
// -3 ("... was NULL") rather than pass a set-up that did nothing.
void LeaveParameterRoutinesEmpty(gavra_hw *hw, bool with_mailbox) {
  // Only the parameter routines are cleared; every other entry in hw's tables keeps whatever an
  // earlier set-up put there.
  hw->mac.ops.init_mac_params = nullptr;
  hw->nvm.ops.init_nvm_params = nullptr;
  hw->phy.ops.init_phy_params = nullptr;
  // The mailbox table is cleared only for the three families that pass true (gvni, gvxa and vf);
  // the other six leave hw->mbx as it was.
  if (with_mailbox) hw->mbx.ops.init_mbx_params = nullptr;
}

}  // namespace

// Each of the nine family set-ups below only traces its entry and clears the parameter routines;
// none of them installs a working routine.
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

void gavra_init_function_pointers_gvjo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvwulan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}

void gavra_init_function_pointers_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, true);
}

void gavra_init_function_pointers_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, true);
}

void gavra_init_function_pointers_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, true);
}

// Both posted-mailbox routines leave msg unread and unwritten and answer GAVRA_ERR_MBX for any
// size or mbx_id, so a caller must treat the message as neither sent nor received.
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

// Answers false for every hw, so transmit packet filtering is always reported as not enabled.
bool gavra_enable_tx_pkt_filtering_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

// The four management host-interface routines each answer GAVRA_ERR_HOST_INTERFACE_COMMAND without
// writing buffer, hdr or sum, so no checksum is ever produced for a caller to use.
int32_t gavra_mng_enable_host_if_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_HOST_INTERFACE_COMMAND;
}

int32_t gavra_mng_write_cmd_header_generic(gavra_hw *hw, void *hdr) {
  (void)hw;
  (void)hdr;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_HOST_INTERFACE_COMMAND;
}

int32_t gavra_mng_host_if_write_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset, uint8_t *sum) {
  (void)hw;
  (void)buffer;
  (void)length;
  (void)offset;
  (void)sum;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_HOST_INTERFACE_COMMAND;
}

int32_t gavra_mng_write_dhcp_info_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length) {
  (void)hw;
  (void)buffer;
  (void)length;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_HOST_INTERFACE_COMMAND;
}

bool gavra_get_flash_presence_gvxa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

// invm_ver is left exactly as the caller passed it; the not-found error tells the caller not to
// read it.
int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver) {
  (void)hw;
  (void)invm_ver;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_INVM_VALUE_NOT_FOUND;
}
