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

static_assert(sizeof(TxControl) == 72, "TxControl is copied whole to callers");
static_assert(sizeof(RxControl) == 72, "RxControl is copied whole to callers");

// Queue register blocks: queues 0-3 at 0x2800/0x3800 + 0x100 n, the others at 0xC000/0xE000 + 0x40 n.
#define ADL_GAVRA_RX_BLOCK 0x2800u
#define ADL_GAVRA_TX_BLOCK 0x3800u
#define ADL_GAVRA_RX_HIGH_BLOCK 0xC000u
#define ADL_GAVRA_TX_HIGH_BLOCK 0xE000u
#define ADL_GAVRA_BLOCK_STRIDE 0x100u
#define ADL_GAVRA_HIGH_STRIDE 0x40u
#define ADL_GAVRA_LOW_QUEUES 4u
#define ADL_GAVRA_QUEUE_BASE_LOW 0x00u
#define ADL_GAVRA_QUEUE_BASE_HIGH 0x04u
#define ADL_GAVRA_QUEUE_LENGTH 0x08u
#define ADL_GAVRA_QUEUE_SRRCTL 0x0Cu
#define ADL_GAVRA_QUEUE_HEAD 0x10u
#define ADL_GAVRA_QUEUE_TAIL 0x18u
#define ADL_GAVRA_QUEUE_CONTROL 0x28u
#define ADL_GAVRA_QUEUE_WRITE_BACK_LOW 0x38u
#define ADL_GAVRA_QUEUE_WRITE_BACK_HIGH 0x3Cu
#define ADL_GAVRA_QUEUE_ENABLE 0x02000000u
#define ADL_GAVRA_GVCI_TX_HEAD 0x430u
#define ADL_GAVRA_GVCI_TX_TAIL 0x438u
#define ADL_GAVRA_DESCRIPTOR_BYTES 16u
#define ADL_GAVRA_DESCRIPTOR_COUNT_STEP 8u
// Counts above this overflow the ring length register (count x 16) or wrap when rounded up.
#define ADL_GAVRA_MAX_DESCRIPTORS 65536u
// Resource calculation methods.
#define ADL_GAVRA_METHOD_DEFAULT 0u
#define ADL_GAVRA_METHOD_WRITE_BACK 1u
#define ADL_GAVRA_METHOD_HEAD_TAIL 2u
#define ADL_GAVRA_METHOD_HEAD_WRITE_BACK 4u

uint32_t _AdlGavraRxBlock(uint32_t Queue);
uint32_t _AdlGavraTxBlock(uint32_t Queue);
uint32_t _AdlGavraBufferSize(void);

// Ring allocation, programming and release.
AdlStatus _AdlGavraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus _AdlGavraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus _AdlGavraFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus AdlGavraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, TxControl *Control);
AdlStatus AdlGavraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue);
AdlStatus _AdlGavraSetupTxRxStructures(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupReceiveStructuresPerQueue(AdlAdapterHandle *Handle, RxControl *Control, uint32_t Queue);
AdlStatus _AdlGavraSetupTransmitStructuresPerQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue);
AdlStatus _AdlGavraSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue);
// A virtual function's receive control: its own split receive control and its pool's offload
// control in the parent.
AdlStatus _AdlGavraVirtSetupReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlGavraSetupTxDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupRxDefaults(AdlAdapterHandle *Handle);

// Queue selection and the queue records.
AdlStatus _AdlGavraSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlGavraSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
uint32_t _AdlGavraGetCurrentTxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetCurrentRxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetTxQueueCount(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetRxQueueCount(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlGavraGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlGavraGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlGavraGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlGavraGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlGavraGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlGavraSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
AdlStatus _AdlGavraSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
uint32_t _AdlGavraGetRxDescriptorType(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetTxDescriptorType(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit);
uint32_t _AdlGavraGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Transmit);
bool _AdlGavraIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlGavraDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);

// Moving packets through the rings.
AdlStatus _AdlGavraTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                    uint32_t Length, uint32_t *Flags, void *Descriptor);
AdlStatus _AdlGavraTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor);
AdlStatus _AdlGavraTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                       uint32_t *Flags);
AdlStatus _AdlGavraTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                 uint32_t Length, uint32_t Polls, uint32_t *Flags);
AdlStatus _AdlGavraTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                              uint32_t Length, uint32_t Polls, uint32_t *Flags,
                                                              void *Descriptor);
AdlStatus _AdlGavraWaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue);
AdlStatus _AdlGavraGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlGavraGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlGavraReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                           uint32_t *Flags, void *Descriptor);
AdlStatus _AdlGavraReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                      uint32_t *Flags);
AdlStatus _AdlGavraRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index);
AdlStatus _AdlGavraRearmReceiveDescriptor(AdlAdapterHandle *Handle, uint32_t Queue);
// The buffer the next transmit or receive uses (queue -1: the current one); 0 when none.
uint64_t _AdlGavraGetTransmitBufferAddress(AdlAdapterHandle *Handle, uint32_t Queue);
uint64_t _AdlGavraGetReceiveBufferAddress(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlGavraLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                               uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlGavraSendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                     uint32_t PacketSize, uint32_t *Count);
