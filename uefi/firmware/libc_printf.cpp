// printf-style formatting into a bounded buffer: flags "-+ #0", width and precision (also "*"),
// the length modifiers hh h l ll j z t L, and the conversions d i u o x X c s p f F n %.
// Wide characters and the exponent forms are not used by the system and are not offered.
#include "uefi/firmware/libc_core.h"

namespace KivLibc {
namespace {

// Stores what fits, counts everything, so the result is the length the whole output needs.
struct Output {
  char *Buffer;
  size_t Size;
  size_t Length;

  void Put(char Character) {
    if (Length + 1 < Size) {
      Buffer[Length] = Character;
    }
    Length++;
  }
  void Repeat(char Character, int Count) {
    for (int i = 0; i < Count; i++) {
      Put(Character);
    }
  }
  void Write(const char *Text, size_t Count) {
    for (size_t i = 0; i < Count; i++) {
      Put(Text[i]);
    }
  }
};

struct Conversion {
  bool Left = false;
  bool Plus = false;
  bool Space = false;
  bool Alternate = false;
  bool Zero = false;
  int Width = 0;
  int Precision = -1;
};

// Pads a converted field: Prefix (sign, "0x") then zeros, then Body, within Width.
void EmitField(Output &Out, const Conversion &Field, const char *Prefix, const char *Body, size_t BodyLength,
               int LeadingZeros) {
  size_t prefixLength = strlen(Prefix);
  int total = static_cast<int>(prefixLength + BodyLength) + LeadingZeros;
  int pad = Field.Width > total ? Field.Width - total : 0;
  if (!Field.Left && !Field.Zero) {
    Out.Repeat(' ', pad);
  }
  Out.Write(Prefix, prefixLength);
  if (!Field.Left && Field.Zero) {
    Out.Repeat('0', pad);
  }
  Out.Repeat('0', LeadingZeros);
  Out.Write(Body, BodyLength);
  if (Field.Left) {
    Out.Repeat(' ', pad);
  }
}

void EmitInteger(Output &Out, Conversion Field, unsigned long long Magnitude, bool Negative, unsigned Base,
                 bool Upper) {
  char digits[24];
  size_t count = 0;
  const char *set = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned long long v = Magnitude; v != 0; v /= Base) {
    digits[sizeof digits - 1 - count++] = set[v % Base];
  }
  if (Field.Precision < 0 && count == 0) {
    digits[sizeof digits - 1 - count++] = '0';
  }
  if (Field.Precision >= 0) {
    Field.Zero = false;
  }
  int leading = Field.Precision > static_cast<int>(count) ? Field.Precision - static_cast<int>(count) : 0;
  const char *prefix = "";
  if (Negative) {
    prefix = "-";
  } else if (Field.Plus) {
    prefix = "+";
  } else if (Field.Space) {
    prefix = " ";
  }
  if (Field.Alternate && Base == 16 && Magnitude != 0) {
    prefix = Upper ? "0X" : "0x";
  }
  if (Field.Alternate && Base == 8 && leading == 0 && (count == 0 || digits[sizeof digits - count] != '0')) {
    leading = 1;
  }
  EmitField(Out, Field, prefix, digits + sizeof digits - count, count, leading);
}

__extension__ typedef unsigned __int128 Wide;

// The first Places decimal places of Fraction (0 <= Fraction < 1, Places <= 17), taken from its
// exact binary value: scaling in double precision would round before the digits are chosen
// (0.05 * 10 is exactly 0.5 in double, yet 0.05 is stored a little above 0.05 and shows as 0.1).
// Above and Tie tell whether the places dropped weigh more than, or exactly, half a last place.
unsigned long long ScaleFraction(double Fraction, int Places, bool *Above, bool *Tie) {
  *Above = false;
  *Tie = false;
  uint64_t bits;
  memcpy(&bits, &Fraction, sizeof bits);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (mantissa == 0 && exponent == 0) {
    return 0;
  }
  // Fraction = mantissa / 2^shift, and Fraction * 10^Places = mantissa * 5^Places / 2^(shift - Places).
  int shift = exponent == 0 ? 1074 : 1075 - exponent;
  if (exponent != 0) {
    mantissa |= 1ULL << 52;
  }
  Wide scaled = mantissa;
  for (int i = 0; i < Places; i++) {
    scaled *= 5;
  }
  int drop = shift - Places;  // at least 36: Fraction < 1 has shift >= 53
  if (drop >= 128) {
    return 0;  // below 2^-35 of a last place
  }
  Wide half = static_cast<Wide>(1) << (drop - 1);
  Wide rest = scaled & ((half << 1) - 1);
  *Above = rest > half;
  *Tie = rest == half;
  return static_cast<unsigned long long>(scaled >> drop);
}

void EmitFloat(Output &Out, Conversion Field, double Value, bool Upper) {
  const char *prefix = "";
  bool negative = Value < 0 || (Value == 0 && 1 / Value < 0);
  if (negative) {
    Value = -Value;
    prefix = "-";
  } else if (Field.Plus) {
    prefix = "+";
  } else if (Field.Space) {
    prefix = " ";
  }
  if (Value != Value || Value > 1.7976931348623157e308) {
    Field.Zero = false;
    const char *word = Value != Value ? (Upper ? "NAN" : "nan") : (Upper ? "INF" : "inf");
    EmitField(Out, Field, prefix, word, 3, 0);
    return;
  }
  int precision = Field.Precision < 0 ? 6 : (Field.Precision > 60 ? 60 : Field.Precision);
  // A double holds 17 significant digits; places past them are zeros.
  int exact = precision > 17 ? 17 : precision;
  double scale = 1;
  for (int i = 0; i < exact; i++) {
    scale *= 10;
  }
  char text[400];
  size_t length = 0;
  unsigned long long fraction = 0;
  if (Value < 1e18) {
    // Rounded to nearest at the last place shown, a tie to the even digit, as the C library does.
    auto whole = static_cast<unsigned long long>(Value);
    bool above;
    bool tie;
    fraction = ScaleFraction(Value - static_cast<double>(whole), exact, &above, &tie);
    bool lastOdd = exact > 0 ? (fraction & 1) != 0 : (whole & 1) != 0;
    if (above || (tie && lastOdd)) {
      fraction++;
    }
    if (static_cast<double>(fraction) >= scale) {
      whole++;
      fraction -= static_cast<unsigned long long>(scale);
    }
    char digits[24];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    while (count > 0) {
      text[length++] = digits[--count];
    }
  } else {
    double top = 1;
    while (top * 10 <= Value) {
      top *= 10;
    }
    for (; top >= 1; top /= 10) {
      int digit = static_cast<int>(Value / top);
      digit = digit > 9 ? 9 : digit;
      text[length++] = static_cast<char>('0' + digit);
      Value -= digit * top;
    }
  }
  if (precision > 0 || Field.Alternate) {
    text[length++] = '.';
  }
  for (int i = exact - 1; i >= 0; i--) {
    text[length + static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  length += static_cast<size_t>(exact);
  for (int i = exact; i < precision; i++) {
    text[length++] = '0';
  }
  EmitField(Out, Field, prefix, text, length, 0);
}

}  // namespace

int vsnprintf(char *Buffer, size_t Size, const char *Format, va_list Arguments) {
  Output out{Buffer, Size, 0};
  va_list args;
  va_copy(args, Arguments);
  for (const char *p = Format; *p != '\0'; p++) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    const char *start = p++;
    Conversion field;
    for (;; p++) {
      if (*p == '-') {
        field.Left = true;
      } else if (*p == '+') {
        field.Plus = true;
      } else if (*p == ' ') {
        field.Space = true;
      } else if (*p == '#') {
        field.Alternate = true;
      } else if (*p == '0') {
        field.Zero = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      field.Width = va_arg(args, int);
      if (field.Width < 0) {
        field.Left = true;
        field.Width = -field.Width;
      }
      p++;
    } else {
      for (; isdigit(*p); p++) {
        field.Width = field.Width * 10 + (*p - '0');
      }
    }
    if (*p == '.') {
      p++;
      if (*p == '*') {
        field.Precision = va_arg(args, int);
        field.Precision = field.Precision < 0 ? -1 : field.Precision;
        p++;
      } else {
        field.Precision = 0;
        for (; isdigit(*p); p++) {
          field.Precision = field.Precision * 10 + (*p - '0');
        }
      }
    }
    if (field.Left) {
      field.Zero = false;
    }
    // Length: 1 char, 2 short, 4 int, 8 long / long long / size_t / intmax_t / ptrdiff_t.
    int size = 4;
    if (*p == 'h') {
      size = p[1] == 'h' ? 1 : 2;
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      size = 8;
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'j' || *p == 'z' || *p == 't' || *p == 'L') {
      size = 8;
      p++;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        long long value = size == 8 ? va_arg(args, long long) : va_arg(args, int);
        if (size == 2) {
          value = static_cast<short>(value);
        } else if (size == 1) {
          value = static_cast<signed char>(value);
        }
        unsigned long long magnitude =
            value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        EmitInteger(out, field, magnitude, value < 0, 10, false);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long value = size == 8 ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
        if (size == 2) {
          value = static_cast<unsigned short>(value);
        } else if (size == 1) {
          value = static_cast<unsigned char>(value);
        }
        unsigned base = *p == 'u' ? 10 : (*p == 'o' ? 8 : 16);
        field.Plus = field.Space = false;
        EmitInteger(out, field, value, false, base, *p == 'X');
        break;
      }
      case 'p': {
        auto value = reinterpret_cast<uintptr_t>(va_arg(args, void *));
        if (value == 0) {
          field.Zero = false;
          EmitField(out, field, "", "(nil)", 5, 0);
        } else {
          field.Alternate = true;
          EmitInteger(out, field, value, false, 16, false);
        }
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        field.Zero = false;
        EmitField(out, field, "", &c, 1, 0);
        break;
      }
      case 's': {
        const char *text = va_arg(args, const char *);
        if (text == nullptr) {
          text = field.Precision < 0 || field.Precision >= 6 ? "(null)" : "";
        }
        size_t length = field.Precision < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(field.Precision));
        field.Zero = false;
        EmitField(out, field, "", text, length, 0);
        break;
      }
      case 'f':
      case 'F':
        EmitFloat(out, field, size == 8 && p[-1] == 'L' ? static_cast<double>(va_arg(args, long double))
                                                         : va_arg(args, double),
                  *p == 'F');
        break;
      case 'n':
        if (size == 8) {
          *va_arg(args, long long *) = static_cast<long long>(out.Length);
        } else {
          *va_arg(args, int *) = static_cast<int>(out.Length);
        }
        break;
      case '%':
        out.Put('%');
        break;
      default:
        // Not a conversion this library knows: shown as written, so the fault is visible.
        out.Write(start, static_cast<size_t>(p - start) + (*p != '\0' ? 1 : 0));
        if (*p == '\0') {
          p--;
        }
        break;
    }
  }
  va_end(args);
  if (Size > 0) {
    Buffer[out.Length < Size ? out.Length : Size - 1] = '\0';
  }
  return static_cast<int>(out.Length);
}

int snprintf(char *Buffer, size_t Size, const char *Format, ...) {
  va_list args;
  va_start(args, Format);
  int length = vsnprintf(Buffer, Size, Format, args);
  va_end(args);
  return length;
}

}  // namespace KivLibc
