// The gigabit module's IEEE 1588 time-synchronisation unit (types 31, 52, 62 and 64 up): the
// system time and its increment, the latched transmit and receive stamps, the time adjustments,
// the target time that drives the output pin, switching the unit on and off, and the register
// test. Types below 64 count with an increment value per period; 64 and up count nanoseconds
// corrected by a signed increment; 68 and up adjust the time through the low word alone.
#include "adapters/module0/gavra_i.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "src/time_values.h"

namespace {

// Register offsets of the time-sync unit and the few outside registers it touches; every access
// goes through _AdlGavraReadMac32 and _AdlGavraWriteMac32 with these offsets.
constexpr uint32_t kSystemTimeLow = 0xB600, kSystemTimeHigh = 0xB604, kIncrement = 0xB608;
constexpr uint32_t kAdjustLow = 0xB60C, kAdjustHigh = 0xB610;
constexpr uint32_t kTxControl = 0xB614, kTxStampLow = 0xB618, kTxStampHigh = 0xB61C;
constexpr uint32_t kRxControl = 0xB620, kRxStampLow = 0xB624, kRxStampHigh = 0xB628;
constexpr uint32_t kRxSequence = 0xB630, kRxEthertype = 0xB634, kAuxiliary = 0xB640;
constexpr uint32_t kTargetLow = 0xB644, kTargetHigh = 0xB648, kResidue = 0xB6F8;
constexpr uint32_t kPinOutput = 0x3C, kEthertypeFilter = 0x5CB0, kMessageType = 0x5F50, kDeviceControl = 0x0;

// kStampEnable switches stamping on in both control registers and kStampValid reports a latched
// stamp. kAuxTargetEnable arms the target time, and kAuxStopTime is held while the system time is
// written.
constexpr uint32_t kStampEnable = 0x10, kStampValid = 0x1;
constexpr uint32_t kAuxTargetEnable = 0x1, kAuxStopTime = 0x80000000u;
constexpr uint32_t kPinOutputOn = 0x100;
constexpr uint32_t kEthertypeFilterValue = 0xC40088F7u, kMessageTypeAll = 0x100;
constexpr uint32_t kPtpEthertype = 0x88F7, kPtpEthertypeAnyMessage = 0x010088F7;
constexpr uint32_t kDeviceControlBit18 = 0x40000;
constexpr uint32_t kSequenceShift = 16;
// Read after the switch-on, twice, for their side effects: stamps released, status settled.
constexpr uint32_t kSettleReads[] = {kRxStampHigh, kTxStampHigh, kRxSequence, kTxControl, kRxControl};

// The legacy increment word is kLegacyPeriodOne ORed with a 24-bit value in kLegacyValueMask;
// kLegacyFallback is that word with a value of 1.
constexpr uint32_t kLegacyPeriodOne = 0x01000000u, kLegacyValueMask = 0xFFFFFF, kLegacyFallback = 0x01000001u;
// The newer increment word and the adjust high word hold sign and magnitude: bit 31 is the sign
// and the low 31 bits the magnitude, so -5 is written as 0x80000005.
constexpr uint32_t kSignBit = 0x80000000u, kMagnitudeMask = 0x7FFFFFFF;
constexpr int64_t kMaxMagnitude = 0x7FFFFFFF;
constexpr uint32_t kIncrementFractionBits = 35;
constexpr uint64_t kLargeAdjustLimit = 999999900;  // 0x3B9AC99C
constexpr uint32_t kShortAdjustMask = 0x3FFFFFFF;

// The requested period is normalised against these; the legacy reference is then divided by the
// period to give the increment value.
constexpr AdlScaledTime kLegacyReference = {16, 2};
constexpr AdlScaledTime kReference = {1, 2};

constexpr uint32_t kTraceArea = ADL_DEBUG_MASK_TIME_SYNC;
// The register test tolerates a missing transmit stamp on type 62 fibre, 99 times in a row at
// most; the count is shared by every adapter of the run.
constexpr uint32_t kFibreMedia = 3, kToleratedTests = 100;
// This sits in an unnamed namespace, so only this file's register test touches it: each tolerated
// pass raises it and any pass without tolerance zeroes it.
uint32_t ToleratedTransmitFailures = 0;

// The types with the unit are GVME, OXCLAN, GVPO and every type from GVTI up; both the setup and
// the operation table gate on this.
bool HasUnit(uint32_t Type) {
  return Type == ADL_GAVRA_GVME || Type == ADL_GAVRA_OXCLAN || Type == ADL_GAVRA_GVPO || Type >= ADL_GAVRA_GVTI;
}

// The negation is done in unsigned arithmetic, so INT64_MIN yields 2^63 instead of overflowing.
uint64_t Magnitude(int64_t Value) { return Value < 0 ? 0 - (uint64_t)Value : (uint64_t)Value; }

AdlStatus RegisterTestFailed() {
  return _AdlGavraError(ADL_GAVRA_ERROR_REGISTER_TEST, "The register test for some value failed.");
}

AdlStatus NoTimestamp() { return _AdlGavraError(ADL_GAVRA_ERROR_NO_TIMESTAMP, "No timestamp found"); }

// The latched stamp behind a control register: reading the high word releases the latch.
AdlStatus ReadStamp(AdlAdapterHandle *Handle, uint32_t Control, uint32_t Low, uint32_t High, uint64_t *Stamp) {
  // Without the valid bit the stamp registers are left unread and a non-null Stamp is zeroed. The
  // clear routines pass null and rely on the high-word read to release the latch, so clearing an
  // empty latch also answers NoTimestamp.
  if ((_AdlGavraReadMac32(Handle, Control) & kStampValid) == 0) {
    if (Stamp != nullptr) *Stamp = 0;
    return NoTimestamp();
  }
  const uint32_t LowWord = _AdlGavraReadMac32(Handle, Low);
  const uint32_t HighWord = _AdlGavraReadMac32(Handle, High);
  if (Stamp != nullptr) *Stamp = (uint64_t)HighWord << 32 | LowWord;
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlGavraSetTimeSyncDefaults(AdlAdapterHandle *Handle) {
  AdlTimeSyncConfiguration Config = {};
  Config.TimeSyncOption = 0;
  Config.SystemTimeBase = {1, _AdlGavraType(Handle) >= ADL_GAVRA_GVTI ? 2 : 0};
  return AdlSetTimeSyncConfiguration(Handle, &Config);
}

AdlStatus _AdlGavraSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  const uint32_t Type = _AdlGavraType(Handle);
  // Types without the unit are refused before any register is touched; the status of the defaults
  // is ignored.
  if (!HasUnit(Type)) return _AdlGavraError(ADL_GAVRA_ERROR_NOT_SUPPORTED, "The adapter does not support this feature");
  if (ApplyDefaults == 1) (void)_AdlGavraSetTimeSyncDefaults(Handle);
  // Switching off clears only the enable bit in each control register, then reads both stamp high
  // words so that no latched stamp survives.
  if (Enable == 0) {
    _AdlGavraWriteMac32(Handle, kTxControl, _AdlGavraReadMac32(Handle, kTxControl) & ~kStampEnable);
    _AdlGavraWriteMac32(Handle, kRxControl, _AdlGavraReadMac32(Handle, kRxControl) & ~kStampEnable);
    (void)_AdlGavraReadMac32(Handle, kRxStampHigh);
    (void)_AdlGavraReadMac32(Handle, kTxStampHigh);
    return ADL_SUCCESS;
  }
  // Switching on writes kStampEnable as the whole control value, so any other bits in those
  // registers are cleared.
  _AdlGavraWriteMac32(Handle, kTxControl, kStampEnable);
  _AdlGavraWriteMac32(Handle, kRxControl, kStampEnable);
  // This is a copy: the clock setters may replace Handle->SystemTimeBase with their reference, but
  // they do not change Period.
  AdlScaledTime Period = Handle->SystemTimeBase;
  const uint8_t PinOutput = Handle->TimeSyncTarget.SdpValue;
  // GVPO and types from GVTI up also get the pin output and target reset; GVME and OXCLAN only get
  // the legacy clock.
  if (Type == ADL_GAVRA_GVPO) {
    (void)_AdlGavraSetTimeSyncClockLegacy(Handle, &Period);
    _AdlGavraResetTimeSyncOutputs(Handle, PinOutput);
  } else if (Type == ADL_GAVRA_GVME || Type == ADL_GAVRA_OXCLAN) {
    (void)_AdlGavraSetTimeSyncClockLegacy(Handle, &Period);
  } else {
    (void)_AdlGavraSetTimeSyncClock(Handle, &Period);
    _AdlGavraResetTimeSyncOutputs(Handle, PinOutput);
  }
  // GVPO and types from GVTI up program the ethertype filter and, with option 0, the message type
  // register. GVME and OXCLAN put an ethertype into the receive ethertype register instead, the
  // plain one when an option is set.
  if (Type == ADL_GAVRA_GVPO || Type >= ADL_GAVRA_GVTI) {
    _AdlGavraWriteMac32(Handle, kEthertypeFilter, kEthertypeFilterValue);
    _AdlGavraWriteMac32(Handle, kMessageType, Handle->TimeSyncOption == 0 ? kMessageTypeAll : 0);
  } else {
    const uint32_t Ethertype = Handle->TimeSyncOption != 0 ? kPtpEthertype : kPtpEthertypeAnyMessage;
    _AdlGavraWriteMac32(Handle, kRxEthertype, Ethertype);
    if (Type == ADL_GAVRA_GVME) _AdlGavraWriteMac32(Handle, kRxEthertype, Ethertype);
  }
  for (uint32_t Pass = 0; Pass < 2; ++Pass) {
    for (uint32_t Offset : kSettleReads) (void)_AdlGavraReadMac32(Handle, Offset);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetTimeSyncClockLegacy(AdlAdapterHandle *Handle, void *TimeValue) {
  if (TimeValue == nullptr) return ADL_INVALID_PARAMETER;
  AdlScaledTime Period = *static_cast<const AdlScaledTime *>(TimeValue);
  AdlScaledTime Reference = kLegacyReference;
  (void)AdlNormalizeTimeValues(&Period, &Reference);
  // Example: if normalisation leaves Reference.Value at 16 and Period.Value at 2, the field gets 8
  // and the register gets kLegacyPeriodOne | 8. A zero period, or one above the reference, takes
  // the fallback and stores the reference as the handle's base.
  if (Reference.Value >= Period.Value && Period.Value != 0) {
    _AdlGavraWriteMac32(Handle, kIncrement, kLegacyPeriodOne | (uint32_t)(Reference.Value / Period.Value));
  } else {
    Handle->SystemTimeBase = Reference;
    _AdlGavraWriteMac32(Handle, kIncrement, kLegacyFallback);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraSetTimeSyncClock(AdlAdapterHandle *Handle, void *TimeValue) {
  if (TimeValue == nullptr) return ADL_INVALID_PARAMETER;
  AdlScaledTime Period = *static_cast<const AdlScaledTime *>(TimeValue);
  AdlScaledTime Reference = kReference;
  (void)AdlNormalizeTimeValues(&Period, &Reference);
  // The increment register gets 0 whatever the period; only the base changes, replaced by the
  // reference when the normalised values differ.
  if (Period.Value != Reference.Value) Handle->SystemTimeBase = Reference;
  _AdlGavraWriteMac32(Handle, kIncrement, 0);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraAdjustTimeIncrementLegacy(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment) {
  // A zero period leaves the register untouched and reports success, while the newer routine
  // rejects it.
  if (ReferencePeriod == 0) return ADL_SUCCESS;
  const int64_t Signed = (int64_t)Adjustment;
  const uint64_t Current = _AdlGavraReadMac32(Handle, kIncrement) & kLegacyValueMask;
  // |A| x d may pass 64 bits, and the result saturates instead of wrapping; a change capped at the
  // field's maximum saturates alike either way.
  const uint64_t Change = AdlCappedQuotient((unsigned __int128)Magnitude(Signed) * Current, ReferencePeriod, kLegacyValueMask);
  // Example: Current 1048576, Adjustment 1000 and ReferencePeriod 1000000 give a Change of 1048
  // and a Value of 1049624. The result stays within 1 to kLegacyValueMask, and a zero adjustment
  // keeps Current, except that a Current of 0 becomes 1.
  uint64_t Value = 0;
  if (Signed > 0) {
    Value = Current + Change;
    if (Value > kLegacyValueMask) Value = kLegacyValueMask;
    if (Value == 0) Value = 1;
  } else {
    Value = Change >= Current ? 1 : Current - Change;
  }
  _AdlGavraWriteMac32(Handle, kIncrement, kLegacyPeriodOne | (uint32_t)Value);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment) {
  if (ReferencePeriod == 0) return ADL_INVALID_PARAMETER;
  const uint32_t Word = _AdlGavraReadMac32(Handle, kIncrement);
  const int64_t Current = (Word & kSignBit) ? -(int64_t)(Word & kMagnitudeMask) : (int64_t)(Word & kMagnitudeMask);
  // A x 2^35 overflows 64 bits for |A| from 2^28: divide the magnitude in 128 bits (truncating
  // toward zero, capped past any sum the register can hold), then saturate the sum to the
  // register's 31-bit magnitude.
  const int64_t Signed = (int64_t)Adjustment;
  const uint64_t Step = AdlCappedQuotient((unsigned __int128)Magnitude(Signed) << kIncrementFractionBits, ReferencePeriod,
                                       2 * (uint64_t)kMaxMagnitude + 1);
  // Example: Current -5, Adjustment -3 and ReferencePeriod 2^33 give a Step of 12 and a Sum of
  // -17, written as 0x80000011. Clamping to ±kMaxMagnitude keeps the magnitude clear of the sign
  // bit.
  int64_t Sum = Current + (Signed < 0 ? -(int64_t)Step : (int64_t)Step);
  if (Sum > kMaxMagnitude) Sum = kMaxMagnitude;
  if (Sum < -kMaxMagnitude) Sum = -kMaxMagnitude;
  const uint32_t Value = Sum < 0 ? (uint32_t)(-Sum) | kSignBit : (uint32_t)Sum;
  return AdlWriteMacRegister32(Handle, kIncrement, Value);
}

AdlStatus _AdlGavraAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Offset) {
  const uint64_t Amount = Magnitude(Offset);
  // The low word takes the magnitude's low 32 bits, and the high word takes the next 31 bits with
  // the sign in bit 31; -5 writes 5 and 0x80000000.
  _AdlGavraWriteMac32(Handle, kAdjustLow, (uint32_t)Amount);
  _AdlGavraWriteMac32(Handle, kAdjustHigh, ((uint32_t)(Amount >> 32) & kMagnitudeMask) | (Offset < 0 ? kSignBit : 0));
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraAdjustSystemTimeLarge(AdlAdapterHandle *Handle, int64_t Offset) {
  const uint64_t Amount = Magnitude(Offset);
  // Beyond the limit the time is rewritten as the current time plus the offset, in wrapping
  // unsigned arithmetic, so a negative offset subtracts.
  if (Amount > kLargeAdjustLimit) {
    uint64_t Now = 0;
    (void)AdlGetSystemTime(Handle, &Now);
    _AdlGavraWriteSystemTime(Handle, Now + (uint64_t)Offset);
    return ADL_SUCCESS;
  }
  // The limit is below 2^30, so the mask drops nothing here and the sign goes into bit 31 of the
  // low word alone; a zero offset writes nothing.
  const uint32_t Value = ((uint32_t)Amount & kShortAdjustMask) | (Offset < 0 ? kSignBit : 0);
  if (Value != 0) _AdlGavraWriteMac32(Handle, kAdjustLow, Value);
  return ADL_SUCCESS;
}

void _AdlGavraWriteSystemTime(AdlAdapterHandle *Handle, uint64_t Time) {
  // Restoring the saved value after both words holds the stop bit across the two writes and then
  // leaves it as it was before, set or clear.
  const uint32_t Auxiliary = _AdlGavraReadMac32(Handle, kAuxiliary);
  _AdlGavraWriteMac32(Handle, kAuxiliary, Auxiliary | kAuxStopTime);
  _AdlGavraWriteMac32(Handle, kSystemTimeLow, (uint32_t)Time);
  _AdlGavraWriteMac32(Handle, kSystemTimeHigh, (uint32_t)(Time >> 32));
  _AdlGavraWriteMac32(Handle, kAuxiliary, Auxiliary);
}

void _AdlGavraResetTimeSyncOutputs(AdlAdapterHandle *Handle, uint8_t PinOutput) {
  _AdlGavraWriteMac32(Handle, kPinOutput, PinOutput != 0 ? kPinOutputOn : 0);
  _AdlGavraWriteMac32(Handle, kTargetLow, 0);
  _AdlGavraWriteMac32(Handle, kTargetHigh, 0);
  _AdlGavraWriteMac32(Handle, kAuxiliary, _AdlGavraReadMac32(Handle, kAuxiliary) & ~kAuxStopTime);
}

AdlStatus _AdlGavraResetTimeSyncTarget(AdlAdapterHandle *Handle) {
  // The period is the handle's SDP delay; a zero value is rejected before the division by it.
  const uint64_t Period = Handle->TimeSyncTarget.SdpDelay;
  if (Period == 0) return ADL_INVALID_PARAMETER;
  const uint32_t Auxiliary = _AdlGavraReadMac32(Handle, kAuxiliary);
  uint64_t Now = 0;
  (void)AdlGetSystemTime(Handle, &Now);
  bool NewTarget = true;
  // An armed target is kept while it is not behind now and lies at most one period ahead; any
  // other case, or no armed target, needs a new one.
  if (Auxiliary & kAuxTargetEnable) {
    const uint64_t Target =
        (uint64_t)_AdlGavraReadMac32(Handle, kTargetHigh) << 32 | _AdlGavraReadMac32(Handle, kTargetLow);
    AdlDebugPrint(kTraceArea, "SystemTime   %08X'%08X\n", (unsigned)(Now >> 32), (unsigned)Now);
    AdlDebugPrint(kTraceArea, "TargetTime   %08X'%08X\n", (unsigned)(Target >> 32), (unsigned)Target);
    NewTarget = Target < Now || Target - Now > Period;
  }
  if (!NewTarget) return ADL_SUCCESS;
  AdlDebugPrint(kTraceArea, "%s", "Reset\n");
  // The new target is the next multiple of the period after now: Now 2500 and Period 1000 give
  // Pulses 3 and Target 3000.
  const uint64_t Pulses = Now / Period + 1;
  const uint64_t Target = Pulses * Period;
  // Pulses must be odd when bit 18 is set and even when it is clear. On a mismatch nothing is
  // written and success is still returned; for Pulses 3 the target is written only when bit 18 is
  // set.
  const bool Bit18 = (_AdlGavraReadMac32(Handle, kDeviceControl) & kDeviceControlBit18) != 0;
  // The pin toggles at each target: only a target of the right parity keeps its level in phase.
  if ((Pulses % 2 == 0) != Bit18) {
    _AdlGavraWriteMac32(Handle, kTargetLow, (uint32_t)Target);
    _AdlGavraWriteMac32(Handle, kTargetHigh, (uint32_t)(Target >> 32));
    _AdlGavraWriteMac32(Handle, kAuxiliary, _AdlGavraReadMac32(Handle, kAuxiliary) | kAuxTargetEnable);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time) {
  if (Time == nullptr) return ADL_INVALID_PARAMETER;
  // From GVTI up the residue register is read and discarded before the time words, and the low
  // word is read before the high.
  if (_AdlGavraType(Handle) >= ADL_GAVRA_GVTI) (void)_AdlGavraReadMac32(Handle, kResidue);
  const uint32_t Low = _AdlGavraReadMac32(Handle, kSystemTimeLow);
  const uint32_t High = _AdlGavraReadMac32(Handle, kSystemTimeHigh);
  *Time = (uint64_t)High << 32 | Low;
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return ReadStamp(Handle, kTxControl, kTxStampLow, kTxStampHigh, Stamp);
}

AdlStatus _AdlGavraClearTxTimestamp(AdlAdapterHandle *Handle) {
  return ReadStamp(Handle, kTxControl, kTxStampLow, kTxStampHigh, nullptr);
}

AdlStatus _AdlGavraGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return ReadStamp(Handle, kRxControl, kRxStampLow, kRxStampHigh, Stamp);
}

AdlStatus _AdlGavraClearRxTimestamp(AdlAdapterHandle *Handle) {
  return ReadStamp(Handle, kRxControl, kRxStampLow, kRxStampHigh, nullptr);
}

AdlStatus _AdlGavraGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId) {
  if (SequenceId == nullptr) return ADL_INVALID_PARAMETER;
  *SequenceId = (uint16_t)(_AdlGavraReadMac32(Handle, kRxSequence) >> kSequenceShift);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraTestTimeSyncRegisters(AdlAdapterHandle *Handle) {
  const uint32_t Type = _AdlGavraType(Handle);
  const uint32_t Media = AdlGetMediaType(Handle);
  // A pass needs the receive valid bit and a nonzero receive stamp, and, unless tolerated, the
  // transmit valid bit and a nonzero transmit stamp. These reads include both high words, so they
  // release the latches.
  const uint32_t Receive = _AdlGavraReadMac32(Handle, kRxControl);
  if ((Receive & kStampValid) == 0) {
    AdlDebugPrint(kTraceArea, "Valid Bit not set for Rx 0x%X\n", (unsigned)Receive);
    return RegisterTestFailed();
  }
  AdlDebugPrint(kTraceArea, "TSYNCRXCTL set to Rx 0x%X\n", (unsigned)Receive);
  const uint32_t Transmit = _AdlGavraReadMac32(Handle, kTxControl);
  bool Tolerated = false;
  if ((Transmit & kStampValid) == 0) {
    AdlDebugPrint(kTraceArea, "Valid Bit not set for Tx %d\n", (int)Transmit);
    // Only GVPO with media type 3 may lack the transmit valid bit, and then a zero transmit stamp
    // is accepted too.
    if (Type != ADL_GAVRA_GVPO || Media != kFibreMedia) return RegisterTestFailed();
    Tolerated = true;
    ++ToleratedTransmitFailures;
  }
  const uint32_t RxHigh = _AdlGavraReadMac32(Handle, kRxStampHigh), RxLow = _AdlGavraReadMac32(Handle, kRxStampLow);
  if (RxHigh == 0 && RxLow == 0) {
    AdlDebugPrint(kTraceArea, "Timestamp is 0 for Rx %d %d\n", (int)RxHigh, (int)RxLow);
    return RegisterTestFailed();
  }
  const uint32_t TxHigh = _AdlGavraReadMac32(Handle, kTxStampHigh), TxLow = _AdlGavraReadMac32(Handle, kTxStampLow);
  if (TxHigh == 0 && TxLow == 0) {
    AdlDebugPrint(kTraceArea, "Timestamp is 0 for Tx %d %d\n", (int)TxHigh, (int)TxLow);
    if (!Tolerated) return RegisterTestFailed();
  }
  // Once the count reaches 100, a tolerated pass fails, so the 100th tolerated test in a row
  // fails.
  if (!Tolerated) {
    ToleratedTransmitFailures = 0;
  } else if (ToleratedTransmitFailures >= kToleratedTests) {
    return RegisterTestFailed();
  }
  return ADL_SUCCESS;
}

void _AdlGavraSetTimeSyncOperations(AdlAdapterOperations &Ops, uint32_t Type) {
  // Types without the unit leave the slots as the caller had them. From GVXA the large time
  // adjustment is used and the sequence ID slot is null; below GVTI the legacy increment and clock
  // routines go in.
  if (!HasUnit(Type)) return;
  Ops.GetSystemTime = _AdlGavraGetSystemTime;
  Ops.GetTxTimestamp = _AdlGavraGetTxTimestamp;
  Ops.GetRxTimestamp = _AdlGavraGetRxTimestamp;
  Ops.ClearTxTimestamp = _AdlGavraClearTxTimestamp;
  Ops.ClearRxTimestamp = _AdlGavraClearRxTimestamp;
  Ops.ResetTimeSyncTarget = _AdlGavraResetTimeSyncTarget;
  Ops.TestTimeSyncRegisters = _AdlGavraTestTimeSyncRegisters;
  Ops.AdjustSystemTime = Type >= ADL_GAVRA_GVXA ? _AdlGavraAdjustSystemTimeLarge : _AdlGavraAdjustSystemTime;
  Ops.GetRxTimestampSequenceId = Type < ADL_GAVRA_GVXA ? _AdlGavraGetRxTimestampSequenceId : nullptr;
  if (Type < ADL_GAVRA_GVTI) {
    Ops.AdjustTimeIncrement = _AdlGavraAdjustTimeIncrementLegacy;
    Ops.SetTimeSyncClock = _AdlGavraSetTimeSyncClockLegacy;
  } else {
    Ops.AdjustTimeIncrement = _AdlGavraAdjustTimeIncrement;
    Ops.SetTimeSyncClock = _AdlGavraSetTimeSyncClock;
  }
}
