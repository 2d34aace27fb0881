// The device names of module slot 2, the first-generation 10 GbE adapters: for each device its
// board rows (by subsystem IDs) before its open row, then the fallback.
#include "adapters/module_branding.h"

// Each row gives vendor, device, subsystem vendor and subsystem IDs, a revision (every row here
// takes ADL_BRANDING_ANY_REVISION), 0xFF and the name. A board row must stay above its device's
// open row, because the open row's ADL_BRANDING_ANY_ID subsystem fields would match that board
// too: a 0x1048 board with subsystem 0x0002 reaches the long-reach row, while subsystem 0x0005
// passes both board rows and takes the open row.
const AdlBrandingRow AdlModule2BrandingRows[] = {
    {0x8086, 0x1048, 0x8086, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, short-reach optics (device 0x1048)", ""},
    {0x8086, 0x1048, 0x8086, 0x0002, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, long-reach optics (device 0x1048)", ""},
    {0x8086, 0x1048, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter (device 0x1048)", ""},
    {0x8086, 0x109E, 0x8086, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, copper module (device 0x109E)", ""},
    {0x8086, 0x109E, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter (device 0x109E)", ""},
    {0x8086, 0x1A48, 0x8086, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, XPAK short-reach optics (device 0x1A48)", ""},
    {0x8086, 0x1A48, 0x8086, 0x0002, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, XPAK long-reach optics (device 0x1A48)", ""},
    {0x8086, 0x1A48, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter (device 0x1A48)", ""},
    {0x8086, 0x1B48, 0x8086, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, long-wave optics (device 0x1B48)", ""},
    {0x8086, 0x1B48, 0x8086, 0x0002, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter, extended-reach optics (device 0x1B48)", ""},
    {0x8086, 0x1B48, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "First-generation 10 GbE adapter (device 0x1B48)", ""},
    ADL_BRANDING_UNKNOWN_ROW,
};
// Taken from the array's size, so it counts the closing unknown row (12 rows now) and follows any
// row that is added or removed.
const uint32_t AdlModule2BrandingRowCount = sizeof(AdlModule2BrandingRows) / sizeof(AdlModule2BrandingRows[0]);
