// The generic MAC on plain registers: receive addresses, the multicast and VLAN tables, LEDs,
// adaptive inter-frame spacing, bus information and the small register routines.
#include <gtest/gtest.h>

#include <cstring>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Every test builds a fresh board. gavra_set_mac_type sets the MAC type from the device id, and
// the table sizes are set by hand because no family init runs.
class GavraMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard());
    ASSERT_TRUE(board_->ok()) << board_->error();
    hw_ = board_->hw.get();
    hw_->device_id = 0x10D3;  // MAC type 16
    ASSERT_EQ(gavra_set_mac_type(hw_), 0);
    hw_->mac.receive_address_count = 16;
    hw_->mac.multicast_table_size = 128;
  }
  std::unique_ptr<GavraBoard> board_;
  gavra_hw *hw_ = nullptr;
};

TEST_F(GavraMacTest, ReceiveAddressWordsAndTheValidBit) {
  uint8_t addr[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  // Entry 3 sits at 0x5400 + 8 × 3 = 0x5418. Bytes 00 1B 21 3C make the low word 0x3C211B00 and 4D
  // 5E the high word 0x5E4D, with 0x80000000 marking the entry valid.
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 3), 0);
  EXPECT_EQ(board_->Bar0(0x5418), 0x3C211B00u);
  EXPECT_EQ(board_->Bar0(0x541C), 0x80005E4Du);
  auto writes = board_->TakeAccesses();
  ASSERT_EQ(writes.size(), 4u) << "low word, flush, high word, flush";
  EXPECT_EQ(writes[0].offset, 0x5418u);
  EXPECT_EQ(writes[1].offset, GAVRA_STATUS);
  EXPECT_EQ(writes[2].offset, 0x541Cu);

  // An all-zero address leaves the valid bit clear, but any nonzero byte, low or high, sets it.
  struct Case {
    const char *name;
    uint8_t addr[6];
    uint32_t low, high;
  } cases[] = {
      {"all zero leaves the entry invalid", {0, 0, 0, 0, 0, 0}, 0, 0},
      {"one low byte makes it valid", {1, 0, 0, 0, 0, 0}, 1, 0x80000000u},
      {"one high byte makes it valid", {0, 0, 0, 0, 0, 0x80}, 0, 0x80008000u},
  };
  for (const Case &c : cases) {
    // Both words are preloaded with all ones so that zero values are seen to be written.
    board_->SetBar0(0x5420, 0xFFFFFFFF);
    board_->SetBar0(0x5424, 0xFFFFFFFF);
    uint8_t copy[6];
    // The address is copied because the routine takes a non-const pointer.
    std::memcpy(copy, c.addr, 6);
    EXPECT_EQ(gavra_rar_set_generic(hw_, copy, 4), 0) << c.name;
    EXPECT_EQ(board_->Bar0(0x5420), c.low) << c.name;
    EXPECT_EQ(board_->Bar0(0x5424), c.high) << c.name;
  }
}

TEST_F(GavraMacTest, EntriesPastTheFirstBlockAndPastTheTable) {
  board_.reset();
  board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard("server"));
  ASSERT_TRUE(board_->ok()) << board_->error();
  hw_ = board_->hw.get();
  hw_->mac.type = gavra_gvbu;
  hw_->mac.receive_address_count = 16;
  uint8_t addr[6] = {0x02, 0, 0, 0, 0, 0x10};
  // Entry 15 is at 0x5400 + 8 × 15 = 0x5478, while entry 16 moves to a second block starting at
  // 0x54E0. Both get low word 2 and high word 0x80001000.
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 15), 0);
  EXPECT_EQ(board_->Bar0(0x5478), 2u);
  EXPECT_EQ(board_->Bar0(0x547C), 0x80001000u);
  hw_->mac.receive_address_count = 32;
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 16), 0);
  EXPECT_EQ(board_->Bar0(0x54E0), 2u);
  EXPECT_EQ(board_->Bar0(0x54E4), 0x80001000u);
  board_->TakeAccesses();
  // Entry 52 would be the VLAN table's first words; the count bounds the index.
  board_->SetBar0(0x5600, 0x1234);
  // Index 52 and index 32, with a count of 32, are both rejected before any write. Index 40
  // through the API is dropped the same way.
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 52), GAVRA_ERR_PARAM);
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 32), GAVRA_ERR_PARAM);
  EXPECT_EQ(board_->Bar0(0x5600), 0x1234u);
  EXPECT_EQ(board_->Writes(), 0u);
  hw_->mac.ops.rar_set = gavra_rar_set_generic;
  gavra_rar_set(hw_, addr, 40);  // the API drops the answer
  EXPECT_EQ(board_->Writes(), 0u);
}

TEST_F(GavraMacTest, OldestMacKeepsItsReceiveAddressesLow) {
  board_.reset();
  board_ = std::make_unique<GavraBoard>(gavra_test::NicBoard("first_gen"));
  ASSERT_TRUE(board_->ok()) << board_->error();
  hw_ = board_->hw.get();
  hw_->device_id = 0x1000;
  ASSERT_EQ(gavra_set_mac_type(hw_), 0);
  hw_->mac.receive_address_count = 16;
  uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  // On this MAC, entry 2 is at 0x0050 = 0x0040 + 8 × 2, and the 0x5400 block stays untouched.
  EXPECT_EQ(gavra_rar_set_generic(hw_, addr, 2), 0);
  EXPECT_EQ(board_->Bar0(0x0050), 0x04030201u);
  EXPECT_EQ(board_->Bar0(0x0054), 0x80000605u);
  EXPECT_EQ(board_->Bar0(0x5414), 0u);
  uint8_t read_back[6] = {};
  gavra_rar_set_generic(hw_, addr, 0);
  // Entry 0 is written first so the address read back can be compared with the one set.
  gavra_get_mac_addr_generic(hw_, read_back);
  EXPECT_EQ(std::memcmp(read_back, addr, 6), 0);
}

TEST_F(GavraMacTest, MulticastHashAndTable) {
  uint8_t mdns[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  struct Case {
    uint16_t table_size;
    uint32_t mode;
    uint32_t hash;
  } cases[] = {{128, 0, 0xFB0}, {128, 1, 0xF60}, {128, 2, 0xEC0}, {128, 3, 0xB00}, {32, 0, 0x3EC}, {128, 9, 0xFB0}};
  for (const Case &c : cases) {
    hw_->mac.multicast_table_size = c.table_size;
    hw_->mac.multicast_hash_mode = c.mode;
    EXPECT_EQ(gavra_hash_mc_addr(hw_, mdns), c.hash) << c.table_size << " registers, mode " << c.mode;
  }
  hw_->mac.multicast_table_size = 128;
  hw_->mac.multicast_hash_mode = 0;
  // The table is filled with ones so the update must clear every register the hash does not set.
  for (uint32_t i = 0; i < 128; ++i) board_->SetBar0(0x5200 + 4 * i, 0xFFFFFFFF);
  gavra_update_mc_addr_list_generic(hw_, mdns, 1);
  // Worked example: hash 0xFB0 selects register 0xFB0 >> 5 = 125 and bit 0xFB0 & 0x1F = 16, giving
  // 0x10000.
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(board_->Bar0(0x5200 + 4 * i), i == 125 ? 0x10000u : 0u) << i;
  EXPECT_EQ(hw_->mac.multicast_table_copy[125], 0x10000u);
  auto accesses = board_->TakeAccesses();
  // There are 128 writes from the last register down to the first, followed by one flush.
  ASSERT_EQ(accesses.size(), 129u);
  EXPECT_EQ(accesses[0].offset, 0x53FCu) << "the last register first";
  EXPECT_EQ(accesses[127].offset, 0x5200u);
  EXPECT_EQ(accesses[128].offset, GAVRA_STATUS) << "one flush";
  hw_->mac.multicast_hash_mode = 3;
  gavra_update_mc_addr_list_generic(hw_, mdns, 1);
  EXPECT_EQ(board_->Bar0(0x5200 + 4 * 0x58), 1u);  // 0xB00: register 88, bit 0
  // A count of 0 clears the whole table.
  gavra_update_mc_addr_list_generic(hw_, mdns, 0);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(board_->Bar0(0x5200 + 4 * i), 0u);
}

TEST_F(GavraMacTest, VlanTableEntriesStayInsideTheTable) {
  board_->SetBar0(0x5820, 0xABCD);
  // Entry 127 is at 0x5600 + 4 × 127 = 0x57FC, the last slot. Index 128 and higher are ignored.
  gavra_write_vfta_generic(hw_, 127, 0x55);
  EXPECT_EQ(board_->Bar0(0x57FC), 0x55u);
  board_->TakeAccesses();
  gavra_write_vfta_generic(hw_, 128, 0x66);
  gavra_write_vfta_generic(hw_, 136, 0x66);
  EXPECT_EQ(board_->Bar0(0x5820), 0xABCDu) << "index 136 would be manageability control";
  EXPECT_EQ(board_->Bar0(0x5800), 0u);
  EXPECT_EQ(board_->Writes(), 0u);
  gavra_clear_vfta_generic(hw_);
  EXPECT_EQ(board_->Bar0(0x57FC), 0u);
  // Clearing covers 128 entries, and each write is followed by a flush, giving 256 accesses.
  EXPECT_EQ(board_->TakeAccesses().size(), 256u) << "each entry written and flushed";
}

uint16_t led_word = 0;
int32_t ReadLedWord(gavra_hw *, uint16_t offset, uint16_t words, uint16_t *data) {
  // Only the single word at offset 4 is answered. The value 0xBAD is returned together with an
  // error.
  if (offset != 4 || words != 1) return GAVRA_ERR_NVM;
  *data = led_word;
  return led_word == 0xBAD ? GAVRA_ERR_NVM : 0;
}

TEST_F(GavraMacTest, LedSettingsWordDecidesBothModes) {
  hw_->nvm.ops.read = ReadLedWord;
  hw_->nvm.ops.valid_led_default = gavra_valid_led_default_generic;
  uint16_t settings = 0;
  // A word of 0, a word of 0xFFFF and a failed read all give the settings 0x8911.
  for (uint16_t word : {0x0000, 0xFFFF, 0x0BAD}) {
    led_word = word;
    EXPECT_EQ(gavra_valid_led_default_generic(hw_, &settings), 0);
    EXPECT_EQ(settings, 0x8911) << std::hex << word;
  }
  led_word = 0x8911;
  board_->SetBar0(GAVRA_LEDCTL, 0x07068302);
  // The default is taken from LEDCTL, and both modes are derived from it using the settings word.
  EXPECT_EQ(gavra_id_led_init_generic(hw_), 0);
  EXPECT_EQ(hw_->mac.led_control_default, 0x07068302u);
  // LED 0 and 1 as configured, LED 2 off in both modes, LED 3 off in mode 1 and on in mode 2.
  EXPECT_EQ(hw_->mac.led_control_mode1, 0x0F0F8302u);
  EXPECT_EQ(hw_->mac.led_control_mode2, 0x0E0F8302u);

  hw_->phy.media_type = GAVRA_MEDIA_COPPER;
  // Called directly, the routine refuses with GAVRA_ERR_CONFIG. It only runs once the
  // mac.ops.setup_led slot points to it.
  EXPECT_EQ(gavra_setup_led_generic(hw_), GAVRA_ERR_CONFIG) << "only from its own slot";
  hw_->mac.ops.setup_led = gavra_setup_led_generic;
  EXPECT_EQ(gavra_setup_led(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x0F0F8302u);
  EXPECT_EQ(gavra_led_on_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x0E0F8302u);
  EXPECT_EQ(gavra_led_off_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x0F0F8302u);
  EXPECT_EQ(gavra_blink_led_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x8E0F8302u) << "LED 3, on in mode 2, blinks";
  EXPECT_EQ(gavra_cleanup_led_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x07068302u);

  hw_->phy.media_type = GAVRA_MEDIA_FIBER;
  board_->SetBar0(GAVRA_LEDCTL, 0x000000C3);
  EXPECT_EQ(gavra_setup_led(hw_), 0);
  // On fiber, set-up writes 0x0F and keeps 0xC3 as the default. Turning the LED on clears
  // 0x00040000 and sets 0x00400000; turning it off sets both.
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x0000000Fu);
  EXPECT_EQ(hw_->mac.led_control_default, 0xC3u);
  EXPECT_EQ(gavra_blink_led_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_LEDCTL), 0x8Eu);
  board_->SetBar0(GAVRA_CTRL, 0x00040001);
  EXPECT_EQ(gavra_led_on_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_CTRL), 0x00400001u);
  EXPECT_EQ(gavra_led_off_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(GAVRA_CTRL), 0x00440001u);
}

TEST_F(GavraMacTest, AdaptiveSpacingSteps) {
  gavra_update_adaptive(hw_);
  EXPECT_NE(board_->Log().find("gavra_update_adaptive_generic: Not in Adaptive IFS mode!\n"), std::string::npos);
  // Without adaptive_ifs, the update only logs. Reset sets the range to 40 through 80.
  hw_->mac.adaptive_ifs = true;
  gavra_reset_adaptive(hw_);
  EXPECT_EQ(hw_->mac.ifs_minimum, 40);
  EXPECT_EQ(hw_->mac.ifs_maximum, 80);
  hw_->mac.collisions_since_update = 1000;
  hw_->mac.packets_since_update = 1000;
  gavra_update_adaptive(hw_);
  EXPECT_EQ(hw_->mac.ifs_current, 0) << "1000 packets are not enough";
  EXPECT_FALSE(hw_->mac.ifs_active);
  // More than 1000 packets, with collisions, step ifs_current by 10 from 40, stopping at 80. Few
  // collisions then drop it to 0 and clear ifs_active.
  hw_->mac.packets_since_update = 1001;
  for (uint16_t expected : {40, 50, 60, 70, 80, 80}) {
    gavra_update_adaptive(hw_);
    EXPECT_EQ(hw_->mac.ifs_current, expected);
    EXPECT_EQ(board_->Bar0(GAVRA_AIT), expected);
  }
  hw_->mac.collisions_since_update = 0;
  hw_->mac.packets_since_update = 500;
  gavra_update_adaptive(hw_);
  EXPECT_EQ(hw_->mac.ifs_current, 0);
  EXPECT_FALSE(hw_->mac.ifs_active);
  EXPECT_EQ(board_->Bar0(GAVRA_AIT), 0u);
}

TEST_F(GavraMacTest, BusInformation) {
  hw_->mac.ops.set_lan_id = gavra_set_lan_id_from_status;
  struct Case {
    uint32_t status;
    uint32_t type, speed, width;
    uint16_t func;
  } cases[] = {
      {0x0000, 1, 1, 9, 0},  {0x0804, 1, 2, 9, 1},   {0x3008, 2, 2, 10, 2},
      {0x600C, 2, 3, 9, 3},  {0xA000, 2, 5, 9, 0},   {0xE000, 2, 8, 9, 0},
  };
  for (const Case &c : cases) {
    board_->answers[GAVRA_STATUS] = c.status;
    EXPECT_EQ(gavra_get_bus_info_pci_generic(hw_), 0);
    EXPECT_EQ(hw_->bus.type, c.type) << std::hex << c.status;
    EXPECT_EQ(hw_->bus.speed, c.speed) << std::hex << c.status;
    EXPECT_EQ(hw_->bus.width, c.width) << std::hex << c.status;
    EXPECT_EQ(hw_->bus.func, c.func) << std::hex << c.status;
  }
  // With no answers left, the PCI Express routine sees real register reads. The capability read
  // fails here, so speed and width stay 0.
  board_->answers.clear();
  EXPECT_EQ(gavra_get_bus_info_pcie_generic(hw_), 0);
  EXPECT_EQ(hw_->bus.type, 3u);
  EXPECT_EQ(hw_->bus.speed, 0u) << "the capability read reports failure here";
  EXPECT_EQ(hw_->bus.width, 0u);
  EXPECT_EQ(hw_->bus.func, 0) << "function 0 of the controller";
  hw_->bus.func = 3;
  gavra_set_lan_id_zero(hw_);
  EXPECT_EQ(hw_->bus.func, 0);
  gavra_set_lan_id_pci_multifunction(hw_);
  EXPECT_EQ(hw_->bus.func, 0) << "a single-function device is port 0";
}

TEST_F(GavraMacTest, PciExpressOnlyRoutinesLeaveOtherBusesAlone) {
  hw_->bus.type = GAVRA_BUS_TYPE_PCIX;
  board_->TakeAccesses();
  // On a PCI-X bus, all three PCI Express routines return without touching any register.
  EXPECT_EQ(gavra_disable_pcie_master(hw_), 0);
  EXPECT_EQ(gavra_enable_pcie_master_generic(hw_), 0);
  gavra_set_pcie_no_snoop_generic(hw_, 0x3F);
  EXPECT_TRUE(board_->TakeAccesses().empty());
  hw_->bus.type = GAVRA_BUS_TYPE_PCI_EXPRESS;
  board_->SetBar0(GAVRA_GCR, 0xFFFFFF00);
  // Only the low byte of GCR is replaced, so 0xFFFFFF00 with 0x15 becomes 0xFFFFFF15.
  gavra_set_pcie_no_snoop_generic(hw_, 0x15);
  EXPECT_EQ(board_->Bar0(GAVRA_GCR), 0xFFFFFF15u);
}

TEST_F(GavraMacTest, CollisionDistanceAndCounters) {
  board_->SetBar0(GAVRA_TCTL, 0xFFFFFFFF);
  gavra_config_collision_dist(hw_);  // empty slot: nothing
  EXPECT_EQ(board_->Bar0(GAVRA_TCTL), 0xFFFFFFFFu);
  // Starting from all ones, the result differs only in 0x003C0000, so the rest of TCTL is kept.
  gavra_config_collision_dist_generic(hw_);
  EXPECT_EQ(board_->Bar0(GAVRA_TCTL), 0xFFC3FFFFu);
  board_->TakeAccesses();
  gavra_clear_hw_cntrs_base_generic(hw_);
  auto reads = board_->TakeAccesses();
  // Clearing the counters reads 37 registers, from 0x4000 to 0x40F4.
  ASSERT_EQ(reads.size(), 37u);
  EXPECT_EQ(reads.front().offset, 0x4000u);
  EXPECT_EQ(reads.back().offset, 0x40F4u);
}

TEST_F(GavraMacTest, CrossoverNeedsAutoNegotiation) {
  struct Case {
    bool autoneg;
    uint8_t mdix;
    int32_t status;
    uint8_t after;
  } cases[] = {{false, 0, -3, 1}, {false, 3, -3, 1}, {false, 2, 0, 2}, {true, 0, 0, 0}, {true, 3, 0, 3}};
  for (const Case &c : cases) {
    hw_->mac.autoneg = c.autoneg;
    hw_->phy.mdix = c.mdix;
    EXPECT_EQ(gavra_validate_mdi_setting_generic(hw_), c.status);
    EXPECT_EQ(hw_->phy.mdix, c.after);
    EXPECT_EQ(gavra_validate_mdi_setting_crossover_generic(hw_), 0);
  }
}

// A negative entry makes ReadAltWords fail for that word.
int32_t alt_words[0x80];
int32_t ReadAltWords(gavra_hw *, uint16_t offset, uint16_t words, uint16_t *data) {
  for (uint16_t i = 0; i < words; ++i) {
    if (alt_words[offset + i] < 0) return GAVRA_ERR_NVM;
    data[i] = (uint16_t)alt_words[offset + i];
  }
  return 0;
}

TEST_F(GavraMacTest, AlternateAddressFromTheNvm) {
  hw_->nvm.ops.read = ReadAltWords;
  hw_->mac.ops.rar_set = gavra_rar_set_generic;
  std::memset(alt_words, 0, sizeof(alt_words));
  // Word 0x37 points to 0x40, and function 1 adds 3, so the address is read from words 0x43 to
  // 0x45.
  alt_words[0x37] = 0x40;
  hw_->bus.func = 1;
  alt_words[0x43] = 0x1100;
  alt_words[0x44] = 0x3322;
  alt_words[0x45] = 0x5544;
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(0x5400), 0x33221100u);
  EXPECT_EQ(board_->Bar0(0x5404), 0x80005544u);
  board_->SetBar0(0x5400, 0);
  // An address with the multicast bit set is not written to entry 0.
  alt_words[0x43] = 0x1101;  // multicast bit
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(0x5400), 0u);
  // Pointer 0xFFFF, or MAC type gvbo, also leaves entry 0 alone.
  alt_words[0x37] = 0xFFFF;
  alt_words[0x43] = 0x1100;
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(0x5400), 0u);
  alt_words[0x37] = 0x40;
  hw_->mac.type = gavra_gvbo;
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), 0);
  EXPECT_EQ(board_->Bar0(0x5400), 0u);
  hw_->mac.type = gavra_gvme;
  alt_words[0x44] = -1;
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), GAVRA_ERR_NVM);
  alt_words[0x03] = -1;
  EXPECT_EQ(gavra_check_alt_mac_addr_generic(hw_), GAVRA_ERR_NVM);
}

TEST_F(GavraMacTest, RxAddressesProgramEntryZeroAndClearTheRest) {
  hw_->mac.ops.rar_set = gavra_rar_set_generic;
  const uint8_t addr[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  std::memcpy(hw_->mac.addr, addr, 6);
  board_->SetBar0(0x5408, 0x12345678);
  board_->SetBar0(0x540C, 0x80001234);
  // A count of 1 programs entry 0 only. Count 16 also clears entry 1 and the entries after it.
  gavra_init_rx_addrs_generic(hw_, 1);
  EXPECT_EQ(board_->Bar0(0x5400), 0xCCBBAA02u);
  EXPECT_EQ(board_->Bar0(0x5408), 0x12345678u) << "count 1 programs entry 0 only";
  EXPECT_NE(board_->Log().find("gavra_init_rx_addrs_generic: Clearing RAR[1-0]\n"), std::string::npos);
  gavra_init_rx_addrs_generic(hw_, 16);
  EXPECT_EQ(board_->Bar0(0x5408), 0u);
  EXPECT_EQ(board_->Bar0(0x540C), 0u);
}

TEST_F(GavraMacTest, StopAdapterMasksInterruptsOnce) {
  bool stopped = false;
  hw_->mac.ops.reset_hw = gavra_null_ops_generic;
  // The first stop writes all ones to IMC once. A second stop makes no access and logs that the
  // adapter is already stopped.
  gavra_stop_adapter(hw_, &stopped);
  EXPECT_TRUE(stopped);
  auto writes = board_->TakeAccesses();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].write);
  EXPECT_EQ(writes[0].offset, GAVRA_IMC);
  EXPECT_EQ(writes[0].value, 0xFFFFFFFFu);
  gavra_stop_adapter(hw_, &stopped);
  EXPECT_TRUE(board_->TakeAccesses().empty());
  EXPECT_NE(board_->Log().find("gavra_stop_adapter: Exiting because the adapter is already stopped!!!\n"),
            std::string::npos);
}

TEST_F(GavraMacTest, ReloadAsksTheControllerToReadItsNvm) {
  // The read returns 0x1 and the write is 0x2001, so the reload ORs 0x2000 into the value read,
  // then flushes and waits at least 10 µs.
  board_->answers[GAVRA_CTRL_EXT] = 0x1;
  uint64_t start = board_->NowUs();
  gavra_reload_nvm_generic(hw_);
  EXPECT_GE(board_->NowUs() - start, 10u);
  auto accesses = board_->TakeAccesses();
  ASSERT_EQ(accesses.size(), 3u);
  EXPECT_TRUE(accesses[1].write);
  EXPECT_EQ(accesses[1].offset, GAVRA_CTRL_EXT);
  EXPECT_EQ(accesses[1].value, 0x2001u);
  EXPECT_EQ(accesses[2].offset, GAVRA_STATUS) << "flushed";
}

}  // namespace
