// The 40 GbE module's transmit and receive queues: the queue records, the registers and
// descriptor formats they use, and the operations of the queue and data-path slots.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_i.h"

// One receive queue; the queue-structure slots copy it out whole.
struct ADL_QUARV_RX_QUEUE {
  uint64_t RingPhysical;
  uint8_t *Ring;         // null: no ring
  uint8_t *Shadow;       // ring-sized ordinary memory
  uint32_t SlotCount;    // 16-byte slots
  uint32_t NextToClean;
  uint32_t ReadyCount;
  uint64_t *BufferPhysical;
  uint8_t **BufferVirtual;
  uint32_t BufferCount;
  uint32_t TailValue;
  uint32_t DescriptorType;  // 0: 16-byte descriptors, 1: 32-byte (two slots)
};
static_assert(sizeof(ADL_QUARV_RX_QUEUE) == ADL_QUARV_QUEUE_RECORD_SIZE, "queue records are 72 bytes");

// One transmit queue.
struct ADL_QUARV_TX_QUEUE {
  uint64_t RingPhysical;
  uint8_t *Ring;
  uint8_t *Shadow;  // descriptors prepared by the packet loader
  uint32_t DescriptorCount;
  uint32_t ReservedIndex;  // head write-back: the head the last count reached (0 at configuration)
  uint32_t NextToUse;
  uint32_t FreeCount;
  uint32_t ReservedCount;
  uint32_t *BufferIndex;  // the pool buffer attached to each descriptor, ADL_NO_TRANSMIT_BUFFER none
  uint64_t HeadWritebackPhysical;
  uint32_t *HeadWriteback;
};
static_assert(sizeof(ADL_QUARV_TX_QUEUE) == ADL_QUARV_QUEUE_RECORD_SIZE, "queue records are 72 bytes");

// Queue registers (q: the PF's queue index).
#define ADL_QUARV_REG_TX_ENABLE 0x100000u
#define ADL_QUARV_REG_RX_ENABLE 0x120000u
#define ADL_QUARV_REG_TX_CONTROL 0x104000u
#define ADL_QUARV_REG_TX_TAIL 0x108000u
#define ADL_QUARV_REG_RX_TAIL 0x128000u
#define ADL_QUARV_REG_RX_TUNING 0x38480u
#define ADL_QUARV_RX_TUNING_VALUE 0x19u
#define ADL_QUARV_REG_RX_QUEUE_TUNING 0x3A000u
#define ADL_QUARV_RX_QUEUE_TUNING_VALUE 0x48001800u
#define ADL_QUARV_QUEUE_REQUEST 0x1u
#define ADL_QUARV_QUEUE_STATUS 0x4u
#define ADL_QUARV_TX_CONTROL_PF_SHIFT 2u
#define ADL_QUARV_TX_CONTROL_PF_QUEUE 0x2u
#define ADL_QUARV_QUEUE_POLL_MS 5u
#define ADL_QUARV_QUEUE_TIMEOUT_MS 500u

// Sizes.
#define ADL_QUARV_RX_BUFFER_SIZE 12144u
#define ADL_QUARV_DESCRIPTOR_BYTES 16u
#define ADL_QUARV_WIDE_DESCRIPTOR_BYTES 32u
#define ADL_QUARV_DEFAULT_TX_COUNT 32u
#define ADL_QUARV_DEFAULT_RX_COUNT_QUEUE0 64u
#define ADL_QUARV_DEFAULT_RX_COUNT 32u
#define ADL_QUARV_TX_COUNT_MULTIPLE 8u
#define ADL_QUARV_RX_COUNT_MULTIPLE 32u
#define ADL_QUARV_DEFAULT_COUNT 0xFFFFFFFFu
#define ADL_QUARV_RING_ALIGNMENT 4096u
#define ADL_QUARV_HEAD_WB_ALIGNMENT 16u
#define ADL_QUARV_RING_UNIT 128u
#define ADL_QUARV_RX_MAX_FRAME_BUFFERS 5u
#define ADL_QUARV_RX_MAX_FRAME_MASK 0x3FFFu
#define ADL_QUARV_RX_TYPE_WIDE 1u
#define ADL_QUARV_OFFLOAD_TIME_SYNC_BIT 0x10000u

// Transmit data and context descriptors (quadword 1).
#define ADL_QUARV_TXD_TYPE_MASK 0xFull
#define ADL_QUARV_TXD_TYPE_DATA 0x0ull
#define ADL_QUARV_TXD_TYPE_CONTEXT 0x1ull
#define ADL_QUARV_TXD_TYPE_DONE 0xFull
#define ADL_QUARV_TXD_EOP 0x10ull
#define ADL_QUARV_TXD_RS 0x20ull
#define ADL_QUARV_TXD_ICRC 0x40ull
#define ADL_QUARV_TXD_IL2TAG1 0x80ull
#define ADL_QUARV_TXD_IPV6 0x200ull
#define ADL_QUARV_TXD_IPV4 0x400ull
#define ADL_QUARV_TXD_IPV4_CSUM 0x600ull
#define ADL_QUARV_TXD_L4_TCP 0x1000ull
#define ADL_QUARV_TXD_L4_UDP 0x3000ull
#define ADL_QUARV_TXD_IPLEN_SHIFT 23u
#define ADL_QUARV_TXD_IPLEN_MASK 0x7FFull
#define ADL_QUARV_TXD_L4LEN_SHIFT 30u
#define ADL_QUARV_TXD_L4LEN_MASK 0xFull
#define ADL_QUARV_TXD_SIZE_SHIFT 34u
#define ADL_QUARV_TXD_SIZE_MASK 0x3FFFull
#define ADL_QUARV_TXD_VLAN_SHIFT 48u
#define ADL_QUARV_TXCD_TSO 0x10ull
#define ADL_QUARV_TXCD_SWITCH_TO_VSI 0x300ull
#define ADL_QUARV_TXCD_TARGET_SHIFT 50u
#define ADL_QUARV_TXCD_MSS_1024 (1ull << 60)
#define ADL_QUARV_TXCD_TSO_LENGTH_SHIFT 30u
#define ADL_QUARV_TXCD_TSO_LENGTH_MASK 0x3FFFFull
#define ADL_QUARV_LOAD_TEMPLATE (ADL_QUARV_TXD_EOP | ADL_QUARV_TXD_RS | ADL_QUARV_TXD_ICRC)

// The descriptors as the rings hold them: little-endian quadwords.
// Transmit data descriptor: the buffer's physical address, then the type, command, offsets,
// buffer size and VLAN tag of the ADL_QUARV_TXD_ bits.
struct quarv_tx_desc {
  uint64_t address;
  uint64_t control;
};
// Transmit context descriptor, placed in the ring before the data descriptor it applies to:
// quadword 0 unused, quadword 1 type 1 with TSO, switch mode, TSO length and the MSS or target
// VSI of the ADL_QUARV_TXCD_ bits.
struct quarv_tx_context_desc {
  uint64_t unused;
  uint64_t control;
};
// Receive descriptor: the packet buffer's address and the header buffer's as the module writes
// it; as the controller writes it back, quadword 1 holds done, end of packet, errors and length
// (the ADL_QUARV_RXD_ bits). The 16-byte form is the first two quadwords.
struct quarv_rx_desc {
  uint64_t address;
  uint64_t status;
  uint64_t extra[2];
};
static_assert(sizeof(quarv_tx_desc) == ADL_QUARV_DESCRIPTOR_BYTES, "transmit descriptors are 16 bytes");
static_assert(sizeof(quarv_tx_context_desc) == ADL_QUARV_DESCRIPTOR_BYTES, "context descriptors are 16 bytes");
static_assert(sizeof(quarv_rx_desc) == ADL_QUARV_WIDE_DESCRIPTOR_BYTES, "the wide receive form is 32 bytes");

// Receive write-back (quadword 1).
#define ADL_QUARV_RXD_DONE 0x1ull
#define ADL_QUARV_RXD_EOP 0x2ull
#define ADL_QUARV_RXD_ERROR_SHIFT 19u
#define ADL_QUARV_RXD_ERROR_BITS 6u
#define ADL_QUARV_RXD_LENGTH_SHIFT 38u
#define ADL_QUARV_RX_STATUS_DONE 0x1u

// Resource calculation methods.
#define ADL_QUARV_CALC_DEFAULT 0u
#define ADL_QUARV_CALC_DESCRIPTOR_WB 1u
#define ADL_QUARV_CALC_HEAD_WB 4u
#define ADL_QUARV_TX_CALC_METHODS 5u
#define ADL_QUARV_RX_CALC_METHODS 1u

// Trace areas.
#define ADL_QUARV_TRACE_QUEUE 0x18u
#define ADL_QUARV_TRACE_ALLOCATION 0x200000u
#define ADL_QUARV_TRACE_TXRX 0x800u
#define ADL_QUARV_TRACE_PACKETS 0x20u
#define ADL_QUARV_TRACE_OFFLOAD 0x8u
#define ADL_QUARV_TRACE_TAIL 0x800000u
#define ADL_QUARV_TRACE_ALWAYS 0x0u

#define ADL_QUARV_TXRX_FILE "quarv_txrx"
#define ADL_QUARV_TAIL_READS 20u
#define ADL_QUARV_CONFIRM_DEFAULT_TRIES 500u

// Errors of the queue code.
#define ADL_QUARV_ERROR_CONFIGURATION 0x0006
#define ADL_QUARV_ERROR_DISABLE_QUEUE 0x1004
#define ADL_QUARV_ERROR_ENABLE_QUEUE 0x1005
#define ADL_QUARV_ERROR_RESOURCE_UNAVAILABLE 0x2014
#define ADL_QUARV_ERROR_PACKET_TOO_LARGE 0x2022
#define ADL_QUARV_ERROR_TRANSMIT_TIMEOUT 0x2024
#define ADL_QUARV_ERROR_HEAD_WRITEBACK 0x2027

AdlStatus _AdlQuarvResourceUnavailable();

// Queues (quarv_txrx_queues.cpp).
AdlStatus _AdlQuarvEnableQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlQuarvAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus _AdlQuarvAllocateDefaultReceiveQueue(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused);
AdlStatus _AdlQuarvAllocateTransmitResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue);
AdlStatus _AdlQuarvAllocateReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue);
AdlStatus AdlQuarvAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Target, uint32_t Source);
AdlStatus _AdlQuarvFreeTransmitResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlQuarvFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlQuarvConfigureTransmitQueue(AdlAdapterHandle *Handle, ADL_QUARV_TX_QUEUE *Record, uint32_t Queue);
AdlStatus _AdlQuarvConfigureTransmitQueues(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvConfigureReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlQuarvConfigureDefaultReceiveQueue(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSetupTransmitReceive(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
bool _AdlQuarvIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit);
AdlStatus _AdlQuarvSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
AdlStatus _AdlQuarvSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue);
uint32_t _AdlQuarvGetCurrentTxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetCurrentRxQueue(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetTxQueueCount(AdlAdapterHandle *Handle);
uint32_t _AdlQuarvGetRxQueueCount(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlQuarvGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record);
AdlStatus _AdlQuarvGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlQuarvGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record);
AdlStatus _AdlQuarvGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlQuarvGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count);
AdlStatus _AdlQuarvSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type);
uint32_t _AdlQuarvGetRxDescriptorType(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvGetMaxPacketSize(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable);

// Data path (quarv_txrx.cpp).
AdlStatus _AdlQuarvTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                       uint32_t *Flags);
AdlStatus _AdlQuarvTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                 uint32_t Length, uint32_t Tries, uint32_t *Flags);
AdlStatus _AdlQuarvTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                    uint32_t Length, uint32_t *Flags, void *Descriptor);
AdlStatus _AdlQuarvTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data,
                                                              uint32_t Length, uint32_t Tries, uint32_t *Flags,
                                                              void *Descriptor);
AdlStatus _AdlQuarvTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor);
AdlStatus _AdlQuarvLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                               uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlQuarvTransmitLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                         uint32_t PacketSize, uint32_t *Count);
AdlStatus _AdlQuarvReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                      uint32_t *Status);
AdlStatus _AdlQuarvReceiveDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                   uint32_t *Length, uint32_t *Status, void *Descriptor);
AdlStatus _AdlQuarvGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlQuarvGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count);
AdlStatus _AdlQuarvSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit);
uint32_t _AdlQuarvGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Transmit);
AdlStatus _AdlQuarvRearmReceiveDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index);
// The offloads of one send from the handle's enabled mask and offload parameters: the data
// descriptor's checksum fields and the context descriptor's TSO fields; NeedContext says that the
// context descriptor goes out before the data descriptor.
AdlStatus _AdlQuarvSetupTransmitOffloads(AdlAdapterHandle *Handle, quarv_tx_desc *Data,
                                         quarv_tx_context_desc *Context, uint8_t *NeedContext);
// The data descriptor's checksum fields, when the enabled mask and the protocol flags ask for one.
AdlStatus _AdlQuarvSetupChecksumOffload(AdlAdapterHandle *Handle, quarv_tx_desc *Data);
AdlStatus _AdlQuarvConfirmTransmit(AdlAdapterHandle *Handle, ADL_QUARV_TX_QUEUE *Record, uint32_t Tries,
                                   uint32_t Queue);
