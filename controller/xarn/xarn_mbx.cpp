/*
 * Moves fixed-size word messages between a PF and its VFs through a buffer that both sides share.
 * The generic calls dispatch through the slots in hw->mbx.ops, and one of the two initialisers
 * fills those slots with the VF-side or PF-side routines. A send takes the buffer lock, consumes
 * stale message and ack events, copies the words and signals; a receive takes the lock, copies the
 * words out and acknowledges. Both initialisers set hw->mbx.timeout to 0, so both posted calls
 * fail until a caller sets a nonzero timeout.
 */
#include "controller/xarn/xarn_mbx.h"

#include "controller/xarn/xarn_osdep.h"

namespace {

// The VF's control register as a reader sees it: what the register shows now plus what earlier
// reads saw of the bits it clears on read, which are kept until a check consumes them.
uint32_t read_v2p_mailbox(xarn_hw *hw) {
  // ORing in the cached bits lets an event that an earlier read cleared in hardware still show
  // here.
  uint32_t v2p_mailbox = xarn_read_reg(hw, XARN_VFMAILBOX) | hw->mbx.v2p_mailbox;
  // Only the read-to-clear bits are cached; the other bits, such as VFU, always reflect the
  // register as it is now.
  hw->mbx.v2p_mailbox |= v2p_mailbox & XARN_VFMAILBOX_R2C_BITS;
  return v2p_mailbox;
}

int32_t check_for_bit_vf(xarn_hw *hw, uint32_t mask) {
  uint32_t v2p_mailbox = read_v2p_mailbox(hw);
  // Only the bits being asked about are consumed. A message check therefore leaves a cached PFACK
  // for the later ack check.
  hw->mbx.v2p_mailbox &= ~mask;
  return (v2p_mailbox & mask) ? XARN_SUCCESS : XARN_ERR_MBX;
}

int32_t check_for_bit_pf(xarn_hw *hw, uint32_t mask, uint32_t index) {
  // The cause register holds 16 VFs, so the VF number shifted right by 4 picks the register: VF 17
  // uses the second one.
  uint32_t cause = xarn_read_reg(hw, XARN_MBVFICR(index));
  if (!(cause & mask)) return XARN_ERR_MBX;
  // A found event is written back to its cause register; a missing event leaves the register
  // untouched.
  xarn_write_reg(hw, XARN_MBVFICR(index), mask);
  return XARN_SUCCESS;
}

// At most `timeout` checks, a wait between two of them and none after the last.
int32_t poll(xarn_hw *hw, int32_t (*check)(xarn_hw *, uint16_t), uint16_t mbx_id, const char *function,
             const char *timed_out) {
  // Worked example, timeout 3 and never ready: check, countdown 2, wait; check, countdown 1, wait;
  // check, countdown 0. That is three checks and two waits.
  uint32_t countdown = hw->mbx.timeout;
  // With a timeout of 0 the result is a failure without any check. A missing check slot with a
  // nonzero timeout counts as success.
  if (countdown == 0 || check == nullptr) return countdown != 0 ? XARN_SUCCESS : XARN_ERR_MBX;
  while (check(hw, mbx_id) != XARN_SUCCESS) {
    countdown--;
    if (countdown == 0) break;
    AdlOsDelayMicroseconds(hw->mbx.usec_delay);
  }
  // The timed_out format receives the caller's name and the mailbox number.
  if (countdown == 0) AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, timed_out, function, (int)mbx_id);
  return countdown != 0 ? XARN_SUCCESS : XARN_ERR_MBX;
}

// Value-initialising the whole struct zeroes every counter.
void clear_stats(xarn_hw *hw) { hw->mbx.stats = xarn_mbx_stats{}; }

}  // namespace

int32_t xarn_read_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  // Reads clamp an oversize request to the mailbox size, while writes refuse an oversize request
  // outright.
  if (size > hw->mbx.size) size = hw->mbx.size;
  if (hw->mbx.ops.read == nullptr) return XARN_ERR_MBX;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

int32_t xarn_write_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  if (size > hw->mbx.size) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid mailbox message size %d", __func__, (int)size);
    return XARN_ERR_MBX;
  }
  // An unset write slot reports success without sending anything.
  if (hw->mbx.ops.write == nullptr) return XARN_SUCCESS;
  return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

int32_t xarn_check_for_msg(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  return hw->mbx.ops.check_for_msg ? hw->mbx.ops.check_for_msg(hw, mbx_id) : XARN_ERR_MBX;
}

int32_t xarn_check_for_ack(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  return hw->mbx.ops.check_for_ack ? hw->mbx.ops.check_for_ack(hw, mbx_id) : XARN_ERR_MBX;
}

int32_t xarn_check_for_rst(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  return hw->mbx.ops.check_for_rst ? hw->mbx.ops.check_for_rst(hw, mbx_id) : XARN_ERR_MBX;
}

int32_t xarn_poll_for_msg(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  return poll(hw, hw->mbx.ops.check_for_msg, mbx_id, __func__, "%s: Polling for VF%d mailbox message timedout");
}

int32_t xarn_poll_for_ack(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  return poll(hw, hw->mbx.ops.check_for_ack, mbx_id, __func__, "%s: Polling for VF%d mailbox ack timedout");
}

int32_t xarn_read_posted_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  // Reads only after a message shows up within the poll budget; a timeout returns the poll's
  // failure without touching the buffer.
  if (hw->mbx.ops.read == nullptr) return XARN_ERR_MBX;
  int32_t ret_val = xarn_poll_for_msg(hw, mbx_id);
  if (ret_val == XARN_SUCCESS) ret_val = hw->mbx.ops.read(hw, msg, size, mbx_id);
  return ret_val;
}

int32_t xarn_write_posted_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  // Refused before writing, because with a zero timeout the message would go out but the ack poll
  // could only fail.
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return XARN_ERR_MBX;
  int32_t ret_val = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (ret_val == XARN_SUCCESS) ret_val = xarn_poll_for_ack(hw, mbx_id);
  return ret_val;
}

// Fills only the two posted slots; the other slots are left as they were.
void xarn_init_posted_mbx_ops(xarn_mbx_ops *ops) {
  ops->read_posted = xarn_read_posted_mbx;
  ops->write_posted = xarn_write_posted_mbx;
}

int32_t xarn_check_for_msg_vf(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  (void)mbx_id;
  // The request counter grows only when a pending PF message is found and consumed.
  if (check_for_bit_vf(hw, XARN_VFMAILBOX_PFSTS) != XARN_SUCCESS) return XARN_ERR_MBX;
  hw->mbx.stats.reqs++;
  return XARN_SUCCESS;
}

int32_t xarn_check_for_ack_vf(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  (void)mbx_id;
  if (check_for_bit_vf(hw, XARN_VFMAILBOX_PFACK) != XARN_SUCCESS) return XARN_ERR_MBX;
  hw->mbx.stats.acks++;
  return XARN_SUCCESS;
}

int32_t xarn_check_for_rst_vf(xarn_hw *hw, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  (void)mbx_id;
  // Either reset bit counts as a reset event, and checking consumes both.
  if (check_for_bit_vf(hw, XARN_VFMAILBOX_RESET_BITS) != XARN_SUCCESS) return XARN_ERR_MBX;
  hw->mbx.stats.rsts++;
  return XARN_SUCCESS;
}

int32_t xarn_obtain_mbx_lock_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Writing VFU asks for the buffer, and reading it back set means the VF holds it. The readback
  // goes through the caching reader so that events seen here are kept.
  xarn_write_reg(hw, XARN_VFMAILBOX, XARN_VFMAILBOX_VFU);
  return (read_v2p_mailbox(hw) & XARN_VFMAILBOX_VFU) ? XARN_SUCCESS : XARN_ERR_MBX;
}

int32_t xarn_write_mbx_vf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  int32_t ret_val = xarn_obtain_mbx_lock_vf(hw);
  if (ret_val != XARN_SUCCESS) return ret_val;
  // Bits of an earlier exchange must not pass for the answer to this one.
  (void)xarn_check_for_msg_vf(hw, mbx_id);
  (void)xarn_check_for_ack_vf(hw, mbx_id);
  // Word i sits at byte 4*i of the buffer. Size is not bounded here; xarn_write_mbx bounds it by
  // mbx.size.
  for (uint16_t i = 0; i < size; i++) xarn_write_reg(hw, XARN_VFMBMEM + 4u * i, msg[i]);
  hw->mbx.stats.msgs_tx++;
  // Signalling the PF also gives the buffer up.
  xarn_write_reg(hw, XARN_VFMAILBOX, XARN_VFMAILBOX_REQ);
  return XARN_SUCCESS;
}

int32_t xarn_read_mbx_vf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  XARN_TRACE_ENTRY();
  (void)mbx_id;
  int32_t ret_val = xarn_obtain_mbx_lock_vf(hw);
  if (ret_val != XARN_SUCCESS) return ret_val;
  for (uint16_t i = 0; i < size; i++) msg[i] = xarn_read_reg(hw, XARN_VFMBMEM + 4u * i);
  // ACK tells the PF its message has been read.
  xarn_write_reg(hw, XARN_VFMAILBOX, XARN_VFMAILBOX_ACK);
  hw->mbx.stats.msgs_rx++;
  return XARN_SUCCESS;
}

int32_t xarn_check_for_msg_pf(xarn_hw *hw, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  // The bit is VFREQ_VF1 shifted by the VF's place in its register: VF 17 uses bit 1 of the second
  // cause register. Ack bits start at bit 16, so VF 17's ack bit is 0x00020000.
  if (check_for_bit_pf(hw, XARN_MBVFICR_VFREQ_VF1 << (vf_number & 15u), vf_number) != XARN_SUCCESS)
    return XARN_ERR_MBX;
  hw->mbx.stats.reqs++;
  return XARN_SUCCESS;
}

int32_t xarn_check_for_ack_pf(xarn_hw *hw, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  if (check_for_bit_pf(hw, XARN_MBVFICR_VFACK_VF1 << (vf_number & 15u), vf_number) != XARN_SUCCESS)
    return XARN_ERR_MBX;
  hw->mbx.stats.acks++;
  return XARN_SUCCESS;
}

int32_t xarn_check_for_rst_pf(xarn_hw *hw, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  // VFs 0 to 31 use the first reset register and VFs 32 and up use the second, so VF 40 is bit 8
  // of the second register.
  uint32_t vf_bit = 1u << (vf_number & 31u);
  uint32_t events = 0;
  switch (hw->mac.type) {
    case xarn_mac_xvbe:
      events = xarn_read_reg(hw, XARN_VFLRE(vf_number));
      break;
    case xarn_mac_xvdo:
    case xarn_mac_xveu:
      events = xarn_read_reg(hw, XARN_VFLREC(vf_number));
      break;
    // MAC types without a known reset register report no reset.
    default:
      return XARN_ERR_MBX;
  }
  if (!(events & vf_bit)) return XARN_ERR_MBX;
  // The event is cleared in VFLREC for every type, including the type that reads its events from
  // VFLRE.
  xarn_write_reg(hw, XARN_VFLREC(vf_number), vf_bit);
  hw->mbx.stats.rsts++;
  return XARN_SUCCESS;
}

int32_t xarn_obtain_mbx_lock_pf(xarn_hw *hw, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  // PFU is set and read back; the bit holding means the PF owns this VF's buffer.
  xarn_write_reg(hw, XARN_PFMAILBOX(vf_number), XARN_PFMAILBOX_PFU);
  if (xarn_read_reg(hw, XARN_PFMAILBOX(vf_number)) & XARN_PFMAILBOX_PFU) return XARN_SUCCESS;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Failed to obtain mailbox lock for VF%d", __func__, (int)vf_number);
  return XARN_ERR_MBX;
}

int32_t xarn_write_mbx_pf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  int32_t ret_val = xarn_obtain_mbx_lock_pf(hw, vf_number);
  if (ret_val != XARN_SUCCESS) return ret_val;
  (void)xarn_check_for_msg_pf(hw, vf_number);
  (void)xarn_check_for_ack_pf(hw, vf_number);
  for (uint16_t i = 0; i < size; i++) xarn_write_reg(hw, XARN_PFMBMEM(vf_number) + 4u * i, msg[i]);
  // STS signals the VF that a message is waiting.
  xarn_write_reg(hw, XARN_PFMAILBOX(vf_number), XARN_PFMAILBOX_STS);
  hw->mbx.stats.msgs_tx++;
  return XARN_SUCCESS;
}

int32_t xarn_read_mbx_pf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number) {
  XARN_TRACE_ENTRY();
  int32_t ret_val = xarn_obtain_mbx_lock_pf(hw, vf_number);
  if (ret_val != XARN_SUCCESS) return ret_val;
  for (uint16_t i = 0; i < size; i++) msg[i] = xarn_read_reg(hw, XARN_PFMBMEM(vf_number) + 4u * i);
  // ACK tells the VF its message has been read.
  xarn_write_reg(hw, XARN_PFMAILBOX(vf_number), XARN_PFMAILBOX_ACK);
  hw->mbx.stats.msgs_rx++;
  return XARN_SUCCESS;
}

void xarn_init_mbx_params_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_mbx_info *mbx = &hw->mbx;
  // A timeout of 0 keeps both posted calls failing until a caller sets one.
  mbx->timeout = 0;
  mbx->usec_delay = XARN_VF_MBX_USEC_DELAY;
  mbx->size = XARN_VFMAILBOX_SIZE;
  mbx->ops.read = xarn_read_mbx_vf;
  mbx->ops.write = xarn_write_mbx_vf;
  mbx->ops.read_posted = xarn_read_posted_mbx;
  mbx->ops.write_posted = xarn_write_posted_mbx;
  mbx->ops.check_for_msg = xarn_check_for_msg_vf;
  mbx->ops.check_for_ack = xarn_check_for_ack_vf;
  mbx->ops.check_for_rst = xarn_check_for_rst_vf;
  clear_stats(hw);
}

void xarn_init_mbx_params_pf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Other MAC types return with hw->mbx untouched, including its counters and slots.
  if (hw->mac.type != xarn_mac_xvbe && hw->mac.type != xarn_mac_xvdo && hw->mac.type != xarn_mac_xveu) return;
  xarn_mbx_info *mbx = &hw->mbx;
  mbx->timeout = 0;
  // A delay of 0 makes PF polls retry back to back without waiting.
  mbx->usec_delay = 0;
  mbx->size = XARN_VFMAILBOX_SIZE;
  mbx->ops.read = xarn_read_mbx_pf;
  mbx->ops.write = xarn_write_mbx_pf;
  mbx->ops.read_posted = xarn_read_posted_mbx;
  mbx->ops.write_posted = xarn_write_posted_mbx;
  mbx->ops.check_for_msg = xarn_check_for_msg_pf;
  mbx->ops.check_for_ack = xarn_check_for_ack_pf;
  mbx->ops.check_for_rst = xarn_check_for_rst_pf;
  clear_stats(hw);
}
