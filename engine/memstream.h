// Memory-buffered streams: a file loaded whole into 32 KB chunks, read and written in memory and
// written back when closed if it was changed. Failures leave their reason in errno.
#pragma once

#include <cstdint>
#include <cstdio>

// Set in every live stream and cleared on close, so IsStream rejects closed pointers and pointers
// that are not streams.
inline constexpr uint32_t kMemStreamMagic = 0x4246494F;
inline constexpr uint32_t kMemStreamChunkSize = 32768;
inline constexpr uint32_t kMemStreamChunkCount = 32;
// 1048576 bytes is the most a stream can hold; writes past it fail with errno 28.
inline constexpr uint32_t kMemStreamCapacity = kMemStreamChunkSize * kMemStreamChunkCount;

// Flags.
inline constexpr uint32_t kMemStreamReadable = 0x01;
inline constexpr uint32_t kMemStreamWritable = 0x02;
inline constexpr uint32_t kMemStreamAppend = 0x04;
inline constexpr uint32_t kMemStreamBinary = 0x08;
// Set by the modes whose file contents are read in at open.
inline constexpr uint32_t kMemStreamLoad = 0x10;
inline constexpr uint32_t kMemStreamErrorFlag = 0x20;
// Set by any stored byte and cleared after loading; only a modified stream is written back on
// close.
inline constexpr uint32_t kMemStreamModified = 0x40;

// errno values of the firmware environment's C library.
inline constexpr int kMemErrorBadStream = 9;
inline constexpr int kMemErrorNoMemory = 12;
inline constexpr int kMemErrorAccess = 13;
inline constexpr int kMemErrorKeyNotFound = 17;
inline constexpr int kMemErrorInvalid = 22;
inline constexpr int kMemErrorFull = 28;

struct MemStream {
  uint32_t Magic;
  // Links in the list of open streams that MemStreamCloseAll walks.
  MemStream *Next;
  MemStream *Prev;
  FILE *File;
  uint32_t Flags;
  // Bytes held. Position stays within 0..Size, and every chunk below Size is allocated.
  uint32_t Size;
  uint32_t Position;
  // Each chunk is null until a byte is written into it.
  uint8_t *Chunks[kMemStreamChunkCount];
};

MemStream *MemStreamOpen(const char *Name, const char *Mode);
int MemStreamClose(MemStream *Stream);
void MemStreamCloseAll();
int MemStreamGetc(MemStream *Stream);
char *MemStreamGets(char *Buffer, int Size, MemStream *Stream);
size_t MemStreamRead(void *Buffer, size_t Size, size_t Count, MemStream *Stream);
int MemStreamPutc(int Character, MemStream *Stream);
size_t MemStreamWrite(const void *Data, size_t Size, size_t Count, MemStream *Stream);
int MemStreamPuts(const char *Text, MemStream *Stream);
int MemStreamPrintf(MemStream *Stream, const char *Format, ...) __attribute__((format(printf, 2, 3)));
int MemStreamSeek(MemStream *Stream, long Offset, int Origin);
long MemStreamTell(MemStream *Stream);
void MemStreamRewind(MemStream *Stream);
bool MemStreamEof(MemStream *Stream);
int MemStreamError(MemStream *Stream);
void MemStreamClearError(MemStream *Stream);
