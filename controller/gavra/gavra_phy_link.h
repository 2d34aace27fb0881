// Copper link set-up on the PHY: each generation's crossover, polarity and downshift settings,
// the auto-negotiation advertisement and restart, forced speed and duplex on the PHY and the MAC
// together, the link wait, low-power link-up in D3, copper power and the link-stall work-around.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// phy.master_slave and phy.previous_master_slave.
#define GAVRA_MS_HW_DEFAULT 0u
#define GAVRA_MS_FORCE_MASTER 1u
#define GAVRA_MS_FORCE_SLAVE 2u
#define GAVRA_MS_AUTO 3u
// phy.mdix.
#define GAVRA_MDIX_AUTO 0u
#define GAVRA_MDIX_FORCE_MDI 1u
#define GAVRA_MDIX_FORCE_MDIX 2u
#define GAVRA_MDIX_AUTO_1000 3u
// phy.veloshift.
#define GAVRA_VELOSHIFT_LEAVE 0u
#define GAVRA_VELOSHIFT_ON 1u
#define GAVRA_VELOSHIFT_OFF 2u
// The advertisements low-power link-up in D3 accepts.
#define GAVRA_ALL_SPEED_DUPLEX 0x2Fu
#define GAVRA_ALL_NOT_GIG 0x0Fu
#define GAVRA_ALL_10_SPEED 0x03u

int32_t gavra_setup_copper_link_generic(gavra_hw *hw);
int32_t gavra_copper_link_autoneg(gavra_hw *hw);
int32_t gavra_phy_setup_autoneg(gavra_hw *hw);
int32_t gavra_copper_link_setup_m88(gavra_hw *hw);
int32_t gavra_copper_link_setup_m88_gen2(gavra_hw *hw);
int32_t gavra_copper_link_setup_yopa(gavra_hw *hw);
int32_t gavra_copper_link_setup_gvqu(gavra_hw *hw);
int32_t gavra_set_master_slave_mode(gavra_hw *hw);
void gavra_phy_force_speed_duplex_setup(gavra_hw *hw, uint16_t *phy_ctrl);
int32_t gavra_phy_force_speed_duplex_yopa(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_m88(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_yoki(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_gvqu(gavra_hw *hw);
int32_t gavra_phy_reset_dsp_generic(gavra_hw *hw);
int32_t gavra_set_d3_lplu_state_generic(gavra_hw *hw, bool active);
void gavra_power_up_phy_copper(gavra_hw *hw);
void gavra_power_down_phy_copper(gavra_hw *hw);
int32_t gavra_wait_autoneg(gavra_hw *hw);
int32_t gavra_phy_has_link_generic(gavra_hw *hw, uint32_t iterations, uint32_t usec_interval, bool *success);
int32_t gavra_link_stall_workaround_yoxi(gavra_hw *hw);
