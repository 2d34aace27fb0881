// The receive filter set-ups of the offload switch and the five-tuple defaults of a full open,
// until the filter work builds them: each answers "Not Implemented".
#include "adapters/module3/xarn_i.h"

AdlStatus _AdlXarnSetTupleFilterDefaults(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupSteerixFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupManagementTestFilters(AdlAdapterHandle *Handle, uint8_t Enable, uint32_t Mask) {
  (void)Handle;
  (void)Enable;
  (void)Mask;
  return AdlNotImplemented();
}
