// Time synchronisation through the adapter API: the time-stamp and clock calls forwarded to the
// module, the time-sync option and time increment kept in the handle, scaled time values
// (value x 1000^exponent of a base unit) and the SDP clock derived from them.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_DEBUG_MASK_TIME_SYNC 0x100000u
#define ADL_TIME_SCALE 1000u

// Invalid handle: 1 for all of these.
AdlStatus AdlGetSystemTime(AdlAdapterHandle *Handle, uint64_t *Time);
AdlStatus AdlGetTxTimestamp(AdlAdapterHandle *Handle, uint64_t *TimeStamp);
AdlStatus AdlGetRxTimestamp(AdlAdapterHandle *Handle, uint64_t *TimeStamp);
AdlStatus AdlGetRxTimestampSequenceId(AdlAdapterHandle *Handle, uint16_t *SequenceId);
AdlStatus AdlClearTxTimestamp(AdlAdapterHandle *Handle);
AdlStatus AdlClearRxTimestamp(AdlAdapterHandle *Handle);
AdlStatus AdlResetTimeSyncTarget(AdlAdapterHandle *Handle);
AdlStatus AdlAdjustSystemTime(AdlAdapterHandle *Handle, int64_t Adjustment);
AdlStatus AdlAdjustTimeIncrement(AdlAdapterHandle *Handle, uint64_t Value, uint64_t Value2);
AdlStatus AdlSetTimeSyncClock(AdlAdapterHandle *Handle, AdlScaledTime TimeValue);

AdlStatus AdlGetTimeSyncMode(AdlAdapterHandle *Handle, uint32_t *Option);
AdlStatus AdlSetTimeSyncMode(AdlAdapterHandle *Handle, uint32_t Option);
AdlStatus AdlGetTimeIncrement(AdlAdapterHandle *Handle, AdlScaledTime *Increment);
AdlStatus AdlSetTimeIncrement(AdlAdapterHandle *Handle, const AdlScaledTime *Increment);

// Brings both values to the smaller exponent; 1 when one is missing.
AdlStatus AdlNormalizeTimeValues(AdlScaledTime *A, AdlScaledTime *B);
// The reciprocal of a time value; 1 (with value 0) for a zero value.
AdlStatus _AdlInvertTimeValue(const AdlScaledTime *Input, AdlScaledTime *Output);
// Dividend / divisor after bringing the dividend to the divisor's exponent; 0 for a zero divisor.
uint64_t _AdlTimeValueRatio(const AdlScaledTime *Divisor, const AdlScaledTime *Dividend);

// Period: the SDP output's period; Value: the level the module drives. 1 when the period is
// shorter than the time increment (the SDP delay and value are then cleared).
AdlStatus AdlSetSdpClock(AdlAdapterHandle *Handle, AdlScaledTime Period, uint8_t Value);

// Dividend / Divisor, at most Cap, for the time-increment adjustments whose products need 128 bits.
// The firmware build links no 128-bit division routine, so the quotient is found by shifting; past
// the cap the answer is the cap, so it fits 64 bits. A zero divisor gives the cap.
uint64_t AdlCappedQuotient(unsigned __int128 Dividend, uint64_t Divisor, uint64_t Cap);
