// The command-line vocabulary as data: options, their values, what each writes into the options
// record and which combinations form a command line. The parser interprets these tables and marks
// presence and argument positions in them, so they serve exactly one parse per run.
#pragma once

#include <cstdint>

// A rule callback: given the index of the argument and the argument vector, 0 accepts the
// argument and any other value refuses it.
using OptionCallback = int32_t (*)(uint32_t ArgIndex, char **Argv);

// GlobalRule.Kind bits.
constexpr uint32_t RULE_SET_BIT = 0x01;
constexpr uint32_t RULE_SET_NUMBER = 0x02;
constexpr uint32_t RULE_COPY_STRING = 0x04;
constexpr uint32_t RULE_FORCE_VALUE = 0x08;
constexpr uint32_t RULE_FORCE_TEXT = 0x10;
constexpr uint32_t RULE_ENUM = 0x20;
constexpr uint32_t RULE_CONTINUE = 0x40;
constexpr uint32_t RULE_CALLBACK = 0x80;

// A rule writes a variable, or (RULE_CALLBACK) calls a function.
union GlobalRuleTarget {
  void *Variable;
  OptionCallback Callback;
};

// One rule of a list. A list is its first rule plus each following rule that carries
// RULE_CONTINUE; a rule without a target ends it, and an all-zero rule follows every list.
struct GlobalRule {
  GlobalRuleTarget Target;
  uint32_t Kind;
  uint32_t Bit;
  uint32_t Size;
  uint32_t Value;
  char Text[24];
};

// Whether the rule has a target, read through the member its kind makes active.
bool GlobalRuleHasTarget(const GlobalRule *Rule);

// ParameterEntry.Flags and SubParameterEntry.Flags bits.
constexpr uint32_t PARAM_PRESENT = 0x01;
constexpr uint32_t PARAM_CASE_SENSITIVE = 0x02;
constexpr uint32_t PARAM_HIDE_SEQUENCES = 0x04;
constexpr uint32_t PARAM_END = 0x40;
constexpr uint32_t PARAM_MULTI = 0x80;

constexpr uint32_t SUBPARAM_PRESENT = 0x01;
constexpr uint32_t SUBPARAM_CASE_SENSITIVE = 0x02;
constexpr uint32_t SUBPARAM_REQUIRED = 0x04;
constexpr uint32_t SUBPARAM_FIXED = 0x08;
constexpr uint32_t SUBPARAM_RANGE = 0x10;
constexpr uint32_t SUBPARAM_OPEN = 0x20;
constexpr uint32_t SUBPARAM_END = 0x40;
constexpr uint32_t SUBPARAM_MULTIPLE = 0x80;

// Bits 16-31 of both flag words hold the argument index at which the row was found.
constexpr uint32_t ARG_INDEX_SHIFT = 16;
constexpr uint32_t ARG_INDEX_MASK = 0xFFFF0000;

struct ParameterEntry;
// Visibility callback: nonzero when the option is offered on this machine.
using ParameterVisibleCallback = int (*)(ParameterEntry *Table);

// One option row. Row 0 is a dummy row and the row after the last option the end row.
struct ParameterEntry {
  char Name[16];  // alternatives separated by '|' or a blank
  const GlobalRule *GlobalRules;
  int32_t SubParamIndex;  // first value row; 0 = no value
  uint32_t Flags;
  ParameterVisibleCallback Visible;  // none = always offered
  const char *HelpText;              // empty = hidden from the usage and example screens
};

// A FIXED value's word list: char[32] words ended by an empty word; a word may hold
// '|'-separated alternatives.
using FixedWord = char[32];

constexpr uint32_t RANGE_KIND = 0x1000;
constexpr uint32_t RANGE_KIND_ANOTHER = 0x80;  // in the entry after a range: one more range to try

struct RangeEntry {
  uint32_t Kind;
  uint32_t RangeMin;  // inclusive
  uint32_t RangeMax;  // inclusive
};

union SubParameterWords {
  const FixedWord *Fixed;    // FIXED rows
  const RangeEntry *Ranges;  // RANGE rows
};

// One value row. Row 0 is a dummy row and the row after the last value the end row.
struct SubParameterEntry {
  const GlobalRule *GlobalRules;
  SubParameterWords Words;
  uint32_t Flags;
  char UsageText[36];
};

// Pair flags of a rule sequence.
constexpr uint32_t PAIR_OPTIONAL = 0x00;
constexpr uint32_t PAIR_PRESENT = 0x01;
constexpr uint32_t PAIR_REQUIRED = 0x04;
constexpr uint32_t PAIR_END = 0x40;

struct RuleSequencePair {
  uint32_t ParamIndex;
  uint32_t Flags;
};

constexpr uint32_t RULE_SEQUENCE_PAIRS = 128;

// One valid command-line form: its id and its options, in the order their rules apply.
struct RuleSequence {
  uint32_t Id;
  RuleSequencePair Pairs[RULE_SEQUENCE_PAIRS];
};
static_assert(sizeof(RuleSequence) == 257 * 4, "a rule sequence is 257 32-bit values");

// Row indexes of the option table.
enum OptionIndex : uint32_t {
  OPTION_HELP = 1,
  OPTION_VER = 2,
  OPTION_EXP = 3,
  OPTION_VERBOSE = 4,
  OPTION_Y = 5,
  OPTION_P = 6,
  OPTION_LIST = 7,
  OPTION_I = 8,
  OPTION_F = 9,
  OPTION_ERASE = 10,
  OPTION_VERIFY = 11,
  OPTION_D = 12,
  OPTION_DESC = 13,
  OPTION_BIOS = 14,
  OPTION_QX = 15,
  OPTION_GBE = 16,
  OPTION_PDR = 17,
  OPTION_EC = 18,
  OPTION_YU = 19,
  OPTION_10GBE = 20,
  OPTION_10GBE_UI = 21,
  OPTION_SAVEMAC = 22,
  OPTION_SAVESXID = 23,
  OPTION_B = 24,
  OPTION_E = 25,
  OPTION_REWRITE = 26,
  OPTION_ADDRESS = 27,
  OPTION_LENGTH = 28,
  OPTION_CVARS = 29,
  OPTION_ZADARO = 30,
  OPTION_U = 31,
  OPTION_O = 32,
  OPTION_IN = 33,
  OPTION_N = 34,
  OPTION_V = 35,
  OPTION_CLOSEMNF = 36,
  OPTION_GRESET = 37,
  OPTION_PAGE = 38,
  OPTION_SPIBAR = 39,
  OPTION_R = 40,
  OPTION_VARS = 41,
  OPTION_COMMIT = 42,
  OPTION_HASHED = 43,
  OPTION_QXALTDISABLE = 44,
  OPTION_DISABLEQX = 45,
  OPTION_READFPF = 46,
  OPTION_COMPAREFPF = 47,
  OPTION_FPFS = 48,
  OPTION_COMMITFPF = 49,
  OPTION_PROVHDCP = 50,
  OPTION_READHDCP = 51,
  OPTION_GETPID = 52,
  OPTION_WRITETOKEN = 53,
  OPTION_ERASETOKEN = 54,
  OPTION_PROVKB = 55,
  OPTION_VERIFYKB = 56,
};

constexpr uint32_t PARAMETER_ROWS = 58;      // dummy row, 56 options, end row
constexpr uint32_t SUBPARAMETER_ROWS = 27;   // dummy row, 25 value rows, end row
constexpr uint32_t RULE_SEQUENCE_ROWS = 78;  // 77 command-line forms and the end row

extern ParameterEntry ParameterList[PARAMETER_ROWS];
extern SubParameterEntry SubParameterList[SUBPARAMETER_ROWS];
extern RuleSequence RuleSequenceList[RULE_SEQUENCE_ROWS];

// Text lines of the usage and example screens: 255-byte slots ended by a slot whose first byte
// is 0.
using CommandLineText = char[255];
extern const CommandLineText UsageExampleLines[];
extern const CommandLineText UsageEmptyLines[];

// What SetCommandLineTables hands the parser.
struct CommandLineTableSet {
  ParameterEntry *Options;
  SubParameterEntry *SubParameters;
  const char *ProgramName;
  const CommandLineText *HeaderLines;
  const CommandLineText *FooterLines;
  const CommandLineText *ExampleLines;
};
extern CommandLineTableSet CommandLineTables;

void SetCommandLineTables(ParameterEntry *Options, SubParameterEntry *SubParameters,
                          const char *ProgramName, const CommandLineText *HeaderLines,
                          const CommandLineText *FooterLines, const CommandLineText *ExampleLines);

// Visibility of the options that exist only on platform code 15 machines.
int IsPlatformCode15(ParameterEntry *Table);
