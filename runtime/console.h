// Console output: every text the tool shows goes through PrintWithLevel.
#pragma once

#include <cstdint>

// Levels: 0 normal, 1 verbose, 2 verbose warning, 3 error, 4 warning, 5 success.
int32_t PrintWithLevel(int32_t Level, const char *Format, ...);

// Nonzero turns paging on.
void SetPagedOutput(int32_t Flag);
