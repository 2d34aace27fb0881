// Placeholder until the platform access layer lands; that work replaces this file.
#include "platform/adl_os.h"

AdlStatus AdlOsInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return 0xC86A8001u; }
AdlStatus AdlOsDeinitialize() { return 0xC86A8001u; }
