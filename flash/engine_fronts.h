// Fronts of the engine commands.
#pragma once

#include "runtime/texts.h"

ToolStatus DisplaySpiBar();
ToolStatus UpdateQxAltDisable();
ToolStatus ReadNvarCommand();
ToolStatus CommitNvarCommand();
ToolStatus KivReadFpf(const char *Name);
ToolStatus KivCompareFpf(const char *Name, const char *Value);
ToolStatus KivCommitFpf(const char *Name);
ToolStatus UpdateCvarCommand();
ToolStatus GenerateCvarFile(const char *FileName);
