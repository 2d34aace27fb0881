// Whole runs of the host program kiv on boards made for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kiv_run.h"

namespace {

using kiv_e2e::KivRun;
using kiv_e2e::Occurrences;
using kiv_e2e::RunResult;

constexpr char kBanner[] =
    "\nBrenz (R) Kivern. Version:  11.6.0.1069\nCopyright (C) Brenz Corporation. All rights reserved.\n";
constexpr char kFailed[] = "\nKIV Operation Failed.\n";
constexpr char kUsageHead[] = "KIV.efi [-H|?] [-VER] [-EXP]";
constexpr char kError365[] = "\nError 365: Invalid parameter value specified by user. Use -? option to see help.\n";

TEST_F(KivRun, FirstRunCreatesTheDefaultBoardAndRecordsTheRun) {
  RunResult run = Kiv("-?");
  EXPECT_TRUE(std::filesystem::exists(board + "/board.ini"));
  EXPECT_NE(Read(board + "/board.ini").find("[firmware]"), std::string::npos);
  EXPECT_NE(Read(board + "/last-run.txt").find("clock.virtual_us = "), std::string::npos);
  EXPECT_EQ(run.output.find("Please start this image"), std::string::npos);
}

TEST_F(KivRun, OldFirmwareIsRefusedWithTheRefusalTextAndAFailingExitCode) {
  WriteBoard("[firmware]\nrevision = 0x00010002\n");
  RunResult run = Kiv("-F image.bin -BIOS");
  EXPECT_EQ(run.output, "Please start this image in EFI higher version \r\n");
  EXPECT_NE(run.exit_code, 0);
}

TEST_F(KivRun, AMalformedBoardStopsBeforeTheToolRuns) {
  WriteBoard("[firmware]\nrevision = 0x0001000A\nrevisoin = 1\n");
  RunResult run = Kiv("-?");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.output.find(board + "/board.ini:3: unknown key \"revisoin\" in [firmware]"), std::string::npos)
      << run.output;
  EXPECT_FALSE(std::filesystem::exists(board + "/last-run.txt"));
}

// The version option reaches main on the default board, shows only the banner and succeeds;
// a successful run leaves an empty error.log behind when there was none.
TEST_F(KivRun, VersionShowsOnlyTheBanner) {
  RunResult run = Kiv("-VER");
  EXPECT_EQ(run.output, kBanner);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Exists("error.log"));
  EXPECT_EQ(Read("error.log"), "");
}

// The platform layer starts before the banner and shuts down before the run ends: the debug
// log it opens at start-up from ZR_DEBUG_LOG is closed again, and no firmware memory is left.
TEST_F(KivRun, MainRunsThroughPlatformStartUpAndShutdown) {
  RunResult run = Kiv("-VER", "", "ZR_DEBUG_LOG=0x00400000");
  EXPECT_EQ(run.output, kBanner);
  EXPECT_EQ(Read("DEZUD.LOG"), "-------------Opening debuglog file-------------\n"
                               "-------------Closing debuglog file-------------\n");
  std::string last_run = Read(board + "/last-run.txt");
  EXPECT_NE(last_run.find("pool.live_blocks = 0\n"), std::string::npos) << last_run;
  EXPECT_EQ(last_run.find("pool.allocations = 0\n"), std::string::npos) << "start-up took firmware memory";
}

TEST_F(KivRun, HelpAndExamplesEndWithoutAClosingLine) {
  struct Case {
    const char *args, *shows;
  } cases[] = {{"-?", kUsageHead}, {"-EXP", " Below are examples of common command-line input:"}};
  for (const Case &c : cases) {
    RunResult run = Kiv(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args;
    EXPECT_EQ(run.output.rfind(kBanner, 0), 0u) << c.args;
    EXPECT_NE(run.output.find(c.shows), std::string::npos) << c.args;
    EXPECT_EQ(run.output.find("KIV Operation"), std::string::npos) << c.args;
    EXPECT_EQ(run.output.find("Error "), std::string::npos) << c.args;
  }
}

TEST_F(KivRun, ACommandLineThatFitsNoRuleShowsTheUsageAndError365) {
  for (const char *args : {"", "-BOGUS", "VER", "-F"}) {
    RunResult run = Kiv(args);
    EXPECT_EQ(run.exit_code, 1) << args;
    EXPECT_EQ(Occurrences(run.output, kUsageHead), 1u) << args;
    ASSERT_GE(run.output.size(), sizeof(kError365) - 1) << args;
    EXPECT_EQ(run.output.substr(run.output.size() - (sizeof(kError365) - 1)), kError365) << args;
    EXPECT_EQ(run.output.find("KIV Operation"), std::string::npos) << args;
    EXPECT_EQ(Read("error.log"), "Invalid parameter value specified by user. Use -? option to see help.\n") << args;
  }
}

// A failing engine command: the closing prints the error and the failure line once, error.log is
// created and holds the last error text.
TEST_F(KivRun, AFailingCommandPrintsItsErrorAndTheFailureLineOnce) {
  struct Case {
    const char *board, *args, *before, *error;
  } cases[] = {
      // No token stored: the engine has nothing to erase.
      {"", "-ERASETOKEN", "", "\nError 546: FW returned status: Erase token failure.\n"},
      {"[engine]\nzubi = 0\n", "-DISABLEQX", "The QX failed to disable. \n",
       "\nError 397: There was a communications error between KIV and the QX."},
      // The token write gives its file error without printing it; the closing names the file.
      {"", "-WRITETOKEN missing.tok", "", "\nError 10: Error occurred while reading the file \"missing.tok\""},
  };
  for (const Case &c : cases) {
    WriteBoard(c.board);
    std::filesystem::remove(work + "/error.log");
    RunResult run = Kiv(c.args);
    EXPECT_EQ(run.output, std::string(kBanner) + c.before + c.error + kFailed + "\n\n") << c.args;
    EXPECT_EQ(Occurrences(run.output, "\nError "), 1u) << c.args;
    EXPECT_EQ(Occurrences(run.output, kFailed), 1u) << c.args;
    EXPECT_EQ(run.exit_code, 1) << c.args;
    EXPECT_EQ(Read("error.log"), kFailed) << c.args;
  }
}

TEST_F(KivRun, ASuccessfulRunLeavesAnEarlierErrorLogAlone) {
  std::ofstream(work + "/error.log") << "earlier failure";
  EXPECT_EQ(Kiv("-VER").exit_code, 0);
  EXPECT_EQ(Read("error.log"), "earlier failure");
  EXPECT_EQ(Kiv("-ERASETOKEN").exit_code, 1);
  EXPECT_EQ(Read("error.log"), kFailed) << "a failure rewrites it whole";
}

// Dumping onto an existing file asks before overwriting it; the answer comes from standard
// input, and the end of input counts as quitting. A refusal is reported once, by the dump.
TEST_F(KivRun, TheOverwriteQuestionIsAnsweredFromTheScript) {
  std::filesystem::copy_file(KIV_SOURCE_DIR "/chipdefs.txt", work + "/chipdefs.txt");
  const std::string question = "Do you want to overwrite file? Y/<N> or q to quit : ";
  const std::string invalid = "User response was invalid. Please select from the correct responses. \n";
  struct Case {
    const char *input;
    size_t asked;
    bool overwritten;
  } cases[] = {{"n\n", 1, false}, {"", 1, false}, {"q\n", 1, false}, {"yes\ny\n", 2, true}};
  for (const Case &c : cases) {
    std::ofstream(work + "/dump.bin") << "keep";
    RunResult run = Kiv("-D dump.bin -PDR", c.input);
    EXPECT_EQ(Occurrences(run.output, question), c.asked) << c.input;
    EXPECT_EQ(Occurrences(run.output, invalid), c.asked - 1) << c.input;
    if (c.overwritten) {
      EXPECT_EQ(run.exit_code, 0) << c.input;
      EXPECT_EQ(std::filesystem::file_size(work + "/dump.bin"), 0x2000u) << c.input;
      EXPECT_NE(run.output.find("\nKIV Operation Successful.\n"), std::string::npos) << c.input;
    } else {
      EXPECT_EQ(run.exit_code, 1) << c.input;
      EXPECT_EQ(Read("dump.bin"), "keep") << c.input;
      EXPECT_EQ(Occurrences(run.output, "\nError 454: Confirmation is not received from the user to perform operation."),
                1u)
          << c.input;
      EXPECT_EQ(run.output.find("KIV Operation"), std::string::npos) << c.input;
    }
  }
}

TEST_F(KivRun, OptionYAnswersTheQuestionWithoutAsking) {
  std::filesystem::copy_file(KIV_SOURCE_DIR "/chipdefs.txt", work + "/chipdefs.txt");
  std::ofstream(work + "/dump.bin") << "keep";
  RunResult run = Kiv("-D dump.bin -PDR -Y", "n\n");
  EXPECT_EQ(run.output.find("Y/<N> or q to quit"), std::string::npos);
  EXPECT_NE(run.output.find("[dump.bin] file already exists\nY \n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(std::filesystem::file_size(work + "/dump.bin"), 0x2000u);
}

// End of manufacturing works on the flash: it goes through the SPI set-up (its verbose lines
// show) like the other flash commands, never through the engine commands' dispatch.
TEST_F(KivRun, EndOfManufacturingRunsAfterTheSpiSetUp) {
  std::filesystem::copy_file(KIV_SOURCE_DIR "/chipdefs.txt", work + "/chipdefs.txt");
  RunResult run = Kiv("-CLOSEMNF NO -VERBOSE");
  EXPECT_NE(run.output.find("Initializing SPI utilities\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Reading region information from flash descriptor.\n"), std::string::npos);
  EXPECT_EQ(run.output.find("Error 2: "), std::string::npos) << run.output;
}

// A part file that cannot be loaded is reported once, by the SPI set-up, before the strap
// operation's own failure line.
TEST_F(KivRun, QxAltDisableReportsAMissingPartFileOnce) {
  RunResult run = Kiv("-QXALTDISABLE 1");
  EXPECT_EQ(Occurrences(run.output, "\nError "), 1u) << run.output;
  EXPECT_NE(run.output.find("\nQX ALT DISABLE Operation: Failed\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_code, 1);
}

// Only the first 256 arguments are converted and parsed; the rest never reach the table.
TEST_F(KivRun, ArgumentsBeyondTheFirst256AreIgnored) {
  std::string args = "-VER";
  for (int n = 0; n < 300; ++n) args += " x";
  RunResult run = Kiv(args);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_GE(run.output.size(), sizeof(kError365) - 1) << run.output.substr(0, 2000);
  EXPECT_EQ(run.output.substr(run.output.size() - (sizeof(kError365) - 1)), kError365);
}

}  // namespace
