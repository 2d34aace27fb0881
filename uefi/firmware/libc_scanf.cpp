// sscanf: whitespace and literal matching, "*" suppression, widths, the length modifiers hh h l ll
// j z t, and the conversions d i u o x X c s [ n %.
#include "uefi/firmware/libc_core.h"

namespace KivLibc {
namespace {

// Writes Value through the next pointer argument, choosing the pointee width from Size. Size is 1
// for hh, 2 for h, 8 for l, ll, j, z and t, and anything else stores an int. Unsigned results are
// stored through the signed type of the same width, so the bits come out the same.
void StoreSigned(va_list &Arguments, int Size, long long Value) {
  switch (Size) {
    case 1: *va_arg(Arguments, signed char *) = static_cast<signed char>(Value); break;
    case 2: *va_arg(Arguments, short *) = static_cast<short>(Value); break;
    case 8: *va_arg(Arguments, long long *) = Value; break;
    default: *va_arg(Arguments, int *) = static_cast<int>(Value); break;
  }
}

// A scan set "[...]" or "[^...]": Format points after '['; returns the character after ']'.
const char *ParseSet(const char *Format, bool Member[256]) {
  bool invert = *Format == '^';
  if (invert) {
    Format++;
  }
  // Under '^' every byte starts as a member, and each listed byte is then cleared. Otherwise every
  // byte starts outside the set, and each listed byte is then added.
  for (int i = 0; i < 256; i++) {
    Member[i] = invert;
  }
  // A ']' first in the set is a member, not the end.
  if (*Format == ']') {
    Member[static_cast<unsigned char>(']')] = !invert;
    Format++;
  }
  for (; *Format != '\0' && *Format != ']'; Format++) {
    auto low = static_cast<unsigned char>(*Format);
    // "a-c" is a range: low is 'a', then '-', then the high end. A '-' just before ']' or at the
    // end of the format is taken literally, so "[a-]" holds 'a' and '-'.
    if (Format[1] == '-' && Format[2] != ']' && Format[2] != '\0') {
      auto high = static_cast<unsigned char>(Format[2]);
      for (unsigned c = low; c <= high; c++) {
        Member[c] = !invert;
      }
      Format += 2;
    } else {
      Member[low] = !invert;
    }
  }
  // An unterminated set returns a pointer at the format's NUL, so the caller's loop stops there.
  return *Format == ']' ? Format + 1 : Format;
}

}  // namespace

// Returns the number of stored conversions. It returns -1 only when the input ran out before any
// conversion consumed anything.
int vsscanf(const char *Text, const char *Format, va_list Arguments) {
  va_list args;
  va_copy(args, Arguments);
  const char *in = Text;
  int assigned = 0;
  bool converted = false;
  bool inputEnded = false;
  // Scanning stops at the end of the format, at the end of the input, or at the first mismatch
  // (the breaks below).
  for (const char *f = Format; *f != '\0' && !inputEnded; f++) {
    // A whitespace character in the format skips any amount of input whitespace, including none.
    if (isspace(*f)) {
      while (isspace(*in)) {
        in++;
      }
      continue;
    }
    // A literal character, or "%%", must match the next input byte. For "%%", leading input
    // whitespace is skipped and f is moved onto the second '%'.
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        f++;
        while (isspace(*in)) {
          in++;
        }
      }
      if (*in == '\0') {
        inputEnded = true;
        break;
      }
      if (*in != *f) {
        break;
      }
      in++;
      continue;
    }
    f++;
    bool suppress = *f == '*';
    if (suppress) {
      f++;
    }
    size_t width = 0;
    for (; isdigit(*f); f++) {
      width = width * 10 + static_cast<size_t>(*f - '0');
    }
    // Byte size handed to StoreSigned: 4 by default, and "l" gives 8 just as "ll" does.
    int size = 4;
    if (*f == 'h') {
      size = f[1] == 'h' ? 1 : 2;
      f += f[1] == 'h' ? 2 : 1;
    } else if (*f == 'l') {
      size = 8;
      f += f[1] == 'l' ? 2 : 1;
    } else if (*f == 'j' || *f == 'z' || *f == 't') {
      size = 8;
      f++;
    }
    char conversion = *f;
    // %n stores how many input bytes have been consumed so far. It needs no remaining input, and
    // it counts neither as an assignment nor as a conversion.
    if (conversion == 'n') {
      if (!suppress) {
        StoreSigned(args, size, in - Text);
      }
      continue;
    }
    // %c and %[ take input whitespace as data; every other conversion skips it first.
    if (conversion != 'c' && conversion != '[') {
      while (isspace(*in)) {
        in++;
      }
    }
    if (*in == '\0') {
      inputEnded = true;
      break;
    }
    if (conversion == 'c' || conversion == 's' || conversion == '[') {
      bool member[256];
      if (conversion == '[') {
        // ParseSet returns the byte after ']'. Stepping back one lets the loop's f++ land on that
        // byte.
        f = ParseSet(f + 1, member) - 1;
      }
      // With no width, %c takes exactly 1 byte, while %s and %[ are unbounded. For example, "%3c"
      // copies exactly 3 bytes and adds no terminating NUL.
      size_t limit = width != 0 ? width : (conversion == 'c' ? 1 : SIZE_MAX);
      char *out = suppress ? nullptr : va_arg(args, char *);
      size_t n = 0;
      for (; n < limit && in[n] != '\0'; n++) {
        auto c = static_cast<unsigned char>(in[n]);
        if ((conversion == 's' && isspace(c)) || (conversion == '[' && !member[c])) {
          break;
        }
        if (out != nullptr) {
          out[n] = in[n];
        }
      }
      if (n == 0 || (conversion == 'c' && n < limit)) {
        break;
      }
      if (out != nullptr && conversion != 'c') {
        out[n] = '\0';
      }
      in += n;
    } else {
      int base;
      switch (conversion) {
        case 'd': case 'u': base = 10; break;
        // Base 0 lets strtoull pick the base from a "0x" or "0" prefix.
        case 'i': base = 0; break;
        case 'o': base = 8; break;
        case 'x': case 'X': base = 16; break;
        default: base = -1; break;
      }
      if (base < 0) {
        break;
      }
      // The field is at most width characters: convert a bounded copy.
      char field[64];
      size_t n = 0;
      // At most 63 bytes, or width bytes when that is smaller. For example, "%5d" on "123456"
      // converts "12345" and leaves "6" for the next directive.
      size_t limit = width != 0 && width < sizeof field ? width : sizeof field - 1;
      for (; n < limit && in[n] != '\0' && !isspace(in[n]); n++) {
        field[n] = in[n];
      }
      field[n] = '\0';
      char *end;
      // Saving Errno keeps an overflow during conversion from changing the caller's errno.
      int savedErrno = Errno;
      unsigned long long value = strtoull(field, &end, base);
      if (conversion == 'd' || conversion == 'i') {
        // For d and i the field is parsed again as signed, so a leading '-' gives the negative
        // value rather than its unsigned wraparound.
        value = static_cast<unsigned long long>(strtoll(field, &end, base));
      }
      Errno = savedErrno;
      if (end == field) {
        break;
      }
      in += end - field;
      if (!suppress) {
        StoreSigned(args, size, static_cast<long long>(value));
      }
    }
    // Marks that some conversion consumed input; the -1 return only applies while this stays
    // false.
    converted = true;
    if (!suppress) {
      assigned++;
    }
  }
  va_end(args);
  // Input that ends before the first conversion is the end of input, not a mismatch.
  return inputEnded && !converted ? -1 : assigned;
}

int sscanf(const char *Text, const char *Format, ...) {
  va_list args;
  va_start(args, Format);
  int count = vsscanf(Text, Format, args);
  va_end(args);
  return count;
}

}  // namespace KivLibc
