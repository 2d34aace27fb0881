/*
 * Helpers shared by the engine clients: byte-wise wiping, a reply buffer that is never zero-sized,
 * little-endian word access at byte offsets inside a message, and an error report that prints once
 * per error. ReportClientError and the caller's own final report share GlobalContext.LastError,
 * which is how a repeat is suppressed.
 */
#include "engine/provisioning_common.h"

#include <cstdlib>
#include <cstring>

#include "flash/global_context.h"
#include "runtime/console.h"
#include "runtime/strings.h"

void WipeSecret(void *Buffer, size_t Length) {
  // A null buffer is ignored and a zero length writes nothing; each byte is stored through a
  // volatile pointer.
  if (Buffer == nullptr) return;
  volatile uint8_t *Bytes = static_cast<volatile uint8_t *>(Buffer);
  for (size_t Index = 0; Index < Length; ++Index) Bytes[Index] = 0;
}

uint8_t *AllocateReplyBuffer(uint32_t Length) {
  // A zero length is turned into one byte, so calloc is never asked for zero bytes and a non-null
  // result is always writable.
  return static_cast<uint8_t *>(calloc(Length == 0 ? 1 : Length, 1));
}

void ReportClientError(ToolStatus Error, const char *Argument, const char *Suffix) {
  // The same error already printed, for example by a nested call, prints nothing a second time.
  if (Error == GlobalContext.LastError) return;
  constexpr size_t kTextSize = 512;
  char Text[kTextSize];
  const char *Format = GetErrorText(Error);
  // The text is formatted only when there is an argument and the format takes "%s"; otherwise, or
  // when formatting fails, the unformatted text is copied, at most 511 characters.
  if (Argument == nullptr || strstr(Format, "%s") == nullptr ||
      FormatString(Text, sizeof Text, sizeof Text, Format, Argument) != 0) {
    (void)SafeStrNCopy(Text, sizeof Text, Format, sizeof Text - 1);
  }
  PrintWithLevel(kPrintError, GetMessageText(84), static_cast<int>(Error));
  PrintWithLevel(kPrintError, "%s%s\n", Text, Suffix == nullptr ? "" : Suffix);
  // Recorded only after both lines are printed, which is what the check at the top compares
  // against.
  GlobalContext.LastError = Error;
}

uint32_t GetMessageWord(const uint8_t *Message, uint32_t Offset) {
  // The caller must hold Offset + 4 bytes; for example the bytes 48 00 00 04 read as 0x04000048.
  return static_cast<uint32_t>(Message[Offset]) | static_cast<uint32_t>(Message[Offset + 1]) << 8 |
         static_cast<uint32_t>(Message[Offset + 2]) << 16 | static_cast<uint32_t>(Message[Offset + 3]) << 24;
}

void PutMessageWord(uint8_t *Message, uint32_t Offset, uint32_t Value) {
  // The lowest byte is stored first, so 0x04000048 is written as 48 00 00 04.
  for (uint32_t Index = 0; Index < 4; ++Index) Message[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
}
