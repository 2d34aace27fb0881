#include "controller/gavra/gavra_phy_link.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

// Not built yet: each answers an error so that nothing passes for done.

int32_t gavra_setup_copper_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_autoneg(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_setup_autoneg(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_setup_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_setup_m88_gen2(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_setup_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_setup_gvqu(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_master_slave_mode(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

void gavra_phy_force_speed_duplex_setup(gavra_hw *hw, uint16_t *phy_ctrl) {
  (void)hw;
  (void)phy_ctrl;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_phy_force_speed_duplex_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_force_speed_duplex_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_force_speed_duplex_yoki(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_force_speed_duplex_gvqu(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_reset_dsp_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_d3_lplu_state_generic(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

void gavra_power_up_phy_copper(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

void gavra_power_down_phy_copper(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_wait_autoneg(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_phy_has_link_generic(gavra_hw *hw, uint32_t iterations, uint32_t usec_interval, bool *success) {
  (void)hw;
  (void)iterations;
  (void)usec_interval;
  (void)success;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_link_stall_workaround_yoxi(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}
