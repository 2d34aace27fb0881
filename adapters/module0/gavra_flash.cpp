#include "adapters/module0/gavra_flash.h"

#include "src/device_i.h"

AdlStatus _AdlGavraGetFlashBarAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  (void)Handle;
  (void)Device;
  return AdlNotImplemented();
}

AdlStatus AdlGavraMapAndIdFlash(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetupSpiPins(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlGavraSetFlswRegisters(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlgvxaInstallFlashOperations(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
