// The gigabit module's two inline security engines: Maclok link encryption (chipset LAN types
// 52-54 and type 62) and the IPsec security-association tables (type 62). The wanted settings are
// the handle's; these routines program them when the offload switch turns an engine on or off.
// Keys, salts and packet numbers are secrets: they come only from the caller's records, reach
// the registers through the withheld register path, and local copies are cleared after use.
#include <cstring>

#include "adapters/module0/gavra_i.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"

namespace {

constexpr uint32_t kSecurityTraceArea = 0x18, kSecurityTraceMask = 0x4;

// Maclok: transmit side.
constexpr uint32_t kTxControl = 0xB004, kTxSciLow = 0xB008, kTxSciHigh = 0xB00C, kTxSa = 0xB010;
constexpr uint32_t kTxPacketNumber0 = 0xB018, kTxPacketNumber1 = 0xB01C, kTxKey = 0xB020;
constexpr uint32_t kTxModeMask = 0x3, kTxAlwaysIncludeSci = 0x20, kTxType52Bit = 0x80, kTxThresholdMask = 0xFFFFFF00u;
constexpr uint32_t kTxSaEnable = 0x8, kTxSaSecond = 0x10, kTxSaFlagSecond = 2;
// Maclok: receive side.
constexpr uint32_t kRxControl = 0xB304, kRxSa = 0xB310, kRxSaPacketNumber = 0xB314, kRxLowestPacketNumber = 0xB330;
constexpr uint32_t kRxKey = 0xB350, kRxSciLow = 0xB3D0, kRxSciHigh = 0xB3E0;
constexpr uint32_t kRxControlAlways = 0x30, kRxControlFlagA = 0x40, kRxControlFlagB = 0x80;
constexpr uint32_t kRxModeShift = 2, kRxModeMask = 0xC;
constexpr uint32_t kRxSaNumberMask = 0x3, kRxSaEnable = 0x4;
constexpr uint32_t kRxSaPacketNumberValue = 1, kRxLowestPacketNumberValue = 0x1000000;
constexpr uint32_t kRxPortShift = 16, kSciHighMask = 0xFFFF;
constexpr uint16_t kDeviceF0FC = 0xF0FC;
constexpr uint32_t kCtrlExt = 0x18, kCtrlExtBit12 = 0x1000;

// IPsec registers.
constexpr uint32_t kRxIndex = 0xB400, kRxSalt = 0xB404, kRxCommand = 0xB408, kRxSpi = 0xB40C;
constexpr uint32_t kRxIpsecKey = 0xB410, kRxAddress = 0xB420, kIpsecControl = 0xB430;
constexpr uint32_t kTxIndex = 0xB450, kTxSalt = 0xB454, kTxIpsecKey = 0xB460;
constexpr uint32_t kIndexMask = 0xFF, kReadCommand = 0x80000000u;
constexpr uint32_t kCommandModeSet = 0x4, kCommandModeTwo = 0x8, kCommandIpv6 = 0x10;
constexpr uint32_t kCommandValid = 0x40000000u, kCommandBusy = 0x80000000u;
constexpr uint32_t kCountShift = 8, kCountMask = 0x1FF;
constexpr uint32_t kControlTransmit = 0x1, kControlReceive = 0x2, kControlClearTables = 0x4;
constexpr uint32_t kIpsecMacType = ADL_GAVRA_GVPO;
constexpr uint32_t kMaxAssociations = 256;
constexpr uint32_t kSelectWaitUs = 100;
// The busy bit has no bound of its own: 10,000 polls 100 us apart (one second).
constexpr uint32_t kBusyPolls = 10000, kBusyPollUs = 100;
constexpr uint32_t kModeTwo = 2;
// What a removal answers when the receive table holds no association with the old salt and key.
constexpr AdlStatus kNoReceiveMatch = 1;

uint32_t ReadSecret(AdlAdapterHandle *Handle, uint32_t Offset) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32Withheld(Handle, Offset, &Value);
  return Value;
}

void WriteSecret(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32Withheld(Handle, Offset, Value);
}

void WriteSecretWords(AdlAdapterHandle *Handle, uint32_t First, const uint32_t *Words, uint32_t Count) {
  for (uint32_t Index = 0; Index < Count; ++Index) WriteSecret(Handle, First + 4 * Index, Words[Index]);
}

uint32_t ByteReversed(uint32_t Value) { return __builtin_bswap32(Value); }

// Clears a local copy of a secret; the volatile stores are not dropped as dead.
void ClearSecret(void *Secret, uint32_t Bytes) {
  volatile uint8_t *Byte = static_cast<volatile uint8_t *>(Secret);
  for (uint32_t Index = 0; Index < Bytes; ++Index) Byte[Index] = 0;
}

bool AllZero(const uint32_t *Words, uint32_t Count) {
  uint32_t Any = 0;
  for (uint32_t Index = 0; Index < Count; ++Index) Any |= Words[Index];
  return Any == 0;
}

AdlStatus NotSupported() {
  return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
}

// The trace narrowed to register writes while an engine is programmed, as a scope.
class NarrowedTrace {
 public:
  NarrowedTrace() {
    Pushed_ = AdlDebugPushMaskIf(kSecurityTraceArea, kSecurityTraceMask, &Position_, false) == ADL_SUCCESS;
  }
  ~NarrowedTrace() { Restore(); }
  void Restore() {
    if (Pushed_) (void)AdlDebugPopMaskIf(kSecurityTraceArea, Position_);
    Pushed_ = false;
  }

 private:
  uint32_t Position_ = 0;
  bool Pushed_ = false;
};

void ProgramMaclokTransmit(AdlAdapterHandle *Handle, const AdlMaclokConfiguration &Config) {
  uint32_t Control = Config.TransmitMode & kTxModeMask;
  if (Config.AlwaysIncludeSci == 1) Control |= kTxAlwaysIncludeSci;
  if (_AdlGavraType(Handle) == ADL_GAVRA_OXCLAN) {
    Control |= kTxType52Bit;
    AdlDebugPrint(kSecurityTraceArea, "Regvalue %x\n", (unsigned)Control);
  }
  // Only the register takes the threshold with its low byte cleared; the configuration keeps it.
  Control |= Config.TransmitThreshold & kTxThresholdMask;
  _AdlGavraWriteMac32(Handle, kTxControl, Control);

  uint8_t Mac[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Mac);
  _AdlGavraWriteMac32(Handle, kTxSciLow,
                      (uint32_t)Mac[0] | (uint32_t)Mac[1] << 8 | (uint32_t)Mac[2] << 16 | (uint32_t)Mac[3] << 24);
  _AdlGavraWriteMac32(Handle, kTxSciHigh, (uint32_t)Mac[4] | (uint32_t)Mac[5] << 8);

  uint32_t Sa = _AdlGavraReadMac32(Handle, kTxSa) | kTxSaEnable;
  Sa = Config.TransmitSaFlag == kTxSaFlagSecond ? Sa | kTxSaSecond : Sa & ~kTxSaSecond;
  _AdlGavraWriteMac32(Handle, kTxSa, Sa);

  uint32_t PacketNumbers[2] = {ByteReversed(Config.TransmitPacketNumber[0]), ByteReversed(Config.TransmitPacketNumber[1])};
  WriteSecret(Handle, kTxPacketNumber0, PacketNumbers[0]);
  WriteSecret(Handle, kTxPacketNumber1, PacketNumbers[1]);
  ClearSecret(PacketNumbers, sizeof(PacketNumbers));
  WriteSecretWords(Handle, kTxKey, Config.TransmitKey, ADL_IPSEC_KEY_WORDS);
}

void ProgramMaclokReceive(AdlAdapterHandle *Handle, const AdlMaclokConfiguration &Config) {
  uint32_t Control = _AdlGavraReadMac32(Handle, kRxControl) | kRxControlAlways;
  if (Config.ReceiveControlA == 1) Control |= kRxControlFlagA;
  Control = (Control & ~kRxModeMask) | ((Config.ReceiveMode << kRxModeShift) & kRxModeMask);
  Control = Config.ReceiveControlB == 1 ? Control | kRxControlFlagB : Control & ~kRxControlFlagB;
  _AdlGavraWriteMac32(Handle, kRxControl, Control);

  _AdlGavraWriteMac32(Handle, kRxSciLow, Config.ReceiveSciLow);
  _AdlGavraWriteMac32(Handle, kRxSciHigh,
                      Config.ReceivePortIdentifier << kRxPortShift | (Config.ReceiveSciHigh & kSciHighMask));

  (void)_AdlGavraReadMac32(Handle, kRxSa);
  _AdlGavraWriteMac32(
      Handle, kRxSa,
      (Config.ReceiveAssociationNumber & kRxSaNumberMask) | (Config.ReceiveSaFlag == 1 ? kRxSaEnable : 0));
  _AdlGavraWriteMac32(Handle, kRxSaPacketNumber, kRxSaPacketNumberValue);
  _AdlGavraWriteMac32(Handle, kRxLowestPacketNumber, kRxLowestPacketNumberValue);
  WriteSecretWords(Handle, kRxKey, Config.ReceiveKey, ADL_IPSEC_KEY_WORDS);
}

// Waits until the receive table is no longer busy; "Timeout Error" after the bound.
AdlStatus WaitWhileBusy(AdlAdapterHandle *Handle) {
  for (uint32_t Poll = 0; Poll < kBusyPolls; ++Poll) {
    if ((_AdlGavraReadMac32(Handle, kRxCommand) & kCommandBusy) == 0) return ADL_SUCCESS;
    (void)AdlOsDelayMicroseconds(kBusyPollUs);
  }
  return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error");
}

// Finds the receive association with this salt and key and removes it; false when none matches.
bool RemoveReceiveAssociation(AdlAdapterHandle *Handle, uint32_t OldSalt, const uint32_t *OldKey) {
  const uint32_t Count = _AdlGavraReadMac32(Handle, kRxCommand) >> kCountShift & kCountMask;
  for (uint32_t Index = 0; Index < Count; ++Index) {
    // The index field is replaced, not ORed into: whatever a completed read left there.
    _AdlGavraWriteMac32(Handle, kRxIndex, (_AdlGavraReadMac32(Handle, kRxIndex) & ~kIndexMask) | Index | kReadCommand);
    (void)AdlOsDelayMicroseconds(kSelectWaitUs);
    uint32_t Salt = ReadSecret(Handle, kRxSalt);
    const bool SameSalt = Salt == OldSalt;
    ClearSecret(&Salt, sizeof(Salt));
    if (!SameSalt) continue;
    bool Same = true;
    for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) {
      uint32_t Value = ReadSecret(Handle, kRxIpsecKey + 4 * Word);
      Same = Same && Value == OldKey[Word];
      ClearSecret(&Value, sizeof(Value));
    }
    if (!Same) continue;
    AdlDebugPrint(kSecurityTraceArea, "%s", "Found a match to delete from Rx SA entry\n");
    _AdlGavraWriteMac32(Handle, kRxCommand, _AdlGavraReadMac32(Handle, kRxCommand) & ~kCommandValid);
    return true;
  }
  return false;
}

// Adds the association to the receive table.
AdlStatus AddReceiveAssociation(AdlAdapterHandle *Handle, const AdlIpsecSaEntry &Entry) {
  const AdlStatus Status = WaitWhileBusy(Handle);
  if (Status != ADL_SUCCESS) return Status;
  WriteSecretWords(Handle, kRxIpsecKey, Entry.Key, ADL_IPSEC_KEY_WORDS);
  WriteSecret(Handle, kRxSalt, Entry.Salt);
  _AdlGavraWriteMac32(Handle, kRxSpi, ByteReversed(Entry.Spi));
  for (uint32_t Word = 0; Word < ADL_IPSEC_ADDRESS_WORDS; ++Word)
    _AdlGavraWriteMac32(Handle, kRxAddress + 4 * Word, ByteReversed(Entry.IpAddress[Word]));
  uint32_t Command = _AdlGavraReadMac32(Handle, kRxCommand);
  Command = Entry.Ipv6 != 0 ? Command | kCommandIpv6 : Command & ~kCommandIpv6;
  Command = Entry.Mode != 0 ? Command | kCommandModeSet : Command & ~kCommandModeSet;
  Command = Entry.Mode == kModeTwo ? Command | kCommandModeTwo : Command & ~kCommandModeTwo;
  _AdlGavraWriteMac32(Handle, kRxCommand, Command | kCommandValid);
  return ADL_SUCCESS;
}

// Programs association Index on both sides: 0, 1 when a removal found no receive association,
// or the timeout of the busy wait.
AdlStatus ProgramAssociation(AdlAdapterHandle *Handle, AdlIpsecSaEntry &Entry, uint32_t Index) {
  _AdlGavraWriteMac32(Handle, kTxIndex, (_AdlGavraReadMac32(Handle, kTxIndex) & ~kIndexMask) | Index);
  if (Entry.Remove == 1) {
    memset(Entry.Key, 0, sizeof(Entry.Key));
    Entry.Salt = 0;
  }
  uint32_t OldKey[ADL_IPSEC_KEY_WORDS] = {};
  for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) OldKey[Word] = ReadSecret(Handle, kTxIpsecKey + 4 * Word);
  WriteSecretWords(Handle, kTxIpsecKey, Entry.Key, ADL_IPSEC_KEY_WORDS);
  uint32_t OldSalt = ReadSecret(Handle, kTxSalt);
  WriteSecret(Handle, kTxSalt, Entry.Salt);

  AdlStatus Status = ADL_SUCCESS;
  if (Entry.Remove == 1) {
    if (!RemoveReceiveAssociation(Handle, OldSalt, OldKey)) {
      AdlDebugPrint(kSecurityTraceArea, "%s", "Error Found no match in Rx table\n");
      Status = kNoReceiveMatch;
    }
  } else {
    Status = AddReceiveAssociation(Handle, Entry);
  }
  ClearSecret(OldKey, sizeof(OldKey));
  ClearSecret(&OldSalt, sizeof(OldSalt));
  if (Status != ADL_SUCCESS) return Status;
  return WaitWhileBusy(Handle);
}

}  // namespace

AdlStatus _AdlGavraSetMaclokDefaults(AdlAdapterHandle *Handle) {
  AdlMaclokConfiguration &Config = Handle->MaclokSettings;
  memset(&Config, 0, sizeof(Config));
  // No key: a built-in one would be known to everyone. The caller brings the keys.
  Config.TransmitPacketNumber[0] = 1;
  Config.TransmitPacketNumber[1] = 1;
  Config.TransmitSaFlag = 1;
  Config.ReceiveSaFlag = 1;
  Config.ReceiveAssociationNumber = 0;
  Config.TransmitThreshold = 0xFFFFFF;
  Config.ReceivePortIdentifier = 0;
  Config.ReceiveMode = 2;
  Config.TransmitMode = 2;
  Config.AlwaysIncludeSci = 1;
  Config.ReceiveControlA = 0;
  Config.ReceiveControlB = 1;
  Config.KeepCurrentSettings = 0;
  uint8_t Mac[ADL_MAC_ADDRESS_SIZE] = {};
  (void)AdlReadAdapterMacAddress(Handle, Mac);
  Config.ReceiveSciLow = (uint32_t)Mac[0] | (uint32_t)Mac[1] << 8 | (uint32_t)Mac[2] << 16 | (uint32_t)Mac[3] << 24;
  Config.ReceiveSciHigh = (uint32_t)Mac[4] | (uint32_t)Mac[5] << 8;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetupMaclok(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable) {
  if (ResetDefaults == 1) (void)_AdlGavraSetMaclokDefaults(Handle);
  const AdlMaclokConfiguration &Config = Handle->MaclokSettings;
  if (Enable == 1 && Config.KeepCurrentSettings == 0) {
    // Encrypting with an all-zero key protects nothing: refuse before a register is touched.
    if (AllZero(Config.TransmitKey, ADL_IPSEC_KEY_WORDS) || AllZero(Config.ReceiveKey, ADL_IPSEC_KEY_WORDS)) {
      return _AdlGavraError(ADL_GAVRA_ERROR_CONFIGURATION, "Configuration failed");
    }
    AdlDebugPrint(kSecurityTraceArea, "%s", "Initializing Maclok configuration settings:\n");
    NarrowedTrace Narrowed;
    const uint32_t Type = _AdlGavraType(Handle);
    if (Type == ADL_GAVRA_SXBLAN || Type == ADL_GAVRA_SX_DORN) (void)_AdlGavraSetJumboFrameWorkaround(Handle, 0);
    if (Handle->DeviceId == kDeviceF0FC)
      _AdlGavraWriteMac32(Handle, kCtrlExt, _AdlGavraReadMac32(Handle, kCtrlExt) & ~kCtrlExtBit12);
    // The station address stays the caller's: the engine takes its channel identifier from it.
    ProgramMaclokTransmit(Handle, Config);
    ProgramMaclokReceive(Handle, Config);
    Narrowed.Restore();
    AdlDebugPrint(kSecurityTraceArea, "%s", "Maclok initialization complete.\n");
  } else if (Enable == 0) {
    _AdlGavraWriteMac32(Handle, kTxControl, _AdlGavraReadMac32(Handle, kTxControl) & ~kTxModeMask);
    _AdlGavraWriteMac32(Handle, kRxControl, _AdlGavraReadMac32(Handle, kRxControl) & ~kRxModeMask);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetIpsecEnable(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  uint32_t Control = _AdlGavraReadMac32(Handle, kIpsecControl);
  Control = Transmit == 1 ? Control | kControlTransmit : Control & ~kControlTransmit;
  Control = Receive == 1 ? Control | kControlReceive : Control & ~kControlReceive;
  return AdlWriteMacRegister32(Handle, kIpsecControl, Control);
}

AdlStatus _AdlGavraSetupIpsec(AdlAdapterHandle *Handle, uint8_t ResetDefaults, uint8_t Enable) {
  if (_AdlGavraType(Handle) != kIpsecMacType) return Enable != 0 ? NotSupported() : ADL_SUCCESS;
  if (ResetDefaults == 1) (void)_AdlInitializeIpsecSaTable(Handle);
  if (Enable == 0) {
    (void)_AdlGavraSetIpsecEnable(Handle, 0, 0);
    return ADL_SUCCESS;
  }
  AdlIpsecSaTable &Table = Handle->IpsecSaHeader;
  if (Enable != 1 || Table.SkipSetup != 0) return ADL_SUCCESS;

  AdlDebugPrint(kSecurityTraceArea, "%s", "Initializing IpSec configuration settings:\n");
  NarrowedTrace Narrowed;
  (void)_AdlGavraSetIpsecEnable(Handle, Table.TransmitEnable == 1 ? 1 : 0, Table.ReceiveEnable == 1 ? 1 : 0);
  if (Table.ClearTablesFirst == 1)
    _AdlGavraWriteMac32(Handle, kIpsecControl, _AdlGavraReadMac32(Handle, kIpsecControl) | kControlClearTables);

  // The handle's array holds AdlGetMaxIpsecSaCount entries: never walk past it.
  uint32_t Count = Table.Entries == nullptr ? 0 : AdlGetMaxIpsecSaCount(Handle);
  if (Count > kMaxAssociations) Count = kMaxAssociations;
  for (uint32_t Index = 0; Index < Count && !AllZero(Table.Entries[Index].Key, ADL_IPSEC_KEY_WORDS); ++Index) {
    const AdlStatus Status = ProgramAssociation(Handle, Table.Entries[Index], Index);
    if (Status != ADL_SUCCESS) return Status;
  }
  Narrowed.Restore();
  AdlDebugPrint(kSecurityTraceArea, "%s", "IPSec initialization complete.\n");
  return ADL_SUCCESS;
}
