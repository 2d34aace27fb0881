// External and PHY loopback on the integrated-copper family's PHY: the external loopback applied
// through the link settings sets the PHY's loopback bit and the PHY reports the loopback state,
// the loopback read finds it, and leaving it hands the PHY back to auto-negotiation; the PHY
// loopback sets and clears the PCS's loopback bit. A link reset on this family does not
// identify the PHY, so the test fills in the PHY and semaphore slots as an identified copper PHY
// leaves them.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_phy.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr uint32_t kPhyAddress = 1, kCopperPhy = 3;

uint32_t CopperMedia(xarn_hw *) { return XARN_MEDIA_TYPE_COPPER; }

// Opens the port and fills in the PHY and semaphore slots an identified copper PHY leaves.
void OpenWithCopperPhy(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  xarn_hw *hw = b.Hw();
  hw->mac.ops.acquire_swfw_sync = xarn_acquire_swfw_sync;
  hw->mac.ops.release_swfw_sync = xarn_release_swfw_sync;
  hw->mac.ops.get_media_type = CopperMedia;
  hw->phy.ops.read_reg = xarn_read_phy_reg_generic;
  hw->phy.ops.write_reg = xarn_write_phy_reg_generic;
  hw->phy.type = kCopperPhy;
  hw->phy.addr = kPhyAddress;
  hw->phy.id = 0x03A29410;
}

uint16_t Phy(ModuleBoard &b, uint32_t device, uint32_t reg) {
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegister16Ex(b.handle, device, reg, &value), ADL_SUCCESS);
  return value;
}

TEST(XarnCopperLoopbackTest, ExternalLoopbackOnTheCopperPhy) {
  ModuleBoard b(Board("xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A29410\n"));
  ASSERT_NO_FATAL_FAILURE(OpenWithCopperPhy(b));
  AdlLinkSettings settings = b.handle->LinkSettings;
  settings.LoopbackMode = ADL_XARN_LOOPBACK_EXTERNAL;
  AdlLinkState state{};
  ASSERT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Setting external loopback for copper\n"));
  EXPECT_TRUE(b.Logged("External loopback mode  established.\n"));
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_EXTERNAL) << "read back from the PHY";
  EXPECT_EQ(state.MediaType, ADL_XARN_MEDIA_COPPER);
  EXPECT_EQ(Phy(b, 1, 0xE400) & 0x8000, 0x8000);

  settings.LoopbackMode = ADL_XARN_LOOPBACK_NONE;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("PHY state  moved to autonegotiation.\n"));
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_NONE);
  EXPECT_EQ(Phy(b, 1, 0xE400) & 0x8000, 0);
}

// The PHY loopback turns the frames in the PHY's 10 Gb/s PCS, with the MAC's link forced up; leaving
// it clears both again.
TEST(XarnCopperLoopbackTest, PhyLoopbackInThePcs) {
  constexpr uint32_t kPcsDevice = 3, kPcsLoopback = 0x4000, kMacControl = 0x4330, kForceLinkUp = 0x1;
  ModuleBoard b(Board("xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A29410\n"));
  ASSERT_NO_FATAL_FAILURE(OpenWithCopperPhy(b));
  AdlLinkSettings settings = b.handle->LinkSettings;
  settings.LoopbackMode = ADL_XARN_LOOPBACK_PHY;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Applied PHY loopback mode.\n"));
  EXPECT_EQ(Phy(b, kPcsDevice, 0) & kPcsLoopback, kPcsLoopback);
  EXPECT_EQ(b.Bar0(kMacControl) & kForceLinkUp, kForceLinkUp);
  EXPECT_EQ(b.Block()->LoopbackMode, ADL_XARN_LOOPBACK_PHY);

  settings.LoopbackMode = ADL_XARN_LOOPBACK_NONE;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Cleared PHY loopback mode.\n"));
  EXPECT_EQ(Phy(b, kPcsDevice, 0) & kPcsLoopback, 0);
  EXPECT_EQ(b.Bar0(kMacControl) & kForceLinkUp, 0u);
  EXPECT_EQ(b.Block()->LoopbackMode, ADL_XARN_LOOPBACK_NONE);
}

}  // namespace
