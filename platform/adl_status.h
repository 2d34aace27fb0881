// Status codes of the OS layer and the adapter library, and the registry that turns a raised
// code back into its text.
#pragma once

#include <cstdint>

typedef uint32_t AdlStatus;

// Plain numbers, never built from the layout below.
#define ADL_SUCCESS 0u
#define ADL_INVALID_PARAMETER 1u

#define ADL_SEVERITY_NOTICE 0
#define ADL_SEVERITY_ERROR 3
#define ADL_MODULE 10

#define ADL_STATUS_REGISTRY_SIZE 1000

// One registry row. The text is the caller's constant: it is kept, never copied.
struct AdlStatusTextRow {
  uint8_t Used;
  AdlStatus Code;
  const char *Text;
};

extern AdlStatusTextRow AdlStatusTextRegistry[ADL_STATUS_REGISTRY_SIZE];

// severity << 30 | 0x08600000 | module << 16 | code, registering the text the first time the
// code is raised. Severity 0 with code 0 is success (0).
AdlStatus AdlMakeStatus(int32_t Severity, int32_t Module, int32_t Code, const char *Text);

// The text of a status, or null when the code was never raised (or the registry was full).
const char *AdlGetStatusText(AdlStatus Status);
