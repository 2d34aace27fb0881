#include "platform/smbios.h"

#include <cstdio>
#include <cstring>

#include "uefi/cpu.h"

namespace {

// What SmbiosInitialize keeps.
struct SmbiosLibraryState {
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  uint64_t EntryPoint;  // physical address; 0 when the firmware published none
};

SmbiosLibraryState SmbiosState = {nullptr, nullptr, nullptr, 0};

const EFI_GUID SmbiosTableGuid = SMBIOS_TABLE_GUID;
constexpr char kSmbiosAnchor[4] = {'_', 'S', 'M', '_'};

constexpr uint8_t kSmbiosTypeInactive = 126;
constexpr uint8_t kSmbiosTypeEnd = 127;
constexpr uint8_t kSmbiosFirstOemType = 128;

// Masks of the firmware environment's debug print: it shows errors only, so the dump's
// load-event copy stays quiet unless that changes.
constexpr UINTN kSmbiosDebugErrors = 0x80000000u;
constexpr UINTN kSmbiosDebugLoadEvents = 0x00000004u;
constexpr UINTN kSmbiosDebugEnabledMask = kSmbiosDebugErrors;
constexpr UINTN kSmbiosDumpDebugMask = kSmbiosDebugLoadEvents;
constexpr uint32_t kSmbiosDumpBytesPerLine = 20;

// One field of an expanded record, in record order. Rows of one type follow each other; the
// table ends with a marker row.
enum SmbiosFieldKind : uint8_t {
  kSmbiosFieldEnd,             // marker row
  kSmbiosFieldBytes,           // Width bytes from Offset
  kSmbiosFieldStrings,         // Width slots, one per string number at Offset, Offset + 1, ...
  kSmbiosFieldCountedStrings,  // strings 1 to the count at CountOffset, one slot each
  kSmbiosFieldCountedItems,    // count (at CountOffset) items of Width bytes from Offset
  kSmbiosFieldBiosExtension,   // one byte holding L - Offset, then the bytes from Offset to L
};

struct SmbiosLayoutRow {
  uint8_t Type;
  SmbiosFieldKind Kind;
  uint8_t Offset;
  uint8_t Width;
  uint8_t CountOffset;
};

#define B(type, offset, width) {type, kSmbiosFieldBytes, offset, width, 0}
#define S(type, offset) {type, kSmbiosFieldStrings, offset, 1, 0}
#define SN(type, offset, count) {type, kSmbiosFieldStrings, offset, count, 0}

const SmbiosLayoutRow SmbiosLayoutTable[] = {
    // 0 BIOS information
    S(0, 4), S(0, 5), B(0, 6, 2), S(0, 8), B(0, 9, 1), B(0, 10, 8), {0, kSmbiosFieldBiosExtension, 18, 0, 0},
    // 1 system information
    SN(1, 4, 4), B(1, 8, 16), B(1, 24, 1),
    // 2 baseboard
    SN(2, 4, 4),
    // 3 system enclosure
    S(3, 4), B(3, 5, 1), S(3, 6), S(3, 7), S(3, 8), B(3, 9, 1), B(3, 10, 1), B(3, 11, 1), B(3, 12, 1), B(3, 13, 4),
    // 4 processor
    S(4, 4), B(4, 5, 1), B(4, 6, 1), S(4, 7), B(4, 8, 8), S(4, 16), B(4, 17, 1), B(4, 18, 2), B(4, 20, 2),
    B(4, 22, 2), B(4, 24, 1), B(4, 25, 1), B(4, 26, 2), B(4, 28, 2), B(4, 30, 2), S(4, 32), S(4, 33), S(4, 34),
    // 5 memory controller
    B(5, 4, 1), B(5, 5, 1), B(5, 6, 1), B(5, 7, 1), B(5, 8, 1), B(5, 9, 2), B(5, 11, 2), B(5, 13, 1), B(5, 14, 1),
    B(5, 15, 2), B(5, 17, 1),
    // 6 memory module
    S(6, 4), B(6, 5, 1), B(6, 6, 1), B(6, 7, 2), B(6, 9, 1), B(6, 10, 1), B(6, 11, 1),
    // 7 cache
    S(7, 4), B(7, 5, 2), B(7, 7, 2), B(7, 9, 2), B(7, 11, 2), B(7, 13, 2), B(7, 15, 1), B(7, 16, 1), B(7, 17, 1),
    B(7, 18, 1),
    // 8 port connector
    S(8, 4), B(8, 5, 1), S(8, 6), B(8, 7, 1), B(8, 8, 1),
    // 9 system slot
    S(9, 4), B(9, 5, 1), B(9, 6, 1), B(9, 7, 1), B(9, 8, 1), B(9, 9, 2), B(9, 11, 1), B(9, 12, 1),
    // 10 on-board devices
    B(10, 4, 65),
    // 11 OEM strings, 12 system configuration options
    B(11, 4, 1), {11, kSmbiosFieldCountedStrings, 0, 0, 4},
    B(12, 4, 1), {12, kSmbiosFieldCountedStrings, 0, 0, 4},
    // 13 BIOS language
    B(13, 4, 1), B(13, 5, 1), B(13, 6, 15), B(13, 21, 1), {13, kSmbiosFieldCountedStrings, 0, 0, 4},
    // 14 group associations
    S(14, 4), B(14, 5, 1), B(14, 6, 2),
    // 15 system event log
    B(15, 4, 2), B(15, 6, 2), B(15, 8, 2), B(15, 10, 1), B(15, 11, 1), B(15, 12, 4), B(15, 16, 4), B(15, 20, 1),
    B(15, 21, 1), B(15, 22, 1), {15, kSmbiosFieldCountedItems, 23, 2, 21},
    // 16 physical memory array
    B(16, 4, 1), B(16, 5, 1), B(16, 6, 1), B(16, 7, 4), B(16, 11, 2), B(16, 13, 2),
    // 17 memory device
    B(17, 4, 2), B(17, 6, 2), B(17, 8, 2), B(17, 10, 2), B(17, 12, 2), B(17, 14, 1), B(17, 15, 1), S(17, 16),
    S(17, 17), B(17, 18, 1), B(17, 19, 2), B(17, 21, 2), SN(17, 23, 4),
    // 18 32-bit memory error
    B(18, 4, 1), B(18, 5, 1), B(18, 6, 1), B(18, 7, 4), B(18, 11, 4), B(18, 15, 4), B(18, 19, 4),
    // 19 memory array mapped address
    B(19, 4, 4), B(19, 8, 4), B(19, 12, 2), B(19, 14, 1),
    // 20 memory device mapped address
    B(20, 4, 4), B(20, 8, 4), B(20, 12, 2), B(20, 14, 2), B(20, 16, 1), B(20, 17, 1), B(20, 18, 1),
    // 21 built-in pointing device
    B(21, 4, 1), B(21, 5, 1), B(21, 6, 1),
    // 22 portable battery
    SN(22, 4, 6), B(22, 10, 1), B(22, 11, 2), B(22, 13, 2), S(22, 15), B(22, 16, 1), B(22, 17, 2), B(22, 19, 2),
    S(22, 21), B(22, 22, 1), B(22, 23, 4),
    // 23 system reset
    B(23, 4, 1), B(23, 5, 2), B(23, 7, 2), B(23, 9, 2), B(23, 11, 2),
    // 24 hardware security
    B(24, 4, 1),
    // 25 system power controls
    B(25, 4, 1), B(25, 5, 1), B(25, 6, 1), B(25, 7, 1), B(25, 8, 1),
    // 26 voltage probe
    S(26, 4), B(26, 5, 1), B(26, 6, 2), B(26, 8, 2), B(26, 10, 2), B(26, 12, 2), B(26, 14, 2), B(26, 16, 4),
    B(26, 20, 2),
    // 27 cooling device
    B(27, 4, 2), B(27, 6, 1), B(27, 7, 1), B(27, 8, 4), B(27, 12, 2),
    // 28 temperature probe
    S(28, 4), B(28, 5, 1), B(28, 6, 2), B(28, 8, 2), B(28, 10, 2), B(28, 12, 2), B(28, 14, 2), B(28, 16, 4),
    B(28, 20, 4),
    // 29 electrical current probe: the voltage probe's layout
    S(29, 4), B(29, 5, 1), B(29, 6, 2), B(29, 8, 2), B(29, 10, 2), B(29, 12, 2), B(29, 14, 2), B(29, 16, 4),
    B(29, 20, 2),
    // 30 out-of-band remote access
    S(30, 4), B(30, 5, 1),
    // 32 system boot information
    B(32, 4, 6), B(32, 10, 1),
    // 33 64-bit memory error
    B(33, 4, 1), B(33, 5, 1), B(33, 6, 1), B(33, 7, 4), B(33, 11, 8), B(33, 19, 8), B(33, 27, 4),
    // 34 management device
    S(34, 4), B(34, 5, 1), B(34, 6, 4), B(34, 10, 1),
    // 35 management device component
    S(35, 4), B(35, 5, 2), B(35, 7, 2), B(35, 9, 2),
    // 36 management device threshold data
    B(36, 4, 2), B(36, 6, 2), B(36, 8, 2), B(36, 10, 2), B(36, 12, 2), B(36, 14, 2),
    // 37 memory channel
    B(37, 4, 1), B(37, 5, 1), B(37, 6, 1), {37, kSmbiosFieldCountedItems, 7, 3, 6},
    // 38 IPMI device information: the last two bytes exist from formatted length 17 on, and read
    // as zeros below it like every field past the formatted area
    B(38, 4, 1), B(38, 5, 1), B(38, 6, 1), B(38, 7, 1), B(38, 8, 8), B(38, 16, 1), B(38, 17, 1),
    // 39 system power supply
    B(39, 4, 1), SN(39, 5, 8), B(39, 13, 2), B(39, 15, 2), B(39, 17, 2), B(39, 19, 2), B(39, 21, 2),
    // 126 inactive and 127 end of table have the header only: no rows
    {0, kSmbiosFieldEnd, 0, 0, 0},
};

#undef B
#undef S
#undef SN

// The bytes of one structure, with everything past its formatted length (or past the bytes the
// caller has) reading as zero.
struct SmbiosStructureView {
  const uint8_t *Bytes;
  uint32_t Available;

  uint32_t FormattedLength() const {
    if (Available <= kSmbiosLengthOffset) return 0;
    uint32_t Length = Bytes[kSmbiosLengthOffset];
    return Length < Available ? Length : Available;
  }
  uint8_t Field(uint32_t Offset) const { return Offset < FormattedLength() ? Bytes[Offset] : 0; }
};

const SmbiosLayoutRow *FirstLayoutRow(uint8_t Type) {
  for (const SmbiosLayoutRow *Row = SmbiosLayoutTable; Row->Kind != kSmbiosFieldEnd; ++Row)
    if (Row->Type == Type) return Row;
  return nullptr;
}

bool HasLayout(uint8_t Type) {
  return Type == kSmbiosTypeInactive || Type == kSmbiosTypeEnd || FirstLayoutRow(Type) != nullptr;
}

// Bytes a row adds to the record; the bytes of the BIOS extension when L is below its offset are none.
uint32_t RowSize(const SmbiosLayoutRow &Row, const SmbiosStructureView &View) {
  switch (Row.Kind) {
    case kSmbiosFieldBytes:
      return Row.Width;
    case kSmbiosFieldStrings:
      return Row.Width * kSmbiosStringSlotSize;
    case kSmbiosFieldCountedStrings:
      return View.Field(Row.CountOffset) * kSmbiosStringSlotSize;
    case kSmbiosFieldCountedItems:
      return static_cast<uint32_t>(View.Field(Row.CountOffset)) * Row.Width;
    case kSmbiosFieldBiosExtension: {
      uint32_t Length = View.Bytes[kSmbiosLengthOffset];
      return 1 + (Length > Row.Offset ? Length - Row.Offset : 0);
    }
    case kSmbiosFieldEnd:
      break;
  }
  return 0;
}

uint8_t *CopyFieldBytes(uint8_t *Out, const SmbiosStructureView &View, uint32_t Offset, uint32_t Count) {
  for (uint32_t Index = 0; Index < Count; ++Index) *Out++ = View.Field(Offset + Index);
  return Out;
}

uint8_t *CopyStringSlot(uint8_t *Out, const SmbiosStructureView &View, uint8_t Number) {
  // An over-long string is cut to its slot; the record keeps what fits.
  SmbiosCopyString(View.Bytes, Number, reinterpret_cast<char *>(Out), View.Available);
  return Out + kSmbiosStringSlotSize;
}

uint8_t *WriteRow(uint8_t *Out, const SmbiosLayoutRow &Row, const SmbiosStructureView &View) {
  switch (Row.Kind) {
    case kSmbiosFieldBytes:
      return CopyFieldBytes(Out, View, Row.Offset, Row.Width);
    case kSmbiosFieldStrings:
      for (uint32_t Index = 0; Index < Row.Width; ++Index) Out = CopyStringSlot(Out, View, View.Field(Row.Offset + Index));
      return Out;
    case kSmbiosFieldCountedStrings: {
      uint8_t Count = View.Field(Row.CountOffset);
      for (uint32_t Number = 1; Number <= Count; ++Number) Out = CopyStringSlot(Out, View, static_cast<uint8_t>(Number));
      return Out;
    }
    case kSmbiosFieldCountedItems:
      return CopyFieldBytes(Out, View, Row.Offset, static_cast<uint32_t>(View.Field(Row.CountOffset)) * Row.Width);
    case kSmbiosFieldBiosExtension: {
      uint32_t Extension = RowSize(Row, View) - 1;
      *Out++ = static_cast<uint8_t>(Extension);
      return CopyFieldBytes(Out, View, Row.Offset, Extension);
    }
    case kSmbiosFieldEnd:
      break;
  }
  return Out;
}

// Reads the table's place from a fresh entry point copy.
EFI_STATUS ReadTableLocation(uint32_t *Address, uint16_t *Length, uint16_t *Count) {
  uint8_t *EntryPoint = nullptr;
  EFI_STATUS Status = SmbiosGetEntryPoint(&EntryPoint);
  if (Status != EFI_SUCCESS) {
    if (EntryPoint != nullptr) SmbiosFreePool(EntryPoint);
    return Status;
  }
  std::memcpy(Address, EntryPoint + kSmbiosTableAddressOffset, sizeof(*Address));
  std::memcpy(Length, EntryPoint + kSmbiosTableLengthOffset, sizeof(*Length));
  std::memcpy(Count, EntryPoint + kSmbiosStructureCountOffset, sizeof(*Count));
  SmbiosFreePool(EntryPoint);
  return EFI_SUCCESS;
}

uint16_t HandleOf(const uint8_t *Structure) {
  return static_cast<uint16_t>(Structure[kSmbiosHandleOffset] | Structure[kSmbiosHandleOffset + 1] << 8);
}

EFI_STATUS FindStructure(uint16_t Type, uint16_t Handle, void **Record, uint16_t *RecordSize, uint16_t *Cursor,
                         bool Raw) {
  *Record = nullptr;
  *RecordSize = 0;
  const bool ByType = Type != kSmbiosAny;
  const bool ByHandle = Handle != kSmbiosAny;

  uint32_t Address = 0;
  uint16_t Length = 0, Count = 0;
  EFI_STATUS Status = ReadTableLocation(&Address, &Length, &Count);
  if (Status != EFI_SUCCESS) {
    if (Cursor != nullptr) *Cursor = kSmbiosCursorStart;
    return Status;
  }

  // The walk runs on a copy, so every step is bounded by the table's end as the entry point gives it.
  uint8_t *Table = Length != 0 ? static_cast<uint8_t *>(SmbiosAllocatePool(Length)) : nullptr;
  if (Length != 0 && Table == nullptr) {
    if (Cursor != nullptr) *Cursor = kSmbiosCursorStart;
    return SmbiosStatusNoMemory;
  }
  if (Table != nullptr) CpuReadPhysical(Address, Table, Length);

  uint32_t Offset = 0;
  if (!ByHandle && Cursor != nullptr && *Cursor != kSmbiosCursorStart) Offset = *Cursor;
  const bool NotExpanded = ByType && !SmbiosIsExpandable(Type);

  Status = SmbiosStatusNotFound;
  bool Found = false;
  for (uint32_t Passed = 0; Passed < Count && Offset < Length; ++Passed) {
    const uint8_t *Structure = Table + Offset;
    uint16_t Size = 0;
    // A structure that runs past the table's end ends the walk: nothing after it can be trusted.
    if (SmbiosStructureSize(Structure, &Size, Length - Offset) != EFI_SUCCESS) break;
    // So does one shorter than its own header: its handle would lie past the table's end.
    if (Size < kSmbiosHeaderSize) break;
    Offset += Size;
    if ((ByType && Structure[kSmbiosTypeOffset] != Type) || (ByHandle && HandleOf(Structure) != Handle)) continue;
    Found = true;
    if (Raw || NotExpanded) {
      void *Copy = SmbiosAllocatePool(Size);
      if (Copy == nullptr) {
        Status = SmbiosStatusNoMemory;
      } else {
        SmbiosCopyMem(Copy, Structure, Size);
        *Record = Copy;
        *RecordSize = Size;
        Status = Raw ? EFI_SUCCESS : SmbiosStatusNotExpanded;
      }
    } else {
      *RecordSize = SmbiosExpandStructure(Structure[kSmbiosTypeOffset], Record, Structure, Size);
      Status = EFI_SUCCESS;
    }
    break;
  }
  if (Cursor != nullptr) *Cursor = Found ? static_cast<uint16_t>(Offset) : kSmbiosCursorStart;
  if (Table != nullptr) SmbiosFreePool(Table);
  return Status;
}

void PrintNarrowOnConsole(SIMPLE_TEXT_OUTPUT_INTERFACE *Console, const char *Text) {
  if (Console == nullptr) return;
  CHAR16 Wide[16];
  size_t Length = 0;
  for (; Text[Length] != '\0' && Length + 1 < sizeof(Wide) / sizeof(Wide[0]); ++Length)
    Wide[Length] = static_cast<CHAR16>(static_cast<unsigned char>(Text[Length]));
  Wide[Length] = 0;
  Console->OutputString(Console, Wide);
}

// The firmware environment's masked debug print: shown on the error console when its mask is enabled.
void SmbiosDebugPrint(UINTN Mask, const char *Text) {
  if ((Mask & kSmbiosDebugEnabledMask) == 0 || SmbiosState.SystemTable == nullptr) return;
  PrintNarrowOnConsole(SmbiosState.SystemTable->StdErr, Text);
}

void SmbiosConsolePrint(const char *Text) {
  if (SmbiosState.SystemTable != nullptr) PrintNarrowOnConsole(SmbiosState.SystemTable->ConOut, Text);
}

}  // namespace

EFI_STATUS SmbiosInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SmbiosState.ImageHandle = ImageHandle;
  SmbiosState.SystemTable = SystemTable;
  SmbiosState.BootServices = SystemTable != nullptr ? SystemTable->BootServices : nullptr;
  SmbiosState.EntryPoint = 0;
  if (SystemTable == nullptr || SystemTable->ConfigurationTable == nullptr) return SmbiosStatusNoTable;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; ++Index) {
    const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
    if (std::memcmp(&Entry.VendorGuid, &SmbiosTableGuid, sizeof(EFI_GUID)) != 0) continue;
    if (Entry.VendorTable == nullptr) return SmbiosStatusNoTable;
    SmbiosState.EntryPoint = reinterpret_cast<uint64_t>(Entry.VendorTable);
    return EFI_SUCCESS;
  }
  return SmbiosStatusNoTable;
}

EFI_STATUS SmbiosGetEntryPoint(uint8_t **Copy) {
  if (Copy == nullptr) return SmbiosStatusNotFound;
  *Copy = nullptr;
  if (SmbiosState.EntryPoint == 0) return SmbiosStatusNotFound;
  uint8_t Length = CpuReadPhysical8(SmbiosState.EntryPoint + kSmbiosEntryLengthOffset);
  // Too short to hold the table's address and counts: callers would read past the copy.
  if (Length < kSmbiosEntryPointLength) return SmbiosStatusNotFound;
  uint8_t *Buffer = static_cast<uint8_t *>(SmbiosAllocatePool(Length));
  if (Buffer == nullptr) return SmbiosStatusNoMemory;
  CpuReadPhysical(SmbiosState.EntryPoint, Buffer, Length);
  *Copy = Buffer;
  return std::memcmp(Buffer, kSmbiosAnchor, sizeof(kSmbiosAnchor)) == 0 ? EFI_SUCCESS : SmbiosStatusNotFound;
}

EFI_STATUS SmbiosGetStructure(uint16_t Type, uint16_t Handle, void **Record, uint16_t *RecordSize, uint16_t *Cursor) {
  return FindStructure(Type, Handle, Record, RecordSize, Cursor, false);
}

EFI_STATUS SmbiosGetRawStructure(uint16_t Type, uint16_t Handle, void **Record, uint16_t *RecordSize,
                                 uint16_t *Cursor) {
  return FindStructure(Type, Handle, Record, RecordSize, Cursor, true);
}

uint16_t SmbiosExpandStructure(uint8_t Type, void **Record, const uint8_t *Structure, uint32_t Available) {
  if (Record == nullptr) return 0;
  *Record = nullptr;
  if (Structure == nullptr || Available < kSmbiosHeaderSize || Type >= kSmbiosFirstOemType || !HasLayout(Type))
    return 0;
  const SmbiosStructureView View = {Structure, Available};
  const SmbiosLayoutRow *First = FirstLayoutRow(Type);

  uint32_t Size = kSmbiosHeaderSize;
  for (const SmbiosLayoutRow *Row = First; Row != nullptr && Row->Type == Type && Row->Kind != kSmbiosFieldEnd; ++Row)
    Size += RowSize(*Row, View);
  uint8_t *Buffer = static_cast<uint8_t *>(SmbiosAllocatePool(Size));
  if (Buffer == nullptr) return 0;

  SmbiosCopyMem(Buffer, Structure, kSmbiosHeaderSize);
  uint8_t *Out = Buffer + kSmbiosHeaderSize;
  for (const SmbiosLayoutRow *Row = First; Row != nullptr && Row->Type == Type && Row->Kind != kSmbiosFieldEnd; ++Row)
    Out = WriteRow(Out, *Row, View);
  *Record = Buffer;
  return static_cast<uint16_t>(Size);
}

EFI_STATUS SmbiosStructureSize(const uint8_t *Structure, uint16_t *Size, uint32_t Available) {
  if (Size != nullptr) *Size = 0;
  if (Structure == nullptr || Size == nullptr || Available <= kSmbiosLengthOffset) return SmbiosStatusNotFound;
  uint32_t End = Structure[kSmbiosLengthOffset];
  for (; End + 1 < Available; ++End) {
    if (Structure[End] == 0 && Structure[End + 1] == 0) {
      *Size = static_cast<uint16_t>(End + 2);
      return EFI_SUCCESS;
    }
  }
  return SmbiosStatusNotFound;
}

EFI_STATUS SmbiosCopyString(const uint8_t *Structure, uint8_t Number, char *Slot, uint32_t Available) {
  if (Slot == nullptr) return SmbiosStatusNotFound;
  // The whole slot is cleared: records are pool memory, which the firmware never hands out zeroed.
  std::memset(Slot, 0, kSmbiosStringSlotSize);
  if (Structure == nullptr || Number == 0 || Available <= kSmbiosLengthOffset) return EFI_SUCCESS;
  uint32_t At = Structure[kSmbiosLengthOffset];
  for (uint8_t Current = 1; Current < Number; ++Current) {
    // A NUL where a string should start is the end of the string set.
    if (At >= Available || Structure[At] == 0) return EFI_SUCCESS;
    while (At < Available && Structure[At] != 0) ++At;
    ++At;
  }
  if (At >= Available) return EFI_SUCCESS;
  uint32_t Length = 0;
  while (At + Length < Available && Structure[At + Length] != 0) ++Length;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Length >= kSmbiosStringSlotSize) {
    Length = kSmbiosStringSlotSize - 1;
    Status = SmbiosStatusStringTooLong;
  }
  std::memcpy(Slot, Structure + At, Length);
  Slot[Length] = '\0';
  return Status;
}

bool SmbiosIsExpandable(uint16_t Type) {
  uint8_t Low = static_cast<uint8_t>(Type & 0xFF);
  if (Low == 31) return false;
  if (Low <= 39) return true;
  return Low == kSmbiosTypeInactive || Low == kSmbiosTypeEnd;
}

EFI_STATUS SmbiosDumpBytes(const uint8_t *Data, uint32_t Count) {
  char Text[8];
  for (uint32_t Index = 0; Index < Count; ++Index) {
    snprintf(Text, sizeof(Text), "%02x ", Data[Index]);
    SmbiosConsolePrint(Text);
    SmbiosDebugPrint(kSmbiosDumpDebugMask, Text);
    if ((Index + 1) % kSmbiosDumpBytesPerLine == 0) {
      SmbiosConsolePrint("\r\n");
      SmbiosDebugPrint(kSmbiosDumpDebugMask, "\r\n");
    }
  }
  SmbiosConsolePrint("\r\n");
  SmbiosDebugPrint(kSmbiosDumpDebugMask, "\r\n");
  return EFI_SUCCESS;
}

void *SmbiosAllocatePool(UINTN Size) {
  if (SmbiosState.BootServices == nullptr) return nullptr;
  void *Buffer = nullptr;
  if (SmbiosState.BootServices->AllocatePool(EfiLoaderData, Size, &Buffer) != EFI_SUCCESS) return nullptr;
  return Buffer;
}

void SmbiosFreePool(void *Buffer) {
  if (Buffer != nullptr && SmbiosState.BootServices != nullptr) SmbiosState.BootServices->FreePool(Buffer);
}

void SmbiosCopyMem(void *Destination, const void *Source, UINTN Count) { std::memcpy(Destination, Source, Count); }
