// The gigabit module's virtual functions. Until they are built a virtual function's handle is
// refused ("This module does not support this device") and its device record answers "Invalid
// PCI Slot"; the location test is already the one the dispatcher needs.
#include "adapters/adl_module.h"
#include "platform/adl_enumerate.h"
#include "src/device_i.h"

namespace {
constexpr int32_t kInvalidPciSlot = 0x4002;
}  // namespace

AdlStatus _AdlGavraVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                         AdlAdapterHandle **Handle, uint32_t InitFlags) {
  (void)Location;
  (void)DeviceRecord;
  (void)Handle;
  (void)InitFlags;
  return _AdlWrongModule();
}

bool _AdlGavraIsVirtualFunction(AdlDeviceLocation Location) {
  return AdlIsEnumeratedLocation(&Location) && _AdlIsVirtualFunctionLocation(Location);
}

AdlStatus _AdlGavraVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, kInvalidPciSlot, "Invalid PCI Slot");
}
