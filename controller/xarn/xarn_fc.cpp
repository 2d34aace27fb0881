#include "controller/xarn/xarn_fc.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_setup_fc(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}
