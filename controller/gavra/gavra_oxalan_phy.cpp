// The chipset LAN family's PHY after reset: per-generation workarounds, the LCD configuration the
// NVM holds for the PHY, the SMBus address, the OEM bits, EMI access, low-power link-up, and the
// suspend and resume workarounds.
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"

void gavra_gate_hw_phy_config_oxalan(gavra_hw *hw, bool gate) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.type < gavra_sxblan) return;
  uint32_t extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  if (gate)
    extcnf |= GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG;
  else
    extcnf &= ~GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG;
  gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf);
}

int32_t gavra_set_mdio_slow_mode_yoxi(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_OXALAN_KMRN_MODE_CTRL, &data);
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_KMRN_MODE_CTRL, (uint16_t)(data | GAVRA_OXALAN_KMRN_MDIO_SLOW));
}

int32_t gavra_set_lplu_state_sxalan(gavra_hw *hw, bool active) {
  GAVRA_TRACE_ENTRY();
  uint16_t oem = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_OXALAN_OEM_BITS, &oem);
  if (status != GAVRA_SUCCESS) return status;
  if (active)
    oem |= GAVRA_OXALAN_OEM_LPLU;
  else
    oem &= ~GAVRA_OXALAN_OEM_LPLU;
  if (hw->phy.ops.check_reset_block(hw) == GAVRA_SUCCESS) oem |= GAVRA_OXALAN_OEM_RESTART_AN;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_OEM_BITS, oem);
}

// Not built yet: answers an error (never success), so nothing that reaches it passes for done.
int32_t gavra_phy_hw_reset_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_post_phy_reset_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_sw_lcd_config_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_write_smbus_addr(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_oem_bits_config_oxalan(gavra_hw *hw, bool d0_state) {
  (void)hw;
  (void)d0_state;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_yoxi_phy_workarounds_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_yoti_phy_workarounds_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_yoxi_phy_tuning_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_yoxi_phy_powerdown_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

void gavra_yopa3_phy_powerdown_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

void gavra_gig_downshift_workaround_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t __gavra_access_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data, bool read) {
  (void)hw;
  (void)address;
  (void)data;
  (void)read;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_read_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data) {
  (void)hw;
  (void)address;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_write_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t data) {
  (void)hw;
  (void)address;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_d0_lplu_state_oxalan(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_set_d3_lplu_state_oxalan(gavra_hw *hw, bool active) {
  (void)hw;
  (void)active;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

void gavra_suspend_workarounds_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

void gavra_resume_workarounds_sxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}
