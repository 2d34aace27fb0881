// The first-generation family (MAC type 1): its operations initialiser and the routines it
// installs. Sixteen receive addresses with a 4-bit pool field each, four VLAN pool tables of
// nibbles, indirect analog registers, its own flow-control registers, the repeated reset of
// revision-0 parts, and the PHY (type 7) through which some ports read their SFP module.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Analog registers: the register number, the data and the read command.
#define XARN_ATLASCTL 0x04800u
#define XARN_ATLASCTL_ADDRESS_SHIFT 8u
#define XARN_ATLASCTL_READ 0x00010000u
#define XARN_ATLASCTL_DATA_MASK 0x000000FFu
#define XARN_ATLASCTL_SETTLE_US 10u
#define XARN_ATLAS_PDN_LPBK 0x24u  // bit 4: the analog front end is powered down
#define XARN_ATLAS_PDN_10G 0x0Bu
#define XARN_ATLAS_PDN_1G 0x0Cu
#define XARN_ATLAS_PDN_AN 0x0Du
#define XARN_ATLAS_PDN_TX_REG_EN 0x10u
#define XARN_ATLAS_PDN_UPPER_NIBBLE 0xF0u

// Link control and link status of this family.
#define XARN_XVAM_AUTOC_LMS_MASK 0x0000E000u
#define XARN_XVAM_AUTOC_LMS_1G_NO_AN 0x00000000u
#define XARN_XVAM_AUTOC_LMS_10G_NO_AN 0x00002000u
#define XARN_XVAM_AUTOC_LMS_1G_AN 0x00004000u
#define XARN_XVAM_AUTOC_LMS_KX4_AN 0x00008000u
#define XARN_XVAM_AUTOC_LMS_KX4_AN_1G_AN 0x0000C000u
#define XARN_XVAM_AUTOC_PARALLEL_MASK 0x00000180u  // the 10 Gb/s medium of the forced mode
#define XARN_XVAM_AUTOC_PARALLEL_CX4 0x00000100u
#define XARN_XVAM_AUTOC_PARALLEL_KX4 0x00000080u
#define XARN_XVAM_AUTOC_1G_KX 0x00000200u
#define XARN_XVAM_AUTOC_KX_SUPP 0x40000000u
#define XARN_XVAM_AUTOC_KX4_SUPP 0x80000000u
#define XARN_XVAM_LINKS_SPEED_10G 0x20000000u
#define XARN_XVAM_LINKS_UP 0x40000000u
#define XARN_XVAM_LINKS_AN_COMPLETE 0x80000000u

// Queue controls below 16 and their relaxed-ordering bits.
#define XARN_XVAM_DCA_TXCTRL(i) (0x07200u + 4u * (i))
#define XARN_XVAM_DCA_RXCTRL(i) (0x02200u + 4u * (i))
#define XARN_XVAM_RELAXED_QUEUES 16u
#define XARN_XVAM_TX_RELAXED 0x00000800u
#define XARN_XVAM_RX_RELAXED 0x0000A000u

// PCI Express control kept by the start, and the reset's clean-up register.
#define XARN_XVAM_GCR 0x11000u
#define XARN_XVAM_GCR_TIMEOUT_MASK 0x0000F000u
#define XARN_XVAM_GCR_TIMEOUT_10MS 0x00001000u
#define XARN_XVAM_GCR_CAP_VER2 0x00040000u
#define XARN_XVAM_GCR_TIMEOUT_RESEND 0x00010000u
#define XARN_XVAM_PCI_TIMEOUT_BITS 0x0005u
#define XARN_XVAM_ANALOG_CLEANUP 0x110B0u
#define XARN_XVAM_ANALOG_CLEANUP_KEEP 0xFFDBFDBFu

// The receive address's pool field and the VLAN pool tables of 4-bit pool numbers.
#define XARN_XVAM_RAH(i) (0x05404u + 8u * (i))
#define XARN_XVAM_RAH_POOL_SHIFT 18u
#define XARN_XVAM_RAH_POOL_MASK 0x003C0000u
#define XARN_XVAM_VFTAVIND(table, word) (0x0A200u + 0x200u * (table) + 4u * (word))
#define XARN_XVAM_VLAN_POOL_TABLES 4u
#define XARN_XVAM_VLAN_WORD_MASK 0x7Fu
#define XARN_XVAM_VLAN_NIBBLE_MASK 0xFu

// Flow control of this family: the filter-control register's pause bits and the water marks.
#define XARN_XVAM_FCTRL 0x05080u
#define XARN_XVAM_FCTRL_RFCE 0x00008000u   // receive pause
#define XARN_XVAM_FCTRL_RPFCE 0x00004000u  // cleared
#define XARN_XVAM_FCTRL_DPF 0x00002000u    // always set
#define XARN_XVAM_RMCS 0x03D00u
#define XARN_XVAM_RMCS_TFCE_802_3X 0x00000008u
#define XARN_XVAM_RMCS_FIELDS 0x00000018u
#define XARN_XVAM_FCRTL(tc) (0x03220u + 8u * (tc))
#define XARN_XVAM_FCRTH(tc) (0x03260u + 8u * (tc))

// Packet-buffer split of this family.
#define XARN_XVAM_RXPBSIZE_EQUAL 0x10000u
#define XARN_XVAM_RXPBSIZE_HIGH 0x14000u
#define XARN_XVAM_RXPBSIZE_LOW 0xC000u
#define XARN_XVAM_WEIGHTED_HIGH_BUFFERS 4u
#define XARN_XVAM_TXPBSIZE 0xA000u

// The PHY of type 7: link bits and the module EEPROM behind it (device type 1).
#define XARN_NL_LINK_STATUS 0xC79Fu
#define XARN_NL_LINK_FAULT 0xC00Cu
#define XARN_NL_LINK_BIT 0x0001u
#define XARN_NL_SDA_SCL_ADDR 0xC30Au
#define XARN_NL_SDA_SCL_STAT 0xC30Cu
#define XARN_NL_SDA_SCL_DATA 0xC30Bu
#define XARN_NL_SDA_SCL_READ 0x0100u
#define XARN_NL_SDA_STAT_MASK 0x0003u
#define XARN_NL_SDA_STAT_PASS 0x0001u
#define XARN_NL_SDA_STAT_IN_PROGRESS 0x0003u
#define XARN_NL_SDA_POLLS 100u
#define XARN_NL_SDA_POLL_MS 10u
#define XARN_NL_LINK_POLLS 90u
#define XARN_NL_LINK_POLL_MS 100u

// Device 0x150B: the negotiated link the PHY shows (device type 7, register 1).
#define XARN_DEV_ID_LINK_READY_CHECKED 0x150Bu
#define XARN_LINK_READY_BITS 0x0024u
#define XARN_LINK_READY_POLLS 50u
#define XARN_LINK_READY_POLL_MS 100u

// The reset and the link's start.
#define XARN_XVAM_REV0_RESETS 10u
#define XARN_XVAM_AUTONEG_POLLS 45u
#define XARN_XVAM_AUTONEG_POLL_MS 100u
#define XARN_XVAM_LINK_SETTLE_MS 50u

// The EEPROM words of the port-0 choice of single-port parts.
#define XARN_XVAM_PCIE_GENERAL_PTR 0x06u
#define XARN_XVAM_PCIE_CONTROL_OFFSET 5u
#define XARN_XVAM_PCIE_SINGLE_PORT 0x0002u
#define XARN_XVAM_PCIE_SINGLE_PORT_CLEAR 0x0009u

int32_t xarn_init_ops_xvam(xarn_hw *hw);
int32_t xarn_init_phy_ops_xvam(xarn_hw *hw);
int32_t xarn_start_hw_xvam(xarn_hw *hw);
int32_t xarn_reset_hw_xvam(xarn_hw *hw);
int32_t xarn_reset_hw_rev_0_xvam(xarn_hw *hw);
int32_t xarn_get_link_capabilities_xvam(xarn_hw *hw, uint32_t *speed, bool *autoneg);
uint32_t xarn_get_media_type_xvam(xarn_hw *hw);
uint32_t xarn_get_supported_physical_layer_xvam(xarn_hw *hw);
int32_t xarn_start_mac_link_xvam(xarn_hw *hw, bool wait);
int32_t xarn_setup_mac_link_xvam(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_setup_copper_link_xvam(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_check_mac_link_xvam(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait);
int32_t xarn_validate_link_ready(xarn_hw *hw);
int32_t xarn_fc_enable_xvam(xarn_hw *hw);
int32_t xarn_set_poolset_xvam(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_clear_poolset_xvam(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_set_vfta_xvam(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on);
int32_t xarn_clear_vfta_xvam(xarn_hw *hw);
int32_t xarn_read_analog_reg8_xvam(xarn_hw *hw, uint32_t reg, uint8_t *value);
int32_t xarn_write_analog_reg8_xvam(xarn_hw *hw, uint32_t reg, uint8_t value);
int32_t xarn_read_i2c_phy_xvam(xarn_hw *hw, uint8_t dev_addr, uint8_t byte_offset, uint8_t *value);
int32_t xarn_read_i2c_eeprom_xvam(xarn_hw *hw, uint8_t offset, uint8_t *value);
int32_t xarn_read_i2c_sff8472_xvam(xarn_hw *hw, uint8_t offset, uint8_t *value);
void xarn_set_lan_id_multi_port_pcie_xvam(xarn_hw *hw);
void xarn_enable_relaxed_ordering_xvam(xarn_hw *hw);
void xarn_set_packet_buffer_split_xvam(xarn_hw *hw, uint32_t buffers, uint32_t headroom, uint32_t strategy);
void xarn_set_pcie_control_xvam(xarn_hw *hw);
