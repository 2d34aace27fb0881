// The LAN host memory cache when memory runs out part-way through a create over two paged
// segments: the create answers the failure, programs nothing it then leaves, gives back every
// page, array and descriptor page it took, and a later create over the same segments works; the
// lookups refuse a paged segment that has no page-entry array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/quarv/quarv_hmc.h"
#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

constexpr uint32_t kSdCommand = 0xC0000, kSdLow = 0xC0100;

// 128 transmit contexts of 16 KB and 128 receive contexts of 32 bytes: 2 MB + 4 KB, so segment 0
// takes 512 pages and segment 1 one.
struct TwoSegments : QuarvBoard {
  TwoSegments() : QuarvBoard(QuarvIni()) {
    on_read = [](uint32_t offset, uint32_t *value) {
      if (offset == 0xC2004) *value = 14;
    };
  }
  bool Init() { return ok() && quarv_init_lan_hmc(hw.get(), 128, 128, 0, 0) == QUARV_SUCCESS; }
  // Segment-command writes since the last clear, with the low word written before each.
  std::vector<std::pair<uint32_t, uint32_t>> SegmentWrites() const {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint32_t low = 0;
    for (const auto &a : accesses) {
      if (!a.write) continue;
      if (a.offset == kSdLow) low = a.value;
      if (a.offset == kSdCommand) writes.push_back({a.value & 0x7FF, low & 0x1});
    }
    return writes;
  }
  uint64_t Blocks() { return board.firmware().pool().LiveBlocks(); }
  uint64_t Bytes() { return board.firmware().pool().LiveBytes(); }
};

TEST(QuarvHmcFailureTest, APagedCreateThatRunsOutOfMemoryLeavesNothingBehind) {
  struct Case {
    const char *name;
    const char *service;
    int skip;  // calls of the service that still work
    std::vector<std::pair<uint32_t, uint32_t>> segment_writes;  // {segment, valid bit}
  };
  // DMA calls: segment 0's descriptor page, its 512 pages, segment 1's descriptor page, its page.
  const Case cases[] = {
      {"segment 0's third page", "PciIo.AllocateBuffer", 3, {}},
      {"segment 0's page-entry array", "AllocatePool", 0, {}},
      {"segment 1's page", "PciIo.AllocateBuffer", 514, {{0, 1}, {0, 0}}},
      {"segment 1's descriptor page", "PciIo.AllocateBuffer", 513, {{0, 1}, {0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwoSegments b;
    ASSERT_TRUE(b.Init()) << b.error();
    quarv_hw *hw = b.hw.get();
    const uint64_t blocks = b.Blocks(), bytes = b.Bytes();
    b.accesses.clear();
    b.board.firmware().InjectFailure(c.service, EFI_OUT_OF_RESOURCES, c.skip);
    EXPECT_NE(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_PAGED_ONLY), QUARV_SUCCESS)
        << "a page missing is no success";
    b.board.firmware().ClearFailures();
    EXPECT_EQ(b.SegmentWrites(), c.segment_writes) << "a segment written valid is written invalid again";
    for (uint32_t sd = 0; sd < 2; ++sd) EXPECT_EQ(hw->lan_hmc.sd_table.sd_entry[sd].valid, 0) << sd;
    EXPECT_EQ(hw->lan_hmc.sd_table.ref_cnt, 0u);
    EXPECT_EQ(b.Blocks(), blocks) << "pages, arrays and descriptor pages given back";
    EXPECT_EQ(b.Bytes(), bytes);
    uint8_t *object = nullptr;
    EXPECT_NE(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_TX, 0), QUARV_SUCCESS);
    EXPECT_NE(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 127), QUARV_SUCCESS);

    // The same create with memory again finds both segments fresh.
    ASSERT_EQ(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_PAGED_ONLY), QUARV_SUCCESS);
    EXPECT_EQ(hw->lan_hmc.sd_table.sd_entry[0].u.pd_table.ref_cnt, 512u);
    EXPECT_EQ(hw->lan_hmc.sd_table.sd_entry[1].u.pd_table.ref_cnt, 1u);
    ASSERT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 127), QUARV_SUCCESS);
    EXPECT_EQ(quarv_release_lan_hmc(hw), QUARV_SUCCESS);
  }
}

// A paged segment whose pages all went keeps its type but not its page-entry array: the object
// lookup and a page add refuse it instead of reading through the missing array.
TEST(QuarvHmcFailureTest, APagedSegmentWithoutItsArrayIsRefused) {
  TwoSegments b;
  ASSERT_TRUE(b.Init()) << b.error();
  quarv_hw *hw = b.hw.get();
  quarv_hmc_info *hmc = &hw->lan_hmc;
  ASSERT_EQ(quarv_add_sd_table_entry(hw, hmc, 1, QUARV_SD_TYPE_PAGED, 0), QUARV_SUCCESS);
  ASSERT_EQ(quarv_add_pd_table_entry(hw, hmc, 512), QUARV_SUCCESS);
  hmc->sd_table.sd_entry[1].valid = 1;
  ASSERT_EQ(quarv_remove_pd_bp(hw, hmc, 512, 1), QUARV_SUCCESS);
  ASSERT_EQ(hmc->sd_table.sd_entry[1].u.pd_table.pd_entry, nullptr) << "the last page took the array";
  uint8_t *object = nullptr;
  EXPECT_EQ(quarv_hmc_get_object_va(hmc, &object, QUARV_HMC_LAN_RX, 0), QUARV_ERR_BACKING_PAGE);
  EXPECT_EQ(quarv_add_pd_table_entry(hw, hmc, 512), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(quarv_delete_paged_sd(hw, hmc, 1), QUARV_SUCCESS);
  EXPECT_EQ(quarv_release_lan_hmc(hw), QUARV_SUCCESS);
}

}  // namespace
