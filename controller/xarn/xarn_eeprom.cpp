#include "controller/xarn/xarn_eeprom.h"

#include "controller/xarn/xarn_osdep.h"

int32_t xarn_read_pba_string_generic(xarn_hw *hw, uint8_t *buffer, uint32_t size) {
  XARN_TRACE_ENTRY();
  (void)hw;
  (void)buffer;
  (void)size;
  return XARN_NOT_IMPLEMENTED;
}

int32_t xarn_read_pba_num_generic(xarn_hw *hw, uint32_t *pba_num) {
  XARN_TRACE_ENTRY();
  (void)hw;
  (void)pba_num;
  return XARN_NOT_IMPLEMENTED;
}
