// The 10 GbE module's queues: allocation, programming and release of the rings and receive
// buffers, the blast resources, the current queues, the transmit and receive units, the
// packet-buffer split and the small queue operations of the adapter API.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_txrx_xvam_rev0.h"
#include "adapters/module3/xarn_virt.h"
#include "controller/xarn/xarn_api.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"

namespace {

// Rings and receive or pool buffers are aligned to 4096 bytes. The one-word head write-back area
// is aligned to 16, which keeps bit 0 of its address clear for the enable bit written with it.
constexpr uint32_t kRingAlignment = 4096, kWriteBackAlignment = 16, kBufferAlignment = 4096;
// Defaults for a count of 0 or ADL_XARN_DEFAULT_COUNT: 64 descriptors for a single transmit
// allocation, 32 for transmit queue 0 and 8 for the others at start, and a pool of at least 64
// buffers.
constexpr uint32_t kDefaultTxCount = 64, kStartTxQueue0 = 32, kStartTxOthers = 8, kStartPool = 64;
constexpr uint32_t kDefaultRxQueue0 = 64, kDefaultRxOthers = 8;
// Descriptor counts are rounded up to multiples of 8, and each descriptor takes 16 bytes of ring.
constexpr uint32_t kCountStep = 8, kDescriptorBytes = 16;
// Counts above this overflow the ring length register (count x 16) or wrap when rounded up.
constexpr uint32_t kMaxDescriptors = 65536;
// Queue-enable bit (bit 25) of the per-queue control register, used in both directions.
constexpr uint32_t kQueueEnable = 0x02000000u;
// Offsets inside a queue's register block, located by _AdlXarnRxBlock or _AdlXarnTxBlock.
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10, kTail = 0x18, kControl = 0x28;
constexpr uint32_t kWriteBackLow = 0x38, kWriteBackHigh = 0x3C, kWriteBackEnable = 0x1u;
constexpr uint32_t kFctrlDefaults = 0x702u;
// In split receive control the size field is the low six bits, in kilobytes. The mask clears bits
// 8..13 and 25..26 so the descriptor type can be placed at bit 25.
constexpr uint32_t kSrrctlSizeBits = 0x3Fu, kSrrctlMask = 0xF9FFC0FFu, kSrrctlHeaderBits = 0x3F00u, kSrrctlTypeShift = 25;
constexpr uint32_t kKilobyte = 1024, kFallbackBufferSize = 2048;
constexpr uint32_t kVmolrBits = 0x19000000u;
// HLREG0 bits are ORed in for transmit. MHADD keeps its low 16 bits and takes the frame size in
// its upper half.
constexpr uint32_t kHlreg0Defaults = 0x404u, kMhaddFrameShift = 16, kMhaddLowBits = 0xFFFFu;
constexpr uint32_t kMhaddFrame = ADL_XARN_POOL_BUFFER + 4;  // the buffer and its frame check sequence
constexpr uint32_t kEnableWaitUs = 100;
// Blast packets are laid out in pool buffers at strides rounded up to 64 bytes.
constexpr uint32_t kStrideStep = 64;
// Split modes of SetFifoSize: one buffer, eight equal buffers, or four equal buffers.
constexpr uint32_t kModeOne = 0, kModeEight = 1, kModeFour = 2;
// Pool-allocation status that _AdlXarnTransmitResources accepts alongside success.
constexpr uint32_t kPartialPool = 0xC86A202Eu;

// Null for an invalid handle; callers turn that into the invalid-handle status or a quiet default.
ADL_XARN_ADAPTER_INTERFACE *Block(AdlAdapterHandle *Handle) {
  return AdlIsHandleValid(Handle, __FILE__, __LINE__) ? _AdlXarnInterface(Handle) : nullptr;
}

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }
// Read-modify-write. Clear is applied before Set, so a bit in both masks ends up set.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  Write(Handle, Offset, (_AdlXarnReadMac32(Handle, Offset) & ~Clear) | Set);
}

AdlStatus AllocationFailed() { return _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }
AdlStatus Unavailable() { return _AdlXarnError(ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }
AdlStatus NotEnoughSpace() { return _AdlXarnError(ADL_XARN_ERROR_NOT_ENOUGH_SPACE, "Not enough space"); }

// Value + Step - 1 wraps for values near 4 G, which is why counts are bounded by kMaxDescriptors
// first. For example, 13 with step 8 gives 16.
uint32_t RoundUp(uint32_t Value, uint32_t Step) { return (Value + Step - 1) / Step * Step; }

// Either the adapter type or the handle's own flag marks a virtual function, and both route ring
// programming to the virt functions.
bool IsVirtual(AdlAdapterHandle *Handle) { return _AdlXarnType(Handle) == ADL_XARN_VF || Handle->IsVirtualFunction != 0; }

// Pointers and addresses are cleared whether or not they were set, so a second call on the same
// record frees nothing. DescriptorCount is left as it was.
void _AdlXarnFreeTransmitQueue(AdlAdapterHandle *Handle, TxControl *Control) {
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
  // The index array came from the OS allocator, not DMA memory, and is returned the same way.
  if (Control->BufferIndexes != nullptr) AdlOsFreeMemory(Control->BufferIndexes, __FILE__, __LINE__);
  Control->BufferIndexes = nullptr;
}

// Length is in bytes: 64 descriptors give 1024.
void WriteBase(AdlAdapterHandle *Handle, uint32_t BlockOffset, uint64_t Physical, uint32_t Count) {
  Write(Handle, BlockOffset + kBaseLow, static_cast<uint32_t>(Physical));
  Write(Handle, BlockOffset + kBaseHigh, static_cast<uint32_t>(Physical >> 32));
  Write(Handle, BlockOffset + kLength, Count * kDescriptorBytes);
}

// The eight packet-buffer size registers of one direction split as the mode says.
AdlStatus SetFifoSize(AdlAdapterHandle *Handle, uint32_t Mode, bool Transmit) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  const uint32_t Base = Transmit ? ADL_XARN_TX_PACKET_BUFFER_SIZE : ADL_XARN_RX_PACKET_BUFFER_SIZE;
  const uint32_t Total = Transmit ? Xarn->TransmitPacketBufferSize : Xarn->ReceivePacketBufferSize;
  const char *Name = Transmit ? "TX" : "RX";
  uint32_t Parts = 0;
  // In mode one the whole part goes to the first register.
  if (Mode == kModeOne) {
    Parts = 1;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s FIFO size to %dK\n", Name, Total >> 10);
  } else if (Mode == kModeEight) {
    Parts = 8;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s FIFO size to 8 buffers of %dK\n", Name, Total >> 13);
  } else if (Mode == kModeFour) {
    Parts = 4;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s FIFO size to 4 buffers of %dK\n", Name, Total >> 12);
  } else {
    return ADL_INVALID_PARAMETER;
  }
  // A 512 KiB total in mode four gives 128 KiB in each of the first four registers and an empty
  // field in the rest.
  const uint32_t Size = (Total / Parts) & ADL_XARN_PACKET_BUFFER_FIELD;
  for (uint32_t Index = 0; Index < ADL_XARN_PACKET_BUFFERS; ++Index) {
    const uint32_t Offset = Base + 4 * Index;
    const uint32_t Value = _AdlXarnReadMac32(Handle, Offset);
    // Used registers are rewritten with the size alone, which drops their other bits. Unused ones
    // only lose the size field, and only when it was set.
    if (Index < Parts) {
      if ((Value & ADL_XARN_PACKET_BUFFER_FIELD) != Size) Write(Handle, Offset, Size);
    } else if (Value & ADL_XARN_PACKET_BUFFER_FIELD) {
      Write(Handle, Offset, Value & ~ADL_XARN_PACKET_BUFFER_FIELD);
    }
  }
  (Transmit ? Xarn->TransmitSplitMode : Xarn->ReceiveSplitMode) = Mode;
  return ADL_SUCCESS;
}

}  // namespace

namespace {

// The rings just replaced are handed to the device at once: its ring registers still name the
// freed ones, which a later tail write would have it read and write.
void ProgramTransmitQueues(AdlAdapterHandle *Handle, ADL_XARN_ADAPTER_INTERFACE *Xarn) {
  // Queues without a ring are skipped, and per-queue failures are ignored.
  for (uint32_t Queue = 0; Xarn->TransmitQueues != nullptr && Queue < Xarn->TransmitQueueCount; ++Queue)
    if (Xarn->TransmitQueues[Queue].Ring != nullptr)
      (void)_AdlXarnSetupTransmitStructuresPerQueue(Handle, &Xarn->TransmitQueues[Queue], Queue);
}

}  // namespace

// Queue numbers are not rebased in the high block: queue n sits n strides from whichever base
// applies.
uint32_t _AdlXarnRxBlock(uint32_t Queue) {
  return (Queue < ADL_XARN_LOW_RX_QUEUES ? ADL_XARN_RX_BLOCK : ADL_XARN_RX_HIGH_BLOCK) + ADL_XARN_QUEUE_STRIDE * Queue;
}
uint32_t _AdlXarnTxBlock(uint32_t Queue) { return ADL_XARN_TX_BLOCK + ADL_XARN_QUEUE_STRIDE * Queue; }
// Low queues use the legacy SRRCTL array, 4 bytes apart; the others use the register inside their
// queue block.
uint32_t _AdlXarnSrrctl(uint32_t Queue) {
  return Queue < ADL_XARN_SRRCTL_LEGACY_QUEUES ? ADL_XARN_SRRCTL_LEGACY + 4 * Queue
                                               : _AdlXarnRxBlock(Queue) + ADL_XARN_QUEUE_SRRCTL;
}

// Allocates one transmit queue's ring, buffer-index array and head write-back word, keeping any of
// these already present.
AdlStatus AdlXarnAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, TxControl *Control) {
  if (Control == nullptr) return ADL_INVALID_PARAMETER;
  // Defaulting happens before the bound check, so the sentinel count never trips it.
  if (Count == 0 || Count == ADL_XARN_DEFAULT_COUNT) Count = kDefaultTxCount;
  if (Count > kMaxDescriptors) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Control->Ring == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "AdlXarnAllocateTransmitResources: AllocationAmount is %d", Count);
    // DescriptorCount is set only with a new ring: 100 becomes 104 descriptors and 1664 bytes.
    // With a ring already present, Count is ignored.
    Control->DescriptorCount = RoundUp(Count, kCountStep);
    Control->Ring = AdlAllocateDmaMemory(Handle, Control->DescriptorCount * kDescriptorBytes, kRingAlignment,
                                         &Control->RingPhysicalAddress, __FILE__, __LINE__);
    if (Control->Ring == nullptr) {
      Status = AllocationFailed();
    } else {
      Control->BufferIndexes = static_cast<int32_t *>(
          AdlOsAllocateMemory(Control->DescriptorCount * sizeof(int32_t), __FILE__, __LINE__));
      if (Control->BufferIndexes == nullptr) Status = AllocationFailed();
    }
  }
  // Every queue on every type has the word; a queue without it simply cannot use the method.
  if (Status == ADL_SUCCESS && Control->HeadWriteBack == nullptr) {
    Control->HeadWriteBack = static_cast<uint32_t *>(AdlAllocateDmaMemory(
        Handle, sizeof(uint32_t), kWriteBackAlignment, &Control->HeadWriteBackPhysicalAddress, __FILE__, __LINE__));
    // Fresh memory holds whatever was there; the device writes the word only once it has sent
    // something, and a stray value would read as a head outside the ring (nothing free).
    if (Control->HeadWriteBack != nullptr) *Control->HeadWriteBack = 0;
    if (Control->HeadWriteBack != nullptr)
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "TX head writeback at physical addr: 0x%08X'%08X\n",
                    static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress >> 32),
                    static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress));
  }
  // Only a ring or index-array failure lands here; a failed write-back allocation leaves
  // HeadWriteBack null and still succeeds. The whole record is then released, memory held before
  // the call included.
  if (Status != ADL_SUCCESS) {
    _AdlXarnFreeTransmitQueue(Handle, Control);
    return Status;
  }
  return ADL_SUCCESS;
}

// Value is unused. Builds the shared transmit pool when it is empty, then gives every transmit
// queue a ring.
AdlStatus _AdlXarnTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value) {
  (void)Value;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  const bool Defaults = Count == 0 || Count == ADL_XARN_DEFAULT_COUNT;
  if (!Defaults && Count > kMaxDescriptors) return ADL_INVALID_PARAMETER;
  AdlStatus Status = ADL_SUCCESS;
  if (Handle->TransmitBufferPool.Count == 0) {
    // With defaults, the pool holds one buffer per queue but never fewer than 64; an explicit
    // Count sizes both the pool and each ring.
    const uint32_t Pool = Defaults ? (Xarn->TransmitQueueCount > kStartPool ? Xarn->TransmitQueueCount : kStartPool) : Count;
    Status = _AdlAllocateTransmitBuffers(Handle, Pool, ADL_XARN_POOL_BUFFER, kBufferAlignment);
    // With no queue array the pool's status is returned as is, so the accepted partial status can
    // reach the caller.
    if (Status != ADL_SUCCESS && Status != kPartialPool) return Status;
  }
  if (Xarn->TransmitQueues == nullptr) return Status;
  for (uint32_t Queue = 0; Queue < Xarn->TransmitQueueCount; ++Queue) {
    // Queue 0 asks for 32 descriptors and the others for 8; queues that already have a ring keep
    // it.
    const uint32_t QueueCount = Defaults ? (Queue == 0 ? kStartTxQueue0 : kStartTxOthers) : Count;
    Status = AdlXarnAllocateTransmitResources(Handle, QueueCount, &Xarn->TransmitQueues[Queue]);
    // Stops at the first failing queue. Earlier queues keep their rings, and the failing one has
    // already been released by the callee.
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT,
                    "Error in _AdlXarnTransmitResources: Cannot allocate so many queus stopped at Q %i\n", Queue);
      return Status;
    }
  }
  return Status;
}

// Frees one receive queue's ring, buffers, address arrays and shadow, and zeroes its counts so the
// record can be allocated again.
AdlStatus _AdlXarnFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  RxControl &Control = Xarn->ReceiveQueues[Queue];
  if (Control.Ring != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Freeing RX descriptors.\n");
    AdlFreeDmaMemory(Handle, Control.Ring, __FILE__, __LINE__);
    Control.Ring = nullptr;
    Control.RingPhysicalAddress = 0;
  }
  if (Control.BufferVirtualAddresses != nullptr) {
    // Walks BufferCount slots and skips nulls, so an array left half filled by a failed allocation
    // is released without touching empty slots.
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

// Allocation runs in two stages, ring with shadow and then the buffers; each stage is skipped when
// already present.
AdlStatus AdlXarnAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  // Defaults differ by queue: 64 descriptors for queue 0, 8 for the rest.
  if (Count == 0 || Count == ADL_XARN_DEFAULT_COUNT) Count = Queue == 0 ? kDefaultRxQueue0 : kDefaultRxOthers;
  if (Count > kMaxDescriptors) return ADL_INVALID_PARAMETER;
  RxControl &Control = Xarn->ReceiveQueues[Queue];
  bool Failed = false;
  if (Control.Ring == nullptr) {
    // An existing ring keeps its DescriptorCount even when Count differs.
    Control.DescriptorCount = RoundUp(Count, kCountStep);
    const uint32_t Bytes = Control.DescriptorCount * kDescriptorBytes;
    Control.Ring = AdlAllocateDmaMemory(Handle, Bytes, kRingAlignment, &Control.RingPhysicalAddress, __FILE__, __LINE__);
    // The shadow is allocated even when the ring failed; both are handled together by the free
    // path.
    Control.DescriptorShadow = AdlOsAllocateMemory(Bytes, __FILE__, __LINE__);
    Failed = Control.Ring == nullptr || Control.DescriptorShadow == nullptr;
  }
  if (!Failed && Control.BufferVirtualAddresses == nullptr) {
    Control.BufferPhysicalAddresses =
        static_cast<uint64_t *>(AdlOsAllocateMemory(Control.DescriptorCount * sizeof(uint64_t), __FILE__, __LINE__));
    Control.BufferVirtualAddresses =
        static_cast<void **>(AdlOsAllocateMemory(Control.DescriptorCount * sizeof(void *), __FILE__, __LINE__));
    Failed = Control.BufferPhysicalAddresses == nullptr || Control.BufferVirtualAddresses == nullptr;
    if (!Failed) {
      // The array is zeroed and BufferCount set before the loop, so the free path walks every slot
      // and finds null wherever a buffer allocation was not reached.
      std::memset(Control.BufferVirtualAddresses, 0, Control.DescriptorCount * sizeof(void *));
      Control.BufferCount = Control.DescriptorCount;
      for (uint32_t Index = 0; Index < Control.BufferCount && !Failed; ++Index) {
        Control.BufferVirtualAddresses[Index] = AdlAllocateDmaMemory(
            Handle, ADL_XARN_POOL_BUFFER, kBufferAlignment, &Control.BufferPhysicalAddresses[Index], __FILE__, __LINE__);
        if (Control.BufferVirtualAddresses[Index] == nullptr) {
          AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnAllocateReceiveResources: Rx Buffer Alloc Failed\n");
          Failed = true;
        } else {
          // Each buffer is one pool-buffer size and starts cleared.
          std::memset(Control.BufferVirtualAddresses[Index], 0, ADL_XARN_POOL_BUFFER);
        }
      }
    }
  }
  // Any failure releases the whole queue, a ring from an earlier call included, so no half-built
  // record is left.
  if (Failed) {
    (void)_AdlXarnFreeReceiveResourcesPerQueue(Handle, Queue);
    return AllocationFailed();
  }
  return ADL_SUCCESS;
}

// Value is unused and only queue 0 is allocated here; other queues get rings when
// _AdlXarnSetCurrentRxQueue selects them.
AdlStatus _AdlXarnAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t Value) {
  (void)Value;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Xarn->ReceiveQueues == nullptr) return ADL_SUCCESS;
  return AdlXarnAllocateReceiveResources(Handle, Count, 0);
}

AdlStatus _AdlXarnFreeTransmitResources(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Xarn->TransmitQueues != nullptr) {
    for (uint32_t Queue = 0; Queue < Xarn->TransmitQueueCount; ++Queue) _AdlXarnFreeTransmitQueue(Handle, &Xarn->TransmitQueues[Queue]);
  }
  return _AdlFreeTransmitBuffers(Handle);  // the blast layout goes with the pool
}

// Answers success for an invalid handle or a missing queue array, and ignores each queue's status.
AdlStatus _AdlXarnFreeReceiveResources(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr) return ADL_SUCCESS;
  for (uint32_t Queue = 0; Queue < Xarn->ReceiveQueueCount; ++Queue) (void)_AdlXarnFreeReceiveResourcesPerQueue(Handle, Queue);
  return ADL_SUCCESS;
}

// Replaces the transmit resources with rings and a pool sized for blasting PacketSize packets,
// spreading Total descriptors over the active queues; Total is written back rounded.
AdlStatus _AdlXarnAllocateTxBlastResources(AdlAdapterHandle *Handle, uint32_t PacketSize, uint32_t *Total) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  // A size of 0 or above a pool buffer leaves no packet per buffer: refused before anything is
  // freed or divided.
  if (Total == nullptr || PacketSize == 0 || PacketSize > ADL_XARN_POOL_BUFFER) return ADL_INVALID_PARAMETER;
  const uint32_t Queues = AdlGetTxQueueCount(Handle);
  // The queue count comes from AdlGetTxQueueCount and must fit the queue array.
  if (Queues == 0 || Xarn->TransmitQueues == nullptr || Queues > Xarn->TransmitQueueCount) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnFreeTransmitResources(Handle);
  // In 64 bits: a total near 4 G must neither wrap when rounded nor when multiplied back.
  const uint64_t Per = RoundUp(static_cast<uint32_t>((uint64_t{*Total} + Queues - 1) / Queues), kCountStep);
  *Total = static_cast<uint32_t>(Queues * Per);
  // Total 1000 over 3 queues gives 334, rounded to 336 per queue, so Total becomes 1008. A
  // 100-byte packet gets a 128-byte stride.
  const uint32_t Stride = RoundUp(PacketSize, kStrideStep);
  const uint32_t PerBuffer = ADL_XARN_POOL_BUFFER / Stride;
  // Buffers per queue is Per divided by packets per buffer, rounded up. With two packets per
  // buffer, 336 descriptors need 168 buffers, 504 for three queues.
  const uint64_t Buffers = Queues * ((Per + PerBuffer - 1) / PerBuffer);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT,
                "In _AdlXarnAllocateTxBlastResources: Going to allocate (%d) Buffers for (%d) Descriptor Per (%d)for custom "
                "Blasting Q\n",
                static_cast<uint32_t>(Buffers), static_cast<uint32_t>(Per), Queues);
  // The per-queue descriptor limit differs for the first family.
  const uint32_t Limit = _AdlXarnType(Handle) == ADL_XARN_XVAM ? ADL_XARN_BLAST_LIMIT_XVAM : ADL_XARN_BLAST_LIMIT;
  AdlStatus Status = ADL_SUCCESS;
  // Per × 16 is the ring size in bytes, bounded by the largest buffer the OS layer gives out. The
  // old resources are already freed at this point.
  if (Per > Limit || Per * kDescriptorBytes > AdlOsGetMaxBufferSize() || Buffers > UINT32_MAX) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT,
                  "Error in _AdlXarnAllocateTxBlastResources: Cannot allocate so many desriptors (%d) in a Q\n",
                  static_cast<uint32_t>(Per));
    Status = NotEnoughSpace();
  } else {
    for (uint32_t Queue = 0; Queue < Queues && Status == ADL_SUCCESS; ++Queue) {
      Status = AdlXarnAllocateTransmitResources(Handle, static_cast<uint32_t>(Per), &Xarn->TransmitQueues[Queue]);
      if (Status != ADL_SUCCESS)
        AdlDebugPrint(ADL_DEBUG_MASK_INIT,
                      "Error in _AdlXarnAllocateTxBlastResources: Cannot allocate so many queus stopped at Q %i\n", Queue);
    }
    if (Status == ADL_SUCCESS)
      Status = _AdlAllocateTransmitBuffers(Handle, static_cast<uint32_t>(Buffers), ADL_XARN_POOL_BUFFER, kBufferAlignment);
  }
  AdlBlastLayout *Layout = nullptr;
  if (Status == ADL_SUCCESS) {
    Layout = static_cast<AdlBlastLayout *>(AdlOsAllocateMemory(sizeof(AdlBlastLayout), __FILE__, __LINE__));
    if (Layout == nullptr) Status = AllocationFailed();
  }
  // On any failure the default transmit resources are rebuilt and programmed so rings exist again,
  // and the failing status is still returned.
  if (Status != ADL_SUCCESS) {
    (void)_AdlXarnFreeTransmitResources(Handle);
    (void)_AdlXarnTransmitResources(Handle, ADL_XARN_DEFAULT_COUNT, 0);
    ProgramTransmitQueues(Handle, Xarn);
    return Status;
  }
  // The new rings are programmed before the layout is published.
  ProgramTransmitQueues(Handle, Xarn);
  Layout->PacketIndex = 0;
  Layout->PacketsPerBuffer = PerBuffer;
  Layout->Stride = Stride;
  // The layout hangs off the pool, and _AdlXarnFreeTransmitResources releases it with the pool.
  Handle->TransmitBufferPool.AuxiliaryBlock = Layout;
  // Blasting starts from queue 0.
  Xarn->CurrentTransmitQueue = 0;
  return ADL_SUCCESS;
}

// Writes the receive filter defaults and the queue's split receive control, and after the first
// family also its pool offload bits.
AdlStatus _AdlXarnSetupRxControl(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  // FCTRL bits are only ORed in, never cleared.
  SetBits(Handle, ADL_XARN_FCTRL, kFctrlDefaults, 0);
  uint32_t Size = ADL_XARN_POOL_BUFFER;
  // A pool buffer that is not a whole number of kilobytes falls back to 2048 bytes, field value 2.
  if (Size % kKilobyte != 0) Size = kFallbackBufferSize;
  // A queue outside the array, or no array at all, takes descriptor type 0.
  const uint32_t DescriptorType =
      Xarn->ReceiveQueues != nullptr && Queue < Xarn->ReceiveQueueCount ? Xarn->ReceiveQueues[Queue].DescriptorType : 0;
  const uint32_t Offset = _AdlXarnSrrctl(Queue);
  uint32_t Split = (_AdlXarnReadMac32(Handle, Offset) & ~kSrrctlSizeBits) | Size / kKilobyte;
  // With 2048-byte buffers and type 1, the size field holds 2, bit 25 is set and the header bits
  // are cleared.
  Split = (Split & ~kSrrctlHeaderBits & kSrrctlMask) | DescriptorType << kSrrctlTypeShift;
  Write(Handle, Offset, Split);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the SRRCTL%d\n", Split, Queue);
  if (_AdlXarnType(Handle) > ADL_XARN_XVAM) {
    // VMOLR is per queue, 4 bytes apart, and bits are only ORed in.
    const uint32_t Pool = _AdlXarnReadMac32(Handle, ADL_XARN_VMOLR + 4 * Queue) | kVmolrBits;
    Write(Handle, ADL_XARN_VMOLR + 4 * Queue, Pool);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to the VMOLR\n", Pool);
  }
  return ADL_SUCCESS;
}

// Programs one receive queue: the descriptors point at its buffers, then the control bits, ring
// base, head and tail are written.
AdlStatus _AdlXarnSetupReceiveStructuresPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  // The first revision and virtual functions take their own paths; the revision check comes before
  // the ring check.
  if (_AdlXarnIsFirstRevision(Handle)) return _AdlXarnxvamRev0ProgramReceiveQueue(Handle, Queue);
  RxControl *Control = &Xarn->ReceiveQueues[Queue];
  if (Control->Ring == nullptr) return Unavailable();
  if (IsVirtual(Handle)) return _AdlXarnVirtProgramReceiveQueue(Handle, Queue);
  const uint32_t BlockOffset = _AdlXarnRxBlock(Queue);
  Control->HeadRegister = BlockOffset + kHead;
  Control->TailRegister = BlockOffset + kTail;
  Control->ReadyCount = 0;
  uint8_t *Ring = static_cast<uint8_t *>(Control->Ring);
  uint8_t *Shadow = static_cast<uint8_t *>(Control->DescriptorShadow);
  // BufferPhysicalAddresses is read for every descriptor, so the buffers from
  // AdlXarnAllocateReceiveResources must be in place. Type 1 repeats the buffer address in the
  // second quadword.
  for (uint32_t Index = 0; Index < Control->DescriptorCount; ++Index) {
    uint64_t Descriptor[2] = {Control->BufferPhysicalAddresses[Index], 0};
    if (Control->DescriptorType == 1) Descriptor[1] = Control->BufferPhysicalAddresses[Index];
    _AdlWriteDescriptor(Ring + Index * kDescriptorBytes, Descriptor, 1, 0);
    std::memset(Shadow + Index * kDescriptorBytes, 0, kDescriptorBytes);
  }
  // The queue is enabled before its ring registers are written.
  SetBits(Handle, BlockOffset + kControl, kQueueEnable, 0);
  (void)_AdlXarnSetupRxControl(Handle, Queue);
  WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
  Write(Handle, Control->HeadRegister, 0);
  // Head is 0 and tail the last index: 64 descriptors give tail 63.
  Write(Handle, Control->TailRegister, Control->DescriptorCount - 1);
  // The cleaning cursor restarts with the ring.
  Control->NextToClean = 0;
  return ADL_SUCCESS;
}

// Clears the ring and the queue's software state, then programs the ring registers directly or
// through the virt path.
AdlStatus _AdlXarnSetupTransmitStructuresPerQueue(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Queue) {
  if (Control == nullptr || Control->Ring == nullptr) return Unavailable();
  // The software state is reset before the virtual branch, so both paths start with an empty ring
  // and every descriptor free.
  std::memset(Control->Ring, 0, Control->DescriptorCount * kDescriptorBytes);
  Control->NextToUse = 0;
  Control->FreeCount = Control->DescriptorCount;
  // -1 marks a descriptor with no pool buffer attached.
  for (uint32_t Index = 0; Index < Control->DescriptorCount; ++Index) Control->BufferIndexes[Index] = -1;
  Control->SpareIndex = 0;
  if (IsVirtual(Handle)) return _AdlXarnVirtProgramTransmitQueue(Handle, Control, Queue);
  const uint32_t BlockOffset = _AdlXarnTxBlock(Queue);
  WriteBase(Handle, BlockOffset, Control->RingPhysicalAddress, Control->DescriptorCount);
  Control->HeadRegister = BlockOffset + kHead;
  Control->TailRegister = BlockOffset + kTail;
  Write(Handle, Control->HeadRegister, 0);
  Write(Handle, Control->TailRegister, 0);
  // Head write-back is turned on only when the transmit method selects it and the word was
  // allocated; otherwise these registers are left as they are.
  if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Turning on head write-back feature.\n");
    // Bit 0 of the low dword is the enable bit; the 16-byte alignment leaves it clear in the
    // address.
    const uint32_t Low = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress) | kWriteBackEnable;
    const uint32_t High = static_cast<uint32_t>(Control->HeadWriteBackPhysicalAddress >> 32);
    Write(Handle, BlockOffset + kWriteBackLow, Low);
    Write(Handle, BlockOffset + kWriteBackHigh, High);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", High, Low);
  }
  return ADL_SUCCESS;
}

// Programs receive queue 0 and every transmit queue, ignoring per-queue statuses.
AdlStatus _AdlXarnSetupTxRxStructures(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  (void)_AdlXarnSetupReceiveStructuresPerQueue(Handle, 0);
  for (uint32_t Queue = 0; Xarn->TransmitQueues != nullptr && Queue < Xarn->TransmitQueueCount; ++Queue)
    (void)_AdlXarnSetupTransmitStructuresPerQueue(Handle, &Xarn->TransmitQueues[Queue], Queue);
  return ADL_SUCCESS;
}

AdlStatus AdlXarnSetupTxDefaults(AdlAdapterHandle *Handle) {
  SetBits(Handle, ADL_XARN_HLREG0, kHlreg0Defaults, 0);
  // Keeps the low 16 bits of MHADD and sets the upper half to the pool buffer size plus 4.
  const uint32_t Value = (_AdlXarnReadMac32(Handle, ADL_XARN_MHADD) & kMhaddLowBits) | kMhaddFrame << kMhaddFrameShift;
  Write(Handle, ADL_XARN_MHADD, Value);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Wrote 0x%08x to MHADD reg\n", Value);
  return ADL_SUCCESS;
}

// The receive defaults are queue 0's receive control.
AdlStatus AdlXarnSetupRxDefaults(AdlAdapterHandle *Handle) { return _AdlXarnSetupRxControl(Handle, 0); }

AdlStatus _AdlXarnSetTxFifoSize(AdlAdapterHandle *Handle, uint32_t Mode) { return SetFifoSize(Handle, Mode, true); }
AdlStatus _AdlXarnSetRxFifoSize(AdlAdapterHandle *Handle, uint32_t Mode) { return SetFifoSize(Handle, Mode, false); }

// Reports the mode stored by the last successful _AdlXarnSetTxFifoSize, not the registers.
AdlStatus _AdlXarnGetTxFifoMode(AdlAdapterHandle *Handle, uint32_t *Mode) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Mode == nullptr) return ADL_INVALID_PARAMETER;
  *Mode = Xarn->TransmitSplitMode;
  return ADL_SUCCESS;
}
AdlStatus _AdlXarnGetRxFifoMode(AdlAdapterHandle *Handle, uint32_t *Mode) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Mode == nullptr) return ADL_INVALID_PARAMETER;
  *Mode = Xarn->ReceiveSplitMode;
  return ADL_SUCCESS;
}

// Resets the shared pool, then marks every descriptor of every queue as holding no buffer; queues
// without an index array are skipped. An invalid handle answers success.
AdlStatus _AdlXarnResetTransmitBufferIndexes(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr || Xarn->TransmitQueues == nullptr) return ADL_SUCCESS;
  (void)_AdlResetTransmitBuffers(Handle);
  for (uint32_t Queue = 0; Queue < Xarn->TransmitQueueCount; ++Queue) {
    TxControl &Control = Xarn->TransmitQueues[Queue];
    if (Control.BufferIndexes == nullptr) continue;
    for (uint32_t Index = 0; Index < Control.DescriptorCount; ++Index) Control.BufferIndexes[Index] = -1;
  }
  return ADL_SUCCESS;
}

// Makes Queue current, gives it a ring and programs it if it has none, and enables it.
AdlStatus _AdlXarnSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  AdlStatus Status = ADL_SUCCESS;
  if (Xarn->TransmitQueues == nullptr || Queue >= Xarn->TransmitQueueCount) {
    Status = ADL_INVALID_PARAMETER;
  } else {
    // Set before resources are checked, so the queue stays current even when its allocation fails.
    Xarn->CurrentTransmitQueue = Queue;
    TxControl *Control = &Xarn->TransmitQueues[Queue];
    if (Control->Ring == nullptr) {
      // The default allocation covers every queue and keeps rings already present; then only this
      // queue is programmed.
      Status = _AdlXarnTransmitResources(Handle, ADL_XARN_DEFAULT_COUNT, 0);
      if (Status == ADL_SUCCESS) Status = _AdlXarnSetupTransmitStructuresPerQueue(Handle, Control, Queue);
    }
    // The enable bit is set even when allocation failed. On a limited platform a 100 µs wait
    // follows.
    if (!AdlIsQueueEnabled(Handle, Queue, 1)) {
      SetBits(Handle, _AdlXarnTxBlock(Queue) + kControl, kQueueEnable, 0);
      if (Xarn->Hw.mac.limited_platform) AdlOsDelayMicroseconds(kEnableWaitUs);
    }
  }
  // Runs on every call that gets past the handle check, the invalid-parameter case included.
  if (Handle->EnabledOffloads == ADL_XARN_TRAFFIC_CLASS_MODE) (void)AdlDisableTrafficClassArbitration(Handle);
  return Status;
}

AdlStatus _AdlXarnSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  // Every failure here, an out-of-range queue included, answers the invalid-handle status.
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return _AdlXarnInvalidHandle();
  Xarn->CurrentReceiveQueue = Queue;
  // A queue that already has a ring is neither reallocated nor reprogrammed.
  if (Xarn->ReceiveQueues[Queue].Ring != nullptr) return ADL_SUCCESS;
  const AdlStatus Status = AdlXarnAllocateReceiveResources(Handle, ADL_XARN_DEFAULT_COUNT, Queue);
  if (Status == ADL_SUCCESS) (void)_AdlXarnSetupReceiveStructuresPerQueue(Handle, Queue);
  return Status;
}

// These getters answer 0 for an invalid handle.
uint32_t _AdlXarnGetCurrentTxQueue(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  return Xarn ? Xarn->CurrentTransmitQueue : 0;
}
uint32_t _AdlXarnGetCurrentRxQueue(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  return Xarn ? Xarn->CurrentReceiveQueue : 0;
}
uint32_t _AdlXarnGetTxQueueCount(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  return Xarn ? Xarn->TransmitQueueCount : 0;
}
uint32_t _AdlXarnGetRxQueueCount(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  return Xarn ? Xarn->ReceiveQueueCount : 0;
}

// A byte copy of the record. Its ring and buffer pointers still belong to the queue, and the
// caller must not free them.
AdlStatus _AdlXarnGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Record == nullptr || Xarn->TransmitQueues == nullptr || Queue >= Xarn->TransmitQueueCount) return ADL_INVALID_PARAMETER;
  std::memcpy(Record, &Xarn->TransmitQueues[Queue], sizeof(TxControl));
  return ADL_SUCCESS;
}
AdlStatus _AdlXarnGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Record == nullptr || Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  std::memcpy(Record, &Xarn->ReceiveQueues[Queue], sizeof(RxControl));
  return ADL_SUCCESS;
}
// Uses the current queue number, which is 0 for an invalid handle.
AdlStatus _AdlXarnGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlXarnGetTxQueueStructureOnQueue(Handle, _AdlXarnGetCurrentTxQueue(Handle), Record);
}
AdlStatus _AdlXarnGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlXarnGetRxQueueStructureOnQueue(Handle, _AdlXarnGetCurrentRxQueue(Handle), Record);
}

// Hands out a pointer into the queue array rather than a copy, so changes through it go to the
// live record.
AdlStatus _AdlXarnGetCurrentTxQueueRecord(AdlAdapterHandle *Handle, TxControl **Record) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Record == nullptr || Xarn->TransmitQueues == nullptr) return ADL_INVALID_PARAMETER;
  *Record = &Xarn->TransmitQueues[Xarn->CurrentTransmitQueue];
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = 0;
  if (Xarn->TransmitQueues == nullptr) return Unavailable();
  *Count = Xarn->TransmitQueues[Xarn->CurrentTransmitQueue].DescriptorCount;
  return ADL_SUCCESS;
}
AdlStatus _AdlXarnGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = 0;
  if (Xarn->ReceiveQueues == nullptr) return Unavailable();
  *Count = Xarn->ReceiveQueues[Xarn->CurrentReceiveQueue].DescriptorCount;
  return ADL_SUCCESS;
}

// Only types 0 and 1 are accepted. Queues already of that type are untouched, and queues with a
// ring are reprogrammed so their descriptors follow the new layout.
AdlStatus _AdlXarnSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Type > 1) return ADL_INVALID_PARAMETER;
  if (Xarn->ReceiveQueues == nullptr || Xarn->ReceiveQueueCount == 0) return ADL_INVALID_PARAMETER;
  for (uint32_t Queue = 0; Queue < Xarn->ReceiveQueueCount; ++Queue) {
    RxControl &Control = Xarn->ReceiveQueues[Queue];
    if (Control.DescriptorType == Type) continue;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting descriptor type %d in queue %d\n", Type, Queue);
    Control.DescriptorType = Type;
    if (Control.Ring != nullptr) (void)_AdlXarnSetupReceiveStructuresPerQueue(Handle, Queue);
  }
  return ADL_SUCCESS;
}

// Stores the type for each transmit queue without reprogramming; a missing queue array still
// answers success.
AdlStatus _AdlXarnSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  if (Type > 1) return ADL_INVALID_PARAMETER;
  for (uint32_t Queue = 0; Xarn->TransmitQueues != nullptr && Queue < Xarn->TransmitQueueCount; ++Queue) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting TX descriptor type %d for queue %d\n", Type, Queue);
    Xarn->TransmitQueues[Queue].DescriptorType = Type;
  }
  return ADL_SUCCESS;
}

// Reads the current queue's type and logs each read.
uint32_t _AdlXarnGetRxDescriptorType(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr) return 0;
  const uint32_t Type = Xarn->ReceiveQueues[Xarn->CurrentReceiveQueue].DescriptorType;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Getting RX descriptor type %d for queue %d\n", Type, Xarn->CurrentReceiveQueue);
  return Type;
}
uint32_t _AdlXarnGetTxDescriptorType(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr || Xarn->TransmitQueues == nullptr) return 0;
  const uint32_t Type = Xarn->TransmitQueues[Xarn->CurrentTransmitQueue].DescriptorType;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Getting TX descriptor type %d for queue %d\n", Type, Xarn->CurrentTransmitQueue);
  return Type;
}

// Stores the method in the handle for one direction. Unknown methods, and head write-back for
// receive, leave both fields unchanged.
AdlStatus _AdlXarnSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Transmit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const char *Direction = Transmit != 0 ? "transmit" : "receive";
  switch (Method) {
    case ADL_GAVRA_METHOD_DEFAULT:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to default\n", Direction);
      break;
    case ADL_GAVRA_METHOD_WRITE_BACK:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to descriptor writeback\n", Direction);
      break;
    case ADL_GAVRA_METHOD_HEAD_TAIL:
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to head/tail math\n", Direction);
      break;
    case ADL_GAVRA_METHOD_HEAD_WRITE_BACK:
      if (Transmit == 0) return ADL_INVALID_PARAMETER;
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Setting %s resource calculation method to head writeback\n", Direction);
      break;
    default:
      return ADL_INVALID_PARAMETER;
  }
  (Transmit != 0 ? Handle->TxResourceCalculation : Handle->RxResourceCalculation) = Method;
  return ADL_SUCCESS;
}

uint32_t _AdlXarnGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Transmit) {
  (void)Handle;
  // Fixed per direction; neither the handle nor a method stored by
  // _AdlXarnSetResourceCalculationMethod changes it.
  return Transmit != 0 ? 7u : 3u;
}

// Reads the enable bit without a handle check.
bool _AdlXarnIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  const uint32_t Offset = (Transmit != 0 ? _AdlXarnTxBlock(Queue) : _AdlXarnRxBlock(Queue)) + kControl;
  return (_AdlXarnReadMac32(Handle, Offset) & kQueueEnable) != 0;
}

AdlStatus _AdlXarnDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  // The queue is bounded by the adapter's receive-queue count, and only its enable bit is cleared.
  if (Queue >= AdlGetRxQueueCount(Handle)) return ADL_INVALID_PARAMETER;
  SetBits(Handle, _AdlXarnRxBlock(Queue) + kControl, 0, kQueueEnable);
  return ADL_SUCCESS;
}

// Enabling selects the current queue again through AdlSetCurrentTxQueue, which may allocate and
// enable it. Disabling clears the bit of every enabled queue.
AdlStatus _AdlXarnSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  // DMATXCTL is switched only from XVBE on, and always after the queues.
  const bool Dma = _AdlXarnType(Handle) >= ADL_XARN_XVBE;
  if (Enable != 0) {
    (void)AdlSetCurrentTxQueue(Handle, Xarn->CurrentTransmitQueue);
    if (Dma) SetBits(Handle, ADL_XARN_DMATXCTL, ADL_XARN_DMATXCTL_ENABLE, 0);
  } else {
    for (uint32_t Queue = 0; Queue < Xarn->TransmitQueueCount; ++Queue)
      if (AdlIsQueueEnabled(Handle, Queue, 1)) SetBits(Handle, _AdlXarnTxBlock(Queue) + kControl, 0, kQueueEnable);
    if (Dma) SetBits(Handle, ADL_XARN_DMATXCTL, 0, ADL_XARN_DMATXCTL_ENABLE);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  // RXCTRL is read once, and the enable bit is added or removed.
  uint32_t Control = _AdlXarnReadMac32(Handle, ADL_XARN_RXCTRL);
  if (Enable != 0) {
    const uint32_t Queue = Xarn->CurrentReceiveQueue;
    SetBits(Handle, _AdlXarnRxBlock(Queue) + kControl, kQueueEnable, 0);
    // A queue without a ring has no last descriptor to hand over.
    if (Xarn->ReceiveQueues != nullptr && Xarn->ReceiveQueues[Queue].DescriptorCount != 0)
      Write(Handle, _AdlXarnRxBlock(Queue) + kTail, Xarn->ReceiveQueues[Queue].DescriptorCount - 1);
    // XVBE enables through xarn_enable_rx_dma with the enable bit already in the value and
    // returns, so RXCTRL is not written directly on that path.
    if (_AdlXarnType(Handle) == ADL_XARN_XVBE) {
      (void)xarn_enable_rx_dma(&Xarn->Hw, Control | ADL_XARN_RXCTRL_ENABLE);
      return ADL_SUCCESS;
    }
    Control |= ADL_XARN_RXCTRL_ENABLE;
  } else {
    Control &= ~ADL_XARN_RXCTRL_ENABLE;
  }
  Write(Handle, ADL_XARN_RXCTRL, Control);
  return ADL_SUCCESS;
}

// Clears the arbitration enable bit when it is set, and in the eight-way transmit split also
// clears DCB transmit control when its bit is set.
AdlStatus _AdlXarnDisableTrafficClassArbitration(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr) return _AdlXarnInvalidHandle();
  // The arbitration register differs for the first family.
  const uint32_t Offset = _AdlXarnType(Handle) == ADL_XARN_XVAM ? ADL_XARN_ARBITRATION_XVAM : ADL_XARN_ARBITRATION;
  const uint32_t Value = _AdlXarnReadMac32(Handle, Offset);
  if (Value & ADL_XARN_ARBITRATION_ENABLE) Write(Handle, Offset, Value & ~ADL_XARN_ARBITRATION_ENABLE);
  if (Xarn->TransmitSplitMode == kModeEight &&
      (_AdlXarnReadMac32(Handle, ADL_XARN_DCB_TRANSMIT) & ADL_XARN_DCB_TRANSMIT_BIT))
    Write(Handle, ADL_XARN_DCB_TRANSMIT, 0);
  return ADL_SUCCESS;
}

namespace {

// The source's record moves to the target, which is programmed and becomes current; the source
// keeps nothing. A source without its buffers moves nothing.
AdlStatus _AdlXarnMoveReceiveResources(AdlAdapterHandle *Handle, ADL_XARN_ADAPTER_INTERFACE *Xarn, uint32_t Target,
                                       uint32_t Source) {
  RxControl &To = Xarn->ReceiveQueues[Target];
  RxControl &From = Xarn->ReceiveQueues[Source];
  // The record moves by copy, so both entries briefly name the same ring and buffers.
  To = From;
  bool Failed = false;
  if (To.BufferVirtualAddresses == nullptr || To.BufferPhysicalAddresses == nullptr) {
    Failed = true;
  } else if (To.BufferCount == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "RX buffers count is zero - skipping allocation.\n");
    Failed = true;
  } else {
    // Every buffer of the moved queue is cleared; a null slot counts as failure.
    for (uint32_t Index = 0; Index < To.BufferCount && !Failed; ++Index) {
      if (To.BufferVirtualAddresses[Index] == nullptr) {
        AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnAllocateReceiveResources: Rx Buffer Alloc Failed\n");
        Failed = true;
      } else {
        std::memset(To.BufferVirtualAddresses[Index], 0, ADL_XARN_POOL_BUFFER);
      }
    }
  }
  if (Failed) {
    // The source still owns what the copy names: only the target's record is cleared.
    std::memset(&To, 0, sizeof(To));
    return AllocationFailed();
  }
  // On success the source is zeroed so its pointers cannot be freed again through it, and the
  // target is programmed and made current.
  std::memset(&From, 0, sizeof(From));
  (void)_AdlXarnSetupReceiveStructuresPerQueue(Handle, Target);
  Xarn->CurrentReceiveQueue = Target;
  return ADL_SUCCESS;
}

}  // namespace

// Moves Source's receive resources into Target, which must have no ring; a missing array, a bad
// Target or a Target with a ring answers the invalid-handle status.
AdlStatus _AdlXarnAllocateReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Target, uint32_t Source) {
  ADL_XARN_ADAPTER_INTERFACE *Xarn = Block(Handle);
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr || Target >= Xarn->ReceiveQueueCount ||
      Xarn->ReceiveQueues[Target].Ring != nullptr)
    return _AdlXarnInvalidHandle();
  // A source outside the array has no record to move.
  if (Source >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  return _AdlXarnMoveReceiveResources(Handle, Xarn, Target, Source);
}
