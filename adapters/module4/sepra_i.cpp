/*
 * Opens, runs and tears down one port of this adapter family. Initialisation allocates the
 * per-port interface block, maps the register BAR, fills the operation table and checks whether
 * flash or EEPROM read erased; that check decides whether start, reset and release touch the
 * hardware at all. Start builds the queue engine in a fixed order: control QP, control CQ, event
 * queue, NIC CQ, NIC QP. After the control QP, each object is created by a command posted on the
 * control QP's ring and confirmed by a completion, so the control QP must exist before anything
 * else is created. Teardown runs in the reverse order. All queue state lives in the interface
 * block hanging from Handle->AdapterInterface, which release frees last.
 */
#include "adapters/module4/sepra_i.h"

#include <cstring>

#include "adapters/module4/sepra_flash.h"
#include "adapters/module4/sepra_phy.h"
#include "adapters/module4/sepra_txrx.h"
#include "platform/adl_enumerate.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/eeprom_image_verify.h"
#include "src/link_eeprom_flash_i.h"
#include "src/transmit_pool.h"

namespace {

// Configuration header offsets the device check copies.
constexpr uint32_t kVendorIdOffset = 0x00;
// Offsets into the configuration header; Read16 takes two bytes at each, the revision is a single
// byte.
constexpr uint32_t kDeviceIdOffset = 0x02;
constexpr uint32_t kRevisionOffset = 0x08;
constexpr uint32_t kSubsystemVendorIdOffset = 0x2C;
constexpr uint32_t kSubsystemIdOffset = 0x2E;

// Bit of InitFlags that CheckBlankDevice clears; start, reset and release test it before touching
// queues or the MAC.
constexpr uint32_t kFullInitialization = ADL_INIT_FULL;
// Passed as the third argument of AdlGetDeviceBarAddress when the registers are mapped.
constexpr uint32_t kMemoryBar = 2;
// Stored as ForcedSpeedDuplex by _AdlSepraInitLinkSettings, next to AutoNegEnabled = 1.
constexpr uint32_t kLinkSettingsForcedNone = 0xFFFF;
// Wait after the port enables are written back in _AdlSepraResetMac, before the lane blocks are
// read.
constexpr uint32_t kMacResetSettleMs = 1;
// CheckBlankDevice compares both the flash word and EEPROM word 0 against this value.
constexpr uint16_t kErasedWord = 0xFFFF;
constexpr uint32_t kBlankFlashWord = 5;  // byte offset of the flash word the blank test reads

// Hardware set-up values. What the bits mean is the controller's own; the values and their order
// are fixed.
constexpr uint32_t kInitStart = 0x5004, kInitStartValue = 0x10001;
// Written to both lane registers only when the PHY type is ADL_SEPRA_PHY_TYPE_1, before the
// lane-block write.
constexpr uint32_t kPhy1LaneA = 0x2834, kPhy1LaneB = 0x2A34, kPhy1LaneValue = 0xFF;
// Written to the port's lane block plus ADL_SEPRA_LANE_38 for every PHY type.
constexpr uint32_t kLaneValue = 0x11110000;
// One row of a set-up table: an indirect register offset, taken relative to the base WriteTable is
// given, and the value to write there.
struct RegisterValue {
  uint32_t Register;
  uint32_t Value;
};
// Sentinel: WriteTable stops at the first row whose Register equals it and never writes that row's
// value, so every table has to end with it.
constexpr uint32_t kTableEnd = 0xFFFFFFFF;
// Offsets relative to PortBlock(Port), written in this order at the end of
// _AdlSepraInitializeHardware.
constexpr RegisterValue kPortBlockSetup[] = {
    {ADL_SEPRA_PORT_TRANSMIT_ENABLE, 1},      {ADL_SEPRA_PORT_INTERFACE_MODE, 0x15},
    {ADL_SEPRA_PORT_INTERFACE_MODE_2, 0xFFFF}, {ADL_SEPRA_PORT_RECEIVE_ENABLE, 1},
    {ADL_SEPRA_PORT_STATUS, 0x3C1},           {kTableEnd, 0},
};
// Absolute indirect offsets: WriteTable is called with base 0 for this table, after the port
// table.
constexpr RegisterValue kControllerSetup[] = {
    {0x8E8, 0x81800000}, {0x5008, 0x1F1F1F1F}, {0x5010, 0x1F1F1F1F}, {0x5018, 0x1F1F1F1F},
    {0x5020, 0x1F1F1F1F}, {0x10C8, 3},         {0x60C0, 0x28E},      {0x60B8, 3},
    {0x60C8, 0x20},       {kTableEnd, 0},
};

// Returned when the caller's handle pointer holds no handle.
AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
// Returned for an unknown device and for a register BAR that could not be mapped.
AdlStatus InitializationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
}

// The bytes are copied as they lie, in the host's byte order; memcpy avoids an unaligned 16-bit
// load from the header buffer.
uint16_t Read16(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

// Example: port 1 gives ADL_SEPRA_IND_PORT_BLOCK plus one ADL_SEPRA_IND_PORT_STRIDE.
uint32_t PortBlock(uint8_t Port) { return ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * Port; }
// Always starts from the port-0 lane block and steps by the port stride, unlike LaneBlock, which
// picks one of two fixed blocks.
uint32_t PcsControl(uint8_t Port) {
  return ADL_SEPRA_IND_LANE_BLOCK_PORT0 + ADL_SEPRA_LANE_PCS_CONTROL + ADL_SEPRA_IND_PORT_STRIDE * Port;
}
// Port 0 has its own block; every other port number maps to the same second block.
uint32_t LaneBlock(uint8_t Port) {
  return Port == 0 ? ADL_SEPRA_IND_LANE_BLOCK_PORT0 : ADL_SEPRA_IND_LANE_BLOCK_OTHER;
}

// The table's entry slot takes the device record as the slot type has it.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  // The slot passes void *, which converts implicitly to the const void * the initializer takes,
  // so this wrapper only adapts the signature.
  return _AdlSepraInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// The indirect window a register is reached through.
uint32_t Window(AdlAdapterHandle *Handle, uint32_t Register) {
  // The MDIO frame register is always reached through window 0; every other register goes through
  // the window of this handle's port. Example: on port 1 a lane register uses the address and data
  // registers one ADL_SEPRA_INDIRECT_WINDOW_STRIDE up, while an MDIO frame on the same port still
  // uses window 0.
  return Register == ADL_SEPRA_IND_MDIO_FRAME ? 0 : _AdlSepraPort(Handle);
}

// Both lane blocks are read and the values dropped; only the reads themselves take effect. Runs at
// the end of a MAC reset and of an adapter reset.
void ReadBothLaneBlocks(AdlAdapterHandle *Handle) {
  // One scratch value for both reads, since nothing is kept.
  uint32_t Discarded = 0;
  (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_LANE_BLOCK_PORT0, &Discarded);
  (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_LANE_BLOCK_OTHER, &Discarded);
}

// Each row goes to Base + Register; write statuses are ignored, so a failing row does not stop the
// rows after it.
void WriteTable(AdlAdapterHandle *Handle, uint32_t Base, const RegisterValue *Table) {
  for (const RegisterValue *Row = Table; Row->Register != kTableEnd; ++Row) {
    (void)AdlWriteIndirectRegister(Handle, Base + Row->Register, Row->Value);
  }
}

// Initialise step 9: a flash or EEPROM that reads erased leaves the adapter to EEPROM and flash
// work only (no queues, no reset of the engine).
void CheckBlankDevice(AdlAdapterHandle *Handle) {
  // Both start at 0, which differs from kErasedWord, so a read that leaves its output untouched
  // does not mark the device blank.
  uint16_t FlashWord = 0;
  uint16_t EepromWord = 0;
  (void)AdlReadFlash16(Handle, kBlankFlashWord, &FlashWord);
  (void)AdlReadEeprom16(Handle, 0, &EepromWord);
  // Either word reading erased is enough. With the flag clear, start and reset return early and
  // release takes the path that only frees memory.
  if (FlashWord == kErasedWord || EepromWord == kErasedWord) Handle->InitFlags &= ~kFullInitialization;
}

}  // namespace

// Valid only between initialisation storing the block and release clearing the pointer; every
// module function reaches its state through here.
ADL_SEPRA_ADAPTER_INTERFACE *_AdlSepraInterface(AdlAdapterHandle *Handle) {
  return static_cast<ADL_SEPRA_ADAPTER_INTERFACE *>(Handle->AdapterInterface);
}

// Set during initialisation from the PCI function number, so function 0 is port 0.
uint8_t _AdlSepraPort(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->Port; }

// Base of the QP and CQ IDs for the NIC objects of a port; CqRecord, QpRecord and start measure
// NIC IDs from it.
uint32_t _AdlSepraNicBase(uint8_t Port) { return Port == 0 ? ADL_SEPRA_NIC_BASE_PORT0 : ADL_SEPRA_NIC_BASE_OTHER; }

// Device check and MAC type.

AdlMacType _AdlSepraGetMacType(const ADL_SEPRA_DEVICE_IDS *Ids) {
  // 0 is the "not this family" result that both callers test for.
  if (Ids->VendorId != ADL_SEPRA_VENDOR_ID) return 0;
  // Only the two listed device IDs are accepted; the subsystem and revision fields of Ids take no
  // part in the decision.
  if (Ids->DeviceId != ADL_SEPRA_DEVICE_ID_0100 && Ids->DeviceId != ADL_SEPRA_DEVICE_ID_0110) return 0;
  return ADL_SEPRA_MAC_TYPE;
}

bool _AdlSepraIsDeviceSupported(const uint8_t *Configuration) {
  // A missing header counts as unsupported rather than failing.
  if (Configuration == nullptr) return false;
  ADL_SEPRA_DEVICE_IDS Ids = {};
  Ids.VendorId = Read16(Configuration, kVendorIdOffset);
  Ids.DeviceId = Read16(Configuration, kDeviceIdOffset);
  Ids.SubsystemVendorId = Read16(Configuration, kSubsystemVendorIdOffset);
  Ids.SubsystemId = Read16(Configuration, kSubsystemIdOffset);
  // The revision is a single byte, so it is read directly instead of through Read16.
  Ids.RevisionId = Configuration[kRevisionOffset];
  return _AdlSepraGetMacType(&Ids) != 0;
}

bool _AdlSepraSetMacType(AdlAdapterHandle *Handle) {
  const ADL_SEPRA_DEVICE_IDS Ids = {Handle->VendorId, Handle->DeviceId, Handle->SubsystemVendorId,
                                    Handle->SubsystemId, Handle->RevisionId};
  // Stored even when it is 0, so a failed check leaves MacType at 0 on the handle.
  Handle->MacType = _AdlSepraGetMacType(&Ids);
  return Handle->MacType != 0;
}

// Initialise.

void _AdlSepraMapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  // The physical address is read again on every call, even when a mapping already exists.
  Handle->RegisterBasePhysical = AdlGetDeviceBarAddress(Device, 0, kMemoryBar);
  // An existing mapping is kept as it is; a BAR at 0 leaves RegisterBase at 0, which
  // initialisation then reports as a failure.
  if (Handle->RegisterBase != 0 || Handle->RegisterBasePhysical == 0) return;
  // In-out length for the mapping call; its status is ignored because the caller checks
  // RegisterBase instead.
  uint32_t Length = ADL_SEPRA_REGISTER_SPACE;
  (void)AdlOsMapPhysicalMemory(&Handle->RegisterBase, Handle->RegisterBasePhysical, &Length);
}

void _AdlSepraInitLinkSettings(AdlAdapterHandle *Handle) {
  AdlLinkSettings &Settings = Handle->LinkSettings;
  // Size identifies the structure layout to callers of the link-settings operations.
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  Settings.AutoNegEnabled = 1;
  // The speeds the identified PHY supports (0 while its type is not known).
  (void)AdlGetSupportedSpeeds(Handle, &Settings.AutoNegAdvertisedSpeedDuplex);
  // No pause frames are advertised, whatever the PHY supports.
  Settings.AutoNegAdvertisedFlowControl = 0;
  Settings.ForcedSpeedDuplex = kLinkSettingsForcedNone;
  Settings.LoopbackMode = 0;
  Settings.Flag = 0;
}

AdlStatus _AdlSepraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE_ENTRY, "%s", "Entering _AdlSepraInitializeAdapter\n");
  // Both the handle pointer and the device record are needed; the record supplies the BAR address.
  if (Handle == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  // The handle itself is allocated by the caller; this call only fills it.
  AdlAdapterHandle *H = *Handle;
  if (H == nullptr) return InvalidHandle();
  const ADL_DEVICE *Device = static_cast<const ADL_DEVICE *>(DeviceRecord);

  // One interface block per opened port; it holds every queue record and the port number.
  auto *Interface = static_cast<ADL_SEPRA_ADAPTER_INTERFACE *>(
      AdlOsAllocateMemory(sizeof(ADL_SEPRA_ADAPTER_INTERFACE), __FILE__, __LINE__));
  if (Interface == nullptr) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  // Attached before any check below, so each later failure still leaves the block reachable from
  // the handle.
  H->AdapterInterface = Interface;
  // An open that fails from here on leaves the block (and any mapping) to the caller's release,
  // which reaches it only through this slot: the table proper is filled further down.
  H->Operations.ReleaseAdapter = _AdlSepraReleaseAdapter;

  // The MAC type comes from the IDs the caller already stored in the handle.
  if (!_AdlSepraSetMacType(H)) return InitializationFailed();
  // Updates the device's PCI command register only when the caller asked for it.
  if ((InitFlags & ADL_INIT_PCI_COMMAND) != 0) (void)AdlUpdatePciCommandRegister(&Location, 1);

  _AdlSepraMapRegisters(H, Device);
  // Without a mapping no register access can work, so initialisation stops here.
  if (H->RegisterBase == 0) {
    AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Register set address is NULL. Cannot continue init\n");
    return InitializationFailed();
  }
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<unsigned>(H->RegisterBasePhysical >> 32), static_cast<unsigned>(H->RegisterBasePhysical));

  // The MSI-X table fields are cleared; nothing in this file maps that table.
  H->MsixTableBase = 0;
  H->MsixTableBasePhysical = 0;
  // The interface keeps its own copy of the IDs and the register base next to the handle.
  Interface->RegisterSet = H->RegisterBase;
  Interface->Handle = H;
  Interface->DeviceId = H->DeviceId;
  Interface->VendorId = H->VendorId;
  Interface->SubsystemId = H->SubsystemId;
  Interface->SubsystemVendorId = H->SubsystemVendorId;
  Interface->Revision = H->RevisionId;
  // The PCI function number becomes the port, which selects the indirect window, the NIC ID base
  // and the lane block.
  Interface->Port = ADL_LOCATION_FUNCTION(Location.LocationWord);

  (void)_AdlSepraSetupOperationTable(H, &InitFlags);
  // Flash details are set up only when the caller asked for flash access.
  if ((InitFlags & ADL_INIT_FLASH) != 0) _AdlSepraSetupFlashInfo(H);
  // Runs whatever the flags are, and may clear the full-initialisation bit for every later call.
  CheckBlankDevice(H);
  // The PHY is set up only when the caller asked for EEPROM access; its status is ignored.
  if ((InitFlags & ADL_INIT_EEPROM) != 0) (void)_AdlSepraInitializePhy(H);

  // Both counts are fixed per family; start sets them again.
  Interface->TxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  Interface->RxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(Interface->TxQueueCount),
                static_cast<int>(Interface->RxQueueCount));
  // Comes after PHY set-up, because the advertised speeds depend on the PHY type having been
  // identified.
  _AdlSepraInitLinkSettings(H);
  const uint32_t MaxBuffer = AdlOsGetMaxBufferSize();
  // The smaller of the OS buffer limit and the family's frame size. Example: an OS limit of 2048
  // bytes below ADL_SEPRA_MAX_FRAME_SIZE gives 2048.
  H->MaxPacketSize = MaxBuffer < ADL_SEPRA_MAX_FRAME_SIZE ? MaxBuffer : ADL_SEPRA_MAX_FRAME_SIZE;
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraSetupOperationTable(AdlAdapterHandle *Handle, void *Flags) {
  (void)Flags;  // one table for every adapter of the family
  AdlAdapterOperations &Ops = Handle->Operations;
  // Goes through the wrapper so the slot's parameter type matches.
  Ops.InitializeAdapter = InitializeAdapterSlot;
  // Written again here; initialisation already set it so that a failure before this point could
  // still be released.
  Ops.ReleaseAdapter = _AdlSepraReleaseAdapter;
  Ops.StartAdapter = AdlSepraStartAdapter;
  Ops.StopAdapter = AdlSepraStopAdapter;
  Ops.ResetAdapter = AdlSepraResetAdapter;
  Ops.GetRegisterSetAddress = AdlSepraGetRegisterSetAddress;
  Ops.ReadMacRegister32 = AdlSepraReadMacRegister32;
  Ops.WriteMacRegister32 = AdlSepraWriteMacRegister32;
  Ops.GetPhyAddress = AdlSepraGetPhyAddress;
  Ops.GetPhyId = _AdlSepraGetPhyId;
  Ops.ReadPhyRegister16 = AdlSepraReadPhyRegister16;
  Ops.ReadPhyRegister16Ex = AdlSepraReadPhyRegister16Ex;
  Ops.WritePhyRegister16 = AdlSepraWritePhyRegister16;
  Ops.WritePhyRegister16Ex = AdlSepraWritePhyRegister16Ex;
  Ops.AllocateTransmitResources = AdlSepraAllocateTransmitResources;
  // The same default receive allocator that _AdlSepraAllocateQueueRecords calls on first start.
  Ops.AllocateReceiveResources = _AdlSepraAllocateDefaultReceiveResources;
  Ops.FreeTransmitResources = AdlSepraFreeTransmitResources;
  Ops.FreeReceiveResources = AdlSepraFreeReceiveResources;
  Ops.SetTransmitUnit = AdlSepraSetTransmitUnit;
  Ops.SetReceiveUnit = AdlSepraSetReceiveUnit;
  Ops.TransmitDataOnQueue = AdlSepraTransmitDataOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = AdlSepraTransmitDataAndConfirmOnQueue;
  Ops.ReceiveDataOnQueue = AdlSepraReceiveDataAndDescriptor;
  // Transmit resource counting is shared with other modules; only this slot and flash verification
  // use generic code.
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = AdlSepraGetReceiveResourceCountOnQueue;
  Ops.ResetLink = AdlSepraResetLink;
  Ops.GetLinkState = AdlSepraGetLinkState;
  Ops.GetLinkSettings = AdlSepraGetLinkSettings;
  Ops.GetSupportedSpeeds = AdlSepraGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = AdlSepraHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = AdlSepraReadAdapterMacAddress;
  // The EEPROM slots use the software checksum routines, which sum words S to S + 62 of section 2.
  Ops.GetEepromSize = _AdlSepraGetEepromSize;
  Ops.ReadEeprom16 = _AdlSepraReadEeprom16;
  Ops.WriteEeprom16 = _AdlSepraWriteEeprom16;
  Ops.UpdateEepromChecksum = _AdlSepraUpdateEepromSwChecksum;
  Ops.CalculateEepromChecksum = _AdlSepraCalculateEepromSwChecksum;
  Ops.WriteEepromImage = _AdlSepraWriteEepromImage;
  Ops.WriteEepromImageToBuffer = _AdlSepraWriteEepromImageToBuffer;
  Ops.GetFlashSize = AdlSepraGetFlashSize;
  Ops.GetFlashId = AdlSepraGetFlashId;
  Ops.GetFlashName = AdlSepraGetFlashName;
  Ops.ReadFlash32 = AdlSepraReadFlash32;
  Ops.ReadFlash16 = AdlSepraReadFlash16;
  Ops.ReadFlash8 = AdlSepraReadFlash8;
  Ops.ReadFlashImage = _AdlSepraReadFlashImage;
  Ops.EraseEntireFlashImage = _AdlSepraEraseEntireFlashImage;
  Ops.WriteFlashImage = _AdlSepraWriteFlashImage;
  // Flash verification is the shared generic routine, working through the read slots above.
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
  Ops.GetStatistics = AdlSepraGetStatistics;
  Ops.ClearStatistics = AdlSepraClearStatistics;
  Ops.UpdatePacketCounts = AdlSepraUpdatePacketCounts;
  Ops.SetCurrentTxQueue = AdlSepraSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = AdlSepraSetCurrentRxQueue;
  Ops.GetTxQueueCount = AdlSepraGetTxQueueCount;
  Ops.GetRxQueueCount = AdlSepraGetRxQueueCount;
  Ops.GetTxDescriptorCount = AdlSepraGetTxDescriptorCount;
  // The library's loader slot holds this module's loader, its sender slot the sender.
  Ops.LoadPackets = AdlSepraLoadPackets;
  Ops.TransmitPackets = AdlSepraSendPackets;
  // The table can refill itself through this slot.
  Ops.SetupOperationTable = _AdlSepraSetupOperationTable;
  Ops.GetModuleId = AdlSepraGetModuleId;
  Ops.GetTransmitDescriptorCountOnQueue = AdlSepraGetTransmitDescriptorCountOnQueue;
  Ops.WriteMacAddressToEeprom = _AdlSepraWriteMacAddressToEeprom;
  Ops.WriteIndirectRegister = AdlSepraWriteIndirectRegister;
  Ops.ReadIndirectRegister = AdlSepraReadIndirectRegister;
  return ADL_SUCCESS;
}

// Registers.

uint64_t AdlSepraGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // The physical address is optional; the mapped virtual base is always returned.
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

AdlStatus AdlSepraReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  // Only the upper bound is checked; any offset below the register space is accepted, aligned or
  // not.
  if (Offset >= ADL_SEPRA_REGISTER_SPACE) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  }
  *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (Offset >= ADL_SEPRA_REGISTER_SPACE) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
  }
  (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraReadIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value) {
  // The window offset applies to both halves: the address register and the data register of the
  // same window.
  const uint32_t Step = ADL_SEPRA_INDIRECT_WINDOW_STRIDE * Window(Handle, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_ADDRESS + Step, Register);
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_DATA + Step, Value);
  // Success is reported even when either half failed.
  return ADL_SUCCESS;
}

AdlStatus AdlSepraWriteIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value) {
  // Same window selection as the read, so a write and a read of one register use the same pair.
  const uint32_t Step = ADL_SEPRA_INDIRECT_WINDOW_STRIDE * Window(Handle, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_ADDRESS + Step, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_DATA + Step, Value);
  return ADL_SUCCESS;
}

// Life cycle.

AdlStatus AdlSepraStopAdapter(AdlAdapterHandle *Handle) {
  // Clears transmit and receive enable in the port block only; queues, MAC and PHY stay as they
  // are.
  const uint32_t Block = PortBlock(_AdlSepraPort(Handle));
  (void)AdlWriteIndirectRegister(Handle, Block + ADL_SEPRA_PORT_TRANSMIT_ENABLE, 0);
  (void)AdlWriteIndirectRegister(Handle, Block + ADL_SEPRA_PORT_RECEIVE_ENABLE, 0);
  return ADL_SUCCESS;
}

// The order is fixed: start value, optional PHY-1 lanes, lane register, then the port table and
// the controller table.
void _AdlSepraInitializeHardware(AdlAdapterHandle *Handle) {
  const uint8_t Port = _AdlSepraPort(Handle);
  (void)AdlWriteIndirectRegister(Handle, kInitStart, kInitStartValue);
  // The global control value is read only for the trace line below.
  uint32_t Control = 0;
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
  AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL, "Reset register val %x\n", static_cast<unsigned>(Control));
  // The two PHY-1 lane registers are written only for that PHY type.
  if (_AdlSepraInterface(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_1) {
    (void)AdlWriteIndirectRegister(Handle, kPhy1LaneA, kPhy1LaneValue);
    (void)AdlWriteIndirectRegister(Handle, kPhy1LaneB, kPhy1LaneValue);
  }
  (void)AdlWriteIndirectRegister(Handle, LaneBlock(Port) + ADL_SEPRA_LANE_38, kLaneValue);
  WriteTable(Handle, PortBlock(Port), kPortBlockSetup);
  WriteTable(Handle, 0, kControllerSetup);
}

void _AdlSepraResetMac(AdlAdapterHandle *Handle) {
  const uint8_t Port = _AdlSepraPort(Handle);
  uint32_t Control = 0;
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
  if (_AdlSepraInterface(Handle)->PhyType == ADL_SEPRA_PHY_TYPE_1) {
    // PHY type 1 overwrites the whole register with a fixed value, ignoring what was read.
    Control = ADL_SEPRA_CONTROL_PHY1_VALUE;
  } else if ((Control & ADL_SEPRA_CONTROL_MODE_BIT) != 0) {
    // Otherwise the mode bit picks which mask keeps the bits that survive the reset.
    Control &= ADL_SEPRA_CONTROL_RESET_MASK_MODE;
  } else {
    Control &= ADL_SEPRA_CONTROL_RESET_MASK;
  }
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, Control);

  // A PCS reset pulse: the bit is set and then cleared. The register is re-read before each write
  // so the other bits go back as the hardware holds them at that moment.
  uint32_t Pcs = 0;
  (void)AdlReadIndirectRegister(Handle, PcsControl(Port), &Pcs);
  (void)AdlWriteIndirectRegister(Handle, PcsControl(Port), Pcs | ADL_SEPRA_PCS_RESET);
  (void)AdlReadIndirectRegister(Handle, PcsControl(Port), &Pcs);
  (void)AdlWriteIndirectRegister(Handle, PcsControl(Port), Pcs & ~ADL_SEPRA_PCS_RESET);

  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
  // Port 0 and the other ports have different enable bits.
  Control |= Port == 0 ? ADL_SEPRA_PORT0_ENABLES : ADL_SEPRA_OTHER_PORT_ENABLES;
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, Control);
  (void)AdlOsDelayMilliseconds(kMacResetSettleMs);
  ReadBothLaneBlocks(Handle);
}

AdlStatus AdlSepraResetAdapter(AdlAdapterHandle *Handle) {
  (void)AdlStopAdapter(Handle);
  // A blank device only gets stopped; it is not restarted, and success is still reported.
  if ((Handle->InitFlags & kFullInitialization) == 0) return ADL_SUCCESS;
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Recorded before the queues go, because it decides below whether the PHY is reset.
  const bool WasStarted = Handle->HardwareInitialized == 1;
  if (WasStarted) {
    (void)_AdlSepraDestroyQueues(Handle);
    Handle->HardwareInitialized = 0;
  }
  _AdlSepraResetMac(Handle);
  // PHY and hardware set-up run when a PHY reset was requested, or when the adapter had never been
  // started.
  if (Interface->PhyResetRequest == 1 || !WasStarted) {
    uint32_t Status = 0;
    (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_INIT_STATUS, &Status);
    // The hardware set-up writes are made only when the init-status register reads the "needed"
    // value.
    if (Status == ADL_SEPRA_INIT_STATUS_NEEDED) _AdlSepraInitializeHardware(Handle);
    (void)_AdlSepraResetPhy(Handle);
    // A served request is cleared so the next reset skips the PHY.
    Interface->PhyResetRequest = 0;
  }
  ReadBothLaneBlocks(Handle);
  // Starts through the generic call, which rebuilds the queues and returns start's status.
  return AdlStartAdapter(Handle);
}

AdlStatus _AdlSepraReleaseAdapter(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Only a started, fully initialised adapter has queues in the controller that must be destroyed
  // before the MAC reset.
  if ((Handle->InitFlags & kFullInitialization) != 0 && Handle->HardwareInitialized == 1) {
    (void)AdlSepraStopAdapter(Handle);
    (void)_AdlSepraDestroyQueues(Handle);
    Handle->HardwareInitialized = 0;
    _AdlSepraResetMac(Handle);
  } else {
    // An adapter that is not started may still hold what a start that failed half-way left:
    // its queues were never created in the controller, so their memory only goes back.
    _AdlSepraFreeQueueBlocks(Handle);
  }
  // Runs on both paths: records, transmit and receive resources and the event ring all go back
  // here.
  _AdlSepraFreeQueueRecords(Handle);
  // A failed open may never have mapped the registers.
  if (Handle->RegisterBase != 0) {
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_SEPRA_REGISTER_SPACE);
  }
  // Freed last, because every call above reads its state through this block.
  AdlOsFreeMemory(Interface, __FILE__, __LINE__);
  // Cleared so nothing reaches the freed block through the handle.
  Handle->AdapterInterface = nullptr;
  return ADL_SUCCESS;
}

uint32_t AdlSepraGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SEPRA_MODULE_NUMBER;
}

uint32_t _AdlSepraGetMaxFrameSize(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_SEPRA_MAX_FRAME_SIZE;
}

// Returns 0 for any handle.
uint32_t _AdlSepraReturnZero(AdlAdapterHandle *Handle) {
  (void)Handle;
  return 0;
}

AdlStatus _AdlSepraNotImplemented(AdlAdapterHandle *Handle) {
  (void)Handle;
  // Gives the generic "not implemented" status for slots this family does not support.
  return AdlNotImplemented();
}

AdlStatus _AdlSepraNotImplementedEx(AdlAdapterHandle *Handle, uint32_t Value) {
  (void)Handle;
  (void)Value;
  return AdlNotImplemented();
}

// Freeing the queue records. Records and the slot and receive-buffer arrays are plain memory;
// rings, context blocks and buffers are DMA memory.

void _AdlSepraFreeQueueRecords(AdlAdapterHandle *Handle) {
  // Frees the records and their DMA rings. The pointers are cleared afterwards, so the next start
  // sees QueuePairs null and allocates everything again.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // The transmit pool may exist without the records (a start that failed allocating them).
  if (Interface->QueuePairs != nullptr || Handle->TransmitBufferPool.Count != 0) {
    (void)AdlSepraFreeTransmitResources(Handle);
  }
  (void)AdlSepraFreeReceiveResources(Handle);
  // The ring is DMA memory owned by the record, so it goes back before the record does.
  if (Interface->EventRing != nullptr) {
    AdlFreeDmaMemory(Handle, Interface->EventRing->Ring, __FILE__, __LINE__);
    Interface->EventRing->Ring = nullptr;
  }
  // The plain-memory records go back last and are then nulled.
  AdlOsFreeMemory(Interface->EventRing, __FILE__, __LINE__);
  AdlOsFreeMemory(Interface->CompletionQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Interface->QueuePairs, __FILE__, __LINE__);
  Interface->EventRing = nullptr;
  Interface->CompletionQueues = nullptr;
  Interface->QueuePairs = nullptr;
}

void _AdlSepraFreeQueueBlocks(AdlAdapterHandle *Handle) {
  // Frees the DMA blocks a run of creations left in the records, without sending any command to
  // the controller.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Nulls each pointer after freeing it, so a record freed twice, or zeroed later, holds no stale
  // block.
  auto Free = [Handle](void *&Block) {
    AdlFreeDmaMemory(Handle, Block, __FILE__, __LINE__);
    Block = nullptr;
  };
  Free(Interface->ControlWqeRing);
  Free(Interface->ControlQpContext);
  // The ring it indexes is gone; a new ring starts posting at slot 0.
  Interface->ControlRingIndex = 0;
  if (Interface->CompletionQueues != nullptr) {
    // Every CQ record, control and NIC, loses both its ring and its context block.
    for (uint32_t Index = 0; Index < ADL_SEPRA_CQ_RECORDS; ++Index) {
      Free(Interface->CompletionQueues[Index].CqeRing);
      Free(Interface->CompletionQueues[Index].ContextBlock);
    }
  }
  // Only the event queue's context block; the event ring itself belongs to the records and stays
  // until _AdlSepraFreeQueueRecords.
  if (Interface->EventRing != nullptr) Free(Interface->EventRing->ContextBlock);
  if (Interface->QueuePairs != nullptr) {
    // The first record is the queue pair start creates: its ID equals the NIC base, which QpRecord
    // maps to index 0.
    ADL_SEPRA_QP &Qp = Interface->QueuePairs[0];
    Free(Qp.SqRing);
    Free(Qp.RqRing);
    Free(Qp.ContextBlock);
    Qp.ContextBusAddress = 0;
  }
}


// The queue engine.

namespace {

// Every DMA block of the queue engine starts on a 4096-byte boundary.
constexpr uint32_t kDmaAlignment = 4096;
// Each ring's byte size is its entry count times its entry size.
constexpr uint32_t kEventRingBytes = ADL_SEPRA_EVENT_ENTRIES * sizeof(ADL_SEPRA_EVENT);
constexpr uint32_t kQueueRingBytes = ADL_SEPRA_QUEUE_ENTRIES * sizeof(ADL_SEPRA_SEND_WQE);
constexpr uint32_t kControlRingBytes = ADL_SEPRA_CONTROL_RING_ENTRIES * sizeof(ADL_SEPRA_CONTROL_WQE);
// Splits 64-bit bus addresses and completion contexts into 32-bit halves.
constexpr uint32_t kHighHalfShift = 32;
// Up to 10 reads 10 ms apart, about 100 ms in all, before a queue status bit counts as never set.
constexpr uint32_t kStatusReads = 10;
constexpr uint32_t kStatusReadGapMs = 10;
// The single wait before a control completion is looked at; there is no retry.
constexpr uint32_t kControlCompletionWaitMs = 1;
// Wait after the event-queue destroy command, which is not confirmed by a completion.
constexpr uint32_t kEventQueueDestroyWaitMs = 10;
constexpr uint32_t kDrainStepMs = 1;
// 10000 polls of 10 us, about 100 ms plus the ring scans, for a send completion.
constexpr uint32_t kTransmitPolls = 10000;
// 500 polls, about 5 ms plus the ring scans, for a receive completion.
constexpr uint32_t kReceivePolls = 500;
constexpr uint32_t kCompletionPollUs = 10;
constexpr uint32_t kOneEntry = 1;
// Values of the flag that decides whether a control completion must first be announced by a
// matching event.
constexpr uint8_t kConsultEvents = 0;
constexpr uint8_t kSkipEvents = 1;
// The index argument that _AdlSepraAllocateQueueRecords accepts; one set of records serves the
// adapter.
constexpr uint32_t kAllRecords = 0;

// Most queue-engine failures, including a missing completion, report this status.
AdlStatus QueueInitializationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_QUEUE_INITIALIZATION, "Initialization Failed");
}
// Reported only when a status bit never shows: control QP ready or control CQ ready.
AdlStatus QueueTimeout() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_QUEUE_TIMEOUT, "Timeout Error");
}

// A zeroed DMA block on a 4096-byte boundary, or null.
void *AllocateBlock(AdlAdapterHandle *Handle, uint32_t Size, uint64_t *Bus) {
  // The block is zeroed before use, so a new ring holds no stale valid bits.
  void *Block = AdlAllocateDmaMemory(Handle, Size, kDmaAlignment, Bus, __FILE__, __LINE__);
  if (Block != nullptr) memset(Block, 0, Size);
  return Block;
}

template <typename T>
void FreeBlock(AdlAdapterHandle *Handle, T *&Block) {
  AdlFreeDmaMemory(Handle, Block, __FILE__, __LINE__);
  Block = nullptr;
}

// The CQ is identified by the virtual address of its context block. The create and destroy
// commands carry this tag, and half of it is the completion context that events carry. Example: a
// block at 0x1000 gives tag 0x1000 and context 0x800.
uint64_t Tag(const ADL_SEPRA_CQ &Cq) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Cq.ContextBlock)); }

// The CQ record of a CQ ID: the control CQ below the NIC base, the NIC CQ from it.
ADL_SEPRA_CQ *CqRecord(AdlAdapterHandle *Handle, uint32_t CqId) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint32_t Base = _AdlSepraNicBase(Interface->Port);
  // Example with a NIC base B: an ID below B, such as the port number, selects the control record;
  // B selects the NIC record; B + 1 the record after it, rejected below once it reaches
  // ADL_SEPRA_CQ_RECORDS.
  const uint32_t Index = CqId < Base ? ADL_SEPRA_CONTROL_CQ_INDEX : CqId - Base + ADL_SEPRA_NIC_CQ_INDEX;
  // Without records, or with an ID past the array, there is no record.
  if (Interface->CompletionQueues == nullptr || Index >= ADL_SEPRA_CQ_RECORDS) return nullptr;
  return &Interface->CompletionQueues[Index];
}

ADL_SEPRA_QP *QpRecord(AdlAdapterHandle *Handle, uint32_t QpId) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint32_t Base = _AdlSepraNicBase(Interface->Port);
  // The QpId < Base test comes first, so the unsigned subtraction after it cannot wrap. Example: B
  // + 1 is rejected unless ADL_SEPRA_QUEUE_COUNT exceeds 1.
  if (Interface->QueuePairs == nullptr || QpId < Base || QpId - Base >= ADL_SEPRA_QUEUE_COUNT) return nullptr;
  return &Interface->QueuePairs[QpId - Base];
}

ADL_SEPRA_EVENT ReadEvent(const ADL_SEPRA_EVENT_RING &Ring) {
  ADL_SEPRA_EVENT Event = 0;
  // Reads the entry at NextIndex by copy; the event is a plain integer whose top bit pattern
  // includes the valid flag.
  memcpy(&Event, static_cast<const uint8_t *>(Ring.Ring) + Ring.NextIndex * sizeof(Event), sizeof(Event));
  return Event;
}

// Hands the entry back to the controller (valid bit clear) and moves on.
void ConsumeEvent(ADL_SEPRA_EVENT_RING &Ring, ADL_SEPRA_EVENT Event) {
  Event &= ~ADL_SEPRA_EVENT_VALID;
  memcpy(static_cast<uint8_t *>(Ring.Ring) + Ring.NextIndex * sizeof(Event), &Event, sizeof(Event));
  // Wraps at EntryCount, so the ring is read in order from slot 0 after each reset.
  Ring.NextIndex = (Ring.NextIndex + 1) % Ring.EntryCount;
}

bool EventValid(ADL_SEPRA_EVENT Event) { return (Event & ADL_SEPRA_EVENT_VALID) != 0; }

// Reads the port's queue status until the bit shows, 10 ms between reads.
bool WaitQueueStatus(AdlAdapterHandle *Handle, uint8_t Port, uint32_t Bit) {
  // A set bit on any read ends the wait at once; a failing read is followed by a 10 ms delay,
  // including the last one.
  for (uint32_t Read = 0; Read < kStatusReads; ++Read) {
    uint32_t Status = 0;
    (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_QUEUE_STATUS + ADL_SEPRA_IND_QUEUE_STRIDE * Port, &Status);
    if ((Status & Bit) != 0) return true;
    (void)AdlOsDelayMilliseconds(kStatusReadGapMs);
  }
  return false;
}

ADL_SEPRA_NIC_CQE ReadNicCqe(const ADL_SEPRA_CQ &Cq, uint32_t Entry) {
  ADL_SEPRA_NIC_CQE Cqe;
  // Copied out of the DMA ring so the whole entry is taken in one go.
  memcpy(&Cqe, static_cast<const uint8_t *>(Cq.CqeRing) + Entry * sizeof(Cqe), sizeof(Cqe));
  return Cqe;
}

void ZeroNicCqe(ADL_SEPRA_CQ &Cq, uint32_t Entry) {
  // Zeroing clears the valid bit, so later scans no longer see the entry.
  memset(static_cast<uint8_t *>(Cq.CqeRing) + Entry * sizeof(ADL_SEPRA_NIC_CQE), 0, sizeof(ADL_SEPRA_NIC_CQE));
}

bool GoodNicCqe(const ADL_SEPRA_NIC_CQE &Cqe) {
  // Good means the valid bit is set and the error field is zero.
  return (Cqe.Status & ADL_SEPRA_CQE_VALID) != 0 &&
         (Cqe.Status >> ADL_SEPRA_NIC_CQE_ERROR_SHIFT & ADL_SEPRA_NIC_CQE_ERROR_MASK) == 0;
}

// The send flag tells transmit and receive completions apart, since the QP's send and receive
// queues share the one NIC CQ.
bool IsSend(const ADL_SEPRA_NIC_CQE &Cqe) { return (Cqe.Status & ADL_SEPRA_NIC_CQE_SEND) != 0; }

// The records and rings the queue engine needs to look at completions.
bool CompletionsReadable(AdlAdapterHandle *Handle, const ADL_SEPRA_CQ *Cq) {
  const ADL_SEPRA_EVENT_RING *Events = _AdlSepraInterface(Handle)->EventRing;
  // The event ring is needed too, because the completion checks read events before or alongside
  // the CQEs.
  return Cq != nullptr && Cq->CqeRing != nullptr && Events != nullptr && Events->Ring != nullptr;
}

}  // namespace

// Doorbells and CQ credit.

void _AdlSepraRingSendDoorbell(AdlAdapterHandle *Handle, uint32_t QpId, uint32_t Count) {
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_DOORBELL,
                              (QpId & ADL_SEPRA_DOORBELL_QP_MASK) | ADL_SEPRA_DOORBELL_SEND_QUEUE |
                                  Count << ADL_SEPRA_DOORBELL_COUNT_SHIFT);
}

// Same register and QP mask as the send doorbell, without the send-queue bit. Example: QP ID B and
// Count 1 write B masked, ORed with 1 shifted to the count field.
void _AdlSepraRingReceiveDoorbell(AdlAdapterHandle *Handle, uint32_t QpId, uint32_t Count) {
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_DOORBELL,
                              (QpId & ADL_SEPRA_DOORBELL_QP_MASK) | Count << ADL_SEPRA_DOORBELL_COUNT_SHIFT);
}

// Hands Count entries of the CQ back to the controller. Each completion that is consumed is
// followed by a credit of one, and a new CQ gets its full size.
void _AdlSepraCreditCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId, uint32_t Count) {
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_CQ_CREDIT,
                              (CqId & ADL_SEPRA_CQ_ID_MASK) | Count << ADL_SEPRA_CQ_COUNT_SHIFT |
                                  ADL_SEPRA_CQ_CREDIT_FLAG);
}

// Without a control QP there is no ring to post on: the command is dropped and its completion
// never comes.
void _AdlSepraPostControlWqe(AdlAdapterHandle *Handle, const ADL_SEPRA_CONTROL_WQE *Wqe) {
  // Commands go onto the control ring in order, one doorbell per command.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->ControlWqeRing == nullptr) return;
  // The WQE is copied into the slot at ControlRingIndex; the ring wraps at
  // ADL_SEPRA_CONTROL_RING_ENTRIES.
  memcpy(static_cast<uint8_t *>(Interface->ControlWqeRing) + Interface->ControlRingIndex * sizeof(*Wqe), Wqe,
         sizeof(*Wqe));
  Interface->ControlRingIndex = (Interface->ControlRingIndex + 1) % ADL_SEPRA_CONTROL_RING_ENTRIES;
  // The control QP's ID is the port number, and the doorbell counts one new WQE.
  _AdlSepraRingSendDoorbell(Handle, Interface->Port, 1);
}

// Records.

AdlStatus _AdlSepraAllocateQueueRecords(AdlAdapterHandle *Handle, uint32_t Index) {
  (void)Index;  // one set of records per adapter
  // Called once by start when no records exist yet; a failure leaves none behind.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Plain memory, zeroed so every pointer in the records starts null.
  auto Allocate = [](uint32_t Size) {
    void *Record = AdlOsAllocateMemory(Size, __FILE__, __LINE__);
    if (Record != nullptr) memset(Record, 0, Size);
    return Record;
  };
  Interface->EventRing = static_cast<ADL_SEPRA_EVENT_RING *>(Allocate(sizeof(ADL_SEPRA_EVENT_RING)));
  if (Interface->EventRing != nullptr) {
    // EntryCount is set even if the ring failed; the check below then throws everything away.
    Interface->EventRing->Ring = AllocateBlock(Handle, kEventRingBytes, &Interface->EventRing->RingBusAddress);
    Interface->EventRing->EntryCount = ADL_SEPRA_EVENT_ENTRIES;
  }
  Interface->CompletionQueues =
      static_cast<ADL_SEPRA_CQ *>(Allocate(ADL_SEPRA_CQ_RECORDS * sizeof(ADL_SEPRA_CQ)));
  Interface->QueuePairs = static_cast<ADL_SEPRA_QP *>(Allocate(ADL_SEPRA_QUEUE_COUNT * sizeof(ADL_SEPRA_QP)));
  // Any missing piece frees all of them and nulls the pointers, so the next start tries the whole
  // allocation again.
  if (Interface->EventRing == nullptr || Interface->EventRing->Ring == nullptr ||
      Interface->CompletionQueues == nullptr || Interface->QueuePairs == nullptr) {
    if (Interface->EventRing != nullptr) FreeBlock(Handle, Interface->EventRing->Ring);
    AdlOsFreeMemory(Interface->EventRing, __FILE__, __LINE__);
    AdlOsFreeMemory(Interface->CompletionQueues, __FILE__, __LINE__);
    AdlOsFreeMemory(Interface->QueuePairs, __FILE__, __LINE__);
    Interface->EventRing = nullptr;
    Interface->CompletionQueues = nullptr;
    Interface->QueuePairs = nullptr;
    return QueueInitializationFailed();
  }
  // Transmit buffers come first; receive buffers are allocated only when transmit succeeded.
  AdlStatus Status = AdlSepraAllocateTransmitResources(Handle, ADL_SEPRA_DEFAULT_COUNT_ALL, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s", "AdlSepraStartAdapter failed to allocate TX resources\n");
  } else {
    Status = _AdlSepraAllocateDefaultReceiveResources(Handle, ADL_SEPRA_DEFAULT_COUNT_ALL, 0);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s", "AdlSepraStartAdapter failed to allocate RX resources\n");
    }
  }
  // Records kept without their buffers would have the next start skip the allocation and run
  // queues with nothing to send from or receive into: all of it goes back, and the next start
  // allocates it again.
  if (Status != ADL_SUCCESS) _AdlSepraFreeQueueRecords(Handle);
  return Status;
}

// The slot-buffer array and the receive buffers stay. Blocks a start that failed half-way left
// in the records go back first: the zeroed records would otherwise lose them.
void _AdlSepraResetQueueRecords(AdlAdapterHandle *Handle) {
  // Makes the records ready for a fresh creation run without dropping the buffers the queues send
  // from and receive into.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // Nothing to reset unless all three records exist.
  if (Interface->EventRing == nullptr || Interface->CompletionQueues == nullptr || Interface->QueuePairs == nullptr) {
    return;
  }
  // DMA blocks a half-finished start left behind are freed before the records are zeroed.
  _AdlSepraFreeQueueBlocks(Handle);
  ADL_SEPRA_EVENT_RING &Events = *Interface->EventRing;
  // The event ring memory is reused; zeroing it clears stale valid bits that would otherwise read
  // as new events.
  memset(Events.Ring, 0, kEventRingBytes);
  Events.NextIndex = 0;
  Events.ContextBlock = nullptr;
  // Both CQ records are cleared whole; their blocks were freed just above.
  memset(Interface->CompletionQueues, 0, ADL_SEPRA_CQ_RECORDS * sizeof(ADL_SEPRA_CQ));
  // The first queue pair is cleared field by field rather than with memset, which keeps its
  // slot-buffer array and receive buffers.
  ADL_SEPRA_QP &Qp = Interface->QueuePairs[0];
  Qp.OutstandingSends = 0;
  Qp.SendCleanIndex = 0;
  Qp.ContextBlock = nullptr;
  Qp.ContextBusAddress = 0;
  Qp.Posted = 0;
  Qp.SqRing = nullptr;
  Qp.SqRingBusAddress = 0;
  Qp.SqEntryCount = 0;
  Qp.SqProducerIndex = 0;
  Qp.SqCq = nullptr;
  Qp.RqRing = nullptr;
  Qp.RqRingBusAddress = 0;
  Qp.RqEntryCount = 0;
  Qp.RqPostIndex = 0;
  Qp.ReceiveConsumeIndex = 0;
  Qp.RqCq = nullptr;
}

// Start.

AdlStatus AdlSepraStartAdapter(AdlAdapterHandle *Handle) {
  // Nothing happens for a blank device or an adapter that is already started; both count as
  // success.
  if ((Handle->InitFlags & kFullInitialization) == 0 || Handle->HardwareInitialized != 0) return ADL_SUCCESS;
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint8_t Port = Interface->Port;
  const uint32_t Base = _AdlSepraNicBase(Port);
  // Records are allocated on the first start only; later starts reuse them.
  if (Interface->QueuePairs == nullptr) {
    const AdlStatus Status = _AdlSepraAllocateQueueRecords(Handle, kAllRecords);
    if (Status != ADL_SUCCESS) return Status;
  }
  _AdlSepraResetQueueRecords(Handle);

  // The control QP comes first because every later creation posts its command on its ring.
  AdlStatus Status = _AdlSepraCreateControlQp(Handle, Port);
  // The control CQ's ID is the port number, which CqRecord maps to the control record.
  if (Status == ADL_SUCCESS) Status = _AdlSepraCreateCq(Handle, Port, Port);
  if (Status == ADL_SUCCESS) {
    // The control CQ gets its full credit before the event queue command, whose completion lands
    // in it.
    _AdlSepraCreditCompletionQueue(Handle, Port, ADL_SEPRA_CONTROL_CQ_ENTRIES);
    Status = _AdlSepraCreateEventQueue(Handle, Port);
  }
  // The NIC CQ takes the NIC base as its ID; the QP with the same ID uses it for both its queues.
  if (Status == ADL_SUCCESS) Status = _AdlSepraCreateCq(Handle, Base, Port);
  if (Status == ADL_SUCCESS) Status = _AdlSepraCreateQp(Handle, Base);
  // The counts are set whether or not creation succeeded.
  Interface->TxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  Interface->RxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  // A failed creation returns without marking the adapter started.
  if (Status != ADL_SUCCESS) return Status;

  // Marked started before filters and transmit/receive set-up, so a failure there still leaves the
  // adapter counted as started and release destroys its queues.
  Handle->HardwareInitialized = 1;
  _AdlSepraSetupReceiveFilters(Handle);
  AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s",
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  Status = _AdlSepraSetupTransmitReceive(Handle);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s", "AdlSepraStartAdapter setup TX and RX resources failed\n");
    return Status;
  }
  // Events left over from the creation commands are consumed before traffic starts.
  _AdlSepraDrainEventRing(Handle);
  // The NIC CQ gets its full credit only once everything is set up.
  _AdlSepraCreditCompletionQueue(Handle, Base, ADL_SEPRA_NIC_CQ_ENTRIES);
  return ADL_SUCCESS;
}

// Creation and destruction.

AdlStatus _AdlSepraCreateControlQp(AdlAdapterHandle *Handle, uint8_t Port) {
  // The context block and the ring are separate DMA blocks; the context carries the ring's bus
  // address.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  uint64_t ContextBus = 0;
  uint64_t RingBus = 0;
  Interface->ControlQpContext = AllocateBlock(Handle, sizeof(ADL_SEPRA_CONTROL_QP_CONTEXT), &ContextBus);
  Interface->ControlWqeRing = AllocateBlock(Handle, kControlRingBytes, &RingBus);
  // Both blocks are needed before the controller is told anything.
  if (Interface->ControlQpContext != nullptr && Interface->ControlWqeRing != nullptr) {
    ADL_SEPRA_CONTROL_QP_CONTEXT Context = {};
    Context.Word = ADL_SEPRA_CONTROL_QP_CONTEXT_WORD;
    Context.RingBusAddress = RingBus;
    // The context is built on the stack and copied whole into the DMA block.
    memcpy(Interface->ControlQpContext, &Context, sizeof(Context));
    // Each port has its own pair of control-QP registers, one queue stride apart.
    const uint32_t Step = ADL_SEPRA_IND_QUEUE_STRIDE * Port;
    // The low half goes last: it hands the control QP to the controller.
    (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_CONTROL_QP_HIGH + Step,
                                   static_cast<uint32_t>(ContextBus >> kHighHalfShift));
    (void)AdlWriteIndirectRegister(Handle, ADL_SEPRA_IND_CONTROL_QP_LOW + Step, static_cast<uint32_t>(ContextBus));
    // Success needs the ready bit within about 100 ms.
    if (WaitQueueStatus(Handle, Port, ADL_SEPRA_STATUS_CONTROL_QP_READY)) return ADL_SUCCESS;
  }
  // Distinguishes a controller that never came ready (timeout) from a failed allocation.
  const bool Allocated = Interface->ControlQpContext != nullptr && Interface->ControlWqeRing != nullptr;
  // Both blocks go back on any failure, so the next start allocates them again.
  FreeBlock(Handle, Interface->ControlQpContext);
  FreeBlock(Handle, Interface->ControlWqeRing);
  return Allocated ? QueueTimeout() : QueueInitializationFailed();
}

AdlStatus _AdlSepraCreateCq(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t Port) {
  // Every failure path below, except the control CQ's status wait, reports this status.
  AdlStatus Result = QueueInitializationFailed();
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  if (Cq == nullptr) return Result;
  // Whether this is the control CQ is decided by which record the ID selected.
  const bool Control = Cq == &_AdlSepraInterface(Handle)->CompletionQueues[ADL_SEPRA_CONTROL_CQ_INDEX];
  // The control and NIC CQs differ in both entry count and entry size.
  const uint32_t Entries = Control ? ADL_SEPRA_CONTROL_CQ_ENTRIES : ADL_SEPRA_NIC_CQ_ENTRIES;
  const uint32_t EntryBytes = Control ? sizeof(ADL_SEPRA_CONTROL_CQE) : sizeof(ADL_SEPRA_NIC_CQE);
  Cq->CqeRing = AllocateBlock(Handle, Entries * EntryBytes, &Cq->CqeRingBusAddress);
  if (Cq->CqeRing == nullptr) return Result;
  Cq->EntryCount = Entries;
  Cq->EventRing = _AdlSepraInterface(Handle)->EventRing;
  Cq->CqId = CqId;
  uint64_t ContextBus = 0;
  // A context block already held in the record is reused; after _AdlSepraResetQueueRecords the
  // pointer is null and a new one is allocated.
  if (Cq->ContextBlock == nullptr) Cq->ContextBlock = AllocateBlock(Handle, sizeof(ADL_SEPRA_CQ_CONTEXT), &ContextBus);
  if (Cq->ContextBlock == nullptr) {
    FreeBlock(Handle, Cq->CqeRing);
    return Result;
  }
  ADL_SEPRA_CQ_CONTEXT Context = {};
  // The CQ ID sits in a shifted field of the first word of the context.
  Context.IdWord = static_cast<uint16_t>(ADL_SEPRA_CQ_CONTEXT_ID_WORD | CqId << ADL_SEPRA_CQ_CONTEXT_ID_SHIFT);
  Context.EntryCount = static_cast<uint16_t>(Entries);
  Context.RingBusAddress = Cq->CqeRingBusAddress;
  // The same half tag the WQE carries, so events for this CQ can be matched against it.
  Context.CompletionContext = Tag(*Cq) >> 1;
  memcpy(Cq->ContextBlock, &Context, sizeof(Context));

  ADL_SEPRA_CONTROL_WQE Wqe = {};
  // The entry count travels in the command header as well as in the context block.
  Wqe.Header = ADL_SEPRA_WQE_CREATE_CQ | ADL_SEPRA_HEADER_CQ | Entries << ADL_SEPRA_HEADER_CQ_ENTRIES_SHIFT;
  // The object word names the CQ and the port it belongs to.
  Wqe.ObjectWord = CqId | uint32_t{Port} << ADL_SEPRA_OBJECT_PORT_SHIFT;
  Wqe.CqTag = Tag(*Cq);
  Wqe.BusAddress = Cq->CqeRingBusAddress;
  Wqe.CompletionContext = Tag(*Cq) >> 1;
  _AdlSepraPostControlWqe(Handle, &Wqe);

  // The control CQ is where completions arrive, so its own creation cannot complete there; the
  // port's status bit is waited on instead.
  if (CqId == Port) {
    if (WaitQueueStatus(Handle, Port, ADL_SEPRA_STATUS_CONTROL_CQ_READY)) return ADL_SUCCESS;
    // The next start zeroes the record: what it holds goes back now.
    FreeBlock(Handle, Cq->CqeRing);
    FreeBlock(Handle, Cq->ContextBlock);
    return QueueTimeout();
  }
  // The NIC CQ's creation completes on the control CQ, whose ID is the port number.
  Result = _AdlSepraCheckControlCompletion(Handle, Port, ADL_SEPRA_WQE_CREATE_CQ, kConsultEvents, nullptr);
  // A failed creation frees the ring and context block so the record holds nothing stale.
  if (Result != ADL_SUCCESS) {
    FreeBlock(Handle, Cq->CqeRing);
    FreeBlock(Handle, Cq->ContextBlock);
  }
  return Result;
}

// Mirrors creation: the same object word, tag and bus address, with destroy bits in the header.
AdlStatus _AdlSepraDestroyCq(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t Port) {
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  // A missing record means there is nothing to destroy, which counts as success.
  if (Cq == nullptr) return ADL_SUCCESS;
  ADL_SEPRA_CONTROL_WQE Wqe = {};
  Wqe.Header = ADL_SEPRA_WQE_DESTROY_CQ | ADL_SEPRA_HEADER_CQ | ADL_SEPRA_HEADER_DESTROY_CQ;
  Wqe.ObjectWord = CqId | uint32_t{Port} << ADL_SEPRA_OBJECT_PORT_SHIFT;
  Wqe.CqTag = Tag(*Cq);
  Wqe.BusAddress = Cq->CqeRingBusAddress;
  Wqe.CompletionContext = Tag(*Cq) >> 1;
  _AdlSepraPostControlWqe(Handle, &Wqe);
  // The control CQ's own destruction has nowhere to complete.
  const AdlStatus Result =
      CqId == Port ? ADL_SUCCESS
                   : _AdlSepraCheckControlCompletion(Handle, Port, ADL_SEPRA_WQE_DESTROY_CQ, kConsultEvents, nullptr);
  // The blocks are freed whatever the completion said.
  FreeBlock(Handle, Cq->CqeRing);
  FreeBlock(Handle, Cq->ContextBlock);
  return Result;
}

// Creation goes through a control command whose completion lands in the control CQ, so the control
// QP and CQ must already exist.
AdlStatus _AdlSepraCreateEventQueue(AdlAdapterHandle *Handle, uint8_t Port) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  ADL_SEPRA_EVENT_RING *Events = Interface->EventRing;
  if (Events == nullptr || Interface->CompletionQueues == nullptr) return QueueInitializationFailed();
  // A context block left from an earlier run is reused.
  if (Events->ContextBlock == nullptr) {
    uint64_t ContextBus = 0;
    Events->ContextBlock = AllocateBlock(Handle, sizeof(ADL_SEPRA_EVENT_QUEUE_CONTEXT), &ContextBus);
    if (Events->ContextBlock == nullptr) return QueueInitializationFailed();
  }
  // The module keeps this block for itself; the controller learns the ring from the command.
  ADL_SEPRA_EVENT_QUEUE_CONTEXT Context = {};
  Context.Word = ADL_SEPRA_EVENT_QUEUE_CONTEXT_WORD;
  Context.RingBusAddress = Events->RingBusAddress;
  memcpy(Events->ContextBlock, &Context, sizeof(Context));

  ADL_SEPRA_CONTROL_WQE Wqe = {};
  Wqe.Header = ADL_SEPRA_WQE_CREATE_EVENT_QUEUE | ADL_SEPRA_HEADER_CREATE_EVENT_QUEUE |
               uint32_t{Port} << ADL_SEPRA_HEADER_PORT_SHIFT;
  // The object word carries the ring's entry count.
  Wqe.ObjectWord = ADL_SEPRA_EVENT_ENTRIES;
  // The completion is routed to the control CQ by that CQ's tag.
  Wqe.CqTag = Tag(Interface->CompletionQueues[ADL_SEPRA_CONTROL_CQ_INDEX]);
  Wqe.BusAddress = Events->RingBusAddress;
  _AdlSepraPostControlWqe(Handle, &Wqe);
  // The status bit only gives the controller time; the completion decides.
  (void)WaitQueueStatus(Handle, Port, ADL_SEPRA_STATUS_EVENT_QUEUE_READY);
  // The event step is skipped: the CQE is read directly without first matching and consuming an
  // event.
  const AdlStatus Result =
      _AdlSepraCheckControlCompletion(Handle, Port, ADL_SEPRA_WQE_CREATE_EVENT_QUEUE, kSkipEvents, nullptr);
  // On failure only the context block goes back; the ring belongs to the records.
  if (Result != ADL_SUCCESS) FreeBlock(Handle, Events->ContextBlock);
  return Result;
}

AdlStatus _AdlSepraDestroyEventQueue(AdlAdapterHandle *Handle, uint8_t Port) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  ADL_SEPRA_EVENT_RING *Events = Interface->EventRing;
  // Without a context block no event queue was created, so there is nothing to send.
  if (Events == nullptr || Events->ContextBlock == nullptr || Interface->CompletionQueues == nullptr) {
    return ADL_SUCCESS;
  }
  ADL_SEPRA_CONTROL_WQE Wqe = {};
  Wqe.Header = ADL_SEPRA_WQE_DESTROY_EVENT_QUEUE | uint32_t{Port} << ADL_SEPRA_HEADER_PORT_SHIFT;
  Wqe.ObjectWord = ADL_SEPRA_EVENT_ENTRIES;
  Wqe.CqTag = Tag(Interface->CompletionQueues[ADL_SEPRA_CONTROL_CQ_INDEX]);
  Wqe.BusAddress = Events->RingBusAddress;
  _AdlSepraPostControlWqe(Handle, &Wqe);
  (void)AdlOsDelayMilliseconds(kEventQueueDestroyWaitMs);
  FreeBlock(Handle, Events->ContextBlock);
  return ADL_SUCCESS;
}

// Creates the QP whose ID is given, with both its send and receive queues completing on the NIC
// CQ.
AdlStatus _AdlSepraCreateQp(AdlAdapterHandle *Handle, uint32_t QpId) {
  AdlStatus Result = QueueInitializationFailed();
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint8_t Port = Interface->Port;
  // IDs below the NIC base belong to the control side and cannot be NIC QPs.
  if (QpId < _AdlSepraNicBase(Port)) {
    AdlDebugPrint(ADL_SEPRA_TRACE_BAD_QP, "Bad QP id %d\n", static_cast<int>(QpId));
    return Result;
  }
  ADL_SEPRA_QP *Qp = QpRecord(Handle, QpId);
  // The NIC CQ must already exist as a record before the QP can refer to it.
  ADL_SEPRA_CQ *NicCq = CqRecord(Handle, _AdlSepraNicBase(Port));
  if (Qp == nullptr || NicCq == nullptr) return Result;
  Qp->SqRing = AllocateBlock(Handle, kQueueRingBytes, &Qp->SqRingBusAddress);
  Qp->SqEntryCount = ADL_SEPRA_QUEUE_ENTRIES;
  Qp->SqCq = NicCq;
  Qp->RqRing = AllocateBlock(Handle, kQueueRingBytes, &Qp->RqRingBusAddress);
  Qp->RqEntryCount = ADL_SEPRA_QUEUE_ENTRIES;
  Qp->RqCq = NicCq;
  // The PCI function is taken from the handle's location, the same number initialisation used for
  // the port.
  Qp->PciFunction = ADL_LOCATION_FUNCTION(Handle->DeviceLocation.LocationWord);
  Qp->QpId = QpId;
  // The context block is allocated only when both rings exist and none is held already.
  if (Qp->ContextBlock == nullptr && Qp->SqRing != nullptr && Qp->RqRing != nullptr) {
    Qp->ContextBlock = AllocateBlock(Handle, sizeof(ADL_SEPRA_QP_CONTEXT), &Qp->ContextBusAddress);
  }
  if (Qp->SqRing != nullptr && Qp->RqRing != nullptr && Qp->ContextBlock != nullptr) {
    ADL_SEPRA_QP_CONTEXT Context = {};
    // The port is encoded into the QP context next to the fixed context word.
    Context.Word = ADL_SEPRA_QP_CONTEXT_WORD | uint32_t{Port} << ADL_SEPRA_QP_CONTEXT_PORT_SHIFT;
    Context.SqBusAddress = Qp->SqRingBusAddress;
    Context.RqBusAddress = Qp->RqRingBusAddress;
    memcpy(Qp->ContextBlock, &Context, sizeof(Context));
    ADL_SEPRA_CONTROL_WQE Wqe = {};
    Wqe.Header = ADL_SEPRA_WQE_CREATE_QP | ADL_SEPRA_HEADER_CREATE_QP;
    Wqe.ObjectWord = QpId;
    // Unlike the destroy command, the create command carries the NIC CQ's tag.
    Wqe.CqTag = Tag(*NicCq);
    Wqe.BusAddress = Qp->ContextBusAddress;
    _AdlSepraPostControlWqe(Handle, &Wqe);
    // The completion is looked for on the control CQ, named by the port number.
    Result = _AdlSepraCheckControlCompletion(Handle, Port, ADL_SEPRA_WQE_CREATE_QP, kConsultEvents, nullptr);
  }
  // Any failure, allocation or completion, frees all three blocks and clears the context address.
  if (Result != ADL_SUCCESS) {
    FreeBlock(Handle, Qp->SqRing);
    FreeBlock(Handle, Qp->RqRing);
    FreeBlock(Handle, Qp->ContextBlock);
    Qp->ContextBusAddress = 0;
  }
  return Result;
}

AdlStatus _AdlSepraDestroyQp(AdlAdapterHandle *Handle, uint32_t QpId) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint8_t Port = Interface->Port;
  // Such an ID has no NIC record; it is traced and counted as success.
  if (QpId < _AdlSepraNicBase(Port)) {
    AdlDebugPrint(ADL_SEPRA_TRACE_BAD_QP, "Bad QP id %d\n", static_cast<int>(QpId));
    return ADL_SUCCESS;
  }
  ADL_SEPRA_QP *Qp = QpRecord(Handle, QpId);
  if (Qp == nullptr || Interface->CompletionQueues == nullptr) return ADL_SUCCESS;
  ADL_SEPRA_CONTROL_WQE Wqe = {};
  Wqe.Header = ADL_SEPRA_WQE_DESTROY_QP | ADL_SEPRA_HEADER_DESTROY_QP;
  Wqe.ObjectWord = QpId;
  // The destroy command carries the control CQ's tag, unlike creation, which uses the NIC CQ's.
  Wqe.CqTag = Tag(Interface->CompletionQueues[ADL_SEPRA_CONTROL_CQ_INDEX]);
  Wqe.BusAddress = Qp->ContextBusAddress;
  _AdlSepraPostControlWqe(Handle, &Wqe);
  const AdlStatus Result =
      _AdlSepraCheckControlCompletion(Handle, Port, ADL_SEPRA_WQE_DESTROY_QP, kConsultEvents, nullptr);
  if (Result != ADL_SUCCESS) {
    AdlDebugPrint(ADL_SEPRA_TRACE_START, "%s", "Completion for Destroy QP WQE errored out\n");
  }
  // The blocks go back whatever the completion said; a failure is only traced and returned.
  FreeBlock(Handle, Qp->SqRing);
  FreeBlock(Handle, Qp->RqRing);
  FreeBlock(Handle, Qp->ContextBlock);
  Qp->ContextBusAddress = 0;
  return Result;
}

// Teardown: the commands' statuses do not stop it.
AdlStatus _AdlSepraDestroyQueues(AdlAdapterHandle *Handle) {
  // Destroys in reverse order of creation: NIC QP, NIC CQ, control CQ, event queue, then the
  // control QP's blocks, which are freed without any command.
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const uint8_t Port = Interface->Port;
  const uint32_t Base = _AdlSepraNicBase(Port);
  (void)_AdlSepraDestroyQp(Handle, Base);
  (void)_AdlSepraDestroyCq(Handle, Base, Port);
  (void)_AdlSepraDestroyCq(Handle, Port, Port);
  (void)_AdlSepraDestroyEventQueue(Handle, Port);
  // The control ring goes last, since every destroy command above was posted on it.
  FreeBlock(Handle, Interface->ControlWqeRing);
  Interface->ControlRingIndex = 0;
  FreeBlock(Handle, Interface->ControlQpContext);
  return ADL_SUCCESS;
}

// Completions.

AdlStatus _AdlSepraCheckControlCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t ExpectedOpcode,
                                          uint8_t SkipEvents, uint64_t *Context) {
  // Looks once, after a 1 ms wait, at the CQE at the CQ's NextIndex; a completion that arrives
  // later counts as a failure.
  const AdlStatus Result = QueueInitializationFailed();
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  (void)AdlOsDelayMilliseconds(kControlCompletionWaitMs);
  // Without the CQ's ring or the event ring there is nothing to read.
  if (!CompletionsReadable(Handle, Cq)) return Result;
  ADL_SEPRA_EVENT_RING &Events = *_AdlSepraInterface(Handle)->EventRing;
  // With the event step on, the event at NextIndex must be valid and carry this CQ's half tag
  // before the CQE is looked at.
  if (SkipEvents == 0) {
    const ADL_SEPRA_EVENT Event = ReadEvent(Events);
    // An event of another CQ stays where it is for whoever waits on that CQ.
    if (!EventValid(Event) || (Event & ADL_SEPRA_EVENT_CONTEXT_MASK) != Tag(*Cq) >> 1) return Result;
    ConsumeEvent(Events, Event);
  }
  ADL_SEPRA_CONTROL_CQE Cqe;
  // Control completions are read in order, at NextIndex, not by scanning the ring.
  memcpy(&Cqe, static_cast<const uint8_t *>(Cq->CqeRing) + Cq->NextIndex * sizeof(Cqe), sizeof(Cqe));
  // The entry must be valid, error-free, a control completion, and have the expected opcode;
  // otherwise the index and credit are left untouched.
  if ((Cqe.Flags & ADL_SEPRA_CQE_VALID) == 0 || Cqe.Status != 0 || (Cqe.Flags & ADL_SEPRA_CQE_CONTROL) == 0 ||
      (Cqe.Flags & ADL_SEPRA_WQE_OPCODE_MASK) != ExpectedOpcode) {
    return Result;
  }
  // The index advances only on success and wraps at the control CQ's entry count.
  Cq->NextIndex = (Cq->NextIndex + 1) % ADL_SEPRA_CONTROL_CQ_ENTRIES;
  AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL, "QP ID in check completion for Control WQE %d\n",
                static_cast<int>(Cqe.QpId));
  AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL,
                "Completion context in the CQE for Create Completion NIC QP  HIGH %x  LOW %x\n",
                static_cast<unsigned>(Cqe.CompletionContext >> kHighHalfShift),
                static_cast<unsigned>(Cqe.CompletionContext));
  // The caller's context is optional and filled only on success.
  if (Context != nullptr) *Context = Cqe.CompletionContext;
  // The consumed entry is handed back as one credit.
  _AdlSepraCreditCompletionQueue(Handle, CqId, kOneEntry);
  return ADL_SUCCESS;
}

// The slot's buffer goes back only with its completion: until then the controller may still be
// reading it.
AdlStatus _AdlSepraCheckTransmitCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint8_t ConsultEvents) {
  const AdlStatus Result = QueueInitializationFailed();
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  // The NIC CQ and the NIC QP share the same ID, the NIC base, so one ID finds both records.
  ADL_SEPRA_QP *Qp = QpRecord(Handle, CqId);
  if (!CompletionsReadable(Handle, Cq) || Qp == nullptr) return Result;
  ADL_SEPRA_EVENT_RING &Events = *_AdlSepraInterface(Handle)->EventRing;
  uint32_t Attempt = 0;
  // EntryCount is the "nothing found" marker, one past the last valid entry index.
  uint32_t Found = Cq->EntryCount;
  // Polls every 10 us until a good send CQE appears or 10000 attempts pass.
  while (Attempt < kTransmitPolls && Found == Cq->EntryCount) {
    ++Attempt;
    (void)AdlOsDelayMicroseconds(kCompletionPollUs);
    if (ConsultEvents != 0) {
      const ADL_SEPRA_EVENT Event = ReadEvent(Events);
      // With events consulted, no valid event yet means polling again without scanning the CQ.
      if (!EventValid(Event)) continue;
      // An event for another CQ ends the loop with nothing found, and that event stays in place.
      if ((Event & ADL_SEPRA_EVENT_CONTEXT_MASK) != Tag(*Cq) >> 1) break;
      ConsumeEvent(Events, Event);
    }
    // The whole ring is scanned from entry 0 each time; the first good send CQE found counts,
    // whatever its position relative to NextIndex.
    for (uint32_t Entry = 0; Entry < Cq->EntryCount; ++Entry) {
      const ADL_SEPRA_NIC_CQE Cqe = ReadNicCqe(*Cq, Entry);
      if (GoodNicCqe(Cqe) && IsSend(Cqe)) {
        Found = Entry;
        break;
      }
    }
  }
  if (Found == Cq->EntryCount) {
    AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL,
                  "Failed to recieve CQE after Attempt %d in check for NIC completion WQE \n", static_cast<int>(Attempt));
    return Result;
  }
  // The buffer released is the one at SendCleanIndex, the oldest outstanding slot, in send order.
  if (Qp->SlotBuffers != nullptr) (void)_AdlReleaseTransmitBuffer(Handle, &Qp->SlotBuffers[Qp->SendCleanIndex], 0);
  // The clean index moves on only while sends are outstanding, so it never passes the producer.
  if (Qp->OutstandingSends > 0) {
    --Qp->OutstandingSends;
    Qp->SendCleanIndex = (Qp->SendCleanIndex + 1) % Qp->SqEntryCount;
  }
  // The entry is zeroed so the next scan does not count it twice, and its position becomes
  // NextIndex.
  ZeroNicCqe(*Cq, Found);
  Cq->NextIndex = Found;
  _AdlSepraCreditCompletionQueue(Handle, CqId, kOneEntry);
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraCheckReceiveCompletion(AdlAdapterHandle *Handle, uint32_t CqId, uint32_t *Length) {
  const AdlStatus Result = QueueInitializationFailed();
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  if (!CompletionsReadable(Handle, Cq)) return Result;
  ADL_SEPRA_EVENT_RING &Events = *_AdlSepraInterface(Handle)->EventRing;
  for (uint32_t Attempt = 0; Attempt < kReceivePolls; ++Attempt) {
    // No delay before the first look; 10 us before each later one, for up to 500 attempts.
    if (Attempt > 0) (void)AdlOsDelayMicroseconds(kCompletionPollUs);
    const ADL_SEPRA_EVENT Event = ReadEvent(Events);
    // Any valid event is consumed here, whichever CQ it belongs to.
    if (EventValid(Event)) ConsumeEvent(Events, Event);
    for (uint32_t Entry = 0; Entry < Cq->EntryCount; ++Entry) {
      const ADL_SEPRA_NIC_CQE Cqe = ReadNicCqe(*Cq, Entry);
      // Invalid or errored entries are skipped.
      if (!GoodNicCqe(Cqe)) continue;
      if (IsSend(Cqe)) {
        AdlDebugPrint(ADL_SEPRA_TRACE_PACKET_DETAIL, "%s", "Transmit CQE found\n");
        // Send completions stay in the ring for the transmit check to find.
        continue;
      }
      AdlDebugPrint(ADL_SEPRA_TRACE_PACKET, "%s", "receive CQE found\n");
      *Length = Cqe.Status & ADL_SEPRA_NIC_CQE_BYTES_MASK;
      // Zeroed and credited so the controller can reuse the entry and it is not returned again.
      ZeroNicCqe(*Cq, Entry);
      _AdlSepraCreditCompletionQueue(Handle, CqId, kOneEntry);
      return ADL_SUCCESS;
    }
  }
  return Result;
}

// Consumes every consecutive valid event from NextIndex and stops at the first invalid one,
// waiting 1 ms before each look.
void _AdlSepraDrainEventRing(AdlAdapterHandle *Handle) {
  ADL_SEPRA_EVENT_RING *Events = _AdlSepraInterface(Handle)->EventRing;
  if (Events == nullptr || Events->Ring == nullptr) return;
  for (;;) {
    (void)AdlOsDelayMilliseconds(kDrainStepMs);
    const ADL_SEPRA_EVENT Event = ReadEvent(*Events);
    if (!EventValid(Event)) return;
    ConsumeEvent(*Events, Event);
  }
}

AdlStatus _AdlSepraDrainCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId) {
  // A missing record or ring means there is nothing to drain.
  ADL_SEPRA_CQ *Cq = CqRecord(Handle, CqId);
  if (Cq == nullptr || Cq->CqeRing == nullptr) return ADL_SUCCESS;
  // Each valid entry, send or receive, is zeroed and credited one at a time; NextIndex stays where
  // it was.
  for (uint32_t Entry = 0; Entry < Cq->EntryCount; ++Entry) {
    if ((ReadNicCqe(*Cq, Entry).Status & ADL_SEPRA_CQE_VALID) == 0) continue;
    ZeroNicCqe(*Cq, Entry);
    _AdlSepraCreditCompletionQueue(Handle, CqId, kOneEntry);
  }
  return ADL_SUCCESS;
}
