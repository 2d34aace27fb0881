// The PCIe server/client family on the simulated pcie controller: media and PHY set-up by device,
// the three hardware locks, the NVM writers with their forced bits, the flash commit and the
// one-time repair, and the SerDes link state machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_gvjo.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// kSwsm2 bit 0x2 is set by the first port's set-up. RXCW and TXCW are the receive and transmit
// configuration words; the three receive bits are the ones the SerDes state machine tests.
constexpr uint32_t kSwsm2 = 0x5B58;
constexpr uint32_t kRxcw = 0x0180, kTxcw = 0x0178;
constexpr uint32_t kRxcwSync = 0x40000000u, kRxcwConfig = 0x20000000u, kRxcwInvalid = 0x08000000u;

// A pcie controller for `device` after set-up and the MAC and NVM parameter steps (the PHY step is
// the test's). eeprom: nic0-eeprom.bin's first words.
std::unique_ptr<GavraBoard> Family(uint16_t device, const std::string &lines, const std::vector<uint16_t> &eeprom = {}) {
  // ASSERT cannot be used in a function returning a value, so the three set-up steps use EXPECT; a
  // failure is recorded and the board is still returned. The PHY step is left out so tests can run
  // or replace it.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", lines), eeprom);
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  // Set before set-up, which picks the family routines from the device ID.
  hw->device_id = device;
  EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
  return board;
}

size_t WritesTo(const std::vector<gavra_test::Access> &accesses, uint32_t offset) {
  size_t n = 0;
  // Each matching write adds 1 through the bool-to-integer conversion; reads are ignored.
  for (const auto &a : accesses) n += a.write && a.offset == offset;
  return n;
}

// An NVM image whose words 0-0x3F sum to the checksum, with the given words set.
std::vector<uint16_t> Image(size_t words, std::vector<std::pair<uint16_t, uint16_t>> set = {}) {
  // Words past 0x3F stay 0xFFFF, and the set pairs are applied before the sum, so a pair at 0x3F
  // is overwritten. Example: Image(64) sums 0 and stores 0xBABA at 0x3F; with {4, 0xFFFF} it
  // stores 0xBABA - 0xFFFF = 0xBABB modulo 2^16.
  std::vector<uint16_t> image(words, 0xFFFF);
  for (size_t i = 0; i < 0x40; ++i) image[i] = 0;
  for (auto [word, value] : set) image[word] = value;
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  return image;
}

TEST(GvjoSetUp, MediaPhyTypeAndSlotsFollowTheDevice) {
  struct Case {
    const char *name;
    uint16_t device;
    uint32_t media;
    uint32_t phy_type;
    int32_t (*check_for_link)(gavra_hw *);
  } cases[] = {
      {"type 14 SerDes port", 0x107F, GAVRA_MEDIA_INTERNAL_SERDES, gavra_phy_none, gavra_check_for_serdes_link_gvjo},
      {"type 13 fiber port", 0x105F, GAVRA_MEDIA_FIBER, gavra_phy_none, gavra_check_for_fiber_link_generic},
      {"type 13 copper port", 0x105E, GAVRA_MEDIA_COPPER, gavra_phy_yopa_2, gavra_check_for_copper_link_generic},
  };
  for (const Case &c : cases) {
    auto board = Family(c.device, "eeprom_words = 256\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(hw->phy.media_type, c.media) << c.name;
    EXPECT_EQ(hw->phy.type, c.phy_type) << c.name;
    EXPECT_EQ(hw->mac.ops.check_for_link, c.check_for_link) << c.name;
    // Fiber and SerDes ports get the null PHY routines. The copper port's ID is the integrated
    // constant, set without a PHY read.
    if (c.media != GAVRA_MEDIA_COPPER) {
      EXPECT_EQ(hw->phy.ops.read_reg, gavra_null_read_reg) << c.name << ": no PHY routine installed";
      EXPECT_EQ(hw->phy.ops.acquire, gavra_null_ops_generic) << c.name;
    } else {
      EXPECT_EQ(hw->phy.id, GAVRA_GVJO_PHY_ID_INTEGRATED) << c.name << ": fixed, not read";
    }
  }
}

TEST(GvjoSetUp, TypeSixteenComparesTheWholeIdentifierWithItsRevision) {
  struct Case {
    const char *name;
    uint32_t phy_id;
    int32_t status;
  } cases[] = {
      {"yoru2 revision 1", 0x01410CB1, GAVRA_SUCCESS},
      {"revision 0 of the same part", 0x01410CB0, GAVRA_ERR_PHY},
  };
  for (const Case &c : cases) {
    // std::to_string writes the ID in decimal. The whole 32-bit ID is compared, so revision 1
    // passes and revision 0 fails with GAVRA_ERR_PHY. Type, read routine, ID and revision (low 4
    // bits: 1 or 0) are recorded in both cases, and the refusal names the ID in lowercase hex.
    auto board = Family(0x10D3, "eeprom_words = 256\nphy_id = " + std::to_string(c.phy_id) + "\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(gavra_init_phy_params_gvjo(hw), c.status) << c.name;
    EXPECT_EQ(hw->phy.type, gavra_phy_yoru) << c.name;
    EXPECT_EQ(hw->phy.ops.read_reg, gavra_read_phy_reg_yoru2) << c.name;
    EXPECT_EQ(hw->phy.id, c.phy_id) << c.name;
    EXPECT_EQ(hw->phy.revision, c.phy_id & 0xF) << c.name;
    bool refused = board->Log().find("gavra_init_phy_params_gvjo: PHY ID unknown: type = 0x01410cb0\n") != std::string::npos;
    EXPECT_EQ(refused, c.status != GAVRA_SUCCESS) << c.name;
  }
}

TEST(GvjoSetUp, OnlyTheFirstPortClearsTheInterPortBit) {
  auto board = Family(0x105E, "eeprom_words = 256\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // The set-up inside Family already ran as the first port and set this bit.
  EXPECT_EQ(board->Bar0(kSwsm2) & 0x2, 0x2u) << "the first port marks the controller";
  // The other port's driver now holds the inter-port bit (a read that finds it clear takes it).
  board->Bar0(GAVRA_SWSM);
  board->TakeAccesses();
  std::string before = board->Log();
  // The second call must neither read nor write SWSM, nor log the update notice after `before`;
  // bit 0x1 stays with the other port.
  EXPECT_EQ(gavra_init_mac_params_gvjo(hw), GAVRA_SUCCESS);
  auto accesses = board->TakeAccesses();
  EXPECT_EQ(WritesTo(accesses, GAVRA_SWSM), 0u) << "the second port leaves 0x5B50 alone";
  for (const auto &a : accesses) EXPECT_NE(a.offset, GAVRA_SWSM) << "not even read";
  EXPECT_EQ(board->Log().find("Please update", before.size()), std::string::npos);
  EXPECT_EQ(board->Bar0(GAVRA_SWSM) & 0x1, 0x1u);

  // A single-port controller always clears it, and says so when it was set.
  board.reset();
  // On 0x108B the bit, again taken by a read, is always cleared. Finding it set logs the notice
  // and leaves manageability_valid false.
  auto single = Family(0x108B, "eeprom_words = 256\n");
  ASSERT_TRUE(single->ok());
  single->Bar0(GAVRA_SWSM);
  EXPECT_EQ(gavra_init_mac_params_gvjo(single->hw.get()), GAVRA_SUCCESS);
  EXPECT_NE(single->Log().find("gavra_init_mac_params_gvjo: Please update your gvjo Lorrin\n"), std::string::npos);
  EXPECT_EQ(single->hw->mac.manageability_valid, false);
}

TEST(GvjoNvm, SizeAndKindFromEecd) {
  struct Case {
    const char *name;
    uint16_t device;
    std::string lines;
    uint32_t type;
    uint16_t words, address_bits;
  } cases[] = {
      {"SPI part of 256 words", 0x10D3, "eeprom_words = 256\n", GAVRA_NVM_TYPE_SPI, 256, 8},
      {"SPI part of 32768 words stops at 16384", 0x105E, "eeprom_words = 32768\n", GAVRA_NVM_TYPE_SPI, 16384, 16},
      {"flash behind a type 16 controller", 0x10D3, "eeprom_words = 2048\nnvm_flash = 1\n", GAVRA_NVM_TYPE_FLASH, 2048, 16},
      {"a two-port controller never takes the flash path", 0x105E, "eeprom_words = 2048\nnvm_flash = 1\n",
       GAVRA_NVM_TYPE_SPI, 2048, 16},
  };
  // A 32768-word SPI part stops at 16384 words with 16 address bits, while 256 words use 8. Only
  // 0x10D3 takes the flash path; the two-port 0x105E stays SPI even with a flash line.
  for (const Case &c : cases) {
    auto board = Family(c.device, c.lines);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(hw->nvm.type, c.type) << c.name;
    EXPECT_EQ(hw->nvm.word_size, c.words) << c.name;
    EXPECT_EQ(hw->nvm.address_bits, c.address_bits) << c.name;
    bool sector_valid = (board->Bar0(GAVRA_EECD) & GAVRA_GVJO_EECD_SEC1VAL) != 0;
    // True only in the fourth case, a flash line on a controller that stays SPI. The flash
    // controller ends with SEC1VAL clear, and the first two cases have no flash line.
    EXPECT_EQ(sector_valid, c.type != GAVRA_NVM_TYPE_FLASH && c.lines.find("nvm_flash") != std::string::npos)
        << c.name << ": bit 20 cleared for a flash NVM only";
  }
}

TEST(GvjoLocks, AStuckInterPortBitCostsOnePollAfterThreeTimeOuts) {
  auto board = Family(0x105E, "eeprom_words = 64\nfault_smbi_stuck = 1\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_get_hw_semaphore_gvjo(hw), GAVRA_SUCCESS) << "the acquisition goes on";
  uint64_t full = board->NowUs() - start;
  // With SMBI stuck, the first acquisition polls word_size + 1 = 65 times at 50 us, at least 3250
  // us in all. It records one timeout and still succeeds.
  EXPECT_GE(full, 65u * 50u);
  EXPECT_EQ(gavra_gvjo_data(hw)->smbi_timeouts, 1u);
  gavra_put_hw_semaphore_gvjo(hw);
  // Forcing the count to 3 cuts the next attempt to a single poll: between 50 and 100 us, count 4,
  // with the SMBI message logged.
  gavra_gvjo_data(hw)->smbi_timeouts = 3;
  start = board->NowUs();
  EXPECT_EQ(gavra_get_hw_semaphore_gvjo(hw), GAVRA_SUCCESS);
  uint64_t one = board->NowUs() - start;
  EXPECT_GE(one, 50u);
  EXPECT_LT(one, 2u * 50u) << "one poll, not word_size + 1";
  EXPECT_EQ(gavra_gvjo_data(hw)->smbi_timeouts, 4u);
  EXPECT_NE(board->Log().find("gavra_get_hw_semaphore_gvjo: Driver can't access device - SMBI bit is set.\n"),
            std::string::npos);
}

TEST(GvjoLocks, LocksThatNeverLatchFailAndLeaveTheBitsFree) {
  struct Case {
    const char *name;
    uint16_t device;
    const char *fault;
    int32_t (*take)(gavra_hw *);
    int32_t status;
    const char *text;
  } cases[] = {
      {"software/firmware bit held by the firmware", 0x105E, "fault_swesmbi_held", gavra_get_hw_semaphore_gvjo,
       GAVRA_ERR_NVM, "gavra_get_hw_semaphore_gvjo: Driver can't access the NVM\n"},
      {"PHY ownership refused", 0x108B, "fault_swflag_refused", gavra_get_hw_semaphore_gvla, GAVRA_ERR_PHY,
       "gavra_get_hw_semaphore_gvla: Driver can't access the PHY\n"},
      {"PHY ownership of type 16", 0x10D3, "fault_swflag_refused", gavra_get_hw_semaphore_gvme, GAVRA_ERR_PHY,
       "Shared code requesting mutex release, we ignore"},
  };
  for (const Case &c : cases) {
    auto board = Family(c.device, std::string("eeprom_words = 64\n") + c.fault + " = 1\n");
    ASSERT_TRUE(board->ok()) << board->error();
    // Each fault makes its lock fail with the listed status and message. SWSM bit 0x2 is clear
    // afterwards, so no half-taken lock is left behind.
    EXPECT_EQ(c.take(board->hw.get()), c.status) << c.name;
    EXPECT_NE(board->Log().find(c.text), std::string::npos) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_SWSM) & 0x2, 0u) << c.name;
  }
  // Free, the PHY ownership is taken at the first attempt and given back.
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  gavra_hw *hw = board->hw.get();
  // Without a fault, the type 16 PHY lock sets SWFLAG on the first attempt and the put clears it.
  EXPECT_EQ(gavra_get_hw_semaphore_gvme(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG, GAVRA_EXTCNF_CTRL_SWFLAG);
  gavra_put_hw_semaphore_gvme(hw);
  EXPECT_EQ(board->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG, 0u);
}

TEST(GvjoNvmWrite, ForcedBitsReachTheNvmAndTheCallersBuffer) {
  struct Case {
    const char *name;
    uint16_t device;
    uint16_t word_1b;
  } cases[] = {
      {"type 16 through EEWR clears bit 6 of 0x1B", 0x10D3, 0xFFBF},
      {"type 13 through the SPI port clears bits 6-9", 0x105E, 0xFC3F},
  };
  for (const Case &c : cases) {
    auto board = Family(c.device, "eeprom_words = 256\n", Image(256));
    ASSERT_TRUE(board->ok()) << board->error();
    uint16_t words[4] = {0x1111, 0x0000, 0x2222, 0xFFFF};
    // Words 0x18-0x1B are written. 0x0000 at 0x19 gains 0x1000, and 0xFFFF at 0x1B loses bit 6 on
    // type 16 (0xFFBF) or bits 6-9 on type 13 (0xFC3F); 0x1111 and 0x2222 pass unchanged. The
    // caller's array is changed in place to match the file.
    EXPECT_EQ(gavra_write_nvm(board->hw.get(), 0x18, 4, words), GAVRA_SUCCESS) << c.name;
    uint16_t expected[4] = {0x1111, 0x1000, 0x2222, c.word_1b};
    std::vector<uint16_t> file = board->EepromFile();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(words[i], expected[i]) << c.name << " buffer word " << i;
      EXPECT_EQ(file[0x18 + i], expected[i]) << c.name << " file word " << i;
    }
  }
}

TEST(GvjoNvmWrite, EewrRefusesWritesOutsideTheNvm) {
  struct Case {
    const char *name;
    uint16_t offset, words;
  } cases[] = {
      {"last word and one past it", 2047, 2},
      {"first word past the end", 2048, 1},
      {"no word", 0, 0},
  };
  // A 2048-word flash NVM; each refused case must produce no EEWR write.
  auto board = Family(0x10D3, "eeprom_words = 2048\nnvm_flash = 1\n");
  ASSERT_TRUE(board->ok()) << board->error();
  for (const Case &c : cases) {
    uint16_t words[2] = {0x1234, 0x5678};
    board->TakeAccesses();
    EXPECT_EQ(gavra_write_nvm_eewr_gvjo(board->hw.get(), c.offset, c.words, words), GAVRA_ERR_NVM) << c.name;
    EXPECT_EQ(WritesTo(board->TakeAccesses(), GAVRA_EEWR), 0u) << c.name;
  }
  EXPECT_NE(board->Log().find("gavra_write_nvm_eewr_gvjo: nvm parameter(s) out of bounds\n"), std::string::npos);
  uint16_t last = 0x4321;
  // Offset 2047 with one word is the last in bounds and succeeds, so the bound is offset + words
  // <= 2048 with at least one word.
  EXPECT_EQ(gavra_write_nvm_eewr_gvjo(board->hw.get(), 2047, 1, &last), GAVRA_SUCCESS);
}

TEST(GvjoNvmChecksum, FlashCommitReachesTheFileAndRepairsWordTwentyThreeOnce) {
  // Image(2048) leaves word 0x10 at 0 with bit 4 clear, so validation runs the one-time repair.
  auto board = Family(0x10D3, "eeprom_words = 2048\nnvm_flash = 1\nflash_sector_opcode = 0xDB\n", Image(2048));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(hw->nvm.type, GAVRA_NVM_TYPE_FLASH);
  EXPECT_EQ(gavra_validate_nvm_checksum(hw), GAVRA_SUCCESS);
  std::vector<uint16_t> file = board->EepromFile();
  // The repair writes 0x8000 to word 0x23 and recomputes the checksum so words 0-0x3F again sum to
  // 0xBABA. The commit with sector opcode 0xDB restarts the firmware once and ends with FLUPD
  // clear.
  EXPECT_EQ(file[0x23], 0x8000u) << "the repair mark is committed";
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x40; ++i) sum = static_cast<uint16_t>(sum + file[i]);
  EXPECT_EQ(sum, 0xBABAu) << "the new checksum is committed too";
  EXPECT_EQ(board->Counter("nic0.mng.resets"), 1u) << "opcode 0xDB restarts the firmware";
  EXPECT_EQ(board->Bar0(GAVRA_EECD) & GAVRA_GVJO_EECD_FLUPD, 0u);

  board->TakeAccesses();
  // A second validation sees the mark and writes neither EEWR nor EECD.
  EXPECT_EQ(gavra_validate_nvm_checksum(hw), GAVRA_SUCCESS);
  auto accesses = board->TakeAccesses();
  EXPECT_EQ(WritesTo(accesses, GAVRA_EEWR), 0u) << "a repaired image is left alone";
  EXPECT_EQ(WritesTo(accesses, GAVRA_EECD), 0u);
}

TEST(GvjoNvmChecksum, WordsWrittenStayOutOfTheFileUntilTheCommit) {
  // Word 0x10 = 0x0010 sets bit 4, which turns the repair off.
  auto board = Family(0x10D3, "eeprom_words = 2048\nnvm_flash = 1\n", Image(2048, {{0x10, 0x0010}}));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  uint16_t word = 0xABCD;
  // On a flash NVM the write lands only in the shadow words; update_nvm_checksum commits them to
  // the file.
  EXPECT_EQ(gavra_write_nvm(hw, 0x30, 1, &word), GAVRA_SUCCESS);
  EXPECT_EQ(board->EepromFile()[0x30], 0u) << "still only in the shadow words";
  EXPECT_EQ(gavra_update_nvm_checksum(hw), GAVRA_SUCCESS);
  std::vector<uint16_t> file = board->EepromFile();
  EXPECT_EQ(file[0x30], 0xABCDu);
  EXPECT_EQ(board->Counter("nic0.mng.resets"), 0u) << "opcode 0x20 leaves the firmware running";
  // Word 0x10 bit 4: no repair wanted.
  EXPECT_EQ(gavra_fix_nvm_checksum_gvjo(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->EepromFile()[0x23], 0u);
}

TEST(GvjoNvmChecksum, AFlashUpdateThatNeverEndsFailsAfterTwoSeconds) {
  auto board = Family(0x10D3, "eeprom_words = 2048\nnvm_flash = 1\nfault_flash_update_never_done = 1\n", Image(2048));
  ASSERT_TRUE(board->ok()) << board->error();
  uint64_t start = board->NowUs();
  // With FLUPD never clearing, the update gives up after at least 2 s of simulated time with
  // GAVRA_ERR_NVM and leaves the file equal to the original image.
  EXPECT_EQ(gavra_update_nvm_checksum(board->hw.get()), GAVRA_ERR_NVM);
  EXPECT_GE(board->NowUs() - start, 2000000u);
  EXPECT_EQ(board->EepromFile(), Image(2048));
}

TEST(GvjoNvm, LedDefaultsEvenWhenTheReadFails) {
  struct Case {
    const char *name;
    uint16_t device;
    std::string lines;
    uint16_t word4, expected;
  } cases[] = {
      {"type 13 reserved 0", 0x105E, "", 0x0000, 0x8911},
      {"type 13 reserved FFFF", 0x105E, "", 0xFFFF, 0x8911},
      {"type 13 kept", 0x105E, "", 0xF746, 0xF746},
      {"type 16 reserved F746", 0x10D3, "", 0xF746, 0x1811},
      {"type 16 keeps 0", 0x10D3, "", 0x0000, 0x0000},
      {"type 13 read fails", 0x105E, "fault_eeprom_never_done = 1\n", 0x1234, 0x8911},
      {"type 16 read fails", 0x10D3, "fault_eeprom_never_done = 1\n", 0x1234, 0xFFFF},
  };
  // Word 4 holds the LED default. Type 13 replaces 0 and 0xFFFF with 0x8911; type 16 replaces
  // 0xF746 with 0x1811 and keeps 0. A failed read still returns success, yielding 0x8911 on type
  // 13 and 0xFFFF on type 16.
  for (const Case &c : cases) {
    auto board = Family(c.device, "eeprom_words = 64\n" + c.lines, Image(64, {{4, c.word4}}));
    ASSERT_TRUE(board->ok()) << board->error();
    uint16_t data = 0;
    EXPECT_EQ(gavra_valid_led_default_gvjo(board->hw.get(), &data), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(data, c.expected) << c.name;
  }
}

TEST(GvjoMac, ManageabilityModeOfTypeSixteenAnswersFalseWhenItsWordCannotBeRead) {
  struct Case {
    const char *name;
    std::string lines;
    uint16_t word;
    bool expected;
  } cases[] = {
      {"bit 13", "", 0x2000, true},
      {"bit 14", "", 0x4000, true},
      {"neither", "", 0x9FFF, false},
      {"unreadable", "fault_eeprom_never_done = 1\n", 0x6000, false},
  };
  for (const Case &c : cases) {
    // Word 0x0F bit 13 (0x2000) or bit 14 (0x4000) means manageability mode. 0x9FFF has both
    // clear, and an unreadable word answers false even though the image holds 0x6000.
    auto board = Family(0x10D3, "eeprom_words = 64\n" + c.lines, Image(64, {{0x0F, c.word}}));
    ASSERT_TRUE(board->ok()) << board->error();
    EXPECT_EQ(gavra_check_mng_mode(board->hw.get()), c.expected) << c.name;
  }
}

TEST(GvjoMac, VlanTableKeepsTheCookiesVlanOnSinglePortTypes) {
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  for (uint32_t i = 0; i < 128; ++i) board->SetBar0(GAVRA_VFTA + 4 * i, 0xFFFFFFFF);
  hw->manageability_cookie[6] = 0x67;  // VLAN 0x167: entry 11, bit 7
  hw->manageability_cookie[7] = 0x01;
  // Cookie bytes 7 and 6 form 0x0167 = 359. 359 >> 5 = 11 and 359 & 31 = 7, so on this single-port
  // type entry 11 keeps only 0x80 and every other entry is cleared.
  gavra_clear_vfta(hw);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(board->Bar0(GAVRA_VFTA + 4 * i), i == 11 ? 0x80u : 0u) << i;

  board.reset();
  auto two_port = Family(0x105E, "eeprom_words = 64\n");
  two_port->SetBar0(GAVRA_VFTA + 4 * 11, 0xFFFFFFFF);
  two_port->hw->manageability_cookie[6] = 0x67;
  // On the two-port type the cookie is ignored and entry 11 is cleared like the rest.
  gavra_clear_vfta(two_port->hw.get());
  EXPECT_EQ(two_port->Bar0(GAVRA_VFTA + 4 * 11), 0u) << "types 13-14 clear every entry";
}

TEST(GvjoMac, LedOnInvertsOnModeBytesWithoutLink) {
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->mac.led_control_mode2 = 0x0E0F0E07;
  EXPECT_EQ(gavra_led_on(hw), GAVRA_SUCCESS);
  // Without link, each byte whose mode is 0x0E gains 0x40 (0x0E becomes 0x4E), while the 0x0F and
  // 0x07 bytes stay, giving 0x4E0F4E07. With STATUS bit 0x2 answering link, the mode is written
  // unchanged.
  EXPECT_EQ(board->Bar0(GAVRA_LEDCTL), 0x4E0F4E07u);
  board->answers[GAVRA_STATUS] = 0x2;  // link up
  EXPECT_EQ(gavra_led_on(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_LEDCTL), 0x0E0F0E07u);
}

// PHY read routine for the counter check: register 21 reads 0xFFFF and every other register
// 0x12FF.
int32_t ReadCounters(gavra_hw *, uint32_t offset, uint16_t *data) {
  *data = offset == 21 ? 0xFFFF : 0x12FF;
  return GAVRA_SUCCESS;
}
// As above, but register 21 reads 0xFFFE, one below 0xFFFF.
int32_t ReadCountersNotSaturated(gavra_hw *, uint32_t offset, uint16_t *data) {
  *data = offset == 21 ? 0xFFFE : 0x12FF;
  return GAVRA_SUCCESS;
}
int32_t ReadFails(gavra_hw *, uint32_t, uint16_t *) { return GAVRA_ERR_PHY; }

TEST(GvjoMac, SaturatedPhyCounters) {
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.ops.read_reg = ReadCounters;
  // check_phy_gvme answers true only when register 21 reads 0xFFFF. One below, or a failed read,
  // answers false.
  EXPECT_TRUE(gavra_check_phy_gvme(hw));
  hw->phy.ops.read_reg = ReadCountersNotSaturated;
  EXPECT_FALSE(gavra_check_phy_gvme(hw));
  hw->phy.ops.read_reg = ReadFails;
  EXPECT_FALSE(gavra_check_phy_gvme(hw));
}

TEST(GvjoMac, ResetOfTypeThirteenCopiesTheAddressIntoTheLastEntry) {
  // Words 0-2 hold the MAC address as 0x1B00, 0x3C21 and 0x5E4D.
  std::vector<uint16_t> image = Image(64, {{0, 0x1B00}, {1, 0x3C21}, {2, 0x5E4D}});
  auto board = Family(0x105E, "eeprom_words = 64\n", image);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(gavra_get_laa_state_gvjo(hw));
  // Entry 14 low is word 1 << 16 | word 0 = 0x3C211B00; the high register is word 2 with bit 31
  // set, 0x80005E4D. The reset also counts one MAC reset, leaves EECD bits 0xC0 clear, and logs
  // interrupt masking before the global reset.
  EXPECT_EQ(board->Bar0(GAVRA_RA + 8 * 14), 0x3C211B00u);
  EXPECT_EQ(board->Bar0(GAVRA_RA + 8 * 14 + 4), 0x80005E4Du);
  EXPECT_EQ(board->Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(board->Bar0(GAVRA_EECD) & 0xC0, 0u);
  std::string log = board->Log();
  EXPECT_LT(log.find("gavra_reset_hw_gvjo: Masking off all interrupts\n"),
            log.find("gavra_reset_hw_gvjo: Issuing a global reset to MAC\n"));
}

TEST(GvjoMac, ResetOfTypeSixteenTakesThePhyAroundTheDeviceReset) {
  auto board = Family(0x10D3, "eeprom_words = 64\n", Image(64));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  board->TakeAccesses();
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  auto accesses = board->TakeAccesses();
  size_t take = 0, reset = 0, give = 0;
  for (size_t i = 0; i < accesses.size(); ++i) {
    const auto &a = accesses[i];
    if (!a.write) continue;
    // Positions are stored 1-based so 0 means not seen. take keeps the first write that sets
    // SWFLAG; reset and give keep the last matching writes. The PHY lock must therefore be taken
    // before the CTRL reset bit and given back after it.
    if (a.offset == GAVRA_EXTCNF_CTRL && (a.value & GAVRA_EXTCNF_CTRL_SWFLAG) && !take) take = i + 1;
    if (a.offset == GAVRA_CTRL && (a.value & 0x04000000u)) reset = i + 1;
    if (a.offset == GAVRA_EXTCNF_CTRL && !(a.value & GAVRA_EXTCNF_CTRL_SWFLAG)) give = i + 1;
  }
  EXPECT_TRUE(take && take < reset && reset < give) << take << " " << reset << " " << give;
  EXPECT_FALSE(gavra_get_laa_state_gvjo(hw));
}

TEST(GvjoMac, HardwareBitsPerType) {
  struct Case {
    const char *name;
    uint16_t device;
    uint32_t tarc0, reg1100, gcr, gcr2;
  } cases[] = {
      {"type 13", 0x105E, 0x07800000, 1, 0, 0},
      {"type 15", 0x108B, 0x00000000, 0, 0, 0},
      {"type 16", 0x10D3, 0x04000000, 0, 0x00400000, 1},
  };
  for (const Case &c : cases) {
    auto board = Family(c.device, "eeprom_words = 64\n");
    ASSERT_TRUE(board->ok()) << board->error();
    // TARC0 at 0x3840 is preset so each type's rewrite shows: 0x07800000 on type 13, 0 on type 15,
    // 0x04000000 on type 16. 0x3828 ends 0x00400000 on every type.
    board->SetBar0(0x3840, 0x78000000);
    gavra_initialize_hw_bits_gvjo(board->hw.get());
    EXPECT_EQ(board->Bar0(0x3840), c.tarc0) << c.name;
    EXPECT_EQ(board->Bar0(0x3828), 0x00400000u) << c.name;
    EXPECT_EQ(board->Bar0(0x1100), c.reg1100) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_GCR), c.gcr) << c.name;
    EXPECT_EQ(board->Bar0(0x5B64), c.gcr2) << c.name;
  }
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  // With skip_init_hw_bits set, the function makes no register access at all.
  board->hw->mac.skip_init_hw_bits = true;
  board->TakeAccesses();
  gavra_initialize_hw_bits_gvjo(board->hw.get());
  EXPECT_TRUE(board->TakeAccesses().empty());
}

TEST(GvjoPhy, ConfigurationDoneOfTypesThirteenAndFourteen) {
  auto board = Family(0x105E, "eeprom_words = 64\n", Image(64));
  ASSERT_TRUE(board->ok()) << board->error();
  EXPECT_EQ(gavra_get_cfg_done_gvjo(board->hw.get()), GAVRA_SUCCESS);
  board.reset();
  auto stuck = Family(0x105E, "eeprom_words = 64\nfault_port_cfg_never_done = 1\n", Image(64));
  ASSERT_EQ(gavra_reset_hw(stuck->hw.get()), GAVRA_SUCCESS);
  uint64_t start = stuck->NowUs();
  EXPECT_EQ(gavra_get_cfg_done_gvjo(stuck->hw.get()), GAVRA_ERR_RESET);
  // A configuration cycle that never completes costs at least 100 ms and returns GAVRA_ERR_RESET
  // with its log line.
  EXPECT_GE(stuck->NowUs() - start, 100000u);
  EXPECT_NE(stuck->Log().find("gavra_get_cfg_done_gvjo: MNG configuration cycle has not completed.\n"),
            std::string::npos);
}

// The copper PHY powers down unless the manageability firmware runs in its mode or blocks PHY
// resets; without a reset-block test installed it is never touched.
TEST(GvjoPhy, PowerDownLeavesThePhyToTheFirmware) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t manc;
    bool reset_block_slot;
    bool down;
  } cases[] = {{"no firmware", "", 0, true, true},
               {"manageability mode", "fw_mode = 3\n", 0, true, false},
               {"PHY resets blocked", "", GAVRA_MANC_BLK_PHY_RST_ON_IDE, true, false},
               {"no reset-block test", "", 0, false, false}};
  for (const Case &c : cases) {
    auto board = Family(0x108B, std::string("eeprom_words = 256\nphy_id = 0x01410CC0\n") + c.lines, Image(256));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(hw->phy.ops.power_down, gavra_power_down_phy_copper_gvjo) << c.name;
    // With check_reset_block removed, the routine never powers the PHY down.
    if (!c.reset_block_slot) hw->phy.ops.check_reset_block = nullptr;
    board->SetBar0(GAVRA_MANC, c.manc);
    uint64_t writes = board->Counter("nic0.mdio.writes");
    gavra_power_down_phy(hw);
    // A change in the MDIO write count shows a power-down happened. Bit 0x0800 of register 0, read
    // back through MDIC, agrees case by case.
    EXPECT_EQ(board->Counter("nic0.mdio.writes") != writes, c.down) << c.name;
    uint16_t control = 0;
    ASSERT_EQ(gavra_read_phy_reg_mdic(hw, 0, &control), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ((control & 0x0800) != 0, c.down) << c.name;
  }
}

TEST(GvjoPhy, LowPowerLinkUpOfTypeSixteenInPhyControl) {
  auto board = Family(0x10D3, "eeprom_words = 64\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_set_d0_lplu_state_gvme(hw, true), GAVRA_SUCCESS);
  // D0 low-power link-up on sets register 0x0F10 to 0x2.
  EXPECT_EQ(board->Bar0(0x0F10), 0x2u);
  struct Case {
    uint16_t advertised;
    uint32_t expected;
  } cases[] = {{0x2F, 0x6}, {0x0F, 0x6}, {0x03, 0x6}, {0x08, 0x2}, {0x20, 0x2}};
  for (const Case &c : cases) {
    board->SetBar0(0x0F10, 0x2);
    hw->phy.autoneg_advertised = c.advertised;
    EXPECT_EQ(gavra_set_d3_lplu_state_gvme(hw, true), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(0x0F10), c.expected) << std::hex << c.advertised;
  }
  EXPECT_EQ(gavra_set_d3_lplu_state_gvme(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_set_d0_lplu_state_gvme(hw, false), GAVRA_SUCCESS);
  // Switching both states off clears the register to 0.
  EXPECT_EQ(board->Bar0(0x0F10), 0u);
}

// The SerDes state machine on a type 14 SerDes port, the receive word given by the test.
class GvjoSerdes : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = Family(0x107F, "eeprom_words = 64\n", Image(64));
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw_), GAVRA_SUCCESS);
    // PHY parameters and reset run here, so every test starts from the DOWN state. tx_config_word
    // is the value the machine restores to TXCW.
    ASSERT_EQ(gavra_reset_hw(hw_), GAVRA_SUCCESS);
    hw_->mac.tx_config_word = 0x800001A0;
  }
  int32_t Step(uint32_t rxcw) {
    // Entries in answers override what RXCW reads return. Draining the accesses lets LastWrite see
    // only this check's writes.
    board_->answers[kRxcw] = rxcw;
    board_->TakeAccesses();
    return gavra_check_for_link(hw_);
  }
  uint32_t LastWrite(uint32_t offset) {
    // Returns 0xDEADBEEF when no write happened, so an expectation of any real value fails if the
    // write is missing.
    uint32_t value = 0xDEADBEEF;
    for (const auto &a : board_->accesses)
      if (a.write && a.offset == offset) value = a.value;
    return value;
  }
  std::unique_ptr<GavraBoard> board_;
  gavra_hw *hw_ = nullptr;
};

TEST_F(GvjoSerdes, NegotiationRowsWithoutFlowControl) {
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_DOWN) << "reset starts a SerDes port down";
  // With sync from DOWN the port goes to AN_PROG, writes TXCW 0x800001A0 and clears CTRL bit 0x40.
  EXPECT_EQ(Step(kRxcwSync), GAVRA_SUCCESS);
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_PROGRESS);
  EXPECT_EQ(LastWrite(kTxcw), 0x800001A0u);
  EXPECT_EQ(LastWrite(GAVRA_CTRL) & 0x40, 0u);
  EXPECT_NE(board_->Log().find("gavra_check_for_serdes_link_gvjo: DOWN      -> AN_PROG\n"), std::string::npos);

  // From AN_PROG, /C/ without STATUS link goes back to DOWN.
  EXPECT_EQ(Step(kRxcwSync | kRxcwConfig), GAVRA_SUCCESS) << "/C/ without link";
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_DOWN);
  EXPECT_NE(board_->Log().find(": AN_PROG   -> DOWN\n"), std::string::npos);

  Step(kRxcwSync);
  board_->answers[GAVRA_STATUS] = 0x2;
  // From AN_PROG, /C/ with link reaches AN_UP and sets serdes_has_link; sync alone then drops to
  // AN_PROG with the link cleared.
  EXPECT_EQ(Step(kRxcwSync | kRxcwConfig), GAVRA_SUCCESS);
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_COMPLETE);
  EXPECT_TRUE(hw_->mac.serdes_has_link);
  board_->answers[GAVRA_STATUS] = 0;
  EXPECT_EQ(Step(kRxcwSync), GAVRA_SUCCESS);
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_PROGRESS);
  EXPECT_FALSE(hw_->mac.serdes_has_link);
  EXPECT_NE(board_->Log().find(": AN_UP     -> AN_PROG\n"), std::string::npos);

  // Losing sync sends any state to DOWN.
  EXPECT_EQ(Step(0), GAVRA_SUCCESS) << "no synchronisation";
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_DOWN);
  EXPECT_NE(board_->Log().find(": ANYSTATE  -> DOWN\n"), std::string::npos);
}

TEST_F(GvjoSerdes, InvalidSymbolsRetryFivePasses) {
  // Invalid symbols on every pass: the loop stops at the first and the port goes down.
  hw_->mac.serdes_state = GAVRA_SERDES_LINK_AUTONEG_COMPLETE;
  // With invalid symbols on every read, the first pass already ends the loop and the port goes
  // DOWN.
  EXPECT_EQ(Step(kRxcwSync | kRxcwInvalid), GAVRA_SUCCESS);
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_DOWN);

  // The first two samples show invalid symbols, the five passes see /C/: back to negotiation.
  int reads = 0;
  board_->answers.erase(kRxcw);
  // RXCW reads go through on_read: the first two show invalid symbols and the rest show /C/. Seven
  // reads means two samples plus five passes, at least 60 us.
  board_->on_read = [&](uint32_t offset, uint32_t *value) {
    if (offset != kRxcw) return;
    *value = ++reads <= 2 ? (kRxcwSync | kRxcwInvalid) : (kRxcwSync | kRxcwConfig);
  };
  // TXCW is preset with bit 31 clear, so bit 31 in the last write proves the check restored
  // negotiation.
  board_->SetBar0(kTxcw, 0x1A0);
  board_->TakeAccesses();
  uint64_t start = board_->NowUs();
  EXPECT_EQ(gavra_check_for_link(hw_), GAVRA_SUCCESS);
  EXPECT_EQ(reads, 7) << "two samples and five passes";
  EXPECT_GE(board_->NowUs() - start, 60u);
  EXPECT_EQ(hw_->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_PROGRESS);
  EXPECT_EQ(LastWrite(kTxcw) & 0x80000000u, 0x80000000u);
  EXPECT_NE(board_->Log().find(": ANYSTATE  -> AN_PROG\n"), std::string::npos);
}

}  // namespace

namespace {

// A type 14 SerDes port facing a partner that does not negotiate: the port forces the link, and
// gives it back to negotiation when the partner starts sending /C/.
TEST(GvjoSerdesLink, ForcesTheLinkAgainstAQuietPartnerAndNegotiatesOnConfigWords) {
  auto board = Family(0x107F, "eeprom_words = 64\nmedia = serdes\nlink_partner = 0x20\npartner_autoneg = 0\n",
                      Image(64));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.type, gavra_phy_none);
  ASSERT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  hw->mac.tx_config_word = 0x800001A0;
  hw->fc.current_mode = GAVRA_FC_NONE;

  // The first check, from DOWN, moves to AN_PROG and writes the full tx_config_word.
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_PROGRESS);
  EXPECT_EQ(board->Bar0(kTxcw), 0x800001A0u);

  // With no /C/ from the partner, the second check forces the link: CTRL bits 0x41 set, TXCW bit
  // 31 dropped to 0x1A0, and STATUS showing link.
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.serdes_state, GAVRA_SERDES_LINK_FORCED_UP);
  EXPECT_TRUE(hw->mac.serdes_has_link);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & 0x41, 0x41u) << "link up and full duplex forced";
  EXPECT_EQ(board->Bar0(kTxcw), 0x000001A0u) << "no negotiation";
  EXPECT_EQ(board->Bar0(GAVRA_STATUS) & 0x2, 0x2u) << "the MAC has link";

  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS) << "no /C/: stays forced";
  EXPECT_EQ(hw->mac.serdes_state, GAVRA_SERDES_LINK_FORCED_UP);

  // /C/ from the partner returns the port to AN_PROG, clears the link and CTRL bit 0x40, and
  // restores TXCW 0x800001A0.
  board->answers[kRxcw] = kRxcwSync | kRxcwConfig;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.serdes_state, GAVRA_SERDES_LINK_AUTONEG_PROGRESS);
  EXPECT_FALSE(hw->mac.serdes_has_link);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & 0x40, 0u);
  EXPECT_EQ(board->Bar0(kTxcw), 0x800001A0u);
  std::string log = board->Log();
  size_t down = log.find("gavra_check_for_serdes_link_gvjo: DOWN      -> AN_PROG\n");
  size_t forced = log.find("gavra_check_for_serdes_link_gvjo: AN_PROG   -> FORCED_UP\n");
  size_t back = log.find("gavra_check_for_serdes_link_gvjo: FORCED_UP -> AN_PROG\n");
  // back != npos together with the strict ordering proves all three transitions were logged in
  // sequence.
  EXPECT_TRUE(down < forced && forced < back && back != std::string::npos) << log.substr(log.size() - 2000);
}

// The link set-up of the two-port fiber and SerDes ports turns the SerDes loopback off before
// the generic set-up negotiates with the partner.
TEST(GvjoSerdesLink, SetUpTurnsTheSerdesLoopbackOffFirst) {
  struct Case {
    const char *name;
    uint16_t device;
    const char *media;
  } cases[] = {{"type 14 SerDes port", 0x107F, "serdes"}, {"type 13 fiber port", 0x105F, "fiber"}};
  for (const Case &c : cases) {
    auto board = Family(c.device, std::string("eeprom_words = 64\nmedia = ") + c.media + "\nlink_partner = 0x20\n",
                        Image(64));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(hw->mac.ops.setup_media_link, gavra_setup_fiber_serdes_link_gvjo) << c.name;
    hw->mac.autoneg = true;
    board->TakeAccesses();
    EXPECT_EQ(gavra_setup_link(hw), GAVRA_SUCCESS) << c.name;
    std::vector<gavra_test::Access> accesses = board->TakeAccesses();
    // Both hold the index of the first matching write, or -1 if none. If TXCW is never written,
    // txcw stays -1 and EXPECT_LT fails.
    int sctl = -1, txcw = -1;
    for (size_t i = 0; i < accesses.size(); ++i) {
      const gavra_test::Access &a = accesses[i];
      if (a.write && a.offset == 0x0024 && sctl < 0) {
        sctl = static_cast<int>(i);
        // The first write to 0x0024 must be 0x400 and must come before the first TXCW write.
        EXPECT_EQ(a.value, 0x400u) << c.name;
      }
      if (a.write && a.offset == kTxcw && txcw < 0) txcw = static_cast<int>(i);
    }
    EXPECT_GE(sctl, 0) << c.name;
    EXPECT_LT(sctl, txcw) << c.name;
    EXPECT_NE(board->Log().find("gavra_poll_fiber_serdes_link_generic: Valid Link Found\n"), std::string::npos)
        << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_STATUS) & 0x2, 0x2u) << c.name;
  }
}

TEST(GvjoSerdesLink, InvalidSymbolsFromTheLineTakeThePortDown) {
  auto board = Family(0x107F, "eeprom_words = 64\nmedia = serdes\nlink_partner = 0x20\npartner_autoneg = 0\nfault_invalid_symbols = 1\n",
                      Image(64));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  // FORCED_UP is set directly. With invalid symbols and no /C/, one check takes the port DOWN and
  // clears serdes_has_link.
  hw->mac.serdes_state = GAVRA_SERDES_LINK_FORCED_UP;
  hw->mac.serdes_has_link = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.serdes_state, GAVRA_SERDES_LINK_DOWN) << "invalid symbols and no /C/ on the first pass";
  EXPECT_FALSE(hw->mac.serdes_has_link);
  EXPECT_NE(board->Log().find(": ANYSTATE  -> DOWN\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(GvjoBringUp, SetUpResetAndInitialisationOfEachCopperType) {
  struct Case {
    const char *name;
    uint16_t device;
    std::string lines;
    uint32_t phy_type;
  } cases[] = {
      {"type 13 integrated PHY", 0x105E, "phy_id = 0x02A80380\n", gavra_phy_yopa_2},
      {"type 15 m88 with manageability", 0x108B, "phy_id = 0x01410CC0\nfw_mode = 3\n", gavra_phy_m88},
      {"type 16 yoru2", 0x10D3, "phy_id = 0x01410CB1\n", gavra_phy_yoru},
      {"type 17 yoru2", 0x150C, "phy_id = 0x01410CB1\n", gavra_phy_yoru},
  };
  for (const Case &c : cases) {
    // The board is built directly so set-up can run with true and include the PHY step that yields
    // the expected PHY type.
    auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", "eeprom_words = 256\n" + c.lines), Image(256));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->device_id = c.device;
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(hw->phy.type, c.phy_type) << c.name;
    EXPECT_EQ(gavra_validate_nvm_checksum(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(gavra_init_hw(hw), GAVRA_SUCCESS) << c.name;
    // After reset and init, 0x3828 carries bits 0x01410000 on every type. GCR bit 0x08000000 is
    // clear only on the two-port 0x105E, and manageability is valid only on 0x108B, which runs
    // with firmware mode 3.
    EXPECT_EQ(board->Bar0(0x3828) & 0x01410000u, 0x01410000u) << c.name;
    bool two_port = c.device == 0x105E;
    EXPECT_EQ(board->Bar0(GAVRA_GCR) & 0x08000000u, two_port ? 0u : 0x08000000u) << c.name;
    EXPECT_EQ(hw->mac.manageability_valid, c.device == 0x108B) << c.name;
    EXPECT_EQ(gavra_check_mng_mode(hw), c.device == 0x108B) << c.name;
    EXPECT_EQ(hw->mac.tx_packet_filtering, false) << c.name << ": no host interface to read a cookie from";
    // The low two SWSM bits and SWFLAG must all be free after bring-up, so no lock leaks out of
    // set-up, reset or init.
    EXPECT_EQ(board->Bar0(GAVRA_SWSM) & 0x3, 0u) << c.name << ": every lock given back";
    EXPECT_EQ(board->Bar0(GAVRA_EXTCNF_CTRL) & GAVRA_EXTCNF_CTRL_SWFLAG, 0u)
        << c.name << ": given back, or freed by the device reset on type 15";
  }
}

}  // namespace
