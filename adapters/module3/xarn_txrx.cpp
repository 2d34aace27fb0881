// The 10 GbE module's transmit and receive path: descriptors written with data copied into the
// transmit buffer pool, their completion, the free descriptor counts that release pool buffers,
// received packets and the re-arming of their descriptors, loaded packets started at once, and
// the blast loads that fill every queue for traffic generation.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_virt.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/service_status.h"
#include "src/transmit_pool.h"

namespace {

// Word 2 masked with kKindMask tells the placement path which kind of descriptor it holds: equal
// to kContext means a context descriptor, equal to kAdvancedData means an advanced data
// descriptor, and any other value goes down the legacy branch.
constexpr uint32_t kKindMask = 0x20F00000u, kContext = 0x20200000u, kAdvancedData = 0x20300000u;
constexpr uint32_t kTypeShift = 20, kTypeMask = 0xFu, kContextType = 2;
constexpr uint32_t kEndOfPacket = 0x01000000u, kDone = 0x1u;
constexpr uint32_t kContextSizeCode = 1, kDataSizeCode = 2;
// These are the fewest free descriptors a send needs: four in general, and three when the
// descriptor carries kEndOfPacket. So with three free, an end-of-packet descriptor is accepted and
// any other is refused.
constexpr uint32_t kFewestFree = 4, kFewestFreeEndOfPacket = 3;
// The length sits in the low 16 bits of word 2. The advanced payload length sits in word 3 from
// bit 14 upward, and kPayloadMask clears exactly that field before it is rewritten.
constexpr uint32_t kLengthMask = 0xFFFFu, kPayloadShift = 14, kPayloadMask = 0xFFFFC000u;
constexpr uint32_t kLegacyStatusMask = 0xFFu, kAdvancedStatusMask = 0xFu;
constexpr uint32_t kDataTemplate = 0x2A300000u, kLoadTyped = 0x2B300000u, kLoadLegacy = 0x0B000000u;
constexpr uint32_t kLegacyCommand = 0x0A000000u, kLegacyNoFlags = 0x0B000000u, kVlanInsert = 0x40000000u;
constexpr uint32_t kFlagEndOfPacket = 0x1u, kFlagVlan = 0x4u, kVlanBits = 0xFFFF0000u;
constexpr uint32_t kReceiveEndOfPacket = 0x2u, kReceiveVlan = 0x8u, kReceiveSteered = 0x4u, kReceiveFlagEndOfPacket = 0x1u;
constexpr uint32_t kTraceSteerix = 0x100020u;
constexpr uint32_t kPacketTypeValid = 0x8000u, kPacketTypeShift = 4, kPacketTypeMask = 7, kPacketTypeFlagShift = 20;
constexpr uint32_t kSegmentation = 0x2000u, kFcoeCrc = 0x800000u, kTcpBit = 0x10u;
// This is how many times a start re-reads a tail register that points outside the ring before it
// reports a hardware failure.
constexpr uint32_t kTailRereads = 20;
constexpr uint32_t kTraceTailReread = 0x800000u;
// Each descriptor is four 32-bit words. Slot multiplies an index by this size to reach a
// descriptor.
constexpr uint32_t kDescriptorBytes = 16;

// Error bits to receive flags: legacy error byte bit, advanced status bit, flag.
struct ErrorBit {
  // Legacy is tested against the error byte of a legacy descriptor and Advanced against word 2 of
  // an advanced one. A match ORs Flag into the caller's receive flags.
  uint32_t Legacy, Advanced, Flag;
};
// The all-zero last entry ends the table: the receive loop stops at the first entry whose Flag is
// 0.
constexpr ErrorBit kErrorBits[] = {{0x01, 1u << 24, 0x2},   {0x02, 1u << 25, 0x100}, {0x08, 1u << 27, 0x200},
                                   {0x10, 1u << 28, 0x400}, {0x20, 1u << 29, 0x800}, {0x40, 1u << 30, 0x20},
                                   {0x80, 1u << 31, 0x40},  {0, 0, 0}};

// This status is returned whenever a ring, the buffer pool or a descriptor has nothing ready, so
// callers can retry instead of treating it as a hard error.
AdlStatus Unavailable() { return _AdlXarnError(ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }

// A virtual function's handle reaches its own tail registers through its register slots.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

bool IsVirtual(AdlAdapterHandle *Handle) { return _AdlXarnType(Handle) == ADL_XARN_VF; }
// Adds Amount to one of the interface's software statistics. Only virtual-function paths and the
// CRC reader use it.
void Count(AdlAdapterHandle *Handle, uint32_t Index, uint64_t Amount) { _AdlXarnInterface(Handle)->Statistics[Index] += Amount; }

// Returns null for an invalid handle, a missing interface or queue table, a queue number at or
// past TransmitQueueCount, or a queue whose ring was never allocated. Callers turn null into the
// invalid-handle status.
TxControl *TxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  if (Xarn == nullptr || Xarn->TransmitQueues == nullptr || Queue >= Xarn->TransmitQueueCount) return nullptr;
  TxControl *Control = &Xarn->TransmitQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}
// This is the receive counterpart of TxQueue, with the same null cases checked against
// ReceiveQueueCount.
RxControl *RxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return nullptr;
  RxControl *Control = &Xarn->ReceiveQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}

// There is no range check here: every caller keeps Index below the ring's DescriptorCount, so the
// pointer stays inside the ring.
uint32_t *Slot(void *Ring, uint32_t Index) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(Ring) + Index * kDescriptorBytes);
}
// Wraps at the end of the ring: with Count 256, Next(255, 256) is 0 and Next(7, 256) is 8.
uint32_t Next(uint32_t Index, uint32_t Count) { return Index + 1 == Count ? 0 : Index + 1; }

// A negative entry means the slot holds no pool buffer. After the buffer goes back, the entry is
// set to -1, so a later call on the same slot does nothing. That matters because both the
// free-count walk and the wait for completion can reach the same slot.
void Release(AdlAdapterHandle *Handle, TxControl &Control, uint32_t Index, uint32_t Queue) {
  if (Control.BufferIndexes[Index] < 0) return;
  uint32_t Buffer = static_cast<uint32_t>(Control.BufferIndexes[Index]);
  (void)_AdlReleaseTransmitBuffer(Handle, &Buffer, Queue);
  Control.BufferIndexes[Index] = -1;
}

const AdlOffloadDescriptorParameters &Parameters(AdlAdapterHandle *Handle) {
  // The handle's OffloadSettings storage is read in the layout of the offload descriptor
  // parameters.
  return *reinterpret_cast<const AdlOffloadDescriptorParameters *>(&Handle->OffloadSettings);
}

// The regular rings hold descriptors as written.
void ReadPlainSlot(void *Ring, uint32_t Index, uint32_t *Copy) { std::memcpy(Copy, Slot(Ring, Index), kDescriptorBytes); }
// A regular ring takes data-sized descriptor writes.
void WritePlainSlot(void *Ring, uint32_t Index, uint32_t *Words) {
  _AdlWriteDescriptor(Slot(Ring, Index), Words, kDataSizeCode, 0);
}
// Clearing the done bit makes a loaded slot look pending to the device again. Word 2 is returned
// so the caller can take the length from its low 16 bits.
uint32_t RestartPlainSlot(void *Ring, uint32_t Index) {
  uint32_t *Words = Slot(Ring, Index);
  Words[3] &= ~kDone;
  return Words[2];
}

// Security and receive-side scaling status of a whole received packet; link security is asked
// only where IPsec status is not offered.
void ReceiveStatus(AdlAdapterHandle *Handle, const uint32_t *Words, uint32_t *Flags) {
  // The return value of the RSS query is ignored, so a failure there leaves Flags as the earlier
  // queries set them.
  if (_AdlXarnGetIpsecReceiveStatus(Handle, Words, Flags) == _AdlFeatureNotEnabled())
    (void)_AdlXarnGetMaclokReceiveStatus(Handle, Words, Flags);
  (void)_AdlXarnGetRssReceiveStatus(Handle, Words, Flags);
}

}  // namespace

// These callbacks are the read, write, restart and free-count hooks that the InForm functions go
// through, so one load-and-start routine serves any ring layout that supplies them.
const AdlXarnDescriptorForm _AdlXarnPlainDescriptors = {ReadPlainSlot, WritePlainSlot, RestartPlainSlot,
                                                       AdlGetTransmitDescriptorCountOnQueue};

// Checks room on the queue, takes a pool buffer, copies the data into it and patches Words in
// place. It neither writes the ring nor moves NextToUse: the caller writes Words at *Index and
// advances. Context descriptors and descriptor-only sends take no pool buffer, and their words
// pass through as given.
AdlStatus _AdlXarnPlaceTransmitBuffer(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      bool PayloadLength, uint32_t *Words, TxControl **Placed, uint32_t *Index) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  const uint32_t Kind = Words[2] & kKindMask;
  const bool Context = Kind == kContext;
  const bool Data = Buffer != nullptr;
  // A pool buffer holds no more than its size: longer data would run past it.
  if (Data && !Context && Length > Handle->TransmitBufferPool.BufferSize) return ADL_INVALID_PARAMETER;
  // Sends with data ask the generic transmit resource count, and descriptor-only sends ask the
  // ring's own descriptor count. The result is cached in FreeCount either way. A failing call that
  // leaves Free at 0 makes the send unavailable.
  uint32_t Free = 0;
  if (Data)
    (void)_AdlGenericGetTransmitResourceCountOnQueue(Handle, Queue, &Free);
  else
    (void)_AdlXarnGetTransmitDescriptorCountOnQueue(Handle, Queue, &Free);
  Control->FreeCount = Free;
  if (Free < ((Words[2] & kEndOfPacket) ? kFewestFreeEndOfPacket : kFewestFree)) return Unavailable();
  *Index = Control->NextToUse;
  if (Data && !Context) {
    // The pool index is recorded against the slot so that the completion paths (free count or wait
    // for done) can hand the buffer back once the device has sent it.
    const uint32_t Taken = _AdlGetNextTransmitBuffer(Handle, Queue);
    if (Taken == ADL_NO_TRANSMIT_BUFFER) return Unavailable();
    Control->BufferIndexes[*Index] = static_cast<int32_t>(Taken);
    const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Taken];
    // The length was checked against BufferSize above, so the copy stays inside the pool buffer.
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Entry.VirtualAddress)), Buffer, Length);
    Words[0] = static_cast<uint32_t>(Entry.PhysicalAddress);
    Words[1] = static_cast<uint32_t>(Entry.PhysicalAddress >> 32);
    if (Kind == kAdvancedData) {
      // Any length the caller left in word 2 is replaced by the real one.
      Words[2] = (Words[2] & ~kLengthMask) | (Length & kLengthMask);
      const AdlOffloadDescriptorParameters &Offload = Parameters(Handle);
      const bool Segmenting = (Handle->EnabledOffloads & kSegmentation) && (Offload.ProtocolMask & kTcpBit);
      const bool FcoeWhole = (Handle->EnabledOffloads & kFcoeCrc) && Offload.FcoeHeaderLength == 0;
      // The payload length is filled in only on request and when neither TCP segmentation nor
      // whole-packet FCoE CRC is on. For example, Length 1514 shifted left by 14 is 0x017A8000,
      // which lies wholly inside kPayloadMask.
      if (PayloadLength && !Segmenting && !FcoeWhole) Words[3] = (Words[3] & ~kPayloadMask) | Length << kPayloadShift;
      // Status bits are cleared so that a done bit left over in the caller's words can't be taken
      // for completion.
      Words[3] &= ~kAdvancedStatusMask;
    } else {
      // The length is ORed in rather than replacing the field, so the caller's length bits in word
      // 2 need to be zero going in.
      Words[2] |= Length & kLengthMask;
      // The legacy status byte is cleared for the same reason as in the advanced branch.
      Words[3] &= ~kLegacyStatusMask;
    }
  }
  *Placed = Control;
  return ADL_SUCCESS;
}

// Places one caller-built descriptor, with an optional data copy, and starts it. Flags is accepted
// but not read here.
AdlStatus _AdlXarnTransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                   uint32_t Length, uint32_t *Flags, void *Descriptor) {
  (void)Flags;
  if (Descriptor == nullptr) return ADL_INVALID_PARAMETER;
  // A local copy is patched, so the caller's descriptor is left as it was.
  uint32_t Words[4];
  std::memcpy(Words, Descriptor, sizeof(Words));
  const bool Context = (Words[2] & kKindMask) == kContext;
  TxControl *Control = nullptr;
  uint32_t Index = 0;
  const AdlStatus Placed = _AdlXarnPlaceTransmitBuffer(Handle, Queue, Buffer, Length, true, Words, &Control, &Index);
  if (Placed != ADL_SUCCESS) return Placed;
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Words[1],
                Words[0], Words[3], Words[2]);
  // A context descriptor is written with the context size code and anything else with the data
  // size code.
  _AdlWriteDescriptor(Slot(Control->Ring, Index), Words, Context ? kContextSizeCode : kDataSizeCode, 0);
  // The descriptor is written before the tail moves, so the device never fetches a slot that isn't
  // complete. Only the tail write hands it over.
  Control->NextToUse = Next(Index, Control->DescriptorCount);
  Write(Handle, Control->TailRegister, Control->NextToUse);
  // Virtual functions keep their sent counters in software, one packet and Length octets per call.
  if (IsVirtual(Handle)) {
    Count(Handle, ADL_XARN_STAT_OCTETS_SENT, Length);
    Count(Handle, ADL_XARN_STAT_PACKETS_SENT, 1);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnTransmitDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Descriptor) {
  // Passing a null buffer and zero length makes placement skip the pool and count plain
  // descriptors.
  return AdlTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Builds the data descriptor from Flags and sends it through the public entry point. A null Flags
// counts as end of packet on advanced rings.
AdlStatus _AdlXarnTransmitDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      uint32_t *Flags) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  uint32_t Data[4] = {}, Context[4] = {};
  // DescriptorType 1 selects the advanced layout, and any other value the legacy one.
  if (Control->DescriptorType == 1) {
    Data[2] = kDataTemplate | ((Flags == nullptr || (*Flags & kFlagEndOfPacket)) ? kEndOfPacket : 0);
    AdlOffloadDescriptorParameters &Offload = *reinterpret_cast<AdlOffloadDescriptorParameters *>(&Handle->OffloadSettings);
    if (Handle->EnabledOffloads != 0 && Offload.ProtocolMask != 0) {
      // Changed is cleared before setup. A context descriptor goes ahead of the data descriptor
      // only when setup succeeds and asks for one. If setup fails, the data descriptor is sent
      // without a context.
      Offload.Changed = 0;
      uint8_t ContextNeeded = 0;
      if (_AdlXarnSetupOffloadInDescriptors(Handle, Queue, Data, Context, &ContextNeeded) == ADL_SUCCESS && ContextNeeded) {
        const AdlStatus Status = AdlTransmitDescriptorOnQueue(Handle, Queue, Context);
        if (Status != ADL_SUCCESS) return Status;
      }
    }
  } else if (Flags == nullptr) {
    // kLegacyNoFlags equals kLegacyCommand with kEndOfPacket set, so a legacy send without flags
    // is a whole packet.
    Data[2] = kLegacyNoFlags;
  } else {
    Data[2] = kLegacyCommand | ((*Flags & kFlagEndOfPacket) ? kEndOfPacket : 0);
    if (*Flags & kFlagVlan) {
      Data[2] |= kVlanInsert;
      // The VLAN tag comes from the upper 16 bits of Flags and goes into the upper half of word 3.
      Data[3] = *Flags & kVlanBits;
    }
  }
  return AdlTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, Data);
}

// Polls for completion of the last descriptor written, the one just before NextToUse. With
// NextToUse 0 and 256 descriptors, that is slot 255. Each miss waits 1 µs, so Polls 0 times out at
// once. The tail is read once, before polling starts.
AdlStatus _AdlXarnWaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue) {
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  const uint32_t Last = Control->NextToUse == 0 ? Control->DescriptorCount - 1 : Control->NextToUse - 1;
  const uint32_t Tail = _AdlXarnReadMac32(Handle, Control->TailRegister);
  for (uint32_t Poll = 0; Poll < Polls; ++Poll) {
    if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      // The head stands on the next free slot once the device is done: the confirmed frame is
      // the last written one, whose buffer goes back (the slot at the head carries none).
      if (*static_cast<volatile uint32_t *>(Control->HeadWriteBack) == Tail) {
        Release(Handle, *Control, Last, Queue);
        return ADL_SUCCESS;
      }
    } else {
      // Without head write-back, completion is the done bit in word 3 of that last slot.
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
  return _AdlXarnError(ADL_XARN_ERROR_TIMED_OUT, "Transmit packet timed out");
}

// Sends data and then waits for it. A successful send means the queue is valid, so the second
// lookup finds the same control block.
AdlStatus _AdlXarnTransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                uint32_t Length, uint32_t Polls, uint32_t *Flags) {
  const AdlStatus Status = _AdlXarnTransmitDataOnQueue(Handle, Queue, Buffer, Length, Flags);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlXarnWaitForTransmitDone(Handle, TxQueue(Handle, Queue), Polls, Queue);
}

AdlStatus _AdlXarnTransmitDataAndDescriptorAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                             uint32_t Length, uint32_t Polls, uint32_t *Flags,
                                                             void *Descriptor) {
  // This is the same send-then-wait sequence for a caller-built descriptor.
  const AdlStatus Status = _AdlXarnTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, Descriptor);
  if (Status != ADL_SUCCESS) return Status;
  return _AdlXarnWaitForTransmitDone(Handle, TxQueue(Handle, Queue), Polls, Queue);
}

// Counts free transmit descriptors, and as a side effect returns the pool buffers of descriptors
// the device has finished. Head/tail and head write-back work from the head position. Any other
// method walks the ring's done bits.
AdlStatus _AdlXarnGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "In _AdlXarnGetTransmitDescriptorCountOnQueue function (TX Queue = %X)\n", Queue);
  const uint32_t Size = Control->DescriptorCount;
  const uint32_t Method = Handle->TxResourceCalculation;
  uint32_t Free = 0;
  // One slot is always kept empty, so a head equal to the tail means an empty ring. For example,
  // Size 256, Head 10 and Tail 250 give 256 + 10 - 250 - 1 = 15 free, and Head 10 with Tail 5
  // gives 4.
  if (Method == ADL_GAVRA_METHOD_HEAD_TAIL || Method == ADL_GAVRA_METHOD_HEAD_WRITE_BACK) {
    uint32_t Head = 0;
    bool Valid = true;
    if (Method == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head-Writeback to calculate TX resource count\n");
      Head = *static_cast<volatile uint32_t *>(Control->HeadWriteBack);
      if (Head >= Size) {
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                      "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n", Head, Size);
        // A write-back head outside the ring leaves Free at 0, so senders see no room.
        Valid = false;
      }
    } else {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head/Tail position for TX resource count\n");
      Head = _AdlXarnReadMac32(Handle, Control->HeadRegister);
      // A head outside the ring is the device's word gone wrong: nothing is free then.
      Valid = Head < Size;
    }
    if (Valid) {
      const uint32_t Tail = _AdlXarnReadMac32(Handle, Control->TailRegister);
      if (Tail < Head) {
        Free = Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      } else {
        Free = Size + Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      }
      // Walks backward from the slot just before the head across at most Free slots, returning
      // their buffers. It stops at the first slot that holds none, because everything older was
      // already released.
      uint32_t Index = Head;
      for (uint32_t Step = 0; Step < Free; ++Step) {
        Index = Index == 0 ? Size - 1 : Index - 1;
        if (Control->BufferIndexes[Index] == -1) break;
        Release(Handle, *Control, Index, Queue);
      }
    }
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Writeback for TX resource count\n");
    // Starting at NextToUse, counts forward over empty, context and completed data slots,
    // returning the buffers of completed ones. It stops at the first data slot not yet done.
    uint32_t Index = Control->NextToUse;
    for (uint32_t Step = 0; Step < Size; ++Step) {
      const uint32_t *Words = Slot(Control->Ring, Index);
      const bool Empty = Words[0] == 0 && Words[1] == 0 && Words[2] == 0 && Words[3] == 0;
      if (!Empty && ((Words[2] >> kTypeShift) & kTypeMask) != kContextType) {
        if (!(Words[3] & kDone)) {
          AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                        "Desc index %d not clean,                                             TX resources available: "
                        "%d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
                        Index, Free, Words[1], Words[0], Words[3], Words[2]);
          break;
        }
        Release(Handle, *Control, Index, Queue);
      }
      ++Free;
      Index = Next(Index, Size);
    }
    // One counted slot is held back, as in the head/tail case. For example, an all-empty ring of 8
    // reports 7.
    if (Free != 0) --Free;
  }
  // Count is checked only after the walk, so buffers are still released when it is null.
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d TX resources available\n", Free);
  *Count = Free;
  return ADL_SUCCESS;
}

// Counts received descriptors waiting at NextToClean and caches the result in ReadyCount, even
// when Count is null.
AdlStatus _AdlXarnCountReadyReceives(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                     uint32_t *Count) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  uint32_t Ready = 0;
  if (Handle->RxResourceCalculation == ADL_GAVRA_METHOD_HEAD_TAIL) {
    const uint32_t Head = _AdlXarnReadMac32(Handle, Control->HeadRegister),
                   Tail = _AdlXarnReadMac32(Handle, Control->TailRegister);
    // For example, Count 512, Head 5 and Tail 500 give 512 + 5 - 500 = 17. Head equal to Tail
    // gives the whole ring.
    Ready = Tail < Head ? Head - Tail : Control->DescriptorCount + Head - Tail;
  } else {
    uint32_t Index = Control->NextToClean;
    for (uint32_t Step = 0; Step < Control->DescriptorCount; ++Step) {
      uint32_t Words[4];
      Form.Read(Control->Ring, Index, Words);
      // Advanced descriptors keep the done bit in word 2, legacy ones in word 3. The walk stops at
      // the first slot not done.
      if (!((Control->DescriptorType == 1 ? Words[2] : Words[3]) & kDone)) break;
      ++Ready;
      Index = Next(Index, Control->DescriptorCount);
    }
  }
  Control->ReadyCount = Ready;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  *Count = Ready;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  // Counts ready receives on a regular ring through the plain descriptor hooks.
  return _AdlXarnCountReadyReceives(_AdlXarnPlainDescriptors, Handle, Queue, Count);
}

// Takes the descriptor at NextToClean, fills Flags, copies the packet, hands the descriptor back
// to the device and advances NextToClean. If the slot is not done, it returns unavailable and
// nothing moves.
AdlStatus AdlXarnReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                          uint32_t *Flags, void *Descriptor) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "In AdlReceiveDataAndDescriptorOnQueue function (RX Queue = %X)\n", Queue);
  const uint32_t Index = Control->NextToClean;
  const bool Legacy = Control->DescriptorType == 0;
  uint32_t Copy[4];
  const uint32_t *Words = static_cast<const uint32_t *>(
      _AdlReadDescriptor(Slot(Control->Ring, Index), Copy, Legacy ? kDataSizeCode : kContextSizeCode, 0));
  const uint32_t Type = _AdlXarnType(Handle);
  // In the legacy layout, the status byte is the low byte of word 3 and the error byte is the next
  // one. The advanced layout keeps both in word 2.
  const uint32_t Status = Legacy ? Words[3] & kLegacyStatusMask : Words[2];
  const uint32_t Errors = Legacy ? (Words[3] >> 8) & 0xFF : Words[2];
  const bool Done = (Status & kDone) != 0;
  const uint32_t PacketLength = (Legacy ? Words[2] : Words[3]) & kLengthMask;
  if (!Done) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "AdlXarnReceiveDataAndDescriptor: Resource not available.  Queue = %X\n", Queue);
    const uint64_t Physical = Control->RingPhysicalAddress + uint64_t{Index} * kDescriptorBytes;
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Descriptor Physical:  %08X'%08X\n", static_cast<uint32_t>(Physical >> 32),
                  static_cast<uint32_t>(Physical));
    return Unavailable();
  }
  if (Flags != nullptr) {
    *Flags = 0;
    // Error bits are mapped only on end of packet. For example, legacy error byte 0x02 sets 0x100,
    // so Flags becomes 0x101.
    if (Status & kReceiveEndOfPacket) {
      *Flags = 1;
      for (const ErrorBit *Bit = kErrorBits; Bit->Flag != 0; ++Bit)
        if (Errors & (Legacy ? Bit->Legacy : Bit->Advanced)) *Flags |= Bit->Flag;
    }
    if (Legacy) {
      // A legacy VLAN tag goes into the upper 16 bits of Flags, where the transmit side reads it.
      if (Status & kReceiveVlan) *Flags |= Words[3] & kVlanBits;
    } else {
      // For example, word 0 of 0x8030 has the valid bit set, and (0x803 & 7) << 20 ORs 0x300000
      // into Flags.
      if (Type > ADL_XARN_XVAM && Type < ADL_XARN_VF && (Words[0] & kPacketTypeValid))
        *Flags |= ((Words[0] >> kPacketTypeShift) & kPacketTypeMask) << kPacketTypeFlagShift;
      if (*Flags & kReceiveFlagEndOfPacket) ReceiveStatus(Handle, Words, Flags);
    }
  }
  // An advanced descriptor that arrives while this offload is on but lacks the steered status bit
  // is traced.
  if (!Legacy && (Handle->EnabledOffloads & ADL_XARN_OFFLOAD_STEERIX) && !(Status & kReceiveSteered))
    _AdlXarnTraceReceiveDescriptor(kTraceSteerix, Words);
  // Without a buffer or with a zero *Length, nothing is copied and *Length stays as given. The
  // descriptor is still consumed.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    // The descriptor's length is the device's word, the one length here nobody checked: the cap
    // by the maximum packet size (never above the 16384-byte receive buffer) keeps the copy
    // inside the buffer whatever the device wrote.
    _AdlXarnCopyReceivedPacket(Handle, *Control, Index, PacketLength, Buffer, Length);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d) Length of packet = %d\n", Index, PacketLength);
    const uint64_t Address = Control->BufferPhysicalAddresses[Index];
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d) Buffer Address: %08X'%08X\n", Index, static_cast<uint32_t>(Address >> 32),
                  static_cast<uint32_t>(Address));
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d) Raw Fields: %08X'%08X\n", Index, Words[3], Words[2]);
  }
  // The caller gets the descriptor as it was read, before re-arming rewrites the slot.
  if (Descriptor != nullptr) std::memcpy(Descriptor, Words, kDescriptorBytes);
  if (!IsVirtual(Handle)) {
    (void)_AdlXarnRearmReceiveDescriptorAt(Handle, Queue, Index);
    return ADL_SUCCESS;
  }
  (void)_AdlXarnVirtRearmReceiveDescriptorAt(Handle, Queue, Index);
  Count(Handle, ADL_XARN_STAT_TOTAL_OCTETS_RECEIVED, PacketLength);
  // The octets-received counter is kept equal to the running total.
  _AdlXarnInterface(Handle)->Statistics[ADL_XARN_STAT_OCTETS_RECEIVED] =
      _AdlXarnInterface(Handle)->Statistics[ADL_XARN_STAT_TOTAL_OCTETS_RECEIVED];
  Count(Handle, ADL_XARN_STAT_PACKETS_RECEIVED, 1);
  return ADL_SUCCESS;
}

// Copies as many bytes as the smallest of the caller's room, the packet length, MaxPacketSize and
// ADL_XARN_POOL_BUFFER, and reports that count. For example, room 9000, packet 1514 and maximum
// 1518 copy 1514.
void _AdlXarnCopyReceivedPacket(AdlAdapterHandle *Handle, const RxControl &Control, uint32_t Index,
                                uint32_t PacketLength, void *Buffer, uint32_t *Length) {
  uint32_t Copied = *Length < PacketLength ? *Length : PacketLength;
  if (Copied > Handle->MaxPacketSize) Copied = Handle->MaxPacketSize;
  if (Copied > ADL_XARN_POOL_BUFFER) Copied = ADL_XARN_POOL_BUFFER;
  *Length = Copied;
  std::memcpy(Buffer, Control.BufferVirtualAddresses[Index], Copied);
}

AdlStatus _AdlXarnReceiveDataOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                     uint32_t *Flags) {
  return AdlReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, nullptr);
}

// Saves the completed descriptor into DescriptorShadow, writes a fresh one for the same buffer,
// moves the tail to this slot and steps NextToClean past it.
AdlStatus _AdlXarnRearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr || Index >= Control->DescriptorCount) return ADL_INVALID_PARAMETER;
  uint32_t *Words = Slot(Control->Ring, Index);
  std::memcpy(static_cast<uint8_t *>(Control->DescriptorShadow) + Index * kDescriptorBytes, Words, kDescriptorBytes);
  // A legacy rebuild keeps the buffer address in words 0 and 1 and zeroes the status and length.
  // An advanced rebuild writes the buffer address into both halves.
  uint32_t Rebuilt[4] = {Words[0], Words[1], 0, 0};
  if (Control->DescriptorType == 1) {
    const uint64_t Address = Control->BufferPhysicalAddresses[Index];
    Rebuilt[0] = Rebuilt[2] = static_cast<uint32_t>(Address);
    Rebuilt[1] = Rebuilt[3] = static_cast<uint32_t>(Address >> 32);
  }
  _AdlWriteDescriptor(Words, Rebuilt, kContextSizeCode, 0);
  Write(Handle, Control->TailRegister, Index);
  Control->NextToClean = Next(Index, Control->DescriptorCount);
  return ADL_SUCCESS;
}

// Splits Buffer into PacketSize pieces, puts each into a pool buffer and writes ToLoad descriptors
// starting at the tail, cycling through the pieces. Every descriptor is written with its done bit
// set and the tail is left unmoved, so nothing is sent until a start clears the done bits.
AdlStatus _AdlXarnLoadPacketsInForm(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                    void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr || PacketCount == nullptr || PacketSize == 0 || Buffer == nullptr) return _AdlXarnInvalidHandle();
  if (PacketSize > Handle->TransmitBufferPool.BufferSize) return ADL_INVALID_PARAMETER;
  // For example, Length 3000 with PacketSize 1000 gives three packets. Length 2500 gives two, and
  // the last 500 bytes are not loaded. Length 500 gives one packet of 500 bytes.
  uint32_t Packets = Length / PacketSize;
  if (Packets == 0) Packets = 1;
  uint32_t Resources = 0;
  if (AdlGetTransmitResourceCountOnQueue(Handle, Queue, &Resources) != ADL_SUCCESS || Resources == 0) return Unavailable();
  // The array holds one pool index per packet and is freed on every return after this point.
  uint32_t *Indexes = static_cast<uint32_t *>(AdlOsAllocateMemory(Packets * sizeof(uint32_t), __FILE__, __LINE__));
  if (Indexes == nullptr) return _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  // The default count fills the whole ring. Otherwise the count is capped by the free resources.
  const uint32_t ToLoad =
      *PacketCount == ADL_XARN_DEFAULT_COUNT ? Control->DescriptorCount : (*PacketCount < Resources ? *PacketCount : Resources);
  const uint8_t *Source = static_cast<const uint8_t *>(Buffer);
  for (uint32_t Packet = 0; Packet < Packets; ++Packet) {
    Indexes[Packet] = _AdlGetNextTransmitBuffer(Handle, Queue);
    if (Indexes[Packet] != ADL_NO_TRANSMIT_BUFFER) {
      const AdlTransmitBufferEntry &Entry = Handle->TransmitBufferPool.Entries[Indexes[Packet]];
      const uint32_t Offset = Packet * PacketSize;
      const uint32_t Bytes = Offset + PacketSize <= Length ? PacketSize : (Offset < Length ? Length - Offset : 0);
      std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(Entry.VirtualAddress)), Source + Offset, Bytes);
      continue;
    }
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
    // When the pool runs out partway, only the packets that got a buffer are loaded, and the
    // descriptors cycle over those.
    Packets = Packet;
    break;
  }
  uint32_t Template[4] = {0, 0, Control->DescriptorType == 1 ? kLoadTyped | (PacketSize & kLengthMask) : kLoadLegacy | PacketSize,
                          kDone};
  uint32_t Index = _AdlXarnReadMac32(Handle, Control->TailRegister);
  if (Index >= Control->DescriptorCount) Index = 0;
  uint32_t Packet = 0;
  for (uint32_t Number = 0; Number < ToLoad; ++Number) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  Packet * PacketSize, Index, PacketSize);
    // Past the first round, a slot shares a buffer already in use, so a reference is added. For
    // example, with 3 packets and 8 slots, slots 3 to 7 reuse buffers 0, 1, 2, 0 and 1.
    if (Number >= Packets) (void)_AdlReferenceTransmitBuffer(Handle, Indexes[Packet], Queue);
    Control->BufferIndexes[Index] = static_cast<int32_t>(Indexes[Packet]);
    const uint64_t Physical = Handle->TransmitBufferPool.Entries[Indexes[Packet]].PhysicalAddress;
    Template[0] = static_cast<uint32_t>(Physical);
    Template[1] = static_cast<uint32_t>(Physical >> 32);
    Form.Write(Control->Ring, Index, Template);
    Index = Next(Index, Control->DescriptorCount);
    Packet = Next(Packet, Packets);
  }
  *PacketCount = ToLoad;
  AdlOsFreeMemory(Indexes, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

// Optionally loads packets, then clears the done bits of up to *PacketCount slots from the tail
// and writes the new tail once. Loading and starting both begin at the tail register, so the slots
// started are the ones just loaded.
AdlStatus _AdlXarnStartLoadedPacketsInForm(const AdlXarnDescriptorForm &Form, AdlAdapterHandle *Handle, uint32_t Queue,
                                           void *Buffer, uint32_t Length, uint32_t PacketSize, uint32_t *PacketCount) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr || PacketCount == nullptr) return _AdlXarnInvalidHandle();
  if (Buffer != nullptr) {
    const AdlStatus Status = AdlLoadPackets(Handle, Queue, Buffer, Length, PacketSize, PacketCount);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Packet Count from AdlLoadPackets = %d\n", *PacketCount);
    if (Status != ADL_SUCCESS) return Status;
  } else {
    uint32_t Free = 0;
    (void)Form.CountFree(Handle, Queue, &Free);
    if (Free < *PacketCount) *PacketCount = Free;
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Packet Count = %d\n", *PacketCount);
  }
  uint32_t Started = *PacketCount;
  // A full ring is started one short, 512 becoming 511, because a tail that came round to the head
  // would read as an empty ring.
  if (Started == Control->DescriptorCount) Started = Started - 1;
  uint32_t Index = _AdlXarnReadMac32(Handle, Control->TailRegister);
  for (uint32_t Reread = 0; Reread < kTailRereads && Index >= Control->DescriptorCount; ++Reread) {
    AdlDebugPrint(kTraceTailReread, "Index was invalid at %d re-reading Tail Offset\n", Index);
    Index = _AdlXarnReadMac32(Handle, Control->TailRegister);
  }
  if (Index >= Control->DescriptorCount) return _AdlXarnError(ADL_ERROR_HARDWARE_FAILURE, "Hardware Failure");
  for (uint32_t Number = 0; Number < Started && Number < Control->DescriptorCount; ++Number) {
    const uint32_t Command = Form.Restart(Control->Ring, Index);
    if (IsVirtual(Handle)) {
      Count(Handle, ADL_XARN_STAT_OCTETS_SENT, Command & kLengthMask);
      Count(Handle, ADL_XARN_STAT_PACKETS_SENT, 1);
    }
    Index = Next(Index, Control->DescriptorCount);
  }
  // A single tail write releases the whole batch. NextToUse follows it so later sends continue
  // after the batch.
  Write(Handle, Control->TailRegister, Index);
  Control->NextToUse = Index;
  return ADL_SUCCESS;
}

// Loads packets on a regular ring through the plain descriptor hooks.
AdlStatus _AdlXarnLoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                              uint32_t PacketSize, uint32_t *PacketCount) {
  return _AdlXarnLoadPacketsInForm(_AdlXarnPlainDescriptors, Handle, Queue, Buffer, Length, PacketSize, PacketCount);
}

// Loads if a buffer is given, then starts, on a regular ring through the plain descriptor hooks.
AdlStatus _AdlXarnSendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                    uint32_t PacketSize, uint32_t *PacketCount) {
  return _AdlXarnStartLoadedPacketsInForm(_AdlXarnPlainDescriptors, Handle, Queue, Buffer, Length, PacketSize,
                                          PacketCount);
}

// Each call writes one packet into the next slot of the current queue. Packets are packed Stride
// apart inside pool buffers. A queue fills completely before CurrentTransmitQueue moves on, and
// once every queue is full, calls are refused. The tail is not written, and the done bit is set in
// the descriptor.
AdlStatus _AdlXarnLoadBlastPacket(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  AdlTransmitBufferPool &Pool = Handle->TransmitBufferPool;
  AdlBlastLayout *Layout = static_cast<AdlBlastLayout *>(Pool.AuxiliaryBlock);
  // Without a layout, past the last queue or the last pool buffer, or with a packet longer than
  // its slot, a load would write outside the rings or the pool: refused, nothing written.
  if (Xarn == nullptr || Layout == nullptr || Buffer == nullptr || Length == 0 || Length > Layout->Stride ||
      Xarn->TransmitQueues == nullptr || Xarn->CurrentTransmitQueue >= Xarn->TransmitQueueCount ||
      Pool.Entries == nullptr || Pool.Next >= Pool.Count)
    return ADL_INVALID_PARAMETER;
  const uint32_t Queue = Xarn->CurrentTransmitQueue;
  TxControl &Control = Xarn->TransmitQueues[Queue];
  if (Control.Ring == nullptr || Control.NextToUse >= Control.DescriptorCount) return ADL_INVALID_PARAMETER;
  const uint32_t Position = Control.NextToUse;
  const AdlTransmitBufferEntry &Entry = Pool.Entries[Pool.Next];
  // For example, Stride 2048 with PacketIndex 2 places the packet at offset 4096 of the current
  // pool buffer.
  const uint32_t Offset = Layout->Stride * Layout->PacketIndex;
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Reading Packet #%d to Buffer #%d offset #%d packets in the Buffer\n", Position,
                Pool.Next, Layout->PacketIndex);
  std::memcpy(reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(Entry.VirtualAddress)) + Offset, Buffer, Length);
  const uint64_t Physical = Entry.PhysicalAddress + Offset;
  // The texts take 32-bit values: DMA memory lies below 4 GB.
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Updating desc #%d Phyaddr  0x%016X to Buffer #%d in offset #%d Phyadd 0x%016X\n",
                Position, static_cast<uint32_t>(Entry.PhysicalAddress), Pool.Next, Offset, static_cast<uint32_t>(Physical));
  uint32_t Words[4] = {static_cast<uint32_t>(Physical), static_cast<uint32_t>(Physical >> 32),
                       Control.DescriptorType == 1 ? kLoadTyped | (Length & kLengthMask) : kLoadLegacy | Length, kDone};
  _AdlWriteDescriptor(Slot(Control.Ring, Position), Words, kDataSizeCode, 0);
  Control.BufferIndexes[Position] = static_cast<int32_t>(Position);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Assigen descriptor #%d from Q #%d Phy addr: 0x%016X Virt addr: 0x%016X\n",
                Position, Queue, static_cast<uint32_t>(Physical), static_cast<uint32_t>(Entry.VirtualAddress + Offset));
  // After PacketsPerBuffer packets, the next call starts at offset 0 of the next pool buffer.
  if (Layout->PacketIndex + 1 == Layout->PacketsPerBuffer) {
    Layout->PacketIndex = 0;
    ++Pool.Next;
  } else {
    ++Layout->PacketIndex;
  }
  if (++Control.NextToUse == Control.DescriptorCount) {
    Control.NextToUse = 0;
    ++Xarn->CurrentTransmitQueue;
  }
  return ADL_SUCCESS;
}

// Hands a blast ring back to the device by putting the tail one slot behind the head it last wrote
// back.
AdlStatus _AdlXarnRestartBlastQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *QueuedCount) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  if (QueuedCount == nullptr || Control->HeadWriteBack == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Count = Control->DescriptorCount;
  // The device's word: a head outside the ring would put the tail outside it too.
  const uint32_t Head = *static_cast<volatile uint32_t *>(Control->HeadWriteBack) % Count;
  // For example, Count 256 with Head 10 gives Tail 9 and a queued count of (9 + 256 - 10) % 256 =
  // 255. Head 0 gives Tail 255 and again 255 queued. For a ring of more than one slot, the queued
  // count is always Count - 1.
  const uint32_t Tail = (Head + Count - 1) % Count;
  Write(Handle, Control->TailRegister, Tail);
  Control->NextToUse = Tail;
  *QueuedCount = (Tail + Count - Head) % Count;
  return ADL_SUCCESS;
}

// Adds the register's reading to the running CRC error statistic and returns its low 32 bits. It
// returns 0 for an invalid handle or a missing interface.
uint32_t _AdlXarnGetCrcErrorCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlXarnInterface(Handle) == nullptr) return 0;
  Count(Handle, ADL_XARN_STAT_CRC_ERRORS, _AdlXarnReadMac32(Handle, ADL_XARN_CRC_ERRORS));
  return static_cast<uint32_t>(_AdlXarnInterface(Handle)->Statistics[ADL_XARN_STAT_CRC_ERRORS]);
}
