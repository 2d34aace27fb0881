/*
 * Reports no manageability mode for any port, reading no hardware.
 */
#include "controller/gavra/gavra_awaited.h"

#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

bool gavra_check_mng_mode_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}
