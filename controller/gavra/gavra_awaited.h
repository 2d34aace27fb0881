// The manageability routine the PCIe and dual-port server families call but whose layer is
// still being built elsewhere. Until it lands it reports no manageability firmware.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

bool gavra_check_mng_mode_generic(gavra_hw *hw);
