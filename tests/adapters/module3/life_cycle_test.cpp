// The life cycle of a 10 GbE handle: a start runs the hardware start once, a stop sets the
// controller's stopped flag again, a reset leaves the adapter started with queue 0, split modes 0
// and the default link settings, the PHY reset maps the controller code's answer, and a release
// of a full open takes the driver-loaded bit back.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr uint32_t kCtrlExt = 0x00018, kDriverLoaded = 0x10000000u;

TEST(XarnLifeCycleTest, StartOnceThenStop) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_TRUE(b.Hw()->adapter_stopped);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_FALSE(b.Hw()->adapter_stopped);
  EXPECT_TRUE(b.Logged("Skipping TX/RX register setup.\n"));
  const uint64_t reads = b.Counter("nic0.reg.read"), writes = b.Counter("nic0.reg.write");
  EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.reg.read"), reads) << "a started adapter is not touched";
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);
  EXPECT_EQ(AdlStopAdapter(b.handle), ADL_SUCCESS);
  EXPECT_TRUE(b.Hw()->adapter_stopped);
}

TEST(XarnLifeCycleTest, AFullStartSetsUpTheRingsAndTheReleaseTakesTheDriverLoadedBitBack) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrlExt) & kDriverLoaded, kDriverLoaded);
  EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Setup tx and rx defaults\n"));
  ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kCtrlExt) & kDriverLoaded, 0u) << "the release takes the driver-loaded bit back";
}

TEST(XarnLifeCycleTest, AResetLeavesTheAdapterStartedWithItsDefaults) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ADL_XARN_ADAPTER_INTERFACE *block = b.Block();
  block->CurrentTransmitQueue = 5;
  block->CurrentReceiveQueue = 6;
  block->TransmitSplitMode = 1;
  block->ReceiveSplitMode = 2;
  block->ReceivePacketBufferSize = 0x1000;
  b.handle->EnabledOffloads = 0xFFFF;
  b.handle->LinkSettings.LoopbackMode = 1;
  const AdlLinkSettings defaults = [&] {
    AdlLinkSettings s{};
    _AdlXarnGetDefaultLinkSettings(b.handle, &s);
    return s;
  }();
  const uint64_t resets = b.Counter("nic0.link.resets");
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  // The module's own link reset below the integrated-copper family, then the controller's reset.
  EXPECT_EQ(b.Counter("nic0.link.resets") - resets, 2u);
  EXPECT_FALSE(b.Hw()->adapter_stopped) << "the reset ends with a start";
  EXPECT_FALSE(b.Hw()->phy.reset_despite_overtemp);
  EXPECT_EQ(block->CurrentTransmitQueue, 0u);
  EXPECT_EQ(block->CurrentReceiveQueue, 0u);
  EXPECT_EQ(block->TransmitSplitMode, 0u);
  EXPECT_EQ(block->ReceiveSplitMode, 0u);
  EXPECT_EQ(block->ReceivePacketBufferSize, 0x80000u);
  EXPECT_EQ(b.handle->EnabledOffloads, 0x50u);
  EXPECT_EQ(b.handle->LinkSettings.LoopbackMode, 0u);
  EXPECT_EQ(b.handle->LinkSettings.AutoNegEnabled, defaults.AutoNegEnabled);
  EXPECT_EQ(b.handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, defaults.AutoNegAdvertisedSpeedDuplex);
  EXPECT_EQ(b.handle->LinkSettings.ForcedSpeedDuplex, defaults.ForcedSpeedDuplex);
}

TEST(XarnLifeCycleTest, TheResetGivesUpOnTheLinkResetAfterTenPolls) {
  struct Case {
    int stuck;
    size_t reads;  // of register 0 before the controller's reset: the first, then the polls
  };
  for (const Case &c : {Case{0, 2}, Case{1, 11}}) {
    SCOPED_TRACE(c.stuck);
    ModuleBoard b(Board("xvbe", 0x10F8, "fault_link_reset_stuck = " + std::to_string(c.stuck) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    const size_t before = b.Log().size();
    EXPECT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS) << "the reset goes on";
    const std::string log = b.Log().substr(before);
    const std::string ours = log.substr(0, log.find("Entering xarn_reset_hw"));
    size_t reads = 0;
    for (size_t at = ours.find("Read MAC Register offset 0x00000000 "); at != std::string::npos;
         at = ours.find("Read MAC Register offset 0x00000000 ", at + 1))
      ++reads;
    EXPECT_EQ(reads, c.reads);
    EXPECT_FALSE(b.Hw()->adapter_stopped);
  }
}

// The controller's PHY reset, played by the test: what it answers and whether it ran with the
// over-temperature guard lifted.
int32_t g_phy_answer = 0;
bool g_guard_lifted = false;
int32_t FakePhyReset(xarn_hw *hw) {
  g_guard_lifted = hw->phy.reset_despite_overtemp;
  return g_phy_answer;
}

TEST(XarnLifeCycleTest, ThePhyResetMapsTheControllersAnswer) {
  struct Case {
    int32_t answer;
    AdlStatus status;
  };
  const Case cases[] = {{XARN_SUCCESS, ADL_SUCCESS}, {XARN_NOT_IMPLEMENTED, 0xC86A0003u}, {XARN_ERR_PHY, 0xC86A2005u}};
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  xarn_hw *hw = b.Hw();
  hw->phy.type = 1;
  hw->phy.ops.reset = FakePhyReset;
  for (const Case &c : cases) {
    g_phy_answer = c.answer;
    g_guard_lifted = false;
    EXPECT_EQ(AdlResetPhy(b.handle), c.status) << c.answer;
    EXPECT_TRUE(g_guard_lifted);
    EXPECT_FALSE(hw->phy.reset_despite_overtemp);
  }
  EXPECT_TRUE(b.Logged("Calling into shared code to reset the PHY\n"));
}

}  // namespace
