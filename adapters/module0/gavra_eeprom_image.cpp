// The gigabit module's size word and whole-image writes: the size word that describes the part
// (rewritten on type 20 through a firmware patch while the hardware locks it), images written over
// the board's own MAC address blocks, the keep-configuration merge through the controller code's
// protected blocks, and image-to-buffer copies.
#include <initializer_list>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Size word fields: n is log2 of the word count, the field holds n - 6.
constexpr uint32_t kSizeBase = 6;
// The size field is 4 bits at bit 8 in word 0x0F for types 30 and 31, and 4 bits at bit 10 in word
// 0x12 for GVJO and later types; MergeSizeField picks the layout.
constexpr uint32_t kType30Shift = 8, kType30Mask = 0xF;        // bits 8-11 of word 0x0F
constexpr uint32_t kCurrentShift = 10, kCurrentMask = 0xF;     // bits 10-13
// The older layout stores the field minus one, so a 64-word part (field 0) and a 128-word part
// (field 1) both store 0 here.
constexpr uint32_t kOldShift = 10, kOldMask = 0x7;             // bits 10-12, one less when not zero
// Only the older layout carries the address width in the size word; the other layouts leave bit 9
// as it stands.
constexpr uint16_t kOldWideAddresses = 0x0200;                 // bit 9: 16-bit addressing
constexpr uint16_t kWideAddressBits = 16;

// The firmware patch that rewrites a locked size word on type 20: 68 words placed at word 0x200,
// found by the firmware through pointer word 0xF8, started through SWSM and HICR.
constexpr uint32_t kPatchFirst = 0x200, kPatchPointerWord = 0xF8;
constexpr uint16_t kPatchPointer = 0x0200;
constexpr uint16_t kFirmwarePatch[] = {
    0x0078, 0x00AD, 0x0040, 0x0001, 0x0811, 0x080B, 0x3006, 0x0101, 0x3E04, 0x100E, 0xFE14, 0x619F, 0x3E80, 0x2FDC,
    0x3000, 0x2FAF, 0xFFFE, 0x402D, 0xFE12, 0x601F, 0x5B80, 0x2FAF, 0xFFFC, 0x402D, 0xFE3F, 0x601F, 0x5A00, 0x2FAF,
    0x89FE, 0x080D, 0x7A10, 0x67E0, 0x89FC, 0x082D, 0x0381, 0x2000, 0x7C00, 0x6040, 0xC3FF, 0xFFFF, 0xFC00, 0x6000,
    0x3C00, 0x0000, 0x0400, 0x6800, 0x1000, 0x1820, 0x81FC, 0x108D, 0xFE12, 0x601F, 0x6180, 0x2FAF, 0x4780, 0x2FAF,
    0xFE14, 0x619F, 0x7500, 0x27DC, 0x4E49, 0x0249, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};
// The count is taken from the table so that the Words and Kept arrays in
// _AdlGavraWriteSizeWordWithFirmwarePatch stay in step with it.
constexpr uint32_t kPatchWords = sizeof(kFirmwarePatch) / sizeof(kFirmwarePatch[0]);
static_assert(kPatchWords == 68, "the patch is 68 words");
// Starting the patch sets the SWSM bit, writes HICR, then polls FWSM until its busy bit clears.
constexpr uint32_t kSwsm = 0x5B50, kSwsmPatchStart = 0x4;
constexpr uint32_t kFwsm = 0x5B54, kFwsmBusy = 0x1;
constexpr uint32_t kHicr = 0x8F00, kHicrPatchStart = 0xC0;
// After a 500 microsecond settle, the wait for FWSM is at most 100 polls 20 ms apart, about two
// seconds in all.
constexpr uint32_t kPatchSettleUs = 500, kPatchPolls = 100, kPatchPollMs = 20;

// kErased is what every word of an erased part holds; _AdlGavraEraseEeprom writes kErasedSizeWord
// into the size word instead.
constexpr uint16_t kErased = 0xFFFF, kErasedSizeWord = 0xFFEF;

// Flash-backed types 30 and 31: the flash part's opcodes and geometry in the image.
constexpr uint32_t kWordOpcodes = 0x11, kWordChipErase = 0x4A, kChipEraseMinimumWords = 75;
// In PutFlashWords the size word takes the fixed bits 0x7E00, keeps bit 4 and bits 0-1 of the
// image, and gets bit 2 from the sector size; bit 7 is added only on GVME.
constexpr uint16_t kSizeWordFlash = 0x7E00, kSizeWordBit4 = 0x0010, kSizeWordLowBits = 0x0003;
constexpr uint16_t kSizeWordOpcodesFromNvm = 0x0080;
// The flash size goes into the type-30 size field as the power of two of FlashSize / 128, and that
// word is written only when the image has at least 16 words.
constexpr uint32_t kSectorSizeShift = 2, kSector4K = 4096, kFlashSizeUnit = 128, kType30MinimumWords = 16;
constexpr uint16_t kLowByte = 0x00FF;
constexpr uint32_t kHighByteShift = 8;

// MAC address blocks.
constexpr uint32_t kAlternateMacPointer = 0x37, kSecondHalf = 2048;
constexpr uint16_t kPointerAbsent = 0x0000;
// Each port's MAC block holds three words at these starts. _AdlGavraWriteEepromImageToBuffer skips
// block 0 itself by starting its copy at word 3.
constexpr uint32_t kMacBlockWords[] = {0x000, 0x080, 0x0C0, 0x100};

AdlStatus ImageBad() { return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_IMAGE, "EEPROM image is bad"); }
AdlStatus NotEnoughSpace() { return _AdlGavraError(ADL_GAVRA_ERROR_NOT_ENOUGH_SPACE, "Not enough space"); }
AdlStatus ReadFailed() { return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_READ, "Failed to read EEPROM or EEPROM image."); }
AdlStatus MergeFailed() { return _AdlGavraError(ADL_GAVRA_ERROR_MERGE, "Cannot merge EEPROM images"); }

// The two flash-capable types; both keep their size field in word 0x0F rather than 0x12.
bool IsType30(uint32_t Type) { return Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME; }

uint32_t SizeWordIndex(uint32_t Type) { return IsType30(Type) ? ADL_GAVRA_WORD_SIZE_TYPE30 : ADL_GAVRA_WORD_SIZE; }

// The status of the size query is dropped. Words starts at 0, so a call that leaves it unset
// yields a 0-word EEPROM and every loop over the part does nothing.
uint32_t EepromWords(AdlAdapterHandle *Handle) {
  uint32_t Words = 0;
  (void)AdlGetEepromSize(Handle, &Words);
  return Words;
}

// The size-word operations work on SPI EEPROMs only; detection runs first if it has not.
bool IsSpiEeprom(AdlAdapterHandle *Handle) {
  (void)EepromWords(Handle);
  // The call above is made only so that detection fills EepromInfo before its type is tested.
  return Handle->EepromInfo.Type == ADL_EEPROM_TYPE_SPI;
}

// A word of the image when it holds the index, else of the device.
AdlStatus CurrentWord(AdlAdapterHandle *Handle, const uint16_t *Image, uint32_t Count, uint32_t Index, uint16_t *Word) {
  // The image answers only for indices it holds; a null image, or an index at or past Count, reads
  // the word from the device.
  if (Image != nullptr && Index < Count) {
    *Word = Image[Index];
    return ADL_SUCCESS;
  }
  return AdlReadEeprom16(Handle, Index, Word);
}

// Worked example for a 256-word part (field 2): on GVJO and later, bits 10-13 become 2, giving
// 0x0800. On older types bits 10-12 become 1 (0x0400), plus 0x0200 when the part uses 16-bit
// addresses. On types 30/31, bits 8-11 become 2 (0x0200). Every other bit comes from Current.
uint16_t MergeSizeField(uint32_t Type, uint16_t Current, uint32_t Field, uint16_t AddressBits) {
  if (IsType30(Type)) return (uint16_t)((Current & ~(kType30Mask << kType30Shift)) | (Field & kType30Mask) << kType30Shift);
  if (Type >= ADL_GAVRA_GVJO)
    return (uint16_t)((Current & ~(kCurrentMask << kCurrentShift)) | (Field & kCurrentMask) << kCurrentShift);
  // A field of 0 stays 0 rather than wrapping to 0xFFFFFFFF.
  const uint32_t Old = Field != 0 ? Field - 1 : 0;
  uint16_t Word = (uint16_t)((Current & ~(kOldMask << kOldShift)) | (Old & kOldMask) << kOldShift);
  return AddressBits == kWideAddressBits ? (uint16_t)(Word | kOldWideAddresses) : (uint16_t)(Word & ~kOldWideAddresses);
}

// The patch's clean-up: of the first Written words of the list (the patch words, then its pointer
// and the checksum word), the pointer and the checksum word go back first, so the firmware no
// longer finds a patch, then the patch words. The first failure is the answer.
AdlStatus RestorePatchedWords(AdlAdapterHandle *Handle, const uint32_t *Words, const uint16_t *Kept, uint32_t Written,
                              uint32_t PatchWords) {
  AdlStatus First = ADL_SUCCESS;
  // Every listed word is written back even after a failure, and only the first failing status is
  // kept.
  auto Put = [&](uint32_t i) {
    const AdlStatus Status = AdlWriteEeprom16(Handle, Words[i], Kept[i]);
    if (First == ADL_SUCCESS) First = Status;
  };
  // Indices from PatchWords up are the pointer and checksum words; they exist only when Written
  // passed the patch words.
  for (uint32_t i = PatchWords; i < Written; ++i) Put(i);
  for (uint32_t i = 0; i < Written && i < PatchWords; ++i) Put(i);
  return First;
}

// Type 30 and 31 parts whose NVM lives in their flash: the flash part's opcodes and geometry go
// into the image. Without an identified part the image is not touched.
AdlStatus PutFlashWords(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count) {
  // A failure to map or identify the flash returns before any image word changes.
  const AdlStatus Status = AdlGavraMapAndIdFlash(Handle);
  if (Status != ADL_SUCCESS) return Status;
  const AdlFlashInfo &Flash = Handle->FlashInfo;
  // Word 0x11 keeps its low byte, and the sector-erase opcode goes into its high byte.
  if (kWordOpcodes < Count)
    Image[kWordOpcodes] = (uint16_t)((Image[kWordOpcodes] & kLowByte) | Flash.SectorEraseOpcode << kHighByteShift);
  if (ADL_GAVRA_WORD_SIZE < Count) {
    const uint16_t Old = Image[ADL_GAVRA_WORD_SIZE];
    uint16_t Word = (uint16_t)(kSizeWordFlash | (Old & kSizeWordBit4) | (Old & kSizeWordLowBits) |
                               (Flash.SectorSize == kSector4K ? 1u : 0u) << kSectorSizeShift);
    if (_AdlGavraType(Handle) == ADL_GAVRA_GVME) {
      Word |= kSizeWordOpcodesFromNvm | kSizeWordBit4;
      if (Count >= kType30MinimumWords) {
        // Units' trailing zero bits are counted, which equals log2 for a power of two. Example: a
        // 1 MiB part gives 8192 units, so Position is 13; a 2 MiB part gives 14. A flash under 128
        // bytes gives 0 units and Position 0.
        uint32_t Units = Flash.FlashSize / kFlashSizeUnit, Position = 0;
        while (Units != 0 && !(Units & 1u)) {
          Units >>= 1;
          ++Position;
        }
        Image[ADL_GAVRA_WORD_SIZE_TYPE30] = (uint16_t)((Image[ADL_GAVRA_WORD_SIZE_TYPE30] & ~(kType30Mask << kType30Shift)) |
                                                       (Position & kType30Mask) << kType30Shift);
      }
    }
    Image[ADL_GAVRA_WORD_SIZE] = Word;
  }
  // Word 0x4A is index 74, so 75 words are needed to hold it. The low byte is cleared and the
  // opcode goes into the high byte.
  if (Count >= kChipEraseMinimumWords) Image[kWordChipErase] = (uint16_t)(Flash.ChipEraseOpcode << kHighByteShift);
  return ADL_SUCCESS;
}

// Every word from First below Count that differs from the current words (all of them without
// current words); the first failure stops it.
AdlStatus WriteWords(AdlAdapterHandle *Handle, const uint16_t *Image, uint32_t First, uint32_t Count,
                     const uint16_t *Current, bool SkipSizeWord) {
  // Current, when given, must hold at least Count words, because it is indexed like the image.
  for (uint32_t Word = First; Word < Count; ++Word) {
    // The size word is skipped when the firmware patch has already written it.
    if (SkipSizeWord && Word == ADL_GAVRA_WORD_SIZE) continue;
    if (Current != nullptr && Current[Word] == Image[Word]) continue;
    // The word write goes through the module's own word access, not the AdlWriteEeprom16 dispatch
    // used elsewhere in this file.
    const AdlStatus Status = _AdlGavraWriteEeprom16(Handle, Word, Image[Word]);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

void FillErased(uint16_t *Image, uint32_t Count, uint32_t First, uint32_t Words) {
  // The Count bound stops a pointer near the end of the image from writing past it.
  for (uint32_t i = 0; i < Words && First + i < Count; ++i) Image[First + i] = kErased;
}

// A pointer word of 0x0000 or 0xFFFF means no alternate MAC block.
bool IsPointer(uint16_t Value) { return Value != kPointerAbsent && Value != kErased; }

// Ports (three words each) of the alternate MAC block.
uint32_t AlternatePorts(uint32_t Type) { return Type >= ADL_GAVRA_GVXA ? 1 : 4; }

// Only the data buffers are freed, and each pointer is nulled; the record array itself stays with
// the caller.
void FreeBlockData(gavra_protected_block *Blocks, uint16_t Count) {
  for (uint16_t i = 0; i < Count; ++i) {
    AdlOsFreeMemory(Blocks[i].data, __FILE__, __LINE__);
    Blocks[i].data = nullptr;
  }
}

// The protected blocks of one content (an image, or the device when Image is null) for the
// categories: the record count, then the records.
AdlStatus ListBlocks(gavra_hw *Hw, uint32_t Categories, uint16_t *Image, uint32_t Count, const char *FillError,
                     gavra_protected_block **Blocks, uint16_t *BlockCount) {
  // The first call passes no records and only counts them; a failure there is reported as not
  // implemented.
  uint16_t Found = 0;
  if (gavra_get_protected_blocks(Hw, nullptr, &Found, Categories, Image, Count) != GAVRA_SUCCESS) return AdlNotImplemented();
  *Blocks = (gavra_protected_block *)AdlOsAllocateMemory((uint32_t)(sizeof(gavra_protected_block) * (Found != 0 ? Found : 1)),
                                                   __FILE__, __LINE__);
  if (*Blocks == nullptr) return NotEnoughSpace();
  *BlockCount = Found;
  // On a failed fill the records stay allocated in *Blocks, and AdlGavraWriteEepromImageKeepConfig
  // frees them.
  if (gavra_get_protected_blocks(Hw, *Blocks, BlockCount, Categories, Image, Count) != GAVRA_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", FillError);
    return ReadFailed();
  }
  return ADL_SUCCESS;
}

// Reads the current contents' protected blocks into fresh buffers and merges them into the new
// image.
AdlStatus MergeBlocks(gavra_hw *Hw, gavra_protected_block *New, gavra_protected_block *Current, uint16_t BlockCount, uint16_t *Image,
                      uint32_t Count, uint16_t *CurrentWords) {
  for (uint16_t i = 0; i < BlockCount; ++i) {
    // block_size counts 16-bit words, so each buffer takes two bytes per word.
    Current[i].data = (uint16_t *)AdlOsAllocateMemory(Current[i].block_size * 2u, __FILE__, __LINE__);
    if (Current[i].data == nullptr) return NotEnoughSpace();
  }
  // With no current words the count is 0, and the blocks are read from the device.
  if (gavra_read_protected_blocks(Hw, Current, BlockCount, CurrentWords, CurrentWords != nullptr ? Count : 0) !=
      GAVRA_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Error: Cannot read current EEPROM blocks content!");
    return ReadFailed();
  }
  // The new-image records share the current data buffers, so the write below copies the current
  // contents into Image. Only the current records' buffers are freed afterwards.
  for (uint16_t i = 0; i < BlockCount; ++i) New[i].data = Current[i].data;
  if (gavra_write_protected_blocks(Hw, New, BlockCount, Image, Count) != GAVRA_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Error: Cannot write current EEPROM blocks content!");
    return ReadFailed();
  }
  return ADL_SUCCESS;
}

}  // namespace

// ---- The size word ------------------------------------------------------------------------------

AdlStatus _AdlGavraComputeEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                         uint16_t *SizeWord) {
  // On a part that is not SPI, *SizeWord is left as the caller had it.
  if (!IsSpiEeprom(Handle)) return ADL_SUCCESS;
  (void)_AdlGavraManuallyDetectEeprom(Handle);
  uint32_t Halvings = 0;
  // Halvings is floor(log2) of the word count: 256 words give 8, and 300 words also give 8.
  for (uint32_t Words = EepromWords(Handle); Words > 1; Words >>= 1) ++Halvings;
  // Parts under 64 words get field 0, so the subtraction never wraps.
  const uint32_t Field = Halvings >= kSizeBase ? Halvings - kSizeBase : 0;
  const uint32_t Type = _AdlGavraType(Handle);
  uint16_t Current = 0;
  const AdlStatus Status = CurrentWord(Handle, Image, WordCount, SizeWordIndex(Type), &Current);
  if (Status != ADL_SUCCESS) return Status;
  *SizeWord = MergeSizeField(Type, Current, Field, Handle->EepromInfo.AddressBits);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraCalculateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *SizeWord) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (SizeWord == nullptr) return ADL_INVALID_PARAMETER;
  // A null image makes the size word come from the device alone.
  return _AdlGavraComputeEepromSizeWord(Handle, nullptr, 0, SizeWord);
}

AdlStatus _AdlGavraUpdateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t *Changed) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Changed is cleared first, so it reads 0 on every early return.
  if (Changed != nullptr) *Changed = 0;
  if (!IsSpiEeprom(Handle)) return ADL_SUCCESS;
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Index = SizeWordIndex(Type);
  uint16_t New = 0, Current = 0;
  AdlStatus Status = _AdlGavraComputeEepromSizeWord(Handle, Image, WordCount, &New);
  if (Status == ADL_SUCCESS) Status = CurrentWord(Handle, Image, WordCount, Index, &Current);
  // Any failure, or a size word that already matches, ends here without a write.
  if (Status != ADL_SUCCESS || New == Current) return Status;
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Word 12h = 0x%04x. Need to write 0x%04x", Current, New);
  // An image that holds the size word gets the new value in memory only. Otherwise GVJO goes
  // through the firmware patch and other types get a plain word write.
  if (Image != nullptr && Index < WordCount)
    Image[Index] = New;
  else if (Type == ADL_GAVRA_GVJO)
    Status = _AdlGavraWriteSizeWordWithFirmwarePatch(Handle, New, EepromWords(Handle));
  else
    Status = AdlWriteEeprom16(Handle, Index, New);
  // Changed reports 1 only when the new value was stored successfully.
  if (Changed != nullptr) *Changed = Status == ADL_SUCCESS ? 1 : 0;
  return Status;
}

AdlStatus _AdlGavraVerifyEepromSizeWord(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  uint32_t Eecd = 0;
  (void)AdlReadMacRegister32(Handle, GAVRA_EECD, &Eecd);
  // The check runs only when EECD asks for it and the part is SPI; in every other case it passes.
  if (!(Eecd & ADL_GAVRA_EECD_SIZE_CHECK) || !IsSpiEeprom(Handle)) return ADL_SUCCESS;
  uint16_t Computed = 0, Stored = 0;
  AdlStatus Status = _AdlGavraComputeEepromSizeWord(Handle, nullptr, 0, &Computed);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, SizeWordIndex(_AdlGavraType(Handle)), &Stored);
  if (Status != ADL_SUCCESS) return Status;
  return Computed == Stored ? ADL_SUCCESS : _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_SIZE, "EEPROM size is incorrect");
}

// Types whose slots point at these stubs report success without computing, changing or checking
// anything.
AdlStatus _AdlGavraCalculateEepromSizeWordStub(AdlAdapterHandle *Handle, uint16_t *SizeWord) {
  (void)Handle;
  (void)SizeWord;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraUpdateEepromSizeWordStub(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t *Changed) {
  (void)Handle;
  (void)Image;
  (void)WordCount;
  (void)Changed;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraVerifyEepromSizeWordStub(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteSizeWordWithFirmwarePatch(AdlAdapterHandle *Handle, uint16_t Value, uint32_t WordCount) {
  uint16_t Current = 0;
  AdlStatus Status = AdlReadEeprom16(Handle, ADL_GAVRA_WORD_SIZE, &Current);
  if (Status != ADL_SUCCESS) return Status;
  // A size word that already holds Value needs no unlock.
  if (Current == Value) return ADL_SUCCESS;
  uint32_t Eecd = 0;
  (void)AdlReadMacRegister32(Handle, GAVRA_EECD, &Eecd);
  // While EECD's present bit is clear the word is not locked, so a plain write is enough.
  if (!(Eecd & ADL_GAVRA_EECD_PRESENT)) return AdlWriteEeprom16(Handle, ADL_GAVRA_WORD_SIZE, Value);
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Word 12h is locked, must unlock");
  // The patch occupies words 0x200 through 0x243, so the part must have more than 580 words; a
  // 512-word part gets the index error.
  if (WordCount <= kPatchFirst + kPatchWords) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM,
                  "Cannot update word 12h with FW patch because EEPROM is not large enough to write patch data. Size = %d words",
                  (int)WordCount);
    return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_INDEX, "EEPROM index is bad or out of range");
  }
  // Every word the patch changes is kept, and all of them go back whatever the firmware does:
  // the patch words, its pointer, and the checksum word that carries the new value.
  uint32_t Words[kPatchWords + 2];
  uint16_t Kept[kPatchWords + 2];
  // Words lists the 68 patch words, then the pointer word 0xF8, then the checksum word, in the
  // order they are written and restored.
  for (uint32_t i = 0; i < kPatchWords; ++i) Words[i] = kPatchFirst + i;
  Words[kPatchWords] = kPatchPointerWord;
  Words[kPatchWords + 1] = ADL_GAVRA_WORD_CHECKSUM;
  // All 70 words are read before any is written, so a read failure returns with the device
  // untouched.
  for (uint32_t i = 0; i < kPatchWords + 2; ++i) {
    Status = AdlReadEeprom16(Handle, Words[i], &Kept[i]);
    if (Status != ADL_SUCCESS) return Status;
  }
  uint32_t Written = 0;
  // Written also counts a write that failed, because the increment runs before the status test, so
  // that word is restored too.
  for (; Written < kPatchWords + 2 && Status == ADL_SUCCESS; ++Written) {
    // The pointer word gets the patch's start (0x0200); the checksum word gets the requested size
    // value.
    const uint16_t Word = Written < kPatchWords ? kFirmwarePatch[Written]
                          : Words[Written] == kPatchPointerWord ? kPatchPointer
                                                                : Value;
    Status = AdlWriteEeprom16(Handle, Words[Written], Word);
  }
  if (Status == ADL_SUCCESS) {
    uint32_t Swsm = 0;
    (void)AdlReadMacRegister32(Handle, kSwsm, &Swsm);
    (void)AdlWriteMacRegister32(Handle, kSwsm, Swsm | kSwsmPatchStart);
    (void)AdlWriteMacRegister32(Handle, kHicr, kHicrPatchStart);
    (void)AdlOsDelayMicroseconds(kPatchSettleUs);
    // Fwsm starts busy, so if no poll sees the bit clear the write counts as failed.
    uint32_t Fwsm = kFwsmBusy;
    for (uint32_t Poll = 0; Poll < kPatchPolls; ++Poll) {
      (void)AdlReadMacRegister32(Handle, kFwsm, &Fwsm);
      if (!(Fwsm & kFwsmBusy)) break;
      (void)AdlOsDelayMilliseconds(kPatchPollMs);
    }
    if (Fwsm & kFwsmBusy) {
      AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "FW did not release semaphore!");
      Status = _AdlGavraError(ADL_GAVRA_ERROR_SIZE_WRITE, "Writing of EEPROM size failed");
    }
  }
  // The kept words go back whether or not the patch or the firmware succeeded. A patch or firmware
  // error takes precedence over a restore error.
  const AdlStatus Restored = RestorePatchedWords(Handle, Words, Kept, Written, kPatchWords);
  return Status != ADL_SUCCESS ? Status : Restored;
}

AdlStatus _AdlGavraEraseEeprom(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Erasing Calder EEPROM image");
  const uint32_t Words = EepromWords(Handle);
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Word = 0; Word < Words; ++Word) {
    // The size word goes through the patch path, which unlocks it when EECD reports it locked;
    // every other word gets 0xFFFF.
    Status = Word == ADL_GAVRA_WORD_SIZE ? _AdlGavraWriteSizeWordWithFirmwarePatch(Handle, kErasedSizeWord, Words)
                                         : AdlWriteEeprom16(Handle, Word, kErased);
  }
  // The reload runs whatever the last write returned.
  _AdlGavraReloadEeprom(Handle);
  return Status;
}

// ---- Image writes ---------------------------------------------------------------------------------

AdlStatus _AdlGavraWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t WriteImageMac,
                                    uint16_t *CurrentWords) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Image == nullptr) return ImageBad();
  uint32_t First = 0;
  // Without WriteImageMac the device's MAC words replace the image's, and words 0-2 are left out
  // of the write.
  if (!WriteImageMac) {
    _AdlGavraCopyMacBlocksToImage(Handle, Image, WordCount);
    First = ADL_GAVRA_MAC_WORDS;
  }
  const uint32_t Words = EepromWords(Handle);
  // Only words both the image and the part hold are written.
  const uint32_t Count = WordCount < Words ? WordCount : Words;
  const uint32_t Type = _AdlGavraType(Handle);
  AdlStatus Status = ADL_SUCCESS;
  bool SizeWordPatched = false;
  if (!IsType30(Type)) {
    // This puts the computed size word into the image. When the device's size word differs from
    // it, is not erased, and the EEPROM is present, the new value is written through the firmware
    // patch and the write loop skips word 0x12.
    Status = _AdlGavraUpdateEepromSizeWord(Handle, Image, Count, nullptr);
    uint16_t Device = 0;
    if (Status == ADL_SUCCESS && ADL_GAVRA_WORD_SIZE < Count &&
        AdlReadEeprom16(Handle, ADL_GAVRA_WORD_SIZE, &Device) == ADL_SUCCESS && Device != Image[ADL_GAVRA_WORD_SIZE] &&
        Device != kErased && _AdlGavraIsEepromPresent(Handle)) {
      Status = _AdlGavraWriteSizeWordWithFirmwarePatch(Handle, Image[ADL_GAVRA_WORD_SIZE], Words);
      SizeWordPatched = true;
    }
  } else if (_AdlGavraHw(Handle)->nvm.type == GAVRA_NVM_TYPE_FLASH) {
    Status = PutFlashWords(Handle, Image, Count);
  } else {
    Status = _AdlGavraUpdateEepromSizeWord(Handle, Image, Count, nullptr);
  }
  // On types 30/31 whose EEPROM lives in flash, EECD's sector-valid bit is cleared before any word
  // is written.
  if (Status == ADL_SUCCESS && IsType30(Type) && Handle->EepromInfo.Type == ADL_EEPROM_TYPE_IN_FLASH) {
    uint32_t Eecd = 0;
    (void)AdlReadMacRegister32(Handle, GAVRA_EECD, &Eecd);
    (void)AdlWriteMacRegister32(Handle, GAVRA_EECD, Eecd & ~ADL_GAVRA_EECD_SECTOR_VALID);
  }
  if (Status == ADL_SUCCESS) Status = WriteWords(Handle, Image, First, Count, CurrentWords, SizeWordPatched);
  // Checksums are rewritten only after every word write has succeeded.
  if (Status == ADL_SUCCESS) Status = AdlUpdateEepromChecksums(Handle);
  uint16_t Word0 = 0;
  (void)AdlReadEeprom16(Handle, 0, &Word0);
  // SPI parts are reloaded even when a step failed.
  if (Handle->EepromInfo.Type == ADL_EEPROM_TYPE_SPI) _AdlGavraReloadEeprom(Handle);
  return Status;
}

AdlStatus _AdlGavraWriteEepromImagePlain(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                         uint8_t WriteImageMac, uint16_t *CurrentWords) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Image == nullptr) return ImageBad();
  uint32_t First = 0;
  if (!WriteImageMac) {
    _AdlGavraCopyMacBlocksToImage(Handle, Image, WordCount);
    First = ADL_GAVRA_MAC_WORDS;
  }
  const uint32_t Words = EepromWords(Handle);
  const uint32_t Count = WordCount < Words ? WordCount : Words;
  // Unlike _AdlGavraWriteEepromImage, this takes no type-specific path: no firmware patch, no
  // flash words, no EECD change.
  AdlStatus Status = _AdlGavraUpdateEepromSizeWord(Handle, Image, Count, nullptr);
  if (Status == ADL_SUCCESS) Status = WriteWords(Handle, Image, First, Count, CurrentWords, false);
  if (Status == ADL_SUCCESS) Status = AdlUpdateEepromChecksums(Handle);
  if (Handle->EepromInfo.Type == ADL_EEPROM_TYPE_SPI) _AdlGavraReloadEeprom(Handle);
  return Status;
}

void _AdlGavraCopyMacBlocksToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Blocks = _AdlGavraMacBlockCount(Type);
  for (uint32_t Block = 0; Block < Blocks; ++Block) {
    for (uint32_t i = 0; i < ADL_GAVRA_MAC_WORDS; ++i) {
      const uint32_t Word = _AdlGavraMacBlockWord(Block) + i;
      uint16_t Value = 0;
      // A word outside the image, or one whose read fails, keeps the image's value.
      if (Word < WordCount && AdlReadEeprom16(Handle, Word, &Value) == ADL_SUCCESS) Image[Word] = Value;
    }
  }
  // Types above GVTI also have the alternate MAC block that the image's pointer names erased, over
  // three words per port block.
  if (Type > ADL_GAVRA_GVTI && kAlternateMacPointer < WordCount && IsPointer(Image[kAlternateMacPointer]))
    FillErased(Image, WordCount, Image[kAlternateMacPointer], ADL_GAVRA_MAC_WORDS * Blocks);
}

void _AdlGavraClearAltMacBlocksInImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  const uint32_t Type = _AdlGavraType(Handle);
  if (Type <= ADL_GAVRA_GVTI || Image == nullptr) return;
  const uint32_t Words = ADL_GAVRA_MAC_WORDS * AlternatePorts(Type);
  // Both halves are checked; a pointer outside the image, 0 or 0xFFFF, is skipped. Example: word
  // 0x837 holding 0x0100 clears words starting at 2304.
  for (uint32_t Half : {0u, kSecondHalf}) {
    const uint32_t Pointer = Half + kAlternateMacPointer;
    if (Pointer >= WordCount || !IsPointer(Image[Pointer])) continue;
    FillErased(Image, WordCount, Half + Image[Pointer], Words);
  }
}

void _AdlGavraClearAltMacBlocks(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  uint16_t Pointer = 0;
  // Only the device's first-half pointer is used; a failed read, or an absent pointer, leaves the
  // part untouched.
  if (Type <= ADL_GAVRA_GVTI || AdlReadEeprom16(Handle, kAlternateMacPointer, &Pointer) != ADL_SUCCESS ||
      !IsPointer(Pointer))
    return;
  // Each erase write's status is ignored.
  for (uint32_t i = 0; i < ADL_GAVRA_MAC_WORDS * AlternatePorts(Type); ++i) (void)AdlWriteEeprom16(Handle, Pointer + i, kErased);
}

AdlStatus AdlGavraWriteEepromImageKeepConfig(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                             uint8_t WriteAfter, uint16_t *CurrentWords, uint32_t Categories,
                                             void *Blocks, uint16_t BlockCount) {
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Entering AdlGavraWriteEepromImageKeepConfig");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Image == nullptr) return ImageBad();
  gavra_hw *Hw = _AdlGavraHw(Handle);
  gavra_protected_block *Given = (gavra_protected_block *)Blocks;
  // With a caller's list, the new and current sides share those records and their count, so the
  // count check cannot fail.
  gavra_protected_block *New = Given, *Current = Given;
  uint16_t NewCount = BlockCount, CurrentCount = BlockCount;
  AdlStatus Status = ADL_SUCCESS;
  if (Given == nullptr) {
    // Without a list, the records come from the controller code twice: once for the new image and
    // once for the current words, or for the device when CurrentWords is null.
    Status = ListBlocks(Hw, Categories, Image, WordCount, "Error: Cannot read new EEPROM blocks!", &New, &NewCount);
    if (Status == ADL_SUCCESS)
      Status = ListBlocks(Hw, Categories, CurrentWords, CurrentWords != nullptr ? WordCount : 0,
                          "Error: Cannot read current EEPROM blocks!", &Current, &CurrentCount);
  }
  // The merge needs the same number of blocks on both sides, with matching sizes block by block.
  if (Status == ADL_SUCCESS && NewCount != CurrentCount) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Cannot merge config data with new EEPROM image!");
    Status = MergeFailed();
  }
  for (uint16_t i = 0; Status == ADL_SUCCESS && i < NewCount; ++i) {
    if (New[i].block_size != Current[i].block_size) {
      AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Block size mismatch at block %d!", (int)i);
      Status = MergeFailed();
    }
  }
  if (Status == ADL_SUCCESS) Status = MergeBlocks(Hw, New, Current, NewCount, Image, WordCount, CurrentWords);
  // Only WriteAfter 1 writes the merged image. It is written with its own MAC words, since the
  // merge has already settled them.
  if (Status == ADL_SUCCESS && WriteAfter == 1) Status = AdlWriteEepromImage(Handle, Image, WordCount, 1, CurrentWords);
  // The record arrays are freed only when the module allocated them; a caller's list is left as
  // given.
  if (Given == nullptr) {
    // The records are the module's; their data buffers hang on the current contents' records.
    if (Current != nullptr) FreeBlockData(Current, CurrentCount);
    AdlOsFreeMemory(New, __FILE__, __LINE__);
    AdlOsFreeMemory(Current, __FILE__, __LINE__);
  }
  return Status;
}

AdlStatus _AdlGavraWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                            uint8_t WriteImageMac, uint16_t *Buffer, uint32_t BufferWords) {
  // A null handle is rejected with an invalid parameter before the handle check runs.
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Image == nullptr || Buffer == nullptr) return ImageBad();
  if (!WriteImageMac) _AdlGavraCopyMacBlocksToImage(Handle, Image, WordCount);
  const uint32_t Count = WordCount < BufferWords ? WordCount : BufferWords;
  (void)AdlUpdateEepromSizeWord(Handle, Image, Count, nullptr);
  // Without WriteImageMac, words 0-2 and the three words at 0x80, 0xC0 and 0x100 are skipped, so
  // the buffer keeps what it held there; only the first Count words are touched.
  for (uint32_t Word = WriteImageMac ? 0 : ADL_GAVRA_MAC_WORDS; Word < Count; ++Word) {
    bool InPortBlock = false;
    for (uint32_t Block = 1; Block < sizeof(kMacBlockWords) / sizeof(kMacBlockWords[0]); ++Block)
      InPortBlock = InPortBlock || (Word >= kMacBlockWords[Block] && Word < kMacBlockWords[Block] + ADL_GAVRA_MAC_WORDS);
    if (!WriteImageMac && InPortBlock) continue;
    Buffer[Word] = Image[Word];
  }
  return ADL_SUCCESS;
}
