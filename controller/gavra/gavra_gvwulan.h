// The dual-port server family (MAC type 18): copper ports on an external yowe PHY reached
// through paged management-bus registers and the serial MAC-PHY interconnect, or an internal
// SerDes port (device 0x1098). The NVM, each port's PHY and the interconnect window are shared
// with the other port and the firmware through SW_FW_SYNC.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_GVWULAN_SW_FW_SYNC 0x05B5Cu
#define GAVRA_GVWULAN_FWSM 0x05B54u
#define GAVRA_GVWULAN_CFG_DONE 0x01010u
#define GAVRA_GVWULAN_TIPG 0x00410u
#define GAVRA_GVWULAN_TBT 0x00404u
#define GAVRA_GVWULAN_REG_5F04 0x05F04u
#define GAVRA_GVWULAN_ICR 0x000C0u

#define GAVRA_GVWULAN_SWFW_NVM 0x1u
#define GAVRA_GVWULAN_SWFW_PHY0 0x2u
#define GAVRA_GVWULAN_SWFW_PHY1 0x4u
#define GAVRA_GVWULAN_SWFW_MAC_CSR 0x8u
#define GAVRA_GVWULAN_SWFW_FW_SHIFT 16
#define GAVRA_GVWULAN_SWFW_ATTEMPTS 50u
#define GAVRA_GVWULAN_SWFW_POLL_MS 5u
// How long a release keeps trying for the register's own semaphore before it gives up: as long
// as the server controllers' release does.
#define GAVRA_GVWULAN_SWFW_RELEASE_ATTEMPTS 200u
#define GAVRA_GVWULAN_CFG_DONE_PORT0 0x00040000u
#define GAVRA_GVWULAN_CFG_DONE_PORT1 0x00080000u
#define GAVRA_GVWULAN_CFG_DONE_POLLS 100u
#define GAVRA_GVWULAN_PAGE_SELECT 22u
#define GAVRA_GVWULAN_PAGE_SELECT_HIGH 29u
#define GAVRA_GVWULAN_MDIC_WORKAROUND_US 200u
#define GAVRA_GVWULAN_PHY_ID 0x01410CA0u
#define GAVRA_GVWULAN_SERDES_DEVICE 0x1098u
#define GAVRA_GVWULAN_CABLE_TABLE_SIZE 11u

// Interconnect registers.
#define GAVRA_GVWULAN_SIRL_CTRL 0x00u
#define GAVRA_GVWULAN_SIRL_REG_02 0x02u
#define GAVRA_GVWULAN_SIRL_REG_04 0x04u
#define GAVRA_GVWULAN_SIRL_REG_09 0x09u
#define GAVRA_GVWULAN_SIRL_SPEED 0x10u
#define GAVRA_GVWULAN_SIRL_REG_1F 0x1Fu

// PHY registers (page × 32 + register).
#define GAVRA_GVWULAN_PHY_PSCR 16u
#define GAVRA_GVWULAN_PHY_REG_26 26u
#define GAVRA_GVWULAN_PHY_REG_85 85u
#define GAVRA_GVWULAN_PHY_CABLE_LENGTH 186u
#define GAVRA_GVWULAN_PHY_REG_6192 6192u
#define GAVRA_GVWULAN_PHY_REG_6196 6196u
#define GAVRA_GVWULAN_PHY_REG_6226 6226u

struct gavra_family_data_gvwulan {
  bool mdic_workaround;
};
gavra_family_data_gvwulan *gavra_gvwulan_data(gavra_hw *hw);

// Metres by cable-length index: index i is the lower end, i + 5 the upper end.
extern const uint16_t gavra_gvwulan_cable_length_table[GAVRA_GVWULAN_CABLE_TABLE_SIZE];

void gavra_init_function_pointers_gvwulan(gavra_hw *hw);
int32_t gavra_init_mac_params_gvwulan(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvwulan(gavra_hw *hw);
int32_t gavra_init_phy_params_gvwulan(gavra_hw *hw);

int32_t gavra_acquire_swfw_sync_gvwulan(gavra_hw *hw, uint16_t mask);
void gavra_release_swfw_sync_gvwulan(gavra_hw *hw, uint16_t mask);
int32_t gavra_acquire_phy_gvwulan(gavra_hw *hw);
void gavra_release_phy_gvwulan(gavra_hw *hw);
int32_t gavra_acquire_mac_csr_gvwulan(gavra_hw *hw);
void gavra_release_mac_csr_gvwulan(gavra_hw *hw);
int32_t gavra_acquire_nvm_gvwulan(gavra_hw *hw);
void gavra_release_nvm_gvwulan(gavra_hw *hw);

int32_t gavra_read_phy_reg_yowe_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yowe_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_sirl_reg_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_sirl_reg_gvwulan(gavra_hw *hw, uint32_t offset, uint16_t data);

int32_t gavra_write_nvm_gvwulan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
void gavra_validate_nvm_bits_gvwulan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);

int32_t gavra_get_cfg_done_gvwulan(gavra_hw *hw);
int32_t gavra_phy_force_speed_duplex_gvwulan(gavra_hw *hw);
int32_t gavra_get_cable_length_gvwulan(gavra_hw *hw);
int32_t gavra_copper_link_setup_yowe_gvwulan(gavra_hw *hw);
int32_t gavra_cfg_on_link_up_gvwulan(gavra_hw *hw);
int32_t gavra_cfg_sirl_10_100_gvwulan(gavra_hw *hw, uint16_t duplex);
int32_t gavra_cfg_sirl_1000_gvwulan(gavra_hw *hw);
void gavra_power_down_phy_copper_gvwulan(gavra_hw *hw);

int32_t gavra_get_link_up_info_gvwulan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_reset_hw_gvwulan(gavra_hw *hw);
int32_t gavra_init_hw_gvwulan(gavra_hw *hw);
void gavra_initialize_hw_bits_gvwulan(gavra_hw *hw);
int32_t gavra_setup_copper_link_gvwulan(gavra_hw *hw);
int32_t gavra_read_mac_addr_gvwulan(gavra_hw *hw);
void gavra_clear_hw_cntrs_gvwulan(gavra_hw *hw);
