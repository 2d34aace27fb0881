#include "controller/xarn/xarn_xvbe.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_init_ops_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}

int32_t xarn_reset_pipeline_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return XARN_NOT_IMPLEMENTED;
}

bool xarn_verify_kefa_fw_enabled_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  return false;
}
