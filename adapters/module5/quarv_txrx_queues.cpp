// The 40 GbE module's queues: allocation and release of rings, shadow copies and buffers, queue
// contexts in the LAN host memory cache, queue enable and disable, the current-queue selection
// and the receive descriptor size.
#include <cstring>

#include "adapters/module5/quarv_txrx.h"
#include "controller/quarv/quarv_hmc.h"
#include "controller/quarv/quarv_lan_context.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"

namespace {

// The byte of the VSI parameters that holds the queue-set handle.
constexpr uint32_t kQueueSetHandleAt = 0x60;

// Builds the status that every allocation path in this file returns on failure, so callers can
// compare against one value.
AdlStatus AllocationFailed() { return _AdlQuarvError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"); }

// The size of each receive buffer and transmit pool buffer: the smaller of the platform's maximum
// buffer size and ADL_QUARV_RX_BUFFER_SIZE. Ring contexts and the handle's MaxPacketSize are
// derived from it, so these must agree with the buffers actually allocated.
uint32_t RxBufferSize() {
  const uint32_t Os = AdlOsGetMaxBufferSize();
  return Os < ADL_QUARV_RX_BUFFER_SIZE ? Os : ADL_QUARV_RX_BUFFER_SIZE;
}

// Each queue has one 32-bit enable register, with transmit and receive in separate blocks. For
// example, transmit queue 3 maps to 0x100000 + 4 * 3 = 0x10000C. Queue is the PF's own index, not
// the absolute one.
uint32_t EnableRegister(uint32_t Queue, uint8_t Transmit) {
  return (Transmit ? ADL_QUARV_REG_TX_ENABLE : ADL_QUARV_REG_RX_ENABLE) + 4u * Queue;
}

// Polls the queue's enabled bit until it reads `Want` or the time is up; the milliseconds spent.
uint32_t PollQueue(AdlAdapterHandle *Handle, uint32_t Register, bool Want) {
  // Elapsed time comes from the time-stamp counter rather than from counting delays, so time spent
  // in register reads is included too.
  const uint64_t Start = AdlOsReadTimeStampCounter();
  // Guards the division below against a platform that reports zero ticks per millisecond.
  const uint64_t PerMs = AdlOsGetTicksPerMillisecond() != 0 ? AdlOsGetTicksPerMillisecond() : 1;
  uint32_t Elapsed = 0;
  for (;;) {
    // The delay comes before the first read, so even a queue already in the wanted state costs one
    // poll interval. With 5 ms polls and a 500 ms limit, that is roughly a hundred reads at most.
    AdlOsDelayMilliseconds(ADL_QUARV_QUEUE_POLL_MS);
    const bool Set = (AdlReadRegister32Value(Handle, Register) & ADL_QUARV_QUEUE_STATUS) != 0;
    Elapsed = static_cast<uint32_t>((AdlOsReadTimeStampCounter() - Start) / PerMs);
    // Returns on the first read that matches Want, or once the limit is reached. The caller
    // rereads the register to decide the outcome, so the return value is only used for the trace.
    if (Set == Want || Elapsed >= ADL_QUARV_QUEUE_TIMEOUT_MS) return Elapsed;
  }
}

// Passes this file's trace name along with every DMA allocation of rings, receive buffers and head
// write-back words.
void *Dma(AdlAdapterHandle *Handle, uint32_t Size, uint32_t Alignment, uint64_t *Physical) {
  return AdlAllocateDmaMemory(Handle, Size, Alignment, Physical, ADL_QUARV_TXRX_FILE, __LINE__);
}

}  // namespace

// Shared by this file and the data-path file for queues or rings that do not exist yet.
AdlStatus _AdlQuarvResourceUnavailable() {
  return _AdlQuarvError(ADL_QUARV_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
}

AdlStatus _AdlQuarvEnableQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  // Enabling sets the request bit while keeping the other bits of the register, then waits for the
  // controller to raise the status bit.
  const uint32_t Register = EnableRegister(Queue, Transmit);
  (void)AdlWriteMacRegister32(Handle, Register, AdlReadRegister32Value(Handle, Register) | ADL_QUARV_QUEUE_REQUEST);
  const uint32_t Elapsed = PollQueue(Handle, Register, true);
  // Success is decided by a fresh read after polling stops, not by the poll's return value.
  if ((AdlReadRegister32Value(Handle, Register) & ADL_QUARV_QUEUE_STATUS) == 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_QUEUE,
                  "Error in the _AdlQuarvEnableQueue: Could not enable the %s queue no %d, (global queue index %d), "
                  "although tried for %d milliseconds\n",
                  Transmit ? "Tx" : "Rx", static_cast<int>(Queue), static_cast<int>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)),
                  static_cast<int>(Elapsed));
    return _AdlQuarvError(ADL_QUARV_ERROR_ENABLE_QUEUE, "Failed to enable the queue");
  }
  // Receive queues get two tuning writes, but only after they are confirmed enabled: a global
  // register and the queue's own register at 4 bytes per queue. The values read first are thrown
  // away.
  if (!Transmit) {
    (void)AdlReadRegister32Value(Handle, ADL_QUARV_REG_RX_TUNING);
    (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_RX_TUNING, ADL_QUARV_RX_TUNING_VALUE);
    (void)AdlReadRegister32Value(Handle, ADL_QUARV_REG_RX_QUEUE_TUNING + 4u * Queue);
    (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_RX_QUEUE_TUNING + 4u * Queue, ADL_QUARV_RX_QUEUE_TUNING_VALUE);
  }
  // For transmit queues a set status bit is all that is needed.
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvDisableQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  // Disabling mirrors enabling: the request bit is cleared, then the status bit is waited on.
  const uint32_t Register = EnableRegister(Queue, Transmit);
  const uint32_t Value = AdlReadRegister32Value(Handle, Register);
  // A queue whose status bit is already clear counts as disabled without any write. This makes
  // repeated disables, and disables of queues that were never enabled, return success.
  if ((Value & ADL_QUARV_QUEUE_STATUS) == 0) return ADL_SUCCESS;
  (void)AdlWriteMacRegister32(Handle, Register, Value & ~ADL_QUARV_QUEUE_REQUEST);
  const uint32_t Elapsed = PollQueue(Handle, Register, false);
  // If the status bit is still set after the wait, the queue is reported as not disabled.
  if ((AdlReadRegister32Value(Handle, Register) & ADL_QUARV_QUEUE_STATUS) != 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_QUEUE,
                  "Error in the _AdlQuarvDisableQueue: Could not disable the %s queue no %d, (global queue index %d), "
                  "although tried for %d milliseconds\n",
                  Transmit ? "Tx" : "Rx", static_cast<int>(Queue), static_cast<int>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)),
                  static_cast<int>(Elapsed));
    return _AdlQuarvError(ADL_QUARV_ERROR_DISABLE_QUEUE, "Failed to disable the queue");
  }
  return ADL_SUCCESS;
}

// Allocation and release.

AdlStatus _AdlQuarvFreeTransmitResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  // Queue is not range-checked here. Callers pass indexes below tx_queue_count, or 0.
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  // A queue the controller still runs may still read its ring: its memory stays (as for receive).
  if (_AdlQuarvIsQueueEnabled(Handle, Queue, 1)) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION,
                  "Error in _AdlQuarvFreeTransmitResourcesPerQueue: Tx queue no %d (global queue index: %d) is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  static_cast<int>(Queue), static_cast<int>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)));
    return _AdlQuarvError(ADL_QUARV_ERROR_DISABLE_QUEUE, "Failed to disable the queue");
  }
  (void)quarv_clear_tx_queue_context(&Q->hw, static_cast<uint16_t>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)));
  // This also handles partly built records, as left by a failed allocation. Each pointer is
  // released and set to null, and physical addresses are zeroed, so a later allocation starts
  // over.
  if (R.Ring != nullptr) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "Freeing TX descriptors.\n");
    AdlFreeDmaMemory(Handle, R.Ring, ADL_QUARV_TXRX_FILE, __LINE__);
  }
  R.Ring = nullptr;
  R.RingPhysical = 0;
  AdlOsFreeMemory(R.Shadow, ADL_QUARV_TXRX_FILE, __LINE__);
  R.Shadow = nullptr;
  // The head write-back word is allocated separately from the ring, so it is released
  // independently as well.
  if (R.HeadWriteback != nullptr) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "Freeing TX Head write-back memory.\n");
    AdlFreeDmaMemory(Handle, R.HeadWriteback, ADL_QUARV_TXRX_FILE, __LINE__);
  }
  R.HeadWriteback = nullptr;
  R.HeadWritebackPhysical = 0;
  AdlOsFreeMemory(R.BufferIndex, ADL_QUARV_TXRX_FILE, __LINE__);
  R.BufferIndex = nullptr;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Unlike the transmit release, this one checks the queue array and range first, since it can be
  // reached with any Queue.
  if (Q == nullptr || Q->rx_queues == nullptr) return _AdlQuarvResourceUnavailable();
  if (Queue >= Q->rx_queue_count) return ADL_INVALID_PARAMETER;
  if (_AdlQuarvIsQueueEnabled(Handle, Queue, 0)) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION,
                  "Error in _AdlQuarvFreeReceiveResourcesPerQueue: Rx queue no %d (global queue index: %d) is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  static_cast<int>(Queue), static_cast<int>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)));
    return _AdlQuarvError(ADL_QUARV_ERROR_DISABLE_QUEUE, "Failed to disable the queue");
  }
  ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
  (void)quarv_clear_rx_queue_context(&Q->hw, static_cast<uint16_t>(_AdlQuarvGetAbsoluteQueue(Handle, Queue)));
  if (R.Ring != nullptr) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "Freeing RX descriptors.\n");
    AdlFreeDmaMemory(Handle, R.Ring, ADL_QUARV_TXRX_FILE, __LINE__);
  }
  R.Ring = nullptr;
  R.RingPhysical = 0;
  // Releases BufferCount receive buffers. After a failed allocation, entries past the failing one
  // are still null from the memset in the allocator.
  if (R.BufferVirtual != nullptr) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "Freeing RX buffers.\n");
    for (uint32_t i = 0; i < R.BufferCount; ++i) {
      AdlFreeDmaMemory(Handle, R.BufferVirtual[i], ADL_QUARV_TXRX_FILE, __LINE__);
      R.BufferVirtual[i] = nullptr;
      if (R.BufferPhysical != nullptr) R.BufferPhysical[i] = 0;
    }
  }
  AdlOsFreeMemory(R.BufferVirtual, ADL_QUARV_TXRX_FILE, __LINE__);
  R.BufferVirtual = nullptr;
  AdlOsFreeMemory(R.BufferPhysical, ADL_QUARV_TXRX_FILE, __LINE__);
  R.BufferPhysical = nullptr;
  AdlOsFreeMemory(R.Shadow, ADL_QUARV_TXRX_FILE, __LINE__);
  R.Shadow = nullptr;
  // A zero BufferCount marks the queue as having no buffers. AdlQuarvAllocateReceiveResources
  // refuses such a queue as a source.
  R.BufferCount = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvAllocateTransmitResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_TX_QUEUE &R = Q->tx_queues[Queue];
  // A zero count or the default sentinel both give 32 descriptors.
  if (Count == 0 || Count == ADL_QUARV_DEFAULT_COUNT) Count = ADL_QUARV_DEFAULT_TX_COUNT;
  // An existing ring is kept as it is, and Count is then ignored. Resizing needs a release first.
  if (R.Ring == nullptr) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "_AdlQuarvAllocateTransmitResourcesPerQueue: AllocationAmount is %d",
                  static_cast<int>(Count));
    // Rounds up to a multiple of 8 in 64-bit arithmetic so a huge Count cannot wrap. For example,
    // 33 becomes (33 + 7) / 8 * 8 = 40. The byte size must also fit in 32 bits.
    const uint64_t Rounded = (uint64_t{Count} + ADL_QUARV_TX_COUNT_MULTIPLE - 1) / ADL_QUARV_TX_COUNT_MULTIPLE *
                             ADL_QUARV_TX_COUNT_MULTIPLE;
    if (Rounded == 0 || Rounded * ADL_QUARV_DESCRIPTOR_BYTES > UINT32_MAX) {
      AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "TX descriptor count is zero - skipping allocation.\n");
      return AllocationFailed();
    }
    // DescriptorCount is recorded before the ring exists. On failure, the release below uses only
    // the pointers, not the count.
    R.DescriptorCount = static_cast<uint32_t>(Rounded);
    const uint32_t Bytes = R.DescriptorCount * ADL_QUARV_DESCRIPTOR_BYTES;
    R.Ring = static_cast<uint8_t *>(Dma(Handle, Bytes, ADL_QUARV_RING_ALIGNMENT, &R.RingPhysical));
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                  static_cast<unsigned>(R.RingPhysical >> 32), static_cast<unsigned>(R.RingPhysical));
    // The shadow is ordinary memory the same size as the ring, and BufferIndex holds one pool
    // index per descriptor. All three are required, so losing any one of them releases the whole
    // queue.
    R.Shadow = static_cast<uint8_t *>(AdlOsAllocateMemory(Bytes, ADL_QUARV_TXRX_FILE, __LINE__));
    R.BufferIndex = static_cast<uint32_t *>(
        AdlOsAllocateMemory(R.DescriptorCount * sizeof(uint32_t), ADL_QUARV_TXRX_FILE, __LINE__));
    if (R.Ring == nullptr || R.Shadow == nullptr || R.BufferIndex == nullptr) {
      (void)_AdlQuarvFreeTransmitResourcesPerQueue(Handle, Queue);
      return AllocationFailed();
    }
  }
  // Checked separately from the ring, so a queue that already had a ring still gets its head
  // write-back word. The word is 4 bytes with 16-byte alignment.
  if (R.HeadWriteback == nullptr) {
    R.HeadWriteback = static_cast<uint32_t *>(
        Dma(Handle, sizeof(uint32_t), ADL_QUARV_HEAD_WB_ALIGNMENT, &R.HeadWritebackPhysical));
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "TX head writeback at physical addr: 0x%08X'%08X\n",
                  static_cast<unsigned>(R.HeadWritebackPhysical >> 32), static_cast<unsigned>(R.HeadWritebackPhysical));
    // Without its word a queue set to head write-back would have the controller write its head to
    // address 0 and the transmit path read it through a null pointer: the queue is not had.
    if (R.HeadWriteback == nullptr) {
      (void)_AdlQuarvFreeTransmitResourcesPerQueue(Handle, Queue);
      return AllocationFailed();
    }
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvAllocateReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Count, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
  // The default is 64 slots for queue 0 and 32 for every other queue.
  if (Count == 0 || Count == ADL_QUARV_DEFAULT_COUNT)
    Count = Queue == 0 ? ADL_QUARV_DEFAULT_RX_COUNT_QUEUE0 : ADL_QUARV_DEFAULT_RX_COUNT;
  AdlStatus Status = ADL_SUCCESS;
  if (R.Ring == nullptr) {
    uint64_t Slots = Count;
    // Counts up to 32 are kept exactly. Larger ones round up to a multiple of 32, for example 40
    // becomes (40 + 31) / 32 * 32 = 64.
    if (Slots > ADL_QUARV_RX_COUNT_MULTIPLE)
      Slots = (Slots + ADL_QUARV_RX_COUNT_MULTIPLE - 1) / ADL_QUARV_RX_COUNT_MULTIPLE * ADL_QUARV_RX_COUNT_MULTIPLE;
    if (Slots * ADL_QUARV_DESCRIPTOR_BYTES > UINT32_MAX) return AllocationFailed();
    // SlotCount counts 16-byte slots. With wide descriptors two slots make one descriptor, and the
    // descriptor count is halved when the queue is configured.
    R.SlotCount = static_cast<uint32_t>(Slots);
    const uint32_t Bytes = R.SlotCount * ADL_QUARV_DESCRIPTOR_BYTES;
    R.Ring = static_cast<uint8_t *>(Dma(Handle, Bytes, ADL_QUARV_RING_ALIGNMENT, &R.RingPhysical));
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                  static_cast<unsigned>(R.RingPhysical >> 32), static_cast<unsigned>(R.RingPhysical));
    R.Shadow = static_cast<uint8_t *>(AdlOsAllocateMemory(Bytes, ADL_QUARV_TXRX_FILE, __LINE__));
    // A ring that could not be had leaves a queue nothing can configure: report it.
    if (R.Ring == nullptr || R.Shadow == nullptr) Status = AllocationFailed();
  }
  // There is one buffer per slot, so wide queues also get one per slot, even though only every
  // second one is placed in a descriptor.
  if (Status == ADL_SUCCESS && R.BufferVirtual == nullptr) {
    R.BufferPhysical =
        static_cast<uint64_t *>(AdlOsAllocateMemory(R.SlotCount * sizeof(uint64_t), ADL_QUARV_TXRX_FILE, __LINE__));
    R.BufferVirtual =
        static_cast<uint8_t **>(AdlOsAllocateMemory(R.SlotCount * sizeof(uint8_t *), ADL_QUARV_TXRX_FILE, __LINE__));
    R.BufferCount = R.SlotCount;
    if (R.BufferCount == 0 || R.BufferPhysical == nullptr || R.BufferVirtual == nullptr) {
      AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "RX buffers count is zero - skipping allocation.\n");
      Status = AllocationFailed();
    } else {
      // The pointer array is zeroed before buffers are added, so a release partway through sees
      // null for every buffer not yet allocated.
      memset(R.BufferVirtual, 0, R.SlotCount * sizeof(uint8_t *));
      for (uint32_t i = 0; i < R.BufferCount; ++i) {
        // Each buffer is RxBufferSize bytes, aligned to 4096, and zeroed once allocated.
        R.BufferVirtual[i] =
            static_cast<uint8_t *>(Dma(Handle, RxBufferSize(), ADL_QUARV_RING_ALIGNMENT, &R.BufferPhysical[i]));
        if (R.BufferVirtual[i] == nullptr) {
          AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s",
                        "_AdlQuarvAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
          Status = AllocationFailed();
          break;
        }
        memset(R.BufferVirtual[i], 0, RxBufferSize());
      }
    }
  }
  // Any failure releases the queue entirely, so the caller never sees a half-built receive queue.
  if (Status != ADL_SUCCESS) (void)_AdlQuarvFreeReceiveResourcesPerQueue(Handle, Queue);
  // Receive lengths are cut to the handle's maximum packet size: it is known from here on.
  if (Status == ADL_SUCCESS) Handle->MaxPacketSize = RxBufferSize();
  return Status;
}

AdlStatus _AdlQuarvAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  AdlStatus Status = ADL_SUCCESS;
  // The transmit buffer pool is shared by all transmit queues and is created only while it is
  // empty. Later calls reuse it whatever their Count.
  if (Handle->TransmitBufferPool.Count == 0) {
    uint32_t Buffers = Count;
    // With the default count, the pool gets one buffer per transmit queue, but at least 32. A pool
    // that is only partly allocated still goes on to the ring.
    if (Count == 0 || Count == ADL_QUARV_DEFAULT_COUNT) {
      Buffers = AdlGetTxQueueCount(Handle);
      if (Buffers < ADL_QUARV_DEFAULT_TX_COUNT) Buffers = ADL_QUARV_DEFAULT_TX_COUNT;
    }
    Status = _AdlAllocateTransmitBuffers(Handle, Buffers, RxBufferSize(), ADL_QUARV_RING_ALIGNMENT);
  }
  const AdlStatus Partial = _AdlQuarvError(ADL_ERROR_PARTIAL_ALLOCATION,
                                           "Resource allocation succeeded but allocated less than requested.");
  // Only queue 0 gets a ring here. Other queues get theirs when they are first made current.
  if ((Status == ADL_SUCCESS || Status == Partial) && Q->tx_queues != nullptr)
    return _AdlQuarvAllocateTransmitResourcesPerQueue(Handle, Count, 0);
  return Status;
}

AdlStatus _AdlQuarvAllocateDefaultReceiveQueue(AdlAdapterHandle *Handle, uint32_t Count, uint64_t) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Having no receive queue array is not an error here: nothing is allocated.
  if (Q->rx_queues == nullptr) return ADL_SUCCESS;
  return _AdlQuarvAllocateReceiveResourcesPerQueue(Handle, Count, 0);
}

AdlStatus AdlQuarvAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Target, uint32_t Source) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // A target outside the queue range, or no queue array at all, is accepted as a no-op that
  // returns success.
  if (Target >= Q->rx_queue_count || Q->rx_queues == nullptr) return ADL_SUCCESS;
  // The source is indexed too, and a target that owns a ring would lose it (and its buffers) to
  // the source's addresses: both are refused before anything moves.
  if (Source >= Q->rx_queue_count || Source == Target || Q->rx_queues[Target].Ring != nullptr)
    return ADL_INVALID_PARAMETER;
  ADL_QUARV_RX_QUEUE &T = Q->rx_queues[Target];
  ADL_QUARV_RX_QUEUE &S = Q->rx_queues[Source];
  if (S.BufferVirtual == nullptr || S.BufferPhysical == nullptr) return AllocationFailed();
  if (S.BufferCount == 0) {
    AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "RX buffers count is zero - skipping allocation.\n");
    return AllocationFailed();
  }
  // The source queue must not go on filling a ring that now belongs to the target.
  AdlStatus Status = _AdlQuarvDisableQueue(Handle, Source, 0);
  if (Status != ADL_SUCCESS) return Status;
  // Copies the whole record, so the target takes over the source's ring, shadow, pointer arrays
  // and counts. The loop then checks that every buffer exists before the record is handed over.
  T = S;
  for (uint32_t i = 0; i < T.BufferCount; ++i) {
    T.BufferVirtual[i] = S.BufferVirtual[i];
    T.BufferPhysical[i] = S.BufferPhysical[i];
    if (T.BufferVirtual[i] == nullptr || T.BufferPhysical[i] == 0) {
      AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "%s", "AdlQuarvAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      Status = AllocationFailed();
      break;
    }
    memset(T.BufferVirtual[i], 0, RxBufferSize());
  }
  if (Status != ADL_SUCCESS) {
    // What the target holds is still the source's memory: it stays with the source.
    T = ADL_QUARV_RX_QUEUE{};
    return Status;
  }
  // Once the move succeeds the source record is zeroed, so exactly one queue owns the memory and a
  // later release frees it once. The target is then reconfigured with a fresh context and tail,
  // and becomes the current receive queue even if that configuration fails.
  S = ADL_QUARV_RX_QUEUE{};
  Status = _AdlQuarvConfigureReceiveQueue(Handle, Target);
  Q->current_rx_queue = Target;
  return Status;
}

AdlStatus _AdlQuarvFreeReceiveResources(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr || Q->rx_queues == nullptr) return ADL_SUCCESS;
  AdlStatus Result = ADL_SUCCESS;
  // Queues that cannot be disabled keep their memory. The result reports the failure, but the
  // other queues are still released.
  for (uint32_t Queue = 0; Queue < Q->rx_queue_count; ++Queue) {
    if (_AdlQuarvDisableQueue(Handle, Queue, 0) != ADL_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "Error in _AdlQuarvFreeReceiveResources: Could not disable Rx queue no %d\n",
                    static_cast<int>(Queue));
      Result = _AdlQuarvError(ADL_QUARV_ERROR_DISABLE_QUEUE, "Failed to disable the queue");
    } else {
      (void)_AdlQuarvFreeReceiveResourcesPerQueue(Handle, Queue);
    }
  }
  return Result;
}

AdlStatus _AdlQuarvFreeTransmitResources(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return ADL_SUCCESS;
  if (Q->tx_queues != nullptr) {
    for (uint32_t Queue = 0; Queue < Q->tx_queue_count; ++Queue) {
      // A failed disable is only traced here. The per-queue release then refuses a queue that is
      // still enabled, so that queue keeps its memory, and its error is dropped.
      if (_AdlQuarvDisableQueue(Handle, Queue, 1) != ADL_SUCCESS)
        AdlDebugPrint(ADL_QUARV_TRACE_ALLOCATION, "Error in _AdlQuarvFreeTransmitResources: Could not disable Tx queue no %d\n",
                      static_cast<int>(Queue));
      (void)_AdlQuarvFreeTransmitResourcesPerQueue(Handle, Queue);
    }
  }
  // The shared transmit buffer pool is freed after all the rings, and its status is the result.
  return _AdlFreeTransmitBuffers(Handle);
}

// Configuration.

AdlStatus _AdlQuarvConfigureTransmitQueue(AdlAdapterHandle *Handle, ADL_QUARV_TX_QUEUE *R, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (R->Ring == nullptr) return _AdlQuarvResourceUnavailable();
  // A zeroed ring holds no pending descriptors. The record's counters are reset below to match the
  // empty ring.
  memset(R->Ring, 0, R->DescriptorCount * ADL_QUARV_DESCRIPTOR_BYTES);
  // The controller writes the head back only as it takes descriptors; until then the word must
  // read as the context's head (0), or the free count would see whatever the memory held.
  if (R->HeadWriteback != nullptr) *R->HeadWriteback = 0;
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_TX_CONTROL + 4u * Queue,
                              Q->pf_function_number << ADL_QUARV_TX_CONTROL_PF_SHIFT | ADL_QUARV_TX_CONTROL_PF_QUEUE);
  R->NextToUse = 0;
  R->FreeCount = R->DescriptorCount;
  // Every descriptor starts with no pool buffer attached.
  for (uint32_t i = 0; i < R->DescriptorCount; ++i) R->BufferIndex[i] = ADL_NO_TRANSMIT_BUFFER;
  R->ReservedIndex = 0;
  R->ReservedCount = 0;
  quarv_tx_queue_context Context = {};
  // Head write-back is turned on only when the transmit resource calculation setting is the head
  // write-back method, and it points the controller at this queue's word.
  if (AdlGetResourceCalculationSetting(Handle, ADL_RESOURCE_DIRECTION_TRANSMIT) == ADL_QUARV_CALC_HEAD_WB) {
    AdlDebugPrint(ADL_QUARV_TRACE_OFFLOAD, "%s", "Turning on head write-back feature.\n");
    Context.head_wb_enable = 1;
    Context.head_wb_addr = R->HeadWritebackPhysical;
  }
  Context.head = 0;
  Context.value_52 = 1;
  Context.value_53 = 1;
  Context.new_context = 1;
  // The base is given in 128-byte units. Rings are aligned to 4096 bytes, so the division is
  // exact.
  Context.base = R->RingPhysical / ADL_QUARV_RING_UNIT;
  // Time sync follows the handle's enabled offloads at configuration time. Changing it later needs
  // the queue to be configured again.
  Context.timesync_enable = (Handle->EnabledOffloads & ADL_QUARV_OFFLOAD_TIME_SYNC_BIT) != 0 ? 1 : 0;
  Context.qlen = static_cast<uint16_t>(R->DescriptorCount);
  uint16_t QueueSet = 0;
  // The queue-set handle is a 16-bit value at byte 0x60 of the VSI parameters. memcpy reads it
  // without needing alignment.
  memcpy(&QueueSet, Q->vsi_context.info + kQueueSetHandleAt, sizeof(QueueSet));
  Context.rdylist = QueueSet;
  AdlStatus Result = ADL_SUCCESS;
  const uint16_t Absolute = static_cast<uint16_t>(_AdlQuarvGetAbsoluteQueue(Handle, Queue));
  // The old context is cleared before the new one is written. Either failure gives a configuration
  // error, but the queue is enabled in any case, and the enable status does not affect the result.
  if (quarv_clear_tx_queue_context(&Q->hw, Absolute) != QUARV_SUCCESS ||
      quarv_write_tx_queue_context(&Q->hw, Absolute, &Context) != QUARV_SUCCESS)
    Result = _AdlQuarvError(ADL_QUARV_ERROR_CONFIGURATION, "Configuration failed");
  (void)_AdlQuarvEnableQueue(Handle, Queue, 1);
  return Result;
}

AdlStatus _AdlQuarvConfigureTransmitQueues(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  AdlStatus Result = ADL_SUCCESS;
  // Every queue is configured even after a failure, and the first failure is the one returned. A
  // queue without a ring reports resource unavailable.
  for (uint32_t Queue = 0; Queue < Q->tx_queue_count; ++Queue) {
    const AdlStatus Status = _AdlQuarvConfigureTransmitQueue(Handle, &Q->tx_queues[Queue], Queue);
    if (Result == ADL_SUCCESS) Result = Status;
  }
  return Result;
}

AdlStatus _AdlQuarvConfigureReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
  // A queue without a ring is skipped and reported as success.
  if (R.Ring == nullptr) return ADL_SUCCESS;
  R.ReadyCount = 0;
  // Wide descriptors take two 16-byte slots each. For example, 64 slots give 32 wide descriptors
  // using buffers 0, 2, ..., 62, or 64 narrow ones using every buffer.
  const uint32_t Step = R.DescriptorType == ADL_QUARV_RX_TYPE_WIDE ? 2 : 1;
  const uint32_t Count = R.SlotCount / Step;
  for (uint32_t i = 0; i < Count; ++i) {
    uint8_t *Slot = R.Ring + uint64_t{i} * Step * ADL_QUARV_DESCRIPTOR_BYTES;
    memset(Slot, 0, Step * ADL_QUARV_DESCRIPTOR_BYTES);
    // Only the packet buffer address is written. The header address and the rest of the slot stay
    // zero, and the shadow copy is cleared to match.
    memcpy(Slot, &R.BufferPhysical[i * Step], sizeof(uint64_t));
    memset(R.Shadow + uint64_t{i} * Step * ADL_QUARV_DESCRIPTOR_BYTES, 0, Step * ADL_QUARV_DESCRIPTOR_BYTES);
  }
  quarv_rx_queue_context Context = {};
  Context.base = R.RingPhysical / ADL_QUARV_RING_UNIT;
  Context.qlen = static_cast<uint16_t>(Count);
  // The buffer size is given in 128-byte units, rounded down. For example, 12144 / 128 gives 94.
  Context.dbuff = static_cast<uint8_t>(RxBufferSize() / ADL_QUARV_RING_UNIT);
  Context.dsize = R.DescriptorType == ADL_QUARV_RX_TYPE_WIDE ? 1 : 0;
  Context.crcstrip = 1;
  Context.rxmax = static_cast<uint16_t>(ADL_QUARV_RX_MAX_FRAME_BUFFERS * RxBufferSize() & ADL_QUARV_RX_MAX_FRAME_MASK);
  const uint16_t Absolute = static_cast<uint16_t>(_AdlQuarvGetAbsoluteQueue(Handle, Queue));
  (void)quarv_clear_rx_queue_context(&Q->hw, Absolute);
  (void)quarv_write_rx_queue_context(&Q->hw, Absolute, &Context);
  // The tail is set to the last descriptor, so all but one are handed to the controller. For
  // example, 64 narrow descriptors give a tail of 63. Writing 0 first restarts the tail from the
  // start of the ring.
  R.TailValue = Count - 1;
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_RX_TAIL + 4u * Queue, 0);
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_RX_TAIL + 4u * Queue, R.TailValue);
  const AdlStatus Status = _AdlQuarvEnableQueue(Handle, Queue, 0);
  // Cleaning starts at descriptor 0 whether or not the enable succeeded. The enable status is the
  // result.
  R.NextToClean = 0;
  return Status;
}

AdlStatus _AdlQuarvConfigureDefaultReceiveQueue(AdlAdapterHandle *Handle) {
  return _AdlQuarvConfigureReceiveQueue(Handle, 0);
}

// Configures all transmit queues and receive queue 0 only. Failures in either step are not passed
// on: the result is always success.
AdlStatus _AdlQuarvSetupTransmitReceive(AdlAdapterHandle *Handle) {
  (void)_AdlQuarvConfigureTransmitQueues(Handle);
  (void)_AdlQuarvConfigureDefaultReceiveQueue(Handle);
  return ADL_SUCCESS;
}

// Start's share of a full initialisation: resources, the LAN host memory cache, the queues and
// the station and broadcast filters.
AdlStatus _AdlQuarvStartQueues(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Multi-function ports get a hardware configuration step before anything else.
  if ((Handle->InitFlags & ADL_INIT_MULTI_FUNCTION_PORTS) != 0) (void)quarv_configure_hw(&Q->hw);
  // The order matters. Resources come first, then the LAN host memory cache is initialised and
  // configured for the transmit and receive queue counts, and only then are queue contexts written
  // into it by the setup step.
  AdlStatus Status = AdlAllocateTransmitResources(Handle, ADL_QUARV_DEFAULT_COUNT, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s", "AdlQuarvStartAdapter failed to allocate TX resources\n");
    return Status;
  }
  Status = AdlAllocateReceiveResources(Handle, ADL_QUARV_DEFAULT_COUNT, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s", "AdlQuarvStartAdapter failed to allocate RX resources\n");
    return Status;
  }
  if (quarv_init_lan_hmc(&Q->hw, Q->tx_queue_count, Q->rx_queue_count, 0, 0) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s", "Failed to initialize LAN HMC\n");
    return _AdlQuarvError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  }
  if (quarv_configure_lan_hmc(&Q->hw, QUARV_HMC_MODEL_DIRECT_ONLY) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s", "Failed to configure LAN HMC\n");
    return _AdlQuarvError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  }
  AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s",
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  Status = _AdlQuarvSetupTransmitReceive(Handle);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "%s", "AdlQuarvStartAdapter setup TX and RX resources failed\n");
    return Status;
  }
  // Element 0 gets the adapter's station address and element 1 the broadcast address, all 0xFF.
  // Every element gets the add flags before the list goes to the main VSI. The filter result is
  // not checked.
  ADL_QUARV_MAC_VLAN_ELEMENT Elements[ADL_QUARV_STATION_FILTERS] = {};
  (void)_AdlQuarvReadAdapterMacAddress(Handle, Elements[0].Address);
  memset(Elements[1].Address, 0xFF, sizeof(Elements[1].Address));
  for (ADL_QUARV_MAC_VLAN_ELEMENT &Element : Elements) Element.Flags = ADL_QUARV_FILTER_ADD_FLAGS;
  (void)quarv_aq_add_mac_vlan_filters(&Q->hw, static_cast<uint16_t>(Q->main_vsi_seid), Elements,
                                      ADL_QUARV_STATION_FILTERS, nullptr);
  return ADL_SUCCESS;
}

// Selection, queries and the receive descriptor size.

AdlStatus _AdlQuarvDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  return _AdlQuarvDisableQueue(Handle, Queue, 0);
}

bool _AdlQuarvIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  // Only a Transmit value of exactly 1 reads the transmit register. Any other value, including
  // other nonzero ones, reads the receive register.
  return (AdlReadRegister32Value(Handle, EnableRegister(Queue, Transmit == 1)) & ADL_QUARV_QUEUE_STATUS) != 0;
}

AdlStatus _AdlQuarvSetCurrentTxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr || Q->tx_queues == nullptr || Queue >= Q->tx_queue_count) return ADL_INVALID_PARAMETER;
  // The queue becomes current before its resources exist, so it stays current even if allocation
  // fails.
  Q->current_tx_queue = Queue;
  AdlStatus Status = ADL_SUCCESS;
  // A queue without a ring gets one with the default count and is configured, and that also
  // enables it.
  if (Q->tx_queues[Queue].Ring == nullptr) {
    Status = _AdlQuarvAllocateTransmitResourcesPerQueue(Handle, ADL_QUARV_DEFAULT_COUNT, Queue);
    if (Status == ADL_SUCCESS) (void)_AdlQuarvConfigureTransmitQueue(Handle, &Q->tx_queues[Queue], Queue);
  }
  // If the queue is still not enabled, the enable status is returned in place of the allocation
  // status.
  if (!AdlIsQueueEnabled(Handle, Queue, 1)) return _AdlQuarvEnableQueue(Handle, Queue, 1);
  return Status;
}

AdlStatus _AdlQuarvSetCurrentRxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr || Q->rx_queues == nullptr || Queue >= Q->rx_queue_count) return ADL_INVALID_PARAMETER;
  // The same steps as the transmit selection, on the receive side.
  Q->current_rx_queue = Queue;
  AdlStatus Status = ADL_SUCCESS;
  if (Q->rx_queues[Queue].Ring == nullptr) {
    Status = _AdlQuarvAllocateReceiveResourcesPerQueue(Handle, ADL_QUARV_DEFAULT_COUNT, Queue);
    if (Status == ADL_SUCCESS) (void)_AdlQuarvConfigureReceiveQueue(Handle, Queue);
  }
  if (!AdlIsQueueEnabled(Handle, Queue, 0)) return _AdlQuarvEnableQueue(Handle, Queue, 0);
  return Status;
}

// These four getters do not check the interface pointer.
uint32_t _AdlQuarvGetCurrentTxQueue(AdlAdapterHandle *Handle) { return _AdlQuarvInterface(Handle)->current_tx_queue; }
uint32_t _AdlQuarvGetCurrentRxQueue(AdlAdapterHandle *Handle) { return _AdlQuarvInterface(Handle)->current_rx_queue; }
uint32_t _AdlQuarvGetTxQueueCount(AdlAdapterHandle *Handle) { return _AdlQuarvInterface(Handle)->tx_queue_count; }
uint32_t _AdlQuarvGetRxQueueCount(AdlAdapterHandle *Handle) { return _AdlQuarvInterface(Handle)->rx_queue_count; }

AdlStatus _AdlQuarvGetTxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Record == nullptr || Q->tx_queues == nullptr || Queue >= AdlGetTxQueueCount(Handle)) return ADL_INVALID_PARAMETER;
  // Copies the whole 72-byte record. The pointers in the copy still point into the queue's own
  // memory.
  memcpy(Record, &Q->tx_queues[Queue], sizeof(ADL_QUARV_TX_QUEUE));
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetRxQueueStructureOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Record) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Record == nullptr || Q->rx_queues == nullptr || Queue >= AdlGetRxQueueCount(Handle)) return ADL_INVALID_PARAMETER;
  memcpy(Record, &Q->rx_queues[Queue], sizeof(ADL_QUARV_RX_QUEUE));
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlQuarvGetTxQueueStructureOnQueue(Handle, _AdlQuarvInterface(Handle)->current_tx_queue, Record);
}

AdlStatus _AdlQuarvGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  return _AdlQuarvGetRxQueueStructureOnQueue(Handle, _AdlQuarvInterface(Handle)->current_rx_queue, Record);
}

AdlStatus _AdlQuarvGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  if (Q->tx_queues == nullptr) return _AdlQuarvResourceUnavailable();
  *Count = Q->tx_queues[Q->current_tx_queue].DescriptorCount;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  if (Q->rx_queues == nullptr) return _AdlQuarvResourceUnavailable();
  *Count = Q->rx_queues[Q->current_rx_queue].SlotCount;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t Type) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Only 0 (16-byte) and 1 (32-byte) are accepted.
  if (Type > ADL_QUARV_RX_TYPE_WIDE) return ADL_INVALID_PARAMETER;
  if (Q->rx_queues == nullptr) return ADL_INVALID_PARAMETER;
  // Having no receive queues at all counts as an invalid parameter. Otherwise the result is the
  // error of the last queue that would not stop.
  AdlStatus Result = Q->rx_queue_count != 0 ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
  for (uint32_t Queue = 0; Queue < Q->rx_queue_count; ++Queue) {
    ADL_QUARV_RX_QUEUE &R = Q->rx_queues[Queue];
    // Queues already of this type are left running as they are.
    if (R.DescriptorType == Type) continue;
    // The controller reads a queue's context only as the queue turns on: a running queue is
    // stopped before its new context is written, and one that does not stop goes on with the
    // size its context gave, as the module then does.
    if (R.Ring != nullptr) {
      const AdlStatus Stopped = _AdlQuarvDisableQueue(Handle, Queue, 0);
      if (Stopped != ADL_SUCCESS) {
        Result = Stopped;
        continue;
      }
    }
    AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "Setting descriptor type %d in queue %d\n", static_cast<int>(Type),
                  static_cast<int>(Queue));
    // A queue without a ring only records the type, which takes effect when it is configured
    // later.
    R.DescriptorType = Type;
    if (R.Ring != nullptr) (void)_AdlQuarvConfigureReceiveQueue(Handle, Queue);
  }
  return Result;
}

uint32_t _AdlQuarvGetRxDescriptorType(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // Reports the current receive queue's type, or 0 when there are no receive queues.
  const uint32_t Type = Q->rx_queues != nullptr ? Q->rx_queues[Q->current_rx_queue].DescriptorType : 0;
  AdlDebugPrint(ADL_QUARV_TRACE_TXRX, "Getting RX descriptor type %d for queue %d\n", static_cast<int>(Type),
                static_cast<int>(Q->current_rx_queue));
  return Type;
}

AdlStatus _AdlQuarvGetMaxPacketSize(AdlAdapterHandle *Handle) {
  // Gives the same value the receive allocation sets, without allocating anything.
  Handle->MaxPacketSize = RxBufferSize();
  return ADL_SUCCESS;
}

// Accepts either setting and changes nothing.
AdlStatus _AdlQuarvSetStoreBadPackets(AdlAdapterHandle *, uint8_t) { return ADL_SUCCESS; }
