// The integrated-copper family (MAC type 4): its operations initialiser and the routines it
// installs. A built-in copper PHY, the EEPROM image kept in flash behind the word registers (each
// access under the EEPROM resource), the checksum over the image and its pointer sections, the
// flash update that commits the image, the two-level software/firmware semaphore, LED blinking,
// the protected-block table and the PHY's thermal sensor. The newest family starts from here.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Device control: the device reset and the bits its poll watches.
#define XARN_XVDO_CTRL_RST 0x04000000u
#define XARN_XVDO_CTRL_RST_MASK 0x04000008u
#define XARN_XVDO_RESET_POLLS 10u
#define XARN_XVDO_RESET_POLL_US 1u
#define XARN_XVDO_LIMITED_RESET_MS 1000u
#define XARN_XVDO_RESET_SETTLE_MS 100u
#define XARN_XVDO_RXPBSIZE_AFTER_RESET 0x60000u

// EEPROM control: start a flash update, the revision-0 repeat bit, update done.
#define XARN_EEC_FLUP 0x00800000u
#define XARN_EEC_SEC1VAL 0x02000000u
#define XARN_EEC_FLUDONE 0x04000000u
#define XARN_FLUDONE_POLLS 20000u
#define XARN_FLUDONE_POLL_US 5u
#define XARN_FLUDONE_LIMITED_POLL_MS 150u

// The two-level semaphore: the register semaphore of SW_FW_SYNC, the hardware's EEPROM bit.
#define XARN_SWFW_REGSMP 0x80000000u
#define XARN_SWFW_HW_EEPROM 0x00000010u
#define XARN_SWFW_SEMAPHORE_READS 2000u
#define XARN_SWFW_SEMAPHORE_POLL_US 50u
#define XARN_SWFW_RELEASE_ALL 0x000Fu

// LED blinking without link, thermal sensor presence.
#define XARN_XVDO_LED_OVERRIDE 0x04330u
#define XARN_XVDO_LED_OVERRIDE_BITS 0x00070001u
#define XARN_XVDO_FWSM 0x10148u
#define XARN_XVDO_FWSM_TS_PRESENT 0x00000001u

// The PHY's temperature registers (device 0x1E): the value is each register's upper byte.
#define XARN_XVDO_PHY_TEMP 0xC820u
#define XARN_XVDO_PHY_CAUTION_THRESH 0xC421u
#define XARN_XVDO_PHY_MAX_OP_THRESH 0xC423u
#define XARN_XVDO_THERMAL_LOCATION 1u

#define XARN_PROTECTED_BLOCKS_XVDO 18u
// Pointer words the checksum leaves out: they point at blocks outside the checksummed image.
#define XARN_XVDO_CHECKSUM_SKIP_FIRST 4u
#define XARN_XVDO_CHECKSUM_SKIP_LAST 5u

int32_t xarn_init_ops_xvdo(xarn_hw *hw);
int32_t xarn_reset_hw_xvdo(xarn_hw *hw);
int32_t xarn_start_hw_xvdo(xarn_hw *hw);
int32_t xarn_get_link_capabilities_xvdo(xarn_hw *hw, uint32_t *speed, bool *autoneg);
uint32_t xarn_get_media_type_xvdo(xarn_hw *hw);
int32_t xarn_setup_mac_link_xvdo(xarn_hw *hw, uint32_t speed, bool wait);
uint32_t xarn_get_supported_physical_layer_xvdo(xarn_hw *hw);
int32_t xarn_init_eeprom_params_xvdo(xarn_hw *hw);
int32_t xarn_read_eerd_xvdo(xarn_hw *hw, uint16_t offset, uint16_t *value);
int32_t xarn_read_eerd_buffer_xvdo(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
int32_t xarn_write_eewr_xvdo(xarn_hw *hw, uint16_t offset, uint16_t value);
int32_t xarn_write_eewr_buffer_xvdo(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
// The checksum, or a negative status when a word could not be read.
int32_t xarn_calc_eeprom_checksum_xvdo(xarn_hw *hw);
int32_t xarn_validate_eeprom_checksum_xvdo(xarn_hw *hw, uint16_t *checksum);
int32_t xarn_update_eeprom_checksum_xvdo(xarn_hw *hw);
int32_t xarn_update_flash_xvdo(xarn_hw *hw);
int32_t xarn_poll_flash_update_done_xvdo(xarn_hw *hw);
int32_t xarn_acquire_swfw_sync_xvdo(xarn_hw *hw, uint16_t mask);
void xarn_release_swfw_sync_xvdo(xarn_hw *hw, uint16_t mask);
int32_t xarn_get_swfw_sync_semaphore(xarn_hw *hw);
void xarn_release_swfw_sync_semaphore(xarn_hw *hw);
int32_t xarn_blink_led_start_xvdo(xarn_hw *hw, uint32_t index);
int32_t xarn_blink_led_stop_xvdo(xarn_hw *hw, uint32_t index);
int32_t xarn_get_protected_blocks_xvdo(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                       uint16_t *buffer, uint32_t size);
int32_t xarn_get_thermal_sensor_data_xvdo(xarn_hw *hw);
int32_t xarn_init_thermal_sensor_thresh_xvdo(xarn_hw *hw);
