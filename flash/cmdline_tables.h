// The command-line tables: options, values, global rules and rule sequences.
#pragma once

#include <cstdint>

struct ParameterEntry;

struct GlobalRule {
  void *Target;
  uint32_t Kind;
  uint32_t Bit;
  uint32_t Size;
  uint32_t Value;
  char Text[24];
};

struct ParameterEntry {
  char Name[16];
  GlobalRule *GlobalRules;
  int32_t SubParamIndex;
  uint32_t Flags;
  int (*Visible)(ParameterEntry *Table);
  const char *HelpText;
};

struct SubParameterEntry {
  GlobalRule *GlobalRules;
  const void *Words;
  uint32_t Flags;
  char UsageText[36];
};

struct RuleSequence {
  uint32_t Values[257];
};

extern ParameterEntry ParameterList[];
extern SubParameterEntry SubParameterList[];
extern RuleSequence RuleSequenceList[];

// A line list is a run of 255-byte slots ended by a slot whose first byte is 0.
void SetCommandLineTables(ParameterEntry *Options, SubParameterEntry *SubParameters, const char *ProgramName,
                          const char (*HeaderLines)[255], const char (*FooterLines)[255],
                          const char (*ExampleLines)[255]);
