// Stand-ins for the first-generation 10 GbE module's own routines until the module itself is built: it claims no
// device, and anything that reaches it anyway is refused with an error, never success.
#include "adapters/adl_module.h"
#include "src/device_i.h"

AdlStatus _AdlTundoInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle, uint32_t InitFlags) {
  (void)Location;
  (void)DeviceRecord;
  (void)Handle;
  (void)InitFlags;
  return _AdlWrongModule();
}

bool _AdlTundoIsDeviceSupported(const uint8_t *Configuration) {
  (void)Configuration;
  return false;
}
