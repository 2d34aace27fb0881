// SHA-256 as FIPS 180-4 defines it, with the context kept in a caller's buffer.
#include "runtime/sha256.h"

namespace {

// Starting hash words. Sha256ResetState copies them into State for every new message, including
// after Sha256Final.
constexpr uint32_t kInitialState[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                       0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// One constant per round, added in round t of Sha256Transform together with the schedule word
// W[t].
constexpr uint32_t kRoundConstants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// Must stay a power of two, because AlignedContext rounds up by adding 7 and clearing the low
// three bits.
constexpr uint32_t kContextAlignment = 8;

// Count must be 1 to 31, since a left shift by 32 is undefined. The callers pass only fixed counts
// from 2 to 25.
inline uint32_t RotateRight(uint32_t Value, uint32_t Count) { return (Value >> Count) | (Value << (32 - Count)); }

// Reads the most significant byte first, so {0x01, 0x02, 0x03, 0x04} gives 0x01020304 on any host.
// Reading byte by byte also needs no alignment.
inline uint32_t LoadBigEndian32(const uint8_t *Bytes) {
  return (static_cast<uint32_t>(Bytes[0]) << 24) | (static_cast<uint32_t>(Bytes[1]) << 16) |
         (static_cast<uint32_t>(Bytes[2]) << 8) | Bytes[3];
}

inline void StoreBigEndian32(uint8_t *Bytes, uint32_t Value) {
  Bytes[0] = static_cast<uint8_t>(Value >> 24);
  Bytes[1] = static_cast<uint8_t>(Value >> 16);
  Bytes[2] = static_cast<uint8_t>(Value >> 8);
  Bytes[3] = static_cast<uint8_t>(Value);
}

// The context lives at the first 8-byte boundary inside the caller's buffer, whatever the
// buffer's own alignment: callers hand in plain byte arrays.
Sha256Context *AlignedContext(void *Buffer) {
  // A buffer at 0x1003 gives (0x1003 + 7) & ~7 = 0x1008, five bytes in, and an aligned buffer is
  // used as is. The 7 spare bytes in kSha256ContextBufferSize cover the largest shift.
  const uintptr_t Address = reinterpret_cast<uintptr_t>(Buffer);
  return reinterpret_cast<Sha256Context *>((Address + kContextAlignment - 1) & ~uintptr_t{kContextAlignment - 1});
}

const Sha256Context *AlignedContext(const void *Buffer) { return AlignedContext(const_cast<void *>(Buffer)); }

}  // namespace

ToolStatus Sha256ContextSize(uint32_t *Size) {
  if (Size != nullptr) *Size = kSha256ContextBufferSize;
  return 0;
}

void Sha256ResetState(Sha256Context *Context) {
  for (int i = 0; i < 8; ++i) Context->State[i] = kInitialState[i];
  // Tag is left alone, so a context that Sha256Final resets keeps its tag and can take a new
  // message at once.
  Context->BlockFill = 0;
  Context->BitCount = 0;
}

ToolStatus Sha256Init(void *ContextBuffer) {
  Sha256Context *Context = AlignedContext(ContextBuffer);
  // Init must come before the first Sha256Update on a fresh buffer. Only here are the tag, the
  // state words and the counters all set.
  Context->Tag = kSha256ContextTag;
  Sha256ResetState(Context);
  return 0;
}

void Sha256Transform(const uint8_t *Block, uint32_t *State) {
  uint32_t W[64];
  // The first 16 schedule words are the block's big-endian words. The other 48 are mixed from
  // earlier words with the two small sigma functions.
  for (int t = 0; t < 16; ++t) W[t] = LoadBigEndian32(Block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const uint32_t S0 = RotateRight(W[t - 15], 7) ^ RotateRight(W[t - 15], 18) ^ (W[t - 15] >> 3);
    const uint32_t S1 = RotateRight(W[t - 2], 17) ^ RotateRight(W[t - 2], 19) ^ (W[t - 2] >> 10);
    W[t] = W[t - 16] + S0 + W[t - 7] + S1;
  }
  // These are working copies. The original words are added back after round 63, so State
  // accumulates from block to block.
  uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
  uint32_t E = State[4], F = State[5], G = State[6], H = State[7];
  // The compiler unrolls this fixed-count loop; written as a loop it stays readable.
#pragma GCC unroll 64
  for (int t = 0; t < 64; ++t) {
    const uint32_t Sum1 = RotateRight(E, 6) ^ RotateRight(E, 11) ^ RotateRight(E, 25);
    const uint32_t Choose = (E & F) ^ (~E & G);
    const uint32_t T1 = H + Sum1 + Choose + kRoundConstants[t] + W[t];
    const uint32_t Sum0 = RotateRight(A, 2) ^ RotateRight(A, 13) ^ RotateRight(A, 22);
    const uint32_t Majority = (A & B) ^ (A & C) ^ (B & C);
    const uint32_t T2 = Sum0 + Majority;
    H = G;
    G = F;
    F = E;
    E = D + T1;
    D = C;
    C = B;
    B = A;
    A = T1 + T2;
  }
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
  State[4] += E;
  State[5] += F;
  State[6] += G;
  State[7] += H;
}

void Sha256ProcessBlocks(uint8_t *BlockBuffer, uint32_t *State, const uint8_t *Data, uint64_t Length) {
  // Alignment is judged once for the whole input. Data aligned to 4 bytes is transformed in place;
  // otherwise each block is first copied into BlockBuffer.
  const bool Aligned = (reinterpret_cast<uintptr_t>(Data) & 3) == 0;
  // At + 64 <= Length stops before any trailing partial block. Callers pass a multiple of 64, so
  // 128 bytes give two transforms.
  for (uint64_t At = 0; At + kSha256BlockSize <= Length; At += kSha256BlockSize) {
    if (Aligned) {
      Sha256Transform(Data + At, State);
    } else {
      // BlockBuffer is the context's own Block. Sha256Update calls this only while BlockFill is 0,
      // so no buffered bytes are overwritten.
      CopyBytes(Data + At, BlockBuffer, kSha256BlockSize);
      Sha256Transform(BlockBuffer, State);
    }
  }
}

ToolStatus Sha256Update(const void *Data, uint32_t Length, void *ContextBuffer) {
  if (Length == 0) return 0;
  Sha256Context *Context = AlignedContext(ContextBuffer);
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  // Bits are counted before the input is split, so 150 bytes add 1200. The 64-bit count holds the
  // totals of many 32-bit-length calls.
  Context->BitCount += static_cast<uint64_t>(Length) * 8;
  // A partly filled block is topped up first. Example: with 10 bytes buffered and 150 arriving, 54
  // bytes complete the block, it is transformed, and 96 bytes remain.
  if (Context->BlockFill != 0) {
    uint32_t Take = kSha256BlockSize - Context->BlockFill;
    if (Take > Length) Take = Length;
    CopyBytes(Bytes, Context->Block + Context->BlockFill, Take);
    Context->BlockFill += Take;
    Bytes += Take;
    Length -= Take;
    if (Context->BlockFill == kSha256BlockSize) {
      Sha256Transform(Context->Block, Context->State);
      Context->BlockFill = 0;
    }
  }
  // This rounds down to whole blocks: of 96 remaining bytes, 64 are hashed directly and 32 are
  // buffered below. If the top-up did not complete its block, Length is already 0 here.
  const uint32_t Whole = Length & ~(kSha256BlockSize - 1);
  if (Whole != 0) {
    Sha256ProcessBlocks(Context->Block, Context->State, Bytes, Whole);
    Bytes += Whole;
    Length -= Whole;
  }
  if (Length != 0) {
    // Whenever Length is nonzero, BlockFill is 0, so the tail starts at the front of Block and
    // stays under 64 bytes.
    CopyBytes(Bytes, Context->Block + Context->BlockFill, Length);
    Context->BlockFill += Length;
  }
  return 0;
}

ToolStatus Sha256Final(uint8_t *Digest, void *ContextBuffer) {
  constexpr uint32_t kLengthFieldAt = kSha256BlockSize - 8;
  Sha256Context *Context = AlignedContext(ContextBuffer);
  // The fill is below 64 between calls; the mask keeps a damaged context inside its block.
  const uint32_t Fill = Context->BlockFill & (kSha256BlockSize - 1);
  // Zeroes the rest of the block, then places the 0x80 marker right after the message bytes.
  FillBytes(0, Context->Block + Fill, kSha256BlockSize - Fill);
  Context->Block[Fill] = 0x80;
  // With 56 or more bytes buffered, the marker leaves no room for the 8-byte length. That block is
  // hashed and a fresh zero block carries the length. So Fill 55 needs one final block and Fill 56
  // needs two.
  if (Fill >= kLengthFieldAt) {
    Sha256Transform(Context->Block, Context->State);
    FillBytes(0, Context->Block, kSha256BlockSize);
  }
  // The bit count fills the last 8 bytes with the high word first, which makes the whole field
  // big-endian.
  StoreBigEndian32(Context->Block + kLengthFieldAt, static_cast<uint32_t>(Context->BitCount >> 32));
  StoreBigEndian32(Context->Block + kLengthFieldAt + 4, static_cast<uint32_t>(Context->BitCount));
  Sha256Transform(Context->Block, Context->State);
  for (int i = 0; i < 8; ++i) StoreBigEndian32(Digest + 4 * i, Context->State[i]);
  Sha256ResetState(Context);
  return 0;
}

ToolStatus Sha256Digest(const void *Data, uint32_t Length, uint8_t *Digest) {
  uint8_t ContextBuffer[kSha256ContextBufferSize];
  Sha256Init(ContextBuffer);
  // For Length 0 only the padding block is hashed.
  if (Length != 0) Sha256Update(Data, Length, ContextBuffer);
  Sha256Final(Digest, ContextBuffer);
  return 0;
}

ToolStatus Sha256CopyContext(const void *SourceBuffer, void *DestinationBuffer) {
  // Copies 112 bytes between the two aligned positions, so the buffers may sit at different
  // offsets from an 8-byte boundary. Each copy can then be continued on its own.
  CopyBytes(AlignedContext(SourceBuffer), AlignedContext(DestinationBuffer), sizeof(Sha256Context));
  return 0;
}

void CopyBytes(const void *Source, void *Destination, uint64_t Count) {
  const uint8_t *From = static_cast<const uint8_t *>(Source);
  uint8_t *To = static_cast<uint8_t *>(Destination);
  for (uint64_t i = 0; i < Count; ++i) To[i] = From[i];
}

void FillBytes(uint8_t Value, void *Buffer, uint64_t Count) {
  uint8_t *To = static_cast<uint8_t *>(Buffer);
  for (uint64_t i = 0; i < Count; ++i) To[i] = Value;
}

namespace {
// Copies Count bytes, then fills up to Width. Width 16 with Count 5 writes 5 copied bytes and 11
// fill bytes. A Count of Width or more copies Count bytes and fills nothing.
void PadBuffer(uint32_t Width, uint8_t Fill, const void *Source, void *Destination, uint32_t Count) {
  CopyBytes(Source, Destination, Count);
  if (Count < Width) FillBytes(Fill, static_cast<uint8_t *>(Destination) + Count, Width - Count);
}
}  // namespace

void PadBuffer8(uint8_t Fill, const void *Source, void *Destination, uint32_t Count) {
  PadBuffer(8, Fill, Source, Destination, Count);
}
void PadBuffer16(uint8_t Fill, const void *Source, void *Destination, uint32_t Count) {
  PadBuffer(16, Fill, Source, Destination, Count);
}
void PadBuffer24(uint8_t Fill, const void *Source, void *Destination, uint32_t Count) {
  PadBuffer(24, Fill, Source, Destination, Count);
}
void PadBuffer32(uint8_t Fill, const void *Source, void *Destination, uint32_t Count) {
  PadBuffer(32, Fill, Source, Destination, Count);
}

uint32_t XorBuffers(const void *A, const void *B, void *Destination, uint32_t Count) {
  const uint8_t *X = static_cast<const uint8_t *>(A);
  const uint8_t *Y = static_cast<const uint8_t *>(B);
  uint8_t *To = static_cast<uint8_t *>(Destination);
  for (uint32_t i = 0; i < Count; ++i) To[i] = X[i] ^ Y[i];
  return Count;
}

// Stops at the first differing byte. Count 0 gives 1.
int32_t CompareBytes(const void *A, const void *B, uint32_t Count) {
  const uint8_t *X = static_cast<const uint8_t *>(A);
  const uint8_t *Y = static_cast<const uint8_t *>(B);
  for (uint32_t i = 0; i < Count; ++i) {
    if (X[i] != Y[i]) return 0;
  }
  return 1;
}

// All bytes are ORed before the compare, so with Value 0 the result is 1 only when every byte is
// zero: {0, 0, 0} gives 1 and {0, 4, 0} gives 0. Count 0 leaves OR at 0.
int32_t OrBytesEquals(uint8_t Value, const void *Data, uint32_t Count) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  uint8_t Or = 0;
  for (uint32_t i = 0; i < Count; ++i) Or |= Bytes[i];
  return Or == Value ? 1 : 0;
}
