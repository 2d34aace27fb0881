/*
 * Turns pending CVAR records into NVAR writes, lists the current CVAR values, and reads or sets
 * the manufacturing-mode-done marker. ReadAllCvars builds CvarUpdateList from the table, one
 * record per row that survives the SKU dependency check, and marks a record pending when its NVAR
 * read succeeds. ApplyCvarUpdates walks the pending records, converts each value by type, checks
 * it against the rule of its FOV id and writes it by name; it frees the list both when it finishes
 * and when it stops on a refused value. Certificate rows instead take their hash from a file or a
 * staging record and are packed into a record by UpdateCertificateCvar. Errors are printed through
 * ReportCvarError, which also sets GlobalContext.LastError.
 */
#include "engine/cvar_update.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/cvar_rules.h"
#include "engine/cvar_table.h"
#include "engine/fov_file.h"
#include "engine/fwu_client.h"
#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "engine/provisioning_common.h"
#include "flash/global_context.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kStatusNoArgument = 2;
constexpr uint32_t kLowByteMask = 0xFF;
constexpr ToolStatus kErrorInvalidHexValue = 357;
constexpr ToolStatus kErrorModeDoneVerify = 360;
constexpr ToolStatus kErrorGlobalLockSet = 361;

const char *ModeDoneWord(uint8_t Value) {
  switch (Value) {
    case kMfgModeUnlocked:
      return "Unlocked";
    case kMfgModeLocked:
      return "Locked";
    case kMfgModeAlreadyUpdated:
      return "Already Updated";
    default:
      return "Invalid value : ";
  }
}

bool IsKnownModeDone(uint8_t Value) {
  return Value == kMfgModeUnlocked || Value == kMfgModeLocked || Value == kMfgModeAlreadyUpdated;
}

}  // namespace

// In read mode, stores the low byte of the NVAR number in *State and maps it: an unknown value
// gives 360, Locked gives 361, the others 0. In set mode, writes Locked and commits only when
// *State is Unlocked; a Locked state gives 361 without a write, and any other value returns 0
// untouched.
ToolStatus ReadOrSetMfgModeDone(int32_t Operation, uint8_t *State) {
  if (State == nullptr) return kStatusNoArgument;
  if (Operation == kMfgModeDoneRead) {
    NvarValueRecord Record;
    memset(&Record, 0, sizeof Record);
    const ToolStatus Status = ReadNvarWithHandler(kMfgModeDoneName, &Record, kNvarModeFormat, 0);
    if (Status != 0) return Status;
    const uint8_t Value = static_cast<uint8_t>(Record.Number & kLowByteMask);
    *State = Value;
    if (VerboseOption != 0) {
      PrintWithLevel(kPrintNormal, "Reading \"%s\" bit ... %s ", kMfgModeDoneName, ModeDoneWord(Value));
      if (IsKnownModeDone(Value)) {
        PrintWithLevel(kPrintWarning, "%s", "\n");
      } else {
        PrintWithLevel(kPrintWarning, "0x%02X \n", Value);
      }
    }
    if (!IsKnownModeDone(Value)) return kErrorModeDoneVerify;
    return Value == kMfgModeLocked ? kErrorGlobalLockSet : 0;
  }
  if (Operation == kMfgModeDoneSet) {
    // *State comes from the caller, typically from an earlier read.
    if (*State == kMfgModeLocked) return kErrorGlobalLockSet;
    if (*State != kMfgModeUnlocked) return 0;
    PrintWithLevel(kPrintVerbose, "Updating %s bit..\n", kMfgModeDoneName);
    const uint8_t Locked = kMfgModeLocked;
    ToolStatus Status = WriteNvarByName(kMfgModeDoneName, &Locked, sizeof Locked);
    if (Status != 0) return Status;
    int32_t ResetRequired = 0;
    Status = CommitNvars(&ResetRequired);
    // *State changes only after the write and the commit have both succeeded.
    if (Status != 0) return Status;
    *State = kMfgModeLocked;
    return 0;
  }
  // Operation was neither read nor set.
  PrintWithLevel(kPrintError, "Invalid Operation Request value in %s ... 0x%02X", kMfgModeDoneName,
                 static_cast<unsigned>(Operation));
  return kErrorInvalidHexValue;
}

namespace {

constexpr ToolStatus kStatusTooShort = 1;
constexpr ToolStatus kStatusPasswordRules = 355;
// Raw bytes: no row of the table has this type, the list still keeps such a value whole.
constexpr uint8_t kCvarTypeHash = 3;
constexpr ToolStatus kStatusTooLong = 2;
constexpr ToolStatus kStatusInvalidText = 3;
constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kErrorBadLength = 356;
constexpr ToolStatus kErrorBadHashFile = 358;
constexpr ToolStatus kErrorOpeningFile = 359;
constexpr ToolStatus kErrorBadText = 540;
constexpr ToolStatus kErrorGpioSize = 557;
constexpr ToolStatus kErrorNoRegionRead = 318;
constexpr ToolStatus kHexTooManyDigits = 548;
constexpr ToolStatus kHexBadDigit = 549;
constexpr int32_t kErrorIdiom = 84;
constexpr size_t kErrorTextSize = 512;

constexpr const char *kPasswordCvar = "QXBxPassword";
constexpr const char *kSecretMask = "********";
constexpr const char *kCertificatePrefix = "OEMCustomCert";

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kShortBytes = 2;
constexpr uint32_t kGpioEntrySize = 20;
constexpr uint32_t kHostNameRecordLength = 256;
constexpr uint32_t kAddressRecordLength = 18;
constexpr uint32_t kAddressBytesAt = 2;
constexpr uint32_t kOptInRecordLength = 16;
constexpr uint32_t kOptInFlagsAt = 4;
constexpr uint32_t kOptInPolicyAll = 0xFFFFFFFF;
constexpr uint32_t kOptInFlagBit = 0x1;
constexpr uint32_t kMaxIdleTimeout = 0xFFFF;
constexpr uint8_t kCertificateFlagBits = 0x07;
constexpr uint32_t kSha1Bytes = 20;
constexpr uint32_t kSha256Bytes = 32;
constexpr uint32_t kSha384Bytes = 48;
constexpr uint8_t kHashSha1 = 1;
constexpr uint8_t kHashSha256 = 2;
constexpr uint8_t kHashSha384 = 3;
// The longest hash text: 48 bytes.
constexpr uint32_t kMaxHashText = 2 * kSha384Bytes;
constexpr uint32_t kEngineRegionBit = 4;
constexpr int32_t kAccessRead = 0;

// The value text as it may be shown: never the clear password.
const char *ShownValue(const char *Name, const char *Value) {
  return StrCaseCompare(Name, kPasswordCvar) == 0 ? kSecretMask : Value;
}

// Message 84 with the number, then its text (filled with the name or the number where it takes
// one) at the error level; the number becomes the last error.
void ReportCvarError(ToolStatus Status, const char *Argument, int Number) {
  const char *Format = GetErrorText(Status);
  char Text[kErrorTextSize];
  ToolStatus Formatted = 1;
  // Fills at most one placeholder: a text with %s gets Argument when one is given, otherwise a
  // text with %d gets Number. With neither, or when formatting fails, the raw text is copied,
  // capped at 511 bytes.
  if (strstr(Format, "%s") != nullptr && Argument != nullptr) {
    Formatted = FormatString(Text, sizeof Text, sizeof Text - 1, Format, Argument);
  } else if (strstr(Format, "%d") != nullptr) {
    Formatted = FormatString(Text, sizeof Text, sizeof Text - 1, Format, Number);
  }
  if (Formatted != 0) (void)SafeStrNCopy(Text, sizeof Text, Format, sizeof Text - 1);
  PrintWithLevel(kPrintError, GetMessageText(kErrorIdiom), static_cast<int>(Status));
  PrintWithLevel(kPrintError, "%s\n", Text);
  // ApplyCertificate and UpdateCertificateCvar compare LastError with 358 so that status is not
  // reported twice in a row.
  GlobalContext.LastError = Status;
}

// Whether the update is left out: only when the SKU probe answers and says this is no Zovra SKU
// while the variable needs the 5 MB firmware.
bool DroppedForDependency(const NvarSupportEntry &Row) {
  int32_t Zovra = 0;
  if (IsZovraSku(&Zovra) != 0) return false;
  return (Row.Dependency & kRemoteManagementDependency) != 0 && Zovra == 0;
}

bool IsHexOrBlankText(const char *Text) {
  // Skips a leading "0x" or "0X", then accepts hex digits and spaces: "DEAD BEEF" and "0x12" are
  // true, "host1" false, and an empty text is true.
  if ((Text[0] == '0') && (Text[1] == 'x' || Text[1] == 'X')) Text += 2;
  for (; *Text != '\0'; ++Text) {
    if (!isxdigit(static_cast<unsigned char>(*Text)) && *Text != ' ') return false;
  }
  return true;
}

// Adds the odd-digit remainder that GetHexByteCount reports to its byte count; its status is
// ignored.
uint32_t HexByteCount(const char *Text) {
  uint32_t Count = 0;
  uint32_t Odd = 0;
  (void)GetHexByteCount(Text, &Count, &Odd);
  return Count + Odd;
}

// Type-level conversion of the value text into V.
ToolStatus ConvertValue(const CvarUpdate &Update, const NvarSupportEntry &Row, uint8_t *V, uint32_t Capacity) {
  if (Update.Type == kCvarTypeNumber) {
    // Rows flagged kNvarWriteValueLength take the byte count from the digits of the text, all
    // others from the record's Length.
    uint32_t Count = (Row.NvarDetail & kNvarWriteValueLength) != 0 ? HexByteCount(Update.Value) : Update.Length;
    if (Count > Capacity) return kStatusTooLong;
    switch (HexStringToBytes(Update.Value, V, Count, 0)) {
      case 0:
        return 0;
      case kHexTooManyDigits:
        return kStatusTooLong;
      case kHexBadDigit:
        return kErrorInvalidHexValue;
      default:
        // Any other conversion status counts as invalid text.
        return kStatusInvalidText;
    }
  }
  if (Update.Type == kCvarTypeText) {
    // Text made only of hex digits or blanks is refused: "abc" is refused while "abcx" is taken.
    if (IsHexOrBlankText(Update.Value)) return kStatusInvalidText;
    const size_t Length = strnlen(Update.Value, sizeof Update.Value);
    // The text must fit the record's Length and leave at least one byte of V unused.
    if (Length > Update.Length || Length >= Capacity) return kStatusTooLong;
    memcpy(V, Update.Value, Length);
  }
  // Other types, certificates among them, leave V as the caller zeroed it.
  return 0;
}

void ReverseInPlace(uint8_t *V, uint32_t Count) {
  // Swaps the bytes end for end, so the text-order bytes 12 34 56 78 become 78 56 34 12.
  for (uint32_t i = 0; i < Count / 2; ++i) {
    const uint8_t Swap = V[i];
    V[i] = V[Count - 1 - i];
    V[Count - 1 - i] = Swap;
  }
}

void ShowWord(const char *Name, const uint8_t *V) {
  // Reads four bytes of V and shows them in text order, before any reversal.
  PrintWithLevel(kPrintVerbose, "%s value: 0x%02X%02X%02X%02X \n", Name, V[0], V[1], V[2], V[3]);
}

void ShowShort(const char *Name, const uint8_t *V) {
  PrintWithLevel(kPrintVerbose, "%s value: 0x%02X%02X \n", Name, V[0], V[1]);
}

bool IdIn(const char *Id, std::initializer_list<const char *> Ids) {
  for (const char *Each : Ids) {
    if (strcmp(Id, Each) == 0) return true;
  }
  return false;
}

bool ByteIn(uint8_t Byte, std::initializer_list<uint8_t> Values) {
  for (uint8_t Each : Values) {
    if (Byte == Each) return true;
  }
  return false;
}

// The rule of the FOV id; leaves in V and Length what is written.
ToolStatus ApplyRule(const CvarUpdate &Update, const char *Name, uint8_t *V, uint32_t Capacity, uint32_t *Length) {
  const char *Id = Update.FovId;
  const char *Text = Update.Value;
  const size_t TextLength = strnlen(Text, sizeof Update.Value);
  if (strcmp(Id, "1") == 0) {
    // Only the rule check is done; Length becomes the text length without a terminator.
    if (CheckPasswordRules(Text) != 0) return kStatusPasswordRules;
    *Length = static_cast<uint32_t>(TextLength);
    return 0;
  }
  if (IdIn(Id, {"7", "8"})) {
    // SKU rule and ship state need at least *Length bytes of hex digits; fewer give 1, reported as
    // too short.
    if (HexByteCount(Text) < *Length) return kStatusTooShort;
    ShowWord(Name, V);
    ReverseInPlace(V, *Length);
    return 0;
  }
  if (strcmp(Id, "34") == 0) {
    ShowWord(Name, V);
    ReverseInPlace(V, *Length);
    return 0;
  }
  // Only the five listed WLAN power-well codes pass.
  if (strcmp(Id, "35") == 0) return ByteIn(V[0], {0x80, 0x81, 0x82, 0x83, 0x86}) ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "40") == 0) {
    NvarValueRecord Record;
    memset(&Record, 0, sizeof Record);
    // The NVAR must be readable in mode 1 before a value of 0 or 1 is accepted.
    const ToolStatus Status = ReadNvarWithHandler(Name, &Record, kNvarModeFormat, 1);
    if (Status != 0) return Status;
    return V[0] < 2 ? 0 : kErrorInvalidHexValue;
  }
  if (strcmp(Id, "44") == 0) {
    // The FQDN needs two or more characters plus room for a terminator, which Length then counts:
    // "a.b" with Length 256 writes 4 bytes.
    if (TextLength <= 1 || TextLength >= *Length) return kErrorBadLength;
    *Length = static_cast<uint32_t>(TextLength + 1);
    return 0;
  }
  if (strcmp(Id, "33") == 0) return V[0] >= 1 && V[0] <= 3 ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "39") == 0) return V[0] <= 6 || ByteIn(V[0], {8, 9, 10, 12}) ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "51") == 0) return ByteIn(V[0], {0, 2, 4, 8}) ? 0 : kErrorInvalidHexValue;
  if (IdIn(Id, {"46", "47", "49", "50", "13", "59", "58"})) return V[0] <= 1 ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "41") == 0) return V[0] >= 0x28 && V[0] <= 0x2B ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "45") == 0) {
    // Here the text may fill *Length exactly, and the terminator is counted as well: a
    // 32-character text writes 33 bytes.
    if (TextLength < 1 || TextLength > *Length) return kErrorBadLength;
    *Length = static_cast<uint32_t>(TextLength + 1);
    return 0;
  }
  if (IdIn(Id, {"36", "37", "38"})) {
    // A zero identifier is refused.
    if (BigEndianBytesToU32(V, kWordBytes) == 0) return kErrorInvalidHexValue;
    ShowWord(Name, V);
    ReverseInPlace(V, *Length);
    return 0;
  }
  if (strcmp(Id, "53") == 0) return V[0] < 8 ? 0 : kErrorInvalidHexValue;
  if (strcmp(Id, "54") == 0) {
    const uint8_t Choice = V[0];
    if (!ByteIn(Choice, {0, 1, 15, 16, 17, 31})) return kErrorInvalidHexValue;
    // 0 and 16 give policy 0, 1 and 17 give policy 1, and 15 and 31 give all ones; 16, 17 and 31
    // also set the flag bit, so 17 writes policy 1 and flags 1 into a 16-byte record.
    const uint32_t Policy = ByteIn(Choice, {0, 16}) ? 0 : ByteIn(Choice, {1, 17}) ? 1 : kOptInPolicyAll;
    const uint32_t Flags = ByteIn(Choice, {16, 17, 31}) ? kOptInFlagBit : 0;
    memset(V, 0, kOptInRecordLength);
    PutMessageWord(V, 0, Policy);
    PutMessageWord(V, kOptInFlagsAt, Flags);
    *Length = kOptInRecordLength;
    return 0;
  }
  if (strcmp(Id, "5") == 0) {
    if (TextLength >= *Length) return kErrorBadLength;
    if (TextLength == 0 || CheckHostName(Text, Text + TextLength - 1) == 0) return kStatusInvalidText;
    // The whole host-name file: the domain name stored behind the host name is cleared with it.
    *Length = kHostNameRecordLength;
    return 0;
  }
  if (strcmp(Id, "6") == 0) {
    if (TextLength >= *Length) return kErrorBadLength;
    if (CheckDomainName(Text, TextLength) == 0) return kStatusInvalidText;
    return 0;
  }
  if (strcmp(Id, "56") == 0) {
    if (TextLength < 1 || TextLength >= *Length) return kErrorBadLength;
    const uint16_t Family = strchr(Text, ':') != nullptr ? kAddressFamilyIpv6 : kAddressFamilyIpv4;
    memset(V, 0, kAddressRecordLength);
    if (ParseIpAddress(Family, Text, V + kAddressBytesAt) != 0) return kErrorInvalidHexValue;
    // The record holds the family as two little-endian bytes, then 4 or 16 address bytes from
    // offset 2, zero-padded to 18 bytes.
    V[0] = static_cast<uint8_t>(Family & kLowByteMask);
    V[1] = static_cast<uint8_t>(Family >> 8);
    *Length = kAddressRecordLength;
    return 0;
  }
  if (strcmp(Id, "57") == 0) {
    ShowShort(Name, V);
    ReverseInPlace(V, *Length);
    return 0;
  }
  if (strcmp(Id, "12") == 0) {
    // Two big-endian bytes taken before the reversal; a zero timeout is refused.
    const uint32_t Timeout = BigEndianBytesToU32(V, kShortBytes);
    if (Timeout < 1 || Timeout > kMaxIdleTimeout) return kErrorInvalidHexValue;
    ShowShort(Name, V);
    ReverseInPlace(V, *Length);
    return 0;
  }
  if (strcmp(Id, "48") == 0) {
    const uint32_t Count = HexByteCount(Text);
    if (Count > *Length) return kStatusTooLong;
    // Only whole 20-byte GPIO entries pass: 40 bytes pass and 30 give 557.
    if (Count % kGpioEntrySize != 0) return kErrorGpioSize;
    if (Count > Capacity) return kStatusTooLong;
    *Length = Count;
    return 0;
  }
  // Ids with no rule of their own are written as converted.
  return 0;
}

bool IsCertificateId(const char *Id) { return IdIn(Id, {"14", "15", "16"}); }

// The record's failure lines and report; gives the number reported.
ToolStatus ReportRefusedUpdate(ToolStatus Status, const char *Name, const CvarUpdate &Update, uint32_t Length) {
  PrintWithLevel(kPrintError, "\nCould not update [%s]..\n", Name);
  const char *Shown = ShownValue(Name, Update.Value);
  ToolStatus Reported = Status;
  // Too short and too long both end as 356 and invalid text as 540; 357 and any other status pass
  // through unchanged.
  switch (Status) {
    case kStatusTooShort:
      PrintWithLevel(kPrintError, "The value entered is too short.  It needs to be %d bytes.\n", static_cast<int>(Length));
      Reported = kErrorBadLength;
      break;
    case kStatusTooLong:
      PrintWithLevel(kPrintError, "The value entered is too long.  It needs to be %d bytes.\n", static_cast<int>(Length));
      Reported = kErrorBadLength;
      break;
    case kStatusInvalidText:
      PrintWithLevel(kPrintError, "\"%s\" is an invalid value for this CVAR. \n", Shown);
      Reported = kErrorBadText;
      break;
    case kErrorInvalidHexValue:
      PrintWithLevel(kPrintError, "%s is an invalid value for this CVAR. \n", Shown);
      break;
    default:
      break;
  }
  // The number 20 fills a %d in the text, which is the entry size that message 557 refers to.
  ReportCvarError(Reported, Name, static_cast<int>(kGpioEntrySize));
  return Reported;
}

// Runs the certificate path of one update; gives its status.
ToolStatus ApplyCertificate(const CvarUpdate &Update, const char *Name) {
  // Takes the digit after the prefix: "OEMCustomCert2" gives 2 and the second staging record.
  int Digit = atoi(Name + strlen(kCertificatePrefix));
  const OemCertificateRecord *Staging =
      Digit >= 1 && Digit <= static_cast<int>(kCertificateCount) ? &OemCertificateStaging[Digit - 1] : nullptr;
  char Path[kRawHashFileLength + 1] = {};
  if (Staging != nullptr) memcpy(Path, Staging->RawHashFile, kRawHashFileLength);
  // With no staging record the path stays empty, so the inner call reports 358 and returns it.
  if (Staging == nullptr) return UpdateCertificateCvar(&Update, Path);
  if (Path[0] == '\0') {
    // Reported once; skipped when 358 is already the last error.
    if (GlobalContext.LastError != kErrorBadHashFile) ReportCvarError(kErrorBadHashFile, Path, 0);
    return kErrorBadHashFile;
  }
  const ToolStatus Status = UpdateCertificateCvar(&Update, Path);
  // Missing and unopenable files are reported here; the inner code prints its own messages for
  // other failures.
  if (Status == kFileMissing || Status == kErrorOpeningFile) ReportCvarError(Status, Path, 0);
  return Status;
}

// The first line of the hash file into Text without its line end; 356 for a line longer than any
// hash, 359 when it cannot be opened, 14 when its size cannot be had.
ToolStatus ReadHashLine(const char *Path, const char *Name, char *Text, size_t Size) {
  FILE *File = fopen(Path, "r");
  if (File == nullptr) return kErrorOpeningFile;
  uint32_t FileSize = 0;
  const ToolStatus SizeStatus = GetFileSize(File, &FileSize);
  if (SizeStatus != 0) {
    fclose(File);
    ReportCvarError(SizeStatus, Name, 0);
    return SizeStatus;
  }
  PrintWithLevel(kPrintNormal, "Reading file [%s]..\n", Path);
  size_t Count = 0;
  bool TooLong = false;
  // Bounded by the file size; characters beyond the room in Text are dropped but mark the line as
  // too long.
  for (uint32_t Read = 0; Read < FileSize; ++Read) {
    const int C = fgetc(File);
    if (C == EOF || C == '\n') break;
    // Keeps one byte for the terminator.
    if (Count + 1 < Size) {
      Text[Count++] = static_cast<char>(C);
    } else {
      TooLong = true;
    }
  }
  fclose(File);
  Text[Count] = '\0';
  // A line ends with a line feed, on some systems after a carriage return: neither is hash data.
  while (Count > 0 && (Text[Count - 1] == '\r' || Text[Count - 1] == '\n')) Text[--Count] = '\0';
  // A line cut short, or longer than 96 digits after trimming, gives 356.
  return TooLong || Count > kMaxHashText ? kErrorBadLength : 0;
}

const char *StateWord(uint8_t State) {
  switch (State) {
    case kCvarStateWritten:
      return "Updated";
    case kCvarStatePending:
      return "To be updated";
    case kCvarStateUnused:
      return "Not Used";
    default:
      return "Unknown !!!";
  }
}

// The current value of a CVAR into the list record's Value field.
void StoreListedValue(const CvarEntry &Cvar, const NvarValueRecord &Record, CvarUpdate *Update) {
  // Clamped so that a reported length never reads past the record's data.
  const uint32_t Length = Record.Length < kNvarValueDataSize ? Record.Length : kNvarValueDataSize;
  if (Cvar.Type == kCvarTypeText) {
    // An empty text, or one whose first byte is zero, falls back to the low byte of Number.
    if (Length == 0 || Record.Data[0] == 0) {
      Update->Value[0] = static_cast<char>(Record.Number & kLowByteMask);
    } else {
      memcpy(Update->Value, Record.Data, Length);
    }
  } else if (Cvar.Type == kCvarTypeNumber && Length >= 1 && Length <= kWordBytes) {
    // Numbers of 1..4 bytes come from Number low byte first: 0x1234 with Length 2 gives the bytes
    // 34 12.
    for (uint32_t i = 0; i < Length; ++i) Update->Value[i] = static_cast<char>((Record.Number >> (8 * i)) & kLowByteMask);
  } else if (Cvar.Type == kCvarTypeNumber || Cvar.Type == kCvarTypeHash || Cvar.Type == kCvarTypeCertificate) {
    memcpy(Update->Value, Record.Data, Length);
  } else {
    PrintWithLevel(kPrintWarning, "Not able to identify data type of [ %s ] in configuration file..", Cvar.Name);
  }
}

}  // namespace

ToolStatus ApplyCvarUpdates() {
  // With no list, returns 2 without doing anything.
  if (CvarUpdateList == nullptr) return kStatusNoArgument;
  ToolStatus Result = 0;
  uint8_t V[kCvarValueLength];
  for (const CvarUpdate *Update = CvarUpdateList; Update != nullptr; Update = Update->Next) {
    // Records read as unused or already written are skipped; they stay in the list until the final
    // free.
    if (Update->State != kCvarStatePending) continue;
    char Name[kCvarNameLength] = {};
    char Id[kCvarFovIdLength + 1] = {};
    // Copied into a buffer one byte longer, so the id is terminated even when the field is full.
    memcpy(Id, Update->FovId, kCvarFovIdLength);
    // A record whose id matches no row is skipped without a message.
    if (FindCvarNameByFovId(Id, Name) != 0) continue;
    // The full 64-byte field was copied, so the last byte is forced to zero.
    Name[kCvarNameLength - 1] = '\0';
    NvarSupportEntry Row = {};
    (void)FindNvarEntry(Name, "", &Row);
    memset(V, 0, sizeof V);
    uint32_t Length = Update->Length;
    ToolStatus Status = ConvertValue(*Update, Row, V, sizeof V);
    // Only a value that converted can be dropped for the SKU; a conversion failure is reported
    // even for such a row.
    if (Status == 0 && DroppedForDependency(Row)) continue;
    if (Status == 0) Status = ApplyRule(*Update, Name, V, sizeof V, &Length);
    // Certificates take their own path whatever the status: a failed check lands in Result
    // unreported, and the loop goes on.
    if (IsCertificateId(Id)) {
      Result = Status == 0 ? ApplyCertificate(*Update, Name) : Status;
      continue;
    }
    if (Status != 0) {
      // The first refused record ends the whole run: the list is freed and no later record is
      // written.
      const ToolStatus Reported = ReportRefusedUpdate(Status, Name, *Update, Length);
      WipeSecret(V, sizeof V);
      FreeCvarUpdateList();
      return Reported;
    }
    // Each record overwrites Result, so the value returned is the status of the last record
    // handled.
    Result = WriteNvarByName(Name, V, static_cast<uint16_t>(Length));
    // V may hold password bytes, so it is wiped after every write.
    WipeSecret(V, sizeof V);
  }
  FreeCvarUpdateList();
  return Result;
}

ToolStatus UpdateCertificateCvar(const CvarUpdate *Update, const char *Path) {
  if (Update == nullptr) return kStatusNoArgument;
  if (Path == nullptr || Path[0] == '\0') {
    if (GlobalContext.LastError != kErrorBadHashFile) ReportCvarError(kErrorBadHashFile, "", 0);
    return kErrorBadHashFile;
  }
  // calloc zeroes the record, so unused bytes of the name field go out as zeros.
  uint8_t *Record = static_cast<uint8_t *>(calloc(1, kCertificateRecordSize));
  if (Record == nullptr) return kStatusNoMemory;
  char Id[kCvarFovIdLength + 1] = {};
  memcpy(Id, Update->FovId, kCvarFovIdLength);
  char Name[kCvarNameLength] = {};
  (void)FindCvarNameByFovId(Id, Name);
  Name[kCvarNameLength - 1] = '\0';
  const int Digit = StrCaseCompareN(Name, kCertificatePrefix, strlen(kCertificatePrefix)) == 0
                        ? atoi(Name + strlen(kCertificatePrefix))
                        : 0;
  // Only three staging records exist.
  if (Digit < 1 || Digit > static_cast<int>(kCertificateCount)) {
    free(Record);
    return kStatusInvalidText;
  }
  const OemCertificateRecord &Staging = OemCertificateStaging[Digit - 1];
  PrintWithLevel(kPrintNormal, "Updating variable [%s]..\n", Name);
  // Room for the longest hash, a carriage return and the terminator.
  char Text[kMaxHashText + 2] = {};
  // When no file exists at Path, the text of the staging record's hash-file field is taken as the
  // hash digits.
  if (CheckFileExists(Path) == kFileMissing) {
    memcpy(Text, Staging.RawHashFile, strnlen(Staging.RawHashFile, kRawHashFileLength));
    PrintWithLevel(kPrintNormal, "%s", "Retrieving Hash Data from FOV Input File.\n");
  } else {
    const ToolStatus Status = ReadHashLine(Path, Name, Text, sizeof Text);
    if (Status == kErrorBadLength) {
      PrintWithLevel(kPrintError, "Cannot update %s. Invalid data length..\n", Name);
    }
    if (Status != 0) {
      free(Record);
      return Status;
    }
  }
  // Two hex digits per byte, so 64 digits give 32 bytes and SHA-256; a trailing odd digit is
  // dropped by the division.
  const uint32_t HashBytes = static_cast<uint32_t>(strlen(Text) / 2);
  uint8_t Algorithm = 0;
  if (HashBytes == kSha1Bytes) Algorithm = kHashSha1;
  else if (HashBytes == kSha256Bytes) Algorithm = kHashSha256;
  else if (HashBytes == kSha384Bytes) Algorithm = kHashSha384;
  // The length counts a "0x" in front, which the conversion skips: 38 digits behind one would
  // pass for a 20-byte hash and be written with a zero byte the file never held.
  const bool Prefixed = Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  if (Algorithm == 0 || Prefixed) {
    PrintWithLevel(kPrintError, "Cannot update %s. Invalid data length..\n", Name);
    free(Record);
    return kErrorBadLength;
  }
  // The hash goes after the fixed header, starting at kCertificateHashAt.
  const ToolStatus Converted = HexStringToBytes(Text, Record + kCertificateHashAt, HashBytes, 0);
  if (Converted != 0) {
    PrintWithLevel(kPrintError, "Cannot update %s. Invalid data length..\n", Name);
    free(Record);
    return Converted;
  }
  // The friendly-name length is capped at kFriendlyNameLength.
  const uint8_t NameLength = Staging.FriendlyNameLength <= kFriendlyNameLength ? Staging.FriendlyNameLength
                                                                               : static_cast<uint8_t>(kFriendlyNameLength);
  // The record holds the low three flag bits, the friendly name, its length and the algorithm,
  // followed by the hash.
  Record[0] = static_cast<uint8_t>(Staging.Flags & kCertificateFlagBits);
  memcpy(Record + 1, Staging.FriendlyName, NameLength);
  Record[1 + kFriendlyNameLength] = NameLength;
  Record[2 + kFriendlyNameLength] = Algorithm;
  const ToolStatus Status =
      WriteNvarByName(Name, Record, static_cast<uint16_t>(kCertificateHashAt + HashBytes));
  free(Record);
  return Status;
}

ToolStatus ReadAllCvars() {
  NvarValueRecord Record;
  memset(&Record, 0, sizeof Record);
  // The mode-done read works as a probe: if it fails, nothing is listed and the list is left as it
  // was.
  const ToolStatus Status = ReadNvarWithHandler(kMfgModeDoneName, &Record, kNvarModeFormat, 0);
  if (Status != 0) return Status;
  PrintWithLevel(kPrintVerbose, "%s", "\n  Num  Name               FOV_ID         State       Length    \n");
  PrintWithLevel(kPrintVerbose, "%s", "  ---  -----------------  -------------  ----------  -------   \n");
  // Stops at the closing row, found by its MaxLength of 255.
  for (uint32_t Index = 0; CvarTable[Index].MaxLength != kCvarEndMaxLength; ++Index) {
    const CvarEntry &Cvar = CvarTable[Index];
    NvarSupportEntry Row = {};
    (void)FindNvarEntry(Cvar.Name, "", &Row);
    if (DroppedForDependency(Row)) continue;
    CvarUpdate *Update = AllocCvarUpdate();
    // Records appended before this return stay in the list.
    if (Update == nullptr) return kStatusNoMemory;
    Update->FlagWord = 1;
    Update->Length = Cvar.MaxLength;
    Update->Type = Cvar.Type;
    memcpy(Update->FovId, Cvar.FovId, kCvarFovIdLength);
    AppendCvarUpdate(Update);
    memset(&Record, 0, sizeof Record);
    // Kind passes the expected type into the read.
    Record.Kind = Cvar.Type;
    Record.Length = 0;
    // A readable NVAR marks the record pending with its actual length; an unreadable one stays in
    // the list as unused.
    if (ReadNvarWithHandler(Cvar.Name, &Record, kNvarModeFormat, 0) == 0) {
      Update->State = kCvarStatePending;
      Update->Length = Record.Length;
      StoreListedValue(Cvar, Record, Update);
    } else {
      Update->State = kCvarStateUnused;
    }
    // Rows not marked for listing are shown only when they hold a value.
    if (Cvar.Listed == 1 || Update->State == kCvarStatePending) {
      PrintWithLevel(kPrintVerbose, "  %02d %-20s  (0x%02X):%-15s   %2d  \n", static_cast<int>(Index), Cvar.Name,
                     static_cast<unsigned>(Update->State), StateWord(Update->State), static_cast<int>(Update->Length));
    }
  }
  // Record last held a CVAR value, possibly the password.
  WipeSecret(&Record, sizeof Record);
  return 0;
}

ToolStatus ListCvarsWithRegionCheck() {
  uint32_t Base = 0;
  uint32_t Size = 0;
  // The engine-region location and read access to it must both succeed before anything is read.
  if (SpiGetRegionLocation(kEngineRegionBit, &Base, &Size) != 0 || SpiCheckAccess(Base, Size, kAccessRead) != 0) {
    PrintWithLevel(kPrintError, "%s", " The Host/CPU does not have read access to the QX Region.  \n Cannot complete request. \n");
    return kErrorNoRegionRead;
  }
  return ReadAllCvars();
}

// Reads the next comma field from *Position, cuts it in place with a terminator and moves
// *Position past its comma; leading commas are skipped, so empty fields never appear. Size 4 or 2
// parses a number with base prefix (0x hex, leading 0 octal), and any other size needs exactly
// 2*Size hex digits for Bytes. Returns 1 on success, 0 otherwise.
int32_t ParseCommaSeparatedField(char *Text, uint32_t *Position, uint32_t *Number, uint16_t *Word, uint8_t *Bytes,
                                 uint32_t Size) {
  if (Text == nullptr || Position == nullptr) return 0;
  char *At = Text + *Position;
  while (*At == ',') ++At;
  *Position = static_cast<uint32_t>(At - Text);
  // A line end or the end of the text means there are no more fields.
  if (*At == '\n' || *At == '\0') return 0;
  char *Field = At;
  char *End = Field;
  while (*End != ',' && *End != '\0') ++End;
  if (*End == ',') {
    *End = '\0';
    *Position = static_cast<uint32_t>(End + 1 - Text);
  } else {
    *Position = static_cast<uint32_t>(End - Text);
  }
  if (Size == kWordBytes || Size == kShortBytes) {
    char *Stop = nullptr;
    const unsigned long Value = strtoul(Field, &Stop, 0);
    // The whole field must be the number, so "12x" fails.
    if (Stop == Field || *Stop != '\0') return 0;
    if (Size == kWordBytes) {
      if (Number == nullptr) return 0;
      *Number = static_cast<uint32_t>(Value);
    } else {
      if (Word == nullptr) return 0;
      *Word = static_cast<uint16_t>(Value);
    }
    return 1;
  }
  // Size 3, for example, needs exactly six digits such as "0A0B0C".
  if (Bytes == nullptr || Size == 0 || strlen(Field) != 2 * static_cast<size_t>(Size)) return 0;
  for (uint32_t i = 0; i < Size; ++i) {
    const char Pair[3] = {Field[2 * i], Field[2 * i + 1], '\0'};
    if (!isxdigit(static_cast<unsigned char>(Pair[0])) || !isxdigit(static_cast<unsigned char>(Pair[1]))) return 0;
    Bytes[i] = static_cast<uint8_t>(strtoul(Pair, nullptr, 16));
  }
  return 1;
}

// Returns the index of the last C in Data[0..Length); the result is 0 both when C sits at index 0
// and when it is absent or Data is null.
uint32_t FindLastChar(const uint8_t *Data, uint32_t Length, uint8_t C) {
  if (Data == nullptr) return 0;
  for (uint32_t i = Length; i > 0; --i) {
    if (Data[i - 1] == C) return i - 1;
  }
  return 0;
}
