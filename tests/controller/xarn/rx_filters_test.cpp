// The receive filters on a second-generation controller after its reset: receive addresses and
// their pools, the multicast hash, unicast overflow, the VLAN table with its pool filter, and the
// anti-spoofing registers.
#include <gtest/gtest.h>

#include <vector>

#include "controller/xarn/xarn_rx_filters.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace {

using namespace xarn_test;

// Builds a second-generation board and resets it, so each test starts from the filter state after
// the reset. That state has the station address at entry 0 and the SAN MAC address at entry 127.
// The tests call the receive-filter functions and check BAR0, the record's shadow fields, the
// access log and the driver log. NextAddress is the callback the list updates pull addresses
// through. Tests that expect a refusal clear the access log first and then check that no write was
// made.
std::unique_ptr<XarnBoard> ResetBoard() {
  auto b = XvbeBoard();
  if (b->ok()) {
    EXPECT_EQ(xarn_reset_hw(b->hw.get()), XARN_SUCCESS);
  }
  return b;
}

// The caller's list: six-byte addresses one after the other, all for pool 4.
uint8_t *NextAddress(xarn_hw *, uint8_t **cursor, uint32_t *pool) {
  // Hands back the address under the cursor and advances the caller's cursor by six bytes, giving
  // every address pool 4.
  uint8_t *addr = *cursor;
  *cursor += 6;
  *pool = 4;
  return addr;
}

TEST(XarnRxFiltersTest, ReceiveAddressesKeepOtherFunctionsBitsAndTakeTheirPool) {
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  uint8_t addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Presets the upper half to 0x1234 to show that set_rar keeps those bits.
  b->SetBar0(0x0A284, 0x12340000);
  EXPECT_EQ(xarn_set_rar(hw, 16, addr, 1, 1), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x0A280), 0x33221102u) << "entry 16 lives in the second table";
  // 0x12340000 | valid bit 0x80000000 | bytes 0x55 and 0x44 = 0x92345544.
  EXPECT_EQ(b->Bar0(0x0A284), 0x92345544u);
  EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(16)), 0x2u);
  // Pool 33 is bit 33 − 32 = 1 of the high pool word.
  EXPECT_EQ(xarn_set_rar(hw, 15, addr, 33, 0), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(0x05478), 0x33221102u) << "entry 15 is the last of the first table";
  EXPECT_EQ(b->Bar0(XARN_MPSAR_HI(15)), 0x2u);

  b->TakeAccesses();
  EXPECT_EQ(xarn_set_rar(hw, 127, addr, 0, 1), XARN_ERR_INVALID_ARGUMENT) << "the SAN MAC address took 127";
  EXPECT_TRUE(b->Logged("xarn_set_rar_generic: RAR index 127 is out of range.\n"));
  EXPECT_TRUE(b->Writes().empty());

  EXPECT_EQ(xarn_clear_poolset(hw, 16, 1), XARN_SUCCESS);
  // Clearing pool 1 removes the last pool, so the address is cleared and the high word drops back
  // to its kept bits, 0x12340000.
  EXPECT_EQ(b->Bar0(0x0A280), 0u) << "the last pool gone, the entry goes";
  EXPECT_EQ(b->Bar0(0x0A284), 0x12340000u);
  EXPECT_EQ(xarn_clear_poolset(hw, 0, XARN_CLEAR_ALL_POOLS), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_RAH(0)), 0x8000CCBBu) << "the station address stays";
}

TEST(XarnRxFiltersTest, InsertFindsTheAddressOrTheNextEntry) {
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  uint8_t station[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}, other[6] = {0x02, 0, 0, 0, 0, 7};
  // The station address is already at entry 0, so its index comes back.
  EXPECT_EQ(xarn_insert_mac_addr(hw, station, 3), 0);
  EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(0)), 0x8u) << "pool 3 added, pool 0 cleared";
  // A new address takes the first free entry, 1, and moves the high-water mark to 2.
  EXPECT_EQ(xarn_insert_mac_addr(hw, other, 5), 1);
  EXPECT_EQ(hw->mac.rar_high_water, 2u);
  // The same address comes back as entry 1 with pool 6 added beside pool 5: bits 5 and 6 give
  // 0x60.
  EXPECT_EQ(xarn_insert_mac_addr(hw, other, 6), 1);
  EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(1)), 0x60u);
  // With the high-water mark at the end, the first entry without its valid bit is taken again.
  hw->mac.rar_high_water = hw->mac.rar_count;
  other[5] = 8;
  EXPECT_EQ(xarn_insert_mac_addr(hw, other, 5), 2);
  // Marks every entry from 3 up as valid, leaving no free entry for the next insert.
  for (uint32_t i = 3; i < hw->mac.rar_count; ++i) b->SetBar0(XARN_RAH(i), XARN_RAH_AV);
  other[5] = 9;
  b->TakeAccesses();
  EXPECT_EQ(xarn_insert_mac_addr(hw, other, 5), XARN_ERR_INVALID_MAC_ADDR) << "the table is full";
  EXPECT_TRUE(b->Writes().empty());
}

TEST(XarnRxFiltersTest, MulticastHashByFilterType) {
  const uint8_t addr[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  struct Case {
    uint32_t type, index;
  } cases[] = {{0, 0xFB0}, {1, 0xF60}, {2, 0xEC0}, {3, 0xB00}, {4, 0}};
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  for (const Case &c : cases) {
    hw->mac.mc_filter_type = c.type;
    EXPECT_EQ(xarn_mta_vector(hw, addr), c.index) << c.type;
  }
  EXPECT_TRUE(b->Logged("xarn_mta_vector: MC filter type param set incorrectly\n"));

  hw->mac.mc_filter_type = 0;
  uint8_t list[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  EXPECT_EQ(xarn_update_mc_addr_list(hw, list, 1, NextAddress, true), XARN_SUCCESS);
  // Index 0xFB0 = 4016 lands in word 4016 >> 5 = 125, bit 4016 & 31 = 16, so the word holds
  // 0x10000.
  EXPECT_EQ(b->Bar0(XARN_MTA(125)), 0x10000u);
  EXPECT_EQ(hw->mac.multicast_table_shadow[125], 0x10000u);
  EXPECT_EQ(b->Bar0(XARN_MCSTCTRL), XARN_MCSTCTRL_MFE);
  EXPECT_EQ(xarn_disable_mc(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_MCSTCTRL), 0u);
  EXPECT_EQ(xarn_enable_mc(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_MCSTCTRL), XARN_MCSTCTRL_MFE);
  // Without a hash bit in use neither switch touches the register.
  hw->mac.mta_in_use = 0;
  b->TakeAccesses();
  EXPECT_EQ(xarn_disable_mc(hw), XARN_SUCCESS);
  EXPECT_EQ(xarn_enable_mc(hw), XARN_SUCCESS);
  EXPECT_TRUE(b->Writes().empty());
}

// The SAN MAC address's entry (127 after the reset) serves exactly the pool asked for: both pool
// select words are written.
TEST(XarnRxFiltersTest, TheSanMacAddressServesOnePool) {
  struct Case {
    uint32_t pool, low, high;
  } cases[] = {{0, 0x1, 0}, {5, 0x20, 0}, {31, 0x80000000u, 0}, {32, 0, 0x1}, {33, 0, 0x2}};
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(hw->mac.san_mac_rar_index, 127u);
  for (const Case &c : cases) {
    // Both words are preset to all ones so the test shows that the function rewrites both.
    b->SetBar0(XARN_MPSAR_LO(127), 0xFFFFFFFFu);
    b->SetBar0(XARN_MPSAR_HI(127), 0xFFFFFFFFu);
    EXPECT_EQ(xarn_set_poolset_san_mac(hw, c.pool), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(127)), c.low) << c.pool;
    EXPECT_EQ(b->Bar0(XARN_MPSAR_HI(127)), c.high) << c.pool;
  }
  EXPECT_EQ(b->Bar0(XARN_RAH(127)), 0x8000FFEEu) << "the address itself stays";
}

TEST(XarnRxFiltersTest, UnicastOverflowSwitchesPromiscuousOnceUnlessTheUserAskedForIt) {
  struct Step {
    uint32_t count;
    bool user_promisc;
    uint32_t promisc;
  } steps[] = {{4, false, 0x200}, {4, false, 0x200}, {1, false, 0}, {4, true, 0}, {1, false, 0x0}};
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  hw->mac.rar_count = 3;  // two entries beside the station address
  std::vector<uint8_t> list(4 * 6, 0x02);
  // Four addresses, 02:02:02:02:02:00 through 02:02:02:02:02:03.
  for (uint8_t i = 0; i < 4; ++i) list[6 * i + 5] = i;
  for (const Step &s : steps) {
    hw->mac.user_promisc = s.user_promisc;
    EXPECT_EQ(xarn_update_uc_addr_list(hw, list.data(), s.count, NextAddress), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_FCTRL) & XARN_FCTRL_UPE, s.promisc) << s.count << " " << s.user_promisc;
  }
  EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(1)), 0x10u) << "pool 4";
}

// The list update clears the entries the record says are in use; a record never set up (none in
// use) or one whose count runs past the table clears only what the table has, and the pool
// selects behind the table keep their bits.
TEST(XarnRxFiltersTest, TheListUpdateClearsOnlyEntriesOfTheTable) {
  for (uint32_t used : {0u, 200u}) {
    SCOPED_TRACE(used);
    auto b = ResetBoard();
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    b->SetBar0(XARN_MPSAR_LO(0), 0x1);
    b->SetBar0(XARN_MPSAR_HI(0), 0x8);
    // A stray address in entry 5 shows whether the update cleared past the entries it was told
    // were in use.
    b->SetBar0(XARN_RAL(5), 0x12345678);
    hw->mac.rar_used_count = used;
    std::vector<uint8_t> list(6, 0x02);
    EXPECT_EQ(xarn_update_uc_addr_list(hw, list.data(), 1, NextAddress), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_RAL(1)), 0x02020202u) << "the address took entry 1";
    EXPECT_EQ(hw->mac.rar_used_count, 2u);
    // With none recorded in use, entry 5 is untouched. With 200, every entry of the table is
    // cleared.
    EXPECT_EQ(b->Bar0(XARN_RAL(5)), used == 0 ? 0x12345678u : 0u);
    EXPECT_EQ(b->Bar0(XARN_MPSAR_LO(0)), 0x1u) << "past the table: entry 0's pool selects";
    EXPECT_EQ(b->Bar0(XARN_MPSAR_HI(0)), 0x8u);
  }
}

TEST(XarnRxFiltersTest, VlanSharedByTwoPoolsStaysUntilTheLastOneLeaves) {
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  b->SetBar0(XARN_VT_CTL, XARN_VT_CTL_VT_ENABLE);
  EXPECT_EQ(xarn_set_vfta(hw, 100, 2, true), XARN_SUCCESS);
  EXPECT_EQ(xarn_set_vfta(hw, 100, 3, true), XARN_SUCCESS);
  // 100 / 32 = 3 and 100 % 32 = 4.
  EXPECT_EQ(b->Bar0(XARN_VFTA(3)), 0x10u) << "VLAN 100 is bit 4 of word 3";
  // The valid bit 0x80000000 plus VLAN 100 (0x64).
  EXPECT_EQ(b->Bar0(XARN_VLVF(1)), 0x80000064u) << "slot 0 is VLAN 0's";
  // VLVFB(2) is slot 1's low pool word: pools 2 and 3 give 0xC.
  EXPECT_EQ(b->Bar0(XARN_VLVFB(2)), 0xCu);
  EXPECT_EQ(xarn_set_vfta(hw, 100, 2, false), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_VFTA(3)), 0x10u) << "pool 3 still takes it";
  EXPECT_EQ(b->Bar0(XARN_VLVF(1)), 0x80000064u);
  EXPECT_EQ(xarn_set_vfta(hw, 100, 3, false), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_VFTA(3)), 0u);
  EXPECT_EQ(b->Bar0(XARN_VLVF(1)), 0u);
  EXPECT_EQ(xarn_set_vfta(hw, 0, 40, true), XARN_SUCCESS);
  // Pool 40 is bit 40 − 32 = 8 of slot 0's high word, 0x100.
  EXPECT_EQ(b->Bar0(XARN_VLVFB(1)), 0x100u) << "VLAN 0 in slot 0, pool 40 in the second word";

  b->TakeAccesses();
  // VLAN 4096 is past the 12-bit range; both calls refuse it without writing.
  EXPECT_EQ(xarn_set_vfta(hw, 4096, 2, true), XARN_ERR_PARAM);
  EXPECT_EQ(xarn_set_vlvf(hw, 4096, 2, true, nullptr), XARN_ERR_PARAM);
  EXPECT_TRUE(b->Writes().empty());
}

TEST(XarnRxFiltersTest, AFullVlanPoolFilterRefusesANewVlan) {
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  b->SetBar0(XARN_VT_CTL, XARN_VT_CTL_VT_ENABLE);
  // Slots 1–63 are filled with VLANs 1–63 marked valid; slot 0 already holds VLAN 0.
  for (uint32_t slot = 1; slot < 64; ++slot) b->SetBar0(XARN_VLVF(slot), 0x80000000u | slot);
  b->TakeAccesses();
  EXPECT_EQ(xarn_set_vfta(hw, 200, 1, true), XARN_ERR_NO_SPACE);
  EXPECT_TRUE(b->Logged("xarn_find_vlvf_slot: No space in VLVF.\n"));
  EXPECT_TRUE(b->Writes().empty()) << "not even the VLAN table";
  EXPECT_EQ(xarn_clear_vfta(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_VLVF(63)), 0u);
}

TEST(XarnRxFiltersTest, AntiSpoofingPerEightPools) {
  auto b = ResetBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  // Enables MAC checks for pools 0–9: all eight bits of SPOOF(0), and bits 0–1 (pools 8 and 9) of
  // SPOOF(1).
  hw->mac.ops.set_mac_spoof_check(hw, true, 10);
  std::vector<uint32_t> spoof;
  for (uint32_t j = 0; j < 8; ++j) spoof.push_back(b->Bar0(XARN_SPOOF(j)));
  EXPECT_EQ(spoof, (std::vector<uint32_t>{0xFF, 0x03, 0, 0, 0, 0, 0, 0}));
  // Pool 9's VLAN bit sits 8 above its MAC bit (bit 1 of SPOOF(1)), giving 0x200.
  hw->mac.ops.set_vlan_spoof_check(hw, true, 9);
  EXPECT_EQ(b->Bar0(XARN_SPOOF(1)), 0x203u);
  hw->mac.ops.set_vlan_spoof_check(hw, false, 9);
  EXPECT_EQ(b->Bar0(XARN_SPOOF(1)), 0x003u);
  // A pool beyond the 64 has no register: nothing is written, not even past the eighth.
  b->TakeAccesses();
  hw->mac.ops.set_mac_spoof_check(hw, true, 64);
  hw->mac.ops.set_vlan_spoof_check(hw, true, 70);
  EXPECT_TRUE(b->Writes().empty());
}

}  // namespace
