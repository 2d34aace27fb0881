// The device names of module slot 4. Its last row, the fallback, is a real device: a device of
// the slot that no other row names is called by it.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule4BrandingRows[] = {
    {0x1678, 0x0100, 0x1678, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE single-port adapter (device 0x0100)", ""},
    {0x1678, 0x0100, 0x1678, 0x0002, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE dual-port adapter (device 0x0100)", ""},
    {0x1678, 0x0100, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE adapter (device 0x0100)", ""},
    {0x1678, 0x0110, 0x1678, 0x0001, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE single-port adapter (device 0x0110)", ""},
    {0x1678, 0x0110, 0x1678, 0x0002, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE dual-port adapter (device 0x0110)", ""},
    {0x1678, 0x0110, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Queue-pair 10 GbE adapter (device 0x0110)", ""},
};
const uint32_t AdlModule4BrandingRowCount = sizeof(AdlModule4BrandingRows) / sizeof(AdlModule4BrandingRows[0]);
