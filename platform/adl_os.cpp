/*
 * Start-up and shutdown of the OS layer on firmware services, plus fixed platform answers.
 * AdlOsInitialize keeps the system table and pool type and opens the debug log when asked. It then
 * picks the register backend by firmware revision: the single Device I/O protocol below
 * ADL_OS_ROOT_BRIDGE_REVISION, otherwise a table of every root bridge with its bus range. Only on
 * success does it reset the timer, calibrate the counter and clear the DMA table; the handle,
 * virtual device ID and configuration tables are cleared either way. AdlOsDeinitialize frees the
 * root-bridge table and closes the log.
 */
#include "platform/adl_os.h"

#include <cstring>

#include "platform/adl_device.h"
#include "platform/adl_io.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "src/pciexp_i.h"

AdlOsGlobalState AdlOsGlobals;

namespace {

// Non-const because the boot-service calls take EFI_GUID pointers.
EFI_GUID kDeviceIoGuid = EFI_DEVICE_IO_PROTOCOL_GUID;
EFI_GUID kRootBridgeIoGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

// ACPI QWORD address-space descriptors as the root bridge reports its resources.
constexpr size_t kQwordDescriptorSize = 46;
// Tag byte of the end descriptor that closes the resource list.
constexpr uint8_t kEndTag = 0x79;
// Resource-type byte (offset 3) value for a bus number range.
constexpr uint8_t kBusNumberRange = 2;

// The firmware environment's libraries keep the services and take the pool type from the
// loaded image, as an application's own allocations should be.
void KeepFirmwareServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  AdlOsGlobals.SystemTable = SystemTable;
  AdlOsGlobals.BootServices = SystemTable->BootServices;
  // Fallback pool type when the loaded image cannot be queried.
  AdlOsGlobals.PoolType = EfiBootServicesData;
  EFI_LOADED_IMAGE *LoadedImage = nullptr;
  if (!EFI_ERROR(SystemTable->BootServices->HandleProtocol(ImageHandle, &kLoadedImageGuid, (void **)&LoadedImage)) &&
      LoadedImage != nullptr) {
    AdlOsGlobals.PoolType = LoadedImage->ImageDataType;
  }
}

void SetUpDebugLog() {
  uint32_t Mask = 0;
  // The log is enabled only when the environment supplies a mask and the log opens; otherwise
  // start-up continues without it.
  if (AdlDebugReadEnvironmentMask(&Mask) && AdlDebugOpenSdkLog() == ADL_SUCCESS) {
    AdlDebugEnableSdkLog(Mask);
  }
}

EFI_STATUS StartDeviceIo() {
  EFI_BOOT_SERVICES *BootServices = AdlOsGlobals.BootServices;
  // A device path of just the end node; {4, 0} is its 4-byte length, low byte first.
  EFI_DEVICE_PATH EndOfPath = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  EFI_DEVICE_PATH *DevicePath = &EndOfPath;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->LocateDevicePath(&kDeviceIoGuid, &DevicePath, &Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = BootServices->HandleProtocol(Handle, &kDeviceIoGuid, (void **)&AdlOsGlobals.DeviceIo);
  // The accessor table is switched to Device I/O even if HandleProtocol failed; that status is
  // returned, so the caller then fails.
  _AdlOsUseDeviceIoAccessors();
  return Status;
}

EFI_STATUS StartRootBridges() {
  EFI_BOOT_SERVICES *BootServices = AdlOsGlobals.BootServices;
  // The first try is sized for one handle. On EFI_BUFFER_TOO_SMALL, LocateHandle updates Size to
  // the needed byte count (e.g. 24 for three handles on 64-bit), and the retry allocates exactly
  // that.
  UINTN Size = sizeof(EFI_HANDLE);
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(BootServices->AllocatePool(AdlOsGlobals.PoolType, Size, (void **)&Handles))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = BootServices->LocateHandle(ByProtocol, &kRootBridgeIoGuid, nullptr, &Size, Handles);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    BootServices->FreePool(Handles);
    Handles = nullptr;
    if (EFI_ERROR(BootServices->AllocatePool(AdlOsGlobals.PoolType, Size, (void **)&Handles))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = BootServices->LocateHandle(ByProtocol, &kRootBridgeIoGuid, nullptr, &Size, Handles);
  }
  if (EFI_ERROR(Status)) {
    BootServices->FreePool(Handles);
    return Status;
  }
  uint64_t Count = Size / sizeof(EFI_HANDLE);
  AdlRootBridgeEntry *Rows = nullptr;
  Status = BootServices->AllocatePool(AdlOsGlobals.PoolType, Count * sizeof(AdlRootBridgeEntry), (void **)&Rows);
  if (EFI_ERROR(Status)) {
    BootServices->FreePool(Handles);
    return Status;
  }
  AdlOsGlobals.RootBridges = Rows;
  AdlOsGlobals.RootBridgeCount = Count;
  // CurrentRootBridge doubles as the loop index and is set back to 0 afterwards, so accessors
  // start on the first bridge.
  for (AdlOsGlobals.CurrentRootBridge = 0; AdlOsGlobals.CurrentRootBridge < Count; AdlOsGlobals.CurrentRootBridge++) {
    AdlRootBridgeEntry &Row = Rows[AdlOsGlobals.CurrentRootBridge];
    Row = AdlRootBridgeEntry{};
    Status = BootServices->HandleProtocol(Handles[AdlOsGlobals.CurrentRootBridge], &kRootBridgeIoGuid,
                                          (void **)&Row.Protocol);
    if (EFI_ERROR(Status) || Row.Protocol == nullptr) {
      // A half-built table is no use to anyone: a failed start leaves none.
      BootServices->FreePool(Rows);
      AdlOsGlobals.RootBridges = nullptr;
      AdlOsGlobals.RootBridgeCount = 0;
      AdlOsGlobals.CurrentRootBridge = 0;
      BootServices->FreePool(Handles);
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
    _AdlOsGetRootBridgeBusRange(Row.Protocol, &Row.FirstBus, &Row.LastBus);
  }
  AdlOsGlobals.CurrentRootBridge = 0;
  _AdlOsUseRootBridgeAccessors();
  BootServices->FreePool(Handles);
  return EFI_SUCCESS;
}

}  // namespace

// Defaults to buses 0–255 when the configuration call fails or lists no bus range.
void _AdlOsGetRootBridgeBusRange(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol, uint16_t *FirstBus, uint16_t *LastBus) {
  *FirstBus = 0;
  *LastBus = 255;
  void *Resources = nullptr;
  if (EFI_ERROR(Protocol->Configuration(Protocol, &Resources)) || Resources == nullptr) {
    return;
  }
  for (const uint8_t *Descriptor = (const uint8_t *)Resources; Descriptor[0] != kEndTag;
       Descriptor += kQwordDescriptorSize) {
    if (Descriptor[3] == kBusNumberRange) {
      uint64_t Minimum, Maximum;
      memcpy(&Minimum, Descriptor + 14, sizeof(Minimum));
      memcpy(&Maximum, Descriptor + 22, sizeof(Maximum));
      *FirstBus = (uint16_t)Minimum;
      *LastBus = (uint16_t)Maximum;
      // Only the first bus range is used, and its values are cut to 16 bits.
      return;
    }
  }
}

AdlStatus AdlOsInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  AdlStatus Failed = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8001, "Initialization Failed");
  AdlStatus Result = Failed;
  if (SystemTable != nullptr && SystemTable->BootServices != nullptr) {
    AdlOsGlobals.ImageHandle = ImageHandle;
    AdlOsGlobals.FirmwareRevision = SystemTable->Hdr.Revision;
    KeepFirmwareServices(ImageHandle, SystemTable);
    SetUpDebugLog();
    // Older firmware gets the Device I/O backend, newer firmware the root-bridge table.
    EFI_STATUS Status = AdlOsGlobals.FirmwareRevision < ADL_OS_ROOT_BRIDGE_REVISION ? StartDeviceIo()
                                                                                    : StartRootBridges();
    if (!EFI_ERROR(Status)) {
      Result = ADL_SUCCESS;
    }
  }
  // The counter is calibrated here with a 100 ms stall, so a successful initialization takes at
  // least that long.
  if (Result == ADL_SUCCESS) {
    _AdlOsResetPeriodicTimer();
    AdlOsGlobals.TicksPerMicrosecond = AdlOsCalibrateTimeStampCounter();
    memset(AdlDmaAllocationTable, 0, sizeof(AdlDmaAllocationTable));
  }
  // Cleared even after a failure, so these tables start empty whatever the outcome.
  memset(AdlHandleTable, 0, sizeof(AdlHandleTable));
  memset(AdlVirtualDeviceIdTable, 0, sizeof(AdlVirtualDeviceIdTable));
  memset(PciExpConfigStore, 0, sizeof(PciExpConfigStore));
  return Result;
}

AdlStatus AdlOsDeinitialize(void) {
  // Only the rows are freed; the protocols they point to belong to the firmware.
  if (AdlOsGlobals.RootBridges != nullptr) {
    AdlOsGlobals.BootServices->FreePool(AdlOsGlobals.RootBridges);
    AdlOsGlobals.RootBridges = nullptr;
    AdlOsGlobals.RootBridgeCount = 0;
  }
  AdlDebugCloseSdkLog();
  return ADL_SUCCESS;
}

// Fixed answers for this platform.
uint32_t AdlOsGetMaxBufferSize(void) { return 0x10000; }
bool AdlOsIsDmaMemoryDirect(void) { return true; }
bool AdlOsIsPortIoAllowed(void) { return true; }

bool AdlOsGetPlatformCode(uint32_t *Code) {
  if (Code != nullptr) {
    *Code = 18;
  }
  return true;
}

// Writes 9 through a non-null pointer but returns 0 either way.
uint32_t AdlOsGetPlatformSubCode(uint32_t *SubCode) {
  if (SubCode != nullptr) {
    *SubCode = 9;
  }
  return 0;
}

EFI_STATUS AdlOsClearScreen(void) {
  SIMPLE_TEXT_OUTPUT_INTERFACE *ConOut = AdlOsGlobals.SystemTable->ConOut;
  return ConOut->ClearScreen(ConOut);
}

void AdlOsResetSystem(void) {
  // A cold reset; on success the firmware does not return from this call.
  AdlOsGlobals.SystemTable->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

void AdlOsSetDebugSwitch(uint8_t) {}
uint32_t AdlOsPrintDebugString(const char *) { return 0; }
void AdlOsNoOperation(void) {}
uint32_t AdlOsGetOne(void) { return 1; }

// Runs the function at once; the third argument is ignored and the result is always 0.
uint32_t AdlOsRunFunction(void (*Function)(uint64_t), uint64_t Argument, uint64_t) {
  if (Function != nullptr) {
    Function(Argument);
  }
  return 0;
}

uint32_t AdlOsGetZeroFor(const void *) { return 0; }
bool AdlOsGetFalseFor(const void *) { return false; }
