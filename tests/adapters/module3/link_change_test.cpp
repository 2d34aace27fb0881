// The 10 GbE module noticing the link: a multispeed fiber port without link renegotiates from
// scratch inside the link-state read, other ports do not; and link-change detection from the
// interrupt cause (read clears it) or, on a multispeed fiber port, from the pin and link bits.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "platform/adl_memory.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr char kResetLinkEntry[] = "Entering AdlXarnResetLink ....\n";
constexpr uint32_t kPinControl = 0x20, kPinZero = 0x1;
constexpr uint32_t kLinkWaitMs = 10;

// A fiber port of the rate-select device (a multispeed fiber) and a backplane port, both without
// a cable, and the backplane port with a partner.
std::string FiberWithoutCable() { return Board("xvbe", 0x155D, "autoc = 0x6000\npartner_speeds = 0\n"); }
std::string BackplaneWithoutCable() { return Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0\n"); }
std::string Backplane() { return Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0x80\nautoneg_ms = 5\n"); }

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(XarnLinkChangeTest, AMultispeedFiberWithoutLinkResetsTheLinkInsideTheStateRead) {
  struct Case {
    const char *name;
    std::string board;
    size_t resets;
  } cases[] = {
      {"multispeed fiber", FiberWithoutCable(), 1},
      {"backplane", BackplaneWithoutCable(), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(c.board);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    const size_t before = Count(b.Log(), kResetLinkEntry);
    AdlLinkState state{};
    ASSERT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
    const std::string log = b.Log();
    EXPECT_EQ(Count(log, kResetLinkEntry) - before, c.resets);
    if (c.resets != 0) {
      EXPECT_NE(log.find("Calling xarn_setup_link\n", log.rfind(kResetLinkEntry)), std::string::npos);
    }
    EXPECT_EQ(state.LinkEstablished, 0u);
    EXPECT_EQ(state.LinkSpeedDuplex, 0u);
  }
}

TEST(XarnLinkChangeTest, TheInterruptCauseReportsALinkThatCameUpOnce) {
  ModuleBoard b(Backplane());
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "no link yet, none before";
  AdlLinkSettings settings = b.handle->LinkSettings;
  ASSERT_EQ(AdlResetLink(b.handle, &settings, nullptr), ADL_SUCCESS);
  AdlOsDelayMilliseconds(kLinkWaitMs);
  EXPECT_TRUE(AdlHasLinkStatusChanged(b.handle)) << "the link came up";
  EXPECT_FALSE(AdlHasLinkStatusChanged(b.handle)) << "the read cleared the cause";
}

TEST(XarnLinkChangeTest, AMultispeedFiberReadsThePinAndTheLinkBit) {
  struct Case {
    const char *name;
    std::string board;
    bool pin_zero;
    bool changed;
  } cases[] = {
      {"multispeed fiber, pin 0 clear, no link", FiberWithoutCable(), false, true},
      {"multispeed fiber, pin 0 set", FiberWithoutCable(), true, false},
      {"backplane, no link", BackplaneWithoutCable(), false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(c.board);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    AdlLinkState state{};
    ASSERT_EQ(AdlGetLinkState(b.handle, &state), ADL_SUCCESS);
    (void)AdlHasLinkStatusChanged(b.handle);  // whatever the link state read left in the cause
    b.SetBar0(kPinControl, (b.Bar0(kPinControl) & ~kPinZero) | (c.pin_zero ? kPinZero : 0));
    EXPECT_EQ(AdlHasLinkStatusChanged(b.handle), c.changed);
  }
}

}  // namespace
