// Bring-up and teardown of the protocol engine. Every step that fails prints one outcome line
// and returns its status without undoing earlier steps: the teardown tests each link of the
// device record before it touches the object, so it cleans up any prefix of a bring-up.
#include "adapters/module5/quarv_iwarp.h"

#include <cstring>

#include "adapters/module5/quarv_i.h"
#include "controller/qrdx/qrdx_ops.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"

namespace {

// The HMC objects bring-up makes, in order, with their names in the outcome lines; the CQ has
// no delete line.
struct PeObject {
  // type indexes hmc_obj. create_line and delete_line are printf formats that take the failing
  // status.
  uint32_t type;
  const char *create_line;
  const char *delete_line;
};
// The table ends at the QRDX_HMC_IW_MAX sentinel. Both create and delete walk it in this order.
constexpr PeObject kPeObjects[] = {
    {QRDX_HMC_IW_HTE, "Create_hmc_object returned error 0x%x for HTE\n", "delete_hmc_object returned error 0x%x for HTE\n"},
    {QRDX_HMC_IW_ARP, "Create_hmc_object returned error 0x%x for ARP Table\n",
     "delete_hmc_object returned error 0x%x for ARP Table\n"},
    {QRDX_HMC_IW_APBVT_ENTRY, "Create_hmc_object returned error 0x%x for APBVT\n",
     "delete_hmc_object returned error 0x%x for APBVT\n"},
    {QRDX_HMC_IW_XF, "Create_hmc_object returned error 0x%x for XF\n", "delete_hmc_object returned error 0x%x for XF\n"},
    {QRDX_HMC_IW_XFFL, "Create_hmc_object returned error 0x%x for XFFL\n",
     "delete_hmc_object returned error 0x%x for XFFL\n"},
    {QRDX_HMC_IW_Q1, "Create_hmc_object returned error 0x%x for Q1\n", "delete_hmc_object returned error 0x%x for Q1\n"},
    {QRDX_HMC_IW_Q1FL, "Create_hmc_object returned error 0x%x for Q1FL\n",
     "delete_hmc_object returned error 0x%x for Q1FL\n"},
    {QRDX_HMC_IW_CQ, "Create_hmc_object returned error 0x%x for CQ\n", nullptr},
    {QRDX_HMC_IW_MAX, nullptr, nullptr},
};

// The object counts bring-up commits, by type, and the sizes it sets itself (0: the engine's).
constexpr uint32_t kDefaultCount = 512;
// This is the transmit-area count tried first. If its create fails, MakeObjects retries it once at
// half, 0x62C0.
constexpr uint32_t kXfCount = 0xC580;
constexpr uint32_t kApbvtCount = 1;
constexpr uint32_t kPbleCount = 0x80000;
// kCqSize is the only object size set here for CQ. The other types without a size keep what the
// engine set.
constexpr uint64_t kCqSize = 64;

// This is the PBLE region that bring-up takes its single chunk from after the pool is ready.
constexpr uint32_t kLargeRegion = QRDX_PBLE_LARGE;

// Outcome lines and entry lines use separate trace masks, so each kind can be enabled on its own.
void Outcome(const char *line) { AdlDebugPrint(ADL_QUARV_PE_TRACE_OUTCOME, "%s", line); }
void Entering(const char *name) { AdlDebugPrint(ADL_QUARV_PE_TRACE_ENTRY, "Entering %s\n", name); }

AdlStatus NoSpace() { return _AdlQuarvError(ADL_QUARV_PE_NO_SPACE, "Not enough space"); }
AdlStatus InitFailed() { return _AdlQuarvError(ADL_QUARV_PE_INIT_FAILED, "Initialization Failed"); }
AdlStatus DisableFailed() { return _AdlQuarvError(ADL_QUARV_PE_DISABLE_FAILED, "Failed to disable the queue"); }
AdlStatus NoQueue() { return _AdlQuarvError(ADL_QUARV_PE_NO_QUEUE, "Failed to enable the queue"); }

// Ordinary memory, zeroed.
void *Allocate(uint64_t size, uint32_t line) {
  // A zero size or one too large for the 32-bit allocator gives null without calling it. Memory
  // that is returned is zeroed.
  if (size == 0 || size > UINT32_MAX) return nullptr;
  void *p = AdlOsAllocateMemory(static_cast<uint32_t>(size), ADL_QUARV_IWARP_FILE, line);
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}
void Free(void *p, uint32_t line) { AdlOsFreeMemory(p, ADL_QUARV_IWARP_FILE, line); }

// DMA memory of the adapter, zeroed.
void *AllocateDma(AdlAdapterHandle *Handle, uint32_t size, uint32_t alignment, uint64_t *pa, uint32_t line) {
  // Only a successful allocation is zeroed; the physical address goes out through pa.
  void *p = AdlAllocateDmaMemory(Handle, size, alignment, pa, ADL_QUARV_IWARP_FILE, line);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}
void FreeDma(AdlAdapterHandle *Handle, void *p, uint32_t line) {
  // A null pointer is skipped, so callers can free parts that were never allocated.
  if (p != nullptr) AdlFreeDmaMemory(Handle, p, ADL_QUARV_IWARP_FILE, line);
}

// This returns the address of the device record embedded in the interface, or null when the handle
// has no interface.
qrdx_dev *Device(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  return Q != nullptr ? &Q->pe_device : nullptr;
}

// The read status is ignored and value starts at 0, so a read that fails leaves 0 to be modified.
// The call always reports success.
AdlStatus ReadModifyWrite(AdlAdapterHandle *Handle, uint32_t offset, uint32_t mask, bool set) {
  uint32_t value = 0;
  (void)AdlReadMacRegister32(Handle, offset, &value);
  value = set ? value | mask : value & ~mask;
  (void)AdlWriteMacRegister32(Handle, offset, value);
  return ADL_SUCCESS;
}

// The HMC information's segment table, sized to `count` entries (none for 0), zeroed.
bool SizeSegmentTable(quarv_hmc_info *hmc, uint32_t count) {
  // The old table is released first. The count is stored before the allocation, and if the
  // allocation fails it is reset to 0, so sd_cnt never describes a missing table. A count of 4,
  // for example, allocates 4 × sizeof(quarv_hmc_sd_entry) bytes.
  Free(hmc->sd_table.sd_entry, __LINE__);
  hmc->sd_table.sd_entry = nullptr;
  hmc->sd_table.addr.va = nullptr;
  hmc->sd_table.sd_cnt = count;
  if (count == 0) return true;
  const uint64_t bytes = uint64_t{count} * sizeof(quarv_hmc_sd_entry);
  void *entries = Allocate(bytes, __LINE__);
  if (entries == nullptr) {
    hmc->sd_table.sd_cnt = 0;
    return false;
  }
  hmc->sd_table.sd_entry = static_cast<quarv_hmc_sd_entry *>(entries);
  hmc->sd_table.addr.va = entries;
  hmc->sd_table.addr.size = bytes;
  return true;
}

// This frees the object array, the segment table and the record. Clearing hmc_info makes a second
// call a no-op.
void FreeHmcInformation(qrdx_dev *dev) {
  quarv_hmc_info *hmc = dev->hmc_info;
  if (hmc == nullptr) return;
  Free(hmc->hmc_obj, __LINE__);
  Free(hmc->sd_table.sd_entry, __LINE__);
  Free(hmc, __LINE__);
  dev->hmc_info = nullptr;
}

// The pointers and physical addresses are cleared so that a later free or init sees no buffers.
void FreeFpmBuffers(AdlAdapterHandle *Handle, qrdx_dev *dev) {
  FreeDma(Handle, dev->fpm_commit_buf, __LINE__);
  FreeDma(Handle, dev->fpm_query_buf, __LINE__);
  dev->fpm_commit_buf = nullptr;
  dev->fpm_query_buf = nullptr;
  dev->fpm_commit_buf_pa = 0;
  dev->fpm_query_buf_pa = 0;
}

// Every type first gets 512. CQ size, APBVT count and size, XF count, and PBLE count and size are
// then overridden, so these assignments must come after the loop.
void SetCounts(quarv_hmc_info *hmc) {
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type) hmc->hmc_obj[type].count = kDefaultCount;
  hmc->hmc_obj[QRDX_HMC_IW_CQ].size = kCqSize;
  hmc->hmc_obj[QRDX_HMC_IW_APBVT_ENTRY].count = kApbvtCount;
  hmc->hmc_obj[QRDX_HMC_IW_APBVT_ENTRY].size = QRDX_APBVT_OBJECT_SIZE;
  hmc->hmc_obj[QRDX_HMC_IW_XF].count = kXfCount;
  hmc->hmc_obj[QRDX_HMC_IW_PBLE].count = kPbleCount;
  hmc->hmc_obj[QRDX_HMC_IW_PBLE].size = QRDX_PBLE_OBJECT_SIZE;
}

// One object over its whole count, followed by its finish whatever the create answered, so
// that every segment the create made valid is also written into the controller.
int CreateObject(qrdx_dev *dev, uint32_t type) {
  // Each object is created from index 0 over its full configured count, as paged segment entries
  // for the PF.
  quarv_hmc_iw_create_obj_info info{};
  info.hmc_info = dev->hmc_info;
  info.rsrc_type = type;
  info.start_idx = 0;
  info.count = dev->hmc_info->hmc_obj[type].count;
  info.entry_type = QUARV_SD_TYPE_PAGED;
  info.is_pf = 1;
  const int status = dev->hmc_ops->quarv_create_iw_hmc_obj(dev->hw, &info);
  (void)dev->hmc_ops->quarv_hmc_iw_finish_add_sd_reg(dev->hw, &info);
  return status;
}

// The walk stops at the first failure, except for XF. XF prints its line, halves its count once
// and retries; only a second failure returns.
int MakeObjects(qrdx_dev *dev) {
  for (const PeObject *o = kPeObjects; o->type != QRDX_HMC_IW_MAX; ++o) {
    int status = CreateObject(dev, o->type);
    if (status == QUARV_SUCCESS) continue;
    AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, o->create_line, status);
    if (o->type != QRDX_HMC_IW_XF) return status;
    // The engine may not hold the full transmit area: half of it is tried once.
    dev->hmc_info->hmc_obj[QRDX_HMC_IW_XF].count /= 2;
    status = CreateObject(dev, o->type);
    if (status != QUARV_SUCCESS) return status;
  }
  return QUARV_SUCCESS;
}

// The HMC set-up after its first step; any failure is answered by the caller's release.
AdlStatus SetUpHmc(qrdx_dev *dev) {
  quarv_hmc_info *hmc = dev->hmc_info;
  // The FPM query runs through the control queue pair, so the queue pair must already exist.
  if (hmc == nullptr || dev->cqp == nullptr) return InitFailed();
  if (dev->cqp_misc_ops->qrdx_query_fpm_values(dev->cqp, 0, hmc->hmc_fn_id, 1, 1) != QUARV_SUCCESS) return InitFailed();
  uint8_t info_byte = 0;
  const int parsed = dev->hmc_ops->qrdx_parse_fpm_qry_buf(dev->fpm_query_buf, hmc, &info_byte);
  // The info byte is stored even when the parse fails.
  dev->fpm_info_byte = info_byte;
  if (parsed != QUARV_SUCCESS) return InitFailed();
  // The parse set the engine's segment count; the table is sized to it before anything indexes
  // it, so count and allocation agree.
  if (!SizeSegmentTable(hmc, hmc->sd_table.sd_cnt)) return NoSpace();
  // SetCounts must run after the table is sized and before configure, which commits these counts.
  SetCounts(hmc);
  if (dev->hmc_ops->qrdx_configure_iw_fpm(dev, hmc->hmc_fn_id) != QUARV_SUCCESS) return InitFailed();
  if (MakeObjects(dev) != QUARV_SUCCESS) return InitFailed();

  AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, "%s", "PBLE hmc initialization \n");
  // The PBLE count is read after configure and object creation, so it is whatever those steps
  // left.
  const uint32_t pbles = hmc->hmc_obj[QRDX_HMC_IW_PBLE].count;
  qrdx_pble_info *pool = static_cast<qrdx_pble_info *>(Allocate(sizeof(qrdx_pble_info), __LINE__));
  if (pool == nullptr) return NoSpace();
  // The pool is attached to the device before its chunk arrays are allocated. A partial allocation
  // is then freed by the caller's release.
  dev->pble_info = pool;
  // The small and large chunk arrays hold pbles / their divisor entries each. Allocate returns
  // null for a zero result, which is reported as no space.
  pool->type_info[QRDX_PBLE_SMALL].chunks = static_cast<qrdx_pble_chunk *>(
      Allocate(uint64_t{pbles / QRDX_PBLE_SMALL_DIVISOR} * sizeof(qrdx_pble_chunk), __LINE__));
  pool->type_info[QRDX_PBLE_LARGE].chunks = static_cast<qrdx_pble_chunk *>(
      Allocate(uint64_t{pbles / QRDX_PBLE_LARGE_DIVISOR} * sizeof(qrdx_pble_chunk), __LINE__));
  if (pool->type_info[QRDX_PBLE_SMALL].chunks == nullptr || pool->type_info[QRDX_PBLE_LARGE].chunks == nullptr)
    return NoSpace();
  int status = dev->hmc_ops->qrdx_hmc_init_pble(dev);
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, "pf_hmc_init_pble returned error 0x%x \n", status);
    return InitFailed();
  }
  uint32_t chunk = 0;
  // One chunk of the large region is taken, and its index is not kept.
  status = dev->hmc_ops->qrdx_pf_hmc_allocate_pble(dev, kLargeRegion, &chunk);
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, "pf_hmc_allocate_pble returned error 0x%x \n", status);
    return InitFailed();
  }
  return ADL_SUCCESS;
}

// What the object deletes left in the segment table: a delete that found no memory for its
// segment list has already dropped its pages but cannot hand its segments to the finish. The
// table is freed next, so each segment still holding memory is invalidated and freed here.
void ReleaseRemainingSegments(qrdx_dev *dev) {
  // This needs both the table and the hw pointer, which the shared device's free clears. The HMC
  // release must therefore run before that free.
  quarv_hmc_info *hmc = dev->hmc_info;
  if (hmc->sd_table.sd_entry == nullptr || dev->hw == nullptr) return;
  // The invalidate register depends only on the function and PF flag, so it is computed once for
  // all segments.
  const uint32_t pd_invalidate = qrdx_hmc_pd_invalidate_register(hmc->hmc_fn_id, dev->is_pf);
  for (uint32_t j = 0; j < hmc->sd_table.sd_cnt; ++j) {
    quarv_hmc_sd_entry &sd = hmc->sd_table.sd_entry[j];
    if (sd.entry_type == QUARV_SD_TYPE_PAGED) {
      quarv_hmc_pd_table &table = sd.u.pd_table;
      for (uint32_t page = 0; table.pd_entry != nullptr && page < QUARV_HMC_PD_CNT_IN_SD; ++page) {
        quarv_hmc_pd_entry &pd = table.pd_entry[page];
        if (!pd.valid) continue;
        // Each page is invalidated by the segment index combined with the page index shifted by
        // QUARV_PDINV_PD_SHIFT, before its DMA page is freed.
        quarv_write_reg(dev->hw, pd_invalidate, j | page << QUARV_PDINV_PD_SHIFT);
        (void)quarv_osdep_free_dma_mem(dev->hw, &pd.bp.addr);
        pd.valid = 0;
      }
      if (table.pd_entry != nullptr) (void)quarv_osdep_free_virt_mem(dev->hw, &table.pd_entry_virt_mem.va);
      if (sd.valid) qrdx_hmc_write_sd_invalid(dev->hw, hmc->hmc_fn_id, dev->is_pf, j, false);
      if (table.pd_page_addr.va != nullptr) (void)quarv_osdep_free_dma_mem(dev->hw, &table.pd_page_addr);
      // The page table is reset so that no freed pointer stays in the entry.
      table = {};
    } else if (sd.entry_type == QUARV_SD_TYPE_DIRECT && sd.u.bp.addr.va != nullptr) {
      if (sd.valid) qrdx_hmc_write_sd_invalid(dev->hw, hmc->hmc_fn_id, dev->is_pf, j, true);
      (void)quarv_osdep_free_dma_mem(dev->hw, &sd.u.bp.addr);
    }
    // ref_cnt drops once for each segment that was still valid, matching the validations that are
    // undone here.
    if (sd.valid) hmc->sd_table.ref_cnt--;
    sd.valid = 0;
    sd.entry_type = QUARV_SD_TYPE_INVALID;
  }
}

}  // namespace

// A non-PF caller always gets false without any register read. A failed read leaves 0, which also
// reads as disabled.
bool _AdlQuarvIsProtocolEngineEnabled(AdlAdapterHandle *Handle, uint8_t IsPf) {
  Entering(__func__);
  if (IsPf != 1) return false;
  uint32_t value = 0;
  (void)AdlReadMacRegister32(Handle, ADL_QUARV_REG_PE_ENABLED, &value);
  return (value & ADL_QUARV_PE_ENABLED_BIT) != 0;
}

AdlStatus _AdlQuarvEnableProtocolEngineForVsi(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t RdmaEnable,
                                              uint8_t UdEnable) {
  Entering(__func__);
  if (Vsi > ADL_QUARV_MAX_VSI) return ADL_INVALID_PARAMETER;
  uint32_t value = 0;
  // Each VSI has its own register at a 4-byte stride: VSI 3, for example, is at base + 12.
  const uint32_t offset = ADL_QUARV_REG_VSI_PE_ENABLE + 4u * Vsi;
  (void)AdlReadMacRegister32(Handle, offset, &value);
  // Each flag sets its bit only when it equals 1; any other value clears it.
  value = RdmaEnable == 1 ? value | ADL_QUARV_VSI_RDMA_ENABLE : value & ~ADL_QUARV_VSI_RDMA_ENABLE;
  value = UdEnable == 1 ? value | ADL_QUARV_VSI_UD_ENABLE : value & ~ADL_QUARV_VSI_UD_ENABLE;
  (void)AdlWriteMacRegister32(Handle, offset, value);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvEnableVsiLoopback(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t Enable, uint8_t Ignored) {
  Entering(__func__);
  (void)Ignored;
  if (Vsi > ADL_QUARV_MAX_VSI) return ADL_INVALID_PARAMETER;
  // Only Enable == 1 sets the loopback bit. The last argument plays no part.
  return ReadModifyWrite(Handle, ADL_QUARV_REG_VSI_LOOPBACK + 4u * Vsi, ADL_QUARV_VSI_LOOPBACK_ENABLE, Enable == 1);
}

AdlStatus _AdlQuarvInitializeProtocolEngineSharedCodeDevice(AdlAdapterHandle *Handle, uint8_t IsPf) {
  Entering(__func__);
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  qrdx_dev *dev = &Q->pe_device;
  uint64_t commit_pa = 0, query_pa = 0;
  // The query buffer is tried only after the commit buffer succeeds. Both results go into the
  // device even when null, so the failure path frees exactly what exists.
  void *commit = AllocateDma(Handle, ADL_QUARV_PE_FPM_BUFFER, ADL_QUARV_PE_FPM_ALIGN, &commit_pa, __LINE__);
  void *query = commit != nullptr
                    ? AllocateDma(Handle, ADL_QUARV_PE_FPM_BUFFER, ADL_QUARV_PE_FPM_ALIGN, &query_pa, __LINE__)
                    : nullptr;
  dev->fpm_commit_buf = commit;
  dev->fpm_commit_buf_pa = commit_pa;
  dev->fpm_query_buf = query;
  dev->fpm_query_buf_pa = query_pa;
  bool allocated = query != nullptr;
  if (allocated) {
    quarv_hmc_info *hmc = static_cast<quarv_hmc_info *>(Allocate(sizeof(quarv_hmc_info), __LINE__));
    dev->hmc_info = hmc;
    if (hmc != nullptr) {
      // The HMC record is zeroed by Allocate, so only the signature, function id and object array
      // need setting.
      hmc->signature = QUARV_HMC_SIGNATURE;
      hmc->hmc_fn_id = 0;
      const uint32_t objects = QRDX_HMC_IW_MAX * sizeof(quarv_hmc_obj_info);
      hmc->hmc_obj = static_cast<quarv_hmc_obj_info *>(Allocate(objects, __LINE__));
      hmc->hmc_obj_virt_mem.va = hmc->hmc_obj;
      hmc->hmc_obj_virt_mem.size = objects;
    }
    // Each link must exist before the next is used. The segment table starts at
    // ADL_QUARV_PE_INITIAL_SDS entries until SetUpHmc resizes it from the parsed count.
    allocated = hmc != nullptr && hmc->hmc_obj != nullptr && SizeSegmentTable(hmc, ADL_QUARV_PE_INITIAL_SDS);
  }
  AdlStatus status = allocated ? ADL_SUCCESS : NoSpace();
  if (allocated) {
    qrdx_device_init_info info{};
    info.fpm_query_buf_pa = query_pa;
    info.fpm_commit_buf_pa = commit_pa;
    info.fpm_query_buf = query;
    info.fpm_commit_buf = commit;
    info.hw = &Q->hw;
    info.bar0 = Handle->RegisterBase;
    info.qp_ctx_value_a = 0;
    info.qp_ctx_value_b = 0;
    info.hmc_fn_id = 0;
    info.is_pf = IsPf;
    if (qrdx_device_init(dev, &info) != QUARV_SUCCESS) status = InitFailed();
  }
  // A failed allocation or a failed qrdx_device_init releases the HMC record and both FPM buffers.
  if (status != ADL_SUCCESS) {
    FreeHmcInformation(dev);
    FreeFpmBuffers(Handle, dev);
  }
  return status;
}

AdlStatus _AdlQuarvFreeProtocolEngineSharedCodeDevice(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr) return ADL_SUCCESS;
  FreeFpmBuffers(Handle, dev);
  // hw is cleared before the HMC record is freed. The remaining-segment release that needs hw must
  // therefore have run already.
  dev->hw = nullptr;
  FreeHmcInformation(dev);
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvInitializePeControlQueuePair(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->cqp_ops == nullptr) return InitFailed();
  // The cookie array and queue pair are allocated independently, and dev->cqp is set at once. The
  // DMA rings are tried only when both exist.
  uint64_t *cookies = static_cast<uint64_t *>(Allocate(ADL_QUARV_PE_CQP_ENTRIES * sizeof(uint64_t), __LINE__));
  qrdx_cqp *cqp = static_cast<qrdx_cqp *>(Allocate(sizeof(qrdx_cqp), __LINE__));
  dev->cqp = cqp;
  uint64_t sq_pa = 0, ctx_pa = 0;
  void *sq = nullptr, *ctx = nullptr;
  AdlStatus status = ADL_SUCCESS;
  if (cookies != nullptr && cqp != nullptr) {
    sq = AllocateDma(Handle, ADL_QUARV_PE_CQP_ENTRIES * ADL_QUARV_PE_CQP_WQE, ADL_QUARV_PE_RING_ALIGN, &sq_pa, __LINE__);
    if (sq != nullptr)
      ctx = AllocateDma(Handle, ADL_QUARV_PE_CQP_CONTEXT, ADL_QUARV_PE_RING_ALIGN, &ctx_pa, __LINE__);
  }
  // ctx is non-null only when every allocation succeeded, so it alone decides the no-space case.
  if (ctx == nullptr) {
    status = NoSpace();
  } else {
    qrdx_cqp_init_info info{};
    info.sq_size = ADL_QUARV_PE_CQP_ENTRIES;
    info.sq_pa = sq_pa;
    info.sq = sq;
    info.host_ctx_pa = ctx_pa;
    info.host_ctx = ctx;
    info.dev = dev;
    info.cookie_array = cookies;
    uint16_t major = 0, minor = 0;
    if (dev->cqp_ops->qrdx_cqp_init(cqp, &info) != QUARV_SUCCESS ||
        dev->cqp_ops->qrdx_cqp_create(cqp, &major, &minor) != QUARV_SUCCESS ||
        dev->cqp_ops->qrdx_cqp_create_done(cqp) != QUARV_SUCCESS)
      status = InitFailed();
  }
  // Any failure frees all four parts, each of which may still be null, and unhooks the queue pair
  // from the device.
  if (status != ADL_SUCCESS) {
    FreeDma(Handle, ctx, __LINE__);
    FreeDma(Handle, sq, __LINE__);
    Free(cookies, __LINE__);
    Free(cqp, __LINE__);
    dev->cqp = nullptr;
  }
  return status;
}

AdlStatus _AdlQuarvAllocateHmcForProtocolEngine(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr) return InitFailed();
  const AdlStatus status = SetUpHmc(dev);
  // On failure the HMC release runs over whatever SetUpHmc built, and the original error is still
  // returned.
  if (status != ADL_SUCCESS) (void)_AdlQuarvFreeHmcForProtocolEngine(Handle);
  return status;
}

AdlStatus _AdlQuarvInitializePeControlCompletionQueue(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->ccq_ops == nullptr) return InitFailed();
  qrdx_cq *ccq = static_cast<qrdx_cq *>(Allocate(sizeof(qrdx_cq), __LINE__));
  dev->ccq = ccq;
  uint64_t ring_pa = 0, shadow_pa = 0;
  void *ring = nullptr, *shadow = nullptr;
  if (ccq != nullptr) {
    ring = AllocateDma(Handle, ADL_QUARV_PE_CCQ_ENTRIES * ADL_QUARV_PE_CCQ_CQE, ADL_QUARV_PE_RING_ALIGN, &ring_pa,
                       __LINE__);
    if (ring != nullptr) shadow = AllocateDma(Handle, ADL_QUARV_PE_SHADOW, ADL_QUARV_PE_RING_ALIGN, &shadow_pa, __LINE__);
  }
  AdlStatus status = ADL_SUCCESS;
  // The shadow area is allocated last, so a null one stands for any allocation failure.
  if (shadow == nullptr) {
    status = NoSpace();
  } else {
    qrdx_ccq_init_info info{};
    info.cq_pa = ring_pa;
    info.cq_base = ring;
    info.shadow_area_pa = shadow_pa;
    info.shadow_area = shadow;
    info.dev = dev;
    info.num_elem = ADL_QUARV_PE_CCQ_ENTRIES;
    info.ceq_id = 0;
    info.cqe_64byte = 1;
    info.uses_pbl = 0;
    // The CCQ uses 64-byte entries from a flat ring with no page list.
    info.pbl_bits = 1;
    if (dev->ccq_ops->qrdx_ccq_init(ccq, &info) != QUARV_SUCCESS ||
        dev->ccq_ops->qrdx_ccq_create(ccq, 0, 1, 1) != QUARV_SUCCESS)
      status = InitFailed();
  }
  if (status != ADL_SUCCESS) {
    FreeDma(Handle, shadow, __LINE__);
    FreeDma(Handle, ring, __LINE__);
    Free(ccq, __LINE__);
    dev->ccq = nullptr;
  }
  return status;
}

AdlStatus _AdlQuarvInitializePeControlCompletionEventQueue(AdlAdapterHandle *Handle, uint32_t Entries) {
  Entering(__func__);
  // The entry count must be between 1 and ADL_QUARV_PE_MAX_CEQ_ENTRIES. The ring is Entries ×
  // ADL_QUARV_PE_CEQE bytes.
  if (Entries == 0 || Entries > ADL_QUARV_PE_MAX_CEQ_ENTRIES) return ADL_INVALID_PARAMETER;
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->ceq_ops == nullptr) return InitFailed();
  qrdx_ceq *ceq = static_cast<qrdx_ceq *>(Allocate(sizeof(qrdx_ceq), __LINE__));
  // ceq[0] is set before the ring exists, so the failure path also clears it.
  dev->ceq[0] = ceq;
  uint64_t ring_pa = 0;
  void *ring = ceq != nullptr ? AllocateDma(Handle, Entries * ADL_QUARV_PE_CEQE, ADL_QUARV_PE_EQ_ALIGN, &ring_pa,
                                            __LINE__)
                              : nullptr;
  AdlStatus status = ADL_SUCCESS;
  if (ring == nullptr) {
    status = NoSpace();
  } else {
    qrdx_ceq_init_info info{};
    info.ceqe_pa = ring_pa;
    info.ceqe_base = static_cast<uint64_t *>(ring);
    info.dev = dev;
    info.elem_cnt = Entries;
    if (dev->ceq_ops->qrdx_ceq_init(ceq, &info) != QUARV_SUCCESS ||
        dev->ceq_ops->qrdx_cceq_create(ceq, 0) != QUARV_SUCCESS)
      status = InitFailed();
  }
  if (status != ADL_SUCCESS) {
    FreeDma(Handle, ring, __LINE__);
    Free(ceq, __LINE__);
    dev->ceq[0] = nullptr;
  }
  return status;
}

AdlStatus _AdlQuarvInitializePeAsynchronousEventQueue(AdlAdapterHandle *Handle, uint32_t Entries) {
  Entering(__func__);
  // The same 1-to-max range rule applies here, against the AEQ limit.
  if (Entries == 0 || Entries > ADL_QUARV_PE_MAX_AEQ_ENTRIES) return ADL_INVALID_PARAMETER;
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->aeq_ops == nullptr) return InitFailed();
  qrdx_aeq *aeq = static_cast<qrdx_aeq *>(Allocate(sizeof(qrdx_aeq), __LINE__));
  dev->aeq = aeq;
  uint64_t ring_pa = 0;
  void *ring = aeq != nullptr ? AllocateDma(Handle, Entries * ADL_QUARV_PE_AEQE, ADL_QUARV_PE_EQ_ALIGN, &ring_pa,
                                            __LINE__)
                              : nullptr;
  AdlStatus status = ADL_SUCCESS;
  if (ring == nullptr) {
    status = NoSpace();
  } else {
    qrdx_aeq_init_info info{};
    info.aeqe_pa = ring_pa;
    info.aeqe_base = ring;
    info.dev = dev;
    info.elem_cnt = Entries;
    // Init, create and create_done must all succeed; the first failure skips the rest.
    if (dev->aeq_ops->qrdx_aeq_init(aeq, &info) != QUARV_SUCCESS ||
        dev->aeq_ops->qrdx_aeq_create(aeq, 0, 1) != QUARV_SUCCESS ||
        dev->aeq_ops->qrdx_aeq_create_done(aeq) != QUARV_SUCCESS)
      status = InitFailed();
  }
  if (status != ADL_SUCCESS) {
    FreeDma(Handle, ring, __LINE__);
    Free(aeq, __LINE__);
    dev->aeq = nullptr;
  }
  return status;
}

AdlStatus _AdlQuarvInitializeProtocolEngine(AdlAdapterHandle *Handle, uint16_t Vsi, uint8_t IsPf) {
  Entering(__func__);
  if (Handle == nullptr || _AdlQuarvInterface(Handle) == nullptr)
    return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  if (Vsi > ADL_QUARV_MAX_VSI) return ADL_INVALID_PARAMETER;
  // The order matters: SetUpHmc needs the queue pair, and the queues follow the HMC. The first two
  // failures print the same line.
  if (!_AdlQuarvIsProtocolEngineEnabled(Handle, IsPf)) {
    Outcome("Failed to initialize PE: Protocol Engine is disabled\n");
    return InitFailed();
  }
  AdlStatus status = _AdlQuarvInitializeProtocolEngineSharedCodeDevice(Handle, IsPf);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Protocol Engine is disabled\n");
    return status;
  }
  status = _AdlQuarvEnableProtocolEngineForVsi(Handle, Vsi, 1, 1);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Can't enable RDMA and UDA for corresponding VSI\n");
    return status;
  }
  status = _AdlQuarvEnableVsiLoopback(Handle, Vsi, 1, 1);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Can't enable VSI loopback\n");
    return status;
  }
  status = _AdlQuarvInitializePeControlQueuePair(Handle);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Failed to initialize CQP\n");
    return status;
  }
  status = _AdlQuarvAllocateHmcForProtocolEngine(Handle);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Failed to setup HMC for Protocol Engine\n");
    return status;
  }
  status = _AdlQuarvInitializePeControlCompletionQueue(Handle);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Failed to initialize CCQ/CQ0\n");
    return status;
  }
  status = _AdlQuarvInitializePeControlCompletionEventQueue(Handle, ADL_QUARV_PE_EVENT_QUEUE_ENTRIES);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n");
    return status;
  }
  status = _AdlQuarvInitializePeAsynchronousEventQueue(Handle, ADL_QUARV_PE_EVENT_QUEUE_ENTRIES);
  if (status != ADL_SUCCESS) {
    Outcome("Failed to initialize PE: Failed to initialize AEQ\n");
    return status;
  }
  Outcome("Protocol Engine initialization completed successfully\n");
  return ADL_SUCCESS;
}

// A failed destroy frees nothing and keeps dev->aeq, so the queue can be torn down again.
AdlStatus _AdlQuarvDestroyPeAsynchronousEventQueue(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->aeq == nullptr) return NoQueue();
  qrdx_aeq *aeq = dev->aeq;
  if (dev->aeq_ops->qrdx_aeq_destroy(aeq, 0, 1) != QUARV_SUCCESS ||
      dev->aeq_ops->qrdx_aeq_destroy_done(aeq) != QUARV_SUCCESS)
    return DisableFailed();
  FreeDma(Handle, aeq->aeqe_base, __LINE__);
  Free(aeq, __LINE__);
  dev->aeq = nullptr;
  return ADL_SUCCESS;
}

// Like the AEQ teardown, a failed destroy keeps ceq[0] and its ring.
AdlStatus _AdlQuarvDestroyPeControlCompletionEventQueue(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr || dev->ceq[0] == nullptr) return NoQueue();
  qrdx_ceq *ceq = dev->ceq[0];
  if (dev->ceq_ops->qrdx_ceq_destroy(ceq, 0, 1) != QUARV_SUCCESS ||
      dev->ceq_ops->qrdx_cceq_destroy_done(ceq) != QUARV_SUCCESS)
    return DisableFailed();
  FreeDma(Handle, ceq->ceqe_base, __LINE__);
  Free(ceq, __LINE__);
  dev->ceq[0] = nullptr;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvFreeHmcForProtocolEngine(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  // A device with no HMC record is reported as an invalid parameter, which the queue-pair teardown
  // only prints.
  if (dev == nullptr || dev->hmc_info == nullptr) return ADL_INVALID_PARAMETER;
  quarv_hmc_info *hmc = dev->hmc_info;
  if (dev->hmc_ops != nullptr && hmc->hmc_obj != nullptr) {
    for (const PeObject *o = kPeObjects; o->type != QRDX_HMC_IW_MAX; ++o) {
      quarv_hmc_iw_delete_obj_info info{};
      info.hmc_info = hmc;
      info.rsrc_type = o->type;
      info.start_idx = 0;
      info.count = hmc->hmc_obj[o->type].count;
      info.is_pf = 1;
      // Each object is deleted over the count stored in hmc_obj, including a halved XF count. The
      // finish runs even after a failed delete. A failed CQ delete prints nothing.
      const int status = dev->hmc_ops->quarv_del_iw_hmc_obj(dev->hw, &info);
      if (status != QUARV_SUCCESS && o->delete_line != nullptr)
        AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, o->delete_line, status);
      (void)dev->hmc_ops->quarv_iw_finish_del_sd_reg(dev->hw, &info);
    }
    (void)dev->hmc_ops->qrdx_pf_hmc_delete_pble_objects(dev);
    // The segments still holding memory are released after the PBLE objects, before the table
    // itself is freed.
    ReleaseRemainingSegments(dev);
  }
  // The PBLE pool is freed even when there are no HMC operations or object array.
  if (dev->pble_info != nullptr) {
    Free(dev->pble_info->type_info[QRDX_PBLE_SMALL].chunks, __LINE__);
    Free(dev->pble_info->type_info[QRDX_PBLE_LARGE].chunks, __LINE__);
    Free(dev->pble_info, __LINE__);
    dev->pble_info = nullptr;
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvDestroyPeControlQueuePair(AdlAdapterHandle *Handle) {
  Entering(__func__);
  qrdx_dev *dev = Device(Handle);
  if (dev == nullptr) return _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
  // The teardown runs in reverse of creation: AEQ, CEQ, CCQ, then the queue pair. The CCQ and
  // event queues are visited only when a queue pair exists. Any failed destroy returns at once,
  // leaving the later parts in place.
  if (dev->cqp != nullptr) {
    if (dev->ccq != nullptr) {
      AdlStatus status = ADL_SUCCESS;
      if (dev->aeq != nullptr && (status = _AdlQuarvDestroyPeAsynchronousEventQueue(Handle)) != ADL_SUCCESS) {
        Outcome("Failed to deinitialize PE: Failed to destroy AEQ\n");
        return status;
      }
      if (dev->ceq[0] != nullptr && (status = _AdlQuarvDestroyPeControlCompletionEventQueue(Handle)) != ADL_SUCCESS) {
        Outcome("Failed to deinitialize PE: Failed to destroy CCEQ\n");
        return status;
      }
      qrdx_cq *ccq = dev->ccq;
      if (dev->ccq_ops->qrdx_ccq_destroy(ccq, 0, 1) != QUARV_SUCCESS) {
        status = DisableFailed();
        Outcome("Failed to deinitialize PE: Failed to destroy CCQ\n");
        return status;
      }
      FreeDma(Handle, ccq->cq_base, __LINE__);
      FreeDma(Handle, ccq->shadow_area, __LINE__);
      Free(ccq, __LINE__);
      dev->ccq = nullptr;
    }
    qrdx_cqp *cqp = dev->cqp;
    if (dev->cqp_ops->qrdx_cqp_destroy(cqp) != QUARV_SUCCESS) {
      const AdlStatus status = DisableFailed();
      Outcome("Failed to deinitialize PE: Failed to destroy CQP\n");
      return status;
    }
    FreeDma(Handle, cqp->sq_base, __LINE__);
    FreeDma(Handle, cqp->host_ctx, __LINE__);
    Free(cqp->cookie_array, __LINE__);
    Free(cqp, __LINE__);
    dev->cqp = nullptr;
  }
  // The HMC is released whether or not a queue pair existed. Its failure is only traced, and the
  // shared device is freed after it because that free clears hw.
  if (_AdlQuarvFreeHmcForProtocolEngine(Handle) != ADL_SUCCESS) Outcome("Failed to free HMC structure\n");
  const AdlStatus status = _AdlQuarvFreeProtocolEngineSharedCodeDevice(Handle);
  if (status != ADL_SUCCESS) Outcome("Failed to destroy Shared Code device structure\n");
  return status;
}
