// The one-time-programmable memory of the flash-less family (types 68 and 69): 64 dwords, one
// lock bit per 8 bytes, programmed only while the control register holds the write-enable guard;
// and, after a programming run, the written image loaded into the 2048-word shadow RAM. The
// library's generic OTP layer checks ranges, alignment and the set-only rule before it comes here.
#include "adapters/module0/gavra_otp.h"

#include "adapters/module0/gavra_i.h"
#include "adapters/module0/gavra_otp_guard.h"
#include "platform/adl_memory.h"
#include "platform/adl_os.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/otp_access.h"

namespace {

constexpr uint32_t kDebugOtp = 0x40000u;
constexpr uint32_t kOtpStatus = 0x12114, kOtpProtected = 0x1;
constexpr uint32_t kOtpData = 0x12120, kOtpLock = 0x12220, kOtpControl = 0x12324;
constexpr uint32_t kReadyMask = 0x5, kReady = 0x1;
constexpr uint32_t kReadyPollUs = 5;
constexpr uint32_t kAttempts = 10;
constexpr uint32_t kLockBitMask = 0x1;
constexpr uint32_t kDwordBytes = 4;
// The geometry the module reports.
constexpr uint8_t kUnitBytes = 4, kUnitsPerLockBit = 2;
constexpr uint16_t kUnits = 64;
constexpr uint32_t kBitTimeoutUs = 10;
// Wait limits: 1.2 times the one-bit time, for all 32 bits of a dword.
constexpr uint32_t kMarginNumerator = 12, kMarginDenominator = 10, kBitsPerDword = 32;
// The shadow RAM.
constexpr uint32_t kShadowRamWrite = 0x12018;
constexpr uint32_t kShadowWords = 2048;
constexpr uint32_t kShadowStart = 0x1, kShadowDone = 0x2, kShadowIndexShift = 2, kShadowDataShift = 16;
constexpr uint32_t kShadowPolls = 100, kShadowPollUs = 5;

void Write(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) { (void)AdlWriteMacRegister32(Handle, Offset, Value); }

AdlStatus AccessFailed() { return _AdlGavraError(ADL_GAVRA_ERROR_OTP_ACCESS, "OTP access failed."); }

// Polls the control register for ready (bit 0 set, bit 2 clear) for at most LimitUs.
bool WaitReady(AdlAdapterHandle *Handle, uint32_t LimitUs) {
  for (uint32_t Waited = 0;; Waited += kReadyPollUs) {
    if ((_AdlGavraReadMac32(Handle, kOtpControl) & kReadyMask) == kReady) return true;
    if (Waited >= LimitUs) return false;
    (void)AdlOsDelayMicroseconds(kReadyPollUs);
  }
}

uint32_t LockBitIndex(AdlAdapterHandle *Handle, uint32_t Offset) {
  const AdlOtpInfo &Info = Handle->OtpInfo;
  const uint32_t BytesPerLockBit = static_cast<uint32_t>(Info.AccessUnitSizeInBytes) * Info.AccessUnitsPerLockBit;
  return BytesPerLockBit != 0 ? Offset / BytesPerLockBit : 0;
}

// The failure's status text and, for programming, the word concerned; never the rest of the OTP.
void TraceFailure(AdlStatus Status, uint32_t Offset, uint32_t Value, uint32_t ReadBack) {
  if (Status == ADL_SUCCESS) return;
  AdlDebugPrint(kDebugOtp, "%s offset 0x%x value 0x%08x read back 0x%08x\n", AdlGetStatusText(Status),
                static_cast<unsigned>(Offset), static_cast<unsigned>(Value), static_cast<unsigned>(ReadBack));
}

}  // namespace

AdlStatus _AdlgvxaInitializeOtp(AdlAdapterHandle *Handle) {
  AdlOtpInfo &Info = Handle->OtpInfo;
  Info.AccessUnitSizeInBytes = kUnitBytes;
  Info.SizeInAccessUnits = kUnits;
  Info.AccessUnitsPerLockBit = kUnitsPerLockBit;
  Info.OneBitWriteTimeoutUs = kBitTimeoutUs;
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaIsOtpAvailable(AdlAdapterHandle *Handle, uint8_t *Available) {
  (void)Handle;
  if (Available == nullptr) return ADL_INVALID_PARAMETER;
  *Available = 1;
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaReadOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value) {
  const uint32_t Aligned = Offset - Offset % kDwordBytes;
  const AdlStatus Status = AdlReadMacRegister32(Handle, kOtpData + Aligned, Value);
  // The OTP's contents stay out of the trace unless a programming run fails.
  AdlDebugPrint(kDebugOtp, "OTP read offset 0x%x\n", static_cast<unsigned>(Aligned));
  return Status;
}

AdlStatus _AdlgvxaWriteOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value) {
  const uint32_t Limit = Handle->OtpInfo.OneBitWriteTimeoutUs * kBitsPerDword * kMarginNumerator / kMarginDenominator;
  const uint32_t Aligned = Offset - Offset % kDwordBytes;
  Write(Handle, kOtpControl, ADL_GAVRA_OTP_WRITE_GUARD);
  AdlStatus Status = AccessFailed();
  uint32_t ReadBack = 0;
  for (uint32_t Attempt = 0; Attempt < kAttempts; ++Attempt) {
    if (AdlReadOtp32(Handle, Aligned, &ReadBack) == ADL_SUCCESS && ReadBack == Value) {
      Status = ADL_SUCCESS;
      break;
    }
    if (!WaitReady(Handle, Limit)) break;
    Write(Handle, kOtpData + Aligned, Value);
    if (!WaitReady(Handle, Limit)) break;
  }
  // The guard never stays behind, whatever the outcome.
  Write(Handle, kOtpControl, 0);
  TraceFailure(Status, Aligned, Value, ReadBack);
  return Status;
}

AdlStatus _AdlgvxaGetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  const uint32_t Index = LockBitIndex(Handle, Offset);
  *Value = static_cast<uint8_t>(_AdlGavraReadMac32(Handle, kOtpLock + kDwordBytes * Index) & kLockBitMask);
  return ADL_SUCCESS;
}

AdlStatus _AdlgvxaSetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t LockValue) {
  const uint32_t Index = LockBitIndex(Handle, Offset);
  const uint32_t OneBit = Handle->OtpInfo.OneBitWriteTimeoutUs * kMarginNumerator / kMarginDenominator;
  uint32_t Limit = OneBit * kBitsPerDword;
  Write(Handle, kOtpControl, ADL_GAVRA_OTP_WRITE_GUARD);
  AdlStatus Status = AccessFailed();
  uint8_t Current = 0;
  for (uint32_t Attempt = 0; Attempt < kAttempts; ++Attempt) {
    if (AdlGetOtpLockBit(Handle, Offset, &Current) == ADL_SUCCESS && Current == LockValue) {
      Status = ADL_SUCCESS;
      break;
    }
    if (!WaitReady(Handle, Limit)) break;
    Write(Handle, kOtpLock + kDwordBytes * Index, LockValue);
    // One bit is programmed: from here on the shorter limit holds.
    Limit = OneBit;
    if (!WaitReady(Handle, Limit)) break;
  }
  Write(Handle, kOtpControl, 0);
  TraceFailure(Status, Offset, LockValue, Current);
  return Status;
}

AdlStatus _AdlgvxaGetOtpProtectionStatus(AdlAdapterHandle *Handle, uint8_t *Value) {
  if (Value == nullptr) return ADL_INVALID_PARAMETER;
  *Value = static_cast<uint8_t>(_AdlGavraReadMac32(Handle, kOtpStatus) & kOtpProtected);
  return ADL_SUCCESS;
}

AdlStatus _AdlGavraWriteShadowRamWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value) {
  Write(Handle, kShadowRamWrite, Word << kShadowIndexShift | static_cast<uint32_t>(Value) << kShadowDataShift | kShadowStart);
  for (uint32_t Poll = 0; Poll < kShadowPolls; ++Poll) {
    if (_AdlGavraReadMac32(Handle, kShadowRamWrite) & kShadowDone) return ADL_SUCCESS;
    (void)AdlOsDelayMicroseconds(kShadowPollUs);
  }
  return _AdlGavraError(ADL_GAVRA_ERROR_TIMEOUT, "Timeout Error");
}

AdlStatus _AdlGavraWriteOtpFinish(AdlAdapterHandle *Handle, void *Data, uint32_t Length) {
  const uint32_t Words = Length / 2;
  if (Words > kShadowWords || (Data == nullptr && Words != 0)) return ADL_INVALID_PARAMETER;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  AdlStatus Status = ADL_SUCCESS;
  // The data goes in first and only the words after it are cleared: a failure part-way leaves
  // the controller's settings either as they were or as the new image has them, never zeroed.
  for (uint32_t i = 0; i < Words && Status == ADL_SUCCESS; ++i)
    Status = _AdlGavraWriteShadowRamWord(Handle, i, static_cast<uint16_t>(Bytes[2 * i] | Bytes[2 * i + 1] << 8));
  for (uint32_t i = Words; i < kShadowWords && Status == ADL_SUCCESS; ++i) Status = _AdlGavraWriteShadowRamWord(Handle, i, 0);
  return Status;
}
