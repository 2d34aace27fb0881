/*
 * Installs the default mailbox table, where read, write and the three checks succeed without
 * touching hardware and only the posted routines do real work. Each API function calls through the
 * table after testing the entry for null. The posted read and write are built from the table's
 * read, write and check entries through PollFor. PollFor reads and can zero hw->mbx.timeout.
 */
#include "controller/gavra/gavra_mbx.h"

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

void gavra_init_mbx_ops_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mbx_operations *ops = &hw->mbx.ops;
  ops->init_mbx_params = gavra_null_ops_generic;
  ops->read = gavra_null_mbx_transact;
  ops->write = gavra_null_mbx_transact;
  ops->read_posted = gavra_read_posted_mbx;
  ops->write_posted = gavra_write_posted_mbx;
  ops->check_for_msg = gavra_null_mbx_check_for_flag;
  ops->check_for_ack = gavra_null_mbx_check_for_flag;
  ops->check_for_rst = gavra_null_mbx_check_for_flag;
}

int32_t gavra_null_mbx_transact(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  (void)hw;
  (void)msg;
  (void)size;
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  // Reports success without filling msg, so a read through the default table leaves the buffer as
  // it was.
  return GAVRA_SUCCESS;
}

int32_t gavra_null_mbx_check_for_flag(gavra_hw *hw, uint16_t mbx_id) {
  (void)hw;
  (void)mbx_id;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_read_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  // A longer read is cut to the mailbox.
  if (size > hw->mbx.size) size = hw->mbx.size;
  // A missing read entry is an error, yet a missing write entry below counts as success.
  if (hw->mbx.ops.read == nullptr) return GAVRA_ERR_MBX;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

int32_t gavra_write_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  // Oversize writes are refused outright, while oversize reads above are cut.
  if (size > hw->mbx.size) return GAVRA_ERR_MBX;
  if (hw->mbx.ops.write == nullptr) return GAVRA_SUCCESS;
  return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

int32_t gavra_check_for_msg(gavra_hw *hw, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  if (hw->mbx.ops.check_for_msg == nullptr) return GAVRA_ERR_MBX;
  return hw->mbx.ops.check_for_msg(hw, mbx_id);
}

int32_t gavra_check_for_ack(gavra_hw *hw, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  if (hw->mbx.ops.check_for_ack == nullptr) return GAVRA_ERR_MBX;
  return hw->mbx.ops.check_for_ack(hw, mbx_id);
}

int32_t gavra_check_for_rst(gavra_hw *hw, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  if (hw->mbx.ops.check_for_rst == nullptr) return GAVRA_ERR_MBX;
  return hw->mbx.ops.check_for_rst(hw, mbx_id);
}

namespace {

// Asks check until it reports the event, at most mbx.timeout times; running out gives the
// mailbox up, so that a partner that stopped answering costs one time-out, not one per request.
int32_t PollFor(gavra_hw *hw, int32_t (*check)(gavra_hw *, uint16_t), uint16_t mbx_id) {
  // With timeout 3, three failed checks bring the count to 0 after two delays, and the mailbox is
  // given up. A zero timeout fails at once; a null check with a nonzero timeout returns success
  // without polling.
  uint32_t countdown = hw->mbx.timeout;
  if (countdown != 0 && check != nullptr) {
    while (check(hw, mbx_id) != GAVRA_SUCCESS) {
      --countdown;
      if (countdown == 0) break;
      AdlOsDelayMicroseconds(hw->mbx.usec_delay);
    }
    if (countdown == 0) hw->mbx.timeout = 0;
  }
  return countdown != 0 ? GAVRA_SUCCESS : GAVRA_ERR_MBX;
}

}  // namespace

int32_t gavra_poll_for_msg(gavra_hw *hw, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  return PollFor(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

int32_t gavra_poll_for_ack(gavra_hw *hw, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  return PollFor(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

int32_t gavra_read_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  if (hw->mbx.ops.read == nullptr) return GAVRA_ERR_MBX;
  // Waits for a message before reading; the read entry was tested first so no wait is spent on
  // nothing.
  int32_t status = gavra_poll_for_msg(hw, mbx_id);
  if (status != GAVRA_SUCCESS) return status;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

int32_t gavra_write_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id) {
  GAVRA_TRACE_ENTRY();
  // A given-up mailbox fails here before writing; the read side learns it only from the poll.
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return GAVRA_ERR_MBX;
  int32_t status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_poll_for_ack(hw, mbx_id);
}
