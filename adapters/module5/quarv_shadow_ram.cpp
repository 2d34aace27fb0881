/*
 * Shadow RAM access for the 40 GbE module, where the Shadow RAM is the word-addressed NVM image.
 * _AdlQuarvSetupShadowRamOperations installs these functions into the adapter's EEPROM operation
 * slots, and they reach the quarv_* NVM layer through the adapter's hw record. Reads and writes
 * first check the word against sr_size. A single-word write takes one of two paths: the blank
 * programming path drives GLNVM_SRCTL directly, while the normal path takes NVM write ownership,
 * writes the word and waits for the update. Image writes may refresh pointer words from the
 * device, skip words equal to a compare image, step over read-only words, and end by updating
 * checksums through the generic entry.
 */
#include "adapters/module5/quarv_shadow_ram.h"

#include "adapters/module5/quarv_flash.h"
#include "controller/quarv/quarv_nvm.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/device_services.h"
#include "src/forwarded_operations.h"

// Word offsets counted as pointers. _AdlQuarvIsShadowRamWordAPointer reports them, and an image
// write without KeepPointers first copies the device's current values of these words into the
// image.
const uint16_t AdlQuarvShadowRamPointerWords[ADL_QUARV_SR_POINTER_WORDS] = {
    0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x16, 0x17,
    0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x40, 0x42, 0x44, 0x46};
// Pointer words whose target blocks, ADL_QUARV_SR_MAC_WORDS long, _AdlQuarvWriteMacAddressToImage
// copies from the device into an image.
const uint16_t AdlQuarvShadowRamMacPointerWords[ADL_QUARV_SR_MAC_POINTER_WORDS] = {0x37, 0x27, 0x28};

namespace {

// Places a word offset in GLNVM_SRCTL's address field; for example, word 0x10 becomes 0x40000
// before ADL_QUARV_SR_ADDRESS_MASK is applied.
constexpr uint32_t kAddressShift = 14;
constexpr uint8_t kSizeAndTypeKnown = 1;
// The admin queue last_send_status value that WriteNormal reads as an attempt to write a read-only
// word.
constexpr uint32_t kReadOnlyRetval = 1;
constexpr uint8_t kNormalModule = 0;
// The NVM update wait takes bytes, not words: word 0x3F starts at byte 0x7E and spans
// kOneWordBytes bytes.
constexpr uint32_t kWordBytes = 2;
constexpr uint16_t kOneWordBytes = 2;

const char *const kNotInitialized =
    "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper init level.\n";

void Entering(const char *Name) { AdlDebugPrint(ADL_QUARV_TRACE_SR_ENTRY, "Entering %s.\n", Name); }

// The EEPROM init flag must have been requested for the Shadow RAM entries to do any work.
bool Initialized(const AdlAdapterHandle *Handle) { return (Handle->InitFlags & ADL_INIT_EEPROM) != 0; }

quarv_hw *Hw(AdlAdapterHandle *Handle) { return &_AdlQuarvInterface(Handle)->hw; }

// Any programming mode other than normal takes the direct-register blank path.
bool BlankMode(AdlAdapterHandle *Handle) {
  return _AdlQuarvGetFlashProgrammingMode(Handle) != ADL_QUARV_FLASH_MODE_NORMAL;
}

AdlStatus Unavailable() { return _AdlQuarvError(ADL_QUARV_ERROR_UNAVAILABLE, "Resource is unavailable"); }
AdlStatus WriteFailure() { return _AdlQuarvError(ADL_QUARV_ERROR_EEPROM_WRITE, "EEPROM write failure"); }
AdlStatus ImageBad() { return _AdlQuarvError(ADL_QUARV_ERROR_EEPROM_IMAGE_BAD, "EEPROM image is bad"); }
// Returned as a distinct status so the image writer can compare against it and carry on past
// read-only words.
AdlStatus ReadOnlyWord() {
  return _AdlQuarvError(ADL_QUARV_ERROR_READ_ONLY_WORD, "Attempt to write RO word failed");
}

// Polls GLNVM_SRCTL for its done bit every 10 us, 5 ms at most.
bool SrctlDone(AdlAdapterHandle *Handle) {
  // The bound is inclusive: with a 5000 us limit and 10 us steps, the done bit is read up to 501
  // times.
  for (uint32_t waited = 0; waited <= ADL_QUARV_SR_WRITE_LIMIT_US; waited += ADL_QUARV_SR_WRITE_POLL_US) {
    if (AdlReadRegister32Value(Handle, GLNVM_SRCTL) & QUARV_SRCTL_DONE) return true;
    AdlOsDelayMicroseconds(ADL_QUARV_SR_WRITE_POLL_US);
  }
  return false;
}

// Waits for any earlier SRCTL operation to finish, loads the data register, rewrites only the
// address field, sets start and write, then waits again. A timeout in either wait becomes an
// EEPROM write failure.
AdlStatus WriteBlank(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value, const char *Name) {
  AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: working in the blank NVM programming mode", Name);
  if (SrctlDone(Handle)) {
    (void)AdlWriteMacRegister32(Handle, QUARV_REG_SR_DATA, Value);
    // The address bits are replaced, not added to: the register still holds the last word's address.
    const uint32_t Control = AdlReadRegister32Value(Handle, GLNVM_SRCTL) & ~ADL_QUARV_SR_ADDRESS_MASK;
    (void)AdlWriteMacRegister32(Handle, GLNVM_SRCTL,
                                Control | ((Word << kAddressShift) & ADL_QUARV_SR_ADDRESS_MASK) | QUARV_SRCTL_START |
                                    ADL_QUARV_SR_WRITE);
    if (SrctlDone(Handle)) return ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to write the Shadow RAM word (timeout) 0x%x", Name,
                static_cast<unsigned>(Word));
  return WriteFailure();
}

// Holds NVM write ownership across the write and the update wait. The release runs whatever the
// outcome, so an error never leaves ownership held.
AdlStatus WriteNormal(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value, const char *Name) {
  AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: working in the normal NVM programming mode", Name);
  quarv_hw *hw = Hw(Handle);
  if (quarv_acquire_nvm(hw, QUARV_RESOURCE_WRITE) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to aquire NVM ownership", Name);
    return WriteFailure();
  }
  AdlStatus Status = WriteFailure();
  if (quarv_write_nvm_word(hw, Word, &Value) == QUARV_SUCCESS) {
    // For word 0x20, the wait covers byte offset 0x40 and 2 bytes.
    Status = _AdlQuarvWaitForNvmUpdateCompletion(Handle, kNormalModule, kWordBytes * Word, kOneWordBytes);
  } else if (hw->aq.last_send_status == kReadOnlyRetval) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to write the Shadow RAM RO word 0x%x", Name,
                  static_cast<unsigned>(Word));
    Status = ReadOnlyWord();
  } else {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to write the Shadow RAM word 0x%x", Name,
                  static_cast<unsigned>(Word));
  }
  (void)quarv_release_nvm(hw);
  return Status;
}

uint32_t Smaller(uint32_t A, uint32_t B) { return A < B ? A : B; }

}  // namespace

// Without the EEPROM init flag, the slots are left as they were.
void _AdlQuarvSetupShadowRamOperations(AdlAdapterHandle *Handle, uint32_t InitFlags) {
  if ((InitFlags & ADL_INIT_EEPROM) == 0) return;
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.GetEepromSize = _AdlQuarvGetShadowRamSize;
  Ops.ReadEeprom16 = _AdlQuarvReadShadowRam16;
  Ops.ReadEepromBuffer16 = _AdlQuarvReadShadowRamBuffer16;
  Ops.CalculateEepromChecksum = _AdlQuarvCalculateShadowRamSwChecksum;
  Ops.UpdateEepromChecksum = _AdlQuarvUpdateShadowRamSwChecksum;
  Ops.IsEepromWordAPointer = _AdlQuarvIsShadowRamWordAPointer;
  Ops.EvaluateManageabilityCrcs = _AdlQuarvEvaluateShadowRamManageabilityCrcs;
  Ops.WriteEeprom16 = _AdlQuarvWriteShadowRam16;
  Ops.WriteEepromImage = _AdlQuarvWriteShadowRamImage;
  Ops.WriteEepromImageToBuffer = _AdlQuarvWriteShadowRamImageToBuffer;
  Ops.WriteSharedEepromImage = _AdlQuarvWriteSharedShadowRamImage;
}

// When not initialized, reports size 0 with success, so every word offset then fails the range
// checks of read and write. When initialized, it also records the size and the in-flash type in
// the handle's EepromInfo.
AdlStatus _AdlQuarvGetShadowRamSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  Entering(__func__);
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  if (!Initialized(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, kNotInitialized, __func__);
    *Size = 0;
    return ADL_SUCCESS;
  }
  *Size = Hw(Handle)->sr_size;
  AdlEepromInfo &Info = Handle->EepromInfo;
  Info.SizeInWords = *Size;
  Info.Type = ADL_EEPROM_TYPE_IN_FLASH;
  Info.SizeValid = kSizeAndTypeKnown;
  Info.TypeValid = kSizeAndTypeKnown;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReadShadowRam16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  Entering(__func__);
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Size = 0;
  (void)_AdlQuarvGetShadowRamSize(Handle, &Size);
  // With a size of 0, every word fails here, including word 0.
  if (Word >= Size) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s", "_AdlQuarvReadShadowRam16: Offset is beyond Shadow RAM limit.\n");
    return ADL_INVALID_PARAMETER;
  }
  if (quarv_read_nvm_word(Hw(Handle), static_cast<uint16_t>(Word), Value) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "_AdlQuarvReadShadowRam16: Failed to read the Shadow RAM word 0x%x",
                  static_cast<unsigned>(Word));
    return _AdlQuarvError(ADL_QUARV_ERROR_EEPROM_READ, "Failed to read EEPROM or EEPROM image.");
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvReadShadowRamBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount,
                                         uint16_t *Words) {
  // The size comes through the generic operation slot rather than a direct call; an uninitialized
  // handle yields 0 and the range check rejects the request.
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  // In 64 bits, so a first word near the top cannot wrap below the size.
  if (Words == nullptr || WordCount == 0 || uint64_t{FirstWord} + WordCount - 1 >= Size) return ADL_INVALID_PARAMETER;
  // FirstWord and WordCount are both narrowed to 16 bits for the NVM layer; Count is passed by
  // pointer, and its value after the call is not used.
  uint16_t Count = static_cast<uint16_t>(WordCount);
  const int Result = quarv_read_nvm_buffer(Hw(Handle), static_cast<uint16_t>(FirstWord), &Count, Words);
  if (Result == QUARV_SUCCESS) return ADL_SUCCESS;
  // An NVM layer that cannot read buffers reports not implemented rather than a read error.
  if (Result == QUARV_ERR_NOT_SUPPORTED) return AdlNotImplemented();
  return _AdlQuarvError(ADL_QUARV_ERROR_EEPROM_READ, "Failed to read EEPROM or EEPROM image.");
}

AdlStatus _AdlQuarvWriteShadowRam16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  AdlDebugPrint(ADL_QUARV_TRACE_SR_ENTRY, "Entering %s.", __func__);
  uint32_t Size = 0;
  (void)_AdlQuarvGetShadowRamSize(Handle, &Size);
  if (Word >= Size) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: word offset ", __func__);
    return ADL_INVALID_PARAMETER;
  }
  // The mode is read on every write, so a mode change between words of one image changes the path
  // taken.
  return BlankMode(Handle) ? WriteBlank(Handle, Word, Value, __func__) : WriteNormal(Handle, Word, Value, __func__);
}

// In blank mode the checksum is computed here and stored through the single-word writer, which
// takes the blank path again. In normal mode the NVM layer updates the checksum under write
// ownership, and the wait covers the checksum word's two bytes.
AdlStatus _AdlQuarvUpdateShadowRamSwChecksum(AdlAdapterHandle *Handle) {
  Entering(__func__);
  if (!Initialized(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, kNotInitialized, __func__);
    return Unavailable();
  }
  quarv_hw *hw = Hw(Handle);
  if (BlankMode(Handle)) {
    uint16_t Checksum = 0;
    if (quarv_calc_nvm_checksum(hw, &Checksum) != QUARV_SUCCESS) {
      AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to update checksum", __func__);
      return WriteFailure();
    }
    return _AdlQuarvWriteShadowRam16(Handle, ADL_QUARV_SR_CHECKSUM_WORD, Checksum);
  }
  if (quarv_acquire_nvm(hw, QUARV_RESOURCE_WRITE) != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to aquire NVM ownership", __func__);
    return WriteFailure();
  }
  AdlStatus Status = WriteFailure();
  if (quarv_update_nvm_checksum(hw) == QUARV_SUCCESS)
    Status = _AdlQuarvWaitForNvmUpdateCompletion(Handle, kNormalModule, kWordBytes * ADL_QUARV_SR_CHECKSUM_WORD,
                                                 kOneWordBytes);
  else
    AdlDebugPrint(ADL_QUARV_TRACE_SR, "%s: Failed to update checksum", __func__);
  (void)quarv_release_nvm(hw);
  return Status;
}

AdlStatus _AdlQuarvCalculateShadowRamSwChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  Entering(__func__);
  if (Checksum == nullptr) return ADL_INVALID_PARAMETER;
  if (!Initialized(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, kNotInitialized, __func__);
    return Unavailable();
  }
  quarv_hw *hw = Hw(Handle);
  // Without the NVM no sum can be taken: the caller must not read a checksum that was not made.
  if (quarv_acquire_nvm(hw, QUARV_RESOURCE_READ) != QUARV_SUCCESS) return Unavailable();
  AdlStatus Status = ADL_SUCCESS;
  if (quarv_calc_nvm_checksum(hw, Checksum) != QUARV_SUCCESS) Status = Unavailable();
  (void)quarv_release_nvm(hw);
  return Status;
}

// An uninitialized handle passes verification; a checksum mismatch maps to ADL_INVALID_PARAMETER.
AdlStatus _AdlQuarvVerifyShadowRamSwChecksum(AdlAdapterHandle *Handle) {
  Entering(__func__);
  if (!Initialized(Handle)) return ADL_SUCCESS;
  return quarv_validate_nvm_checksum(Hw(Handle), nullptr) == QUARV_SUCCESS ? ADL_SUCCESS : ADL_INVALID_PARAMETER;
}

// Pointer words at or beyond WordCount are skipped, and a failed device read leaves that image
// word as it was. The function always reports success.
AdlStatus _AdlQuarvWritePointersToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  Entering(__func__);
  for (uint16_t Word : AdlQuarvShadowRamPointerWords) {
    if (Word >= WordCount) continue;
    uint16_t Value = 0;
    if (_AdlQuarvReadShadowRam16(Handle, Word, &Value) == ADL_SUCCESS) Image[Word] = Value;
  }
  return ADL_SUCCESS;
}

// A block is skipped when either the device pointer or the image pointer is 0 or
// ADL_QUARV_SR_NO_POINTER. If ADL_QUARV_SR_MAC_WORDS is 3, a device pointer of 0x120 and an image
// pointer of 0x140 copy device words 0x120 to 0x122 into Image[0x140] to Image[0x142].
AdlStatus _AdlQuarvWriteMacAddressToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  Entering(__func__);
  for (uint16_t Pointer : AdlQuarvShadowRamMacPointerWords) {
    if (Pointer >= WordCount) continue;
    uint16_t Device = 0;
    if (_AdlQuarvReadShadowRam16(Handle, Pointer, &Device) != ADL_SUCCESS) continue;
    const uint16_t Own = Image[Pointer];
    if (Device == 0 || Device == ADL_QUARV_SR_NO_POINTER || Own == 0 || Own == ADL_QUARV_SR_NO_POINTER) continue;
    // The image's own pointer says where its block is: a block that does not fit in the image is
    // not the image's to hold.
    if (uint32_t{Own} + ADL_QUARV_SR_MAC_WORDS > WordCount) continue;
    for (uint32_t k = 0; k < ADL_QUARV_SR_MAC_WORDS; ++k) {
      uint16_t Value = 0;
      if (_AdlQuarvReadShadowRam16(Handle, Device + k, &Value) == ADL_SUCCESS) Image[Own + k] = Value;
    }
  }
  return ADL_SUCCESS;
}

// Flag is unused. Only the first min(WordCount, Shadow RAM size) words are written, and words
// equal in Compare are skipped, so a Compare equal to the device contents writes nothing before
// the checksum update.
AdlStatus _AdlQuarvWriteSharedShadowRamImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                             uint8_t Flag, uint8_t KeepPointers, uint16_t *Compare) {
  (void)Flag;
  Entering(__func__);
  if (!Initialized(Handle)) {
    AdlDebugPrint(ADL_QUARV_TRACE_SR, kNotInitialized, __func__);
    return Unavailable();
  }
  if (Image == nullptr) return ImageBad();
  uint32_t Size = 0;
  (void)_AdlQuarvGetShadowRamSize(Handle, &Size);
  if (KeepPointers == 0) (void)_AdlQuarvWritePointersToImage(Handle, Image, WordCount);
  const uint32_t Count = Smaller(WordCount, Size);
  AdlStatus Status = ADL_SUCCESS;
  for (uint32_t Word = 0; Word < Count; ++Word) {
    if (Compare != nullptr && Compare[Word] == Image[Word]) continue;
    Status = _AdlQuarvWriteShadowRam16(Handle, Word, Image[Word]);
    // A read-only word keeps what the device holds; the image goes on around it.
    if (Status == ReadOnlyWord()) Status = ADL_SUCCESS;
    // Any other failure stops the loop at that word; earlier words stay written and no checksum
    // update follows.
    if (Status != ADL_SUCCESS) break;
  }
  if (Status != ADL_SUCCESS) return Status;
  // Checksums are updated only after every word has been written without error.
  return AdlUpdateEepromChecksums(Handle);
}

AdlStatus _AdlQuarvWriteShadowRamImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag,
                                       uint16_t *Compare) {
  // KeepPointers is always 0 here, so the device's pointer words overwrite the caller's image
  // before it is written.
  return _AdlQuarvWriteSharedShadowRamImage(Handle, Image, WordCount, Flag, 0, Compare);
}

// The MAC blocks are copied into the caller's Image itself, not only into Buffer. Both the MAC
// step and the copy are limited to the shorter of the two lengths.
AdlStatus _AdlQuarvWriteShadowRamImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                               uint8_t KeepMac, uint16_t *Buffer, uint32_t BufferWordCount) {
  Entering(__func__);
  if (Image == nullptr || Buffer == nullptr) return ImageBad();
  const uint32_t Count = Smaller(WordCount, BufferWordCount);
  if (KeepMac == 0) (void)_AdlQuarvWriteMacAddressToImage(Handle, Image, Count);
  for (uint32_t Word = 0; Word < Count; ++Word) Buffer[Word] = Image[Word];
  return ADL_SUCCESS;
}

// A linear search of the pointer table; the handle is not used.
bool _AdlQuarvIsShadowRamWordAPointer(AdlAdapterHandle *, uint32_t Word) {
  Entering(__func__);
  for (uint16_t Pointer : AdlQuarvShadowRamPointerWords)
    if (Pointer == Word) return true;
  return false;
}

// Does no work: all arguments are ignored and the result is always success.
AdlStatus _AdlQuarvEvaluateShadowRamManageabilityCrcs(AdlAdapterHandle *, uint16_t *, uint32_t, uint8_t) {
  Entering(__func__);
  return ADL_SUCCESS;
}
