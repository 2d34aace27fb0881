// EEPROM detection, size and word access of the gigabit module. Words move through the
// controller code's NVM routines on the handle's controller record; the handle's AdlEepromInfo and
// the controller code's NVM description are kept in step.
#include "adapters/module0/gavra_eeprom.h"

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adleeprom_generic.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Trace areas: detection widens the trace to the EEPROM and failure areas while the start-up
// area is on; the first size query adds the start-up area while the EEPROM area is on.
constexpr uint32_t kStartupArea = 0x200, kEepromArea = 0x40000, kDetectionAreas = 0x40040;

// Pause after each word read or write through the word slots, taken whether or not the access
// succeeded.
constexpr uint32_t kWordWaitUs = 100;
// Fixed wait after setting the reload bit in _AdlGavraReloadEeprom, in milliseconds.
constexpr uint32_t kReloadWaitMs = 100;
// The trial pattern, and the one used instead when the tested word already holds it, so a
// successful write always changes the word's content.
constexpr uint16_t kTrialPattern = 0xA5A5, kTrialPatternAlternate = 0xA5A4;
constexpr char kTrialWorks[] = "Current settings work. EEPROM detection succeeded";
constexpr char kTrialFails[] = "Current settings do not work. EEPROM detection not yet complete.";
// Upper bound for any detected size, in words; it is also the NVM word size while the generic
// probe runs.
constexpr uint32_t kLargestEeprom = 32768;

// Size word 0x12 as the SPI size detection reads it: bits 15-14 = 01b mark it valid, bits 0-3
// must not all be zero, bits 10-13 hold log2(words) - 6; types 40, 60, 62 and 64 and up also want
// bit 4.
constexpr uint16_t kSizeSignatureMask = 0xC000, kSizeSignature = 0x4000;
constexpr uint16_t kSizeLowBits = 0x000F, kSizeBit4 = 0x0010;
// Example: word 0x4C11 has bits 15-14 = 01b, low bits 0x1 and bit 4 set, and its field is (0x4C11
// >> 10) & 0xF = 3, so the size is 1 << (3 + 6) = 512 words.
constexpr uint32_t kSizeShift = 10, kSizeFieldMask = 0xF, kSizeBase = 6;

// Access modes.
constexpr uint16_t kMicrowireOpcodeBits = 3, kMicrowireDelayUs = 50;
constexpr uint16_t kSpiOpcodeBits = 8, kSpiDelayUs = 1;
constexpr uint16_t kNarrowBits = 8, kWideBits = 16, kMicrowireSmallBits = 6;
constexpr uint16_t kNarrowPage = 8, kWidePage = 32;
// Word counts installed by an access mode: Microwire gives 64 words at 6 address bits and 256
// otherwise, and SPI gives 16384 at 16 bits and 256 otherwise.
constexpr uint16_t kMicrowireSmallWords = 64, kMicrowireLargeWords = 256;
constexpr uint16_t kSpiWideWords = 16384, kSpiNarrowWords = 256;

// The register-driven read.
constexpr uint32_t kEerdStart = 0x1, kEerdDone = 0x2, kEerdAddressShift = 2, kEerdDataShift = 16;
// Up to 10000 polls 5 µs apart, about 50 ms of waiting before a timeout is reported.
constexpr uint32_t kEerdPolls = 10000, kEerdPollUs = 5;

// Device IDs that skip the flash mapping step in _AdlGavraGetEepromSize.
constexpr uint16_t kDeviceF0FC = 0xF0FC, kDeviceF0FD = 0xF0FD;

// Read-modify-write: sets Bits in a MAC register and leaves its other bits as they were.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  _AdlGavraWriteMac32(Handle, Offset, _AdlGavraReadMac32(Handle, Offset) | Bits);
}

AdlStatus IndexOutOfRange() { return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_INDEX, "EEPROM index is bad or out of range"); }

bool IsFlashBacked(uint32_t NvmType) { return NvmType == GAVRA_NVM_TYPE_FLASH || NvmType == GAVRA_NVM_TYPE_FLASH_SW; }

// The controller code's kind for an access mode, so that its NVM set-up installs the word
// routines of that kind.
uint32_t KindOf(AdlGavraEepromMode Mode, uint16_t AddressBits) {
  // Any Microwire width other than 6 selects the 8-bit kind, and any SPI width other than 16
  // selects 8-bit SPI.
  if (Mode == ADL_GAVRA_EEPROM_MICROWIRE)
    return AddressBits == kMicrowireSmallBits ? GAVRA_NVM_OVERRIDE_MICROWIRE_6BIT : GAVRA_NVM_OVERRIDE_MICROWIRE_8BIT;
  return AddressBits == kWideBits ? GAVRA_NVM_OVERRIDE_SPI_16BIT : GAVRA_NVM_OVERRIDE_SPI_8BIT;
}

// Decides whether word 0x12 itself gives the size. For GVJO only the validity bits count. For the
// other listed types bit 4 must also be set. Any type not listed never uses the word and falls
// back to probing.
bool SizeWordRuleApplies(uint32_t Type, uint16_t Word) {
  const bool Valid = (Word & kSizeSignatureMask) == kSizeSignature && (Word & kSizeLowBits) != 0;
  if (Type == ADL_GAVRA_GVJO) return Valid;
  const bool WantsBit4 = Type == ADL_GAVRA_GVWULAN || Type == ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVPO ||
                         Type >= ADL_GAVRA_GVTI;
  return WantsBit4 && Valid && (Word & kSizeBit4) != 0;
}

}  // namespace

// ---- Slots ----------------------------------------------------------------------------------------

AdlStatus _AdlGavraGetEepromSize(AdlAdapterHandle *Handle, uint32_t *SizeInWords) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (SizeInWords == nullptr) return ADL_INVALID_PARAMETER;
  // Without the EEPROM init flag the size is reported as 0 and detection never runs.
  if (!(Handle->InitFlags & ADL_INIT_EEPROM)) {
    *SizeInWords = 0;
    return ADL_SUCCESS;
  }
  // Detection runs on the first query only; later calls return the cached size.
  if (!Handle->EepromInfo.Detected) {
    uint32_t Position = 0;
    const bool Pushed = AdlDebugPushMaskIf(kEepromArea, kStartupArea, &Position, true) == ADL_SUCCESS;
    const uint32_t Type = _AdlGavraType(Handle);
    // On chipset LAN types, except the two device IDs named above, the flash is mapped and
    // identified before EEPROM detection.
    if (_AdlGavraIsChipsetLan(Type) && Handle->DeviceId != kDeviceF0FC && Handle->DeviceId != kDeviceF0FD)
      (void)AdlGavraMapAndIdFlash(Handle);
    _AdlGavraDetectAndIdEeprom(Handle, false);
    if (Pushed) (void)AdlDebugPopMaskIf(kEepromArea, Position);
  }
  *SizeInWords = Handle->EepromInfo.SizeInWords;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraManuallyDetectEeprom(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Handle->InitFlags & ADL_INIT_EEPROM) _AdlGavraDetectAndIdEeprom(Handle, true);
  return ADL_SUCCESS;
}

bool _AdlGavraIsEepromPresent(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  return _AdlGavraType(Handle) == ADL_GAVRA_GVJO &&
         (_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GAVRA_EECD_PRESENT) != 0;
}

AdlStatus _AdlGavraReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  // For types from GVBO through GVBU the EECD word-access bit is set before every read.
  if (Type >= ADL_GAVRA_GVBO && Type <= ADL_GAVRA_GVBU) SetBits(Handle, GAVRA_EECD, ADL_GAVRA_EECD_WORD_ACCESS);
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  AdlStatus Status = ADL_INVALID_PARAMETER;
  if (Value == nullptr) {
    Status = ADL_INVALID_PARAMETER;
  } else if (Word >= Size) {
    Status = IndexOutOfRange();
  } else {
    // The controller code's own status, passed on as it is.
    Status = (AdlStatus)gavra_read_nvm(_AdlGavraHw(Handle), (uint16_t)Word, 1, Value);
  }
  (void)AdlOsDelayMicroseconds(kWordWaitUs);
  return Status;
}

AdlStatus _AdlGavraWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // On writes only GVBO gets the word-access bit, a narrower range than reads use.
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVBO) SetBits(Handle, GAVRA_EECD, ADL_GAVRA_EECD_WORD_ACCESS);
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  if (Word >= Size) return IndexOutOfRange();
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // The controller code may adjust the word it is handed; the caller's value stays as given.
  uint16_t Data = Value;
  AdlStatus Status = ADL_SUCCESS;
  if (gavra_write_nvm(Hw, (uint16_t)Word, 1, &Data) != GAVRA_SUCCESS)
    Status = _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_WRITE, "EEPROM write failure");
  uint16_t Readback = 0;
  (void)gavra_read_nvm(Hw, (uint16_t)Word, 1, &Readback);
  (void)AdlOsDelayMicroseconds(kWordWaitUs);
  return Status;
}

AdlStatus _AdlGavraCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Checksum == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t Sum = 0;
  // Sums words from 0 up to, but not including, the checksum word with 16-bit wraparound. The
  // checksum is what brings the total to ADL_GAVRA_CHECKSUM_SUM modulo 2^16.
  for (uint32_t Word = 0; Word < ADL_GAVRA_WORD_CHECKSUM; ++Word) {
    uint16_t Value = 0;
    // A failing read aborts with that read's status and leaves Checksum untouched.
    const AdlStatus Status = AdlReadEeprom16(Handle, Word, &Value);
    if (Status != ADL_SUCCESS) return Status;
    Sum = (uint16_t)(Sum + Value);
  }
  *Checksum = (uint16_t)(ADL_GAVRA_CHECKSUM_SUM - Sum);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraValidateEepromChecksum(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // Validation uses the controller code's own routine over its NVM description, not the sum
  // computed above.
  if (gavra_validate_nvm_checksum(_AdlGavraHw(Handle)) != GAVRA_SUCCESS)
    return _AdlGavraError(ADL_GAVRA_ERROR_EEPROM_READ, "Failed to read EEPROM or EEPROM image.");
  return ADL_SUCCESS;
}

// ---- Detection ------------------------------------------------------------------------------------

void _AdlGavraDetectAndIdEeprom(AdlAdapterHandle *Handle, bool SkipStoredSettings) {
  uint32_t Position = 0;
  // The pop runs only when this push succeeded, so pushes and pops stay paired.
  const bool Pushed = AdlDebugPushMaskIf(kStartupArea, kDetectionAreas, &Position, true) == ADL_SUCCESS;
  gavra_hw *Hw = _AdlGavraHw(Handle);
  AdlEepromInfo &Info = Handle->EepromInfo;
  (void)gavra_init_nvm_params(Hw);
  // Marked before the words are touched: the size probe reads and writes through the word slots,
  // which ask for the size, and must not start detection again.
  Info.Detected = 1;
  // Flash-backed NVM takes its size from the controller code; its checksum is validated and the
  // result ignored.
  if (IsFlashBacked(Hw->nvm.type)) {
    Info.Present = 1;
    Info.SizeInWords = Hw->nvm.word_size;
    Info.Type = ADL_EEPROM_TYPE_IN_FLASH;
    (void)gavra_validate_nvm_checksum(Hw);
  } else if (Hw->nvm.type == GAVRA_NVM_TYPE_NONE) {
    Info.Present = 0;
    Info.Type = ADL_EEPROM_TYPE_NONE;
    Info.SizeInWords = 0;
  } else {
    Info.Present = 1;
    // Stored settings are reused when they pass. Otherwise, or when SkipStoredSettings is set, the
    // access mode is found by trial, and the size is probed for SPI only.
    if (SkipStoredSettings || !_AdlGavraAreStoredSettingsWorkable(Handle)) {
      _AdlGavraDetermineEepromType(Handle);
      if (Info.Type == ADL_EEPROM_TYPE_SPI)
        _AdlGavraDetectSpiEepromSize(Handle);
      else
        AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Non-SPI EEPROM Detected. Skipping size detection.");
    }
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "EepromSize: %d", (int)Info.SizeInWords);
  }
  if (Pushed) (void)AdlDebugPopMaskIf(kStartupArea, Position);
}

// Copies the controller code's NVM type, size, address width and page size into the handle; any
// type other than Microwire or flash is recorded as SPI.
void _AdlGavraCopyNvmSettingsToHandle(AdlAdapterHandle *Handle) {
  const gavra_nvm_info &Nvm = _AdlGavraHw(Handle)->nvm;
  AdlEepromInfo &Info = Handle->EepromInfo;
  if (Nvm.type == GAVRA_NVM_TYPE_MICROWIRE)
    Info.Type = ADL_EEPROM_TYPE_MICROWIRE;
  else if (Nvm.type == GAVRA_NVM_TYPE_FLASH)
    Info.Type = ADL_EEPROM_TYPE_IN_FLASH;
  else
    Info.Type = ADL_EEPROM_TYPE_SPI;
  Info.SizeInWords = Nvm.word_size;
  Info.AddressBits = Nvm.address_bits;
  Info.PageSize = Nvm.page_size;
}

bool _AdlGavraAreStoredSettingsWorkable(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // From GVJO on, except OXCLAN, EECD's present bit must be set before the stored settings are
  // trusted.
  if (Type >= ADL_GAVRA_GVJO && Type != ADL_GAVRA_OXCLAN &&
      !(_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GAVRA_EECD_PRESENT)) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s",
                  "HW does not believe EEPROM is present and valid. Flagging settings as unworkable.");
    return false;
  }
  _AdlGavraCopyNvmSettingsToHandle(Handle);
  // Types below GVBE accept the stored settings without a checksum.
  if (Type < ADL_GAVRA_GVBE || _AdlGavraIsEepromChecksumGood(Handle)) return true;
  // A wrong checksum may only mean the other address width: try it once.
  gavra_nvm_info &Nvm = _AdlGavraHw(Handle)->nvm;
  AdlEepromInfo &Info = Handle->EepromInfo;
  // 8 address bits with 8-word pages become 16 bits with 32-word pages, and any other width
  // becomes 8 bits with 8-word pages. The flipped width stays in both records even when the second
  // checksum also fails.
  const bool Narrow = Info.AddressBits == kNarrowBits;
  Nvm.address_bits = Narrow ? kWideBits : kNarrowBits;
  Nvm.page_size = Narrow ? kWidePage : kNarrowPage;
  Info.AddressBits = Nvm.address_bits;
  Info.PageSize = Nvm.page_size;
  return _AdlGavraIsEepromChecksumGood(Handle);
}

void _AdlGavraDetermineEepromType(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // GVLA and GVME are switched to 16-bit SPI first; the loop below then sets a mode again.
  if (Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) _AdlGavraSetEepromAccessMode(Handle, ADL_GAVRA_EEPROM_SPI, kWideBits);
  struct Trial {
    AdlGavraEepromMode Mode;
    uint16_t AddressBits;
    bool OldTypesOnly;
  };
  // Tried in order until one passes: 6-bit Microwire, then 8-bit Microwire (both only for types
  // before GVJO), then 16-bit SPI.
  static constexpr Trial kTrials[] = {
      {ADL_GAVRA_EEPROM_MICROWIRE, kMicrowireSmallBits, true},
      {ADL_GAVRA_EEPROM_MICROWIRE, kNarrowBits, true},
      {ADL_GAVRA_EEPROM_SPI, kWideBits, false},
  };
  bool Works = false;
  for (const Trial &T : kTrials) {
    if (T.OldTypesOnly && Type >= ADL_GAVRA_GVJO) continue;
    _AdlGavraSetEepromAccessMode(Handle, T.Mode, T.AddressBits);
    Works = _AdlGavraDoesEepromAccessWork(Handle);
    if (Works) break;
  }
  if (!Works) {
    // The last choice stands whatever its trial says.
    _AdlGavraSetEepromAccessMode(Handle, ADL_GAVRA_EEPROM_SPI, kNarrowBits);
    (void)_AdlGavraDoesEepromAccessWork(Handle);
  }
  // Set even when no trial passed.
  Handle->EepromInfo.AddressWidthDetermined = 1;
}

void _AdlGavraSetEepromAccessMode(AdlAdapterHandle *Handle, AdlGavraEepromMode Mode, uint16_t AddressBits) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  gavra_nvm_info &Nvm = Hw->nvm;
  AdlEepromInfo &Info = Handle->EepromInfo;
  // The controller code picks its word routines (Microwire or SPI) when it sets its NVM
  // parameters up: it is told the kind and sets them up again, then the mode's values apply.
  Nvm.kind_override = KindOf(Mode, AddressBits);
  (void)gavra_init_nvm_params(Hw);
  Info.AddressBits = AddressBits;
  Nvm.address_bits = AddressBits;
  // Microwire sizes follow the width alone: 64 words for 6 bits, 256 for 8.
  if (Mode == ADL_GAVRA_EEPROM_MICROWIRE) {
    const uint16_t Words = AddressBits == kMicrowireSmallBits ? kMicrowireSmallWords : kMicrowireLargeWords;
    Nvm.type = GAVRA_NVM_TYPE_MICROWIRE;
    Nvm.opcode_bits = kMicrowireOpcodeBits;
    Nvm.delay_usec = kMicrowireDelayUs;
    Nvm.word_size = Words;
    Info.Type = ADL_EEPROM_TYPE_MICROWIRE;
    Info.SizeInWords = Words;
    return;
  }
  // SPI opcode bits are set only at 16 bits; at 8 bits the value left by gavra_init_nvm_params
  // stays.
  const bool Wide = AddressBits == kWideBits;
  Nvm.type = GAVRA_NVM_TYPE_SPI;
  Nvm.delay_usec = kSpiDelayUs;
  if (Wide) Nvm.opcode_bits = kSpiOpcodeBits;
  Nvm.page_size = Wide ? kWidePage : kNarrowPage;
  Nvm.word_size = Wide ? kSpiWideWords : kSpiNarrowWords;
  Info.Type = ADL_EEPROM_TYPE_SPI;
  (void)_AdlGavraFixEecdAddressWidth(Handle);
}

// Tests the mode just installed on the last word of its size, for example word 255 for 8-bit SPI
// or word 16383 for 16-bit SPI.
bool _AdlGavraDoesEepromAccessWork(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint16_t Last = (uint16_t)(Hw->nvm.word_size - 1);
  uint16_t Kept = 0;
  // A word that cannot be read cannot be put back: the trial would leave its pattern there.
  if (gavra_read_nvm(Hw, Last, 1, &Kept) != GAVRA_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", kTrialFails);
    return false;
  }
  const uint16_t Pattern = Kept == kTrialPattern ? kTrialPatternAlternate : kTrialPattern;
  uint16_t Data = Pattern;
  (void)gavra_write_nvm(Hw, Last, 1, &Data);
  uint16_t Readback = 0;
  (void)gavra_read_nvm(Hw, Last, 1, &Readback);
  const bool Works = Readback == Pattern;
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", Works ? kTrialWorks : kTrialFails);
  // The word goes back whatever the trial showed: a failed trial may still have written it.
  Data = Kept;
  (void)gavra_write_nvm(Hw, Last, 1, &Data);
  return Works;
}

// Takes the size from word 0x12 when SizeWordRuleApplies, otherwise from the generic probe. Either
// way it is capped at 32768 and written to both the controller record and the handle.
void _AdlGavraDetectSpiEepromSize(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  uint16_t Word = 0;
  (void)gavra_read_nvm(Hw, ADL_GAVRA_WORD_SIZE, 1, &Word);
  uint32_t Size = 0;
  if (SizeWordRuleApplies(Type, Word)) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "HEPSize different than 0000, took the EEPROM size from word 0x12");
    const uint32_t Power = ((Word >> kSizeShift) & kSizeFieldMask) + kSizeBase;
    // The field can reach 15, giving 1 << 21 words, which the cap below brings down to 32768.
    Size = 1u << Power;
  } else {
    // The probe addresses words up to the largest part; the controller code must let it.
    Hw->nvm.word_size = (uint16_t)kLargestEeprom;
    _AdlGenericDetectEepromSize(Handle, &Size);
  }
  if (Size > kLargestEeprom) Size = kLargestEeprom;
  // After the cap the value fits the 16-bit word_size.
  Hw->nvm.word_size = (uint16_t)Size;
  Handle->EepromInfo.SizeInWords = Size;
}

// Compares the computed sum with the stored checksum word; any read failure counts as a bad
// checksum.
bool _AdlGavraIsEepromChecksumGood(AdlAdapterHandle *Handle) {
  uint16_t Checksum = 0, Stored = 0;
  if (_AdlGavraCalculateEepromChecksum(Handle, &Checksum) != ADL_SUCCESS) return false;
  if (AdlReadEeprom16(Handle, ADL_GAVRA_WORD_CHECKSUM, &Stored) != ADL_SUCCESS) return false;
  return Checksum == Stored;
}

bool _AdlGavraIsEepromValid(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // For GVLA and GVME on flash NVM, validity is EECD's present bit alone and no checksum is read.
  if ((Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) && _AdlGavraHw(Handle)->nvm.type == GAVRA_NVM_TYPE_FLASH)
    return (_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GAVRA_EECD_PRESENT) != 0;
  return _AdlGavraIsEepromChecksumGood(Handle);
}

void _AdlGavraReloadEeprom(AdlAdapterHandle *Handle) {
  // No status is polled; the function returns after the fixed wait.
  SetBits(Handle, GAVRA_CTRL_EXT, ADL_GAVRA_CTRL_EXT_EEPROM_RELOAD);
  (void)AdlOsDelayMilliseconds(kReloadWaitMs);
}

AdlStatus _AdlGavraFixEecdAddressWidth(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // Only types from GVLA through GVWULAN, or from GVNI on, have their EECD width changed; every
  // other type returns here.
  if (!(Type >= ADL_GAVRA_GVLA && Type <= ADL_GAVRA_GVWULAN) && Type < ADL_GAVRA_GVNI) return ADL_SUCCESS;
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Updating the EECD register for EEPROM type");
  const uint16_t Width = Handle->EepromInfo.AddressBits;
  // A width other than 8 or 16, such as Microwire's 6, leaves EECD alone.
  if (Width != kNarrowBits && Width != kWideBits) return ADL_SUCCESS;
  const uint32_t Eecd = _AdlGavraReadMac32(Handle, GAVRA_EECD);
  // Only a mismatch is written, and only the width field changes; if the field holds neither
  // encoding nothing is written.
  const uint32_t State = Eecd & ADL_GAVRA_EECD_ADDRESS_WIDTH;
  if (State == ADL_GAVRA_EECD_ADDRESS_8BIT && Width != kNarrowBits)
    _AdlGavraWriteMac32(Handle, GAVRA_EECD, (Eecd & ~ADL_GAVRA_EECD_ADDRESS_WIDTH) | ADL_GAVRA_EECD_ADDRESS_16BIT);
  else if (State == ADL_GAVRA_EECD_ADDRESS_16BIT && Width != kWideBits)
    _AdlGavraWriteMac32(Handle, GAVRA_EECD, (Eecd & ~ADL_GAVRA_EECD_ADDRESS_WIDTH) | ADL_GAVRA_EECD_ADDRESS_8BIT);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadEepromByRegister(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Size = 0;
  (void)AdlGetEepromSize(Handle, &Size);
  if (Word >= Size) return IndexOutOfRange();
  // The word address goes in from bit 2 up, with the start bit at bit 0; for example, word 0x12
  // writes 0x49.
  _AdlGavraWriteMac32(Handle, GAVRA_EERD, Word << kEerdAddressShift | kEerdStart);
  bool Done = false;
  // Stops at the first poll that sees the done bit, pausing only after polls that did not.
  for (uint32_t Poll = 0; Poll < kEerdPolls && !Done; ++Poll) {
    Done = (_AdlGavraReadMac32(Handle, GAVRA_EERD) & kEerdDone) != 0;
    if (!Done) (void)AdlOsDelayMicroseconds(kEerdPollUs);
  }
  *Value = (uint16_t)(_AdlGavraReadMac32(Handle, GAVRA_EERD) >> kEerdDataShift);
  return Done ? ADL_SUCCESS : _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error");
}
