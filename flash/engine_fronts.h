// Fronts of the engine commands: what each special operation and engine command runs, with the
// SPI BAR display and the engine's alternate-disable strap in the flash descriptor.
#pragma once

#include <cstddef>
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
// One CVAR set to one value ("U" with "N" and "V"): 3 without a name or a value.
ToolStatus UpdateSingleCvar(const char *Name, const char *Value);
ToolStatus GenerateCvarFile(const char *FileName);

// Kinds of value that ParseVariableLine gives.
inline constexpr uint32_t kVariableLineBytes = 2;
inline constexpr uint32_t kVariableLineText = 3;
inline constexpr uint32_t kVariableLineMaxBytes = 512;
// A name = value line: the name without blanks and quotes, and the value as its text (quoted or
// not) or as the bytes of a list of one- or two-digit hex tokens. 1 for a parsed line; 0 for a
// line without "=" (counted in BadLines) or a byte list longer than 512.
int32_t ParseVariableLine(const char *Line, char *Name, size_t NameSize, uint8_t *Value, size_t ValueSize,
                          uint32_t *BadLines, uint32_t *Kind, uint32_t *ByteCount);
// The variable list of "-VARS" (every listable variable, ConfigurableOnly 0) and "-CVARS" (the
// configurable ones, 1); 0 once the list is shown.
ToolStatus ListVariablesCommand(int32_t ConfigurableOnly);
