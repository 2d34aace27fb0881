/*
 * Tests the runtime string, hex, byte, console, prompt and timer routines with normal and boundary
 * inputs, checking returned status numbers, output buffers and captured console text. Console
 * tests build a RuntimeConsoleCapture that feeds scripted input and records what is written,
 * including the colour of each piece. The sleep test points gBS at a table whose Stall records its
 * argument, and Restore puts the old pointer back when the block ends. Statuses are compared as
 * plain integers, so any renumbering in the runtime breaks these expectations.
 */
#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "tests/support/restore.h"
#include "tests/support/runtime_console_capture.h"
#include "uefi/entry.h"

using ConsoleCapture = testing_support::RuntimeConsoleCapture;

TEST(Format, BoundedByTheBufferSize) {
  char Buffer[4];
  // The ten characters are cut to "012" plus the terminator, and the truncation still returns 0.
  EXPECT_EQ(FormatString(Buffer, sizeof(Buffer), sizeof(Buffer), "%s", "0123456789"), 0);
  EXPECT_STREQ(Buffer, "012");
  // An empty result returns 51, a null buffer 3, and a zero size or count 49.
  EXPECT_EQ(FormatString(Buffer, sizeof(Buffer), sizeof(Buffer), "%s", ""), 51);
  EXPECT_EQ(FormatString(nullptr, 4, 4, "%s", "a"), 3);
  EXPECT_EQ(FormatString(Buffer, 0, 4, "%s", "a"), 49);
  EXPECT_EQ(FormatString(Buffer, 4, 0, "%s", "a"), 49);
}

TEST(SafeCopies, EveryBoundViolationHasItsNumber) {
  char Small[4] = "abc";
  // A copy that does not fit returns 52 and zeroes all four destination bytes rather than leaving
  // a partial copy.
  EXPECT_EQ(SafeMemCopy(Small, sizeof(Small), "0123456789", 10), 52);
  EXPECT_EQ(std::string(Small, 4), std::string(4, '\0'));
  EXPECT_EQ(SafeMemCopy(Small, sizeof(Small), "xyz", 4), 0);
  EXPECT_STREQ(Small, "xyz");

  // "abcd" needs 5 bytes with its terminator, so the call returns 53 and leaves the destination
  // empty. "abc" needs exactly 4 and succeeds.
  EXPECT_EQ(SafeStrCopy(Small, sizeof(Small), "abcd"), 53);
  EXPECT_STREQ(Small, "");
  EXPECT_EQ(SafeStrCopy(Small, sizeof(Small), "abc"), 0);
  EXPECT_STREQ(Small, "abc");
  EXPECT_EQ(SafeStrNCopy(Small, sizeof(Small), "abcdef", 2), 0);
  EXPECT_STREQ(Small, "ab");
  // Four characters plus the terminator need 5 bytes, one more than Small has.
  EXPECT_EQ(SafeStrNCopy(Small, sizeof(Small), "abcdef", 4), 53);

  char Line[8] = "abc";
  // "abc" plus "defg" is 7 characters plus the terminator, which fills the 8 bytes exactly. One
  // more "h" would need 9, so it returns 54 and empties the line.
  EXPECT_EQ(SafeStrCat(Line, sizeof(Line), "defg"), 0);
  EXPECT_STREQ(Line, "abcdefg");
  EXPECT_EQ(SafeStrCat(Line, sizeof(Line), "h"), 54);
  EXPECT_STREQ(Line, "");
  EXPECT_EQ(SafeStrNCat(Line, sizeof(Line), "12345678", 3), 0);
  EXPECT_STREQ(Line, "123");
  // Appending 5 to "123" needs 3+5+1 = 9 bytes, so this returns 54 as SafeStrCat did.
  EXPECT_EQ(SafeStrNCat(Line, sizeof(Line), "12345678", 5), 54);

  // For every routine a null pointer gives 3 and a zero size or count gives 49. The calls run as
  // the array is initialised, in order.
  struct Case {
    ToolStatus Got;
    ToolStatus Expected;
  } Cases[] = {
      {SafeMemCopy(nullptr, 4, "a", 1), 3}, {SafeMemCopy(Small, 4, nullptr, 1), 3}, {SafeMemCopy(Small, 0, "a", 1), 49},
      {SafeMemCopy(Small, 4, "a", 0), 49},  {SafeStrCopy(nullptr, 4, "a"), 3},      {SafeStrCopy(Small, 0, "a"), 49},
      {SafeStrNCopy(Small, 4, "a", 0), 49}, {SafeStrCat(Small, 4, nullptr), 3},     {SafeStrCat(Small, 0, "a"), 49},
      {SafeStrNCat(Small, 4, "a", 0), 49},
  };
  for (const Case &C : Cases) EXPECT_EQ(C.Got, C.Expected);
}

TEST(SafeCopies, TokenizerNeedsItsPointers) {
  char Text[] = "a,b";
  char *Token = nullptr;
  char *Context = nullptr;
  // A null for the token, delimiters or context gives 3.
  EXPECT_EQ(SafeStrTok(&Token, Text, ",", nullptr), 3);
  EXPECT_EQ(SafeStrTok(&Token, Text, nullptr, &Context), 3);
  EXPECT_EQ(SafeStrTok(nullptr, Text, ",", &Context), 3);
  ASSERT_EQ(SafeStrTok(&Token, Text, ",", &Context), 0);
  EXPECT_STREQ(Token, "a");
  // A null text continues from where Context was left by the first call, which returned "a".
  ASSERT_EQ(SafeStrTok(&Token, nullptr, ",", &Context), 0);
  EXPECT_STREQ(Token, "b");
}

TEST(Compare, IgnoresCase) {
  EXPECT_EQ(StrCaseCompare("ErAsE", "erase"), 0);
  // The order is by lowercase letters, so "a" comes before "B". A string that extends an equal
  // prefix sorts after it.
  EXPECT_LT(StrCaseCompare("a", "B"), 0);
  EXPECT_GT(StrCaseCompare("abc", "ab"), 0);
  EXPECT_EQ(StrCaseCompareN("PDRx", "pdry", 3), 0);
  EXPECT_NE(StrCaseCompareN("PDRx", "pdry", 4), 0);
}

// Digits are right-aligned into Count bytes, and an odd count gets a leading zero nibble: "0x1A2"
// gives 01 A2. Three digits into one byte return 2, four return 548, and a non-hex digit returns
// 549. A trailing newline is accepted. Bytes the text does not reach keep their 0xEE, even for
// empty text.
TEST(Hex, TextToBytesRightAligned) {
  struct Case {
    const char *Text;
    uint32_t Count;
    ToolStatus Status;
    std::vector<uint8_t> Bytes;  // output, starting from 0xEE filler
  } Cases[] = {
      {"0x1A2", 2, 0, {0x01, 0xA2}},
      {"1A2", 1, 2, {0xEE}},
      {"1A2B", 1, 548, {0xEE}},
      {"12G4", 2, 549, {0xEE, 0xEE}},
      {"1234\n", 2, 0, {0x12, 0x34}},
      {"0XaB", 3, 0, {0xEE, 0xEE, 0xAB}},
      {"", 2, 0, {0xEE, 0xEE}},
      {"123", 3, 0, {0xEE, 0x01, 0x23}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    std::vector<uint8_t> Out(C.Count, 0xEE);
    EXPECT_EQ(HexStringToBytes(C.Text, Out.data(), C.Count, 0), C.Status);
    // The output is checked only on success, since failing cases pin no buffer contents.
    if (C.Status == 0) {
      EXPECT_EQ(Out, C.Bytes);
    }
  }
}

TEST(Hex, CountsPairsAndAcceptsHexPairText) {
  uint32_t Count = 9, Odd = 9;
  // The "0x" prefix is skipped, and three digits count as one whole pair with one odd digit left
  // over.
  EXPECT_EQ(GetHexByteCount("0x123", &Count, &Odd), 0);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Odd, 1u);
  // Spaces between pairs, a 0x prefix and a trailing newline are accepted. A leftover digit or a
  // '-' separator is refused.
  EXPECT_EQ(IsHexPairString("04 AB F3", 3), 1);
  EXPECT_EQ(IsHexPairString("0x04AB\n", 2), 1);
  EXPECT_EQ(IsHexPairString("04AB5", 2), 0);
  EXPECT_EQ(IsHexPairString("04-AB", 2), 0);
}

TEST(Hex, BytesToText) {
  const uint8_t Bytes[] = {0x12, 0xAB, 0x00};
  char Text[7];
  // Each byte becomes two digits and then a terminator, so three bytes need all 7 characters.
  // Success here returns 1.
  EXPECT_EQ(BytesToHex(Bytes, Text, 3), 1);
  EXPECT_STREQ(Text, "12ab00");
  EXPECT_EQ(BytesToHexReversed(Bytes, Text, 3), 1);
  EXPECT_STREQ(Text, "00ab12");
  const uint8_t Letters[] = {'K', 'I', 'V'};
  EXPECT_EQ(BytesToChars(Letters, Text, 3), 1);
  EXPECT_STREQ(Text, "KIV");
  uint8_t Back[3] = {};
  EXPECT_EQ(CharsToBytes("KIV", Back, 3, 0), 0);
  // Text shorter than the count returns 2, while an exact match returns 0.
  EXPECT_EQ(CharsToBytes("KI", Back, 3, 0), 2);
}

TEST(Bytes, BigEndianValues) {
  const uint8_t Bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // The value is built with the first byte most significant. One to four bytes are accepted, and
  // five or zero give 0.
  EXPECT_EQ(BigEndianBytesToU32(Bytes, 3), 0x123456u);
  EXPECT_EQ(BigEndianBytesToU32(Bytes, 4), 0x12345678u);
  EXPECT_EQ(BigEndianBytesToU32(Bytes, 1), 0x12u);
  EXPECT_EQ(BigEndianBytesToU32(Bytes, 5), 0u);
  EXPECT_EQ(BigEndianBytesToU32(Bytes, 0), 0u);
}

TEST(Bytes, ReverseHandlesLongBuffers) {
  std::vector<uint8_t> Source(300), Destination(300);
  // Index*7 wraps modulo 256, so the bytes differ from position to position and a misplaced byte
  // is caught.
  for (size_t Index = 0; Index < Source.size(); ++Index) Source[Index] = static_cast<uint8_t>(Index * 7);
  EXPECT_EQ(ReverseBytes(Source.data(), Destination.data(), 300), 0);
  for (size_t Index = 0; Index < Source.size(); ++Index) ASSERT_EQ(Destination[Index], Source[299 - Index]);
  // A null source returns 2.
  EXPECT_EQ(ReverseBytes(nullptr, Destination.data(), 1), 2);
}

TEST(Dump, TwentyBytesGiveTwoRows) {
  ConsoleCapture Capture;
  uint8_t Data[20];
  for (int Index = 0; Index < 20; ++Index) Data[Index] = static_cast<uint8_t>('0' + Index);
  Data[1] = 0x80;
  Data[2] = 0x7F;
  HexDump(Data, sizeof(Data), 0);
  // Each row shows a hex offset, 16 bytes and then the characters. Bytes 0x80 and 0x7F print as
  // '.'. The second row has 4 bytes, so the 12 missing columns take 3 spaces each, and a blank
  // line closes the dump.
  EXPECT_EQ(Capture.Output(),
            "  ------    ----------------------------------------------- \n"
            "  0x0000 :  30 80 7F 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F: 0..3456789:;<=>? \n"
            "  0x0010 :  40 41 42 43" +
                std::string(12 * 3, ' ') + ": @ABC \n\n");
}

TEST(Dump, TheDebugDumpPrintsNothing) {
  ConsoleCapture Capture;
  const uint8_t Data[4] = {1, 2, 3, 4};
  DebugDump(Data, sizeof(Data));
  // DebugDump must write nothing to the captured console.
  EXPECT_EQ(Capture.Output(), "");
}

TEST(ConsoleLine, ALineKeepsItsEndAndAnEmptyLineIsEmpty) {
  struct Case {
    const char *Input;
    uint32_t Size;
    const char *Line;
    const char *Next;  // what the next read gives
  } Cases[] = {
      {"abc\nxyz\n", 16, "abc\n", "xyz\n"},
      {"abc\r\nxyz\n", 16, "abc\r", ""},  // the line feed left behind reads as an empty line
      {"\nabc\n", 16, "", "abc\n"},
      {"abcdefgh\nz\n", 4, "abc", "z\n"},  // the rest of a long line is read and dropped
      {"abc", 16, "abc", ""},
      {"", 16, "", ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Input);
    ConsoleCapture Capture;
    Capture.SetInput(C.Input);
    char Line[16];
    // Filling with 'x' makes a missing terminator fail the STREQ.
    memset(Line, 'x', sizeof(Line));
    ASSERT_EQ(ReadConsoleLine(Line, C.Size), 0);
    EXPECT_STREQ(Line, C.Line);
    char Next[16];
    ASSERT_EQ(ReadConsoleLine(Next, sizeof(Next)), 0);
    EXPECT_STREQ(Next, C.Next);
  }
  // A null buffer returns 0.
  EXPECT_EQ(ReadConsoleLine(nullptr, 4), 0);
}

TEST(Trim, BothEndsButNeverBeyondTheText) {
  struct Case {
    const char *Text;
    char Character;
    const char *Kept;
  } Cases[] = {
      {"  ab  ", ' ', "ab"}, {"\t ab\n", ' ', "ab"}, {"x", 'x', ""}, {"xxaxx", 'x', "a"}, {"", ' ', ""}, {"a b", ' ', "a b"},
  };
  for (const Case &C : Cases) {
    // TrimChar writes into its text, so each case works on its own copy.
    std::string Copy = C.Text;
    EXPECT_STREQ(TrimChar(Copy.data(), C.Character), C.Kept) << '"' << C.Text << '"';
  }
  EXPECT_EQ(TrimChar(nullptr, ' '), nullptr);
}

TEST(Case, ChangesInPlace) {
  char Text[] = "Ab1z";
  // Mode 1 uppercases and mode 2 lowercases, leaving digits as they are. Mode 3 or a null text
  // returns 2.
  EXPECT_EQ(ChangeCase(Text, 1), 0);
  EXPECT_STREQ(Text, "AB1Z");
  EXPECT_EQ(ChangeCase(Text, 2), 0);
  EXPECT_STREQ(Text, "ab1z");
  EXPECT_EQ(ChangeCase(Text, 3), 2);
  EXPECT_EQ(ChangeCase(nullptr, 1), 2);
}

TEST(Prompt, AnswersFromTheInput) {
  struct Case {
    const char *Input;
    uint8_t Answer;
    size_t InvalidReplies;
  } Cases[] = {
      {"\n", kAnswerNo, 0},          {"Y\n", kAnswerYes, 0},         {"n\n", kAnswerNo, 0},
      {"Q\n", kAnswerQuit, 0},       {"yes\ny\n", kAnswerYes, 1},    {"\r\n", kAnswerNo, 0},
      {"", kAnswerQuit, 0},          {"y", kAnswerQuit, 1},          {"abcdefgh\nn\n", kAnswerNo, 1},
      {"x\nyy\nq\n", kAnswerQuit, 2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Input);
    ConsoleCapture Capture;
    // The prompt writes through this console, so its yellow text is recorded by colour.
    SetConsoleOutput(Capture.Console());
    Capture.SetInput(C.Input);
    uint8_t Answer = 0;
    ASSERT_EQ(PromptYesNoQuit("Do you want to continue?", &Answer, 0), 0);
    EXPECT_EQ(Answer, C.Answer);
    const std::string Yellow = Capture.TextIn(EFI_YELLOW);
    const std::string Question = "Do you want to continue? Y/<N> or q to quit : ";
    const std::string Invalid = GetErrorText(455);
    size_t Asked = 0, Refused = 0;
    // Searching again from At+1 counts each occurrence once.
    for (size_t At = Yellow.find(Question); At != std::string::npos; At = Yellow.find(Question, At + 1)) ++Asked;
    for (size_t At = Yellow.find(Invalid); At != std::string::npos; At = Yellow.find(Invalid, At + 1)) ++Refused;
    EXPECT_EQ(Refused, C.InvalidReplies);
    EXPECT_EQ(Asked, C.InvalidReplies + 1);
    EXPECT_EQ(Capture.Output().back(), '\n');
  }
}

TEST(Prompt, AutoYesAnswersWithoutAsking) {
  ConsoleCapture Capture;
  uint8_t Answer = 0;
  ASSERT_EQ(PromptYesNoQuit("Do you want to continue?", &Answer, 1), 0);
  EXPECT_EQ(Answer, kAnswerYes);
  // With auto-yes the prompt reads nothing, prints "Y " and two line ends, and answers Yes.
  EXPECT_EQ(Capture.Output(), "Y \n\n");
  // A null question or answer pointer returns 2 even when auto-yes is set.
  EXPECT_EQ(PromptYesNoQuit(nullptr, &Answer, 1), 2);
  EXPECT_EQ(PromptYesNoQuit("q", nullptr, 1), 2);
}

TEST(Timers, ElapsedTimeHasOneSecondResolutionIn64Bits) {
  TimeStamp Start{1000, 0}, End{1000, 0};
  uint64_t Elapsed = 99;
  EXPECT_EQ(GetElapsedMilliseconds(&Start, &End, &Elapsed), 0);
  EXPECT_EQ(Elapsed, 0u);
  // 5,000,000 seconds are 5,000,000,000 ms, which is above 2^32 = 4,294,967,296, so the result
  // needs all 64 bits.
  End.Seconds = 1000 + 5000000;
  EXPECT_EQ(GetElapsedMilliseconds(&Start, &End, &Elapsed), 0);
  EXPECT_EQ(Elapsed, 5000000000ull);
  EXPECT_EQ(GetElapsedSeconds(&Start, &End, &Elapsed), 0);
  EXPECT_EQ(Elapsed, 5000000u);
  EXPECT_EQ(GetElapsedMilliseconds(nullptr, &End, &Elapsed), 3);
  EXPECT_EQ(StartTimer(nullptr), 3);
  TimeStamp Now{};
  EXPECT_EQ(StartTimer(&Now), 0);
  // StartTimer leaves SubSeconds at 0, so elapsed times count whole seconds only.
  EXPECT_EQ(Now.SubSeconds, 0u);
}

namespace {
// Each Stall argument, in microseconds, is appended in call order.
std::vector<UINTN> Stalls;
EFI_STATUS EFIAPI RecordStall(UINTN Microseconds) {
  Stalls.push_back(Microseconds);
  return EFI_SUCCESS;
}
}  // namespace

TEST(Timers, SleepStallsWithoutA32BitWrap) {
  Stalls.clear();
  EFI_BOOT_SERVICES Services{};
  Services.Stall = &RecordStall;
  {
    const testing_support::Restore<EFI_BOOT_SERVICES *> services(gBS);
    gBS = &Services;
    SleepMilliseconds(1500);
    SleepMilliseconds(5000000);
    SleepSeconds(5000);
  }
  // 1500 ms gives 1,500,000 µs. Both 5,000,000 ms and 5000 s give 5,000,000,000 µs, above the
  // 32-bit range, and each sleep is a single stall.
  EXPECT_EQ(Stalls, (std::vector<UINTN>{1500000u, 5000000000u, 5000000000u}));
}
