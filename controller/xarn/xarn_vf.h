// The virtual functions of every family (MAC types 3, 5 and 7). Their code is not built yet: the
// initialiser refuses, so a virtual function answers not implemented and never runs half set up.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

int32_t xarn_init_ops_vf(xarn_hw *hw);
