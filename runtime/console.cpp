/*
 * Formats every text of the tool into one run-wide buffer, then copies it to the verbose log and
 * the last-error text and shows it on the console. PrintWithLevel is the single path for this. It
 * drops verbose-only levels, formats and logs. When a console is known, it then runs the pager,
 * sets the level's colour, prints and returns to light gray. The pager counts screen cells in
 * PagePosition against a 24 x 80 capacity that it fetches on first use, and it waits for a key
 * when a text would overflow the page.
 */
#include "runtime/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/files.h"
#include "runtime/strings.h"

namespace {

// Attribute per level; -1 leaves the console's colour alone.
constexpr int32_t kLevelColour[kPrintSuccess + 1] = {-1, -1, EFI_YELLOW, EFI_RED, EFI_YELLOW, EFI_GREEN};
constexpr uint32_t kScreenRows = 24;
constexpr uint32_t kScreenColumns = 80;

// PagePosition counts the screen cells used since the last page pause. Capacity is Rows times
// Columns, which is 1920 once filled in, and it stays 0 until paging first runs.
struct PrintState {
  char Buffer[kPrintBufferSize];
  int32_t Verbose;
  int32_t Paging;
  FILE *VerboseLog;
  uint64_t PagePosition;
  uint64_t SavedPagePosition;
  char LastErrorText[kPrintBufferSize];
  bool HasLastErrorText;
  SIMPLE_TEXT_OUTPUT_INTERFACE *Console;
  uint32_t Rows;
  uint32_t Columns;
  uint32_t Capacity;
};

PrintState State;
bool LogCloserRegistered = false;

void CloseVerboseLog() {
  CloseFile(State.VerboseLog);
  State.VerboseLog = nullptr;
}

// Start of the line that holds cell Position; a position that just filled a line goes back to
// that line's start.
uint64_t LineStartBack(uint64_t Position) {
  // For example, 85 gives 80, 160 gives 80 rather than 160, and 0 stays 0.
  if (Position % kScreenColumns != 0) {
    return Position - Position % kScreenColumns;
  }
  return Position == 0 ? 0 : Position - kScreenColumns;
}

// Where the page position ends after Text, starting at Position.
uint64_t PageEndPosition(const char *Text, uint64_t Position) {
  uint64_t End = Position;
  const bool HasReturn = strchr(Text, '\r') != nullptr;
  const bool HasFeed = strchr(Text, '\n') != nullptr;
  if (!HasReturn && !HasFeed) {
    return End + strlen(Text);
  }
  // A carriage return sends the position back to the start of its line, so only the stretch after
  // the last one adds to the end.
  if (HasReturn) {
    const char *Stretch = Text;
    for (const char *Mark = strchr(Stretch, '\r'); Mark != nullptr; Mark = strchr(Stretch, '\r')) {
      End = LineStartBack(End + static_cast<uint64_t>(Mark - Stretch));
      Stretch = Mark + 1;
    }
    End += strlen(Stretch);
  }
  if (HasFeed) {
    const char *Stretch = Text;
    for (const char *Mark = strchr(Stretch, '\n'); Mark != nullptr; Mark = strchr(Stretch, '\n')) {
      // A line feed moves to the next line's start: 10 cells in, "ab\n" gives (12 / 80 + 1) * 80 =
      // 80.
      End = ((End + static_cast<uint64_t>(Mark - Stretch)) / kScreenColumns + 1) * kScreenColumns;
      Stretch = Mark + 1;
    }
    End += strlen(Stretch);
  }
  return End;
}

void PageOutput(const char *Text) {
  if (State.Paging == 0) {
    return;
  }
  // Both being zero means the size was never fetched, which holds again after
  // ResetPrintStateForTests.
  if (State.Rows == 0 && State.Columns == 0) {
    GetScreenSize(&State.Rows, &State.Columns);
    State.Capacity = State.Rows * State.Columns;
  }
  if (Text[0] == '\0') {
    return;
  }
  const uint64_t End = PageEndPosition(Text, State.PagePosition);
  if (End <= State.Capacity) {
    State.PagePosition = End;
    return;
  }
  // Line feeds from the current line, rounded up to a line start, down to the page's end put the
  // prompt on the bottom row. At 1900 with a 50-cell text, End 1950 exceeds 1920, Line starts at
  // 1920 and no feeds print; after the key, the position becomes 50.
  uint64_t Line = (State.PagePosition + kScreenColumns - 1) / kScreenColumns * kScreenColumns;
  for (; Line < State.Capacity; Line += kScreenColumns) {
    printf("\n");
  }
  printf("%s", GetMessageText(32));
  fflush(stdout);
  (void)getchar();
  printf("\n");
  fflush(stdout);
  State.PagePosition = End - State.PagePosition;
}

void SetColour(int32_t Attribute) {
  State.Console->SetAttribute(State.Console, static_cast<UINTN>(Attribute));
}

}  // namespace

ToolStatus PrintWithLevel(PrintLevel Level, const char *Format, ...) {
  const int32_t Colour = (Level >= kPrintNormal && Level <= kPrintSuccess) ? kLevelColour[Level] : -1;
  // The buffer is cleared before the level check, so even a dropped verbose text leaves it empty.
  memset(State.Buffer, 0, sizeof(State.Buffer));
  if ((Level == kPrintVerbose || Level == kPrintVerboseWarning) && State.Verbose != 1) {
    return 0;
  }
  if (Format == nullptr) {
    return 3;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  const ToolStatus Formatted =
      FormatStringV(State.Buffer, sizeof(State.Buffer), sizeof(State.Buffer), Format, Arguments);
  va_end(Arguments);
  if (Formatted != 0) {
    return 50;
  }
  const size_t Length = strlen(State.Buffer);
  // Every text past the level check reaches the log, with or without a console, and a failed
  // append is ignored.
  if (State.VerboseLog != nullptr) {
    (void)AppendFileData(State.VerboseLog, State.Buffer, static_cast<uint32_t>(Length));
  }
  if (Level == kPrintError) {
    memcpy(State.LastErrorText, State.Buffer, Length + 1);
    State.HasLastErrorText = true;
  }
  if (State.Console != nullptr) {
    // Paging runs before the colour is set, so a page prompt shows in the colour left by the
    // previous text.
    PageOutput(State.Buffer);
    if (Colour != -1) {
      SetColour(Colour);
    }
    if (printf("%s", State.Buffer) < 0) {
      fflush(stdout);
      return 56;
    }
    fflush(stdout);
    SetColour(EFI_LIGHTGRAY);
    fflush(stdout);
    return 0;
  }
  const int Printed = printf("%s", State.Buffer);
  fflush(stdout);
  return Printed < 0 ? 56 : 0;
}

void SetVerboseOutput(int32_t Flag) { State.Verbose = Flag; }

void SetPagedOutput(int32_t Flag) { State.Paging = Flag; }

int32_t GetPagedOutput() { return State.Paging; }

ToolStatus OpenVerboseLogFile(const char *Name) {
  // An empty or null name keeps any log that is already open.
  if (Name == nullptr || Name[0] == '\0') {
    return 0;
  }
  CloseVerboseLog();
  State.VerboseLog = OpenFile(Name, "w");
  if (State.VerboseLog == nullptr) {
    return 13;
  }
  if (!LogCloserRegistered) {
    // The closer is registered at most once, and when atexit fails the next open tries again.
    LogCloserRegistered = atexit(CloseVerboseLog) == 0;
  }
  return 0;
}

void SetConsoleOutput(SIMPLE_TEXT_OUTPUT_INTERFACE *Protocol) { State.Console = Protocol; }

const char *GetLastErrorText() { return State.HasLastErrorText ? State.LastErrorText : nullptr; }

void ResetPrintStateForTests() {
  // The log is closed before the state is zeroed so its handle is not lost, and
  // LogCloserRegistered is kept so the exit handler is registered only once.
  CloseVerboseLog();
  State = PrintState{};
}

void SetPagePosition(uint64_t Position) {
  // Only one position is saved, so a second call before RestorePagePosition overwrites it.
  State.SavedPagePosition = State.PagePosition;
  State.PagePosition = Position;
}

void RestorePagePosition() { State.PagePosition = State.SavedPagePosition; }

void GetScreenSize(uint32_t *Rows, uint32_t *Columns) {
  *Rows = kScreenRows;
  *Columns = kScreenColumns;
}

void DebugPrint(const char *, ...) {}

void DisplayBinaryData(uint32_t Total, const uint8_t *Data, uint32_t Count) {
  PrintWithLevel(kPrintNormal, GetMessageText(31), static_cast<unsigned>(Total), static_cast<unsigned>(Count));
  PrintWithLevel(kPrintNormal, "%s", "  ------------------------------------------------------------\n");
  if (Data == nullptr) {
    Count = 0;
  }
  char Column[17] = {};
  for (uint32_t Index = 0; Index < Count; ++Index) {
    // A row's text prints just before the next row's offset label. With 20 bytes, the text of
    // bytes 0-15 precedes "0x10 :" and the text of the last four bytes prints after the loop.
    if (Index % 16 == 0) {
      if (Index != 0) {
        PrintWithLevel(kPrintNormal, "%s ", Column);
        memset(Column, 0, sizeof(Column));
      }
      PrintWithLevel(kPrintNormal, "\n  0x%02X : ", static_cast<unsigned>(Index));
    }
    const uint8_t Byte = Data[Index];
    PrintWithLevel(kPrintNormal, "%02X ", static_cast<unsigned>(Byte));
    const bool Shown = (Byte >= '0' && Byte <= '9') || (Byte >= 'A' && Byte <= 'Z') ||
                       (Byte >= 'a' && Byte <= 'z') || Byte == '_';
    Column[Index % 16] = Shown ? static_cast<char>(Byte) : '.';
  }
  if (Column[0] != '\0') {
    PrintWithLevel(kPrintNormal, "%s ", Column);
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
}
