// The 10 GbE module's IPsec set-up: the handle's security-association table programmed into the
// controller's transmit SA table and the receive IP, SPI and key tables through their staging
// registers and index commands, the enable bits, the table clear and the two IPsec slots. Keys
// and salts are secrets: they reach the staging registers through the withheld register path
// and are never traced.
#include <cstring>

#include "adapters/module3/xarn_i.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

// The security block.
constexpr uint32_t kSecurityTxControl = 0x8800, kSecurityTxBuffer = 0x8808, kSecurityRxControl = 0x8D00;
constexpr uint32_t kSecurityIpsec = 4, kSecurityTxBufferIpsec = 0x15;

// Transmit SA table.
constexpr uint32_t kTxIndex = 0x8900, kTxSalt = 0x8904, kTxKey = 0x8908;
// Receive tables.
constexpr uint32_t kRxIndex = 0x8E00, kRxAddress = 0x8E04, kRxSpi = 0x8E14, kRxIpIndex = 0x8E18;
constexpr uint32_t kRxKey = 0x8E1C, kRxSalt = 0x8E2C, kRxMode = 0x8E30;

constexpr uint32_t kEnable = 0x1;
constexpr uint32_t kIndexShift = 3, kIndexField = 0x1FF8, kTableField = 0x6;
constexpr uint32_t kStoreCommand = 0x80000000u, kLoadCommand = 0x40000000u;
// A table command has no failure of its own: 10000 polls 10 us apart, then a trace line.
constexpr uint32_t kCommandPolls = 10000, kCommandPollUs = 10;

constexpr uint32_t kModeValid = 0x1, kModeSet = 0x4, kModeTwo = 0x8, kModeIpv6 = 0x10;
constexpr uint32_t kEntryModeTwo = 2;

constexpr uint32_t kTraceArea = 0x18, kTraceNarrowed = 0x4, kTraceCommands = 0x20;

uint32_t ByteReversed(uint32_t Value) { return __builtin_bswap32(Value); }

void WriteSecret(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  (void)AdlWriteMacRegister32Withheld(Handle, Offset, Value);
}

bool KeyIsZero(const AdlIpsecSaEntry &Entry) {
  return (Entry.Key[0] | Entry.Key[1] | Entry.Key[2] | Entry.Key[3]) == 0;
}

// One index command: the index (and table) into the index register with the command bit, then
// the wait for the bit to clear.
void IndexCommand(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Index, uint32_t Table, uint32_t Command,
                  const char *Incomplete) {
  uint32_t Value = _AdlXarnReadMac32(Handle, Register) & ~kIndexField;
  if (Register == kRxIndex) Value &= ~kTableField;
  Value |= ((Index << kIndexShift) & kIndexField) | (Table & kTableField) | Command;
  _AdlXarnWriteMac32(Handle, Register, Value);
  for (uint32_t Poll = 0; Poll < kCommandPolls; ++Poll) {
    const bool Done = (_AdlXarnReadMac32(Handle, Register) & Command) == 0;
    (void)AdlOsDelayMicroseconds(kCommandPollUs);
    if (Done) return;
  }
  AdlDebugPrint(kTraceCommands, "%s", Incomplete);
}

void ReadAddress(AdlAdapterHandle *Handle, uint32_t *Words) {
  for (uint32_t Word = 0; Word < ADL_IPSEC_ADDRESS_WORDS; ++Word)
    Words[Word] = ByteReversed(_AdlXarnReadMac32(Handle, kRxAddress + 4 * Word));
}

bool SameAddress(const uint32_t *Words, const AdlIpsecSaEntry &Entry) {
  return memcmp(Words, Entry.IpAddress, sizeof(Entry.IpAddress)) == 0;
}

// Looks the entry's address up in the IP table: its index, or ADL_XARN_IPSEC_IP_ENTRIES without a
// match; FirstFree (when asked for) gets the first entry whose address is all zero, or
// ADL_XARN_IPSEC_IP_ENTRIES when none is.
uint32_t FindAddress(AdlAdapterHandle *Handle, const AdlIpsecSaEntry &Entry, uint32_t *FirstFree) {
  if (FirstFree != nullptr) *FirstFree = ADL_XARN_IPSEC_IP_ENTRIES;
  for (uint32_t Index = 0; Index < ADL_XARN_IPSEC_IP_ENTRIES; ++Index) {
    AdlIpSecLoadRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_IP);
    uint32_t Words[ADL_IPSEC_ADDRESS_WORDS] = {};
    ReadAddress(Handle, Words);
    if (SameAddress(Words, Entry)) return Index;
    const bool Free = (Words[0] | Words[1] | Words[2] | Words[3]) == 0;
    if (Free && FirstFree != nullptr && *FirstFree == ADL_XARN_IPSEC_IP_ENTRIES) *FirstFree = Index;
  }
  return ADL_XARN_IPSEC_IP_ENTRIES;
}

void WriteAddress(AdlAdapterHandle *Handle, const uint32_t *Words, uint32_t Index, bool WithIndex) {
  for (uint32_t Word = 0; Word < ADL_IPSEC_ADDRESS_WORDS; ++Word)
    _AdlXarnWriteMac32(Handle, kRxAddress + 4 * Word, ByteReversed(Words[Word]));
  if (WithIndex) _AdlXarnWriteMac32(Handle, kRxIpIndex, Index);
  AdlIpSecStoreRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_IP);
}

void WriteSpi(AdlAdapterHandle *Handle, uint32_t Spi, uint32_t Index) {
  _AdlXarnWriteMac32(Handle, kRxSpi, ByteReversed(Spi));
  AdlIpSecStoreRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_SPI);
}

// The key entry at Index from the association, or cleared.
void _AdlXarnWriteIpsecRxKey(AdlAdapterHandle *Handle, const AdlIpsecSaEntry &Entry, uint32_t Index, bool Clear) {
  for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) WriteSecret(Handle, kRxKey + 4 * Word, Clear ? 0 : Entry.Key[Word]);
  WriteSecret(Handle, kRxSalt, Clear ? 0 : Entry.Salt);
  if (Clear) {
    _AdlXarnWriteMac32(Handle, kRxMode, 0);
  } else {
    uint32_t Mode = _AdlXarnReadMac32(Handle, kRxMode);
    Mode = Entry.Ipv6 != 0 ? Mode | kModeIpv6 : Mode & ~kModeIpv6;
    Mode = Entry.Mode != 0 ? Mode | kModeSet : Mode & ~kModeSet;
    Mode = Entry.Mode == kEntryModeTwo ? Mode | kModeTwo : Mode & ~kModeTwo;
    _AdlXarnWriteMac32(Handle, kRxMode, Mode | kModeValid);
  }
  AdlIpSecStoreRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_KEY);
}

// SPI entry Index as the table holds it: its SPI (in the association's byte order) and IP index.
void LoadSpi(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Spi, uint32_t *IpIndex) {
  AdlIpSecLoadRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_SPI);
  *Spi = ByteReversed(_AdlXarnReadMac32(Handle, kRxSpi));
  *IpIndex = _AdlXarnReadMac32(Handle, kRxIpIndex);
}

AdlStatus NotEnoughSpace() { return _AdlXarnError(ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space"); }

AdlStatus AddReceive(AdlAdapterHandle *Handle, const AdlIpsecSaEntry &Entry) {
  uint32_t FirstFree = ADL_XARN_IPSEC_IP_ENTRIES;
  uint32_t IpIndex = FindAddress(Handle, Entry, &FirstFree);
  const bool Existed = IpIndex < ADL_XARN_IPSEC_IP_ENTRIES;
  if (!Existed) {
    // A new address goes where no address is: entries that live associations point at stay.
    if (FirstFree >= ADL_XARN_IPSEC_IP_ENTRIES) {
      AdlDebugPrint(kTraceArea, "%s", "Ipaddress table is full. No more IP addresses will be added.\n");
      return NotEnoughSpace();
    }
    IpIndex = FirstFree;
    WriteAddress(Handle, Entry.IpAddress, IpIndex, true);
  }

  for (uint32_t Index = 0; Index < ADL_XARN_IPSEC_SA_COUNT; ++Index) {
    uint32_t Spi = 0, EntryIpIndex = 0;
    LoadSpi(Handle, Index, &Spi, &EntryIpIndex);
    if (EntryIpIndex != IpIndex) continue;
    // Another live association's entry (a non-zero SPI) is never taken over, whatever address it
    // points at; a free entry that still carries this IP index may be.
    if (Spi != Entry.Spi && (Existed || Spi != 0)) continue;
    if (Spi != Entry.Spi) WriteSpi(Handle, Entry.Spi, Index);
    _AdlXarnWriteIpsecRxKey(Handle, Entry, Index, false);
    return ADL_SUCCESS;
  }

  const uint32_t Free = _AdlXarnFindFreeIpsecSpiEntry(Handle);
  if (Free >= ADL_XARN_IPSEC_SA_COUNT) return NotEnoughSpace();
  _AdlXarnWriteMac32(Handle, kRxIpIndex, IpIndex);
  WriteSpi(Handle, Entry.Spi, Free);
  _AdlXarnWriteIpsecRxKey(Handle, Entry, Free, false);
  return ADL_SUCCESS;
}

AdlStatus RemoveReceive(AdlAdapterHandle *Handle, const AdlIpsecSaEntry &Entry) {
  const uint32_t IpIndex = FindAddress(Handle, Entry, nullptr);
  if (IpIndex >= ADL_XARN_IPSEC_IP_ENTRIES) return ADL_SUCCESS;

  // The association's own entries go first; the address goes only when no association in use
  // still points at it, so removing an SPI the table never held leaves a live one's address. A
  // free SPI entry keeps the IP index it last had (0 when never used) and does not count.
  bool Used = false;
  for (uint32_t Index = 0; Index < ADL_XARN_IPSEC_SA_COUNT; ++Index) {
    uint32_t Spi = 0, EntryIpIndex = 0;
    LoadSpi(Handle, Index, &Spi, &EntryIpIndex);
    if (EntryIpIndex != IpIndex || Spi == 0) continue;
    if (Spi != Entry.Spi) {
      Used = true;
      continue;
    }
    const AdlIpsecSaEntry Cleared = {};
    WriteSpi(Handle, Cleared.Spi, Index);
    _AdlXarnWriteIpsecRxKey(Handle, Cleared, Index, true);
  }
  if (!Used) {
    const uint32_t Zero[ADL_IPSEC_ADDRESS_WORDS] = {};
    WriteAddress(Handle, Zero, IpIndex, false);
  }
  return ADL_SUCCESS;
}

// Association Index on both sides.
AdlStatus ProgramAssociation(AdlAdapterHandle *Handle, AdlIpsecSaEntry &Entry, uint32_t Index) {
  if (Entry.Remove == 1) {
    memset(Entry.Key, 0, sizeof(Entry.Key));
    Entry.Salt = 0;
  }
  for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) WriteSecret(Handle, kTxKey + 4 * Word, Entry.Key[Word]);
  WriteSecret(Handle, kTxSalt, Entry.Salt);
  AdlIpSecStoreTxSaTableEntry(Handle, Index);
  if (Entry.Remove == 1) return RemoveReceive(Handle, Entry);
  if (Entry.Remove == 0) return AddReceive(Handle, Entry);
  return ADL_SUCCESS;
}

}  // namespace

void AdlIpSecStoreTxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index) {
  IndexCommand(Handle, kTxIndex, Index, 0, kStoreCommand, "Write Incomplete in AdlIpSecStoreTxSaTableEntry function");
}

void AdlIpSecStoreRxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Table) {
  IndexCommand(Handle, kRxIndex, Index, Table, kStoreCommand, "Write Incomplete in AdlIpSecStoreRxSaTableEntry function");
}

void AdlIpSecLoadRxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index, uint32_t Table) {
  IndexCommand(Handle, kRxIndex, Index, Table, kLoadCommand, "Read Incomplete in AdlIpSecLoadRxSaTableEntry function");
}

void AdlIpSecLoadTxSaTableEntry(AdlAdapterHandle *Handle, uint32_t Index) {
  IndexCommand(Handle, kTxIndex, Index, 0, kLoadCommand, "Read Incomplete in AdlIpSecLoadTxSaTableEntry function");
}

AdlStatus _AdlXarnSetIpsecEnable(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  const uint32_t Tx = _AdlXarnReadMac32(Handle, kTxIndex);
  _AdlXarnWriteMac32(Handle, kTxIndex, Transmit == 1 ? Tx | kEnable : Tx & ~kEnable);
  const uint32_t Rx = _AdlXarnReadMac32(Handle, kRxIndex);
  _AdlXarnWriteMac32(Handle, kRxIndex, Receive == 1 ? Rx | kEnable : Rx & ~kEnable);
  return ADL_SUCCESS;
}

void _AdlXarnClearIpsecTables(AdlAdapterHandle *Handle) {
  const uint32_t Zero[ADL_IPSEC_ADDRESS_WORDS] = {};
  for (uint32_t Index = 0; Index < ADL_XARN_IPSEC_IP_ENTRIES; ++Index) WriteAddress(Handle, Zero, Index, false);
  const uint32_t Count = AdlGetMaxIpsecSaCount(Handle);
  for (uint32_t Index = 0; Index < Count; ++Index) {
    WriteSpi(Handle, 0, Index);
    _AdlXarnWriteMac32(Handle, kRxMode, _AdlXarnReadMac32(Handle, kRxMode) & ~kModeValid);
    for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) WriteSecret(Handle, kRxKey + 4 * Word, 0);
    WriteSecret(Handle, kRxSalt, 0);
    AdlIpSecStoreRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_KEY);
    WriteSecret(Handle, kTxSalt, 0);
    for (uint32_t Word = 0; Word < ADL_IPSEC_KEY_WORDS; ++Word) WriteSecret(Handle, kTxKey + 4 * Word, 0);
    AdlIpSecStoreTxSaTableEntry(Handle, Index);
  }
}

uint32_t _AdlXarnFindFreeIpsecSpiEntry(AdlAdapterHandle *Handle) {
  for (uint32_t Index = 0; Index < ADL_XARN_IPSEC_SA_COUNT; ++Index) {
    AdlIpSecLoadRxSaTableEntry(Handle, Index, ADL_XARN_IPSEC_TABLE_SPI);
    if (_AdlXarnReadMac32(Handle, kRxSpi) == 0) return Index;
  }
  return ADL_XARN_IPSEC_SA_COUNT;
}

AdlStatus _AdlXarnSetupIpsec(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  const uint32_t Type = _AdlXarnType(Handle);
  if (Type < ADL_XARN_XVBE || Type >= ADL_XARN_VF)
    return Enable != 0 ? _AdlXarnError(ADL_ERROR_FEATURE_NOT_SUPPORTED, "The adapter does not support this feature")
                       : ADL_SUCCESS;
  if (ApplyDefaults == 1) (void)_AdlInitializeIpsecSaTable(Handle);
  if (Enable == 0) return _AdlXarnSetIpsecEnable(Handle, 0, 0);
  if (Enable != 1) return ADL_SUCCESS;

  _AdlXarnWriteMac32(Handle, kSecurityTxControl, kSecurityIpsec);
  _AdlXarnWriteMac32(Handle, kSecurityTxBuffer, kSecurityTxBufferIpsec);
  _AdlXarnWriteMac32(Handle, kSecurityRxControl, 0);
  AdlIpsecSaTable &Table = Handle->IpsecSaHeader;
  if (Table.SkipSetup != 0) return ADL_SUCCESS;

  AdlDebugPrint(kTraceArea, "%s", "Initializing IpSec configuration settings:\n");
  uint32_t Position = 0;
  const bool Pushed = AdlDebugPushMaskIf(kTraceArea, kTraceNarrowed, &Position, false) == ADL_SUCCESS && Position != 0;
  (void)_AdlXarnSetIpsecEnable(Handle, Table.TransmitEnable, Table.ReceiveEnable);
  if (Table.ClearTablesFirst == 1) _AdlXarnClearIpsecTables(Handle);

  AdlStatus Status = ADL_SUCCESS;
  // The handle's array holds AdlGetMaxIpsecSaCount entries: never walk past it.
  uint32_t Count = Table.Entries == nullptr ? 0 : AdlGetMaxIpsecSaCount(Handle);
  if (Count > ADL_XARN_IPSEC_SA_COUNT) Count = ADL_XARN_IPSEC_SA_COUNT;
  for (uint32_t Index = 0; Index < Count && !KeyIsZero(Table.Entries[Index]); ++Index)
    Status = ProgramAssociation(Handle, Table.Entries[Index], Index);
  // The narrowed mask need not hold the area any more, so it is popped by its own pairing.
  if (Pushed) (void)AdlDebugPopMask();
  return Status;
}

uint32_t _AdlXarnGetMaxIpsecSaCount(AdlAdapterHandle *Handle) {
  return _AdlXarnType(Handle) < ADL_XARN_XVBE ? 0 : ADL_XARN_IPSEC_SA_COUNT;
}

uint32_t _AdlXarnGetFreeIpsecSaIndex(AdlAdapterHandle *Handle) {
  const AdlIpsecSaEntry *Entries = Handle->IpsecSaHeader.Entries;
  const uint32_t Count = AdlGetMaxIpsecSaCount(Handle);
  if (Entries == nullptr) return 0;
  for (uint32_t Index = 0; Index < Count; ++Index) {
    if (KeyIsZero(Entries[Index]) && Entries[Index].Salt == 0) return Index + 1;
  }
  return Count;
}
