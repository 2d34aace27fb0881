// Entry file of module slot 5: the 40 GbE module as the dispatcher sees it.
#include "adapters/adl_module.h"

// Hands the location and the quarv device check to the shared check, with this file's name and
// line for its reports.
bool Module5IsDeviceSupported(AdlDeviceLocation Location) {
  return _AdlModuleCheckDevice(Location, _AdlQuarvIsDeviceSupported, __FILE__, __LINE__);
}

// A location this module does not claim gets the wrong-module answer before any adapter state is
// built.
AdlStatus Module5InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  if (!Module5IsDeviceSupported(Location)) return _AdlWrongModule();
  return _AdlQuarvInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module5GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module5IsDeviceSupported(Location)) return _AdlWrongModule();
  // The name comes from module slot 5's branding rows, picked by the 5 passed last.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 5);
}

bool Module5IsPresent(void) { return true; }

uint32_t Module5GetValiditySignature(void) { return ADL_MODULE5_SIGNATURE; }

// Both arguments are ignored and the answer is always 0.
uint32_t Module5ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

AdlStatus Module5GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return ADL_SUCCESS;
}
