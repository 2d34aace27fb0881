/*
 * Prepares the SPI controller from the flash descriptor and answers queries about it.
 * SpiInitFromDescriptor stores the controller base and the descriptor-valid bit, and
 * GetFlashSpecsFromDescriptor sizes each component and copies the descriptor's VSCC table.
 * SpiInitFromDescriptor then probes each component's part for its identifier and VSCC, and settles
 * on hardware sequencing or on software sequencing, programming the opcode menu itself when the
 * controller is not locked down. The query routines read the component and sequencing globals it
 * fills, and walk components and protected ranges with position counters kept between calls.
 */
#include "flash/spi_descriptor_setup.h"

#include <cstring>

#include "flash/descriptor_words.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/texts.h"

// Entries copied from the descriptor's VSCC table, with identifiers rearranged by TableIdentifier;
// DescriptorVsccCount holds the entry count the descriptor's map gives.
FlashPartDef DescriptorVsccTable[kDescriptorVsccTableMax];
uint32_t DescriptorVsccCount;

namespace {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kIdentifierMask = 0x00FFFFFF;
constexpr uint32_t kDensityBase = 512 * 1024;
constexpr uint32_t kDensityCodeMax = 7;  // 64 MB
// Bit 2 of a component's VSCC register selects a write granularity of 64 bytes; otherwise it is 1
// byte.
constexpr uint32_t kVsccWriteGranularity64 = 1u << 2;
constexpr uint8_t kGranularity64 = 64, kGranularity1 = 1;
constexpr uint8_t kNoEraseOpcode = 0xFF;
constexpr char kUnknownPartName[] = "<unknown>";
// The VSCC map word holds the table base in descriptor section units in bits 0-7 and the entry
// count in bits 9-15. Each entry is an identifier word followed by a VSCC word.
constexpr uint32_t kVsccMapBaseMask = 0xFF;
constexpr uint32_t kVsccMapCountShift = 9, kVsccMapCountMask = 0x7F;
constexpr uint32_t kVsccEntrySize = 8;
constexpr uint32_t kMaxComponents = 2;
constexpr uint32_t kSingleComponentReach = 0xFFFFFF;  // without a descriptor only 16 MB are addressed
constexpr uint32_t kBlock = 4096;
// A probe status accepted like 0, since the part record may still carry an identifier.
constexpr ToolStatus kPartNotListed = 338;

// The opcode types written without lock-down: bits 16-17 set, bits 18-19 = 0b10.
constexpr uint32_t kOptypeSetBits = 0x3u << 16;
constexpr uint32_t kOptypeSlot1Mask = 0x3u << 18;
constexpr uint32_t kOptypeSlot1Value = 0x2u << 18;

constexpr uint8_t kOpProgram = 0x02;
constexpr uint8_t kOpRead = 0x03;
constexpr uint8_t kOpWriteStatus = 0x01;
constexpr uint8_t kOpWriteEnable = 0x06;
constexpr uint8_t kOpEnableWriteStatus = 0x50;
constexpr uint8_t kOpReadStatus = 0x05;
// The menu the set-up writes: program in slot 0, read in 1, read status in 6, and the enable of
// the status write in the last slot, where it takes no other opcode's place.
constexpr uint32_t kMenuProgramSlot = 0, kMenuReadSlot = 1, kMenuReadStatusSlot = 6, kMenuEnableStatusSlot = 7;

constexpr uint32_t kProtectedRangeWalkEnd = kSpiProtectedRangeCount;

constexpr char kNoSequencingWarning[] =
    "\nThe SPI registers are write-protected, no valid flash descriptor was found, and the OPMENU register does not "
    "contain the correct command! Cannot access the flash!\n";

// The menu slot of each opcode as IsOpMenuUsable found it, or -1 when the opcode was not found.
struct OpcodeSlots {
  int8_t Program, Read, Erase, WriteStatus, WriteEnable, EnableWriteStatus;
};
OpcodeSlots Slots = {-1, -1, -1, -1, -1, -1};

// Taken turns 1 once a lock-down read succeeds; from then on Locked is returned without another
// read, even for a different base.
struct LockCache {
  int32_t Taken;
  int32_t Locked;
};
LockCache VsccLock, ConfigLock;

// Cursors of the index-0 walks of GetComponentIdAndVscc and GetProtectedRangeFields.
uint32_t ComponentPosition;
uint32_t ProtectedRangePosition;

// One 4-byte flash read through the controller; false on any failure.
bool ReadFlashWord(uint32_t Address, uint32_t *Word) {
  uint8_t Bytes[kWordSize] = {};
  // Calls SpiRunCycle directly, without the availability check, and assembles the bytes
  // little-endian whatever the host order.
  if (SpiRunCycle(Address, Bytes, kWordSize, CycleRead, 0, 0) != 0) return false;
  *Word = static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
          static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
  return true;
}

// The descriptor keeps identifiers in flash byte order (manufacturer first); the tool keeps the
// manufacturer in the high byte.
uint32_t TableIdentifier(uint32_t Word) {
  // Swaps the first and third bytes and drops the top byte: a word of 0x44332211 gives 0x112233.
  return (Word & 0xFF) << 16 | (Word & 0xFF00) | (Word >> 16 & 0xFF);
}

// Each register holds four menu slots: slot 6 is byte 2 of the second register, at shift 16.
uint8_t MenuByte(uint32_t Slot) {
  const uint32_t Word = SpiReadRegister(kSpiOpmenu + (Slot / kWordSize) * kWordSize);
  return static_cast<uint8_t>(Word >> (8 * (Slot % kWordSize)));
}

void SetMenuByte(uint32_t Slot, uint8_t Opcode) {
  const uint32_t Offset = kSpiOpmenu + (Slot / kWordSize) * kWordSize;
  const uint32_t Shift = 8 * (Slot % kWordSize);
  const uint32_t Word = SpiReadRegister(Offset);
  // Read-modify-write, so the other three slots of the register keep their opcodes.
  SpiWriteRegister(Offset, (Word & ~(0xFFu << Shift)) | static_cast<uint32_t>(Opcode) << Shift);
}

// Returns the first slot holding the opcode, or the last such slot when Last is set; -1 when no
// slot holds it.
int8_t SlotOf(uint8_t Opcode, bool Last) {
  int8_t Found = -1;
  for (uint32_t Slot = 0; Slot < kSpiOpmenuSlots; ++Slot) {
    if (MenuByte(Slot) != Opcode) continue;
    Found = static_cast<int8_t>(Slot);
    if (!Last) break;
  }
  return Found;
}

// Reads HSFSTS from physical memory at Base, not through SpiBase. A zero base or a failed read
// leaves the cache untaken: it returns the last cached value (0 at the start) and tries again on
// the next call.
int32_t LockDownBit(LockCache *Cache, uint32_t Base) {
  if (!Cache->Taken && Base != 0) {
    uint32_t Hsfsts = 0;
    if (ReadPhysicalMemory32(static_cast<uint64_t>(Base) + kSpiHsfsts, 1, &Hsfsts) == 0) {
      Cache->Locked = (Hsfsts & kHsfstsLockDown) ? 1 : 0;
      Cache->Taken = 1;
    }
  }
  return Cache->Locked;
}

// The identifier, the VSCC and the descriptor table's VSCC of component Index.
void DescribeComponent(uint32_t Index, uint32_t *Identifier, uint32_t *Vscc, uint32_t *TableVscc) {
  *Identifier = Components[Index].JedecId & kIdentifierMask;
  *Vscc = Components[Index].Vscc;
  // When no table entry matches, TableVscc keeps whatever the caller put in it.
  for (uint32_t Entry = 0; Entry < DescriptorVsccCount; ++Entry) {
    if ((DescriptorVsccTable[Entry].JedecId & kIdentifierMask) == *Identifier) {
      *TableVscc = DescriptorVsccTable[Entry].Vscc;
      return;
    }
  }
}

void ReadProtectedRange(uint32_t Range, uint32_t *BaseField, uint32_t *LimitField) {
  const uint32_t Word = SpiReadRegister(kSpiProtectedRange0 + kWordSize * Range);
  *BaseField = RegionBaseField(Word);
  *LimitField = RegionLimitField(Word);
}

}  // namespace

int32_t GetFlashSpecsFromDescriptor(uint32_t SignatureAddress) {
  // Returns 0 at once, changing nothing, unless hardware sequencing is in use and the descriptor
  // is valid.
  if (!HwSequencingInUse || !DescriptorValid) return 0;
  uint32_t Flmap0 = 0, ComponentWord = 0, VsccMap = 0;
  if (!ReadFlashWord(SignatureAddress + kFlmap0Offset, &Flmap0)) return 0;
  if (!ReadFlashWord(DescriptorComponentSection(Flmap0), &ComponentWord)) return 0;
  if (!ReadFlashWord(kDescriptorVsccMapAddress, &VsccMap)) return 0;

  // The count from FLMAP0 may exceed two; only the first two components are described.
  ComponentCount = DescriptorComponentCount(Flmap0);
  g_TotalFlashMemorySize = 0;
  for (uint32_t Index = 0; Index < ComponentCount && Index < kMaxComponents; ++Index) {
    const uint32_t Code = ComponentDensityCode(ComponentWord, Index);
    // 512 KB << 8 and above no longer fits the flash address space the controller has.
    if (Code > kDensityCodeMax) {
      // An out-of-range code discards every component and the total.
      ComponentCount = 0;
      g_TotalFlashMemorySize = 0;
      return 0;
    }
    FlashPartDef &Part = Components[Index];
    memset(Part.Name, 0, sizeof Part.Name);
    memcpy(Part.Name, kUnknownPartName, sizeof kUnknownPartName);
    Part.JedecId = 0;
    Part.WriteGranularity =
        (SpiReadRegister(kSpiVscc0 + kWordSize * Index) & kVsccWriteGranularity64) ? kGranularity64 : kGranularity1;
    // Code 3 gives 512 KB << 3 = 4 MB, which is added to the running flash total.
    Part.Size = kDensityBase << Code;
    g_TotalFlashMemorySize += Part.Size;
    Part.EraseOpcode = kNoEraseOpcode;
  }

  // A map word of 0x00000A10 gives a base of 0x10 units and (0xA10 >> 9) & 0x7F = 5 entries.
  const uint32_t TableBase = (VsccMap & kVsccMapBaseMask) * kDescriptorSectionUnit;
  const uint32_t Entries = VsccMap >> kVsccMapCountShift & kVsccMapCountMask;
  for (uint32_t Entry = 0; Entry < Entries && Entry < kDescriptorVsccTableMax; ++Entry) {
    uint32_t Identifier = 0, Vscc = 0;
    // A failed table read returns 0 with the component sizes and total already set.
    if (!ReadFlashWord(TableBase + kVsccEntrySize * Entry, &Identifier)) return 0;
    if (!ReadFlashWord(TableBase + kVsccEntrySize * Entry + kWordSize, &Vscc)) return 0;
    DescriptorVsccTable[Entry].JedecId = TableIdentifier(Identifier);
    DescriptorVsccTable[Entry].Vscc = Vscc;
  }
  DescriptorVsccCount = Entries;
  return 1;
}

// Returns the component count, or 0 when the specs cannot be read or the probe of the first part
// fails. When given, Start receives a 4 KB block index and Size receives component 0's size.
uint32_t SpiInitFromDescriptor(uint32_t SpiBaseAddress, uint32_t *Start, uint32_t *Size, uint32_t SignatureAddress) {
  SpiBase = SpiBaseAddress;
  DescriptorValid = (SpiReadRegister(kSpiHsfsts) & kHsfstsDescriptorValid) ? 1 : 0;
  memset(Components, 0, sizeof Components);
  // Set before the call below, which returns 0 unless hardware sequencing is in use.
  HwSequencingInUse = 1;
  ComponentCount = 0;
  uint32_t Total = 0;
  if (!GetFlashSpecsFromDescriptor(SignatureAddress)) return 0;

  // Each component is probed at the sum of the sizes before it, so component 1 is probed at
  // component 0's size.
  for (uint32_t Index = 0; Index < ComponentCount && Index < kMaxComponents; ++Index) {
    if (!DescriptorValid && (Index > 0 || Total > kSingleComponentReach)) break;
    FlashPartDef Part = {};
    const ToolStatus Status = GetInstalledDevice(Total, 1, &Part);
    // A part without an identifier leaves the component's identifier and VSCC at 0.
    if (Status == 0 || Status == kPartNotListed) {
      if (Part.JedecId != 0) {
        Components[Index].JedecId = Part.JedecId;
        // Component 0, and a second component with the same identifier, read VSCC1 and set Start
        // to 0. A different second part reads VSCC0 and sets Start to component 0's size in 4 KB
        // blocks: 2048 for an 8 MB part.
        const bool SameParts = ComponentCount == kMaxComponents && Index == 1 &&
                               Components[1].JedecId == Components[0].JedecId;
        uint32_t Register = kSpiVscc0;
        if (Index == 0 || SameParts) {
          Register = kSpiVscc1;
          if (Start != nullptr) *Start = 0;
        } else if (Start != nullptr) {
          *Start = Components[0].Size / kBlock;
        }
        Components[Index].Vscc = SpiReadRegister(Register);
      }
    } else if (Index == 0) {
      ComponentCount = 0;
      g_TotalFlashMemorySize = 0;
      PrintWithLevel(kPrintError, "\nError %d: ", static_cast<int>(Status));
      PrintWithLevel(kPrintError, "%s", GetErrorText(Status));
      PrintWithLevel(kPrintError, "%s", "\n");
      return 0;
    }
    if (Components[Index].Size != 0) {
      Total += Components[Index].Size;
      if (Index == 0 && Size != nullptr) *Size = Components[0].Size;
    }
  }

  if (DescriptorValid) {
    HwSequencingAvailable = 1;
  } else if (SpiReadRegister(kSpiHsfsts) & kHsfstsLockDown) {
    if (ComponentCount != 0 && IsOpMenuUsable()) {
      HwSequencingInUse = 0;
    } else {
      if (!HwSequencingAvailable) return 0;
      HwSequencingInUse = 1;
    }
  } else {
    // With the registers open, software sequencing is set up by writing the opcode types and the
    // menu: when OPTYPE reads back 0 after the clear, 0xB0000 is written.
    HwSequencingInUse = 0;
    SpiWriteRegister(kSpiOptype, 0);
    uint32_t Types = SpiReadRegister(kSpiOptype) | kOptypeSetBits;
    Types = (Types & ~kOptypeSlot1Mask) | kOptypeSlot1Value;
    SpiWriteRegister(kSpiOptype, Types);
    SetMenuByte(kMenuProgramSlot, kOpProgram);
    SetMenuByte(kMenuReadSlot, kOpRead);
    SetMenuByte(kMenuReadStatusSlot, kOpReadStatus);
    SetMenuByte(kMenuEnableStatusSlot, kOpEnableWriteStatus);
  }
  return ComponentCount;
}

// Write enable and the status-write enable take their last slot, the others their first. The erase
// opcode searched for is component 0's. The status-write enable is located but not required.
int32_t IsOpMenuUsable() {
  Slots.Program = SlotOf(kOpProgram, false);
  Slots.Read = SlotOf(kOpRead, false);
  Slots.Erase = SlotOf(Components[0].EraseOpcode, false);
  Slots.WriteStatus = SlotOf(kOpWriteStatus, false);
  Slots.WriteEnable = SlotOf(kOpWriteEnable, true);
  Slots.EnableWriteStatus = SlotOf(kOpEnableWriteStatus, true);
  // Without any of these the flash cannot be programmed through the menu.
  const bool Usable = Slots.Program >= 0 && Slots.Read >= 0 && Slots.Erase >= 0 && Slots.WriteStatus >= 0 &&
                      Slots.WriteEnable >= 0;
  return Usable ? 1 : 0;
}

int32_t FindOpcodeSlot(uint8_t Opcode) { return SlotOf(Opcode, false); }

// Without hardware sequencing, prints the warning and returns 1 instead of running the cycle.
ToolStatus SpiRunCycleIfAvailable(uint32_t Address, uint8_t *Buffer, uint32_t Length, CycleKind Kind,
                                  int32_t ProgressFlag, int32_t VerifyingFlag) {
  if (HwSequencingAvailable) return SpiRunCycle(Address, Buffer, Length, Kind, ProgressFlag, VerifyingFlag);
  PrintWithLevel(kPrintWarning, "%s", kNoSequencingWarning);
  return 1;
}

// Index 0 walks the components: with two components, successive calls return 1, 2, then 0, and the
// 0 also rewinds the walk. An index n above 0 describes component n-1 directly and returns n, or
// returns 0 past the last component.
uint32_t GetComponentIdAndVscc(uint32_t Index, uint32_t *Identifier, uint32_t *Vscc, uint32_t *TableVscc) {
  if (Identifier == nullptr || Vscc == nullptr || TableVscc == nullptr) return 0;
  if (Index == 0) {
    if (ComponentPosition < ComponentCount && ComponentPosition < kMaxComponents) {
      DescribeComponent(ComponentPosition, Identifier, Vscc, TableVscc);
      return ++ComponentPosition;
    }
    ComponentPosition = 0;
    return 0;
  }
  if (Index > ComponentCount || Index > kMaxComponents) return 0;
  DescribeComponent(Index - 1, Identifier, Vscc, TableVscc);
  return Index;
}

// Returns 1 only when the bit reads clear; a failed read gives 0, the same as a set bit.
int32_t SpiIsHsfstsBit13Clear(uint32_t SpiBaseAddress) {
  uint32_t Hsfsts = 0;
  if (ReadPhysicalMemory32(static_cast<uint64_t>(SpiBaseAddress) + kSpiHsfsts, 1, &Hsfsts) != 0) return 0;
  return (Hsfsts & kHsfstsBit13) ? 0 : 1;
}

// Both read the same lock-down bit of HSFSTS but cache it separately, so each one stops reading
// the hardware after its first successful read.
int32_t SpiIsVsccLocked(uint32_t SpiBaseAddress) { return LockDownBit(&VsccLock, SpiBaseAddress); }
int32_t SpiIsConfigLocked(uint32_t SpiBaseAddress) { return LockDownBit(&ConfigLock, SpiBaseAddress); }

// Works like GetComponentIdAndVscc over the protected range registers. Index 0 walks them,
// returning 1 up to the range count, then 0; an index n reads range n-1.
uint32_t GetProtectedRangeFields(uint32_t Index, uint32_t *BaseField, uint32_t *LimitField) {
  if (BaseField == nullptr || LimitField == nullptr) return 0;
  if (Index == 0) {
    if (ProtectedRangePosition < kProtectedRangeWalkEnd) {
      ReadProtectedRange(ProtectedRangePosition, BaseField, LimitField);
      return ++ProtectedRangePosition;
    }
    ProtectedRangePosition = 0;
    return 0;
  }
  if (Index > kSpiProtectedRangeCount) return 0;
  ReadProtectedRange(Index - 1, BaseField, LimitField);
  return Index;
}

// Puts VSCC0's low half in the low 16 bits and VSCC1's low half above it: VSCC0 0xAAAA1234 and
// VSCC1 0x00005678 give 0x56781234.
uint32_t GetVsccRegisterPair(uint32_t *Pair) {
  constexpr uint32_t kLowHalf = 0xFFFF;
  constexpr uint32_t kHighShift = 16;
  const uint32_t Value = (SpiReadRegister(kSpiVscc0) & kLowHalf) | SpiReadRegister(kSpiVscc1) << kHighShift;
  if (Pair != nullptr) *Pair = Value;
  return Value;
}

// Clears only this file's state; Components, ComponentCount and the sequencing flags keep their
// values.
void ResetDescriptorSetupForTests() {
  memset(DescriptorVsccTable, 0, sizeof DescriptorVsccTable);
  DescriptorVsccCount = 0;
  Slots = {-1, -1, -1, -1, -1, -1};
  VsccLock = {};
  ConfigLock = {};
  ComponentPosition = 0;
  ProtectedRangePosition = 0;
}
