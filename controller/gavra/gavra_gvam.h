// The PCI/PCI-X family (MAC types 4-8): an external m88 PHY, a Microwire EEPROM, copper, fiber or
// internal SerDes ports by device ID.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_M88_PHY_ID 0x01410C20u
#define GAVRA_GVAM_RESET_QUIET_MS 10u
#define GAVRA_GVAM_RESET_SETTLE_MS 5u
// EEPROM words of the family.
#define GAVRA_NVM_SERDES_AMPLITUDE_WORD 0x06u
#define GAVRA_NVM_PHY_MODE_WORD 0x07u
#define GAVRA_NVM_WORD_NOT_SET 0xFFFFu
#define GAVRA_NVM_SERDES_AMPLITUDE_MASK 0x000Fu
#define GAVRA_NVM_PHY_MODE_APPLY 0x8000u
// m88 registers: 29 selects what 30 reaches.
#define GAVRA_M88_SPEC_CTRL 16u
#define GAVRA_M88_SPEC_CTRL_SERDES 0x0008u
#define GAVRA_M88_SERDES_AMPLITUDE 26u
#define GAVRA_M88_PAGE_SELECT 29u
#define GAVRA_M88_PAGE_DATA 30u
#define GAVRA_M88_VCO_PAGE_LOW 5u
#define GAVRA_M88_VCO_LOW_CLEAR 0x0100u
#define GAVRA_M88_VCO_PAGE_HIGH 4u
#define GAVRA_M88_VCO_HIGH_SET 0x0800u
#define GAVRA_M88_PHY_MODE_PAGE 0x000Bu
#define GAVRA_M88_PHY_MODE_VALUE 0x8104u

void gavra_init_function_pointers_gvam(gavra_hw *hw);
int32_t gavra_init_mac_params_gvam(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvam(gavra_hw *hw);
int32_t gavra_init_phy_params_gvam(gavra_hw *hw);
int32_t gavra_reset_hw_gvam(gavra_hw *hw);
int32_t gavra_init_hw_gvam(gavra_hw *hw);
int32_t gavra_setup_copper_link_gvam(gavra_hw *hw);
int32_t gavra_setup_fiber_serdes_link_gvam(gavra_hw *hw);
int32_t gavra_adjust_serdes_amplitude_gvam(gavra_hw *hw);
int32_t gavra_set_vco_speed_gvam(gavra_hw *hw);
int32_t gavra_set_phy_mode_gvam(gavra_hw *hw);
void gavra_power_down_phy_copper_gvam(gavra_hw *hw);
void gavra_clear_hw_cntrs_gvam(gavra_hw *hw);
int32_t gavra_read_mac_addr_gvam(gavra_hw *hw);
