// EEPROM word access, checksums and identity words of the 10 GbE controllers. Not built yet:
// the part-number reads answer not implemented and leave the caller's buffer alone.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

int32_t xarn_read_pba_string_generic(xarn_hw *hw, uint8_t *buffer, uint32_t size);
int32_t xarn_read_pba_num_generic(xarn_hw *hw, uint32_t *pba_num);
