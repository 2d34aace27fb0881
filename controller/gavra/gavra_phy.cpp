/*
 * Fills hw's PHY operation table with routines that do nothing. Each slot points at a routine that
 * traces its entry, ignores its arguments and answers GAVRA_SUCCESS, or returns nothing. The
 * readers leave their out-parameter as it was, so a read through this table reports success with
 * unchanged data until a family replaces the slot.
 */
#include "controller/gavra/gavra_phy.h"

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

// Overwrites every slot it names, init_phy_params included, so calling it after a family's own
// set-up would replace that family's routines with these null ones.
void gavra_init_phy_ops_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_operations *ops = &hw->phy.ops;
  ops->init_phy_params = gavra_null_ops_generic;
  ops->acquire = gavra_null_ops_generic;
  ops->cfg_on_link_up = gavra_null_ops_generic;
  ops->check_polarity = gavra_null_ops_generic;
  ops->check_reset_block = gavra_null_ops_generic;
  ops->sw_reset = gavra_null_ops_generic;
  ops->force_speed_duplex = gavra_null_ops_generic;
  ops->get_cfg_done = gavra_null_ops_generic;
  ops->get_cable_length = gavra_null_ops_generic;
  ops->get_phy_info = gavra_null_ops_generic;
  ops->set_page = gavra_null_set_page;
  ops->read_reg = gavra_null_read_reg;
  // The locked and paged read and write slots share the plain null routines, since there is
  // neither a lock nor a page to handle.
  ops->read_reg_locked = gavra_null_read_reg;
  ops->read_reg_page = gavra_null_read_reg;
  ops->release = gavra_null_phy_generic;
  ops->hw_reset = gavra_null_ops_generic;
  ops->set_d0_lplu_state = gavra_null_lplu_state;
  ops->set_d3_lplu_state = gavra_null_lplu_state;
  ops->write_reg = gavra_null_write_reg;
  ops->write_reg_locked = gavra_null_write_reg;
  ops->write_reg_page = gavra_null_write_reg;
  ops->power_up = gavra_null_phy_generic;
  ops->power_down = gavra_null_phy_generic;
  ops->read_i2c_byte = gavra_read_i2c_byte_null;
  ops->write_i2c_byte = gavra_write_i2c_byte_null;
}

int32_t gavra_null_set_page(gavra_hw *hw, uint16_t page) {
  (void)hw;
  (void)page;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

// data is never written, so after a read that reports success the caller still holds whatever
// value it put there.
int32_t gavra_null_read_reg(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  (void)hw;
  (void)offset;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_null_phy_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_null_lplu_state(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_null_write_reg(gavra_hw *hw, uint32_t offset, uint16_t data) {
  (void)hw;
  (void)offset;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

// Neither I2C routine touches data; both answer success for any byte offset or device address.
int32_t gavra_read_i2c_byte_null(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data) {
  (void)hw;
  (void)byte_offset;
  (void)dev_addr;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_write_i2c_byte_null(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data) {
  (void)hw;
  (void)byte_offset;
  (void)dev_addr;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}
