// The 10 GbE handle's offload defaults at a full open, the Maclok defaults among them, and the
// per-packet header description callers hand in through SetOffloadSettings.
#include <cstdlib>
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "src/adldebug.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"

namespace {

constexpr uint32_t kMaclokMode = 2;
constexpr uint32_t kMaclokThreshold = 0xFFFFFF;
constexpr uint32_t kMaclokKeyDigits = 8;
constexpr uint32_t kNibbleBits = 4;

// The default key word is a setting of the system, never a value of the code: 8 hexadecimal
// digits in ZR_MACLOK_KEY, else 0. The word is neither traced nor printed.
uint32_t MaclokKeyWord() {
  const char *Text = getenv(ADL_XARN_MACLOK_KEY_VARIABLE);
  if (Text == nullptr || strlen(Text) != kMaclokKeyDigits) return 0;
  uint32_t Word = 0;
  for (uint32_t Index = 0; Index < kMaclokKeyDigits; ++Index) {
    const char C = Text[Index];
    uint32_t Nibble = 0;
    if (C >= '0' && C <= '9') {
      Nibble = (uint32_t)(C - '0');
    } else if (C >= 'A' && C <= 'F') {
      Nibble = (uint32_t)(C - 'A' + 10);
    } else if (C >= 'a' && C <= 'f') {
      Nibble = (uint32_t)(C - 'a' + 10);
    } else {
      return 0;
    }
    Word = Word << kNibbleBits | Nibble;
  }
  return Word;
}

}  // namespace

AdlStatus _AdlXarnInitializeMaclokDefaults(AdlAdapterHandle *Handle) {
  AdlMaclokConfiguration &Settings = Handle->MaclokSettings;
  memset(&Settings, 0, sizeof(Settings));
  Settings.ReceiveMode = kMaclokMode;
  Settings.TransmitMode = kMaclokMode;
  Settings.AlwaysIncludeSci = 1;
  Settings.ReceiveControlA = 0;
  Settings.TransmitThreshold = kMaclokThreshold;
  Settings.TransmitSaFlag = 1;
  Settings.TransmitPacketNumber[0] = 1;
  Settings.TransmitPacketNumber[1] = 1;
  Settings.ReceiveAssociationNumber = 0;
  Settings.ReceiveSaFlag = 1;
  Settings.ReceiveControlB = 1;
  uint32_t Key = MaclokKeyWord();
  for (uint32_t Index = 0; Index < ADL_XARN_MACLOK_KEY_WORDS; ++Index) {
    Settings.TransmitKey[Index] = Key;
    Settings.ReceiveKey[Index] = Key;
  }
  Key = 0;
  uint8_t Mac[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Mac);
  AdlDebugPrint(ADL_XARN_TRACE_MACLOK, "Permanent mac %x %x %x %x %x %x\n", Mac[0], Mac[1], Mac[2], Mac[3], Mac[4],
                Mac[5]);
  Settings.ReceiveSciLow = (uint32_t)Mac[0] | (uint32_t)Mac[1] << 8 | (uint32_t)Mac[2] << 16 | (uint32_t)Mac[3] << 24;
  Settings.ReceiveSciHigh = (uint32_t)Mac[4] | (uint32_t)Mac[5] << 8;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnInitializeOffloadDefaults(AdlAdapterHandle *Handle) {
  if (AdlIsOffloadSupported(Handle, ADL_XARN_OFFLOAD_PARAMETER)) (void)_AdlInitializeOffloadParameter(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_XARN_OFFLOAD_MACLOK)) (void)_AdlXarnInitializeMaclokDefaults(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_XARN_OFFLOAD_IPSEC)) (void)_AdlInitializeIpsecSaTable(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_XARN_OFFLOAD_TUPLE_FILTERS)) (void)_AdlXarnSetTupleFilterDefaults(Handle);
  if (AdlIsOffloadSupported(Handle, ADL_XARN_OFFLOAD_TIME_SYNC)) (void)_AdlXarnSetTimeSyncDefaults(Handle);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnSetBcnSettings(AdlAdapterHandle *Handle, void *Record) {
  AdlOffloadDescriptorParameters New, Old;
  memcpy(&New, Record, sizeof(New));
  memcpy(&Old, &Handle->OffloadSettings, sizeof(Old));
  // The protocol mask, the payload length and the flag itself change packet by packet; only the
  // rest of the block asks for a new context.
  Old.ProtocolMask = New.ProtocolMask;
  Old.PayloadLength = New.PayloadLength;
  Old.Changed = New.Changed;
  if (memcmp(&Old, &New, sizeof(New)) != 0) New.Changed = 1;
  memcpy(&Handle->OffloadSettings, &New, sizeof(New));
  return ADL_SUCCESS;
}
