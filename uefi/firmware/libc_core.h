// The part of the firmware image's C library that needs no firmware: memory and string routines,
// character classes of the C locale, bounded copies, number conversion, formatting and scanning.
// It lives in namespace KivLibc so the host can compile and test it beside glibc; in the image,
// libc_exports.cpp gives each routine its standard name.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace KivLibc {

// errno of the image: what __errno_location hands out.
extern int Errno;
constexpr int kEINVAL = 22;
constexpr int kERANGE = 34;

void *memcpy(void *Destination, const void *Source, size_t Count);
void *memmove(void *Destination, const void *Source, size_t Count);
void *memset(void *Destination, int Value, size_t Count);
int memcmp(const void *Left, const void *Right, size_t Count);
void *memchr(const void *Buffer, int Value, size_t Count);

size_t strlen(const char *Text);
size_t strnlen(const char *Text, size_t Limit);
int strcmp(const char *Left, const char *Right);
int strncmp(const char *Left, const char *Right, size_t Count);
int strcasecmp(const char *Left, const char *Right);
int strncasecmp(const char *Left, const char *Right, size_t Count);
char *strcpy(char *Destination, const char *Source);
char *strncpy(char *Destination, const char *Source, size_t Count);
char *strcat(char *Destination, const char *Source);
char *strncat(char *Destination, const char *Source, size_t Count);
char *strchr(const char *Text, int Character);
char *strrchr(const char *Text, int Character);
char *strstr(const char *Text, const char *Needle);
size_t strspn(const char *Text, const char *Accept);
size_t strcspn(const char *Text, const char *Reject);
char *strpbrk(const char *Text, const char *Accept);
char *strtok(char *Text, const char *Delimiters);

// The bounded copies: 0 on success; on a violation a non-zero errno value, and the destination
// is cleared (whole for memcpy_s, its first byte for the string forms) when it can be.
int memcpy_s(void *Destination, size_t DestinationSize, const void *Source, size_t Count);
int strcpy_s(char *Destination, size_t DestinationSize, const char *Source);
int strncpy_s(char *Destination, size_t DestinationSize, const char *Source, size_t Count);
int strcat_s(char *Destination, size_t DestinationSize, const char *Source);
int strncat_s(char *Destination, size_t DestinationSize, const char *Source, size_t Count);

int isdigit(int Character);
int isxdigit(int Character);
int isspace(int Character);
int isupper(int Character);
int islower(int Character);
int isalpha(int Character);
int isalnum(int Character);
int isprint(int Character);
int isgraph(int Character);
int ispunct(int Character);
int iscntrl(int Character);
int tolower(int Character);
int toupper(int Character);

unsigned long strtoul(const char *Text, char **End, int Base);
long strtol(const char *Text, char **End, int Base);
unsigned long long strtoull(const char *Text, char **End, int Base);
long long strtoll(const char *Text, char **End, int Base);
int atoi(const char *Text);
long atol(const char *Text);

// The pseudo-random generator: values 0 to 2^31 - 1, as the system's headers promise, the
// same sequence after the same seed (seed 1 before any call).
int rand();
void srand(unsigned Seed);

int vsnprintf(char *Buffer, size_t Size, const char *Format, va_list Arguments);
int snprintf(char *Buffer, size_t Size, const char *Format, ...) __attribute__((format(printf, 3, 4)));
int vsscanf(const char *Text, const char *Format, va_list Arguments);
int sscanf(const char *Text, const char *Format, ...) __attribute__((format(scanf, 2, 3)));

}  // namespace KivLibc
