// The generic mailbox layer: the default table with its null routines, the mailbox API
// functions the adapter module sends and receives through, and the polling behind the posted
// read and write. A poll that runs out gives the mailbox up (timeout 0): every later posted
// operation fails at once until something sets a new timeout.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

void gavra_init_mbx_ops_generic(gavra_hw *hw);
int32_t gavra_null_mbx_transact(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_null_mbx_check_for_flag(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_read_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_write_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_check_for_msg(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_check_for_ack(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_check_for_rst(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_poll_for_msg(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_poll_for_ack(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_read_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_write_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
