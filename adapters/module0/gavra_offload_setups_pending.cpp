// The feature set-ups the offload switch runs that the link-security, IPsec, time-synchronisation
// and receive-steering code builds: until then each answers "Not Implemented".
#include "adapters/module0/gavra_i.h"

AdlStatus _AdlGavraSetupMaclok(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable) {
  (void)Handle, (void)ResetDefaults, (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetupIpsec(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable) {
  (void)Handle, (void)ResetDefaults, (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  (void)Handle, (void)ApplyDefaults, (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetupTupleFilters(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle, (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetCongestionNotification(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle, (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetupRss(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle, (void)Enable;
  return AdlNotImplemented();
}
