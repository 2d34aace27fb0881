// Packet-buffer and descriptor-cache access for diagnostics. Every slot takes dword indexes and
// refuses (with 1) an index beyond the buffer before it touches the windows, so a caller never
// reaches registers past the window the family decodes.
#include "adapters/module0/gavra_fifo.h"

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kLineMask = ~(ADL_GAVRA_FIFO_LINE_BYTES - 1);
constexpr uint32_t kDataRegisters = 4;

// Library type 51 reports at most this many bytes whatever PBA says.
constexpr uint32_t kType51Limit = 0x5800;

bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// Two bit fields of a register added, in bytes: type 62 splits each size in two.
uint32_t Sum(uint32_t Register, uint32_t LowMask, uint32_t HighShift) {
  return ((Register & LowMask) + ((Register >> HighShift) & LowMask)) * kKilobyte;
}

// The data register that carries a dword of the line.
uint32_t DataRegister(uint32_t Index) { return ADL_GAVRA_FIFO_DATA + kDwordBytes * (Index % kDataRegisters); }

// Reads a dword through the indexed window once the command names its line.
AdlStatus IndexedRead(AdlAdapterHandle *Handle, uint32_t Command, uint32_t Index, uint32_t *Value) {
  (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_COMMAND, Command | ADL_GAVRA_FIFO_READ);
  return AdlReadMacRegister32(Handle, DataRegister(Index), Value);
}

// The line is read into the data registers first, so the write changes only the addressed dword.
AdlStatus IndexedWrite(AdlAdapterHandle *Handle, uint32_t Command, uint32_t Index, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_COMMAND, Command | ADL_GAVRA_FIFO_READ);
  (void)AdlWriteMacRegister32(Handle, DataRegister(Index), Value);
  return AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_COMMAND, Command | ADL_GAVRA_FIFO_WRITE);
}

// ---- Older types ---------------------------------------------------------------------------------

struct Split {
  uint32_t Receive, Transmit;
};

Split OlderSplit(AdlAdapterHandle *Handle) {
  const uint32_t Pba = _AdlGavraReadMac32(Handle, ADL_GAVRA_PBA);
  return {(Pba & ADL_GAVRA_PBA_RECEIVE_MASK) * kKilobyte, (Pba >> ADL_GAVRA_PBA_TRANSMIT_SHIFT) * kKilobyte};
}

}  // namespace

uint32_t _AdlGavraGetFifoSize(AdlAdapterHandle *Handle) {
  const Split S = OlderSplit(Handle);
  const uint32_t Size = S.Receive + S.Transmit;
  if (_AdlGavraHw(Handle)->mac.type == gavra_oxblan && Size > kType51Limit) return kType51Limit;
  return Size;
}

AdlStatus _AdlGavraGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  const Split S = OlderSplit(Handle);
  *Start = Kind == ADL_GAVRA_FIFO_RECEIVE ? 0 : S.Receive / kDwordBytes;
  *End = Kind == ADL_GAVRA_FIFO_RECEIVE ? S.Receive / kDwordBytes : (S.Receive + S.Transmit) / kDwordBytes;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  if (!Valid(Handle) || Value == nullptr || Index >= _AdlGavraGetFifoSize(Handle) / kDwordBytes)
    return ADL_INVALID_PARAMETER;
  const uint32_t Byte = kDwordBytes * Index;
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVNI) return AdlReadMacRegister32(Handle, ADL_GAVRA_FIFO_DIRECT + Byte, Value);
  (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_PAGE_SELECT, Byte / ADL_GAVRA_FIFO_PAGE_BYTES);
  return AdlReadMacRegister32(Handle, ADL_GAVRA_FIFO_DIRECT + Byte % ADL_GAVRA_FIFO_PAGE_BYTES, Value);
}

AdlStatus _AdlGavraWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (!Valid(Handle) || Index >= _AdlGavraGetFifoSize(Handle) / kDwordBytes) return ADL_INVALID_PARAMETER;
  const uint32_t Byte = kDwordBytes * Index;
  if (_AdlGavraType(Handle) != ADL_GAVRA_GVNI) return AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_DIRECT + Byte, Value);
  // Type 60's window takes whole 16-byte lines: the other three dwords are written back as read.
  (void)AdlWriteMacRegister32(Handle, ADL_GAVRA_FIFO_PAGE_SELECT, Byte / ADL_GAVRA_FIFO_PAGE_BYTES);
  const uint32_t Line = ADL_GAVRA_FIFO_DIRECT + (Byte % ADL_GAVRA_FIFO_PAGE_BYTES & kLineMask);
  uint32_t Dwords[kDataRegisters];
  for (uint32_t i = 0; i < kDataRegisters; ++i) Dwords[i] = _AdlGavraReadMac32(Handle, Line + kDwordBytes * i);
  Dwords[Index % kDataRegisters] = Value;
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t i = 0; i < kDataRegisters; ++i) Status = AdlWriteMacRegister32(Handle, Line + kDwordBytes * i, Dwords[i]);
  return Status;
}

// ---- Type 62 -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kType62ReceiveMask = 0x7F, kType62TransmitMask = 0x3F, kType62ThirdMask = 0x1F;
constexpr uint32_t kType62HighShift = 16;
constexpr uint32_t kType62LineMask = 0xFFFF;

struct Type62Split {
  uint32_t Receive, Transmit, Third;
};

Type62Split SplitType62(AdlAdapterHandle *Handle) {
  return {Sum(_AdlGavraReadMac32(Handle, ADL_GAVRA_RX_BUFFER_SIZE), kType62ReceiveMask, kType62HighShift),
          Sum(_AdlGavraReadMac32(Handle, ADL_GAVRA_TX_BUFFER_SIZE), kType62TransmitMask, kType62HighShift),
          Sum(_AdlGavraReadMac32(Handle, ADL_GAVRA_THIRD_BUFFER_SIZE), kType62ThirdMask, kType62HighShift)};
}

// The command naming the line of dword `Index`; false when it lies past the buffer. The byte
// offset is computed in 64 bits: in 32 an index from 0x40000000 up would wrap onto the first
// dwords and pass the bound.
bool Type62Command(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Command) {
  const Type62Split S = SplitType62(Handle);
  if (static_cast<uint64_t>(kDwordBytes) * Index >= S.Receive + S.Transmit + S.Third) return false;
  const uint32_t Byte = kDwordBytes * Index;
  uint32_t Region = ADL_GAVRA_FIFO_RECEIVE, Line = Byte & kLineMask;
  if (Byte >= S.Receive + S.Transmit) {
    // The third part's line keeps the low bits of the byte; the window ignores them.
    Region = ADL_GAVRA_FIFO_THIRD;
    Line = Byte - ((S.Receive + S.Transmit) & kLineMask);
  } else if (Byte >= S.Receive) {
    Region = ADL_GAVRA_FIFO_TRANSMIT;
    Line = (Byte - S.Receive) & kLineMask;
  }
  *Command = Region << ADL_GAVRA_FIFO_REGION_SHIFT | (Line & kType62LineMask);
  return true;
}

}  // namespace

uint32_t _AdlGavraGetFifoSizeType62(AdlAdapterHandle *Handle) {
  const Type62Split S = SplitType62(Handle);
  return S.Receive + S.Transmit + S.Third;
}

AdlStatus _AdlGavraGetFifoRegionType62(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  const Type62Split S = SplitType62(Handle);
  uint32_t First = S.Receive, Last = S.Receive + S.Transmit;
  if (Kind == ADL_GAVRA_FIFO_RECEIVE) {
    First = 0;
    Last = S.Receive;
  } else if (Kind == ADL_GAVRA_FIFO_THIRD) {
    First = S.Receive + S.Transmit;
    Last = First + S.Third;
  }
  *Start = First / kDwordBytes;
  *End = Last / kDwordBytes;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFifo32Type62(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  uint32_t Command = 0;
  if (!Valid(Handle) || Value == nullptr || !Type62Command(Handle, Index, &Command))
    return ADL_INVALID_PARAMETER;
  return IndexedRead(Handle, Command, Index, Value);
}

AdlStatus _AdlGavraWriteFifo32Type62(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  uint32_t Command = 0;
  if (!Valid(Handle) || !Type62Command(Handle, Index, &Command)) return ADL_INVALID_PARAMETER;
  return IndexedWrite(Handle, Command, Index, Value);
}

// ---- Types 64-67 ---------------------------------------------------------------------------------

namespace {

// Sizes by code; the whole register value is the code, any other value gives 0.
struct SizeCode {
  uint32_t Code, Receive, Transmit;
};
constexpr uint32_t kEndOfCodes = 0xFFFFFFFFu;
constexpr SizeCode kSizeCodes[] = {
    {0, 0x9000, 0x5000},   {1, 0x12000, 0xA000}, {2, 0x24000, 0x14000}, {3, 0x400, 0x400},
    {4, 0x800, 0x800},     {5, 0x1000, 0x1000},  {6, 0x2000, 0x2000},   {7, 0x4000, 0x4000},
    {8, 0x8C00, 0x4C00},   {9, 0x11800, 0x9800}, {10, 0x23000, 0x13000}, {kEndOfCodes, 0, 0},
};

const SizeCode &Coded(uint32_t Code) {
  const SizeCode *Row = kSizeCodes;
  while (Row->Code != kEndOfCodes && Row->Code != Code) ++Row;
  return *Row;
}

Split CodedSplit(AdlAdapterHandle *Handle) {
  return {Coded(_AdlGavraReadMac32(Handle, ADL_GAVRA_RX_BUFFER_SIZE)).Receive,
          Coded(_AdlGavraReadMac32(Handle, ADL_GAVRA_TX_BUFFER_SIZE)).Transmit};
}

// The ports the manageability state register lists, with the EEPROM word whose bits 8-11 code
// each port's receive size.
constexpr uint32_t kManageabilityState = 0x5B30;
struct PortWord {
  uint32_t Bit, Word;
};
constexpr PortWord kPortWords[] = {{1u << 2, 0x13}, {1u << 8, 0x93}, {1u << 12, 0xD3}, {1u << 16, 0x113}};
constexpr uint32_t kPortCodeShift = 8, kPortCodeMask = 0xF;
// Where the shared region ends, in dwords.
constexpr uint32_t kSharedEnd = 0x9200;
constexpr uint32_t kCodedLineMask = 0xFFFF, kCodedWriteLineMask = 0x3FFFF;

uint32_t ManagedReceiveBytes(AdlAdapterHandle *Handle) {
  const uint32_t State = _AdlGavraReadMac32(Handle, kManageabilityState);
  uint32_t Bytes = 0;
  for (const PortWord &P : kPortWords) {
    if (!(State & P.Bit)) continue;
    uint16_t Word = 0;
    (void)AdlReadEeprom16(Handle, P.Word, &Word);
    Bytes += Coded((Word >> kPortCodeShift) & kPortCodeMask).Receive;
  }
  return Bytes;
}

}  // namespace

uint32_t _AdlGavraGetFifoSizeCoded(AdlAdapterHandle *Handle) {
  const Split S = CodedSplit(Handle);
  return S.Receive + S.Transmit;
}

AdlStatus _AdlGavraGetFifoRegionCoded(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  const Split S = CodedSplit(Handle);
  if (Kind == ADL_GAVRA_FIFO_RECEIVE) {
    *Start = 0;
    *End = S.Receive / kDwordBytes;
  } else if (Kind == ADL_GAVRA_FIFO_SHARED) {
    *Start = ManagedReceiveBytes(Handle) / kDwordBytes;
    *End = kSharedEnd;
  } else {
    *Start = S.Receive / kDwordBytes;
    *End = S.Receive / kDwordBytes + S.Transmit / kDwordBytes;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadFifoIndexed(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind, uint32_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  const Split S = CodedSplit(Handle);
  const uint32_t Byte = kDwordBytes * Index;
  if (Byte / kDwordBytes != Index || Byte >= S.Receive + S.Transmit) return ADL_INVALID_PARAMETER;
  const uint32_t Port = AdlGetLanPortNumber(Handle);
  uint32_t Region = 0, Line = 0;
  if (Kind == ADL_GAVRA_FIFO_RECEIVE) {
    Line = (Byte & kLineMask) + S.Receive * Port;
  } else if (Kind == ADL_GAVRA_FIFO_SHARED) {
    Line = Byte & kLineMask;
  } else {
    Line = ((Byte - S.Receive) & kLineMask) + S.Transmit * Port;
    Region = Kind;
  }
  return IndexedRead(Handle, Region << ADL_GAVRA_FIFO_REGION_SHIFT | (Line & kCodedLineMask), Index, Value);
}

// The read takes the transmit part once the index passes the receive part, as the write does.
AdlStatus _AdlGavraReadFifo32Coded(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  const bool Transmit = (uint64_t)kDwordBytes * Index >= CodedSplit(Handle).Receive;
  return _AdlGavraReadFifoIndexed(Handle, Index, Transmit ? ADL_GAVRA_FIFO_TRANSMIT : ADL_GAVRA_FIFO_RECEIVE, Value);
}

AdlStatus _AdlGavraWriteFifo32Coded(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  const Split S = CodedSplit(Handle);
  const uint32_t Byte = kDwordBytes * Index;
  if (Byte / kDwordBytes != Index || Byte >= S.Receive + S.Transmit) return ADL_INVALID_PARAMETER;
  const uint32_t Function = _AdlGavraHw(Handle)->bus.func;
  uint32_t Region = ADL_GAVRA_FIFO_RECEIVE, Line = (Byte & kLineMask) + S.Receive * Function;
  if (Byte >= S.Receive) {
    Region = ADL_GAVRA_FIFO_TRANSMIT;
    Line = ((Byte - S.Receive) & kLineMask) + S.Transmit * Function;
  }
  return IndexedWrite(Handle, Region << ADL_GAVRA_FIFO_REGION_SHIFT | (Line & kCodedWriteLineMask), Index, Value);
}

// ---- Types 68 and 69 -----------------------------------------------------------------------------

namespace {

constexpr uint32_t kSixBits = 0x3F, kSixBitShift = 6, kFourthShift = 24;
constexpr uint32_t kTransmitFields = 4;
constexpr uint32_t kFlashlessLineMask = 0x3FFF0;

// Parts in the order the region search tries them: receive, shared, transmit, fourth.
struct Part {
  uint32_t Kind, Start, End;  // bytes
};
constexpr uint32_t kFlashlessParts = 4;

void FlashlessParts(AdlAdapterHandle *Handle, Part (&Parts)[kFlashlessParts]) {
  const uint32_t Receive = _AdlGavraReadMac32(Handle, ADL_GAVRA_RX_BUFFER_SIZE),
                 Transmit = _AdlGavraReadMac32(Handle, ADL_GAVRA_TX_BUFFER_SIZE);
  uint32_t C = 0;
  for (uint32_t i = 0; i < kTransmitFields; ++i) C += (Transmit >> (kSixBitShift * i)) & kSixBits;
  const uint32_t Sizes[kFlashlessParts] = {(Receive & kSixBits) * kKilobyte, ((Receive >> kSixBitShift) & kSixBits) * kKilobyte,
                                           C * kKilobyte, ((Transmit >> kFourthShift) & kSixBits) * kKilobyte};
  const uint32_t Kinds[kFlashlessParts] = {ADL_GAVRA_FIFO_RECEIVE, ADL_GAVRA_FIFO_SHARED, ADL_GAVRA_FIFO_TRANSMIT,
                                           ADL_GAVRA_FIFO_FOURTH};
  uint32_t At = 0;
  for (uint32_t i = 0; i < kFlashlessParts; ++i) {
    Parts[i] = {Kinds[i], At, At + Sizes[i]};
    At += Sizes[i];
  }
}

// One pass over the parts: an index beyond the last one is refused, not searched for again.
bool InAnyPart(AdlAdapterHandle *Handle, uint32_t Index) {
  Part Parts[kFlashlessParts];
  FlashlessParts(Handle, Parts);
  const uint64_t Byte = (uint64_t)kDwordBytes * Index;
  for (const Part &P : Parts)
    if (Byte >= P.Start && Byte < P.End) return true;
  return false;
}

uint32_t FlashlessLine(uint32_t Index) { return (kDwordBytes * Index) & kFlashlessLineMask; }

}  // namespace

uint32_t _AdlgvxaGetFifoSize(AdlAdapterHandle *Handle) {
  Part Parts[kFlashlessParts];
  FlashlessParts(Handle, Parts);
  return Parts[kFlashlessParts - 1].End;
}

AdlStatus _AdlgvxaGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  Part Parts[kFlashlessParts];
  FlashlessParts(Handle, Parts);
  const uint32_t Total = Parts[kFlashlessParts - 1].End;
  *Start = *End = Total / kDwordBytes;
  for (const Part &P : Parts)
    if (P.Kind == Kind) {
      *Start = P.Start / kDwordBytes;
      *End = P.End / kDwordBytes;
    }
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaReadFifoIndexed(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Kind, uint32_t *Value) {
  (void)Kind;
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  if ((uint64_t)kDwordBytes * Index >= _AdlgvxaGetFifoSize(Handle)) return ADL_INVALID_PARAMETER;
  (void)IndexedRead(Handle, FlashlessLine(Index), Index, Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  if (!Valid(Handle) || Value == nullptr || !InAnyPart(Handle, Index)) return ADL_INVALID_PARAMETER;
  (void)IndexedRead(Handle, FlashlessLine(Index), Index, Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaWriteFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Value) {
  if (!Valid(Handle) || !InAnyPart(Handle, Index)) return ADL_INVALID_PARAMETER;
  // The window stores all four data registers into the line, so the line is loaded first, as the
  // other families do; written straight away, the three other dwords would take stale values.
  (void)IndexedWrite(Handle, FlashlessLine(Index), Index, Value);
  return ADL_SUCCESS;
}

// ---- Descriptor caches ---------------------------------------------------------------------------

namespace {

struct CacheSizes {
  uint32_t Transmit, Receive;  // bytes per queue
};

// Library type 61 has no cache, as the virtual function (63) has none.
constexpr uint32_t kTypeWithoutCache = 61;

bool HasCache(uint32_t Type) { return Type >= ADL_GAVRA_GVNI && Type != kTypeWithoutCache && Type != ADL_GAVRA_VF; }

CacheSizes CacheSizesOf(uint32_t Type) {
  if (!HasCache(Type)) return {0, 0};
  if (Type == ADL_GAVRA_GVNI) return {1024, 1024};
  if (Type == ADL_GAVRA_GVPO) return {512, 512};
  return {384, 256};
}

uint32_t ReceiveCacheBytes(AdlAdapterHandle *Handle) {
  return AdlGetRxQueueCount(Handle) * CacheSizesOf(_AdlGavraType(Handle)).Receive;
}

// Selects the page of the window that holds the dword and reads it.
AdlStatus ReadCache(AdlAdapterHandle *Handle, uint32_t PageRegister, uint32_t Window, uint32_t Index, uint32_t *Value) {
  const uint32_t Page = Index / ADL_GAVRA_CACHE_PAGE_DWORDS;
  (void)AdlWriteMacRegister32(Handle, PageRegister,
                              (_AdlGavraReadMac32(Handle, PageRegister) & ~ADL_GAVRA_CACHE_PAGE_MASK) | Page);
  return AdlReadMacRegister32(Handle, Window + kDwordBytes * (Index % ADL_GAVRA_CACHE_PAGE_DWORDS), Value);
}

}  // namespace

uint32_t _AdlGavraGetDescriptorCacheSize(AdlAdapterHandle *Handle) {
  const CacheSizes S = CacheSizesOf(_AdlGavraType(Handle));
  return AdlGetTxQueueCount(Handle) * S.Transmit + AdlGetRxQueueCount(Handle) * S.Receive;
}

AdlStatus _AdlGavraGetDescriptorCacheLayout(AdlAdapterHandle *Handle, uint32_t Kind, uint32_t *Start, uint32_t *End) {
  if (Start == nullptr || End == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Receive = ReceiveCacheBytes(Handle), Total = _AdlGavraGetDescriptorCacheSize(Handle);
  *Start = Kind == ADL_GAVRA_FIFO_RECEIVE ? 0 : Receive / kDwordBytes;
  *End = Kind == ADL_GAVRA_FIFO_RECEIVE ? Receive / kDwordBytes : Total / kDwordBytes;
  return HasCache(_AdlGavraType(Handle)) ? ADL_SUCCESS : AdlNotImplemented();
}

AdlStatus _AdlGavraReadDescriptorCache(AdlAdapterHandle *Handle, uint32_t Index, void *Entry) {
  uint32_t *Value = static_cast<uint32_t *>(Entry);
  const uint32_t Type = _AdlGavraType(Handle);
  if (!HasCache(Type)) return AdlNotImplemented();
  if (Value == nullptr || Index >= _AdlGavraGetDescriptorCacheSize(Handle) / kDwordBytes) return ADL_INVALID_PARAMETER;
  const uint32_t Receive = ReceiveCacheBytes(Handle) / kDwordBytes;
  if (Index < Receive) {
    if (Type >= ADL_GAVRA_GVTI) Index += ADL_GAVRA_CACHE_PORT_DWORDS * AdlGetLanPortNumber(Handle);
    (void)ReadCache(Handle, ADL_GAVRA_RX_CACHE_PAGE, ADL_GAVRA_RX_CACHE_WINDOW, Index, Value);
  } else {
    (void)ReadCache(Handle, ADL_GAVRA_TX_CACHE_PAGE, ADL_GAVRA_TX_CACHE_WINDOW, Index - Receive, Value);
  }
  return ADL_SUCCESS;
}
