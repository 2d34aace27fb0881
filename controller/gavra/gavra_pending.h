// Routines of the gigabit controller code whose layers are not built yet. Each answers an error
// (never success) so that nothing that reaches it passes for done; a family's parameter
// routines stay empty until the family lands, so its set-up stops at the first of them.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

void gavra_init_function_pointers_oxalan(gavra_hw *hw);
