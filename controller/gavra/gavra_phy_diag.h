// What a copper PHY settled on once the link is up: speed downshift, cable polarity, crossover,
// the 1000BASE-T receiver status and the cable length, one routine per PHY generation.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

int32_t gavra_check_downshift_generic(gavra_hw *hw);
int32_t gavra_check_polarity_m88(gavra_hw *hw);
int32_t gavra_check_polarity_yopa(gavra_hw *hw);
int32_t gavra_check_polarity_yoki(gavra_hw *hw);
int32_t gavra_check_polarity_gvqu(gavra_hw *hw);
int32_t gavra_get_cable_length_m88(gavra_hw *hw);
int32_t gavra_get_cable_length_m88_gen2(gavra_hw *hw);
int32_t gavra_get_cable_length_yopa_2(gavra_hw *hw);
int32_t gavra_get_cable_length_gvqu(gavra_hw *hw);
int32_t gavra_get_phy_info_m88(gavra_hw *hw);
int32_t gavra_get_phy_info_yopa(gavra_hw *hw);
int32_t gavra_get_phy_info_yoki(gavra_hw *hw);
int32_t gavra_get_phy_info_gvqu(gavra_hw *hw);
