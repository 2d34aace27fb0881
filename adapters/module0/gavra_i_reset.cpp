// The gigabit module's hardware reset with its PHY detection and EEPROM reload, the default link
// settings, the driver-loaded indication, the bus information, the per-family transmit bits, the
// MAC address and pause-time slots, and the two LED blinks.
#include <cstring>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"

namespace {

// The reset narrows tracing to failures while the controller code works: area 0x800, mask 0x40.
constexpr uint32_t kResetTraceArea = 0x800, kResetTraceMask = 0x40;
// On the new-PHY chipsets, PHY detection retries up to 1000 times, 1 ms apart. It therefore waits
// about one second before going on with the PHY still undefined.
constexpr uint32_t kPhyDetectTries = 1000, kPhyDetectWaitMs = 1;
// This is the fixed wait after setting the EEPROM reload bit, before the EECD address width is
// fixed up.
constexpr uint32_t kEepromReloadWaitMs = 10;

// Link-settings defaults: every copper speed, else 1000 full or 100 full duplex.
constexpr uint32_t kAllCopperSpeeds = 0x2F, kSpeed1000Full = 0x20, kSpeed100Full = 0x08;
constexpr uint32_t kCopperMedia = 0;
// ForcedSpeedDuplex keeps only its low byte when it is copied into the controller state.
constexpr uint16_t kByteMask = 0xFF;

// The transmit descriptor control and arbitration registers of queues 0 and 1.
constexpr uint32_t kTxdctl0 = 0x3828, kTarc0 = 0x3840, kTxdctl1 = 0x3928, kTarc1 = 0x3940;
constexpr uint32_t kTxdctlGranularity = 0x400000, kTxdctlType40 = 0x4000;
// kTarcKept clears bits 27 to 30 of queue 0's arbitration before the family bits are ORed back in.
constexpr uint32_t kTarcKept = 0x87FFFFFF, kTarcBit28 = 0x10000000, kTctlBit28 = 0x10000000;
constexpr uint32_t kTarc0Type20 = 0x3A00000, kTarc1Type20 = 0x7000000, kTarc0Type40Fiber = 0x100000;
constexpr uint32_t kTarc0Chipset = 0x5800000, kTarc1Chipset = 0x5000000, kCtrlExtChipset = 0x400000;
constexpr uint32_t kCtrlExtBit23 = 0x800000, kCtrlExtBit22 = 0x400000, kCtrlBit29 = 0x20000000;

// LED blink: the fixed LED configuration word and the LED modes it selects, nibble by nibble.
constexpr uint32_t kLedConfigurationWord = 0x1981;
constexpr uint32_t kLedCount = 4, kNibbleBits = 4, kNibbleMask = 0xF;
// One of these is written into each LED's byte of LED control. The extended blink turns 0x0E into
// 0x0F by setting the byte's low bit.
constexpr uint32_t kLedOn = 0x0E, kLedOff = 0x0F;
constexpr uint32_t kMsPerSecond = 1000;
// Below type 6, LED control is neither read nor restored, so BuildLedModes starts from 0 for those
// types.
constexpr uint32_t kHardwareBlinkFromType = 20, kLedControlFromType = 6;

// The extended blink: 16 steps of c ms; types 67's own LED pattern and PHY LED pages.
constexpr uint32_t kBlinkSteps = 16, kLongCycleMs = 1600, kShortStepMs = 100, kMinimumSteps = 64;
// This puts every LED byte in its on mode. The extended blink then sets single low bits to turn
// individual LEDs off.
constexpr uint32_t kAllLedsOn = 0x0E0E0E0E;
constexpr uint32_t kGvbuLedRegister = 0x8130, kGvbuLedValue = 0x3210, kGvbuStretch = 5;
// kGvbuLedKept clears bit 6 of every byte of the pattern before LED 0's mode is forced.
constexpr uint32_t kGvbuLedKept = 0xBFBFBFBF, kGvbuLedToggle = 1;
constexpr uint32_t kGvbuLedPage = 3, kGvbuLedRegister16 = 16, kGvbuLedRegister18 = 18;
constexpr uint16_t kGvbuLed16Kept = 0x0FF0, kGvbuLed16Set = 0xB00B, kGvbuLed18Kept = 0xF8FF, kGvbuLed18Set = 0x400;

// Bit 28 of the second queue's arbitration follows transmit control bit 28 inverted.
uint32_t ArbitrationBit28(AdlAdapterHandle *Handle, uint32_t Arbitration) {
  // TCTL is read afresh on every call, so the result follows the register's current value: bit 28
  // set in TCTL clears it here, and bit 28 clear in TCTL sets it.
  if (_AdlGavraReadMac32(Handle, GAVRA_TCTL) & kTctlBit28) return Arbitration & ~kTarcBit28;
  return Arbitration | kTarcBit28;
}

// Builds both LED mode words the way the LED configuration word asks, from the saved control.
void BuildLedModes(gavra_hw *Hw, uint32_t Saved) {
  // All three words start from the saved control, so an LED whose nibble matches no case keeps its
  // saved byte in both modes.
  Hw->mac.led_control_default = Saved;
  Hw->mac.led_control_mode1 = Saved;
  Hw->mac.led_control_mode2 = Saved;
  for (uint32_t Led = 0; Led < kLedCount; ++Led) {
    // Traced with 0x1981: LEDs 0 and 3 read nibble 1 and keep their saved bytes. LED 1 reads 8, so
    // it is off in mode 1 and on in mode 2. LED 2 reads 9, so it is off in both modes.
    const uint32_t Nibble = (kLedConfigurationWord >> (kNibbleBits * Led)) & kNibbleMask;
    // Each LED owns one byte of the control word, with LED n at bits 8n to 8n+7.
    const uint32_t Shift = 8 * Led, Byte = 0xFFu << Shift;
    if (Nibble >= 4 && Nibble <= 6) Hw->mac.led_control_mode1 = (Hw->mac.led_control_mode1 & ~Byte) | kLedOn << Shift;
    if (Nibble >= 7 && Nibble <= 9) Hw->mac.led_control_mode1 = (Hw->mac.led_control_mode1 & ~Byte) | kLedOff << Shift;
    if (Nibble == 2 || Nibble == 5 || Nibble == 8)
      Hw->mac.led_control_mode2 = (Hw->mac.led_control_mode2 & ~Byte) | kLedOn << Shift;
    if (Nibble == 3 || Nibble == 6 || Nibble == 9)
      Hw->mac.led_control_mode2 = (Hw->mac.led_control_mode2 & ~Byte) | kLedOff << Shift;
  }
}

// The types whose LEDs the hardware cannot blink: software toggles them.
bool BlinksInSoftware(uint32_t Type, const gavra_hw *Hw) {
  // Software blinking covers GVME, every type below 20, SXALAN through SX_DORN, and any type whose
  // PHY is yoki.
  return Type == ADL_GAVRA_GVME || Type < kHardwareBlinkFromType ||
         (Type >= ADL_GAVRA_SXALAN && Type <= ADL_GAVRA_SX_DORN) || Hw->phy.type == gavra_phy_yoki;
}

bool IsChipsetWithNewPhy(uint32_t Type) { return Type >= ADL_GAVRA_SXALAN && Type <= ADL_GAVRA_SX_DORN; }

}  // namespace

// Every controller call's status is discarded, so the method always returns success and the caller
// gets no sign of a failed reset.
AdlStatus _AdlGavraPerformHardwareReset(AdlAdapterHandle *Handle, uint8_t ForceEepromReload) {
  AdlDebugPrint(ADL_DEBUG_MASK_RESET, "%s", "Entering _AdlGavraPerformHardwareReset\n");
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  uint32_t Position = 0;
  // GVWULAN identifies its PHY once before the reset, and only while the PHY type is still
  // undefined.
  if (Type == ADL_GAVRA_GVWULAN && Hw->phy.type == gavra_phy_undefined) {
    AdlDebugPrint(ADL_DEBUG_MASK_RESET, "%s", "Entering nkbx-brisk PHY detection.\n");
    // Tracing is narrowed to failures only if the push succeeds, and the pop happens only in that
    // case, using the position the push returned.
    const bool Pushed = AdlDebugPushMaskIf(kResetTraceArea, kResetTraceMask, &Position, false) == ADL_SUCCESS;
    _AdlGavraIdentifyPhy(Handle);
    if (Pushed) (void)AdlDebugPopMaskIf(kResetTraceArea, Position);
    AdlDebugPrint(ADL_DEBUG_MASK_RESET, "Ending nkbx-brisk PHY detection, phy type = %d.\n", (int)Hw->phy.type);
  }
  if (IsChipsetWithNewPhy(Type)) {
    // The loop condition is rechecked on each pass, so the loop ends on the first try that leaves
    // the PHY type defined.
    for (uint32_t Try = 0; Try < kPhyDetectTries && Hw->phy.type == gavra_phy_undefined; ++Try) {
      AdlDebugPrint(ADL_DEBUG_MASK_RESET, "SXB Phy not detected, detect try #%d\n", (int)Try);
      _AdlGavraIdentifyPhy(Handle);
      (void)AdlOsDelayMilliseconds(kPhyDetectWaitMs);
    }
  }
  // The whole reset sequence, including the driver-loaded write, runs under the narrowed trace
  // mask.
  const bool Pushed = AdlDebugPushMaskIf(kResetTraceArea, kResetTraceMask, &Position, false) == ADL_SUCCESS;
  (void)gavra_reset_hw(Hw);
  (void)_AdlGavraResetTransmitBuffers(Handle);
  // The packet buffer split follows the transmit buffer reset unless the handle asks to skip it.
  if (Handle->SkipFifoSplitAtReset == 0) _AdlGavraSetPacketBufferSplit(Handle);
  // Only a full initialisation marks the driver as loaded here.
  if (Handle->InitFlags & ADL_INIT_FULL) _AdlGavraSetDriverLoaded(Handle, 1);
  if (Pushed) (void)AdlDebugPopMaskIf(kResetTraceArea, Position);
  // A reload happens when it is forced with exactly 1 or when the hardware was never initialised;
  // GVNI never reloads. Any other ForceEepromReload value, such as 2, does not force it.
  if ((ForceEepromReload == 1 || Handle->HardwareInitialized == 0) && Type != ADL_GAVRA_GVNI) {
    AdlDebugPrint(ADL_DEBUG_MASK_RESET, "%s", "Performing EEPROM reload using extended ctrl register\n");
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT,
                        _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) | ADL_GAVRA_CTRL_EXT_EEPROM_RELOAD);
    (void)AdlOsDelayMilliseconds(kEepromReloadWaitMs);
  }
  // This runs after the reload and its wait, on every reset, whether or not a reload happened.
  AdlDebugPrint(ADL_DEBUG_MASK_RESET, "%s", "Updating the EECD register for EEPROM type after the reset\n");
  (void)_AdlGavraFixEecdAddressWidth(Handle);
  return ADL_SUCCESS;
}

void _AdlGavraIdentifyPhy(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // Parameters are read only when the id is 0 or the type is undefined, so calls after a
  // successful identification do nothing; this is what ends the retry loop in the reset.
  if (Hw->phy.id == 0 || Hw->phy.type == gavra_phy_undefined) (void)gavra_init_phy_params(Hw);
}

void _AdlGavraSetDefaultLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  // Flow control advertising, loopback mode and flag are reset for both media; only the speed
  // fields depend on the media type.
  Settings->Size = ADL_LINK_SETTINGS_SIZE;
  Settings->AutoNegEnabled = 1;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = ADL_LINK_NO_LOOPBACK;
  Settings->Flag = 0;
  if (AdlGetMediaType(Handle) == kCopperMedia) {
    Settings->AutoNegAdvertisedSpeedDuplex = kAllCopperSpeeds;
    Settings->ForcedSpeedDuplex = ADL_LINK_NO_FORCED_SPEED;
    return;
  }
  uint32_t Speeds = 0;
  (void)AdlGetSupportedSpeeds(Handle, &Speeds);
  // Example: supported speeds of 0x28 include bit 0x20, so 1000 full is both advertised and
  // forced. Speeds of 0x08 or 0 give 100 full.
  const uint32_t Speed = (Speeds & kSpeed1000Full) ? kSpeed1000Full : kSpeed100Full;
  Settings->AutoNegAdvertisedSpeedDuplex = Speed;
  Settings->ForcedSpeedDuplex = Speed;
}

void _AdlGavraApplyLinkSettings(const AdlLinkSettings *Settings, gavra_hw *Hw) {
  // Size and LoopbackMode are not applied. The advertised speeds are cut to 16 bits and the forced
  // speed to its low byte.
  Hw->mac.autoneg = Settings->AutoNegEnabled != 0;
  Hw->fc.current_mode = Settings->AutoNegAdvertisedFlowControl;
  Hw->phy.autoneg_advertised = (uint16_t)Settings->AutoNegAdvertisedSpeedDuplex;
  Hw->phy.wait_for_autoneg = Settings->Flag != 0;
  Hw->mac.forced_speed_duplex = (uint8_t)(Settings->ForcedSpeedDuplex & kByteMask);
}

// This reverses the apply above, except that LoopbackMode always reads back as no loopback,
// whatever was applied.
void _AdlGavraReadLinkSettings(const gavra_hw *Hw, AdlLinkSettings *Settings) {
  Settings->Size = ADL_LINK_SETTINGS_SIZE;
  Settings->AutoNegEnabled = Hw->mac.autoneg ? 1 : 0;
  Settings->AutoNegAdvertisedFlowControl = Hw->fc.current_mode;
  Settings->AutoNegAdvertisedSpeedDuplex = Hw->phy.autoneg_advertised;
  Settings->Flag = Hw->phy.wait_for_autoneg ? 1 : 0;
  Settings->ForcedSpeedDuplex = Hw->mac.forced_speed_duplex;
  Settings->LoopbackMode = ADL_LINK_NO_LOOPBACK;
}

void _AdlGavraSetDriverLoaded(AdlAdapterHandle *Handle, uint8_t Loaded) {
  // CTRL_EXT is the default register. The switch either redirects to MANC or SWSM, or returns
  // without writing for five types.
  uint32_t Register = GAVRA_CTRL_EXT, Bit = ADL_GAVRA_CTRL_EXT_DRIVER_LOADED;
  switch (_AdlGavraType(Handle)) {
    case ADL_GAVRA_GVCI:
    case ADL_GAVRA_GVDO:
    case ADL_GAVRA_GVEU:
    case ADL_GAVRA_GVAM:
    case ADL_GAVRA_GVFA:
      return;
    case ADL_GAVRA_GVBE:
    case ADL_GAVRA_GVHI:
      Register = GAVRA_MANC;
      Bit = ADL_GAVRA_MANC_DRIVER_LOADED;
      break;
    case ADL_GAVRA_GVLA:
    case ADL_GAVRA_GVME:
      Register = GAVRA_SWSM;
      Bit = ADL_GAVRA_SWSM_DRIVER_LOADED;
      break;
    default:
      break;
  }
  const uint32_t Value = _AdlGavraReadMac32(Handle, Register);
  // This is a read-modify-write of one bit: exactly 1 sets it, and any other value, including 2,
  // clears it.
  _AdlGavraWriteMac32(Handle, Register, Loaded == 1 ? Value | Bit : Value & ~Bit);
}

void _AdlGavraGetBusInfo(AdlAdapterHandle *Handle) {
  gavra_hw *Hw = _AdlGavraHw(Handle);
  (void)gavra_get_bus_info(Hw);
  // Below GVNI, the function number filled in by the controller is replaced with the one from the
  // handle's device location word.
  if (_AdlGavraType(Handle) < ADL_GAVRA_GVNI) Hw->bus.func = ADL_LOCATION_FUNCTION(Handle->DeviceLocation.LocationWord);
}

void _AdlGavraSetFamilyTransmitBits(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  // Only types from GVJO up to, but not including, GVNI are touched.
  if (Type < ADL_GAVRA_GVJO || Type >= ADL_GAVRA_GVNI) return;
  // Both queue 0 values are read up front and written at the end, so the branches below only edit
  // these copies. A type in range that matches no branch still gets the granularity bit and the
  // masked arbitration.
  uint32_t Txdctl0 = _AdlGavraReadMac32(Handle, kTxdctl0) | kTxdctlGranularity;
  uint32_t Tarc0 = _AdlGavraReadMac32(Handle, kTarc0) & kTarcKept;
  if (Type == ADL_GAVRA_GVJO) {
    const uint32_t Txdctl1 = _AdlGavraReadMac32(Handle, kTxdctl1) | kTxdctlGranularity;
    // The type's bits are ORed in first, and then bit 28 is set or cleared from TCTL.
    const uint32_t Tarc1 = ArbitrationBit28(Handle, _AdlGavraReadMac32(Handle, kTarc1) | kTarc1Type20);
    Tarc0 |= kTarc0Type20;
    _AdlGavraWriteMac32(Handle, kTxdctl1, Txdctl1);
    _AdlGavraWriteMac32(Handle, kTarc1, Tarc1);
  } else if (Type == ADL_GAVRA_GVLA || Type == ADL_GAVRA_GVME) {
    // GVLA and GVME leave queue 0's arbitration at the masked value. Instead they clear CTRL_EXT
    // bit 23, set CTRL_EXT bit 22 and clear CTRL bit 29.
    const uint32_t Extended = (_AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) & ~kCtrlExtBit23) | kCtrlExtBit22;
    const uint32_t Control = _AdlGavraReadMac32(Handle, GAVRA_CTRL) & ~kCtrlBit29;
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, Extended);
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL, Control);
  } else if (Type == ADL_GAVRA_GVWULAN) {
    // Only non-copper media add the fiber bit to queue 0's arbitration.
    if (AdlGetMediaType(Handle) != kCopperMedia) Tarc0 |= kTarc0Type40Fiber;
    _AdlGavraWriteMac32(Handle, kTarc1, ArbitrationBit28(Handle, _AdlGavraReadMac32(Handle, kTarc1)));
    Txdctl0 |= kTxdctlType40;
    _AdlGavraWriteMac32(Handle, kTxdctl1, _AdlGavraReadMac32(Handle, kTxdctl1) | kTxdctlGranularity);
  } else if (Type >= ADL_GAVRA_OXALAN && Type <= ADL_GAVRA_OXCLAN) {
    _AdlGavraWriteMac32(Handle, kTxdctl1, _AdlGavraReadMac32(Handle, kTxdctl1) | kTxdctlGranularity);
    _AdlGavraWriteMac32(Handle, GAVRA_CTRL_EXT, _AdlGavraReadMac32(Handle, GAVRA_CTRL_EXT) | kCtrlExtChipset);
    Tarc0 |= kTarc0Chipset;
    // TCTL decides bit 28 first; the chipset bits ORed in afterwards lie outside bit 28.
    _AdlGavraWriteMac32(Handle, kTarc1, ArbitrationBit28(Handle, _AdlGavraReadMac32(Handle, kTarc1)) | kTarc1Chipset);
  }
  // Queue 0's registers are written last, after any queue 1 and control writes above.
  _AdlGavraWriteMac32(Handle, kTxdctl0, Txdctl0);
  _AdlGavraWriteMac32(Handle, kTarc0, Tarc0);
}

bool _AdlGavraIsModulePlugged(AdlAdapterHandle *Handle) {
  // Types below GVNI report no module without reading the family data.
  if (_AdlGavraType(Handle) < ADL_GAVRA_GVNI) return false;
  return _AdlGavraHw(Handle)->family_data.gvni.sfp_present;
}

AdlStatus _AdlGavraGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // This returns the handle's cached settings, not values read from hardware. The output pointer
  // is checked before the handle.
  std::memcpy(Settings, &Handle->LinkSettings, sizeof(*Settings));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (PauseTime == nullptr) return ADL_INVALID_PARAMETER;
  *PauseTime = _AdlGavraReadMac32(Handle, ADL_GAVRA_FCTTV);
  return ADL_SUCCESS;
}

// The controller code's flow-control set-up writes the pause time to the hardware later.
AdlStatus _AdlGavraSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The value is cut to 16 bits, so 0x12345 is stored as 0x2345.
  _AdlGavraHw(Handle)->fc.pause_time = (uint16_t)PauseTime;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  // RAL0 holds bytes 0 to 3, lowest byte first, and the low 16 bits of RAH0 hold bytes 4 and 5.
  // For example, RAL0 0x33221100 and RAH0 0x5544 give 00 11 22 33 44 55.
  const uint32_t Low = _AdlGavraReadMac32(Handle, ADL_GAVRA_RAL0), High = _AdlGavraReadMac32(Handle, ADL_GAVRA_RAH0);
  for (uint32_t Byte = 0; Byte < 4; ++Byte) MacAddress[Byte] = (uint8_t)(Low >> (8 * Byte));
  MacAddress[4] = (uint8_t)High;
  MacAddress[5] = (uint8_t)(High >> 8);
  gavra_hw *Hw = _AdlGavraHw(Handle);
  // The address just read becomes both the current and the permanent address in the controller
  // state.
  std::memcpy(Hw->mac.addr, MacAddress, GAVRA_ETH_ADDR_LEN);
  std::memcpy(Hw->mac.permanent_addr, MacAddress, GAVRA_ETH_ADDR_LEN);
  return ADL_SUCCESS;
}

bool _AdlGavraIsPhyResetBlocked(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // Without this init flag the answer is false and MANC is not read.
  if (!(Handle->InitFlags & ADL_INIT_PHY_RESET_BLOCK_CHECK)) return false;
  return (_AdlGavraReadMac32(Handle, GAVRA_MANC) & ADL_GAVRA_MANC_PHY_RESET_BLOCKED) != 0;
}

AdlStatus _AdlGavraBlinkAdapterLeds(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t PeriodInMilliseconds) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  // The result stays invalid-parameter when Seconds or the period is 0, yet the LED setup and the
  // restore below still run.
  AdlStatus Result = ADL_INVALID_PARAMETER;
  gavra_hw *Hw = _AdlGavraHw(Handle);
  const uint32_t Type = _AdlGavraType(Handle);
  // EEPROM parameters are set up once per handle, and the flag prevents repeated initialisation.
  if (!_AdlGavraIsChipsetLan(Type) && !(Handle->InitFlags & ADL_INIT_EEPROM)) {
    (void)gavra_init_nvm_params(Hw);
    Handle->InitFlags |= ADL_INIT_EEPROM;
  }
  // New-PHY chipsets set the flag before mapping the flash, so the flag is set even if the mapping
  // fails.
  if (IsChipsetWithNewPhy(Type) && !(Handle->InitFlags & ADL_INIT_EEPROM)) {
    Handle->InitFlags |= ADL_INIT_EEPROM;
    (void)AdlGavraMapAndIdFlash(Handle);
  }
  // PHY register writes are routed to gavra_write_phy_reg_yoxi before any of the LED setup calls
  // below.
  if (Type >= ADL_GAVRA_SXALAN && Type <= ADL_GAVRA_CHIPSET_LAST) Hw->phy.ops.write_reg = gavra_write_phy_reg_yoxi;
  uint32_t Saved = 0;
  // Saved is read before the blink changes LED control, and it is written back at the end.
  if (Type >= kLedControlFromType) Saved = _AdlGavraReadMac32(Handle, GAVRA_LEDCTL);
  if (Handle->InitFlags & ADL_INIT_EEPROM) {
    uint32_t Words = 0;
    (void)AdlGetEepromSize(Handle, &Words);
    (void)gavra_id_led_init(Hw);
    (void)gavra_setup_led(Hw);
  } else {
    // Without EEPROM data, the modes come from the fixed configuration word; for types below 6,
    // Saved is 0.
    BuildLedModes(Hw, Saved);
  }
  if (Seconds != 0 && PeriodInMilliseconds != 0) {
    // In 64 bits: a long blink's milliseconds do not wrap into a short one.
    const uint64_t Total = (uint64_t)Seconds * kMsPerSecond;
    if (BlinksInSoftware(Type, Hw)) {
      uint64_t Elapsed = 0;
      // Example: 1 second at 300 ms toggles at 0, 300, 600 and 900 ms, giving four steps of LED
      // states 0, 1, 0, 1 and about 1.2 s in all.
      for (uint32_t Step = 0; Elapsed < Total; ++Step, Elapsed += PeriodInMilliseconds) {
        (void)AdlSetAdapterLed(Handle, (uint8_t)(Step & 1));
        (void)AdlOsDelayMilliseconds(PeriodInMilliseconds);
      }
    } else {
      (void)gavra_blink_led(Hw);
      // Hardware blinking waits in whole seconds: Total is Seconds times 1000, so the loop runs
      // Seconds times.
      for (uint64_t Waited = 0; Waited < Total; Waited += kMsPerSecond) (void)AdlOsDelayMilliseconds(kMsPerSecond);
      (void)gavra_cleanup_led(Hw);
    }
    Result = ADL_SUCCESS;
  }
  // New-PHY chipsets are restored through the controller's cleanup. Other types from 6 up get
  // their saved LED control back, and lower types are left as the blink ended.
  if (IsChipsetWithNewPhy(Type)) {
    (void)gavra_cleanup_led(Hw);
  } else if (Type >= kLedControlFromType) {
    _AdlGavraWriteMac32(Handle, GAVRA_LEDCTL, Saved);
  }
  return Result;
}

AdlStatus _AdlGavraBlinkAdapterLedsEx(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t CycleInMilliseconds) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t SavedLeds = _AdlGavraReadMac32(Handle, GAVRA_LEDCTL);
  // Cycles of 1600 ms or more are split into 16 steps; shorter cycles use 100 ms steps. The total
  // is then raised to at least 64 steps, so 2 s with a cycle of 0 gives Step 100 and Time 6400.
  const uint64_t Step = CycleInMilliseconds >= kLongCycleMs ? CycleInMilliseconds / kBlinkSteps : kShortStepMs;
  uint64_t Time = (uint64_t)Seconds * kMsPerSecond;
  if (Time < kMinimumSteps * Step) Time = kMinimumSteps * Step;
  uint32_t SavedGvbu = 0;
  uint16_t Saved16 = 0, Saved18 = 0;
  bool PhySaved = false;
  if (Type == ADL_GAVRA_GVBU) {
    SavedGvbu = _AdlGavraReadMac32(Handle, kGvbuLedRegister);
    _AdlGavraWriteMac32(Handle, kGvbuLedRegister, kGvbuLedValue);
    // GVBU runs five times as long, and each of its passes waits 5 steps.
    Time *= kGvbuStretch;
    // The PHY LED pages are saved and changed only when hardware init flags are set and both reads
    // succeed. PhySaved then gates the restore.
    if ((Handle->InitFlags & ADL_GAVRA_INIT_HARDWARE_MASK) != 0 &&
        AdlReadPhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister16, &Saved16) == ADL_SUCCESS &&
        AdlReadPhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister18, &Saved18) == ADL_SUCCESS) {
      PhySaved = true;
      (void)AdlWritePhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister16,
                                    (uint16_t)((Saved16 & kGvbuLed16Kept) | kGvbuLed16Set));
      (void)AdlWritePhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister18,
                                    (uint16_t)((Saved18 & kGvbuLed18Kept) | kGvbuLed18Set));
    }
  }
  uint32_t Pattern = 0;
  // Each pass consumes 16 steps, and the loop stops once 16 steps or fewer remain. So 6400 ms with
  // 100 ms steps gives three passes of 1.6 s, and GVBU's 32000 gives 19 passes of 500 ms.
  while (Time > kBlinkSteps * Step) {
    if (Type == ADL_GAVRA_GVBU) {
      // LED 0 alternates between its off and on modes.
      Pattern = ((Pattern & kGvbuLedKept) | kLedOn) ^ kGvbuLedToggle;
      _AdlGavraWriteMac32(Handle, GAVRA_LEDCTL, Pattern);
      (void)AdlOsDelayMilliseconds((uint32_t)(kGvbuStretch * Step));
    } else {
      // The four LEDs count through the 16 on/off patterns, one bit each.
      for (uint32_t Index = 0; Index < kBlinkSteps; ++Index) {
        // Index bits 0 to 3 set bits 0, 8, 16 and 24, each turning one LED byte from 0x0E to 0x0F.
        // Index 5 gives 0x0E0F0E0F, with LEDs 0 and 2 off.
        const uint32_t Pattern = kAllLedsOn | (Index & 1) | (Index & 2) << 7 | (Index & 4) << 14 | (Index & 8) << 21;
        _AdlGavraWriteMac32(Handle, GAVRA_LEDCTL, Pattern);
        (void)AdlOsDelayMilliseconds((uint32_t)Step);
      }
    }
    Time -= kBlinkSteps * Step;
  }
  // LED control is restored for every type, followed by GVBU's extra register and, if saved, its
  // PHY pages.
  _AdlGavraWriteMac32(Handle, GAVRA_LEDCTL, SavedLeds);
  if (Type == ADL_GAVRA_GVBU) {
    _AdlGavraWriteMac32(Handle, kGvbuLedRegister, SavedGvbu);
    if (PhySaved) {
      (void)AdlWritePhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister16, Saved16);
      (void)AdlWritePhyRegister16Ex(Handle, kGvbuLedPage, kGvbuLedRegister18, Saved18);
    }
  }
  return ADL_SUCCESS;
}
