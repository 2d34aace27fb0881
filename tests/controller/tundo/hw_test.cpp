// The first-generation 10 GbE controller code's MAC side on the simulated controller: hardware
// initialisation, resets and stop, receive addresses, the multicast table, flow control,
// loopback, LED, bus information and the statistics counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/tundo/tundo_eeprom.h"
#include "controller/tundo/tundo_hw.h"
#include "tests/controller/tundo/tundo_board.h"

namespace {

using tundo_test::Image;
using tundo_test::Occurrences;
using tundo_test::TundoBoard;

// Tells whether text appears anywhere in the log.
bool Has(const std::string &log, const std::string &text) { return log.find(text) != std::string::npos; }

TEST(TundoHwTest, InitialisationKeepsTheLoadedAddressAndClearsTheTables) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  // What the last run left: a multicast address and table bits, a VLAN word.
  b.SetBar0(TUNDO_RAR_LOW(1), 0x5E000001);
  b.SetBar0(TUNDO_MTA(5), 0x80);
  b.SetBar0(TUNDO_VFTA(7), 0x1);

  ASSERT_TRUE(tundo_init_hw(&hw));
  // Entry 0 holds the image's address packed low byte first: 00 1B 21 AA becomes 0xAA211B00, and
  // the high word is CC BB with bit 31 set, giving 0x8000CCBB.
  EXPECT_EQ(b.Bar0(TUNDO_RAR_LOW(0)), 0xAA211B00u);
  EXPECT_EQ(b.Bar0(TUNDO_RAR_HIGH(0)), 0x8000CCBBu);
  for (uint32_t n = 1; n < TUNDO_RAR_ENTRIES; ++n) {
    EXPECT_EQ(b.Bar0(TUNDO_RAR_LOW(n)), 0u) << n;
    EXPECT_EQ(b.Bar0(TUNDO_RAR_HIGH(n)), 0u) << n;
  }
  for (uint32_t i = 0; i < TUNDO_MTA_REGISTERS; ++i) EXPECT_EQ(b.Bar0(TUNDO_MTA(i)), 0u) << i;
  // Exactly one write to the last table register shows the table is zeroed once, after the reset,
  // and not left to the reset to clear.
  EXPECT_EQ(b.Count(true, TUNDO_MTA(127)), 1u) << "zeroed after the reset, not only by it";
  EXPECT_EQ(b.Count(true, TUNDO_VFTA(127)), 1u);
  EXPECT_NE(b.Bar0(TUNDO_CONTROL0) & TUNDO_CONTROL0_NO_FLOW_CONTROL, 0u);
  // Entry 0 is the controller's own load: the code never wrote it.
  EXPECT_EQ(b.Count(true, TUNDO_RAR_LOW(0)), 0u);
  EXPECT_EQ(std::vector<uint8_t>(hw.mac_addr, hw.mac_addr + 6),
            (std::vector<uint8_t>{0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(hw.device_id, TUNDO_DEVICE_ID_QOMA);
  EXPECT_EQ(hw.phy_type, uint32_t{tundo_phy_qoma});
  EXPECT_EQ(hw.adapter_stopped, 0);
  EXPECT_EQ(hw.link_up, 1);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(b.Counter("nic0.optics.resets"), 0u) << "the first reset runs before the optics are known";
  // 60 statistics registers read to clear them.
  size_t statistics_reads = 0;
  // Statistics registers sit in 0x2000-0x21FF, and each one should be read exactly once to clear
  // it.
  for (const tundo_test::Access &a : b.accesses) statistics_reads += !a.write && a.offset >= 0x2000 && a.offset < 0x2200;
  EXPECT_EQ(statistics_reads, size_t{TUNDO_STATISTICS_REGISTERS});

  std::string log = b.Log();
  // The "all zeros" trace comes from checking the record's current address, which starts out zero,
  // so the loaded entry 0 is kept.
  for (const char *text :
       {"Entering tundo_init_hw\n", "tundo_init_hw: Issuing a global reset to MAC\n", "Entering tundo_mac_reset\n",
        "tundo_init_hw: Issuing an EE reset to MAC\n", "tundo_identify_phy: Identified QOMA optics\n",
        "mac_addr_valid: MAC address is all zeros\n",
        "tundo_init_rx_addrs:  Keeping Permanent MAC Addr =00 1B 21 ", "tundo_init_rx_addrs: AA BB CC\n",
        "tundo_init_hw: Zeroing the MTA\n", "Entering tundo_clear_vfta\n", "Entering tundo_clear_hw_cntrs\n",
        "Entering tundo_setup_fc\n", "Entering tundo_check_for_link\n", "Entering tundo_get_bus_info\n"})
    EXPECT_TRUE(Has(log, text)) << text;
  EXPECT_FALSE(Has(log, "Overriding")) << log;

  // One VLAN word is written alone.
  tundo_write_vfta(&hw, 9, 0x00010002);
  EXPECT_EQ(b.Bar0(TUNDO_VFTA(9)), 0x00010002u);
  EXPECT_EQ(b.Bar0(TUNDO_VFTA(8)), 0u);
  EXPECT_EQ(b.Bar0(TUNDO_VFTA(10)), 0u);

  // A later MAC reset knows the optics and resets them too.
  tundo_mac_reset(&hw);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), 2u);
  EXPECT_EQ(b.Counter("nic0.optics.resets"), 1u);
}

TEST(TundoHwTest, AValidCurrentAddressOverridesEntryZero) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  // A locally administered unicast address, whose first byte 0x02 has the low bit clear, counts as
  // valid and replaces entry 0.
  const uint8_t current[TUNDO_ETH_ADDR_LEN] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(current, current + 6, hw.mac_addr);
  ASSERT_TRUE(tundo_init_hw(&hw));
  // Packed as 02 11 22 33 into 0x33221102, and 44 55 plus bit 31 into 0x80005544.
  EXPECT_EQ(b.Bar0(TUNDO_RAR_LOW(0)), 0x33221102u);
  EXPECT_EQ(b.Bar0(TUNDO_RAR_HIGH(0)), 0x80005544u);
  EXPECT_EQ(hw.mac_addr[5], 0x55);
  // Low word first.
  size_t low = 0, high = 0;
  // The index of the last write to each half is recorded, and the low half must come first.
  for (size_t i = 0; i < b.accesses.size(); ++i) {
    if (b.accesses[i].write && b.accesses[i].offset == TUNDO_RAR_LOW(0)) low = i;
    if (b.accesses[i].write && b.accesses[i].offset == TUNDO_RAR_HIGH(0)) high = i;
  }
  EXPECT_LT(low, high);
  std::string log = b.Log();
  EXPECT_TRUE(Has(log, "tundo_init_rx_addrs: Overriding MAC Address in RAR[0]\n"));
  EXPECT_TRUE(Has(log, "tundo_init_rx_addrs:  New MAC Addr =02 11 22 "));
  EXPECT_TRUE(Has(log, "tundo_init_rx_addrs: 33 44 55\n"));
}

TEST(TundoHwTest, InitialisationFailsOnABadImageOrAnUnusableAddress) {
  struct Case {
    const char *name;
    std::vector<uint16_t> eeprom;
    std::vector<std::string> traces;
  };
  std::vector<uint16_t> multicast = Image();
  // Word 0 becomes 0x1B01, which makes the first address byte 0x01; that has the multicast bit
  // set.
  multicast[0] = 0x1B01;
  // Taking one from word 63 offsets the +1 in word 0, so the checksum still holds and only the
  // address is bad.
  --multicast[63];
  std::vector<uint16_t> zero = Image();
  zero[1] = zero[2] = 0;
  zero[0] = 0;
  // Word 63 gets back the old values of words 0-2, which are now zero, so the sum is unchanged and
  // only the all-zero address fails.
  zero[63] = static_cast<uint16_t>(zero[63] + 0x1B00 + 0xAA21 + 0xCCBB);
  const Case cases[] = {
      {"erased part", std::vector<uint16_t>(TUNDO_EEPROM_WORDS, 0xFFFF), {"tundo_ee: Checksum invalid.\n"}},
      {"multicast address", multicast,
       {"mac_addr_valid: MAC address is multicast\n", "tundo_init_hw: MAC address invalid after tundo_init_rx_addrs\n"}},
      {"zero address", zero,
       {"mac_addr_valid: MAC address is all zeros\n", "tundo_init_hw: MAC address invalid after tundo_init_rx_addrs\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoBoard b(tundo_test::Board(), c.eeprom);
    ASSERT_TRUE(b.ok()) << b.error();
    // Setting stopped beforehand shows that a failed init leaves the flag as it found it.
    b.hw->adapter_stopped = 1;
    EXPECT_FALSE(tundo_init_hw(b.hw.get()));
    EXPECT_EQ(b.hw->adapter_stopped, 1);
    std::string log = b.Log();
    for (const std::string &text : c.traces) EXPECT_TRUE(Has(log, text)) << text;
    // Each failure returns before the multicast table is zeroed.
    EXPECT_FALSE(Has(log, "Zeroing the MTA"));
  }
}

TEST(TundoHwTest, AdapterStopAnswersTheResetBitTheResetReadBack) {
  struct Case {
    const char *name;
    const char *board;
    uint8_t stopped;
    bool answer;
    uint64_t resets;
  };
  const Case cases[] = {
      {"reset completes", "", 0, false, 1},
      {"reset stuck", "fault_reset_stuck = 1\n", 0, true, 1},
      {"already stopped", "", 1, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoBoard b(tundo_test::Board(c.board));
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->adapter_stopped = c.stopped;
    b.SetBar0(TUNDO_INTERRUPT_MASK_SET, 0xFF);
    EXPECT_EQ(tundo_adapter_stop(b.hw.get()), c.answer);
    // In every case the adapter ends up marked as stopped.
    EXPECT_EQ(b.hw->adapter_stopped, 1);
    EXPECT_EQ(b.Counter("nic0.mac.resets"), c.resets);
    std::string log = b.Log();
    if (c.stopped) {
      EXPECT_TRUE(Has(log, "tundo_adapter_stop: Exiting because the adapter is already stopped!!!\n"));
      EXPECT_TRUE(b.accesses.empty());
      continue;
    }
    // Interrupts are masked twice, once before and once after the global reset.
    EXPECT_EQ(Occurrences(log, "tundo_adapter_stop: Masking off all interrupts\n"), 2u);
    EXPECT_TRUE(Has(log, "tundo_adapter_stop: Issuing a global reset to MAC\n"));
    EXPECT_EQ(b.Count(true, TUNDO_INTERRUPT_MASK_CLEAR), 2u);
    EXPECT_EQ(b.Count(false, TUNDO_INTERRUPT_CAUSE), 1u);
    ASSERT_FALSE(b.accesses.empty());
    // Reading the interrupt cause is the last access, after both mask writes.
    EXPECT_EQ(b.accesses.back().offset, TUNDO_INTERRUPT_CAUSE);
  }
}

TEST(TundoHwTest, LoopbackModes) {
  struct Case {
    uint32_t mode;
    bool answer;
    bool mac_loopback;  // control 0 bit 5 and register 0x4050 bit 10 afterwards
    const char *trace;
  };
  const Case cases[] = {
      {tundo_lbm_none, true, false, "tundo_set_loopback_mode: Removing loopback mode.\n"},
      {tundo_lbm_mac, true, true, "tundo_set_loopback_mode: Setting mac loopback mode.\n"},
      {2, false, false, "tundo_set_loopback_mode: Invalid loopback mode 0x2 specified.\n"},
      {tundo_lbm_invalid, false, false,
       "tundo_set_loopback_mode: Loopback mode \"tundo_lbm_invalid\" specified - not setting loopback.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    TundoBoard b(tundo_test::Board());
    ASSERT_TRUE(b.ok()) << b.error();
    // Mode 0 finds MAC loopback on and other control bits it must keep.
    if (c.mode == tundo_lbm_none) b.SetBar0(TUNDO_CONTROL0, TUNDO_CONTROL0_MAC_LOOPBACK | TUNDO_CONTROL0_LED_OFF);
    uint32_t control = b.Bar0(TUNDO_CONTROL0);
    EXPECT_EQ(tundo_set_loopback_mode(b.hw.get(), c.mode), c.answer);
    EXPECT_EQ((b.Bar0(TUNDO_CONTROL0) & TUNDO_CONTROL0_MAC_LOOPBACK) != 0, c.mac_loopback);
    EXPECT_EQ((b.Bar0(TUNDO_MAC_CONTROL) & TUNDO_MAC_CONTROL_LOOPBACK) != 0, c.mac_loopback);
    // Every control-0 bit apart from MAC loopback keeps the value it had before the call.
    EXPECT_EQ(b.Bar0(TUNDO_CONTROL0) & ~TUNDO_CONTROL0_MAC_LOOPBACK, control & ~TUNDO_CONTROL0_MAC_LOOPBACK);
    if (!c.answer) {
      EXPECT_EQ(b.Count(true, TUNDO_CONTROL0) + b.Count(true, TUNDO_MAC_CONTROL), 0u);
    }
    EXPECT_TRUE(Has(b.Log(), c.trace));
  }
}

TEST(TundoHwTest, TheLedIsBit18OfControlZeroClearForOn) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  // The no-flow-control bit checks that the LED calls do a read-modify-write and keep other bits.
  b.SetBar0(TUNDO_CONTROL0, TUNDO_CONTROL0_NO_FLOW_CONTROL);
  tundo_led_off(b.hw.get());
  EXPECT_EQ(b.Bar0(TUNDO_CONTROL0), TUNDO_CONTROL0_NO_FLOW_CONTROL | TUNDO_CONTROL0_LED_OFF);
  tundo_led_on(b.hw.get());
  EXPECT_EQ(b.Bar0(TUNDO_CONTROL0), TUNDO_CONTROL0_NO_FLOW_CONTROL);
}

TEST(TundoHwTest, TheMulticastHashFollowsTheFilterType) {
  const uint8_t address[TUNDO_ETH_ADDR_LEN] = {0x01, 0x00, 0x5E, 0x00, 0x01, 0xFF};
  struct Case {
    uint32_t filter_type;
    uint32_t hash;
  };
  // The expected hashes combine address bytes 4 and 5 (0x01, 0xFF), with a shift that grows by one
  // per filter type, kept to 12 bits: type 3 gives (0xFF << 8 | 0x01) & 0xFFF = 0xF01. Type 4 is
  // outside 0-3, so it gives 0 and logs a trace.
  const Case cases[] = {{0, 0xFF0}, {1, 0xFE0}, {2, 0xFC0}, {3, 0xF01}, {4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter_type);
    TundoBoard b(tundo_test::Board());
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mc_filter_type = c.filter_type;
    EXPECT_EQ(tundo_hash_mc_addr(b.hw.get(), address), c.hash);
    EXPECT_EQ(Has(b.Log(), "tundo_hash_mc_addr: MC filter type param set incorrectly\n"), c.filter_type > 3);
  }
}

TEST(TundoHwTest, AMulticastListFillsEntriesOneAndTwoThenHashesTheRest) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  hw.mc_filter_type = 3;
  // Each list entry is six address bytes followed by kPad filler bytes, so the stride is 8.
  constexpr uint32_t kPad = 2;
  const uint8_t addresses[5][TUNDO_ETH_ADDR_LEN] = {
      {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02}, {0x01, 0x00, 0x5E, 0x00, 0x01, 0xFF},
      {0x01, 0x00, 0x5E, 0x00, 0x20, 0x00}, {0x01, 0x00, 0x5E, 0x00, 0x3F, 0x0A},
  };
  std::vector<uint8_t> list;
  for (const auto &a : addresses) {
    list.insert(list.end(), a, a + TUNDO_ETH_ADDR_LEN);
    list.insert(list.end(), kPad, 0xEE);
  }
  // A bit left in register 9 must be cleared, because the update clears the whole table before
  // hashing.
  b.SetBar0(TUNDO_MTA(9), 0x1);  // an old bit the update clears
  tundo_mc_addr_list_update(&hw, list.data(), 5, kPad);
  EXPECT_EQ(hw.mc_addr_count, 5u);
  // Entries 1 and 2 take the first two addresses: 01 00 5E 00 becomes 0x005E0001, and 00 01 or 00
  // 02 plus bit 31 becomes 0x80000100 or 0x80000200.
  EXPECT_EQ(b.Bar0(TUNDO_RAR_LOW(1)), 0x005E0001u);
  EXPECT_EQ(b.Bar0(TUNDO_RAR_HIGH(1)), 0x80000100u);
  EXPECT_EQ(b.Bar0(TUNDO_RAR_LOW(2)), 0x005E0001u);
  EXPECT_EQ(b.Bar0(TUNDO_RAR_HIGH(2)), 0x80000200u);
  // Hashes 0xF01, 0x020 and 0xA3F: register (hash >> 5) & 0x7F, bit hash & 0x1F.
  std::vector<uint32_t> mta(TUNDO_MTA_REGISTERS, 0);
  // With filter type 3, 0xF01 gives register 0x78 bit 1, 0x020 gives register 1 bit 0, and 0xA3F
  // gives register 0x51 bit 31.
  mta[0xF01 >> 5] |= 1u << (0xF01 & 0x1F);
  mta[0x020 >> 5] |= 1u << (0x020 & 0x1F);
  mta[0xA3F >> 5] |= 1u << (0xA3F & 0x1F);
  for (uint32_t i = 0; i < TUNDO_MTA_REGISTERS; ++i) EXPECT_EQ(b.Bar0(TUNDO_MTA(i)), mta[i]) << i;
  std::string log = b.Log();
  EXPECT_TRUE(Has(log, "tundo_mc_addr_list_update:  Clearing MTA\n"));
  EXPECT_TRUE(Has(log, "tundo_mc_addr_list_update:  MC Addr #4 =01 00 5E 00 3F 0A\n"));
  EXPECT_TRUE(Has(log, "tundo_mc_addr_list_update:  Hash value = 0x020\n"));
  // Only the three addresses past entries 1 and 2 are hashed.
  EXPECT_EQ(Occurrences(log, "Hash value"), 3u);
  EXPECT_TRUE(Has(log, "tundo_mc_addr_list_update: MC Update Complete\n"));
}

TEST(TundoHwTest, FlowControlByType) {
  struct Case {
    uint32_t fc_type;
    uint32_t pause_bits;   // control 0 bits 27-28 afterwards
    bool no_flow_bit;      // control 0 bit 7 set by the call
    uint16_t pause_time;   // the record's
    bool pause_written;    // register 0x0640
    uint32_t low, high;    // thresholds afterwards
  };
  constexpr uint32_t kBoth = TUNDO_CONTROL0_RX_PAUSE | TUNDO_CONTROL0_TX_PAUSE;
  // Rx-only pause and no flow control zero both thresholds. Tx and full pause write the pause time
  // only when it is nonzero, and set bit 31 on the low threshold (0x1000 becomes 0x80001000). Both
  // invalid types log a trace.
  const Case cases[] = {
      {tundo_fc_none, 0, true, 0x100, false, 0, 0},
      {tundo_fc_rx_pause, TUNDO_CONTROL0_RX_PAUSE, false, 0x100, false, 0, 0},
      {tundo_fc_tx_pause, TUNDO_CONTROL0_TX_PAUSE, false, 0x100, true, 0x80001000, 0x2000},
      {tundo_fc_full, kBoth, false, 0x100, true, 0x80001000, 0x2000},
      {tundo_fc_full, kBoth, false, 0, false, 0x80001000, 0x2000},
      {6, 0, false, 0x100, false, 0x80001000, 0x2000},  // invalid, with the threshold bit
      {5, 0, false, 0x100, false, 0, 0},                // invalid, without it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.fc_type << " pause " << c.pause_time);
    TundoBoard b(tundo_test::Board());
    ASSERT_TRUE(b.ok()) << b.error();
    tundo_hw &hw = *b.hw;
    hw.fc_type = c.fc_type;
    hw.fc_pause_time = c.pause_time;
    hw.fc_low_water = 0x1000;
    hw.fc_high_water = 0x2000;
    hw.fc_threshold_flag = 1;
    // The control register starts with both pause bits and LED off set, to show that the call
    // replaces the pause bits and keeps the LED bit.
    b.SetBar0(TUNDO_CONTROL0, kBoth | TUNDO_CONTROL0_LED_OFF);
    // 0x77 in both thresholds shows whether the call rewrote them.
    b.SetBar0(TUNDO_FC_LOW_THRESHOLD, 0x77);
    b.SetBar0(TUNDO_FC_HIGH_THRESHOLD, 0x77);
    EXPECT_TRUE(tundo_setup_fc(&hw));
    uint32_t control = b.Bar0(TUNDO_CONTROL0);
    EXPECT_EQ(control & kBoth, c.pause_bits);
    EXPECT_EQ((control & TUNDO_CONTROL0_NO_FLOW_CONTROL) != 0, c.no_flow_bit);
    EXPECT_NE(control & TUNDO_CONTROL0_LED_OFF, 0u);
    EXPECT_EQ(b.Count(true, TUNDO_PAUSE_TIME), c.pause_written ? 1u : 0u);
    if (c.pause_written) {
      EXPECT_EQ(b.Bar0(TUNDO_PAUSE_TIME), c.pause_time);
    }
    EXPECT_EQ(b.Bar0(TUNDO_FC_LOW_THRESHOLD), c.low);
    EXPECT_EQ(b.Bar0(TUNDO_FC_HIGH_THRESHOLD), c.high);
    EXPECT_EQ(Has(b.Log(), "tundo_setup_fc: Flow control param set incorrectly\n"), c.fc_type > tundo_fc_full);
  }
}

TEST(TundoHwTest, BusInformationFromTheStatusRegister) {
  struct Case {
    const char *bus;
    uint32_t type, speed, width;
  };
  const Case cases[] = {
      {"pci33", TUNDO_BUS_TYPE_PCI, 1, TUNDO_BUS_WIDTH_32},   {"pci66", TUNDO_BUS_TYPE_PCI, 2, TUNDO_BUS_WIDTH_32},
      {"pcix66", TUNDO_BUS_TYPE_PCIX, 2, TUNDO_BUS_WIDTH_64}, {"pcix100", TUNDO_BUS_TYPE_PCIX, 3, TUNDO_BUS_WIDTH_64},
      {"pcix133", TUNDO_BUS_TYPE_PCIX, 4, TUNDO_BUS_WIDTH_64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bus);
    TundoBoard b(tundo_test::Board(std::string("pci_bus = ") + c.bus + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    tundo_get_bus_info(b.hw.get());
    EXPECT_EQ(b.hw->bus_type, c.type);
    EXPECT_EQ(b.hw->bus_speed, c.speed);
    EXPECT_EQ(b.hw->bus_width, c.width);
  }
  // PCI-X speed field 3, which no board bus shows.
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  b.on_read = [](uint32_t offset, uint32_t *value) {
    if (offset == TUNDO_STATUS) *value = TUNDO_STATUS_PCIX_MODE | 3u << TUNDO_STATUS_PCIX_SPEED_SHIFT;
  };
  tundo_get_bus_info(b.hw.get());
  // Field 3 is expected to give speed 5 with a 32-bit width.
  EXPECT_EQ(b.hw->bus_speed, 5u);
  EXPECT_EQ(b.hw->bus_width, TUNDO_BUS_WIDTH_32);
}

TEST(TundoHwTest, CountersAreReadToClearOnlyWhileTheAdapterRuns) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  b.hw->adapter_stopped = 1;
  tundo_clear_hw_cntrs(b.hw.get());
  // A stopped adapter returns before any register access.
  EXPECT_TRUE(b.accesses.empty());
  EXPECT_TRUE(Has(b.Log(), "tundo_clear_hw_cntrs: Exiting because the adapter is stopped!!!\n"));

  b.hw->adapter_stopped = 0;
  tundo_clear_hw_cntrs(b.hw.get());
  std::vector<uint32_t> offsets;
  for (const tundo_test::Access &a : b.accesses) {
    EXPECT_FALSE(a.write);
    offsets.push_back(a.offset);
  }
  ASSERT_EQ(offsets.size(), size_t{TUNDO_STATISTICS_REGISTERS});
  // The offsets match runs of 4-byte steps (0x2000-0x2048 for indices 0-18, 0x2100-0x2148 for
  // 26-44) and 8-byte steps (0x2050-0x2080, 0x2170-0x21D8), with gaps between the runs.
  EXPECT_EQ(offsets[0], 0x2000u);
  EXPECT_EQ(offsets[18], 0x2048u);
  EXPECT_EQ(offsets[19], 0x2050u);
  EXPECT_EQ(offsets[25], 0x2080u);
  EXPECT_EQ(offsets[26], 0x2100u);
  EXPECT_EQ(offsets[44], 0x2148u);
  EXPECT_EQ(offsets[45], 0x2150u);
  EXPECT_EQ(offsets[46], 0x2170u);
  EXPECT_EQ(offsets[59], 0x21D8u);
}

}  // namespace
