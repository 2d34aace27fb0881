// The generic NVM layer: the default NVM table with its null routines, the reload command and the
// station-address reader.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_CTRL_EXT_EE_RST 0x00002000u
#define GAVRA_NVM_RELOAD_DELAY_US 10u

void gavra_init_nvm_ops_generic(gavra_hw *hw);
int32_t gavra_null_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_null_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
void gavra_null_nvm_generic(gavra_hw *hw);
int32_t gavra_null_led_default(gavra_hw *hw, uint16_t *data);
void gavra_reload_nvm_generic(gavra_hw *hw);
int32_t gavra_read_mac_addr_generic(gavra_hw *hw);
