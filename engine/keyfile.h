// Key files: text files of "key = value" lines, loaded whole into a memory-buffered stream. One
// key file is kept open between lookups so that repeated lookups only rewind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/memstream.h"
#include "runtime/texts.h"

inline constexpr uint32_t kKeyFilePathLength = 128;
inline constexpr uint32_t kKeyFileLineLength = 512;
inline constexpr uint32_t kKeyFileKeyLength = 64;
// Bad lines whose details are kept and shown.
inline constexpr uint32_t kKeyFileShownBadLines = 5;
// Where a bare key-file name is looked for when it is not found as given.
inline constexpr const char *kKeyFileFallbackDirectory = "c:\\Windows\\";

MemStream *OpenKeyFile(const char *Name);
void CloseKeyFile(int Close);
// Checks every line against the CVAR names and the bit keys; on bad lines lists them and gives
// 347 with the first word of the last listed unknown name in Buffer (BufferSize bytes).
ToolStatus LoadCvarKeyFile(const char *Name, char *Buffer, size_t BufferSize);
// The value of Key into Value (ValueSize bytes): "NULL" for a key without a value, empty when
// the key is not there. Closes the key file.
ToolStatus GetCvarKeyValue(const char *Name, const char *Key, char *Value, size_t ValueSize);
// 1 with the value of Key in Out, 0 with Out empty. Keeps the key file open.
int ReadKeyText(const char *Name, const char *Key, char *Out, size_t Size);
// Search from the stream's position; Value holds kKeyFileLineLength bytes; Line receives the
// offset of the matching line. 0 with errno 17 when no line matches.
int FindKeyValue(MemStream *Stream, const char *Key, char *Value, long *Line);
int FindKeyLine(MemStream *Stream, const char *Key, long *Line);
int KeyExists(const char *Name, const char *Key);

char *TrimBlanks(char *Text);
bool IsBlankChar(int Character);
int TrimAndTestTxt(char *Text);
int CompareFirst16(const char *A, const char *B);
