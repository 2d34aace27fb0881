// The gigabit module's flash support: where the adapter's flash is reached (a memory window of
// its own, a window at 128 KB into the register BAR, the chipset's flash controller, pin-level
// SPI), the identification of the part once per handle and the size the EEPROM allows
// (gavra_flash.cpp); write enable, the I/O window and the erase and image-write variants of the
// adapters that carry their own flash (gavra_flash_access.cpp); the chipset LAN's flash slots
// over the controller code's hardware-sequenced cycles and the software-sequenced method
// (gavra_flash_chipset.cpp).
#pragma once

#include <cstdint>

#include "platform/adl_device.h"
#include "platform/adl_status.h"
#include "src/device_i.h"

struct AdlAdapterHandle;

// Adapter registers of the flash code.
#define ADL_GAVRA_FLASH_ACCESS 0x0001Cu        // pin-level SPI, request/grant, register erase
#define ADL_GAVRA_FLASH_ACCESS_GVXA 0x1201Cu   // the same register on type 68
#define ADL_GAVRA_FLASH_OPCODES 0x0103Cu       // chip- and sector-erase opcodes the controller uses
#define ADL_GAVRA_FLASH_JEDEC_GVXA 0x12068u    // the part's JEDEC ID as the controller read it
#define ADL_GAVRA_FLASH_ATTACHED_GVTI 0x05BBCu  // type 64: bits 8-10 or 13 set when a flash is fitted
#define ADL_GAVRA_FLASH_ATTACHED 0x05BFCu       // types 65 and up
#define ADL_GAVRA_FLASH_ATTACHED_BITS 0x00002700u

// EECD (0x10) bits of the flash code.
#define ADL_GAVRA_EECD_FLASH_WRITE_MASK 0x00000030u
#define ADL_GAVRA_EECD_FLASH_WRITE_ENABLE 0x00000020u
#define ADL_GAVRA_EECD_FLASH_WRITE_DISABLE 0x00000010u
#define ADL_GAVRA_EECD_FLASH_COMMIT 0x00080000u     // type 68: flash detected; 30/31: commit the shadow RAM
#define ADL_GAVRA_EECD_FLASH_SECTOR 0x00100000u
#define ADL_GAVRA_EECD_FLASH_CONFIGURED 0x02000000u  // types 30/31: the configuration names the part
#define ADL_GAVRA_EECD_FLASH_SIZE_SHIFT 11
#define ADL_GAVRA_EECD_FLASH_SIZE_MASK 0xFu

// Flash access register bits.
#define ADL_GAVRA_FLA_CLOCK 0x01u
#define ADL_GAVRA_FLA_CHIP_SELECT 0x02u
#define ADL_GAVRA_FLA_DATA_OUT 0x04u
#define ADL_GAVRA_FLA_DATA_IN 0x08u
#define ADL_GAVRA_FLA_DATA_IN_SHIFT 3u
#define ADL_GAVRA_FLA_REQUEST 0x10u
#define ADL_GAVRA_FLA_GRANT 0x20u
#define ADL_GAVRA_FLA_PROGRAMMING 0x40u
#define ADL_GAVRA_FLA_BUSY 0x40000000u
#define ADL_GAVRA_FLA_ERASE 0x80000000u

// The flash window sits at 128 KB into the register BAR on types 64 and up.
#define ADL_GAVRA_FLASH_WINDOW_OFFSET 0x20000u
#define ADL_GAVRA_FLASH_ID_MAPPING 0x5555u
// The I/O window: 0x80000 + byte offset in the address port selects a flash byte.
#define ADL_GAVRA_IO_FLASH_SELECT 0x80000u

// IDs the identification gives.
#define ADL_GAVRA_FLASH_ID_CHIPSET 0xA086u
#define ADL_GAVRA_FLASH_ID_SHARED 0x8086u
#define ADL_GAVRA_FLASH_ID_NONE 0xFFFFu

// Error and notice numbers of the flash code (component 10).
#define ADL_GAVRA_ERROR_FLASH_ABSENT 0x200D
#define ADL_GAVRA_NOTICE_FLASH_UNKNOWN 0x200E
#define ADL_GAVRA_ERROR_FLASH_IMAGE 0x2010
#define ADL_GAVRA_ERROR_FLASH_ACCESS 0x2011
#define ADL_GAVRA_ERROR_ALLOCATION 0x2013

AdlStatus _AdlGavraFlashAbsent(void);
AdlStatus _AdlGavraFlashUnknown(void);
AdlStatus _AdlGavraFlashWriteFailed(void);
AdlStatus _AdlGavraFlashReadFailed(void);
AdlStatus _AdlGavraFlashImageBad(void);

// ---- Window, identification and the part's record (gavra_flash.cpp) ---------------------------
AdlStatus _AdlGavraGetFlashBarAddress(AdlAdapterHandle *Handle, const ADL_DEVICE *Device);
AdlStatus AdlGavraMapAndIdFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSetupSpiPins(AdlAdapterHandle *Handle);
uint32_t _AdlGavraGetEepromFlashSizeLimit(AdlAdapterHandle *Handle);
void _AdlGavraSetFlashOpcodesInRegisterSet(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetConfiguredMorwenFlashIdAndSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetMorwenFlashIdFromRegisters(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetMorwenFlashIdAndSize(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraFillAndCommitShadowRam(AdlAdapterHandle *Handle, uint8_t ChipErase, uint8_t SectorErase,
                                          uint32_t SectorSize, uint8_t Flag);
// The answer of the size, ID and record slots: 0 for a known part, "Flash does not exist" for the
// IDs that stand for no flash, the notice "Flash ID is unknown" for others.
AdlStatus _AdlGavraFlashIdStatus(uint16_t FlashId);

AdlStatus _AdlGavraGetFlashMapping(AdlAdapterHandle *Handle, uint64_t *Virtual, uint64_t *Physical);
AdlStatus _AdlGavraGetFlashInfo(AdlAdapterHandle *Handle, AdlFlashInfo *FlashInfo);
AdlStatus _AdlGavraGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus _AdlGavraGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId);
uint32_t _AdlGavraGetFlashProgrammingMode(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraGetFlashVerifyStartOffset(AdlAdapterHandle *Handle, uint32_t *Offset);

// The flash-less family's shadow-RAM flash (gavra_gvxa_modules.cpp).
AdlStatus _AdlGavraSetFlswRegisters(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaInstallFlashOperations(AdlAdapterHandle *Handle);
AdlStatus _AdlgvxaIdentifyFlash(AdlAdapterHandle *Handle);

// ---- Own flash access, erases and the image write of type 31 (gavra_flash_access.cpp) -----------
AdlStatus _AdlGavraEnableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraDisableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraReadFlash32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraReadFlash16Io(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlGavraReadFlash8Io(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlGavraWriteFlash32Io(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlGavraWriteFlash16Io(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlGavraWriteFlash8Io(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlGavraEraseFlashByRegister(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraEraseMorwenFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraEraseFlashAbove8K(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraWriteFlashImageKeep8K(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                         AdlFlashPercentCallback Progress);
#define ADL_GAVRA_FLASH_KEPT_BYTES 8192u

// ---- The chipset LAN's flash (gavra_flash_chipset.cpp) -------------------------------------------
AdlStatus _AdlGavraWriteFlash8Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlGavraWriteFlash16Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlGavraWriteFlash32Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlGavraReadFlash8Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlGavraReadFlash16Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlGavraReadFlash32Chipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlGavraEraseFlashChipset(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraEraseFlashSectorChipset(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);

// The software-sequenced method: present, installed by no table fill.
#define ADL_GAVRA_SWSEQ_STATUS 0x90u
#define ADL_GAVRA_SWSEQ_PREFIX 0x94u
#define ADL_GAVRA_SWSEQ_TYPES 0x96u
#define ADL_GAVRA_SWSEQ_MENU 0x98u
#define ADL_GAVRA_SWSEQ_OPCODE_TYPES 0xFA6Fu
AdlStatus _AdlGavraReadChipsetFlashDescriptor(AdlAdapterHandle *Handle);
void _AdlGavraInstallSwseqOperations(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSwseqIdentifyFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSwseqReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlGavraSwseqWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlGavraSwseqEraseFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSwseqEraseFlashSector(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);
AdlStatus _AdlGavraSwseqEnableFlashWrites(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraSwseqDisableFlashWrites(AdlAdapterHandle *Handle);
