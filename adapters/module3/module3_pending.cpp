// Stand-ins for the 10 GbE module's virtual-function routines until they are built: a
// virtual-function location is refused with an error, never success.
#include "adapters/adl_module.h"
#include "platform/adl_enumerate.h"
#include "src/device_i.h"

AdlStatus _AdlXarnVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle, uint32_t InitFlags) {
  (void)Location;
  (void)DeviceRecord;
  (void)Handle;
  (void)InitFlags;
  return _AdlWrongModule();
}

bool _AdlXarnIsVirtualFunction(AdlDeviceLocation Location) {
  return AdlIsEnumeratedLocation(&Location) && _AdlIsVirtualFunctionLocation(Location);
}

AdlStatus _AdlXarnVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x4002, "Invalid PCI Slot");
}
