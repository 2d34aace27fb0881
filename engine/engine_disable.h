// Engine disable and reset requests.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// 369 when the engine reached the disabled state.
ToolStatus DisableQx(int32_t PrintFlag, int32_t AutoYes);
