// Flow control of the 10 GbE controllers. Not built yet: the set-up that hardware start runs
// answers not implemented, so a start never reports success without it.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

int32_t xarn_setup_fc(xarn_hw *hw);
