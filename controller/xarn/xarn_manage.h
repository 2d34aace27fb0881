// What the 10 GbE controller shares with its firmware and its other port: the software/firmware
// resource semaphore (with the EEPROM semaphore that guards every change of it), the host
// interface to the management firmware with its one user, the driver-version report, and the
// adapter's thermal sensor chip on the module I2C bus, which the EEPROM describes.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

#define XARN_SMBI_READS 2000u
#define XARN_SWESMBI_TRIES 2000u
#define XARN_SEMAPHORE_POLL_US 50u
#define XARN_SWFW_SYNC_ATTEMPTS 200u
#define XARN_SWFW_SYNC_RETRY_MS 5u
// Host interface commands: a multiple of 4 bytes, at most the window's 1792.
#define XARN_HI_MAX_BLOCK_BYTES 1792u
#define XARN_HI_COMMAND_POLLS 500u
#define XARN_HI_COMMAND_POLL_MS 1u
#define XARN_HI_HEADER_BYTES 4u
// Driver information command: 12 bytes, of which the checksum covers the header and the five
// data bytes.
#define XARN_HI_DRIVER_INFO_COMMAND 0xDDu
#define XARN_HI_DRIVER_INFO_LENGTH 5u
#define XARN_HI_DRIVER_INFO_BYTES 12u
#define XARN_HI_DRIVER_INFO_CHECKSUM_BYTES (XARN_HI_DRIVER_INFO_LENGTH + XARN_HI_HEADER_BYTES)
#define XARN_HI_RESPONSE_SUCCESS 1u
#define XARN_HI_DRIVER_INFO_SENDS 4u

// The thermal sensor: EEPROM word 0x26 points at its block. Block word 0 holds the number of
// sensors, their type (only 0 is known) and the low-threshold delta; words 1..n one sensor each:
// its limit, its index on the chip and its location (0: no sensor).
#define XARN_ETS_CFG 0x26u
#define XARN_ETS_NUM_SENSORS_MASK 0x0007u
#define XARN_ETS_TYPE_MASK 0x0038u
#define XARN_ETS_TYPE_SHIFT 3u
#define XARN_ETS_TYPE_EMC 0u
#define XARN_ETS_LTHRES_DELTA_MASK 0x07C0u
#define XARN_ETS_LTHRES_DELTA_SHIFT 6u
#define XARN_ETS_DATA_HTHRESH_MASK 0x00FFu
#define XARN_ETS_DATA_INDEX_MASK 0x0300u
#define XARN_ETS_DATA_INDEX_SHIFT 8u
#define XARN_ETS_DATA_LOC_MASK 0x3C00u
#define XARN_ETS_DATA_LOC_SHIFT 10u
#define XARN_ETS_SENSOR_INDEXES 4u
// The sensor chip's I2C address.
#define XARN_I2C_THERMAL_SENSOR_ADDR 0xF8u

int32_t xarn_acquire_swfw_sync(xarn_hw *hw, uint16_t mask);
void xarn_release_swfw_sync(xarn_hw *hw, uint16_t mask);
int32_t xarn_get_eeprom_semaphore(xarn_hw *hw);
void xarn_release_eeprom_semaphore(xarn_hw *hw);
// The two's complement of the bytes' 8-bit sum; 0 for an absent buffer.
uint8_t xarn_calculate_checksum(const uint8_t *buffer, uint32_t length);
// buffer: the command in, the reply out; length in bytes, the buffer's room for the reply too.
int32_t xarn_host_interface_command(xarn_hw *hw, uint32_t *buffer, uint32_t length);
int32_t xarn_set_fw_drv_ver_generic(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub);
// 0, XARN_NOT_IMPLEMENTED without a supported sensor on this port, or a failed read's status.
int32_t xarn_get_thermal_sensor_data_generic(xarn_hw *hw);
// 0, or XARN_NOT_IMPLEMENTED without a supported sensor on this port.
int32_t xarn_init_thermal_sensor_thresh_generic(xarn_hw *hw);
