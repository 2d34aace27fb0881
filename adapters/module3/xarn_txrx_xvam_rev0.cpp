// The first revision's rings: the main routines of the queues and the data path with every
// descriptor the module writes complemented (all 128 bits), and every descriptor it reads
// complemented back first when it is in that form. Nothing here counts for virtual functions:
// the first family has none.
#include "adapters/module3/xarn_txrx_xvam_rev0.h"

#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_txrx.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/transmit_pool.h"

namespace {

// Each ring slot is 16 bytes, handled as four 32-bit dwords; Slot multiplies the index by the byte
// size, and Complement walks the dword count.
constexpr uint32_t kDescriptorBytes = 16, kDwords = 4;
// A caller's transmit descriptor whose dword 2, masked with kKindMask, equals kContext is taken as
// a context descriptor: it is written with the context size code and is not traced as data.
constexpr uint32_t kKindMask = 0x20F00000u, kContext = 0x20200000u;
// The descriptor type sits in bits 20-23 of dword 2; the write-back free count skips slots whose
// type equals kContextType without releasing a pool buffer for them.
constexpr uint32_t kTypeShift = 20, kTypeMask = 0xFu, kContextType = 2;
// Bit 0 is the done bit: in dword 3 of transmit and legacy receive descriptors, and in dword 2 of
// type 1 receive descriptors.
constexpr uint32_t kDone = 0x1u;
// kContextSizeCode is used for context descriptors and for the two-quadword write when a receive
// queue is programmed; every other descriptor read and write uses kDataSizeCode.
constexpr uint32_t kContextSizeCode = 1, kDataSizeCode = 2;
// Last argument of the descriptor access calls: the in-place reads modify the words at the
// returned pointer and write them back, while the copied reads take the returned words into a
// local array.
constexpr uint8_t kInPlace = 1, kCopied = 0;
// A received length is the low 16 bits of its dword; a legacy descriptor's status is the low byte
// of dword 3 and its errors are the byte above it.
constexpr uint32_t kLengthMask = 0xFFFFu, kLegacyStatusMask = 0xFFu;
// Receive status bits: end of packet, and for legacy descriptors a VLAN tag present, whose value
// is the upper half of dword 3.
constexpr uint32_t kReceiveEndOfPacket = 0x2u, kReceiveVlan = 0x8u, kVlanBits = 0xFFFF0000u, kVlanShift = 16;
constexpr uint32_t kTopByteShift = 24, kTopByteOnes = 0xFF;
constexpr uint32_t kQueueEnable = 0x02000000u;
// Offsets inside a queue's register block, added to the block address from _AdlXarnRxBlock.
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10, kTail = 0x18, kControl = 0x28;

// One receive error: its bit in the legacy error byte, its bit in the advanced dword 2, and the
// flag ReceiveFlags ORs in when that bit is set.
struct ErrorBit {
  uint32_t Legacy, Advanced, Flag;
};
// The all-zero entry ends the walk in ReceiveFlags, which stops on Flag 0. Example: a legacy error
// byte of 0x09 matches the 0x01 and 0x08 entries, so the flags become 1 | 0x2 | 0x200 = 0x203.
constexpr ErrorBit kErrorBits[] = {{0x01, 1u << 24, 0x2},   {0x02, 1u << 25, 0x100}, {0x08, 1u << 27, 0x200},
                                   {0x10, 1u << 28, 0x400}, {0x20, 1u << 29, 0x800}, {0x40, 1u << 30, 0x20},
                                   {0x80, 1u << 31, 0x40},  {0, 0, 0}};

AdlStatus Unavailable() { return _AdlXarnError(ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }
// Read-modify-write: Clear bits are removed first, then Set bits are ORed in, so a bit named in
// both ends up set. The write's status is dropped by Write.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Set, uint32_t Clear) {
  Write(Handle, Offset, (_AdlXarnReadMac32(Handle, Offset) & ~Clear) | Set);
}

// Answers null for an invalid handle, a missing interface or queue array, a queue past
// TransmitQueueCount, or a queue without a ring; the callers turn null into an invalid-handle or
// invalid-parameter answer.
TxControl *TxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  if (Xarn == nullptr || Xarn->TransmitQueues == nullptr || Queue >= Xarn->TransmitQueueCount) return nullptr;
  TxControl *Control = &Xarn->TransmitQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}
// The receive counterpart of TxQueue, with the same null cases checked against ReceiveQueueCount.
RxControl *RxQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  if (Xarn == nullptr || Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return nullptr;
  RxControl *Control = &Xarn->ReceiveQueues[Queue];
  return Control->Ring != nullptr ? Control : nullptr;
}

// Byte address of a slot: index 3 lies 48 bytes past the ring start.
uint32_t *Slot(void *Ring, uint32_t Index) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(Ring) + Index * kDescriptorBytes);
}
// Wraps to the ring start: with Count 8, index 7 is followed by 0.
uint32_t Next(uint32_t Index, uint32_t Count) { return Index + 1 == Count ? 0 : Index + 1; }

// The first quadword's top byte tells the forms apart: buffers lie far below 2^56.
bool IsComplemented(const uint32_t *Words) { return (Words[1] >> kTopByteShift) == kTopByteOnes; }
// A top byte that is neither zero nor all ones makes IsPlain and IsComplemented both false, and
// the words are then left as they were read.
bool IsPlain(const uint32_t *Words) { return (Words[1] >> kTopByteShift) == 0; }
// Flips all 128 bits; applying it twice gives back the original words.
void Complement(uint32_t *Words) {
  for (uint32_t Index = 0; Index < kDwords; ++Index) Words[Index] = ~Words[Index];
}

// A 16-byte copy of ring slot Index, in plain form.
void ReadPlain(void *Ring, uint32_t Index, uint32_t (&Copy)[kDwords]) {
  // The 16 bytes the read returns are copied into Copy; only a descriptor in complemented form is
  // turned, so one in neither form comes back as read.
  std::memcpy(Copy, _AdlReadDescriptor(Slot(Ring, Index), Copy, kDataSizeCode, kCopied), sizeof(Copy));
  if (IsComplemented(Copy)) Complement(Copy);
}

// The complemented form for the routines the regular rings share.
void ReadComplemented(void *Ring, uint32_t Index, uint32_t *Copy) {
  // A local array lets ReadPlain's array-reference parameter serve the form's pointer signature;
  // the shared routines get plain words.
  uint32_t Words[kDwords];
  ReadPlain(Ring, Index, Words);
  std::memcpy(Copy, Words, sizeof(Words));
}
void WriteComplemented(void *Ring, uint32_t Index, uint32_t *Words) {
  // The complement is built in a local copy so the caller's plain words stay unchanged.
  uint32_t Copy[kDwords];
  std::memcpy(Copy, Words, sizeof(Copy));
  Complement(Copy);
  _AdlWriteDescriptor(Slot(Ring, Index), Copy, kDataSizeCode, kCopied);
}
// A loaded descriptor is complemented when the load wrote it; one that is plain (written by the
// blast slots) is turned first, and then setting dword 3 bit 0 clears the done bit.
uint32_t RestartComplemented(void *Ring, uint32_t Index) {
  uint32_t Copy[kDwords];
  uint32_t *Words = static_cast<uint32_t *>(_AdlReadDescriptor(Slot(Ring, Index), Copy, kDataSizeCode, kInPlace));
  if (IsPlain(Words)) Complement(Words);
  // In complemented form, setting bit 0 of dword 3 makes the plain done bit zero.
  Words[3] |= kDone;
  _AdlWriteDescriptor(Slot(Ring, Index), Words, kDataSizeCode, kInPlace);
  // Dword 2 is complemented back, as the form requires its plain value.
  return ~Words[2];
}
// The complemented form handed to the shared ring routines; free descriptors are counted by
// AdlGetTransmitResourceCountOnQueue.
const AdlXarnDescriptorForm kComplementedDescriptors = {ReadComplemented, WriteComplemented, RestartComplemented,
                                                        AdlGetTransmitResourceCountOnQueue};

// Expects plain words. Type 0 (legacy) keeps done in dword 3, type 1 in dword 2; any other type
// never reports done, so receiving from it answers "Resource is unavailable".
bool ReceiveDone(const RxControl &Control, const uint32_t *Words) {
  if (Control.DescriptorType == 0) return (Words[3] & kDone) != 0;
  if (Control.DescriptorType == 1) return (Words[2] & kDone) != 0;
  return false;
}

// A negative index means the slot holds no pool buffer. Setting it to -1 after the release makes a
// second Release of the same slot do nothing.
void Release(AdlAdapterHandle *Handle, TxControl &Control, uint32_t Index, uint32_t Queue) {
  if (Control.BufferIndexes[Index] < 0) return;
  uint32_t Buffer = static_cast<uint32_t>(Control.BufferIndexes[Index]);
  (void)_AdlReleaseTransmitBuffer(Handle, &Buffer, Queue);
  Control.BufferIndexes[Index] = -1;
}

// Each quadword is printed high dword first, so "Lower" shows words 1 and 0.
void TraceQuadwords(const char *Title, uint32_t Queue, const uint32_t *Words, const char *Lower) {
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, Title, Queue);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, Lower, Words[1], Words[0]);
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "  Upper: %08X'%08X\n", Words[3], Words[2]);
}

// Without end of packet the answer is 0 and no error bit is looked at. Example: legacy dword 3 =
// 0x0064010A has status 0x0A (end of packet and VLAN) and error byte 0x01, so the flags are 1 |
// 0x2 | 0x00640000 = 0x00640003.
uint32_t ReceiveFlags(AdlAdapterHandle *Handle, const RxControl &Control, const uint32_t *Words) {
  const bool Legacy = Control.DescriptorType == 0;
  const uint32_t Status = Legacy ? Words[3] & kLegacyStatusMask : Words[2];
  const uint32_t Errors = Legacy ? (Words[3] >> 8) & 0xFF : Words[2];
  (void)Handle;
  if (!(Status & kReceiveEndOfPacket)) return 0;
  uint32_t Flags = 1;
  for (const ErrorBit *Bit = kErrorBits; Bit->Flag != 0; ++Bit)
    if (Errors & (Legacy ? Bit->Legacy : Bit->Advanced)) Flags |= Bit->Flag;
  if (Legacy && (Status & kReceiveVlan)) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", Words[3] >> kVlanShift);
    Flags |= Words[3] & kVlanBits;
  }
  return Flags;
}

}  // namespace

// Only the xvam type at revision 0 is the first revision.
bool _AdlXarnIsFirstRevision(AdlAdapterHandle *Handle) {
  return _AdlXarnType(Handle) == ADL_XARN_XVAM && Handle->RevisionId == 0;
}

// Every slot is written complemented: quadword 0 holds the buffer address; quadword 1 holds the
// address again for type 1, or all ones for other types, which is zero in plain form, so the done
// bit starts clear. The shadow slots are zeroed, then the queue is enabled, receive control set
// up, and base, length, head and tail programmed in that order.
AdlStatus _AdlXarnxvamRev0ProgramReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || _AdlXarnInterface(Handle) == nullptr) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  if (Xarn->ReceiveQueues == nullptr || Queue >= Xarn->ReceiveQueueCount) return ADL_INVALID_PARAMETER;
  RxControl *Control = &Xarn->ReceiveQueues[Queue];
  if (Control->Ring == nullptr) return Unavailable();
  // Example: queue 2 has its block at 0x1000 + 2 * 0x40 = 0x1080, so head is 0x1090 and tail
  // 0x1098.
  const uint32_t Block = _AdlXarnRxBlock(Queue);
  Control->HeadRegister = Block + kHead;
  Control->TailRegister = Block + kTail;
  Control->ReadyCount = 0;
  uint8_t *Shadow = static_cast<uint8_t *>(Control->DescriptorShadow);
  for (uint32_t Index = 0; Index < Control->DescriptorCount; ++Index) {
    const uint64_t Address = Control->BufferPhysicalAddresses[Index];
    uint64_t Descriptor[2] = {~Address, Control->DescriptorType == 1 ? ~Address : ~uint64_t{0}};
    _AdlWriteDescriptor(Slot(Control->Ring, Index), Descriptor, kContextSizeCode, kCopied);
    std::memset(Shadow + Index * kDescriptorBytes, 0, kDescriptorBytes);
  }
  SetBits(Handle, Block + kControl, kQueueEnable, 0);
  (void)_AdlXarnSetupRxControl(Handle, Queue);
  Write(Handle, Block + kBaseLow, static_cast<uint32_t>(Control->RingPhysicalAddress));
  Write(Handle, Block + kBaseHigh, static_cast<uint32_t>(Control->RingPhysicalAddress >> 32));
  // Ring length in bytes: 512 descriptors give 8192.
  Write(Handle, Block + kLength, Control->DescriptorCount * kDescriptorBytes);
  Write(Handle, Control->HeadRegister, 0);
  // With head 0 and tail DescriptorCount - 1, one slot stays between tail and head, so
  // DescriptorCount - 1 descriptors are offered to the device.
  Write(Handle, Control->TailRegister, Control->DescriptorCount - 1);
  Control->NextToClean = 0;
  return ADL_SUCCESS;
}

// Rearms one slot after its packet is taken. The device's words, as read, go to the shadow; the
// slot is rebuilt with a zero upper quadword (legacy, keeping its address) or with the buffer
// table's address in both quadwords (type 1), stored complemented, and the tail moves to Index.
AdlStatus _AdlXarnxvamRev0RearmReceiveDescriptorAt(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t Index) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr || Index >= Control->DescriptorCount) return ADL_INVALID_PARAMETER;
  uint32_t Copy[kDwords];
  uint32_t *Words = static_cast<uint32_t *>(_AdlReadDescriptor(Slot(Control->Ring, Index), Copy, kDataSizeCode, kInPlace));
  // The shadow keeps the words in whatever form the device left them, before any turning.
  std::memcpy(static_cast<uint8_t *>(Control->DescriptorShadow) + Index * kDescriptorBytes, Words, kDescriptorBytes);
  // A legacy descriptor keeps the address the device left in it, which it left complemented:
  // taken as read and complemented once more it would name the complement of the buffer.
  if (IsComplemented(Words)) Complement(Words);
  uint32_t Rebuilt[kDwords] = {Words[0], Words[1], 0, 0};
  if (Control->DescriptorType == 1) {
    const uint64_t Address = Control->BufferPhysicalAddresses[Index];
    Rebuilt[0] = Rebuilt[2] = static_cast<uint32_t>(Address);
    Rebuilt[1] = Rebuilt[3] = static_cast<uint32_t>(Address >> 32);
  }
  Complement(Rebuilt);
  std::memcpy(Words, Rebuilt, sizeof(Rebuilt));
  _AdlWriteDescriptor(Slot(Control->Ring, Index), Words, kDataSizeCode, kInPlace);
  Write(Handle, Control->TailRegister, Index);
  // NextToClean follows the rearmed slot, so the next receive reads the slot after Index.
  Control->NextToClean = Next(Index, Control->DescriptorCount);
  return ADL_SUCCESS;
}

// Reads the slot at NextToClean and turns it to plain form if needed. A slot that is not done
// answers unavailable and moves nothing; a done one gives its flags, an optional copy of the
// packet and of the plain descriptor, and is then rearmed. The descriptor is traced in both cases.
AdlStatus _AdlXarnxvamRev0ReceiveDataAndDescriptor(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length,
                                                   uint32_t *Flags, void *Descriptor) {
  RxControl *Control = RxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  const uint32_t Index = Control->NextToClean;
  uint32_t Words[kDwords];
  std::memcpy(Words, _AdlReadDescriptor(Slot(Control->Ring, Index), Words, kDataSizeCode, kCopied), sizeof(Words));
  if (IsComplemented(Words)) {
    AdlDebugPrint(ADL_XARN_TRACE_INVERTED_DESCRIPTOR, "%s",
                  "Inverting RX descriptor because buffer address starting in FF detected.");
    Complement(Words);
  }
  AdlStatus Result = ADL_SUCCESS;
  if (!ReceiveDone(*Control, Words)) {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "AdlXarnReceiveDataAndDescriptor: Resource not available.  Queue = %X\n", Queue);
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Descriptor V-Address: %08X\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Control->Ring)));
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Descriptor Physical:  %08X\n",
                  static_cast<uint32_t>(Control->RingPhysicalAddress));
    Result = Unavailable();
  } else {
    // Example: a legacy dword 2 of 0x000005EA gives a packet length of 1514.
    const uint32_t PacketLength = (Control->DescriptorType == 0 ? Words[2] : Words[3]) & kLengthMask;
    if (Flags != nullptr) *Flags = ReceiveFlags(Handle, *Control, Words);
    // Without a buffer, a length pointer or a nonzero *Length, no bytes are copied and *Length is
    // left unchanged.
    if (Buffer != nullptr && Length != nullptr && *Length != 0) {
      // The length is the device's word: the copy stays inside the receive buffer and within
      // the largest frame the port takes, as on the main path.
      _AdlXarnCopyReceivedPacket(Handle, *Control, Index, PacketLength, Buffer, Length);
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d) Length of packet = %d\n", Index, PacketLength);
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d) Buffer Address: %08X'%08X\n", Index, Words[1], Words[0]);
    }
    // The caller's copy is the plain form, not the ring's complemented one.
    if (Descriptor != nullptr) std::memcpy(Descriptor, Words, kDescriptorBytes);
    (void)_AdlXarnxvamRev0RearmReceiveDescriptorAt(Handle, Queue, Index);
  }
  TraceQuadwords("Receive Descriptor (Queue %X):\n", Queue, Words, "  Lower (Buffer Address): %08X'%08X\n");
  return Result;
}

// Counts ready receives with the shared routine, reading slots through the complemented form.
AdlStatus _AdlXarnxvamRev0GetReceiveResourceCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  return _AdlXarnCountReadyReceives(kComplementedDescriptors, Handle, Queue, Count);
}

// The caller's descriptor is in plain form. After placement fills in the buffer, the words are
// complemented, copied back into the caller's Descriptor, written to the ring slot, and the tail
// is moved past it.
AdlStatus _AdlXarnxvamRev0TransmitDataAndDescriptorOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                           uint32_t Length, uint32_t *Flags, void *Descriptor) {
  (void)Flags;
  if (Descriptor == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Words[kDwords];
  std::memcpy(Words, Descriptor, sizeof(Words));
  // The kind is taken from the caller's words before placement changes them.
  const bool Context = (Words[2] & kKindMask) == kContext;
  TxControl *Control = nullptr;
  uint32_t Index = 0;
  const AdlStatus Placed = _AdlXarnPlaceTransmitBuffer(Handle, Queue, Buffer, Length, false, Words, &Control, &Index);
  if (Placed != ADL_SUCCESS) return Placed;
  if (Buffer != nullptr && !Context)
    TraceQuadwords("Transmit Descriptor (Queue = %X):\n", Queue, Words, "  Lower: %08X'%08X\n");
  Complement(Words);
  // The caller gets back the complemented words the ring holds.
  std::memcpy(Descriptor, Words, sizeof(Words));
  TraceQuadwords("Transmit Descriptor (Queue = %X):\n", Queue, Words, "  Lower: %08X'%08X\n");
  _AdlWriteDescriptor(Slot(Control->Ring, Index), Words, Context ? kContextSizeCode : kDataSizeCode, kCopied);
  // NextToUse advances with wrap; the tail write hands the new slot to the device.
  Control->NextToUse = Next(Index, Control->DescriptorCount);
  Write(Handle, Control->TailRegister, Control->NextToUse);
  return ADL_SUCCESS;
}

// Waits on the last written slot, so NextToUse 0 on a 256-slot ring means slot 255. The tail is
// read once before polling; with Polls 0 the call times out at once. Each poll that finds nothing
// waits 1 microsecond.
AdlStatus _AdlXarnxvamRev0WaitForTransmitDone(AdlAdapterHandle *Handle, TxControl *Control, uint32_t Polls, uint32_t Queue) {
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  const uint32_t Last = (Control->NextToUse == 0 ? Control->DescriptorCount : Control->NextToUse) - 1;
  const uint32_t Tail = _AdlXarnReadMac32(Handle, Control->TailRegister);
  for (uint32_t Poll = 0; Poll < Polls; ++Poll) {
    // With head write-back the frame counts as sent when the written-back head reaches the tail
    // read above; otherwise the slot's own done bit is checked.
    if (Handle->TxResourceCalculation == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      // As on the main path: the confirmed frame is the last written one.
      if (*static_cast<volatile uint32_t *>(Control->HeadWriteBack) == Tail) {
        Release(Handle, *Control, Last, Queue);
        return ADL_SUCCESS;
      }
    } else {
      // Only the copy is turned back: the ring keeps the device's form.
      uint32_t Words[kDwords];
      ReadPlain(Control->Ring, Last, Words);
      if (Words[3] & kDone) {
        Release(Handle, *Control, Last, Queue);
        return ADL_SUCCESS;
      }
    }
    AdlOsDelayMicroseconds(1);
  }
  return _AdlXarnError(ADL_XARN_ERROR_TIMED_OUT, "Transmit packet timed out");
}

AdlStatus _AdlXarnxvamRev0TransmitDataAndConfirmOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer,
                                                        uint32_t Length, uint32_t Polls, uint32_t *Flags) {
  const AdlStatus Status = _AdlXarnTransmitDataOnQueue(Handle, Queue, Buffer, Length, Flags);
  if (Status != ADL_SUCCESS) return Status;
  // A queue that TxQueue rejects reaches the wait as null and answers an invalid handle.
  return _AdlXarnxvamRev0WaitForTransmitDone(Handle, TxQueue(Handle, Queue), Polls, Queue);
}

// Counts free transmit descriptors and releases the pool buffers of descriptors the device has
// finished. The head methods derive the count from head and tail; the write-back method walks the
// ring from NextToUse.
AdlStatus _AdlXarnxvamRev0TransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  TxControl *Control = TxQueue(Handle, Queue);
  if (Control == nullptr) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "In _AdlXarnxvamRev0TransmitDescriptorCountOnQueue function\n");
  const uint32_t Size = Control->DescriptorCount;
  const uint32_t Method = Handle->TxResourceCalculation;
  uint32_t Free = 0;
  if (Method == ADL_GAVRA_METHOD_HEAD_TAIL || Method == ADL_GAVRA_METHOD_HEAD_WRITE_BACK) {
    uint32_t Head = 0;
    bool Valid = true;
    if (Method == ADL_GAVRA_METHOD_HEAD_WRITE_BACK && Control->HeadWriteBack != nullptr) {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head-Writeback to calculate TX resource count\n");
      Head = *static_cast<volatile uint32_t *>(Control->HeadWriteBack);
      if (Head >= Size) {
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                      "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n", Head, Size);
        Valid = false;
      }
    } else {
      AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Head/Tail position for TX resource count\n");
      Head = _AdlXarnReadMac32(Handle, Control->HeadRegister);
      Valid = Head < Size;  // a head outside the ring leaves nothing free
    }
    if (Valid) {
      const uint32_t Tail = _AdlXarnReadMac32(Handle, Control->TailRegister);
      // Example on 256 slots: head 10, tail 5 gives 10 - 5 - 1 = 4; head 10, tail 200 gives 256 +
      // 10 - 200 - 1 = 65. One slot is always kept back.
      if (Tail < Head) {
        Free = Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      } else {
        Free = Size + Head - Tail - 1;
        AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      Tail, Head, Size, Free);
      }
      // Walks backwards from the head, releasing finished buffers, and stops at the first slot
      // without one or after Free steps.
      uint32_t Index = Head;
      for (uint32_t Step = 0; Step < Free; ++Step) {
        Index = Index == 0 ? Size - 1 : Index - 1;
        if (Control->BufferIndexes[Index] == -1) break;
        Release(Handle, *Control, Index, Queue);
      }
    }
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%s", "Using Writeback for TX resource count\n");
    // Empty and context slots count as free without a release; a data slot is counted only when
    // its done bit is set, and the walk stops at the first one that is not.
    uint32_t Index = Control->NextToUse;
    for (uint32_t Step = 0; Step < Size; ++Step) {
      uint32_t Words[kDwords];
      ReadPlain(Control->Ring, Index, Words);
      const bool Empty = Words[0] == 0 && Words[1] == 0 && Words[2] == 0 && Words[3] == 0;
      if (!Empty && ((Words[2] >> kTypeShift) & kTypeMask) != kContextType) {
        if (!(Words[3] & kDone)) {
          AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR,
                        "Desc index %d not clean,\n TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n", Index,
                        Free, Words[1], Words[0], Words[3], Words[2]);
          break;
        }
        Release(Handle, *Control, Index, Queue);
      }
      ++Free;
      Index = Next(Index, Size);
    }
    // One slot is kept back as in the head methods: a fully clean 256-slot ring answers 255.
    if (Free != 0) --Free;
  }
  // Buffers have already been released when a null Count answers invalid parameter.
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  AdlDebugPrint(ADL_DEBUG_MASK_DESCRIPTOR, "%d TX resources available\n", Free);
  *Count = Free;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnxvamRev0LoadPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                      uint32_t PacketSize, uint32_t *PacketCount) {
  // The shared load routine writes the packets through the complemented form.
  return _AdlXarnLoadPacketsInForm(kComplementedDescriptors, Handle, Queue, Buffer, Length, PacketSize, PacketCount);
}

AdlStatus _AdlXarnxvamRev0SendLoadedPackets(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length,
                                            uint32_t PacketSize, uint32_t *PacketCount) {
  // Starts the loaded packets through the complemented form, whose Restart also turns slots still
  // in plain form.
  return _AdlXarnStartLoadedPacketsInForm(kComplementedDescriptors, Handle, Queue, Buffer, Length, PacketSize,
                                          PacketCount);
}

// Only Enable 1 turns multi-queue on: the FCTRL pool bits are cleared, pool control enabled with
// its mode bits cleared, and receive DMA multi-queue set. Any other value clears pool enable and
// multi-queue and leaves FCTRL unchanged.
AdlStatus _AdlXarnxvamRev0SetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Enable == 1) {
    SetBits(Handle, ADL_XARN_FCTRL, 0, ADL_XARN_FCTRL_POOL_BITS);
    SetBits(Handle, ADL_XARN_POOL_CONTROL_XVAM, ADL_XARN_POOL_CONTROL_ENABLE, ADL_XARN_POOL_CONTROL_MODES);
    SetBits(Handle, ADL_XARN_RX_DMA_CONTROL_XVAM, ADL_XARN_RX_DMA_MULTI_QUEUE, 0);
  } else {
    SetBits(Handle, ADL_XARN_POOL_CONTROL_XVAM, 0, ADL_XARN_POOL_CONTROL_ENABLE);
    SetBits(Handle, ADL_XARN_RX_DMA_CONTROL_XVAM, 0, ADL_XARN_RX_DMA_MULTI_QUEUE);
  }
  return ADL_SUCCESS;
}
