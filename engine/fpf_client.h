// FPF fuse client.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

ToolStatus DisplaySupportedFpfs(uint32_t OperationMask, uint32_t ExclusionMask);
