// The gigabit module's register paths that the controller code also calls directly.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"

struct AdlAdapterHandle;

// The I/O BAR's offset/data port pair reaches register offsets 0 to 0x1FFFF.
#define ADL_GAVRA_IO_REGISTER_LIMIT 0x20000u
#define ADL_GAVRA_IO_ADDRESS_PORT 0u
#define ADL_GAVRA_IO_DATA_PORT 4u
#define ADL_ERROR_INVALID_MAC_REGISTER 0x2006
#define ADL_ERROR_IO_FAILURE 0x8002

AdlStatus _AdlGavraReadMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraWriteMacRegister32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
