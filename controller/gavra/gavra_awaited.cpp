#include "controller/gavra/gavra_awaited.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

int32_t gavra_check_for_copper_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_for_fiber_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_for_serdes_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_speed_and_duplex_copper_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  (void)hw;
  (void)speed;
  (void)duplex;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_speed_and_duplex_fiber_serdes_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  (void)hw;
  (void)speed;
  (void)duplex;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_fiber_serdes_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_config_fc_after_link_up_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_copper_link_setup_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_copper_link_setup_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_setup_copper_link_generic(gavra_hw *hw) {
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

void gavra_phy_force_speed_duplex_setup(gavra_hw *hw, uint16_t *phy_ctrl) {
  (void)hw;
  (void)phy_ctrl;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_phy_has_link_generic(gavra_hw *hw, uint32_t iterations, uint32_t usec_interval, bool *success) {
  (void)hw;
  (void)iterations;
  (void)usec_interval;
  (void)success;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_phy_reset_dsp_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_phy_force_speed_duplex_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_phy_force_speed_duplex_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_get_phy_info_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_check_polarity_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_get_cable_length_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_get_phy_info_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_check_polarity_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

int32_t gavra_get_cable_length_yopa_2(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

bool gavra_check_mng_mode_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}
