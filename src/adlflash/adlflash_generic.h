// Adapter flash code that modules install instead of writing their own: access through the
// memory-mapped flash window (the flash BAR), identification, chip erase and programming of
// parallel parts in their three command families, and the image writers that erase and program a
// whole image, a region at an offset, or a shared image that carries EEPROM and flash contents.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_ERROR_EEPROM_IMAGE_BAD 0x200B
#define ADL_ERROR_FLASH_INDEX_BAD 0x200F
#define ADL_ERROR_FLASH_IMAGE_BAD 0x2010
#define ADL_ERROR_IO_FAILURE 0x8002

// Parallel identification: autoselect through the unlock cycles.
#define ADL_PARALLEL_UNLOCK1_OFFSET 0x5555u
#define ADL_PARALLEL_UNLOCK2_OFFSET 0x2AAAu
#define ADL_PARALLEL_UNLOCK1 0xAAu
#define ADL_PARALLEL_UNLOCK2 0x55u
#define ADL_PARALLEL_AUTOSELECT 0x90u
#define ADL_PARALLEL_READ_ARRAY 0xF0u
#define ADL_PARALLEL_PROGRAM 0xA0u
#define ADL_PARALLEL_ERASE_SETUP 0x80u
#define ADL_PARALLEL_CHIP_ERASE 0x10u
// Commands of the program-verify family.
#define ADL_PV_ERASE 0x20u
#define ADL_PV_ERASE_VERIFY 0xA0u
#define ADL_PV_PROGRAM 0x40u
#define ADL_PV_PROGRAM_VERIFY 0xC0u

#define ADL_DEBUG_MASK_PARALLEL_ID 0x10200u
#define ADL_DEBUG_MASK_SHARED_EEPROM 0xC0000u

// The three parallel command families, chosen by flash ID.
enum AdlParallelFamily { AdlParallelNone, AdlParallelProgramVerify, AdlParallelJedecByte, AdlParallelJedecPage };

AdlParallelFamily _AdlGetParallelFamily(uint16_t FlashId);
uint32_t _AdlGetParallelFlashSize(uint16_t FlashId);

AdlStatus _AdlReadFlashBar32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlReadFlashBar16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlReadFlashBar8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlWriteFlashBar32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlWriteFlashBar16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlWriteFlashBar8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);

AdlStatus _AdlGetFlashIdAndSize(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *FlashId);
AdlStatus _AdlPollFlashToggleBit(AdlAdapterHandle *Handle);
bool _AdlIsFlashEraseNeeded(AdlAdapterHandle *Handle);
AdlStatus _AdlEraseProgramVerifyFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlJedecChipErase(AdlAdapterHandle *Handle);
AdlStatus _AdlGenericEraseFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlEraseFlashSectorUnsupported(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);

AdlStatus _AdlProgramVerifyWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                      AdlFlashPercentCallback Progress);
AdlStatus _AdlJedecByteWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress);
AdlStatus _AdlJedecPageWriteImage(AdlAdapterHandle *Handle, const uint8_t *Image, uint32_t Length,
                                  AdlFlashPercentCallback Progress);

AdlStatus AdlGenericWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                    AdlFlashPercentCallback Progress);
AdlStatus AdlGenericWriteFlashRegion(AdlAdapterHandle *Handle, void *Data, uint32_t Length, uint32_t FlashOffset,
                                     AdlFlashPercentCallback Progress);
AdlStatus AdlGenericWriteSharedFlashImage(AdlAdapterHandle *Handle, uint8_t *Image, uint64_t ImageSize,
                                          AdlFlashPercentCallback Progress);

AdlStatus _AdlEnableFlashWritesNoop(AdlAdapterHandle *Handle);
AdlStatus _AdlDisableFlashWritesNoop(AdlAdapterHandle *Handle);
