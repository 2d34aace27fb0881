// The flash slots of type 68 by its programming mode, and the modules of its flash: where each
// lies on the flash and in an image, how large it is, reading it, writing it (the firmware
// through the firmware's own authentication), updating it from a combined image, the region the
// module code must never overwrite and the flash ownership.
#include <cstring>

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_gvxa_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_flsw.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/eeprom_image_verify.h"
#include "src/forwarded_operations.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Debug category passed with every trace in this file.
constexpr uint32_t kDebugFlash = 0x10200u;
// The option ROM exists only when the flash is larger than this.
constexpr uint32_t kMegabyte = 1024 * 1024;
// A pointer or size word of 0xFFFF or 0x0000 means no value.
constexpr uint16_t kNoPointer = 0xFFFF, kEmptyPointer = 0x0000;
// With bit 15 set, the low 15 bits count 4 KB units. For example, 0x8010 gives 16 * 4096 = 65536;
// 0x0100 without the flag is 256 bytes.
constexpr uint16_t kUnitsFlag = 0x8000, kUnitsMask = 0x7FFF;
// A bank is valid when its signature word has 01 in its top two bits, as in 0x4xxx.
constexpr uint16_t kBankSignatureMask = 0xC000, kBankSignatureValid = 0x4000;
// A handle with this device id gets no module operations in the install below.
constexpr uint32_t kDeviceGvxaWithoutModules = 0x1531;
// The flash-less mode's own part row, and the size field of register 0x1C.
constexpr uint16_t kProtectedFlashId = 0xFAFA;
// When the part row gives no size, the size is 64 KB shifted left by bits 17 to 19 of the flash
// access register. For example, a field of 4 gives 64 KB << 4 = 1 MB.
constexpr uint32_t kSizeBase = 64 * 1024, kSizeShift = 17, kSizeMask = 0x7;
// The firmware module's word that tells how much room its own data area needs past it.
constexpr uint32_t kFirmwareExtraSizeByte = 0x52;
// Firmware update: a first pause, then polls until the verdict or the time-out.
constexpr uint32_t kAuthenticationPauseMs = 200, kAuthenticationPollMs = 200, kAuthenticationLimitMs = 5000;
// Flash ownership.
constexpr uint32_t kOwnershipAttempts = 10, kOwnershipPauseMs = 800;
// Only this WriteAccess value takes the semaphore; any other value succeeds without taking it.
constexpr uint8_t kWriteAccess = 1;
// Bytes per 32-bit flash read in the module read.
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kMacBytes = 6;

// Writes a MAC register and ignores its status.
void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

// Each helper builds its status from the same number and text every time, so a status can be
// compared with a fresh one, as the update does with Empty().
AdlStatus Error(uint32_t Number, const char *Text) { return _AdlGavraError(Number, Text); }
AdlStatus ImageBad() { return _AdlGavraFlashImageBad(); }
AdlStatus Empty() { return Error(ADL_GVXA_ERROR_EMPTY, "Flash region empty"); }
AdlStatus Corrupted() { return Error(ADL_GVXA_ERROR_POINTERS, "Pointers in Shadow RAM are corrupted"); }
AdlStatus Allocation() { return Error(ADL_GAVRA_ERROR_ALLOCATION, "Resource allocation failed"); }

// Returns 0 when the size query fails, which makes the option ROM unsupported and fails the
// read-range check.
uint32_t FlashSize(AdlAdapterHandle *Handle) {
  uint32_t Size = 0;
  (void)AdlGetFlashSize(Handle, &Size);
  return Size;
}

// Word `Word` of an image's first bank; false when the image is too short to hold it.
bool ImageWord(const uint8_t *Image, uint32_t Length, uint32_t Word, uint16_t *Value) {
  // Computed in 64 bits so that a large word number cannot wrap. For example, word 0x41 needs
  // Length of at least 0x84.
  const uint64_t Byte = 2ull * Word;
  if (Byte + 2 > Length) return false;
  *Value = static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8);
  return true;
}

// Any module other than the firmware maps to free-area pointer word 0x40; callers pass only 9 or
// 13.
uint32_t PointerWordOf(uint32_t Module) {
  return Module == ADL_GVXA_MODULE_FIRMWARE ? ADL_GVXA_WORD_FIRMWARE_POINTER : ADL_GVXA_WORD_FREE_AREA_POINTER;
}

// Module 7 lies between 8 KB and the first of the firmware and the free area.
AdlStatus OptionRomSize(uint16_t Firmware, uint16_t FreeArea, uint32_t *Size) {
  // Both pointers must decode; a 0 or 0xFFFF in either one is reported as corrupted pointers.
  uint32_t FirmwareOffset = 0, FreeAreaOffset = 0;
  if (!_AdlgvxaDecodePointer(Firmware, &FirmwareOffset)) {
    AdlDebugPrint(kDebugFlash, "%s", "Could not read correct FW pointer!\n");
    return Corrupted();
  }
  if (!_AdlgvxaDecodePointer(FreeArea, &FreeAreaOffset)) {
    AdlDebugPrint(kDebugFlash, "%s", "Could not read correct Free Area pointer!\n");
    return Corrupted();
  }
  // For example, a firmware pointer of 0x8010 (64 KB) and a free-area pointer of 0x8080 (512 KB)
  // give End 64 KB and size 64 KB - 8 KB = 56 KB.
  const uint32_t End = FirmwareOffset < FreeAreaOffset ? FirmwareOffset : FreeAreaOffset;
  // A module that would start past its end is no module: the words are wrong.
  if (End < ADL_GVXA_OPTION_ROM_OFFSET) return Corrupted();
  *Size = End - ADL_GVXA_OPTION_ROM_OFFSET;
  return ADL_SUCCESS;
}

// The three Traced helpers log a failure together with the public function's name and pass the
// status through unchanged.
AdlStatus TracedCombo(AdlStatus Status) {
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(kDebugFlash, "Error: _AdlgvxaGetModuleFromComboImage returned %x\n", static_cast<unsigned>(Status));
  return Status;
}
AdlStatus TracedWrite(AdlStatus Status) {
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(kDebugFlash, "Error: _AdlgvxaWriteFlashModule returned %x\n", static_cast<unsigned>(Status));
  return Status;
}
AdlStatus TracedUpdate(AdlStatus Status) {
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(kDebugFlash, "Error: _AdlgvxaUpdateFlashModule returned %x\n", static_cast<unsigned>(Status));
  return Status;
}

// Steps e and f of the firmware write: the firmware takes the image in the free area and says
// whether it trusts it.
AdlStatus AuthenticateFirmware(AdlAdapterHandle *Handle) {
  // START is set and DONE is cleared in one write, so that a DONE read back afterwards can only
  // come from this request.
  const uint32_t Start =
      (_AdlGavraReadMac32(Handle, ADL_GVXA_FIRMWARE_UPDATE) | ADL_GVXA_FW_UPDATE_START) & ~ADL_GVXA_FW_UPDATE_DONE;
  Write(Handle, ADL_GVXA_FIRMWARE_UPDATE, Start);
  (void)AdlOsDelayMilliseconds(kAuthenticationPauseMs);
  uint32_t Value = 0;
  bool Done = false;
  // Polls at waits of 0, 200, ... 5000 ms, 26 in all, with 200 ms between polls. Together with the
  // first pause, the limit is about 5.4 s.
  for (uint32_t Waited = 0; Waited <= kAuthenticationLimitMs && !Done; Waited += kAuthenticationPollMs) {
    Value = _AdlGavraReadMac32(Handle, ADL_GVXA_FIRMWARE_UPDATE);
    Done = (Value & ADL_GVXA_FW_UPDATE_DONE) != 0;
    if (!Done) (void)AdlOsDelayMilliseconds(kAuthenticationPollMs);
  }
  if (!Done) {
    AdlDebugPrint(kDebugFlash, "%s", "FW authentication timeout.\n");
    return Error(ADL_GVXA_ERROR_AUTHENTICATION_TIMEOUT, "Firmware authentication timeout");
  }
  // The FAILED bit is read from the same value that showed DONE.
  if (Value & ADL_GVXA_FW_UPDATE_FAILED) {
    AdlDebugPrint(kDebugFlash, "%s", "Bad FW image!\n");
    return Error(ADL_GVXA_ERROR_AUTHENTICATION, "FLASH image authentication failed");
  }
  AdlDebugPrint(kDebugFlash, "%s", "FW image authenticated.\n");
  return ADL_SUCCESS;
}

// Writes a new firmware into the flash at FlashOffset, then starts the firmware's authentication
// of it. The adapter's MAC is read before the write and written back afterwards, with the EEPROM
// checksums updated.
AdlStatus WriteFirmwareModule(AdlAdapterHandle *Handle, uint32_t FlashOffset, void *Data, uint32_t Length) {
  AdlDebugPrint(kDebugFlash, "%s", "Upgrading EMP Image - redirecting writes to 1st free area\n");
  // A DONE bit still clear means the last authentication never finished, and nothing is written.
  if ((_AdlGavraReadMac32(Handle, ADL_GVXA_FIRMWARE_UPDATE) & ADL_GVXA_FW_UPDATE_DONE) == 0) {
    AdlDebugPrint(kDebugFlash, "%s", "Previous FW update not succeeded.\n");
    return Error(ADL_GVXA_ERROR_PREVIOUS_UPDATE, "Current firmware authentication failed - try performing full power cycle");
  }
  // Nothing is written while the controller's last NVM copy is unfinished: that is a refusal,
  // not a success.
  if ((_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GVXA_EECD_DUMP_DONE) == 0) {
    AdlDebugPrint(kDebugFlash, "%s", "Previous EEPROM dump not succeeded.\n");
    return Error(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  // The MAC is saved before the flash write so it can be restored after authentication.
  uint8_t Mac[kMacBytes] = {};
  AdlStatus Status = AdlReadMacAddressFromEeprom(Handle, 0, Mac);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Error: Cannot read MAC address!\n");
    return Status;
  }
  AdlDebugPrint(kDebugFlash, "%s", "Writing new image to free area\n");
  // In mode 0 this is _AdlgvxaWriteFlashRegion, so the target must lie at or above 8 KB and
  // outside the running firmware's range.
  Status = AdlWriteFlashRegion(Handle, Data, Length, FlashOffset, nullptr);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Writing flash region failed.\n");
    return Status;
  }
  Status = AuthenticateFirmware(Handle);
  if (Status != ADL_SUCCESS) return Status;
  // The checksums are updated only after the MAC has been written back successfully.
  Status = AdlWriteMacAddressToEeprom(Handle, 0, Mac);
  if (Status == ADL_SUCCESS) Status = AdlUpdateEepromChecksums(Handle);
  return Status;
}

// Steps 2 of the update: the bytes to write, the new module laid over the current one when it
// goes in at an offset.
AdlStatus BuildUpdateBuffer(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, const uint8_t *New,
                            uint32_t NewLength, uint8_t **Buffer, uint32_t *BufferLength) {
  // With offset 0 the new module is copied as it is and replaces the whole module. The caller owns
  // and frees *Buffer.
  if (Offset == 0) {
    *Buffer = static_cast<uint8_t *>(AdlOsAllocateMemory(NewLength, __FILE__, __LINE__));
    if (*Buffer == nullptr) return Allocation();
    std::memcpy(*Buffer, New, NewLength);
    *BufferLength = NewLength;
    return ADL_SUCCESS;
  }
  // The current module size on the device decides how much of the old module is kept.
  uint32_t Current = 0;
  AdlStatus Status = AdlGetFlashModuleSize(Handle, Module, &Current);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Error reading module size.\n");
    return Status;
  }
  // An offset at or past the new module's length is refused before anything is allocated.
  if (Offset >= NewLength) {
    AdlDebugPrint(kDebugFlash, "%s", "Error: Requested Offset is bigger than BufferSize.\n");
    return ADL_INVALID_PARAMETER;
  }
  const uint64_t Needed = static_cast<uint64_t>(NewLength) + Offset;
  // For example, current 56 KB, offset 4 KB and new 8 KB: Needed is 12 KB, Total is 56 KB, and
  // bytes 4 KB to 12 KB are replaced.
  const uint64_t Total = Current > Needed ? Current : Needed;
  if (Total > UINT32_MAX) return ADL_INVALID_PARAMETER;
  *Buffer = static_cast<uint8_t *>(AdlOsAllocateMemory(static_cast<uint32_t>(Total), __FILE__, __LINE__));
  if (*Buffer == nullptr) return Allocation();
  // Bytes that neither the old nor the new module covers stay 0xFF, the erased value.
  std::memset(*Buffer, 0xFF, Total);
  // The current module is read from its start; an empty current module skips the read.
  Status = Current != 0 ? AdlReadFlashModule(Handle, Module, 0, *Buffer, Current) : ADL_SUCCESS;
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "Error reading module %d.\n", static_cast<int>(Module));
    AdlOsFreeMemory(*Buffer, __FILE__, __LINE__);
    *Buffer = nullptr;
    return Status;
  }
  // The new bytes are laid over the old ones at Offset; Needed never exceeds Total, so they fit.
  std::memcpy(*Buffer + Offset, New, NewLength);
  *BufferLength = static_cast<uint32_t>(Total);
  return ADL_SUCCESS;
}

// Stores Offset as a 4 KB-unit pointer, truncating any remainder. For example, 0x50000 becomes
// 0x50 | 0x8000 = 0x8050.
AdlStatus WritePointer(AdlAdapterHandle *Handle, uint32_t Word, uint32_t Offset, const char *Failure) {
  const AdlStatus Status =
      AdlWriteEeprom16(Handle, Word, static_cast<uint16_t>(Offset / ADL_GVXA_POINTER_UNIT | kUnitsFlag));
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", Failure);
  return Status;
}

// Step 4 of the update of the firmware: where the new firmware goes (F), and the free-area
// pointer moved there beforehand. S is the image's first of firmware and free area.
AdlStatus PlaceFirmware(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t ImageLength, const uint8_t *New,
                        uint32_t Length, uint32_t *Target, uint32_t *Start) {
  // Both offsets come from the image's pointer words; either one failing makes the image bad.
  uint32_t Firmware = 0, FreeArea = 0;
  if (_AdlgvxaGetImageModuleOffset(Handle, ADL_GVXA_MODULE_FIRMWARE, Image, ImageLength, &Firmware) != ADL_SUCCESS ||
      _AdlgvxaGetImageModuleOffset(Handle, ADL_GVXA_MODULE_FREE_AREA, Image, ImageLength, &FreeArea) != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Could not get flash module offset from buffer.\n");
    return ImageBad();
  }
  // S is where the image places the first of its firmware and free area.
  const uint32_t S = Firmware < FreeArea ? Firmware : FreeArea;
  uint32_t F = *Target;
  // The room from S to the running firmware, taken as signed: a firmware that lies before S
  // leaves no room there, and the new one then goes past both.
  if (static_cast<int64_t>(F) - static_cast<int64_t>(S) < static_cast<int64_t>(Length)) {
    uint32_t Current = 0;
    // Current is the device's free-area size word times 4096.
    AdlStatus Status = AdlGetFlashModuleSize(Handle, ADL_GVXA_MODULE_FIRMWARE, &Current);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(kDebugFlash, "%s", "Could not get flash module size.\n");
      return Status;
    }
    const uint64_t AfterCurrent = static_cast<uint64_t>(F) + Current, AfterNew = static_cast<uint64_t>(S) + Length;
    // The new firmware goes past both the running firmware and the image's own placement. For
    // example, F + Current = 0x50000 and S + Length = 0x50000 give 0x50000.
    const uint64_t Placed = AfterCurrent > AfterNew ? AfterCurrent : AfterNew;
    uint32_t Size = 0;
    Status = AdlGetFlashSize(Handle, &Size);
    if (Status != ADL_SUCCESS || Size == 0) {
      AdlDebugPrint(kDebugFlash, "%s", "Could not get correct flash size\n");
      return Status != ADL_SUCCESS ? Status : _AdlGavraFlashAbsent();
    }
    uint16_t Extra = kNoPointer;
    if (Length >= kFirmwareExtraSizeByte + 2)
      Extra = static_cast<uint16_t>(New[kFirmwareExtraSizeByte] | New[kFirmwareExtraSizeByte + 1] << 8);
    // Needed is the new firmware's end plus the extra room named in its word at byte 0x52. For
    // example, 0x50000 + 0x40000 = 0x90000 before the extra room is added.
    uint64_t Needed = Placed + Length;
    // An extra-size word of 0 or 0xFFFF adds nothing and only traces a warning.
    if (Extra == kNoPointer || Extra == kEmptyPointer) AdlDebugPrint(kDebugFlash, "%s", "mDNS size is incorrect\n");
    else Needed += Extra;
    if (Needed > Size) {
      AdlDebugPrint(kDebugFlash, "%s", "Flash device too small\n");
      return Error(ADL_GVXA_ERROR_TOO_SMALL, "Flash device is too small for this image");
    }
    // Placed is below Needed, and Needed fits the 32-bit flash size, so the cast keeps the value.
    F = static_cast<uint32_t>(Placed);
  } else {
    F = S;
  }
  *Target = F;
  *Start = S;
  // The free-area pointer moves to F before the write, because the firmware authenticates the
  // image it finds in the free area.
  return WritePointer(Handle, ADL_GVXA_WORD_FREE_AREA_POINTER, F, "New FPA pointer write failed.\n");
}

}  // namespace

// 0 and 0xFFFF fail without touching *Offset.
bool _AdlgvxaDecodePointer(uint16_t Word, uint32_t *Offset) {
  if (Word == kNoPointer || Word == kEmptyPointer) return false;
  *Offset = (Word & kUnitsFlag) ? static_cast<uint32_t>(Word & kUnitsMask) * ADL_GVXA_POINTER_UNIT : Word;
  return true;
}

// ---- Installation and identification ----------------------------------------------------------------

AdlStatus _AdlGavraSetFlswRegisters(AdlAdapterHandle *Handle) {
  // All three registers are cleared first, so any type other than this family is left with none.
  AdlFlashInfo &Info = Handle->FlashInfo;
  Info.FlswControlRegister = 0;
  Info.FlswDataRegister = 0;
  Info.FlswCountRegister = 0;
  if (_AdlGavraType(Handle) == ADL_GAVRA_GVXA) {
    Info.FlswControlRegister = ADL_GVXA_FLSW_CONTROL;
    Info.FlswDataRegister = ADL_GVXA_FLSW_DATA;
    Info.FlswCountRegister = ADL_GVXA_FLSW_COUNT;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaInstallFlashOperations(AdlAdapterHandle *Handle) {
  AdlAdapterOperations &Ops = Handle->Operations;
  // Mode 0 installs the module-based operations, mode 1 whole-flash writing, and mode 2 no flash
  // access.
  const uint32_t Mode = AdlGetFlashProgrammingMode(Handle);
  const bool Flash = Mode != 2;
  Ops.ReadFlash32 = Flash ? _AdlFlswReadFlash32 : nullptr;
  Ops.ReadFlash16 = Flash ? _AdlFlswReadFlash16 : nullptr;
  Ops.ReadFlash8 = Flash ? _AdlFlswReadFlash8 : nullptr;
  Ops.WriteFlash8 = Flash ? _AdlFlswWriteFlash8 : nullptr;
  Ops.WriteFlash16 = Flash ? _AdlFlswWriteFlash16 : nullptr;
  Ops.WriteFlash32 = Flash ? _AdlFlswWriteFlash32 : nullptr;
  Ops.EnableFlashWrites = Flash ? _AdlEnableFlashWritesNoop : nullptr;
  Ops.DisableFlashWrites = Flash ? _AdlDisableFlashWritesNoop : nullptr;
  // Only mode 1 has a whole-flash erase.
  Ops.EraseEntireFlashImage = Mode == 1 ? _AdlgvxaEraseFlashmage : nullptr;
  Ops.EraseFlashSector = Flash ? AdlFlswEraseFlashRegion : nullptr;
  // The image read, the image module size and flash ownership are installed in every mode, mode 2
  // included.
  Ops.ReadFlashImage = _AdlFlswReadFlashImage;
  Ops.WriteFlashImage = Mode == 0 ? _AdlgvxaWriteSharedFlashImage : Mode == 1 ? _AdlgvxaWriteFlashImage : nullptr;
  Ops.WriteSharedFlashImage = Flash ? _AdlgvxaWriteSharedFlashAndEepromImage : nullptr;
  Ops.WriteFlashRegion = Mode == 0 ? _AdlgvxaWriteFlashRegion : Mode == 1 ? _AdlFlswWriteFlashRegion : nullptr;
  Ops.VerifyFlash = Mode == 0 ? _AdlgvxaVerifyFlash : Mode == 1 ? _AdlGenericVerifyFlash : nullptr;
  Ops.IsFlashModuleSupported = Flash ? _AdlgvxaIsFlashModuleSupported : nullptr;
  Ops.GetFlashModuleSize = Flash ? _AdlgvxaGetFlashModuleSize : nullptr;
  Ops.GetFlashModuleFromImage = _AdlgvxaGetImageModuleSize;
  Ops.ReadFlashModule = Flash ? _AdlgvxaReadFlashModule : nullptr;
  Ops.UpdateFlashModule = Flash ? _AdlgvxaUpdateFlashModule : nullptr;
  Ops.AcquireFlashOwnership = _AdlgvxaAcquireFlashOwnership;
  Ops.ReleaseFlashOwnership = _AdlgvxaReleaseFlashOwnership;
  // This device keeps the flash access but loses every module operation, whatever the mode.
  if (Handle->DeviceId == kDeviceGvxaWithoutModules) {
    Ops.IsFlashModuleSupported = nullptr;
    Ops.GetFlashModuleSize = nullptr;
    Ops.ReadFlashModule = nullptr;
    Ops.UpdateFlashModule = nullptr;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaIdentifyFlash(AdlAdapterHandle *Handle) {
  // The part is looked up by the fixed id, not one read from the part. An id missing from the
  // table fails as unknown flash.
  uint16_t Id = kProtectedFlashId;
  const AdlFlashPartRow *Row = nullptr;
  if (!AdlLookupFlashPart(&Id, &Row)) return _AdlGavraFlashUnknown();
  uint32_t Size = Row->Size;
  // A row size of 0 takes the size from the register field. For example, a field of 2 gives 64 KB
  // << 2 = 256 KB.
  if (Size == 0) Size = kSizeBase << ((_AdlGavraReadMac32(Handle, ADL_GAVRA_FLASH_ACCESS) >> kSizeShift) & kSizeMask);
  const AdlStatus Status = _AdlSetFlashPartInfo(Handle, Row, Size);
  // The fixed id is recorded after the part info is set, whatever that call returned.
  Handle->FlashInfo.FlashId = kProtectedFlashId;
  return Status;
}

// ---- Module places and sizes --------------------------------------------------------------------------

bool _AdlgvxaIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module) {
  // The shadow RAM, the firmware and the free area are supported on any flash; the option ROM only
  // above 1 MB. Any other number is traced and refused.
  switch (Module) {
    case ADL_GVXA_MODULE_SHADOW_RAM:
    case ADL_GVXA_MODULE_FIRMWARE:
    case ADL_GVXA_MODULE_FREE_AREA:
      return true;
    case ADL_GVXA_MODULE_OPTION_ROM:
      if (FlashSize(Handle) > kMegabyte) return true;
      break;
    default:
      break;
  }
  AdlDebugPrint(kDebugFlash, "Flash module not supported: %d\n", static_cast<int>(Module));
  return false;
}

AdlStatus _AdlgvxaGetFlashModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset) {
  switch (Module) {
    case ADL_GVXA_MODULE_SHADOW_RAM:
      *Offset = (_AdlGavraReadMac32(Handle, GAVRA_EECD) & ADL_GVXA_EECD_BANK1_VALID) ? ADL_GVXA_BANK_BYTES : 0;
      return ADL_SUCCESS;
    case ADL_GVXA_MODULE_OPTION_ROM:
      // A flash of 1 MB or less has no option ROM; the offset is reported as an empty region.
      if (FlashSize(Handle) <= kMegabyte) return Empty();
      *Offset = ADL_GVXA_OPTION_ROM_OFFSET;
      return ADL_SUCCESS;
    case ADL_GVXA_MODULE_FIRMWARE:
    case ADL_GVXA_MODULE_FREE_AREA: {
      uint16_t Word = kNoPointer;
      // Both modules are found through their pointer words in the device's shadow RAM: 0x10 for
      // the firmware, 0x40 for the free area.
      const AdlStatus Status = AdlReadEeprom16(Handle, PointerWordOf(Module), &Word);
      if (Status != ADL_SUCCESS) return Status;
      // An empty pointer would put the module over the shadow-RAM banks: as corrupt as 0xFFFF.
      if (!_AdlgvxaDecodePointer(Word, Offset)) {
        AdlDebugPrint(kDebugFlash, "%s", "Shadow RAM FPA pointer corrupted!\n");
        return Corrupted();
      }
      return ADL_SUCCESS;
    }
    default:
      return ADL_INVALID_PARAMETER;
  }
}

AdlStatus _AdlgvxaGetImageModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, const uint8_t *Image,
                                       uint32_t Length, uint32_t *Offset) {
  switch (Module) {
    case ADL_GVXA_MODULE_SHADOW_RAM:
      // Bank 0 is tried first. Bank 1's signature is word 2048 + 0x12, so an image shorter than
      // 0x1026 bytes can only match bank 0.
      for (uint32_t Bank = 0; Bank < 2; ++Bank) {
        uint16_t Signature = 0;
        const uint32_t Word = Bank * ADL_GVXA_BANK_BYTES / 2 + ADL_GVXA_WORD_BANK_SIGNATURE;
        if (ImageWord(Image, Length, Word, &Signature) && (Signature & kBankSignatureMask) == kBankSignatureValid) {
          *Offset = Bank * ADL_GVXA_BANK_BYTES;
          return ADL_SUCCESS;
        }
      }
      AdlDebugPrint(kDebugFlash, "%s", "No valid Shadow RAM bank found in image!\n");
      return ImageBad();
    case ADL_GVXA_MODULE_OPTION_ROM:
      // The option ROM does not move, so the device's offset stands for the image's too.
      return _AdlgvxaGetFlashModuleOffset(Handle, Module, Offset);
    case ADL_GVXA_MODULE_FIRMWARE:
    case ADL_GVXA_MODULE_FREE_AREA: {
      uint16_t Word = 0;
      // An image too short to hold the pointer word is bad; a pointer of 0 or 0xFFFF means the
      // module is empty.
      if (!ImageWord(Image, Length, PointerWordOf(Module), &Word)) return ImageBad();
      if (!_AdlgvxaDecodePointer(Word, Offset)) {
        AdlDebugPrint(kDebugFlash, "Pointer for module %d is empty\n", static_cast<int>(Module));
        return Empty();
      }
      return ADL_SUCCESS;
    }
    default:
      return ADL_INVALID_PARAMETER;
  }
}

// Module sizes on the device. The firmware and the free area both report the free-area size word
// times 4096.
AdlStatus _AdlgvxaGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size) {
  if (Size == nullptr) return ADL_INVALID_PARAMETER;
  switch (Module) {
    case ADL_GVXA_MODULE_SHADOW_RAM:
      *Size = ADL_GVXA_BANK_BYTES;
      return ADL_SUCCESS;
    case ADL_GVXA_MODULE_OPTION_ROM: {
      // The pointer reads ignore their status; a word that is never filled stays 0xFFFF and fails
      // as corrupted.
      uint16_t Firmware = kNoPointer, FreeArea = kNoPointer;
      (void)AdlReadEeprom16(Handle, ADL_GVXA_WORD_FIRMWARE_POINTER, &Firmware);
      (void)AdlReadEeprom16(Handle, ADL_GVXA_WORD_FREE_AREA_POINTER, &FreeArea);
      return OptionRomSize(Firmware, FreeArea, Size);
    }
    case ADL_GVXA_MODULE_FIRMWARE:
    case ADL_GVXA_MODULE_FREE_AREA: {
      uint16_t Units = kNoPointer;
      const AdlStatus Status = AdlReadEeprom16(Handle, ADL_GVXA_WORD_FREE_AREA_SIZE, &Units);
      if (Status != ADL_SUCCESS) return Status;
      if (Units == kNoPointer || Units == kEmptyPointer) {
        AdlDebugPrint(kDebugFlash, "%s", "Shadow RAM FPA size corrupted!\n");
        return Corrupted();
      }
      *Size = static_cast<uint32_t>(Units) * ADL_GVXA_POINTER_UNIT;
      return ADL_SUCCESS;
    }
    default:
      return ADL_INVALID_PARAMETER;
  }
}

// The same sizes as on the device, but read from the image's own words, so the handle is not used.
AdlStatus _AdlgvxaGetImageModuleSize(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                     uint32_t *Size) {
  (void)Handle;
  if (Image == nullptr || Size == nullptr) return ADL_INVALID_PARAMETER;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  switch (Module) {
    case ADL_GVXA_MODULE_SHADOW_RAM:
      *Size = ADL_GVXA_BANK_BYTES;
      return ADL_SUCCESS;
    case ADL_GVXA_MODULE_OPTION_ROM: {
      uint16_t Firmware = 0, FreeArea = 0;
      if (!ImageWord(Bytes, Length, ADL_GVXA_WORD_FIRMWARE_POINTER, &Firmware) ||
          !ImageWord(Bytes, Length, ADL_GVXA_WORD_FREE_AREA_POINTER, &FreeArea))
        return ImageBad();
      return OptionRomSize(Firmware, FreeArea, Size);
    }
    case ADL_GVXA_MODULE_FIRMWARE:
    case ADL_GVXA_MODULE_FREE_AREA: {
      uint16_t Units = 0;
      if (!ImageWord(Bytes, Length, ADL_GVXA_WORD_FREE_AREA_SIZE, &Units)) return ImageBad();
      if (Units == kNoPointer || Units == kEmptyPointer) {
        AdlDebugPrint(kDebugFlash, "%s", "Shadow RAM FPA size offset corrupted!\n");
        return Corrupted();
      }
      *Size = static_cast<uint32_t>(Units) * ADL_GVXA_POINTER_UNIT;
      return ADL_SUCCESS;
    }
    default:
      return ADL_INVALID_PARAMETER;
  }
}

AdlStatus _AdlgvxaGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                          uint64_t *ModuleAddress, uint32_t *ModuleLength) {
  // A null argument or an unsupported module fails as an invalid parameter before the image is
  // read.
  if (Image == nullptr || ModuleAddress == nullptr || ModuleLength == nullptr ||
      !_AdlgvxaIsFlashModuleSupported(Handle, Module))
    return TracedCombo(ADL_INVALID_PARAMETER);
  uint8_t *Bytes = static_cast<uint8_t *>(Image);
  uint32_t Size = 0;
  AdlStatus Status = _AdlgvxaGetImageModuleSize(Handle, Module, Image, Length, &Size);
  if (Status != ADL_SUCCESS) return TracedCombo(Status);
  uint32_t Offset = 0;
  if (Module == ADL_GVXA_MODULE_OPTION_ROM) {
    // The option ROM's place comes from the device: 8 KB, or empty on a flash of 1 MB or less.
    Status = _AdlgvxaGetFlashModuleOffset(Handle, Module, &Offset);
    if (Status != ADL_SUCCESS) return TracedCombo(Status);
    uint16_t Firmware = 0;
    // An image whose firmware pointer is 0x8002, which is 8 KB, has its firmware where the option
    // ROM would start, so its option ROM is empty.
    if (ImageWord(Bytes, Length, ADL_GVXA_WORD_FIRMWARE_POINTER, &Firmware) &&
        Firmware == (kUnitsFlag | ADL_GVXA_OPTION_ROM_OFFSET / ADL_GVXA_POINTER_UNIT))
      return TracedCombo(Empty());
  } else {
    // A shadow-RAM lookup needs both banks, 8192 bytes.
    if (Module == ADL_GVXA_MODULE_SHADOW_RAM && Length < ADL_GVXA_OPTION_ROM_OFFSET) {
      AdlDebugPrint(kDebugFlash, "%s", "Given image is too small!\n");
      return TracedCombo(ImageBad());
    }
    Status = _AdlgvxaGetImageModuleOffset(Handle, Module, Bytes, Length, &Offset);
    if (Status != ADL_SUCCESS) return TracedCombo(Status);
  }
  // The module must end inside the image. For example, offset 8 KB and size 56 KB need a Length of
  // at least 64 KB.
  if (static_cast<uint64_t>(Offset) + Size > Length) {
    *ModuleLength = 0;
    AdlDebugPrint(kDebugFlash, "%s", "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
    return TracedCombo(ImageBad());
  }
  *ModuleAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Bytes + Offset));
  *ModuleLength = Size;
  return ADL_SUCCESS;
}

// ---- Reading, writing and updating modules ----------------------------------------------------------------

AdlStatus _AdlgvxaReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                  uint32_t Length) {
  // Module reads on the device; the read stays inside the module and is clipped to its end.
  if (Buffer == nullptr || !_AdlgvxaIsFlashModuleSupported(Handle, Module)) return ADL_INVALID_PARAMETER;
  uint32_t Size = 0;
  // Offset must fall inside the module.
  if (_AdlgvxaGetFlashModuleSize(Handle, Module, &Size) != ADL_SUCCESS || Offset >= Size) return ADL_INVALID_PARAMETER;
  uint8_t *Bytes = static_cast<uint8_t *>(Buffer);
  // The whole requested Length is filled with 0xFF before any clipping, so the part past the
  // module's end reads as erased.
  std::memset(Bytes, 0xFF, Length);
  // For example, module 4096, offset 4000 and Length 200: the read is cut to 96 bytes.
  if (Size - Offset < Length) {
    Length = Size - Offset;
    AdlDebugPrint(kDebugFlash, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d\n",
                  static_cast<int>(Length));
  }
  uint32_t ModuleOffset = 0;
  AdlStatus Status = _AdlgvxaGetFlashModuleOffset(Handle, Module, &ModuleOffset);
  if (Status != ADL_SUCCESS) return Status;
  const uint64_t Start = static_cast<uint64_t>(ModuleOffset) + Offset;
  if (Start + Length >= FlashSize(Handle)) {
    AdlDebugPrint(kDebugFlash, "%s", "Error: Requested read region overlaps flash size!\n");
    return ADL_INVALID_PARAMETER;
  }
  // WriteAccess 0 returns at once, so a read takes no semaphore.
  Status = AdlAcquireFlashOwnership(Handle, 0);
  if (Status != ADL_SUCCESS) return Status;
  const uint32_t From = static_cast<uint32_t>(Start);
  uint32_t Done = 0;
  // Whole dwords are read and stored low byte first. For example, Length 10 takes two dword reads
  // and then two byte reads.
  for (; Status == ADL_SUCCESS && Length - Done >= kDwordBytes; Done += kDwordBytes) {
    uint32_t Value = 0;
    Status = AdlReadFlash32(Handle, From + Done, &Value);
    for (uint32_t i = 0; i < kDwordBytes; ++i) Bytes[Done + i] = static_cast<uint8_t>(Value >> (8 * i));
  }
  for (; Status == ADL_SUCCESS && Done < Length; ++Done) Status = AdlReadFlash8(Handle, From + Done, &Bytes[Done]);
  (void)AdlReleaseFlashOwnership(Handle);
  // Ownership is released before the status is checked, and any read failure becomes the
  // flash-read-failed status.
  if (Status != ADL_SUCCESS) return _AdlGavraFlashReadFailed();
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t FlashOffset, void *Data,
                                   uint32_t Length) {
  if (Data == nullptr || Length == 0 || !_AdlgvxaIsFlashModuleSupported(Handle, Module)) {
    AdlDebugPrint(kDebugFlash, "%s", "Flash module not supported.\n");
    return TracedWrite(ADL_INVALID_PARAMETER);
  }
  // The firmware goes through the authenticated path; other modules are written as plain regions.
  if (Module == ADL_GVXA_MODULE_FIRMWARE) return TracedWrite(WriteFirmwareModule(Handle, FlashOffset, Data, Length));
  // In mode 0 this region write refuses the first 8 KB and the running firmware's range.
  const AdlStatus Status = AdlWriteFlashRegion(Handle, Data, Length, FlashOffset, nullptr);
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", "Writing flash region failed.\n");
  return TracedWrite(Status);
}

// Updates one module from a combined image. The module is taken from the image, laid over the
// current one at the given offset, written where it belongs, and for the firmware the pointers are
// updated.
AdlStatus _AdlgvxaUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t Module, void *Offset, void *Image,
                                    uint32_t Length) {
  if (Image == nullptr || !_AdlgvxaIsFlashModuleSupported(Handle, Module)) return TracedUpdate(ADL_INVALID_PARAMETER);
  // The offset in the module is read through the pointer; a null pointer means 0.
  const uint32_t At = Offset != nullptr ? *static_cast<const uint32_t *>(Offset) : 0;
  uint64_t Address = 0;
  uint32_t NewLength = 0;
  AdlStatus Status = _AdlgvxaGetModuleFromComboImage(Handle, Module, Image, Length, &Address, &NewLength);
  // A module missing from the image is not an error; nothing is written.
  if (Status == Empty()) {
    AdlDebugPrint(kDebugFlash, "Warning: Empty module pointer %x\n", static_cast<unsigned>(Module));
    return ADL_SUCCESS;
  }
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "Error: Problem getting module %x from combo image\n", static_cast<unsigned>(Module));
    return TracedUpdate(Status);
  }
  // The address returned by the combo lookup points into Image.
  const uint8_t *New = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Address));
  uint8_t *Buffer = nullptr;
  uint32_t BufferLength = 0;
  Status = BuildUpdateBuffer(Handle, Module, At, New, NewLength, &Buffer, &BufferLength);
  if (Status != ADL_SUCCESS) return TracedUpdate(Status);

  uint32_t Target = 0, Start = 0;
  // Target starts as the module's current offset on the device. For the firmware, PlaceFirmware
  // replaces it and also moves the free-area pointer.
  Status = _AdlgvxaGetFlashModuleOffset(Handle, Module, &Target);
  if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", "Could not get flash module offset.\n");
  if (Status == ADL_SUCCESS && Module == ADL_GVXA_MODULE_FIRMWARE)
    Status = PlaceFirmware(Handle, static_cast<const uint8_t *>(Image), Length, New, NewLength, &Target, &Start);
  if (Status == ADL_SUCCESS) {
    // The module write runs only when the offset, and for the firmware its placement, succeeded.
    Status = _AdlgvxaWriteFlashModule(Handle, Module, Target, Buffer, BufferLength);
    if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "Error writing module %d.\n", static_cast<int>(Module));
  }
  if (Status == ADL_SUCCESS && Module == ADL_GVXA_MODULE_FIRMWARE) {
    // A firmware placed at S leaves the free area right after it. A firmware placed further on
    // leaves the free area at S. For example, S 0x10000 with NewLength 0x40000 gives 0x50000 in
    // the first case.
    const uint32_t FreeArea = Target == Start ? Start + NewLength : Start;
    Status = WritePointer(Handle, ADL_GVXA_WORD_FREE_AREA_POINTER, FreeArea, "Writing FPA pointer failed.\n");
    if (Status == ADL_SUCCESS) {
      // The free-area size word becomes the new firmware's length in 4 KB units. For example,
      // 0x40000 / 4096 = 0x40.
      Status = AdlWriteEeprom16(Handle, ADL_GVXA_WORD_FREE_AREA_SIZE, static_cast<uint16_t>(NewLength / ADL_GVXA_POINTER_UNIT));
      if (Status != ADL_SUCCESS) AdlDebugPrint(kDebugFlash, "%s", "Writing new FPA size failed.\n");
    }
  }
  // Once a buffer was built, it is freed on every path, failures included.
  AdlOsFreeMemory(Buffer, __FILE__, __LINE__);
  return TracedUpdate(Status);
}

// ---- Protection and ownership ----------------------------------------------------------------------------

bool _AdlgvxaIsRegionProtected(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  // The first 8 KB, the two shadow-RAM banks, are always protected.
  if (Offset < ADL_GVXA_OPTION_ROM_OFFSET) return true;
  uint32_t Start = 0, Size = 0;
  if (_AdlgvxaGetFlashModuleOffset(Handle, ADL_GVXA_MODULE_FIRMWARE, &Start) != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Error reading FLASH module offset\n");
    // A pointer or size that cannot be read counts as protected, so nothing is written.
    return true;
  }
  if (_AdlgvxaGetFlashModuleSize(Handle, ADL_GVXA_MODULE_FIRMWARE, &Size) != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlash, "%s", "Error reading FLASH module size\n");
    return true;
  }
  // The firmware range runs from its pointer over the free-area size. For example, start 0x10000
  // and size 0x40000 give End 0x4FFFF.
  const uint64_t End = static_cast<uint64_t>(Start) + Size - 1;
  // A zero length counts as one byte at Offset.
  const uint64_t Last = static_cast<uint64_t>(Offset) + (Length != 0 ? Length : 1) - 1;
  AdlDebugPrint(kDebugFlash, "Protected module Start 0x%x, End 0x%x\n", static_cast<unsigned>(Start),
                static_cast<unsigned>(End));
  AdlDebugPrint(kDebugFlash, "Tried to write from 0x%x to 0x%x\n", static_cast<unsigned>(Offset),
                static_cast<unsigned>(Last));
  // The range is protected when the write overlaps the firmware at any byte.
  if (Offset <= End && Last >= Start) {
    AdlDebugPrint(kDebugFlash, "%s", "Tried to write to protected region!\n");
    return true;
  }
  return false;
}

AdlStatus _AdlgvxaWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t Offset,
                                   AdlFlashPercentCallback Progress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // A protected range fails with error 0x2035 before any FLSW write.
  if (_AdlgvxaIsRegionProtected(Handle, Offset, Length)) {
    AdlDebugPrint(kDebugFlash, "%s", "ERROR: Trying to write to protected region\n");
    return Error(ADL_GVXA_ERROR_PROTECTED, "Flash region protected");
  }
  return _AdlFlswWriteFlashRegion(Handle, Data, Length, Offset, Progress);
}

AdlStatus _AdlgvxaAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess) {
  // Only write access takes the controller's NVM semaphore.
  if (WriteAccess != kWriteAccess) return ADL_SUCCESS;
  gavra_hw *Hw = _AdlGavraHw(Handle);
  for (uint32_t Attempt = 0; Attempt < kOwnershipAttempts; ++Attempt) {
    // Up to 10 attempts with 800 ms between them, about 7.2 s in all. An acquire operation that is
    // absent counts as a failed attempt.
    if (Attempt != 0) (void)AdlOsDelayMilliseconds(kOwnershipPauseMs);
    if (Hw->nvm.ops.acquire != nullptr && Hw->nvm.ops.acquire(Hw) == GAVRA_SUCCESS) return ADL_SUCCESS;
  }
  AdlDebugPrint(kDebugFlash, "%s", "Error: Unable to acquire SW semaphore\n");
  return Error(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error");
}

AdlStatus _AdlgvxaReleaseFlashOwnership(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // Releases only when the controller's NVM ops provide a release, and always reports success.
  if (Hw->nvm.ops.release != nullptr) Hw->nvm.ops.release(Hw);
  return ADL_SUCCESS;
}
