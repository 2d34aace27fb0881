/*
 * Dispatches library calls to ten adapter-module slots, each a row of seven entry points in
 * AdlModuleTable, with slots 7 to 9 filled by the empty module. A device is matched to a slot by
 * asking each slot's IsDeviceSupported in index order, so the lowest-numbered slot that claims it
 * wins. Opening an adapter also requires the signature the slot answers to equal its entry in
 * AdlModuleSignatureTable. Calls that take a slot number range-check it and answer the
 * wrong-module status when it is out of range.
 */
#include "adapters/adl_module.h"

#include <cstring>

#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "src/device_i.h"

// Expands to module N's seven entry points in the field order of AdlModuleEntryPoints; aggregate
// initialisation assigns by position, so this order must match the struct.
#define ADL_MODULE_SLOT_ENTRIES(N)                                                                                 \
  {Module##N##IsDeviceSupported, Module##N##InitializeAdapter, Module##N##GetDeviceName, Module##N##IsPresent,     \
   Module##N##GetValiditySignature, Module##N##ReservedHook, Module##N##GetVirtualDeviceInformation}
#define ADL_EMPTY_SLOT_ENTRIES                                                                                     \
  {EmptyModuleIsDeviceSupported, EmptyModuleInitializeAdapter, EmptyModuleGetDeviceName, EmptyModuleIsPresent,     \
   EmptyModuleGetValiditySignature, EmptyModuleReservedHook, EmptyModuleGetVirtualDeviceInformation}

// Index order matters: AdlFindModuleForDevice takes the first slot that claims a device, so a
// lower slot shadows a higher one for the same device.
AdlModuleEntryPoints AdlModuleTable[ADL_MODULE_SLOT_COUNT] = {
    ADL_MODULE_SLOT_ENTRIES(0), ADL_MODULE_SLOT_ENTRIES(1), ADL_MODULE_SLOT_ENTRIES(2), ADL_MODULE_SLOT_ENTRIES(3),
    ADL_MODULE_SLOT_ENTRIES(4), ADL_MODULE_SLOT_ENTRIES(5), ADL_MODULE_SLOT_ENTRIES(6), ADL_EMPTY_SLOT_ENTRIES,
    ADL_EMPTY_SLOT_ENTRIES,     ADL_EMPTY_SLOT_ENTRIES,
};

// Indexed by slot and compared with what that slot's GetValiditySignature answers before it may
// open a handle.
const uint32_t AdlModuleSignatureTable[ADL_MODULE_SLOT_COUNT] = {
    ADL_MODULE0_SIGNATURE, ADL_MODULE1_SIGNATURE, ADL_MODULE2_SIGNATURE, ADL_MODULE3_SIGNATURE, ADL_MODULE4_SIGNATURE,
    ADL_MODULE5_SIGNATURE, ADL_MODULE6_SIGNATURE, ADL_MODULE7_SIGNATURE, ADL_MODULE8_SIGNATURE, ADL_MODULE9_SIGNATURE,
};

AdlStatus _AdlWrongModule(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_WRONG_MODULE, "This module does not support this device");
}

bool _AdlIsVirtualFunctionLocation(const AdlDeviceLocation &Location) {
  return Location.Device.Virtual.VirtualFunction == ADL_VIRTUAL_FUNCTION_FLAG;
}

uint16_t _AdlServingModule(const AdlDeviceLocation &Location) { return Location.Device.Virtual.Module; }

// Allocates a device record and a 256-byte configuration buffer, then fills the buffer either from
// the enumerated device record or from the first 16 configuration-space dwords (64 bytes). The
// buffer is then handed to the module's Check. If either allocation fails the answer is false.
// Read statuses are discarded and Check runs on the buffer regardless.
bool _AdlModuleCheckDevice(AdlDeviceLocation Location, bool (*Check)(const uint8_t *Configuration), const char *File,
                           uint32_t Line) {
  ADL_DEVICE *Device = (ADL_DEVICE *)AdlOsAllocateMemory(sizeof(ADL_DEVICE), File, Line);
  uint8_t *Configuration = (uint8_t *)AdlOsAllocateMemory(ADL_MODULE_CONFIG_BUFFER_SIZE, File, Line);
  bool Supported = false;
  if (Device != nullptr && Configuration != nullptr) {
    if (AdlIsEnumeratedLocation(&Location)) {
      (void)AdlGetDeviceInformation(Location, Device);
      (void)AdlGetPciDeviceFromDeviceInfo(Device, (PCI_DEVICE *)Configuration);
    } else {
      (void)AdlOsReadPciConfigSpace(Location, (uint32_t *)Configuration, ADL_MODULE_CONFIG_HEADER_DWORDS);
    }
    Supported = Check(Configuration);
  }
  // Both blocks are freed on every path, including when only one of the two allocations succeeded.
  if (Configuration != nullptr) AdlOsFreeMemory(Configuration, File, Line);
  if (Device != nullptr) AdlOsFreeMemory(Device, File, Line);
  return Supported;
}

// Returns the lowest slot whose IsDeviceSupported accepts the location; Slot may be null when only
// the yes/no answer is wanted. No validity signature is checked here.
bool AdlFindModuleForDevice(const AdlDeviceLocation *Location, uint32_t *Slot) {
  if (Location == nullptr) return false;
  for (uint32_t Index = 0; Index < ADL_MODULE_SLOT_COUNT; ++Index) {
    if (AdlModuleTable[Index].IsDeviceSupported(*Location)) {
      if (Slot != nullptr) *Slot = Index;
      return true;
    }
  }
  return false;
}

bool AdlModuleIsDeviceSupported(const AdlDeviceLocation *Location, uint32_t Slot) {
  if (Slot >= ADL_MODULE_SLOT_COUNT || Location == nullptr) return false;
  return AdlModuleTable[Slot].IsDeviceSupported(*Location);
}

AdlStatus AdlModuleInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags, uint32_t Slot) {
  // The slot number indexes the signature table: check it first.
  if (Slot >= ADL_MODULE_SLOT_COUNT) return _AdlWrongModule();
  // A slot whose answered signature differs from its table entry is refused before its
  // InitializeAdapter runs.
  if (AdlModuleTable[Slot].GetValiditySignature() != AdlModuleSignatureTable[Slot]) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NO_VALIDITY_SIGNATURE,
                         "Module does not contain validity signature");
  }
  return AdlModuleTable[Slot].InitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

AdlStatus AdlModuleGetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length, uint32_t Slot) {
  if (Slot >= ADL_MODULE_SLOT_COUNT) return _AdlWrongModule();
  return AdlModuleTable[Slot].GetDeviceName(Location, Buffer, Length);
}

bool AdlModuleIsPresent(uint32_t Slot) { return Slot < ADL_MODULE_SLOT_COUNT && AdlModuleTable[Slot].IsPresent(); }

uint32_t AdlModuleGetValiditySignature(uint32_t Slot) {
  // Out-of-range slots answer 0, the same value the empty slots answer.
  return Slot < ADL_MODULE_SLOT_COUNT ? AdlModuleTable[Slot].GetValiditySignature() : 0;
}

// Unlike AdlFindModuleForDevice, this keeps scanning past a slot that claims the device but fails
// its signature, so a later valid slot can still make the answer true.
bool AdlIsDeviceSupportedByValidModule(const AdlDeviceLocation *Location) {
  if (Location == nullptr) return false;
  for (uint32_t Index = 0; Index < ADL_MODULE_SLOT_COUNT; ++Index) {
    if (AdlModuleTable[Index].IsDeviceSupported(*Location) &&
        AdlModuleTable[Index].GetValiditySignature() == AdlModuleSignatureTable[Index]) {
      return true;
    }
  }
  return false;
}

// Calls the hook of all ten slots in order, discarding each result, and always returns 0.
uint32_t AdlModuleCallReservedHook(void *Pointer, uint64_t Value) {
  for (uint32_t Index = 0; Index < ADL_MODULE_SLOT_COUNT; ++Index) (void)AdlModuleTable[Index].ReservedHook(Pointer, Value);
  return 0;
}

// The slot comes from AdlFindModuleForDevice, so a device no slot claims gets the wrong-module
// status; no signature is checked.
AdlStatus AdlModuleGetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  uint32_t Slot = 0;
  if (!AdlFindModuleForDevice(&Location, &Slot)) return _AdlWrongModule();
  return AdlModuleTable[Slot].GetVirtualDeviceInformation(Location, Device);
}

// Slots 7 to 9: no module.
bool EmptyModuleIsDeviceSupported(AdlDeviceLocation Location) {
  (void)Location;
  return false;
}
AdlStatus EmptyModuleInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                       uint32_t InitFlags) {
  (void)Location;
  (void)DeviceRecord;
  (void)Handle;
  (void)InitFlags;
  return _AdlWrongModule();
}
AdlStatus EmptyModuleGetDeviceName(AdlDeviceLocation Location, char *Buffer, uint32_t *Length) {
  (void)Location;
  (void)Buffer;
  (void)Length;
  return _AdlWrongModule();
}
bool EmptyModuleIsPresent(void) { return false; }
uint32_t EmptyModuleGetValiditySignature(void) { return ADL_EMPTY_MODULE_SIGNATURE; }
uint32_t EmptyModuleReservedHook(void *Pointer, uint64_t Value) {
  (void)Pointer;
  (void)Value;
  return 0;
}
AdlStatus EmptyModuleGetVirtualDeviceInformation(AdlDeviceLocation Location, ADL_DEVICE *Device) {
  (void)Location;
  (void)Device;
  // Succeeds without writing anything into Device.
  return ADL_SUCCESS;
}
