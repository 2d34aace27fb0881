// The bypass registers of a full open, until the bypass work builds them: it answers
// "Not Implemented".
#include "adapters/module3/xarn_i.h"

AdlStatus _AdlXarnSetupBypassRegisters(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
