// Entry file of module slot 3: the 10 GbE module as the dispatcher sees it.
#include "adapters/adl_module.h"

// Delegates to the shared module check with the controller's support predicate; __FILE__ and
// __LINE__ go along so that check can report where it was called from.
bool Module3IsDeviceSupported(AdlDeviceLocation Location) {
  return _AdlModuleCheckDevice(Location, _AdlXarnIsDeviceSupported, __FILE__, __LINE__);
}

AdlStatus Module3InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  // A location that belongs to another module is refused before anything else. Virtual functions
  // then take the virtual-function open, and every other supported location takes the full open.
  if (!Module3IsDeviceSupported(Location)) return _AdlWrongModule();
  if (_AdlXarnIsVirtualFunction(Location)) return _AdlXarnVirtInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
  return _AdlXarnInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module3GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module3IsDeviceSupported(Location)) return _AdlWrongModule();
  // The trailing 3 is this module's slot, passed to the shared name lookup.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 3);
}

bool Module3IsPresent(void) { return true; }

uint32_t Module3GetValiditySignature(void) { return ADL_MODULE3_SIGNATURE; }

uint32_t Module3ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  // Both arguments are ignored, and the result is always 0.
  return 0;
}

AdlStatus Module3GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  AdlDeviceLocation Copy = Location;
  // No support check runs first; the location goes straight to the virtual-function query.
  return _AdlXarnVirtGetDeviceInformation(Copy, Device);
}
