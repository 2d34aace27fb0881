// The 10 GbE module's packet-buffer, descriptor-cache and silicon-information access for
// diagnostics. Range and pointer failures answer 1 before any register is touched; the waits
// for a cache line are bounded and a line that never comes is read as it stands.
#include "adapters/module3/xarn_packet_buffer.h"

#include "adapters/module3/xarn_i.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"

namespace {

// Each register is one dword wide, and a descriptor-cache line is read through four data
// registers: Index / 4 picks the line and Index % 4 the register.
constexpr uint32_t kDwordBytes = 4, kCacheDataRegisters = 4;
// Busy wait for a first-family cache page: at most 10 reads, 10 µs apart, so about 100 µs before
// the data register is read anyway.
constexpr uint32_t kPagePolls = 10, kPagePollUs = 10;
// Ready wait for a later-family transmit cache line: at most 100 polls, each after a 1 µs delay.
constexpr uint32_t kLinePolls = 100, kLinePollUs = 1;
// Fixed delay between the indirect receive-cache command and the data read; no status bit is
// polled on that path.
constexpr uint32_t kIndirectWaitUs = 10;

// Dword counts and divisors of the indirect receive-cache kinds; any other kind has none.
struct CacheKind {
  // Kind is the value put into the command, Dwords bounds the index, and Divisor splits the index
  // into the two command fields.
  uint32_t Kind, Dwords, Divisor;
};
// KindOf searches this table in order. The {0, 0, 1} row ends it and answers every kind not listed
// (0, 9, and 12 on), so those kinds report no dwords.
constexpr CacheKind kCacheKinds[] = {{1, 540, 4},  {2, 336, 7},   {3, 128, 4},  {4, 2304, 9},
                                     {5, 32, 4},   {6, 256, 4},   {7, 2560, 5}, {8, 128, 4},
                                     {10, 1024, 8}, {11, 256, 8}, {0, 0, 1}};

// Both checks are needed because Locate and the layout functions dereference the module's
// interface without checking it again.
bool Valid(AdlAdapterHandle *Handle) {
  return AdlIsHandleValid(Handle, __FILE__, __LINE__) && _AdlXarnInterface(Handle) != nullptr;
}

// The write status is dropped; every caller here treats a register write as done.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

// Linear search that cannot run past the table, because the terminator row stops the loop whatever
// Kind is.
const CacheKind &KindOf(uint32_t Kind) {
  const CacheKind *Row = kCacheKinds;
  while (Row->Kind != 0 && Row->Kind != Kind) ++Row;
  return *Row;
}

// The window that holds byte b of the packet buffer: its command register, the data register of
// the dword, and the line address to command. False when b lies past the buffer.
struct PacketBufferAccess {
  // Command and Data are MAC register offsets; Line is ORed with the read or write bit before it
  // goes to Command.
  uint32_t Command, Data, Line;
};
// ReceiveRow and TransmitRow are the byte spans of the data windows. Data is the window base plus
// Byte modulo the row, and Line is Byte with bits 4..18 kept. For Index 13 (byte 52) in the
// receive part with a 32-byte row, Data is 0x3610 + 20 = 0x3624 and Line is 48. With a 16-byte
// row, Data is 0x3614 and Line is still 48.
bool Locate(AdlAdapterHandle *Handle, uint32_t Index, uint32_t ReceiveRow, uint32_t TransmitRow, PacketBufferAccess *At) {
  // In 64 bits: an index from 0x40000000 on would wrap back into the buffer as a 32-bit byte.
  uint64_t Byte = uint64_t{Index} * kDwordBytes;
  // The bound covers the whole buffer, receive plus transmit, so a FIFO size of 0 refuses every
  // index.
  if (Byte >= AdlGetFifoSize(Handle)) return false;
  const uint32_t Receive = _AdlXarnInterface(Handle)->ReceivePacketBufferSize;
  if (Byte < Receive) {
    At->Command = ADL_XARN_RX_PB_COMMAND;
    At->Data = ADL_XARN_RX_PB_DATA + static_cast<uint32_t>(Byte % ReceiveRow);
    At->Line = static_cast<uint32_t>(Byte) & ADL_XARN_PB_LINE_MASK;
    return true;
  }
  Byte -= Receive;
  At->Command = ADL_XARN_TX_PB_COMMAND;
  At->Data = ADL_XARN_TX_PB_DATA + static_cast<uint32_t>(Byte % TransmitRow);
  At->Line = static_cast<uint32_t>(Byte) & ADL_XARN_PB_LINE_MASK;
  // The second family's transmit window counts half lines.
  if (_AdlXarnType(Handle) == ADL_XARN_XVBE) At->Line *= 2;
  return true;
}

// Bits First..First + Width - 1 of the raw fuse value, reversed within their width.
uint32_t Field(uint64_t Raw, uint32_t First, uint32_t Width) {
  // The mask keeps Width bits, for example 0x3F for Width 6, before they are reversed.
  return AdlReverseBits(static_cast<uint32_t>((Raw >> First) & ((1ull << Width) - 1)), Width);
}

// Top bit of a 7-bit first-family fuse field; it is split off into its own flag.
constexpr uint32_t kCarryBit = 0x40;
// A FieldB outside 6..12 leaves the record without its valid mark.
constexpr uint8_t kFirstKnownStep = 6, kLastKnownStep = 12;

// FirstFamily picks both the pair of fuse registers and the bit layout decoded below.
AdlStatus SiliconInfo(AdlAdapterHandle *Handle, void *RecordPointer, bool FirstFamily) {
  const AdlStatus NotImplemented = AdlNotImplemented();
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (RecordPointer == nullptr) return ADL_INVALID_PARAMETER;
  AdlSiliconInfo *Record = static_cast<AdlSiliconInfo *>(RecordPointer);
  const uint64_t Raw =
      _AdlXarnReadMac32(Handle, FirstFamily ? ADL_XARN_FUSES_LOW_XVAM : ADL_XARN_FUSES_LOW) |
      static_cast<uint64_t>(_AdlXarnReadMac32(Handle, FirstFamily ? ADL_XARN_FUSES_HIGH_XVAM : ADL_XARN_FUSES_HIGH))
          << 32;
  // All-zero fuses are not decoded, and the record is left untouched.
  if (Raw == 0) return NotImplemented;
  Record->RawFuseValue = Raw;
  Record->FieldA = static_cast<uint8_t>(Field(Raw, 0, 2));
  Record->FieldB = static_cast<uint8_t>(Field(Raw, 2, 4));
  Record->FieldC = static_cast<uint8_t>(Field(Raw, 6, 6));
  if (FirstFamily) {
    constexpr uint32_t kLowFour = 0xF, kFourBits = 4;
    Record->FieldD = static_cast<uint16_t>(Field(Raw, 12, 10));
    const uint32_t Wide = Field(Raw, 22, 14);
    // The 14-bit field at bit 22 splits: its upper ten bits go to FieldE and its low four to
    // FieldF. For example, 0x1234 gives 0x123 and 4.
    Record->FieldE = Wide >> kFourBits;
    Record->FieldF = static_cast<uint8_t>(Wide & kLowFour);
    const uint32_t G = Field(Raw, 36, 7), I = Field(Raw, 43, 7);
    // FieldG keeps the low six bits. For G = 0x45, FieldG is 5 and FieldH becomes 1.
    Record->FieldG = static_cast<uint8_t>(G & ~kCarryBit);
    // FieldH and FieldJ are only ever set to 1 here; without the carry bit they keep whatever the
    // caller's record held.
    if (G & kCarryBit) Record->FieldH = 1;
    Record->FieldI = static_cast<uint8_t>(I & ~kCarryBit);
    if (I & kCarryBit) Record->FieldJ = 1;
    // FieldK is a raw bit, not reversed: bit 50 on the first family and bit 63 on the others.
    Record->FieldK = static_cast<uint8_t>((Raw >> 50) & 1);
  } else {
    Record->FieldD = static_cast<uint16_t>(Field(Raw, 26, 5));
    Record->FieldE = Field(Raw, 31, 26);
    Record->FieldG = static_cast<uint8_t>(Field(Raw, 13, 6));
    // On the later layout the carry flags are separate raw bits, 12 and 19, next to 6-bit fields.
    if ((Raw >> 12) & 1) Record->FieldH = 1;
    Record->FieldI = static_cast<uint8_t>(Field(Raw, 20, 6));
    if ((Raw >> 19) & 1) Record->FieldJ = 1;
    Record->FieldK = static_cast<uint8_t>((Raw >> 63) & 1);
  }
  // When FieldB is out of range the fields are already written, so only Valid tells the caller the
  // record may be used.
  if (Record->FieldB < kFirstKnownStep || Record->FieldB > kLastKnownStep) return NotImplemented;
  Record->Valid = 1;
  return ADL_SUCCESS;
}

}  // namespace

// Bytes, not dwords; 0 for an invalid handle.
uint32_t _AdlXarnGetFifoSize(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return 0;
  const ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  return Xarn->TransmitPacketBufferSize + Xarn->ReceivePacketBufferSize;
}

// Kind 0 is the receive region; any other kind except 3 and 4 is the transmit region after it.
// With a 524288-byte receive part and 688128 bytes in all, kind 0 gives dwords 0..131072 and kind
// 1 gives 131072..172032, End exclusive.
AdlStatus _AdlXarnGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  // This is checked before the pointers, so kinds 3 and 4 answer not-implemented even with a null
  // Start or End.
  if (Kind == ADL_XARN_FIFO_REGION_THIRD || Kind == ADL_XARN_FIFO_REGION_FOURTH) return AdlNotImplemented();
  if (Start == nullptr || End == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Receive = _AdlXarnInterface(Handle)->ReceivePacketBufferSize;
  *Start = Kind == 0 ? 0 : Receive / kDwordBytes;
  *End = (Kind == 0 ? Receive : AdlGetFifoSize(Handle)) / kDwordBytes;
  return ADL_SUCCESS;
}

// An invalid handle answers ADL_INVALID_PARAMETER here, not the module's invalid-handle status.
AdlStatus _AdlXarnReadPacketBuffer32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t ReceiveRow, uint32_t TransmitRow,
                                     uint32_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  PacketBufferAccess At;
  if (!Locate(Handle, Index, ReceiveRow, TransmitRow, &At)) return ADL_INVALID_PARAMETER;
  // The read bit goes out with the line in a single command write, and the data register is read
  // straight after with no wait.
  Write(Handle, At.Command, At.Line | ADL_XARN_PB_READ);
  *Value = _AdlXarnReadMac32(Handle, At.Data);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnWritePacketBuffer32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t ReceiveRow, uint32_t TransmitRow,
                                      uint32_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  PacketBufferAccess At;
  if (!Locate(Handle, Index, ReceiveRow, TransmitRow, &At)) return ADL_INVALID_PARAMETER;
  // The line is named first, then the data is written, then the same line goes out with the write
  // bit; the command carrying the write bit is always the last step.
  Write(Handle, At.Command, At.Line);
  Write(Handle, At.Data, Value);
  Write(Handle, At.Command, At.Line | ADL_XARN_PB_WRITE);
  return ADL_SUCCESS;
}

namespace {

// Dword starts at 0, so a failed read still stores 0 in Value alongside the failing status.
AdlStatus ReadFifo(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value, uint32_t ReceiveRow) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Dword = 0;
  // The transmit row is 16 bytes on every family; only the receive row differs (16 on the first
  // family, 32 otherwise).
  const AdlStatus Status = _AdlXarnReadPacketBuffer32(Handle, Index, ReceiveRow, ADL_XARN_PB_TX_ROW, &Dword);
  *Value = Dword;
  return Status;
}

AdlStatus WriteFifo(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value, uint32_t ReceiveRow) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return _AdlXarnWritePacketBuffer32(Handle, Index, ReceiveRow, ADL_XARN_PB_TX_ROW, Value);
}

}  // namespace

AdlStatus _AdlXarnxvamReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  return ReadFifo(Handle, Index, Value, ADL_XARN_PB_ROW_XVAM);
}
AdlStatus _AdlXarnReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  return ReadFifo(Handle, Index, Value, ADL_XARN_PB_ROW);
}
AdlStatus _AdlXarnxvamWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  return WriteFifo(Handle, Index, Value, ADL_XARN_PB_ROW_XVAM);
}
AdlStatus _AdlXarnWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  return WriteFifo(Handle, Index, Value, ADL_XARN_PB_ROW);
}

uint32_t _AdlXarnGetDescriptorCacheSize(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return 0;
  const ADL_XARN_ADAPTER_INTERFACE *Xarn = _AdlXarnInterface(Handle);
  return Xarn->ReceiveDescriptorCacheSize + Xarn->TransmitDescriptorCacheSize;
}

// Kind 0 bounds the receive cache; any other kind bounds the transmit cache after it, whose end
// comes from AdlGetRssTableSize.
AdlStatus _AdlXarnGetDescriptorCacheLayout(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (Start == nullptr || End == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Receive = _AdlXarnInterface(Handle)->ReceiveDescriptorCacheSize;
  *Start = Kind == 0 ? 0 : Receive / kDwordBytes;
  *End = (Kind == 0 ? Receive : AdlGetRssTableSize(Handle)) / kDwordBytes;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnxvamReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry) {
  // Index counts dwords across both caches, receive first; transmit indexes are rebased below.
  if (!Valid(Handle) || Entry == nullptr || Index >= AdlGetRssTableSize(Handle) / kDwordBytes) return ADL_INVALID_PARAMETER;
  const uint32_t ReceiveDwords = _AdlXarnInterface(Handle)->ReceiveDescriptorCacheSize / kDwordBytes;
  uint32_t Page = ADL_XARN_RX_CACHE_PAGE_XVAM, Keep = ADL_XARN_RX_CACHE_KEEP_XVAM, Data = ADL_XARN_RX_CACHE_DATA_XVAM;
  if (Index >= ReceiveDwords) {
    Index -= ReceiveDwords;
    Page = ADL_XARN_TX_CACHE_PAGE_XVAM;
    Keep = ADL_XARN_TX_CACHE_KEEP_XVAM;
    Data = ADL_XARN_TX_CACHE_DATA_XVAM;
  }
  const uint32_t Line = Index / kCacheDataRegisters;
  // Bits outside Keep are replaced: the line goes in at bit 11 and the busy bit 0x800000 is set,
  // which the loop then waits to see cleared.
  Write(Handle, Page,
        (_AdlXarnReadMac32(Handle, Page) & Keep) | Line << ADL_XARN_CACHE_PAGE_SHIFT | ADL_XARN_CACHE_PAGE_BUSY);
  // A page that stays busy is not reported: the data registers are read as they stand.
  for (uint32_t Poll = 0; Poll < kPagePolls; ++Poll) {
    if ((_AdlXarnReadMac32(Handle, Page) & ADL_XARN_CACHE_PAGE_BUSY) == 0) break;
    AdlOsDelayMicroseconds(kPagePollUs);
  }
  *static_cast<uint32_t *>(Entry) = _AdlXarnReadMac32(Handle, Data + kDwordBytes * (Index % kCacheDataRegisters));
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry) {
  // Indexes below the descriptor kind's 540 dwords go through the indirect receive command; the
  // rest are taken as transmit dwords counted from the end of the receive cache.
  if (Entry == nullptr || Index >= AdlGetRssTableSize(Handle) / kDwordBytes) return ADL_INVALID_PARAMETER;
  uint32_t *Value = static_cast<uint32_t *>(Entry);
  if (Index < KindOf(ADL_XARN_CACHE_KIND_DESCRIPTORS).Dwords) {
    *Value = _AdlXarnReadDescriptorCacheIndirect(Handle, Index, ADL_XARN_CACHE_KIND_DESCRIPTORS);
    return ADL_SUCCESS;
  }
  const uint32_t Transmit = Index - _AdlXarnInterface(Handle)->ReceiveDescriptorCacheSize / kDwordBytes;
  Write(Handle, ADL_XARN_TX_CACHE_LINE, Transmit / kCacheDataRegisters);
  // A line that never becomes ready is not reported either.
  for (uint32_t Poll = 0; Poll < kLinePolls; ++Poll) {
    AdlOsDelayMicroseconds(kLinePollUs);
    if (_AdlXarnReadMac32(Handle, ADL_XARN_TX_CACHE_LINE) & ADL_XARN_TX_CACHE_READY) break;
  }
  *Value = _AdlXarnReadMac32(Handle, ADL_XARN_TX_CACHE_DATA + kDwordBytes * (Transmit % kCacheDataRegisters));
  return ADL_SUCCESS;
}

// Unknown kinds and indexes past the kind's dwords answer 0 with no register access, which a
// caller cannot tell apart from a stored zero.
uint32_t _AdlXarnReadDescriptorCacheIndirect(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind) {
  const CacheKind &Row = KindOf(Kind);
  if (Index >= Row.Dwords) return 0;
  // The kind lands on the same bits as the dword number, as the command has always been written.
  const uint32_t Command = Index / Row.Divisor | (Index % Row.Divisor) << ADL_XARN_CACHE_KIND_SHIFT |
                           Kind << ADL_XARN_CACHE_KIND_SHIFT;
  // For kind 1 (divisor 4) and Index 6, the value written is 6 / 4 = 1 ORed with 2 << 9 and 1 <<
  // 9, which gives 0x601.
  Write(Handle, ADL_XARN_RX_CACHE_COMMAND, Command);
  // Fixed wait; no ready bit is read before the data register.
  AdlOsDelayMicroseconds(kIndirectWaitUs);
  return _AdlXarnReadMac32(Handle, ADL_XARN_RX_CACHE_DATA);
}

// The handle is unused; the answer comes from the table alone.
uint32_t _AdlXarnGetDescriptorCacheEntryCount(AdlAdapterHandle *Handle, uint32_t Kind) {
  (void)Handle;
  return KindOf(Kind).Dwords;
}

// Both variants share SiliconInfo and differ only in the fuse registers and the bit layout.
AdlStatus _AdlXarnxvamGetSiliconInfo(AdlAdapterHandle *Handle, void *Record) { return SiliconInfo(Handle, Record, true); }
AdlStatus _AdlXarnGetSiliconInfo(AdlAdapterHandle *Handle, void *Record) { return SiliconInfo(Handle, Record, false); }
