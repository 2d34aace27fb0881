// Routines the open, start, reset and release call that other work of the module builds.
// Until then each answers "Not Implemented", or does nothing where nothing is the whole effect.
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"

namespace {
AdlStatus NotBuilt(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
}  // namespace

// The transmit path asks for the offload descriptor set-up; until the offloads exist it answers
// "Not Implemented" and asks for no context descriptor, so the data descriptor goes out alone.
AdlStatus _AdlXarnSetupOffloadInDescriptors(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Data, uint32_t *Context,
                                            uint8_t *ContextNeeded) {
  (void)Queue;
  (void)Data;
  (void)Context;
  if (ContextNeeded != nullptr) *ContextNeeded = 0;
  return NotBuilt(Handle);
}
