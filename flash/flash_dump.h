// Flash dump, image information, blank check and part list.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus DumpFlashToFile(const char *FileName, uint32_t Address, uint32_t Length);
ToolStatus DisplayImageInfo();
ToolStatus BlankCheckFlash();
ToolStatus ListSupportedParts();
