// Text to number, with the C library's base detection ("0x" hexadecimal, leading "0" octal).
#include "uefi/firmware/libc_core.h"

namespace KivLibc {

static int DigitValue(char Character) {
  if (isdigit(Character)) {
    return Character - '0';
  }
  if (isalpha(Character)) {
    return tolower(Character) - 'a' + 10;
  }
  return 99;
}

// Reads the magnitude; Overflow is set when it exceeds Limit, which then stands for the value.
static unsigned long long ParseMagnitude(const char *Text, char **End, int Base, bool *Negative,
                                         unsigned long long Limit, bool *Overflow) {
  const char *p = Text;
  *Negative = false;
  *Overflow = false;
  if (Base < 0 || Base == 1 || Base > 36) {
    Errno = kEINVAL;
    if (End != nullptr) {
      *End = const_cast<char *>(Text);
    }
    return 0;
  }
  while (isspace(*p)) {
    p++;
  }
  if (*p == '+' || *p == '-') {
    *Negative = *p == '-';
    p++;
  }
  // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" alone is the number.
  if ((Base == 0 || Base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit(p[2])) {
    p += 2;
    Base = 16;
  } else if (Base == 0) {
    Base = p[0] == '0' ? 8 : 10;
  }
  const char *digits = p;
  unsigned long long value = 0;
  for (; DigitValue(*p) < Base; p++) {
    auto digit = static_cast<unsigned long long>(DigitValue(*p));
    if (value > (Limit - digit) / static_cast<unsigned>(Base)) {
      *Overflow = true;
    } else {
      value = value * static_cast<unsigned>(Base) + digit;
    }
  }
  if (End != nullptr) {
    *End = const_cast<char *>(p == digits ? Text : p);
  }
  if (p == digits) {
    *Negative = false;
    return 0;
  }
  if (*Overflow) {
    Errno = kERANGE;
    return Limit;
  }
  return value;
}

unsigned long long strtoull(const char *Text, char **End, int Base) {
  bool negative;
  bool overflow;
  unsigned long long value = ParseMagnitude(Text, End, Base, &negative, UINT64_MAX, &overflow);
  return negative && !overflow ? 0 - value : value;
}

unsigned long strtoul(const char *Text, char **End, int Base) {
  return strtoull(Text, End, Base);
}

long long strtoll(const char *Text, char **End, int Base) {
  bool negative;
  bool overflow;
  unsigned long long limit = static_cast<unsigned long long>(INT64_MAX) + 1;
  unsigned long long value = ParseMagnitude(Text, End, Base, &negative, limit, &overflow);
  if (negative) {
    return value == limit ? INT64_MIN : -static_cast<long long>(value);
  }
  if (value == limit) {
    Errno = kERANGE;
    return INT64_MAX;
  }
  return static_cast<long long>(value);
}

long strtol(const char *Text, char **End, int Base) {
  return strtoll(Text, End, Base);
}

int atoi(const char *Text) {
  return static_cast<int>(strtol(Text, nullptr, 10));
}

long atol(const char *Text) {
  return strtol(Text, nullptr, 10);
}

namespace {
// A 64-bit linear congruential generator; its high bits are the well-mixed ones.
constexpr unsigned long long kRandMultiplier = 6364136223846793005ull, kRandIncrement = 1442695040888963407ull;
constexpr unsigned kRandShift = 33;
unsigned long long RandState = 1;
}  // namespace

int rand() {
  RandState = RandState * kRandMultiplier + kRandIncrement;
  return static_cast<int>(RandState >> kRandShift);
}

void srand(unsigned Seed) { RandState = Seed; }

}  // namespace KivLibc
