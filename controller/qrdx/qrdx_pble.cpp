// The PBLE pool: its layout, chunk allocation with lazy backing, and its release; the virtual
// function's bookkeeping of the same pool.
#include "controller/qrdx/qrdx_pble.h"

#include "controller/qrdx/qrdx_fpm.h"
#include "controller/qrdx/qrdx_hmc_obj.h"
#include "controller/quarv/quarv_common.h"
#include "controller/quarv/quarv_hmc.h"
#include "src/adldebug.h"

namespace {

// Bytes under one segment-table entry and under one page entry. Dividing an address by these picks
// the segment and the page, and the remainders give the offsets inside them.
constexpr uint64_t kSegmentBytes = uint64_t{1} << QUARV_HMC_SD_SHIFT;
constexpr uint64_t kPageBytes = uint64_t{1} << QUARV_HMC_PAGE_SHIFT;
// Bytes of a small chunk and of a large one.
constexpr uint64_t kSmallChunkBytes = QRDX_PBLES_PER_SMALL_CHUNK * QRDX_PBLE_BYTES;
constexpr uint64_t kLargeChunkBytes = QRDX_PBLES_PER_LARGE_CHUNK * QRDX_PBLE_BYTES;

// Prints under the failure mask. Each format passed here takes the function name as its only
// argument.
void Fail(const char *format, const char *name) { AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, format, name); }

// The HMC information the device's pool lives in: its own, or its virtual function's.
quarv_hmc_info *InfoOf(qrdx_dev *dev) {
  // A physical function keeps its own pool. A virtual function's id must fall in
  // [QRDX_FIRST_VF_HMC_FN_ID, QRDX_HMC_FN_ID_LIMIT), and its information sits in vf_hmc_info at
  // the id's offset from the first, so the first virtual id maps to slot 0.
  if (dev->is_pf) return dev->hmc_info;
  if (dev->hmc_fn_id < QRDX_FIRST_VF_HMC_FN_ID || dev->hmc_fn_id >= QRDX_HMC_FN_ID_LIMIT) return nullptr;
  return dev->vf_hmc_info[dev->hmc_fn_id - QRDX_FIRST_VF_HMC_FN_ID];
}

// Checks every pointer the backing and release paths dereference, so callers may index hmc_obj and
// sd_table.sd_entry without checking again.
bool InfoUsable(const quarv_hmc_info *hmc) {
  return hmc != nullptr && hmc->signature == QUARV_HMC_SIGNATURE && hmc->hmc_obj != nullptr &&
         hmc->sd_table.sd_entry != nullptr;
}

// The region `type` of a usable pool, or null.
qrdx_pble_type_info *RegionOf(qrdx_dev *dev, uint32_t type) {
  // The chunk array is not set in this file. A region without one counts as unusable, so every
  // chunk operation on it fails with a bad pointer until the array is supplied.
  if (!qrdx_dev_valid(dev) || dev->pble_info == nullptr || type >= QRDX_PBLE_REGIONS) return nullptr;
  qrdx_pble_type_info *t = &dev->pble_info->type_info[type];
  return t->chunks != nullptr ? t : nullptr;
}

// Marks the next k chunks after the last backed one as backed from a run of memory at `run`.
void BackChunks(qrdx_pble_type_info *t, uint64_t run, uint32_t k) {
  // Backs chunk indices last_backed_chunk+1 through last_backed_chunk+k, each one chunk's bytes
  // further into the run, and clears in_use. Example: a small region with first_pble_index 1024,
  // nothing backed and k 16 gives chunk 3 va run+768 and first FPM index 3*32+1024 = 1120. The
  // caller must keep k within chunk_count, as RunLength does.
  for (uint32_t i = 1; i <= k; ++i) {
    const uint32_t j = static_cast<uint32_t>(t->last_backed_chunk + static_cast<int32_t>(i));
    qrdx_pble_chunk &c = t->chunks[j];
    c.va = run + uint64_t{i - 1} * QRDX_PBLE_BYTES * t->pbles_per_chunk;
    c.first_fpm_index = j * t->pbles_per_chunk + t->first_pble_index;
    c.backed = 1;
    c.in_use = 0;
  }
  t->last_backed_chunk += static_cast<int32_t>(k);
}

// How many of a run of n chunks the region still holds; -42 when a large run is cut short.
int RunLength(const qrdx_pble_type_info *t, uint32_t type, uint32_t n, uint32_t *k) {
  // k is n when the whole run fits; otherwise it is the number of chunks left after
  // last_backed_chunk. Example: chunk_count 10, last 5, n 8. Since 5+8 is not below 10, k = 10-5-1
  // = 4, covering chunks 6 to 9. A small region accepts the shorter run, while a large one fails
  // with QUARV_ERR_BACKING_PAGE.
  const int64_t last = t->last_backed_chunk;
  *k = last + n < int64_t{t->chunk_count} ? n : static_cast<uint32_t>(int64_t{t->chunk_count} - last - 1);
  return type == QRDX_PBLE_LARGE && *k != n ? QUARV_ERR_BACKING_PAGE : QUARV_SUCCESS;
}

// The first PBLE of the next chunk to back.
uint64_t NextPble(const qrdx_pble_type_info *t) {
  // Example: first_pble_index 1024, last_backed_chunk 15 and 32 PBLEs per chunk give 1024 + 16*32
  // = 1536. With nothing backed, the result is the region's first PBLE.
  return t->first_pble_index + static_cast<uint64_t>(t->last_backed_chunk + 1) * t->pbles_per_chunk;
}

// The segments a table's PBLE object covers, bounded by the segment table: [first, limit).
bool PbleSegments(const quarv_hmc_info *hmc, uint64_t *first, uint64_t *limit) {
  // first is the segment holding the object's first byte, and limit is one past the segment
  // holding its last byte, clamped to sd_cnt. Example with 2 MB segments: base 3 MB and 2 MB of
  // objects span bytes 3 MB to 5 MB-1, giving first 1 and limit 3. An empty object, or a clamp
  // that leaves nothing, returns false.
  const quarv_hmc_obj_info &obj = hmc->hmc_obj[QRDX_HMC_IW_PBLE];
  if (obj.count == 0 || obj.size == 0) return false;
  *first = obj.base / kSegmentBytes;
  const uint64_t last = (obj.base + uint64_t{obj.count} * obj.size - 1) / kSegmentBytes;
  *limit = last + 1 < hmc->sd_table.sd_cnt ? last + 1 : hmc->sd_table.sd_cnt;
  return *first < *limit;
}

// Accepts the device's own function id or any virtual-function id below the limit. InfoOfFunction
// relies on this check having passed.
bool FunctionIdValid(const qrdx_dev *dev, uint8_t fn) {
  return fn < QRDX_HMC_FN_ID_LIMIT && (fn == dev->hmc_fn_id || fn >= QRDX_FIRST_VF_HMC_FN_ID);
}

quarv_hmc_info *InfoOfFunction(qrdx_dev *dev, uint8_t fn) {
  // There is no range check here: any id other than the device's own is taken as a virtual one and
  // indexes vf_hmc_info by its offset.
  if (fn == dev->hmc_fn_id) return dev->hmc_info;
  return dev->vf_hmc_info[fn - QRDX_FIRST_VF_HMC_FN_ID];
}

}  // namespace

// Only the PBLE object's count is read, so its base need not be set yet. The chunk arrays are left
// as they are.
int qrdx_hmc_init_pble(qrdx_dev *dev) {
  if (!qrdx_dev_valid(dev) || dev->pble_info == nullptr) {
    Fail("%s: qrdx_hmc_init_pble: bad dev ptr\n", "qrdx_hmc_init_pble");
    return QUARV_ERR_BAD_POINTER;
  }
  const quarv_hmc_info *hmc = InfoOf(dev);
  if (hmc == nullptr || hmc->signature != QUARV_HMC_SIGNATURE || hmc->hmc_obj == nullptr) {
    Fail("%s: qrdx_hmc_init_pble: bad hmc_info->signature\n", "qrdx_hmc_init_pble");
    return QUARV_ERR_BAD_POINTER;
  }
  const uint32_t n = hmc->hmc_obj[QRDX_HMC_IW_PBLE].count;
  const uint32_t large = n / QRDX_PBLE_LARGE_DIVISOR, small = n / QRDX_PBLE_SMALL_DIVISOR;
  // The sum equals n only when n is a multiple of 1024, and then each region takes half the PBLEs.
  // Example: n 2048 gives 2 large and 32 small chunks, 1024+1024. n 1000 gives 0 and 15, only 480,
  // and fails. A count of 0 passes with two empty regions.
  if (uint64_t{large} * QRDX_PBLES_PER_LARGE_CHUNK + uint64_t{small} * QRDX_PBLES_PER_SMALL_CHUNK != n) {
    Fail("%s: qrdx_hmc_init_pble: wrong chunk cnt calculation\n", "qrdx_hmc_init_pble");
    return QUARV_ERR_INVALID_SIZE;
  }
  qrdx_pble_info *p = dev->pble_info;
  p->signature = QRDX_PBLE_SIGNATURE;
  qrdx_pble_type_info &s = p->type_info[QRDX_PBLE_SMALL];
  // The small region starts right after the large region's PBLEs. next_chunk is used only by the
  // virtual function's allocator, and -1 in last_backed_chunk marks nothing backed.
  s.first_pble_index = large * QRDX_PBLES_PER_LARGE_CHUNK;
  s.chunk_count = small;
  s.next_chunk = 0;
  s.last_backed_chunk = -1;
  s.pbles_per_chunk = QRDX_PBLES_PER_SMALL_CHUNK;
  qrdx_pble_type_info &l = p->type_info[QRDX_PBLE_LARGE];
  l.first_pble_index = 0;
  l.chunk_count = large;
  l.next_chunk = 0;
  l.last_backed_chunk = -1;
  l.pbles_per_chunk = QRDX_PBLES_PER_LARGE_CHUNK;
  return QUARV_SUCCESS;
}

// Backs the next run of unbacked chunks in region type. It finds the segment and page of the
// region's next PBLE and adds a segment entry, plus a page entry for a paged segment, when
// missing. It then marks as many chunks backed as that page or segment still holds.
int qrdx_pf_hmc_add_bp_for_pble(qrdx_dev *dev, uint32_t type) {
  qrdx_pble_type_info *t = RegionOf(dev, type);
  quarv_hmc_info *hmc = t != nullptr ? InfoOf(dev) : nullptr;
  if (!InfoUsable(hmc)) return QUARV_ERR_BAD_POINTER;
  const uint64_t base = hmc->hmc_obj[QRDX_HMC_IW_PBLE].base;
  const uint64_t size = hmc->hmc_obj[QRDX_HMC_IW_PBLE].size;
  // A pool whose base is not on a 2 MB boundary starts its large chunks one page further on. The
  // shift comes first so that the page backed below is the one the first chunk's PBLEs are in.
  if (NextPble(t) == 0 && base % kSegmentBytes != 0) {
    // Example with 4 KB pages: base%kSegmentBytes of 0x1800 gives g = 0x1000-0x800 = 0x800 and
    // dropped 1, so the region starts 256 PBLEs later with one chunk fewer. This test also fires
    // for the small region when the large region is empty, since the small region then starts at
    // PBLE 0.
    const uint64_t g = kPageBytes - (base % kSegmentBytes) % kPageBytes;
    const uint64_t dropped = g / kPageBytes + 1;
    // A region that small holds no chunk after the shift.
    if (t->chunk_count < dropped) return QUARV_ERR_BACKING_PAGE;
    t->first_pble_index += static_cast<uint32_t>(g / QRDX_PBLE_BYTES);
    t->chunk_count -= static_cast<uint32_t>(dropped);
  }
  const uint64_t c = NextPble(t);
  // The address scales the PBLE index by the object's size, while the offsets below scale it by
  // QRDX_PBLE_BYTES. s is the segment, p the page counted from the start of the table, and r the
  // page within its segment.
  const uint64_t a = base + c * size;
  const uint64_t s = a / kSegmentBytes, p = a / kPageBytes, r = p % QUARV_HMC_PD_CNT_IN_SD;
  if (s >= hmc->sd_table.sd_cnt) {
    Fail("%s: pf_hmc_add_bp_for_pble: error\n", "qrdx_pf_hmc_add_bp_for_pble");
    return QUARV_ERR_INVALID_SD_INDEX;
  }
  const uint32_t sd_index = static_cast<uint32_t>(s);
  quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[sd_index];
  if (!sd.valid) {
    // A segment is tried as direct only when the next PBLE lies in its first page. If the direct
    // add fails, a paged one is tried before giving up.
    const uint32_t sd_type = r == 0 ? QUARV_SD_TYPE_DIRECT : QUARV_SD_TYPE_PAGED;
    int status = quarv_add_sd_table_entry(dev->hw, hmc, sd_index, sd_type, QUARV_HMC_DIRECT_BP_SIZE);
    if (status != QUARV_SUCCESS)
      status = quarv_add_sd_table_entry(dev->hw, hmc, sd_index, QUARV_SD_TYPE_PAGED, QUARV_HMC_DIRECT_BP_SIZE);
    if (status != QUARV_SUCCESS) {
      Fail("%s: pf_hmc_add_bp_for_pble: error\n", "qrdx_pf_hmc_add_bp_for_pble");
      return status;
    }
  }
  const bool large = type == QRDX_PBLE_LARGE;
  const bool direct = sd.entry_type == QUARV_SD_TYPE_DIRECT;
  uint64_t run = 0, address = 0;
  uint32_t n = 0;
  if (!direct) {
    if (sd.u.pd_table.pd_entry == nullptr) return QUARV_ERR_BAD_POINTER;
    quarv_hmc_pd_entry &pd = sd.u.pd_table.pd_entry[r];
    if (!pd.valid) {
      // Takes the page index counted from the table's start, not r.
      const int status = quarv_add_pd_table_entry(dev->hw, hmc, static_cast<uint32_t>(p));
      if (status != QUARV_SUCCESS) {
        // A segment added just now for this page goes with it: left added but not valid, the
        // next backing would add it over again and the release would never see it.
        quarv_drop_new_sd(dev->hw, hmc, sd_index);
        return status;
      }
    }
    // For a paged segment, the valid write below uses the page-descriptor page's physical address;
    // for a direct one, it uses the backing page's.
    address = sd.u.pd_table.pd_page_addr.pa;
    const uint64_t o = (base + c * QRDX_PBLE_BYTES) % kPageBytes;
    run = reinterpret_cast<uint64_t>(pd.bp.addr.va) + o;
    // Small chunks fill the rest of the page from the offset: o 0x800 gives 4096/256 - 2048/256 =
    // 8 chunks. A large chunk is the whole page, so the count is one.
    n = large ? 1 : static_cast<uint32_t>(kPageBytes / kSmallChunkBytes - o / kSmallChunkBytes);
  } else {
    const uint64_t o = (base + c * QRDX_PBLE_BYTES) % kSegmentBytes;
    run = reinterpret_cast<uint64_t>(sd.u.bp.addr.va) + o;
    address = sd.u.bp.addr.pa;
    // Counts the chunks left in the segment from offset o. With 2 MB segments, an o three pages in
    // leaves 512 - 3 = 509 large chunks; small chunks are counted at 256 bytes each.
    n = static_cast<uint32_t>(large ? kSegmentBytes / kLargeChunkBytes - o / kPageBytes
                                    : kSegmentBytes / kSmallChunkBytes - o / kSmallChunkBytes);
  }
  if (!sd.valid) {
    // The hardware is told only on a physical function; a virtual function just sets the flag. The
    // flag is reached only after the page-entry step has passed, so a failed page add leaves the
    // segment not valid.
    if (dev->is_pf) qrdx_hmc_write_sd_valid(dev->hw, hmc->hmc_fn_id, 1, sd_index, address, direct);
    sd.valid = 1;
  }
  uint32_t k = 0;
  // A large run cut short fails here after the segment is already valid, with no chunk marked
  // backed.
  const int status = RunLength(t, type, n, &k);
  if (status != QUARV_SUCCESS) return status;
  BackChunks(t, run, k);
  return QUARV_SUCCESS;
}

// First fit from chunk 0. Chunks are backed in order from 0, and only backed chunks are marked in
// use here, so an unbacked chunk j is the next one the backing call covers.
int qrdx_pf_hmc_allocate_pble(qrdx_dev *dev, uint32_t type, uint32_t *index) {
  qrdx_pble_type_info *t = RegionOf(dev, type);
  if (t == nullptr) {
    Fail("%s: qrdx_pf_hmc_allocate_pble: bad dev ptr\n", "qrdx_pf_hmc_allocate_pble");
    return QUARV_ERR_BAD_POINTER;
  }
  uint32_t j = 0;
  while (j < t->chunk_count && t->chunks[j].in_use) ++j;
  if (j >= t->chunk_count) return QUARV_ERR_NO_PBLE_CHUNK;
  if (!t->chunks[j].backed) {
    const int status = qrdx_pf_hmc_add_bp_for_pble(dev, type);
    if (status != QUARV_SUCCESS) return status;
    // The first backing may shift the region and leave this chunk outside it.
    if (j >= t->chunk_count || !t->chunks[j].backed) return QUARV_ERR_BACKING_PAGE;
  }
  // index is optional; the chunk is claimed even when index is null.
  if (index != nullptr) *index = j;
  t->chunks[j].in_use = 1;
  return QUARV_SUCCESS;
}

namespace {

// The chunk `index` of region `type`; null after printing `format` when it is out of range.
qrdx_pble_chunk *ChunkOf(qrdx_dev *dev, uint32_t type, uint32_t index, const char *format, const char *name) {
  // format must take the name and then the index.
  qrdx_pble_type_info *t = RegionOf(dev, type);
  if (t == nullptr) return nullptr;
  if (index >= t->chunk_count) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, format, name, index);
    return nullptr;
  }
  return &t->chunks[index];
}

int ChunkStatus(qrdx_dev *dev, uint32_t type) {
  // Runs RegionOf again to tell a bad device or region apart from an index out of range.
  return RegionOf(dev, type) == nullptr ? QUARV_ERR_BAD_POINTER : QUARV_ERR_INVALID_PBLE_INDEX;
}

}  // namespace

int qrdx_pfvf_hmc_free_pble(qrdx_dev *dev, uint32_t type, uint32_t index) {
  qrdx_pble_chunk *c = ChunkOf(dev, type, index, "%s: qrdx_pfvf_hmc_free_pble: invalid pble index 0x%x\n",
                               "qrdx_pfvf_hmc_free_pble");
  if (c == nullptr) return ChunkStatus(dev, type);
  // Only clears in_use. The chunk stays backed with its va and FPM index, so a later allocation
  // reuses it without new backing. Freeing a chunk that is already free also succeeds.
  c->in_use = 0;
  return QUARV_SUCCESS;
}

int qrdx_pf_hmc_pble_get_va(qrdx_dev *dev, uint32_t type, uint32_t index, uint64_t *va) {
  qrdx_pble_chunk *c = ChunkOf(dev, type, index, "%s: qrdx_pf_hmc_pble_get_va: invalid pble index 0x%x\n",
                               "qrdx_pf_hmc_pble_get_va");
  if (c == nullptr) return ChunkStatus(dev, type);
  if (va == nullptr) return QUARV_ERR_BAD_POINTER;
  *va = c->va;
  return QUARV_SUCCESS;
}

int qrdx_pf_hmc_pble_get_first_fpm_index(qrdx_dev *dev, uint32_t type, uint32_t index, uint32_t *first) {
  qrdx_pble_chunk *c = ChunkOf(dev, type, index, "%s: pble_get_first_fpm_index: invalid pble index 0x%x\n",
                               "qrdx_pf_hmc_pble_get_first_fpm_index");
  if (c == nullptr) return ChunkStatus(dev, type);
  if (first == nullptr) return QUARV_ERR_BAD_POINTER;
  *first = c->first_fpm_index;
  return QUARV_SUCCESS;
}

// Releases every valid segment in the PBLE object's range. For a paged segment, each valid page is
// invalidated through the register and its memory freed, followed by the page-descriptor page. For
// a direct segment, the segment is written invalid and its page freed. Each released segment
// lowers the table's ref_cnt, and the chunk bookkeeping in pble_info is not reset.
int qrdx_pf_hmc_delete_pble_objects(qrdx_dev *dev) {
  quarv_hmc_info *hmc = qrdx_dev_valid(dev) ? InfoOf(dev) : nullptr;
  if (hmc == nullptr || hmc->sd_table.sd_entry == nullptr || hmc->hmc_obj == nullptr) {
    Fail("%s: qrdx_pf_hmc_delete_pble_objects: bad hmc_info->sd_table.sd_entry\n", "qrdx_pf_hmc_delete_pble_objects");
    return QUARV_ERR_BAD_POINTER;
  }
  uint64_t first = 0, limit = 0;
  if (!PbleSegments(hmc, &first, &limit)) return QUARV_SUCCESS;
  const uint32_t pd_invalidate = qrdx_hmc_pd_invalidate_register(hmc->hmc_fn_id, dev->is_pf);
  for (uint64_t s = first; s < limit; ++s) {
    const uint32_t idx = static_cast<uint32_t>(s);
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    if (!sd.valid) continue;
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      quarv_hmc_pd_table &table = sd.u.pd_table;
      for (uint32_t page = 0; table.pd_entry != nullptr && page < QUARV_HMC_PD_CNT_IN_SD; ++page) {
        quarv_hmc_pd_entry &pd = table.pd_entry[page];
        if (!pd.valid) continue;
        // The register value carries the segment index in its low bits and the page within the
        // segment shifted by QUARV_PDINV_PD_SHIFT.
        quarv_write_reg(dev->hw, pd_invalidate, idx | page << QUARV_PDINV_PD_SHIFT);
        (void)quarv_osdep_free_dma_mem(dev->hw, &pd.bp.addr);
        pd.valid = 0;
        // One less valid page for each page freed, so the entry array goes with the last.
        if (table.ref_cnt != 0) table.ref_cnt--;
      }
      (void)quarv_osdep_free_dma_mem(dev->hw, &table.pd_page_addr);
      // The entry array is freed only when no valid page is still counted; otherwise the array
      // stays and pd_entry keeps pointing at it.
      if (table.ref_cnt == 0 && table.pd_entry != nullptr) {
        (void)quarv_osdep_free_virt_mem(dev->hw, &table.pd_entry_virt_mem.va);
        table.pd_entry = nullptr;
      }
    } else {
      qrdx_hmc_write_sd_invalid(dev->hw, hmc->hmc_fn_id, dev->is_pf, idx, true);
      (void)quarv_osdep_free_dma_mem(dev->hw, &sd.u.bp.addr);
    }
    sd.valid = 0;
    hmc->sd_table.ref_cnt--;
  }
  return QUARV_SUCCESS;
}

// Searches round robin from next_chunk, wrapping once around the region, and backs nothing itself;
// backing comes from qrdx_vf_hmc_add_bp. Example: with 8 chunks, next_chunk 6 and chunks 6 and 7
// in use, chunk 0 is taken and next_chunk becomes 1.
int qrdx_vf_hmc_allocate_pble(qrdx_dev *dev, uint32_t type, uint32_t *first, uint64_t *va, uint32_t *index) {
  qrdx_pble_type_info *t = RegionOf(dev, type);
  if (t == nullptr) {
    Fail("%s: qrdx_vf_hmc_allocate_pble: bad dev ptr\n", "qrdx_vf_hmc_allocate_pble");
    return QUARV_ERR_BAD_POINTER;
  }
  if (t->chunk_count == 0) return QUARV_ERR_NO_PBLE_CHUNK;
  // The earlier zero check keeps this from dividing by zero, and the modulo brings a next_chunk
  // past the end back into range.
  const uint32_t start = t->next_chunk % t->chunk_count;
  uint32_t j = start;
  while (t->chunks[j].in_use) {
    j = (j + 1) % t->chunk_count;
    if (j == start) return QUARV_ERR_NO_PBLE_CHUNK;
  }
  qrdx_pble_chunk &c = t->chunks[j];
  // On this failure next_chunk is not moved and the chunk is not claimed.
  if (!c.backed) {
    Fail("%s: qrdx_vf_hmc_allocate_pble: backing page no valid\n", "qrdx_vf_hmc_allocate_pble");
    return QUARV_ERR_BACKING_PAGE;
  }
  if (first != nullptr) *first = c.first_fpm_index;
  if (va != nullptr) *va = c.va;
  if (index != nullptr) *index = j;
  c.in_use = 1;
  t->next_chunk = (j + 1) % t->chunk_count;
  return QUARV_SUCCESS;
}

// Records a DMA buffer the caller allocated as backing for the region's next run in the device's
// own table, then backs the chunks it covers from its va. pd_sd_index returns the segment index
// for a direct segment, or the page index counted from the table start for a paged one.
int qrdx_vf_hmc_add_bp(qrdx_dev *dev, quarv_dma_mem *bp, uint32_t sd_type, uint32_t type, uint32_t *pd_sd_index) {
  if (pd_sd_index == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_vf_hmc_add_bp: invalid pd_sd_idx 0x%x\n", "qrdx_vf_hmc_add_bp", 0u);
    return QUARV_ERR_BAD_POINTER;
  }
  if (bp == nullptr) {
    Fail("%s: qrdx_vf_hmc_add_bp: bad bp ptr\n", "qrdx_vf_hmc_add_bp");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_pble_type_info *t = RegionOf(dev, type);
  quarv_hmc_info *hmc = t != nullptr ? dev->hmc_info : nullptr;
  if (!InfoUsable(hmc)) return QUARV_ERR_BAD_POINTER;
  // No start shift is applied here, unlike in the physical function's backing.
  const uint64_t a = hmc->hmc_obj[QRDX_HMC_IW_PBLE].base + NextPble(t) * hmc->hmc_obj[QRDX_HMC_IW_PBLE].size;
  const uint64_t s = a / kSegmentBytes;
  if (s >= hmc->sd_table.sd_cnt) return QUARV_ERR_INVALID_SD_INDEX;
  quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[s];
  const bool large = type == QRDX_PBLE_LARGE;
  uint32_t n = 0;
  if (sd_type == QUARV_SD_TYPE_DIRECT) {
    if (sd.valid) {
      Fail("%s: qrdx_vf_hmc_add_bp: invalid pble idx sd\n", "qrdx_vf_hmc_add_bp");
      return QUARV_ERR_INVALID_PBLE_INDEX;
    }
    sd.u.bp = {};
    sd.u.bp.addr = *bp;
    sd.u.bp.sd_pd_index = static_cast<uint32_t>(s);
    *pd_sd_index = static_cast<uint32_t>(s);
    // A direct buffer counts a whole segment from its start: 512 large or 8192 small chunks with 2
    // MB segments.
    n = static_cast<uint32_t>(large ? kSegmentBytes / kLargeChunkBytes : kSegmentBytes / kSmallChunkBytes);
  } else {
    // The physical function configures a paged segment's page entries; without them there is
    // nowhere to record the page.
    if (sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) return QUARV_ERR_BAD_POINTER;
    // The slot is the page index modulo the number of pages per segment.
    quarv_hmc_pd_entry &pd = sd.u.pd_table.pd_entry[(a / kPageBytes) % QUARV_HMC_PD_CNT_IN_SD];
    if (pd.valid) {
      Fail("%s: qrdx_vf_hmc_add_bp: invalid pble idx pd\n", "qrdx_vf_hmc_add_bp");
      return QUARV_ERR_INVALID_PBLE_INDEX;
    }
    pd.bp.addr = *bp;
    pd.valid = 1;
    *pd_sd_index = static_cast<uint32_t>(a / kPageBytes);
    // Each 4 KB page holds one large chunk or 16 small ones.
    n = static_cast<uint32_t>(large ? 1 : kPageBytes / kSmallChunkBytes);
  }
  // Both paths set the type and valid flag here without any hardware write.
  sd.entry_type = sd_type;
  sd.valid = 1;
  uint32_t k = 0;
  const int status = RunLength(t, type, n, &k);
  if (status != QUARV_SUCCESS) return status;
  // Chunk addresses start at the very beginning of bp's va.
  BackChunks(t, reinterpret_cast<uint64_t>(bp->va), k);
  return QUARV_SUCCESS;
}

// Records, for function hmc_fn_id, the page at physical address pa. A non-paged sd_type takes
// index as a segment index, which must be free, and writes that segment valid as direct. A paged
// one takes index as a page counted from the table start, creating the segment's page-descriptor
// page and entry array on first use.
int qrdx_pf_configure_vf_bp_for_pbles(qrdx_dev *dev, uint8_t hmc_fn_id, uint32_t sd_type, uint32_t index,
                                      uint64_t pa) {
  if (!qrdx_dev_valid(dev)) return QUARV_ERR_BAD_POINTER;
  if (!FunctionIdValid(dev, hmc_fn_id)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_pf_configure_vf_bp_for_pbles: invalid hmc_fn_id 0x%x\n",
                  "qrdx_pf_configure_vf_bp_for_pbles", hmc_fn_id);
    return QUARV_ERR_INVALID_HMC_FUNCTION;
  }
  quarv_hmc_info *hmc = InfoOfFunction(dev, hmc_fn_id);
  if (!InfoUsable(hmc)) return QUARV_ERR_BAD_POINTER;
  if (sd_type != QUARV_SD_TYPE_PAGED) {
    if (index >= hmc->sd_table.sd_cnt || hmc->sd_table.sd_entry[index].valid) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_pf_configure_vf_bp_for_pbles: invalid sd index 0x%x\n",
                    "qrdx_pf_configure_vf_bp_for_pbles", index);
      return QUARV_ERR_INVALID_SD_INDEX;
    }
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[index];
    sd.u.bp = {};
    sd.u.bp.addr.pa = pa;
    sd.entry_type = QUARV_SD_TYPE_DIRECT;
    sd.valid = 1;
    qrdx_hmc_write_sd_valid(dev->hw, hmc_fn_id, dev->is_pf, index, pa, true);
    hmc->sd_table.ref_cnt++;
    return QUARV_SUCCESS;
  }
  // Example: index QUARV_HMC_PD_CNT_IN_SD*2+5 is slot 5 of segment 2.
  const uint32_t s = index / QUARV_HMC_PD_CNT_IN_SD;
  if (s >= hmc->sd_table.sd_cnt) return QUARV_ERR_INVALID_SD_INDEX;
  quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[s];
  if (!sd.valid) {
    quarv_dma_mem page = {};
    int status = quarv_osdep_alloc_dma_mem(dev->hw, &page, QUARV_MEM_TYPE_PD_PAGE, QUARV_HMC_PAGE_SIZE,
                                           QUARV_HMC_PAGE_SIZE);
    if (status != QUARV_SUCCESS) return status;
    quarv_virt_mem entries = {};
    status = quarv_osdep_alloc_virt_mem(dev->hw, &entries, sizeof(quarv_hmc_pd_entry) * QUARV_HMC_PD_CNT_IN_SD);
    // A failed entry-array allocation frees the page just allocated, leaving the segment not valid
    // and unchanged.
    if (status != QUARV_SUCCESS) {
      (void)quarv_osdep_free_dma_mem(dev->hw, &page);
      return status;
    }
    sd.u.pd_table = {};
    sd.u.pd_table.pd_page_addr = page;
    sd.u.pd_table.pd_entry_virt_mem = entries;
    sd.u.pd_table.pd_entry = static_cast<quarv_hmc_pd_entry *>(entries.va);
    sd.entry_type = QUARV_SD_TYPE_PAGED;
    sd.valid = 1;
    // Written valid as paged, with the page-descriptor page's physical address.
    qrdx_hmc_write_sd_valid(dev->hw, hmc_fn_id, dev->is_pf, s, page.pa, false);
    hmc->sd_table.ref_cnt++;
  }
  // Also rejects a segment that is already valid as direct.
  if (sd.entry_type != QUARV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) return QUARV_ERR_INVALID_SD_TYPE;
  quarv_hmc_pd_entry &pd = sd.u.pd_table.pd_entry[index % QUARV_HMC_PD_CNT_IN_SD];
  if (pd.valid) return QUARV_ERR_INVALID_PD_INDEX;
  pd.bp.addr.pa = pa;
  // ref_cnt counts valid pages; qrdx_pf_hmc_delete_pble_objects lowers it for each freed page and
  // frees the entry array at zero. Only the physical address is recorded here.
  sd.u.pd_table.ref_cnt++;
  pd.valid = 1;
  return QUARV_SUCCESS;
}

// Tells the hardware to drop each valid page and each direct segment of the function's PBLE
// object, and frees the page-descriptor pages. Valid flags, entry arrays and reference counts are
// not changed, and a direct segment's memory is not freed here.
int qrdx_pf_unconfigure_vf_pble_bp(qrdx_dev *dev, uint8_t hmc_fn_id) {
  if (!qrdx_dev_valid(dev)) return QUARV_ERR_BAD_POINTER;
  if (!FunctionIdValid(dev, hmc_fn_id)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_pf_unconfigure_vf_pble_bp: invalid hmc_fn_id 0x%x\n",
                  "qrdx_pf_unconfigure_vf_pble_bp", hmc_fn_id);
    return QUARV_ERR_INVALID_HMC_FUNCTION;
  }
  quarv_hmc_info *hmc = InfoOfFunction(dev, hmc_fn_id);
  if (!InfoUsable(hmc)) return QUARV_ERR_BAD_POINTER;
  uint64_t first = 0, limit = 0;
  if (!PbleSegments(hmc, &first, &limit)) return QUARV_SUCCESS;
  const uint32_t pd_invalidate = qrdx_hmc_pd_invalidate_register(hmc_fn_id, dev->is_pf);
  for (uint64_t s = first; s < limit; ++s) {
    const uint32_t idx = static_cast<uint32_t>(s);
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[idx];
    if (!sd.valid) continue;
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      for (uint32_t page = 0; sd.u.pd_table.pd_entry != nullptr && page < QUARV_HMC_PD_CNT_IN_SD; ++page)
        if (sd.u.pd_table.pd_entry[page].valid) quarv_write_reg(dev->hw, pd_invalidate, idx | page << QUARV_PDINV_PD_SHIFT);
      (void)quarv_osdep_free_dma_mem(dev->hw, &sd.u.pd_table.pd_page_addr);
    } else {
      qrdx_hmc_write_sd_invalid(dev->hw, hmc_fn_id, dev->is_pf, idx, true);
    }
  }
  return QUARV_SUCCESS;
}

// Frees the buffers recorded through qrdx_vf_hmc_add_bp: each valid page of a paged segment, or
// the buffer of a direct one. It then marks the segment not valid. No register is written, and
// page valid flags and chunk bookkeeping stay as they are.
void qrdx_vf_hmc_release_pble_bp(qrdx_dev *dev) {
  quarv_hmc_info *hmc = qrdx_dev_valid(dev) ? dev->hmc_info : nullptr;
  if (!InfoUsable(hmc)) return;
  uint64_t first = 0, limit = 0;
  if (!PbleSegments(hmc, &first, &limit)) return;
  for (uint64_t s = first; s < limit; ++s) {
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[s];
    if (!sd.valid) continue;
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      for (uint32_t page = 0; sd.u.pd_table.pd_entry != nullptr && page < QUARV_HMC_PD_CNT_IN_SD; ++page)
        if (sd.u.pd_table.pd_entry[page].valid) (void)quarv_osdep_free_dma_mem(dev->hw, &sd.u.pd_table.pd_entry[page].bp.addr);
    } else {
      (void)quarv_osdep_free_dma_mem(dev->hw, &sd.u.bp.addr);
    }
    sd.valid = 0;
  }
}

// Sets up virtual function vf_hmc_fn_id's HMC information through qrdx_init_iw_hmc, then copies
// one count per object type from counts, which must hold QRDX_HMC_IW_MAX entries. PbleSegments
// later reads the PBLE count from this table when the function is unconfigured.
int qrdx_pf_init_vfhmc(qrdx_dev *dev, uint8_t vf_hmc_fn_id, uint32_t *counts) {
  if (counts == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_pf_init_vfhmc: invalid vf_cnt_array  0x%x\n",
                  "qrdx_pf_init_vfhmc", 0u);
    return QUARV_ERR_BAD_POINTER;
  }
  if (vf_hmc_fn_id < QRDX_FIRST_VF_HMC_FN_ID || vf_hmc_fn_id > QRDX_HMC_FN_ID_LIMIT) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_pf_init_vfhmc: invalid vf_hmc_fn_id  0x%x\n",
                  "qrdx_pf_init_vfhmc", vf_hmc_fn_id);
    return QUARV_ERR_INVALID_HMC_FUNCTION;
  }
  const int status = qrdx_init_iw_hmc(dev, vf_hmc_fn_id);
  if (status != QUARV_SUCCESS) return status;
  quarv_hmc_info *hmc = dev->vf_hmc_info[vf_hmc_fn_id - QRDX_FIRST_VF_HMC_FN_ID];
  if (hmc == nullptr || hmc->hmc_obj == nullptr) return QUARV_ERR_BAD_POINTER;
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type) hmc->hmc_obj[type].count = counts[type];
  return QUARV_SUCCESS;
}

// Copies one base per object type from bases, which must hold QRDX_HMC_IW_MAX entries, widening
// each 32-bit value. qrdx_vf_hmc_add_bp and the release path compute addresses and segment ranges
// from the PBLE base, so it must be set before the first backing.
int qrdx_vf_configure_vffpm(qrdx_dev *dev, uint32_t *bases) {
  if (!qrdx_dev_valid(dev) || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) {
    Fail("%s: qrdx_vf_configure_vffpm: bad dev ptr\n", "qrdx_vf_configure_vffpm");
    return QUARV_ERR_BAD_POINTER;
  }
  if (bases == nullptr) {
    Fail("%s: qrdx_vf_configure_vffpm: bad base_addr_array ptr\n", "qrdx_vf_configure_vffpm");
    return QUARV_ERR_BAD_POINTER;
  }
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type) dev->hmc_info->hmc_obj[type].base = bases[type];
  return QUARV_SUCCESS;
}
