// The first-generation family on its simulated controller: the initialiser's sizes and emptied
// slots, the 4-bit pools of the receive addresses and VLAN pool tables, flow control through this
// family's registers, the analog registers and the repeated reset of revision-0 parts.
#include <gtest/gtest.h>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_xvam.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xarn_phy_board.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace {

using namespace xarn_test;
using xarn_test::SfpImage;

// keys: [nic0] lines beside the link control; eeprom: the controller's words.
std::unique_ptr<XarnBoard> XvamBoard(uint8_t revision = 1, uint16_t device_id = 0x10C6, const std::string &keys = "",
                                     const std::vector<uint16_t> &eeprom = XvbeEeprom(), uint8_t function = 0) {
  // The board text gives two functions, a 256-word EEPROM and link control 0xC000C000, and the
  // caller's keys are appended after those lines; the device ID, EEPROM words and function go to
  // the board as given.
  auto b = std::make_unique<XarnBoard>(
      NicBoard("xvam", "functions = 2\neeprom_words = 256\nautoc = 0xC000C000\n" + keys), device_id, eeprom, function);
  // A board that failed to come up is handed back untouched, so the caller's ok() check can report
  // error() without the helper touching a record that was never built.
  if (!b->ok()) return b;
  // The revision is set before the initialiser runs because the initialiser picks the reset
  // routine by it: revision 0 gets xarn_reset_hw_rev_0_xvam, as the first test checks.
  b->hw->revision_id = revision;
  // EXPECT rather than ASSERT, since a function that returns a board cannot use ASSERT's early
  // return; a failed initialisation is recorded and the board is still returned.
  EXPECT_EQ(xarn_init_shared_code(b->hw.get()), XARN_SUCCESS);
  return b;
}

TEST(XarnXvamTest, InitialiserSetsTheSizesAndEmptiesWhatTheFamilyLacks) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(hw->mac.type, xarn_mac_xvam);
  EXPECT_EQ(hw->mac.rar_count, 16u);
  EXPECT_EQ(hw->mac.max_tx_queues, 32u);
  EXPECT_EQ(hw->mac.max_rx_queues, 64u);
  EXPECT_EQ(hw->mac.rx_packet_buffer_size, 512u);
  EXPECT_EQ(hw->mac.multicast_table_size, 128u);
  EXPECT_EQ(hw->mac.vlan_filter_table_size, 128u);
  EXPECT_EQ(xarn_get_media_type(hw), XARN_MEDIA_TYPE_FIBER);
  EXPECT_EQ(hw->mac.ops.reset_hw, &xarn_reset_hw_xvam);
  EXPECT_EQ(hw->mbx.ops.init_params, nullptr) << "the first generation has no mailbox";
  bool changed = false;
  // The wrappers answer XARN_NOT_IMPLEMENTED for the empty VLVF and firmware-version slots.
  EXPECT_EQ(xarn_set_vlvf(hw, 5, 0, true, &changed), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(xarn_set_fw_drv_ver(hw, 1, 2, 3, 4), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(hw->mac.ops.flap_tx_laser, nullptr);
  // Only map[0] is 0xEE and the rest start at zero; map[0] is the one checked after the call.
  uint8_t map[XARN_PRIORITIES] = {0xEE};
  xarn_get_priority_tc_map(hw, map);
  EXPECT_EQ(map[0], 0xEE) << "an empty slot leaves the map alone";
  b.reset();  // one board at a time

  // A revision-0 part is initialised with its own reset routine, the one that repeats the reset,
  // as the ten-reset test shows.
  auto revision_0 = XvamBoard(0);
  ASSERT_TRUE(revision_0->ok()) << revision_0->error();
  EXPECT_EQ(revision_0->hw->mac.ops.reset_hw, &xarn_reset_hw_rev_0_xvam);
}

TEST(XarnXvamTest, PoolsLiveInTheReceiveAddressAndTheVlanNibbles) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // Entry 3's high word is seeded with 0x8000BEEF so the checks show that only the pool bits
  // change.
  b->SetBar0(0x05404 + 8 * 3, 0x8000BEEF);
  // Pool 0x15 keeps its low four bits, 0x5, and 0x5 << 18 is 0x00140000, so 0x8000BEEF becomes
  // 0x8014BEEF.
  EXPECT_EQ(xarn_set_poolset(hw, 3, 0x15), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x05404 + 8 * 3), 0x8014BEEFu) << "the pool's low four bits in bits 18-21";
  // Clearing pool 5 removes the same bits and leaves bit 31 and the low address bytes as they
  // were.
  EXPECT_EQ(xarn_clear_poolset(hw, 3, 5), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x05404 + 8 * 3), 0x8000BEEFu);
  // With rar_count 16 the valid indexes are 0 to 15, so 16 is the first one refused.
  EXPECT_EQ(xarn_set_poolset(hw, 16, 1), XARN_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(b->Logged("xarn_set_poolset_xvam: RAR index 16 is out of range.\n"));

  // The expected values fit four 0x200-byte pool tables from 0x0A200 (table (vlan >> 3) & 3, word
  // vlan >> 5, nibble vlan & 7) and a filter word vlan >> 5 from 0x0A000 with bit vlan & 31. VLAN
  // 9 with pool 0x1F: table 1, word 0, nibble 1, so 0x0A400 holds 0xF0. VLAN 4095: table 3, word
  // 127, so 0x0A800 + 0x1FC = 0x0A9FC, with 0xA in nibble 7.
  struct Case {
    uint32_t vlan, pool, pool_register, pool_value, filter_register, filter_value;
  } cases[] = {
      {4095, 0xA, 0x0A9FC, 0xA0000000, 0x0A1FC, 0x80000000},
      {0, 3, 0x0A200, 0x00000003, 0x0A000, 0x00000001},
      {9, 0x1F, 0x0A400, 0x000000F0, 0x0A000, 0x00000201},
  };
  // The cases run in order on one board, so VLAN 0's filter bit is still set when VLAN 9 is added,
  // and 0x0A000 reads 0x201.
  for (const Case &c : cases) {
    EXPECT_EQ(xarn_set_vfta(hw, c.vlan, c.pool, true), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(c.pool_register), c.pool_value) << "VLAN " << c.vlan;
    EXPECT_EQ(b->Bar0(c.filter_register), c.filter_value) << "VLAN " << c.vlan;
  }
  // Removing VLAN 4095 with pool 0 zeroes both its nibble and its filter bit, the only bits set in
  // those two words.
  EXPECT_EQ(xarn_set_vfta(hw, 4095, 0, false), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x0A9FC), 0u);
  EXPECT_EQ(b->Bar0(0x0A1FC), 0u);
  // 4096 lies beyond the twelve-bit VLAN range of 0 to 4095.
  EXPECT_EQ(xarn_set_vfta(hw, 4096, 1, true), XARN_ERR_PARAM);
  // 0x0A000 held the filter bits of VLANs 0 and 9 and 0x0A400 held VLAN 9's pool nibble; both read
  // zero after clearing.
  EXPECT_EQ(xarn_clear_vfta(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x0A000), 0u);
  EXPECT_EQ(b->Bar0(0x0A400), 0u);
}

TEST(XarnXvamTest, FlowControlWritesThisFamilysRegisters) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // Negotiation is off, so the full mode requested here decides the pause bits checked below.
  hw->fc.disable_fc_autoneg = true;
  hw->fc.requested_mode = xarn_fc_full;
  hw->fc.current_mode = xarn_fc_full;
  hw->fc.pause_time = 0x1234;
  // Classes 0 and 3 get water marks; class 5 is given none.
  hw->fc.high_water[0] = 0x60;
  hw->fc.low_water[0] = 0x40;
  hw->fc.high_water[3] = 0x30;
  hw->fc.low_water[3] = 0x10;
  b->SetBar0(0x03220 + 8 * 5, 0x1234);  // a class without marks is cleared
  ASSERT_EQ(xarn_fc_enable(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x05080) & 0xE000u, 0xA000u) << "receive pause and bit 13";
  EXPECT_EQ(b->Bar0(0x03D00) & 0x18u, 0x8u) << "transmit pause";
  // Each of the four pause-time registers holds 0x1234 in both halves.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b->Bar0(0x03200 + 4 * i), 0x12341234u);
  // 0x032A0 gets 0x91A, which is half the pause time of 0x1234.
  EXPECT_EQ(b->Bar0(0x032A0), 0x91Au);
  // The marks are shifted left by 10 and get bit 31: low 0x40 gives 0x80010000 and high 0x60 gives
  // 0x80018000.
  EXPECT_EQ(b->Bar0(0x03220), 0x80010000u);
  EXPECT_EQ(b->Bar0(0x03260), 0x80018000u);
  EXPECT_EQ(b->Bar0(0x03220 + 8 * 3), 0x80004000u) << "the marks are 8 bytes apart";
  // Class 3's high mark gives 0x30 << 10 = 0xC000, and its low mark 0x10 gives the 0x4000 above.
  EXPECT_EQ(b->Bar0(0x03260 + 8 * 3), 0x8000C000u);
  EXPECT_EQ(b->Bar0(0x03220 + 8 * 5), 0u);

  // A low mark equal to its high mark, 0x30 and 0x30, is refused, so the low mark must lie
  // strictly below the high one.
  hw->fc.low_water[3] = 0x30;
  EXPECT_EQ(xarn_fc_enable(hw), XARN_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(b->Logged("xarn_fc_enable_xvam: Invalid water mark configuration\n"));
  hw->fc.pause_time = 0;
  EXPECT_EQ(xarn_fc_enable(hw), XARN_ERR_INVALID_LINK_SETTINGS);
}

TEST(XarnXvamTest, AOneGigabitLinkDropsTheReceivePause) {
  struct Case {
    uint32_t requested, links, current;
  } cases[] = {
      {xarn_fc_full, 0x40000000, xarn_fc_tx_pause},
      {xarn_fc_rx_pause, 0x40000000, xarn_fc_none},
      {xarn_fc_full, 0x60000000, xarn_fc_full},  // 10 Gb/s
      {xarn_fc_full, 0, xarn_fc_full},           // no link
  };
  for (const Case &c : cases) {
    auto b = XvamBoard();
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    // answers[XARN_LINKS] is what the simulated link-status reads return: 0x40000000 for a 1 Gb/s
    // link, 0x60000000 for 10 Gb/s and 0 for no link.
    b->answers[XARN_LINKS] = c.links;
    hw->fc.disable_fc_autoneg = true;
    hw->fc.requested_mode = c.requested;
    hw->fc.pause_time = 0x100;
    ASSERT_EQ(xarn_fc_enable(hw), XARN_SUCCESS);
    // At 1 Gb/s the receive half is dropped, so full becomes transmit-only and receive-only
    // becomes none; at 10 Gb/s or with no link the request stands.
    EXPECT_EQ(hw->fc.current_mode, c.current) << "requested " << c.requested << ", links " << c.links;
    // Bit 15 of 0x05080 is set exactly when the resulting mode still has receive pause.
    EXPECT_EQ((b->Bar0(0x05080) & 0x8000u) != 0, (c.current & xarn_fc_rx_pause) != 0);
  }
}

TEST(XarnXvamTest, AnalogRegistersRoundTrip) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  // Both 0x0B and 0x0C are written, so reading 0x0B shows that the later write to 0x0C did not
  // overwrite it.
  ASSERT_EQ(xarn_write_analog_reg8(b->hw.get(), 0x0B, 0x5A), XARN_SUCCESS);
  ASSERT_EQ(xarn_write_analog_reg8(b->hw.get(), 0x0C, 0xA5), XARN_SUCCESS);
  uint8_t value = 0;
  ASSERT_EQ(xarn_read_analog_reg8(b->hw.get(), 0x0B, &value), XARN_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Only the two writes count; the read adds nothing.
  EXPECT_EQ(b->Counter("nic0.analog.writes"), 2u);
}

TEST(XarnXvamTest, ResetPowersUpTheAnalogFrontEnd) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  (void)xarn_write_analog_reg8(hw, 0x24, 0x13);
  (void)xarn_write_analog_reg8(hw, 0x0D, 0xF7);
  // 0x110B0 is seeded with ones so that reading zero after the reset shows the device reset
  // cleared it.
  b->SetBar0(0x110B0, 0xFFFFFFFF);
  // The earlier accesses, including the two analog writes, are dropped so that only the reset's
  // own are examined.
  b->TakeAccesses();
  ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
  // The device reset puts the analog registers back too: what counts is what went in before it.
  std::vector<uint32_t> analog_writes;
  // Writes to 0x04800 with bit 16 set are left out. Each value kept has the register in bits 8-15
  // and its value in bits 0-7, so 0x2403 is register 0x24 written with 0x03.
  for (const Access &a : WritesTo(b->TakeAccesses(), 0x04800))
    if (!(a.value & 0x10000u)) analog_writes.push_back(a.value);
  // Register 0x24 goes from 0x13 to 0x03 and 0x0D from 0xF7 to 0x07, while 0x0B and 0x0C are
  // written with 0, in this order.
  EXPECT_EQ(analog_writes, (std::vector<uint32_t>{0x2403, 0x0B00, 0x0C00, 0x0D07}));
  EXPECT_EQ(b->Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(b->Bar0(0x110B0), 0u) << "the device reset cleared it";
  // The reset saved the link control the board started with, 0xC000C000, and read the station
  // address into permanent_addr.
  EXPECT_TRUE(hw->mac.link_settings_saved);
  EXPECT_EQ(hw->mac.saved_link_control, 0xC000C000u);
  EXPECT_EQ(hw->mac.permanent_addr[5], kStation[5]);
}

TEST(XarnXvamTest, RevisionZeroResetsTenTimesAndOnceMoreWhenAsked) {
  // Each pass builds a fresh revision-0 board, once without the double-reset flag and once with
  // it.
  for (bool double_reset : {false, true}) {
    auto b = XvamBoard(0);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    if (double_reset) hw->mac.mac_flags |= XARN_FLAGS_DOUBLE_RESET_REQUIRED;
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
    // There are ten device resets, plus one more when the flag asks for it, and the flag is
    // cleared afterwards.
    EXPECT_EQ(b->Counter("nic0.mac.resets"), double_reset ? 11u : 10u);
    EXPECT_EQ(hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED, 0);

    // A changed link control is put back by the next reset.
    b->SetBar0(XARN_AUTOC, 0x2000);
    ASSERT_EQ(xarn_reset_hw(hw), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_AUTOC), 0xC000C000u);
  }
}

TEST(XarnXvamTest, StartClearsRelaxedOrderingAndEnableSetsIt) {
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // Enabling sets 0x800 in word 15 of the 0x07200 block and 0xA000 in word 15 of the 0x02200
  // block; only index 15 is checked.
  xarn_enable_relaxed_ordering(hw);
  EXPECT_EQ(b->Bar0(0x07200 + 4 * 15), 0x800u);
  EXPECT_EQ(b->Bar0(0x02200 + 4 * 15), 0xA000u);
  (void)xarn_start_hw(hw);
  EXPECT_EQ(b->Bar0(0x07200 + 4 * 15), 0u);
  EXPECT_EQ(b->Bar0(0x02200), 0u);
}

// A backplane link: the requested speeds the port can run replace the advertisement of a
// negotiating mode, then the negotiation restarts and is waited for.
TEST(XarnXvamTest, LinkSetUpAdvertisesTheCapableSpeedsAndWaitsForTheNegotiation) {
  // Each case lists the link-control writes: the new advertisement, then the same value with
  // 0x1000 set. Requesting 0xA0, which 0xC000C000 already advertises, writes only the second; 0x08
  // alone has no speed the port can run, so nothing is written.
  struct Case {
    const char *name;
    std::string keys;
    uint32_t speeds;
    int32_t status;
    std::vector<uint32_t> autoc;  // the writes of link control
  } cases[] = {
      {"1 Gb/s", "", 0x20, XARN_SUCCESS, {0x4000C000, 0x4000D000}},
      {"both, unchanged", "", 0xA0, XARN_SUCCESS, {0xC000D000}},
      {"100 Mb/s: no capable speed", "", 0x08, XARN_ERR_LINK_SETUP, {}},
      {"no cable", "partner_speeds = 0\n", 0x80, XARN_ERR_AUTONEG_NOT_COMPLETE, {0x8000C000, 0x8000D000}},
  };
  for (const Case &c : cases) {
    // Device 0x10B6 is the backplane part, and the case's keys follow the board's own, so
    // "partner_speeds = 0" leaves no partner.
    auto b = XvamBoard(1, 0x10B6, c.keys);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    b->TakeAccesses();
    // The simulated clock is read before the call so the waits can be measured against it.
    const uint64_t start = b->NowUs();
    EXPECT_EQ(xarn_setup_link(hw, c.speeds, true), c.status) << c.name;
    std::vector<uint32_t> autoc;
    for (const Access &a : WritesTo(b->accesses, XARN_AUTOC)) autoc.push_back(a.value);
    EXPECT_EQ(autoc, c.autoc) << c.name;
    if (c.status == XARN_SUCCESS) {
      EXPECT_GE(b->NowUs() - start, 300000u + 50000u) << c.name << ": the negotiation and the settling wait";
      uint32_t speed = 0;
      bool up = false;
      ASSERT_EQ(xarn_check_link(hw, &speed, &up, false), XARN_SUCCESS);
      EXPECT_TRUE(up) << c.name;
      // The link comes up at 10 Gb/s when 0x80 was requested, and at 1 Gb/s otherwise.
      EXPECT_EQ(speed, c.speeds & 0x80 ? XARN_LINK_SPEED_10GB_FULL : XARN_LINK_SPEED_1GB_FULL) << c.name;
    }
    if (c.status == XARN_ERR_AUTONEG_NOT_COMPLETE) {
      EXPECT_TRUE(b->Logged("xarn_start_mac_link_xvam: Autonegotiation did not complete.\n"));
      EXPECT_GE(b->NowUs() - start, 4500000u) << "45 reads, 100 ms apart";
    }
  }
}

// A copper port sets its PHY's advertisement up, then restarts the MAC's negotiation; the MAC's
// answer is the set-up's.
TEST(XarnXvamTest, ACopperPortSetsUpThePhyThenTheMac) {
  // Device 0x10C8 with a PHY at address 5 takes the copper set-up.
  auto b = XvamBoard(1, 0x10C8, "phy_addr = 5\nphy_id = 0x00A19410\n");
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // The PHY's init runs first, and the copper set-up routine is then expected in setup_link.
  ASSERT_EQ(hw->phy.ops.init(hw), XARN_SUCCESS);
  ASSERT_EQ(hw->mac.ops.setup_link, &xarn_setup_copper_link_xvam);
  b->TakeAccesses();
  EXPECT_EQ(xarn_setup_link(hw, XARN_LINK_SPEED_10GB_FULL, false), XARN_SUCCESS);
  EXPECT_EQ(hw->phy.autoneg_advertised, XARN_LINK_SPEED_10GB_FULL);
  EXPECT_EQ(PhyRegister(*b, 7, 0x20, 5), 0x1000u) << "10 Gb/s advertised";
  EXPECT_EQ(PhyRegister(*b, 7, 0x17, 5), 0u) << "1 Gb/s no longer";
  // The MAC's advertisement stays 0xC000C000, and its single write only adds 0x1000.
  auto autoc = WritesTo(b->accesses, XARN_AUTOC);
  ASSERT_EQ(autoc.size(), 1u);
  EXPECT_EQ(autoc[0].value, 0xC000D000u) << "the MAC's negotiation restarted";
}

// The physical layers a port reports: a copper PHY's BASE-T abilities, else the link mode's
// medium, replaced by the module a PHY of type 7 reads and last by what a device is made for.
TEST(XarnXvamTest, PhysicalLayersByLinkModeModuleAndDevice) {
  const SfpImage lr({3, kLr, 0, 0, kOwnCompany});
  // The module sits behind a PHY at address 1 with identifier 0x03429050 and no negotiation delay,
  // and its image is the file at the SfpImage's path.
  const std::string module_phy = "phy_addr = 1\nphy_id = 0x03429050\nautoneg_ms = 0\nsfp_image = " + lr.path() + "\n";
  // For device 0x10B6 the link mode alone decides: negotiating both speeds gives 0x280, which is
  // KX 0x200 and KX4 0x80 together. The SR, direct-attach and LR devices report 0x40, 0x8 and 0x10
  // whatever their CX4 mode says. A type-7 PHY reports the LR module it reads, or 0 with the cage
  // empty.
  struct Case {
    const char *name;
    uint16_t device;
    std::string keys;
    uint32_t autoc, layer;
  } cases[] = {
      {"1 Gb/s, KX", 0x10B6, "", 0x00000200, 0x200},
      {"1 Gb/s negotiated, BX", 0x10B6, "", 0x00004000, 0x400},
      {"10 Gb/s CX4", 0x10B6, "", 0x00002100, 0x100},
      {"10 Gb/s KX4", 0x10B6, "", 0x00002080, 0x80},
      {"10 Gb/s, no medium", 0x10B6, "", 0x00002000, 0},
      {"negotiating both", 0x10B6, "", 0xC000C000, 0x280},
      {"negotiating 10 Gb/s", 0x10B6, "", 0x80008000, 0x80},
      {"another mode", 0x10B6, "", 0x0000A000, 0},
      {"an SR device", 0x10C6, "", 0x00002100, 0x40},
      {"a direct-attach device", 0x10F1, "", 0x00002100, 0x8},
      {"an LR device", 0x10F4, "", 0x00002100, 0x10},
      {"copper PHY", 0x10C8, "phy_addr = 5\nphy_id = 0x00A19410\n", 0xC000C000, 0x7},
      {"a module the PHY reads", 0x10DB, module_phy, 0x00002100, 0x10},
      {"an empty cage behind the PHY", 0x10DB, module_phy + "sfp_present = 0\n", 0x00002100, 0},
  };
  for (const Case &c : cases) {
    auto b = XvamBoard(1, c.device, c.keys);
    ASSERT_TRUE(b->ok()) << b->error();
    // Link control is set after the board is initialised, so each case's mode is what the call
    // reads.
    b->SetBar0(XARN_AUTOC, c.autoc);
    EXPECT_EQ(xarn_get_supported_physical_layer(b->hw.get()), c.layer) << c.name;
  }
}

// The port number of a part strapped to one port is 0 on either function.
TEST(XarnXvamTest, APartStrappedToOnePortIsPortZero) {
  // The PCIe block is placed at word 0x60: word 6 points at it, and its control is word 0x65.
  constexpr uint16_t kPcieBlock = 0x60;
  struct Case {
    uint16_t pointer, control, func;
  } cases[] = {{kPcieBlock, 0x0002, 0}, {kPcieBlock, 0x0003, 1}, {kPcieBlock, 0x000A, 1},
               {kPcieBlock, 0x0000, 1}, {0xFFFF, 0x0002, 1},    {0x0000, 0x0002, 1}};
  for (const Case &c : cases) {
    std::vector<uint16_t> eeprom = XvbeEeprom();
    // Only a valid pointer with control word 0x0002 gives function 0. Control words 0x0003, 0x000A
    // and 0x0000 keep function 1, as do the pointers 0xFFFF and 0.
    eeprom[6] = c.pointer;
    eeprom[kPcieBlock + 5] = c.control;
    // Every board is made as function 1, so lan_id reads 1 while func shows whether the strap
    // turned it into port 0.
    auto b = XvamBoard(1, 0x10C6, "", eeprom, 1);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->mac.ops.set_lan_id(hw);
    EXPECT_EQ(hw->bus.lan_id, 1u);
    EXPECT_EQ(hw->bus.func, c.func) << std::hex << c.pointer << " " << c.control;
  }
}

// Eight receive buffers, equal or four large and four small, and eight equal transmit buffers; no
// buffer count, no change.
TEST(XarnXvamTest, PacketBuffersSplitEquallyOrWeighted) {
  // Eight equal receive buffers take 0x10000 each, 0x80000 in all. The weighted split gives four
  // of 0x14000 and four of 0xC000, so 0x50000 + 0x30000 is also 0x80000. Transmit gets 0xA000 each
  // either way, and with 0 buffers the seeds 0x1111 and 0x2222 stay.
  struct Case {
    uint32_t buffers, strategy, rx_first, rx_last, tx;
  } cases[] = {{8, XARN_PB_STRATEGY_EQUAL, 0x10000, 0x10000, 0xA000},
               {8, XARN_PB_STRATEGY_WEIGHTED, 0x14000, 0xC000, 0xA000},
               {0, XARN_PB_STRATEGY_WEIGHTED, 0x1111, 0x1111, 0x2222}};
  auto b = XvamBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  for (const Case &c : cases) {
    // All sixteen registers are reseeded before each case, so a case that writes nothing still
    // reads the seed.
    for (uint32_t i = 0; i < 8; ++i) {
      b->SetBar0(XARN_RXPBSIZE(i), 0x1111);
      b->SetBar0(XARN_TXPBSIZE(i), 0x2222);
    }
    hw->mac.ops.set_packet_buffer_split(hw, c.buffers, 0, c.strategy);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(b->Bar0(XARN_RXPBSIZE(i)), i < 4 ? c.rx_first : c.rx_last) << c.buffers << "/" << c.strategy << " " << i;
      EXPECT_EQ(b->Bar0(XARN_TXPBSIZE(i)), c.tx) << c.buffers << "/" << c.strategy << " " << i;
    }
  }
}

// A fiber port whose PHY (identifier 0x03429050) reads the SFP module for the controller.
std::unique_ptr<XarnBoard> ModulePhyBoard(const SfpImage &image, const std::string &lines = "") {
  // Device 0x10DB gets a PHY at address 1, no negotiation delay, the module image and any extra
  // lines.
  auto b = std::make_unique<XarnBoard>(NicBoard("xvam", "eeprom_words = 256\nphy_addr = 1\nphy_id = 0x03429050\n"
                                                        "autoneg_ms = 0\nsfp_image = " +
                                                            image.path() + "\n" + lines),
                                       0x10DB, XvbeEeprom());
  if (!b->ok()) return b;
  // Revision 1 is set before the initialiser, whose result is not checked here; identifying the
  // PHY must still succeed and give type 7, the type that reads the module.
  b->hw->revision_id = 1;
  (void)xarn_init_shared_code(b->hw.get());
  EXPECT_EQ(xarn_identify_phy(b->hw.get()), XARN_SUCCESS);
  EXPECT_EQ(b->hw->phy.type, 7u);
  return b;
}

TEST(XarnXvamTest, TheModuleIsReadThroughThePhy) {
  SfpImage image({3, kSr, 0, 0, kOwnCompany});
  auto b = ModulePhyBoard(image);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  uint8_t byte = 0;
  // Byte 3 reads back as kSr, the value the image was built with, by way of the PHY.
  ASSERT_EQ(xarn_read_i2c_eeprom(hw, 3, &byte), XARN_SUCCESS);
  EXPECT_EQ(byte, kSr);
  // 0x85 is 0x80 + 5, the same offset pattern that the rate-select bytes show in the
  // second-generation tests.
  ASSERT_EQ(hw->phy.ops.read_i2c_sff8472(hw, 5, &byte), XARN_SUCCESS);
  EXPECT_EQ(byte, 0x85) << "the diagnostics page";
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC) & XARN_GSSR_PHY0_SM, 0u) << "the PHY semaphore was given back";
  b.reset();  // one board at a time: each owns the working directory and the trace

  auto empty = ModulePhyBoard(image, "sfp_present = 0\n");
  ASSERT_TRUE(empty->ok()) << empty->error();
  // With the cage empty the read fails with XARN_ERR_SFP_NOT_PRESENT and logs the PHY routine's
  // message.
  EXPECT_EQ(xarn_read_i2c_eeprom(empty->hw.get(), 3, &byte), XARN_ERR_SFP_NOT_PRESENT);
  EXPECT_TRUE(empty->Logged("xarn_read_i2c_phy_xvam: EEPROM read did not pass.\n"));
}

TEST(XarnXvamTest, ThePhyMustShowLinkBeforeLinksIsBelieved) {
  struct Case {
    const char *lines;
    bool up;
  } cases[] = {{"", true}, {"sfp_present = 0\n", false}};
  for (const Case &c : cases) {
    SfpImage image({3, kSr, 0, 0, kOwnCompany});
    auto b = ModulePhyBoard(image, c.lines);
    ASSERT_TRUE(b->ok()) << b->error();
    b->answers[XARN_LINKS] = 0x60000000;  // the MAC shows 10 Gb/s link
    uint32_t speed = 0;
    // up starts opposite to the expected answer, so a call that leaves it alone fails the check.
    bool up = !c.up;
    ASSERT_EQ(xarn_check_link(b->hw.get(), &speed, &up, false), XARN_SUCCESS);
    // With the module present the PHY shows link and the MAC's 10 Gb/s is believed; with the cage
    // empty the link reads down despite the MAC.
    EXPECT_EQ(up, c.up) << c.lines;
    if (c.up) {
      EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);
    }
  }
}

TEST(XarnXvamTest, Device150BTrustsALinkOnlyOnceThePhyNegotiatedIt) {
  struct Case {
    const char *autoneg_ms;
    bool up;
  } cases[] = {{"0", true}, {"60000", false}};
  for (const Case &c : cases) {
    // Device 0x150B has PHY identifier 0x01540200, and autoneg_ms gives the simulated PHY's
    // negotiation time, 0 ms or 60 s.
    XarnBoard b(NicBoard("xvam", std::string("phy_addr = 0\nphy_id = 0x01540200\nautoneg_ms = ") + c.autoneg_ms + "\n"),
                0x150B);
    ASSERT_TRUE(b.ok()) << b.error();
    // The board is built on the stack and its init result is not checked; revision 1 is set first,
    // as in the helpers.
    b.hw->revision_id = 1;
    (void)xarn_init_shared_code(b.hw.get());
    b.answers[XARN_LINKS] = 0x60000000;
    uint32_t speed = 0;
    bool up = !c.up;
    const uint64_t start = b.NowUs();
    ASSERT_EQ(xarn_check_link(b.hw.get(), &speed, &up, false), XARN_SUCCESS);
    EXPECT_EQ(up, c.up) << "auto-negotiation " << c.autoneg_ms << " ms";
    if (!c.up) {
      EXPECT_TRUE(b.Logged("xarn_validate_link_ready: Link was indicated but link is down\n"));
      EXPECT_GE(b.NowUs() - start, 4900000u) << "fifty reads, 100 ms apart";
    }
  }
}

}  // namespace
