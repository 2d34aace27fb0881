// The 10 GbE module's flash: the description of the flash access in the handle's flash record
// (the bit-banged pins of register 0x1001C, the software-sequencing registers of the newest
// family), the one identification per adapter with its usable-size limit, the write enable, the
// programming mode and the erase by register; and the NVM modules of the integrated-copper and
// newest families: their table, locating a module in a combo image, reading one from the flash,
// and writing an image module by module into the free provisioning area.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Registers.
#define ADL_XARN_REG_EEC 0x10010u
#define ADL_XARN_EEC_FLASH_WRITE_MASK 0x00000030u
#define ADL_XARN_EEC_FLASH_WRITE_ENABLE 0x00000020u
#define ADL_XARN_EEC_FLASH_WRITE_DISABLE 0x00000010u
#define ADL_XARN_EEC_PROGRAMMING 0x00000100u
#define ADL_XARN_REG_FLA 0x1001Cu
#define ADL_XARN_FLA_CLOCK 0x00000001u
#define ADL_XARN_FLA_CHIP_SELECT 0x00000002u
#define ADL_XARN_FLA_DATA_OUT 0x00000004u
#define ADL_XARN_FLA_DATA_IN 0x00000008u
#define ADL_XARN_FLA_DATA_IN_SHIFT 3u
#define ADL_XARN_FLA_REQUEST 0x00000010u
#define ADL_XARN_FLA_GRANT 0x00000020u
#define ADL_XARN_FLA_PROGRAMMING 0x00000040u
#define ADL_XARN_FLA_SIZE_LOW_SHIFT 12u
#define ADL_XARN_FLA_SIZE_HIGH_SHIFT 17u
#define ADL_XARN_FLA_SIZE_FIELD 0x7u
#define ADL_XARN_FLA_BUSY 0x40000000u
#define ADL_XARN_FLA_DEVICE_ERASE 0x80000000u
#define ADL_XARN_REG_FLOP 0x1013Cu
#define ADL_XARN_FLOP_CHIP_SHIFT 8u
#define ADL_XARN_SIZE_CODE_SHIFT 8u
#define ADL_XARN_SIZE_CODE_FIELD 0x7u
#define ADL_XARN_SIZE_FULL 0x2000u
#define ADL_XARN_SIZE_CODE_SHIFT_XVEU 6u
#define ADL_XARN_SIZE_FULL_XVEU 0x4u
#define ADL_XARN_REG_FLSW_CONTROL 0x15F48u
#define ADL_XARN_REG_FLSW_DATA 0x15F4Cu
#define ADL_XARN_REG_FLSW_COUNT 0x15F50u
#define ADL_XARN_REG_FW_UPDATE 0x15F54u
#define ADL_XARN_FW_UPDATE_CODE_MASK 0x0000FFFFu
#define ADL_XARN_FW_UPDATE_DONE 0x20000000u
#define ADL_XARN_FW_UPDATE_FAILED 0x40000000u
#define ADL_XARN_FW_UPDATE_START 0x80000000u
#define ADL_XARN_REG_MODULE10_KICK 0x10210u
#define ADL_XARN_MODULE10_KICK_BIT 0x40u
#define ADL_XARN_PHY_MODULE10_A 0xC474u
#define ADL_XARN_PHY_MODULE10_B 0xC442u
#define ADL_XARN_WORD_MODULE10_VERSION 0x19u
#define ADL_XARN_MODULE10_VERSION_BYTE 0x5FEu

// Sizes, waits and polls.
#define ADL_XARN_IDENTIFY_MAPPING 0x5555u
#define ADL_XARN_FLASH_SIZE_UNIT 0x10000u
#define ADL_XARN_FLASH_LESS_XVBE 0x20000u
#define ADL_XARN_FLASH_LESS_XVEU 0x40000u
#define ADL_XARN_GRANT_POLLS 10000u
#define ADL_XARN_GRANT_POLL_US 100u
#define ADL_XARN_ERASE_POLLS 100000u
#define ADL_XARN_ERASE_POLL_MS 1u
#define ADL_XARN_FW_POLL_MS 200u
#define ADL_XARN_FW_LIMIT_MS 5000u
#define ADL_XARN_FW_LIMIT_LIMITED_MS 50000u

// Flash modules.
#define ADL_XARN_MODULE_SHADOW 0u
#define ADL_XARN_MODULE_OPTION_ROM 7u
#define ADL_XARN_MODULE_FIRMWARE 9u
#define ADL_XARN_MODULE_FIRMWARE_2 10u
#define ADL_XARN_MODULE_FREE_AREA 13u
#define ADL_XARN_IMAGE_MODULES_LAST 11u
#define ADL_XARN_PROGRESS_MODULES 12u
#define ADL_XARN_WORD_FREE_AREA_XVDO 0x3Eu
#define ADL_XARN_WORD_FREE_AREA_XVEU 0x40u
#define ADL_XARN_WORD_FREE_AREA_SIZE_XVEU 0x41u
#define ADL_XARN_FIRMWARE_VERSION_OFFSET_XVEU 0x290u

// Error numbers.
#define ADL_ERROR_XARN_FLASH_WRITE_FAILED 0x2011
#define ADL_ERROR_XARN_FLASH_READ_FAILED 0x2011
#define ADL_ERROR_XARN_RESOURCE_ALLOCATION 0x2013
#define ADL_ERROR_XARN_REGION_EMPTY 0x2036
#define ADL_ERROR_XARN_POINTERS_CORRUPTED 0x2038
#define ADL_ERROR_XARN_AUTH_FAILED 0x2039
#define ADL_ERROR_XARN_CURRENT_AUTH_FAILED 0x203A
#define ADL_ERROR_XARN_AUTH_TIMEOUT 0x203B
#define ADL_ERROR_XARN_FLASH_TOO_SMALL 0x203F

// Trace areas.
#define ADL_XARN_TRACE_NVM 0x80200u

// Set-up run by the open, in this order, with flash operations.
void _AdlXarnSetupSpiPins(AdlAdapterHandle *Handle);
void _AdlXarnSetFlswRegisters(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnInitializeFlash(AdlAdapterHandle *Handle);

// Pin-level access hooks.
void _AdlXarnSpiAccessBegin(AdlAdapterHandle *Handle);
void _AdlXarnSpiAccessEnd(AdlAdapterHandle *Handle);

// Slots.
AdlStatus _AdlXarnGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical);
AdlStatus _AdlXarnGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus _AdlXarnGetFlashId(AdlAdapterHandle *Handle, uint16_t *Id);
AdlStatus _AdlXarnGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *Info);
AdlStatus _AdlXarnEnableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnDisableFlashWrites(AdlAdapterHandle *Handle);
uint32_t _AdlXarnGetFlashProgrammingMode(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnEraseFlashByRegister(AdlAdapterHandle *Handle);

// NVM modules (integrated-copper and newest families).
bool _AdlXarnIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module);
AdlStatus _AdlXarnGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size);
AdlStatus _AdlXarnGetFlashModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset);
AdlStatus _AdlXarnGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                          uint64_t *Pointer, uint32_t *ModuleLength);
AdlStatus _AdlXarnReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                  uint32_t Length);
AdlStatus _AdlXarnWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length, AdlFlashPercentCallback Progress);
AdlStatus _AdlXarnWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                        AdlFlashPercentCallback Progress);
AdlStatus _AdlxvdoWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t *Length);
AdlStatus _AdlxveuWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t *Length);
AdlStatus _AdlXarnGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus _AdlxveuGetFirmwareVersion(AdlAdapterHandle *Handle, uint16_t *Text);
bool _AdlxvdoIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module);
AdlStatus _AdlxvdoGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size);
AdlStatus _AdlxvdoWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length, AdlFlashPercentCallback Progress);
