/*
 * Maps a module slot number to that slot's branding table and looks device names up in it. Slots 0
 * to 6 get their own module's rows and row count. Any other slot gets a one-row table holding only
 * the fallback row, so a lookup for such a slot still has a row to match.
 */
#include "adapters/module_branding.h"

const AdlBrandingRow AdlEmptySlotBrandingRows[ADL_EMPTY_SLOT_BRANDING_ROWS] = {ADL_BRANDING_UNKNOWN_ROW};

AdlModuleBrandingTable AdlGetModuleBrandingTable(uint32_t Slot) {
  switch (Slot) {
    case 0: return {AdlModule0BrandingRows, AdlModule0BrandingRowCount};
    case 1: return {AdlModule1BrandingRows, AdlModule1BrandingRowCount};
    case 2: return {AdlModule2BrandingRows, AdlModule2BrandingRowCount};
    case 3: return {AdlModule3BrandingRows, AdlModule3BrandingRowCount};
    case 4: return {AdlModule4BrandingRows, AdlModule4BrandingRowCount};
    case 5: return {AdlModule5BrandingRows, AdlModule5BrandingRowCount};
    case 6: return {AdlModule6BrandingRows, AdlModule6BrandingRowCount};
    default: return {AdlEmptySlotBrandingRows, ADL_EMPTY_SLOT_BRANDING_ROWS};
  }
}

AdlStatus _AdlModuleLookupDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length, uint32_t Slot) {
  const AdlModuleBrandingTable table = AdlGetModuleBrandingTable(Slot);
  return AdlLookupBrandingString(&Location, Buffer, Length, table.Rows, table.RowCount);
}
