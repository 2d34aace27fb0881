// The numbered error, message and tool status texts.
#pragma once

#include <cstdint>

const char *GetErrorText(int32_t Number);
const char *GetMessageText(int32_t Number);
