/*
 * Wraps link, EEPROM and flash operations of an adapter handle. Each entry point checks the handle
 * and its pointers, calls the matching entry of the module's Operations table, and treats a
 * missing entry as AdlNotImplemented. Where that status comes back, several calls fall back to
 * generic code. The MAC address, PBA number and erase are built on single EEPROM words through
 * AdlReadEeprom16 and AdlWriteEeprom16, while flash size, ID and record come from the handle's
 * FlashInfo. EEPROM word accesses are traced with their result. FlashInfo also carries the read
 * and write ownership flags that acquire and release keep in step with the module.
 */
#include "src/link_eeprom_flash_i.h"

#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/devicegen_i.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/strings/flash_names.h"

namespace {

// The MAC address fills EEPROM words 0 to 2, two bytes each, six bytes in all; the PBA number's
// halves sit in words 8 and 9.
constexpr uint32_t kMacAddressWords = 3;
constexpr uint32_t kPbaHighWord = 8, kPbaLowWord = 9;
constexpr uint16_t kErasedWord = 0xFFFF;
constexpr uint8_t kFixCrcs = 1, kCheckCrcs = 0;
constexpr uint8_t kWriteAccess = 1;

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

// Trace messages print this with %s, so a null from AdlGetStatusText becomes an empty string.
const char *TextOf(AdlStatus Status) {
  const char *text = AdlGetStatusText(Status);
  return text != nullptr ? text : "";
}

// Module numbers run from 0 to ADL_FLASH_MODULE_LAST inclusive: 16 passes and 17 is rejected.
bool IsFlashModule(uint32_t FlashModule) { return FlashModule <= ADL_FLASH_MODULE_LAST; }

}  // namespace

// ---- Link --------------------------------------------------------------------------------------

AdlStatus AdlResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *LinkSettings, AdlLinkState *LinkState) {
  AdlDebugPrint(ADL_DEBUG_MASK_RESET_LINK_ENTRY, "%s", "Entering AdlResetLink\n");
  // The invalid-handle status is built before the check, as in the other status-returning entry
  // points here, and is returned only if the check fails.
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // A module without ResetLink still gets the settling delay below, because its not-implemented
  // status is returned only after the delay.
  AdlStatus status = Handle->Operations.ResetLink != nullptr ? Handle->Operations.ResetLink(Handle, LinkSettings, LinkState)
                                                              : AdlNotImplemented();
  // The settling delay is the caller's request for the link partner, not for the module: it is
  // kept whatever the module answered.
  if (Handle->ResetDelay != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_LINK_DELAY, "Delaying %d milliseconds requested by AdlSetResetDelay\n",
                  static_cast<int>(Handle->ResetDelay));
    AdlOsDelayMilliseconds(Handle->ResetDelay);
  }
  return status;
}

uint32_t AdlGetLanPortNumber(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetLanPortNumber != nullptr) return Handle->Operations.GetLanPortNumber(Handle);
  // Without a module answer, the port number is derived from the handle's device location word by
  // ADL_LOCATION_FUNCTION. A bad handle gives 0.
  return ADL_LOCATION_FUNCTION(Handle->DeviceLocation.LocationWord);
}

// ---- MAC address in the EEPROM -----------------------------------------------------------------

AdlStatus AdlReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status = Handle->Operations.ReadMacAddressFromEeprom != nullptr
                         ? Handle->Operations.ReadMacAddressFromEeprom(Handle, AddressIndex, MacAddress)
                         : AdlNotImplemented();
  // Generic code runs only when the module lacks the operation or reports not implemented; any
  // other result, success or error, is final.
  if (status != AdlNotImplemented()) return status;
  // Index 1 is reported as unsupported, other nonzero indices return the not-implemented status,
  // and only index 0 is read from the EEPROM.
  if (AddressIndex == 1) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FEATURE_NOT_SUPPORTED,
                         "The adapter does not support this feature");
  }
  if (AddressIndex != 0) return status;
  uint16_t word = 0;
  // Each word holds two bytes, low byte first: a word of 0x1100 puts 0x00 in MacAddress[0] and
  // 0x11 in MacAddress[1]. The returned status is that of the third read.
  for (uint32_t i = 0; i < kMacAddressWords; ++i) {
    status = AdlReadEeprom16(Handle, i, &word);
    MacAddress[2 * i] = static_cast<uint8_t>(word);
    MacAddress[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  return status;
}

AdlStatus AdlWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status = Handle->Operations.WriteMacAddressToEeprom != nullptr
                         ? Handle->Operations.WriteMacAddressToEeprom(Handle, AddressIndex, MacAddress)
                         : AdlNotImplemented();
  // Only index 0 has a generic write; for any other index the module's answer is returned.
  if (status != AdlNotImplemented() || AddressIndex != 0) return status;
  for (uint32_t i = 0; i < kMacAddressWords; ++i) {
    // Bytes are packed low first, the reverse of the read: 0x00 then 0x11 become word 0x1100 at
    // word 0.
    status = AdlWriteEeprom16(Handle, i, static_cast<uint16_t>(MacAddress[2 * i] | MacAddress[2 * i + 1] << 8));
  }
  return status;
}

// ---- EEPROM words ------------------------------------------------------------------------------

AdlStatus AdlReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status =
      Handle->Operations.ReadEeprom16 != nullptr ? Handle->Operations.ReadEeprom16(Handle, Word, Value) : AdlNotImplemented();
  // Each word-access wrapper traces the word and value on success, or the status code and its text
  // on failure, then returns the module's status unchanged.
  if (status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Read 0x%04x from word 0x%04x\n", *Value, static_cast<unsigned>(Word));
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Read from word %d failed code %08x %s", static_cast<int>(Word),
                  static_cast<unsigned>(status), TextOf(status));
  }
  return status;
}

AdlStatus AdlReadEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount, uint16_t *Words) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // A zero word count is refused before the module is called.
  if (Words == nullptr || WordCount == 0) return ADL_INVALID_PARAMETER;
  AdlStatus status = Handle->Operations.ReadEepromBuffer16 != nullptr
                         ? Handle->Operations.ReadEepromBuffer16(Handle, FirstWord, WordCount, Words)
                         : AdlNotImplemented();
  if (status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Read %04d words from offset 0x%04x\n", static_cast<int>(WordCount),
                  static_cast<unsigned>(FirstWord));
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Read from offset 0x%04x failed code %08x %s", static_cast<unsigned>(FirstWord),
                  static_cast<unsigned>(status), TextOf(status));
  }
  return status;
}

AdlStatus AdlWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // There is no generic single-word write, so a missing module operation is traced as a failed
  // write and returned as not implemented.
  AdlStatus status =
      Handle->Operations.WriteEeprom16 != nullptr ? Handle->Operations.WriteEeprom16(Handle, Word, Value) : AdlNotImplemented();
  if (status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Wrote 0x%04x to word %d\n", Value, static_cast<int>(Word));
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Write to word %d failed code %08x %s", static_cast<int>(Word),
                  static_cast<unsigned>(status), TextOf(status));
  }
  return status;
}

AdlStatus AdlWriteEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount, uint16_t *Words) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // The same zero-count rule as the buffer read applies here.
  if (Words == nullptr || WordCount == 0) return ADL_INVALID_PARAMETER;
  AdlStatus status = Handle->Operations.WriteEepromBuffer16 != nullptr
                         ? Handle->Operations.WriteEepromBuffer16(Handle, FirstWord, WordCount, Words)
                         : AdlNotImplemented();
  if (status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Writen buffer of %04d words from offset 0x%04x\n", static_cast<int>(WordCount),
                  static_cast<unsigned>(FirstWord));
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "Write buffer from offset 0x%04x failed code %08x %s",
                  static_cast<unsigned>(FirstWord), static_cast<unsigned>(status), TextOf(status));
  }
  return status;
}

// ---- EEPROM erase, PBA number, information record, manageability checksums ----------------------

AdlStatus AdlEraseEeprom(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  AdlStatus status = Handle->Operations.EraseEeprom != nullptr ? Handle->Operations.EraseEeprom(Handle) : AdlNotImplemented();
  // As with the MAC fallback, only a not-implemented answer leads to the generic erase.
  if (status != AdlNotImplemented()) return status;
  uint32_t size = 0;
  // If the size cannot be had it is taken as 0, so no word is written and the not-implemented
  // status is returned.
  if (AdlGetEepromSize(Handle, &size) != ADL_SUCCESS) size = 0;
  AdlDebugPrint(ADL_DEBUG_MASK_EEPROM, "%s", "Erasing EEPROM generically\n");
  // Words 0 to size-1 are each set to 0xFFFF one at a time, and the status kept is that of the
  // last write.
  for (uint32_t word = 0; word < size; ++word) status = AdlWriteEeprom16(Handle, word, kErasedWord);
  return status;
}

AdlStatus AdlGetPbaNumber(AdlAdapterHandle *Handle, uint32_t *PbaNumber) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (PbaNumber == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status =
      Handle->Operations.GetPbaNumber != nullptr ? Handle->Operations.GetPbaNumber(Handle, PbaNumber) : AdlNotImplemented();
  if (status != AdlNotImplemented()) return status;
  uint16_t high = 0, low = 0;
  status = AdlReadEeprom16(Handle, kPbaHighWord, &high);
  // The low word's read status is not checked, so the result reflects only the high word's read.
  // The high word fills the upper half: 0x1234 at word 8 and 0x5678 at word 9 give 0x12345678.
  AdlReadEeprom16(Handle, kPbaLowWord, &low);
  *PbaNumber = static_cast<uint32_t>(high) << 16 | low;
  return status;
}

AdlEepromInfo *AdlGetEepromInformation(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  // AdlGetEepromSize is called only while the record's size is 0, and its result is not examined.
  // The pointer returned is the handle's own record, so it lives as long as the handle.
  if (Handle->EepromInfo.SizeInWords == 0) {
    uint32_t size = 0;
    AdlGetEepromSize(Handle, &size);
  }
  return &Handle->EepromInfo;
}

AdlStatus AdlUpdateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.EvaluateManageabilityCrcs == nullptr) return AdlNotImplemented();
  // Update and validate share one module operation and differ only in the selector: kFixCrcs here,
  // kCheckCrcs in the validate call. Neither has a generic fallback.
  return Handle->Operations.EvaluateManageabilityCrcs(Handle, Image, WordCount, kFixCrcs);
}

AdlStatus AdlValidateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.EvaluateManageabilityCrcs == nullptr) return AdlNotImplemented();
  return Handle->Operations.EvaluateManageabilityCrcs(Handle, Image, WordCount, kCheckCrcs);
}

// ---- Flash size, ID and information -------------------------------------------------------------

AdlStatus AdlGetFlashSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (SizeInBytes == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status =
      Handle->Operations.GetFlashSize != nullptr ? Handle->Operations.GetFlashSize(Handle, SizeInBytes) : AdlNotImplemented();
  // In the fallback the size comes from the handle's flash record and the status is the name
  // lookup of its flash ID. The size is written even when that lookup fails.
  if (status != AdlNotImplemented()) return status;
  *SizeInBytes = Handle->FlashInfo.FlashSize;
  return AdlLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
}

AdlStatus AdlGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (FlashId == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status =
      Handle->Operations.GetFlashId != nullptr ? Handle->Operations.GetFlashId(Handle, FlashId) : AdlNotImplemented();
  // The ID fallback works the same way: the handle's ID is written, then the lookup of that ID
  // decides the status.
  if (status != AdlNotImplemented()) return status;
  *FlashId = Handle->FlashInfo.FlashId;
  return AdlLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
}

AdlStatus AdlGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (FlashInfo == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus status =
      Handle->Operations.GetFlashInfo != nullptr ? Handle->Operations.GetFlashInfo(Handle, FlashInfo) : AdlNotImplemented();
  if (status != AdlNotImplemented()) return status;
  // Only the flash-does-not-exist status from the lookup withholds the record. Any other lookup
  // result still copies the record and returns success.
  status = AdlLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
  if (status == AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_DOES_NOT_EXIST, "Flash does not exist")) {
    return status;
  }
  *FlashInfo = Handle->FlashInfo;
  return ADL_SUCCESS;
}

uint32_t AdlGetFlashProgrammingMode(AdlAdapterHandle *Handle) {
  // A bad handle yields 1, and a module without the operation yields
  // ADL_FLASH_PROGRAMMING_MODE_DEFAULT.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 1;
  if (Handle->Operations.GetFlashProgrammingMode != nullptr) return Handle->Operations.GetFlashProgrammingMode(Handle);
  return ADL_FLASH_PROGRAMMING_MODE_DEFAULT;
}

// ---- Flash modules -----------------------------------------------------------------------------

bool AdlIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t FlashModule) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  if (!IsFlashModule(FlashModule)) return false;
  // A missing module operation reads as unsupported rather than as an error.
  if (Handle->Operations.IsFlashModuleSupported == nullptr) return false;
  return Handle->Operations.IsFlashModuleSupported(Handle, FlashModule);
}

AdlStatus AdlGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t FlashModule, uint32_t *Size) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (!IsFlashModule(FlashModule)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetFlashModuleSize == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetFlashModuleSize(Handle, FlashModule, Size);
}

AdlStatus AdlGetFlashModuleFromImage(AdlAdapterHandle *Handle, uint32_t FlashModule, void *Image, uint32_t ImageSize,
                                     uint32_t *Value) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (!IsFlashModule(FlashModule)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetFlashModuleFromImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetFlashModuleFromImage(Handle, FlashModule, Image, ImageSize, Value);
}

AdlStatus AdlReadFlashModule(AdlAdapterHandle *Handle, uint32_t FlashModule, uint32_t Offset, void *Buffer, uint32_t Size) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Null buffers, zero sizes and out-of-range module numbers are refused before the module is
  // called.
  if (Buffer == nullptr || Size == 0 || !IsFlashModule(FlashModule)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFlashModule == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFlashModule(Handle, FlashModule, Offset, Buffer, Size);
}

AdlStatus AdlUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t FlashModule, void *Image, uint32_t ImageSize) {
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Image == nullptr || ImageSize == 0 || !IsFlashModule(FlashModule)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.UpdateFlashModule == nullptr) return AdlNotImplemented();
  // On this path the module's third argument is always null.
  return Handle->Operations.UpdateFlashModule(Handle, FlashModule, nullptr, Image, ImageSize);
}

// ---- Flash ownership ---------------------------------------------------------------------------

AdlStatus AdlAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering AdlAcquireFlashOwnership\n");
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  AdlFlashInfo &info = Handle->FlashInfo;
  // Only a WriteAccess of exactly 1 asks for write ownership; every other value asks for read
  // ownership. same and other are references to the matching flags in FlashInfo.
  const bool write = WriteAccess == kWriteAccess;
  uint8_t &same = write ? info.WriteOwnershipHeld : info.ReadOwnershipHeld;
  uint8_t &other = write ? info.ReadOwnershipHeld : info.WriteOwnershipHeld;
  // Asking again for the kind already held succeeds at once without calling the module.
  if (same != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_WARNING, "%s", "Warning! Trying to reacquire flash ownership!\n");
    return ADL_SUCCESS;
  }
  // Holding the other kind triggers a full release first, and its status is not checked. If that
  // release fails, the other flag stays set and the acquire still goes ahead.
  if (other != 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_WARNING, "%s", "Warning! Trying to reacquire flash ownership!\n");
    AdlReleaseFlashOwnership(Handle);
  }
  AdlStatus status = Handle->Operations.AcquireFlashOwnership != nullptr
                         ? Handle->Operations.AcquireFlashOwnership(Handle, WriteAccess)
                         : AdlNotImplemented();
  // The flag is set only when the module grants ownership, so a failed acquire leaves it clear.
  if (status == ADL_SUCCESS) same = 1;
  return status;
}

AdlStatus AdlReleaseFlashOwnership(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Entering AdlReleaseFlashOwnership\n");
  const AdlStatus invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  AdlFlashInfo &info = Handle->FlashInfo;
  // Releasing with neither flag set is only a warning: the module is not called and success is
  // returned.
  if (info.ReadOwnershipHeld == 0 && info.WriteOwnershipHeld == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_WARNING, "%s", "Warning! Trying to release flash ownership that was not acquired!\n");
    return ADL_SUCCESS;
  }
  AdlStatus status = Handle->Operations.ReleaseFlashOwnership != nullptr ? Handle->Operations.ReleaseFlashOwnership(Handle)
                                                                          : AdlNotImplemented();
  // Both flags are cleared together and only on success, so after a failed release the handle
  // still records ownership.
  if (status == ADL_SUCCESS) {
    info.ReadOwnershipHeld = 0;
    info.WriteOwnershipHeld = 0;
  }
  return status;
}
