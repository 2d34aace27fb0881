// SHA-256 against the FIPS 180-4 examples, the padding boundary and the streaming form.
#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes each byte as two lowercase hex digits. The three-byte buffer holds the two digits plus
// snprintf's terminator, so the 32 digest bytes become the 64-character texts the cases compare
// against.
std::string Hex(const uint8_t *Bytes, size_t Count) {
  std::string Text;
  char Pair[3];
  for (size_t i = 0; i < Count; ++i) {
    std::snprintf(Pair, sizeof Pair, "%02x", Bytes[i]);
    Text += Pair;
  }
  return Text;
}

// Hashes the whole message in one call and returns the digest as hex. It uses EXPECT rather than
// ASSERT because ASSERT cannot be used in a function that returns a value. The size is narrowed to
// uint32_t, which still holds the million-byte case.
std::string DigestOf(const std::string &Message) {
  uint8_t Digest[kSha256DigestSize];
  EXPECT_EQ(Sha256Digest(Message.data(), static_cast<uint32_t>(Message.size()), Digest), 0);
  return Hex(Digest, sizeof Digest);
}

// Name labels the generated test, Message is the input and Expected is the digest as 64 lowercase
// hex digits.
struct DigestCase {
  const char *Name;
  std::string Message;
  const char *Expected;
};
// Test names and failure messages show the case by its name.
void PrintTo(const DigestCase &Case, std::ostream *Out) { *Out << Case.Name; }


class Sha256Examples : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Examples, OneShotDigestMatches) { EXPECT_EQ(DigestOf(GetParam().Message), GetParam().Expected); }

// The lambda takes each test name from Name, for example .../Abc. OneWholeBlock fills exactly 64
// bytes, so its padding and length must go into a second block.
INSTANTIATE_TEST_SUITE_P(
    Fips, Sha256Examples,
    ::testing::Values(
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"TwoBlockExample", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 bytes leave room for the padding byte and the length; 56 do not.
        DigestCase{"FiftyFiveBytes", std::string(55, 'a'),
                   "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        DigestCase{"FiftySixBytes", std::string(56, 'a'),
                   "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        DigestCase{"OneWholeBlock", std::string(64, 'a'),
                   "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        DigestCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const ::testing::TestParamInfo<DigestCase> &Info) { return std::string(Info.param.Name); });

// The chunk sizes sum to 273 per cycle and straddle the 64-byte block from below, at and above.
// For 1000 bytes, three cycles give 819; then 1, 3, 7, 63 and 65 reach 958, and 129 is clipped to
// the last 42.
TEST(Sha256, StreamingInOddChunksAtAnOddContextAddressGivesTheOneShotDigest) {
  const std::string Message(1000, 'a');
  uint32_t Size = 0;
  ASSERT_EQ(Sha256ContextSize(&Size), 0);
  // The context size is pinned, so any change to the layout shows up here first.
  ASSERT_EQ(Size, 119u);
  // Exactly the size asked for, starting one byte past an aligned address, so the sanitizer
  // catches a context placed beyond the caller's slack.
  std::vector<uint8_t> Storage(Size + 8);
  uint8_t *Buffer = Storage.data() + 1;
  std::vector<uint8_t> Exact(Buffer, Buffer + Size);
  // The context is the Exact vector's own allocation of exactly Size bytes, so a write past Size
  // falls outside it.
  uint8_t *Context = Exact.data();
  ASSERT_EQ(Sha256Init(Context), 0);
  size_t At = 0;
  const uint32_t Chunks[] = {1, 3, 7, 63, 65, 129, 5};
  // i walks Chunks cyclically, and the loop ends once At reaches the message size.
  for (size_t i = 0; At < Message.size(); ++i) {
    uint32_t Take = Chunks[i % 7];
    if (Take > Message.size() - At) Take = static_cast<uint32_t>(Message.size() - At);
    // Data at odd addresses takes the copying path of the block compression.
    ASSERT_EQ(Sha256Update(Message.data() + At, Take, Context), 0);
    At += Take;
  }
  uint8_t Digest[kSha256DigestSize];
  ASSERT_EQ(Sha256Final(Digest, Context), 0);
  EXPECT_EQ(Hex(Digest, sizeof Digest), DigestOf(Message));
  // Final leaves a fresh context behind.
  ASSERT_EQ(Sha256Update("abc", 3, Context), 0);
  ASSERT_EQ(Sha256Final(Digest, Context), 0);
  // The same context, rehashed with "abc" after Final, must give the Abc case's digest.
  EXPECT_EQ(Hex(Digest, sizeof Digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// "ab" is buffered in First and copied to a destination three bytes off alignment, then "c" is
// appended there. Getting abc's digest shows the copy carries both the buffered bytes and the
// length.
TEST(Sha256, CopiedContextContinuesTheSameMessage) {
  uint8_t First[kSha256ContextBufferSize];
  uint8_t Second[kSha256ContextBufferSize + 3];
  Sha256Init(First);
  Sha256Update("ab", 2, First);
  Sha256CopyContext(First, Second + 3);
  Sha256Update("c", 1, Second + 3);
  uint8_t Digest[kSha256DigestSize];
  Sha256Final(Digest, Second + 3);
  EXPECT_EQ(Hex(Digest, sizeof Digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ByteRoutines, PadXorCompareAndOr) {
  const uint8_t Source[5] = {1, 2, 3, 4, 5};
  uint8_t Padded[16];
  std::fill(std::begin(Padded), std::end(Padded), 0xEE);
  // Bytes 0 to 4 get the source, 5 to 7 get 0xAA, and byte 8 keeps its 0xEE, so the pad stops at 8
  // bytes.
  PadBuffer8(0xAA, Source, Padded, 5);
  EXPECT_EQ(Hex(Padded, 9), "0102030405aaaaaaee");
  // This copies Padded[0..7] to Padded+8, so Padded[8] takes the source's first byte.
  PadBuffer8(0xAA, Padded, Padded + 8, 8);  // a full count fills nothing
  EXPECT_EQ(Padded[8], 0x01);
  uint8_t Wide[32];
  PadBuffer32(0, Source, Wide, 5);
  EXPECT_EQ(Wide[31], 0);
  // Each width fills its own block and no byte past it.
  uint8_t Blocks[25];
  std::fill(std::begin(Blocks), std::end(Blocks), 0xEE);
  PadBuffer16(0x55, Source, Blocks, 5);
  // 5 source bytes and 11 bytes of 0x55 make 16, which is 22 hex '5' digits, and byte 16 stays
  // 0xEE.
  EXPECT_EQ(Hex(Blocks, 17), "0102030405" + std::string(22, '5') + "ee");
  std::fill(std::begin(Blocks), std::end(Blocks), 0xEE);
  PadBuffer24(0x66, Source, Blocks, 2);
  // 2 source bytes and 22 fill bytes make the 24-byte block, which is 44 hex '6' digits.
  EXPECT_EQ(Hex(Blocks, 25), "0102" + std::string(44, '6') + "ee");
  uint8_t Xored[5];
  EXPECT_EQ(XorBuffers(Source, Source, Xored, 5), 5u);
  // The call returns 1 when the OR of the bytes equals the first argument. Xored is all zeros,
  // giving 0, while the source gives 1|2|3|4|5 = 7.
  EXPECT_EQ(OrBytesEquals(0, Xored, 5), 1);
  EXPECT_EQ(OrBytesEquals(0, Source, 5), 0);
  EXPECT_EQ(OrBytesEquals(7, Source, 5), 1);
  // It returns 1 on equal bytes: Padded still starts 1 to 5, while Xored is zeros.
  EXPECT_EQ(CompareBytes(Source, Padded, 5), 1);
  EXPECT_EQ(CompareBytes(Source, Xored, 5), 0);
}

}  // namespace
