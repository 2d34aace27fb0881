#include "adapters/module0/gavra_eeprom.h"

#include "src/device_i.h"

AdlStatus _AdlGavraFixEecdAddressWidth(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
