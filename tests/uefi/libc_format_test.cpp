// The image's vsnprintf against the texts glibc gives for the same formats: both must equal the
// expected text, so the table itself is checked too.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "uefi/firmware/libc_core.h"

namespace {

// Formats with both KivLibc::snprintf and the host's std::snprintf into 256-byte buffers, so
// expected texts must stay shorter than that. The host's text checks the table, and ours must
// match it in both text and returned length.
template <typename... Args>
void ExpectFormat(const char *Expected, const char *Format, Args... Arguments) {
  char ours[256];
  char theirs[256];
  int ourLength = KivLibc::snprintf(ours, sizeof ours, Format, Arguments...);
  int theirLength = std::snprintf(theirs, sizeof theirs, Format, Arguments...);
  EXPECT_STREQ(theirs, Expected) << "glibc disagrees with the table for " << Format;
  EXPECT_STREQ(ours, Expected) << "format " << Format;
  EXPECT_EQ(ourLength, static_cast<int>(std::string(Expected).size())) << "format " << Format;
  EXPECT_EQ(ourLength, theirLength);
}

TEST(LibcFormat, SignedIntegersWithFlagsWidthAndPrecision) {
  ExpectFormat("0", "%d", 0);
  ExpectFormat("-42", "%i", -42);
  ExpectFormat("-2147483648", "%d", INT_MIN);
  ExpectFormat("   42|42   |", "%5d|%-5d|", 42, 42);
  ExpectFormat("-0042", "%05d", -42);
  ExpectFormat("+7  7", "%+d % d", 7, 7);
  ExpectFormat("007|", "%.3d|", 7);
  // Precision zero with the value zero prints no digits at all.
  ExpectFormat("|", "%.0d|", 0);
  // Given a precision, the 0 flag is ignored and the width is padded with spaces.
  ExpectFormat("     007", "%08.3d", 7);
  ExpectFormat("-9223372036854775808", "%lld", LLONG_MIN);
  // h and hh cut the promoted int: 70000 - 65536 = 4464, and 255 as a signed char is -1.
  ExpectFormat("4464 -1", "%hd %hhd", 70000, 255);
  ExpectFormat("   -5", "%*d", 5, -5);
  // A negative width taken through * means left-justify, with width 5.
  ExpectFormat("-5   |", "%*d|", -5, -5);
}

TEST(LibcFormat, UnsignedAndHexadecimal) {
  ExpectFormat("DEADBEEF", "%lX", 0xDEADBEEFUL);
  ExpectFormat("0x0000ABC", "0x%07lX", 0xABCUL);
  ExpectFormat("0xff 0 0XFF", "%#x %#x %#X", 255u, 0u, 255u);
  ExpectFormat("010 0 17", "%#o %o %o", 8u, 0u, 15u);
  ExpectFormat("18446744073709551615", "%llu", ULLONG_MAX);
  ExpectFormat("4294967295", "%u", UINT_MAX);
  ExpectFormat("ff", "%hhx", 0x1FFu);
  ExpectFormat("123", "%zu", static_cast<size_t>(123));
  ExpectFormat("  0x1f", "%#6x", 0x1Fu);
  // With the 0 flag the zeros go after 0x, and the prefix counts toward the width of 6.
  ExpectFormat("0x001f", "%#06x", 0x1Fu);
}

TEST(LibcFormat, TextCharactersAndPointers) {
  ExpectFormat("abc", "%s", "abc");
  ExpectFormat("ab", "%.2s", "abc");
  ExpectFormat("ab    |  ab|", "%-6s|%4s|", "ab", "ab");
  ExpectFormat("ab", "%.*s", 2, "abcdef");
  ExpectFormat("x  |", "%-3c|", 'x');
  ExpectFormat("100%", "%d%%", 100);
  ExpectFormat("0x1234", "%p", reinterpret_cast<void *>(0x1234));
  // A null pointer prints as (nil), as glibc prints it.
  ExpectFormat("(nil)", "%p", static_cast<void *>(nullptr));
}

TEST(LibcFormat, FloatingPointRoundsToNearestEven) {
  ExpectFormat("3.141590", "%f", 3.14159);
  ExpectFormat("-0.00", "%.2f", -0.001);
  ExpectFormat("   1.500", "%8.3f", 1.5);
  ExpectFormat("2.5     |", "%-8.1f|", 2.5);
  // Exact halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, and 99.5 gives 100.
  ExpectFormat("0 2 2 100", "%.0f %.0f %.0f %.0f", 0.5, 1.5, 2.5, 99.5);
  // 2.675 is stored slightly below itself, so it rounds down.
  ExpectFormat("2.67", "%.2f", 2.675);
  ExpectFormat(" 12 percent", "%3.0f percent", 12.5);
  ExpectFormat("100000000000000000000.000000", "%f", 1e20);
  ExpectFormat("  inf -inf", "%5.1f %f", INFINITY, -INFINITY);
  ExpectFormat("nan", "%f", NAN);
  ExpectFormat("1.", "%#.0f", 1.0);
  ExpectFormat("+0001.2", "%+07.1f", 1.25);
  ExpectFormat("0.50000000000000000000", "%.20f", 0.5);
}

// The place after the last one shown decides from the stored binary value, not from a rounded
// product: 0.05 is stored a little above, 0.15 and 0.35 a little below, their halves.
TEST(LibcFormat, FloatingPointRoundsTheStoredValue) {
  ExpectFormat("0.1 0.1 0.3 0.5", "%.1f %.1f %.1f %.1f", 0.05, 0.15, 0.35, 0.45);
  ExpectFormat("46.877 2.433", "%.3f %.3f", 46.8765, 2.4335);
  ExpectFormat("0.00000010000000000", "%.17f", 1e-7);
  // 1e-300 is far below the last place shown, so only zeros appear.
  ExpectFormat("0.000", "%.3f", 1e-300);
}

TEST(LibcFormat, ProgressLineAsTheFlashCodePrintsIt) {
  // 0.78125 with %3.0f rounds to 1, and the address is zero-padded to seven hex digits.
  ExpectFormat("- Reading Flash [0x0010000]    64KB of  8192KB -   1 percent complete.\r",
               "- Reading Flash [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r", 0x10000UL, 64, 8192,
               0.78125);
}

TEST(LibcFormat, TruncatesButCountsTheWholeText) {
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  // Returns the full length 8, though only "abcd" and the NUL fit in the 5-byte buffer.
  EXPECT_EQ(KivLibc::snprintf(buffer, sizeof buffer, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(buffer, "abcd");
  char untouched = 'z';
  // Size zero writes nothing, not even a terminator.
  EXPECT_EQ(KivLibc::snprintf(&untouched, 0, "%d", 12345), 5);
  EXPECT_EQ(untouched, 'z');
  EXPECT_EQ(KivLibc::snprintf(nullptr, 0, "%s-%d", "ab", 7), 4);
}

TEST(LibcFormat, CountStoresTheCharactersSoFar) {
  int count = -1;
  char buffer[16];
  // %n stores the count so far, 3, and adds nothing to the output.
  KivLibc::snprintf(buffer, sizeof buffer, "abc%nde", &count);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(buffer, "abcde");
}

TEST(LibcFormat, UnknownConversionIsShownAsWritten) {
  char buffer[32];
  const char *format = "a%eb%";  // not a literal, so the compiler lets the test pass it
  // The %e and the trailing lone % are copied out as written.
  KivLibc::snprintf(buffer, sizeof buffer, format, 1.0);
  EXPECT_STREQ(buffer, "a%eb%");
}

}  // namespace
