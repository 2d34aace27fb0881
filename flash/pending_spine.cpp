// Stand-ins for the spine's options record, option callbacks, console and text routines, so the
// command line can be built and tested before the spine lands.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "flash/global_context.h"
#include "flash/main.h"
#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

// Placeholder: replaced by the options record of the tool's main.
GlobalContextRecord GlobalContext;

namespace {

constexpr size_t kMaxFileNameLength = 128;
constexpr int32_t kInvalidParameter = 365;

const char *ArgumentAt(uint32_t ArgIndex, char **Argv) {
  return Argv == nullptr ? nullptr : Argv[ArgIndex];
}

int32_t StoreText(const char **Field, uint32_t ArgIndex, char **Argv) {
  const char *Argument = ArgumentAt(ArgIndex, Argv);
  if (Argument == nullptr) return 1;
  *Field = Argument;
  return 0;
}

int32_t StoreLimitedFileName(const char **Field, uint32_t ArgIndex, char **Argv) {
  const char *Argument = ArgumentAt(ArgIndex, Argv);
  if (Argument == nullptr) return 1;
  if (strlen(Argument) > kMaxFileNameLength) return kInvalidParameter;
  *Field = Argument;
  return 0;
}

}  // namespace

// Placeholder: the spine's option callbacks in flash/main.cpp replace these.
int32_t StoreFileName(uint32_t ArgIndex, char **Argv) {
  return StoreLimitedFileName(&GlobalContext.FileName, ArgIndex, Argv);
}
int32_t StoreCertFileName(uint32_t ArgIndex, char **Argv) {
  return StoreLimitedFileName(&GlobalContext.CertFileName, ArgIndex, Argv);
}
int32_t StoreInputFileName(uint32_t ArgIndex, char **Argv) {
  return StoreText(&GlobalContext.InputFileName, ArgIndex, Argv);
}
int32_t StoreOutputFileName(uint32_t ArgIndex, char **Argv) {
  return StoreText(&GlobalContext.OutputFileName, ArgIndex, Argv);
}
int32_t StoreVariableName(uint32_t ArgIndex, char **Argv) {
  return StoreText(&GlobalContext.VariableName, ArgIndex, Argv);
}
int32_t StoreVariableValue(uint32_t ArgIndex, char **Argv) {
  return StoreText(&GlobalContext.VariableValue, ArgIndex, Argv);
}
int32_t StoreReadName(uint32_t ArgIndex, char **Argv) {
  return StoreText(&GlobalContext.ReadName, ArgIndex, Argv);
}

int32_t StoreCloseMnfWord(uint32_t ArgIndex, char **Argv) {
  const char *Word = ArgumentAt(ArgIndex, Argv);
  if (Word == nullptr) return 1;
  if (StrCaseCompare(Word, "PDR") == 0) {
    GlobalContext.Region = 16;
    return 0;
  }
  if (StrCaseCompare(Word, "NO") == 0) {
    GlobalContext.CloseMnfNoReset = 1;
    return 0;
  }
  return 1;
}

int32_t StoreSecondCloseMnfWord(uint32_t ArgIndex, char **Argv) {
  if (ArgIndex == 0) return 1;
  const char *Word = ArgumentAt(ArgIndex, Argv);
  const char *Previous = ArgumentAt(ArgIndex - 1, Argv);
  if (Word == nullptr || Previous == nullptr) return 1;
  static const char *const Words[] = {"PDR", "NO"};
  for (const char *Same : Words) {
    if (StrCaseCompare(Word, Same) == 0 && StrCaseCompare(Previous, Same) == 0) return 1;
  }
  return StoreCloseMnfWord(ArgIndex, Argv);
}

// Placeholder: the spine's runtime/strings.cpp replaces these.
int StrCaseCompare(const char *A, const char *B) { return strcasecmp(A, B); }

int32_t SafeStrCopy(char *Destination, size_t Size, const char *Source) {
  if (Destination == nullptr || Source == nullptr) return 3;
  if (Size == 0) return 49;
  if (strlen(Source) >= Size) {
    Destination[0] = '\0';
    return 53;
  }
  memcpy(Destination, Source, strlen(Source) + 1);
  return 0;
}

// Placeholder: the spine's runtime/console.cpp replaces these; texts go to standard output
// uncoloured and unpaged, the verbose levels are dropped.
int32_t PrintWithLevel(int32_t Level, const char *Format, ...) {
  static char Buffer[4096];
  memset(Buffer, 0, sizeof Buffer);
  if (Level == 1 || Level == 2) return 0;
  if (Format == nullptr) return 3;
  va_list Arguments;
  va_start(Arguments, Format);
  int Length = vsnprintf(Buffer, sizeof Buffer, Format, Arguments);
  va_end(Arguments);
  if (Length <= 0) return 50;
  if (printf("%s", Buffer) < 0) {
    fflush(stdout);
    return 56;
  }
  fflush(stdout);
  return 0;
}

void SetPagedOutput(int32_t) {}

// Placeholder: the spine's runtime/texts.cpp replaces these; only the texts the command-line
// screens print are held.
const char *GetErrorText(int32_t Number) {
  if (Number == 47) return "The following Parameter is not a valid option: %s \n";
  return "Failure. Unexpected error occurred";
}

const char *GetMessageText(int32_t Number) {
  switch (Number) {
    case 25:
      return " Below are examples of common command-line input:\n";
    case 26:
      return "\n Using -EXP followed by parameters (without - or / prefix) will display\n";
    case 27:
      return " all supported command-line sequences with the parameters given. \n";
    case 28:
      return " The parameters provided are supported in the following command-line sequences:\n\n";
    case 29:
      return " There are no valid command-line sequences with the parameters provided.\n";
    case 30:
      return "\n Using -EXP without any additional input will display examples of \n common "
             "command-line input.\n";
    case 84:
      return "\nError %d: ";
    default:
      return "";
  }
}
