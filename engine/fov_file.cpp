// The FOV base file writer and the FOV input file reader.
#include "engine/fov_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cvar_table.h"
#include "engine/keyfile.h"
#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "engine/nvar_table.h"
#include "runtime/console.h"
#include "runtime/strings.h"

// One staging record per certificate, indexed by the digit after the "OEMCustomCert" prefix minus
// one, so "OEMCustomCert2" fills entry 1. ReadCertificate fills it from the FOV input file.
OemCertificateRecord OemCertificateStaging[kCertificateCount];

namespace {

// These are the status codes returned to callers. 356 and 357 come only from ReadCertificate, 377
// when the file cannot be opened, and 400 when OpenFovFile finds a file already open.
constexpr ToolStatus kStatusFailure = 2;
constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kStatusBadLength = 356;
constexpr ToolStatus kStatusBadHex = 357;
constexpr ToolStatus kStatusAccessDenied = 377;
constexpr ToolStatus kStatusAlreadyOpen = 400;
// This is the message number whose text GetMessageText supplies before every error line that
// ReportStatus prints.
constexpr int32_t kErrorIdiom = 84;
constexpr uint32_t kErrorTextSize = 512;
constexpr uint32_t kTextValueLimit = 512;
constexpr uint32_t kFriendlyNameBuffer = 256;
constexpr uint32_t kSubKeyLength = 96;
constexpr uint32_t kWholeWordBytes = 4;
// A support row with either of these detail bits set has its value written as raw hex bytes,
// whatever its CVAR type is.
constexpr uint32_t kNvarFixedLengthOrHash = kNvarWriteValueLength | kNvarHash;
constexpr const char *kOemSkuRule = "OEMSkuRule";
constexpr const char *kFeatureShipState = "FeatureShipState";
constexpr const char *kGpioNvar = "GpioNvar";
constexpr const char *kPasswordCvar = "QXBxPassword";
constexpr const char *kCertificatePrefix = "OEMCustomCert";
constexpr const char *kSecretMask = "********";

// The single open FOV file, shared by every writer helper. OpenFovFile refuses a second open until
// CloseFovFile resets this to null.
FILE *FovFile = nullptr;

// These lines are printed at the top of every base file. The null entry ends the list for
// WriteLines.
const char *const kHeader[] = {
    ";\t",
    ";   Kivern FOV Programming File              ",
    ";                                                            ",
    ";   Any entry that is not included, or does not have a value ",
    ";   following the label will not be updated.                 ",
    ";                                                            ",
    ";   Comments can be added by using a ';' as the first entry  ",
    ";   on the line.                                             ",
    ";                                                            ",
    ";   For further explanation  of the required inputs see the  ",
    ";   System Tools User Guide.doc                              ",
    ";                                                            ",
    ";   Any entries, FOVs, that are displayed with values        ",
    ";   indicates that the FOV has already been given a value,   ",
    ";   but has not yet been committed.  Entries without values  ",
    ";   indicates that the FOV has not been written, at least    ",
    ";   since the system reset or use of the '-commit' command.  ",
    "; ",
    nullptr};

// This is printed after the per-name first line for the two bit-word CVARs, and its first line
// continues that sentence.
const char *const kBitWordComment[] = {
    ";   below and bit-wise entries are mutually exclusive.  Entering a value for ",
    ";   the complete FOV will cause the program to ignore any bit-wise entries.  ",
    "; ",
    ";   Valid entries for the bit-wise values are \"enable\", \"disable\",       ",
    ";   \"NoChange\", or no value at all (i.e. blank). The values are not case   ",
    ";   sensitive. Invalid bit-wise values will cause KIV to display a warning    ",
    ";   and ignore the bit-wise entry being updated.                             ",
    "; ",
    nullptr};

const char *const kCertificateComment[] = {
    ";  All data is required to update the certificate.     ",
    ";  See the Tools Users Guide for detailed explanation  ",
    ";  of required data and format.                        ",
    nullptr};

// Prints the error number, then the status text with Argument substituted. If formatting fails,
// the unformatted template is printed instead, cut to the buffer.
void ReportStatus(ToolStatus Status, const char *Argument) {
  char Text[kErrorTextSize];
  if (FormatString(Text, sizeof Text, sizeof Text - 1, GetErrorText(Status), Argument) != 0) {
    (void)SafeStrNCopy(Text, sizeof Text, GetErrorText(Status), sizeof Text - 1);
  }
  PrintWithLevel(kPrintError, GetMessageText(kErrorIdiom), static_cast<int>(Status));
  PrintWithLevel(kPrintError, "%s\n", Text);
}

void WriteLines(const char *const *Lines) {
  for (; *Lines != nullptr; ++Lines) fprintf(FovFile, "%s\n", *Lines);
}

// Only OEMSkuRule and FeatureShipState, matched without case, are bit words. Every other name
// yields null and takes the plain-value paths.
const CvarBitEntry *BitTableOf(const char *Name) {
  if (StrCaseCompare(Name, kOemSkuRule) == 0) return OemSkuRuleBitTable;
  if (StrCaseCompare(Name, kFeatureShipState) == 0) return FeatureShipStateBitTable;
  return nullptr;
}

// The record is zeroed first, so a failed read leaves no earlier data in it. The result is true
// only when the handler returns 0.
bool ReadRecord(const char *Name, NvarValueRecord *Record) {
  memset(Record, 0, sizeof(*Record));
  return ReadNvarWithHandler(Name, Record, kNvarModeFormat, 0) == 0;
}

void WriteHexBytes(const uint8_t *Bytes, uint32_t Count) {
  for (uint32_t i = 0; i < Count; ++i) fprintf(FovFile, "%02X", Bytes[i]);
}

// Writes "Name = value" and a blank line. An unreadable record leaves the value empty, which
// ReadFovFile treats as not updated. Formats are chosen in this order: hex bytes for fixed-length
// or hash rows, then the bit-word layout, then nothing for a one-byte GpioNvar number, then hex
// for other numbers, then raw text.
void WriteValueEntry(const CvarEntry &Cvar, const NvarSupportEntry &Row) {
  const CvarBitEntry *Bits = BitTableOf(Cvar.Name);
  if (Bits != nullptr) {
    fprintf(FovFile, ";   %s:  Entering a value for the complete 32-bit FOV entry  \n", Cvar.Name);
    WriteLines(kBitWordComment);
  }
  fprintf(FovFile, "%s = ", Cvar.Name);
  NvarValueRecord Record;
  if (!ReadRecord(Cvar.Name, &Record)) {
    fprintf(FovFile, "%s", "\n\n");
    return;
  }
  // The length is clamped to the data buffer, so an oversized Length never reads past Data.
  const uint32_t Length = Record.Length < kNvarValueDataSize ? Record.Length : kNvarValueDataSize;
  if ((Row.NvarDetail & kNvarFixedLengthOrHash) != 0) {
    WriteHexBytes(Record.Data, Length);
  } else if (Bits != nullptr) {
    fprintf(FovFile, "0x%08lX\n", static_cast<unsigned long>(Record.Number));
    // Each listed bit gets an empty line, which ApplyBitLines reads as no change until the user
    // types enable or disable.
    for (; Bits->Bit != kCvarBitEnd; ++Bits) {
      if (Bits->Listed == 1) fprintf(FovFile, "    %-20s = \n", Bits->Description);
    }
    fprintf(FovFile, "%s", "\n");
    return;
  } else if (Cvar.Type == kCvarTypeNumber && StrCaseCompare(Cvar.Name, kGpioNvar) == 0 && Record.Length == 1) {
    // Nothing is shown for a one-byte GPIO record.
  } else if (Cvar.Type == kCvarTypeNumber) {
    fprintf(FovFile, "%s", "0x");
    // For 1 to 4 bytes, only Length bytes of Number are printed, most significant first; Length 2
    // with Number 0x1234 prints 0x1234. Longer values print the stored bytes in order.
    if (Length >= 1 && Length <= kWholeWordBytes) {
      for (uint32_t i = Length; i > 0; --i) fprintf(FovFile, "%02X", (Record.Number >> (8 * (i - 1))) & 0xFF);
    } else {
      WriteHexBytes(Record.Data, Length);
    }
  } else {
    // Text values are written as raw bytes, at most 512, without relying on a terminator.
    fwrite(Record.Data, 1, Length < kTextValueLimit ? Length : kTextValueLimit, FovFile);
  }
  fprintf(FovFile, "%s", "\n\n");
}

void WriteEmptyCertificate(const char *Name) {
  fprintf(FovFile, "%s IsActive      = \n", Name);
  fprintf(FovFile, "%s FriendlyName  = \n", Name);
  fprintf(FovFile, "%s RawHashFile   = \n", Name);
  fprintf(FovFile, "%s", "\n");
}

// Writes the three certificate lines. All three are blank when the friendly-name record is missing
// or empty. If the Active record cannot be read, FriendlyName is blanked as well, even though it
// was read.
void WriteCertificateEntry(const CvarEntry &Cvar, const NvarSupportEntry &Row) {
  fprintf(FovFile, ";  %s Certificate \n", Cvar.Name);
  WriteLines(kCertificateComment);
  // The buffer holds the external name plus the " Friendly Name", " Active" or " Stream" suffix.
  char Part[kNvarNameLength + kSubKeyLength];
  NvarValueRecord Friendly;
  snprintf(Part, sizeof Part, "%s Friendly Name", Row.ExternalName);
  if (!ReadRecord(Part, &Friendly) || Friendly.Length == 0) {
    WriteEmptyCertificate(Cvar.Name);
    return;
  }
  NvarValueRecord Record;
  snprintf(Part, sizeof Part, "%s Active", Row.ExternalName);
  if (ReadRecord(Part, &Record)) {
    fprintf(FovFile, "%s IsActive      = 0x%02X\n", Cvar.Name, static_cast<unsigned>(Record.Number & 0xFF));
    fprintf(FovFile, "%s FriendlyName  = %.*s\n", Cvar.Name, static_cast<int>(Friendly.Length), Friendly.Data);
  } else {
    fprintf(FovFile, "%s IsActive      = \n", Cvar.Name);
    fprintf(FovFile, "%s FriendlyName  = \n", Cvar.Name);
  }
  snprintf(Part, sizeof Part, "%s Stream", Row.ExternalName);
  fprintf(FovFile, "%s RawHashFile   = ", Cvar.Name);
  if (ReadRecord(Part, &Record)) WriteHexBytes(Record.Data, Record.Length);
  fprintf(FovFile, "%s", "\n\n");
}

// The prefix is compared without case, so any name beginning with OEMCustomCert counts as a
// certificate.
bool IsCertificateCvar(const char *Name) { return StrCaseCompareN(Name, kCertificatePrefix, strlen(kCertificatePrefix)) == 0; }

// The value as it may be shown: never the clear password.
const char *Shown(const char *Name, const char *Value) {
  // The name is compared without case, so the password value is masked in verbose output under any
  // spelling of its name.
  return StrCaseCompare(Name, kPasswordCvar) == 0 ? kSecretMask : Value;
}

// Applies the bit lines of a bit word to Word; a bad value is a warning and changes nothing.
void ApplyBitLines(const char *Path, const CvarBitEntry *Bits, uint32_t *Word) {
  char Value[kKeyFileLineLength];
  for (; Bits->Bit != kCvarBitEnd; ++Bits) {
    GetCvarKeyValue(Path, Bits->Description, Value, sizeof Value);
    // A blank value, the exact text NULL, or NoChange in any case leaves the bit untouched.
    if (Value[0] == '\0' || strcmp(Value, "NULL") == 0 || StrCaseCompare(Value, "NoChange") == 0) continue;
    const bool Enable = StrCaseCompare(Value, "enable") == 0;
    const bool Disable = StrCaseCompare(Value, "disable") == 0;
    if (!Enable && !Disable) {
      // Only listed bits warn; an unlisted bit with an invalid value is skipped silently.
      if (Bits->Listed == 1) {
        PrintWithLevel(kPrintWarning, "Warning: \"%s\" is not a valid value for \"%s\" \n         It is being ignored. \n",
                       Value, Bits->Description);
      }
      continue;
    }
    // With Polarity 1, enable ORs in OrMask and disable ANDs with AndMask. With any other polarity
    // the mapping reverses, so enable clears and disable sets.
    if (Enable == (Bits->Polarity == 1)) *Word |= Bits->OrMask;
    else *Word &= Bits->AndMask;
  }
}

// A bit word: a whole value, or the current word changed by the bit lines. True when marked.
bool ReadBitWord(const char *Path, const char *Name, const CvarBitEntry *Bits, CvarUpdate *Update) {
  // ReadFovFile calls this only for a non-empty value. Any value other than the exact text NULL is
  // taken as the whole word, and the bit lines are ignored.
  if (strcmp(Update->Value, "NULL") != 0) {
    PrintWithLevel(kPrintVerbose, "\"%s\" will be updated with value: \"%s\" \n", Name, Update->Value);
    return true;
  }
  NvarValueRecord Record;
  // Without a readable current word no bit change can be applied, so the entry stays unmarked.
  if (!ReadRecord(Name, &Record)) return false;
  const uint32_t Current = Record.Number;
  PrintWithLevel(kPrintVerbose, "NVAR: \"%s\" is set to 0x%08lX \n", Name, static_cast<unsigned long>(Current));
  uint32_t Word = Current;
  ApplyBitLines(Path, Bits, &Word);
  const bool Sku = Bits == OemSkuRuleBitTable;
  // A word the bit lines left unchanged is not marked, so no write is queued.
  if (Word == Current) {
    PrintWithLevel(kPrintNormal, "%s",
                   Sku ? "Updating the OEM SKU Rule is not needed. \n" : "Updating the Feature Ship State is not needed. \n");
    return false;
  }
  // The value is replaced by eight lowercase hex digits without 0x: a current word of 0x5 with bit
  // 0x8 enabled gives "0000000d".
  snprintf(Update->Value, sizeof Update->Value, "%08lx", static_cast<unsigned long>(Word));
  PrintWithLevel(kPrintVerbose,
                 Sku ? "Updating the OEM SKU Rule value from 0x%08lX to 0x%08lX \n"
                     : "Updating the Feature Ship State value from 0x%08lX to 0x%08lX \n",
                 static_cast<unsigned long>(Current), static_cast<unsigned long>(Word));
  return true;
}

// "<certificate> <sub-key>". A name too long for the key leaves the key empty, so nothing is
// found under it, rather than a cut name that might match another entry.
void FormatSubKey(char (&Key)[kSubKeyLength], const char *Name, const char *SubKey) {
  const int Length = snprintf(Key, sizeof Key, "%s %s", Name, SubKey);
  if (Length < 0 || static_cast<size_t>(Length) >= sizeof Key) Key[0] = '\0';
}

// A certificate's three sub-keys into its staging record; 0, 356 or 357.
ToolStatus ReadCertificate(const char *Path, const char *Name) {
  // The character right after the prefix picks the slot: '1' gives 0. A digit outside the table
  // returns 0 with nothing staged, which ReadFovFile counts as success.
  const int Digit = Name[strlen(kCertificatePrefix)] - '1';
  if (Digit < 0 || Digit >= static_cast<int>(kCertificateCount)) return 0;
  OemCertificateRecord &Staging = OemCertificateStaging[Digit];
  // The staged-cleared flag is dropped before any sub-key is read.
  Staging.Flags &= static_cast<uint8_t>(~kCertificateStagedCleared);
  char Key[kSubKeyLength];
  uint8_t IsActive = 0;
  FormatSubKey(Key, Name, "IsActive");
  // A missing key leaves IsActive at 0. Only the low byte is kept, so 0x101 reads as 1 and passes
  // the check.
  ReadFovKeyByte(Path, Key, &IsActive);
  if (IsActive > 1) {
    PrintWithLevel(kPrintError, "%s can only be 0x00 or 0x01\n", Key);
    return kStatusBadHex;
  }
  Staging.Flags = static_cast<uint8_t>((Staging.Flags & ~kCertificateIsActive) | (IsActive != 0 ? kCertificateIsActive : 0));
  char Text[kFriendlyNameBuffer];
  FormatSubKey(Key, Name, "FriendlyName");
  ReadFovKeyText(Path, Key, Text, sizeof Text);
  size_t Length = strlen(Text);
  // The friendly name must be 1 to kFriendlyNameLength characters. It is stored without a
  // terminator, its length kept in FriendlyNameLength.
  if (Length == 0 || Length > kFriendlyNameLength) {
    PrintWithLevel(kPrintError, Length == 0 ? "%s is empty.\n" : "%s is too long.\n", Key);
    return kStatusBadLength;
  }
  memcpy(Staging.FriendlyName, Text, Length);
  Staging.FriendlyNameLength = static_cast<uint8_t>(Length);
  // The hash area is zeroed first, so a shorter path leaves a zero tail and stays terminated.
  memset(Staging.RawHashFile, 0, sizeof Staging.RawHashFile);
  FormatSubKey(Key, Name, "RawHashFile");
  ReadFovKeyText(Path, Key, Text, sizeof Text);
  Length = strlen(Text);
  if (Length == 0 || Length > kRawHashFileLength) {
    PrintWithLevel(kPrintError, Length == 0 ? "%s is empty.\n" : "%s is too long.\n", Key);
    return kStatusBadLength;
  }
  memcpy(Staging.RawHashFile, Text, Length);
  PrintWithLevel(kPrintVerbose, "\"%s\" Hash set to be updated \n", Name);
  PrintWithLevel(kPrintVerbose, "      IsActive      : %d \n", static_cast<int>(IsActive));
  PrintWithLevel(kPrintVerbose, "      Friendly Name ( %d char): \"%.*s\" \n", static_cast<int>(Staging.FriendlyNameLength),
                 static_cast<int>(Staging.FriendlyNameLength), Staging.FriendlyName);
  PrintWithLevel(kPrintVerbose, "      RawHashFile   : \"%s\" \n", Text);
  return 0;
}

// Copies five row properties in order, stopping at the first failure, which is reported with the
// CVAR name.
ToolStatus CopyRowFields(const char *Name, CvarUpdate *Update) {
  ToolStatus Status = GetCvarRowWord(Name, Update);
  if (Status == 0) Status = GetCvarMaxLength(Name, &Update->Length);
  if (Status == 0) Status = GetCvarFlagByte(Name, &Update->FlagWord);
  if (Status == 0) Status = GetCvarType(Name, &Update->Type);
  if (Status == 0) Status = GetCvarFovId(Name, Update->FovId);
  if (Status != 0) ReportStatus(Status, Name);
  return Status;
}

}  // namespace

// Any mode other than kFovOpenWrite opens for reading. A null path is reported as 377, the same as
// a failed open.
ToolStatus OpenFovFile(const char *Path, int32_t Mode) {
  if (FovFile != nullptr) return kStatusAlreadyOpen;
  FovFile = Path == nullptr ? nullptr : fopen(Path, Mode == kFovOpenWrite ? "w" : "r");
  return FovFile == nullptr ? kStatusAccessDenied : 0;
}

// With nothing open, this only resets the pointer.
void CloseFovFile() {
  if (FovFile != nullptr) fclose(FovFile);
  FovFile = nullptr;
}

// Walks CvarTable up to its MaxLength sentinel. Every row must exist in the NVAR support table:
// the first missing one closes the file and returns its status, leaving the file partly written.
// Unlisted rows are still looked up.
ToolStatus WriteFovFile(const char *Path) {
  // An empty table fails with 2 before any file is opened.
  if (CvarCount == 0) return kStatusFailure;
  // A file already open is reused, and Path then serves only for the message.
  if (FovFile == nullptr) {
    const ToolStatus Status = OpenFovFile(Path, kFovOpenWrite);
    if (Status != 0) {
      ReportStatus(Status, Path);
      return Status;
    }
  }
  PrintWithLevel(kPrintNormal, "Creating FOV base input file [ %s ] ...", Path);
  WriteLines(kHeader);
  for (const CvarEntry *Cvar = CvarTable; Cvar->MaxLength != kCvarEndMaxLength; ++Cvar) {
    NvarSupportEntry Row{};
    const ToolStatus Status = FindNvarByName(Cvar->Name, &Row);
    if (Status != 0) {
      CloseFovFile();
      return Status;
    }
    if (Cvar->Listed != 1) continue;
    if (Cvar->Type == kCvarTypeCertificate) {
      // A certificate-typed row whose name lacks the prefix writes nothing.
      if (IsCertificateCvar(Cvar->Name)) WriteCertificateEntry(*Cvar, Row);
      continue;
    }
    WriteValueEntry(*Cvar, Row);
  }
  // The file is closed on success too, so each call produces one whole file.
  CloseFovFile();
  return 0;
}

// Loads the key file once, then appends one update per CVAR, even for entries left unchanged.
// Marked entries become pending with their row fields copied. The loop stops at the first nonzero
// Result, and that status is returned.
ToolStatus ReadFovFile(const char *Path) {
  PrintWithLevel(kPrintNormal, "Reading FOV Input File [ %s ]..\n", Path);
  char BadName[kCvarNameLength] = {};
  ToolStatus Result = LoadCvarKeyFile(Path, BadName, sizeof BadName);
  if (Result != 0) {
    ReportStatus(Result, BadName);
    return Result;
  }
  for (const CvarEntry *Cvar = CvarTable; Cvar->MaxLength != kCvarEndMaxLength && Result == 0; ++Cvar) {
    CvarUpdate *Update = AllocCvarUpdate();
    // Updates appended before an allocation failure stay on the list.
    if (Update == nullptr) return kStatusNoMemory;
    AppendCvarUpdate(Update);
    const char *Name = Cvar->Name;
    GetCvarKeyValue(Path, Name, Update->Value, sizeof Update->Value);
    bool Marked = false;
    const CvarBitEntry *Bits = BitTableOf(Name);
    // Bit words are tested before the NULL check, because NULL on a bit word means the bit lines
    // should be read.
    if (Update->Value[0] == '\0') {
      PrintWithLevel(kPrintVerbose, "\"%s\" not being updated \n", Name);
    } else if (Bits != nullptr) {
      Marked = ReadBitWord(Path, Name, Bits, Update);
    } else if (StrCaseCompare(Update->Value, "NULL") == 0) {
      PrintWithLevel(kPrintVerbose, "\"%s\" not being updated \n", Name);
    } else if (!IsCertificateCvar(Name)) {
      PrintWithLevel(kPrintVerbose, "\"%s\" will be updated with value: \"%s\" \n", Name, Shown(Name, Update->Value));
      Marked = true;
    } else {
      Result = ReadCertificate(Path, Name);
      Marked = Result == 0;
    }
    if (Marked && Result == 0) {
      Update->State = kCvarStatePending;
      Result = CopyRowFields(Name, Update);
    }
  }
  return Result;
}

void ReadFovKeyText(const char *Path, const char *Key, char *Out, size_t Size) { ReadKeyText(Path, Key, Out, Size); }

// Returns 1 with the number when it parses. It returns 0 silently for an empty value, and with a
// printed error for a missing key or bad syntax. strtol with base 0 reads "0x1F" as 31 and "017"
// as 15.
int ReadFovKeyNumber(const char *Path, const char *Key, long *Out) {
  char Text[kKeyFileLineLength];
  const char *Problem = nullptr;
  if (ReadKeyText(Path, Key, Text, sizeof Text) == 0) {
    Problem = "Not Found";
  } else if (Text[0] == '\0') {
    return 0;
  } else {
    char *End = nullptr;
    const long Number = strtol(Text, &End, 0);
    // End equal to Text means no digits were read. Text after a space or tab is accepted, so "5 x"
    // gives 5.
    if (End == Text || (*End != '\0' && *End != ' ' && *End != '\t')) {
      Problem = "Invalid Syntax";
    } else {
      if (Out != nullptr) *Out = Number;
      return 1;
    }
  }
  PrintWithLevel(kPrintError, "%s", "ERROR: ");
  PrintWithLevel(kPrintError, "Section \"%s\", Parameter \"%s\" - ", Key, Key);
  PrintWithLevel(kPrintError, "%s!\n", Problem);
  return 0;
}

// Only the low byte is kept: 0x1FF becomes 0xFF.
int ReadFovKeyByte(const char *Path, const char *Key, uint8_t *Out) {
  long Number = 0;
  if (ReadFovKeyNumber(Path, Key, &Number) == 0) return 0;
  if (Out != nullptr) *Out = static_cast<uint8_t>(Number & 0xFF);
  return 1;
}

// Copies up to Length characters, adding '-' after every fourth: "ABCDEFGH" becomes "ABCD-EFGH-".
// The buffer is zeroed first and always keeps a final zero byte. Copying stops at a NUL in Text.
void FormatInGroupsOfFour(const char *Text, size_t Length, char *Buffer, size_t Size) {
  constexpr size_t kGroup = 4;
  if (Buffer == nullptr || Size == 0) return;
  memset(Buffer, 0, Size);
  if (Text == nullptr) return;
  size_t Out = 0;
  for (size_t i = 0; i < Length && Text[i] != '\0' && Out + 1 < Size; ++i) {
    Buffer[Out++] = Text[i];
    if ((i + 1) % kGroup == 0 && Out + 1 < Size) Buffer[Out++] = '-';
  }
}
