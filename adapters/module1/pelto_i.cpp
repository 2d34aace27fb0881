#include "adapters/module1/pelto_i.h"

#include <cstdio>
#include <cstring>

#include "adapters/adl_module.h"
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
#include "src/efi/efidevice_i.h"
#include "src/link_eeprom_flash_i.h"

const AdlPeltoDeviceRow AdlPeltoDeviceTable[ADL_PELTO_DEVICE_ROWS] = {
    {0x8086, 0x1029, 0}, {0x8086, 0x1030, 0}, {0x8086, 0x1059, 0}, {0x8086, 0x1209, 0}, {0x8086, 0x1229, 0},
    {0x8086, 0x2449, 2}, {0x8086, 0x2459, 2},
    {0x8086, 0x1031, 3}, {0x8086, 0x1032, 3}, {0x8086, 0x1033, 3}, {0x8086, 0x1034, 3}, {0x8086, 0x1038, 3},
    {0x8086, 0x1039, 4}, {0x8086, 0x103A, 4}, {0x8086, 0x103B, 4}, {0x8086, 0x103C, 4}, {0x8086, 0x103D, 4},
    {0x8086, 0x103E, 4},
    {0x8086, 0x1050, 5}, {0x8086, 0x1051, 5}, {0x8086, 0x1052, 5}, {0x8086, 0x1053, 5}, {0x8086, 0x1054, 5},
    {0x8086, 0x1055, 5}, {0x8086, 0x1056, 5}, {0x8086, 0x1057, 5},
    {0x8086, 0x1064, 6}, {0x8086, 0x1065, 6}, {0x8086, 0x1066, 6}, {0x8086, 0x1067, 6}, {0x8086, 0x1068, 6},
    {0x8086, 0x1069, 6}, {0x8086, 0x106A, 6}, {0x8086, 0x106B, 6},
    {0x8086, 0x27DC, 7}, {0x8086, 0x1091, 7}, {0x8086, 0x1092, 7}, {0x8086, 0x1093, 7}, {0x8086, 0x1094, 7},
    {0x8086, 0x1095, 7}, {0x8086, 0x10FE, 7},
};

namespace {

constexpr uint32_t kVendorOffset = 0x00, kDeviceOffset = 0x02;
constexpr uint32_t kIoRegisterPath = 0x2;          // flag of the operation table: I/O-port register slots
constexpr uint32_t kAccessTypeIoPort = 1;          // AdlPeltoSetRegisterAccessMethod's I/O-port type

// MAC types the PHY refinement gives.
constexpr uint32_t kPhyIdRefinedA = 0x31002A8, kPhyIdRefinedB = 0x32002A8, kPhyIdRefinedC = 0x33002A8;
constexpr AdlMacType kMacTypeFromPhyA = 0x1000E, kMacTypeFromPhyB = 0x1000F, kMacTypeFromPhyC = 0x10010;
constexpr uint32_t kPhyIdentifyingRegister = 27;
constexpr uint16_t kPhyIdentifyingBit = 0x8000;

// PHY registers and values.
constexpr uint32_t kPhyControl = 0, kPhyIdHigh = 2, kPhyIdLow = 3, kPhyVendorLed = 25, kPhyLed = 27, kPhyMdix = 28;
constexpr uint16_t kPhyResetAndAutoneg = 0x9000, kPhyReset = 0x8000;
constexpr uint16_t kPhyMdixBit = 0x0080;
constexpr uint16_t kVendorLedOn = 0x55, kVendorLedOff = 0x00, kLedOn = 4, kLedOff = 5;
constexpr uint32_t kMdixEepromWord = 3;
constexpr uint16_t kMdixEepromBit = 0x0080;
constexpr uint8_t kMdixFirstRevision = 15;
constexpr uint32_t kMdiRegisterShift = 16, kMdiAddressShift = 21;
constexpr uint32_t kMdiDataMask = 0xFFFF;
constexpr uint32_t kMdiPolls = 100, kMdiPollUs = 20;
constexpr uint32_t kPhyAddressFiber = 0, kPhyAddressCopper = 1;
constexpr uint32_t kMediaCopper = 0, kMediaFiber = 1;
constexpr uint32_t kSpeedsFiber = 8, kSpeedsCopper = 15;

// Link settings.
constexpr uint32_t kAdvertiseAllTenHundred = 15;

// Command handshake.
constexpr uint32_t kCommandPolls = 100, kCommandPollUs = 5;
constexpr uint32_t kIdlePolls = 100, kIdlePollUs = 100;
constexpr uint32_t kGeneralStatusPolls = 1000, kGeneralStatusPollUs = 10;
constexpr uint32_t kStatusAckWaitUs = 20;

// Hardware reset.
constexpr uint32_t kPhyResetPulseMs = 100;
constexpr uint32_t kPortSettleUs = 20;

// The silicon list of the spare routine.
constexpr uint16_t kSiliconDevice = 0x1229, kSiliconDeviceB = 0x1059;
constexpr uint8_t kSiliconRevisionA = 15, kSiliconRevisionB = 16;
constexpr uint16_t kSiliconExcludedA = 0x70, kSiliconExcludedB = 0x71;

// The default configuration byte map; byte 0 follows the MAC type.
constexpr uint8_t kDefaultMap[ADL_PELTO_MAP_SIZE] = {
    ADL_PELTO_MAP_BYTE_COUNT_22, 0x08, 0x00, 0x00, 0x00, 0x00, 0x32, 0x07,
    0x01, 0x00, 0x2B, 0x00, 0x60, 0x00, 0xF2, 0x49,
    0x00, 0x40, 0xF2, 0x80, 0x3F, 0x05, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr uint32_t kMapRowBytes = 8;
constexpr uint32_t kMapLineSize = 64;

constexpr uint32_t kStationAddressBytes = 6;
constexpr uint32_t kFirstBlockNeeds = 2;   // free blocks the first block needs
constexpr uint32_t kBlockNeeds = 1;        // free blocks beyond which a block may be appended
constexpr uint32_t kTransmitBlockNeeds = 2;
// Stat, Cmd and Link: the part of a block before its parameters.
constexpr uint32_t kBlockHeaderBytes = ADL_PELTO_CB_SIZE - ADL_PELTO_CB_PARAMETERS;

// PCI configuration dword of the expansion ROM BAR and its enable bit.
constexpr uint32_t kExpansionRomDword = 12;
constexpr uint32_t kExpansionRomEnable = 0x1;

AdlStatus InvalidHandle() { return _AdlPeltoError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus InvalidRegister() {
  return _AdlPeltoError(ADL_PELTO_ERROR_INVALID_MAC_REGISTER, "Invalid MAC register");
}
bool Valid(const AdlAdapterHandle *Handle) { return AdlIsHandleValid(Handle, __FILE__, __LINE__); }

uint16_t ConfigurationWord(const uint8_t *Configuration, uint32_t Offset) {
  uint16_t Value = 0;
  memcpy(&Value, Configuration + Offset, sizeof(Value));
  return Value;
}

bool IsFiberAdapter(const AdlAdapterHandle *Handle) {
  return Handle->SubsystemVendorId == ADL_PELTO_FIBER_SUBSYSTEM_VENDOR && Handle->SubsystemId == ADL_PELTO_FIBER_SUBSYSTEM;
}

// Up to 100 polls 100 us apart: a unit that was told to stop finishes the block it is on by
// itself, within a few microseconds.
bool WaitForCommandUnitIdle(AdlAdapterHandle *Handle) {
  for (uint32_t Poll = 0; Poll < kIdlePolls; ++Poll) {
    if (_AdlPeltoGetCuStatus(Handle) == ADL_PELTO_CU_IDLE) return true;
    (void)AdlOsDelayMicroseconds(kIdlePollUs);
  }
  return _AdlPeltoGetCuStatus(Handle) == ADL_PELTO_CU_IDLE;
}

bool IsVendorRegisterPhy(uint32_t PhyId) { return PhyId == ADL_PELTO_PHY_VENDOR_A || PhyId == ADL_PELTO_PHY_VENDOR_B; }

// The memory-mapped and I/O-port register paths share their checks; a read also needs an output.
AdlStatus CheckMemoryPath(AdlAdapterHandle *Handle, uint32_t Offset, const void *Output, bool Read) {
  if (!Valid(Handle)) return InvalidHandle();
  if (Read && Output == nullptr) return ADL_INVALID_PARAMETER;
  if (Offset >= ADL_PELTO_REGISTER_WINDOW) return InvalidRegister();
  return ADL_SUCCESS;
}
AdlStatus CheckIoPath(AdlAdapterHandle *Handle, uint32_t Offset, const void *Output, bool Read) {
  if (Handle == nullptr || (Read && Output == nullptr)) return ADL_INVALID_PARAMETER;
  if (Offset >= ADL_PELTO_REGISTER_WINDOW) return InvalidRegister();
  return ADL_SUCCESS;
}
uint16_t Port(AdlAdapterHandle *Handle, uint32_t Offset) { return static_cast<uint16_t>(Handle->IoBase + Offset); }

// Slot entries whose shapes differ from the module's own routines.
AdlStatus InitializeSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle, uint32_t InitFlags) {
  return AdlPeltoInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}
// The slot takes the flags word by address, as every module's does.
AdlStatus SetupOperationTableSlot(AdlAdapterHandle *Handle, void *Flags) {
  if (Flags == nullptr) return ADL_INVALID_PARAMETER;
  return _AdlPeltoSetupOperationTable(Handle, *static_cast<const uint32_t *>(Flags));
}
// The transmit and receive slots carry a status word the module does not fill; the confirm
// time-out is the number of polls; the whole-frame flag is the receive status.
AdlStatus TransmitSlot(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t *TransmitStatus) {
  (void)TransmitStatus;
  return AdlPeltoTransmitData(Handle, Queue, Buffer, Length);
}
AdlStatus TransmitAndConfirmSlot(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t Polls,
                                 uint32_t *TransmitStatus) {
  (void)TransmitStatus;
  return AdlPeltoTransmitDataAndConfirm(Handle, Queue, Buffer, Length, Polls);
}
AdlStatus ReceiveSlot(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t *Length, uint32_t *ReceiveStatus) {
  return AdlPeltoReceiveData(Handle, Queue, Buffer, Length, ReceiveStatus);
}
AdlStatus LoadPacketsSlot(AdlAdapterHandle *Handle, uint32_t Queue, void *Buffer, uint32_t Length, uint32_t PacketSize,
                          uint32_t *PacketCount) {
  return AdlPeltoLoadPackets(Handle, Queue, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Buffer)), Length,
                             PacketSize, PacketCount);
}
AdlStatus SetPauseTimeSlot(AdlAdapterHandle *Handle, uint32_t PauseTime) {
  return AdlPeltoSetFlowControlPauseTime(Handle, static_cast<uint16_t>(PauseTime));
}

// Host copies of a block: the host never changes a block in place.
ADL_PELTO_COMMAND_BLOCK *AllocateBlockCopy() {
  return static_cast<ADL_PELTO_COMMAND_BLOCK *>(AdlOsAllocateMemory(ADL_PELTO_CB_SIZE, __FILE__, __LINE__));
}
void FreeBlockCopy(ADL_PELTO_COMMAND_BLOCK *Copy) { AdlOsFreeMemory(Copy, __FILE__, __LINE__); }

// The first failure of a sequence of steps that all run.
void Keep(AdlStatus *First, AdlStatus Status) {
  if (*First == ADL_SUCCESS) *First = Status;
}

}  // namespace

// ---- Device table and MAC type ----------------------------------------------------------------------

bool _AdlPeltoIsDeviceInTable(uint16_t DeviceId, AdlPeltoDeviceRow *Row) {
  for (const AdlPeltoDeviceRow &Entry : AdlPeltoDeviceTable) {
    if (Entry.DeviceId != DeviceId) continue;
    if (Row != nullptr) *Row = Entry;
    return true;
  }
  return false;
}

bool _AdlPeltoIsDeviceSupported(const uint8_t *Configuration) {
  if (Configuration == nullptr) return false;
  return ConfigurationWord(Configuration, kVendorOffset) == ADL_PELTO_VENDOR_ID &&
         _AdlPeltoIsDeviceInTable(ConfigurationWord(Configuration, kDeviceOffset), nullptr);
}

// Some PHYs name a later silicon: register 27 bit 15 tells them, and their identifier picks the
// MAC type. Initialise runs this before the operation table exists, so there the read reports
// "Not Implemented" and the table's MAC type stands.
void _AdlPeltoGetMacTypeFromPhy(AdlAdapterHandle *Handle) {
  uint16_t Identifying = 0;
  (void)AdlReadPhyRegister16(Handle, kPhyIdentifyingRegister, &Identifying);
  if ((Identifying & kPhyIdentifyingBit) == 0) return;
  uint32_t PhyId = 0;
  (void)AdlPeltoGetPhyId(Handle, &PhyId);
  switch (PhyId) {
    case ADL_PELTO_PHY_VENDOR_A:
    case ADL_PELTO_PHY_VENDOR_B:
    case kPhyIdRefinedA:
      Handle->MacType = kMacTypeFromPhyA;
      break;
    case kPhyIdRefinedB:
      Handle->MacType = kMacTypeFromPhyB;
      break;
    case kPhyIdRefinedC:
      Handle->MacType = kMacTypeFromPhyC;
      break;
    default:
      break;
  }
}

AdlStatus _AdlPeltoSetMacType(AdlAdapterHandle *Handle) {
  Handle->MacType = 0;
  AdlPeltoDeviceRow Row = {};
  if (_AdlPeltoIsDeviceInTable(Handle->DeviceId, &Row)) {
    Handle->MacType = Row.Class > 0 ? ADL_PELTO_MAC_TYPE_LATER_CLASSES : ADL_PELTO_MAC_TYPE_BASE | Handle->RevisionId;
  }
  _AdlPeltoGetMacTypeFromPhy(Handle);
  return ADL_SUCCESS;
}

// ---- Initialise -----------------------------------------------------------------------------------

AdlStatus _AdlPeltoMapRegisters(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  Handle->RegisterBase = 0;
  Handle->RegisterBasePhysical = AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_MEMORY);
  if (Handle->RegisterBasePhysical != 0) {
    uint32_t Length = ADL_PELTO_REGISTER_WINDOW;
    (void)AdlOsMapPhysicalMemory(&Handle->RegisterBase, Handle->RegisterBasePhysical, &Length);
  }
  _AdlPeltoSetIoBaseAddress(Handle, Device);
  return ADL_SUCCESS;
}

void _AdlPeltoSetIoBaseAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device) {
  Handle->IoBase = static_cast<uint16_t>(AdlGetDeviceBarAddress(Device, 0, ADL_BAR_TYPE_IO));
}

namespace {

// Initialise's rings, link settings and statistics memory, in that order; the first failure ends it.
AdlStatus AllocateOpenResources(AdlAdapterHandle *Adapter) {
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Allocating receive resources\n");
  AdlStatus Status = AdlPeltoAllocateReceiveResources(Adapter, ADL_PELTO_DEFAULT_COUNT_ALL, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "AdlPeltoInitializeAdapter failed to allocate RU resources\n");
    return Status;
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Allocating transmit resources\n");
  Status = AdlPeltoAllocateTransmitResources(Adapter, ADL_PELTO_DEFAULT_COUNT_ALL, 0);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "AdlPeltoInitializeAdapter failed to allocate CU resources\n");
    return Status;
  }
  _AdlPeltoInitLinkSettingsAutoNeg(Adapter);
  Status = _AdlPeltoAllocateStatsMemory(Adapter);
  if (Status != ADL_SUCCESS) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "AdlPeltoInitializeAdapter failed to allocate stats memory\n");
  }
  return Status;
}

}  // namespace

AdlStatus AdlPeltoInitializeAdapter(AdlDeviceLocation Location, const void *DeviceRecord, AdlAdapterHandle **Handle,
                                    uint32_t InitFlags) {
  (void)Location;
  AdlDebugPrint(ADL_PELTO_DEBUG_ENTRY, "%s", "Entering AdlPeltoInitializeAdapter\n");
  if (Handle == nullptr || DeviceRecord == nullptr) return ADL_INVALID_PARAMETER;
  const ADL_DEVICE *Device = static_cast<const ADL_DEVICE *>(DeviceRecord);
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "  DeviceInfo      = %p\n", DeviceRecord);
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "  Handle          = %p\n", static_cast<void *>(Handle));
  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "  InitFlags       = 0x%08X\n", static_cast<unsigned>(InitFlags));

  AdlAdapterHandle *Adapter = *Handle;
  if (Adapter == nullptr) return InvalidHandle();

  ADL_PELTO_ADAPTER_INTERFACE *Private = static_cast<ADL_PELTO_ADAPTER_INTERFACE *>(
      AdlOsAllocateMemory(sizeof(ADL_PELTO_ADAPTER_INTERFACE), __FILE__, __LINE__));
  Adapter->AdapterInterface = Private;
  if (Private == nullptr) {
    return _AdlPeltoError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  memset(Private, 0, sizeof(*Private));
  // An open that fails from here on leaves the block (and any mapping) to the caller's release,
  // which reaches it only through this slot: the table proper is filled further down.
  Adapter->Operations.ReleaseAdapter = _AdlPeltoReleaseAdapter;

  (void)_AdlPeltoSetMacType(Adapter);
  if (Adapter->MacType == 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Device not supported by Pelto interface\n");
    return _AdlPeltoError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  }

  if (InitFlags & ADL_INIT_PCI_COMMAND) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Setting up PCI command register\n");
    (void)AdlUpdatePciCommandRegister(&Adapter->DeviceLocation, 1);
  }

  (void)_AdlPeltoMapRegisters(Adapter, Device);
  // Flash operations read the EEPROM too (the flash's mode is kept there).
  uint32_t Flags = InitFlags;
  if (Flags & ADL_INIT_FLASH) Flags |= ADL_INIT_EEPROM;
  if (Adapter->RegisterBase == 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "The adapter's registers could not be memory mapped\n");
    return _AdlPeltoError(ADL_ERROR_INITIALIZATION, "Adapter initialization failed");
  }

  (void)_AdlPeltoSetupOperationTable(Adapter, Flags);
  memset(Private->AdlPeltoStatistics, 0, ADL_PELTO_STATISTICS_BYTES);
  _AdlPeltoInitLinkSettings(Adapter);

  if (Flags & ADL_INIT_EEPROM) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Getting EEPROM size (several EEPROM bit-clocks)\n");
    uint32_t Size = 0;
    (void)AdlPeltoGetEepromSize(Adapter, &Size);
    Private->EepromSize = static_cast<uint16_t>(Size);
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "Adapter has %d word EEPROM.\n", static_cast<int>(Size));
  }

  if (Flags & ADL_INIT_FLASH) {
    AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "%s", "Detecting and mapping Flash ROM...\n");
    (void)_AdlPeltoDetectFlash(Adapter, Device);
    (void)_AdlPeltoMapAndIdFlash(Adapter);
  }

  AdlDebugPrint(ADL_PELTO_DEBUG_INIT, "Memory BAR = 0x%llX, I/O BAR = 0x%X, Flash BAR = 0x%llX\n",
                static_cast<unsigned long long>(Adapter->RegisterBasePhysical), static_cast<unsigned>(Adapter->IoBase),
                static_cast<unsigned long long>(Adapter->FlashInfo.FlashBarPhysicalAddress));

  if (InitFlags & ADL_INIT_FULL) {
    AdlStatus Status = AllocateOpenResources(Adapter);
    if (Status != ADL_SUCCESS) {
      // The library drops the adapter's DMA path as soon as an open fails, before the caller's
      // release can run: what this open took goes back now, while it still can.
      (void)AdlPeltoFreeTransmitResources(Adapter);
      (void)AdlPeltoFreeReceiveResources(Adapter);
      _AdlPeltoFreeStatsMemory(Adapter);
      return Status;
    }
  }

  uint32_t MaxBuffer = AdlOsGetMaxBufferSize();
  Adapter->MaxPacketSize = MaxBuffer < ADL_PELTO_MAX_FRAME ? MaxBuffer : ADL_PELTO_MAX_FRAME;
  return ADL_SUCCESS;
}

// ---- Register access ----------------------------------------------------------------------------

AdlStatus AdlPeltoReadMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadMemory32(Handle, Handle->RegisterBase + Offset);
  return Status;
}
AdlStatus AdlPeltoReadMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadMemory16(Handle, Handle->RegisterBase + Offset);
  return Status;
}
AdlStatus AdlPeltoReadMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadMemory8(Handle, Handle->RegisterBase + Offset);
  return Status;
}
AdlStatus AdlPeltoWriteMacRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteMemory32(Handle, Handle->RegisterBase + Offset, Value);
  return Status;
}
AdlStatus AdlPeltoWriteMacRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteMemory16(Handle, Handle->RegisterBase + Offset, Value);
  return Status;
}
AdlStatus AdlPeltoWriteMacRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  AdlStatus Status = CheckMemoryPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteMemory8(Handle, Handle->RegisterBase + Offset, Value);
  return Status;
}

AdlStatus AdlPeltoReadIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadIoPort32(Handle, Port(Handle, Offset));
  return Status;
}
AdlStatus AdlPeltoReadIoRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadIoPort16(Handle, Port(Handle, Offset));
  return Status;
}
AdlStatus AdlPeltoReadIoRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, Value, true);
  if (Status == ADL_SUCCESS) *Value = AdlReadIoPort8(Handle, Port(Handle, Offset));
  return Status;
}
AdlStatus AdlPeltoWriteIoRegister32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteIoPort32(Handle, Port(Handle, Offset), Value);
  return Status;
}
AdlStatus AdlPeltoWriteIoRegister16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteIoPort16(Handle, Port(Handle, Offset), Value);
  return Status;
}
AdlStatus AdlPeltoWriteIoRegister8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  AdlStatus Status = CheckIoPath(Handle, Offset, nullptr, false);
  if (Status == ADL_SUCCESS) (void)AdlWriteIoPort8(Handle, Port(Handle, Offset), Value);
  return Status;
}

uint64_t AdlPeltoGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  if (Physical != nullptr) *Physical = 0;
  if (!Valid(Handle)) return 0;
  if (Physical != nullptr) *Physical = Handle->RegisterBasePhysical;
  return Handle->RegisterBase;
}

uint16_t AdlPeltoGetIoBaseAddress(AdlAdapterHandle *Handle) { return Handle == nullptr ? 0 : Handle->IoBase; }

uint32_t AdlPeltoGetModuleId(AdlAdapterHandle *Handle) {
  (void)Handle;
  return ADL_PELTO_MODULE_ID;
}

// ---- Operation table ----------------------------------------------------------------------------

AdlStatus _AdlPeltoSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.InitializeAdapter = InitializeSlot;
  Ops.ReleaseAdapter = _AdlPeltoReleaseAdapter;
  Ops.StartAdapter = AdlPeltoStartAdapter;
  Ops.StopAdapter = AdlPeltoStopAdapter;
  Ops.ResetAdapter = AdlPeltoResetAdapter;
  Ops.SetRegisterAccessMethod = AdlPeltoSetRegisterAccessMethod;
  Ops.SetAdapterLed = AdlPeltoSetAdapterLed;
  Ops.GetRegisterSetAddress = AdlPeltoGetRegisterSetAddress;
  if (Flags & kIoRegisterPath) {
    Ops.ReadMacRegister32 = AdlPeltoReadIoRegister32;
    Ops.ReadMacRegister16 = AdlPeltoReadIoRegister16;
    Ops.ReadMacRegister8 = AdlPeltoReadIoRegister8;
    Ops.WriteMacRegister32 = AdlPeltoWriteIoRegister32;
    Ops.WriteMacRegister16 = AdlPeltoWriteIoRegister16;
    Ops.WriteMacRegister8 = AdlPeltoWriteIoRegister8;
  } else {
    Ops.ReadMacRegister32 = AdlPeltoReadMacRegister32;
    Ops.ReadMacRegister16 = AdlPeltoReadMacRegister16;
    Ops.ReadMacRegister8 = AdlPeltoReadMacRegister8;
    Ops.WriteMacRegister32 = AdlPeltoWriteMacRegister32;
    Ops.WriteMacRegister16 = AdlPeltoWriteMacRegister16;
    Ops.WriteMacRegister8 = AdlPeltoWriteMacRegister8;
  }
  Ops.GetIoBaseAddress = AdlPeltoGetIoBaseAddress;
  Ops.GetPhyAddress = AdlPeltoGetPhyAddress;
  Ops.GetPhyId = AdlPeltoGetPhyId;
  Ops.ReadPhyRegister16 = AdlPeltoReadPhyRegister16;
  Ops.ReadPhyRegister16Ex = AdlReadPhyRegisterPaged;
  Ops.WritePhyRegister16 = AdlPeltoWritePhyRegister16;
  Ops.WritePhyRegister16Ex = AdlWritePhyRegisterPaged;
  Ops.AllocateTransmitResources = AdlPeltoAllocateTransmitResources;
  Ops.AllocateReceiveResources = AdlPeltoAllocateReceiveResources;
  Ops.FreeTransmitResources = AdlPeltoFreeTransmitResources;
  Ops.FreeReceiveResources = AdlPeltoFreeReceiveResources;
  Ops.SetTransmitUnit = AdlPeltoSetTransmitUnit;
  Ops.SetReceiveUnit = AdlPeltoSetReceiveUnit;
  Ops.SetInterrupts = AdlPeltoSetInterrupts;
  Ops.TransmitDataOnQueue = TransmitSlot;
  Ops.TransmitDataAndConfirmOnQueue = TransmitAndConfirmSlot;
  Ops.ReceiveDataOnQueue = ReceiveSlot;
  Ops.GetTransmitResourceCountOnQueue = AdlPeltoGetTransmitResourceCount;
  Ops.GetReceiveResourceCountOnQueue = AdlPeltoGetReceiveResourceCount;
  Ops.ResetLink = AdlPeltoResetLink;
  Ops.GetLinkState = AdlPeltoGetLinkState;
  Ops.GetLinkSettings = AdlPeltoGetLinkSettings;
  Ops.GetFlowControlPauseTime = AdlPeltoGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = SetPauseTimeSlot;
  Ops.GetSupportedSpeeds = AdlPeltoGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = AdlPeltoHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = AdlPeltoReadAdapterMacAddress;
  Ops.GetEepromSize = AdlPeltoGetEepromSize;
  Ops.ReadEeprom16 = AdlPeltoReadEeprom16;
  Ops.WriteEeprom16 = AdlPeltoWriteEeprom16;
  Ops.UpdateEepromChecksum = AdlPeltoUpdateEepromChecksum;
  Ops.CalculateEepromChecksum = AdlPeltoCalculateEepromChecksum;
  Ops.EvaluateManageabilityCrcs = AdlPeltoEvaluateManageabilityCrcs;
  Ops.GetManageabilityCrcType = AdlPeltoGetManageabilityCrcType;
  Ops.WriteEepromImage = AdlPeltoWriteEepromImage;
  Ops.WriteEepromImageToBuffer = _AdlGenericWriteEepromImageToBuffer;
  Ops.ReadFlash32 = _AdlReadFlashBar32;
  Ops.ReadFlash16 = _AdlReadFlashBar16;
  Ops.ReadFlash8 = _AdlReadFlashBar8;
  Ops.EnableFlashWrites = AdlPeltoEnableFlashWrites;
  Ops.DisableFlashWrites = AdlPeltoDisableFlashWrites;
  Ops.WriteFlash32 = _AdlWriteFlashBar32;
  Ops.WriteFlash16 = _AdlWriteFlashBar16;
  Ops.WriteFlash8 = _AdlWriteFlashBar8;
  Ops.EraseEntireFlashImage = _AdlGenericEraseFlash;
  Ops.WriteFlashImage = AdlGenericWriteFlashImage;
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
  Ops.GetStatistics = AdlPeltoGetStatistics;
  Ops.ClearStatistics = AdlPeltoClearStatistics;
  Ops.UpdatePacketCounts = AdlPeltoUpdatePacketCounts;
  Ops.GetCrcErrorCount = AdlPeltoGetCrcErrorCount;
  Ops.GetMediaType = AdlPeltoGetMediaType;
  Ops.GetRxQueueStructure = AdlPeltoGetRxQueueStructure;
  Ops.GetTxQueueStructure = AdlPeltoGetTxQueueStructure;
  Ops.GetTxDescriptorCount = AdlPeltoGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = AdlPeltoGetRxDescriptorCount;
  // The loader only places packets in the ring; the sender sends what was loaded.
  Ops.LoadPackets = LoadPacketsSlot;
  Ops.TransmitPackets = AdlPeltoTransmitPackets;
  Ops.SetupOperationTable = SetupOperationTableSlot;
  Ops.GetConfigurationByteMap = AdlPeltoGetConfigurationByteMap;
  Ops.SetConfigurationByteMap = _AdlPeltoSetConfigurationByteMap;
  Ops.GetModuleId = AdlPeltoGetModuleId;
  Ops.GetEepromVersionString = AdlPeltoGetEepromVersionString;
  Ops.GetRxQueueStructureOnQueue = nullptr;
  Ops.GetTxQueueStructureOnQueue = nullptr;
  Ops.GetFirmwareVersion = nullptr;
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t Type, uint32_t Kind) {
  (void)Kind;
  if (!Valid(Handle)) return InvalidHandle();
  return _AdlPeltoSetupOperationTable(Handle, Type == kAccessTypeIoPort ? kIoRegisterPath : 0);
}

// ---- Lifecycle ----------------------------------------------------------------------------------

AdlStatus _AdlPeltoResetHardware(AdlAdapterHandle *Handle) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Resetting the hardware\n");
  uint32_t PhyId = 0;
  (void)AdlPeltoGetPhyId(Handle, &PhyId);
  if (IsVendorRegisterPhy(PhyId)) {
    uint8_t Control = 0;
    (void)AdlReadMacRegister8(Handle, CsrGeneralControl, &Control);
    (void)AdlWriteMacRegister8(Handle, CsrGeneralControl, Control | ADL_PELTO_GENERAL_CONTROL_PHY_RESET);
    (void)AdlOsDelayMilliseconds(kPhyResetPulseMs);
    (void)AdlWriteMacRegister8(Handle, CsrGeneralControl,
                               static_cast<uint8_t>(Control & ~ADL_PELTO_GENERAL_CONTROL_PHY_RESET));
    (void)AdlOsDelayMilliseconds(kPhyResetPulseMs);
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Resetting the PHY\n");
  (void)AdlWritePhyRegister16(Handle, kPhyControl, kPhyResetAndAutoneg);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Put CU and RU into selective reset\n");
  (void)AdlWriteMacRegister32(Handle, CsrPort, ADL_PELTO_PORT_SELECTIVE_RESET);
  (void)AdlOsDelayMicroseconds(kPortSettleUs);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Write the software reset port command to CSR register\n");
  (void)AdlWriteMacRegister32(Handle, CsrPort, ADL_PELTO_PORT_SOFTWARE_RESET);
  (void)AdlOsDelayMicroseconds(kPortSettleUs);
  // Pointer 0 leaves the general pointer as it is: the bases load what the reset left there.
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Issue CUC load base and RUC load base commands\n");
  (void)_AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_LOAD_BASE, 0);
  (void)_AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_RU_LOAD_BASE, 0);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Setup MDI/MDI-X mode\n");
  _AdlPeltoSetupMdix(Handle);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Mask off interrupts - they were enabled after reset\n");
  (void)AdlPeltoSetInterrupts(Handle, 0);
  Private->CurrentLoopbackMode = 0;
  Private->HardwareResetDone = 1;
  // The software reset made the controller forget where its statistics go.
  (void)_AdlPeltoLoadStatsAddress(Handle);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoStartAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_PELTO_DEBUG_ENTRY | ADL_PELTO_DEBUG_START, "%s", "Entering AdlPeltoStartAdapter\n");
  if (!Valid(Handle)) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->AdapterStarted == 1) return ADL_SUCCESS;

  _AdlPeltoSetDefaultConfigurationByteMap(Handle);
  if (Private->HardwareResetDone == 0) (void)_AdlPeltoResetHardware(Handle);
  // A stop made just before leaves the command unit finishing its end-of-list block, and the unit
  // reads a block's command as it completes it: linked again under it, the ring would put a blank
  // block there and the unit would run on around the ring instead of going idle, while only an
  // idle unit takes the first block. So the start waits for the unit before it links the rings;
  // one that never goes idle ends the start in a time-out, its ring left as the unit has it. A
  // unit already running the module's list is suspended on it and takes the blocks that follow.
  AdlStatus Status = ADL_SUCCESS;
  if (Private->CommandUnitRunning != 1 && !WaitForCommandUnitIdle(Handle)) {
    Status = _AdlPeltoError(ADL_PELTO_ERROR_TIMEOUT, "Timeout Error");
  } else {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Setup transmit and receive structures\n");
    // Rings left unlinked would send the units to address 0: such a start stops here, not
    // started, and the next start links them again.
    Status = _AdlPeltoSetupTransmitStructures(Handle);
    if (Status == ADL_SUCCESS) Status = _AdlPeltoSetupReceiveStructures(Handle);
    if (Status != ADL_SUCCESS) return Status;
  }

  uint8_t Mac[kStationAddressBytes] = {};
  if (Status == ADL_SUCCESS && _AdlPeltoGetCuStatus(Handle) == ADL_PELTO_CU_IDLE) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Command unit is idle, issue first CB\n");
    Status = _AdlPeltoIssueFirstCb(Handle);
    if (Status != ADL_SUCCESS) AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "_AdlPeltoIssueFirstCb failed.\n");
  }
  if (Status == ADL_SUCCESS) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Reading MAC address\n");
    Status = AdlReadAdapterMacAddress(Handle, Mac);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "AdlPeltoStartAdapter: AdlReadAdapterMacAddress failed.\n");
    }
  }
  if (Status == ADL_SUCCESS) {
    Status = _AdlPeltoExecuteCb(Handle, Mac, sizeof(Mac), _AdlPeltoFillAddressSetupCb);
    if (Status != ADL_SUCCESS) {
      AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "_AdlPeltoSetupMacAddress failed.\n");
    } else {
      Status = _AdlPeltoExecuteCb(Handle, Private->ConfigurationByteMap, ADL_PELTO_MAP_SIZE, _AdlPeltoFillConfigureCb);
    }
  }
  Private->AdapterStarted = 1;
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Clearing adapter stats\n");
  (void)AdlPeltoClearStatistics(Handle);
  return Status;
}

AdlStatus AdlPeltoStopAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_PELTO_DEBUG_ENTRY | ADL_PELTO_DEBUG_START, "%s", "Entering AdlPeltoStopAdapter\n");
  if (!Valid(Handle)) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Updating stats one last time\n");
  (void)AdlPeltoUpdatePacketCounts(Handle, 1, 1);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Disabling transmitter, receiver, and interrupts\n");
  // A unit that was running and could not be turned off is reported: the command unit stays
  // suspended rather than idle, and the next start would find it so. A command unit that was
  // not running has nothing to turn off, whatever its disable answers.
  const bool CommandUnitWasRunning = Private->CommandUnitRunning == 1;
  AdlStatus Status = AdlPeltoSetReceiveUnit(Handle, 0);
  const AdlStatus TransmitOff = AdlPeltoSetTransmitUnit(Handle, 0);
  if (Status == ADL_SUCCESS && CommandUnitWasRunning) Status = TransmitOff;
  (void)AdlPeltoSetInterrupts(Handle, 0);
  Private->AdapterStarted = 0;
  Private->ReceiveUnitRunning = 0;
  Private->CommandUnitRunning = 0;
  return Status;
}

// Every step runs, as a reset must; the first step that fails gives the answer.
AdlStatus AdlPeltoResetAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_PELTO_DEBUG_ENTRY | ADL_PELTO_DEBUG_START, "%s", "Entering AdlPeltoResetAdapter\n");
  if (!Valid(Handle)) return InvalidHandle();
  AdlStatus First = ADL_SUCCESS;
  Keep(&First, AdlPeltoStopAdapter(Handle));
  Keep(&First, _AdlPeltoResetHardware(Handle));
  _AdlPeltoFreeStatsMemory(Handle);
  Keep(&First, _AdlPeltoAllocateStatsMemory(Handle));
  Keep(&First, AdlPeltoStartAdapter(Handle));
  Keep(&First, AdlPeltoSetInterrupts(Handle, 0));
  return First;
}

AdlStatus _AdlPeltoReleaseAdapter(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "_AdlPeltoReleaseAdapter: Begin ");
  if (Valid(Handle)) {
    if (Handle->InitFlags & ADL_INIT_FULL) {
      AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Reset the PHY\n");
      (void)AdlWritePhyRegister16(Handle, kPhyControl, kPhyReset);
      AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Stopping the adapter\n");
      (void)AdlPeltoStopAdapter(Handle);
    }
    // A unit still working on a block writes its status into the ring after the ring has gone
    // back to the pool: a selective reset stops both units before their memory is freed.
    AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Put CU and RU into selective reset\n");
    (void)AdlWriteMacRegister32(Handle, CsrPort, ADL_PELTO_PORT_SELECTIVE_RESET);
    (void)AdlOsDelayMicroseconds(kPortSettleUs);
    AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Freeing tx/rx resources\n");
    (void)AdlPeltoFreeTransmitResources(Handle);
    (void)AdlPeltoFreeReceiveResources(Handle);
    AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Freeing stats memory\n");
    _AdlPeltoFreeStatsMemory(Handle);

    AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "Unmapping register set and flash\n");
    if (Handle->RegisterBase != 0) {
      (void)AdlOsUnmapPhysicalMemory(Handle->RegisterBase, Handle->RegisterBasePhysical, ADL_PELTO_REGISTER_WINDOW);
    }
    AdlFlashInfo &Flash = Handle->FlashInfo;
    if (Flash.FlashBarMapping != nullptr) {
      (void)AdlOsUnmapPhysicalMemory(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Flash.FlashBarMapping)),
                                     Flash.FlashBarPhysicalAddress,
                                     Flash.FlashSize);
    }
    // The expansion ROM goes back to what it was only when this module enabled it.
    if (Flash.ExpansionRomEnabled) {
      (void)AdlOsWritePciConfig32(Handle->DeviceLocation, kExpansionRomDword,
                                  Flash.SavedExpansionRomBar & ~kExpansionRomEnable);
    }
    AdlOsFreeMemory(Handle->AdapterInterface, __FILE__, __LINE__);
    Handle->AdapterInterface = nullptr;
  }
  AdlDebugPrint(ADL_PELTO_DEBUG_RELEASE, "%s", "_AdlPeltoReleaseAdapter: End ");
  return ADL_SUCCESS;
}

bool _AdlPeltoMatchesSiliconList(AdlAdapterHandle *Handle) {
  if (Handle->DeviceId == kSiliconDeviceB) return true;
  return Handle->DeviceId == kSiliconDevice &&
         (Handle->RevisionId == kSiliconRevisionA || Handle->RevisionId == kSiliconRevisionB) &&
         Handle->SubsystemId != kSiliconExcludedA && Handle->SubsystemId != kSiliconExcludedB;
}

// ---- Command unit -------------------------------------------------------------------------------

AdlStatus _AdlPeltoIssueCsrCommand(AdlAdapterHandle *Handle, uint8_t Command, uint32_t Pointer) {
  bool Accepted = false;
  for (uint32_t Poll = 0; Poll < kCommandPolls && !Accepted; ++Poll) {
    uint8_t Pending = 0xFF;
    (void)AdlReadMacRegister8(Handle, CsrCommand, &Pending);
    Accepted = Pending == 0;
    if (!Accepted) (void)AdlOsDelayMicroseconds(kCommandPollUs);
  }
  if (!Accepted) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Command failed and timed out (this should not happen)\n");
    return _AdlPeltoError(ADL_PELTO_ERROR_TIMEOUT, "Timeout Error");
  }
  if (Pointer != 0) (void)AdlWriteMacRegister32(Handle, CsrGeneralPointer, Pointer);
  (void)AdlWriteMacRegister8(Handle, CsrCommand, Command);
  return ADL_SUCCESS;
}

uint8_t _AdlPeltoGetCuStatus(AdlAdapterHandle *Handle) {
  uint8_t Status = 0;
  (void)AdlReadMacRegister8(Handle, CsrStatus, &Status);
  return Status & ADL_PELTO_CU_STATUS_MASK;
}

// The list runs suspend and resume: the newest block always carries the suspend bit, so the unit
// stops after it. The new block is written with its suspend bit before the previous block loses
// its own, so the unit never runs past the last valid block.
AdlStatus _AdlPeltoExecuteCb(AdlAdapterHandle *Handle, const void *Data, uint32_t Length, AdlPeltoFillCb Fill) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Private->CommandUnitRunning != 1) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "%s", "_AdlPeltoExecuteCb: Command issued when cmd unit not running\n");
    return _AdlPeltoError(ADL_ADAPTER_START_REQUIRED, "Adapter start required for this operation");
  }
  const bool Transmitting = Fill == _AdlPeltoFillTransmitCb;
  const uint32_t Needed = Transmitting ? kTransmitBlockNeeds : kBlockNeeds;
  uint32_t Count = 0;
  (void)AdlPeltoGetTransmitResourceCount(Handle, 0, &Count);
  if (Count <= Needed) {
    if (!Transmitting) {
      AdlDebugPrint(ADL_PELTO_DEBUG_RING, "_AdlPeltoExecuteCb: No resources - ResourceCount = %d\n",
                    static_cast<int>(Count));
    }
    return _AdlPeltoError(ADL_PELTO_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  ADL_PELTO_COMMAND_BLOCK *New = AllocateBlockCopy();
  ADL_PELTO_COMMAND_BLOCK *Previous = AllocateBlockCopy();
  if (New == nullptr || Previous == nullptr) {
    FreeBlockCopy(New);
    FreeBlockCopy(Previous);
    return _AdlPeltoError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  }
  // Both host copies are still taken, so a pool with no room answers as it always has, but a
  // block no longer goes through one whole: the unit is suspended on the previous block and does
  // not read the new one until the resume, so the new block is filled where it lies, and of the
  // previous one only the 8-byte header that holds Cmd goes out and back. What the unit finds is
  // what the whole copies gave it, in the same order: the new block, suspend bit set, is complete
  // before the previous block loses its suspend bit.
  AdlPeltoCbNode *Node = Private->CbToSend;
  Node->ByteCount = 0;
  // The block goes to the controller with no completion of its own yet: a unit that ran over it
  // while it was blank (a resume taken late moves it on past its suspend point) left one there,
  // and a confirmation would take that for this block's.
  Node->Virtual->Stat = 0;
  (void)Fill(Handle, Node->Virtual, Data, Length);
  Node->Virtual->Cmd |= ADL_PELTO_CMD_SUSPEND;

  memcpy(Previous, Node->Previous->Virtual, kBlockHeaderBytes);
  Previous->Cmd &= static_cast<uint16_t>(~ADL_PELTO_CMD_SUSPEND);
  memcpy(Node->Previous->Virtual, Previous, kBlockHeaderBytes);

  AdlStatus Status = _AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_RESUME, 0);
  Private->CbToSend = Node->Next;
  FreeBlockCopy(New);
  FreeBlockCopy(Previous);
  return Status;
}

AdlStatus _AdlPeltoFillAddressSetupCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                      uint32_t Length) {
  if (!Valid(Handle)) return InvalidHandle();
  Block->Cmd = ADL_PELTO_CMD_ADDRESS_SETUP;
  if (Length > ADL_PELTO_CB_PARAMETERS) Length = ADL_PELTO_CB_PARAMETERS;
  if (Data != nullptr) memcpy(Block->Parameters, Data, Length);
  return ADL_SUCCESS;
}

AdlStatus _AdlPeltoFillConfigureCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                   uint32_t Length) {
  (void)Data;
  (void)Length;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  Block->Cmd = ADL_PELTO_CMD_CONFIGURE;
  memcpy(Block->Parameters, Private->ConfigurationByteMap, ADL_PELTO_MAP_SIZE);
  Private->PauseTime = static_cast<uint16_t>(Private->ConfigurationByteMap[ADL_PELTO_MAP_PAUSE_LOW] |
                                             Private->ConfigurationByteMap[ADL_PELTO_MAP_PAUSE_HIGH] << 8);
  return ADL_SUCCESS;
}

AdlStatus _AdlPeltoFillSuspendCb(AdlAdapterHandle *Handle, ADL_PELTO_COMMAND_BLOCK *Block, const void *Data,
                                 uint32_t Length) {
  (void)Handle;
  (void)Data;
  (void)Length;
  Block->Cmd = ADL_PELTO_CMD_END_OF_LIST;
  return ADL_SUCCESS;
}

// The unit is idle: a suspended no-operation block starts it.
AdlStatus _AdlPeltoIssueFirstCb(AdlAdapterHandle *Handle) {
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  uint32_t Count = 0;
  if (Private != nullptr && Private->CbToSend != nullptr) (void)AdlPeltoGetTransmitResourceCount(Handle, 0, &Count);
  if (Count < kFirstBlockNeeds) {
    AdlDebugPrint(ADL_PELTO_DEBUG_RING, "_AdlPeltoExecuteCb: ResourceCount = %d\n", static_cast<int>(Count));
    return _AdlPeltoError(ADL_PELTO_ERROR_RESOURCE_UNAVAILABLE, "Resource is unavailable");
  }
  // Only an idle unit takes a start: one turned off just before is still finishing its
  // end-of-list block and would ignore it. The reclaim above stops short of that block and the
  // first block goes past it, so nothing here changes what the unit finishes and the wait ends;
  // one that never goes idle is answered the time-out, the ring as it was.
  if (!WaitForCommandUnitIdle(Handle)) return _AdlPeltoError(ADL_PELTO_ERROR_TIMEOUT, "Timeout Error");
  ADL_PELTO_COMMAND_BLOCK *Copy = AllocateBlockCopy();
  if (Copy == nullptr) return _AdlPeltoError(ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
  AdlPeltoCbNode *Node = Private->CbToSend;
  memcpy(Copy, Node->Virtual, ADL_PELTO_CB_SIZE);
  Copy->Cmd = ADL_PELTO_CMD_SUSPEND;
  memcpy(Node->Virtual, Copy, ADL_PELTO_CB_SIZE);
  FreeBlockCopy(Copy);
  // A start the controller never took leaves the unit idle, and an idle unit ignores the resumes
  // that follow without their issue failing: the time-out is the only sign of it.
  const AdlStatus Status =
      _AdlPeltoIssueCsrCommand(Handle, ADL_PELTO_CU_START, static_cast<uint32_t>(Node->Physical));
  if (Status != ADL_SUCCESS) return Status;
  Private->CbToSend = Node->Next;
  Private->CommandUnitRunning = 1;
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoSetTransmitUnit(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return ADL_SUCCESS;
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  if (Enable == 1 && Private->CommandUnitRunning != 1) {
    if (Private->AdapterStarted == 0) {
      AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "AdlPeltoSetTransmitUnit: WARNING!!! AdapterStarted is FALSE!\n");
    }
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Enabling the command unit!\n");
    return _AdlPeltoIssueFirstCb(Handle);
  }
  if (Enable == 0) {
    AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "Disabling the command unit!\n");
    AdlStatus Status = _AdlPeltoExecuteCb(Handle, nullptr, 0, _AdlPeltoFillSuspendCb);
    Private->CommandUnitRunning = 0;
    return Status;
  }
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!Valid(Handle)) return InvalidHandle();
  uint8_t Mask = 0;
  (void)AdlReadMacRegister8(Handle, CsrInterruptMask, &Mask);
  if (Enable == 1) {
    Mask = static_cast<uint8_t>(Mask & ~ADL_PELTO_INTERRUPTS_MASKED);
  } else {
    Mask = static_cast<uint8_t>(Mask | ADL_PELTO_INTERRUPTS_MASKED);
  }
  (void)AdlWriteMacRegister8(Handle, CsrInterruptMask, Mask);
  return ADL_SUCCESS;
}

// ---- Configuration byte map ---------------------------------------------------------------------

AdlStatus _AdlPeltoSetConfigurationByteMap(AdlAdapterHandle *Handle, void *Map, uint32_t *Length) {
  if (!Valid(Handle)) return InvalidHandle();
  if (Length == nullptr) return ADL_INVALID_PARAMETER;
  if (*Length < ADL_PELTO_MAP_SIZE) {
    *Length = ADL_PELTO_MAP_SIZE;
    return _AdlPeltoError(ADL_PELTO_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  if (Map == nullptr) return InvalidHandle();
  ADL_PELTO_ADAPTER_INTERFACE *Private = _AdlPeltoInterface(Handle);
  memcpy(Private->ConfigurationByteMap, Map, ADL_PELTO_MAP_SIZE);
  AdlDebugPrint(ADL_PELTO_DEBUG_START, "%s", "_AdlPeltoSetConfigurationByteMap: issuing configure command\n");
  return _AdlPeltoExecuteCb(Handle, Private->ConfigurationByteMap, ADL_PELTO_MAP_SIZE, _AdlPeltoFillConfigureCb);
}

AdlStatus AdlPeltoGetConfigurationByteMap(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Length) {
  if (!Valid(Handle)) return InvalidHandle();
  if (Length == nullptr) return ADL_INVALID_PARAMETER;
  if (*Length < ADL_PELTO_MAP_SIZE) {
    *Length = ADL_PELTO_MAP_SIZE;
    return _AdlPeltoError(ADL_PELTO_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  }
  if (Buffer == nullptr) return InvalidHandle();
  memcpy(Buffer, _AdlPeltoInterface(Handle)->ConfigurationByteMap, ADL_PELTO_MAP_SIZE);
  return ADL_SUCCESS;
}

void _AdlPeltoSetDefaultConfigurationByteMap(AdlAdapterHandle *Handle) {
  uint8_t *Map = _AdlPeltoInterface(Handle)->ConfigurationByteMap;
  memset(Map, 0, ADL_PELTO_MAP_SIZE);
  memcpy(Map, kDefaultMap, ADL_PELTO_MAP_SIZE);
  Map[ADL_PELTO_MAP_BYTE_COUNT] =
      Handle->MacType < ADL_PELTO_MAC_TYPE_24_BYTE_MAP ? ADL_PELTO_MAP_BYTE_COUNT_22 : ADL_PELTO_MAP_BYTE_COUNT_24;
}

void _AdlPeltoPrintConfigurationByteMap(AdlAdapterHandle *Handle) {
  if ((AdlDebugGetMask() & ADL_PELTO_DEBUG_MAP) == 0) return;
  AdlDebugPrint(ADL_PELTO_DEBUG_MAP, "%s", "Printing configuration byte map\n");
  const uint8_t *Map = _AdlPeltoInterface(Handle)->ConfigurationByteMap;
  for (uint32_t Row = 0; Row < ADL_PELTO_MAP_SIZE; Row += kMapRowBytes) {
    char Line[kMapLineSize];
    int Used = snprintf(Line, sizeof(Line), "0x%02X: ", static_cast<unsigned>(Row));
    for (uint32_t Byte = Row; Byte < Row + kMapRowBytes; ++Byte) {
      Used += snprintf(Line + Used, sizeof(Line) - static_cast<size_t>(Used), "%02X ", static_cast<unsigned>(Map[Byte]));
    }
    AdlDebugPrint(ADL_PELTO_DEBUG_MAP, "%s\n", Line);
  }
}

// ---- Spare routines -----------------------------------------------------------------------------

namespace {

// General control bit 2 changes only while the command unit is idle.
void SetGeneralControlBit2(AdlAdapterHandle *Handle, bool Set) {
  uint8_t Control = 0;
  (void)AdlReadMacRegister8(Handle, CsrGeneralControl, &Control);
  if (((Control & ADL_PELTO_GENERAL_CONTROL_BIT2) != 0) == Set) return;
  (void)WaitForCommandUnitIdle(Handle);
  uint8_t Value = Set ? static_cast<uint8_t>(Control | ADL_PELTO_GENERAL_CONTROL_BIT2)
                      : static_cast<uint8_t>(Control & ~ADL_PELTO_GENERAL_CONTROL_BIT2);
  (void)AdlWriteMacRegister8(Handle, CsrGeneralControl, Value);
}

}  // namespace

void _AdlPeltoSetGeneralControlBit2(AdlAdapterHandle *Handle) { SetGeneralControlBit2(Handle, true); }
void _AdlPeltoClearGeneralControlBit2(AdlAdapterHandle *Handle) { SetGeneralControlBit2(Handle, false); }

bool _AdlPeltoWaitGeneralStatusBit6(AdlAdapterHandle *Handle) {
  for (uint32_t Poll = 0; Poll < kGeneralStatusPolls; ++Poll) {
    uint8_t Status = 0;
    (void)AdlReadMacRegister8(Handle, CsrGeneralStatus, &Status);
    if (Status & ADL_PELTO_GENERAL_STATUS_BIT6) return true;
    (void)AdlOsDelayMicroseconds(kGeneralStatusPollUs);
  }
  return false;
}

bool _AdlPeltoIsStatusAckSet(AdlAdapterHandle *Handle) {
  (void)AdlOsDelayMicroseconds(kStatusAckWaitUs);
  uint8_t Ack = 0;
  (void)AdlReadMacRegister8(Handle, CsrStatusAck, &Ack);
  return Ack != 0;
}

// ---- PHY access ---------------------------------------------------------------------------------

uint16_t _AdlPeltoMdioCtrl(AdlAdapterHandle *Handle, uint32_t PhyAddress, uint32_t Opcode, uint32_t Register,
                           uint32_t Data) {
  (void)AdlWriteMacRegister32(Handle, CsrMdiControl,
                              (Data & kMdiDataMask) | Register << kMdiRegisterShift | PhyAddress << kMdiAddressShift |
                                  Opcode);
  uint32_t Control = 0;
  bool Ready = false;
  for (uint32_t Poll = 0; Poll < kMdiPolls && !Ready; ++Poll) {
    (void)AdlOsDelayMicroseconds(kMdiPollUs);
    (void)AdlReadMacRegister32(Handle, CsrMdiControl, &Control);
    Ready = (Control & ADL_PELTO_MDI_READY) != 0;
  }
  // The operation goes on with what the register holds.
  if (!Ready) AdlDebugPrint(ADL_PELTO_DEBUG_PHY_TIMEOUT, "%s", "_AdlPeltoMdioCtrl: PHY operation timed out!!!\n");
  return static_cast<uint16_t>(Control & kMdiDataMask);
}

AdlStatus AdlPeltoReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value) {
  if (!Valid(Handle) || Value == nullptr) return ADL_INVALID_PARAMETER;
  *Value = _AdlPeltoMdioCtrl(Handle, AdlPeltoGetPhyAddress(Handle), ADL_PELTO_MDI_READ, Register, 0);
  return ADL_SUCCESS;
}

AdlStatus AdlPeltoWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value) {
  if (!Valid(Handle)) return ADL_INVALID_PARAMETER;
  (void)_AdlPeltoMdioCtrl(Handle, AdlPeltoGetPhyAddress(Handle), ADL_PELTO_MDI_WRITE, Register, Value);
  return ADL_SUCCESS;
}

uint32_t AdlPeltoGetPhyAddress(AdlAdapterHandle *Handle) {
  return IsFiberAdapter(Handle) ? kPhyAddressFiber : kPhyAddressCopper;
}

AdlStatus _AdlPeltoReadPhyIdRegisters(AdlAdapterHandle *Handle, uint16_t *High, uint16_t *Low) {
  AdlStatus Status = AdlPeltoReadPhyRegister16(Handle, kPhyIdHigh, High);
  if (Status == ADL_SUCCESS) Status = AdlPeltoReadPhyRegister16(Handle, kPhyIdLow, Low);
  return Status;
}

AdlStatus AdlPeltoGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  if (!Valid(Handle) || PhyId == nullptr) return ADL_INVALID_PARAMETER;
  uint16_t High = 0, Low = 0;
  (void)_AdlPeltoReadPhyIdRegisters(Handle, &High, &Low);
  *PhyId = static_cast<uint32_t>(High) << 16 | Low;
  return ADL_SUCCESS;
}

void _AdlPeltoSetupMdix(AdlAdapterHandle *Handle) {
  if (Handle->RevisionId < kMdixFirstRevision) return;
  uint16_t Word = 0, Mdix = 0;
  (void)AdlReadEeprom16(Handle, kMdixEepromWord, &Word);
  (void)AdlReadPhyRegister16(Handle, kPhyMdix, &Mdix);
  if (Word & kMdixEepromBit) {
    Mdix = static_cast<uint16_t>(Mdix | kPhyMdixBit);
  } else {
    Mdix = static_cast<uint16_t>(Mdix & ~kPhyMdixBit);
  }
  (void)AdlWritePhyRegister16(Handle, kPhyMdix, Mdix);
}

AdlStatus AdlPeltoSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On) {
  if (!Valid(Handle)) return InvalidHandle();
  uint32_t PhyId = 0;
  (void)AdlPeltoGetPhyId(Handle, &PhyId);
  if (IsVendorRegisterPhy(PhyId)) {
    (void)AdlPeltoWritePhyRegister16(Handle, kPhyVendorLed, On != 0 ? kVendorLedOn : kVendorLedOff);
  } else {
    (void)AdlPeltoWritePhyRegister16(Handle, kPhyLed, (On & 1) ? kLedOn : kLedOff);
  }
  return ADL_SUCCESS;
}

uint32_t AdlPeltoGetMediaType(AdlAdapterHandle *Handle) { return IsFiberAdapter(Handle) ? kMediaFiber : kMediaCopper; }

AdlStatus AdlPeltoGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *Speeds) {
  if (Speeds == nullptr) return ADL_INVALID_PARAMETER;
  *Speeds = IsFiberAdapter(Handle) ? kSpeedsFiber : kSpeedsCopper;
  return ADL_SUCCESS;
}

void _AdlPeltoInitLinkSettings(AdlAdapterHandle *Handle) {
  Handle->LinkSettings = {ADL_LINK_SETTINGS_SIZE, 0, kAdvertiseAllTenHundred, 0, ADL_LINK_NO_FORCED_SPEED,
                          ADL_LINK_NO_LOOPBACK, 0};
}

void _AdlPeltoInitLinkSettingsAutoNeg(AdlAdapterHandle *Handle) {
  Handle->LinkSettings = {ADL_LINK_SETTINGS_SIZE, 1, kAdvertiseAllTenHundred, 0, ADL_LINK_NO_FORCED_SPEED,
                          ADL_LINK_NO_LOOPBACK, 0};
}
