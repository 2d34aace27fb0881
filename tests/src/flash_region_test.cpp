// The generic region writer on a serial part behind the bit-banged port: where it may write, and
// what it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "src/adlflash/adlflash_generic.h"
#include "src/devicegen_i.h"
#include "tests/support/adapter_board.h"

namespace {

using adapter_test::At;
using adapter_test::TestModule;

// 1 MiB, the spi_flash_size of the board built in SetUp; Cells() must return exactly this many
// bytes.
constexpr uint32_t kFlashSize = 0x100000;
constexpr AdlStatus kIndexBad = 0xC86A200F, kImageBad = 0xC86A2010, kNotImplemented = 0xC86A0003;

class FlashRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<adapter_test::AdapterBoard>(
        "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\nspi_flash_jedec_id = 0xEF4014\n"
        "spi_flash_size = 0x100000\n[firmware]\nnetwork_drivers = 2\n",
        true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    AdlDebugSetMask(adapter_test::kTraceMask | 0x80000);
    TestModule::serial_flash = true;
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    ASSERT_EQ(handle_->FlashInfo.PartKnown, 1);
    // Region offsets must be a multiple of this 0x1000 sector size.
    ASSERT_EQ(handle_->FlashInfo.SectorSize, 0x1000u);
  }
  void TearDown() override {
    if (handle_ != nullptr) AdlReleaseAdapter(handle_);
  }
  // Saves the board state, then reads the nic0 flash file back whole.
  std::vector<uint8_t> Cells() {
    board_->board.Save();
    std::ifstream in(board_->board.StatePath("nic0-flash.bin"), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  std::unique_ptr<adapter_test::AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
};

TEST_F(FlashRegionTest, ARegionIsErasedAndWrittenAtItsOffset) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5C);
  // 0x3000 is sector-aligned, so the 300 bytes are accepted at that offset.
  ASSERT_EQ(AdlWriteFlashRegion(handle_, data.data(), 300, 0x3000, nullptr), ADL_SUCCESS);
  std::vector<uint8_t> cells = Cells();
  ASSERT_EQ(cells.size(), kFlashSize);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin() + 0x3000));
  // The byte just after the data must read 0xFF, so the write stopped where the data ended.
  EXPECT_EQ(cells[0x3000 + 300], 0xFF);
}

TEST_F(FlashRegionTest, OffsetsAndLengthsOutsideTheRulesAreRefused) {
  uint8_t data[16] = {};
  struct Case {
    const char *name;
    uint32_t length, offset;
    AdlStatus expected;
    const char *message;
  };
  // 0x3800 is not a multiple of 0x1000; 0x1001 bytes at kFlashSize - 0x1000 run one byte past the
  // end, which counts as a length error (kImageBad) rather than an offset error.
  for (Case c : {Case{"offset past the flash", 16, kFlashSize + 1, kIndexBad, "Incorrect Region Offset 0x100001\n"},
                 Case{"offset not on a sector", 16, 0x3800, kIndexBad,
                      "Flash region offset does not align to Flash sector size.  Sector size = 0x1000 and requested "
                      "Region Offset = 0x3800\n"},
                 Case{"longer than the rest of the flash", 0x1001, kFlashSize - 0x1000, kImageBad, nullptr}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AdlGenericWriteFlashRegion(handle_, data, c.length, c.offset, nullptr), c.expected);
    if (c.message != nullptr) {
      EXPECT_NE(board_->TakeTrace().find(c.message), std::string::npos);
    }
  }
  // Null data is also refused with kImageBad.
  EXPECT_EQ(AdlGenericWriteFlashRegion(handle_, nullptr, 16, 0, nullptr), kImageBad);
  // A part without an erase unit takes a region only at offset 0.
  handle_->FlashInfo.SectorSize = 0;
  handle_->FlashInfo.BlockSize = 0;
  EXPECT_EQ(AdlGenericWriteFlashRegion(handle_, data, 16, 0x1000, nullptr), kIndexBad);
  EXPECT_NE(board_->TakeTrace().find("Flash sector erase not supported on this hardware.  Unable to program flash at "
                                     "region offset 0x1000\n"),
            std::string::npos);
  // An unknown part is refused as not implemented, even at offset 0.
  handle_->FlashInfo.PartKnown = 0;
  EXPECT_EQ(AdlGenericWriteFlashRegion(handle_, data, 16, 0, nullptr), kNotImplemented);
}

}  // namespace
