// The LAN host memory cache on the simulated controller: the object layout from the registers,
// the segment and page tables it programs, object addresses and the queue contexts' packing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/quarv/quarv_hmc.h"
#include "controller/quarv/quarv_lan_context.h"
#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

std::vector<std::pair<uint32_t, uint32_t>> Writes(const QuarvBoard &b) {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto &a : b.accesses)
    if (a.write) writes.push_back({a.offset, a.value});
  return writes;
}

TEST(QuarvHmcTest, LayoutOfSixtyFourQueuesEachWayInOneDirectSegment) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  quarv_hw *hw = b.hw.get();
  // 64 transmit contexts of 128 bytes and 64 receive contexts of 32 bytes come to 8192 + 2048 =
  // 10240 bytes. That fits one segment, so the table has a single entry.
  ASSERT_EQ(quarv_init_lan_hmc(hw, 64, 64, 0, 0), QUARV_SUCCESS);
  const quarv_hmc_info &hmc = hw->lan_hmc;
  EXPECT_EQ(hmc.signature, 0x484D5347u);
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_TX].base, 0u);
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_TX].size, 128u);
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_RX].base, 8192u) << "receive contexts follow 64 transmit contexts";
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_RX].size, 32u);
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_FULL].size, 10240u);
  EXPECT_EQ(hmc.hmc_obj[QUARV_HMC_LAN_FULL].count, 128u);
  EXPECT_EQ(hmc.sd_table.sd_cnt, 1u);

  b.accesses.clear();
  ASSERT_EQ(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_DIRECT_ONLY), QUARV_SUCCESS);
  const quarv_hmc_sd_entry &sd = hmc.sd_table.sd_entry[0];
  ASSERT_EQ(sd.entry_type, QUARV_SD_TYPE_DIRECT);
  const uint64_t pa = sd.u.bp.addr.pa;
  // The segment's physical address goes out high word first, then the low word with its flags,
  // then the command. After that each type gets its base in 512-byte units and its count: transmit
  // at 0 with 64, receive at 8192 / 512 = 16 with 64, and the two empty types both at 10240 / 512
  // = 20 with count 0.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0xC0200, static_cast<uint32_t>(pa >> 32)}, {0xC0100, static_cast<uint32_t>(pa) | 0x803}, {0xC0000, 0x80000000},
      {0xC6200, 0}, {0xC6300, 64}, {0xC6400, 16}, {0xC6500, 64}, {0xC6600, 20}, {0xC6700, 0}, {0xC6800, 20},
      {0xC6900, 0}};
  EXPECT_EQ(Writes(b), expected) << "high, low, command, then each type's base / 512 and count";
  EXPECT_EQ(b.Bar0(0xC0100), static_cast<uint32_t>(pa) | 0x803);

  uint8_t *object = nullptr;
  ASSERT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 3), QUARV_SUCCESS);
  // Receive context 3 lies at the receive base plus three 32-byte contexts: va + 8192 + 96.
  EXPECT_EQ(object, static_cast<uint8_t *>(sd.u.bp.addr.va) + 8192 + 3 * 32);
  // Index 64 is one past the 64 receive contexts asked for.
  EXPECT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 64), QUARV_ERR_INVALID_HMC_OBJECT_INDEX);

  const uint64_t live = b.board.firmware().pool().LiveBlocks();
  b.accesses.clear();
  ASSERT_EQ(quarv_release_lan_hmc(hw), QUARV_SUCCESS);
  // Release writes the same three segment registers, with a zero high word and a different low
  // value, and touches no base or count register.
  EXPECT_EQ(Writes(b), (std::vector<std::pair<uint32_t, uint32_t>>{{0xC0200, 0}, {0xC0100, 0x802}, {0xC0000, 0x80000000}}));
  EXPECT_EQ(b.board.firmware().pool().LiveBlocks(), live - 3) << "backing page, SD array and object array";
  EXPECT_EQ(hw->lan_hmc.hmc_obj, nullptr);
}

TEST(QuarvHmcTest, CountsAboveTheMaximaAndSizesPastTheAddressSpaceAreRefused) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  struct Case {
    const char *name;
    uint32_t tx, rx, fcoe, filters;
    uint32_t size_register, size_code;
    int status;
    const char *text;
  } cases[] = {
      {"transmit", 1537, 1, 0, 0, 0, 0, QUARV_ERR_INVALID_HMC_OBJECT_COUNT,
       "quarv_init_lan_hmc: Tx context: asks for 0x601 but max allowed is 0x600, returns error -50\n"},
      {"receive", 1, 1537, 0, 0, 0, 0, QUARV_ERR_INVALID_HMC_OBJECT_COUNT, "Rx context: asks for 0x601"},
      {"FCoE filters", 1, 1, 0, 4097, 0, 0, QUARV_ERR_INVALID_HMC_OBJECT_COUNT, "FCoE filter: asks for 0x1001"},
      {"size code 32", 1, 1, 0, 0, 0xC200C, 32, QUARV_ERR_INVALID_SIZE, nullptr},
      {"the maxima themselves", 1536, 1536, 0, 0, 0, 0, QUARV_SUCCESS, nullptr},
  };
  // 1537 is one above the 1536 (0x600) allowed for either queue type, and 4097 is one above the
  // filter maximum. The size case keeps valid counts and instead makes one size register read 32.
  for (const Case &c : cases) {
    // The hook captures the current case by reference and is cleared after each case, so later
    // reads, including those of the release, get the register's own value.
    b.on_read = [&c](uint32_t offset, uint32_t *value) {
      if (offset == c.size_register) *value = c.size_code;
    };
    EXPECT_EQ(quarv_init_lan_hmc(b.hw.get(), c.tx, c.rx, c.fcoe, c.filters), c.status) << c.name;
    if (c.text != nullptr) {
      EXPECT_NE(b.Printed().find(c.text), std::string::npos) << c.name;
    }
    b.on_read = nullptr;
    // Each case starts from a released cache; the release's status is not checked.
    quarv_release_lan_hmc(b.hw.get());
  }
}

// Register object sizes larger than the usual ones still place every object inside the segments
// the total reserves.
TEST(QuarvHmcTest, TheTotalFollowsTheRegisterSizes) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  b.on_read = [](uint32_t offset, uint32_t *value) {
    if (offset == 0xC2004) *value = 14;  // 16 KB transmit contexts
  };
  quarv_hw *hw = b.hw.get();
  // With 16 KB transmit contexts the total is 128 × 16384 + 128 × 32 = 2101248 bytes, 4 KB past 2
  // MB, which makes two segments.
  ASSERT_EQ(quarv_init_lan_hmc(hw, 128, 128, 0, 0), QUARV_SUCCESS);
  EXPECT_EQ(hw->lan_hmc.hmc_obj[QUARV_HMC_LAN_FULL].size, 128u * 16384 + 128 * 32);
  EXPECT_EQ(hw->lan_hmc.sd_table.sd_cnt, 2u);
  ASSERT_EQ(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_PAGED_ONLY), QUARV_SUCCESS);
  uint8_t *object = nullptr;
  // Receive context 127 is the last object, at 2097152 + 127 × 32, inside the second segment.
  EXPECT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 127), QUARV_SUCCESS);
  // Model 3 is refused even on a cache that is already configured.
  EXPECT_EQ(quarv_configure_lan_hmc(hw, 3), QUARV_ERR_INVALID_SD_TYPE);
  EXPECT_EQ(quarv_release_lan_hmc(hw), QUARV_SUCCESS);
}

TEST(QuarvHmcTest, ObjectAddressesOutsideValidSegmentsAreRefused) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  quarv_hw *hw = b.hw.get();
  ASSERT_EQ(quarv_init_lan_hmc(hw, 64, 64, 0, 0), QUARV_SUCCESS);
  uint8_t *object = nullptr;
  EXPECT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_TX, 0), QUARV_ERR_BACKING_PAGE)
      << "allocated, not yet added";
  // An object placed past the table (as a damaged base would put it).
  hw->lan_hmc.hmc_obj[QUARV_HMC_LAN_RX].base = 4ull << 20;
  // A base of 4 MB puts the object two segments on, past the single entry of this table, so the
  // answer is the segment-index error rather than the page error.
  EXPECT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 0), QUARV_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(quarv_hmc_get_object_va(nullptr, &object, QUARV_HMC_LAN_RX, 0), QUARV_ERR_BAD_POINTER);
  hw->lan_hmc.signature = 0;
  // A cleared signature gets the same answer as a null info.
  EXPECT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &object, QUARV_HMC_LAN_RX, 0), QUARV_ERR_BAD_POINTER);
  // The signature and the receive base are put back so the release sees the cache as init left it.
  hw->lan_hmc.signature = QUARV_HMC_SIGNATURE;
  hw->lan_hmc.hmc_obj[QUARV_HMC_LAN_RX].base = 8192;
  quarv_release_lan_hmc(hw);
}

TEST(QuarvHmcTest, APageReferencedTwiceIsInvalidatedOnlyAtItsLastRemoval) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  quarv_hw *hw = b.hw.get();
  ASSERT_EQ(quarv_init_lan_hmc(hw, 64, 64, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_PAGED_ONLY), QUARV_SUCCESS);
  quarv_hmc_info *hmc = &hw->lan_hmc;
  quarv_hmc_pd_table &table = hmc->sd_table.sd_entry[0].u.pd_table;
  // 10240 bytes over 4096-byte pages is 2.5, rounded up to three pages.
  ASSERT_EQ(table.ref_cnt, 3u) << "10240 bytes take three pages";
  // Adding page 1 a second time raises its count, so two removals are needed below. The descriptor
  // page's entry holds the page's physical address with the low bit set.
  ASSERT_EQ(quarv_add_pd_table_entry(hw, hmc, 1), QUARV_SUCCESS);
  const uint64_t *pds = static_cast<const uint64_t *>(table.pd_page_addr.va);
  EXPECT_EQ(pds[1], table.pd_entry[1].bp.addr.pa | 1);
  b.accesses.clear();
  // The first removal only drops the count: there is no register write, and the entry stays.
  ASSERT_EQ(quarv_remove_pd_bp(hw, hmc, 1, 1), QUARV_SUCCESS);
  EXPECT_TRUE(Writes(b).empty());
  EXPECT_EQ(pds[1], table.pd_entry[1].bp.addr.pa | 1);
  // The second removal is the last one. It makes one write to 0xC0300 with 1 at bit 16, and the
  // descriptor page's entry becomes 0.
  ASSERT_EQ(quarv_remove_pd_bp(hw, hmc, 1, 1), QUARV_SUCCESS);
  EXPECT_EQ(Writes(b), (std::vector<std::pair<uint32_t, uint32_t>>{{0xC0300, 0 | 1u << 16}}));
  EXPECT_EQ(pds[1], 0u);
  // Page 512 would belong to a second segment, which this one-segment table lacks.
  EXPECT_EQ(quarv_remove_pd_bp(hw, hmc, 512, 1), QUARV_ERR_INVALID_PD_INDEX);
  // Page 1 gone, the transmit context in it has no address any more.
  uint8_t *object = nullptr;
  // Transmit context 32 starts at 32 × 128 = 4096, the first byte of page 1.
  EXPECT_EQ(quarv_hmc_get_object_va(hmc, &object, QUARV_HMC_LAN_TX, 32), QUARV_ERR_BACKING_PAGE);
  // Page 1 is added back so the release finds all three pages again.
  ASSERT_EQ(quarv_add_pd_table_entry(hw, hmc, 1), QUARV_SUCCESS);
  EXPECT_EQ(quarv_release_lan_hmc(hw), QUARV_SUCCESS);
}

TEST(QuarvHmcTest, QueueContextsRoundTripThroughThePackedFormat) {
  QuarvBoard b(QuarvIni());
  ASSERT_TRUE(b.ok()) << b.error();
  quarv_hw *hw = b.hw.get();
  ASSERT_EQ(quarv_init_lan_hmc(hw, 64, 64, 0, 0), QUARV_SUCCESS);
  ASSERT_EQ(quarv_configure_lan_hmc(hw, QUARV_HMC_MODEL_DIRECT_ONLY), QUARV_SUCCESS);
  quarv_tx_queue_context tx = {};
  tx.new_context = 1;
  tx.base = 0x123456789ABCDull;
  tx.timesync_enable = 1;
  tx.head_wb_enable = 1;
  tx.qlen = 512;
  tx.head_wb_addr = 0xFEDCBA9876543210ull;
  tx.rdylist = 0x3FF;
  tx.value_136 = 0xFFFFFFFFFFFFFull;
  ASSERT_EQ(quarv_clear_tx_queue_context(hw, 5), QUARV_SUCCESS);
  ASSERT_EQ(quarv_write_tx_queue_context(hw, 5, &tx), QUARV_SUCCESS);
  uint8_t *context = nullptr;
  ASSERT_EQ(quarv_hmc_get_object_va(&hw->lan_hmc, &context, QUARV_HMC_LAN_TX, 5), QUARV_SUCCESS);
  // The head write-back flag is bit 160, bit 0 of byte 20. The count 512 written from bit 161 puts
  // its bit 9 at bit 170, which is bit 2 of byte 21.
  EXPECT_EQ(context[20], 0x01) << "head write-back at bit 160";
  EXPECT_EQ(context[21], 0x04) << "descriptor count 512 from bit 161";
  EXPECT_EQ(context[3], 0x40) << "bit 30";
  EXPECT_EQ(context[122], 0xFF) << "bits 976-979 of the last row, 980-983 of the queue-set handle";
  EXPECT_EQ(context[123], 0x3F) << "bits 984-989";
  quarv_tx_queue_context back = {};
  ASSERT_EQ(quarv_read_tx_queue_context(hw, 5, &back), QUARV_SUCCESS);
  EXPECT_EQ(back.qlen, 512);
  EXPECT_EQ(back.head_wb_addr, 0xFEDCBA9876543210ull);
  // Reading back gives every field as written, so packing and unpacking agree on each bit
  // position.
  EXPECT_EQ(memcmp(&back, &tx, sizeof(tx)), 0);

  // The last receive context ends the backing page: its rows stay inside the 32 bytes.
  quarv_rx_queue_context rx = {};
  rx.base = 0x1FFFFFFFFFFFFFFull;
  rx.qlen = 64;
  rx.dbuff = 94;
  rx.dsize = 1;
  rx.crcstrip = 1;
  rx.rxmax = 11568;
  rx.prefena = 1;
  // Receive context 63 starts at 8192 + 63 × 32 = 10208 and ends at 10240, the end of the whole
  // layout.
  ASSERT_EQ(quarv_write_rx_queue_context(hw, 63, &rx), QUARV_SUCCESS);
  quarv_rx_queue_context rx_back = {};
  ASSERT_EQ(quarv_read_rx_queue_context(hw, 63, &rx_back), QUARV_SUCCESS);
  EXPECT_EQ(memcmp(&rx_back, &rx, sizeof(rx)), 0);
  // Clearing zeroes the context, so even the largest field written reads back 0.
  ASSERT_EQ(quarv_clear_rx_queue_context(hw, 63), QUARV_SUCCESS);
  ASSERT_EQ(quarv_read_rx_queue_context(hw, 63, &rx_back), QUARV_SUCCESS);
  EXPECT_EQ(rx_back.rxmax, 0);
  EXPECT_EQ(quarv_write_rx_queue_context(hw, 64, &rx), QUARV_ERR_INVALID_HMC_OBJECT_INDEX);
  quarv_release_lan_hmc(hw);
}

}  // namespace
