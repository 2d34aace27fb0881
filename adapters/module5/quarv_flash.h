// The 40 GbE module's flash: the two NVM programming modes, the flash window in BAR 0, the
// bit-banged serial interface and the flash engine of the blank mode, and the named flash
// modules that the firmware reads, erases and updates for the host in the normal mode.
//
// Registers:
//   0xB6108  bit 0 clock, bit 1 chip select, bit 2 data out, bit 3 data in (the serial
//            interface); bit 4 access request, bit 5 access granted; bit 6 set in normal mode;
//            bit 30 busy; bit 31 erase the whole device
//   0xB6104  GLNVM_FLASHID bits 0-15: the flash ID with its two bytes swapped
//   0xBE484  bit 3 flash window present; bits 4-5 window selector (1 moves the window another
//            4 MB up); bits 6-8 window size code n (64 KB << n)
//   0xB6120  flash engine control: bits 0-23 byte address, bit 24 write, bit 26 start; ready is
//            bit 27 clear, bit 30 clear and bit 31 set; bit 30 read data valid; bit 31 write done
//   0xB6124  flash engine data: 32 bits read, or the byte to program
//   0xB6128  bit 0 set before each engine read
//
// Flash modules: the pointer word is the shadow-RAM word that locates the module (and the module
// pointer of the firmware's NVM commands, 0 the flat NVM); it holds a byte offset, or with bit 15
// (value & 0x7FFF) x 4096. Modules 13 to 16 are as long as the word after their pointer word says,
// in 4 KB units. Modules 1-6 are erased as the region of module 14, modules 7-9 as that of 13.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_i.h"
#include "src/adl_operations.h"

#define ADL_QUARV_FLASH_MODE_NORMAL 0u
#define ADL_QUARV_FLASH_MODE_BLANK 1u

// Registers and their bits.
#define ADL_QUARV_REG_FLASH_ACCESS 0xB6108u
#define ADL_QUARV_FLASH_CLOCK 0x1u
#define ADL_QUARV_FLASH_CHIP_SELECT 0x2u
#define ADL_QUARV_FLASH_DATA_OUT 0x4u
#define ADL_QUARV_FLASH_DATA_IN 0x8u
#define ADL_QUARV_FLASH_DATA_IN_SHIFT 3u
#define ADL_QUARV_FLASH_REQUEST 0x10u
#define ADL_QUARV_FLASH_GRANTED 0x20u
#define ADL_QUARV_FLASH_BUSY 0x40000000u
#define ADL_QUARV_FLASH_ERASE_ALL 0x80000000u
#define ADL_QUARV_REG_FLASH_ID 0xB6104u
#define ADL_QUARV_REG_FLASH_WINDOW 0xBE484u
#define ADL_QUARV_WINDOW_PRESENT 0x8u
#define ADL_QUARV_WINDOW_SELECT_SHIFT 4u
#define ADL_QUARV_WINDOW_SELECT_MASK 0x3u
#define ADL_QUARV_WINDOW_MOVED 1u
#define ADL_QUARV_WINDOW_CODE_SHIFT 6u
#define ADL_QUARV_WINDOW_CODE_MASK 0x7u
#define ADL_QUARV_WINDOW_UNIT 0x10000u
#define ADL_QUARV_WINDOW_OFFSET 0x400000u
#define ADL_QUARV_REG_ENGINE_CONTROL 0xB6120u
#define ADL_QUARV_ENGINE_ADDRESS_MASK 0xFFFFFFu
#define ADL_QUARV_ENGINE_WRITE 0x1000000u
#define ADL_QUARV_ENGINE_START 0x4000000u
#define ADL_QUARV_ENGINE_RUNNING 0x8000000u
#define ADL_QUARV_ENGINE_DATA_VALID 0x40000000u
#define ADL_QUARV_ENGINE_DONE 0x80000000u
#define ADL_QUARV_REG_ENGINE_DATA 0xB6124u
#define ADL_QUARV_REG_ENGINE_READ 0xB6128u
#define ADL_QUARV_ENGINE_READ_ENABLE 0x1u

// The record's flash ID in normal mode, where the firmware owns the part.
#define ADL_QUARV_FIRMWARE_FLASH_ID 0xFEFEu

// Flash modules.
#define ADL_QUARV_FLASH_MODULES 17u
#define ADL_QUARV_MODULE_UNIT 4096u
#define ADL_QUARV_POINTER_IN_UNITS 0x8000u
#define ADL_QUARV_POINTER_VALUE 0x7FFFu
#define ADL_QUARV_NVM_CHUNK 4096u
#define ADL_QUARV_SHARED_IMAGE_MODULES 12u  // modules 0-11 make a shared image

// Errors of the flash code (severity 3, component 10).
#define ADL_QUARV_ERROR_FLASH_MISSING 0x200D
#define ADL_QUARV_ERROR_FLASH 0x2011
#define ADL_QUARV_ERROR_UNAVAILABLE 0x2014
#define ADL_QUARV_ERROR_FLASH_NOT_MAPPED 0x2031
#define ADL_QUARV_ERROR_FLASH_TOO_SMALL 0x203F

// Width codes of the read and write helpers.
#define ADL_QUARV_WIDTH_8 0u
#define ADL_QUARV_WIDTH_16 1u
#define ADL_QUARV_WIDTH_32 2u

// Trace areas.
#define ADL_QUARV_TRACE_FLASH 0x80000u
#define ADL_QUARV_TRACE_FLASH_ADDRESS 0x80200u
#define ADL_QUARV_TRACE_AQ_ERROR 0xC0000u

AdlStatus _AdlQuarvFlashReadFailed(void);
AdlStatus _AdlQuarvFlashWriteFailed(void);

// Opening's mapping steps.
AdlStatus _AdlQuarvGetFlashPhysicalAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvSetupBitBangedFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvMapFlash(AdlAdapterHandle *Handle);
// Fills the flash slots the InitFlags and the programming mode call for.
void _AdlQuarvSetupFlashOperations(AdlAdapterHandle *Handle, uint32_t InitFlags);

AdlStatus _AdlQuarvGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus _AdlQuarvGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId);
AdlStatus _AdlQuarvGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo);
AdlStatus _AdlQuarvGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical);

// The host's access (blank mode).
bool _AdlQuarvIsFlashBusy(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvRequestFlashAccess(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvReleaseFlashAccess(AdlAdapterHandle *Handle);
void _AdlQuarvSpiPreAccess(AdlAdapterHandle *Handle);
void _AdlQuarvSpiPostAccess(AdlAdapterHandle *Handle);

AdlStatus _AdlQuarvReadFlash(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value, uint32_t Width);
AdlStatus _AdlQuarvReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlQuarvReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlQuarvReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlQuarvWriteFlash(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value, uint32_t Width);
AdlStatus _AdlQuarvWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlQuarvWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlQuarvWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlQuarvReadFlashDword(AdlAdapterHandle *Handle, uint32_t Address, uint32_t *Value);
AdlStatus _AdlQuarvReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size,
                                  AdlFlashPercentCallback Progress);
AdlStatus _AdlQuarvWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Size,
                                   AdlFlashPercentCallback Progress);
AdlStatus _AdlQuarvEraseEntireFlashImage(AdlAdapterHandle *Handle);

// NVM ownership, and the firmware's modules (normal mode).
AdlStatus _AdlQuarvAcquireFlashOwnership(AdlAdapterHandle *Handle, uint8_t WriteAccess);
AdlStatus _AdlQuarvReleaseFlashOwnership(AdlAdapterHandle *Handle);
bool _AdlQuarvIsFlashModuleSupported(AdlAdapterHandle *Handle, uint32_t Module);
AdlStatus _AdlQuarvGetFlashModuleSize(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Size);
AdlStatus _AdlQuarvGetModulePointer(AdlAdapterHandle *Handle, uint32_t Module, uint8_t *Pointer);
AdlStatus _AdlQuarvGetModuleOffset(AdlAdapterHandle *Handle, uint32_t Module, uint32_t *Offset);
AdlStatus _AdlQuarvReadFlashModule(AdlAdapterHandle *Handle, uint32_t Module, uint32_t Offset, void *Buffer,
                                   uint32_t Size);
AdlStatus _AdlQuarvEraseFlashModule(AdlAdapterHandle *Handle, uint32_t Module);
AdlStatus _AdlQuarvWriteFlashModule(AdlAdapterHandle *Handle, uint32_t Module, const void *Data, uint32_t Size);
AdlStatus _AdlQuarvWaitForNvmUpdateCompletion(AdlAdapterHandle *Handle, uint8_t Pointer, uint32_t Offset,
                                              uint16_t Length);
// Offset: null for offset 0, else the u32 it points to.
AdlStatus _AdlQuarvUpdateFlashModule(AdlAdapterHandle *Handle, uint32_t Module, void *Offset, void *Data,
                                     uint32_t Size);
AdlStatus _AdlQuarvGetModuleFromComboImage(AdlAdapterHandle *Handle, uint32_t Module, void *Image, uint32_t ImageSize,
                                           uint64_t *ModuleAddress, uint32_t *ModuleSize);
// Modules 0-11 of a shared image, each updated whole in turn.
AdlStatus _AdlQuarvWriteSharedFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                         AdlFlashPercentCallback Progress);
// The same with module 0 left as the flash holds it: its bytes are only copied out as words.
AdlStatus _AdlQuarvWriteSharedFlashImageWithoutModule0(AdlAdapterHandle *Handle, void *Image, uint32_t ImageSize,
                                                       AdlFlashPercentCallback Progress);
