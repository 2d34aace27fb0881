// Link modes: the name registry, the media-type fallback, the supported-mode list with its room,
// and the set call that passes on only listed modes. On the test module's link-mode slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/link_modes.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

// Status codes compared against the link-mode calls' results.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;

class LinkModeTest : public ::testing::Test {
 protected:
  // The slot flags are set before AdlInitializeAdapter, so the handle is built with or without the
  // link-mode and media-type slots.
  void Open(bool link_mode_slots, bool media_type_slot) {
    board_ = std::make_unique<adapter_test::AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    TestModule::link_mode_slots = link_mode_slots;
    TestModule::media_type_slot = media_type_slot;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
  }
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST(LinkModeNames, FirstNameStaysAndAFullRegistryDropsTheRest) {
  // The registry is a global array. It is cleared before and after so that other tests find it
  // empty.
  std::memset(AdlLinkModeNameRegistry, 0, sizeof(AdlLinkModeNameRegistry));
  // Registering returns the code in every case. A second name for a code already present is
  // ignored.
  EXPECT_EQ(AdlRegisterLinkModeName(0x40, "first"), 0x40u);
  EXPECT_EQ(AdlRegisterLinkModeName(0x40, "second"), 0x40u);
  EXPECT_STREQ(AdlGetLinkModeName(0x40), "first");
  const std::string long_name(200, 'x');
  // Fills the remaining rows with a 200-character name, which is stored cut to 127 characters. The
  // next registration then finds no free row and is dropped.
  for (uint32_t code = 1; code < ADL_LINK_MODE_NAME_ROWS; ++code) AdlRegisterLinkModeName(0x1000 + code, long_name.c_str());
  EXPECT_EQ(std::string(AdlGetLinkModeName(0x1001)), std::string(127, 'x'));
  EXPECT_EQ(AdlRegisterLinkModeName(0x9999, "dropped"), 0x9999u);
  EXPECT_EQ(AdlGetLinkModeName(0x9999), nullptr);
  EXPECT_EQ(AdlGetLinkModeName(0x7777), nullptr);
  std::memset(AdlLinkModeNameRegistry, 0, sizeof(AdlLinkModeNameRegistry));
}

TEST_F(LinkModeTest, WithoutAModeTheMediaTypeNamesIt) {
  struct Case {
    uint32_t media;
    uint32_t mode;
    const char *name;
  };
  // Media 0, 1 and 3 map to modes 2, 1 and 4. Media 2 gives mode 0, named Unknown.
  const Case cases[] = {{0, 2, "Copper"}, {1, 1, "Fiber"}, {3, 4, "SerDes"}, {2, 0, "Unknown"}};
  Open(false, true);
  for (const Case &c : cases) {
    TestModule::media_type = c.media;
    EXPECT_EQ(AdlGetLinkMode(handle_), c.mode) << c.media;
    EXPECT_STREQ(AdlGetLinkModeName(c.mode), c.name);
  }
  EXPECT_EQ(AdlGetLinkMode(nullptr), 0u);
}

TEST_F(LinkModeTest, ModuleModeWinsUnlessZero) {
  Open(true, true);
  TestModule::media_type = 1;
  // A non-zero module mode wins over media type 1. Once it is 0, the media-type mode 1 is used.
  TestModule::link_mode = 0x20;
  EXPECT_EQ(AdlGetLinkMode(handle_), 0x20u);
  TestModule::link_mode = 0;
  EXPECT_EQ(AdlGetLinkMode(handle_), 1u);
}

TEST_F(LinkModeTest, SupportedModesMustFitTheCallersCount) {
  Open(true, false);
  TestModule::supported_modes = {2, 8, 16};
  uint32_t codes[3] = {};
  uint32_t count = 0;
  // A null list returns kNotEnoughSpace and writes the needed count, 3.
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, nullptr, &count), kNotEnoughSpace);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, codes, &count), ADL_SUCCESS);
  EXPECT_EQ(codes[0], 2u);
  EXPECT_EQ(codes[2], 16u);
  // The count must equal the number of modes: 5 is refused as well, and is reset to 3.
  count = 5;
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, codes, &count), kNotEnoughSpace);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, codes, nullptr), kNotEnoughSpace);
  EXPECT_EQ(AdlGetSupportedLinkModes(nullptr, codes, &count), kInvalid);
}

TEST_F(LinkModeTest, MoreModesThanTheListHoldsAreRefusedAndNothingCopied) {
  Open(true, false);
  // 200 modes are more than the library's list holds. The call fails with the count and buffer
  // unchanged, and AdlSetLinkMode fails the same way without passing anything on.
  for (uint32_t i = 0; i < 200; ++i) TestModule::supported_modes.push_back(0x100 + i);
  std::vector<uint32_t> codes(200, 0xEEEE);
  uint32_t count = 200;
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, codes.data(), &count), kNotEnoughSpace);
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(codes[0], 0xEEEEu);
  EXPECT_EQ(AdlSetLinkMode(handle_, 0x100), kNotEnoughSpace);
  EXPECT_TRUE(TestModule::link_modes_set.empty());
}

TEST_F(LinkModeTest, SetPassesOnOnlyListedModes) {
  Open(true, false);
  TestModule::supported_modes = {2, 8};
  TestModule::link_mode = 2;
  EXPECT_EQ(AdlSetLinkMode(handle_, 2), ADL_SUCCESS);  // already current: the module is not asked
  EXPECT_EQ(AdlSetLinkMode(handle_, 4), ADL_SUCCESS);  // not listed: not passed on
  EXPECT_TRUE(TestModule::link_modes_set.empty());
  EXPECT_EQ(AdlSetLinkMode(handle_, 8), ADL_SUCCESS);
  EXPECT_EQ(TestModule::link_modes_set, std::vector<uint32_t>{8});
  EXPECT_EQ(AdlSetLinkMode(nullptr, 8), kInvalid);
  // No pool memory for the list to look the mode up in: the allocation failure, nothing passed on.
  board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES);
  // With pool allocation failing, even the current mode 2 fails. The module saw only 8, and the
  // mode stays 8.
  EXPECT_EQ(AdlSetLinkMode(handle_, 2), kAllocationFailed);
  EXPECT_EQ(TestModule::link_modes_set, std::vector<uint32_t>{8});
  EXPECT_EQ(AdlGetLinkMode(handle_), 8u);
}

TEST_F(LinkModeTest, WithoutSlotsTheListIsNotImplemented) {
  Open(false, false);
  uint32_t count = 4;
  EXPECT_EQ(AdlGetSupportedLinkModes(handle_, nullptr, &count), kNotImplemented);
  // Without slots the count is set to 0.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(AdlSetLinkMode(handle_, 2), kNotImplemented);
}

}  // namespace
