// What the provisioning clients (keybox, HDCP receiver, tokens) share: the reply buffer of a
// client's maximum message length, wiping of key material, the error lines they print themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/texts.h"

// Overwrites key material before its buffer is given back, in a way the compiler keeps.
void WipeSecret(void *Buffer, size_t Length);
// A zeroed buffer of at least one byte, freed with free(); null when it cannot be had.
uint8_t *AllocateReplyBuffer(uint32_t Length);
// Message 84 with the number and the error's text on one line at the error level, unless the
// number is already the last error; it then becomes the last error, so main does not repeat it.
// Suffix is printed after the text (null for none); Argument fills a text that takes a name.
void ReportClientError(ToolStatus Error, const char *Argument, const char *Suffix);
// Little-endian 32-bit words inside a message.
uint32_t GetMessageWord(const uint8_t *Message, uint32_t Offset);
void PutMessageWord(uint8_t *Message, uint32_t Offset, uint32_t Value);
