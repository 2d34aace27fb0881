// The expected master words per platform, and the check and write of them at the descriptor's
// master section.
#include "flash/region_lock.h"

#include <cstdlib>
#include <cstring>

#include "flash/descriptor_words.h"
#include "flash/flash_write.h"
#include "flash/global_context.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/platform_detect.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kErrorNotReadable = 318;
constexpr ToolStatus kErrorReadCycle = 317;
constexpr ToolStatus kErrorReadFailed = 320;
constexpr ToolStatus kErrorRegionAbsent = 329;
constexpr ToolStatus kErrorLockMismatch = 353;
constexpr ToolStatus kErrorNoMasterSection = 354;
constexpr ToolStatus kErrorGeneralRead = 385;
constexpr ToolStatus kErrorDeclined = 454;

constexpr uint32_t kReadStep = 64;
constexpr uint8_t kPlatformWithSixMasters = 15;
constexpr uint32_t kMaxMasters = 6;
constexpr uint32_t kEngineRegionWord = 2;
constexpr uint32_t kGbeRegionWord = 3;

// Region words of the copy have 12-bit base and limit fields.
constexpr uint32_t CopyBaseField(uint32_t Word) { return Word & 0xFFF; }
constexpr uint32_t CopyLimitField(uint32_t Word) { return (Word >> 16) & 0xFFF; }

struct MasterSet {
  uint32_t Count;
  const char *Names[kMaxMasters];
  uint32_t Words[kMaxMasters];
  uint32_t HostWithPdr;  // the HOST word that also opens the PDR region to the host
};

constexpr MasterSet kSixMasters = {6,
                                   {"HOST", "QX", "GBE", "DEV EXP", "BMC", "YU"},
                                   {0x04A0CB00, 0x00C02D00, 0x00800800, 0xA20A2000, 0x10010000, 0x40040000},
                                   0x05A0DB00};
constexpr MasterSet kFiveMasters = {5,
                                    {"HOST", "QX", "GBE", "", "EC"},
                                    {0x10A10B00, 0x10C10D00, 0x00800900, 0x00000000, 0x10010000},
                                    0x11A11B00};

// The platform's masters with the words the lock expects, the PDR variant when "PDR" was given.
MasterSet ExpectedMasters() {
  MasterSet Set = GetPlatformCode() == kPlatformWithSixMasters ? kSixMasters : kFiveMasters;
  if (GlobalContext.Region == FlashRegionPdr) Set.Words[0] = Set.HostWithPdr;
  return Set;
}

uint32_t CopyWord(const uint8_t *Copy, uint32_t Offset) {
  uint32_t Word;
  memcpy(&Word, Copy + Offset, sizeof Word);  // the descriptor is little-endian, as the host
  return Word;
}

// The region word n of the copy, when the region exists.
bool CopyRegionWord(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t Index, uint32_t *Word) {
  const uint32_t Flmap0 = CopyWord(Copy, SignatureAddress + kFlmap0Offset);
  *Word = CopyWord(Copy, RegionWordAddress(Flmap0, Index));
  return CopyLimitField(*Word) >= CopyBaseField(*Word);
}

ToolStatus RegionFromCopy(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t Index, const char *Absent,
                          uint32_t *Base, uint32_t *Size) {
  uint32_t Word = 0;
  if (!CopyRegionWord(Copy, SignatureAddress, Index, &Word)) {
    PrintWithLevel(kPrintWarning, "%s", Absent);
    return kErrorRegionAbsent;
  }
  *Base = CopyBaseField(Word) * kRegionBlockSize;
  *Size = CopyLimitField(Word) * kRegionBlockSize - *Base;
  return 0;
}

// The copy of the descriptor and the offset of its master section, whose words must lie inside
// the copy: a map word pointing them past its end gives 354, so nothing is read or written
// beyond the descriptor. The caller frees the copy.
ToolStatus ReadMasterSection(uint32_t Count, uint8_t **Copy, uint32_t *Offset) {
  uint32_t Length = 0;
  ToolStatus Status = ReadFlashToNewBuffer(0, static_cast<int32_t>(kDescriptorCopySize), Copy, &Length);
  if (Status != 0) return Status;
  Status = GetMasterSectionOffset(*Copy, GetDescriptorSignatureAddress(), Offset);
  if (Status == 0 && *Offset + kDescriptorWordSize * Count > kDescriptorCopySize) Status = kErrorNoMasterSection;
  if (Status != 0) {
    free(*Copy);
    *Copy = nullptr;
  }
  return Status;
}

}  // namespace

ToolStatus ReadFlashToNewBuffer(uint32_t Address, int32_t Length, uint8_t **Buffer, uint32_t *BufferLength) {
  const uint32_t Count = Length < 0 ? g_AvailableSpiMemory : static_cast<uint32_t>(Length);
  const ToolStatus Access = SpiCheckAccess(Address, Count, 0);
  if (Access == 1) return kErrorNotReadable;
  if (Access != 0) return Access;
  uint8_t *Data = static_cast<uint8_t *>(malloc(Count == 0 ? 1 : Count));
  if (Data == nullptr) return kStatusNoMemory;
  memset(Data, 0xFF, Count);
  for (uint32_t Done = 0; Done < Count; Done += kReadStep) {
    const uint32_t Step = Count - Done < kReadStep ? Count - Done : kReadStep;
    const ToolStatus Status = SpiRead(Address + Done, Data + Done, Step, 0, 0);
    if (Status == 0) continue;
    free(Data);
    return Status == kErrorReadCycle || Status == kErrorReadFailed ? kErrorGeneralRead : Status;
  }
  *Buffer = Data;
  *BufferLength = Count;
  return 0;
}

ToolStatus GetMasterSectionOffset(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Offset) {
  uint32_t Word = 0;
  if (!CopyRegionWord(Copy, SignatureAddress, kEngineRegionWord, &Word)) {
    PrintWithLevel(kPrintError, "%s", "QX Region does not exist.");
    return kErrorRegionAbsent;
  }
  *Offset = DescriptorMasterSection(CopyWord(Copy, SignatureAddress + kFlmap1Offset));
  return 0;
}

ToolStatus GetEngineRegionFromCopy(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Base, uint32_t *Size) {
  return RegionFromCopy(Copy, SignatureAddress, kEngineRegionWord, "QX Region does not exist.", Base, Size);
}

ToolStatus GetGbeRegionFromCopy(const uint8_t *Copy, uint32_t SignatureAddress, uint32_t *Base, uint32_t *Size) {
  return RegionFromCopy(Copy, SignatureAddress, kGbeRegionWord, "GbE Region does not exist.", Base, Size);
}

ToolStatus CheckRegionAccess(bool Quiet) {
  const MasterSet Expected = ExpectedMasters();
  uint8_t *Copy = nullptr;
  uint32_t Offset = 0;
  ToolStatus Status = ReadMasterSection(Expected.Count, &Copy, &Offset);
  if (Status != 0) return Status == kErrorRegionAbsent ? kErrorNoMasterSection : Status;
  for (uint32_t Index = 0; Index < Expected.Count; ++Index) {
    const uint32_t Word = CopyWord(Copy, Offset + kDescriptorWordSize * Index);
    if (Word == 0 || Word == Expected.Words[Index]) continue;
    Status = kErrorLockMismatch;
    if (VerboseOption == 0 || Quiet) continue;
    PrintWithLevel(kPrintWarning, "%-7s Region Lock settings found: ", Expected.Names[Index]);
    PrintWithLevel(kPrintWarning, "%02X%02X%02X%02X", Word >> 24, (Word >> 16) & 0xFF, (Word >> 8) & 0xFF, Word & 0xFF);
    PrintWithLevel(kPrintWarning, "    Expected: %08lX\n", static_cast<unsigned long>(Expected.Words[Index]));
  }
  free(Copy);
  return Status;
}

ToolStatus ConfirmRegionAccess() {
  uint8_t Answer = 0;
  PromptYesNoQuit("Warning: Do you really want to lock the flash regions?", &Answer, GlobalContext.Prompt == 0 ? 1 : 0);
  return Answer == kAnswerYes ? 0 : kErrorDeclined;
}

ToolStatus SetRegionAccess(bool Confirmed) {
  const MasterSet Expected = ExpectedMasters();
  uint8_t Words[kDescriptorWordSize * kMaxMasters];
  for (uint32_t Index = 0; Index < Expected.Count; ++Index) {
    for (uint32_t Byte = 0; Byte < kDescriptorWordSize; ++Byte) {
      Words[kDescriptorWordSize * Index + Byte] = static_cast<uint8_t>(Expected.Words[Index] >> (8 * Byte));
    }
  }
  if (!Confirmed && ConfirmRegionAccess() != 0) return kErrorDeclined;

  PrintWithLevel(kPrintVerbose, "%s", "Reading base offset of descriptor region from flash..\n");
  uint8_t *Copy = nullptr;
  uint32_t Offset = 0;
  ToolStatus Status = ReadMasterSection(Expected.Count, &Copy, &Offset);
  if (Status != 0) return Status;
  PrintWithLevel(kPrintVerbose, "%s", "Updating flash..\n");
  Status = WriteBufferToFlash(Words, Offset, kDescriptorWordSize * Expected.Count, 0);
  PrintWithLevel(kPrintVerbose, "%s", "Updated the Region Access Permissions.\n");
  // The write erases the block before programming it, and after a failure only the bytes around
  // the words are put back: the whole copy goes back, or the board is told it has lost them.
  if (Status != 0 && WriteBufferToFlash(Copy, 0, kDescriptorCopySize, 0) != 0) {
    PrintWithLevel(kPrintError, "%s",
                   "\nThe flash descriptor could not be written back as it was: its first 4 KB may be erased.\n");
  }
  free(Copy);
  return Status;
}
