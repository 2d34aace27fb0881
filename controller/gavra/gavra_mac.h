// The MAC routines the gigabit families share: the default MAC table, receive addresses, the
// multicast and VLAN filter tables, bus identification, the statistics clear, the software
// semaphore shared with other drivers and the firmware, LEDs, bus-master control, adaptive
// inter-frame spacing and the indirect 8-bit control registers.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// Declares the generic MAC routines the gigabit families share and the limits those routines work
// with. The limits come in three kinds: poll counts paired with per-poll delays, NVM word offsets
// with the two values that mean no setting, and the adaptive inter-frame spacing bounds. Most
// routines take only the hardware structure and report through an int32_t status or through output
// pointers.
#define GAVRA_CLEAR_HW_COUNTER_COUNT 37
// Paired as count and delay, 800 polls of 100 µs each allow about 80 ms before bus-master disable
// gives up.
#define GAVRA_MASTER_DISABLE_POLLS 800u
#define GAVRA_MASTER_DISABLE_POLL_US 100u
// Ten polls of 1 ms each allow about 10 ms for the automatic read to finish.
#define GAVRA_AUTO_READ_POLLS 10u
#define GAVRA_AUTO_READ_POLL_MS 1u
#define GAVRA_SEMAPHORE_POLL_US 50u
// 640 polls of 5 µs each allow about 3.2 ms for an indirect 8-bit control write to complete.
#define GAVRA_8BIT_CTRL_POLLS 640u
#define GAVRA_8BIT_CTRL_POLL_US 5u
#define GAVRA_NVM_LED_SETTINGS_WORD 0x0004u
#define GAVRA_LED_SETTINGS_RESERVED0 0x0000u
#define GAVRA_LED_SETTINGS_RESERVED1 0xFFFFu
#define GAVRA_LED_SETTINGS_DEFAULT 0x8911u
#define GAVRA_NVM_COMPAT_WORD 0x0003u
#define GAVRA_NVM_ALT_MAC_ADDR_PTR 0x0037u
#define GAVRA_NVM_POINTER_NONE0 0x0000u
#define GAVRA_NVM_POINTER_NONE1 0xFFFFu
// Stepping from 40 to 80 by 10 gives five spacing values: 40, 50, 60, 70 and 80.
#define GAVRA_IFS_MIN 40u
#define GAVRA_IFS_MAX 80u
#define GAVRA_IFS_STEP 10u
#define GAVRA_IFS_RATIO 4u
#define GAVRA_IFS_PACKET_THRESHOLD 1000u

void gavra_init_mac_ops_generic(gavra_hw *hw);

int32_t gavra_null_ops_generic(gavra_hw *hw);
void gavra_null_mac_generic(gavra_hw *hw);
int32_t gavra_null_link_info(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
bool gavra_null_mng_mode(gavra_hw *hw);
void gavra_null_update_mc(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
void gavra_null_write_vfta(gavra_hw *hw, uint32_t index, uint32_t value);
int32_t gavra_null_set_obff_timer(gavra_hw *hw, uint32_t timer);
int32_t gavra_null_rar_set(gavra_hw *hw, uint8_t *addr, uint32_t index);
void gavra_null_mac_addr(gavra_hw *hw, uint8_t *addr);

void gavra_stop_adapter(gavra_hw *hw, bool *stopped);
int32_t gavra_get_bus_info_pci_generic(gavra_hw *hw);
int32_t gavra_get_bus_info_pcie_generic(gavra_hw *hw);
void gavra_set_lan_id_from_status(gavra_hw *hw);
void gavra_set_lan_id_pci_multifunction(gavra_hw *hw);
void gavra_set_lan_id_zero(gavra_hw *hw);
void gavra_clear_vfta_generic(gavra_hw *hw);
void gavra_write_vfta_generic(gavra_hw *hw, uint32_t index, uint32_t value);
void gavra_init_rx_addrs_generic(gavra_hw *hw, uint16_t rar_count);
int32_t gavra_check_alt_mac_addr_generic(gavra_hw *hw);
int32_t gavra_rar_set_generic(gavra_hw *hw, uint8_t *addr, uint32_t index);
void gavra_get_mac_addr_generic(gavra_hw *hw, uint8_t *addr);
uint32_t gavra_hash_mc_addr_generic(gavra_hw *hw, uint8_t *addr);
void gavra_update_mc_addr_list_generic(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
void gavra_pcix_mmrbc_workaround_generic(gavra_hw *hw);
void gavra_clear_hw_cntrs_base_generic(gavra_hw *hw);
int32_t gavra_get_hw_semaphore_generic(gavra_hw *hw);
void gavra_put_hw_semaphore_generic(gavra_hw *hw);
int32_t gavra_get_auto_rd_done_generic(gavra_hw *hw);
int32_t gavra_valid_led_default_generic(gavra_hw *hw, uint16_t *data);
int32_t gavra_id_led_init_generic(gavra_hw *hw);
int32_t gavra_setup_led_generic(gavra_hw *hw);
int32_t gavra_cleanup_led_generic(gavra_hw *hw);
int32_t gavra_blink_led_generic(gavra_hw *hw);
int32_t gavra_led_on_generic(gavra_hw *hw);
int32_t gavra_led_off_generic(gavra_hw *hw);
void gavra_set_pcie_no_snoop_generic(gavra_hw *hw, uint32_t no_snoop);
int32_t gavra_enable_pcie_master_generic(gavra_hw *hw);
int32_t gavra_disable_pcie_master_generic(gavra_hw *hw);
void gavra_reset_adaptive_generic(gavra_hw *hw);
void gavra_update_adaptive_generic(gavra_hw *hw);
int32_t gavra_validate_mdi_setting_generic(gavra_hw *hw);
int32_t gavra_validate_mdi_setting_crossover_generic(gavra_hw *hw);
int32_t gavra_write_8bit_ctrl_reg_generic(gavra_hw *hw, uint32_t reg, uint32_t offset, uint8_t data);

// Collision distance 63 in transmit control.
void gavra_config_collision_dist_generic(gavra_hw *hw);
