// The generic NVM layer on the simulated serial EEPROMs: SPI and Microwire reads and writes by
// bit-banging EECD, the request/grant handshake, the busy part, and the checksum rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::Access;
using gavra_test::GavraBoard;

// Word i holds 0x2000 + i, so every word shows its own address and a misplaced read or write is
// visible; word 200, for example, is 0x20C8, which the register-read test expects.
std::vector<uint16_t> Counting(size_t n) {
  std::vector<uint16_t> words(n);
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(0x2000 + i);
  return words;
}

// The record of a family with a serial EEPROM, as its NVM set-up leaves it.
void SetUpSpi(gavra_hw *hw, uint16_t words) {
  // Parts above 256 words get 16 address bits and a 32-byte page, smaller ones 8 bits and an
  // 8-byte page. The page is counted in bytes: at 16 words per page, a 30-word write from word 10
  // splits at words 16 and 32, which is what the burst test expects. write_delay_ms of 10 is why
  // three bursts must take at least 30 ms.
  hw->mac.type = gavra_gvbo;
  hw->nvm.type = GAVRA_NVM_TYPE_SPI;
  hw->nvm.word_size = words;
  hw->nvm.opcode_bits = 8;
  hw->nvm.delay_usec = 1;
  hw->nvm.address_bits = words > 256 ? 16 : 8;
  hw->nvm.page_size = words > 256 ? 32 : 8;
  hw->nvm.write_delay_ms = 10;
  hw->nvm.ops.acquire = gavra_acquire_nvm_generic;
  hw->nvm.ops.release = gavra_release_nvm_generic;
  hw->nvm.ops.read = gavra_read_nvm_spi;
  hw->nvm.ops.write = gavra_write_nvm_spi;
}

// A 64-word part needs 6 address bits (2^6 = 64); every other size gets 8.
void SetUpMicrowire(gavra_hw *hw, uint16_t words) {
  hw->mac.type = gavra_gvbe;
  hw->nvm.type = GAVRA_NVM_TYPE_MICROWIRE;
  hw->nvm.word_size = words;
  hw->nvm.opcode_bits = 3;
  hw->nvm.delay_usec = 50;
  hw->nvm.address_bits = words == 64 ? 6 : 8;
  hw->nvm.ops.acquire = gavra_acquire_nvm_generic;
  hw->nvm.ops.release = gavra_release_nvm_generic;
  hw->nvm.ops.read = gavra_read_nvm_microwire;
  hw->nvm.ops.write = gavra_write_nvm_microwire;
}

// The SPI commands the accesses sent, one per select, as their first byte and the byte after.
struct Command {
  uint32_t opcode, address;
};
// Rebuilds the commands from the logged EECD writes. A select runs while CS is clear, and a bit is
// taken from DI on each rising SK edge inside it. Setting CS again closes the frame. last starts
// with CS set and SK clear, so the first selected write with SK high already counts as a rising
// edge.
std::vector<Command> SpiCommands(const std::vector<Access> &accesses, unsigned address_bits) {
  std::vector<Command> commands;
  std::vector<int> bits;
  uint32_t last = GAVRA_EECD_CS;
  auto finish = [&] {
    // A frame shorter than 8 bits is not a command and is dropped, but the bits are cleared either
    // way so the next select starts empty.
    if (bits.size() >= 8) {
      Command c{0, 0};
      for (size_t i = 0; i < 8; ++i) c.opcode = c.opcode << 1 | bits[i];
      // If the frame ends before all address bits arrive, the address holds only the bits that
      // were clocked.
      for (size_t i = 8; i < 8 + address_bits && i < bits.size(); ++i) c.address = c.address << 1 | bits[i];
      commands.push_back(c);
    }
    bits.clear();
  };
  for (const Access &a : accesses) {
    if (!a.write || a.offset != GAVRA_EECD) continue;
    // A rise of CS (deselect) closes the frame that was being collected.
    if ((a.value & GAVRA_EECD_CS) && !(last & GAVRA_EECD_CS)) finish();
    if (!(a.value & GAVRA_EECD_CS) && (a.value & GAVRA_EECD_SK) && !(last & GAVRA_EECD_SK))
      bits.push_back((a.value & GAVRA_EECD_DI) ? 1 : 0);
    last = a.value;
  }
  // This closes a final frame that was never followed by a deselect.
  finish();
  return commands;
}

// Bit 3 is masked off before the compare, so keep_mask 0x02 matches both 0x02 and 0x0A, and 0x03
// matches 0x0B. The full opcode is returned so the tests can see whether bit 3, address bit 8 of
// an 8-bit part, was sent.
std::vector<uint32_t> Opcodes(const std::vector<Command> &commands, uint32_t keep_mask) {
  std::vector<uint32_t> opcodes;
  for (const Command &c : commands)
    if ((c.opcode & ~0x08u) == keep_mask) opcodes.push_back(c.opcode);
  return opcodes;
}

TEST(GavraNvmSpiTest, WriteOfThirtyWordsRunsThreePageBursts) {
  std::vector<uint16_t> before = Counting(1024);
  GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 1024\n"), before);
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpSpi(hw, 1024);
  std::vector<uint16_t> data(30);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(0xC000 + i);
  // The accesses recorded so far are taken and dropped, so the later call decodes only this write.
  board.TakeAccesses();
  uint64_t start = board.NowUs();
  ASSERT_EQ(gavra_write_nvm(hw, 10, 30, data.data()), 0);
  EXPECT_GE(board.NowUs() - start, 30000u) << "10 ms after each burst";
  // 16 matches the address bits SetUpSpi gives a 1024-word part.
  std::vector<Command> commands = SpiCommands(board.TakeAccesses(), 16);
  std::vector<uint32_t> addresses;
  for (const Command &c : commands)
    if (c.opcode == 0x02) addresses.push_back(c.address);
  // The addresses are byte addresses. Words 10, 16 and 32 give 20, 32 and 64, and the bursts carry
  // 6, 16 and 8 words, which add up to 30.
  EXPECT_EQ(addresses, (std::vector<uint32_t>{20, 32, 64})) << "bursts at words 10, 16 and 32";
  EXPECT_EQ(Opcodes(commands, 0x06).size(), 3u) << "one write enable per burst";
  EXPECT_EQ(board.Counter("nic0.eeprom.write_cycles"), 3u);
  EXPECT_EQ(board.Counter("nic0.eeprom.words_written"), 30u);
  // Only words 10 to 39 may differ from the counting image.
  std::vector<uint16_t> expected = before;
  for (size_t i = 0; i < data.size(); ++i) expected[10 + i] = data[i];
  EXPECT_EQ(board.EepromFile(), expected);
  std::vector<uint16_t> back(30);
  ASSERT_EQ(gavra_read_nvm(hw, 10, 30, back.data()), 0);
  EXPECT_EQ(back, data);
}

// With 8 address bits, byte addresses from 0x100 need a ninth bit, which travels as opcode bit 3.
// Four words at 126 with 4-word pages give bursts at 126 (bytes 252-255, opcode 0x02) and 128
// (byte 256, opcode 0x0A).
TEST(GavraNvmSpiTest, EightBitPartTakesAddressBitEightPerBurst) {
  std::vector<uint16_t> before = Counting(256);
  GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 256\n"), before);
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpSpi(hw, 256);
  uint16_t data[4] = {0xD126, 0xD127, 0xD128, 0xD129};
  board.TakeAccesses();
  ASSERT_EQ(gavra_write_nvm(hw, 126, 4, data), 0);
  std::vector<Command> commands = SpiCommands(board.TakeAccesses(), 8);
  std::vector<uint32_t> writes = Opcodes(commands, 0x02);
  EXPECT_EQ(writes, (std::vector<uint32_t>{0x02, 0x0A})) << "the burst from word 128 carries address bit 8";
  std::vector<uint16_t> image = board.EepromFile();
  // If bit 8 were lost, byte 0x100 would become 0x00 and the second burst would land on words 0
  // and 1. Checking that they still hold 0x2000 and 0x2001 shows it did not.
  EXPECT_EQ(image[0], 0x2000u) << "the station address stays";
  EXPECT_EQ(image[1], 0x2001u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image[126 + i], data[i]);
  uint16_t word = 0;
  // Word 128 is byte 0x100, so the read must send opcode 0x03 | 0x08 = 0x0B with address byte
  // 0x00.
  ASSERT_EQ(gavra_read_nvm(hw, 128, 1, &word), 0);
  EXPECT_EQ(word, 0xD128u);
  commands = SpiCommands(board.TakeAccesses(), 8);
  std::vector<uint32_t> reads = Opcodes(commands, 0x03);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], 0x0Bu);
  // The read is the last frame decoded, so back() is its command.
  EXPECT_EQ(commands.back().address, 0x00u) << "byte address 0x100 cut to its low 8 bits";
}

TEST(GavraNvmSpiTest, WithheldGrantFailsAfterAThousandTests) {
  GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 256\nfault_eeprom_grant_never = 1\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpSpi(hw, 256);
  board.TakeAccesses();
  uint16_t word = 0;
  EXPECT_EQ(gavra_read_nvm(hw, 0, 1, &word), -1);
  std::vector<Access> accesses = board.TakeAccesses();
  size_t reads = 0;
  // Every EECD read in the call is counted; the grant bit is never set on this board.
  for (const Access &a : accesses) reads += !a.write && a.offset == GAVRA_EECD;
  EXPECT_EQ(reads, 1002u) << "a first read, the read after the request, 1000 re-reads";
  ASSERT_FALSE(accesses.empty());
  // After the last test fails, the final access must be a write that clears REQ.
  EXPECT_TRUE(accesses.back().write);
  EXPECT_EQ(accesses.back().value & GAVRA_EECD_REQ, 0u) << "the request is withdrawn";
  EXPECT_NE(board.Log().find("gavra_acquire_nvm_generic: Could not acquire NVM grant\n"), std::string::npos);
}

// The grant shows first on the n-th read of EECD (the first read is the one before the request).
TEST(GavraNvmSpiTest, TheLastReReadIsNotTested) {
  // grant_on_read counts EECD reads including the one before the request. So 1001 is the 999th
  // re-read and 1002 the 1000th, which the expected statuses show is never tested.
  struct Case {
    const char *name;
    int grant_on_read;
    int32_t status;
  } cases[] = {{"999th re-read", 1001, 0}, {"1000th re-read", 1002, -1}};
  for (const Case &c : cases) {
    GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 256\nfault_eeprom_grant_never = 1\n"));
    ASSERT_TRUE(board.ok()) << board.error();
    gavra_hw *hw = board.hw.get();
    SetUpSpi(hw, 256);
    int reads = 0;
    board.on_read = [&](uint32_t offset, uint32_t *value) {
      // The hook sets GNT on the n-th read and on every read after it.
      if (offset == GAVRA_EECD && ++reads >= c.grant_on_read) *value |= GAVRA_EECD_GNT;
    };
    EXPECT_EQ(gavra_acquire_nvm_generic(hw), c.status) << c.name;
    // reads is destroyed before board at the end of the iteration, so the hook that refers to it
    // is removed first.
    board.on_read = nullptr;
  }
}

TEST(GavraNvmSpiTest, BusyPartFailsAndIsReleased) {
  GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 256\nfault_eeprom_busy = 1\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpSpi(hw, 256);
  uint16_t word = 0x1111;
  // 5000 status reads of 16 clocks each: one call is enough.
  EXPECT_EQ(gavra_write_nvm(hw, 0, 1, &word), -1);
  // The failure has to come from the ready check, which reads SPI status, before any write cycle
  // begins.
  EXPECT_NE(board.Log().find("gavra_ready_nvm_eeprom: SPI NVM Status error\n"), std::string::npos);
  // Even after the failure, the request and grant must be dropped and the part deselected; for
  // this part, CS set means deselected.
  uint32_t eecd = board.Bar0(GAVRA_EECD);
  EXPECT_EQ(eecd & (GAVRA_EECD_REQ | GAVRA_EECD_GNT), 0u) << "released";
  EXPECT_EQ(eecd & GAVRA_EECD_CS, GAVRA_EECD_CS) << "deselected";
  EXPECT_EQ(board.Counter("nic0.eeprom.write_cycles"), 0u);
}

TEST(GavraNvmChecksumTest, ValidateFailsUpdateFixesTheFileValidatePasses) {
  std::vector<uint16_t> image = Counting(256);
  GavraBoard board(gavra_test::NicBoard("pcie", "eeprom_words = 256\n"), image);
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpSpi(hw, 256);
  // SetUpSpi installs no checksum operations, so both are set here.
  hw->nvm.ops.validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  hw->nvm.ops.update_nvm_checksum = gavra_update_nvm_checksum_generic;
  // The counting image does not hold the checksum. Words 0 to 0x3E sum to 0xE7A1, and adding
  // 0x203F gives 0x07E0, not 0xBABA.
  EXPECT_EQ(gavra_validate_nvm_checksum(hw), -1);
  EXPECT_NE(board.Log().find("gavra_validate_nvm_checksum_generic: NVM Checksum Invalid\n"), std::string::npos);
  ASSERT_EQ(gavra_update_nvm_checksum(hw), 0);
  uint16_t sum = 0;
  // The sum wraps at 16 bits. Here it is 0xE7A1, so word 0x3F becomes 0xBABA - 0xE7A1 = 0xD319.
  for (int i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  EXPECT_EQ(board.EepromFile(), image) << "only word 0x3F changes";
  EXPECT_EQ(gavra_validate_nvm_checksum(hw), 0);
  // The update writes the single word 0x3F, which costs one write cycle.
  EXPECT_EQ(board.Counter("nic0.eeprom.write_cycles"), 1u);
}

TEST(GavraNvmMicrowireTest, ReadWriteAndBoundsOnASixtyFourWordPart) {
  std::vector<uint16_t> before = Counting(64);
  GavraBoard board(gavra_test::NicBoard("pci", "eeprom_words = 64\neeprom_kind = microwire\n"), before);
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpMicrowire(hw, 64);
  uint16_t words[3] = {};
  ASSERT_EQ(gavra_read_nvm(hw, 61, 3, words), 0);
  // Words 61 to 63 are the last three of the part: 0x2000 + 61 = 0x203D.
  EXPECT_EQ(words[0], 0x203Du);
  EXPECT_EQ(words[2], 0x203Fu);
  uint16_t data[2] = {0x5A5A, 0xA5A5};
  ASSERT_EQ(gavra_write_nvm(hw, 7, 2, data), 0);
  // Each Microwire word is its own write cycle, so two words cost two cycles.
  EXPECT_EQ(board.Counter("nic0.eeprom.write_cycles"), 2u);
  ASSERT_EQ(gavra_read_nvm(hw, 7, 2, words), 0);
  EXPECT_EQ(words[0], 0x5A5Au);
  EXPECT_EQ(words[1], 0xA5A5u);
  std::vector<uint16_t> expected = before;
  expected[7] = 0x5A5A;
  expected[8] = 0xA5A5;
  EXPECT_EQ(board.EepromFile(), expected);
  // Out of bounds: refused before EECD is touched.
  struct Case {
    const char *name;
    uint16_t offset, count;
  } cases[] = {{"words 63-64", 63, 2}, {"no words", 0, 0}, {"word 64", 64, 1}};
  for (const Case &c : cases) {
    board.TakeAccesses();
    EXPECT_EQ(gavra_read_nvm(hw, c.offset, c.count, words), -1) << c.name;
    EXPECT_EQ(gavra_write_nvm(hw, c.offset, c.count, data), -1) << c.name;
    // An empty access list shows that the bounds check runs before the NVM is acquired.
    EXPECT_TRUE(board.TakeAccesses().empty()) << c.name;
  }
  EXPECT_NE(board.Log().find("gavra_read_nvm_microwire: nvm parameter(s) out of bounds\n"), std::string::npos);
  EXPECT_NE(board.Log().find("gavra_write_nvm_microwire: nvm parameter(s) out of bounds\n"), std::string::npos);
}

TEST(GavraNvmMicrowireTest, WriteThatNeverCompletesIsReported) {
  // No image is given here; with the part busy, the test expects word 1 to keep 0xFFFF.
  GavraBoard board(gavra_test::NicBoard("pci", "eeprom_words = 64\neeprom_kind = microwire\nfault_eeprom_busy = 1\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  SetUpMicrowire(hw, 64);
  uint16_t data = 0x1234;
  EXPECT_EQ(gavra_write_nvm(hw, 1, 1, &data), -1);
  EXPECT_NE(board.Log().find("gavra_write_nvm_microwire: NVM Write did not complete\n"), std::string::npos);
  // The release still runs after the write fails.
  EXPECT_EQ(board.Bar0(GAVRA_EECD) & GAVRA_EECD_REQ, 0u) << "released";
  EXPECT_EQ(board.EepromFile()[1], 0xFFFFu);
}

TEST(GavraNvmRegisterTest, RegisterReadAndItsTimeOut) {
  for (bool never_done : {false, true}) {
    GavraBoard board(gavra_test::NicBoard("pcie", std::string("eeprom_words = 256\n") +
                                                      (never_done ? "fault_eeprom_never_done = 1\n" : "")),
                     Counting(256));
    ASSERT_TRUE(board.ok()) << board.error();
    gavra_hw *hw = board.hw.get();
    SetUpSpi(hw, 256);
    // SetUpSpi installs the bit-banged reader, so the register-based reader is swapped in after
    // it.
    hw->nvm.ops.read = gavra_read_nvm_eerd;
    uint16_t words[2] = {};
    int32_t status = gavra_read_nvm(hw, 200, 2, words);
    if (never_done) {
      EXPECT_EQ(status, -1);
    } else {
      EXPECT_EQ(status, 0);
      // Words 200 and 201 hold 0x2000 + 200 = 0x20C8 and 0x20C9.
      EXPECT_EQ(words[0], 0x20C8u);
      EXPECT_EQ(words[1], 0x20C9u);
    }
  }
}

}  // namespace
