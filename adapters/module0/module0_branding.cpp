// The device names of module slot 0. Rows for the module's own devices stand before the
// fallback row as the module's devices are added.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule0BrandingRows[] = {
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule0BrandingRowCount = sizeof(AdlModule0BrandingRows) / sizeof(AdlModule0BrandingRows[0]);
