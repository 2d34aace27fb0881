// The 10 GbE module's queues and rings and the packets moved through them. The queue records are
// the gigabit module's TxControl and RxControl, field for field (callers copy them whole); this
// file gives the 10 GbE register layout, the allocation and programming rules, queue selection,
// the packet-buffer split, the blast resources used for traffic generation, and the data path.
#pragma once

#include <cstdint>

#include "adapters/module0/gavra_txrx.h"
#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Queue register blocks: receive q at 0x1000 + 0x40 q below 64 and 0xC000 + 0x40 q from 64 on,
// transmit q at 0x6000 + 0x40 q; the offsets inside a block are the gigabit ones.
#define ADL_XARN_RX_BLOCK 0x1000u
#define ADL_XARN_RX_HIGH_BLOCK 0xC000u
#define ADL_XARN_TX_BLOCK 0x6000u
#define ADL_XARN_QUEUE_STRIDE 0x40u
#define ADL_XARN_LOW_RX_QUEUES 64u
// SRRCTL of q: 0x2100 + 4 q up to 15, else inside the receive block at 0x14.
#define ADL_XARN_SRRCTL_LEGACY 0x2100u
#define ADL_XARN_SRRCTL_LEGACY_QUEUES 16u
#define ADL_XARN_QUEUE_SRRCTL 0x14u
#define ADL_XARN_VMOLR 0xF000u
#define ADL_XARN_RXCTRL 0x3000u
#define ADL_XARN_RXCTRL_ENABLE 0x1u
#define ADL_XARN_DMATXCTL 0x4A80u
#define ADL_XARN_DMATXCTL_ENABLE 0x1u
#define ADL_XARN_HLREG0 0x4240u
#define ADL_XARN_MHADD 0x4268u
#define ADL_XARN_FCTRL 0x5080u
#define ADL_XARN_RX_PACKET_BUFFER_SIZE 0x3C00u
#define ADL_XARN_TX_PACKET_BUFFER_SIZE 0xCC00u
#define ADL_XARN_PACKET_BUFFERS 8u
#define ADL_XARN_PACKET_BUFFER_FIELD 0x000FFC00u
#define ADL_XARN_ARBITRATION_XVAM 0x7F40u
#define ADL_XARN_ARBITRATION 0x4900u
#define ADL_XARN_ARBITRATION_ENABLE 0x1u
#define ADL_XARN_DCB_TRANSMIT 0xCD00u
#define ADL_XARN_DCB_TRANSMIT_BIT 0x20u
#define ADL_XARN_CRC_ERRORS 0x4000u

// Counts, sizes and limits.
#define ADL_XARN_DEFAULT_COUNT 0xFFFFFFFFu
#define ADL_XARN_POOL_BUFFER 16384u
#define ADL_XARN_BLAST_LIMIT_XVAM 65536u
#define ADL_XARN_BLAST_LIMIT 8192u
#define ADL_XARN_TRAFFIC_CLASS_MODE 0x00100000u
#define ADL_XARN_ERROR_NOT_ENOUGH_SPACE 0x0002u
#define ADL_XARN_ERROR_TIMED_OUT 0x2024u

// Statistics counters this file keeps (indices of the private block's statistics): the CRC
// errors, and a virtual function's own packet and octet totals.
#define ADL_XARN_STAT_CRC_ERRORS 0u
#define ADL_XARN_STAT_OCTETS_RECEIVED 62u
#define ADL_XARN_STAT_OCTETS_SENT 63u
#define ADL_XARN_STAT_TOTAL_OCTETS_RECEIVED 79u
#define ADL_XARN_STAT_PACKETS_RECEIVED 80u
#define ADL_XARN_STAT_PACKETS_SENT 81u

// Where the blast loads go, hung on the transmit pool by the blast allocation.
struct AdlBlastLayout {
  uint32_t PacketIndex;       // within the current pool buffer
  uint32_t PacketsPerBuffer;
  uint32_t Stride;            // bytes
};

uint32_t _AdlXarnRxBlock(uint32_t Queue);
uint32_t _AdlXarnTxBlock(uint32_t Queue);
uint32_t _AdlXarnSrrctl(uint32_t Queue);

// Allocation, programming and release.
AdlStatus _AdlXarnTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus _AdlXarnAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value);
AdlStatus AdlXarnAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, TxControl *Control);
AdlStatus AdlXarnAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue);
AdlStatus _AdlXarnAllocateTxBlastResources(AdlAdapterHandle *Handle, uint32_t PacketSize, uint32_t *Total);
AdlStatus _AdlXarnAllocateReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Target, uint32_t Source);
AdlStatus _AdlXarnFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnSetupTxRxStructures(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetupReceiveStructuresPerQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnSetupTransmitStructuresPerQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue);
AdlStatus _AdlXarnSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus AdlXarnSetupTxDefaults(AdlAdapterHandle *Handle);
AdlStatus AdlXarnSetupRxDefaults(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetTxFifoSize(AdlAdapterHandle *Handle, uint32_t Mode);
AdlStatus _AdlXarnSetRxFifoSize(AdlAdapterHandle *Handle, uint32_t Mode);
AdlStatus _AdlXarnGetTxFifoMode(AdlAdapterHandle *Handle, uint32_t *Mode);
AdlStatus _AdlXarnGetRxFifoMode(AdlAdapterHandle *Handle, uint32_t *Mode);
AdlStatus _AdlXarnResetTransmitBufferIndexes(AdlAdapterHandle *Handle);

// Queue selection, units and the small queue operations.
AdlStatus _AdlXarnSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
uint32_t _AdlXarnGetCurrentTxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetCurrentRxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetTxQueueCount(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetRxQueueCount(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlXarnGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlXarnGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlXarnGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlXarnGetCurrentTxQueueRecord(AdlAdapterHandle *Handle, TxControl **Record);
AdlStatus _AdlXarnGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlXarnGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlXarnSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
AdlStatus _AdlXarnSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
uint32_t _AdlXarnGetRxDescriptorType(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetTxDescriptorType(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit);
uint32_t _AdlXarnGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Transmit);
bool _AdlXarnIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlXarnDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlXarnSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlXarnDisableTrafficClassArbitration(AdlAdapterHandle *Handle);

// Moving packets.
// The steps every transmit of a caller's descriptor (four dwords in plain form) takes before the
// ring's own form: the queue and length checks, the free count, and for data the pool buffer the
// frame is copied into, named in words 0-1 with its length (and the advanced payload length when
// PayloadLength). Answers the queue and the ring position to write.
AdlStatus _AdlXarnPlaceTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      bool PayloadLength, uint32_t *Words, TxControl **Placed, uint32_t *Index);
AdlStatus _AdlXarnTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                   uint32_t Length, uint32_t *Flags, void *Descriptor);
AdlStatus _AdlXarnTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor);
AdlStatus _AdlXarnTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      uint32_t *Flags);
AdlStatus _AdlXarnTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                uint32_t Length, uint32_t Polls, uint32_t *Flags);
AdlStatus _AdlXarnTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                             uint32_t Length, uint32_t Polls, uint32_t *Flags,
                                                             void *Descriptor);
AdlStatus _AdlXarnWaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue);
AdlStatus _AdlXarnGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlXarnGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlXarnReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                          uint32_t *Flags, void *Descriptor);
AdlStatus _AdlXarnReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                     uint32_t *Flags);
AdlStatus _AdlXarnRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index);
AdlStatus _AdlXarnLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                              uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlXarnSendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                    uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlXarnLoadBlastPacket(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus _AdlXarnRestartBlastQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
uint32_t _AdlXarnGetCrcErrorCount(AdlAdapterHandle *Handle);

// How a ring holds its descriptors. The regular rings keep them as written; the first
// revision's keep them complemented (xarn_txrx_xvam_rev0.h). The routines that walk a ring take
// the form, so both kinds of ring share them.
struct AdlXarnDescriptorForm {
  // A plain copy of ring slot Index (four dwords).
  void (*Read)(void *Ring, uint32_t Index, uint32_t *Copy);
  // Stores the plain descriptor Words (four dwords, used as scratch) into slot Index.
  void (*Write)(void *Ring, uint32_t Index, uint32_t *Words);
  // Hands a loaded slot back to the device with its done bit cleared; answers its plain dword 2.
  uint32_t (*Restart)(void *Ring, uint32_t Index);
  // The free descriptors that loaded packets may be started on.
  AdlStatus (*CountFree)(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
};
extern const AdlXarnDescriptorForm _AdlXarnPlainDescriptors;
AdlStatus _AdlXarnCountReadyReceives(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                     uint32_t *Count);
AdlStatus _AdlXarnLoadPacketsInForm(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                    void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount);
AdlStatus _AdlXarnStartLoadedPacketsInForm(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                           void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount);
// Copies a received packet of the device's PacketLength from receive buffer Index: at most the
// caller's *Length, the maximum packet size and the buffer, whatever the device wrote; *Length
// becomes the bytes copied.
void _AdlXarnCopyReceivedPacket(AdlAdapterHandle *Handle, const RxControl &Control, uint32_t Index,
                                uint32_t PacketLength, void *Buffer, uint32_t *Length);

// The offload descriptor set-up that the transmit path asks: the context-needed byte says whether
// the context descriptor goes out before the data descriptor.
AdlStatus _AdlXarnSetupOffloadInDescriptors(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Data,
                                            uint32_t *Context, uint8_t *ContextNeeded);
// What a received advanced descriptor says about IPsec, link security and receive-side scaling,
// ORed into the receive flags; types without advanced status answer "Feature not enabled in HW".
AdlStatus _AdlXarnGetIpsecReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
AdlStatus _AdlXarnGetMaclokReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
AdlStatus _AdlXarnGetRssReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Descriptor, uint32_t *Flags);
// The four lines a received descriptor is traced as.
void _AdlXarnTraceReceiveDescriptor(uint32_t Mask, const uint32_t *Words);
