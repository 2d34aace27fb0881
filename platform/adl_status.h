// Status codes of the platform access layer.
#pragma once

#include <cstdint>

typedef uint32_t AdlStatus;

const char *AdlGetStatusText(AdlStatus Status);
