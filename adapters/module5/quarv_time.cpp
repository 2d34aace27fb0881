// The 40 GbE module's offload switch, time synchronisation (system time, stamps, clock
// increment), the wake-up and FCoE registers, the host-memory-cache page reader, the small
// slots of the main file, and the slot table entries of everything in quarv_operations.h.
#include <cstring>

#include "adapters/module5/quarv_operations.h"
#include "adapters/module5/quarv_vf.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/time_values.h"

namespace {

// Trace area for the host-memory-cache messages.
constexpr uint32_t kTraceHmc = 0x4000000;
constexpr uint32_t kIncrementShift = 33;  // the increment register counts 2^-33 of the period unit
// VSI SEIDs start here, and each VSI's FCoE enable register lies 4 bytes after the previous one;
// SEID 515 gives N = 3 and register 0x206000 + 12 = 0x20600C.
constexpr uint32_t kFcoeVsiBase = 512;
// The FCoE receive path: the filter control's FCoE bit, the receive-unit bits, the queue-context
// bit, the classifier bits and each VSI's FCoE enable.
constexpr uint32_t kFcoeFilterControl = 0x1C0AC0, kFcoeFilterBit = 0x40000;
constexpr uint32_t kFcoeReceiveUnit = 0x245980, kFcoeReceiveBits = 0x30;
constexpr uint32_t kFcoeQueueContext = 0x269BA4, kFcoeQueueBit = 0x4;
constexpr uint32_t kFcoeClassifier = 0x245700, kFcoeClassifierBits = 0xEE;
constexpr uint32_t kFcoeVsiEnable = 0x206000, kFcoeVsiBit = 0x800;

// Helpers that log and return the module's common error statuses.
AdlStatus InvalidHandle() { return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid"); }
AdlStatus NotSupported() {
  return _AdlQuarvError(ADL_QUARV_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
}
AdlStatus NoTimestamp() { return _AdlQuarvError(ADL_QUARV_ERROR_NO_TIMESTAMP, "No timestamp found"); }

// The low half is read before the high half, and the two are joined into one 64-bit value.
uint64_t Read64(AdlAdapterHandle *Handle, uint32_t Low, uint32_t High) {
  const uint64_t L = AdlReadRegister32Value(Handle, Low);
  return uint64_t{AdlReadRegister32Value(Handle, High)} << 32 | L;
}

// The low half is written before the high half; both write statuses are dropped.
void Write64(AdlAdapterHandle *Handle, uint32_t Low, uint32_t High, uint64_t Value) {
  (void)AdlWriteMacRegister32(Handle, Low, static_cast<uint32_t>(Value));
  (void)AdlWriteMacRegister32(Handle, High, static_cast<uint32_t>(Value >> 32));
}

// Read, modify, write of the port mode register, then the time the hardware takes.
void ChangePortMode(AdlAdapterHandle *Handle, uint32_t Set, uint32_t Clear) {
  // Set is applied before Clear, so a bit named in both ends up cleared. Every call waits
  // ADL_QUARV_OFFLOAD_WAIT_MS, so two offload changes cost two waits.
  const uint32_t Mode = AdlReadRegister32Value(Handle, ADL_QUARV_REG_PORT_MODE);
  (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_PORT_MODE, (Mode | Set) & ~Clear);
  AdlOsDelayMilliseconds(ADL_QUARV_OFFLOAD_WAIT_MS);
}

// Same read-modify-write as ChangePortMode but with no wait, and the read's status is not checked.
void SetBits(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Set, uint32_t Clear) {
  const uint32_t Value = AdlReadRegister32Value(Handle, Register);
  (void)AdlWriteMacRegister32(Handle, Register, (Value | Set) & ~Clear);
}

// A read, then a write only when the read worked; the read's status.
AdlStatus ChangeRegister(AdlAdapterHandle *Handle, uint32_t Register, uint32_t Set, uint32_t Clear) {
  // On a failed read, nothing is written and the read's error is returned.
  uint32_t Value = 0;
  const AdlStatus Status = AdlReadMacRegister32(Handle, Register, &Value);
  if (Status == ADL_SUCCESS) (void)AdlWriteMacRegister32(Handle, Register, (Value | Set) & ~Clear);
  return Status;
}

// value x 2^33 / 1000 without the 64-bit overflow of multiplying first.
uint64_t IncrementFor(uint64_t Value) {
  // Whole and Rest are shifted separately, so only Rest, which is below the scale, is multiplied
  // by 2^33. With a scale of 1000, 1500 gives (1 << 33) + (500 << 33) / 1000 = 12884901888, which
  // is 1.5 x 2^33.
  const uint64_t Whole = Value / ADL_TIME_SCALE, Rest = Value % ADL_TIME_SCALE;
  return (Whole << kIncrementShift) + (Rest << kIncrementShift) / ADL_TIME_SCALE;
}

// The stamp registers of the transmit and receive sides; Out may be null (a clear).
AdlStatus TxStamp(AdlAdapterHandle *Handle, uint64_t *Out) {
  // Without the valid bit, the output is zeroed and no-timestamp is returned. The clear slots call
  // this with a null output and return the same status.
  if ((AdlReadRegister32Value(Handle, ADL_QUARV_REG_TX_STAMP_STATUS) & ADL_QUARV_TX_STAMP_VALID) == 0) {
    if (Out != nullptr) *Out = 0;
    return NoTimestamp();
  }
  const uint64_t Stamp = Read64(Handle, ADL_QUARV_REG_TX_STAMP_LOW, ADL_QUARV_REG_TX_STAMP_HIGH);
  if (Out != nullptr) *Out = Stamp;
  return ADL_SUCCESS;
}

AdlStatus RxStamp(AdlAdapterHandle *Handle, uint64_t *Out) {
  const uint32_t Flags = AdlReadRegister32Value(Handle, ADL_QUARV_REG_RX_STAMP_STATUS);
  bool Found = false;
  uint64_t Stamp = 0;
  // Every flagged slot is read in turn and the last one wins: flags 0b0101 read slots 0 and 2 and
  // return slot 2's stamp.
  for (uint32_t i = 0; i < ADL_QUARV_RX_STAMP_SLOTS; ++i) {
    if ((Flags & (1u << i)) == 0) continue;
    Stamp = Read64(Handle, ADL_QUARV_REG_RX_STAMP_LOW + ADL_QUARV_RX_STAMP_STRIDE * i,
                   ADL_QUARV_REG_RX_STAMP_HIGH + ADL_QUARV_RX_STAMP_STRIDE * i);
    Found = true;
  }
  if (Out != nullptr) *Out = Found ? Stamp : 0;
  return Found ? ADL_SUCCESS : NoTimestamp();
}

// Backs _AdlQuarvNotImplemented below.
AdlStatus NotImplementedSlot(AdlAdapterHandle *) { return AdlNotImplemented(); }

}  // namespace

// Offloads and time synchronisation.

AdlStatus _AdlQuarvSetOffloadMode(AdlAdapterHandle *Handle, uint32_t Mask) {
  // TurnOn holds the requested offloads that are not yet enabled, and TurnOff the enabled ones not
  // requested: Mask 0x5 against Enabled 0x3 gives TurnOn 0x4 and TurnOff 0x2. A set whose bit 31
  // is set casts to a negative value and is skipped as a whole.
  const uint32_t Enabled = AdlGetEnabledOffloads(Handle);
  const uint32_t TurnOn = Mask & ~Enabled, TurnOff = ~Mask & Enabled;
  // The result comes only from a time-sync change; when time sync is not among the changes, this
  // not-supported status is what gets returned.
  AdlStatus Status = NotSupported();
  if (static_cast<int32_t>(TurnOn) > 0) {
    if ((TurnOn & ADL_QUARV_OFFLOAD_TSO) != 0) ChangePortMode(Handle, ADL_QUARV_PORT_MODE_TSO, 0);
    if ((TurnOn & ADL_QUARV_OFFLOAD_CHECKSUMS) != 0) ChangePortMode(Handle, ADL_QUARV_PORT_MODE_CHECKSUM, 0);
    if ((TurnOn & ADL_QUARV_OFFLOAD_TIME_SYNC) != 0) Status = _AdlQuarvEnableTimeSync(Handle, 0, 1);
  }
  if (static_cast<int32_t>(TurnOff) > 0) {
    if ((TurnOff & ADL_QUARV_OFFLOAD_CHECKSUMS) != 0) ChangePortMode(Handle, 0, ADL_QUARV_PORT_MODE_CHECKSUM);
    if ((TurnOff & ADL_QUARV_OFFLOAD_TIME_SYNC) != 0) Status = _AdlQuarvEnableTimeSync(Handle, 0, 0);
  }
  return Status;
}

// With Reload 1, the default time-sync configuration is loaded first and its status ignored.
// Disabling also clears both stamp sides. The call always reports success.
AdlStatus _AdlQuarvEnableTimeSync(AdlAdapterHandle *Handle, uint8_t Reload, uint8_t Enable) {
  if (Reload == 1) (void)_AdlQuarvSetDefaultTimeSyncConfiguration(Handle);
  if (Enable) {
    SetBits(Handle, ADL_QUARV_REG_TIME_SYNC_CONTROL, ADL_QUARV_TIME_SYNC_ENABLE, 0);
    SetBits(Handle, ADL_QUARV_REG_RX_TIME_SYNC_CONTROL, ADL_QUARV_TIME_SYNC_ENABLE, 0);
  } else {
    SetBits(Handle, ADL_QUARV_REG_TIME_SYNC_CONTROL, 0, ADL_QUARV_TIME_SYNC_ENABLE);
    SetBits(Handle, ADL_QUARV_REG_RX_TIME_SYNC_CONTROL, 0, ADL_QUARV_TIME_SYNC_ENABLE);
    (void)AdlClearTxTimestamp(Handle);
    (void)AdlClearRxTimestamp(Handle);
  }
  return ADL_SUCCESS;
}

// The MAC type is queried and discarded; the answer is always false.
bool _AdlQuarvReturnFalse(AdlAdapterHandle *Handle) {
  (void)AdlGetMacType(Handle);
  return false;
}

AdlStatus _AdlQuarvGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time) {
  if (Time == nullptr) return ADL_INVALID_PARAMETER;
  *Time = Read64(Handle, ADL_QUARV_REG_SYSTEM_TIME_LOW, ADL_QUARV_REG_SYSTEM_TIME_HIGH);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return TxStamp(Handle, Stamp);
}

AdlStatus _AdlQuarvClearTxTimestamp(AdlAdapterHandle *Handle) { return TxStamp(Handle, nullptr); }

AdlStatus _AdlQuarvGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return RxStamp(Handle, Stamp);
}

AdlStatus _AdlQuarvClearRxTimestamp(AdlAdapterHandle *Handle) { return RxStamp(Handle, nullptr); }

// Deltas at or above the limit rewrite the whole system time; smaller nonzero ones go to the
// adjust register as a magnitude with a sign flag, and zero writes nothing.
AdlStatus _AdlQuarvAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Delta) {
  // The magnitude in unsigned arithmetic: -2^63 has none as a signed number.
  const uint64_t Magnitude = Delta < 0 ? 0 - static_cast<uint64_t>(Delta) : static_cast<uint64_t>(Delta);
  if (Magnitude >= ADL_QUARV_TIME_ADJUST_LIMIT) {
    uint64_t Now = 0;
    (void)AdlGetSystemTime(Handle, &Now);
    // The unsigned addition subtracts for negative deltas by wrapping: Now 1000 and Delta -300
    // give 700.
    Write64(Handle, ADL_QUARV_REG_SYSTEM_TIME_LOW, ADL_QUARV_REG_SYSTEM_TIME_HIGH, Now + static_cast<uint64_t>(Delta));
  } else if (Magnitude != 0) {
    (void)AdlWriteMacRegister32(Handle, ADL_QUARV_REG_TIME_ADJUST,
                                static_cast<uint32_t>(Magnitude) | (Delta < 0 ? ADL_QUARV_TIME_ADJUST_NEGATIVE : 0));
  }
  return ADL_SUCCESS;
}

// A zero divisor changes nothing and succeeds. The high increment word is masked before being
// joined with the low word.
AdlStatus _AdlQuarvAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t Divisor, uint64_t Amount) {
  if (Divisor == 0) return ADL_SUCCESS;
  const uint64_t Current =
      uint64_t{AdlReadRegister32Value(Handle, ADL_QUARV_REG_INCREMENT_HIGH) & ADL_QUARV_INCREMENT_HIGH_MASK} << 32 |
      AdlReadRegister32Value(Handle, ADL_QUARV_REG_INCREMENT_LOW);
  const uint64_t Period = Handle->SystemTimeBase.Value;
  // The new increment is capped at 1.5 periods: with a period of 1000 the limit is 1500, so a
  // current 1400 plus 300 / 2 = 150 is written as 1500. Amount is unsigned, so the increment only
  // grows.
  const uint64_t Limit = Period + Period / 2;
  uint64_t Next = Current + Amount / Divisor;
  if (Next > Limit) Next = Limit;
  Write64(Handle, ADL_QUARV_REG_INCREMENT_LOW, ADL_QUARV_REG_INCREMENT_HIGH, Next);
  return ADL_SUCCESS;
}

// Value must point to an AdlScaledTime. It is normalised against a copy of the handle's period,
// and its exponent must match the period's.
AdlStatus _AdlQuarvSetTimeSyncClock(AdlAdapterHandle *Handle, void *Value) {
  auto *Time = static_cast<AdlScaledTime *>(Value);
  if (Time == nullptr) return ADL_INVALID_PARAMETER;
  AdlScaledTime Period = Handle->SystemTimeBase;
  (void)AdlNormalizeTimeValues(Time, &Period);
  if (Time->Exponent != Period.Exponent) return ADL_INVALID_PARAMETER;
  const uint64_t Half = Period.Value / 2;
  // Half rounds down: a period of 1000 accepts values from 500 to 1500, and a period of 1001
  // accepts values from 501 to 1501.
  if (Time->Value < Period.Value - Half || Time->Value > Period.Value + Half) return ADL_INVALID_PARAMETER;
  Write64(Handle, ADL_QUARV_REG_INCREMENT_LOW, ADL_QUARV_REG_INCREMENT_HIGH, IncrementFor(Time->Value));
  return ADL_SUCCESS;
}

// Small slots.

uint32_t _AdlQuarvGetMaxFilterCount(AdlAdapterHandle *, uint32_t) { return 0; }
AdlStatus _AdlQuarvSetBcnQueueFilter(AdlAdapterHandle *, uint8_t, uint8_t, uint16_t, uint8_t) {
  return AdlNotImplemented();
}
AdlStatus _AdlQuarvSetTrafficClassMode(AdlAdapterHandle *, uint8_t, uint32_t *) { return AdlNotImplemented(); }
// Reports every bit of the vector mask set.
uint32_t _AdlQuarvGetInterruptVectorMask(AdlAdapterHandle *) { return 0xFFFFFFFFu; }
AdlStatus _AdlQuarvNotImplemented(AdlAdapterHandle *Handle) { return NotImplementedSlot(Handle); }

// Enable 1 builds the whole FCoE receive path, and Enable 0 only clears the receive-unit bits; any
// other value returns not-implemented.
AdlStatus _AdlQuarvEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  AdlStatus Status = AdlNotImplemented();
  if (Enable == 1) {
    // The VSI's register is found from its SEID; a SEID below the VSI range names none, and the
    // register it would compute belongs to something else.
    if (Q->main_vsi_seid < kFcoeVsiBase) return ADL_INVALID_PARAMETER;
    const uint32_t N = Q->main_vsi_seid - kFcoeVsiBase;
    (void)ChangeRegister(Handle, kFcoeFilterControl, kFcoeFilterBit, 0);
    (void)ChangeRegister(Handle, kFcoeReceiveUnit, kFcoeReceiveBits, 0);
    (void)ChangeRegister(Handle, kFcoeQueueContext, 0, kFcoeQueueBit);
    (void)ChangeRegister(Handle, kFcoeClassifier, 0, kFcoeClassifierBits);
    // The first four changes ignore their status, so the result reflects only the VSI's enable
    // register.
    Status = ChangeRegister(Handle, kFcoeVsiEnable + 4 * N, kFcoeVsiBit, 0);
  } else if (Enable == 0) {
    Status = ChangeRegister(Handle, kFcoeReceiveUnit, 0, kFcoeReceiveBits);
  }
  return Status;
}

// Bit 0 of the wake-up control is cleared before the filter value is written, and the first
// failing access ends the call with its status.
AdlStatus _AdlQuarvSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t Value) {
  uint32_t Control = 0;
  AdlStatus Status = AdlReadMacRegister32(Handle, ADL_QUARV_REG_WAKE_UP_CONTROL, &Control);
  if (Status != ADL_SUCCESS) return Status;
  Status = AdlWriteMacRegister32(Handle, ADL_QUARV_REG_WAKE_UP_CONTROL, Control & ~1u);
  if (Status != ADL_SUCCESS) return Status;
  return AdlWriteMacRegister32(Handle, ADL_QUARV_REG_WAKE_UP_FILTER, Value);
}

AdlStatus _AdlQuarvClearWakeUpStatus(AdlAdapterHandle *Handle) {
  // Writes a value with every bit set to the status register.
  return AdlWriteMacRegister32(Handle, ADL_QUARV_REG_WAKE_UP_STATUS, 0xFFFFFFFFu);
}

AdlStatus _AdlQuarvGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  return AdlReadMacRegister32(Handle, ADL_QUARV_REG_WAKE_UP_STATUS, Value);
}

// Host-memory-cache page reader.

AdlStatus _AdlQuarvReadHmcPage(AdlAdapterHandle *Handle, uint32_t SdIndex, uint32_t PdIndex, ADL_QUARV_HMC_PAGE *Page) {
  // Reports one HMC page into the caller's buffer. SdCount is filled in before the index checks,
  // so a caller can learn the range from a rejected call.
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return InvalidHandle();
  if (Page == nullptr || Page->Buffer == nullptr) return ADL_INVALID_PARAMETER;
  const quarv_hmc_sd_table &Table = Q->hw.lan_hmc.sd_table;
  if (Table.sd_entry == nullptr) {
    AdlDebugPrint(kTraceHmc, "%s", "HMC is not allocated");
    return _AdlQuarvError(ADL_QUARV_ERROR_HMC_NOT_INITIALIZED, "HMC is not initialized");
  }
  Page->SdCount = Table.sd_cnt;
  if (SdIndex >= Table.sd_cnt) {
    AdlDebugPrint(kTraceHmc, "Asked SdIndex %d is greater than limit %d", static_cast<int>(SdIndex),
                  static_cast<int>(Table.sd_cnt));
    return _AdlQuarvError(ADL_QUARV_ERROR_HMC_NOT_VALID, "Requested HMC page is not marked valid");
  }
  if (PdIndex >= QUARV_HMC_PD_CNT_IN_SD) {
    AdlDebugPrint(kTraceHmc, "Asked PdIndex %d is greater than limit %d", static_cast<int>(PdIndex),
                  static_cast<int>(QUARV_HMC_PD_CNT_IN_SD));
    return _AdlQuarvError(ADL_QUARV_ERROR_HMC_NOT_VALID, "Requested HMC page is not marked valid");
  }
  // The buffer and page fields are reset before the lookup, so an empty entry or an invalid page
  // returns success with Valid 0 and a zeroed buffer. SdIndex and PdIndex are not reset.
  memset(Page->Buffer, 0, Page->BufferSize);
  Page->PageKind = ADL_QUARV_HMC_PAGE_NONE;
  Page->PageSize = 0;
  Page->ReferenceCount = 0;
  Page->Valid = 0;
  const quarv_hmc_sd_entry &Sd = Table.sd_entry[SdIndex];
  const quarv_hmc_bp *Backing = nullptr;
  switch (Sd.entry_type) {
    // Entry type 0 has no backing page.
    case 0: break;
    case QUARV_SD_TYPE_PAGED:
      // A paged entry without its page-descriptor table is reported as not allocated, even before
      // the descriptor's valid flag is looked at.
      if (Sd.u.pd_table.pd_entry == nullptr)
        return _AdlQuarvError(ADL_QUARV_ERROR_HMC_NOT_ALLOCATED, "Requested HMC page is not allocated");
      Page->SdIndex = SdIndex;
      Page->PdIndex = PdIndex;
      if (Sd.u.pd_table.pd_entry[PdIndex].valid) {
        Backing = &Sd.u.pd_table.pd_entry[PdIndex].bp;
        Page->PageKind = ADL_QUARV_HMC_PAGE_PAGED;
      }
      break;
    case QUARV_SD_TYPE_DIRECT:
      if (Sd.valid) {
        Page->SdIndex = SdIndex;
        Backing = &Sd.u.bp;
        Page->PageKind = ADL_QUARV_HMC_PAGE_DIRECT;
      }
      break;
    // Any other entry type returns not-implemented after the buffer has already been zeroed.
    default: return AdlNotImplemented();
  }
  if (Backing == nullptr) return ADL_SUCCESS;
  // Valid, ReferenceCount and PageSize are set before the size check, so when the page is too big
  // the caller still learns the size it needs: a 4096-byte page with a 2048-byte buffer fails with
  // PageSize 4096.
  Page->Valid = 1;
  Page->ReferenceCount = Backing->ref_cnt;
  Page->PageSize = Backing->addr.size;
  // A page that fits the buffer exactly is copied too.
  if (Backing->addr.size > Page->BufferSize)
    return _AdlQuarvError(ADL_QUARV_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
  memcpy(Page->Buffer, Backing->addr.va, static_cast<size_t>(Backing->addr.size));
  return ADL_SUCCESS;
}

// The slot table's share of this file and of the PHY, link and statistics files.

void _AdlQuarvSetupAdapterOperations(AdlAdapterHandle *Handle) {
  // Fills the PHY, alternate-RAM, link, filter, statistics, offload, time, wake-up and FCoE slots
  // from the functions of these files. The VF setup runs last, so any slot it also assigns
  // overrides the value set here.
  AdlAdapterOperations &Ops = Handle->Operations;
  Ops.ReadPhyRegister16 = _AdlQuarvReadPhyRegister16;
  Ops.WritePhyRegister16 = _AdlQuarvWritePhyRegister16;
  Ops.ReadPhyRegister16Ex = _AdlQuarvReadPhyRegister16Ex;
  Ops.WritePhyRegister16Ex = _AdlQuarvWritePhyRegister16Ex;
  Ops.GetPhyId = _AdlQuarvGetPhyId;
  Ops.ReadAltRam32 = _AdlQuarvReadAltRam32;
  Ops.ReadAltRam = _AdlQuarvReadAltRam;
  Ops.WriteAltRam32 = _AdlQuarvWriteAltRam32;
  Ops.WriteAltRam = _AdlQuarvWriteAltRam;
  Ops.GetAltRamSize = _AdlQuarvGetAltRamSize;
  Ops.ResetLink = _AdlQuarvResetLink;
  Ops.GetLinkState = _AdlQuarvGetLinkState;
  Ops.GetLinkSettings = _AdlQuarvGetLinkSettings;
  Ops.HasLinkStatusChanged = _AdlQuarvHasLinkStatusChanged;
  Ops.GetSupportedSpeeds = _AdlQuarvGetSupportedSpeeds;
  Ops.GetSupportedPhysicalLayer = _AdlQuarvGetSupportedPhysicalLayer;
  Ops.GetMediaType = _AdlQuarvGetMediaType;
  Ops.SetPromiscuousMode = _AdlQuarvSetPromiscuousMode;
  Ops.IsVlanIdEnabled = _AdlQuarvIsVlanIdEnabled;
  Ops.SetVlanTagging = _AdlQuarvSetVlanTagging;
  Ops.GetStatistics = _AdlQuarvGetStatistics;
  Ops.UpdatePacketCounts = _AdlQuarvUpdatePacketCounts;
  Ops.ClearStatistics = _AdlQuarvClearStatistics;
  Ops.GetCrcErrorCount = _AdlQuarvGetCrcErrorCount;
  Ops.SetOffloadMode = _AdlQuarvSetOffloadMode;
  Ops.IsSecurityOffloadSupported = _AdlQuarvReturnFalse;
  Ops.GetMaxFilterCount = _AdlQuarvGetMaxFilterCount;
  Ops.SetBcnQueueFilter = _AdlQuarvSetBcnQueueFilter;
  Ops.GetSystemTime = _AdlQuarvGetSystemTime;
  Ops.GetTxTimestamp = _AdlQuarvGetTxTimestamp;
  Ops.GetRxTimestamp = _AdlQuarvGetRxTimestamp;
  Ops.ClearTxTimestamp = _AdlQuarvClearTxTimestamp;
  Ops.ClearRxTimestamp = _AdlQuarvClearRxTimestamp;
  Ops.AdjustTimeIncrement = _AdlQuarvAdjustTimeIncrement;
  Ops.SetTimeSyncClock = _AdlQuarvSetTimeSyncClock;
  Ops.AdjustSystemTime = _AdlQuarvAdjustSystemTime;
  Ops.GetInterruptVectorMask = _AdlQuarvGetInterruptVectorMask;
  Ops.EnableRxFcoeFiltering = _AdlQuarvEnableRxFcoeFiltering;
  Ops.SetWakeUpFilterControl = _AdlQuarvSetWakeUpFilterControl;
  Ops.ClearWakeUpStatus = _AdlQuarvClearWakeUpStatus;
  Ops.GetWakeUpStatus = _AdlQuarvGetWakeUpStatus;
  Ops.SetTrafficClassMode = _AdlQuarvSetTrafficClassMode;
  _AdlQuarvSetupVfOperations(Handle);
}
