// The engine's records in the SMBIOS table.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Copies the 24 bytes of the six firmware status registers from the engine's SMBIOS record.
ToolStatus ReadFwstsFromSmbios(void *Output, uint32_t Length);
