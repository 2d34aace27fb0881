// The gigabit module's queues: allocation, programming and release of the rings and receive
// buffers, the current queues and the small queue operations of the adapter API.
#include <cstring>
#include <initializer_list>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_txrx.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"

namespace {

// Alignments handed to AdlAllocateDmaMemory: descriptor rings start on 4096-byte boundaries, the
// head write-back dword on 16, and each receive buffer or pool buffer on 256.
constexpr uint32_t kRingAlignment = 4096, kWriteBackAlignment = 16, kBufferAlignment = 256;
// kDefaultTxCount is used when one queue's allocation gets 0 or 0xFFFFFFFF. On a default request
// for the whole set, queue 0 asks for 32 descriptors, every other queue for 8, and an empty pool
// for 64 buffers.
constexpr uint32_t kDefaultTxCount = 64, kStartTxQueue0 = 32, kStartTxOthers = 8, kStartPool = 64;
// Default receive descriptor counts when the caller passes 0 or 0xFFFFFFFF: 64 for queue 0 and 16
// for any other queue.
constexpr uint32_t kDefaultRxQueue0 = 64, kDefaultRxOthers = 16;
// _AdlGavraSetupRxControl ORs kRctlSet into RCTL on every call. kRctlSizeExtension is the bit the
// size codes below carry for their larger sizes. kRctlLongPacketBits are cleared for types from
// GVJO up to GVNI.
constexpr uint32_t kRctlEnable = 0x2u, kRctlSet = 0x04000020u, kRctlSizeExtension = 0x02000000u, kRctlLongPacketBits = 0xC00u;
// Per-queue VMOLR registers sit 4 bytes apart from kVmolr, so queue 2 uses 0x5AD8.
constexpr uint32_t kRfctlExtended = 0x8000u, kRfctl = 0x5008u;
constexpr uint32_t kVmolr = 0x5AD0u, kVmolrBits = 0x59010000u;
constexpr uint32_t kSrrctlMask = 0xF9FFC0FFu, kSrrctlTypeShift = 25, kSrrctlDropEnable = 0x80000000u;
constexpr uint32_t kTctlDefaults = 0x0003F0F8u, kTctlChipset = 0x10000000u, kTipg = 0x0410u;
constexpr uint32_t kTipgOld = 0x00A0080Au, kTipgCopper = 0x00602008u, kTipgOther = 0x00602009u;
constexpr uint32_t kArbitration = 0x3840u, kArbitrationEnable = 0x400u, kArbitrationLow = 0x3u;
constexpr uint32_t kMrqcAnyBit = 0x3u;
// The pool's "allocated less than requested", which still counts as success.
constexpr uint32_t kPartialPool = 0xC86A202Eu;

// Gives the module's interface block only for a handle that passes validation; every caller turns
// the nullptr into the invalid-handle status before touching queues.
ADL_GAVRA_ADAPTER_INTERFACE *Block(AdlAdapterHandle *Handle) {
  return AdlIsHandleValid(Handle, __FILE__, __LINE__) ? _AdlGavraInterface(Handle) : nullptr;
}

// The write status is dropped, so register programming in this file never fails on its own.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

constexpr uint32_t kAllocationFailed = 0x2013;
AdlStatus AllocationFailed() { return _AdlGavraError(kAllocationFailed, "Resource allocation failed"); }
AdlStatus NotSupported() {
  return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
}
AdlStatus Unavailable() { return _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }

// RCTL's buffer-size bits (with the size extension, bit 25) for a receive buffer of Size bytes.
struct SizeCodeRow {
  // Size is an exact receive buffer size in bytes; Code is the value ORed into RCTL for it.
  uint32_t Size, Code;
};
// The table ends at the row whose Size is 0. The 16384, 8192 and 4096 codes include the 0x02000000
// size-extension bit; 2048 adds no bits at all.
constexpr SizeCodeRow kSizeCodes[] = {{16384, 0x02010000u}, {8192, 0x02020000u}, {4096, 0x02030000u},
                                      {2048, 0},            {1024, 0x00010000u}, {512, 0x00020000u},
                                      {0, 0}};
constexpr uint32_t kOtherSizeCode = 0x00030000u;
// Only exact sizes match. For example, 3000 falls through every row and gets kOtherSizeCode, the
// same as 4096 would without its row.
uint32_t SizeCode(uint32_t Size) {
  for (const SizeCodeRow *Row = kSizeCodes; Row->Size != 0; ++Row)
    if (Row->Size == Size) return Row->Code;
  return kOtherSizeCode;  // other sizes, above 4096 or below 512
}

// Rounds a descriptor count up to the next multiple of ADL_GAVRA_DESCRIPTOR_COUNT_STEP; with a
// step of 8, 100 gives 104 and 0 gives 0. Counts near 2^32 would wrap, so callers reject counts
// above ADL_GAVRA_MAX_DESCRIPTORS first.
uint32_t RoundUp(uint32_t Count) {
  return (Count + ADL_GAVRA_DESCRIPTOR_COUNT_STEP - 1) / ADL_GAVRA_DESCRIPTOR_COUNT_STEP * ADL_GAVRA_DESCRIPTOR_COUNT_STEP;
}

// Releases a transmit queue's ring, head write-back dword and buffer-index array, and nulls each
// pointer. It accepts a nullptr control and queues that are already partly or wholly freed.
// Because the pointers are nulled, a later allocation sees an empty queue and rebuilds it.
void _AdlGavraFreeTransmitQueue(AdlAdapterHandle *Handle, TxControl *Control) {
  if (Control == nullptr) return;
  if (Control->Ring != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Freeing TX descriptors.\n");
    AdlFreeDmaMemory(Handle, Control->Ring, __FILE__, __LINE__);
  }
  Control->Ring = nullptr;
  Control->RingPhysicalAddress = 0;
  if (Control->HeadWriteBack != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Freeing TX Head write-back memory.\n");
    AdlFreeDmaMemory(Handle, Control->HeadWriteBack, __FILE__, __LINE__);
  }
  Control->HeadWriteBack = nullptr;
  Control->HeadWriteBackPhysicalAddress = 0;
  if (Control->BufferIndexes != nullptr) AdlOsFreeMemory(Control->BufferIndexes, __FILE__, __LINE__);
  Control->BufferIndexes = nullptr;
}

// Read-modify-write of one register.
void ProgramRegister(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  Write(Handle, Offset, (_AdlGavraReadMac32(Handle, Offset) & ~Clear) | Set);
}

// Programs one queue block's base and length. The 64-bit physical address is split into low and
// high dwords, and the length register gets bytes, not descriptors. For example, 64 descriptors
// give 64 * ADL_GAVRA_DESCRIPTOR_BYTES.
void WriteBase(AdlAdapterHandle *Handle, uint32_t BlockOffset, uint64_t Physical, uint32_t Count) {
  Write(Handle, BlockOffset + ADL_GAVRA_QUEUE_BASE_LOW, static_cast<uint32_t>(Physical));
  Write(Handle, BlockOffset + ADL_GAVRA_QUEUE_BASE_HIGH, static_cast<uint32_t>(Physical >> 32));
  Write(Handle, BlockOffset + ADL_GAVRA_QUEUE_LENGTH, Count * ADL_GAVRA_DESCRIPTOR_BYTES);
}

}  // namespace

// Queues below ADL_GAVRA_LOW_QUEUES use the low block plus one stride per queue. Higher queues use
// the high block, with the high stride multiplied by the full queue number.
uint32_t _AdlGavraRxBlock(uint32_t Queue) {
  return Queue < ADL_GAVRA_LOW_QUEUES ? ADL_GAVRA_RX_BLOCK + ADL_GAVRA_BLOCK_STRIDE * Queue
                                      : ADL_GAVRA_RX_HIGH_BLOCK + ADL_GAVRA_HIGH_STRIDE * Queue;
}

uint32_t _AdlGavraTxBlock(uint32_t Queue) {
  return Queue < ADL_GAVRA_LOW_QUEUES ? ADL_GAVRA_TX_BLOCK + ADL_GAVRA_BLOCK_STRIDE * Queue
                                      : ADL_GAVRA_TX_HIGH_BLOCK + ADL_GAVRA_HIGH_STRIDE * Queue;
}

// Receive buffers are the smaller of the OS limit and ADL_GAVRA_MAX_BUFFER. The same value sizes
// the allocations and feeds the RCTL and SRRCTL size fields, so both stay in step.
uint32_t _AdlGavraBufferSize(void) {
  const uint32_t Size = AdlOsGetMaxBufferSize();
  return Size < ADL_GAVRA_MAX_BUFFER ? Size : ADL_GAVRA_MAX_BUFFER;
}

// Builds one transmit queue. If the queue already has a ring, the ring, its count and its index
// array are kept. Only a missing head write-back dword is then added, and only for types from GVNI
// on. Any failure releases the whole queue, including parts from earlier calls, so callers never
// see a half-built queue.
AdlStatus AdlGavraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, TxControl *Control) {
  if (Count == 0 || Count == 0xFFFFFFFFu) Count = kDefaultTxCount;
  // A larger count wraps when rounded up and overflows the ring length register.
  if (Count > ADL_GAVRA_MAX_DESCRIPTORS) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Control->Ring == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "AdlGavraAllocateTransmitResources: AllocationAmount is %d", Count);
    // DescriptorCount is stored rounded up, and both the ring size and the index array follow it.
    // For example, a request of 30 with a step of 8 gets 32 descriptors.
    Control->DescriptorCount = RoundUp(Count);
    Control->Ring = AdlAllocateDmaMemory(Handle, Control->DescriptorCount * ADL_GAVRA_DESCRIPTOR_BYTES, kRingAlignment,
                                         &Control->RingPhysicalAddress, __FILE__, __LINE__);
    // The zero-count check comes after the allocation call, so the failure path also frees
    // whatever ring came back.
    if (Control->DescriptorCount == 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "TX descriptor count is zero - skipping allocation.\n");
      Status = AllocationFailed();
    } else if (Control->Ring == nullptr) {
      Status = AllocationFailed();
    } else {
      // One int32 index per descriptor; _AdlGavraSetupTransmitStructuresPerQueue resets all of
      // them to -1.
      Control->BufferIndexes = static_cast<int32_t *>(
          AdlOsAllocateMemory(Control->DescriptorCount * sizeof(int32_t), __FILE__, __LINE__));
      if (Control->BufferIndexes == nullptr) Status = AllocationFailed();
    }
  }
  // Only types from GVNI on get the 4-byte head write-back target. It is allocated once and
  // survives later calls for the same queue.
  if (Status == ADL_SUCCESS && Control->HeadWriteBack == nullptr && _AdlGavraType(Handle) >= ADL_GAVRA_GVNI) {
    Control->HeadWriteBack = static_cast<uint32_t *>(AdlAllocateDmaMemory(
        Handle, sizeof(uint32_t), kWriteBackAlignment, &Control->HeadWriteBackPhysicalAddress, __FILE__, __LINE__));
    if (Control->HeadWriteBack == nullptr) Status = AllocationFailed();
  }
  if (Status != ADL_SUCCESS) {
    _AdlGavraFreeTransmitQueue(Handle, Control);
    return Status;
  }
  return ADL_SUCCESS;
}

// Allocates the shared transmit buffer pool if it is empty, then every transmit queue; Value is
// ignored. A default request sizes the pool at 64 buffers. Otherwise the pool gets Count buffers,
// each ADL_GAVRA_MAX_BUFFER bytes. A partial pool is accepted and allocation goes on.
AdlStatus _AdlGavraAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value) {
  (void)Value;
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  const bool Defaults = Count == 0 || Count == 0xFFFFFFFFu;
  if (!Defaults && Count > ADL_GAVRA_MAX_DESCRIPTORS) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Handle->TransmitBufferPool.Count == 0) {
    Status = _AdlAllocateTransmitBuffers(Handle, Defaults ? kStartPool : Count, ADL_GAVRA_MAX_BUFFER, kBufferAlignment);
    if (Status != ADL_SUCCESS && Status != kPartialPool) return Status;
  }
  // With no queue array, the pool's status is the result, and that can be the partial-pool code
  // rather than ADL_SUCCESS.
  if (Gavra->TransmitQueues == nullptr) return Status;
  // A queue that could not be allocated ends the call with its failure: a later queue's success
  // must not report the set as allocated while queue 0 has no ring.
  for (uint32_t Queue = 0; Queue < Gavra->TransmitQueueCount; ++Queue) {
    // A default request gives queue 0 32 descriptors and the others 8 each. An explicit Count
    // applies to every queue. Queues that already have rings keep them whatever is asked here.
    const uint32_t QueueCount = Defaults ? (Queue == 0 ? kStartTxQueue0 : kStartTxOthers) : Count;
    Status = AdlGavraAllocateTransmitResources(Handle, QueueCount, &Gavra->TransmitQueues[Queue]);
    if (Status != ADL_SUCCESS) return Status;
  }
  return Status;
}

// Frees one receive queue's ring, buffers, address arrays and descriptor shadow, then zeroes both
// counts. It walks BufferCount slots and skips null ones, which works after a part-way allocation
// because the allocator nulls the whole pointer array first. Out-of-range queues or a missing
// queue array give ADL_INVALID_PARAMETER.
AdlStatus _AdlGavraFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->ReceiveQueues == nullptr || Queue >= Gavra->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  RxControl &Control = Gavra->ReceiveQueues[Queue];
  if (Control.Ring != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Freeing RX descriptors.\n");
    AdlFreeDmaMemory(Handle, Control.Ring, __FILE__, __LINE__);
    Control.Ring = nullptr;
    Control.RingPhysicalAddress = 0;
  }
  if (Control.BufferVirtualAddresses != nullptr) {
    for (uint32_t Index = 0; Index < Control.BufferCount; ++Index) {
      if (Control.BufferVirtualAddresses[Index] == nullptr) continue;
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Freeing RX buffers.\n");
      AdlFreeDmaMemory(Handle, Control.BufferVirtualAddresses[Index], __FILE__, __LINE__);
      Control.BufferVirtualAddresses[Index] = nullptr;
      if (Control.BufferPhysicalAddresses != nullptr) Control.BufferPhysicalAddresses[Index] = 0;
    }
    AdlOsFreeMemory(Control.BufferVirtualAddresses, __FILE__, __LINE__);
    Control.BufferVirtualAddresses = nullptr;
  }
  if (Control.BufferPhysicalAddresses != nullptr) AdlOsFreeMemory(Control.BufferPhysicalAddresses, __FILE__, __LINE__);
  Control.BufferPhysicalAddresses = nullptr;
  if (Control.DescriptorShadow != nullptr) AdlOsFreeMemory(Control.DescriptorShadow, __FILE__, __LINE__);
  Control.DescriptorShadow = nullptr;
  Control.DescriptorCount = 0;
  Control.BufferCount = 0;
  return ADL_SUCCESS;
}

// Builds one receive queue: the ring, a host-memory shadow of the same size, the two address
// arrays and one zeroed DMA buffer per descriptor. A ring or buffer array already present is kept.
// Any failure frees the whole queue and returns the allocation-failed status.
AdlStatus AdlGavraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->ReceiveQueues == nullptr || Queue >= Gavra->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  // Defaults apply before the maximum check, so 0 on queue 3 becomes 16 descriptors, rounded up
  // like any other count.
  if (Count == 0 || Count == 0xFFFFFFFFu) Count = Queue == 0 ? kDefaultRxQueue0 : kDefaultRxOthers;
  if (Count > ADL_GAVRA_MAX_DESCRIPTORS) return ADL_INVALID_PARAMETER;
  RxControl &Control = Gavra->ReceiveQueues[Queue];
  bool Failed = false;
  if (Control.Ring == nullptr) {
    Control.DescriptorCount = RoundUp(Count);
    const uint32_t Bytes = Control.DescriptorCount * ADL_GAVRA_DESCRIPTOR_BYTES;
    Control.Ring = AdlAllocateDmaMemory(Handle, Bytes, kRingAlignment, &Control.RingPhysicalAddress, __FILE__, __LINE__);
    // The shadow is requested even when the ring allocation failed; the free path below releases
    // whichever of the two exists.
    Control.DescriptorShadow = AdlOsAllocateMemory(Bytes, __FILE__, __LINE__);
    if (Control.DescriptorCount == 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "RX descriptor count is zero - skipping allocation.\n");
      Failed = true;
    }
    Failed = Failed || Control.Ring == nullptr || Control.DescriptorShadow == nullptr;
  }
  if (!Failed && Control.BufferVirtualAddresses == nullptr) {
    Control.BufferPhysicalAddresses =
        static_cast<uint64_t *>(AdlOsAllocateMemory(Control.DescriptorCount * sizeof(uint64_t), __FILE__, __LINE__));
    Control.BufferVirtualAddresses =
        static_cast<void **>(AdlOsAllocateMemory(Control.DescriptorCount * sizeof(void *), __FILE__, __LINE__));
    Failed = Control.BufferPhysicalAddresses == nullptr || Control.BufferVirtualAddresses == nullptr;
    if (!Failed) {
      // Nulling every slot before the loop lets _AdlGavraFreeReceiveResourcesPerQueue tell filled
      // buffers from unfilled ones if the loop stops part-way.
      std::memset(Control.BufferVirtualAddresses, 0, Control.DescriptorCount * sizeof(void *));
      // BufferCount is set before any buffer exists, so a failed run's cleanup walks every slot.
      Control.BufferCount = Control.DescriptorCount;
      const uint32_t Size = _AdlGavraBufferSize();
      for (uint32_t Index = 0; Index < Control.BufferCount && !Failed; ++Index) {
        Control.BufferVirtualAddresses[Index] = AdlAllocateDmaMemory(
            Handle, Size, kBufferAlignment, &Control.BufferPhysicalAddresses[Index], __FILE__, __LINE__);
        if (Control.BufferVirtualAddresses[Index] == nullptr) {
          AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlGavraAllocateReceiveResources: Rx Buffer Alloc Failed\n");
          Failed = true;
        } else {
          std::memset(Control.BufferVirtualAddresses[Index], 0, Size);
        }
      }
    }
  }
  if (Failed) {
    (void)_AdlGavraFreeReceiveResourcesPerQueue(Handle, Queue);
    return AllocationFailed();
  }
  return ADL_SUCCESS;
}

// The adapter-level receive allocation only builds queue 0; Value is ignored. A module without a
// receive queue array reports success with nothing allocated. Other queues are built on demand by
// _AdlGavraSetCurrentRxQueue.
AdlStatus _AdlGavraAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value) {
  (void)Value;
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->ReceiveQueues == nullptr) return ADL_SUCCESS;
  return AdlGavraAllocateReceiveResources(Handle, Count, 0);
}

// Frees every transmit queue, then the shared pool. The pool release gives the result.
AdlStatus _AdlGavraFreeTransmitResources(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->TransmitQueues != nullptr) {
    for (uint32_t Queue = 0; Queue < Gavra->TransmitQueueCount; ++Queue) _AdlGavraFreeTransmitQueue(Handle, &Gavra->TransmitQueues[Queue]);
  }
  return _AdlFreeTransmitBuffers(Handle);
}

// A block without receive queues reports the invalid-handle status, not success. The result is the
// status of the last queue freed.
AdlStatus _AdlGavraFreeReceiveResources(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr || Gavra->ReceiveQueues == nullptr || Gavra->ReceiveQueueCount == 0) return _AdlGavraInvalidHandle();
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Queue = 0; Queue < Gavra->ReceiveQueueCount; ++Queue) Status = _AdlGavraFreeReceiveResourcesPerQueue(Handle, Queue);
  return Status;
}

// Programs RCTL, VMOLR, RFCTL and SRRCTL for one receive queue; a virtual function hands the whole
// job to _AdlGavraVirtSetupReceiveQueue. Types below GVNI, and buffers smaller than 4096, put the
// size in RCTL via SizeCode. For example, 1024 adds 0x00010000 after the extension bit is cleared.
// Larger buffers on newer types carry the size in SRRCTL instead.
AdlStatus _AdlGavraSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (Handle->IsVirtualFunction != 0) return _AdlGavraVirtSetupReceiveQueue(Handle, Queue);
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Size = _AdlGavraBufferSize();
  uint32_t Control = _AdlGavraReadMac32(Handle, GAVRA_RCTL) | kRctlSet;
  if (Type < ADL_GAVRA_GVNI || Size < 4096) {
    Control &= ~kRctlSizeExtension;
    Control |= SizeCode(Size);
  }
  Write(Handle, GAVRA_RCTL, Control);
  // From GVPO on, the queue's VMOLR gets kVmolrBits ORed in with a read-modify-write, so bits
  // already set there stay.
  if (Type >= ADL_GAVRA_GVPO) {
    const uint32_t Pool = _AdlGavraReadMac32(Handle, kVmolr + 4 * Queue) | kVmolrBits;
    Write(Handle, kVmolr + 4 * Queue, Pool);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the VMOLR\n", Pool);
  }
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = _AdlGavraInterface(Handle);
  // An out-of-range queue or a missing queue array programs descriptor type 0.
  const uint32_t DescriptorType =
      Gavra->ReceiveQueues != nullptr && Queue < Gavra->ReceiveQueueCount ? Gavra->ReceiveQueues[Queue].DescriptorType : 0;
  // Types from GVJO up to GVNI: the long-packet bits are cleared, and RFCTL's extended bit is set
  // only for descriptor type 1 and cleared otherwise.
  if (Type >= ADL_GAVRA_GVJO && Type < ADL_GAVRA_GVNI) {
    Control = _AdlGavraReadMac32(Handle, GAVRA_RCTL) & ~kRctlLongPacketBits;
    Write(Handle, GAVRA_RCTL, Control);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the RCTL\n", Control);
    ProgramRegister(Handle, kRfctl, DescriptorType == 1 ? kRfctlExtended : 0, DescriptorType == 1 ? 0 : kRfctlExtended);
  }
  // From GVNI on, SRRCTL gets the buffer size in KB when it exceeds 2048 bytes (4096 gives 4). The
  // mask keeps the low byte and bits 8 to 13 and clears bits 14 to 24, 25 to 26 and 31. Then the
  // descriptor type goes in at bit 25 and the drop-enable bit is set.
  if (Type >= ADL_GAVRA_GVNI) {
    const uint32_t Offset = _AdlGavraRxBlock(Queue) + ADL_GAVRA_QUEUE_SRRCTL;
    uint32_t Split = _AdlGavraReadMac32(Handle, Offset);
    if (Size > 2048) Split |= Size >> 10;
    Split = (Split & kSrrctlMask) | DescriptorType << kSrrctlTypeShift | kSrrctlDropEnable;
    Write(Handle, Offset, Split);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the SRRCTL%d\n", Split, Queue);
  }
  return ADL_SUCCESS;
}

// Fills one receive ring and hands it to the controller; a queue without a ring is left alone and
// reports success. It needs BufferPhysicalAddresses to hold DescriptorCount entries, as
// AdlGavraAllocateReceiveResources leaves it. Each family enables, programs and points the queue
// in the order its branch shows.
AdlStatus _AdlGavraSetupReceiveStructuresPerQueue(AdlAdapterHandle *Handle, RxControl *Control, uint32_t Queue) {
  if (Control == nullptr || Control->Ring == nullptr) return ADL_SUCCESS;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraSetupReceiveStructuresPerQueue: Queue Number is %d\n", Queue);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraSetupReceiveStructuresPerQueue: RxControl is %p\n", static_cast<void *>(Control));
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "_AdlGavraSetupReceiveStructuresPerQueue: Desc Type is %d\n", Control->DescriptorType);
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t BlockOffset = _AdlGavraRxBlock(Queue);
  Control->HeadRegister = BlockOffset + ADL_GAVRA_QUEUE_HEAD;
  Control->TailRegister = BlockOffset + ADL_GAVRA_QUEUE_TAIL;
  Control->ReadyCount = 0;
  uint8_t *Ring = static_cast<uint8_t *>(Control->Ring);
  uint8_t *Shadow = static_cast<uint8_t *>(Control->DescriptorShadow);
  for (uint32_t Index = 0; Index < Control->DescriptorCount; ++Index) {
    uint64_t Descriptor[2] = {Control->BufferPhysicalAddresses[Index], 0};
    // For type 1 on GVNI and later, the buffer address also fills the descriptor's second qword.
    // Otherwise that qword is 0.
    if (Type >= ADL_GAVRA_GVNI && Control->DescriptorType == 1) Descriptor[1] = Control->BufferPhysicalAddresses[Index];
    _AdlWriteDescriptor(Ring + Index * ADL_GAVRA_DESCRIPTOR_BYTES, Descriptor, 1, 0);
    std::memset(Shadow + Index * ADL_GAVRA_DESCRIPTOR_BYTES, 0, ADL_GAVRA_DESCRIPTOR_BYTES);
  }
  const bool Virtual = Handle->IsVirtualFunction != 0;
  // The tail is written as the last descriptor index, count - 1, so a 64-entry ring gets a tail of
  // 63.
  const uint32_t Last = Control->DescriptorCount - 1;
  const uint32_t EnableOffset = BlockOffset + ADL_GAVRA_QUEUE_CONTROL;
  if (Type < ADL_GAVRA_GVJO) {
    WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
    Write(Handle, Control->HeadRegister, 0);
    // In the two branches below and this one, a virtual function leaves the tail unwritten. Only
    // the GVTI-and-later branch writes it for every function.
    if (!Virtual) Write(Handle, Control->TailRegister, Last);
    if (Type == ADL_GAVRA_GVCI) {
      for (uint32_t Offset : {0x2900u, 0x2904u, 0x2908u, 0x2910u, 0x2918u}) Write(Handle, Offset, 0);
    }
  } else if (Type < ADL_GAVRA_GVNI) {
    // RFCTL follows the current receive queue's descriptor type, read through
    // _AdlGavraGetRxDescriptorType, and not necessarily this queue's type.
    const uint32_t Current = _AdlGavraGetRxDescriptorType(Handle);
    ProgramRegister(Handle, kRfctl, Current == 1 ? kRfctlExtended : 0, Current == 1 ? 0 : kRfctlExtended);
    ProgramRegister(Handle, GAVRA_RCTL, 0, kRctlLongPacketBits);
    (void)_AdlGavraSetupRxControl(Handle, Queue);
    WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
    Write(Handle, Control->HeadRegister, 0);
    if (!Virtual) Write(Handle, Control->TailRegister, Last);
  } else if (Type < ADL_GAVRA_GVTI) {
    // Between GVNI and GVTI, RCTL and the queue are enabled before the ring base is written, and
    // only on a physical function. Each enable bit is set only if it reads clear.
    if (!Virtual) {
      if (!(_AdlGavraReadMac32(Handle, GAVRA_RCTL) & kRctlEnable)) ProgramRegister(Handle, GAVRA_RCTL, kRctlEnable, 0);
      if (!_AdlGavraIsQueueEnabled(Handle, Queue, 0)) ProgramRegister(Handle, EnableOffset, ADL_GAVRA_QUEUE_ENABLE, 0);
    }
    (void)_AdlGavraSetupRxControl(Handle, Queue);
    WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
    Write(Handle, Control->HeadRegister, 0);
    if (!Virtual) Write(Handle, Control->TailRegister, Last);
  } else {
    // From GVTI on, the base is written first, then the queue is enabled, then RCTL. Head and tail
    // come last.
    WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
    if (!_AdlGavraIsQueueEnabled(Handle, Queue, 0)) ProgramRegister(Handle, EnableOffset, ADL_GAVRA_QUEUE_ENABLE, 0);
    (void)_AdlGavraSetupRxControl(Handle, Queue);
    if (!(_AdlGavraReadMac32(Handle, GAVRA_RCTL) & kRctlEnable)) ProgramRegister(Handle, GAVRA_RCTL, kRctlEnable, 0);
    Write(Handle, Control->HeadRegister, 0);
    Write(Handle, Control->TailRegister, Last);
  }
  Control->NextToClean = 0;
  return ADL_SUCCESS;
}

// Clears one transmit ring, resets the software indexes and points the controller at the ring with
// head and tail both at 0. It needs BufferIndexes sized to DescriptorCount. GVCI uses its fixed
// head and tail registers instead of the queue block's.
AdlStatus _AdlGavraSetupTransmitStructuresPerQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue) {
  if (Control == nullptr || Control->Ring == nullptr) return ADL_SUCCESS;
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t BlockOffset = _AdlGavraTxBlock(Queue);
  std::memset(Control->Ring, 0, Control->DescriptorCount * ADL_GAVRA_DESCRIPTOR_BYTES);
  Control->NextToUse = 0;
  // An empty ring after the clear: every descriptor is free and the next one used is index 0.
  Control->FreeCount = Control->DescriptorCount;
  for (uint32_t Index = 0; Index < Control->DescriptorCount; ++Index) Control->BufferIndexes[Index] = -1;
  Control->SpareIndex = 0;
  WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
  Control->HeadRegister = Type == ADL_GAVRA_GVCI ? ADL_GAVRA_GVCI_TX_HEAD : BlockOffset + ADL_GAVRA_QUEUE_HEAD;
  Control->TailRegister = Type == ADL_GAVRA_GVCI ? ADL_GAVRA_GVCI_TX_TAIL : BlockOffset + ADL_GAVRA_QUEUE_TAIL;
  Write(Handle, Control->HeadRegister, 0);
  Write(Handle, Control->TailRegister, 0);
  // Head write-back is turned on only when all three hold: GVNI or later, the head-write-back
  // method chosen through _AdlGavraSetResourceCalculationMethod, and the dword allocated.
  if (Type >= ADL_GAVRA_GVNI && Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK &&
      Control->HeadWriteBack != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Turning on head write-back feature.\n");
    // The 16-byte alignment keeps the address's low four bits zero, so ORing in bit 0 sets the
    // enable flag without changing the address.
    const uint32_t Low = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress) | 1u;
    const uint32_t High = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress >> 32);
    Write(Handle, BlockOffset + ADL_GAVRA_QUEUE_WRITE_BACK_LOW, Low);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%X to TDWBAL\n", Low);
    Write(Handle, BlockOffset + ADL_GAVRA_QUEUE_WRITE_BACK_HIGH, High);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%X to TDWBAH\n", High);
    *Control->HeadWriteBack = 0;
  }
  return ADL_SUCCESS;
}

// Sets up every receive queue, then every transmit queue. Queues without rings are skipped by the
// callees, and per-queue results are dropped, so the call always succeeds for a valid block.
AdlStatus _AdlGavraSetupTxRxStructures(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->ReceiveQueues != nullptr) {
    for (uint32_t Queue = 0; Queue < Gavra->ReceiveQueueCount; ++Queue)
      (void)_AdlGavraSetupReceiveStructuresPerQueue(Handle, &Gavra->ReceiveQueues[Queue], Queue);
  }
  if (Gavra->TransmitQueues != nullptr) {
    for (uint32_t Queue = 0; Queue < Gavra->TransmitQueueCount; ++Queue)
      (void)_AdlGavraSetupTransmitStructuresPerQueue(Handle, &Gavra->TransmitQueues[Queue], Queue);
  }
  return ADL_SUCCESS;
}

// TCTL keeps its current bits, gains kTctlDefaults and, on OXALAN and OXBLAN, kTctlChipset. TIPG
// is chosen by type and media: below GVDO it gets kTipgOld. Otherwise media type 0 gets
// kTipgCopper and any other media gets kTipgOther.
AdlStatus _AdlGavraSetupTxDefaults(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  uint32_t Control = _AdlGavraReadMac32(Handle, GAVRA_TCTL);
  if (Type == ADL_GAVRA_OXALAN || Type == ADL_GAVRA_OXBLAN) Control |= kTctlChipset;
  Write(Handle, GAVRA_TCTL, Control | kTctlDefaults);
  Write(Handle, kTipg, Type < ADL_GAVRA_GVDO ? kTipgOld : AdlGetMediaType(Handle) == 0 ? kTipgCopper : kTipgOther);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetupRxDefaults(AdlAdapterHandle *Handle) { return _AdlGavraSetupRxControl(Handle, 0); }

// Records the queue before anything else, so it becomes current even if building it fails. On a
// multi-queue block with no ring, the default allocation also fills any other ringless queue, then
// this queue alone is set up. The enable step runs either way, and the allocation status is
// returned.
AdlStatus _AdlGavraSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->TransmitQueues == nullptr || Queue >= Gavra->TransmitQueueCount) return ADL_INVALID_PARAMETER;
  Gavra->CurrentTransmitQueue = Queue;
  AdlStatus Status = ADL_SUCCESS;
  if (Gavra->TransmitQueueCount > 1 && Gavra->TransmitQueues[Queue].Ring == nullptr) {
    Status = _AdlGavraAllocateTransmitResources(Handle, 0xFFFFFFFFu, 0);
    if (Status == ADL_SUCCESS)
      Status = _AdlGavraSetupTransmitStructuresPerQueue(Handle, &Gavra->TransmitQueues[Queue], Queue);
  }
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type >= ADL_GAVRA_GVNI) {
    ProgramRegister(Handle, _AdlGavraTxBlock(Queue) + ADL_GAVRA_QUEUE_CONTROL, ADL_GAVRA_QUEUE_ENABLE, 0);
  } else if (Type >= ADL_GAVRA_GVJO) {
    const uint32_t Offset = kArbitration + ADL_GAVRA_BLOCK_STRIDE * Queue;
    uint32_t Value = _AdlGavraReadMac32(Handle, Offset) | kArbitrationEnable;
    // On OXBLAN the arbitration register's low two bits are forced to 1 as well as the enable bit
    // being set.
    if (Type == ADL_GAVRA_OXBLAN) Value = (Value & ~kArbitrationLow) | 1u;
    Write(Handle, Offset, Value);
  }
  return Status;
}

// Records the queue; a single-queue block or a queue that already has a ring needs nothing more.
// Otherwise only this queue gets default resources (16 descriptors unless it is queue 0) and its
// ring set up. Nothing here sets a queue-enable bit; those are set inside ring setup for GVNI and
// later.
AdlStatus _AdlGavraSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Gavra->ReceiveQueues == nullptr || Queue >= Gavra->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  Gavra->CurrentReceiveQueue = Queue;
  if (Gavra->ReceiveQueueCount < 2 || Gavra->ReceiveQueues[Queue].Ring != nullptr) return ADL_SUCCESS;
  const AdlStatus Status = AdlGavraAllocateReceiveResources(Handle, 0xFFFFFFFFu, Queue);
  if (Status == ADL_SUCCESS) (void)_AdlGavraSetupReceiveStructuresPerQueue(Handle, &Gavra->ReceiveQueues[Queue], Queue);
  return Status;
}

// An invalid handle reads as 0 here and in the three getters below, the same value as queue 0 or
// an empty count.
uint32_t _AdlGavraGetCurrentTxQueue(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  return Gavra ? Gavra->CurrentTransmitQueue : 0;
}
uint32_t _AdlGavraGetCurrentRxQueue(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  return Gavra ? Gavra->CurrentReceiveQueue : 0;
}
uint32_t _AdlGavraGetTxQueueCount(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  return Gavra ? Gavra->TransmitQueueCount : 0;
}
uint32_t _AdlGavraGetRxQueueCount(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  return Gavra ? Gavra->ReceiveQueueCount : 0;
}

// Copies the queue record into Record, which must hold sizeof(TxControl) bytes. The pointers in
// the copy refer to the module's ring and arrays and stay valid only until that queue is freed.
AdlStatus _AdlGavraGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Record == nullptr || Gavra->TransmitQueues == nullptr || Queue >= Gavra->TransmitQueueCount) return ADL_INVALID_PARAMETER;
  std::memcpy(Record, &Gavra->TransmitQueues[Queue], sizeof(TxControl));
  return ADL_SUCCESS;
}
AdlStatus _AdlGavraGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Record == nullptr || Gavra->ReceiveQueues == nullptr || Queue >= Gavra->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  std::memcpy(Record, &Gavra->ReceiveQueues[Queue], sizeof(RxControl));
  return ADL_SUCCESS;
}
AdlStatus _AdlGavraGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlGavraGetTxQueueStructureOnQueue(Handle, _AdlGavraGetCurrentTxQueue(Handle), Record);
}
AdlStatus _AdlGavraGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlGavraGetRxQueueStructureOnQueue(Handle, _AdlGavraGetCurrentRxQueue(Handle), Record);
}

// The count is zeroed before the no-queues check, so that failure still leaves 0 behind. The
// current queue index needs no bound check because _AdlGavraSetCurrentTxQueue only stores indexes
// it has validated.
AdlStatus _AdlGavraGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = 0;
  if (Gavra->TransmitQueues == nullptr) return Unavailable();
  *Count = Gavra->TransmitQueues[Gavra->CurrentTransmitQueue].DescriptorCount;
  return ADL_SUCCESS;
}
AdlStatus _AdlGavraGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = 0;
  if (Gavra->ReceiveQueues == nullptr) return Unavailable();
  *Count = Gavra->ReceiveQueues[Gavra->CurrentReceiveQueue].DescriptorCount;
  return ADL_SUCCESS;
}

// Only 0 and 1 are accepted, and only from GVJO on. Queues already at Type are skipped, so no
// register is written when nothing changes. For types below GVNI, RFCTL is shared, so it is
// rewritten for each changed queue. Queues with rings are reprogrammed now; the rest pick the type
// up at ring setup.
AdlStatus _AdlGavraSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  const uint32_t Mac = _AdlGavraType(Handle);
  if (Mac < ADL_GAVRA_GVJO) return NotSupported();
  if (Type > 1) return ADL_INVALID_PARAMETER;
  for (uint32_t Queue = 0; Gavra->ReceiveQueues != nullptr && Queue < Gavra->ReceiveQueueCount; ++Queue) {
    RxControl &Control = Gavra->ReceiveQueues[Queue];
    if (Control.DescriptorType == Type) continue;
    Control.DescriptorType = Type;
    if (Mac < ADL_GAVRA_GVNI) ProgramRegister(Handle, kRfctl, Type == 1 ? kRfctlExtended : 0, Type == 1 ? 0 : kRfctlExtended);
    if (Control.Ring != nullptr) (void)_AdlGavraSetupRxControl(Handle, Queue);
  }
  return ADL_SUCCESS;
}

// Only the queue records change; no transmit register is written here.
AdlStatus _AdlGavraSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr) return _AdlGavraInvalidHandle();
  if (_AdlGavraType(Handle) < ADL_GAVRA_GVJO) return NotSupported();
  if (Type > 1) return ADL_INVALID_PARAMETER;
  for (uint32_t Queue = 0; Gavra->TransmitQueues != nullptr && Queue < Gavra->TransmitQueueCount; ++Queue) {
    if (Gavra->TransmitQueues[Queue].DescriptorType == Type) continue;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting TX descriptor type %d\n", Type);
    Gavra->TransmitQueues[Queue].DescriptorType = Type;
  }
  return ADL_SUCCESS;
}

// Reports the current receive queue's type, or 0 for types below GVJO or when no queues exist.
uint32_t _AdlGavraGetRxDescriptorType(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr || Gavra->ReceiveQueues == nullptr || _AdlGavraType(Handle) < ADL_GAVRA_GVJO) return 0;
  return Gavra->ReceiveQueues[Gavra->CurrentReceiveQueue].DescriptorType;
}
uint32_t _AdlGavraGetTxDescriptorType(AdlAdapterHandle *Handle) {
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = Block(Handle);
  if (Gavra == nullptr || Gavra->TransmitQueues == nullptr || _AdlGavraType(Handle) < ADL_GAVRA_GVJO) return 0;
  return Gavra->TransmitQueues[Gavra->CurrentTransmitQueue].DescriptorType;
}

// Stores the method for one direction. Head write-back is refused for receive and for types below
// GVNI, and unknown methods are refused. Only the transmit choice is read in this file, by
// _AdlGavraSetupTransmitStructuresPerQueue.
AdlStatus _AdlGavraSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const char *Direction = Transmit != 0 ? "transmit" : "receive";
  switch (Method) {
    case ADL_GAVRA_METHOD_DEFAULT:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to default\n", Direction);
      break;
    case ADL_GAVRA_METHOD_WRITE_BACK:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to writeback\n", Direction);
      break;
    case ADL_GAVRA_METHOD_HEAD_TAIL:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to head/tail math\n", Direction);
      break;
    case ADL_GAVRA_METHOD_HEAD_WRITE_BACK:
      if (Transmit == 0 || _AdlGavraType(Handle) < ADL_GAVRA_GVNI) return ADL_INVALID_PARAMETER;
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to head writeback\n", Direction);
      break;
    default:
      return ADL_INVALID_PARAMETER;
  }
  (Transmit != 0 ? Handle->TxResourceCalculation : Handle->RxResourceCalculation) = Method;
  return ADL_SUCCESS;
}

// Returns a fixed value by direction and type, not the method stored by
// _AdlGavraSetResourceCalculationMethod.
uint32_t _AdlGavraGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Transmit) {
  return Transmit != 0 && _AdlGavraType(Handle) >= ADL_GAVRA_GVNI ? 7u : 3u;
}

// From GVNI on, each queue's control enable bit decides. On the chipset range, a transmit queue's
// arbitration enable bit decides. For OXCLAN, a non-zero receive queue counts as enabled when
// either of MRQC's low two bits is set. Everything else counts only queue 0 as enabled.
bool _AdlGavraIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type >= ADL_GAVRA_GVNI) {
    const uint32_t Offset = (Transmit != 0 ? _AdlGavraTxBlock(Queue) : _AdlGavraRxBlock(Queue)) + ADL_GAVRA_QUEUE_CONTROL;
    return (_AdlGavraReadMac32(Handle, Offset) & ADL_GAVRA_QUEUE_ENABLE) != 0;
  }
  if (Transmit != 0 && Type >= ADL_GAVRA_OXALAN && Type <= ADL_GAVRA_CHIPSET_LAST)
    return (_AdlGavraReadMac32(Handle, kArbitration + ADL_GAVRA_BLOCK_STRIDE * Queue) & kArbitrationEnable) != 0;
  if (Transmit == 0 && Type == ADL_GAVRA_OXCLAN && Queue != 0)
    return (_AdlGavraReadMac32(Handle, ADL_GAVRA_MRQC) & kMrqcAnyBit) != 0;
  return Queue == 0;
}

// Clears only the queue's enable bit, and only from GVNI on. Older types, and queues at or beyond
// the receive count, get ADL_INVALID_PARAMETER.
AdlStatus _AdlGavraDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (Queue >= AdlGetRxQueueCount(Handle) || _AdlGavraType(Handle) < ADL_GAVRA_GVNI) return ADL_INVALID_PARAMETER;
  ProgramRegister(Handle, _AdlGavraRxBlock(Queue) + ADL_GAVRA_QUEUE_CONTROL, 0, ADL_GAVRA_QUEUE_ENABLE);
  return ADL_SUCCESS;
}
