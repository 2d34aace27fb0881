/*
 * Binds an adapter handle to the UEFI firmware's I/O protocol and routes all register and DMA
 * access through it. Initialise picks the PCI I/O protocol or the older device I/O protocol by
 * firmware revision, and the matching bind installs that family's twelve functions in the global
 * AdlDeviceAccessors table, which the public AdlRead/AdlWrite wrappers call through. Each
 * adapter's protocol pointers live in an OS record allocated at initialise and freed at release.
 * Stopping the network drivers is counted across adapters so that the first initialise stops them
 * and the last release restarts them. DMA buffers come from the PCI I/O protocol and are tracked
 * in a fixed global table so that a free can find the original pages.
 */
#include "src/efi/efidevice_i.h"

#include <cstring>

#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/device_i.h"
#include "uefi/cpu.h"
#include "uefi/driver_stop.h"

// A single table shared by every handle: each bind overwrites it, so the most recent bind decides
// which protocol family every adapter's accessors use.
AdlDeviceAccessorTable AdlDeviceAccessors;
// Each row keeps the page count and the unaligned host address next to the aligned address handed
// out, because a free is given only the aligned address.
AdlDmaAllocationRow AdlDmaAllocationTable[ADL_MAX_DMA_ALLOCATIONS];
// Number of open adapters that asked for the network drivers to be stopped; the drivers are
// stopped when it goes from 0 to 1 and restarted when it returns to 0.
uint32_t AdlNetworkDriverStopCount;

namespace {

// Kept non-const because the boot services take the protocol GUID through a non-const pointer.
EFI_GUID DriverStopGuid = KIV_DRIVER_STOP_PROTOCOL_GUID;
EFI_GUID DeviceIoGuid = KIV_DEVICE_IO_PROTOCOL_GUID;

constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION kAttributeEnable = EfiPciIoAttributeOperationEnable;
constexpr UINT32 kOpenGetProtocol = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
// DMA buffers stay below 4 GB, where every adapter can reach them.
constexpr EFI_PHYSICAL_ADDRESS kDmaHighestAddress = 0xFFFFFFFFu;

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
// Returned both when no I/O protocol could be bound and when stopping the network drivers fails.
AdlStatus InitializationFailed() { return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8001, "Initialization Failed"); }

// The record behind a handle; null for a null handle and for one whose firmware part is gone
// (an initialise that failed after the slot was taken), so accessors never read through it.
AdlOsAdapterRecord *Record(AdlAdapterHandle *Handle) { return Handle == nullptr ? nullptr : Handle->OsRecord; }

// Reads one item of width Width through the pass-through BAR. The protocol's status is not
// checked, so the caller gets whatever is left in Value: all ones unless Read stored something,
// and all ones when there is no record or protocol.
template <typename T>
T PciIoRead(AdlAdapterHandle *Handle, bool Port, uint64_t Where, EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  // The cast back to T matters: for uint8_t, ~(T)0 is the int -1, which the cast turns into 0xFF.
  T Value = (T)~(T)0;
  AdlOsAdapterRecord *R = Record(Handle);
  if (R == nullptr || R->PciIo == nullptr) return Value;
  // Port chooses the protocol's I/O-space accessor; otherwise its memory-space accessor is used.
  EFI_PCI_IO_PROTOCOL_ACCESS &Access = Port ? R->PciIo->Io : R->PciIo->Mem;
  (void)Access.Read(R->PciIo, Width, (UINT8)ADL_PCI_IO_PASS_THROUGH_BAR, Where, 1, &Value);
  return Value;
}

// True only when the firmware reports EFI_SUCCESS; false also when there is no record or no
// protocol.
template <typename T>
bool PciIoWrite(AdlAdapterHandle *Handle, bool Port, uint64_t Where, EFI_PCI_IO_PROTOCOL_WIDTH Width, T Value) {
  AdlOsAdapterRecord *R = Record(Handle);
  if (R == nullptr || R->PciIo == nullptr) return false;
  EFI_PCI_IO_PROTOCOL_ACCESS &Access = Port ? R->PciIo->Io : R->PciIo->Mem;
  return Access.Write(R->PciIo, Width, (UINT8)ADL_PCI_IO_PASS_THROUGH_BAR, Where, 1, &Value) == EFI_SUCCESS;
}

// Same contract as PciIoRead for the device I/O protocol, which takes no BAR, so Where is passed
// through as the address.
template <typename T>
T DevIoRead(AdlAdapterHandle *Handle, bool Port, uint64_t Where, EFI_IO_WIDTH Width) {
  T Value = (T)~(T)0;
  AdlOsAdapterRecord *R = Record(Handle);
  if (R == nullptr || R->DeviceIo == nullptr) return Value;
  EFI_IO_ACCESS &Access = Port ? R->DeviceIo->Io : R->DeviceIo->Mem;
  (void)Access.Read(R->DeviceIo, Width, Where, 1, &Value);
  return Value;
}

template <typename T>
bool DevIoWrite(AdlAdapterHandle *Handle, bool Port, uint64_t Where, EFI_IO_WIDTH Width, T Value) {
  AdlOsAdapterRecord *R = Record(Handle);
  if (R == nullptr || R->DeviceIo == nullptr) return false;
  EFI_IO_ACCESS &Access = Port ? R->DeviceIo->Io : R->DeviceIo->Mem;
  return Access.Write(R->DeviceIo, Width, Where, 1, &Value) == EFI_SUCCESS;
}

// Aggregate assignment is positional: the order here (port reads, port writes, memory reads,
// memory writes, each 8/16/32) must match the member order of AdlDeviceAccessorTable.
void UsePciIoAccessors() {
  AdlDeviceAccessors = {_AdlPciIoReadPort8,    _AdlPciIoReadPort16,    _AdlPciIoReadPort32,
                        _AdlPciIoWritePort8,   _AdlPciIoWritePort16,   _AdlPciIoWritePort32,
                        _AdlPciIoReadMemory8,  _AdlPciIoReadMemory16,  _AdlPciIoReadMemory32,
                        _AdlPciIoWriteMemory8, _AdlPciIoWriteMemory16, _AdlPciIoWriteMemory32};
}

void UseDeviceIoAccessors() {
  AdlDeviceAccessors = {_AdlDevIoReadPort8,    _AdlDevIoReadPort16,    _AdlDevIoReadPort32,
                        _AdlDevIoWritePort8,   _AdlDevIoWritePort16,   _AdlDevIoWritePort32,
                        _AdlDevIoReadMemory8,  _AdlDevIoReadMemory16,  _AdlDevIoReadMemory32,
                        _AdlDevIoWriteMemory8, _AdlDevIoWriteMemory16, _AdlDevIoWriteMemory32};
}

bool IsVirtualFunctionLocation(const AdlDeviceLocation &Location) {
  // Only a VirtualFunction value of exactly 1 on a full-location tag counts; any other value takes
  // the physical-function path.
  return Location.Tag == ADL_FULL_LOCATION_TAG && Location.Device.Virtual.VirtualFunction == 1;
}

}  // namespace

// DeviceRecord is ignored. On success the handle owns a new OS record. On any failure, whether in
// the bind or in the driver stop, the record is freed and Handle->OsRecord is left as it was.
AdlStatus _AdlInitializeAdapterOs(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle *Handle,
                                  uint32_t InitFlags) {
  (void)DeviceRecord;
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY | ADL_DEBUG_MASK_INIT, "%s", "Entering EFI _AdlInitializeAdapterOs\n");
  if (Handle == nullptr) return InvalidHandle();
  AdlOsAdapterRecord *R = (AdlOsAdapterRecord *)AdlOsAllocateMemory(sizeof(AdlOsAdapterRecord), __FILE__, __LINE__);
  if (R == nullptr) {
    // Out of pool memory is not a bad handle: say what happened.
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  AdlStatus Status;
  // Firmware at or above ADL_OS_PCI_IO_REVISION uses PCI I/O. Only that path can stop network
  // drivers, which is why release restarts them only under the same test.
  if (AdlOsGlobals.FirmwareRevision >= ADL_OS_PCI_IO_REVISION) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "EFI v1.1 or higher, using PCI protocol\n");
    Status = _AdlBindPciIoProtocol(Location, R);
    if (Status == ADL_SUCCESS && (InitFlags & ADL_INIT_STOP_NETWORK_DRIVERS) != 0) {
      // The drivers stay stopped while any adapter that asked for it is open: stop them for the
      // first such adapter only.
      if (AdlNetworkDriverStopCount == 0) Status = _AdlStopNetworkDrivers();
      // When another adapter already holds the drivers stopped, Status is still the bind's
      // success, so this adapter only joins the count. A failed stop leaves the count unchanged
      // and falls into the failure path below.
      if (Status == ADL_SUCCESS) {
        ++AdlNetworkDriverStopCount;
        R->StoppedNetworkDrivers = 1;
      }
    }
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "EFI v1.02 or lower, using device protocol\n");
    Status = _AdlBindDeviceIoProtocol(Location, R);
  }
  if (Status != ADL_SUCCESS) {
    // Only the first 8 bytes of the location are shown, printed as two 32-bit halves with the
    // upper half first.
    uint64_t First8;
    memcpy(&First8, &Location, sizeof(First8));
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Failed to get IO protocol for PCI device 0x%08X'%08X\n",
                  (unsigned)(First8 >> 32), (unsigned)(First8 & 0xFFFFFFFFu));
    AdlOsFreeMemory(R, __FILE__, __LINE__);
    return InitializationFailed();
  }
  // Set only on success, which is what lets Record() return null for a handle whose initialise
  // failed.
  Handle->OsRecord = R;
  return ADL_SUCCESS;
}

AdlStatus _AdlBindPciIoProtocol(AdlDeviceLocation Location, AdlOsAdapterRecord *Record) {
  // The PCI accessors are installed before any lookup, so they stay in the global table even when
  // the parent lookup below fails.
  UsePciIoAccessors();
  // A virtual function's location carries its parent and serving module where a physical
  // function's carries its protocol, and the firmware never saw the VF: its registers and DMA
  // buffers go through its parent's protocol (addresses pass through it unchanged), whose
  // attributes are the parent's to set.
  // A parent that cannot be found leaves the VF without a protocol for its DMA memory: the bind
  // fails rather than hand out a handle whose rings can never be allocated.
  if (IsVirtualFunctionLocation(Location)) {
    AdlDeviceLocation Parent = {};
    const AdlStatus Status = AdlGetDeviceLocationFromPciExpressSlot(Location.Device.Virtual.ParentLocation, &Parent);
    if (Status != ADL_SUCCESS) return Status;
    Record->PciIo = (EFI_PCI_IO_PROTOCOL *)Parent.Device.PciIo;
    return ADL_SUCCESS;
  }
  // A null protocol here still reports success. Its accessors then read all ones and their writes
  // return false. The result of enabling the attributes is ignored.
  Record->PciIo = (EFI_PCI_IO_PROTOCOL *)Location.Device.PciIo;
  if (Record->PciIo != nullptr) {
    (void)Record->PciIo->Attributes(Record->PciIo, kAttributeEnable, ADL_PCI_IO_ENABLE_ATTRIBUTES, nullptr);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlBindDeviceIoProtocol(AdlDeviceLocation Location, AdlOsAdapterRecord *Record) {
  UseDeviceIoAccessors();
  uint32_t Word = Location.LocationWord;
  // Packs bus, device and function into the device I/O protocol's PCI address. For example, bus 2,
  // device 3, function 1 gives 0x02030100.
  Record->PciAddress = ((uint64_t)ADL_LOCATION_BUS(Word) << 24) + ((uint64_t)ADL_LOCATION_DEVICE(Word) << 16) +
                       ((uint64_t)ADL_LOCATION_FUNCTION(Word) << 8);
  EFI_DEVICE_IO_PROTOCOL *Root = AdlOsGlobals.DeviceIo;
  if (Root != nullptr) (void)Root->PciDevicePath(Root, Record->PciAddress, &Record->DevicePath);
  // A copy is passed because LocateDevicePath advances the pointer it is given past the matched
  // nodes, and the record must keep the full path.
  EFI_DEVICE_PATH *Path = Record->DevicePath;
  EFI_HANDLE Device = nullptr;
  EFI_BOOT_SERVICES *Bs = AdlOsGlobals.BootServices;
  // Short-circuit order: with no path nothing is looked up, and HandleProtocol runs only on a
  // handle that LocateDevicePath found.
  if (Path != nullptr && Bs->LocateDevicePath(&DeviceIoGuid, &Path, &Device) == EFI_SUCCESS &&
      Bs->HandleProtocol(Device, &DeviceIoGuid, (void **)&Record->DeviceIo) == EFI_SUCCESS) {
    return ADL_SUCCESS;
  }
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_DRIVER_CONNECTION, "Connection to driver failed");
}

// Calls StopDriver or StartDriver on every handle carrying the driver-stop protocol. It returns
// ADL_SUCCESS in every case, even when no instance exists or a call fails; those outcomes appear
// only in the debug output.
AdlStatus _AdlSetDriverBinding(EFI_HANDLE AgentHandle, bool Stop) {
  EFI_BOOT_SERVICES *Bs = AdlOsGlobals.BootServices;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = Bs->LocateHandleBuffer(ByProtocol, &DriverStopGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "LocateHandleBuffer returns %x\n", static_cast<unsigned>(Status));
    return ADL_SUCCESS;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "Found %d instances of the driver stop protocol\n", (int)Count);
  for (UINTN Index = 0; Index < Count; ++Index) {
    KIV_DRIVER_STOP_PROTOCOL *Driver = nullptr;
    // The protocol is opened by GET_PROTOCOL on behalf of AgentHandle and closed again for the
    // same agent below.
    Status = Bs->OpenProtocol(Handles[Index], &DriverStopGuid, (void **)&Driver, AgentHandle, nullptr, kOpenGetProtocol);
    if (EFI_ERROR(Status)) {
      AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "Open protocol returns %x\n", static_cast<unsigned>(Status));
    } else {
      if (Stop) {
        Status = Driver->StopDriver(Driver);
        AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "StopDriver returns %x\n", static_cast<unsigned>(Status));
      } else {
        Status = Driver->StartDriver(Driver);
        AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "StartDriver returns %x\n", static_cast<unsigned>(Status));
      }
    }
    // Close runs for each handle, including one whose open failed.
    Status = Bs->CloseProtocol(Handles[Index], &DriverStopGuid, AgentHandle, nullptr);
    if (EFI_ERROR(Status)) AdlDebugPrint(ADL_DEBUG_MASK_DRIVER, "Close protocol returns %x\n", static_cast<unsigned>(Status));
  }
  // Releases the handle array that LocateHandleBuffer allocated; it is reached only after a
  // successful locate.
  Bs->FreePool(Handles);
  return ADL_SUCCESS;
}

AdlStatus _AdlStopNetworkDrivers(void) {
  return _AdlSetDriverBinding(AdlOsGlobals.ImageHandle, true) != ADL_SUCCESS ? InitializationFailed() : ADL_SUCCESS;
}

bool _AdlRestartNetworkDrivers(void) { return _AdlSetDriverBinding(AdlOsGlobals.ImageHandle, false) == ADL_SUCCESS; }

// A null handle is an error, but an already released or never initialised one (null record)
// succeeds, so repeated releases are harmless.
AdlStatus _AdlReleaseAdapterOs(AdlAdapterHandle *Handle) {
  if (Handle == nullptr) return InvalidHandle();
  AdlOsAdapterRecord *R = Handle->OsRecord;
  if (R == nullptr) return ADL_SUCCESS;
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "_AdlReleaseAdapterOs: DEVICE_IO %p\n", (void *)R->DeviceIo);
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "                      EFI PCI Addr: 0x%08X'%08X\n",
                (unsigned)(R->PciAddress >> 32), (unsigned)(R->PciAddress & 0xFFFFFFFFu));
  R->DevicePath = nullptr;
  // Restart the drivers once, when the last adapter that holds them stopped goes; an adapter
  // that never stopped them (a virtual function, or an initialise that failed before) leaves
  // them alone.
  bool Restart = false;
  // The count is tested before the decrement so it can never wrap below zero.
  if (R->StoppedNetworkDrivers && AdlNetworkDriverStopCount > 0) {
    Restart = --AdlNetworkDriverStopCount == 0;
  }
  // The record is freed and detached before the restart, so the restart does not depend on this
  // adapter's state.
  AdlOsFreeMemory(R, __FILE__, __LINE__);
  Handle->OsRecord = nullptr;
  if (Restart && AdlOsGlobals.FirmwareRevision >= ADL_OS_PCI_IO_REVISION) (void)_AdlRestartNetworkDrivers();
  return ADL_SUCCESS;
}

// Handle is dereferenced unchecked, so the caller must pass a non-null handle; a handle without an
// OS record is a no-op.
AdlStatus _AdlCopyHandleToOsRecord(AdlAdapterHandle *Handle) {
  AdlOsAdapterRecord *R = Handle->OsRecord;
  if (R == nullptr) return ADL_SUCCESS;
  R->MacType = Handle->MacType;
  R->Location = Handle->DeviceLocation;
  R->RegisterPhysical = Handle->RegisterBasePhysical;
  R->RegisterMapped = Handle->RegisterBase;
  R->IoBase = Handle->IoBase;
  return ADL_SUCCESS;
}

// Register accessors.
uint8_t AdlReadIoPort8(AdlAdapterHandle *Handle, uint16_t Port) {
  // Port access is gated by AdlOsIsPortIoAllowed: when it is refused, port reads return 0 rather
  // than all ones and port writes return false.
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.ReadPort8(Handle, Port) : 0;
}
uint16_t AdlReadIoPort16(AdlAdapterHandle *Handle, uint16_t Port) {
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.ReadPort16(Handle, Port) : 0;
}
uint32_t AdlReadIoPort32(AdlAdapterHandle *Handle, uint16_t Port) {
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.ReadPort32(Handle, Port) : 0;
}
bool AdlWriteIoPort8(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Value) {
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.WritePort8(Handle, Port, Value) : false;
}
bool AdlWriteIoPort16(AdlAdapterHandle *Handle, uint16_t Port, uint16_t Value) {
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.WritePort16(Handle, Port, Value) : false;
}
bool AdlWriteIoPort32(AdlAdapterHandle *Handle, uint16_t Port, uint32_t Value) {
  return AdlOsIsPortIoAllowed() ? AdlDeviceAccessors.WritePort32(Handle, Port, Value) : false;
}
// Memory accessors are not gated; they go straight to whichever table the last bind installed.
uint8_t AdlReadMemory8(AdlAdapterHandle *Handle, uint64_t Address) { return AdlDeviceAccessors.ReadMemory8(Handle, Address); }
uint16_t AdlReadMemory16(AdlAdapterHandle *Handle, uint64_t Address) {
  return AdlDeviceAccessors.ReadMemory16(Handle, Address);
}
uint32_t AdlReadMemory32(AdlAdapterHandle *Handle, uint64_t Address) {
  return AdlDeviceAccessors.ReadMemory32(Handle, Address);
}
bool AdlWriteMemory8(AdlAdapterHandle *Handle, uint64_t Address, uint8_t Value) {
  return AdlDeviceAccessors.WriteMemory8(Handle, Address, Value);
}
bool AdlWriteMemory16(AdlAdapterHandle *Handle, uint64_t Address, uint16_t Value) {
  return AdlDeviceAccessors.WriteMemory16(Handle, Address, Value);
}
bool AdlWriteMemory32(AdlAdapterHandle *Handle, uint64_t Address, uint32_t Value) {
  return AdlDeviceAccessors.WriteMemory32(Handle, Address, Value);
}

// The 16-bit port number widens to the 64-bit Where, so port and memory accesses share one helper.
uint8_t _AdlPciIoReadPort8(AdlAdapterHandle *H, uint16_t Port) { return PciIoRead<uint8_t>(H, true, Port, EfiPciIoWidthUint8); }
uint16_t _AdlPciIoReadPort16(AdlAdapterHandle *H, uint16_t Port) { return PciIoRead<uint16_t>(H, true, Port, EfiPciIoWidthUint16); }
uint32_t _AdlPciIoReadPort32(AdlAdapterHandle *H, uint16_t Port) { return PciIoRead<uint32_t>(H, true, Port, EfiPciIoWidthUint32); }
bool _AdlPciIoWritePort8(AdlAdapterHandle *H, uint16_t Port, uint8_t V) { return PciIoWrite(H, true, Port, EfiPciIoWidthUint8, V); }
bool _AdlPciIoWritePort16(AdlAdapterHandle *H, uint16_t Port, uint16_t V) { return PciIoWrite(H, true, Port, EfiPciIoWidthUint16, V); }
bool _AdlPciIoWritePort32(AdlAdapterHandle *H, uint16_t Port, uint32_t V) { return PciIoWrite(H, true, Port, EfiPciIoWidthUint32, V); }
uint8_t _AdlPciIoReadMemory8(AdlAdapterHandle *H, uint64_t A) { return PciIoRead<uint8_t>(H, false, A, EfiPciIoWidthUint8); }
uint16_t _AdlPciIoReadMemory16(AdlAdapterHandle *H, uint64_t A) { return PciIoRead<uint16_t>(H, false, A, EfiPciIoWidthUint16); }
uint32_t _AdlPciIoReadMemory32(AdlAdapterHandle *H, uint64_t A) { return PciIoRead<uint32_t>(H, false, A, EfiPciIoWidthUint32); }
bool _AdlPciIoWriteMemory8(AdlAdapterHandle *H, uint64_t A, uint8_t V) { return PciIoWrite(H, false, A, EfiPciIoWidthUint8, V); }
bool _AdlPciIoWriteMemory16(AdlAdapterHandle *H, uint64_t A, uint16_t V) { return PciIoWrite(H, false, A, EfiPciIoWidthUint16, V); }
bool _AdlPciIoWriteMemory32(AdlAdapterHandle *H, uint64_t A, uint32_t V) { return PciIoWrite(H, false, A, EfiPciIoWidthUint32, V); }

uint8_t _AdlDevIoReadPort8(AdlAdapterHandle *H, uint16_t Port) { return DevIoRead<uint8_t>(H, true, Port, IO_UINT8); }
uint16_t _AdlDevIoReadPort16(AdlAdapterHandle *H, uint16_t Port) { return DevIoRead<uint16_t>(H, true, Port, IO_UINT16); }
uint32_t _AdlDevIoReadPort32(AdlAdapterHandle *H, uint16_t Port) { return DevIoRead<uint32_t>(H, true, Port, IO_UINT32); }
bool _AdlDevIoWritePort8(AdlAdapterHandle *H, uint16_t Port, uint8_t V) { return DevIoWrite(H, true, Port, IO_UINT8, V); }
bool _AdlDevIoWritePort16(AdlAdapterHandle *H, uint16_t Port, uint16_t V) { return DevIoWrite(H, true, Port, IO_UINT16, V); }
bool _AdlDevIoWritePort32(AdlAdapterHandle *H, uint16_t Port, uint32_t V) { return DevIoWrite(H, true, Port, IO_UINT32, V); }
uint8_t _AdlDevIoReadMemory8(AdlAdapterHandle *H, uint64_t A) { return DevIoRead<uint8_t>(H, false, A, IO_UINT8); }
uint16_t _AdlDevIoReadMemory16(AdlAdapterHandle *H, uint64_t A) { return DevIoRead<uint16_t>(H, false, A, IO_UINT16); }
uint32_t _AdlDevIoReadMemory32(AdlAdapterHandle *H, uint64_t A) { return DevIoRead<uint32_t>(H, false, A, IO_UINT32); }
bool _AdlDevIoWriteMemory8(AdlAdapterHandle *H, uint64_t A, uint8_t V) { return DevIoWrite(H, false, A, IO_UINT8, V); }
bool _AdlDevIoWriteMemory16(AdlAdapterHandle *H, uint64_t A, uint16_t V) { return DevIoWrite(H, false, A, IO_UINT16, V); }
bool _AdlDevIoWriteMemory32(AdlAdapterHandle *H, uint64_t A, uint32_t V) { return DevIoWrite(H, false, A, IO_UINT32, V); }

// CPU physical-memory accessors that neither Use*Accessors function installs. A null handle reads
// as all ones, otherwise the address is read directly.
uint8_t _AdlDirectReadMemory8(AdlAdapterHandle *H, uint64_t A) { return H == nullptr ? 0xFF : CpuReadPhysical8(A); }
uint16_t _AdlDirectReadMemory16(AdlAdapterHandle *H, uint64_t A) { return H == nullptr ? 0xFFFF : CpuReadPhysical16(A); }
uint32_t _AdlDirectReadMemory32(AdlAdapterHandle *H, uint64_t A) { return H == nullptr ? 0xFFFFFFFFu : CpuReadPhysical32(A); }
// Every direct write reports true; with a null handle the write is skipped but success is still
// returned.
bool _AdlDirectWriteMemory8(AdlAdapterHandle *H, uint64_t A, uint8_t V) {
  if (H != nullptr) CpuWritePhysical8(A, V);
  return true;
}
bool _AdlDirectWriteMemory16(AdlAdapterHandle *H, uint64_t A, uint16_t V) {
  if (H != nullptr) CpuWritePhysical16(A, V);
  return true;
}
bool _AdlDirectWriteMemory32(AdlAdapterHandle *H, uint64_t A, uint32_t V) {
  if (H != nullptr) CpuWritePhysical32(A, V);
  return true;
}

// Returns the aligned address, or 0 on any failure. It needs a PCI I/O protocol, so an adapter
// bound through device I/O always gets 0.
uint64_t _AdlOsAllocateDmaBuffer(AdlAdapterHandle *Handle, uint32_t Size, uint32_t Alignment, uint64_t *Address) {
  // In 64 bits: a size near 4 GB plus its alignment must not wrap into a one-page request.
  uint64_t Bytes = (uint64_t)Size + Alignment;
  // Ceiling division over Size plus Alignment, so the aligned start still has Size bytes after it.
  // With a 4096-byte page, Size 6000 and Alignment 4096 give 10096 bytes, 2 full pages and a
  // remainder, so 3 pages.
  uint64_t Pages = Bytes / ADL_DMA_PAGE_SIZE + (Bytes % ADL_DMA_PAGE_SIZE != 0 ? 1 : 0);
  AdlOsAdapterRecord *R = Record(Handle);
  if (R == nullptr || R->PciIo == nullptr) return 0;
  uint32_t Row = 0;
  while (Row < ADL_MAX_DMA_ALLOCATIONS && AdlDmaAllocationTable[Row].InUse) ++Row;
  if (Row == ADL_MAX_DMA_ALLOCATIONS) return 0;
  // With AllocateMaxAddress, Host goes in as the highest acceptable address and comes back as the
  // allocated one.
  void *Host = (void *)(uintptr_t)kDmaHighestAddress;
  if (R->PciIo->AllocateBuffer(R->PciIo, AllocateMaxAddress, EfiRuntimeServicesData, (UINTN)Pages, &Host, 0) !=
      EFI_SUCCESS) {
    return 0;
  }
  uint64_t HostAddress = (uint64_t)(uintptr_t)Host;
  uint64_t Aligned = HostAddress;
  // Rounds up to the next multiple. For example, host 0x12340100 with alignment 0x1000 leaves a
  // remainder of 0x100, so the aligned address is 0x12341000. Alignment 0 leaves the address
  // unchanged.
  if (Alignment != 0 && HostAddress % Alignment != 0) Aligned = HostAddress + (Alignment - HostAddress % Alignment);
  AdlDmaAllocationTable[Row] = {1, (uint32_t)Pages, HostAddress, Aligned};
  AdlDebugPrint(ADL_DEBUG_MASK_DMA, "DMA buffer of %lu pages at 0x%llx\n", (unsigned long)Pages,
                (unsigned long long)Aligned);
  if (Address != nullptr) *Address = Aligned;
  return Aligned;
}

// Address 0, an unknown address and one already freed are ignored. A matching row is cleared even
// when there is no protocol to return its pages through.
void _AdlOsFreeDmaBuffer(AdlAdapterHandle *Handle, uint64_t Address) {
  if (Address == 0) return;
  for (uint32_t Row = 0; Row < ADL_MAX_DMA_ALLOCATIONS; ++Row) {
    AdlDmaAllocationRow &Entry = AdlDmaAllocationTable[Row];
    if (!Entry.InUse || Entry.AlignedAddress != Address) continue;
    AdlOsAdapterRecord *R = Record(Handle);
    if (Entry.AllocatedAddress != 0 && R != nullptr && R->PciIo != nullptr) {
      // Frees the unaligned allocation with its recorded page count, not the address the caller
      // was given.
      R->PciIo->FreeBuffer(R->PciIo, Entry.PageCount, (void *)(uintptr_t)Entry.AllocatedAddress);
    }
    Entry = {};
    return;
  }
}

// Interrupt enable and disable both report not implemented; only the polling check below does
// anything.
AdlStatus _AdlOsEnableInterrupt(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
AdlStatus _AdlOsDisableInterrupt(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}
bool _AdlOsHasInterruptOccurred(AdlAdapterHandle *Handle) {
  AdlOsAdapterRecord *R = Record(Handle);
  // False for a null handle or a missing record; otherwise the OS check on the record's interrupt
  // vector decides.
  return R != nullptr && AdlOsCheckAndClearInterrupt(R->InterruptVector);
}
bool _AdlOsIsDriverConnectionLost(void) { return false; }
// All arguments are ignored and the result is always false.
bool _AdlOsMarkAdapterInUse(AdlAdapterHandle *Handle, AdlDeviceLocation Location, uint32_t Flag) {
  (void)Handle;
  (void)Location;
  (void)Flag;
  return false;
}
AdlStatus _AdlOsNotImplemented(void) { return AdlNotImplemented(); }
