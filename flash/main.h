// The tool's spine: start-up, the option callbacks, dispatch of a command line to one operation,
// the closing lines and the exit code. Kiv::main itself is declared in uefi/entry.h.
#pragma once

#include <cstdint>

#include "flash/global_context.h"
#include "runtime/texts.h"
#include "uefi/uefi.h"

inline constexpr uint32_t kMaxConvertedArguments = 256;

// The narrow copies of the command line; the parser and GlobalContext point into it.
extern char *ConvertedArgumentTable[kMaxConvertedArguments];

// A new zero-filled narrow copy (the low byte of each character, up to the first whose low byte
// is 0), or null when memory runs out.
char *ConvertArgument(const CHAR16 *Wide);
// Frees the converted arguments and shuts the platform access layer down when it was started.
void ReleaseRunResources();
// Starts the platform access layer and checks the console and the PCI root bridge; 63 when one
// is missing, else the layer's status.
ToolStatus InitPlatformAccess();
void DisplayBanner();
// Command numbers: what MapOperationToCommand turns the main option's row into, and what the
// dispatch of main runs. The option that selects each command is named beside it.
enum KivCommand : uint32_t {
  COMMAND_IMAGE_INFO = 1,            // "I"
  COMMAND_WRITE = 2,                 // "F"
  COMMAND_DUMP = 3,                  // "D"
  COMMAND_VERIFY = 4,                // "VERIFY"
  COMMAND_BLANK_CHECK = 5,           // "B"
  COMMAND_ERASE = 6,                 // "ERASE"
  COMMAND_LIST_PARTS = 7,            // "LIST"
  COMMAND_GENERATE_CVAR_FILE = 10,   // "ZADARO"
  COMMAND_UPDATE_CVARS = 11,         // "U"
  COMMAND_LIST_CVARS = 12,           // "CVARS"
  COMMAND_CLOSE_MANUFACTURING = 13,  // "CLOSEMNF"
  COMMAND_GLOBAL_RESET = 14,         // "GRESET"
  COMMAND_DISABLE_QX = 15,           // "DISABLEQX"
  COMMAND_READ_FPF = 16,             // "READFPF"
  COMMAND_LIST_FPFS = 17,            // "FPFS"
  COMMAND_COMMIT_FPF = 19,           // "COMMITFPF"
  COMMAND_COMPARE_FPF = 20,          // "COMPAREFPF"
  COMMAND_GET_PART_ID = 23,          // "GETPID"
  COMMAND_WRITE_TOKEN = 24,          // "WRITETOKEN"
  COMMAND_ERASE_TOKEN = 25,          // "ERASETOKEN"
};

// Turns GlobalContext.Operation from option row into command number; 2 for a row without one.
ToolStatus MapOperationToCommand();

// Option callbacks of the command-line rules: 0 accepts the argument.
ToolStatus StoreFileName(uint32_t Index, char **Argv);
ToolStatus StoreCertFileName(uint32_t Index, char **Argv);
ToolStatus StoreInputFileName(uint32_t Index, char **Argv);
ToolStatus StoreOutputFileName(uint32_t Index, char **Argv);
ToolStatus StoreVariableName(uint32_t Index, char **Argv);
ToolStatus StoreVariableValue(uint32_t Index, char **Argv);
ToolStatus StoreReadName(uint32_t Index, char **Argv);
ToolStatus StoreCloseMnfWord(uint32_t Index, char **Argv);
ToolStatus StoreSecondCloseMnfWord(uint32_t Index, char **Argv);

// SPI set-up for flash operations, with the region report.
ToolStatus InitSpiFlash();
ToolStatus ReportFlashRegions();

// Steps of main that stand on their own.
// Error report: message 84 with the number, then the error text (formatted with Argument when
// the text takes one string) and a line feed, at level 3.
void ReportError(ToolStatus Error, const char *Argument);
// The same, only when the error differs from GlobalContext.LastError.
void ReportErrorUnlessLast(ToolStatus Error, const char *Argument);
// Runs the special operation of a rule sequence id; 1 in *Handled when the id is one.
ToolStatus RunSpecialOperation(uint32_t SequenceId, int *Handled);
// Runs an engine command (the numbers from ZADARO's to ERASETOKEN's but end of manufacturing) or a
// flash command (from image information to the part list, and end of manufacturing); 2 for any
// other number.
ToolStatus RunEngineCommand(uint32_t Command);
ToolStatus RunFlashCommand(uint32_t Command);
// The closing lines of a command; the result decides them unless it was already reported. An
// error text that names a file gets FileName, the file the command was given (null: none).
void PrintClosingLines(ToolStatus Result, const char *FileName);
