// The 10 GbE module's EEPROM detection: the kind, address width and word count, from the
// controller code's stored settings when they give a valid checksum, else by a write trial on the
// last word and the aliasing probe. It runs once per adapter unless forced, and keeps the
// handle's EEPROM description in step with the controller record's.
#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"

namespace {

// Only the status of the checksum calculation counts; the computed checksum is dropped. The answer
// follows whatever address width and word count the records hold at the time of the call.
bool ChecksumValid(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Verifying EEPROM checksum\n");
  uint16_t Checksum = 0;
  const bool Valid = _AdlXarnCalculateEepromChecksum(Handle, &Checksum) == ADL_SUCCESS;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Checksum is %s\n", Valid ? "Correct" : "Incorrect");
  return Valid;
}

// Runs the controller code's parameter setup, then picks a path from the type it leaves. A type of
// none goes straight to manual detection; any other type is copied into the handle and checked by
// checksum at either width. The semaphore delay stays 0 on every path except a passing check,
// which sets it to 10.
void DetectionSetup(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Setting shared code EEPROM settings..\n");
  (void)xarn_init_eeprom_params(Hw);
  // The delay stays 0 while detection runs and is raised only once the stored settings pass.
  Hw->eeprom.semaphore_delay = 0;
  if (Hw->eeprom.type == XARN_EEPROM_NONE) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s",
                  "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
    (void)_AdlXarnManuallyDetectEeprom(Handle);
    return;
  }
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
  _AdlXarnFillEepromInfo(Handle);
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Validating EEPROM settings work\n");
  if (_AdlXarnAreStoredSettingsWorkable(Handle)) {
    Hw->eeprom.semaphore_delay = ADL_XARN_SEMAPHORE_DELAY_WORKING;
    return;
  }
  // A failed check leads to manual detection only for families up to XVBE; later ones keep the
  // settings as they are, with the delay still 0.
  if (_AdlXarnType(Handle) > ADL_XARN_XVBE) return;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
  (void)_AdlXarnManuallyDetectEeprom(Handle);
}

}  // namespace

// Without the EEPROM init flag the size is reported as 0 with success. Until a detection marks the
// width determined, every call refreshes the handle's description from the controller record. The
// setup runs only when the record's type is uninitialized or none, and the handle's count after
// that is what is returned.
AdlStatus _AdlXarnGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Words == nullptr) return ADL_INVALID_PARAMETER;
  if (!(Handle->InitFlags & ADL_INIT_EEPROM)) {
    *Words = 0;
    return ADL_SUCCESS;
  }
  if (Handle->EepromInfo.AddressWidthDetermined == 0) {
    _AdlXarnFillEepromInfo(Handle);
    const uint32_t Type = _AdlXarnHw(Handle)->eeprom.type;
    if (Type == XARN_EEPROM_UNINITIALIZED || Type == XARN_EEPROM_NONE) DetectionSetup(Handle);
  }
  *Words = Handle->EepromInfo.SizeInWords;
  return ADL_SUCCESS;
}

// Both known kinds mark the part detected and present and copy the word count. The address width
// is copied only for SPI, so a flash part keeps the width already in the handle. Any other type
// clears presence, kind and size, still copies the width, and leaves Detected as it was.
void _AdlXarnFillEepromInfo(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnFillEepromInfo\n");
  const xarn_eeprom_info &Eeprom = _AdlXarnHw(Handle)->eeprom;
  AdlEepromInfo &Info = Handle->EepromInfo;
  if (Eeprom.type == XARN_EEPROM_SPI || Eeprom.type == XARN_EEPROM_FLASH) {
    Info.Detected = 1;
    Info.Present = 1;
    Info.Type = Eeprom.type == XARN_EEPROM_SPI ? ADL_EEPROM_TYPE_SPI : ADL_EEPROM_TYPE_IN_FLASH;
    Info.SizeInWords = Eeprom.word_size;
    if (Eeprom.type == XARN_EEPROM_SPI) Info.AddressBits = Eeprom.address_bits;
    return;
  }
  Info.Present = 0;
  Info.Type = ADL_EEPROM_TYPE_NONE;
  Info.SizeInWords = 0;
  Info.AddressBits = Eeprom.address_bits;
}

// Tries the current width, then the other one. The flipped width stays in both records even when
// the second checksum also fails; _AdlXarnDetermineEepromType then sets its own modes for the
// trials.
bool _AdlXarnAreStoredSettingsWorkable(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnAreStoredSettingsWorkable\n");
  _AdlXarnFillEepromInfo(Handle);
  if (ChecksumValid(Handle)) return true;
  // 8 becomes 16 and every other value becomes 8, e.g. 16 gives 8 and 0 gives 8.
  const uint16_t Bits = Handle->EepromInfo.AddressBits == 8 ? 16 : 8;
  Handle->EepromInfo.AddressBits = Bits;
  _AdlXarnHw(Handle)->eeprom.address_bits = Bits;
  return ChecksumValid(Handle);
}

// Writes the kind, width and word count into both records so they agree: a width of 16 gives
// 0x8000 words, and any other width gives 256.
void _AdlXarnSetEepromMode(AdlAdapterHandle *Handle, uint16_t Bits) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnSetEepromMode\n");
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Setting SPI %d bit address EEPROM\n", Bits);
  xarn_eeprom_info &Eeprom = _AdlXarnHw(Handle)->eeprom;
  const uint32_t Words = Bits == 16 ? ADL_XARN_WORDS_16BIT : ADL_XARN_WORDS_8BIT;
  Handle->EepromInfo.Type = ADL_EEPROM_TYPE_SPI;
  Eeprom.type = XARN_EEPROM_SPI;
  Handle->EepromInfo.AddressBits = Bits;
  Eeprom.address_bits = Bits;
  Handle->EepromInfo.SizeInWords = Words;
  Eeprom.word_size = (uint16_t)Words;
}

// The saved word goes back whatever the trial showed, under the settings that wrote the marker:
// a failed trial must not leave the marker in the part.
bool _AdlXarnDoesEepromAccessWork(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s",
                "Entering _AdlXarnDoesEepromAccessWork to test EEPROM settings by trial and error\n");
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // The trial uses the highest word of the current count: 0x7FFF in 16-bit mode, 0xFF in 8-bit
  // mode. A count of 0 wraps to 0xFFFF.
  const uint16_t Last = (uint16_t)(Hw->eeprom.word_size - 1);
  uint16_t Saved = 0, Value = 0;
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Reading word 0x%x from EEPROM to save it off.\n", Last);
  // With no read op, Saved and Value stay 0, so the trial fails; with no write op the marker is
  // never written and nothing is restored.
  if (Hw->eeprom.ops.read != nullptr) (void)Hw->eeprom.ops.read(Hw, Last, &Saved);
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Writing 0x%x to word 0x%x in EEPROM\n", ADL_XARN_TRIAL_MARKER, Last);
  if (Hw->eeprom.ops.write != nullptr) (void)Hw->eeprom.ops.write(Hw, Last, ADL_XARN_TRIAL_MARKER);
  if (Hw->eeprom.ops.read != nullptr) (void)Hw->eeprom.ops.read(Hw, Last, &Value);
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Read 0x%x from word 0x%x in EEPROM\n", Value, Last);
  // The settings count as working only when the marker reads back exactly.
  const bool Works = Value == ADL_XARN_TRIAL_MARKER;
  if (Works) AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Current settings work. EEPROM detection succeeded\n");
  else AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Current settings do not work. EEPROM detection not yet complete.\n");
  if (Hw->eeprom.ops.write != nullptr) (void)Hw->eeprom.ops.write(Hw, Last, Saved);
  return Works;
}

// Attempts run in order: the stored settings at either width, then a write trial in 16-bit mode,
// then one in 8-bit mode. Any success sets AddressWidthDetermined, and only a failure of all three
// clears it.
void _AdlXarnDetermineEepromType(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnDetermineEepromType\n");
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (_AdlXarnAreStoredSettingsWorkable(Handle)) {
    // A checksum that passes while the type is still none turns the part into SPI at the width
    // that passed. This also resets the count, e.g. 8 bits gives 256 words.
    if (Hw->eeprom.type == XARN_EEPROM_NONE) _AdlXarnSetEepromMode(Handle, Hw->eeprom.address_bits);
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                  Hw->eeprom.address_bits);
    Handle->EepromInfo.AddressWidthDetermined = 1;
    return;
  }
  _AdlXarnSetEepromMode(Handle, 16);
  if (_AdlXarnDoesEepromAccessWork(Handle)) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Manually detected working 16 bit addressing mode.\n");
    Handle->EepromInfo.AddressWidthDetermined = 1;
    return;
  }
  _AdlXarnSetEepromMode(Handle, 8);
  if (_AdlXarnDoesEepromAccessWork(Handle)) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Manually detected working 8 bit addressing mode.\n");
    Handle->EepromInfo.AddressWidthDetermined = 1;
    return;
  }
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s",
                "EEPROM addressing mode manual detection not succeeded. No working addressing mode.\n");
  Handle->EepromInfo.AddressWidthDetermined = 0;
}

// The count is set to 0x8000 before the determination, which starts from it; the 16- and 8-bit
// trial modes replace it. With a determined width the generic size probe sets the count; otherwise
// the image-bad error is returned. In both cases the handle's description is refreshed from the
// record at the end.
AdlStatus _AdlXarnManuallyDetectEeprom(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering _AdlXarnManuallyDetectEeprom\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  xarn_hw *Hw = _AdlXarnHw(Handle);
  Hw->eeprom.word_size = (uint16_t)ADL_XARN_DETECT_WORDS;
  _AdlXarnDetermineEepromType(Handle);
  AdlStatus Status = ADL_SUCCESS;
  if (Handle->EepromInfo.AddressWidthDetermined) {
    uint32_t Words = 0;
    _AdlGenericDetectEepromSize(Handle, &Words);
    Hw->eeprom.word_size = (uint16_t)Words;
  } else {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Unable to detect EEPROM\n");
    Status = _AdlXarnError(ADL_ERROR_XARN_EEPROM_IMAGE_BAD, "EEPROM image is bad");
  }
  _AdlXarnFillEepromInfo(Handle);
  return Status;
}
