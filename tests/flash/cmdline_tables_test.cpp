// Invariants of the command-line tables and a sample of exact rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/flash/cmdline_fixture.h"

namespace {

using cmdline_test::CommandLine;

// Splits an option name into its spellings at '|' and ' ' and uppercases each one, skipping empty
// pieces; "ADDRESS|A" gives {"ADDRESS", "A"} and "H|?" gives {"H", "?"}.
std::vector<std::string> Alternatives(const char *Name) {
  std::vector<std::string> Spellings;
  std::string Spelling;
  for (const char *Ch = Name;; Ch++) {
    if (*Ch == '|' || *Ch == ' ' || *Ch == '\0') {
      if (!Spelling.empty()) Spellings.push_back(Spelling);
      Spelling.clear();
      if (*Ch == '\0') break;
    } else {
      // The cast to unsigned char keeps toupper defined for characters with the high bit set.
      Spelling += static_cast<char>(toupper(static_cast<unsigned char>(*Ch)));
    }
  }
  return Spellings;
}

// Row 0 is an empty end-flagged placeholder, rows 1 to 56 are the options and row 57 ends the
// table. FindParamRange returns 0 and reports 56 as the last option row.
TEST(CommandLineTables, OptionTableHasDummyRowFiftySixOptionsAndEndRow) {
  ASSERT_EQ(PARAMETER_ROWS, 58u);
  EXPECT_EQ(ParameterList[0].Flags, PARAM_END);
  EXPECT_STREQ(ParameterList[0].Name, "");
  EXPECT_EQ(ParameterList[57].Flags, PARAM_END);
  EXPECT_STREQ(ParameterList[57].Name, "");
  uint32_t Last = 0;
  ASSERT_EQ(FindParamRange(ParameterList, &Last), 0);
  EXPECT_EQ(Last, 56u);

  std::set<std::string> Seen;
  for (uint32_t Row = 1; Row <= 56; Row++) {
    const ParameterEntry &Option = ParameterList[Row];
    SCOPED_TRACE(Option.Name);
    // As built, no option row carries the marks the parser sets at run time, an end flag or case
    // sensitivity, which is why the fixture restores the tables before each test.
    EXPECT_EQ(Option.Flags & (PARAM_END | PARAM_PRESENT | PARAM_MULTI | PARAM_CASE_SENSITIVE), 0u);
    // Each name must end with a NUL inside its fixed-size array.
    EXPECT_LT(strnlen(Option.Name, sizeof Option.Name), sizeof Option.Name);
    ASSERT_NE(Option.HelpText, nullptr);
    EXPECT_GE(Option.SubParamIndex, 0);
    // The value index must fall within rows 0 to 25 of the value table.
    EXPECT_LE(Option.SubParamIndex, 25);
    // Uniqueness is checked after uppercasing and across all alternatives, so no typed word can
    // match two options.
    for (const std::string &Spelling : Alternatives(Option.Name)) {
      EXPECT_TRUE(Seen.insert(Spelling).second) << "spelling used twice: " << Spelling;
    }
  }
}

TEST(CommandLineTables, OptionRowsSample) {
  const ParameterEntry &F = ParameterList[OPTION_F];
  EXPECT_STREQ(F.Name, "F");
  EXPECT_EQ(F.SubParamIndex, 1);
  EXPECT_STREQ(F.HelpText, "Load binary file into flash.  \"NoVerify\" skips verify.");
  EXPECT_STREQ(ParameterList[OPTION_ADDRESS].Name, "ADDRESS|A");
  EXPECT_STREQ(ParameterList[OPTION_HELP].Name, "H|?");
  EXPECT_STREQ(ParameterList[OPTION_CLOSEMNF].HelpText,
               "End of Manufacturing. Details on NO & PDR use -exp option.");
  EXPECT_STREQ(ParameterList[OPTION_10GBE_UI].HelpText,
               "Load/verify/dump Lorvik Uplink Initialization ROM region.");
  // These three options have empty help text, which keeps them off the usage screen and out of
  // -EXP listings.
  for (uint32_t Hidden : {OPTION_QXALTDISABLE, OPTION_DISABLEQX, OPTION_VERIFYKB}) {
    EXPECT_STREQ(ParameterList[Hidden].HelpText, "") << ParameterList[Hidden].Name;
  }
  for (uint32_t Row = 1; Row <= 56; Row++) {
    // Only YU, 10GBE and 10GBE_UI hide their sequences and use IsPlatformCode15 for visibility;
    // every other option has flags 0 and no visibility check.
    bool PlatformOnly = Row == OPTION_YU || Row == OPTION_10GBE || Row == OPTION_10GBE_UI;
    EXPECT_EQ(ParameterList[Row].Flags, PlatformOnly ? PARAM_HIDE_SEQUENCES : 0u) << Row;
    EXPECT_EQ(ParameterList[Row].Visible, PlatformOnly ? IsPlatformCode15 : nullptr) << Row;
  }
}

// Rows 0 and 26 are end markers, and FindSubParamRange reports 25 as the last value row.
TEST(CommandLineTables, ValueTableRowsAreWellFormed) {
  ASSERT_EQ(SUBPARAMETER_ROWS, 27u);
  EXPECT_EQ(SubParameterList[0].Flags, SUBPARAM_END);
  EXPECT_EQ(SubParameterList[26].Flags, SUBPARAM_END);
  uint32_t Last = 0;
  ASSERT_EQ(FindSubParamRange(SubParameterList, &Last), 0);
  EXPECT_EQ(Last, 25u);
  for (uint32_t Row = 1; Row <= 25; Row++) {
    const SubParameterEntry &Value = SubParameterList[Row];
    SCOPED_TRACE(Row);
    uint32_t Kinds = Value.Flags & (SUBPARAM_FIXED | SUBPARAM_RANGE | SUBPARAM_OPEN);
    // Each value row has exactly one kind: a fixed word list, a numeric range, or an open value.
    EXPECT_TRUE(Kinds == SUBPARAM_FIXED || Kinds == SUBPARAM_RANGE || Kinds == SUBPARAM_OPEN);
    EXPECT_NE(Value.GlobalRules, nullptr);
    if (Kinds == SUBPARAM_FIXED) {
      ASSERT_NE(Value.Words.Fixed, nullptr);
      EXPECT_NE(Value.Words.Fixed[0][0], '\0');
    }
    if (Kinds == SUBPARAM_RANGE) {
      ASSERT_NE(Value.Words.Ranges, nullptr);
      // A range list holds one range entry followed by a terminating entry of kind 0.
      EXPECT_EQ(Value.Words.Ranges[0].Kind, RANGE_KIND);
      EXPECT_EQ(Value.Words.Ranges[1].Kind, 0u);
    }
    if (Kinds == SUBPARAM_OPEN) {
      EXPECT_EQ(Value.Words.Fixed, nullptr);
    }
    if (Value.Flags & SUBPARAM_MULTIPLE) {
      // A row flagged MULTIPLE continues in the row after it, so the last value row cannot carry
      // that flag.
      EXPECT_LT(Row, 25u);
    }
    EXPECT_EQ(Value.Flags & (SUBPARAM_PRESENT | SUBPARAM_CASE_SENSITIVE | SUBPARAM_END), 0u);
  }
  // The chains: a file with an optional "NoVerify", two CLOSEMNF words, key and certificate.
  EXPECT_EQ(SubParameterList[1].Flags, SUBPARAM_OPEN | SUBPARAM_REQUIRED | SUBPARAM_MULTIPLE);
  // Row 1 (the F file) chains to row 2, the optional NOVERIFY word; row 15 chains to row 16 in the
  // same way for CLOSEMNF's NO and PDR.
  EXPECT_STREQ(SubParameterList[1].UsageText, "<f>[NoVerify]");
  EXPECT_STREQ(SubParameterList[2].Words.Fixed[0], "NOVERIFY");
  EXPECT_EQ(SubParameterList[15].Flags, SUBPARAM_FIXED | SUBPARAM_MULTIPLE);
  EXPECT_STREQ(SubParameterList[15].UsageText, "[NO] [PDR]");
  EXPECT_STREQ(SubParameterList[16].Words.Fixed[1], "PDR");
  EXPECT_STREQ(SubParameterList[20].UsageText, "<xxkey.bin><xxcert.bin>");
  EXPECT_EQ(SubParameterList[12].Flags, SUBPARAM_OPEN);
  EXPECT_EQ(SubParameterList[19].Flags, SUBPARAM_OPEN);
  EXPECT_EQ(SubParameterList[6].Words.Ranges[0].RangeMin, 1u);
  EXPECT_EQ(SubParameterList[18].Words.Ranges[0].RangeMax, 1u);
  EXPECT_STREQ(SubParameterList[25].UsageText, "<encrypted file>");
}

// Ids are stored as 0 to 19, then 55 to 64, then 20 to 54, then 65 to 76, for 77 sequences in all.
// Listings follow this stored order, not the id order.
TEST(CommandLineTables, RuleSequenceTableHoldsEveryIdOnceInItsOrder) {
  std::vector<uint32_t> Expected;
  for (uint32_t Id = 0; Id <= 19; Id++) Expected.push_back(Id);
  for (uint32_t Id = 55; Id <= 64; Id++) Expected.push_back(Id);
  for (uint32_t Id = 20; Id <= 54; Id++) Expected.push_back(Id);
  for (uint32_t Id = 65; Id <= 76; Id++) Expected.push_back(Id);
  ASSERT_EQ(Expected.size(), 77u);

  std::vector<uint32_t> Ids;
  uint32_t Row = 0;
  // The table ends at the first row whose first pair carries PAIR_END.
  for (; !(RuleSequenceList[Row].Pairs[0].Flags & PAIR_END); Row++) {
    const RuleSequence &Sequence = RuleSequenceList[Row];
    Ids.push_back(Sequence.Id);
    uint32_t Required = 0;
    std::set<uint32_t> Options;
    uint32_t Pair = 0;
    for (; !(Sequence.Pairs[Pair].Flags & PAIR_END); Pair++) {
      uint32_t Option = Sequence.Pairs[Pair].ParamIndex;
      EXPECT_GE(Option, 1u);
      EXPECT_LE(Option, 56u);
      EXPECT_NE(Option, OPTION_HELP);
      EXPECT_NE(Option, OPTION_EXP);
      // No option may appear twice in one sequence, and every sequence needs at least one required
      // option.
      EXPECT_TRUE(Options.insert(Option).second) << "option twice in sequence " << Sequence.Id;
      EXPECT_TRUE(Sequence.Pairs[Pair].Flags == PAIR_REQUIRED ||
                  Sequence.Pairs[Pair].Flags == PAIR_OPTIONAL);
      Required += Sequence.Pairs[Pair].Flags == PAIR_REQUIRED;
    }
    EXPECT_EQ(Sequence.Pairs[Pair].ParamIndex, 0u);
    EXPECT_GE(Required, 1u) << Sequence.Id;
  }
  EXPECT_EQ(Ids, Expected);
  EXPECT_EQ(Row, 77u);
  // The end row carries id 77, one past the last real id.
  EXPECT_EQ(RuleSequenceList[77].Id, 77u);
  EXPECT_EQ(RuleSequenceList[77].Pairs[0].ParamIndex, 0u);

  // Two samples in full.
  const RuleSequence &Write = RuleSequenceList[10];
  // Row 10 holds id 10 because ids 0 to 19 come first. These pairs match sequence 1 in the F
  // listing.
  const uint32_t WritePairs[][2] = {{OPTION_F, PAIR_REQUIRED},
                                    {OPTION_E, PAIR_OPTIONAL},
                                    {OPTION_LENGTH, 0},
                                    {OPTION_ADDRESS, 0},
                                    {OPTION_Y, 0},
                                    {OPTION_P, 0},
                                    {OPTION_VERBOSE, 0},
                                    {OPTION_SAVEMAC, 0},
                                    {OPTION_SAVESXID, 0},
                                    {OPTION_PAGE, 0},
                                    {0, PAIR_END}};
  EXPECT_EQ(Write.Id, 10u);
  for (uint32_t Pair = 0; Pair < 11; Pair++) {
    EXPECT_EQ(Write.Pairs[Pair].ParamIndex, WritePairs[Pair][0]) << Pair;
    EXPECT_EQ(Write.Pairs[Pair].Flags, WritePairs[Pair][1]) << Pair;
  }
  // Row 39 is reached after 20 rows for ids 0 to 19, 10 for ids 55 to 64 and 9 for ids 20 to 28,
  // so it holds id 29.
  const RuleSequence &EraseTenGbeUi = RuleSequenceList[39];  // after 0-19, 55-64, 20-28
  EXPECT_EQ(EraseTenGbeUi.Id, 29u);
  EXPECT_EQ(EraseTenGbeUi.Pairs[0].ParamIndex, OPTION_ERASE);
  EXPECT_EQ(EraseTenGbeUi.Pairs[1].ParamIndex, OPTION_10GBE_UI);
  EXPECT_EQ(EraseTenGbeUi.Pairs[1].Flags, PAIR_REQUIRED);
}

// What each option's own rules write.
struct OptionEffect {
  // The option row whose own rules are run.
  uint32_t Option;
  // The global variable those rules are expected to write.
  uint32_t *Field;
  // The value that variable must hold afterwards.
  uint32_t Value;
};

TEST_F(CommandLine, OptionRulesWriteTheirFields) {
  const OptionEffect Effects[] = {
      {OPTION_VER, &GlobalContext.Operation, OPTION_VER},
      {OPTION_VERBOSE, &VerboseOption, 1},
      {OPTION_Y, &GlobalContext.Prompt, 0},
      {OPTION_DESC, &GlobalContext.Region, 1},
      {OPTION_BIOS, &GlobalContext.Region, 2},
      {OPTION_QX, &GlobalContext.Region, 4},
      {OPTION_GBE, &GlobalContext.Region, 8},
      {OPTION_PDR, &GlobalContext.Region, 16},
      {OPTION_EC, &GlobalContext.Region, 256},
      {OPTION_YU, &GlobalContext.Region, 512},
      {OPTION_10GBE, &GlobalContext.Region, 1024},
      {OPTION_10GBE_UI, &GlobalContext.Region, 2048},
      {OPTION_SAVEMAC, &GlobalContext.SaveMac, 1},
      {OPTION_SAVESXID, &GlobalContext.SaveSxid, 1},
      {OPTION_E, &GlobalContext.EraseBeforeWrite, 0},
      {OPTION_REWRITE, &GlobalContext.Rewrite, 1},
      {OPTION_PAGE, &PageOption, 1},
      {OPTION_HASHED, &GlobalContext.Hashed, 1},
  };
  // Each field is first set to 77 so that a rule which writes nothing is caught. The rules are run
  // alone, with no value words and no other table.
  for (const OptionEffect &Effect : Effects) {
    *Effect.Field = 77;
    ASSERT_EQ(UpdateGlobalEntry(ParameterList[Effect.Option].GlobalRules, nullptr, Effect.Option, 0,
                                nullptr),
              0);
    EXPECT_EQ(*Effect.Field, Effect.Value) << ParameterList[Effect.Option].Name;
  }

  const uint32_t Flash[] = {OPTION_LIST,      OPTION_I,      OPTION_F,          OPTION_ERASE,
                            OPTION_VERIFY,    OPTION_D,      OPTION_B,          OPTION_GRESET,
                            OPTION_DISABLEQX, OPTION_GETPID, OPTION_WRITETOKEN, OPTION_ERASETOKEN};
  const uint32_t Engine[] = {OPTION_CVARS,   OPTION_ZADARO,     OPTION_U,    OPTION_CLOSEMNF,
                             OPTION_READFPF, OPTION_COMPAREFPF, OPTION_FPFS, OPTION_COMMITFPF};
  // Each flash operation stores its own option index in Operation and clears EngineOperation,
  // which is first set to 7 so that the clearing can be seen.
  for (uint32_t Option : Flash) {
    GlobalContext.EngineOperation = 7;
    ASSERT_EQ(UpdateGlobalEntry(ParameterList[Option].GlobalRules, nullptr, Option, 0, nullptr), 0);
    EXPECT_EQ(GlobalContext.Operation, Option);
    EXPECT_EQ(GlobalContext.EngineOperation, 0u) << ParameterList[Option].Name;
  }
  // Each engine operation stores its own option index and sets EngineOperation to 1.
  for (uint32_t Option : Engine) {
    ASSERT_EQ(UpdateGlobalEntry(ParameterList[Option].GlobalRules, nullptr, Option, 0, nullptr), 0);
    EXPECT_EQ(GlobalContext.Operation, Option);
    EXPECT_EQ(GlobalContext.EngineOperation, 1u) << ParameterList[Option].Name;
  }
  // These options write nothing of their own when selected.
  for (uint32_t Option :
       {OPTION_HELP, OPTION_EXP, OPTION_P, OPTION_ADDRESS, OPTION_LENGTH, OPTION_O, OPTION_IN,
        OPTION_N, OPTION_V, OPTION_SPIBAR, OPTION_R, OPTION_VARS, OPTION_COMMIT,
        OPTION_QXALTDISABLE, OPTION_PROVHDCP, OPTION_READHDCP, OPTION_PROVKB, OPTION_VERIFYKB}) {
    EXPECT_EQ(ParameterList[Option].GlobalRules, nullptr) << ParameterList[Option].Name;
  }
}

// Every sequence reaches an action of main: the special operations by id, VER by its banner,
// the rest through the option index that main maps to a command.
TEST_F(CommandLine, EverySequenceReachesAnActionOfMain) {
  // Special holds sequence ids, while Mapped holds the option indices that Operation can take, so
  // the two sets are in different number spaces.
  const std::set<uint32_t> Special = {50, 51, 52, 53, 54, 70, 71, 75, 76};
  const std::set<uint32_t> Mapped = {7,  8,  9,  10, 11, 12, 24, 29, 30, 31,
                                     36, 37, 45, 46, 47, 48, 49, 52, 53, 54};
  std::set<uint32_t> Ids;
  for (uint32_t Row = 0; !(RuleSequenceList[Row].Pairs[0].Flags & PAIR_END); Row++) {
    const RuleSequence &Sequence = RuleSequenceList[Row];
    Ids.insert(Sequence.Id);
    // Operation is reset for each sequence so that one sequence's result cannot carry into the
    // next.
    GlobalContext.Operation = 0;
    for (uint32_t Pair = 0; !(Sequence.Pairs[Pair].Flags & PAIR_END); Pair++) {
      uint32_t Option = Sequence.Pairs[Pair].ParamIndex;
      // Options without rules are skipped because they write nothing.
      if (ParameterList[Option].GlobalRules == nullptr) continue;
      UpdateGlobalEntry(ParameterList[Option].GlobalRules, nullptr, Option, 0, nullptr);
    }
    SCOPED_TRACE(Sequence.Id);
    if (Special.count(Sequence.Id)) {
      EXPECT_EQ(GlobalContext.Operation, 0u);
    } else if (Sequence.Id == 0) {
      EXPECT_EQ(GlobalContext.Operation, OPTION_VER);
    } else {
      EXPECT_EQ(Mapped.count(GlobalContext.Operation), 1u) << GlobalContext.Operation;
    }
  }
  // Each special id and id 0 must actually occur in the table, so the branches above are
  // exercised.
  for (uint32_t Id : Special) EXPECT_EQ(Ids.count(Id), 1u) << Id;
  EXPECT_EQ(Ids.count(0), 1u);
}

TEST(CommandLineTables, ExampleLinesEndWithAnEmptySlot) {
  uint32_t Count = 0;
  while (UsageExampleLines[Count][0] != '\0') Count++;
  // Seventeen example lines come before the empty slot that ends the list.
  EXPECT_EQ(Count, 17u);
  EXPECT_STREQ(UsageExampleLines[0], "\n  kiv.exe -f image.bin \n");
  EXPECT_STREQ(UsageExampleLines[12],
               "  The \"PDR\" addition will allow CPU\\BIOS Read & Write access to the\n");
  // The line holds one literal backslash, written doubled in the source.
  EXPECT_EQ(std::count(UsageExampleLines[12], UsageExampleLines[12] + 255, '\\'), 1);
  // UsageEmptyLines begins with its empty slot, so it contributes no lines wherever it is passed.
  EXPECT_EQ(UsageEmptyLines[0][0], '\0');
}

TEST(CommandLineTables, PlatformOnlyOptionsAreOfferedOnCode15Alone) {
  PendingSetPlatformCode(15);
  // The answer depends only on the recorded platform code. The table argument is passed here as
  // the table itself and below as null, and code 15 is the only code answered with non-zero.
  EXPECT_NE(IsPlatformCode15(ParameterList), 0);
  for (uint8_t Code : {0, 6, 14, 16, 255}) {
    PendingSetPlatformCode(Code);
    EXPECT_EQ(IsPlatformCode15(nullptr), 0) << int(Code);
  }
}

}  // namespace
