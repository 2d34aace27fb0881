// The 10 GbE module's Maclok (link encryption) set-up: the handle's configuration turned into the
// security block's transmit and receive registers when the offload switch turns the feature on,
// and the two mode fields cleared when it turns it off. The keys and the packet number are
// secrets: they reach the registers through the withheld register path, and the trace of the
// programmed values shows their offsets with the value masked.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"

namespace {

// The security block.
constexpr uint32_t kSecurityTxControl = 0x8800, kSecurityRxControl = 0x8D00;
constexpr uint32_t kSecurityMaclok = 0;

// Transmit side.
constexpr uint32_t kTxControl = 0x8A04, kTxSciLow = 0x8A08, kTxSciHigh = 0x8A0C, kTxSa = 0x8A10;
constexpr uint32_t kTxPacketNumber = 0x8A14, kTxKey = 0x8A1C;
constexpr uint32_t kTxModeMask = 0x3, kTxAlwaysIncludeSci = 0x20, kTxReservedBits = 0xC0, kTxThresholdMask = 0xFFFFFF00u;
constexpr uint32_t kTxSaActive = 0x8, kTxSaSecond = 0x10, kTxSaFlagSecond = 2;

// Receive side.
constexpr uint32_t kRxControl = 0x8F04, kRxSciLow = 0x8F08, kRxSciHigh = 0x8F0C, kRxSa0 = 0x8F10, kRxSa1 = 0x8F14;
constexpr uint32_t kRxPacketNumber0 = 0x8F18, kRxKey = 0x8F20;
constexpr uint32_t kRxModeShift = 2, kRxModeMask = 0xC, kRxClearedBits = 0x30;
constexpr uint32_t kRxControlFlagA = 0x40, kRxControlFlagB = 0x80;
constexpr uint32_t kRxSaNumberMask = 0x3, kRxSaEnable = 0x4;
constexpr uint32_t kRxSa1Value = 1, kRxPacketNumber0Value = 0x01000000u;
constexpr uint32_t kRxPortShift = 16, kSciHighMask = 0xFFFF;

constexpr uint32_t kTraceArea = 0x18, kTraceNarrowed = 0x4, kTraceWrites = 0x100004;

bool AllZero(const uint32_t *Words, uint32_t Count) {
  uint32_t Any = 0;
  for (uint32_t Index = 0; Index < Count; ++Index) Any |= Words[Index];
  return Any == 0;
}

// One programmed register, traced as written.
void Program(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  _AdlXarnWriteMac32(Handle, Offset, Value);
  AdlDebugPrint(kTraceWrites, "Maclok register 0x%05lX = 0x%08lX\n", (unsigned long)Offset, (unsigned long)Value);
}

// A secret register: the value never reaches the trace.
void ProgramSecret(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32Withheld(Handle, Offset, Value);
  AdlDebugPrint(kTraceWrites, "Maclok register 0x%05lX = ********\n", (unsigned long)Offset);
}

void ProgramTransmit(AdlAdapterHandle *Handle, const AdlMaclokConfiguration &Config) {
  uint32_t Control = Config.TransmitMode & kTxModeMask;
  if (Config.AlwaysIncludeSci == 1) Control |= kTxAlwaysIncludeSci;
  Control &= ~kTxReservedBits;
  Control |= Config.TransmitThreshold & kTxThresholdMask;
  Program(Handle, kTxControl, Control);

  uint8_t Mac[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Mac);
  Program(Handle, kTxSciLow, (uint32_t)Mac[0] | (uint32_t)Mac[1] << 8 | (uint32_t)Mac[2] << 16 | (uint32_t)Mac[3] << 24);
  Program(Handle, kTxSciHigh, (uint32_t)Mac[4] | (uint32_t)Mac[5] << 8);

  uint32_t Sa = _AdlXarnReadMac32(Handle, kTxSa) | kTxSaActive;
  Sa = Config.TransmitSaFlag == kTxSaFlagSecond ? Sa | kTxSaSecond : Sa & ~kTxSaSecond;
  Program(Handle, kTxSa, Sa);

  ProgramSecret(Handle, kTxPacketNumber, __builtin_bswap32(Config.TransmitPacketNumber[0]));
  for (uint32_t Word = 0; Word < ADL_XARN_MACLOK_KEY_WORDS; ++Word)
    ProgramSecret(Handle, kTxKey + 4 * Word, Config.TransmitKey[Word]);
}

void ProgramReceive(AdlAdapterHandle *Handle, const AdlMaclokConfiguration &Config) {
  uint32_t Control = _AdlXarnReadMac32(Handle, kRxControl) & ~kRxClearedBits;
  if (Config.ReceiveControlA == 1) Control |= kRxControlFlagA;
  Control = (Control & ~kRxModeMask) | ((Config.ReceiveMode << kRxModeShift) & kRxModeMask);
  Control = Config.ReceiveControlB == 1 ? Control | kRxControlFlagB : Control & ~kRxControlFlagB;
  Program(Handle, kRxControl, Control);

  Program(Handle, kRxSciLow, Config.ReceiveSciLow);
  Program(Handle, kRxSciHigh, Config.ReceivePortIdentifier << kRxPortShift | (Config.ReceiveSciHigh & kSciHighMask));
  // The association register takes its new value whole: nothing of the old one is kept.
  Program(Handle, kRxSa0, (Config.ReceiveAssociationNumber & kRxSaNumberMask) | (Config.ReceiveSaFlag == 1 ? kRxSaEnable : 0));
  Program(Handle, kRxSa1, kRxSa1Value);
  Program(Handle, kRxPacketNumber0, kRxPacketNumber0Value);
  for (uint32_t Word = 0; Word < ADL_XARN_MACLOK_KEY_WORDS; ++Word)
    ProgramSecret(Handle, kRxKey + 4 * Word, Config.ReceiveKey[Word]);
}

}  // namespace

AdlStatus _AdlXarnSetupMaclok(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  const AdlStatus Unsupported =
      Enable != 0 ? _AdlXarnError(ADL_ERROR_FEATURE_NOT_SUPPORTED, "The adapter does not support this feature") : ADL_SUCCESS;
  if (_AdlXarnType(Handle) < ADL_XARN_XVBE) return Unsupported;
  if (ApplyDefaults == 1) (void)_AdlXarnInitializeMaclokDefaults(Handle);

  if (Enable == 0) {
    _AdlXarnWriteMac32(Handle, kTxControl, _AdlXarnReadMac32(Handle, kTxControl) & ~kTxModeMask);
    _AdlXarnWriteMac32(Handle, kRxControl, _AdlXarnReadMac32(Handle, kRxControl) & ~kRxModeMask);
    return ADL_SUCCESS;
  }
  if (Enable != 1) return ADL_SUCCESS;
  const AdlMaclokConfiguration &Config = Handle->MaclokSettings;
  // There is no built-in key: until the setting or the caller brought one, encrypting would
  // protect nothing, so nothing is programmed.
  if (AllZero(Config.TransmitKey, ADL_XARN_MACLOK_KEY_WORDS) || AllZero(Config.ReceiveKey, ADL_XARN_MACLOK_KEY_WORDS))
    return Unsupported;

  _AdlXarnWriteMac32(Handle, kSecurityTxControl, kSecurityMaclok);
  _AdlXarnWriteMac32(Handle, kSecurityRxControl, 0);
  if (Config.KeepCurrentSettings != 0) return ADL_SUCCESS;

  uint32_t Position = 0;
  const bool Pushed = AdlDebugPushMaskIf(kTraceArea, kTraceNarrowed, &Position, false) == ADL_SUCCESS && Position != 0;
  ProgramTransmit(Handle, Config);
  ProgramReceive(Handle, Config);
  // The narrowed mask need not hold the area any more, so it is popped by its own pairing.
  if (Pushed) (void)AdlDebugPopMask();
  AdlDebugPrint(kTraceArea, "%s", "Maclok initialization complete.\n");
  return ADL_SUCCESS;
}
