// The manageability host interface: the firmware's command window (control register 0x8F00 and
// host-interface memory at 0x8800), the DHCP cookie that decides transmit filtering, DHCP
// information and general commands for the firmware, loading a firmware image into the
// flash-less parts, the pass-through tests, and the flexible manageability area.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_HICR 0x08F00u                 // host-interface control
#define GAVRA_HOST_IF 0x08800u              // host-interface memory
#define GAVRA_HIBBA 0x08F40u                // firmware page shown in host-interface memory
#define GAVRA_FWSTS 0x01500u                // firmware reset status
#define GAVRA_MANC2H_STATE 0x05B30u         // manageability state
#define GAVRA_FWSM 0x05B54u

#define GAVRA_HICR_EN 0x00000001u
#define GAVRA_HICR_C 0x00000002u            // command pending
#define GAVRA_HICR_SV 0x00000004u           // status valid
#define GAVRA_HICR_FW_RESET_ENABLE 0x00000040u
#define GAVRA_HICR_FW_RESET 0x00000080u
#define GAVRA_HICR_MEMORY_BASE_EN 0x00000200u
#define GAVRA_FWSTS_FWRI 0x00040000u        // firmware reset done
#define GAVRA_FWSM_MODE_BITS 0x0000000Eu
#define GAVRA_FWSM_MODE_BITS_SHIFT 1
#define GAVRA_FWSM_FW_VALID 0x00008000u
#define GAVRA_FWSM_MODE_IAMT 3u
#define GAVRA_FWSM_MODE_PT 2u
#define GAVRA_FWSM_MODE_LOADED 4u
#define GAVRA_MANC_SMBUS_EN 0x00000001u
#define GAVRA_MANC_ASF_EN 0x00000002u
#define GAVRA_MANC_RCV_TCO_EN 0x00020000u
#define GAVRA_MANC_FLEX_BUSY 0x40000000u
#define GAVRA_MANC2H_PT_OFF 0x20000000u
#define GAVRA_NVM_INIT_CONTROL2 0x000Fu
#define GAVRA_NVM_INIT_CONTROL2_MNGM 0x6000u
#define GAVRA_NVM_INIT_CONTROL2_MNGM_PT 0x4000u

#define GAVRA_MNG_DHCP_COOKIE_OFFSET 0x6F0u
#define GAVRA_MNG_DHCP_COOKIE_LENGTH 16u
#define GAVRA_MNG_DHCP_COOKIE_STATUS_BYTE 4u
#define GAVRA_MNG_DHCP_COOKIE_CHECKSUM_BYTE 15u
#define GAVRA_MNG_DHCP_COOKIE_STATUS_PARSING 0x01u
#define GAVRA_MNG_DHCP_TX_PAYLOAD_CMD 0x40u
#define GAVRA_MNG_DHCP_COMMAND_TIMEOUT_READS 10u
#define GAVRA_MNG_HOST_IF_WRITE_END 1784u
#define GAVRA_HI_MAX_BLOCK_BYTE_LENGTH 1792u
#define GAVRA_HI_COMMAND_TIMEOUT_READS 500u
#define GAVRA_HI_FW_RESET_TIMEOUT_READS 1000u
#define GAVRA_HI_FW_VALID_TIMEOUT_READS 500u
#define GAVRA_HI_FW_MAX_LENGTH 65536u
#define GAVRA_HI_FW_PAGE_WORDS 256u
#define GAVRA_HI_FW_PAGE_SELECT_BASE 0x10000u
#define GAVRA_HI_FW_PAGE_BYTES 0x400u
#define GAVRA_FLEX_AREA_BYTES 2048u
#define GAVRA_FLEX_BUSY_READS 10u
#define GAVRA_FLEX_BUSY_WAIT_MS 5u

// The header of a command to the firmware, written before its data at host-interface byte 0.
struct gavra_host_mng_command_header {
  uint8_t command_id;
  uint8_t checksum;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t command_length;
};
static_assert(sizeof(gavra_host_mng_command_header) == 8, "the firmware reads an 8-byte header");

uint8_t gavra_calculate_checksum(uint8_t *buffer, uint32_t length);
int32_t gavra_mng_enable_host_if_generic(gavra_hw *hw);
bool gavra_check_mng_mode_generic(gavra_hw *hw);
bool gavra_enable_tx_pkt_filtering_generic(gavra_hw *hw);
int32_t gavra_mng_write_cmd_header_generic(gavra_hw *hw, void *hdr);
int32_t gavra_mng_host_if_write_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset,
                                        uint8_t *sum);
int32_t gavra_mng_write_dhcp_info_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length);
bool gavra_enable_mng_pass_thru(gavra_hw *hw);
int32_t gavra_host_interface_command(gavra_hw *hw, uint32_t *buffer, uint32_t length);
int32_t gavra_load_firmware(gavra_hw *hw, uint32_t *image, uint32_t length);
int32_t gavra_flex_read(gavra_hw *hw, uint32_t offset, uint8_t *buffer, uint32_t length);
int32_t gavra_flex_write(gavra_hw *hw, uint32_t offset, uint8_t *buffer, uint32_t length);
