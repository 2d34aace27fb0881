/*
 * Whole-OTP read, write and free-space routines that touch the OTP only through the adapter API's
 * 32-bit unit and lock-bit calls, so their checks and the set-only rule apply. Each takes its
 * geometry from Handle->OtpInfo through GeometryOf and walks the OTP a byte at a time, unpacking
 * and packing 4-byte units low byte first, with one lock byte per lock span in a separate array.
 * _AdlGetAvailableOtpSize reads the whole image and its lock bytes through AdlReadOtp and measures
 * the free run in it.
 */
#include "src/otp_generic.h"

#include "platform/adl_memory.h"
#include "src/link_eeprom_flash_i.h"
#include "src/otp_access.h"
#include "src/service_status.h"

namespace {

constexpr uint32_t kSupportedUnitBytes = 4;
constexpr uint32_t kBitsPerByte = 8;
// The OTP's last bytes never count as available.
constexpr uint32_t kUncountedTailBytes = 16;
constexpr uint8_t kLocked = 1;

struct Geometry {
  uint32_t Unit;  // bytes per access unit
  uint32_t Span;  // bytes per lock bit
};

// Error 5 for a geometry that has no unit or no lock span: nothing can be addressed in it.
AdlStatus GeometryOf(const AdlAdapterHandle *Handle, Geometry *Out) {
  Out->Unit = Handle->OtpInfo.AccessUnitSizeInBytes;
  // Bytes per lock bit: 4-byte units with 8 units per lock bit give a 32-byte span; either factor
  // being 0 gives 0.
  Out->Span = Out->Unit * Handle->OtpInfo.AccessUnitsPerLockBit;
  return Out->Span == 0 ? _AdlFeatureNotEnabled() : ADL_SUCCESS;
}

}  // namespace

AdlStatus _AdlGetOtpSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter _AdlGetOtpSize funtion\n");
  uint8_t available = 0;
  const AdlStatus status = AdlIsOtpAvailable(Handle, &available);
  if (status != ADL_SUCCESS) return status;
  if (available == 0) return _AdlFeatureNotEnabled();
  *SizeInBytes = uint32_t{Handle->OtpInfo.SizeInAccessUnits} * Handle->OtpInfo.AccessUnitSizeInBytes;
  return ADL_SUCCESS;
}

// Fills one lock byte for each span begun, at the span's first byte, so a span cut short by the
// OTP's end still gets one. On a failure BytesDone is the index of the byte that failed.
AdlStatus _AdlReadOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *BytesDone, void *LockBits,
                      uint32_t *LockBitsDone) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter _AdlReadOtp funtion\n");
  uint8_t *bytes = static_cast<uint8_t *>(Data);
  uint8_t *locks = static_cast<uint8_t *>(LockBits);
  uint32_t size = 0, i = 0, k = 0, word = 0;
  Geometry geometry = {};
  AdlStatus status = AdlGetOtpSize(Handle, &size);
  if (status == ADL_SUCCESS) status = GeometryOf(Handle, &geometry);
  if (status == ADL_SUCCESS && geometry.Unit == 0) status = _AdlFeatureNotEnabled();
  for (; status == ADL_SUCCESS && i < size; ++i) {
    if (i % geometry.Unit == 0) {
      status = geometry.Unit == kSupportedUnitBytes ? AdlReadOtp32(Handle, i, &word) : _AdlFeatureNotEnabled();
      if (status != ADL_SUCCESS) break;
    }
    // Low byte first: word 0x44332211 at offset 0 gives bytes 0x11, 0x22, 0x33, 0x44.
    bytes[i] = static_cast<uint8_t>(word >> (kBitsPerByte * (i % geometry.Unit)));
    if (locks != nullptr && i % geometry.Span == 0) {
      status = AdlGetOtpLockBit(Handle, i, &locks[k]);
      if (status != ADL_SUCCESS) break;
      ++k;
    }
  }
  if (BytesDone != nullptr) *BytesDone = i;
  if (LockBitsDone != nullptr) *LockBitsDone = k;
  _AdlTraceFailedStatus(ADL_DEBUG_MASK_EEPROM, status);
  return status;
}

// A unit is written at its last byte and a span's lock bit is set at the span's last byte, so a
// span is locked only after its data is programmed.
AdlStatus _AdlWriteOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *BytesDone, void *LockBits,
                       uint32_t *LockBitsDone) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter _AdlWriteOtp funtion\n");
  const uint8_t *bytes = static_cast<const uint8_t *>(Data);
  const uint8_t *locks = static_cast<const uint8_t *>(LockBits);
  uint32_t size = 0, i = 0, k = 0, word = 0;
  Geometry geometry = {};
  AdlStatus status = AdlGetOtpSize(Handle, &size);
  if (status == ADL_SUCCESS) status = GeometryOf(Handle, &geometry);
  for (; status == ADL_SUCCESS && i < size; ++i) {
    if (geometry.Unit != kSupportedUnitBytes) {
      status = _AdlFeatureNotEnabled();
      break;
    }
    word |= uint32_t{bytes[i]} << (kBitsPerByte * (i % kSupportedUnitBytes));
    if (i % geometry.Unit == geometry.Unit - 1) {
      // The unit's offset is its last byte rounded down to 4: byte 7 closes the unit at offset 4.
      status = AdlWriteOtp32(Handle, i & ~(kSupportedUnitBytes - 1), word);
      word = 0;
      if (status != ADL_SUCCESS) break;
    }
    if (locks != nullptr && i % geometry.Span == geometry.Span - 1) {
      status = AdlSetOtpLockBit(Handle, i, locks[k]);
      ++k;
      if (status != ADL_SUCCESS) break;
    }
  }
  if (BytesDone != nullptr) *BytesDone = i;
  if (LockBitsDone != nullptr) *LockBitsDone = k;
  _AdlTraceFailedStatus(ADL_DEBUG_MASK_EEPROM, status);
  return status;
}

// Example with 4-byte units, 32-byte spans, 512 bytes, no locks and data in bytes 0 to 11: the
// first loop passes units 0, 4 and 8 and stops after empty unit 12 with start at 12; the second
// runs to the 496-byte limit, answering 484.
AdlStatus _AdlGetAvailableOtpSize(AdlAdapterHandle *Handle, uint32_t *Bytes) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "_Enter AdlGetAvailableOtpSize funtion\n");
  *Bytes = 0;
  uint32_t size = 0;
  if (AdlGetOtpSize(Handle, &size) != ADL_SUCCESS || size == 0) return _AdlFeatureNotEnabled();
  Geometry geometry = {};
  AdlStatus status = GeometryOf(Handle, &geometry);
  if (status == ADL_SUCCESS && geometry.Unit == 0) status = _AdlFeatureNotEnabled();
  if (status != ADL_SUCCESS) return status;
  // One lock byte per started span: the read fills one for each span it begins.
  uint32_t lock_count = (size + geometry.Span - 1) / geometry.Span;
  uint8_t *data = static_cast<uint8_t *>(AdlOsAllocateMemory(size, __FILE__, __LINE__));
  uint8_t *locks = static_cast<uint8_t *>(AdlOsAllocateMemory(lock_count, __FILE__, __LINE__));
  uint32_t read = size;
  if (data == nullptr || locks == nullptr) {
    status = _AdlResourceAllocationFailed();
  } else {
    status = AdlReadOtp(Handle, data, &read, locks, &lock_count);
  }
  if (status == ADL_SUCCESS) {
    const uint32_t limit = read > kUncountedTailBytes ? read - kUncountedTailBytes : 0;
    const uint32_t unit = geometry.Unit, span = geometry.Span;
    // Scans the unit at pos, leaving pos at the next unit boundary; true when it is all zero.
    auto scan_unit = [&](uint32_t &pos) {
      bool empty = true;
      do {
        empty = empty && data[pos] == 0;
        ++pos;
      } while (pos % unit != 0 && pos < read);
      return empty;
    };
    // In the first loop start keeps pace with pos, so a used part that reaches the limit answers
    // 0.
    uint32_t pos = 0, start = 0;
    // The used part: locked spans and units with data.
    while (pos < limit) {
      // A locked span counts as used with or without data: pos jumps to the next span and start
      // follows.
      if (locks[pos / span] == kLocked) {
        pos = (pos / span + 1) * span;
        start = pos;
        continue;
      }
      if (scan_unit(pos)) break;
      start += unit;
    }
    // The free run after it.
    while (pos < limit) {
      if (locks[pos / span] == kLocked) break;
      if (!scan_unit(pos)) {
        // The unit with data is not free, so pos goes back to its start.
        pos -= unit;
        break;
      }
    }
    *Bytes = pos - start;
  }
  if (data != nullptr) AdlOsFreeMemory(data, __FILE__, __LINE__);
  if (locks != nullptr) AdlOsFreeMemory(locks, __FILE__, __LINE__);
  _AdlTraceFailedStatus(ADL_DEBUG_MASK_EEPROM, status);
  return status;
}
