// Module 2's transmit and receive rings: one ring each way of 16-byte descriptors in DMA memory,
// each descriptor with a DMA buffer of its own. Every operation ignores its queue argument.
#include <cstring>

#include "adapters/module2/tundo_i.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/transmit_pool.h"

namespace {

// Each public entry that touches the interface block runs this check first; the file and line
// passed are this helper's own, not the caller's.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// One status covers every allocation failure in AllocateRing, so a caller cannot tell which step
// failed.
AdlStatus AllocationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

// The read status is dropped; Value starts at 0, so a read that does not fill it gives the caller
// 0.
uint32_t Register(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}
// The write status is dropped, so set-up and tail updates carry on whatever the write returned.
void SetRegister(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, Offset, Value);
}

// Size of every per-descriptor DMA buffer: the smaller of the OS limit and the packet maximum.
// Transmit, batch load and receive all check lengths against this same value that sized the
// buffers at allocation.
uint32_t BufferSize() {
  const uint32_t MaxBuffer = AdlOsGetMaxBufferSize();
  return MaxBuffer < ADL_TUNDO_MAX_PACKET ? MaxBuffer : ADL_TUNDO_MAX_PACKET;
}

// Byte address of descriptor Index in the flat ring, e.g. index 3 with 16-byte descriptors is 48
// bytes in. The multiply is done in size_t so a large index does not wrap in 32 bits; callers keep
// Index below DescriptorCount.
uint8_t *Slot(const ADL_TUNDO_RING &Ring, uint32_t Index) {
  return static_cast<uint8_t *>(Ring.RingVirtual) + static_cast<size_t>(Index) * ADL_TUNDO_DESCRIPTOR_BYTES;
}

// A slot that has a buffer to copy a frame into or out of.
bool HasBuffer(const ADL_TUNDO_RING &Ring, uint32_t Index) {
  // Index is checked against BufferCount, which AllocateRing sets equal to DescriptorCount and
  // FreeRing resets to 0.
  return Ring.RingVirtual != nullptr && Ring.BufferVirtual != nullptr && Index < Ring.BufferCount &&
         Ring.BufferVirtual[Index] != nullptr;
}

// _AdlReadDescriptor may return a pointer other than Copy; then the 16 bytes are copied from
// there, so the caller reads Copy in either case.
void ReadDescriptor(const ADL_TUNDO_RING &Ring, uint32_t Index, void *Copy) {
  const void *Where = _AdlReadDescriptor(Slot(Ring, Index), Copy, ADL_TUNDO_DESCRIPTOR_SIZE_CODE, 0);
  if (Where != Copy) memcpy(Copy, Where, ADL_TUNDO_DESCRIPTOR_BYTES);
}
// Counterpart of ReadDescriptor: the descriptor goes through _AdlWriteDescriptor with the same
// size code, not a plain store into the slot.
void WriteDescriptor(const ADL_TUNDO_RING &Ring, uint32_t Index, void *Descriptor) {
  _AdlWriteDescriptor(Slot(Ring, Index), Descriptor, ADL_TUNDO_DESCRIPTOR_SIZE_CODE, 0);
}

// Puts the ring back in its unallocated state: each pointer is freed and cleared and both counts
// zeroed, so AllocateRing's null checks start from scratch afterwards.
void FreeRing(AdlAdapterHandle *Handle, ADL_TUNDO_RING *Ring) {
  AdlFreeDmaMemory(Handle, Ring->RingVirtual, __FILE__, __LINE__);
  Ring->RingVirtual = nullptr;
  Ring->RingPhysical = 0;
  if (Ring->BufferVirtual != nullptr && Ring->BufferVirtual[0] != nullptr) {
    for (uint32_t Index = 0; Index < Ring->BufferCount; ++Index) {
      AdlFreeDmaMemory(Handle, Ring->BufferVirtual[Index], __FILE__, __LINE__);
      Ring->BufferVirtual[Index] = nullptr;
      Ring->BufferPhysical[Index] = 0;
    }
  }
  // The two per-slot arrays are OS memory, not DMA memory, so they go back through the OS
  // allocator.
  AdlOsFreeMemory(Ring->BufferPhysical, __FILE__, __LINE__);
  AdlOsFreeMemory(Ring->BufferVirtual, __FILE__, __LINE__);
  Ring->BufferPhysical = nullptr;
  Ring->BufferVirtual = nullptr;
  // DescriptorCount 0 makes the load and batch transmit paths report the ring as unavailable.
  Ring->BufferCount = 0;
  Ring->DescriptorCount = 0;
}

// Both directions: the ring of descriptors once, then one buffer per descriptor. A failure on the
// way frees everything of that direction, so a retry starts clean.
AdlStatus AllocateRing(AdlAdapterHandle *Handle, ADL_TUNDO_RING *Ring, uint32_t Count, bool Transmit) {
  // Zero and all-ones both mean the default count, e.g. Count 0 becomes
  // ADL_TUNDO_DEFAULT_DESCRIPTORS.
  if (Count == 0 || Count == 0xFFFFFFFFu) Count = ADL_TUNDO_DEFAULT_DESCRIPTORS;
  if (Transmit) AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "Allocating %d TX resources\n", static_cast<int>(Count));
  // An existing ring is kept with its old DescriptorCount, so a later call with a different Count
  // does not resize it.
  if (Ring->RingVirtual == nullptr) {
    // In 64 bits: a count near the top of the range must not round or multiply into a small ring.
    const uint64_t Rounded =
        (static_cast<uint64_t>(Count) + ADL_TUNDO_DESCRIPTOR_MULTIPLE - 1) / ADL_TUNDO_DESCRIPTOR_MULTIPLE *
        ADL_TUNDO_DESCRIPTOR_MULTIPLE;
    const uint64_t Bytes = Rounded * ADL_TUNDO_DESCRIPTOR_BYTES;
    if (Transmit) AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "Adjusted TxDescCount %d\n", static_cast<int>(Rounded));
    else AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "%s", "Allocating rx descriptor ring\n");
    // A byte count above 32 bits cannot be passed to the allocator, so such a count fails instead
    // of being truncated.
    if (Bytes > UINT32_MAX) return AllocationFailed();
    Ring->RingVirtual = AdlAllocateDmaMemory(Handle, static_cast<uint32_t>(Bytes), ADL_TUNDO_RING_ALIGNMENT,
                                             &Ring->RingPhysical, __FILE__, __LINE__);
    if (Ring->RingVirtual == nullptr) {
      Ring->RingPhysical = 0;
      return AllocationFailed();
    }
    // The rounded count, possibly more than was asked for, is what every later step uses.
    Ring->DescriptorCount = static_cast<uint32_t>(Rounded);
  }
  // Buffers already present mean an earlier call finished, so repeating the allocation returns
  // success with nothing new allocated.
  if (Ring->BufferVirtual != nullptr) return ADL_SUCCESS;

  // One buffer per rounded descriptor, not per requested count.
  const uint32_t Descriptors = Ring->DescriptorCount;
  Ring->BufferPhysical =
      static_cast<uint64_t *>(AdlOsAllocateMemory(Descriptors * sizeof(uint64_t), __FILE__, __LINE__));
  Ring->BufferVirtual = static_cast<void **>(AdlOsAllocateMemory(Descriptors * sizeof(void *), __FILE__, __LINE__));
  if (Transmit) AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "%s", "Allocating TX Buffers\n");
  else AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "Allocating %d receive resources\n", static_cast<int>(Descriptors));
  // Either array missing unwinds the whole direction, including the ring allocated above, so the
  // caller is left with no half-built ring.
  if (Ring->BufferPhysical == nullptr || Ring->BufferVirtual == nullptr) {
    FreeRing(Handle, Ring);
    return AllocationFailed();
  }
  Ring->BufferCount = Descriptors;
  const uint32_t Size = BufferSize();
  for (uint32_t Index = 0; Index < Descriptors; ++Index) {
    // Buffers take alignment 0, unlike the ring; each physical address lands in
    // BufferPhysical[Index], where the descriptors pick it up.
    void *Buffer = AdlAllocateDmaMemory(Handle, Size, 0, &Ring->BufferPhysical[Index], __FILE__, __LINE__);
    if (Buffer == nullptr) {
      FreeRing(Handle, Ring);
      return AllocationFailed();
    }
    // Zeroed so a short transmit or an early receive copy finds no stale memory.
    memset(Buffer, 0, Size);
    Ring->BufferVirtual[Index] = Buffer;
  }
  return ADL_SUCCESS;
}

// An invalid handle or a missing interface block counts as nothing to free and still returns
// success, so teardown can call this in any state.
AdlStatus FreeResources(AdlAdapterHandle *Handle, bool Transmit) {
  if (!Valid(Handle) || Handle->AdapterInterface == nullptr) return ADL_SUCCESS;
  ADL_TUNDO_ADAPTER_INTERFACE *Interface = _AdlTundoInterface(Handle);
  AdlDebugPrint(ADL_TUNDO_TRACE_RESOURCES, "%s", Transmit ? "Freeing TX Resources\n" : "Freeing RX Resources\n");
  FreeRing(Handle, Transmit ? &Interface->TransmitRing : &Interface->ReceiveRing);
  return ADL_SUCCESS;
}

// Splits the 64-bit physical address across the low and high registers; the length register takes
// bytes, e.g. 256 descriptors of 16 bytes give 4096.
void SetRingBase(AdlAdapterHandle *Handle, const ADL_TUNDO_RING &Ring, uint32_t Low, uint32_t High, uint32_t Length) {
  SetRegister(Handle, Low, static_cast<uint32_t>(Ring.RingPhysical));
  SetRegister(Handle, High, static_cast<uint32_t>(Ring.RingPhysical >> 32));
  SetRegister(Handle, Length, Ring.DescriptorCount * ADL_TUNDO_DESCRIPTOR_BYTES);
}

// Zeroes the caller's count before failing, so a caller that ignores the status reads 0 rather
// than stale data.
AdlStatus NoPrivateBlock(uint32_t *Count) {
  if (Count != nullptr) *Count = 0;
  return _AdlTundoResourceUnavailable();
}

}  // namespace

// ---- Resources -------------------------------------------------------------------------------------

AdlStatus AdlTundoAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t) {
  // The 64-bit argument is ignored; the ring lives in the adapter interface block.
  return AllocateRing(Handle, &_AdlTundoInterface(Handle)->TransmitRing, Count, true);
}

AdlStatus AdlTundoAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t Count, uint64_t) {
  return AllocateRing(Handle, &_AdlTundoInterface(Handle)->ReceiveRing, Count, false);
}

AdlStatus AdlTundoFreeTransmitResources(AdlAdapterHandle *Handle) { return FreeResources(Handle, true); }

AdlStatus AdlTundoFreeReceiveResources(AdlAdapterHandle *Handle) { return FreeResources(Handle, false); }

// ---- Set-up at start -------------------------------------------------------------------------------

void _AdlTundoSetupRings(AdlAdapterHandle *Handle) {
  // Both helpers return quietly when their ring was never allocated, so set-up before allocation
  // programs nothing.
  _AdlTundoSetupRxRing(Handle);
  _AdlTundoSetupTxRing(Handle);
}

// Every descriptor goes to the hardware but one: the tail trails the head by the whole ring.
void _AdlTundoSetupRxRing(AdlAdapterHandle *Handle) {
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->ReceiveRing;
  // Needs the buffers too, since each descriptor is pointed at its own buffer's physical address.
  if (Ring.RingVirtual == nullptr || Ring.BufferPhysical == nullptr) return;
  Ring.FirstIndex = 0;
  Ring.SecondIndex = 0;
  for (uint32_t Index = 0; Index < Ring.DescriptorCount; ++Index) {
    // Descriptor i always carries buffer i; length and status start at 0, so no slot looks done.
    ADL_TUNDO_RX_DESCRIPTOR Descriptor = {Ring.BufferPhysical[Index], 0, 0};
    WriteDescriptor(Ring, Index, &Descriptor);
  }
  SetRingBase(Handle, Ring, ADL_TUNDO_RX_BASE_LOW, ADL_TUNDO_RX_BASE_HIGH, ADL_TUNDO_RX_LENGTH);
  SetRegister(Handle, ADL_TUNDO_RX_HEAD, 0);
  // E.g. with 256 descriptors the tail is written as 255 while the head is 0.
  SetRegister(Handle, ADL_TUNDO_RX_TAIL, Ring.DescriptorCount - 1);
}

void _AdlTundoSetupTxRing(AdlAdapterHandle *Handle) {
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->TransmitRing;
  if (Ring.RingVirtual == nullptr) return;
  // Transmit descriptors are wiped, not filled: a buffer is attached only when a frame is sent.
  memset(Ring.RingVirtual, 0, static_cast<size_t>(Ring.DescriptorCount) * ADL_TUNDO_DESCRIPTOR_BYTES);
  Ring.SecondIndex = 0;
  // Head and tail both 0 read as an empty ring, so every descriptor counts as free.
  Ring.FreeCount = Ring.DescriptorCount;
  Ring.FirstIndex = 0;
  SetRingBase(Handle, Ring, ADL_TUNDO_TX_BASE_LOW, ADL_TUNDO_TX_BASE_HIGH, ADL_TUNDO_TX_LENGTH);
  SetRegister(Handle, ADL_TUNDO_TX_HEAD, 0);
  SetRegister(Handle, ADL_TUNDO_TX_TAIL, 0);
}

// The enables (bit 1 of each control register) are the unit slots' business.
void _AdlTundoSetupTxRxControl(AdlAdapterHandle *Handle) {
  // Transmit control is overwritten with its start value, while receive control and CONTROL0 are
  // read and OR-ed so their other bits survive.
  SetRegister(Handle, TUNDO_TRANSMIT_CONTROL, ADL_TUNDO_TRANSMIT_START);
  SetRegister(Handle, TUNDO_RECEIVE_CONTROL, Register(Handle, TUNDO_RECEIVE_CONTROL) | ADL_TUNDO_RECEIVE_START);
  SetRegister(Handle, TUNDO_CONTROL0, Register(Handle, TUNDO_CONTROL0) | ADL_TUNDO_CONTROL0_START);
  SetRegister(Handle, ADL_TUNDO_REGISTER_0020, ADL_TUNDO_REGISTER_0020_START);
}

// The slot goes back to the hardware with its buffer; the tail trails the next descriptor to
// examine by one, as at set-up.
void _AdlTundoReturnRxDescriptor(AdlAdapterHandle *Handle, uint32_t Index) {
  ADL_TUNDO_RING *Ring = &_AdlTundoInterface(Handle)->ReceiveRing;
  ADL_TUNDO_RX_DESCRIPTOR Descriptor = {};
  // Read-modify-write keeps the buffer address; only length and status are cleared, so the done
  // bit no longer shows for this slot.
  ReadDescriptor(*Ring, Index, &Descriptor);
  Descriptor.Length = 0;
  Descriptor.Status = 0;
  WriteDescriptor(*Ring, Index, &Descriptor);
  SetRegister(Handle, ADL_TUNDO_RX_TAIL, Index);
  // Wraps at the end, e.g. returning slot 255 of a 256 ring sets FirstIndex to 0.
  Ring->FirstIndex = (Index + 1) % Ring->DescriptorCount;
}

// ---- Counts ----------------------------------------------------------------------------------------

AdlStatus AdlTundoGetTransmitResourceCount(AdlAdapterHandle *Handle, uint32_t, uint32_t *Count) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Descriptors = _AdlTundoInterface(Handle)->TransmitRing.DescriptorCount;
  const uint32_t Tail = Register(Handle, ADL_TUNDO_TX_TAIL);
  const uint32_t Head = Register(Handle, ADL_TUNDO_TX_HEAD);
  *Count = Tail < Head ? Head - Tail : Descriptors - (Tail - Head);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetReceiveResourceCount(AdlAdapterHandle *Handle, uint32_t, uint32_t *Count) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->ReceiveRing;
  uint32_t Done = 0;
  if (Ring.RingVirtual != nullptr) {
    // Counts consecutive done descriptors from FirstIndex and stops at the first that is not done;
    // Done caps the walk at one lap, so a ring whose slots are all done counts DescriptorCount.
    for (uint32_t Index = Ring.FirstIndex; Done < Ring.DescriptorCount; Index = (Index + 1) % Ring.DescriptorCount) {
      ADL_TUNDO_RX_DESCRIPTOR Descriptor = {};
      ReadDescriptor(Ring, Index, &Descriptor);
      if ((Descriptor.Status & ADL_TUNDO_DESCRIPTOR_DONE) == 0) break;
      ++Done;
    }
  }
  // On the receive ring SecondIndex keeps this last count rather than a position.
  Ring.SecondIndex = Done;
  *Count = Done;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  // Checks only for the interface block, not the handle, and that before Count is checked.
  if (Handle->AdapterInterface == nullptr) return NoPrivateBlock(Count);
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = _AdlTundoInterface(Handle)->TransmitRing.DescriptorCount;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  if (Handle->AdapterInterface == nullptr) return NoPrivateBlock(Count);
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = _AdlTundoInterface(Handle)->ReceiveRing.DescriptorCount;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetTxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  // Copies the whole ring record, pointers included, so the snapshot's pointers still refer to
  // this ring's memory.
  memcpy(Record, &_AdlTundoInterface(Handle)->TransmitRing, sizeof(ADL_TUNDO_RING));
  return ADL_SUCCESS;
}

AdlStatus AdlTundoGetRxQueueStructure(AdlAdapterHandle *Handle, void *Record) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Record == nullptr) return ADL_INVALID_PARAMETER;
  memcpy(Record, &_AdlTundoInterface(Handle)->ReceiveRing, sizeof(ADL_TUNDO_RING));
  return ADL_SUCCESS;
}

// ---- Single frames ---------------------------------------------------------------------------------

AdlStatus AdlTundoTransmitDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                            uint32_t *, void *Descriptor) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Descriptor == nullptr) return ADL_INVALID_PARAMETER;
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->TransmitRing;
  ADL_TUNDO_TX_DESCRIPTOR Caller = {};
  // Works on a local copy; the caller's descriptor is written back only when data is attached.
  memcpy(&Caller, Descriptor, sizeof(Caller));
  // Any type bit marks a data descriptor that can carry a frame; otherwise the descriptor goes out
  // exactly as given.
  const bool DataDescriptor = (Caller.Command & ADL_TUNDO_TX_TYPE_MASK) != 0;

  uint32_t Free = 0;
  (void)AdlTundoGetTransmitResourceCount(Handle, Queue, &Free);
  Ring.FreeCount = Free;
  // Refuses once fewer than ADL_TUNDO_MIN_FREE_DESCRIPTORS are free, not only at zero.
  if (Free < ADL_TUNDO_MIN_FREE_DESCRIPTORS) return _AdlTundoResourceUnavailable();
  // SecondIndex is the software tail: the next slot to fill.
  const uint32_t Index = Ring.SecondIndex;
  if (!HasBuffer(Ring, Index)) return _AdlTundoResourceUnavailable();
  if (DataDescriptor && Data != nullptr) {
    // A frame longer than a buffer is refused before anything is copied.
    if (Length > BufferSize()) return ADL_INVALID_PARAMETER;
    memcpy(Ring.BufferVirtual[Index], Data, Length);
    // The address is always this slot's own DMA buffer, whatever the caller put there; the length
    // is OR-ed into the command, e.g. a 60-byte frame adds 60.
    Caller.BufferAddress = Ring.BufferPhysical[Index];
    Caller.Command |= Length;
    memcpy(Descriptor, &Caller, sizeof(Caller));
  }
  // A descriptor with no data attached is still written and still advances the tail.
  WriteDescriptor(Ring, Index, &Caller);
  Ring.SecondIndex = (Index + 1) % Ring.DescriptorCount;
  // The tail write hands the slot to the hardware, so it comes after the descriptor write.
  SetRegister(Handle, ADL_TUNDO_TX_TAIL, Ring.SecondIndex);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoTransmitData(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                               uint32_t *Flags) {
  ADL_TUNDO_TX_DESCRIPTOR Descriptor = {};
  // No Flags counts as the last descriptor, so a plain call sends a complete frame.
  Descriptor.Command = ADL_TUNDO_TX_DATA;
  if (Flags == nullptr || (*Flags & ADL_TUNDO_FLAG_LAST_DESCRIPTOR) != 0) {
    Descriptor.Command |= ADL_TUNDO_TX_END_OF_PACKET;
  }
  return AdlTundoTransmitDataAndDescriptor(Handle, Queue, Data, Length, Flags, &Descriptor);
}

AdlStatus AdlTundoTransmitDataAndConfirm(AdlAdapterHandle *Handle, uint32_t Queue, void *Data, uint32_t Length,
                                         uint32_t Timeout, uint32_t *Flags) {
  AdlStatus Status = AdlTundoTransmitData(Handle, Queue, Data, Length, Flags);
  if (Status != ADL_SUCCESS) return Status;
  const ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->TransmitRing;
  // The slot just filled is one behind SecondIndex, wrapping to the last slot when SecondIndex is
  // 0.
  const uint32_t Index = Ring.SecondIndex == 0 ? Ring.DescriptorCount - 1 : Ring.SecondIndex - 1;
  Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2024, "Transmit packet timed out");
  // Timeout counts polls with a one-microsecond delay each; Timeout 0 returns the time-out status
  // without reading the descriptor.
  for (uint32_t Poll = 0; Poll < Timeout; ++Poll) {
    ADL_TUNDO_TX_DESCRIPTOR Descriptor = {};
    ReadDescriptor(Ring, Index, &Descriptor);
    if ((Descriptor.Status & ADL_TUNDO_DESCRIPTOR_DONE) != 0) {
      Status = ADL_SUCCESS;
      break;
    }
    AdlOsDelayMicroseconds(1);
  }
  return Status;
}

AdlStatus AdlTundoTransmitDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor) {
  // No data and no flags, so the caller's descriptor is written as given even when its type bits
  // mark data.
  return AdlTundoTransmitDataAndDescriptor(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

AdlStatus AdlTundoReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t, void *Buffer, uint32_t *Length,
                                           uint32_t *EndOfPacket, void *Descriptor) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->ReceiveRing;
  // FirstIndex is the next receive slot to examine; it moves only when a done slot is returned.
  if (!HasBuffer(Ring, Ring.FirstIndex)) return _AdlTundoResourceUnavailable();
  const uint32_t Index = Ring.FirstIndex;
  ADL_TUNDO_RX_DESCRIPTOR Read = {};
  ReadDescriptor(Ring, Index, &Read);
  // EndOfPacket is reported even when the slot is not done yet.
  if (EndOfPacket != nullptr) *EndOfPacket = (Read.Status & ADL_TUNDO_RX_END_OF_PACKET) != 0 ? 1 : 0;
  AdlStatus Status = _AdlTundoResourceUnavailable();
  if ((Read.Status & ADL_TUNDO_DESCRIPTOR_DONE) != 0) {
    // With no buffer or a zero capacity nothing is copied, but a done slot is still returned to
    // the hardware.
    if (Buffer != nullptr && Length != nullptr && *Length != 0) {
      uint32_t Received = Read.Length & ADL_TUNDO_RX_LENGTH_MASK;
      AdlDebugPrint(ADL_TUNDO_TRACE_PACKETS, "Packet length: %d\n", static_cast<int>(Read.Length));
      // The device's length is not trusted beyond the buffer it was given.
      if (Received > BufferSize()) Received = BufferSize();
      // *Length is in and out: capacity on entry, bytes copied on return, e.g. capacity 1514 with
      // 60 received returns 60.
      if (*Length > Received) *Length = Received;
      memcpy(Buffer, Ring.BufferVirtual[Index], *Length);
    }
    _AdlTundoReturnRxDescriptor(Handle, Index);
    Status = ADL_SUCCESS;
  }
  // The raw descriptor is handed back whether or not it was done, so the caller can inspect its
  // status.
  if (Descriptor != nullptr) memcpy(Descriptor, &Read, sizeof(Read));
  return Status;
}

AdlStatus AdlTundoReceiveData(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                              uint32_t *EndOfPacket) {
  return AdlTundoReceiveDataAndDescriptor(Handle, Queue, Buffer, Length, EndOfPacket, nullptr);
}

// ---- Batches ---------------------------------------------------------------------------------------

// Places packets from the tail on; the tail itself waits for the sender.
AdlStatus AdlTundoLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                              uint32_t PacketSize, uint32_t *Count) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Buffer == nullptr || Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->TransmitRing;
  // Checks the ring and buffer 0 as the sign that buffers were allocated.
  if (Ring.DescriptorCount == 0 || !HasBuffer(Ring, 0)) return _AdlTundoResourceUnavailable();
  // Length must hold whole packets, e.g. 300 bytes with PacketSize 60 is five packets, while 310
  // is refused.
  if (PacketSize > BufferSize() || Length % PacketSize != 0) return ADL_INVALID_PARAMETER;
  uint32_t Free = 0;
  (void)AdlTundoGetTransmitResourceCount(Handle, Queue, &Free);
  if (*Count > Free) *Count = Free;
  // Starts at the hardware tail, not SecondIndex, so packets sit exactly where TransmitPackets
  // will move the tail.
  uint32_t Position = Register(Handle, ADL_TUNDO_TX_TAIL) % Ring.DescriptorCount;
  uint32_t Offset = 0;
  const uint8_t *Source = static_cast<const uint8_t *>(Buffer);
  for (uint32_t Packet = 0; Packet < *Count && Packet < Ring.DescriptorCount; ++Packet) {
    // When the source runs out it wraps to its start: Length 300, PacketSize 60 and Count 8 send
    // packets 0 to 4, then 0 to 2 again.
    if (Offset >= Length) Offset = 0;
    memcpy(Ring.BufferVirtual[Position], Source + Offset, PacketSize);
    // Each descriptor carries its slot's buffer and the size OR-ed into the batch command; no
    // register is written here.
    ADL_TUNDO_TX_DESCRIPTOR Descriptor = {Ring.BufferPhysical[Position], ADL_TUNDO_TX_BATCH | PacketSize, 0};
    WriteDescriptor(Ring, Position, &Descriptor);
    Position = (Position + 1) % Ring.DescriptorCount;
    Offset += PacketSize;
  }
  return ADL_SUCCESS;
}

// Sends what the loader placed: the tail moves on by the count, never a whole ring (a tail that
// reached the head would read as an empty ring).
AdlStatus AdlTundoTransmitPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                  uint32_t PacketSize, uint32_t *Count) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  ADL_TUNDO_RING &Ring = _AdlTundoInterface(Handle)->TransmitRing;
  if (Buffer != nullptr) {
    // Loading first caps *Count at the free count.
    const AdlStatus Status = AdlLoadPackets(Handle, Queue, Buffer, Length, PacketSize, Count);
    AdlDebugPrint(ADL_TUNDO_TRACE_PACKETS, "Packet Count from AdlLoadPackets = %d\n", static_cast<int>(*Count));
    if (Status != ADL_SUCCESS) return Status;
  } else {
    uint32_t Free = 0;
    (void)AdlGetTransmitResourceCount(Handle, &Free);
    // Without a buffer, descriptors loaded earlier are sent, capped by the free count.
    if (*Count > Free) *Count = Free;
  }
  if (Ring.DescriptorCount == 0) return _AdlTundoResourceUnavailable();
  // E.g. 256 descriptors with Count 300 become 255.
  if (*Count >= Ring.DescriptorCount) *Count = Ring.DescriptorCount - 1;
  // The new tail is the hardware tail plus the count, wrapped: tail 250 plus 10 in a 256 ring
  // gives 4.
  const uint32_t Tail = (Register(Handle, ADL_TUNDO_TX_TAIL) + *Count) % Ring.DescriptorCount;
  SetRegister(Handle, ADL_TUNDO_TX_TAIL, Tail);
  // SecondIndex follows the tail so single-frame transmits go on after the batch.
  Ring.SecondIndex = Tail;
  return ADL_SUCCESS;
}

// ---- Queue 0 forms and ring accessors --------------------------------------------------------------

AdlStatus _AdlTundoTransmitDataQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t *Flags) {
  // Queue 0 forms pass 0, which the queue-taking functions ignore anyway.
  return AdlTundoTransmitData(Handle, 0, Data, Length, Flags);
}

AdlStatus _AdlTundoTransmitDataAndConfirmQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length,
                                                uint32_t Timeout, uint32_t *Flags) {
  return AdlTundoTransmitDataAndConfirm(Handle, 0, Data, Length, Timeout, Flags);
}

AdlStatus _AdlTundoTransmitDescriptorQueue0(AdlAdapterHandle *Handle, void *Descriptor) {
  return AdlTundoTransmitDescriptor(Handle, 0, Descriptor);
}

AdlStatus _AdlTundoTransmitDataAndDescriptorQueue0(AdlAdapterHandle *Handle, void *Data, uint32_t Length,
                                                   uint32_t *Flags, void *Descriptor) {
  return AdlTundoTransmitDataAndDescriptor(Handle, 0, Data, Length, Flags, Descriptor);
}

AdlStatus _AdlTundoReceiveDataQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length, uint32_t *EndOfPacket) {
  return AdlTundoReceiveData(Handle, 0, Buffer, Length, EndOfPacket);
}

AdlStatus _AdlTundoReceiveDataAndDescriptorQueue0(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length,
                                                  uint32_t *EndOfPacket, void *Descriptor) {
  return AdlTundoReceiveDataAndDescriptor(Handle, 0, Buffer, Length, EndOfPacket, Descriptor);
}

AdlStatus _AdlTundoGetTransmitResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count) {
  return AdlTundoGetTransmitResourceCount(Handle, 0, Count);
}

AdlStatus _AdlTundoGetReceiveResourceCountQueue0(AdlAdapterHandle *Handle, uint32_t *Count) {
  return AdlTundoGetReceiveResourceCount(Handle, 0, Count);
}

ADL_TUNDO_RING *_AdlTundoGetTxRing(AdlAdapterHandle *Handle) {
  // Null for an invalid handle or a missing interface block, so callers check before use.
  if (!Valid(Handle) || Handle->AdapterInterface == nullptr) return nullptr;
  return &_AdlTundoInterface(Handle)->TransmitRing;
}

ADL_TUNDO_RING *_AdlTundoGetRxRing(AdlAdapterHandle *Handle) {
  if (!Valid(Handle) || Handle->AdapterInterface == nullptr) return nullptr;
  return &_AdlTundoInterface(Handle)->ReceiveRing;
}

AdlStatus _AdlTundoCheckRingHandle(AdlAdapterHandle *Handle) {
  // Only the handle check, mapped to this module's invalid-handle status.
  return Valid(Handle) ? ADL_SUCCESS : _AdlTundoInvalidHandle();
}
