// What the 10 GbE controller shares with its firmware and its other port: the software/firmware
// resource semaphore (with the EEPROM semaphore that guards every change of it), and the host
// interface to the management firmware with its one user, the driver-version report.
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

int32_t xarn_acquire_swfw_sync(xarn_hw *hw, uint16_t mask);
void xarn_release_swfw_sync(xarn_hw *hw, uint16_t mask);
int32_t xarn_get_eeprom_semaphore(xarn_hw *hw);
void xarn_release_eeprom_semaphore(xarn_hw *hw);
// The two's complement of the bytes' 8-bit sum; 0 for an absent buffer.
uint8_t xarn_calculate_checksum(const uint8_t *buffer, uint32_t length);
// buffer: the command in, the reply out; length in bytes, the buffer's room for the reply too.
int32_t xarn_host_interface_command(xarn_hw *hw, uint32_t *buffer, uint32_t length);
int32_t xarn_set_fw_drv_ver_generic(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub);
