// Entry file of module slot 6: the switch module as the dispatcher sees it.
#include "adapters/adl_module.h"
#include "adapters/module6/zerik_i.h"

bool Module6IsDeviceSupported(AdlDeviceLocation Location) {
  // Hands the check to _AdlModuleCheckDevice, together with the switch's config-space test and
  // this file's location for its messages.
  return _AdlModuleCheckDevice(Location, _AdlZerikIsDeviceSupported, __FILE__, __LINE__);
}

AdlStatus Module6InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  // A location the switch test rejects gets the wrong-module status before any adapter set-up is
  // tried.
  if (!Module6IsDeviceSupported(Location)) return _AdlWrongModule();
  return _AdlZerikInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module6GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module6IsDeviceSupported(Location)) return _AdlWrongModule();
  // Slot number 6 selects this module's own branding table for the name lookup.
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 6);
}

bool Module6IsPresent(void) { return true; }

uint32_t Module6GetValiditySignature(void) { return ADL_MODULE6_ANSWERED_SIGNATURE; }

uint32_t Module6ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

// Answers success without writing anything to Device.
AdlStatus Module6GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  return ADL_SUCCESS;
}
