// Create and delete of the RDMA engine's HMC object ranges, with their finish steps.
#include "controller/qrdx/qrdx_hmc_obj.h"

#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_hw.h"
#include "src/adldebug.h"

namespace {

// Bytes per segment descriptor and per page, from the shared shift constants; RangeOf divides byte
// addresses by them.
constexpr uint64_t kSegmentBytes = uint64_t{1} << QUARV_HMC_SD_SHIFT;
constexpr uint64_t kPageBytes = uint64_t{1} << QUARV_HMC_PAGE_SHIFT;

// The segments s0..s1 and pages p0..p1 (inclusive) an object range covers.
struct Range {
  uint64_t s0, s1, p0, p1;
};

// Covers bytes [a, e) of the object table; the last indices use e - 1 so a range ending exactly on
// a boundary does not claim the next segment or page. For base 0, size 64, start 10 and count 4, a
// is 640 and e is 896, so the indices are 640 and 895 divided by the unit.
Range RangeOf(const quarv_hmc_obj_info &obj, uint32_t start, uint32_t count) {
  const uint64_t a = obj.base + uint64_t{start} * obj.size;
  const uint64_t e = a + uint64_t{count} * obj.size;
  return {a / kSegmentBytes, (e - 1) / kSegmentBytes, a / kPageBytes, (e - 1) / kPageBytes};
}

// sd_cnt is one past the last segment index (first index plus count from the query), so the whole
// range must lie below it.
bool BeyondTable(const quarv_hmc_info *hmc, const Range &r) {
  return r.s0 >= hmc->sd_table.sd_cnt || r.s1 + 1 > hmc->sd_table.sd_cnt;
}

// The pages of the range that lie in segment j: [first, limit).
void PagesIn(const Range &r, uint64_t j, uint64_t *first, uint64_t *limit) {
  // Segment j owns pages N*j to N*(j+1)-1, N being QUARV_HMC_PD_CNT_IN_SD; the range's pages are
  // clipped to that span, so the end segments of a range get only their share.
  const uint64_t seg_first = QUARV_HMC_PD_CNT_IN_SD * j, seg_limit = QUARV_HMC_PD_CNT_IN_SD * (j + 1);
  *first = r.p0 > seg_first ? r.p0 : seg_first;
  *limit = r.p1 + 1 < seg_limit ? r.p1 + 1 : seg_limit;
}

// The checks create, finish-add and delete share; the failure lines name the calling step.
int CommonChecks(const char *step, const quarv_hmc_info *hmc, uint32_t type, uint32_t start, uint32_t count,
                 bool info_null) {
  // Pointer faults come first and each returns bad-pointer with its own text; only then the index
  // checks. The bound is obj.count, not max_count, and start + count is summed in 64 bits so it
  // cannot wrap: with count 100, start 90 and count 20 reach 110 and fail as a bad count, while
  // start 100 fails as a bad index.
  const char *failure = nullptr;
  if (info_null) failure = "bad info ptr";
  else if (hmc == nullptr) failure = "bad info->hmc_info ptr";
  else if (hmc->signature != QUARV_HMC_SIGNATURE || hmc->hmc_obj == nullptr || type >= QRDX_HMC_OBJECT_TYPES)
    failure = "bad hmc_info->signature";
  if (failure != nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: %s\n", step, step, failure);
    return QUARV_ERR_BAD_POINTER;
  }
  const quarv_hmc_obj_info &obj = hmc->hmc_obj[type];
  int status = QUARV_SUCCESS;
  if (start >= obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_INDEX;
  else if (uint64_t{start} + count > obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_COUNT;
  if (status != QUARV_SUCCESS)
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: returns error %d\n", step, step, status);
  return status;
}

// Whether this create made segment idx valid (it is on the create's list).
bool MadeValidHere(const quarv_hmc_iw_create_obj_info *info, uint32_t idx) {
  // A linear search of the create's list; a null list means no segment was made valid here.
  const uint32_t *list = static_cast<const uint32_t *>(info->sd_list.va);
  for (uint32_t n = 0; list != nullptr && n < info->sd_list_cnt; ++n)
    if (list[n] == idx) return true;
  return false;
}

// Undoes segments j-1 down to s0 after segment j could not be added. A paged segment this create
// made valid goes with its pages, so the finish step never writes it into the controller and a
// later create finds it absent instead of valid without its page entries.
int RollBack(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info, const Range &r, uint64_t j, int status) {
  // Walks i from j - 1 down to s0, so a failure at the first segment undoes nothing. A paged
  // segment loses the range's pages in it and is dropped only if it is on the list with no pages
  // still counted; a direct segment is invalidated when its removal can be prepared. An unknown
  // entry type turns the result into an invalid-type error, but the walk goes on.
  quarv_hmc_info *hmc = info->hmc_info;
  for (uint64_t i = j; i-- > r.s0;) {
    const uint32_t idx = static_cast<uint32_t>(i);
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      uint64_t first = 0, limit = 0;
      PagesIn(r, i, &first, &limit);
      for (uint64_t p = first; p < limit; ++p) (void)quarv_remove_pd_bp(hw, hmc, static_cast<uint32_t>(p), info->is_pf);
      if (MadeValidHere(info, idx) && sd.u.pd_table.ref_cnt == 0) {
        sd.valid = 0;
        quarv_drop_new_sd(hw, hmc, idx);
      }
    } else if (sd.entry_type == QUARV_SD_TYPE_DIRECT) {
      if (quarv_prepare_sd_bp_removal(hmc, idx) == QUARV_SUCCESS)
        (void)quarv_invalidate_sd_bp(hw, hmc, idx, info->is_pf);
    } else {
      status = QUARV_ERR_INVALID_SD_TYPE;
    }
  }
  return status;
}

// A create that fails at segment j: the roll-back of the segments before it; a list that names
// no segment goes too, since the finish frees only a filled one.
int Failed(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info, const Range &r, uint64_t j, int status) {
  status = RollBack(hw, info, r, j, status);
  if (info->sd_list_cnt == 0 && info->sd_list.va != nullptr) (void)quarv_osdep_free_virt_mem(hw, &info->sd_list.va);
  return status;
}

// Per-function registers sit 4 bytes apart: function 3 uses fn_reg + 12. Unlike qrdx_reg_offset,
// this takes the HMC function id, not vf_reg_index.
uint32_t RegisterOf(uint8_t fn, uint8_t is_pf, uint32_t pf_reg, uint32_t fn_reg) {
  return is_pf ? pf_reg : fn_reg + 4u * fn;
}

}  // namespace

uint32_t qrdx_hmc_pd_invalidate_register(uint8_t fn, uint8_t is_pf) {
  return RegisterOf(fn, is_pf, QUARV_PFHMC_PDINV, QUARV_GLHMC_VFPDINV);
}

// The high half of the address goes first, then the low half with the valid and count flags, and
// the command register last, with the segment index and write flag, once both data registers hold
// the entry.
void qrdx_hmc_write_sd_valid(quarv_hw *hw, uint8_t fn, uint8_t is_pf, uint32_t idx, uint64_t pa, bool direct) {
  const uint32_t low = static_cast<uint32_t>(pa) | QUARV_SDDATALOW_BP_COUNT | QUARV_SDDATALOW_VALID |
                       (direct ? QUARV_SDDATALOW_DIRECT : 0);
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDDATAHIGH, QUARV_GLHMC_VFSDDATAHIGH),
                  static_cast<uint32_t>(pa >> 32));
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDDATALOW, QUARV_GLHMC_VFSDDATALOW), low);
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDCMD, QUARV_GLHMC_VFSDCMD), idx | QUARV_SDCMD_WRITE);
}

// Same sequence as the valid write, but the data carry no address and no valid flag.
void qrdx_hmc_write_sd_invalid(quarv_hw *hw, uint8_t fn, uint8_t is_pf, uint32_t idx, bool direct) {
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDDATAHIGH, QUARV_GLHMC_VFSDDATAHIGH), 0);
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDDATALOW, QUARV_GLHMC_VFSDDATALOW),
                  QUARV_SDDATALOW_BP_COUNT | (direct ? QUARV_SDDATALOW_DIRECT : 0));
  quarv_write_reg(hw, RegisterOf(fn, is_pf, QUARV_PFHMC_SDCMD, QUARV_GLHMC_VFSDCMD), idx | QUARV_SDCMD_WRITE);
}

// Counts the segments not yet valid to size the list before anything changes. Each segment is
// added (already-valid ones too), and for a paged one every page of the range in it; a segment
// becomes valid and joins the list only once all its pages are in. A range over segments 2-4 with
// 3 already valid gives fresh 2 and the list 2, 4, which quarv_hmc_iw_finish_add_sd_reg later
// writes to the registers.
int quarv_create_iw_hmc_obj(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info) {
  const char *step = "quarv_create_iw_hmc_obj";
  int status = info == nullptr ? CommonChecks(step, nullptr, 0, 0, 0, true)
                               : CommonChecks(step, info->hmc_info, info->rsrc_type, info->start_idx, info->count,
                                              false);
  if (status != QUARV_SUCCESS) return status;
  // Cleared before any check below can return, so a refused range hands the finish step an empty
  // list.
  info->sd_list_cnt = 0;
  quarv_hmc_info *hmc = info->hmc_info;
  if (hmc->sd_table.sd_entry == nullptr) return QUARV_ERR_BAD_POINTER;
  const Range r = RangeOf(hmc->hmc_obj[info->rsrc_type], info->start_idx, info->count);
  if (BeyondTable(hmc, r)) return QUARV_ERR_INVALID_SD_INDEX;

  uint32_t fresh = 0;
  for (uint64_t j = r.s0; j <= r.s1; ++j)
    if (!hmc->sd_table.sd_entry[j].valid) ++fresh;
  uint32_t *list = nullptr;
  if (fresh != 0) {
    status = quarv_osdep_alloc_virt_mem(hw, &info->sd_list, static_cast<uint32_t>(fresh * sizeof(uint32_t)));
    if (status != QUARV_SUCCESS) return status;
    list = static_cast<uint32_t *>(info->sd_list.va);
  }

  for (uint64_t j = r.s0; j <= r.s1; ++j) {
    const uint32_t idx = static_cast<uint32_t>(j);
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    const bool was_valid = sd.valid != 0;
    status = quarv_add_sd_table_entry(hw, hmc, idx, info->entry_type, QUARV_HMC_DIRECT_BP_SIZE);
    if (status != QUARV_SUCCESS) return Failed(hw, info, r, j, status);
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      uint64_t first = 0, limit = 0;
      PagesIn(r, j, &first, &limit);
      for (uint64_t k = first; k < limit; ++k) {
        status = quarv_add_pd_table_entry(hw, hmc, static_cast<uint32_t>(k));
        if (status == QUARV_SUCCESS) continue;
        // A range with a page missing is no object: this segment's pages go again (the segment
        // too when this create added it), then the segments before it, and the failure is the
        // answer. Nothing of the range stays, so a retry or the teardown finds no stray page.
        for (uint64_t q = k; q-- > first;) (void)quarv_remove_pd_bp(hw, hmc, static_cast<uint32_t>(q), info->is_pf);
        if (!was_valid) quarv_drop_new_sd(hw, hmc, idx);
        return Failed(hw, info, r, j, status);
      }
    }
    if (!was_valid) {
      // The bound keeps the write inside the allocation sized by fresh.
      if (list != nullptr && info->sd_list_cnt < fresh) list[info->sd_list_cnt] = idx;
      info->sd_list_cnt++;
      // Set only after all its pages are in, so a segment that fails is neither valid nor listed,
      // and RollBack, which starts below it, leaves it alone.
      sd.valid = 1;
    }
  }
  return status;
}

// Reuses the create's name in its failure lines. Each listed segment still valid is written to the
// function's registers with its physical address: the page-descriptor page for a paged segment,
// the backing page with the direct flag for a direct one. The list is then freed and its count
// cleared whatever the free returned.
int quarv_hmc_iw_finish_add_sd_reg(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info) {
  const char *step = "quarv_create_iw_hmc_obj";
  int status = info == nullptr ? CommonChecks(step, nullptr, 0, 0, 0, true)
                               : CommonChecks(step, info->hmc_info, info->rsrc_type, info->start_idx, info->count,
                                              false);
  if (status != QUARV_SUCCESS) return status;
  if (info->sd_list.va == nullptr || info->sd_list_cnt == 0) return QUARV_SUCCESS;
  quarv_hmc_info *hmc = info->hmc_info;
  const uint32_t *list = static_cast<const uint32_t *>(info->sd_list.va);
  for (uint32_t n = 0; n < info->sd_list_cnt; ++n) {
    const uint32_t idx = list[n];
    // An index outside the table is logged and skipped, not fatal.
    if (hmc->sd_table.sd_entry == nullptr || idx >= hmc->sd_table.sd_cnt) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_iw_clear_sd_reg: sd_entry is NULL\n",
                    "quarv_hmc_iw_finish_add_sd_reg");
      continue;
    }
    const quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    // A segment a failed create took back again is not written valid.
    if (!sd.valid) continue;
    if (sd.entry_type == QUARV_SD_TYPE_PAGED)
      qrdx_hmc_write_sd_valid(hw, hmc->hmc_fn_id, info->is_pf, idx, sd.u.pd_table.pd_page_addr.pa, false);
    else if (sd.entry_type == QUARV_SD_TYPE_DIRECT)
      qrdx_hmc_write_sd_valid(hw, hmc->hmc_fn_id, info->is_pf, idx, sd.u.bp.addr.pa, true);
  }
  status = quarv_osdep_free_virt_mem(hw, &info->sd_list.va);
  info->sd_list_cnt = 0;
  return status;
}

// Frees the create's list without writing any register; the count is cleared only when the free
// succeeds.
int quarv_hmc_iw_finish_add_sd_noreg(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info) {
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_hmc_iw_finish_add_sd_noreg: bad info ptr\n",
                  "quarv_hmc_iw_finish_add_sd_noreg");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->sd_list.va == nullptr) return QUARV_SUCCESS;
  const int status = quarv_osdep_free_virt_mem(hw, &info->sd_list.va);
  if (status == QUARV_SUCCESS) info->sd_list_cnt = 0;
  return status;
}

// Removes each valid page of the range held by a paged segment, page p living in segment p / N at
// slot p % N, and stops at the first page that fails. Then it lists each valid segment whose
// removal can be prepared; one that cannot is left off silently and the call still succeeds. The
// finish step acts on that list.
int quarv_del_iw_hmc_obj(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info) {
  const char *step = "quarv_del_iw_hmc_obj";
  int status = info == nullptr ? CommonChecks(step, nullptr, 0, 0, 0, true)
                               : CommonChecks(step, info->hmc_info, info->rsrc_type, info->start_idx, info->count,
                                              false);
  if (status != QUARV_SUCCESS) return status;
  quarv_hmc_info *hmc = info->hmc_info;
  if (hmc->sd_table.sd_entry == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_del_iw_hmc_obj: bad sd_entry\n", step);
    return QUARV_ERR_BAD_POINTER;
  }
  const Range r = RangeOf(hmc->hmc_obj[info->rsrc_type], info->start_idx, info->count);
  if (BeyondTable(hmc, r)) return QUARV_ERR_INVALID_SD_INDEX;
  for (uint64_t p = r.p0; p <= r.p1; ++p) {
    const quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[p / QUARV_HMC_PD_CNT_IN_SD];
    if (sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) continue;
    if (!sd.u.pd_table.pd_entry[p % QUARV_HMC_PD_CNT_IN_SD].valid) continue;
    status = quarv_remove_pd_bp(hw, hmc, static_cast<uint32_t>(p), info->is_pf);
    if (status != QUARV_SUCCESS) return status;
  }
  uint32_t valid = 0;
  for (uint64_t j = r.s0; j <= r.s1; ++j)
    if (hmc->sd_table.sd_entry[j].valid) ++valid;
  // Cleared before the early return so that, with no valid segment, the finish step sees an empty
  // list.
  info->sd_list_cnt = 0;
  if (valid == 0) return QUARV_SUCCESS;
  status = quarv_osdep_alloc_virt_mem(hw, &info->sd_list, static_cast<uint32_t>(valid * sizeof(uint32_t)));
  if (status != QUARV_SUCCESS) return status;
  uint32_t *list = static_cast<uint32_t *>(info->sd_list.va);
  for (uint64_t j = r.s0; j <= r.s1; ++j) {
    const uint32_t idx = static_cast<uint32_t>(j);
    const quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    if (!sd.valid) continue;
    const int prepared = sd.entry_type == QUARV_SD_TYPE_PAGED ? quarv_prepare_sd_pd_removal(hmc, idx)
                                                              : quarv_prepare_sd_bp_removal(hmc, idx);
    if (prepared == QUARV_SUCCESS) list[info->sd_list_cnt++] = idx;
  }
  return QUARV_SUCCESS;
}

namespace {

struct FinishDeleteTexts {
  const char *name, *bad_info, *bad_hmc, *bad_signature, *bad_sd_entry, *missing;
};
constexpr FinishDeleteTexts kFinishReg{
    "quarv_iw_finish_del_sd_reg",
    "%s: quarv_iw_finish_del_sd_reg: bad info ptr\n",
    "%s: quarv_iw_finish_del_sd_reg: bad hmc_info ptr\n",
    "%s: quarv_iw_finish_del_sd_reg: bad signature\n",
    "%s: quarv_iw_finish_del_sd_reg: bad sd_entry\n",
    "%s: quarv_iw_finish_del_sd_reg: sd_entry is NULL\n"};
constexpr FinishDeleteTexts kFinishNoreg{
    "quarv_iw_finish_del_sd_noreg",
    "%s: quarv_iw_finish_del_sd_noreg: bad info ptr\n",
    "%s: quarv_iw_finish_del_sd_noreg: bad hmc_info ptr\n",
    "%s: quarv_iw_finish_del_sd_noreg: bad signature\n",
    "%s: quarv_iw_finish_del_sd_noreg: bad sd_entry\n",
    "%s: quarv_iw_finish_del_sd_noreg: sd_entry is NULL\n"};

// With registers set each listed segment is invalidated in the function's registers; otherwise its
// DMA memory (page-descriptor page or backing page) is freed. A per-segment failure is logged and
// the walk goes on; the result is that of the list's free when there is a list, else success.
int FinishDelete(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info, const FinishDeleteTexts &t, bool registers) {
  const char *failure = nullptr;
  if (info == nullptr) failure = t.bad_info;
  else if (info->hmc_info == nullptr) failure = t.bad_hmc;
  else if (info->hmc_info->signature != QUARV_HMC_SIGNATURE) failure = t.bad_signature;
  else if (info->hmc_info->sd_table.sd_entry == nullptr) failure = t.bad_sd_entry;
  if (failure != nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, failure, t.name);
    return QUARV_ERR_BAD_POINTER;
  }
  quarv_hmc_info *hmc = info->hmc_info;
  int status = QUARV_SUCCESS;
  const uint32_t *list = static_cast<const uint32_t *>(info->sd_list.va);
  for (uint32_t n = 0; list != nullptr && n < info->sd_list_cnt; ++n) {
    const uint32_t idx = list[n];
    // Indices from the table's end onward are logged and skipped.
    if (idx >= hmc->sd_table.sd_cnt) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, t.missing, t.name);
      continue;
    }
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    const bool paged = sd.entry_type == QUARV_SD_TYPE_PAGED;
    if (registers) {
      status = paged ? quarv_invalidate_sd_pd(hw, hmc, idx, info->is_pf) : quarv_invalidate_sd_bp(hw, hmc, idx, info->is_pf);
      if (status != QUARV_SUCCESS) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_iw_finish_del_sd_reg: failure\n", t.name);
    } else {
      status = quarv_osdep_free_dma_mem(hw, paged ? &sd.u.pd_table.pd_page_addr : &sd.u.bp.addr);
      if (status != QUARV_SUCCESS)
        AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: quarv_iw_finish_del_sd_noreg: free dma mem failed\n", t.name);
    }
  }
  if (info->sd_list.va != nullptr) {
    status = quarv_osdep_free_virt_mem(hw, &info->sd_list.va);
    if (status == QUARV_SUCCESS) info->sd_list_cnt = 0;
  }
  return status;
}

}  // namespace

int quarv_iw_finish_del_sd_reg(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info) {
  return FinishDelete(hw, info, kFinishReg, true);
}

int quarv_iw_finish_del_sd_noreg(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info) {
  return FinishDelete(hw, info, kFinishNoreg, false);
}
