// The generic mailbox layer: the default table with its null routines and the mailbox API
// functions the adapter module sends and receives through.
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
