// The RDMA engine's HMC objects on an opened adapter: which segments and pages a create adds and
// lists, the finish that writes them into the controller's PF or per-function registers, the
// roll-backs of a failed create, and delete with its finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controller/qrdx/qrdx_board.h"
#include "tests/controller/qrdx/qrdx_hmc_table.h"

namespace {

using qrdx_test::HmcTable;
using qrdx_test::PeBoard;

// A segment is 2 MB and holds 512 pages of 4096 bytes, so an FPM address divided by kSegment gives
// its segment and divided by kPage its page. For example, page 2558 is page 510 of segment 4.
constexpr uint64_t kSegment = 2ull << 20, kPage = 4096;
constexpr uint32_t kType = QRDX_HMC_IW_HTE;

// Builds the create record over objects [start, start + count) of kType in table t. entry_type
// picks direct or paged segments, and is_pf picks which register set the finish writes. The record
// points at t.hmc, so t must outlive it.
quarv_hmc_iw_create_obj_info CreateInfo(HmcTable &t, uint32_t start, uint32_t count, uint32_t entry_type,
                                        uint8_t is_pf = 1) {
  quarv_hmc_iw_create_obj_info info{};
  info.hmc_info = &t.hmc;
  info.rsrc_type = kType;
  info.start_idx = start;
  info.count = count;
  info.entry_type = entry_type;
  info.is_pf = is_pf;
  return info;
}

// Copies the segment indices the create put in its DMA list. A null list reads as empty instead of
// being dereferenced; that is the case after a create that added nothing, or after the finish
// freed the list.
std::vector<uint32_t> Listed(const quarv_hmc_iw_create_obj_info &info) {
  const uint32_t *list = static_cast<const uint32_t *>(info.sd_list.va);
  return list == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(list, list + info.sd_list_cnt);
}

TEST(QrdxHmcObjTest, CreateAddsAndListsOnlyTheSegmentsOfTheRange) {
  struct Case {
    const char *name;
    uint64_t base, size;
    uint32_t count, start, create_count, entry_type;
    int status;
    std::vector<uint32_t> listed;
    std::vector<uint64_t> pages;  // valid afterwards
    uint32_t untouched;           // a segment the create must leave alone
  };
  // 512 pages from 2 MB end exactly at 4 MB, so only segment 1 is listed. Pages 2558 to 2560 cross
  // from segment 4 into segment 5 at page 2560. Start 4 of 4, and start 2 plus 3 past 4, are
  // refused before anything is added. Two 512-byte objects from byte 4095 × 512 of segment 7 end
  // 2097664 bytes into it, past its 2 MB. The range reaches segment 8 of an 8-segment table, so
  // even segment 7 is left alone.
  const Case cases[] = {
      {"ends on a 2 MB boundary", kSegment, kPage, 512, 0, 512, QUARV_SD_TYPE_DIRECT, 0, {1}, {}, 2},
      {"three pages from page 510 of segment 4", 4 * kSegment + 510 * kPage, kPage, 3, 0, 3, QUARV_SD_TYPE_PAGED, 0,
       {4, 5}, {2558, 2559, 2560}, 6},
      {"start index at the count", kSegment, kPage, 4, 4, 1, QUARV_SD_TYPE_PAGED, -49, {}, {}, 1},
      {"range past the count", kSegment, kPage, 4, 2, 3, QUARV_SD_TYPE_PAGED, -50, {}, {}, 1},
      {"segment past the table", 7 * kSegment + 4095 * 512, 512, 2, 0, 2, QUARV_SD_TYPE_PAGED, -45, {}, {}, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh board and table per case, so segments one case makes valid cannot appear already
    // valid in the next.
    PeBoard b;
    ASSERT_TRUE(b.ok());
    HmcTable t(8);
    t.Place(kType, c.base, c.size, c.count);
    auto info = CreateInfo(t, c.start, c.create_count, c.entry_type);
    // The create only fills the table and its list. The finish must add exactly one descriptor
    // write per listed segment.
    const uint64_t writes = b.Counter("nic0.hmc.sd_writes");
    EXPECT_EQ(quarv_create_iw_hmc_obj(b.hw, &info), c.status);
    EXPECT_EQ(Listed(info), c.listed);
    EXPECT_EQ(info.sd_list_cnt, c.listed.size());
    for (uint32_t s : c.listed) EXPECT_EQ(t.sds[s].valid, 1) << s;
    for (uint64_t p : c.pages) EXPECT_TRUE(t.PageValid(p)) << p;
    EXPECT_EQ(t.sds[c.untouched].entry_type, QUARV_SD_TYPE_INVALID);
    EXPECT_EQ(t.sds[c.untouched].valid, 0);
    EXPECT_EQ(b.Counter("nic0.hmc.sd_writes"), writes) << "the create writes no descriptor";
    // The finish checks the range as the create does; a list the create did not fill is none.
    const bool range_refused = c.status == QUARV_ERR_INVALID_HMC_OBJECT_INDEX || c.status == QUARV_ERR_INVALID_HMC_OBJECT_COUNT;
    EXPECT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &info), range_refused ? c.status : 0);
    // One write per listed segment: one for the first case, two for the second, none for any
    // refused case.
    EXPECT_EQ(b.Counter("nic0.hmc.sd_writes"), writes + c.listed.size());
    EXPECT_EQ(info.sd_list.va, nullptr) << "the finish frees the list";
  }
}

TEST(QrdxHmcObjTest, ARangeInsideAValidSegmentAddsNothing) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  HmcTable t(4);
  // 100 objects of 64 bytes from 2 MB take 6400 bytes, all inside segment 1. The first half adds
  // segment 1. The second half finds it valid, lists nothing and only takes a second reference.
  t.Place(kType, kSegment, 64, 100);
  auto first = CreateInfo(t, 0, 50, QUARV_SD_TYPE_DIRECT);
  ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &first), QUARV_SUCCESS);
  ASSERT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &first), QUARV_SUCCESS);
  // This counts every register write, not only descriptor writes, so the finish of an empty list
  // is seen to touch no register at all.
  const uint64_t writes = b.Counter("nic0.reg.write");
  auto second = CreateInfo(t, 50, 50, QUARV_SD_TYPE_DIRECT);
  EXPECT_EQ(quarv_create_iw_hmc_obj(b.hw, &second), QUARV_SUCCESS);
  EXPECT_EQ(second.sd_list_cnt, 0u);
  EXPECT_EQ(second.sd_list.va, nullptr);
  EXPECT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &second), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes) << "no register written";
  EXPECT_EQ(t.sds[1].u.bp.ref_cnt, 2u) << "both ranges hold the segment";
}

TEST(QrdxHmcObjTest, FinishWritesThePfOrTheFunctionsRegisters) {
  struct Case {
    uint8_t is_pf, fn;
    uint32_t entry_type;
    uint32_t high, low, command;
    uint32_t low_bits;
  };
  // Each case puts 10 objects of 64 bytes at 3 × kSegment, so only segment 3 is added. is_pf 0
  // with function 20 expects a different register triple than is_pf 1. A paged segment's low word
  // carries different low bits from a direct one's.
  const Case cases[] = {
      {0, 20, QUARV_SD_TYPE_PAGED, 0xC8210, 0xC8110, 0xC8010, 0x801},
      {0, 20, QUARV_SD_TYPE_DIRECT, 0xC8210, 0xC8110, 0xC8010, 0x803},
      {1, 20, QUARV_SD_TYPE_DIRECT, 0xC0200, 0xC0100, 0xC0000, 0x803},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.is_pf) + " " + std::to_string(c.entry_type));
    PeBoard b;
    ASSERT_TRUE(b.ok());
    HmcTable t(4, c.fn);
    t.Place(kType, 3 * kSegment, 64, 10);
    auto info = CreateInfo(t, 0, 10, c.entry_type, c.is_pf);
    ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &info), QUARV_SUCCESS);
    ASSERT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &info), QUARV_SUCCESS);
    const quarv_hmc_sd_entry &sd = t.sds[3];
    // A paged segment is written with the address of its descriptor page, a direct one with its
    // backing page. The high register takes bits 32 to 63; the low register takes bits 0 to 31
    // ORed with low_bits.
    const uint64_t pa = c.entry_type == QUARV_SD_TYPE_PAGED ? sd.u.pd_table.pd_page_addr.pa : sd.u.bp.addr.pa;
    EXPECT_EQ(b.Bar0(c.high), static_cast<uint32_t>(pa >> 32));
    EXPECT_EQ(b.Bar0(c.low), static_cast<uint32_t>(pa) | c.low_bits);
    EXPECT_EQ(b.Bar0(c.command), 0x80000003u);
  }
}

// A create that fails gives back what it added: a failed segment or page takes back its own
// segment's pages and every segment before it, a paged one this create made valid included. The
// finish then writes nothing taken back, the pool is as before, and a create at half the count
// (as bring-up retries the transmit area) works in the same segments and deletes cleanly.
TEST(QrdxHmcObjTest, AFailedCreateRollsBack) {
  struct Case {
    const char *name;
    uint32_t entry_type, objects;
    int failing_buffer;  // of the create's DMA buffers: segment and PD pages, then pages
  };
  // With kPage objects from 2 MB, 3 × 512 direct objects span segments 1 to 3. 513 paged objects
  // fill segment 1 (its descriptor page and 512 pages, buffers 0 to 512) and take page 1024 of
  // segment 2. So buffer 513 is segment 2's descriptor page and 514 is its first page.
  const Case cases[] = {
      {"third direct segment", QUARV_SD_TYPE_DIRECT, 3 * 512, 2},
      {"third page of a paged segment", QUARV_SD_TYPE_PAGED, 3, 3},
      {"a paged second segment's descriptor page", QUARV_SD_TYPE_PAGED, 513, 513},
      {"a paged second segment's page", QUARV_SD_TYPE_PAGED, 513, 514},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PeBoard b;
    ASSERT_TRUE(b.ok());
    HmcTable t(8);
    t.Place(kType, kSegment, kPage, c.objects);
    // Baseline of live DMA blocks before the create; the rollback plus the finish must return
    // exactly to it.
    const uint64_t blocks = b.board().LiveBlocks();
    b.board().board.firmware().InjectFailure("PciIo.AllocateBuffer", EFI_OUT_OF_RESOURCES, c.failing_buffer);
    auto info = CreateInfo(t, 0, c.objects, c.entry_type);
    EXPECT_EQ(quarv_create_iw_hmc_obj(b.hw, &info), QUARV_ERR_NO_MEMORY);
    // Whichever buffer fails, segments 1 to 3 end invalid and the first pages of segment 1 are not
    // valid.
    for (uint32_t s = 1; s <= 3; ++s) EXPECT_EQ(t.sds[s].valid, 0) << s;
    for (uint64_t p = 512; p < 515; ++p) EXPECT_FALSE(t.PageValid(p)) << p;
    const uint64_t writes = b.Counter("nic0.hmc.sd_writes");
    EXPECT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &info), QUARV_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.hmc.sd_writes"), writes) << "nothing taken back is written valid";
    EXPECT_EQ(b.board().LiveBlocks(), blocks);

    b.board().board.firmware().ClearFailures();
    // The halves are 768, 1, 256 and 256 objects, each reusing segments the failed create touched.
    // The delete with the same count must give back every block the retry took.
    auto half = CreateInfo(t, 0, c.objects / 2, c.entry_type);
    ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &half), QUARV_SUCCESS);
    EXPECT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &half), QUARV_SUCCESS);
    quarv_hmc_iw_delete_obj_info gone{};
    gone.hmc_info = &t.hmc;
    gone.rsrc_type = kType;
    gone.count = c.objects / 2;
    gone.is_pf = 1;
    ASSERT_EQ(quarv_del_iw_hmc_obj(b.hw, &gone), QUARV_SUCCESS);
    EXPECT_EQ(quarv_iw_finish_del_sd_reg(b.hw, &gone), QUARV_SUCCESS);
    EXPECT_EQ(b.board().LiveBlocks(), blocks) << "the retry leaves nothing behind either";
  }
}

TEST(QrdxHmcObjTest, DeleteReleasesPagesAndInvalidatesEmptySegments) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  HmcTable t(8);
  // Two objects share the page at the boundary of segments 1 and 2: the first ends inside it.
  t.Place(kType, kSegment + 510 * kPage, kPage, 3);
  // Four ARP objects of 512 bytes take the first 2048 bytes of page 1024. The third kType object
  // also lies on that page (kType covers pages 1022 to 1024).
  t.Place(QRDX_HMC_IW_ARP, 2 * kSegment, 512, 4);
  const uint64_t blocks = b.board().LiveBlocks();
  auto hte = CreateInfo(t, 0, 3, QUARV_SD_TYPE_PAGED);
  ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &hte), QUARV_SUCCESS);
  ASSERT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &hte), QUARV_SUCCESS);
  auto arp = CreateInfo(t, 0, 4, QUARV_SD_TYPE_PAGED);
  arp.rsrc_type = QRDX_HMC_IW_ARP;
  ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &arp), QUARV_SUCCESS);
  ASSERT_EQ(quarv_hmc_iw_finish_add_sd_reg(b.hw, &arp), QUARV_SUCCESS);

  quarv_hmc_iw_delete_obj_info del{};
  del.hmc_info = &t.hmc;
  del.rsrc_type = kType;
  del.count = 3;
  del.is_pf = 1;
  // Deleting kType releases pages 1022 and 1023, which empties segment 1, so it is listed. Page
  // 1024 stays because the ARP objects still hold it, so segment 2 stays valid and unlisted.
  ASSERT_EQ(quarv_del_iw_hmc_obj(b.hw, &del), QUARV_SUCCESS);
  ASSERT_EQ(del.sd_list_cnt, 1u) << "segment 2 still holds the other object's page";
  EXPECT_EQ(static_cast<const uint32_t *>(del.sd_list.va)[0], 1u);
  EXPECT_TRUE(t.PageValid(1024));
  EXPECT_FALSE(t.PageValid(1022));
  EXPECT_EQ(b.Bar0(0xC0300), 1u | 1023u << 16) << "the last page removed is invalidated";
  // The finish writes the invalidation of the one listed segment through the PF registers, since
  // is_pf is 1, and frees the list.
  ASSERT_EQ(quarv_iw_finish_del_sd_reg(b.hw, &del), QUARV_SUCCESS);
  EXPECT_EQ(b.Bar0(0xC0100), 0x800u);
  EXPECT_EQ(b.Bar0(0xC0000), 0x80000001u);
  EXPECT_EQ(del.sd_list.va, nullptr);

  // The same record is reused for ARP. Releasing page 1024 leaves segment 2 empty, so it is
  // invalidated and every DMA block taken since the baseline is back.
  del.rsrc_type = QRDX_HMC_IW_ARP;
  del.count = 4;
  ASSERT_EQ(quarv_del_iw_hmc_obj(b.hw, &del), QUARV_SUCCESS);
  ASSERT_EQ(quarv_iw_finish_del_sd_reg(b.hw, &del), QUARV_SUCCESS);
  EXPECT_EQ(t.sds[2].valid, 0);
  EXPECT_EQ(b.board().LiveBlocks(), blocks);
}

TEST(QrdxHmcObjTest, StepsWithoutRegistersOnlyFreeMemory) {
  PeBoard b;
  ASSERT_TRUE(b.ok());
  HmcTable t(4);
  t.Place(kType, kSegment, 64, 8);
  const uint64_t blocks = b.board().LiveBlocks();
  auto info = CreateInfo(t, 0, 8, QUARV_SD_TYPE_DIRECT);
  ASSERT_EQ(quarv_create_iw_hmc_obj(b.hw, &info), QUARV_SUCCESS);
  const uint64_t writes = b.Counter("nic0.reg.write");
  // The noreg finish frees the list as the register finish does but writes nothing, and so does
  // the noreg delete finish. The register counter shows no write across create, delete and both
  // finishes.
  EXPECT_EQ(quarv_hmc_iw_finish_add_sd_noreg(b.hw, &info), QUARV_SUCCESS);
  EXPECT_EQ(info.sd_list.va, nullptr);
  quarv_hmc_iw_delete_obj_info del{};
  del.hmc_info = &t.hmc;
  del.rsrc_type = kType;
  del.count = 8;
  ASSERT_EQ(quarv_del_iw_hmc_obj(b.hw, &del), QUARV_SUCCESS);
  EXPECT_EQ(quarv_iw_finish_del_sd_noreg(b.hw, &del), QUARV_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.reg.write"), writes);
  EXPECT_EQ(b.board().LiveBlocks(), blocks);
  // Records that are not there.
  EXPECT_EQ(quarv_create_iw_hmc_obj(b.hw, nullptr), QUARV_ERR_BAD_POINTER);
  // With the signature cleared, both delete and its finish refuse the record; the finish also
  // leaves a trace line naming the cause.
  t.hmc.signature = 0;
  EXPECT_EQ(quarv_del_iw_hmc_obj(b.hw, &del), QUARV_ERR_BAD_POINTER);
  EXPECT_EQ(quarv_iw_finish_del_sd_reg(b.hw, &del), QUARV_ERR_BAD_POINTER);
  EXPECT_NE(b.TakeTrace().find("quarv_iw_finish_del_sd_reg: bad signature"), std::string::npos);
}

}  // namespace
