// Link, flow-control, PHY-information and manageability routines that the PCIe and dual-port
// server families call but whose layers are still being built elsewhere. Until they land each
// answers an error (never success), or does nothing where it returns nothing, so a family path
// that reaches one fails instead of passing for done.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

int32_t gavra_check_for_copper_link_generic(gavra_hw *hw);
int32_t gavra_check_for_fiber_link_generic(gavra_hw *hw);
int32_t gavra_check_for_serdes_link_generic(gavra_hw *hw);
int32_t gavra_get_speed_and_duplex_copper_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_get_speed_and_duplex_fiber_serdes_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_setup_fiber_serdes_link_generic(gavra_hw *hw);
int32_t gavra_setup_link_generic(gavra_hw *hw);
int32_t gavra_config_fc_after_link_up_generic(gavra_hw *hw);

int32_t gavra_copper_link_setup_m88(gavra_hw *hw);
int32_t gavra_copper_link_setup_yopa(gavra_hw *hw);
int32_t gavra_setup_copper_link_generic(gavra_hw *hw);
int32_t gavra_set_d3_lplu_state_generic(gavra_hw *hw, bool active);
void gavra_power_up_phy_copper(gavra_hw *hw);
void gavra_power_down_phy_copper(gavra_hw *hw);
void gavra_phy_force_speed_duplex_setup(gavra_hw *hw, uint16_t *phy_ctrl);
int32_t gavra_phy_has_link_generic(gavra_hw *hw, uint32_t iterations, uint32_t usec_interval, bool *success);
int32_t gavra_phy_reset_dsp_generic(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_m88(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_yopa(gavra_hw *hw);

int32_t gavra_get_phy_info_m88(gavra_hw *hw);
int32_t gavra_check_polarity_m88(gavra_hw *hw);
int32_t gavra_get_cable_length_m88(gavra_hw *hw);
int32_t gavra_get_phy_info_yopa(gavra_hw *hw);
int32_t gavra_check_polarity_yopa(gavra_hw *hw);
int32_t gavra_get_cable_length_yopa_2(gavra_hw *hw);

bool gavra_check_mng_mode_generic(gavra_hw *hw);
