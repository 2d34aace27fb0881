// Generic operations modules install instead of their own: the copy of an EEPROM image into a
// caller's word buffer, and the byte-by-byte comparison of the adapter's flash with an image.
#pragma once

#include <cstdint>

#include "src/device_i.h"

// Copies min(ImageWords, BufferWords) words, from word 0 with CopyMac set, else from word 3 (the
// buffer keeps its MAC address words).
AdlStatus _AdlGenericWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t ImageWords,
                                              uint8_t CopyMac, uint16_t *Buffer, uint32_t BufferWords);
// 0 when equal; 1 with the first differing position, error 0x2011 with the position a read
// failed at. Progress gets the share done in percent and the remainder, every 1000 bytes.
AdlStatus _AdlGenericVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t ImageSize,
                                 uint32_t *FirstMismatch, AdlProgressCallback Progress);
