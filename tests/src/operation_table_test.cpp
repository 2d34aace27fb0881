/*
 * Checks the dispatch rule the adapter entry points share: each accepts only a handle found in
 * AdlHandleTable, checks its own arguments, then calls the matching slot of that handle's
 * AdlAdapterOperations record. The layout test pins that record to 285 pointer slots at fixed
 * indices. The rule test runs every row of kRuleCases three ways: with a null handle, with a
 * handle missing from the table, and with a table handle whose record is all null. It also checks
 * which rows register the invalid-handle status text. The last test fills single slots with fakes,
 * showing that argument checks run before the slot and that a filled slot's answer comes back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/adl_status.h"
#include "src/adl_operations.h"
#include "src/devicegen_i.h"
#include "src/device_i.h"
#include "tests/support/adapter_board.h"

namespace {

// The answer expected from the status-returning entry points when the handle is null or not in
// AdlHandleTable. The rule test also asks AdlGetStatusText for this same code to see whether its
// text was registered.
constexpr uint64_t kInvalid = 0xC86A2001u;
// The answer expected from those entry points when the handle is in the table but the slot it
// needs in the operation record is null.
constexpr uint64_t kNotImplemented = 0xC86A0003u;
// Every pointer argument in the rows and fakes points here, so required-pointer checks pass and a
// call goes on to its handle and slot checks. The 16-byte alignment keeps the casts to uint64_t,
// uint32_t and struct pointers aligned. The tests never compare its contents.
alignas(16) uint8_t scratch[256];

// One open handle in the table, its operation record empty; nothing else of the library runs.
class OperationTableTest : public ::testing::Test {
 protected:
  // Only pointers present in AdlHandleTable count as open handles, so putting &handle_ in entry 3
  // is what separates it from the stranger handle of the rule test. Resetting first keeps state
  // from an earlier test out.
  void SetUp() override {
    adapter_test::ResetAdapterGlobals();
    AdlHandleTable[3] = &handle_;
  }
  // Resetting after the test as well as before it gives the next test, in this file or another,
  // the same starting globals.
  void TearDown() override { adapter_test::ResetAdapterGlobals(); }
  // Value-initialized, so every slot of handle_.Operations is null: the empty-entry state the rule
  // test checks. Tests that need a slot assign it directly.
  AdlAdapterHandle handle_ = {};
};

// One row of the rule table: how to call one entry point, and what it must answer for each kind of
// handle.
struct RuleCase {
  const char *name;
  // Wraps the entry point with fixed arguments, mostly 1 and pointers into scratch. It widens the
  // result to uint64_t so that status, flag, count and address results all compare in one column.
  uint64_t (*call)(AdlAdapterHandle *h);
  uint64_t invalid_answer;  // for a handle not in the table
  uint64_t empty_answer;    // for a valid handle whose entry is empty
  // Whether AdlGetStatusText finds text for kInvalid after the empty-entry call. In the table it
  // is true in exactly the rows whose invalid_answer is kInvalid, and false in every row answering
  // 0, 1 or another fixed value.
  bool builds_invalid_status;
};

// Transcribed from the bracketed entry points: [invalid-handle answer; required arguments; answer
// of an empty entry]. The empty answers of AdlIsEepromPresent, AdlHasLinkStatusChanged,
// AdlGetInterruptVectorMask and AdlGetNumOfSupportedVfs are false and 0, not the status's bits.
const RuleCase kRuleCases[] = {
    {"AdlSetRegisterAccessMethod", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetRegisterAccessMethod(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlSetAdapterLed", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetAdapterLed(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlInitializeAdminQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlInitializeAdminQueue(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlShutdownAdminQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlShutdownAdminQueue(h); }, kInvalid, kNotImplemented, true},
    {"AdlSendAdminQueueCommand", [](AdlAdapterHandle *h) { return (uint64_t)AdlSendAdminQueueCommand(h, reinterpret_cast<void *>(scratch), 1, reinterpret_cast<void *>(scratch), 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlResetAdminQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlResetAdminQueue(h); }, kInvalid, kNotImplemented, true},
    {"AdlReceiveAdminQueueEvent", [](AdlAdapterHandle *h) { return (uint64_t)AdlReceiveAdminQueueEvent(h, reinterpret_cast<void *>(scratch), 1, reinterpret_cast<void *>(scratch), 1, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetRegisterSetAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRegisterSetAddress(h, reinterpret_cast<uint64_t *>(scratch)); }, 0, 0, false},
    {"AdlGetIoBaseAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetIoBaseAddress(h); }, 0, 0, false},
    {"AdlGetMsixTableSize", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetMsixTableSize(h); }, 0, 0, false},
    {"AdlGetPhyAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetPhyAddress(h); }, 0xFFFFFFFFull, 0xFFFFFFFFull, false},
    {"AdlGetPhyId", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetPhyId(h, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlGetPhyFirmwareVersion", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetPhyFirmwareVersion(h, reinterpret_cast<void *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlReadSfpEeprom", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadSfpEeprom(h, 1, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlWriteSfpEeprom", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteSfpEeprom(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlReadI2cByte", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadI2cByte(h, 1, 1, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlWriteI2cByte", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteI2cByte(h, 1, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlReadAnalogRegister8", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadAnalogRegister8(h, 1, 1, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlWriteAnalogRegister8", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteAnalogRegister8(h, 1, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlAllocateTransmitResources", [](AdlAdapterHandle *h) { return (uint64_t)AdlAllocateTransmitResources(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlAllocateTxBlastResources", [](AdlAdapterHandle *h) { return (uint64_t)AdlAllocateTxBlastResources(h, 1, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlAllocateReceiveResources", [](AdlAdapterHandle *h) { return (uint64_t)AdlAllocateReceiveResources(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlFreeTransmitResources", [](AdlAdapterHandle *h) { return (uint64_t)AdlFreeTransmitResources(h); }, kInvalid, kNotImplemented, true},
    {"AdlFreeReceiveResources", [](AdlAdapterHandle *h) { return (uint64_t)AdlFreeReceiveResources(h); }, kInvalid, kNotImplemented, true},
    {"AdlFreeReceiveResourcesPerQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlFreeReceiveResourcesPerQueue(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlAllocateReceiveResourcesPerQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlAllocateReceiveResourcesPerQueue(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlSetInterrupts", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetInterrupts(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlSetRxDescriptorType", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetRxDescriptorType(h, 1); }, 0, kNotImplemented, false},
    {"AdlSetTxDescriptorType", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetTxDescriptorType(h, 1); }, 0, kNotImplemented, false},
    {"AdlGetRxDescriptorType", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRxDescriptorType(h); }, 0, 0, false},
    {"AdlGetTxDescriptorType", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetTxDescriptorType(h); }, 0, 0, false},
    {"AdlSetResourceCalculationMethod", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetResourceCalculationMethod(h, 1, 1); }, 0, kNotImplemented, false},
    {"AdlGetResourceCalculationMethod", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetResourceCalculationMethod(h, 1); }, 0, 0, false},
    {"AdlGetLinkState", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetLinkState(h, reinterpret_cast<AdlLinkState *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetLinkSettings", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetLinkSettings(h, reinterpret_cast<AdlLinkSettings *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetFlowControlPauseTime", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetFlowControlPauseTime(h, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlSetFlowControlPauseTime", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetFlowControlPauseTime(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlGetSupportedSpeeds", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetSupportedSpeeds(h, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlHasLinkStatusChanged", [](AdlAdapterHandle *h) { return (uint64_t)AdlHasLinkStatusChanged(h); }, 0, 0, false},
    {"AdlReadAdapterMacAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadAdapterMacAddress(h, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetEepromSize", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetEepromSize(h, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlCalculateEepromSizeWord", [](AdlAdapterHandle *h) { return (uint64_t)AdlCalculateEepromSizeWord(h, reinterpret_cast<uint16_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlUpdateEepromSizeWord", [](AdlAdapterHandle *h) { return (uint64_t)AdlUpdateEepromSizeWord(h, reinterpret_cast<uint16_t *>(scratch), 1, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlVerifyEepromSizeWord", [](AdlAdapterHandle *h) { return (uint64_t)AdlVerifyEepromSizeWord(h); }, kInvalid, kNotImplemented, true},
    {"AdlIsEepromPresent", [](AdlAdapterHandle *h) { return (uint64_t)AdlIsEepromPresent(h); }, 0, 0, false},
    {"AdlUpdateEepromChecksum", [](AdlAdapterHandle *h) { return (uint64_t)AdlUpdateEepromChecksum(h); }, kInvalid, kNotImplemented, true},
    {"AdlValidateEepromChecksum", [](AdlAdapterHandle *h) { return (uint64_t)AdlValidateEepromChecksum(h); }, kInvalid, kNotImplemented, true},
    {"AdlCalculateEepromChecksum", [](AdlAdapterHandle *h) { return (uint64_t)AdlCalculateEepromChecksum(h, reinterpret_cast<uint16_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetManageabilityCrcType", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetManageabilityCrcType(h, reinterpret_cast<uint16_t *>(scratch), 1); }, 0, 0, false},
    {"AdlWriteEepromImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteEepromImage(h, reinterpret_cast<uint16_t *>(scratch), 1, 1, reinterpret_cast<uint16_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlWriteEepromImageKeepConfig", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteEepromImageKeepConfig(h, reinterpret_cast<uint16_t *>(scratch), 1, 1, reinterpret_cast<uint16_t *>(scratch), 1, reinterpret_cast<void *>(scratch), 1); }, kInvalid, kNotImplemented, true},
    {"AdlWriteSharedEepromImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteSharedEepromImage(h, reinterpret_cast<uint16_t *>(scratch), 1, 1, 1, reinterpret_cast<uint16_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlManuallyDetectEeprom", [](AdlAdapterHandle *h) { return (uint64_t)AdlManuallyDetectEeprom(h); }, kInvalid, kNotImplemented, true},
    {"AdlGetPbaString", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetPbaString(h, reinterpret_cast<char *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetFlashMapping", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetFlashMapping(h, reinterpret_cast<uint64_t *>(scratch), reinterpret_cast<uint64_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetModuleFromComboImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetModuleFromComboImage(h, 1, reinterpret_cast<void *>(scratch), 1, reinterpret_cast<uint64_t *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlReadFlash32", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadFlash32(h, 1, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlReadFlash16", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadFlash16(h, 1, reinterpret_cast<uint16_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlReadFlash8", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadFlash8(h, 1, reinterpret_cast<uint8_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlEnableFlashWrites", [](AdlAdapterHandle *h) { return (uint64_t)AdlEnableFlashWrites(h); }, kInvalid, kNotImplemented, true},
    {"AdlDisableFlashWrites", [](AdlAdapterHandle *h) { return (uint64_t)AdlDisableFlashWrites(h); }, kInvalid, kNotImplemented, true},
    {"AdlWriteFlash32", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFlash32(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlWriteFlash16", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFlash16(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlWriteFlash8", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFlash8(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlEraseEntireFlashImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlEraseEntireFlashImage(h); }, kInvalid, kNotImplemented, true},
    {"AdlEraseFlashSector", [](AdlAdapterHandle *h) { return (uint64_t)AdlEraseFlashSector(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlWriteFlashImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFlashImage(h, reinterpret_cast<void *>(scratch), 1, nullptr); }, kInvalid, kNotImplemented, true},
    {"AdlWriteFlashRegion", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFlashRegion(h, reinterpret_cast<void *>(scratch), 1, 1, nullptr); }, kInvalid, kNotImplemented, true},
    {"AdlWriteSharedFlashImage", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteSharedFlashImage(h, reinterpret_cast<void *>(scratch), 1, nullptr); }, kInvalid, kNotImplemented, true},
    {"AdlFlashBufferOperation", [](AdlAdapterHandle *h) { return (uint64_t)AdlFlashBufferOperation(h, reinterpret_cast<void *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlFlashValueOperation", [](AdlAdapterHandle *h) { return (uint64_t)AdlFlashValueOperation(h, 1); }, 0, kNotImplemented, false},
    {"AdlGetStatistics", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetStatistics(h, reinterpret_cast<void *>(scratch), 1); }, kInvalid, kNotImplemented, true},
    {"AdlClearStatistics", [](AdlAdapterHandle *h) { return (uint64_t)AdlClearStatistics(h); }, kInvalid, kNotImplemented, true},
    {"AdlUpdatePacketCounts", [](AdlAdapterHandle *h) { return (uint64_t)AdlUpdatePacketCounts(h, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlGetCrcErrorCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetCrcErrorCount(h); }, 0, 0, false},
    {"AdlStatisticsQuery", [](AdlAdapterHandle *h) { return (uint64_t)AdlStatisticsQuery(h); }, 0, 0, false},
    {"AdlStatisticsOperation", [](AdlAdapterHandle *h) { return (uint64_t)AdlStatisticsOperation(h); }, kInvalid, kNotImplemented, true},
    {"AdlStatisticsOperationEx", [](AdlAdapterHandle *h) { return (uint64_t)AdlStatisticsOperationEx(h); }, kInvalid, kNotImplemented, true},
    {"AdlGetMediaType", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetMediaType(h); }, 0xFFFFull, 0xFFFFull, false},
    {"AdlGetSupportedPhysicalLayer", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetSupportedPhysicalLayer(h, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlGetSfpModuleType", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetSfpModuleType(h); }, 2, 2, false},
    {"AdlGetRxQueueStructure", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRxQueueStructure(h, reinterpret_cast<void *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetTxQueueStructure", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetTxQueueStructure(h, reinterpret_cast<void *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetTransmitBufferAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetTransmitBufferAddress(h, 1); }, 0, 0, false},
    {"AdlGetReceiveBufferAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetReceiveBufferAddress(h, 1); }, 0, 0, false},
    {"AdlRearmReceiveDescriptor", [](AdlAdapterHandle *h) { return (uint64_t)AdlRearmReceiveDescriptor(h, 1); }, 1, kNotImplemented, false},
    {"AdlDisableTrafficClassArbitration", [](AdlAdapterHandle *h) { return (uint64_t)AdlDisableTrafficClassArbitration(h); }, kInvalid, kNotImplemented, true},
    {"AdlGetMaxFilterCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetMaxFilterCount(h, 1); }, 0, 0, false},
    {"AdlIsQueueEnabled", [](AdlAdapterHandle *h) { return (uint64_t)AdlIsQueueEnabled(h, 1, 1); }, 0, 0, false},
    {"AdlGetTxDescriptorCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetTxDescriptorCount(h, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetRxDescriptorCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRxDescriptorCount(h, reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlBlinkAdapterLedsEx", [](AdlAdapterHandle *h) { return (uint64_t)AdlBlinkAdapterLedsEx(h, 1, 1); }, 1, kNotImplemented, false},
    {"AdlLoadTransmitBuffers", [](AdlAdapterHandle *h) { return (uint64_t)AdlLoadTransmitBuffers(h, reinterpret_cast<void *>(scratch), 1); }, 1, kNotImplemented, false},
    {"AdlRearmTransmitQueue", [](AdlAdapterHandle *h) { return (uint64_t)AdlRearmTransmitQueue(h, 1, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlSetReceiveAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetReceiveAddress(h, reinterpret_cast<const uint8_t *>(scratch), 1); }, 1, kNotImplemented, false},
    {"AdlGetReceiveAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetReceiveAddress(h, 1, reinterpret_cast<uint8_t *>(scratch), reinterpret_cast<uint64_t *>(scratch), reinterpret_cast<uint8_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlSetPhyInterfaceType", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetPhyInterfaceType(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlSetPhyAddress", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetPhyAddress(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlGetConfigurationByteMap", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetConfigurationByteMap(h, reinterpret_cast<void *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlSetConfigurationByteMap", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetConfigurationByteMap(h, reinterpret_cast<void *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlGetFifoSize", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetFifoSize(h); }, 0, 0, false},
    {"AdlReadFifo32", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadFifo32(h, 1, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlWriteFifo32", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteFifo32(h, 1, 1); }, 1, kNotImplemented, false},
    {"AdlReadFifoIndexed", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadFifoIndexed(h, 1, 1, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlGetFifoRegion", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetFifoRegion(h, 1, reinterpret_cast<uint32_t *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlInitializeOffloadCapabilities", [](AdlAdapterHandle *h) { return (uint64_t)AdlInitializeOffloadCapabilities(h); }, 1, kNotImplemented, false},
    {"AdlIsVlanIdEnabled", [](AdlAdapterHandle *h) { return (uint64_t)AdlIsVlanIdEnabled(h, 1); }, 0, 0, false},
    {"AdlSetVlanTagging", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetVlanTagging(h, 1); }, 1, kNotImplemented, false},
    {"AdlSetMultiQueueMode", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetMultiQueueMode(h, 1); }, 1, kNotImplemented, false},
    {"AdlGetInterruptVectorMask", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetInterruptVectorMask(h); }, 0, 0, false},
    {"AdlGetReceiveAddressCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetReceiveAddressCount(h); }, 0, 0, false},
    {"AdlGetMaxIpsecSaCount", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetMaxIpsecSaCount(h); }, 0, 0, false},
    {"AdlEnableVirtualDevices", [](AdlAdapterHandle *h) { return (uint64_t)AdlEnableVirtualDevices(h, 1, 1); }, 1, kNotImplemented, false},
    {"AdlGetVirtualDeviceInfo", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetVirtualDeviceInfo(h, reinterpret_cast<void *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlSendMailboxMessage", [](AdlAdapterHandle *h) { return (uint64_t)AdlSendMailboxMessage(h, reinterpret_cast<void *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlReceiveMailboxMessage", [](AdlAdapterHandle *h) { return (uint64_t)AdlReceiveMailboxMessage(h, reinterpret_cast<void *>(scratch)); }, 1, kNotImplemented, false},
    {"AdlSetStoreBadPackets", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetStoreBadPackets(h, 1); }, 0, 0, false},
    {"AdlGetPciConfigExtension", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetPciConfigExtension(h, reinterpret_cast<uint32_t *>(scratch)); }, 0, kNotImplemented, false},
    {"AdlSetPhySpecialControl", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetPhySpecialControl(h, 1); }, kInvalid, kNotImplemented, true},
    {"AdlSetBcnQueueFilter", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetBcnQueueFilter(h, 1, 1, 1, 1); }, kInvalid, kNotImplemented, true},
    {"AdlGetRssTableSize", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRssTableSize(h); }, 0, 0, false},
    {"AdlGetRssTableLayout", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetRssTableLayout(h, 1, reinterpret_cast<uint32_t *>(scratch), reinterpret_cast<uint32_t *>(scratch)); }, kInvalid, kNotImplemented, true},
    {"AdlSetRssTableEntry", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetRssTableEntry(h, 1, reinterpret_cast<void *>(scratch)); }, 0, kNotImplemented, false},
    {"AdlTestTimeSyncRegisters", [](AdlAdapterHandle *h) { return (uint64_t)AdlTestTimeSyncRegisters(h); }, 0, kNotImplemented, false},
    {"AdlSetPromiscuousMode", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetPromiscuousMode(h, 1); }, 0, kNotImplemented, false},
    {"AdlSetFlexibleFilter", [](AdlAdapterHandle *h) { return (uint64_t)AdlSetFlexibleFilter(h, 1, reinterpret_cast<void *>(scratch)); }, 0, kNotImplemented, false},
    {"AdlGetNumOfSupportedVfs", [](AdlAdapterHandle *h) { return (uint64_t)AdlGetNumOfSupportedVfs(h); }, 0, 0, false},
    {"AdlWriteIndirectRegister", [](AdlAdapterHandle *h) { return (uint64_t)AdlWriteIndirectRegister(h, 1, 1); }, 1, kNotImplemented, false},
    {"AdlReadIndirectRegister", [](AdlAdapterHandle *h) { return (uint64_t)AdlReadIndirectRegister(h, 1, reinterpret_cast<uint32_t *>(scratch)); }, 1, kNotImplemented, false},
};

}  // namespace

// The size and the sampled offsets pin the layout of AdlAdapterOperations, so inserting, removing
// or reordering a member moves a sampled field and fails here.
TEST(OperationRecordTest, Holds285EntriesInTableOrder) {
  EXPECT_EQ(ADL_OPERATION_COUNT, 285);
  // The record must be 285 pointer-sized slots and nothing else, since any extra member or padding
  // changes sizeof. With 8-byte pointers this is 2280 bytes.
  EXPECT_EQ(sizeof(AdlAdapterOperations), 285 * sizeof(void *));
  // One sampled member: its name for the failure message, its measured offset, and the slot index
  // it must occupy.
  struct Field {
    const char *name;
    size_t offset, index;
  } fields[] = {
      {"InitializeAdapter", offsetof(AdlAdapterOperations, InitializeAdapter), 0},
      {"ReleaseAdapter", offsetof(AdlAdapterOperations, ReleaseAdapter), 1},
      {"GetRegisterSetAddress", offsetof(AdlAdapterOperations, GetRegisterSetAddress), 13},
      {"GetPhyAddress", offsetof(AdlAdapterOperations, GetPhyAddress), 24},
      {"HasLinkStatusChanged", offsetof(AdlAdapterOperations, HasLinkStatusChanged), 75},
      {"SetupOperationTable", offsetof(AdlAdapterOperations, SetupOperationTable), 168},
      {"GetModuleId", offsetof(AdlAdapterOperations, GetModuleId), 198},
      {"ReadOtp", offsetof(AdlAdapterOperations, ReadOtp), 264},
      {"GetAltRamSize", offsetof(AdlAdapterOperations, GetAltRamSize), 284},
  };
  // Each field must sit at index times the pointer size. With 8-byte pointers, GetPhyAddress at
  // index 24 must be at offset 192, and GetAltRamSize, the last slot at 284, must be at 2272.
  for (const Field &f : fields) EXPECT_EQ(f.offset, f.index * sizeof(void *)) << f.name;
}

// For each row, both bad handles must give invalid_answer and the empty-entry handle must give
// empty_answer. Some non-status entry points give one fixed value in both states, such as
// AdlGetPhyAddress with 0xFFFFFFFF and AdlGetMediaType with 0xFFFF. Others, like AdlGetPhyId,
// answer 1 for a bad handle but kNotImplemented for an empty slot.
TEST_F(OperationTableTest, EveryEntryPointFollowsTheRule) {
  // Zero-filled like handle_, so the table lookup is the only thing that tells the two apart.
  AdlAdapterHandle stranger = {};  // handle-shaped, not in the table
  for (const RuleCase &c : kRuleCases) {
    // Each row starts with no status text registered, so one row's registrations cannot satisfy a
    // later row's check.
    std::memset(AdlStatusTextRegistry, 0, sizeof(AdlStatusTextRegistry));
    EXPECT_EQ(c.call(nullptr), c.invalid_answer) << c.name << " with a null handle";
    EXPECT_EQ(c.call(&stranger), c.invalid_answer) << c.name << " with a pointer not in the table";
    // Cleared again after the bad-handle calls, so the check below sees only what the empty-entry
    // call registered. A row marked true must therefore register the invalid-handle text even on a
    // call that does not answer it.
    std::memset(AdlStatusTextRegistry, 0, sizeof(AdlStatusTextRegistry));
    EXPECT_EQ(c.call(&handle_), c.empty_answer) << c.name << " with an empty entry";
    // A null result from AdlGetStatusText is taken to mean the text is absent.
    EXPECT_EQ(AdlGetStatusText(0xC86A2001u) != nullptr, c.builds_invalid_status)
        << c.name << ": the invalid-handle text is registered exactly by the entry points that can answer it";
  }
}

namespace {
// Counts calls into the counting fakes. The test checks it only after the admin-queue cases, where
// it must be 2.
int Calls = 0;
// The index the last FakeRssEntry call received, showing that the entry point forwards its index
// argument.
uint32_t SeenQueue = 0;
// Answers 0x1234, a value distinct from the rejections expected below, so seeing it proves the
// call reached the slot and its result came back unchanged.
AdlStatus FakeSendCommand(AdlAdapterHandle *, void *, uint32_t, void *, uint32_t, uint8_t) {
  ++Calls;
  return 0x1234;
}
// Writes 77 through the output pointer and answers 0, so the caller's variable shows that the slot
// ran with the caller's pointer.
AdlStatus FakeGetCount(AdlAdapterHandle *, uint32_t *count) {
  ++Calls;
  *count = 77;
  return 0;
}
// Records the index and answers 5, a value the entry point must pass back as it is.
AdlStatus FakeRssEntry(AdlAdapterHandle *, uint32_t index, void *) {
  ++Calls;
  SeenQueue = index;
  return 5;
}
// A non-status slot. The empty-entry row for AdlGetInterruptVectorMask expects 0, so seeing 0xF0F0
// shows the filled slot's value is returned.
uint32_t FakeMask(AdlAdapterHandle *) { return 0xF0F0; }
}  // namespace

TEST_F(OperationTableTest, ArgumentChecksComeBeforeTheEntryAndFilledEntriesAnswerUnchanged) {
  // Calls is file-scope, so it is zeroed before the cases it counts.
  Calls = 0;
  // Only this slot is filled; every other slot of handle_.Operations stays null.
  handle_.Operations.SendAdminQueueCommand = FakeSendCommand;
  // The arguments of one AdlSendAdminQueueCommand call and the expected answer, either the fake's
  // 0x1234 or ADL_INVALID_PARAMETER.
  struct Case {
    const char *name;
    void *descriptor;
    uint32_t descriptor_size;
    void *buffer;
    uint32_t buffer_size;
    AdlStatus want;
  } cases[] = {
      {"descriptor and buffer", scratch, 32, scratch, 64, 0x1234},
      {"descriptor, no buffer", scratch, 32, nullptr, 0, 0x1234},
      {"buffer of size 0", scratch, 32, scratch, 0, ADL_INVALID_PARAMETER},
      {"size without buffer", scratch, 32, nullptr, 64, ADL_INVALID_PARAMETER},
      {"no descriptor", nullptr, 32, nullptr, 0, ADL_INVALID_PARAMETER},
      {"descriptor of size 0", scratch, 0, nullptr, 0, ADL_INVALID_PARAMETER},
  };
  // The cases show the checks: the descriptor must be non-null with a non-zero size, and the
  // buffer and its size must be either both given or both absent. Only the first two cases pass;
  // the four refused ones never reach the fake.
  for (const Case &c : cases) {
    EXPECT_EQ(AdlSendAdminQueueCommand(&handle_, c.descriptor, c.descriptor_size, c.buffer, c.buffer_size, 0), c.want)
        << c.name;
  }
  // Two calls for the two passing cases. A higher count would mean some refused case still reached
  // the slot.
  EXPECT_EQ(Calls, 2);

  handle_.Operations.GetTxDescriptorCount = FakeGetCount;
  uint32_t count = 0;
  EXPECT_EQ(AdlGetTxDescriptorCount(&handle_, nullptr), kInvalid) << "a missing output answers the invalid-handle status";
  // The fake answers 0 and writes 77, so both results show the slot ran with the caller's pointer.
  EXPECT_EQ(AdlGetTxDescriptorCount(&handle_, &count), 0u);
  EXPECT_EQ(count, 77u);
  // AdlGetPhyId's slot is still null, so an empty-entry answer would be kNotImplemented. Getting
  // ADL_INVALID_PARAMETER instead shows the null output is refused before the slot is consulted.
  // The two calls below show the same, one with a zero argument and one with a single null output
  // of two.
  EXPECT_EQ(AdlGetPhyId(&handle_, nullptr), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlInitializeAdminQueue(&handle_, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(AdlGetFifoRegion(&handle_, 0, &count, nullptr), ADL_INVALID_PARAMETER);

  handle_.Operations.SetRssTableEntry = FakeRssEntry;
  // The null third argument is refused with 0, the same answer this entry point gives for a bad
  // handle, before the fake is reached.
  EXPECT_EQ(AdlSetRssTableEntry(&handle_, 9, nullptr), 0u) << "a missing entry answers 0";
  // The filled slot's 5 comes back unchanged, and the index 9 reaches it.
  EXPECT_EQ(AdlSetRssTableEntry(&handle_, 9, scratch), 5u);
  EXPECT_EQ(SeenQueue, 9u);

  handle_.Operations.GetInterruptVectorMask = FakeMask;
  EXPECT_EQ(AdlGetInterruptVectorMask(&handle_), 0xF0F0u);
}
