// Bounded string and format routines, case-insensitive comparison, hex and text conversions, the
// yes/no/quit prompt and the one-second timers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/texts.h"

// Bounded formatting: 3 null buffer or format, 49 size or count 0, 50 (51 for FormatString)
// when the result is empty or formatting failed. A longer result is cut to Size - 1 characters.
ToolStatus FormatStringV(char *Buffer, size_t Size, size_t Count, const char *Format, va_list Arguments);
ToolStatus FormatString(char *Buffer, size_t Size, size_t Count, const char *Format, ...)
    __attribute__((format(printf, 4, 5)));

// Bounded copies: 3 null pointer, 49 size or count 0, then 52 (memory), 53 (string copy) or
// 54 (append) when the bound is violated.
ToolStatus SafeMemCopy(void *Destination, size_t DestinationSize, const void *Source, size_t Count);
ToolStatus SafeStrCopy(char *Destination, size_t DestinationSize, const char *Source);
ToolStatus SafeStrNCopy(char *Destination, size_t DestinationSize, const char *Source, size_t Count);
ToolStatus SafeStrCat(char *Destination, size_t DestinationSize, const char *Source);
ToolStatus SafeStrNCat(char *Destination, size_t DestinationSize, const char *Source, size_t Count);
// strtok over the C library's single tokenizer state; Context is only checked for null.
ToolStatus SafeStrTok(char **Token, char *Text, const char *Delimiters, char **Context);

int StrCaseCompare(const char *A, const char *B);
int StrCaseCompareN(const char *A, const char *B, size_t Count);

int BytesToChars(const uint8_t *Bytes, char *Text, uint32_t Count);
int BytesToHex(const uint8_t *Bytes, char *Text, uint32_t Count);
int BytesToHexReversed(const uint8_t *Bytes, char *Text, uint32_t Count);
ToolStatus CharsToBytes(const char *Text, uint8_t *Bytes, uint32_t Count, uint32_t Ignored);
// Hex text right-aligned into Count bytes: 0, 2 (bad length or digit pair), 548 too long, 549 not hex.
ToolStatus HexStringToBytes(const char *Text, uint8_t *Bytes, uint32_t Count, uint32_t Ignored);
int IsHexPairString(const char *Text, uint32_t Count);
ToolStatus GetHexByteCount(const char *Text, uint32_t *ByteCount, uint32_t *Odd);
ToolStatus ReverseBytes(const uint8_t *Source, uint8_t *Destination, uint32_t Count);
uint32_t BigEndianBytesToU32(const uint8_t *Bytes, uint32_t Count);

void HexDump(const uint8_t *Data, uint32_t Size, uint32_t Count);
void DebugDump(const uint8_t *Data, uint32_t Length);
void DebugPrintEngineFileStatus(uint32_t Status);

char *TrimChar(char *Text, char Character);
ToolStatus ChangeCase(char *Text, uint32_t Mode);
ToolStatus ReadConsoleLine(char *Buffer, uint32_t Size);

// Answers.
inline constexpr uint8_t kAnswerYes = 1;
inline constexpr uint8_t kAnswerNo = 2;
inline constexpr uint8_t kAnswerQuit = 3;

// Asks the question until the answer is yes, no or quit; an empty line is no and the end of
// input is quit. With AutoYes set it answers yes without asking. 2 null argument, else 0.
ToolStatus PromptYesNoQuit(const char *Question, uint8_t *Answer, uint32_t AutoYes);

// Whole seconds of time(); the sub-second count is always 0.
struct TimeStamp {
  uint32_t Seconds;
  uint32_t SubSeconds;
};

ToolStatus StartTimer(TimeStamp *Stamp);
ToolStatus GetElapsedMilliseconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Milliseconds);
ToolStatus GetElapsedSeconds(const TimeStamp *Start, const TimeStamp *End, uint64_t *Seconds);
void SleepMilliseconds(uint32_t Milliseconds);
void SleepSeconds(uint32_t Seconds);
