// The device names of module slot 2. Rows for the module's own devices stand before the
// fallback row as the module's devices are added.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule2BrandingRows[] = {
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule2BrandingRowCount = sizeof(AdlModule2BrandingRows) / sizeof(AdlModule2BrandingRows[0]);
