// What the 10 GbE EEPROM holds, through the EEPROM operations on the simulated controller: the
// checksum, the PBA number and its string block, protected blocks and their merge into an image,
// the version words, the SAN MAC addresses, the FCoE name prefixes and boot status.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_regs.h"
#include "tests/controller/xarn/xarn_board.h"

namespace {

using xarn_test::NicBoard;
using xarn_test::XarnBoard;

// Key text for the simulated part: a 256-word EEPROM, so any offset from 0x100 on lies outside it.
constexpr char kPart[] = "eeprom_words = 256\n";

// A 256-word image: the checksummed words hold their offset times three, every section pointer
// is absent (0xFFFF), word 0x3F the checksum that makes the sum 0xBABA.
std::vector<uint16_t> Image(std::function<void(std::vector<uint16_t> &)> fill = nullptr) {
  // Every word past 0x3F starts at 0. Only the fill callback puts sections, pointers or string
  // blocks there.
  std::vector<uint16_t> words(256, 0);
  // The loop stops below 0x3F, so the checksum word stays 0 until Closed fills it.
  for (uint16_t i = 0; i < 0x3F; ++i) words[i] = static_cast<uint16_t>(3 * i);
  // These overwrite the 3*i values with 0xFFFF, so Sum skips pointer words 0x03-0x0E as sections
  // but still adds them as plain words.
  for (uint16_t p = 0x03; p <= 0x0E; ++p) words[p] = 0xFFFF;
  // The callback runs after the defaults, so it can replace pointers, lengths and the checksum
  // word.
  if (fill) fill(words);
  return words;
}

// The sum the checksum closes: words 0x00-0x3F and the sections words 0x03-0x0E point at.
uint16_t Sum(const std::vector<uint16_t> &w) {
  uint16_t sum = 0;
  // The sum wraps modulo 0x10000, and so do the checksums it is compared with.
  for (uint16_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[i]);
  for (uint16_t p = 0x03; p <= 0x0E; ++p) {
    // A pointer of 0 or 0xFFFF, or a block whose length word is 0 or 0xFFFF, adds nothing.
    if (w[p] == 0 || w[p] == 0xFFFF || w[w[p]] == 0 || w[w[p]] == 0xFFFF) continue;
    // The sum covers the length words after the length word, but not the length word itself. For
    // example, pointer 0x80 with w[0x80] = 4 adds words 0x81-0x84. j is 32-bit, so pointer plus
    // length cannot wrap.
    for (uint32_t j = w[p] + 1u; j <= w[p] + w[w[p]]; ++j) sum = static_cast<uint16_t>(sum + w[j]);
  }
  return sum;
}

// Word 0x3F set so that the image sums to 0xBABA.
std::vector<uint16_t> Closed(std::vector<uint16_t> w) {
  // The old checksum is zeroed first so it does not count in the sum it must close.
  w[0x3F] = 0;
  // The sum is then old sum plus 0xBABA - old sum, which is 0xBABA modulo 0x10000.
  w[0x3F] = static_cast<uint16_t>(0xBABA - Sum(w));
  return w;
}

// Word reads that fail as a part that never answers does, without its time-outs.
int32_t FailingRead(xarn_hw *, uint16_t, uint16_t *) { return XARN_ERR_EEPROM; }
// Both ignore their arguments. FailReads installs them so that every later word or buffer read
// reports XARN_ERR_EEPROM.
int32_t FailingReadBuffer(xarn_hw *, uint16_t, uint16_t, uint16_t *) { return XARN_ERR_EEPROM; }

// A simulated 0x10FB controller with the 256-word part. keys adds part settings, and function
// picks the port the driver sees.
class Board : public XarnBoard {
 public:
  explicit Board(const std::vector<uint16_t> &image, const std::string &keys = "", uint8_t function = 0)
      : XarnBoard(NicBoard("xvbe", std::string(kPart) + keys), 0x10FB, image, function) {
    // The generic operations are installed only on a board that came up. Tests then replace single
    // ops in hw->eeprom.ops.
    if (ok()) xarn_init_ops_generic(hw.get());
  }
  // This must run after construction, because the constructor's init would put the generic readers
  // back.
  void FailReads() {
    hw->eeprom.ops.read = FailingRead;
    hw->eeprom.ops.read_buffer = FailingReadBuffer;
  }
};

// Closed makes the stored checksum right for the image, so the computed, validated and stored
// values all agree at first.
TEST(XarnEepromContentsTest, ChecksumComputedValidatedBrokenAndUpdated) {
  // One section through pointer word 5; pointer word 4 reads 0 (absent); word 0x0F points at a
  // block too, but 0x0F is past the pointer words: only the word itself counts.
  std::vector<uint16_t> image = Closed(Image([](std::vector<uint16_t> &w) {
    w[4] = 0;
    // The section is words 0x81-0x84. Its length word 0x80 is read for the length but not summed.
    w[5] = 0x80;
    w[0x80] = 4;
    w[0x81] = 0x1111, w[0x82] = 0x2222, w[0x83] = 0x3333, w[0x84] = 0x4444;
    w[0x0F] = 0x90;
    w[0x90] = 2;
    w[0x91] = 0x5555, w[0x92] = 0x6666;
  }));
  Board b(image);
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  uint16_t checksum = 0;
  // The checksum routine returns the checksum itself as the status on success.
  EXPECT_EQ(xarn_calc_eeprom_checksum_generic(hw), image[0x3F]);
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, &checksum), XARN_SUCCESS);
  EXPECT_EQ(checksum, image[0x3F]);
  // Outside every section: the checksum does not change.
  EXPECT_EQ(xarn_write_eeprom(hw, 0x91, 0x0001), XARN_SUCCESS);
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, nullptr), XARN_SUCCESS);
  // Inside the section: the stored checksum no longer fits; the computed one is handed out.
  EXPECT_EQ(xarn_write_eeprom(hw, 0x84, 0x4445), XARN_SUCCESS);
  // Raising 0x4444 to 0x4445 adds 1 to the sum. The checksum that closes the sum is then the
  // stored one minus 1, and validate hands it out with the error.
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, &checksum), XARN_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(checksum, static_cast<uint16_t>(image[0x3F] - 1));
  EXPECT_TRUE(b.Logged("xarn_validate_eeprom_checksum_generic: Invalid EEPROM checksum"));
  // update writes the computed checksum, and validate then passes over the same words.
  EXPECT_EQ(xarn_update_eeprom_checksum(hw), XARN_SUCCESS);
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, nullptr), XARN_SUCCESS);
  // This is what the board has stored, so it shows the update reached the part.
  std::vector<uint16_t> saved = b.SavedEeprom();
  ASSERT_EQ(saved.size(), 256u);
  EXPECT_EQ(Sum(saved), 0xBABAu);
  EXPECT_EQ(saved[0x84], 0x4445u);
}

// The stored checksum here is not a closing one. The test is only that a read failure stops the
// checksum routines before any compare or write.
TEST(XarnEepromContentsTest, AWordThatCannotBeReadIsNeverSummedIntoAChecksum) {
  // A section that runs past the 256-word part: its words from 0x100 on cannot be read.
  std::vector<uint16_t> image = Image([](std::vector<uint16_t> &w) {
    // The pointer 0xF0 with length 0x20 covers words 0xF1-0x110, and the words from 0x100 on are
    // past the 256-word part.
    w[6] = 0xF0;
    w[0xF0] = 0x20;
    w[0x3F] = 0x1234;
  });
  Board b(image);
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  // The sentinel shows that validate leaves the caller's checksum untouched when reading fails.
  uint16_t checksum = 0x5A5A;
  // The read error comes back in place of a checksum, so callers must tell error codes from
  // checksum values.
  EXPECT_EQ(xarn_calc_eeprom_checksum_generic(hw), XARN_ERR_EEPROM);
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, &checksum), XARN_ERR_EEPROM) << "a read failure, not a mismatch";
  EXPECT_EQ(checksum, 0x5A5Au);
  EXPECT_EQ(xarn_update_eeprom_checksum(hw), XARN_ERR_EEPROM);
  EXPECT_TRUE(b.Logged("xarn_calc_eeprom_checksum_generic: EEPROM read failed\n"));
  // No write cycles means update stored nothing once the sum failed.
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 0u);
  EXPECT_EQ(b.EepromWord(0x3F), image[0x3F]);
  // Without a checksum routine there is nothing to compare or store either.
  hw->eeprom.ops.calc_checksum = nullptr;
  // With no calc_checksum op, both calls report not implemented and write nothing, as the counter
  // shows.
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, nullptr), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(xarn_update_eeprom_checksum(hw), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 0u);
}

TEST(XarnEepromContentsTest, PbaNumberAndString) {
  struct Case {
    const char *name;
    // word15 and word16 are EEPROM words 0x15 and 0x16. When word15 is 0xFAFA, word16 is the
    // pointer to a string block.
    uint16_t word15, word16;
    std::vector<uint16_t> block;  // at word 0x80
    // size is the exact buffer room in bytes, including the terminating zero.
    uint32_t size;
    int32_t status;
    const char *text;
  } cases[] = {
      {"digits", 0x1234, 0xAB0C, {}, 11, XARN_SUCCESS, "1234AB-00C"},
      {"digits, one byte short", 0x1234, 0xAB0C, {}, 10, XARN_ERR_NO_SPACE, nullptr},
      {"digits F", 0xFFFF, 0xFFFF, {}, 11, XARN_SUCCESS, "FFFFFF-0FF"},
      {"string block", 0xFAFA, 0x80, {4, 0x4142, 0x4344, 0x4546}, 7, XARN_SUCCESS, "ABCDEF"},
      {"string block, one byte short", 0xFAFA, 0x80, {4, 0x4142, 0x4344, 0x4546}, 6, XARN_ERR_NO_SPACE, nullptr},
      {"empty string block", 0xFAFA, 0x80, {1}, 1, XARN_SUCCESS, ""},
      {"block length 0xFFFF", 0xFAFA, 0x80, {0xFFFF}, 64, XARN_ERR_PBA_SECTION, nullptr},
      {"block length 0", 0xFAFA, 0x80, {0}, 64, XARN_ERR_PBA_SECTION, nullptr},
  };
  // Each case gets a fresh board, so a log line checked below can only come from that case.
  for (const Case &c : cases) {
    Board b(Image([&](std::vector<uint16_t> &w) {
      w[0x15] = c.word15;
      w[0x16] = c.word16;
      for (size_t i = 0; i < c.block.size(); ++i) w[0x80 + i] = c.block[i];
    }));
    ASSERT_TRUE(b.ok()) << b.error();
    // Exactly the room the test gives: the sanitizer catches a byte past it.
    std::vector<uint8_t> buffer(c.size, 0xEE);
    EXPECT_EQ(xarn_read_pba_string(b.hw.get(), buffer.data(), c.size), c.status) << c.name;
    if (c.text != nullptr) {
      EXPECT_STREQ(reinterpret_cast<const char *>(buffer.data()), c.text) << c.name;
    }
    uint32_t number = 0;
    // In string form there is no number. pba_num reports not implemented, whatever the block
    // holds.
    if (c.word15 == 0xFAFA) {
      EXPECT_EQ(xarn_read_pba_num(b.hw.get(), &number), XARN_NOT_IMPLEMENTED) << c.name;
      EXPECT_TRUE(b.Logged("xarn_read_pba_num_generic: NVM Not supported\n")) << c.name;
    } else {
      // The digits case turns 0x1234 and 0xAB0C into "1234AB-00C": six hex digits of the top 24
      // bits, a dash, a 0, then the low byte 0x0C as "0C". That is 10 characters, so 11 bytes with
      // the terminator and 10 is short.
      EXPECT_EQ(xarn_read_pba_num(b.hw.get(), &number), XARN_SUCCESS) << c.name;
      EXPECT_EQ(number, uint32_t{c.word15} << 16 | c.word16) << c.name;
      // The number comes from word 0x15 as the high half and word 0x16 as the low half, so 0x1234
      // and 0xAB0C give 0x1234AB0C.
      EXPECT_TRUE(b.Logged("xarn_read_pba_string_generic: NVM PBA number is not stored as string\n")) << c.name;
    }
  }
  // The string block cases show a length word of 4 giving three data words, each high byte first:
  // 0x4142 becomes "AB", so "ABCDEF" needs 7 bytes. A length of 1 gives "". Lengths of 0 and
  // 0xFFFF are section errors.
  Board b(Image());
  ASSERT_TRUE(b.ok()) << b.error();
  b.FailReads();
  uint8_t buffer[11];
  // A null buffer is rejected with its own status and log line, even though reads already fail
  // here.
  EXPECT_EQ(xarn_read_pba_string(b.hw.get(), nullptr, 11), XARN_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(b.Logged("xarn_read_pba_string_generic: PBA string buffer was null\n"));
  EXPECT_EQ(xarn_read_pba_string(b.hw.get(), buffer, 11), XARN_ERR_EEPROM);
  EXPECT_TRUE(b.Logged("xarn_read_pba_string_generic: NVM Read Error\n"));
}

TEST(XarnEepromContentsTest, PbaBlockBetweenImagesAndTheDevice) {
  // The length word 3 counts itself, so the block is words 0x80-0x82.
  const std::vector<uint16_t> block = {3, 0x4142, 0x4344};
  std::vector<uint16_t> image = Image([&](std::vector<uint16_t> &w) {
    w[0x15] = 0xFAFA;
    w[0x16] = 0x80;
    for (size_t i = 0; i < block.size(); ++i) w[0x80 + i] = block[i];
  });
  // The device holds no PBA block. The first half of the test reads only the image, and the block
  // reaches the device through write_pba_block.
  Board b(Image());
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  uint16_t size = 0;
  // The size is the block's length word, read from the image at the pointer in word 0x16.
  EXPECT_EQ(xarn_get_pba_block_size(hw, image.data(), 256, &size), XARN_SUCCESS);
  EXPECT_EQ(size, 3u);
  // 22 words end at index 0x15, one short of the pointer word 0x16.
  EXPECT_EQ(xarn_get_pba_block_size(hw, image.data(), 22, &size), XARN_ERR_PARAM) << "the image must reach word 0x16";
  // The block starts at word 0x80, the first word past a 0x80-word image.
  EXPECT_EQ(xarn_get_pba_block_size(hw, image.data(), 0x80, &size), XARN_ERR_PARAM) << "the pointer lies past it";
  uint16_t copy[3] = {};
  // word holds the copies of words 0x15 and 0x16, and pba_block holds the caller's room for the
  // block.
  xarn_pba_info info{{0, 0}, copy};
  EXPECT_EQ(xarn_read_pba_block(hw, image.data(), 256, 3, &info), XARN_SUCCESS);
  EXPECT_EQ(info.word[0], 0xFAFAu);
  EXPECT_EQ(std::vector<uint16_t>(copy, copy + 3), block);
  EXPECT_EQ(xarn_read_pba_block(hw, image.data(), 256, 2, &info), XARN_ERR_PARAM) << "larger than the caller's room";
  // An image of 0x83 words ends exactly at the block's last word 0x82, and the test expects it to
  // be turned down.
  EXPECT_EQ(xarn_read_pba_block(hw, image.data(), 0x83, 3, &info), XARN_ERR_PARAM) << "the block reaches the end";
  info.pba_block = nullptr;
  EXPECT_EQ(xarn_read_pba_block(hw, image.data(), 256, 3, &info), XARN_ERR_PARAM);
  EXPECT_EQ(xarn_read_pba_block(hw, image.data(), 256, 3, nullptr), XARN_ERR_PARAM);
  // Into the device and back.
  info.pba_block = copy;
  // With a null image, the write goes to the device: words 0x15 and 0x16 from info.word, and the
  // block at the pointer in word 0x16.
  EXPECT_EQ(xarn_write_pba_block(hw, nullptr, 0, &info), XARN_SUCCESS);
  EXPECT_EQ(b.EepromWord(0x15), 0xFAFAu);
  EXPECT_EQ(b.EepromWord(0x82), 0x4344u);
  uint16_t again[3] = {};
  xarn_pba_info from_device{{0, 0}, again};
  // A null image makes the read use the device, which now holds what was written at 0x80.
  EXPECT_EQ(xarn_read_pba_block(hw, nullptr, 0, 3, &from_device), XARN_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(again, again + 3), block);
  // Into another image, which must hold the whole block.
  std::vector<uint16_t> other(256, 0);
  // The image must be big enough for words 0x80-0x82 plus whatever room the size check demands.
  // Here 0x83 is refused, as in the read above.
  EXPECT_EQ(xarn_write_pba_block(hw, other.data(), 0x83, &info), XARN_ERR_PARAM);
  EXPECT_EQ(xarn_write_pba_block(hw, other.data(), 256, &info), XARN_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(other.begin() + 0x80, other.begin() + 0x83), block);
  EXPECT_EQ(other[0x16], 0x80u);
}

TEST(XarnEepromContentsTest, SanMacAddressOfEachPort) {
  auto with_block = [](uint16_t pointer) {
    return Image([=](std::vector<uint16_t> &w) {
      w[0x28] = pointer;
      // Each port has three words. Port 0 takes 0x60-0x62 and port 1 takes 0x63-0x65. Each word
      // gives its low byte first, so 0x1100 becomes 00 11.
      const uint16_t words[] = {0x1100, 0x3322, 0x5544, 0x7766, 0x9988, 0xBBAA};
      for (size_t i = 0; i < 6; ++i) w[0x60 + i] = words[i];
    });
  };
  struct Case {
    const char *name;
    uint16_t pointer;
    uint8_t function;
    std::vector<uint8_t> address;
  } cases[] = {
      {"port 0", 0x60, 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"port 1", 0x60, 1, {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}},
      {"no block", 0xFFFF, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"pointer 0", 0x0000, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case &c : cases) {
    // Two functions let function 1 pick the second three-word group.
    Board b(with_block(c.pointer), "functions = 2\n", c.function);
    ASSERT_TRUE(b.ok()) << b.error();
    uint8_t address[6] = {};
    // An absent or zero pointer is not an error. The address just comes back as all 0xFF.
    EXPECT_EQ(xarn_get_san_mac_addr_generic(b.hw.get(), address), XARN_SUCCESS) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(address, address + 6), c.address) << c.name;
    uint8_t fresh[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
    EXPECT_EQ(xarn_set_san_mac_addr_generic(b.hw.get(), fresh),
              c.pointer == 0x60 ? XARN_SUCCESS : XARN_ERR_NO_SAN_ADDR_PTR)
        << c.name;
    if (c.pointer == 0x60) {
      // The first word of this port's group is 0x60 + 3 * function. DE AD is stored low byte first
      // as 0xADDE, and the last pair 00 01 as 0x0100.
      const uint32_t first = 0x60 + 3u * c.function;
      EXPECT_EQ(b.EepromWord(first), 0xADDEu) << c.name;
      EXPECT_EQ(b.EepromWord(first + 2), 0x0100u) << c.name;
      // The other port's first word is unchanged: 0x1100 for port 0 and 0x7766 for port 1.
      EXPECT_EQ(b.EepromWord(0x60 + 3u * (1 - c.function)), c.function ? 0x1100u : 0x7766u) << c.name;
    }
  }
  // A word that cannot be written is reported, not dropped.
  Board b(with_block(0x60), "fault_eeprom_busy = 1\n");
  ASSERT_TRUE(b.ok()) << b.error();
  uint8_t fresh[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(xarn_set_san_mac_addr_generic(b.hw.get(), fresh), XARN_ERR_EEPROM);
  // A block that cannot be read gives no address.
  b.FailReads();
  uint8_t address[6] = {};
  // get still reports success when the pointer word cannot be read. The log names word 40, which
  // is the pointer 0x28.
  EXPECT_EQ(xarn_get_san_mac_addr_generic(b.hw.get(), address), XARN_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6), std::vector<uint8_t>(6, 0xFF));
  EXPECT_TRUE(b.Logged("xarn_get_san_mac_addr_offset: eeprom at offset 40 failed"));
  // A pointer that cannot be read counts as no pointer for set.
  EXPECT_EQ(xarn_set_san_mac_addr_generic(b.hw.get(), fresh), XARN_ERR_NO_SAN_ADDR_PTR);
}

// Protected blocks: one whose size is half the word after its pointer (bytes), one whose size is
// the word at its pointer, one whose pointer says absent.
std::vector<uint16_t> BlockImage(uint16_t base = 0) {
  // The block through 0x20 has 12 bytes in word 0x81, which is 6 words. The block through 0x21 has
  // 5 words in its length word 0x90. Pointer 0x22 is 0xFFFF, meaning absent.
  return Image([=](std::vector<uint16_t> &w) {
    w[0x20] = 0x80;
    w[0x81] = 12;
    w[0x21] = 0x90;
    w[0x90] = 5;
    w[0x22] = 0xFFFF;
    // Words 0x82-0x89 get base + 0x200 + i, so a read shows which image, device or base-shifted
    // copy, it came from.
    for (uint16_t i = 0; i < 8; ++i) w[0x80 + i + 2] = static_cast<uint16_t>(base + 0x200 + i);
    // Two plain words that are not behind any pointer. Their base-0 value 0x1040 is what the merge
    // test keeps bits of.
    w[0x40] = w[0x41] = static_cast<uint16_t>(base + 0x1040);
  });
}

TEST(XarnEepromContentsTest, ProtectedBlockSizes) {
  struct Case {
    const char *name;
    // The fields are in this order: word, length kind, whether the word is a pointer, offset in
    // the block, word count, mask of record bits and data. The order is as the tests below use it.
    xarn_protected_block block;
    int32_t status;
    uint32_t words;
  } cases[] = {
      {"bytes after the pointer", {0x20, XARN_PROTECTED_BLOCK_BYTE_LENGTH, true, 0, 0, 0xFFFF, nullptr}, 0, 6},
      {"words at the pointer", {0x21, XARN_PROTECTED_BLOCK_WORD_LENGTH, true, 0, 0, 0xFFFF, nullptr}, 0, 5},
      {"absent", {0x22, XARN_PROTECTED_BLOCK_WORD_LENGTH, true, 0, 0, 0xFFFF, nullptr}, 0, 0},
      {"known already", {0x20, XARN_PROTECTED_BLOCK_BYTE_LENGTH, true, 0, 3, 0xFFFF, nullptr}, 0, 3},
      {"no pointer: word 0", {0x21, XARN_PROTECTED_BLOCK_WORD_LENGTH, false, 0, 0, 0xFFFF, nullptr}, 0, 0},
      {"a kind without a size", {0x20, 0x100, true, 0, 0, 0xFFFF, nullptr}, XARN_ERR_INVALID_ARGUMENT, 0},
  };
  // The cases share one board but each works on its own copy of the block, since word_count is an
  // output. A nonzero word_count is kept as it is.
  Board b(BlockImage());
  ASSERT_TRUE(b.ok()) << b.error();
  for (const Case &c : cases) {
    xarn_protected_block block = c.block;
    EXPECT_EQ(xarn_get_protected_block_size(b.hw.get(), &block, nullptr, 0), c.status) << c.name;
    EXPECT_EQ(block.word_count, c.words) << c.name;
  }
  EXPECT_EQ(xarn_get_protected_block_size(b.hw.get(), nullptr, nullptr, 0), XARN_ERR_INVALID_ARGUMENT);
  // From an image: its own words, which must lie inside it.
  std::vector<uint16_t> image = BlockImage();
  // An image's own length word is used: 20 bytes gives 10 words, not the device's 6.
  image[0x81] = 20;
  xarn_protected_block block{0x20, XARN_PROTECTED_BLOCK_BYTE_LENGTH, true, 0, 0, 0xFFFF, nullptr};
  EXPECT_EQ(xarn_get_protected_block_size(b.hw.get(), &block, image.data(), 256), XARN_SUCCESS);
  EXPECT_EQ(block.word_count, 10u);
  block.word_count = 0;
  // 0x81 words stop short of the length word 0x81. The 0x20-word image below stops short of the
  // pointer word 0x20.
  EXPECT_EQ(xarn_get_protected_block_size(b.hw.get(), &block, image.data(), 0x81), XARN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xarn_get_protected_block_size(b.hw.get(), &block, image.data(), 0x20), XARN_ERR_INVALID_ARGUMENT);
}

TEST(XarnEepromContentsTest, AMergeTakesTheKeptBitsFromTheRecordAndTheRestFromTheDevice) {
  Board b(BlockImage());
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  uint16_t kept[2] = {0x55AA, 0x66BB};
  // The block is at word 0x40, not a pointer, 2 words long, with mask 0x00FF: the record supplies
  // the masked bits and the device the rest.
  xarn_protected_block block{0x40, 0x1, false, 0, 2, 0x00FF, kept};
  std::vector<uint16_t> image(256, 0x7777);
  const uint64_t reads = b.Counter("nic0.eeprom.read");
  EXPECT_EQ(xarn_write_protected_blocks(hw, &block, 1, image.data(), 256), XARN_SUCCESS);
  // (0x1040 & 0xFF00) | (0x55AA & 0x00FF) = 0x10AA. The 0x7777 already in the image plays no part.
  EXPECT_EQ(image[0x40], 0x10AAu);
  EXPECT_EQ(image[0x41], 0x10BBu);
  EXPECT_EQ(image[0x42], 0x7777u);
  EXPECT_EQ(b.EepromWord(0x40), 0x1040u) << "the device keeps its word";
  // The merge reads one device word per block word, even though the target is an image.
  EXPECT_EQ(b.Counter("nic0.eeprom.read") - reads, 2u) << "every current word read from the device";
  EXPECT_EQ(xarn_write_protected_blocks(hw, &block, 1, image.data(), 0x41), XARN_ERR_INVALID_ARGUMENT);
  // Into the device.
  EXPECT_EQ(xarn_write_protected_blocks(hw, &block, 1, nullptr, 0), XARN_SUCCESS);
  EXPECT_EQ(b.EepromWord(0x40), 0x10AAu);
  EXPECT_EQ(b.EepromWord(0x41), 0x10BBu);
  // Through a pointer, from the offset in the block on; the pointer words are the image's.
  image[0x20] = 0x80;
  image[0x22] = 0xFFFF;
  uint16_t through[3] = {0xAAAA, 0xBBBB, 0xCCCC};
  // The pointer 0x20 is read from the image, 0x80. Offset 2 puts the three words at 0x82-0x84, and
  // mask 0xFFFF takes every bit from the record.
  xarn_protected_block pointed{0x20, 0x2, true, 2, 3, 0xFFFF, through};
  EXPECT_EQ(xarn_write_protected_blocks(hw, &pointed, 1, image.data(), 256), XARN_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(image.begin() + 0x82, image.begin() + 0x86),
            (std::vector<uint16_t>{0xAAAA, 0xBBBB, 0xCCCC, 0x7777}));
  // An absent block cannot take the record.
  xarn_protected_block absent{0x22, 0x2, true, 0, 1, 0xFFFF, through};
  // Record 34 is the pointer word 0x22, whose 0xFFFF leaves nowhere to merge.
  EXPECT_EQ(xarn_write_protected_blocks(hw, &absent, 1, image.data(), 256), XARN_ERR_EEPROM);
  EXPECT_TRUE(b.Logged("xarn_write_eeprom_protected_block_generic: Error. Cannot merge record 34"));
  // Every record needs its data before any is written.
  xarn_protected_block two[2] = {block, block};
  // The null data of the second record fails the whole call before the first record changes the
  // image.
  two[1].data = nullptr;
  std::vector<uint16_t> untouched(256, 0x7777);
  EXPECT_EQ(xarn_write_protected_blocks(hw, two, 2, untouched.data(), 256), XARN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(untouched[0x40], 0x7777u);
  // Reading checks every record's data the same way.
  EXPECT_EQ(xarn_read_protected_blocks(hw, two, 2, nullptr, 0), XARN_ERR_INVALID_ARGUMENT);
}

TEST(XarnEepromContentsTest, ProtectedBlocksAreReadFromTheDeviceOrAnImage) {
  Board b(BlockImage());
  ASSERT_TRUE(b.ok()) << b.error();
  // The image is shifted by 0x4000 against the device, so each value shows its source.
  const std::vector<uint16_t> image = BlockImage(0x4000);
  uint16_t first[3] = {}, second[2] = {};
  xarn_protected_block blocks[2] = {{0x20, 0x2, true, 2, 3, 0xFFFF, first}, {0x40, 0x1, false, 0, 2, 0xFFFF, second}};
  EXPECT_EQ(xarn_read_protected_blocks(b.hw.get(), blocks, 2, nullptr, 0), XARN_SUCCESS);
  // Offset 2 into the block at 0x80 is words 0x82-0x84, which hold 0x200-0x202.
  EXPECT_EQ(std::vector<uint16_t>(first, first + 3), (std::vector<uint16_t>{0x200, 0x201, 0x202}));
  EXPECT_EQ(second[1], 0x1040u);
  std::vector<uint16_t> copy = image;
  EXPECT_EQ(xarn_read_protected_blocks(b.hw.get(), blocks, 2, copy.data(), 256), XARN_SUCCESS);
  EXPECT_EQ(first[0], 0x4200u);
  EXPECT_EQ(second[1], 0x5040u);
  // The block word 0x84 is past a 0x84-word image.
  EXPECT_EQ(xarn_read_protected_blocks(b.hw.get(), blocks, 2, copy.data(), 0x84), XARN_ERR_INVALID_ARGUMENT);
}

TEST(XarnEepromContentsTest, ProtectedBlocksFromAFamilyTable) {
  Board b(BlockImage());
  ASSERT_TRUE(b.ok()) << b.error();
  // The table is a const input. The sizes the call works out go only into the out array.
  const xarn_protected_block table[] = {
      {0x20, XARN_PROTECTED_BLOCK_BYTE_LENGTH, true, 0, 0, 0xFFFF, nullptr},
      {0x22, XARN_PROTECTED_BLOCK_WORD_LENGTH, true, 0, 0, 0xFFFF, nullptr},  // absent: skipped
      {0x21, XARN_PROTECTED_BLOCK_WORD_LENGTH, true, 0, 0, 0xFFFF, nullptr},
      {0x40, 0x1, false, 0, 2, 0x00FF, nullptr},
  };
  // mask 0x280 picks the two length-kind records and leaves out the record of kind 0x1, 0x001
  // picks only that one, and all bits pick all three. The absent record at 0x22 is dropped every
  // time.
  struct Case {
    const char *name;
    uint32_t mask;
    uint16_t room;
    bool with_output;
    int32_t status;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {"count only", 0x280, 0, false, XARN_SUCCESS, {0, 0}},
      {"both kinds", 0x280, 2, true, XARN_SUCCESS, {6, 5}},
      {"one kind", 0x001, 4, true, XARN_SUCCESS, {2}},
      {"every kind", 0xFFFFFFFF, 3, true, XARN_SUCCESS, {6, 5, 2}},
      {"output full", 0x280, 1, true, XARN_ERR_NO_SPACE, {}},
  };
  for (const Case &c : cases) {
    std::vector<xarn_protected_block> out(c.room);
    // count goes in as the room in out and comes back as the number of records picked.
    uint16_t count = c.room;
    EXPECT_EQ(xarn_get_protected_blocks_from_table(b.hw.get(), table, 4, c.with_output ? out.data() : nullptr, &count,
                                                   c.mask, nullptr, 0),
              c.status)
        << c.name;
    // When the call fails, the count and the output are not checked.
    if (c.status != XARN_SUCCESS) continue;
    ASSERT_EQ(count, c.sizes.size()) << c.name;
    for (size_t i = 0; c.with_output && i < count; ++i) EXPECT_EQ(out[i].word_count, c.sizes[i]) << c.name << i;
  }
  // Even the first record, whose block is 6 words, keeps its table word count of 0.
  EXPECT_EQ(table[0].word_count, 0u) << "the family's table is left as it is";
}

// A PHY firmware op for the newest case. Its 0x1234 comes back split as high byte 0x12 and low
// byte 0x34.
int32_t PhyVersion(xarn_hw *, uint16_t *version) {
  *version = 0x1234;
  return XARN_SUCCESS;
}

TEST(XarnEepromContentsTest, NvmVersionWords) {
  auto versions = [](uint16_t option_rom_first) {
    return Image([=](std::vector<uint16_t> &w) {
      // Word 0x2E is the high half and word 0x2D the low half of image_id 0x12345678.
      w[0x2D] = 0x5678, w[0x2E] = 0x1234;
      w[0x2A] = 0x1234, w[0x18] = 0x2345, w[0x19] = 0x3456, w[0x29] = 0x5007;
      // Word 0x17 points the option ROM block to 0x40. Words 131 and 132 into it give 0x0102 and
      // 0x0304: major 1, build 0x0203 and patch 4.
      w[0x17] = 0x40, w[0x40 + 131] = option_rom_first, w[0x40 + 132] = 0x0304;
    });
  };
  struct Case {
    const char *name;
    uint32_t type;
    uint16_t option_rom_first;
    bool unreadable;
    bool phy;
    // 0x2345 in word 0x18 gives 2, 0x34, 5 and 0x3456 in word 0x19 gives 3, 0x45, 6. 0x5007 in
    // word 0x29 gives version 5.7. With no PHY op the PHY bytes are 0xFF, and a first option ROM
    // word of 0 leaves the option ROM fields zero and invalid.
    xarn_nvm_version_info want;
  } cases[] = {
      {"first generation", 1, 0x0102, false, false,
       {0x12345678, 1, 0x23, 4, 0, 0, 0, 5, 7, 0x1234, 0xFF, 0xFF, true, 1, 0x0203, 4}},
      {"newest", 6, 0x0102, false, true,
       {0x12345678, 2, 0x34, 5, 3, 0x45, 6, 5, 7, 0x1234, 0x12, 0x34, true, 1, 0x0203, 4}},
      {"second generation", 2, 0x0102, false, false,
       {0x12345678, 0, 0, 0, 0, 0, 0, 5, 7, 0x1234, 0xFF, 0xFF, true, 1, 0x0203, 4}},
      {"option ROM word 0", 4, 0, false, false,
       {0x12345678, 2, 0x34, 5, 3, 0x45, 6, 5, 7, 0x1234, 0xFF, 0xFF, false, 0, 0, 0}},
      {"nothing readable", 6, 0x0102, true, false,
       {0xFFFFFFFF, 0xF, 0xFF, 0xF, 0xF, 0xFF, 0xF, 0xF, 0xF, 0xFFFF, 0xFF, 0xFF, false, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Board b(versions(c.option_rom_first));
    ASSERT_TRUE(b.ok()) << b.error();
    if (c.unreadable) b.FailReads();
    // mac.type picks the generation, which decides which version words are decoded. Type 2 leaves
    // the image fields at 0.
    b.hw->mac.type = c.type;
    // Only the newest case gets a PHY op. Without one, both PHY bytes stay 0xFF.
    if (c.phy) b.hw->phy.ops.get_firmware_version = PhyVersion;
    xarn_nvm_version_info info;
    // 0xA5 in every byte shows any field the call leaves unset. Unreadable parts fill each field
    // with all ones of its width.
    std::memset(&info, 0xA5, sizeof(info));
    xarn_get_nvm_version(b.hw.get(), &info);
    const xarn_nvm_version_info &w = c.want;
    EXPECT_EQ(info.image_id, w.image_id) << c.name;
    EXPECT_EQ(info.image_major, w.image_major) << c.name;
    EXPECT_EQ(info.image_minor, w.image_minor) << c.name;
    EXPECT_EQ(info.image_version_id, w.image_version_id) << c.name;
    EXPECT_EQ(info.second_major, w.second_major) << c.name;
    EXPECT_EQ(info.second_minor, w.second_minor) << c.name;
    EXPECT_EQ(info.second_version_id, w.second_version_id) << c.name;
    EXPECT_EQ(info.version_major, w.version_major) << c.name;
    EXPECT_EQ(info.version_minor, w.version_minor) << c.name;
    EXPECT_EQ(info.image_version_word, w.image_version_word) << c.name;
    EXPECT_EQ(info.phy_fw_high, w.phy_fw_high) << c.name;
    EXPECT_EQ(info.phy_fw_low, w.phy_fw_low) << c.name;
    EXPECT_EQ(info.option_rom_valid, w.option_rom_valid) << c.name;
    EXPECT_EQ(info.option_rom_major, w.option_rom_major) << c.name;
    EXPECT_EQ(info.option_rom_build, w.option_rom_build) << c.name;
    EXPECT_EQ(info.option_rom_patch, w.option_rom_patch) << c.name;
  }
}

TEST(XarnEepromContentsTest, FcoeNamePrefixesBootStatusAndDeviceCapabilities) {
  struct Case {
    const char *name;
    std::function<void(std::vector<uint16_t> &)> change;
    bool unreadable;
    uint16_t wwnn, wwpn;
    int32_t boot_result;
    uint16_t boot;
  } cases[] = {
      {"all there", nullptr, false, 0xAAAA, 0xBBBB, XARN_SUCCESS, 1},
      {"no alternative block", [](std::vector<uint16_t> &w) { w[0x27] = 0xFFFF; }, false, 0xFFFF, 0xFFFF,
       XARN_SUCCESS, 1},
      {"no prefixes in it", [](std::vector<uint16_t> &w) { w[0x50] = 0; }, false, 0xFFFF, 0xFFFF, XARN_SUCCESS, 1},
      {"FCoE boot not supported", [](std::vector<uint16_t> &w) { w[0x33] = 0x0001; }, false, 0xAAAA, 0xBBBB,
       XARN_SUCCESS, 0xFFFF},
      {"no boot block", [](std::vector<uint16_t> &w) { w[0x17] = 0; }, false, 0xAAAA, 0xBBBB, XARN_SUCCESS, 0xFFFF},
      {"boot disabled", [](std::vector<uint16_t> &w) { w[0x60] = 0xFFFE; }, false, 0xAAAA, 0xBBBB, XARN_SUCCESS, 0},
      {"nothing readable", nullptr, true, 0xFFFF, 0xFFFF, XARN_ERR_EEPROM, 0xFFFF},
  };
  for (const Case &c : cases) {
    Board b(Image([&](std::vector<uint16_t> &w) {
      // Pointer 0x27 leads to the block at 0x50. Its first word 0x0001 says prefixes are present,
      // and its words 7 and 8 hold the node and port prefixes.
      w[0x27] = 0x50, w[0x50] = 0x0001, w[0x57] = 0xAAAA, w[0x58] = 0xBBBB;
      // 0x0020 in word 0x33 allows FCoE boot. Word 0x17 points the boot block to 0x60, whose first
      // word is the status.
      w[0x33] = 0x0020, w[0x17] = 0x60, w[0x60] = 0x0001;
      if (c.change) c.change(w);
    }));
    ASSERT_TRUE(b.ok()) << b.error();
    if (c.unreadable) b.FailReads();
    uint16_t wwnn = 0, wwpn = 0, boot = 0;
    // Prefix reads succeed even when nothing can be read, with 0xFFFF for each prefix not found.
    EXPECT_EQ(xarn_get_wwn_prefix_generic(b.hw.get(), &wwnn, &wwpn), XARN_SUCCESS) << c.name;
    EXPECT_EQ(wwnn, c.wwnn) << c.name;
    EXPECT_EQ(wwpn, c.wwpn) << c.name;
    // boot starts at 0, so the 0xFFFF cases show the call writes 0xFFFF when it has no status,
    // even when it fails.
    EXPECT_EQ(xarn_get_fcoe_boot_status_generic(b.hw.get(), &boot), c.boot_result) << c.name;
    EXPECT_EQ(boot, c.boot) << c.name;
  }
  // The device caps word 0x2C is handed out unchanged.
  Board b(Image([](std::vector<uint16_t> &w) { w[0x2C] = 0xCAFE; }));
  ASSERT_TRUE(b.ok()) << b.error();
  uint16_t caps = 0;
  EXPECT_EQ(xarn_get_device_caps_generic(b.hw.get(), &caps), XARN_SUCCESS);
  EXPECT_EQ(caps, 0xCAFEu);
}

}  // namespace
