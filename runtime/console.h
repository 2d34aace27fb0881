// Console output with levels.
#pragma once

#include <cstdint>

typedef int32_t ToolStatus;

ToolStatus PrintWithLevel(int32_t Level, const char *Format, ...) __attribute__((format(printf, 2, 3)));
