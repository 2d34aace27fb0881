// The routines of libc_core.h and libc_firmware.h under their standard names, as the system code
// and the compiler's own calls reach them. No C library header is included: this is the C library.
#include <cstdarg>
#include <cstddef>

#include "uefi/firmware/libc_core.h"
#include "uefi/entry.h"
#include "uefi/firmware/libc_firmware.h"

extern "C" {

// Each routine is declared extern "C", so its name is not mangled, and it passes its arguments
// straight to the KivLibc routine of the same name. The link therefore resolves both the system
// code's calls and the calls the compiler emits on its own to these definitions.
void *memcpy(void *d, const void *s, size_t n) { return KivLibc::memcpy(d, s, n); }
void *memmove(void *d, const void *s, size_t n) { return KivLibc::memmove(d, s, n); }
void *memset(void *d, int v, size_t n) { return KivLibc::memset(d, v, n); }
int memcmp(const void *l, const void *r, size_t n) { return KivLibc::memcmp(l, r, n); }
void *memchr(const void *b, int v, size_t n) { return KivLibc::memchr(b, v, n); }

// The string routines return pointers into the caller's own buffers, as KivLibc hands them back,
// so nothing here allocates or copies.
size_t strlen(const char *t) { return KivLibc::strlen(t); }
size_t strnlen(const char *t, size_t n) { return KivLibc::strnlen(t, n); }
int strcmp(const char *l, const char *r) { return KivLibc::strcmp(l, r); }
int strncmp(const char *l, const char *r, size_t n) { return KivLibc::strncmp(l, r, n); }
int strcasecmp(const char *l, const char *r) { return KivLibc::strcasecmp(l, r); }
int strncasecmp(const char *l, const char *r, size_t n) { return KivLibc::strncasecmp(l, r, n); }
char *strcpy(char *d, const char *s) { return KivLibc::strcpy(d, s); }
char *strncpy(char *d, const char *s, size_t n) { return KivLibc::strncpy(d, s, n); }
char *strcat(char *d, const char *s) { return KivLibc::strcat(d, s); }
char *strncat(char *d, const char *s, size_t n) { return KivLibc::strncat(d, s, n); }
char *strchr(const char *t, int c) { return KivLibc::strchr(t, c); }
char *strrchr(const char *t, int c) { return KivLibc::strrchr(t, c); }
char *strstr(const char *t, const char *n) { return KivLibc::strstr(t, n); }
size_t strspn(const char *t, const char *a) { return KivLibc::strspn(t, a); }
size_t strcspn(const char *t, const char *r) { return KivLibc::strcspn(t, r); }
char *strpbrk(const char *t, const char *a) { return KivLibc::strpbrk(t, a); }
char *strtok(char *t, const char *d) { return KivLibc::strtok(t, d); }

// The argument order is destination, destination size, source, then count. The result is 0 or an
// errno value, and it is never written to Errno here.
int memcpy_s(void *d, size_t ds, const void *s, size_t n) { return KivLibc::memcpy_s(d, ds, s, n); }
int strcpy_s(char *d, size_t ds, const char *s) { return KivLibc::strcpy_s(d, ds, s); }
int strncpy_s(char *d, size_t ds, const char *s, size_t n) { return KivLibc::strncpy_s(d, ds, s, n); }
int strcat_s(char *d, size_t ds, const char *s) { return KivLibc::strcat_s(d, ds, s); }
int strncat_s(char *d, size_t ds, const char *s, size_t n) { return KivLibc::strncat_s(d, ds, s, n); }

int isdigit(int c) { return KivLibc::isdigit(c); }
int isxdigit(int c) { return KivLibc::isxdigit(c); }
int isspace(int c) { return KivLibc::isspace(c); }
int isupper(int c) { return KivLibc::isupper(c); }
int islower(int c) { return KivLibc::islower(c); }
int isalpha(int c) { return KivLibc::isalpha(c); }
int isalnum(int c) { return KivLibc::isalnum(c); }
int isprint(int c) { return KivLibc::isprint(c); }
int isgraph(int c) { return KivLibc::isgraph(c); }
int ispunct(int c) { return KivLibc::ispunct(c); }
int iscntrl(int c) { return KivLibc::iscntrl(c); }
int tolower(int c) { return KivLibc::tolower(c); }
int toupper(int c) { return KivLibc::toupper(c); }

// atoi parses base 10 only, and a value outside int is cut to int by the cast. Errno is set to
// ERANGE only when the 64-bit parse itself overflows.
unsigned long strtoul(const char *t, char **e, int b) { return KivLibc::strtoul(t, e, b); }
long strtol(const char *t, char **e, int b) { return KivLibc::strtol(t, e, b); }
unsigned long long strtoull(const char *t, char **e, int b) { return KivLibc::strtoull(t, e, b); }
long long strtoll(const char *t, char **e, int b) { return KivLibc::strtoll(t, e, b); }
int atoi(const char *t) { return KivLibc::atoi(t); }
long atol(const char *t) { return KivLibc::atol(t); }
// rand and srand share one generator state, so a call to srand anywhere in the image restarts the
// sequence every caller sees.
int rand() { return KivLibc::rand(); }
void srand(unsigned s) { KivLibc::srand(s); }

// glibc's headers name errno through this function.
int *__errno_location() { return &KivLibc::Errno; }

// KivLibc::vsnprintf copies the list with va_copy, so a caller can still use and end its own list
// afterwards.
int vsnprintf(char *b, size_t n, const char *f, va_list a) { return KivLibc::vsnprintf(b, n, f, a); }
// vsprintf has no size, so half of SIZE_MAX serves as a bound no real buffer reaches, and every
// character is stored.
int vsprintf(char *b, const char *f, va_list a) { return KivLibc::vsnprintf(b, SIZE_MAX >> 1, f, a); }

// The variadic forms open and close the list here and leave the work to the va_list routine.
int snprintf(char *b, size_t n, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsnprintf(b, n, f, a);
  va_end(a);
  return r;
}

// sprintf uses the same near-unbounded size as vsprintf, so the caller's buffer must hold the
// whole output and its terminator.
int sprintf(char *b, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsnprintf(b, SIZE_MAX >> 1, f, a);
  va_end(a);
  return r;
}

// The plain names and the __isoc99 names further down reach the same KivLibc::vsscanf.
int vsscanf(const char *t, const char *f, va_list a) { return KivLibc::vsscanf(t, f, a); }

int sscanf(const char *t, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsscanf(t, f, a);
  va_end(a);
  return r;
}

// glibc's headers send the ISO forms of the scanf family to these names.
int __isoc99_vsscanf(const char *t, const char *f, va_list a) { return KivLibc::vsscanf(t, f, a); }

int __isoc99_sscanf(const char *t, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsscanf(t, f, a);
  va_end(a);
  return r;
}

}  // extern "C"

// The firmware-backed routines of libc_firmware.h. FILE is KivLibc::Stream to the system code.
using KivLibc::Stream;

extern "C" {

// These streams hold pointers to the three console records. OpenConsoleStreams ties the records to
// the firmware console later, and the pointers themselves are set once and never changed here.
Stream *stdin = &KivLibc::ConsoleIn;
Stream *stdout = &KivLibc::ConsoleOut;
Stream *stderr = &KivLibc::ConsoleError;

// Every block comes from the boot services' pool through KivLibc, so free must only get pointers
// that came from these routines.
void *malloc(size_t n) { return KivLibc::malloc(n); }
void *calloc(size_t c, size_t n) { return KivLibc::calloc(c, n); }
void *realloc(void *b, size_t n) { return KivLibc::realloc(b, n); }
void free(void *b) { KivLibc::free(b); }
char *strdup(const char *t) { return KivLibc::strdup(t); }
// atexit shares its list with the compiler's destructor records, and RunExitHandlers empties that
// list.
int atexit(void (*h)()) { return KivLibc::atexit(h); }

Stream *fopen(const char *n, const char *m) { return KivLibc::fopen(n, m); }
int fclose(Stream *f) { return KivLibc::fclose(f); }
int fflush(Stream *f) { return KivLibc::fflush(f); }
size_t fread(void *d, size_t s, size_t c, Stream *f) { return KivLibc::fread(d, s, c, f); }
size_t fwrite(const void *d, size_t s, size_t c, Stream *f) { return KivLibc::fwrite(d, s, c, f); }
int fseek(Stream *f, long o, int w) { return KivLibc::fseek(f, o, w); }
long ftell(Stream *f) { return KivLibc::ftell(f); }
void rewind(Stream *f) { KivLibc::rewind(f); }
int feof(Stream *f) { return KivLibc::feof(f); }
int ferror(Stream *f) { return KivLibc::ferror(f); }
void clearerr(Stream *f) { KivLibc::clearerr(f); }
int fgetc(Stream *f) { return KivLibc::fgetc(f); }
// getchar and putchar read stdin and stdout when they are called, so any change to those pointers
// also redirects these calls.
int getc(Stream *f) { return KivLibc::fgetc(f); }
int getchar() { return KivLibc::fgetc(stdin); }
int ungetc(int c, Stream *f) { return KivLibc::ungetc(c, f); }
char *fgets(char *b, int n, Stream *f) { return KivLibc::fgets(b, n, f); }
int fputc(int c, Stream *f) { return KivLibc::fputc(c, f); }
int putc(int c, Stream *f) { return KivLibc::fputc(c, f); }
int putchar(int c) { return KivLibc::fputc(c, stdout); }
int fputs(const char *t, Stream *f) { return KivLibc::fputs(t, f); }
// puts treats a 0 from fputs as success. It then returns fputc's result for the newline, and -1 if
// the text could not be written.
int puts(const char *t) { return KivLibc::fputs(t, stdout) == 0 ? KivLibc::fputc('\n', stdout) : -1; }
int vfprintf(Stream *f, const char *t, va_list a) { return KivLibc::vfprintf(f, t, a); }
// vprintf and printf write through the current stdout pointer.
int vprintf(const char *t, va_list a) { return KivLibc::vfprintf(stdout, t, a); }
int remove(const char *n) { return KivLibc::remove(n); }
// access answers only R_OK and F_OK. Any other mode gives -1 with EINVAL.
int access(const char *n, int m) { return KivLibc::access(n, m); }

// The variadic fprintf opens the list for KivLibc::vfprintf, which does the formatting.
int fprintf(Stream *f, const char *t, ...) {
  va_list a;
  va_start(a, t);
  int r = KivLibc::vfprintf(f, t, a);
  va_end(a);
  return r;
}

int printf(const char *t, ...) {
  va_list a;
  va_start(a, t);
  int r = KivLibc::vfprintf(stdout, t, a);
  va_end(a);
  return r;
}

// The time value is a long counted from 1970 by the firmware clock, or -1 when the clock cannot be
// read. difftime just subtracts two such values.
long time(long *r) { return KivLibc::time(r); }
double difftime(long e, long s) { return KivLibc::difftime(e, s); }
// The string returned by getenv lives in one static buffer, which the next call overwrites.
char *getenv(const char *n) { return KivLibc::getenv(n); }

}  // extern "C"

// The image entry opens the console streams through these (declared with it).
bool KivOpenConsoleStreams(EFI_SYSTEM_TABLE *SystemTable) { return KivLibc::OpenConsoleStreams(SystemTable); }
// This undoes KivOpenConsoleStreams. Afterward the console streams fall back to whatever gST
// holds.
void KivCloseConsoleStreams() { KivLibc::CloseConsoleStreams(); }
