// The firmware tables of the legacy BIOS area from any bytes: the SMBIOS entry point and its
// structure table, the ACPI root pointer with its root table and the tables it lists ("MCFG",
// "ASF!"), the routing table "$PIR" and the iSCSI boot firmware table, read by the SMBIOS access
// routines, the engine's status records and the adapter library's table lookups.
//
// The input fills the area whole. A firmware's pointers stay inside its own tables, so the pointer
// fields the scanners follow (a "_SM_" entry point's table address, a root pointer's root table
// and the root table's length and entries) are folded into the area first. Rules besides no crash:
// a structure handed out lies whole inside the table where the table holds it, a search with the
// cursor moves forward, a copy of a table is as long as the table says,
// and the status registers copied from the engine's record are bytes of the table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/adl_tables.h"
#include "platform/smbios.h"
#include "runtime/engine_smbios.h"
#include "sim/tables/bios_area.h"
#include "uefi/cpu.h"

namespace {

kivfuzz::ScratchBoard *Scratch;
uint8_t *const Area = reinterpret_cast<uint8_t *>(sim::kBiosAreaBase);
constexpr uint32_t kStep = 16;
constexpr uint32_t kRsdtAddressAt = 16;
constexpr uint32_t kAcpiHeaderSize = 36;
constexpr uint32_t kAcpiLengthAt = 4;
constexpr uint32_t kFwstsSize = 24;

uint32_t Get32(uint32_t Offset) {
  uint32_t Value;
  memcpy(&Value, Area + Offset, sizeof Value);
  return Value;
}
void Put32(uint32_t Offset, uint32_t Value) { memcpy(Area + Offset, &Value, sizeof Value); }

// An address field at Offset of the area, folded into the area.
void FoldAddress(uint32_t Offset) {
  if (Offset + 4 > sim::kBiosAreaSize) return;
  Put32(Offset, static_cast<uint32_t>(sim::kBiosAreaBase + Get32(Offset) % sim::kBiosAreaSize));
}

// The pointer fields the scanners follow, folded into the area, the first root table's with them.
void FoldPointers() {
  uint32_t FirstRoot = 0;
  bool RootFound = false;
  for (uint32_t At = 0; At + 8 <= sim::kBiosAreaSize; At += kStep) {
    if (memcmp(Area + At, "_SM_", 4) == 0) FoldAddress(At + kSmbiosTableAddressOffset);
    if (memcmp(Area + At, "RSD PTR ", 8) == 0) {
      FoldAddress(At + kRsdtAddressAt);
      if (!RootFound && At + kRsdtAddressAt + 4 <= sim::kBiosAreaSize) {
        RootFound = true;
        FirstRoot = Get32(At + kRsdtAddressAt) - static_cast<uint32_t>(sim::kBiosAreaBase);
      }
    }
  }
  if (!RootFound || FirstRoot + kAcpiHeaderSize > sim::kBiosAreaSize) return;
  const uint32_t Room = static_cast<uint32_t>(sim::kBiosAreaSize) - FirstRoot;
  if (Get32(FirstRoot + kAcpiLengthAt) > Room) Put32(FirstRoot + kAcpiLengthAt, Room);
  const uint32_t Length = Get32(FirstRoot + kAcpiLengthAt);
  for (uint32_t Entry = FirstRoot + kAcpiHeaderSize; Length >= kAcpiHeaderSize && Entry + 4 <= FirstRoot + Length;
       Entry += 4) {
    FoldAddress(Entry);
  }
}

// The structure table where the published entry point says it is, as the firmware holds it.
std::vector<uint8_t> PublishedTable() {
  uint8_t *EntryPoint = nullptr;
  std::vector<uint8_t> Table;
  if (SmbiosGetEntryPoint(&EntryPoint) == EFI_SUCCESS) {
    uint32_t Address = 0;
    uint16_t Length = 0;
    memcpy(&Address, EntryPoint + kSmbiosTableAddressOffset, sizeof Address);
    memcpy(&Length, EntryPoint + kSmbiosTableLengthOffset, sizeof Length);
    Table.resize(Length);
    if (Length != 0) CpuReadPhysical(Address, Table.data(), Length);
  }
  SmbiosFreePool(EntryPoint);
  return Table;
}

bool Inside(const std::vector<uint8_t> &Table, const void *Record, uint16_t Size, uint32_t End) {
  return End <= Table.size() && Size <= End && memcmp(Table.data() + End - Size, Record, Size) == 0;
}

// The SMBIOS access routines: every structure of one type with the cursor, raw and expanded, and
// one search by handle.
void WalkSmbios(uint16_t Type, uint16_t Handle) {
  const std::vector<uint8_t> Table = PublishedTable();
  for (bool Raw : {true, false}) {
    uint16_t Cursor = kSmbiosCursorStart;
    for (uint32_t Last = 0;;) {
      void *Record = nullptr;
      uint16_t Size = 0;
      const EFI_STATUS Status = Raw ? SmbiosGetRawStructure(Type, kSmbiosAny, &Record, &Size, &Cursor)
                                    : SmbiosGetStructure(Type, kSmbiosAny, &Record, &Size, &Cursor);
      if (Record != nullptr && (Raw || Status == SmbiosStatusNotExpanded) && !Inside(Table, Record, Size, Cursor))
        kivfuzz::Broken("a structure handed out lies whole inside the table");
      SmbiosFreePool(Record);
      if (Cursor == kSmbiosCursorStart) break;
      if (Cursor <= Last) kivfuzz::Broken("a search with the cursor moves forward");
      Last = Cursor;
    }
  }
  void *Record = nullptr;
  uint16_t Size = 0;
  (void)SmbiosGetRawStructure(kSmbiosAny, Handle, &Record, &Size, nullptr);
  SmbiosFreePool(Record);
}

void ReadEngineRecords(uint8_t Selector) {
  const std::vector<uint8_t> Table = PublishedTable();
  auto Registers = std::make_unique<uint8_t[]>(kFwstsSize);
  const ToolStatus Status = ReadFwstsFromSmbios(Registers.get(), kFwstsSize);
  if (std::getenv("KIV_FUZZ_VERBOSE") != nullptr)
    std::fprintf(stderr, "table of %zu bytes, status registers: %d\n", Table.size(), static_cast<int>(Status));
  if (Status == 0 && std::search(Table.begin(), Table.end(), Registers.get(), Registers.get() + kFwstsSize) == Table.end())
    kivfuzz::Broken("the status registers are bytes of the table");
  const uint32_t TextSize = 1 + Selector % 64;
  auto Text = std::make_unique<char[]>(TextSize);
  (void)ReadSmbiosInfo(kSmbiosBiosInformationType, Selector % 4, Text.get(), TextSize);
  (void)ReadSmbiosInfo(kSmbiosQxbxVersionType, 0, Text.get(), TextSize);
  (void)ReadSmbiosInfo(static_cast<uint8_t>(Selector >> 2), 0, Text.get(), TextSize);
}

// The adapter library's lookups, a part of them per input (each scans the whole area).
void LookUpAdapterTables(uint8_t Selector) {
  AdlMcfgBaseFound = false;
  AdlDeviceLocation Location = {};
  Location.LocationWord = Selector | (Selector & 0x1Fu) << 8 | (Selector & 7u) << 13;
  const uint32_t Word = Location.LocationWord;
  switch (Selector % 3) {
    case 0: {
      uint32_t Address = 0;
      if (AdlGetPciExpressConfigAddress(&Location, &Address) == ADL_SUCCESS &&
          Address != (AdlMcfgBaseAddress | ADL_LOCATION_BUS(Word) << 20 | ADL_LOCATION_DEVICE(Word) << 15 |
                      ADL_LOCATION_FUNCTION(Word) << 12)) {
        kivfuzz::Broken("a window address is the base with the location's bits");
      }
      uint32_t AsfLength = 0;
      const uint64_t Asf = _AdlFindAsfTable(&AsfLength, ADL_LEGACY_SCAN_START);
      if (std::getenv("KIV_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "window base %X, ASF! at %llX\n", AdlMcfgBaseAddress, static_cast<unsigned long long>(Asf));
      if (Selector & 0x40) (void)AdlIsMcfgTablePresent();
      if (Selector & 0x20) (void)AdlIsAsfTablePresent();
      break;
    }
    case 1: {
      uint8_t EntryPoint[ADL_SMBIOS_ENTRY_POINT_SIZE];
      uint32_t Length = 0;
      if (AdlGetSmbiosTable(EntryPoint, nullptr, &Length) != ADL_SUCCESS && Length != 0) {
        auto Copy = std::make_unique<uint8_t[]>(Length);
        uint32_t Given = Length;
        if (AdlGetSmbiosTable(EntryPoint, Copy.get(), &Given) == ADL_SUCCESS && Given != Length)
          kivfuzz::Broken("a copy of the table is as long as the table says");
      }
      Length = 0;
      if (AdlGetPciIrqRoutingTable(nullptr, &Length) != ADL_SUCCESS && Length != 0) {
        auto Copy = std::make_unique<uint8_t[]>(Length);
        uint32_t Given = Length;
        if (AdlGetPciIrqRoutingTable(Copy.get(), &Given) == ADL_SUCCESS && Given != Length)
          kivfuzz::Broken("a copy of the routing table is as long as it says");
      }
      break;
    }
    default:
      if (AdlIsIscsiBootAdapter(&Word) && std::getenv("KIV_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "the iSCSI boot adapter\n");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kivfuzz::QuietConsole();
  Scratch = new kivfuzz::ScratchBoard;
  if (!Scratch->Start("tables", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n")) kivfuzz::Broken("the board");
  if (!Scratch->Board.machine().IsRam(sim::kBiosAreaBase, sim::kBiosAreaSize)) kivfuzz::Broken("the BIOS area");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Byte 0 picks where the configuration table's SMBIOS entry points (0: the first "_SM_" on a
  // 16-byte step, none without one; else that 16-byte step); byte 1 the type, handle and sizes the
  // lookups ask for; the rest is the area from its start, zeros after the input.
  if (Size < 2) return 0;
  memset(Area, 0, sim::kBiosAreaSize);
  memcpy(Area, Data + 2, std::min<size_t>(Size - 2, sim::kBiosAreaSize));
  FoldPointers();

  uint64_t EntryPoint = 0;
  if (Data[0] == 0) {
    for (uint32_t At = 0; At + 4 <= sim::kBiosAreaSize && EntryPoint == 0; At += kStep)
      if (memcmp(Area + At, "_SM_", 4) == 0) EntryPoint = sim::kBiosAreaBase + At;
  } else {
    EntryPoint = sim::kBiosAreaBase + (Data[0] - 1u) * kStep;
    FoldAddress((Data[0] - 1u) * kStep + kSmbiosTableAddressOffset);
  }
  EFI_GUID Guid = SMBIOS_TABLE_GUID;
  Scratch->Board.firmware().AddConfigurationTable(Guid, reinterpret_cast<void *>(EntryPoint));
  (void)SmbiosInitialize(gImageHandle, gST);

  const uint8_t Selector = Data[1];
  const uint64_t LiveBlocks = Scratch->Board.firmware().pool().LiveBlocks();
  WalkSmbios(Selector & 0x80 ? kSmbiosAny : Selector, Selector);
  ReadEngineRecords(Selector);
  LookUpAdapterTables(Selector);
  if (Scratch->Board.firmware().pool().LiveBlocks() != LiveBlocks) kivfuzz::Broken("every firmware block is given back");
  return 0;
}
