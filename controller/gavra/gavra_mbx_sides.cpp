/*
 * Implements both ends of the VF–PF mailbox over device registers. The VF has one control register
 * and one memory window; the PF has a control register and window per VF and shares cause and
 * reset-event registers across VFs. A transfer takes the side's lock bit, copies 32-bit words,
 * then signals with a control bit. A write first drains pending message and ack events so they
 * cannot answer it. Each init installs its side's routines, leaves the timeout at 0 and clears the
 * counters.
 */
#include "controller/gavra/gavra_mbx_sides.h"

#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

namespace {

void ClearCounters(gavra_mbx_info *mbx) {
  // The timeout, delay and size are left to the caller.
  mbx->messages_sent = 0;
  mbx->messages_received = 0;
  mbx->acks = 0;
  mbx->requests = 0;
  mbx->resets = 0;
}

// The PF reaches 16 VFs; any other number would land on the PF's own control registers or
// shift a cause bit out of the register, so it is refused before a register is touched.
bool VfNumberValid(uint16_t vf_number) { return vf_number < GAVRA_PF_MAX_VFS; }

// Control registers are 4 bytes apart: VF 3 uses base plus 12.
uint32_t PfControl(uint16_t vf_number) { return GAVRA_PF_MAILBOX_CONTROL + 4u * vf_number; }

uint32_t PfMemory(uint16_t vf_number) {
  return GAVRA_PF_MAILBOX_MEMORY + GAVRA_PF_MAILBOX_MEMORY_STRIDE * vf_number;
}

}  // namespace

// VF side.

uint32_t gavra_vf_read_mailbox_control(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t value = gavra_read_reg(hw, GAVRA_VF_MAILBOX_CONTROL);
  // The one-shot bits clear when read; keep them until the check that takes them runs.
  uint32_t result = value | hw->family_data.vf.vf_sticky_bits;
  // Only one-shot bits are saved. A second read that finds the register clear still returns them,
  // until a check for that bit clears them.
  hw->family_data.vf.vf_sticky_bits |= value & GAVRA_VF_MBX_ONE_SHOT;
  return result;
}

int32_t gavra_vf_check_for_bit(gavra_hw *hw, uint32_t mask) {
  GAVRA_TRACE_ENTRY();
  uint32_t control = gavra_vf_read_mailbox_control(hw);
  // The tested bits are consumed whether or not they were set; other saved bits stay.
  hw->family_data.vf.vf_sticky_bits &= ~mask;
  return (control & mask) != 0 ? GAVRA_SUCCESS : GAVRA_ERR_MBX;
}

int32_t gavra_check_for_msg_vf(gavra_hw *hw, uint16_t mbx_id) {
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_vf_check_for_bit(hw, GAVRA_VF_MBX_PFSTS);
  if (status == GAVRA_SUCCESS) ++hw->mbx.requests;
  return status;
}

int32_t gavra_check_for_ack_vf(gavra_hw *hw, uint16_t mbx_id) {
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_vf_check_for_bit(hw, GAVRA_VF_MBX_PFACK);
  if (status == GAVRA_SUCCESS) ++hw->mbx.acks;
  return status;
}

int32_t gavra_check_for_rst_vf(gavra_hw *hw, uint16_t mbx_id) {
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  // Either reset bit counts as a reset.
  int32_t status = gavra_vf_check_for_bit(hw, GAVRA_VF_MBX_RSTI | GAVRA_VF_MBX_RSTD);
  if (status == GAVRA_SUCCESS) ++hw->mbx.resets;
  return status;
}

int32_t gavra_obtain_mbx_lock_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_write_reg(hw, GAVRA_VF_MAILBOX_CONTROL, GAVRA_VF_MBX_VFU);
  // Success only if the lock bit reads back set after the write.
  return (gavra_vf_read_mailbox_control(hw) & GAVRA_VF_MBX_VFU) != 0 ? GAVRA_SUCCESS : GAVRA_ERR_MBX;
}

int32_t gavra_write_mbx_vf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_obtain_mbx_lock_vf(hw);
  if (status != GAVRA_SUCCESS) return status;
  // Events from before this message must not pass for its answer.
  gavra_check_for_msg_vf(hw, mbx_id);
  gavra_check_for_ack_vf(hw, mbx_id);
  // Size is not checked here; gavra_write_mbx refuses sizes above mbx.size.
  for (uint16_t i = 0; i < size; ++i) gavra_write_reg_array(hw, GAVRA_VF_MAILBOX_MEMORY, 4u * i, msg[i]);
  ++hw->mbx.messages_sent;
  // Request is signalled after the data, so the PF sees a complete message.
  gavra_write_reg(hw, GAVRA_VF_MAILBOX_CONTROL, GAVRA_VF_MBX_REQ);
  return GAVRA_SUCCESS;
}

int32_t gavra_read_mbx_vf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_obtain_mbx_lock_vf(hw);
  if (status != GAVRA_SUCCESS) return status;
  for (uint16_t i = 0; i < size; ++i) msg[i] = gavra_read_reg_array(hw, GAVRA_VF_MAILBOX_MEMORY, 4u * i);
  // Ack follows the copy so the PF can reuse the memory only after it was read.
  gavra_write_reg(hw, GAVRA_VF_MAILBOX_CONTROL, GAVRA_VF_MBX_ACK);
  ++hw->mbx.messages_received;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_mbx_params_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mbx_info *mbx = &hw->mbx;
  // Dead until the reset has seen the PF answer.
  mbx->timeout = 0;
  // Size and delay are set now; the timeout stays 0 so the posted routines fail until one is set.
  mbx->usec_delay = GAVRA_VF_MBX_INIT_DELAY_US;
  mbx->size = GAVRA_VF_MBX_SIZE;
  mbx->ops.read = gavra_read_mbx_vf;
  mbx->ops.write = gavra_write_mbx_vf;
  mbx->ops.read_posted = gavra_read_posted_mbx;
  mbx->ops.write_posted = gavra_write_posted_mbx;
  mbx->ops.check_for_msg = gavra_check_for_msg_vf;
  mbx->ops.check_for_ack = gavra_check_for_ack_vf;
  mbx->ops.check_for_rst = gavra_check_for_rst_vf;
  ClearCounters(mbx);
  return GAVRA_SUCCESS;
}

// PF side.

int32_t gavra_pf_check_for_bit(gavra_hw *hw, uint32_t mask) {
  GAVRA_TRACE_ENTRY();
  if ((gavra_read_reg(hw, GAVRA_PF_MBX_CAUSE) & mask) == 0) return GAVRA_ERR_MBX;
  // Writes back only the tested bits, leaving other VFs' cause bits unwritten.
  gavra_write_reg(hw, GAVRA_PF_MBX_CAUSE, mask);
  return GAVRA_SUCCESS;
}

int32_t gavra_check_for_msg_pf(gavra_hw *hw, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  if (!VfNumberValid(vf_number)) return GAVRA_ERR_MBX;
  // Message bits are one per VF: VF 2 tests bit 0x4.
  int32_t status = gavra_pf_check_for_bit(hw, 1u << vf_number);
  if (status == GAVRA_SUCCESS) ++hw->mbx.requests;
  return status;
}

int32_t gavra_check_for_ack_pf(gavra_hw *hw, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  if (!VfNumberValid(vf_number)) return GAVRA_ERR_MBX;
  // Ack bits sit above the message bits: VF 2 tests bit GAVRA_PF_MBX_ACK_SHIFT + 2.
  int32_t status = gavra_pf_check_for_bit(hw, 1u << (GAVRA_PF_MBX_ACK_SHIFT + vf_number));
  if (status == GAVRA_SUCCESS) ++hw->mbx.acks;
  return status;
}

int32_t gavra_check_for_rst_pf(gavra_hw *hw, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  if (!VfNumberValid(vf_number)) return GAVRA_ERR_MBX;
  uint32_t bit = 1u << vf_number;
  // Resets use their own event register, with the same one-bit-per-VF layout.
  if ((gavra_read_reg(hw, GAVRA_PF_VF_RESET_EVENT) & bit) == 0) return GAVRA_ERR_MBX;
  gavra_write_reg(hw, GAVRA_PF_VF_RESET_EVENT, bit);
  ++hw->mbx.resets;
  return GAVRA_SUCCESS;
}

int32_t gavra_obtain_mbx_lock_pf(gavra_hw *hw, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  if (!VfNumberValid(vf_number)) return GAVRA_ERR_MBX;
  gavra_write_reg(hw, PfControl(vf_number), GAVRA_PF_MBX_PFU);
  return (gavra_read_reg(hw, PfControl(vf_number)) & GAVRA_PF_MBX_PFU) != 0 ? GAVRA_SUCCESS : GAVRA_ERR_MBX;
}

int32_t gavra_write_mbx_pf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_obtain_mbx_lock_pf(hw, vf_number);
  if (status != GAVRA_SUCCESS) return status;
  // Events from before this message must not pass for its answer.
  gavra_check_for_msg_pf(hw, vf_number);
  gavra_check_for_ack_pf(hw, vf_number);
  for (uint16_t i = 0; i < size; ++i) gavra_write_reg_array(hw, PfMemory(vf_number), 4u * i, msg[i]);
  // Status is signalled after the data, and the counter follows.
  gavra_write_reg(hw, PfControl(vf_number), GAVRA_PF_MBX_STS);
  ++hw->mbx.messages_sent;
  return GAVRA_SUCCESS;
}

int32_t gavra_read_mbx_pf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_obtain_mbx_lock_pf(hw, vf_number);
  if (status != GAVRA_SUCCESS) return status;
  for (uint16_t i = 0; i < size; ++i) msg[i] = gavra_read_reg_array(hw, PfMemory(vf_number), 4u * i);
  gavra_write_reg(hw, PfControl(vf_number), GAVRA_PF_MBX_ACK);
  ++hw->mbx.messages_received;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_mbx_params_pf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_type type = hw->mac.type;
  // Other types keep their table untouched and still get success.
  if (type != gavra_gvpo && type != gavra_gvbo && type != gavra_gvbu) return GAVRA_SUCCESS;
  gavra_mbx_info *mbx = &hw->mbx;
  mbx->timeout = 0;
  // No delay between checks, so a poll spends its timeout checks back to back.
  mbx->usec_delay = 0;
  mbx->size = GAVRA_VF_MBX_SIZE;
  mbx->ops.read = gavra_read_mbx_pf;
  mbx->ops.write = gavra_write_mbx_pf;
  mbx->ops.read_posted = gavra_read_posted_mbx;
  mbx->ops.write_posted = gavra_write_posted_mbx;
  mbx->ops.check_for_msg = gavra_check_for_msg_pf;
  mbx->ops.check_for_ack = gavra_check_for_ack_pf;
  mbx->ops.check_for_rst = gavra_check_for_rst_pf;
  ClearCounters(mbx);
  return GAVRA_SUCCESS;
}
