/*
 * Gives the module's queue pairs their transmit and receive memory, moves frames through their
 * send and receive rings, and keeps 64-bit statistics totals from the port's clear-on-read
 * counters. Allocation comes first: the current transmit queue's slot array and the shared
 * transmit pool, then each receive queue's buffers, whose bus addresses the RQ WQEs point at.
 * Posting the receive ring needs those arrays. A send copies the frame into a pool buffer, records
 * that buffer at the producer index, writes the WQE there and rings the doorbell; a receive waits
 * for a completion, copies from the buffer at the consume index and hands the slot back with a
 * doorbell. Statistics reads add each counter into Interface->Statistics.Totals, and a clear
 * empties the counters by reading them, then zeroes the totals.
 */
#include "adapters/module4/sepra_txrx.h"

#include <cstring>

#include "adapters/module4/sepra_flash.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/service_status.h"
#include "src/transmit_pool.h"

namespace {

constexpr uint32_t kStationAddressBytes = 6;
constexpr uint32_t kByteBits = 8;
// The high register of a counter pair lands in bits 32-63 of the 64-bit value.
constexpr uint32_t kHighHalfShift = 32;
constexpr uint32_t kNoTotal = 0xFFFFFFFF;
constexpr uint32_t kNoRegister = 0;  // no high half
// Ends every counter table and the cleared-counter list; the walks stop on it instead of carrying
// a length.
constexpr uint32_t kTableEnd = 0xFFFFFFFF;
// Only the exact value 1 asks for counts: AdlSepraUpdatePacketCounts compares with ==, so 2 or
// 0xFF reads nothing.
constexpr uint8_t kCountsRequested = 1;

// Flags of the filter mode (the operation the table does not install): which registers it turns on.
constexpr uint32_t kFilterMode6030 = 0x4;
constexpr uint32_t kFilterMode6020And6028 = 0x2;
constexpr uint32_t kFilterMode6018 = 0x1;

AdlStatus Unavailable() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
}
AdlStatus AllocationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

// Every receive buffer, every receive WQE length and the transmit pool use this size: the OS
// maximum, capped at ADL_SEPRA_BUFFER_SIZE_LIMIT.
uint32_t BufferSize() {
  const uint32_t Largest = AdlOsGetMaxBufferSize();
  return Largest < ADL_SEPRA_BUFFER_SIZE_LIMIT ? Largest : ADL_SEPRA_BUFFER_SIZE_LIMIT;
}

uint32_t Smaller(uint32_t A, uint32_t B) { return A < B ? A : B; }

// The QP record of a queue, or null when the records do not exist.
ADL_SEPRA_QP *QueuePair(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // The bound is the fixed ADL_SEPRA_QUEUE_COUNT, not the configured TxQueueCount or RxQueueCount,
  // so callers that must honour the configured count check it themselves.
  if (Interface->QueuePairs == nullptr || Queue >= ADL_SEPRA_QUEUE_COUNT) return nullptr;
  return &Interface->QueuePairs[Queue];
}

// One port counter, read through the port's own window (each read clears it).
uint32_t ReadCounter(AdlAdapterHandle *Handle, uint32_t Offset) {
  // Stays 0 when the read fails, because the read's status is dropped.
  uint32_t Value = 0;
  (void)AdlReadIndirectRegister(
      Handle, ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * _AdlSepraPort(Handle) + Offset, &Value);
  return Value;
}

// Read-modify-write of a register shared by the ports: only this port's bit is ORed in (port 2
// adds 0x4), and the other ports' bits keep their values.
void SetPortBit(AdlAdapterHandle *Handle, uint32_t Register) {
  uint32_t Value = 0;
  (void)AdlReadIndirectRegister(Handle, Register, &Value);
  (void)AdlWriteIndirectRegister(Handle, Register, Value | 1u << _AdlSepraPort(Handle));
}

// A counter and the totals it goes into, in the order they are read; a pair is read low half
// first and counts as one 64-bit value.
struct CounterRow {
  uint32_t Low;
  uint32_t High;  // kNoRegister: a single 32-bit counter
  // Index into Statistics.Totals that this counter always adds to.
  uint32_t Total;
  // A second Totals index that also gets the value, so one read feeds both a per-counter total and
  // a sum.
  uint32_t Sum;  // kNoTotal: no sum
};

// Totals 11 and 12 collect the sum of every receive row and every transmit row.
constexpr uint32_t kReceiveSum = 11;
constexpr uint32_t kTransmitSum = 12;
constexpr CounterRow kTransmitCounters[] = {
    {ADL_SEPRA_CTR_FRAMES_SENT_LOW, ADL_SEPRA_CTR_FRAMES_SENT_HIGH, 14, kTransmitSum},
    {ADL_SEPRA_CTR_118, kNoRegister, 18, kTransmitSum},
    {ADL_SEPRA_CTR_138, kNoRegister, 15, kTransmitSum},
    {kTableEnd, kNoRegister, kNoTotal, kNoTotal},
};
constexpr CounterRow kReceiveCounters[] = {
    {ADL_SEPRA_CTR_FRAMES_RECEIVED_LOW, ADL_SEPRA_CTR_FRAMES_RECEIVED_HIGH, 2, kReceiveSum},
    {ADL_SEPRA_CTR_154, kNoRegister, 9, kReceiveSum},
    {ADL_SEPRA_CTR_17C, kNoRegister, 7, kReceiveSum},
    {ADL_SEPRA_CTR_180, kNoRegister, 0, kReceiveSum},
    {ADL_SEPRA_CTR_184, kNoRegister, 1, kReceiveSum},
    {ADL_SEPRA_CTR_188, kNoRegister, 10, kReceiveSum},
    {kTableEnd, kNoRegister, kNoTotal, kNoTotal},
};
// What a statistics read adds after the packet counts.
constexpr CounterRow kOtherCounters[] = {
    {ADL_SEPRA_CTR_110, kNoRegister, 17, kNoTotal},
    {ADL_SEPRA_CTR_114, kNoRegister, 16, kNoTotal},
    {ADL_SEPRA_CTR_14C, kNoRegister, 3, kNoTotal},
    {ADL_SEPRA_CTR_150, kNoRegister, 4, kNoTotal},
    {ADL_SEPRA_CTR_174, kNoRegister, 6, kNoTotal},
    {ADL_SEPRA_CTR_178, kNoRegister, 8, kNoTotal},
    {ADL_SEPRA_CTR_BYTES_RECEIVED_LOW, ADL_SEPRA_CTR_BYTES_RECEIVED_HIGH, 5, kNoTotal},
    {ADL_SEPRA_CTR_BYTES_SENT_LOW, ADL_SEPRA_CTR_BYTES_SENT_HIGH, 13, kNoTotal},
    {kTableEnd, kNoRegister, kNoTotal, kNoTotal},
};
// A clear reads these and drops what they say (the two the totals 6 and 8 come from are left).
constexpr uint32_t kClearedCounters[] = {
    ADL_SEPRA_CTR_110,          ADL_SEPRA_CTR_114,           ADL_SEPRA_CTR_14C,
    ADL_SEPRA_CTR_150,          ADL_SEPRA_CTR_BYTES_RECEIVED_LOW, ADL_SEPRA_CTR_BYTES_RECEIVED_HIGH,
    ADL_SEPRA_CTR_BYTES_SENT_LOW, ADL_SEPRA_CTR_BYTES_SENT_HIGH, ADL_SEPRA_CTR_FRAMES_SENT_LOW,
    ADL_SEPRA_CTR_FRAMES_SENT_HIGH, ADL_SEPRA_CTR_118,        ADL_SEPRA_CTR_138,
    ADL_SEPRA_CTR_FRAMES_RECEIVED_LOW, ADL_SEPRA_CTR_FRAMES_RECEIVED_HIGH, ADL_SEPRA_CTR_154,
    ADL_SEPRA_CTR_17C,          ADL_SEPRA_CTR_180,           ADL_SEPRA_CTR_184,
    ADL_SEPRA_CTR_188,          kTableEnd,
};

void AddCounters(AdlAdapterHandle *Handle, const CounterRow *Table) {
  uint64_t *Totals = _AdlSepraInterface(Handle)->Statistics.Totals;
  // Stops at the first row whose Low is kTableEnd, so each table needs its sentinel row.
  for (const CounterRow *Row = Table; Row->Low != kTableEnd; ++Row) {
    uint64_t Value = ReadCounter(Handle, Row->Low);
    // The low half is read before the high half. For example, low 0x10 and high 0x2 add
    // 0x200000010 to Totals[Total] and, when a sum is set, to Totals[Sum].
    if (Row->High != kNoRegister) Value += static_cast<uint64_t>(ReadCounter(Handle, Row->High)) << kHighHalfShift;
    Totals[Row->Total] += Value;
    if (Row->Sum != kNoTotal) Totals[Row->Sum] += Value;
  }
}

// Slot i's WQE always points at receive buffer i's bus address. The ring is raw memory, so the WQE
// is copied in at Slot * sizeof(Wqe). This needs at least Slot + 1 entries in
// ReceiveBufferBusAddresses.
void WriteReceiveWqe(ADL_SEPRA_QP &Qp, uint32_t Slot) {
  ADL_SEPRA_RECEIVE_WQE Wqe = {};
  Wqe.BufferLength = BufferSize();
  Wqe.BufferBusAddress = Qp.ReceiveBufferBusAddresses[Slot];
  memcpy(static_cast<uint8_t *>(Qp.RqRing) + Slot * sizeof(Wqe), &Wqe, sizeof(Wqe));
}

void WriteSendWqe(ADL_SEPRA_QP &Qp, const ADL_SEPRA_SEND_WQE &Wqe) {
  // Writes at the current producer index. The caller advances the index afterwards and rings the
  // doorbell if it wants to.
  memcpy(static_cast<uint8_t *>(Qp.SqRing) + Qp.SqProducerIndex * sizeof(Wqe), &Wqe, sizeof(Wqe));
}

ADL_SEPRA_SEND_WQE SendWqe(uint32_t Flags, uint32_t Length, uint64_t BufferBusAddress) {
  ADL_SEPRA_SEND_WQE Wqe = {};
  Wqe.Flags = Flags;
  Wqe.FrameLength = Length;
  // The length is stored twice: as is in FrameLength, and shifted left by
  // ADL_SEPRA_SEND_LENGTH_SHIFT in FrameLengthHigh.
  Wqe.FrameLengthHigh = Length << ADL_SEPRA_SEND_LENGTH_SHIFT;
  Wqe.BufferBusAddress = BufferBusAddress;
  return Wqe;
}

// A send queue the module can post on: its ring exists and so does its slot-buffer array.
bool CanPost(const ADL_SEPRA_QP *Qp) { return Qp != nullptr && Qp->SqRing != nullptr && Qp->SlotBuffers != nullptr; }

}  // namespace

// Resources.

AdlStatus AdlSepraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused) {
  (void)Unused;
  // Both the all-marker and 0 choose the default counts.
  const bool Default = Count == ADL_SEPRA_DEFAULT_COUNT_ALL || Count == 0;
  AdlStatus Status = ADL_SUCCESS;
  // The pool is made only once. A later call with another Count keeps the existing pool, but still
  // goes on to the slot array.
  if (Handle->TransmitBufferPool.Count == 0) {
    Status = _AdlAllocateTransmitBuffers(Handle, Default ? ADL_SEPRA_DEFAULT_TRANSMIT_BUFFERS : Count, BufferSize(), 0);
  }
  const AdlStatus Slots = _AdlSepraAllocateTransmitSlots(Handle, Count);
  // A slot-array failure is reported ahead of a pool failure.
  return Slots != ADL_SUCCESS ? Slots : Status;
}

AdlStatus _AdlSepraAllocateTransmitSlots(AdlAdapterHandle *Handle, uint32_t Count) {
  ADL_SEPRA_QP *Qp = QueuePair(Handle, _AdlSepraInterface(Handle)->CurrentTxQueue);
  // No queue-pair records means nothing to allocate. An existing array makes repeated calls return
  // success without reallocating.
  if (Qp == nullptr || Qp->SlotBuffers != nullptr) return ADL_SUCCESS;
  // The array is indexed by SQ slot: it covers the whole send queue whatever count is asked.
  uint32_t Slots = Count == ADL_SEPRA_DEFAULT_COUNT_ALL || Count == 0 ? ADL_SEPRA_DEFAULT_SLOTS : Count;
  if (Slots < ADL_SEPRA_QUEUE_ENTRIES) Slots = ADL_SEPRA_QUEUE_ENTRIES;
  // The size is computed in 64 bits. A product above UINT32_MAX leaves the array null, which
  // becomes AllocationFailed instead of a truncated allocation.
  const uint64_t Bytes = uint64_t{Slots} * sizeof(uint32_t);
  Qp->SlotBuffers = Bytes > UINT32_MAX ? nullptr
                                       : static_cast<uint32_t *>(AdlOsAllocateMemory(static_cast<uint32_t>(Bytes),
                                                                                    __FILE__, __LINE__));
  if (Qp->SlotBuffers == nullptr) return AllocationFailed();
  // Every slot starts with no pool buffer recorded.
  for (uint32_t Slot = 0; Slot < Slots; ++Slot) Qp->SlotBuffers[Slot] = ADL_NO_TRANSMIT_BUFFER;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused, uint32_t Queue) {
  (void)Unused;
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (Qp == nullptr) return Unavailable();
  if (Count == ADL_SEPRA_DEFAULT_COUNT_ALL || Count == 0) Count = ADL_SEPRA_DEFAULT_RECEIVE_BUFFERS;
  // RQ slot i always points at buffer i, so there are never fewer buffers than slots.
  if (Count < ADL_SEPRA_QUEUE_ENTRIES) Count = ADL_SEPRA_QUEUE_ENTRIES;
  // Checked after Count is adjusted: an existing set of buffers is kept even when its count
  // differs from the new Count.
  if (Qp->ReceiveBuffers != nullptr) return ADL_SUCCESS;

  AdlStatus Status = ADL_SUCCESS;
  const uint64_t Bytes = uint64_t{Count} * sizeof(uint64_t);
  if (Bytes <= UINT32_MAX) {
    Qp->ReceiveBufferBusAddresses =
        static_cast<uint64_t *>(AdlOsAllocateMemory(static_cast<uint32_t>(Bytes), __FILE__, __LINE__));
    Qp->ReceiveBuffers = static_cast<void **>(AdlOsAllocateMemory(static_cast<uint32_t>(Bytes), __FILE__, __LINE__));
  }
  // Zeroed at once: the freeing after a failure walks whatever array there is.
  if (Qp->ReceiveBufferBusAddresses != nullptr) memset(Qp->ReceiveBufferBusAddresses, 0, static_cast<size_t>(Bytes));
  if (Qp->ReceiveBuffers != nullptr) memset(Qp->ReceiveBuffers, 0, static_cast<size_t>(Bytes));
  if (Qp->ReceiveBufferBusAddresses == nullptr || Qp->ReceiveBuffers == nullptr) Status = AllocationFailed();
  // Recorded before any DMA buffer exists, so the free on failure walks all Count slots; slots
  // never filled are still zero from the memsets.
  Qp->ReceiveBufferCount = Count;
  // The Status test in the condition also skips the loop when an array allocation failed.
  for (uint32_t Slot = 0; Slot < Count && Status == ADL_SUCCESS; ++Slot) {
    void *Buffer = AdlAllocateDmaMemory(Handle, BufferSize(), ADL_SEPRA_RECEIVE_BUFFER_ALIGNMENT,
                                        &Qp->ReceiveBufferBusAddresses[Slot], __FILE__, __LINE__);
    if (Buffer == nullptr) {
      Status = AllocationFailed();
      AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "AdlSepraAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      break;
    }
    // Each buffer starts zeroed, so a received frame is not read alongside old bytes.
    memset(Buffer, 0, BufferSize());
    Qp->ReceiveBuffers[Slot] = Buffer;
  }
  // Any failure frees the whole queue, including DMA buffers already made. The queue is left with
  // no receive arrays and a count of 0.
  if (Status != ADL_SUCCESS) (void)_AdlSepraFreeReceiveResourcesOnQueue(Handle, Queue);
  return Status;
}

AdlStatus _AdlSepraAllocateDefaultReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Unused) {
  // Only queue 0 gets default receive buffers. Without queue-pair records there is nothing to do,
  // and that is success.
  if (_AdlSepraInterface(Handle)->QueuePairs == nullptr) return ADL_SUCCESS;
  return AdlSepraAllocateReceiveResources(Handle, Count, Unused, 0);
}

AdlStatus AdlSepraFreeTransmitResources(AdlAdapterHandle *Handle) {
  // The slot arrays, which hold pool-buffer indices, go before the pool itself.
  _AdlSepraFreeTransmitSlots(Handle);
  return _AdlFreeTransmitBuffers(Handle);
}

void _AdlSepraFreeTransmitSlots(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->QueuePairs == nullptr) return;
  // Frees the slot arrays of every configured transmit queue, not just the current one.
  for (uint32_t Queue = 0; Queue < Interface->TxQueueCount; ++Queue) {
    ADL_SEPRA_QP &Qp = Interface->QueuePairs[Queue];
    AdlOsFreeMemory(Qp.SlotBuffers, __FILE__, __LINE__);
    Qp.SlotBuffers = nullptr;
  }
}

AdlStatus _AdlSepraFreeReceiveResourcesOnQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (Qp == nullptr) return Unavailable();
  if (Qp->ReceiveBuffers != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "Freeing RX buffers.\n");
    // Walks ReceiveBufferCount slots, the count that allocation recorded even when the allocation
    // failed partway.
    for (uint32_t Slot = 0; Slot < Qp->ReceiveBufferCount; ++Slot) {
      AdlFreeDmaMemory(Handle, Qp->ReceiveBuffers[Slot], __FILE__, __LINE__);
      Qp->ReceiveBuffers[Slot] = nullptr;
      if (Qp->ReceiveBufferBusAddresses != nullptr) Qp->ReceiveBufferBusAddresses[Slot] = 0;
    }
  }
  AdlOsFreeMemory(Qp->ReceiveBuffers, __FILE__, __LINE__);
  AdlOsFreeMemory(Qp->ReceiveBufferBusAddresses, __FILE__, __LINE__);
  Qp->ReceiveBuffers = nullptr;
  Qp->ReceiveBufferBusAddresses = nullptr;
  // Reset so that the next allocation on this queue starts from nothing.
  Qp->ReceiveBufferCount = 0;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraFreeReceiveResources(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->QueuePairs == nullptr) return ADL_SUCCESS;
  for (uint32_t Queue = 0; Queue < Interface->RxQueueCount; ++Queue) {
    (void)_AdlSepraFreeReceiveResourcesOnQueue(Handle, Queue);
  }
  return ADL_SUCCESS;
}

// Current queues and counts.

AdlStatus AdlSepraSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Both a queue past TxQueueCount and a missing record set are reported as a bad parameter.
  if (Queue >= Interface->TxQueueCount || Interface->QueuePairs == nullptr) return ADL_INVALID_PARAMETER;
  Interface->CurrentTxQueue = Queue;
  const AdlStatus Status = AdlSepraAllocateTransmitResources(Handle, ADL_SEPRA_DEFAULT_COUNT_ALL, 0);
  // The allocation status is returned only when the selected queue has no ContextBlock. Otherwise
  // the answer is success.
  return Interface->QueuePairs[Queue].ContextBlock != nullptr ? ADL_SUCCESS : Status;
}

// A queue that does not exist is a bad argument, not a bad handle.
AdlStatus AdlSepraSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Queue >= Interface->RxQueueCount || Interface->QueuePairs == nullptr) return ADL_INVALID_PARAMETER;
  Interface->CurrentRxQueue = Queue;
  // A count of 0 chooses the default number of receive buffers.
  return AdlSepraAllocateReceiveResources(Handle, 0, 0, Queue);
}

uint32_t AdlSepraGetTxQueueCount(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->TxQueueCount; }

uint32_t AdlSepraGetRxQueueCount(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->RxQueueCount; }

AdlStatus AdlSepraGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  *Count = 0;
  // Reports the current transmit queue's SQ size. *Count was set to 0 first, so a missing queue
  // leaves 0.
  const ADL_SEPRA_QP *Qp = QueuePair(Handle, _AdlSepraInterface(Handle)->CurrentTxQueue);
  if (Qp == nullptr) return Unavailable();
  *Count = Qp->SqEntryCount;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  (void)Handle;
  (void)Queue;
  *Count = ADL_SEPRA_QUEUE_ENTRIES;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Receive queue n uses completion-queue record n + ADL_SEPRA_NIC_CQ_INDEX.
  const uint32_t Index = Queue + ADL_SEPRA_NIC_CQ_INDEX;
  if (Interface->CompletionQueues == nullptr || Index >= ADL_SEPRA_CQ_RECORDS) return Unavailable();
  const ADL_SEPRA_CQ &Cq = Interface->CompletionQueues[Index];
  if (Cq.CqeRing == nullptr) return Unavailable();
  // Scans the whole CQE ring and adds to *Count without resetting it, so the caller sets the start
  // value. Three valid receive CQEs, one with an error and one send CQE add 3.
  for (uint32_t Entry = 0; Entry < Cq.EntryCount; ++Entry) {
    ADL_SEPRA_NIC_CQE Cqe;
    memcpy(&Cqe, static_cast<const uint8_t *>(Cq.CqeRing) + Entry * sizeof(Cqe), sizeof(Cqe));
    // Any nonzero error field skips the entry, as does a missing valid bit.
    const uint32_t Error = Cqe.Status >> ADL_SEPRA_NIC_CQE_ERROR_SHIFT & ADL_SEPRA_NIC_CQE_ERROR_MASK;
    if ((Cqe.Status & ADL_SEPRA_CQE_VALID) == 0 || Error != 0) continue;
    if ((Cqe.Status & ADL_SEPRA_NIC_CQE_SEND) != 0) {
      AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL, "%s", "Transmit CQE found\n");
    } else {
      AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "%s", "Receive CQE found\n");
      ++*Count;
    }
  }
  return ADL_SUCCESS;
}

// Units, filters and the receive ring at start.

AdlStatus AdlSepraSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)AdlWriteIndirectRegister(Handle,
                                 ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * _AdlSepraPort(Handle) +
                                     ADL_SEPRA_PORT_TRANSMIT_ENABLE,
                                 Enable != 0 ? 1 : 0);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  (void)AdlWriteIndirectRegister(Handle,
                                 ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * _AdlSepraPort(Handle) +
                                     ADL_SEPRA_PORT_RECEIVE_ENABLE,
                                 Enable != 0 ? 1 : 0);
  return ADL_SUCCESS;
}

void _AdlSepraSetupReceiveFilters(AdlAdapterHandle *Handle) {
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_CONTROL, ADL_SEPRA_FILTER_CONTROL_VALUE);
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_ACCEPT);

  uint8_t M[kStationAddressBytes] = {};
  (void)AdlSepraReadAdapterMacAddress(Handle, M);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_STATION_ADDRESS_LOW,
                                 uint32_t{M[2]} << 3 * kByteBits | uint32_t{M[3]} << 2 * kByteBits |
                                     uint32_t{M[4]} << kByteBits | M[5]);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_STATION_ADDRESS_HIGH,
                                 (uint32_t{M[0]} << kByteBits | M[1]) | ADL_SEPRA_STATION_ADDRESS_ENABLE);

  // After 6030 and again after 6018, the control value is rewritten and 6070 and 6078 are zeroed.
  // The accept bit is set three times, and each of these writes keeps this sequence.
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_6030);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_CONTROL, ADL_SEPRA_FILTER_CONTROL_VALUE);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6070, 0);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6078, 0);

  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_ACCEPT);
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_6020);
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_6028);
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_6018);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6070, 0);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6078, 0);
  SetPortBit(Handle, ADL_SEPRA_IND_FILTER_ACCEPT);
}

// Every RQ slot gets its WQE; the controller is told of two fewer than the ring holds.
AdlStatus _AdlSepraPostReceiveBuffers(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  // Without its ring or its buffers (a caller freed them) the queue has nothing to post.
  if (Qp == nullptr || Qp->RqRing == nullptr || Qp->ReceiveBufferBusAddresses == nullptr) return Unavailable();
  // The producer and consumer indices are reset together with the WQEs, so the next receive reads
  // slot 0, the first WQE written.
  Qp->Posted = 0;
  for (uint32_t Slot = 0; Slot < Qp->RqEntryCount; ++Slot) WriteReceiveWqe(*Qp, Slot);
  Qp->RqPostIndex = 0;
  Qp->ReceiveConsumeIndex = 0;
  // The doorbell carries the fixed ADL_SEPRA_RECEIVE_POST_COUNT, not RqEntryCount.
  _AdlSepraRingReceiveDoorbell(Handle, Qp->QpId, ADL_SEPRA_RECEIVE_POST_COUNT);
  return ADL_SUCCESS;
}

// Only queue 0's receive ring is posted at start; other queues are posted separately.
AdlStatus _AdlSepraSetupTransmitReceive(AdlAdapterHandle *Handle) { return _AdlSepraPostReceiveBuffers(Handle, 0); }

// Transmit.

// Without a free pool buffer nothing is posted: the caller learns it has to wait for
// confirmations (the generic resource count tells it beforehand).
AdlStatus _AdlSepraPostTransmit(AdlAdapterHandle *Handle, uint32_t Queue, const void *Data, uint32_t Length,
                                uint32_t Flags) {
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (!CanPost(Qp) || Handle->TransmitBufferPool.Count == 0) return Unavailable();
  // The frame is copied into one pool buffer: a longer one would run past it.
  if ((Data == nullptr && Length != 0) || Length > Handle->TransmitBufferPool.BufferSize) return ADL_INVALID_PARAMETER;
  // Takes a pool buffer for this queue, or reports none free.
  const uint32_t Buffer = _AdlGetNextTransmitBuffer(Handle, Queue);
  if (Buffer == ADL_NO_TRANSMIT_BUFFER) return Unavailable();
  const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Buffer];
  if (Length != 0) memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Entry.VirtualAddress)), Data, Length);
  // Records which pool buffer the slot being written uses, before the index moves on.
  Qp->SlotBuffers[Qp->SqProducerIndex] = Buffer;
  // A completion is asked for only when the caller passes ADL_SEPRA_FLAG_CONFIRM.
  WriteSendWqe(*Qp, SendWqe((Flags & ADL_SEPRA_FLAG_CONFIRM) != 0 ? ADL_SEPRA_SEND_COMPLETION_REQUESTED : 0, Length,
                            Entry.PhysicalAddress));
  // The WQE is at the old producer index when the doorbell rings, and the index advances only
  // afterwards.
  _AdlSepraRingSendDoorbell(Handle, Qp->QpId, 1);
  // Wraps around the ring: with 64 entries, index 63 goes to 0.
  Qp->SqProducerIndex = (Qp->SqProducerIndex + 1) % Qp->SqEntryCount;
  ++Qp->OutstandingSends;
  return ADL_SUCCESS;
}

// The caller's time-out does not change the wait: the confirmation polls for its own fixed time.
AdlStatus AdlSepraTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                                uint32_t Timeout, uint32_t *Flags) {
  (void)Timeout;
  // A confirmation is always asked for, together with any flags the caller passes.
  uint32_t Requested = ADL_SEPRA_FLAG_CONFIRM;
  if (Flags != nullptr) Requested |= *Flags;
  const AdlStatus Status = _AdlSepraPostTransmit(Handle, Queue, Data, Length, Requested);
  if (Status != ADL_SUCCESS) return Status;
  // Waits for one transmit completion on the port's NIC base.
  return _AdlSepraCheckTransmitCompletion(Handle, _AdlSepraNicBase(_AdlSepraPort(Handle)), 1);
}

AdlStatus AdlSepraTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                      uint32_t *Status) {
  // Goes through the generic AdlTransmitDataAndConfirmOnQueue with the default time-out. The
  // caller's Status pointer is passed on as that call's flags argument.
  return AdlTransmitDataAndConfirmOnQueue(Handle, Queue, Data, Length, ADL_DEFAULT_CONFIRM_TIMEOUT, Status);
}

// Every WQE of one call points at the same pool buffer, which ends holding the last packet
// copied; each later confirmation drops one use of it.
AdlStatus AdlSepraLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count) {
  uint32_t Free = 0;
  (void)AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
  // With no free transmit resources nothing is loaded, *Count is left as it was, and the answer is
  // success.
  if (Free == 0) return ADL_SUCCESS;
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (!CanPost(Qp)) return Unavailable();
  const uint32_t Buffer = _AdlGetNextTransmitBuffer(Handle, Queue);
  if (Buffer == ADL_NO_TRANSMIT_BUFFER) return Unavailable();
  *Count = *Count == ADL_SEPRA_DEFAULT_COUNT_ALL ? Qp->SqEntryCount : Smaller(*Count, Free);

  const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Buffer];
  auto *Shared = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(Entry.VirtualAddress));
  // Built once and written unchanged into every slot, because every packet uses the same buffer
  // and length.
  const ADL_SEPRA_SEND_WQE Wqe = SendWqe(ADL_SEPRA_SEND_COMPLETION_REQUESTED, PacketSize, Entry.PhysicalAddress);
  const auto *From = static_cast<const uint8_t *>(Source);
  uint32_t Offset = 0;
  for (uint32_t Packet = 0; Packet < *Count && Packet < Qp->SqEntryCount; ++Packet) {
    // The source wraps. With SourceLength 3000 and PacketSize 1000, the offsets run 0, 1000, 2000,
    // 0 and so on.
    if (Offset >= SourceLength) Offset = 0;
    AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  static_cast<int>(Offset), static_cast<int>(Qp->SqProducerIndex), static_cast<int>(PacketSize));
    memcpy(Shared, From + Offset, PacketSize);
    // The first packet uses the reference taken by _AdlGetNextTransmitBuffer, and each later one
    // adds a reference.
    if (Packet > 0) (void)_AdlReferenceTransmitBuffer(Handle, Buffer, Queue);
    Qp->SlotBuffers[Qp->SqProducerIndex] = Buffer;
    // No doorbell is rung here: the WQEs stay unannounced until AdlSepraSendPackets rings for
    // them.
    WriteSendWqe(*Qp, Wqe);
    Qp->SqProducerIndex = (Qp->SqProducerIndex + 1) % Qp->SqEntryCount;
    Offset += PacketSize;
  }
  return ADL_SUCCESS;
}

// A full send queue is never handed over: one packet fewer than the ring holds goes.
AdlStatus AdlSepraSendPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Source, uint32_t SourceLength,
                              uint32_t PacketSize, uint32_t *Count) {
  AdlStatus Status = ADL_SUCCESS;
  if (Source != nullptr) {
    // Loads through the generic AdlLoadPackets, which also trims *Count.
    Status = AdlLoadPackets(Handle, Queue, Source, SourceLength, PacketSize, Count);
    AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "Packet Count from AdlLoadPackets = %d\n", static_cast<int>(*Count));
  } else {
    // Without a source the WQEs were loaded earlier. Only the count is capped by the free
    // resources.
    uint32_t Free = 0;
    (void)AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
    *Count = Smaller(*Count, Free);
    AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "Packet Count = %d\n", static_cast<int>(*Count));
  }
  if (Status != ADL_SUCCESS) return Status;
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (Qp == nullptr || Qp->SqRing == nullptr) return Unavailable();
  if (*Count == Qp->SqEntryCount) --*Count;
  // One doorbell per packet, each for a single WQE, and each counted as an outstanding send.
  for (uint32_t Packet = 0; Packet < *Count && Packet < Qp->SqEntryCount; ++Packet) {
    _AdlSepraRingSendDoorbell(Handle, Qp->QpId, 1);
    ++Qp->OutstandingSends;
  }
  return ADL_SUCCESS;
}

// Receive.

AdlStatus AdlSepraReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                           uint32_t *Status) {
  (void)Status;
  AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "%s", "In AdlReceiveDataAndDescriptorOnQueue function\n");
  ADL_SEPRA_QP *Qp = QueuePair(Handle, Queue);
  if (Qp == nullptr || Qp->RqRing == nullptr || Qp->ReceiveBuffers == nullptr) return Unavailable();
  uint32_t Frame = 0;
  // Frame receives the completed frame's length. Any failure returns before the consume index
  // moves.
  const AdlStatus Result = _AdlSepraCheckReceiveCompletion(Handle, _AdlSepraNicBase(_AdlSepraPort(Handle)), &Frame);
  if (Result != ADL_SUCCESS) return Result;
  const uint32_t Slot = Qp->ReceiveConsumeIndex;
  // Advances even when nothing is copied, so a call without a buffer drops the frame but still
  // uses up its slot.
  Qp->ReceiveConsumeIndex = (Qp->ReceiveConsumeIndex + 1) % Qp->RqEntryCount;
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    // Copies the smallest of the caller's room, the frame length and MaxPacketSize. 2048, 1514 and
    // 9018 give 1514.
    const uint32_t Taken = Smaller(Smaller(*Length, Frame), Handle->MaxPacketSize);
    *Length = Taken;
    memcpy(Buffer, Qp->ReceiveBuffers[Slot], Taken);
    // The whole buffer is cleared, not just the bytes copied, before the slot goes back.
    memset(Qp->ReceiveBuffers[Slot], 0, BufferSize());
    AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "%d) Length of packet = %d\n", static_cast<int>(Slot),
                  static_cast<int>(Frame));
  }
  // Hands exactly one slot back to the controller per received frame.
  _AdlSepraRingReceiveDoorbell(Handle, Qp->QpId, 1);
  return ADL_SUCCESS;
}

// Statistics.

AdlStatus AdlSepraUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  if (Transmit == kCountsRequested) AddCounters(Handle, kTransmitCounters);
  if (Receive == kCountsRequested) AddCounters(Handle, kReceiveCounters);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraGetStatistics(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  AdlStatus Result = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // A short buffer replaces the invalid-handle status, so a call that fails both checks reports
  // not enough space. Neither check touches the statistics.
  const bool TooSmall = Length < ADL_SEPRA_STATISTICS_BYTES;
  if (TooSmall) Result = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || TooSmall) return Result;
  (void)AdlSepraUpdatePacketCounts(Handle, kCountsRequested, kCountsRequested);
  AddCounters(Handle, kOtherCounters);
  // Only ADL_SEPRA_STATISTICS_BYTES of the statistics record are copied out.
  memcpy(Buffer, &_AdlSepraInterface(Handle)->Statistics, ADL_SEPRA_STATISTICS_BYTES);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraClearStatistics(AdlAdapterHandle *Handle) {
  // The values read are dropped; reading is what empties each counter before the totals are
  // zeroed.
  for (const uint32_t *Counter = kClearedCounters; *Counter != kTableEnd; ++Counter) (void)ReadCounter(Handle, *Counter);
  memset(&_AdlSepraInterface(Handle)->Statistics, 0, sizeof(ADL_SEPRA_STATISTICS));
  return ADL_SUCCESS;
}

// Operations the table does not install.

AdlStatus _AdlSepraGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  *Count = 0;
  const ADL_SEPRA_QP *Qp = QueuePair(Handle, _AdlSepraInterface(Handle)->CurrentRxQueue);
  if (Qp == nullptr) return Unavailable();
  *Count = Qp->RqEntryCount;
  return ADL_SUCCESS;
}

uint32_t _AdlSepraGetCurrentTxQueue(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->CurrentTxQueue; }

uint32_t _AdlSepraGetCurrentRxQueue(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->CurrentRxQueue; }

AdlStatus _AdlSepraSetReceiveFilterMode(AdlAdapterHandle *Handle, uint32_t Flags) {
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6020, 0);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6028, 0);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6018, 0);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6030, 0);
  // All four registers were cleared first, so any flag not given ends off. Flags 0x5 turns on 6030
  // and 6018 and leaves 6020 and 6028 off.
  if ((Flags & kFilterMode6030) != 0) (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6030, 1);
  if ((Flags & kFilterMode6020And6028) != 0) {
    (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6020, 1);
    (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6028, 1);
  }
  if ((Flags & kFilterMode6018) != 0) (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6018, 1);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraEnableAllReceiveFilters(AdlAdapterHandle *Handle) {
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6020, 1);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6028, 1);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6018, 1);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_6030, 1);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_5800, ADL_SEPRA_FILTER_5800_ALL);
  return ADL_SUCCESS;
}

// Three operations that do nothing and answer success.
AdlStatus _AdlSepraReturnZero1(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}
AdlStatus _AdlSepraReturnZero2(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}
AdlStatus _AdlSepraReturnZero3(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraPulseFilter5800(AdlAdapterHandle *Handle, uint8_t Enable) {
  // A nonzero Enable writes 1 and then 0; otherwise only 0 is written. Either way the register
  // ends at 0.
  if (Enable != 0) (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_5800, 1);
  (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_FILTER_5800, 0);
  return ADL_SUCCESS;
}
