// The flash-less family's OTP slots and the shadow-RAM load after a programming run
// (gavra_otp.cpp).
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_GAVRA_ERROR_OTP_ACCESS 0x1009

AdlStatus _AdlgvxaInitializeOtp(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaIsOtpAvailable(AdlAdapterHandle *Handle, uint8_t *Available);
AdlStatus _AdlgvxaReadOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlgvxaWriteOtp32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlgvxaGetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlgvxaSetOtpLockBit(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t LockValue);
AdlStatus _AdlgvxaGetOtpProtectionStatus(AdlAdapterHandle *Handle, uint8_t *Value);
// One shadow-RAM word through the controller's write register; "Timeout Error" when it does not
// complete.
AdlStatus _AdlGavraWriteShadowRamWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
// Loads Length bytes of a programmed image into the shadow RAM and clears the rest; 1 for more
// than 2048 words, before anything is written.
AdlStatus _AdlGavraWriteOtpFinish(AdlAdapterHandle *Handle, void *Data, uint32_t Length);
