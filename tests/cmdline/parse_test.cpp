// Command lines and what the parser makes of them: result, rule sequence and options record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cmdline_fixture.h"

namespace {

using cmdline_test::CommandLine;
using cmdline_test::Selected;

// Results that are not a chosen rule sequence: refused, help, examples, and a value too long for
// its field. Results for a chosen sequence are built with Selected.
constexpr ParseResult kInvalid = 0;
constexpr ParseResult kHelp = 3;
constexpr ParseResult kExamples = 5;
constexpr ParseResult kTooLong = 8;

// Lengths on either side of the file name limit: the FileName128 case is accepted, the FileName129
// case is refused and leaves FileName unchanged.
const std::string kName128(128, 'n');
const std::string kName129(129, 'n');

// Check runs only after the result has been compared. PlatformCode is passed to
// PendingSetPlatformCode before parsing; only the last two cases override the default of 15, using
// 14 and 7.
struct ParseCase {
  const char *Name;
  std::vector<std::string> Words;
  ParseResult Expected;
  void (*Check)();  // the options record afterwards, or none
  uint8_t PlatformCode = 15;
};

// Makes gtest print the case name, instead of the struct's bytes, when a parameterised case fails.
void PrintTo(const ParseCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Starting values of the options record: Operation 0, FileName holding the text "NULL", and Region
// 0. A refused line that reached the number checks must leave all three.
void Unchanged() {
  EXPECT_EQ(GlobalContext.Operation, 0u);
  EXPECT_STREQ(GlobalContext.FileName, "NULL");
  EXPECT_EQ(GlobalContext.Region, 0u);
}

// Words follow the program name. Numbers are decimal even with a leading zero ("08" gives 8,
// "0800" gives 800), hex needs 0x, and hex may carry leading zeros. Yet "04294967295" is refused,
// as is any value above 0xFFFFFFFF.
const ParseCase kCases[] = {
    {"NoArguments", {}, kInvalid, Unchanged},
    {"HelpDash", {"-h"}, kHelp, nullptr},
    {"HelpSlashQuestion", {"/?"}, kHelp, nullptr},
    {"HelpCapital", {"-H"}, kHelp, nullptr},
    {"HelpWithAnotherOption", {"-h", "-y"}, kInvalid, nullptr},
    {"ExamplesAlone", {"-EXP"}, kExamples, nullptr},
    {"ExamplesWithWords", {"/exp", "f", "bios"}, kExamples, nullptr},
    {"ExamplesFollowedByOption", {"-EXP", "-F", "a.bin"}, kInvalid, nullptr},
    {"Version", {"-VER"}, Selected(0), [] { EXPECT_EQ(GlobalContext.Operation, OPTION_VER); }},
    {"DecimalAddress",
     {"-a", "4096", "-f", "image.bin"},
     Selected(10),
     [] {
       // "4096" is read as decimal. -F leaves EngineOperation at 0, unlike -CLOSEMNF, which sets
       // it to 1.
       EXPECT_EQ(GlobalContext.StartAddress, 4096u);
       EXPECT_EQ(GlobalContext.Operation, OPTION_F);
       EXPECT_EQ(GlobalContext.EngineOperation, 0u);
       EXPECT_STREQ(GlobalContext.FileName, "image.bin");
     }},
    {"HexAddress",
     {"-ADDRESS", "0x1000", "-F", "image.bin"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 0x1000u); }},
    {"LeadingZeroIsDecimal",
     {"-F", "x", "-A", "08"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 8u); }},
    {"LeadingZeroHundreds",
     {"-F", "x", "-A", "0800"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 800u); }},
    {"LargestDecimal",
     {"-F", "x", "-A", "4294967295"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 0xFFFFFFFFu); }},
    {"LargestHex",
     {"-F", "x", "-A", "0xffffffff"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 0xFFFFFFFFu); }},
    {"LongHexBelowLargest",
     {"-F", "x", "-A", "0x00000000FFFFF000"},
     Selected(10),
     [] { EXPECT_EQ(GlobalContext.StartAddress, 0xFFFFF000u); }},
    {"DecimalTooLarge", {"-F", "x", "-A", "4294967296"}, kInvalid, Unchanged},
    {"HexTooLarge", {"-F", "x", "-A", "0x100000000"}, kInvalid, Unchanged},
    {"LargestWithLeadingZero", {"-F", "x", "-A", "04294967295"}, kInvalid, Unchanged},
    {"HexBadDigit", {"-F", "x", "-A", "0x1G"}, kInvalid, Unchanged},
    {"DecimalWithLetter", {"-F", "x", "-A", "12a"}, kInvalid, Unchanged},
    {"HexPrefixWithoutDigits", {"-F", "x", "-A", "0x"}, kInvalid, Unchanged},
    {"EmptyNumber", {"-F", "x", "-A", ""}, kInvalid, Unchanged},
    {"ZeroLength", {"-F", "x", "-L", "0"}, kInvalid, Unchanged},
    {"LengthAndAddress",
     {"-L", "0x2000", "-F", "x", "-A", "16"},
     Selected(10),
     [] {
       // -L takes hex just like -A. A zero length is refused in an earlier case.
       EXPECT_EQ(GlobalContext.Length, 0x2000u);
       EXPECT_EQ(GlobalContext.StartAddress, 16u);
     }},
    {"NoVerifyAfterFile",
     {"-F", "image.bin", "noverify"},
     Selected(10),
     [] {
       // "noverify" is accepted in any letter case, but only after the file name. Placed before
       // it, the case NoVerifyBeforeFile is refused.
       EXPECT_EQ(GlobalContext.NoVerify, 1u);
       EXPECT_STREQ(GlobalContext.FileName, "image.bin");
     }},
    {"NoVerifyMixedCase",
     {"/f", "image.bin", "NoVerify", "-y"},
     Selected(10),
     [] {
       EXPECT_EQ(GlobalContext.NoVerify, 1u);
       EXPECT_EQ(GlobalContext.Prompt, 0u);
     }},
    {"OptionAfterFileIsNoVerifyWord",
     {"-F", "image.bin", "-Y"},
     Selected(10),
     [] {
       // A "-Y" after the file name leaves NoVerify at 0 and Prompt at 0. Zero is the Prompt value
       // -Y gives elsewhere, such as in NoVerifyMixedCase.
       EXPECT_EQ(GlobalContext.NoVerify, 0u);
       EXPECT_EQ(GlobalContext.Prompt, 0u);
     }},
    {"NoVerifyBeforeFile", {"-F", "noverify", "image.bin"}, kInvalid, nullptr},
    {"OptionTakenAsFileName",
     {"-F", "-Y"},
     Selected(10),
     [] {
       // Here "-Y" is consumed as the file name, so Prompt keeps 1, its value when no -Y is seen.
       EXPECT_STREQ(GlobalContext.FileName, "-Y");
       EXPECT_EQ(GlobalContext.Prompt, 1u);
     }},
    {"FileMissing", {"-F"}, kInvalid, nullptr},
    {"FileNameKeepsItsCase",
     {"/f", "Image.BIN", "/bios"},
     Selected(12),
     [] {
       // Options are matched in any case, but the file name keeps its case. /bios gives Region 2
       // and moves the choice from sequence 10 to 12.
       EXPECT_STREQ(GlobalContext.FileName, "Image.BIN");
       EXPECT_EQ(GlobalContext.Region, 2u);
     }},
    {"FileName128",
     {"-F", kName128},
     Selected(10),
     [] { EXPECT_EQ(strlen(GlobalContext.FileName), 128u); }},
    {"FileName129",
     {"-F", kName129},
     kInvalid,
     [] { EXPECT_STREQ(GlobalContext.FileName, "NULL"); }},
    {"VerifyFileName129", {"-VERIFY", kName129}, kInvalid, nullptr},
    {"VerboseWithoutLogName",
     {"-VERBOSE", "-Y", "-F", "a.bin"},
     Selected(10),
     [] {
       // Right after -VERBOSE, a known option stays an option and the log name stays empty. The
       // next case shows an unknown option is taken as the log name instead.
       EXPECT_EQ(VerboseOption, 1u);
       EXPECT_STREQ(VerboseLogFileName, "");
       EXPECT_EQ(GlobalContext.Prompt, 0u);
     }},
    {"VerboseUnknownOptionBecomesLogName",
     {"-VERBOSE", "-Q", "-F", "a.bin"},
     Selected(10),
     [] { EXPECT_STREQ(VerboseLogFileName, "-Q"); }},
    {"VerboseLogName",
     {"-F", "a.bin", "-verbose", "run.log"},
     Selected(10),
     [] {
       // A log name of 126 characters fits. At 127, the parse answers kTooLong and leaves the name
       // empty; the part file limit is 254 against 255.
       EXPECT_EQ(VerboseOption, 1u);
       EXPECT_STREQ(VerboseLogFileName, "run.log");
     }},
    {"VerboseLogName126",
     {"-VERBOSE", std::string(126, 'v'), "-LIST"},
     Selected(1),
     [] { EXPECT_EQ(strlen(VerboseLogFileName), 126u); }},
    {"VerboseLogName127",
     {"-VERBOSE", std::string(127, 'v'), "-LIST"},
     kTooLong,
     [] { EXPECT_STREQ(VerboseLogFileName, ""); }},
    {"PartFile254",
     {"-P", std::string(254, 'p'), "-LIST"},
     Selected(1),
     [] { EXPECT_EQ(strlen(GlobalContext.PartFileName), 254u); }},
    {"PartFile255",
     {"-P", std::string(255, 'p'), "-LIST"},
     kTooLong,
     [] { EXPECT_STREQ(GlobalContext.PartFileName, ""); }},
    {"CloseMnfAlone",
     {"-CLOSEMNF"},
     Selected(8),
     [] {
       // -CLOSEMNF alone picks sequence 8 and sets EngineOperation to 1. It leaves Region and
       // CloseMnfNoReset at 0.
       EXPECT_EQ(GlobalContext.Operation, OPTION_CLOSEMNF);
       EXPECT_EQ(GlobalContext.EngineOperation, 1u);
       EXPECT_EQ(GlobalContext.Region, 0u);
       EXPECT_EQ(GlobalContext.CloseMnfNoReset, 0u);
     }},
    {"CloseMnfNo",
     {"-closemnf", "no"},
     Selected(8),
     [] { EXPECT_EQ(GlobalContext.CloseMnfNoReset, 1u); }},
    {"CloseMnfPdrNo",
     {"-CLOSEMNF", "PDR", "NO"},
     Selected(8),
     [] {
       // NO and PDR are accepted in either order. PDR sets Region 16. Repeating a word, adding a
       // third word, or using any other word is refused.
       EXPECT_EQ(GlobalContext.Region, 16u);
       EXPECT_EQ(GlobalContext.CloseMnfNoReset, 1u);
     }},
    {"CloseMnfNoPdr",
     {"-CLOSEMNF", "NO", "PDR", "-Y"},
     Selected(8),
     [] {
       // -Y still acts after the CLOSEMNF words.
       EXPECT_EQ(GlobalContext.Region, 16u);
       EXPECT_EQ(GlobalContext.CloseMnfNoReset, 1u);
       EXPECT_EQ(GlobalContext.Prompt, 0u);
     }},
    {"CloseMnfNoTwice", {"-CLOSEMNF", "NO", "no"}, kInvalid, nullptr},
    {"CloseMnfPdrTwice", {"-CLOSEMNF", "PDR", "PDR"}, kInvalid, nullptr},
    {"CloseMnfOtherWord", {"-CLOSEMNF", "YES"}, kInvalid, nullptr},
    {"CloseMnfThirdWord", {"-CLOSEMNF", "NO", "PDR", "NO"}, kInvalid, nullptr},
    {"GlobalReset",
     {"-GRESET"},
     Selected(9),
     [] {
       // -GRESET alone sets GresetDriveGpio; adding NO leaves it 0.
       EXPECT_EQ(GlobalContext.GresetDriveGpio, 1u);
       EXPECT_EQ(GlobalContext.Operation, OPTION_GRESET);
     }},
    {"GlobalResetNo",
     {"-GRESET", "NO"},
     Selected(9),
     [] { EXPECT_EQ(GlobalContext.GresetDriveGpio, 0u); }},
    {"OrderIsFree", {"-A", "0x1000", "-F", "image.bin"}, Selected(10), nullptr},
    {"Rewrite",
     {"-A", "0x1000", "-F", "image.bin", "-REWRITE"},
     Selected(55),
     [] {
       // Adding -REWRITE moves the choice from sequence 10 to 55 and keeps the address. Combining
       // -REWRITE with -E is refused.
       EXPECT_EQ(GlobalContext.Rewrite, 1u);
       EXPECT_EQ(GlobalContext.StartAddress, 0x1000u);
     }},
    {"RewriteWithNoErase", {"-F", "image.bin", "-E", "-REWRITE"}, kInvalid, nullptr},
    {"NoErase",
     {"-F", "image.bin", "-E", "-QX"},
     Selected(11),
     [] {
       // -E clears EraseBeforeWrite, and -QX selects Region 4.
       EXPECT_EQ(GlobalContext.EraseBeforeWrite, 0u);
       EXPECT_EQ(GlobalContext.Region, 4u);
     }},
    {"RegionRewrite",
     {"-REWRITE", "-F", "image.bin", "-10GBE_UI"},
     Selected(64),
     [] { EXPECT_EQ(GlobalContext.Region, 2048u); }},
    {"GbeKeepingMacAndIds",
     {"-SAVEMAC", "-SAVESXID", "-F", "gbe.bin", "-GBE"},
     Selected(13),
     [] {
       // -GBE selects Region 8 with both save switches set. Naming two region options is refused.
       EXPECT_EQ(GlobalContext.SaveMac, 1u);
       EXPECT_EQ(GlobalContext.SaveSxid, 1u);
       EXPECT_EQ(GlobalContext.Region, 8u);
     }},
    {"TwoRegions", {"-F", "image.bin", "-BIOS", "-GBE"}, kInvalid, nullptr},
    {"UpdateFromFile",
     {"-U", "-IN", "cfg.txt"},
     Selected(6),
     [] {
       // -IN picks sequence 6 and -N with -V picks sequence 7. Giving both an input file and a
       // name is refused.
       EXPECT_EQ(GlobalContext.InputFileGiven, 1u);
       EXPECT_STREQ(GlobalContext.InputFileName, "cfg.txt");
       EXPECT_EQ(GlobalContext.Operation, OPTION_U);
     }},
    {"UpdateByName",
     {"-U", "-N", "Name", "-V", "0x12"},
     Selected(7),
     [] {
       // The value is stored as text, "0x12", not as a number.
       EXPECT_STREQ(GlobalContext.VariableName, "Name");
       EXPECT_STREQ(GlobalContext.VariableValue, "0x12");
       EXPECT_EQ(GlobalContext.InputFileGiven, 0u);
     }},
    {"UpdateFileAndName", {"-U", "-IN", "cfg.txt", "-N", "x"}, kInvalid, nullptr},
    {"RepeatedFile", {"-F", "a.bin", "-F", "b.bin"}, kInvalid, nullptr},
    {"RepeatedSwitch", {"-Y", "-I", "-Y"}, kInvalid, nullptr},
    {"UnknownOption", {"-I", "-X"}, kInvalid, nullptr},
    {"BareWord", {"-I", "image.bin"}, kInvalid, nullptr},
    {"DashAlone", {"-I", "-"}, kInvalid, nullptr},
    {"OptionOf80Characters", {"-" + std::string(79, 'I')}, kInvalid, nullptr},
    {"ImageInfo",
     {"/i", "/Y", "/p", "parts.txt", "/page"},
     Selected(2),
     [] {
       // Slash prefixes and lower case work just like dashes.
       EXPECT_STREQ(GlobalContext.PartFileName, "parts.txt");
       EXPECT_EQ(PageOption, 1u);
       EXPECT_EQ(GlobalContext.Operation, OPTION_I);
     }},
    {"DumpToStdout",
     {"-D", "STDOUT", "-BIOS"},
     Selected(42),
     [] {
       // STDOUT is stored as a file name like any other.
       EXPECT_STREQ(GlobalContext.FileName, "STDOUT");
       EXPECT_EQ(GlobalContext.Operation, OPTION_D);
     }},
    {"EraseRange", {"-ERASE", "-A", "0x1000", "-L", "0x1000"}, Selected(20), nullptr},
    {"ZadaroOutput",
     {"-ZADARO", "-O", "out.cfg"},
     Selected(5),
     [] { EXPECT_STREQ(GlobalContext.OutputFileName, "out.cfg"); }},
    {"ReadVariable",
     {"-R", "Name", "-O", "out.bin", "-HASHED"},
     Selected(51),
     [] {
       // -R stores its name in ReadName and leaves Operation at 0.
       EXPECT_STREQ(GlobalContext.ReadName, "Name");
       EXPECT_STREQ(GlobalContext.OutputFileName, "out.bin");
       EXPECT_EQ(GlobalContext.Hashed, 1u);
       EXPECT_EQ(GlobalContext.Operation, 0u);
     }},
    {"QxAltDisable",
     {"-QXALTDISABLE", "1"},
     Selected(54),
     [] { EXPECT_EQ(GlobalContext.QxAltDisableValue, 1u); }},
    {"QxAltDisableOutOfRange", {"-QXALTDISABLE", "2"}, kInvalid, nullptr},
    {"DisableQx", {"-DISABLEQX"}, Selected(65), nullptr},
    {"CompareFpf",
     {"-COMPAREFPF", "Fuse", "-V", "1"},
     Selected(67),
     [] {
       // The fuse name goes into ReadName and the value into VariableValue, the same fields -R and
       // -V use.
       EXPECT_STREQ(GlobalContext.ReadName, "Fuse");
       EXPECT_STREQ(GlobalContext.VariableValue, "1");
     }},
    {"CommitFpfWithoutName",
     {"-COMMITFPF"},
     Selected(69),
     [] { EXPECT_EQ(GlobalContext.ReadName, nullptr); }},
    {"CommitFpfWithName",
     {"-COMMITFPF", "Fuse"},
     Selected(69),
     [] { EXPECT_STREQ(GlobalContext.ReadName, "Fuse"); }},
    {"ProvisionHdcp",
     {"-PROVHDCP", "key.bin", "cert.bin"},
     Selected(70),
     [] {
       // Both files are required. A certificate name of 129 characters is refused, just as a file
       // name of that length is.
       EXPECT_STREQ(GlobalContext.FileName, "key.bin");
       EXPECT_STREQ(GlobalContext.CertFileName, "cert.bin");
     }},
    {"ProvisionHdcpWithoutCertificate", {"-PROVHDCP", "key.bin"}, kInvalid, nullptr},
    {"ProvisionHdcpCertificate129", {"-PROVHDCP", "key.bin", kName129}, kInvalid, nullptr},
    {"Keybox", {"-PROVKB", "kb.enc"}, Selected(75), nullptr},
    {"VerifyKeyboxHidden", {"-VERIFYKB"}, Selected(76), nullptr},
    {"Token",
     {"-WRITETOKEN", "tok.bin"},
     Selected(73),
     [] { EXPECT_STREQ(GlobalContext.FileName, "tok.bin"); }},
    {"PlatformOnlyRegionElsewhere",
     {"-F", "image.bin", "-YU"},
     Selected(17),
     [] { EXPECT_EQ(GlobalContext.Region, 512u); },
     14},
    {"PlatformOnlyEraseElsewhere",
     {"-ERASE", "-10GBE"},
     Selected(28),
     [] { EXPECT_EQ(GlobalContext.Region, 1024u); },
     7},
};

class ParseCommandLines : public CommandLine, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseCommandLines, GiveTheExpectedResult) {
  const ParseCase &Case = GetParam();
  // Must come before Parse, because the two platform-only cases depend on the code in force while
  // parsing.
  PendingSetPlatformCode(Case.PlatformCode);
  EXPECT_EQ(Parse(Case.Words), Case.Expected);
  // The usage screen comes with every refusal but a value too long for its field.
  bool UsageShown = Screen.find("KIV.efi [-H|?]") != std::string::npos;
  // So help shows the usage screen too, while examples, kTooLong and every selection print none.
  EXPECT_EQ(UsageShown, Case.Expected == kInvalid || Case.Expected == kHelp) << Screen;
  if (Case.Check != nullptr) Case.Check();
}

// gtest requires each generated name to be non-empty, unique, and made only of letters, digits and
// underscores, so every Name must meet that.
INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// The upper 16 bits of Flags hold the argument's index, counting the program name as 0. So -Y is
// 1, image.bin is 3, noverify is 4, -A is 5 and 0x10 is 6.
TEST_F(CommandLine, OptionAndValuePositionsAreRecorded) {
  ASSERT_EQ(Parse({"-Y", "-F", "image.bin", "noverify", "-A", "0x10"}), Selected(10));
  EXPECT_EQ(ParameterList[OPTION_Y].Flags, (1u << 16) | PARAM_PRESENT);
  EXPECT_EQ(ParameterList[OPTION_F].Flags, (2u << 16) | PARAM_PRESENT);
  EXPECT_EQ(SubParameterList[1].Flags >> 16, 3u);
  EXPECT_EQ(SubParameterList[2].Flags >> 16, 4u);
  EXPECT_EQ(ParameterList[OPTION_ADDRESS].Flags >> 16, 5u);
  EXPECT_EQ(SubParameterList[5].Flags >> 16, 6u);
  // Pair 0 of sequence 10 is required and was seen. Pair 1 is optional and stayed unseen.
  EXPECT_EQ(RuleSequenceList[10].Pairs[0].Flags, PAIR_REQUIRED | PAIR_PRESENT);
  EXPECT_EQ(RuleSequenceList[10].Pairs[1].Flags, PAIR_OPTIONAL);
}

// The tool parses at most 256 arguments; a line that long names options more than once and
// fits no sequence, whatever stands at its end.
TEST_F(CommandLine, TwoHundredFiftySixArgumentsAreRefusedCleanly) {
  // 255 words plus the program name make 256 arguments. The -Y words fill argument positions 3 to
  // 255, and the last one's position, 255, is recorded.
  std::vector<std::string> Words = {"-F", "image.bin"};
  while (Words.size() < 255) Words.push_back("-Y");
  EXPECT_EQ(Parse(Words), kInvalid);
  EXPECT_NE(Screen.find("KIV.efi [-H|?]"), std::string::npos);
  EXPECT_EQ(ParameterList[OPTION_Y].Flags >> 16, 255u);
}

TEST_F(CommandLine, EmptyLineIsAcceptedOnlyWhenAllowed) {
  char Program[] = "KIV.efi";
  char *Argv[] = {Program, nullptr};
  // With argc 1 and a final argument of 1, an empty line is valid. Through the fixture's Parse,
  // the NoArguments case is refused.
  EXPECT_EQ(ParseCommandLine(1, Argv, RuleSequenceList, 1), PARSE_VALID);
}

// A value row serves one argument; the number rules store what the range check accepted.
TEST(RangeCompare, ReportsNumbersThatDoNotFit) {
  // A copy of row 5, which the positions test shows holds the -A value, so marking it present
  // below leaves the table alone. 0 is a fit, 2 is a number out of range, and 1 is not a number.
  SubParameterEntry Address = SubParameterList[5];
  EXPECT_EQ(CompareSubParam(Address, "0XFFFFFFFF"), 0);
  EXPECT_EQ(CompareSubParam(Address, "0x0FFFFFFFF"), 2);
  EXPECT_EQ(CompareSubParam(Address, "99999999999"), 2);
  EXPECT_EQ(CompareSubParam(Address, std::string(80, '1').c_str()), 2);
  EXPECT_EQ(CompareSubParam(Address, "-1"), 1);
  EXPECT_EQ(CompareSubParam(Address, " 1"), 1);
  // Once the row is marked present it accepts no further argument and answers 1, even for a valid
  // "1".
  Address.Flags |= SUBPARAM_PRESENT;
  EXPECT_EQ(CompareSubParam(Address, "1"), 1);
}

TEST(RuleExecution, StringThatDoesNotFitLeavesTheFieldAlone) {
  char Field[8] = "keep";
  const GlobalRule Rules[] = {{{.Variable = Field}, RULE_COPY_STRING, 0, sizeof Field, 0, {}}, {}};
  // In an 8-byte field, 7 characters answer 3 and leave "keep" untouched. 6 characters fit and
  // answer 0. A null argument answers 1.
  EXPECT_EQ(UpdateGlobalEntry(Rules, "1234567", 1, 1, nullptr), 3);
  EXPECT_STREQ(Field, "keep");
  EXPECT_EQ(UpdateGlobalEntry(Rules, "123456", 1, 1, nullptr), 0);
  EXPECT_STREQ(Field, "123456");
  EXPECT_EQ(UpdateGlobalEntry(Rules, nullptr, 1, 1, nullptr), 1);
}

TEST(RuleExecution, SizedStoresAndSkippedBits) {
  // The 0xAA patterns show exactly which bytes and bits each store writes.
  uint32_t Wide = 0xAAAAAAAA;
  uint16_t Half = 0xAAAA;
  uint8_t Byte = 0xAA;
  const GlobalRule Rules[] = {
      {{.Variable = &Wide}, RULE_SET_NUMBER, 0, 4, 0, {}},
      {{.Variable = &Half}, RULE_SET_NUMBER | RULE_CONTINUE, 0, 2, 0, {}},
      {{.Variable = &Byte}, RULE_SET_BIT | RULE_CONTINUE, 3, 1, 0, {}},
      {{.Variable = &Byte}, RULE_SET_BIT | RULE_CONTINUE, 8, 1, 0, {}},  // beyond the byte
      {},
  };
  // One parse feeds the whole chain joined by RULE_CONTINUE. The 2-byte store keeps 0x5678, bit 3
  // gives 0x08, and bit 8 lies beyond the 1-byte width, so it changes nothing.
  EXPECT_EQ(UpdateGlobalEntry(Rules, "0x12345678", 0, 0, nullptr), 0);
  EXPECT_EQ(Wide, 0x12345678u);
  EXPECT_EQ(Half, 0x5678u);
  EXPECT_EQ(Byte, 0x08u);  // assigned, not OR-ed

  const GlobalRule OddSize[] = {{{.Variable = &Wide}, RULE_FORCE_VALUE, 0, 3, 9, {}},
                                {{.Variable = &Wide}, RULE_SET_BIT | RULE_CONTINUE, 0, 8, 0, {}},
                                {}};
  Wide = 5;
  // A width of 3 answers 1 and leaves Wide at 5.
  EXPECT_EQ(UpdateGlobalEntry(OddSize, nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(Wide, 5u);
}

}  // namespace

namespace {

// A number may fall in any of a chain of ranges; inverted bounds are a table fault.
TEST(RangeCompare, ChainedRangesAndInvertedBounds) {
  // Kind 0x80 links a range to the next one, so Chained accepts 1–5 or 10–20 ("0x0F" is 15).
  // Single checks only its first range.
  const RangeEntry Chained[] = {{RANGE_KIND, 1, 5}, {RANGE_KIND | 0x80, 10, 20}, {0, 0, 0}};
  const RangeEntry Single[] = {{RANGE_KIND, 1, 5}, {RANGE_KIND, 10, 20}, {0, 0, 0}};
  // With bounds 5 to 1, the range accepts nothing, not even 3 or 5.
  const RangeEntry Inverted[] = {{RANGE_KIND, 5, 1}, {0, 0, 0}};
  struct Case {
    const RangeEntry *Ranges;
    const char *Argument;
    int32_t Expected;
  };
  const Case Cases[] = {
      {Chained, "3", 0},    {Chained, "0x0F", 0}, {Chained, "20", 0}, {Chained, "7", 1},
      {Chained, "21", 1},   {Chained, "0", 1},    {Single, "3", 0},   {Single, "15", 1},
      {Inverted, "3", 1},   {Inverted, "5", 1},
  };
  for (const Case &Each : Cases) {
    SubParameterEntry Row = {nullptr, {.Ranges = Each.Ranges}, SUBPARAM_RANGE, "<n>"};
    EXPECT_EQ(CompareSubParam(Row, Each.Argument), Each.Expected) << Each.Argument;
  }
  SubParameterEntry NoList = {nullptr, {.Ranges = nullptr}, SUBPARAM_RANGE, "<n>"};
  // A null range list answers 1, as does a row without SUBPARAM_RANGE.
  EXPECT_EQ(CompareSubParam(NoList, "1"), 1);
  SubParameterEntry NoKind = {nullptr, {.Ranges = Chained}, SUBPARAM_REQUIRED, "<n>"};
  EXPECT_EQ(CompareSubParam(NoKind, "1"), 1);
}

int32_t CallbackCalls;
uint32_t CallbackIndex;
// Answers 42 so the test can tell the callback's code apart from the function's own 0 and 1.
int32_t RefuseWith42(uint32_t Index, char **) {
  CallbackCalls++;
  CallbackIndex = Index;
  return 42;
}

// A list ends at its first rule without a continuation or without a target, and a refusing
// callback ends it with its own code.
TEST(RuleExecution, ListBoundariesAndCallbacks) {
  uint32_t First = 0, Second = 0;
  const GlobalRule Refusing[] = {
      {{.Callback = RefuseWith42}, RULE_CALLBACK, 0, 0, 0, {}},
      {{.Variable = &First}, RULE_FORCE_VALUE | RULE_CONTINUE, 0, 4, 7, {}},
      {}};
  CallbackCalls = 0;
  // The callback's 42 ends the list, so the forced value never reaches First. It is called once
  // and receives 5, the fourth argument.
  EXPECT_EQ(UpdateGlobalEntry(Refusing, "x", 3, 5, nullptr), 42);
  EXPECT_EQ(CallbackCalls, 1);
  EXPECT_EQ(CallbackIndex, 5u);  // the callback gets the argument index
  EXPECT_EQ(First, 0u);

  const GlobalRule Separate[] = {{{.Variable = &First}, RULE_FORCE_VALUE, 0, 4, 7, {}},
                                 {{.Variable = &Second}, RULE_FORCE_VALUE, 0, 4, 8, {}},
                                 {}};
  // The second rule has no RULE_CONTINUE, so it starts another list and is not run.
  EXPECT_EQ(UpdateGlobalEntry(Separate, nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(First, 7u);
  EXPECT_EQ(Second, 0u);  // no continuation: another list

  const GlobalRule Targetless[] = {
      {{.Variable = &First}, RULE_FORCE_VALUE, 0, 4, 9, {}},
      {{.Callback = nullptr}, RULE_CALLBACK | RULE_CONTINUE, 0, 0, 0, {}},
      {{.Variable = &Second}, RULE_FORCE_VALUE | RULE_CONTINUE, 0, 4, 9, {}},
      {}};
  // The null-callback row ends the list even though it carries RULE_CONTINUE, so Second stays 0.
  EXPECT_EQ(UpdateGlobalEntry(Targetless, nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(First, 9u);
  EXPECT_EQ(Second, 0u);

  const GlobalRule Empty[] = {{}};
  EXPECT_EQ(UpdateGlobalEntry(Empty, nullptr, 0, 0, nullptr), 0);
  // An empty list answers 0, while a null list answers 1.
  EXPECT_EQ(UpdateGlobalEntry(nullptr, nullptr, 0, 0, nullptr), 1);
}

TEST(RuleExecution, ForcedTextAndEnumIndex) {
  char Text[6] = "xxxxx";
  uint16_t Index = 0xFFFF;
  GlobalRule Rules[] = {{{.Variable = Text}, RULE_FORCE_TEXT, 0, sizeof Text, 0, {}},
                        {{.Variable = &Index}, RULE_ENUM | RULE_CONTINUE, 0, 2, 0, {}},
                        {}};
  // Rules is not const so that its Text can be filled in. The forced text is copied, and the enum
  // store writes the third argument, 33, into the 2-byte Index.
  strcpy(Rules[0].Text, "abc");
  EXPECT_EQ(UpdateGlobalEntry(Rules, nullptr, 33, 0, nullptr), 0);
  EXPECT_STREQ(Text, "abc");
  EXPECT_EQ(Index, 33u);
}

TEST(LinkedStrings, AlternativesAndCase) {
  struct Case {
    const char *Syntax;
    const char *Input;
    uint32_t CaseSensitive;
    int32_t Expected;
  };
  // '|' separates alternatives, and only whole words match, so "ADDR" fails. Case is ignored
  // unless the flag is 1. "NO PDR" matches "pdr" but not the whole "NO PDR", and an empty syntax
  // matches nothing.
  const Case Cases[] = {
      {"ADDRESS|A", "a", 0, 0},     {"ADDRESS|A", "address", 0, 0}, {"ADDRESS|A", "ADDR", 0, 1},
      {"ADDRESS|A", "a", 1, 1},     {"ADDRESS|A", "A", 1, 0},       {"NO PDR", "pdr", 0, 0},
      {"NO PDR", "NO PDR", 0, 1},   {"", "", 0, 1},                 {"H|?", "?", 0, 0},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(CompareLinkedStrings(Each.Syntax, Each.Input, Each.CaseSensitive), Each.Expected)
        << Each.Syntax << " / " << Each.Input << " / " << Each.CaseSensitive;
  }
}

// An option marked MULTI takes no value and must be followed by another option or nothing.
TEST_F(CommandLine, MultiOptionMustBeFollowedByAnOption) {
  ParameterList[OPTION_Y].Flags |= PARAM_MULTI;
  EXPECT_EQ(Parse({"-I", "-Y", "-PAGE"}), Selected(2));
  // SetUp restores the tables Parse changed, so PARAM_MULTI must be set again before each parse.
  SetUp();
  ParameterList[OPTION_Y].Flags |= PARAM_MULTI;
  EXPECT_EQ(Parse({"-I", "-Y"}), Selected(2));
  SetUp();
  ParameterList[OPTION_Y].Flags |= PARAM_MULTI;
  // A word after the MULTI -Y refuses the line and leaves -Y unmarked.
  EXPECT_EQ(Parse({"-Y", "word", "-I"}), kInvalid);
  EXPECT_EQ(ParameterList[OPTION_Y].Flags & PARAM_PRESENT, 0u);
}

// Faults in the tables end the parse as an invalid command line.
TEST_F(CommandLine, TableFaultsRefuseTheCommandLine) {
  // Pointing sequence 2's second pair at the end row refuses -I, the option that alone selects
  // sequence 2.
  RuleSequenceList[2].Pairs[1].ParamIndex = PARAMETER_ROWS - 1;  // the end row
  EXPECT_EQ(Parse({"-I"}), kInvalid);

  SetUp();
  int32_t Id = 0;
  // Marks -I as present at argument position 1 by hand, so the verification can run without Parse.
  ParameterList[OPTION_I].Flags |= PARAM_PRESENT | (1u << ARG_INDEX_SHIFT);
  ASSERT_EQ(VerifyRuleSequences(&Id, 1, ParameterList, RuleSequenceList), 0);
  EXPECT_EQ(Id, 2);
  char Program[] = "KIV.efi", Info[] = "-I";
  char *Argv[] = {Program, Info, nullptr};
  // A sequence id of 99 is outside the table and answers 1. Sequence 2 answers 0 and records
  // OPTION_I.
  EXPECT_EQ(UpdateGlobalContext(99, Argv, ParameterList, RuleSequenceList), 1);
  EXPECT_EQ(UpdateGlobalContext(2, Argv, ParameterList, RuleSequenceList), 0);
  EXPECT_EQ(GlobalContext.Operation, OPTION_I);

  SetUp();
  // A -P whose value row is the end row refuses the whole line.
  ParameterList[OPTION_P].SubParamIndex = SUBPARAMETER_ROWS - 1;  // the end row
  EXPECT_EQ(Parse({"-I", "-P", "parts.txt"}), kInvalid);
}

}  // namespace
