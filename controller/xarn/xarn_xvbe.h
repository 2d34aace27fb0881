// The second-generation family (MAC type 2): its operations initialiser and the routines it
// installs. PHY initialisation, media type and link capabilities, the link set-up of each kind of
// port (multispeed fiber with its lasers and module rate, the Veloshift downshift on backplane
// links, the plain MAC set-up, copper), the pipeline reset that applies a new link mode, the MAC
// reset that saves the link settings once and restores them after, the SFP module's
// initialisation sequence, the analog registers, the EEPROM read selection, I2C on a shared bus
// and the firmware checks.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Device control: link reset and device reset, both clear themselves.
#define XARN_CTRL_LNK_RST 0x00000008u
#define XARN_CTRL_RST 0x04000000u
#define XARN_CTRL_RST_MASK (XARN_CTRL_LNK_RST | XARN_CTRL_RST)
#define XARN_RESET_POLLS 10u
#define XARN_RESET_POLL_US 1u
#define XARN_RESET_SETTLE_MS 50u

// Pin control.
#define XARN_ESDP 0x00020u
#define XARN_ESDP_I2C_REQUEST 0x00000001u
#define XARN_ESDP_I2C_GRANT 0x00000002u
#define XARN_ESDP_LASER_OFF 0x00000008u
#define XARN_ESDP_RATE_SELECT 0x00000020u
#define XARN_ESDP_RATE_SELECT_DIR 0x00002000u
#define XARN_ESDP_QSFP_SET 0x00000100u
#define XARN_ESDP_QSFP_CLEAR (0x00000200u | XARN_ESDP_I2C_REQUEST | 0x00010000u | 0x00020000u)

// Link control (AUTOC, xarn_regs.h), its second register and the partner's negotiation word.
#define XARN_AUTOC2 0x042A8u
#define XARN_AUTOC_LMS_MASK 0x0000E000u
#define XARN_AUTOC_LMS_1G_NO_AN 0x00000000u
#define XARN_AUTOC_LMS_10G_NO_AN 0x00002000u
#define XARN_AUTOC_LMS_1G_AN 0x00004000u
#define XARN_AUTOC_LMS_10G_SERIAL 0x00006000u
#define XARN_AUTOC_LMS_KX4_KX_AN 0x00008000u
#define XARN_AUTOC_LMS_1G_100M 0x0000A000u
#define XARN_AUTOC_LMS_KX4_KX_KR_AN 0x0000C000u
#define XARN_AUTOC_LMS_KX_KR_100M_AN 0x0000E000u
#define XARN_AUTOC_LMS_PIPELINE_TOGGLE 0x00004000u  // inverted for the pipeline reset's first write
#define XARN_AUTOC_1G_PMA_PMD 0x00000200u
#define XARN_AUTOC_10G_PMA_PMD_MASK 0x00000180u
#define XARN_AUTOC_10G_PMA_XAUI 0x00000000u
#define XARN_AUTOC_10G_PMA_KX4 0x00000080u
#define XARN_AUTOC_10G_PMA_CX4 0x00000100u
#define XARN_AUTOC_KX4_SUPP 0x00010000u  // 10 Gb/s advertisement, first kind
#define XARN_AUTOC_KX_SUPP 0x40000000u   // 1 Gb/s advertisement
#define XARN_AUTOC_KR_SUPP 0x80000000u   // 10 Gb/s advertisement, second kind
#define XARN_AUTOC_ADVERTISEMENT (XARN_AUTOC_KX4_SUPP | XARN_AUTOC_KX_SUPP | XARN_AUTOC_KR_SUPP)
#define XARN_AUTOC2_10G_SERIAL_PMA_MASK 0x00030000u
#define XARN_AUTOC2_10G_SFI 0x00020000u
#define XARN_AUTOC2_LINK_DISABLE_MASK 0x70000000u
#define XARN_AUTOC2_LINK_DISABLE_ON_D3 0x50000000u
#define XARN_AUTOC2_UPPER_MASK 0xFFFF0000u
#define XARN_ANLP1_AN_STATE_MASK 0x000F0000u
#define XARN_PIPELINE_POLLS 10u
#define XARN_PIPELINE_POLL_MS 4u
#define XARN_AUTONEG_POLLS 45u
#define XARN_AUTONEG_POLL_MS 100u
#define XARN_LINK_SETTLE_MS 50u

// Multispeed fiber: the rate change, the link checks after it, the lasers.
#define XARN_RATE_SETTLE_MS 40u
#define XARN_MULTISPEED_10G_CHECKS 5u
#define XARN_MULTISPEED_CHECK_MS 100u
#define XARN_LASER_OFF_US 100u
#define XARN_LASER_ON_MS 100u
// Rate select of the module's diagnostics page (SFF-8472): RS0 and RS1 bytes, their bit.
#define XARN_SFF_8472_OSCB 0x6Eu
#define XARN_SFF_8472_ESCB 0x76u
#define XARN_SFF_SOFT_RS_SELECT_MASK 0x08u
#define XARN_SFF_SOFT_RS_SELECT_10G 0x08u
#define XARN_SFF_SOFT_RS_SELECT_1G 0x00u

// Veloshift: attempts at the full advertisement, checks after each, checks after the downshift.
#define XARN_VELOSHIFT_ATTEMPTS 3u
#define XARN_VELOSHIFT_CHECKS 5u
#define XARN_VELOSHIFT_DOWNSHIFT_CHECKS 6u
#define XARN_VELOSHIFT_CHECK_MS 100u

// Analog registers: the register number, the data and the read command.
#define XARN_CORECTL 0x14F00u
#define XARN_CORECTL_ADDRESS_SHIFT 8u
#define XARN_CORECTL_READ 0x00010000u
#define XARN_CORECTL_DATA_MASK 0x000000FFu
#define XARN_CORECTL_SETTLE_US 10u

// What the firmware keeps: its mode, the management control and the power-state bits.
#define XARN_FWSM 0x10148u
#define XARN_FWSM_MODE_MASK 0x0000000Eu
#define XARN_FWSM_FW_MODE_PT 0x00000004u
#define XARN_MANC 0x05820u
#define XARN_MANC_RCV_TCO_EN 0x00020000u
#define XARN_FACTPS_MNGCG 0x20000000u

// The revision-0 start.
#define XARN_DMATXCTL_TE_REG 0x02F08u
#define XARN_PCI_DEVICE_CONTROL2_START_BITS 0x0005u

// I2C on device 0x1558's shared bus.
#define XARN_I2C_GRANT_POLLS 200u
#define XARN_I2C_GRANT_POLL_MS 5u
#define XARN_DEV_ID_QSFP_SHARED_I2C 0x1558u

// EEPROM words of the firmware checks and the read selection.
#define XARN_FW_PTR 0x0Fu
#define XARN_FW_PASSTHROUGH_PATCH_CONFIG_PTR 2u
#define XARN_FW_KEFA_CONFIG_OFFSET 1u
#define XARN_FW_KEFA_ENABLED 0x8000u
#define XARN_FW_PATCH_VERSION_PTR 4u
#define XARN_FW_PATCH_VERSION_OFFSET 7u
#define XARN_FW_MIN_PATCH_VERSION 5u
#define XARN_EEPROM_CONTROL_WORD1 0x01u
#define XARN_EEPROM_LINK_DOWN_ON_D3 0x0002u
#define XARN_EERD_MAX_ADDR 0x3FFFu
#define XARN_PROTECTED_BLOCKS_XVBE 14u

// PHY extended ability 1.11: 100BASE-TX (the 10GBASE-T and 1000BASE-T bits are xarn_phy.h's).
#define XARN_MDIO_PHY_100BASETX_ABILITY 0x0080u

// Physical layer bits of xarn_get_supported_physical_layer_xvbe.
#define XARN_PHYSICAL_LAYER_UNKNOWN 0x0000u
#define XARN_PHYSICAL_LAYER_10GBASE_T 0x0001u
#define XARN_PHYSICAL_LAYER_1000BASE_T 0x0002u
#define XARN_PHYSICAL_LAYER_100BASE_TX 0x0004u
#define XARN_PHYSICAL_LAYER_SFP_PLUS_CU 0x0008u
#define XARN_PHYSICAL_LAYER_10GBASE_LR 0x0010u
#define XARN_PHYSICAL_LAYER_10GBASE_SR 0x0040u
#define XARN_PHYSICAL_LAYER_10GBASE_KX4 0x0080u
#define XARN_PHYSICAL_LAYER_10GBASE_CX4 0x0100u
#define XARN_PHYSICAL_LAYER_1000BASE_KX 0x0200u
#define XARN_PHYSICAL_LAYER_1000BASE_BX 0x0400u
#define XARN_PHYSICAL_LAYER_10GBASE_KR 0x0800u
#define XARN_PHYSICAL_LAYER_10GBASE_XAUI 0x1000u
#define XARN_PHYSICAL_LAYER_SFP_ACTIVE_DA 0x2000u
#define XARN_PHYSICAL_LAYER_1000BASE_SX 0x4000u

int32_t xarn_init_ops_xvbe(xarn_hw *hw);
int32_t xarn_init_phy_ops_xvbe(xarn_hw *hw);
void xarn_init_mac_link_ops_xvbe(xarn_hw *hw);
bool xarn_keep_link_for_firmware_xvbe(xarn_hw *hw);
uint32_t xarn_get_media_type_xvbe(xarn_hw *hw);
int32_t xarn_get_link_capabilities_xvbe(xarn_hw *hw, uint32_t *speed, bool *autoneg);
uint32_t xarn_get_supported_physical_layer_xvbe(xarn_hw *hw);
int32_t xarn_identify_phy_xvbe(xarn_hw *hw);
int32_t xarn_setup_mac_link_xvbe(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_setup_mac_link_multispeed_fiber(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_setup_mac_link_veloshift(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_setup_copper_link_xvbe(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_start_mac_link_xvbe(xarn_hw *hw, bool wait);
void xarn_disable_tx_laser_multispeed_fiber(xarn_hw *hw);
void xarn_enable_tx_laser_multispeed_fiber(xarn_hw *hw);
void xarn_flap_tx_laser_multispeed_fiber(xarn_hw *hw);
void xarn_set_fiber_fixed_speed(xarn_hw *hw, uint32_t speed);
int32_t xarn_reset_pipeline_xvbe(xarn_hw *hw);
int32_t xarn_reset_hw_xvbe(xarn_hw *hw);
int32_t xarn_start_hw_xvbe(xarn_hw *hw);
int32_t xarn_start_hw_rev_0_xvbe(xarn_hw *hw);
int32_t xarn_setup_sfp_modules_xvbe(xarn_hw *hw);
int32_t xarn_read_analog_reg8_xvbe(xarn_hw *hw, uint32_t reg, uint8_t *value);
int32_t xarn_write_analog_reg8_xvbe(xarn_hw *hw, uint32_t reg, uint8_t value);
int32_t xarn_enable_rx_dma_xvbe(xarn_hw *hw, uint32_t rxctrl);
int32_t xarn_read_eeprom_xvbe(xarn_hw *hw, uint16_t offset, uint16_t *value);
int32_t xarn_read_eeprom_buffer_xvbe(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
int32_t xarn_get_protected_blocks_xvbe(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                       uint16_t *buffer, uint32_t size);
int32_t xarn_read_i2c_byte_xvbe(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t *value);
int32_t xarn_write_i2c_byte_xvbe(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t value);
bool xarn_verify_kefa_fw_enabled_xvbe(xarn_hw *hw);
int32_t xarn_verify_fw_version_xvbe(xarn_hw *hw);
void xarn_stop_mac_link_on_d3_xvbe(xarn_hw *hw);
