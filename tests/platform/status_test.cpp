/*
 * Tests for the status library: AdlMakeStatus builds a status code from its arguments and records
 * the given text in the global AdlStatusTextRegistry, and AdlGetStatusText looks a code's text up
 * again. Each test starts from an empty registry, so a row's Used flag and Code show exactly what
 * the test's own calls put there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/adl_status.h"
#include "tests/support/platform_globals.h"

namespace {

// The registry is the library's global: each test starts it empty, as a run does, and puts it back
// as it found it.
class StatusTest : public ::testing::Test {
 protected:
  // Zeroing the whole array leaves every row with Used at 0, the state in which a row counts as
  // free.
  void SetUp() override { std::memset(AdlStatusTextRegistry, 0, sizeof(AdlStatusTextRegistry)); }

 private:
  // Declared here only so its destructor puts the library's globals back after the test.
  testing_support::PlatformGlobals globals_;
};

}  // namespace

TEST_F(StatusTest, BuildsErrorAndNoticeCodesAndRegistersTheirTexts) {
  // The two calls differ only in the first argument, and the codes differ only in their top nibble
  // (C versus 0), so that argument alone decides the severity part of the code.
  EXPECT_EQ(AdlMakeStatus(3, 10, 0x8001, "Initialization Failed"), 0xC86A8001u);
  EXPECT_STREQ(AdlGetStatusText(0xC86A8001u), "Initialization Failed");
  EXPECT_EQ(AdlMakeStatus(0, 10, 0x200E, "Flash ID is unknown"), 0x086A200Eu);
  EXPECT_STREQ(AdlGetStatusText(0x086A200Eu), "Flash ID is unknown");
}

TEST_F(StatusTest, SuccessRegistersNothingAndFixedCodesHaveTexts) {
  // A result of zero writes no row: row 0 stays unused. Codes 0 and 1 still have texts without any
  // registration, while an error code that was never built has none.
  EXPECT_EQ(AdlMakeStatus(0, 10, 0, "never"), 0u);
  EXPECT_EQ(AdlStatusTextRegistry[0].Used, 0);
  EXPECT_STREQ(AdlGetStatusText(0), "Success");
  EXPECT_STREQ(AdlGetStatusText(1), "A parameter was invalid");
  EXPECT_EQ(AdlGetStatusText(0xC86A4003u), nullptr);
}

// The second call brings a different text for the same code, and 1000 repeats follow. The first
// text is kept, and row 1 stays empty, so a repeated code never takes a second row.
TEST_F(StatusTest, FirstTextOfACodeStaysAndRepeatsUseOneRow) {
  AdlMakeStatus(3, 10, 0x2011, "Flash read failed");
  AdlMakeStatus(3, 10, 0x2011, "Flash write failed");
  for (int i = 0; i < 1000; ++i) AdlMakeStatus(3, 10, 0x2011, "Flash read failed");
  EXPECT_STREQ(AdlGetStatusText(0xC86A2011u), "Flash read failed");
  EXPECT_EQ(AdlStatusTextRegistry[1].Used, 0);
}

// The low words 1 to 1000 fill rows 0 to 999; row 999 holds code 1000 (0x3E8). A code built after
// that is still returned but gets no text, while the earlier codes keep theirs.
TEST_F(StatusTest, FullRegistryStillReturnsCodesButKnowsNoNewText) {
  for (int code = 1; code <= 1000; ++code) AdlMakeStatus(3, 10, code, "filler");
  EXPECT_EQ(AdlStatusTextRegistry[999].Code, 0xC86A03E8u);
  EXPECT_EQ(AdlMakeStatus(3, 10, 0x4002, "Invalid PCI Slot"), 0xC86A4002u);
  EXPECT_EQ(AdlGetStatusText(0xC86A4002u), nullptr);
  EXPECT_STREQ(AdlGetStatusText(0xC86A0001u), "filler");
}
