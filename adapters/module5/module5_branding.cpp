// The device names of module slot 5. Rows for the module's own devices stand before the
// fallback row as the module's devices are added.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule5BrandingRows[] = {
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule5BrandingRowCount = sizeof(AdlModule5BrandingRows) / sizeof(AdlModule5BrandingRows[0]);
