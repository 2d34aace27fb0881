// Image file write and verify.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus WriteFileToFlash(const char *FileName, uint32_t Address, uint32_t Length);
ToolStatus VerifyFlash(const char *FileName, uint32_t Address, uint32_t Length);
