#include "controller/gavra/gavra_nvm.h"

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pending.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

void gavra_init_nvm_ops_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_operations *ops = &hw->nvm.ops;
  ops->init_nvm_params = gavra_null_ops_generic;
  ops->acquire = gavra_null_ops_generic;
  ops->read = gavra_null_read_nvm;
  ops->release = gavra_null_nvm_generic;
  ops->reload = gavra_reload_nvm_generic;
  ops->update_nvm_checksum = gavra_null_ops_generic;
  ops->valid_led_default = gavra_null_led_default;
  ops->validate_nvm_checksum = gavra_null_ops_generic;
  ops->write = gavra_null_write_nvm;
  ops->get_protected_block_size = gavra_get_protected_block_size_generic;
  ops->read_protected_blocks = gavra_read_protected_blocks_generic;
  ops->write_protected_blocks = gavra_write_protected_blocks_generic;
}

int32_t gavra_null_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)hw;
  (void)offset;
  (void)words;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_null_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)hw;
  (void)offset;
  (void)words;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_null_nvm_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_null_led_default(gavra_hw *hw, uint16_t *data) {
  (void)hw;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_reload_nvm_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlOsDelayMicroseconds(GAVRA_NVM_RELOAD_DELAY_US);
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext | GAVRA_CTRL_EXT_EE_RST);
  gavra_write_flush(hw);
}

int32_t gavra_read_mac_addr_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t high = gavra_read_reg_array(hw, GAVRA_RA, 4);
  uint32_t low = gavra_read_reg_array(hw, GAVRA_RA, 0);
  for (int i = 0; i < 4; ++i) hw->mac.permanent_addr[i] = (uint8_t)(low >> (8 * i));
  hw->mac.permanent_addr[4] = (uint8_t)high;
  hw->mac.permanent_addr[5] = (uint8_t)(high >> 8);
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) hw->mac.addr[i] = hw->mac.permanent_addr[i];
  return GAVRA_SUCCESS;
}
