/*
 * Finds a product name for a PCI network device by matching its vendor, device, subsystem and
 * revision IDs against a table of branding rows, falling back to the table's last row. The IDs
 * come from the device-information service for a fully tagged location, and otherwise straight
 * from the configuration header. When an adapter module claims the device, the module names it
 * instead of the generic table. The handle-based call can replace the name for one dual-port
 * board, according to its EEPROM. Names are copied into the caller's buffer, whose size is passed
 * in and the name's length passed back through the same pointer.
 */
#include "src/strings/branding_names.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "src/device_services.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

const AdlBrandingRow AdlGenericBrandingTable[ADL_GENERIC_BRANDING_ROWS] = {
    {0x8086, 0x1085, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Network Connection (device 0x1085)", ""},
    {0x8086, 0x108D, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Network Connection (device 0x108D)", ""},
    {0x8086, 0x108E, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Network Connection (device 0x108E)", ""},
    {0x8086, 0x1A38, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Network Connection (device 0x1A38)", ""},
    {0x8086, 0x108F, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_ID, ADL_BRANDING_ANY_REVISION, 0xFF,
     "Network Connection (device 0x108F)", ""},
    ADL_BRANDING_UNKNOWN_ROW,
};

namespace {

constexpr uint32_t kDeviceRecordBytes = sizeof(ADL_DEVICE);
constexpr uint32_t kConfigurationBytes = 256;
constexpr uint32_t kConfigurationHeaderDwords = 16;

// The dual-port board that carries a fixed name when its EEPROM says it has two ports.
constexpr uint16_t kDualPortVendor = 0x8086, kDualPortDevice = 0x107B;
constexpr uint16_t kDualPortSubsystemVendor = 0x1028, kDualPortSubsystem = 0x018A;
constexpr uint32_t kDualPortEepromWord = 3;
// The fixed name is used only when this bit of EEPROM word 3 is clear.
constexpr uint16_t kSinglePortBit = 0x0800;
constexpr char kDualPortName[] = "Dual-port gigabit adapter (device 0x107B)";

uint16_t Read16(const uint8_t *Bytes, uint32_t Offset) {
  uint16_t value = 0;
  std::memcpy(&value, Bytes + Offset, sizeof(value));
  return value;
}

// The device's IDs; all 0 when the memory to gather them cannot be had.
AdlBrandingIds GatherIds(const AdlDeviceLocation *Location) {
  AdlBrandingIds ids = {};
  if (Location->Tag == ADL_FULL_LOCATION_TAG) {
    ADL_DEVICE *device = static_cast<ADL_DEVICE *>(AdlOsAllocateMemory(kDeviceRecordBytes, __FILE__, __LINE__));
    if (device == nullptr) return ids;
    if (AdlGetDeviceInformation(*Location, device) == ADL_SUCCESS) {
      ids = {device->VendorId, device->DeviceId, device->SubsystemVendorId, device->SubsystemId, device->RevisionId};
    }
    AdlOsFreeMemory(device, __FILE__, __LINE__);
    return ids;
  }
  // Sixteen dwords (64 bytes) cover the standard header holding all five IDs. The buffer is zeroed
  // first, so any bytes the read does not fill give IDs of 0; the read's status is not checked.
  uint8_t *configuration = static_cast<uint8_t *>(AdlOsAllocateMemory(kConfigurationBytes, __FILE__, __LINE__));
  if (configuration == nullptr) return ids;
  std::memset(configuration, 0, kConfigurationBytes);
  (void)AdlOsReadPciConfigSpace(*Location, reinterpret_cast<uint32_t *>(configuration), kConfigurationHeaderDwords);
  ids = {Read16(configuration, ADL_PCI_VENDOR_ID_OFFSET), Read16(configuration, ADL_PCI_DEVICE_ID_OFFSET),
         Read16(configuration, ADL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET), Read16(configuration, ADL_PCI_SUBSYSTEM_ID_OFFSET),
         configuration[ADL_PCI_REVISION_ID_OFFSET]};
  AdlOsFreeMemory(configuration, __FILE__, __LINE__);
  return ids;
}

// Vendor and device IDs must always be equal; the wildcards apply only to the revision and
// subsystem IDs. IDs 8086/108D with any subsystem and revision match the second generic row.
bool Matches(const AdlBrandingRow &Row, const AdlBrandingIds &Ids) {
  return Row.VendorId == Ids.VendorId && Row.DeviceId == Ids.DeviceId &&
         (Row.RevisionId == ADL_BRANDING_ANY_REVISION || Row.RevisionId == Ids.RevisionId) &&
         (Row.SubsystemVendorId == ADL_BRANDING_ANY_ID || Row.SubsystemVendorId == Ids.SubsystemVendorId) &&
         (Row.SubsystemId == ADL_BRANDING_ANY_ID || Row.SubsystemId == Ids.SubsystemId);
}

}  // namespace

const char *_AdlFindBrandingRow(const AdlBrandingIds *Ids, uint32_t *NameLength, const AdlBrandingRow *Rows,
                                uint32_t RowCount) {
  const char *name = nullptr;
  for (uint32_t n = 0; n < RowCount && name == nullptr; ++n) {
    if (Matches(Rows[n], *Ids)) name = Rows[n].DeviceName;
  }
  // Rows must not be empty: with no match the last row names the device, so a table ending in
  // ADL_BRANDING_UNKNOWN_ROW answers "Unknown Device".
  if (name == nullptr) name = Rows[RowCount - 1].DeviceName;
  if (name == nullptr) name = "";
  *NameLength = static_cast<uint32_t>(std::strlen(name));
  return name;
}

AdlStatus AdlLookupBrandingString(const AdlDeviceLocation *Location, char *Buffer, uint32_t *Length,
                                  const AdlBrandingRow *Rows, uint32_t RowCount) {
  if (Location == nullptr || Buffer == nullptr || Length == nullptr || Rows == nullptr || RowCount == 0) {
    return ADL_INVALID_PARAMETER;
  }
  const AdlBrandingIds ids = GatherIds(Location);
  uint32_t name_length = 0;
  const char *name = _AdlFindBrandingRow(&ids, &name_length, Rows, RowCount);
  // Length receives the full name length even when the buffer is too small, so a caller can retry
  // with that length plus one.
  const uint32_t size = *Length;
  *Length = name_length;
  // A buffer of no bytes has no room even for the terminator: nothing is written into it.
  if (size == 0) return _AdlNotEnoughSpace();
  // strncpy pads the rest of the buffer with zeros, and the forced terminator cuts a name that
  // fills the buffer. For "Unknown Device" (14 characters), a size of 14 keeps 13 characters and
  // fails, while a size of 15 succeeds.
  std::strncpy(Buffer, name, size);
  Buffer[size - 1] = '\0';
  return size > name_length ? ADL_SUCCESS : _AdlNotEnoughSpace();
}

AdlStatus AdlGetDeviceNameFromLocation(const AdlDeviceLocation *Location, char *Buffer, uint32_t *Length) {
  if (Location == nullptr || Buffer == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t slot = 0;
  // A module that claims the device names it itself, given the module's slot.
  if (AdlFindModuleForDevice(Location, &slot)) return AdlModuleGetDeviceName(*Location, Buffer, Length, slot);
  return AdlLookupBrandingString(Location, Buffer, Length, AdlGenericBrandingTable, ADL_GENERIC_BRANDING_ROWS);
}

AdlStatus AdlGetDeviceNameFromPciDevice(const PCI_DEVICE *Header, char *Buffer, uint32_t *Length) {
  if (Header == nullptr || Buffer == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  AdlDeviceLocation location = {};
  // A failed lookup does not fail the call; a zeroed location is passed on instead.
  if (AdlFindDeviceLocationByIds(Header, &location) != ADL_SUCCESS) location = {};
  return AdlGetDeviceNameFromLocation(&location, Buffer, Length);
}

AdlStatus AdlGetDeviceName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Length) {
  if (Handle == nullptr || Length == nullptr) return ADL_INVALID_PARAMETER;
  // The size is saved first because the lookup overwrites Length with the name's length.
  const uint32_t size = *Length;
  const AdlStatus status = AdlGetDeviceNameFromLocation(&Handle->DeviceLocation, Buffer, Length);
  if (status != ADL_SUCCESS) return status;
  // The name is replaced only after a successful lookup, and only for this board with its EEPROM
  // initialised. A failed EEPROM read keeps the looked-up name.
  if (Handle->VendorId == kDualPortVendor && Handle->DeviceId == kDualPortDevice &&
      Handle->SubsystemVendorId == kDualPortSubsystemVendor && Handle->SubsystemId == kDualPortSubsystem &&
      (Handle->InitFlags & ADL_INIT_EEPROM) != 0) {
    uint16_t word = 0;
    if (AdlReadEeprom16(Handle, kDualPortEepromWord, &word) == ADL_SUCCESS && (word & kSinglePortBit) == 0 &&
        size != 0) {
      std::strncpy(Buffer, kDualPortName, size);
      Buffer[size - 1] = '\0';
    }
  }
  return status;
}
