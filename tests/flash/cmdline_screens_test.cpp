// The usage screen and the -EXP example screen, as a user sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flash/cmdline_fixture.h"

namespace {

using cmdline_test::CommandLine;

// The exact screen for platform code 15, which SetUp selects: a synopsis wrapped over seven lines,
// a blank line, then one line per option with its name and value hint padded to 34 columns, its
// help text and a trailing space. The YU, 10GBE and 10GBE_UI lines appear here because those
// options are visible on code 15 only.
const char kUsageOnCode15[] =
    "KIV.efi [-H|?] [-VER] [-EXP] [-VERBOSE] [-Y] [-P] [-LIST] [-I] [-F] \n"
    "        [-ERASE] [-VERIFY] [-D] [-DESC] [-BIOS] [-QX] [-GBE] [-PDR] [-EC] [-YU] \n"
    "        [-10GBE] [-10GBE_UI] [-SAVEMAC] [-SAVESXID] [-B] [-E] [-REWRITE] \n"
    "        [-ADDRESS|A] [-LENGTH|L] [-CVARS] [-ZADARO] [-U] [-O] [-IN] [-N] [-V] \n"
    "        [-CLOSEMNF] [-GRESET] [-PAGE] [-SPIBAR] [-R] [-VARS] [-COMMIT] [-HASHED] \n"
    "        [-READFPF] [-COMPAREFPF] [-FPFS] [-COMMITFPF] [-PROVHDCP] [-READHDCP] \n"
    "        [-GETPID] [-WRITETOKEN] [-ERASETOKEN] [-PROVKB] \n"
    "\n"
    "-H|?                             Displays help screen. \n"
    "-VER                             Displays version information. \n"
    "-EXP                             Displays example usage of this tool. \n"
    "-VERBOSE<file>                   Display the debug information of the tool. \n"
    "-Y                               Do NOT prompt when a warning occurs. \n"
    "-P<file>                         Specifies a flash part definition file to use. \n"
    "-LIST                            List all SPI devices supported. \n"
    "-I                               Displays information about the flash image. \n"
    "-F<f>[NoVerify]                  Load binary file into flash.  \"NoVerify\" skips verify. \n"
    "-ERASE                           Erase the contents of flash. \n"
    "-VERIFY<file>                    Compare binary file to flash. \n"
    "-D<file>                         Dump flash contents to file or \"STDOUT\". \n"
    "-DESC                            Load/verify/dump Descriptor region. \n"
    "-BIOS                            Load/verify/dump BIOS region. \n"
    "-QX                              Load/verify/dump Brenz QX region. \n"
    "-GBE                             Load/verify/dump Legacy GbE region. \n"
    "-PDR                             Load/verify/dump PDR region. \n"
    "-EC                              Load/verify/dump Embedded Controller region. \n"
    "-YU                              Load/verify/dump Yurel region. \n"
    "-10GBE                           Load/verify/dump Lorvik 10G GbE region. \n"
    "-10GBE_UI                        Load/verify/dump Lorvik Uplink Initialization ROM region. \n"
    "-SAVEMAC                         Saves the GbE MAC when GbE is being reflashed. \n"
    "-SAVESXID                        Saves the GbE SSID and SVID when GbE is being reflashed. \n"
    "-B                               Check to see if the flash part is erased. \n"
    "-E                               Do NOT erase area before writing to flash. \n"
    "-REWRITE                         Rewrite the SPI with file data even if flash is identical. \n"
    "-ADDRESS|A<address>              Flash address to load/verify/dump file. \n"
    "-LENGTH|L<length>                Number of bytes to load/verify/dump. \n"
    "-CVARS                           Displays a list of Manufacturing Line Configurable NVARs "
    "supported. \n"
    "-ZADARO                          Generates a Manufacturing Line Configurable NVAR Input File. "
    "\n"
    "-U                               Update Manufacturing Line Configurable NVAR. \n"
    "-O<file>                         Sets an output file name. \n"
    "-IN<file>                        Input Manufacturing Line Configurable NVAR file. \n"
    "-N<name>                         Name of variable. \n"
    "-V<value>                        Value for variable. \n"
    "-CLOSEMNF[NO] [PDR]              End of Manufacturing. Details on NO & PDR use -exp option. \n"
    "-GRESET[NO]                      Global reset drives GPIO30 low unless \"NO\" is provided. \n"
    "-PAGE                            Pauses the screen when a page of text is reached. \n"
    "-SPIBAR                          Display the SPI BAR. \n"
    "-R<name>                         Read a variable. \n"
    "-VARS                            Display supported variables. \n"
    "-COMMIT                          Commit Manufacturing Line Configurable NVARs. \n"
    "-HASHED                          Display a variable (from read command) in hashed format. \n"
    "-READFPF<name>                   Displays an FPF value. \n"
    "-COMPAREFPF<name>                Compares an FPF with the value passed in. \n"
    "-FPFS                            Displays the list of FPFs. \n"
    "-COMMITFPF<name>                 Commits the FPFs. \n"
    "-PROVHDCP<xxkey.bin><xxcert.bin> Provision platform with the key and cert provided. \n"
    "-READHDCP                        Displays the HDCP Rx provisioning status. \n"
    "-GETPID<file>                    Retrieve the part id into a file. \n"
    "-WRITETOKEN<file>                Write the token where the filename is the token name. \n"
    "-ERASETOKEN                      Delete the token. \n"
    "-PROVKB<encrypted file>          Provide keybox to firmware. \n";

// The synopsis without the three platform-only options. Dropping them rewraps every synopsis line
// after the second, so the other-platform test compares these eight lines, the blank one included,
// as a prefix, and checks the option list separately.
const char kSynopsisElsewhere[] =
    "KIV.efi [-H|?] [-VER] [-EXP] [-VERBOSE] [-Y] [-P] [-LIST] [-I] [-F] \n"
    "        [-ERASE] [-VERIFY] [-D] [-DESC] [-BIOS] [-QX] [-GBE] [-PDR] [-EC] \n"
    "        [-SAVEMAC] [-SAVESXID] [-B] [-E] [-REWRITE] [-ADDRESS|A] [-LENGTH|L] \n"
    "        [-CVARS] [-ZADARO] [-U] [-O] [-IN] [-N] [-V] [-CLOSEMNF] [-GRESET] \n"
    "        [-PAGE] [-SPIBAR] [-R] [-VARS] [-COMMIT] [-HASHED] [-READFPF] \n"
    "        [-COMPAREFPF] [-FPFS] [-COMMITFPF] [-PROVHDCP] [-READHDCP] [-GETPID] \n"
    "        [-WRITETOKEN] [-ERASETOKEN] [-PROVKB] \n"
    "\n";

// The first seven write sequences name no platform-only region, so every platform lists them alike.
const std::string kFirstWriteSequences =
    "\n"
    " The parameters provided are supported in the following command-line sequences:\n"
    "\n"
    "  1. F<f>[NoVerify] [E] [LENGTH|L<length>] [ADDRESS|A<address>] [Y] \n"
    "     [P<file>] [VERBOSE[<file>]] [SAVEMAC] [SAVESXID] [PAGE] \n"
    "  2. F<f>[NoVerify] QX [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "  3. F<f>[NoVerify] BIOS [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "  4. F<f>[NoVerify] GBE [E] [Y] [P<file>] [VERBOSE[<file>]] [SAVEMAC] \n"
    "     [SAVESXID] [PAGE] \n"
    "  5. F<f>[NoVerify] DESC [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "  6. F<f>[NoVerify] PDR [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "  7. F<f>[NoVerify] EC [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n";

// On code 15 the three platform-only regions add entries 8 to 10, which pushes the REWRITE block
// to 11 to 20. The numbers count the sequences shown, right-aligned in three columns, and are not
// the sequence ids.
const std::string kWriteSequencesOnCode15 =
    kFirstWriteSequences +
    "  8. F<f>[NoVerify] YU [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "  9. F<f>[NoVerify] 10GBE [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 10. F<f>[NoVerify] 10GBE_UI [E] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 11. F<f>[NoVerify] REWRITE [LENGTH|L<length>] [ADDRESS|A<address>] [Y] \n"
    "     [P<file>] [VERBOSE[<file>]] [SAVEMAC] [SAVESXID] [PAGE] \n"
    " 12. F<f>[NoVerify] QX REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 13. F<f>[NoVerify] BIOS REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 14. F<f>[NoVerify] GBE REWRITE [Y] [P<file>] [VERBOSE[<file>]] \n"
    "     [SAVEMAC] [SAVESXID] [PAGE] \n"
    " 15. F<f>[NoVerify] DESC REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 16. F<f>[NoVerify] PDR REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 17. F<f>[NoVerify] EC REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 18. F<f>[NoVerify] YU REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 19. F<f>[NoVerify] 10GBE REWRITE [Y] [P<file>] [VERBOSE[<file>]] \n"
    "     [PAGE] \n"
    " 20. F<f>[NoVerify] 10GBE_UI REWRITE [Y] [P<file>] [VERBOSE[<file>]] \n"
    "     [PAGE] \n"
    "\n"
    " Using -EXP without any additional input will display examples of \n"
    " common command-line input.\n";

// With the platform-only sequences hidden, the REWRITE block is numbered from 8 with no gaps,
// because the numbering counts only the sequences actually listed.
const std::string kWriteSequencesElsewhere =
    kFirstWriteSequences +
    "  8. F<f>[NoVerify] REWRITE [LENGTH|L<length>] [ADDRESS|A<address>] [Y] \n"
    "     [P<file>] [VERBOSE[<file>]] [SAVEMAC] [SAVESXID] [PAGE] \n"
    "  9. F<f>[NoVerify] QX REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 10. F<f>[NoVerify] BIOS REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 11. F<f>[NoVerify] GBE REWRITE [Y] [P<file>] [VERBOSE[<file>]] \n"
    "     [SAVEMAC] [SAVESXID] [PAGE] \n"
    " 12. F<f>[NoVerify] DESC REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 13. F<f>[NoVerify] PDR REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    " 14. F<f>[NoVerify] EC REWRITE [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"
    "\n"
    " Using -EXP without any additional input will display examples of \n"
    " common command-line input.\n";

// Splits text at each newline. Text after the last newline is dropped and a trailing newline adds
// no empty element, but a blank line does; for example, "a\n\nb" gives {"a", ""}.
std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  // Each pass takes the text from Start up to the next newline, then moves Start just past that
  // newline; the loop stops when no newline remains.
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1) {
    Result.push_back(Text.substr(Start, End - Start));
  }
  return Result;
}

// "-?" is the second spelling of H. Parse captures everything printed, so the comparison covers
// the whole screen byte for byte.
TEST_F(CommandLine, UsageScreenOnPlatformCode15) {
  ASSERT_EQ(Parse({"-?"}), 3u);
  EXPECT_EQ(Screen, kUsageOnCode15);
}

// Elsewhere the platform-only regions leave the synopsis and the option list, and nothing else
// changes.
TEST_F(CommandLine, UsageScreenOnAnotherPlatform) {
  // Platform detection answers whatever code is in the record, so changing it after SetUp takes
  // effect for this Parse. "/H" also shows that the slash prefix is accepted like the dash.
  PendingSetPlatformCode(14);
  ASSERT_EQ(Parse({"/H"}), 3u);
  // compare returns 0 only when the screen begins with the whole expected synopsis; on failure the
  // streamed Screen shows the output that was actually printed.
  ASSERT_EQ(Screen.compare(0, strlen(kSynopsisElsewhere), kSynopsisElsewhere), 0) << Screen;

  std::vector<std::string> Expected;
  for (const std::string &Line : Lines(kUsageOnCode15)) {
    // rfind with position 0 tests whether a line starts with a prefix. "-10GBE" removes both the
    // -10GBE and -10GBE_UI lines, and the trailing space in "-YU " limits that match to the YU
    // option line. Synopsis lines start with spaces, so this filter never touches them.
    if (Line.rfind("-YU ", 0) == 0 || Line.rfind("-10GBE", 0) == 0) continue;
    Expected.push_back(Line);
  }
  std::vector<std::string> Shown = Lines(Screen);
  // The first eight lines on each side are the synopsis and its blank line. They differ by
  // wrapping and were already checked against kSynopsisElsewhere.
  Expected.erase(Expected.begin(), Expected.begin() + 8);
  Shown.erase(Shown.begin(), Shown.begin() + 8);
  EXPECT_EQ(Shown, Expected);
}

// -F requires a file value, so a bare -F is refused with result 0, and the same full usage screen
// is printed as for a help request.
TEST_F(CommandLine, RefusedCommandLineShowsTheSameUsageScreen) {
  ASSERT_EQ(Parse({"-F"}), 0u);
  EXPECT_EQ(Screen, kUsageOnCode15);
}

// -EXP with no further words returns 5 and prints a heading, then every example line up to the
// first empty slot, then a hint about passing parameters.
TEST_F(CommandLine, ExamplesAloneShowTheCommonCommandLines) {
  ASSERT_EQ(Parse({"-EXP"}), 5u);
  std::string Expected = " Below are examples of common command-line input:\n";
  // Each CommandLineText is indexed like a character array; an entry whose first character is NUL
  // ends the example list.
  for (const CommandLineText *Line = UsageExampleLines; (*Line)[0] != '\0'; Line++) {
    Expected += *Line;
  }
  Expected +=
      "\n Using -EXP followed by parameters (without - or / prefix) will display\n"
      " all supported command-line sequences with the parameters given. \n";
  EXPECT_EQ(Screen, Expected);
}

// Words after -EXP are option names without a prefix, matched without regard to case, so "f"
// selects the F option and lists every sequence that contains it.
TEST_F(CommandLine, ExamplesForAnOptionOnPlatformCode15) {
  ASSERT_EQ(Parse({"-EXP", "f"}), 5u);
  EXPECT_EQ(Screen, kWriteSequencesOnCode15);
}

// On platform code 7, the uppercase "F" after "/EXP" lists the same first seven sequences, but
// those naming YU, 10GBE or 10GBE_UI are left out and the rest are renumbered.
TEST_F(CommandLine, ExamplesForAnOptionElsewhereLeaveOutPlatformOnlyRegions) {
  PendingSetPlatformCode(7);
  ASSERT_EQ(Parse({"/EXP", "F"}), 5u);
  EXPECT_EQ(Screen, kWriteSequencesElsewhere);
}

// A sequence is listed only if it contains every named option, whether as a required or an
// optional option. Just one sequence holds GBE, SAVEMAC and REWRITE together, so it is numbered 1.
TEST_F(CommandLine, ExamplesForSeveralOptionsListOnlySequencesHoldingAll) {
  ASSERT_EQ(Parse({"-EXP", "gbe", "savemac", "REWRITE"}), 5u);
  EXPECT_EQ(Screen,
            "\n"
            " The parameters provided are supported in the following command-line sequences:\n\n"
            "  1. F<f>[NoVerify] GBE REWRITE [Y] [P<file>] [VERBOSE[<file>]] \n"
            "     [SAVEMAC] [SAVESXID] [PAGE] \n"
            "\n Using -EXP without any additional input will display examples of \n"
            " common command-line input.\n");
}

// An optional value is shown in brackets after the option name; CLOSEMNF's two optional words keep
// their own brackets inside that pair. SetUp is called again because the parser marks the tables
// it reads, and a second Parse in the same test must start from fresh tables.
TEST_F(CommandLine, ExamplesWithOptionalValuesAndWords) {
  ASSERT_EQ(Parse({"-EXP", "commitfpf"}), 5u);
  EXPECT_NE(Screen.find("  1. COMMITFPF[<name>] [VERBOSE[<file>]] [PAGE] \n"), std::string::npos);
  SetUp();
  ASSERT_EQ(Parse({"-EXP", "CLOSEMNF"}), 5u);
  EXPECT_NE(Screen.find("  1. CLOSEMNF[[NO] [PDR]] [Y] [P<file>] [VERBOSE[<file>]] [PAGE] \n"),
            std::string::npos);
}

TEST_F(CommandLine, ExamplesNeverShowHiddenOrUnofferedOptions) {
  const char kNone[] =
      "\n There are no valid command-line sequences with the parameters provided.\n";
  // Hidden options have empty help text, and they are not offered even when named in mixed or
  // lower case.
  for (const char *Word : {"QXALTDISABLE", "disableqx", "VerifyKB"}) {
    SetUp();
    ASSERT_EQ(Parse({"-EXP", Word}), 5u);
    EXPECT_EQ(Screen, kNone) << Word;
  }
  SetUp();
  PendingSetPlatformCode(14);
  // 10GBE_UI exists in the table but is not visible on code 14, so it matches no listed sequence.
  ASSERT_EQ(Parse({"-EXP", "10gbe_ui"}), 5u);
  EXPECT_EQ(Screen, kNone);
  SetUp();
  // No sequence contains both F and D, so two options that are each valid alone still give the "no
  // valid sequences" message.
  ASSERT_EQ(Parse({"-EXP", "f", "d"}), 5u);
  EXPECT_EQ(Screen, kNone);
}

TEST_F(CommandLine, ExamplesForAWordThatNamesNoOption) {
  // An unknown word produces error 47 naming that word, and the result is still 5, the
  // example-screen result.
  ASSERT_EQ(Parse({"-EXP", "f", "x"}), 5u);
  EXPECT_EQ(Screen, "\n\nError 47: The following Parameter is not a valid option: x \n");
  SetUp();
  // A dash is not stripped after -EXP, so "-y" is reported as an invalid option rather than
  // matched to Y.
  ASSERT_EQ(Parse({"-EXP", "f", "-y"}), 5u);  // words after -EXP carry no prefix
  EXPECT_NE(Screen.find("not a valid option: -y"), std::string::npos);
}

// More words than the list keeps are still checked, and cannot change the listing.
TEST_F(CommandLine, ExamplesWithMoreWordsThanTheListHolds) {
  std::vector<std::string> Words = {"-EXP"};
  // Forty repeated "f" words must give exactly the same listing as a single "f".
  for (int Word = 0; Word < 40; Word++) Words.push_back("f");
  ASSERT_EQ(Parse(Words), 5u);
  EXPECT_EQ(Screen, kWriteSequencesOnCode15);
  SetUp();
  // The invalid word comes 42nd, after all the repeats, and it must still be reported.
  Words.push_back("nothing");
  ASSERT_EQ(Parse(Words), 5u);
  EXPECT_NE(Screen.find("not a valid option: nothing"), std::string::npos);
}

}  // namespace
