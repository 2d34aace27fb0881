// The integrated-copper family (MAC type 4). Its own code is not built yet: the initialiser
// refuses, so an adapter of the family answers not implemented and never runs half set up.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

int32_t xarn_init_ops_xvdo(xarn_hw *hw);
