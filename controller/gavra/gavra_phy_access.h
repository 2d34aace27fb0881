// PHY register access: the management bus, the I2C command port (PHY and SFP module), the
// serial interconnect and the mPHY, and how each PHY generation encodes pages, addresses and the
// wake-up and debug register windows in a register number.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// Polls and waits of the access cycles.
#define GAVRA_MDIC_POLLS 1920u
// Bounds a management-bus cycle at 1920 polls of 50 µs each, about 96 ms.
#define GAVRA_MDIC_POLL_US 50u
#define GAVRA_MDIC_GVQU_EARLY_MS 10u
#define GAVRA_MDIC_GVQU_EARLY_REVISION 2u
#define GAVRA_MDIC_SXBLAN_SETTLE_US 100u
// Bounds an I2C command at 200 polls of 50 µs each, about 10 ms.
#define GAVRA_I2CCMD_POLLS 200u
#define GAVRA_I2CCMD_POLL_US 50u
// The byte an SFP byte write keeps from the word it read.
#define GAVRA_I2CCMD_SFP_OTHER_BYTE 0xFF00u
#define GAVRA_SIRL_SETTLE_US 2u
#define GAVRA_MPHY_READY_POLLS 2u
#define GAVRA_MPHY_BUSY_WAIT_US 20u

// Register numbers of the paged PHYs.
#define GAVRA_PHY_PAGE_SHIFT 5
// A paged register number holds the register in its low five bits and the page above them. For
// example, page 776, register 16 is 776 << 5 | 16 = 0x6110.
#define GAVRA_PHY_REG_MASK 0x1Fu
#define GAVRA_PHY_PAGED_ABOVE 15u
#define GAVRA_PHY_PAGE_SELECT 31u        // takes the page shifted left by 5 (or yopa's whole value)
#define GAVRA_PHY_PAGE_SELECT_PLAIN 22u  // takes the page as it is
#define GAVRA_PHY_YORU_PORT_CTRL_REG 25u
// yoqz register numbers put the page in the upper 16 bits instead. For example, page 7, register
// 21 is 0x00070015.
#define GAVRA_PHY_YOQZ_PAGE_SHIFT 16
#define GAVRA_PHY_YOQZ_REG_MASK 0xFFFFu
#define GAVRA_PHY_YOXI_PAGE_MASK 0xFFFFu
#define GAVRA_PHY_UPPER_REG_SHIFT 16
// The debug pages, 1 to 767, lie below this first page; the port-control page 769 and the wake-up
// page 800 lie above it.
#define GAVRA_PHY_FIRST_ADDR_PAGE 768u
#define GAVRA_PHY_ADDR_HIGH_PAGES 1u
#define GAVRA_PHY_ADDR_LOW_PAGES 2u
#define GAVRA_PORT_CTRL_PAGE 769u
// With the five-bit shift, page 800 begins at register number 800 << 5 = 25600.
#define GAVRA_WAKEUP_PAGE 800u
#define GAVRA_WAKEUP_CTRL_REG 17u
#define GAVRA_WAKEUP_ENABLE 0x0004u
#define GAVRA_WAKEUP_HOST_CLEAR 0x0030u
#define GAVRA_WAKEUP_ADDRESS_OPCODE 17u
#define GAVRA_WAKEUP_DATA_OPCODE 18u
#define GAVRA_DEBUG_FIRST_PAGE 1u
#define GAVRA_DEBUG_LAST_PAGE 767u
#define GAVRA_DEBUG_PHY_ADDR 2u
#define GAVRA_DEBUG_ADDR_PORT 16u
#define GAVRA_DEBUG_ADDR_PORT_GVRA 29u
#define GAVRA_DEBUG_REG_MASK 0x3Fu
#define GAVRA_DEBUG_POWER_DOWN_REG 0x43u
#define GAVRA_DEBUG_POWER_DOWN_VALUE 0x7EFFu
#define GAVRA_PHY_CONTROL_REG 0u
// Bit 11 of control register 0, the same bit gavra_phy_link.cpp sets and clears as
// kControlPowerDown.
#define GAVRA_PHY_CONTROL_POWER_DOWN 0x0800u

// Every access routine returns an int32_t status. Reads deliver their value through the data
// pointer.
int32_t gavra_read_phy_reg_mdic(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_mdic(gavra_hw *hw, uint32_t offset, uint16_t data);

int32_t gavra_read_phy_reg_i2c(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_i2c(gavra_hw *hw, uint32_t offset, uint16_t data);
// SFP module bytes are addressed with a 16-bit offset and moved one byte at a time.
int32_t gavra_read_sfp_data_byte(gavra_hw *hw, uint16_t offset, uint8_t *data);
int32_t gavra_write_sfp_data_byte(gavra_hw *hw, uint16_t offset, uint8_t data);

int32_t __gavra_read_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked);
int32_t __gavra_write_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked);
int32_t gavra_read_sirl_reg_generic(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_sirl_reg_generic(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_sirl_reg_locked(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_sirl_reg_locked(gavra_hw *hw, uint32_t offset, uint16_t data);

bool gavra_is_mphy_ready(gavra_hw *hw);
// The mPHY routines move 32-bit values at a 32-bit address, unlike the 16-bit PHY register
// routines.
int32_t gavra_read_phy_reg_mphy(gavra_hw *hw, uint32_t address, uint32_t *data);
int32_t gavra_write_phy_reg_mphy(gavra_hw *hw, uint32_t address, uint32_t data);

int32_t gavra_read_phy_reg_m88(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_m88(gavra_hw *hw, uint32_t offset, uint16_t data);

int32_t __gavra_read_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked);
int32_t __gavra_write_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked);
int32_t gavra_read_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_phy_reg_locked_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_locked_yopa(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_set_page_yopa(gavra_hw *hw, uint16_t page);

int32_t gavra_read_phy_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_phy_reg_yoru2(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yoru2(gavra_hw *hw, uint32_t offset, uint16_t data);

// These two helpers return an address computed from the page, not a status.
uint32_t gavra_get_phy_addr_for_yoru_page(uint32_t page, uint32_t reg);
uint32_t gavra_get_phy_addr_for_yoxi_page(uint32_t page);
int32_t gavra_enable_phy_wakeup_reg_access_yoru(gavra_hw *hw, uint16_t *saved);
int32_t gavra_disable_phy_wakeup_reg_access_yoru(gavra_hw *hw, uint16_t *saved);
int32_t gavra_access_phy_wakeup_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read, bool page_set);
int32_t gavra_access_phy_debug_regs_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read);

int32_t __gavra_read_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked, bool page_set);
int32_t __gavra_write_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked, bool page_set);
int32_t gavra_read_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_phy_reg_locked_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_locked_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_phy_reg_page_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_page_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data);

int32_t gavra_read_phy_reg_yoqz(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_write_phy_reg_yoqz(gavra_hw *hw, uint32_t offset, uint16_t data);
