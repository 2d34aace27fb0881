/*
 * Finds firmware tables in low physical memory by mapping each range through the OS layer, reading
 * it with the CPU helpers and unmapping it before returning. The ACPI root pointer is sought at
 * 16-byte steps from 0xE0000 over 0x20000 bytes. The root table it names is walked for "MCFG",
 * whose first base is cached for building PCI Express configuration addresses, or for "ASF!".
 * SMBIOS and "$PIR" are sought in the same window. The iSCSI boot table is sought between 0xA0000
 * and 0x100000 in probe-sized chunks, and its two NIC entries are matched against an adapter's
 * bus, device and function.
 */
#include "platform/adl_tables.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "uefi/cpu.h"

// Set together with AdlMcfgBaseFound, and only after a nonzero base is found, so a failed search
// is repeated on the next request.
uint32_t AdlMcfgBaseAddress;
bool AdlMcfgBaseFound;

namespace {

constexpr uint64_t kScanStep = 16;
constexpr char kRsdpSignature[] = "RSD PTR ";
constexpr uint32_t kRsdpSignatureSize = 8;
constexpr uint32_t kRsdpRsdtAddress = 16;
constexpr uint32_t kTableHeaderSize = 36;
constexpr uint32_t kTableLength = 4;
constexpr uint32_t kSignatureSize = 4;
// 52 bytes reach past offset 44, where the first allocation entry's base address starts; only its
// low 32 bits are read.
constexpr uint32_t kMcfgCopySize = 52;
constexpr uint32_t kMcfgFirstBase = 44;
constexpr uint32_t kSmbiosAnchor = 0x5F4D535Fu;  // "_SM_"
constexpr uint32_t kSmbiosTableLength = 0x16;
constexpr uint32_t kSmbiosTableAddress = 0x18;
constexpr uint32_t kPirTableSize = 6;
constexpr uint32_t kPirSizeMultiple = 16;
constexpr uint64_t kIbftScanStart = 0xA0000;
constexpr uint64_t kIbftScanEnd = 0x100000;
// 0x100000 − 0xA0000 = 0x60000, so the first probe tries to map the whole iBFT range as one chunk.
constexpr uint32_t kIbftFirstChunk = 0x60000;
constexpr uint32_t kIbftHeaderCopy = 48;
constexpr uint32_t kIbftOemId = 10;
constexpr uint32_t kIbftOemTableId = 16;
constexpr uint32_t kIbftOemTableIdSize = 8;
constexpr char kIbftOemIdWanted[] = "BRENZ";
// Offsets in the copied iBFT of the two NIC words, each decoded as bus << 8 | device << 3 |
// function.
constexpr uint32_t kIbftNic1 = 248;
constexpr uint32_t kIbftNic2 = 408;

enum class RsdtSearch { kMcfg, kAsf };

AdlStatus NotImplemented() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0003, "Not Implemented"); }
AdlStatus NotEnoughSpace() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x0002, "Not enough space"); }
AdlStatus NoRsdp() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x1001, "RSDP BIOS Table was not found"); }
AdlStatus NoAcpiTable() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x1002, "ACPI BIOS Table was not found");
}

// Copies physical memory through a mapping of just that range.
bool CopyPhysical(uint64_t Physical, void *Buffer, uint32_t Length) {
  uint64_t Virtual = 0;
  uint32_t Mapped = Length;
  if (AdlOsMapPhysicalMemory(&Virtual, Physical, &Mapped) != ADL_SUCCESS) {
    return false;
  }
  CpuReadPhysical(Virtual, Buffer, Length);
  AdlOsUnmapPhysicalMemory(Virtual, Physical, Mapped);
  return true;
}

uint32_t Dword(const uint8_t *Bytes, uint32_t Offset) {
  uint32_t Value;
  memcpy(&Value, Bytes + Offset, sizeof(Value));
  return Value;
}

uint16_t Word(const uint8_t *Bytes, uint32_t Offset) {
  uint16_t Value;
  memcpy(&Value, Bytes + Offset, sizeof(Value));
  return Value;
}

// The walk over the root table shared by the "MCFG" and "ASF!" searches; each traces in its own
// words. The result is the MCFG base or the "ASF!" table's address.
uint64_t WalkRsdt(RsdtSearch Search, uint64_t Start, uint32_t *AsfLength) {
  bool Mcfg = Search == RsdtSearch::kMcfg;
  // Returns 0 for not found and for every failure, whether the root pointer, the root table
  // header, the allocation or a copy fails.
  uint64_t Rsdp = AdlFindRsdp(Start);
  if (Rsdp == 0) {
    if (!Mcfg) {
      AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Rsdp entry not found in SMBIOS table\n");
    }
    return 0;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_PCI, "%s", Mcfg ? "Rsdp entry found in SMBIOS table!!\n" : "Rsdp entry found in SMBIOS table\n");
  uint32_t RsdtAddress = _AdlReadDword(Rsdp + kRsdpRsdtAddress);
  AdlDebugPrint(ADL_DEBUG_MASK_PCI, "the physical addres for RSD table is 0x%x\n", RsdtAddress);
  uint8_t Header[kTableHeaderSize];
  // The header is copied and its signature checked first, so the length field is only trusted from
  // a real "RSDT".
  if (!CopyPhysical(RsdtAddress, Header, sizeof(Header)) || memcmp(Header, "RSDT", kSignatureSize) != 0) {
    if (Mcfg) {
      AdlDebugPrint(ADL_DEBUG_MASK_PCI, "RSDT signature does not match\n");
    }
    return 0;
  }
  uint32_t Length = Dword(Header, kTableLength);
  // A length short of the header lists no table (the count would wrap).
  uint32_t Entries = Length < kTableHeaderSize ? 0 : (Length - kTableHeaderSize) / 4;
  if (Mcfg) {
    AdlDebugPrint(ADL_DEBUG_MASK_PCI, "max entries in hex %x\n", Entries);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_PCI, "max entries 0x%x\n", Entries);
  }
  // A length of 44 gives (44 − 36) / 4 = 2 entries; a bare 36-byte header gives none and the walk
  // stops before allocating.
  if (Entries == 0) {
    return 0;
  }
  uint8_t *Rsdt = (uint8_t *)AdlOsAllocateMemory(Length, __FILE__, __LINE__);
  if (Rsdt == nullptr) {
    return 0;
  }
  uint64_t Result = 0;
  if (CopyPhysical(RsdtAddress, Rsdt, Length)) {
    for (uint32_t Index = 0; Index < Entries; Index++) {
      uint32_t Entry = Dword(Rsdt, kTableHeaderSize + 4 * Index);
      if (Mcfg) {
        AdlDebugPrint(ADL_DEBUG_MASK_PCI, "The physical address of Entry no. %d is 0x%08x\n", (int)Index, Entry);
      } else {
        AdlDebugPrint(ADL_DEBUG_MASK_PCI, "The physical address of Entry no. %d is %08x\n", (int)Index, Entry);
      }
      char Signature[kSignatureSize];
      if (!CopyPhysical(Entry, Signature, kSignatureSize) || Signature[0] == 0) {
        continue;
      }
      AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Some signature found\n");
      if (Mcfg) {
        if (memcmp(Signature, "MCFG", kSignatureSize) == 0) {
          uint8_t Table[kMcfgCopySize];
          if (CopyPhysical(Entry, Table, sizeof(Table))) {
            Result = Dword(Table, kMcfgFirstBase);
          }
          // The first "MCFG" ends the walk even when its copy fails, which leaves the result 0.
          break;
        }
      } else if (memcmp(Signature, "ASF!", kSignatureSize) == 0) {
        // For "ASF!" the table's own address is the result, and its length comes from offset 4
        // through a separate mapping.
        Result = Entry;
        if (AsfLength != nullptr) {
          *AsfLength = _AdlReadDword(Entry + kTableLength);
        }
        break;
      } else {
        AdlDebugPrint(ADL_DEBUG_MASK_PCI, "ASF signature doesnt match.\n");
      }
    }
  }
  AdlOsFreeMemory(Rsdt, __FILE__, __LINE__);
  return Result;
}

// Compares the iBFT word's bus, device and function with the location word's; the segment is not
// compared. For example 0x0312 decodes to bus 3, device 2, function 2.
bool BusDeviceFunctionMatches(uint16_t Word, uint32_t LocationWord) {
  return ((Word >> 8) & 0xFF) == ADL_LOCATION_BUS(LocationWord) && ((Word >> 3) & 0x1F) == ADL_LOCATION_DEVICE(LocationWord) &&
         (Word & 0x7) == ADL_LOCATION_FUNCTION(LocationWord);
}

}  // namespace

// Address 0 is answered with 0 without mapping anything; a failed copy also yields 0, so callers
// cannot tell it from a stored zero.
uint32_t _AdlReadDword(uint64_t Address) {
  if (Address == 0) {
    return 0;
  }
  uint32_t Value = 0;
  CopyPhysical(Address, &Value, sizeof(Value));
  return Value;
}

// Each 16-byte step is mapped on its own, up to 0x20000 / 16 = 8192 mappings when no signature is
// found; the physical address of the match is returned.
uint64_t AdlFindRsdp(uint64_t Start) {
  for (uint64_t Address = Start; Address < Start + ADL_LEGACY_SCAN_LENGTH; Address += kScanStep) {
    char Bytes[kRsdpSignatureSize];
    if (CopyPhysical(Address, Bytes, sizeof(Bytes)) && memcmp(Bytes, kRsdpSignature, kRsdpSignatureSize) == 0) {
      return Address;
    }
  }
  return 0;
}

uint32_t _AdlFindMcfgBaseAddress(uint64_t Start) { return (uint32_t)WalkRsdt(RsdtSearch::kMcfg, Start, nullptr); }

uint64_t _AdlFindAsfTable(uint32_t *Length, uint64_t Start) { return WalkRsdt(RsdtSearch::kAsf, Start, Length); }

AdlStatus AdlGetPciExpressConfigAddress(const AdlDeviceLocation *Location, uint32_t *Address) {
  if (Location == nullptr || Address == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  // After the first success the cached base is reused and the root table is not walked again.
  if (AdlMcfgBaseFound) {
    AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Mcfg ACPI table Base Address was already found = %X\n", AdlMcfgBaseAddress);
  } else {
    uint32_t Base = _AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START);
    if (Base == 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Mcfg ACPI table not found\n");
      return NoAcpiTable();
    }
    AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Mcfg ACPI table Base Address = %X\n", Base);
    AdlMcfgBaseAddress = Base;
    AdlMcfgBaseFound = true;
  }
  // Each function gets 4 KiB: base 0xE0000000 with bus 2, device 3, function 1 gives 0xE0000000 |
  // 0x200000 | 0x18000 | 0x1000 = 0xE0219000.
  uint32_t Word = Location->LocationWord;
  *Address = AdlMcfgBaseAddress | (uint32_t)ADL_LOCATION_BUS(Word) << 20 | (uint32_t)ADL_LOCATION_DEVICE(Word) << 15 |
             (uint32_t)ADL_LOCATION_FUNCTION(Word) << 12;
  AdlDebugPrint(ADL_DEBUG_MASK_PCI, "PCI-E Base Address for current adapter = %X\n", *Address);
  return ADL_SUCCESS;
}

AdlStatus AdlIsMcfgTablePresent(void) {
  // Searches afresh on every call, neither reading nor setting the cached base; a missing root
  // pointer is reported apart from a missing table.
  if (AdlFindRsdp(ADL_LEGACY_SCAN_START) == 0) {
    return NoRsdp();
  }
  if (_AdlFindMcfgBaseAddress(ADL_LEGACY_SCAN_START) != 0) {
    return ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_PCI, "Mcfg table not found\n");
  return NoAcpiTable();
}

AdlStatus AdlIsAsfTablePresent(void) {
  if (AdlFindRsdp(ADL_LEGACY_SCAN_START) == 0) {
    return NoRsdp();
  }
  // Same order as the MCFG check: no root pointer gives the RSDP status, no "ASF!" entry the ACPI
  // status.
  return _AdlFindAsfTable(nullptr, ADL_LEGACY_SCAN_START) != 0 ? ADL_SUCCESS : NoAcpiTable();
}

uint64_t AdlFindSmbiosEntryPoint(void) {
  uint64_t Virtual = 0;
  uint32_t Length = ADL_LEGACY_SCAN_LENGTH;
  if (AdlOsMapPhysicalMemory(&Virtual, ADL_LEGACY_SCAN_START, &Length) != ADL_SUCCESS) {
    return 0;
  }
  uint64_t Found = 0;
  for (uint64_t Offset = 0; Offset < ADL_LEGACY_SCAN_LENGTH; Offset += kScanStep) {
    if (CpuReadPhysical32(Virtual + Offset) == kSmbiosAnchor) {
      Found = ADL_LEGACY_SCAN_START + Offset;
      break;
    }
  }
  AdlOsUnmapPhysicalMemory(Virtual, ADL_LEGACY_SCAN_START, Length);
  return Found;
}

AdlStatus AdlGetSmbiosTable(uint8_t *EntryPoint, void *Buffer, uint32_t *Length) {
  // Stays Not Implemented for a missing entry point or a failed copy; the anchor is sought before
  // EntryPoint is checked, so a null EntryPoint is only reported once an anchor exists.
  AdlStatus Status = NotImplemented();
  uint64_t Anchor = AdlFindSmbiosEntryPoint();
  if (Anchor == 0) {
    return Status;
  }
  if (EntryPoint == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  // The 31-byte entry point is copied out before any buffer check, so passing neither Buffer nor
  // Length just fetches it.
  if (!CopyPhysical(Anchor, EntryPoint, ADL_SMBIOS_ENTRY_POINT_SIZE)) {
    return Status;
  }
  uint32_t TableAddress = Dword(EntryPoint, kSmbiosTableAddress);
  uint32_t TableLength = Word(EntryPoint, kSmbiosTableLength);
  if (Buffer == nullptr && Length == nullptr) {
    return ADL_SUCCESS;
  }
  if (Buffer == nullptr) {
    *Length = TableLength;
    return NotEnoughSpace();
  }
  if (Length == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  // A short buffer gets the needed size back: table length 0x0A00 with *Length 0x800 sets *Length
  // to 0x0A00 and returns Not enough space.
  if (*Length < TableLength) {
    *Length = TableLength;
    return NotEnoughSpace();
  }
  if (!CopyPhysical(TableAddress, Buffer, TableLength)) {
    return Status;
  }
  *Length = TableLength;
  return ADL_SUCCESS;
}

// Takes a mapped start and returns an address in that mapping, which callers read directly; a size
// of 0x80 passes, being above the 32-byte header and a multiple of 16.
uint64_t _AdlFindPirTable(uint64_t MappedStart) {
  for (uint64_t Offset = 0; Offset < ADL_LEGACY_SCAN_LENGTH; Offset += kScanStep) {
    uint64_t Address = MappedStart + Offset;
    char Signature[kSignatureSize];
    CpuReadPhysical(Address, Signature, sizeof(Signature));
    if (memcmp(Signature, "$PIR", kSignatureSize) != 0) {
      continue;
    }
    uint32_t Size = CpuReadPhysical16(Address + kPirTableSize);
    if (Size <= ADL_PIR_HEADER_SIZE || Size % kPirSizeMultiple != 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_PCI, "IRQ table size of %d bytes not valid.\n", (int)Size);
      continue;
    }
    return Address;
  }
  return 0;
}

AdlStatus AdlGetPciIrqRoutingTable(void *Buffer, uint32_t *Length) {
  // Set first so that a failed header allocation returns it; it is replaced by the mapping status
  // and then by the outcome.
  AdlStatus Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2013, "Resource allocation failed");
  uint8_t *Header = (uint8_t *)AdlOsAllocateMemory(ADL_PIR_HEADER_SIZE, __FILE__, __LINE__);
  if (Header == nullptr) {
    return Status;
  }
  uint64_t Virtual = 0;
  uint32_t Mapped = ADL_LEGACY_SCAN_LENGTH;
  Status = AdlOsMapPhysicalMemory(&Virtual, ADL_LEGACY_SCAN_START, &Mapped);
  if (Status != ADL_SUCCESS) {
    AdlOsFreeMemory(Header, __FILE__, __LINE__);
    return Status;
  }
  uint64_t Table = _AdlFindPirTable(Virtual);
  if (Table == 0) {
    Status = NotImplemented();
  } else {
    CpuReadPhysical(Table, Header, ADL_PIR_HEADER_SIZE);
    uint32_t Size = Word(Header, kPirTableSize);
    // Length is checked before Buffer, so *Length 0 with a null Buffer returns the size with Not
    // enough space, which serves as a size query.
    if (Length == nullptr) {
      Status = ADL_INVALID_PARAMETER;
    } else if (*Length < Size) {
      *Length = Size;
      Status = NotEnoughSpace();
    } else if (Buffer == nullptr) {
      *Length = Size;
      Status = ADL_INVALID_PARAMETER;
    } else {
      *Length = Size;
      CpuReadPhysical(Table, Buffer, Size);
      Status = ADL_SUCCESS;
    }
  }
  AdlOsFreeMemory(Header, __FILE__, __LINE__);
  AdlOsUnmapPhysicalMemory(Virtual, ADL_LEGACY_SCAN_START, Mapped);
  return Status;
}

uint64_t _AdlFindIscsiBootTableInChunk(uint64_t ChunkAddress, uint32_t ChunkSize) {
  uint64_t Virtual = 0;
  uint32_t Mapped = ChunkSize;
  // Chunks of 470 bytes or less are refused, because the loop bound ChunkSize − 470 would wrap
  // below zero.
  if (ChunkSize <= ADL_IBFT_COPY_SIZE || AdlOsMapPhysicalMemory(&Virtual, ChunkAddress, &Mapped) != ADL_SUCCESS) {
    return 0;
  }
  uint64_t Found = 0;
  // Matches are only taken where a full 470-byte table still fits in the chunk: a 0x60000 chunk is
  // scanned up to offset 0x5FE20.
  for (uint32_t Offset = 0; Offset < ChunkSize - ADL_IBFT_COPY_SIZE; Offset += kScanStep) {
    char Signature[kSignatureSize];
    CpuReadPhysical(Virtual + Offset, Signature, sizeof(Signature));
    if (memcmp(Signature, "iBFT", kSignatureSize) != 0) {
      continue;
    }
    AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "Found a match for the table's signature. Checking for BRENZ OEM ID\n");
    uint8_t Header[kIbftHeaderCopy];
    CpuReadPhysical(Virtual + Offset, Header, sizeof(Header));
    // Only the first five OEM ID bytes are compared, without a terminating NUL; a signature with
    // another OEM ID is logged and the scan continues.
    if (memcmp(Header + kIbftOemId, kIbftOemIdWanted, sizeof(kIbftOemIdWanted) - 1) == 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "OEM ID Matched. Returning address of the table.\n");
      Found = ChunkAddress + Offset;
      break;
    }
    // The field need not end in a NUL.
    char OemTableId[kIbftOemTableIdSize + 1] = {};
    memcpy(OemTableId, Header + kIbftOemTableId, kIbftOemTableIdSize);
    AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "OEM ID did not match (%s)\n", OemTableId);
  }
  AdlOsUnmapPhysicalMemory(Virtual, ChunkAddress, Mapped);
  return Found;
}

uint64_t AdlFindIscsiBootTable(void) {
  // Registered before the search so that its text can be looked up whatever the search finds.
  (void)AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8004, "Memory Mapping Failed");
  // The probe halves from 0x60000 through 0x30000, 0x18000 and so on to 0x300; the next half,
  // 0x180, is not above 470, so if none maps the loop ends with Mapped false.
  uint32_t ChunkSize = kIbftFirstChunk;
  bool Mapped = false;
  while (ChunkSize > ADL_IBFT_COPY_SIZE) {
    uint64_t Virtual = 0;
    uint32_t Length = ChunkSize;
    // The probe mapping is released at once; it only fixes the chunk size, and each chunk is
    // mapped again by the scan.
    if (AdlOsMapPhysicalMemory(&Virtual, kIbftScanStart, &Length) == ADL_SUCCESS) {
      AdlOsUnmapPhysicalMemory(Virtual, kIbftScanStart, Length);
      Mapped = true;
      break;
    }
    ChunkSize /= 2;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "Scanning low mem for iBFT table in %d byte chunks\n", (int)ChunkSize);
  if (!Mapped) {
    AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "AdlMmapFailed, cannot look for iSCSI table\n");
    return 0;
  }
  // When the first probe succeeds this loop runs once over the whole range; smaller chunks step
  // through it up to 0x100000 − 470.
  for (uint64_t Chunk = kIbftScanStart; Chunk < kIbftScanEnd - ADL_IBFT_COPY_SIZE; Chunk += ChunkSize) {
    uint64_t Found = _AdlFindIscsiBootTableInChunk(Chunk, ChunkSize);
    if (Found != 0) {
      AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "Found iSCSI table at address 0x%08x\n", (uint32_t)Found);
      return Found;
    }
  }
  return 0;
}

bool AdlIsIscsiBootAdapter(const uint32_t *LocationWord) {
  if (LocationWord == nullptr) {
    return false;
  }
  uint8_t *Table = (uint8_t *)AdlOsAllocateMemory(ADL_IBFT_COPY_SIZE, __FILE__, __LINE__);
  if (Table == nullptr) {
    return false;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "Testing adapter for iSCSI boot\n");
  bool Matched = false;
  uint64_t Address = AdlFindIscsiBootTable();
  if (Address != 0 && CopyPhysical(Address, Table, ADL_IBFT_COPY_SIZE)) {
    AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "Table was found. Comparing bus/dev/funcs.\n");
    static const struct {
      uint32_t Offset;
      const char *Trace;
    } kNics[] = {{kIbftNic1, "Testing against nic 1 @ b/d/f = %d/%d/%d\n"},
                 {kIbftNic2, "Testing against nic 2 @ b/d/f = %d/%d/%d\n"},
                 {0, nullptr}};
    for (int Nic = 0; kNics[Nic].Trace != nullptr && !Matched; Nic++) {
      uint16_t NicWord = Word(Table, kNics[Nic].Offset);
      AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, kNics[Nic].Trace, (NicWord >> 8) & 0xFF, (NicWord >> 3) & 0x1F, NicWord & 0x7);
      Matched = BusDeviceFunctionMatches(NicWord, *LocationWord);
    }
    AdlDebugPrint(ADL_DEBUG_MASK_ISCSI, "iSCSI table was %s\n", Matched ? "Found" : "Not Found");
  }
  AdlOsFreeMemory(Table, __FILE__, __LINE__);
  return Matched;
}
