// The server controllers (gvni, gvpo, gvti, gvbo, gvbu, and the flash-less parts that build on
// them): set-up of their three parameter routines, media and SFP module detection, SGMII and PHY
// register access, the software/firmware resource semaphore, NVM ownership, low-power link-up,
// and (gavra_gvni_link.cpp) resets, hardware initialisation, link set-up and checks and
// energy-efficient Ethernet.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// The family's record inside a gavra_hw.
gavra_family_data_gvni *gavra_gvni_data(gavra_hw *hw);

// Registers of the family.
#define GAVRA_MDICNFG 0x00E04u
#define GAVRA_PHPM 0x00E14u             // PHY power management
#define GAVRA_EEMNGCTL 0x01010u         // manageability EEPROM control
#define GAVRA_FWSM 0x05B54u
#define GAVRA_SW_FW_SYNC 0x05B5Cu

#define GAVRA_EECD_PRES 0x00000100u
#define GAVRA_EECD_ADDR_BITS 0x00000400u
#define GAVRA_EECD_SIZE_EX_MASK 0x00007800u
#define GAVRA_EECD_SIZE_EX_SHIFT 11
#define GAVRA_EECD_BLOCKED 0x00008000u
#define GAVRA_EECD_ERROR_CLR 0x00038000u
#define GAVRA_EECD_ERROR_CLEAR_WRITE 0x00040000u
#define GAVRA_NVM_WORD_SIZE_BASE_SHIFT 6
#define GAVRA_NVM_MAX_SIZE_SHIFT 15

#define GAVRA_CTRL_EXT_SDP3_DATA 0x00000080u      // SerDes/SFP cage powered down
#define GAVRA_CTRL_EXT_LINK_MODE_MASK 0x00C00000u
#define GAVRA_CTRL_EXT_LINK_MODE_SHIFT 22
#define GAVRA_CTRL_EXT_LINK_MODE_COPPER 0u
#define GAVRA_CTRL_EXT_LINK_MODE_KX 1u
#define GAVRA_CTRL_EXT_LINK_MODE_SGMII 2u
#define GAVRA_CTRL_EXT_LINK_MODE_SERDES 3u
#define GAVRA_CTRL_EXT_I2C_ENABLED 0x02000000u

#define GAVRA_MDIC_DEST 0x80000000u
#define GAVRA_MDICNFG_EXT_MDIO 0x80000000u
#define GAVRA_MDICNFG_COM_MDIO 0x40000000u
#define GAVRA_MDICNFG_PHY_MASK 0x03E00000u
#define GAVRA_MDICNFG_PHY_SHIFT 21

#define GAVRA_PHPM_VELOSHIFT 0x00000001u
#define GAVRA_PHPM_D0A_LPLU 0x00000002u
#define GAVRA_PHPM_D3_LPLU 0x00000004u
#define GAVRA_PHPM_GO_LINK_DISCONNECT 0x00000020u

#define GAVRA_NVM_CFG_DONE_PORT_0 0x00040000u
#define GAVRA_NVM_CFG_DONE_POLLS 100u
#define GAVRA_NVM_CFG_DONE_POLL_MS 1u

#define GAVRA_FWSM_MODE_MASK 0x0000000Eu
#define GAVRA_FWSM_MODE_SHIFT 1

// The PHY's extended-management (EMI) register window.
#define GAVRA_EMI_ADDRESS_REGISTER 16u
#define GAVRA_EMI_DATA_REGISTER 17u

// Resources of SW_FW_SYNC; bit r + 16 is the firmware's hold of resource r.
#define GAVRA_SWFW_EEP_SM 0x0001u
#define GAVRA_SWFW_PHY0_SM 0x0002u
#define GAVRA_SWFW_PHY1_SM 0x0004u
#define GAVRA_SWFW_PHY2_SM 0x0020u
#define GAVRA_SWFW_PHY3_SM 0x0040u
#define GAVRA_SWFW_GLOBAL_RESET_SM 0x0100u
#define GAVRA_SWFW_FIRMWARE_SHIFT 16
#define GAVRA_SWFW_SYNC_ATTEMPTS 200u
#define GAVRA_SWFW_SYNC_BUSY_WAIT_MS 5u

// The SFP module's memory.
#define GAVRA_SFP_IDENTIFIER_OFFSET 0x00u
#define GAVRA_SFP_ETH_COMPLIANCE_OFFSET 0x06u
#define GAVRA_SFP_IDENTIFIER_SFF 0x02u
#define GAVRA_SFP_IDENTIFIER_SFP 0x03u
#define GAVRA_SFP_1000BASESX 0x01u
#define GAVRA_SFP_1000BASELX 0x02u
#define GAVRA_SFP_1000BASET 0x08u
#define GAVRA_SFP_100BASEFX 0x20u
#define GAVRA_SFP_IDENTIFY_ATTEMPTS 3u
#define GAVRA_SFP_IDENTIFY_WAIT_MS 100u


// The family's set-up, installed by gavra_setup_init_funcs for MAC types 25-29 (and run first by
// the flash-less family's).
void gavra_init_function_pointers_gvni(gavra_hw *hw);
int32_t gavra_init_mac_params_gvni(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvni(gavra_hw *hw);
int32_t gavra_init_phy_params_gvni(gavra_hw *hw);

bool gavra_sgmii_uses_mdio_gvni(gavra_hw *hw);
bool gavra_is_sgmii_gvni(gavra_hw *hw);
int32_t gavra_detect_media_type_gvni(gavra_hw *hw);
int32_t gavra_set_sfp_media_type_gvni(gavra_hw *hw);
int32_t gavra_acquire_phy_gvni(gavra_hw *hw);
void gavra_release_phy_gvni(gavra_hw *hw);
int32_t gavra_read_phy_reg_sgmii_gvni(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_sgmii_gvni(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_phy_reg_gvti(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_gvti(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_get_phy_id_gvni(gavra_hw *hw);
int32_t gavra_phy_hw_reset_sgmii_gvni(gavra_hw *hw);
int32_t gavra_reset_mdicnfg_gvti(gavra_hw *hw);
int32_t gavra_set_d0_lplu_state_gvni(gavra_hw *hw, bool active);
int32_t gavra_set_d0_lplu_state_gvti(gavra_hw *hw, bool active);
int32_t gavra_set_d3_lplu_state_gvti(gavra_hw *hw, bool active);
void gavra_power_down_copper_gvni(gavra_hw *hw);
int32_t gavra_get_cfg_done_gvni(gavra_hw *hw);
// The resource semaphore of SW_FW_SYNC (mask: the GAVRA_SWFW_ resources): 0, or -13 when the
// software semaphore or the resource stayed busy for every attempt.
int32_t gavra_acquire_swfw_sync_gvni(gavra_hw *hw, uint16_t mask);
void gavra_release_swfw_sync_gvni(gavra_hw *hw, uint16_t mask);
int32_t gavra_acquire_nvm_gvni(gavra_hw *hw);
void gavra_release_nvm_gvni(gavra_hw *hw);
int32_t gavra_valid_led_default_gvni(gavra_hw *hw, uint16_t *data);
int32_t __gavra_access_emi_reg(gavra_hw *hw, uint16_t address, uint16_t *data, bool read);
int32_t gavra_read_emi_reg(gavra_hw *hw, uint16_t addr, uint16_t *data);
