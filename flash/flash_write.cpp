// Block write and erase. Every block computation uses the erase block size of the first flash
// component, also on a two-component flash. Working buffers live for one call.
#include "flash/flash_write.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flash/global_context.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

namespace {

constexpr uint32_t kMaxEraseAttempts = 3;
// "General Erase failure.": an erase the controller reported done but that left data behind.
constexpr ToolStatus kEraseNotBlank = 332;
// "Data verify mismatch found."
constexpr ToolStatus kVerifyMismatch = 381;

// How a range [address, address + length) falls on erase blocks.
struct BlockSplit {
  uint32_t FirstBlock;
  uint32_t EndBlock;
  uint32_t HeadOffset;
  uint32_t TailLength;
  uint32_t WholeCount;
};

BlockSplit SplitRange(uint32_t Address, uint32_t Length, uint32_t BlockSize) {
  // The end is taken in 64 bits so a range reaching the top of the address space cannot wrap.
  const uint64_t End = static_cast<uint64_t>(Address) + Length;
  BlockSplit Split = {};
  Split.FirstBlock = Address & ~(BlockSize - 1);
  Split.EndBlock = static_cast<uint32_t>(End & ~static_cast<uint64_t>(BlockSize - 1));
  Split.HeadOffset = Address % BlockSize;
  Split.TailLength = static_cast<uint32_t>(End % BlockSize);
  if (Split.FirstBlock != Split.EndBlock) {
    Split.WholeCount = (Split.EndBlock - Split.FirstBlock - BlockSize) / BlockSize + (Split.HeadOffset == 0 ? 1 : 0);
  }
  return Split;
}

// Erase block size of the first component; 0 when no component was identified.
uint32_t EraseBlockSize() {
  FlashPartDef Part = {};
  if (GetFlashPartDef(0, &Part) != 0 || Part.EraseSize == 0) return 0;
  return Part.EraseSize;
}

uint8_t *AllocateFilled(uint32_t Length) {
  auto *Buffer = static_cast<uint8_t *>(malloc(Length == 0 ? 1 : Length));
  if (Buffer != nullptr) memset(Buffer, 0xFF, Length == 0 ? 1 : Length);
  return Buffer;
}

bool AllBlank(const uint8_t *Buffer, uint32_t Length) {
  return std::all_of(Buffer, Buffer + Length, [](uint8_t Byte) { return Byte == 0xFF; });
}

ToolStatus AccessForWrite(uint32_t Address, uint32_t Length) {
  const ToolStatus Access = SpiCheckAccess(Address, Length, 1);
  if (Access == 1) return 451;
  if (Access == 316) return 316;
  return Access;
}

// The bytes of Data that differ from the flash copy, block by block, erased and programmed in runs.
ToolStatus WriteChangedBlocks(const uint8_t *Data, uint32_t Address, uint32_t Count, uint32_t BlockSize,
                              uint32_t Remaining, int32_t ShowProgress) {
  uint8_t *Flash = AllocateFilled(Remaining);
  if (Flash == nullptr) return 5;
  ToolStatus Status = SpiRead(Address, Flash, Remaining, ShowProgress, 0);
  if (Status == 0 && ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
  uint32_t Block = 0;
  while (Status == 0 && Block < Count) {
    const uint32_t Offset = Block * BlockSize;
    if (memcmp(Flash + Offset, Data + Offset, BlockSize) == 0) {
      ++Block;
      continue;
    }
    uint32_t RunEnd = Block + 1;
    while (RunEnd < Count &&
           memcmp(Flash + RunEnd * BlockSize, Data + RunEnd * BlockSize, BlockSize) != 0) {
      ++RunEnd;
    }
    const uint32_t RunCount = RunEnd - Block;
    Status = EraseBlocks(Address + Offset, RunCount, BlockSize, ShowProgress);
    if (Status == 0) Status = ProgramBlocks(Address + Offset, RunCount, Data + Offset, BlockSize, ShowProgress);
    Block = RunEnd;
  }
  free(Flash);
  return Status;
}

// Reads a block back after its erase; 332 when any byte is not blank, or the read's error.
ToolStatus ConfirmBlank(uint32_t Address, uint8_t *Buffer, uint32_t BlockSize) {
  memset(Buffer, 0, BlockSize);
  const ToolStatus Status = SpiRead(Address, Buffer, BlockSize, 0, 0);
  if (Status != 0) return Status;
  return AllBlank(Buffer, BlockSize) ? 0 : kEraseNotBlank;
}

// Reads a block back and compares it with Expected, skipping [SkipFrom, SkipTo). 381 (reported)
// on a difference, the read's error (reported) when it fails.
ToolStatus ReadBackBlock(uint32_t BlockStart, const uint8_t *Expected, uint32_t SkipFrom, uint32_t SkipTo,
                         uint32_t BlockSize) {
  uint8_t *Flash = AllocateFilled(BlockSize);
  if (Flash == nullptr) return 5;
  ToolStatus Status = SpiRead(BlockStart, Flash, BlockSize, 0, 0);
  if (Status == 0) {
    const bool Same = memcmp(Flash, Expected, SkipFrom) == 0 &&
                      memcmp(Flash + SkipTo, Expected + SkipTo, BlockSize - SkipTo) == 0;
    if (!Same) Status = kVerifyMismatch;
  }
  free(Flash);
  if (Status != 0) ReportFlashErrorText(1, Status);
  return Status;
}

// After a failure inside a block, puts the bytes outside [From, To) back from the copy read before
// its erase (a program only clears bits, so programming them again over a byte that kept its value
// changes nothing) and reads them back.
ToolStatus RestoreOutside(uint32_t BlockStart, const uint8_t *Old, uint32_t From, uint32_t To, uint32_t BlockSize) {
  uint8_t *Kept = AllocateFilled(BlockSize);
  if (Kept == nullptr) return 5;
  memcpy(Kept, Old, From);
  memcpy(Kept + To, Old + To, BlockSize - To);
  ToolStatus Status = SpiWrite(BlockStart, Kept, BlockSize, 0);
  if (Status != 0) {
    ReportFlashErrorText(1, Status);
  } else {
    Status = ReadBackBlock(BlockStart, Old, From, To, BlockSize);
  }
  free(Kept);
  return Status;
}

// Erases one block and programs New into it, then reads the whole block back: the bytes outside
// [From, To) were not asked for, so they are proved as well as the ones that were. When any step
// fails, the bytes outside the range are restored from Old before the failure is returned.
ToolStatus RewriteBlock(uint32_t BlockStart, const uint8_t *Old, const uint8_t *New, uint32_t From, uint32_t To,
                        uint32_t BlockSize, int32_t ShowProgress) {
  ToolStatus Status = EraseBlocks(BlockStart, 1, BlockSize, ShowProgress);
  if (Status == 0) Status = ProgramBlocks(BlockStart, 1, New, BlockSize, ShowProgress);
  if (Status == 0) Status = ReadBackBlock(BlockStart, New, 0, 0, BlockSize);
  if (Status != 0) RestoreOutside(BlockStart, Old, From, To, BlockSize);
  return Status;
}

}  // namespace

void ReportFlashError(int32_t UnlessLast, ToolStatus Number, ...) {
  if (!UnlessLast || Number != GlobalContext.LastError) {
    char Text[256];
    va_list Arguments;
    va_start(Arguments, Number);
    vsnprintf(Text, sizeof(Text), GetErrorText(Number), Arguments);
    va_end(Arguments);
    PrintWithLevel(kPrintError, GetMessageText(84), Number);
    PrintWithLevel(kPrintError, "%s\n", Text);
  }
  GlobalContext.LastError = Number;
}

void ReportFlashErrorText(int32_t UnlessLast, ToolStatus Number) {
  if (!UnlessLast || Number != GlobalContext.LastError) {
    PrintWithLevel(kPrintError, GetMessageText(84), Number);
    PrintWithLevel(kPrintError, "%s\n", GetErrorText(Number));
  }
  GlobalContext.LastError = Number;
}

bool ConfirmWithUser(const char *Question) {
  uint8_t Answer = 0;
  if (PromptYesNoQuit(Question, &Answer, GlobalContext.Prompt == 0 ? 1 : 0) != 0) return false;
  return Answer == 1;
}

ToolStatus ReadFlashData(uint32_t Address, uint8_t *Buffer, uint32_t Length, int32_t ShowProgress) {
  if (Buffer == nullptr) return 2;
  if (static_cast<uint64_t>(Address) + Length > g_TotalFlashMemorySize) {
    PrintWithLevel(kPrintWarning,
                   "\nWarning: The length of data to read from flash extends past the end \n         of flash memory!  "
                   "\n            Start Address: 0x%08X \n            Read Length: %i \n            Total Flash Size: "
                   "%dKB\n\n",
                   static_cast<unsigned>(Address), static_cast<int>(Length),
                   static_cast<int>(g_TotalFlashMemorySize / 1024));
    if (!ConfirmWithUser("Do you want to truncate the data and continue?")) {
      ReportFlashErrorText(0, 454);
      return 454;
    }
    // A start at or past the end leaves nothing to read.
    Length = Address < g_TotalFlashMemorySize ? g_TotalFlashMemorySize - Address : 0;
  }
  if (ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
  const ToolStatus Status = SpiRead(Address, Buffer, Length, ShowProgress, 0);
  if (Status != 0) {
    ReportFlashErrorText(1, Status);
    return Status;
  }
  if (ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
  return 0;
}

ToolStatus EraseBlocks(uint32_t Start, uint32_t Count, uint32_t BlockSize, int32_t ShowProgress) {
  if (GlobalContext.EraseBeforeWrite == 0) {
    if (ShowProgress) PrintWithLevel(kPrintWarning, "%s", "\n- Erase Skipped\n");
    return 0;
  }
  uint8_t *Block = AllocateFilled(BlockSize);
  if (Block == nullptr) return 5;
  ToolStatus Status = 0;
  for (uint32_t Index = 0; Index < Count && Status == 0; ++Index) {
    const uint32_t Address = Start + Index * BlockSize;
    memset(Block, 0xFF, BlockSize);
    Status = ReadFlashData(Address, Block, BlockSize, 0);
    if (Status != 0) break;
    // A block that already reads blank costs no erase cycle.
    if (!AllBlank(Block, BlockSize)) {
      for (uint32_t Attempt = 1; Attempt <= kMaxEraseAttempts; ++Attempt) {
        Status = SpiEraseBlock(Address);
        // A controller can report an erase done that left the block as it was: only a block
        // that reads back blank counts as erased.
        if (Status == 0) Status = ConfirmBlank(Address, Block, BlockSize);
        if (Status == 0) break;
        ReportFlashErrorText(0, Status);
        if (Attempt < kMaxEraseAttempts) {
          PrintWithLevel(kPrintNormal, "Trying to erase the same block (iteration: %d)\n", static_cast<int>(Attempt + 1));
        } else {
          PrintWithLevel(kPrintWarning, "Failed to erase this block %d times!!\n", static_cast<int>(kMaxEraseAttempts));
        }
      }
      if (Status != 0) break;
    }
    if (ShowProgress) {
      const float Percent = static_cast<float>(Index + 1) / static_cast<float>(Count) * 100.0f;
      PrintWithLevel(kPrintNormal, "- Erasing Flash Block [0x%06X] - %3.0f percent complete.\r",
                     static_cast<unsigned>(Address + BlockSize), static_cast<double>(Percent));
      fflush(stdout);
    }
  }
  free(Block);
  if (Status == 0 && ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
  return Status;
}

ToolStatus ProgramBlocks(uint32_t Start, uint32_t Count, const uint8_t *Data, uint32_t BlockSize,
                         int32_t ShowProgress) {
  if (ShowProgress) fflush(stdout);
  const ToolStatus Status = SpiWrite(Start, Data, Count * BlockSize, ShowProgress);
  if (Status != 0) {
    ReportFlashErrorText(1, Status);
    return Status;
  }
  if (ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
  return 0;
}

ToolStatus WritePartialBlock(uint32_t Address, const uint8_t *Data, uint32_t DataLength, uint32_t BlockSize,
                             int32_t ShowProgress, uint32_t *Covered) {
  const uint32_t BlockStart = Address & ~(BlockSize - 1);
  if (Covered != nullptr) *Covered = 0;
  uint8_t *Old = AllocateFilled(BlockSize);
  uint8_t *New = AllocateFilled(BlockSize);
  ToolStatus Status = Old == nullptr || New == nullptr ? 5 : ReadFlashData(BlockStart, Old, BlockSize, 0);
  const uint32_t Offset = Address - BlockStart;
  const uint32_t Count = std::min(DataLength < BlockSize ? DataLength : BlockSize - Offset, BlockSize - Offset);
  // Partial blocks are compared even with REWRITE: an identical head or tail is never rewritten.
  if (Status == 0 && memcmp(Old + Offset, Data, Count) != 0) {
    memcpy(New, Old, BlockSize);
    memcpy(New + Offset, Data, Count);
    Status = RewriteBlock(BlockStart, Old, New, Offset, Offset + Count, BlockSize, ShowProgress);
  }
  free(Old);
  free(New);
  if (Status == 0 && Covered != nullptr) *Covered = Count;
  return Status;
}

ToolStatus WriteBufferToFlash(const uint8_t *Data, uint32_t Address, uint32_t Length, int32_t ShowProgress) {
  PrintWithLevel(kPrintVerbose, "WriteBufferToFlash. Address = 0x%x, Length = 0x%x\n", static_cast<unsigned>(Address),
                 static_cast<unsigned>(Length));
  const uint32_t BlockSize = EraseBlockSize();
  if (BlockSize == 0) return 370;
  if (Data == nullptr) return 2;
  const BlockSplit Split = SplitRange(Address, Length, BlockSize);
  ToolStatus Status = AccessForWrite(Address, Length);
  if (Status != 0) return Status;

  uint32_t Done = 0;
  if (Split.HeadOffset != 0 || Length < BlockSize) {
    const uint32_t HeadLength = Split.FirstBlock == Split.EndBlock ? Split.TailLength - Split.HeadOffset
                                                                   : BlockSize - Split.HeadOffset;
    Status = WritePartialBlock(Address, Data, HeadLength, BlockSize, ShowProgress, &Done);
    if (Status != 0) {
      ReportFlashError(1, 380, static_cast<unsigned>(Address));
      return 380;
    }
  }

  if (Split.WholeCount > 0) {
    if (ShowProgress) PrintWithLevel(kPrintNormal, "%s", "\n");
    if (GlobalContext.Rewrite) {
      Status = EraseBlocks(Address + Done, Split.WholeCount, BlockSize, ShowProgress);
      if (Status == 0) {
        Status = ProgramBlocks(Address + Done, Split.WholeCount, Data + Done, BlockSize, ShowProgress);
      }
    } else {
      Status = WriteChangedBlocks(Data + Done, Address + Done, Split.WholeCount, BlockSize, Length - Done,
                                  ShowProgress);
    }
    if (Status != 0) return Status;
    Done += Split.WholeCount * BlockSize;
  }

  if (Split.FirstBlock != Split.EndBlock && Split.TailLength != 0) {
    Status = WritePartialBlock(Split.EndBlock, Data + Done, Split.TailLength, BlockSize, ShowProgress, nullptr);
    if (Status != 0) {
      ReportFlashError(1, 380, static_cast<unsigned>(Split.EndBlock));
      return 380;
    }
  }
  return 0;
}

ToolStatus CheckPdrOverlap(uint32_t Address, uint32_t Length) {
  uint32_t PdrBase = 0;
  uint32_t PdrSize = 0;
  const ToolStatus Status = SpiGetRegionLocation(FlashRegionPdr, &PdrBase, &PdrSize);
  if (Status == 328 || Status == 329) return 0;
  if (Status != 0) return Status;
  const uint64_t Last = static_cast<uint64_t>(Address) + Length - 1;
  const uint64_t PdrLast = static_cast<uint64_t>(PdrBase) + PdrSize - 1;
  PrintWithLevel(kPrintVerbose,
                 "Checking on affecting the PDR Region: \n    Erase Start Address       : 0x%08X \n    Erase Ending "
                 "Address      : 0x%08X \n    PDR Region Start Address  : 0x%08X \n    PDR Region Ending Address : "
                 "0x%08X \n",
                 static_cast<unsigned>(Address), static_cast<unsigned>(Last), static_cast<unsigned>(PdrBase),
                 static_cast<unsigned>(PdrLast));
  // An empty range touches nothing.
  if (Length == 0 || Address > PdrLast || Last < PdrBase) return 0;
  PrintWithLevel(kPrintWarning, "%s",
                 "\nThe PDR region exists in flash. \nContinuing will cause the loss of any pre-existing data.\n");
  return ConfirmWithUser("Do you wish to continue?") ? 0 : 454;
}

ToolStatus ErasePartialBlock(uint32_t BlockAddress, uint32_t From, uint32_t To) {
  const uint32_t BlockSize = EraseBlockSize();
  if (BlockSize == 0) return 370;
  To = std::min(To, BlockSize);
  uint8_t *Old = AllocateFilled(BlockSize);
  uint8_t *New = AllocateFilled(BlockSize);
  ToolStatus Status = Old == nullptr || New == nullptr ? 5 : ReadFlashData(BlockAddress, Old, BlockSize, 0);
  if (Status == 0) {
    PrintWithLevel(kPrintVerbose, "WriteBufferToFlash. Address = 0x%x, Length = 0x%x\n", static_cast<unsigned>(BlockAddress),
                   static_cast<unsigned>(BlockSize));
    memcpy(New, Old, BlockSize);
    if (From < To) memset(New + From, 0xFF, To - From);
    // A block whose erased part already reads blank is left alone.
    if (memcmp(New, Old, BlockSize) != 0) Status = RewriteBlock(BlockAddress, Old, New, From, To, BlockSize, 0);
  }
  free(Old);
  free(New);
  return Status;
}

ToolStatus EraseAddress(uint32_t Address, uint32_t Length) {
  PrintWithLevel(kPrintVerbose, "EraseAddress. Address = 0x%x, Length = 0x%x\n", static_cast<unsigned>(Address),
                 static_cast<unsigned>(Length));
  const uint32_t BlockSize = EraseBlockSize();
  if (BlockSize == 0) return 370;
  const BlockSplit Split = SplitRange(Address, Length, BlockSize);
  ToolStatus Status = CheckPdrOverlap(Address, Length);
  if (Status != 0) return Status;
  if (static_cast<uint64_t>(Address) + Length > g_AvailableSpiMemory) {
    ReportFlashErrorText(0, 379);
    return 379;
  }
  Status = AccessForWrite(Address, Length);
  if (Status != 0) return Status;

  if (Split.HeadOffset != 0) {
    if (Split.FirstBlock == Split.EndBlock) {
      Status = ErasePartialBlock(Split.FirstBlock, Split.HeadOffset, Split.TailLength);
    } else {
      Status = ErasePartialBlock(Split.FirstBlock, Split.HeadOffset, BlockSize);
      if (Status == 0 && Split.TailLength != 0) Status = ErasePartialBlock(Split.EndBlock, 0, Split.TailLength);
    }
  } else if (Split.TailLength != 0) {
    Status = ErasePartialBlock(Split.EndBlock, 0, Split.TailLength);
  }
  if (Status != 0) return Status;

  if (Split.WholeCount > 0) {
    const uint32_t Start = Split.HeadOffset != 0 ? Split.FirstBlock + BlockSize : Split.FirstBlock;
    return EraseBlocks(Start, Split.WholeCount, BlockSize, 1);
  }
  PrintWithLevel(kPrintNormal, "%s", "\nErase Successful\n");
  return 0;
}

ToolStatus EraseWholeFlash() {
  const uint32_t BlockSize = EraseBlockSize();
  if (BlockSize == 0) return 370;
  // As for a range: a refusal anywhere stops the erase before its first cycle, not thousands of
  // blocks into it.
  const ToolStatus Access = AccessForWrite(0, g_AvailableSpiMemory);
  if (Access != 0) return Access;
  return EraseBlocks(0, g_AvailableSpiMemory / BlockSize, BlockSize, 1);
}
