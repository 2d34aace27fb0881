// Routines the open, start, reset and release call that other work of the module builds.
// Until then each answers "Not Implemented", or does nothing where nothing is the whole effect;
// a full start therefore fails at its first queue step.
#include "adapters/module3/xarn_i.h"

namespace {
AdlStatus NotBuilt(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
}  // namespace

AdlStatus _AdlXarnResetTransmitBufferIndexes(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnSetTupleFilterDefaults(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnSetTimeSyncDefaults(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnSetupBypassRegisters(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnTransmitResources(AdlAdapterHandle *Handle, uint32_t Queues, uint64_t Value) {
  (void)Queues;
  (void)Value;
  return NotBuilt(Handle);
}
AdlStatus _AdlXarnReceiveResources(AdlAdapterHandle *Handle, uint32_t Queues, uint64_t Value) {
  (void)Queues;
  (void)Value;
  return NotBuilt(Handle);
}
AdlStatus _AdlXarnSetupRings(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnApplySplitModes(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnSetupTxDefaults(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnSetupRxDefaults(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnFreeTransmitResources(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
AdlStatus _AdlXarnFreeReceiveResources(AdlAdapterHandle *Handle) { return NotBuilt(Handle); }
