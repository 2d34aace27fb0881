// Clause 45 registers of a PHY reached through its clause 22 registers 13 (device and function)
// and 14 (address or data): the indirect access IEEE 802.3 defines for MDIO-manageable devices.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_MMDAC 13u  // MMD access control: device address, function in bits 15:14
#define GAVRA_MMDAAD 14u // MMD address or data
#define GAVRA_MMDAC_FUNC_DATA 0x4000u
#define GAVRA_MMDAC_DEVICE_MASK 0x00FFu

int32_t __gavra_access_xmdio_reg(gavra_hw *hw, uint16_t address, uint8_t dev_addr, uint16_t *data, bool read);
int32_t gavra_read_xmdio_reg(gavra_hw *hw, uint16_t addr, uint8_t dev_addr, uint16_t *data);
int32_t gavra_write_xmdio_reg(gavra_hw *hw, uint16_t addr, uint8_t dev_addr, uint16_t data);
