// The gigabit module's operation table: which routine serves each slot of a handle, by library
// MAC type, register path and flash method. The steps run in order and a later step's routine
// replaces an earlier one's; a refill (a register-access change) keeps every slot it does not
// assign. Slots whose routines are not built are left as the core cleared them, so the library
// answers "Not Implemented" there.
#include "adapters/adl_module.h"
#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_fifo.h"
#include "adapters/module0/gavra_firmware.h"
#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_gvxa_flash.h"
#include "adapters/module0/gavra_otp.h"
#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_statistics.h"
#include "adapters/module0/gavra_vfs.h"
#include "src/adldebug.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_helpers.h"
#include "src/eeprom_image_verify.h"
#include "src/link_eeprom_flash_i.h"
#include "src/otp_generic.h"
#include "src/transmit_pool.h"

namespace {

// The few slots whose record shape differs from the routine's.
AdlStatus InitializeAdapterSlot(AdlDeviceLocation Location, void *DeviceRecord, AdlAdapterHandle **Handle,
                                uint32_t InitFlags) {
  // Every argument is passed through unchanged, so the status and any handle written are exactly
  // those of AdlGavraInitializeAdapter.
  return AdlGavraInitializeAdapter(Location, DeviceRecord, Handle, InitFlags);
}

// The slot takes the flags word by pointer.
AdlStatus SetupOperationTableSlot(AdlAdapterHandle *Handle, void *Flags) {
  // The handle is checked before Flags, so an invalid handle reports the invalid-handle status
  // even when Flags is also null.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlGavraInvalidHandle();
  if (Flags == nullptr) return ADL_INVALID_PARAMETER;
  // Flags must point at a 32-bit word. Its whole value becomes the setup flags, so the
  // register-path bits and the flash and EEPROM bits are all read from that one word.
  _AdlGavraSetupOperationTable(Handle, *(const uint32_t *)Flags);
  return ADL_SUCCESS;
}

void ControlAndIdentity(AdlAdapterOperations &Ops) {
  // These slots are set the same way for every type. SetupOperationTable points back at the
  // wrapper above, so calling it through the table refills this handle's table with the new flags.
  Ops.SetupOperationTable = SetupOperationTableSlot;
  Ops.InitializeAdapter = InitializeAdapterSlot;
  Ops.ReleaseAdapter = AdlGavraReleaseAdapter;
  Ops.StartAdapter = AdlGavraStartAdapter;
  Ops.StopAdapter = _AdlGavraStopAdapter;
  Ops.ResetAdapter = _AdlGavraResetAdapter;
  Ops.ResetPhy = _AdlGavraResetPhy;
  Ops.SetAdapterLed = _AdlGavraSetAdapterLed;
  Ops.BlinkAdapterLeds = _AdlGavraBlinkAdapterLeds;
  Ops.GetRegisterSetAddress = _AdlGavraGetRegisterSetAddress;
  Ops.GetIoBaseAddress = _AdlGavraGetIoBaseAddress;
  Ops.SetRegisterAccessMethod = _AdlGavraSetRegisterAccessMethod;
  Ops.GetMaxPacketSize = _AdlGavraGetMaxPacketSize;
  Ops.GetModuleId = _AdlGavraGetModuleId;
}

void RegisterAccess(AdlAdapterOperations &Ops, uint32_t Type, uint32_t Path) {
  // The memory-mapped pair is the default. Only the I/O BAR path, or the window path on a
  // qualifying type, overwrites it, so any other path value keeps memory access.
  Ops.ReadMacRegister32 = _AdlGavraReadMacRegister32;
  Ops.WriteMacRegister32 = _AdlGavraWriteMacRegister32;
  if (Path == ADL_INIT_REGISTERS_BY_IO_BAR) {
    Ops.ReadMacRegister32 = _AdlGavraReadMacRegister32Io;
    Ops.WriteMacRegister32 = _AdlGavraWriteMacRegister32Io;
  } else if (Path == ADL_INIT_REGISTERS_BY_WINDOW &&
             (Type >= ADL_GAVRA_GVTI || Type == ADL_GAVRA_SXBLAN || Type == ADL_GAVRA_SX_DORN)) {
    // Other types keep the memory pair and no window check, so their initialisation fails.
    Ops.ReadMacRegister32 = _AdlReadCsrThroughPciIo;
    Ops.WriteMacRegister32 = _AdlWriteCsrThroughPciIo;
    // Only the window path assigns the window check. The memory and I/O BAR paths leave this slot
    // as it was, so after a refill it holds whatever an earlier fill put there.
    Ops.IsCsrAccessViaPciIoAllowed = _AdlGavraIsCsrAccessViaPciIoAllowed;
    AdlDebugPrint(ADL_DEBUG_MASK_INIT, "%s", "Access to the CSR via PCI I/O Configuration Space - enabled\n");
  }
  // The narrower MAC accessors are cleared on every fill, whatever the path, so only the 32-bit
  // register routines are offered.
  Ops.ReadMacRegister16 = nullptr;
  Ops.ReadMacRegister8 = nullptr;
  Ops.WriteMacRegister16 = nullptr;
  Ops.WriteMacRegister8 = nullptr;
}

void Phy(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetPhyAddress = _AdlGavraGetPhyAddress;
  Ops.GetPhyId = _AdlGavraGetPhyId;
  Ops.ReadPhyRegister16 = _AdlGavraReadPhyRegister16;
  Ops.WritePhyRegister16 = _AdlGavraWritePhyRegister16;
  Ops.SetPhyAddress = _AdlGavraSetPhyAddress;
  Ops.DecodePhyPageSelect = _AdlGavraDecodePhyPageSelect;
  Ops.ReadSfpEeprom = _AdlGavraReadSfpEeprom;
  Ops.WriteSfpEeprom = _AdlGavraWriteSfpEeprom;
  Ops.ReadPhyRegister16Ex = _AdlGavraReadPhyRegisterPaged;
  Ops.WritePhyRegister16Ex = _AdlGavraWritePhyRegisterPaged;
  // Only GVBU gets the mPHY routines. Every other type has all five set to null, so no mPHY access
  // is offered for them.
  if (Type == ADL_GAVRA_GVBU) {
    Ops.ReadMphyRegister = _AdlGavraReadMphyRegister;
    Ops.WriteMphyRegister = _AdlGavraWriteMphyRegister;
    Ops.SetMphyGbeMode = _AdlGavraSetMphyGbeMode;
    Ops.SetMphyGbeModeAlternate = _AdlGavraSetMphyGbeModeAlternate;
    Ops.SetMphyGbeModeExtended = _AdlGavraSetMphyGbeModeExtended;
  } else {
    Ops.ReadMphyRegister = nullptr;
    Ops.WriteMphyRegister = nullptr;
    Ops.SetMphyGbeMode = nullptr;
    Ops.SetMphyGbeModeAlternate = nullptr;
    Ops.SetMphyGbeModeExtended = nullptr;
  }
}

// The queues and rings, and the packets moved through them.
void Queues(AdlAdapterOperations &Ops) {
  Ops.AllocateTransmitResources = _AdlGavraAllocateTransmitResources;
  Ops.AllocateReceiveResources = _AdlGavraAllocateReceiveResources;
  Ops.FreeTransmitResources = _AdlGavraFreeTransmitResources;
  Ops.FreeReceiveResources = _AdlGavraFreeReceiveResources;
  Ops.FreeReceiveResourcesPerQueue = _AdlGavraFreeReceiveResourcesPerQueue;
  Ops.DisableReceiveQueue = _AdlGavraDisableReceiveQueue;
  Ops.IsQueueEnabled = _AdlGavraIsQueueEnabled;
  Ops.SetCurrentTxQueue = _AdlGavraSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _AdlGavraSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _AdlGavraGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _AdlGavraGetCurrentRxQueue;
  Ops.GetTxQueueCount = _AdlGavraGetTxQueueCount;
  Ops.GetRxQueueCount = _AdlGavraGetRxQueueCount;
  Ops.GetTxQueueStructure = _AdlGavraGetTxQueueStructure;
  Ops.GetRxQueueStructure = _AdlGavraGetRxQueueStructure;
  Ops.GetTxQueueStructureOnQueue = _AdlGavraGetTxQueueStructureOnQueue;
  Ops.GetRxQueueStructureOnQueue = _AdlGavraGetRxQueueStructureOnQueue;
  Ops.GetTxDescriptorCount = _AdlGavraGetTxDescriptorCount;
  Ops.GetRxDescriptorCount = _AdlGavraGetRxDescriptorCount;
  Ops.SetRxDescriptorType = _AdlGavraSetRxDescriptorType;
  Ops.SetTxDescriptorType = _AdlGavraSetTxDescriptorType;
  Ops.GetRxDescriptorType = _AdlGavraGetRxDescriptorType;
  Ops.GetTxDescriptorType = _AdlGavraGetTxDescriptorType;
  Ops.SetResourceCalculationMethod = _AdlGavraSetResourceCalculationMethod;
  Ops.GetResourceCalculationMethod = _AdlGavraGetResourceCalculationMethod;
  Ops.TransmitDataOnQueue = _AdlGavraTransmitDataOnQueue;
  Ops.TransmitDataAndConfirmOnQueue = _AdlGavraTransmitDataAndConfirmOnQueue;
  Ops.TransmitDataAndDescriptorAndConfirmOnQueue = _AdlGavraTransmitDataAndDescriptorAndConfirmOnQueue;
  Ops.TransmitDescriptorOnQueue = _AdlGavraTransmitDescriptorOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _AdlGavraTransmitDataAndDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = _AdlGavraReceiveDataOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = AdlGavraReceiveDataAndDescriptor;
  Ops.GetTransmitDescriptorCountOnQueue = _AdlGavraGetTransmitDescriptorCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _AdlGavraGetReceiveResourceCountOnQueue;
  Ops.RearmReceiveDescriptor = _AdlGavraRearmReceiveDescriptor;
  Ops.GetTransmitBufferAddress = _AdlGavraGetTransmitBufferAddress;
  Ops.GetReceiveBufferAddress = _AdlGavraGetReceiveBufferAddress;
  Ops.LoadPackets = _AdlGavraLoadPackets;
  Ops.TransmitPackets = _AdlGavraSendLoadedPackets;
}

void TransmitAndReceive(AdlAdapterOperations &Ops) {
  Ops.SetTransmitUnit = _AdlGavraSetTransmitUnit;
  Ops.SetReceiveUnit = _AdlGavraSetReceiveUnit;
  // This slot takes the library's generic counter rather than a module routine, and it is the only
  // queue-count slot filled outside Queues.
  Ops.GetTransmitResourceCountOnQueue = _AdlGenericGetTransmitResourceCountOnQueue;
  Ops.SetInterrupts = _AdlGavraSetInterrupts;
  Ops.UpdatePacketCounts = _AdlGavraUpdatePacketCounts;
  Ops.GetCrcErrorCount = _AdlGavraGetCrcErrorCount;
  Ops.SetReceiveAddress = _AdlGavraSetReceiveAddress;
  Ops.GetReceiveAddress = _AdlGavraGetReceiveAddress;
  // The queue slots are filled together with the transmit and receive units, so both are always
  // set by the same fill.
  Queues(Ops);
}

void Link(AdlAdapterOperations &Ops) {
  Ops.ResetLink = AdlGavraResetLink;
  Ops.GetLinkState = AdlGavraGetLinkState;
  Ops.GetSupportedSpeeds = _AdlGavraGetSupportedSpeeds;
  Ops.HasLinkStatusChanged = _AdlGavraHasLinkStatusChanged;
  Ops.GetLinkSettings = _AdlGavraGetLinkSettings;
  Ops.GetFlowControlPauseTime = _AdlGavraGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _AdlGavraSetFlowControlPauseTime;
  // The link group has no type branches, so every type gets the same link and MAC-address
  // routines.
  Ops.ReadAdapterMacAddress = _AdlGavraReadAdapterMacAddress;
}

void Eeprom(AdlAdapterHandle *Handle, AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetEepromSize = _AdlGavraGetEepromSize;
  Ops.ManuallyDetectEeprom = _AdlGavraManuallyDetectEeprom;
  Ops.IsEepromPresent = _AdlGavraIsEepromPresent;
  Ops.ReadEeprom16 = _AdlGavraReadEeprom16;
  Ops.WriteEeprom16 = _AdlGavraWriteEeprom16;
  Ops.UpdateEepromChecksum = _AdlGavraUpdateEepromChecksum;
  Ops.ValidateEepromChecksum = _AdlGavraValidateEepromChecksum;
  Ops.CalculateEepromChecksum = _AdlGavraCalculateEepromChecksum;
  Ops.WriteEepromImageKeepConfig = AdlGavraWriteEepromImageKeepConfig;
  Ops.EvaluateManageabilityCrcs = _AdlGavraEvaluateManageabilityCrcs;
  Ops.GetManageabilityCrcType = _AdlGavraGetManageabilityCrcType;
  Ops.GetLanPortNumber = _AdlGavraGetLanPortNumber;
  Ops.GetEepromVersionString = _AdlGavraGetEepromVersionString;
  Ops.GetPbaString = _AdlGavraGetPbaString;
  // The option ROM slot is cleared here for every type. FlashLessFamily runs later and sets it
  // again for GVXA and later types, so only those types end up with a routine in it.
  Ops.GetOptionRomVersionString = nullptr;
  // This relies on the numeric order of the type constants. Types from GVHI to GVJO inclusive get
  // the real size-word routines and EraseEeprom. All others get the stub routines, and their
  // EraseEeprom slot keeps whatever it held.
  if (Type >= ADL_GAVRA_GVHI && Type <= ADL_GAVRA_GVJO) {
    Ops.CalculateEepromSizeWord = _AdlGavraCalculateEepromSizeWord;
    Ops.UpdateEepromSizeWord = _AdlGavraUpdateEepromSizeWord;
    Ops.VerifyEepromSizeWord = _AdlGavraVerifyEepromSizeWord;
    Ops.EraseEeprom = _AdlGavraEraseEeprom;
  } else {
    Ops.CalculateEepromSizeWord = _AdlGavraCalculateEepromSizeWordStub;
    Ops.UpdateEepromSizeWord = _AdlGavraUpdateEepromSizeWordStub;
    Ops.VerifyEepromSizeWord = _AdlGavraVerifyEepromSizeWordStub;
  }
  // The split is at GVTI. Older types write images through the library's generic buffer writer and
  // keep the MAC address in the EEPROM. GVTI and later use the module's plain image writer and the
  // per-port MAC address routines.
  if (Type < ADL_GAVRA_GVTI) {
    Ops.WriteEepromImage = _AdlGavraWriteEepromImage;
    Ops.WriteEepromImageToBuffer = _AdlGenericWriteEepromImageToBuffer;
    Ops.ReadMacAddressFromEeprom = _AdlGavraReadMacAddressFromEeprom;
    Ops.WriteMacAddressToEeprom = _AdlGavraWriteMacAddressToEeprom;
  } else {
    Ops.WriteEepromImage = _AdlGavraWriteEepromImagePlain;
    Ops.WriteEepromImageToBuffer = _AdlGavraWriteEepromImageToBuffer;
    Ops.ReadMacAddressFromEeprom = _AdlGavraReadPortMacAddress;
    Ops.WriteMacAddressToEeprom = _AdlGavraWritePortMacAddress;
  }
  // The extended table is optional. When the handle has none, the NVM image identifier routines
  // are not offered and nothing else changes. When it exists, it must reach both indices.
  void **Extended = Handle->VirtualFunctionOperations;
  if (Extended != nullptr) {
    Extended[ADL_EXTENDED_GET_NVM_IMAGE_ID] = reinterpret_cast<void *>(&_AdlGavraGetNvmImageId);
    Extended[ADL_EXTENDED_SET_NVM_IMAGE_ID] = reinterpret_cast<void *>(&_AdlGavraSetNvmImageId);
  }
}

// The flash-less family's option ROM version comes from its iNVM; with the EEPROM flag it has
// its OTP.
void FlashLessFamily(AdlAdapterOperations &Ops, uint32_t Type, uint32_t Flags) {
  // Types below GVXA return before touching any slot, so their option ROM slot stays null as
  // Eeprom left it.
  if (Type < ADL_GAVRA_GVXA) return;
  Ops.GetOptionRomVersionString = _AdlGavraGetOptionRomVersionString;
  Ops.GetFlashProgrammingMode = _AdlGavraGetFlashProgrammingMode;
  Ops.GetModuleFromComboImage = _AdlgvxaGetModuleFromComboImage;
  // Without ADL_INIT_EEPROM the OTP slots are left as they were. For example, a GVXA handle set up
  // with flags lacking that bit gets the option ROM, programming-mode and combo-image routines but
  // no OTP access.
  if ((Flags & ADL_INIT_EEPROM) == 0) return;
  Ops.DetectOtp = _AdlgvxaInitializeOtp;
  Ops.IsOtpAvailable = _AdlgvxaIsOtpAvailable;
  Ops.ReadOtp32 = _AdlgvxaReadOtp32;
  Ops.WriteOtp32 = _AdlgvxaWriteOtp32;
  Ops.GetOtpLockBit = _AdlgvxaGetOtpLockBit;
  Ops.SetOtpLockBit = _AdlgvxaSetOtpLockBit;
  Ops.GetOtpProtectionStatus = _AdlgvxaGetOtpProtectionStatus;
  Ops.GetOtpSize = _AdlGetOtpSize;
  Ops.ReadOtp = _AdlReadOtp;
  Ops.WriteOtp = _AdlWriteOtp;
  Ops.GetAvailableOtpSize = _AdlGetAvailableOtpSize;
}

void Flash(AdlAdapterOperations &Ops, uint32_t Type, uint32_t Flags, uint8_t PciXMode) {
  // GVYE gets none of the info, size, ID or verify routines here. FlashLess later clears
  // VerifyFlash for it as well.
  if (Type != ADL_GAVRA_GVYE) {
    Ops.GetFlashInfo = _AdlGavraGetFlashInfo;
    Ops.GetFlashSize = _AdlGavraGetFlashSize;
    Ops.GetFlashId = _AdlGavraGetFlashId;
    Ops.GetFlashName = nullptr;
    Ops.VerifyFlash = _AdlGenericVerifyFlash;
  }
  // The module's own flash access is chosen either by the flag or by a GVEU handle whose PciXMode
  // is 1. For example, a GVEU handle with PciXMode 0 and no flag gets the flash BAR routines.
  const bool OwnFlashAccess =
      (Flags & ADL_INIT_FLASH_BY_REGISTERS) != 0 || (Type == ADL_GAVRA_GVEU && PciXMode == 1);
  if (OwnFlashAccess) {
    Ops.ReadFlash32 = _AdlGavraReadFlash32Io;
    Ops.ReadFlash16 = _AdlGavraReadFlash16Io;
    Ops.ReadFlash8 = _AdlGavraReadFlash8Io;
    Ops.WriteFlash32 = _AdlGavraWriteFlash32Io;
    Ops.WriteFlash16 = _AdlGavraWriteFlash16Io;
    Ops.WriteFlash8 = _AdlGavraWriteFlash8Io;
  } else {
    Ops.ReadFlash32 = _AdlReadFlashBar32;
    Ops.ReadFlash16 = _AdlReadFlashBar16;
    Ops.ReadFlash8 = _AdlReadFlashBar8;
    Ops.WriteFlash32 = _AdlWriteFlashBar32;
    Ops.WriteFlash16 = _AdlWriteFlashBar16;
    Ops.WriteFlash8 = _AdlWriteFlashBar8;
  }
  // This erase pair is a default for GVNI and later. The chipset LAN branch below and the GVLA and
  // GVME overrides at the end still replace it.
  if (Type >= ADL_GAVRA_GVNI) {
    Ops.EraseEntireFlashImage = _AdlGavraEraseFlashByRegister;
    Ops.EraseFlashSector = _AdlGenericEraseFlashSector;
  }
  // This check comes after the register-or-BAR choice. Chipset LAN parts therefore get the chipset
  // routines whatever the flag or PCI-X mode chose above.
  if (_AdlGavraIsChipsetLan(Type)) {
    // The chipset's flash controller serves these parts, not a flash window.
    Ops.ReadFlash32 = _AdlGavraReadFlash32Chipset;
    Ops.ReadFlash16 = _AdlGavraReadFlash16Chipset;
    Ops.ReadFlash8 = _AdlGavraReadFlash8Chipset;
    Ops.WriteFlash32 = _AdlGavraWriteFlash32Chipset;
    Ops.WriteFlash16 = _AdlGavraWriteFlash16Chipset;
    Ops.WriteFlash8 = _AdlGavraWriteFlash8Chipset;
    Ops.EraseEntireFlashImage = _AdlGavraEraseFlashChipset;
    Ops.EraseFlashSector = _AdlGavraEraseFlashSectorChipset;
  } else if (Type == ADL_GAVRA_GVAM || (Type >= ADL_GAVRA_GVBE && Type < ADL_GAVRA_GVNI)) {
    Ops.EraseEntireFlashImage = _AdlSpiEraseFlashChip;
    Ops.EraseFlashSector = _AdlGenericEraseFlashSector;
    // Within the SPI branch only GVWULAN swaps its writes to the SPI routines. Its reads keep the
    // register or BAR routines chosen above.
    if (Type == ADL_GAVRA_GVWULAN) {
      Ops.WriteFlash8 = _AdlSpiWriteFlash8;
      Ops.WriteFlash16 = _AdlSpiWriteFlash16;
      Ops.WriteFlash32 = _AdlSpiWriteFlash32;
    }
  } else if (Type < ADL_GAVRA_GVBE) {
    // Types below GVBE, other than GVAM and the chipset LAN parts, can only erase the whole flash.
    // Sector erase answers through the unsupported routine.
    Ops.EraseEntireFlashImage = _AdlGenericEraseFlash;
    Ops.EraseFlashSector = _AdlEraseFlashSectorUnsupported;
  }
  Ops.WriteFlashImage = AdlGenericWriteFlashImage;
  Ops.EnableFlashWrites = _AdlGavraEnableFlashWrites;
  Ops.DisableFlashWrites = _AdlGavraDisableFlashWrites;
  Ops.GetFlashMapping = _AdlGavraGetFlashMapping;
  Ops.GetFlashVerifyStartOffset = _AdlGavraGetFlashVerifyStartOffset;
  // FlashBufferOperation is cleared on every fill for every type.
  Ops.FlashBufferOperation = nullptr;
  // These overrides come after every branch above, so for GVLA and GVME their routines replace
  // whatever erase the branches picked.
  if (Type == ADL_GAVRA_GVLA) Ops.EraseEntireFlashImage = _AdlGavraEraseMorwenFlash;
  if (Type == ADL_GAVRA_GVME) {
    // GVME pairs its own erase with its own image writer. This replaces the generic
    // AdlGenericWriteFlashImage assigned just above.
    Ops.EraseEntireFlashImage = _AdlGavraEraseFlashAbove8K;
    Ops.WriteFlashImage = _AdlGavraWriteFlashImageKeep8K;
  }
}

void StatisticsAndFilters(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetStatistics = _AdlGavraGetStatistics;
  Ops.ClearStatistics = _AdlGavraClearStatistics;
  Ops.SendMailboxMessage = _AdlGavraSendMailboxMessage;
  Ops.ReceiveMailboxMessage = _AdlGavraReceiveMailboxMessage;
  // Only GVPO gets the PCI config extension and the virtual-device routines. Every other type
  // keeps whatever these slots held.
  if (Type == ADL_GAVRA_GVPO) {
    Ops.GetPciConfigExtension = _AdlGavraGetPciConfigExtension;
    Ops.GetNumOfSupportedVfs = _AdlGavraGetNumOfSupportedVfs;
    Ops.EnableVirtualDevices = _AdlGavraEnableVirtualDevices;
    Ops.GetVirtualDeviceInfo = _AdlGavraGetVirtualDeviceInfo;
  }
  Ops.GetMediaType = _AdlGavraGetMediaType;
  Ops.GetSfpModuleType = _AdlGavraGetSfpModuleType;
  Ops.GetReceiveAddressCount = _AdlGavraGetReceiveAddressCount;
  Ops.SetPhySpecialControl = _AdlGavraSetPhySpecialControl;
  Ops.GetLinkMode = _AdlGavraGetLinkMode;
  Ops.SetLinkMode = _AdlGavraSetLinkMode;
  Ops.GetSupportedLinkModes = _AdlGavraGetSupportedLinkModes;
  // The MSI routine is offered from GVJO on. The MSI-X routine is offered from GVNI on, plus GVME.
  if (Type >= ADL_GAVRA_GVJO) Ops.GetMsiInfo = _AdlGenericGetMsiInfo;
  if (Type >= ADL_GAVRA_GVNI || Type == ADL_GAVRA_GVME) Ops.GetMsixInfo = _AdlGenericGetMsixInfo;
}

void ChipsetLanExtras(AdlAdapterOperations &Ops, uint32_t Type) {
  // All three tests depend on the numeric order of the types. The jumbo workaround goes to exactly
  // two types, K1 to SXBLAN and later, and the packet buffer ECC to SX_DORN and later.
  if (Type == ADL_GAVRA_SXBLAN || Type == ADL_GAVRA_SX_DORN) Ops.SetJumboFrameWorkaround = _AdlGavraSetJumboFrameWorkaround;
  if (Type >= ADL_GAVRA_SXBLAN) Ops.SetK1 = _AdlGavraSetK1;
  if (Type >= ADL_GAVRA_SX_DORN) Ops.SetPacketBufferEcc = _AdlGavraSetPacketBufferEcc;
}

void ServerExtras(AdlAdapterOperations &Ops, uint32_t Type) {
  // Types below GVBO get neither the extended LED blink nor any EEE slot.
  if (Type < ADL_GAVRA_GVBO) return;
  Ops.BlinkAdapterLedsEx = _AdlGavraBlinkAdapterLedsEx;
  Ops.SetEee = _AdlGavraSetEee;
  // The two branches are exclusive. GVBU reports advertisement through its extended MDIO read and
  // has no field routines. Every other type from GVBO on gets the field, default and switch
  // routines, and IsEeeAdvertised is cleared.
  if (Type == ADL_GAVRA_GVBU) {
    Ops.IsEeeAdvertised = _AdlGavraIsEeeAdvertised;
    Ops.SetEeeRegisterField = nullptr;
    Ops.GetEeeRegisterField = nullptr;
    Ops.SetDefaultEeeSettings = nullptr;
  } else {
    Ops.SetEeeRegisterField = _AdlGavraSetEeeRegisterField;
    Ops.GetEeeRegisterField = _AdlGavraGetEeeRegisterField;
    Ops.SetDefaultEeeSettings = _AdlGavraSetDefaultEeeSettings;
    Ops.IsEeeAdvertised = nullptr;
  }
}

// Types 67 and 69, and 68 without a flash attached, have no flash to reach.
void FlashLess(AdlAdapterHandle *Handle, AdlAdapterOperations &Ops, uint32_t Type) {
  // For GVXA the answer depends on the flash programming mode at fill time. A refill after that
  // mode changes can therefore add or remove the flash slots, because Flash reassigns them on
  // every fill.
  const bool NoFlash = Type == ADL_GAVRA_GVYE || Type == ADL_GAVRA_GVBU ||
                       (Type == ADL_GAVRA_GVXA && AdlGetFlashProgrammingMode(Handle) == 2);
  if (!NoFlash) return;
  Ops.ReadFlash8 = nullptr;
  Ops.ReadFlash16 = nullptr;
  Ops.ReadFlash32 = nullptr;
  Ops.WriteFlash8 = nullptr;
  Ops.WriteFlash16 = nullptr;
  Ops.WriteFlash32 = nullptr;
  Ops.EraseEntireFlashImage = nullptr;
  Ops.EraseFlashSector = nullptr;
  Ops.WriteFlashImage = nullptr;
  Ops.WriteFlashRegion = nullptr;
  Ops.EnableFlashWrites = nullptr;
  Ops.DisableFlashWrites = nullptr;
  Ops.IsFlashModuleSupported = nullptr;
  Ops.GetFlashModuleSize = nullptr;
  Ops.ReadFlashModule = nullptr;
  Ops.UpdateFlashModule = nullptr;
  Ops.WriteSharedFlashImage = nullptr;
  Ops.VerifyFlash = nullptr;
  // Flash-less types gain an OTP finishing routine in place of the flash slots cleared above.
  Ops.WriteOtpFinish = _AdlGavraWriteOtpFinish;
  // GVBU keeps its EEPROM version string routine. The other flash-less types lose it.
  if (Type != ADL_GAVRA_GVBU) Ops.GetEepromVersionString = nullptr;
}

// The thermal sensor and the manageability firmware of the newer server and flash-less parts.
void FirmwareAndSensors(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.GetSiliconInfo = _AdlGavraGetSiliconInfo;
  // Types up to and including GVTI stop here with only the silicon info routine.
  if (Type <= ADL_GAVRA_GVTI) return;
  Ops.CheckOverheating = _AdlGavraCheckOverheating;
  Ops.GetThermalSensorStatus = _AdlGavraGetThermalSensorStatus;
  Ops.ReadThermalData = _AdlgvboReadThermalData;
  // For GVXA and later the firmware version slot is overwritten at the next step, so the gvxa
  // routine is the one they keep.
  if (Type == ADL_GAVRA_GVBO || Type == ADL_GAVRA_GVBU) Ops.GetFirmwareVersion = _AdlGavraGetFirmwareVersion;
  if (Type < ADL_GAVRA_GVXA) return;
  Ops.GetFirmwareVersion = _AdlgvxaGetFirmwareVersion;
  Ops.LoadFirmware = _AdlgvxaLoadFirmware;
  Ops.GetFirmwareStatus = _AdlgvxaGetFirmwareStatus;
}

// The packet buffer through the window each family has, and the server families' descriptor caches.
void PacketBuffer(AdlAdapterOperations &Ops, uint32_t Type) {
  // The indexed read is cleared first, so only the GVXA and GVTI branches offer it. GVPO and the
  // older types never do.
  Ops.ReadFifoIndexed = nullptr;
  if (Type >= ADL_GAVRA_GVXA) {
    Ops.GetFifoSize = _AdlgvxaGetFifoSize;
    Ops.GetFifoRegion = _AdlgvxaGetFifoRegion;
    Ops.ReadFifo32 = _AdlgvxaReadFifo32;
    Ops.WriteFifo32 = _AdlgvxaWriteFifo32;
    Ops.ReadFifoIndexed = _AdlgvxaReadFifoIndexed;
  } else if (Type >= ADL_GAVRA_GVTI) {
    Ops.GetFifoSize = _AdlGavraGetFifoSizeCoded;
    Ops.GetFifoRegion = _AdlGavraGetFifoRegionCoded;
    Ops.ReadFifo32 = _AdlGavraReadFifo32Coded;
    Ops.WriteFifo32 = _AdlGavraWriteFifo32Coded;
    Ops.ReadFifoIndexed = _AdlGavraReadFifoIndexed;
  } else if (Type == ADL_GAVRA_GVPO) {
    Ops.GetFifoSize = _AdlGavraGetFifoSizeType62;
    Ops.GetFifoRegion = _AdlGavraGetFifoRegionType62;
    Ops.ReadFifo32 = _AdlGavraReadFifo32Type62;
    Ops.WriteFifo32 = _AdlGavraWriteFifo32Type62;
  } else {
    Ops.GetFifoSize = _AdlGavraGetFifoSize;
    Ops.GetFifoRegion = _AdlGavraGetFifoRegion;
    Ops.ReadFifo32 = _AdlGavraReadFifo32;
    Ops.WriteFifo32 = _AdlGavraWriteFifo32;
  }
  // Below GVNI the descriptor-cache routines are not installed. From GVNI on, the three RSS table
  // slots carry the descriptor-cache size, layout and read routines.
  if (Type < ADL_GAVRA_GVNI) return;
  Ops.GetRssTableSize = _AdlGavraGetDescriptorCacheSize;
  Ops.GetRssTableLayout = _AdlGavraGetDescriptorCacheLayout;
  Ops.SetRssTableEntry = _AdlGavraReadDescriptorCache;
}

// Receive steering, the wake-up registers, the interrupt vectors and the MSI-X table.
void FiltersAndVectors(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.SetFlexibleFilter = _AdlGavraSetReceiveAddressFilter;
  Ops.FindReceiveAddress = _AdlGavraFindReceiveAddress;
  Ops.SetBcnQueueFilter = _AdlGavraSetBcnQueueFilter;
  Ops.SetOffloadSettings = _AdlGavraSetBcnSettings;
  Ops.GetInterruptVectorMask = _AdlGavraGetInterruptVectorMask;
  Ops.GetMsixTableSize = _AdlGavraGetMsixTableSize;
  Ops.ReadMsixTable32 = _AdlGavraReadMsixTable32;
  Ops.WriteMsixTable32 = _AdlGavraWriteMsixTable32;
  // GVPO and types above VF get the filter count. Types at or below VF return next, without the
  // RSS, virtualization or wake-up routines.
  if (Type == ADL_GAVRA_GVPO || Type > ADL_GAVRA_VF) Ops.GetMaxFilterCount = _AdlGavraGetMaxFilterCount;
  if (Type <= ADL_GAVRA_VF) return;
  Ops.GetRssQueueForHash = _AdlGavraGetRssQueueForHash;
  Ops.GetVirtualizationLimits = _AdlGavraGetVirtualizationLimits;
  Ops.SetWakeUpFilterControl = _AdlGavraSetWakeUpFilterControl;
  Ops.ClearWakeUpStatus = _AdlGavraClearWakeUpStatus;
  Ops.GetWakeUpStatus = _AdlGavraGetWakeUpStatus;
}

// Offloads and the receive modes: the switch and the capabilities for every type, pools from 52.
void OffloadsAndReceiveModes(AdlAdapterOperations &Ops, uint32_t Type) {
  Ops.SetOffloadMode = _AdlGavraSetOffloadMode;
  Ops.InitializeOffloadCapabilities = _AdlGavraInitializeOffloadCapabilities;
  Ops.GetMaxIpsecSaCount = _AdlGavraGetMaxIpsecSaCount;
  Ops.GetFreeIpsecSaIndex = _AdlGavraGetFreeIpsecSaIndex;
  Ops.IsSecurityFeatureSupported = _AdlGavraIsMacType52OrAbove61;
  Ops.SetStoreBadPackets = _AdlGavraSetStoreBadPackets;
  Ops.IsVlanIdEnabled = _AdlGavraIsVlanIdEnabled;
  Ops.SetVlanTagging = _AdlGavraSetVlanTagging;
  Ops.SetPromiscuousMode = _AdlGavraSetPromiscuousMode;
  // Traffic-class mode is only for GVPO. Multi-queue mode is for GVNI and later plus OXCLAN, and
  // pool configuration is for OXCLAN and later.
  if (Type == ADL_GAVRA_GVPO) Ops.SetTrafficClassMode = _AdlGavraSetTrafficClassMode;
  if (Type >= ADL_GAVRA_GVNI || Type == ADL_GAVRA_OXCLAN) Ops.SetMultiQueueMode = _AdlGavraSetMultiQueueMode;
  if (Type >= ADL_GAVRA_OXCLAN) Ops.GetPoolConfiguration = _AdlGavraGetPoolConfiguration;
}

void ResetChoices(AdlAdapterHandle *Handle, AdlAdapterOperations &Ops, uint32_t Type) {
  // The PHY reset check is offered for GVME and GVNI and later. Other types keep whatever the slot
  // held.
  if (Type == ADL_GAVRA_GVME || Type >= ADL_GAVRA_GVNI) Ops.IsPhyResetBlocked = _AdlGavraIsPhyResetBlocked;
  // The virtual-function test goes by device ID, not MAC type. It runs after ControlAndIdentity
  // set ResetAdapter, so for those devices the skip routine replaces the normal reset.
  if (_AdlGavraIsVirtualFunctionDevice(Handle->DeviceId)) Ops.ResetAdapter = _AdlGavraSkipReset;
}

}  // namespace

void _AdlGavraSetupOperationTable(AdlAdapterHandle *Handle, uint32_t Flags) {
  AdlAdapterOperations &Ops = Handle->Operations;
  // The type is read once and passed to every step, so all steps of one fill agree on it.
  const uint32_t Type = _AdlGavraType(Handle);
  ControlAndIdentity(Ops);
  // Only the register-path bits reach RegisterAccess. Flash and FlashLessFamily see the whole
  // flags word.
  RegisterAccess(Ops, Type, Flags & ADL_INIT_REGISTER_PATH_MASK);
  Phy(Ops, Type);
  TransmitAndReceive(Ops);
  Link(Ops);
  Eeprom(Handle, Ops, Type);
  // PciXMode is read from the handle at fill time, so a refill picks up any later change to it.
  Flash(Ops, Type, Flags, Handle->PciXMode);
  StatisticsAndFilters(Ops, Type);
  ChipsetLanExtras(Ops, Type);
  ServerExtras(Ops, Type);
  // FlashLessFamily runs before FlashLess, so GVXA's GetFlashProgrammingMode slot is already
  // filled by the time FlashLess asks for the mode.
  FlashLessFamily(Ops, Type, Flags);
  // FlashLess comes after Eeprom, Flash and FlashLessFamily, so its nulls win over every flash
  // slot those steps assigned.
  FlashLess(Handle, Ops, Type);
  FirmwareAndSensors(Ops, Type);
  PacketBuffer(Ops, Type);
  FiltersAndVectors(Ops, Type);
  OffloadsAndReceiveModes(Ops, Type);
  ResetChoices(Handle, Ops, Type);
  // Time sync runs last, so any slot it assigns replaces the one set by an earlier step.
  _AdlGavraSetTimeSyncOperations(Ops, Type);
}
