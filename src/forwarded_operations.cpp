/*
 * Each public entry point here checks the handle and any required output pointer, then calls the
 * matching function pointer in the handle's `Operations` table; when that pointer is null, it
 * returns `AdlNotImplemented()` instead. How an invalid handle is answered depends on the entry
 * point. Those using `ADL_FORWARD_CHECK_HANDLE` return `_AdlInvalidHandleStatus()`, the bool
 * queries return false, and the thermal, mPHY and alternate-RAM calls return
 * `ADL_INVALID_PARAMETER`. The two firmware queries trace how they ended through
 * `TraceFirmwareQuery`. The alternate-RAM calls also reject a start address at or past the size
 * the module reports.
 */
#include "src/forwarded_operations.h"

#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

// `__FILE__` names this file, while `Line` is the caller's `__LINE__`, so a failed validity check
// reports the entry point that made it.
bool Valid(AdlAdapterHandle *Handle, uint32_t Line) { return AdlIsHandleValid(Handle, __FILE__, Line); }

// Traces how a firmware query ended: the failure with its code and text, or the success line.
AdlStatus TraceFirmwareQuery(AdlStatus Status, const char *FailedFormat, const char *SuccessText) {
  if (Status != ADL_SUCCESS) {
    // A null text from `AdlGetStatusText` is printed as an empty string, so the format's `%s`
    // always gets a valid pointer.
    const char *text = AdlGetStatusText(Status);
    AdlDebugPrint(ADL_DEBUG_MASK_FIRMWARE_READ_FAILED, FailedFormat, static_cast<int>(Status), text != nullptr ? text : "");
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", SuccessText);
  }
  // `Status` comes back unchanged, so the firmware entry points can return this call directly and
  // tracing never alters their result.
  return Status;
}

// Any failure of `AdlGetAltRamSize` (invalid handle, null slot, module error) yields 0, and then
// every address fails the `Address >= size` test below. For example, with a reported size of
// 0x1000, address 0xFFC passes and 0x1000 is rejected.
uint32_t AltRamSize(AdlAdapterHandle *Handle) {
  uint32_t size = 0;
  if (AdlGetAltRamSize(Handle, &size) != ADL_SUCCESS) size = 0;
  return size;
}

}  // namespace

// The invalid-handle status is built before the handle is looked at, as every entry point that
// answers it does.
#define ADL_FORWARD_CHECK_HANDLE()                          \
  const AdlStatus invalid = _AdlInvalidHandleStatus();      \
  if (!Valid(Handle, __LINE__)) return invalid

AdlStatus AdlDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_FORWARD_CHECK_HANDLE();
  // A null slot means the adapter's module does not provide this operation; that is answered
  // without calling anything.
  if (Handle->Operations.DisableReceiveQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.DisableReceiveQueue(Handle, Queue);
}

bool AdlFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool) {
  // A null `MacAddress` gives false, the same answer as "not found", so callers cannot tell the
  // two apart from the result.
  if (!Valid(Handle, __LINE__) || MacAddress == nullptr) return false;
  if (Handle->Operations.FindReceiveAddress == nullptr) return false;
  // The module's integer answer is narrowed to bool: any nonzero value counts as found.
  return Handle->Operations.FindReceiveAddress(Handle, MacAddress, Pool) != 0;
}

AdlStatus AdlSetFcoeLegacyMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetFcoeLegacyMode == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetFcoeLegacyMode(Handle, Enable);
}

AdlStatus AdlEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.EnableRxFcoeFiltering == nullptr) return AdlNotImplemented();
  return Handle->Operations.EnableRxFcoeFiltering(Handle, Enable);
}

AdlStatus AdlGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetEepromVersionString == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetEepromVersionString(Handle, Text);
}

AdlStatus AdlGetOptionRomVersionString(AdlAdapterHandle *Handle, uint16_t *Text) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetOptionRomVersionString == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetOptionRomVersionString(Handle, Text);
}

AdlStatus AdlWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag,
                                      uint16_t *Words, uint32_t BufferWordCount) {
  ADL_FORWARD_CHECK_HANDLE();
  // Only `Image` is required here; `Words` may be null and is passed to the module as given, along
  // with both word counts.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteEepromImageToBuffer == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteEepromImageToBuffer(Handle, Image, WordCount, Flag, Words, BufferWordCount);
}

bool AdlIsEepromWordAPointer(AdlAdapterHandle *Handle, uint32_t Word) {
  // With an invalid handle or a null slot the answer is false, the same as the module saying the
  // word is not a pointer.
  if (!Valid(Handle, __LINE__) || Handle->Operations.IsEepromWordAPointer == nullptr) return false;
  return Handle->Operations.IsEepromWordAPointer(Handle, Word);
}

AdlStatus AdlReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size, AdlFlashPercentCallback Progress) {
  ADL_FORWARD_CHECK_HANDLE();
  // `Buffer` and `Size` must both be present; `Progress` may be null and goes to the module
  // unchecked.
  if (Buffer == nullptr || Size == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFlashImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFlashImage(Handle, Buffer, Size, Progress);
}

AdlStatus AdlSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t FilterControl) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetWakeUpFilterControl == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetWakeUpFilterControl(Handle, FilterControl);
}

AdlStatus AdlClearWakeUpStatus(AdlAdapterHandle *Handle) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.ClearWakeUpStatus == nullptr) return AdlNotImplemented();
  return Handle->Operations.ClearWakeUpStatus(Handle);
}

AdlStatus AdlGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetWakeUpStatus == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetWakeUpStatus(Handle, Value);
}

AdlStatus AdlReadFilterRegisterSet(AdlAdapterHandle *Handle, uint32_t Filter, uint32_t *Value, uint32_t *Value2,
                                   uint32_t *Value3, uint32_t *Value4, uint32_t *Value5) {
  ADL_FORWARD_CHECK_HANDLE();
  // All five outputs must be non-null. A single null rejects the call before the module runs, so
  // none of the outputs is written.
  if (Value == nullptr || Value2 == nullptr || Value3 == nullptr || Value4 == nullptr || Value5 == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  if (Handle->Operations.ReadFilterRegisterSet == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFilterRegisterSet(Handle, Filter, Value, Value2, Value3, Value4, Value5);
}

AdlStatus AdlSetExtendedVlan(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetExtendedVlan == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetExtendedVlan(Handle, Enable);
}

AdlStatus AdlSetManageabilityFilters(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Value2) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetManageabilityFilters == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetManageabilityFilters(Handle, Value, Value2);
}

bool AdlIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle) {
  // False also stands for an invalid handle or a module without this operation, so callers treat
  // "unknown" as "not allowed".
  if (!Valid(Handle, __LINE__) || Handle->Operations.IsCsrAccessViaPciIoAllowed == nullptr) return false;
  return Handle->Operations.IsCsrAccessViaPciIoAllowed(Handle);
}

AdlStatus AdlSetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetEeeRegisterField == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetEeeRegisterField(Handle, Field, Value);
}

AdlStatus AdlGetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetEeeRegisterField == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetEeeRegisterField(Handle, Field, Value);
}

AdlStatus AdlIsEeeAdvertised(AdlAdapterHandle *Handle, uint8_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.IsEeeAdvertised == nullptr) return AdlNotImplemented();
  return Handle->Operations.IsEeeAdvertised(Handle, Value);
}

AdlStatus AdlSetDefaultEeeSettings(AdlAdapterHandle *Handle) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetDefaultEeeSettings == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetDefaultEeeSettings(Handle);
}

AdlStatus AdlSetEee(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetEee == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetEee(Handle, Enable);
}

AdlStatus AdlSetK1(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetK1 == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetK1(Handle, Enable);
}

AdlStatus AdlSetJumboFrameWorkaround(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Handle->Operations.SetJumboFrameWorkaround == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetJumboFrameWorkaround(Handle, Enable);
}

AdlStatus AdlCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.CheckOverheating == nullptr) return AdlNotImplemented();
  return Handle->Operations.CheckOverheating(Handle, Value);
}

AdlStatus AdlGetThermalSensorStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetThermalSensorStatus == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetThermalSensorStatus(Handle, Value);
}

bool AdlIsPhyResetBlocked(AdlAdapterHandle *Handle) {
  // An invalid handle or a null slot reads as "not blocked".
  if (!Valid(Handle, __LINE__) || Handle->Operations.IsPhyResetBlocked == nullptr) return false;
  return Handle->Operations.IsPhyResetBlocked(Handle);
}

AdlStatus AdlReadThermalData(AdlAdapterHandle *Handle, void *ThermalRecord) {
  // The entry trace is printed before validation, so rejected calls are traced too.
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlReadThermalData function\n");
  // Unlike the macro-checked calls, an invalid handle here answers `ADL_INVALID_PARAMETER`, the
  // same status as a null `ThermalRecord`.
  if (!Valid(Handle, __LINE__) || ThermalRecord == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadThermalData == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadThermalData(Handle, ThermalRecord);
}

// The three mPHY entry points share this order (trace, handle check, slot check, call) and differ
// only in which `Operations` slot they use.
AdlStatus AdlSetMphyGbeMode(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlSetMphyGbeMode function\n");
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetMphyGbeMode == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetMphyGbeMode(Handle);
}

AdlStatus AdlSetMphyGbeModeAlternate(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlSetMphyGbeMode function\n");
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetMphyGbeModeAlternate == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetMphyGbeModeAlternate(Handle);
}

AdlStatus AdlSetMphyGbeModeExtended(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlSetMphyGbeMode function\n");
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetMphyGbeModeExtended == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetMphyGbeModeExtended(Handle);
}

AdlStatus AdlGetAltRamSize(AdlAdapterHandle *Handle, uint32_t *Size) {
  // This is also the source of the limit that `AltRamSize` gives the four alternate-RAM entry
  // points below.
  if (!Valid(Handle, __LINE__) || Size == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetAltRamSize == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetAltRamSize(Handle, Size);
}

AdlStatus AdlVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t ImageSize,
                         uint32_t *FirstMismatch, AdlProgressCallback Progress) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlVerifyFlash function\n");
  // The trace comes before the handle check. `FirstMismatch` and `Progress` are not checked and
  // reach the module as given.
  ADL_FORWARD_CHECK_HANDLE();
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.VerifyFlash == nullptr) return AdlNotImplemented();
  return Handle->Operations.VerifyFlash(Handle, Offset, Image, ImageSize, FirstMismatch, Progress);
}

AdlStatus AdlUpdateEepromChecksums(AdlAdapterHandle *Handle) {
  (void)AdlUpdateManageabilityCrcs(Handle, nullptr, 0);
  return AdlUpdateEepromChecksum(Handle);
}

AdlStatus AdlGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  // A missing operation is still routed through `TraceFirmwareQuery`, so it is logged as a failed
  // read carrying `AdlNotImplemented()`'s status.
  const AdlStatus status = Handle->Operations.GetFirmwareVersion != nullptr
                               ? Handle->Operations.GetFirmwareVersion(Handle, Text)
                               : AdlNotImplemented();
  // The format takes the status as `%d` and its text as `%s`, matching the two arguments
  // `TraceFirmwareQuery` supplies.
  return TraceFirmwareQuery(status, "Firmware version read failed with status code %d: %s",
                            "Firmware version read successfully.");
}

AdlStatus AdlGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  ADL_FORWARD_CHECK_HANDLE();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus status = Handle->Operations.GetFirmwareStatus != nullptr
                               ? Handle->Operations.GetFirmwareStatus(Handle, Value)
                               : AdlNotImplemented();
  return TraceFirmwareQuery(status, "Firmware status read failed with status code %d: %s",
                            "Firmware status read successfully.");
}

AdlStatus AdlReadAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ALT_RAM_READ, "Enter AdlReadAltRam32 function, Address: %x\n", static_cast<unsigned>(Address));
  // Short-circuit order means `AltRamSize` runs only after the handle and `Value` pass. It runs
  // `AdlGetAltRamSize`, which checks the handle a second time.
  if (!Valid(Handle, __LINE__) || Value == nullptr || Address >= AltRamSize(Handle)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadAltRam32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadAltRam32(Handle, Address, Value);
}

AdlStatus AdlWriteAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ALT_RAM_WRITE, "Enter AdlWriteAltRam32 function, Address: %x, Value: %x\n",
                static_cast<unsigned>(Address), static_cast<unsigned>(Value));
  // There is no output to check, so only the handle and the address bound can reject the call.
  if (!Valid(Handle, __LINE__) || Address >= AltRamSize(Handle)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteAltRam32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteAltRam32(Handle, Address, Value);
}

AdlStatus AdlReadAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Size, void *Buffer) {
  AdlDebugPrint(ADL_DEBUG_MASK_ALT_RAM_READ, "Enter AdlReadAltRam function, Address: %x, BufferSize: %x\n",
                static_cast<unsigned>(Address), static_cast<unsigned>(Size));
  // Only the start address is compared with the size; `Size` is not added to it. With a size of
  // 0x1000, address 0xFFC and `Size` 8 pass here, and the end of the range is left to the module.
  if (!Valid(Handle, __LINE__) || Buffer == nullptr || Address >= AltRamSize(Handle)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadAltRam == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadAltRam(Handle, Address, Size, Buffer);
}

AdlStatus AdlWriteAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Size, void *Buffer) {
  AdlDebugPrint(ADL_DEBUG_MASK_ALT_RAM_WRITE, "Enter AdlWriteAltRam function, Address: %x, BufferSize: %x\n",
                static_cast<unsigned>(Address), static_cast<unsigned>(Size));
  // This applies the same start-only check as the read; `Buffer` is the source and must be
  // non-null.
  if (!Valid(Handle, __LINE__) || Buffer == nullptr || Address >= AltRamSize(Handle)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteAltRam == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteAltRam(Handle, Address, Size, Buffer);
}

// Both reserved setters ignore every argument, including an invalid handle, touch no adapter state
// and always return `ADL_SUCCESS`.
AdlStatus AdlSetReservedValue(AdlAdapterHandle *Handle, uint32_t Value) {
  (void)Handle;
  (void)Value;
  return ADL_SUCCESS;
}

AdlStatus AdlSetReservedValuePair(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Value2) {
  (void)Handle;
  (void)Value;
  (void)Value2;
  return ADL_SUCCESS;
}
