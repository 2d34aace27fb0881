// The 10 GbE module's link on a backplane port of the second generation: the supported speeds, a
// link reset that negotiates 10 Gb/s and the state it leaves, a forced speed the port lacks, MAC
// loopback entered and left through the link settings, an external loopback an earlier run left on
// an optical port, the pause time of a queue pair, and LED 2.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"
#include "tests/support/sfp_image.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr uint32_t kLinkControl = 0x42A0, kLinkModeMask = 0xE000, kMacCoreControl = 0x4240, kMacLoopback = 0x8000;
constexpr uint32_t kLinkModeNegotiating = 0xC000;  // L = 6
constexpr uint32_t kLinkWaitMs = 10;

// A backplane port (media SerDes) whose link control negotiates 10 and 1 Gb/s with a partner
// offering both (advertisement bits 31 and 30), coming up 5 ms after an attempt.
std::string BackplaneBoard() { return Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0xA0\nautoneg_ms = 5\n"); }

AdlLinkSettings Settings(uint8_t autoneg, uint32_t advertised, uint32_t forced, uint32_t loopback) {
  AdlLinkSettings s{};
  s.Size = 28;
  s.AutoNegEnabled = autoneg;
  s.AutoNegAdvertisedSpeedDuplex = advertised;
  s.ForcedSpeedDuplex = forced;
  s.LoopbackMode = loopback;
  return s;
}

TEST(XarnLinkTest, ALinkResetNegotiatesTenGigabits) {
  ModuleBoard b(BackplaneBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint32_t speeds = 0;
  ASSERT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);
  EXPECT_EQ(speeds, 0xA0u);
  AdlLinkSettings settings = Settings(1, 0x80, 0xFFFF, 0);
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_TRUE(b.Logged("Calling xarn_setup_link\n"));
  AdlOsDelayMilliseconds(kLinkWaitMs);
  AdlLinkState state{};
  ASSERT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.Size, 28u);
  EXPECT_EQ(state.LinkEstablished, 1u);
  EXPECT_EQ(state.MediaPresent, 1u);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(state.MediaType, ADL_XARN_MEDIA_SERDES);
  EXPECT_EQ(state.LoopbackMode, 0u);
}

TEST(XarnLinkTest, SpeedChecksOfTheLinkReset) {
  struct Case {
    const char *name;
    AdlLinkSettings settings;
    AdlStatus status;
    bool setup;
  };
  const Case cases[] = {
      {"forced 100 Mb/s the port lacks", Settings(0, 0xFFFF, 0x08, 0), ADL_INVALID_PARAMETER, false},
      {"advertising what the port lacks", Settings(1, 0x88, 0xFFFF, 0), ADL_INVALID_PARAMETER, false},
      {"an empty advertisement passes", Settings(1, 0, 0xFFFF, 0), ADL_SUCCESS, true},
      {"forced 1 Gb/s", Settings(0, 0xFFFF, 0x20, 0), ADL_SUCCESS, true},
      {"a loopback skips the check", Settings(0, 0xFFFF, 0x08, 1), ADL_SUCCESS, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(BackplaneBoard());
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    AdlLinkSettings settings = c.settings;
    AdlLinkState state{};
    EXPECT_EQ(AdlResetLink(b.handle, &settings, &state), c.status);
    EXPECT_EQ(b.Logged("Calling xarn_setup_link\n"), c.setup);
    EXPECT_EQ(state.Size, 28u) << "the state is filled either way";
    EXPECT_EQ(b.handle->LinkSettings.ForcedSpeedDuplex, c.settings.ForcedSpeedDuplex) << "the settings are kept";
  }
}

TEST(XarnLinkTest, MacLoopbackIsAppliedAndReverted) {
  ModuleBoard b(BackplaneBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);  // the controller's reset keeps the link control
  ASSERT_EQ(b.Bar0(kLinkControl) & kLinkModeMask, kLinkModeNegotiating);
  AdlLinkSettings settings = Settings(1, 0xA0, 0xFFFF, ADL_XARN_LOOPBACK_MAC);
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMacCoreControl) & kMacLoopback, kMacLoopback);
  EXPECT_EQ(b.Bar0(kLinkControl) & kLinkModeMask, 1u << 13) << "L = 1";
  EXPECT_EQ(b.Block()->LoopbackMode, ADL_XARN_LOOPBACK_MAC);
  AdlLinkState state{};
  ASSERT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_MAC);

  settings.LoopbackMode = ADL_XARN_LOOPBACK_NONE;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMacCoreControl) & kMacLoopback, 0u);
  EXPECT_EQ(b.Bar0(kLinkControl) & kLinkModeMask, kLinkModeNegotiating) << "L back to 6";
  EXPECT_EQ(b.Block()->LoopbackMode, ADL_XARN_LOOPBACK_NONE);
  EXPECT_TRUE(b.Logged("Cleared MAC loopback mode.\n"));
}

// The second family's pipeline reset writes the controller state's copy of the link control back;
// every loopback entered or left must leave that copy and the register naming the same link mode.
TEST(XarnLinkTest, EachLoopbackKeepsItsLinkModeThroughThePipelineReset) {
  struct Step {
    uint32_t loopback;
    uint32_t mode;      // L, bits 13-15 of the link control afterwards
    uint32_t recorded;  // the module's loopback mode afterwards
  };
  // A backplane port has no external loopback: leaving the transceiver loopback for it still
  // puts the saved mode back.
  const Step steps[] = {
      {ADL_XARN_LOOPBACK_TRANSCEIVER, 3, ADL_XARN_LOOPBACK_TRANSCEIVER},
      {ADL_XARN_LOOPBACK_MAC, 1, ADL_XARN_LOOPBACK_MAC},
      {ADL_XARN_LOOPBACK_TRANSCEIVER, 3, ADL_XARN_LOOPBACK_TRANSCEIVER},
      {ADL_XARN_LOOPBACK_EXTERNAL, 6, ADL_XARN_LOOPBACK_NONE},
      {ADL_XARN_LOOPBACK_TRANSCEIVER, 3, ADL_XARN_LOOPBACK_TRANSCEIVER},
      {ADL_XARN_LOOPBACK_NONE, 6, ADL_XARN_LOOPBACK_NONE},
      {ADL_XARN_LOOPBACK_MAC, 1, ADL_XARN_LOOPBACK_MAC},
      {ADL_XARN_LOOPBACK_NONE, 6, ADL_XARN_LOOPBACK_NONE},
  };
  ModuleBoard b(BackplaneBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  uint32_t before = ADL_XARN_LOOPBACK_NONE;
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(s.loopback));
    AdlLinkSettings settings = Settings(1, 0xA0, 0xFFFF, s.loopback);
    (void)AdlResetLink(b.handle, &settings, nullptr);
    EXPECT_EQ((b.Bar0(kLinkControl) & kLinkModeMask) >> 13, s.mode);
    EXPECT_EQ(b.Hw()->mac.cached_link_control & kLinkModeMask, b.Bar0(kLinkControl) & kLinkModeMask)
        << "the copy the next pipeline reset writes back";
    EXPECT_EQ(b.Block()->LoopbackMode, s.recorded);
    before = s.loopback;
  }
}

// An SFP+ port over SFI (link mode 10 Gb/s serial, serial medium SFI) that an earlier run left in
// external loopback, as its analog registers show it: the link state reports it, and a link reset
// without loopback writes the default analog settings back, after which none is reported.
TEST(XarnLinkTest, AnOpticalPortLeftInExternalLoopbackGetsItsAnalogDefaultsBack) {
  sfp_test::SfpFields fields;
  fields.comp_10g = sfp_test::kSr;
  fields.company = sfp_test::kOwnCompany;
  const sfp_test::SfpImage module(fields);
  ModuleBoard b(Board("xvbe", 0x10FB, "sfp_image = " + module.path() + "\nautoc = 0x6000\nautoc2 = 0x20000\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  auto analog = [&](uint32_t reg) {
    uint8_t value = 0;
    EXPECT_EQ(_AdlXarnReadAnalogRegisterDirect(b.handle, reg, &value), ADL_SUCCESS);
    return value;
  };
  ASSERT_EQ(_AdlXarnWriteAnalogRegisterDirect(b.handle, 1, 7), ADL_SUCCESS);  // page 7
  ASSERT_EQ(_AdlXarnWriteAnalogRegisterDirect(b.handle, 3, 0x40), ADL_SUCCESS);
  AdlLinkState state{};
  ASSERT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_EXTERNAL);

  AdlLinkSettings settings = Settings(1, 0x80, 0xFFFF, ADL_XARN_LOOPBACK_NONE);
  (void)AdlResetLink(b.handle, &settings, &state);
  EXPECT_TRUE(b.Logged("Applying default analog settings\n"));
  EXPECT_TRUE(b.Logged("Cleared external loopback mode.\n"));
  const struct {
    uint32_t reg;
    uint8_t value;
  } defaults[] = {{121, 52}, {130, 24}, {3, 192}, {59, 160}, {2, 136}, {32, 144}, {41, 152}};
  for (const auto &d : defaults) EXPECT_EQ(analog(d.reg), d.value) << d.reg;
  EXPECT_EQ(state.LoopbackMode, ADL_XARN_LOOPBACK_NONE);
  EXPECT_EQ(b.Block()->LoopbackMode, ADL_XARN_LOOPBACK_NONE);
}

TEST(XarnLinkTest, ThePauseTimeOfAQueueIsItsHalfOfTheRegister) {
  ModuleBoard b(BackplaneBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(0x3204, 0x11112222u);
  b.Block()->CurrentTransmitQueue = 3;
  ASSERT_EQ(b.handle->Operations.SetFlowControlPauseTime(b.handle, 0xABCD), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(0x3204), 0xABCD2222u) << "queue 3 owns bits 16-31 of 0x3204";
  b.Block()->CurrentTransmitQueue = 2;
  uint32_t pause = 0;
  ASSERT_EQ(b.handle->Operations.GetFlowControlPauseTime(b.handle, &pause), ADL_SUCCESS);
  EXPECT_EQ(pause, 0x2222u);
  EXPECT_EQ(b.handle->Operations.GetFlowControlPauseTime(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

TEST(XarnLinkTest, TheAdapterLedIsLedTwo) {
  ModuleBoard b(BackplaneBoard());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlSetAdapterLed(b.handle, 1), ADL_SUCCESS);
  const uint32_t on = b.Bar0(0x200);
  ASSERT_EQ(AdlSetAdapterLed(b.handle, 0), ADL_SUCCESS);
  const uint32_t off = b.Bar0(0x200);
  EXPECT_NE(on & 0x00FF0000u, off & 0x00FF0000u) << "LED 2's byte of the LED control";
  EXPECT_EQ(on & 0xFF00FFFFu, off & 0xFF00FFFFu) << "the other LEDs are left alone";
}

}  // namespace
