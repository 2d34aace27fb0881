/*
 * Checks PrintWithLevel and its helpers through a capture that records the output text and every
 * colour change with the output offset where it happened. Each print formats its text and cuts it
 * to 4095 characters. It drops the verbose levels unless the verbose flag is exactly one, and
 * colours error, warning, success and verbose-warning text before going back to light grey. It
 * copies what it prints into the verbose log when one is open, and remembers the latest
 * error-level text. The paging tests set a position on a page of 24 lines of 80 columns and check
 * where the continue prompt and its padding lines appear.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/files.h"
#include "tests/support/runtime_console_capture.h"

using ConsoleCapture = testing_support::RuntimeConsoleCapture;

namespace {

// Installs the capture as console output before each test, so colour changes get recorded; the
// paging fixture below builds on this SetUp.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleOutput(Capture.Console()); }
  ConsoleCapture Capture;
};

}  // namespace

TEST_F(ConsoleTest, EachLevelPrintsInItsColourAndGoesBackToLightGrey) {
  // The verbose levels print only while this flag is exactly one, as the next test shows.
  SetVerboseOutput(1);
  struct Case {
    PrintLevel Level;
    int32_t Colour;  // -1: no colour change before the text
  } Cases[] = {{kPrintNormal, -1},     {kPrintVerbose, -1},         {kPrintVerboseWarning, EFI_YELLOW},
               {kPrintError, EFI_RED}, {kPrintWarning, EFI_YELLOW}, {kPrintSuccess, EFI_GREEN}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Level);
    // Changes holds one entry per colour switch; counting the entries a print adds tells whether a
    // colour was set before the text.
    const size_t Before = Capture.Changes.size();
    ASSERT_EQ(PrintWithLevel(C.Level, "level %d", static_cast<int>(C.Level)), 0);
    const size_t Made = Capture.Changes.size() - Before;
    if (C.Colour == -1) {
      // An uncoloured level still adds one change: the switch back to light grey after the text.
      ASSERT_EQ(Made, 1u);
    } else {
      ASSERT_EQ(Made, 2u);
      EXPECT_EQ(Capture.Changes[Before].Attribute, static_cast<UINTN>(C.Colour));
      // The second change follows the text, so the two offsets differ by the text's length; every
      // text here has the seven characters of level 0.
      EXPECT_EQ(Capture.Changes[Before + 1].Offset - Capture.Changes[Before].Offset, std::string("level 0").size());
    }
    EXPECT_EQ(Capture.Changes.back().Attribute, static_cast<UINTN>(EFI_LIGHTGRAY));
  }
  // Colour switches add no characters to the output, so the texts appear joined exactly as
  // printed.
  EXPECT_EQ(Capture.Output(), "level 0level 1level 2level 3level 4level 5");
  EXPECT_EQ(Capture.TextIn(EFI_RED), "level 3");
  EXPECT_EQ(Capture.TextIn(EFI_GREEN), "level 5");
}

TEST_F(ConsoleTest, VerboseLevelsShowOnlyWhenTheFlagIsExactlyOne) {
  // The log is open during the hidden prints and afterwards holds only the shown text, so hidden
  // levels are not logged either.
  ASSERT_EQ(OpenVerboseLogFile("verbose.log"), 0);
  // Two is neither zero nor one, so the flag is compared for equality with one rather than tested
  // for being non-zero.
  for (int32_t Flag : {0, 2}) {
    SetVerboseOutput(Flag);
    EXPECT_EQ(PrintWithLevel(kPrintVerbose, "%s", "hidden"), 0);
    EXPECT_EQ(PrintWithLevel(kPrintVerboseWarning, "%s", "hidden"), 0);
  }
  EXPECT_EQ(Capture.Output(), "");
  // Hidden prints still return 0 and make no colour change.
  EXPECT_TRUE(Capture.Changes.empty());
  SetVerboseOutput(1);
  PrintWithLevel(kPrintVerbose, "%s", "shown");
  EXPECT_EQ(Capture.Output(), "shown");
  EXPECT_EQ(ConsoleCapture::ReadFile("verbose.log"), "shown");
}

TEST_F(ConsoleTest, VerboseLogCopiesEveryPrintedTextAndIsTruncatedWhenOpened) {
  // The file is filled beforehand so that the read below shows the log is truncated on opening
  // rather than appended to.
  ConsoleCapture::WriteFile("verbose.log", "old contents");
  ASSERT_EQ(OpenVerboseLogFile("verbose.log"), 0);
  PrintWithLevel(kPrintNormal, "a%d", 1);
  PrintWithLevel(kPrintError, "%s", "b");
  PrintWithLevel(kPrintSuccess, "%s", "c\n");
  // The log gets the text of every level, without colour, and keeps the trailing newline.
  EXPECT_EQ(ConsoleCapture::ReadFile("verbose.log"), "a1bc\n");
}

TEST_F(ConsoleTest, VerboseLogNameDecidesWhetherALogIsKept) {
  // A null or empty name means no log and is no error; an unopenable path gives 13, and printing
  // still works afterwards.
  EXPECT_EQ(OpenVerboseLogFile(nullptr), 0);
  EXPECT_EQ(OpenVerboseLogFile(""), 0);
  EXPECT_EQ(OpenVerboseLogFile("no-such-directory/verbose.log"), 13);
  EXPECT_EQ(PrintWithLevel(kPrintNormal, "%s", "x"), 0);
}

TEST_F(ConsoleTest, FormatFailuresPrintNothingAndKeepTheLastErrorText) {
  // No error-level text has been printed yet, so there is none to return.
  EXPECT_EQ(GetLastErrorText(), nullptr);
  PrintWithLevel(kPrintError, "%s", "first error");
  // A null format gives 3 and an empty formatted result gives 50; neither prints anything or
  // replaces the remembered text.
  EXPECT_EQ(PrintWithLevel(kPrintError, nullptr), 3);
  EXPECT_EQ(PrintWithLevel(kPrintError, "%s", ""), 50);
  EXPECT_STREQ(GetLastErrorText(), "first error");
  EXPECT_EQ(Capture.Output(), "first error");
}

TEST_F(ConsoleTest, LastErrorTextIsTheLatestLevelThreeText) {
  PrintWithLevel(kPrintError, "%s", "one");
  PrintWithLevel(kPrintError, "error %d", 2);
  // Normal and warning prints leave the remembered text alone; each error-level print replaces it.
  PrintWithLevel(kPrintNormal, "%s", "\n\n");
  PrintWithLevel(kPrintWarning, "%s", "a prompt");
  EXPECT_STREQ(GetLastErrorText(), "error 2");
}

TEST_F(ConsoleTest, LongTextIsCutTo4095Characters) {
  ASSERT_EQ(OpenVerboseLogFile("verbose.log"), 0);
  const std::string Long(5000, 'x');
  // Cutting is no error: the status stays 0, and the log gets the same 4095 characters.
  EXPECT_EQ(PrintWithLevel(kPrintNormal, "%s", Long.c_str()), 0);
  EXPECT_TRUE(Capture.Output() == std::string(4095, 'x'));
  EXPECT_TRUE(ConsoleCapture::ReadFile("verbose.log") == std::string(4095, 'x'));
}

TEST(ConsoleWithoutProtocol, PrintsPlainlyAndNeverPages) {
  // The capture is built but never set as console output, so with paging on, 40 lines still print
  // with no prompt and no colour change.
  ConsoleCapture Capture;
  SetPagedOutput(1);
  for (int Line = 0; Line < 40; ++Line) PrintWithLevel(kPrintError, "%s", "line\n");
  EXPECT_EQ(Capture.Output().find("Press any key"), std::string::npos);
  EXPECT_TRUE(Capture.Changes.empty());
}

namespace {

const std::string kPagePrompt = "- Press any key to continue -";

// Steps one character past each find, so overlapping occurrences are counted too.
size_t Count(const std::string &Text, const std::string &Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
  return Found;
}

class PagingTest : public ConsoleTest {
 protected:
  // The input gives three key presses for the prompts, and no test here shows more than two
  // prompts.
  void SetUp() override {
    ConsoleTest::SetUp();
    Capture.SetInput("abc");
    SetPagedOutput(1);
  }
};

}  // namespace

TEST_F(PagingTest, TextThatOverflowsTheLastLinePromptsWithoutBlankLines) {
  // A position is column plus 80 times line, on a page of 1920 positions; 1900 plus 30 passes
  // 1920, so the prompt comes first and the text starts the new page.
  SetPagePosition(1900);
  PrintWithLevel(kPrintNormal, "%s", std::string(30, 'a').c_str());
  EXPECT_EQ(Capture.Output(), kPagePrompt + "\n" + std::string(30, 'a'));
  // The text counts as the first thing on the new page: 30 + 1890 still fits.
  PrintWithLevel(kPrintNormal, "%s", std::string(1890, 'b').c_str());
  EXPECT_EQ(Count(Capture.Output(), kPagePrompt), 1u);
}

TEST_F(PagingTest, ARestoredPositionIsTheOneKeptBeforeTheLastSet) {
  // Setting a position keeps the one it replaces, and restoring brings that back: 100 here, not 0.
  SetPagePosition(100);
  SetPagePosition(1900);
  RestorePagePosition();
  // Back at 100: 30 more characters fit on the page without a prompt.
  PrintWithLevel(kPrintNormal, "%s", std::string(30, 'a').c_str());
  EXPECT_EQ(Capture.Output(), std::string(30, 'a'));
}

TEST_F(PagingTest, TwentyFiveLinesFillTheScreenAndTheNextTextPromptsAtOnce) {
  std::string Lines;
  for (int Line = 0; Line < 25; ++Line) Lines += "ab\n";
  PrintWithLevel(kPrintNormal, "%s", Lines.c_str());
  // The 25 lines exceed one page, so the 24 lines of the page starting at position 0 are padded
  // with blank lines, the prompt is shown, and then the whole text is printed at once.
  EXPECT_EQ(Capture.Output(), std::string(24, '\n') + kPagePrompt + "\n" + Lines);
  PrintWithLevel(kPrintNormal, "%s", "x");
  // The text left the position past the end of the page, so the next print prompts at once, with
  // no padding in front.
  EXPECT_EQ(Capture.Output(), std::string(24, '\n') + kPagePrompt + "\n" + Lines + kPagePrompt + "\nx");
}

TEST_F(PagingTest, PartlyUsedPageIsFilledWithBlankLinesBeforeThePrompt) {
  SetPagePosition(1700);  // line 21, column 20: lines 22 and 23 are still empty
  PrintWithLevel(kPrintNormal, "%s", std::string(300, 'c').c_str());
  EXPECT_EQ(Capture.Output(), "\n\n" + kPagePrompt + "\n" + std::string(300, 'c'));
}

TEST_F(PagingTest, CarriageReturnGoesBackToTheStartOfItsLine) {
  SetPagePosition(1890);
  PrintWithLevel(kPrintNormal, "%s", "abc\r");  // back to 1840
  // From 1840, 80 characters end exactly at 1920 and still fit; one more character then prompts.
  PrintWithLevel(kPrintNormal, "%s", std::string(80, 'd').c_str());
  EXPECT_EQ(Count(Capture.Output(), kPagePrompt), 0u);
  PrintWithLevel(kPrintNormal, "%s", "e");
  EXPECT_EQ(Count(Capture.Output(), kPagePrompt), 1u);
}

TEST_F(PagingTest, LineFeedGoesToTheStartOfTheNextLine) {
  SetPagePosition(1800);
  PrintWithLevel(kPrintNormal, "%s", "ab\n");  // 1840
  PrintWithLevel(kPrintNormal, "%s", std::string(80, 'd').c_str());
  EXPECT_EQ(Count(Capture.Output(), kPagePrompt), 0u);
  PrintWithLevel(kPrintNormal, "%s", "e");
  EXPECT_EQ(Count(Capture.Output(), kPagePrompt), 1u);
}

TEST_F(PagingTest, PromptAtTheEndOfInputDoesNotWait) {
  Capture.SetInput("");
  SetPagePosition(1919);
  // With no key left, the prompt is still printed, the text follows, and the print returns 0.
  EXPECT_EQ(PrintWithLevel(kPrintNormal, "%s", "xy"), 0);
  EXPECT_EQ(Capture.Output(), kPagePrompt + "\nxy");
}

TEST_F(ConsoleTest, BinaryDataDumpShowsRowsAndTheirCharacters) {
  // Eighteen bytes fill one 16-byte row and two bytes of a second; the character column keeps
  // letters, digits and underscore and shows every other byte, space and hyphen included, as a
  // dot.
  const uint8_t Data[18] = {'A', 'b', '_', '1', 0x00, 0xFF, '-', 'z', 'Z', '0', '9', 'q', 'r', 's', 't', 'u', 'K', 0x20};
  // The first argument is reported as the total, while only the 18 given bytes are shown and
  // counted as 0x12.
  DisplayBinaryData(0x40, Data, 18);
  EXPECT_EQ(Capture.Output(),
            " Binary Data : 0x40 Total, Displaying 0x12 \n"
            "  ------------------------------------------------------------\n"
            "\n  0x00 : 41 62 5F 31 00 FF 2D 7A 5A 30 39 71 72 73 74 75 Ab_1...zZ09qrstu "
            "\n  0x10 : 4B 20 K. \n");
}
