// Entry file of module slot 2: the first-generation 10 GbE module as the dispatcher sees it.
#include "adapters/adl_module.h"

// Defers to the shared module check, handing it the controller's configuration-space test along
// with this file and line.
bool Module2IsDeviceSupported(AdlDeviceLocation Location) {
  return _AdlModuleCheckDevice(Location, _AdlTundoIsDeviceSupported, __FILE__, __LINE__);
}

AdlStatus Module2InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  // A device the check refuses gets the wrong-module status before the controller's open runs.
  if (!Module2IsDeviceSupported(Location)) return _AdlWrongModule();
  return _AdlTundoInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module2GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module2IsDeviceSupported(Location)) return _AdlWrongModule();
  // The 2 matches this slot's number and is passed on to the shared name lookup.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 2);
}

bool Module2IsPresent(void) { return true; }

uint32_t Module2GetValiditySignature(void) { return ADL_MODULE2_SIGNATURE; }

uint32_t Module2ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

// Reports success without writing to Device, so the caller's record stays as it was.
AdlStatus Module2GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return ADL_SUCCESS;
}
