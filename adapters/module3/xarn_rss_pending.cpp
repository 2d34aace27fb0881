// The receive-side scaling set-up of the offload switch, until its work builds it: it answers
// "Not Implemented".
#include "adapters/module3/xarn_i.h"

AdlStatus _AdlXarnSetupRss(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return AdlNotImplemented();
}
