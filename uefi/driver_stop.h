// The protocol the firmware's own network drivers publish on their handles so that a tool which
// takes over an adapter can stop them and start them again afterwards. Not a standard UEFI
// protocol: its layout is the drivers' and ours.
#pragma once

#include "uefi/uefi.h"

#define KIV_DRIVER_STOP_PROTOCOL_GUID \
  {0x34D59603, 0x1428, 0x4429, {0xA4, 0x14, 0xE6, 0xB3, 0xB5, 0xFD, 0x7D, 0xC1}}

struct KIV_DRIVER_STOP_PROTOCOL;

// Each function takes the interface it was found on.
typedef EFI_STATUS(EFIAPI *KIV_DRIVER_STOP_FUNCTION)(KIV_DRIVER_STOP_PROTOCOL *This);

struct KIV_DRIVER_STOP_PROTOCOL {
  KIV_DRIVER_STOP_FUNCTION StopDriver;
  KIV_DRIVER_STOP_FUNCTION StartDriver;
};
