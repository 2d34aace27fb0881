#include "controller/xarn/xarn_xveu.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_init_ops_xveu(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}
