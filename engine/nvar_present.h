// Presentation of variable values: the handler modes and results, the generic handler with its
// five mode routines, and the hex dump, GUID text, value digest and character classes the
// special handlers share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/nvar_table.h"

// Handler modes.
inline constexpr int32_t kNvarModeShow = 0;
inline constexpr int32_t kNvarModeFileLine = 1;
inline constexpr int32_t kNvarModeCompare = 2;
inline constexpr int32_t kNvarModeCheckText = 3;
inline constexpr int32_t kNvarModeFormat = 4;

// Handler results.
inline constexpr int32_t kNvarPresentedNothing = 0;
inline constexpr int32_t kNvarBadArguments = 1;
inline constexpr int32_t kNvarShown = 2;
inline constexpr int32_t kNvarMatch = 3;
inline constexpr int32_t kNvarMismatch = 4;
inline constexpr int32_t kNvarFormatted = 5;

inline constexpr uint32_t kNvarValueDataSize = 512;

// Record kinds written by the format mode.
inline constexpr uint8_t kNvarKindText = 2;
inline constexpr uint8_t kNvarKindNumber = 3;

// A value formatted for another part of the tool (mode 4).
struct NvarValueRecord {
  uint8_t Kind;
  uint8_t Length;
  uint32_t Number;
  uint8_t Data[kNvarValueDataSize];
};

// The read command's output file while it runs (-O); the file-line mode writes into it. Whoever
// closes it sets it back to null.
extern FILE *NvarOutputFile;

int32_t GenericNvarHandler(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, int32_t Mode,
                           void *Argument, int32_t ArgumentLength);
int32_t DisplayNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length);
int32_t WriteNvarValueLine(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length);
int32_t CompareNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, const uint8_t *Expected,
                         uint32_t ExpectedLength);
int32_t CheckNvarValueText(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, const char *Text);
int32_t FormatNvarValue(NvarSupportEntry *Row, const uint8_t *Value, uint32_t Length, NvarValueRecord *Record);

// Dump at level 0, 16 bytes a line.
void PrintHexDump(const uint8_t *Bytes, uint32_t Count, uint32_t Start);
// A GUID in binary layout, in its text form, at level 0. 0, or 1 without bytes.
int32_t PrintGuidText(const uint8_t *Guid);
// 0, or -5 when the bytes or the digest buffer are missing.
int32_t NvarValueSha256(const uint8_t *Bytes, uint32_t Count, uint8_t *Digest);

// Character class of the hexadecimal digits 0-9, A-F, a-f.
inline constexpr uint32_t kCharClassHexDigit = 0x10000;
// Nonzero when the code is 0 to 255 and belongs to a class of the mask.
int32_t IsCharClass(int32_t Code, uint32_t ClassMask);

// Mismatch and match reports shared with the special handlers.
void PrintNvarMatch(const char *Name);
// Writes the first line of a mismatch report (size mismatch or data mismatch) and "Expecting:".
void PrintNvarMismatchHead(const char *Name, bool SizeMismatch);
void PrintNvarMismatchEngineHead();
// A byte list of a report: a hex dump above 16 bytes, else the bytes and a line end.
void PrintNvarReportBytes(const uint8_t *Bytes, uint32_t Count);
