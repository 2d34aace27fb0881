// Fronts of the CVAR commands: update variables from the command line or an input file ("U"),
// write the FOV base file ("ZADARO"), and the name = value line reader.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/cvar_table.h"
#include "engine/cvar_update.h"
#include "engine/fov_file.h"
#include "flash/engine_fronts.h"
#include "flash/global_context.h"
#include "flash/main.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

constexpr ToolStatus kStatusNoArgument = 2;
constexpr ToolStatus kStatusBadArgument = 3;
constexpr ToolStatus kStatusNoMemory = 5;
constexpr ToolStatus kErrorNoSuchCvar = 347;
constexpr ToolStatus kErrorDeclined = 454;
// Longest part of a line that ParseVariableLine reads: longer lines are cut to this many bytes,
// and its copy keeps one more byte so the text stays terminated.
constexpr size_t kLineLimit = 512;

// Reports an error once: not again when it is already the last one reported.
void ReportOnce(ToolStatus Error, const char *Argument) {
  // LastError is set right after the report, so this error becomes the last one that the next call
  // compares against.
  ReportErrorUnlessLast(Error, Argument);
  GlobalContext.LastError = Error;
}

// Cuts blanks and double quotes from both ends.
char *TrimQuotesAndBlanks(char *Text) {
  // Carriage return and newline are cut as well, so a line read with its line ending trims the
  // same as one without.
  auto Cut = [](char C) { return C == ' ' || C == '\t' || C == '"' || C == '\r' || C == '\n'; };
  while (*Text != '\0' && Cut(*Text)) ++Text;
  size_t Length = strlen(Text);
  while (Length > 0 && Cut(Text[Length - 1])) Text[--Length] = '\0';
  return Text;
}

// Unlike TrimQuotesAndBlanks, this keeps double quotes so a quoted value can still be recognised.
// Leading CR and LF are not cut, only trailing ones.
char *TrimBlanks(char *Text) {
  while (*Text == ' ' || *Text == '\t') ++Text;
  size_t Length = strlen(Text);
  while (Length > 0 && (Text[Length - 1] == ' ' || Text[Length - 1] == '\t' || Text[Length - 1] == '\r' ||
                        Text[Length - 1] == '\n')) {
    Text[--Length] = '\0';
  }
  return Text;
}

// Accepts one or two hex digits in either case: "7" and "aF" pass, while "123", "0x" and "" fail.
bool IsHexToken(const char *Token, size_t Length) {
  if (Length < 1 || Length > 2) return false;
  for (size_t i = 0; i < Length; ++i) {
    if (!isxdigit(static_cast<unsigned char>(Token[i]))) return false;
  }
  return true;
}

// The bytes of a list of one- or two-digit hex tokens: the count, or -1 when the value is not
// such a list, or -2 when the list is longer than the limit.
int32_t ParseByteList(const char *Text, uint8_t *Value, size_t Capacity) {
  // The list never goes past the caller's buffer or kVariableLineMaxBytes: with Capacity 600 the
  // limit is 512, and with Capacity 16 it is 16.
  const size_t Limit = Capacity < kVariableLineMaxBytes ? Capacity : kVariableLineMaxBytes;
  int32_t Count = 0;
  const char *At = Text;
  // This first pass only checks and counts, so Value is written only when every token is valid and
  // the count fits. For example, "01 ff 3" counts 3, and "01 zz" gives -1 with nothing written.
  while (*At != '\0') {
    while (*At == ' ' || *At == '\t') ++At;
    if (*At == '\0') break;
    const char *Start = At;
    while (*At != '\0' && *At != ' ' && *At != '\t') ++At;
    if (!IsHexToken(Start, static_cast<size_t>(At - Start))) return -1;
    ++Count;
  }
  // Empty or all-blank text is not a byte list, which lets the caller keep it as text.
  if (Count == 0) return -1;
  if (static_cast<size_t>(Count) > Limit) {
    PrintWithLevel(kPrintVerbose, "Syntax Error: Data Block [%d] exceeds maximum [%d]! \n", static_cast<int>(Count),
                   static_cast<int>(kVariableLineMaxBytes));
    return -2;
  }
  // The second pass walks the same tokens again. Each one was already proven to be at most two
  // characters, so Token[3] holds it with its terminator; "ff" becomes 255.
  At = Text;
  for (int32_t Index = 0; Index < Count; ++Index) {
    while (*At == ' ' || *At == '\t') ++At;
    char Token[3] = {};
    size_t Length = 0;
    while (*At != '\0' && *At != ' ' && *At != '\t') Token[Length++] = *At++;
    Value[Index] = static_cast<uint8_t>(strtoul(Token, nullptr, 16));
  }
  return Count;
}

}  // namespace

// Without an input file, only the command line's name and value are applied. Otherwise the file
// must exist, ReadFovFile reads it, and ApplyCvarUpdates runs only when that read returns 0.
ToolStatus UpdateCvarCommand() {
  if (GlobalContext.InputFileGiven == 0) return UpdateSingleCvar(GlobalContext.VariableName, GlobalContext.VariableValue);
  const char *Path = GlobalContext.InputFileName;
  if (CheckFileExists(Path) == kFileMissing) {
    ReportOnce(kFileMissing, Path);
    return kFileMissing;
  }
  const ToolStatus Status = ReadFovFile(Path);
  if (Status == 0) return ApplyCvarUpdates();
  // The file reader has printed the report already.
  if (Status == kErrorNoSuchCvar) GlobalContext.LastError = kErrorNoSuchCvar;
  FreeCvarUpdateList();
  return Status;
}

ToolStatus UpdateSingleCvar(const char *Name, const char *Value) {
  // A null name or value returns 3 before anything is allocated.
  if (Name == nullptr || Value == nullptr) return kStatusBadArgument;
  char CvarName[kCvarNameLength] = {};
  (void)SafeStrNCopy(CvarName, sizeof CvarName, Name, sizeof CvarName - 1);
  PrintWithLevel(kPrintVerbose, "Update %s CVAR\n", CvarName);
  CvarUpdate *Update = AllocCvarUpdate();
  if (Update == nullptr) return kStatusNoMemory;
  Update->State = kCvarStatePending;
  const CvarEntry *Entry = nullptr;
  const ToolStatus Status = FindCvarEntry(CvarName, &Entry);
  if (Status != 0) {
    ReportOnce(Status, CvarName);
    // The record is not on the list yet, so it is freed here directly.
    free(Update);
    return Status;
  }
  // Row, length, flags, type and FOV id all come from the table entry; only the value text comes
  // from the caller.
  Update->RowWord = Entry->RowWord;
  Update->Length = Entry->MaxLength;
  Update->FlagWord = Entry->FlagByte;
  Update->Type = Entry->Type;
  memcpy(Update->FovId, Entry->FovId, sizeof Update->FovId);
  (void)SafeStrNCopy(Update->Value, sizeof Update->Value, Value, sizeof Update->Value - 1);
  // The record is the whole pending list.
  FreeCvarUpdateList();
  AppendCvarUpdate(Update);
  return ApplyCvarUpdates();
}

// ReadAllCvars fills the list the file is written from, so every return after it frees that list
// first.
ToolStatus GenerateCvarFile(const char *FileName) {
  if (FileName == nullptr) return kStatusNoArgument;
  ToolStatus Status = ReadAllCvars();
  if (Status != 0) {
    FreeCvarUpdateList();
    return Status;
  }
  if (CheckFileExists(FileName) == kFileExists) {
    PrintWithLevel(kPrintWarning, "The file %s already exists. \n", GlobalContext.OutputFileName);
    uint8_t Answer = 0;
    PromptYesNoQuit("Do you want to overwrite it?", &Answer, GlobalContext.Prompt == 0 ? 1 : 0);
    // Any answer other than yes declines: 454 is reported and no file is written.
    if (Answer != kAnswerYes) {
      ReportOnce(kErrorDeclined, nullptr);
      FreeCvarUpdateList();
      return kErrorDeclined;
    }
  }
  Status = WriteFovFile(FileName);
  // A write failure is recorded as the last error but is not reported here.
  if (Status != 0) GlobalContext.LastError = Status;
  FreeCvarUpdateList();
  return Status;
}

int32_t ParseVariableLine(const char *Line, char *Name, size_t NameSize, uint8_t *Value, size_t ValueSize,
                          uint32_t *BadLines, uint32_t *Kind, uint32_t *ByteCount) {
  // Null pointers or zero sizes count as a bad line and return 0, the same as a line without '='.
  if (Line == nullptr || Name == nullptr || NameSize == 0 || Value == nullptr || ValueSize == 0 || Kind == nullptr ||
      ByteCount == nullptr) {
    if (BadLines != nullptr) ++*BadLines;
    return 0;
  }
  // At most 512 bytes are copied into a zeroed buffer one byte longer, so the copy is terminated
  // and the caller's line is never changed.
  char Copy[kLineLimit + 1] = {};
  memcpy(Copy, Line, strnlen(Line, kLineLimit));
  // Only the first '=' splits the line: "A = B=C" gives the name "A" and the text "B=C".
  char *Equals = strchr(Copy, '=');
  if (Equals == nullptr) {
    if (BadLines != nullptr) ++*BadLines;
    return 0;
  }
  *Equals = '\0';
  (void)SafeStrNCopy(Name, NameSize, TrimQuotesAndBlanks(Copy), NameSize - 1);
  char *Text = Equals + 1;
  // A comment after a '/' is dropped; a '/' inside double quotes belongs to the text.
  bool Quoted = false;
  for (char *At = Text; *At != '\0'; ++At) {
    if (*At == '"') Quoted = !Quoted;
    // For example, the text "\"a/b\" / note" keeps "a/b" in quotes and drops " note".
    if (*At == '/' && !Quoted) {
      *At = '\0';
      break;
    }
  }
  Text = TrimBlanks(Text);
  memset(Value, 0, ValueSize);
  *ByteCount = 0;
  const size_t Length = strlen(Text);
  // A value with quotes at both ends is text without its quotes: "\"01 02\"" gives the text 01 02,
  // not two bytes.
  if (Length >= 2 && Text[0] == '"' && Text[Length - 1] == '"') {
    Text[Length - 1] = '\0';
    (void)SafeStrNCopy(reinterpret_cast<char *>(Value), ValueSize, Text + 1, ValueSize - 1);
    *Kind = kVariableLineText;
    return 1;
  }
  // Unquoted text is tried as a byte list first: "0a 1F" gives the bytes 0x0A and 0x1F with
  // ByteCount 2.
  const int32_t Count = ParseByteList(Text, Value, ValueSize);
  // A list that is too long returns 0 without counting a bad line; Value stays zeroed and Kind is
  // not set.
  if (Count == -2) return 0;
  if (Count > 0) {
    *Kind = kVariableLineBytes;
    *ByteCount = static_cast<uint32_t>(Count);
    return 1;
  }
  // Anything else, such as a word or an empty value, is kept as text. An empty value leaves Value
  // all zero and still counts as a parsed line.
  if (Length > 0) (void)SafeStrNCopy(reinterpret_cast<char *>(Value), ValueSize, Text, ValueSize - 1);
  *Kind = kVariableLineText;
  return 1;
}
