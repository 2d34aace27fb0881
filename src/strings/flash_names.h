// Flash names: the name of an adapter's flash part from its flash ID, with fixed answers for the
// IDs that mean the adapter has no flash.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// 0, or error 0x200D "Flash does not exist" for an ID that means no flash. Name (may be null)
// receives the part's name, "Generic JEDEC Flash" for an ID no known part has.
AdlStatus AdlLookupFlashName(uint16_t FlashId, const char **Name);

// Length: on entry the buffer's size in bytes; on success the name's length without terminator.
AdlStatus AdlGetFlashName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length);
