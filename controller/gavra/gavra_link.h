// The link routines the gigabit families share: copper, fiber and internal SerDes link checks,
// the generic link set-up, fiber/SerDes auto-negotiation, flow-control resolution after link-up,
// the MAC's flow-control bits and receive thresholds, and speed and duplex. (The collision
// distance routine lives with the MAC table.)
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

int32_t gavra_check_for_copper_link_generic(gavra_hw *hw);
int32_t gavra_check_for_fiber_link_generic(gavra_hw *hw);
int32_t gavra_check_for_serdes_link_generic(gavra_hw *hw);
int32_t gavra_set_default_fc_generic(gavra_hw *hw);
int32_t gavra_setup_link_generic(gavra_hw *hw);
int32_t gavra_commit_fc_settings_generic(gavra_hw *hw);
int32_t gavra_poll_fiber_serdes_link_generic(gavra_hw *hw);
int32_t gavra_setup_fiber_serdes_link_generic(gavra_hw *hw);
int32_t gavra_set_fc_watermarks_generic(gavra_hw *hw);
int32_t gavra_force_mac_fc_generic(gavra_hw *hw);
int32_t gavra_config_fc_after_link_up_generic(gavra_hw *hw);
int32_t gavra_get_speed_and_duplex_copper_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_get_speed_and_duplex_fiber_serdes_generic(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
