// The common MAC layer on the simulated 10 GbE controller: bus information and the LAN function,
// the station address, the adapter stop and master disable, LEDs, the packet-buffer split, the
// MSI-X count, the counter clearing, the MAC link check, the receive security path, hardware start
// and the smaller register routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_regs.h"
#include "src/device_helpers.h"
#include "tests/controller/xarn/xarn_board.h"

namespace {

using xarn_test::Access;
using xarn_test::NicBoard;
using xarn_test::XarnBoard;

// The EEPROM of a controller whose ports' LAN blocks hold their station addresses.
std::vector<uint16_t> EepromWithStationAddresses() {
  // Unused words are 0xFFFF; words 9 and 10 point to each port's LAN block, and the three words
  // after the pointer hold its station address low byte first: 0x1100, 0x3322, 0x5544 give
  // 00:11:22:33:44:55.
  std::vector<uint16_t> words(64, 0xFFFF);
  words[9] = 0x20;  // port 0's LAN block
  words[0x21] = 0x1100;
  words[0x22] = 0x3322;
  words[0x23] = 0x5544;
  words[10] = 0x30;  // port 1's
  words[0x31] = 0x1100;
  words[0x32] = 0x3322;
  words[0x33] = 0x5644;
  return words;
}

TEST(XarnCommonTest, BusInformationAndTheSwappedLanFunction) {
  struct Case {
    const char *keys;
    uint8_t function;
    uint32_t speed, width;
    uint16_t lan_id, func;
  } cases[] = {
      {"functions = 2\npcie_speed = 2\npcie_width = 8\nlan_swap = 1\n", 1, 5000, 8, 1, 0},
      {"functions = 2\npcie_speed = 2\npcie_width = 8\n", 1, 5000, 8, 1, 1},
      {"pcie_speed = 1\npcie_width = 1\nlan_swap = 1\n", 0, 2500, 1, 0, 1},
      {"pcie_speed = 3\npcie_width = 4\n", 0, 8000, 4, 0, 0},
  };
  // In these rows lan_id follows the PCI function and func is the function flipped when lan_swap
  // is set, so function 1 with swap gives func 0; pcie_speed 1, 2 and 3 read back as 2500, 5000
  // and 8000.
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.keys), 0x10FB, {}, c.function);
    ASSERT_TRUE(b.ok()) << b.error();
    // The bus query goes through the MAC ops, which answer XARN_NOT_IMPLEMENTED until the common
    // initialiser has filled them, as the stop test shows.
    xarn_init_ops_generic(b.hw.get());
    EXPECT_EQ(xarn_get_bus_info(b.hw.get()), XARN_SUCCESS);
    EXPECT_EQ(b.hw->bus.type, XARN_BUS_TYPE_PCI_EXPRESS) << c.keys;
    EXPECT_EQ(b.hw->bus.speed, c.speed) << c.keys;
    EXPECT_EQ(b.hw->bus.width, c.width) << c.keys;
    EXPECT_EQ(b.hw->bus.lan_id, c.lan_id) << c.keys;
    EXPECT_EQ(b.hw->bus.func, c.func) << c.keys;
  }
}

TEST(XarnCommonTest, StationAddressFromReceiveAddressZero) {
  for (uint8_t function : {0, 1}) {
    XarnBoard b(NicBoard("xvbe", "functions = 2\neeprom_words = 64\n"), 0x10FB, EepromWithStationAddresses(), function);
    ASSERT_TRUE(b.ok()) << b.error();
    uint8_t addr[6] = {};
    EXPECT_EQ(xarn_get_mac_addr_generic(b.hw.get(), addr), XARN_SUCCESS);
    const uint8_t expected[2][6] = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56}};
    EXPECT_EQ(std::memcmp(addr, expected[function], 6), 0) << "port " << int{function};
    // Only the two receive-address-zero registers are read, no EEPROM words; port 1's high
    // register ends in 0x56, the last byte of its LAN block's address.
    EXPECT_EQ(b.TakeAccesses(), (std::vector<Access>{{false, 0x5400, 0x33221100}, {false, 0x5404, 0x80005544u + 0x100 * function}}));
  }
}

TEST(XarnCommonTest, StopFlushesEveryQueueThenDisablesTheMaster) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  hw->adapter_stopped = false;
  hw->mac.max_tx_queues = 2;
  hw->mac.max_rx_queues = 65;  // the last one in the upper block of receive queues
  // Three receive queues start at 0x02000021; the stop must keep their 0x21 bits when it rewrites
  // each queue.
  for (uint32_t q : {0u, 1u, 64u}) b.SetBar0(XARN_RXDCTL(q), 0x02000021);
  b.SetBar0(XARN_RXCTRL, 1);
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_stop_adapter(hw), XARN_NOT_IMPLEMENTED) << "the slot is the common initialiser's";
  xarn_init_ops_generic(hw);
  EXPECT_EQ(xarn_stop_adapter(hw), XARN_SUCCESS);
  EXPECT_TRUE(hw->adapter_stopped);
  // The stop takes at least 2 ms.
  EXPECT_GE(b.NowUs() - start, 2000u);
  // RXCTRL cleared, all ones to EIMC, 0x04000000 to each of the two transmit queues, then all 65
  // receive queues rewritten with 0x02000000 dropped and 0x04000000 added, and the master disabled
  // last.
  std::vector<Access> expected = {{true, XARN_RXCTRL, 0}, {true, XARN_EIMC, 0xFFFFFFFF}, {true, 0x6028, 0x04000000},
                                  {true, 0x6068, 0x04000000}};
  for (uint32_t q = 0; q < 65; ++q)
    expected.push_back({true, XARN_RXDCTL(q), (q == 0 || q == 1 || q == 64 ? 0x21u : 0u) | 0x04000000u});
  expected.push_back({true, XARN_CTRL, XARN_CTRL_GIO_DIS});
  EXPECT_EQ(b.Writes(), expected);
  // RXDCTL(64) lives at 0xD028, apart from the first block of receive queues.
  EXPECT_EQ(b.Bar0(0xD028), 0x04000021u) << "receive queue 64 sits in the upper block";
  EXPECT_EQ(b.Bar0(XARN_RXCTRL), 0u);
  // A healthy master disable leaves no double-reset request.
  EXPECT_EQ(hw->mac.mac_flags, 0u);
}

TEST(XarnCommonTest, MasterDisableAsksForADoubleResetAndFailsOnlyWhileTransactionsStayPending) {
  struct Case {
    const char *faults;
    int32_t status;
    bool double_reset, first_text, second_text;
    uint64_t min_us, max_us;
  } cases[] = {
      {"", XARN_SUCCESS, false, false, false, 50, 1000},
      {"fault_master_pending = 1\n", XARN_SUCCESS, true, true, false, 80000, 81000},
      // 800 polls, then the 880 the default completion time-out allows.
      {"fault_master_pending = 1\nfault_transactions_pending = 1\n", XARN_ERR_MASTER_REQUESTS_PENDING, true, true, true,
       168000, 170000},
  };
  // Healthy: done in 50 us to 1 ms. Master stuck: 800 polls of 100 us (80 ms), then the
  // double-reset flag and the first text, still success. Transactions stuck too: a further 880
  // polls (88 ms), the second text and the error.
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvbe", c.faults));
    ASSERT_TRUE(b.ok()) << b.error();
    xarn_init_ops_generic(b.hw.get());
    uint64_t start = b.NowUs();
    // The stop says the adapter is stopped whatever the master disable answers.
    EXPECT_EQ(xarn_stop_adapter(b.hw.get()), c.status) << c.faults;
    EXPECT_TRUE(b.hw->adapter_stopped);
    // Takes off the 2 ms the stop waits in any case, as the flush test measures, leaving the
    // master disable's own time.
    uint64_t took = b.NowUs() - start - 2000;
    EXPECT_GE(took, c.min_us) << c.faults;
    EXPECT_LT(took, c.max_us) << c.faults;
    EXPECT_EQ((b.hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED) != 0, c.double_reset) << c.faults;
    EXPECT_EQ(b.Logged("xarn_disable_pcie_master: GIO Master Disable bit didn't clear - requesting resets\n"),
              c.first_text);
    EXPECT_EQ(b.Logged("xarn_disable_pcie_master: PCIe transaction pending bit also did not clear.\n"), c.second_text);
  }
}

TEST(XarnCommonTest, TransactionPollsFollowTheCompletionTimeout) {
  XarnBoard b(NicBoard("xvbe", "completion_timeout = 6\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(xarn_pcie_timeout_poll_count(b.hw.get()), 1430u) << "the board's value at power-on";
  struct Case {
    uint16_t value;
    uint32_t polls;
  } cases[] = {
      {0x0, 880},    {0x1, 880},   {0x5, 880},     {0x6, 1430}, {0x9, 5720},
      {0xA, 22000},  {0xD, 88000}, {0xE, 374000},  // 17 s at least: twice that, as every other row
      {0xF, 880},    {0x1A, 22000},  // the disable bit is not part of the value
  };
  // Each row writes Device Control 2; values 0, 1, 5 and 0xF fall back to 880 polls, and 0x1A
  // gives the same as 0xA since bit 4 is left out.
  for (const Case &c : cases) {
    AdlWritePciConfig16ByHandle(b.handle, XARN_PCI_DEVICE_CONTROL2, c.value);
    EXPECT_EQ(xarn_pcie_timeout_poll_count(b.hw.get()), c.polls) << "value " << std::hex << c.value;
  }
}

// A link check that always reports 10 Gb/s up, installed later to show the blink leaves an up link
// as it is.
int32_t LinkUp(xarn_hw *, uint32_t *speed, bool *link_up, bool) {
  *speed = XARN_LINK_SPEED_10GB_FULL;
  *link_up = true;
  return XARN_SUCCESS;
}

TEST(XarnCommonTest, LedsChangeOnlyTheirOwnField) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  xarn_init_ops_generic(hw);
  hw->mac.type = xarn_mac_xvbe;
  hw->mac.cached_link_control = 0x0000C000;  // as the family's reset leaves it
  // Each LED owns one byte of LEDCTL: led_on(1) turns byte 1 from 0x81 to 0x8E and led_off(3) byte
  // 3 from 0x83 to 0x8F, the other bytes untouched.
  b.SetBar0(XARN_LEDCTL, 0x83828180);
  b.SetBar0(XARN_AUTOC, 0x0000C000);
  EXPECT_EQ(xarn_led_on(hw, 1), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_LEDCTL), 0x83828E80u);
  EXPECT_EQ(xarn_led_off(hw, 3), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_LEDCTL), 0x8F828E80u);
  // No link check installed: the link counts as down and is forced up so the LED can blink.
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_blink_led_start(hw, 2), XARN_SUCCESS);
  EXPECT_GE(b.NowUs() - start, 10000u);
  // Forcing the link turns AUTOC 0xC000 into 0xD001 and takes at least 10 ms; the stop clears bit
  // 0 again and leaves 0xD000.
  EXPECT_EQ(b.Bar0(XARN_AUTOC), 0x0000D001u);
  EXPECT_EQ(b.Bar0(XARN_LEDCTL), 0x8F808E80u) << "mode 0, blink on";
  EXPECT_EQ(xarn_blink_led_stop(hw, 2), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_AUTOC), 0x0000D000u);
  EXPECT_EQ(b.Bar0(XARN_LEDCTL), 0x8F048E80u) << "link/activity mode, blink off";
  // Covers every access since the board came up, as none were taken.
  for (const Access &a : b.accesses)
    EXPECT_NE(a.offset, XARN_SW_FW_SYNC) << "without the firmware feature no semaphore is taken";
  hw->mac.ops.check_link = LinkUp;
  b.SetBar0(XARN_AUTOC, 0x0000C000);
  start = b.NowUs();
  EXPECT_EQ(xarn_blink_led_start(hw, 0), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_AUTOC), 0x0000C000u) << "a link that is up is left alone";
  // Byte 0 already held 0x80, the value the blink start gave LED 2, so LEDCTL reads the same.
  EXPECT_EQ(b.Bar0(XARN_LEDCTL), 0x8F048E80u);
  // No wait for a forced link this time.
  EXPECT_LT(b.NowUs() - start, 10000u);
}

TEST(XarnCommonTest, PacketBufferSplit) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  struct Case {
    uint32_t size_kb, buffers, headroom, strategy;
    std::vector<uint32_t> rx, tx, threshold;
  } cases[] = {
      {512, 8, 0, XARN_PB_STRATEGY_WEIGHTED,
       {0x14000, 0x14000, 0x14000, 0x14000, 0xC000, 0xC000, 0xC000, 0xC000},
       std::vector<uint32_t>(8, 0x5000), std::vector<uint32_t>(8, 10)},
      {512, 0, 0, XARN_PB_STRATEGY_EQUAL, {0x80000, 0, 0, 0, 0, 0, 0, 0}, {0x28000, 0, 0, 0, 0, 0, 0, 0},
       {150, 0, 0, 0, 0, 0, 0, 0}},
      {384, 4, 128, XARN_PB_STRATEGY_EQUAL, {0x10000, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0},
       {0xA000, 0xA000, 0xA000, 0xA000, 0, 0, 0, 0}, {30, 30, 30, 30, 0, 0, 0, 0}},
      {512, 3, 0, XARN_PB_STRATEGY_WEIGHTED, {0x35400, 0x25400, 0x25400, 0, 0, 0, 0, 0},
       {0xD555, 0xD555, 0xD555, 0, 0, 0, 0, 0}, {43, 43, 43, 0, 0, 0, 0, 0}},
      // An unknown strategy leaves the receive sizes as they were.
      {512, 2, 0, 7, {0x1111, 0x1111, 0, 0, 0, 0, 0, 0}, {0x14000, 0x14000, 0, 0, 0, 0, 0, 0},
       {70, 70, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    // Every case starts with 0x1111 in each receive size, so the unknown-strategy row can show
    // which ones were left alone: its two used buffers keep 0x1111 and the rest become 0.
    for (uint32_t i = 0; i < 8; ++i) b.SetBar0(XARN_RXPBSIZE(i), 0x1111);
    b.hw->mac.rx_packet_buffer_size = c.size_kb;
    // Transmit space is 160 KB split equally in every row, and each threshold is that size in KB
    // less 10: 0xD555 bytes is 53 KB, giving 43; a buffer count of 0 is split as one buffer.
    xarn_set_packet_buffer_split_generic(b.hw.get(), c.buffers, c.headroom, c.strategy);
    for (uint32_t i = 0; i < 8; ++i) {
      // The headroom comes off receive space first: (384 - 128) / 4 KB is 0x10000 each; weighted
      // with 8 buffers gives the first four 80 KB and the last four 48 KB, 512 KB in all.
      EXPECT_EQ(b.Bar0(XARN_RXPBSIZE(i)), c.rx[i]) << c.buffers << " buffers, " << i;
      EXPECT_EQ(b.Bar0(XARN_TXPBSIZE(i)), c.tx[i]) << c.buffers << " buffers, " << i;
      EXPECT_EQ(b.Bar0(XARN_TXPBTHRESH(i)), c.threshold[i]) << c.buffers << " buffers, " << i;
    }
  }
}

TEST(XarnCommonTest, MsixVectorsAreCappedByTheMacType) {
  struct Case {
    const char *personality;
    uint32_t vectors, type;
    uint16_t count;
  } cases[] = {
      {"xvbe", 32, xarn_mac_xvbe, 32}, {"xvam", 32, xarn_mac_xvam, 19}, {"xvam", 18, xarn_mac_xvam, 18},
      {"xvbe", 100, xarn_mac_xveu, 64}, {"xvbe", 32, xarn_mac_xvbe_vf, 1},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard(c.personality, "msix_vectors = " + std::to_string(c.vectors) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = c.type;
    // The count comes from the board's msix_vectors, capped by the MAC type set on hw: 19 for
    // xvam, 64 for xveu, and 1 for xarn_mac_xvbe_vf whatever the board says.
    EXPECT_EQ(xarn_get_pcie_msix_count_generic(b.hw.get()), c.count) << c.personality << " " << c.vectors;
  }
}

// The counters the clearing reads, in its order, for a MAC type: written out here as the
// controller's documentation lists them.
std::vector<uint32_t> ExpectedCounterReads(uint32_t type) {
  // Types 2 and up take the second-generation offsets and the 0x3240 block; only type 1 reads the
  // eight counters at 0x3FC0.
  const bool gen2 = type >= 2;
  std::vector<uint32_t> reads = {0x4000, 0x4004, 0x4008, 0x4010};
  for (uint32_t i = 0; i < 8; ++i) reads.push_back(0x3FA0 + 4 * i);
  for (uint32_t r : {0x4034, 0x4038, 0x4040, 0x3F60, 0x3F68}) reads.push_back(r);
  for (uint32_t r : gen2 ? std::vector<uint32_t>{0x41A4, 0x41A8} : std::vector<uint32_t>{0xCF60, 0xCF68}) reads.push_back(r);
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t r : {0x3F00u, 0x3F20u, gen2 ? 0x4140u : 0xCF00u, gen2 ? 0x4160u : 0xCF20u}) reads.push_back(r + 4 * i);
  if (gen2)
    for (uint32_t i = 0; i < 8; ++i) reads.push_back(0x3240 + 4 * i);
  for (uint32_t i = 0; i < 10; ++i) reads.push_back(0x405C + 4 * i);
  for (uint32_t r : {0x4088, 0x408C, 0x4090, 0x4094}) reads.push_back(r);
  if (type == 1)
    for (uint32_t i = 0; i < 8; ++i) reads.push_back(0x3FC0 + 4 * i);
  for (uint32_t i = 0; i < 6; ++i) reads.push_back(0x40A4 + 4 * i);
  for (uint32_t r : {0xCF90, 0x40C0, 0x40C4}) reads.push_back(r);
  for (uint32_t i = 0; i < 10; ++i) reads.push_back(0x40D0 + 4 * i);
  // Sixteen queues, 64 bytes apart in the 0x1000, 0x1400 and 0x6000 ranges and 8 bytes apart at
  // 0x8700.
  for (uint32_t q = 0; q < 16; ++q) {
    reads.push_back(0x1030 + 64 * q);
    reads.push_back(0x6030 + 64 * q);
    if (gen2) {
      for (uint32_t r : {0x1034 + 64 * q, 0x1038 + 64 * q, 0x8700 + 8 * q, 0x8704 + 8 * q, 0x1430 + 64 * q})
        reads.push_back(r);
    } else {
      reads.push_back(0x1034 + 64 * q);
      reads.push_back(0x6034 + 64 * q);
    }
  }
  return reads;
}

// Turns accesses into offsets and fails the test on any write, since the clearing must only read.
std::vector<uint32_t> Reads(const std::vector<Access> &accesses) {
  std::vector<uint32_t> reads;
  for (const Access &a : accesses) {
    EXPECT_FALSE(a.write) << std::hex << a.offset;
    reads.push_back(a.offset);
  }
  return reads;
}

TEST(XarnCommonTest, CounterClearingReadsEachCounterOnceInOrder) {
  struct Case {
    const char *personality;
    uint32_t type;
  } cases[] = {{"xvbe", xarn_mac_xvbe}, {"xvam", xarn_mac_xvam}};
  for (const Case &c : cases) {
    // stats_seed 7 gives each counter the value 7 before it is read.
    XarnBoard b(NicBoard(c.personality, "stats_seed = 7\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->mac.type = c.type;
    xarn_init_ops_generic(b.hw.get());
    b.TakeAccesses();  // the initialiser looks at the EEPROM control register
    EXPECT_EQ(xarn_clear_hw_cntrs(b.hw.get()), XARN_SUCCESS);
    std::vector<Access> accesses = b.TakeAccesses();
    std::vector<uint32_t> expected = ExpectedCounterReads(c.type);
    EXPECT_EQ(Reads(accesses), expected) << c.personality;
    // Every read saw the seed, and every listed counter reads 0 after the clearing.
    for (const Access &a : accesses) EXPECT_EQ(a.value, 7u) << c.personality << std::hex << " 0x" << a.offset;
    for (uint32_t offset : expected) EXPECT_EQ(b.Bar0(offset), 0u) << c.personality << std::hex << " 0x" << offset;
  }
}

// Counts identify calls and records each PHY read as device << 16 | register, so 0x3E810 is device
// 3, register 0xE810.
int phy_identifies = 0;
std::vector<uint32_t> phy_reads;
int32_t IdentifyPhy(xarn_hw *hw) {
  ++phy_identifies;
  hw->phy.id = 0x1234;
  return XARN_SUCCESS;
}
int32_t ReadPhy(xarn_hw *, uint32_t reg, uint32_t device, uint16_t *value) {
  phy_reads.push_back(device << 16 | reg);
  *value = 0;
  return XARN_SUCCESS;
}

TEST(XarnCommonTest, CounterClearingOfTheCopperFamiliesReadsThePhyCountersToo) {
  XarnBoard b(NicBoard("xvdo"), 0x1528);
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  hw->phy.ops.identify = IdentifyPhy;
  hw->phy.ops.read_reg = ReadPhy;
  struct Case {
    uint32_t type;
    bool limited;
    std::vector<uint32_t> reads;
  } cases[] = {
      {xarn_mac_xvdo, false, {0x3E810, 0x3E811, 0x3E820, 0x3E821}},
      {xarn_mac_xveu, false, {0x3E810, 0x3E811, 0x3E820, 0x3E821}},
      {xarn_mac_xvdo, true, {}},
      {xarn_mac_xvbe, false, {}},
  };
  // The two copper types read four PHY registers after one identify; on a limited platform, and
  // for xvbe, no PHY access is made at all.
  for (const Case &c : cases) {
    hw->mac.type = c.type;
    hw->mac.limited_platform = c.limited;
    // Reset for each case so the identify count starts from a PHY with no ID.
    hw->phy.id = 0;
    phy_identifies = 0;
    phy_reads.clear();
    EXPECT_EQ(xarn_clear_hw_cntrs_generic(hw), XARN_SUCCESS);
    EXPECT_EQ(phy_reads, c.reads) << c.type << (c.limited ? " limited" : "");
    EXPECT_EQ(phy_identifies, c.reads.empty() ? 0 : 1);
  }
}

TEST(XarnCommonTest, MacLinkCheck) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  struct Case {
    uint32_t links;
    uint32_t speed;
    bool up;
  } cases[] = {
      {0x70000000, XARN_LINK_SPEED_10GB_FULL, true}, {0x60000000, XARN_LINK_SPEED_1GB_FULL, true},
      {0x50000000, XARN_LINK_SPEED_100_FULL, true},  {0x40000000, XARN_LINK_SPEED_UNKNOWN, true},
      {0x30000000, XARN_LINK_SPEED_10GB_FULL, false},
  };
  // Bit 30 of LINKS means up and bits 29-28 give the speed: 3 for 10 Gb/s, 2 for 1 Gb/s, 1 for 100
  // Mb/s, 0 unknown; with bit 30 clear the link is down but the speed is still reported.
  for (const Case &c : cases) {
    // answers fixes what a read of LINKS returns.
    b.answers[XARN_LINKS] = c.links;
    uint32_t speed = 0xFF;
    // Starting from the opposite values shows the check writes both outputs.
    bool up = !c.up;
    EXPECT_EQ(xarn_check_mac_link_generic(b.hw.get(), &speed, &up, false), XARN_SUCCESS);
    EXPECT_EQ(speed, c.speed) << std::hex << c.links;
    EXPECT_EQ(up, c.up) << std::hex << c.links;
  }
  // Without waiting, a change of LINKS is not logged.
  EXPECT_FALSE(b.Logged("LINKS changed"));
  // Waiting for a link that never comes: 90 waits of 100 ms, the speed from the last read.
  int reads = 0;
  b.answers.clear();
  b.on_read = [&](uint32_t offset, uint32_t *value) {
    if (offset == XARN_LINKS) *value = ++reads == 1 ? 0x10000000u : 0x20000000u;
  };
  uint32_t speed = 0;
  bool up = true;
  uint64_t start = b.NowUs();
  EXPECT_EQ(xarn_check_mac_link_generic(b.hw.get(), &speed, &up, true), XARN_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_1GB_FULL);
  // 92 reads: the first, one per wait, and one more; the change from the first value is logged in
  // hex without a prefix.
  EXPECT_EQ(reads, 92);
  EXPECT_GE(b.NowUs() - start, 9000000u);
  EXPECT_TRUE(b.Logged("xarn_check_mac_link_generic: LINKS changed from 10000000 to 20000000\n"));
  // A link that comes up during the wait.
  reads = 0;
  b.on_read = [&](uint32_t offset, uint32_t *value) {
    if (offset == XARN_LINKS) *value = ++reads < 5 ? 0u : 0x70000000u;
  };
  EXPECT_EQ(xarn_check_mac_link_generic(b.hw.get(), &speed, &up, true), XARN_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, XARN_LINK_SPEED_10GB_FULL);
  // Polling stops at the first read that shows the link up, the fifth here.
  EXPECT_EQ(reads, 5);
}

TEST(XarnCommonTest, ReceiveSecurityPathWaitsForReadyAndGoesOnWithoutIt) {
  for (bool fault : {false, true}) {
    XarnBoard b(NicBoard("xvbe", fault ? "fault_sec_rx_never_ready = 1\n" : ""));
    ASSERT_TRUE(b.ok()) << b.error();
    b.SetBar0(XARN_SECRXCTRL, 0x1);
    uint64_t start = b.NowUs();
    EXPECT_EQ(xarn_disable_sec_rx_path_generic(b.hw.get()), XARN_SUCCESS);
    uint64_t took = b.NowUs() - start;
    // Disabling sets bit 1 of SECRXCTRL and keeps bit 0; enabling clears bit 1 again.
    EXPECT_EQ(b.Bar0(XARN_SECRXCTRL), 0x3u);
    const char *text = "xarn_disable_sec_rx_path_generic: Rx unit being enabled before security path fully disabled.  "
                       "Continuing with init.\n";
    EXPECT_EQ(b.Logged(text), fault);
    // When ready never comes the wait lasts at least 40 ms, logs the text and still returns
    // success; otherwise it takes 1 to 3 ms.
    if (fault) {
      EXPECT_GE(took, 40000u);
    } else {
      EXPECT_GE(took, 1000u);
      EXPECT_LT(took, 3000u);
    }
    EXPECT_EQ(xarn_enable_sec_rx_path_generic(b.hw.get()), XARN_SUCCESS);
    EXPECT_EQ(b.Bar0(XARN_SECRXCTRL), 0x1u);
  }
}

// Stub media type, so the start can be seen to store what the slot returns in phy.media_type.
uint32_t Backplane(xarn_hw *) { return XARN_MEDIA_TYPE_BACKPLANE; }

TEST(XarnCommonTest, HardwareStartClearsTheCountersAndWaitsForFlowControl) {
  XarnBoard b(NicBoard("xvbe", "stats_seed = 3\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  hw->mac.type = xarn_mac_xvbe;
  xarn_init_ops_generic(hw);
  hw->mac.ops.get_media_type = Backplane;
  b.SetBar0(XARN_CTRL_EXT, 0x1);
  hw->fc.requested_mode = xarn_fc_rx_pause;
  hw->fc.strict_ieee = true;
  // The flow-control set-up refuses receive-only pause under strict IEEE: the start fails with
  // it and the adapter stays stopped.
  EXPECT_EQ(xarn_start_hw(hw), XARN_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(hw->adapter_stopped);
  EXPECT_EQ(hw->phy.media_type, XARN_MEDIA_TYPE_BACKPLANE);
  // The start adds 0x10000 to CTRL_EXT and keeps bit 0.
  EXPECT_EQ(b.Bar0(XARN_CTRL_EXT), 0x10001u);
  EXPECT_EQ(b.Bar0(0x4000), 0u) << "the counters were read";
  hw->fc.strict_ieee = false;
  // With strict IEEE off the same request is accepted and the adapter counts as started.
  EXPECT_EQ(xarn_start_hw(hw), XARN_SUCCESS);
  EXPECT_FALSE(hw->adapter_stopped);
  // The full start needs the family's reset: without it nothing is started.
  b.TakeAccesses();
  EXPECT_EQ(xarn_init_hw(hw), XARN_NOT_IMPLEMENTED);
  EXPECT_TRUE(b.accesses.empty());
}

TEST(XarnCommonTest, DoubleResetCleanUpPulsesOnlyWhenAsked) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  b.SetBar0(XARN_HLREG0, 0x11);
  b.SetBar0(XARN_PCIE_CONTROL, 0x22);
  // Without the double-reset flag nothing is written.
  xarn_clear_pending_on_double_reset(b.hw.get());
  EXPECT_TRUE(b.accesses.empty());
  b.hw->mac.mac_flags = XARN_FLAGS_DOUBLE_RESET_REQUIRED;
  uint64_t start = b.NowUs();
  xarn_clear_pending_on_double_reset(b.hw.get());
  EXPECT_GE(b.NowUs() - start, 20u);
  // Sets 0x8000 in HLREG0 and 0x40000000 in PCIE_CONTROL, takes at least 20 us, then restores both
  // in the opposite order.
  EXPECT_EQ(b.Writes(), (std::vector<Access>{{true, XARN_HLREG0, 0x8011},
                                             {true, XARN_PCIE_CONTROL, 0x40000022},
                                             {true, XARN_PCIE_CONTROL, 0x22},
                                             {true, XARN_HLREG0, 0x11}}));
  EXPECT_EQ(b.hw->mac.mac_flags, XARN_FLAGS_DOUBLE_RESET_REQUIRED) << "the family reset acts on it";
}

TEST(XarnCommonTest, SecondGenerationStartClearsRelaxedOrderingAndItsTwinSetsIt) {
  XarnBoard b(NicBoard("xvbe"));
  ASSERT_TRUE(b.ok()) << b.error();
  xarn_hw *hw = b.hw.get();
  hw->mac.max_tx_queues = 2;
  hw->mac.max_rx_queues = 65;
  // Registers of the two transmit queues and of receive queues in both blocks, set to all ones so
  // the cleared bits show.
  const uint32_t tx[] = {0x600C, 0x604C}, rx[] = {0x2200, 0x223C, 0x140C, 0x1FCC, 0xD00C};
  for (uint32_t r : tx) b.SetBar0(r, 0xFFFFFFFF);
  for (uint32_t r : rx) b.SetBar0(r, 0xFFFFFFFF);
  EXPECT_EQ(xarn_start_hw_common_gen2(hw), XARN_SUCCESS);
  std::vector<Access> writes = b.Writes();
  ASSERT_GE(writes.size(), 4u);
  // The first four writes: 0x4904 and 0x4984 cleared, then 0x4904 set to 1 and 0x4984 cleared
  // again.
  EXPECT_EQ(std::vector<Access>(writes.begin(), writes.begin() + 4),
            (std::vector<Access>{{true, 0x4904, 0}, {true, 0x4984, 0}, {true, 0x4904, 1}, {true, 0x4984, 0}}));
  // The start clears bit 0x800 in each transmit register and bits 0xA000 in each receive one; the
  // enable below sets them back.
  for (uint32_t r : tx) EXPECT_EQ(b.Bar0(r), 0xFFFFF7FFu) << std::hex << r;
  for (uint32_t r : rx) EXPECT_EQ(b.Bar0(r), 0xFFFF5FFFu) << std::hex << r;
  EXPECT_EQ(b.Bar0(0x100C), 0xFFFF5FFFu) << "queue 0 is also seen at 0x100C";
  xarn_enable_relaxed_ordering_gen2(hw);
  for (uint32_t r : tx) EXPECT_EQ(b.Bar0(r), 0xFFFFFFFFu) << std::hex << r;
  for (uint32_t r : rx) EXPECT_EQ(b.Bar0(r), 0xFFFFFFFFu) << std::hex << r;
}

TEST(XarnCommonTest, PriorityMapAndReceiveDma) {
  XarnBoard b(NicBoard("xvam"), 0x10C6);
  ASSERT_TRUE(b.ok()) << b.error();
  b.SetBar0(XARN_RTRUP2TC, 0xFF000000u | 01234567u);  // priority i in class 7 - i, 3 bits each
  uint8_t map[8] = {};
  // Priority i is read from bits 3i+2 to 3i, so the low three bits 7 put priority 0 in class 7;
  // the 0xFF in the top byte is ignored.
  xarn_get_priority_tc_map_generic(b.hw.get(), map);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(map[i], 7u - i) << i;
  // Enabling receive DMA with 0x1 leaves RXCTRL at 0x1.
  EXPECT_EQ(xarn_enable_rx_dma_generic(b.hw.get(), 0x1), XARN_SUCCESS);
  EXPECT_EQ(b.Bar0(XARN_RXCTRL), 0x1u);
}

}  // namespace
