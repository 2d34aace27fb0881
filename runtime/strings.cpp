/*
 * Provides bounded copy and format wrappers, hex and text conversions, a hex dump, console line
 * and yes/no/quit input, and whole-second timers with boot-services sleeps. The Safe* entry points
 * check pointers and sizes themselves (3 for null, 49 for zero) and pass the rest to the bounded
 * helpers in the anonymous namespace. Those helpers empty the destination when a bound is
 * violated, and each entry point maps that failure to its own code. Hex parsing runs
 * SkipHexPrefix, then IsHexText, then ParseHexDigits for each one- or two-digit group. Output goes
 * through PrintWithLevel and DebugPrint, sleeps go through gBS->Stall, and elapsed times compare
 * two StartTimer stamps.
 */
#include "runtime/strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/console.h"
#include "uefi/entry.h"

namespace {

// The bounds-checked copies of the C library's bounds-checking interfaces, as the firmware
// environment's library provides them: on a violation the destination is emptied (zeroed for
// memory) and a nonzero value is returned.
int BoundedMemCopy(void *Destination, size_t DestinationSize, const void *Source, size_t Count) {
  // An oversized copy zeroes the whole destination and copies nothing. memmove lets Source and
  // Destination overlap.
  if (Count > DestinationSize) {
    memset(Destination, 0, DestinationSize);
    return 1;
  }
  memmove(Destination, Source, Count);
  return 0;
}

int BoundedStrNCopy(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  // strnlen stops at Count characters. A length that leaves no room for the terminator fails: size
  // 8 with "abcdefgh" (8 characters) empties the destination.
  const size_t Length = strnlen(Source, Count);
  if (Length >= DestinationSize) {
    Destination[0] = '\0';
    return 1;
  }
  memmove(Destination, Source, Length);
  Destination[Length] = '\0';
  return 0;
}

int BoundedStrNCat(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  // If no terminator is found inside the buffer, the destination cannot be appended to. Otherwise,
  // size 10 with "abc" plus the 7-character "defghij" needs 11 bytes and fails.
  const size_t Used = strnlen(Destination, DestinationSize);
  if (Used == DestinationSize) {
    Destination[0] = '\0';
    return 1;
  }
  const size_t Length = strnlen(Source, Count);
  if (Used + Length >= DestinationSize) {
    Destination[0] = '\0';
    return 1;
  }
  memmove(Destination + Used, Source, Length);
  Destination[Used + Length] = '\0';
  return 0;
}

// Length 0 gives true.
bool IsHexText(const char *Text, size_t Length) {
  for (size_t Index = 0; Index < Length; ++Index) {
    if (!isxdigit(static_cast<unsigned char>(Text[Index]))) {
      return false;
    }
  }
  return true;
}

// Reads one to two hex digits into a byte.
ToolStatus ParseHexDigits(const char *Text, size_t Digits, uint8_t *Byte) {
  // The buffer is zero-filled so the one or two copied digits end in a terminator for sscanf. The
  // field width keeps the scan from reading further.
  char Pair[3] = {};
  memcpy(Pair, Text, Digits);
  unsigned Value = 0;
  if (sscanf(Pair, Digits == 1 ? "%1x" : "%2x", &Value) != 1) {
    return 2;
  }
  const uint8_t Parsed = static_cast<uint8_t>(Value);
  // The byte is stored through SafeMemCopy, so a null Byte makes this return 2.
  return SafeMemCopy(Byte, 1, &Parsed, 1) == 0 ? 0 : 2;
}

const char *SkipHexPrefix(const char *Text) {
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    return Text + 2;
  }
  return Text;
}

bool Matches(char Candidate, char Character) {
  // A space stands for any whitespace, so TrimChar with ' ' also strips tabs, CR and LF.
  if (Character == ' ') {
    return isspace(static_cast<unsigned char>(Candidate)) != 0;
  }
  return Candidate == Character;
}

// Indexed by status numbers 0 to 23. DebugPrintEngineFileStatus keeps the index in range.
constexpr const char *kEngineFileStatusNames[24] = {
    "Success",          "Global Reset Required",   "Access Denied",         "File not found",
    "Bad Seek",         "Read Failed",             "Cannot Malloc",         "No file attribute",
    "No Manuf file to commit", "Manuf not allowed", "After locked",         "Invalid Input",
    "Reset failed",     "Max size reached",        "Invalid Hash option",   "FPF File was not written",
    "FPF Internal Error", "FPF Canary Error",      "FPF Fatal Error",       "FPF Already Committed",
    "End of Manufacturing not set", "Commit not allowed", "No Permission",  "General Error",
};

}  // namespace

// Count is only tested for zero, and Size alone bounds the output.
ToolStatus FormatStringV(char *Buffer, size_t Size, size_t Count, const char *Format, va_list Arguments) {
  if (Buffer == nullptr || Format == nullptr) {
    return 3;
  }
  if (Size == 0 || Count == 0) {
    return 49;
  }
  const int Result = vsnprintf(Buffer, Size, Format, Arguments);
  // vsnprintf returns the untruncated length, so a cut result is still positive and succeeds. Only
  // an empty result or a negative error gives 50.
  return Result <= 0 ? 50 : 0;
}

ToolStatus FormatString(char *Buffer, size_t Size, size_t Count, const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  const ToolStatus Status = FormatStringV(Buffer, Size, Count, Format, Arguments);
  va_end(Arguments);
  // Reports a formatting failure as 51 instead of 50. All other codes pass through unchanged.
  return Status == 50 ? 51 : Status;
}

ToolStatus SafeMemCopy(void *Destination, size_t DestinationSize, const void *Source, size_t Count) {
  if (Destination == nullptr || Source == nullptr) {
    return 3;
  }
  if (DestinationSize == 0 || Count == 0) {
    return 49;
  }
  return BoundedMemCopy(Destination, DestinationSize, Source, Count) == 0 ? 0 : 52;
}

ToolStatus SafeStrCopy(char *Destination, size_t DestinationSize, const char *Source) {
  if (Destination == nullptr || Source == nullptr) {
    return 3;
  }
  if (DestinationSize == 0) {
    return 49;
  }
  // SIZE_MAX as the bound makes the whole source length count.
  return BoundedStrNCopy(Destination, DestinationSize, Source, SIZE_MAX) == 0 ? 0 : 53;
}

ToolStatus SafeStrNCopy(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  if (Destination == nullptr || Source == nullptr) {
    return 3;
  }
  if (DestinationSize == 0 || Count == 0) {
    return 49;
  }
  return BoundedStrNCopy(Destination, DestinationSize, Source, Count) == 0 ? 0 : 53;
}

ToolStatus SafeStrCat(char *Destination, size_t DestinationSize, const char *Source) {
  if (Destination == nullptr || Source == nullptr) {
    return 3;
  }
  if (DestinationSize == 0) {
    return 49;
  }
  return BoundedStrNCat(Destination, DestinationSize, Source, SIZE_MAX) == 0 ? 0 : 54;
}

ToolStatus SafeStrNCat(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  if (Destination == nullptr || Source == nullptr) {
    return 3;
  }
  if (DestinationSize == 0 || Count == 0) {
    return 49;
  }
  return BoundedStrNCat(Destination, DestinationSize, Source, Count) == 0 ? 0 : 54;
}

ToolStatus SafeStrTok(char **Token, char *Text, const char *Delimiters, char **Context) {
  if (Delimiters == nullptr || Context == nullptr || Token == nullptr) {
    return 3;
  }
  *Token = strtok(Text, Delimiters);
  return 0;
}

int StrCaseCompare(const char *A, const char *B) {
  for (;; ++A, ++B) {
    const int Left = tolower(static_cast<unsigned char>(*A));
    const int Right = tolower(static_cast<unsigned char>(*B));
    // Returns the difference of the lowered characters at the first mismatch, or 0 when both
    // strings end together. "abc" against "ABD" gives 'c' - 'd' = -1.
    if (Left != Right || Left == 0) {
      return Left - Right;
    }
  }
}

int StrCaseCompareN(const char *A, const char *B, size_t Count) {
  // Count 0, or all Count characters matching, gives 0.
  for (size_t Index = 0; Index < Count; ++Index) {
    const int Left = tolower(static_cast<unsigned char>(A[Index]));
    const int Right = tolower(static_cast<unsigned char>(B[Index]));
    if (Left != Right || Left == 0) {
      return Left - Right;
    }
  }
  return 0;
}

int BytesToChars(const uint8_t *Bytes, char *Text, uint32_t Count) {
  if (Bytes == nullptr || Text == nullptr) {
    return 0;
  }
  // Text needs Count + 1 bytes for the terminator. Count 0 gives an empty string.
  for (uint32_t Index = 0; Index < Count; ++Index) {
    Text[Index] = static_cast<char>(Bytes[Index]);
  }
  Text[Count] = '\0';
  return 1;
}

int BytesToHex(const uint8_t *Bytes, char *Text, uint32_t Count) {
  if (Bytes == nullptr || Text == nullptr) {
    return 0;
  }
  Text[0] = '\0';
  // Each snprintf writes two digits and a terminator that the next pair overwrites, so Text needs
  // 2 * Count + 1 bytes. {0x0A, 0xFF} gives "0aff".
  for (uint32_t Index = 0; Index < Count; ++Index) {
    snprintf(Text + 2 * static_cast<size_t>(Index), 3, "%02x", static_cast<unsigned>(Bytes[Index]));
  }
  return 1;
}

int BytesToHexReversed(const uint8_t *Bytes, char *Text, uint32_t Count) {
  if (Bytes == nullptr || Text == nullptr) {
    return 0;
  }
  Text[0] = '\0';
  // Takes the last byte first: {0x12, 0x34} gives "3412".
  for (uint32_t Index = 0; Index < Count; ++Index) {
    snprintf(Text + 2 * static_cast<size_t>(Index), 3, "%02x", static_cast<unsigned>(Bytes[Count - 1 - Index]));
  }
  return 1;
}

ToolStatus CharsToBytes(const char *Text, uint8_t *Bytes, uint32_t Count, uint32_t) {
  if (Text == nullptr || Bytes == nullptr) {
    return 2;
  }
  // Copies at most 127 bytes and adds no terminator. A '\0' inside that range returns 2, with the
  // earlier bytes already written.
  const uint32_t Limit = Count < 127 ? Count : 127;
  for (uint32_t Index = 0; Index < Limit; ++Index) {
    if (Text[Index] == '\0') {
      return 2;
    }
    Bytes[Index] = static_cast<uint8_t>(Text[Index]);
  }
  return 0;
}

ToolStatus HexStringToBytes(const char *Text, uint8_t *Bytes, uint32_t Count, uint32_t) {
  if (Text == nullptr || Bytes == nullptr) {
    return 2;
  }
  const char *Digits = SkipHexPrefix(Text);
  size_t Length = strlen(Digits);
  const size_t Pairs = 2 * static_cast<size_t>(Count);
  // One extra character is allowed only if it is a trailing newline, so Count 2 accepts "abcd\n".
  if (Length == Pairs + 1) {
    if (Digits[Length - 1] != '\n') {
      return 2;
    }
    Length = Pairs;
  } else if (Length > Pairs + 1) {
    return 548;
  }
  if (!IsHexText(Digits, Length)) {
    return 549;
  }
  // Empty text succeeds without writing any byte.
  if (Length == 0) {
    return 0;
  }
  size_t Next = 0;
  // Right-aligns the value. Count 4 with "abc" starts at Bytes + 2 and writes 0x0a, then 0xbc;
  // Bytes[0] and Bytes[1] keep their old contents.
  uint8_t *Out = Bytes + Count - (Length + 1) / 2;
  if (Length % 2 == 1) {
    if (ParseHexDigits(Digits, 1, Out) != 0) {
      return 2;
    }
    ++Out;
    Next = 1;
  }
  for (; Next < Length; Next += 2, ++Out) {
    if (ParseHexDigits(Digits + Next, 2, Out) != 0) {
      return 2;
    }
  }
  return 0;
}

int IsHexPairString(const char *Text, uint32_t Count) {
  if (Text == nullptr) {
    return 0;
  }
  const char *Digits = SkipHexPrefix(Text);
  size_t Length = strlen(Digits);
  // Count matters only for the trailing-newline case; other lengths are not checked. Spaces pass
  // as well as hex digits, and empty text gives 1.
  if (Length == 2 * static_cast<size_t>(Count) + 1) {
    if (Digits[Length - 1] != '\n') {
      return 0;
    }
    --Length;
  }
  for (size_t Index = 0; Index < Length; ++Index) {
    const unsigned char Character = static_cast<unsigned char>(Digits[Index]);
    if (!isxdigit(Character) && Character != ' ') {
      return 0;
    }
  }
  return 1;
}

ToolStatus GetHexByteCount(const char *Text, uint32_t *ByteCount, uint32_t *Odd) {
  if (Text == nullptr || ByteCount == nullptr || Odd == nullptr) {
    return 2;
  }
  // Counts every character after the prefix, so "0xabc" gives ByteCount 1 and Odd 1.
  const uint32_t Digits = static_cast<uint32_t>(strlen(SkipHexPrefix(Text)));
  *ByteCount = Digits / 2;
  *Odd = Digits % 2;
  return 0;
}

ToolStatus ReverseBytes(const uint8_t *Source, uint8_t *Destination, uint32_t Count) {
  if (Source == nullptr || Destination == nullptr) {
    return 2;
  }
  // A full-width index: an 8-bit one would wrap before reaching 256 bytes and never end.
  for (uint32_t Index = 0; Index < Count; ++Index) {
    Destination[Index] = Source[Count - 1 - Index];
  }
  return 0;
}

uint32_t BigEndianBytesToU32(const uint8_t *Bytes, uint32_t Count) {
  // A Count outside 1 to 4 gives 0, the same as a zero value. {0x12, 0x34, 0x56} gives 0x123456.
  if (Bytes == nullptr || Count < 1 || Count > 4) {
    return 0;
  }
  uint32_t Value = 0;
  for (uint32_t Index = 0; Index < Count; ++Index) {
    Value = Value << 8 | Bytes[Index];
  }
  return Value;
}

void HexDump(const uint8_t *Data, uint32_t Size, uint32_t Count) {
  // A nonzero Count overrides Size. Null Data shows no rows, but the closing line at the end is
  // still printed.
  const uint32_t Shown = (Data == nullptr) ? 0 : (Count != 0 ? Count : Size);
  char Column[17] = {};
  if (Shown != 0) {
    PrintWithLevel(kPrintNormal, "%s", "  ------    ----------------------------------------------- \n");
    PrintWithLevel(kPrintNormal, "  0x%04X : ", 0u);
  }
  for (uint32_t Index = 0; Index < Shown; ++Index) {
    if (Index != 0 && Index % 16 == 0) {
      PrintWithLevel(kPrintNormal, ": %s \n", Column);
      memset(Column, 0, sizeof(Column));
      PrintWithLevel(kPrintNormal, "  0x%04X : ", static_cast<unsigned>(Index));
    }
    const uint8_t Byte = Data[Index];
    PrintWithLevel(kPrintNormal, " %02X", static_cast<unsigned>(Byte));
    // Bytes from '0' to '~' appear as themselves in the text column. Space and the punctuation
    // below '0' show as '.'.
    Column[Index % 16] = (Byte >= '0' && Byte <= '~') ? static_cast<char>(Byte) : '.';
  }
  if (Shown % 16 != 0) {
    // Pads a short last row with three spaces per missing byte so its text column lines up. 20
    // bytes leave 12 gaps.
    for (uint32_t Filler = Shown % 16; Filler < 16; ++Filler) {
      PrintWithLevel(kPrintNormal, "%s", "   ");
    }
  }
  PrintWithLevel(kPrintNormal, ": %s \n\n", Column);
}

void DebugDump(const uint8_t *, uint32_t) {}

void DebugPrintEngineFileStatus(uint32_t Status) {
  const char *Name = Status < 24 ? kEngineFileStatusNames[Status] : "Unknown status";
  DebugPrint("Error %d: Received Status from QX: %s \n", static_cast<int>(Status), Name);
}

char *TrimChar(char *Text, char Character) {
  if (Text == nullptr || Text[0] == '\0') {
    return Text;
  }
  // Trailing characters are stripped only down to index 1, which stops the size_t index before it
  // would wrap. Index 0 is then handled by the leading loop. "  ab " trimmed of ' ' becomes "ab"
  // at Text + 2.
  for (size_t Last = strlen(Text) - 1; Last >= 1 && Matches(Text[Last], Character); --Last) {
    Text[Last] = '\0';
  }
  while (*Text != '\0' && Matches(*Text, Character)) {
    ++Text;
  }
  return Text;
}

ToolStatus ChangeCase(char *Text, uint32_t Mode) {
  // Mode 1 upper-cases and Mode 2 lower-cases. Any other mode or an empty string returns 2 and
  // changes nothing.
  if (Text == nullptr || Text[0] == '\0' || (Mode != 1 && Mode != 2)) {
    return 2;
  }
  for (char *Cursor = Text; *Cursor != '\0'; ++Cursor) {
    const unsigned char Character = static_cast<unsigned char>(*Cursor);
    *Cursor = static_cast<char>(Mode == 1 ? toupper(Character) : tolower(Character));
  }
  return 0;
}

ToolStatus ReadConsoleLine(char *Buffer, uint32_t Size) {
  if (Buffer == nullptr || Size == 0) {
    return 0;
  }
  uint32_t Stored = 0;
  for (int Character = getchar(); Character != EOF; Character = getchar()) {
    // A CR or LF before any stored character ends the read with an empty string, so a leftover
    // line end reads as an empty line.
    if (Stored == 0 && (Character == '\r' || Character == '\n')) {
      break;
    }
    // One byte is kept for the terminator, and characters past Size - 1 are read and dropped until
    // the line ends. Size 4 with "abcdef\n" stores "abc". A line end that fits is kept, so "ab\n"
    // stays "ab\n".
    if (Stored + 1 < Size) {
      Buffer[Stored++] = static_cast<char>(Character);
    }
    if (Character == '\r' || Character == '\n') {
      break;
    }
  }
  Buffer[Stored] = '\0';
  return 0;
}

ToolStatus PromptYesNoQuit(const char *Question, uint8_t *Answer, uint32_t AutoYes) {
  if (Question == nullptr || Answer == nullptr) {
    return 2;
  }
  // AutoYes echoes Y and skips the loop, reading no input.
  if (AutoYes != 0) {
    PrintWithLevel(kPrintNormal, "%s", "Y \n");
    *Answer = kAnswerYes;
  }
  while (AutoYes == 0) {
    PrintWithLevel(kPrintWarning, GetMessageText(87), Question);
    char Reply[5] = {};
    uint32_t Read = 0;
    bool EndOfInput = false;
    // Reads at most 5 characters and stops after a newline.
    while (Read < sizeof(Reply)) {
      const int Character = getchar();
      if (Character == EOF) {
        EndOfInput = true;
        break;
      }
      Reply[Read++] = static_cast<char>(Character);
      if (Character == '\n') {
        break;
      }
    }
    // The console never ends, but a script can: nothing more to read means the user is gone,
    // which is the same as quitting.
    if (Read == 0 && EndOfInput) {
      *Answer = kAnswerQuit;
      break;
    }
    const int First = tolower(static_cast<unsigned char>(Reply[0]));
    // Only one letter followed by a newline counts, in either case. "Y\n" is yes, while "yes\n" is
    // rejected and asked again.
    if (Read >= 2 && Reply[1] == '\n' && (First == 'y' || First == 'n' || First == 'q')) {
      *Answer = First == 'y' ? kAnswerYes : (First == 'n' ? kAnswerNo : kAnswerQuit);
      break;
    }
    // A blank line, or one that starts with CR, answers no.
    if (Reply[0] == '\r' || Reply[0] == '\n') {
      *Answer = kAnswerNo;
      break;
    }
    PrintWithLevel(kPrintWarning, "%s", GetErrorText(455));
    // Five characters with no newline mean the line was longer. The rest is discarded so the next
    // attempt starts on a fresh line.
    if (Read == sizeof(Reply) && Reply[Read - 1] != '\n') {
      for (int Character = getchar(); Character != EOF && Character != '\n'; Character = getchar()) {
      }
    }
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
  return 0;
}

ToolStatus StartTimer(TimeStamp *Stamp) {
  if (Stamp == nullptr) {
    return 3;
  }
  // Whole seconds only, so stamps taken within the same second compare as equal.
  Stamp->Seconds = static_cast<uint32_t>(time(nullptr));
  Stamp->SubSeconds = 0;
  return 0;
}

// StartTimer sets SubSeconds to 0, so the result is whole seconds times 1000. Stamps 3 s apart
// give 3000.
ToolStatus GetElapsedMilliseconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Milliseconds) {
  if (Start == nullptr || End == nullptr || Milliseconds == nullptr) {
    return 3;
  }
  // In 64 bits: a 32-bit product of seconds and 1000 wraps after 49 days.
  *Milliseconds = static_cast<uint64_t>(End->Seconds - Start->Seconds) * 1000u +
                  static_cast<uint64_t>(End->SubSeconds - Start->SubSeconds);
  return 0;
}

ToolStatus GetElapsedSeconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Seconds) {
  if (Start == nullptr || End == nullptr || Seconds == nullptr) {
    return 3;
  }
  *Seconds = static_cast<uint64_t>(End->Seconds - Start->Seconds);
  return 0;
}

void SleepMilliseconds(uint32_t Milliseconds) {
  // Without a boot services table this returns at once and does not wait. Stall takes
  // microseconds, so 250 ms becomes 250000.
  if (gBS == nullptr) {
    return;
  }
  // In 64 bits: a 32-bit product of milliseconds and 1000 wraps above 71 minutes.
  gBS->Stall(static_cast<UINTN>(Milliseconds) * 1000u);
}

void SleepSeconds(uint32_t Seconds) {
  if (gBS == nullptr) {
    return;
  }
  // 2 s becomes 2000000 microseconds. Widening before the multiplication keeps the product from
  // wrapping in 32 bits.
  gBS->Stall(static_cast<UINTN>(Seconds) * 1000u * 1000u);
}
