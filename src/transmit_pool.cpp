/*
 * Keeps the adapter handle's pool of DMA transmit buffers and copies ring descriptors in and out.
 * Allocation fills a zeroed entry array with zeroed DMA buffers; if it cannot get them all, it
 * keeps a partial pool of at least ADL_TRANSMIT_POOL_MINIMUM buffers. Under the pool lock, senders
 * take free entries round robin, tagged with their owner, then count further uses and give each
 * use back. Reset clears every use without freeing, and freeing gives back the buffers, the entry
 * array and the auxiliary block. The descriptor helpers work on the ring directly when the OS
 * reports DMA memory as directly usable, and otherwise copy through a caller's buffer.
 */
#include "src/transmit_pool.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/device_helpers.h"
#include "src/device_services.h"

namespace {

// The default answer of the allocator, so every early return reports a resource failure.
AdlStatus ResourceAllocationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

// Gives back every buffer and the entry array; the auxiliary block is the caller's business.
void ReleaseBuffers(AdlAdapterHandle *Handle, uint32_t Held) {
  // Only the first Held entries are freed, so the caller must pass the number of buffers actually
  // obtained.
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  if (Pool.Entries != nullptr) {
    for (uint32_t Index = 0; Index < Held; ++Index) {
      AdlFreeDmaMemory(Handle, (void *)(uintptr_t)Pool.Entries[Index].VirtualAddress, __FILE__, __LINE__);
    }
    AdlOsFreeMemory(Pool.Entries, __FILE__, __LINE__);
  }
  // Count and Next go back to zero even with no entry array, so every other routine then sees an
  // empty pool; BufferSize is left as it was.
  Pool.Entries = nullptr;
  Pool.Count = 0;
  Pool.Next = 0;
}

// Size codes 0 to 3 give 16 bytes and any larger code gives 32; for example, code 4 gives
// ADL_DESCRIPTOR_LARGE_BYTES.
uint32_t DescriptorBytes(uint32_t SizeCode) {
  return SizeCode > ADL_DESCRIPTOR_SMALL_SIZE_CODE ? ADL_DESCRIPTOR_LARGE_BYTES : ADL_DESCRIPTOR_SMALL_BYTES;
}

// The flag must be exactly 1; any other value means the descriptor is copied even where DMA memory
// is direct.
bool UsedInPlace(uint8_t InPlace) { return InPlace == 1 && AdlOsIsDmaMemoryDirect(); }

}  // namespace

AdlStatus _AdlAllocateTransmitBuffers(AdlAdapterHandle *Handle, uint32_t Count, uint32_t BufferSize, uint32_t Alignment) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  // Starts as failure so the refusals below need no status of their own.
  AdlStatus Status = ResourceAllocationFailed();
  // A pool already there is given back whole first: its entry array may be smaller than this
  // one, and its buffers would otherwise stay allocated with nobody to free them.
  ReleaseBuffers(Handle, Pool.Count);

  // In 64 bits: a count near 4 G entries must not wrap into a small array.
  const uint64_t ArrayBytes = (uint64_t)Count * sizeof(AdlTransmitBufferEntry);
  // A count of zero is refused. With 16-byte entries, a count of 2^28 would need 2^32 bytes, one
  // over UINT32_MAX, and is refused too.
  if (ArrayBytes == 0 || ArrayBytes > UINT32_MAX) return Status;
  Pool.Entries = (AdlTransmitBufferEntry *)AdlOsAllocateMemory((uint32_t)ArrayBytes, __FILE__, __LINE__);
  if (Pool.Entries == nullptr) return Status;
  // Zeroing leaves every entry free (UseCount 0, no owner) and with no addresses, including
  // entries the loop never reaches.
  memset(Pool.Entries, 0, (size_t)ArrayBytes);

  uint32_t Allocated = 0;
  bool Failed = false;
  for (; Allocated < Count; ++Allocated) {
    AdlTransmitBufferEntry &Entry = Pool.Entries[Allocated];
    // The physical address is written straight into the entry, so on failure it is cleared below.
    void *Buffer = AdlAllocateDmaMemory(Handle, BufferSize, Alignment, &Entry.PhysicalAddress, __FILE__, __LINE__);
    if (Buffer == nullptr) {
      Entry.PhysicalAddress = 0;
      Failed = true;
      AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "_AdlAllocateTransmitBuffers: Buffer allocation Failed\n");
      break;
    }
    Entry.VirtualAddress = (uint64_t)(uintptr_t)Buffer;
    memset(Buffer, 0, BufferSize);
  }

  if (Failed) {
    // With Count 64, getting 5 buffers frees them and returns the failure status with Count 0,
    // while getting 20 keeps them under the partial-allocation status.
    if (Allocated < ADL_TRANSMIT_POOL_MINIMUM) {
      // Count is set first so the free call releases exactly the buffers obtained; it also frees
      // the auxiliary block.
      Pool.Count = Allocated;
      (void)_AdlFreeTransmitBuffers(Handle);
      Allocated = 0;
    } else {
      Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_PARTIAL_ALLOCATION,
                             "Resource allocation succeeded but allocated less than requested.");
      AdlDebugPrint(ADL_DEBUG_MASK_DMA,
                    "_AdlAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated %d buffers\n",
                    (int)Allocated);
    }
  } else {
    Status = ADL_SUCCESS;
  }
  // Count always records what is held, so later lookups never reach entries without a buffer.
  Pool.Count = Allocated;
  Pool.Next = 0;
  Pool.BufferSize = BufferSize;
  return Status;
}

AdlStatus _AdlFreeTransmitBuffers(AdlAdapterHandle *Handle) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "_AdlFreeTransmitBuffers Freeing TX buffers.\n");
  ReleaseBuffers(Handle, Pool.Count);
  // The auxiliary block is freed here and not in ReleaseBuffers, so reallocating the pool leaves
  // it in place.
  AdlOsFreeMemory(Pool.AuxiliaryBlock, __FILE__, __LINE__);
  Pool.AuxiliaryBlock = nullptr;
  return ADL_SUCCESS;
}

uint32_t _AdlGetPoolFreeBufferCount(AdlAdapterHandle *Handle) {
  const AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  uint32_t Free = 0;
  // No entry array counts as no free buffers.
  if (Pool.Entries == nullptr) return 0;
  for (uint32_t Index = 0; Index < Pool.Count; ++Index) {
    if (Pool.Entries[Index].UseCount == 0) ++Free;
  }
  return Free;
}

uint32_t _AdlGetNextTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Owner) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  // An empty pool answers without taking the lock.
  if (Pool.Entries == nullptr || Pool.Count == 0) return ADL_NO_TRANSMIT_BUFFER;
  uint32_t Taken = ADL_NO_TRANSMIT_BUFFER;
  AdlOsAcquireLock(&Pool.Lock);
  // A Next at or past Count starts the search at entry 0.
  const uint32_t Start = Pool.Next < Pool.Count ? Pool.Next : 0;
  for (uint32_t Step = 0; Step < Pool.Count; ++Step) {
    // With Count 4 and Start 3, the entries are visited in the order 3, 0, 1, 2.
    const uint32_t Index = (Start + Step) % Pool.Count;
    AdlTransmitBufferEntry &Entry = Pool.Entries[Index];
    if (Entry.UseCount != 0) continue;
    // The owner is stored plus one, so zero marks an entry with no owner.
    Entry.OwnerPlusOne = Owner + 1;
    Entry.UseCount = 1;
    // Round robin moves on by one from where it started, whichever entry was free.
    Pool.Next = Start + 1 < Pool.Count ? Start + 1 : 0;
    Taken = Index;
    break;
  }
  AdlOsReleaseLock(&Pool.Lock);
  return Taken;
}

uint32_t _AdlReferenceTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Owner) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  if (Pool.Entries == nullptr || Pool.Count == 0 || Index >= Pool.Count) return ADL_INVALID_PARAMETER;
  AdlTransmitBufferEntry &Entry = Pool.Entries[Index];
  // Only the owner that took the entry may add a use to it.
  if (Entry.OwnerPlusOne != Owner + 1) return ADL_INVALID_PARAMETER;
  AdlOsAcquireLock(&Pool.Lock);
  ++Entry.UseCount;
  AdlOsReleaseLock(&Pool.Lock);
  return ADL_SUCCESS;
}

// The index is passed by pointer so a successful release can set the caller's copy to
// ADL_NO_TRANSMIT_BUFFER. An entry with no uses left is refused; after one take and two
// references, the third release frees it.
uint32_t _AdlReleaseTransmitBuffer(AdlAdapterHandle *Handle, uint32_t *Index, uint32_t Owner) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  if (Index == nullptr || Pool.Entries == nullptr || Pool.Count == 0 || *Index >= Pool.Count) return ADL_INVALID_PARAMETER;
  AdlTransmitBufferEntry &Entry = Pool.Entries[*Index];
  if (Entry.OwnerPlusOne != Owner + 1) return ADL_INVALID_PARAMETER;
  uint32_t Result = ADL_INVALID_PARAMETER;
  AdlOsAcquireLock(&Pool.Lock);
  if (Entry.UseCount != 0) {
    // A buffer sent several times keeps its owner until its last use is given back; clearing it
    // earlier would refuse the later releases and lose the buffer for good.
    if (--Entry.UseCount == 0) Entry.OwnerPlusOne = 0;
    *Index = ADL_NO_TRANSMIT_BUFFER;
    Result = ADL_SUCCESS;
  }
  AdlOsReleaseLock(&Pool.Lock);
  return Result;
}

// Makes every entry free without freeing buffers; Next is reset even when no pool exists, which is
// reported as needing a start.
AdlStatus _AdlResetTransmitBuffers(AdlAdapterHandle *Handle) {
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  if (Pool.Entries != nullptr) {
    for (uint32_t Index = 0; Index < Pool.Count; ++Index) {
      Pool.Entries[Index].UseCount = 0;
      Pool.Entries[Index].OwnerPlusOne = 0;
    }
  }
  Pool.Next = 0;
  if (Pool.Entries == nullptr || Pool.Count == 0) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_START_REQUIRED,
                         "Adapter start required for this operation");
  }
  return ADL_SUCCESS;
}

// The answer is the smaller of the queue's descriptors and the pool's free buffers; for example,
// 256 descriptors and 40 free buffers give 40. A failing descriptor query is returned before Count
// is checked.
AdlStatus _AdlGenericGetTransmitResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  uint32_t Descriptors = 0;
  const AdlStatus Status = AdlGetTransmitDescriptorCountOnQueue(Handle, Queue, &Descriptors);
  if (Status != ADL_SUCCESS) return Status;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Buffers = _AdlGetPoolFreeBufferCount(Handle);
  *Count = Descriptors < Buffers ? Descriptors : Buffers;
  return ADL_SUCCESS;
}

// Descriptors: used in place where DMA memory may be, else copied through the caller's buffer.

void *_AdlReadDescriptor(void *Descriptor, void *Buffer, uint32_t SizeCode, uint8_t InPlace) {
  // The caller must use the returned pointer: the ring entry itself in place, otherwise Buffer
  // holding a copy.
  if (UsedInPlace(InPlace)) return Descriptor;
  memcpy(Buffer, Descriptor, DescriptorBytes(SizeCode));
  return Buffer;
}

void _AdlWriteDescriptor(void *Descriptor, void *Copy, uint32_t SizeCode, uint8_t InPlace) {
  // In place, edits already went to the ring, so there is nothing to write back.
  if (UsedInPlace(InPlace)) return;
  memcpy(Descriptor, _AdlGetDescriptorAddress(Copy, SizeCode), DescriptorBytes(SizeCode));
}

// Returns the address unchanged for every size code.
void *_AdlGetDescriptorAddress(void *Address, uint32_t SizeCode) {
  (void)SizeCode;
  return Address;
}

void AdlPrintDescriptor(const void *Descriptor, uint32_t SizeCode) {
  // Sized for the larger descriptor and zeroed, so a 16-byte descriptor fills only the first four
  // dwords.
  uint32_t Dword[ADL_DESCRIPTOR_LARGE_BYTES / sizeof(uint32_t)] = {};
  memcpy(Dword, Descriptor, DescriptorBytes(SizeCode));
  // Small descriptors print four dwords in two lines, and large ones print eight in four lines.
  if (SizeCode <= ADL_DESCRIPTOR_SMALL_SIZE_CODE) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", (unsigned)Dword[0],
                  (unsigned)Dword[1]);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n",
                  (unsigned)Dword[2], (unsigned)Dword[3]);
    return;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", (unsigned)Dword[0],
                (unsigned)Dword[1]);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", (unsigned)Dword[2],
                (unsigned)Dword[3]);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n",
                (unsigned)Dword[4], (unsigned)Dword[5]);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n",
                (unsigned)Dword[6], (unsigned)Dword[7]);
}
