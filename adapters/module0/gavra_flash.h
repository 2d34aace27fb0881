// The gigabit module's flash support: the routines adapter initialisation, the hardware reset
// and the LED blink call.
#pragma once

#include "platform/adl_device.h"
#include "platform/adl_status.h"

struct AdlAdapterHandle;

// Each answers "Not Implemented" and leaves the handle's flash record as it is until flash
// identification is built: no flash window is found or stored, no part is identified.
AdlStatus _AdlGavraGetFlashBarAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus AdlGavraMapAndIdFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupSpiPins(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetFlswRegisters(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaInstallFlashOperations(AdlAdapterHandle *Handle);
