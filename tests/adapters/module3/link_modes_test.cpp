// Link modes of the 10 GbE module's first two families on simulated controllers: the supported
// lists, each mode set and read back through the two link-control registers, the registers'
// decoding, selection from the saved copies with the pipeline reset, and an unknown code refused.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module3/xarn_i.h"
#include "src/link_modes.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

// BAR0 offsets of the two link-control registers that every test below reads and writes directly
// on the simulated board.
constexpr uint32_t kLinkControl = 0x42A0, kLinkControl2 = 0x42A8;
// The link mode field L sits in bits 13-15 and the restart bit in bit 12 of the first register;
// the serial field S sits in bits 16-17 of the second.
constexpr uint32_t kModeMask = 0xE000, kRestart = 0x1000, kSerialMask = 0x30000;
// Status returned by the supported-modes query on a family that has no link modes.
constexpr uint32_t kNotSupported = 0xC86A2026u;

// Second-generation backplane port and first-generation port.
std::string SecondFamily(const std::string &keys = "") { return Board("xvbe", 0x10F8, keys); }
// The caller's keys are appended after the revision line, so a key given here follows it in the
// board text.
std::string FirstFamily(const std::string &keys = "") { return Board("xvam", 0x10C6, "revision_id = 2\n" + keys); }

// The helper returns a value, so it uses EXPECT rather than ASSERT; when the board text fails to
// load, Open is skipped but the board is still returned.
std::unique_ptr<ModuleBoard> Opened(const std::string &text) {
  auto b = std::make_unique<ModuleBoard>(text);
  EXPECT_TRUE(b->ok()) << b->error();
  if (b->ok()) {
    EXPECT_EQ(b->Open(0), ADL_SUCCESS);
  }
  return b;
}

// The count goes in as the room, 32 slots, and comes back as the number written; the resize then
// trims the unused slots. For example, the second family's 15 codes shrink the vector from 32 to
// 15, and an unsupported family's count of 0 leaves it empty.
std::vector<uint32_t> Supported(AdlAdapterHandle *handle, AdlStatus *status) {
  std::vector<uint32_t> codes(32, 0xFFFFFFFF);
  uint32_t count = static_cast<uint32_t>(codes.size());
  *status = handle->Operations.GetSupportedLinkModes(handle, codes.data(), &count);
  codes.resize(count);
  return codes;
}

TEST(XarnLinkModesTest, EachFamilyListsItsModesInOrder) {
  AdlStatus status = 0;
  {
    auto b = Opened(SecondFamily());
    EXPECT_EQ(Supported(b->handle, &status),
              (std::vector<uint32_t>{6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12}));
    EXPECT_EQ(status, ADL_SUCCESS);
    EXPECT_STREQ(AdlGetLinkModeName(8), nullptr) << "only the listed codes were named";
    EXPECT_STREQ(AdlGetLinkModeName(17), "KR 10gb Serial No Backplane AN");
    // Through the library: the count must match the caller's room exactly.
    uint32_t codes[15] = {}, count = 15;
    // Room for exactly 15 codes, the length of the second family's list.
    EXPECT_EQ(AdlGetSupportedLinkModes(b->handle, codes, &count), ADL_SUCCESS);
    EXPECT_EQ(codes[14], 12u);
  }
  {
    auto b = Opened(FirstFamily());
    EXPECT_EQ(Supported(b->handle, &status), (std::vector<uint32_t>{6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(status, ADL_SUCCESS);
    EXPECT_STREQ(AdlGetLinkModeName(9), "KX/KX4 1g/10g with Clause 37 1gb AN ") << "with its trailing blank";
  }
  {
    auto b = Opened(Board("xvdo", 0x1528));
    EXPECT_EQ(Supported(b->handle, &status), std::vector<uint32_t>{});
    EXPECT_EQ(status, kNotSupported);
    // On the 0x1528 board both link-mode entry points are left null.
    EXPECT_EQ(b->handle->Operations.SetLinkMode, nullptr) << "no link modes from the copper family up";
    EXPECT_EQ(b->handle->Operations.GetLinkMode, nullptr);
  }
}

// Every supported mode set through the library reads back from the registers.
TEST(XarnLinkModesTest, EverySupportedModeSetReadsBack) {
  // Each iteration opens a fresh board, so one family's writes never carry into the other's
  // checks.
  for (const std::string &text : {SecondFamily("autoc = 0xC000C000\npartner_speeds = 0xA0\n"), FirstFamily()}) {
    auto b = Opened(text);
    AdlStatus status = 0;
    const std::vector<uint32_t> codes = Supported(b->handle, &status);
    ASSERT_EQ(status, ADL_SUCCESS);
    for (uint32_t code : codes) {
      SCOPED_TRACE(code);
      ASSERT_EQ(AdlSetLinkMode(b->handle, code), ADL_SUCCESS);
      EXPECT_EQ(b->handle->Operations.GetLinkMode(b->handle), code);
      EXPECT_EQ(AdlGetLinkMode(b->handle), code);
      EXPECT_EQ(b->Bar0(kLinkControl) & kRestart, kRestart) << "negotiation restarted";
    }
  }
}

TEST(XarnLinkModesTest, ModeSeventeenOnTheSecondFamilyGoesThroughThePipelineReset) {
  auto b = Opened(SecondFamily("autoc = 0xC000C000\nautoc2 = 0x00020004\n"));
  xarn_hw *hw = b->Hw();
  ASSERT_EQ(b->handle->Operations.SetLinkMode(b->handle, 17), ADL_SUCCESS);
  const uint32_t control = b->Bar0(kLinkControl), control2 = b->Bar0(kLinkControl2);
  EXPECT_EQ(control & kModeMask, 3u << 13);
  EXPECT_EQ(control & kRestart, kRestart);
  EXPECT_EQ(control & ~(kModeMask | kRestart), 0xC0000000u) << "the other fields kept";
  EXPECT_EQ(control2 & kSerialMask, 0u);
  EXPECT_EQ(control2 & 0xFFFF, 4u);
  EXPECT_TRUE(hw->mac.link_settings_saved);
  // The saved copy holds the written value without the restart bit.
  EXPECT_EQ(hw->mac.saved_link_control, control & ~kRestart);
  EXPECT_EQ(hw->mac.saved_link_control2, control2);
  EXPECT_TRUE(b->Logged("Entering xarn_reset_pipeline_xvbe"));
  EXPECT_EQ(b->handle->Operations.GetLinkMode(b->handle), 17u);

  // The next selection starts from the saved copies, not from what the registers hold now.
  b->SetBar0(kLinkControl, 0x0000E0A5);
  b->SetBar0(kLinkControl2, 0x00000000);
  ASSERT_EQ(b->handle->Operations.SetLinkMode(b->handle, 16), ADL_SUCCESS);
  EXPECT_EQ(b->Bar0(kLinkControl), 0xC0000000u | 3u << 13 | kRestart);
  EXPECT_EQ(b->Bar0(kLinkControl2), 0x00020004u);
}

// The selection stands even when the negotiation never shows progress after the pipeline reset:
// the mode is in the registers, and the reset's failure is only traced.
TEST(XarnLinkModesTest, AStuckPipelineResetLeavesTheModeSelected) {
  // The fault key keeps the negotiation from ever showing progress after the pipeline reset.
  auto b = Opened(SecondFamily("autoc = 0xC000C000\nfault_pipeline_stuck = 1\n"));
  ASSERT_EQ(b->handle->Operations.SetLinkMode(b->handle, 18), ADL_SUCCESS);
  EXPECT_TRUE(b->Logged("xarn_reset_pipeline_xvbe: auto negotiation not completed"));
  EXPECT_EQ(b->handle->Operations.GetLinkMode(b->handle), 18u);
}

// autoc2 starts with S = 3. Its unchanged value after mode 8 shows that the second register was
// not written.
TEST(XarnLinkModesTest, TheFirstFamilyWritesOnlyItsFirstRegister) {
  auto b = Opened(FirstFamily("autoc2 = 0x00030000\n"));
  ASSERT_EQ(b->handle->Operations.SetLinkMode(b->handle, 8), ADL_SUCCESS);
  // With no autoc key, the register's other bits start at zero, so it holds only L = 4, M at bit
  // 9, P at bit 7 and restart. This matches code 8's row in the decoding table.
  EXPECT_EQ(b->Bar0(kLinkControl), 4u << 13 | kRestart | 1u << 9 | 1u << 7);
  EXPECT_EQ(b->Bar0(kLinkControl2), 0x00030000u);
  EXPECT_FALSE(b->Logged("Entering xarn_reset_pipeline_xvbe"));
}

TEST(XarnLinkModesTest, AnUnknownCodeIsRefusedBeforeAnyWrite) {
  auto b = Opened(SecondFamily("autoc = 0xC000C000\n"));
  const xarn_mac_info saved = b->Hw()->mac;
  // 5 lies just below the lowest listed code (6) and 26 just above the highest (25).
  for (uint32_t code : {0u, 5u, 26u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    // The write counter is sampled for each code, so each refusal is shown to make no register
    // write on its own.
    const uint64_t writes = b->Counter("nic0.reg.write");
    EXPECT_EQ(b->handle->Operations.SetLinkMode(b->handle, code), ADL_INVALID_PARAMETER);
    EXPECT_EQ(b->Counter("nic0.reg.write"), writes);
    EXPECT_EQ(b->Bar0(kLinkControl), 0xC000C000u);
  }
  EXPECT_EQ(b->Hw()->mac.link_settings_saved, saved.link_settings_saved);
  EXPECT_EQ(b->Hw()->mac.saved_link_control, saved.saved_link_control);
}

// The registers' fields as each family reads them.
TEST(XarnLinkModesTest, TheRegistersDecodeByFamily) {
  // first selects the family; L, M, P and S are placed at bits 13, 9, 7 and 16. An expected code
  // of 0 is not in either family's list, so those rows are combinations that decode to no listed
  // mode.
  struct Case {
    bool first;
    uint32_t L, M, P, S, code;
  } cases[] = {
      // Both families: L = 1 by the 10 Gb/s medium field.
      {false, 1, 0, 2, 0, 7}, {false, 1, 1, 0, 3, 6}, {false, 1, 0, 1, 0, 12}, {false, 1, 0, 3, 0, 0},
      {true, 1, 0, 2, 0, 7},
      // First family.
      {true, 3, 1, 1, 0, 0}, {true, 2, 0, 0, 0, 11}, {true, 0, 0, 1, 0, 10}, {true, 0, 1, 0, 0, 13},
      {true, 6, 1, 1, 0, 9}, {true, 4, 1, 1, 0, 8}, {true, 4, 1, 0, 0, 0}, {true, 2, 1, 1, 0, 0},
      // Later families.
      {false, 2, 1, 0, 0, 25}, {false, 2, 0, 0, 0, 15}, {false, 0, 1, 3, 3, 24}, {false, 0, 0, 0, 0, 14},
      {false, 5, 1, 0, 0, 22}, {false, 5, 0, 0, 0, 23}, {false, 3, 0, 0, 2, 16}, {false, 3, 0, 0, 1, 18},
      {false, 3, 1, 1, 0, 17}, {false, 3, 0, 0, 3, 0}, {false, 4, 1, 1, 0, 19}, {false, 6, 1, 1, 0, 20},
      {false, 7, 1, 1, 0, 21}, {false, 4, 1, 1, 1, 0}, {false, 6, 0, 1, 0, 0}, {false, 7, 1, 2, 0, 0},
  };
  std::unique_ptr<ModuleBoard> b;
  bool family = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.first ? "first" : "later") << " L=" << c.L << " M=" << c.M << " P=" << c.P
                                    << " S=" << c.S);
    // The board is reopened only when the family changes. The rows are grouped by family, so three
    // boards serve the whole table.
    if (b == nullptr || family != c.first) {
      b.reset();
      b = Opened(c.first ? FirstFamily() : SecondFamily());
      family = c.first;
    }
    // For example, L = 3, M = 1, P = 1 gives 0x6000 | 0x200 | 0x80 = 0x6280, which the later
    // family reads as 17.
    b->SetBar0(kLinkControl, c.L << 13 | c.M << 9 | c.P << 7);
    b->SetBar0(kLinkControl2, c.S << 16);
    EXPECT_EQ(b->handle->Operations.GetLinkMode(b->handle), c.code);
  }
}

}  // namespace
