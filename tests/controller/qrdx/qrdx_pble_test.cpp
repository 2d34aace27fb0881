// The PBLE pool on an opened adapter: its two regions, allocation with lazy backing (a whole
// 2 MB page when direct, one 4 KB page when paged, the rest of a page for small chunks), the
// first-chunk shift of a pool not on a 2 MB boundary, the lowest free chunk, index checks, the
// release of every backing page, and the virtual function's bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controller/qrdx/qrdx_board.h"
#include "tests/controller/qrdx/qrdx_hmc_table.h"

namespace {

using qrdx_test::HmcTable;
using qrdx_test::PeBoard;

constexpr uint64_t kSegment = 2ull << 20, kPage = 4096;

// A device with its own HMC information holding a PBLE object and a pool with chunk arrays.
struct PoolBoard : PeBoard {
  PoolBoard(uint64_t base, uint32_t count) : table(16) {
    if (!ok() || InitDevice() != QUARV_SUCCESS) return;
    table.Place(QRDX_HMC_IW_PBLE, base, 8, count);
    dev->hmc_info = &table.hmc;
    small.resize(count / 64 + 1);
    large.resize(count / 1024 + 1);
    pool.type_info[QRDX_PBLE_SMALL].chunks = small.data();
    pool.type_info[QRDX_PBLE_LARGE].chunks = large.data();
    dev->pble_info = &pool;
    ready = true;
  }
  ~PoolBoard() {
    if (ready) {
      dev->hmc_info = nullptr;
      dev->pble_info = nullptr;
    }
  }
  qrdx_pble_type_info &Region(uint32_t type) { return pool.type_info[type]; }

  HmcTable table;
  qrdx_pble_info pool{};
  std::vector<qrdx_pble_chunk> small, large;
  bool ready = false;
};

TEST(QrdxPbleTest, LayoutSplitsTheObjectInTwoRegions) {
  PoolBoard b(kSegment, 524288);
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(b.dev->hmc_ops->qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  EXPECT_EQ(b.pool.signature, 0x50495347u);
  EXPECT_EQ(b.Region(QRDX_PBLE_SMALL).first_pble_index, 262144u);
  EXPECT_EQ(b.Region(QRDX_PBLE_SMALL).chunk_count, 8192u);
  EXPECT_EQ(b.Region(QRDX_PBLE_SMALL).pbles_per_chunk, 32u);
  EXPECT_EQ(b.Region(QRDX_PBLE_SMALL).last_backed_chunk, -1);
  EXPECT_EQ(b.Region(QRDX_PBLE_LARGE).first_pble_index, 0u);
  EXPECT_EQ(b.Region(QRDX_PBLE_LARGE).chunk_count, 512u);
  EXPECT_EQ(b.Region(QRDX_PBLE_LARGE).pbles_per_chunk, 512u);
}

TEST(QrdxPbleTest, ACountOffAMultipleOf1024IsRefused) {
  PoolBoard b(kSegment, 1536);
  ASSERT_TRUE(b.ready);
  (void)b.TakeTrace();
  EXPECT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_ERR_INVALID_SIZE);
  EXPECT_EQ(b.pool.signature, 0u) << "no 'PISG'";
  EXPECT_NE(b.TakeTrace().find("qrdx_hmc_init_pble: wrong chunk cnt calculation"), std::string::npos);
}

TEST(QrdxPbleTest, DirectSegmentBacksAWholeTwoMegabytePage) {
  PoolBoard b(kSegment, 524288);
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  const uint64_t blocks = b.board().LiveBlocks();
  uint32_t index = 99;
  ASSERT_EQ(b.dev->hmc_ops->qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 0u);
  const quarv_hmc_sd_entry &sd = b.table.sds[1];
  ASSERT_EQ(sd.entry_type, QUARV_SD_TYPE_DIRECT);
  EXPECT_EQ(sd.valid, 1);
  EXPECT_EQ(b.Bar0(0xC0100), static_cast<uint32_t>(sd.u.bp.addr.pa) | 0x803u);
  EXPECT_EQ(b.Bar0(0xC0000), 0x80000001u);
  const qrdx_pble_type_info &large = b.Region(QRDX_PBLE_LARGE);
  EXPECT_EQ(large.last_backed_chunk, 511);
  for (uint32_t j = 0; j < 512; ++j) {
    ASSERT_EQ(large.chunks[j].va, reinterpret_cast<uint64_t>(sd.u.bp.addr.va) + j * kPage) << j;
    ASSERT_EQ(large.chunks[j].first_fpm_index, j * 512) << j;
  }
  uint64_t va = 0;
  uint32_t first = 0;
  EXPECT_EQ(b.dev->hmc_ops->qrdx_pf_hmc_pble_get_va(b.dev, QRDX_PBLE_LARGE, 7, &va), QUARV_SUCCESS);
  EXPECT_EQ(va, large.chunks[7].va);
  EXPECT_EQ(b.dev->hmc_ops->qrdx_pf_hmc_pble_get_first_fpm_index(b.dev, QRDX_PBLE_LARGE, 7, &first), QUARV_SUCCESS);
  EXPECT_EQ(first, 7u * 512);

  ASSERT_EQ(b.dev->hmc_ops->qrdx_pf_hmc_delete_pble_objects(b.dev), QUARV_SUCCESS);
  EXPECT_EQ(sd.valid, 0);
  EXPECT_EQ(b.Bar0(0xC0100), 0x802u);
  EXPECT_LT(b.board().LiveBlocks(), blocks + 1) << "the backing page is freed";
}

// A pool 81 pages into segment 1, as the engine places it: the large region moves one page on
// and loses two chunks before the page to back is chosen, so the page backed is the one its first
// chunk's PBLEs live in.
TEST(QrdxPbleTest, APoolOffATwoMegabyteBoundaryShiftsItsFirstChunk) {
  const uint64_t base = kSegment + 81 * kPage;
  PoolBoard b(base, 524288);
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  uint32_t index = 99;
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  const qrdx_pble_type_info &large = b.Region(QRDX_PBLE_LARGE);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(large.first_pble_index, 512u);
  EXPECT_EQ(large.chunk_count, 510u);
  EXPECT_EQ(large.last_backed_chunk, 0) << "one 4 KB page under a paged segment";
  ASSERT_EQ(b.table.sds[1].entry_type, QUARV_SD_TYPE_PAGED);
  const uint64_t page = (base + 512 * 8) / kPage;
  ASSERT_TRUE(b.table.PageValid(page));
  EXPECT_FALSE(b.table.PageValid(page - 1));
  EXPECT_EQ(large.chunks[0].va,
            reinterpret_cast<uint64_t>(b.table.sds[1].u.pd_table.pd_entry[page % 512].bp.addr.va));
  EXPECT_EQ(large.chunks[0].first_fpm_index, 512u);
  // The paged segment is written valid with its PD page.
  EXPECT_EQ(b.Bar0(0xC0100), static_cast<uint32_t>(b.table.sds[1].u.pd_table.pd_page_addr.pa) | 0x801u);

  // A second chunk takes the next page of the same segment.
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 1u);
  ASSERT_TRUE(b.table.PageValid(page + 1));
  EXPECT_EQ(b.table.sds[1].u.pd_table.ref_cnt, 2u);

  // The release counts each page it frees off the segment, so the page-entry array goes with
  // the last one.
  const uint64_t blocks = b.board().LiveBlocks();
  ASSERT_EQ(qrdx_pf_hmc_delete_pble_objects(b.dev), QUARV_SUCCESS);
  EXPECT_EQ(b.Bar0(0xC0300), 1u | ((page + 1) % 512) << 16);
  EXPECT_EQ(b.table.sds[1].valid, 0);
  EXPECT_EQ(b.table.sds[1].u.pd_table.pd_entry, nullptr);
  EXPECT_EQ(b.board().LiveBlocks(), blocks - 4) << "two pages, the PD page and the page-entry array";
}

TEST(QrdxPbleTest, SmallChunksTakeTheRestOfTheirPage) {
  // The small region starts 3 x 256 bytes into a page of a paged segment.
  PoolBoard b(kSegment + 3 * kPage + 3 * 256, 1024);
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  uint32_t index = 99;
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_SMALL, &index), QUARV_SUCCESS);
  const qrdx_pble_type_info &small = b.Region(QRDX_PBLE_SMALL);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(small.last_backed_chunk, 12) << "13 chunks: 16 - 3";
  EXPECT_EQ(small.chunks[12].va - small.chunks[0].va, 12u * 256);
  EXPECT_EQ(small.chunks[12].first_fpm_index, 512u + 12 * 32);
  EXPECT_EQ(small.chunks[13].backed, 0);
}

TEST(QrdxPbleTest, AllocationTakesTheLowestFreeChunk) {
  PoolBoard b(kSegment + kPage, 4096);  // four large chunks, two of them left after the shift
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  (void)b.TakeTrace();
  uint32_t index = 99;
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_ERR_NO_PBLE_CHUNK);
  ASSERT_EQ(b.dev->hmc_ops->qrdx_pfvf_hmc_free_pble(b.dev, QRDX_PBLE_LARGE, 0), QUARV_SUCCESS);
  EXPECT_EQ(b.Region(QRDX_PBLE_LARGE).chunks[0].backed, 1) << "freeing keeps the backing";
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 0u);
  // Chunk indexes at the count.
  uint64_t va = 0;
  uint32_t first = 0;
  EXPECT_EQ(qrdx_pf_hmc_pble_get_va(b.dev, QRDX_PBLE_LARGE, 2, &va), QUARV_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(qrdx_pf_hmc_pble_get_first_fpm_index(b.dev, QRDX_PBLE_LARGE, 2, &first), QUARV_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(qrdx_pfvf_hmc_free_pble(b.dev, QRDX_PBLE_LARGE, 2), QUARV_ERR_INVALID_PBLE_INDEX);
  EXPECT_NE(b.TakeTrace().find("qrdx_pf_hmc_pble_get_va: invalid pble index 0x2"), std::string::npos);
}

TEST(QrdxPbleTest, BackingFailures) {
  struct Case {
    const char *name;
    uint64_t base;
    uint32_t count, type;
    const char *failing_service;  // null: none
    int status;
  };
  const Case cases[] = {
      // One large chunk cannot lose two to the shift.
      {"region too small for the shift", kSegment + kPage, 1024, QRDX_PBLE_LARGE, nullptr, QUARV_ERR_BACKING_PAGE},
      {"segment page refused", kSegment, 1024, QRDX_PBLE_LARGE, "PciIo.AllocateBuffer", QUARV_ERR_NO_MEMORY},
      {"pool past the segment table", 16 * kSegment, 1024, QRDX_PBLE_SMALL, nullptr, QUARV_ERR_INVALID_SD_INDEX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PoolBoard b(c.base, c.count);
    ASSERT_TRUE(b.ready);
    ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
    const uint32_t chunks = b.Region(c.type).chunk_count;
    if (c.failing_service != nullptr)
      b.board().board.firmware().InjectFailure(c.failing_service, EFI_OUT_OF_RESOURCES, 0, 2);
    uint32_t index = 99;
    EXPECT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, c.type, &index), c.status);
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(b.Region(c.type).last_backed_chunk, -1);
    EXPECT_LE(b.Region(c.type).chunk_count, chunks) << "never wraps";
  }
}

// A backing that fails after it added its segment takes the segment back: the next allocation
// adds it afresh and the release finds every page, array and descriptor page it has to free.
TEST(QrdxPbleTest, AFailedBackingLeavesNoSegmentBehind) {
  PoolBoard b(kSegment + 81 * kPage, 524288);  // a paged segment: the pool starts inside it
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  const uint64_t blocks = b.board().LiveBlocks();
  // The descriptor page is taken, the page under it is not.
  b.board().board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, 1);
  uint32_t index = 99;
  EXPECT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_ERR_NO_MEMORY);
  b.board().board.firmware().ClearFailures();
  EXPECT_EQ(b.table.sds[1].entry_type, QUARV_SD_TYPE_INVALID);
  EXPECT_EQ(b.board().LiveBlocks(), blocks) << "the segment went with the failure";
  ASSERT_EQ(qrdx_pf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(qrdx_pf_hmc_delete_pble_objects(b.dev), QUARV_SUCCESS);
  EXPECT_EQ(b.board().LiveBlocks(), blocks);
}

TEST(QrdxPbleTest, VirtualFunctionBookkeeping) {
  PoolBoard b(kSegment, 524288);
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  uint32_t first = 0, index = 0, descriptor = 0;
  uint64_t va = 0;
  EXPECT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), QUARV_ERR_BACKING_PAGE);
  // The function's own 2 MB page backs all 512 large chunks at once; no register is written.
  quarv_dma_mem page = b.Dma(kSegment, 4096);
  const uint64_t writes = b.Counter("nic0.reg.write");
  ASSERT_EQ(qrdx_vf_hmc_add_bp(b.dev, &page, QUARV_SD_TYPE_DIRECT, QRDX_PBLE_LARGE, &descriptor), QUARV_SUCCESS);
  EXPECT_EQ(descriptor, 1u);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);
  // The region is backed to its end: another page has no chunk left to back.
  EXPECT_EQ(qrdx_vf_hmc_add_bp(b.dev, &page, QUARV_SD_TYPE_DIRECT, QRDX_PBLE_LARGE, &descriptor),
            QUARV_ERR_BACKING_PAGE);
  // Round robin: every chunk in turn, then a freed one once the search wraps.
  ASSERT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(va, reinterpret_cast<uint64_t>(page.va));
  ASSERT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), QUARV_SUCCESS);
  EXPECT_EQ(first, 512u);
  ASSERT_EQ(qrdx_pfvf_hmc_free_pble(b.dev, QRDX_PBLE_LARGE, 0), QUARV_SUCCESS);
  for (uint32_t n = 2; n < 512; ++n) ASSERT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), 0);
  EXPECT_EQ(index, 511u);
  ASSERT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), QUARV_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(qrdx_vf_hmc_allocate_pble(b.dev, QRDX_PBLE_LARGE, &first, &va, &index), QUARV_ERR_NO_PBLE_CHUNK);

  // The PF configures a function's pages and takes them away again.
  EXPECT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 47, QUARV_SD_TYPE_DIRECT, 3, 0x1000), QUARV_ERR_INVALID_HMC_FUNCTION);
  EXPECT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 3, QUARV_SD_TYPE_DIRECT, 3, 0x1000), QUARV_ERR_INVALID_HMC_FUNCTION);
  EXPECT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 0, QUARV_SD_TYPE_DIRECT, 1, 0x1000), QUARV_ERR_INVALID_SD_INDEX);
  ASSERT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 0, QUARV_SD_TYPE_PAGED, 5 * 512 + 7, 0x7000), QUARV_SUCCESS);
  EXPECT_EQ(b.Bar0(0xC0100), static_cast<uint32_t>(b.table.sds[5].u.pd_table.pd_page_addr.pa) | 0x801u);
  EXPECT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 0, QUARV_SD_TYPE_PAGED, 5 * 512 + 7, 0x7000),
            QUARV_ERR_INVALID_PD_INDEX);
  EXPECT_EQ(qrdx_pf_init_vfhmc(b.dev, 15, nullptr), QUARV_ERR_BAD_POINTER);
  uint32_t counts[QRDX_HMC_IW_MAX] = {};
  EXPECT_EQ(qrdx_pf_init_vfhmc(b.dev, 15, counts), QUARV_ERR_INVALID_HMC_FUNCTION);
  uint32_t bases[QRDX_HMC_IW_MAX] = {};
  bases[QRDX_HMC_IW_PBLE] = 0x600000;
  ASSERT_EQ(qrdx_vf_configure_vffpm(b.dev, bases), QUARV_SUCCESS);
  EXPECT_EQ(b.table.objects[QRDX_HMC_IW_PBLE].base, 0x600000u);
  EXPECT_EQ(qrdx_vf_configure_vffpm(b.dev, nullptr), QUARV_ERR_BAD_POINTER);
}

// The PF takes a function's PBLE pages from the engine (registers only: the pages stay valid in
// the table), and the function gives its backing pages back (memory only: no register).
TEST(QrdxPbleTest, AFunctionsPagesAreTakenFromTheEngineAndGivenBack) {
  PoolBoard b(kSegment + 81 * kPage, 524288);  // large chunks in segment 1 from its page 81, small in 2
  ASSERT_TRUE(b.ready);
  ASSERT_EQ(qrdx_hmc_init_pble(b.dev), QUARV_SUCCESS);
  quarv_dma_mem page{}, big{};
  ASSERT_EQ(quarv_osdep_alloc_dma_mem(b.hw, &page, 0, kPage, kPage), QUARV_SUCCESS);
  ASSERT_EQ(quarv_osdep_alloc_dma_mem(b.hw, &big, 0, kSegment, kPage), QUARV_SUCCESS);
  // Segment 1 paged by the PF (its page 200), the function's own page under page 81; segment 2
  // direct on the function's 2 MB page.
  ASSERT_EQ(qrdx_pf_configure_vf_bp_for_pbles(b.dev, 0, QUARV_SD_TYPE_PAGED, 512 + 200, 0x7000), QUARV_SUCCESS);
  uint32_t descriptor = 0;
  ASSERT_EQ(qrdx_vf_hmc_add_bp(b.dev, &page, QUARV_SD_TYPE_PAGED, QRDX_PBLE_LARGE, &descriptor), QUARV_SUCCESS);
  EXPECT_EQ(descriptor, 512u + 81);
  ASSERT_EQ(qrdx_vf_hmc_add_bp(b.dev, &big, QUARV_SD_TYPE_DIRECT, QRDX_PBLE_SMALL, &descriptor), QUARV_SUCCESS);
  EXPECT_EQ(descriptor, 2u);

  EXPECT_EQ(qrdx_pf_unconfigure_vf_pble_bp(b.dev, 3), QUARV_ERR_INVALID_HMC_FUNCTION);
  const uint64_t blocks = b.board().LiveBlocks(), writes = b.Counter("nic0.reg.write");
  ASSERT_EQ(qrdx_pf_unconfigure_vf_pble_bp(b.dev, 0), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes + 2 + 3) << "a page invalidate per valid page, then the segment";
  EXPECT_EQ(b.Bar0(0xC0300), 1u | 200u << 16) << "segment 1's page 200 last";
  EXPECT_EQ(b.Bar0(0xC0200), 0u);
  EXPECT_EQ(b.Bar0(0xC0100), 0x802u) << "segment 2 invalid, direct";
  EXPECT_EQ(b.Bar0(0xC0000), 0x80000002u);
  EXPECT_EQ(b.board().LiveBlocks(), blocks - 1) << "the descriptor page is freed";
  EXPECT_EQ(b.table.sds[1].valid, 1) << "the table keeps its pages";
  EXPECT_EQ(b.table.sds[2].valid, 1);
  EXPECT_TRUE(b.table.PageValid(512 + 81));

  qrdx_vf_hmc_release_pble_bp(b.dev);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes + 5) << "no register";
  EXPECT_EQ(b.board().LiveBlocks(), blocks - 3) << "the function's two pages";
  EXPECT_EQ(b.table.sds[1].valid, 0);
  EXPECT_EQ(b.table.sds[2].valid, 0);
  EXPECT_EQ(b.table.sds[3].valid, 0);
}

}  // namespace
