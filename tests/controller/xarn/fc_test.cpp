// Flow control: the pause resolution of both partners' advertisements (IEEE 802.3 Annex 28B) as
// one table, and the advertisement the set-up writes for each requested mode and medium.
#include <gtest/gtest.h>

#include <cstring>

#include "controller/xarn/xarn_fc.h"
#include "tests/controller/xarn/xvbe_board.h"

namespace {

using namespace xarn_test;

TEST(XarnFcTest, ResolutionFollowsAnnex28B) {
  constexpr uint32_t S = 0x1, A = 0x2;  // symmetric and asymmetric, on both sides
  struct Case {
    uint32_t local, partner, requested;
    uint32_t current;
  } cases[] = {
      {S, S, xarn_fc_full, xarn_fc_full},
      {S | A, S | A, xarn_fc_full, xarn_fc_full},
      {S, S | A, xarn_fc_rx_pause, xarn_fc_rx_pause},
      {S | A, S, xarn_fc_tx_pause, xarn_fc_rx_pause},  // symmetric both ways, not asked for full
      {A, S | A, xarn_fc_full, xarn_fc_tx_pause},
      {A, S, xarn_fc_full, xarn_fc_none},
      {A, A, xarn_fc_full, xarn_fc_none},
      {S | A, A, xarn_fc_full, xarn_fc_rx_pause},
      {S, A, xarn_fc_full, xarn_fc_none},
      {0x4, S, xarn_fc_full, xarn_fc_none},  // other bits only
  };
  for (const Case &c : cases) {
    xarn_hw hw;
    std::memset(&hw, 0, sizeof(hw));
    hw.fc.requested_mode = c.requested;
    hw.fc.current_mode = 0xFF;
    EXPECT_EQ(xarn_negotiate_fc(&hw, c.local, c.partner, S, A, S, A), XARN_SUCCESS);
    EXPECT_EQ(hw.fc.current_mode, c.current) << c.local << " " << c.partner << " " << c.requested;
  }
  xarn_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.fc.current_mode = 0xFF;
  EXPECT_EQ(xarn_negotiate_fc(&hw, 0, S, S, A, S, A), XARN_ERR_FC_NOT_NEGOTIATED);
  EXPECT_EQ(xarn_negotiate_fc(&hw, S, 0, S, A, S, A), XARN_ERR_FC_NOT_NEGOTIATED);
  EXPECT_EQ(hw.fc.current_mode, 0xFFu) << "nothing resolved";
}

TEST(XarnFcTest, SetUpAdvertisesTheRequestedMode) {
  struct Case {
    uint32_t requested;
    bool strict;
    uint16_t device;
    int32_t status;
    uint32_t pcs_advertisement, autoc_pause;
  } cases[] = {
      // The other bits of both registers stay as they were.
      {xarn_fc_default, false, 0x10F8, XARN_SUCCESS, 0x1FF, 0x3F000000},
      {xarn_fc_none, false, 0x10F8, XARN_SUCCESS, 0x07F, 0x0F000000},
      {xarn_fc_rx_pause, false, 0x10F8, XARN_SUCCESS, 0x1FF, 0x3F000000},
      {xarn_fc_tx_pause, false, 0x10F8, XARN_SUCCESS, 0x17F, 0x2F000000},
      {xarn_fc_rx_pause, true, 0x10F8, XARN_ERR_INVALID_LINK_SETTINGS, 0x0FF, 0x0F000000},
      {5, false, 0x10F8, XARN_ERR_CONFIG, 0x0FF, 0x0F000000},
      // Fiber: only the 1 Gb/s advertisement is edited; link control keeps its pause bits.
      {xarn_fc_tx_pause, false, 0x10FB, XARN_SUCCESS, 0x17F, 0x10000000},
  };
  for (const Case &c : cases) {
    XvbeOptions o;
    o.device_id = c.device;
    auto b = XvbeBoard(o);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->phy.media_type = xarn_get_media_type(hw);
    hw->fc.requested_mode = c.requested;
    hw->fc.strict_ieee = c.strict;
    b->SetBar0(XARN_PCS1GANA, 0x0FF);
    b->SetBar0(XARN_PCS1GLCTL, XARN_PCS1GLCTL_AN_1G_TIMEOUT_EN);
    b->SetBar0(XARN_AUTOC, c.device == 0x10FB ? 0x1000C000 : 0x0F00C000);
    EXPECT_EQ(xarn_setup_fc(hw), c.status) << c.requested << " " << std::hex << c.device;
    EXPECT_EQ(b->Bar0(XARN_PCS1GANA), c.pcs_advertisement) << c.requested << " " << std::hex << c.device;
    EXPECT_EQ(b->Bar0(XARN_AUTOC) & 0x3F000000u, c.autoc_pause) << c.requested << " " << std::hex << c.device;
    if (c.requested == xarn_fc_default) {
      EXPECT_EQ(hw->fc.requested_mode, xarn_fc_full);
    }
  }
}

TEST(XarnFcTest, StrictIeeeTurnsTheOneGigabitTimeoutOff) {
  for (bool strict : {false, true}) {
    auto b = XvbeBoard();
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    hw->phy.media_type = XARN_MEDIA_TYPE_BACKPLANE;
    hw->fc.requested_mode = xarn_fc_full;
    hw->fc.strict_ieee = strict;
    b->SetBar0(XARN_PCS1GLCTL, XARN_PCS1GLCTL_AN_1G_TIMEOUT_EN | 0x1);
    EXPECT_EQ(xarn_setup_fc(hw), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_PCS1GLCTL), strict ? 0x1u : XARN_PCS1GLCTL_AN_1G_TIMEOUT_EN | 0x1u);
  }
}

TEST(XarnFcTest, WaterMarksAreCheckedAgainstTheCurrentModeBeforeAnyWrite) {
  auto b = XvbeBoard();
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  hw->fc.pause_time = 0x10;
  hw->fc.current_mode = xarn_fc_full;
  hw->fc.high_water[3] = 20;
  hw->fc.low_water[3] = 20;
  b->TakeAccesses();
  EXPECT_EQ(xarn_fc_enable(hw), XARN_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(b->Logged("xarn_fc_enable_generic: Invalid water mark configuration\n"));
  EXPECT_TRUE(b->Writes().empty());
  // Receive-only pause sends no pause frames: the same marks are not looked at.
  hw->fc.current_mode = xarn_fc_rx_pause;
  hw->fc.requested_mode = xarn_fc_rx_pause;
  EXPECT_EQ(xarn_fc_enable(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_FCRTL(3)), 0u);
  EXPECT_EQ(b->Bar0(XARN_FCRTV), 0x8u);
  // Pause time 1: both halves of each timer, and a refresh of 0.
  hw->fc.pause_time = 1;
  EXPECT_EQ(xarn_fc_enable(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_FCTTV(3)), 0x00010001u);
  EXPECT_EQ(b->Bar0(XARN_FCRTV), 0u);
}

}  // namespace
