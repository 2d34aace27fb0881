// The 10 GbE controller frame: the MAC type from the PCI IDs, the dispatch to the family's
// operations initialiser, and the API functions the adapter module calls, each through one slot
// of the operation tables (an empty slot answers XARN_NOT_IMPLEMENTED unless noted).
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

#define XARN_VENDOR_ID 0x8086u

// One device ID and the MAC type it selects; the table ends with a row of MAC type 0.
struct xarn_device_id_row {
  uint16_t device_id;
  uint32_t mac_type;
};
extern const xarn_device_id_row xarn_device_id_table[];
#define XARN_DEVICE_ID_COUNT 47

// The operations initialiser of each MAC type; the table ends with a row of MAC type 0.
struct xarn_family_row {
  uint32_t mac_type;
  int32_t (*init_ops)(xarn_hw *hw);
};
extern const xarn_family_row xarn_family_table[];

int32_t xarn_set_mac_type(xarn_hw *hw);
int32_t xarn_init_shared_code(xarn_hw *hw);

int32_t xarn_init_hw(xarn_hw *hw);
int32_t xarn_reset_hw(xarn_hw *hw);
int32_t xarn_start_hw(xarn_hw *hw);
int32_t xarn_clear_hw_cntrs(xarn_hw *hw);
int32_t xarn_stop_adapter(xarn_hw *hw);
int32_t xarn_get_bus_info(xarn_hw *hw);
int32_t xarn_get_mac_addr(xarn_hw *hw, uint8_t *addr);
int32_t xarn_get_san_mac_addr(xarn_hw *hw, uint8_t *addr);
int32_t xarn_set_san_mac_addr(xarn_hw *hw, uint8_t *addr);
int32_t xarn_get_device_caps(xarn_hw *hw, uint16_t *caps);
int32_t xarn_get_wwn_prefix(xarn_hw *hw, uint16_t *wwnn_prefix, uint16_t *wwpn_prefix);
int32_t xarn_get_fcoe_boot_status(xarn_hw *hw, uint16_t *status);
// An empty slot answers 0 (unknown).
uint32_t xarn_get_media_type(xarn_hw *hw);
uint32_t xarn_get_supported_physical_layer(xarn_hw *hw);
// No result: an empty slot does nothing.
void xarn_enable_relaxed_ordering(xarn_hw *hw);
void xarn_disable_tx_laser(xarn_hw *hw);
void xarn_enable_tx_laser(xarn_hw *hw);
void xarn_flap_tx_laser(xarn_hw *hw);
void xarn_release_swfw_semaphore(xarn_hw *hw, uint16_t mask);
void xarn_get_priority_tc_map(xarn_hw *hw, uint8_t *map);
int32_t xarn_setup_link(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_check_link(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait);
int32_t xarn_get_link_capabilities(xarn_hw *hw, uint32_t *speed, bool *autoneg);
int32_t xarn_led_on(xarn_hw *hw, uint32_t index);
int32_t xarn_led_off(xarn_hw *hw, uint32_t index);
int32_t xarn_blink_led_start(xarn_hw *hw, uint32_t index);
int32_t xarn_blink_led_stop(xarn_hw *hw, uint32_t index);
int32_t xarn_set_rar(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t pool, uint32_t enable);
int32_t xarn_clear_rar(xarn_hw *hw, uint32_t index);
int32_t xarn_insert_mac_addr(xarn_hw *hw, uint8_t *addr, uint32_t pool);
int32_t xarn_set_poolset(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_set_poolset_san_mac(xarn_hw *hw, uint32_t pool);
int32_t xarn_clear_poolset(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_init_rx_addrs(xarn_hw *hw);
int32_t xarn_update_uc_addr_list(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next);
int32_t xarn_update_mc_addr_list(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next,
                                 bool clear);
int32_t xarn_enable_mc(xarn_hw *hw);
int32_t xarn_disable_mc(xarn_hw *hw);
int32_t xarn_init_uta_tables(xarn_hw *hw);
int32_t xarn_clear_vfta(xarn_hw *hw);
int32_t xarn_set_vfta(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on);
int32_t xarn_set_vlvf(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on, bool *vfta_changed);
int32_t xarn_fc_enable(xarn_hw *hw);
int32_t xarn_set_fw_drv_ver(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub);
int32_t xarn_get_thermal_sensor_data(xarn_hw *hw);
int32_t xarn_init_thermal_sensor_thresh(xarn_hw *hw);
int32_t xarn_dmac_config(xarn_hw *hw);
int32_t xarn_dmac_update_tcs(xarn_hw *hw);
int32_t xarn_dmac_config_tcs(xarn_hw *hw);
int32_t xarn_bypass_rw(xarn_hw *hw, uint32_t command, uint32_t *reply);
int32_t xarn_bypass_set_bits(xarn_hw *hw, uint32_t command, uint32_t field_mask, uint32_t value);
int32_t xarn_bypass_rd_eep(xarn_hw *hw, uint32_t address, uint8_t *value);
// The slot's answer as a byte; 0xFF when the slot is empty.
uint8_t xarn_bypass_check_response(xarn_hw *hw, uint32_t command, uint32_t reply);
#define XARN_BYPASS_NO_CHECK 0xFFu
int32_t xarn_read_analog_reg8(xarn_hw *hw, uint32_t reg, uint8_t *value);
int32_t xarn_write_analog_reg8(xarn_hw *hw, uint32_t reg, uint8_t value);
int32_t xarn_enable_rx_dma(xarn_hw *hw, uint32_t rxctrl);
int32_t xarn_disable_sec_rx_path(xarn_hw *hw);
int32_t xarn_enable_sec_rx_path(xarn_hw *hw);
int32_t xarn_acquire_swfw_semaphore(xarn_hw *hw, uint16_t mask);

int32_t xarn_get_phy_firmware_version(xarn_hw *hw, uint16_t *version);
int32_t xarn_setup_phy_link(xarn_hw *hw);
int32_t xarn_check_phy_link(xarn_hw *hw, uint32_t *speed, bool *link_up);
int32_t xarn_setup_phy_link_speed(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_read_i2c_byte(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t *value);
int32_t xarn_write_i2c_byte(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t value);
int32_t xarn_read_i2c_eeprom(xarn_hw *hw, uint8_t offset, uint8_t *value);
int32_t xarn_write_i2c_eeprom(xarn_hw *hw, uint8_t offset, uint8_t value);
// 0 without a call once the PHY type is known.
int32_t xarn_identify_phy(xarn_hw *hw);
// -3 without a reset when an unknown PHY cannot be identified.
int32_t xarn_reset_phy(xarn_hw *hw);
// Identify first while the PHY identifier is 0, whatever that answers.
int32_t xarn_read_phy_reg(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t *value);
int32_t xarn_write_phy_reg(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t value);

int32_t xarn_init_eeprom_params(xarn_hw *hw);
int32_t xarn_read_eeprom(xarn_hw *hw, uint16_t offset, uint16_t *value);
int32_t xarn_read_eeprom_buffer(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
int32_t xarn_write_eeprom(xarn_hw *hw, uint16_t offset, uint16_t value);
int32_t xarn_write_eeprom_buffer(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
int32_t xarn_validate_eeprom_checksum(xarn_hw *hw, uint16_t *checksum);
int32_t xarn_update_eeprom_checksum(xarn_hw *hw);
int32_t xarn_get_protected_block_size(xarn_hw *hw, xarn_protected_block *block, uint16_t *buffer, uint32_t size);
int32_t xarn_get_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                  uint16_t *buffer, uint32_t size);
int32_t xarn_read_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                   uint32_t size);
int32_t xarn_write_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                    uint32_t size);

uint32_t xarn_get_max_tx_queues(xarn_hw *hw);
uint32_t xarn_get_max_rx_queues(xarn_hw *hw);
uint32_t xarn_get_num_rar_entries(xarn_hw *hw);
int32_t xarn_read_pba_string(xarn_hw *hw, uint8_t *buffer, uint32_t size);
int32_t xarn_read_pba_num(xarn_hw *hw, uint32_t *pba_num);
