#include "adapters/module4/sepra_i.h"

#include <cstring>

#include "adapters/module4/sepra_flash.h"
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
constexpr uint32_t kDeviceIdOffset = 0x02;
constexpr uint32_t kRevisionOffset = 0x08;
constexpr uint32_t kSubsystemVendorIdOffset = 0x2C;
constexpr uint32_t kSubsystemIdOffset = 0x2E;

constexpr uint32_t kFullInitialization = ADL_INIT_FULL;
constexpr uint32_t kMemoryBar = 2;
constexpr uint32_t kLinkSettingsForcedNone = 0xFFFF;
constexpr uint32_t kMacResetSettleMs = 1;
constexpr uint16_t kErasedWord = 0xFFFF;
constexpr uint32_t kBlankFlashWord = 5;  // byte offset of the flash word the blank test reads

// Hardware set-up values. What the bits mean is the controller's own; the values and their order
// are fixed.
constexpr uint32_t kInitStart = 0x5004, kInitStartValue = 0x10001;
constexpr uint32_t kPhy1LaneA = 0x2834, kPhy1LaneB = 0x2A34, kPhy1LaneValue = 0xFF;
constexpr uint32_t kLaneValue = 0x11110000;
struct RegisterValue {
  uint32_t Register;
  uint32_t Value;
};
constexpr uint32_t kTableEnd = 0xFFFFFFFF;
constexpr RegisterValue kPortBlockSetup[] = {
    {ADL_SEPRA_PORT_TRANSMIT_ENABLE, 1},      {ADL_SEPRA_PORT_INTERFACE_MODE, 0x15},
    {ADL_SEPRA_PORT_INTERFACE_MODE_2, 0xFFFF}, {ADL_SEPRA_PORT_RECEIVE_ENABLE, 1},
    {ADL_SEPRA_PORT_STATUS, 0x3C1},           {kTableEnd, 0},
};
constexpr RegisterValue kControllerSetup[] = {
    {0x8E8, 0x81800000}, {0x5008, 0x1F1F1F1F}, {0x5010, 0x1F1F1F1F}, {0x5018, 0x1F1F1F1F},
    {0x5020, 0x1F1F1F1F}, {0x10C8, 3},         {0x60C0, 0x28E},      {0x60B8, 3},
    {0x60C8, 0x20},       {kTableEnd, 0},
};

AdlStatus InvalidHandle() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
AdlStatus InitializationFailed() {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
}

uint16_t Read16(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

uint32_t PortBlock(uint8_t Port) { return ADL_SEPRA_IND_PORT_BLOCK + ADL_SEPRA_IND_PORT_STRIDE * Port; }
uint32_t PcsControl(uint8_t Port) {
  return ADL_SEPRA_IND_LANE_BLOCK_PORT0 + ADL_SEPRA_LANE_PCS_CONTROL + ADL_SEPRA_IND_PORT_STRIDE * Port;
}
uint32_t LaneBlock(uint8_t Port) {
  return Port == 0 ? ADL_SEPRA_IND_LANE_BLOCK_PORT0 : ADL_SEPRA_IND_LANE_BLOCK_OTHER;
}

// The table's entry slot takes the device record as the slot type has it.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  return _AdlSepraInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// The indirect window a register is reached through.
uint32_t Window(AdlAdapterHandle *Handle, uint32_t Register) {
  return Register == ADL_SEPRA_IND_MDIO_FRAME ? 0 : _AdlSepraPort(Handle);
}

void ReadBothLaneBlocks(AdlAdapterHandle *Handle) {
  uint32_t Discarded = 0;
  (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_LANE_BLOCK_PORT0, &Discarded);
  (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_LANE_BLOCK_OTHER, &Discarded);
}

void WriteTable(AdlAdapterHandle *Handle, uint32_t Base, const RegisterValue *Table) {
  for (const RegisterValue *Row = Table; Row->Register != kTableEnd; ++Row) {
    (void)AdlWriteIndirectRegister(Handle, Base + Row->Register, Row->Value);
  }
}

// Initialise step 9: a flash or EEPROM that reads erased leaves the adapter to EEPROM and flash
// work only (no queues, no reset of the engine).
void CheckBlankDevice(AdlAdapterHandle *Handle) {
  uint16_t FlashWord = 0;
  uint16_t EepromWord = 0;
  (void)AdlReadFlash16(Handle, kBlankFlashWord, &FlashWord);
  (void)AdlReadEeprom16(Handle, 0, &EepromWord);
  if (FlashWord == kErasedWord || EepromWord == kErasedWord) Handle->InitFlags &= ~kFullInitialization;
}

}  // namespace

ADL_SEPRA_ADAPTER_INTERFACE *_AdlSepraInterface(AdlAdapterHandle *Handle) {
  return static_cast<ADL_SEPRA_ADAPTER_INTERFACE *>(Handle->AdapterInterface);
}

uint8_t _AdlSepraPort(AdlAdapterHandle *Handle) { return _AdlSepraInterface(Handle)->Port; }

uint32_t _AdlSepraNicBase(uint8_t Port) { return Port == 0 ? ADL_SEPRA_NIC_BASE_PORT0 : ADL_SEPRA_NIC_BASE_OTHER; }

// Device check and MAC type.

AdlMacType _AdlSepraGetMacType(const ADL_SEPRA_DEVICE_IDS *Ids) {
  if (Ids->VendorId != ADL_SEPRA_VENDOR_ID) return 0;
  if (Ids->DeviceId != ADL_SEPRA_DEVICE_ID_0100 && Ids->DeviceId != ADL_SEPRA_DEVICE_ID_0110) return 0;
  return ADL_SEPRA_MAC_TYPE;
}

bool _AdlSepraIsDeviceSupported(const uint8_t *Configuration) {
  if (Configuration == nullptr) return false;
  ADL_SEPRA_DEVICE_IDS Ids = {};
  Ids.VendorId = Read16(Configuration, kVendorIdOffset);
  Ids.DeviceId = Read16(Configuration, kDeviceIdOffset);
  Ids.SubsystemVendorId = Read16(Configuration, kSubsystemVendorIdOffset);
  Ids.SubsystemId = Read16(Configuration, kSubsystemIdOffset);
  Ids.RevisionId = Configuration[kRevisionOffset];
  return _AdlSepraGetMacType(&Ids) != 0;
}

bool _AdlSepraSetMacType(AdlAdapterHandle *Handle) {
  const ADL_SEPRA_DEVICE_IDS Ids = {Handle->VendorId, Handle->DeviceId, Handle->SubsystemVendorId,
                                    Handle->SubsystemId, Handle->RevisionId};
  Handle->MacType = _AdlSepraGetMacType(&Ids);
  return Handle->MacType != 0;
}

// Initialise.

void _AdlSepraMapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  Handle->RegisterBasePhysical = AdlGetDeviceBarAddress(Device, 0, kMemoryBar);
  if (Handle->RegisterBase != 0 || Handle->RegisterBasePhysical == 0) return;
  uint32_t Length = ADL_SEPRA_REGISTER_SPACE;
  (void)AdlOsMapPhysicalMemory(&Handle->RegisterBase, Handle->RegisterBasePhysical, &Length);
}

void _AdlSepraInitLinkSettings(AdlAdapterHandle *Handle) {
  AdlLinkSettings &Settings = Handle->LinkSettings;
  Settings.Size = ADL_LINK_SETTINGS_SIZE;
  Settings.AutoNegEnabled = 1;
  // The speeds the PHY supports; where the module has no answer yet, the field keeps the
  // handle's default.
  (void)AdlGetSupportedSpeeds(Handle, &Settings.AutoNegAdvertisedSpeedDuplex);
  Settings.AutoNegAdvertisedFlowControl = 0;
  Settings.ForcedSpeedDuplex = kLinkSettingsForcedNone;
  Settings.LoopbackMode = 0;
  Settings.Flag = 0;
}

AdlStatus _AdlSepraInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                     uint32_t InitFlags) {
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE_ENTRY, "%s", "Entering _AdlSepraInitializeAdapter\n");
  if (Handle == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterHandle *H = *Handle;
  if (H == nullptr) return InvalidHandle();
  const ADL_DEVICE *Device = static_cast<const ADL_DEVICE *>(DeviceRecord);

  auto *Interface = static_cast<ADL_SEPRA_ADAPTER_INTERFACE *>(
      AdlOsAllocateMemory(sizeof(ADL_SEPRA_ADAPTER_INTERFACE), __FILE__, __LINE__));
  if (Interface == nullptr) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  H->AdapterInterface = Interface;

  if (!_AdlSepraSetMacType(H)) return InitializationFailed();
  if ((InitFlags & ADL_INIT_PCI_COMMAND) != 0) (void)AdlUpdatePciCommandRegister(&Location, 1);

  _AdlSepraMapRegisters(H, Device);
  if (H->RegisterBase == 0) {
    AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "%s", "Register set address is NULL. Cannot continue init\n");
    return InitializationFailed();
  }
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<unsigned>(H->RegisterBasePhysical >> 32), static_cast<unsigned>(H->RegisterBasePhysical));

  H->MsixTableBase = 0;
  H->MsixTableBasePhysical = 0;
  Interface->RegisterSet = H->RegisterBase;
  Interface->Handle = H;
  Interface->DeviceId = H->DeviceId;
  Interface->VendorId = H->VendorId;
  Interface->SubsystemId = H->SubsystemId;
  Interface->SubsystemVendorId = H->SubsystemVendorId;
  Interface->Revision = H->RevisionId;
  Interface->Port = ADL_LOCATION_FUNCTION(Location.LocationWord);

  (void)_AdlSepraSetupOperationTable(H, &InitFlags);
  if ((InitFlags & ADL_INIT_FLASH) != 0) _AdlSepraSetupFlashInfo(H);
  CheckBlankDevice(H);
  if ((InitFlags & ADL_INIT_EEPROM) != 0) (void)_AdlSepraInitializePhy(H);

  Interface->TxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  Interface->RxQueueCount = ADL_SEPRA_QUEUE_COUNT;
  AdlDebugPrint(ADL_SEPRA_TRACE_INITIALIZE, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(Interface->TxQueueCount),
                static_cast<int>(Interface->RxQueueCount));
  _AdlSepraInitLinkSettings(H);
  const uint32_t MaxBuffer = AdlOsGetMaxBufferSize();
  H->MaxPacketSize = MaxBuffer < ADL_SEPRA_MAX_FRAME_SIZE ? MaxBuffer : ADL_SEPRA_MAX_FRAME_SIZE;
  return ADL_SUCCESS;
}

AdlStatus _AdlSepraSetupOperationTable(AdlAdapterHandle *Handle, void *Flags) {
  (void)Flags;  // one table for every adapter of the family
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = _AdlSepraReleaseAdapter;
  Ops.StopAdapter = AdlSepraStopAdapter;
  Ops.ResetAdapter = AdlSepraResetAdapter;
  Ops.GetRegisterSetAddress = AdlSepraGetRegisterSetAddress;
  Ops.ReadMacRegister32 = AdlSepraReadMacRegister32;
  Ops.WriteMacRegister32 = AdlSepraWriteMacRegister32;
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.ReadAdapterMacAddress = AdlSepraReadAdapterMacAddress;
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
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
  Ops.SetupOperationTable = _AdlSepraSetupOperationTable;
  Ops.GetModuleId = AdlSepraGetModuleId;
  Ops.WriteMacAddressToEeprom = _AdlSepraWriteMacAddressToEeprom;
  Ops.WriteIndirectRegister = AdlSepraWriteIndirectRegister;
  Ops.ReadIndirectRegister = AdlSepraReadIndirectRegister;
  return ADL_SUCCESS;
}

// Registers.

uint64_t AdlSepraGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

AdlStatus AdlSepraReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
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
  const uint32_t Step = ADL_SEPRA_INDIRECT_WINDOW_STRIDE * Window(Handle, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_ADDRESS + Step, Register);
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_DATA + Step, Value);
  return ADL_SUCCESS;
}

AdlStatus AdlSepraWriteIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value) {
  const uint32_t Step = ADL_SEPRA_INDIRECT_WINDOW_STRIDE * Window(Handle, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_ADDRESS + Step, Register);
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_INDIRECT_DATA + Step, Value);
  return ADL_SUCCESS;
}

// Life cycle.

AdlStatus AdlSepraStopAdapter(AdlAdapterHandle *Handle) {
  const uint32_t Block = PortBlock(_AdlSepraPort(Handle));
  (void)AdlWriteIndirectRegister(Handle, Block + ADL_SEPRA_PORT_TRANSMIT_ENABLE, 0);
  (void)AdlWriteIndirectRegister(Handle, Block + ADL_SEPRA_PORT_RECEIVE_ENABLE, 0);
  return ADL_SUCCESS;
}

void _AdlSepraInitializeHardware(AdlAdapterHandle *Handle) {
  const uint8_t Port = _AdlSepraPort(Handle);
  (void)AdlWriteIndirectRegister(Handle, kInitStart, kInitStartValue);
  uint32_t Control = 0;
  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
  AdlDebugPrint(ADL_SEPRA_TRACE_QUEUE_MODEL, "Reset register val %x\n", static_cast<unsigned>(Control));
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
    Control = ADL_SEPRA_CONTROL_PHY1_VALUE;
  } else if ((Control & ADL_SEPRA_CONTROL_MODE_BIT) != 0) {
    Control &= ADL_SEPRA_CONTROL_RESET_MASK_MODE;
  } else {
    Control &= ADL_SEPRA_CONTROL_RESET_MASK;
  }
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, Control);

  uint32_t Pcs = 0;
  (void)AdlReadIndirectRegister(Handle, PcsControl(Port), &Pcs);
  (void)AdlWriteIndirectRegister(Handle, PcsControl(Port), Pcs | ADL_SEPRA_PCS_RESET);
  (void)AdlReadIndirectRegister(Handle, PcsControl(Port), &Pcs);
  (void)AdlWriteIndirectRegister(Handle, PcsControl(Port), Pcs & ~ADL_SEPRA_PCS_RESET);

  (void)AdlReadMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, &Control);
  Control |= Port == 0 ? ADL_SEPRA_PORT0_ENABLES : ADL_SEPRA_OTHER_PORT_ENABLES;
  (void)AdlWriteMacRegister32(Handle, ADL_SEPRA_REG_GLOBAL_CONTROL, Control);
  (void)AdlOsDelayMilliseconds(kMacResetSettleMs);
  ReadBothLaneBlocks(Handle);
}

AdlStatus AdlSepraResetAdapter(AdlAdapterHandle *Handle) {
  (void)AdlStopAdapter(Handle);
  if ((Handle->InitFlags & kFullInitialization) == 0) return ADL_SUCCESS;
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  const bool WasStarted = Handle->HardwareInitialized == 1;
  if (WasStarted) {
    (void)_AdlSepraDestroyQueues(Handle);
    Handle->HardwareInitialized = 0;
  }
  _AdlSepraResetMac(Handle);
  if (Interface->PhyResetRequest == 1 || !WasStarted) {
    uint32_t Status = 0;
    (void)AdlReadIndirectRegister(Handle, ADL_SEPRA_IND_INIT_STATUS, &Status);
    if (Status == ADL_SEPRA_INIT_STATUS_NEEDED) _AdlSepraInitializeHardware(Handle);
    (void)_AdlSepraResetPhy(Handle);
    Interface->PhyResetRequest = 0;
  }
  ReadBothLaneBlocks(Handle);
  return AdlStartAdapter(Handle);
}

AdlStatus _AdlSepraReleaseAdapter(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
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
  _AdlSepraFreeQueueRecords(Handle);
  if (Handle->RegisterBase != 0) {
    (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_SEPRA_REGISTER_SPACE);
  }
  AdlOsFreeMemory(Interface, __FILE__, __LINE__);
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

uint32_t _AdlSepraReturnZero(AdlAdapterHandle *Handle) {
  (void)Handle;
  return 0;
}

AdlStatus _AdlSepraNotImplemented(AdlAdapterHandle *Handle) {
  (void)Handle;
  return AdlNotImplemented();
}

AdlStatus _AdlSepraNotImplementedEx(AdlAdapterHandle *Handle, uint32_t Value) {
  (void)Handle;
  (void)Value;
  return AdlNotImplemented();
}

// Freeing the queue records. Records and the slot and receive-buffer arrays are plain memory;
// rings, context blocks and buffers are DMA memory.

AdlStatus AdlSepraFreeTransmitResources(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->QueuePairs != nullptr) {
    for (uint32_t Queue = 0; Queue < Interface->TxQueueCount; ++Queue) {
      ADL_SEPRA_QP &Qp = Interface->QueuePairs[Queue];
      AdlOsFreeMemory(Qp.SlotBuffers, __FILE__, __LINE__);
      Qp.SlotBuffers = nullptr;
    }
  }
  return _AdlFreeTransmitBuffers(Handle);
}

AdlStatus _AdlSepraFreeReceiveResourcesOnQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->QueuePairs == nullptr) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  ADL_SEPRA_QP &Qp = Interface->QueuePairs[Queue];
  if (Qp.ReceiveBuffers != nullptr) {
    AdlDebugPrint(ADL_DEBUG_MASK_DMA, "%s", "Freeing RX buffers.\n");
    for (uint32_t Slot = 0; Slot < Qp.ReceiveBufferCount; ++Slot) {
      AdlFreeDmaMemory(Handle, Qp.ReceiveBuffers[Slot], __FILE__, __LINE__);
      Qp.ReceiveBuffers[Slot] = nullptr;
      if (Qp.ReceiveBufferBusAddresses != nullptr) Qp.ReceiveBufferBusAddresses[Slot] = 0;
    }
  }
  AdlOsFreeMemory(Qp.ReceiveBuffers, __FILE__, __LINE__);
  AdlOsFreeMemory(Qp.ReceiveBufferBusAddresses, __FILE__, __LINE__);
  Qp.ReceiveBuffers = nullptr;
  Qp.ReceiveBufferBusAddresses = nullptr;
  Qp.ReceiveBufferCount = 0;
  return ADL_SUCCESS;
}

AdlStatus AdlSepraFreeReceiveResources(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  if (Interface->QueuePairs == nullptr) return ADL_SUCCESS;
  for (uint32_t Queue = 0; Queue < Interface->RxQueueCount; ++Queue) {
    (void)_AdlSepraFreeReceiveResourcesOnQueue(Handle, Queue);
  }
  return ADL_SUCCESS;
}

void _AdlSepraFreeQueueRecords(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  // The transmit pool may exist without the records (a start that failed allocating them).
  if (Interface->QueuePairs != nullptr || Handle->TransmitBufferPool.Count != 0) {
    (void)AdlSepraFreeTransmitResources(Handle);
  }
  (void)AdlSepraFreeReceiveResources(Handle);
  if (Interface->EventRing != nullptr) {
    AdlFreeDmaMemory(Handle, Interface->EventRing->Ring, __FILE__, __LINE__);
    Interface->EventRing->Ring = nullptr;
  }
  AdlOsFreeMemory(Interface->EventRing, __FILE__, __LINE__);
  AdlOsFreeMemory(Interface->CompletionQueues, __FILE__, __LINE__);
  AdlOsFreeMemory(Interface->QueuePairs, __FILE__, __LINE__);
  Interface->EventRing = nullptr;
  Interface->CompletionQueues = nullptr;
  Interface->QueuePairs = nullptr;
}

void _AdlSepraFreeQueueBlocks(AdlAdapterHandle *Handle) {
  ADL_SEPRA_ADAPTER_INTERFACE *Interface = _AdlSepraInterface(Handle);
  auto Free = [Handle](void *&Block) {
    AdlFreeDmaMemory(Handle, Block, __FILE__, __LINE__);
    Block = nullptr;
  };
  Free(Interface->ControlWqeRing);
  Free(Interface->ControlQpContext);
  Interface->ControlRingIndex = 0;
  if (Interface->CompletionQueues != nullptr) {
    for (uint32_t Index = 0; Index < ADL_SEPRA_CQ_RECORDS; ++Index) {
      Free(Interface->CompletionQueues[Index].CqeRing);
      Free(Interface->CompletionQueues[Index].ContextBlock);
    }
  }
  if (Interface->EventRing != nullptr) Free(Interface->EventRing->ContextBlock);
  if (Interface->QueuePairs != nullptr) {
    ADL_SEPRA_QP &Qp = Interface->QueuePairs[0];
    Free(Qp.SqRing);
    Free(Qp.RqRing);
    Free(Qp.ContextBlock);
  }
}
