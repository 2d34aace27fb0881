// The one-time-programmable memory (OTP, also called iNVM) of the flash-less gigabit controllers
// ([nicN] gigabit = flashless): 256 bytes that the controller's settings live in when no flash
// is fitted.
//
//   0x12120-0x1221C OTP data  64 dwords from [nicN] otp_image (dword i at byte 4 i, low byte
//                             first; a shorter or missing file leaves the rest 0, the file is
//                             written back on save). A write programs the dword: accepted only
//                             while the control register holds the write-enable guard and the
//                             OTP is ready; bits only go from 0 to 1, each new bit takes kBitNs
//                             while the control register shows busy; bytes 8k to 8k + 7 ignore
//                             programming once lock bit k is set (the write still counts as a
//                             program, and ends at once).
//   0x12220 + 4 k  LOCKk      bit 0 lock bit k (k = 0..31) of bytes 8k to 8k + 7, set-only, only
//                             while the guard is held; takes kBitNs
//   0x12324  OTPCTL           written: the guard (ADL_GAVRA_OTP_WRITE_GUARD) or anything else
//                             (0 withdraws it). Reads bit 0 ready and bit 2 busy while the guard
//                             is held, 0 otherwise
//   0x12114  OTPSTAT          bit 0 protection enabled, from [nicN] otp_protected (read-only)
// Lock bits are kept for the run only; the file holds the data.
//
// Keys of [nicN]: otp_image, otp_protected (0), fault_otp_never_ready (ready never shows),
// fault_otp_weak = n (a programmed dword takes its new bits only from its n-th program).
// Counters: nicN.otp.programs (programs accepted), nicN.otp.lock_sets (lock bits newly set).
#pragma once

#include <cstdint>

namespace sim {

struct GigabitOtp {
  static constexpr uint32_t kData = 0x12120, kDwords = 64, kLock = 0x12220, kLockBits = 32, kControl = 0x12324,
                            kStatus = 0x12114;
  static constexpr uint32_t kReady = 1u << 0, kBusy = 1u << 2;
  static constexpr uint64_t kBitNs = 10000;
};

}  // namespace sim
