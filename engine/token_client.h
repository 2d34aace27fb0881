// Token and part-id client: stores a token in the engine, deletes it, and saves the chipset's part
// id to a file. Token bytes are passed unchanged and never shown.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// The 32-bit header word of every message: version bits 0-1, kind bits 2-4, command bits 8-15,
// payload length in 4-byte units (rounded up) bits 16-27, response flag bit 31.
inline constexpr uint32_t kTokenHeaderVersion = 1;
inline constexpr uint32_t kTokenHeaderKind = 1;
inline constexpr uint32_t kTokenKindShift = 2;
inline constexpr uint32_t kTokenCommandShift = 8;
inline constexpr uint32_t kTokenLengthShift = 16;
inline constexpr uint32_t kTokenLengthMask = 0xFFF;
inline constexpr uint32_t kTokenResponseFlag = 0x80000000;
inline constexpr uint32_t kTokenGetPartIdCommand = 0x10;
inline constexpr uint32_t kTokenWriteCommand = 0x15;
inline constexpr uint32_t kTokenDeleteCommand = 0x16;
inline constexpr uint32_t kTokenHeaderSize = 4;
// The largest token sent; bytes of a longer file beyond it are not sent.
inline constexpr uint32_t kMaxTokenSize = 9000;

// Offsets of the get-part-id reply and its size.
inline constexpr uint32_t kPartIdStatusOffset = 4;
inline constexpr uint32_t kPartIdFlagsOffset = 8;
inline constexpr uint32_t kPartIdCountOffset = 20;
inline constexpr uint32_t kPartIdLpcDidOffset = 24;
inline constexpr uint32_t kPartIdOffset = 28;
inline constexpr uint32_t kPartIdWords = 4;
inline constexpr uint32_t kPartIdReplySize = kPartIdOffset + 4 * kPartIdWords;
inline constexpr uint32_t kPartIdPreproductionFlag = 1;

// The header word for a command with Payload bytes behind it.
uint32_t TokenMessageHeader(uint32_t Command, uint32_t Payload);

ToolStatus GetPartIdToFile(const char *FileName);
ToolStatus WriteToken(const char *FileName);
ToolStatus EraseToken();
