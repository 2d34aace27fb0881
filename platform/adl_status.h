// Status codes of the platform access layer and the adapter library.
#pragma once

#include <cstdint>

// 0 success; errors read 0xC86Axxxx.
using AdlStatus = uint32_t;
