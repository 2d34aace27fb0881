// The table-driven command-line parser: turns the argument vector into one rule-sequence id,
// runs the global rules of the options given, and draws the usage and example screens.
#pragma once

#include <cstdint>

#include "flash/cmdline_tables.h"

// ParseResult: flags in the low 32 bits, the selected rule-sequence id in the high 32 bits.
using ParseResult = uint64_t;
constexpr ParseResult PARSE_VALID = 0x1;
constexpr ParseResult PARSE_HELP = 0x2;
constexpr ParseResult PARSE_EXAMPLES = 0x4;
constexpr ParseResult PARSE_STRING_TOO_LONG = 0x8;

// Comparisons work on copies of this size; a longer argument compares as the empty text.
constexpr uint32_t COMPARE_BUFFER_SIZE = 80;

ParseResult ParseCommandLine(uint32_t Argc, char **Argv, RuleSequence *Sequences,
                             uint64_t AllowEmpty);

int32_t VerifyRuleSequences(int32_t *Id, int32_t Found, ParameterEntry *Options,
                            RuleSequence *Sequences);
int32_t UpdateGlobalContext(int32_t Id, char **Argv, ParameterEntry *Options,
                            RuleSequence *Sequences);
int32_t VerifySubParameters(uint32_t First, uint32_t Argc, char **Argv, uint32_t *ArgIndex);

int32_t CheckParamValid(const char *Argument, const ParameterEntry *Option, const FixedWord *Words,
                        uint32_t CaseSensitive);
int32_t IsKnownOption(const ParameterEntry *Options, const char *Argument);
int32_t CompareSubParam(SubParameterEntry Copy, const char *Argument);
int32_t CompareFixedEntry(SubParameterEntry *Copy, const char *Argument);
int32_t CompareRangeEntry(SubParameterEntry *Copy, const char *Argument);
int32_t CompareSyntaxString(const ParameterEntry *Option, const FixedWord *Words, const char *Input,
                            uint32_t CaseSensitive);
int32_t CompareLinkedStrings(const char *Syntax, const char *Input, uint32_t CaseSensitive);
int32_t UpdateGlobalEntry(const GlobalRule *Rules, const char *Argument, uint32_t Index,
                          uint32_t ArgIndex, char **Argv);

// The index of the last row before the end row; 1 when a pointer is missing, else 0.
int32_t FindSubParamRange(const SubParameterEntry *SubParameters, uint32_t *Last);
int32_t FindParamRange(const ParameterEntry *Options, uint32_t *Last);

void DisplayUsage();
void DisplayExample(uint32_t Argc, char **Argv, RuleSequence *Sequences, uint64_t Unused);
void PrintRuleSequence(uint32_t Row, RuleSequence *Sequences, uint32_t Number);
bool HasHiddenRequiredOption(uint32_t Row, RuleSequence *Sequences);
