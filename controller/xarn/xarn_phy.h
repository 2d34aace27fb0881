// The PHY layer of the 10 GbE controller code: PHY registers over the controller's clause 45
// management interface, finding the PHY's address and identifier and so its type, the PHY reset
// (the reset bit, or the reset and the initialisation script the EEPROM keeps for the module),
// copper auto-negotiation set-up, and the link check, firmware version and over-temperature
// check of the external copper PHY. xarn_init_phy_ops_generic fills the PHY table; the families'
// own PHY initialisers then put the per-PHY variants in their slots.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// PHY types of phy.type.
enum xarn_phy_type : uint32_t {
  xarn_phy_unknown = 0,
  xarn_phy_none = 1,
  xarn_phy_copper_external = 2,  // identifier 0x00A19410, served by the _tnx routines
  xarn_phy_copper = 3,           // identifier 0x01540200 or 0x03A1B420
  xarn_phy_copper_unknown = 4,   // another identifier with 10GBASE-T or 1000BASE-T abilities
  xarn_phy_0043a400 = 5,         // identifier 0x0043A400
  xarn_phy_script_reset = 7,     // identifier 0x03429050, reset by xarn_reset_phy_nl
  // SFP modules by their company identifier (xarn_sfp.h).
  xarn_phy_sfp_passive_004076 = 8,
  xarn_phy_sfp_passive_unknown = 9,
  xarn_phy_sfp_active_unknown = 10,
  xarn_phy_sfp_00176a = 11,
  xarn_phy_sfp_009065 = 12,
  xarn_phy_sfp_active_009065 = 13,
  xarn_phy_sfp_unknown = 14,
  xarn_phy_sfp_001b21 = 15,
  xarn_phy_sfp_unsupported = 16,
  xarn_phy_generic = 17,
};

// PHY identifiers with the revision bits clear.
#define XARN_PHY_ID_COPPER_EXTERNAL 0x00A19410u
#define XARN_PHY_ID_COPPER 0x01540200u
#define XARN_PHY_ID_COPPER_SECOND 0x03A1B420u
#define XARN_PHY_ID_0043A400 0x0043A400u
#define XARN_PHY_ID_SCRIPT_RESET 0x03429050u
#define XARN_PHY_REVISION_MASK 0x000Fu

// Management devices (MMD) and the registers this layer uses.
#define XARN_MDIO_PMA_PMD_DEV_TYPE 0x1u
#define XARN_MDIO_PCS_DEV_TYPE 0x3u
#define XARN_MDIO_PHY_XS_DEV_TYPE 0x4u
#define XARN_MDIO_AUTO_NEG_DEV_TYPE 0x7u
#define XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE 0x1Eu
#define XARN_MDIO_PHY_ID_HIGH 0x2u
#define XARN_MDIO_PHY_ID_LOW 0x3u
#define XARN_MDIO_PHY_SPEED_ABILITY 0x4u
#define XARN_MDIO_PHY_EXT_ABILITY 0xBu
#define XARN_MDIO_PHY_XS_CONTROL 0x0u
#define XARN_MDIO_AUTO_NEG_CONTROL 0x0u
#define XARN_MDIO_AUTO_NEG_STATUS 0x1u
#define XARN_MDIO_AUTO_NEG_ADVT 0x10u
#define XARN_MDIO_AUTO_NEG_1G_ADVT_EXTERNAL 0x17u
#define XARN_MDIO_AUTO_NEG_10G_ADVT 0x20u
#define XARN_MDIO_AUTO_NEG_1G_ADVT 0xC400u
#define XARN_MDIO_PHY_ALARM 0x9005u
#define XARN_MDIO_VENDOR_LINK_STATUS 0x1u
#define XARN_MDIO_VENDOR_FW_VERSION_EXTERNAL 0xBu
#define XARN_MDIO_VENDOR_FW_VERSION 0x20u

#define XARN_MDIO_PHY_SPEED_10G 0x0001u
#define XARN_MDIO_PHY_SPEED_1G 0x0010u
#define XARN_MDIO_PHY_SPEED_100M 0x0020u
#define XARN_MDIO_PHY_10GBASET_ABILITY 0x0004u
#define XARN_MDIO_PHY_1000BASET_ABILITY 0x0020u
#define XARN_MDIO_PHY_XS_RESET 0x8000u
#define XARN_MDIO_AUTO_NEG_RESTART 0x0200u
#define XARN_MDIO_AUTO_NEG_COMPLETE 0x0020u
#define XARN_MDIO_AUTO_NEG_100M_HALF 0x0080u
#define XARN_MDIO_AUTO_NEG_100M_FULL 0x0100u
#define XARN_MDIO_AUTO_NEG_1G_EXTERNAL 0x4000u
#define XARN_MDIO_AUTO_NEG_10G 0x1000u
#define XARN_MDIO_AUTO_NEG_1G 0x8000u
#define XARN_MDIO_PHY_OVERTEMP 0x0008u
#define XARN_MDIO_VENDOR_LINK_UP 0x0008u
#define XARN_MDIO_VENDOR_LINK_1G 0x0010u

// Management interface and PHY waits.
#define XARN_MDIO_COMMAND_POLLS 100u
#define XARN_MDIO_COMMAND_POLL_US 10u
#define XARN_MAX_PHY_ADDR 32u
#define XARN_PHY_RESET_POLLS 30u
#define XARN_PHY_RESET_POLL_MS 100u
#define XARN_PHY_RESET_SETTLE_US 2u
#define XARN_PHY_SCRIPT_RESET_POLLS 100u
#define XARN_PHY_SCRIPT_RESET_POLL_MS 10u
#define XARN_AUTO_NEG_POLLS 10u
#define XARN_AUTO_NEG_POLL_US 10u
#define XARN_PHY_LINK_POLLS 10u
#define XARN_PHY_LINK_POLL_US 10u

// The only device whose external copper PHY reports over temperature.
#define XARN_DEV_ID_OVERTEMP_CHECKED 0x151Cu

// The reset script's control words: the kind in bits 15:12, the value in bits 11:0.
#define XARN_CONTROL_MASK 0xF000u
#define XARN_CONTROL_SHIFT 12u
#define XARN_DATA_MASK 0x0FFFu
#define XARN_DELAY_NL 0u
#define XARN_DATA_NL 1u
#define XARN_CONTROL_NL 0xFu
#define XARN_CONTROL_EOL_NL 0xFFFu
#define XARN_CONTROL_SOL_NL 0x000u

int32_t xarn_init_phy_ops_generic(xarn_hw *hw);

int32_t xarn_identify_phy_generic(xarn_hw *hw);
bool xarn_validate_phy_addr(xarn_hw *hw, uint32_t phy_addr);
int32_t xarn_get_phy_id(xarn_hw *hw);
uint32_t xarn_get_phy_type_from_id(uint32_t phy_id);

int32_t xarn_read_phy_reg_mdi(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t *phy_data);
int32_t xarn_write_phy_reg_mdi(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t phy_data);
int32_t xarn_read_phy_reg_generic(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t *phy_data);
int32_t xarn_write_phy_reg_generic(xarn_hw *hw, uint32_t reg_addr, uint32_t device_type, uint16_t phy_data);

int32_t xarn_reset_phy_generic(xarn_hw *hw);
int32_t xarn_reset_phy_nl(xarn_hw *hw);

int32_t xarn_setup_phy_link_generic(xarn_hw *hw);
int32_t xarn_setup_phy_link_tnx(xarn_hw *hw);
// The wait flag is not used.
int32_t xarn_setup_phy_link_speed_generic(xarn_hw *hw, uint32_t speed, bool wait);
int32_t xarn_get_copper_link_capabilities_generic(xarn_hw *hw, uint32_t *speed, bool *autoneg);
int32_t xarn_check_phy_link_tnx(xarn_hw *hw, uint32_t *speed, bool *link_up);
int32_t xarn_get_phy_firmware_version_tnx(xarn_hw *hw, uint16_t *firmware_version);
int32_t xarn_get_phy_firmware_version_generic(xarn_hw *hw, uint16_t *firmware_version);
int32_t xarn_tn_check_overtemp(xarn_hw *hw);
