// The gigabit controller frame: the MAC type from the device ID, set-up of the four operation
// tables, and the API functions the adapter module calls, each through its table slot.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// One device ID and the MAC type it selects; the table ends with a row of MAC type 0.
struct gavra_device_id_row {
  // The PCI device ID that a row matches.
  uint16_t device_id;
  gavra_mac_type mac_type;
};
extern const gavra_device_id_row gavra_device_id_table[];
#define GAVRA_DEVICE_ID_COUNT 160

// The routine that installs a family's parameter-initialisation operations; the table ends with
// a row of MAC type 0.
struct gavra_family_row {
  gavra_mac_type mac_type;
  // Installs only a family's three parameter-initialisation slots, as
  // gavra_init_function_pointers_gvam does for init_mac_params, init_nvm_params and
  // init_phy_params. The other operations are filled in when those routines run.
  void (*init_function_pointers)(gavra_hw *hw);
};
extern const gavra_family_row gavra_family_table[];

#define GAVRA_NVM_WRITE_DELAY_MS 10u

// Sets hw->mac.type from hw->device_id. The family rows are keyed by MAC type, so the type has to
// be known before a family routine can be picked.
int32_t gavra_set_mac_type(gavra_hw *hw);
int32_t gavra_setup_init_funcs(gavra_hw *hw, bool init_device);
// Each init_*_params call goes through the slot the family routine filled, so
// gavra_setup_init_funcs must have run first. For the gvam and gvbe families the NVM parameters
// also supply nvm.ops.read, which reading the MAC address depends on.
int32_t gavra_init_mac_params(gavra_hw *hw);
int32_t gavra_init_nvm_params(gavra_hw *hw);
int32_t gavra_init_phy_params(gavra_hw *hw);
int32_t gavra_init_mbx_params(gavra_hw *hw);

int32_t gavra_get_bus_info(gavra_hw *hw);
void gavra_clear_vfta(gavra_hw *hw);
void gavra_write_vfta(gavra_hw *hw, uint32_t index, uint32_t value);
void gavra_update_mc_addr_list(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
// In the gvbe family this does work only while hw->mac.link_check_pending is set, and it clears
// the flag once the PHY reports link.
int32_t gavra_check_for_link(gavra_hw *hw);
bool gavra_check_mng_mode(gavra_hw *hw);
int32_t gavra_reset_hw(gavra_hw *hw);
int32_t gavra_init_hw(gavra_hw *hw);
int32_t gavra_setup_link(gavra_hw *hw);
// The family code reports speed as 10, 100 or 1000 and a half-duplex link as duplex 1.
int32_t gavra_get_link_up_info(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_setup_led(gavra_hw *hw);
int32_t gavra_cleanup_led(gavra_hw *hw);
int32_t gavra_blink_led(gavra_hw *hw);
int32_t gavra_id_led_init(gavra_hw *hw);
int32_t gavra_led_on(gavra_hw *hw);
int32_t gavra_led_off(gavra_hw *hw);
void gavra_config_collision_dist(gavra_hw *hw);
void gavra_rar_set(gavra_hw *hw, uint8_t *addr, uint32_t index);
int32_t gavra_validate_mdi_setting(gavra_hw *hw);
void gavra_get_mac_addr(gavra_hw *hw, uint8_t *addr);
void gavra_clear_hw_cntrs(gavra_hw *hw);
int32_t gavra_set_obff_timer(gavra_hw *hw, uint32_t timer);
// The gvam version reads the first three EEPROM words, low byte first, and fills both
// mac.permanent_addr and mac.addr from them.
int32_t gavra_read_mac_addr(gavra_hw *hw);
void gavra_power_up_fiber_serdes_link(gavra_hw *hw);
void gavra_shutdown_fiber_serdes_link(gavra_hw *hw);
int32_t gavra_get_thermal_sensor_data(gavra_hw *hw);
int32_t gavra_init_thermal_sensor_thresh(gavra_hw *hw);

int32_t gavra_check_polarity(gavra_hw *hw);
int32_t gavra_check_reset_block(gavra_hw *hw);
int32_t gavra_cfg_on_link_up(gavra_hw *hw);
int32_t gavra_get_cable_length(gavra_hw *hw);
int32_t gavra_get_phy_info(gavra_hw *hw);
int32_t gavra_acquire_phy(gavra_hw *hw);
int32_t gavra_read_phy_reg(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg(gavra_hw *hw, uint32_t offset, uint16_t data);
void gavra_release_phy(gavra_hw *hw);
int32_t gavra_phy_hw_reset(gavra_hw *hw);
int32_t gavra_phy_sw_reset(gavra_hw *hw);
int32_t gavra_set_d0_lplu_state(gavra_hw *hw, bool active);
int32_t gavra_set_d3_lplu_state(gavra_hw *hw, bool active);
int32_t gavra_power_up_phy(gavra_hw *hw);
// The gvam and gvbe versions return without powering down while the MANC PHY-always-on bit is set.
void gavra_power_down_phy(gavra_hw *hw);

int32_t gavra_validate_nvm_checksum(gavra_hw *hw);
int32_t gavra_update_nvm_checksum(gavra_hw *hw);
void gavra_reload_nvm(gavra_hw *hw);
// offset and words count 16-bit EEPROM words, and data receives that many words.
int32_t gavra_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_get_protected_block_size(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image, uint32_t image_words);
int32_t gavra_get_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                   uint32_t block_type_mask, uint16_t *image, uint32_t image_words);
int32_t gavra_read_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                    uint32_t image_words);
int32_t gavra_write_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                     uint32_t image_words);

// API functions that call one routine of another layer directly.
int32_t gavra_force_mac_fc(gavra_hw *hw);
void gavra_reset_adaptive(gavra_hw *hw);
void gavra_update_adaptive(gavra_hw *hw);
int32_t gavra_disable_pcie_master(gavra_hw *hw);
uint32_t gavra_hash_mc_addr(gavra_hw *hw, uint8_t *addr);
int32_t gavra_write_8bit_ctrl_reg(gavra_hw *hw, uint32_t reg, uint32_t offset, uint8_t data);
int32_t gavra_check_downshift(gavra_hw *hw);
int32_t gavra_read_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t data);
bool gavra_enable_tx_pkt_filtering(gavra_hw *hw);
int32_t gavra_mng_enable_host_if(gavra_hw *hw);
int32_t gavra_mng_write_cmd_header(gavra_hw *hw, void *hdr);
int32_t gavra_mng_host_if_write(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset, uint8_t *sum);
int32_t gavra_mng_write_dhcp_info(gavra_hw *hw, uint8_t *buffer, uint16_t length);
int32_t gavra_read_pba_string(gavra_hw *hw, uint8_t *pba_num, uint32_t pba_num_size);
int32_t gavra_read_pba_length(gavra_hw *hw, uint32_t *pba_num_size);
int32_t gavra_read_pba_num(gavra_hw *hw, uint32_t *pba_num);
