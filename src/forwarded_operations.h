// Entry points of the adapter API that forward to the module's operation and add at most a
// trace line or a different answer for an invalid handle; the firmware version and status
// texts; the alternate RAM with its address check; the EEPROM checksum update that refreshes the
// manageability CRCs first.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_DEBUG_MASK_FIRMWARE_READ_FAILED 0x810000u
#define ADL_DEBUG_MASK_ALT_RAM_READ 0x2u
#define ADL_DEBUG_MASK_ALT_RAM_WRITE 0x4u

AdlStatus AdlDisableReceiveQueue(AdlAdapterHandle *Handle, uint32_t Queue);
// True when a receive address entry of the pool holds the address; false for an invalid handle
// or when the module cannot tell.
bool AdlFindReceiveAddress(AdlAdapterHandle *Handle, const uint8_t *MacAddress, uint32_t Pool);
AdlStatus AdlSetFcoeLegacyMode(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlEnableRxFcoeFiltering(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus AdlGetOptionRomVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus AdlWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag,
                                      uint16_t *Words, uint32_t BufferWordCount);
bool AdlIsEepromWordAPointer(AdlAdapterHandle *Handle, uint32_t Word);
AdlStatus AdlReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size, AdlFlashPercentCallback Progress);
AdlStatus AdlSetWakeUpFilterControl(AdlAdapterHandle *Handle, uint32_t FilterControl);
AdlStatus AdlClearWakeUpStatus(AdlAdapterHandle *Handle);
AdlStatus AdlGetWakeUpStatus(AdlAdapterHandle *Handle, uint32_t *Value);
AdlStatus AdlReadFilterRegisterSet(AdlAdapterHandle *Handle, uint32_t Filter, uint32_t *Value, uint32_t *Value2,
                                   uint32_t *Value3, uint32_t *Value4, uint32_t *Value5);
AdlStatus AdlSetExtendedVlan(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSetManageabilityFilters(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Value2);
bool AdlIsCsrAccessViaPciIoAllowed(AdlAdapterHandle *Handle);
AdlStatus AdlSetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t Value);
AdlStatus AdlGetEeeRegisterField(AdlAdapterHandle *Handle, uint32_t Field, uint32_t *Value);
AdlStatus AdlIsEeeAdvertised(AdlAdapterHandle *Handle, uint8_t *Value);
AdlStatus AdlSetDefaultEeeSettings(AdlAdapterHandle *Handle);
AdlStatus AdlSetEee(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSetK1(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlSetJumboFrameWorkaround(AdlAdapterHandle *Handle, uint8_t Enable);
AdlStatus AdlCheckOverheating(AdlAdapterHandle *Handle, uint8_t *Value);
AdlStatus AdlGetThermalSensorStatus(AdlAdapterHandle *Handle, uint32_t *Value);
bool AdlIsPhyResetBlocked(AdlAdapterHandle *Handle);
AdlStatus AdlReadThermalData(AdlAdapterHandle *Handle, void *ThermalRecord);
AdlStatus AdlSetMphyGbeMode(AdlAdapterHandle *Handle);
AdlStatus AdlSetMphyGbeModeAlternate(AdlAdapterHandle *Handle);
AdlStatus AdlSetMphyGbeModeExtended(AdlAdapterHandle *Handle);
AdlStatus AdlGetAltRamSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus AdlVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t ImageSize,
                         uint32_t *FirstMismatch, AdlProgressCallback Progress);

// The manageability CRCs of the device's EEPROM are refreshed first; the result is the checksum
// update's.
AdlStatus AdlUpdateEepromChecksums(AdlAdapterHandle *Handle);

AdlStatus AdlGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus AdlGetFirmwareStatus(AdlAdapterHandle *Handle, uint32_t *Value);

// 1 for an invalid handle, a missing output or an address not below AdlGetAltRamSize.
AdlStatus AdlReadAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value);
AdlStatus AdlWriteAltRam32(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Value);
AdlStatus AdlReadAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Size, void *Buffer);
AdlStatus AdlWriteAltRam(AdlAdapterHandle *Handle, uint32_t Address, uint32_t Size, void *Buffer);

// Kept for callers of the API that pass one or two values: no adapter acts on them; always 0.
AdlStatus AdlSetReservedValue(AdlAdapterHandle *Handle, uint32_t Value);
AdlStatus AdlSetReservedValuePair(AdlAdapterHandle *Handle, uint32_t Value, uint32_t Value2);
