// Bounded string routines and comparison shared by the whole tool.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when equal without regard to case, else the difference of the first lower-cased bytes.
int StrCaseCompare(const char *A, const char *B);

// Bounded copy: 0, or 3 (null pointer), 49 (size 0), 53 (refused; the destination is emptied).
int32_t SafeStrCopy(char *Destination, size_t Size, const char *Source);
