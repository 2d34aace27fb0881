/*
 * Classifies a device from its raw PCI configuration bytes. The vendor, device, revision and
 * subsystem fields are copied into a zeroed controller record, zerik_set_mac_type decides its MAC
 * type, and the PF and VF types map to this module's own codes. Zero means unsupported, and the
 * device check relies on that. The remaining functions give fixed answers or read fields straight
 * from the handle.
 */
#include "adapters/module6/zerik_i.h"

#include <cstring>

#include "controller/zerik/zerik.h"
#include "src/device_i.h"
#include "src/link_modes.h"

namespace {

constexpr uint32_t kVendorOffset = 0x00;
constexpr uint32_t kDeviceOffset = 0x02;
constexpr uint32_t kRevisionOffset = 0x08;
constexpr uint32_t kSubsystemVendorOffset = 0x2C;
constexpr uint32_t kSubsystemOffset = 0x2E;

// memcpy copies the two bytes as they lie in the buffer, which avoids an unaligned 16-bit read.
// The word is taken in host byte order.
uint16_t Word(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

}  // namespace

uint32_t _AdlZerikGetMacTypeFromPci(const uint8_t *Configuration) {
  // Zeroing first leaves every field not copied from the configuration at zero for the classifier.
  zerik_hw hw = {};
  hw.vendor_id = Word(Configuration, kVendorOffset);
  hw.device_id = Word(Configuration, kDeviceOffset);
  hw.revision_id = Configuration[kRevisionOffset];
  hw.subsystem_device_id = Word(Configuration, kSubsystemOffset);
  hw.subsystem_vendor_id = Word(Configuration, kSubsystemVendorOffset);
  // A classifier failure and any MAC type other than PF or VF both give 0, so such a device reads
  // as unsupported.
  if (zerik_set_mac_type(&hw) != ZERIK_SUCCESS) return 0;
  switch (hw.mac_type) {
    case ZERIK_MAC_PF:
      return ADL_ZERIK_MAC_TYPE_PF;
    case ZERIK_MAC_VF:
      return ADL_ZERIK_MAC_TYPE_VF;
    default:
      return 0;
  }
}

bool _AdlZerikIsDeviceSupported(const uint8_t *Configuration) { return _AdlZerikGetMacTypeFromPci(Configuration) != 0; }

AdlStatus _AdlZerikInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags) {
  (void)Location;
  (void)DeviceRecord;
  (void)Handle;
  (void)InitFlags;
  // Does nothing with its arguments, leaves *Handle as the caller set it, and answers success.
  return ADL_SUCCESS;
}

uint64_t _AdlZerikGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // Physical is cleared first, so an invalid handle leaves it at 0 alongside the 0 return.
  if (Physical != nullptr) *Physical = 0;
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

AdlStatus _AdlZerikStubStatus(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}
bool _AdlZerikStubFalse(AdlAdapterHandle *Handle) {
  (void)Handle;
  return false;
}
uint32_t _AdlZerikStubAllOnes(AdlAdapterHandle *Handle) {
  (void)Handle;
  return 0xFFFFFFFFu;
}
uint32_t _AdlZerikGetMaxPacketSize(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_ZERIK_MAX_PACKET_SIZE;
}
int32_t _AdlZerikGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_ZERIK_MODULE_NUMBER;
}
bool _AdlZerikIsSecurityOffloadSupported(AdlAdapterHandle *Handle) {
  return (Handle->SupportedOffloads & ADL_ZERIK_SECURITY_OFFLOAD) != 0;
}
uint32_t _AdlZerikGetLinkMode(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlRegisterLinkModeName(ADL_LINK_MODE_UNKNOWN, "Unknown");
}
