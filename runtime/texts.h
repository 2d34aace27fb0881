// The tool's numbered texts: error texts (one per ToolStatus number), message texts and the
// closing and banner texts, with their lookups.
#pragma once

#include <cstdint>

// The result of every tool operation: 0 success, otherwise an error number whose text is the
// error text of that number. 246 means passed with warnings.
using ToolStatus = int32_t;

inline constexpr int32_t kErrorTextCount = 558;
inline constexpr int32_t kMessageTextCount = 107;
inline constexpr int32_t kToolStatusTextCount = 8;

// Error texts, numbers 0 to 557.
extern const char *const ErrorTextTable[kErrorTextCount];
// Message texts, numbers 0 to 106, closed by the empty text.
extern const char *const MessageTextTable[kMessageTextCount + 1];
// Tool status texts, numbers 0 to 7, closed by the empty text.
extern const char *const ToolStatusTextTable[kToolStatusTextCount + 1];

// Text of error n; any number outside the table gives entry 2, "Failure. Unexpected error occurred".
const char *GetErrorText(int32_t Number);
// Text of message n; the empty text for any number outside 0 to 106.
const char *GetMessageText(int32_t Number);
// Text of status text n; the empty text for any number outside 0 to 7.
const char *GetToolStatusText(int32_t Number);
