#include "controller/quarv/quarv_hmc.h"

#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_hw.h"

namespace {

uint64_t Align512(uint64_t value) { return (value + QUARV_HMC_OBJ_ALIGN - 1) & ~uint64_t{QUARV_HMC_OBJ_ALIGN - 1}; }

// The object registers of one LAN type: where its maximum count and its object size are read,
// where its base and count are written, and the name its count check prints.
struct LanObjectRegisters {
  uint32_t max_reg, size_reg, base_reg, count_reg;
  const char *name;
};
// Index: object type; row 0 (the whole LAN space) has no registers.
constexpr LanObjectRegisters kLanObjects[QUARV_HMC_LAN_MAX] = {
    {0, 0, 0, 0, nullptr},
    {QUARV_GLHMC_LANQMAX, QUARV_GLHMC_LANTXOBJSZ, QUARV_GLHMC_LANTXBASE, QUARV_GLHMC_LANTXCNT, "Tx context"},
    {QUARV_GLHMC_LANQMAX, QUARV_GLHMC_LANRXOBJSZ, QUARV_GLHMC_LANRXBASE, QUARV_GLHMC_LANRXCNT, "Rx context"},
    {QUARV_GLHMC_FCOEMAX, QUARV_GLHMC_FCOEDDPOBJSZ, QUARV_GLHMC_FCOEDDPBASE, QUARV_GLHMC_FCOEDDPCNT, "FCoE context"},
    {QUARV_GLHMC_FCOEFMAX, QUARV_GLHMC_FCOEFOBJSZ, QUARV_GLHMC_FCOEFBASE, QUARV_GLHMC_FCOEFCNT, "FCoE filter"},
};

// Programs segment idx valid (physical address with the type bits) or invalid.
void WriteSd(quarv_hw *hw, uint8_t fn, uint8_t is_pf, uint32_t idx, uint64_t pa, uint32_t type, bool valid) {
  const uint32_t high = is_pf ? QUARV_PFHMC_SDDATAHIGH : QUARV_GLHMC_VFSDDATAHIGH + 4u * fn;
  const uint32_t low = is_pf ? QUARV_PFHMC_SDDATALOW : QUARV_GLHMC_VFSDDATALOW + 4u * fn;
  const uint32_t cmd = is_pf ? QUARV_PFHMC_SDCMD : QUARV_GLHMC_VFSDCMD + 4u * fn;
  uint32_t low_value = QUARV_SDDATALOW_BP_COUNT | (type == QUARV_SD_TYPE_DIRECT ? QUARV_SDDATALOW_DIRECT : 0);
  uint32_t high_value = 0;
  if (valid) {
    low_value |= static_cast<uint32_t>(pa) | QUARV_SDDATALOW_VALID;
    high_value = static_cast<uint32_t>(pa >> 32);
  }
  quarv_write_reg(hw, high, high_value);
  quarv_write_reg(hw, low, low_value);
  quarv_write_reg(hw, cmd, idx | QUARV_SDCMD_WRITE);
}


// The SD and page ranges an object range covers; -45 when a segment lies beyond the table.
int Ranges(const quarv_hmc_info *hmc_info, uint32_t type, uint32_t start, uint32_t count, uint32_t *sd_first,
           uint32_t *sd_limit, uint32_t *pd_first, uint32_t *pd_limit) {
  const quarv_hmc_obj_info &obj = hmc_info->hmc_obj[type];
  const uint64_t first = obj.base + obj.size * start;
  const uint64_t last = first + obj.size * count - 1;
  const uint64_t sd_a = first >> QUARV_HMC_SD_SHIFT, sd_b = (last >> QUARV_HMC_SD_SHIFT) + 1;
  if (sd_a >= hmc_info->sd_table.sd_cnt || sd_b > hmc_info->sd_table.sd_cnt) return QUARV_ERR_INVALID_SD_INDEX;
  *sd_first = static_cast<uint32_t>(sd_a);
  *sd_limit = static_cast<uint32_t>(sd_b);
  *pd_first = static_cast<uint32_t>(first >> QUARV_HMC_PAGE_SHIFT);
  *pd_limit = static_cast<uint32_t>((last >> QUARV_HMC_PAGE_SHIFT) + 1);
  return QUARV_SUCCESS;
}

// The pages of [pd_first, pd_limit) that lie in segment sd.
void PagesOfSd(uint32_t sd, uint32_t pd_first, uint32_t pd_limit, uint32_t *from, uint32_t *to) {
  const uint32_t sd_first_page = sd * QUARV_HMC_PD_CNT_IN_SD, sd_last_page = (sd + 1) * QUARV_HMC_PD_CNT_IN_SD;
  *from = pd_first > sd_first_page ? pd_first : sd_first_page;
  *to = pd_limit < sd_last_page ? pd_limit : sd_last_page;
}

// Undoes segments [sd_first, j) of a create that failed at segment j, the last first: a paged
// one loses the pages of the range in it, then goes when nothing else holds it; a direct one
// loses the reference the create took. Answers `status`, or -47 for a segment of no known type.
int UndoSegments(quarv_hw *hw, quarv_hmc_info *hmc, uint32_t sd_first, uint32_t j, uint32_t pd_first,
                 uint32_t pd_limit, int status) {
  for (uint32_t k = j; k-- > sd_first;) {
    const quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[k];
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      uint32_t from = 0, to = 0;
      PagesOfSd(k, pd_first, pd_limit, &from, &to);
      for (uint32_t p = from; p < to; ++p) (void)quarv_remove_pd_bp(hw, hmc, p, 1);
      (void)quarv_delete_paged_sd(hw, hmc, k);
    } else if (sd.entry_type == QUARV_SD_TYPE_DIRECT) {
      (void)quarv_delete_direct_sd(hw, hmc, k);
    } else {
      status = QUARV_ERR_INVALID_SD_TYPE;
    }
  }
  return status;
}

}  // namespace

int quarv_init_lan_hmc(quarv_hw *hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                       uint32_t fcoe_filt_num) {
  quarv_hmc_info &hmc = hw->lan_hmc;
  hmc.signature = QUARV_HMC_SIGNATURE;
  hmc.hmc_fn_id = hw->pf_id;
  int status = QUARV_SUCCESS;
  if (hmc.hmc_obj == nullptr) {
    status = quarv_osdep_alloc_virt_mem(hw, &hmc.hmc_obj_virt_mem, sizeof(quarv_hmc_obj_info) * QUARV_HMC_LAN_MAX);
    if (status != QUARV_SUCCESS) return status;
    hmc.hmc_obj = static_cast<quarv_hmc_obj_info *>(hmc.hmc_obj_virt_mem.va);
  }
  quarv_hmc_obj_info *obj = hmc.hmc_obj;
  obj[QUARV_HMC_LAN_FULL] = {};
  const uint32_t counts[QUARV_HMC_LAN_MAX] = {0, txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num};
  // Each type's base follows the previous type's objects at their register sizes, so the total
  // below uses the same sizes and every object lies inside the segments it reserves.
  uint64_t next_base = 0;
  for (uint32_t type = QUARV_HMC_LAN_TX; type < QUARV_HMC_LAN_MAX; ++type) {
    const LanObjectRegisters &regs = kLanObjects[type];
    const uint32_t code = quarv_read_reg(hw, regs.size_reg) & QUARV_HMC_SIZE_CODE_MASK;
    // A size code past 31 would place objects beyond any address the SD table can hold.
    if (code > QUARV_HMC_MAX_SIZE_CODE) return QUARV_ERR_INVALID_SIZE;
    obj[type].max_count = quarv_read_reg(hw, regs.max_reg);
    obj[type].count = counts[type];
    obj[type].size = uint64_t{1} << code;
    obj[type].base = next_base;
    if (counts[type] > obj[type].max_count) {
      quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE,
                        "%s: quarv_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns error %d\n",
                        __func__, regs.name, counts[type], obj[type].max_count, QUARV_ERR_INVALID_HMC_OBJECT_COUNT);
      return QUARV_ERR_INVALID_HMC_OBJECT_COUNT;
    }
    obj[QUARV_HMC_LAN_FULL].max_count += obj[type].max_count;
    obj[QUARV_HMC_LAN_FULL].count += obj[type].count;
    next_base = Align512(obj[type].base + obj[type].count * obj[type].size);
  }
  hmc.first_sd_index = 0;
  hmc.sd_table.ref_cnt = 0;
  const uint64_t total = next_base;
  if (hmc.sd_table.sd_entry == nullptr) {
    hmc.sd_table.sd_cnt =
        static_cast<uint32_t>(((total + QUARV_HMC_DIRECT_BP_SIZE - 1) >> QUARV_HMC_SD_SHIFT) & QUARV_HMC_SD_INDEX_MASK);
    status = quarv_osdep_alloc_virt_mem(hw, &hmc.sd_table.addr,
                                        static_cast<uint32_t>(sizeof(quarv_hmc_sd_entry) * hmc.sd_table.sd_cnt));
    if (status != QUARV_SUCCESS) return status;
    hmc.sd_table.sd_entry = static_cast<quarv_hmc_sd_entry *>(hmc.sd_table.addr.va);
  }
  obj[QUARV_HMC_LAN_FULL].size = total;
  return QUARV_SUCCESS;
}

int quarv_configure_lan_hmc(quarv_hw *hw, int model) {
  quarv_hmc_info &hmc = hw->lan_hmc;
  if (hmc.hmc_obj == nullptr) return QUARV_ERR_BAD_POINTER;
  quarv_hmc_create_info info = {&hmc, QUARV_HMC_LAN_FULL, 0, 1, QUARV_SD_TYPE_DIRECT,
                                hmc.hmc_obj[QUARV_HMC_LAN_FULL].size};
  int status = QUARV_SUCCESS;
  switch (model) {
    case QUARV_HMC_MODEL_DIRECT_PREFERRED:
      status = quarv_create_lan_hmc_object(hw, &info);
      if (status != QUARV_SUCCESS) {
        info.entry_type = QUARV_SD_TYPE_PAGED;
        status = quarv_create_lan_hmc_object(hw, &info);
      }
      break;
    case QUARV_HMC_MODEL_DIRECT_ONLY:
      status = quarv_create_lan_hmc_object(hw, &info);
      break;
    case QUARV_HMC_MODEL_PAGED_ONLY:
      info.entry_type = QUARV_SD_TYPE_PAGED;
      status = quarv_create_lan_hmc_object(hw, &info);
      break;
    default:
      quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_configure_lan_hmc: Unknown SD type: %d\n", __func__,
                        QUARV_ERR_INVALID_SD_TYPE);
      return QUARV_ERR_INVALID_SD_TYPE;
  }
  if (status != QUARV_SUCCESS) return status;
  for (uint32_t type = QUARV_HMC_LAN_TX; type < QUARV_HMC_LAN_MAX; ++type) {
    const LanObjectRegisters &regs = kLanObjects[type];
    const uint32_t fn = 4u * hmc.hmc_fn_id;
    quarv_write_reg(hw, regs.base_reg + fn,
                    static_cast<uint32_t>((hmc.hmc_obj[type].base & QUARV_HMC_BASE_MASK) / QUARV_HMC_OBJ_ALIGN));
    quarv_write_reg(hw, regs.count_reg + fn, hmc.hmc_obj[type].count);
  }
  return QUARV_SUCCESS;
}

int quarv_create_lan_hmc_object(quarv_hw *hw, quarv_hmc_create_info *info) {
  const char *failure = nullptr;
  if (info == nullptr) failure = "%s: quarv_create_lan_hmc_object: bad info ptr\n";
  else if (info->hmc_info == nullptr) failure = "%s: quarv_create_lan_hmc_object: bad hmc_info ptr\n";
  else if (info->hmc_info->signature != QUARV_HMC_SIGNATURE || info->hmc_info->hmc_obj == nullptr ||
           info->rsrc_type >= QUARV_HMC_LAN_MAX)
    failure = "%s: quarv_create_lan_hmc_object: bad signature\n";
  if (failure != nullptr) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, failure, __func__);
    return QUARV_ERR_BAD_POINTER;
  }
  quarv_hmc_info *hmc = info->hmc_info;
  const quarv_hmc_obj_info &obj = hmc->hmc_obj[info->rsrc_type];
  int status = QUARV_SUCCESS;
  if (info->start_idx >= obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_INDEX;
  else if (uint64_t{info->start_idx} + info->count > obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_COUNT;
  if (status != QUARV_SUCCESS) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_create_lan_hmc_object: returns error %d\n", __func__,
                      status);
    return status;
  }
  uint32_t sd_first = 0, sd_limit = 0, pd_first = 0, pd_limit = 0;
  status = Ranges(hmc, info->rsrc_type, info->start_idx, info->count, &sd_first, &sd_limit, &pd_first, &pd_limit);
  if (status != QUARV_SUCCESS) return status;
  const uint64_t direct_size = info->direct_mode_sz != 0 ? info->direct_mode_sz : QUARV_HMC_DIRECT_BP_SIZE;
  for (uint32_t j = sd_first; j < sd_limit; ++j) {
    status = quarv_add_sd_table_entry(hw, hmc, j, info->entry_type, direct_size);
    if (status != QUARV_SUCCESS) return UndoSegments(hw, hmc, sd_first, j, pd_first, pd_limit, status);
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[j];
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      uint32_t from = 0, to = 0;
      PagesOfSd(j, pd_first, pd_limit, &from, &to);
      for (uint32_t p = from; p < to; ++p) {
        status = quarv_add_pd_table_entry(hw, hmc, p);
        if (status == QUARV_SUCCESS) continue;
        // An object with a page missing is no object: this segment's pages go again, a segment
        // this create added goes with them before the controller ever sees it, and so do the
        // segments before it; the failure is the answer.
        for (uint32_t q = p; q-- > from;) (void)quarv_remove_pd_bp(hw, hmc, q, 1);
        if (!sd.valid) quarv_drop_new_sd(hw, hmc, j);
        return UndoSegments(hw, hmc, sd_first, j, pd_first, pd_limit, status);
      }
    }
    if (!sd.valid) {
      if (sd.entry_type != QUARV_SD_TYPE_PAGED && sd.entry_type != QUARV_SD_TYPE_DIRECT)
        return QUARV_ERR_INVALID_SD_TYPE;
      sd.valid = 1;
      const uint64_t pa = sd.entry_type == QUARV_SD_TYPE_PAGED ? sd.u.pd_table.pd_page_addr.pa : sd.u.bp.addr.pa;
      WriteSd(hw, hmc->hmc_fn_id, 1, j, pa, sd.entry_type, true);
    }
  }
  return status;
}

int quarv_delete_lan_hmc_object(quarv_hw *hw, quarv_hmc_delete_info *info) {
  const char *failure = nullptr;
  if (info == nullptr) failure = "%s: quarv_delete_hmc_object: bad info ptr\n";
  else if (info->hmc_info == nullptr) failure = "%s: quarv_delete_hmc_object: bad info->hmc_info ptr\n";
  else if (info->hmc_info->signature != QUARV_HMC_SIGNATURE)
    failure = "%s: quarv_delete_hmc_object: bad hmc_info->signature\n";
  else if (info->hmc_info->sd_table.sd_entry == nullptr) failure = "%s: quarv_delete_hmc_object: bad sd_entry\n";
  else if (info->hmc_info->hmc_obj == nullptr || info->rsrc_type >= QUARV_HMC_LAN_MAX)
    failure = "%s: quarv_delete_hmc_object: bad hmc_info->hmc_obj\n";
  if (failure != nullptr) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, failure, __func__);
    return QUARV_ERR_BAD_POINTER;
  }
  quarv_hmc_info *hmc = info->hmc_info;
  const quarv_hmc_obj_info &obj = hmc->hmc_obj[info->rsrc_type];
  int status = QUARV_SUCCESS;
  if (info->start_idx >= obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_INDEX;
  else if (uint64_t{info->start_idx} + info->count > obj.count) status = QUARV_ERR_INVALID_HMC_OBJECT_COUNT;
  if (status != QUARV_SUCCESS) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_delete_hmc_object: returns error %d\n", __func__,
                      status);
    return status;
  }
  uint32_t sd_first = 0, sd_limit = 0, pd_first = 0, pd_limit = 0;
  status = Ranges(hmc, info->rsrc_type, info->start_idx, info->count, &sd_first, &sd_limit, &pd_first, &pd_limit);
  if (status != QUARV_SUCCESS) return status;
  for (uint32_t p = pd_first; p < pd_limit; ++p) {
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[p / QUARV_HMC_PD_CNT_IN_SD];
    if (sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) continue;
    if (!sd.u.pd_table.pd_entry[p % QUARV_HMC_PD_CNT_IN_SD].valid) continue;
    status = quarv_remove_pd_bp(hw, hmc, p, 1);
    if (status != QUARV_SUCCESS) return status;
  }
  for (uint32_t j = sd_first; j < sd_limit && status == QUARV_SUCCESS; ++j) {
    const quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[j];
    if (!sd.valid) continue;
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) status = quarv_delete_paged_sd(hw, hmc, j);
    else if (sd.entry_type == QUARV_SD_TYPE_DIRECT) status = quarv_delete_direct_sd(hw, hmc, j);
  }
  return status;
}

int quarv_release_lan_hmc(quarv_hw *hw) {
  quarv_hmc_delete_info info = {&hw->lan_hmc, QUARV_HMC_LAN_FULL, 0, 1};
  const int status = quarv_delete_lan_hmc_object(hw, &info);
  quarv_hmc_info &hmc = hw->lan_hmc;
  if (hmc.sd_table.sd_entry != nullptr) (void)quarv_osdep_free_virt_mem(hw, &hmc.sd_table.addr.va);
  hmc.sd_table.sd_cnt = 0;
  hmc.sd_table.sd_entry = nullptr;
  if (hmc.hmc_obj != nullptr) (void)quarv_osdep_free_virt_mem(hw, &hmc.hmc_obj_virt_mem.va);
  hmc.hmc_obj = nullptr;
  return status;
}

int quarv_hmc_get_object_va(quarv_hmc_info *hmc_info, uint8_t **object_base, uint32_t rsrc_type, uint32_t obj_idx) {
  const char *failure = nullptr;
  if (hmc_info == nullptr) failure = "%s: quarv_hmc_get_object_va: bad hmc_info ptr\n";
  else if (hmc_info->hmc_obj == nullptr) failure = "%s: quarv_hmc_get_object_va: bad hmc_info->hmc_obj ptr\n";
  else if (object_base == nullptr) failure = "%s: quarv_hmc_get_object_va: bad object_base ptr\n";
  else if (hmc_info->signature != QUARV_HMC_SIGNATURE || rsrc_type >= QUARV_HMC_LAN_MAX)
    failure = "%s: quarv_hmc_get_object_va: bad hmc_info->signature\n";
  if (failure != nullptr) {
    quarv_debug_print(nullptr, QUARV_DEBUG_MASK_FAILURE, failure, __func__);
    return QUARV_ERR_BAD_POINTER;
  }
  const quarv_hmc_obj_info &obj = hmc_info->hmc_obj[rsrc_type];
  if (obj_idx >= obj.count) {
    quarv_debug_print(nullptr, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_hmc_get_object_va: returns error %d\n", __func__,
                      QUARV_ERR_INVALID_HMC_OBJECT_INDEX);
    return QUARV_ERR_INVALID_HMC_OBJECT_INDEX;
  }
  const uint64_t a = obj.base + obj.size * obj_idx;
  // An object whose segment the table does not hold, or holds without backing, has no address.
  const uint64_t sd_index = a >> QUARV_HMC_SD_SHIFT;
  if (hmc_info->sd_table.sd_entry == nullptr || sd_index >= hmc_info->sd_table.sd_cnt)
    return QUARV_ERR_INVALID_SD_INDEX;
  const quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[sd_index];
  if (!sd.valid) return QUARV_ERR_BACKING_PAGE;
  if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
    // A paged segment whose pages all went has no page-entry array left to look in.
    if (sd.u.pd_table.pd_entry == nullptr) return QUARV_ERR_BACKING_PAGE;
    const quarv_hmc_pd_entry &pd = sd.u.pd_table.pd_entry[(a >> QUARV_HMC_PAGE_SHIFT) % QUARV_HMC_PD_CNT_IN_SD];
    if (!pd.valid || pd.bp.addr.va == nullptr) return QUARV_ERR_BACKING_PAGE;
    *object_base = static_cast<uint8_t *>(pd.bp.addr.va) + (a & (QUARV_HMC_PAGE_SIZE - 1));
  } else {
    if (sd.u.bp.addr.va == nullptr) return QUARV_ERR_BACKING_PAGE;
    *object_base = static_cast<uint8_t *>(sd.u.bp.addr.va) + (a & (QUARV_HMC_DIRECT_BP_SIZE - 1));
  }
  return QUARV_SUCCESS;
}

int quarv_add_sd_table_entry(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t sd_index, uint32_t type,
                             uint64_t direct_mode_sz) {
  if (hmc_info->sd_table.sd_entry == nullptr) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_add_sd_table_entry: bad sd_entry\n", __func__);
    return QUARV_ERR_BAD_POINTER;
  }
  if (sd_index >= hmc_info->sd_table.sd_cnt) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_add_sd_table_entry: bad sd_index\n", __func__);
    return QUARV_ERR_INVALID_SD_INDEX;
  }
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[sd_index];
  if (!sd.valid) {
    const bool paged = type == QUARV_SD_TYPE_PAGED;
    quarv_dma_mem page = {};
    int status = quarv_osdep_alloc_dma_mem(hw, &page, paged ? QUARV_MEM_TYPE_PD_PAGE : QUARV_MEM_TYPE_SD_BACKING_PAGE,
                                           paged ? QUARV_HMC_PAGE_SIZE : direct_mode_sz, QUARV_HMC_PAGE_SIZE);
    if (status != QUARV_SUCCESS) return status;
    if (paged) {
      quarv_virt_mem entries = {};
      status = quarv_osdep_alloc_virt_mem(hw, &entries, sizeof(quarv_hmc_pd_entry) * QUARV_HMC_PD_CNT_IN_SD);
      if (status != QUARV_SUCCESS) {
        (void)quarv_osdep_free_dma_mem(hw, &page);
        return status;
      }
      sd.u.pd_table = {};
      sd.u.pd_table.pd_entry_virt_mem = entries;
      sd.u.pd_table.pd_entry = static_cast<quarv_hmc_pd_entry *>(entries.va);
      sd.u.pd_table.pd_page_addr = page;
    } else {
      sd.u.bp = {};
      sd.u.bp.addr = page;
      sd.u.bp.sd_pd_index = sd_index;
      sd.u.bp.entry_type = QUARV_SD_TYPE_DIRECT;
    }
    sd.entry_type = type;
    hmc_info->sd_table.ref_cnt++;
  }
  if (sd.entry_type == QUARV_SD_TYPE_DIRECT) sd.u.bp.ref_cnt++;
  return QUARV_SUCCESS;
}

int quarv_add_pd_table_entry(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t pd_index) {
  const uint32_t sd_idx = pd_index / QUARV_HMC_PD_CNT_IN_SD;
  if (hmc_info->sd_table.sd_entry == nullptr || sd_idx >= hmc_info->sd_table.sd_cnt) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_add_pd_table_entry: bad pd_index\n", __func__);
    return QUARV_ERR_INVALID_PD_INDEX;
  }
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type != QUARV_SD_TYPE_PAGED) return QUARV_SUCCESS;
  quarv_hmc_pd_table &table = sd.u.pd_table;
  // A paged segment without its page-entry array cannot take a page; it must be added again.
  if (table.pd_entry == nullptr || table.pd_page_addr.va == nullptr) return QUARV_ERR_BAD_POINTER;
  quarv_hmc_pd_entry &pd = table.pd_entry[pd_index % QUARV_HMC_PD_CNT_IN_SD];
  if (!pd.valid) {
    quarv_dma_mem page = {};
    const int status =
        quarv_osdep_alloc_dma_mem(hw, &page, QUARV_MEM_TYPE_PD_BACKING_PAGE, QUARV_HMC_PAGE_SIZE, QUARV_HMC_PAGE_SIZE);
    if (status != QUARV_SUCCESS) return status;
    pd.bp = {};
    pd.bp.addr = page;
    pd.bp.sd_pd_index = pd_index;
    pd.bp.entry_type = QUARV_SD_TYPE_PAGED;
    const uint64_t descriptor = page.pa | QUARV_PD_VALID;
    quarv_memcpy(static_cast<uint64_t *>(table.pd_page_addr.va) + pd_index % QUARV_HMC_PD_CNT_IN_SD, &descriptor,
                 sizeof(descriptor), QUARV_HOST_TO_DMA);
    pd.sd_index = sd_idx;
    pd.valid = 1;
    table.ref_cnt++;
  }
  pd.bp.ref_cnt++;
  return QUARV_SUCCESS;
}

int quarv_remove_pd_bp(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf) {
  const uint32_t sd_idx = idx / QUARV_HMC_PD_CNT_IN_SD;
  if (hmc_info->sd_table.sd_entry == nullptr || sd_idx >= hmc_info->sd_table.sd_cnt) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_remove_pd_bp: bad idx\n", __func__);
    return QUARV_ERR_INVALID_PD_INDEX;
  }
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) {
    quarv_debug_print(hw, QUARV_DEBUG_MASK_FAILURE, "%s: quarv_remove_pd_bp: wrong sd_entry type\n", __func__);
    return QUARV_ERR_INVALID_SD_TYPE;
  }
  quarv_hmc_pd_table &table = sd.u.pd_table;
  quarv_hmc_pd_entry &pd = table.pd_entry[idx % QUARV_HMC_PD_CNT_IN_SD];
  // A page another object still uses stays.
  if (pd.bp.ref_cnt == 0 || --pd.bp.ref_cnt != 0) return QUARV_SUCCESS;
  pd.valid = 0;
  table.ref_cnt--;
  const uint64_t cleared = 0;
  quarv_memcpy(static_cast<uint64_t *>(table.pd_page_addr.va) + idx % QUARV_HMC_PD_CNT_IN_SD, &cleared,
               sizeof(cleared), QUARV_HOST_TO_DMA);
  const uint32_t reg = is_pf ? QUARV_PFHMC_PDINV : QUARV_GLHMC_VFPDINV + 4u * hmc_info->hmc_fn_id;
  quarv_write_reg(hw, reg, sd_idx | idx << QUARV_PDINV_PD_SHIFT);
  const int status = quarv_osdep_free_dma_mem(hw, &pd.bp.addr);
  if (status == QUARV_SUCCESS && table.ref_cnt == 0) {
    (void)quarv_osdep_free_virt_mem(hw, &table.pd_entry_virt_mem.va);
    table.pd_entry = nullptr;
  }
  return status;
}

int quarv_prepare_sd_bp_removal(quarv_hmc_info *hmc_info, uint32_t idx) {
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.u.bp.ref_cnt != 0) sd.u.bp.ref_cnt--;
  if (sd.u.bp.ref_cnt != 0) return QUARV_ERR_NOT_READY;
  hmc_info->sd_table.ref_cnt--;
  sd.valid = 0;
  return QUARV_SUCCESS;
}

int quarv_invalidate_sd_bp(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf) {
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[idx];
  WriteSd(hw, hmc_info->hmc_fn_id, is_pf, idx, 0, QUARV_SD_TYPE_DIRECT, false);
  return quarv_osdep_free_dma_mem(hw, &sd.u.bp.addr);
}

int quarv_prepare_sd_pd_removal(quarv_hmc_info *hmc_info, uint32_t idx) {
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.u.pd_table.ref_cnt != 0) return QUARV_ERR_NOT_READY;
  sd.valid = 0;
  hmc_info->sd_table.ref_cnt--;
  return QUARV_SUCCESS;
}

int quarv_invalidate_sd_pd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf) {
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[idx];
  WriteSd(hw, hmc_info->hmc_fn_id, is_pf, idx, 0, QUARV_SD_TYPE_PAGED, false);
  return quarv_osdep_free_dma_mem(hw, &sd.u.pd_table.pd_page_addr);
}

int quarv_delete_paged_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx) {
  if (quarv_prepare_sd_pd_removal(hmc_info, idx) != QUARV_SUCCESS) return QUARV_SUCCESS;
  return quarv_invalidate_sd_pd(hw, hmc_info, idx, 1);
}

void quarv_drop_new_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx) {
  quarv_hmc_sd_entry &sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.valid || sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.ref_cnt != 0) return;
  (void)quarv_osdep_free_dma_mem(hw, &sd.u.pd_table.pd_page_addr);
  if (sd.u.pd_table.pd_entry != nullptr) (void)quarv_osdep_free_virt_mem(hw, &sd.u.pd_table.pd_entry_virt_mem.va);
  sd.u.pd_table = {};
  sd.entry_type = QUARV_SD_TYPE_INVALID;
  hmc_info->sd_table.ref_cnt--;
}

int quarv_delete_direct_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx) {
  if (quarv_prepare_sd_bp_removal(hmc_info, idx) != QUARV_SUCCESS) return QUARV_SUCCESS;
  return quarv_invalidate_sd_bp(hw, hmc_info, idx, 1);
}
