// The bypass adapters' controller (devices 0x155C and 0x155D, function 0): the actions it takes
// per event, its watchdog, and the clearing of its event log, over the controller code's bypass
// frames. Page 0 of the bypass controller holds the actions (two bits each) and the watchdog; the
// event log is a ring of five-byte entries in the bypass controller's EEPROM.
#include <cstring>

#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_bypass.h"
#include "src/adldebug.h"

namespace {

constexpr uint32_t kErrorConfiguration = 0x0006;
constexpr uint32_t kEvents = 6, kActionKinds = 5, kActionNone = 4, kActionBits = 3;
constexpr uint32_t kWatchdogEnabled = 0x4000, kWatchdogCodeShift = 16, kWatchdogCodes = 8;
constexpr uint32_t kWatchdogCodeMask = (kWatchdogCodes - 1) << kWatchdogCodeShift;

// The log status: the page-2 write of byte address 1, then its read; the reply names the first
// entry's address (bits 7-0) and the current index (bits 27-20).
constexpr uint32_t kLogStatusAddress = XARN_BYPASS_PAGE_2 | XARN_BYPASS_WRITE | 0x100;
constexpr uint32_t kLogStatusRead = XARN_BYPASS_PAGE_2 | 0x100;
constexpr uint32_t kLogIndexShift = 20, kLogIndexMask = 0xFF, kLogFirstMask = 0xFF;
constexpr uint32_t kLogEntries = 44, kLogEntryBytes = 5, kLogWalkLimit = kLogEntries - 1;
constexpr uint32_t kLogEnd = 1u << 27, kLogToClear = 1u << 26;
// A page-2 write that stores its low byte at the address in bits 15-8.
constexpr uint32_t kLogStoreByte = XARN_BYPASS_PAGE_2 | XARN_BYPASS_WRITE | 0x10000;
constexpr uint32_t kLogTopByteOffset = 3, kLogTopByteShift = 24, kLogClearMask = 0xF7;

constexpr uint32_t kLocationFunctionShift = 13;  // bits 13-15 of the location word

const char kRwFailed[] = "Error in _AdlXarnClearBypassLog: xarn_bypass_rw() failed ";
const char kRdEepFailed[] = "Error in _AdlXarnClearBypassLog: xarn_bypass_rd_eep() failed ";

AdlStatus ConfigurationFailed() { return _AdlXarnError(kErrorConfiguration, "Configuration failed"); }

// Event 0's field is bits 1-0; events 1-5 follow from bit 4 on (bits 3-2 are the status).
uint32_t EventShift(uint32_t Event) { return Event == 0 ? 0 : 2 * Event + 2; }

// The setters answer 1 for any failure, a refused argument included, without a status code.
AdlStatus SetPage0Bits(AdlAdapterHandle *Handle, uint32_t Mask, uint32_t Value) {
  return xarn_bypass_set_bits(_AdlXarnHw(Handle), XARN_BYPASS_PAGE_0, Mask, Value) == XARN_SUCCESS
             ? ADL_SUCCESS
             : ADL_INVALID_PARAMETER;
}

struct LogEntry {
  uint32_t Word;
  uint32_t Start;
};

// Reads the entry's five bytes (the fifth is not used) into its little-endian word.
bool ReadLogEntry(xarn_hw *Hw, uint32_t Start, uint32_t *Word) {
  uint8_t Bytes[kLogEntryBytes] = {};
  for (uint32_t i = 0; i < kLogEntryBytes; i++) {
    if (xarn_bypass_rd_eep(Hw, Start + i, &Bytes[i]) != XARN_SUCCESS) return false;
  }
  *Word = (uint32_t)Bytes[0] | (uint32_t)Bytes[1] << 8 | (uint32_t)Bytes[2] << 16 | (uint32_t)Bytes[3] << 24;
  return true;
}

}  // namespace

AdlStatus _AdlXarnSetBypassEventAction(AdlAdapterHandle *Handle, uint32_t Event, uint32_t Action) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Event >= kEvents || Action >= kActionKinds) return ADL_INVALID_PARAMETER;
  const uint32_t Field = Action == kActionNone ? 0 : Action;
  const uint32_t Shift = EventShift(Event);
  return SetPage0Bits(Handle, kActionBits << Shift, Field << Shift);
}

AdlStatus _AdlXarnSetBypassWatchdogTimeout(AdlAdapterHandle *Handle, uint32_t TimeoutCode) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (TimeoutCode >= kWatchdogCodes) return ADL_INVALID_PARAMETER;
  return SetPage0Bits(Handle, kWatchdogCodeMask, TimeoutCode << kWatchdogCodeShift);
}

AdlStatus _AdlXarnEnableBypassWatchdog(AdlAdapterHandle *Handle, uint8_t Enable) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  return SetPage0Bits(Handle, kWatchdogEnabled, Enable == 1 ? kWatchdogEnabled : 0);
}

AdlStatus _AdlXarnGetBypassEventAction(AdlAdapterHandle *Handle, uint32_t Event, uint32_t *Action) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Action == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Reply = 0;
  if (xarn_bypass_rw(_AdlXarnHw(Handle), XARN_BYPASS_PAGE_0, &Reply) != XARN_SUCCESS) return ConfigurationFailed();
  if (Event >= kEvents) return ADL_INVALID_PARAMETER;
  const uint32_t Field = (Reply >> EventShift(Event)) & kActionBits;
  // An empty field is "no action": kind 0 for event 0, kind 4 for the others.
  *Action = Field != 0 ? Field : (Event == 0 ? 0 : kActionNone);
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetBypassWatchdogSettings(AdlAdapterHandle *Handle, uint8_t *Enabled, uint32_t *TimeoutCode) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Enabled == nullptr || TimeoutCode == nullptr) return ADL_INVALID_PARAMETER;
  uint32_t Reply = 0;
  if (xarn_bypass_rw(_AdlXarnHw(Handle), XARN_BYPASS_PAGE_0, &Reply) != XARN_SUCCESS) return ConfigurationFailed();
  *Enabled = (Reply & kWatchdogEnabled) ? 1 : 0;
  *TimeoutCode = (Reply & kWatchdogCodeMask) >> kWatchdogCodeShift;
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnClearBypassLog(AdlAdapterHandle *Handle) {
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  xarn_hw *Hw = _AdlXarnHw(Handle);
  uint32_t Status = 0;
  if (xarn_bypass_rw(Hw, kLogStatusAddress, &Status) != XARN_SUCCESS ||
      xarn_bypass_rw(Hw, kLogStatusRead, &Status) != XARN_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_CONTROLLER_FAILURE, "%s", kRwFailed);
    return ConfigurationFailed();
  }
  const uint32_t First = Status & kLogFirstMask;
  uint32_t Index = (Status >> kLogIndexShift) & kLogIndexMask;

  // Newest first: back from the current index while entries are marked to clear.
  LogEntry Found[kLogWalkLimit];
  uint32_t Count = 0;
  while (Count < kLogWalkLimit) {
    const uint32_t Start = First + kLogEntryBytes * Index;
    uint32_t Word = 0;
    if (!ReadLogEntry(Hw, Start, &Word)) {
      AdlDebugPrint(ADL_XARN_TRACE_CONTROLLER_FAILURE, "%s", kRdEepFailed);
      return _AdlXarnError(ADL_ERROR_XARN_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image.");
    }
    if ((Word & kLogEnd) || !(Word & kLogToClear)) break;
    Found[Count++] = {Word, Start};
    Index = Index == 0 ? kLogEntries - 1 : Index - 1;
  }

  // Oldest first.
  while (Count > 0) {
    const LogEntry &Entry = Found[--Count];
    const uint32_t Address = (Entry.Start + kLogTopByteOffset) & XARN_BYPASS_EEPROM_BYTE;
    const uint32_t TopByte = (Entry.Word >> kLogTopByteShift) & kLogClearMask;
    uint32_t Reply = 0;
    if (xarn_bypass_rw(Hw, kLogStoreByte | Address << XARN_BYPASS_EEPROM_ADDRESS_SHIFT | TopByte, &Reply) !=
        XARN_SUCCESS) {
      AdlDebugPrint(ADL_XARN_TRACE_CONTROLLER_FAILURE, "%s", kRwFailed);
      return ConfigurationFailed();
    }
  }
  return ADL_SUCCESS;
}

// Function 1 of the two bypass devices carries the bypass controller's pins of the other port;
// nothing here reads them, they are kept for the caller that looks at the handle.
AdlStatus _AdlXarnSetupBypassRegisters(AdlAdapterHandle *Handle) {
  static const uint32_t kXvbePins[ADL_BYPASS_REGISTER_COUNT] = {XARN_ESDP, 0x40, 0x4000, XARN_ESDP, 0x80,
                                                                0x8000,    XARN_ESDP, 0x1, 0x100};
  static const uint32_t kXvdoPins[ADL_BYPASS_REGISTER_COUNT] = {XARN_ESDP, 0x1, 0x100, XARN_ESDP, 0x2,
                                                                0x200,     XARN_ESDP, 0x8, 0x800};
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  const bool Device =
      Handle->DeviceId == ADL_XARN_DEVICE_BYPASS_155C || Handle->DeviceId == ADL_XARN_DEVICE_BYPASS_155D;
  const uint32_t Function = (Handle->DeviceLocation.LocationWord & ADL_XARN_LOCATION_FUNCTION_MASK) >> kLocationFunctionShift;
  const uint32_t Type = _AdlXarnType(Handle);
  if (!Device || Function != 1 || (Type != ADL_XARN_XVBE && Type != ADL_XARN_XVDO)) return ADL_SUCCESS;
  std::memcpy(Handle->BypassRegisters, Type == ADL_XARN_XVBE ? kXvbePins : kXvdoPins, sizeof(Handle->BypassRegisters));
  Handle->BypassPresent = 1;
  return ADL_SUCCESS;
}
