// The chipset LAN family's link: copper set-up, the link check with K1, EEE, latency tolerance and
// OBFF, flow control, and the interconnect lock-loss workaround.
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "src/adldebug.h"

// Not built yet: answers an error (never success), so nothing that reaches it passes for done.
int32_t gavra_check_for_copper_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_copper_link_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_setup_copper_link_sx_dorn(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_link_up_info_oxalan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  (void)hw;
  (void)speed;
  (void)duplex;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_k1_gig_workaround_yoxi(gavra_hw *hw, bool link) {
  (void)hw;
  (void)link;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_configure_k1_oxalan(gavra_hw *hw, bool enable) {
  (void)hw;
  (void)enable;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_k1_link_workaround_sx_dorn(gavra_hw *hw, bool link) {
  (void)hw;
  (void)link;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_k1_workaround_yoti(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_eee_sxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_platform_pm_sx_dorn(gavra_hw *hw, bool link) {
  (void)hw;
  (void)link;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

uint32_t gavra_decode_ltr_latency(uint16_t value) {
  (void)value;
  GAVRA_TRACE_ENTRY();
  return 0;
}

int32_t gavra_set_obff_timer_sx_dorn(gavra_hw *hw, uint32_t timer) {
  (void)hw;
  (void)timer;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

bool gavra_get_sirl_lock_loss_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

void gavra_set_sirl_lock_loss_workaround_oxalan(gavra_hw *hw, bool enable) {
  (void)hw;
  (void)enable;
  GAVRA_TRACE_ENTRY();
}
