// EEPROM word access on the simulated 10 GbE controller: the parameters from EEC, the word
// registers, the bit-banged SPI protocol on EEC's pins (commands, addresses, page groups, page-size
// detection, transactions of at most 256 words) and the flash software interface's word writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_regs.h"
#include "tests/controller/xarn/xarn_board.h"

namespace {

using xarn_test::Access;
using xarn_test::NicBoard;
using xarn_test::XarnBoard;

constexpr uint32_t kMs = 1000;  // in microseconds

// Words the test can tell apart: 0x1000 + the word's own offset.
std::vector<uint16_t> Counting(size_t words) {
  std::vector<uint16_t> image(words);
  for (size_t i = 0; i < words; ++i) image[i] = static_cast<uint16_t>(0x1000 + i);
  return image;
}

// The SPI frames EEC's pins carried: for each stretch with the pins requested and chip select low,
// the data-in level at every rising clock, packed into bytes most significant bit first.
std::vector<std::vector<uint8_t>> SpiFrames(const std::vector<Access> &accesses) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> frame;
  bool selected = false, clock = false;
  unsigned bits = 0;
  uint8_t byte = 0;
  for (const Access &a : accesses) {
    if (!a.write || a.offset != XARN_EEC) continue;
    const bool now_selected = (a.value & XARN_EEC_REQ) && !(a.value & XARN_EEC_CS);
    const bool now_clock = (a.value & XARN_EEC_SK) != 0;
    if (selected && !now_selected && !frame.empty()) frames.push_back(frame);
    if (now_selected && !selected) frame.clear(), bits = 0, byte = 0;
    if (now_selected && now_clock && !clock) {
      byte = static_cast<uint8_t>(byte << 1 | ((a.value & XARN_EEC_DI) ? 1 : 0));
      if (++bits % 8 == 0) frame.push_back(byte), byte = 0;
    }
    selected = now_selected;
    clock = now_clock;
  }
  return frames;
}

// The frames that are not status reads.
std::vector<std::vector<uint8_t>> Commands(const std::vector<Access> &accesses) {
  std::vector<std::vector<uint8_t>> commands;
  for (const std::vector<uint8_t> &f : SpiFrames(accesses))
    if (f[0] != XARN_EEPROM_RDSR_OPCODE_SPI) commands.push_back(f);
  return commands;
}

size_t Requests(const std::vector<Access> &accesses) {
  size_t n = 0;
  bool requested = false;
  for (const Access &a : accesses) {
    if (!a.write || a.offset != XARN_EEC) continue;
    n += (a.value & XARN_EEC_REQ) && !requested;
    requested = (a.value & XARN_EEC_REQ) != 0;
  }
  return n;
}

TEST(XarnEepromTest, ParametersComeFromTheEepromControlRegister) {
  struct Case {
    const char *keys;
    uint32_t type;
    uint16_t words, address_bits;
    const char *trace;
  } cases[] = {
      {"eeprom_words = 256\n", XARN_EEPROM_SPI, 256, 8,
       "xarn_init_eeprom_params_generic: Eeprom params: type = 1, size = 256, address bits: 8\n"},
      {"eeprom_words = 4096\n", XARN_EEPROM_SPI, 4096, 16,
       "xarn_init_eeprom_params_generic: Eeprom params: type = 1, size = 4096, address bits: 16\n"},
      {"", XARN_EEPROM_NONE, 0, 8,
       "xarn_init_eeprom_params_generic: Eeprom params: type = 3, size = 0, address bits: 8\n"},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    xarn_hw *hw = b.hw.get();
    xarn_init_ops_generic(hw);
    EXPECT_EQ(xarn_init_eeprom_params(hw), XARN_SUCCESS);
    EXPECT_EQ(hw->eeprom.type, c.type) << c.keys;
    EXPECT_EQ(hw->eeprom.word_size, c.words) << c.keys;
    EXPECT_EQ(hw->eeprom.address_bits, c.address_bits) << c.keys;
    EXPECT_EQ(hw->eeprom.semaphore_delay, 10u);
    EXPECT_EQ(hw->eeprom.word_page_size, 0u);
    EXPECT_TRUE(b.Logged(c.trace)) << b.Log();
    // A part the controller serves itself is read through the word register, any other by the pins.
    EXPECT_EQ(hw->eeprom.ops.read == xarn_read_eerd_word, c.type == XARN_EEPROM_SPI) << c.keys;
    EXPECT_EQ(hw->eeprom.ops.read_buffer == xarn_read_eerd_buffer_generic, c.type == XARN_EEPROM_SPI) << c.keys;
    // Once known, the parameters stay: not even EEC is read again.
    hw->eeprom.word_page_size = 16;
    b.TakeAccesses();
    EXPECT_EQ(xarn_init_eeprom_params(hw), XARN_SUCCESS);
    EXPECT_TRUE(b.TakeAccesses().empty());
    EXPECT_EQ(hw->eeprom.word_page_size, 16u);
  }
}

TEST(XarnEepromTest, WordRegistersReadAndWriteWithinThePart) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 256\n"), 0x10FB, Counting(256));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  uint16_t words[4] = {};
  EXPECT_EQ(xarn_read_eerd_buffer_generic(hw, 253, 3, words), XARN_SUCCESS);
  EXPECT_EQ(words[0], 0x10FDu);
  EXPECT_EQ(words[2], 0x10FFu);
  uint16_t values[2] = {0xCAFE, 0xF00D};
  b.TakeAccesses();
  EXPECT_EQ(xarn_write_eewr_buffer_generic(hw, 0x40, 2, values), XARN_SUCCESS);
  std::vector<Access> writes = b.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (Access{true, XARN_EEWR, 0xCAFE0000u | 0x40u << 2 | 1u}));
  EXPECT_EQ(writes[1], (Access{true, XARN_EEWR, 0xF00D0000u | 0x41u << 2 | 1u}));
  uint16_t word = 0;
  EXPECT_EQ(xarn_read_eerd_word(hw, 0x41, &word), XARN_SUCCESS);
  EXPECT_EQ(word, 0xF00Du);
  EXPECT_EQ(b.EepromWord(0x40), 0xCAFEu);

  // Bounds: checked before any register is touched. A range running past the part is refused
  // whole, not only when its first word is outside.
  struct Case {
    uint16_t offset, words;
    int32_t status;
    const char *trace;
  } cases[] = {
      {256, 1, XARN_ERR_EEPROM, ": Invalid EEPROM offset"},
      {255, 2, XARN_ERR_EEPROM, ": Invalid EEPROM offset"},
      {0, 0, XARN_ERR_INVALID_ARGUMENT, ": Invalid EEPROM words"},
      {0xFFFF, 2, XARN_ERR_EEPROM, ": Invalid EEPROM offset"},
  };
  for (const Case &c : cases) {
    uint16_t data[2] = {0x1111, 0x2222};
    b.TakeAccesses();
    EXPECT_EQ(xarn_read_eerd_buffer_generic(hw, c.offset, c.words, data), c.status) << c.offset << "+" << c.words;
    EXPECT_EQ(xarn_write_eewr_buffer_generic(hw, c.offset, c.words, data), c.status) << c.offset << "+" << c.words;
    EXPECT_TRUE(b.Writes().empty()) << c.offset << "+" << c.words;
    EXPECT_TRUE(b.Logged(std::string("xarn_read_eerd_buffer_generic") + c.trace));
    EXPECT_TRUE(b.Logged(std::string("xarn_write_eewr_buffer_generic") + c.trace));
  }
  EXPECT_EQ(b.EepromWord(0), 0x1000u);
  EXPECT_EQ(b.EepromWord(255), 0x10FFu);
}

TEST(XarnEepromTest, BitBangedReadsCarryAddressBitEightInTheCommandOfSmallParts) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 256\n"), 0x10FB, Counting(256));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  struct Case {
    uint16_t word;
    std::vector<uint8_t> command;
  } cases[] = {
      {127, {0x03, 0xFE}},
      {128, {0x0B, 0x00}},
      {255, {0x0B, 0xFE}},
      {0, {0x03, 0x00}},
  };
  for (const Case &c : cases) {
    b.TakeAccesses();
    uint16_t word = 0;
    EXPECT_EQ(xarn_read_eeprom_bit_bang_generic(hw, c.word, &word), XARN_SUCCESS) << c.word;
    EXPECT_EQ(word, 0x1000u + c.word);
    std::vector<std::vector<uint8_t>> commands = Commands(b.TakeAccesses());
    ASSERT_EQ(commands.size(), 1u) << c.word;
    // The command, the byte address, and 16 clocks that bring the word in.
    std::vector<uint8_t> expected = c.command;
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(commands[0], expected) << c.word;
  }
  uint16_t word = 0;
  EXPECT_EQ(xarn_read_eeprom_bit_bang_generic(hw, 256, &word), XARN_ERR_EEPROM);
  EXPECT_TRUE(b.Writes().empty());
}

TEST(XarnEepromTest, BitBangedReadsGoInTransactionsOfAtMost256Words) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 4096\n"), 0x10FB, Counting(4096));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  std::vector<uint16_t> words(300);
  b.TakeAccesses();
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_read_eeprom_buffer_bit_bang_generic(hw, 1000, 300, words.data()), XARN_SUCCESS);
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], 0x1000u + 1000 + i) << i;
  std::vector<Access> accesses = b.TakeAccesses();
  // Two acquisitions of semaphore and pins (256 words, then 44), each released with its delay.
  EXPECT_EQ(Requests(accesses), 2u);
  EXPECT_EQ(b.Counter("nic0.swfw.writes"), 4u);
  EXPECT_GE(b.NowUs() - start, 20 * kMs);
  std::vector<std::vector<uint8_t>> commands = Commands(accesses);
  ASSERT_EQ(commands.size(), 300u);
  // 16-bit byte addresses: word 1255 is byte 0x09CE.
  EXPECT_EQ(commands[255], (std::vector<uint8_t>{0x03, 0x09, 0xCE, 0, 0}));
  EXPECT_EQ(b.Bar0(XARN_EEC) & XARN_EEC_REQ, 0u) << "the pins are given back";
  // Bounds of the transaction as a whole.
  EXPECT_EQ(xarn_read_eeprom_buffer_bit_bang_generic(hw, 4000, 97, words.data()), XARN_ERR_EEPROM);
  EXPECT_EQ(xarn_read_eeprom_buffer_bit_bang_generic(hw, 0, 0, words.data()), XARN_ERR_INVALID_ARGUMENT);
}

TEST(XarnEepromTest, AWordWriteEnablesSelectsTheUpperHalfAndWaitsForTheCycle) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 256\n"), 0x10FB, Counting(256));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  b.TakeAccesses();
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_write_eeprom(hw, 130, 0xBEEF), XARN_SUCCESS);
  // The 10 ms after the group and the semaphore delay after the release.
  EXPECT_GE(b.NowUs() - start, 20 * kMs);
  EXPECT_EQ(b.EepromWord(130), 0xBEEFu);
  EXPECT_EQ(b.EepromWord(2), 0x1002u) << "word 130 of an 8-bit part is reached through the command";
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 1u);
  std::vector<Access> accesses = b.TakeAccesses();
  // Write enable, then the write with address bit 8 in the command and the word low byte first.
  EXPECT_EQ(Commands(accesses),
            (std::vector<std::vector<uint8_t>>{{0x06}, {0x0A, 0x04, 0xEF, 0xBE}}));
  // Semaphore 0x1 is taken before the pins are asked for and given back after they are.
  size_t first_request = 0, release = 0, taken = 0, given = 0;
  for (size_t i = 0; i < accesses.size(); ++i) {
    const Access &a = accesses[i];
    if (a.write && a.offset == XARN_SW_FW_SYNC) (a.value & XARN_GSSR_EEP_SM ? taken : given) = i;
    if (a.write && a.offset == XARN_EEC && (a.value & XARN_EEC_REQ) && first_request == 0) first_request = i;
    if (a.write && a.offset == XARN_EEC && !(a.value & XARN_EEC_REQ)) release = i;
  }
  EXPECT_LT(taken, first_request);
  EXPECT_LT(release, given);
  // Every pin change is flushed before the next, save the one that gives the pins back.
  for (size_t i = 0; i + 1 < accesses.size(); ++i) {
    if (accesses[i].write && accesses[i].offset == XARN_EEC && i != release) {
      EXPECT_EQ(accesses[i + 1], (Access{false, XARN_STATUS, accesses[i + 1].value})) << i;
    }
  }
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC), 0u);
  EXPECT_EQ(b.Bar0(XARN_EEC) & (XARN_EEC_REQ | XARN_EEC_CS), XARN_EEC_CS) << "deselected, pins given back";
  EXPECT_EQ(xarn_write_eeprom_generic(hw, 256, 0), XARN_ERR_EEPROM);
}

// The bytes each write command carried as data: two a word.
std::vector<size_t> WriteGroups(const std::vector<Access> &accesses, unsigned address_bytes) {
  std::vector<size_t> groups;
  for (const std::vector<uint8_t> &c : Commands(accesses))
    if ((c[0] & ~XARN_EEPROM_A8_OPCODE_SPI) == XARN_EEPROM_WRITE_OPCODE_SPI)
      groups.push_back((c.size() - 1 - address_bytes) / 2);
  return groups;
}

TEST(XarnEepromTest, WritesGoInGroupsThatEndWithTheirPage) {
  struct Case {
    const char *name;
    uint16_t page, offset, words;
    std::vector<size_t> groups;
  } cases[] = {
      {"page 16", 16, 10, 40, {6, 16, 16, 2}},
      {"unknown page: a word a group", 0, 10, 3, {1, 1, 1}},
      {"page 4, inside one page", 4, 4, 4, {4}},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", "eeprom_words = 4096\n"), 0x10FB, Counting(4096));
    ASSERT_TRUE(b.ok()) << b.error();
    xarn_hw *hw = b.hw.get();
    xarn_init_ops_generic(hw);
    xarn_init_eeprom_params(hw);
    hw->eeprom.word_page_size = c.page;
    std::vector<uint16_t> data(c.words);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(0xA000 + i);
    b.TakeAccesses();
    uint64_t start = b.NowUs();
    EXPECT_EQ(xarn_write_eeprom_buffer(hw, c.offset, c.words, data.data()), XARN_SUCCESS) << c.name;
    EXPECT_EQ(WriteGroups(b.TakeAccesses(), 2), c.groups) << c.name;
    EXPECT_GE(b.NowUs() - start, 10 * kMs * c.groups.size()) << c.name << ": 10 ms after each group";
    EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), c.groups.size()) << c.name;
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(b.EepromWord(c.offset + i), data[i]) << c.name << " " << i;
    EXPECT_EQ(b.EepromWord(c.offset + c.words), 0x1000u + c.offset + c.words) << c.name;
  }
}

TEST(XarnEepromTest, ALongWriteDetectsThePageSizeFirst) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 4096\n"), 0x10FB, Counting(4096));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  std::vector<uint16_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(0x5000 + i);
  b.TakeAccesses();
  EXPECT_EQ(xarn_write_eeprom_buffer(hw, 0, 200, data.data()), XARN_SUCCESS);
  // One burst of 128 words for the detection, then 13 pages of 16 words: one cycle above the
  // least the part allows.
  EXPECT_EQ(WriteGroups(b.TakeAccesses(), 2),
            (std::vector<size_t>{128, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 8}));
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 14u);
  EXPECT_EQ(hw->eeprom.word_page_size, 16u);
  EXPECT_TRUE(b.Logged("xarn_detect_eeprom_page_size_generic: Detected EEPROM page size = 16 words."));
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(b.EepromWord(i), data[i]) << i;
  EXPECT_EQ(b.EepromWord(200), 0x1000u + 200);
  // The size found is kept: the next long write has no detection.
  EXPECT_EQ(xarn_write_eeprom_buffer(hw, 1000, 130, data.data()), XARN_SUCCESS);
  EXPECT_EQ(WriteGroups(b.TakeAccesses(), 2).front(), 8u);
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), 14u + 9u);
}

// A whole run under each fault of the EEPROM path: the operations initialiser, then reads, writes
// and the checksum through the API, each ending in its error and leaving nothing held.
struct FaultRun {
  const char *name, *keys;
  int32_t read, write, validate, update;
  std::vector<std::string> traces;
};

class XarnEepromFaultTest : public ::testing::TestWithParam<FaultRun> {};

TEST_P(XarnEepromFaultTest, WholeRunEndsInItsError) {
  const FaultRun &c = GetParam();
  // A valid image: word 0x3F makes the sum 0xBABA.
  std::vector<uint16_t> image(256, 0);
  image[0x3F] = 0xBABA;
  XarnBoard b(NicBoard("xvbe", std::string("eeprom_words = 256\n") + c.keys), 0x10FB, image);
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  uint16_t word = 0x5555;
  EXPECT_EQ(xarn_read_eeprom(hw, 0x3F, &word), c.read);
  EXPECT_EQ(xarn_write_eeprom(hw, 0x10, 0x1234), c.write);
  EXPECT_EQ(xarn_validate_eeprom_checksum(hw, nullptr), c.validate);
  EXPECT_EQ(xarn_update_eeprom_checksum(hw), c.update);
  for (const std::string &trace : c.traces) EXPECT_TRUE(b.Logged(trace)) << trace;
  EXPECT_EQ(b.Counter("nic0.eeprom.write_cycles"), c.write == XARN_SUCCESS ? 1u : 0u);
  EXPECT_EQ(b.EepromWord(0x3F), 0xBABAu) << "no checksum written";
  EXPECT_EQ(b.Bar0(XARN_SW_FW_SYNC) & XARN_GSSR_EEP_SM, 0u);
  EXPECT_EQ(b.Bar0(XARN_EEC) & XARN_EEC_REQ, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, XarnEepromFaultTest,
    ::testing::Values(
        // The word registers never finish; the pins still reach the part.
        FaultRun{"never_done", "fault_eeprom_never_done = 1\n", XARN_ERR_EEPROM, XARN_SUCCESS, XARN_ERR_EEPROM,
                 XARN_ERR_EEPROM,
                 {"xarn_poll_eerd_eewr_done: EEPROM read/write done polling timed out",
                  "xarn_read_eerd_buffer_generic: Eeprom read timed out\n",
                  "xarn_validate_eeprom_checksum_generic: EEPROM read failed\n"}},
        // The part itself stays busy: the word register reads it, the pins never find it ready.
        FaultRun{"busy", "fault_eeprom_busy = 1\n", XARN_SUCCESS, XARN_ERR_EEPROM, XARN_SUCCESS, XARN_ERR_EEPROM,
                 {"xarn_ready_eeprom: SPI EEPROM Status error\n"}},
        FaultRun{"grant_never", "fault_eeprom_grant_never = 1\n", XARN_SUCCESS, XARN_ERR_EEPROM, XARN_SUCCESS,
                 XARN_ERR_EEPROM, {"xarn_acquire_eeprom: Could not acquire EEPROM grant\n"}},
        FaultRun{"smbi_stuck", "fault_smbi_stuck = 1\n", XARN_SUCCESS, XARN_ERR_SWFW_SYNC, XARN_SUCCESS,
                 XARN_ERR_SWFW_SYNC,
                 {"xarn_get_eeprom_semaphore: Software semaphore SMBI between device drivers not granted.\n"}}),
    [](const ::testing::TestParamInfo<FaultRun> &info) { return std::string(info.param.name); });

// The flash software interface's control register as the newest family's flash answers it.
constexpr uint32_t kAccepted = XARN_FLSWCTL_ACCEPTED, kDone = XARN_FLSWCTL_DONE, kError = XARN_FLSWCTL_ERROR;

TEST(XarnEepromTest, FlashInterfaceWritesAWordACommand) {
  XarnBoard b(NicBoard("xvbe", "eeprom_words = 256\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  xarn_init_eeprom_params(hw);
  b.answers[XARN_FLSWCTL] = kAccepted | kDone;
  uint16_t data[2] = {0x1234, 0x5678};
  b.TakeAccesses();
  EXPECT_EQ(xarn_write_eeprom_buffer_flsw_generic(hw, 0x21, 2, data), XARN_SUCCESS);
  std::vector<Access> expected;
  for (uint32_t i = 0; i < 2; ++i) {
    expected.push_back({true, XARN_FLSWCNT, 2});
    expected.push_back({true, XARN_FLSWCTL, XARN_FLSWCTL_OPCODE_WRITE | (0x21 + i) * 2});
    expected.push_back({true, XARN_FLSWDATA, data[i]});
  }
  EXPECT_EQ(b.Writes(), expected);
  // No semaphore of its own: its callers hold 0x1.
  for (const Access &a : b.TakeAccesses()) EXPECT_NE(a.offset, XARN_SWSM);

  struct Case {
    const char *name;
    uint32_t control;
    std::function<int32_t()> call;
    int32_t status;
    size_t writes;
  } cases[] = {
      {"cycle ended in error", kAccepted | kDone | kError, [&] { return xarn_write_flsw_word(hw, 0x21, 1); },
       XARN_ERR_FLASH_WRITE, 2},
      {"command refused", kDone, [&] { return xarn_write_flsw_word(hw, 0x21, 1); }, XARN_ERR_FLASH_WRITE, 2},
      {"no words", kAccepted | kDone, [&] { return xarn_write_eeprom_buffer_flsw_generic(hw, 0, 0, data); },
       XARN_ERR_INVALID_ARGUMENT, 0},
      {"past the part", kAccepted | kDone, [&] { return xarn_write_eeprom_buffer_flsw_generic(hw, 255, 2, data); },
       XARN_ERR_EEPROM, 0},
      {"count of 4096 bytes", kAccepted | kDone, [&] { return xarn_flsw_set_size(hw, 4096); }, XARN_ERR_PARAM, 0},
      {"count of 4095 bytes", kAccepted | kDone, [&] { return xarn_flsw_set_size(hw, 4095); }, XARN_SUCCESS, 1},
      {"address of 25 bits", kAccepted | kDone,
       [&] { return xarn_flsw_issue_command(hw, XARN_FLSWCTL_OPCODE_WRITE, 0x1000000); }, XARN_ERR_PARAM, 0},
      {"opcode outside its bits", kAccepted | kDone, [&] { return xarn_flsw_issue_command(hw, 0x10000000, 0); },
       XARN_ERR_PARAM, 0},
  };
  for (const Case &c : cases) {
    b.answers[XARN_FLSWCTL] = c.control;
    b.TakeAccesses();
    EXPECT_EQ(c.call(), c.status) << c.name;
    EXPECT_EQ(b.Writes().size(), c.writes) << c.name;
  }
}

}  // namespace
