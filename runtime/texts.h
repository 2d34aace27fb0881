// The numbered texts of the tool.
#pragma once

#include <cstdint>

const char *GetErrorText(int32_t Number);
const char *GetMessageText(int32_t Number);
