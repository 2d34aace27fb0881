// The firmware-free routines of libc_core.h under their standard names, as the system code and the
// compiler's own calls reach them. No C library header is included here: this file is the C library.
#include <cstdarg>
#include <cstddef>

#include "uefi/firmware/libc_core.h"

extern "C" {

void *memcpy(void *d, const void *s, size_t n) { return KivLibc::memcpy(d, s, n); }
void *memmove(void *d, const void *s, size_t n) { return KivLibc::memmove(d, s, n); }
void *memset(void *d, int v, size_t n) { return KivLibc::memset(d, v, n); }
int memcmp(const void *l, const void *r, size_t n) { return KivLibc::memcmp(l, r, n); }
void *memchr(const void *b, int v, size_t n) { return KivLibc::memchr(b, v, n); }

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

unsigned long strtoul(const char *t, char **e, int b) { return KivLibc::strtoul(t, e, b); }
long strtol(const char *t, char **e, int b) { return KivLibc::strtol(t, e, b); }
unsigned long long strtoull(const char *t, char **e, int b) { return KivLibc::strtoull(t, e, b); }
long long strtoll(const char *t, char **e, int b) { return KivLibc::strtoll(t, e, b); }
int atoi(const char *t) { return KivLibc::atoi(t); }
long atol(const char *t) { return KivLibc::atol(t); }

// glibc's headers name errno through this function.
int *__errno_location() { return &KivLibc::Errno; }

int vsnprintf(char *b, size_t n, const char *f, va_list a) { return KivLibc::vsnprintf(b, n, f, a); }
int vsprintf(char *b, const char *f, va_list a) { return KivLibc::vsnprintf(b, SIZE_MAX >> 1, f, a); }

int snprintf(char *b, size_t n, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsnprintf(b, n, f, a);
  va_end(a);
  return r;
}

int sprintf(char *b, const char *f, ...) {
  va_list a;
  va_start(a, f);
  int r = KivLibc::vsnprintf(b, SIZE_MAX >> 1, f, a);
  va_end(a);
  return r;
}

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
