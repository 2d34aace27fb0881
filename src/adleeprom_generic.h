// EEPROM code the gigabit and 10 GbE modules share: the size found by address aliasing, word
// access on the device or on an image in memory, and the manageability blocks the adapters'
// management firmware checks on its own (two alert-standard areas, pass-through, pointer and
// firmware blocks), each in a compute form and an evaluate form that validates or stores.
#pragma once

#include <cstdint>

#include "src/device_i.h"

#define ADL_ERROR_EEPROM_INDEX_BAD 0x200A
#define ADL_ERROR_EEPROM_WRITE_FAILURE 0x200C
#define ADL_ERROR_EEPROM_READ_FAILED 0x2029
#define ADL_ERROR_MANAGEABILITY_CRC 0x202A
#define ADL_ERROR_ASF1_CRC 0x202B
#define ADL_ERROR_ASF2_CHECKSUM 0x202C
#define ADL_ERROR_BLOCK_CRC 0x202D

#define ADL_DEBUG_MASK_EEPROM_SIZE_ENTRY 0x50200u

// The largest EEPROM the aliasing probe starts from, and the marker it writes.
#define ADL_EEPROM_PROBE_WORDS 0x8000u
#define ADL_EEPROM_PROBE_MARKER 0xA5A5u

// The fix flag of the evaluate forms: store the computed value; anything else validates.
#define ADL_MANAGEABILITY_FIX 1u

// The CRC-8 of SMBus packet error checking: polynomial 0x07, most significant bit first,
// initial value 0, no final XOR.
uint8_t AdlCrc8Update(uint8_t Crc, uint8_t Byte);

void _AdlGenericDetectEepromSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus _AdlGenericReadEepromWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Image, uint32_t Count,
                                    uint16_t *Value);
AdlStatus _AdlGenericWriteEepromWord(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Image, uint32_t Count,
                                     uint16_t Value);

AdlStatus _AdlComputeAsf1Crc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t ByteOffset, uint8_t *Crc);
AdlStatus _AdlEvaluateAsf1Crc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t CrcWord,
                              uint32_t ByteOffset, uint8_t Fix);
AdlStatus _AdlComputeAsf2Checksum(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t AreaPointer,
                                  uint16_t *Checksum);
AdlStatus _AdlEvaluateAsf2Checksum(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t Unused1,
                                   uint32_t Unused2, uint8_t Fix);
AdlStatus _AdlComputePassThroughCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                    uint8_t *Crc, uint16_t *BlockStart);
AdlStatus _AdlEvaluatePassThroughCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                     uint8_t Fix);
AdlStatus _AdlComputePointerBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                     uint8_t *Crc, uint16_t *BlockStart);
AdlStatus _AdlEvaluatePointerBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t PointerWord,
                                      uint8_t Fix);
AdlStatus _AdlComputeFirmwareBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t StartWord,
                                      uint8_t *Crc, uint32_t *EndWord);
AdlStatus _AdlEvaluateFirmwareBlockCrc(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint32_t StartWord,
                                       uint8_t Fix);
