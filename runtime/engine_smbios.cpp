/*
 * Reads the engine's records out of the SMBIOS structure table. Each search copies the whole table
 * from physical memory with CopySmbiosTable and walks the copy with NextSmbiosStructure and its
 * file-scope cursor. ReleaseSmbiosTable then frees the copy and clears the cursor.
 * ReadFwstsFromSmbios walks twice: first to find the "$QXI" group and the item type it names, then
 * to find the first structure of that type holding a "QXI1" register entry. ReadSmbiosInfo walks
 * once and hands each structure of the asked type to the BIOS information reader or the version
 * reader.
 */
#include "runtime/engine_smbios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/global_context.h"
#include "platform/smbios.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/strings.h"
#include "uefi/entry.h"

namespace {

constexpr ToolStatus kInternalError = 3;
constexpr ToolStatus kSmbiosRecordNotFound = 7;

constexpr int32_t kMessageStructureFound = 67;
constexpr int32_t kMessageQxbxVersion = 68;
constexpr int32_t kMessageNoSmbios = 69;
constexpr int32_t kMessageBadFormat = 77;
constexpr int32_t kMessageOtherType = 78;
constexpr int32_t kMessageRecordNotFound = 79;

constexpr uint8_t kTypeGroupAssociation = 14;
constexpr uint8_t kTypeEndOfTable = 127;

// Group association: its name and the type of the structures it groups.
constexpr uint32_t kGroupNameOffset = 4;
constexpr uint32_t kGroupItemTypeOffset = 5;
constexpr char kQxiGroupName[] = "$QXI";

// Engine status record: kind, entry count, then entries of a name and the six registers.
constexpr uint32_t kEngineKindOffset = 4;
constexpr uint32_t kEngineCountOffset = 5;
constexpr uint32_t kEngineEntriesOffset = 6;
// An entry is one name string number plus the 24 register bytes (six 4-byte registers), so with at
// most 3 entries the formatted area needs up to 6 + 75 = 81 bytes.
constexpr uint32_t kEngineEntrySize = 25;
constexpr uint32_t kFwstsBytes = 24;
constexpr uint8_t kEngineKindFwsts = 1;
constexpr uint8_t kEngineMaxEntries = 3;
constexpr char kFwstsEntryName[] = "QXI1";

// BIOS information: string numbers of vendor, version and release date.
constexpr uint32_t kBiosInfoMinimumLength = 22;
constexpr uint32_t kBiosInfoStringOffset[] = {4, 5, 8};

// Engine BIOS extension version: four 16-bit parts and the brand marker after them.
constexpr uint32_t kQxbxVersionOffset[4] = {8, 10, 12, 14};
// The five-byte marker occupies offsets 56 to 60, so a version record needs a formatted length of
// at least 61.
constexpr uint32_t kQxbxMarkerOffset = 56;
constexpr char kQxbxMarker[] = "Zovra";
constexpr uint32_t kQxbxMarkerLength = sizeof(kQxbxMarker) - 1;
constexpr uint32_t kQxbxVersionTextSize = 50;

// The walk: the next structure to visit and the end of the table it walks.
const uint8_t *SmbiosWalkCursor = nullptr;
const uint8_t *SmbiosWalkEnd = nullptr;

// The SMBIOS library starts once per run; its status is only reported.
bool SmbiosStarted = false;
EFI_STATUS SmbiosStartStatus = EFI_SUCCESS;

bool Verbose() { return VerboseOption != 0; }

uint16_t Word(const uint8_t *Bytes) { return static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8); }

// A copy of the structure table in ordinary memory, so the walk reads physical memory once.
uint8_t *CopySmbiosTable(uint16_t *Length) {
  // Null for no table, a length of 0, no memory or a failed physical read. Otherwise the caller
  // owns the copy and frees it with ReleaseSmbiosTable.
  uint64_t Address = GetSmbiosTable(Length);
  if (Address == 0 || *Length == 0) return nullptr;
  auto *Table = static_cast<uint8_t *>(malloc(*Length));
  if (Table == nullptr) return nullptr;
  if (ReadPhysicalMemory8(Address, *Length, Table) != 0) {
    free(Table);
    return nullptr;
  }
  return Table;
}

void ReleaseSmbiosTable(uint8_t *Table) {
  // The cursor points into the copy; a walk after this one must start afresh.
  SmbiosWalkCursor = nullptr;
  SmbiosWalkEnd = nullptr;
  free(Table);
}

// One step of a walk; a failed step after the first is reported only in verbose mode.
struct WalkStep {
  uint8_t Type;
  const uint8_t *Structure;
  uint32_t Size;
  uint32_t FormattedLength;
};

bool FirstStep(const uint8_t *Table, uint16_t Length, WalkStep *Step) {
  if (NextSmbiosStructure(Table, &Step->Type, &Step->Structure, &Step->Size, &Step->FormattedLength, Length) == 0)
    return true;
  PrintWithLevel(kPrintVerboseWarning, "%s", GetMessageText(kMessageBadFormat));
  return false;
}

bool LaterStep(uint16_t Length, WalkStep *Step) {
  if (NextSmbiosStructure(nullptr, &Step->Type, &Step->Structure, &Step->Size, &Step->FormattedLength, Length) == 0)
    return true;
  if (Verbose()) PrintWithLevel(kPrintVerboseWarning, "%s", GetMessageText(kMessageBadFormat));
  return false;
}

bool EndsWalk(const WalkStep &Step) { return Step.Type == kTypeEndOfTable || Step.Size == 0; }

void ReportRecordNotFound() {
  if (Verbose()) PrintWithLevel(kPrintVerbose, "%s", GetMessageText(kMessageRecordNotFound));
}

}  // namespace

uint64_t GetSmbiosTable(uint16_t *Length) {
  if (Length == nullptr) return 0;
  *Length = 0;
  // The start is tried once per run even when it fails, and the entry point is asked for
  // afterwards either way.
  if (!SmbiosStarted) {
    SmbiosStarted = true;
    SmbiosStartStatus = SmbiosInitialize(gImageHandle, gST);
    if (EFI_ERROR(SmbiosStartStatus) && Verbose()) PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageNoSmbios));
  }
  uint8_t *EntryPoint = nullptr;
  EFI_STATUS Status = SmbiosGetEntryPoint(&EntryPoint);
  // Only exact success counts: a copy lacking the "_SM_" anchor arrives with SmbiosStatusNotFound
  // and is freed here, leaving the table unknown.
  if (Status != EFI_SUCCESS || EntryPoint == nullptr) {
    if (Verbose()) PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageNoSmbios));
    SmbiosFreePool(EntryPoint);
    return 0;
  }
  uint32_t Address = 0;
  // SmbiosGetEntryPoint succeeds only when the entry point is long enough to hold these fields,
  // and the copy and byte reads need no alignment.
  std::memcpy(&Address, EntryPoint + kSmbiosTableAddressOffset, sizeof(Address));
  *Length = Word(EntryPoint + kSmbiosTableLengthOffset);
  SmbiosFreePool(EntryPoint);
  return Address;
}

int32_t NextSmbiosStructure(const uint8_t *Start, uint8_t *Type, const uint8_t **Structure, uint32_t *Size,
                            uint32_t *FormattedLength, uint16_t TableLength) {
  if (Type == nullptr || Structure == nullptr || Size == nullptr || FormattedLength == nullptr) return -1;
  if (Start != nullptr) {
    SmbiosWalkCursor = Start;
    SmbiosWalkEnd = Start + TableLength;
  }
  if (SmbiosWalkCursor == nullptr) return -1;
  const uint8_t *Current = SmbiosWalkCursor;
  // Every step is measured against what remains of the table, not the table's whole length.
  const uint32_t Remaining = static_cast<uint32_t>(SmbiosWalkEnd - Current);
  if (Remaining <= kSmbiosLengthOffset) return -1;
  const uint32_t Formatted = Current[kSmbiosLengthOffset];
  if (Formatted == 0) return -1;

  *Structure = Current;
  *Type = Current[kSmbiosTypeOffset];
  *Size = Formatted;
  *FormattedLength = Formatted;
  if (Verbose())
    PrintWithLevel(kPrintNormal, GetMessageText(kMessageStructureFound), *Type, *Type, Formatted, Formatted);

  uint32_t StructureSize = Formatted;
  // The scan looks from the end of the formatted area for two NULs in a row without reading past
  // the table. With a formatted length of 4 and "AB\0\0" after it, the scan stops at 6 and the
  // size is 8; with no strings the size is 6.
  for (;;) {
    if (StructureSize + 1 >= Remaining) return -1;
    if (Current[StructureSize] == 0 && Current[StructureSize + 1] == 0) break;
    ++StructureSize;
  }
  StructureSize += 2;
  *Size = StructureSize;
  SmbiosWalkCursor = Current + StructureSize;
  return 0;
}

const char *GetSmbiosString(const uint8_t *Structure, uint8_t Number, uint32_t Size) {
  if (Structure == nullptr || Number == 0 || Size <= kSmbiosLengthOffset) return nullptr;
  uint32_t At = Structure[kSmbiosLengthOffset];
  if (At >= Size) return nullptr;
  // Each NUL passed ends one string, and At steps past it. With "AB\0CD\0\0" at offset 4, number 2
  // stops at 7 ("CD"). Number 3 lands on the closing NUL at 10 and gives an empty string, and
  // number 4 runs into the size and gives null.
  for (uint8_t Current = 1; Current < Number; ++At) {
    if (At >= Size) return nullptr;
    if (Structure[At] == 0) ++Current;
  }
  if (At >= Size) return nullptr;
  // A string that runs to the structure's end without its NUL is not a string.
  if (memchr(Structure + At, 0, Size - At) == nullptr) return nullptr;
  return reinterpret_cast<const char *>(Structure + At);
}

uint8_t FindQxiItemType(const uint8_t *Structure, uint32_t Size) {
  if (Structure == nullptr || Size <= kSmbiosLengthOffset) return kQxiItemTypeNone;
  // The item type at offset 5 must lie inside the formatted area; the group's name is the string
  // numbered at offset 4.
  if (Structure[kSmbiosLengthOffset] <= kGroupItemTypeOffset) return kQxiItemTypeNone;
  const char *Name = GetSmbiosString(Structure, Structure[kGroupNameOffset], Size);
  if (Name == nullptr || StrCaseCompare(Name, kQxiGroupName) != 0) return kQxiItemTypeNone;
  return Structure[kGroupItemTypeOffset];
}

uint32_t ReadFwstsEntry(const uint8_t *Structure, uint32_t Size, void *Output, uint32_t Length) {
  if (Structure == nullptr || Size == 0 || Output == nullptr || Length == 0) return 0;
  if (Size <= kSmbiosLengthOffset) return 0;
  const uint32_t Formatted = Structure[kSmbiosLengthOffset];
  // The formatted area must cover the kind and count bytes and fit in the structure, and the
  // output must take all 24 bytes.
  if (Formatted < kEngineEntriesOffset || Formatted > Size || Length < kFwstsBytes) return 0;
  if (Structure[kEngineKindOffset] != kEngineKindFwsts) return 0;
  const uint8_t Count = Structure[kEngineCountOffset];
  if (Count > kEngineMaxEntries) return 0;
  // A record that claims more entries than its formatted area holds is not trusted.
  if (Formatted < kEngineEntriesOffset + kEngineEntrySize * Count) return 0;
  for (uint8_t Index = 0; Index < Count; ++Index) {
    const uint8_t *Entry = Structure + kEngineEntriesOffset + kEngineEntrySize * Index;
    const char *Name = GetSmbiosString(Structure, Entry[0], Size);
    // The first entry named "QXI1" wins, and entries with other or missing names are skipped.
    if (Name == nullptr || StrCaseCompare(Name, kFwstsEntryName) != 0) continue;
    return SafeMemCopy(Output, Length, Entry + 1, kFwstsBytes) == 0 ? kFwstsBytes : 0;
  }
  return 0;
}

ToolStatus ReadFwstsFromSmbios(void *Output, uint32_t Length) {
  if (Output == nullptr || Length == 0) return kInternalError;
  uint16_t TableLength = 0;
  uint8_t *Table = CopySmbiosTable(&TableLength);
  if (Table == nullptr) {
    DebugPrint("%s", "Unable to get SMBIOS Start address\n");
    return kSmbiosRecordNotFound;
  }

  bool Copied = false;
  WalkStep Step;
  if (FirstStep(Table, TableLength, &Step)) {
    // First pass: the "$QXI" group names the type of the engine's record.
    uint8_t ItemType = kQxiItemTypeNone;
    do {
      if (EndsWalk(Step)) break;
      if (Step.Type == kTypeGroupAssociation) {
        ItemType = FindQxiItemType(Step.Structure, Step.Size);
        if (ItemType != kQxiItemTypeNone) break;
      }
    } while (LaterStep(TableLength, &Step));

    // Second pass: the first record of that type that carries the registers.
    if (FirstStep(Table, TableLength, &Step)) {
      do {
        if (EndsWalk(Step)) break;
        // Only a full 24-byte copy ends the search; a structure of that type without a "QXI1"
        // entry lets the walk go on.
        if (Step.Type == ItemType && ReadFwstsEntry(Step.Structure, Step.Size, Output, Length) == kFwstsBytes) {
          Copied = true;
          break;
        }
      } while (LaterStep(TableLength, &Step));
    }
  }
  ReleaseSmbiosTable(Table);

  if (Copied) return 0;
  ReportRecordNotFound();
  DebugPrint("%s", "Unable to find FWSTS registers in SMBIOS table\n");
  return kSmbiosRecordNotFound;
}

uint32_t GetBiosInfoString(const uint8_t *Structure, uint32_t Size, uint32_t FormattedLength, uint8_t Selector,
                           char *Output, uint32_t OutputSize) {
  if (Structure == nullptr || Output == nullptr || OutputSize == 0) return 0;
  // Both lengths must reach 22 so that the string numbers at offsets 4, 5 and 8 lie inside the
  // formatted area.
  if (Size < kBiosInfoMinimumLength || FormattedLength < kBiosInfoMinimumLength) return 0;
  // The output is cleared before the selector check, so every later failure leaves it all zeros.
  memset(Output, 0, OutputSize);
  if (Selector >= sizeof(kBiosInfoStringOffset) / sizeof(kBiosInfoStringOffset[0])) return 0;
  const char *Text = GetSmbiosString(Structure, Structure[kBiosInfoStringOffset[Selector]], Size);
  if (Text == nullptr) return 0;
  const uint32_t Length = static_cast<uint32_t>(strlen(Text)) + 1;
  // The string with its terminator must leave room to spare: "ABC" needs 4 bytes and is refused
  // for an output of 4.
  if (Length >= OutputSize) return 0;
  memcpy(Output, Text, Length);
  return Length;
}

uint32_t GetQxbxVersion(const uint8_t *Structure, uint32_t Size, uint32_t FormattedLength, uint8_t /*Selector*/,
                        char *Output, uint32_t OutputSize) {
  if (Structure == nullptr || Output == nullptr || OutputSize == 0) return 0;
  // The marker must lie inside the formatted area; a shorter record has none.
  if (FormattedLength < kQxbxMarkerOffset + kQxbxMarkerLength || FormattedLength > Size) return 0;
  if (StrCaseCompareN(reinterpret_cast<const char *>(Structure + kQxbxMarkerOffset), kQxbxMarker, kQxbxMarkerLength) != 0)
    return 0;
  char Text[kQxbxVersionTextSize];
  // The last part is padded to four digits, so parts 1, 2, 3 and 45 give "1.2.3.0045".
  snprintf(Text, sizeof(Text), "%d.%d.%d.%04d", Word(Structure + kQxbxVersionOffset[0]),
           Word(Structure + kQxbxVersionOffset[1]), Word(Structure + kQxbxVersionOffset[2]),
           Word(Structure + kQxbxVersionOffset[3]));
  memset(Output, 0, OutputSize);
  uint32_t Length = static_cast<uint32_t>(strlen(Text));
  // The cleared output keeps the cut text terminated. The length leaves out the terminator, so a
  // one-byte output gives 0, which reads as not found.
  if (Length > OutputSize - 1) Length = OutputSize - 1;
  memcpy(Output, Text, Length);
  if (Verbose()) PrintWithLevel(kPrintNormal, GetMessageText(kMessageQxbxVersion), Output);
  return Length;
}

ToolStatus ReadSmbiosInfo(uint8_t Type, uint8_t Selector, char *Output, uint32_t OutputSize) {
  if (Output == nullptr || OutputSize == 0) return kInternalError;
  uint16_t TableLength = 0;
  uint8_t *Table = CopySmbiosTable(&TableLength);
  if (Table == nullptr) return kSmbiosRecordNotFound;

  bool Found = false;
  WalkStep Step;
  if (!FirstStep(Table, TableLength, &Step)) {
    ReleaseSmbiosTable(Table);
    return kSmbiosRecordNotFound;
  }
  do {
    if (EndsWalk(Step)) break;
    if (Step.Type != Type) continue;
    if (Type == kSmbiosBiosInformationType) {
      Found = GetBiosInfoString(Step.Structure, Step.Size, Step.FormattedLength, Selector, Output, OutputSize) != 0;
    } else if (Type == kSmbiosQxbxVersionType) {
      Found = GetQxbxVersion(Step.Structure, Step.Size, Step.FormattedLength, Selector, Output, OutputSize) != 0;
    } else {
      // Another type prints this message once for each structure of that type, and the walk runs
      // to the table's end.
      PrintWithLevel(kPrintNormal, GetMessageText(kMessageOtherType), static_cast<int>(Type));
    }
    // A structure of the right type whose reader fails does not end the walk, and the next one of
    // that type is tried.
    if (Found) break;
  } while (LaterStep(TableLength, &Step));
  ReleaseSmbiosTable(Table);

  if (Found) return 0;
  ReportRecordNotFound();
  return kSmbiosRecordNotFound;
}
