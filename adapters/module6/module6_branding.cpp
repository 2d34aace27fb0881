// The device names of module slot 6, the switch.
#include "adapters/module_branding.h"

// Each row fixes the vendor and device id and accepts any subsystem ids and revision. The unknown
// row closes the table as the fallback.
const AdlBrandingRow AdlModule6BrandingRows[] = {
    {0x8086, 0x15A4, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Switch physical function (device 0x15A4)", ""},
    {0x8086, 0x15A5, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Switch virtual function (device 0x15A5)", ""},
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule6BrandingRowCount = sizeof(AdlModule6BrandingRows) / sizeof(AdlModule6BrandingRows[0]);
