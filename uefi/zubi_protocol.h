// The firmware's engine interface protocol: the ZUBI host-to-engine link as the platform firmware
// offers it. Not a standard UEFI protocol, so its layout lives here. The methods take no protocol
// pointer: the firmware keeps one link, chosen by the device number.
#pragma once

#include "uefi/uefi.h"

// {3C7BC880-41F8-4869-AEFC-870A3ED28299}
inline constexpr EFI_GUID kZubiProtocolGuid = {
    0x3C7BC880, 0x41F8, 0x4869, {0xAE, 0xFC, 0x87, 0x0A, 0x3E, 0xD2, 0x82, 0x99}};

// Read modes: bus messages of the link itself, or a message of the connected engine client.
inline constexpr UINT32 kZubiReadBus = 1;
inline constexpr UINT32 kZubiReadClient = 2;

// The one failure the transport tells apart: nothing arrived in time.
inline constexpr EFI_STATUS kZubiTimeout = EFI_TIMEOUT;

// Length is in/out: the capacity granted on entry, the bytes received on return.
typedef EFI_STATUS(EFIAPI *ZUBI_READ_MSG)(UINT32 Device, UINT32 Mode, VOID *Buffer, UINT32 *Length);
// Bus messages go from host address 0 to client address 0; client messages from host address 1.
typedef EFI_STATUS(EFIAPI *ZUBI_SEND_MSG)(UINT32 Device, VOID *Buffer, UINT32 Length, UINT8 HostAddress,
                                          UINT8 ClientAddress);
typedef EFI_STATUS(EFIAPI *ZUBI_RESET)(UINT32 Device);

// The method table in slot order.
struct ZubiProtocol {
  VOID *Unused;  // first slot: the tool never calls it
  ZUBI_READ_MSG ReadMsg;
  ZUBI_SEND_MSG SendMsg;
  ZUBI_RESET ResetZubi;
};
