// Number conversion and sscanf of the image's C library, checked against glibc on the same input.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "uefi/firmware/libc_core.h"

namespace {

struct ConversionCase {
  const char *Text;
  int Base;
  unsigned long Value;
  long Consumed;
  bool Range;
};

TEST(LibcConvert, StrtoulDetectsTheBaseLikeTheCLibrary) {
  // Traced cases: "0x" in base 0 consumes only the "0" (value 0, end at 1), and "08" in base 0 is
  // octal, so it stops before the 8. "-1" negates in unsigned arithmetic, giving ULONG_MAX with no
  // ERANGE. "zz" in base 36 is 35*36+35 = 1295. Empty text, blank text and a lone "-" convert
  // nothing and leave the end at the start.
  const ConversionCase cases[] = {
      {"0x1A", 0, 0x1A, 4, false},     {"0X1a", 16, 0x1A, 4, false},   {"017", 0, 15, 3, false},
      {"  +42;", 10, 42, 5, false},    {"-1", 10, ULONG_MAX, 2, false}, {"0x", 0, 0, 1, false},
      {"0xg", 16, 0, 1, false},        {"zz", 36, 35 * 36 + 35, 2, false}, {"", 10, 0, 0, false},
      {"   ", 0, 0, 0, false},         {"1010", 2, 10, 4, false},      {"08", 0, 0, 1, false},
      {"99999999999999999999", 10, ULONG_MAX, 20, true},            {"4294967296", 0, 4294967296UL, 10, false},
      {"-", 10, 0, 0, false},
  };
  for (const ConversionCase &c : cases) {
    char *ourEnd = nullptr;
    char *theirEnd = nullptr;
    // strtoul sets errno only on failure and never clears it, so both are reset before each case;
    // otherwise a stale ERANGE would carry into the next case.
    KivLibc::Errno = 0;
    errno = 0;
    unsigned long ours = KivLibc::strtoul(c.Text, &ourEnd, c.Base);
    unsigned long theirs = std::strtoul(c.Text, &theirEnd, c.Base);
    // glibc is checked against the table first, so a mismatch shows whether the table or KivLibc
    // is off.
    EXPECT_EQ(theirs, c.Value) << "glibc disagrees with the table for \"" << c.Text << "\"";
    EXPECT_EQ(ours, c.Value) << c.Text;
    // Consumed is the end pointer's distance from the start of the text.
    EXPECT_EQ(ourEnd - c.Text, c.Consumed) << c.Text;
    EXPECT_EQ(theirEnd - c.Text, c.Consumed) << c.Text;
    EXPECT_EQ(KivLibc::Errno == KivLibc::kERANGE, c.Range) << c.Text;
    EXPECT_EQ(errno == ERANGE, c.Range) << c.Text;
  }
}

TEST(LibcConvert, StrtolClampsAtBothEnds) {
  // One past LONG_MAX, or one below LONG_MIN, clamps to that limit and sets ERANGE; the limits
  // themselves convert without ERANGE.
  const struct {
    const char *Text;
    long Value;
    bool Range;
  } cases[] = {
      {"-9223372036854775808", LONG_MIN, false}, {"9223372036854775807", LONG_MAX, false},
      {"9223372036854775808", LONG_MAX, true},   {"-9223372036854775809", LONG_MIN, true},
      {"-0x10", -16, false},                      {" 077", 63, false},
  };
  for (const auto &c : cases) {
    KivLibc::Errno = 0;
    errno = 0;
    // A null end pointer is accepted, and base 0 picks octal for " 077" (63) and hex after the
    // sign in "-0x10" (-16).
    EXPECT_EQ(KivLibc::strtol(c.Text, nullptr, 0), c.Value) << c.Text;
    EXPECT_EQ(std::strtol(c.Text, nullptr, 0), c.Value) << c.Text;
    EXPECT_EQ(KivLibc::Errno == KivLibc::kERANGE, c.Range) << c.Text;
    EXPECT_EQ(errno == ERANGE, c.Range) << c.Text;
  }
  // atoi skips leading blanks and stops at the first non-digit, so "abc" is ignored.
  EXPECT_EQ(KivLibc::atoi(" -12abc"), -12);
  // Base 10 only, and a long keeps what an int cannot.
  EXPECT_EQ(KivLibc::atol(" 0x1F"), 0);
  // -4294967296 fits in a long here but not in a 32-bit int.
  EXPECT_EQ(KivLibc::atol("-4294967296"), -4294967296L);
  EXPECT_EQ(KivLibc::strtoull("18446744073709551615", nullptr, 10), ULLONG_MAX);
}

TEST(LibcConvert, InvalidBaseConvertsNothing) {
  char *end = nullptr;
  const char *text = "12";
  KivLibc::Errno = 0;
  // Base 1 is outside the accepted bases: the result is 0, the end is set back to the text's start
  // and Errno becomes kEINVAL.
  EXPECT_EQ(KivLibc::strtoul(text, &end, 1), 0UL);
  EXPECT_EQ(end, text);
  EXPECT_EQ(KivLibc::Errno, KivLibc::kEINVAL);
}

// Runs one format on one input through both libraries and compares counts and the values.
template <typename T>
void ExpectScanOne(const char *Text, const char *Format, int Count, T Value) {
  // Both values start at zero because they stay unassigned when no conversion succeeds.
  T ours{};
  T theirs{};
  // A count of -1 is EOF: the input ran out before the first conversion, as with "" and "%2x".
  EXPECT_EQ(KivLibc::sscanf(Text, Format, &ours), Count) << Text << " / " << Format;
  EXPECT_EQ(std::sscanf(Text, Format, &theirs), Count) << "glibc: " << Text << " / " << Format;
  // Values are compared only when the one conversion assigned.
  if (Count == 1) {
    EXPECT_EQ(ours, Value) << Text << " / " << Format;
    EXPECT_EQ(theirs, Value) << "glibc: " << Text << " / " << Format;
  }
}

// The management test filters draw values the same way on the host and in the image: every draw
// within 0 to 2^31 - 1 and the sequence repeated after the same seed.
TEST(LibcConvert, RandStaysBelowTwoToTheThirtyOneAndRepeatsAfterTheSameSeed) {
  KivLibc::srand(7);
  int first[64];
  bool differ = false;
  for (int &value : first) {
    value = KivLibc::rand();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, RAND_MAX);
    // This catches a rand that returns the same value every time, which would pass the range
    // checks.
    differ = differ || value != first[0];
  }
  EXPECT_TRUE(differ);
  // Reseeding with the same value must replay exactly the 64 draws recorded above.
  KivLibc::srand(7);
  for (int value : first) EXPECT_EQ(KivLibc::rand(), value);
}

TEST(LibcScan, HexDigitsAsTheByteReaderReadsThem) {
  // The width caps the digits read: "123" with %2x reads "12" (0x12). "g1" fails on its first
  // character and returns 0, not -1.
  ExpectScanOne<unsigned>("1f", "%2x", 1, 0x1F);
  ExpectScanOne<unsigned>("a", "%1x", 1, 0xA);
  ExpectScanOne<unsigned>("123", "%2x", 1, 0x12);
  ExpectScanOne<unsigned>("g1", "%2x", 0, 0);
  ExpectScanOne<unsigned>("", "%2x", -1, 0);
  // %x accepts an optional 0x prefix.
  ExpectScanOne<unsigned>("0x1A", "%x", 1, 0x1A);
  ExpectScanOne<unsigned long>("ffffffffff", "%lx", 1, 0xFFFFFFFFFFUL);
  // Without a width, all three digits are read (0x1FF), and storing into an unsigned char keeps
  // 0xFF.
  ExpectScanOne<unsigned char>("1ff", "%hhx", 1, 0xFF);
}

TEST(LibcScan, DecimalAndBaseDetectingForms) {
  ExpectScanOne<int>("  -17 rest", "%d", 1, -17);
  ExpectScanOne<int>("0x1A", "%i", 1, 26);
  ExpectScanOne<int>("017", "%i", 1, 15);
  ExpectScanOne<unsigned>("42", "%u", 1, 42);
  ExpectScanOne<int>("abc", "%d", 0, 0);
  // A literal that does not match ends the scan with 0 assignments; the input is not exhausted, so
  // the result is not EOF.
  ExpectScanOne<int>("x=5", "y=%d", 0, 0);
  ExpectScanOne<int>("x=5", "x=%d", 1, 5);
  ExpectScanOne<long long>("-9000000000", "%lld", 1, -9000000000LL);
  ExpectScanOne<short>("12345", "%hd", 1, 12345);
}

TEST(LibcScan, TextSetsSuppressionAndPosition) {
  char name[16] = {};
  int number = 0;
  // The width 15 leaves room for the terminator in the 16-byte buffer; the set stops at the comma,
  // which the format then matches literally.
  EXPECT_EQ(KivLibc::sscanf("flash,42", "%15[^,],%d", name, &number), 2);
  EXPECT_STREQ(name, "flash");
  EXPECT_EQ(number, 42);

  char word[8] = {};
  int position = 0;
  // %s skips the two blanks; %n stores the characters consumed so far (2 + 4 = 6) and does not add
  // to the count.
  EXPECT_EQ(KivLibc::sscanf("  word tail", "%7s%n", word, &position), 1);
  EXPECT_STREQ(word, "word");
  EXPECT_EQ(position, 6);

  int second = 0;
  // %*d converts the first number without assigning or counting it.
  EXPECT_EQ(KivLibc::sscanf("1 2", "%*d %d", &second), 1);
  EXPECT_EQ(second, 2);

  char three[4] = {};
  // %c skips no blanks and writes no terminator; the NUL comes from the zeroed buffer.
  EXPECT_EQ(KivLibc::sscanf(" abc", "%3c", three), 1);
  EXPECT_STREQ(three, " ab");

  int percent = 0;
  EXPECT_EQ(KivLibc::sscanf("5%", "%d%%", &percent), 1);
  EXPECT_EQ(percent, 5);

  char bracket[8] = {};
  // A ] right after [ belongs to the set and a trailing - is literal, so the set is ], a and -,
  // and the scan stops at b.
  EXPECT_EQ(KivLibc::sscanf("]]a-b", "%[]a-]", bracket), 1);
  EXPECT_STREQ(bracket, "]]a-");

  char limited[4] = {};
  EXPECT_EQ(KivLibc::sscanf("abcdef", "%3s", limited), 1);
  EXPECT_STREQ(limited, "abc");
}

}  // namespace
