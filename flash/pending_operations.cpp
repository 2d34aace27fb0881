// Placeholder until the flash operations and engine command fronts land; that work replaces this file.
#include "flash/engine_fronts.h"
#include "flash/protection.h"

ToolStatus CloseManufacturing() { return 45; }
ToolStatus ReadNvarCommand() { return 45; }
ToolStatus CommitNvarCommand() { return 45; }
ToolStatus KivReadFpf(const char *) { return 45; }
ToolStatus KivCompareFpf(const char *, const char *) { return 45; }
ToolStatus KivCommitFpf(const char *) { return 45; }
ToolStatus UpdateCvarCommand() { return 45; }
ToolStatus GenerateCvarFile(const char *) { return 45; }
// The lists come from the variable client, which is not built yet: they fail rather than show an
// empty list as if it were complete.
ToolStatus ListVariablesCommand(int32_t) { return 45; }
