// The switch module's adapter file: its device check and stubs. The module opens no adapter (its
// signature never matches), so no handle ever reaches the stubs.
#pragma once

#include <cstdint>

#include "platform/adl_status.h"
#include "platform/pci_location.h"

struct AdlAdapterHandle;

#define ADL_ZERIK_MAC_TYPE_PF 0x60001u
#define ADL_ZERIK_MAC_TYPE_VF 0x60002u
#define ADL_ZERIK_MODULE_NUMBER 6
#define ADL_ZERIK_SECURITY_OFFLOAD 0x20000u
#define ADL_ZERIK_MAX_PACKET_SIZE 0x8000u

bool _AdlZerikIsDeviceSupported(const uint8_t *Configuration);
uint32_t _AdlZerikGetMacTypeFromPci(const uint8_t *Configuration);
AdlStatus _AdlZerikInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
uint64_t _AdlZerikGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical);

// Stubs with fixed answers.
AdlStatus _AdlZerikStubStatus(AdlAdapterHandle *Handle);
bool _AdlZerikStubFalse(AdlAdapterHandle *Handle);
uint32_t _AdlZerikStubAllOnes(AdlAdapterHandle *Handle);
uint32_t _AdlZerikGetMaxPacketSize(AdlAdapterHandle *Handle);
int32_t _AdlZerikGetModuleId(AdlAdapterHandle *Handle);
bool _AdlZerikIsSecurityOffloadSupported(AdlAdapterHandle *Handle);
// The link-mode code of "Unknown", registering the name the first time.
uint32_t _AdlZerikGetLinkMode(AdlAdapterHandle *Handle);
