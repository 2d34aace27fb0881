// Placeholders: the window accessors answer as a machine without an "MCFG" table would, so every
// PCI Express access fails cleanly until the configuration window work replaces this file.
#include "src/pciexp_i.h"

static AdlStatus NoConfigurationWindow() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x1002, "ACPI BIOS Table was not found");
}

// Placeholder until the configuration window work replaces it.
AdlStatus AdlReadPciExConfig32(AdlDeviceLocation, uint32_t, uint32_t *) { return NoConfigurationWindow(); }
// Placeholder until the configuration window work replaces it.
AdlStatus AdlWritePciExConfig32(AdlDeviceLocation, uint32_t, uint32_t) { return NoConfigurationWindow(); }
// Placeholder until the configuration window work replaces it.
AdlStatus AdlReadPciExConfigspace(AdlDeviceLocation, uint32_t, uint32_t, void *) { return NoConfigurationWindow(); }
// Placeholder until the configuration window work replaces it.
AdlStatus AdlWritePCiExConfigSpace(AdlDeviceLocation, uint32_t, uint32_t, const void *) {
  return NoConfigurationWindow();
}
// Placeholder until the configuration window work replaces it.
AdlStatus AdlFindPciExCapability(AdlDeviceLocation, uint8_t, uint32_t *) { return NoConfigurationWindow(); }
