/*
 * Checks the three text tables (errors, messages and tool statuses) and the lookups that index
 * them by number. It covers their sizes, that no entry is null, the fallback texts for numbers
 * outside a table, the exact wording at sample positions, and which entries are empty. Because
 * lookups go by position, inserting or removing an entry moves every later text and breaks these
 * checks.
 */
#include "runtime/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The message and status tables end with an empty text. The error table's last entry, 557, has
// wording.
TEST(Texts, TablesHaveTheirCountsAndCloseWithTheEmptyText) {
  EXPECT_EQ(sizeof(ErrorTextTable) / sizeof(ErrorTextTable[0]), 558u);
  EXPECT_EQ(sizeof(MessageTextTable) / sizeof(MessageTextTable[0]), 108u);
  EXPECT_EQ(sizeof(ToolStatusTextTable) / sizeof(ToolStatusTextTable[0]), 9u);
  EXPECT_STREQ(MessageTextTable[107], "");
  EXPECT_STREQ(ToolStatusTextTable[8], "");
  for (const char *Text : ErrorTextTable) ASSERT_NE(Text, nullptr);
  for (const char *Text : MessageTextTable) ASSERT_NE(Text, nullptr);
  for (const char *Text : ToolStatusTextTable) ASSERT_NE(Text, nullptr);
}

// A number outside the error table gives a fixed failure text, while the other two lookups give an
// empty string. 8 lies inside the error and message tables but is the status table's closing
// index, so its status text is empty.
TEST(Texts, NumbersOutsideTheTablesGiveTheFallbackTexts) {
  struct Case {
    int32_t Number;
    const char *Error;
    const char *Message;
    const char *Status;
  } Cases[] = {
      {558, "Failure. Unexpected error occurred", "", ""},
      {-1, "Failure. Unexpected error occurred", "", ""},
      {100000, "Failure. Unexpected error occurred", "", ""},
      {8, "Error accessing the \"kernel32.dll\" \n", "Current QX State ( 0x%X ) : %s \n", ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Number);
    EXPECT_STREQ(GetErrorText(C.Number), C.Error);
    EXPECT_STREQ(GetMessageText(C.Number), C.Message);
    EXPECT_STREQ(GetToolStatusText(C.Number), C.Status);
  }
  // Error 0 is a lone newline, and error 1 is one of the two empty error texts.
  EXPECT_STREQ(GetErrorText(0), "\n");
  EXPECT_STREQ(GetErrorText(1), "");
}

TEST(Texts, SampleEntriesKeepTheirExactWording) {
  // Spelling, spacing, escapes and format specifiers are compared byte for byte.
  EXPECT_STREQ(GetErrorText(42), "Requesting Brenz(R) QXI recieve buffer size is too large");
  EXPECT_STREQ(GetErrorText(61), "Interal Error (Plat info general failure)");
  EXPECT_STREQ(GetErrorText(7), "The function \"GetSystemFirmwareTable\" failed with Windows Error Code: %d \n");
  EXPECT_STREQ(GetErrorText(246), "Dorvak Operation Passed (with warnings)");
  EXPECT_STREQ(GetErrorText(367), "[%s] cannot be run on the current platform.\nPlease contact your vendor.");
  EXPECT_STREQ(GetErrorText(402), "Fail to load driver (PCI access for Windows)");
  EXPECT_STREQ(GetErrorText(455), "User response was invalid. Please select from the correct responses. \n");
  EXPECT_STREQ(GetErrorText(557),
               "Input contains GPIO pin assignments that are not multiples \n of the GPIO pin data structure size, %d "
               "bytes.\n");
  EXPECT_STREQ(GetMessageText(0), "Found an Brenz Zovra Wireless device\n");
  EXPECT_STREQ(GetMessageText(31), " Binary Data : 0x%X Total, Displaying 0x%X \n");
  EXPECT_STREQ(GetMessageText(66), "    Number of Table Entries:   the%6d   ( 0x%X ) \n\n");
  EXPECT_STREQ(GetMessageText(84), "\nError %d: ");
  EXPECT_STREQ(GetMessageText(85), "\nWarning %d: ");
  EXPECT_STREQ(GetMessageText(87), "%s Y/<N> or q to quit : ");
  EXPECT_STREQ(GetMessageText(106), "00000000-0000-0000-0000-000000000000");
  EXPECT_STREQ(GetToolStatusText(0), "\nKIV Operation Successful.\n");
  EXPECT_STREQ(GetToolStatusText(1), "\nKIV Operation Failed.\n");
  EXPECT_STREQ(GetToolStatusText(5), "Brenz (R) Kivern. Version:  ");
  EXPECT_STREQ(GetToolStatusText(7), "\n");
}

TEST(Texts, OnlyTheClosingEntriesAndTwoErrorTextsAreEmpty) {
  // Every message and status number below its count constant must have text, so neither count may
  // include the closing empty entry.
  for (int32_t N = 0; N < kMessageTextCount; ++N) {
    EXPECT_NE(GetMessageText(N)[0], '\0') << N;
  }
  for (int32_t N = 0; N < kToolStatusTextCount; ++N) {
    EXPECT_NE(GetToolStatusText(N)[0], '\0') << N;
  }
  std::set<int32_t> EmptyErrors;
  for (int32_t N = 0; N < kErrorTextCount; ++N) {
    if (GetErrorText(N)[0] == '\0') EmptyErrors.insert(N);
  }
  // Apart from the closing entries, only errors 1 and 299 are empty.
  EXPECT_EQ(EmptyErrors, (std::set<int32_t>{1, 299}));
}
