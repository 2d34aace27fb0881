// External loopback on the integrated-copper family's PHY: applied through the link settings it
// sets the PHY's loopback bit and the PHY reports the loopback state, the loopback read finds it,
// and leaving it hands the PHY back to auto-negotiation. A link reset on this family does not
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

TEST(XarnCopperLoopbackTest, ExternalLoopbackOnTheCopperPhy) {
  ModuleBoard b(Board("xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A29410\n"));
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

  AdlLinkSettings settings = b.handle->LinkSettings;
  settings.LoopbackMode = ADL_XARN_LOOPBACK_EXTERNAL;
  AdlLinkState state{};
  ASSERT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Setting external loopback for copper\n"));
  EXPECT_TRUE(b.Logged("External loopback mode  established.\n"));
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_EXTERNAL) << "read back from the PHY";
  EXPECT_EQ(state.MediaType, ADL_XARN_MEDIA_COPPER);
  uint16_t control = 0;
  ASSERT_EQ(AdlReadPhyRegister16Ex(b.handle, 1, 0xE400, &control), ADL_SUCCESS);
  EXPECT_EQ(control & 0x8000, 0x8000);

  settings.LoopbackMode = ADL_XARN_LOOPBACK_NONE;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, &state), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("PHY state  moved to autonegotiation.\n"));
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_NONE);
  ASSERT_EQ(AdlReadPhyRegister16Ex(b.handle, 1, 0xE400, &control), ADL_SUCCESS);
  EXPECT_EQ(control & 0x8000, 0);
}

}  // namespace
