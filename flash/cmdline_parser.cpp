// The table-driven command-line parser. It knows no option by name: the tables say which
// options exist, which values follow them, what they write and which combinations are valid.
#include "flash/cmdline_parser.h"

#include <cstdio>
#include <cstring>

#include "runtime/console.h"
#include "runtime/strings.h"
#include "runtime/texts.h"

namespace {

// Usage and example lines wrap before this column, and the continuation prefix in DisplayUsage is
// capped at this length.
constexpr uint32_t kLineWidth = 80;
// One option's description line is built in a buffer of this size, and AppendText silently drops
// whatever does not fit.
constexpr uint32_t kUsageLineSize = 255;
constexpr uint32_t kExampleWords = 32;
// This message number and this error number are used together in DisplayExample when a word after
// -EXP names no option.
constexpr int32_t kMessageErrorHead = 84;
constexpr int32_t kErrorNotAnOption = 47;

// Both '-' and '/' start an option, and a null argument counts as no option.
bool HasOptionPrefix(const char *Argument) {
  return Argument != nullptr && (Argument[0] == '-' || Argument[0] == '/');
}

// MarkPresent keeps the argv position in the bits above ARG_INDEX_SHIFT, so this recovers it
// without touching the flag bits below.
uint32_t ArgIndexOf(uint32_t Flags) { return Flags >> ARG_INDEX_SHIFT; }

// Marks a row found at argument index ArgIndex.
void MarkPresent(uint32_t *Flags, uint32_t ArgIndex, uint32_t PresentBit) {
  *Flags = (*Flags & ~ARG_INDEX_MASK) | (ArgIndex << ARG_INDEX_SHIFT) | PresentBit;
}

// Gives exactly 1 or 0, because CompareLinkedStrings compares case-sensitively only when the flag
// equals 1.
uint32_t OptionCaseFlag(const ParameterEntry *Option) {
  return (Option->Flags & PARAM_CASE_SENSITIVE) ? 1 : 0;
}

// Comparisons run on bounded copies: a text too long for the buffer compares as empty and so
// matches nothing.
void CopyForCompare(char (&Buffer)[COMPARE_BUFFER_SIZE], const char *Text) {
  if (SafeStrCopy(Buffer, sizeof Buffer, Text) != 0) Buffer[0] = '\0';
}

// An option with no Visible callback is always offered; otherwise the callback decides, and it
// receives the whole option table.
bool IsOffered(ParameterEntry *Options, const ParameterEntry *Option) {
  return Option->Visible == nullptr || Option->Visible(Options) != 0;
}

// Options with no help text still parse, but usage and -EXP listings leave them out.
bool HasHelpText(const ParameterEntry *Option) {
  return Option->HelpText != nullptr && Option->HelpText[0] != '\0';
}

// The option's value row, or none.
const SubParameterEntry *ValueRowOf(const ParameterEntry *Option) {
  // A SubParamIndex of 0 or below, or one past the last value row, means no value row, so row 0 is
  // never returned.
  uint32_t Last = 0;
  if (Option->SubParamIndex <= 0 ||
      FindSubParamRange(CommandLineTables.SubParameters, &Last) != 0 ||
      static_cast<uint32_t>(Option->SubParamIndex) > Last) {
    return nullptr;
  }
  return &CommandLineTables.SubParameters[Option->SubParamIndex];
}

// Unsigned 32-bit conversion of the digits of Text in Base, saturating at 0xFFFFFFFF.
uint32_t ConvertSaturated(const char *Text, uint32_t Base) {
  // A 64-bit accumulator lets overflow be caught after each digit: "4294967296" in base 10 passes
  // 0xFFFFFFFF on its last digit and returns 0xFFFFFFFF. Conversion stops at the first character
  // that is not a digit of Base, so "12a" in base 10 gives 12.
  uint64_t Value = 0;
  for (const char *Digit = Text; *Digit != '\0'; Digit++) {
    uint32_t DigitValue;
    char Ch = *Digit;
    if (Ch >= '0' && Ch <= '9') {
      DigitValue = static_cast<uint32_t>(Ch - '0');
    } else if (Ch >= 'a' && Ch <= 'f') {
      DigitValue = static_cast<uint32_t>(Ch - 'a' + 10);
    } else if (Ch >= 'A' && Ch <= 'F') {
      DigitValue = static_cast<uint32_t>(Ch - 'A' + 10);
    } else {
      break;
    }
    if (DigitValue >= Base) break;
    Value = Value * Base + DigitValue;
    if (Value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(Value);
}

// Text[1] is read only when Text[0] is '0', so an empty text is never read past its terminator.
bool IsHexNumber(const char *Text) { return Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'); }

// Reads a command-line number: decimal, or hexadecimal after "0x". 0 with the value, 1 when the
// text is no number, 2 when the number does not fit 32 bits.
int32_t ReadNumber(const char *Text, uint32_t *Value) {
  size_t Length = strlen(Text);
  // A text this long would not fit the compare buffer, so it is reported as a number too large.
  if (Length >= COMPARE_BUFFER_SIZE) return 2;
  bool Hex = IsHexNumber(Text);
  const char *Digits = Hex ? Text + 2 : Text;
  // A prefix or an empty text without any digit is refused rather than read as address 0.
  if (Digits[0] == '\0') return 1;
  // Hex letters are allowed only after "0x", so "12a" and "0x1G" are both refused with 1.
  for (const char *Ch = Digits; *Ch != '\0'; Ch++) {
    bool IsDigit = *Ch >= '0' && *Ch <= '9';
    bool IsHexLetter = (*Ch >= 'a' && *Ch <= 'f') || (*Ch >= 'A' && *Ch <= 'F');
    if (!IsDigit && !(Hex && IsHexLetter)) return 1;
  }
  *Value = ConvertSaturated(Digits, Hex ? 16 : 10);
  // Every overflowing text saturates to 0xFFFFFFFF, so only the exact spelling is accepted.
  // "4294967296" and "04294967295" give 2, while "0xffffffff" passes because the hex spelling is
  // compared without case.
  if (*Value == 0xFFFFFFFFu) {
    // Saturated: only the exact spelling of the largest number is that number.
    bool Exact = Hex ? StrCaseCompare(Text, "0xFFFFFFFF") == 0 : strcmp(Text, "4294967295") == 0;
    if (Length > 10 || !Exact) return 2;
  }
  return 0;
}

// Stores Value as 32, 16 or 8 bits; false for any other size.
bool StoreSized(void *Target, uint32_t Size, uint32_t Value) {
  // Copies through memcpy so Target needs no alignment, and narrowing keeps the low bits: 0x1234
  // stored in 1 byte becomes 0x34.
  switch (Size) {
    case 4:
      memcpy(Target, &Value, 4);
      return true;
    case 2: {
      uint16_t Narrow = static_cast<uint16_t>(Value);
      memcpy(Target, &Narrow, 2);
      return true;
    }
    case 1: {
      uint8_t Narrow = static_cast<uint8_t>(Value);
      memcpy(Target, &Narrow, 1);
      return true;
    }
    default:
      return false;
  }
}

// The list ends at its first empty line, and a null list prints nothing.
void PrintLines(const CommandLineText *Lines) {
  if (Lines == nullptr) return;
  for (const CommandLineText *Line = Lines; (*Line)[0] != '\0'; Line++) {
    PrintWithLevel(kPrintNormal, "%s", *Line);
  }
}

// Appends formatted text to a bounded line buffer.
void AppendText(char *Line, size_t Size, const char *Text) {
  // snprintf bounds the write, so a full line is cut short instead of overflowing.
  size_t Used = strlen(Line);
  if (Used + 1 < Size) snprintf(Line + Used, Size - Used, "%s", Text);
}

// A count of zero or below appends nothing, which absorbs negative padding from DisplayUsage.
void AppendBlanks(char *Line, size_t Size, int32_t Count) {
  for (int32_t Blank = 0; Blank < Count; Blank++) AppendText(Line, Size, " ");
}

// A row's pair list ends at the first pair flagged PAIR_END, or after RULE_SEQUENCE_PAIRS pairs.
bool RowHasOption(const RuleSequence *Row, uint32_t Option) {
  for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Row->Pairs[Pair].Flags & PAIR_END);
       Pair++) {
    if (Row->Pairs[Pair].ParamIndex == Option) return true;
  }
  return false;
}

// Whether -EXP lists the row for the options asked about.
bool IsRowListed(uint32_t Row, RuleSequence *Sequences, const uint32_t *Found, uint32_t Count,
                 ParameterEntry *Options, uint32_t LastOption) {
  // A row is listed only if it holds every option asked about and each has help text, no required
  // option of it is hidden, all of its indices are in the table, and none of its
  // PARAM_HIDE_SEQUENCES options is withheld by Visible.
  const RuleSequence *Sequence = &Sequences[Row];
  for (uint32_t Word = 0; Word < Count; Word++) {
    if (!RowHasOption(Sequence, Found[Word]) || !HasHelpText(&Options[Found[Word]])) return false;
  }
  if (HasHiddenRequiredOption(Row, Sequences)) return false;
  for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Sequence->Pairs[Pair].Flags & PAIR_END);
       Pair++) {
    uint32_t Index = Sequence->Pairs[Pair].ParamIndex;
    if (Index > LastOption) return false;
    const ParameterEntry *Option = &Options[Index];
    if ((Option->Flags & PARAM_HIDE_SEQUENCES) && !IsOffered(Options, Option)) return false;
  }
  return true;
}

}  // namespace

// The scan starts at row 1, so row 0 is never tested for PARAM_END and the table must end with a
// PARAM_END row. With the end row at 6, Last is 5. Returns 1 on null input.
int32_t FindParamRange(const ParameterEntry *Options, uint32_t *Last) {
  if (Options == nullptr || Last == nullptr) return 1;
  uint32_t Row = 1;
  while (!(Options[Row].Flags & PARAM_END)) Row++;
  *Last = Row - 1;
  return 0;
}

// Same rule for the value table: the scan starts at row 1, needs a SUBPARAM_END row, and sets Last
// to the row before it.
int32_t FindSubParamRange(const SubParameterEntry *SubParameters, uint32_t *Last) {
  if (SubParameters == nullptr || Last == nullptr) return 1;
  uint32_t Row = 1;
  while (!(SubParameters[Row].Flags & SUBPARAM_END)) Row++;
  *Last = Row - 1;
  return 0;
}

// Syntax lists alternatives separated by '|' or blanks: "h|help ?" matches "h", "help" and "?".
// Returns 0 on the first match and 1 otherwise. An alternative of COMPARE_BUFFER_SIZE characters
// or more is skipped.
int32_t CompareLinkedStrings(const char *Syntax, const char *Input, uint32_t CaseSensitive) {
  if (Syntax == nullptr || Input == nullptr) return 1;
  const char *Cursor = Syntax;
  while (*Cursor != '\0') {
    while (*Cursor == '|' || *Cursor == ' ') Cursor++;
    const char *Start = Cursor;
    while (*Cursor != '\0' && *Cursor != '|' && *Cursor != ' ') Cursor++;
    size_t Length = static_cast<size_t>(Cursor - Start);
    // A zero length occurs only after trailing separators, where Cursor already rests on the
    // terminator, so the loop ends.
    if (Length == 0 || Length >= COMPARE_BUFFER_SIZE) continue;
    char Alternative[COMPARE_BUFFER_SIZE];
    memcpy(Alternative, Start, Length);
    Alternative[Length] = '\0';
    int Difference =
        CaseSensitive == 1 ? strcmp(Alternative, Input) : StrCaseCompare(Alternative, Input);
    if (Difference == 0) return 0;
  }
  return 1;
}

// The option's own name alternatives are tried first, then each word of Words up to its empty
// terminator. Any match gives 0.
int32_t CompareSyntaxString(const ParameterEntry *Option, const FixedWord *Words, const char *Input,
                            uint32_t CaseSensitive) {
  if (Input == nullptr) return 1;
  char Copy[COMPARE_BUFFER_SIZE];
  CopyForCompare(Copy, Input);
  if (Option != nullptr && CompareLinkedStrings(Option->Name, Copy, CaseSensitive) == 0) return 0;
  if (Words != nullptr) {
    for (const FixedWord *Word = Words; (*Word)[0] != '\0'; Word++) {
      if (CompareLinkedStrings(*Word, Copy, CaseSensitive) == 0) return 0;
    }
  }
  return 1;
}

// The argument needs a prefix and at least one more character. The prefix is dropped before
// comparing. A too-long argument copies as empty, so it matches nothing.
int32_t CheckParamValid(const char *Argument, const ParameterEntry *Option, const FixedWord *Words,
                        uint32_t CaseSensitive) {
  if (!HasOptionPrefix(Argument) || Argument[1] == '\0') return 1;
  char Copy[COMPARE_BUFFER_SIZE];
  CopyForCompare(Copy, Argument);
  const char *Name = Copy[0] != '\0' ? Copy + 1 : Copy;
  return CompareSyntaxString(Option, Words, Name, CaseSensitive);
}

// Every row from 0 to Last is tried with its own case flag. The first character is dropped without
// being checked, so callers test the prefix first.
int32_t IsKnownOption(const ParameterEntry *Options, const char *Argument) {
  uint32_t Last = 0;
  if (Argument == nullptr || FindParamRange(Options, &Last) != 0) return 1;
  char Copy[COMPARE_BUFFER_SIZE];
  CopyForCompare(Copy, Argument);
  const char *Name = Copy[0] != '\0' ? Copy + 1 : Copy;
  for (uint32_t Row = 0; Row <= Last; Row++) {
    if (CompareSyntaxString(&Options[Row], nullptr, Name, OptionCaseFlag(&Options[Row])) == 0) {
      return 0;
    }
  }
  return 1;
}

// Fixed words use the row's own case flag, and a row with no word list matches nothing.
int32_t CompareFixedEntry(SubParameterEntry *Copy, const char *Argument) {
  if (Copy->Words.Fixed == nullptr) return 1;
  uint32_t CaseSensitive = (Copy->Flags & SUBPARAM_CASE_SENSITIVE) ? 1 : 0;
  return CompareSyntaxString(nullptr, Copy->Words.Fixed, Argument, CaseSensitive);
}

// ReadNumber's status passes through: 1 for not a number, 2 for too large. With ranges [1,4] and
// [8,15], the second marked RANGE_KIND_ANOTHER, "0x9" misses the first and matches the second. A
// range whose max is below its min ends the search with 1.
int32_t CompareRangeEntry(SubParameterEntry *Copy, const char *Argument) {
  const RangeEntry *Range = Copy->Words.Ranges;
  if (Range == nullptr || Argument == nullptr) return 1;
  uint32_t Value = 0;
  int32_t Status = ReadNumber(Argument, &Value);
  if (Status != 0) return Status;
  for (;;) {
    if (Range->RangeMax < Range->RangeMin) return 1;
    if (Value >= Range->RangeMin && Value <= Range->RangeMax) {
      Copy->Flags |= SUBPARAM_PRESENT;
      return 0;
    }
    if (!(Range[1].Kind & RANGE_KIND_ANOTHER)) return 1;
    Range++;
  }
}

// The entry arrives by value, so flag changes here never reach the table. VerifySubParameters
// records the match with MarkPresent.
int32_t CompareSubParam(SubParameterEntry Copy, const char *Argument) {
  // Each value row serves once per command line.
  if (Copy.Flags & SUBPARAM_PRESENT) return 1;
  if (Copy.Flags & SUBPARAM_FIXED) return CompareFixedEntry(&Copy, Argument);
  if (Copy.Flags & SUBPARAM_RANGE) return CompareRangeEntry(&Copy, Argument);
  if (Copy.Flags & SUBPARAM_OPEN) {
    Copy.Flags |= SUBPARAM_PRESENT;
    return 0;
  }
  return 1;
}

// On entry, *ArgIndex is the first argument after the option. On success it holds the last
// argument consumed. For "tool -f a b" with one single value row, "a" is taken and *ArgIndex
// becomes 2, so the caller's loop goes on with "b". If nothing is consumed, it points back at the
// option.
int32_t VerifySubParameters(uint32_t First, uint32_t Argc, char **Argv, uint32_t *ArgIndex) {
  SubParameterEntry *Rows = CommandLineTables.SubParameters;
  uint32_t Last = 0;
  if (ArgIndex == nullptr || Argv == nullptr || FindSubParamRange(Rows, &Last) != 0 || First == 0 ||
      First > Last) {
    return 1;
  }
  uint32_t Index = *ArgIndex;
  if (Index > Argc) return 1;
  // No arguments are left, which is acceptable unless the first value row is required.
  if (Index == Argc) return (Rows[First].Flags & SUBPARAM_REQUIRED) ? 1 : 0;

  // Each row takes one argument, and the walk continues to the next row only while the current row
  // is SUBPARAM_MULTIPLE.
  for (uint32_t Row = First;;) {
    SubParameterEntry *Value = &Rows[Row];
    // An optional text value is absent when the next argument is itself an option.
    bool Absent = (Value->Flags & SUBPARAM_OPEN) && !(Value->Flags & SUBPARAM_REQUIRED) &&
                  HasOptionPrefix(Argv[Index]) &&
                  IsKnownOption(CommandLineTables.Options, Argv[Index]) == 0;
    if (Absent || CompareSubParam(*Value, Argv[Index]) != 0) break;
    MarkPresent(&Value->Flags, Index, SUBPARAM_PRESENT);
    Index++;
    if (!(Value->Flags & SUBPARAM_MULTIPLE) || Index >= Argc || Row >= Last) break;
    Row++;
  }
  *ArgIndex = Index - 1;

  // Required rows are checked through the same chain, including the first row without
  // SUBPARAM_MULTIPLE, which ends the option's group.
  for (uint32_t Row = First; Row <= Last; Row++) {
    if ((Rows[Row].Flags & SUBPARAM_REQUIRED) && !(Rows[Row].Flags & SUBPARAM_PRESENT)) return 1;
    if (!(Rows[Row].Flags & SUBPARAM_MULTIPLE)) break;
  }
  return 0;
}

// Copies each present option into its pairs as PAIR_PRESENT. A row fits when all its required
// pairs are present and its present count equals Found. With Found 2 and row {A required, B
// optional, C optional}, giving A and B fits. An option given twice counts twice in Found but once
// in a row, so no row fits.
int32_t VerifyRuleSequences(int32_t *Id, int32_t Found, ParameterEntry *Options,
                            RuleSequence *Sequences) {
  uint32_t Last = 0;
  if (Id == nullptr || Sequences == nullptr || FindParamRange(Options, &Last) != 0) return 1;
  int32_t Fitting = 0;
  for (RuleSequence *Row = Sequences; !(Row->Pairs[0].Flags & PAIR_END); Row++) {
    int32_t Required = 0, Present = 0, RequiredPresent = 0;
    for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Row->Pairs[Pair].Flags & PAIR_END);
         Pair++) {
      RuleSequencePair *Entry = &Row->Pairs[Pair];
      // A pair pointing past the option table aborts the whole check, not just this row.
      if (Entry->ParamIndex > Last) return 1;
      if (Options[Entry->ParamIndex].Flags & PARAM_PRESENT) Entry->Flags |= PAIR_PRESENT;
      bool IsRequired = (Entry->Flags & PAIR_REQUIRED) != 0;
      bool IsPresent = (Entry->Flags & PAIR_PRESENT) != 0;
      Required += IsRequired;
      Present += IsPresent;
      RequiredPresent += IsRequired && IsPresent;
    }
    // Every required option is given and every option given belongs to the row.
    if (RequiredPresent == Required && Present == Found) {
      *Id = static_cast<int32_t>(Row->Id);
      Fitting++;
    }
  }
  // Zero or several fitting rows both fail, although *Id may already hold the last fitting row.
  return Fitting == 1 ? 0 : 1;
}

// The first rule always runs, and later rules run while each has RULE_CONTINUE and a target. A
// first rule without a target does nothing and returns 0. A missing argument or a failing callback
// returns at once. Other failures are remembered and the chain goes on.
int32_t UpdateGlobalEntry(const GlobalRule *Rules, const char *Argument, uint32_t Index,
                          uint32_t ArgIndex, char **Argv) {
  if (Rules == nullptr) return 1;
  if (!GlobalRuleHasTarget(&Rules[0])) return 0;
  int32_t Result = 0;
  for (const GlobalRule *Rule = Rules;; Rule++) {
    if (Rule != Rules && (!(Rule->Kind & RULE_CONTINUE) || !GlobalRuleHasTarget(Rule))) break;
    void *Target = Rule->Target.Variable;
    if (Rule->Kind & RULE_SET_BIT) {
      // A bit beyond the target's width is skipped without error: with Size 1, bit 9 is ignored,
      // and with Size 4, bit 3 stores 8.
      if (Rule->Bit >= Rule->Size * 8) continue;
      if (Rule->Size > 4 || !StoreSized(Target, Rule->Size, 1u << Rule->Bit)) Result = 1;
    } else if (Rule->Kind & RULE_SET_NUMBER) {
      if (Argument == nullptr) return 1;
      bool Hex = IsHexNumber(Argument);
      // No validation happens here: conversion stops at the first non-digit and saturates, so
      // "0x1F" stores 31 and "12k" stores 12.
      uint32_t Value = ConvertSaturated(Hex ? Argument + 2 : Argument, Hex ? 16 : 10);
      if (!StoreSized(Target, Rule->Size, Value)) Result = 1;
    } else if (Rule->Kind & RULE_COPY_STRING) {
      if (Argument == nullptr) return 1;
      size_t Length = strlen(Argument);
      // A value that does not fit leaves the field as it was.
      if (Length + 1 < Rule->Size) {
        memcpy(Target, Argument, Length + 1);
      } else {
        Result = 3;
      }
    } else if (Rule->Kind & RULE_FORCE_VALUE) {
      StoreSized(Target, Rule->Size, Rule->Value);
    } else if (Rule->Kind & RULE_FORCE_TEXT) {
      SafeStrCopy(static_cast<char *>(Target), Rule->Size, Rule->Text);
    } else if (Rule->Kind & RULE_ENUM) {
      // Index is the option's row for option rules and the first value row for value rules, so the
      // stored number tells which row was chosen.
      StoreSized(Target, Rule->Size, Index);
    } else if (Rule->Kind & RULE_CALLBACK) {
      int32_t Status = Rule->Target.Callback(ArgIndex, Argv);
      if (Status != 0) return Status;
    }
  }
  return Result;
}

// Finds the sequence row for Id. For each present pair it runs the option's rules, with the
// option's own argument, then the rules of each matched value row in the option's chain, with that
// value's argument.
int32_t UpdateGlobalContext(int32_t Id, char **Argv, ParameterEntry *Options,
                            RuleSequence *Sequences) {
  uint32_t LastOption = 0, LastValue = 0;
  if (Sequences == nullptr || FindParamRange(Options, &LastOption) != 0 ||
      FindSubParamRange(CommandLineTables.SubParameters, &LastValue) != 0) {
    return 1;
  }
  RuleSequence *Row = Sequences;
  while (!(Row->Pairs[0].Flags & PAIR_END) && Row->Id != static_cast<uint32_t>(Id)) Row++;
  if (Row->Pairs[0].Flags & PAIR_END) return 1;

  for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Row->Pairs[Pair].Flags & PAIR_END);
       Pair++) {
    const RuleSequencePair *Entry = &Row->Pairs[Pair];
    // PAIR_PRESENT was set by VerifyRuleSequences, so only options actually given change the
    // globals.
    if (!(Entry->Flags & PAIR_PRESENT)) continue;
    if (Entry->ParamIndex > LastOption) return 1;
    const ParameterEntry *Option = &Options[Entry->ParamIndex];
    if (Option->GlobalRules != nullptr) {
      uint32_t ArgIndex = ArgIndexOf(Option->Flags);
      int32_t Status =
          UpdateGlobalEntry(Option->GlobalRules, Argv[ArgIndex], Entry->ParamIndex, ArgIndex, Argv);
      if (Status != 0) return Status;
    }
    if (Option->SubParamIndex == 0) continue;
    if (Option->SubParamIndex < 0 || static_cast<uint32_t>(Option->SubParamIndex) > LastValue) {
      return 1;
    }
    uint32_t First = static_cast<uint32_t>(Option->SubParamIndex);
    // Follows the same chain as VerifySubParameters and stops after the first row without
    // SUBPARAM_MULTIPLE.
    for (uint32_t ValueRow = First; ValueRow <= LastValue; ValueRow++) {
      const SubParameterEntry *Value = &CommandLineTables.SubParameters[ValueRow];
      if ((Value->Flags & SUBPARAM_PRESENT) && Value->GlobalRules != nullptr) {
        uint32_t ArgIndex = ArgIndexOf(Value->Flags);
        int32_t Status =
            UpdateGlobalEntry(Value->GlobalRules, Argv[ArgIndex], First, ArgIndex, Argv);
        if (Status != 0) return Status;
      }
      if (!(Value->Flags & SUBPARAM_MULTIPLE)) break;
    }
  }
  return 0;
}

// The result is 0 on failure. Otherwise PARSE_VALID, with either help/example flags or the chosen
// sequence Id in the high 32 bits. The steps run in order: matching, sequence choice, then writing
// globals.
ParseResult ParseCommandLine(uint32_t Argc, char **Argv, RuleSequence *Sequences,
                             uint64_t AllowEmpty) {
  ParameterEntry *Options = CommandLineTables.Options;
  uint32_t Last = 0;
  if (Argv == nullptr || FindParamRange(Options, &Last) != 0) return 0;

  // An empty command line is accepted only when AllowEmpty is exactly 1.
  if (Argc == 1 && AllowEmpty == 1) return PARSE_VALID;
  // Help is recognised only as the sole argument, compared without case, so "-H" also works.
  if (Argc == 2) {
    static const char *const HelpForms[] = {"/h", "-h", "/?", "-?"};
    for (const char *Help : HelpForms) {
      if (StrCaseCompare(Argv[1], Help) == 0) {
        DisplayUsage();
        return PARSE_VALID | PARSE_HELP;
      }
    }
  }
  // -EXP is taken only as the first argument and only when no option follows it, as in "tool -EXP
  // f x".
  if (Argc >= 2 && (StrCaseCompare(Argv[1], "-EXP") == 0 || StrCaseCompare(Argv[1], "/EXP") == 0) &&
      (Argc == 2 || !HasOptionPrefix(Argv[2]))) {
    DisplayExample(Argc, Argv, Sequences, 0);
    return PARSE_VALID | PARSE_EXAMPLES;
  }

  int32_t Found = 0;
  // Each argument must match exactly one option row. Its values are consumed here, so a word left
  // over that has no prefix matches nothing and fails.
  for (uint32_t Index = 1; Index < Argc; Index++) {
    uint32_t Matches = 0;
    bool ValuesConsumed = false;
    uint32_t Next = Index;
    for (uint32_t Row = 0; Row <= Last; Row++) {
      ParameterEntry *Option = &Options[Row];
      // Unlike the usage and example code, row 0 takes part in matching here.
      if (CheckParamValid(Argv[Index], Option, nullptr, OptionCaseFlag(Option)) != 0) continue;
      if (Option->SubParamIndex != 0) {
        uint32_t ValueIndex = Index + 1;
        // A row whose values do not verify is skipped like a name mismatch, so another row with
        // the same name but other values may claim the argument.
        if (VerifySubParameters(static_cast<uint32_t>(Option->SubParamIndex), Argc, Argv,
                                &ValueIndex) != 0) {
          continue;
        }
        Next = ValueIndex;
        ValuesConsumed = true;
      } else if ((Option->Flags & PARAM_MULTI) && Index + 1 < Argc &&
                 !HasOptionPrefix(Argv[Index + 1])) {
        continue;
      }
      MarkPresent(&Option->Flags, Index, PARAM_PRESENT);
      Matches++;
      Found++;
    }
    // No match is an unknown option, and two matches are ambiguous. Both print usage and fail.
    if (Matches != 1) {
      DisplayUsage();
      return 0;
    }
    // Next is the last value consumed, and the loop's increment steps past it.
    if (ValuesConsumed) Index = Next;
  }

  int32_t Id = 0;
  if (VerifyRuleSequences(&Id, Found, Options, Sequences) != 0) {
    DisplayUsage();
    return 0;
  }
  int32_t Status = UpdateGlobalContext(Id, Argv, Options, Sequences);
  if (Status == 0) return (static_cast<uint64_t>(static_cast<uint32_t>(Id)) << 32) | PARSE_VALID;
  // A string that does not fit its field is reported by its own code, without printing usage.
  if (Status == 3) return PARSE_STRING_TOO_LONG;
  DisplayUsage();
  return 0;
}

// Prints the header, then the program name with a wrapped list of "[-name]" entries, then one
// aligned line per option with help text, then the footer. All of it is paged between the two
// SetPagedOutput calls.
void DisplayUsage() {
  const CommandLineTableSet &Tables = CommandLineTables;
  ParameterEntry *Options = Tables.Options;
  uint32_t Last = 0;
  if (FindParamRange(Options, &Last) != 0) return;
  SetPagedOutput(1);
  PrintLines(Tables.HeaderLines);

  const char *Program = Tables.ProgramName != nullptr ? Tables.ProgramName : "";
  PrintWithLevel(kPrintNormal, "%s ", Program);
  uint32_t Indent = static_cast<uint32_t>(strlen(Program)) + 1;

  // Width of the name-and-value column, hidden options included.
  uint32_t Width = 0;
  // Each entry needs its name, its value usage text and 3 more. "file" with "<path>" needs 13.
  for (uint32_t Row = 1; Row <= Last; Row++) {
    const ParameterEntry *Option = &Options[Row];
    if (!IsOffered(Options, Option)) continue;
    const SubParameterEntry *Value = ValueRowOf(Option);
    uint32_t Needed = static_cast<uint32_t>(strlen(Option->Name)) +
                      (Value != nullptr ? static_cast<uint32_t>(strlen(Value->UsageText)) : 0) + 3;
    if (Needed > Width) Width = Needed;
  }

  char Prefix[kLineWidth + 1] = {};
  // Continuation lines are indented by the smallest of Indent, Width and the line width.
  uint32_t PrefixLength = Indent < Width ? Indent : Width;
  if (PrefixLength > kLineWidth) PrefixLength = kLineWidth;
  memset(Prefix, ' ', PrefixLength);

  uint32_t Column = Indent;
  for (uint32_t Row = 1; Row <= Last; Row++) {
    const ParameterEntry *Option = &Options[Row];
    if (!IsOffered(Options, Option) || !HasHelpText(Option)) continue;
    uint32_t NameLength = static_cast<uint32_t>(strlen(Option->Name));
    // Each "[-name] " entry takes the name's length plus 4 columns, and the list wraps before the
    // line would reach kLineWidth.
    if (Column + NameLength + 4 + Indent >= kLineWidth) {
      PrintWithLevel(kPrintNormal, "\n%s", Prefix);
      Column = Indent;
    } else {
      Column += NameLength + 4;
    }
    PrintWithLevel(kPrintNormal, "[-%s] ", Option->Name);
  }
  PrintWithLevel(kPrintNormal, "%s", "\n\n");

  for (uint32_t Row = 1; Row <= Last; Row++) {
    const ParameterEntry *Option = &Options[Row];
    if (!IsOffered(Options, Option) || !HasHelpText(Option)) continue;
    char Line[kUsageLineSize] = {};
    AppendText(Line, sizeof Line, "-");
    AppendText(Line, sizeof Line, Option->Name);
    // This padding starts the help text at column Width-1. With Width 13, "-file<path> " is 12
    // characters with Pad 0, and "-x" gets Pad 10, also reaching 12.
    int32_t Pad = static_cast<int32_t>(Width) - static_cast<int32_t>(strlen(Option->Name)) - 2;
    const SubParameterEntry *Value = ValueRowOf(Option);
    if (Value != nullptr && Value->UsageText[0] != '\0') {
      AppendText(Line, sizeof Line, Value->UsageText);
      AppendText(Line, sizeof Line, " ");
      Pad -= static_cast<int32_t>(strlen(Value->UsageText)) + 1;
    }
    AppendBlanks(Line, sizeof Line, Pad);
    AppendText(Line, sizeof Line, Option->HelpText);
    AppendText(Line, sizeof Line, " \n");
    PrintWithLevel(kPrintNormal, "%s", Line);
  }

  PrintLines(Tables.FooterLines);
  SetPagedOutput(0);
}

// A row that requires an option without help text cannot be shown as a runnable example. Pairs
// pointing past the table are ignored.
bool HasHiddenRequiredOption(uint32_t Row, RuleSequence *Sequences) {
  ParameterEntry *Options = CommandLineTables.Options;
  uint32_t Last = 0;
  if (Sequences == nullptr || FindParamRange(Options, &Last) != 0) return false;
  const RuleSequence *Sequence = &Sequences[Row];
  for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Sequence->Pairs[Pair].Flags & PAIR_END);
       Pair++) {
    const RuleSequencePair *Entry = &Sequence->Pairs[Pair];
    if (Entry->ParamIndex > Last) continue;
    if ((Entry->Flags & PAIR_REQUIRED) && !HasHelpText(&Options[Entry->ParamIndex])) return true;
  }
  return false;
}

// Prints " N. " and then each option with help text, without its prefix. Optional options are
// bracketed, and values are bracketed unless required. A line that would reach kLineWidth wraps to
// column 5.
void PrintRuleSequence(uint32_t Row, RuleSequence *Sequences, uint32_t Number) {
  ParameterEntry *Options = CommandLineTables.Options;
  uint32_t Last = 0;
  if (Sequences == nullptr || FindParamRange(Options, &Last) != 0) return;
  const RuleSequence *Sequence = &Sequences[Row];
  PrintWithLevel(kPrintNormal, " %2d. ", static_cast<int>(Number));
  // Five columns is the width of " %2d. " for numbers below 100.
  uint32_t Column = 5;
  for (uint32_t Pair = 0; Pair < RULE_SEQUENCE_PAIRS && !(Sequence->Pairs[Pair].Flags & PAIR_END);
       Pair++) {
    const RuleSequencePair *Entry = &Sequence->Pairs[Pair];
    if (Entry->ParamIndex > Last) continue;
    const ParameterEntry *Option = &Options[Entry->ParamIndex];
    if (!HasHelpText(Option)) continue;
    bool IsOptional = !(Entry->Flags & PAIR_REQUIRED);
    const SubParameterEntry *Value = ValueRowOf(Option);
    bool ValueRequired = Value != nullptr && (Value->Flags & SUBPARAM_REQUIRED);

    uint32_t Width =
        Column + static_cast<uint32_t>(strlen(Option->Name)) + 2 + (IsOptional ? 2 : 0);
    if (Value != nullptr) {
      Width += static_cast<uint32_t>(strlen(Value->UsageText)) + (ValueRequired ? 0 : 2);
    }
    if (Width < kLineWidth) {
      Column = Width;
    } else {
      PrintWithLevel(kPrintNormal, "%s", "\n     ");
      Column = 5;
    }

    if (IsOptional) PrintWithLevel(kPrintNormal, "%s", "[");
    PrintWithLevel(kPrintNormal, "%s", Option->Name);
    if (Value != nullptr) {
      if (!ValueRequired) PrintWithLevel(kPrintNormal, "%s", "[");
      PrintWithLevel(kPrintNormal, "%s", Value->UsageText);
      if (!ValueRequired) PrintWithLevel(kPrintNormal, "%s", "]");
    }
    if (IsOptional) PrintWithLevel(kPrintNormal, "%s", "]");
    PrintWithLevel(kPrintNormal, "%s", " ");
  }
  PrintWithLevel(kPrintNormal, "%s", "\n");
}

// With nothing after -EXP, it prints the general example text. Otherwise every later word must
// name an option, or an error is printed and nothing is listed. Each sequence row holding all the
// named options is then listed, numbered from 1.
void DisplayExample(uint32_t Argc, char **Argv, RuleSequence *Sequences, uint64_t) {
  ParameterEntry *Options = CommandLineTables.Options;
  uint32_t Last = 0;
  if (Argv == nullptr || Sequences == nullptr || FindParamRange(Options, &Last) != 0) return;
  SetPagedOutput(1);
  if (Argc <= 2) {
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(25));
    PrintLines(CommandLineTables.ExampleLines);
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(26));
    PrintWithLevel(kPrintNormal, "%s", GetMessageText(27));
    SetPagedOutput(0);
    return;
  }

  PrintWithLevel(kPrintNormal, "%s", "\n");
  // No sequence holds more than a handful of options, so words beyond the list's size are
  // still checked but cannot change which sequences are listed.
  uint32_t Found[kExampleWords];
  uint32_t FoundCount = 0;
  for (uint32_t Index = 2; Index < Argc; Index++) {
    uint32_t Match = 0;
    for (uint32_t Row = 1; Row <= Last && Match == 0; Row++) {
      // Words are compared without case and without a prefix against rows 1 to Last, and the first
      // matching row wins.
      if (CompareLinkedStrings(Options[Row].Name, Argv[Index], 0) == 0) Match = Row;
    }
    if (Match == 0) {
      PrintWithLevel(kPrintError, GetMessageText(kMessageErrorHead), kErrorNotAnOption);
      PrintWithLevel(kPrintError, GetErrorText(kErrorNotAnOption), Argv[Index]);
      SetPagedOutput(0);
      return;
    }
    if (FoundCount < kExampleWords) Found[FoundCount++] = Match;
  }

  uint32_t Listed = 0;
  for (uint32_t Row = 0; !(Sequences[Row].Pairs[0].Flags & PAIR_END); Row++) {
    if (!IsRowListed(Row, Sequences, Found, FoundCount, Options, Last)) continue;
    if (Listed == 0) PrintWithLevel(kPrintNormal, "%s", GetMessageText(28));
    Listed++;
    PrintRuleSequence(Row, Sequences, Listed);
  }
  // The closing message depends on whether any sequence was listed.
  PrintWithLevel(kPrintNormal, "%s", GetMessageText(Listed == 0 ? 29 : 30));
  SetPagedOutput(0);
}
