// The early copper/fiber family (MAC types 2 and 3): an external m88 PHY, reached on type 2 by
// clocking management frames through device-control pins, or fiber ports; type 2's TBI
// compatibility mode keeps frames with errors at 1000 Mb/s and re-counts those the caller takes.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_GVDO_PHY_ID 0x01410C50u
#define GAVRA_GVEU_PHY_ID 0x01410C30u
#define GAVRA_TBI_COMPATIBILITY_ON 0x1u
#define GAVRA_TBI_SBP_ON 0x2u

// Counters of the statistics record that the TBI re-count corrects.
#define GAVRA_STAT_CRC_ERRORS 0u
#define GAVRA_STAT_SIZE_64 20u
#define GAVRA_STAT_SIZE_127 21u
#define GAVRA_STAT_SIZE_255 22u
#define GAVRA_STAT_SIZE_511 23u
#define GAVRA_STAT_SIZE_1023 24u
#define GAVRA_STAT_SIZE_1522 25u
#define GAVRA_STAT_GOOD_RECEIVED 26u
#define GAVRA_STAT_BROADCAST 27u
#define GAVRA_STAT_MULTICAST 28u
#define GAVRA_STAT_GOOD_OCTETS 30u
#define GAVRA_STAT_OVERSIZE 35u
#define GAVRA_STAT_COUNTERS 36u

void gavra_init_function_pointers_gvdo(gavra_hw *hw);
int32_t gavra_init_mac_params_gvdo(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvdo(gavra_hw *hw);
int32_t gavra_init_phy_params_gvdo(gavra_hw *hw);

void gavra_set_tbi_compatibility_gvdo(gavra_hw *hw, bool state);
bool gavra_tbi_compatibility_enabled_gvdo(gavra_hw *hw);
void gavra_set_tbi_sbp_gvdo(gavra_hw *hw, bool state);
bool gavra_tbi_sbp_enabled_gvdo(gavra_hw *hw);
bool gavra_init_phy_disabled_gvdo(gavra_hw *hw);
void gavra_disable_init_phy_gvdo(gavra_hw *hw, bool state);
// stats: the caller's statistics record of 64-bit counters (at least GAVRA_STAT_COUNTERS).
void gavra_tbi_recount_frame_gvdo(gavra_hw *hw, uint64_t *stats, uint32_t frame_len, uint8_t *mac_addr,
                                  uint32_t max_frame_size);

int32_t gavra_read_phy_reg_gvdo(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_gvdo(gavra_hw *hw, uint32_t offset, uint16_t data);
void gavra_mdio_shift_out_gvdo(gavra_hw *hw, uint32_t data, uint32_t count);
void gavra_mdio_clock_high_gvdo(gavra_hw *hw, uint32_t ctrl);
void gavra_mdio_clock_low_gvdo(gavra_hw *hw, uint32_t ctrl);
uint16_t gavra_mdio_shift_in_gvdo(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_gvdo(gavra_hw *hw);
int32_t gavra_forced_10_link_workaround_gvdo(gavra_hw *hw);
int32_t gavra_phy_hw_reset_gvdo(gavra_hw *hw);

int32_t gavra_reset_hw_gvdo(gavra_hw *hw);
int32_t gavra_init_hw_gvdo(gavra_hw *hw);
int32_t gavra_setup_link_gvdo(gavra_hw *hw);
int32_t gavra_setup_copper_link_gvdo(gavra_hw *hw);
int32_t gavra_setup_fiber_link_gvdo(gavra_hw *hw);
int32_t gavra_check_for_copper_link_gvdo(gavra_hw *hw);
int32_t gavra_check_for_fiber_link_gvdo(gavra_hw *hw);
int32_t gavra_config_mac_to_phy_gvdo(gavra_hw *hw);
void gavra_write_vfta_gvdo(gavra_hw *hw, uint32_t index, uint32_t value);
int32_t gavra_led_on_gvdo(gavra_hw *hw);
int32_t gavra_led_off_gvdo(gavra_hw *hw);
void gavra_clear_hw_cntrs_gvdo(gavra_hw *hw);
