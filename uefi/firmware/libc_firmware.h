// The part of the image's C library that stands on the firmware's services: pool memory, exit
// handlers, stdio streams on the loaded image's volume and the console, the clock and the shell's
// environment. In namespace KivLibc like libc_core.h, so the host tests can run it over fakes of
// the services; libc_exports.cpp gives the image the standard names. FILE is an opaque record.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "uefi/uefi.h"

namespace KivLibc {

void *malloc(size_t Size);
void *calloc(size_t Count, size_t Size);
void *realloc(void *Block, size_t Size);
void free(void *Block);
char *strdup(const char *Text);
// Allocates with an alignment of 16 or more (a power of two); released with free.
void *AllocateAligned(size_t Size, size_t Alignment);

// atexit and the compiler's destructor records share one list, run last registered first.
int atexit(void (*Handler)());
int RegisterExitHandler(void (*Handler)(void *), void *Argument);
void RunExitHandlers();

struct Stream;
extern Stream ConsoleIn;
extern Stream ConsoleOut;
extern Stream ConsoleError;

// Files live on the volume the image was loaded from; names are relative to its root. The names
// "consolein:", "consoleout:" and "consoleerr:" open the console streams.
Stream *fopen(const char *Name, const char *Mode);
int fclose(Stream *File);
int fflush(Stream *File);
size_t fread(void *Data, size_t Size, size_t Count, Stream *File);
size_t fwrite(const void *Data, size_t Size, size_t Count, Stream *File);
int fseek(Stream *File, long Offset, int Origin);
long ftell(Stream *File);
void rewind(Stream *File);
int feof(Stream *File);
int ferror(Stream *File);
void clearerr(Stream *File);
int fgetc(Stream *File);
int ungetc(int Character, Stream *File);
char *fgets(char *Buffer, int Size, Stream *File);
int fputc(int Character, Stream *File);
int fputs(const char *Text, Stream *File);
int vfprintf(Stream *File, const char *Format, va_list Arguments);
int remove(const char *Name);
// Whether Name is a file that opens for reading (Mode R_OK or F_OK): 0, else -1. Other modes are
// not served (-1, EINVAL).
int access(const char *Name, int Mode);
// Points the console streams at the system table's console (stderr at StdErr when there is one);
// false when it lacks an output or an input. Closing falls back to whatever gST holds.
bool OpenConsoleStreams(EFI_SYSTEM_TABLE *SystemTable);
void CloseConsoleStreams();
// Flushes and closes every file still open, so a run's files reach the volume.
void CloseAllFiles();

long time(long *Result);
double difftime(long End, long Start);
char *getenv(const char *Name);

}  // namespace KivLibc
