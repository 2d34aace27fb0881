// A simulated chipset LAN controller at 0:25.0, and the family's record set up on it as far as a
// test needs: the flash window found as the function's second memory BAR (configuration dword 5),
// then the MAC and NVM parameters of the MAC type.
#pragma once

#include <cstdint>
#include <string>

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"

namespace oxalan_test {

constexpr uint8_t kLanBus = 0, kLanDevice = 25;

inline std::string LanBoard(const std::string &nic_lines = "", const std::string &flash_lines = "") {
  return "[flash]\n" + flash_lines + "[nic0]\npresent = 1\ngigabit = chipset_lan\nbus = 0\ndevice = 25\n" + nic_lines;
}

inline void FindFlashWindow(gavra_test::GavraBoard &b) {
  uint32_t bar1 = 0;
  AdlOsReadPciConfig32(b.location(), 5, &bar1);
  b.hw->flash_reg_base = bar1 & ~0xFu;
}

// The generic operation tables, then the family's MAC and NVM parameters; the first failure.
inline int32_t SetUpMacAndNvm(gavra_test::GavraBoard &b, gavra_mac_type type) {
  gavra_hw *hw = b.hw.get();
  FindFlashWindow(b);
  hw->mac.type = type;
  gavra_init_mac_ops_generic(hw);
  gavra_init_nvm_ops_generic(hw);
  gavra_init_phy_ops_generic(hw);
  int32_t status = gavra_init_mac_params_oxalan(hw);
  if (status == GAVRA_SUCCESS) status = gavra_init_nvm_params_oxalan(hw);
  return status;
}

}  // namespace oxalan_test
