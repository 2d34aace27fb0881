// The dual-port server family on the simulated pcie controller: set-up by device, the paged yowe
// PHY access, the interconnect settings after link-up, the cable table, the forced NVM bits and
// the initialisation order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_gvwulan.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

constexpr char kYowe[] = "phy_id = 0x01410CA0\n";

// Family builds a simulated board with a 64-word EEPROM, any extra config lines and an optional
// EEPROM image. It assigns the device id before any set-up call, then runs function set-up, MAC
// parameters and NVM parameters in that order, leaving the PHY step to the caller. If the board
// failed to come up, it is returned untouched so the caller's ASSERT on ok() can print
// board->error().
std::unique_ptr<GavraBoard> Family(uint16_t device, const std::string &lines, const std::vector<uint16_t> &eeprom = {}) {
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", "eeprom_words = 64\n" + lines), eeprom);
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  hw->device_id = device;
  EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
  return board;
}

// A copper port whose PHY step succeeded.
std::unique_ptr<GavraBoard> Copper(const std::string &lines = "", const std::vector<uint16_t> &eeprom = {}) {
  // Copper ports in these tests use device 0x10BA. The PHY step is checked with EXPECT rather than
  // ASSERT, so a failure is recorded and the board is still returned.
  auto board = Family(0x10BA, kYowe + lines, eeprom);
  if (board->ok()) {
    EXPECT_EQ(gavra_init_phy_params(board->hw.get()), GAVRA_SUCCESS);
  }
  return board;
}

// Frames turns the PHY management frames recorded from index `from` onward into one string: a
// write becomes "w<reg>=0x<data> " and a read becomes "r<reg> ". For example, writing 5 to
// register 22 and then reading register 26 gives "w22=0x5 r26 ".
std::string Frames(GavraBoard &board, size_t from) {
  std::vector<sim::MdioFrame> frames;
  // Fetches every frame the simulated PHY has seen so far; the loop below skips the ones before
  // `from`.
  sim::GigabitPhyFrames(board.board.machine(), 0, 0, &frames);
  std::string out;
  char text[48];
  for (size_t i = from; i < frames.size(); ++i) {
    const sim::MdioFrame &f = frames[i];
    // Reads also pass f.data, but their format string has no conversion for it, so it does not
    // appear in the text.
    std::snprintf(text, sizeof text, f.write ? "w%u=0x%X " : "r%u ", f.reg, f.data);
    out += text;
  }
  return out;
}

// Taking the count just before an access lets Frames show only the frames that access produced.
size_t FrameCount(GavraBoard &board) {
  std::vector<sim::MdioFrame> frames;
  sim::GigabitPhyFrames(board.board.machine(), 0, 0, &frames);
  return frames.size();
}

// Sirl presets the value to 0xDEAD, so a read that fails without storing anything shows that value
// as well as failing the EXPECT.
uint16_t Sirl(gavra_hw *hw, uint32_t offset) {
  uint16_t value = 0xDEAD;
  EXPECT_EQ(gavra_read_sirl_reg_gvwulan(hw, offset, &value), GAVRA_SUCCESS);
  return value;
}

// These two functions replace mac.ops.setup_link in the init tests, so the outcome of link set-up
// can be chosen without a real link.
int32_t LinkSucceeds(gavra_hw *) { return GAVRA_SUCCESS; }
int32_t LinkFails(gavra_hw *) { return GAVRA_ERR_PHY; }

// For device 0x1098 the media is internal serdes. The PHY step succeeds without sending a single
// management frame, and it installs the null register read and the serdes link operations.
TEST(GvwulanSetUp, SerdesDeviceReadsNoPhyIdentifier) {
  auto board = Family(0x1098, kYowe);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  size_t before = FrameCount(*board);
  EXPECT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_INTERNAL_SERDES);
  EXPECT_EQ(hw->phy.type, gavra_phy_none);
  EXPECT_EQ(FrameCount(*board), before) << "no management frame";
  EXPECT_EQ(hw->phy.ops.read_reg, gavra_null_read_reg);
  EXPECT_EQ(hw->mac.ops.check_for_link, gavra_check_for_serdes_link_generic);
  EXPECT_EQ(hw->mac.ops.setup_media_link, gavra_setup_fiber_serdes_link_generic);
}

// For device 0x1096, the PHY type, the read operation and adaptive_ifs come out the same for every
// identifier. Only the returned status shows whether the identifier was accepted.
TEST(GvwulanSetUp, CopperPortsNeedTheYowePhy) {
  struct Case {
    const char *name;
    std::string phy;
    int32_t status;
  } cases[] = {
      {"yowe", kYowe, GAVRA_SUCCESS},
      {"another PHY", "phy_id = 0x01410CC0\n", GAVRA_ERR_PHY},
      {"no PHY", "phy_id = 0\n", GAVRA_ERR_PHY},
  };
  for (const Case &c : cases) {
    auto board = Family(0x1096, c.phy);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(gavra_init_phy_params(hw), c.status) << c.name;
    EXPECT_EQ(hw->phy.type, gavra_phy_yowe) << c.name;
    EXPECT_EQ(hw->phy.ops.read_reg, gavra_read_phy_reg_yowe_gvwulan) << c.name;
    EXPECT_EQ(hw->mac.adaptive_ifs, false) << c.name;
  }
}

// A register number encodes page * 32 + register. So 186 is page 5 register 26, 126 is page 3
// register 30, and 6192 is page 193 (0xC1) register 16. In these cases registers 30 and 31 select
// their page through register 29, and every other register selects it through register 22.
TEST(GvwulanPhy, PagesSelectThroughRegisterTwentyTwoOrTwentyNine) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  struct Case {
    const char *name;
    uint32_t reg;
    const char *frames;
  } cases[] = {
      {"cable length: page 5 register 26", 186, "w22=0x5 r26 "},
      {"register 30 of page 3 through register 29", 3 * 32 + 30, "w29=0x3 r30 "},
      {"register 31 of page 0", 31, "w29=0x0 r31 "},
      {"register 0", 0, "w22=0x0 r0 "},
      {"page 193 register 16", 6192, "w22=0xC1 r16 "},
  };
  for (const Case &c : cases) {
    size_t from = FrameCount(*board);
    uint16_t data = 0;
    EXPECT_EQ(gavra_read_phy_reg(hw, c.reg, &data), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(Frames(*board, from), c.frames) << c.name;
  }
  size_t from = FrameCount(*board);
  // Register 85 is page 2 register 21, so the write goes out as the page select followed by the
  // data frame.
  EXPECT_EQ(gavra_write_phy_reg(hw, 85, 0x17), GAVRA_SUCCESS);
  EXPECT_EQ(Frames(*board, from), "w22=0x2 w21=0x17 ");
}

// With mdic_workaround set, each access reads register 22 back after writing the page. The whole
// access then takes at least 600 µs of board time.
TEST(GvwulanPhy, WorkaroundReadsThePageBackAndWaits) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  gavra_gvwulan_data(hw)->mdic_workaround = true;
  size_t from = FrameCount(*board);
  uint64_t start = board->NowUs();
  uint16_t data = 0;
  EXPECT_EQ(gavra_read_phy_reg(hw, 186, &data), GAVRA_SUCCESS);
  EXPECT_EQ(Frames(*board, from), "w22=0x5 r22 r26 ");
  EXPECT_GE(board->NowUs() - start, 600u);
}

TEST(GvwulanPhy, AWrongPageReadBackFailsTheAccess) {
  // fault_page_readback makes the simulated PHY return a wrong page when register 22 is read back.
  auto board = Copper("fault_page_readback = 1\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  uint16_t data = 0;
  // While mdic_workaround is false the read-back is never made, so the fault goes unnoticed. The
  // init tests show that gavra_init_hw is what can turn the flag on.
  EXPECT_EQ(gavra_read_phy_reg(hw, 186, &data), GAVRA_SUCCESS) << "no check before init_hw";
  gavra_gvwulan_data(hw)->mdic_workaround = true;
  size_t from = FrameCount(*board);
  // The read and the write each stop right after the failed page read-back, and both return
  // GAVRA_ERR_PHY.
  EXPECT_EQ(gavra_read_phy_reg(hw, 186, &data), GAVRA_ERR_PHY);
  EXPECT_EQ(gavra_write_phy_reg(hw, 186, 1), GAVRA_ERR_PHY);
  EXPECT_EQ(Frames(*board, from), "w22=0x5 r22 w22=0x5 r22 ") << "the access itself never goes out";
  // A zero SW_FW_SYNC after the failures shows that each failed access gave back the PHY bit it
  // had taken.
  EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_SW_FW_SYNC), 0u) << "the PHY bit is free again";
}

// fw_holds preloads bits that the firmware owns in SW_FW_SYNC. These cases show that port 0's PHY
// bit is 0x2 and port 1's is 0x4. Only the port's own bit blocks it; a bit held for the other port
// does not.
TEST(GvwulanLocks, EachPortTakesItsOwnPhyBit) {
  struct Case {
    const char *name;
    uint16_t func;
    uint32_t fw_holds;
    int32_t status;
  } cases[] = {
      {"port 0 while the firmware holds port 1's PHY", 0, 0x4, GAVRA_SUCCESS},
      {"port 1 while the firmware holds its PHY", 1, 0x4, GAVRA_ERR_SWFW_SYNC},
      {"port 1 while the firmware holds port 0's PHY", 1, 0x2, GAVRA_SUCCESS},
  };
  for (const Case &c : cases) {
    auto board = Family(0x10BA, kYowe + ("fw_holds = " + std::to_string(c.fw_holds) + "\n"));
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // bus.func chooses which port's PHY bit the acquire asks for.
    hw->bus.func = c.func;
    uint64_t start = board->NowUs();
    uint64_t writes = board->Counter("nic0.swfw.writes");
    EXPECT_EQ(gavra_acquire_phy_gvwulan(hw), c.status) << c.name;
    if (c.status == GAVRA_SUCCESS) {
      // Only the low 16 bits are compared. After acquiring, exactly the port's bit is set, and
      // releasing clears it again.
      EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_SW_FW_SYNC) & 0xFFFF, c.func ? 0x4u : 0x2u) << c.name;
      gavra_release_phy_gvwulan(hw);
      EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_SW_FW_SYNC) & 0xFFFF, 0u) << c.name;
    } else {
      // The timeout case keeps retrying for at least 50 × 5000 µs of board time. It never writes
      // SW_FW_SYNC, so the bit is never marked as held by software.
      EXPECT_GE(board->NowUs() - start, 50u * 5000u) << c.name << ": 50 attempts 5 ms apart";
      EXPECT_EQ(board->Counter("nic0.swfw.writes"), writes) << c.name << ": never marked held";
      EXPECT_NE(board->Log().find("gavra_acquire_swfw_sync_gvwulan: Driver can't access resource, SW_FW_SYNC timeout.\n"),
                std::string::npos);
    }
  }
}

// With the firmware holding bit 0x8, reset still succeeds and performs one MAC reset, but never
// writes GAVRA_SIRL. A later direct read of interconnect register 9 fails, because that read needs
// the same bit.
TEST(GvwulanLocks, ResetWithTheInterconnectHeldLeavesRegisterNineAlone) {
  auto board = Copper("fw_holds = 0x8\n", std::vector<uint16_t>(64, 0));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // Draining the access log here throws away the set-up accesses, so the loop below sees only what
  // the reset did.
  board->TakeAccesses();
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS) << "the interconnect bit is not the reset's";
  for (const auto &a : board->TakeAccesses()) EXPECT_FALSE(a.write && a.offset == GAVRA_SIRL) << std::hex << a.value;
  EXPECT_EQ(board->Counter("nic0.mac.resets"), 1u);
  uint16_t value = 0;
  EXPECT_EQ(gavra_read_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_09, &value), GAVRA_ERR_SWFW_SYNC);
}

// The firmware holds bit 0x1 here. Both a direct NVM acquire and an NVM write fail, and the
// backing image at word 0x20 keeps its zero.
TEST(GvwulanLocks, NvmAccessHoldsTheNvmBit) {
  auto board = Copper("fw_holds = 0x1\n", std::vector<uint16_t>(64, 0));
  ASSERT_TRUE(board->ok()) << board->error();
  uint16_t word = 0;
  EXPECT_EQ(gavra_acquire_nvm_gvwulan(board->hw.get()), GAVRA_ERR_SWFW_SYNC);
  uint16_t words[1] = {0x1234};
  EXPECT_NE(gavra_write_nvm(board->hw.get(), 0x20, 1, words), GAVRA_SUCCESS);
  EXPECT_EQ(board->EepromFile()[0x20], 0u);
  (void)word;
}

// Writing 0xFFF8 | index to register 186 (page 5 register 26) sets every bit except those that
// carry the index, so the lookup must ignore the others. The expected length is the midpoint of
// the range: (0+60)/2 = 30, (60+115)/2 = 87 after truncation, (150+180)/2 = 165, and (60+255)/2 =
// 157.
TEST(GvwulanPhy, CableLengthTable) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  struct Case {
    uint16_t index;
    int32_t status;
    uint16_t min, max, length;
  } cases[] = {
      {0, GAVRA_SUCCESS, 0, 60, 30},     {1, GAVRA_SUCCESS, 60, 115, 87},   {4, GAVRA_SUCCESS, 150, 180, 165},
      {5, GAVRA_SUCCESS, 60, 255, 157},  {6, GAVRA_ERR_PHY, 60, 255, 157},  {7, GAVRA_ERR_PHY, 60, 255, 157},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(gavra_write_phy_reg(hw, 186, static_cast<uint16_t>(0xFFF8 | c.index)), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_get_cable_length(hw), c.status) << c.index;
    EXPECT_EQ(hw->phy.min_cable_length, c.min) << c.index;
    EXPECT_EQ(hw->phy.max_cable_length, c.max) << c.index;
    EXPECT_EQ(hw->phy.cable_length, c.length) << c.index;
  }
}

TEST(GvwulanLink, InterconnectAndPhySettingsPerSpeed) {
  struct Case {
    const char *name;
    bool gigabit;
    uint16_t duplex;
    uint16_t sirl_speed;
    uint32_t tipg;
    uint16_t reg6192;
  } cases[] = {
      {"100 half", false, 1, 4, 9, 0x0800 | 0x1234},
      {"100 full", false, 2, 4, 9, 0x1234},
      {"1000", true, 2, 0, 8, 0x1234},
  };
  for (const Case &c : cases) {
    auto board = Copper();
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // TIPG is preset with every bit above the low 10 set and the low 10 clear. ORing 9 or 8 into
    // the expected value shows that only that 10-bit field changes.
    board->SetBar0(GAVRA_GVWULAN_TIPG, 0xFFFFFC00);
    // For the 1000 case, register 6192 starts with bit 0x0800 already set, so the result shows the
    // bit being cleared. In the 10/100 cases it starts clear, and half duplex sets it.
    ASSERT_EQ(gavra_write_phy_reg(hw, 6192, 0x1234 | (c.gigabit ? 0x0800 : 0)), GAVRA_SUCCESS);
    EXPECT_EQ(c.gigabit ? gavra_cfg_sirl_1000_gvwulan(hw) : gavra_cfg_sirl_10_100_gvwulan(hw, c.duplex), GAVRA_SUCCESS)
        << c.name;
    // The interconnect speed reads 4 for 100 Mb/s and 0 for 1000 Mb/s.
    EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_SPEED), c.sirl_speed) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_TIPG), 0xFFFFFC00 | c.tipg) << c.name;
    uint16_t value = 0;
    EXPECT_EQ(gavra_read_phy_reg(hw, 6192, &value), GAVRA_SUCCESS);
    EXPECT_EQ(value, c.reg6192) << c.name;
  }
}

TEST(GvwulanLink, AHundredMegabitHalfDuplexLinkSetsItsInterconnectAfterLinkUp) {
  // With link_partner = 0x04, the negotiated result is 100 Mb/s half duplex, as the checks below
  // show.
  auto board = Copper("link_partner = 0x04\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_write_phy_reg(hw, 6192, 0x0001), GAVRA_SUCCESS);
  board->SetBar0(GAVRA_CTRL, 0x40);  // set link up
  AdlOsDelayMilliseconds(1500);      // the partner's negotiation
  uint16_t speed = 0, duplex = 0;
  // Reading the link-up info also applies the interconnect and PHY settings that cfg_sirl_10_100
  // gives for half duplex. Speed reads 4, TIPG reads 9, and register 6192 goes from 0x0001 to
  // 0x0801.
  EXPECT_EQ(gavra_get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(duplex, 1);
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_SPEED), 4);
  EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_TIPG) & 0x3FF, 9u);
  uint16_t value = 0;
  ASSERT_EQ(gavra_read_phy_reg(hw, 6192, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value, 0x0801);
}

// NeverAgrees hands back 0x100, 0x101 and so on, one more each call, so no two consecutive reads
// ever match; g_reads counts the calls.
int g_reads = 0;
int32_t NeverAgrees(gavra_hw *, uint32_t, uint16_t *data) {
  *data = static_cast<uint16_t>(0x100 + g_reads++);
  return GAVRA_SUCCESS;
}
// Remember keeps only the last value written, so the test can see what cfg_sirl_10_100 finally
// wrote.
uint16_t g_written = 0;
int32_t Remember(gavra_hw *, uint32_t, uint16_t data) {
  g_written = data;
  return GAVRA_SUCCESS;
}

TEST(GvwulanLink, ARegisterThatNeverAgreesEndsAfterFivePairs) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.ops.read_reg = NeverAgrees;
  hw->phy.ops.write_reg = Remember;
  g_reads = 0;
  // The function reads the register in pairs until a pair agrees. When none ever does, it stops
  // after five pairs (ten reads) and still returns success.
  EXPECT_EQ(gavra_cfg_sirl_10_100_gvwulan(hw, 1), GAVRA_SUCCESS);
  EXPECT_EQ(g_reads, 10);
  // The fifth pair is reads 8 and 9 (0x108 and 0x109). The function writes the first of them with
  // 0x800 set, which is 0x908.
  EXPECT_EQ(g_written, 0x108 | 0x800) << "the first value of the fifth pair";
}

TEST(GvwulanLink, ForcedSpeedSetsRegisterEightyFive) {
  struct Case {
    const char *name;
    uint8_t forced;
    uint16_t reg85;
  } cases[] = {
      {"10 full", 0x02, 0xFFE8 | 0x14},
      {"100 full", 0x08, 0xFFE8 | 0x15},
  };
  for (const Case &c : cases) {
    auto board = Copper();
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // Register 16 starts at 0xFFFF and register 85 at 0xFFEF, so every bit that forcing changes is
    // visible in the result.
    ASSERT_EQ(gavra_write_phy_reg(hw, 16, 0xFFFF), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_write_phy_reg(hw, 85, 0xFFEF), GAVRA_SUCCESS);
    hw->mac.forced_speed_duplex = c.forced;
    EXPECT_EQ(gavra_phy_force_speed_duplex_gvwulan(hw), GAVRA_SUCCESS) << c.name;
    uint16_t value = 0;
    gavra_read_phy_reg(hw, 85, &value);
    // Register 85 ends at 0xFFFC for 10 Mb/s full duplex and 0xFFFD for 100 Mb/s full duplex,
    // written as 0xFFE8 ORed with 0x14 or 0x15.
    EXPECT_EQ(value, c.reg85) << c.name;
    gavra_read_phy_reg(hw, 16, &value);
    // Register 16 loses bits 0x60 (0xFFFF becomes 0xFF9F), and the log records the same value.
    EXPECT_EQ(value, 0xFF9F) << c.name;
    EXPECT_NE(board->Log().find("gavra_phy_force_speed_duplex_gvwulan: YOWE PSCR: FF9F\n"), std::string::npos);
  }
}

TEST(GvwulanNvm, ForcedBitsReachTheSpiWriterAndTheBuffer) {
  std::vector<uint16_t> image(64, 0);
  auto board = Copper("", image);
  ASSERT_TRUE(board->ok()) << board->error();
  // Writing words 0x19 to 0x1B forces some bits: word 0x19 gains 0x1000 and word 0x1B loses
  // 0x03C0, while 0xAAAA passes unchanged. The caller's buffer is changed in place, and it ends up
  // equal to the written image.
  uint16_t words[3] = {0x0000, 0xAAAA, 0xFFFF};
  EXPECT_EQ(gavra_write_nvm(board->hw.get(), 0x19, 3, words), GAVRA_SUCCESS);
  uint16_t expected[3] = {0x1000, 0xAAAA, 0xFC3F};
  std::vector<uint16_t> file = board->EepromFile();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(words[i], expected[i]) << i;
    EXPECT_EQ(file[0x19 + i], expected[i]) << i;
  }
}

TEST(GvwulanInit, AFailedLinkSetUpStopsInitialisation) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // A failing setup_link is installed after the copper set-up has finished, so only gavra_init_hw
  // sees the failure.
  hw->mac.ops.setup_link = LinkFails;
  board->SetBar0(GAVRA_GVWULAN_TIPG, 0x3FF);
  board->TakeAccesses();
  // Initialisation stops at the failed link set-up. TIPG keeps its preset 0x3FF, where a
  // successful init leaves 8 in the low 10 bits. The page-check flag also stays off.
  EXPECT_EQ(gavra_init_hw(hw), GAVRA_ERR_PHY);
  EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_TIPG), 0x3FFu);
  EXPECT_FALSE(gavra_gvwulan_data(hw)->mdic_workaround);
  for (const auto &a : board->TakeAccesses()) EXPECT_NE(a.offset, 0x4120u) << "no counter cleared";
}

TEST(GvwulanInit, InitialisationDecidesThePageCheckFromTheInterconnect) {
  struct Case {
    const char *name;
    uint16_t reg1f;
    bool workaround;
  } cases[] = {
      {"bits 2-3 read 1", 0x0004, false},
      {"bits 2-3 read 0", 0x0000, true},
      {"bits 2-3 read 3", 0x000C, true},
  };
  for (const Case &c : cases) {
    // sirel_1f presets interconnect register 0x1F. The page check stays off only when bits 2-3
    // read 1; both 0 and 3 turn it on.
    auto board = Copper("sirel_1f = " + std::to_string(c.reg1f) + "\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->mac.ops.setup_link = LinkSucceeds;
    EXPECT_EQ(gavra_init_hw(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(gavra_gvwulan_data(hw)->mdic_workaround, c.workaround) << c.name;
    // These register values are the same in every case, so they do not depend on register 0x1F.
    // Register 9 gains bit 0x200 here, just as it does in reset.
    EXPECT_EQ(board->Bar0(0x3828), 0x01410000u) << c.name;
    EXPECT_EQ(board->Bar0(0x3928), 0x01410000u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_TIPG) & 0x3FF, 8u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_TBT), 0x10000u) << c.name;
    EXPECT_EQ(board->Bar0(GAVRA_TCTL) & 0x01000000u, 0x01000000u) << c.name;
    EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_REG_09) & 0x200, 0x200) << c.name;
  }
}

TEST(GvwulanInit, ResetMasksTransmitsAndSetsTheInterconnectBit) {
  auto board = Copper();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // Register 9 is preset to 0x0011. After reset it reads 0x0211: the existing bits are kept and
  // 0x200 is added.
  ASSERT_EQ(gavra_write_sirl_reg_gvwulan(hw, GAVRA_GVWULAN_SIRL_REG_09, 0x0011), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Counter("nic0.mac.resets"), 1u);
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_REG_09), 0x0211);
}

TEST(GvwulanPhy, ConfigurationDoneOfEachFunction) {
  // With fault_port_cfg_never_done, a port that has been reset never reports its configuration as
  // done. A port that has not been reset still reports it.
  auto board = Copper("fault_port_cfg_never_done = 1\n", std::vector<uint16_t>(64, 0));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_get_cfg_done_gvwulan(hw), GAVRA_SUCCESS) << "done since power-on";
  ASSERT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  hw->bus.func = 1;
  // The reset ran while bus.func was 0, so only port 0 is affected.
  EXPECT_EQ(gavra_get_cfg_done_gvwulan(hw), GAVRA_SUCCESS) << "port 1 was not reset";
  hw->bus.func = 0;
  EXPECT_EQ(gavra_get_cfg_done_gvwulan(hw), GAVRA_ERR_RESET);
  EXPECT_NE(board->Log().find("gavra_get_cfg_done_gvwulan: MNG configuration cycle has not completed.\n"),
            std::string::npos);
}

// The station address: an alternate address the NVM points to (word 0x37), three words a port,
// goes into entry 0 first; without one the entry keeps the controller's own.
TEST(GvwulanMac, StationAddressTakesThePortsAlternateOne) {
  struct Case {
    const char *name;
    uint16_t pointer;
    uint16_t func;
    uint8_t expected[6];
  } cases[] = {{"port 0", 0x0030, 0, {0x02, 0x11, 0x22, 0x33, 0x44, 0x50}},
               {"port 1", 0x0030, 1, {0x02, 0x11, 0x22, 0x33, 0x44, 0x51}},
               {"no alternate block", 0xFFFF, 0, {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}}};
  for (const Case &c : cases) {
    // All words start as 0xFFFF. Each port's block is three words at 0x30 + 3 * port, stored low
    // byte first: 0x1102 gives 02 11, 0x3322 gives 22 33, and 0x5044 gives 44 50 (port 1's 0x5144
    // gives 44 51).
    std::vector<uint16_t> words(64, 0xFFFF);
    words[0x37] = c.pointer;
    for (uint16_t port = 0; port < 2; ++port) {
      words[0x30 + 3 * port] = 0x1102;
      words[0x31 + 3 * port] = 0x3322;
      words[0x32 + 3 * port] = static_cast<uint16_t>(0x5044 + (port << 8));
    }
    auto board = Family(0x10BA, kYowe, words);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    hw->bus.func = c.func;
    // Entry 0 is preset with receive-address words 0x0A211B00 and 0x0C0B, marked valid. Read low
    // byte first, they give 00 1B 21 0A 0B 0C, which is what the case without an alternate block
    // expects.
    board->SetBar0(GAVRA_RA, 0x0A211B00);
    board->SetBar0(GAVRA_RA + 4, GAVRA_RAH_AV | 0x0C0B);
    ASSERT_EQ(hw->mac.ops.read_mac_addr, gavra_read_mac_addr_gvwulan) << c.name;
    EXPECT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, c.expected, 6), 0) << c.name;
    // Both the permanent address and the current address receive the same result.
    EXPECT_EQ(std::memcmp(hw->mac.addr, c.expected, 6), 0) << c.name;
  }
}

// The copper PHY powers down unless the manageability firmware runs in its mode or blocks PHY
// resets.
TEST(GvwulanPhy, PowerDownLeavesThePhyToTheFirmware) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t manc;
    bool down;
  } cases[] = {{"no firmware", "", 0, true},
               {"manageability mode", "fw_mode = 3\n", 0, false},
               {"PHY resets blocked", "", GAVRA_MANC_BLK_PHY_RST_ON_IDE, false}};
  for (const Case &c : cases) {
    auto board = Copper(c.lines);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(hw->phy.ops.power_down, gavra_power_down_phy_copper_gvwulan) << c.name;
    // MANC is written after set-up. Only the third case sets the PHY-reset-blocking bit, while
    // fw_mode drives the second case.
    board->SetBar0(GAVRA_MANC, c.manc);
    uint64_t writes = board->Counter("nic0.mdio.writes");
    gavra_power_down_phy(hw);
    // A powered-down PHY shows both a new management write and bit 0x0800 set in control register
    // 0. A PHY left alone shows neither.
    EXPECT_EQ(board->Counter("nic0.mdio.writes") != writes, c.down) << c.name;
    uint16_t control = 0;
    ASSERT_EQ(hw->phy.ops.read_reg(hw, 0, &control), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ((control & 0x0800) != 0, c.down) << c.name;
  }
}

}  // namespace

namespace {

TEST(GvwulanBringUp, SetUpResetAndInitialisationOfACopperPort) {
  // This test builds the board itself, passes true to gavra_setup_init_funcs, and then resets and
  // initialises without replacing setup_link.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard("pcie", std::string("eeprom_words = 64\n") + kYowe),
                                            std::vector<uint16_t>(64, 0));
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->device_id = 0x10BA;
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_init_hw(hw), GAVRA_SUCCESS);
  EXPECT_TRUE(gavra_gvwulan_data(hw)->mdic_workaround) << "register 0x1F powers on at 0";
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_CTRL), 0x0808);
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_REG_04), 0xFFFF);
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_REG_1F) & 0x2000, 0x2000);
  EXPECT_EQ(Sirl(hw, GAVRA_GVWULAN_SIRL_REG_09), 0x023F);
  uint16_t value = 0;
  // Register 6226 is page 194 register 18, and register 6196 is page 193 register 20, both reached
  // through the paged access.
  ASSERT_EQ(gavra_read_phy_reg(hw, 6226, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value & 0x10, 0x10);
  ASSERT_EQ(gavra_read_phy_reg(hw, 6196, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value & 0x1, 0x1) << "no manageability firmware";
  // At the end, every SW_FW_SYNC bit taken during reset and init has been released.
  EXPECT_EQ(board->Bar0(GAVRA_GVWULAN_SW_FW_SYNC), 0u) << "every resource given back";
}

}  // namespace
