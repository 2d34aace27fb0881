/*
 * Drives the 10 GbE controller through the adapter handle's operation table: it recognises the
 * device by its configuration-space IDs, opens it, and supplies the table's register, life-cycle,
 * LED, identification and packet-buffer entries. _AdlTundoInitializeAdapter allocates the
 * AdapterInterface block holding the controller's tundo_hw state, sets the release slot right away
 * so even a failed open can be undone, maps the register BAR, and fills the table only once that
 * mapping exists. Start runs the controller's initialisation (kept after a success) and sets up
 * rings, reset clears HardwareInitialized so the next start repeats it, and release stops, frees
 * rings, unmaps and frees the block.
 */
#include "adapters/module2/tundo_i.h"

#include <cstring>

#include "adapters/adl_module.h"
#include "controller/tundo/tundo_eeprom.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/eeprom_image_verify.h"

namespace {

// The devices the module drives, closed by a zero row.
constexpr uint16_t kDeviceIds[] = {0x1048, 0x109E, 0x1A48, 0x1B48, 0};

// Byte offsets of the vendor and device IDs in the standard PCI configuration header, read by
// _AdlTundoIsDeviceSupported.
constexpr uint32_t kVendorIdOffset = 0x00;
constexpr uint32_t kDeviceIdOffset = 0x02;
// Pause in release between stopping a fully initialised adapter and freeing its rings and
// mappings.
constexpr uint32_t kReleaseStopWaitMs = 10;

// Status for an open that cannot go on: an unknown device ID or no mapped register set.
AdlStatus InitializationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
}
// Returned by the register routines for an offset at or past ADL_TUNDO_REGISTER_SPACE.
AdlStatus InvalidMacRegister() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2006, "Invalid MAC register");
}

// Hands this file and line to the shared handle check; most entries here call it first, while the
// identification, FIFO-size and FIFO-region entries answer without it.
bool Valid(AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

// Scans kDeviceIds up to its zero terminator, so ID 0 never matches: 0x109E is found at the second
// entry, while 0x1049 runs to the terminator and gives false.
bool IsTundoDevice(uint16_t DeviceId) {
  for (const uint16_t *Id = kDeviceIds; *Id != 0; ++Id)
    if (*Id == DeviceId) return true;
  return false;
}

// Copies the two bytes with memcpy, so an odd or unaligned offset is fine; the bytes are taken in
// host order.
uint16_t Read16(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

// Split a 64-bit address for the %08x'%08x traces: 0x1F0000000 gives High 0x1 and Low 0xF0000000.
uint32_t High(uint64_t Value) { return static_cast<uint32_t>(Value >> 32); }
uint32_t Low(uint64_t Value) { return static_cast<uint32_t>(Value); }

// The table's initialise slot takes the device record as the slot type has it.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  return _AdlTundoInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// Read-modify-write through AdlReadMacRegister32 and AdlWriteMacRegister32 with both results
// dropped: if the read fails, Value stays 0 and the write stores only Bit, or 0.
void SetControlBit(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Bit, bool On) {
  uint32_t Value = 0;
  (void)AdlReadMacRegister32(Handle, Register, &Value);
  Value = On ? (Value | Bit) : (Value & ~Bit);
  (void)AdlWriteMacRegister32(Handle, Register, Value);
}

// Unmaps only a nonzero virtual address and zeroes it afterwards, so a base that was never mapped,
// or a second call, does nothing.
void Unmap(uint64_t *Virtual, uint64_t Physical, uint32_t Length) {
  if (*Virtual == 0) return;
  (void)AdlOsUnmapPhysicalMemory(*Virtual, Physical, Length);
  *Virtual = 0;
}

}  // namespace

// Start step 1: the controller's own initialisation, once until a reset asks for it again. The
// handle keeps the result; the controller code's progress lines are switched on for it.
uint8_t _AdlTundoInitHardware(AdlAdapterHandle *Handle) {
  // A failing tundo_init_hw also stores 0, so the next call tries again; a stored 1 skips the
  // block and is returned as it is.
  if (Handle->HardwareInitialized == 0) {
    tundo_hw *Hw = &_AdlTundoInterface(Handle)->Hardware;
    uint32_t Position = 0;
    (void)AdlDebugPushMaskIf(ADL_TUNDO_TRACE_START, ADL_TUNDO_TRACE_CONTROLLER, &Position, true);
    tundo_get_ee_mac_addr(Hw, Hw->mac_addr);
    Handle->HardwareInitialized = tundo_init_hw(Hw) ? 1 : 0;
    (void)AdlDebugPopMaskIf(ADL_TUNDO_TRACE_START, Position);
  }
  return Handle->HardwareInitialized;
}

// Meaningful only between the allocation in _AdlTundoInitializeAdapter and AdlTundoReleaseAdapter,
// which sets the slot back to null.
ADL_TUNDO_ADAPTER_INTERFACE *_AdlTundoInterface(AdlAdapterHandle *Handle) {
  return static_cast<ADL_TUNDO_ADAPTER_INTERFACE *>(Handle->AdapterInterface);
}

// The status most entries here return when Valid refuses the handle; AdlTundoReadFifo32 answers
// ADL_INVALID_PARAMETER instead, and AdlTundoGetRegisterSetAddress returns 0.
AdlStatus _AdlTundoInvalidHandle(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}

AdlStatus _AdlTundoResourceUnavailable(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x2014, "Resource is unavailable");
}

// ---- Device check and initialise -----------------------------------------------------------------

bool _AdlTundoIsDeviceSupported(const uint8_t *Configuration) {
  // No configuration buffer means not supported; the vendor test comes first, and && skips the
  // device-ID read when it fails.
  if (Configuration == nullptr) return false;
  return Read16(Configuration, kVendorIdOffset) == ADL_TUNDO_VENDOR_ID &&
         IsTundoDevice(Read16(Configuration, kDeviceIdOffset));
}

AdlStatus _AdlTundoSetMacType(AdlAdapterHandle *Handle) {
  ADL_TUNDO_ADAPTER_INTERFACE *Interface = _AdlTundoInterface(Handle);
  // Goes by the DeviceId already in the handle, not the configuration space; both copies of the
  // MAC type, in the handle and in tundo_hw, are set together.
  if (IsTundoDevice(Handle->DeviceId)) {
    Handle->MacType = ADL_TUNDO_MAC_TYPE;
    Interface->Hardware.mac_type = TUNDO_MAC_TYPE;
    return ADL_SUCCESS;
  }
  // An unknown ID zeroes both types and fails the open, which then returns at once with the block
  // already allocated.
  Handle->MacType = 0;
  Interface->Hardware.mac_type = 0;
  return InitializationFailed();
}

void _AdlTundoSetDefaultLinkSettings(AdlAdapterHandle *Handle) {
  AdlLinkSettings &Settings = Handle->LinkSettings;
  // Zeroing the whole struct first leaves every field not named below at zero.
  Settings = {};
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  Settings.AutoNegEnabled = 1;
  // Only 10 Gb full duplex is advertised, the one speed AdlTundoGetSupportedSpeeds reports.
  Settings.AutoNegAdvertisedSpeedDuplex = ADL_TUNDO_SPEED_10G_FULL;
  Settings.AutoNegAdvertisedFlowControl = tundo_fc_none;
  Settings.ForcedSpeedDuplex = ADL_LINK_NO_FORCED_SPEED;
  Settings.LoopbackMode = tundo_lbm_none;
}

AdlStatus _AdlTundoInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags) {
  AdlDebugPrint(ADL_TUNDO_TRACE_INIT_ENTRY, "%s", "Entering _AdlTundoInitializeAdapter\n");
  // The caller supplies the handle: *Handle must already point to one, which this routine fills
  // and never creates.
  if (Handle == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *H = *Handle;
  if (H == nullptr) return _AdlTundoInvalidHandle();
  const ADL_DEVICE *Device = static_cast<const ADL_DEVICE *>(DeviceRecord);

  auto *Interface = static_cast<ADL_TUNDO_ADAPTER_INTERFACE *>(
      AdlOsAllocateMemory(sizeof(ADL_TUNDO_ADAPTER_INTERFACE), __FILE__, __LINE__));
  // On this failure nothing has been written to the handle yet.
  if (Interface == nullptr) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  H->AdapterInterface = Interface;
  // A failed open leaves the block (and any mapping) to the caller's release, which can reach it
  // only through this slot: the table proper is filled further down.
  H->Operations.ReleaseAdapter = AdlTundoReleaseAdapter;
  tundo_hw *Hw = &Interface->Hardware;

  AdlStatus Status = _AdlTundoSetMacType(H);
  if (Status != ADL_SUCCESS) return Status;
  // Only with ADL_INIT_PCI_COMMAND, and its result is not checked.
  if ((InitFlags & ADL_INIT_PCI_COMMAND) != 0) (void)AdlUpdatePciCommandRegister(&Location, 1);

  H->RegisterBasePhysical = AdlGetDeviceBarAddress(Device, 0, ADL_TUNDO_BAR_MEMORY);
  // Maps only when no mapping exists and the BAR has an address; a skipped map leaves RegisterBase
  // 0, which the check below turns into InitializationFailed.
  if (H->RegisterBase == 0 && H->RegisterBasePhysical != 0) {
    uint32_t Length = ADL_TUNDO_REGISTER_SPACE;
    (void)AdlOsMapPhysicalMemory(&H->RegisterBase, H->RegisterBasePhysical, &Length);
  }
  AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "Hardware physical address: 0x%08x'%08x\n", High(H->RegisterBasePhysical),
                Low(H->RegisterBasePhysical));
  // The I/O BAR is kept in 16 bits; 0 means no port path, which the I/O register routines refuse
  // with an IO Failure status.
  H->IoBase = static_cast<uint16_t>(AdlGetDeviceBarAddress(Device, 0, ADL_TUNDO_BAR_IO));
  AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "Hardware Port I/O address: 0x%04x\n", static_cast<unsigned>(H->IoBase));
  (void)_AdlTundoGetFlashAddress(H, Device);  // an adapter without flash opens all the same
  const uint64_t FlashPhysical = H->FlashInfo.FlashBarPhysicalAddress;
  AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "Flash physical address: 0x%08x'%08x\n", High(FlashPhysical), Low(FlashPhysical));
  // Coming after the address traces, this refusal still leaves all three addresses in the log.
  if (H->RegisterBase == 0) {
    AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "%s", "Register set address is NULL. Cannot continue init\n");
    return InitializationFailed();
  }

  // The operation table is not filled yet: this read goes straight through the mapping.
  if ((AdlReadMemory32(H, H->RegisterBase + TUNDO_STATUS) & TUNDO_STATUS_PCIX_MODE) != 0) {
    AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "%s", "PCI-X mode detected - adapter is in PCI-X mode\n");
    // PciXMode is only ever set here; when the bit is clear it keeps whatever value the handle
    // already held.
    H->PciXMode = 1;
  } else {
    AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "%s", "PCI-X mode is not detected - adapter is not in PCI-X mode\n");
  }
  if ((InitFlags & ADL_INIT_PCI_COMMAND) != 0) {
    uint32_t Value = 0;
    // Writes only when the read succeeds and ADL_TUNDO_PCIX_COMMAND_BITS are not all set: the
    // field is cleared and those bits set, keeping the rest of the dword.
    if (AdlOsReadPciConfig32(Location, ADL_TUNDO_PCIX_DWORD, &Value) == ADL_SUCCESS &&
        (Value & ADL_TUNDO_PCIX_COMMAND_BITS) != ADL_TUNDO_PCIX_COMMAND_BITS) {
      Value = (Value & ~ADL_TUNDO_PCIX_COMMAND_FIELD) | ADL_TUNDO_PCIX_COMMAND_BITS;
      AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "Setting pci dword 0x39 = 0x%08x\n", static_cast<unsigned>(Value));
      (void)AdlOsWritePciConfig32(Location, ADL_TUNDO_PCIX_DWORD, Value);
    }
  }

  (void)_AdlTundoSetupOperationTable(H, &InitFlags);
  // The table was filled just above from the caller's flags, so ADL_TUNDO_FLAG_IO_PATH in
  // InitFlags picks the port path from the open onward.
  _AdlTundoSetDefaultLinkSettings(H);
  // The controller's state takes the mapping and a back pointer to the handle; adapter_stopped 1
  // lets the first AdlTundoStartAdapter pass its running check, and fc_type mirrors the advertised
  // flow control.
  Hw->reg_base = H->RegisterBase;
  Hw->adapter_stopped = 1;
  Hw->adapter = H;
  Hw->fc_type = H->LinkSettings.AutoNegAdvertisedFlowControl;
  // Flash is mapped only on request, and a failure here does not stop the open.
  if ((InitFlags & ADL_INIT_FLASH) != 0) {
    AdlDebugPrint(ADL_TUNDO_TRACE_INIT, "%s", "Mapping the flash\n");
    (void)_AdlTundoMapFlash(H);
  }
  // Both rings start empty; AdlTundoStartAdapter allocates them later.
  Interface->TransmitRing = {};
  Interface->ReceiveRing = {};
  const uint32_t MaxBuffer = AdlOsGetMaxBufferSize();
  // Takes the smaller limit: an OS maximum below ADL_TUNDO_MAX_PACKET wins, otherwise the module's
  // own limit applies.
  H->MaxPacketSize = MaxBuffer < ADL_TUNDO_MAX_PACKET ? MaxBuffer : ADL_TUNDO_MAX_PACKET;
  return ADL_SUCCESS;
}

// ---- Operation table -------------------------------------------------------------------------------

AdlStatus _AdlTundoSetupOperationTable(AdlAdapterHandle *Handle, void *Flags) {
  // A null Flags counts as 0, which installs the memory-mapped register routines.
  const uint32_t InitFlags = Flags != nullptr ? *static_cast<const uint32_t *>(Flags) : 0;
  const bool Io = (InitFlags & ADL_TUNDO_FLAG_IO_PATH) != 0;
  AdlAdapterOperations &Ops = Handle->Operations;
  // Every slot is assigned on every call, so rebuilding the table also resets any slot changed
  // since the last build.
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = AdlTundoReleaseAdapter;
  Ops.StartAdapter = AdlTundoStartAdapter;
  Ops.StopAdapter = AdlTundoStopAdapter;
  Ops.ResetAdapter = AdlTundoResetAdapter;
  Ops.SetRegisterAccessMethod = AdlTundoSetRegisterAccessMethod;
  Ops.SetAdapterLed = AdlTundoSetAdapterLed;
  Ops.GetRegisterSetAddress = AdlTundoGetRegisterSetAddress;
  // Only the 32-bit MAC register slots are filled, the I/O or memory-mapped pair chosen by one
  // flag; the 16- and 8-bit slots stay null.
  Ops.ReadMacRegister32 = Io ? AdlTundoReadIoRegister32 : AdlTundoReadMacRegister32;
  Ops.ReadMacRegister16 = nullptr;
  Ops.ReadMacRegister8 = nullptr;
  Ops.WriteMacRegister32 = Io ? AdlTundoWriteIoRegister32 : AdlTundoWriteMacRegister32;
  Ops.WriteMacRegister16 = nullptr;
  Ops.WriteMacRegister8 = nullptr;
  Ops.GetIoBaseAddress = AdlTundoGetIoBaseAddress;
  Ops.GetPhyAddress = AdlTundoGetPhyAddress;
  Ops.GetPhyId = AdlTundoGetPhyId;
  Ops.ReadPhyRegister16 = AdlTundoReadPhyRegister16;
  // The paged Ex variants come from the shared PHY code rather than this module.
  Ops.ReadPhyRegister16Ex = AdlReadPhyRegisterPaged;
  Ops.WritePhyRegister16 = AdlTundoWritePhyRegister16;
  Ops.WritePhyRegister16Ex = AdlWritePhyRegisterPaged;
  Ops.AllocateTransmitResources = AdlTundoAllocateTransmitResources;
  Ops.AllocateReceiveResources = AdlTundoAllocateReceiveResources;
  Ops.FreeTransmitResources = AdlTundoFreeTransmitResources;
  Ops.FreeReceiveResources = AdlTundoFreeReceiveResources;
  Ops.SetTransmitUnit = AdlTundoSetTransmitUnit;
  Ops.SetReceiveUnit = AdlTundoSetReceiveUnit;
  Ops.SetInterrupts = AdlTundoSetInterrupts;
  Ops.TransmitDataOnQueue = AdlTundoTransmitData;
  Ops.TransmitDataAndConfirmOnQueue = AdlTundoTransmitDataAndConfirm;
  Ops.TransmitDescriptorOnQueue = AdlTundoTransmitDescriptor;
  Ops.ReceiveDataOnQueue = AdlTundoReceiveData;
  Ops.ReceiveDataAndDescriptorOnQueue = AdlTundoReceiveDataAndDescriptor;
  Ops.GetTransmitResourceCountOnQueue = AdlTundoGetTransmitResourceCount;
  Ops.GetReceiveResourceCountOnQueue = AdlTundoGetReceiveResourceCount;
  Ops.TransmitDataAndDescriptorOnQueue = AdlTundoTransmitDataAndDescriptor;
  Ops.ResetLink = AdlTundoResetLink;
  Ops.GetLinkState = AdlTundoGetLinkState;
  Ops.GetLinkSettings = AdlTundoGetLinkSettings;
  Ops.GetFlowControlPauseTime = AdlTundoGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = AdlTundoSetFlowControlPauseTime;
  Ops.GetSupportedSpeeds = AdlTundoGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = AdlTundoHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = AdlTundoReadAdapterMacAddress;
  Ops.GetEepromSize = AdlTundoGetEepromSize;
  Ops.ReadEeprom16 = AdlTundoReadEeprom16;
  Ops.WriteEeprom16 = AdlTundoWriteEeprom16;
  Ops.UpdateEepromChecksum = AdlTundoUpdateEepromChecksum;
  Ops.CalculateEepromChecksum = AdlTundoCalculateEepromChecksum;
  Ops.WriteEepromImage = AdlTundoWriteEepromImage;
  Ops.WriteEepromImageToBuffer = _AdlGenericWriteEepromImageToBuffer;
  Ops.GetFlashMapping = AdlTundoGetFlashMapping;
  // Flash size, ID and name have no routine here; reads, writes, erase and verify use the shared
  // flash-BAR and generic routines.
  Ops.GetFlashSize = nullptr;
  Ops.GetFlashId = nullptr;
  Ops.GetFlashName = nullptr;
  Ops.ReadFlash32 = _AdlReadFlashBar32;
  Ops.ReadFlash16 = _AdlReadFlashBar16;
  Ops.ReadFlash8 = _AdlReadFlashBar8;
  Ops.EnableFlashWrites = AdlTundoEnableFlashWrites;
  Ops.DisableFlashWrites = AdlTundoDisableFlashWrites;
  Ops.WriteFlash32 = _AdlWriteFlashBar32;
  Ops.WriteFlash16 = _AdlWriteFlashBar16;
  Ops.WriteFlash8 = _AdlWriteFlashBar8;
  Ops.EraseEntireFlashImage = _AdlGenericEraseFlash;
  Ops.WriteFlashImage = AdlGenericWriteFlashImage;
  Ops.FlashBufferOperation = nullptr;
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
  Ops.GetStatistics = AdlTundoGetStatistics;
  Ops.ClearStatistics = AdlTundoClearStatistics;
  Ops.UpdatePacketCounts = AdlTundoUpdatePacketCounts;
  Ops.GetCrcErrorCount = AdlTundoGetCrcErrorCount;
  Ops.GetMediaType = AdlTundoGetMediaType;
  Ops.GetRxQueueStructure = AdlTundoGetRxQueueStructure;
  Ops.GetRxQueueStructureOnQueue = nullptr;
  Ops.GetTxQueueStructure = AdlTundoGetTxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = nullptr;
  Ops.GetTxDescriptorCount = AdlTundoGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = AdlTundoGetRxDescriptorCount;
  // The loader only places packets in the ring; the sender moves the tail.
  Ops.LoadPackets = AdlTundoLoadPackets;
  Ops.TransmitPackets = AdlTundoTransmitPackets;
  // The table holds its own builder, so AdlTundoSetRegisterAccessMethod can rebuild it with new
  // flags.
  Ops.SetupOperationTable = _AdlTundoSetupOperationTable;
  Ops.SetPhyInterfaceType = AdlTundoSetPhyInterfaceType;
  Ops.GetFifoSize = AdlTundoGetFifoSize;
  Ops.ReadFifo32 = AdlTundoReadFifo32;
  Ops.GetFifoRegion = AdlTundoGetFifoRegion;
  Ops.GetModuleId = AdlTundoGetModuleId;
  Ops.SetStoreBadPackets = AdlTundoSetStoreBadPackets;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Method, uint32_t Kind) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  // Method 1 selects the I/O path, any other value memory-mapped; Kind 2 or 1 adds its access
  // flag, other Kinds none. Method 1 with Kind 2 gives IO_PATH | KIND2, and the 32-bit register
  // slots switch to the port routines.
  uint32_t Flags = Method == 1 ? ADL_TUNDO_FLAG_IO_PATH : 0;
  if (Kind == 2) Flags |= ADL_TUNDO_FLAG_ACCESS_KIND2;
  else if (Kind == 1) Flags |= ADL_TUNDO_FLAG_ACCESS_KIND1;
  (void)_AdlTundoSetupOperationTable(Handle, &Flags);
  return ADL_SUCCESS;
}

// ---- Registers -------------------------------------------------------------------------------------

uint64_t AdlTundoGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // An invalid handle yields 0 both as the result and in *Physical.
  const bool Ok = Valid(Handle);
  if (Physical != nullptr) *Physical = Ok ? Handle->RegisterBasePhysical : 0;
  return Ok ? Handle->RegisterBase : 0;
}

AdlStatus AdlTundoReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Offsets at or past ADL_TUNDO_REGISTER_SPACE are refused before any access.
  if (Offset >= ADL_TUNDO_REGISTER_SPACE) return InvalidMacRegister();
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Offset >= ADL_TUNDO_REGISTER_SPACE) return InvalidMacRegister();
  (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  return ADL_SUCCESS;
}

// The I/O path: the offset into the address port, then the data port; 16-bit port arithmetic.
AdlStatus AdlTundoReadIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // With no I/O BAR the call fails before the offset is checked, so a bad offset on a port-less
  // adapter still reports IO Failure.
  if (Handle->IoBase == 0) return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8002, "IO Failure");
  if (Offset >= ADL_TUNDO_REGISTER_SPACE) return InvalidMacRegister();
  (void)AdlWriteIoPort32(Handle, static_cast<uint16_t>(Handle->IoBase + ADL_TUNDO_IO_ADDRESS_PORT), Offset);
  *Value = AdlReadIoPort32(Handle, static_cast<uint16_t>(Handle->IoBase + ADL_TUNDO_IO_DATA_PORT));
  return ADL_SUCCESS;
}

AdlStatus AdlTundoWriteIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  if (Handle->IoBase == 0) return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, 0x8002, "IO Failure");
  if (Offset >= ADL_TUNDO_REGISTER_SPACE) return InvalidMacRegister();
  (void)AdlWriteIoPort32(Handle, static_cast<uint16_t>(Handle->IoBase + ADL_TUNDO_IO_ADDRESS_PORT), Offset);
  (void)AdlWriteIoPort32(Handle, static_cast<uint16_t>(Handle->IoBase + ADL_TUNDO_IO_DATA_PORT), Value);
  return ADL_SUCCESS;
}

// 0 covers both an invalid handle and an adapter without an I/O BAR.
uint16_t AdlTundoGetIoBaseAddress(AdlAdapterHandle *Handle) { return Valid(Handle) ? Handle->IoBase : 0; }

// ---- Life cycle ------------------------------------------------------------------------------------

AdlStatus AdlTundoStartAdapter(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  tundo_hw *Hw = &_AdlTundoInterface(Handle)->Hardware;
  // A running adapter returns at once; only a stopped one goes on.
  if (!Hw->adapter_stopped) return ADL_SUCCESS;
  // Without ADL_INIT_FULL the stopped mark stays set, so every later start also returns here.
  if ((Handle->InitFlags & ADL_INIT_FULL) == 0) {
    AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "Skipping TX/RX register setup.\n");
    return ADL_SUCCESS;
  }
  const uint8_t Initialized = _AdlTundoInitHardware(Handle);
  // Only a successful controller initialisation clears the stopped mark, so a start after a
  // failed one tries it again. Rings that could not be allocated put the mark back: otherwise the
  // next start would answer at once with no rings behind the hardware's registers.
  AdlStatus Status = AdlTundoAllocateTransmitResources(Handle, ADL_TUNDO_DEFAULT_DESCRIPTORS, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "AdlTundoStartAdapter failed to allocate TX resources\n");
    Hw->adapter_stopped = 1;
    return Status;
  }
  Status = AdlTundoAllocateReceiveResources(Handle, ADL_TUNDO_DEFAULT_DESCRIPTORS, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "AdlTundoStartAdapter failed to allocate RX resources\n");
    Hw->adapter_stopped = 1;
    return Status;
  }
  AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  // Rings are programmed whether or not the controller initialisation succeeded; only the control
  // registers wait on a 1.
  _AdlTundoSetupRings(Handle);
  if (Initialized == 1) {
    AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "Setup tctl and rctl registers\n");
    _AdlTundoSetupTxRxControl(Handle);
  } else {
    AdlDebugPrint(ADL_TUNDO_TRACE_START, "%s", "Skipping TX/RX register setup.\n");
  }
  return ADL_SUCCESS;
}

AdlStatus AdlTundoStopAdapter(AdlAdapterHandle *Handle) {
  // Interrupts go off first, then the transmit and receive units, with results ignored; the
  // stopped mark is set even if those calls fail.
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  (void)AdlSetInterrupts(Handle, 0);
  (void)AdlSetTransmitUnit(Handle, 0);
  (void)AdlSetReceiveUnit(Handle, 0);
  _AdlTundoInterface(Handle)->Hardware.adapter_stopped = 1;
  return ADL_SUCCESS;
}

AdlStatus AdlTundoResetAdapter(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  (void)AdlTundoStopAdapter(Handle);
  // After the stop above, the link defaults and fc_type are restored and HardwareInitialized
  // cleared, so the start below passes its stopped check and reruns tundo_init_hw, unless
  // ADL_INIT_FULL is missing, when it returns early.
  _AdlTundoSetDefaultLinkSettings(Handle);
  _AdlTundoInterface(Handle)->Hardware.fc_type = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
  Handle->HardwareInitialized = 0;
  return AdlTundoStartAdapter(Handle);
}

AdlStatus AdlTundoReleaseAdapter(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  // Only a fully initialised adapter is stopped, matching AdlTundoStartAdapter, which allocates
  // rings only in that case.
  if ((Handle->InitFlags & ADL_INIT_FULL) != 0) {
    AdlDebugPrint(ADL_TUNDO_TRACE_RELEASE, "%s", "Stopping adapter\n");
    (void)AdlStopAdapter(Handle);
    AdlOsDelayMilliseconds(kReleaseStopWaitMs);
  }
  AdlDebugPrint(ADL_TUNDO_TRACE_RELEASE, "%s", "Freeing tx/rx resources\n");
  // Skipped for a block never allocated, so a failed open or a repeated release does not touch
  // ring state.
  if (Handle->AdapterInterface != nullptr) {
    (void)AdlTundoFreeTransmitResources(Handle);
    (void)AdlTundoFreeReceiveResources(Handle);
  }
  AdlDebugPrint(ADL_TUNDO_TRACE_RELEASE, "%s", "Unmapping register set and flash\n");
  // Each mapping is undone only if present and then cleared, so release also works after a partial
  // open.
  Unmap(&Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_TUNDO_REGISTER_SPACE);
  AdlFlashInfo &Flash = Handle->FlashInfo;
  if (Flash.FlashBarMapping != nullptr) {
    (void)AdlOsUnmapPhysicalMemory(reinterpret_cast<uintptr_t>(Flash.FlashBarMapping), Flash.FlashBarPhysicalAddress,
                                   Flash.FlashSize);
    Flash.FlashBarMapping = nullptr;
  }
  AdlOsFreeMemory(Handle->AdapterInterface, __FILE__, __LINE__);
  // Clearing the slot makes a second release skip ring freeing.
  Handle->AdapterInterface = nullptr;
  return ADL_SUCCESS;
}

// ---- LED, interrupts, units ------------------------------------------------------------------------

AdlStatus AdlTundoSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  tundo_hw *Hw = &_AdlTundoInterface(Handle)->Hardware;
  if (On != 0) {
    tundo_led_on(Hw);
  } else {
    tundo_led_off(Hw);
  }
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  // Enable values other than 0 and 1 change nothing yet still return success.
  if (Enable == 1) (void)AdlWriteMacRegister32(Handle, TUNDO_INTERRUPT_MASK_SET, TUNDO_INTERRUPT_ALL);
  if (Enable == 0) (void)AdlWriteMacRegister32(Handle, TUNDO_INTERRUPT_MASK_CLEAR, TUNDO_INTERRUPT_ALL);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  SetControlBit(Handle, TUNDO_TRANSMIT_CONTROL, TUNDO_TRANSMIT_ENABLE, Enable != 0);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetReceiveUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  SetControlBit(Handle, TUNDO_RECEIVE_CONTROL, TUNDO_RECEIVE_ENABLE, Enable != 0);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return _AdlTundoInvalidHandle();
  // Takes Enable == 1, unlike the unit routines' != 0: Enable 2 turns the transmit unit on but
  // store-bad-packets off.
  SetControlBit(Handle, TUNDO_RECEIVE_CONTROL, ADL_TUNDO_RECEIVE_STORE_BAD, Enable == 1);
  return ADL_SUCCESS;
}

// ---- Identification --------------------------------------------------------------------------------

uint32_t AdlTundoGetModuleId(AdlAdapterHandle *) { return ADL_TUNDO_MODULE_ID; }

uint32_t AdlTundoGetMediaType(AdlAdapterHandle *) { return ADL_TUNDO_MEDIA_FIBER; }

// Always 10 Gb full, the only speed the default link settings advertise.
AdlStatus AdlTundoGetSupportedSpeeds(AdlAdapterHandle *, uint32_t *Speeds) {
  if (Speeds == nullptr) return ADL_INVALID_PARAMETER;
  *Speeds = ADL_TUNDO_SPEED_10G_FULL;
  return ADL_SUCCESS;
}

// ---- Packet buffer ---------------------------------------------------------------------------------

uint32_t AdlTundoGetFifoSize(AdlAdapterHandle *) { return ADL_TUNDO_FIFO_SIZE; }

// Region 0 is the receive part of the packet buffer, any other the transmit part: the first dword
// and the dword after the last.
AdlStatus AdlTundoGetFifoRegion(AdlAdapterHandle *, uint32_t Region, uint32_t *First, uint32_t *End) {
  if (First == nullptr || End == nullptr) return ADL_INVALID_PARAMETER;
  // Any Region other than 0 is transmit. With the receive part ending at byte R and the buffer at
  // S, region 0 gives dwords [0, R/4) and any other [R/4, S/4).
  const bool Receive = Region == 0;
  *First = (Receive ? 0 : ADL_TUNDO_FIFO_RECEIVE_END) / sizeof(uint32_t);
  *End = (Receive ? ADL_TUNDO_FIFO_RECEIVE_END : ADL_TUNDO_FIFO_SIZE) / sizeof(uint32_t);
  return ADL_SUCCESS;
}

AdlStatus AdlTundoReadFifo32(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value) {
  // The byte offset in 64 bits: a dword index near the top of the range must not wrap into it.
  const uint64_t Byte = static_cast<uint64_t>(Index) * sizeof(uint32_t);
  // Index 0x40000000 gives byte 0x100000000 here and is refused; in 32 bits it would wrap to 0 and
  // pass. An invalid handle also answers ADL_INVALID_PARAMETER.
  if (Value == nullptr || !Valid(Handle) || Byte >= ADL_TUNDO_FIFO_SIZE) return ADL_INVALID_PARAMETER;
  uint32_t Offset = static_cast<uint32_t>(Byte);
  // The page register takes the offset rounded down to a page and the window is read at the
  // remainder, which needs ADL_TUNDO_FIFO_PAGE to be a power of two: with a page of 0x1000, offset
  // 0x2345 writes 0x2000 and reads the window at +0x345.
  uint32_t PageRegister = ADL_TUNDO_FIFO_RECEIVE_PAGE;
  uint32_t Window = ADL_TUNDO_FIFO_RECEIVE_WINDOW;
  // Transmit offsets are rebased to the start of the transmit part and use its own page register
  // and window.
  if (Offset >= ADL_TUNDO_FIFO_RECEIVE_END) {
    PageRegister = ADL_TUNDO_FIFO_TRANSMIT_PAGE;
    Window = ADL_TUNDO_FIFO_TRANSMIT_WINDOW;
    Offset -= ADL_TUNDO_FIFO_RECEIVE_END;
  }
  (void)AdlWriteMacRegister32(Handle, PageRegister, Offset & ~(ADL_TUNDO_FIFO_PAGE - 1));
  (void)AdlReadMacRegister32(Handle, Window + (Offset & (ADL_TUNDO_FIFO_PAGE - 1)), Value);
  // Success is returned whatever the page write and window read report.
  return ADL_SUCCESS;
}
