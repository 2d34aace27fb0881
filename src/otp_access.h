// One-time-programmable memory through the adapter API: availability, size and geometry, 32-bit
// units and lock bits with the rule that OTP bits can only be set, and whole-OTP reads and writes
// with their buffer rules. Every call answers 1 for an invalid handle or a missing pointer and
// error 5 "Feature not enabled in HW" when the adapter reports no OTP.
#pragma once

#include <cstdint>

#include "src/device_i.h"

static_assert(sizeof(AdlOtpInfo) == 12, "callers copy the OTP geometry as 12 bytes");

// The last bytes of the OTP, which a whole-OTP write leaves as they are.
#define ADL_OTP_RESERVED_TAIL_BYTES 8u

AdlStatus AdlDetectOtp(AdlAdapterHandle *Handle);
AdlStatus AdlIsOtpAvailable(AdlAdapterHandle *Handle, uint8_t *Available);
AdlStatus AdlGetOtpSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes);
AdlStatus AdlGetOtpInfoStructure(AdlAdapterHandle *Handle, AdlOtpInfo *Info);

// Offset: a byte offset, a multiple of 4.
AdlStatus AdlReadOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
// Error 0x1008 "OTP can't be updated" when the value would clear a set bit.
AdlStatus AdlWriteOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
// Offset: any byte offset inside the lock span.
AdlStatus AdlGetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus AdlSetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);

// DataSize: in the buffer's size, out the bytes read; LockBits and LockCount (one byte per lock
// span, in its room, out the lock bits read) are both given or both null.
AdlStatus AdlReadOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *DataSize, void *LockBits, uint32_t *LockCount);
// Writes DataSize bytes at the start of the OTP (at most the OTP size less its reserved tail);
// LockBits (LockCount bytes, at least one per lock span) are both given or both absent.
AdlStatus AdlWriteOtp(AdlAdapterHandle *Handle, const void *Data, uint32_t DataSize, const void *LockBits,
                      uint32_t LockCount);
AdlStatus AdlGetOtpProtectionStatus(AdlAdapterHandle *Handle, uint8_t *Value);
AdlStatus AdlGetAvailableOtpSize(AdlAdapterHandle *Handle, uint32_t *Bytes);

// Lock bits a whole-OTP read fills: SizeInAccessUnits / AccessUnitsPerLockBit. 0 with error 5
// when the geometry has no lock span.
AdlStatus _AdlOtpLockBitsNeeded(const AdlOtpInfo *Info, uint32_t *Count);
