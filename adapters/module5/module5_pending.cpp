// Stand-ins for what the 40 GbE module's stop and release call of code still to come: the queue
// code, the LAN host memory cache and the protocol engine's teardown. Each answers an error,
// never success, until its own code replaces it. Nothing reaches them with queues or an engine
// in place, since neither can be brought up yet.
#include "adapters/module5/quarv_i.h"

AdlStatus _AdlQuarvDisableQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  (void)Handle;
  (void)Queue;
  (void)Transmit;
  return AdlNotImplemented();
}

AdlStatus _AdlQuarvFreeTransmitResources(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlQuarvFreeReceiveResources(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlQuarvDestroyPeControlQueuePair(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
