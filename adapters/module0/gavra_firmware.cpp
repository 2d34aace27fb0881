// The thermal sensor, the manageability firmware and the identification fuses of the newer
// gigabit controllers. The thermal registers are shared with the firmware, so they are read only
// while the software semaphore is held, and it is given back on every path that took it.
#include "adapters/module0/gavra_firmware.h"

#include <cstdio>
#include <cstring>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_manage.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

// Firmware and thermal messages print under the error mask, so they show whenever error output is
// enabled.
constexpr uint32_t kDebugFirmware = ADL_DEBUG_MASK_ERROR;
constexpr uint32_t kDebugEepromRead = 0x840000u;
constexpr uint32_t kDebugFlashRead = 0x880000u;
constexpr uint32_t kMediaCopper = 0;
// Compared with AdlGetFlashProgrammingMode. With no flash there is no sector to read the revision
// from, so the flash-less family's version query stops before touching the EEPROM.
constexpr uint32_t kNoFlash = 2;  // the flash programming mode of a part without flash

// EEPROM words of the firmware version (types 65 and 67): word 0x51 points at a block whose
// second word points at the version block; its words 5-7 hold date and revision.
constexpr uint32_t kVersionPointerWord = 0x51;
constexpr uint32_t kDateWord = 5, kDayWord = 6, kRevisionWord = 7;
// Flash-less family: EEPROM word 0x10 names the 4 KB flash sector of the firmware, whose word at
// byte 656 holds the revision; bit 15 of the word is not part of the sector number.
constexpr uint32_t kFirmwareSectorWord = 0x10;
constexpr uint32_t kSectorMask = 0x7FFF, kSectorBytes = 4096, kRevisionByte = 656;

constexpr uint32_t kByteShift = 8, kByteMask = 0xFF;

AdlStatus Unavailable() { return _AdlGavraError(ADL_GAVRA_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable"); }
AdlStatus HostInterfaceFailure() {
  return _AdlGavraError(ADL_GAVRA_ERROR_HOST_INTERFACE, "Host interface command failure");
}

// The formatted text as wide characters, cut to the caller's ADL_GAVRA_VERSION_TEXT_CHARACTERS.
void PutWide(uint16_t *Text, const char *Narrow) {
  uint32_t i = 0;
  // Stops at ADL_GAVRA_VERSION_TEXT_CHARACTERS - 1 characters so the terminator always fits. The
  // cast through uint8_t keeps a byte above 127 from sign-extending into the 16-bit character.
  for (; i + 1 < ADL_GAVRA_VERSION_TEXT_CHARACTERS && Narrow[i] != '\0'; ++i) Text[i] = (uint8_t)Narrow[i];
  Text[i] = 0;
}

// Bits First..First + Width - 1 of the raw fuse value, reversed within their width.
uint32_t Field(uint64_t Raw, uint32_t First, uint32_t Width) {
  // With Width 4 and First 2, a Raw whose bits 2-5 are 0b0011 gives 0b1100, which is 12. The mask
  // is built in 64 bits, so widths up to 14 never overflow the shift.
  return AdlReverseBits((uint32_t)((Raw >> First) & ((1ull << Width) - 1)), Width);
}

}  // namespace

AdlStatus _AdlGavraCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Overheating) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // If the semaphore is not obtained the function returns at once, and there is nothing to give
  // back. Overheating means any one of the three reached bits is set.
  if (Hw == nullptr || Overheating == nullptr || gavra_get_hw_semaphore_generic(Hw) != GAVRA_SUCCESS)
    return Unavailable();
  const uint32_t Status = _AdlGavraReadMac32(Handle, ADL_GAVRA_THERMAL_STATUS);
  *Overheating = (Status & (ADL_GAVRA_THERMAL_CAUTION_REACHED | ADL_GAVRA_THERMAL_MIDDLE_REACHED |
                            ADL_GAVRA_THERMAL_MAX_REACHED)) != 0;
  gavra_put_hw_semaphore_generic(Hw);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetThermalSensorStatus(AdlAdapterHandle *Handle, uint32_t *Result) {
  if (Result == nullptr) return ADL_INVALID_PARAMETER;
  // A non-copper part gets its answer before the semaphore is requested, so this path never needs
  // to release it.
  if (AdlGetMediaType(Handle) != kMediaCopper) {
    *Result = ADL_GAVRA_SENSOR_NOT_COPPER;
    return ADL_SUCCESS;
  }
  gavra_hw *Hw = _AdlGavraHw(Handle);
  if (Hw == nullptr || gavra_get_hw_semaphore_generic(Hw) != GAVRA_SUCCESS) return Unavailable();
  *Result = ADL_GAVRA_SENSOR_NORMAL;
  const uint32_t Status = _AdlGavraReadMac32(Handle, ADL_GAVRA_THERMAL_STATUS);
  // Results take precedence in this order: critical, then high, then a reached threshold, and
  // otherwise normal.
  if (Status & ADL_GAVRA_THERMAL_CRITICAL) {
    *Result = ADL_GAVRA_SENSOR_CRITICAL;
  } else if (Status & ADL_GAVRA_THERMAL_HIGH) {
    *Result = ADL_GAVRA_SENSOR_HIGH;
  } else {
    const struct {
      uint32_t Threshold, Reached;
    } Pairs[] = {{ADL_GAVRA_THERMAL_THRESHOLD_MAX, ADL_GAVRA_THERMAL_MAX_REACHED},
                 {ADL_GAVRA_THERMAL_THRESHOLD_MIDDLE, ADL_GAVRA_THERMAL_MIDDLE_REACHED},
                 {ADL_GAVRA_THERMAL_THRESHOLD_CAUTION, ADL_GAVRA_THERMAL_CAUTION_REACHED}};
    bool Reached = false;
    // A threshold counts only when its own register has the enable bit set and the status also
    // shows its reached bit. A reached bit for a disabled threshold leaves the result normal.
    for (const auto &Pair : Pairs)
      if ((_AdlGavraReadMac32(Handle, Pair.Threshold) & ADL_GAVRA_THERMAL_THRESHOLD_ENABLE) && (Status & Pair.Reached))
        Reached = true;
    if (Reached) *Result = ADL_GAVRA_SENSOR_THRESHOLD;
  }
  // Released on every path that got past the acquire, whichever branch set the result.
  gavra_put_hw_semaphore_generic(Hw);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvboReadThermalData(AdlAdapterHandle *Handle, void *Buffer) {
  (void)Buffer;
  AdlDebugPrint(kDebugFirmware, "%s", "Entering _AdlgvboReadThermalData");
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // The buffer is ignored. Any failure from the library, or a missing hardware block, is reported
  // as not implemented rather than as a hardware error.
  if (Hw == nullptr || gavra_get_thermal_sensor_data(Hw) != GAVRA_SUCCESS) return AdlNotImplemented();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t First = 0, Block = 0, Date = 0, Day = 0, Revision = 0;
  // This is a two-step pointer chain. If word 0x51 holds 0x100, word 0x101 gives Block. With Block
  // = 0x200, words 0x205, 0x206 and 0x207 hold the date, day and revision. The first failing read
  // ends the chain.
  AdlStatus Status = AdlReadEeprom16(Handle, kVersionPointerWord, &First);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, First + 1u, &Block);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, Block + kDateWord, &Date);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, Block + kDayWord, &Day);
  if (Status == ADL_SUCCESS) Status = AdlReadEeprom16(Handle, Block + kRevisionWord, &Revision);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugEepromRead, "%s", "Failed to read EEPROM.");
    return Status;
  }
  char Narrow[ADL_GAVRA_VERSION_TEXT_CHARACTERS];
  // Date splits into its high and low bytes, and only the low byte of Day is used. Revision 0x0102
  // prints as "REV:1.2". snprintf truncates to the buffer, and PutWide truncates again to the same
  // limit.
  std::snprintf(Narrow, sizeof(Narrow), "DATE:%d-%d-%d REV:%d.%d", (int)(Date >> kByteShift), (int)(Date & kByteMask),
                (int)(Day & kByteMask), (int)(Revision >> kByteShift), (int)(Revision & kByteMask));
  PutWide(Text, Narrow);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text) {
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  if (AdlGetFlashProgrammingMode(Handle) == kNoFlash) {
    AdlDebugPrint(kDebugFirmware, "%s", "Flash not present");
    return _AdlGavraFlashAbsent();
  }
  uint16_t Sector = 0, Revision = 0;
  AdlStatus Status = AdlReadEeprom16(Handle, kFirmwareSectorWord, &Sector);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFirmware, "%s", "Error reading EEPROM");
    return Status;
  }
  // Bit 15 is dropped before scaling. A sector word of 0x8003 reads the flash word at byte 3 *
  // 4096 + 656 = 12944.
  Status = AdlReadFlash16(Handle, (Sector & kSectorMask) * kSectorBytes + kRevisionByte, &Revision);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(kDebugFlashRead, "%s", "Error reading FLASH");
    return Status;
  }
  char Narrow[ADL_GAVRA_VERSION_TEXT_CHARACTERS];
  std::snprintf(Narrow, sizeof(Narrow), "REV:%d.%d", (int)(Revision >> kByteShift), (int)(Revision & kByteMask));
  PutWide(Text, Narrow);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaLoadFirmware(AdlAdapterHandle *Handle, void *Image, uint32_t Size) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  if (Hw == nullptr || Image == nullptr) return ADL_INVALID_PARAMETER;
  // The library result is mapped: an invalid argument becomes an invalid parameter, a
  // configuration error becomes feature not enabled, and every other failure becomes a host
  // interface failure.
  switch (gavra_load_firmware(Hw, static_cast<uint32_t *>(Image), Size)) {
    case GAVRA_SUCCESS:
      return ADL_SUCCESS;
    case GAVRA_ERR_INVALID_ARGUMENT:
      return ADL_INVALID_PARAMETER;
    case GAVRA_ERR_CONFIG:
      return _AdlFeatureNotEnabled();
    default:
      return HostInterfaceFailure();
  }
}

AdlStatus _AdlgvxaGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Result) {
  AdlStatus Status = ADL_INVALID_PARAMETER;
  // Result is written whenever it is non-null, from whatever Value holds after the read. Value
  // starts at 0, so it reads as corrupted unless the valid bit came back set.
  if (Result != nullptr) {
    uint32_t Value = 0;
    Status = AdlReadMacRegister32(Handle, ADL_GAVRA_FIRMWARE_SEMAPHORE, &Value);
    if (Value & ADL_GAVRA_FIRMWARE_VALID) {
      AdlDebugPrint(kDebugFirmware, "%s", "Firmware is valid.\n");
      *Result = ADL_GAVRA_FIRMWARE_IS_VALID;
    } else {
      AdlDebugPrint(kDebugFirmware, "%s", "Firmware is corrupted!.\n");
      *Result = ADL_GAVRA_FIRMWARE_CORRUPTED;
    }
  }
  if (Status != ADL_SUCCESS)
    AdlDebugPrint(kDebugFirmware, "Error: _AdlgvxaGetFirmwareStatus returned %x\n", (unsigned)Status);
  return Status;
}

AdlStatus _AdlGavraGetSiliconInfo(AdlAdapterHandle *Handle, void *RecordPointer) {
  const AdlStatus NotImplemented = AdlNotImplemented();
  AdlSiliconInfo *Record = static_cast<AdlSiliconInfo *>(RecordPointer);
  // Types below ADL_GAVRA_GVNI, a null record, and fuse registers that both read zero all return
  // not implemented, leaving Valid untouched.
  if (Record == nullptr || _AdlGavraType(Handle) < ADL_GAVRA_GVNI) return NotImplemented;
  const uint64_t Raw = (uint64_t)_AdlGavraReadMac32(Handle, ADL_GAVRA_SILICON_FUSES_LOW) |
                       (uint64_t)_AdlGavraReadMac32(Handle, ADL_GAVRA_SILICON_FUSES_HIGH) << 32;
  if (Raw == 0) return NotImplemented;
  constexpr uint32_t kSevenBitCarry = 0x40, kFourBits = 0xF, kFourBitShift = 4;
  Record->RawFuseValue = Raw;
  Record->FieldA = (uint8_t)Field(Raw, 0, 2);
  Record->FieldB = (uint8_t)Field(Raw, 2, 4);
  Record->FieldC = (uint8_t)Field(Raw, 6, 6);
  Record->FieldD = (uint16_t)Field(Raw, 12, 10);
  // The 14-bit field is split after reversal: its upper 10 bits go to FieldE and its lower 4 to
  // FieldF.
  const uint32_t Wide = Field(Raw, 22, 14);
  Record->FieldE = Wide >> kFourBitShift;
  Record->FieldF = (uint8_t)(Wide & kFourBits);
  const uint32_t G = Field(Raw, 36, 7), I = Field(Raw, 43, 7);
  // In each 7-bit field, bit 6 (0x40) becomes a separate flag and the remaining six bits are the
  // value. For example, 0x45 gives value 5 with the flag set.
  Record->FieldG = (uint8_t)(G & ~kSevenBitCarry);
  Record->FieldH = (G & kSevenBitCarry) != 0;
  Record->FieldI = (uint8_t)(I & ~kSevenBitCarry);
  Record->FieldJ = (I & kSevenBitCarry) != 0;
  // Bit 50 is taken as is, without reversal.
  Record->FieldK = (uint8_t)((Raw >> 50) & 1);
  constexpr uint8_t kFirstKnownStepping = 6, kLastKnownStepping = 12;
  // FieldB outside 6 to 12 returns not implemented. The fields are already filled in by then, but
  // Valid is left unset.
  if (Record->FieldB < kFirstKnownStepping || Record->FieldB > kLastKnownStepping) return NotImplemented;
  Record->Valid = 1;
  return ADL_SUCCESS;
}

uint8_t _AdlGavraHostInterfaceChecksum(const uint8_t *Bytes, uint32_t Length) {
  uint8_t Sum = 0;
  for (uint32_t i = 0; i < Length; ++i) Sum = (uint8_t)(Sum + Bytes[i]);
  // This is the two's complement of the byte sum, so the covered bytes plus the checksum add to
  // zero modulo 256. For example, bytes summing to 5 give 0xFB.
  return (uint8_t)(0u - Sum);
}

namespace {

// The 256-byte buffer of a command without data: code, length 0, then the checksum over the
// four header bytes.
void BuildCommand(uint32_t (&Words)[ADL_GAVRA_HOST_COMMAND_BYTES / 4], uint8_t Code) {
  uint8_t Bytes[ADL_GAVRA_HOST_COMMAND_BYTES] = {};
  constexpr uint32_t kCodeByte = 0, kLengthByte = 1, kChecksumByte = 3;
  Bytes[kCodeByte] = Code;
  // The length byte is 0 and the checksum byte is still 0 when the sum is taken, so only the
  // header bytes contribute. A code of 5 yields checksum 0xFB.
  Bytes[kChecksumByte] = _AdlGavraHostInterfaceChecksum(Bytes, Bytes[kLengthByte] + ADL_GAVRA_HOST_COMMAND_HEADER);
  std::memcpy(Words, Bytes, sizeof(Bytes));
}

}  // namespace

AdlStatus _AdlGavraSendHostInterfaceCommand(AdlAdapterHandle *Handle, uint8_t Code) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // Commands are sent only when the library marked manageability as valid. Otherwise the call
  // fails without building a buffer.
  if (Hw == nullptr || !Hw->mac.manageability_valid) return HostInterfaceFailure();
  uint32_t Words[ADL_GAVRA_HOST_COMMAND_BYTES / 4];
  BuildCommand(Words, Code);
  if (gavra_host_interface_command(Hw, Words, ADL_GAVRA_HOST_COMMAND_BYTES) != GAVRA_SUCCESS)
    return HostInterfaceFailure();
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSendHostInterfaceCommandPair(AdlAdapterHandle *Handle) {
  // The second command is sent only if the first succeeded. It is built and sent directly, so the
  // manageability check made for the first is not repeated.
  const AdlStatus First = _AdlGavraSendHostInterfaceCommand(Handle, ADL_GAVRA_HOST_COMMAND_FIRST);
  if (First != ADL_SUCCESS) return First;
  uint32_t Words[ADL_GAVRA_HOST_COMMAND_BYTES / 4];
  BuildCommand(Words, ADL_GAVRA_HOST_COMMAND_SECOND);
  // The library's status for the second command is returned as it stands, not translated into
  // HostInterfaceFailure as the first one is.
  return (AdlStatus)gavra_host_interface_command(_AdlGavraHw(Handle), Words, ADL_GAVRA_HOST_COMMAND_BYTES);
}
