// Branding names: the product name of a PCI network device from a table of branding rows, by
// location, by configuration header or by adapter handle. Each adapter module carries such a
// table; a small generic table serves devices no module claims.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/pci_location.h"
#include "src/device_i.h"

#define ADL_BRANDING_ANY_ID 0xFFFFu
#define ADL_BRANDING_ANY_REVISION 0xFFu

// One row: the IDs must equal, except an open subsystem ID (0xFFFF) or revision (0xFF).
struct AdlBrandingRow {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
  uint8_t Flags;  // not examined by the lookup
  const char *DeviceName;
  const char *ControllerName;
};

// The row a table ends with by convention: it matches nothing but is the fallback.
#define ADL_BRANDING_UNKNOWN_ROW                                                                     \
  {ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID,              \
   ADL_BRANDING_ANY_REVISION, 0xFF, "Unknown Device", ""}

struct AdlBrandingIds {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
};

#define ADL_GENERIC_BRANDING_ROWS 6
extern const AdlBrandingRow AdlGenericBrandingTable[ADL_GENERIC_BRANDING_ROWS];

// The first matching row's name, else the last row's; NameLength receives its length.
const char *_AdlFindBrandingRow(const AdlBrandingIds *Ids, uint32_t *NameLength, const AdlBrandingRow *Rows,
                                uint32_t RowCount);
// Length: in the buffer's size in bytes, out the name's length without its terminator. Error 2
// "Not enough space" when the name and its terminator do not fit (the name is cut short).
AdlStatus AdlLookupBrandingString(const AdlDeviceLocation *Location, char *Buffer, uint32_t *Length,
                                  const AdlBrandingRow *Rows, uint32_t RowCount);
AdlStatus AdlGetDeviceNameFromLocation(const AdlDeviceLocation *Location, char *Buffer, uint32_t *Length);
AdlStatus AdlGetDeviceNameFromPciDevice(const PCI_DEVICE *Header, char *Buffer, uint32_t *Length);
AdlStatus AdlGetDeviceName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length);
