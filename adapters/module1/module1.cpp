// Entry file of module slot 1: the fast-Ethernet module as the dispatcher sees it.
#include "adapters/adl_module.h"

bool Module1IsDeviceSupported(AdlDeviceLocation Location) {
  return _AdlModuleCheckDevice(Location, _AdlPeltoIsDeviceSupported, __FILE__, __LINE__);
}

// The support check runs first, so a location served by another slot gets the wrong-module status
// and never reaches the fast-Ethernet initializer. Unlike slot 0, there is no separate
// virtual-function path here.
AdlStatus Module1InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  if (!Module1IsDeviceSupported(Location)) return _AdlWrongModule();
  return AdlPeltoInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module1GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module1IsDeviceSupported(Location)) return _AdlWrongModule();
  // The trailing argument is this module's slot number, 1, handed to the shared name lookup.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 1);
}

bool Module1IsPresent(void) { return true; }

uint32_t Module1GetValiditySignature(void) { return ADL_MODULE1_SIGNATURE; }

// Both arguments are ignored, and the result is always 0.
uint32_t Module1ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

// Device is left as it was, and success is reported for every location.
AdlStatus Module1GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return ADL_SUCCESS;
}
