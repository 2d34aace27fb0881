#include "controller/gavra/gavra_link.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

// Not built yet: each answers an error so that nothing passes for done.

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

int32_t gavra_set_default_fc_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_commit_fc_settings_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_poll_fiber_serdes_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_fiber_serdes_link_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_fc_watermarks_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_force_mac_fc_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_config_fc_after_link_up_generic(gavra_hw *hw) {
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
