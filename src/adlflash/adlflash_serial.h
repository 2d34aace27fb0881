// Serial (SPI) flash parts driven through a bit-banged port: a few register bits the host toggles
// itself (clock, chip select, data out, data in), described by the module in the handle's flash
// record. Bit and frame primitives, identification against the table of known parts, reads,
// programs, erases and the serial image writers.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_FLASH_PART_COUNT 56
#define ADL_FLASH_GENERIC_ID 0xFDFDu

// Write methods of a part.
#define ADL_FLASH_WRITE_PAGE 0u
#define ADL_FLASH_WRITE_AAI 1u
#define ADL_FLASH_WRITE_PROTECTED 2u

// The fixed opcodes the generic code sends.
#define ADL_SPI_OP_WRITE_STATUS 0x01u
#define ADL_SPI_OP_PAGE_PROGRAM 0x02u
#define ADL_SPI_OP_READ 0x03u
#define ADL_SPI_OP_WRITE_DISABLE 0x04u
#define ADL_SPI_OP_READ_STATUS 0x05u
#define ADL_SPI_OP_WRITE_ENABLE 0x06u
#define ADL_SPI_OP_READ_ID_LEGACY_15 0x15u
#define ADL_SPI_OP_ENABLE_WRITE_STATUS 0x50u
#define ADL_SPI_OP_READ_ID_LEGACY_90 0x90u
#define ADL_SPI_OP_READ_JEDEC_ID 0x9Fu
#define ADL_SPI_OP_READ_ID_LEGACY_AB 0xABu
#define ADL_SPI_OP_AAI_PROGRAM 0xAFu

#define ADL_SPI_STATUS_BUSY 0x01u
// Status values the status write sends: every block-protect bit clear, or all set.
#define ADL_SPI_STATUS_UNPROTECTED 0x02u
#define ADL_SPI_STATUS_PROTECTED 0xBEu

// Notices and errors of the serial flash code.
#define ADL_ERROR_TIMEOUT 0x0004
#define ADL_ERROR_FLASH_DOES_NOT_EXIST 0x200D
#define ADL_NOTICE_FLASH_ID_UNKNOWN 0x200E
#define ADL_ERROR_FLASH_WRITE_FAILED 0x2011

// Trace areas.
#define ADL_DEBUG_MASK_SERIAL_ENTRY 0x10200u
#define ADL_DEBUG_MASK_FLASH_PROGRESS 0x80000u

// One known serial flash part.
struct AdlFlashPartRow {
  uint16_t Id;  // maker << 8 | first device byte; 0xFDFD in the generic row
  uint32_t Size;  // bytes; 0: taken from the identification
  uint32_t SectorSize;  // small erase unit, 0 none
  uint32_t BlockSize;  // large erase unit, 0 none
  const char *Name;  // null closes the table
  uint32_t WriteMethod;
  uint8_t ChipEraseOpcode;
  uint8_t SectorEraseOpcode;
  uint8_t BlockEraseOpcode;
  uint8_t ReadOpcode;
  uint8_t ProgramOpcode;
  uint16_t WriteEnableOpcodes;
  uint8_t Unprotect;
};

// The 56 known parts, row 0 the generic fallback, closed by a row without a name.
extern const AdlFlashPartRow AdlFlashPartTable[ADL_FLASH_PART_COUNT + 1];

// Bits and frames.
AdlStatus _AdlSpiSetChipSelect(AdlAdapterHandle *Handle, uint32_t Level);
AdlStatus _AdlSpiSetDataOut(AdlAdapterHandle *Handle, uint32_t Level);
void _AdlSpiRaiseClock(AdlAdapterHandle *Handle);
void _AdlSpiLowerClock(AdlAdapterHandle *Handle);
uint32_t _AdlSpiReadDataIn(AdlAdapterHandle *Handle);
void _AdlSpiClockOutBit(AdlAdapterHandle *Handle, uint32_t Bit);
uint32_t _AdlSpiClockInBit(AdlAdapterHandle *Handle);
void _AdlSpiSendByte(AdlAdapterHandle *Handle, uint8_t Byte);
AdlStatus _AdlSpiSendDataByte(AdlAdapterHandle *Handle, uint8_t Byte);
void _AdlSpiReceiveWord(AdlAdapterHandle *Handle, uint16_t *Word);

// Commands.
uint8_t _AdlSpiReadStatusRegister(AdlAdapterHandle *Handle);
void _AdlSpiWriteEnable(AdlAdapterHandle *Handle);
void _AdlSpiWriteDisable(AdlAdapterHandle *Handle);
AdlStatus _AdlSpiReadFlashByte(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlSpiReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus _AdlSpiReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus _AdlSpiReadFlashBlock(AdlAdapterHandle *Handle, uint32_t Count, uint8_t *Buffer);
AdlStatus _AdlSpiWriteFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Value);
AdlStatus _AdlSpiWriteFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t Value);
AdlStatus _AdlSpiWriteFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Value);
AdlStatus _AdlSpiSendProgramCommand(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t FirstByte);
AdlStatus _AdlSpiAaiProgramFirst(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t Byte);
AdlStatus _AdlSpiAaiProgramNext(AdlAdapterHandle *Handle, uint8_t Byte);
AdlStatus _AdlSerialFlashWriteStatusRegister(AdlAdapterHandle *Handle, uint8_t Unprotect);
void _AdlUnprotectSerialFlash(AdlAdapterHandle *Handle);

// Identification.
bool AdlLookupFlashPart(uint16_t *Id, const AdlFlashPartRow **Row);
bool _AdlSpiReadJedecId(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *Id, const AdlFlashPartRow **Row);
bool _AdlSpiReadLegacyId(AdlAdapterHandle *Handle, uint32_t *Size, uint16_t *Id, const AdlFlashPartRow **Row);
AdlStatus _AdlDetectSerialFlash(AdlAdapterHandle *Handle);
AdlStatus _AdlSetFlashPartInfo(AdlAdapterHandle *Handle, const AdlFlashPartRow *Row, uint32_t Size);

// Erases. The chip erase of a part neither known nor given a chip-erase opcode sends nothing and
// answers the notice "Flash ID is unknown".
AdlStatus _AdlSpiEraseFlashChip(AdlAdapterHandle *Handle);
AdlStatus _AdlGenericEraseFlashSector(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);
AdlStatus _AdlEraseFlashSectors(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Length);
AdlStatus _AdlEraseFlashRange(AdlAdapterHandle *Handle, uint32_t Length, uint8_t Opcode, uint32_t Step);
AdlStatus _AdlEraseFlashBySectorChoice(AdlAdapterHandle *Handle, uint32_t Length);

// Image writers.
AdlStatus _AdlWriteSerialFlashImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length, uint32_t Offset,
                                    AdlFlashPercentCallback Progress);
AdlStatus _AdlSerialFlashUsingBarsWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length,
                                             uint32_t Offset, AdlFlashPercentCallback Progress);
AdlStatus _AdlAtmelSerialFlashWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length,
                                         uint32_t Offset, AdlFlashPercentCallback Progress);
AdlStatus _AdlSstSerialFlashWriteImage(AdlAdapterHandle *Handle, const uint8_t *Data, uint32_t Length, uint32_t Offset,
                                       AdlFlashPercentCallback Progress);
