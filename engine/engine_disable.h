// Engine disable and reset requests.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// 369 when the engine reached the disabled state.
ToolStatus DisableQx(int32_t PrintFlag, int32_t AutoYes);
