// The SPI host controller driver: one cycle engine under read, write, block erase and
// identification, with the end-of-flash and access checks in front of them.
#include "flash/spi_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flash/descriptor_words.h"
#include "flash/regions.h"
#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

// Physical base of the controller's registers. SpiReadRegister and SpiWriteRegister add every
// offset to it, so SpiControllerInit sets it before its first register access.
uint32_t SpiBase = 0;
// Copy of the HSFSTS descriptor-valid bit, taken at init. While it is 0, PastFlashEnd never
// reports an overrun and SpiCheckAccess skips the FRACC check.
uint32_t DescriptorValid = 0;
uint32_t HwSequencingAvailable = 0;
// SpiRead, SpiWrite and SpiEraseBlock return 320 unless this is exactly 1. SpiControllerInit sets
// both flags only when the descriptor is valid.
uint32_t HwSequencingInUse = 0;
// Up to two identified chips, of which the first ComponentCount entries are filled. An address at
// or past Components[0].Size belongs to component 1.
FlashPartDef Components[2] = {};
uint32_t ComponentCount = 0;
uint32_t g_TotalFlashMemorySize = 0;
uint32_t g_AvailableSpiMemory = 0;

namespace {

constexpr uint32_t kUnit4K = 4096;
constexpr uint32_t kUnit64K = 65536;
constexpr uint32_t kWritePage = 256;
// Only the low 27 bits of an address reach the flash address register; the register's upper bits
// are written back as read.
constexpr uint32_t kFlashAddressMask = 0x07FFFFFF;

// Regions whose host access the controller's FRACC register grants; the others need no bit.
constexpr uint32_t kFraccCheckedRegions = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4);

// Caps the platform's region count so that the Regions array and the Touched bit mask in
// SpiCheckAccess never index past kRegionWordCount.
uint32_t RegionCountForController() { return std::min<uint32_t>(GetFlashRegionCount(), kRegionWordCount); }

// Waits until none of Bits is set (WaitClear) or any of them is set. 337 after the time limit, or
// when the time cannot be taken at all: never poll without bound.
ToolStatus WaitForHsfsts(uint32_t Bits, bool WaitClear, uint32_t *Status, const char *TimeoutText) {
  // Status keeps the last HSFSTS value read, so the caller sees the error bits of the same read
  // that ended the wait. If the start time could not be taken, the first poll that does not
  // already meet the condition returns 337 without waiting.
  TimeStamp Start = {};
  const ToolStatus TimerStatus = StartTimer(&Start);
  for (;;) {
    *Status = SpiReadRegister(kSpiHsfsts);
    const bool Set = (*Status & Bits) != 0;
    // With WaitClear true the loop ends on the first read where no bit of Bits is set; with it
    // false, on the first read where one is.
    if (Set != WaitClear) return 0;
    TimeStamp Now = {};
    uint64_t Elapsed = 0;
    if (TimerStatus != 0 || StartTimer(&Now) != 0 || GetElapsedMilliseconds(&Start, &Now, &Elapsed) != 0 ||
        Elapsed > kSpiCycleTimeoutMs) {
      PrintWithLevel(kPrintVerboseWarning, "%s", TimeoutText);
      return 337;
    }
  }
}

// Each line ends in a carriage return, so each call overwrites the last one. Erase cycles print
// nothing and skip the flush.
void PrintCycleProgress(CycleKind Kind, int32_t VerifyingFlag, uint32_t Address, uint32_t Done, uint32_t Total,
                        float Percent) {
  const int DoneKb = static_cast<int>(Done / 1024);
  const int TotalKb = static_cast<int>(Total / 1024);
  const double Shown = Percent;
  switch (Kind) {
    case CycleRead:
      if (VerifyingFlag) {
        PrintWithLevel(kPrintNormal, "- Verifying Flash [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r",
                       static_cast<unsigned long>(Address), DoneKb, TotalKb, Shown);
      } else {
        PrintWithLevel(kPrintNormal, "- Reading Flash [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r",
                       static_cast<unsigned long>(Address), DoneKb, TotalKb, Shown);
      }
      break;
    case CycleWrite:
      PrintWithLevel(kPrintNormal, "- Programming Flash [0x%07X] %5dKB of %5dKB - %3.0f percent complete.\r",
                     static_cast<unsigned>(Address), DoneKb, TotalKb, Shown);
      break;
    case CycleJedecId:
      PrintWithLevel(kPrintNormal, "- SPI Flash Operation [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r",
                     static_cast<unsigned long>(Address), DoneKb, TotalKb, Shown);
      break;
    case CycleErase:
      return;
  }
  fflush(stdout);
}

// The percent line of one call: printed for the first step and then once per whole percent.
struct CycleProgress {
  // Done never exceeds Total, so Percent stays at or below 100 and the whole percent fits in a
  // byte. Example: with Total 1000, Done 3 prints 0 percent, Done 5 to 9 print nothing, and Done
  // 10 prints 1 percent.
  bool Printed = false;
  uint8_t LastPercent = 0;

  void Step(int32_t Enabled, CycleKind Kind, int32_t VerifyingFlag, uint32_t Address, uint32_t Done,
            uint32_t Total) {
    if (!Enabled || Total == 0) return;
    const float Percent = static_cast<float>(Done) * 100.0f / static_cast<float>(Total);
    const auto Whole = static_cast<uint8_t>(static_cast<int>(Percent));
    if (Printed && Whole <= LastPercent) return;
    Printed = true;
    LastPercent = Whole;
    PrintCycleProgress(Kind, VerifyingFlag, Address, Done, Total, Percent);
  }
};

// End is taken in 64 bits, so a last byte of 0xFFFFFFFF does not wrap to 0. The same decoding
// serves FREG words and protected-range words.
bool InSpan(uint64_t Address, uint32_t Word) {
  const uint64_t Base = RegionBase(Word);
  const uint64_t End = static_cast<uint64_t>(RegionLastByte(Word)) + 1;
  return Address >= Base && Address < End;
}

bool PastFlashEnd(uint32_t Address, uint32_t Length) {
  // The sum is taken in 64 bits. Example: Address 0xFFFFF000 with Length 0x2000 is past a 16 MB
  // end instead of wrapping to 0x1000.
  return DescriptorValid != 0 && static_cast<uint64_t>(Address) + Length > g_TotalFlashMemorySize;
}

// The 4 KB unit a small-block erase took apart, kept until the unit is whole again. When a cycle
// fails after the unit was erased, the caller's retry must put back the bytes read before that
// erase, not whatever is left in the unit by then.
struct SmallBlockUnit {
  // Valid is set once a unit's original bytes are saved. It is cleared only after the rewritten
  // unit reads back as expected, so a failed attempt leaves the first copy in place for the retry.
  uint32_t Valid;
  uint32_t Start;
  uint8_t Bytes[kUnit4K];
};
SmallBlockUnit PendingUnit = {};

// An erase block smaller than the controller's 4 KB erase step: erase the 4 KB unit and put back
// every byte of it outside the requested block, so only the block itself ends up erased. The unit
// is read back; anything but the expected bytes is a failed erase.
ToolStatus EraseSmallBlock(uint32_t Address, uint32_t BlockSize) {
  // Example: Address 0x1300 with BlockSize 0x100 gives UnitStart 0x1000. Bytes 0x300-0x3FF of the
  // copy become 0xFF, and the other 3840 bytes are written back as saved.
  const uint32_t UnitStart = Address & ~(kUnit4K - 1);
  // A retry on the same unit reuses the saved copy. A call for a different unit replaces it.
  if (!PendingUnit.Valid || PendingUnit.Start != UnitStart) {
    if (SpiRunCycle(UnitStart, PendingUnit.Bytes, kUnit4K, CycleRead, 0, 0) != 0) return 317;
    PendingUnit.Valid = 1;
    PendingUnit.Start = UnitStart;
  }
  uint8_t Unit[kUnit4K];
  memcpy(Unit, PendingUnit.Bytes, kUnit4K);
  memset(Unit + (Address - UnitStart), 0xFF, BlockSize);
  // The erase leaves the whole unit at 0xFF, and the write cycle skips 0xFF bytes at each chunk
  // start, so only the bytes that differ from 0xFF get programmed.
  if (SpiRunCycle(UnitStart, nullptr, kUnit4K, CycleErase, 0, 0) != 0) return 317;
  if (SpiRunCycle(UnitStart, Unit, kUnit4K, CycleWrite, 0, 0) != 0) return 317;
  uint8_t Back[kUnit4K];
  if (SpiRunCycle(UnitStart, Back, kUnit4K, CycleRead, 0, 0) != 0) return 317;
  // A read-back mismatch returns 332 and a cycle failure returns 317; in both cases PendingUnit
  // stays valid.
  if (memcmp(Back, Unit, kUnit4K) != 0) return 332;
  PendingUnit.Valid = 0;
  return 0;
}

}  // namespace

// Example: region 3 is at 0x54 + 12 = 0x60, and region 13 is at 0xE0 + 4 = 0xE4.
uint32_t SpiFregOffset(uint32_t Region) {
  // 0x54 + 4n would put FREG 12-15 on the protected range registers.
  return Region < 12 ? kSpiFreg0 + 4 * Region : kSpiFreg12 + 4 * (Region - 12);
}

uint32_t SpiReadRegister(uint32_t Offset) {
  uint32_t Value = 0xFFFFFFFF;
  // A failed read gives 0xFFFFFFFF, with every bit set. A wait for HSFSTS bits to clear then runs
  // to its time limit rather than passing.
  if (ReadPhysicalMemory32(static_cast<uint64_t>(SpiBase) + Offset, 1, &Value) != 0) return 0xFFFFFFFF;
  return Value;
}

void SpiWriteRegister(uint32_t Offset, uint32_t Value) {
  WritePhysicalMemory32(static_cast<uint64_t>(SpiBase) + Offset, 1, &Value);
}

// Each loop pass runs one controller cycle: wait until no cycle is in progress, clear the status
// bits, build the control word, set the address, set go, wait for done, check AEL and FCERR, then
// move Address and Length on by the chunk. Only an erase may pass a null buffer; other kinds
// return 3.
ToolStatus SpiRunCycle(uint32_t Address, uint8_t *Buffer, uint32_t Length, CycleKind Kind, int32_t ProgressFlag,
                       int32_t VerifyingFlag) {
  if (Kind != CycleErase && Buffer == nullptr) return 3;
  uint32_t Done = 0;
  const uint32_t Total = Length;
  CycleProgress Progress;

  while (Length > 0) {
    // Erased flash already reads 0xFF: leading 0xFF bytes of a chunk are not programmed.
    if (Kind == CycleWrite && Buffer[Done] == 0xFF) {
      ++Address;
      ++Done;
      --Length;
      Progress.Step(ProgressFlag, Kind, VerifyingFlag, Address, Done, Total);
      continue;
    }

    uint32_t Status = 0;
    ToolStatus Result = WaitForHsfsts(kHsfstsCycleInProgress, true, &Status,
                                      "\nTime out waiting for hardware to become available!\n");
    if (Result != 0) return Result;
    // HSFSTS is read again after the wait and written back with its done, FCERR and AEL bits zero,
    // before the control word is built from it.
    Status = SpiReadRegister(kSpiHsfsts);
    SpiWriteRegister(kSpiHsfsts, Status & ~kHsfstsStatusBits);

    // Control keeps the other HSFSTS bits but clears the status bits, the cycle type and the byte
    // count; each case below then fills these in.
    uint32_t Control = Status & ~kHsfstsStatusBits & ~kHsfstsCycleMask & ~kHsfstsCountMask;
    uint32_t Chunk = 0;
    switch (Kind) {
      case CycleRead:
        Chunk = std::min(Length, kSpiDataSize);
        // A read stops at the next 4 KB boundary. Example: Address 0x0FF0 with Length 100 gives
        // min(100, 64, 16) = 16 bytes, and the next pass starts at 0x1000.
        Chunk = std::min(Chunk, kUnit4K - Address % kUnit4K);
        // The count field holds the byte count less one, so 16 bytes are written as 15.
        Control |= kCycleTypeRead << kHsfstsCycleShift | (Chunk - 1) << kHsfstsCountShift;
        break;
      case CycleWrite:
        Chunk = std::min(Length, kSpiDataSize);
        // A write stops at the next 256-byte page. Example: Address 0x1F0 with 100 bytes left
        // programs 16 bytes, then up to 64 from 0x200.
        Chunk = std::min(Chunk, kWritePage - Address % kWritePage);
        Control |= kCycleTypeWrite << kHsfstsCycleShift | (Chunk - 1) << kHsfstsCountShift;
        // The data registers are filled before go. A last partial dword is padded with 0xFF: for
        // example, 6 bytes go out as two words, the second holding 2 data bytes. Done moves on
        // before the cycle runs.
        for (uint32_t Offset = 0; Offset < Chunk; Offset += 4) {
          uint32_t Word = 0xFFFFFFFF;
          memcpy(&Word, Buffer + Done + Offset, std::min<uint32_t>(4, Chunk - Offset));
          SpiWriteRegister(kSpiData + Offset, Word);
        }
        Done += Chunk;
        break;
      case CycleErase:
        // Bit 31 is cleared and no byte count is set. The 4 KB type is requested, and the size the
        // controller will actually erase is read back below.
        Control = (Control & ~kHsfstsBit31) | kCycleTypeErase4K << kHsfstsCycleShift;
        break;
      case CycleJedecId:
        Control = (Control & ~kHsfstsBit31) | kCycleTypeReadJedecId << kHsfstsCycleShift | 4u << kHsfstsCountShift;
        break;
    }
    SpiWriteRegister(kSpiHsfsts, Control);

    const uint32_t AddressRegister = SpiReadRegister(kSpiFlashAddress);
    SpiWriteRegister(kSpiFlashAddress, (AddressRegister & ~kFlashAddressMask) | (Address & kFlashAddressMask));

    if (Kind == CycleErase) {
      // HSFSTS is read back after the control write, and its cycle field decides how far the erase
      // goes. Example: a 4096-byte request that reads back the 64 KB type returns 339 before go is
      // ever set.
      const uint32_t CycleType = (SpiReadRegister(kSpiHsfsts) & kHsfstsCycleMask) >> kHsfstsCycleShift;
      if (CycleType == kCycleTypeErase4K) {
        Chunk = kUnit4K;
      } else if (CycleType == kCycleTypeErase64K) {
        Chunk = kUnit64K;
      } else {
        return 339;
      }
      // A chip whose erase step is larger than what is left of the request (a part file that
      // names a smaller block than the chip has) would erase bytes nobody asked for, and nothing
      // would put them back: refuse before go.
      if (Chunk > Length) return 339;
    }

    SpiWriteRegister(kSpiHsfsts, Control | kHsfstsGo);

    // Done must set before any result is taken. AEL is tested before FCERR, so a cycle with both
    // bits set returns 340.
    Result = WaitForHsfsts(kHsfstsCycleDone, false, &Status, "\nTime out waiting for hardware to complete operation!\n");
    if (Result != 0) return Result;
    if (Status & kHsfstsAel) return 340;
    if (Status & kHsfstsFcerr) return 341;

    if (Kind == CycleRead) {
      // One mapping serves the whole data window; the copy still reads it dword by dword, as the
      // controller answers. A window that cannot be read reads all ones, as each register would.
      uint32_t Window[kSpiDataSize / 4];
      // (Chunk + 3) / 4 dwords are read, so a 13-byte chunk reads 4 dwords, but only Chunk bytes
      // reach the buffer.
      if (ReadPhysicalMemory32(static_cast<uint64_t>(SpiBase) + kSpiData, (Chunk + 3) / 4, Window) != 0) {
        memset(Window, 0xFF, sizeof(Window));
      }
      memcpy(Buffer + Done, Window, Chunk);
      Done += Chunk;
    } else if (Kind == CycleJedecId) {
      const uint32_t Word = SpiReadRegister(kSpiData);
      // Up to four bytes of the first data dword go to the start of Buffer. Setting Chunk to
      // Length ends the loop after this one pass.
      memcpy(Buffer, &Word, std::min<uint32_t>(4, Length));
      Chunk = Length;
    }

    SpiWriteRegister(kSpiHsfsts, Status & ~kHsfstsStatusBits);
    Address += Chunk;
    Length -= Chunk;
    // Erase moves Done by the size erased. Example: 128 KB erased in 64 KB steps reports 64 KB,
    // then 128 KB.
    if (Kind == CycleErase) Done = Total - Length;
    // Progress is given the address after the chunk, not the chunk's start.
    Progress.Step(ProgressFlag, Kind, VerifyingFlag, Address, Done, Total);
  }
  return 0;
}

// Checks run in this order: end of flash (319), access (318 when outside every region or refused
// by FRACC, 316 for a protected range), then hardware sequencing (320). Any nonzero cycle status
// is returned as 317.
ToolStatus SpiRead(uint32_t Address, uint8_t *Buffer, uint32_t Length, int32_t ProgressFlag, int32_t VerifyingFlag) {
  if (PastFlashEnd(Address, Length)) return 319;
  const ToolStatus Access = SpiCheckAccess(Address, Length, 0);
  if (Access == 1) return 318;
  if (Access == 316) return 316;
  if (HwSequencingInUse != 1) return 320;
  if (SpiRunCycle(Address, Buffer, Length, CycleRead, ProgressFlag, VerifyingFlag) != 0) return 317;
  return 0;
}

// Only the end of flash (330) and sequencing (320) are checked before the write cycle; a cycle
// failure returns 317.
ToolStatus SpiWrite(uint32_t Address, const uint8_t *Buffer, uint32_t Length, int32_t ProgressFlag) {
  if (PastFlashEnd(Address, Length)) return 330;
  if (HwSequencingInUse != 1) return 320;
  // A write cycle only reads the buffer.
  if (SpiRunCycle(Address, const_cast<uint8_t *>(Buffer), Length, CycleWrite, ProgressFlag, 0) != 0) return 317;
  return 0;
}

ToolStatus SpiEraseBlock(uint32_t Address) {
  // Example: with two 8 MB components, 0x900000 uses Components[1] and 0x7F0000 uses
  // Components[0].
  const FlashPartDef &Part =
      (ComponentCount == 2 && Address >= Components[0].Size) ? Components[1] : Components[0];
  const uint32_t BlockSize = Part.EraseSize;
  // No identified component: there is no block to erase.
  if (BlockSize == 0) return 332;
  if (PastFlashEnd(Address, BlockSize)) return 331;
  // Example: with EraseSize 4096, Address 0x1800 prints the message and returns 332, while 0x2000
  // passes.
  if (Address % BlockSize != 0) {
    PrintWithLevel(kPrintError, GetMessageText(84), 333);
    PrintWithLevel(kPrintError, GetErrorText(333), static_cast<unsigned>(Address));
    PrintWithLevel(kPrintError, "\n");
    return 332;
  }
  const ToolStatus Access = SpiCheckAccess(Address, BlockSize, 1);
  if (Access == 1) return 334;
  if (Access == 316) return 316;
  if (HwSequencingInUse != 1) return 320;
  // Blocks under 4 KB take the read, erase, rewrite and verify path. Larger blocks go to one erase
  // request of BlockSize bytes.
  if (BlockSize < kUnit4K) return EraseSmallBlock(Address, BlockSize);
  if (SpiRunCycle(Address, nullptr, BlockSize, CycleErase, 0, 0) != 0) return 317;
  return 0;
}

ToolStatus SpiCheckAccess(uint32_t Address, uint32_t Length, int32_t Write) {
  // The range registers are read once, up front. Each 4 KB unit from the one holding Address to
  // the one holding the last byte is then checked against them, then against the regions.
  uint32_t Ranges[kSpiProtectedRangeCount];
  for (uint32_t Index = 0; Index < kSpiProtectedRangeCount; ++Index) {
    Ranges[Index] = SpiReadRegister(kSpiProtectedRange0 + 4 * Index);
  }
  const uint32_t RegionCount = RegionCountForController();
  uint32_t Regions[kRegionWordCount];
  for (uint32_t Index = 0; Index < RegionCount; ++Index) Regions[Index] = SpiReadRegister(SpiFregOffset(Index));

  // A protected range blocks writes through bit 31 and reads through bit 15.
  const uint32_t ProtectBit = Write ? (1u << 31) : (1u << 15);
  ToolStatus Result = 0;
  uint32_t Touched = 0;
  // Every 4 KB unit from the one holding the first byte to the one holding the last.
  const uint64_t End = static_cast<uint64_t>(Address) + Length;
  // Example: Address 0x1800 with Length 0x1000 ends at 0x2800, so units 0x1000 and 0x2000 are
  // checked.
  for (uint64_t Unit = Address & ~static_cast<uint64_t>(kUnit4K - 1); Unit < End; Unit += kUnit4K) {
    // Once a range matches, Result is 316. This loop stops, so its messages print once, and every
    // later unit skips both checks; 316 replaces a 1 found for an earlier unit.
    for (uint32_t Index = 0; Index < kSpiProtectedRangeCount && Result != 316; ++Index) {
      if ((Ranges[Index] & ProtectBit) && InSpan(Unit, Ranges[Index])) {
        PrintWithLevel(kPrintVerbose, "%s", "Please assert Flash Descriptor Override Strap (GPIO33) to low, Power Cycle and Retry.\n");
        PrintWithLevel(kPrintVerbose, "%s",
                       "If Protected Range Registers (memory address: SPIBAR + 74h -> 8Fh) are still set, contact "
                       "the BIOS vendor.\n");
        Result = 316;
      }
    }
    if (Result != 0) continue;
    uint32_t Index = 0;
    while (Index < RegionCount && !InSpan(Unit, Regions[Index])) ++Index;
    if (Index == RegionCount) {
      // A unit inside no region sets Result to 1, but the walk goes on, so a later unit can still
      // turn the result into 316.
      Result = 1;
    } else {
      Touched |= 1u << Index;
    }
  }
  // FRACC is consulted only when the descriptor is valid and every unit lay in a region and
  // outside every active protected range.
  if (Result != 0 || DescriptorValid == 0) return Result;

  const uint32_t Fracc = SpiReadRegister(kSpiFracc);
  for (uint32_t Region = 0; Region < RegionCount; ++Region) {
    // Only touched regions among 0, 2, 3 and 4 need a FRACC bit: bit n to read region n, bit 8 + n
    // to write it. Example: a write touching region 2 needs bit 10.
    if (!(Touched & kFraccCheckedRegions & (1u << Region))) continue;
    const uint32_t Needed = Write ? (1u << (8 + Region)) : (1u << Region);
    if (!(Fracc & Needed)) return 1;
  }
  return 0;
}

ToolStatus ReadDeviceId(uint32_t Address, uint32_t *Identifier) {
  if (Identifier == nullptr) return 3;
  uint8_t Data[4] = {};
  const ToolStatus Status = SpiRunCycle(Address, Data, sizeof(Data), CycleJedecId, 0, 0);
  if (Status != 0) return Status;
  *Identifier = kJedecIdTextMarker | static_cast<uint32_t>(Data[0]) << 16 | static_cast<uint32_t>(Data[1]) << 8 |
                Data[2];
  return 0;
}

ToolStatus GetInstalledDevice(uint32_t Address, int32_t SkipLookup, FlashPartDef *Part) {
  if (Part == nullptr) return 3;
  uint32_t Identifier = 0;
  const ToolStatus Status = ReadDeviceId(Address, &Identifier);
  if (Status != 0) return Status;
  // The identifier is recorded even when the lookup is skipped or finds nothing; both of those
  // cases return 338.
  Part->JedecId = Identifier;
  if (SkipLookup) return 338;
  // The first part-list entry with an equal identifier wins and replaces all of Part.
  for (uint32_t Index = 0; Index < PartListCount; ++Index) {
    if (PartList[Index].JedecId == Identifier) {
      *Part = PartList[Index];
      return 0;
    }
  }
  return 338;
}

ToolStatus GetFlashPartDef(uint32_t Index, FlashPartDef *Part) {
  if (Part == nullptr) return 3;
  // Returns 325 unless bit 31 of component 0's identifier is set, and 326 for an index at or past
  // ComponentCount.
  if (!(Components[0].JedecId & (1u << 31))) return 325;
  if (Index >= ComponentCount) return 326;
  *Part = Components[Index];
  return 0;
}

ToolStatus SpiControllerInit(uint32_t SpiBaseAddress, uint32_t SignatureAddress) {
  SpiBase = SpiBaseAddress;
  const char *const *Names = RegionNameList(GetPlatformCode());
  const uint32_t RegionCount = RegionCountForController();

  DescriptorValid = (SpiReadRegister(kSpiHsfsts) & kHsfstsDescriptorValid) ? 1 : 0;
  PrintWithLevel(kPrintNormal, "Reading HSFSTS register... Flash Descriptor: %s \n", DescriptorValid ? "Valid" : "Invalid");
  PrintWithLevel(kPrintNormal, "%s", "\n\t--- Flash Devices Found ---\n");

  // The run's state is reset, including any saved small-block unit, so a second init starts from
  // nothing.
  memset(Components, 0, sizeof(Components));
  PendingUnit.Valid = 0;
  ComponentCount = 0;
  g_TotalFlashMemorySize = 0;
  uint32_t NextAddress = 0;
  // Component 1 is probed at the size of component 0. A failed first probe ends init with its
  // status; a failed second probe leaves one component.
  for (uint32_t Index = 0; Index < 2; ++Index) {
    FlashPartDef Part = {};
    const ToolStatus Status = GetInstalledDevice(NextAddress, 0, &Part);
    if (Status != 0) {
      if (Index == 0) return Status;
      break;
    }
    Components[Index] = Part;
    ++ComponentCount;
    g_TotalFlashMemorySize += Part.Size;
    NextAddress += Part.Size;
    // Sizes are shown in kilobytes and in kilobits: 8 MB prints 8192KB and 65536Kb.
    PrintWithLevel(kPrintNormal, "\t%s\tID:0x%06X\tSize: %dKB (%dKb)\n", Part.Name, static_cast<unsigned>(Part.JedecId & 0xFFFFFF),
                   static_cast<int>(Part.Size / 1024), static_cast<int>((Part.Size / 128) & 0x3FFFFF));
    PrintWithLevel(kPrintNormal, "%s", "\n");
  }
  if (ComponentCount == 2 && (Components[0].EraseSize != Components[1].EraseSize ||
                              Components[0].EraseOpcode != Components[1].EraseOpcode ||
                              Components[0].WriteGranularity != Components[1].WriteGranularity)) {
    return 308;
  }

  // SpiRead below returns 320 unless HwSequencingInUse is 1, so the map reads at SignatureAddress
  // depend on this step.
  if (DescriptorValid) {
    HwSequencingAvailable = 1;
    HwSequencingInUse = 1;
    PrintWithLevel(kPrintVerbose, "%s", "Using hardware sequencing.\n");
  }
  PrintWithLevel(kPrintVerbose, "%s", "\nRegion Limits as programmed into the SPI Registers \n");
  g_AvailableSpiMemory = 0;

  uint32_t Flmap0 = 0;
  if (SpiRead(SignatureAddress + kFlmap0Offset, reinterpret_cast<uint8_t *>(&Flmap0), 4, 0, 0) != 0) return 386;
  for (uint32_t Index = 0; Index < RegionCount; ++Index) {
    // Regions whose name is empty on this platform are skipped without printing a line.
    if (Names[Index][0] == '\0') continue;
    uint32_t Word = 0;
    if (SpiRead(RegionWordAddress(Flmap0, Index), reinterpret_cast<uint8_t *>(&Word), 4, 0, 0) != 0) return 389;
    PrintWithLevel(kPrintVerbose, "    FREG%d -  %-10s Region:", static_cast<int>(Index), Names[Index]);
    if (!RegionPresent(Word)) {
      PrintWithLevel(kPrintVerbose, "%s", "Not present\n");
      continue;
    }
    const uint32_t Base = RegionBase(Word);
    const uint32_t Limit = RegionLastByte(Word);
    PrintWithLevel(kPrintVerbose, "Base: 0x%08X, Limit: 0x%08X\n", static_cast<unsigned>(Base), static_cast<unsigned>(Limit));
    g_AvailableSpiMemory = std::max(g_AvailableSpiMemory, Limit);
  }
  // The highest last byte plus one is a size. Example: a highest limit of 0x7FFFFF gives 0x800000,
  // which is then cut to the total when the chips hold less.
  g_AvailableSpiMemory += 1;
  g_AvailableSpiMemory = std::min(g_AvailableSpiMemory, g_TotalFlashMemorySize);
  PrintWithLevel(kPrintVerbose, "Address Limit 0x%06X    Maximum Memory %dkB \n\n", static_cast<unsigned>(g_AvailableSpiMemory),
                 static_cast<int>(g_AvailableSpiMemory / 1024));
  return 0;
}
