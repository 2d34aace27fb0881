// The queue-pair 10 GbE module's packet paths over its one NIC queue pair: transmit buffers from
// the library's pool, receive buffers of its own, send and receive WQEs, the receive filters and
// station address set at start, and the port's counters summed into 64-bit totals.
//
// Receive buffers: RQ slot i always points at receive buffer i; a slot goes back to the
// controller by a receive doorbell of 1 once its frame is taken. Transmit: every send WQE points
// at a buffer of the pool; the QP's slot-buffer array tells which, per SQ slot.
//
// Port counters: indirect 0x2100 + offset + 0x200 * port, each read answering the count since the
// previous read; a low/high pair is one 64-bit counter read low half first.
#pragma once

#include <cstdint>

#include "adapters/module4/sepra_i.h"

// Buffers: the pool's and the receive buffers' size is the platform's largest buffer, at most
// this; receive buffers sit on 4096-byte boundaries.
#define ADL_SEPRA_BUFFER_SIZE_LIMIT 4096u
#define ADL_SEPRA_RECEIVE_BUFFER_ALIGNMENT 4096u
#define ADL_SEPRA_DEFAULT_COUNT_ALL 0xFFFFFFFFu
#define ADL_SEPRA_DEFAULT_TRANSMIT_BUFFERS 32u
#define ADL_SEPRA_DEFAULT_SLOTS 64u
#define ADL_SEPRA_DEFAULT_RECEIVE_BUFFERS 32u
// A start hands the controller two receive WQEs fewer than the ring holds.
#define ADL_SEPRA_RECEIVE_POST_COUNT 30u
// The caller's transmit flag that asks for a completion.
#define ADL_SEPRA_FLAG_CONFIRM 0x8u
#define ADL_SEPRA_STATISTICS_BYTES 152u

// Port counters, offsets into the port's block (indirect 0x2000 + 0x200 * port).
#define ADL_SEPRA_CTR_BYTES_SENT_LOW 0x100u
#define ADL_SEPRA_CTR_BYTES_SENT_HIGH 0x104u
#define ADL_SEPRA_CTR_FRAMES_SENT_LOW 0x108u
#define ADL_SEPRA_CTR_FRAMES_SENT_HIGH 0x10Cu
#define ADL_SEPRA_CTR_110 0x110u
#define ADL_SEPRA_CTR_114 0x114u
#define ADL_SEPRA_CTR_118 0x118u
#define ADL_SEPRA_CTR_138 0x138u
#define ADL_SEPRA_CTR_BYTES_RECEIVED_LOW 0x13Cu
#define ADL_SEPRA_CTR_BYTES_RECEIVED_HIGH 0x140u
#define ADL_SEPRA_CTR_FRAMES_RECEIVED_LOW 0x144u
#define ADL_SEPRA_CTR_FRAMES_RECEIVED_HIGH 0x148u
#define ADL_SEPRA_CTR_14C 0x14Cu
#define ADL_SEPRA_CTR_150 0x150u
#define ADL_SEPRA_CTR_154 0x154u
#define ADL_SEPRA_CTR_174 0x174u
#define ADL_SEPRA_CTR_178 0x178u
#define ADL_SEPRA_CTR_17C 0x17Cu
#define ADL_SEPRA_CTR_180 0x180u
#define ADL_SEPRA_CTR_184 0x184u
#define ADL_SEPRA_CTR_188 0x188u

// Receive filter registers (indirect, shared by the ports: one bit per port where it says so).
#define ADL_SEPRA_IND_FILTER_CONTROL 0x6000u
#define ADL_SEPRA_FILTER_CONTROL_VALUE 0x44u
#define ADL_SEPRA_IND_FILTER_ACCEPT 0x6010u  // a port's frames are taken while its bit is set
#define ADL_SEPRA_IND_FILTER_6018 0x6018u
#define ADL_SEPRA_IND_FILTER_6020 0x6020u
#define ADL_SEPRA_IND_FILTER_6028 0x6028u
#define ADL_SEPRA_IND_FILTER_6030 0x6030u
#define ADL_SEPRA_IND_FILTER_6070 0x6070u
#define ADL_SEPRA_IND_FILTER_6078 0x6078u
#define ADL_SEPRA_IND_STATION_ADDRESS_LOW 0x6200u
#define ADL_SEPRA_IND_STATION_ADDRESS_HIGH 0x6204u
#define ADL_SEPRA_STATION_ADDRESS_ENABLE 0x100000u
#define ADL_SEPRA_IND_FILTER_5800 0x5800u
#define ADL_SEPRA_FILTER_5800_ALL 0x10002u

// Slot operations.
AdlStatus AdlSepraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus _AdlSepraAllocateDefaultReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus AdlSepraFreeTransmitResources(AdlAdapterHandle *Handle);
AdlStatus AdlSepraFreeReceiveResources(AdlAdapterHandle *Handle);
AdlStatus AdlSepraSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSepraSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSepraTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                      uint32_t *Status);
// Flags: the caller's transmit flags or null (bit 3 asks for a completion; this call always does).
AdlStatus AdlSepraTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                                uint32_t Timeout, uint32_t *Flags);
AdlStatus AdlSepraReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                           uint32_t *Status);
AdlStatus AdlSepraGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlSepraLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count);
AdlStatus AdlSepraSendPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count);
AdlStatus AdlSepraSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus AdlSepraSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
uint32_t AdlSepraGetTxQueueCount(AdlAdapterHandle *Handle);
uint32_t AdlSepraGetRxQueueCount(AdlAdapterHandle *Handle);
AdlStatus AdlSepraGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus AdlSepraGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus AdlSepraUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive);
AdlStatus AdlSepraGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length);
AdlStatus AdlSepraClearStatistics(AdlAdapterHandle *Handle);

// Internal.
AdlStatus AdlSepraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused, uint32_t Queue);
AdlStatus _AdlSepraFreeReceiveResourcesOnQueue(AdlAdapterHandle *Handle, uint32_t Queue);
// The current transmit queue's slot-buffer array (one pool index per SQ slot, at least the SQ's
// 32), when its QP has none yet; and every transmit queue's array given back.
AdlStatus _AdlSepraAllocateTransmitSlots(AdlAdapterHandle *Handle, uint32_t Count);
void _AdlSepraFreeTransmitSlots(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraPostTransmit(AdlAdapterHandle *Handle, uint32_t Queue, const void *Data, uint32_t Length,
                                uint32_t Flags);
void _AdlSepraSetupReceiveFilters(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraPostReceiveBuffers(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlSepraSetupTransmitReceive(AdlAdapterHandle *Handle);

// Operations the table does not install.
AdlStatus _AdlSepraGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
uint32_t _AdlSepraGetCurrentTxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlSepraGetCurrentRxQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraSetReceiveFilterMode(AdlAdapterHandle *Handle, uint32_t Flags);
AdlStatus _AdlSepraEnableAllReceiveFilters(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraPulseFilter5800(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus _AdlSepraReturnZero1(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraReturnZero2(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraReturnZero3(AdlAdapterHandle *Handle);
