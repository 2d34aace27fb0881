// The CVAR rows, the two bit tables and their lookups.
#include "engine/cvar_table.h"

#include <cstdlib>
#include <cstring>

#include "engine/provisioning_common.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kStatusFailure = 2;
constexpr ToolStatus kStatusInternal = 3;

// Lookups by name scan every row, the closing one included.
const CvarEntry *RowByName(const char *Name) {
  if (Name == nullptr) return nullptr;
  for (uint32_t i = 0; i < CvarCount; ++i) {
    // Case-insensitive; the first matching row wins.
    if (StrCaseCompare(CvarTable[i].Name, Name) == 0) return &CvarTable[i];
  }
  return nullptr;
}

}  // namespace

// Row fields follow CvarEntry order: Name, MaxLength, SpareWord, RowWord, FlagByte, Type,
// FormatByte, Listed, FovId, Description. The last row closes the table with MaxLength 255 and
// type 127, which walks use as their stop. Every FOV id appears once, so FindCvarNameByFovId maps
// each id back to one row. Only the mode-done row and the closing row have Listed 0, so
// ReadAllCvars shows the mode-done row only when it holds a value.
const CvarEntry CvarTable[CvarCount] = {
    /*  1 */ {"QXBxPassword", 32, 0, 1, 1, kCvarTypeText, 2, 1, "1", "QXBx Password"},
    /*  2 */ {"OEMSkuRule", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "7", "OEM Sku Rule"},
    /*  3 */ {"FeatureShipState", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "8", "Feature Shipment Time State"},
    /*  4 */ {"OEMCustomCert1", 96, 0, 1, 1, kCvarTypeCertificate, 2, 1, "14", "OEM Customizable Certificate 1"},
    /*  5 */ {"OEMCustomCert2", 96, 0, 1, 1, kCvarTypeCertificate, 2, 1, "15", "OEM Customizable Certificate 2"},
    /*  6 */ {"OEMCustomCert3", 96, 0, 1, 1, kCvarTypeCertificate, 2, 1, "16", "OEM Customizable Certificate 3"},
    /*  7 */ {"Privacy/SecurityLevel", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "33", "Privacy/Security Level"},
    /*  8 */ {"OEM_TAG", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "34", "OEM Defined 32-bit Tag"},
    /*  9 */ {"SetWLANPowerWell", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "35", "Setting the WLAN Power Well"},
    /* 10 */ {"RdvWdAutoReset", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "50", "Brenz(R) RDV Watchdog Automatic Reset Enabled"},
    /* 11 */ {"Rcfg", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "13", "Disable Remote Configuration"},
    /* 12 */ {"Redirection", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "53", "Redirection (Storage, SOL, KVM)"},
    /* 13 */ {"OptInPolicy", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "54", "Change User Opt-in. Disable Opt-In Configurable from Remote IT"},
    /* 14 */ {"HostName", 64, 0, 1, 1, kCvarTypeText, 2, 1, "5", "Set Host Name"},
    /* 15 */ {"DomainName", 192, 0, 1, 1, kCvarTypeText, 2, 1, "6", "Set Domain Name"},
    /* 16 */ {"CfgSrvAdr", 60, 0, 1, 1, kCvarTypeText, 2, 1, "56", "Set Provisioning Server (IPv4/IPv6) Address"},
    /* 17 */ {"CfgSrvPort", 2, 0, 1, 1, kCvarTypeNumber, 1, 1, "57", "Set Provisioning Server (IPv4/IPv6) Port"},
    /* 18 */ {"DisCertHash", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "58", "Disable all Pre-Installed Certificate Hashes"},
    /* 19 */ {"IdleTO", 2, 0, 1, 1, kCvarTypeNumber, 1, 1, "12", "Change the Idle Timeout"},
    /* 20 */ {"ODM_ID", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "36", "ODM ID used by Brenz(R) Services"},
    /* 21 */ {"SystemIntegratorID", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "37", "System Integrator ID used by Brenz(R) Services"},
    /* 22 */ {"ReservedID", 4, 0, 1, 1, kCvarTypeNumber, 1, 1, "38", "Reserved ID used by Brenz(R) Services"},
    /* 23 */ {"EDP_PORT_CFG", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "39", "eDP Port Configuration"},
    /* 24 */ {"LSPCON_PORT", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "51", "LSPCON Port Configuration"},
    /* 25 */ {"VYREnable", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "40", "Enable Brenz (R) Veyra"},
    /* 26 */ {"NfcSmbusAddr", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "41", "NFC SM Bus Address"},
    /* 27 */ {"CfgSrvFqdn", 256, 0, 1, 1, kCvarTypeText, 1, 1, "44", "Config Server FQDN"},
    /* 28 */ {"PkiDns", 32, 0, 1, 1, kCvarTypeText, 2, 1, "45", "PKI Domain Name Suffix"},
    /* 29 */ {"EhbcState", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "46", "EHBC State"},
    /* 30 */ {"ScreenBlankingEn", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "47", "Firmware KVM Screen Blanking"},
    /* 31 */ {"GpioNvar", 80, 0, 1, 1, kCvarTypeNumber, 1, 1, "48", "NFC GPIO Feature Configuration"},
    /* 32 */ {"FWUpdLcl", 1, 0, 1, 1, kCvarTypeNumber, 1, 1, "49", "Enable Firmware Update Local"},
    /* 33 */ {"QXManufacturingModeDone", 1, 0, 1, 1, kCvarTypeNumber, 1, 0, "59", "End Of Manufacturing Mode Done"},
    /* 34 */ {"EndOfCvarList", 255, 0, 1, 1, kCvarTypeEnd, 255, 0, "0", ""},
};

// Each row's OrMask is 1 << Bit and its AndMask the complement; bit 10, for example, gives
// 0x00000400 and 0xFFFFFBFF. The closing row has Bit 255 and Listed 2. Polarity is 1 on every row
// except OsrNib.
const CvarBitEntry OemSkuRuleBitTable[kOemSkuRuleBitCount] = {
    {"OsrFull", "Brenz(R) RDV Supported", 0, 1, {0, 0}, 0x00000001, 0xFFFFFFFE, 1},
    {"OsrRdv", "Manageability Application Supported", 2, 1, {0, 0}, 0x00000004, 0xFFFFFFFB, 1},
    {"OsrQuibb", "Quibb Supported", 10, 1, {0, 0}, 0x00000400, 0xFFFFFBFF, 1},
    {"OsrCorvel", "Corvel Supported", 12, 1, {0, 0}, 0x00001000, 0xFFFFEFFF, 1},
    {"OsrNib", "Brenz(R) QX Network Services Supported", 16, 0, {0, 0}, 0x00010000, 0xFFFEFFFF, 1},
    {"OsrKvm", "KVM Redirection Supported", 18, 1, {0, 0}, 0x00040000, 0xFFFBFFFF, 1},
    {"OsrTls", "Transport Layer Security Supported", 21, 1, {0, 0}, 0x00200000, 0xFFDFFFFF, 1},
    {"OsrNfc", "Enable Near Field Communication", 31, 1, {0, 0}, 0x80000000, 0x7FFFFFFF, 1},
    {"End", "End", 255, 1, {0, 0}, 0xFFFFFFFF, 0x00000000, 2},
};

// Same layout: two bits that also appear in the table above, closed the same way.
const CvarBitEntry FeatureShipStateBitTable[kFeatureShipStateBitCount] = {
    {"FssRdv", "Manageability Application initial Power-up State", 2, 1, {0, 0}, 0x00000004, 0xFFFFFFFB, 1},
    {"FssQuibb", "Quibb Initial Power-up State", 10, 1, {0, 0}, 0x00000400, 0xFFFFFBFF, 1},
    {"End", "End", 255, 1, {0, 0}, 0xFFFFFFFF, 0x00000000, 2},
};

// Nodes come from calloc in AllocCvarUpdate and are released with free by FreeCvarUpdateList.
CvarUpdate *CvarUpdateList = nullptr;

ToolStatus FindCvarEntry(const char *Name, const CvarEntry **Out) {
  // Out is left untouched on every failure.
  if (Name == nullptr || Out == nullptr) return kStatusInternal;
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  *Out = Row;
  return 0;
}

// calloc zeroes every field, so State starts at 0 (kCvarStateWritten) and Value as an empty text.
CvarUpdate *AllocCvarUpdate() { return static_cast<CvarUpdate *>(calloc(1, sizeof(CvarUpdate))); }

void FreeCvarUpdateList() {
  CvarUpdate *Update = CvarUpdateList;
  while (Update != nullptr) {
    // Next is read before the node is freed.
    CvarUpdate *Next = Update->Next;
    // A value may be the clear password: nothing of it stays behind in freed memory.
    WipeSecret(Update->Value, sizeof Update->Value);
    free(Update);
    Update = Next;
  }
  // Leaves an empty list so that a later append starts a new one.
  CvarUpdateList = nullptr;
}

void AppendCvarUpdate(CvarUpdate *Update) {
  if (Update == nullptr) return;
  // Cleared so that a node carrying an old chain cannot link it into the list.
  Update->Next = nullptr;
  // Walks from the head on every call, so n appends take O(n²) steps; the order is that of the
  // calls.
  CvarUpdate **Tail = &CvarUpdateList;
  while (*Tail != nullptr) Tail = &(*Tail)->Next;
  *Tail = Update;
}

ToolStatus GetCvarRowWord(const char *Name, CvarUpdate *Update) {
  const CvarEntry *Row = RowByName(Name);
  // The lookup comes before the null check, so an unknown name reports 347 even with no Update.
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  if (Update == nullptr) return kStatusInternal;
  Update->RowWord = Row->RowWord;
  return 0;
}

ToolStatus GetCvarMaxLength(const char *Name, uint32_t *Out) {
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  // As with each getter here, an unknown name reports 347 before a null Out reports 3.
  if (Out == nullptr) return kStatusInternal;
  *Out = Row->MaxLength;
  return 0;
}

ToolStatus GetCvarSpareWord(const char *Name, uint32_t *Out) {
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  if (Out == nullptr) return kStatusInternal;
  *Out = Row->SpareWord;
  return 0;
}

ToolStatus GetCvarFlagByte(const char *Name, uint32_t *Out) {
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  if (Out == nullptr) return kStatusInternal;
  *Out = Row->FlagByte;
  return 0;
}

ToolStatus GetCvarType(const char *Name, uint32_t *Out) {
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  if (Out == nullptr) return kStatusInternal;
  *Out = Row->Type;
  return 0;
}

ToolStatus GetCvarFovId(const char *Name, char *Buffer) {
  // Unlike the getters above, Buffer is checked before the lookup, and a null Buffer gives 2.
  if (Buffer == nullptr) return kStatusFailure;
  const CvarEntry *Row = RowByName(Name);
  if (Row == nullptr) return kCvarStatusNoSuchCvar;
  // Copies at most 64 bytes and writes no terminator, so Buffer must be zeroed beforehand to be
  // read as text; for "CfgSrvAdr" the id "56" copies 2 bytes.
  memcpy(Buffer, Row->FovId, strnlen(Row->FovId, kCvarFovIdLength));
  return 0;
}

ToolStatus FindCvarNameByFovId(const char *Id, char *Buffer) {
  if (Buffer == nullptr) return kStatusFailure;
  if (Id == nullptr) return kCvarStatusNoSuchCvar;
  for (uint32_t i = 0; i < CvarCount; ++i) {
    // Case-insensitive match against every row, including the closing row with id "0".
    if (StrCaseCompare(CvarTable[i].FovId, Id) == 0) {
      // Copies the whole 64-byte Name field, its zero padding and terminator included.
      memcpy(Buffer, CvarTable[i].Name, kCvarNameLength);
      return 0;
    }
  }
  return kCvarStatusNoSuchCvar;
}
