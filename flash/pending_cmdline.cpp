// Placeholder until the command-line tables and parser land; that work replaces this file.
#include "flash/cmdline_parser.h"
#include "flash/global_context.h"

uint32_t VerboseOption = 0;
char VerboseLogFileName[128] = {};
uint32_t PageOption = 0;

ParameterEntry ParameterList[1] = {{"", nullptr, 0, 0x40, nullptr, ""}};
SubParameterEntry SubParameterList[1] = {{nullptr, nullptr, 0x40, ""}};
RuleSequence RuleSequenceList[1] = {{{77, 0, 0x40}}};

void SetCommandLineTables(ParameterEntry *, SubParameterEntry *, const char *, const char (*)[255],
                          const char (*)[255], const char (*)[255]) {}

// No rule sequence fits until the parser exists.
ParseResult ParseCommandLine(uint32_t, char **, RuleSequence *, uint64_t) { return 0; }
