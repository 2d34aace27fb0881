// The adapter modules behind the library: ten slots of seven entry points each (0 gigabit,
// 1 fast Ethernet, 2 first-generation 10 GbE, 3 10 GbE, 4 queue-pair 10 GbE, 5 40 GbE, 6 switch,
// 7-9 empty), their validity signatures, and the dispatcher that picks the slot for a device.
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "platform/pci_location.h"

struct AdlAdapterHandle;

#define ADL_MODULE_SLOT_COUNT 10
#define ADL_MODULE_CONFIG_BUFFER_SIZE 256
#define ADL_MODULE_CONFIG_HEADER_DWORDS 16

// Each slot's signature; a slot opens handles only when it answers its own. The switch module
// answers another constant and the empty slots 0, so neither ever opens one.
#define ADL_MODULE0_SIGNATURE 0x47415652u  // "GAVR"
#define ADL_MODULE1_SIGNATURE 0x50454C54u  // "PELT"
#define ADL_MODULE2_SIGNATURE 0x54554E44u  // "TUND"
#define ADL_MODULE3_SIGNATURE 0x5841524Eu  // "XARN"
#define ADL_MODULE4_SIGNATURE 0x53455052u  // "SEPR"
#define ADL_MODULE5_SIGNATURE 0x51554152u  // "QUAR"
#define ADL_MODULE6_SIGNATURE 0x5A45524Bu  // "ZERK"
#define ADL_MODULE7_SIGNATURE 0x534C5437u  // "SLT7"
#define ADL_MODULE8_SIGNATURE 0x534C5438u  // "SLT8"
#define ADL_MODULE9_SIGNATURE 0x534C5439u  // "SLT9"
#define ADL_MODULE6_ANSWERED_SIGNATURE 0x5A45524Eu  // what the switch module answers: not its entry
#define ADL_EMPTY_MODULE_SIGNATURE 0u

// Virtual-function locations: bytes 12-13 name the serving module, byte 14 is 1.
#define ADL_VIRTUAL_FUNCTION_FLAG 1u

struct AdlModuleEntryPoints {
  bool (*IsDeviceSupported)(AdlDeviceLocation Location);
  AdlStatus (*InitializeAdapter)(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                 uint32_t InitFlags);
  AdlStatus (*GetDeviceName)(AdlDeviceLocation Location, char *Buffer, uint32_t *Length);
  bool (*IsPresent)(void);
  uint32_t (*GetValiditySignature)(void);
  uint32_t (*ReservedHook)(void *Pointer, uint64_t Value);
  AdlStatus (*GetVirtualDeviceInformation)(AdlDeviceLocation Location, ADL_DEVICE *Device);
};

// The slots in number order. The library only reads it; tests may put a module of their own
// into an empty slot and put the empty one back.
extern AdlModuleEntryPoints AdlModuleTable[ADL_MODULE_SLOT_COUNT];
extern const uint32_t AdlModuleSignatureTable[ADL_MODULE_SLOT_COUNT];

bool AdlFindModuleForDevice(const AdlDeviceLocation *Location, uint32_t *Slot);
bool AdlModuleIsDeviceSupported(const AdlDeviceLocation *Location, uint32_t Slot);
AdlStatus AdlModuleInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags, uint32_t Slot);
AdlStatus AdlModuleGetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length, uint32_t Slot);
bool AdlModuleIsPresent(uint32_t Slot);
uint32_t AdlModuleGetValiditySignature(uint32_t Slot);
bool AdlIsDeviceSupportedByValidModule(const AdlDeviceLocation *Location);
uint32_t AdlModuleCallReservedHook(void *Pointer, uint64_t Value);
AdlStatus AdlModuleGetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);

// What the entry files share: the configuration header of a device read for a module's device
// check (an enumerated location through its device record, any other through configuration
// space), and the answers of a slot that does not support the device.
bool _AdlModuleCheckDevice(AdlDeviceLocation Location, bool (*Check)(const uint8_t *Configuration), const char *File,
                           uint32_t Line);
bool _AdlIsVirtualFunctionLocation(const AdlDeviceLocation &Location);
uint16_t _AdlServingModule(const AdlDeviceLocation &Location);
AdlStatus _AdlWrongModule(void);
// The device name from the slot's branding table (adapters/module_branding.h).
AdlStatus _AdlModuleLookupDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length, uint32_t Slot);

// Entry points of each slot.
#define ADL_DECLARE_MODULE_ENTRIES(N)                                                                               \
  bool Module##N##IsDeviceSupported(AdlDeviceLocation Location);                                                   \
  AdlStatus Module##N##InitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,                     \
                                         AdlAdapterHandle **Handle, uint32_t InitFlags);                           \
  AdlStatus Module##N##GetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length);                  \
  bool Module##N##IsPresent(void);                                                                                 \
  uint32_t Module##N##GetValiditySignature(void);                                                                  \
  uint32_t Module##N##ReservedHook(void *Pointer, uint64_t Value);                                                 \
  AdlStatus Module##N##GetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
ADL_DECLARE_MODULE_ENTRIES(0)
ADL_DECLARE_MODULE_ENTRIES(1)
ADL_DECLARE_MODULE_ENTRIES(2)
ADL_DECLARE_MODULE_ENTRIES(3)
ADL_DECLARE_MODULE_ENTRIES(4)
ADL_DECLARE_MODULE_ENTRIES(5)
ADL_DECLARE_MODULE_ENTRIES(6)
#undef ADL_DECLARE_MODULE_ENTRIES
bool EmptyModuleIsDeviceSupported(AdlDeviceLocation Location);
AdlStatus EmptyModuleInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                       uint32_t InitFlags);
AdlStatus EmptyModuleGetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length);
bool EmptyModuleIsPresent(void);
uint32_t EmptyModuleGetValiditySignature(void);
uint32_t EmptyModuleReservedHook(void *Pointer, uint64_t Value);
AdlStatus EmptyModuleGetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);

// The modules' own routines the entry files call.
AdlStatus AdlGavraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags);
AdlStatus _AdlGavraVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                         AdlAdapterHandle **Handle, uint32_t InitFlags);
bool _AdlGavraIsDeviceSupported(const uint8_t *Configuration);
bool _AdlGavraIsVirtualFunction(AdlDeviceLocation Location);
AdlStatus _AdlGavraVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus AdlPeltoInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags);
bool _AdlPeltoIsDeviceSupported(const uint8_t *Configuration);
AdlStatus _AdlTundoInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
bool _AdlTundoIsDeviceSupported(const uint8_t *Configuration);
AdlStatus _AdlXarnInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags);
AdlStatus _AdlXarnVirtInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                        AdlAdapterHandle **Handle, uint32_t InitFlags);
bool _AdlXarnIsDeviceSupported(const uint8_t *Configuration);
bool _AdlXarnIsVirtualFunction(AdlDeviceLocation Location);
AdlStatus _AdlXarnVirtGetDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device);
AdlStatus _AdlSepraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
bool _AdlSepraIsDeviceSupported(const uint8_t *Configuration);
AdlStatus _AdlQuarvInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags);
bool _AdlQuarvIsDeviceSupported(const uint8_t *Configuration);
