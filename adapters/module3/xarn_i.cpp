// The 10 GbE module's spine: the library MAC type of a device, the open of a physical function's
// handle with its register, MSI-X and flash mappings and the controller code's set-up, and the
// life cycle after it (start, stop, reset, PHY reset, release).
#include "adapters/module3/xarn_i.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "adapters/module3/xarn_txrx.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_mbx.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "src/transmit_pool.h"

namespace {

// Where the IDs sit in a configuration header.
constexpr uint32_t kConfigVendor = 0x00, kConfigDevice = 0x02, kConfigRevision = 0x08;
// Byte offsets of the subsystem IDs in a configuration header; each is read as a host-order 16-bit
// word.
constexpr uint32_t kConfigSubsystemVendor = 0x2C, kConfigSubsystem = 0x2E;

// Device IDs treated as virtual functions. Opening one masks the init flags down to
// ADL_XARN_VIRTUAL_FUNCTION_FLAGS.
constexpr uint16_t kVirtualFunctionDevices[] = {0x10ED, 0x152E, 0x1515, 0x1530};

// The controller code's MAC types and the library types they give; the table ends with a row of
// controller type 0. The newest family's virtual function has no library type.
struct MacTypeRow {
  // MAC type as set by xarn_set_mac_type.
  uint32_t ControllerType;
  // Library type stored in the handle's MacType.
  uint64_t LibraryType;
};
// Searched in order up to the xarn_mac_unknown row, which ends the table. A row placed after it is
// never reached.
constexpr MacTypeRow kMacTypes[] = {
    {xarn_mac_xvam, ADL_XARN_XVAM},    {xarn_mac_xvbe, ADL_XARN_XVBE}, {xarn_mac_xvbe_vf, ADL_XARN_VF},
    {xarn_mac_xvdo, ADL_XARN_XVDO},    {xarn_mac_xvdo_vf, ADL_XARN_VF}, {xarn_mac_xveu, ADL_XARN_XVEU},
    {xarn_mac_unknown, ADL_XARN_UNSUPPORTED},
};

// Copies through memcpy, so an odd offset is never read as an unaligned 16-bit load.
uint16_t ConfigWord(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Word = 0;
  std::memcpy(&Word, Configuration + Offset, sizeof(Word));
  return Word;
}

// The type is reset to unknown first. A foreign vendor returns without calling the controller
// code, and a type the controller code leaves unknown also ends as unsupported.
uint64_t TypeOfRecord(xarn_hw *Record) {
  Record->mac.type = xarn_mac_unknown;
  if (Record->vendor_id != ADL_XARN_VENDOR_ID) return ADL_XARN_UNSUPPORTED;
  (void)xarn_set_mac_type(Record);
  for (const MacTypeRow *Row = kMacTypes; Row->ControllerType != xarn_mac_unknown; ++Row) {
    if (Row->ControllerType == Record->mac.type) return Row->LibraryType;
  }
  return ADL_XARN_UNSUPPORTED;
}

// Sizes the register mapping by the handle's current type. The type must not change between
// mapping and unmapping.
uint32_t RegisterSpaceOf(const AdlAdapterHandle *Handle) { return _AdlXarnRegisterSpace(_AdlXarnType(Handle)); }

void UnmapMsixTable(AdlAdapterHandle *Handle) {
  // Each unmap does nothing when its mapping is absent and zeroes its field afterwards. Abandon
  // and release can therefore call them on a partly set-up handle, and more than once.
  if (Handle->MsixTableBase == 0) return;
  (void)AdlOsUnmapPhysicalMemory(Handle->MsixTableBase, Handle->MsixTableBasePhysical, ADL_XARN_MSIX_SPACE);
  Handle->MsixTableBase = 0;
}

void UnmapRegisterSet(AdlAdapterHandle *Handle) {
  if (Handle->RegisterBase == 0) return;
  (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, RegisterSpaceOf(Handle));
  Handle->RegisterBase = 0;
}

void UnmapFlash(AdlAdapterHandle *Handle) {
  if (Handle->FlashInfo.FlashBarMapping == nullptr) return;
  (void)AdlOsUnmapPhysicalMemory((uint64_t)(uintptr_t)Handle->FlashInfo.FlashBarMapping,
                                 Handle->FlashInfo.FlashBarPhysicalAddress, Handle->FlashInfo.FlashSize);
  Handle->FlashInfo.FlashBarMapping = nullptr;
}

// Both arrays are freed and nulled together, so a later release frees nothing twice.
void FreeQueueArrays(ADL_XARN_ADAPTER_INTERFACE *Block) {
  AdlOsFreeMemory(Block->TransmitQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Block->ReceiveQueues, __FILE__, __LINE__);
  Block->TransmitQueues = nullptr;
  Block->ReceiveQueues = nullptr;
}

void ReleaseCsrWindow(AdlAdapterHandle *Handle) {
  // The lock is released only when a window address register is set, and the register is then
  // cleared.
  if (Handle->CsrWindowAddressRegister == 0) return;
  AdlOsReleaseLock(&Handle->CsrWindowLock);
  Handle->CsrWindowAddressRegister = 0;
}

// A failed open hands back what it took, so the handle holds no module state and its empty
// table answers "Not Implemented" until the caller releases it. The init flags stay as stored.
AdlStatus Abandon(AdlAdapterHandle *Handle, AdlStatus Status) {
  // Unmaps first, then frees the queue arrays, the block and the operation table. The block
  // pointer is fetched before it is freed and cleared.
  UnmapMsixTable(Handle);
  UnmapRegisterSet(Handle);
  UnmapFlash(Handle);
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  if (Block != nullptr) FreeQueueArrays(Block);
  ReleaseCsrWindow(Handle);
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  Handle->AdapterInterface = nullptr;
  _AdlClearOperationTable(Handle);
  return Status;
}

void SetPacketBufferSizes(ADL_XARN_ADAPTER_INTERFACE *Block, uint32_t Type) {
  // Only XVAM gets its own transmit buffer size. Types numbered below ADL_XARN_XVDO get the older
  // receive size.
  Block->TransmitPacketBufferSize = Type == ADL_XARN_XVAM ? ADL_XARN_TX_PACKET_BUFFER_XVAM : ADL_XARN_TX_PACKET_BUFFER;
  Block->ReceivePacketBufferSize = Type < ADL_XARN_XVDO ? ADL_XARN_RX_PACKET_BUFFER : ADL_XARN_RX_PACKET_BUFFER_XVDO;
}

void SetDescriptorCacheSizes(ADL_XARN_ADAPTER_INTERFACE *Block, uint32_t Type) {
  // XVAM's descriptor caches scale with queue count, so the queue counts must be set before this
  // is called. Other types use fixed sizes.
  if (Type == ADL_XARN_XVAM) {
    Block->TransmitDescriptorCacheSize = Block->TransmitQueueCount * ADL_XARN_DESCRIPTOR_CACHE_PER_QUEUE;
    Block->ReceiveDescriptorCacheSize = Block->ReceiveQueueCount * ADL_XARN_DESCRIPTOR_CACHE_PER_QUEUE;
  } else {
    Block->TransmitDescriptorCacheSize = ADL_XARN_TX_DESCRIPTOR_CACHE;
    Block->ReceiveDescriptorCacheSize = ADL_XARN_RX_DESCRIPTOR_CACHE;
  }
}

void SetupControllerRecord(AdlAdapterHandle *Handle, xarn_hw *Hw) {
  // Clears the whole record before copying the handle's IDs, so fields the controller code does
  // not set start at zero.
  std::memset(Hw, 0, sizeof(*Hw));
  Hw->register_base = Handle->RegisterBase;
  Hw->adapter = Handle;
  Hw->adapter_stopped = true;
  Hw->device_id = Handle->DeviceId;
  Hw->vendor_id = Handle->VendorId;
  Hw->subsystem_device_id = Handle->SubsystemId;
  Hw->subsystem_vendor_id = Handle->SubsystemVendorId;
  Hw->revision_id = Handle->RevisionId;
  Hw->fc.disable_fc_autoneg = true;
  Hw->phy.veloshift = ADL_XARN_VELOSHIFT_NO_PROBE;
  Hw->reset_without_link_test = true;
}

// A register that keeps a written complement belongs to a controller whose EEPROM semaphore
// software may pass by; the probe puts back what it changed.
void ProbeEepromSemaphore(AdlAdapterHandle *Handle, xarn_hw *Hw) {
  // Writes the complement of the register and reads it back. An unchanged value means the register
  // ignored the write, and nothing is restored.
  uint32_t First = 0, Second = 0;
  (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_EEPROM_SEMAPHORE_PROBE, &First);
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEPROM_SEMAPHORE_PROBE, ~First);
  (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_EEPROM_SEMAPHORE_PROBE, &Second);
  if (Second == First) return;
  // A register that took the complement marks the semaphore as skippable, and its first value is
  // written back.
  Hw->mac.skip_eeprom_semaphore = true;
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_EEPROM_SEMAPHORE_PROBE, First);
}

}  // namespace

ADL_XARN_ADAPTER_INTERFACE *_AdlXarnInterface(AdlAdapterHandle *Handle) {
  // Returns null for a null handle or a handle whose block is gone, as after Abandon or release.
  return Handle == nullptr ? nullptr : (ADL_XARN_ADAPTER_INTERFACE *)Handle->AdapterInterface;
}

xarn_hw *_AdlXarnHw(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  return Block == nullptr ? nullptr : &Block->Hw;
}

// A null handle reads as type 0.
uint32_t _AdlXarnType(const AdlAdapterHandle *Handle) { return Handle == nullptr ? 0 : (uint32_t)Handle->MacType; }

uint32_t _AdlXarnRegisterSpace(uint32_t Type) {
  // The newest family and any type above it map the larger register space.
  return Type >= ADL_XARN_XVEU ? ADL_XARN_REGISTER_SPACE_XVEU : ADL_XARN_REGISTER_SPACE;
}

AdlStatus _AdlXarnInvalidHandle(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

AdlStatus _AdlXarnError(uint32_t Number, const char *Text) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, (int32_t)Number, Text);
}

bool _AdlXarnIsVirtualFunctionDeviceId(uint16_t DeviceId) {
  // Linear search of the four virtual-function IDs.
  for (uint16_t Id : kVirtualFunctionDevices) {
    if (Id == DeviceId) return true;
  }
  return false;
}

uint64_t _AdlXarnGetMacTypeFromSharedCode(xarn_hw *Hw) { return TypeOfRecord(Hw); }

uint64_t _AdlXarnGetMacTypeFromPci(const uint8_t *Configuration) {
  if (Configuration == nullptr) return ADL_XARN_UNSUPPORTED;
  // A temporary record is filled from the configuration header, typed by the controller code and
  // freed again. Allocation failure reads as unsupported.
  xarn_hw *Record = (xarn_hw *)AdlOsAllocateMemory(sizeof(xarn_hw), __FILE__, __LINE__);
  if (Record == nullptr) return ADL_XARN_UNSUPPORTED;
  std::memset(Record, 0, sizeof(*Record));
  Record->device_id = ConfigWord(Configuration, kConfigDevice);
  Record->revision_id = Configuration[kConfigRevision];
  Record->vendor_id = ConfigWord(Configuration, kConfigVendor);
  Record->subsystem_device_id = ConfigWord(Configuration, kConfigSubsystem);
  Record->subsystem_vendor_id = ConfigWord(Configuration, kConfigSubsystemVendor);
  const uint64_t Type = _AdlXarnGetMacTypeFromSharedCode(Record);
  AdlOsFreeMemory(Record, __FILE__, __LINE__);
  return Type;
}

bool _AdlXarnSetMacTypeFromHandle(AdlAdapterHandle *Handle) {
  xarn_hw *Record = (xarn_hw *)AdlOsAllocateMemory(sizeof(xarn_hw), __FILE__, __LINE__);
  if (Record == nullptr) {
    AdlDebugPrint(ADL_XARN_TRACE_MAC_TYPE, "%s", "xarn_hw mem allocation failed!\n");
    return false;
  }
  std::memset(Record, 0, sizeof(*Record));
  Record->device_id = Handle->DeviceId;
  Record->revision_id = Handle->RevisionId;
  Record->vendor_id = Handle->VendorId;
  Record->subsystem_device_id = Handle->SubsystemId;
  Record->subsystem_vendor_id = Handle->SubsystemVendorId;
  // MacType is stored even when unsupported, and the return value tells the caller which case it
  // is.
  Handle->MacType = _AdlXarnGetMacTypeFromSharedCode(Record);
  AdlOsFreeMemory(Record, __FILE__, __LINE__);
  return Handle->MacType != ADL_XARN_UNSUPPORTED;
}

bool _AdlXarnIsDeviceSupported(const uint8_t *Configuration) {
  return _AdlXarnGetMacTypeFromPci(Configuration) != ADL_XARN_UNSUPPORTED;
}

void _AdlXarnMapRegisterSet(AdlAdapterHandle *Handle, const ADL_DEVICE *Device, uint64_t *Virtual,
                            uint64_t *Physical) {
  *Physical = AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_MEMORY);
  // The physical address is always written. Mapping happens only when nothing is mapped yet and
  // BAR 0 has a memory address; a failed map leaves Virtual at 0.
  if (*Virtual != 0 || *Physical == 0) return;
  uint32_t Length = RegisterSpaceOf(Handle);
  uint64_t Mapped = 0;
  if (AdlOsMapPhysicalMemory(&Mapped, *Physical, &Length) == ADL_SUCCESS) *Virtual = Mapped;
}

void _AdlXarnGetIoBaseFromDevice(AdlAdapterHandle *Handle, const ADL_DEVICE *Device, uint16_t *IoBase) {
  (void)Handle;
  *IoBase = (uint16_t)AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_IO);
}

void _AdlXarnMapMsixTable(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  uint64_t Physical = 0;
  // XVAM takes the MSI-X table from BAR 2 when it has one; every type falls back to BAR 1. With no
  // address, the table stays unmapped.
  if (_AdlXarnType(Handle) == ADL_XARN_XVAM) Physical = AdlGetDeviceBarAddress(Device, 2, ADL_BAR_TYPE_MEMORY);
  if (Physical == 0) Physical = AdlGetDeviceBarAddress(Device, 1, ADL_BAR_TYPE_MEMORY);
  Handle->MsixTableBasePhysical = Physical;
  if (Physical == 0) return;
  uint64_t Virtual = 0;
  uint32_t Length = ADL_XARN_MSIX_SPACE;
  if (AdlOsMapPhysicalMemory(&Virtual, Physical, &Length) == ADL_SUCCESS) Handle->MsixTableBase = Virtual;
}

AdlStatus _AdlXarnFindFlashAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  const uint32_t Type = _AdlXarnType(Handle);
  uint64_t Address = 0;
  uint32_t Value = 0;
  // Newer families find the flash inside the register space when a presence bit is set. The oldest
  // types take BAR 1 instead.
  if (Type >= ADL_XARN_XVEU) {
    (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_FLASH_PRESENT_XVEU, &Value);
    if (Value & ADL_XARN_FLASH_PRESENT_BITS_XVEU) Address = Handle->RegisterBasePhysical + ADL_XARN_FLASH_OFFSET_XVEU;
  } else if (Type >= ADL_XARN_XVBE) {
    (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_FLASH_PRESENT, &Value);
    if (Value & ADL_XARN_FLASH_PRESENT_BITS) Address = Handle->RegisterBasePhysical + ADL_XARN_FLASH_OFFSET;
  } else {
    Address = AdlGetDeviceBarAddress(Device, 1, ADL_BAR_TYPE_MEMORY);
  }
  // The address is stored even when it is 0, and 0 makes the call report a missing flash.
  Handle->FlashInfo.FlashBarPhysicalAddress = Address;
  AdlDebugPrint(ADL_XARN_TRACE_FLASH, "Flash Physical Address: %08X'%08X\n", (unsigned)(Address >> 32),
                (unsigned)Address);
  return Address != 0 ? ADL_SUCCESS : _AdlXarnError(ADL_ERROR_FLASH_NOT_PRESENT, "Flash does not exist");
}

void _AdlXarnGetDefaultLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *Settings) {
  Settings->Size = ADL_XARN_LINK_SETTINGS_SIZE;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = 0;
  uint32_t Speeds = 0;
  bool Autoneg = false;
  (void)xarn_get_link_capabilities(_AdlXarnHw(Handle), &Speeds, &Autoneg);
  Settings->AutoNegEnabled = Autoneg ? 1 : 0;
  Settings->ForcedSpeedDuplex = Autoneg ? ADL_XARN_SPEED_NOT_IN_FORCE : Speeds;
  Settings->AutoNegAdvertisedSpeedDuplex = Autoneg ? Speeds : ADL_XARN_SPEED_NOT_IN_FORCE;
}

void _AdlXarnSetDriverLoaded(AdlAdapterHandle *Handle, uint8_t Loaded) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_CTRL_EXT, &Value);
  // Only a value of exactly 1 sets the driver-loaded bit; any other value clears it.
  Value = Loaded == 1 ? Value | ADL_XARN_CTRL_EXT_DRIVER_LOADED : Value & ~ADL_XARN_CTRL_EXT_DRIVER_LOADED;
  (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_CTRL_EXT, Value);
}

AdlStatus _AdlXarnInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord,
                                    AdlAdapterHandle **HandlePointer, uint32_t InitFlags) {
  AdlDebugPrint(ADL_XARN_TRACE_INITIALIZE_ENTRY, "%s", "Entering _AdlXarnInitializeAdapter\n");
  if (HandlePointer == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *Handle = *HandlePointer;
  if (Handle == nullptr) return _AdlXarnInvalidHandle();
  const ADL_DEVICE *Device = (const ADL_DEVICE *)DeviceRecord;
  uint32_t Flags = InitFlags;
  // Virtual-function IDs keep only the flags allowed for them.
  if (_AdlXarnIsVirtualFunctionDeviceId(Device->DeviceId)) Flags &= ADL_XARN_VIRTUAL_FUNCTION_FLAGS;
  // Both register-path bits at once are refused before anything is allocated.
  if ((Flags & ADL_INIT_REGISTER_PATH_MASK) == ADL_INIT_REGISTER_PATH_MASK) return ADL_INVALID_PARAMETER;
  Handle->InitFlags = Flags;

  ADL_XARN_ADAPTER_INTERFACE *Block =
      (ADL_XARN_ADAPTER_INTERFACE *)AdlOsAllocateMemory(sizeof(ADL_XARN_ADAPTER_INTERFACE), __FILE__, __LINE__);
  if (Block == nullptr) return _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  std::memset(Block, 0, sizeof(*Block));
  // The block is attached to the handle at once, so every later failure goes through Abandon,
  // which finds and frees it.
  Handle->AdapterInterface = Block;
  xarn_hw *Hw = &Block->Hw;

  if (!_AdlXarnSetMacTypeFromHandle(Handle)) {
    return Abandon(Handle, _AdlXarnError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"));
  }
  const uint32_t Type = _AdlXarnType(Handle);
  if (Flags & ADL_INIT_PCI_COMMAND) (void)AdlUpdatePciCommandRegister(&Location, 0);
  if (!(Flags & ADL_INIT_REGISTERS_BY_WINDOW)) {
    _AdlXarnMapRegisterSet(Handle, Device, &Handle->RegisterBase, &Handle->RegisterBasePhysical);
  } else {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to the CSR via PCI I/O Configuration Space is forced\n");
  }
  // With no register mapping, whether forced or failed, access falls back to the window. The
  // operation table is set for the window before checking that such access is allowed.
  if (Handle->RegisterBase == 0) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                  "Device could not get mapped memory address or access CSR via PCI I/O was forced\n");
    Flags = (Flags | ADL_INIT_REGISTERS_BY_WINDOW) & ~ADL_INIT_REGISTERS_BY_IO_BAR;
    Handle->InitFlags = Flags;
    _AdlXarnSetupOperationTable(Handle, Flags);
    if (!AdlIsCsrAccessViaPciIoAllowed(Handle)) {
      return Abandon(Handle, _AdlXarnError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed"));
    }
  }
  // The MSI-X table and I/O base are set up only for mapped register access.
  if (!(Flags & ADL_INIT_REGISTERS_BY_WINDOW)) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Hardware physical address: 0x%08x'%08x\n",
                  (unsigned)(Handle->RegisterBasePhysical >> 32), (unsigned)Handle->RegisterBasePhysical);
    _AdlXarnMapMsixTable(Handle, Device);
    _AdlXarnGetIoBaseFromDevice(Handle, Device, &Handle->IoBase);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Hardware Port I/O address: 0x%04x\n", (unsigned)Handle->IoBase);
  }
  // The operation table is set again with the final flags, which may differ from the first setup.
  _AdlXarnSetupOperationTable(Handle, Flags);
  std::memset(Block->Statistics, 0, sizeof(Block->Statistics));
  // From XVDO up, any bit of ADL_XARN_EEPROM_AND_FLASH turns all of its bits on.
  if (Type >= ADL_XARN_XVDO && (Flags & ADL_XARN_EEPROM_AND_FLASH)) {
    Flags |= ADL_XARN_EEPROM_AND_FLASH;
    Handle->InitFlags = Flags;
  }

  // The controller record is filled before the controller code's set-up, since that set-up reads
  // the IDs and register base from it.
  SetupControllerRecord(Handle, Hw);
  (void)xarn_init_shared_code(Hw);
  xarn_init_mbx_params_pf(Hw);
  Hw->eeprom.semaphore_delay = 0;
  // The semaphore probe writes a register, so it runs only when the flash was asked for.
  if (Flags & ADL_INIT_FLASH) ProbeEepromSemaphore(Handle, Hw);
  _AdlXarnGetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  std::memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));
  (void)_AdlXarnFindFlashAddress(Handle, Device);
  if (Flags & ADL_INIT_FLASH) {
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Mapping the flash\n");
    (void)_AdlXarnSetupFlash(Handle);
  }

  Block->TransmitQueueCount = xarn_get_max_tx_queues(Hw);
  Block->ReceiveQueueCount = xarn_get_max_rx_queues(Hw);
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", (int)Block->TransmitQueueCount,
                (int)Block->ReceiveQueueCount);
  // Both arrays are zeroed so a queue without rings reads as such; the rest of the module relies
  // on them, so an open that cannot have them fails.
  const uint32_t TransmitBytes = Block->TransmitQueueCount * (uint32_t)sizeof(TxControl);
  const uint32_t ReceiveBytes = Block->ReceiveQueueCount * (uint32_t)sizeof(RxControl);
  // A zero queue count still asks for one byte, so a null return always means an allocation
  // failure.
  Block->TransmitQueues = (TxControl *)AdlOsAllocateMemory(TransmitBytes ? TransmitBytes : 1, __FILE__, __LINE__);
  Block->ReceiveQueues = (RxControl *)AdlOsAllocateMemory(ReceiveBytes ? ReceiveBytes : 1, __FILE__, __LINE__);
  if (Block->TransmitQueues == nullptr || Block->ReceiveQueues == nullptr) {
    return Abandon(Handle, _AdlXarnError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed"));
  }
  if (TransmitBytes) std::memset(Block->TransmitQueues, 0, TransmitBytes);
  if (ReceiveBytes) std::memset(Block->ReceiveQueues, 0, ReceiveBytes);

  Block->TransmitSplitMode = 0;
  Block->ReceiveSplitMode = 0;
  SetPacketBufferSizes(Block, Type);
  SetDescriptorCacheSizes(Block, Type);
  const uint32_t OsLimit = AdlOsGetMaxBufferSize();
  // The packet size limit is the smaller of the OS limit and the module's limit.
  Handle->MaxPacketSize = OsLimit < ADL_XARN_MAX_BUFFER ? OsLimit : ADL_XARN_MAX_BUFFER;
  if (Flags & ADL_INIT_FULL) _AdlXarnSetDriverLoaded(Handle, 1);
  (void)_AdlXarnInitializeOffloadCapabilities(Handle);
  if (Flags & ADL_INIT_FULL) (void)_AdlXarnInitializeOffloadDefaults(Handle);
  (void)_AdlXarnSetupBypassRegisters(Handle);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlXarnType(Handle);
  uint32_t Mask = ADL_XARN_OFFLOADS_BASIC;
  // Only the XVBE revision ADL_XARN_XVBE_MANAGEMENT_REVISION and the newest family get the
  // management set. Other XVBE and XVDO types get the full set, and the rest get the basic set.
  if ((Type == ADL_XARN_XVBE && Handle->RevisionId == ADL_XARN_XVBE_MANAGEMENT_REVISION) || Type == ADL_XARN_XVEU) {
    Mask = ADL_XARN_OFFLOADS_MANAGEMENT;
  } else if (Type == ADL_XARN_XVBE || Type == ADL_XARN_XVDO) {
    Mask = ADL_XARN_OFFLOADS_FULL;
  }
  Handle->SupportedOffloads = Mask;
  return ADL_SUCCESS;
}

AdlStatus AdlXarnStartAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  xarn_hw *Hw = _AdlXarnHw(Handle);
  // An adapter not marked stopped is left as it is, and the call reports success.
  if (!Hw->adapter_stopped) return ADL_SUCCESS;
  // A failed hardware start does not stop resource set-up. It only skips the FIFO and default
  // setup and is reported at the end.
  const bool Started = xarn_start_hw(Hw) == XARN_SUCCESS;
  const bool Full = (Handle->InitFlags & ADL_INIT_FULL) != 0;
  // Rings are allocated and programmed only for a full open, transmit first. The first failure is
  // returned.
  if (Full) {
    AdlStatus Status = _AdlXarnTransmitResources(Handle, ADL_XARN_ALL_QUEUES, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnStartAdapter failed to allocate TX resources\n");
      return Status;
    }
    Status = _AdlXarnAllocateReceiveResources(Handle, ADL_XARN_ALL_QUEUES, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnStartAdapter failed to allocate RX resources\n");
      return Status;
    }
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s",
                  "Setting up tx/rx resources and programming HW descriptor ring locations\n");
    Status = _AdlXarnSetupTxRxStructures(Handle);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnStartAdapter setup TX and RX resources failed\n");
      return Status;
    }
  }
  // FIFO sizes follow the split modes held in the block.
  if (Started && Full) {
    (void)_AdlXarnSetTxFifoSize(Handle, _AdlXarnInterface(Handle)->TransmitSplitMode);
    (void)_AdlXarnSetRxFifoSize(Handle, _AdlXarnInterface(Handle)->ReceiveSplitMode);
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Setup tx and rx defaults\n");
    AdlStatus Status = AdlXarnSetupTxDefaults(Handle);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnSetupTxDefaults failed\n");
      return Status;
    }
    Status = AdlXarnSetupRxDefaults(Handle);
    if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "AdlXarnSetupRxDefaults failed\n");
    return Status;
  }
  AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Skipping TX/RX register setup.\n");
  // A full start whose hardware start failed has not initialised the adapter: say so rather
  // than report success.
  if (Full && !Started) return _AdlXarnError(ADL_ERROR_INITIALIZATION_FAILED, "Initialization Failed");
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnStopAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  (void)xarn_stop_adapter(_AdlXarnHw(Handle));
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnResetAdapter(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  xarn_hw *Hw = &Block->Hw;
  const uint32_t Type = _AdlXarnType(Handle);
  // Types below XVDO get a link reset first. The loop polls until the bit clears or
  // ADL_XARN_LINK_RESET_POLLS polls pass, then waits before setting up the PHY.
  if (Type < ADL_XARN_XVDO) {
    uint32_t Control = 0;
    (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_CTRL, &Control);
    (void)AdlWriteMacRegister32(Handle, ADL_XARN_REG_CTRL, Control | ADL_XARN_CTRL_LINK_RESET);
    AdlOsDelayMilliseconds(ADL_XARN_LINK_RESET_SETTLE_MS);
    for (uint32_t Poll = 0; Poll < ADL_XARN_LINK_RESET_POLLS; ++Poll) {
      AdlOsDelayMicroseconds(ADL_XARN_LINK_RESET_POLL_US);
      (void)AdlReadMacRegister32(Handle, ADL_XARN_REG_CTRL, &Control);
      if (!(Control & ADL_XARN_CTRL_LINK_RESET)) break;
    }
    AdlOsDelayMilliseconds(ADL_XARN_LINK_RESET_PHY_WAIT_MS);
    (void)_AdlXarnIdentifyAndInitPhy(Handle);
  }
  // The over-temperature override holds only for this reset call.
  Hw->phy.reset_despite_overtemp = true;
  // The link test is skipped only while PHY reset is not blocked.
  Hw->reset_without_link_test = !AdlIsPhyResetBlocked(Handle);
  (void)xarn_reset_hw(Hw);
  Hw->phy.reset_despite_overtemp = false;
  // Limited platforms get an extra wait after the reset.
  if (Hw->mac.limited_platform) AdlOsDelayMilliseconds(ADL_XARN_VF_RESET_WAIT_MS);
  (void)_AdlXarnResetTransmitBufferIndexes(Handle);
  Handle->EnabledOffloads = ADL_XARN_RESET_ENABLED_OFFLOADS;
  (void)AdlSetCurrentTxQueue(Handle, 0);
  (void)AdlSetCurrentRxQueue(Handle, 0);
  if (Handle->InitFlags & ADL_INIT_FULL) _AdlXarnSetDriverLoaded(Handle, 1);
  Block->CurrentTransmitQueue = 0;
  Block->CurrentReceiveQueue = 0;
  Block->TransmitSplitMode = 0;
  Block->ReceiveSplitMode = 0;
  SetPacketBufferSizes(Block, Type);
  // The initialized flag is cleared before the start call, so the start sees a fresh adapter.
  // Split modes and buffer sizes are back at their open-time values.
  Handle->HardwareInitialized = 0;
  const AdlStatus Status = AdlStartAdapter(Handle);
  // Link settings are rebuilt after the start, and loopback is set from them.
  _AdlXarnGetDefaultLinkSettings(Handle, &Handle->LinkSettings);
  (void)_AdlXarnSetLoopbackMode(Handle, &Handle->LinkSettings);
  if (Handle->SupportedOffloads & ADL_XARN_OFFLOADS_MANAGEMENT_BITS) (void)AdlSetExtendedVlan(Handle, 0);
  return Status;
}

AdlStatus _AdlXarnSkipResetAdapter(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnResetPhy(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  AdlDebugPrint(ADL_DEBUG_MASK_RESET, "%s", "Calling into shared code to reset the PHY\n");
  uint32_t Position = 0;
  // The trace mask is changed for the reset and popped afterwards only if the push succeeded.
  const bool Pushed =
      AdlDebugPushMaskIf(ADL_DEBUG_MASK_RESET, ADL_XARN_TRACE_CONTROLLER_FAILURE, &Position, true) == ADL_SUCCESS;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  Hw->phy.reset_despite_overtemp = true;
  const int32_t Result = xarn_reset_phy(Hw);
  Hw->phy.reset_despite_overtemp = false;
  if (Pushed) (void)AdlDebugPopMaskIf(ADL_DEBUG_MASK_RESET, Position);
  if (Result == XARN_SUCCESS) return ADL_SUCCESS;
  // Only a not-implemented result keeps its own meaning; every other failure becomes a reset
  // error.
  if (Result == XARN_NOT_IMPLEMENTED) return AdlNotImplemented();
  return _AdlXarnError(ADL_ERROR_ADAPTER_RESET, "Adapter reset failed");
}

AdlStatus _AdlXarnReleaseAdapter(AdlAdapterHandle *Handle) {
  ADL_XARN_ADAPTER_INTERFACE *Block = _AdlXarnInterface(Handle);
  // A handle without a block, such as one left by a failed open, has nothing to release.
  if (Block == nullptr) return ADL_SUCCESS;
  // Only a full open stops, resets and clears the driver-loaded bit, and it waits between the stop
  // and the reset.
  if (Handle->InitFlags & ADL_INIT_FULL) {
    AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Stopping adapter\n");
    (void)_AdlXarnStopAdapter(Handle);
    AdlOsDelayMilliseconds(ADL_XARN_RELEASE_STOP_WAIT_MS);
    AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Resetting adapter\n");
    (void)AdlResetAdapter(Handle);
    _AdlXarnSetDriverLoaded(Handle, 0);
  }
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Freeing tx/rx resources\n");
  (void)_AdlXarnFreeTransmitResources(Handle);
  (void)_AdlXarnFreeReceiveResources(Handle);
  // Filter arrays are freed and nulled, so a second release frees nothing.
  AdlOsFreeMemory(Handle->TupleFilterSet.Filters, __FILE__, __LINE__);
  Handle->TupleFilterSet.Filters = nullptr;
  AdlOsFreeMemory(Handle->SteerixFilterSet.Filters, __FILE__, __LINE__);
  Handle->SteerixFilterSet.Filters = nullptr;
  FreeQueueArrays(Block);
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Unmapping register set\n");
  UnmapRegisterSet(Handle);
  UnmapMsixTable(Handle);
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Unmapping flash BAR\n");
  UnmapFlash(Handle);
  if (Handle->IpsecSaHeader.Entries != nullptr) {
    AdlOsFreeMemory(Handle->IpsecSaHeader.Entries, __FILE__, __LINE__);
    Handle->IpsecSaHeader.Entries = nullptr;
    AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Freed IpSec Sa Info structures.\n");
  }
  AdlDebugPrint(ADL_DEBUG_MASK_RELEASE, "%s", "Freeing Adapter Interface\n");
  // The block is freed last among the module's memory, after everything reached through it. The
  // CSR window is released after that.
  AdlOsFreeMemory(Block, __FILE__, __LINE__);
  Handle->AdapterInterface = nullptr;
  ReleaseCsrWindow(Handle);
  return ADL_SUCCESS;
}
