// The link-security, IPsec and time set-ups of the offload switch and the time defaults of a full
// open, until their work builds them: each answers "Not Implemented".
#include "adapters/module3/xarn_i.h"

AdlStatus _AdlXarnSetTimeSyncDefaults(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupMaclok(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  (void)Handle;
  (void)ApplyDefaults;
  (void)Enable;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupIpsec(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  (void)Handle;
  (void)ApplyDefaults;
  (void)Enable;
  return AdlNotImplemented();
}
AdlStatus _AdlXarnSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  (void)Handle;
  (void)ApplyDefaults;
  (void)Enable;
  return AdlNotImplemented();
}
