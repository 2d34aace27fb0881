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
// Runs an engine command (10 to 25) or a flash command (1 to 7, 13); 2 for any other number.
ToolStatus RunEngineCommand(uint32_t Command);
ToolStatus RunFlashCommand(uint32_t Command);
// The closing lines of a command; the result decides them unless it was already reported.
void PrintClosingLines(ToolStatus Result);
