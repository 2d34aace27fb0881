/*
 * Looks up a replacement device ID by location. The first row with a nonzero ID whose first 8
 * location bytes match supplies it; otherwise the not-a-valid-slot status is returned.
 */
#include "platform/adl_device.h"

#include <cstring>

AdlVirtualDeviceIdRow AdlVirtualDeviceIdTable[ADL_VIRTUAL_DEVICE_ID_ROWS];

AdlStatus AdlGetVirtualDeviceId(const AdlDeviceLocation *Location, uint16_t *DeviceId) {
  if (Location == nullptr || DeviceId == nullptr) {
    return ADL_INVALID_PARAMETER;
  }
  AdlStatus Status = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4006, "Not a valid PCI slot");
  for (const AdlVirtualDeviceIdRow &Row : AdlVirtualDeviceIdTable) {
    // The location word and the tag identify the function.
    if (Row.DeviceId != 0 && std::memcmp(&Row.Location, Location, 8) == 0) {
      *DeviceId = Row.DeviceId;
      return ADL_SUCCESS;
    }
  }
  return Status;
}
