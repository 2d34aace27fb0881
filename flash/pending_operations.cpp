// Placeholder until the flash operations and engine command fronts land; that work replaces this file.
#include "flash/engine_fronts.h"
#include "flash/flash_write.h"
#include "flash/global_reset.h"
#include "flash/image_write.h"
#include "flash/write_protect.h"

ToolStatus EraseAddress(uint32_t, uint32_t) { return 45; }
ToolStatus EraseWholeFlash() { return 45; }
ToolStatus DisableBiosWriteProtect() { return 45; }
int CheckBiosOverlap() { return 0; }
ToolStatus DisableQxIfOverlap(uint32_t, uint32_t) { return 45; }
ToolStatus CloseManufacturing() { return 45; }
ToolStatus GlobalReset() { return 45; }
ToolStatus DisplaySpiBar() { return 45; }
ToolStatus UpdateQxAltDisable() { return 45; }
ToolStatus ReadNvarCommand() { return 45; }
ToolStatus CommitNvarCommand() { return 45; }
ToolStatus KivReadFpf(const char *) { return 45; }
ToolStatus KivCompareFpf(const char *, const char *) { return 45; }
ToolStatus KivCommitFpf(const char *) { return 45; }
ToolStatus UpdateCvarCommand() { return 45; }
ToolStatus GenerateCvarFile(const char *) { return 45; }
ToolStatus WriteFileToFlash(const char *, uint32_t, uint32_t) { return 45; }
ToolStatus VerifyFlash(const char *, uint32_t, uint32_t) { return 45; }
