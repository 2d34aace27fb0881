// The key-file reader.
#include "engine/keyfile.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/cvar_table.h"
#include "runtime/console.h"
#include "runtime/strings.h"

namespace {

constexpr char kCommentMark = ';';
constexpr size_t kCompareLength = 16;
constexpr uint32_t kKindLength = 64;

// The one open key file kept between calls, with the path it was opened under in KeptPath;
// OpenKeyFile hands it out again, rewound, when a name resolves to that path, and CloseKeyFile
// frees it.
MemStream *KeptStream = nullptr;
char KeptPath[kKeyFilePathLength + 1];

// One invalid line kept for the report; line numbers above 65535 wrap when stored in Line.
struct BadLine {
  char Kind[kKindLength];
  uint16_t Line;
  char Text[kKeyFileLineLength];
};

// "c:\Windows\" + Name, trimmed, + ".txt"; false when it does not fit.
bool FallbackPath(const char *Name, char *Path) {
  // Any copy or append that does not fit gives false; the trim runs on the joined text, so
  // trailing blanks of Name go before ".txt" is added while blanks at its start stay after the
  // directory.
  char Joined[kKeyFileLineLength];
  if (SafeStrCopy(Joined, sizeof(Joined), kKeyFileFallbackDirectory) != 0 ||
      SafeStrCat(Joined, sizeof(Joined), Name) != 0) {
    return false;
  }
  TrimBlanks(Joined);
  return SafeStrCopy(Path, kKeyFilePathLength + 1, Joined) == 0 && SafeStrCat(Path, kKeyFilePathLength + 1, ".txt") == 0;
}

bool PlainPath(const char *Name, char *Path) {
  // The trimmed name with ".txt" added, e.g. " keys " becomes "keys.txt"; OpenKeyFile uses it only
  // to compare with KeptPath.
  char Trimmed[kKeyFileLineLength];
  if (SafeStrCopy(Trimmed, sizeof(Trimmed), Name) != 0) return false;
  TrimBlanks(Trimmed);
  return SafeStrCopy(Path, kKeyFilePathLength + 1, Trimmed) == 0 && SafeStrCat(Path, kKeyFilePathLength + 1, ".txt") == 0;
}

// Reads the next line into Line and trims it; false at the end of the data.
bool NextLine(MemStream *Stream, char *Line) {
  if (MemStreamEof(Stream) || MemStreamGets(Line, kKeyFileLineLength, Stream) == nullptr) return false;
  TrimBlanks(Line);
  return true;
}

// Lines are trimmed first, so an indented ';' still marks a comment.
bool IsCommentOrEmpty(const char *Line) { return Line[0] == '\0' || Line[0] == kCommentMark; }

// Copies the text from Start up to the first of Stops (or the end) into Out, trimmed.
void TakeValue(const char *Start, const char *Stops, char *Out, size_t OutSize) {
  const size_t Length = strcspn(Start, Stops);
  // OutSize must be nonzero; the copy is cut to OutSize - 1 characters before trimming, e.g.
  // OutSize 8 keeps 7 of a 20-character value.
  const size_t Kept = Length < OutSize - 1 ? Length : OutSize - 1;
  memcpy(Out, Start, Kept);
  Out[Kept] = '\0';
  TrimBlanks(Out);
}

// The first word of Line up to one of Delimiters, trimmed.
void FirstWord(const char *Line, const char *Delimiters, char *Word, size_t WordSize) {
  // Leading delimiters are skipped first, so " =Foo Bar" with delimiters " =" gives "Foo".
  TakeValue(Line + strspn(Line, Delimiters), Delimiters, Word, WordSize);
}

bool IsBitKey(const char *Key) {
  // Matches when a bit description in either table equals Key ignoring case; each table ends at
  // its kCvarBitEnd row.
  const CvarBitEntry *const Tables[] = {OemSkuRuleBitTable, FeatureShipStateBitTable};
  for (const CvarBitEntry *Table : Tables) {
    for (const CvarBitEntry *Bit = Table; Bit->Bit != kCvarBitEnd; ++Bit) {
      if (StrCaseCompare(Bit->Description, Key) == 0) return true;
    }
  }
  return false;
}

bool IsCvarName(const char *Name) {
  for (uint32_t i = 0; i < CvarCount; ++i) {
    if (StrCaseCompare(CvarTable[i].Name, Name) == 0) return true;
  }
  return false;
}

}  // namespace

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool IsBlankChar(int Character) { return isspace(static_cast<unsigned char>(Character)) != 0; }

char *TrimBlanks(char *Text) {
  if (Text == nullptr) return Text;
  size_t Length = strlen(Text);
  while (Length > 0 && IsBlankChar(Text[Length - 1])) Text[--Length] = '\0';
  // Trailing blanks are cut first, then the rest shifts left with its terminator: "  ab " becomes
  // "  ab" of length 4, Start reaches 2 and 3 bytes move, leaving "ab".
  size_t Start = 0;
  while (Start < Length && IsBlankChar(Text[Start])) ++Start;
  if (Start > 0) memmove(Text, Text + Start, Length - Start + 1);
  return Text;
}

// 0 when Text, trimmed in place, ends in ".txt" in any case; 1 otherwise, including null and texts
// under 4 characters.
int TrimAndTestTxt(char *Text) {
  if (Text == nullptr) return 1;
  TrimBlanks(Text);
  const size_t Length = strlen(Text);
  if (Length < 4) return 1;
  return StrCaseCompare(Text + Length - 4, ".txt") == 0 ? 0 : 1;
}

int CompareFirst16(const char *A, const char *B) {
  if (A == nullptr || B == nullptr) return 0;
  // Returns 1 for equal and 0 for different, the reverse of strncmp's sense; null on either side
  // gives 0.
  return strncmp(A, B, kCompareLength) == 0 ? 1 : 0;
}

MemStream *OpenKeyFile(const char *Name) {
  if (Name == nullptr) return nullptr;
  if (KeptStream != nullptr) {
    char Plain[kKeyFilePathLength + 1] = {};
    char Fallback[kKeyFilePathLength + 1] = {};
    const bool HavePlain = PlainPath(Name, Plain);
    const bool HaveFallback = FallbackPath(Name, Fallback);
    // Reuse happens only when Name's plain or fallback form equals the kept path ignoring case;
    // any other name closes the kept stream first.
    if ((HavePlain && StrCaseCompare(Plain, KeptPath) == 0) ||
        (HaveFallback && StrCaseCompare(Fallback, KeptPath) == 0)) {
      MemStreamRewind(KeptStream);
      return KeptStream;
    }
    CloseKeyFile(1);
  }
  char Path[kKeyFilePathLength + 1] = {};
  MemStream *Stream = nullptr;
  // Name is tried as given, without ".txt"; a name too long for Path, or one that does not open,
  // falls to the fallback path.
  if (SafeStrCopy(Path, sizeof(Path), Name) == 0) Stream = MemStreamOpen(Path, "r");
  if (Stream == nullptr) {
    if (!FallbackPath(Name, Path)) return nullptr;
    Stream = MemStreamOpen(Path, "r");
    if (Stream == nullptr) return nullptr;
  }
  // The returned stream is the kept one and is freed by CloseKeyFile.
  KeptStream = Stream;
  memcpy(KeptPath, Path, sizeof(KeptPath));
  return Stream;
}

void CloseKeyFile(int Close) {
  // Close 0 leaves the stream open for later reuse.
  if (Close == 0 || KeptStream == nullptr) return;
  MemStreamClose(KeptStream);
  KeptStream = nullptr;
  KeptPath[0] = '\0';
}

ToolStatus LoadCvarKeyFile(const char *Name, char *Buffer, size_t BufferSize) {
  MemStream *Stream = OpenKeyFile(Name);
  // A file that cannot be opened is not an error here.
  if (Stream == nullptr) return 0;
  // Static and overwritten on each call; holds only the first kKeyFileShownBadLines bad lines.
  static BadLine Shown[kKeyFileShownBadLines];
  uint32_t BadCount = 0;
  uint32_t LineNumber = 0;
  char Line[kKeyFileLineLength];
  while (NextLine(Stream, Line)) {
    ++LineNumber;
    if (IsCommentOrEmpty(Line)) continue;
    const char *Kind = nullptr;
    char Text[kKeyFileLineLength] = {};
    // A line of '=' characters only, such as "==", counts as missing the separator.
    if (strchr(Line, '=') == nullptr || strspn(Line, "=") == strlen(Line)) {
      Kind = "Format Error :";
      SafeStrCopy(Text, sizeof(Text), "Missing an '=' between the CVAR and the value");
    } else {
      char Word[kKeyFileLineLength];
      char Key[kKeyFileLineLength];
      // Word is the first token and Key all text before '='; "Foo Bar = 1" passes on Word "Foo" as
      // a CVAR or on Key "Foo Bar" as a bit description.
      FirstWord(Line, " \t=", Word, sizeof(Word));
      TakeValue(Line, "=", Key, sizeof(Key));
      if (!IsCvarName(Word) && !IsBitKey(Key)) {
        Kind = "Invalid CVAR  :";
        SafeStrCopy(Text, sizeof(Text), Word);
      }
    }
    if (Kind == nullptr) continue;
    if (BadCount < kKeyFileShownBadLines) {
      BadLine &Record = Shown[BadCount];
      SafeStrCopy(Record.Kind, sizeof(Record.Kind), Kind);
      Record.Line = static_cast<uint16_t>(LineNumber);
      SafeStrCopy(Record.Text, sizeof(Record.Text), Text);
      // The name handed back stays within the caller's buffer.
      if (Kind[0] == 'I' && Buffer != nullptr && BufferSize > 0 && SafeStrCopy(Buffer, BufferSize, Text) != 0) {
        Buffer[0] = '\0';
      }
    }
    ++BadCount;
  }
  CloseKeyFile(1);
  if (BadCount == 0) return 0;
  if (BadCount == 1) {
    PrintWithLevel(kPrintError, "%s", "The following line was invalid: \n");
  } else if (BadCount <= kKeyFileShownBadLines) {
    PrintWithLevel(kPrintError, "There  were %d lines found that were invalid: \n", static_cast<int>(BadCount));
  } else {
    PrintWithLevel(kPrintError, "There were %d lines found to be invalid.  The first %d errors are displayed below: \n",
                   static_cast<int>(BadCount), static_cast<int>(kKeyFileShownBadLines));
  }
  const uint32_t ShownCount = BadCount < kKeyFileShownBadLines ? BadCount : kKeyFileShownBadLines;
  for (uint32_t i = 0; i < ShownCount; ++i) {
    PrintWithLevel(kPrintError, "     %s Line %d : \"%s\" \n", Shown[i].Kind, static_cast<int>(Shown[i].Line),
                   Shown[i].Text);
  }
  // Format errors give this status as well as unknown names.
  return kCvarStatusNoSuchCvar;
}

ToolStatus GetCvarKeyValue(const char *Name, const char *Key, char *Value, size_t ValueSize) {
  // Always returns 0; the answer is Value, empty when the key is missing or the file does not
  // open.
  if (Value == nullptr || ValueSize == 0) return 0;
  Value[0] = '\0';
  MemStream *Stream = OpenKeyFile(Name);
  if (Stream == nullptr || Key == nullptr) {
    CloseKeyFile(1);
    return 0;
  }
  char Line[kKeyFileLineLength];
  char Found[kKeyFileLineLength];
  bool Matched = false;
  while (!Matched && NextLine(Stream, Line)) {
    if (IsCommentOrEmpty(Line)) continue;
    char *Equals = strchr(Line, '=');
    if (Equals == nullptr) continue;
    char KeyPart[kKeyFileLineLength];
    TakeValue(Line, "=", KeyPart, sizeof(KeyPart));
    // A line matches when all text before '=' equals Key ignoring case, or else when its first
    // word does, e.g. "Foo extra = 5" answers "5" for Key "Foo".
    if (StrCaseCompare(KeyPart, Key) == 0) {
      TakeValue(Equals + 1, "'", Found, sizeof(Found));
      Matched = true;
    } else {
      char Word[kKeyFileLineLength];
      FirstWord(Line, " '\t=", Word, sizeof(Word));
      if (StrCaseCompare(Word, Key) != 0) continue;
      // Word starts at the first non-delimiter, so its first occurrence in Line is this word.
      const char *AfterWord = strstr(Line, Word) + strlen(Word);
      const char *Next = strchr(AfterWord, '=');
      Found[0] = '\0';
      if (Next != nullptr) TakeValue(Next + 1, "'", Found, sizeof(Found));
      Matched = true;
    }
    // A matched key with an empty value is reported as "NULL".
    if (Matched && Found[0] == '\0') SafeStrCopy(Found, sizeof(Found), "NULL");
  }
  // A value too long for the caller's buffer leaves Value empty.
  if (Matched && SafeStrCopy(Value, ValueSize, Found) != 0) Value[0] = '\0';
  CloseKeyFile(1);
  return 0;
}

// Searches on from the stream's current position, comparing keys exactly, case included; Value
// must hold kKeyFileLineLength bytes and stops at a quote or newline, and LineStart gets the
// offset where the matching line began.
int FindKeyValue(MemStream *Stream, const char *Key, char *Value, long *LineStart) {
  if (Stream == nullptr || Key == nullptr) {
    errno = kMemErrorKeyNotFound;
    return 0;
  }
  char Line[kKeyFileLineLength];
  while (!MemStreamEof(Stream)) {
    const long Start = MemStreamTell(Stream);
    if (!NextLine(Stream, Line)) break;
    if (Line[0] == kCommentMark) continue;
    char *Equals = strchr(Line, '=');
    if (Equals == nullptr) continue;
    char KeyPart[kKeyFileLineLength];
    TakeValue(Line, "=", KeyPart, sizeof(KeyPart));
    if (strcmp(KeyPart, Key) != 0) continue;
    if (Value != nullptr) TakeValue(Equals + 1, "'\n", Value, kKeyFileLineLength);
    if (LineStart != nullptr) *LineStart = Start;
    return 1;
  }
  errno = kMemErrorKeyNotFound;
  return 0;
}

int FindKeyLine(MemStream *Stream, const char *Key, long *LineStart) {
  return FindKeyValue(Stream, Key, nullptr, LineStart);
}

int ReadKeyText(const char *Name, const char *Key, char *Out, size_t Size) {
  if (Out == nullptr || Size == 0) return 0;
  Out[0] = '\0';
  MemStream *Stream = OpenKeyFile(Name);
  if (Stream == nullptr || Key == nullptr) return 0;
  // The key is cut to kKeyFileKeyLength - 1 characters and trimmed before the search.
  char Wanted[kKeyFileKeyLength] = {};
  strncpy(Wanted, Key, sizeof(Wanted) - 1);
  TrimBlanks(Wanted);
  char Value[kKeyFileLineLength];
  if (FindKeyValue(Stream, Wanted, Value, nullptr) == 0) return 0;
  // A found value too long for Out still returns 1 with Out empty; the kept stream stays open for
  // reuse.
  if (SafeStrCopy(Out, Size, Value) != 0) Out[0] = '\0';
  return 1;
}

int KeyExists(const char *Name, const char *Key) {
  MemStream *Stream = OpenKeyFile(Name);
  if (Stream == nullptr || Key == nullptr) return 0;
  char Line[kKeyFileLineLength];
  // Lines are not trimmed here, so only text before the first '=' exactly equal to Key counts:
  // "Key = 1" does not match "Key".
  while (!MemStreamEof(Stream) && MemStreamGets(Line, sizeof(Line), Stream) != nullptr) {
    char *Equals = strchr(Line, '=');
    if (Equals == nullptr) continue;
    *Equals = '\0';
    if (strcmp(Line, Key) == 0) return 1;
  }
  return 0;
}
