// The gigabit module's transmit and receive path: descriptors written with data copied into the
// transmit buffer pool, their completion, the free descriptor counts that release pool buffers,
// received packets and the re-arming of their descriptors, and loaded packets started at once.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_txrx.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"
#include "src/transmit_pool.h"

namespace {

// Word 2 of a transmit descriptor, masked with kKindMask, tells context descriptors from data
// descriptors; the context kind differs between parts before and from ADL_GAVRA_GVNI, as IsContext
// shows.
constexpr uint32_t kKindMask = 0x20F00000u;
constexpr uint32_t kContext = 0x20000000u, kAdvancedContext = 0x20200000u;
constexpr uint32_t kExtendedData = 0x20100000u, kAdvancedData = 0x20300000u;
constexpr uint32_t kEndOfPacket = 0x01000000u, kDone = 0x1u;
constexpr uint32_t kContextSizeCode = 1, kDataSizeCode = 2;
// A descriptor with kEndOfPacket set in word 2 is written only when at least 3 slots are free; any
// other descriptor needs 4.
constexpr uint32_t kFewestFree = 4, kFewestFreeEndOfPacket = 3;
// kPayloadShift and kPayloadMask place the length in the upper bits of word 3 of an advanced data
// descriptor; e.g. a 1514-byte packet becomes 1514 << 14 = 0x017A8000 there.
constexpr uint32_t kLengthMask = 0xFFFFu, kPayloadShift = 14, kPayloadMask = 0xFFFFC000u;
constexpr uint32_t kLegacyCommand = 0x0A000000u, kLegacyNoFlags = 0x0B000000u, kVlanInsert = 0x40000000u;
constexpr uint32_t kTypedCommand = 0x2A000000u, kTypedOld = 0x00100000u, kTypedNew = 0x00300000u;
constexpr uint32_t kFlagEndOfPacket = 0x1u, kFlagVlan = 0x4u, kVlanBits = 0xFFFF0000u;
constexpr uint32_t kLoadTyped = 0x2B300000u, kLoadLegacy = 0x0B000000u;
constexpr uint32_t kReceiveEndOfPacket = 0x2u, kReceiveVlan = 0x8u;
constexpr uint32_t kTimedOut = 0x2024u, kAllocationFailed = 0x2013u;
constexpr uint32_t kProtocolTcp = 0x10u;
constexpr AdlStatus kFeatureNotEnabled = 0xC86A0005u;

struct LegacyErrorBit {
  uint32_t Error, Flag;
};
// Each row maps a bit of the legacy receive error byte to a bit of the caller's flags; the {0, 0}
// row ends the scan, so a zero Error can never be a real entry.
constexpr LegacyErrorBit kLegacyErrors[] = {{0x01, 0x2},  {0x02, 0x4},  {0x04, 0x8},  {0x10, 0x10},
                                            {0x20, 0x20}, {0x40, 0x40}, {0x80, 0x80}, {0, 0}};
struct TypedErrorBit {
  uint32_t Bit, Flag;
};
// Bit is a bit position in word 2 of a typed receive descriptor, tested as 1u << Bit; the scan
// stops at the row whose Flag is 0.
constexpr TypedErrorBit kTypedErrors[] = {{24, 0x2},  {25, 0x4},  {26, 0x8},  {28, 0x10},
                                          {29, 0x20}, {30, 0x40}, {31, 0x80}, {0, 0}};

// The status returned when too few free descriptors or pool buffers are found, or when no
// completed receive descriptor is waiting.
AdlStatus Unavailable() { return _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }

// The status of AdlWriteMacRegister32 is dropped, so callers cannot learn that a tail write
// failed.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

// Returns the queue's control block only when the handle is valid, the queue number is below
// TransmitQueueCount and the ring has been set up; otherwise nullptr.
TxControl *TxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = _AdlGavraInterface(Handle);
  if (Gavra == nullptr || Gavra->TransmitQueues == nullptr || Queue >= Gavra->TransmitQueueCount) return nullptr;
  TxControl *Control = &Gavra->TransmitQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}
// The same checks as TxQueue, for the receive queues.
RxControl *RxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_GAVRA_ADAPTER_INTERFACE *Gavra = _AdlGavraInterface(Handle);
  if (Gavra == nullptr || Gavra->ReceiveQueues == nullptr || Queue >= Gavra->ReceiveQueueCount) return nullptr;
  RxControl *Control = &Gavra->ReceiveQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}

// Descriptors lie ADL_GAVRA_DESCRIPTOR_BYTES apart; Index must be below the ring's
// DescriptorCount, which is not checked here.
uint32_t *Slot(void *Ring, uint32_t Index) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(Ring) + Index * ADL_GAVRA_DESCRIPTOR_BYTES);
}

bool IsContext(AdlAdapterHandle *Handle, const uint32_t *Descriptor) {
  const uint32_t Kind = Descriptor[2] & kKindMask;
  return _AdlGavraType(Handle) >= ADL_GAVRA_GVNI ? Kind == kAdvancedContext : Kind == kContext;
}

// BufferIndexes holds -1 for a slot with no pool buffer; releasing sets it back to -1, so a second
// call for the same slot does nothing.
void Release(AdlAdapterHandle *Handle, TxControl &Control, uint32_t Index, uint32_t Queue) {
  if (Control.BufferIndexes[Index] < 0) return;
  uint32_t Buffer = static_cast<uint32_t>(Control.BufferIndexes[Index]);
  (void)_AdlReleaseTransmitBuffer(Handle, &Buffer, Queue);
  Control.BufferIndexes[Index] = -1;
}

}  // namespace

// Writes one descriptor at NextToUse and moves the tail past it. With Buffer set and a data kind,
// a pool buffer is taken, Length bytes are copied into it and its physical address and the length
// are written into the descriptor; a context descriptor or a null Buffer is written as given.
// Flags is not read.
AdlStatus _AdlGavraTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                    uint32_t Length, uint32_t *Flags, void *Descriptor) {
  (void)Flags;
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr || Descriptor == nullptr) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "In AdlTransmitDataAndDescriptorOnQueue function\n");
  // The caller's descriptor is copied, so the fields filled in below never change the caller's
  // memory.
  uint32_t Words[4];
  std::memcpy(Words, Descriptor, sizeof(Words));
  const uint32_t Kind = Words[2] & kKindMask;
  const bool Context = Kind == kContext || Kind == kAdvancedContext;
  const bool Data = Buffer != nullptr;
  // A pool buffer holds no more than its size: longer data would run past it.
  if (Data && !Context && Length > Handle->TransmitBufferPool.BufferSize) return ADL_INVALID_PARAMETER;
  // With data the count comes from the generic transmit resource count; a descriptor-only write
  // counts free descriptors with this module's routine, which also releases buffers of completed
  // slots. Both statuses are ignored, so a failed count leaves Free at 0 and the write is refused
  // as unavailable.
  uint32_t Free = 0;
  if (Data)
    (void)_AdlGenericGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
  else
    (void)_AdlGavraGetTransmitDescriptorCountOnQueue(Handle, Queue, &Free);
  // FreeCount keeps the last count seen, even when the write is then refused.
  Control->FreeCount = Free;
  if (Free < ((Words[2] & kEndOfPacket) ? kFewestFreeEndOfPacket : kFewestFree)) return Unavailable();
  const uint32_t Index = Control->NextToUse;
  if (Data && !Context) {
    const uint32_t Taken = _AdlGetNextTransmitBuffer(Handle, Queue);
    // A failed buffer take leaves the ring untouched: nothing has been written yet and NextToUse
    // has not moved.
    if (Taken == ADL_NO_TRANSMIT_BUFFER) return Unavailable();
    // The slot remembers which pool buffer it carries, so Release can return it once the device
    // reports the descriptor done.
    Control->BufferIndexes[Index] = static_cast<int32_t>(Taken);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Copying buffer - transmit flags = NULL\n");
    const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Taken];
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Entry.VirtualAddress)), Buffer, Length);
    Words[0] = static_cast<uint32_t>(Entry.PhysicalAddress);
    Words[1] = static_cast<uint32_t>(Entry.PhysicalAddress >> 32);
    // The length is ORed into the low 16 bits, so the caller's descriptor must have them clear;
    // e.g. Length 60 adds 0x3C.
    Words[2] |= Length & kLengthMask;
    const uint32_t Type = _AdlGavraType(Handle);
    // A segmented packet's descriptor already carries the payload length without the headers.
    const bool Segmenting = (AdlGetEnabledOffloads(Handle) & ADL_GAVRA_OFFLOAD_PARAMETER) &&
                            (reinterpret_cast<const AdlOffloadDescriptorParameters *>(&Handle->OffloadSettings)->ProtocolMask &
                             kProtocolTcp);
    // Only advanced data descriptors on ADL_GAVRA_GVNI and later parts get the payload length in
    // word 3, and only when TCP segmentation is not on; the bits of word 3 outside kPayloadMask
    // are kept.
    if (Kind == kAdvancedData && Type >= ADL_GAVRA_GVNI && !Segmenting)
      Words[3] = (Words[3] & ~kPayloadMask) | Length << kPayloadShift;
    // Low bits of word 3, kDone among them, are cleared so the completion checks start from zero:
    // four bits on ADL_GAVRA_GVME and on parts above ADL_GAVRA_OXBLAN, eight on the others.
    Words[3] &= (Type == ADL_GAVRA_GVME || Type > ADL_GAVRA_OXBLAN) ? ~0xFu : ~0xFFu;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Words[1],
                Words[0], Words[3], Words[2]);
  // Context descriptors are written with kContextSizeCode and data descriptors with kDataSizeCode.
  _AdlWriteDescriptor(Slot(Control->Ring, Index), Words, Context ? kContextSizeCode : kDataSizeCode, 0);
  // NextToUse wraps to 0 after the last slot; e.g. with 256 descriptors Index 255 gives 0, and
  // that 0 is what the tail register receives.
  Control->NextToUse = Index + 1 == Control->DescriptorCount ? 0 : Index + 1;
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n", Control->TailRegister,
                Control->NextToUse);
  // Writing the tail hands the device every descriptor before the new NextToUse.
  Write(Handle, Control->TailRegister, Control->NextToUse);
  return ADL_SUCCESS;
}

// A null buffer makes the write skip the pool buffer and count free descriptors directly.
AdlStatus _AdlGavraTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor) {
  return _AdlGavraTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Builds a descriptor from Flags and the queue's DescriptorType, then writes it with the data.
// DescriptorType 1 uses the typed command, with end-of-packet set when Flags is null or has
// kFlagEndOfPacket; any other type uses the legacy command.
AdlStatus _AdlGavraTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                       uint32_t *Flags) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlGavraInvalidHandle();
  uint32_t Descriptor[4] = {};
  if (Control->DescriptorType == 1) {
    Descriptor[2] = kTypedCommand | ((Flags == nullptr || (*Flags & kFlagEndOfPacket)) ? kEndOfPacket : 0) |
                    (_AdlGavraType(Handle) < ADL_GAVRA_GVNI ? kTypedOld : kTypedNew);
    uint32_t Context[4] = {};
    uint8_t Needed = 0;
    // The offload setup may fill a context descriptor; when it reports one is needed, the context
    // goes onto the ring first and takes the slot before the data descriptor.
    const AdlStatus Status = _AdlGavraSetupOffloadInDescriptors(Handle, Queue, Descriptor, Context, &Needed);
    if (Status != ADL_SUCCESS) return Status;
    if (Needed != 0) {
      const AdlStatus Sent = _AdlGavraTransmitDescriptorOnQueue(Handle, Queue, Context);
      if (Sent != ADL_SUCCESS) return Sent;
    }
  } else if (Flags == nullptr) {
    // kLegacyNoFlags equals kLegacyCommand | kEndOfPacket, so a null Flags sends a single
    // end-of-packet descriptor with no VLAN tag.
    Descriptor[2] = kLegacyNoFlags;
  } else {
    Descriptor[2] = kLegacyCommand | ((*Flags & kFlagEndOfPacket) ? kEndOfPacket : 0);
    // The tag is copied from the upper 16 bits of Flags into word 3; e.g. Flags 0x00640005 gives
    // end-of-packet, VLAN insert and 0x00640000 in word 3.
    if (*Flags & kFlagVlan) {
      Descriptor[2] |= kVlanInsert;
      Descriptor[3] = *Flags & kVlanBits;
    }
  }
  return _AdlGavraTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, Descriptor);
}

// Polls up to Polls times, one microsecond apart, for the last written descriptor to complete and
// releases its pool buffer on success; zero polls return the time-out status at once.
AdlStatus _AdlGavraWaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue) {
  AdlStatus Status = _AdlGavraError(kTimedOut, "Transmit packet timed out");
  // The last written slot is the one before NextToUse; e.g. NextToUse 0 on a 256-slot ring gives
  // Last 255.
  const uint32_t Last = Control->NextToUse == 0 ? Control->DescriptorCount - 1 : Control->NextToUse - 1;
  // The tail is read once before polling; with head write-back, completion means the device's head
  // has reached this value.
  const uint32_t Tail = _AdlGavraReadMac32(Handle, Control->TailRegister);
  for (uint32_t Poll = 0; Poll < Polls; ++Poll) {
    if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      if (*static_cast<volatile uint32_t *>(Control->HeadWriteBack) == Tail) {
        // The head stands on the next free slot: the confirmed frame is the last written one.
        Release(Handle, *Control, Last, Queue);
        return ADL_SUCCESS;
      }
    } else {
      // Without head write-back the done bit in word 3 of the last descriptor is read back.
      uint32_t Copy[4];
      const uint32_t *Words =
          static_cast<const uint32_t *>(_AdlReadDescriptor(Slot(Control->Ring, Last), Copy, kDataSizeCode, 0));
      if (Words[3] & kDone) {
        Release(Handle, *Control, Last, Queue);
        return ADL_SUCCESS;
      }
    }
    AdlOsDelayMicroseconds(1);
  }
  return Status;
}

AdlStatus _AdlGavraTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                 uint32_t Length, uint32_t Polls, uint32_t *Flags) {
  // The send succeeded on this queue, so the TxQueue lookup below does not return nullptr.
  const AdlStatus Status = _AdlGavraTransmitDataOnQueue(Handle, Queue, Buffer, Length, Flags);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlGavraWaitForTransmitDone(Handle, TxQueue(Handle, Queue), Polls, Queue);
}

AdlStatus _AdlGavraTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                              uint32_t Length, uint32_t Polls, uint32_t *Flags,
                                                              void *Descriptor) {
  const AdlStatus Status = _AdlGavraTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, Descriptor);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlGavraWaitForTransmitDone(Handle, TxQueue(Handle, Queue), Polls, Queue);
}

// Counts free transmit descriptors and, on the way, releases the pool buffers of slots the device
// has finished. ADL_GAVRA_GVLA and ADL_GAVRA_GVME on the default method are switched to write-back
// counting, and the choice is stored in the handle.
AdlStatus _AdlGavraGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  if ((Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) && Handle->TxResourceCalculation == ADL_GAVRA_METHOD_DEFAULT)
    Handle->TxResourceCalculation = ADL_GAVRA_METHOD_WRITE_BACK;
  const uint32_t Size = Control->DescriptorCount;
  uint32_t Free = 0;
  // Write-back counting walks forward from NextToUse: all-zero slots and context descriptors count
  // as free without a done check, a data descriptor counts once its done bit is set, and the walk
  // stops at the first data descriptor not yet done.
  if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_WRITE_BACK) {
    uint32_t Index = Control->NextToUse;
    for (uint32_t Step = 0; Step < Size; ++Step) {
      const uint32_t *Words = Slot(Control->Ring, Index);
      const bool Empty = Words[0] == 0 && Words[1] == 0 && Words[2] == 0 && Words[3] == 0;
      if (!Empty && !IsContext(Handle, Words)) {
        if (!(Words[3] & kDone)) {
          AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Desc index %d not clean, TX resources available: %d\n", Index, Free);
          break;
        }
        Release(Handle, *Control, Index, Queue);
      }
      ++Free;
      Index = Index + 1 == Size ? 0 : Index + 1;
    }
    // One slot is always held back, so a fully walked 256-slot ring reports 255; the check keeps a
    // count of 0 from wrapping.
    if (Free != 0) --Free;
  } else {
    uint32_t Head = 0;
    bool Valid = true;
    if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head-Writeback to calculate TX resource count\n");
      Head = *static_cast<volatile uint32_t *>(Control->HeadWriteBack);
      // A head write-back value outside the ring leaves Free at 0 and releases nothing.
      if (Head >= Size) {
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                      Head, Size);
        Valid = false;
      }
    } else {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head/Tail position for TX resource count\n");
      Head = _AdlGavraReadMac32(Handle, Control->HeadRegister);
      // A head outside the ring is the device's word gone wrong: nothing is free then.
      Valid = Head < Size;
    }
    if (Valid) {
      const uint32_t Tail = _AdlGavraReadMac32(Handle, Control->TailRegister);
      // Free is the gap from the tail forward to the head, less one; e.g. Size 256, Head 10, Tail
      // 200 gives 256 + 10 - 200 - 1 = 65, Head 200, Tail 10 gives 189, and Head equal to Tail
      // gives 255.
      if (Tail < Head) {
        Free = Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      } else {
        Free = Size + Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      }
      // Walking back from the head, slots the device has passed have their buffers released, up to
      // the first slot that holds none.
      uint32_t Index = Head;
      for (uint32_t Step = 0; Step < Free; ++Step) {
        Index = Index == 0 ? Size - 1 : Index - 1;
        if (Control->BufferIndexes[Index] == -1) break;
        Release(Handle, *Control, Index, Queue);
      }
    }
  }
  // Count is checked last, so buffers are released even when no pointer is passed.
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = Free;
  return ADL_SUCCESS;
}

// Counts received descriptors ready to be read. With head/tail counting, e.g. Size 256, Head 10,
// Tail 250 gives 16, and Head equal to Tail gives the whole ring.
AdlStatus _AdlGavraGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlGavraInvalidHandle();
  uint32_t Ready = 0;
  if (Handle->RxResourceCalculation == ADL_GAVRA_METHOD_HEAD_TAIL) {
    const uint32_t Head = _AdlGavraReadMac32(Handle, Control->HeadRegister),
                   Tail = _AdlGavraReadMac32(Handle, Control->TailRegister);
    Ready = Tail < Head ? Head - Tail : Control->DescriptorCount + Head - Tail;
  } else {
    // Otherwise the walk runs from NextToClean while the done bit is set, in word 2 for
    // DescriptorType 1 and in word 3 for other types, stopping at the first slot not done.
    uint32_t Index = Control->NextToClean;
    for (uint32_t Step = 0; Step < Control->DescriptorCount; ++Step) {
      const uint32_t *Words = Slot(Control->Ring, Index);
      if (!((Control->DescriptorType == 1 ? Words[2] : Words[3]) & kDone)) break;
      ++Ready;
      Index = Index + 1 == Control->DescriptorCount ? 0 : Index + 1;
    }
  }
  // ReadyCount is stored before Count is checked, so it is kept even when Count is null.
  Control->ReadyCount = Ready;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = Ready;
  return ADL_SUCCESS;
}

// Reads the descriptor at NextToClean; when it is done, reports its flags, copies the packet and
// the descriptor out and re-arms the slot, which moves NextToClean on. A slot not yet done returns
// unavailable and leaves the ring as it was.
AdlStatus AdlGavraReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                           uint32_t *Flags, void *Descriptor) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlGavraInvalidHandle();
  const uint32_t Index = Control->NextToClean;
  uint32_t Copy[4];
  const uint32_t *Words = static_cast<const uint32_t *>(_AdlReadDescriptor(Slot(Control->Ring, Index), Copy, kContextSizeCode, 0));
  const uint32_t Type = _AdlGavraType(Handle);
  bool Done = false;
  uint32_t PacketLength = 0;
  if (Control->DescriptorType == 0) {
    // Legacy layout: length in the low 16 bits of word 2, status in the low byte of word 3 and
    // errors in the byte above it.
    const uint32_t Status = Words[3] & 0xFF, Errors = (Words[3] >> 8) & 0xFF;
    PacketLength = Words[2] & kLengthMask;
    Done = (Status & kDone) != 0;
    if (Flags != nullptr && Done) {
      if (Status & kReceiveEndOfPacket) {
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Legacy Descriptor Rx Error byte = 0x%08x\n", Errors);
        *Flags = 1;
        for (const LegacyErrorBit *Bit = kLegacyErrors; Bit->Error != 0; ++Bit)
          if (Errors & Bit->Error) *Flags |= Bit->Flag;
      }
      if (Status & kReceiveVlan) {
        *Flags |= Words[3] & kVlanBits;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", Words[3] >> 16);
      }
    }
  } else {
    // Typed layout: status and errors in word 2, length in the low 16 bits of word 3.
    const uint32_t Staterr = Words[2];
    Done = (Staterr & kDone) != 0;
    PacketLength = Words[3] & kLengthMask;
    if (Flags != nullptr && Done) {
      if (Staterr & kReceiveEndOfPacket) {
        *Flags = 1;
        // Error bits 24-26 and 28-31 of word 2 map to the same flags as the legacy table; e.g.
        // bits 24 and 31 give 0x1 | 0x2 | 0x80 = 0x83.
        for (const TypedErrorBit *Bit = kTypedErrors; Bit->Flag != 0; ++Bit)
          if (Staterr & (1u << Bit->Bit)) *Flags |= Bit->Flag;
      } else if (Type < ADL_GAVRA_GVNI) {
        *Flags = 0;
      }
      if (*Flags & 1u) {
        // The IPsec status is read first; only when it reports kFeatureNotEnabled is the Maclok
        // status read instead.
        if (_AdlGavraGetIpsecReceiveStatus(Handle, Words, Flags) == kFeatureNotEnabled)
          (void)_AdlGavraGetMaclokReceiveStatus(Handle, Words, Flags);
      }
      // On ADL_GAVRA_GVPO, when bit 15 of word 0 is set, bits 4-6 of word 0 go into flag bits
      // 20-22; e.g. word 0 0x8050 adds 5 << 20.
      if (Type == ADL_GAVRA_GVPO && (Words[0] & 0x8000u)) *Flags |= ((Words[0] >> 4) & 7u) << 20;
      if (*Flags & 1u) _AdlGavraGetRssReceiveStatus(Handle, Words, Flags);
    }
  }
  if (!Done) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "AdlGavraReceiveDataAndDescriptor: Resource not available\n");
    return Unavailable();
  }
  // A null Buffer or Length, or a zero *Length, skips the copy, but the slot is still re-armed and
  // the packet cannot be read again.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    // The descriptor's length is the device's word: never copy past the receive buffer.
    uint32_t Copied = *Length < PacketLength ? *Length : PacketLength;
    if (Copied > _AdlGavraBufferSize()) Copied = _AdlGavraBufferSize();
    *Length = Copied;
    std::memcpy(Buffer, Control->BufferVirtualAddresses[Index], Copied);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Received packet of %d bytes\n", PacketLength);
  }
  // The caller gets the descriptor as the device wrote it, before re-arming overwrites the slot.
  if (Descriptor != nullptr) std::memcpy(Descriptor, Words, ADL_GAVRA_DESCRIPTOR_BYTES);
  (void)_AdlGavraRearmReceiveDescriptorAt(Handle, Queue, Index);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                      uint32_t *Flags) {
  return AdlGavraReceiveDataAndDescriptor(Handle, Queue, Buffer, Length, Flags, nullptr);
}

// Gives the slot at Index back to the device: keeps the completed descriptor in DescriptorShadow,
// writes a fresh descriptor naming the slot's receive buffer, sets the tail to Index and moves
// NextToClean to the slot after it.
AdlStatus _AdlGavraRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr || Index >= Control->DescriptorCount) return ADL_INVALID_PARAMETER;
  uint32_t *Words = Slot(Control->Ring, Index);
  std::memcpy(static_cast<uint8_t *>(Control->DescriptorShadow) + Index * ADL_GAVRA_DESCRIPTOR_BYTES, Words,
              ADL_GAVRA_DESCRIPTOR_BYTES);
  const uint64_t Address = Control->BufferPhysicalAddresses[Index];
  // Words 2 and 3 are zeroed, which clears the done bit for both layouts; for any type other than
  // 1, words 0 and 1 are written back as they stand.
  uint32_t Rebuilt[4] = {Words[0], Words[1], 0, 0};
  if (Control->DescriptorType == 1) {
    Rebuilt[0] = static_cast<uint32_t>(Address);
    Rebuilt[1] = static_cast<uint32_t>(Address >> 32);
    // Typed descriptors on ADL_GAVRA_GVNI and later parts carry the buffer address in both halves;
    // earlier typed parts keep words 2 and 3 at zero.
    if (_AdlGavraType(Handle) >= ADL_GAVRA_GVNI) {
      Rebuilt[2] = Rebuilt[0];
      Rebuilt[3] = Rebuilt[1];
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Setting desc %d buffer address to 0x%08x'%08x\n", (int)Index,
                    (unsigned)Rebuilt[1], (unsigned)Rebuilt[0]);
    }
  }
  _AdlWriteDescriptor(Words, Rebuilt, kContextSizeCode, 0);
  Write(Handle, Control->TailRegister, Index);
  Control->NextToClean = Index + 1 == Control->DescriptorCount ? 0 : Index + 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraRearmReceiveDescriptor(AdlAdapterHandle *Handle, uint32_t Queue) {
  // Queue 0xFFFFFFFF selects the current receive queue; the slot re-armed is its NextToClean.
  if (Queue == 0xFFFFFFFFu) Queue = AdlGetCurrentRxQueue(Handle);
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return ADL_INVALID_PARAMETER;
  return _AdlGavraRearmReceiveDescriptorAt(Handle, Queue, Control->NextToClean);
}

// Copies Buffer, cut into PacketSize pieces, into pool buffers and fills ToLoad descriptors from
// the tail onward without moving the tail; _AdlGavraSendLoadedPackets starts them. When ToLoad
// exceeds the packets copied, the packets are reused in turn.
AdlStatus _AdlGavraLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                               uint32_t PacketSize, uint32_t *Count) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr || Count == nullptr || PacketSize == 0 || Buffer == nullptr) return _AdlGavraInvalidHandle();
  if (PacketSize > Handle->TransmitBufferPool.BufferSize) return ADL_INVALID_PARAMETER;
  // e.g. Length 3000 with PacketSize 1000 gives 3 packets; Length 500 still gives 1.
  uint32_t Packets = Length / PacketSize;
  if (Packets == 0) Packets = 1;
  uint32_t Resources = 0;
  if (AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Resources) != ADL_SUCCESS || Resources == 0) return Unavailable();
  uint32_t *Indexes = static_cast<uint32_t *>(AdlOsAllocateMemory(Packets * sizeof(uint32_t), __FILE__, __LINE__));
  if (Indexes == nullptr) return _AdlGavraError(kAllocationFailed, "Resource allocation failed");
  // *Count 0xFFFFFFFF asks for the whole ring whatever the resource count; any other value is
  // capped at the free resources, e.g. *Count 10 with 6 free gives 6, and *Count 0 loads nothing.
  const uint32_t ToLoad = *Count == 0xFFFFFFFFu ? Control->DescriptorCount : (*Count < Resources ? *Count : Resources);
  // A pool buffer is taken only for a packet that a descriptor will name: one that no descriptor
  // carries would never be released.
  if (ToLoad < Packets) Packets = ToLoad;
  const uint8_t *Source = static_cast<const uint8_t *>(Buffer);
  for (uint32_t Packet = 0; Packet < Packets; ++Packet) {
    Indexes[Packet] = _AdlGetNextTransmitBuffer(Handle, Queue);
    if (Indexes[Packet] != ADL_NO_TRANSMIT_BUFFER) {
      const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Indexes[Packet]];
      const uint32_t Offset = Packet * PacketSize;
      // The short case arises only when Length is below PacketSize: e.g. Length 500 with
      // PacketSize 1000 copies 500 bytes into the single buffer.
      const uint32_t Bytes = Offset + PacketSize <= Length ? PacketSize : (Offset < Length ? Length - Offset : 0);
      std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Entry.VirtualAddress)), Source + Offset, Bytes);
      continue;
    }
    // When no buffer at all could be taken, the table is freed and nothing is written; otherwise
    // loading goes on with the packets that got one.
    if (Packet == 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                    Packet, Packets);
      AdlOsFreeMemory(Indexes, __FILE__, __LINE__);
      return Unavailable();
    }
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                  "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer will be "
                  "transmited\n",
                  Packet, Packets);
    Packets = Packet;
    break;
  }
  // Every descriptor gets the same command, PacketSize as its length and kDone already set in word
  // 3; only the address changes per slot, and _AdlGavraSendLoadedPackets clears kDone when it
  // starts them.
  uint32_t Template[4] = {0, 0, (PacketSize & kLengthMask) | (Control->DescriptorType == 1 ? kLoadTyped : kLoadLegacy), kDone};
  // Loading starts at the slot the tail names; a tail outside the ring falls back to slot 0.
  uint32_t Index = _AdlGavraReadMac32(Handle, Control->TailRegister);
  if (Index >= Control->DescriptorCount) Index = 0;
  uint32_t Packet = 0;
  for (uint32_t Number = 0; Number < ToLoad; ++Number) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  Packet * PacketSize, Index, PacketSize);
    // Each reuse takes an extra reference on the pool buffer; e.g. ToLoad 5 with 2 packets uses
    // buffers A, B, A, B, A, referencing A twice more and B once.
    if (Number >= Packets) (void)_AdlReferenceTransmitBuffer(Handle, Indexes[Packet], Queue);
    Control->BufferIndexes[Index] = static_cast<int32_t>(Indexes[Packet]);
    const uint64_t Physical = Handle->TransmitBufferPool.Entries[Indexes[Packet]].PhysicalAddress;
    Template[0] = static_cast<uint32_t>(Physical);
    Template[1] = static_cast<uint32_t>(Physical >> 32);
    _AdlWriteDescriptor(Slot(Control->Ring, Index), Template, kDataSizeCode, 0);
    Index = Index + 1 == Control->DescriptorCount ? 0 : Index + 1;
    Packet = Packet + 1 == Packets ? 0 : Packet + 1;
  }
  *Count = ToLoad;
  AdlOsFreeMemory(Indexes, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

// Starts loaded packets: with a Buffer it loads them first through AdlLoadPackets, without one
// *Count is capped at the free resources. The done bits of the next Started slots from the tail
// are cleared, and the tail and NextToUse are moved past them.
AdlStatus _AdlGavraSendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                     uint32_t PacketSize, uint32_t *Count) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr || Count == nullptr) return _AdlGavraInvalidHandle();
  if (Buffer != nullptr) {
    const AdlStatus Status = AdlLoadPackets(Handle, Queue, Buffer, Length, PacketSize, Count);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Packet Count from AdlLoadPackets = %d\n", *Count);
    if (Status != ADL_SUCCESS) return Status;
  } else {
    uint32_t Resources = 0;
    (void)AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Resources);
    if (Resources < *Count) *Count = Resources;
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Packet Count = %d\n", *Count);
  }
  uint32_t Started = *Count;
  // A full ring is started one short, so the tail does not land back on the slot it started from;
  // e.g. *Count 256 on 256 slots starts 255.
  if (Started == Control->DescriptorCount) Started = Started - 1;
  uint32_t Index = _AdlGavraReadMac32(Handle, Control->TailRegister);
  if (Index >= Control->DescriptorCount) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                  "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n", Index);
    return _AdlGavraError(ADL_GAVRA_ERROR_HARDWARE, "Hardware Failure");
  }
  for (uint32_t Number = 0; Number < Started && Number < Control->DescriptorCount; ++Number) {
    Slot(Control->Ring, Index)[3] &= ~kDone;
    Index = Index + 1 == Control->DescriptorCount ? 0 : Index + 1;
  }
  Write(Handle, Control->TailRegister, Index);
  Control->NextToUse = Index;
  return ADL_SUCCESS;
}

// Returns the virtual address of the pool buffer held by the slot at NextToUse, or 0 when that
// slot holds none or names an index outside the pool.
uint64_t _AdlGavraGetTransmitBufferAddress(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (Queue == 0xFFFFFFFFu) Queue = AdlGetCurrentTxQueue(Handle);
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return 0;
  const int32_t Buffer = Control->BufferIndexes[Control->NextToUse];
  if (Buffer < 0 || static_cast<uint32_t>(Buffer) >= Handle->TransmitBufferPool.Count) return 0;
  return Handle->TransmitBufferPool.Entries[Buffer].VirtualAddress;
}

uint64_t _AdlGavraGetReceiveBufferAddress(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (Queue == 0xFFFFFFFFu) Queue = AdlGetCurrentRxQueue(Handle);
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return 0;
  // The address is the receive buffer of the slot at NextToClean.
  return reinterpret_cast<uintptr_t>(Control->BufferVirtualAddresses[Control->NextToClean]);
}
