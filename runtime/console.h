// Console output: every text the tool shows goes through PrintWithLevel.
#pragma once

#include <cstdint>

using ToolStatus = int32_t;

// Levels: 0 normal, 1 verbose detail, 2 verbose warning, 3 error, 4 warning or prompt, 5 success.
ToolStatus PrintWithLevel(int32_t Level, const char *Format, ...) __attribute__((format(printf, 2, 3)));
void SetPagedOutput(int32_t Flag);
