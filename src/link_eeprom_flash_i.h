// The link, EEPROM and flash entry points that do more than the common rule: the link reset's
// settling delay, the LAN port fallback, MAC address, PBA number and EEPROM erase built on single
// EEPROM words, traced EEPROM word access, flash size, ID and record fallbacks over the handle's
// flash record, the flash-module range check and flash ownership bookkeeping.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_ERROR_FEATURE_NOT_SUPPORTED 0x2026
#define ADL_FLASH_MODULE_LAST 16u
// Programming mode of adapters whose module does not say.
#define ADL_FLASH_PROGRAMMING_MODE_DEFAULT 3u
#define ADL_DEBUG_MASK_EEPROM 0x40000u
#define ADL_DEBUG_MASK_WARNING 0x80000u
#define ADL_DEBUG_MASK_RESET_LINK_ENTRY 0x11000u

AdlStatus AdlResetLink(AdlAdapterHandle *Handle, AdlLinkSettings *LinkSettings, AdlLinkState *LinkState);
uint32_t AdlGetLanPortNumber(AdlAdapterHandle *Handle);

AdlStatus AdlReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress);
AdlStatus AdlWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress);

AdlStatus AdlReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus AdlReadEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount, uint16_t *Words);
AdlStatus AdlWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus AdlWriteEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount, uint16_t *Words);

AdlStatus AdlEraseEeprom(AdlAdapterHandle *Handle);
AdlStatus AdlGetPbaNumber(AdlAdapterHandle *Handle, uint32_t *PbaNumber);
AdlEepromInfo *AdlGetEepromInformation(AdlAdapterHandle *Handle);
AdlStatus AdlUpdateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
AdlStatus AdlValidateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);

AdlStatus AdlGetFlashSize(AdlAdapterHandle *Handle, uint32_t *SizeInBytes);
AdlStatus AdlGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId);
AdlStatus AdlGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo);
uint32_t AdlGetFlashProgrammingMode(AdlAdapterHandle *Handle);

bool AdlIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t FlashModule);
AdlStatus AdlGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t FlashModule, uint32_t *Size);
AdlStatus AdlGetFlashModuleFromImage(AdlAdapterHandle *Handle, uint32_t FlashModule, void *Image, uint32_t ImageSize,
                                     uint32_t *Value);
AdlStatus AdlReadFlashModule(AdlAdapterHandle *Handle, uint32_t FlashModule, uint32_t Offset, void *Buffer, uint32_t Size);
AdlStatus AdlUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t FlashModule, void *Image, uint32_t ImageSize);

AdlStatus AdlAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess);
AdlStatus AdlReleaseFlashOwnership(AdlAdapterHandle *Handle);
