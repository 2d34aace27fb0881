// The 10 GbE module's IEEE 1588 time unit (the second family and later): its defaults, switching it
// on and off, the system time and its increment, the latched transmit and receive stamps, the
// time adjustments and the register test.
#include "adapters/module3/xarn_i.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/handle_settings.h"
#include "src/link_eeprom_flash_i.h"
#include "src/time_values.h"

namespace {

// Transmit stamp block: a control register followed by the latched stamp's low and high words,
// then the running system time, its increment, the two adjustment words and the auxiliary control.
constexpr uint32_t kTxControl = 0x8C00, kTxStampLow = 0x8C04, kTxStampHigh = 0x8C08;
constexpr uint32_t kSystemTimeLow = 0x8C0C, kSystemTimeHigh = 0x8C10, kIncrement = 0x8C14;
constexpr uint32_t kAdjustLow = 0x8C18, kAdjustHigh = 0x8C1C, kAuxiliary = 0x8C20;
constexpr uint32_t kRxControl = 0x5188, kRxStampLow = 0x51E8, kRxStampHigh = 0x51A4, kRxSequence = 0x51A8;
constexpr uint32_t kEthertypeFilter = 0x5128, kMessageType = 0x5120;

// Bit 0 of either control register says a stamp is latched; bit 4 switches stamping on for that
// direction.
constexpr uint32_t kStampValid = 0x1, kStampEnable = 0x10;
constexpr uint32_t kAuxStopTime = 0x80000000u;
constexpr uint32_t kEthertypeFilterValue = 0xC00088F7u, kMessageTypeAll = 0x100;
// The receive sequence id sits in the upper 16 bits of its register.
constexpr uint32_t kSequenceShift = 16;
// Read twice after the switch-on, for their side effects: any latched stamp is released.
constexpr uint32_t kSettleReads[] = {kRxStampHigh, kTxStampHigh, kTxControl, kRxControl};

// The increment register carries kPeriodOne in its top byte and a 24-bit increment below it;
// kFallback is kPeriodOne with an increment of 1.
constexpr uint32_t kPeriodOne = 0x01000000u, kValueMask = 0xFFFFFF, kFallback = 0x01000001u;
// Older families' high adjustment word: bit 31 is the sign, bits 0 to 30 the upper part of the
// magnitude.
constexpr uint32_t kSignBit = 0x80000000u, kMagnitudeMask = 0x7FFFFFFF;
// On the newest family, offsets of at least kDirectSetFrom are applied by rewriting the time;
// smaller ones keep 30 bits of magnitude.
constexpr uint64_t kDirectSetFrom = 0x8000000, kShortAdjustMask = 0x3FFFFFFF;
constexpr AdlScaledTime kReference = {16, 2};

constexpr uint32_t kTraceArea = ADL_DEBUG_MASK_TIME_SYNC;

// Negating in unsigned arithmetic keeps the most negative value defined: it yields 2^63.
uint64_t Magnitude(int64_t Value) { return Value < 0 ? 0 - (uint64_t)Value : (uint64_t)Value; }

// The latched stamp behind a control register: reading the high word releases the latch.
AdlStatus ReadStamp(AdlAdapterHandle *Handle, uint32_t Control, uint32_t Low, uint32_t High, uint64_t *Stamp) {
  // Clear variants pass a null Stamp, so they still report the no-timestamp error when nothing is
  // latched.
  if ((_AdlXarnReadMac32(Handle, Control) & kStampValid) == 0) {
    if (Stamp != nullptr) *Stamp = 0;
    return _AdlXarnError(ADL_ERROR_XARN_NO_TIMESTAMP, "No timestamp found");
  }
  // Low is read first so that the releasing high read comes last and both words belong to the same
  // stamp.
  const uint32_t LowWord = _AdlXarnReadMac32(Handle, Low);
  const uint32_t HighWord = _AdlXarnReadMac32(Handle, High);
  if (Stamp != nullptr) *Stamp = (uint64_t)HighWord << 32 | LowWord;
  return ADL_SUCCESS;
}

// The increment from a clock period, against 16 at exponent 2; a period it cannot divide is
// replaced by the reference.
void ProgramIncrement(AdlAdapterHandle *Handle, AdlScaledTime Period) {
  AdlScaledTime Reference = kReference;
  (void)AdlNormalizeTimeValues(&Period, &Reference);
  // The increment is the integer quotient of the normalized values: a period of 4 against 16 gives
  // 4, a period of 5 gives 3; a zero period or one larger than the reference takes the fallback.
  if (Reference.Value >= Period.Value && Period.Value != 0) {
    _AdlXarnWriteMac32(Handle, kIncrement, kPeriodOne | (uint32_t)(Reference.Value / Period.Value));
  } else {
    // Storing the reference as the handle's base makes the next programming divide the reference
    // by itself.
    Handle->SystemTimeBase = Reference;
    _AdlXarnWriteMac32(Handle, kIncrement, kFallback);
  }
}

AdlStatus RegisterTestFailed() {
  return _AdlXarnError(ADL_ERROR_XARN_REGISTER_TEST, "The register test for some value failed.");
}

}  // namespace

AdlStatus _AdlXarnSetTimeSyncDefaults(AdlAdapterHandle *Handle) {
  AdlTimeSyncConfiguration Config = {};
  Config.TimeSyncOption = 0;
  Config.SystemTimeBase = {1, 0};
  return AdlSetTimeSyncConfiguration(Handle, &Config);
}

// Relies on the type ordering: every type below the second family is refused.
AdlStatus _AdlXarnSetupTimeSync(AdlAdapterHandle *Handle, uint8_t ApplyDefaults, uint8_t Enable) {
  const uint32_t Type = _AdlXarnType(Handle);
  if (Type < ADL_XARN_XVBE) return _AdlXarnError(ADL_ERROR_FEATURE_NOT_SUPPORTED, "The adapter does not support this feature");
  // Defaults go in first so that the base programmed on switch-on comes from them.
  if (ApplyDefaults == 1) (void)_AdlXarnSetTimeSyncDefaults(Handle);
  // Switching off clears only the enable bits, then reads both high stamp words to drop any
  // latched stamp.
  if (Enable == 0) {
    _AdlXarnWriteMac32(Handle, kTxControl, _AdlXarnReadMac32(Handle, kTxControl) & ~kStampEnable);
    _AdlXarnWriteMac32(Handle, kRxControl, _AdlXarnReadMac32(Handle, kRxControl) & ~kStampEnable);
    (void)_AdlXarnReadMac32(Handle, kRxStampHigh);
    (void)_AdlXarnReadMac32(Handle, kTxStampHigh);
    // The newest family's time stands while the unit is off.
    if (Type == ADL_XARN_XVEU) _AdlXarnWriteMac32(Handle, kAuxiliary, _AdlXarnReadMac32(Handle, kAuxiliary) | kAuxStopTime);
    return ADL_SUCCESS;
  }
  // Switching on writes the whole control registers, leaving only the enable bit set in each.
  _AdlXarnWriteMac32(Handle, kTxControl, kStampEnable);
  _AdlXarnWriteMac32(Handle, kRxControl, kStampEnable);
  ProgramIncrement(Handle, Handle->SystemTimeBase);
  // The time is restarted only after its increment has been programmed.
  if (Type == ADL_XARN_XVEU) _AdlXarnWriteMac32(Handle, kAuxiliary, _AdlXarnReadMac32(Handle, kAuxiliary) & ~kAuxStopTime);
  _AdlXarnWriteMac32(Handle, kEthertypeFilter, kEthertypeFilterValue);
  _AdlXarnWriteMac32(Handle, kMessageType, Handle->TimeSyncOption == 0 ? kMessageTypeAll : 0);
  // The settle reads run two full passes.
  for (uint32_t Pass = 0; Pass < 2; ++Pass) {
    for (uint32_t Offset : kSettleReads) (void)_AdlXarnReadMac32(Handle, Offset);
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlXarnGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time) {
  if (Time == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Low = _AdlXarnReadMac32(Handle, kSystemTimeLow);
  const uint32_t High = _AdlXarnReadMac32(Handle, kSystemTimeHigh);
  *Time = (uint64_t)High << 32 | Low;
  return ADL_SUCCESS;
}

// A null pointer is refused here; only the clear variant reads with no destination.
AdlStatus _AdlXarnGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return ReadStamp(Handle, kTxControl, kTxStampLow, kTxStampHigh, Stamp);
}

AdlStatus _AdlXarnClearTxTimestamp(AdlAdapterHandle *Handle) {
  return ReadStamp(Handle, kTxControl, kTxStampLow, kTxStampHigh, nullptr);
}

AdlStatus _AdlXarnGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *Stamp) {
  if (Stamp == nullptr) return ADL_INVALID_PARAMETER;
  return ReadStamp(Handle, kRxControl, kRxStampLow, kRxStampHigh, Stamp);
}

AdlStatus _AdlXarnClearRxTimestamp(AdlAdapterHandle *Handle) {
  return ReadStamp(Handle, kRxControl, kRxStampLow, kRxStampHigh, nullptr);
}

AdlStatus _AdlXarnGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId) {
  if (SequenceId == nullptr) return ADL_INVALID_PARAMETER;
  *SequenceId = (uint16_t)(_AdlXarnReadMac32(Handle, kRxSequence) >> kSequenceShift);
  return ADL_SUCCESS;
}

// A zero period is refused before it can divide; Adjustment is reinterpreted as signed, so a
// negative value slows the clock.
AdlStatus _AdlXarnAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t ReferencePeriod, uint64_t Adjustment) {
  if (ReferencePeriod == 0) return ADL_INVALID_PARAMETER;
  const int64_t Signed = (int64_t)Adjustment;
  // Example: increment 1048576, adjustment 1000, period 1000000 gives a quotient of 1048.576,
  // about 1048, so the increment becomes about 1049624.
  const uint64_t Current = _AdlXarnReadMac32(Handle, kIncrement) & kValueMask;
  // |A| x d passes 64 bits for large adjustments: the product is taken in 128 bits, and a change
  // past the field's maximum saturates alike either way.
  const uint64_t Change = AdlCappedQuotient((unsigned __int128)Magnitude(Signed) * Current, ReferencePeriod, kValueMask);
  uint64_t Value = 0;
  // Faster: add and cap at the 24-bit maximum, never writing 0. Slower or zero: subtract, never
  // going below 1.
  if (Signed > 0) {
    Value = Current + Change;
    if (Value > kValueMask) Value = kValueMask;
    if (Value == 0) Value = 1;
  } else {
    Value = Change >= Current ? 1 : Current - Change;
  }
  // Unlike the other writes here, this one returns the write helper's status.
  return AdlWriteMacRegister32(Handle, kIncrement, kPeriodOne | (uint32_t)Value);
}

AdlStatus _AdlXarnAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Offset) {
  const uint64_t Amount = Magnitude(Offset);
  // Older families split the magnitude: the low 32 bits go to the low word, the rest with the sign
  // to the high word; an offset of -5 writes 5 and kSignBit.
  if (_AdlXarnType(Handle) != ADL_XARN_XVEU) {
    _AdlXarnWriteMac32(Handle, kAdjustLow, (uint32_t)Amount);
    _AdlXarnWriteMac32(Handle, kAdjustHigh, ((uint32_t)(Amount >> 32) & kMagnitudeMask) | (Offset < 0 ? kSignBit : 0));
    return ADL_SUCCESS;
  }
  if (Amount >= kDirectSetFrom) {
    uint64_t Now = 0;
    (void)AdlGetSystemTime(Handle, &Now);
    // Adding the offset as unsigned wraps correctly for negative offsets.
    const uint64_t Time = Now + (uint64_t)Offset;
    const uint32_t Auxiliary = _AdlXarnReadMac32(Handle, kAuxiliary);
    // The time is stopped while its two words are written, then the auxiliary register gets back
    // its earlier value, so a stopped clock stays stopped.
    _AdlXarnWriteMac32(Handle, kAuxiliary, Auxiliary | kAuxStopTime);
    _AdlXarnWriteMac32(Handle, kSystemTimeLow, (uint32_t)Time);
    _AdlXarnWriteMac32(Handle, kSystemTimeHigh, (uint32_t)(Time >> 32));
    _AdlXarnWriteMac32(Handle, kAuxiliary, Auxiliary);
    return ADL_SUCCESS;
  }
  // Short adjustments go in the low word alone, with the sign in bit 31; an offset of zero writes
  // nothing.
  const uint32_t Value = (uint32_t)(Amount & kShortAdjustMask) | (Offset < 0 ? kSignBit : 0);
  if (Value != 0) _AdlXarnWriteMac32(Handle, kAdjustLow, Value);
  return ADL_SUCCESS;
}

// Passes only when both directions show a latched stamp and neither stamp is all zero; it stops at
// the first failure, receive side first.
AdlStatus _AdlXarnTestTimeSyncRegisters(AdlAdapterHandle *Handle) {
  const uint32_t Receive = _AdlXarnReadMac32(Handle, kRxControl);
  if ((Receive & kStampValid) == 0) {
    AdlDebugPrint(kTraceArea, "Valid Bit not set for Rx: %08X\n", (unsigned)Receive);
    return RegisterTestFailed();
  }
  const uint32_t Transmit = _AdlXarnReadMac32(Handle, kTxControl);
  if ((Transmit & kStampValid) == 0) {
    AdlDebugPrint(kTraceArea, "Valid Bit not set for Tx: %08X\n", (unsigned)Transmit);
    return RegisterTestFailed();
  }
  const uint32_t RxHigh = _AdlXarnReadMac32(Handle, kRxStampHigh), RxLow = _AdlXarnReadMac32(Handle, kRxStampLow);
  if (RxHigh == 0 && RxLow == 0) {
    AdlDebugPrint(kTraceArea, "Timestamp is 0 for Rx: %08X'%08X\n", (unsigned)RxHigh, (unsigned)RxLow);
    return RegisterTestFailed();
  }
  const uint32_t TxHigh = _AdlXarnReadMac32(Handle, kTxStampHigh), TxLow = _AdlXarnReadMac32(Handle, kTxStampLow);
  if (TxHigh == 0 && TxLow == 0) {
    AdlDebugPrint(kTraceArea, "Timestamp is 0 for Tx: %08X'%08X\n", (unsigned)TxHigh, (unsigned)TxLow);
    return RegisterTestFailed();
  }
  return ADL_SUCCESS;
}
