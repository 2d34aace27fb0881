// Numbered texts.
#pragma once

#include <cstdint>

const char *GetMessageText(int32_t Number);
