// The server family's MAC and PHY parameter routines, which install routines of the link layer;
// until that layer is in they refuse, so a set-up never passes for done.
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

int32_t gavra_init_mac_params_gvni(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_init_phy_params_gvni(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

void gavra_power_down_copper_gvni(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}
