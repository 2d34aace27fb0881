// Stand-in for what the 40 GbE module's release calls of code still to come: the protocol
// engine's teardown. It answers an error, never success, until its own code replaces it. Nothing
// reaches it with an engine in place, since none can be brought up yet.
#include "adapters/module5/quarv_i.h"

AdlStatus _AdlQuarvDestroyPeControlQueuePair(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
