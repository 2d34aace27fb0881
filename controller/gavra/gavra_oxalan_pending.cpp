// The chipset LAN family's PHY configuration after reset, link management and MAC reset,
// initialisation, addresses and LEDs are not built yet. Each routine answers an error (never
// success), so nothing that reaches one passes for done.
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "src/adldebug.h"

#define GAVRA_OXALAN_NOT_BUILT(name)  \
  int32_t name(gavra_hw *hw) {        \
    (void)hw;                         \
    GAVRA_TRACE_ENTRY();              \
    return GAVRA_ERR_CONFIG;          \
  }

GAVRA_OXALAN_NOT_BUILT(gavra_phy_hw_reset_oxalan)
GAVRA_OXALAN_NOT_BUILT(gavra_reset_hw_oxalan)
GAVRA_OXALAN_NOT_BUILT(gavra_init_hw_oxalan)
GAVRA_OXALAN_NOT_BUILT(gavra_setup_link_oxalan)
GAVRA_OXALAN_NOT_BUILT(gavra_setup_copper_link_oxalan)
GAVRA_OXALAN_NOT_BUILT(gavra_setup_copper_link_sx_dorn)
GAVRA_OXALAN_NOT_BUILT(gavra_check_for_copper_link_oxalan)

int32_t gavra_set_d0_lplu_state_oxalan(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_d3_lplu_state_oxalan(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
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

int32_t gavra_set_obff_timer_sx_dorn(gavra_hw *hw, uint32_t timer) {
  (void)hw;
  (void)timer;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}
