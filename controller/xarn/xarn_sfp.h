// Pluggable modules of the 10 GbE ports: the module kind (SFP type) from its ID EEPROM, the PHY
// type its vendor's company identifier gives, the supported-module policy, the module byte
// routines, and the lookup of the module's initialisation sequence in the controller's EEPROM.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// I2C device addresses of the module's ID EEPROM and its diagnostics.
#define XARN_I2C_EEPROM_DEV_ADDR 0xA0u
#define XARN_I2C_EEPROM_DEV_ADDR2 0xA2u

// Bytes of the module's ID EEPROM.
#define XARN_SFF_IDENTIFIER 0x00u
#define XARN_SFF_10GBE_COMP_CODES 0x03u
#define XARN_SFF_1GBE_COMP_CODES 0x06u
#define XARN_SFF_CABLE_TECHNOLOGY 0x08u
#define XARN_SFF_VENDOR_OUI_BYTE0 0x25u
#define XARN_SFF_VENDOR_OUI_BYTE1 0x26u
#define XARN_SFF_VENDOR_OUI_BYTE2 0x27u
#define XARN_SFF_CABLE_SPEC_COMP 0x3Cu
#define XARN_SFF_IDENTIFIER_SFP 0x03u
#define XARN_SFF_10GBASESR_CAPABLE 0x10u
#define XARN_SFF_10GBASELR_CAPABLE 0x20u
#define XARN_SFF_10GBE_COMP_BIT7 0x80u
#define XARN_SFF_1GBASESX_CAPABLE 0x01u
#define XARN_SFF_1GBASELX_CAPABLE 0x02u
#define XARN_SFF_1GBASET_CAPABLE 0x08u
#define XARN_SFF_DA_PASSIVE_CABLE 0x04u
#define XARN_SFF_DA_ACTIVE_CABLE 0x08u
#define XARN_SFF_DA_SPEC_ACTIVE_LIMITING 0x04u

// Company identifiers (bytes 37-39 as one number).
#define XARN_SFF_VENDOR_OUI_00176A 0x00176Au
#define XARN_SFF_VENDOR_OUI_001B21 0x001B21u
#define XARN_SFF_VENDOR_OUI_004076 0x004076u
#define XARN_SFF_VENDOR_OUI_009065 0x009065u

// SFP types of phy.sfp_type. The first generation's module kinds, then the second generation's
// in pairs: the first of a pair for LAN id 0, the second for LAN id 1.
#define XARN_SFP_TYPE_DA_CU 0u
#define XARN_SFP_TYPE_SR 1u
#define XARN_SFP_TYPE_LR 2u
#define XARN_SFP_TYPE_DA_CU_CORE0 3u
#define XARN_SFP_TYPE_DA_CU_CORE1 4u
#define XARN_SFP_TYPE_SRLR_CORE0 5u
#define XARN_SFP_TYPE_SRLR_CORE1 6u
#define XARN_SFP_TYPE_DA_ACT_LMT_CORE0 7u
#define XARN_SFP_TYPE_DA_ACT_LMT_CORE1 8u
#define XARN_SFP_TYPE_1G_CU_CORE0 9u
#define XARN_SFP_TYPE_1G_CU_CORE1 10u
#define XARN_SFP_TYPE_1G_SX_CORE0 11u
#define XARN_SFP_TYPE_1G_SX_CORE1 12u
#define XARN_SFP_TYPE_1G_LX_CORE0 13u
#define XARN_SFP_TYPE_1G_LX_CORE1 14u
#define XARN_SFP_TYPE_COMP_BIT7_CORE0 15u
#define XARN_SFP_TYPE_COMP_BIT7_CORE1 16u
#define XARN_SFP_TYPE_NOT_PRESENT 0xFFFEu
#define XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED 0xFFFFu

// The first generation's direct-attach device, which has no sequence for a cable.
#define XARN_DEV_ID_XVAM_SFP_DA_CU 0x10E1u

// Controller EEPROM: the sequence list's pointer, its end marker, and the device capabilities'
// bit that lets any module in.
#define XARN_PHY_INIT_OFFSET_NL 0x002Bu
#define XARN_PHY_INIT_END_NL 0xFFFFu
#define XARN_DEVICE_CAPS_ALLOW_ANY_SFP 0x0001u

int32_t xarn_identify_module_generic(xarn_hw *hw);
int32_t xarn_identify_sfp_module_generic(xarn_hw *hw);
int32_t xarn_identify_qsfp_module_generic(xarn_hw *hw);
int32_t xarn_get_sfp_init_sequence_offsets(xarn_hw *hw, uint16_t *list_offset, uint16_t *data_offset);
int32_t xarn_read_i2c_eeprom_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t *eeprom_data);
int32_t xarn_read_i2c_sff8472_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t *sff8472_data);
int32_t xarn_write_i2c_eeprom_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t eeprom_data);
