// Whole-OTP operations a module installs in its OTP slots when it supplies the 32-bit unit and
// lock-bit primitives: they reach the OTP only through the adapter API, so the write rules of the
// API hold for them too. Units of 4 bytes only; one lock bit per span of
// AccessUnitSizeInBytes x AccessUnitsPerLockBit bytes.
#pragma once

#include <cstdint>

#include "src/device_i.h"

AdlStatus _AdlGetOtpSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes);
// BytesDone and LockBitsDone (null: no lock bits) say how far the operation got.
AdlStatus _AdlReadOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *BytesDone, void *LockBits,
                      uint32_t *LockBitsDone);
AdlStatus _AdlWriteOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *BytesDone, void *LockBits,
                       uint32_t *LockBitsDone);
// The first run of empty units after the used part, leaving out the OTP's last 16 bytes.
AdlStatus _AdlGetAvailableOtpSize(AdlAdapterHandle *Handle, uint32_t *Bytes);
