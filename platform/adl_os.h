// Start-up and shutdown of the platform access layer.
#pragma once

#include "platform/adl_status.h"
#include "uefi/uefi.h"

// Keeps the image handle and the system table and brings up the layer's services.
AdlStatus AdlOsInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
AdlStatus AdlOsDeinitialize();
