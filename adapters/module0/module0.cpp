// Entry file of module slot 0: the gigabit module as the dispatcher sees it.
#include "adapters/adl_module.h"

bool Module0IsDeviceSupported(AdlDeviceLocation Location) {
  // A virtual function is known by its location alone: the gigabit module serves those whose
  // serving-module field names it.
  if (_AdlIsVirtualFunctionLocation(Location)) return _AdlServingModule(Location) == 0;
  return _AdlModuleCheckDevice(Location, _AdlGavraIsDeviceSupported, __FILE__, __LINE__);
}

AdlStatus Module0InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  if (!Module0IsDeviceSupported(Location)) return _AdlWrongModule();
  if (_AdlGavraIsVirtualFunction(Location)) return _AdlGavraVirtInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
  return AdlGavraInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus Module0GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  if (!Module0IsDeviceSupported(Location)) return _AdlWrongModule();
  return _AdlModuleLookupDeviceName(Location, Buffer, Length, 0);
}

bool Module0IsPresent(void) { return true; }

uint32_t Module0GetValiditySignature(void) { return ADL_MODULE0_SIGNATURE; }

uint32_t Module0ReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}

AdlStatus Module0GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  AdlDeviceLocation Copy = Location;
  return _AdlGavraVirtGetDeviceInformation(Copy, Device);
}
