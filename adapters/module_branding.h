// The branding tables of the module slots: each slot names its devices from its own table, whose
// last row is the fallback for a device no other row matches.
#pragma once

#include <cstdint>

#include "adapters/adl_module.h"
#include "src/strings/branding_names.h"

struct AdlModuleBrandingTable {
  const AdlBrandingRow *Rows;
  uint32_t RowCount;
};

#define ADL_DECLARE_BRANDING_TABLE(N)                    \
  extern const AdlBrandingRow AdlModule##N##BrandingRows[]; \
  extern const uint32_t AdlModule##N##BrandingRowCount;
ADL_DECLARE_BRANDING_TABLE(0)
ADL_DECLARE_BRANDING_TABLE(1)
ADL_DECLARE_BRANDING_TABLE(2)
ADL_DECLARE_BRANDING_TABLE(3)
ADL_DECLARE_BRANDING_TABLE(4)
ADL_DECLARE_BRANDING_TABLE(5)
ADL_DECLARE_BRANDING_TABLE(6)
#undef ADL_DECLARE_BRANDING_TABLE

// Slots 7 to 9: the fallback row alone.
#define ADL_EMPTY_SLOT_BRANDING_ROWS 1
extern const AdlBrandingRow AdlEmptySlotBrandingRows[ADL_EMPTY_SLOT_BRANDING_ROWS];

// The table of each slot, in slot order.
AdlModuleBrandingTable AdlGetModuleBrandingTable(uint32_t Slot);
