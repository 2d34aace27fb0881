// PHY register access, identification and reset of the controller code on the simulated
// management bus and PHY.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

constexpr uint32_t kI2cOn = 0x02000000u;    // CTRL_EXT: the I2C interface on
constexpr uint32_t kCageDown = 0x00000080u;  // CTRL_EXT: the SFP cage powered down

// A current-layout controller whose PHY table holds the generic routines and the given access
// pair, as a family would leave it.
std::unique_ptr<GavraBoard> PhyBoard(const std::string &nic_lines,
                                     int32_t (*read)(gavra_hw *, uint32_t, uint16_t *) = gavra_read_phy_reg_mdic,
                                     int32_t (*write)(gavra_hw *, uint32_t, uint16_t) = gavra_write_phy_reg_mdic,
                                     const std::string &personality = "pcie") {
  // The board is built from the personality and the configuration lines; a board that failed to
  // come up is returned untouched, so every caller checks ok() before using hw.
  auto board = std::make_unique<GavraBoard>(gavra_test::NicBoard(personality, nic_lines));
  if (!board->ok()) return board;
  gavra_hw *hw = board->hw.get();
  hw->mac.type = gavra_gvjo;
  // The generic routines are installed first and the given pair is assigned after them, so the
  // generic initialisation cannot overwrite the access routines under test.
  gavra_init_phy_ops_generic(hw);
  hw->phy.ops.read_reg = read;
  hw->phy.ops.write_reg = write;
  // The frame descriptions below begin with the bus address, so reads and writes at this address
  // show up as "r1." and "w1.".
  hw->phy.addr = 1;
  // The server parts carry I2C commands only with the interface on, as their families leave it.
  if (personality == "server" || personality == "flashless") board->SetBar0(GAVRA_CTRL_EXT, kI2cOn);
  return board;
}

using gavra_test::DescribeFrames;
// Returns the MDIO frames the simulated PHY has seen; the tests compare their description strings.
std::vector<sim::MdioFrame> Frames(GavraBoard &board) { return gavra_test::PhyFrames(board); }

TEST(GavraPhyIdTest, AbsentAndKnownIdentifiers) {
  auto absent = PhyBoard("");
  ASSERT_TRUE(absent->ok()) << absent->error();
  // With no PHY fitted the identifier reads still succeed: the read routine reports success and
  // the all-ones value becomes the identifier.
  EXPECT_EQ(gavra_get_phy_id(absent->hw.get()), GAVRA_SUCCESS);
  // The low four bits are split off as the revision, so 0xFFFFFFFF is stored as 0xFFFFFFF0, and
  // 0x01410CB1 below becomes 0x01410CB0 with revision 1.
  EXPECT_EQ(absent->hw->phy.id, 0xFFFFFFF0u);
  // Each attempt reads the two identifier registers, so two attempts make four reads.
  EXPECT_EQ(absent->Counter("nic0.mdio.reads"), 4u) << "two attempts";
  EXPECT_EQ(gavra_get_phy_type_from_id(absent->hw->phy.id), 0u);

  auto yoru = PhyBoard("phy_id = 0x01410CB1\n");
  ASSERT_TRUE(yoru->ok()) << yoru->error();
  EXPECT_EQ(gavra_get_phy_id(yoru->hw.get()), GAVRA_SUCCESS);
  EXPECT_EQ(yoru->hw->phy.id, 0x01410CB0u);
  EXPECT_EQ(yoru->hw->phy.revision, 1u);
  EXPECT_EQ(gavra_get_phy_type_from_id(yoru->hw->phy.id), (uint32_t)gavra_phy_yoru);
  EXPECT_EQ(yoru->Counter("nic0.mdio.reads"), 2u) << "one attempt was enough";

  struct Case {
    uint32_t id, type;
  } cases[] = {{0x01410EA0, gavra_phy_m88},
               {0x004DD042, gavra_phy_gvra},
               {0x01540053, gavra_phy_gvqu},
               {0x01540054, 0},
               {0x015403B0, 0},
               {0x01410C00, gavra_phy_gvxa},
               {0x02A80390, gavra_phy_yopa_3}};
  // 0x01540053 maps to gvqu but its neighbour 0x01540054 maps to nothing, so the lookup does not
  // match a plain range of identifiers.
  for (const Case &c : cases) EXPECT_EQ(gavra_get_phy_type_from_id(c.id), c.type) << std::hex << c.id;
}

TEST(GavraPhyIdTest, TheAddressScanFindsThePhyAtThree) {
  auto board = PhyBoard("phy_id = 0x01410C50\nphy_addr = 3\n");
  ASSERT_TRUE(board->ok()) << board->error();
  // NowUs is the board's simulated clock, so the timing bounds below do not depend on how fast the
  // host runs.
  uint64_t start = board->NowUs();
  EXPECT_EQ(gavra_find_phy_addr(board->hw.get()), GAVRA_SUCCESS);
  uint64_t took = board->NowUs() - start;
  EXPECT_EQ(board->hw->phy.addr, 3u);
  EXPECT_EQ(board->hw->phy.id, 0x01410C50u);
  EXPECT_GE(took, 30000u) << "ten 1 ms waits at each of addresses 0, 1 and 2";
  EXPECT_LT(took, 50000u) << "and the bus cycles";
  // 3 addresses x 10 tries x 2 attempts x 2 registers, then one attempt at 3.
  EXPECT_EQ(board->Counter("nic0.mdio.reads"), 122u);

  auto nobody = PhyBoard("");
  ASSERT_TRUE(nobody->ok()) << nobody->error();
  EXPECT_EQ(gavra_find_phy_addr(nobody->hw.get()), GAVRA_ERR_PHY_TYPE);
  // When no PHY is found the scan reports GAVRA_ERR_PHY_TYPE and leaves the address at 7; it does
  // not restore the starting address of 1.
  EXPECT_EQ(nobody->hw->phy.addr, 7u);
}

TEST(GavraPhyAccessTest, EachBusFaultFailsWithItsText) {
  struct Case {
    const char *fault;
    const char *read_text;
    const char *write_text;
  } cases[] = {
      {"fault_mdic_never_ready", "gavra_read_phy_reg_mdic: MDI Read did not complete\n",
       "gavra_write_phy_reg_mdic: MDI Write did not complete\n"},
      {"fault_mdic_error", "gavra_read_phy_reg_mdic: MDI Error\n", "gavra_write_phy_reg_mdic: MDI Error\n"},
      {"fault_mdic_wrong_register", "gavra_read_phy_reg_mdic: MDI Read offset error - requested 2, returned 3\n",
       "gavra_write_phy_reg_mdic: MDI Write offset error - requested 4, returned 5\n"},
  };
  for (const Case &c : cases) {
    // Each fault is switched on by its own configuration line, on top of a PHY that would
    // otherwise answer.
    auto board = PhyBoard(std::string("phy_id = 0x01410C50\n") + c.fault + " = 1\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    uint16_t data = 0x5A5A;
    EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 2, &data), GAVRA_ERR_PHY) << c.fault;
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(data, 0x5A5Au) << c.fault;
    EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 4, 0x01E1), GAVRA_ERR_PHY) << c.fault;
    std::string log = board->Log();
    EXPECT_NE(log.find(c.read_text), std::string::npos) << log;
    EXPECT_NE(log.find(c.write_text), std::string::npos) << log;
    // A whole identification under the fault ends in the failure.
    EXPECT_EQ(gavra_get_phy_id(hw), GAVRA_ERR_PHY) << c.fault;
    EXPECT_EQ(gavra_phy_sw_reset_generic(hw), GAVRA_ERR_PHY) << c.fault;
  }
}

TEST(GavraPhyAccessTest, RegisterAboveThirtyOneIsRefusedBeforeAnyCycle) {
  auto board = PhyBoard("phy_id = 0x01410C50\nphy_addr = 2\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.addr = 2;
  uint16_t data = 0x1234;
  // Clears the recorded register accesses, so the check below sees only the three refused calls.
  board->TakeAccesses();
  EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 32, 0x0800), GAVRA_ERR_PHY);
  EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 32, &data), GAVRA_ERR_PHY);
  EXPECT_EQ(gavra_read_phy_reg_yoqz(hw, 0x00000040, &data), GAVRA_ERR_PHY) << "yoqz passes the whole low half";
  EXPECT_EQ(data, 0x1234u);
  for (const gavra_test::Access &a : board->TakeAccesses())
    EXPECT_FALSE(a.write && a.offset == GAVRA_MDIC && ((a.value >> 16) & 0x1F) == 0) << std::hex << a.value;
  EXPECT_EQ(DescribeFrames(Frames(*board)), "w2.22=0x0 ") << "only the yoqz page select reached the bus";
  EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 0, &data), GAVRA_SUCCESS);
  // Bit 0x0800 of register 0 is the power-down bit written in the refused call, so finding it
  // clear shows that the write never reached register 0.
  EXPECT_EQ(data & 0x0800, 0u) << "register 0 of the PHY was not powered down";
}

TEST(GavraPhyAccessTest, PagedGenerationsPutThePagesOnTheBus) {
  struct Case {
    const char *name;
    uint32_t id;
    int32_t (*read)(gavra_hw *, uint32_t, uint16_t *);
    uint32_t argument;
    const char *frames;
  } cases[] = {
      {"yopa paged", 0x02A80390, gavra_read_phy_reg_yopa, 0x11B1, "w1.31=0x11B1 r1.17 "},
      {"yopa plain", 0x02A80390, gavra_read_phy_reg_yopa, 0x0A, "r1.10 "},
      {"m88 masks", 0x01410C50, gavra_read_phy_reg_m88, 0x22, "r1.2 "},
      {"yoru port control", 0x01410CB0, gavra_read_phy_reg_yoru, 25, "w1.31=0x0 r1.25 "},
      {"yoru page 21", 0x01410CB0, gavra_read_phy_reg_yoru, 0x2A1, "w2.22=0x15 r2.1 "},
      {"yoru page 21 high", 0x01410CB0, gavra_read_phy_reg_yoru, 21 << 5 | 20, "w2.22=0x15 r2.20 "},
      {"yoru2 page 21", 0x01410CB0, gavra_read_phy_reg_yoru2, 21 << 5 | 20, "w1.22=0x15 r1.20 "},
      {"yoxi page 768", 0x01540050, gavra_read_phy_reg_yoxi, 768 << 5 | 20, "w1.31=0x0 r1.20 "},
      {"yoxi debug page 5", 0x01540050, gavra_read_phy_reg_yoxi, 5 << 5 | 0x13, "w2.16=0x33 r2.17 "},
      {"yoxi gvra debug", 0x004DD040, gavra_read_phy_reg_yoxi, 5 << 5 | 0x13, "w2.29=0x33 r2.30 "},
      {"yoqz page 3", 0x015403A0, gavra_read_phy_reg_yoqz, 3 << 16 | 20, "w1.22=0x3 r1.20 "},
  };
  for (const Case &c : cases) {
    char lines[64];
    // "phy_id = 0x" plus eight hex digits and a newline needs 20 bytes, well inside the 64.
    std::snprintf(lines, sizeof lines, "phy_id = 0x%08X\n", c.id);
    auto board = PhyBoard(lines, c.read);
    ASSERT_TRUE(board->ok()) << board->error();
    // The type is set by hand because some routines branch on it; the gvra chooses the 29/30 debug
    // pair. Its revision is set to 0 here, whereas the power-down test below uses revision 1.
    board->hw->phy.type = gavra_get_phy_type_from_id(c.id);
    if (board->hw->phy.type == gavra_phy_gvra) board->hw->phy.revision = 0;
    uint16_t data = 0;
    EXPECT_EQ(c.read(board->hw.get(), c.argument, &data), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ(DescribeFrames(Frames(*board)), c.frames) << c.name;
  }
}

// An acquire routine that always fails, as if the semaphore were held elsewhere. It lets the tests
// check that a routine gives up before touching the bus.
int32_t Busy(gavra_hw *) { return GAVRA_ERR_SWFW_SYNC; }

// The locked yopa read is for a caller that holds the semaphore: it runs where the plain one
// cannot take it. The yoqz write selects its page before the register, as the read does.
TEST(GavraPhyAccessTest, LockedYopaReadAndYoqzWrite) {
  auto yopa = PhyBoard("phy_id = 0x02A80390\n", gavra_read_phy_reg_yopa);
  ASSERT_TRUE(yopa->ok()) << yopa->error();
  yopa->hw->phy.ops.acquire = Busy;
  uint16_t data = 0;
  // The plain read fails on the semaphore and puts nothing on the bus; the locked read never calls
  // acquire, so it goes through.
  EXPECT_EQ(gavra_read_phy_reg_yopa(yopa->hw.get(), 0x11B1, &data), GAVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(DescribeFrames(Frames(*yopa)), "");
  EXPECT_EQ(gavra_read_phy_reg_locked_yopa(yopa->hw.get(), 0x11B1, &data), GAVRA_SUCCESS);
  EXPECT_EQ(DescribeFrames(Frames(*yopa)), "w1.31=0x11B1 r1.17 ");

  auto yoqz = PhyBoard("phy_id = 0x015403A0\n", gavra_read_phy_reg_yoqz, gavra_write_phy_reg_yoqz);
  ASSERT_TRUE(yoqz->ok()) << yoqz->error();
  EXPECT_EQ(gavra_write_phy_reg_yoqz(yoqz->hw.get(), 3 << 16 | 20, 0xBEEF), GAVRA_SUCCESS);
  EXPECT_EQ(DescribeFrames(Frames(*yoqz)), "w1.22=0x3 w1.20=0xBEEF ");
  data = 0;
  EXPECT_EQ(gavra_read_phy_reg_yoqz(yoqz->hw.get(), 3 << 16 | 20, &data), GAVRA_SUCCESS);
  // Reading through the same page returns the value that was written, and the same register number
  // on page 0 reads something else.
  EXPECT_EQ(data, 0xBEEF);
  EXPECT_EQ(gavra_read_phy_reg_yoqz(yoqz->hw.get(), 20, &data), GAVRA_SUCCESS);
  EXPECT_NE(data, 0xBEEF) << "page 0's register 20 is another register";
}

TEST(GavraPhyAccessTest, WakeupWindowRoundTrip) {
  // Both the yoru and the yoxi pairs run against a yoru identifier, and they must produce the
  // identical wake-up frame sequence.
  for (auto pair : {std::make_pair(gavra_read_phy_reg_yoru, gavra_write_phy_reg_yoru),
                    std::make_pair(gavra_read_phy_reg_yoxi, gavra_write_phy_reg_yoxi)}) {
    auto board = PhyBoard("phy_id = 0x01410CB0\n", pair.first, pair.second);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    uint32_t argument = 800u << 5 | 1;  // wake-up register 1
    EXPECT_EQ(pair.second(hw, argument, 0xC0DE), GAVRA_SUCCESS);
    // The page register takes page << 5. The routine reads register 17 of page 769 (0x6020 = 769
    // << 5) and sets it to 0x4. It then selects page 800 (0x6400 = 800 << 5), writes the register
    // number 1 to 17 and the data to 18. Finally it returns to page 769 and writes 0 to 17.
    EXPECT_EQ(DescribeFrames(Frames(*board)),
              "w1.31=0x6020 r1.17 w1.17=0x4 w1.31=0x6400 w1.17=0x1 w1.18=0xC0DE w1.31=0x6020 w1.17=0x0 ");
    uint16_t data = 0;
    EXPECT_EQ(pair.first(hw, argument, &data), GAVRA_SUCCESS);
    EXPECT_EQ(data, 0xC0DEu);
    // The shared wake-up routine can also be called directly, with explicit flags, and succeeds on
    // the same argument.
    EXPECT_EQ(gavra_access_phy_wakeup_reg_yoru(hw, argument, &data, true, false), GAVRA_SUCCESS);
    // A null second argument is refused with GAVRA_ERR_PARAM by both the enable step and the
    // disable step.
    EXPECT_EQ(gavra_enable_phy_wakeup_reg_access_yoru(hw, nullptr), GAVRA_ERR_PARAM);
    EXPECT_EQ(gavra_disable_phy_wakeup_reg_access_yoru(hw, nullptr), GAVRA_ERR_PARAM);
  }
}

TEST(GavraPhyAccessTest, EarlyGvraPowerDownSetsTheDebugRegisterFirst) {
  auto board = PhyBoard("phy_id = 0x004DD041\n", gavra_read_phy_reg_yoxi, gavra_write_phy_reg_yoxi);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  hw->phy.type = gavra_phy_gvra;
  hw->phy.revision = 1;
  EXPECT_EQ(gavra_write_phy_reg_yoxi(hw, 0, 0x1940), GAVRA_SUCCESS);
  // Value 0x1940 includes the power-down bit 0x0800. For the revision 1 gvra, the write sets the
  // 29/30 debug pair to 0x3 and 0x7EFF before it writes register 0.
  EXPECT_EQ(DescribeFrames(Frames(*board)), "w2.29=0x3 w2.30=0x7EFF w2.0=0x1940 ");
}

TEST(GavraPhyAccessTest, LimitsAndEmptySemaphoreSlots) {
  auto board = PhyBoard("phy_id = 0x01410C50\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  board->TakeAccesses();
  uint8_t byte = 0;
  // The SFP image is 512 bytes (0x000–0x1FF), so offset 0x200 is refused in both directions.
  EXPECT_EQ(gavra_read_sfp_data_byte(hw, 0x200, &byte), GAVRA_ERR_PHY);
  EXPECT_EQ(gavra_write_sfp_data_byte(hw, 0x200, 1), GAVRA_ERR_PHY);
  hw->phy.addr = 0;
  // Bus address 0 is refused with GAVRA_ERR_CONFIG before I2CCMD is written, and the log names the
  // address.
  EXPECT_EQ(gavra_write_phy_reg_i2c(hw, 1, 0x1234), GAVRA_ERR_CONFIG);
  EXPECT_TRUE(board->TakeAccesses().empty()) << "I2CCMD untouched";
  EXPECT_NE(board->Log().find("gavra_write_phy_reg_i2c: PHY I2C Address 0 is out of range.\n"), std::string::npos);

  hw->phy.addr = 1;
  // With the acquire slot empty, these three reads report success without any bus cycle and
  // without writing the buffer.
  hw->phy.ops.acquire = nullptr;
  uint16_t data = 0x7777;
  EXPECT_EQ(gavra_read_phy_reg_m88(hw, 2, &data), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_read_sirl_reg_generic(hw, 2, &data), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_read_phy_reg_yopa(hw, 2, &data), GAVRA_SUCCESS);
  EXPECT_EQ(data, 0x7777u);
  EXPECT_TRUE(Frames(*board).empty());
}

TEST(GavraPhyResetTest, SoftwareAndHardwareResets) {
  auto board = PhyBoard("phy_id = 0x01410C50\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 4, 0x0061), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_phy_sw_reset_generic(hw), GAVRA_SUCCESS);
  uint16_t data = 0;
  EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 0, &data), GAVRA_SUCCESS);
  // 0x1140 is read back after the reset, showing that register 0 no longer holds the reset bit
  // that the routine set.
  EXPECT_EQ(data, 0x1140u) << "the reset bit cleared itself";
  EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 4, &data), GAVRA_SUCCESS);
  EXPECT_EQ(data, 0x0061u) << "an m88 software reset commits the advertisement written";

  hw->phy.ops.check_reset_block = gavra_check_reset_block_generic;
  hw->phy.ops.get_cfg_done = gavra_get_cfg_done_generic;
  // Two hold times, one long and one short, so the lower bound shows that the hold time itself is
  // honoured and does not merely fit inside the fixed 150 µs and 10 ms waits.
  for (uint32_t delay : {10000u, 100u}) {
    hw->phy.reset_delay_us = delay;
    // A non-zero value in register 20 before the reset shows whether the reset really restarted
    // the PHY, which is checked after it.
    EXPECT_EQ(gavra_write_phy_reg_mdic(hw, 20, 0x1234), GAVRA_SUCCESS);
    uint64_t resets = board->Counter("nic0.phy.resets");
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_phy_hw_reset_generic(hw), GAVRA_SUCCESS);
    uint64_t took = board->NowUs() - start;
    EXPECT_EQ(board->Counter("nic0.phy.resets"), resets + 1);
    EXPECT_GE(took, delay + 150 + 10000) << "held, settled, configuration done";
    EXPECT_LT(took, delay + 150 + 10000 + 1000);
    EXPECT_EQ(gavra_read_phy_reg_mdic(hw, 20, &data), GAVRA_SUCCESS);
    EXPECT_EQ(data, 0u) << "the PHY started afresh";
  }

  hw->phy.ops.acquire = Busy;
  // The hardware reset takes the semaphore and fails with its error when acquire fails.
  EXPECT_EQ(gavra_phy_hw_reset_generic(hw), GAVRA_ERR_SWFW_SYNC);

  board->SetBar0(GAVRA_MANC, 0x00040000);
  EXPECT_EQ(gavra_check_reset_block_generic(hw), GAVRA_BLK_PHY_RESET);
  board->TakeAccesses();
  // acquire is still the failing one here, yet the call succeeds. The reset-block check therefore
  // comes before the semaphore, and with MANC blocking the reset, CTRL is never written.
  EXPECT_EQ(gavra_phy_hw_reset_generic(hw), GAVRA_SUCCESS);
  for (const gavra_test::Access &a : board->TakeAccesses()) EXPECT_FALSE(a.write && a.offset == GAVRA_CTRL);
}

// An SFP module image outside the board's directory (the board reads it at power-on).
class SfpImage {
 public:
  // The file name carries the process id, so runs in parallel do not share an image.
  SfpImage() : path_(std::filesystem::temp_directory_path() / ("kiv-sfp-" + std::to_string(::getpid()) + ".bin")) {
    bytes.resize(512);
    // Each byte is i * 7 + 3 truncated to eight bits, so neighbours differ; for example, 0x10
    // gives 115 and 0x11 gives 122. A byte written to a neighbour is therefore detectable.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  // The image is removed when the object goes out of scope, so it must outlive every board that
  // reads it.
  ~SfpImage() { std::filesystem::remove(path_); }
  std::string Line() const { return "sfp_image = " + path_.string() + "\n"; }
  std::vector<uint8_t> bytes;

 private:
  std::filesystem::path path_;
};

TEST(GavraPhyAccessTest, SfpBytesAndThePhyBehindI2c) {
  SfpImage sfp;
  {
    auto board = PhyBoard(sfp.Line(), gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic, "server");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    uint8_t byte = 0;
    // 0x1FF is the last byte of the 512-byte image.
    EXPECT_EQ(gavra_read_sfp_data_byte(hw, 0x1FF, &byte), GAVRA_SUCCESS);
    EXPECT_EQ(byte, sfp.bytes[0x1FF]);
    EXPECT_EQ(gavra_write_sfp_data_byte(hw, 0x10, 0x5A), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_read_sfp_data_byte(hw, 0x10, &byte), GAVRA_SUCCESS);
    EXPECT_EQ(byte, 0x5Au);
    EXPECT_EQ(gavra_read_sfp_data_byte(hw, 0x11, &byte), GAVRA_SUCCESS);
    EXPECT_EQ(byte, sfp.bytes[0x11]) << "the byte beside it was written back as read";
  }
  // Declared outside the blocks so the failure cases below can reuse it as their output buffer.
  uint8_t byte = 0;
  {
    auto phy =
        PhyBoard("phy_id = 0x01410C50\nphy_on_i2c = 1\n", gavra_read_phy_reg_i2c, gavra_write_phy_reg_i2c, "server");
    ASSERT_TRUE(phy->ok()) << phy->error();
    // With the PHY on I2C, identification uses the I2C pair installed in the table and finds the
    // same identifier as over MDIO.
    EXPECT_EQ(gavra_get_phy_id(phy->hw.get()), GAVRA_SUCCESS);
    EXPECT_EQ(phy->hw->phy.id, 0x01410C50u);
    uint16_t data = 0;
    EXPECT_EQ(gavra_write_phy_reg_i2c(phy->hw.get(), 20, 0x1234), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_read_phy_reg_i2c(phy->hw.get(), 20, &data), GAVRA_SUCCESS);
    EXPECT_EQ(data, 0x1234u);
  }
  // One board at a time: each takes the adapter library's globals.
  // A module fitted but out of reach fails as an absent one does.
  const std::string fitted = sfp.Line();
  struct Case {
    std::string lines;
    uint32_t ctrl_ext;
    const char *text;
  } cases[] = {
      {"fault_i2c_never_ready = 1\n", kI2cOn, "gavra_read_sfp_data_byte: I2CCMD Read did not complete\n"},
      {"", kI2cOn, "gavra_read_sfp_data_byte: I2CCMD Error bit set\n"},
      {fitted, 0, "gavra_read_sfp_data_byte: I2CCMD Read did not complete\n"},       // I2C off
      {fitted, kI2cOn | kCageDown, "gavra_read_sfp_data_byte: I2CCMD Error bit set\n"},  // cage unpowered
  };
  for (const Case &c : cases) {
    auto failing = PhyBoard(c.lines, gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic, "flashless");
    ASSERT_TRUE(failing->ok()) << failing->error();
    // Overrides the kI2cOn value that PhyBoard set for the flashless personality, so the I2C-off
    // and cage-down cases take effect.
    failing->SetBar0(GAVRA_CTRL_EXT, c.ctrl_ext);
    EXPECT_EQ(gavra_read_sfp_data_byte(failing->hw.get(), 3, &byte), GAVRA_ERR_PHY) << c.text;
    EXPECT_EQ(gavra_write_sfp_data_byte(failing->hw.get(), 3, 1), GAVRA_ERR_PHY) << c.text;
    EXPECT_NE(failing->Log().find(c.text), std::string::npos) << c.text;
  }
}

TEST(GavraPhyAccessTest, SerialInterconnectRoundTrip) {
  auto board = PhyBoard("", gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic, "chipset_lan");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_write_sirl_reg(hw, 3, 0xABCD), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_write_sirl_reg_locked(hw, 4, 0x1111), GAVRA_SUCCESS);
  uint16_t data = 0;
  // 35 & 0x1F = 3, so this reads the register written as 3.
  EXPECT_EQ(gavra_read_sirl_reg(hw, 35, &data), GAVRA_SUCCESS) << "the register number is masked to 5 bits";
  EXPECT_EQ(data, 0xABCDu);
  EXPECT_EQ(gavra_read_sirl_reg_locked(hw, 4, &data), GAVRA_SUCCESS);
  EXPECT_EQ(data, 0x1111u);
  hw->phy.ops.acquire = Busy;
  // The plain serial-interconnect read takes the semaphore and fails with its error; the locked
  // variants used above do not take it.
  EXPECT_EQ(gavra_read_sirl_reg(hw, 3, &data), GAVRA_ERR_SWFW_SYNC);
}

TEST(GavraPhyAccessTest, MphyAccessOpensWhenNeededAndEndsDisabled) {
  {
    auto board = PhyBoard("mphy = 1\n", gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic, "chipset_lan");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(gavra_write_phy_reg_mphy(hw, 0x1234, 0xCAFEF00D), GAVRA_SUCCESS);
    // The mask keeps the low 16 bits and the top two bits of the control register; after the write
    // only the disable-access value remains there.
    EXPECT_EQ(board->Bar0(GAVRA_MPHY_ADDR_CTRL) & 0xC000FFFF, GAVRA_MPHY_DIS_ACCESS);
    // Access is enabled by hand before the read, and the read must still leave access disabled
    // afterwards.
    board->SetBar0(GAVRA_MPHY_ADDR_CTRL, GAVRA_MPHY_ENABLE_ACCESS);
    uint32_t data = 0;
    EXPECT_EQ(gavra_read_phy_reg_mphy(hw, 0x1234, &data), GAVRA_SUCCESS) << "enabled at first";
    EXPECT_EQ(data, 0xCAFEF00Du);
    EXPECT_EQ(board->Bar0(GAVRA_MPHY_ADDR_CTRL) & 0xC000FFFF, GAVRA_MPHY_DIS_ACCESS);
  }
  auto busy =
      PhyBoard("mphy = 1\nfault_mphy_busy = 1\n", gavra_read_phy_reg_mdic, gavra_write_phy_reg_mdic, "chipset_lan");
  ASSERT_TRUE(busy->ok()) << busy->error();
  uint32_t data = 0x5555;
  EXPECT_EQ(gavra_read_phy_reg_mphy(busy->hw.get(), 1, &data), GAVRA_ERR_PHY);
  // The busy fault makes the read fail with GAVRA_ERR_PHY and leaves the buffer unchanged.
  EXPECT_EQ(data, 0x5555u);
  EXPECT_FALSE(gavra_is_mphy_ready(busy->hw.get()));
  EXPECT_NE(busy->Log().find("gavra_is_mphy_ready: ERROR READING mPHY control register, phy is busy.\n"),
            std::string::npos);
}

// This counter is global, so each test that uses CountingWrite resets it first.
int32_t g_script_writes = 0;
int32_t CountingWrite(gavra_hw *hw, uint32_t offset, uint16_t data) {
  ++g_script_writes;
  // Forwards to the real yopa write so the frames still reach the bus; only the reported result is
  // a failure.
  gavra_write_phy_reg_yopa(hw, offset, data);
  return GAVRA_ERR_PHY;  // the script goes on regardless
}

TEST(GavraPhyResetTest, YopaThreeScriptWritesItsThirtyTwoValues) {
  auto board = PhyBoard("phy_id = 0x02A80390\n", gavra_read_phy_reg_yopa, CountingWrite);
  ASSERT_TRUE(board->ok()) << board->error();
  g_script_writes = 0;
  // The script still returns success even though every write reports GAVRA_ERR_PHY.
  EXPECT_EQ(gavra_phy_init_script_yopa3(board->hw.get()), GAVRA_SUCCESS);
  EXPECT_EQ(g_script_writes, 32);
  std::vector<sim::MdioFrame> frames = Frames(*board);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(DescribeFrames(frames, frames.size() - 2), "w1.20=0x45 w1.0=0x1340 ");
  // Each frame description is 13 characters, so 26 characters cover the first two frames.
  EXPECT_EQ(DescribeFrames(frames, 0).substr(0, 26), "w1.31=0x2F5B w1.27=0x9018 ");
  EXPECT_NE(board->Log().find("gavra_phy_init_script_yopa3: Running YOPA 3 PHY init script\n"), std::string::npos);
}

}  // namespace
