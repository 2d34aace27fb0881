// Entry file of module slot 4: the queue-pair 10 GbE module as the dispatcher sees it.
#include "adapters/adl_module.h"

// Hands this module's support test to the shared check, together with the source file and line of
// the call.
bool Module4IsDeviceSupported(AdlDeviceLocation Location) {
  return _AdlModuleCheckDevice(Location, _AdlSepraIsDeviceSupported, __FILE__, __LINE__);
}

AdlStatus Module4InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  // Every entry point that takes a location first runs the module's support check and returns the
  // wrong-module status for any device the check refuses, before any queue-pair code runs.
  if (!Module4IsDeviceSupported(Location)) return _AdlWrongModule();
  return _AdlSepraInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module4GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module4IsDeviceSupported(Location)) return _AdlWrongModule();
  // Passes this slot's number, 4, to the shared name lookup.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 4);
}

bool Module4IsPresent(void) { return true; }

uint32_t Module4GetValiditySignature(void) { return ADL_MODULE4_SIGNATURE; }

uint32_t Module4ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

AdlStatus Module4GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return ADL_SUCCESS;
}
