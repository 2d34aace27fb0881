// Memory and string routines, character classes of the C locale and the bounded copies.
#include "uefi/firmware/libc_core.h"

namespace KivLibc {

// Error code shared by the whole library. strtoull and strtoll may set it, and vsscanf restores it
// afterwards.
int Errno = 0;

void *memcpy(void *Destination, const void *Source, size_t Count) {
  auto *d = static_cast<unsigned char *>(Destination);
  auto *s = static_cast<const unsigned char *>(Source);
  for (size_t i = 0; i < Count; i++) {
    d[i] = s[i];
  }
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Count) {
  auto *d = static_cast<unsigned char *>(Destination);
  auto *s = static_cast<const unsigned char *>(Source);
  // When the destination lies above the source, bytes are copied from the end backward, so
  // overlapping source bytes are read before they are overwritten.
  if (d < s) {
    for (size_t i = 0; i < Count; i++) {
      d[i] = s[i];
    }
  } else if (d > s) {
    for (size_t i = Count; i > 0; i--) {
      d[i - 1] = s[i - 1];
    }
  }
  return Destination;
}

void *memset(void *Destination, int Value, size_t Count) {
  auto *d = static_cast<unsigned char *>(Destination);
  for (size_t i = 0; i < Count; i++) {
    d[i] = static_cast<unsigned char>(Value);
  }
  return Destination;
}

int memcmp(const void *Left, const void *Right, size_t Count) {
  auto *l = static_cast<const unsigned char *>(Left);
  auto *r = static_cast<const unsigned char *>(Right);
  for (size_t i = 0; i < Count; i++) {
    if (l[i] != r[i]) {
      // The difference of the first unequal bytes, taken as unsigned.
      return l[i] - r[i];
    }
  }
  return 0;
}

void *memchr(const void *Buffer, int Value, size_t Count) {
  auto *b = static_cast<const unsigned char *>(Buffer);
  for (size_t i = 0; i < Count; i++) {
    if (b[i] == static_cast<unsigned char>(Value)) {
      return const_cast<unsigned char *>(b + i);
    }
  }
  return nullptr;
}

size_t strlen(const char *Text) {
  size_t n = 0;
  while (Text[n] != '\0') {
    n++;
  }
  return n;
}

size_t strnlen(const char *Text, size_t Limit) {
  size_t n = 0;
  while (n < Limit && Text[n] != '\0') {
    n++;
  }
  return n;
}

int strcmp(const char *Left, const char *Right) {
  // SIZE_MAX acts as no bound; the scan stops at the first difference or the first shared NUL.
  return strncmp(Left, Right, SIZE_MAX);
}

int strncmp(const char *Left, const char *Right, size_t Count) {
  for (size_t i = 0; i < Count; i++) {
    auto l = static_cast<unsigned char>(Left[i]);
    auto r = static_cast<unsigned char>(Right[i]);
    if (l != r || l == '\0') {
      return l - r;
    }
  }
  return 0;
}

int strcasecmp(const char *Left, const char *Right) {
  return strncasecmp(Left, Right, SIZE_MAX);
}

int strncasecmp(const char *Left, const char *Right, size_t Count) {
  for (size_t i = 0; i < Count; i++) {
    // Bytes are compared after ASCII lowercasing, so "A" and "a" are equal.
    int l = tolower(static_cast<unsigned char>(Left[i]));
    int r = tolower(static_cast<unsigned char>(Right[i]));
    if (l != r || l == '\0') {
      return l - r;
    }
  }
  return 0;
}

char *strcpy(char *Destination, const char *Source) {
  memcpy(Destination, Source, strlen(Source) + 1);
  return Destination;
}

// Pads with zeros up to Count. It writes no terminator when Source has Count or more characters.
char *strncpy(char *Destination, const char *Source, size_t Count) {
  size_t n = strnlen(Source, Count);
  memcpy(Destination, Source, n);
  memset(Destination + n, 0, Count - n);
  return Destination;
}

char *strcat(char *Destination, const char *Source) {
  strcpy(Destination + strlen(Destination), Source);
  return Destination;
}

// Appends at most Count characters and always adds a terminating NUL.
char *strncat(char *Destination, const char *Source, size_t Count) {
  char *end = Destination + strlen(Destination);
  size_t n = strnlen(Source, Count);
  memcpy(end, Source, n);
  end[n] = '\0';
  return Destination;
}

// Searching for 0 returns a pointer to the terminating NUL.
char *strchr(const char *Text, int Character) {
  char c = static_cast<char>(Character);
  for (;; Text++) {
    if (*Text == c) {
      return const_cast<char *>(Text);
    }
    if (*Text == '\0') {
      return nullptr;
    }
  }
}

char *strrchr(const char *Text, int Character) {
  char c = static_cast<char>(Character);
  const char *found = nullptr;
  for (;; Text++) {
    if (*Text == c) {
      found = Text;
    }
    if (*Text == '\0') {
      return const_cast<char *>(found);
    }
  }
}

char *strstr(const char *Text, const char *Needle) {
  size_t n = strlen(Needle);
  // An empty Needle matches at once, returning Text even when Text is empty.
  for (; *Text != '\0' || n == 0; Text++) {
    if (strncmp(Text, Needle, n) == 0) {
      return const_cast<char *>(Text);
    }
  }
  return nullptr;
}

size_t strspn(const char *Text, const char *Accept) {
  size_t n = 0;
  while (Text[n] != '\0' && strchr(Accept, Text[n]) != nullptr) {
    n++;
  }
  return n;
}

size_t strcspn(const char *Text, const char *Reject) {
  size_t n = 0;
  while (Text[n] != '\0' && strchr(Reject, Text[n]) == nullptr) {
    n++;
  }
  return n;
}

char *strpbrk(const char *Text, const char *Accept) {
  Text += strcspn(Text, Accept);
  return *Text != '\0' ? const_cast<char *>(Text) : nullptr;
}

// The one tokenizer state of the C library.
static char *TokenNext = nullptr;

// A null Text continues from TokenNext, which is shared by every caller. Runs of delimiters are
// skipped, so "a,,b" split on "," yields "a" and then "b".
char *strtok(char *Text, const char *Delimiters) {
  if (Text == nullptr) {
    Text = TokenNext;
  }
  if (Text == nullptr) {
    return nullptr;
  }
  Text += strspn(Text, Delimiters);
  if (*Text == '\0') {
    TokenNext = nullptr;
    return nullptr;
  }
  char *end = Text + strcspn(Text, Delimiters);
  if (*end == '\0') {
    TokenNext = nullptr;
  } else {
    *end = '\0';
    TokenNext = end + 1;
  }
  return Text;
}

// Larger sizes are taken for negative numbers passed as sizes.
static constexpr size_t kMaxBoundedSize = SIZE_MAX >> 1;

// True when the byte ranges [A, A+ASize) and [B, B+BSize) share at least one byte.
static bool Overlaps(const void *A, size_t ASize, const void *B, size_t BSize) {
  auto a = reinterpret_cast<uintptr_t>(A);
  auto b = reinterpret_cast<uintptr_t>(B);
  return a < b + BSize && b < a + ASize;
}

int memcpy_s(void *Destination, size_t DestinationSize, const void *Source, size_t Count) {
  // A null or oversized destination is left untouched. Every later error zeroes the whole
  // destination.
  if (Destination == nullptr || DestinationSize > kMaxBoundedSize) {
    return kEINVAL;
  }
  if (Source == nullptr || Count > DestinationSize || Overlaps(Destination, Count, Source, Count)) {
    memset(Destination, 0, DestinationSize);
    return Source == nullptr ? kEINVAL : kERANGE;
  }
  memcpy(Destination, Source, Count);
  return 0;
}

int strcpy_s(char *Destination, size_t DestinationSize, const char *Source) {
  return strncpy_s(Destination, DestinationSize, Source, kMaxBoundedSize);
}

int strncpy_s(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  if (Destination == nullptr || DestinationSize == 0 || DestinationSize > kMaxBoundedSize) {
    return kEINVAL;
  }
  if (Source == nullptr || Count > kMaxBoundedSize) {
    Destination[0] = '\0';
    return kEINVAL;
  }
  // The scan stops at the smaller of Count and DestinationSize. If n reaches DestinationSize,
  // there is no room for the NUL: size 4 with "abcd" returns kERANGE and leaves "", while Count 2
  // with the same source copies "ab".
  size_t n = strnlen(Source, Count < DestinationSize ? Count : DestinationSize);
  if (n >= DestinationSize || Overlaps(Destination, n + 1, Source, n + 1)) {
    Destination[0] = '\0';
    return kERANGE;
  }
  memcpy(Destination, Source, n);
  Destination[n] = '\0';
  return 0;
}

int strcat_s(char *Destination, size_t DestinationSize, const char *Source) {
  return strncat_s(Destination, DestinationSize, Source, kMaxBoundedSize);
}

int strncat_s(char *Destination, size_t DestinationSize, const char *Source, size_t Count) {
  if (Destination == nullptr || DestinationSize == 0 || DestinationSize > kMaxBoundedSize) {
    return kEINVAL;
  }
  // used equal to DestinationSize means the destination holds no terminating NUL.
  size_t used = strnlen(Destination, DestinationSize);
  if (Source == nullptr || Count > kMaxBoundedSize || used == DestinationSize) {
    Destination[0] = '\0';
    return kEINVAL;
  }
  // room includes the slot for the NUL. With size 8 and 5 bytes used, room is 3, so "xy" fits and
  // "xyz" returns kERANGE.
  size_t room = DestinationSize - used;
  size_t n = strnlen(Source, Count < room ? Count : room);
  // The whole destination buffer is checked for overlap, not only the part being written.
  if (n >= room || Overlaps(Destination, DestinationSize, Source, n + 1)) {
    Destination[0] = '\0';
    return kERANGE;
  }
  memcpy(Destination + used, Source, n);
  Destination[used + n] = '\0';
  return 0;
}

int isdigit(int Character) { return Character >= '0' && Character <= '9'; }
int isupper(int Character) { return Character >= 'A' && Character <= 'Z'; }
int islower(int Character) { return Character >= 'a' && Character <= 'z'; }
int isalpha(int Character) { return isupper(Character) || islower(Character); }
int isalnum(int Character) { return isalpha(Character) || isdigit(Character); }
int isxdigit(int Character) {
  return isdigit(Character) || (Character >= 'a' && Character <= 'f') || (Character >= 'A' && Character <= 'F');
}
// Space plus the control characters '\t' through '\r' (9 to 13).
int isspace(int Character) { return Character == ' ' || (Character >= '\t' && Character <= '\r'); }
// ASCII only: bytes from 0x80 up are neither printable nor graphic.
int isprint(int Character) { return Character >= 0x20 && Character < 0x7F; }
int isgraph(int Character) { return Character > 0x20 && Character < 0x7F; }
int ispunct(int Character) { return isgraph(Character) && !isalnum(Character); }
int iscntrl(int Character) { return (Character >= 0 && Character < 0x20) || Character == 0x7F; }
// The case mappings change only ASCII letters; every other value is returned unchanged.
int tolower(int Character) { return isupper(Character) ? Character - 'A' + 'a' : Character; }
int toupper(int Character) { return islower(Character) ? Character - 'a' + 'A' : Character; }

}  // namespace KivLibc
