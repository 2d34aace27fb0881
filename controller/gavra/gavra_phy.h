// The generic PHY table that set-up installs before any family routine, with its null routines.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

void gavra_init_phy_ops_generic(gavra_hw *hw);
int32_t gavra_null_set_page(gavra_hw *hw, uint16_t page);
int32_t gavra_null_read_reg(gavra_hw *hw, uint32_t offset, uint16_t *data);
void gavra_null_phy_generic(gavra_hw *hw);
int32_t gavra_null_lplu_state(gavra_hw *hw, bool active);
int32_t gavra_null_write_reg(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_read_i2c_byte_null(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data);
int32_t gavra_write_i2c_byte_null(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
