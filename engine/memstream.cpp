// Memory-buffered streams.
#include "engine/memstream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// One row of the mode table: the mode text callers pass, the mode handed to fopen, and the stream
// flag bits from memstream.h that the mode grants.
struct OpenMode {
  const char *Mode;
  const char *FileMode;
  uint32_t Flags;
};

// Rows are matched by exact string up to the null row. Append modes open with "r+" so the old
// contents can be loaded and written back in place: "a" carries 0x16, which is Load, Append and
// Writable, while "r" carries 0x11, Readable and Load. Modes without Load, such as "w", start
// empty because fopen has already truncated the file.
constexpr OpenMode kOpenModes[] = {
    {"r", "r", 0x11},     {"rb", "rb", 0x19},    {"w", "w", 0x02},      {"wb", "wb", 0x0A},    {"a", "r+", 0x16},
    {"ab", "rb+", 0x1E},  {"r+", "r+", 0x13},    {"r+b", "rb+", 0x1B},  {"rb+", "rb+", 0x1B}, {"w+", "w+", 0x03},
    {"w+b", "wb+", 0x0B}, {"wb+", "wb+", 0x0B},  {"a+", "r+", 0x17},    {"a+b", "rb+", 0x1F}, {"ab+", "rb+", 0x1F},
    {nullptr, nullptr, 0}};

// Load pieces are read with the C library's line read.
constexpr int kLoadPieceSize = 256;
// This is the longest text MemStreamPrintf stores in one call; vsnprintf cuts longer output to 255
// bytes plus the terminator.
constexpr uint32_t kPrintfBufferSize = 256;

// Open streams form a doubly linked list from OpenHead to OpenTail. Streams join the tail on open
// and are unlinked on close, so MemStreamCloseAll can reach every one.
MemStream *OpenHead = nullptr;
MemStream *OpenTail = nullptr;
// Set on the first successful open, so the exit handler is registered once.
bool CloseAllRegistered = false;

// A stream counts as live only while Magic is set; close clears it before freeing.
bool IsStream(const MemStream *Stream) { return Stream != nullptr && Stream->Magic == kMemStreamMagic; }

// Nulls every slot after freeing it; slots never allocated are already null, and free ignores
// them.
void FreeChunks(MemStream *Stream) {
  for (uint32_t k = 0; k < kMemStreamChunkCount; ++k) {
    free(Stream->Chunks[k]);
    Stream->Chunks[k] = nullptr;
  }
}

// Reads one byte at Position without checks; the caller knows Position < Size.
uint8_t ByteAt(const MemStream *Stream, uint32_t Offset) {
  // A chunk that was never written reads as zero.
  const uint8_t *Chunk = Stream->Chunks[Offset / kMemStreamChunkSize];
  return Chunk == nullptr ? 0 : Chunk[Offset % kMemStreamChunkSize];
}

// Checks for a read: 9 for a non-stream, 13 and the error flag for a stream that is not readable.
bool CanRead(MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return false;
  }
  if ((Stream->Flags & kMemStreamReadable) == 0) {
    errno = kMemErrorAccess;
    Stream->Flags |= kMemStreamErrorFlag;
    return false;
  }
  return true;
}

// Does the same checks as CanRead, for the writable bit.
bool CanWrite(MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return false;
  }
  if ((Stream->Flags & kMemStreamWritable) == 0) {
    errno = kMemErrorAccess;
    Stream->Flags |= kMemStreamErrorFlag;
    return false;
  }
  return true;
}

// One byte into a stream known to be writable: the byte, or -1 with errno and the error flag.
int PutByte(uint8_t Byte, MemStream *Stream) {
  // In append modes every byte goes to the end, wherever a seek or read left Position.
  if ((Stream->Flags & kMemStreamAppend) != 0) Stream->Position = Stream->Size;
  // Capacity is 32 chunks of 32768 bytes, which is 1048576 bytes. A byte at Position 1048576 fails
  // with errno 28, and nothing is stored.
  if (Stream->Position >= kMemStreamCapacity) {
    errno = kMemErrorFull;
    Stream->Flags |= kMemStreamErrorFlag;
    return -1;
  }
  // Chunks are allocated zero-filled on first touch; the slot is Position / 32768 and the offset
  // is Position % 32768, so Position 40000 lands in chunk 1 at 7232.
  uint8_t *&Chunk = Stream->Chunks[Stream->Position / kMemStreamChunkSize];
  if (Chunk == nullptr) {
    Chunk = static_cast<uint8_t *>(calloc(1, kMemStreamChunkSize));
    if (Chunk == nullptr) {
      errno = kMemErrorNoMemory;
      Stream->Flags |= kMemStreamErrorFlag;
      return -1;
    }
  }
  Chunk[Stream->Position % kMemStreamChunkSize] = Byte;
  ++Stream->Position;
  if (Stream->Position > Stream->Size) Stream->Size = Stream->Position;
  // Marks the data for write-back on close.
  Stream->Flags |= kMemStreamModified;
  return Byte;
}

}  // namespace

MemStream *MemStreamOpen(const char *Name, const char *Mode) {
  const OpenMode *Row = nullptr;
  // A null or empty name, a null mode, or a mode not in the table all end with errno 22.
  if (Name != nullptr && Name[0] != '\0' && Mode != nullptr) {
    for (const OpenMode *Entry = kOpenModes; Entry->Mode != nullptr; ++Entry) {
      if (strcmp(Entry->Mode, Mode) == 0) {
        Row = Entry;
        break;
      }
    }
  }
  if (Row == nullptr) {
    errno = kMemErrorInvalid;
    return nullptr;
  }
  uint32_t Flags = Row->Flags;
  FILE *File = fopen(Name, Row->FileMode);
  if (File == nullptr && (Flags & kMemStreamAppend) != 0) {
    // Appending to a file that is not there yet creates it; there is nothing to load.
    File = fopen(Name, (Flags & kMemStreamBinary) != 0 ? "wb+" : "w+");
    Flags &= ~kMemStreamLoad;
  }
  // The errno that fopen set is left as it is.
  if (File == nullptr) return nullptr;
  MemStream *Stream = static_cast<MemStream *>(calloc(1, sizeof(MemStream)));
  if (Stream == nullptr) {
    fclose(File);
    errno = kMemErrorNoMemory;
    return nullptr;
  }
  Stream->Magic = kMemStreamMagic;
  Stream->File = File;
  Stream->Flags = Flags;
  if ((Flags & kMemStreamLoad) != 0) {
    // Loading writes into the stream whatever its mode; append would not move Position anyway.
    char Piece[kLoadPieceSize];
    // Stops on end of file, on a read error, or on a failed PutByte (capacity or memory),
    // whichever comes first.
    while (!feof(File) && !ferror(File) && (Stream->Flags & kMemStreamErrorFlag) == 0) {
      if (fgets(Piece, sizeof(Piece), File) == nullptr) break;
      for (const char *Byte = Piece; *Byte != '\0'; ++Byte) {
        if (PutByte(static_cast<uint8_t>(*Byte), Stream) < 0) break;
      }
    }
    // Any failure discards the partial load; errno is saved because fclose and free may change it.
    if (ferror(File) || (Stream->Flags & kMemStreamErrorFlag) != 0) {
      const int Saved = errno;
      fclose(File);
      FreeChunks(Stream);
      Stream->Magic = 0;
      free(Stream);
      errno = Saved;
      return nullptr;
    }
    // Loaded data is not a change, so a stream that was only read is not written back on close;
    // reading starts at offset 0.
    Stream->Flags &= ~kMemStreamModified;
    Stream->Position = 0;
  }
  Stream->Prev = OpenTail;
  if (OpenTail != nullptr) OpenTail->Next = Stream;
  else OpenHead = Stream;
  OpenTail = Stream;
  if (!CloseAllRegistered) {
    CloseAllRegistered = true;
    atexit(MemStreamCloseAll);
  }
  return Stream;
}

// Returns 0 on success, or 1 with errno for a bad stream or a failed write-back; a real stream is
// unlinked and freed either way.
int MemStreamClose(MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return 1;
  }
  int WriteError = 0;
  if ((Stream->Flags & kMemStreamModified) != 0) {
    // Rewrites the data from the start of the file, chunk by chunk, up to Size. The first failure
    // stops the loop and keeps its errno, or 22 or 28 when errno is zero.
    if (fseek(Stream->File, 0, SEEK_SET) != 0) WriteError = errno != 0 ? errno : kMemErrorInvalid;
    uint32_t Left = Stream->Size;
    for (uint32_t k = 0; k < kMemStreamChunkCount && Left > 0 && WriteError == 0; ++k) {
      const uint32_t Part = Left < kMemStreamChunkSize ? Left : kMemStreamChunkSize;
      // Bytes are only written at or below Size, so every chunk below Size exists.
      if (fwrite(Stream->Chunks[k], 1, Part, Stream->File) != Part) WriteError = errno != 0 ? errno : kMemErrorFull;
      Left -= Part;
    }
  }
  FreeChunks(Stream);
  // The stream leaves the open list before it is freed, so MemStreamCloseAll never meets a freed
  // stream.
  if (Stream->Prev != nullptr) Stream->Prev->Next = Stream->Next;
  else OpenHead = Stream->Next;
  if (Stream->Next != nullptr) Stream->Next->Prev = Stream->Prev;
  else OpenTail = Stream->Prev;
  Stream->Magic = 0;
  fclose(Stream->File);
  free(Stream);
  if (WriteError != 0) {
    errno = WriteError;
    return 1;
  }
  return 0;
}

// Each close removes OpenHead, so the loop ends even when a write-back fails.
void MemStreamCloseAll() {
  while (OpenHead != nullptr) MemStreamClose(OpenHead);
}

// Returns the byte as 0..255, or -1 at the end of data or when the stream cannot be read.
int MemStreamGetc(MemStream *Stream) {
  if (!CanRead(Stream)) return -1;
  if (Stream->Position >= Stream->Size) return -1;
  return ByteAt(Stream, Stream->Position++);
}

// Copies up to Size - 1 bytes, stops after a line feed, and always terminates: with Size 4 and
// data "abcdef" it returns "abc". At the end of data it returns a lone line feed rather than
// nullptr, so callers stop on MemStreamEof.
char *MemStreamGets(char *Buffer, int Size, MemStream *Stream) {
  if (!CanRead(Stream) || Buffer == nullptr || Size < 2) return nullptr;
  int Count = 0;
  while (Count < Size - 1) {
    if (Stream->Position >= Stream->Size) {
      // A line that reaches the end of the data still ends with a line feed.
      Buffer[Count++] = '\n';
      break;
    }
    const char Byte = static_cast<char>(ByteAt(Stream, Stream->Position++));
    Buffer[Count++] = Byte;
    if (Byte == '\n') break;
  }
  Buffer[Count] = '\0';
  return Buffer;
}

// Only whole items are read. With Size 4, Count 3 and 10 bytes left, it returns 2, moves Position
// by 8, and leaves 2 bytes unread.
size_t MemStreamRead(void *Buffer, size_t Size, size_t Count, MemStream *Stream) {
  if (!CanRead(Stream) || Buffer == nullptr || Size == 0) return 0;
  uint8_t *Out = static_cast<uint8_t *>(Buffer);
  size_t Items = 0;
  while (Items < Count && Stream->Size - Stream->Position >= Size) {
    for (size_t i = 0; i < Size; ++i) *Out++ = ByteAt(Stream, Stream->Position++);
    ++Items;
  }
  return Items;
}

int MemStreamPutc(int Character, MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return -1;
  }
  if (!CanWrite(Stream)) return 0;
  if (PutByte(static_cast<uint8_t>(Character), Stream) < 0) return -1;
  return Character;
}

// Returns the number of whole items written; bytes of an item cut short by a failure stay in the
// stream. A Size of 0 returns Count without writing.
size_t MemStreamWrite(const void *Data, size_t Size, size_t Count, MemStream *Stream) {
  if (!CanWrite(Stream) || Data == nullptr) return 0;
  const uint8_t *In = static_cast<const uint8_t *>(Data);
  for (size_t Items = 0; Items < Count; ++Items) {
    for (size_t i = 0; i < Size; ++i) {
      if (PutByte(*In++, Stream) < 0) return Items;
    }
  }
  return Count;
}

int MemStreamPuts(const char *Text, MemStream *Stream) {
  if (!CanWrite(Stream) || Text == nullptr) return -1;
  int Written = 0;
  for (const char *Byte = Text; *Byte != '\0'; ++Byte) {
    if (PutByte(static_cast<uint8_t>(*Byte), Stream) < 0) break;
    ++Written;
  }
  return Written > 0 ? static_cast<int>(strlen(Text)) : -1;
}

// Returns the bytes stored, which can be fewer than formatted if the stream fills. Returns 0 with
// errno for a bad stream, a null format, or a stream that is not writable.
int MemStreamPrintf(MemStream *Stream, const char *Format, ...) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return 0;
  }
  if (Format == nullptr) {
    errno = kMemErrorInvalid;
    return 0;
  }
  if (!CanWrite(Stream)) return 0;
  char Text[kPrintfBufferSize];
  va_list Arguments;
  va_start(Arguments, Format);
  vsnprintf(Text, sizeof(Text), Format, Arguments);
  va_end(Arguments);
  int Written = 0;
  for (const char *Byte = Text; *Byte != '\0'; ++Byte) {
    if (PutByte(static_cast<uint8_t>(*Byte), Stream) < 0) break;
    ++Written;
  }
  return Written;
}

// Clamps the target to 0..Size, so a stream cannot be positioned past its data. With Size 100,
// SEEK_END and Offset 10 give 100, and SEEK_CUR with -500 from 50 gives 0. An unknown origin gives
// 1 and errno 22.
int MemStreamSeek(MemStream *Stream, long Offset, int Origin) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return 0;
  }
  long Base;
  switch (Origin) {
    case SEEK_SET: Base = 0; break;
    case SEEK_CUR: Base = Stream->Position; break;
    case SEEK_END: Base = Stream->Size; break;
    default: errno = kMemErrorInvalid; return 1;
  }
  long Target = Base + Offset;
  if (Target < 0) Target = 0;
  if (Target > static_cast<long>(Stream->Size)) Target = Stream->Size;
  Stream->Position = static_cast<uint32_t>(Target);
  return 0;
}

long MemStreamTell(MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return -1;
  }
  return Stream->Position;
}

// Besides moving to the start, rewinding clears the error flag.
void MemStreamRewind(MemStream *Stream) {
  if (!IsStream(Stream)) {
    errno = kMemErrorBadStream;
    return;
  }
  Stream->Position = 0;
  Stream->Flags &= ~kMemStreamErrorFlag;
}

// A non-stream also reports end of data.
bool MemStreamEof(MemStream *Stream) { return !IsStream(Stream) || Stream->Position >= Stream->Size; }

int MemStreamError(MemStream *Stream) {
  if (!IsStream(Stream)) return 1;
  return (Stream->Flags & kMemStreamErrorFlag) != 0 ? 1 : 0;
}

void MemStreamClearError(MemStream *Stream) {
  if (IsStream(Stream)) Stream->Flags &= ~kMemStreamErrorFlag;
}
