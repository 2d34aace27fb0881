// The early copper/fiber family: the management frames clocked on the device-control pins, the
// MAC speed and duplex taken from the PHY, the TBI switches and the re-count of a frame kept
// under TBI compatibility, the paired VLAN writes and the LEDs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvdo.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Builds a board from the "early" personality with a 64-word Microwire EEPROM. device_id is
// overwritten before gavra_setup_init_funcs, because set-up is the step that turns the device ID
// into the family's routines; 0x1004 on "early" is what the LED cases call type 2 copper. A failed
// set-up is recorded with EXPECT, not ASSERT, and the board is still returned, so every caller
// checks ok() itself.
std::unique_ptr<GavraBoard> EarlyBoard(uint16_t device_id = 0x1004, const std::string &personality = "early") {
  // 160 bytes hold the two configuration lines with room to spare; snprintf truncates rather than
  // overflowing if the text ever grows.
  char lines[160];
  std::snprintf(lines, sizeof lines, "eeprom_words = 64\neeprom_kind = microwire\n");
  // The test module claims the board's default device ID; the record carries the family's.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(personality, lines));
  if (board->ok()) {
    // Only reached when ok() holds, so hw is never touched on a board that failed to build.
    board->hw->device_id = device_id;
    EXPECT_EQ(gavra_setup_init_funcs(board->hw.get(), false), GAVRA_SUCCESS);
  }
  return board;
}

// What the pins carried, one character per rising clock edge: the data bit while software
// drives the data pin, 'z' while the PHY may.
std::string PinBits(const std::vector<gavra_test::Access> &accesses) {
  std::string bits;
  bool clock = false;
  // Only writes to CTRL count. A rising edge is a write with MDC high after one with MDC low, and
  // clock starts low, so a first write that already raises MDC counts too. Example: CTRL writes
  // with MDC low, high, high, low, high yield two characters.
  for (const gavra_test::Access &a : accesses) {
    if (!a.write || a.offset != GAVRA_CTRL) continue;
    bool high = (a.value & GAVRA_CTRL_MDC) != 0;
    // With MDIO_DIR set, software owns the data pin and its MDIO bit is recorded as '0' or '1';
    // with it clear the PHY may drive the pin and 'z' is recorded whatever MDIO holds.
    if (high && !clock) bits += (a.value & GAVRA_CTRL_MDIO_DIR) ? ((a.value & GAVRA_CTRL_MDIO) ? '1' : '0') : 'z';
    clock = high;
  }
  return bits;
}

// Thirty-two ones precede every management frame, so both frame tests begin their expected strings
// with this value.
const std::string kPreamble(32, '1');

TEST(GavraGvdoTest, ReadFrameOnThePins) {
  auto board = EarlyBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.addr = 1;
  // Drains the set-up traffic so PinBits sees only the frame of the read below.
  board->TakeAccesses();
  uint16_t data = 0;
  EXPECT_EQ(gavra_read_phy_reg_gvdo(hw, 1, &data), GAVRA_SUCCESS);
  // Read of PHY 1, register 1: preamble, start "01", read opcode "10", address 00001, register
  // 00001, then 18 edges with the pin released, two for the turnaround and sixteen for the data
  // the PHY returns.
  EXPECT_EQ(PinBits(board->TakeAccesses()), kPreamble + "01" "10" "00001" "00001" + std::string(18, 'z'));
}

TEST(GavraGvdoTest, WriteFrameOnThePins) {
  auto board = EarlyBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.addr = 1;
  board->TakeAccesses();
  EXPECT_EQ(gavra_write_phy_reg_gvdo(hw, 4, 0x1234), GAVRA_SUCCESS);
  // Write of 0x1234 to register 4 of PHY 1: opcode "01", register 00100, software drives the
  // turnaround "10" itself, then the data most significant bit first: 0001 0010 0011 0100.
  EXPECT_EQ(PinBits(board->TakeAccesses()),
            kPreamble + "01" "01" "00001" "00100" "10" "0001" "0010" "0011" "0100");
}

TEST(GavraGvdoTest, RegisterAbove31IsRefusedWithoutTouchingThePins) {
  auto board = EarlyBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // Drains set-up traffic, so the empty check below covers only the two refused calls.
  board->TakeAccesses();
  uint16_t data = 0x5A5A;
  EXPECT_EQ(gavra_read_phy_reg_gvdo(hw, 32, &data), GAVRA_ERR_PARAM);
  EXPECT_EQ(gavra_write_phy_reg_gvdo(hw, 32, 1), GAVRA_ERR_PARAM);
  // The sentinel 0x5A5A survives, so a refused read leaves the caller's buffer untouched.
  EXPECT_EQ(data, 0x5A5A);
  EXPECT_TRUE(board->TakeAccesses().empty());
  // Only the read's refusal is matched in the log; the write's message is not checked.
  EXPECT_NE(board->Log().find("gavra_read_phy_reg_gvdo: PHY Address 32 is out of range\n"), std::string::npos);
}

// PHY register 17 as the test sets it.
struct Register17 {
  // Shared by every board in the loop below, so each case must set it before installing Read.
  // Register 17 answers with this value; every other register answers 0.
  static inline uint16_t value = 0;
  static int32_t Read(gavra_hw *, uint32_t reg, uint16_t *data) {
    *data = reg == 17 ? value : 0;
    return GAVRA_SUCCESS;
  }
};

TEST(GavraGvdoTest, MacTakesSpeedAndDuplexFromPhyRegister17) {
  struct Case {
    const char *name;
    uint16_t reg17;
    uint32_t speed_bits;
    bool full;
  } cases[] = {{"1000 full", 0xA000, GAVRA_CTRL_SPEED_1000, true},
               {"both speed bits: 10 half", 0xC000, 0, false},
               {"100 half", 0x4000, GAVRA_CTRL_SPEED_100, false},
               {"10 full", 0x2000, 0, true}};
  // Speed comes from bits 15-14 and duplex from bit 13 of register 17: 0xA000 (bits 15 and 13)
  // gives 1000 full, 0x4000 gives 100 half, 0x2000 gives 10 full, and 0xC000, with both speed bits
  // set, gives neither speed bit in CTRL and half duplex.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = EarlyBoard();
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *h = board->hw.get();
    Register17::value = c.reg17;
    h->phy.ops.read_reg = Register17::Read;
    // CTRL starts with ILOS, both speed bits and full duplex set, so each case shows what the
    // function rebuilds: the speed and duplex from register 17, FORCE_SPEED_DUPLEX set, and ILOS
    // cleared.
    board->SetBar0(GAVRA_CTRL, GAVRA_CTRL_ILOS | GAVRA_CTRL_SPEED_MASK | GAVRA_CTRL_FULL_DUPLEX);
    EXPECT_EQ(gavra_config_mac_to_phy_gvdo(h), GAVRA_SUCCESS);
    uint32_t ctrl = board->Bar0(GAVRA_CTRL);
    EXPECT_EQ(ctrl & GAVRA_CTRL_SPEED_MASK, c.speed_bits);
    EXPECT_EQ((ctrl & GAVRA_CTRL_FULL_DUPLEX) != 0, c.full);
    EXPECT_EQ(ctrl & GAVRA_CTRL_FORCE_SPEED_DUPLEX, GAVRA_CTRL_FORCE_SPEED_DUPLEX);
    EXPECT_FALSE(ctrl & GAVRA_CTRL_ILOS);
  }
}

TEST(GavraGvdoTest, TbiSwitchesBelongToType2) {
  auto board = EarlyBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // Sets mac.type; the TBI switches act only on the gvdo type, as the gavra_gveu record below
  // shows.
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(gavra_tbi_compatibility_enabled_gvdo(hw));
  gavra_set_tbi_sbp_gvdo(hw, true);
  // Store-bad-packets is refused while TBI compatibility is off, so compatibility has to be
  // switched on first.
  EXPECT_FALSE(gavra_tbi_sbp_enabled_gvdo(hw)) << "store-bad-packets needs TBI compatibility";
  gavra_set_tbi_compatibility_gvdo(hw, true);
  gavra_set_tbi_sbp_gvdo(hw, true);
  EXPECT_TRUE(gavra_tbi_sbp_enabled_gvdo(hw));
  // A reset keeps compatibility on but clears store-bad-packets, so SBP has to be switched on
  // again after every reset.
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(gavra_tbi_sbp_enabled_gvdo(hw)) << "a reset switches store-bad-packets off";
  EXPECT_TRUE(gavra_tbi_compatibility_enabled_gvdo(hw));

  // A zeroed record of type gavra_gveu, with no board behind it: the compatibility switch leaves
  // the flags at 0, and the init-PHY switch leaves its query answering false.
  gavra_hw other{};
  other.mac.type = gavra_gveu;
  gavra_set_tbi_compatibility_gvdo(&other, true);
  EXPECT_EQ(other.family_data.gvdo.tbi_compatibility, 0u);
  gavra_disable_init_phy_gvdo(&other, true);
  EXPECT_FALSE(gavra_init_phy_disabled_gvdo(&other));
}

// Record for the recount tests: type gvdo with TBI compatibility and store-bad-packets both on,
// the state in which the recount acts. No board or registers are involved.
gavra_hw RecountRecord() {
  gavra_hw hw{};
  hw.mac.type = gavra_gvdo;
  hw.family_data.gvdo.tbi_compatibility = GAVRA_TBI_COMPATIBILITY_ON | GAVRA_TBI_SBP_ON;
  return hw;
}

TEST(GavraGvdoTest, RecountOfAFrameOneByteLong) {
  gavra_hw hw = RecountRecord();
  uint64_t stats[GAVRA_STAT_COUNTERS] = {};
  stats[GAVRA_STAT_CRC_ERRORS] = 3;
  stats[GAVRA_STAT_OVERSIZE] = 1;
  uint8_t unicast[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // A frame of length 1523 against a maximum of 1522 is recounted as a good 1522-byte frame. One
  // CRC error (3 to 2) and the oversize count (1 to 0) are taken back; good-received, good-octets
  // (+1522) and the 1522 bin each gain it. Every other counter stays 0, and the loop checks the
  // whole array.
  gavra_tbi_recount_frame_gvdo(&hw, stats, 1523, unicast, 1522);
  uint64_t expected[GAVRA_STAT_COUNTERS] = {};
  expected[GAVRA_STAT_CRC_ERRORS] = 2;
  expected[GAVRA_STAT_GOOD_RECEIVED] = 1;
  expected[GAVRA_STAT_GOOD_OCTETS] = 1522;
  expected[GAVRA_STAT_SIZE_1522] = 1;
  for (uint32_t i = 0; i < GAVRA_STAT_COUNTERS; ++i) EXPECT_EQ(stats[i], expected[i]) << "counter " << i;

  uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, multicast[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
  // Each length is one more than the size counted: 65 lands in the 64 bin and 128 in the 127 bin.
  // The first address byte picks the class: all FF for broadcast, 0x01 (low bit set) for
  // multicast.
  gavra_tbi_recount_frame_gvdo(&hw, stats, 65, broadcast, 1522);
  gavra_tbi_recount_frame_gvdo(&hw, stats, 128, multicast, 1522);
  EXPECT_EQ(stats[GAVRA_STAT_BROADCAST], 1u);
  EXPECT_EQ(stats[GAVRA_STAT_MULTICAST], 1u);
  EXPECT_EQ(stats[GAVRA_STAT_SIZE_64], 1u);
  EXPECT_EQ(stats[GAVRA_STAT_SIZE_127], 1u);
}

TEST(GavraGvdoTest, RecountNeverWrapsACounter) {
  gavra_hw hw = RecountRecord();
  uint8_t unicast[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  uint64_t stats[GAVRA_STAT_COUNTERS] = {};
  // Length 0 changes no counter.
  gavra_tbi_recount_frame_gvdo(&hw, stats, 0, unicast, 1522);
  for (uint32_t i = 0; i < GAVRA_STAT_COUNTERS; ++i) EXPECT_EQ(stats[i], 0u) << "length 0, counter " << i;
  // Zero counters stay zero where a frame moves between bins.
  gavra_tbi_recount_frame_gvdo(&hw, stats, 65, unicast, 1522);
  // Length 65 moves the frame from the 127 bin to the 64 bin and takes back a CRC error. With both
  // counters at 0, they stay 0 rather than wrapping to 2^64-1, while SIZE_64 still gains 1.
  EXPECT_EQ(stats[GAVRA_STAT_CRC_ERRORS], 0u);
  EXPECT_EQ(stats[GAVRA_STAT_SIZE_127], 0u);
  EXPECT_EQ(stats[GAVRA_STAT_SIZE_64], 1u);
}

TEST(GavraGvdoTest, RecountOnlyWhileStoreBadPacketsIsOn) {
  gavra_hw hw = RecountRecord();
  // Only compatibility is left on. Without the SBP flag, the recount must not add a good frame.
  hw.family_data.gvdo.tbi_compatibility = GAVRA_TBI_COMPATIBILITY_ON;
  uint64_t stats[GAVRA_STAT_COUNTERS] = {};
  uint8_t unicast[6] = {};
  gavra_tbi_recount_frame_gvdo(&hw, stats, 100, unicast, 1522);
  EXPECT_EQ(stats[GAVRA_STAT_GOOD_RECEIVED], 0u);
}

TEST(GavraGvdoTest, Type3RewritesTheEvenNeighbourOfAnOddVlanEntry) {
  // Device 0x1008 on the "pci" personality comes up as gavra_gveu, the type whose odd VFTA entries
  // are written in pairs.
  auto board = EarlyBoard(0x1008, "pci");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.type, gavra_gveu);
  // Seeds entry 4 so the paired rewrite can be seen to carry the old value.
  board->SetBar0(GAVRA_VFTA + 4 * 4, 0x44);
  board->TakeAccesses();
  // Entry 5 is odd: 0x55 goes to VFTA+20 first, then entry 4 at VFTA+16 is written again with the
  // 0x44 it held, exactly in that order.
  gavra_write_vfta(hw, 5, 0x55);
  std::vector<uint32_t> written;
  for (const gavra_test::Access &a : board->TakeAccesses())
    if (a.write) written.push_back(a.offset);
  EXPECT_EQ(written, (std::vector<uint32_t>{GAVRA_VFTA + 20, GAVRA_VFTA + 16}));
  EXPECT_EQ(board->Bar0(GAVRA_VFTA + 16), 0x44u);
  EXPECT_EQ(board->Bar0(GAVRA_VFTA + 20), 0x55u);
  // An even entry writes only itself, at VFTA+16.
  gavra_write_vfta(hw, 4, 0x40);
  for (const gavra_test::Access &a : board->TakeAccesses()) {
    if (a.write) {
      EXPECT_EQ(a.offset, GAVRA_VFTA + 16u);
    }
  }
  // Entries 0-127 fill the table, so index 128 is one past the end and produces no write at all.
  gavra_write_vfta(hw, 128, 1);
  for (const gavra_test::Access &a : board->TakeAccesses()) EXPECT_FALSE(a.write) << "entry 128 is past the table";
}

TEST(GavraGvdoTest, LedsDriveSoftwarePinZero) {
  struct Case {
    const char *name;
    uint16_t device_id;
    const char *personality;
    uint32_t on, off;
  } cases[] = {
      {"type 2 copper", 0x1004, "early", GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0, GAVRA_CTRL_SWDPIO0},
      {"type 3 copper, active low", 0x1008, "pci", GAVRA_CTRL_SWDPIO0, GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0},
      {"type 3 fiber", 0x1009, "pci", GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0, GAVRA_CTRL_SWDPIO0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = EarlyBoard(c.device_id, c.personality);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
    const uint32_t pins = GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0;
    EXPECT_EQ(gavra_led_on(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & pins, c.on);
    EXPECT_EQ(gavra_led_off(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & pins, c.off);
  }
}

TEST(GavraGvdoTest, FiberPortsHaveNoPhy) {
  // Device 0x1001 on the early module is a fiber port: media fiber, no PHY type, and link checks
  // routed to the fiber routine.
  auto board = EarlyBoard(0x1001);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_FIBER);
  EXPECT_EQ(hw->phy.type, gavra_phy_none);
  EXPECT_EQ(hw->mac.ops.check_for_link, gavra_check_for_fiber_link_gvdo);
}

TEST(GavraGvdoTest, PhyResetHoldsThePinLowTenMilliseconds) {
  auto board = EarlyBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.ops.get_cfg_done = nullptr;
  uint64_t resets = board->Counter("nic0.phy.resets");
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_phy_hw_reset_gvdo(hw), GAVRA_SUCCESS);
  // The reset must use at least 10150 us of simulated time and count exactly one PHY reset; bits
  // 0x110 of CTRL_EXT are left set afterwards.
  EXPECT_GE(board->NowUs() - start, 10150u);
  EXPECT_EQ(board->Counter("nic0.phy.resets"), resets + 1);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL_EXT) & 0x110u, 0x110u);
}

// The fiber link set-up takes the link out of reset and waits for the partner's negotiation
// when the line carries a signal; without one it ends at once.
TEST(GavraGvdoTest, FiberSetUpNegotiatesWhenThereIsASignal) {
  struct Case {
    const char *name;
    const char *partner;
    const char *text;
    bool link;
  } cases[] = {{"partner", "link_partner = 0x20\n", "gavra_poll_fiber_serdes_link_generic: Valid Link Found\n", true},
               {"no cable", "link_partner = 0\n", "gavra_setup_fiber_link_gvdo: No signal detected\n", false}};
  for (const Case &c : cases) {
    // Each case builds its own fiber board, where only the partner line differs. Set-up runs with
    // true here, unlike EarlyBoard.
    auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(
        "early", std::string("eeprom_words = 64\neeprom_kind = microwire\nmedia = fiber\n") + c.partner));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->device_id = 0x1001;
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(hw->mac.ops.setup_media_link, gavra_setup_fiber_link_gvdo) << c.name;
    // Negotiation with full flow control logs "Auto-negotiation enabled" in both cases; only the
    // partner decides between a valid link and no signal.
    hw->mac.autoneg = true;
    hw->fc.requested_mode = GAVRA_FC_FULL;
    EXPECT_EQ(gavra_setup_link(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_NE(board->Log().find("gavra_setup_fiber_link_gvdo: Auto-negotiation enabled\n"), std::string::npos)
        << c.name;
    EXPECT_NE(board->Log().find(c.text), std::string::npos) << c.name;
    // CTRL bit 0x8 is clear in both cases, so the link leaves reset even when a missing signal
    // ends the set-up early.
    EXPECT_EQ(board->Bar0(GAVRA_CTRL) & 0x8, 0u) << c.name << ": out of link reset";
    EXPECT_EQ((board->Bar0(GAVRA_STATUS) & 0x2) != 0, c.link) << c.name;
  }
}

TEST(GavraGvdoTest, FiberCheckForcesTheLinkAfterOneCheckOfGrace) {
  auto board = EarlyBoard(0x1001);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  hw->mac.tx_config_word = 0x800001A0u;
  // The first check finds no partner: it marks autoneg_failed but does not force the link. The
  // second check, with the failure already recorded, sets SET_LINK_UP and full duplex.
  EXPECT_EQ(gavra_check_for_fiber_link_gvdo(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(hw->mac.autoneg_failed);
  EXPECT_FALSE(board->Bar0(GAVRA_CTRL) & GAVRA_CTRL_SET_LINK_UP);
  gavra_check_for_fiber_link_gvdo(hw);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & (GAVRA_CTRL_SET_LINK_UP | GAVRA_CTRL_FULL_DUPLEX),
            GAVRA_CTRL_SET_LINK_UP | GAVRA_CTRL_FULL_DUPLEX);
}

}  // namespace

namespace {

using gavra_test::GavraBoard;

// A type 2 copper port whose PHY answers only over the pins.
std::unique_ptr<GavraBoard> PinBoard() {
  // The phy_id line sets the simulated PHY's identifier. Set-up is left to each test; only the
  // device ID is preset.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(
      "early", "eeprom_words = 64\neeprom_kind = microwire\nphy_id = 0x01410C51\n"));
  if (board->ok()) board->hw->device_id = 0x1004;
  return board;
}

TEST(GavraGvdoPinsTest, SetUpIdentifiesThePhyOverThePins) {
  auto board = PinBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  uint64_t resets = board->Counter("nic0.phy.resets");
  // Set-up with true performs the PHY step. It makes one reset through CTRL_EXT and two pin
  // frames, one for each identifier register, with no MDIC read, so the type 2 path reaches the
  // PHY only over the pins.
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.id, GAVRA_GVDO_PHY_ID);
  EXPECT_EQ(board->Counter("nic0.phy.resets"), resets + 1) << "init resets the PHY through CTRL_EXT";
  EXPECT_EQ(board->Counter("nic0.mdio.pin_frames"), 2u) << "the two identifier registers";
  EXPECT_EQ(board->Counter("nic0.mdio.reads"), 0u) << "nothing went through MDIC";
}

TEST(GavraGvdoPinsTest, TbiStoresBadPacketsOnlyAtGigabit) {
  auto board = PinBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  hw->mac.autoneg = true;
  hw->phy.autoneg_advertised = 0x2F;
  hw->fc.requested_mode = GAVRA_FC_DEFAULT;
  // Compatibility is switched on before init_hw. The link check then switches store-bad-packets on
  // or off by link speed.
  gavra_set_tbi_compatibility_gvdo(hw, true);
  gavra_init_hw(hw);
  // 1500 ms of simulated time lets negotiation finish. link_check_pending makes check_for_link do
  // the full check, and the check clears it.
  AdlOsDelayMilliseconds(1500);
  hw->mac.link_check_pending = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(hw->mac.link_check_pending);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & GAVRA_CTRL_SPEED_MASK, GAVRA_CTRL_SPEED_1000) << "speed from PHY register 17";
  EXPECT_TRUE(gavra_tbi_sbp_enabled_gvdo(hw));
  EXPECT_EQ(board->Bar0(GAVRA_RCTL) & GAVRA_RCTL_STORE_BAD_PACKETS, GAVRA_RCTL_STORE_BAD_PACKETS);

  // A link at 100 Mb/s switches store-bad-packets off again.
  ASSERT_EQ(gavra_write_phy_reg(hw, 9, 0x0000), GAVRA_SUCCESS);  // no gigabit advertised
  // The advertised mask is narrowed to match register 9 before register 0 restarts negotiation, so
  // the next link settles at 100 Mb/s.
  hw->phy.autoneg_advertised = 0x0F;
  ASSERT_EQ(gavra_write_phy_reg(hw, 0, 0x1340), GAVRA_SUCCESS);  // restart auto-negotiation
  AdlOsDelayMilliseconds(1500);
  hw->mac.link_check_pending = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & GAVRA_CTRL_SPEED_MASK, GAVRA_CTRL_SPEED_100);
  // At 100 Mb/s store-bad-packets is off in both the record and RCTL.
  EXPECT_FALSE(gavra_tbi_sbp_enabled_gvdo(hw));
  EXPECT_EQ(board->Bar0(GAVRA_RCTL) & GAVRA_RCTL_STORE_BAD_PACKETS, 0u);
}

}  // namespace

namespace {

// A forced link of type 2 is the m88's forced link; at 10 Mb/s the PHY is then walked back
// through its internal register 0x19, which a forced 100 Mb/s link leaves alone.
TEST(GavraGvdoPinsTest, ForcedLinkAt10MbRunsTheWorkaround) {
  struct Case {
    const char *name;
    uint8_t forced;
    bool workaround;
  } cases[] = {{"10 full", 0x02, true}, {"100 full", 0x08, false}};
  for (const Case &c : cases) {
    auto board = PinBoard();
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS) << c.name;
    ASSERT_EQ(hw->phy.ops.force_speed_duplex, gavra_phy_force_speed_duplex_gvdo) << c.name;
    // Register 29 selects an internal register and 30 carries its data. Internal 0x19 is seeded
    // with 0x1234 and the select is left at 5, so state the workaround never touches reads back as
    // 5 and 0x1234.
    ASSERT_EQ(gavra_write_phy_reg(hw, 29, 0x0019), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_phy_reg(hw, 30, 0x1234), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_phy_reg(hw, 29, 0x0005), GAVRA_SUCCESS);
    hw->mac.autoneg = false;
    // 0x02 and 0x08 are the forced settings the case names call 10 full and 100 full.
    hw->mac.forced_speed_duplex = c.forced;
    hw->phy.wait_for_autoneg = true;
    EXPECT_EQ(gavra_setup_link(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_NE(board->Log().find("gavra_setup_copper_link_gvdo: Forcing Speed and Duplex\n"), std::string::npos)
        << c.name;
    uint16_t control = 0, select = 0, internal = 0;
    // Register 0 must show negotiation off and full duplex; bit 0x2000 is set only in the 0x08
    // case.
    ASSERT_EQ(gavra_read_phy_reg(hw, 0, &control), GAVRA_SUCCESS);
    EXPECT_EQ(control & 0x1000, 0) << c.name << ": no negotiation";
    EXPECT_EQ(control & 0x0100, 0x0100) << c.name << ": full duplex";
    EXPECT_EQ((control & 0x2000) != 0, c.forced == 0x08) << c.name;
    // The select is read first, then 0x19 is selected again to read its data. The workaround
    // leaves both at 0; the 100 Mb/s case leaves 5 and 0x1234.
    ASSERT_EQ(gavra_read_phy_reg(hw, 29, &select), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_phy_reg(hw, 29, 0x0019), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_read_phy_reg(hw, 30, &internal), GAVRA_SUCCESS);
    EXPECT_EQ(select, c.workaround ? 0x0000 : 0x0005) << c.name;
    EXPECT_EQ(internal, c.workaround ? 0x0000 : 0x1234) << c.name;
  }
}

TEST(GavraGvdoPinsTest, Forced10MbWorkaroundWalksThePhyBackOverASecond) {
  auto board = PinBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_forced_10_link_workaround_gvdo(hw), GAVRA_SUCCESS);
  // The workaround takes at least 1.15 s of simulated time before returning.
  EXPECT_GE(board->NowUs() - start, 1150000u);
  uint16_t page = 0xFFFF, value = 0xFFFF;
  ASSERT_EQ(gavra_read_phy_reg(hw, 29, &page), GAVRA_SUCCESS);
  EXPECT_EQ(page, 0u) << "the page select is left at 0";
  ASSERT_EQ(gavra_write_phy_reg(hw, 29, 0x0019), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_read_phy_reg(hw, 30, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value, 0x0000u) << "the last of the steps 0xFFF0, 0xFF00, 0x0000";
}

}  // namespace
