// Routines of the module's main file that other parts of the module build: until then each
// answers "Not Implemented", and the initialisation that calls them goes on without them.
#include "adapters/module0/gavra_i.h"

AdlStatus _AdlGavraSetTupleFilterDefaults(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
