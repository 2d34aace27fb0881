// The 10 GbE module's link: link reset with new or current settings, the link state, the
// loopback mode read from the hardware and moved to what the settings ask, the supported speeds,
// link-change detection and the flow-control pause time; then entering and leaving the four
// loopback modes, and the PHY-reset block, thermal and firmware-state queries.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_xvbe.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// Registers and bits.
constexpr uint32_t kMacCoreControl = 0x4240, kMacLoopback = 0x8000;
// The mode field L is the three bits 13 to 15 (0xE000 shifted down by 13 gives values 0 to 7);
// restart is bit 12 and forced link is bit 0, so both lie outside L.
constexpr uint32_t kLinkControl = 0x42A0, kLinkModeMask = 0xE000, kLinkModeShift = 13, kLinkRestart = 0x1000,
                   kForcedLink = 0x1;
// The serial-medium field is two bits, 16 and 17; SFI is detected by comparing the masked field
// with kSerialMediumSfi, not by testing a single bit.
constexpr uint32_t kLinkControl2 = 0x42A8, kSerialMediumMask = 0x30000, kSerialMediumSfi = 0x20000;
constexpr uint32_t kMacControl = 0x4330, kForceLinkUp = 0x1;
constexpr uint32_t kLinkStatus = 0x42A4, kLinkUp = 0x40000000;
constexpr uint32_t kManagementControl = 0x42D0, kPhyResetBlocked = 0x1;
// The firmware status register serves two queries: its bit 0 gates the over-temperature report and
// bit 15 marks valid firmware.
constexpr uint32_t kFirmwareStatus = 0x10148, kOverTempGate = 0x1, kFirmwareValid = 0x8000;
constexpr uint32_t kDeviceStatus = 0x8, kOverTemp = 0x100000;
constexpr uint32_t kInterruptCause = 0x800, kLinkChangeCause = 0x100000;
constexpr uint32_t kEsdp = 0x20, kSdp0 = 0x1;
constexpr uint32_t kPauseTime = 0x3200;
constexpr uint32_t kTransceiverTransmitLoopback = 0x7000;  // L = 3 and restart
constexpr uint32_t kForcedCodeWithL0 = 32;

// PHY registers (device, register) and bits.
constexpr uint32_t kPcsDevice = 3, kPcsControl = 0, kPcsLoopback = 0x4000;
constexpr uint32_t kVendorDevice = 1, kExternalLoopbackRegister = 0xE400, kExternalLoopback = 0x8000;
// The PHY state is a five-bit field starting at bit 9 of that register, extracted as (value >> 9)
// & 0x1F and only logged after entering or leaving external loopback.
constexpr uint32_t kStateDevice = 7, kStateRegister = 0xC810, kStateShift = 9, kStateMask = 0x1F;
constexpr uint32_t kStateExternalLoopback = 4, kStateAutonegotiation = 2;
// Copper PHY types are the inclusive range 2 to 3; only type 2 gets the long wait after PCS
// loopback is enabled.
constexpr uint32_t kCopperPhyFirst = 2, kCopperPhyLast = 3, kPhyWithWait = 2;
// All three delays are in milliseconds and passed to AdlOsDelayMilliseconds.
constexpr uint32_t kPhyLoopbackWaitMs = 4000, kExternalRevertWaitMs = 2000, kFirstFamilyLinkWaitMs = 150;

// Analog registers.
constexpr uint16_t kAnalogSemaphore = 0x8;
// The page register is written before each read or change of the loopback or external status
// registers, so those accesses land on the intended page.
constexpr uint32_t kAnalogPage = 1, kAnalogPageLoopback = 4, kAnalogPageExternal = 7;
constexpr uint32_t kAnalogLoopbackStatus = 0x86, kAnalogLoopbackBit = 0x2;
constexpr uint32_t kAnalogExternalStatus = 3, kAnalogExternalValue = 0x40;
constexpr uint32_t kAnalogControl0 = 0x00, kAnalogControl0Bit = 0x1;
constexpr uint32_t kAnalogFirstLoopback = 0x24, kAnalogFirstTransceiver = 0x1, kAnalogFirstMac = 0x10;
constexpr uint32_t kAnalogFirstTransceiver2 = 0x07, kAnalogFirstTransceiver2Bit = 0x10;
// Each of these three registers gets bits 0xF0 set or cleared together with the MAC bit of the
// first loopback register.
constexpr uint32_t kAnalogFirstMacRegisters[] = {0x0B, 0x0C, 0x0D};
constexpr uint32_t kAnalogFirstMacBits = 0xF0;
constexpr uint16_t kDevice10FB = 0x10FB, kDevice10FC = 0x10FC;
// These are compared with the layer that AdlGetSupportedPhysicalLayer reports; only these two
// layers receive the external-loopback analog table.
constexpr uint32_t kLayerSfpSr = 16, kLayerSfpLr = 64;
// Starting value for the layer query, equal to neither SFP layer.
constexpr uint32_t kUnknownLayer = 0xFFFF;

// The external-loopback analog settings and the defaults they replace, in the order written.
struct AnalogStep {
  // One byte names the analog register and one byte holds the value written to it.
  uint8_t Register, Value;
};
// Entry n of this table and of kDefaultAnalog name the same register, and both tables hold 34
// entries, so reverting rewrites exactly the registers this table set, in the same order.
constexpr AnalogStep kLoopbackAnalog[] = {
    {1, 4},   {121, 0},  {130, 252}, {1, 7},   {3, 64},  {7, 0},   {11, 32}, {15, 32}, {19, 32}, {23, 32},
    {27, 0},  {31, 32},  {35, 32},   {39, 0},  {43, 32}, {47, 32}, {51, 32}, {55, 32}, {59, 32}, {1, 13},
    {2, 8},   {5, 8},    {8, 8},     {11, 8},  {14, 8},  {17, 8},  {20, 8},  {23, 8},  {26, 8},  {29, 8},
    {32, 16}, {35, 24},  {38, 24},   {41, 24},
};
// Written by RevertExternal for the second family, even when ApplyExternal skipped the loopback
// table because the device, medium or layer did not match.
constexpr AnalogStep kDefaultAnalog[] = {
    {1, 4},    {121, 52},  {130, 24},  {1, 7},     {3, 192},   {7, 128},   {11, 160},  {15, 160}, {19, 160},
    {23, 160}, {27, 128},  {31, 160},  {35, 160},  {39, 128},  {43, 160},  {47, 160},  {51, 160}, {55, 160},
    {59, 160}, {1, 13},    {2, 136},   {5, 136},   {8, 136},   {11, 136},  {14, 136},  {17, 136}, {20, 136},
    {23, 136}, {26, 136},  {29, 136},  {32, 144},  {35, 152},  {38, 152},  {41, 152},
};

// The file and line are passed through so the handle check can report where it was made.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }
// Inclusive range test on the PHY type, used to gate PHY loopback and the copper branch of
// loopback detection.
bool IsCopperPhy(const xarn_hw *Hw) { return Hw->phy.type >= kCopperPhyFirst && Hw->phy.type <= kCopperPhyLast; }

// The read status is discarded; Value starts at 0, so a caller sees 0 unless the call stores a
// value.
uint32_t ReadRegister(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Offset, &Value);
  return Value;
}
// Read-modify-write through two separate calls, keeping every bit of the register other than Bits.
void SetBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  (void)AdlWriteMacRegister32(Handle, Offset, ReadRegister(Handle, Offset) | Bits);
}
void ClearBits(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Bits) {
  (void)AdlWriteMacRegister32(Handle, Offset, ReadRegister(Handle, Offset) & ~Bits);
}
uint16_t ReadPhy(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register) {
  uint16_t Value = 0;
  (void)AdlReadPhyRegister16Ex(Handle, Device, Register, &Value);
  return Value;
}
// Set chooses between OR-ing Bits in and AND-ing them out; the read status, like the write status,
// is not checked.
void ChangePhyBits(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register, uint16_t Bits, bool Set) {
  const uint16_t Value = ReadPhy(Handle, Device, Register);
  (void)AdlWritePhyRegister16Ex(Handle, Device, Register, Set ? (uint16_t)(Value | Bits) : (uint16_t)(Value & ~Bits));
}
// Analog registers are one byte wide and are reached with the direct accessors; callers that need
// the analog semaphore take it themselves.
uint8_t ReadAnalog(AdlAdapterHandle *Handle, uint32_t Register) {
  uint8_t Value = 0;
  (void)_AdlXarnReadAnalogRegisterDirect(Handle, Register, &Value);
  return Value;
}
void ChangeAnalogBits(AdlAdapterHandle *Handle, uint32_t Register, uint8_t Bits, bool Set) {
  const uint8_t Value = ReadAnalog(Handle, Register);
  (void)_AdlXarnWriteAnalogRegisterDirect(Handle, Register, Set ? (uint8_t)(Value | Bits) : (uint8_t)(Value & ~Bits));
}
// Writes go in array order with statuses discarded; the caller must already hold the analog
// semaphore.
void WriteAnalogTable(AdlAdapterHandle *Handle, const AnalogStep *Steps, size_t Count) {
  for (size_t n = 0; n < Count; ++n) (void)_AdlXarnWriteAnalogRegisterDirect(Handle, Steps[n].Register, Steps[n].Value);
}

// Every write of the link control goes into the controller state's cached copy too: the
// second family's pipeline reset writes that copy back, and a stale one would undo the write.
void WriteLinkControl(AdlAdapterHandle *Handle, uint32_t Value) {
  (void)AdlWriteMacRegister32(Handle, kLinkControl, Value);
  _AdlXarnHw(Handle)->mac.cached_link_control = Value;
}

// Link control with its mode field L replaced, restart set and forced link as asked.
void WriteLinkMode(AdlAdapterHandle *Handle, uint32_t Mode, uint32_t Extra, uint32_t Clear) {
  // The mode is shifted into place and then masked, so only its low three bits survive: Mode 1
  // gives 0x2000, and Mode 9 gives 0x12000 & 0xE000 = 0x2000. Clear removes bits before Extra and
  // restart are OR-ed in.
  WriteLinkControl(Handle, (ReadRegister(Handle, kLinkControl) & ~kLinkModeMask & ~Clear) |
                               (Mode << kLinkModeShift & kLinkModeMask) | kLinkRestart | Extra);
}

// Enters MAC loopback: the link is first forced by the family's own mechanism, then the MAC core
// loopback bit is set, which is the first thing _AdlXarnGetLoopbackMode checks.
AdlStatus ApplyMac(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Entering MAC loopback\n");
  const uint32_t Type = _AdlXarnType(Handle);
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // Families ordered before XVDO force the link through link control; this relies on the ordering
  // of the family constants.
  if (Type < ADL_XARN_XVDO) {
    // A forced speed/duplex code equal to kForcedCodeWithL0 selects L = 0; any other value selects
    // L = 1.
    const uint32_t Mode = Handle->LinkSettings.ForcedSpeedDuplex == kForcedCodeWithL0 ? 0 : 1;
    WriteLinkMode(Handle, Mode, kForcedLink, 0);
    // The pipeline reset writes back the cached link control, which WriteLinkControl has just
    // brought up to date.
    if (Type == ADL_XARN_XVBE) (void)xarn_reset_pipeline_xvbe(Hw);
  } else {
    // XVDO and later families force the link up in MAC control instead of touching link control.
    SetBits(Handle, kMacControl, kForceLinkUp);
  }
  SetBits(Handle, kMacCoreControl, kMacLoopback);
  // Only XVAM also needs the analog MAC loopback bits; _AdlXarnSetLoopbackMode clears them again
  // before the next mode change.
  if (Type == ADL_XARN_XVAM) _AdlXarnSetMacLoopbackAnalog(Handle);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied MAC loopback mode.\n");
  return ADL_SUCCESS;
}

// Enters PHY loopback by setting the PCS loopback bit on copper PHYs; any other PHY is reported as
// not implemented, so the caller does not record the mode.
AdlStatus ApplyPhy(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (!IsCopperPhy(Hw)) return AdlNotImplemented();
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting up PHY 10G PCS DSQ System Loopback\n");
  ChangePhyBits(Handle, kPcsDevice, kPcsControl, kPcsLoopback, true);
  if (_AdlXarnType(Handle) == ADL_XARN_XVDO) SetBits(Handle, kMacControl, kForceLinkUp);
  // Type 2 PHYs block for 4000 ms here, so a PHY loopback request on them takes at least four
  // seconds.
  if (Hw->phy.type == kPhyWithWait) AdlOsDelayMilliseconds(kPhyLoopbackWaitMs);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied PHY loopback mode.\n");
  return ADL_SUCCESS;
}

AdlStatus ApplyTransceiver(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlXarnType(Handle);
  xarn_hw *Hw = _AdlXarnHw(Handle);
  AdlStatus Status = ADL_SUCCESS;
  // For XVAM, bit 0x1 of the first loopback register is the one _AdlXarnGetLoopbackMode reads back
  // to report transceiver loopback.
  if (Type == ADL_XARN_XVAM) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting up Vantor loopback\n");
    ChangeAnalogBits(Handle, kAnalogFirstLoopback, kAnalogFirstTransceiver, true);
    ChangeAnalogBits(Handle, kAnalogFirstTransceiver2, kAnalogFirstTransceiver2Bit, true);
  } else if (Type == ADL_XARN_XVBE) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting up Ilsk loopback\n");
    // Only the mode field is replaced, with L = 3 plus restart; forced link and the other
    // link-control bits are kept.
    WriteLinkControl(Handle, (ReadRegister(Handle, kLinkControl) & ~kLinkModeMask) | kTransceiverTransmitLoopback);
    (void)xarn_reset_pipeline_xvbe(Hw);
    // If the semaphore is refused, link control and the pipeline reset have already been applied,
    // and the refusal status is returned without the analog changes.
    Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
    if (Status == ADL_SUCCESS) {
      (void)_AdlXarnWriteAnalogRegisterDirect(Handle, kAnalogPage, kAnalogPageLoopback);
      ChangeAnalogBits(Handle, kAnalogLoopbackStatus, kAnalogLoopbackBit, true);
      ChangeAnalogBits(Handle, kAnalogControl0, kAnalogControl0Bit, true);
      xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
    }
  } else {
    // Families other than XVAM and XVBE have no transceiver loopback here.
    return AdlNotImplemented();
  }
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied transceiver loopback mode.\n");
  return Status;
}

// Chooses by medium and device: fiber may get the analog table, device 10FC off fiber needs no
// register change, and only XVDO copper sets the PHY's external-loopback bit. Anything else is
// reported as not implemented.
AdlStatus ApplyExternal(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (AdlGetMediaType(Handle) == ADL_XARN_MEDIA_FIBER) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting external loopback for fiber\n");
    AdlStatus Status = ADL_SUCCESS;
    // Only device 10FB with the SFI serial medium and an SR or LR layer gets the analog table;
    // other fiber returns success with no register written.
    if (Handle->DeviceId == kDevice10FB) {
      const uint32_t Control2 = ReadRegister(Handle, kLinkControl2);
      uint32_t Layer = kUnknownLayer;
      if (AdlGetSupportedPhysicalLayer(Handle, &Layer) == ADL_SUCCESS &&
          (Control2 & kSerialMediumMask) == kSerialMediumSfi && (Layer == kLayerSfpSr || Layer == kLayerSfpLr)) {
        // The pipeline reset runs only after the table was written and the semaphore released; a
        // refused semaphore returns its status with nothing written.
        Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
        if (Status == ADL_SUCCESS) {
          AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applying analog settings for external loopback\n");
          WriteAnalogTable(Handle, kLoopbackAnalog, sizeof(kLoopbackAnalog) / sizeof(kLoopbackAnalog[0]));
          xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
          (void)xarn_reset_pipeline_xvbe(Hw);
        }
      }
    }
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied external loopback mode.\n");
    return Status;
  }
  if (Handle->DeviceId == kDevice10FC) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting external loopback for XAUI\n");
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied external loopback mode.\n");
    return ADL_SUCCESS;
  }
  if (_AdlXarnType(Handle) != ADL_XARN_XVDO) return AdlNotImplemented();
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Setting external loopback for copper\n");
  ChangePhyBits(Handle, kVendorDevice, kExternalLoopbackRegister, kExternalLoopback, true);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applied external loopback mode.\n");
  // The PHY state is only logged; success is returned whether or not it reached external loopback.
  const uint32_t State = ReadPhy(Handle, kStateDevice, kStateRegister) >> kStateShift & kStateMask;
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "External loopback mode %s established.\n",
                State == kStateExternalLoopback ? "" : "NOT");
  return ADL_SUCCESS;
}

// Link control's mode field back to the one saved before any loopback, with restart.
void RestoreLinkMode(AdlAdapterHandle *Handle, uint32_t ClearAlso) {
  // Only the mode field of the saved link control is used; every other bit comes from the current
  // register.
  const uint32_t Saved = _AdlXarnHw(Handle)->mac.saved_link_control & kLinkModeMask;
  // For example, current 0x3001 with saved L = 0, and ClearAlso equal to forced link, gives 0x3001
  // & ~0xE000 & ~0x1 = 0x1000, then OR 0 and restart, so 0x1000 is written.
  WriteLinkControl(Handle, (ReadRegister(Handle, kLinkControl) & ~kLinkModeMask & ~ClearAlso) | Saved | kLinkRestart);
}

// Undoes ApplyMac in reverse: the MAC core loopback bit goes first, then the family's forced-link
// setting.
AdlStatus RevertMac(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlXarnType(Handle);
  ClearBits(Handle, kMacCoreControl, kMacLoopback);
  if (Type < ADL_XARN_XVDO) {
    // Clears the forced-link bit that ApplyMac set, together with restoring the saved mode field.
    RestoreLinkMode(Handle, kForcedLink);
    if (Type == ADL_XARN_XVBE) (void)xarn_reset_pipeline_xvbe(_AdlXarnHw(Handle));
  } else {
    ClearBits(Handle, kMacControl, kForceLinkUp);
  }
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Cleared MAC loopback mode.\n");
  return ADL_SUCCESS;
}

// For XVDO, MAC force-link-up is cleared before the PCS loopback bit, the reverse of ApplyPhy's
// order; PHYs outside the copper range return not implemented.
AdlStatus RevertPhy(AdlAdapterHandle *Handle) {
  if (!IsCopperPhy(_AdlXarnHw(Handle))) return AdlNotImplemented();
  if (_AdlXarnType(Handle) == ADL_XARN_XVDO) ClearBits(Handle, kMacControl, kForceLinkUp);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Undo PHY 10G PCS DSQ System Loopback\n");
  ChangePhyBits(Handle, kPcsDevice, kPcsControl, kPcsLoopback, false);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Cleared PHY loopback mode.\n");
  return ADL_SUCCESS;
}

// XVAM only clears its two analog bits and always succeeds. For XVBE, the analog bits are cleared
// under the semaphore, then the link mode is restored and the pipeline reset.
AdlStatus RevertTransceiver(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlXarnType(Handle);
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (Type == ADL_XARN_XVAM) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Clearing Vantor loopback\n");
    ChangeAnalogBits(Handle, kAnalogFirstLoopback, kAnalogFirstTransceiver, false);
    ChangeAnalogBits(Handle, kAnalogFirstTransceiver2, kAnalogFirstTransceiver2Bit, false);
    return ADL_SUCCESS;
  }
  if (Type != ADL_XARN_XVBE) return AdlNotImplemented();
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Clearing Ilsk loopback\n");
  // A refused semaphore skips only the analog writes; the link mode is still restored and the
  // pipeline reset, and the refusal status is returned.
  const AdlStatus Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
  if (Status == ADL_SUCCESS) {
    (void)_AdlXarnWriteAnalogRegisterDirect(Handle, kAnalogPage, kAnalogPageLoopback);
    ChangeAnalogBits(Handle, kAnalogLoopbackStatus, kAnalogLoopbackBit, false);
    ChangeAnalogBits(Handle, kAnalogControl0, kAnalogControl0Bit, false);
    xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
  }
  // ClearAlso is 0, so the forced-link bit keeps whatever value it has.
  RestoreLinkMode(Handle, 0);
  (void)xarn_reset_pipeline_xvbe(Hw);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Cleared transceiver loopback mode.\n");
  return Status;
}

// For XVDO, the PHY external-loopback bit is cleared and the state is checked after a delay. For
// XVBE, the default analog table is written under the semaphore. Other families are not
// implemented.
AdlStatus RevertExternal(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlXarnType(Handle);
  xarn_hw *Hw = _AdlXarnHw(Handle);
  if (Type == ADL_XARN_XVDO) {
    ChangePhyBits(Handle, kVendorDevice, kExternalLoopbackRegister, kExternalLoopback, false);
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Cleared external loopback mode.\n");
    // Waits 2000 ms before reading the PHY state, which is only logged; success is returned either
    // way.
    AdlOsDelayMilliseconds(kExternalRevertWaitMs);
    const uint32_t State = ReadPhy(Handle, kStateDevice, kStateRegister) >> kStateShift & kStateMask;
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "PHY state %s moved to autonegotiation.\n",
                  State == kStateAutonegotiation ? "" : "NOT");
    return ADL_SUCCESS;
  }
  if (Type != ADL_XARN_XVBE) return AdlNotImplemented();
  // The defaults are written without the device, medium and layer checks that ApplyExternal makes
  // before writing the loopback table.
  const AdlStatus Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
  if (Status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Applying default analog settings\n");
    WriteAnalogTable(Handle, kDefaultAnalog, sizeof(kDefaultAnalog) / sizeof(kDefaultAnalog[0]));
    xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
    (void)xarn_reset_pipeline_xvbe(Hw);
  }
  AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Cleared external loopback mode.\n");
  return Status;
}

// The 16-bit half of the pause-time register that the current transmit queue owns.
uint32_t PauseRegister(uint32_t Queue) { return kPauseTime + 4 * (Queue / 2); }
// Two queues share each 32-bit register. For example, queue 3 uses 0x3200 + 4 * (3 / 2) = 0x3204
// with shift 16, and queue 0 uses 0x3200 with shift 0.
uint32_t PauseShift(uint32_t Queue) { return Queue % 2 == 1 ? 16 : 0; }

}  // namespace

// Dispatches to one Apply routine per mode and records the mode in the interface state. NONE
// returns at once without touching the recorded mode, and an unknown mode is rejected without
// recording.
AdlStatus _AdlXarnApplyLoopbackMode(AdlAdapterHandle *Handle, uint32_t Mode) {
  AdlStatus Status = ADL_SUCCESS;
  switch (Mode) {
    case ADL_XARN_LOOPBACK_NONE: return ADL_SUCCESS;
    case ADL_XARN_LOOPBACK_MAC: Status = ApplyMac(Handle); break;
    case ADL_XARN_LOOPBACK_PHY: Status = ApplyPhy(Handle); break;
    case ADL_XARN_LOOPBACK_TRANSCEIVER: Status = ApplyTransceiver(Handle); break;
    case ADL_XARN_LOOPBACK_EXTERNAL: Status = ApplyExternal(Handle); break;
    default: return AdlNotImplemented();
  }
  // An unsupported family or PHY keeps the mode in force; a refused semaphore still moved it.
  if (Status != AdlNotImplemented()) _AdlXarnInterface(Handle)->LoopbackMode = Mode;
  return Status;
}

// Dispatches to the Revert routine for Mode; unlike apply, it records NONE afterwards whatever the
// outcome, including an unknown mode.
AdlStatus _AdlXarnRevertLoopbackMode(AdlAdapterHandle *Handle, uint32_t Mode) {
  AdlStatus Status = ADL_SUCCESS;
  switch (Mode) {
    case ADL_XARN_LOOPBACK_NONE: break;
    case ADL_XARN_LOOPBACK_MAC: Status = RevertMac(Handle); break;
    case ADL_XARN_LOOPBACK_PHY: Status = RevertPhy(Handle); break;
    case ADL_XARN_LOOPBACK_TRANSCEIVER: Status = RevertTransceiver(Handle); break;
    case ADL_XARN_LOOPBACK_EXTERNAL: Status = RevertExternal(Handle); break;
    default: Status = AdlNotImplemented(); break;
  }
  _AdlXarnInterface(Handle)->LoopbackMode = ADL_XARN_LOOPBACK_NONE;
  return Status;
}

// Sets the XVAM analog MAC-loopback bit and bits 0xF0 of each of the three companion registers.
void _AdlXarnSetMacLoopbackAnalog(AdlAdapterHandle *Handle) {
  ChangeAnalogBits(Handle, kAnalogFirstLoopback, kAnalogFirstMac, true);
  for (uint32_t Register : kAnalogFirstMacRegisters) ChangeAnalogBits(Handle, Register, kAnalogFirstMacBits, true);
}

void _AdlXarnClearMacLoopbackAnalog(AdlAdapterHandle *Handle) {
  // Returns without writing when the MAC bit is already clear, so the companion registers are
  // changed only when MAC loopback analog is present.
  if (!(ReadAnalog(Handle, kAnalogFirstLoopback) & kAnalogFirstMac)) return;
  ChangeAnalogBits(Handle, kAnalogFirstLoopback, kAnalogFirstMac, false);
  for (uint32_t Register : kAnalogFirstMacRegisters) ChangeAnalogBits(Handle, Register, kAnalogFirstMacBits, false);
}

// Identifies the PHY and runs its init callback if it has one; both statuses are discarded and
// success is always returned.
AdlStatus _AdlXarnIdentifyAndInitPhy(AdlAdapterHandle *Handle) {
  xarn_hw *Hw = _AdlXarnHw(Handle);
  (void)xarn_identify_phy(Hw);
  if (Hw->phy.ops.init != nullptr) (void)Hw->phy.ops.init(Hw);
  return ADL_SUCCESS;
}

// Reports the hardware's loopback mode, starting from NONE. The MAC core bit wins over everything;
// after that, non-copper media check analog registers and copper checks PHY registers. Only a
// refused semaphore or a non-copper PHY on copper media returns failure.
AdlStatus _AdlXarnGetLoopbackMode(AdlAdapterHandle *Handle, uint32_t *Mode) {
  *Mode = ADL_XARN_LOOPBACK_NONE;
  if (ReadRegister(Handle, kMacCoreControl) & kMacLoopback) {
    *Mode = ADL_XARN_LOOPBACK_MAC;
    return ADL_SUCCESS;
  }
  xarn_hw *Hw = _AdlXarnHw(Handle);
  const uint32_t Type = _AdlXarnType(Handle);
  if (AdlGetMediaType(Handle) != ADL_XARN_MEDIA_COPPER) {
    // On a limited platform, non-copper media report NONE without reading any analog register.
    if (Hw->mac.limited_platform) return ADL_SUCCESS;
    if (Type == ADL_XARN_XVAM) {
      if (ReadAnalog(Handle, kAnalogFirstLoopback) & kAnalogFirstTransceiver) *Mode = ADL_XARN_LOOPBACK_TRANSCEIVER;
    } else if (Type == ADL_XARN_XVBE) {
      // A refused semaphore returns its status with Mode still NONE.
      AdlStatus Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
      if (Status != ADL_SUCCESS) return Status;
      (void)_AdlXarnWriteAnalogRegisterDirect(Handle, kAnalogPage, kAnalogPageLoopback);
      if (ReadAnalog(Handle, kAnalogLoopbackStatus) & kAnalogLoopbackBit) *Mode = ADL_XARN_LOOPBACK_TRANSCEIVER;
      xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
      // The external check runs after the transceiver check and overwrites its result, so external
      // wins when both read as set.
      if (Handle->DeviceId == kDevice10FB && (ReadRegister(Handle, kLinkControl2) & kSerialMediumMask) == kSerialMediumSfi) {
        Status = (AdlStatus)xarn_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
        if (Status != ADL_SUCCESS) return Status;
        (void)_AdlXarnWriteAnalogRegisterDirect(Handle, kAnalogPage, kAnalogPageExternal);
        // This is an exact byte comparison with kAnalogExternalValue, not a bit test.
        if (ReadAnalog(Handle, kAnalogExternalStatus) == kAnalogExternalValue) *Mode = ADL_XARN_LOOPBACK_EXTERNAL;
        xarn_release_swfw_semaphore(Hw, kAnalogSemaphore);
      }
    }
    return ADL_SUCCESS;
  }
  if (Hw->mac.limited_platform) return ADL_SUCCESS;
  // Copper media with a PHY outside the copper range reports NONE together with not implemented,
  // which makes _AdlXarnSetLoopbackMode stop before any change.
  if (!IsCopperPhy(Hw)) return AdlNotImplemented();
  // External loopback is checked before PCS loopback, so the PHY's external bit takes precedence.
  if (Type == ADL_XARN_XVDO && (ReadPhy(Handle, kVendorDevice, kExternalLoopbackRegister) & kExternalLoopback)) {
    *Mode = ADL_XARN_LOOPBACK_EXTERNAL;
    return ADL_SUCCESS;
  }
  if (ReadPhy(Handle, kPcsDevice, kPcsControl) & kPcsLoopback) *Mode = ADL_XARN_LOOPBACK_PHY;
  return ADL_SUCCESS;
}

// Moves the hardware from its current loopback mode to the one in Settings by reverting the
// current mode and applying the new one. A failed detection aborts before any change.
AdlStatus _AdlXarnSetLoopbackMode(AdlAdapterHandle *Handle, const AdlLinkSettings *Settings) {
  // For XVAM, the analog MAC bits are cleared before detection; detection reads only the MAC core
  // bit, so this has no effect on the reported mode.
  if (_AdlXarnType(Handle) == ADL_XARN_XVAM) _AdlXarnClearMacLoopbackAnalog(Handle);
  uint32_t Current = ADL_XARN_LOOPBACK_NONE;
  AdlStatus Status = _AdlXarnGetLoopbackMode(Handle, &Current);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_LOOPBACK_FAILURE, "%s", "_AdlXarnGetLoopbackMode failed!\n");
    return Status;
  }
  // When nothing needs to change, only the recorded mode is refreshed from the hardware.
  if (Current == Settings->LoopbackMode) {
    _AdlXarnInterface(Handle)->LoopbackMode = Current;
    return ADL_SUCCESS;
  }
  // A failed revert is logged but the apply still runs, and only the apply's status is returned.
  Status = _AdlXarnRevertLoopbackMode(Handle, Current);
  if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_XARN_TRACE_LOOPBACK_FAILURE, "%s", "_AdlXarnRevertLoopbackMode failed!\n");
  Status = _AdlXarnApplyLoopbackMode(Handle, Settings->LoopbackMode);
  if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_XARN_TRACE_LOOPBACK_FAILURE, "%s", "_AdlXarnApplyLoopbackMode failed!\n");
  return Status;
}

// Validates the requested or current settings and, on success, applies loopback and, for NONE, the
// link speed. It fills State if given, then waits for XVAM. Returns invalid parameter when a
// requested speed is not supported.
AdlStatus AdlXarnResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *NewSettings, AdlLinkState *State) {
  AdlDebugPrint(ADL_XARN_TRACE_LINK_RESET, "%s", "Entering AdlXarnResetLink ....\n");
  AdlLinkSettings Current = {};
  AdlLinkSettings *Settings = NewSettings;
  if (NewSettings != nullptr) {
    // New settings are stored in the handle before validation, so they stay stored even when the
    // result is invalid parameter.
    Handle->LinkSettings = *NewSettings;
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "AdlXarnResetLink - New specified settings:\n");
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, " AutoNegEnabled               = %d\n", (int)Settings->AutoNegEnabled);
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  (unsigned)Settings->AutoNegAdvertisedFlowControl);
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  (unsigned)Settings->AutoNegAdvertisedSpeedDuplex);
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, " ForcedSpeedDuplex            = 0x%X\n",
                  (unsigned)Settings->ForcedSpeedDuplex);
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, " LoopbackMode                 = 0x%X\n", (unsigned)Settings->LoopbackMode);
  } else {
    (void)AdlGetLinkSettings(Handle, &Current);
    Settings = &Current;
  }
  // Stays invalid parameter unless one of the branches below accepts the settings.
  AdlStatus Result = ADL_INVALID_PARAMETER;
  uint32_t Speed = 0;
  // Any loopback mode skips speed validation, and Speed stays 0.
  if (Settings->LoopbackMode != ADL_XARN_LOOPBACK_NONE) {
    Result = ADL_SUCCESS;
  } else {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "ADL_LOOPBACK_MODE_NONE is set\n");
    uint32_t Supported = 0;
    (void)AdlGetSupportedSpeeds(Handle, &Supported);
    // Only the exact value 1 takes the autonegotiation path; any other value is treated as a
    // forced link.
    if (Settings->AutoNegEnabled == 1) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Autoneg link reset\n");
      // A subset test: with Supported = A|B, advertising A|C leaves C after masking with
      // ~Supported, so it is rejected; advertising 0 always passes.
      if ((Settings->AutoNegAdvertisedSpeedDuplex & ~Supported) == 0) {
        Speed = Settings->AutoNegAdvertisedSpeedDuplex;
        Result = ADL_SUCCESS;
      } else {
        AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                      (unsigned)Settings->AutoNegAdvertisedSpeedDuplex, (unsigned)Supported);
      }
    } else if ((Settings->ForcedSpeedDuplex & ~Supported) == 0) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Forced link reset\n");
      Speed = Settings->ForcedSpeedDuplex;
      Result = ADL_SUCCESS;
    } else {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Forcing an unsupported speed\n");
    }
  }
  if (Result == ADL_SUCCESS) {
    Handle->LinkSettings = *Settings;
    (void)_AdlXarnSetLoopbackMode(Handle, Settings);
    if (Settings->LoopbackMode == ADL_XARN_LOOPBACK_NONE) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_SETTINGS, "%s", "Calling xarn_setup_link\n");
      (void)xarn_setup_link(_AdlXarnHw(Handle), Speed, false);
    }
    // XVBE transceiver loopback gets one more pipeline reset after the loopback change.
    if (_AdlXarnType(Handle) == ADL_XARN_XVBE && Settings->LoopbackMode == ADL_XARN_LOOPBACK_TRANSCEIVER) {
      (void)xarn_reset_pipeline_xvbe(_AdlXarnHw(Handle));
    }
  }
  // State is filled even when validation failed, so callers see the link as it now is.
  if (State != nullptr) (void)AdlGetLinkState(Handle, State);
  // XVAM always waits 150 ms before returning, whatever the result.
  if (_AdlXarnType(Handle) == ADL_XARN_XVAM) AdlOsDelayMilliseconds(kFirstFamilyLinkWaitMs);
  return Result;
}

// Fills State with the detected loopback mode, link, speed, flow control and media type, and
// always returns success. For multispeed fiber with no link, the link is reset once with the
// stored settings and checked again.
AdlStatus AdlXarnGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *State) {
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Checking for loopback mode\n");
  (void)_AdlXarnGetLoopbackMode(Handle, &State->LoopbackMode);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "No loopback mode. reading the LINKS register 0x42A4.\n");
  xarn_hw *Hw = _AdlXarnHw(Handle);
  (void)_AdlXarnIdentifyAndInitPhy(Handle);
  uint32_t Speed = 0;
  bool Up = false;
  (void)xarn_check_link(Hw, &Speed, &Up, false);
  // The retry resets the link with null settings and null state, then checks the link once more;
  // there is no further retry.
  if (!Up && Hw->phy.multispeed_fiber) {
    (void)AdlResetLink(Handle, nullptr, nullptr);
    (void)xarn_check_link(Hw, &Speed, &Up, false);
  }
  State->Size = ADL_XARN_LINK_SETTINGS_SIZE;
  if (Up) {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "Links up bit Bit 30 indicates adapter has link.\n");
    State->LinkEstablished = 1;
    State->MediaPresent = 1;
    // A link at any other speed keeps LinkEstablished at 1 but leaves LinkSpeedDuplex as the
    // caller had it.
    if (Speed == XARN_LINK_SPEED_10GB_FULL) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "10gb full link found.\n");
      State->LinkSpeedDuplex = XARN_LINK_SPEED_10GB_FULL;
    } else if (Speed == XARN_LINK_SPEED_1GB_FULL) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "1gb full link found.\n");
      State->LinkSpeedDuplex = XARN_LINK_SPEED_1GB_FULL;
    } else if (Speed == XARN_LINK_SPEED_100_FULL) {
      AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "100mb full link found.\n");
      State->LinkSpeedDuplex = XARN_LINK_SPEED_100_FULL;
    }
  } else {
    AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "%s", "No Link according to bit 30 of LINKS register.\n");
    State->LinkSpeedDuplex = 0;
    State->LinkEstablished = 0;
    State->MediaPresent = 0;
  }
  // Flow control is taken from the stored settings, not read from the hardware.
  State->LinkFlowControl = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
  State->MediaType = _AdlXarnGetMediaType(Handle);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, "AdlXarnGetLinkState: returning(%08X)\n", 0u);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, " LinkEstablished = %d\n", (int)State->LinkEstablished);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, " LinkSpeedDuplex = 0x%x\n", (unsigned)State->LinkSpeedDuplex);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, " MediaType       = %d\n", (int)State->MediaType);
  AdlDebugPrint(ADL_XARN_TRACE_LINK_STATE, " LoopbackMode    = 0x%x\n", (unsigned)State->LoopbackMode);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  if (!Valid(Handle)) return _AdlXarnInvalidHandle();
  // The handle is checked before the pointer, so an invalid handle takes precedence over a null
  // Settings.
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  *Settings = Handle->LinkSettings;
  return ADL_SUCCESS;
}

// Identifies the PHY, queries its capabilities, and keeps only the 100 Mb, 1 Gb and 10 Gb
// full-duplex bits; the autonegotiation flag from the query is discarded.
AdlStatus _AdlXarnGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds) {
  if (Handle == nullptr || Speeds == nullptr) return ADL_INVALID_PARAMETER;
  (void)_AdlXarnIdentifyAndInitPhy(Handle);
  uint32_t Capabilities = 0;
  bool Autoneg = false;
  (void)xarn_get_link_capabilities(_AdlXarnHw(Handle), &Capabilities, &Autoneg);
  *Speeds = Capabilities & (XARN_LINK_SPEED_100_FULL | XARN_LINK_SPEED_1GB_FULL | XARN_LINK_SPEED_10GB_FULL);
  return ADL_SUCCESS;
}

// Reports a change when the interrupt cause holds the link-change bit. For multispeed fiber, it
// also reports one when SDP0 reads low and the link-status up bit is clear.
bool _AdlXarnHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return false;
  if (ReadRegister(Handle, kInterruptCause) & kLinkChangeCause) return true;
  if (!_AdlXarnHw(Handle)->phy.multispeed_fiber) return false;
  return !(ReadRegister(Handle, kEsdp) & kSdp0) && !(ReadRegister(Handle, kLinkStatus) & kLinkUp);
}

AdlStatus _AdlXarnGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime) {
  if (PauseTime == nullptr) return ADL_INVALID_PARAMETER;
  // Both accessors use the interface's current transmit queue, so the queue must be set before the
  // call.
  const uint32_t Queue = _AdlXarnInterface(Handle)->CurrentTransmitQueue;
  *PauseTime = ReadRegister(Handle, PauseRegister(Queue)) >> PauseShift(Queue) & 0xFFFF;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime) {
  const uint32_t Queue = _AdlXarnInterface(Handle)->CurrentTransmitQueue;
  const uint32_t Shift = PauseShift(Queue);
  // Only the queue's half changes: for queue 1 with 0xABCD1234 stored and PauseTime 0x12345, the
  // value is 0x00001234 | 0x2345 << 16 = 0x23451234; the high bits of PauseTime are dropped.
  const uint32_t Value = (ReadRegister(Handle, PauseRegister(Queue)) & ~(0xFFFFu << Shift)) | (PauseTime & 0xFFFF) << Shift;
  (void)AdlWriteMacRegister32(Handle, PauseRegister(Queue), Value);
  return ADL_SUCCESS;
}

bool _AdlXarnIsPhyResetBlocked(AdlAdapterHandle *Handle) {
  // Reports blocked only when the handle was initialised with the block-check flag and the
  // management-control bit is set.
  return (Handle->InitFlags & ADL_INIT_PHY_RESET_BLOCK_CHECK) && (ReadRegister(Handle, kManagementControl) & kPhyResetBlocked);
}

AdlStatus _AdlXarnCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Overheated) {
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering _AdlXarnCheckOverheating");
  if (Overheated == nullptr) return ADL_INVALID_PARAMETER;
  *Overheated = (ReadRegister(Handle, kFirmwareStatus) & kOverTempGate) && (ReadRegister(Handle, kDeviceStatus) & kOverTemp);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnReadThermalData(AdlAdapterHandle *Handle, void *Record) {
  (void)Record;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Entering _AdlXarnReadThermalData");
  // Record is unused; the result depends only on the thermal sensor read, and any failure maps to
  // not implemented.
  return xarn_get_thermal_sensor_data(_AdlXarnHw(Handle)) == XARN_SUCCESS ? ADL_SUCCESS : AdlNotImplemented();
}

AdlStatus _AdlXarnGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Status) {
  if (Status == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Value = 0;
  // The returned status is that of the read. Status is 0 when the valid bit is set and 1
  // otherwise, including when Value stays 0.
  const AdlStatus Read = AdlReadMacRegister32(Handle, kFirmwareStatus, &Value);
  if (Value & kFirmwareValid) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Firmware is valid.\n");
    *Status = 0;
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Firmware is corrupted!.\n");
    *Status = 1;
  }
  return Read;
}
