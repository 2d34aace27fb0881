// Finding the PHY on the management bus, telling its type from its identifier, resetting it by
// software or by the controller's PHY-reset line, and the third yopa PHY's set-up script.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_PHY_ID_REG_HIGH 2u
#define GAVRA_PHY_ID_REG_LOW 3u
#define GAVRA_PHY_ID_HIGH_SHIFT 16
#define GAVRA_PHY_REVISION_MASK 0x000Fu
#define GAVRA_PHY_ID_LOW_MASK 0xFFF0u
#define GAVRA_PHY_ID_ATTEMPTS 2u
#define GAVRA_PHY_ID_GAP_US 20u
// What both identifier registers give when nobody answers.
#define GAVRA_PHY_ID_ABSENT 0xFFFFFFF0u
#define GAVRA_PHY_SCAN_LAST_ADDR 7u
#define GAVRA_PHY_SCAN_TRIES 10u
#define GAVRA_PHY_SCAN_WAIT_MS 1u
#define GAVRA_PHY_CONTROL_REGISTER 0u
#define GAVRA_PHY_CONTROL_RESET 0x8000u
#define GAVRA_PHY_SW_RESET_US 1u
#define GAVRA_PHY_HW_RESET_SETTLE_US 150u
#define GAVRA_PHY_CFG_DONE_MS 10u
#define GAVRA_M88_QUIRK_ID 0x01410CD0u
#define GAVRA_M88_QUIRK_REG 24u
#define GAVRA_M88_QUIRK_VALUE 0x4104u
#define GAVRA_DEBUG_MASK_PHY_SCRIPT 0x40u

int32_t gavra_get_phy_id(gavra_hw *hw);
uint32_t gavra_get_phy_type_from_id(uint32_t phy_id);
int32_t gavra_find_phy_addr(gavra_hw *hw);
int32_t gavra_check_reset_block_generic(gavra_hw *hw);
int32_t gavra_phy_sw_reset_generic(gavra_hw *hw);
int32_t gavra_phy_hw_reset_generic(gavra_hw *hw);
int32_t gavra_get_cfg_done_generic(gavra_hw *hw);
int32_t gavra_phy_init_script_yopa3(gavra_hw *hw);
