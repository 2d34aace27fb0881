// The PCI family with the integrated yopa PHY (MAC types 9-12): the controller's reset and
// initialisation, the PHY's DSP and FFE adjustments after link changes, its cable estimate, low
// power, LEDs, initialisation script and the TTL and transmit-FIFO work-arounds.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_YOPA_PHY_ID 0x02A80380u

// DSP adjustment states (dsp_config).
#define GAVRA_GVBE_DSP_DISABLED 0u
#define GAVRA_GVBE_DSP_ENABLED 1u
#define GAVRA_GVBE_DSP_ACTIVATED 2u
// FFE adjustment states (ffe_config); any other value: no test and nothing to undo.
#define GAVRA_GVBE_FFE_ENABLED 0u
#define GAVRA_GVBE_FFE_ACTIVE 1u

#define GAVRA_GVBE_CABLE_TABLE_SIZE 128u
extern const uint16_t gavra_gvbe_cable_length_table[GAVRA_GVBE_CABLE_TABLE_SIZE];

void gavra_init_function_pointers_gvbe(gavra_hw *hw);
int32_t gavra_init_mac_params_gvbe(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvbe(gavra_hw *hw);
int32_t gavra_init_phy_params_gvbe(gavra_hw *hw);

int32_t gavra_reset_hw_gvbe(gavra_hw *hw);
int32_t gavra_init_hw_gvbe(gavra_hw *hw);
int32_t gavra_get_link_up_info_gvbe(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_setup_copper_link_gvbe(gavra_hw *hw);
int32_t gavra_check_for_link_gvbe(gavra_hw *hw);
int32_t gavra_setup_led_gvbe(gavra_hw *hw);
int32_t gavra_cleanup_led_gvbe(gavra_hw *hw);
void gavra_clear_hw_cntrs_gvbe(gavra_hw *hw);

int32_t gavra_phy_hw_reset_gvbe(gavra_hw *hw);
int32_t gavra_config_dsp_after_link_change_gvbe(gavra_hw *hw, bool link_up);
int32_t gavra_get_cable_length_yopa_gvbe(gavra_hw *hw);
int32_t gavra_set_d3_lplu_state_gvbe(gavra_hw *hw, bool active);
int32_t gavra_phy_init_script_gvbe(gavra_hw *hw);
void gavra_power_down_phy_copper_gvbe(gavra_hw *hw);

void gavra_init_script_state_gvbe(gavra_hw *hw, bool state);
void gavra_get_ffe_config_gvbe(gavra_hw *hw, uint32_t *value);
void gavra_get_dsp_config_gvbe(gavra_hw *hw, uint32_t *value);
void gavra_set_ffe_config_gvbe(gavra_hw *hw, uint32_t value);
void gavra_set_dsp_config_gvbe(gavra_hw *hw, uint32_t value);
void gavra_set_ttl_workaround_state_gvbe(gavra_hw *hw, bool state);
bool gavra_ttl_workaround_enabled_gvbe(gavra_hw *hw);
int32_t gavra_yopa_ttl_workaround_gvhi(gavra_hw *hw);
int32_t gavra_fifo_workaround_gvhi(gavra_hw *hw, uint16_t length);
void gavra_update_tx_fifo_head_gvhi(gavra_hw *hw, uint32_t length);
