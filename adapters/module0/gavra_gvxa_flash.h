// The flash of the flash-less family (type 68) when a flash is fitted: a 2048-word shadow RAM in
// the controller in front of an SPI flash that the controller's software sequencing reaches. The
// flash holds modules: the two 4 KB shadow-RAM banks (module 0), the option ROM from 8 KB
// (module 7), the firmware (module 9) and the free area (module 13), found through pointer words
// of the shadow RAM. gavra_gvxa_modules.cpp installs the flash slots by the programming mode and
// serves the modules; gavra_gvxa_image.cpp writes, erases and verifies whole images; the OTP of
// the family is gavra_otp.cpp.
#pragma once

#include <cstdint>

#include "src/device_i.h"

struct AdlAdapterHandle;

// Module numbers.
#define ADL_GVXA_MODULE_SHADOW_RAM 0u
#define ADL_GVXA_MODULE_OPTION_ROM 7u
#define ADL_GVXA_MODULE_FIRMWARE 9u
#define ADL_GVXA_MODULE_FREE_AREA 13u

// Flash layout.
#define ADL_GVXA_BANK_BYTES 4096u
#define ADL_GVXA_OPTION_ROM_OFFSET 8192u
#define ADL_GVXA_POINTER_UNIT 4096u

// Shadow-RAM words.
#define ADL_GVXA_WORD_FIRMWARE_POINTER 0x10u
#define ADL_GVXA_WORD_BANK_SIGNATURE 0x12u
#define ADL_GVXA_WORD_FREE_AREA_POINTER 0x40u
#define ADL_GVXA_WORD_FREE_AREA_SIZE 0x41u

// Registers.
#define ADL_GVXA_EECD_BANK1_VALID 0x02000000u
#define ADL_GVXA_EECD_DUMP_DONE 0x04000000u
#define ADL_GVXA_FLSW_CONTROL 0x12048u
#define ADL_GVXA_FLSW_DATA 0x1204Cu
#define ADL_GVXA_FLSW_COUNT 0x12050u
#define ADL_GVXA_FIRMWARE_UPDATE 0x12108u
#define ADL_GVXA_FW_UPDATE_DONE 0x20000000u
#define ADL_GVXA_FW_UPDATE_FAILED 0x40000000u
#define ADL_GVXA_FW_UPDATE_START 0x80000000u

// Error numbers of the module code (component 10).
#define ADL_GVXA_ERROR_PROTECTED 0x2035
#define ADL_GVXA_ERROR_EMPTY 0x2036
#define ADL_GVXA_ERROR_POINTERS 0x2038
#define ADL_GVXA_ERROR_AUTHENTICATION 0x2039
#define ADL_GVXA_ERROR_PREVIOUS_UPDATE 0x203A
#define ADL_GVXA_ERROR_AUTHENTICATION_TIMEOUT 0x203B
#define ADL_GVXA_ERROR_TOO_SMALL 0x203F

// A pointer word as a byte offset: bit 15 counts 4 KB units, otherwise bytes; false for the
// words that mean no pointer (0 and 0xFFFF).
bool _AdlgvxaDecodePointer(uint16_t Word, uint32_t *Offset);

// ---- Modules (gavra_gvxa_modules.cpp) ----------------------------------------------------------------
bool _AdlgvxaIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module);
AdlStatus _AdlgvxaGetFlashModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset);
AdlStatus _AdlgvxaGetImageModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, const uint8_t *Image,
                                       uint32_t Length, uint32_t *Offset);
AdlStatus _AdlgvxaGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size);
AdlStatus _AdlgvxaGetImageModuleSize(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                     uint32_t *Size);
AdlStatus _AdlgvxaGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t Length,
                                          uint64_t *ModuleAddress, uint32_t *ModuleLength);
AdlStatus _AdlgvxaReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                  uint32_t Length);
AdlStatus _AdlgvxaWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t FlashOffset, void *Data,
                                   uint32_t Length);
// Offset points at the offset in the module (null: 0).
AdlStatus _AdlgvxaUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t Module, void *Offset, void *Image,
                                    uint32_t Length);
bool _AdlgvxaIsRegionProtected(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);
AdlStatus _AdlgvxaWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t Offset,
                                   AdlFlashPercentCallback Progress);
AdlStatus _AdlgvxaAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess);
AdlStatus _AdlgvxaReleaseFlashOwnership(AdlAdapterHandle *Handle);

// ---- Whole images (gavra_gvxa_image.cpp) -------------------------------------------------------------
AdlStatus _AdlgvxaWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                        AdlFlashPercentCallback Progress);
AdlStatus _AdlgvxaWriteSharedFlashAndEepromImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                                 AdlFlashPercentCallback Progress);
AdlStatus _AdlgvxaWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress);
AdlStatus _AdlgvxaEraseFlashmage(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t Length,
                              uint32_t *Mismatch, AdlProgressCallback Progress);
AdlStatus _AdlgvxaKeepMacAddressInImage(AdlAdapterHandle *Handle, uint8_t *Image, uint32_t Length);
AdlStatus _AdlgvxaFixImageChecksum(uint8_t *Image);
