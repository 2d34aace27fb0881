/*
 * Binds register and PCI configuration word access to the adapter library calls on hw->adapter;
 * the write calls drop their status.
 */
#include "controller/xarn/xarn_osdep.h"

#include "controller/xarn/xarn_regs.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_i.h"

uint32_t xarn_read_reg(xarn_hw *hw, uint32_t reg) { return AdlReadRegister32Value(hw->adapter, reg); }

void xarn_write_reg(xarn_hw *hw, uint32_t reg, uint32_t value) {
  (void)AdlWriteMacRegister32(hw->adapter, reg, value);
}

void xarn_write_flush(xarn_hw *hw) { (void)xarn_read_reg(hw, XARN_STATUS); }

uint16_t xarn_read_pci_cfg_word(xarn_hw *hw, uint32_t reg) { return AdlReadPciConfig16ByHandle(hw->adapter, reg); }

void xarn_write_pci_cfg_word(xarn_hw *hw, uint32_t reg, uint16_t value) {
  (void)AdlWritePciConfig16ByHandle(hw->adapter, reg, value);
}
