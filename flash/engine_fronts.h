// Fronts of the engine commands: what each special operation and engine command runs, with the
// SPI BAR display and the engine's alternate-disable strap in the flash descriptor.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Descriptor word holding the alternate-disable strap, and its bit.
constexpr uint32_t kQxAltDisableWord = 0x128;
constexpr uint32_t kQxAltDisableBit = 1u << 7;

ToolStatus DisplaySpiBar();
ToolStatus UpdateQxAltDisable();
ToolStatus ReadNvarCommand();
ToolStatus CommitNvarCommand();
ToolStatus KivReadFpf(const char *Name);
ToolStatus KivCompareFpf(const char *Name, const char *Value);
ToolStatus KivCommitFpf(const char *Name);
ToolStatus UpdateCvarCommand();
ToolStatus GenerateCvarFile(const char *FileName);
// The variable list of "-VARS" (every listable variable, ConfigurableOnly 0) and "-CVARS" (the
// configurable ones, 1); 0 once the list is shown.
ToolStatus ListVariablesCommand(int32_t ConfigurableOnly);
