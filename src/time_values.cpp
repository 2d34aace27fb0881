/*
 * Forwards time-stamp and clock calls to the module's operation table after checking the handle.
 * The time-sync option and time increment are kept in the handle, and scaled time values are
 * combined arithmetically. Setting the SDP clock inverts the period and brings it and a copy of
 * the handle's time increment to one exponent. Half their ratio is then stored as the SDP delay in
 * the handle's time-sync target. A capped 128-by-64-bit division serves callers whose products
 * overflow 64 bits.
 */
#include "src/time_values.h"

#include "src/adldebug.h"

namespace {

// Takes the caller's line, so a failed handle check reports where in this file it happened.
bool Valid(AdlAdapterHandle *Handle, uint32_t Line) { return AdlIsHandleValid(Handle, __FILE__, Line); }

}  // namespace

AdlStatus AdlGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time) {
  if (!Valid(Handle, __LINE__) || Time == nullptr) return ADL_INVALID_PARAMETER;
  // An invalid handle or a null output gives invalid parameter, and a module without the operation
  // gives not implemented; each forwarder below follows the same pattern.
  if (Handle->Operations.GetSystemTime == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetSystemTime(Handle, Time);
}

AdlStatus AdlGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *TimeStamp) {
  if (!Valid(Handle, __LINE__) || TimeStamp == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetTxTimestamp == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetTxTimestamp(Handle, TimeStamp);
}

AdlStatus AdlGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *TimeStamp) {
  if (!Valid(Handle, __LINE__) || TimeStamp == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetRxTimestamp == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetRxTimestamp(Handle, TimeStamp);
}

AdlStatus AdlGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId) {
  if (!Valid(Handle, __LINE__) || SequenceId == nullptr) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.GetRxTimestampSequenceId == nullptr) return AdlNotImplemented();
  return Handle->Operations.GetRxTimestampSequenceId(Handle, SequenceId);
}

AdlStatus AdlClearTxTimestamp(AdlAdapterHandle *Handle) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ClearTxTimestamp == nullptr) return AdlNotImplemented();
  return Handle->Operations.ClearTxTimestamp(Handle);
}

AdlStatus AdlClearRxTimestamp(AdlAdapterHandle *Handle) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ClearRxTimestamp == nullptr) return AdlNotImplemented();
  return Handle->Operations.ClearRxTimestamp(Handle);
}

AdlStatus AdlResetTimeSyncTarget(AdlAdapterHandle *Handle) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.ResetTimeSyncTarget == nullptr) return AdlNotImplemented();
  return Handle->Operations.ResetTimeSyncTarget(Handle);
}

AdlStatus AdlAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Adjustment) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.AdjustSystemTime == nullptr) return AdlNotImplemented();
  return Handle->Operations.AdjustSystemTime(Handle, Adjustment);
}

AdlStatus AdlAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t Value, uint64_t Value2) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.AdjustTimeIncrement == nullptr) return AdlNotImplemented();
  return Handle->Operations.AdjustTimeIncrement(Handle, Value, Value2);
}

AdlStatus AdlSetTimeSyncClock(AdlAdapterHandle *Handle, AdlScaledTime TimeValue) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  if (Handle->Operations.SetTimeSyncClock == nullptr) return AdlNotImplemented();
  // The module receives a pointer to this call's copy of TimeValue, which lasts only until the
  // call returns.
  return Handle->Operations.SetTimeSyncClock(Handle, &TimeValue);
}

AdlStatus AdlGetTimeSyncMode(AdlAdapterHandle *Handle, uint32_t *Option) {
  if (!Valid(Handle, __LINE__) || Option == nullptr) return ADL_INVALID_PARAMETER;
  *Option = Handle->TimeSyncOption;
  return ADL_SUCCESS;
}

AdlStatus AdlSetTimeSyncMode(AdlAdapterHandle *Handle, uint32_t Option) {
  if (!Valid(Handle, __LINE__)) return ADL_INVALID_PARAMETER;
  Handle->TimeSyncOption = Option;
  return ADL_SUCCESS;
}

AdlStatus AdlGetTimeIncrement(AdlAdapterHandle *Handle, AdlScaledTime *Increment) {
  if (!Valid(Handle, __LINE__) || Increment == nullptr) return ADL_INVALID_PARAMETER;
  *Increment = Handle->SystemTimeBase;
  return ADL_SUCCESS;
}

AdlStatus AdlSetTimeIncrement(AdlAdapterHandle *Handle, const AdlScaledTime *Increment) {
  if (!Valid(Handle, __LINE__) || Increment == nullptr) return ADL_INVALID_PARAMETER;
  Handle->SystemTimeBase = *Increment;
  return ADL_SUCCESS;
}

AdlStatus AdlNormalizeTimeValues(AdlScaledTime *A, AdlScaledTime *B) {
  if (A == nullptr || B == nullptr) return ADL_INVALID_PARAMETER;
  AdlScaledTime *coarse = A->Exponent > B->Exponent ? A : B;
  const AdlScaledTime *fine = coarse == A ? B : A;
  // The value with the larger exponent is scaled up; equal exponents change nothing. A = {5, 1}
  // and B = {3, 0} leave A = {5000, 0}.
  for (int32_t step = fine->Exponent; step < coarse->Exponent; ++step) coarse->Value *= ADL_TIME_SCALE;
  coarse->Exponent = fine->Exponent;
  return ADL_SUCCESS;
}

AdlStatus _AdlInvertTimeValue(const AdlScaledTime *Input, AdlScaledTime *Output) {
  if (Input == nullptr || Output == nullptr) return ADL_INVALID_PARAMETER;
  uint64_t scaled = ADL_TIME_SCALE;
  // The result starts as 1000 at one exponent above the input's. For {8, 2}, 1000 divides by 8 at
  // once, giving {125, 3}. For {3, 1}, the loop stops at exponent 0 with 10^9 / 3 = {333333333,
  // 0}, and the remainder is dropped.
  int32_t exponent = Input->Exponent + 1;
  if (Input->Value == 0) {
    Output->Value = 0;
    Output->Exponent = exponent;
    return ADL_INVALID_PARAMETER;
  }
  // Finer units until the reciprocal comes out whole, or the base unit is reached.
  while (exponent > 0 && scaled % Input->Value != 0) {
    scaled *= ADL_TIME_SCALE;
    --exponent;
  }
  Output->Value = scaled / Input->Value;
  Output->Exponent = exponent;
  return ADL_SUCCESS;
}

uint64_t _AdlTimeValueRatio(const AdlScaledTime *Divisor, const AdlScaledTime *Dividend) {
  if (Divisor == nullptr || Dividend == nullptr || Divisor->Value == 0) return 0;
  uint64_t value = Dividend->Value;
  // Only one of the two loops runs. Divisor {4, 0} and dividend {2, 1} give 2000 / 4 = 500;
  // scaling down truncates.
  for (int32_t step = Divisor->Exponent; step < Dividend->Exponent; ++step) value *= ADL_TIME_SCALE;
  for (int32_t step = Dividend->Exponent; step < Divisor->Exponent; ++step) value /= ADL_TIME_SCALE;
  return value / Divisor->Value;
}

AdlStatus AdlSetSdpClock(AdlAdapterHandle *Handle, AdlScaledTime Period, uint8_t Value) {
  AdlStatus result = ADL_INVALID_PARAMETER;
  uint64_t delay = 0;
  if (Valid(Handle, __LINE__)) {
    AdlScaledTime inverted = {};
    (void)_AdlInvertTimeValue(&Period, &inverted);
    // A copy, so normalising never changes the handle's increment.
    AdlScaledTime increment = Handle->SystemTimeBase;
    (void)AdlNormalizeTimeValues(&inverted, &increment);
    // Half the period, counted in time increments.
    delay = _AdlTimeValueRatio(&increment, &inverted) >> 1;
    // Both values now share an exponent, so they compare directly. A period shorter than one
    // increment clears the delay and value but keeps the old period, and the call fails. With
    // inverted {125, 3} and increment {16, 3}, the delay is 125 / 16 = 7, halved to 3.
    if (inverted.Value < increment.Value) {
      Handle->TimeSyncTarget.SdpDelay = 0;
      Handle->TimeSyncTarget.SdpValue = 0;
    } else {
      Handle->TimeSyncTarget.SdpPeriod = inverted;
      Handle->TimeSyncTarget.SdpValue = Value;
      Handle->TimeSyncTarget.SdpDelay = delay;
      result = ADL_SUCCESS;
    }
  }
  // Printed on every path, with a delay of 0 when the handle is invalid.
  AdlDebugPrint(ADL_DEBUG_MASK_TIME_SYNC, "Sdp Delay = %d\n", static_cast<int>(delay));
  return result;
}

uint64_t AdlCappedQuotient(unsigned __int128 Dividend, uint64_t Divisor, uint64_t Cap) {
  // Both factors are below 2^64, so Cap * Divisor fits in 128 bits. Past this test the quotient is
  // below Cap and fits in 64 bits. Dividend 100 and Divisor 7 give 14 with a Cap of 50, and 10
  // with a Cap of 10.
  if (Divisor == 0 || Dividend >= (unsigned __int128)Cap * Divisor) return Cap;
  unsigned __int128 Remainder = 0;
  uint64_t Quotient = 0;
  // Long division one dividend bit at a time, high bit first. The remainder stays below the
  // divisor, so its doubling fits in 128 bits.
  for (int Bit = 127; Bit >= 0; --Bit) {
    Remainder = Remainder << 1 | (uint64_t)(Dividend >> Bit & 1);
    Quotient <<= 1;
    if (Remainder >= Divisor) {
      Remainder -= Divisor;
      Quotient |= 1;
    }
  }
  return Quotient;
}
