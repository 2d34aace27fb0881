// The status values the second half of the adapter API answers, built where they are answered so
// each text enters the status registry the first time its code is raised.
#pragma once

#include "platform/adl_status.h"
#include "src/adldebug.h"
#include "src/device_i.h"

#define ADL_ERROR_NOT_ENOUGH_SPACE 0x0002
#define ADL_ERROR_FEATURE_NOT_ENABLED 0x0005
#define ADL_ERROR_OTP_CANNOT_BE_UPDATED 0x1008
#define ADL_ERROR_EEPROM_IMAGE_BAD 0x200B
#define ADL_ERROR_FLASH_READ_FAILED 0x2011
#define ADL_ERROR_FLASH_TOO_SMALL 0x203F

inline AdlStatus _AdlInvalidHandleStatus(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
}
inline AdlStatus _AdlNotEnoughSpace(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_NOT_ENOUGH_SPACE, "Not enough space");
}
inline AdlStatus _AdlFeatureNotEnabled(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FEATURE_NOT_ENABLED, "Feature not enabled in HW");
}
inline AdlStatus _AdlOtpCannotBeUpdated(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_OTP_CANNOT_BE_UPDATED, "OTP can't be updated");
}
inline AdlStatus _AdlResourceAllocationFailed(void) {
  return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_RESOURCE_ALLOCATION, "Resource allocation failed");
}

// "%08x - %s\n" with the code and its text, for a non-zero status.
inline void _AdlTraceFailedStatus(uint32_t Mask, AdlStatus Status) {
  if (Status == ADL_SUCCESS) return;
  const char *Text = AdlGetStatusText(Status);
  AdlDebugPrint(Mask, "%08x - %s\n", static_cast<unsigned>(Status), Text != nullptr ? Text : "");
}
