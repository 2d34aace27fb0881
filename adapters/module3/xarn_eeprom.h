// The 10 GbE module's EEPROM operations: word and buffer access, checksums, whole-image writes
// that keep the device's identity and configuration words, the size word of SPI EEPROMs, the MAC
// addresses, the version text, the manageability CRC blocks, the NVM image identifier, and the
// detection of the EEPROM's kind, address width and word count. Word access itself is the
// controller code's; these routines check ranges, keep the handle's EEPROM description and turn
// the controller code's answers into library codes.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// EEPROM words the module interprets.
#define ADL_XARN_WORD_CONTROL 0u
#define ADL_XARN_WORD_CONFIG_4 4u
#define ADL_XARN_WORD_CONFIG_5 5u
#define ADL_XARN_WORD_PCIE_BLOCK 6u
#define ADL_XARN_WORD_LAN0_BLOCK 9u
#define ADL_XARN_WORD_LAN1_BLOCK 10u
#define ADL_XARN_WORD_FIRMWARE 0x0Fu
#define ADL_XARN_WORD_VERSION_XVDO 0x18u
#define ADL_XARN_WORD_SAN_FALLBACK 0x27u
#define ADL_XARN_WORD_SAN_BLOCK 0x28u
#define ADL_XARN_WORD_VERSION_LOW 0x29u
#define ADL_XARN_WORD_VERSION_HIGH 0x2Au
#define ADL_XARN_WORD_IMAGE_ID_LOW 0x2Du
#define ADL_XARN_WORD_IMAGE_ID_HIGH 0x2Eu
#define ADL_XARN_WORD_ALTERNATE_MAC 0x37u
#define ADL_XARN_WORD_CONFIG_62 0x3Eu
// Offsets inside the blocks those words point at.
#define ADL_XARN_PCIE_SWAP_WORD 5u
#define ADL_XARN_PCIE_MAC_COPY 17u
#define ADL_XARN_PCIE_FLASH_SIZE_WORD 7u
#define ADL_XARN_SWAP_BIT 0x0008u
#define ADL_XARN_SWAP_BIT_XVAM 0x0400u
#define ADL_XARN_MAC_WORDS 3u
#define ADL_XARN_SAN_BLOCK_WORDS 6u
#define ADL_XARN_SAN_PORT1 4u
// Word 0: bits 8-10 kept across image writes, bits 8-11 the SPI EEPROM's size field.
#define ADL_XARN_CONTROL_KEPT_BITS 0x0700u
#define ADL_XARN_CONTROL_SIZE_MASK 0x0F00u
#define ADL_XARN_CONTROL_SIZE_SHIFT 8u
#define ADL_XARN_SIZE_FIELD_BIAS 6u
// Pointer words: bit 15 counts 4 KB units (2048 words) in bits 0-14.
#define ADL_XARN_POINTER_IN_UNITS 0x8000u
#define ADL_XARN_POINTER_UNITS_MASK 0x7FFFu
#define ADL_XARN_UNIT_WORDS 2048u
#define ADL_XARN_UNIT_SHIFT 12u
#define ADL_XARN_SHADOW_WORDS_XVDO 2048u
#define ADL_XARN_BANK_VALID_MASK 0x00C0u
#define ADL_XARN_BANK_VALID 0x0040u
#define ADL_XARN_FLASH_SECTION_SMALL_CODE 4u
#define ADL_XARN_FLASH_SECTION_SMALL 0x10000u
#define ADL_XARN_FLASH_SECTION_LARGE 0x20000u
#define ADL_XARN_FIRMWARE_BLOCKS_XVEU 8u
#define ADL_XARN_VERSION_TEXT_CHARACTERS 32u
#define ADL_XARN_FLASH_WRITE_FAILED_CODE (-37)
#define ADL_XARN_DEVICE_NO_SWAP_10C7 0x10C7u
#define ADL_XARN_DEVICE_NO_SWAP_10C8 0x10C8u
// Detection: the candidate size, the trial marker and the word counts of the two address widths.
#define ADL_XARN_DETECT_WORDS 0x8000u
#define ADL_XARN_TRIAL_MARKER 0xA5A5u
#define ADL_XARN_WORDS_16BIT 0x8000u
#define ADL_XARN_WORDS_8BIT 256u
#define ADL_XARN_SEMAPHORE_DELAY_WORKING 10u

// Error numbers.
#define ADL_ERROR_XARN_EEPROM_INDEX_BAD 0x200A
#define ADL_ERROR_XARN_EEPROM_IMAGE_BAD 0x200B
#define ADL_ERROR_XARN_EEPROM_WRITE_FAILURE 0x200C
#define ADL_ERROR_XARN_FLASH_IMAGE_BAD 0x2010
#define ADL_ERROR_XARN_EEPROM_SIZE_INCORRECT 0x201B
#define ADL_ERROR_XARN_NOT_SUPPORTED 0x2026
#define ADL_ERROR_XARN_EEPROM_READ_FAILED 0x2029
#define ADL_ERROR_XARN_FEATURE_NOT_ENABLED 0x0005

// Trace areas.
#define ADL_XARN_TRACE_EEPROM 0x50200u

// Present pointer or value: neither 0 nor 0xFFFF.
bool _AdlXarnIsWordPresent(uint16_t Word);
// A pointer word's offset: in 4 KB units when bit 15 is set, else the value itself (32 bits).
uint32_t _AdlXarnDecodePointerBytes(uint16_t Word);
// Writes Text as wide characters into Buffer, at most 32 with the terminator.
void _AdlXarnStoreWideText(uint16_t *Buffer, const char *Text);

// Slots.
AdlStatus _AdlXarnReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus _AdlXarnWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus _AdlXarnReadEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t Count, uint16_t *Words);
AdlStatus _AdlXarnWriteEepromBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t Count, uint16_t *Words);
AdlStatus _AdlXarnUpdateEepromChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus _AdlXarnWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                   uint16_t *Current);
AdlStatus _AdlXarnWriteSharedEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                         uint8_t SkipConfigKeep, uint16_t *Current);
AdlStatus AdlXarnWriteEepromImageKeepConfig(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count,
                                            uint8_t WriteAfterMerge, uint16_t *Current, uint32_t KindMask,
                                            void *CallerBlocks, uint16_t BlockCount);
AdlStatus _AdlXarnWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t SkipMacKeep,
                                           uint16_t *Target, uint32_t TargetCount);
AdlStatus _AdlXarnCalculateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *SizeWord);
AdlStatus _AdlXarnUpdateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t *Changed);
AdlStatus _AdlXarnVerifyEepromSizeWord(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count, uint8_t Store);
uint32_t _AdlXarnGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count);
AdlStatus _AdlXarnReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t Index, uint8_t *Address);
AdlStatus _AdlXarnWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t Index, const uint8_t *Address);
uint32_t _AdlXarnGetLanPortNumber(AdlAdapterHandle *Handle);
AdlStatus _AdlXarnGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
bool _AdlXarnIsEepromWordAPointer(AdlAdapterHandle *Handle, uint32_t Word);
AdlStatus _AdlXarnGetNvmImageId(AdlAdapterHandle *Handle, uint32_t *ImageId);
AdlStatus _AdlXarnSetNvmImageId(AdlAdapterHandle *Handle, uint32_t ImageId);

// Detection.
AdlStatus _AdlXarnGetEepromSize(AdlAdapterHandle *Handle, uint32_t *Words);
AdlStatus _AdlXarnManuallyDetectEeprom(AdlAdapterHandle *Handle);
void _AdlXarnFillEepromInfo(AdlAdapterHandle *Handle);
bool _AdlXarnAreStoredSettingsWorkable(AdlAdapterHandle *Handle);
void _AdlXarnSetEepromMode(AdlAdapterHandle *Handle, uint16_t Bits);
bool _AdlXarnDoesEepromAccessWork(AdlAdapterHandle *Handle);
void _AdlXarnDetermineEepromType(AdlAdapterHandle *Handle);
