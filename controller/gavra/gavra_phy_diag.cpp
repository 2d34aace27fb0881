#include "controller/gavra/gavra_phy_diag.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

// Not built yet: each answers an error so that nothing passes for done.

int32_t gavra_check_downshift_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_polarity_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_polarity_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_polarity_yoki(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_check_polarity_gvqu(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_cable_length_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_cable_length_m88_gen2(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_cable_length_yopa_2(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_cable_length_gvqu(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_phy_info_m88(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_phy_info_yopa(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_phy_info_yoki(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_get_phy_info_gvqu(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}
