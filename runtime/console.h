// Console output: every text the tool shows, with its level and colour, the verbose log copy,
// the last error text kept for "error.log", and paging on a 24 x 80 screen.
#pragma once

#include <cstdint>

#include "runtime/texts.h"
#include "uefi/uefi.h"

// Levels of PrintWithLevel; only these six exist.
using PrintLevel = int32_t;
inline constexpr PrintLevel kPrintNormal = 0;
inline constexpr PrintLevel kPrintVerbose = 1;         // shown only in verbose mode
inline constexpr PrintLevel kPrintVerboseWarning = 2;  // shown only in verbose mode, in yellow
inline constexpr PrintLevel kPrintError = 3;           // red; becomes the last error text
inline constexpr PrintLevel kPrintWarning = 4;         // yellow: warnings and prompts
inline constexpr PrintLevel kPrintSuccess = 5;         // green

inline constexpr uint32_t kPrintBufferSize = 4096;

// Formats the text and shows it at the level's colour. 0 printed (or dropped because the level is
// verbose-only), 3 null format, 50 formatting failed or gave nothing, 56 the console write failed.
ToolStatus PrintWithLevel(PrintLevel Level, const char *Format, ...) __attribute__((format(printf, 2, 3)));

// Levels 1 and 2 show only when the flag is exactly 1.
void SetVerboseOutput(int32_t Flag);
// Nonzero turns paging on.
void SetPagedOutput(int32_t Flag);
int32_t GetPagedOutput();
// Creates (truncates) the verbose log; null or empty name means no log. 13 when it cannot be created.
ToolStatus OpenVerboseLogFile(const char *Name);
// The console whose SetAttribute gives the colours; until it is known, texts print plainly and
// paging never runs.
void SetConsoleOutput(SIMPLE_TEXT_OUTPUT_INTERFACE *Protocol);
// The latest level-3 text of the run, or null when none was printed.
const char *GetLastErrorText();
// Test fixtures only: the print state as a run starts (no console, no log, no last error text),
// so tests that run one after another in one process each see a fresh run. The tool never calls it.
void ResetPrintStateForTests();

void SetPagePosition(uint64_t Position);
void RestorePagePosition();
// Always 24 rows and 80 columns.
void GetScreenSize(uint32_t *Rows, uint32_t *Columns);

// Trace texts are never shown.
void DebugPrint(const char *Format, ...) __attribute__((format(printf, 1, 2)));

// Raw data dump at level 0.
void DisplayBinaryData(uint32_t Total, const uint8_t *Data, uint32_t Count);
