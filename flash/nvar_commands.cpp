// Fronts of the variable commands: read one variable or all of them ("R", with the output file
// of "O"), and commit what was written ("COMMIT").
#include <cstring>

#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "flash/engine_fronts.h"
#include "flash/global_context.h"
#include "flash/global_reset.h"
#include "flash/main.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/fw_status.h"
#include "runtime/strings.h"

namespace {

constexpr int32_t kMessageCommitted = 57;
constexpr int32_t kMessageNotFunctionalCommit = 61;
constexpr ToolStatus kErrorDeclined = 454;
constexpr ToolStatus kErrorCannotOpen = 362;

// Reports an error once: not again when it is already the last one reported.
void ReportOnce(ToolStatus Error, const char *Argument) {
  // Recording the code after reporting it makes it the last error, so a later ReportOnce with the
  // same code prints nothing.
  ReportErrorUnlessLast(Error, Argument);
  GlobalContext.LastError = Error;
}

// Opens the output file of "O" for the value lines, after a yes when it exists already.
ToolStatus OpenReadOutputFile(const char *Name) {
  if (CheckFileExists(Name) == kFileExists) {
    PrintWithLevel(kPrintWarning, "[%s] file already exists\n", Name);
    uint8_t Answer = 0;
    // The last argument answers yes without asking when GlobalContext.Prompt is 0. With any other
    // Prompt value the user is asked.
    PromptYesNoQuit("Do you want to overwrite the file?", &Answer, GlobalContext.Prompt == 0 ? 1 : 0);
    // Any answer but yes, quit included, stops the read command before a file is opened or a
    // variable is read.
    if (Answer != kAnswerYes) {
      ReportOnce(kErrorDeclined, nullptr);
      return kErrorDeclined;
    }
  }
  // NvarOutputFile is shared state: ReadNvarCommand picks file-line mode when it is non-null, and
  // ReadNvarCommand closes and clears it.
  NvarOutputFile = OpenFile(Name, "w");
  if (NvarOutputFile == nullptr) {
    ReportOnce(kErrorCannotOpen, Name);
    return kErrorCannotOpen;
  }
  return 0;
}

ToolStatus ReadEveryVariable(int32_t Mode, NvarValueRecord *Buffer) {
  // A row is listed only if its ModeMask shares a bit with the mask chosen for the output mode.
  const uint8_t Admitted = Mode == kNvarModeFileLine ? kNvarMaskFileLine : kNvarMaskDisplay;
  ToolStatus Result = 0;
  // The support table ends at the first row whose FileNameId is empty.
  for (const NvarSupportEntry *Row = NvarSupportTable; Row->FileNameId[0] != '\0'; ++Row) {
    // Rows are also skipped when they have no external name or carry the hidden detail bit.
    if ((Row->ModeMask & Admitted) == 0 || Row->ExternalName[0] == '\0' || (Row->NvarDetail & kNvarHidden) != 0) {
      continue;
    }
    char Name[kNvarNameLength + 1] = {};
    SafeStrNCopy(Name, sizeof Name, Row->ExternalName, kNvarNameLength);
    // Indexed families are listed by their first entry.
    char *Index = strchr(Name, '#');
    // Only the first '#' is replaced, so a name "X#" is read as "X0".
    if (Index != nullptr) *Index = '0';
    PrintWithLevel(kPrintNormal, "Variable: \"%s\" \n", Name);
    const ToolStatus Status = ReadNvarWithHandler(Name, Buffer, Mode, 1);
    // Every admitted variable is tried even after a failure; the first nonzero status is the one
    // returned.
    if (Status != 0 && Result == 0) Result = Status;
  }
  return Result;
}

}  // namespace

ToolStatus ReadNvarCommand() {
  if (GlobalContext.OutputFileName != nullptr) {
    const ToolStatus Opened = OpenReadOutputFile(GlobalContext.OutputFileName);
    if (Opened != 0) return Opened;
  }
  // Value lines go to the file when "O" opened one; otherwise they are shown.
  const int32_t Mode = NvarOutputFile != nullptr ? kNvarModeFileLine : kNvarModeShow;
  NvarValueRecord Buffer = {};
  ToolStatus Result;
  // "ALL" is matched without regard to case. A null ReadName takes the single-variable path with a
  // null name and prints an empty name.
  if (GlobalContext.ReadName != nullptr && StrCaseCompare(GlobalContext.ReadName, "ALL") == 0) {
    Result = ReadEveryVariable(Mode, &Buffer);
  } else {
    PrintWithLevel(kPrintNormal, "Variable: \"%s\" \n", GlobalContext.ReadName != nullptr ? GlobalContext.ReadName : "");
    Result = ReadNvarWithHandler(GlobalContext.ReadName, &Buffer, Mode, 1);
  }
  // The file is closed after either path and the handle cleared, so a later command starts in show
  // mode.
  if (NvarOutputFile != nullptr) {
    CloseFile(NvarOutputFile);
    NvarOutputFile = nullptr;
  }
  return Result;
}

ToolStatus ListVariablesCommand(int32_t ConfigurableOnly) {
  DisplaySupportedVariables(ConfigurableOnly);
  return 0;
}

ToolStatus CommitNvarCommand() {
  // A nonzero engine state stops the commit before CommitNvars runs, and that state is the
  // command's result.
  const ToolStatus State = CheckEngineFunctional();
  if (State != 0) {
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageNotFunctionalCommit));
    return State;
  }
  int32_t ResetRequired = 0;
  const ToolStatus Status = CommitNvars(&ResetRequired);
  // A failed commit returns its status with neither the committed message nor a reset.
  if (Status != 0) return Status;
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(kMessageCommitted));
  // The reset runs only when CommitNvars set the flag; its result is discarded, so the command
  // returns 0 either way.
  if (ResetRequired != 0) (void)GlobalReset();
  return 0;
}
