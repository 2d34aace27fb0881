// Memory, string, character-class and bounded-copy routines of the image's C library.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "uefi/firmware/libc_core.h"

namespace {

// Collapses a comparison result to -1, 0 or 1, since only the sign of the result is defined.
int Sign(int Value) { return (Value > 0) - (Value < 0); }

TEST(LibcString, CharacterClassesMatchTheCLocale) {
  // -1 is EOF; with 0 to 255 this is every value the character-class functions accept.
  for (int c = -1; c < 256; c++) {
    // !! reduces any nonzero class result to 1, since implementations differ in which nonzero
    // value they return.
    EXPECT_EQ(!!KivLibc::isdigit(c), !!std::isdigit(c)) << c;
    EXPECT_EQ(!!KivLibc::isxdigit(c), !!std::isxdigit(c)) << c;
    EXPECT_EQ(!!KivLibc::isspace(c), !!std::isspace(c)) << c;
    EXPECT_EQ(!!KivLibc::isupper(c), !!std::isupper(c)) << c;
    EXPECT_EQ(!!KivLibc::islower(c), !!std::islower(c)) << c;
    EXPECT_EQ(!!KivLibc::isalpha(c), !!std::isalpha(c)) << c;
    EXPECT_EQ(!!KivLibc::isalnum(c), !!std::isalnum(c)) << c;
    EXPECT_EQ(!!KivLibc::isprint(c), !!std::isprint(c)) << c;
    EXPECT_EQ(!!KivLibc::isgraph(c), !!std::isgraph(c)) << c;
    EXPECT_EQ(!!KivLibc::ispunct(c), !!std::ispunct(c)) << c;
    EXPECT_EQ(!!KivLibc::iscntrl(c), !!std::iscntrl(c)) << c;
    EXPECT_EQ(KivLibc::tolower(c), std::tolower(c)) << c;
    EXPECT_EQ(KivLibc::toupper(c), std::toupper(c)) << c;
  }
}

TEST(LibcString, ComparisonsOrderBytesAsUnsigned) {
  // "\xff" sorts after "a" only when bytes compare as unsigned. "B" sorts before "a" in strcmp
  // (0x42 < 0x61) but after it in strcasecmp (b > a).
  const char *pairs[][2] = {{"abc", "abc"}, {"abc", "abd"}, {"ab", "abc"}, {"\xff", "a"}, {"", ""}, {"B", "a"}};
  for (auto &p : pairs) {
    EXPECT_EQ(Sign(KivLibc::strcmp(p[0], p[1])), Sign(std::strcmp(p[0], p[1]))) << p[0] << " " << p[1];
    EXPECT_EQ(Sign(KivLibc::strcasecmp(p[0], p[1])), Sign(strcasecmp(p[0], p[1]))) << p[0] << " " << p[1];
    // Only the first byte is compared, the terminator in the case of "".
    EXPECT_EQ(Sign(KivLibc::memcmp(p[0], p[1], 1)), Sign(std::memcmp(p[0], p[1], 1))) << p[0] << " " << p[1];
  }
  EXPECT_EQ(KivLibc::strcasecmp("-BIOS", "-bios"), 0);
  // The first six characters match ignoring case; the seventh, E against I, differs.
  EXPECT_EQ(KivLibc::strncasecmp("VERBOSE", "verbosity", 6), 0);
  EXPECT_NE(KivLibc::strncasecmp("VERBOSE", "verbosity", 7), 0);
  // A count of zero compares nothing and reports equal.
  EXPECT_EQ(KivLibc::strncmp("abc", "abd", 0), 0);
}

TEST(LibcString, MemmoveHandlesOverlapBothWays) {
  char up[] = "0123456789";
  // The destination lies above the source and overlaps it, so the copy must run from the end: "01"
  // + "012345" + "89".
  KivLibc::memmove(up + 2, up, 6);
  EXPECT_STREQ(up, "0101234589");
  char down[] = "0123456789";
  // The destination lies below the source, so the copy runs forward, and the last three bytes keep
  // "789".
  KivLibc::memmove(down, down + 3, 7);
  EXPECT_STREQ(down, "3456789789");
  // The sixth byte is left zero and terminates the string.
  char filled[6] = {};
  KivLibc::memset(filled, 'x', 5);
  EXPECT_STREQ(filled, "xxxxx");
}

TEST(LibcString, SearchesAndCopies) {
  const char *text = "a,b;;c";
  EXPECT_EQ(KivLibc::strchr(text, ';'), text + 3);
  // Searching for '\0' finds the terminator itself, at offset 6.
  EXPECT_EQ(KivLibc::strchr(text, '\0'), text + 6);
  EXPECT_EQ(KivLibc::strrchr(text, ';'), text + 4);
  EXPECT_EQ(KivLibc::strchr(text, 'z'), nullptr);
  EXPECT_EQ(KivLibc::strstr(text, ";c"), text + 4);
  // An empty needle matches at the start of the text.
  EXPECT_EQ(KivLibc::strstr(text, ""), text);
  EXPECT_EQ(KivLibc::strstr(text, "c;"), nullptr);
  EXPECT_EQ(KivLibc::strspn("  \tx", " \t"), 3u);
  EXPECT_EQ(KivLibc::strcspn("abc,d", ",;"), 3u);
  EXPECT_EQ(KivLibc::strpbrk("abc", "xy"), nullptr);
  // Only "a," is searched, so the 'b' at offset 2 is outside the range.
  EXPECT_EQ(KivLibc::memchr(text, 'b', 2), nullptr);
  EXPECT_EQ(KivLibc::strnlen("abcdef", 3), 3u);

  char padded[6];
  KivLibc::memset(padded, 'x', sizeof padded);
  // strncpy fills the rest of the count with NULs, overwriting every 'x'; all 6 bytes are
  // compared, embedded NULs included.
  KivLibc::strncpy(padded, "ab", sizeof padded);
  EXPECT_EQ(std::string(padded, sizeof padded), std::string("ab\0\0\0\0", 6));
  char joined[16] = "ab";
  // strcat returns its destination, so strncat appends to joined, taking at most "ef" and then a
  // terminator.
  KivLibc::strncat(KivLibc::strcat(joined, "cd"), "efgh", 2);
  EXPECT_STREQ(joined, "abcdef");
}

TEST(LibcString, StrtokKeepsOneStateAcrossCalls) {
  char line[] = ",,one, two,,three,";
  // Leading delimiters are skipped, and each call may pass a different delimiter set.
  EXPECT_STREQ(KivLibc::strtok(line, ", "), "one");
  EXPECT_STREQ(KivLibc::strtok(nullptr, ", "), "two");
  EXPECT_STREQ(KivLibc::strtok(nullptr, ","), "three");
  // The trailing comma became the last token's terminator; once the string is used up, each
  // further call keeps returning null.
  EXPECT_EQ(KivLibc::strtok(nullptr, ","), nullptr);
  EXPECT_EQ(KivLibc::strtok(nullptr, ","), nullptr);
  char blank[] = " ,, ";
  // Text made only of delimiters yields no token on the first call.
  EXPECT_EQ(KivLibc::strtok(blank, ", "), nullptr);
}

TEST(LibcBounded, MemcpySClearsTheDestinationOnEveryViolation) {
  // Not NUL-terminated, so it is compared as 4 raw bytes.
  char destination[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(KivLibc::memcpy_s(destination, sizeof destination, "xy", 2), 0);
  EXPECT_EQ(std::string(destination, 4), "xycd");
  // Five bytes do not fit in four: the call fails and zeros the whole destination, not just its
  // first byte.
  EXPECT_NE(KivLibc::memcpy_s(destination, sizeof destination, "12345", 5), 0);
  EXPECT_EQ(std::string(destination, 4), std::string(4, '\0'));
  destination[0] = 'q';
  // A null source is also a violation that clears the destination.
  EXPECT_NE(KivLibc::memcpy_s(destination, sizeof destination, nullptr, 1), 0);
  EXPECT_EQ(destination[0], '\0');
  EXPECT_NE(KivLibc::memcpy_s(nullptr, 4, "x", 1), 0);
  // A source overlapping the destination is refused.
  EXPECT_NE(KivLibc::memcpy_s(destination, sizeof destination, destination + 1, 2), 0);
  // A destination size of (size_t)-1 is refused even though the copy itself would fit.
  EXPECT_NE(KivLibc::memcpy_s(destination, static_cast<size_t>(-1), "x", 1), 0);
}

TEST(LibcBounded, StringCopiesNeedRoomForTheTerminator) {
  char d[4];
  // "abc" plus its terminator fills exactly 4 bytes; "abcd" needs 5, so it fails and leaves d
  // empty.
  EXPECT_EQ(KivLibc::strcpy_s(d, sizeof d, "abc"), 0);
  EXPECT_STREQ(d, "abc");
  EXPECT_NE(KivLibc::strcpy_s(d, sizeof d, "abcd"), 0);
  EXPECT_STREQ(d, "");
  EXPECT_NE(KivLibc::strcpy_s(d, 0, "a"), 0);
  EXPECT_NE(KivLibc::strcpy_s(d, sizeof d, nullptr), 0);

  // At most n characters are copied and a terminator always follows: n = 3 needs 4 bytes and fits,
  // n = 4 needs 5 and fails, and n = 10 stops at the source's own end.
  EXPECT_EQ(KivLibc::strncpy_s(d, sizeof d, "abcdef", 2), 0);
  EXPECT_STREQ(d, "ab");
  EXPECT_EQ(KivLibc::strncpy_s(d, sizeof d, "abcdef", 3), 0);
  EXPECT_STREQ(d, "abc");
  EXPECT_NE(KivLibc::strncpy_s(d, sizeof d, "abcdef", 4), 0);
  EXPECT_STREQ(d, "");
  EXPECT_EQ(KivLibc::strncpy_s(d, sizeof d, "ab", 10), 0);
  EXPECT_STREQ(d, "ab");
}

TEST(LibcBounded, ConcatenationsStopAtTheDestinationSize) {
  char d[6] = "ab";
  // "ab" + "cde" plus the terminator fills the 6 bytes exactly, so one more character fails and
  // empties d.
  EXPECT_EQ(KivLibc::strcat_s(d, sizeof d, "cde"), 0);
  EXPECT_STREQ(d, "abcde");
  EXPECT_NE(KivLibc::strcat_s(d, sizeof d, "f"), 0);
  EXPECT_STREQ(d, "");

  char e[6] = "ab";
  // Only 2 characters are taken, giving "abcd"; appending "xyz" after that would need 8 bytes.
  EXPECT_EQ(KivLibc::strncat_s(e, sizeof e, "cdefgh", 2), 0);
  EXPECT_STREQ(e, "abcd");
  EXPECT_NE(KivLibc::strncat_s(e, sizeof e, "xyz", 3), 0);
  EXPECT_STREQ(e, "");

  char unterminated[3] = {'a', 'b', 'c'};
  // No terminator lies within the size, so the end of the destination cannot be found; the call
  // fails even with an empty source and clears the first byte.
  EXPECT_NE(KivLibc::strcat_s(unterminated, sizeof unterminated, ""), 0);
  EXPECT_EQ(unterminated[0], '\0');
}

}  // namespace
