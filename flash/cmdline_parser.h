// The table-driven command-line parser.
#pragma once

#include <cstdint>

#include "flash/cmdline_tables.h"

// Flags in the low 32 bits (bit 0 valid, bit 1 help shown, bit 2 examples shown, bit 3 string
// too long), the rule-sequence id in the high 32 bits.
using ParseResult = uint64_t;

ParseResult ParseCommandLine(uint32_t Argc, char **Argv, RuleSequence *Sequences, uint64_t AllowEmpty);
