// Placeholder until platform identity and firmware status land; that work replaces this file
// (GetPlatformCode waits in flash/pending_identity.cpp).
#include "runtime/fw_status.h"
#include "runtime/pci_physical.h"
#include "runtime/platform_detect.h"

int DetectPlatform() { return 0; }
uint8_t GetDescriptorSignatureAddress() { return 0; }
uint8_t GetFlashRegionCount() { return 255; }
ToolStatus GetSpiBar(uint32_t *) { return 62; }
ToolStatus ReadFwStatusRegisters(uint32_t *, uint32_t *, uint32_t *, uint32_t *, uint32_t *, uint32_t *, int32_t) {
  return 62;
}
