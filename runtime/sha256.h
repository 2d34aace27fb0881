// SHA-256 over a caller-provided context (streaming and one-shot), and the small byte routines
// that live beside it.
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// The context is 112 bytes at the first 8-byte boundary inside the caller's buffer, so a caller
// provides this many bytes: the context plus up to 7 bytes of alignment slack.
inline constexpr uint32_t kSha256ContextBufferSize = 119;
inline constexpr uint32_t kSha256DigestSize = 32;
inline constexpr uint32_t kSha256BlockSize = 64;
inline constexpr uint32_t kSha256ContextTag = 0x53485332;

struct Sha256Context {
  uint32_t Tag;
  uint32_t BlockFill;
  uint64_t BitCount;
  uint8_t Block[kSha256BlockSize];
  uint32_t State[8];
};
static_assert(sizeof(Sha256Context) == 112, "context layout is fixed");

// Gives the buffer size a caller must provide; returns 0.
ToolStatus Sha256ContextSize(uint32_t *Size);
ToolStatus Sha256Init(void *ContextBuffer);
ToolStatus Sha256Update(const void *Data, uint32_t Length, void *ContextBuffer);
// Writes the digest and resets the context for a new message.
ToolStatus Sha256Final(uint8_t *Digest, void *ContextBuffer);
ToolStatus Sha256Digest(const void *Data, uint32_t Length, uint8_t *Digest);
ToolStatus Sha256CopyContext(const void *SourceBuffer, void *DestinationBuffer);
void Sha256ResetState(Sha256Context *Context);
// Length is a multiple of 64.
void Sha256ProcessBlocks(uint8_t *BlockBuffer, uint32_t *State, const uint8_t *Data, uint64_t Length);
void Sha256Transform(const uint8_t *Block, uint32_t *State);

void CopyBytes(const void *Source, void *Destination, uint64_t Count);
void FillBytes(uint8_t Value, void *Buffer, uint64_t Count);
// Copy Count bytes, then fill the destination with the fill byte up to 8, 16, 24 or 32 bytes.
void PadBuffer8(uint8_t Fill, const void *Source, void *Destination, uint32_t Count);
void PadBuffer16(uint8_t Fill, const void *Source, void *Destination, uint32_t Count);
void PadBuffer24(uint8_t Fill, const void *Source, void *Destination, uint32_t Count);
void PadBuffer32(uint8_t Fill, const void *Source, void *Destination, uint32_t Count);
uint32_t XorBuffers(const void *A, const void *B, void *Destination, uint32_t Count);
// 1 when equal, else 0.
int32_t CompareBytes(const void *A, const void *B, uint32_t Count);
// 1 when the OR of the bytes equals the value, else 0.
int32_t OrBytesEquals(uint8_t Value, const void *Data, uint32_t Count);
