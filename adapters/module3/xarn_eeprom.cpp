// The 10 GbE module's EEPROM words, images and identity (the slots of xarn_eeprom.h). Images are
// the caller's word arrays; every copy into one happens only where the image reaches the target
// word, so a short image is never written past its end.
#include "adapters/module3/xarn_eeprom.h"

#include <cstdio>
#include <initializer_list>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// The offsets from the firmware area that carry a pass-through CRC block, in order.
constexpr uint32_t kPassThroughOffsets[] = {0, 5, 6, 7, 8, 10};
// The count comes from the array's size, so an offset added to kPassThroughOffsets is picked up by
// the pass-through CRC loop without further edits.
constexpr uint32_t kPassThroughCount = sizeof(kPassThroughOffsets) / sizeof(kPassThroughOffsets[0]);
// For every type other than XVEU, the reach check treats 10, the last pass-through offset, as the
// highest word used past the firmware area's start.
constexpr uint32_t kFirmwareOffsetXvdoEnd = 10;
// LocateFirmwareSection refuses any image shorter than this before it looks at either bank.
constexpr uint32_t kImageBankMinimumXvdo = 4096;  // words: one whole second bank
// Shifts the masked function field of the location word down to bit 0.
constexpr uint32_t kFunctionShift = 13;
// Words 3 through 15 and word 43 are the pointer words, and only for types above 0x30000.
constexpr uint32_t kPointerWordsFirst = 3, kPointerWordsLast = 15, kPointerWordExtra = 43;

// Each helper pairs one error code with one fixed message through _AdlXarnError, so every path
// that fails the same way reports the same text.
AdlStatus IndexBad() { return _AdlXarnError(ADL_ERROR_XARN_EEPROM_INDEX_BAD, "EEPROM index is bad or out of range"); }
AdlStatus ReadFailed() {
  return _AdlXarnError(ADL_ERROR_XARN_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image.");
}
AdlStatus WriteFailure() { return _AdlXarnError(ADL_ERROR_XARN_EEPROM_WRITE_FAILURE, "EEPROM write failure"); }
AdlStatus ImageBad() { return _AdlXarnError(ADL_ERROR_XARN_EEPROM_IMAGE_BAD, "EEPROM image is bad"); }
AdlStatus NotSupported() {
  return _AdlXarnError(ADL_ERROR_XARN_NOT_SUPPORTED, "The adapter does not support this feature");
}

// A device word; 0 when it cannot be read, which counts as absent.
uint16_t DeviceWord(AdlAdapterHandle *Handle, uint32_t Word) {
  // Because a failed read yields 0, and _AdlXarnIsWordPresent treats 0 as absent, callers that
  // test presence skip the block instead of failing.
  uint16_t Value = 0;
  if (AdlReadEeprom16(Handle, Word, &Value) != ADL_SUCCESS) return 0;
  return Value;
}

// Copies Count device words from DeviceStart into the image from ImageStart, as far as the image
// reaches.
void CopyDeviceWords(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t ImageCount, uint32_t DeviceStart,
                     uint32_t ImageStart, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) {
    // The bound is checked per word, so a copy that would run off the image stops at its last
    // word; device words past that point are never read.
    if (ImageStart + i >= ImageCount) return;
    Image[ImageStart + i] = DeviceWord(Handle, DeviceStart + i);
  }
}

// Overwrites the image's address areas with the device's contents, so that writing the image keeps
// the board's addresses. The LAN0 and LAN1 MAC words are copied for every type. From XVBE on, the
// alternate MAC area is blanked. For XVBE only, LAN0's MAC is copied into the PCIe block. The SAN
// block is copied for every type. Each area is followed through its pointer in the device and its
// pointer in the image, because the two layouts may differ.
void _AdlXarnKeepMacBlocksInImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count) {
  const uint32_t Type = _AdlXarnType(Handle);
  for (uint32_t Pointer : {ADL_XARN_WORD_LAN0_BLOCK, ADL_XARN_WORD_LAN1_BLOCK}) {
    // The pointer word itself must lie inside the image before the image's pointer can be read.
    if (Pointer >= Count) continue;
    const uint16_t Device = DeviceWord(Handle, Pointer);
    // Both pointers must be present. The MAC is taken from one word past the device's block and
    // stored one word past the image's block. For example, a device pointer of 0x60 and an image
    // pointer of 0x80 copy device words 0x61 onward into image words 0x81 onward.
    if (!_AdlXarnIsWordPresent(Device) || !_AdlXarnIsWordPresent(Image[Pointer])) continue;
    CopyDeviceWords(Handle, Image, Count, Device + 1u, Image[Pointer] + 1u, ADL_XARN_MAC_WORDS);
  }
  // Types ordered below XVBE stop after the two LAN blocks.
  if (Type < ADL_XARN_XVBE) return;
  if (ADL_XARN_WORD_ALTERNATE_MAC < Count && _AdlXarnIsWordPresent(Image[ADL_XARN_WORD_ALTERNATE_MAC])) {
    const uint32_t Start = Image[ADL_XARN_WORD_ALTERNATE_MAC];
    // Covers two MAC slots, the same two that _AdlXarnWriteMacAddressToEeprom fills by port.
    // Setting them to 0xFFFF leaves them blank in the written image.
    for (uint32_t i = 0; i < 2 * ADL_XARN_MAC_WORDS && Start + i < Count; ++i) Image[Start + i] = 0xFFFF;
  }
  // Only XVBE keeps a copy of LAN0's MAC at ADL_XARN_PCIE_MAC_COPY inside the PCIe block, the same
  // place the MAC writer updates for port 0.
  if (Type == ADL_XARN_XVBE && ADL_XARN_WORD_PCIE_BLOCK < Count && _AdlXarnIsWordPresent(Image[ADL_XARN_WORD_PCIE_BLOCK])) {
    const uint16_t Lan0 = DeviceWord(Handle, ADL_XARN_WORD_LAN0_BLOCK);
    if (_AdlXarnIsWordPresent(Lan0)) {
      CopyDeviceWords(Handle, Image, Count, Lan0 + 1u, Image[ADL_XARN_WORD_PCIE_BLOCK] + ADL_XARN_PCIE_MAC_COPY,
                      ADL_XARN_MAC_WORDS);
    }
  }
  // The SAN block is copied from its pointer itself rather than one word past it,
  // ADL_XARN_SAN_BLOCK_WORDS words long.
  if (ADL_XARN_WORD_SAN_BLOCK < Count) {
    const uint16_t Device = DeviceWord(Handle, ADL_XARN_WORD_SAN_BLOCK);
    if (_AdlXarnIsWordPresent(Device) && _AdlXarnIsWordPresent(Image[ADL_XARN_WORD_SAN_BLOCK]))
      CopyDeviceWords(Handle, Image, Count, Device, Image[ADL_XARN_WORD_SAN_BLOCK], ADL_XARN_SAN_BLOCK_WORDS);
  }
}

// Acts only when the EEPROM lives in flash. It carries selected device configuration words into
// the image and merges the kept bits of the control word, so that writing the image leaves those
// settings as the board has them.
void _AdlXarnKeepConfigWordsInImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count) {
  if (Handle->EepromInfo.Type != ADL_EEPROM_TYPE_IN_FLASH) return;
  const bool BelowNewest = _AdlXarnType(Handle) < ADL_XARN_XVEU;
  for (uint32_t Word : {ADL_XARN_WORD_CONFIG_62, ADL_XARN_WORD_FIRMWARE, ADL_XARN_WORD_CONFIG_4, ADL_XARN_WORD_CONFIG_5}) {
    // From XVEU on, the firmware pointer comes from the new image and is not taken from the
    // device.
    if (Word == ADL_XARN_WORD_FIRMWARE && !BelowNewest) continue;
    const uint16_t Device = DeviceWord(Handle, Word);
    // A device word that is absent (0 or 0xFFFF) leaves the image's own value in place.
    if (Word < Count && _AdlXarnIsWordPresent(Device)) Image[Word] = Device;
  }
  // The read happens even when the image is too short to use it. A failed read gives 0, which
  // clears the kept bits in the merged word.
  const uint16_t Control = DeviceWord(Handle, ADL_XARN_WORD_CONTROL);
  // Bits inside ADL_XARN_CONTROL_KEPT_BITS come from the device, and all other bits come from the
  // image.
  if (Count > ADL_XARN_WORD_CONTROL) {
    Image[ADL_XARN_WORD_CONTROL] = (uint16_t)((Image[ADL_XARN_WORD_CONTROL] & ~ADL_XARN_CONTROL_KEPT_BITS) |
                                              (Control & ADL_XARN_CONTROL_KEPT_BITS));
  }
}

// Word 0 with the size field of the detected word count: log2(words) - 6 in bits 8-11.
AdlStatus _AdlXarnComputeEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint16_t *SizeWord) {
  uint32_t Words = 0;
  AdlStatus Status = AdlGetEepromSize(Handle, &Words);
  if (Status != ADL_SUCCESS) return Status;
  uint32_t Halvings = 0;
  // Counts whole halvings, which is floor(log2(Words)). 4096 words give 12, and 3000 words give
  // 11, since a size that is not a power of two rounds down.
  for (uint32_t n = Words; n > 1; n >>= 1) ++Halvings;
  // Below 64 words the field has no meaning; it stays 0 rather than wrapping.
  const uint32_t Field = Halvings > ADL_XARN_SIZE_FIELD_BIAS ? Halvings - ADL_XARN_SIZE_FIELD_BIAS : 0;
  uint16_t Control = 0;
  // With an image, the base word is the image's control word; otherwise the base is read from the
  // device, and a failed read is returned as is.
  if (Image != nullptr && Count > 0) {
    Control = Image[ADL_XARN_WORD_CONTROL];
  } else {
    Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_CONTROL, &Control);
    if (Status != ADL_SUCCESS) return Status;
  }
  *SizeWord = (uint16_t)((Control & ~ADL_XARN_CONTROL_SIZE_MASK) | (Field << ADL_XARN_CONTROL_SIZE_SHIFT & ADL_XARN_CONTROL_SIZE_MASK));
  return ADL_SUCCESS;
}

uint32_t PciFunction(const AdlAdapterHandle *Handle) {
  return (Handle->DeviceLocation.LocationWord & ADL_XARN_LOCATION_FUNCTION_MASK) >> kFunctionShift;
}

// Picks LAN1's block when the logical port (after any port swap) is nonzero, otherwise LAN0's
// block. An unreadable pointer yields 0.
uint16_t LanBlockPointer(AdlAdapterHandle *Handle) {
  return DeviceWord(Handle, _AdlXarnGetLanPortNumber(Handle) != 0 ? ADL_XARN_WORD_LAN1_BLOCK : ADL_XARN_WORD_LAN0_BLOCK);
}

AdlStatus WriteMacWords(AdlAdapterHandle *Handle, uint32_t Start, const uint8_t *Address) {
  AdlStatus Status = ADL_SUCCESS;
  // Each word packs two address bytes little-endian: bytes 0x00 and 0x1B give the word 0x1B00.
  // Every word is written in turn, and the status returned is the last write's.
  for (uint32_t i = 0; i < ADL_XARN_MAC_WORDS; ++i)
    Status = AdlWriteEeprom16(Handle, Start + i, (uint16_t)(Address[2 * i] | Address[2 * i + 1] << 8));
  return Status;
}

// The firmware area of an integrated-copper image of more than one bank: the image from that
// area on, and its length.
AdlStatus LocateFirmwareSection(uint16_t **Image, uint32_t *Count) {
  if (*Count < kImageBankMinimumXvdo) return ImageBad();
  uint16_t *Bank = *Image;
  if ((Bank[ADL_XARN_WORD_CONTROL] & ADL_XARN_BANK_VALID_MASK) != ADL_XARN_BANK_VALID) {
    Bank = *Image + ADL_XARN_SHADOW_WORDS_XVDO;
    if ((Bank[ADL_XARN_WORD_CONTROL] & ADL_XARN_BANK_VALID_MASK) != ADL_XARN_BANK_VALID) return ImageBad();
  }
  const uint16_t Pointer = Bank[ADL_XARN_WORD_FIRMWARE];
  // The pointer must be present and given in units; a pointer given in plain words is refused
  // here.
  if (!_AdlXarnIsWordPresent(Pointer) || !(Pointer & ADL_XARN_POINTER_IN_UNITS)) return ImageBad();
  const uint32_t Start = (uint32_t)(Pointer & ADL_XARN_POINTER_UNITS_MASK) * ADL_XARN_UNIT_WORDS;
  // The kept control bits, shifted down by the size shift, choose between the small and the large
  // section length.
  const uint32_t Section = ((Bank[ADL_XARN_WORD_CONTROL] & ADL_XARN_CONTROL_KEPT_BITS) >> ADL_XARN_CONTROL_SIZE_SHIFT) ==
                                   ADL_XARN_FLASH_SECTION_SMALL_CODE
                               ? ADL_XARN_FLASH_SECTION_SMALL
                               : ADL_XARN_FLASH_SECTION_LARGE;
  // The 64-bit sum cannot wrap, and the whole section must fit inside the image.
  if ((uint64_t)Start + Section > *Count) return _AdlXarnError(ADL_ERROR_XARN_FLASH_IMAGE_BAD, "Flash image is bad");
  *Image += Start;
  *Count = Section;
  return ADL_SUCCESS;
}

}  // namespace

// Both the all-zero and the all-ones words count as absent.
bool _AdlXarnIsWordPresent(uint16_t Word) { return Word != 0 && Word != 0xFFFF; }

uint32_t _AdlXarnDecodePointerBytes(uint16_t Word) {
  // A pointer flagged in units becomes its masked value shifted by ADL_XARN_UNIT_SHIFT. Any other
  // pointer is taken as a byte count as it stands.
  if (Word & ADL_XARN_POINTER_IN_UNITS) return (uint32_t)(Word & ADL_XARN_POINTER_UNITS_MASK) << ADL_XARN_UNIT_SHIFT;
  return Word;
}

void _AdlXarnStoreWideText(uint16_t *Buffer, const char *Text) {
  uint32_t i = 0;
  // The uint8_t cast keeps bytes at 0x80 and above from sign-extending when widened. The text is
  // cut at ADL_XARN_VERSION_TEXT_CHARACTERS - 1, so the terminator always fits.
  for (; i + 1 < ADL_XARN_VERSION_TEXT_CHARACTERS && Text[i] != '\0'; ++i) Buffer[i] = (uint8_t)Text[i];
  Buffer[i] = 0;
}

AdlStatus _AdlXarnReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Words = 0;
  const AdlStatus Status = AdlGetEepromSize(Handle, &Words);
  if (Status != ADL_SUCCESS) return Status;
  // The word index is checked against the detected EEPROM size before the 16-bit controller call.
  if (Word >= Words) return IndexBad();
  if (xarn_read_eeprom(_AdlXarnHw(Handle), (uint16_t)Word, Value) != XARN_SUCCESS) return ReadFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  uint32_t Words = 0;
  const AdlStatus Status = AdlGetEepromSize(Handle, &Words);
  if (Status != ADL_SUCCESS) return Status;
  // Writes are bounded by the same detected size as reads.
  if (Word >= Words) return IndexBad();
  if (xarn_write_eeprom(_AdlXarnHw(Handle), (uint16_t)Word, Value) != XARN_SUCCESS) return WriteFailure();
  return ADL_SUCCESS;
}

namespace {
// A zero count, no buffer or a last word at or beyond the EEPROM's word count is a bad argument.
bool BufferRangeBad(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t Count, const uint16_t *Words) {
  uint32_t Size = 0;
  // Any failure of the size query counts as a bad range.
  if (Count == 0 || Words == nullptr || AdlGetEepromSize(Handle, &Size) != ADL_SUCCESS) return true;
  // The 64-bit sum keeps FirstWord + Count from wrapping. With 512 words, first word 500 and count
  // 12 end at 511 and pass, while count 13 ends at 512 and is refused.
  return (uint64_t)FirstWord + Count - 1 >= Size;
}
}  // namespace

AdlStatus _AdlXarnReadEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t Count, uint16_t *Words) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (BufferRangeBad(Handle, FirstWord, Count, Words)) return ADL_INVALID_PARAMETER;
  const int32_t Result = xarn_read_eeprom_buffer(_AdlXarnHw(Handle), (uint16_t)FirstWord, (uint16_t)Count, Words);
  if (Result == XARN_SUCCESS) return ADL_SUCCESS;
  // The controller's not-implemented answer is passed on as such, so callers can fall back; every
  // other failure is a read failure.
  if (Result == XARN_NOT_IMPLEMENTED) return AdlNotImplemented();
  return ReadFailed();
}

AdlStatus _AdlXarnWriteEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t Count, uint16_t *Words) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (BufferRangeBad(Handle, FirstWord, Count, Words)) return ADL_INVALID_PARAMETER;
  const int32_t Result = xarn_write_eeprom_buffer(_AdlXarnHw(Handle), (uint16_t)FirstWord, (uint16_t)Count, Words);
  // Besides XARN_SUCCESS, a result equal to ADL_XARN_FLASH_WRITE_FAILED_CODE is also reported as
  // success.
  if (Result == XARN_SUCCESS || Result == ADL_XARN_FLASH_WRITE_FAILED_CODE) return ADL_SUCCESS;
  if (Result == XARN_NOT_IMPLEMENTED) return AdlNotImplemented();
  return WriteFailure();
}

AdlStatus _AdlXarnUpdateEepromChecksum(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnUpdateEepromChecksum to update checksum in EEPROM\n");
  // Any failure from the controller's checksum update is reported as a write failure.
  if (xarn_update_eeprom_checksum(_AdlXarnHw(Handle)) != XARN_SUCCESS) return WriteFailure();
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // A checksum mismatch and a failure of the controller call both come back as a bad image.
  if (xarn_validate_eeprom_checksum(_AdlXarnHw(Handle), Checksum) != XARN_SUCCESS) return ImageBad();
  return ADL_SUCCESS;
}

// The steps run in this order. The MAC areas are kept using the image's full length. Count is then
// clamped to the EEPROM size. Unless XVEU is in flash programming mode 0, the configuration words
// are kept, the size word is set in the image, and the image is written as one buffer. After any
// failure, word-by-word writes follow. Checksums are updated last in every case.
AdlStatus _AdlXarnWriteSharedEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                         uint8_t SkipConfigKeep, uint16_t *Current) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const uint32_t Mode = AdlGetFlashProgrammingMode(Handle);
  if (Image == nullptr) return ImageBad();
  uint32_t Words = 0;
  (void)AdlGetEepromSize(Handle, &Words);
  if (SkipMacKeep == 0) _AdlXarnKeepMacBlocksInImage(Handle, Image, Count);
  if (Count > Words) Count = Words;
  AdlStatus Status;
  // XVEU in mode 0 skips the buffer write; the resulting error sends control to the word-by-word
  // loop.
  if (_AdlXarnType(Handle) == ADL_XARN_XVEU && Mode == 0) {
    Status = _AdlXarnError(ADL_ERROR_XARN_FEATURE_NOT_ENABLED, "Feature not enabled in HW");
  } else {
    if (SkipConfigKeep == 0) _AdlXarnKeepConfigWordsInImage(Handle, Image, Count);
    (void)AdlUpdateEepromSizeWord(Handle, Image, Count, nullptr);
    Status = AdlWriteEepromBuffer16(Handle, 0, Count, Image);
  }
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Writing EEPOM buffer did ont succeed, trying write by word");
    for (uint32_t Word = 0; Word < Count; ++Word) {
      // When Current is given, it holds the device's present words; words already equal are not
      // rewritten. Current must then hold at least Count words.
      if (Current != nullptr && Current[Word] == Image[Word]) continue;
      if (AdlWriteEeprom16(Handle, Word, Image[Word]) != ADL_SUCCESS) {
        AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Writing EEPOM word failed, terminating the loop.");
        // The loop stops at the first failed word, and later words keep their old contents.
        break;
      }
    }
  }
  // Whether the buffer or the word writes succeeded is not returned; only the checksum update's
  // status is.
  return AdlUpdateEepromChecksums(Handle);
}

AdlStatus _AdlXarnWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                   uint16_t *Current) {
  // This entry always keeps the configuration words.
  return _AdlXarnWriteSharedEepromImage(Handle, Image, Count, SkipMacKeep, 0, Current);
}

// Unlike the device write, this only checks Handle for null. It keeps no configuration words and
// updates no checksums. It clamps Count to TargetCount rather than to the EEPROM size.
AdlStatus _AdlXarnWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                           uint16_t *Target, uint32_t TargetCount) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  if (Image == nullptr || Target == nullptr) return ImageBad();
  if (SkipMacKeep == 0) _AdlXarnKeepMacBlocksInImage(Handle, Image, Count);
  if (Count > TargetCount) Count = TargetCount;
  (void)AdlUpdateEepromSizeWord(Handle, Image, Count, nullptr);
  for (uint32_t i = 0; i < Count; ++i) Target[i] = Image[i];
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnCalculateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *SizeWord) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (SizeWord == nullptr) return ADL_INVALID_PARAMETER;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s",
                "Entering _AdlXarnCalculateEepromSizeWord to calculate the EEPROM size value to be written to the EEPROM\n");
  // With no image, the control word is read from the device.
  return _AdlXarnComputeEepromSizeWord(Handle, nullptr, 0, SizeWord);
}

AdlStatus _AdlXarnUpdateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t *Changed) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Changed != nullptr) *Changed = 0;
  // Only SPI EEPROMs carry a size field here; for any other type the call succeeds with Changed
  // left at 0.
  if (Handle->EepromInfo.Type != ADL_EEPROM_TYPE_SPI) return ADL_SUCCESS;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnUpdateEepromSizeWord to update the EEPROM size in the EEPROM\n");
  const bool InImage = Image != nullptr && Count > 0;
  uint16_t SizeWord = 0;
  // The image is used only when it holds at least one word. Otherwise both the base word and the
  // target are the device's control word.
  AdlStatus Status = _AdlXarnComputeEepromSizeWord(Handle, InImage ? Image : nullptr, InImage ? Count : 0, &SizeWord);
  if (Status != ADL_SUCCESS) return Status;
  uint16_t Control = 0;
  if (InImage) {
    Control = Image[ADL_XARN_WORD_CONTROL];
  } else {
    Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_CONTROL, &Control);
    if (Status != ADL_SUCCESS) return Status;
  }
  // An equal word needs no write, and Changed stays 0.
  if (Control == SizeWord) return ADL_SUCCESS;
  if (InImage) Image[ADL_XARN_WORD_CONTROL] = SizeWord;
  else Status = AdlWriteEeprom16(Handle, ADL_XARN_WORD_CONTROL, SizeWord);
  // Changed becomes 1 only when a differing word was actually stored.
  if (Status == ADL_SUCCESS && Changed != nullptr) *Changed = 1;
  return Status;
}

AdlStatus _AdlXarnVerifyEepromSizeWord(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // Non-SPI EEPROMs pass without a check.
  if (Handle->EepromInfo.Type != ADL_EEPROM_TYPE_SPI) return ADL_SUCCESS;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s",
                "Entering _AdlXarnVerifyEepromSizeWord to verify the EEPROM size is set correctly in the EEPROM\n");
  uint16_t SizeWord = 0, Control = 0;
  AdlStatus Status = AdlCalculateEepromSizeWord(Handle, &SizeWord);
  if (Status != ADL_SUCCESS) return Status;
  Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_CONTROL, &Control);
  if (Status != ADL_SUCCESS) return Status;
  if (SizeWord != Control) return _AdlXarnError(ADL_ERROR_XARN_EEPROM_SIZE_INCORRECT, "EEPROM size is incorrect");
  return ADL_SUCCESS;
}

// The firmware area's offset F is computed in 32 bits: in 16 bits a pointer of 32 units or more
// wraps and the CRCs would be checked, or stored, at the wrapped place. An area whose blocks lie
// beyond the image (or the device's words) is refused before anything is stored.
AdlStatus _AdlXarnEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t Store) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  const uint32_t Type = _AdlXarnType(Handle);
  uint32_t Firmware = 0;
  // Count must exceed one shadow bank for the image to hold more than one bank.
  if (Type == ADL_XARN_XVDO && Image != nullptr && Count > ADL_XARN_SHADOW_WORDS_XVDO) {
    const AdlStatus Status = LocateFirmwareSection(&Image, &Count);
    if (Status != ADL_SUCCESS) return Status;
  } else {
    uint16_t Pointer = 0;
    const AdlStatus Status = _AdlGenericReadEepromWord(Handle, ADL_XARN_WORD_FIRMWARE, Image, Count, &Pointer);
    if (Status != ADL_SUCCESS) return Status;
    if (!_AdlXarnIsWordPresent(Pointer)) return ADL_SUCCESS;
    // With a units pointer whose masked value is 40, the area starts at 40 × ADL_XARN_UNIT_WORDS
    // words.
    Firmware = (Pointer & ADL_XARN_POINTER_IN_UNITS) ? (uint32_t)(Pointer & ADL_XARN_POINTER_UNITS_MASK) * ADL_XARN_UNIT_WORDS
                                                      : Pointer;
  }
  // On the device the blocks may lie in the EEPROM or, beyond its words, in the flash.
  uint32_t Reach = Count;
  if (Image == nullptr) {
    uint32_t FlashBytes = 0;
    if (AdlGetEepromSize(Handle, &Reach) != ADL_SUCCESS) Reach = 0;
    // On the device, the reach is the larger of the EEPROM's words and the flash's words. A
    // 512-word EEPROM with 1 MiB of flash gives 524288.
    if (AdlGetFlashSize(Handle, &FlashBytes) == ADL_SUCCESS && FlashBytes / 2 > Reach) Reach = FlashBytes / 2;
  }
  // XVEU's last block is the one at offset ADL_XARN_FIRMWARE_BLOCKS_XVEU - 1; every other type
  // uses offset 10.
  const uint32_t LastOffset = Type == ADL_XARN_XVEU ? ADL_XARN_FIRMWARE_BLOCKS_XVEU - 1 : kFirmwareOffsetXvdoEnd;
  if ((uint64_t)Firmware + LastOffset >= Reach) return ImageBad();
  // This relies on the type ordering: every type up to and including XVDO takes the pass-through
  // path.
  if (Type <= ADL_XARN_XVDO) {
    for (uint32_t i = 0; i < kPassThroughCount; ++i) {
      const AdlStatus Status = _AdlEvaluatePassThroughCrc(Handle, Image, Count, Firmware + kPassThroughOffsets[i], Store);
      if (Status != ADL_SUCCESS) return Status;
    }
    return ADL_SUCCESS;
  }
  // Block 0 is the firmware area itself.
  uint32_t Blocks[ADL_XARN_FIRMWARE_BLOCKS_XVEU] = {Firmware};
  for (uint32_t k = 1; k < ADL_XARN_FIRMWARE_BLOCKS_XVEU; ++k) {
    uint16_t Offset = 0;
    // These offsets are read from the device even when an image is given.
    const AdlStatus Status = AdlReadEeprom16(Handle, Firmware + k, &Offset);
    if (Status != ADL_SUCCESS) return Status;
    // Each offset counts from its own word. With Firmware 0x200, k = 1 and an offset of 0x30, the
    // block starts at 0x231.
    Blocks[k] = Firmware + k + Offset;
  }
  for (uint32_t Block : Blocks) {
    const AdlStatus Status = _AdlEvaluateFirmwareBlockCrc(Handle, Image, Count, Block, Store);
    if (Status != ADL_SUCCESS) return Status;
  }
  return ADL_SUCCESS;
}

// The answer is 2 whatever the handle or image.
uint32_t _AdlXarnGetManageabilityCrcType(AdlAdapterHandle *, uint16_t *, uint32_t) { return 2; }

// Index 0 reads the port's LAN MAC from the word after its block pointer and splits each word
// little-endian. Index 1 asks the controller for the SAN MAC. Any other index, or a SAN read that
// fails, answers not supported.
AdlStatus _AdlXarnReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *Address) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Address == nullptr) return ADL_INVALID_PARAMETER;
  if (Index == 0) {
    const uint16_t Pointer = LanBlockPointer(Handle);
    AdlStatus Status = ADL_SUCCESS;
    for (uint32_t i = 0; i < ADL_XARN_MAC_WORDS; ++i) {
      uint16_t Word = 0;
      // A failed read leaves Word at 0, and the loop goes on; only the last read's status is
      // returned.
      Status = AdlReadEeprom16(Handle, Pointer + 1u + i, &Word);
      Address[2 * i] = (uint8_t)Word;
      Address[2 * i + 1] = (uint8_t)(Word >> 8);
    }
    return Status;
  }
  if (Index == 1 && xarn_get_san_mac_addr(_AdlXarnHw(Handle), Address) == XARN_SUCCESS) return ADL_SUCCESS;
  return NotSupported();
}

// Index 0 writes the port's LAN block. For XVBE port 0 it also writes the PCIe block's copy, and
// from XVBE on, when an alternate area exists, it writes the port's alternate slot. Only the LAN
// block's status is returned. Index 1 tries the controller first and then the SAN fallback words.
AdlStatus _AdlXarnWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t Index, const uint8_t *Address) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Address == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Type = _AdlXarnType(Handle);
  if (Index == 0) {
    const uint32_t Port = _AdlXarnGetLanPortNumber(Handle);
    const AdlStatus Status = WriteMacWords(Handle, LanBlockPointer(Handle) + 1u, Address);
    if (Type == ADL_XARN_XVBE && Port == 0)
      (void)WriteMacWords(Handle, DeviceWord(Handle, ADL_XARN_WORD_PCIE_BLOCK) + ADL_XARN_PCIE_MAC_COPY, Address);
    const uint16_t Alternate = DeviceWord(Handle, ADL_XARN_WORD_ALTERNATE_MAC);
    if (Type >= ADL_XARN_XVBE && _AdlXarnIsWordPresent(Alternate)) {
      const uint16_t Pcie = DeviceWord(Handle, ADL_XARN_WORD_PCIE_BLOCK);
      uint32_t Slot = Port;
      // When the swap bit is set, the slot is reversed: port 0 uses slot 1 and port 1 uses slot 0.
      if (DeviceWord(Handle, Pcie + ADL_XARN_PCIE_SWAP_WORD) & ADL_XARN_SWAP_BIT) Slot = Port != 1 ? 1 : 0;
      (void)WriteMacWords(Handle, Alternate + ADL_XARN_MAC_WORDS * Slot, Address);
    }
    return Status;
  }
  if (Index != 1) return NotSupported();
  uint8_t Copy[6];
  for (uint32_t i = 0; i < 6; ++i) Copy[i] = Address[i];
  if (xarn_set_san_mac_addr(_AdlXarnHw(Handle), Copy) == XARN_SUCCESS) return ADL_SUCCESS;
  const uint16_t Fallback = DeviceWord(Handle, ADL_XARN_WORD_SAN_FALLBACK);
  if (!_AdlXarnIsWordPresent(Fallback)) return NotSupported();
  // Function 1 writes at ADL_XARN_SAN_PORT1 past the fallback pointer; any other function writes
  // one word past it.
  const uint32_t Start = Fallback + (PciFunction(Handle) == 1 ? ADL_XARN_SAN_PORT1 : 1u);
  // The module's own write reports what its words gave.
  return WriteMacWords(Handle, Start, Address);
}

// An invalid handle gives port 0. Devices 10C7 and 10C8 use the PCI function as it stands. For all
// other devices, a set swap bit in the PCIe block (XVAM has its own bit) maps function 0 to port 1
// and any other function to port 0.
uint32_t _AdlXarnGetLanPortNumber(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  const uint32_t Port = PciFunction(Handle);
  if (Handle->DeviceId == ADL_XARN_DEVICE_NO_SWAP_10C7 || Handle->DeviceId == ADL_XARN_DEVICE_NO_SWAP_10C8) return Port;
  const uint16_t Pcie = DeviceWord(Handle, ADL_XARN_WORD_PCIE_BLOCK);
  const uint16_t Swap = _AdlXarnType(Handle) == ADL_XARN_XVAM ? ADL_XARN_SWAP_BIT_XVAM : ADL_XARN_SWAP_BIT;
  if (DeviceWord(Handle, Pcie + ADL_XARN_PCIE_SWAP_WORD) & Swap) return Port == 0 ? 1 : 0;
  return Port;
}

AdlStatus _AdlXarnGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (Handle == nullptr || Text == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Low = 0, High = 0;
  AdlStatus Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_VERSION_LOW, &Low);
  // Both version words are read, and must succeed, for every type, even though XVDO and later
  // types format from another word.
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_VERSION_HIGH, &High);
  if (Status != ADL_SUCCESS) return Status;
  char Narrow[ADL_XARN_VERSION_TEXT_CHARACTERS];
  if (_AdlXarnType(Handle) < ADL_XARN_XVDO) {
    // Words 0x0001 and 0x2345 give "0001.2345".
    std::snprintf(Narrow, sizeof(Narrow), "%04x.%04x", Low, High);
  } else {
    uint16_t Version = 0;
    Status = AdlReadEeprom16(Handle, ADL_XARN_WORD_VERSION_XVDO, &Version);
    if (Status != ADL_SUCCESS) return Status;
    // The top nibble, the middle byte and the low nibble: 0x1234 gives "1.23.4".
    std::snprintf(Narrow, sizeof(Narrow), "%.1x.%02x.%.1x", Version >> 12, (Version >> 4) & 0xFF, Version & 0xF);
  }
  _AdlXarnStoreWideText(Text, Narrow);
  return ADL_SUCCESS;
}

bool _AdlXarnIsEepromWordAPointer(AdlAdapterHandle *Handle, uint32_t Word) {
  // Types at or below 0x30000 have no pointer words at all.
  if (_AdlXarnType(Handle) <= 0x30000u) return false;
  return (Word >= kPointerWordsFirst && Word <= kPointerWordsLast) || Word == kPointerWordExtra;
}

AdlStatus _AdlXarnGetNvmImageId(AdlAdapterHandle *Handle, uint32_t *ImageId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (ImageId == nullptr) return ADL_INVALID_PARAMETER;
  xarn_nvm_version_info Info = {};
  // Info starts zeroed. The controller call's result is not examined, and success is always
  // returned.
  xarn_get_nvm_version(_AdlXarnHw(Handle), &Info);
  *ImageId = Info.image_id;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetNvmImageId(AdlAdapterHandle *Handle, uint32_t ImageId) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  // The low half is written first, and the high half only if the low write succeeded; either way
  // the call reports success.
  if (AdlWriteEeprom16(Handle, ADL_XARN_WORD_IMAGE_ID_LOW, (uint16_t)ImageId) == ADL_SUCCESS)
    (void)AdlWriteEeprom16(Handle, ADL_XARN_WORD_IMAGE_ID_HIGH, (uint16_t)(ImageId >> 16));
  return ADL_SUCCESS;
}
