/*
 * Gathers adapter helpers built on the handle: register reads that return values, 16-bit PCI
 * configuration access, a locked indirect register window through configuration space, paged PHY
 * access, MSI and MSI-X discovery in a copy of configuration space, virtual-function MAC
 * addresses, IPsec placeholder setup and context building, and API entry points that check the
 * handle and then dispatch through Handle->Operations. The window calls share
 * Handle->CsrWindowLock and three window fields, all of which must be nonzero before any transfer.
 * The IPsec helpers share Handle->IpsecSaHeader: _AdlSetCurrentIpsecSa stores the current index,
 * _AdlGetCurrentIpsecSa checks it against the table and copies the entry, and
 * _AdlBuildIpsecContext reads that entry to fill a context descriptor. The dispatching calls
 * answer a missing operation with AdlNotImplemented.
 */
#include "src/device_helpers.h"

#include <cstdlib>
#include <cstring>

#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/pciexp_i.h"

namespace {

// The status that the dispatching entry points return when AdlIsHandleValid rejects the handle.
AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

// Passes this file's name and this line to AdlIsHandleValid, so every rejection made through this
// helper is reported at this line, not at the caller's.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// What a configuration read that failed leaves: all ones, as a bus answers for no device.
constexpr uint16_t kFailedConfigRead = 0xFFFFu;

// The key of the placeholder association when "ZR_IPSEC_SA_KEY" does not give one: a test
// pattern, never a key in service.
constexpr uint8_t kDefaultIpsecKey[ADL_IPSEC_KEY_SIZE] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                           0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
// The placeholder association's last IP address word (the rest 0) and its SPI; its mode is 0.
constexpr uint32_t kIpsecPlaceholderAddressLast = 0xFFFFFFFFu;
constexpr uint32_t kIpsecPlaceholderSpi = 1u;

// Header of the default table: a value of 1, association 0 current, transmit and receive on.
constexpr uint16_t kIpsecHeaderValue = 1;

// Converts one ASCII hex digit of either case to its value from 0 to 15; any other character
// returns false and leaves Nibble untouched.
bool HexDigit(char Digit, uint8_t *Nibble) {
  if (Digit >= '0' && Digit <= '9') {
    *Nibble = (uint8_t)(Digit - '0');
  } else if (Digit >= 'a' && Digit <= 'f') {
    *Nibble = (uint8_t)(Digit - 'a' + 10);
  } else if (Digit >= 'A' && Digit <= 'F') {
    *Nibble = (uint8_t)(Digit - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

// The whole configuration space through the PCI Express window; null when no memory is left.
uint32_t *ReadConfigurationCopy(AdlAdapterHandle *Handle) {
  // The caller owns the buffer and frees it with AdlOsFreeMemory; the read's status is dropped,
  // and only a failed allocation yields null.
  uint32_t *Copy = (uint32_t *)AdlOsAllocateMemory(PCIEXP_CONFIG_SPACE_SIZE, __FILE__, __LINE__);
  if (Copy != nullptr) (void)adlgetPciExdevInfo(Handle->DeviceLocation, Copy, PCIEXP_CONFIG_DWORDS);
  return Copy;
}

}  // namespace

// Register and configuration access.

uint32_t AdlReadRegister32Value(AdlAdapterHandle *Handle, uint32_t Offset) {
  // A failed read returns 0, the same value as a register that holds 0.
  uint32_t Value = 0;
  if (AdlReadMacRegister32(Handle, Offset, &Value) != ADL_SUCCESS) return 0;
  return Value;
}

// Reads the low dword at Offset and the high dword at Offset + 4 as two separate reads; a low of
// 0x11223344 and a high of 0x00000001 give 0x0000000111223344, and a half whose read fails counts
// as 0.
uint64_t AdlReadRegister64Value(AdlAdapterHandle *Handle, uint32_t Offset) {
  const uint64_t Low = AdlReadRegister32Value(Handle, Offset);
  const uint64_t High = AdlReadRegister32Value(Handle, Offset + 4);
  return High << 32 | Low;
}

// A null handle or a failed read both give all ones, as described for kFailedConfigRead.
uint16_t AdlReadPciConfig16ByHandle(AdlAdapterHandle *Handle, uint32_t ByteOffset) {
  uint8_t Bytes[2] = {0xFF, 0xFF};
  if (Handle == nullptr) return kFailedConfigRead;
  if (AdlReadPciConfigRange(Handle->DeviceLocation, ByteOffset, sizeof(Bytes), Bytes) != ADL_SUCCESS) {
    return kFailedConfigRead;
  }
  // Configuration space is little-endian, so the first byte is the low one: bytes {0x34, 0x12}
  // give 0x1234.
  return (uint16_t)(Bytes[1] << 8 | Bytes[0]);
}

// Only the handle is checked for null; the offset and value go unchanged to AdlWritePciConfig16
// for the handle's device.
AdlStatus AdlWritePciConfig16ByHandle(AdlAdapterHandle *Handle, uint32_t ByteOffset, uint16_t Value) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  return AdlWritePciConfig16(Handle->DeviceLocation, ByteOffset, Value);
}

// The register window in configuration space: select the register with the enable bit, move the
// value through the data dword, then deselect. A failed step skips the later ones.

namespace {

// What a pass through the window says about itself: reads and writes trace under their own mask
// and with their own texts (the write's misspelling is the system's own).
struct CsrWindowTexts {
  uint32_t Mask;
  // The format used when moving the data dword fails; it receives the offset and the status.
  const char *Transfer;
  // The format used when deselecting fails; it receives only the status.
  const char *Clear;
};
constexpr CsrWindowTexts kCsrRead = {ADL_DEBUG_MASK_MAC_READ, "Reading the CSR register #%08X value failed (#%08X)\n",
                                     "Clearing PCI I/O enable flag failed (#%08X)\n"};
constexpr CsrWindowTexts kCsrWrite = {ADL_DEBUG_MASK_MAC_WRITE,
                                      "Setting new value for the CSR register #%08X failed (#%08X)\n",
                                      "Clearing PCI I/O enable flag flaied (#%08X)\n"};

// Read sets the direction: true reads the data dword into *Value, and false writes *Value to it.
// Texts chooses only the trace mask and wording.
AdlStatus CsrWindowTransfer(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value, bool Read,
                            const CsrWindowTexts &Texts) {
  // The lock spans the whole select, transfer and deselect sequence, so two threads cannot
  // interleave their use of the shared address register.
  AdlOsAcquireLock(&Handle->CsrWindowLock);
  // If any of the three window fields is still 0, the window was never set up; the lock is
  // released before this early return.
  if (Handle->CsrWindowAddressRegister == 0 || Handle->CsrWindowDataRegister == 0 || Handle->CsrWindowEnableBit == 0) {
    AdlDebugPrint(Texts.Mask, "%s", "Improper PCI I/O registers configuration\n");
    AdlOsReleaseLock(&Handle->CsrWindowLock);
    return ADL_INVALID_PARAMETER;
  }
  const AdlDeviceLocation Location = Handle->DeviceLocation;
  // With an enable bit of 0x80000000, offset 0x100 is selected by writing 0x80000100 and later
  // deselected by writing 0x00000100.
  AdlStatus Status =
      AdlWritePciConfig32(Location, Handle->CsrWindowAddressRegister, Offset | Handle->CsrWindowEnableBit);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(Texts.Mask, "Setting address for the CSR register #%08X failed (#%08X)\n", (unsigned)Offset,
                  (unsigned)Status);
  } else {
    Status = Read ? AdlReadPciConfig32(Location, Handle->CsrWindowDataRegister, Value)
                  : AdlWritePciConfig32(Location, Handle->CsrWindowDataRegister, *Value);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(Texts.Mask, Texts.Transfer, (unsigned)Offset, (unsigned)Status);
    } else {
      Status = AdlWritePciConfig32(Location, Handle->CsrWindowAddressRegister, Offset & ~Handle->CsrWindowEnableBit);
      if (Status != ADL_SUCCESS) {
        AdlDebugPrint(Texts.Mask, Texts.Clear, (unsigned)Status);
      }
    }
  }
  AdlOsReleaseLock(&Handle->CsrWindowLock);
  // Returns the status of the last step tried, which is the failing step when one fails.
  return Status;
}

}  // namespace

AdlStatus _AdlReadCsrThroughPciIo(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // Value is checked here because the read stores through it.
  if (Handle == nullptr || Value == nullptr) return ADL_INVALID_PARAMETER;
  return CsrWindowTransfer(Handle, Offset, Value, true, kCsrRead);
}

AdlStatus _AdlWriteCsrThroughPciIo(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  // The shared helper takes a pointer in both directions, so the write passes the address of its
  // own copy of Value.
  return CsrWindowTransfer(Handle, Offset, &Value, false, kCsrWrite);
}

// Paged PHY access.

AdlStatus AdlReadPhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value) {
  // The page is placed above the register bits and the result is cut to 16 bits. With a shift of 5
  // and a mask of 0x1F, page 2 and register 0x13 give 0x53; page bits shifted past bit 15 are
  // dropped.
  const uint32_t Number = (uint16_t)(Page << ADL_PHY_PAGE_SHIFT | (Register & ADL_PHY_REGISTER_MASK));
  return AdlReadPhyRegister16(Handle, Number, Value);
}

AdlStatus AdlWritePhyRegisterPaged(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value) {
  const uint32_t Number = (uint16_t)(Page << ADL_PHY_PAGE_SHIFT | (Register & ADL_PHY_REGISTER_MASK));
  return AdlWritePhyRegister16(Handle, Number, Value);
}

// MSI and MSI-X, found in a copy of the whole configuration space.

AdlStatus _AdlGenericGetMsiInfo(AdlAdapterHandle *Handle, uint32_t *CapabilityOffset, uint8_t *Present) {
  // The outputs are cleared before the handle check, so a null handle or a failed allocation still
  // returns ADL_SUCCESS, with Present 0 and offset 0.
  if (CapabilityOffset == nullptr || Present == nullptr) return ADL_INVALID_PARAMETER;
  *CapabilityOffset = 0;
  *Present = 0;
  if (Handle == nullptr) return ADL_SUCCESS;
  uint32_t *Copy = ReadConfigurationCopy(Handle);
  if (Copy == nullptr) return ADL_SUCCESS;
  // The capability search is given CapabilityOffset to fill; a non-null answer means MSI is
  // present.
  if (AdlFindPciCapabilityInBuffer((uint8_t *)Copy, ADL_PCI_CAPABILITY_MSI, CapabilityOffset) != nullptr) *Present = 1;
  AdlOsFreeMemory(Copy, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

AdlStatus _AdlGenericGetMsixInfo(AdlAdapterHandle *Handle, uint32_t *VectorMask, uint64_t *TableAddress,
                                 uint32_t *TableOffset, uint32_t *CapabilityOffset, uint8_t *Present) {
  // All five outputs are required, and they are zeroed before the handle check, as in the MSI
  // query.
  if (VectorMask == nullptr || TableAddress == nullptr || TableOffset == nullptr || CapabilityOffset == nullptr ||
      Present == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  *Present = 0;
  *VectorMask = 0;
  *CapabilityOffset = 0;
  *TableAddress = 0;
  *TableOffset = 0;
  if (Handle == nullptr) return ADL_SUCCESS;
  uint32_t *Copy = ReadConfigurationCopy(Handle);
  if (Copy == nullptr) return ADL_SUCCESS;
  // The bound keeps the table register dword inside the copied configuration space before memcpy
  // reads it.
  if (AdlFindPciCapabilityInBuffer((uint8_t *)Copy, ADL_PCI_CAPABILITY_MSIX, CapabilityOffset) != nullptr &&
      *CapabilityOffset + ADL_MSIX_TABLE_REGISTER_OFFSET + sizeof(uint32_t) <= PCIEXP_CONFIG_SPACE_SIZE) {
    uint32_t TableRegister;
    memcpy(&TableRegister, (uint8_t *)Copy + *CapabilityOffset + ADL_MSIX_TABLE_REGISTER_OFFSET, sizeof(TableRegister));
    // The bits under ADL_MSIX_BIR_MASK name the BAR that holds the table; the remaining bits are
    // the table's offset within that BAR.
    const uint32_t Bir = TableRegister & ADL_MSIX_BIR_MASK;
    const uint32_t Bar = Copy[ADL_PCI_BAR0_DWORD + Bir];
    uint64_t Base = Bar & ~ADL_PCI_BAR_FLAG_MASK;
    // A nonzero type field marks a 64-bit BAR, whose next dword is the upper half; for example, a
    // next dword of 0x00000001 puts 1 in bit 32 of Base.
    if ((Bar & ADL_PCI_BAR_TYPE_MASK) != 0) Base |= (uint64_t)Copy[ADL_PCI_BAR0_DWORD + Bir + 1] << 32;
    *TableAddress = Base;
    *TableOffset = TableRegister & ~ADL_MSIX_BIR_MASK;
    *Present = 1;
    *VectorMask = AdlGetInterruptVectorMask(Handle);
  }
  AdlOsFreeMemory(Copy, __FILE__, __LINE__);
  return ADL_SUCCESS;
}

// Returns ADL_SUCCESS or ADL_INVALID_PARAMETER as a plain uint32_t; Number may reach
// ADL_MAX_VIRTUAL_FUNCTION_NUMBER itself.
uint32_t _AdlGenerateVfMacAddress(const uint8_t *ParentAddress, uint32_t Number, uint8_t *Address) {
  if (Number > ADL_MAX_VIRTUAL_FUNCTION_NUMBER || Address == nullptr || ParentAddress == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  memcpy(Address, ParentAddress, ADL_MAC_ADDRESS_SIZE);
  // Only the byte at ADL_VF_MAC_BYTE changes, and the sum wraps within that byte: 0xFE plus 3
  // gives 0x01, with no carry into other bytes.
  Address[ADL_VF_MAC_BYTE] = (uint8_t)(Address[ADL_VF_MAC_BYTE] + Number);
  return ADL_SUCCESS;
}

// IPsec and offload defaults.

void _AdlGetIpsecPlaceholderKey(uint8_t Key[ADL_IPSEC_KEY_SIZE]) {
  // The default is copied first, so Key holds a usable value whether the variable is absent or
  // malformed.
  memcpy(Key, kDefaultIpsecKey, ADL_IPSEC_KEY_SIZE);
  const char *Text = getenv(ADL_IPSEC_SA_KEY_VARIABLE);
  if (Text == nullptr) return;
  uint8_t Parsed[ADL_IPSEC_KEY_SIZE] = {};
  // The length must match exactly; a shorter or longer text keeps the default and is not parsed.
  bool Good = strlen(Text) == ADL_IPSEC_SA_KEY_DIGITS;
  for (uint32_t Index = 0; Good && Index < ADL_IPSEC_SA_KEY_DIGITS; ++Index) {
    uint8_t Nibble = 0;
    Good = HexDigit(Text[Index], &Nibble);
    // Two digits fill one byte, the first as the high nibble: "A5" gives 0x0A after the first
    // digit and 0xA5 after the second.
    Parsed[Index / 2] = (uint8_t)(Parsed[Index / 2] << 4 | Nibble);
  }
  if (Good) {
    memcpy(Key, Parsed, ADL_IPSEC_KEY_SIZE);
  } else {
    // The value itself is a key: the warning names the variable only.
    AdlOsPrintDebugString("Env. variable IPsec SA key incorrect, 32 hexadecimal digits should be used!\n");
  }
  // Parsed may hold key bytes, so it is wiped before the function returns on either path.
  memset(Parsed, 0, sizeof(Parsed));
}

AdlStatus _AdlInitializeIpsecSaTable(AdlAdapterHandle *Handle) {
  const uint32_t Count = AdlGetMaxIpsecSaCount(Handle);
  // The product is formed in 64 bits, so a size that would overflow 32 bits is refused instead of
  // wrapping.
  const uint64_t Bytes = (uint64_t)Count * sizeof(AdlIpsecSaEntry);
  // Zero associations, a size above 32 bits, or a failed allocation just below all leave the table
  // unset and still report success.
  if (Count == 0 || Bytes > UINT32_MAX) return ADL_SUCCESS;
  AdlIpsecSaEntry *Entries = (AdlIpsecSaEntry *)AdlOsAllocateMemory((uint32_t)Bytes, __FILE__, __LINE__);
  if (Entries == nullptr) return ADL_SUCCESS;
  memset(Entries, 0, (size_t)Bytes);

  // Only entry 0 gets the placeholder values; every other entry stays all zero from the memset.
  AdlIpsecSaEntry &Placeholder = Entries[0];
  uint8_t Key[ADL_IPSEC_KEY_SIZE] = {};
  _AdlGetIpsecPlaceholderKey(Key);
  memcpy(Placeholder.Key, Key, ADL_IPSEC_KEY_SIZE);
  // The stack copy of the key is cleared as soon as the key is in the entry.
  memset(Key, 0, sizeof(Key));
  Placeholder.Salt = ADL_IPSEC_PLACEHOLDER_SALT;
  Placeholder.IpAddress[ADL_IPSEC_ADDRESS_WORDS - 1] = kIpsecPlaceholderAddressLast;
  Placeholder.Spi = kIpsecPlaceholderSpi;

  AdlIpsecSaTable Header = {};
  Header.Entries = Entries;
  Header.Value = kIpsecHeaderValue;
  Header.CurrentEntry = 0;
  Header.TransmitEnable = 1;
  Header.ReceiveEnable = 1;
  Header.ClearTablesFirst = 0;
  Header.SkipSetup = 0;
  // The header points at this local buffer, which is wiped and freed right after
  // AdlSetIpsecSaTable returns, so that pointer must not be kept past the call.
  const AdlStatus Status = AdlSetIpsecSaTable(Handle, &Header);
  // The local copy holds the key: clear it before the memory goes back.
  memset(Entries, 0, (size_t)Bytes);
  AdlOsFreeMemory(Entries, __FILE__, __LINE__);
  return Status;
}

uint32_t _AdlGetCurrentIpsecSa(AdlAdapterHandle *Handle, AdlIpsecSaEntry *Entry) {
  if (Handle == nullptr || Entry == nullptr) return ADL_NO_IPSEC_SA;
  const AdlIpsecSaTable &Table = Handle->IpsecSaHeader;
  const uint32_t Index = Table.CurrentEntry;
  // A missing table or an index past its end has no association to copy.
  if (Table.Entries == nullptr || Index >= AdlGetMaxIpsecSaCount(Handle)) return ADL_NO_IPSEC_SA;
  *Entry = Table.Entries[Index];
  // The returned index also signals success; callers compare it with ADL_NO_IPSEC_SA.
  return Index;
}

AdlStatus _AdlSetCurrentIpsecSa(AdlAdapterHandle *Handle, uint8_t Index, uint8_t Flag) {
  (void)Flag;
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  // The index is stored without a range check; an index past the table makes _AdlGetCurrentIpsecSa
  // report ADL_NO_IPSEC_SA.
  Handle->IpsecSaHeader.CurrentEntry = Index;
  return ADL_SUCCESS;
}

void _AdlBuildIpsecContext(AdlAdapterHandle *Handle, const AdlOffloadDescriptorParameters &P, uint32_t *Data,
                           uint32_t *Context) {
  constexpr uint32_t kIpsecData = 0x400u, kContextIndexMask = 0x70u, kAdvancedContext = 0x20200000u;
  constexpr uint32_t kIpv4 = 0x400u, kL4Tcp = 0x800u, kIpsecEsp = 0x2000u, kIpsecEncrypt = 0x4000u;
  constexpr uint32_t kMacLengthShift = 9, kIpLengthMask = 0xFFu;
  constexpr uint32_t kTcpType = 1, kIpsecTransport = 1, kIpsecTunnel = 2;
  // Data[3] gets the IPsec bit, then the context-index field in Context[3] is cleared, so only
  // bits set later remain there.
  Data[3] |= kIpsecData;
  Context[3] &= ~kContextIndexMask;
  // The IPv4 and TCP bits are cleared and then set again from P, so words that arrive already
  // filled give the same result.
  Context[2] = (Context[2] & ~(kIpv4 | kL4Tcp)) | (P.Ipv4 == 1 ? kIpv4 : 0) | (P.L4Type == kTcpType ? kL4Tcp : 0);
  Context[2] |= kAdvancedContext;
  // Packs the MAC header length at bit 9 and the IP header length in the low 8 bits: 14 and 20
  // give 14 << 9 = 0x1C00, ORed with 0x14 to make 0x1C14.
  Context[0] |= uint32_t{P.MacHeaderLength} << kMacLengthShift | (P.IpHeaderLength & kIpLengthMask);
  AdlIpsecSaEntry Entry = {};
  const uint32_t Index = _AdlGetCurrentIpsecSa(Handle, &Entry);
  const uint32_t Mode = Entry.Mode;
  // The copy held key material, so it is wiped as soon as the mode has been read.
  memset(&Entry, 0, sizeof(Entry));
  // With no current association, the index field gets 0.
  Context[1] |= Index == ADL_NO_IPSEC_SA ? 0 : Index;
  // The trailer goes in before the mode step, so the mode step decides the ESP and encrypt bits
  // even where the trailer value overlaps them.
  Context[2] |= P.IpsecTrailer;
  // Tunnel mode sets ESP and encrypt, transport mode sets ESP and clears encrypt, and any other
  // mode, including 0 from an empty entry, clears both.
  if (Mode == kIpsecTunnel) {
    Context[2] |= kIpsecEsp | kIpsecEncrypt;
  } else if (Mode == kIpsecTransport) {
    Context[2] = (Context[2] | kIpsecEsp) & ~kIpsecEncrypt;
  } else {
    Context[2] &= ~(kIpsecEsp | kIpsecEncrypt);
  }
}

AdlStatus _AdlInitializeOffloadParameter(AdlAdapterHandle *Handle) {
  // Returns the status of AdlSetOffloadParameter unchanged.
  return AdlSetOffloadParameter(Handle, ADL_DEFAULT_OFFLOAD_PARAMETER);
}

// Changes only the ASCII letters a to z, in place; all other bytes stay as they are, and null is
// ignored.
void AdlStringToUpper(char *Text) {
  if (Text == nullptr) return;
  for (; *Text != '\0'; ++Text) {
    if (*Text >= 'a' && *Text <= 'z') *Text = (char)(*Text - 'a' + 'A');
  }
}

// API calls whose answers differ from the common rule.

uint8_t AdlDecodePhyPageSelect(AdlAdapterHandle *Handle, uint16_t Register, uint16_t *Value) {
  if (!Valid(Handle)) return (uint8_t)ADL_INVALID_PARAMETER;
  // Each dispatching entry point below treats a null entry in Handle->Operations as unsupported
  // and answers with AdlNotImplemented.
  if (Handle->Operations.DecodePhyPageSelect == nullptr) return (uint8_t)AdlNotImplemented();
  return (uint8_t)Handle->Operations.DecodePhyPageSelect(Handle, Register, Value);
}

// An invalid handle or a missing operation gives 0, the same number a device could return as an
// index.
uint32_t AdlGetFreeIpsecSaIndex(AdlAdapterHandle *Handle) {
  if (!Valid(Handle) || Handle->Operations.GetFreeIpsecSaIndex == nullptr) return 0;
  return Handle->Operations.GetFreeIpsecSaIndex(Handle);
}

AdlStatus AdlGetTransmitDescriptorCountOnQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *Count) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  if (Count == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetTransmitDescriptorCountOnQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTransmitDescriptorCountOnQueue(Handle, Queue, Count);
}

AdlStatus AdlSetInterruptThrottle(AdlAdapterHandle *Handle, uint32_t Vector, uint32_t Interval) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Handle->Operations.SetInterruptThrottle == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetInterruptThrottle(Handle, Vector, Interval);
}

AdlStatus AdlGetVirtualizationLimits(AdlAdapterHandle *Handle, uint32_t *Value, uint32_t *Value2) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  // Both outputs are required and are checked after the handle and before dispatch.
  if (Value == nullptr || Value2 == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetVirtualizationLimits == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetVirtualizationLimits(Handle, Value, Value2);
}

AdlStatus AdlSetRss(AdlAdapterHandle *Handle, uint8_t Enable) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Handle->Operations.SetRss == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetRss(Handle, Enable);
}

// An invalid handle or a device without the operation gives queue 0.
uint32_t AdlGetRssQueueForHash(AdlAdapterHandle *Handle, uint32_t Hash) {
  if (!Valid(Handle) || Handle->Operations.GetRssQueueForHash == nullptr) return 0;
  return Handle->Operations.GetRssQueueForHash(Handle, Hash);
}

AdlStatus AdlSetPacketBufferEcc(AdlAdapterHandle *Handle, uint8_t Enable) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Handle->Operations.SetPacketBufferEcc == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetPacketBufferEcc(Handle, Enable);
}

AdlStatus AdlLoadFirmware(AdlAdapterHandle *Handle, void *Image, uint32_t Size) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.LoadFirmware == nullptr) return AdlNotImplemented();
  // The device's status is returned unchanged; only the trace depends on it.
  const AdlStatus Status = Handle->Operations.LoadFirmware(Handle, Image, Size);
  if (Status != ADL_SUCCESS) {
    // A status that has no text is traced with an empty string in place of the text.
    const char *Text = AdlGetStatusText(Status);
    AdlDebugPrint(ADL_DEBUG_MASK_FIRMWARE_LOAD_FAILED, "Firmware load failed with status code %d: %s", (int)Status,
                  Text == nullptr ? "" : Text);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Firmware loaded successfully.");
  }
  return Status;
}

// Copies the settings already stored in the handle; the device is not asked.
AdlStatus AdlGetOffloadSettings(AdlAdapterHandle *Handle, AdlOffloadSettings *Settings) {
  const AdlStatus Invalid = InvalidHandle();
  if (!Valid(Handle)) return Invalid;
  if (Settings == nullptr) return ADL_INVALID_PARAMETER;
  *Settings = Handle->OffloadSettings;
  return ADL_SUCCESS;
}
