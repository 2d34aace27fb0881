// The key-file reader: line checks and their reports, the two lookup forms, the kept stream.
#include "engine/keyfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/console_capture.h"

namespace {

using testing_support::ConsoleCapture;

// Each test closes the kept key-file stream, so a file kept by ReadKeyText does not carry over
// into the next test.
class KeyFileTest : public testing::Test {
 protected:
  // The argument 1 is passed as it stands.
  void TearDown() override { CloseKeyFile(1); }
  ConsoleCapture Console;
};

TEST_F(KeyFileTest, ValidFileHasNoReport) {
  // Comments, blank lines, leading blanks, "EndOfCvarList" and a key followed by more words
  // ("HostName other") are all accepted.
  ConsoleCapture::WriteFile("ok.txt",
                            "; comment\n\nOEM_TAG = 0xCAFEF00D\n  Brenz(R) RDV Supported = enable\n"
                            "EndOfCvarList = 1\nHostName other = name\n");
  char Name[kKeyFileKeyLength] = "untouched";
  EXPECT_EQ(LoadCvarKeyFile("ok.txt", Name, sizeof(Name)), 0);
  // With no bad line the name buffer is left as it was.
  EXPECT_STREQ(Name, "untouched");
  EXPECT_EQ(Console.Output(), "");
}

// Bad lines give 347. The header differs for one, for several and for more than five errors, and
// only the first five lines are listed.
TEST_F(KeyFileTest, BadLinesAreSummedUpAndTheFirstFiveListed) {
  const struct {
    const char *Label;
    const char *File;
    const char *Expected;
  } Cases[] = {
      {"one", "OEM_TAG = 1\nBogus = 1\n",
       "The following line was invalid: \n     Invalid CVAR  : Line 2 : \"Bogus\" \n"},
      {"two", "===\nOEM_TAG 1\n",
       "There  were 2 lines found that were invalid: \n"
       "     Format Error : Line 1 : \"Missing an '=' between the CVAR and the value\" \n"
       "     Format Error : Line 2 : \"Missing an '=' between the CVAR and the value\" \n"},
      {"seven", "A=1\nB=1\nC=1\nD=1\nE=1\nF=1\nG=1\n",
       "There were 7 lines found to be invalid.  The first 5 errors are displayed below: \n"
       "     Invalid CVAR  : Line 1 : \"A\" \n     Invalid CVAR  : Line 2 : \"B\" \n"
       "     Invalid CVAR  : Line 3 : \"C\" \n     Invalid CVAR  : Line 4 : \"D\" \n"
       "     Invalid CVAR  : Line 5 : \"E\" \n"},
  };
  for (const auto &Case : Cases) {
    // A fresh capture for each case keeps its output apart from the other cases.
    ConsoleCapture Inner;
    ConsoleCapture::WriteFile("bad.txt", Case.File);
    char Name[kKeyFileKeyLength] = {};
    EXPECT_EQ(LoadCvarKeyFile("bad.txt", Name, sizeof(Name)), 347) << Case.Label;
    EXPECT_EQ(Inner.Output(), Case.Expected) << Case.Label;
  }
}

TEST_F(KeyFileTest, TheNameHandedBackStaysWithinItsBuffer) {
  ConsoleCapture Inner;
  // Three bad lines: a 100-character name, "Short", and a name of 46 characters.
  ConsoleCapture::WriteFile("long.txt", std::string(100, 'Q') + " = 1\nShort = 2\nLonger" + std::string(40, 'x') + "=3\n");
  char Name[16];
  EXPECT_EQ(LoadCvarKeyFile("long.txt", Name, sizeof(Name)), 347);
  EXPECT_STREQ(Name, "");  // the last listed name does not fit
  // The order is reversed so that "Short" is the last bad line; it fits in the 16 bytes and is
  // handed back.
  ConsoleCapture::WriteFile("short.txt", "Longer" + std::string(40, 'x') + "=3\nShort = 2\n");
  EXPECT_EQ(LoadCvarKeyFile("short.txt", Name, sizeof(Name)), 347);
  EXPECT_STREQ(Name, "Short");
}

TEST_F(KeyFileTest, MissingFileHasNoLines) {
  char Name[kKeyFileKeyLength] = {};
  // A missing file counts as a file with no lines: both calls succeed, and the value is emptied.
  EXPECT_EQ(LoadCvarKeyFile("absent.txt", Name, sizeof(Name)), 0);
  char Value[32] = "x";
  EXPECT_EQ(GetCvarKeyValue("absent.txt", "OEM_TAG", Value, sizeof(Value)), 0);
  EXPECT_STREQ(Value, "");
}

TEST_F(KeyFileTest, ValuesByKeyAndByFirstWord) {
  // The first line is a comment, so only the second OEM_TAG counts, and its value ends before the
  // ' comment.
  ConsoleCapture::WriteFile("v.txt",
                            "; OEM_TAG = 0\nOEM_TAG = 0x12345678 ' tag\nHostName for board = host1\n"
                            "IdleTO =\nbrenz(r) rdv supported = disable\n");
  const struct {
    const char *Key;
    const char *Value;
  } Cases[] = {{"OEM_TAG", "0x12345678"},
               {"oem_tag", "0x12345678"},
               {"HostName", "host1"},
               {"IdleTO", "NULL"},
               {"Brenz(R) RDV Supported", "disable"},
               {"DomainName", ""}};
  for (const auto &Case : Cases) {
    char Value[64] = "stale";
    EXPECT_EQ(GetCvarKeyValue("v.txt", Case.Key, Value, sizeof(Value)), 0);
    EXPECT_STREQ(Value, Case.Value) << Case.Key;
  }
}

TEST_F(KeyFileTest, AKeysLineIsFoundFromTheStreamsPosition) {
  ConsoleCapture::WriteFile("k.txt", "; IdleTO=1\nOEM_TAG=5\nIdleTO=7\n");
  // The returned stream starts at offset 0.
  MemStream *Stream = OpenKeyFile("k.txt");
  ASSERT_NE(Stream, nullptr);
  long Line = -1;
  // The line found is the one at byte 21: "; IdleTO=1\n" is 11 bytes and "OEM_TAG=5\n" is 10.
  EXPECT_EQ(FindKeyLine(Stream, "IdleTO", &Line), 1);
  EXPECT_EQ(Line, 21);  // the comment's key does not count
  // The search leaves the stream behind the IdleTO line, so OEM_TAG, which lies before it, is no
  // longer found.
  EXPECT_EQ(FindKeyLine(Stream, "OEM_TAG", &Line), 0) << "its line lies behind the position";
  EXPECT_EQ(errno, kMemErrorKeyNotFound);
  // After a rewind OEM_TAG is found again; a null line pointer is accepted.
  MemStreamSeek(Stream, 0, SEEK_SET);
  EXPECT_EQ(FindKeyLine(Stream, "OEM_TAG", nullptr), 1);
}

TEST_F(KeyFileTest, ReadKeyTextKeepsTheFallbackFileOpen) {
  // The file lives at the path ReadKeyText falls back to for the name "fov".
  ConsoleCapture::WriteFile("c:\\Windows\\fov.txt", "HostName = board7 ' name\nOEM_TAG=\n");
  char Out[32];
  // The key is trimmed before the search, and the value ends before its ' comment.
  EXPECT_EQ(ReadKeyText("fov", "  HostName ", Out, sizeof(Out)), 1);
  EXPECT_STREQ(Out, "board7");
  MemStream *Kept = OpenKeyFile("fov");
  ASSERT_NE(Kept, nullptr);
  // The stream stays open after the read and is rewound to 0.
  EXPECT_EQ(MemStreamTell(Kept), 0);
  EXPECT_EQ(ReadKeyText("fov", "OEM_TAG", Out, sizeof(Out)), 1);
  // An empty value reads back as "", unlike the "NULL" that GetCvarKeyValue gives.
  EXPECT_STREQ(Out, "");
  EXPECT_EQ(OpenKeyFile("fov"), Kept);  // the same stream, rewound
  errno = 0;
  // A missing key returns 0 and sets errno to kMemErrorKeyNotFound.
  EXPECT_EQ(ReadKeyText("fov", "Missing", Out, sizeof(Out)), 0);
  EXPECT_EQ(errno, kMemErrorKeyNotFound);
  char Small[4];
  // A buffer too small for the value still returns 1 but holds an empty string.
  EXPECT_EQ(ReadKeyText("fov", "HostName", Small, sizeof(Small)), 1);
  EXPECT_STREQ(Small, "");  // a value that does not fit is not cut
  // KeyExists does not trim: only "HostName " with its trailing blank matches here.
  EXPECT_EQ(KeyExists("fov", "HostName "), 1);
  EXPECT_EQ(KeyExists("fov", "HostName"), 0);
}

TEST(KeyFileText, TrimmingAndSmallTests) {
  char Text[] = " \t a b \r\n";
  // Spaces, tabs, carriage returns and line feeds are stripped from both ends.
  EXPECT_STREQ(TrimBlanks(Text), "a b");
  const struct {
    const char *Text;
    int Result;
  } Cases[] = {{" fov.TXT ", 0}, {"fov.txt", 0}, {".txt", 0}, {"txt", 1}, {"fov.tx", 1}};
  for (const auto &Case : Cases) {
    std::string Copy = Case.Text;
    EXPECT_EQ(TrimAndTestTxt(Copy.data()), Case.Result) << Case.Text;
  }
  // Only the first 16 characters are compared: a difference at the 17th still counts as equal (1),
  // while one at the 16th does not.
  EXPECT_EQ(CompareFirst16("0123456789abcdefX", "0123456789abcdefY"), 1);
  EXPECT_EQ(CompareFirst16("0123456789abcdeX", "0123456789abcdeY"), 0);
  // The vertical tab counts as a blank.
  EXPECT_TRUE(IsBlankChar('\v'));
  EXPECT_FALSE(IsBlankChar('x'));
}

}  // namespace
