// The server controllers' PHY set-up on the simulated copper PHY: the routines each identifier
// gets, energy-efficient Ethernet through the clause 45 registers, and the smaller PHY routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_gvni_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_xmdio.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// eeprom: the 64 NVM words (none: erased).
std::unique_ptr<GavraBoard> PhyBoard(uint32_t phy_id, uint16_t device_id, const std::string &lines = "",
                                     const std::vector<uint16_t> &eeprom = {}) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", phy_id);
  auto board = std::make_unique<GavraBoard>(
      gavra_test::NicBoard("server", "eeprom_words = 64\nphy_id = " + std::string(id) + "\n" + lines), eeprom);
  EXPECT_TRUE(board->ok()) << board->error();
  if (board->ok()) {
    gavra_hw *hw = board->hw.get();
    hw->device_id = device_id;
    EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
  }
  return board;
}

struct PhyCase {
  const char *name;
  uint32_t id;
  int32_t status;
  uint32_t type;
  int32_t (*cable_length)(gavra_hw *);
};
void PrintTo(const PhyCase &c, std::ostream *out) { *out << c.name; }

class GvniPhyTableTest : public testing::TestWithParam<PhyCase> {};

TEST_P(GvniPhyTableTest, IdentifierPicksTheRoutines) {
  const PhyCase &c = GetParam();
  auto board = PhyBoard(c.id, 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(gavra_init_phy_params(hw), c.status);
  EXPECT_EQ(hw->phy.id, c.id);
  EXPECT_EQ(hw->phy.type, c.type);
  EXPECT_EQ(hw->phy.addr, 1u);
  if (c.cable_length) {
    EXPECT_EQ(hw->phy.ops.get_cable_length, c.cable_length);
  }
  EXPECT_EQ(hw->phy.ops.read_reg, gavra_read_phy_reg_gvti);
  // Every PHY access gave the port's resource back.
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Phys, GvniPhyTableTest,
    testing::Values(PhyCase{"m88_first_generation", 0x01410CC0, 0, gavra_phy_m88, gavra_get_cable_length_m88},
                    PhyCase{"m88_second_generation", 0x01410EA0, 0, gavra_phy_m88, gavra_get_cable_length_m88_gen2},
                    PhyCase{"gvqu", 0x015403A0, 0, gavra_phy_gvti, gavra_get_cable_length_gvqu},
                    PhyCase{"unknown", 0x01410E00, GAVRA_ERR_PHY, gavra_phy_undefined, nullptr}),
    [](const testing::TestParamInfo<PhyCase> &info) { return std::string(info.param.name); });

TEST(GvniPhyTest, EnergyEfficientEthernetThroughClause45) {
  auto board = PhyBoard(0x01410EA0, 0x1F40);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_set_eee_gvbu(hw), GAVRA_SUCCESS);
  uint16_t advertised = 0;
  ASSERT_EQ(gavra_read_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN, &advertised), GAVRA_SUCCESS);
  EXPECT_EQ(advertised & 0x6, 0x6);
  bool lpi = true;
  ASSERT_EQ(gavra_get_eee_status_gvbu(hw, &lpi), GAVRA_SUCCESS);
  EXPECT_FALSE(lpi);  // no link yet

  gavra_gvni_data(hw)->eee_off = true;
  ASSERT_EQ(gavra_set_eee_gvbu(hw), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_read_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN, &advertised), GAVRA_SUCCESS);
  EXPECT_EQ(advertised & 0x6, 0);
}

TEST(GvniPhyTest, EeeRegistersOfGvbo) {
  auto board = PhyBoard(0x01410EA0, 0x1521);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_set_eee_gvbo(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_IPCNFG), 0xCu);
  EXPECT_EQ(board->Bar0(GAVRA_EEER), 0x70000u);
  gavra_gvni_data(hw)->eee_off = true;
  ASSERT_EQ(gavra_set_eee_gvbo(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_IPCNFG), 0u);
  EXPECT_EQ(board->Bar0(GAVRA_EEER), 0u);
}

TEST(GvniPhyTest, SgmiiRegisterNumbersStopAt255) {
  auto board = PhyBoard(0x01410EA0, 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  uint16_t value = 0;
  EXPECT_EQ(gavra_read_phy_reg_sgmii_gvni(hw, 256, &value), GAVRA_ERR_PARAM);
  EXPECT_EQ(gavra_write_phy_reg_sgmii_gvni(hw, 256, 0), GAVRA_ERR_PARAM);
  EXPECT_NE(board->Log().find("gavra_read_phy_reg_sgmii_gvni: PHY Address 256 is out of range"), std::string::npos);
}

TEST(GvniPhyTest, LedDefaultByMedia) {
  auto board = PhyBoard(0x01410EA0, 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  uint16_t led = 0;
  // The board's erased EEPROM holds 0xFFFF in word 4.
  EXPECT_EQ(gavra_valid_led_default_gvni(hw, &led), GAVRA_SUCCESS);
  EXPECT_EQ(led, 0x8911);
  hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
  EXPECT_EQ(gavra_valid_led_default_gvni(hw, &led), GAVRA_SUCCESS);
  EXPECT_EQ(led, 0x1118);
}

TEST(GvniPhyTest, LowPowerLinkUpOfGvti) {
  auto board = PhyBoard(0x015403A0, 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  hw->phy.veloshift = 1;
  EXPECT_EQ(gavra_set_d0_lplu_state_gvti(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_PHPM) & 0x3, 0x2u);
  EXPECT_EQ(gavra_set_d0_lplu_state_gvti(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_PHPM) & 0x3, 0x1u);
  hw->phy.autoneg_advertised = 0x0B;  // not one of the speed sets that allow it
  EXPECT_EQ(gavra_set_d3_lplu_state_gvti(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_PHPM) & 0x4, 0u);
  hw->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(gavra_set_d3_lplu_state_gvti(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_PHPM) & 0x5, 0x4u);
}

// Behind SGMII without the external MDIO bus the PHY is searched over the I2C port at addresses
// 1 to 7, after the media detection's SFP read failed on the empty cage: each address that does not
// answer is logged, the first that answers the expected vendor is the PHY's, and a PHY of another
// vendor is no PHY at all.
TEST(GvniPhyTest, SgmiiPhySearchOverI2cFindsThePhysAddress) {
  struct Case {
    const char *name;
    const char *lines;
    uint32_t phy_id;
    uint32_t answers;  // the address where a PHY answers on the I2C port, 0 none
    int32_t status;
    uint32_t addr;
  } cases[] = {
      {"address 1", "phy_on_i2c = 1\nphy_addr = 1\n", 0x01410CD0, 1, GAVRA_SUCCESS, 1},
      {"address 3", "phy_on_i2c = 1\nphy_addr = 3\n", 0x01410CD0, 3, GAVRA_SUCCESS, 3},
      {"address 7", "phy_on_i2c = 1\nphy_addr = 7\n", 0x01410CD0, 7, GAVRA_SUCCESS, 7},
      {"none", "phy_on_i2c = 0\n", 0x01410CD0, 0, GAVRA_ERR_PHY, 0},
      {"another vendor", "phy_on_i2c = 1\nphy_addr = 1\n", 0x02A80390, 1, GAVRA_ERR_PHY, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // NVM words 0: the NVM does not put the SGMII PHY on the external MDIO bus.
    auto board = PhyBoard(c.phy_id, 0x1509, std::string("link_mode = 2\nsgmii_mdio = 0\n") + c.lines,
                          std::vector<uint16_t>(64, 0));
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    ASSERT_TRUE(gavra_is_sgmii_gvni(hw));
    ASSERT_NE(board->Log().find("gavra_set_sfp_media_type_gvni"), std::string::npos) << "the SFP was read first";
    EXPECT_EQ(gavra_init_phy_params(hw), c.status);
    EXPECT_EQ(hw->phy.addr, c.addr);
    EXPECT_EQ(hw->phy.ops.read_reg, gavra_read_phy_reg_sgmii_gvni);
    if (c.status == GAVRA_SUCCESS) {
      EXPECT_EQ(hw->phy.id, c.phy_id);
      EXPECT_EQ(hw->phy.type, gavra_phy_m88);
    }
    // What the search met at each address it tried: all seven unless it found the PHY.
    const std::string log = board->Log();
    const uint32_t last = c.status == GAVRA_SUCCESS ? c.addr : 7;
    for (uint32_t addr = 1; addr <= 8; ++addr) {
      char line[80];
      if (addr == c.answers)
        std::snprintf(line, sizeof line, "Vendor ID 0x%08X read at address %u\n", c.phy_id >> 16, addr);
      else
        std::snprintf(line, sizeof line, "PHY address %u was unreadable\n", addr);
      EXPECT_EQ(log.find(line) != std::string::npos, addr <= last) << line;
    }
  }
}

// Behind SGMII the PHY reset is a register write: the module's PHY is put into SGMII mode and
// then reset by its control register.
TEST(GvniPhyTest, SgmiiPhyResetIsASoftReset) {
  auto board = PhyBoard(0x01410EA0, 0x1509, "link_mode = 2\nsgmii_mdio = 1\n");
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_TRUE(gavra_is_sgmii_gvni(hw));
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->phy.ops.hw_reset, gavra_phy_hw_reset_sgmii_gvni);
  size_t first = gavra_test::PhyFrames(*board).size();
  EXPECT_EQ(gavra_phy_hw_reset(hw), GAVRA_SUCCESS);
  std::string frames = gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first);
  EXPECT_EQ(frames.substr(0, 21), "w1.27=0x8084 r1.0 w1.") << frames;
  uint16_t control = 0;
  ASSERT_EQ(hw->phy.ops.read_reg(hw, 0, &control), GAVRA_SUCCESS);
  EXPECT_EQ(control & 0x8000, 0) << "the reset bit cleared itself";
  EXPECT_NE(board->Log().find("gavra_phy_hw_reset_sgmii_gvni: Soft resetting SGMII attached PHY...\n"),
            std::string::npos);
}

// The low-power link-up in D0 of the third yopa PHY: register 25 bit 1, with the speed
// downshift of register 16 bit 7 off while it is on and as asked once it is off.
TEST(GvniPhyTest, LowPowerLinkUpInD0OfYopa3) {
  auto board = PhyBoard(0x02A80390, 0x10A7);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.type, gavra_phy_yopa_3);
  auto reg = [&](uint32_t r) {
    uint16_t value = 0;
    EXPECT_EQ(hw->phy.ops.read_reg(hw, r, &value), GAVRA_SUCCESS);
    return value;
  };
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 16, 0x0080), GAVRA_SUCCESS);
  struct Case {
    bool active;
    uint32_t veloshift;
    uint16_t reg25_bit1, reg16_bit7;
  } cases[] = {{true, GAVRA_VELOSHIFT_ON, 0x2, 0}, {false, GAVRA_VELOSHIFT_ON, 0, 0x80},
               {true, GAVRA_VELOSHIFT_ON, 0x2, 0}, {false, GAVRA_VELOSHIFT_LEAVE, 0, 0}, {false, GAVRA_VELOSHIFT_OFF, 0, 0}};
  for (const Case &c : cases) {
    hw->phy.veloshift = c.veloshift;
    EXPECT_EQ(gavra_set_d0_lplu_state(hw, c.active), GAVRA_SUCCESS);
    EXPECT_EQ(reg(25) & 0x2, c.reg25_bit1) << c.active << c.veloshift;
    EXPECT_EQ(reg(16) & 0x80, c.reg16_bit7) << c.active << c.veloshift;
  }
}

// A port configuration (register 16) that cannot be read is not written back from a guess: the
// low-power link-up in D0 answers the read's failure with register 25 already set as asked and
// register 16 left alone, whether it was turning the speed downshift off or on.
TEST(GvniPhyTest, LowPowerLinkUpInD0LeavesAnUnreadablePortConfiguration) {
  struct Case {
    const char *name;
    bool active;
    const char *frames;  // the PHY frames of the call, each register above 15 behind its page select
  } cases[] = {
      {"active", true, "w1.31=0x19 r1.25 w1.31=0x19 w1.25=0x2 w1.31=0x10 r1.16 "},
      {"inactive with the downshift on", false, "w1.31=0x19 r1.25 w1.31=0x19 w1.25=0x0 w1.31=0x10 r1.16 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = PhyBoard(0x02A80390, 0x10A7, "fault_mdic_read_error = 0x10000\n");
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.ops.set_d0_lplu_state, gavra_set_d0_lplu_state_gvni);
    hw->phy.veloshift = GAVRA_VELOSHIFT_ON;
    const size_t first = gavra_test::PhyFrames(*board).size();
    EXPECT_EQ(gavra_set_d0_lplu_state(hw, c.active), GAVRA_ERR_PHY);
    EXPECT_EQ(gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first), c.frames);
  }
}

// The copper PHY powers down unless the firmware's manageability traffic needs it or the
// firmware blocks PHY resets.
TEST(GvniPhyTest, PowerDownLeavesThePhyToTheFirmwareWhenItNeedsIt) {
  struct Case {
    const char *name;
    const char *lines;
    bool down;
  } cases[] = {
      {"no manageability", "", true},
      {"manageability passes through", "manc = 0x20000\nfw_mode = 2\n", false},
      {"PHY resets blocked", "manc = 0x40000\n", false},
  };
  for (const Case &c : cases) {
    auto board = PhyBoard(0x01410EA0, 0x1509, c.lines);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS) << c.name;
    gavra_power_down_phy(hw);
    uint16_t control = 0;
    ASSERT_EQ(hw->phy.ops.read_reg(hw, 0, &control), GAVRA_SUCCESS) << c.name;
    EXPECT_EQ((control & 0x0800) != 0, c.down) << c.name;
  }
}

// A PHY that swaps between its copper and fiber sides by itself gets the link check that reads
// both sides' status and remembers the side that last showed link; while that side stays the
// same, the usual check runs on its page (page 0 when neither side has link), so it finds the
// active side's link.
TEST(GvniPhyTest, MediaSwapCheckFollowsTheSideWithLink) {
  struct Case {
    const char *name;
    const char *lines;
    bool swaps;
    uint8_t port;
    const char *usual;  // the frames of the usual check, after the walk over both sides
    bool link;
  } cases[] = {
      {"fiber side", "media_swap_mode = 3\nfiber_side_link = 1\nlink_partner = 0\n", true, GAVRA_ACTIVE_PORT_FIBER,
       "r1.1 r1.1 ", true},
      {"copper side", "media_swap_mode = 2\n", true, GAVRA_ACTIVE_PORT_COPPER, "w1.22=0x0 r1.1 r1.1 ", true},
      {"neither side", "media_swap_mode = 2\nlink_partner = 0\n", true, 0, "w1.22=0x0 r1.1 r1.1 ", false},
      {"copper only", "media_swap_mode = 0\n", false, 0, "", false},
  };
  const std::string walk = "w1.22=0x0 r1.1 w1.22=0x1 r1.1 ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = PhyBoard(0x01410C90, 0x1509, c.lines);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
    if (!c.swaps) {
      EXPECT_EQ(hw->mac.ops.check_for_link, gavra_check_for_link_gvni);
      continue;
    }
    ASSERT_EQ(hw->mac.ops.check_for_link, gavra_check_for_link_media_swap);
    AdlOsDelayMilliseconds(1100);  // the copper side's negotiation
    hw->mac.link_check_pending = true;
    size_t first = gavra_test::PhyFrames(*board).size();
    EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
    std::string frames = gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first);
    EXPECT_EQ(gavra_gvni_data(hw)->active_port, c.port);
    EXPECT_EQ(gavra_gvni_data(hw)->port_changed, c.port != 0);
    if (c.port != 0) {
      EXPECT_EQ(frames, walk) << "a changed side is reported, not checked";
      EXPECT_TRUE(hw->mac.link_check_pending);
      // The same side again: the usual link check follows the walk.
      gavra_gvni_data(hw)->port_changed = false;
      first = gavra_test::PhyFrames(*board).size();
      EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
      frames = gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first);
      EXPECT_FALSE(gavra_gvni_data(hw)->port_changed);
    }
    const std::string usual = walk + c.usual;
    EXPECT_EQ(frames.substr(0, usual.size()), usual) << frames;
    EXPECT_EQ(hw->mac.link_check_pending, !c.link) << "the active side's link is seen";
    uint16_t page = 0xFFFF;
    ASSERT_EQ(hw->phy.ops.read_reg(hw, 22, &page), GAVRA_SUCCESS);
    EXPECT_EQ(page, c.port == GAVRA_ACTIVE_PORT_FIBER ? 1 : 0) << "the PHY stays on the active side's page";
  }
}

// The PHY's extended-management registers: the address through register 16, the data through 17.
TEST(GvniPhyTest, EmiRegisterThroughTheAddressAndDataPorts) {
  auto board = PhyBoard(0x015403A0, 0x1509);
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(gavra_init_phy_params(hw), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 17, 0xABCD), GAVRA_SUCCESS);
  size_t first = gavra_test::PhyFrames(*board).size();
  uint16_t data = 0;
  EXPECT_EQ(gavra_read_emi_reg(hw, 0x0412, &data), GAVRA_SUCCESS);
  EXPECT_EQ(data, 0xABCD);
  EXPECT_EQ(gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first), "w1.16=0x412 r1.17 ");
  EXPECT_EQ(__gavra_access_emi_reg(hw, 0x0413, &data, false), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_test::DescribeFrames(gavra_test::PhyFrames(*board), first + 2), "w1.16=0x413 w1.17=0xABCD ");
}

}  // namespace
