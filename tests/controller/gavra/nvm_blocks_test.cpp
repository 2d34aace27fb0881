// The NVM words with meanings of their own, over an NVM held in the test: the board part number,
// the firmware version summary, the protected blocks and the server controllers' per-port
// checksum sections and block tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "controller/gavra/gavra_nvm_server.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// The controller code's name of the record and the gigabit module's name are one type, with the
// 32-byte layout the module's block lists rely on.
static_assert(std::is_same_v<gavra_protected_block, gavra_nvm_block>);
static_assert(sizeof(gavra_nvm_block) == 32);

// The NVM the record's read and write slots reach, with a word whose reads fail.
struct FakeNvm {
  // 0x400 zeroed words; written logs each word index a write touched, in order; a fail_read_at of
  // -1 matches no offset.
  std::vector<uint16_t> words = std::vector<uint16_t>(0x400, 0);
  std::vector<uint16_t> written;
  int fail_read_at = -1;
};
// The read and write slots get no context beyond gavra_hw, so the fakes reach the test's NVM
// through this pointer, which is set in SetUp and cleared in TearDown.
FakeNvm *g_nvm = nullptr;

// Refuses an empty or out-of-range request with -1; offset + count is computed in int, so 0xFFFF +
// 2 does not wrap. A read that covers fail_read_at returns -1 after copying the words before it.
int32_t FakeRead(gavra_hw *, uint16_t offset, uint16_t count, uint16_t *data) {
  if (count == 0 || offset + count > g_nvm->words.size()) return -1;
  for (uint16_t i = 0; i < count; ++i) {
    if (offset + i == g_nvm->fail_read_at) return -1;
    data[i] = g_nvm->words[offset + i];
  }
  return 0;
}

// Same bounds as FakeRead; it records each word index it writes, so tests can compare the exact
// words an update touched.
int32_t FakeWrite(gavra_hw *, uint16_t offset, uint16_t count, uint16_t *data) {
  if (count == 0 || offset + count > g_nvm->words.size()) return -1;
  for (uint16_t i = 0; i < count; ++i) {
    g_nvm->words[offset + i] = data[i];
    g_nvm->written.push_back(static_cast<uint16_t>(offset + i));
  }
  return 0;
}

class GavraNvmWordsTest : public ::testing::Test {
 protected:
  // The fake slots are set after the generic setup so that they replace whatever it installs.
  void SetUp() override {
    ASSERT_TRUE(board_.ok()) << board_.error();
    hw_ = board_.hw.get();
    g_nvm = &nvm_;
    gavra_init_nvm_ops_generic(hw_);
    hw_->nvm.ops.read = FakeRead;
    hw_->nvm.ops.write = FakeWrite;
  }
  void TearDown() override { g_nvm = nullptr; }

  // Makes the section at start add up to 0xBABA.
  void Seal(uint16_t start) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + nvm_.words[start + i]);
    nvm_.words[start + 63] = static_cast<uint16_t>(0xBABA - sum);
  }

  // A pcie board; tests that need a particular MAC type overwrite it.
  GavraBoard board_{gavra_test::NicBoard("pcie")};
  gavra_hw *hw_ = nullptr;
  FakeNvm nvm_;
};

// In the numeric form word 8 gives four hex digits, the high byte of word 9 two more, then "-0"
// and its low byte, so 0x1234/0x5678 become "123456-078". The 10 characters need an 11-byte
// buffer; 10 bytes give -17 and a log line, and a null buffer gives -16.
TEST_F(GavraNvmWordsTest, NumericPbaAsTextLengthAndNumber) {
  nvm_.words[8] = 0x1234;
  nvm_.words[9] = 0x5678;
  uint8_t text[11] = {};
  ASSERT_EQ(gavra_read_pba_string(hw_, text, sizeof(text)), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(text), "123456-078");
  nvm_.words[8] = 0xABCD;
  nvm_.words[9] = 0xEF01;
  ASSERT_EQ(gavra_read_pba_string(hw_, text, sizeof(text)), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(text), "ABCDEF-001");
  EXPECT_EQ(gavra_read_pba_string(hw_, text, 10), 17);
  EXPECT_NE(board_.Log().find("gavra_read_pba_string_generic: PBA string buffer too small\n"), std::string::npos);
  EXPECT_EQ(gavra_read_pba_string(hw_, nullptr, 11), -16);
  uint32_t length = 0, number = 0;
  ASSERT_EQ(gavra_read_pba_length(hw_, &length), 0);
  EXPECT_EQ(length, 11u);
  ASSERT_EQ(gavra_read_pba_num(hw_, &number), 0);
  // gavra_read_pba_num joins word 8 as the high half and word 9 as the low half.
  EXPECT_EQ(number, 0xABCDEF01u);
  EXPECT_EQ(gavra_read_pba_length(hw_, nullptr), -16);
  nvm_.fail_read_at = 8;
  EXPECT_EQ(gavra_read_pba_num(hw_, nullptr), -16) << "no output: answered before any read";
  EXPECT_EQ(gavra_read_pba_num(hw_, &number), -1);
}

// Word 8 = 0xFAFA selects the block form: word 9 is the block's offset, the block's first word is
// its length counting itself, and each further word is two characters, high byte first. Six words
// give 10 characters and so need 11 bytes; no numeric value exists (-14); lengths of 0 and 0xFFFF
// are rejected with -18.
TEST_F(GavraNvmWordsTest, PbaBlockAsTextAndItsAnswers) {
  nvm_.words[8] = 0xFAFA;
  nvm_.words[9] = 0x100;
  const uint16_t block[] = {6, 0x4742, 0x3132, 0x3334, 0x2D30, 0x3031};  // "GB1234-001"
  for (size_t i = 0; i < 6; ++i) nvm_.words[0x100 + i] = block[i];
  uint8_t text[16] = {};
  EXPECT_EQ(gavra_read_pba_string(hw_, text, 10), -17);
  ASSERT_EQ(gavra_read_pba_string(hw_, text, 11), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(text), "GB1234-001");
  uint32_t length = 0, number = 0;
  ASSERT_EQ(gavra_read_pba_length(hw_, &length), 0);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(gavra_read_pba_num(hw_, &number), -14);
  EXPECT_NE(board_.Log().find("gavra_read_pba_num_generic: NVM Not Supported\n"), std::string::npos);
  for (uint16_t bad : {0x0000, 0xFFFF}) {
    nvm_.words[0x100] = bad;
    EXPECT_EQ(gavra_read_pba_string(hw_, text, 16), -18);
    EXPECT_EQ(gavra_read_pba_length(hw_, &length), -18);
  }
  EXPECT_NE(board_.Log().find("NVM PBA number section invalid length\n"), std::string::npos);
}

// The image forms find the block through the image's own words 8 and 9; a 9-word image does not
// reach word 9, hence -4.
TEST_F(GavraNvmWordsTest, PbaBlockLoadStoreAndSize) {
  std::vector<uint16_t> image(0x200, 0);
  image[8] = 0xFAFA;
  image[9] = 0x180;
  image[0x180] = 3;
  image[0x181] = 0x4142;
  image[0x182] = 0x4344;
  uint16_t size = 0;
  ASSERT_EQ(gavra_get_pba_block_size(hw_, image.data(), 0x200, &size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(gavra_get_pba_block_size(hw_, image.data(), 9, &size), -4);
  uint16_t block[8] = {};
  gavra_pba pba{{0, 0}, block};
  // Copies words 8 and 9 into pba.word and the 3-word block into block; 8 is the most the caller's
  // buffer takes, so a limit of 2 is refused.
  ASSERT_EQ(gavra_load_pba_block(hw_, image.data(), 0x200, 8, &pba), 0);
  EXPECT_EQ(pba.word[0], 0xFAFAu);
  EXPECT_EQ(block[2], 0x4344u);
  EXPECT_EQ(gavra_load_pba_block(hw_, image.data(), 0x200, 2, &pba), -4) << "larger than allowed";
  EXPECT_EQ(gavra_load_pba_block(hw_, image.data(), 0x200, 8, nullptr), -4);
  // Into the device: words 8 and 9, then the block at word 9's offset.
  pba.word[1] = 0x120;
  // A null image writes to the device: words 8 and 9, then the block at 0x120, so block[2] lands
  // at 0x122.
  ASSERT_EQ(gavra_store_pba_block(hw_, nullptr, 0, &pba), 0);
  EXPECT_EQ(nvm_.words[8], 0xFAFAu);
  EXPECT_EQ(nvm_.words[0x122], 0x4344u);
  // A block that would run past a 65536-word image is refused, not wrapped to its start.
  std::vector<uint16_t> large(0x10000, 0);
  large[8] = 0xFAFA;
  large[9] = 0xFFF0;
  large[0xFFF0] = 0x20;
  uint16_t big[0x20] = {};
  gavra_pba far{{0, 0}, big};
  // 0xFFF0 + 0x20 = 0x10010 exceeds the 0x10000-word image, so loading and storing both refuse
  // with -4; large[0] stays 0, so nothing was written at the wrapped position.
  EXPECT_EQ(gavra_load_pba_block(hw_, large.data(), 0x10000, 0x20, &far), -4);
  big[0] = 0x20;
  far.word[0] = 0xFAFA;
  far.word[1] = 0xFFF0;
  EXPECT_EQ(gavra_store_pba_block(hw_, large.data(), 0x10000, &far), -4);
  EXPECT_EQ(large[0], 0u);
}

// The record is cleared first, since the 0xEE fill comes back zero for gvbu. For gvbo word 0x05 =
// 0x1234 gives major 1 from the top nibble and minor 0x23 read as decimal 23; the Option ROM major
// is B's high byte, its build B's low byte joined with A's high byte (0x0203), its patch A's low
// byte; track_id puts word 0x43 above word 0x42.
TEST_F(GavraNvmWordsTest, FirmwareVersionByMacType) {
  nvm_.words[0x05] = 0x1234;
  nvm_.words[0x3D] = 0x200;
  nvm_.words[0x283] = 0x0102;  // B
  nvm_.words[0x284] = 0x0304;  // A
  nvm_.words[0x42] = 0x5678;
  nvm_.words[0x43] = 0x8001;
  gavra_fw_version v;
  hw_->mac.type = gavra_gvbu;
  std::memset(&v, 0xEE, sizeof(v));
  gavra_get_fw_version(hw_, &v);
  gavra_fw_version zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&v, &zero, sizeof(v)), 0) << "MAC type 29 leaves the record zero";
  hw_->mac.type = gavra_gvbo;
  gavra_get_fw_version(hw_, &v);
  EXPECT_EQ(v.nvm_major, 1u);
  EXPECT_EQ(v.nvm_minor, 23u) << "bits 11-4 as two decimal digits";
  EXPECT_EQ(v.nvm_build, 0u);
  EXPECT_TRUE(v.option_rom_valid);
  EXPECT_EQ(v.option_rom_major, 0x01u);
  EXPECT_EQ(v.option_rom_build, 0x0203u);
  EXPECT_EQ(v.option_rom_patch, 0x04u);
  EXPECT_EQ(v.track_id, 0x80015678u);
  nvm_.words[0x05] = 0x2012;
  gavra_get_fw_version(hw_, &v);
  EXPECT_EQ(v.nvm_major, 2u);
  EXPECT_EQ(v.nvm_minor, 12u) << "bits 11-8 clear: the minor field is bits 7-0";
  nvm_.words[0x05] = 0x1234;
  // Older image layout on type 25 without a tracking number.
  nvm_.words[0x43] = 0x1234;
  hw_->mac.type = gavra_gvni;
  // Here the minor is the raw 0x23 and the low nibble 4 becomes the build.
  gavra_get_fw_version(hw_, &v);
  EXPECT_EQ(v.nvm_major, 1u);
  EXPECT_EQ(v.nvm_minor, 0x23u);
  EXPECT_EQ(v.nvm_build, 4u);
  EXPECT_EQ(v.track_id, 0u);
  // A word that cannot be read feeds nothing.
  nvm_.words[0x43] = 0x8001;
  hw_->mac.type = gavra_gvbo;
  // A failed read of 0x284 marks the Option ROM part invalid and zeroes its patch field.
  nvm_.fail_read_at = 0x284;
  gavra_get_fw_version(hw_, &v);
  EXPECT_FALSE(v.option_rom_valid);
  EXPECT_EQ(v.option_rom_patch, 0u);
  EXPECT_EQ(v.nvm_major, 1u) << "the other steps still run";
  nvm_.fail_read_at = 0x42;
  gavra_get_fw_version(hw_, &v);
  EXPECT_EQ(v.track_id, 0u);
  nvm_.fail_read_at = 0x43;
  hw_->mac.type = gavra_gvti;
  gavra_get_fw_version(hw_, &v);
  EXPECT_EQ(std::memcmp(&v, &zero, sizeof(v)), 0) << "no test word: the layout is unknown";
}

// The size of the block at word 0x3D follows its pointer: word 0x301 (pointer 0x300 plus 1) holds
// 8, halved to 4 words. With 0x40 instead of 0x80 in the second field, and for a null block, the
// size is not measured (-16).
TEST_F(GavraNvmWordsTest, ProtectedBlocksMeasureReadAndMerge) {
  nvm_.words[0x3D] = 0x300;
  nvm_.words[0x301] = 8;  // 4 words
  gavra_nvm_block sized{0x3D, 0x80, true, 0, 0, 0xFFFF, nullptr};
  ASSERT_EQ(gavra_get_protected_block_size_generic(hw_, &sized, nullptr, 0), 0);
  EXPECT_EQ(sized.block_size, 4u);
  gavra_nvm_block other{0x3D, 0x40, true, 0, 0, 0xFFFF, nullptr};
  EXPECT_EQ(gavra_get_protected_block_size_generic(hw_, &other, nullptr, 0), -16);
  EXPECT_EQ(gavra_get_protected_block_size_generic(hw_, nullptr, nullptr, 0), -16);
  // Read out of the device, merge into an image under the mask.
  nvm_.words[0x14] = 0x1234;
  uint16_t kept = 0;
  // Fields used here: address 0x14, size 1, mask 0x0480, data kept in kept.
  gavra_nvm_block blocks[1] = {{0x14, 0x08, false, 0, 1, 0x0480, &kept}};
  EXPECT_EQ(gavra_read_protected_blocks_generic(hw_, blocks, 1, nullptr, 0), 0);
  EXPECT_EQ(kept, 0x1234u);
  kept = 0xFFFF;
  std::vector<uint16_t> image(0x40, 0);
  nvm_.words[0x14] = 0x0000;
  // The merge takes the masked bits from the block and the rest from the image: 0xFFFF under
  // 0x0480 over a zero image word gives 0x0480.
  EXPECT_EQ(gavra_write_protected_blocks_generic(hw_, blocks, 1, image.data(), 0x40), 0);
  EXPECT_EQ(image[0x14], 0x0480u) << "only the masked bits come from the block";
  gavra_nvm_block no_data{0x14, 0x08, false, 0, 1, 0xFFFF, nullptr};
  EXPECT_EQ(gavra_read_protected_blocks_generic(hw_, &no_data, 1, nullptr, 0), -16);
  // A block past the image's end, and a pointer that points nowhere.
  gavra_nvm_block past{0x3E, 0x40, false, 0, 4, 0xFFFF, &kept};
  // 0x3E plus 4 words runs past the 0x40-word image, hence -16.
  EXPECT_EQ(gavra_write_protected_blocks_generic(hw_, &past, 1, image.data(), 0x40), -16);
  nvm_.words[0x37] = 0xFFFF;
  // The pointer word 0x37 reads 0xFFFF, so there is no target; the result is -1 and a log line
  // naming the record by its address in decimal (55 = 0x37).
  gavra_nvm_block nowhere{0x37, 0x02, true, 0, 3, 0xFFFF, &kept};
  EXPECT_EQ(gavra_write_protected_blocks_generic(hw_, &nowhere, 1, nullptr, 0), -1);
  EXPECT_NE(board_.Log().find("gavra_write_protected_block_generic: Error. Cannot merge record 55"), std::string::npos);
}

// gvbo has four 64-word sections at 0x000, 0x080, 0x0C0 and 0x100, each closed by its last word;
// the update rewrites only those four words (0x3F, 0xBF, 0xFF, 0x13F) so that each section sums to
// 0xBABA.
TEST_F(GavraNvmWordsTest, ServerSectionsUpdateOnlyTheirChecksumWords) {
  // i * 7 makes the sections' sums wrong to begin with.
  for (uint16_t i = 0; i < 0x140; ++i) nvm_.words[i] = static_cast<uint16_t>(i * 7);
  hw_->mac.type = gavra_gvbo;
  hw_->nvm.ops.validate_nvm_checksum = gavra_validate_nvm_checksum_gvbo;
  hw_->nvm.ops.update_nvm_checksum = gavra_update_nvm_checksum_gvbo;
  EXPECT_EQ(gavra_validate_nvm_checksum(hw_), -1);
  ASSERT_EQ(gavra_update_nvm_checksum(hw_), 0);
  EXPECT_EQ(nvm_.written, (std::vector<uint16_t>{0x03F, 0x0BF, 0x0FF, 0x13F}));
  EXPECT_EQ(gavra_validate_nvm_checksum(hw_), 0);
  // A section of zeros with a checksum word of 0xBABA is valid.
  for (uint16_t i = 0x80; i < 0xC0; ++i) nvm_.words[i] = 0;
  nvm_.words[0xBF] = 0xBABA;
  EXPECT_EQ(gavra_validate_nvm_checksum_with_offset(hw_, 0x80), 0);
}

// On gvti, bit 15 of word 3 sets the scope: when it is clear only section 0 is validated; the
// update sets it (0x0001 becomes 0x8001) and writes word 3 before the four checksum words, after
// which all four sections must add up.
TEST_F(GavraNvmWordsTest, CompatibilityBitDecidesWhichSectionsCount) {
  hw_->mac.type = gavra_gvti;
  hw_->nvm.ops.validate_nvm_checksum = gavra_validate_nvm_checksum_gvti;
  hw_->nvm.ops.update_nvm_checksum = gavra_update_nvm_checksum_gvti;
  nvm_.words[0x3] = 0x0001;
  Seal(0x000);
  nvm_.words[0x81] = 0x1234;  // section 1 does not add up
  EXPECT_EQ(gavra_validate_nvm_checksum(hw_), 0) << "bit 15 clear: only section 0 is tested";
  ASSERT_EQ(gavra_update_nvm_checksum(hw_), 0);
  EXPECT_EQ(nvm_.words[0x3], 0x8001u);
  EXPECT_EQ(nvm_.written, (std::vector<uint16_t>{0x003, 0x03F, 0x0BF, 0x0FF, 0x13F}));
  EXPECT_EQ(gavra_validate_nvm_checksum(hw_), 0);
  nvm_.words[0xC1] ^= 1;
  EXPECT_EQ(gavra_validate_nvm_checksum(hw_), -1) << "from now on all four sections count";
  EXPECT_NE(board_.Log().find("gavra_validate_nvm_checksum_with_offset: NVM Checksum Invalid\n"), std::string::npos);
  // A failed read of word 3 stops the update with -1 and a log line.
  nvm_.fail_read_at = 0x3;
  EXPECT_EQ(gavra_update_nvm_checksum(hw_), -1);
  EXPECT_NE(board_.Log().find("gavra_update_nvm_checksum_gvti: NVM Read Error while updating checksum compatibility "
                              "bit.\n"),
            std::string::npos);
}

// gvbo uses the gvti table. Selection 0x001 yields four 3-word blocks at the section starts; 0x002
// yields one 12-word pointer block through word 0x37, and none once that pointer reads 0xFFFF.
TEST_F(GavraNvmWordsTest, ServerProtectedBlockTables) {
  hw_->mac.type = gavra_gvbo;
  hw_->nvm.ops.get_protected_blocks = gavra_get_protected_blocks_gvti;
  nvm_.words[0x37] = 0x200;
  nvm_.words[0x3D] = 0xFFFF;
  gavra_nvm_block blocks[16] = {};
  uint16_t count = 16;
  ASSERT_EQ(gavra_get_protected_blocks(hw_, blocks, &count, 0x001, nullptr, 0), 0);
  ASSERT_EQ(count, 4u);
  std::set<uint32_t> addresses;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].block_size, 3u);
    addresses.insert(blocks[i].word_address);
  }
  EXPECT_EQ(addresses, (std::set<uint32_t>{0x000, 0x080, 0x0C0, 0x100}));
  count = 16;
  ASSERT_EQ(gavra_get_protected_blocks(hw_, blocks, &count, 0x002, nullptr, 0), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(blocks[0].block_size, 12u);
  EXPECT_TRUE(blocks[0].is_pointer);
  nvm_.words[0x37] = 0xFFFF;
  count = 16;
  ASSERT_EQ(gavra_get_protected_blocks(hw_, blocks, &count, 0x002, nullptr, 0), 0);
  EXPECT_EQ(count, 0u);
  // Counting only, a full list, and no count.
  count = 0;
  // A null list with a count only counts the rows the selection picks; a count smaller than the
  // rows picked gives -17, and a null count gives -16.
  ASSERT_EQ(gavra_get_protected_blocks(hw_, nullptr, &count, 0xFFFFFFFF, nullptr, 0), 0);
  EXPECT_EQ(count, 11u) << "13 rows less the two whose pointers read 0xFFFF";
  count = 2;
  EXPECT_EQ(gavra_get_protected_blocks(hw_, blocks, &count, 0x001, nullptr, 0), -17);
  EXPECT_EQ(gavra_get_protected_blocks(hw_, blocks, nullptr, 0x001, nullptr, 0), -16);
  // The older server type's table, with the block that carries its own length.
  hw_->nvm.ops.get_protected_blocks = gavra_get_protected_blocks_gvpo;
  // In gvpo's table, pointer 0x300 with 10 at word 0x301 gives a 5-word block, and the fourth
  // selected row carries mask 0x0700.
  nvm_.words[0x3D] = 0x300;
  nvm_.words[0x301] = 10;
  count = 16;
  ASSERT_EQ(gavra_get_protected_blocks(hw_, blocks, &count, 0x080 | 0x100, nullptr, 0), 0);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(blocks[0].block_size, 5u);
  EXPECT_EQ(blocks[3].mask, 0x0700u);
}

}  // namespace
