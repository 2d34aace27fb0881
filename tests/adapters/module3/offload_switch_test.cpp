// The 10 GbE module's offload switch on a simulated controller: the HLREG0 bits and the
// segmentation register set-up it owns, the refusal of IPsec beside Maclok, the five-tuple
// filters programmed around a reset, what switching off leaves, and a set with its top bit.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "src/devicegen_i.h"
#include "src/handle_settings.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr uint32_t kHlreg0 = 0x4240, kSettleNs = 100000000;
constexpr uint32_t kInitializationFailed = 0xC86A8001u;

void Open(ModuleBoard &b) {
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
}

TEST(XarnOffloadSwitchTest, SwitchingOnSetsTheHlreg0BitsAndGivesTheMacTime) {
  struct Case {
    const char *name;
    const char *personality;
    uint16_t device;
    uint32_t mask, hlreg0, waits;
  } cases[] = {
      {"IP checksum", "xvbe", 0x10F8, 0x1, 0x1, 1},
      {"TCP and UDP checksums", "xvbe", 0x10F8, 0xC, 0x1, 1},
      {"SCTP CRC", "xvbe", 0x10F8, 0x200000, 0x1, 1},
      {"offload parameter: padding too", "xvbe", 0x10F8, 0x2000, 0x401, 1},
      {"both", "xvbe", 0x10F8, 0x2001, 0x401, 2},
      {"FCoE CRC on a later family", "xvdo", 0x1528, 0x800000, 0x1, 1},
      {"FCoE CRC on the first generation", "xvam", 0x10C6, 0x800000, 0, 0},
      {"traffic-class mode", "xvam", 0x10C6, 0x100000, 0, 0},
      {"receive checksums", "xvbe", 0x10F8, 0xF0, 0, 0},
  };
  // One board a family; each case starts from nothing enabled and HLREG0 clear.
  for (const char *personality : {"xvbe", "xvdo", "xvam"}) {
    const Case *first = nullptr;
    for (const Case &c : cases)
      if (std::string(c.personality) == personality && first == nullptr) first = &c;
    ModuleBoard b(Board(personality, first->device, "revision_id = 1\n"));
    Open(b);
    for (const Case &c : cases) {
      if (std::string(c.personality) != personality) continue;
      SCOPED_TRACE(c.name);
      b.handle->EnabledOffloads = 0;
      b.SetBar0(kHlreg0, 0);
      const uint64_t start = b.board.machine().clock().NowNs();
      // The slot itself: the first generation does not offer FCoE CRC, yet the switch answers for it.
      EXPECT_EQ(_AdlXarnSetOffloadMode(b.handle, c.mask), ADL_SUCCESS);
      EXPECT_EQ(b.Bar0(kHlreg0), c.hlreg0);
      const uint64_t waited = b.board.machine().clock().NowNs() - start;
      EXPECT_GE(waited, uint64_t{kSettleNs} * c.waits);
      EXPECT_LT(waited, uint64_t{kSettleNs} * (c.waits + 1));
    }
  }
}

TEST(XarnOffloadSwitchTest, SegmentationHasItsRegisterSetUpAboveTheFirstGeneration) {
  struct Register {
    uint32_t offset, before, after;
  } registers[] = {
      {0x0900, 0x0, 0x80},       {0x12000, 0x6, 0x5},  {kHlreg0, 0x0, 0x2},
      {0x2100, 0x2, 0x02000002}, {0x2F00, 0xA0, 0x20}, {0x5480, 0x1, 0x111},
  };
  {
    ModuleBoard b(Board("xvbe", 0x10F8));
    Open(b);
    for (const Register &r : registers) b.SetBar0(r.offset, r.before);
    ASSERT_EQ(AdlSetOffloadMode(b.handle, ADL_XARN_OFFLOAD_SEGMENTATION), ADL_SUCCESS);
    for (const Register &r : registers) EXPECT_EQ(b.Bar0(r.offset), r.after) << std::hex << r.offset;
    EXPECT_EQ(AdlGetEnabledOffloads(b.handle), ADL_XARN_OFFLOAD_SEGMENTATION);
    // Switching it off leaves every register as the set-up made it.
    ASSERT_EQ(AdlSetOffloadMode(b.handle, 0), ADL_SUCCESS);
    for (const Register &r : registers) EXPECT_EQ(b.Bar0(r.offset), r.after) << std::hex << r.offset;
  }
  // One board at a time: a board owns the library's globals while it lives.
  ModuleBoard first(Board("xvam", 0x10C6, "revision_id = 1\n"));
  Open(first);
  first.SetBar0(0x2F00, 0xA0);
  EXPECT_EQ(_AdlXarnSetOffloadMode(first.handle, ADL_XARN_OFFLOAD_SEGMENTATION), ADL_SUCCESS);
  EXPECT_EQ(first.Bar0(0x2F00), 0xA0u) << "no set-up on the first generation";
}

TEST(XarnOffloadSwitchTest, IpsecBesideMaclokIsRefusedAndNothingCountsAsEnabled) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  EXPECT_EQ(AdlSetOffloadMode(b.handle, ADL_XARN_OFFLOAD_MACLOK | ADL_XARN_OFFLOAD_IPSEC), kInitializationFailed);
  EXPECT_EQ(AdlGetEnabledOffloads(b.handle), 0u);
  EXPECT_NE(AdlSetOffloadMode(b.handle, ADL_XARN_OFFLOAD_IPSEC), kInitializationFailed) << "IPsec alone is not refused";
}

TEST(XarnOffloadSwitchTest, FiveTupleFiltersAreProgrammedAroundOneReset) {
  struct Case {
    const char *name;
    uint32_t enabled, mask, resets;
  } cases[] = {
      {"server filters on", 0, ADL_XARN_OFFLOAD_TUPLE_FILTERS_SERVER, 1},
      {"filters on", 0, ADL_XARN_OFFLOAD_TUPLE_FILTERS, 1},
      {"both on: one reset", 0, ADL_XARN_OFFLOAD_TUPLE_FILTERS | ADL_XARN_OFFLOAD_TUPLE_FILTERS_SERVER, 1},
      {"already on", ADL_XARN_OFFLOAD_TUPLE_FILTERS, ADL_XARN_OFFLOAD_TUPLE_FILTERS, 0},
      {"switched off", ADL_XARN_OFFLOAD_TUPLE_FILTERS, 0, 0},
  };
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  // What one adapter reset shows on the controller: its link and device resets.
  auto resets = [&b] { return b.Counter("nic0.link.resets") + b.Counter("nic0.mac.resets"); };
  uint64_t before = resets();
  ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);
  const uint64_t one_reset = resets() - before;
  ASSERT_GT(one_reset, 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    b.handle->EnabledOffloads = c.enabled;
    before = resets();
    (void)_AdlXarnSetOffloadMode(b.handle, c.mask);
    EXPECT_EQ(resets() - before, one_reset * c.resets);
  }
}

// After a full open the switch runs the feature set-ups themselves: receive-side scaling fills
// its table and turns the hash on, the time unit gets its increment and PTP filter; switching them
// off takes scaling out of the receive control and leaves the offloads off.
TEST(XarnOffloadSwitchTest, TheSwitchRunsTheScalingAndTimeSetUps) {
  constexpr uint32_t kReta = 0x5C00, kMrqc = 0x5818, kIncrement = 0x8C14, kPtpFilter = 0x5128;
  constexpr uint32_t kMask = ADL_XARN_OFFLOAD_RSS | ADL_XARN_OFFLOAD_TIME_SYNC;
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_FULL), ADL_SUCCESS);
  b.handle->EnabledOffloads = 0;
  ASSERT_EQ(AdlSetOffloadMode(b.handle, kMask), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kReta), 0x03020100u);
  EXPECT_EQ(b.Bar0(kMrqc) & 0xFu, 0x1u);
  EXPECT_EQ(b.Bar0(kIncrement), 0x01F42400u);
  EXPECT_EQ(b.Bar0(kPtpFilter), 0xC00088F7u);
  EXPECT_EQ(AdlGetEnabledOffloads(b.handle) & kMask, kMask);

  ASSERT_EQ(AdlSetOffloadMode(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kMrqc), 0u);
  EXPECT_EQ(AdlGetEnabledOffloads(b.handle) & kMask, 0u);
}

TEST(XarnOffloadSwitchTest, ASetWithItsTopBitIsLeftAloneWhole) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  Open(b);
  b.SetBar0(kHlreg0, 0);
  EXPECT_EQ(_AdlXarnSetOffloadMode(b.handle, 0x80002001u), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kHlreg0), 0u) << "the switch-on set counts as negative";
  b.handle->EnabledOffloads = 0x80002001u;
  EXPECT_EQ(_AdlXarnSetOffloadMode(b.handle, 0), ADL_SUCCESS) << "so does the switch-off set";
}

}  // namespace
