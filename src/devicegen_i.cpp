/*
 * Thin dispatchers that route each adapter request to the matching entry of Handle->Operations,
 * the module's operation record. Every one first checks the handle with AdlIsHandleValid, passing
 * this file and its own line, and then rejects required null or zero arguments. Status-returning
 * dispatchers then answer AdlNotImplemented when the module left the entry null;
 * AdlSetStoreBadPackets answers ADL_SUCCESS instead. Otherwise each returns the module's result
 * unchanged. Nothing is stored between calls, and the only data shared is the handle. The
 * dispatchers differ mainly in what an invalid handle produces: the invalid-handle status,
 * ADL_INVALID_PARAMETER, ADL_SUCCESS, or a fixed neutral number or false.
 */
#include "src/devicegen_i.h"

// An entry point that answers the invalid-handle status builds it before it looks at the handle,
// so its text is in the status registry whatever the handle turns out to be.

AdlStatus AdlSetRegisterAccessMethod(AdlAdapterHandle *Handle, uint32_t AccessType, uint32_t AccessPath) {
  // AccessType and AccessPath reach the module unchecked, so range checks are the module's. A
  // missing entry reports not implemented, not a bad argument.
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetRegisterAccessMethod == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetRegisterAccessMethod(Handle, AccessType, AccessPath);
}

AdlStatus AdlSetAdapterLed(AdlAdapterHandle *Handle, uint8_t On) {
  // On is forwarded as the byte the caller gave, with no normalisation to 0 or 1.
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetAdapterLed == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetAdapterLed(Handle, On);
}

AdlStatus AdlInitializeAdminQueue(AdlAdapterHandle *Handle, uint32_t EntryCount) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // A zero EntryCount is refused before the entry is looked up. It therefore reports an invalid
  // parameter even for a module without admin queue support.
  if (EntryCount == 0) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.InitializeAdminQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.InitializeAdminQueue(Handle, EntryCount);
}

AdlStatus AdlShutdownAdminQueue(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Nothing here ties shutdown to an earlier AdlInitializeAdminQueue. Whether a queue exists is
  // left to the module, and its status is returned as is.
  if (Handle->Operations.ShutdownAdminQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ShutdownAdminQueue(Handle);
}

AdlStatus AdlSendAdminQueueCommand(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize, void *Buffer, uint32_t BufferSize, uint8_t Flag) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Both a descriptor pointer and a nonzero descriptor size are required.
  if (Descriptor == nullptr || DescriptorSize == 0) return ADL_INVALID_PARAMETER;
  // Buffer and BufferSize must agree: both absent or both present. A buffer with size 0 is
  // refused, and so is null with size 64. Null with size 0 passes, and so does a buffer with size
  // 64.
  if ((Buffer == nullptr) != (BufferSize == 0)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SendAdminQueueCommand == nullptr) return AdlNotImplemented();
  // Flag reaches the module untouched, and so do the sizes once they pass the pairing rule.
  return Handle->Operations.SendAdminQueueCommand(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, Flag);
}

AdlStatus AdlResetAdminQueue(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // This layer keeps no queue state, so a reset reaches the module whatever state the queue is in.
  if (Handle->Operations.ResetAdminQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.ResetAdminQueue(Handle);
}

AdlStatus AdlReceiveAdminQueueEvent(AdlAdapterHandle *Handle, void *Descriptor, uint32_t DescriptorSize, void *Buffer, uint32_t BufferSize, uint32_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Descriptor == nullptr || DescriptorSize == 0) return ADL_INVALID_PARAMETER;
  // Same descriptor and buffer pairing as sending. Value has no null check and is forwarded even
  // when null.
  if ((Buffer == nullptr) != (BufferSize == 0)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReceiveAdminQueueEvent == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveAdminQueueEvent(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, Value);
}

uint64_t AdlGetRegisterSetAddress(AdlAdapterHandle *Handle, uint64_t *Physical) {
  // Zero answers both an invalid handle and a missing entry. Physical is forwarded without a null
  // check, so whether null is allowed depends on the module.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetRegisterSetAddress == nullptr) return 0;
  return Handle->Operations.GetRegisterSetAddress(Handle, Physical);
}

uint16_t AdlGetIoBaseAddress(AdlAdapterHandle *Handle) {
  // A base of 0 is the answer for every failure case. Callers cannot tell an invalid handle from a
  // module lacking the entry.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetIoBaseAddress == nullptr) return 0;
  return Handle->Operations.GetIoBaseAddress(Handle);
}

uint32_t AdlGetMsixTableSize(AdlAdapterHandle *Handle) {
  // A size of 0 is returned on any failure, the same value a module reporting an empty table would
  // give.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetMsixTableSize == nullptr) return 0;
  return Handle->Operations.GetMsixTableSize(Handle);
}

uint32_t AdlGetPhyAddress(AdlAdapterHandle *Handle) {
  // Failure answers 0xFFFFFFFF here, not 0 as the other numeric getters do. Callers detect failure
  // by comparing against that value.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0xFFFFFFFFu;
  if (Handle->Operations.GetPhyAddress == nullptr) return 0xFFFFFFFFu;
  return Handle->Operations.GetPhyAddress(Handle);
}

AdlStatus AdlGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId) {
  // An invalid handle gives ADL_INVALID_PARAMETER, the same code as a null PhyId, so the two
  // causes look alike to the caller.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (PhyId == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetPhyId == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetPhyId(Handle, PhyId);
}

AdlStatus AdlGetPhyFirmwareVersion(AdlAdapterHandle *Handle, void *VersionBuffer) {
  // No buffer size is passed. The module decides how many bytes it writes into VersionBuffer.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (VersionBuffer == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetPhyFirmwareVersion == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetPhyFirmwareVersion(Handle, VersionBuffer);
}

AdlStatus AdlReadSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Offset is a byte, so one call reaches offsets 0 to 255. Value is checked before the entry
  // lookup.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadSfpEeprom == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadSfpEeprom(Handle, Offset, Value);
}

AdlStatus AdlWriteSfpEeprom(AdlAdapterHandle *Handle, uint8_t Offset, uint8_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // The byte goes by value, so after the handle only the entry is checked.
  if (Handle->Operations.WriteSfpEeprom == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteSfpEeprom(Handle, Offset, Value);
}

AdlStatus AdlReadI2cByte(AdlAdapterHandle *Handle, uint8_t ByteOffset, uint8_t DeviceAddress, uint8_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // ByteOffset and DeviceAddress are single bytes forwarded in that order. Only the output pointer
  // is validated.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadI2cByte == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadI2cByte(Handle, ByteOffset, DeviceAddress, Value);
}

AdlStatus AdlWriteI2cByte(AdlAdapterHandle *Handle, uint8_t ByteOffset, uint8_t DeviceAddress, uint8_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.WriteI2cByte == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteI2cByte(Handle, ByteOffset, DeviceAddress, Value);
}

AdlStatus AdlReadAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Lane, uint32_t Register, uint8_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Lane and Register are full 32-bit values that this layer never bounds. The single-byte result
  // comes back through Value.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadAnalogRegister8 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadAnalogRegister8(Handle, Lane, Register, Value);
}

AdlStatus AdlWriteAnalogRegister8(AdlAdapterHandle *Handle, uint32_t Lane, uint32_t Register, uint8_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Mirror of the analog read. There is no output pointer, so nothing beyond the handle and entry
  // is checked.
  if (Handle->Operations.WriteAnalogRegister8 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteAnalogRegister8(Handle, Lane, Register, Value);
}

AdlStatus AdlAllocateTransmitResources(AdlAdapterHandle *Handle, uint32_t AllocationAmount, uint64_t ValuePassedOn) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.AllocateTransmitResources == nullptr) return AdlNotImplemented();
  // AllocationAmount and ValuePassedOn go to the module unchanged. This layer neither sizes nor
  // records the allocation.
  return Handle->Operations.AllocateTransmitResources(Handle, AllocationAmount, ValuePassedOn);
}

AdlStatus AdlAllocateTxBlastResources(AdlAdapterHandle *Handle, uint32_t Count, uint32_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // A null Value returns the invalid-handle status, not ADL_INVALID_PARAMETER. A bad handle and a
  // missing output produce the same status.
  if (Value == nullptr) return invalid;
  if (Handle->Operations.AllocateTxBlastResources == nullptr) return AdlNotImplemented();
  return Handle->Operations.AllocateTxBlastResources(Handle, Count, Value);
}

AdlStatus AdlAllocateReceiveResources(AdlAdapterHandle *Handle, uint32_t AllocationAmount, uint64_t ValuePassedOn) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.AllocateReceiveResources == nullptr) return AdlNotImplemented();
  // Receive counterpart of the transmit allocation, with the same unchecked amount and passed-on
  // value.
  return Handle->Operations.AllocateReceiveResources(Handle, AllocationAmount, ValuePassedOn);
}

AdlStatus AdlFreeTransmitResources(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.FreeTransmitResources == nullptr) return AdlNotImplemented();
  // Only the handle is needed. A repeated call is forwarded every time, so whether a second free
  // is harmless depends on the module.
  return Handle->Operations.FreeTransmitResources(Handle);
}

AdlStatus AdlFreeReceiveResources(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.FreeReceiveResources == nullptr) return AdlNotImplemented();
  return Handle->Operations.FreeReceiveResources(Handle);
}

AdlStatus AdlFreeReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Queue is not range checked here. An out-of-range queue number reaches the module as given.
  if (Handle->Operations.FreeReceiveResourcesPerQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.FreeReceiveResourcesPerQueue(Handle, Queue);
}

AdlStatus AdlAllocateReceiveResourcesPerQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t AllocationAmount) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.AllocateReceiveResourcesPerQueue == nullptr) return AdlNotImplemented();
  // Queue and AllocationAmount are forwarded in that order, and a zero amount is not refused.
  return Handle->Operations.AllocateReceiveResourcesPerQueue(Handle, Queue, AllocationAmount);
}

AdlStatus AdlSetInterrupts(AdlAdapterHandle *Handle, uint8_t Enable) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetInterrupts == nullptr) return AdlNotImplemented();
  // Enable is forwarded as a byte. This dispatcher does not call AdlEnableInterrupt or
  // AdlDisableInterrupt itself.
  return Handle->Operations.SetInterrupts(Handle, Enable);
}

AdlStatus AdlSetRxDescriptorType(AdlAdapterHandle *Handle, uint32_t DescriptorType) {
  // An invalid handle yields ADL_SUCCESS, so the caller cannot tell it from a module that accepted
  // the type. Only a missing entry is reported, as not implemented.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.SetRxDescriptorType == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetRxDescriptorType(Handle, DescriptorType);
}

AdlStatus AdlSetTxDescriptorType(AdlAdapterHandle *Handle, uint32_t DescriptorType) {
  // Same invalid-handle answer as the receive setter: ADL_SUCCESS.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.SetTxDescriptorType == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetTxDescriptorType(Handle, DescriptorType);
}

uint32_t AdlGetRxDescriptorType(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  // 0 is the failure answer and also a type the module may report, so a 0 result does not show
  // that the module was reached.
  if (Handle->Operations.GetRxDescriptorType == nullptr) return 0;
  return Handle->Operations.GetRxDescriptorType(Handle);
}

uint32_t AdlGetTxDescriptorType(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetTxDescriptorType == nullptr) return 0;
  return Handle->Operations.GetTxDescriptorType(Handle);
}

AdlStatus AdlSetResourceCalculationMethod(AdlAdapterHandle *Handle, uint32_t Method, uint8_t Direction) {
  // Method and Direction are forwarded unchanged, and an invalid handle again yields ADL_SUCCESS.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.SetResourceCalculationMethod == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetResourceCalculationMethod(Handle, Method, Direction);
}

uint32_t AdlGetResourceCalculationMethod(AdlAdapterHandle *Handle, uint8_t Direction) {
  // Returns 0 on failure. After an invalid-handle set that reported success, this getter reads 0.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetResourceCalculationMethod == nullptr) return 0;
  return Handle->Operations.GetResourceCalculationMethod(Handle, Direction);
}

AdlStatus AdlGetLinkState(AdlAdapterHandle *Handle, AdlLinkState *LinkState) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // LinkState is filled only by the module. When this layer refuses the call, the record stays as
  // the caller passed it.
  if (LinkState == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetLinkState == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetLinkState(Handle, LinkState);
}

AdlStatus AdlGetLinkSettings(AdlAdapterHandle *Handle, AdlLinkSettings *LinkSettings) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Same order as the link state query: handle first, then output, then entry.
  if (LinkSettings == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetLinkSettings == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetLinkSettings(Handle, LinkSettings);
}

AdlStatus AdlGetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t *PauseTime) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (PauseTime == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetFlowControlPauseTime == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetFlowControlPauseTime(Handle, PauseTime);
}

AdlStatus AdlSetFlowControlPauseTime(AdlAdapterHandle *Handle, uint32_t PauseTime) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // PauseTime goes by value and is forwarded with no range check.
  if (Handle->Operations.SetFlowControlPauseTime == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetFlowControlPauseTime(Handle, PauseTime);
}

AdlStatus AdlGetSupportedSpeeds(AdlAdapterHandle *Handle, uint32_t *SpeedMask) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // A null SpeedMask gives the invalid-handle status, as in AdlAllocateTxBlastResources.
  if (SpeedMask == nullptr) return invalid;
  if (Handle->Operations.GetSupportedSpeeds == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetSupportedSpeeds(Handle, SpeedMask);
}

bool AdlHasLinkStatusChanged(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // false on any failure, so an invalid handle reads as no link change.
  if (Handle->Operations.HasLinkStatusChanged == nullptr) return false;
  return Handle->Operations.HasLinkStatusChanged(Handle);
}

AdlStatus AdlReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *MacAddress) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // No buffer length is passed, so the buffer's size is fixed by agreement with the module.
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadAdapterMacAddress == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadAdapterMacAddress(Handle, MacAddress);
}

AdlStatus AdlGetEepromSize(AdlAdapterHandle *Handle, uint32_t *SizeInWords) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (SizeInWords == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetEepromSize == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetEepromSize(Handle, SizeInWords);
}

AdlStatus AdlCalculateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *SizeWord) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // SizeWord is required and is checked before the entry lookup.
  if (SizeWord == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.CalculateEepromSizeWord == nullptr) return AdlNotImplemented();
  return Handle->Operations.CalculateEepromSizeWord(Handle, SizeWord);
}

AdlStatus AdlUpdateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Image, WordCount and Value are all forwarded unchecked, including a null Image.
  if (Handle->Operations.UpdateEepromSizeWord == nullptr) return AdlNotImplemented();
  return Handle->Operations.UpdateEepromSizeWord(Handle, Image, WordCount, Value);
}

AdlStatus AdlVerifyEepromSizeWord(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.VerifyEepromSizeWord == nullptr) return AdlNotImplemented();
  return Handle->Operations.VerifyEepromSizeWord(Handle);
}

bool AdlIsEepromPresent(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // A missing entry counts as no EEPROM. false is returned both for an invalid handle and for a
  // module without the entry.
  if (Handle->Operations.IsEepromPresent == nullptr) return false;
  return Handle->Operations.IsEepromPresent(Handle);
}

AdlStatus AdlUpdateEepromChecksum(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // The call carries no data. Everything comes back through the module's status.
  if (Handle->Operations.UpdateEepromChecksum == nullptr) return AdlNotImplemented();
  return Handle->Operations.UpdateEepromChecksum(Handle);
}

AdlStatus AdlValidateEepromChecksum(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Same shape as the update call: only the handle and entry are checked.
  if (Handle->Operations.ValidateEepromChecksum == nullptr) return AdlNotImplemented();
  return Handle->Operations.ValidateEepromChecksum(Handle);
}

AdlStatus AdlCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Checksum is required here because the computed value comes back through it.
  if (Checksum == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.CalculateEepromChecksum == nullptr) return AdlNotImplemented();
  return Handle->Operations.CalculateEepromChecksum(Handle, Checksum);
}

uint32_t AdlGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount) {
  // Image may be null and WordCount zero as far as this layer is concerned. 0 answers both an
  // invalid handle and a missing entry.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetManageabilityCrcType == nullptr) return 0;
  return Handle->Operations.GetManageabilityCrcType(Handle, Image, WordCount);
}

AdlStatus AdlWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag, uint16_t *WordBuffer) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Only Image is required. WordBuffer may be null and is passed on as given, and a zero WordCount
  // is not refused.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteEepromImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteEepromImage(Handle, Image, WordCount, Flag, WordBuffer);
}

AdlStatus AdlWriteEepromImageKeepConfig(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag, uint16_t *WordBuffer, uint32_t Value, void *KeepBlocks, uint16_t BlockCount) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Same checks as the plain image write. KeepBlocks and BlockCount travel together to the module
  // with no check that they agree.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteEepromImageKeepConfig == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteEepromImageKeepConfig(Handle, Image, WordCount, Flag, WordBuffer, Value, KeepBlocks, BlockCount);
}

AdlStatus AdlWriteSharedEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag, uint8_t SecondFlag, uint16_t *WordBuffer) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Only Image is checked. Both flags and WordBuffer are forwarded as given.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteSharedEepromImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteSharedEepromImage(Handle, Image, WordCount, Flag, SecondFlag, WordBuffer);
}

AdlStatus AdlManuallyDetectEeprom(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.ManuallyDetectEeprom == nullptr) return AdlNotImplemented();
  return Handle->Operations.ManuallyDetectEeprom(Handle);
}

AdlStatus AdlGetPbaString(AdlAdapterHandle *Handle, char *Text, uint32_t *Length) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Text is required but Length is not. Length is forwarded even when null, and the module decides
  // how it uses the capacity.
  if (Text == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetPbaString == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetPbaString(Handle, Text, Length);
}

AdlStatus AdlGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *MappedFlashAddress, uint64_t *Size) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Neither output is checked, so the module receives MappedFlashAddress and Size exactly as
  // passed.
  if (Handle->Operations.GetFlashMapping == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetFlashMapping(Handle, MappedFlashAddress, Size);
}

AdlStatus AdlGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t FlashModule, void *Image, uint32_t ImageSize, uint64_t *ModuleAddress, uint32_t *ModuleSize) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Only Image is checked. ImageSize, ModuleAddress and ModuleSize reach the module as given.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetModuleFromComboImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetModuleFromComboImage(Handle, FlashModule, Image, ImageSize, ModuleAddress, ModuleSize);
}

AdlStatus AdlReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // The three flash reads differ only in width. Each requires its output pointer before the entry
  // lookup.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFlash32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFlash32(Handle, Offset, Value);
}

AdlStatus AdlReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFlash16 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFlash16(Handle, Offset, Value);
}

AdlStatus AdlReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFlash8 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFlash8(Handle, Offset, Value);
}

AdlStatus AdlEnableFlashWrites(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // This layer does not track whether writes are enabled. The write and erase calls below reach
  // the module whether or not this was called first.
  if (Handle->Operations.EnableFlashWrites == nullptr) return AdlNotImplemented();
  return Handle->Operations.EnableFlashWrites(Handle);
}

AdlStatus AdlDisableFlashWrites(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.DisableFlashWrites == nullptr) return AdlNotImplemented();
  return Handle->Operations.DisableFlashWrites(Handle);
}

AdlStatus AdlWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // The flash writes take their value by value, so after the handle only the entry is checked.
  if (Handle->Operations.WriteFlash32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFlash32(Handle, Offset, Value);
}

AdlStatus AdlWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.WriteFlash16 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFlash16(Handle, Offset, Value);
}

AdlStatus AdlWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.WriteFlash8 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFlash8(Handle, Offset, Value);
}

AdlStatus AdlEraseEntireFlashImage(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.EraseEntireFlashImage == nullptr) return AdlNotImplemented();
  // Only the handle goes to the module. No offset or length bounds the erase.
  return Handle->Operations.EraseEntireFlashImage(Handle);
}

AdlStatus AdlEraseFlashSector(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Offset and Length are forwarded as given, with no check for zero or sector alignment.
  if (Handle->Operations.EraseFlashSector == nullptr) return AdlNotImplemented();
  return Handle->Operations.EraseFlashSector(Handle, Offset, Length);
}

AdlStatus AdlWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize, AdlFlashPercentCallback Progress) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Only the image pointer is required. ImageSize 0 and a null Progress are forwarded as given.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteFlashImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFlashImage(Handle, Image, ImageSize, Progress);
}

AdlStatus AdlWriteFlashRegion(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize, uint32_t FlashOffset, AdlFlashPercentCallback Progress) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // FlashOffset is not checked against ImageSize or any flash size before forwarding.
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteFlashRegion == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFlashRegion(Handle, Image, ImageSize, FlashOffset, Progress);
}

AdlStatus AdlWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize, AdlFlashPercentCallback Progress) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteSharedFlashImage == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteSharedFlashImage(Handle, Image, ImageSize, Progress);
}

AdlStatus AdlFlashBufferOperation(AdlAdapterHandle *Handle, void *Buffer) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Buffer is required, and its size is not passed.
  if (Buffer == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.FlashBufferOperation == nullptr) return AdlNotImplemented();
  return Handle->Operations.FlashBufferOperation(Handle, Buffer);
}

AdlStatus AdlFlashValueOperation(AdlAdapterHandle *Handle, uint32_t Value) {
  // An invalid handle gives ADL_SUCCESS here, while the buffer variant above gives the
  // invalid-handle status.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.FlashValueOperation == nullptr) return AdlNotImplemented();
  return Handle->Operations.FlashValueOperation(Handle, Value);
}

AdlStatus AdlGetStatistics(AdlAdapterHandle *Handle, void *StatisticsBuffer, uint32_t BufferSize) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // BufferSize is forwarded unchecked, including 0 with a non-null buffer.
  if (StatisticsBuffer == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetStatistics == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetStatistics(Handle, StatisticsBuffer, BufferSize);
}

AdlStatus AdlClearStatistics(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.ClearStatistics == nullptr) return AdlNotImplemented();
  return Handle->Operations.ClearStatistics(Handle);
}

AdlStatus AdlUpdatePacketCounts(AdlAdapterHandle *Handle, uint8_t Transmit, uint8_t Receive) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Transmit and Receive are separate byte flags forwarded unchanged.
  if (Handle->Operations.UpdatePacketCounts == nullptr) return AdlNotImplemented();
  return Handle->Operations.UpdatePacketCounts(Handle, Transmit, Receive);
}

uint32_t AdlGetCrcErrorCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetCrcErrorCount == nullptr) return 0;
  return Handle->Operations.GetCrcErrorCount(Handle);
}

bool AdlStatisticsQuery(AdlAdapterHandle *Handle) {
  // false for both an invalid handle and a missing entry.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  if (Handle->Operations.StatisticsQuery == nullptr) return false;
  return Handle->Operations.StatisticsQuery(Handle);
}

AdlStatus AdlStatisticsOperation(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Only the handle is passed, so any result reaches the caller through the status alone.
  if (Handle->Operations.StatisticsOperation == nullptr) return AdlNotImplemented();
  return Handle->Operations.StatisticsOperation(Handle);
}

AdlStatus AdlStatisticsOperationEx(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.StatisticsOperationEx == nullptr) return AdlNotImplemented();
  return Handle->Operations.StatisticsOperationEx(Handle);
}

uint32_t AdlGetMediaType(AdlAdapterHandle *Handle) {
  // Failure answers 0xFFFF, a 16-bit all-ones value, even though the return type is 32 bits.
  // Callers must compare with 0xFFFF, not 0xFFFFFFFF.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0xFFFFu;
  if (Handle->Operations.GetMediaType == nullptr) return 0xFFFFu;
  return Handle->Operations.GetMediaType(Handle);
}

AdlStatus AdlGetSupportedPhysicalLayer(AdlAdapterHandle *Handle, uint32_t *PhysicalLayerMask) {
  // An invalid handle gives ADL_INVALID_PARAMETER. PhysicalLayerMask is forwarded as passed, null
  // included.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetSupportedPhysicalLayer == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetSupportedPhysicalLayer(Handle, PhysicalLayerMask);
}

uint32_t AdlGetSfpModuleType(AdlAdapterHandle *Handle) {
  // Returns 2 for both an invalid handle and a missing entry. A module may also return 2, so the
  // result alone does not show the module was reached.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 2;
  if (Handle->Operations.GetSfpModuleType == nullptr) return 2;
  return Handle->Operations.GetSfpModuleType(Handle);
}

AdlStatus AdlGetRxQueueStructure(AdlAdapterHandle *Handle, void *QueueRecord) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // QueueRecord is an untyped pointer, so its layout and size are fixed between caller and module.
  if (QueueRecord == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetRxQueueStructure == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetRxQueueStructure(Handle, QueueRecord);
}

AdlStatus AdlGetTxQueueStructure(AdlAdapterHandle *Handle, void *QueueRecord) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (QueueRecord == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetTxQueueStructure == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTxQueueStructure(Handle, QueueRecord);
}

uint64_t AdlGetTransmitBufferAddress(AdlAdapterHandle *Handle, uint32_t Index) {
  // Index is not bounded here. 0 answers an invalid handle or a missing entry.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetTransmitBufferAddress == nullptr) return 0;
  return Handle->Operations.GetTransmitBufferAddress(Handle, Index);
}

uint64_t AdlGetReceiveBufferAddress(AdlAdapterHandle *Handle, uint32_t Index) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetReceiveBufferAddress == nullptr) return 0;
  return Handle->Operations.GetReceiveBufferAddress(Handle, Index);
}

AdlStatus AdlRearmReceiveDescriptor(AdlAdapterHandle *Handle, uint32_t Index) {
  // An invalid handle gives ADL_INVALID_PARAMETER. Index is forwarded with no range check.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.RearmReceiveDescriptor == nullptr) return AdlNotImplemented();
  return Handle->Operations.RearmReceiveDescriptor(Handle, Index);
}

AdlStatus AdlDisableTrafficClassArbitration(AdlAdapterHandle *Handle) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.DisableTrafficClassArbitration == nullptr) return AdlNotImplemented();
  return Handle->Operations.DisableTrafficClassArbitration(Handle);
}

uint32_t AdlGetMaxFilterCount(AdlAdapterHandle *Handle, uint32_t FilterType) {
  // FilterType is forwarded as given. 0 on failure is the same answer as a count of none.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetMaxFilterCount == nullptr) return 0;
  return Handle->Operations.GetMaxFilterCount(Handle, FilterType);
}

bool AdlIsQueueEnabled(AdlAdapterHandle *Handle, uint32_t Queue, uint8_t Transmit) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // false on failure, the same answer the module gives for a disabled queue.
  if (Handle->Operations.IsQueueEnabled == nullptr) return false;
  return Handle->Operations.IsQueueEnabled(Handle, Queue, Transmit);
}

AdlStatus AdlGetTxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // As with the blast allocation, a null Count returns the invalid-handle status, not
  // ADL_INVALID_PARAMETER.
  if (Count == nullptr) return invalid;
  if (Handle->Operations.GetTxDescriptorCount == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTxDescriptorCount(Handle, Count);
}

AdlStatus AdlGetRxDescriptorCount(AdlAdapterHandle *Handle, uint32_t *Count) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Count == nullptr) return invalid;
  if (Handle->Operations.GetRxDescriptorCount == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetRxDescriptorCount(Handle, Count);
}

AdlStatus AdlBlinkAdapterLedsEx(AdlAdapterHandle *Handle, uint32_t Seconds, uint32_t PeriodInMilliseconds) {
  // Seconds and PeriodInMilliseconds are forwarded with no check for zero.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.BlinkAdapterLedsEx == nullptr) return AdlNotImplemented();
  return Handle->Operations.BlinkAdapterLedsEx(Handle, Seconds, PeriodInMilliseconds);
}

AdlStatus AdlLoadTransmitBuffers(AdlAdapterHandle *Handle, void *Buffer, uint32_t Length) {
  // Buffer and Length are forwarded without a null or zero check.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.LoadTransmitBuffers == nullptr) return AdlNotImplemented();
  return Handle->Operations.LoadTransmitBuffers(Handle, Buffer, Length);
}

AdlStatus AdlRearmTransmitQueue(AdlAdapterHandle *Handle, uint32_t Queue, uint32_t *QueuedCount) {
  // QueuedCount is passed on even when null.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.RearmTransmitQueue == nullptr) return AdlNotImplemented();
  return Handle->Operations.RearmTransmitQueue(Handle, Queue, QueuedCount);
}

AdlStatus AdlSetReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t AddressIndex) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // MacAddress is required. AddressIndex is forwarded without a bound.
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetReceiveAddress == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetReceiveAddress(Handle, MacAddress, AddressIndex);
}

AdlStatus AdlGetReceiveAddress(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress, uint64_t *Value, uint8_t *Value2) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Only MacAddress is required. Value and Value2 may be null and are forwarded as given.
  if (MacAddress == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetReceiveAddress == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetReceiveAddress(Handle, AddressIndex, MacAddress, Value, Value2);
}

AdlStatus AdlSetPhyInterfaceType(AdlAdapterHandle *Handle, uint32_t InterfaceType) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // InterfaceType is forwarded unchecked, and an invalid handle gives the invalid-handle status.
  if (Handle->Operations.SetPhyInterfaceType == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetPhyInterfaceType(Handle, InterfaceType);
}

AdlStatus AdlSetPhyAddress(AdlAdapterHandle *Handle, uint32_t PhyAddress) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetPhyAddress == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetPhyAddress(Handle, PhyAddress);
}

AdlStatus AdlGetConfigurationByteMap(AdlAdapterHandle *Handle, void *ByteMap, uint32_t *Size) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // ByteMap and Size are forwarded unchecked. Size is a pointer in the setter too, so the module
  // can write a length back.
  if (Handle->Operations.GetConfigurationByteMap == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetConfigurationByteMap(Handle, ByteMap, Size);
}

AdlStatus AdlSetConfigurationByteMap(AdlAdapterHandle *Handle, void *ByteMap, uint32_t *Size) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetConfigurationByteMap == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetConfigurationByteMap(Handle, ByteMap, Size);
}

uint32_t AdlGetFifoSize(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetFifoSize == nullptr) return 0;
  return Handle->Operations.GetFifoSize(Handle);
}

AdlStatus AdlReadFifo32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  // The FIFO calls answer ADL_INVALID_PARAMETER for an invalid handle, not the invalid-handle
  // status.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFifo32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFifo32(Handle, Offset, Value);
}

AdlStatus AdlWriteFifo32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteFifo32 == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteFifo32(Handle, Offset, Value);
}

AdlStatus AdlReadFifoIndexed(AdlAdapterHandle *Handle, uint32_t Fifo, uint32_t Index, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadFifoIndexed == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadFifoIndexed(Handle, Fifo, Index, Value);
}

AdlStatus AdlGetFifoRegion(AdlAdapterHandle *Handle, uint32_t Region, uint32_t *Start, uint32_t *Size) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Both outputs are required, and a null in either refuses the call before the entry lookup.
  if (Start == nullptr || Size == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetFifoRegion == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetFifoRegion(Handle, Region, Start, Size);
}

AdlStatus AdlInitializeOffloadCapabilities(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.InitializeOffloadCapabilities == nullptr) return AdlNotImplemented();
  return Handle->Operations.InitializeOffloadCapabilities(Handle);
}

bool AdlIsVlanIdEnabled(AdlAdapterHandle *Handle, uint32_t VlanId) {
  // VlanId is forwarded as a full 32-bit value with no range check. false on failure reads as a
  // disabled VLAN.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  if (Handle->Operations.IsVlanIdEnabled == nullptr) return false;
  return Handle->Operations.IsVlanIdEnabled(Handle, VlanId);
}

AdlStatus AdlSetVlanTagging(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetVlanTagging == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetVlanTagging(Handle, Enable);
}

AdlStatus AdlSetMultiQueueMode(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetMultiQueueMode == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetMultiQueueMode(Handle, Enable);
}

uint32_t AdlGetInterruptVectorMask(AdlAdapterHandle *Handle) {
  // 0 on failure is the same answer as an empty vector mask.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetInterruptVectorMask == nullptr) return 0;
  return Handle->Operations.GetInterruptVectorMask(Handle);
}

uint32_t AdlGetReceiveAddressCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetReceiveAddressCount == nullptr) return 0;
  return Handle->Operations.GetReceiveAddressCount(Handle);
}

uint32_t AdlGetMaxIpsecSaCount(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetMaxIpsecSaCount == nullptr) return 0;
  return Handle->Operations.GetMaxIpsecSaCount(Handle);
}

AdlStatus AdlEnableVirtualDevices(AdlAdapterHandle *Handle, uint32_t Count, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Count and Enable are forwarded unchanged, and a zero Count is not refused.
  if (Handle->Operations.EnableVirtualDevices == nullptr) return AdlNotImplemented();
  return Handle->Operations.EnableVirtualDevices(Handle, Count, Enable);
}

AdlStatus AdlGetVirtualDeviceInfo(AdlAdapterHandle *Handle, void *DeviceRecord, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Value is required but DeviceRecord is not. DeviceRecord is forwarded even when null.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetVirtualDeviceInfo == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetVirtualDeviceInfo(Handle, DeviceRecord, Value);
}

AdlStatus AdlSendMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Message is an untyped pointer forwarded without a null check, for both send and receive.
  if (Handle->Operations.SendMailboxMessage == nullptr) return AdlNotImplemented();
  return Handle->Operations.SendMailboxMessage(Handle, Message);
}

AdlStatus AdlReceiveMailboxMessage(AdlAdapterHandle *Handle, void *Message) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReceiveMailboxMessage == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReceiveMailboxMessage(Handle, Message);
}

AdlStatus AdlSetStoreBadPackets(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  // The only dispatcher here where a missing entry also yields ADL_SUCCESS, so an unsupported
  // request reads as accepted.
  if (Handle->Operations.SetStoreBadPackets == nullptr) return ADL_SUCCESS;
  return Handle->Operations.SetStoreBadPackets(Handle, Enable);
}

AdlStatus AdlGetPciConfigExtension(AdlAdapterHandle *Handle, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  // The handle check comes first. An invalid handle with a null Value yields ADL_SUCCESS; a valid
  // handle with a null Value yields ADL_INVALID_PARAMETER.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetPciConfigExtension == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetPciConfigExtension(Handle, Value);
}

AdlStatus AdlSetPhySpecialControl(AdlAdapterHandle *Handle, uint8_t Value) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  if (Handle->Operations.SetPhySpecialControl == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetPhySpecialControl(Handle, Value);
}

AdlStatus AdlSetBcnQueueFilter(AdlAdapterHandle *Handle, uint8_t Queue, uint8_t Filter, uint16_t EtherType, uint8_t Enable) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // EtherType is forwarded as a 16-bit value with no byte-order conversion. Queue and Filter are
  // single bytes with no range check.
  if (Handle->Operations.SetBcnQueueFilter == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetBcnQueueFilter(Handle, Queue, Filter, EtherType, Enable);
}

uint32_t AdlGetRssTableSize(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetRssTableSize == nullptr) return 0;
  return Handle->Operations.GetRssTableSize(Handle);
}

AdlStatus AdlGetRssTableLayout(AdlAdapterHandle *Handle, uint32_t Index, uint32_t *Value, uint32_t *Value2) {
  const AdlStatus invalid = AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return invalid;
  // Both outputs are required before the entry lookup.
  if (Value == nullptr || Value2 == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetRssTableLayout == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetRssTableLayout(Handle, Index, Value, Value2);
}

AdlStatus AdlSetRssTableEntry(AdlAdapterHandle *Handle, uint32_t Index, void *Entry) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  // A null Entry returns ADL_SUCCESS before the entry lookup, so nothing reaches the module and
  // the call still reports success.
  if (Entry == nullptr) return ADL_SUCCESS;
  if (Handle->Operations.SetRssTableEntry == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetRssTableEntry(Handle, Index, Entry);
}

AdlStatus AdlTestTimeSyncRegisters(AdlAdapterHandle *Handle) {
  // An invalid handle yields ADL_SUCCESS, so a test that never ran reports success. A missing
  // entry reports not implemented.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.TestTimeSyncRegisters == nullptr) return AdlNotImplemented();
  return Handle->Operations.TestTimeSyncRegisters(Handle);
}

AdlStatus AdlSetPromiscuousMode(AdlAdapterHandle *Handle, uint32_t PromiscuousFlags) {
  // PromiscuousFlags is forwarded as given, and an invalid handle yields ADL_SUCCESS.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.SetPromiscuousMode == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetPromiscuousMode(Handle, PromiscuousFlags);
}

AdlStatus AdlSetFlexibleFilter(AdlAdapterHandle *Handle, uint32_t Filter, void *FilterRecord) {
  // FilterRecord is forwarded even when null, and an invalid handle yields ADL_SUCCESS.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_SUCCESS;
  if (Handle->Operations.SetFlexibleFilter == nullptr) return AdlNotImplemented();
  return Handle->Operations.SetFlexibleFilter(Handle, Filter, FilterRecord);
}

uint32_t AdlGetNumOfSupportedVfs(AdlAdapterHandle *Handle) {
  // 0 on failure is the same answer as a count of none.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return 0;
  if (Handle->Operations.GetNumOfSupportedVfs == nullptr) return 0;
  return Handle->Operations.GetNumOfSupportedVfs(Handle);
}

AdlStatus AdlWriteIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Value) {
  // The indirect write and read answer ADL_INVALID_PARAMETER for an invalid handle. Register is
  // forwarded without a range check.
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.WriteIndirectRegister == nullptr) return AdlNotImplemented();
  return Handle->Operations.WriteIndirectRegister(Handle, Register, Value);
}

AdlStatus AdlReadIndirectRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t *Value) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return ADL_INVALID_PARAMETER;
  // Value is required and is checked before the entry lookup.
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ReadIndirectRegister == nullptr) return AdlNotImplemented();
  return Handle->Operations.ReadIndirectRegister(Handle, Register, Value);
}
