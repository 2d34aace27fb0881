// The engine's firmware status words as a readable report: one line per field, a label in 40
// columns and the field's meaning. It reads no hardware and prints nothing; its callers pick the
// words (FWSTS1, FWSTS2 and the two of FWSTS3-6 that hold the flash log and the configuration
// status) and show the text.
#pragma once

#include <cstdint>

// The report is built in a buffer of this size, one line of at most kFwStatusLineSize at a time.
inline constexpr uint32_t kFwStatusReportSize = 1024;
inline constexpr uint32_t kFwStatusLineSize = 256;

// Builds the report and, when Buffer is given and BufferSize is larger than the report's length,
// copies it there and returns that length; otherwise returns 0 and leaves Buffer untouched.
uint64_t FormatFwStatusReport(uint32_t Fwsts1, uint32_t Fwsts2, uint32_t FlashLogWord, uint32_t ConfigStatusWord,
                              char *Buffer, uint32_t BufferSize);

// Appenders of the report's lines to a report of kFwStatusReportSize bytes.
void AppendSpiFlashLogLine(uint32_t FlashLogWord, char *Report);
// Phase, ICC and file-system lines, then the phase-status line.
void AppendFwsts2Lines(uint32_t Fwsts2, char *Report);
// Only the ROM, micro-kernel, bring-up and IDLM phases have one; it ends with an empty line.
void AppendPhaseStatusLine(uint32_t Fwsts2, char *Report);
