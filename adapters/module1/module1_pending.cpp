// Stand-ins for the fast-Ethernet module's routines that are not built yet (the receive ring and
// unit, transmit, statistics and the flash ROM): each answers "Not Implemented", never success.
// The two without a result find nothing to set up or free, since nothing ever allocates it.
#include "adapters/module1/pelto_i.h"

AdlStatus AdlPeltoAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused) {
  (void)Handle;
  (void)Count;
  (void)Unused;
  return AdlNotImplemented();
}

AdlStatus AdlPeltoFreeReceiveResources(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

void _AdlPeltoSetupReceiveStructures(AdlAdapterHandle *Handle) { (void)Handle; }

AdlStatus AdlPeltoSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  return AdlNotImplemented();
}

AdlStatus _AdlPeltoFillTransmitCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                  uint32_t Length) {
  (void)Handle;
  (void)Block;
  (void)Data;
  (void)Length;
  return AdlNotImplemented();
}

AdlStatus _AdlPeltoAllocateStatsMemory(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

void _AdlPeltoFreeStatsMemory(AdlAdapterHandle *Handle) { (void)Handle; }

AdlStatus AdlPeltoClearStatistics(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus AdlPeltoUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  (void)Handle;
  (void)Transmit;
  (void)Receive;
  return AdlNotImplemented();
}

AdlStatus _AdlPeltoDetectFlash(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  (void)Handle;
  (void)Device;
  return AdlNotImplemented();
}

AdlStatus _AdlPeltoMapAndIdFlash(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
