/*
 * Reads or writes one clause 45 register through the clause 22 MMD pair: register 13 selects the
 * device, register 14 takes the address, register 13 switches to data function, and the value
 * moves through register 14. Each PHY access that fails ends the sequence and returns its status.
 */
#include "controller/gavra/gavra_xmdio.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

int32_t __gavra_access_xmdio_reg(gavra_hw *hw, uint16_t address, uint8_t dev_addr, uint16_t *data, bool read) {
  GAVRA_TRACE_ENTRY();
  // Only the low eight bits of dev_addr reach the device field. Function bits 15:14 stay zero
  // here, which is address mode.
  uint16_t device = (uint16_t)(dev_addr & GAVRA_MMDAC_DEVICE_MASK);
  int32_t status = hw->phy.ops.write_reg(hw, GAVRA_MMDAC, device);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_MMDAAD, address);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_MMDAC, (uint16_t)(device | GAVRA_MMDAC_FUNC_DATA));
  if (status != GAVRA_SUCCESS) return status;
  status = read ? hw->phy.ops.read_reg(hw, GAVRA_MMDAAD, data) : hw->phy.ops.write_reg(hw, GAVRA_MMDAAD, *data);
  if (status != GAVRA_SUCCESS) return status;
  // Back to address mode, so that a later plain access to register 14 touches nothing.
  return hw->phy.ops.write_reg(hw, GAVRA_MMDAC, 0);
}

int32_t gavra_read_xmdio_reg(gavra_hw *hw, uint16_t addr, uint8_t dev_addr, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_access_xmdio_reg(hw, addr, dev_addr, data, true);
}

int32_t gavra_write_xmdio_reg(gavra_hw *hw, uint16_t addr, uint8_t dev_addr, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_access_xmdio_reg(hw, addr, dev_addr, &data, false);
}
