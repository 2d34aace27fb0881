// Variable lookups and the read, write and check operations over the file messages, and the
// list of supported variables.
#include <cstdlib>
#include <cstring>

#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

constexpr int32_t kMessageUnexpectedSize = 35;
constexpr int32_t kMessageSupportedVariables = 34;
constexpr int32_t kMessageInvalidName = 48;
constexpr int32_t kMessageRetrieving = 49;
constexpr int32_t kMessageNotFound = 50;
constexpr int32_t kMessageError = 84;
constexpr int32_t kMessageWarning = 85;
constexpr int32_t kMessageCheckPassed = 91;
constexpr int32_t kMessageAny = 95;
constexpr int32_t kMessageHex = 96;
constexpr int32_t kMessageString = 97;
constexpr int32_t kMessageZeroHex = 98;
constexpr int32_t kMessageHashPairs = 102;
constexpr int32_t kMessageHashSample = 103;
constexpr int32_t kMessageGuidSample = 106;

constexpr ToolStatus kStatusNotFound = 2;
constexpr ToolStatus kStatusBadArgument = 3;
constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kStatusFailedRead = 10;
constexpr ToolStatus kErrorFailedGettingVariable = 57;
constexpr ToolStatus kErrorNotFoundOnEngine = 129;
constexpr ToolStatus kErrorFileSizeZero = 252;
constexpr ToolStatus kErrorCheckFailed = 344;
constexpr ToolStatus kErrorUnableToDisplay = 551;

// Width of one formatted row in the supported-variables list; longer rows are cut to 169
// characters.
constexpr uint32_t kListEntrySize = 170;
// The most value names GetNvarValueHints lists for one variable.
constexpr uint32_t kHintSlots = 95;

void CloseReadOutputFile() {
  if (NvarOutputFile != nullptr) {
    CloseFile(NvarOutputFile);
    NvarOutputFile = nullptr;
  }
}

// "Error n: " and the error text of Text (with the variable name) at the level given.
void ReportNumbered(int32_t Level, int32_t Message, ToolStatus Number, ToolStatus Text, const char *Name) {
  // Number fills the numbered message; Text picks the error text, which takes the variable name.
  PrintWithLevel(Level, GetMessageText(Message), static_cast<int>(Number));
  PrintWithLevel(Level, GetErrorText(Text), Name);
}

// Prefers the external name and falls back to the alias when that is empty.
const char *ShownName(const NvarSupportEntry *Row) {
  return Row->ExternalName[0] != '\0' ? Row->ExternalName : Row->Alias;
}

bool IsRule(const NvarSupportEntry *Row) { return (Row->NvarDetail & kNvarRule) != 0; }

// Reads little-endian, so bytes 01 02 00 00 give 0x201.
uint32_t Get32(const uint8_t *At) {
  return static_cast<uint32_t>(At[0]) | (static_cast<uint32_t>(At[1]) << 8) | (static_cast<uint32_t>(At[2]) << 16) |
         (static_cast<uint32_t>(At[3]) << 24);
}

// Case-insensitive match on either the external name or the alias.
bool NameMatchesRow(const char *Name, const NvarSupportEntry *Row) {
  return StrCaseCompare(Name, Row->ExternalName) == 0 || StrCaseCompare(Name, Row->Alias) == 0;
}

}  // namespace

// Copies the first matching table entry into Row and sets Found. Returns 0 on a match; returns 1
// otherwise, or when Row is null, or when both name and file are empty.
ToolStatus FindNvarEntry(const char *Name, const char *EngineFileName, NvarSupportEntry *Row) {
  const bool HaveName = Name != nullptr && Name[0] != '\0';
  const bool HaveFile = EngineFileName != nullptr && EngineFileName[0] != '\0';
  if (Row == nullptr || (!HaveName && !HaveFile)) return 1;
  // A Row already marked Found is kept as it is, so callers start from a zeroed Row to force a
  // search.
  if (Row->Found != 0) return 0;
  // The table ends at the row whose ExternalName equals kNvarEndOfList.
  for (const NvarSupportEntry *Entry = NvarSupportTable; strcmp(Entry->ExternalName, kNvarEndOfList) != 0; ++Entry) {
    bool Matches;
    // With a file name, the file id must match, and any name given must match unless the entry has
    // neither name; a nameless entry matches any name with the same file id. Without a file name,
    // only entries marked findable can match by name.
    if (HaveFile) {
      Matches = StrCaseCompare(Entry->FileNameId, EngineFileName) == 0 &&
                (!HaveName || (Entry->ExternalName[0] == '\0' && Entry->Alias[0] == '\0') ||
                 NameMatchesRow(Name, Entry));
    } else {
      Matches = NameMatchesRow(Name, Entry) && (Entry->NvarDetail & kNvarFindable) != 0;
    }
    if (Matches) {
      *Row = *Entry;
      Row->Found = 1;
      return 0;
    }
  }
  return 1;
}

// Searches by name only, passing an empty file name; a miss prints the invalid-name message and
// gives 2.
ToolStatus FindNvarByName(const char *Name, NvarSupportEntry *Row) {
  if (Name == nullptr || Row == nullptr) return kStatusBadArgument;
  if (FindNvarEntry(Name, "", Row) != 0) {
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageInvalidName), Name);
    return kStatusNotFound;
  }
  return 0;
}

// Returns the handler's result or one of the kNvar codes chosen here. For a variable that is not a
// rule, the handler gets the reply data and ReturnedSize unchanged.
int32_t InvokeNvarHandler(NvarSupportEntry *Row, uint8_t *Reply, uint16_t ReturnedSize, int32_t Mode,
                          void *Argument, int32_t ArgumentLength) {
  if (Row == nullptr || Reply == nullptr || Mode < kNvarModeShow || Mode > kNvarModeFormat ||
      Row->Handler == nullptr) {
    return kNvarBadArguments;
  }
  uint8_t *Value = Reply + kMcaReplyDataAt;
  if (!IsRule(Row)) return Row->Handler(Row, Value, ReturnedSize, Mode, Argument, ArgumentLength);
  // Another rule's record means the slot holds no value of this variable: nothing to present.
  if (Get32(Value) != Row->RuleId) return kNvarPresentedNothing;
  // The value must be whole both by the record's own length and by what actually arrived.
  uint32_t Carried = Value[kRuleLengthAt];
  if (ReturnedSize < Carried) Carried = ReturnedSize;
  // A record length of 8 with ReturnedSize 6 gives Carried 6; with MaxDataSize 8 the value is
  // rejected as short.
  if (Carried < Row->MaxDataSize) {
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageUnexpectedSize), static_cast<int>(Carried),
                   static_cast<int>(Row->MaxDataSize));
    return kNvarBadArguments;
  }
  // The handler sees exactly MaxDataSize bytes, starting after the rule record.
  return Row->Handler(Row, Value + kRuleRecordSize, Row->MaxDataSize, Mode, Argument, ArgumentLength);
}

// Reads the variable and passes its value to the handler in Mode. Returns 0 when the handler
// presented, showed or formatted it, or the failing status otherwise; PrintFlag decides whether
// failures are reported.
ToolStatus ReadNvarWithHandler(const char *Name, void *Argument, int32_t Mode, int32_t PrintFlag) {
  if (Name == nullptr || Argument == nullptr) return kStatusBadArgument;
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageRetrieving), Name);
  // Zeroed so that FindNvarEntry searches instead of keeping a stale Found.
  NvarSupportEntry Row = {};
  ToolStatus Status = 0;
  const char *Shown = Name;
  uint8_t Reply[kNvarReplyCapacity] = {};
  uint16_t ReturnedSize = 0;
  if (FindNvarByName(Name, &Row) != 0) {
    CloseReadOutputFile();
    Status = kErrorFailedGettingVariable;
  } else if (Row.ModeMask == 0) {
    Status = kErrorUnableToDisplay;
    Shown = ShownName(&Row);
  } else {
    Shown = ShownName(&Row);
    int32_t EngineStatus = 0;
    Status = ReadNvarFile(&Row, 0, Reply, sizeof Reply, &ReturnedSize, &EngineStatus, PrintFlag);
  }
  if (Status != 0) {
    if (Status == kErrorNotFoundOnEngine) PrintWithLevel(kPrintVerbose, GetMessageText(kMessageNotFound), Shown);
    if (PrintFlag != 0) {
      // Any failure other than unable-to-display is reported as failed-getting-variable, but the
      // caller still gets the original Status.
      const ToolStatus Reported = Status == kErrorUnableToDisplay ? kErrorUnableToDisplay : kErrorFailedGettingVariable;
      ReportNumbered(kPrintError, kMessageError, Reported, Reported, Shown);
    }
    return Status;
  }
  // The argument length is fixed at 4 here.
  const int32_t Result = InvokeNvarHandler(&Row, Reply, ReturnedSize, Mode, Argument, 4);
  if (Result == kNvarPresentedNothing || Result == kNvarShown || Result == kNvarFormatted) return 0;
  if (PrintFlag != 0) ReportNumbered(kPrintError, kMessageError, kErrorFailedGettingVariable, kErrorFailedGettingVariable, Shown);
  return kErrorFailedGettingVariable;
}

// Copies Length bytes of the variable's value into Buffer, zero-padded. Returns 0; 3 for null
// arguments; 10 for an unknown name or another read failure; or the not-found or zero-size status.
ToolStatus ReadNvarValue(const char *Name, uint8_t *Buffer, uint32_t Length) {
  if (Name == nullptr || Buffer == nullptr) return kStatusBadArgument;
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageRetrieving), Name);
  NvarSupportEntry Row = {};
  if (FindNvarByName(Name, &Row) != 0) {
    CloseReadOutputFile();
    ReportNumbered(kPrintError, kMessageError, kStatusFailedRead, kErrorFailedGettingVariable, Name);
    return kStatusFailedRead;
  }
  uint8_t Reply[kNvarReplyCapacity] = {};
  uint16_t ReturnedSize = 0;
  int32_t EngineStatus = 0;
  ToolStatus Status = ReadNvarFile(&Row, 0, Reply, sizeof Reply, &ReturnedSize, &EngineStatus, 1);
  // A read that succeeds with no bytes is treated like a missing variable and reported with the
  // zero-size status.
  if (Status == kErrorNotFoundOnEngine || (Status == 0 && ReturnedSize == 0)) {
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageNotFound), Name);
    if (Status != kErrorNotFoundOnEngine) Status = kErrorFileSizeZero;
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageError), static_cast<int>(Status));
    PrintWithLevel(kPrintVerbose, "%s\n", GetErrorText(Status));
    ReportNumbered(kPrintError, kMessageError, kErrorFailedGettingVariable, kErrorFailedGettingVariable, Name);
    return Status;
  }
  if (Status != 0) {
    ReportNumbered(kPrintError, kMessageError, kErrorFailedGettingVariable, kErrorFailedGettingVariable, Name);
    return kStatusFailedRead;
  }
  // A rule's value follows its record; the copy never reaches past the reply buffer.
  const uint32_t ValueAt = kMcaReplyDataAt + (IsRule(&Row) ? kRuleRecordSize : 0);
  const uint32_t Available = sizeof Reply - ValueAt;
  // If 20 bytes remain in the reply past ValueAt and Length is 32, then 20 bytes are copied and
  // the last 12 stay zero.
  memset(Buffer, 0, Length);
  memcpy(Buffer, Reply + ValueAt, Length < Available ? Length : Available);
  return 0;
}

// Returns 3 for null or zero-length input, 10 for an unknown name, and otherwise the status from
// SetNvarFile unchanged.
ToolStatus WriteNvarByName(const char *Name, const uint8_t *Value, uint16_t Length) {
  if (Name == nullptr || Value == nullptr || Length == 0) return kStatusBadArgument;
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageRetrieving), Name);
  NvarSupportEntry Row = {};
  if (FindNvarByName(Name, &Row) != 0) {
    CloseReadOutputFile();
    ReportNumbered(kPrintError, kMessageError, kStatusFailedRead, kErrorFailedGettingVariable, Name);
    return kStatusFailedRead;
  }
  int32_t EngineStatus = 0;
  const ToolStatus Status = SetNvarFile(&Row, 0, Value, Length, &EngineStatus);
  if (Status == kErrorNotFoundOnEngine) PrintWithLevel(kPrintVerbose, GetMessageText(kMessageNotFound), Name);
  return Status;
}

// Reads the variable and has its handler compare the value with Expected, as text when TextFlag is
// set; WarningFlag lowers every failure report from error to warning. Returns 0 on a match, 3 for
// null arguments, 57 on any lookup or read failure, and 344 on a mismatch.
ToolStatus CheckNvarValue(const char *Name, const void *Expected, int32_t ArgumentLength, int32_t TextFlag,
                          int32_t WarningFlag) {
  const int32_t FailureMessage = WarningFlag != 0 ? kMessageWarning : kMessageError;
  const int32_t FailureLevel = WarningFlag != 0 ? kPrintWarning : kPrintError;
  if (Name == nullptr || Expected == nullptr) return kStatusBadArgument;
  PrintWithLevel(kPrintVerbose, GetMessageText(kMessageRetrieving), Name);
  NvarSupportEntry Row = {};
  if (FindNvarByName(Name, &Row) != 0) {
    CloseReadOutputFile();
    ReportNumbered(FailureLevel, FailureMessage, kErrorFailedGettingVariable, kErrorFailedGettingVariable, Name);
    return kErrorFailedGettingVariable;
  }
  uint8_t Reply[kNvarReplyCapacity] = {};
  uint16_t ReturnedSize = 0;
  int32_t EngineStatus = 0;
  ToolStatus Status = ReadNvarFile(&Row, 0, Reply, sizeof Reply, &ReturnedSize, &EngineStatus, 1);
  if (Status != 0 || ReturnedSize == 0) {
    // A successful read with no data is shown as the zero-size error.
    if (Status == kErrorNotFoundOnEngine || Status == 0) {
      if (Status == 0) Status = kErrorFileSizeZero;
      PrintWithLevel(kPrintVerbose, GetMessageText(kMessageNotFound), Name);
    }
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageError), static_cast<int>(Status));
    PrintWithLevel(kPrintVerbose, "%s\n", GetErrorText(Status));
    ReportNumbered(FailureLevel, FailureMessage, kErrorFailedGettingVariable, kErrorFailedGettingVariable, Name);
    return kErrorFailedGettingVariable;
  }
  const int32_t Result = InvokeNvarHandler(&Row, Reply, ReturnedSize, TextFlag != 0 ? kNvarModeCheckText : kNvarModeCompare,
                                           const_cast<void *>(Expected), ArgumentLength);
  // Only a match passes; any other handler result, including bad arguments, counts as a failed
  // check.
  if (Result == kNvarMatch) {
    PrintWithLevel(kPrintVerbose, GetMessageText(kMessageCheckPassed), Name);
    PrintWithLevel(kPrintVerbose, "%s", "\n");
    return 0;
  }
  PrintWithLevel(FailureLevel, GetMessageText(FailureMessage), static_cast<int>(kErrorCheckFailed));
  PrintWithLevel(FailureLevel, GetErrorText(kErrorCheckFailed), Name);
  PrintWithLevel(FailureLevel, "%s", "\n");
  return kErrorCheckFailed;
}

// Allocates 95 slots of SlotWidth bytes with calloc and hands the block to the caller through
// List. Fills the slots with hints for the variable's values, sets Count to the slots used, and
// copies one sample into Hint. Nothing is allocated when an argument is bad.
ToolStatus GetNvarValueHints(const NvarSupportEntry *Row, char **List, uint32_t *Count, uint32_t SlotWidth,
                             char *Hint) {
  if (Row == nullptr || List == nullptr || Count == nullptr || SlotWidth == 0 || Hint == nullptr) {
    return kStatusBadArgument;
  }
  char *Slots = static_cast<char *>(calloc(kHintSlots, SlotWidth));
  if (Slots == nullptr) return kStatusNoMemory;
  *List = Slots;
  *Count = 0;
  if (Row->ValueNames != nullptr) {
    // Takes names by index until an index at or past kValueNameListEnd or the 95-slot limit. Hint
    // gets the first name, or stays empty when the list holds none.
    for (const int32_t *Index = Row->ValueNames; *Index < kValueNameListEnd && *Count < kHintSlots; ++Index) {
      FormatString(Slots + *Count * SlotWidth, SlotWidth, SlotWidth - 1, "%s", NvarValueNameTable[*Index].Name);
      ++*Count;
    }
    SafeStrCopy(Hint, SlotWidth, Slots);
    return 0;
  }
  // Without value names, one slot holds the kind of value and Hint holds a sample. The string and
  // hash bits are tested before the two special names, and anything else is hex with a zero
  // sample.
  int32_t Kind = kMessageHex;
  int32_t Sample = kMessageZeroHex;
  if ((Row->NvarDetail & kNvarString) != 0) {
    Kind = kMessageString;
    Sample = kMessageAny;
  } else if ((Row->NvarDetail & kNvarHash) != 0) {
    Kind = kMessageHashPairs;
    Sample = kMessageHashSample;
  } else if (StrCaseCompare(Row->ExternalName, "Firmware Update OEM ID") == 0) {
    Sample = kMessageGuidSample;
  } else if (StrCaseCompare(Row->ExternalName, "GPIO") == 0) {
    Sample = kMessageHashSample;
  }
  FormatString(Slots, SlotWidth, SlotWidth - 1, "%s", GetMessageText(Kind));
  *Count = 1;
  SafeStrCopy(Hint, SlotWidth, GetMessageText(Sample));
  return 0;
}

// Prints the names of variables that are not hidden, sorted case-insensitively, each with its
// alias. With ConfigurableOnly set, only configurable ones are listed.
void DisplaySupportedVariables(int32_t ConfigurableOnly) {
  auto Listed = [ConfigurableOnly](const NvarSupportEntry *Row) {
    return (Row->NvarDetail & kNvarHidden) == 0 && (ConfigurableOnly == 0 || (Row->NvarDetail & kNvarConfigurable) != 0);
  };
  uint32_t Count = 0;
  for (const NvarSupportEntry *Row = NvarSupportTable; strcmp(Row->ExternalName, kNvarEndOfList) != 0; ++Row) {
    // Counts the findable or listed rows that pass the filter, to size the list.
    if (Listed(Row) && (Row->NvarDetail & (kNvarFindable | kNvarListed)) != 0) ++Count;
  }
  // The extra entry keeps the allocation nonzero when no row qualifies.
  char *Entries = static_cast<char *>(calloc(Count + 1, kListEntrySize));
  if (Entries == nullptr) return;
  uint32_t Filled = 0;
  for (const NvarSupportEntry *Row = NvarSupportTable;
       strcmp(Row->ExternalName, kNvarEndOfList) != 0 && Filled < Count; ++Row) {
    // Rows without an external name are not listed, and filling stops once Count entries are made.
    if (!Listed(Row) || Row->ExternalName[0] == '\0') continue;
    char *Entry = Entries + Filled * kListEntrySize;
    if (Row->Alias[0] != '\0') {
      FormatString(Entry, kListEntrySize, kListEntrySize - 1, "\"%s\" (same as \"%s\")", Row->ExternalName, Row->Alias);
    } else {
      FormatString(Entry, kListEntrySize, kListEntrySize - 1, "\"%s\"", Row->ExternalName);
    }
    ++Filled;
  }
  char Swap[kListEntrySize];
  // Exchange sort of whole fixed-width entries: any later entry smaller than the one at i swaps
  // in, so after pass i the smallest remaining entry sits at i.
  for (uint32_t i = 0; i < Filled; ++i) {
    for (uint32_t j = i + 1; j < Filled; ++j) {
      char *A = Entries + i * kListEntrySize;
      char *B = Entries + j * kListEntrySize;
      if (B[0] != '\0' && StrCaseCompare(B, A) < 0) {
        memcpy(Swap, A, kListEntrySize);
        memcpy(A, B, kListEntrySize);
        memcpy(B, Swap, kListEntrySize);
      }
    }
  }
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageSupportedVariables));
  PrintWithLevel(kPrintNormal, "%s", "====================\n\n");
  for (uint32_t i = 0; i < Filled; ++i) {
    const char *Entry = Entries + i * kListEntrySize;
    // Empty entries are skipped.
    if (Entry[0] == '\0') continue;
    PrintWithLevel(kPrintNormal, " %s ", Entry);
    PrintWithLevel(kPrintNormal, "%s", "\n");
  }
  PrintWithLevel(kPrintNormal, "%s", "\n Note: Some of these variables are not supported when running with \n");
  PrintWithLevel(kPrintNormal, "%s", "       1.5MB QX FW on the target system.\n");
  PrintWithLevel(kPrintNormal, "%s", "\n Note: The '#' for hash variables should be replaced with an entry index.\n");
  PrintWithLevel(kPrintNormal, "%s", "       The valid range is 0 to 31. Variables \"OEM Default Certificate\",\n");
  PrintWithLevel(kPrintNormal, "%s", "       \"OEMCustomCert1\", \"OEMCustomCert2\", and \"OEMCustomCert3\"\n");
  PrintWithLevel(kPrintNormal, "%s", "       correspond to all three fields for Hash Entries: \"Active\",\n");
  PrintWithLevel(kPrintNormal, "%s", "       \"Friendly Name\", and \"Stream\" for Hash entries 19-22\n");
  free(Entries);
}
