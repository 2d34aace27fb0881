// Stand-ins for the queue-pair 10 GbE module's routines that are still to be built: the PHY
// set-up. No PHY is identified before the PHY code exists, so these stand-ins change nothing and
// answer "Not Implemented", never success.
#include "adapters/module4/sepra_i.h"

AdlStatus _AdlSepraInitializePhy(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlSepraResetPhy(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
