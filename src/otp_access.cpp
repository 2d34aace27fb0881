/*
 * The adapter API's OTP calls check the handle and the caller's pointers, then pass the work to
 * the module's operation slot, answering AdlNotImplemented() for an empty slot and sending
 * failures through the EEPROM trace. Several of them first confirm through AdlIsOtpAvailable that
 * the adapter has OTP and bound offsets by AdlGetOtpSize. The writes build on the reads:
 * AdlWriteOtp32 and AdlSetOtpLockBit read the current value first, and AdlWriteOtp reads the whole
 * OTP into an image that it overlays with the caller's bytes.
 */
#include "src/otp_access.h"

#include <cstring>

#include "platform/adl_memory.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

// Offsets of the 32-bit calls must be multiples of this: 8 is accepted, 6 is refused.
constexpr uint32_t kOtpWordBytes = 4;
// The two lock-bit values AdlSetOtpLockBit tells apart; any other value passes through it without
// a write.
constexpr uint8_t kLocked = 1, kUnlocked = 0;

bool Valid(AdlAdapterHandle *Handle, uint32_t Line) { return AdlIsHandleValid(Handle, __FILE__, Line); }

AdlStatus Traced(AdlStatus Status) {
  _AdlTraceFailedStatus(ADL_DEBUG_MASK_EEPROM, Status);
  return Status;
}

// 0 when the adapter has OTP; the availability query's failure, or error 5 when it reports none.
AdlStatus RequireOtp(AdlAdapterHandle *Handle) {
  uint8_t available = 0;
  // An error of the query itself is passed on unchanged, so error 5 here means only that no OTP
  // was reported.
  const AdlStatus status = AdlIsOtpAvailable(Handle, &available);
  if (status != ADL_SUCCESS) return status;
  return available != 0 ? ADL_SUCCESS : _AdlFeatureNotEnabled();
}

}  // namespace

// Count is cleared first so a failing geometry leaves 0. Division drops a partial span: 64 units
// at 8 per lock bit give 8, and so do 65.
AdlStatus _AdlOtpLockBitsNeeded(const AdlOtpInfo *Info, uint32_t *Count) {
  *Count = 0;
  if (Info->AccessUnitsPerLockBit == 0) return _AdlFeatureNotEnabled();
  *Count = Info->SizeInAccessUnits / Info->AccessUnitsPerLockBit;
  return ADL_SUCCESS;
}

AdlStatus AdlDetectOtp(AdlAdapterHandle *Handle) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlDetectOtp function\n");
  if (!Valid(Handle, __LINE__)) return Traced(ADL_INVALID_PARAMETER);
  if (Handle->Operations.DetectOtp == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.DetectOtp(Handle));
}

AdlStatus AdlIsOtpAvailable(AdlAdapterHandle *Handle, uint8_t *Available) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlIsOtpAvailable function\n");
  if (!Valid(Handle, __LINE__) || Available == nullptr) return Traced(ADL_INVALID_PARAMETER);
  if (Handle->Operations.IsOtpAvailable == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.IsOtpAvailable(Handle, Available));
}

AdlStatus AdlGetOtpSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlGetOtpSize function\n");
  if (!Valid(Handle, __LINE__) || SizeInBytes == nullptr) return Traced(ADL_INVALID_PARAMETER);
  if (Handle->Operations.GetOtpSize == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.GetOtpSize(Handle, SizeInBytes));
}

// The copy is taken only when the query succeeds and reports exactly 1; a successful query that
// reports no OTP answers success with Info as it was.
AdlStatus AdlGetOtpInfoStructure(AdlAdapterHandle *Handle, AdlOtpInfo *Info) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlGetOtpInfoStructure function\n");
  if (!Valid(Handle, __LINE__) || Info == nullptr) return Traced(ADL_INVALID_PARAMETER);
  uint8_t available = 0;
  const AdlStatus status = AdlIsOtpAvailable(Handle, &available);
  if (status == ADL_SUCCESS && available == 1) std::memcpy(Info, &Handle->OtpInfo, sizeof(AdlOtpInfo));
  return Traced(status);
}

AdlStatus AdlReadOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlReadOtp32 function\n");
  if (!Valid(Handle, __LINE__) || Value == nullptr || Offset % kOtpWordBytes != 0) return Traced(ADL_INVALID_PARAMETER);
  AdlStatus status = RequireOtp(Handle);
  if (status != ADL_SUCCESS) return Traced(status);
  uint32_t size = 0;
  status = AdlGetOtpSize(Handle, &size);
  if (status != ADL_SUCCESS) return Traced(status);
  // Only the start is bounded: in a 512-byte OTP offset 508 reads the last word and 512 is
  // refused.
  if (Offset >= size) return Traced(ADL_INVALID_PARAMETER);
  if (Handle->Operations.ReadOtp32 == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.ReadOtp32(Handle, Offset, Value));
}

AdlStatus AdlWriteOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlWriteOtp32 function\n");
  if (!Valid(Handle, __LINE__) || Offset % kOtpWordBytes != 0) return Traced(ADL_INVALID_PARAMETER);
  AdlStatus status = RequireOtp(Handle);
  if (status != ADL_SUCCESS) return Traced(status);
  uint32_t current = 0;
  status = AdlReadOtp32(Handle, Offset, &current);
  if (status != ADL_SUCCESS) return Traced(status);
  // An unchanged word is not rewritten. Otherwise bits may only be added: current 0x0F with Value
  // 0x1F passes because 0x0F & ~0x1F is 0, while Value 0x1E would clear bit 0 and is refused.
  if (current == Value) return ADL_SUCCESS;
  // A programmed OTP bit stays programmed: a value that needs one cleared cannot be written.
  if ((current & ~Value) != 0) return Traced(_AdlOtpCannotBeUpdated());
  if (Handle->Operations.WriteOtp32 == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.WriteOtp32(Handle, Offset, Value));
}

// Bounds the offset by the OTP size only; which lock span it falls in is left to the module.
AdlStatus AdlGetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlGetOtpLockBit function\n");
  if (!Valid(Handle, __LINE__) || Value == nullptr) return Traced(ADL_INVALID_PARAMETER);
  uint32_t size = 0;
  const AdlStatus status = AdlGetOtpSize(Handle, &size);
  if (status != ADL_SUCCESS) return Traced(status);
  if (Offset >= size) return Traced(ADL_INVALID_PARAMETER);
  if (Handle->Operations.GetOtpLockBit == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.GetOtpLockBit(Handle, Offset, Value));
}

AdlStatus AdlSetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlSetOtpLockBit function\n");
  if (!Valid(Handle, __LINE__)) return Traced(ADL_INVALID_PARAMETER);
  uint8_t current = 0;
  const AdlStatus status = AdlGetOtpLockBit(Handle, Offset, &current);
  if (status != ADL_SUCCESS) return Traced(status);
  if (current == Value) return ADL_SUCCESS;
  if (current == kLocked && Value == kUnlocked) return Traced(_AdlOtpCannotBeUpdated());
  // Besides the two cases above, only unlocked to locked reaches the module; a current or
  // requested value other than 0 and 1 answers success without writing, and the module is always
  // given kLocked.
  if (current != kUnlocked || Value != kLocked) return ADL_SUCCESS;
  if (Handle->Operations.SetOtpLockBit == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.SetOtpLockBit(Handle, Offset, kLocked));
}

// Room is checked before the module sees the call: DataSize must hold the OTP size and, when lock
// bits are wanted, LockCount the count from _AdlOtpLockBitsNeeded; a 256-byte buffer for a
// 512-byte OTP gets not enough space.
AdlStatus AdlReadOtp(AdlAdapterHandle *Handle, void *Data, uint32_t *DataSize, void *LockBits, uint32_t *LockCount) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlReadOtp function\n");
  if (!Valid(Handle, __LINE__) || Data == nullptr || DataSize == nullptr) return Traced(ADL_INVALID_PARAMETER);
  if ((LockBits == nullptr) != (LockCount == nullptr)) return Traced(ADL_INVALID_PARAMETER);
  uint32_t needed = 0;
  // Computed even for a data-only read, so a geometry without a lock span fails that read with
  // error 5 as well.
  AdlStatus status = _AdlOtpLockBitsNeeded(&Handle->OtpInfo, &needed);
  if (status != ADL_SUCCESS) return Traced(status);
  uint32_t size = 0;
  status = AdlGetOtpSize(Handle, &size);
  if (status != ADL_SUCCESS) return Traced(status);
  if ((LockCount != nullptr && *LockCount < needed) || *DataSize < size) return Traced(_AdlNotEnoughSpace());
  if (Handle->Operations.ReadOtp == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.ReadOtp(Handle, Data, DataSize, LockBits, LockCount));
}

AdlStatus AdlWriteOtp(AdlAdapterHandle *Handle, const void *Data, uint32_t DataSize, const void *LockBits,
                      uint32_t LockCount) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlWriteOtp function\n");
  if (!Valid(Handle, __LINE__) || Data == nullptr) return Traced(ADL_INVALID_PARAMETER);
  // A lock-bit pointer goes with a nonzero count: a null pointer with a count, or a pointer with
  // 0, is refused.
  if ((LockBits == nullptr) != (LockCount == 0)) return Traced(ADL_INVALID_PARAMETER);
  uint32_t needed = 0;
  AdlStatus status = _AdlOtpLockBitsNeeded(&Handle->OtpInfo, &needed);
  if (status != ADL_SUCCESS) return Traced(status);
  uint32_t size = 0;
  status = AdlGetOtpSize(Handle, &size);
  if (status != ADL_SUCCESS) return Traced(status);
  // The reserved tail is kept out of the caller's reach: a 512-byte OTP takes at most 504 bytes,
  // and an OTP of 8 bytes or fewer takes only an empty write.
  const uint32_t writable = size > ADL_OTP_RESERVED_TAIL_BYTES ? size - ADL_OTP_RESERVED_TAIL_BYTES : 0;
  if ((LockBits != nullptr && LockCount < needed) || DataSize > writable) return Traced(_AdlNotEnoughSpace());
  if (Handle->Operations.WriteOtp == nullptr) return Traced(AdlNotImplemented());
  // The module programs the whole OTP from the buffer it is given. It gets the OTP as it is with
  // the caller's bytes laid over its start, so nothing past the caller's data is read from the
  // caller or burnt: one-time memory cannot be put back.
  uint8_t *image = static_cast<uint8_t *>(AdlOsAllocateMemory(size, __FILE__, __LINE__));
  if (image == nullptr) return Traced(_AdlResourceAllocationFailed());
  // read starts at the full size so the room check of AdlReadOtp passes; the image is read without
  // lock bits.
  uint32_t read = size;
  status = AdlReadOtp(Handle, image, &read, nullptr, nullptr);
  if (status == ADL_SUCCESS) {
    // DataSize is at most size less the tail, so the overlay stays inside the image and the tail
    // keeps the bytes just read.
    std::memcpy(image, Data, DataSize);
    uint32_t written = 0, locks_written = 0;
    // The counts the module reports are dropped. With the generic _AdlWriteOtp, words that come
    // back unchanged return early in AdlWriteOtp32, so the part past the caller's data is not
    // reprogrammed.
    status = Handle->Operations.WriteOtp(Handle, image, &written, const_cast<void *>(LockBits),
                                         LockBits != nullptr ? &locks_written : nullptr);
  }
  AdlOsFreeMemory(image, __FILE__, __LINE__);
  // The optional finish step runs only after a successful write and is given the caller's own
  // bytes and size, not the image.
  if (status == ADL_SUCCESS && Handle->Operations.WriteOtpFinish != nullptr) {
    status = Handle->Operations.WriteOtpFinish(Handle, const_cast<void *>(Data), DataSize);
  }
  return Traced(status);
}

AdlStatus AdlGetOtpProtectionStatus(AdlAdapterHandle *Handle, uint8_t *Value) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlGetOtpProtectionStatus function\n");
  if (!Valid(Handle, __LINE__) || Value == nullptr) return Traced(ADL_INVALID_PARAMETER);
  const AdlStatus status = RequireOtp(Handle);
  if (status != ADL_SUCCESS) return Traced(status);
  if (Handle->Operations.GetOtpProtectionStatus == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.GetOtpProtectionStatus(Handle, Value));
}

// Unlike RequireOtp, any failure of the availability query is reported as error 5, not as the
// query's own status.
AdlStatus AdlGetAvailableOtpSize(AdlAdapterHandle *Handle, uint32_t *Bytes) {
  AdlDebugPrint(ADL_DEBUG_MASK_ENTRY, "%s", "Enter AdlGetAvailableOtpSize function\n");
  if (!Valid(Handle, __LINE__) || Bytes == nullptr) return Traced(ADL_INVALID_PARAMETER);
  uint8_t available = 0;
  const AdlStatus status = AdlIsOtpAvailable(Handle, &available);
  if (status != ADL_SUCCESS || available == 0) return Traced(_AdlFeatureNotEnabled());
  if (Handle->Operations.GetAvailableOtpSize == nullptr) return Traced(AdlNotImplemented());
  return Traced(Handle->Operations.GetAvailableOtpSize(Handle, Bytes));
}
