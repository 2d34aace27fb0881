// The device names of module slot 1. Rows for the module's own devices stand before the
// fallback row as the module's devices are added.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule1BrandingRows[] = {
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule1BrandingRowCount = sizeof(AdlModule1BrandingRows) / sizeof(AdlModule1BrandingRows[0]);
