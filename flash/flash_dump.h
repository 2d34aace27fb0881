// The read-only flash commands: dump to a file or the console, image information, blank check
// and the part list.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;

ToolStatus DumpFlashToFile(const char *FileName, uint32_t Address, uint32_t Length);
ToolStatus DisplayImageInfo();
ToolStatus BlankCheckFlash();
ToolStatus ListSupportedParts();
