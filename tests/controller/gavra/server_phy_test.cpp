// The server controllers' PHY set-up on the simulated copper PHY: the routines each identifier
// gets, energy-efficient Ethernet through the clause 45 registers, and the smaller PHY routines.
#include <gtest/gtest.h>

#include <string>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_gvni_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_xmdio.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

std::unique_ptr<GavraBoard> PhyBoard(uint32_t phy_id, uint16_t device_id, const std::string &lines = "") {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", phy_id);
  auto board = std::make_unique<GavraBoard>(
      gavra_test::NicBoard("server", "eeprom_words = 64\nphy_id = " + std::string(id) + "\n" + lines));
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

}  // namespace
