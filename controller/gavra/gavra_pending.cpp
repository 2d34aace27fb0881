#include "controller/gavra/gavra_pending.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

namespace {

// A family not built yet leaves its parameter routines empty, so that gavra_init_*_params answer
// -3 ("... was NULL") rather than pass a set-up that did nothing.
void LeaveParameterRoutinesEmpty(gavra_hw *hw, bool with_mailbox) {
  hw->mac.ops.init_mac_params = nullptr;
  hw->nvm.ops.init_nvm_params = nullptr;
  hw->phy.ops.init_phy_params = nullptr;
  if (with_mailbox) hw->mbx.ops.init_mbx_params = nullptr;
}

}  // namespace

void gavra_init_function_pointers_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  LeaveParameterRoutinesEmpty(hw, false);
}
