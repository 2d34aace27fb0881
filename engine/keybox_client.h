// Keybox client: hands a prepared, already protected 144-byte keybox to the engine and asks
// whether one is provisioned. The tool never looks inside the keybox and never shows it.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Header of every keybox request and reply, little-endian.
struct KeyboxHeader {
  uint32_t Version;
  uint32_t Command;
  uint32_t Status;
  uint32_t Length;  // bytes after the header
};
static_assert(sizeof(KeyboxHeader) == 16, "the keybox header is 16 bytes");

inline constexpr uint32_t kKeyboxVersion = 0x10000;
inline constexpr uint32_t kKeyboxProvisionCommand = 0xA000E;
inline constexpr uint32_t kKeyboxVerifyCommand = 0xA000F;
// A reply carries its request's command with this bit set.
inline constexpr uint32_t kKeyboxReplyBit = 0x80000000;
inline constexpr uint32_t kKeyboxFileSize = 144;
inline constexpr uint32_t kKeyboxRequestSize = sizeof(KeyboxHeader) + kKeyboxFileSize;

// 0 when the engine accepted the keybox of the file.
ToolStatus ProvisionKeybox(const char *FileName);
// 0 when the engine reports a provisioned keybox, 450 when it reports none.
ToolStatus VerifyKeybox();
// Fills the 144 bytes after the header of the provision request: 435 no name, no request or the
// file does not open; 436 the file is not exactly 144 bytes long.
ToolStatus ReadKeyboxFile(const char *FileName, uint8_t *Request);
// Judgements of a reply header: 437-439 for a malformed provisioning reply, then 0 or 440-446
// by status; 447-449 for a malformed verify reply, then 0 or 450.
ToolStatus CheckProvisionReply(const KeyboxHeader *Reply);
ToolStatus CheckVerifyReply(const KeyboxHeader *Reply);
