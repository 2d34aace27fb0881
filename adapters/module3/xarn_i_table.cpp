// The 10 GbE module's operation table for a physical function: every slot the module serves, in
// the record's order, with the type, device, function and init-flag conditions of each. A fill
// writes each slot it names and leaves every other slot as it was, so a refill with other flags
// changes only what the flags choose (an earlier fill's window check stays). A slot the module
// does not serve stays empty, so the library's own answer for an empty slot holds.
#include "adapters/adl_module.h"
#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_flash.h"
#include "adapters/module3/xarn_i.h"
#include "adapters/module3/xarn_packet_buffer.h"
#include "adapters/module3/xarn_statistics.h"
#include "adapters/module3/xarn_txrx.h"
#include "adapters/module3/xarn_txrx_xvam_rev0.h"
#include "adapters/module3/xarn_virt.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_helpers.h"
#include "src/eeprom_image_verify.h"
#include "src/transmit_pool.h"

namespace {

// Forwards its arguments unchanged to _AdlXarnInitializeAdapter; Handle is a pointer to the
// caller's handle pointer, and the status comes straight from that call.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  return _AdlXarnInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// The slot takes the flags word by pointer.
AdlStatus SetupOperationTableSlot(AdlAdapterHandle *Handle, void *Flags) {
  // The handle is checked before Flags, so a bad handle with null Flags reports the invalid-handle
  // status rather than ADL_INVALID_PARAMETER.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Flags == nullptr) return ADL_INVALID_PARAMETER;
  // Flags must point at a readable 32-bit word. The refill runs on the same handle, so this slot
  // is rewritten too, and only the slots the new flags choose change.
  _AdlXarnSetupOperationTable(Handle, *(const uint32_t *)Flags);
  return ADL_SUCCESS;
}

bool _AdlXarnQueryOffloadBit17(AdlAdapterHandle *Handle) {
  // Answers from the handle's SupportedOffloads word alone, without touching the device: nonzero
  // only when ADL_XARN_OFFLOAD_BIT17 is set there.
  return (Handle->SupportedOffloads & ADL_XARN_OFFLOAD_BIT17) != 0;
}

// Device 0x155C or 0x155D on PCI function 0 carries the bypass controller.
bool IsBypassDevice(const AdlAdapterHandle *Handle) {
  const bool Device = Handle->DeviceId == ADL_XARN_DEVICE_BYPASS_155C || Handle->DeviceId == ADL_XARN_DEVICE_BYPASS_155D;
  // Only a location word whose function bits are all zero qualifies. The same bypass device seen
  // on any other function gets no bypass slots.
  return Device && (Handle->DeviceLocation.LocationWord & ADL_XARN_LOCATION_FUNCTION_MASK) == 0;
}

void Lifecycle(AdlAdapterOperations &Ops, const AdlAdapterHandle *Handle) {
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = _AdlXarnReleaseAdapter;
  Ops.StartAdapter = AdlXarnStartAdapter;
  Ops.StopAdapter = _AdlXarnStopAdapter;
  // Chosen by device ID rather than by Type. A virtual-function device ID gets the skipping reset;
  // every other ID gets the full adapter reset.
  Ops.ResetAdapter =
      _AdlXarnIsVirtualFunctionDeviceId(Handle->DeviceId) ? _AdlXarnSkipResetAdapter : _AdlXarnResetAdapter;
  Ops.ResetPhy = _AdlXarnResetPhy;
  Ops.SetRegisterAccessMethod = _AdlXarnSetRegisterAccessMethod;
  Ops.SetAdapterLed = _AdlXarnSetAdapterLed;
  Ops.GetRegisterSetAddress = _AdlXarnGetRegisterSetAddress;
}

void RegisterAccess(AdlAdapterOperations &Ops, uint32_t Type, uint32_t Flags) {
  // Only the register-path bits of the flags matter here. Any other init flags have no effect on
  // register access.
  const uint32_t Path = Flags & ADL_INIT_REGISTER_PATH_MASK;
  // The default pair is written on every fill, so a refill without a path flag puts the default
  // routines back even after an earlier I/O-BAR or window fill.
  Ops.ReadMacRegister32 = _AdlXarnReadMacRegister32;
  Ops.WriteMacRegister32 = _AdlXarnWriteMacRegister32;
  // The I/O BAR path replaces the defaults for every type, with no Type check.
  if (Path == ADL_INIT_REGISTERS_BY_IO_BAR) {
    Ops.ReadMacRegister32 = _AdlXarnReadMacRegister32Io;
    Ops.WriteMacRegister32 = _AdlXarnWriteMacRegister32Io;
  } else if (Path == ADL_INIT_REGISTERS_BY_WINDOW && Type >= ADL_XARN_XVDO) {
    Ops.ReadMacRegister32 = _AdlReadCsrThroughPciIo;
    Ops.WriteMacRegister32 = _AdlWriteCsrThroughPciIo;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to the CSR via PCI I/O Configuration Space - enabled\n");
  }
  Ops.GetIoBaseAddress = _AdlXarnGetIoBaseAddress;
  Ops.ReadMsixTable32 = _AdlXarnReadMsixTable32;
  Ops.WriteMsixTable32 = _AdlXarnWriteMsixTable32;
  Ops.GetMsixTableSize = _AdlXarnGetMsixTableSize;
}

void PhyAndI2c(AdlAdapterOperations &Ops) {
  Ops.GetPhyAddress = _AdlXarnGetPhyAddress;
  Ops.GetPhyId = _AdlXarnGetPhyId;
  Ops.ReadPhyRegister16 = _AdlXarnReadPhyRegister16;
  Ops.ReadPhyRegister16Ex = _AdlXarnReadPhyRegister16Ex;
  Ops.WritePhyRegister16 = _AdlXarnWritePhyRegister16;
  Ops.WritePhyRegister16Ex = _AdlXarnWritePhyRegister16Ex;
  Ops.GetPhyFirmwareVersion = _AdlXarnGetPhyFirmwareVersion;
  Ops.ReadSfpEeprom = _AdlXarnReadSfpEeprom;
  Ops.WriteSfpEeprom = _AdlXarnWriteSfpEeprom;
  Ops.ReadI2cByte = _AdlXarnReadI2cByte;
  Ops.WriteI2cByte = _AdlXarnWriteI2cByte;
  Ops.ReadAnalogRegister8 = _AdlXarnReadAnalogRegister8;
  Ops.WriteAnalogRegister8 = _AdlXarnWriteAnalogRegister8;
}

// The queues and the packets moved through them (the first revision replaces some: below).
void QueuesAndTraffic(AdlAdapterOperations &Ops) {
  Ops.AllocateTransmitResources = _AdlXarnTransmitResources;
  Ops.AllocateTxBlastResources = _AdlXarnAllocateTxBlastResources;
  Ops.AllocateReceiveResources = _AdlXarnAllocateReceiveResources;
  Ops.FreeTransmitResources = _AdlXarnFreeTransmitResources;
  Ops.FreeReceiveResources = _AdlXarnFreeReceiveResources;
  Ops.FreeReceiveResourcesPerQueue = _AdlXarnFreeReceiveResourcesPerQueue;
  Ops.AllocateReceiveResourcesPerQueue = _AdlXarnAllocateReceiveResourcesPerQueue;
  Ops.DisableReceiveQueue = _AdlXarnDisableReceiveQueue;
  Ops.SetTransmitUnit = _AdlXarnSetTransmitUnit;
  Ops.SetReceiveUnit = _AdlXarnSetReceiveUnit;
  Ops.SetInterrupts = _AdlXarnSetInterrupts;
  Ops.TransmitDataOnQueue = _AdlXarnTransmitDataOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = _AdlXarnTransmitDataAndConfirmOnQueue;
  Ops.TransmitDataAndDescriptorAndConfirmOnQueue = _AdlXarnTransmitDataAndDescriptorAndConfirmOnQueue;
  Ops.TransmitDescriptorOnQueue = _AdlXarnTransmitDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = _AdlXarnReceiveDataOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = AdlXarnReceiveDataAndDescriptor;
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _AdlXarnGetReceiveResourceCountOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlXarnTransmitDataAndDescriptorOnQueue;
  Ops.SetRxDescriptorType = _AdlXarnSetRxDescriptorType;
  Ops.GetRxDescriptorType = _AdlXarnGetRxDescriptorType;
  Ops.SetTxDescriptorType = _AdlXarnSetTxDescriptorType;
  Ops.GetTxDescriptorType = _AdlXarnGetTxDescriptorType;
  Ops.SetResourceCalculationMethod = _AdlXarnSetResourceCalculationMethod;
  Ops.GetResourceCalculationMethod = _AdlXarnGetResourceCalculationMethod;
}

void Link(AdlAdapterOperations &Ops) {
  Ops.ResetLink = AdlXarnResetLink;
  Ops.GetLinkState = AdlXarnGetLinkState;
  Ops.GetLinkSettings = _AdlXarnGetLinkSettings;
  Ops.GetFlowControlPauseTime = _AdlXarnGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _AdlXarnSetFlowControlPauseTime;
  Ops.GetSupportedSpeeds = _AdlXarnGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = _AdlXarnHasLinkStatusChanged;
  Ops.ReadAdapterMacAddress = _AdlXarnReadAdapterMacAddress;
}

void Eeprom(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetEepromSize = _AdlXarnGetEepromSize;
  Ops.CalculateEepromSizeWord = _AdlXarnCalculateEepromSizeWord;
  // The size-word update and verify slots are written only below ADL_XARN_XVDO. On newer types
  // they are left as they were, empty unless set elsewhere.
  if (Type < ADL_XARN_XVDO) {
    Ops.UpdateEepromSizeWord = _AdlXarnUpdateEepromSizeWord;
    Ops.VerifyEepromSizeWord = _AdlXarnVerifyEepromSizeWord;
  }
  Ops.ReadEeprom16 = _AdlXarnReadEeprom16;
  Ops.ReadEepromBuffer16 = _AdlXarnReadEepromBuffer16;
  Ops.WriteEeprom16 = _AdlXarnWriteEeprom16;
  Ops.WriteEepromBuffer16 = _AdlXarnWriteEepromBuffer16;
  Ops.UpdateEepromChecksum = _AdlXarnUpdateEepromChecksum;
  Ops.CalculateEepromChecksum = _AdlXarnCalculateEepromChecksum;
  Ops.EvaluateManageabilityCrcs = _AdlXarnEvaluateManageabilityCrcs;
  Ops.GetManageabilityCrcType = _AdlXarnGetManageabilityCrcType;
  Ops.WriteEepromImage = _AdlXarnWriteEepromImage;
  Ops.WriteEepromImageKeepConfig = AdlXarnWriteEepromImageKeepConfig;
  Ops.WriteSharedEepromImage = _AdlXarnWriteSharedEepromImage;
  Ops.WriteEepromImageToBuffer = _AdlXarnWriteEepromImageToBuffer;
  Ops.ManuallyDetectEeprom = _AdlXarnManuallyDetectEeprom;
  Ops.GetPbaNumber = _AdlXarnGetPbaNumber;
  Ops.GetPbaString = _AdlXarnGetPbaString;
}

void Flash(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetFlashMapping = _AdlXarnGetFlashMapping;
  Ops.GetFlashSize = _AdlXarnGetFlashSize;
  Ops.GetFlashId = _AdlXarnGetFlashId;
  // Assigned null explicitly, unlike the conditional slots. Every fill clears any flash-name
  // routine an earlier fill or other code stored.
  Ops.GetFlashName = nullptr;
  Ops.GetFlashInfo = _AdlXarnGetFlashInfo;
  // Only types at or above ADL_XARN_XVEU get a programming-mode query. Others keep whatever the
  // slot already held.
  if (Type >= ADL_XARN_XVEU) Ops.GetFlashProgrammingMode = _AdlXarnGetFlashProgrammingMode;
  // The three flash-module slots are set only when Type equals ADL_XARN_XVDO exactly. Any other
  // type leaves them untouched.
  if (Type == ADL_XARN_XVDO) {
    Ops.IsFlashModuleSupported = _AdlxvdoIsFlashModuleSupported;
    Ops.GetFlashModuleSize = _AdlxvdoGetFlashModuleSize;
    Ops.ReadFlashModule = _AdlXarnReadFlashModule;
  }
  if (Type >= ADL_XARN_XVDO) Ops.GetModuleFromComboImage = _AdlXarnGetModuleFromComboImage;
  Ops.ReadFlash32 = _AdlReadFlashBar32;
  Ops.ReadFlash16 = _AdlReadFlashBar16;
  Ops.ReadFlash8 = _AdlReadFlashBar8;
  Ops.EnableFlashWrites = _AdlXarnEnableFlashWrites;
  Ops.DisableFlashWrites = _AdlXarnDisableFlashWrites;
  Ops.WriteFlash32 = _AdlWriteFlashBar32;
  Ops.WriteFlash16 = _AdlWriteFlashBar16;
  Ops.WriteFlash8 = _AdlWriteFlashBar8;
  // Chip erase is the default for every type. From ADL_XARN_XVEU up it is overwritten two lines
  // below with the register-driven erase.
  Ops.EraseEntireFlashImage = _AdlSpiEraseFlashChip;
  if (Type >= ADL_XARN_XVEU) Ops.EraseEntireFlashImage = _AdlXarnEraseFlashByRegister;
  Ops.EraseFlashSector = _AdlGenericEraseFlashSector;
  Ops.WriteFlashImage = AdlGenericWriteFlashImage;
  // On ADL_XARN_XVDO the image write is replaced after the generic default. On every other type
  // the generic writer set on the line above stays.
  if (Type == ADL_XARN_XVDO) Ops.WriteFlashImage = _AdlxvdoWriteFlashImage;
  Ops.WriteFlashRegion = AdlGenericWriteFlashRegion;
  // The shared-image slot has no default: ADL_XARN_XVDO gets its own writer, types from
  // ADL_XARN_XVEU up get the generic image writer, and any other type keeps the slot's earlier
  // value.
  if (Type == ADL_XARN_XVDO) Ops.WriteSharedFlashImage = _AdlXarnWriteSharedFlashImage;
  if (Type >= ADL_XARN_XVEU) Ops.WriteSharedFlashImage = AdlGenericWriteFlashImage;
  // Cleared on every fill, like GetFlashName.
  Ops.FlashBufferOperation = nullptr;
  Ops.VerifyFlash = _AdlGenericVerifyFlash;
}

void StatisticsAndQueries(AdlAdapterOperations &Ops, uint32_t Type) {
  // ADL_XARN_XVAM gets its own statistics reader here. FirstRevision later puts the shared reader
  // back for the first revision, so that call must stay after this one.
  Ops.GetStatistics = Type == ADL_XARN_XVAM ? _AdlXarnxvamGetStatistics : _AdlXarnGetStatistics;
  Ops.ClearStatistics = _AdlXarnClearStatistics;
  Ops.UpdatePacketCounts = _AdlXarnUpdatePacketCounts;
  Ops.GetMediaType = _AdlXarnGetMediaType;
  Ops.GetSupportedPhysicalLayer = _AdlXarnGetSupportedPhysicalLayer;
  Ops.GetSfpModuleType = _AdlXarnGetSfpModuleType;
  Ops.GetRxQueueStructure = _AdlXarnGetRxQueueStructure;
  Ops.GetRxQueueStructureOnQueue = _AdlXarnGetRxQueueStructureOnQueue;
  Ops.GetTxQueueStructure = _AdlXarnGetTxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = _AdlXarnGetTxQueueStructureOnQueue;
  Ops.SetCurrentTxQueue = _AdlXarnSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _AdlXarnSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _AdlXarnGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _AdlXarnGetCurrentRxQueue;
  Ops.GetTxQueueCount = _AdlXarnGetTxQueueCount;
  Ops.GetRxQueueCount = _AdlXarnGetRxQueueCount;
  Ops.IsQueueEnabled = _AdlXarnIsQueueEnabled;
  Ops.DisableTrafficClassArbitration = _AdlXarnDisableTrafficClassArbitration;
  Ops.GetTxDescriptorCount = _AdlXarnGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = _AdlXarnGetRxDescriptorCount;
  Ops.BlinkAdapterLeds = _AdlXarnBlinkAdapterLeds;
  // Loading, blast buffers, sending and restarting the blast queue.
  Ops.LoadPackets = _AdlXarnLoadPackets;
  Ops.LoadTransmitBuffers = _AdlXarnLoadBlastPacket;
  Ops.TransmitPackets = _AdlXarnSendLoadedPackets;
  Ops.RearmTransmitQueue = _AdlXarnRestartBlastQueue;
  Ops.GetCrcErrorCount = _AdlXarnGetCrcErrorCount;
  Ops.SetReceiveAddress = _AdlXarnSetReceiveAddress;
  Ops.GetReceiveAddress = _AdlXarnGetReceiveAddress;
  // Stores the wrapper that takes flags by pointer. A caller can therefore refill this same table
  // through the table itself.
  Ops.SetupOperationTable = SetupOperationTableSlot;
  Ops.SetPhyAddress = _AdlXarnSetPhyAddress;
  Ops.GetMaxPacketSize = _AdlXarnGetMaxPacketSize;
  Ops.GetFifoSize = _AdlXarnGetFifoSize;
  // The FIFO accessors switch only on Type equal to ADL_XARN_XVAM; every other type takes the
  // shared pair.
  Ops.ReadFifo32 = Type == ADL_XARN_XVAM ? _AdlXarnxvamReadFifo32 : _AdlXarnReadFifo32;
  Ops.WriteFifo32 = Type == ADL_XARN_XVAM ? _AdlXarnxvamWriteFifo32 : _AdlXarnWriteFifo32;
  Ops.GetFifoRegion = _AdlXarnGetFifoRegion;
  Ops.GetMsixInfo = _AdlGenericGetMsixInfo;
  Ops.GetMsiInfo = _AdlGenericGetMsiInfo;
  // The test is ">= ADL_XARN_XVBE", not "== ADL_XARN_XVAM". Every type below ADL_XARN_XVBE gets
  // the xvam silicon-info routine.
  Ops.GetSiliconInfo = Type >= ADL_XARN_XVBE ? _AdlXarnGetSiliconInfo : _AdlXarnxvamGetSiliconInfo;
  Ops.InitializeOffloadCapabilities = _AdlXarnInitializeOffloadCapabilities;
  Ops.SetOffloadMode = _AdlXarnSetOffloadMode;
  Ops.IsVlanIdEnabled = _AdlXarnIsVlanIdEnabled;
  Ops.SetVlanTagging = _AdlXarnSetVlanTagging;
  Ops.SetMultiQueueMode = _AdlXarnSetMultiQueueMode;
  Ops.SetTrafficClassMode = _AdlXarnSetTrafficClassMode;
  // The security-offload query is answered from the handle's cached offload bits by the helper
  // defined above, not from a register read.
  Ops.IsSecurityOffloadSupported = _AdlXarnQueryOffloadBit17;
  Ops.GetModuleId = _AdlXarnGetModuleId;
  Ops.SetStoreBadPackets = _AdlXarnSetStoreBadPackets;
  Ops.SetBcnQueueFilter = _AdlXarnSetBcnQueueFilter;
  Ops.GetMaxFilterCount = _AdlXarnGetMaxFilterCount;
  Ops.SetOffloadSettings = _AdlXarnSetBcnSettings;
  Ops.GetRssTableSize = _AdlXarnGetDescriptorCacheSize;
  Ops.GetRssTableLayout = _AdlXarnGetDescriptorCacheLayout;
  // Like the FIFO and statistics slots, ADL_XARN_XVAM takes its own variant and all other types
  // take the shared routine.
  Ops.SetRssTableEntry = Type == ADL_XARN_XVAM ? _AdlXarnxvamReadDescriptorCache : _AdlXarnReadDescriptorCache;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlXarnGetTransmitDescriptorCountOnQueue;
  Ops.GetPoolConfiguration = _AdlXarnGetPoolConfiguration;
  Ops.SetPromiscuousMode = _AdlXarnSetPromiscuousMode;
  Ops.SetFlexibleFilter = _AdlXarnSetReceiveAddressEntry;
  Ops.GetInterruptVectorMask = _AdlXarnGetInterruptVectorMask;
  Ops.GetReceiveAddressCount = _AdlXarnGetReceiveAddressCount;
  Ops.SetInterruptThrottle = _AdlXarnSetInterruptThrottle;
  Ops.GetVirtualizationLimits = _AdlXarnGetVirtualizationLimits;
  Ops.SetRss = _AdlXarnSetupRss;
  Ops.GetRssQueueForHash = _AdlXarnGetRssQueueForHash;
  Ops.FindReceiveAddress = _AdlXarnFindReceiveAddress;
  Ops.GetSupportedLinkModes = _AdlXarnGetSupportedLinkModes;
  Ops.ReadMacAddressFromEeprom = _AdlXarnReadMacAddressFromEeprom;
  Ops.WriteMacAddressToEeprom = _AdlXarnWriteMacAddressToEeprom;
  Ops.GetEepromVersionString = _AdlXarnGetEepromVersionString;
  Ops.GetLanPortNumber = _AdlXarnGetLanPortNumber;
  Ops.IsEepromWordAPointer = _AdlXarnIsEepromWordAPointer;
}

// The first family's revision 0 takes its rings complemented; its statistics are the later
// families' ones.
void FirstRevision(AdlAdapterOperations &Ops, AdlAdapterHandle *Handle) {
  // Decided from the handle, not from Type. For a handle that is not the first revision, every
  // slot set by the earlier steps stays as it is.
  if (!_AdlXarnIsFirstRevision(Handle)) return;
  Ops.TransmitDataAndConfirmOnQueue = _AdlXarnxvamRev0TransmitDataAndConfirmOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = _AdlXarnxvamRev0ReceiveDataAndDescriptor;
  Ops.GetReceiveResourceCountOnQueue = _AdlXarnxvamRev0GetReceiveResourceCountOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlXarnxvamRev0TransmitDataAndDescriptorOnQueue;
  // Overwrites the ADL_XARN_XVAM choice made in StatisticsAndQueries, so revision 0 reads
  // statistics through the shared routine.
  Ops.GetStatistics = _AdlXarnGetStatistics;
  Ops.LoadPackets = _AdlXarnxvamRev0LoadPackets;
  Ops.TransmitPackets = _AdlXarnxvamRev0SendLoadedPackets;
  Ops.SetMultiQueueMode = _AdlXarnxvamRev0SetMultiQueueMode;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlXarnxvamRev0TransmitDescriptorCountOnQueue;
}

// The slots of the second-generation family and later ones.
void SecondGenerationUp(AdlAdapterOperations &Ops, uint32_t Type) {
  // PHY special control and link-mode get/set are written only below ADL_XARN_XVDO. From there up
  // these slots are left as they were.
  if (Type < ADL_XARN_XVDO) {
    Ops.SetPhySpecialControl = _AdlXarnSetPhySpecialControl;
    Ops.GetLinkMode = _AdlXarnGetLinkMode;
    Ops.SetLinkMode = _AdlXarnSetLinkMode;
  }
  // Types below ADL_XARN_XVBE stop here. Their virtualization, mailbox, timestamp, wake-up, IPsec
  // and thermal slots stay empty unless set elsewhere, so the library's empty-slot answer applies
  // to them.
  if (Type < ADL_XARN_XVBE) return;
  Ops.EnableVirtualDevices = _AdlXarnEnableVirtualDevices;
  Ops.GetVirtualDeviceInfo = _AdlXarnGetVirtualDeviceInfo;
  Ops.SendMailboxMessage = _AdlXarnSendMailboxMessage;
  Ops.ReceiveMailboxMessage = _AdlXarnReceiveMailboxMessage;
  Ops.GetNumOfSupportedVfs = _AdlXarnGetNumOfSupportedVfs;
  Ops.TestTimeSyncRegisters = _AdlXarnTestTimeSyncRegisters;
  Ops.EnableRxFcoeFiltering = AdlXarnEnableRxFcoeFiltering;
  Ops.SetFcoeLegacyMode = _AdlXarnSetFcoeLegacyMode;
  Ops.GetSystemTime = _AdlXarnGetSystemTime;
  Ops.GetTxTimestamp = _AdlXarnGetTxTimestamp;
  Ops.GetRxTimestamp = _AdlXarnGetRxTimestamp;
  Ops.ClearTxTimestamp = _AdlXarnClearTxTimestamp;
  Ops.ClearRxTimestamp = _AdlXarnClearRxTimestamp;
  Ops.GetRxTimestampSequenceId = _AdlXarnGetRxTimestampSequenceId;
  Ops.AdjustTimeIncrement = _AdlXarnAdjustTimeIncrement;
  Ops.AdjustSystemTime = _AdlXarnAdjustSystemTime;
  Ops.SetWakeUpFilterControl = _AdlXarnSetWakeUpFilterControl;
  Ops.ClearWakeUpStatus = _AdlXarnClearWakeUpStatus;
  Ops.GetWakeUpStatus = _AdlXarnGetWakeUpStatus;
  Ops.ReadFilterRegisterSet = _AdlXarnReadFilterRegisterSet;
  Ops.SetExtendedVlan = _AdlXarnSetExtendedVlan;
  Ops.SetManageabilityFilters = _AdlXarnSetManageabilityFilters;
  // Only types from ADL_XARN_XVBE up get the two IPsec slots. That matches
  // _AdlXarnGetMaxIpsecSaCount, which returns 0 below ADL_XARN_XVBE.
  Ops.GetMaxIpsecSaCount = _AdlXarnGetMaxIpsecSaCount;
  Ops.GetFreeIpsecSaIndex = _AdlXarnGetFreeIpsecSaIndex;
  Ops.ReadThermalData = _AdlXarnReadThermalData;
  Ops.IsPhyResetBlocked = _AdlXarnIsPhyResetBlocked;
}

void FirmwareAndWindow(AdlAdapterOperations &Ops, uint32_t Type, uint32_t Flags) {
  // Set but never cleared. Example: a window fill on ADL_XARN_XVDO stores this check; a later fill
  // with flags 0 restores the default register routines in RegisterAccess but leaves this check in
  // place.
  if ((Flags & ADL_INIT_REGISTER_PATH_MASK) == ADL_INIT_REGISTERS_BY_WINDOW && Type >= ADL_XARN_XVDO) {
    Ops.IsCsrAccessViaPciIoAllowed = _AdlXarnIsCsrAccessViaPciIoAllowed;
  }
  // From ADL_XARN_XVDO up, the firmware-version reader splits again: ADL_XARN_XVEU and above use
  // their own routine, and the rest use the shared one.
  if (Type >= ADL_XARN_XVDO) {
    Ops.CheckOverheating = _AdlXarnCheckOverheating;
    Ops.GetFirmwareVersion = Type >= ADL_XARN_XVEU ? _AdlxveuGetFirmwareVersion : _AdlXarnGetFirmwareVersion;
    Ops.GetFirmwareStatus = _AdlXarnGetFirmwareStatus;
  } else {
    // Older types have both firmware slots cleared on every fill, so nothing stored there earlier
    // survives a refill.
    Ops.GetFirmwareVersion = nullptr;
    Ops.GetFirmwareStatus = nullptr;
  }
}

void Bypass(AdlAdapterOperations &Ops, const AdlAdapterHandle *Handle) {
  // Bypass slots are written only for the bypass device on function 0. For any other handle they
  // keep their earlier contents.
  if (!IsBypassDevice(Handle)) return;
  Ops.SetBypassEventAction = _AdlXarnSetBypassEventAction;
  Ops.SetBypassWatchdogTimeout = _AdlXarnSetBypassWatchdogTimeout;
  Ops.EnableBypassWatchdog = _AdlXarnEnableBypassWatchdog;
  Ops.GetBypassEventAction = _AdlXarnGetBypassEventAction;
  Ops.GetBypassWatchdogSettings = _AdlXarnGetBypassWatchdogSettings;
  Ops.ClearBypassLog = _AdlXarnClearBypassLog;
}

}  // namespace

// Each step writes only into Handle->Operations. The later steps rely on running after the earlier
// ones: FirstRevision, Flash and FirmwareAndWindow each overwrite slots that an earlier step set
// for the same handle.
void _AdlXarnSetupOperationTable(AdlAdapterHandle *Handle, uint32_t InitFlags) {
  AdlAdapterOperations &Ops = Handle->Operations;
  // Type is read once per fill and the same value is passed to every helper, so all the helpers
  // decide on one consistent value.
  const uint32_t Type = _AdlXarnType(Handle);
  Lifecycle(Ops, Handle);
  RegisterAccess(Ops, Type, InitFlags);
  PhyAndI2c(Ops);
  QueuesAndTraffic(Ops);
  Link(Ops);
  Eeprom(Ops, Type);
  Flash(Ops, Type);
  StatisticsAndQueries(Ops, Type);
  // Must follow both QueuesAndTraffic and StatisticsAndQueries. Called earlier, its revision-0
  // transmit, receive and statistics routines would be overwritten by the general ones.
  FirstRevision(Ops, Handle);
  SecondGenerationUp(Ops, Type);
  FirmwareAndWindow(Ops, Type, InitFlags);
  Bypass(Ops, Handle);
  // The extended table is optional. With a null pointer only the main table is filled; otherwise
  // it must have room for both NVM image-ID indices.
  void **Extended = Handle->VirtualFunctionOperations;
  if (Extended != nullptr) {
    // Function addresses are stored as untyped pointers. Whoever reads these two entries must cast
    // them back to the routines' real types before calling them.
    Extended[ADL_EXTENDED_GET_NVM_IMAGE_ID] = reinterpret_cast<void *>(&_AdlXarnGetNvmImageId);
    Extended[ADL_EXTENDED_SET_NVM_IMAGE_ID] = reinterpret_cast<void *>(&_AdlXarnSetNvmImageId);
  }
}
