/*
 * Implements the adapter handle table and the public life-cycle calls built on it.
 * AdlInitializeAdapter resolves the location, builds a device record from whichever record the
 * caller passed, takes a free slot through _AdlAllocateHandle, sets the defaults, runs the
 * OS-layer set-up and then the matching module's initialization. AdlReleaseAdapter undoes those
 * steps in reverse and frees the slot. Most handle calls first look the pointer up in
 * AdlHandleTable, then dispatch through the handle's Operations table and answer AdlNotImplemented
 * where the module left an entry null. Start and reset run the registered event callback only when
 * the module reports success.
 */
#include "src/device_i.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "platform/adl_enumerate.h"
#include "src/adldebug.h"
#include "src/efi/efidevice_i.h"

// A pointer counts as a valid handle only while it is stored here: _AdlAllocateHandle writes it
// into the first null slot, and AdlReleaseAdapter nulls the slot before freeing the memory.
AdlAdapterHandle *AdlHandleTable[ADL_MAX_ADAPTER_HANDLES];

namespace {

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

AdlStatus ResourceAllocationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

// Copies the vendor, device, subsystem and revision IDs from Device and advertises all speeds with
// no forced speed and no loopback. It also clears the operation table, so any entry the module
// does not fill stays null and its dispatcher answers AdlNotImplemented.
void SetHandleDefaults(AdlAdapterHandle *Handle, const ADL_DEVICE &Device, uint32_t InitFlags) {
  Handle->ResetDelay = 0;
  Handle->InitFlags = InitFlags;
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "InitFlags: 0x%08x\n", (unsigned)InitFlags);
  Handle->MacType = 0;
  Handle->RegisterBase = 0;
  Handle->RegisterBasePhysical = 0;
  Handle->IoBase = 0;
  Handle->PciXMode = 0;
  Handle->HardwareInitialized = 0;
  Handle->OsRecord = nullptr;
  memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));
  Handle->VendorId = Device.VendorId;
  Handle->DeviceId = Device.DeviceId;
  Handle->SubsystemVendorId = Device.SubsystemVendorId;
  Handle->SubsystemId = Device.SubsystemId;
  Handle->RevisionId = Device.RevisionId;
  Handle->LinkSettings = {ADL_LINK_SETTINGS_SIZE, 0, ADL_LINK_ALL_SPEEDS, 0, ADL_LINK_NO_FORCED_SPEED,
                          ADL_LINK_NO_LOOPBACK, 0};
  _AdlClearOperationTable(Handle);
}

// Index must be below ADL_EVENT_CALLBACK_COUNT; the callers pass only ADL_EVENT_START or
// ADL_EVENT_RESET. A slot with no registered function does nothing.
void RunCallback(AdlAdapterHandle *Handle, uint32_t Index, const char *Trace) {
  AdlEventCallback &Callback = Handle->EventCallbacks[Index];
  if (Callback.Function == nullptr) return;
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_RESET, "%s", Trace);
  Callback.Function(Callback.Context);
}

}  // namespace

AdlStatus AdlNotImplemented(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NOT_IMPLEMENTED, "Not Implemented");
}

// Walks all ADL_MAX_ADAPTER_HANDLES slots and compares pointers. File and Line are accepted but
// not used.
bool AdlIsHandleValid(const AdlAdapterHandle *Handle, const char *File, uint32_t Line) {
  (void)File;
  (void)Line;
  if (Handle == nullptr) return false;
  for (AdlAdapterHandle *Entry : AdlHandleTable) {
    if (Entry == Handle) return true;
  }
  return false;
}

void _AdlClearOperationTable(AdlAdapterHandle *Handle) { memset(&Handle->Operations, 0, sizeof(Handle->Operations)); }

// Takes the lowest free slot. When all 128 slots are used, it returns the initialization error
// before allocating anything. The slot is written only after both allocations succeed, so a failed
// call leaves the table unchanged.
AdlStatus _AdlAllocateHandle(AdlDeviceLocation Location, AdlAdapterHandle **Handle) {
  uint32_t Slot = 0;
  while (Slot < ADL_MAX_ADAPTER_HANDLES && AdlHandleTable[Slot] != nullptr) ++Slot;
  if (Slot == ADL_MAX_ADAPTER_HANDLES) {
    *Handle = nullptr;
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  }
  AdlAdapterHandle *New = (AdlAdapterHandle *)AdlOsAllocateMemory(sizeof(AdlAdapterHandle), __FILE__, __LINE__);
  void **Operations = (void **)AdlOsAllocateMemory(ADL_VIRTUAL_FUNCTION_OPERATION_COUNT * sizeof(void *), __FILE__, __LINE__);
  if (New == nullptr || Operations == nullptr) {
    // No handle to give: the slot stays free and the caller gets none.
    AdlOsFreeMemory(Operations, __FILE__, __LINE__);
    AdlOsFreeMemory(New, __FILE__, __LINE__);
    *Handle = nullptr;
    return ResourceAllocationFailed();
  }
  New->VirtualFunctionOperations = Operations;
  New->DeviceLocation = Location;
  AdlHandleTable[Slot] = New;
  *Handle = New;
  return ADL_SUCCESS;
}

AdlStatus AdlInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                               uint32_t InitFlags) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_INIT, "%s", "Entering AdlInitializeAdapter\n");
  if (Handle == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Returning early, parameter invalid\n");
    return ADL_INVALID_PARAMETER;
  }
  // A full initialization needs the driver connection; other flag sets skip this check.
  if ((InitFlags & ADL_INIT_FULL) != 0 && _AdlOsIsDriverConnectionLost()) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_DRIVER_CONNECTION, "Connection to driver failed");
  }

  // Where starts as the caller's location, so if resolution is skipped or fails, the given
  // location is used as it stands.
  AdlDeviceLocation Where = Location;
  if (!AdlIsEnumeratedLocation(&Location)) (void)AdlResolveDeviceLocation(&Location, &Where);

  ADL_DEVICE Device = {};
  PCI_DEVICE Header = {};
  // With no record, both the device and the header come from the location. An ADL_DEVICE gives the
  // header by conversion. Any other record is copied as a PCI_DEVICE header, and the device is
  // read from the location.
  if (DeviceRecord == nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "DeviceInfo was NULL - read device from location.\n");
    (void)AdlGetDeviceInformation(Where, &Device);
    (void)AdlGetPciDeviceFromDeviceInfo(&Device, &Header);
  } else if (AdlIsAdlDevice(DeviceRecord)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "ADL_DEVICE detected\n");
    memcpy(&Device, DeviceRecord, sizeof(Device));
    (void)AdlGetPciDeviceFromDeviceInfo(&Device, &Header);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "PCI_DEVICE detected\n");
    memcpy(&Header, DeviceRecord, sizeof(Header));
    (void)AdlGetDeviceInformation(Where, &Device);
  }

  // Checked before allocation, so an unsupported device never takes a slot.
  if (!AdlIsDeviceSupported(&Where)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                  "Returning Early. Device is not supported; returns ADL_WRONG_MODULE_FOR_DEVICE\n");
    return _AdlWrongModule();
  }

  AdlStatus Status = _AdlAllocateHandle(Where, Handle);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Internal memory structures full, returning early code ADL_NO_SLOT_AVAILABLE\n");
    return Status;
  }
  AdlAdapterHandle *New = *Handle;
  SetHandleDefaults(New, Device, InitFlags);

  AdlStatus Result = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  uint32_t PassedFlags = InitFlags;
  // A virtual function never owns the firmware's network drivers.
  if (_AdlIsVirtualFunctionLocation(Where)) PassedFlags &= ~ADL_INIT_STOP_NETWORK_DRIVERS;

  // The pool is zeroed and its lock initialized before the OS set-up runs; AdlReleaseAdapter
  // destroys this lock.
  memset(&New->TransmitBufferPool, 0, sizeof(New->TransmitBufferPool));
  AdlOsInitializeLock(&New->TransmitBufferPool.Lock);

  Status = _AdlInitializeAdapterOs(Where, &Device, New, PassedFlags);
  if (Status != ADL_SUCCESS) return Status;

  uint32_t Slot = 0;
  // Slot is the index of the module that claims Where. If no module claims it, the result is the
  // wrong-module status and the OS layer is released below.
  if (AdlFindModuleForDevice(&Where, &Slot)) {
    Result = AdlModuleInitializeAdapter(Where, &Device, Handle, PassedFlags, Slot);
  } else {
    Result = _AdlWrongModule();
  }
  // Only a successful module initialization copies the handle into the OS record; any failure
  // releases the OS-layer state the set-up created.
  if (Result == ADL_SUCCESS) {
    (void)_AdlCopyHandleToOsRecord(New);
  } else {
    (void)_AdlReleaseAdapterOs(New);
  }
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "AdlInitializeAdapter returning %x\n", (unsigned)Result);
  return Result;
}

// The order is module release, OS release, lock destruction, then clearing the slot and freeing
// both allocations. After this the pointer no longer validates. An invalid pointer gets the
// invalid-handle status and nothing is touched.
AdlStatus AdlReleaseAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return InvalidHandle();
  // The module's own release result does not survive the handle.
  if (Handle->Operations.ReleaseAdapter != nullptr) (void)Handle->Operations.ReleaseAdapter(Handle);
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Starting _AdlReleaseAdapterOs\n");
  (void)_AdlReleaseAdapterOs(Handle);
  AdlOsDestroyLock(&Handle->TransmitBufferPool.Lock);
  for (AdlAdapterHandle *&Entry : AdlHandleTable) {
    if (Entry != Handle) continue;
    Entry = nullptr;
    AdlOsFreeMemory(Handle->VirtualFunctionOperations, __FILE__, __LINE__);
    AdlOsFreeMemory(Handle, __FILE__, __LINE__);
    break;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlStartAdapter(AdlAdapterHandle *Handle) {
  const AdlStatus Invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Invalid;
  // When the module left StartAdapter null, the call answers Not Implemented and the start
  // callback does not run.
  if (Handle->Operations.StartAdapter == nullptr) return AdlNotImplemented();
  AdlStatus Status = Handle->Operations.StartAdapter(Handle);
  if (Status == ADL_SUCCESS) RunCallback(Handle, ADL_EVENT_START, "Calling user-registered start event callback.\n");
  return Status;
}

AdlStatus AdlStopAdapter(AdlAdapterHandle *Handle) {
  const AdlStatus Invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Invalid;
  if (Handle->Operations.StopAdapter == nullptr) return AdlNotImplemented();
  return Handle->Operations.StopAdapter(Handle);
}

// An invalid handle returns at once with no delay. A valid handle always waits ResetDelay
// milliseconds, which SetHandleDefaults sets to 0, even when the module answered Not Implemented.
AdlStatus AdlResetAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_RESET, "%s", "Entering AdlResetAdapter\n");
  AdlStatus Status = InvalidHandle();
  if (AdlIsHandleValid(Handle, __FILE__, __LINE__)) {
    Status = Handle->Operations.ResetAdapter != nullptr ? Handle->Operations.ResetAdapter(Handle) : AdlNotImplemented();
    if (Status == ADL_SUCCESS) RunCallback(Handle, ADL_EVENT_RESET, "Calling user-registered reset event callback.\n");
    // The hardware settles whether or not the reset worked.
    (void)AdlOsDelayMilliseconds(Handle->ResetDelay);
  }
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_RESET, "%s", "AdlResetAdapter completed\n");
  return Status;
}

// Unlike AdlResetAdapter, this waits ResetDelay only after a successful PHY reset.
AdlStatus AdlResetPhy(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_RESET, "%s", "Entering AdlResetPhy\n");
  const AdlStatus Invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Invalid;
  if (Handle->Operations.ResetPhy == nullptr) return AdlNotImplemented();
  AdlStatus Status = Handle->Operations.ResetPhy(Handle);
  if (Status == ADL_SUCCESS) {
    (void)AdlOsDelayMilliseconds(Handle->ResetDelay);
    AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_RESET, "%s", "AdlResetPhy completed\n");
  }
  return Status;
}

// An invalid handle gives 0, the same value SetHandleDefaults stores before the module sets the
// type.
AdlMacType AdlGetMacType(AdlAdapterHandle *Handle) {
  return AdlIsHandleValid(Handle, __FILE__, __LINE__) ? Handle->MacType : 0;
}

// Returns -1 for a null location or one no module claims, otherwise the module's slot index; for
// example, a device claimed by slot 3 gives 3.
int32_t AdlGetModuleNumberForLocation(const AdlDeviceLocation *Location) {
  uint32_t Slot = 0;
  if (Location == nullptr || !AdlFindModuleForDevice(Location, &Slot)) return -1;
  return (int32_t)Slot;
}

// Also returns -1 when the module left GetModuleId null.
int32_t AdlGetModuleId(AdlAdapterHandle *Handle) {
  // A pointer that is no open handle has no entries to read.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__) || Handle->Operations.GetModuleId == nullptr) return -1;
  return (int32_t)Handle->Operations.GetModuleId(Handle);
}

// Passes a null slot pointer because only the yes-or-no answer is needed.
bool AdlIsDeviceSupported(const AdlDeviceLocation *Location) {
  return Location != nullptr && AdlFindModuleForDevice(Location, nullptr);
}

// Supported only when the IDs map to a location and a module claims that location. If the
// allocation fails, the device reports as unsupported. The location is freed on every path once it
// has been allocated.
bool AdlIsPciDeviceSupported(const PCI_DEVICE *Header) {
  if (Header == nullptr) return false;
  AdlDeviceLocation *Location = (AdlDeviceLocation *)AdlOsAllocateMemory(sizeof(AdlDeviceLocation), __FILE__, __LINE__);
  if (Location == nullptr) return false;
  bool Supported = AdlFindDeviceLocationByIds(Header, Location) == ADL_SUCCESS && AdlIsDeviceSupported(Location);
  AdlOsFreeMemory(Location, __FILE__, __LINE__);
  return Supported;
}

AdlStatus AdlMarkAdapterInUse(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) {
    AdlDebugPrintError("%s", "Invalid Adapter Handle - Couldnt mark adapter\n");
    return InvalidHandle();
  }
  AdlDeviceLocation Location = Handle->DeviceLocation;
  // A false result from the OS layer means the adapter is already marked, which gives the in-use
  // error.
  if (!_AdlOsMarkAdapterInUse(Handle, Location, 1)) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_ADAPTER_IN_USE, "Adapter is already in use");
  }
  return ADL_SUCCESS;
}

// Unlike the other setters, an invalid handle gives ADL_INVALID_PARAMETER here. The stored value
// is the wait used by AdlResetAdapter and AdlResetPhy.
AdlStatus AdlSetResetDelay(AdlAdapterHandle *Handle, uint32_t Milliseconds) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  Handle->ResetDelay = Milliseconds;
  return ADL_SUCCESS;
}

AdlStatus AdlRegisterEventCallback(AdlAdapterHandle *Handle, AdlEventFunction Function, uint32_t Index, void *Context) {
  const AdlStatus Invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Invalid;
  // A valid index is 0 to 3, so Index 4 is rejected. Registering again at the same index replaces
  // the earlier function and context.
  if (Function == nullptr || Index >= ADL_EVENT_CALLBACK_COUNT) return ADL_INVALID_PARAMETER;
  Handle->EventCallbacks[Index] = {Function, Context};
  return ADL_SUCCESS;
}

AdlStatus AdlUnregisterEventCallback(AdlAdapterHandle *Handle, uint32_t Index) {
  const AdlStatus Invalid = InvalidHandle();
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return Invalid;
  if (Index >= ADL_EVENT_CALLBACK_COUNT) return ADL_INVALID_PARAMETER;
  // Clearing the entry nulls the function, so RunCallback skips this event from now on.
  Handle->EventCallbacks[Index] = {};
  return ADL_SUCCESS;
}

// Checks only for null, not against the handle table.
void AdlSetAdapterContext(AdlAdapterHandle *Handle, uint64_t Value) {
  if (Handle != nullptr) Handle->AdapterContext = Value;
}

// A null handle reads as 0, the same as a stored context of 0.
uint64_t AdlGetAdapterContext(AdlAdapterHandle *Handle) { return Handle == nullptr ? 0 : Handle->AdapterContext; }
