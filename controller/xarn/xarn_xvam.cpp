#include "controller/xarn/xarn_xvam.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_init_ops_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}
