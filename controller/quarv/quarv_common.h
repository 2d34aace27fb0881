// The 40 GbE controller code's shared routines: MAC type and shared-code initialisation, the PF
// software reset, the MAC address check, the media class, the port address, the admin-queue
// descriptor dump, the packet-type table's self-check and the queue-region registers.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

#define QUARV_VENDOR_ID 0x8086u

// The register access of the controller code: through the library's register calls on the
// record's adapter handle.
uint32_t quarv_read_reg(quarv_hw *hw, uint32_t reg);
void quarv_write_reg(quarv_hw *hw, uint32_t reg, uint32_t value);

int quarv_init_shared_code(quarv_hw *hw);
int quarv_set_mac_type(quarv_hw *hw);
int quarv_pf_reset(quarv_hw *hw);
int quarv_validate_mac_addr(const uint8_t *address);
// 0 unknown, 1 fibre, 2 copper, 3 SerDes.
uint32_t quarv_get_media_class(quarv_hw *hw);
int quarv_read_port_mac_address(quarv_hw *hw, uint8_t *address);
void quarv_dump_aq_descriptor(quarv_hw *hw, uint32_t mask, const quarv_aq_descriptor *descriptor, const void *buffer);
int quarv_internally_validate_ptype_table(void);
int quarv_set_queue_region_field(quarv_hw *hw, uint32_t value);
int quarv_check_queue_regions(quarv_hw *hw);

// Media classes.
#define QUARV_MEDIA_UNKNOWN 0u
#define QUARV_MEDIA_FIBRE 1u
#define QUARV_MEDIA_COPPER 2u
#define QUARV_MEDIA_SERDES 3u

// The packet-type table: entry n holds n in bits 0-7 and the type's attributes above.
#define QUARV_PTYPE_COUNT 256u
#define QUARV_PTYPE_INDEX_MASK 0xFFu
extern const uint32_t quarv_ptype_table[QUARV_PTYPE_COUNT];

// PF software reset.
#define QUARV_REG_PF_RESET_PREPARE 0x78E8Cu
#define QUARV_PF_RESET_PREPARE_BIT 0x2u
#define QUARV_REG_PF_RESET_MODE 0xB8180u
#define QUARV_PF_RESET_MODE_MASK 0x3Fu
#define QUARV_PF_RESET_MODE_VALUE 0x8u
#define QUARV_REG_PF_SOFTWARE_RESET 0x92400u
#define QUARV_PF_SOFTWARE_RESET_BIT 0x1u
#define QUARV_REG_PF_RESET_DONE 0x12A500u
#define QUARV_PF_RESET_DONE_BIT 0x1u
#define QUARV_PF_RESET_POLLS 10u
#define QUARV_PF_RESET_POLL_MS 500u
#define QUARV_PF_RESET_POLL_EXTRA_US 1u
#define QUARV_PF_RESET_SETTLE_MS 2000u

// Queue-region registers: one per region, bits 0-1 the owner, bits 12-15 the field.
#define QUARV_REG_QUEUE_REGION 0x88100u
#define QUARV_QUEUE_REGION_OWNER_MASK 0x3u
#define QUARV_QUEUE_REGION_FIELD_SHIFT 12u
#define QUARV_QUEUE_REGION_FIELD_MASK 0xFu
