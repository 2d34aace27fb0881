// Placeholder until the flash operations and engine command fronts land; that work replaces this file.
#include "flash/engine_fronts.h"
#include "flash/protection.h"

ToolStatus CloseManufacturing() { return 45; }
ToolStatus UpdateCvarCommand() { return 45; }
ToolStatus GenerateCvarFile(const char *) { return 45; }
