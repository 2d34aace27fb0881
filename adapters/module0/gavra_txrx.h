// The gigabit module's transmit and receive queues: the two queue records (callers get copies
// of them, so their field order and widths are the adapter API's), the transmit and receive
// unit switches and the routines the adapter's life cycle runs on the rings.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

struct TxControl {
  uint64_t RingPhysicalAddress;
  void *Ring;  // null while the queue has no resources
  uint32_t DescriptorCount;
  uint32_t SpareIndex;
  uint32_t NextToUse;  // mirrors the tail register
  uint32_t FreeCount;
  uint32_t HeadRegister;
  uint32_t TailRegister;
  uint64_t HeadWriteBackPhysicalAddress;
  uint32_t *HeadWriteBack;
  uint32_t DescriptorType;  // 0 legacy, 1 advanced or extended
  int32_t *BufferIndexes;   // per descriptor: the transmit pool buffer it carries, -1 none
};

struct RxControl {
  uint64_t RingPhysicalAddress;
  void *Ring;  // null while the queue has no resources
  void *DescriptorShadow;
  uint32_t DescriptorCount;
  uint32_t NextToClean;
  uint32_t ReadyCount;
  uint64_t *BufferPhysicalAddresses;
  void **BufferVirtualAddresses;
  uint32_t BufferCount;
  uint32_t HeadRegister;
  uint32_t TailRegister;
  uint32_t DescriptorType;
};

// Transmit control 0x400 bit 1, receive control 0x100 bits 0x801E (enable, bad packets,
// unicast and multicast promiscuous, broadcast accept).
#define ADL_GAVRA_TCTL_ENABLE 0x00000002u
#define ADL_GAVRA_RCTL_ENABLE_BITS 0x0000801Eu
#define ADL_GAVRA_RCTL_PROMISCUOUS_BITS 0x00008018u
// Multiple-receive-queue control: both low bits set is pool mode.
#define ADL_GAVRA_MRQC 0x5818u
#define ADL_GAVRA_MRQC_POOL_MODE 0x3u
#define ADL_GAVRA_RECEIVE_QUEUE0_TAIL 0x2818u
#define ADL_GAVRA_RECEIVE_ADDRESSES_CLEARED 15u
#define ADL_GAVRA_RECEIVE_FILTER_CLEARED 0x5800u
#define ADL_GAVRA_F0E0_REGISTER 0x2814u
#define ADL_GAVRA_F0E0_BIT 0x00001000u
// The default descriptor count the start asks for: the module's own defaults per queue.
#define ADL_GAVRA_DEFAULT_DESCRIPTOR_COUNT 0xFFFFFFFFu

AdlStatus _AdlGavraSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlGavraResetTransmitBuffers(AdlAdapterHandle *Handle);

// Ring allocation, programming and release: they answer "Not Implemented" until the rings are
// built, so a start that asks for them fails rather than running without rings.
AdlStatus _AdlGavraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus _AdlGavraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus _AdlGavraFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupTxRxStructures(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupTxDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupRxDefaults(AdlAdapterHandle *Handle);
