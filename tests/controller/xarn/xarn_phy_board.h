// What the PHY, I2C, SFP and thermal tests share beside the board fixture: the record made ready
// as a family initialiser leaves it for these layers, a look at a PHY register past the controller
// code, and the SFP module images of tests/support/sfp_image.h.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/support/sfp_image.h"

namespace xarn_test {

// The MAC type from the IDs, then the PHY and common tables, as every family initialiser begins.
inline void InitPhyLayers(xarn_hw *hw) {
  xarn_set_mac_type(hw);
  xarn_init_phy_ops_generic(hw);
  xarn_init_ops_generic(hw);
}

// Register device.reg of the PHY at phy_addr, through the management interface as the bus sees
// it (0xFFFF when nobody answers, 0xDEAD when a frame never finished).
inline uint16_t PhyRegister(XarnBoard &b, uint32_t device, uint32_t reg, uint32_t phy_addr) {
  const uint32_t target = device << XARN_MSCA_DEV_TYPE_SHIFT | phy_addr << XARN_MSCA_PHY_ADDR_SHIFT;
  for (uint32_t command : {target | reg | XARN_MSCA_ADDR_CYCLE, target | XARN_MSCA_READ}) {
    b.SetBar0(XARN_MSCA, command | XARN_MSCA_MDI_COMMAND);
    int polls = 0;
    while (b.Bar0(XARN_MSCA) & XARN_MSCA_MDI_COMMAND)
      if (++polls == 100) return 0xDEAD;
  }
  return static_cast<uint16_t>(b.Bar0(XARN_MSRWD) >> XARN_MSRWD_READ_DATA_SHIFT);
}

using sfp_test::kActive;
using sfp_test::kBaseT;
using sfp_test::kCompBit7;
using sfp_test::kLimiting;
using sfp_test::kLr;
using sfp_test::kLx;
using sfp_test::kOwnCompany;
using sfp_test::kPassive;
using sfp_test::kSr;
using sfp_test::kSx;
using sfp_test::kUnknownCompany;
using sfp_test::SfpFields;
using sfp_test::SfpImage;

}  // namespace xarn_test
