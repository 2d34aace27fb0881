// The first-generation 10 GbE controller code's optics and link on the simulated controller:
// clause-45 MDIO cycles, optics identification and reset, link detection, the link reset's poll
// budget and the bad-link check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/tundo/tundo_hw.h"
#include "tests/controller/tundo/tundo_board.h"

namespace {

using tundo_test::TundoBoard;

// Tells whether text appears anywhere in the log.
bool Has(const std::string &log, const std::string &text) { return log.find(text) != std::string::npos; }

// The values of every write to offset, in access order.
std::vector<uint32_t> Writes(const std::vector<tundo_test::Access> &accesses, uint32_t offset) {
  std::vector<uint32_t> values;
  for (const tundo_test::Access &a : accesses)
    if (a.write && a.offset == offset) values.push_back(a.value);
  return values;
}

TEST(TundoPhyTest, ClauseFortyFiveCyclesAddressThenReadOrWrite) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;

  tundo_write_phy_reg(&hw, 0x1234, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PCS, 0xBEEF);
  std::vector<tundo_test::Access> write = b.TakeAccesses();
  ASSERT_FALSE(write.empty());
  EXPECT_TRUE(write[0].write);
  EXPECT_EQ(write[0].offset, TUNDO_MDIO_DATA) << "the data goes out before the cycles";
  EXPECT_EQ(write[0].value, 0xBEEFu);
  // The address cycle has opcode bits 26-27 clear, the write cycle sets 0x04000000, and both carry
  // device 3 and register 0x1234.
  EXPECT_EQ(Writes(write, TUNDO_MDIO_COMMAND), (std::vector<uint32_t>{0x40031234, 0x44031234}));

  EXPECT_EQ(tundo_read_phy_reg(&hw, 0x1234, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PCS), 0xBEEF);
  std::vector<tundo_test::Access> read = b.TakeAccesses();
  // The read cycle sets 0x08000000 in place of the write opcode, and the result is fetched from
  // the data register last.
  EXPECT_EQ(Writes(read, TUNDO_MDIO_COMMAND), (std::vector<uint32_t>{0x40031234, 0x48031234}));
  EXPECT_EQ(read.back().offset, TUNDO_MDIO_DATA);
  EXPECT_FALSE(read.back().write);
  // Each cycle waited for busy to clear, and no longer.
  for (const auto &accesses : {write, read}) {
    size_t polls = 0;
    for (const tundo_test::Access &a : accesses) polls += !a.write && a.offset == TUNDO_MDIO_COMMAND;
    EXPECT_GE(polls, 2u * 2);
    EXPECT_LE(polls, 2u * 3);
  }
  EXPECT_EQ(b.Counter("nic0.mdio.writes"), 1u);
  EXPECT_EQ(b.Counter("nic0.mdio.reads"), 1u);

  // Another port has nobody on it.
  EXPECT_EQ(tundo_read_phy_reg(&hw, 0x1234, 1, TUNDO_MDIO_DEVICE_PCS), 0xFFFF);
  // Port 1 appears as 0x00200000 in the command, and with nothing on that port the read answers
  // 0xFFFF.
  EXPECT_EQ(Writes(b.TakeAccesses(), TUNDO_MDIO_COMMAND), (std::vector<uint32_t>{0x40231234, 0x48231234}));
  EXPECT_TRUE(Has(b.Log(), "Entering tundo_read_phy_reg\n"));
}

TEST(TundoPhyTest, AStuckBusIsPolledTenTimesACycleAndNotReported) {
  TundoBoard b(tundo_test::Board("fault_mdio_stuck = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  uint64_t start_us = b.NowUs();
  EXPECT_EQ(tundo_read_phy_reg(b.hw.get(), 0, TUNDO_OPTICS_PORT, TUNDO_MDIO_DEVICE_PMA), 0);
  // Both cycles use up the full poll budget, and the read still returns 0 with no error.
  EXPECT_EQ(b.Count(false, TUNDO_MDIO_COMMAND), 2u * TUNDO_MDIO_POLLS);
  EXPECT_GE(b.NowUs() - start_us, 2u * TUNDO_MDIO_POLLS * TUNDO_MDIO_POLL_US);
  // The read cycle is issued even after the address cycle timed out.
  EXPECT_EQ(b.Count(true, TUNDO_MDIO_COMMAND), 2u) << "the read cycle is sent after the address cycle ran out";
}

TEST(TundoPhyTest, TheOpticsAreKnownByTheEepromDeviceIdAndTheirVendorName) {
  struct Case {
    const char *name;
    uint16_t device_id;
    const char *board;
    uint32_t phy_type;
    const char *trace;
    uint64_t vendor_reads;  // MDIO read frames
  };
  const Case cases[] = {
      {"QOMA", TUNDO_DEVICE_ID_QOMA, "", tundo_phy_qoma, "tundo_identify_phy: Identified QOMA optics\n", 0},
      {"QOMB: the maker's optics", TUNDO_DEVICE_ID_QOMB_QOMC, "", tundo_phy_qomb,
       "tundo_identify_phy: Identified QOMB optics\n", 5},
      {"QOMC: one character differs", TUNDO_DEVICE_ID_QOMB_QOMC, "xpak_vendor = BRENY\n", tundo_phy_qomc,
       "tundo_identify_phy: Identified QOMC optics\n", 5},
      {"QOMC: a shorter name", TUNDO_DEVICE_ID_QOMB_QOMC, "xpak_vendor = BREN\n", tundo_phy_qomc,
       "tundo_identify_phy: Identified QOMC optics\n", 5},
      {"QOMC: the bus never answers", TUNDO_DEVICE_ID_QOMB_QOMC, "fault_mdio_stuck = 1\n", tundo_phy_qomc,
       "tundo_identify_phy: Identified QOMC optics\n", 0},
      {"QOMD", TUNDO_DEVICE_ID_QOMD, "", tundo_phy_qomd, "tundo_identify_phy: Identified QOMD optics\n", 0},
      {"a device ID without optics", 0x109E, "", tundo_phy_none, "tundo_identify_phy: Unknown physical layer module\n",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoBoard b(tundo_test::Board(c.board));
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->device_id = c.device_id;
    EXPECT_EQ(tundo_identify_phy(b.hw.get()), c.phy_type);
    // A stuck bus completes no read frames, so the count stays 0.
    EXPECT_EQ(b.Counter("nic0.mdio.reads"), c.vendor_reads);
    EXPECT_TRUE(Has(b.Log(), c.trace));
  }
}

TEST(TundoPhyTest, AVendorCharacterWithAHighByteIsNotTheMakersName) {
  TundoBoard b(tundo_test::Board());
  ASSERT_TRUE(b.ok()) << b.error();
  int data_reads = 0;
  b.on_read = [&data_reads](uint32_t offset, uint32_t *value) {
    // The third character ('E' of 0x803C) comes back as 0x0145.
    if (offset == TUNDO_MDIO_DATA && ++data_reads == 3) *value |= 0x0100u << TUNDO_MDIO_READ_DATA_SHIFT;
  };
  EXPECT_EQ(tundo_identify_xpak_vendor(b.hw.get()), 1u);
  // All five registers are read even after a mismatch.
  EXPECT_EQ(data_reads, 5) << "every register is read";
  b.on_read = nullptr;
  EXPECT_EQ(tundo_identify_xpak_vendor(b.hw.get()), 0u);
  // The five registers in order, on device 1 of port 0.
  std::vector<uint32_t> addresses;
  for (uint32_t command : Writes(b.accesses, TUNDO_MDIO_COMMAND))
    if ((command & 0x0C000000) == 0) addresses.push_back(command);
  ASSERT_EQ(addresses.size(), 10u);
  // The second call addresses registers 0x803A to 0x803E in order, on device 1 of port 0.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(addresses[5 + i], 0x4001803Au + i) << i;
}

TEST(TundoPhyTest, OnlyQomaOpticsAreResetWithTheMac) {
  // Every optics type from none to QOMA is tried in turn.
  for (uint32_t phy_type = tundo_phy_none; phy_type <= tundo_phy_qoma; ++phy_type) {
    SCOPED_TRACE(phy_type);
    TundoBoard b(tundo_test::Board());
    ASSERT_TRUE(b.ok()) << b.error();
    b.hw->phy_type = phy_type;
    // The returned control value never includes the global reset bit.
    EXPECT_EQ(tundo_mac_reset(b.hw.get()) & TUNDO_CONTROL0_GLOBAL_RESET, 0u);
    bool reset = phy_type == tundo_phy_qoma;
    EXPECT_EQ(b.Counter("nic0.optics.resets"), reset ? 1u : 0u);
    EXPECT_EQ(Writes(b.accesses, TUNDO_CONTROL0), std::vector<uint32_t>{TUNDO_CONTROL0_MAC_RESET});
    if (!reset) continue;
    // The optics reset writes the reset value to the PMA control register on device 1, then reads
    // it back.
    EXPECT_EQ(Writes(b.accesses, TUNDO_MDIO_DATA), std::vector<uint32_t>{TUNDO_PMA_CONTROL_RESET});
    EXPECT_EQ(Writes(b.accesses, TUNDO_MDIO_COMMAND),
              (std::vector<uint32_t>{0x40010000, 0x44010000, 0x40010000, 0x48010000}));
    EXPECT_TRUE(Has(b.Log(), "Entering tundo_optics_reset\n"));
  }
}

TEST(TundoPhyTest, TheLinkResetKeepsItsOnePollBudget) {
  // The budget is 8 polls for the first attempt and 256 for each of the seven retries, 1800 in
  // all.
  constexpr uint64_t kFullBudget = 8 + 7 * 256;
  struct Case {
    const char *name;
    const char *board;
    bool link;
    uint64_t min_polls, max_polls;
    size_t attempts;
  };
  const Case cases[] = {
      {"link comes up", "", true, 2, TUNDO_LINK_RESET_FIRST_POLLS, 1},
      {"no link partner", "optics_link = 0\n", false, kFullBudget, kFullBudget, TUNDO_LINK_RESET_ATTEMPTS},
      {"lanes never align", "fault_lanes_never_align = 1\n", false, kFullBudget, kFullBudget,
       TUNDO_LINK_RESET_ATTEMPTS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoBoard b(tundo_test::Board(c.board));
    ASSERT_TRUE(b.ok()) << b.error();
    uint64_t start_us = b.NowUs();
    EXPECT_EQ(tundo_link_reset(b.hw.get()), c.link);
    uint64_t polls = b.Count(false, TUNDO_STATUS);
    EXPECT_GE(polls, c.min_polls);
    EXPECT_LE(polls, c.max_polls);
    // Each status poll waits at least TUNDO_LINK_RESET_POLL_US.
    EXPECT_GE(b.NowUs() - start_us, polls * TUNDO_LINK_RESET_POLL_US);
    std::vector<uint32_t> resets = Writes(b.accesses, TUNDO_CONTROL0);
    EXPECT_EQ(resets.size(), c.attempts);
    // Each attempt's control write carries the link reset bit.
    for (uint32_t value : resets) EXPECT_NE(value & TUNDO_CONTROL0_LINK_RESET, 0u);
  }
}

TEST(TundoPhyTest, CheckForLinkResetsTheLinkUnlessLinkAndLanesAreUp) {
  struct Case {
    const char *name;
    const char *board;
    uint8_t link_up;
    bool link_reset;
    bool not_aligned_trace;
  };
  const Case cases[] = {
      {"link and lanes up", "", 1, false, false},
      {"no link", "optics_link = 0\n", 0, true, false},
      {"link without the lanes", "fault_lanes_never_align = 1\n", 0, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TundoBoard b(tundo_test::Board(c.board));
    ASSERT_TRUE(b.ok()) << b.error();
    // link_up starts out as the opposite of the expected result, so the check has to set it.
    b.hw->link_up = 1 - c.link_up;
    tundo_check_for_link(b.hw.get());
    EXPECT_EQ(b.hw->link_up, c.link_up);
    ASSERT_GE(b.accesses.size(), 2u);
    // Lane alignment is read before link status.
    EXPECT_EQ(b.accesses[0].offset, TUNDO_XPCSS);
    EXPECT_EQ(b.accesses[1].offset, TUNDO_STATUS);
    std::string log = b.Log();
    // The link is reset whenever link and lanes are not both up, and the not-aligned trace appears
    // only when the link bit is set without the lanes.
    EXPECT_EQ(Has(log, "Entering tundo_link_reset\n"), c.link_reset);
    EXPECT_EQ(Has(log, "tundo_check_for_link: XPCSS Not Aligned while Status:LU is set.\n"), c.not_aligned_trace);
  }
}

TEST(TundoPhyTest, TheBadLinkCheckComparesTheFaultCountsWithTheLastOnes) {
  TundoBoard b(tundo_test::Board("link_fault_rate = 300\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  tundo_hw &hw = *b.hw;
  hw.phy_type = tundo_phy_qomc;
  // Non-QOMA optics answer false without any register access.
  EXPECT_FALSE(tundo_check_for_bad_link(&hw));
  EXPECT_TRUE(b.accesses.empty()) << "only QOMA optics are checked";

  hw.phy_type = tundo_phy_qoma;
  b.board.machine().clock().Advance(1000000);
  // Both counts grew by 300 a millisecond since power-on.
  EXPECT_TRUE(tundo_check_for_bad_link(&hw));
  // Count A is read before count B, and both are saved in the record for the next comparison.
  EXPECT_EQ(b.accesses[0].offset, TUNDO_LINK_FAULTS_A);
  EXPECT_EQ(b.accesses[1].offset, TUNDO_LINK_FAULTS_B);
  EXPECT_GT(hw.last_fault_count_a, 250u);
  EXPECT_EQ(hw.last_fault_count_a, hw.last_fault_count_b);
  // The registers cleared when read: the next count is small beside the last.
  EXPECT_FALSE(tundo_check_for_bad_link(&hw));
  EXPECT_EQ(hw.last_fault_count_a, 0u);
  // From 0, more than 250 more is bad again.
  b.board.machine().clock().Advance(1000000);
  EXPECT_TRUE(tundo_check_for_bad_link(&hw));
  EXPECT_EQ(hw.last_fault_count_a, 300u);
  std::string log = b.Log();
  EXPECT_EQ(tundo_test::Occurrences(log, "tundo_check_for_bad_link: BAD LINK! too many LFC/RFC since last check\n"), 2u);
  // The bad-link check writes no entry trace.
  EXPECT_FALSE(Has(log, "Entering tundo_check_for_bad_link"));
}

}  // namespace
