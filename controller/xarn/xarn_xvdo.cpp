#include "controller/xarn/xarn_xvdo.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_init_ops_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}
