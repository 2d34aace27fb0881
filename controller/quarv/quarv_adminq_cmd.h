// The firmware commands the library sends through the admin queue: one routine per command that
// lays its typed arguments into the descriptor's parameter area, sends it and takes its results
// from the written-back descriptor; the capability-list parser; the link routines built on the
// link-status command.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

// Opcodes.
#define QUARV_AQC_GET_VERSION 0x0001u
#define QUARV_AQC_REQUEST_RESOURCE 0x0008u
#define QUARV_AQC_RELEASE_RESOURCE 0x0009u
#define QUARV_AQC_FUNCTION_CAPABILITIES 0x000Au
#define QUARV_AQC_DEVICE_CAPABILITIES 0x000Bu
#define QUARV_AQC_MAC_ADDRESS 0x0106u
#define QUARV_AQC_GET_SWITCH_CONFIG 0x0200u
#define QUARV_AQC_CREATE_VSI 0x0210u
#define QUARV_AQC_UPDATE_VSI 0x0211u
#define QUARV_AQC_GET_VSI 0x0212u
#define QUARV_AQC_ADD_MAC_VLAN 0x0250u
#define QUARV_AQC_REMOVE_MAC_VLAN 0x0251u
#define QUARV_AQC_ADD_VLAN 0x0252u
#define QUARV_AQC_REMOVE_VLAN 0x0253u
#define QUARV_AQC_SET_PROMISCUOUS 0x0254u
#define QUARV_AQC_GET_PHY_CAPABILITIES 0x0600u
#define QUARV_AQC_SET_PHY_CONFIG 0x0601u
#define QUARV_AQC_RESTART_LINK 0x0605u
#define QUARV_AQC_GET_LINK_STATUS 0x0607u
#define QUARV_AQC_0618 0x0618u
#define QUARV_AQC_READ_NVM 0x0701u
#define QUARV_AQC_ERASE_NVM 0x0702u
#define QUARV_AQC_UPDATE_NVM 0x0703u
#define QUARV_AQC_WRITE_ALTERNATE_RAM 0x0900u
#define QUARV_AQC_WRITE_ALTERNATE_RAM_BLOCK 0x0901u
#define QUARV_AQC_READ_ALTERNATE_RAM 0x0902u
#define QUARV_AQC_READ_ALTERNATE_RAM_BLOCK 0x0903u

// Parameter areas (descriptor bytes 16-31), one record per command family.
struct quarv_aqc_get_version {
  uint32_t reserved[2];
  uint16_t fw_major, fw_minor, api_major, api_minor;
};
struct quarv_aqc_resource {
  uint16_t resource_id;
  // The two reserved dwords fill bytes 16-23, so the four version words sit at bytes 24, 26, 28
  // and 30.
  uint16_t access_type;
  uint32_t remaining_time;       // answer of the request, in milliseconds
  uint32_t timeout_or_number;    // the request's timeout, the release's resource number
  uint32_t reserved;
};
struct quarv_aqc_capabilities {
  uint32_t reserved;
  uint32_t element_count;
  uint32_t addr_high, addr_low;
};
// The static_assert below fixes this record at 16 bytes, and 2 + 2 + 6 reserved bytes leave
// exactly 6 bytes for address, so QUARV_ETH_ADDR_LEN must be 6 for the header to compile.
struct quarv_aqc_mac_address {
  uint16_t command_flags;
  uint16_t reserved;
  uint8_t address[QUARV_ETH_ADDR_LEN];
  uint8_t reserved2[6];
};
#define QUARV_MAC_ADDRESS_WRITE 0x8000u
// Fields fall at bytes 16 (element_id), 18, 19, 20, 21, 22 (connection_flags), then the two 32-bit
// halves at 24 and 28; the sizes add to 2+1+1+1+1+2+4+4 = 16.
struct quarv_aqc_vsi_request {
  uint16_t element_id;  // the uplink ID when creating
  uint8_t second_type;
  uint8_t reserved;
  uint8_t connection_type;
  uint8_t reserved2;
  uint16_t connection_flags;
  uint32_t addr_high, addr_low;
};
// The element ID and the three result words fill bytes 16-23; the two 32-bit halves follow at 24
// and 28.
struct quarv_aqc_vsi_result {
  uint16_t element_id;
  uint16_t results[3];
  uint32_t addr_high, addr_low;
};
// count is at byte 16 and element_id at byte 18, where the ID is combined with
// QUARV_ELEMENT_ID_VALID, the 0x8000 bit defined below.
struct quarv_aqc_filters {
  uint16_t count;
  uint16_t element_id;  // with QUARV_ELEMENT_ID_VALID
  uint32_t reserved;
  uint32_t addr_high, addr_low;
};
#define QUARV_ELEMENT_ID_VALID 0x8000u
// flags and valid_flags share the four bit values defined below, and element_id sits at byte 20;
// the three promiscuous setters declared further down are named after the bits they handle.
struct quarv_aqc_promiscuous {
  uint16_t flags;
  uint16_t valid_flags;
  uint16_t element_id;
  uint16_t reserved[5];
};
#define QUARV_PROMISCUOUS_BIT0 0x1u
#define QUARV_PROMISCUOUS_BIT1 0x2u
#define QUARV_PROMISCUOUS_BIT2 0x4u
#define QUARV_PROMISCUOUS_BIT3 0x8u
struct quarv_aqc_restart_link {
  uint8_t command;
  uint8_t reserved[15];
};
#define QUARV_RESTART_LINK_COMMAND 2u
// command_flags carries the events choice in its low two bits: QUARV_LINK_STATUS_EVENTS_ON (3) and
// QUARV_LINK_STATUS_EVENTS_OFF (2) both fit QUARV_LINK_STATUS_EVENTS_MASK and differ only in bit
// 0.
struct quarv_aqc_link_status {
  uint16_t command_flags;  // the request's events choice; the answer's events bits
  uint8_t phy_type;
  uint8_t link_speed;
  uint8_t link_flags;
  uint8_t autoneg_flags;
  uint8_t extra_flags;
  uint8_t reserved[9];
};
#define QUARV_LINK_STATUS_EVENTS_ON 3u
#define QUARV_LINK_STATUS_EVENTS_OFF 2u
#define QUARV_LINK_STATUS_EVENTS_MASK 0x3u
struct quarv_aqc_word16 {
  uint16_t value;
  uint16_t reserved[7];
};
// command_flags at byte 16 holds QUARV_NVM_LAST_COMMAND in bit 0, followed by module_pointer at
// 17, length at 18, offset at 20 and the two 32-bit halves at 24 and 28.
struct quarv_aqc_nvm {
  uint8_t command_flags;  // QUARV_NVM_LAST_COMMAND
  uint8_t module_pointer;
  uint16_t length;
  uint32_t offset;
  uint32_t addr_high, addr_low;
};
#define QUARV_NVM_LAST_COMMAND 0x1u
#define QUARV_NVM_OFFSET_LIMIT 0x1000000u
// Two address/value pairs fill the 16 bytes; QUARV_ALTERNATE_RAM_NO_ADDRESS is the all-ones
// address value.
struct quarv_aqc_alternate_ram {
  uint32_t address;
  uint32_t value;  // the dword count of the block commands
  uint32_t address2;
  uint32_t value2;
};
#define QUARV_ALTERNATE_RAM_NO_ADDRESS 0xFFFFFFFFu
// The layouts rely on natural alignment with no packing directive, so any padding or miscounted
// field would make a record differ from QUARV_AQ_PARAMS_SIZE and stop the build here.
static_assert(sizeof(quarv_aqc_get_version) == QUARV_AQ_PARAMS_SIZE && sizeof(quarv_aqc_resource) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_capabilities) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_mac_address) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_vsi_request) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_vsi_result) == QUARV_AQ_PARAMS_SIZE && sizeof(quarv_aqc_filters) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_promiscuous) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_restart_link) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_link_status) == QUARV_AQ_PARAMS_SIZE && sizeof(quarv_aqc_word16) == QUARV_AQ_PARAMS_SIZE &&
                  sizeof(quarv_aqc_nvm) == QUARV_AQ_PARAMS_SIZE && sizeof(quarv_aqc_alternate_ram) == QUARV_AQ_PARAMS_SIZE,
              "each parameter record fills the descriptor's parameter area");

// The resources of the request and release commands, and their access types.
#define QUARV_RESOURCE_NVM 1u
// Access types are a separate field from the resource ID, so QUARV_RESOURCE_READ and
// QUARV_RESOURCE_NVM can share the value 1.
#define QUARV_RESOURCE_READ 1u
#define QUARV_RESOURCE_WRITE 2u
// The firmware's code for a resource another owner holds.
#define QUARV_AQ_RC_BUSY 12u

// A capability list element.
#define QUARV_CAPABILITY_ELEMENT_SIZE 32u
#define QUARV_REG_CAPABILITY_40_COUNT 0x1C0AC0u
#define QUARV_CAPABILITY_40_COUNT_BIT 0x10000u
#define QUARV_CAPABILITY_40_DEFAULT_COUNT 128u

// The caller's record of the three VSI context commands.
#define QUARV_VSI_CONTEXT_BLOCK 128u
// The first 16 bytes are the header: 2+2+6 for the IDs and result words, 2 for connection_flags
// and four single bytes. The static_assert below checks that info starts right after them.
struct quarv_vsi_context {
  uint16_t element_id;
  uint16_t uplink_id;
  uint16_t results[3];
  uint16_t connection_flags;
  uint8_t unused;
  uint8_t connection_type;
  uint8_t second_type;
  uint8_t unused2;
  uint8_t info[QUARV_VSI_CONTEXT_BLOCK];
};
static_assert(sizeof(quarv_vsi_context) == 16 + QUARV_VSI_CONTEXT_BLOCK, "the context block follows 16 bytes");

// The PHY capability block and the PHY configuration record.
#define QUARV_PHY_CAPABILITIES_SIZE 532u
#define QUARV_PHY_CONFIG_SIZE 16u

// Filter element sizes.
#define QUARV_MAC_VLAN_ELEMENT_SIZE 16u
#define QUARV_VLAN_ELEMENT_SIZE 8u
#define QUARV_ALTERNATE_RAM_DWORD 4u

int quarv_aq_get_firmware_version(quarv_hw *hw, uint16_t *fw_major, uint16_t *fw_minor, uint16_t *api_major,
                                  uint16_t *api_minor, quarv_aq_cmd_details *details);
int quarv_aq_request_resource(quarv_hw *hw, uint16_t resource, uint16_t access, uint8_t timeout, uint64_t *remaining,
                              quarv_aq_cmd_details *details);
int quarv_aq_release_resource(quarv_hw *hw, uint16_t resource, uint8_t number, quarv_aq_cmd_details *details);
int quarv_aq_discover_capabilities(quarv_hw *hw, void *buffer, uint16_t length, uint16_t *data_size,
                                   uint16_t list_type, quarv_aq_cmd_details *details);
// Walks count elements of a capability list into the record of the list type.
void quarv_parse_discover_capabilities(quarv_hw *hw, const void *buffer, uint32_t count, uint16_t list_type);
int quarv_aq_access_mac_address(quarv_hw *hw, uint8_t write, uint8_t *address, quarv_aq_cmd_details *details);
int quarv_aq_get_switch_config(quarv_hw *hw, void *buffer, uint16_t length, quarv_aq_cmd_details *details);
int quarv_aq_create_vsi(quarv_hw *hw, quarv_vsi_context *context, quarv_aq_cmd_details *details);
int quarv_aq_update_vsi_context(quarv_hw *hw, quarv_vsi_context *context, quarv_aq_cmd_details *details);
// Unlike the create and update calls, this takes no details argument.
int quarv_aq_get_vsi_context(quarv_hw *hw, quarv_vsi_context *context);
int quarv_aq_add_mac_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint16_t count,
                                  quarv_aq_cmd_details *details);
int quarv_aq_remove_mac_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint16_t count,
                                     quarv_aq_cmd_details *details);
int quarv_aq_add_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count,
                              quarv_aq_cmd_details *details);
int quarv_aq_remove_vlan_filters(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count,
                                 quarv_aq_cmd_details *details);
// The three promiscuous setters are split by the flag bits their names give: bit 3 alone, bits 0
// and 1 together, and bit 2 alone.
int quarv_aq_set_promiscuous_bit3(quarv_hw *hw, uint16_t element_id, quarv_aq_cmd_details *details);
int quarv_aq_set_promiscuous_bits01(quarv_hw *hw, uint16_t element_id, uint8_t flag0, uint8_t flag1,
                                    quarv_aq_cmd_details *details);
int quarv_aq_set_promiscuous_bit2(quarv_hw *hw, uint16_t element_id, uint8_t flag, quarv_aq_cmd_details *details);
int quarv_aq_get_phy_capabilities(quarv_hw *hw, void *buffer, quarv_aq_cmd_details *details);
int quarv_aq_set_phy_config(quarv_hw *hw, const void *config, quarv_aq_cmd_details *details);
int quarv_aq_restart_link(quarv_hw *hw, quarv_aq_cmd_details *details);
int quarv_aq_get_link_status(quarv_hw *hw, uint8_t enable_events, quarv_link_status *link,
                             quarv_aq_cmd_details *details);
// 1 when the link is up, 0 when down or when the refresh failed.
int quarv_aq_link_is_up(quarv_hw *hw);
// The speed class of the link's PHY type; 0 when the refresh failed.
uint32_t quarv_aq_link_speed_class(quarv_hw *hw);
int quarv_aq_cmd_0618(quarv_hw *hw, uint16_t value, quarv_aq_cmd_details *details);
// last_command goes with QUARV_NVM_LAST_COMMAND, and module_pointer, offset and length correspond
// to the fields of the quarv_aqc_nvm record.
int quarv_aq_read_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void *data,
                      uint8_t last_command, quarv_aq_cmd_details *details);
int quarv_aq_erase_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, uint8_t last_command,
                       quarv_aq_cmd_details *details);
int quarv_aq_update_nvm(quarv_hw *hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void *data,
                        uint8_t last_command, quarv_aq_cmd_details *details);
// The single-value forms take two address/value pairs. The block forms take one address and a
// dword count, matching the reuse of value noted in quarv_aqc_alternate_ram.
int quarv_aq_write_alternate_ram(quarv_hw *hw, uint32_t address, uint32_t value, uint32_t address2, uint32_t value2);
int quarv_aq_write_alternate_ram_block(quarv_hw *hw, uint32_t address, uint32_t dword_count, void *buffer);
int quarv_aq_read_alternate_ram(quarv_hw *hw, uint32_t address, uint32_t *value, uint32_t address2, uint32_t *value2);
int quarv_aq_read_alternate_ram_block(quarv_hw *hw, uint32_t address, uint32_t dword_count, void *buffer);
