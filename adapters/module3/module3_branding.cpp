// The device names of module slot 3. Rows for the module's own devices stand before the
// fallback row as the module's devices are added.
#include "adapters/module_branding.h"

const AdlBrandingRow AdlModule3BrandingRows[] = {
    ADL_BRANDING_UNKNOWN_ROW,
};
const uint32_t AdlModule3BrandingRowCount = sizeof(AdlModule3BrandingRows) / sizeof(AdlModule3BrandingRows[0]);
