// The gigabit module's EEPROM support: what memory holds the adapter's configuration words (none,
// a Microwire or SPI serial EEPROM, or words the controller code keeps in flash), its address
// width and word count, and word access (gavra_eeprom.cpp); the size word and whole-image writes
// that keep the board's own words (gavra_eeprom_image.cpp); checksums, manageability CRCs, MAC
// addresses, the LAN port, version texts and the NVM image identifier (gavra_eeprom_words.cpp).
// Nothing here runs on a handle opened without InitFlags 0x20000000: its EEPROM has 0 words.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"
#include "platform/adl_status.h"

struct AdlAdapterHandle;

// NVM control register (EECD) bits.
#define ADL_GAVRA_EECD_PRESENT 0x00000100u       // an EEPROM is fitted and valid; on type 20 word 0x12 locked
#define ADL_GAVRA_EECD_SIZE_CHECK 0x00002000u    // the size word is checked
#define ADL_GAVRA_EECD_ADDRESS_8BIT 0x00008000u  // with bit 16 clear: 8-bit SPI addresses
#define ADL_GAVRA_EECD_ADDRESS_16BIT 0x00010000u  // with bit 15 clear: 16-bit SPI addresses
#define ADL_GAVRA_EECD_ADDRESS_WIDTH (ADL_GAVRA_EECD_ADDRESS_8BIT | ADL_GAVRA_EECD_ADDRESS_16BIT)
#define ADL_GAVRA_EECD_WORD_ACCESS 0x00040000u   // set before word accesses of types 65-67
#define ADL_GAVRA_EECD_SECTOR_VALID 0x00100000u  // cleared before image writes of flash-backed 30/31

// EEPROM words the module interprets.
#define ADL_GAVRA_WORD_VERSION 0x05u
#define ADL_GAVRA_WORD_SIZE 0x12u
#define ADL_GAVRA_WORD_SIZE_TYPE30 0x0Fu  // the size field of types 30 and 31
#define ADL_GAVRA_WORD_CHECKSUM 0x3Fu
#define ADL_GAVRA_CHECKSUM_SUM 0xBABAu
#define ADL_GAVRA_MAC_WORDS 3u

// The version texts are wide characters, at most this many with the terminator.
#define ADL_GAVRA_VERSION_TEXT_CHARACTERS 32u

// EEPROM error numbers (severity 3, component 10).
#define ADL_GAVRA_ERROR_TIMEOUT 0x0004
#define ADL_GAVRA_ERROR_EEPROM_INDEX 0x200A
#define ADL_GAVRA_ERROR_EEPROM_IMAGE 0x200B
#define ADL_GAVRA_ERROR_EEPROM_WRITE 0x200C
#define ADL_GAVRA_ERROR_EEPROM_SIZE 0x201B
#define ADL_GAVRA_ERROR_SIZE_WRITE 0x201D
#define ADL_GAVRA_ERROR_NOT_SUPPORTED 0x2026
#define ADL_GAVRA_ERROR_MERGE 0x2037

// Access modes detection tries.
enum AdlGavraEepromMode : uint32_t { ADL_GAVRA_EEPROM_MICROWIRE, ADL_GAVRA_EEPROM_SPI };

// ---- Detection, size and word access ----------------------------------------------------------
AdlStatus _AdlGavraGetEepromSize(AdlAdapterHandle *Handle, uint32_t *SizeInWords);
AdlStatus _AdlGavraManuallyDetectEeprom(AdlAdapterHandle *Handle);
bool _AdlGavraIsEepromPresent(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraReadEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus _AdlGavraWriteEeprom16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus _AdlGavraCalculateEepromChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus _AdlGavraValidateEepromChecksum(AdlAdapterHandle *Handle);

void _AdlGavraDetectAndIdEeprom(AdlAdapterHandle *Handle, bool SkipStoredSettings);
void _AdlGavraCopyNvmSettingsToHandle(AdlAdapterHandle *Handle);
bool _AdlGavraAreStoredSettingsWorkable(AdlAdapterHandle *Handle);
void _AdlGavraDetermineEepromType(AdlAdapterHandle *Handle);
void _AdlGavraSetEepromAccessMode(AdlAdapterHandle *Handle, AdlGavraEepromMode Mode, uint16_t AddressBits);
bool _AdlGavraDoesEepromAccessWork(AdlAdapterHandle *Handle);
void _AdlGavraDetectSpiEepromSize(AdlAdapterHandle *Handle);
bool _AdlGavraIsEepromChecksumGood(AdlAdapterHandle *Handle);
bool _AdlGavraIsEepromValid(AdlAdapterHandle *Handle);
void _AdlGavraReloadEeprom(AdlAdapterHandle *Handle);
// Settles the SPI address width of EECD bits 15-16 to the width detection chose (types 30-40
// and 60 and up); before detection has chosen a width it changes nothing.
AdlStatus _AdlGavraFixEecdAddressWidth(AdlAdapterHandle *Handle);
// A word through the EEPROM read register; no slot uses it.
AdlStatus _AdlGavraReadEepromByRegister(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);

// ---- Size word and image writes -----------------------------------------------------------------
AdlStatus _AdlGavraComputeEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                         uint16_t *SizeWord);
AdlStatus _AdlGavraCalculateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *SizeWord);
AdlStatus _AdlGavraUpdateEepromSizeWord(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                        uint8_t *Changed);
AdlStatus _AdlGavraVerifyEepromSizeWord(AdlAdapterHandle *Handle);
// The size-word slots of the types whose size word the module does not keep: 0, nothing done.
AdlStatus _AdlGavraCalculateEepromSizeWordStub(AdlAdapterHandle *Handle, uint16_t *SizeWord);
AdlStatus _AdlGavraUpdateEepromSizeWordStub(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                            uint8_t *Changed);
AdlStatus _AdlGavraVerifyEepromSizeWordStub(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraWriteSizeWordWithFirmwarePatch(AdlAdapterHandle *Handle, uint16_t Value, uint32_t WordCount);
AdlStatus _AdlGavraEraseEeprom(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraWriteEepromImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t WriteImageMac,
                                    uint16_t *CurrentWords);
AdlStatus _AdlGavraWriteEepromImagePlain(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                         uint8_t WriteImageMac, uint16_t *CurrentWords);
// Blocks: gavra_protected_block records (the caller's list, or null for the controller code's table).
AdlStatus AdlGavraWriteEepromImageKeepConfig(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                             uint8_t WriteAfter, uint16_t *CurrentWords, uint32_t Categories,
                                             void *Blocks, uint16_t BlockCount);
AdlStatus _AdlGavraWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                            uint8_t WriteImageMac, uint16_t *Buffer, uint32_t BufferWords);
void _AdlGavraCopyMacBlocksToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
void _AdlGavraClearAltMacBlocksInImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
void _AdlGavraClearAltMacBlocks(AdlAdapterHandle *Handle);

// ---- Checksums, MAC addresses, LAN port, version texts ------------------------------------------
AdlStatus _AdlGavraUpdateEepromChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraEvaluateManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Store);
uint32_t _AdlGavraGetManageabilityCrcType(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
uint32_t _AdlGavraGetLanPortNumber(AdlAdapterHandle *Handle);
AdlStatus _AdlGavraReadMacAddressFromEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress);
AdlStatus _AdlGavraWriteMacAddressToEeprom(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress);
AdlStatus _AdlGavraReadPortMacAddress(AdlAdapterHandle *Handle, uint32_t AddressIndex, uint8_t *MacAddress);
AdlStatus _AdlGavraWritePortMacAddress(AdlAdapterHandle *Handle, uint32_t AddressIndex, const uint8_t *MacAddress);
// Text: ADL_GAVRA_VERSION_TEXT_CHARACTERS wide characters.
AdlStatus _AdlGavraGetEepromVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus _AdlGavraGetOptionRomVersionString(AdlAdapterHandle *Handle, uint16_t *Text);
AdlStatus _AdlGavraGetNvmImageId(AdlAdapterHandle *Handle, uint32_t *ImageId);
AdlStatus _AdlGavraSetNvmImageId(AdlAdapterHandle *Handle, uint32_t ImageId);

// The MAC blocks of the adapter's ports: how many, and where block n starts.
uint32_t _AdlGavraMacBlockCount(uint32_t Type);
uint32_t _AdlGavraMacBlockWord(uint32_t Block);
