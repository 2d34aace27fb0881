// Per-connection resources of the protocol engine and the work requests that move data on them.
// Each single-resource operation checks first that the engine runs (the control QP exists); each
// control command is posted at once and waited for by its opcode. A connection is chained step
// by step and its record keeps markers of how far it got, so that the teardown undoes a whole or
// a partial connection, stopping at the first step that fails. No trace carries a key or the
// contents of a buffer: only indexes and statuses.
#include "adapters/module5/quarv_pe_resources.h"

#include <cstring>
#include <initializer_list>

#include "adapters/module5/quarv_i.h"
#include "adapters/module5/quarv_iwarp.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/device_services.h"

namespace {

// Every control command below gets kPostNow as its post flag and kCookie as its scratch value.
constexpr uint8_t kPostNow = 1;
constexpr uint64_t kCookie = 0;
// All 32 bits set; every ARP entry added here carries it in arp_word8.
constexpr uint32_t kArpEverywhere = 0xFFFFFFFF;
// The send ring counts 32-byte slots and keeps each request's id at its first slot.
constexpr uint32_t kSendIds = ADL_QUARV_PE_QUEUE_ENTRIES * (ADL_QUARV_PE_QP_WQE / QRDX_QP_SLOT_BYTES);
// The receive id table has one entry per ring entry, while the send id table has one per 32-byte
// slot.
constexpr uint32_t kReceiveIds = ADL_QUARV_PE_QUEUE_ENTRIES;
// Goes into hdr_flag46 of the region registration; the STag allocation writes 0 to its own
// hdr_flag46.
constexpr uint32_t kRegionFlag46 = 4096;
constexpr uint8_t kSendOpcode = QRDX_UK_OP_SEND;

void Entering(const char *name) { AdlDebugPrint(ADL_QUARV_PE_TRACE_ENTRY, "Entering %s\n", name); }
void Outcome(const char *line) { AdlDebugPrint(ADL_QUARV_PE_TRACE_OUTCOME, "%s", line); }
// The format is printed with the status as its only argument, so each failure line passed here
// carries exactly one %x.
void Failed(const char *format, int status) { AdlDebugPrint(ADL_QUARV_PE_TRACE_OPERATION, format, status); }

// Each of these helpers builds the adapter error through _AdlQuarvError with its own code and
// text.
AdlStatus NoSpace() { return _AdlQuarvError(ADL_QUARV_PE_NO_SPACE, "Not enough space"); }
AdlStatus InitFailed() { return _AdlQuarvError(ADL_QUARV_PE_INIT_FAILED, "Initialization Failed"); }
AdlStatus NoQueue() { return _AdlQuarvError(ADL_QUARV_PE_NO_QUEUE, "Failed to enable the queue"); }
AdlStatus NotEnabled() { return _AdlQuarvError(ADL_QUARV_ERROR_FEATURE_NOT_ENABLED, "Feature not enabled in HW"); }
AdlStatus PdMismatch() { return _AdlQuarvError(ADL_QUARV_PE_PD_MISMATCH, "Protection Domain Mismatch"); }

// Every block comes back zero-filled, so records built in it start empty; null means the
// allocation failed.
void *Allocate(uint64_t size, uint32_t line) {
  void *p = AdlOsAllocateMemory(static_cast<uint32_t>(size), ADL_QUARV_IWARP_FILE, line);
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}
// A null pointer is skipped, so cleanup paths may pass blocks that were never allocated.
void Free(void *p, uint32_t line) {
  if (p != nullptr) AdlOsFreeMemory(p, ADL_QUARV_IWARP_FILE, line);
}
void *AllocateDma(AdlAdapterHandle *Handle, uint32_t size, uint32_t alignment, uint64_t *pa, uint32_t line) {
  void *p = AdlAllocateDmaMemory(Handle, size, alignment, pa, ADL_QUARV_IWARP_FILE, line);
  // DMA blocks are zeroed too, so the rings and context blocks begin with no stale entries.
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}
void FreeDma(AdlAdapterHandle *Handle, void *p, uint32_t line) {
  if (p != nullptr) AdlFreeDmaMemory(Handle, p, ADL_QUARV_IWARP_FILE, line);
}

// The device record when the engine runs, else null.
qrdx_dev *RunningDevice(AdlAdapterHandle *Handle) {
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  // A non-null control QP pointer is the only sign taken that the engine runs.
  return Q != nullptr && Q->pe_device.cqp != nullptr ? &Q->pe_device : nullptr;
}

// A controller call's outcome: its failure line and the failure every step reports, else success.
AdlStatus Returned(int status, const char *line) {
  // Any status other than QUARV_SUCCESS becomes InitFailed; the controller's own code only appears
  // in the trace line.
  if (status == QUARV_SUCCESS) return ADL_SUCCESS;
  Failed(line, status);
  return InitFailed();
}

// The wait that follows every control command.
AdlStatus WaitFor(qrdx_dev *dev, uint8_t opcode, qrdx_ccq_cqe_info *result = nullptr) {
  // result may be null; only AllocateIpEntry reads the completion, for the index it returns.
  return Returned(dev->cqp_ops->qrdx_poll_for_cqp_op_done(dev->cqp, opcode, result),
                  "poll_for_cqp_op_done returned error 0x%x \n");
}

// A command's outcome: its failure line, else its wait.
AdlStatus Posted(qrdx_dev *dev, int status, const char *line, uint8_t opcode) {
  const AdlStatus posted = Returned(status, line);
  // A command that failed to post has no completion to wait for, so its failure is returned
  // without a wait.
  return posted == ADL_SUCCESS ? WaitFor(dev, opcode) : posted;
}

// A step of a connection's set-up or teardown: its outcome line when it fails.
AdlStatus Step(AdlStatus status, const char *line) {
  // The status passes through unchanged; only a failure adds the step's line to the trace.
  if (status != ADL_SUCCESS) Outcome(line);
  return status;
}

AdlStatus AllocateIpEntry(qrdx_dev *dev, uint8_t *index) {
  // The new entry's index comes back in the completion's result_value, cut to 8 bits; *index is
  // written only when the wait succeeds.
  const int status = dev->cqp_misc_ops->qrdx_alloc_local_mac_ipaddr_entry(dev->cqp, kCookie, kPostNow);
  const AdlStatus posted = Returned(status, "alloc_local_mac_ipaddr_entry returned error 0x%x \n");
  if (posted != ADL_SUCCESS) return posted;
  qrdx_ccq_cqe_info result{};
  const AdlStatus waited = WaitFor(dev, QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, &result);
  if (waited == ADL_SUCCESS) *index = static_cast<uint8_t>(result.result_value);
  return waited;
}

// All pointers start null, so FreeQpMemory can release a set that stopped being allocated at any
// point.
struct QpMemory {
  void *shadow = nullptr, *iwarp = nullptr, *ctx = nullptr, *sq = nullptr, *rq = nullptr;
  uint64_t shadow_pa = 0, iwarp_pa = 0, ctx_pa = 0, sq_pa = 0, rq_pa = 0;
  uint64_t *sq_ids = nullptr, *rq_ids = nullptr;
};

void FreeQpMemory(AdlAdapterHandle *Handle, QpMemory *m) {
  FreeDma(Handle, m->shadow, __LINE__);
  FreeDma(Handle, m->iwarp, __LINE__);
  FreeDma(Handle, m->ctx, __LINE__);
  FreeDma(Handle, m->sq, __LINE__);
  FreeDma(Handle, m->rq, __LINE__);
  Free(m->sq_ids, __LINE__);
  Free(m->rq_ids, __LINE__);
}

// Each allocation runs only if the one before succeeded, and a failure leaves the later fields
// null. For example, if the context block fails, sq, rq and both id tables stay null, the call
// returns false, and FreeQpMemory releases just the shadow and iWARP blocks.
bool AllocateQpMemory(AdlAdapterHandle *Handle, QpMemory *m) {
  const uint32_t align = ADL_QUARV_PE_RING_ALIGN;
  // Both rings get the same byte size: entry count times WQE size.
  const uint32_t ring = ADL_QUARV_PE_QUEUE_ENTRIES * ADL_QUARV_PE_QP_WQE;
  m->shadow = AllocateDma(Handle, ADL_QUARV_PE_SHADOW, align, &m->shadow_pa, __LINE__);
  if (m->shadow != nullptr) m->iwarp = AllocateDma(Handle, ADL_QUARV_PE_IWARP_BUFFER, align, &m->iwarp_pa, __LINE__);
  if (m->iwarp != nullptr) m->ctx = AllocateDma(Handle, ADL_QUARV_PE_QP_CONTEXT, align, &m->ctx_pa, __LINE__);
  if (m->ctx != nullptr) m->sq = AllocateDma(Handle, ring, align, &m->sq_pa, __LINE__);
  if (m->sq != nullptr) m->rq = AllocateDma(Handle, ring, align, &m->rq_pa, __LINE__);
  if (m->rq != nullptr) m->sq_ids = static_cast<uint64_t *>(Allocate(kSendIds * sizeof(uint64_t), __LINE__));
  if (m->sq_ids != nullptr) m->rq_ids = static_cast<uint64_t *>(Allocate(kReceiveIds * sizeof(uint64_t), __LINE__));
  return m->rq_ids != nullptr;
}

// Used only when the connection supplies no TCP info. The set-up later overwrites the ports, the
// remote address, the ARP index, tcp_w56_b28_31 and word pairs 2, 4, 6, 7, 12 and 13.
qrdx_tcp_offload_info DefaultTcp() {
  qrdx_tcp_offload_info t{};
  t.tcp_w0_b3 = 1;
  t.tcp_w0_b4 = 1;
  t.tcp_w0_b15 = 1;
  t.tcp_w24_b0_7 = 0xFF;
  t.tcp_w48_b16_29 = 1482;
  t.tcp_word_pairs[3] = 1482;
  t.tcp_word_pairs[5] = 1482;
  t.tcp_word_pairs[11] = 1482;
  t.tcp_word_pairs[9] = 50;
  t.tcp_w128_b0_31 = 1482;
  t.tcp_w128_b48_53 = 50;
  return t;
}

// Used only when the connection supplies no iWARP info; its pd_id is filled in later by the
// set-up.
qrdx_iwarp_offload_info DefaultIwarp() {
  qrdx_iwarp_offload_info w{};
  w.w160_code_0_5 = 4;
  w.w160_bit20 = 1;
  w.w160_bit21 = 1;
  w.w160_bit22 = 1;
  w.w160_bit29 = 1;
  w.w160_bit23 = 1;
  w.w160_bit24 = 1;
  w.w160_bit25 = 1;
  w.w160_bit28 = 1;
  w.w160_bit31 = 1;
  return w;
}

// The checks both posts make, and the one fragment that covers the whole region.
AdlStatus CheckPost(const ADL_QUARV_PE_MEMORY_REGION *Region, const ADL_QUARV_IWARP_RESOURCES *Resources) {
  // A null send ring or CQ ring means the connection was never set up that far. The region must
  // belong to the connection's protection domain, compared by id and not by pointer.
  if (Resources->qp.sq_base == nullptr || Resources->cq.cq_base == nullptr || Region->pd == nullptr) return NotEnabled();
  if (Region->pd->pd_id != Resources->pd.pd_id) return PdMismatch();
  return ADL_SUCCESS;
}

qrdx_sge *RegionFragment(const ADL_QUARV_PE_MEMORY_REGION *Region) {
  // The fragment has address 0 and covers the region's whole length, named by its STag index.
  qrdx_sge *sge = static_cast<qrdx_sge *>(Allocate(sizeof(qrdx_sge), __LINE__));
  if (sge == nullptr) return nullptr;
  sge->addr = 0;
  sge->len = Region->length;
  sge->stag = Region->stag_index;
  return sge;
}

// Both posts: the checks, the region's fragment, the ring's own post, and the fragment freed.
template <typename PostFragment>
AdlStatus PostRegion(ADL_QUARV_PE_MEMORY_REGION *Region, ADL_QUARV_IWARP_RESOURCES *Resources, PostFragment post) {
  // The fragment is freed as soon as the post returns, whatever its outcome. A post status other
  // than QUARV_SUCCESS becomes InitFailed with no trace line.
  if (Region == nullptr || Resources == nullptr) return ADL_INVALID_PARAMETER;
  const AdlStatus checked = CheckPost(Region, Resources);
  if (checked != ADL_SUCCESS) return checked;
  qrdx_sge *sge = RegionFragment(Region);
  if (sge == nullptr) return NoSpace();
  const int status = post(sge);
  Free(sge, __LINE__);
  return status == QUARV_SUCCESS ? ADL_SUCCESS : InitFailed();
}

// The device whose STag operations the calls use; null with the failure in *status.
qrdx_dev *StagDevice(AdlAdapterHandle *Handle, AdlStatus *status) {
  // Unlike RunningDevice, this tells an invalid handle apart from a stopped engine and checks
  // mr_ops rather than the control QP.
  ADL_QUARV_ADAPTER_INTERFACE *Q = _AdlQuarvInterface(Handle);
  if (Q == nullptr) {
    *status = _AdlQuarvError(ADL_ERROR_INVALID_HANDLE, "Adapter handle is invalid");
    return nullptr;
  }
  // Without an engine the tables are not there: the first command fails as the engine would.
  if (Q->pe_device.mr_ops == nullptr) {
    *status = InitFailed();
    return nullptr;
  }
  return &Q->pe_device;
}

}  // namespace

// A non-null MacAddr adds an entry at Index, while a null one deletes the entry at Index. Both
// wait on QRDX_OP_MANAGE_ARP.
AdlStatus _AdlQuarvManagePeArpTable(AdlAdapterHandle *Handle, const uint8_t *MacAddr, uint16_t Index) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (MacAddr != nullptr) {
    qrdx_arp_entry_info info{};
    info.mac_addr = MacAddr;
    info.arp_word8 = kArpEverywhere;
    info.arp_index = Index;
    info.hdr_flag43 = 1;
    const int status = dev->cqp_misc_ops->qrdx_add_arp_cache_entry(dev->cqp, &info, kCookie, kPostNow);
    return Posted(dev, status, "add_arp_cache_entry returned error 0x%x \n", QRDX_OP_MANAGE_ARP);
  }
  const int status = dev->cqp_misc_ops->qrdx_delete_arp_cache_entry(dev->cqp, kCookie, Index, kPostNow);
  return Posted(dev, status, "delete_arp_cache_entry returned error 0x%x \n", QRDX_OP_MANAGE_ARP);
}

AdlStatus _AdlQuarvAllocatePeIpTableEntry(AdlAdapterHandle *Handle, uint8_t *Index) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  // The engine check comes first, so a stopped engine reports NoQueue even when Index is null.
  if (dev == nullptr) return NoQueue();
  if (Index == nullptr) return ADL_INVALID_PARAMETER;
  return AllocateIpEntry(dev, Index);
}

// For ADD the incoming *Index is ignored: a fresh entry is allocated and its index written there
// before the entry is filled. If the add then fails, *Index keeps that allocated index. DELETE
// uses *Index as given.
AdlStatus _AdlQuarvManagePeIpTable(AdlAdapterHandle *Handle, const uint8_t *MacAddr, uint32_t Ipv4, uint64_t Ipv6First,
                                   uint64_t Ipv6Second, uint32_t Action, uint8_t *Index) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Index == nullptr) return ADL_INVALID_PARAMETER;
  switch (Action) {
    case ADL_QUARV_PE_IP_ALLOCATE:
      return AllocateIpEntry(dev, Index);
    case ADL_QUARV_PE_IP_ADD: {
      // IPv6 counts only when both halves are non-zero; with a non-zero first half, a zero second
      // half and Ipv4 of 0, the call is rejected before any command.
      const bool ipv6 = Ipv6First != 0 && Ipv6Second != 0;
      if (MacAddr == nullptr || (Ipv4 == 0 && !ipv6)) return ADL_INVALID_PARAMETER;
      const AdlStatus allocated = AllocateIpEntry(dev, Index);
      if (allocated != ADL_SUCCESS) return allocated;
      qrdx_local_mac_ip_info info{};
      // The halves are stored crosswise: the second half goes to word 0 and the first to word 8.
      info.ipv6_word0 = Ipv6Second;
      info.ipv6_word8 = Ipv6First;
      info.ipv4_addr = Ipv4;
      info.ipv4_valid = Ipv4 != 0 ? 1 : 0;
      info.ipv6_valid = ipv6 ? 1 : 0;
      info.mac_addr = MacAddr;
      info.entry_idx = *Index;
      const int status = dev->cqp_misc_ops->qrdx_add_local_mac_ipaddr_entry(dev->cqp, &info, kCookie, kPostNow);
      return Posted(dev, status, "add_local_mac_ipaddr_entry returned error 0x%x \n", QRDX_OP_MANAGE_LOC_MAC_IP_TABLE);
    }
    case ADL_QUARV_PE_IP_DELETE: {
      // Only the index is checked and sent; MacAddr and the addresses play no part in a delete.
      if (*Index >= ADL_QUARV_PE_MAX_IP_ENTRY) return ADL_INVALID_PARAMETER;
      const int status = dev->cqp_misc_ops->qrdx_delete_local_mac_ipaddr_entry(dev->cqp, kCookie, *Index, kPostNow);
      return Posted(dev, status, "delete_local_ipaddr_entry returned error 0x%x \n", QRDX_OP_MANAGE_LOC_MAC_IP_TABLE);
    }
    default:
      return ADL_INVALID_PARAMETER;
  }
}

AdlStatus _AdlQuarvManageAcceleratedPortBitVectorTable(AdlAdapterHandle *Handle, uint16_t Port, uint8_t Add) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  qrdx_apbvt_info info{};
  info.entry_value = Port;
  // A non-zero Add adds the port and 0 deletes it; the value is passed unchanged.
  info.add = Add;
  const int status = dev->cqp_misc_ops->qrdx_manage_apbvt_entry(dev->cqp, &info, kCookie, kPostNow);
  return Posted(dev, status, "manage_apbvt_entry returned error 0x%x \n", QRDX_OP_MANAGE_APBVT);
}

AdlStatus _AdlQuarvCreateProtectionDomain(AdlAdapterHandle *Handle, uint16_t PdId, qrdx_pd *Pd) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Pd == nullptr) return ADL_INVALID_PARAMETER;
  // Only qrdx_pd_init is called, with no control command and no wait.
  return Returned(dev->pd_ops->qrdx_pd_init(dev, Pd, PdId), "iwarp_pd_init returned error 0x%x \n");
}

AdlStatus _AdlQuarvInitializePeQueuePair(AdlAdapterHandle *Handle, qrdx_pd *Pd, qrdx_qp_host_ctx_info *Context,
                                         uint32_t QpId, qrdx_qp *Qp) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Pd == nullptr || Context == nullptr || Qp == nullptr) return ADL_INVALID_PARAMETER;
  QpMemory m;
  // On a failed allocation every block made so far is released before NoSpace is returned.
  if (!AllocateQpMemory(Handle, &m)) {
    FreeQpMemory(Handle, &m);
    return NoSpace();
  }
  qrdx_qp_init_info info{};
  info.qp_uk_init_info.sq_base = m.sq;
  info.qp_uk_init_info.rq_base = m.rq;
  info.qp_uk_init_info.qp_shadow_area = m.shadow;
  info.qp_uk_init_info.sq_wrid = m.sq_ids;
  info.qp_uk_init_info.rq_wrid = m.rq_ids;
  info.qp_uk_init_info.qp_id = QpId;
  // Ring and fragment sizes are counts of entries, not bytes.
  info.qp_uk_init_info.sq_size = ADL_QUARV_PE_QUEUE_ENTRIES;
  info.qp_uk_init_info.rq_size = ADL_QUARV_PE_QUEUE_ENTRIES;
  info.qp_uk_init_info.max_sq_frag_cnt = ADL_QUARV_PE_QP_FRAGMENTS;
  info.qp_uk_init_info.max_rq_frag_cnt = ADL_QUARV_PE_QP_FRAGMENTS;
  info.pd = Pd;
  info.host_ctx = m.ctx;
  info.host_ctx_pa = m.ctx_pa;
  // The iWARP block's processor address is held as an integer; the destroy turns it back into a
  // pointer.
  info.iwarp_buffer = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m.iwarp));
  info.iwarp_buffer_pa = m.iwarp_pa;
  info.sq_pa = m.sq_pa;
  info.rq_pa = m.rq_pa;
  info.shadow_area_pa = m.shadow_pa;
  int status = dev->qp_ops->qrdx_qp_init(Qp, &info);
  // The caller's Context is applied to the context block in m.ctx, so a failed init skips it and
  // the create.
  if (status == QUARV_SUCCESS) status = dev->qp_ops->qrdx_qp_setctx(Qp, m.ctx, Context);
  if (status == QUARV_SUCCESS) {
    qrdx_qp_create_info create{};
    create.flag_47 = 1;
    status = dev->qp_ops->qrdx_qp_create(Qp, &create, kCookie, kPostNow);
  }
  // The wait runs only when init, setctx and create all succeeded. Any failure, including a failed
  // wait, frees all seven blocks and reports InitFailed.
  AdlStatus result = status == QUARV_SUCCESS ? WaitFor(dev, QRDX_OP_CREATE_QP) : InitFailed();
  if (result != ADL_SUCCESS) {
    FreeQpMemory(Handle, &m);
    // The record must not keep rings that are gone: a teardown would take it for a live QP.
    std::memset(Qp, 0, sizeof(*Qp));
    return InitFailed();
  }
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvDestroyPeQueuePair(AdlAdapterHandle *Handle, qrdx_qp *Qp) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Qp == nullptr) return ADL_INVALID_PARAMETER;
  // Memory is freed only after the engine confirms the destroy; on failure the record and its
  // blocks stay as they were, so the call can be repeated.
  const int status = dev->qp_ops->qrdx_qp_destroy(Qp, kCookie, 0, 0, kPostNow);
  const AdlStatus result = Posted(dev, status, "iwarp_qp_destroy returned error 0x%x \n", QRDX_OP_DESTROY_QP);
  if (result != ADL_SUCCESS) return result;
  QpMemory m;
  // The blocks to free are read back from the record's own fields, then freed through the same
  // path init uses on failure.
  m.shadow = Qp->qp_shadow_area;
  m.iwarp = reinterpret_cast<void *>(static_cast<uintptr_t>(Qp->iwarp_buffer));
  m.ctx = Qp->host_ctx;
  m.sq = Qp->sq_base;
  m.rq = Qp->rq_base;
  m.sq_ids = Qp->sq_wrid;
  m.rq_ids = Qp->rq_wrid;
  FreeQpMemory(Handle, &m);
  std::memset(Qp, 0, sizeof(*Qp));
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvInitializePeCompletionQueue(AdlAdapterHandle *Handle, uint32_t CqId, qrdx_cq *Cq) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Cq == nullptr) return ADL_INVALID_PARAMETER;
  uint64_t ring_pa = 0, shadow_pa = 0;
  void *shadow = nullptr;
  void *ring = AllocateDma(Handle, ADL_QUARV_PE_QUEUE_ENTRIES * ADL_QUARV_PE_CQ_CQE, ADL_QUARV_PE_RING_ALIGN, &ring_pa,
                           __LINE__);
  // The shadow area is tried only after the ring succeeded; if either fails, the ring is freed,
  // which a null ring also survives.
  if (ring != nullptr) shadow = AllocateDma(Handle, ADL_QUARV_PE_SHADOW, ADL_QUARV_PE_RING_ALIGN, &shadow_pa, __LINE__);
  if (shadow == nullptr) {
    FreeDma(Handle, ring, __LINE__);
    return NoSpace();
  }
  qrdx_cq_init_info info{};
  info.dev = dev;
  info.cq_pa = ring_pa;
  info.shadow_area_pa = shadow_pa;
  info.ceq_id = 0;
  // The CEQ id 0 and pbl_bits 1 are fixed for every CQ made here.
  info.pbl_bits = 1;
  info.cq_uk_init_info.cq_base = ring;
  info.cq_uk_init_info.shadow_area = shadow;
  info.cq_uk_init_info.cq_size = ADL_QUARV_PE_QUEUE_ENTRIES;
  info.cq_uk_init_info.cq_id = CqId;
  AdlStatus result = Returned(dev->cq_ops->qrdx_cq_init(Cq, &info), "iwarp_cq_init returned error 0x%x \n");
  if (result == ADL_SUCCESS) {
    const int status = dev->cq_ops->qrdx_cq_create(Cq, kCookie, 1, kPostNow);
    result = Posted(dev, status, "iwarp_cq_create returned error 0x%x \n", QRDX_OP_CREATE_CQ);
  }
  // A failed init or create frees both blocks and clears the record, so its null cq_base tells the
  // teardown no CQ exists.
  if (result != ADL_SUCCESS) {
    FreeDma(Handle, shadow, __LINE__);
    FreeDma(Handle, ring, __LINE__);
    std::memset(Cq, 0, sizeof(*Cq));
  }
  return result;
}

AdlStatus _AdlQuarvDestroyPeCompletionQueue(AdlAdapterHandle *Handle, qrdx_cq *Cq) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  if (Cq == nullptr) return ADL_INVALID_PARAMETER;
  // As with the QP, the blocks are freed and the record cleared only after the engine confirms the
  // destroy.
  const int status = dev->cq_ops->qrdx_cq_destroy(Cq, kCookie, kPostNow);
  const AdlStatus result = Posted(dev, status, "iwarp_cq_destroy returned error 0x%x \n", QRDX_OP_DESTROY_CQ);
  if (result != ADL_SUCCESS) return result;
  FreeDma(Handle, Cq->cq_base, __LINE__);
  FreeDma(Handle, Cq->shadow_area, __LINE__);
  std::memset(Cq, 0, sizeof(*Cq));
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvManageQuadHashTable(AdlAdapterHandle *Handle, uint32_t Type, uint32_t QpId, uint32_t Group,
                                       uint32_t LocalAddr, uint32_t RemoteAddr, uint16_t LocalPort,
                                       uint16_t RemotePort, uint8_t Add) {
  Entering(__func__);
  qrdx_dev *dev = RunningDevice(Handle);
  if (dev == nullptr) return NoQueue();
  qrdx_qhash_table_entry_info info{};
  info.manage = Add ? QRDX_QHASH_ADD : QRDX_QHASH_DELETE;
  info.entry_type = Type;
  info.ipv4_valid = 1;
  // Type 1 carries the whole four-tuple. Types 2 and 3 carry only the remote address and port, as
  // a listener. Type 4 puts Group in qp_id with the remote address as the multicast address. Any
  // other type is rejected before a command. Only the first address word is filled, and the entry
  // is always IPv4.
  switch (Type) {
    case 1:
      info.qp_id = QpId;
      info.connection.local_port = LocalPort;
      info.connection.remote_port = RemotePort;
      info.connection.local_addr[0] = LocalAddr;
      info.connection.remote_addr[0] = RemoteAddr;
      break;
    case 2:
    case 3:
      info.qp_id = QpId;
      info.listener.addr[0] = RemoteAddr;
      info.listener.port = RemotePort;
      break;
    case 4:
      info.qp_id = Group;
      info.mcast.addr[0] = RemoteAddr;
      break;
    default:
      return ADL_INVALID_PARAMETER;
  }
  const int status = dev->ah_ops->qrdx_manage_quad_hash_table_entry(dev->cqp, &info, kCookie, kPostNow);
  return Posted(dev, status, "manage_quad_hash_table_entry returned error 0x%x \n", QRDX_OP_MANAGE_QHASH_TABLE_ENTRY);
}

namespace {

// A tag allocated for a registration that then failed: the caller gets no region record to free
// it with, so it goes again here; the registration's own failure stays the answer.
void DropStag(qrdx_dev *dev, uint32_t StagIndex, uint16_t PdId) {
  // The STag is freed as a non-MR tag, and the outcome of the free is discarded.
  qrdx_dealloc_stag_info info{};
  info.stag_idx = StagIndex;
  info.pd_id = PdId;
  info.is_mr = 0;
  (void)Posted(dev, dev->mr_ops->qrdx_dealloc_stag(dev, &info, kCookie, kPostNow), "dealloc_stag returned error 0x%x \n",
               QRDX_OP_DEALLOC_STAG);
}

}  // namespace

// The STag is allocated, then a DMA buffer of Length bytes, then the registration; each failure
// undoes the steps before it. Region is written only on success, so a failed call leaves it as it
// was.
AdlStatus _AdlQuarvRegisterPeSteeringTag(AdlAdapterHandle *Handle, qrdx_pd *Pd, uint32_t StagIndex, uint32_t Length,
                                         uint16_t AccessRights, ADL_QUARV_PE_MEMORY_REGION *Region) {
  Entering(__func__);
  if (Pd == nullptr || Region == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus result = ADL_SUCCESS;
  qrdx_dev *dev = StagDevice(Handle, &result);
  if (dev == nullptr) return result;
  qrdx_alloc_stag_info alloc{};
  alloc.total_len = Length;
  alloc.pbl_bits = 0;
  alloc.stag_idx = StagIndex;
  alloc.hdr_flag46 = 0;
  alloc.pd_id = Pd->pd_id;
  alloc.hdr_flag53 = 1;
  alloc.hdr_flag60 = 0;
  alloc.word40_value = 0;
  alloc.hdr_flag61 = 1;
  int status = dev->mr_ops->qrdx_alloc_stag(dev, &alloc, kCookie, kPostNow);
  result = Posted(dev, status, "alloc_stag returned error 0x%x \n", QRDX_OP_ALLOC_STAG);
  if (result != ADL_SUCCESS) return result;
  uint64_t pa = 0;
  // An alignment of 0 is passed, so the library's default applies.
  void *buffer = AllocateDma(Handle, Length, 0, &pa, __LINE__);
  if (buffer == nullptr) {
    DropStag(dev, StagIndex, Pd->pd_id);
    return NoSpace();
  }
  qrdx_reg_ns_stag_info reg{};
  // The buffer's device address goes in va and its processor address in region_pa_alt.
  reg.va = pa;
  reg.region_pa = 0;
  reg.region_pa_alt = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer));
  reg.total_len = Length;
  reg.hdr_flag46 = kRegionFlag46;
  reg.pbl_bits = 0;
  reg.first_pm_pbl_idx = 0;
  reg.addr_type = 0;
  reg.stag_idx = StagIndex;
  reg.access_rights = AccessRights;
  reg.pd_id = Pd->pd_id;
  reg.stag_key = 0;
  reg.hdr_flag60 = 0;
  reg.word40_value = 0;
  reg.hdr_flag61 = 1;
  status = dev->mr_ops->qrdx_mr_reg_non_shared(dev, &reg, kCookie, kPostNow);
  result = Posted(dev, status, "mr_reg_non_shared returned error 0x%x \n", QRDX_OP_REG_MR);
  if (result != ADL_SUCCESS) {
    DropStag(dev, StagIndex, Pd->pd_id);
    FreeDma(Handle, buffer, __LINE__);
    return result;
  }
  Region->buffer = buffer;
  Region->buffer_pa = pa;
  Region->length = Length;
  Region->pd = Pd;
  Region->stag_index = StagIndex;
  Region->access_rights = AccessRights;
  return ADL_SUCCESS;
}

// The buffer and the record go only once the engine gave the STag up: while it still maps the
// buffer, freeing it would hand memory the engine may write to someone else.
AdlStatus _AdlQuarvFreePeSteeringTag(AdlAdapterHandle *Handle, ADL_QUARV_PE_MEMORY_REGION *Region) {
  Entering(__func__);
  if (Region == nullptr) return ADL_INVALID_PARAMETER;
  AdlStatus result = ADL_SUCCESS;
  qrdx_dev *dev = StagDevice(Handle, &result);
  if (dev == nullptr) return result;
  qrdx_dealloc_stag_info info{};
  info.stag_idx = Region->stag_index;
  // A region with no protection domain record is freed under pd id 0.
  info.pd_id = Region->pd != nullptr ? Region->pd->pd_id : 0;
  info.is_mr = 0;
  const int status = dev->mr_ops->qrdx_dealloc_stag(dev, &info, kCookie, kPostNow);
  result = Posted(dev, status, "dealloc_stag returned error 0x%x \n", QRDX_OP_DEALLOC_STAG);
  if (result != ADL_SUCCESS) return result;
  FreeDma(Handle, Region->buffer, __LINE__);
  std::memset(Region, 0, sizeof(*Region));
  return ADL_SUCCESS;
}

// The connection is built in order: ARP, IP, APBVT, protection domain, CQ, QP bound to the CQ, and
// the quad hash entry. Each step records its marker in Resources only on success, and the first
// failure skips every later step. TCP or iWARP info supplied by the caller is written into in
// place, not copied.
AdlStatus _AdlQuarvInitializeIwarpResources(AdlAdapterHandle *Handle, const ADL_QUARV_IWARP_CONNECTION *Connection,
                                            ADL_QUARV_IWARP_RESOURCES *Resources) {
  Entering(__func__);
  if (Connection == nullptr || Resources == nullptr) return ADL_INVALID_PARAMETER;
  // Without an address the ARP add would become a delete and the copy below would read through
  // null: refused before any command.
  if (Connection->mac_addr == nullptr) return ADL_INVALID_PARAMETER;
  const ADL_QUARV_IWARP_CONNECTION &c = *Connection;
  ADL_QUARV_IWARP_RESOURCES &r = *Resources;
  // The host context info is needed only for the QP set-up and is freed at the end on every path.
  qrdx_qp_host_ctx_info *ctx = static_cast<qrdx_qp_host_ctx_info *>(Allocate(sizeof(qrdx_qp_host_ctx_info), __LINE__));
  qrdx_tcp_offload_info *own_tcp = nullptr;
  qrdx_iwarp_offload_info *own_iwarp = nullptr;
  qrdx_tcp_offload_info *tcp = c.tcp_info;
  qrdx_iwarp_offload_info *iwarp = c.iwarp_info;
  // Each later allocation and step runs only while status is still success.
  AdlStatus status = ctx != nullptr ? ADL_SUCCESS : NoSpace();
  if (status == ADL_SUCCESS && tcp == nullptr) {
    own_tcp = static_cast<qrdx_tcp_offload_info *>(Allocate(sizeof(qrdx_tcp_offload_info), __LINE__));
    if (own_tcp != nullptr) *own_tcp = DefaultTcp();
    tcp = own_tcp;
    if (own_tcp == nullptr) status = NoSpace();
  }
  if (status == ADL_SUCCESS && iwarp == nullptr) {
    own_iwarp = static_cast<qrdx_iwarp_offload_info *>(Allocate(sizeof(qrdx_iwarp_offload_info), __LINE__));
    if (own_iwarp != nullptr) *own_iwarp = DefaultIwarp();
    iwarp = own_iwarp;
    if (own_iwarp == nullptr) status = NoSpace();
  }

  if (status == ADL_SUCCESS) {
    status =
        Step(_AdlQuarvManagePeArpTable(Handle, c.mac_addr, c.arp_index), "Failed to initialize ARP Table entry\n");
    if (status == ADL_SUCCESS) {
      // The ARP index and MAC are recorded only after the entry is added, but the teardown deletes
      // the ARP entry at arp_index without checking any marker.
      r.arp_index = c.arp_index;
      std::memcpy(r.mac_addr, c.mac_addr, ADL_QUARV_PE_MAC_BYTES);
    }
  }
  if (status == ADL_SUCCESS) {
    status = Step(_AdlQuarvManagePeIpTable(Handle, c.mac_addr, c.local_ipaddr, 0, 0, ADL_QUARV_PE_IP_ADD,
                                           &r.ip_entry_index),
                  "Failed to initialize IP Table entry\n");
    // An ADD may have written an allocated index before failing, so the index is reset. A success
    // needs a non-zero Ipv4 because both IPv6 halves are passed as 0, so local_ipaddr is always a
    // non-zero marker once set.
    if (status != ADL_SUCCESS) r.ip_entry_index = 0;
    else r.local_ipaddr = c.local_ipaddr;
  }
  if (status == ADL_SUCCESS) {
    status = Step(_AdlQuarvManageAcceleratedPortBitVectorTable(Handle, c.local_port, 1),
                  "Failed to initialize APBVT entry\n");
    if (status == ADL_SUCCESS) r.local_port = c.local_port;
  }
  if (status == ADL_SUCCESS) {
    status = Step(_AdlQuarvCreateProtectionDomain(Handle, c.pd_id, &r.pd), "Failed to initialize Protection Domain\n");
    // A half-made protection domain record is cleared so nothing in it is later taken as real.
    if (status != ADL_SUCCESS) std::memset(&r.pd, 0, sizeof(r.pd));
  }
  if (status == ADL_SUCCESS) {
    // A failure here clears the CQ record itself, so cq_base stays null for the teardown.
    status = Step(_AdlQuarvInitializePeCompletionQueue(Handle, c.cq_id, &r.cq),
                  "Failed to initialize Completion Queue\n");
  }
  if (status == ADL_SUCCESS) {
    tcp->tcp_w24_b32_47 = r.local_port;
    tcp->tcp_w24_b48_63 = c.remote_port;
    tcp->tcp_w32_b0_31 = c.remote_ipaddr;
    tcp->arp_index = r.arp_index;
    tcp->tcp_w56_b28_31 = 0;
    // These fields are set on the defaults and on caller-supplied info alike.
    for (uint32_t n : {2u, 4u, 6u, 7u, 12u, 13u}) tcp->tcp_word_pairs[n] = 0;
    iwarp->pd_id = r.pd.pd_id;
    // The engine names the QP in its completions by this word; the CQ's poll believes a
    // completion only when it names a QP the CQ knows.
    ctx->word168_value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&r.qp));
    ctx->tcp_info = tcp;
    ctx->iwarp_info = iwarp;
    // The CQ id is written to both halves of word 136.
    ctx->word136_low = static_cast<uint16_t>(r.cq.cq_id);
    ctx->word136_high = static_cast<uint16_t>(r.cq.cq_id);
    ctx->ctx0_code_32_41 = 0;
    ctx->ctx0_bit47 = 0;
    ctx->tcp_info_valid = 1;
    ctx->iwarp_info_valid = 1;
    status = _AdlQuarvInitializePeQueuePair(Handle, &r.pd, ctx, c.qp_id, &r.qp);
    // The QP is bound to its CQ only after it is created. If binding fails, the created QP stays
    // in the record and the teardown destroys it.
    if (status == ADL_SUCCESS && qrdx_cq_bind_qp(&r.cq, &r.qp) != QUARV_SUCCESS) status = InitFailed();
    if (status != ADL_SUCCESS) Outcome("Failed to initialize Queue Pair\n");
  }
  if (status == ADL_SUCCESS) {
    // Group is 0 for a connection entry. The remote address and port are recorded only after the
    // entry exists; remote_ipaddr is the marker the teardown checks first.
    status = Step(_AdlQuarvManageQuadHashTable(Handle, QRDX_QHASH_TYPE_CONNECTION, r.qp.qp_id, 0, c.local_ipaddr,
                                               c.remote_ipaddr, c.local_port, c.remote_port, 1),
                  "Failed to initialize Quad Hash entry\n");
    if (status == ADL_SUCCESS) {
      r.remote_ipaddr = c.remote_ipaddr;
      r.remote_port = c.remote_port;
    }
  }
  Free(ctx, __LINE__);
  // own_tcp and own_iwarp are null when the caller supplied the info, so only defaults made here
  // are freed.
  Free(own_tcp, __LINE__);
  Free(own_iwarp, __LINE__);
  return status;
}

// Steps are undone in reverse order of the set-up, and each marker is cleared only after its step
// succeeds. A failed teardown can therefore be called again and resumes at the failed step. For
// example, if the APBVT delete fails, the QP and CQ are already gone and cleared, so the next call
// starts at the APBVT.
AdlStatus _AdlQuarvFreeIwarpResources(AdlAdapterHandle *Handle, ADL_QUARV_IWARP_RESOURCES *Resources) {
  Entering(__func__);
  if (Resources == nullptr) return ADL_INVALID_PARAMETER;
  ADL_QUARV_IWARP_RESOURCES &r = *Resources;
  AdlStatus status = ADL_SUCCESS;
  if (r.remote_ipaddr != 0) {
    status = Step(_AdlQuarvManageQuadHashTable(Handle, QRDX_QHASH_TYPE_CONNECTION, r.qp.qp_id, 0, r.local_ipaddr,
                                               r.remote_ipaddr, r.local_port, r.remote_port, 0),
                  "Failed to free Quad Hash entry\n");
    if (status != ADL_SUCCESS) return status;
    r.remote_ipaddr = 0;
    r.remote_port = 0;
  }
  if (r.qp.sq_base != nullptr) {
    // The CQ forgets the QP before its record is cleared.
    if (r.cq.cq_base != nullptr) (void)r.cq.uk_ops->qrdx_cq_clean_qp(&r.qp, &r.cq);
    status = Step(_AdlQuarvDestroyPeQueuePair(Handle, &r.qp), "Failed to free Queue Pair\n");
    if (status != ADL_SUCCESS) return status;
  }
  if (r.cq.cq_base != nullptr) {
    // Unlike the other steps, a failed CQ destroy adds no outcome line to the trace.
    status = _AdlQuarvDestroyPeCompletionQueue(Handle, &r.cq);
    if (status != ADL_SUCCESS) return status;
  }
  if (r.local_port != 0) {
    status =
        Step(_AdlQuarvManageAcceleratedPortBitVectorTable(Handle, r.local_port, 0), "Failed to delete APBVT entry\n");
    if (status != ADL_SUCCESS) return status;
    r.local_port = 0;
  }
  if (r.local_ipaddr != 0) {
    // The delete uses the index stored by the set-up; MAC and addresses are not needed.
    status = Step(_AdlQuarvManagePeIpTable(Handle, nullptr, 0, 0, 0, ADL_QUARV_PE_IP_DELETE, &r.ip_entry_index),
                  "Failed to delete IP Table entry\n");
    if (status != ADL_SUCCESS) return status;
    r.local_ipaddr = 0;
    r.ip_entry_index = 0;
  }
  // This runs on every call that gets this far, whatever the markers say.
  status = Step(_AdlQuarvManagePeArpTable(Handle, nullptr, r.arp_index), "Failed to delete ARP Table entry\n");
  if (status != ADL_SUCCESS) return status;
  std::memset(r.mac_addr, 0, sizeof(r.mac_addr));
  r.arp_index = 0;
  return ADL_SUCCESS;
}

AdlStatus _AdlQuarvPostWorkRequestToIwarpSendQueue(ADL_QUARV_PE_MEMORY_REGION *Region,
                                                   ADL_QUARV_IWARP_RESOURCES *Resources, uint64_t WrId) {
  Entering(__func__);
  // One signaled send with no fences and one fragment covering the whole region; WrId is passed as
  // the request id.
  return PostRegion(Region, Resources, [&](qrdx_sge *sge) {
    qrdx_post_sq_info info{};
    info.wr_id = WrId;
    info.op_type = kSendOpcode;
    info.signaled = 1;
    info.read_fence = 0;
    info.local_fence = 0;
    info.op.send.sg_list = sge;
    info.op.send.num_sges = 1;
    return Resources->qp.uk_ops->qrdx_send(&Resources->qp, &info, 0, 1);
  });
}

AdlStatus _AdlQuarvPostWorkRequestToIwarpReceiveQueue(ADL_QUARV_PE_MEMORY_REGION *Region,
                                                      ADL_QUARV_IWARP_RESOURCES *Resources, uint64_t WrId) {
  Entering(__func__);
  // One receive with a single fragment covering the whole region; WrId is passed as the request
  // id.
  return PostRegion(Region, Resources, [&](qrdx_sge *sge) {
    qrdx_post_rq_info info{};
    info.wr_id = WrId;
    info.sg_list = sge;
    info.num_sges = 1;
    return Resources->qp.uk_ops->qrdx_post_receive(&Resources->qp, &info);
  });
}

AdlStatus _AdlQuarvGetWorkQueueCompletion(ADL_QUARV_IWARP_RESOURCES *Resources, qrdx_cq_poll_info *Completion) {
  Entering(__func__);
  if (Resources == nullptr || Completion == nullptr) return ADL_INVALID_PARAMETER;
  // A null CQ ring means the connection never got a CQ, so nothing is polled.
  if (Resources->cq.cq_base == nullptr) return NotEnabled();
  // The poll is made once; any status other than success, whatever the controller meant by it,
  // comes back as InitFailed.
  return Returned(Resources->cq.uk_ops->qrdx_cq_poll_completion(&Resources->cq, Completion, 1),
                  "iw_cq_poll_completion returned error 0x%x \n");
}
