// The queue-pair 10 GbE module's SPI flash and EEPROM: the flash opcode by opcode through a
// command and a data register, the EEPROM word by word through another pair, the EEPROM's
// sections with their signatures, the software checksum and the station address.
//
// Flash registers:
//   0x28 write: opcode << 24 | (byte address & 0xFFFFFF); read: bit 0 set while a command runs,
//        bits 1-2 read 01 while the controller takes write data
//   0x2C the 32 bits of a fast read, the status after a status read, the 32 bits to program,
//        the value of a status write
// EEPROM registers:
//   0x20 bits 0-15 word offset, bit 16 read request, bit 17 write request (each reads 1 until the
//        controller is done)
//   0x24 the word written (bits 0-15) or read
// EEPROM sections: word 0's low byte gives section 1's start (bits 0-6 a length n, doubled when
// bit 7 is set; start 4n + 1); the word after each section's start is a header (low byte L, high
// byte C) from which the next start follows. Section 2 (start S) holds the signature at S + 2,
// the station address at S + 5 to S + 7 (big-endian byte pairs) and the checksum at S + 63, the
// 16-bit sum of words S to S + 62.
#pragma once

#include <cstdint>

#include "adapters/module4/sepra_i.h"
#include "src/adl_operations.h"

// The one flash part the module knows.
#define ADL_SEPRA_FLASH_ID 0x2020u
#define ADL_SEPRA_FLASH_SIZE 0x100000u
#define ADL_SEPRA_FLASH_BLOCK_SIZE 0x10000u
#define ADL_SEPRA_FLASH_NAME "Numonyx M25P080"

// Flash opcodes the controller takes.
#define ADL_SEPRA_OP_WRITE_STATUS 0x01u
#define ADL_SEPRA_OP_PAGE_PROGRAM 0x02u
#define ADL_SEPRA_OP_READ_STATUS 0x05u
#define ADL_SEPRA_OP_WRITE_ENABLE 0x06u
#define ADL_SEPRA_OP_FAST_READ 0x0Bu
#define ADL_SEPRA_OP_CHIP_ERASE 0xC7u
#define ADL_SEPRA_OP_BLOCK_ERASE 0xD8u

#define ADL_ERROR_FLASH_NOT_ERASED 0x2025

// Raw results of the flash command code.
#define ADL_SEPRA_OPCODE_REFUSED (-24)
#define ADL_SEPRA_FLASH_NOT_READY (-25)

// Section signatures, sections 1 to 5, and the section 2 words the module uses.
#define ADL_SEPRA_SIGNATURE_SECTION2 0x5753u
#define ADL_SEPRA_SECTION2 2u
#define ADL_SEPRA_S2_SIGNATURE 2u
#define ADL_SEPRA_S2_STATION_ADDRESS 5u
#define ADL_SEPRA_S2_CHECKSUM 63u

void _AdlSepraSetupFlashInfo(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraIssueFlashCommand(AdlAdapterHandle *Handle, uint8_t Opcode, uint32_t Address);
AdlStatus _AdlSepraWaitFlashCommandIdle(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraWaitFlashReady(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraPrepareFlashWrite(AdlAdapterHandle *Handle);
// Dwords: Count 32-bit values in the flash's byte order, at any alignment.
AdlStatus _AdlSepraReadFlashDwords(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t Count, void *Dwords);
AdlStatus _AdlSepraWriteFlashDwords(AdlAdapterHandle *Handle, const void *Dwords, uint32_t Offset, uint32_t Count);
AdlStatus _AdlSepraEraseFlashSectors(AdlAdapterHandle *Handle, uint32_t Length, uint8_t Opcode, uint32_t SectorSize);

AdlStatus AdlSepraGetFlashSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus AdlSepraGetFlashId(AdlAdapterHandle *Handle, uint16_t *FlashId);
AdlStatus AdlSepraGetFlashName(AdlAdapterHandle *Handle, char *Buffer, uint32_t *Size);
AdlStatus AdlSepraReadFlash32(AdlAdapterHandle *Handle, uint32_t Offset, uint32_t *Value);
AdlStatus AdlSepraReadFlash16(AdlAdapterHandle *Handle, uint32_t Offset, uint16_t *Value);
AdlStatus AdlSepraReadFlash8(AdlAdapterHandle *Handle, uint32_t Offset, uint8_t *Value);
AdlStatus _AdlSepraReadFlashImage(AdlAdapterHandle *Handle, void *Buffer, uint32_t *Size, AdlFlashPercentCallback Progress);
AdlStatus _AdlSepraWriteFlashImage(AdlAdapterHandle *Handle, void *Image, uint32_t Length,
                                   AdlFlashPercentCallback Progress);
AdlStatus _AdlSepraEraseEntireFlashImage(AdlAdapterHandle *Handle);

AdlStatus _AdlSepraInitEepromLayout(AdlAdapterHandle *Handle);
uint16_t _AdlSepraGetEepromSectionStartOffset(AdlAdapterHandle *Handle, uint32_t Section);
AdlStatus _AdlSepraGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words);
AdlStatus _AdlSepraReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus _AdlSepraWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus _AdlSepraVerifyEepromSignature(AdlAdapterHandle *Handle, uint32_t Section);
AdlStatus _AdlSepraUpdateEepromSwSignature(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraCalculateEepromSwChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus _AdlSepraUpdateEepromSwChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraVerifyEepromChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t KeepAddress,
                                    uint16_t *OldImage);
AdlStatus _AdlSepraWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count,
                                            uint8_t KeepAddress, uint16_t *Buffer, uint32_t BufferCount);
// Count: the image's words; address words that fall outside it are not written.
void _AdlSepraWriteMacAddressToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count);
AdlStatus AdlSepraReadAdapterMacAddress(AdlAdapterHandle *Handle, uint8_t *Address);
AdlStatus _AdlSepraWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t Flag, const uint8_t *Address);
