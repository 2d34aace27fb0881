// The 10 GbE module's PHY, analog-register, I2C and SFP access, LEDs, interrupt masks and the
// small queries of the handle, each handed to the controller code with the handle's record.
#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/adleeprom_generic.h"
#include "src/devicegen_i.h"
#include "src/service_status.h"

namespace {

// The device number the plain PHY accessors pass, so _AdlXarnReadPhyRegister16(Handle, R, V) is
// exactly _AdlXarnReadPhyRegister16Ex(Handle, 1, R, V), and the same holds for the write.
constexpr uint32_t kPlainPhyDevice = 1;
// Exclusive bound for _AdlXarnSetPhyAddress: addresses 0 through 31 are stored, and 32 or more is
// refused without touching the controller record.
constexpr uint32_t kMaxPhyAddress = 32;
// An inclusive range of phy.type: types 2 and 3 both count as copper in IsCopperPhy, while type 2
// alone picks the PHY-register branch of _AdlXarnSetPhySpecialControl.
constexpr uint32_t kCopperPhyFirst = 2, kCopperPhyLast = 3;
constexpr uint32_t kAdapterLed = 2;
// Page selector register and exclusive page bound for PagedAnalog: pages 0 through 14 are written
// to register 1, and page 15 or higher returns ADL_INVALID_PARAMETER.
constexpr uint32_t kAnalogPageRegister = 1, kAnalogPageLimit = 15;
constexpr uint16_t kAnalogSemaphore = 0x8;
constexpr uint32_t kLedControl = 0x00200;
constexpr uint32_t kLedModeOn = 0x4E;
// One adapter type has its mode field in the low byte of the LED control register and another in
// bits 8 to 15, so the same mode value is either masked in as is or shifted left by 8 first.
constexpr uint32_t kLedModeLowMask = 0xFFu, kLedModeHighMask = 0xFF00u, kLedModeHighShift = 8;
constexpr uint16_t kDeviceLedHigh = 0x154A;
constexpr uint8_t kBlinkOn = 0xFF;
// Only the mask-set register is used to enable; disabling uses the auto-clear, mask-clear, cause
// and extended mask-clear registers in that order.
constexpr uint32_t kInterruptMaskSet = 0x00880, kInterruptMaskClear = 0x00888, kInterruptCause = 0x00800;
constexpr uint32_t kInterruptAutoClear = 0x00810, kExtendedInterruptMaskClear = 0x11068;
// All 32 cause bits go to the main mask registers, while only the low 20 bits are written to the
// extended mask-clear register.
constexpr uint32_t kAllCauses = 0xFFFFFFFFu, kExtendedCauses = 0xFFFFFu;
constexpr uint32_t kInterruptVectorMask = 0xFFFF;
// The length reported back through the caller's Length when the PBA text does not fit, so the
// caller can retry with a buffer of at least this size.
constexpr uint32_t kPbaTextLength = 11;
// The sfp_type value that gets its own answer 2 in _AdlXarnGetSfpModuleType and makes
// _AdlXarnGetSupportedPhysicalLayer skip the controller query.
constexpr uint32_t kNoSfpModule = 0xFFFE;
constexpr uint32_t kLinkModeRegister = 0x42B8, kLinkModeBit = 0x800;
constexpr uint32_t kPhySpecialDevice = 4, kPhySpecialBit = 0x4000;

bool IsCopperPhy(const xarn_hw *Hw) { return Hw->phy.type >= kCopperPhyFirst && Hw->phy.type <= kCopperPhyLast; }
// The file and line are handed on so the validator can report where the bad handle was caught.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }
AdlStatus HardwareFailure(void) { return _AdlXarnError(ADL_ERROR_HARDWARE_FAILURE, "Hardware Failure"); }

// The paged analog access: the page goes to analog register 1 under the SW/FW semaphore.
AdlStatus PagedAnalog(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint8_t *Value, bool Read) {
  // XVAM adapters have no paging here: the page is ignored and not range-checked, and no semaphore
  // is taken.
  if (_AdlXarnType(Handle) == ADL_XARN_XVAM) {
    return Read ? _AdlXarnReadAnalogRegisterDirect(Handle, Register, Value)
                : _AdlXarnWriteAnalogRegisterDirect(Handle, Register, *Value);
  }
  // Checked before the semaphore is taken, so a bad page never holds the lock.
  if (Page >= kAnalogPageLimit) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // The semaphore stays held from the page write to the access, so nothing else can change the
  // page in between.
  const int32_t Taken = xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
  // The controller's failure code is cast and returned as is; nothing has been written yet.
  if (Taken != XARN_SUCCESS) return (AdlStatus)Taken;
  // If the page write fails, the access itself is skipped, but the code still falls through to the
  // release below.
  AdlStatus Status = _AdlXarnWriteAnalogRegisterDirect(Handle, kAnalogPageRegister, (uint8_t)Page);
  if (Status == ADL_SUCCESS) {
    Status = Read ? _AdlXarnReadAnalogRegisterDirect(Handle, Register, Value)
                  : _AdlXarnWriteAnalogRegisterDirect(Handle, Register, *Value);
  }
  // Reached on every path after a successful acquire, whether the page write or the access failed.
  xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
  return Status;
}

}  // namespace

// Returns the address cached in the controller record, with no handle check and no hardware
// access.
uint32_t _AdlXarnGetPhyAddress(AdlAdapterHandle *Handle) { return _AdlXarnHw(Handle)->phy.addr; }

AdlStatus _AdlXarnSetPhyAddress(AdlAdapterHandle *Handle, uint32_t Address) {
  if (!Valid(Handle) || Address >= kMaxPhyAddress) return ADL_INVALID_PARAMETER;
  _AdlXarnHw(Handle)->phy.addr = Address;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  if (!Valid(Handle) || PhyId == nullptr) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // The id is identified lazily: zero means not identified yet. A failed identify is ignored, so
  // the call can still return success with an id of 0, and the next call tries again.
  if (Hw->phy.id == 0) (void)xarn_identify_phy(Hw);
  *PhyId = Hw->phy.id;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register, uint16_t *Value) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // The controller takes the register before the device. Any status other than success becomes a
  // generic hardware failure, so the controller's own code is lost.
  return xarn_read_phy_reg(_AdlXarnHw(Handle), Register, Device, Value) == XARN_SUCCESS ? ADL_SUCCESS
                                                                                       : HardwareFailure();
}

AdlStatus _AdlXarnReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  return _AdlXarnReadPhyRegister16Ex(Handle, kPlainPhyDevice, Register, Value);
}

AdlStatus _AdlXarnWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register, uint16_t Value) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  return xarn_write_phy_reg(_AdlXarnHw(Handle), Register, Device, Value) == XARN_SUCCESS ? ADL_SUCCESS
                                                                                        : HardwareFailure();
}

AdlStatus _AdlXarnWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  return _AdlXarnWritePhyRegister16Ex(Handle, kPlainPhyDevice, Register, Value);
}

// Non-copper PHYs are refused before the controller is called; for copper, the controller's status
// is returned cast to AdlStatus.
AdlStatus _AdlXarnGetPhyFirmwareVersion(AdlAdapterHandle *Handle, void *Version) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (!IsCopperPhy(Hw)) return _AdlXarnError(ADL_ERROR_FEATURE_NOT_ENABLED, "Feature not enabled in HW");
  return (AdlStatus)xarn_get_phy_firmware_version(Hw, (uint16_t *)Version);
}

AdlStatus _AdlXarnSetPhySpecialControl(AdlAdapterHandle *Handle, uint8_t Enable) {
  // The link state is read only for its loopback flag; if the read fails, State stays zeroed and
  // loopback counts as off.
  AdlLinkState State = {};
  (void)AdlGetLinkState(Handle, &State);
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // Type 2 does a read-modify-write of register 0 on PHY device 4. Only Enable == 1 sets the bit
  // and any other value clears it, whereas the MAC branch below clears only on 0 and sets on any
  // other value.
  if (Hw->phy.type == kCopperPhyFirst) {
    uint16_t Value = 0;
    (void)AdlReadPhyRegister16Ex(Handle, kPhySpecialDevice, 0, &Value);
    Value = Enable == 1 ? (uint16_t)(Value | kPhySpecialBit) : (uint16_t)(Value & ~kPhySpecialBit);
    (void)AdlWritePhyRegister16Ex(Handle, kPhySpecialDevice, 0, Value);
    return ADL_SUCCESS;
  }
  uint32_t Mode = 0;
  (void)AdlReadMacRegister32(Handle, kLinkModeRegister, &Mode);
  if (Enable == 0) {
    (void)AdlWriteMacRegister32(Handle, kLinkModeRegister, Mode & ~kLinkModeBit);
    return ADL_SUCCESS;
  }
  // Enabling is refused while loopback is active, and in that case the link-mode register is left
  // unwritten.
  if (State.LoopbackMode != 0) return AdlNotImplemented();
  (void)AdlWriteMacRegister32(Handle, kLinkModeRegister, Mode | kLinkModeBit);
  return ADL_SUCCESS;
}

// Unpaged access, also used by PagedAnalog for both the page select and the paged access itself.
AdlStatus _AdlXarnReadAnalogRegisterDirect(AdlAdapterHandle *Handle, uint32_t Register, uint8_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_read_analog_reg8(_AdlXarnHw(Handle), Register, Value);
}

AdlStatus _AdlXarnWriteAnalogRegisterDirect(AdlAdapterHandle *Handle, uint32_t Register, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_write_analog_reg8(_AdlXarnHw(Handle), Register, Value);
}

// Value is checked here before the paged helper is called, since that helper dereferences it.
AdlStatus _AdlXarnReadAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint8_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  return PagedAnalog(Handle, Page, Register, Value, true);
}

AdlStatus _AdlXarnWriteAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return PagedAnalog(Handle, Page, Register, &Value, false);
}

AdlStatus _AdlXarnReadI2cByte(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Address, uint8_t *Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  // The controller's status is passed back unchanged; the same holds for the write and the SFP
  // EEPROM routines below.
  return (AdlStatus)xarn_read_i2c_byte(_AdlXarnHw(Handle), Offset, Address, Value);
}

AdlStatus _AdlXarnWriteI2cByte(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Address, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_write_i2c_byte(_AdlXarnHw(Handle), Offset, Address, Value);
}

AdlStatus _AdlXarnReadSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t *Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_read_i2c_eeprom(_AdlXarnHw(Handle), Offset, Value);
}

AdlStatus _AdlXarnWriteSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_write_i2c_eeprom(_AdlXarnHw(Handle), Offset, Value);
}

// Any nonzero On lights LED 2. The controller's status is ignored, so the result is always
// success.
AdlStatus _AdlXarnSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (On != 0) {
    (void)xarn_led_on(Hw, kAdapterLed);
  } else {
    (void)xarn_led_off(Hw, kAdapterLed);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t IntervalMs) {
  // The original LED control word is saved so it can be restored at the end; the mode change below
  // only lasts for the blink.
  uint32_t Saved = 0;
  (void)AdlReadMacRegister32(Handle, kLedControl, &Saved);
  const uint32_t Type = _AdlXarnType(Handle);
  // XVDO gets the mode in the low byte, and XVBE with that device id gets it in bits 8 to 15.
  // Every other type keeps its control word as it is.
  if (Type == ADL_XARN_XVDO) {
    (void)AdlWriteMacRegister32(Handle, kLedControl, (Saved & ~kLedModeLowMask) | kLedModeOn);
  } else if (Type == ADL_XARN_XVBE && Handle->DeviceId == kDeviceLedHigh) {
    (void)AdlWriteMacRegister32(Handle, kLedControl, (Saved & ~kLedModeHighMask) | kLedModeOn << kLedModeHighShift);
  }
  // A zero duration or a zero interval skips blinking entirely, so the LED is simply turned off
  // and the control word restored.
  if (Seconds != 0 && IntervalMs != 0) {
    uint8_t State = 0;
    // Elapsed is 64-bit so that Seconds * 1000 and the running sum cannot wrap. Example: 3 seconds
    // at 500 ms gives Elapsed values 0, 500, up to 2500, so there are six toggles (on, off, on,
    // off, on, off).
    for (uint64_t Elapsed = 0; Elapsed < (uint64_t)Seconds * 1000u; Elapsed += IntervalMs) {
      // Toggles between off and kBlinkOn, so the first pass turns the LED on.
      State = State == 0 ? kBlinkOn : 0;
      (void)AdlSetAdapterLed(Handle, State);
      AdlOsDelayMilliseconds(IntervalMs);
    }
  }
  // The LED is forced off before the saved control word goes back, and the result of that final
  // set is what the call returns.
  const AdlStatus Status = AdlSetAdapterLed(Handle, 0);
  (void)AdlWriteMacRegister32(Handle, kLedControl, Saved);
  return Status;
}

AdlStatus _AdlXarnSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  // Only Enable == 1 enables; any other value, not only 0, runs the disable sequence.
  if (Enable == 1) {
    (void)AdlWriteMacRegister32(Handle, kInterruptMaskSet, kAllCauses);
    return ADL_SUCCESS;
  }
  uint32_t Causes = 0;
  (void)AdlWriteMacRegister32(Handle, kInterruptAutoClear, 0);
  AdlOsDelayMicroseconds(1);
  (void)AdlWriteMacRegister32(Handle, kInterruptMaskClear, kAllCauses);
  AdlOsDelayMicroseconds(1);
  (void)AdlReadMacRegister32(Handle, kInterruptCause, &Causes);
  AdlOsDelayMicroseconds(1);
  (void)AdlWriteMacRegister32(Handle, kExtendedInterruptMaskClear, kExtendedCauses);
  AdlOsDelayMicroseconds(1);
  return ADL_SUCCESS;
}

uint32_t _AdlXarnGetInterruptVectorMask(AdlAdapterHandle *Handle) {
  (void)Handle;
  // The handle is unused; every adapter of this module reports the same mask.
  return kInterruptVectorMask;
}

AdlStatus _AdlXarnReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (Address == nullptr) return ADL_INVALID_PARAMETER;
  return (AdlStatus)xarn_get_mac_addr(_AdlXarnHw(Handle), Address);
}

AdlStatus _AdlXarnGetPbaNumber(AdlAdapterHandle *Handle, uint32_t *Number) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (Number == nullptr) return ADL_INVALID_PARAMETER;
  // Any controller failure is reported as an EEPROM read failure, whatever the controller
  // returned.
  if (xarn_read_pba_num(_AdlXarnHw(Handle), Number) != XARN_SUCCESS) {
    return _AdlXarnError(ADL_ERROR_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image.");
  }
  return ADL_SUCCESS;
}

// Length is in and out: it is passed in as the buffer size, and it is changed only on the no-space
// path. Success leaves it untouched.
AdlStatus _AdlXarnGetPbaString(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  if (Length == nullptr) return ADL_INVALID_PARAMETER;
  const int32_t Result = xarn_read_pba_string(_AdlXarnHw(Handle), (uint8_t *)Buffer, *Length);
  if (Result == XARN_SUCCESS) return ADL_SUCCESS;
  if (Result == XARN_NOT_IMPLEMENTED) return AdlNotImplemented();
  if (Result == XARN_ERR_NO_SPACE) {
    *Length = kPbaTextLength;
    return _AdlXarnError(ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  return _AdlXarnError(ADL_ERROR_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image.");
}

uint32_t _AdlXarnGetMediaType(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_XARN_MEDIA_UNKNOWN;
  // The four fiber variants all map to one answer, and each known type is traced. Unknown types,
  // like an invalid handle, return ADL_XARN_MEDIA_UNKNOWN with no trace.
  switch (xarn_get_media_type(_AdlXarnHw(Handle))) {
    case XARN_MEDIA_TYPE_FIBER:
    case XARN_MEDIA_TYPE_FIBER_RATE_SELECT:
    case XARN_MEDIA_TYPE_FIBER_SECOND:
    case XARN_MEDIA_TYPE_FIBER_THIRD:
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Media type is fiber.\n");
      return ADL_XARN_MEDIA_FIBER;
    case XARN_MEDIA_TYPE_FIBER_QSFP:
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Media type is QSFP.\n");
      return ADL_XARN_MEDIA_QSFP;
    case XARN_MEDIA_TYPE_COPPER:
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Media type is copper.\n");
      return ADL_XARN_MEDIA_COPPER;
    case XARN_MEDIA_TYPE_BACKPLANE:
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Media type is SerDes.\n");
      return ADL_XARN_MEDIA_SERDES;
    default:
      return ADL_XARN_MEDIA_UNKNOWN;
  }
}

// The module type is compared as a signed number, so the "no module" value and anything above
// the known codes fall through to their own answers.
uint32_t _AdlXarnGetSfpModuleType(AdlAdapterHandle *Handle) {
  const int32_t Type = (int32_t)_AdlXarnHw(Handle)->phy.sfp_type;
  // Worked mapping: 0, 3, 4 and 7 to 10 give 0; 1, 2, 5, 6 and 11 to 16 give 1; kNoSfpModule gives
  // 2; anything else gives 3. For example, 9 gives 0, 12 gives 1, and 17 gives 3.
  if (Type == 0 || Type == 3 || Type == 4 || (Type >= 7 && Type <= 10)) return 0;
  if (Type == 1 || Type == 2 || Type == 5 || Type == 6 || (Type >= 11 && Type <= 16)) return 1;
  if (Type == (int32_t)kNoSfpModule) return 2;
  return 3;
}

AdlStatus _AdlXarnGetSupportedPhysicalLayer(AdlAdapterHandle *Handle, uint32_t *Layer) {
  if (Layer == nullptr) return ADL_INVALID_PARAMETER;
  *Layer = 0;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (Hw->phy.sfp_type != kNoSfpModule) *Layer = xarn_get_supported_physical_layer(Hw);
  return ADL_SUCCESS;
}

uint32_t _AdlXarnGetReceiveAddressCount(AdlAdapterHandle *Handle) {
  return xarn_get_num_rar_entries(_AdlXarnHw(Handle));
}

AdlStatus _AdlXarnSetReceiveAddressEntry(AdlAdapterHandle *Handle, uint32_t Index, void *Address) {
  // The count is asked from the controller on every call, and an Index equal to the count is
  // already refused. The status of xarn_set_rar is ignored, so any in-range index reports success.
  if (Index >= _AdlXarnGetReceiveAddressCount(Handle)) return ADL_INVALID_PARAMETER;
  (void)xarn_set_rar(_AdlXarnHw(Handle), Index, (uint8_t *)Address, 0, 1);
  return ADL_SUCCESS;
}
