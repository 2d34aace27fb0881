// The second-generation family (MAC type 2). Its own code is not built yet: the initialiser
// refuses, the pipeline restart answers not implemented, and the firmware feature check finds no
// feature, as it does when the EEPROM cannot be read.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

int32_t xarn_init_ops_xvbe(xarn_hw *hw);
int32_t xarn_reset_pipeline_xvbe(xarn_hw *hw);
bool xarn_verify_kefa_fw_enabled_xvbe(xarn_hw *hw);
