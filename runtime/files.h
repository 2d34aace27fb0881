// Files over the C library streams, the existence probe, "error.log" and the exit code.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/texts.h"

inline constexpr const char *kErrorLogName = "error.log";

// The open stream, or null when the name or mode is null or the open fails.
FILE *OpenFile(const char *Name, const char *Mode);
void CloseFile(FILE *File);
// 3 null stream or data, 14 the move to the end failed, 15 fewer bytes written.
ToolStatus AppendFileData(FILE *File, const void *Data, uint32_t Length);
// 3 null stream or data, 14 the move to the start failed, 15 fewer bytes written.
ToolStatus WriteFileFromStart(FILE *File, const void *Data, uint32_t Length);
// Reads up to Length bytes at the current position; a short read is no error. 3 null argument.
ToolStatus ReadFileData(FILE *File, void *Buffer, uint32_t Length, uint32_t *Count);
// 3 null argument, 14 a move failed. Leaves the position at the start.
ToolStatus GetFileSize(FILE *File, uint32_t *Size);
// Creates or truncates the file ("wb" when Binary is 1, else "w") and writes the data.
// 3 null name or data, 13 not created, else the result of WriteFileFromStart.
ToolStatus WriteBufferToFile(const char *Name, const void *Data, uint32_t Length, uint32_t Binary);
// 3 null name or buffer, 13 not opened, else 0.
ToolStatus ReadFileToBuffer(const char *Name, void *Buffer, uint32_t Length, uint32_t Binary);
// The whole file in a new buffer the caller frees with free(); null on any failure.
uint8_t *ReadWholeFile(const char *Name, uint32_t *Size, uint32_t Binary);
inline constexpr ToolStatus kFileExists = 349;
inline constexpr ToolStatus kFileMissing = 350;
// kFileExists when the file opens for reading, kFileMissing when not, 2 null name. Never waits
// for the file (a named pipe with no writer yet exists).
ToolStatus CheckFileExists(const char *Name);
// Creates "error.log" when absent, keeping its content: 0 when that worked, -1 when not.
int32_t ProbeErrorLog();
// Rewrites "error.log" with the text, or with the last error text when Text is null.
ToolStatus WriteErrorLog(const char *Text);
// 0 success, 2 passed with warnings (246), 1 otherwise; keeps "error.log".
int32_t GetExitCode(ToolStatus Status);
