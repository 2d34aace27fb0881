// The 40 GbE module's shadow RAM as the adapter's EEPROM: word and buffer reads through the
// controller code's NVM access, word writes through the firmware's NVM update (normal mode) or
// straight through GLNVM_SRCTL (blank mode), the software checksum in word 0x3F, whole-image
// writes that keep the device's pointer words and MAC addresses, and the pointer-word test.
//
// Blank-mode write: GLNVM_SRCTL 0xB6110 bit 31 done, bit 30 start, bit 29 write, bits 14-28
// the word address; the word to write goes into bits 0-15 of 0xB6114 first.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_i.h"

#define ADL_QUARV_SR_POINTER_WORDS 29u
#define ADL_QUARV_SR_MAC_POINTER_WORDS 3u
#define ADL_QUARV_SR_MAC_WORDS 3u
#define ADL_QUARV_SR_CHECKSUM_WORD 0x3Fu
#define ADL_QUARV_SR_WRITE 0x20000000u
#define ADL_QUARV_SR_ADDRESS_MASK 0x1FFFC000u
#define ADL_QUARV_SR_WRITE_POLL_US 10u
#define ADL_QUARV_SR_WRITE_LIMIT_US 5000u
#define ADL_QUARV_SR_NO_POINTER 0xFFFFu

// Errors of the shadow-RAM code (severity 3, component 10).
#define ADL_QUARV_ERROR_EEPROM_IMAGE_BAD 0x200B
#define ADL_QUARV_ERROR_EEPROM_WRITE 0x200C
#define ADL_QUARV_ERROR_EEPROM_READ 0x2029
#define ADL_QUARV_ERROR_READ_ONLY_WORD 0x203E

// Trace areas.
#define ADL_QUARV_TRACE_SR_ENTRY 0x50000u
#define ADL_QUARV_TRACE_SR 0x40000u

// The word lists, in the order the images are walked.
extern const uint16_t AdlQuarvShadowRamPointerWords[ADL_QUARV_SR_POINTER_WORDS];
extern const uint16_t AdlQuarvShadowRamMacPointerWords[ADL_QUARV_SR_MAC_POINTER_WORDS];

// Fills the EEPROM slots (InitFlags 0x20000000).
void _AdlQuarvSetupShadowRamOperations(AdlAdapterHandle *Handle, uint32_t InitFlags);

AdlStatus _AdlQuarvGetShadowRamSize(AdlAdapterHandle *Handle, uint32_t *Size);
AdlStatus _AdlQuarvReadShadowRam16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t *Value);
AdlStatus _AdlQuarvReadShadowRamBuffer16(AdlAdapterHandle *Handle, uint32_t FirstWord, uint32_t WordCount,
                                         uint16_t *Words);
AdlStatus _AdlQuarvWriteShadowRam16(AdlAdapterHandle *Handle, uint32_t Word, uint16_t Value);
AdlStatus _AdlQuarvUpdateShadowRamSwChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvCalculateShadowRamSwChecksum(AdlAdapterHandle *Handle, uint16_t *Checksum);
AdlStatus _AdlQuarvVerifyShadowRamSwChecksum(AdlAdapterHandle *Handle);
AdlStatus _AdlQuarvWriteShadowRamImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount, uint8_t Flag,
                                       uint16_t *Compare);
AdlStatus _AdlQuarvWriteSharedShadowRamImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                             uint8_t Flag, uint8_t KeepPointers, uint16_t *Compare);
AdlStatus _AdlQuarvWriteShadowRamImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                               uint8_t KeepMac, uint16_t *Buffer, uint32_t BufferWordCount);
bool _AdlQuarvIsShadowRamWordAPointer(AdlAdapterHandle *Handle, uint32_t Word);
AdlStatus _AdlQuarvEvaluateShadowRamManageabilityCrcs(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount,
                                                      uint8_t Fix);
// Word counts: a MAC block or pointer word outside the image's words is left alone.
AdlStatus _AdlQuarvWriteMacAddressToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
AdlStatus _AdlQuarvWritePointersToImage(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t WordCount);
