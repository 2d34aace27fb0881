// STag commands on the control ring and the QP's own send-ring messages. Traces name indexes and
// statuses only: an STag's key grants access to the region, so it never reaches a line.
#include "controller/qrdx/qrdx_mr.h"

#include <atomic>
#include <cstring>

#include "controller/qrdx/qrdx_ccq.h"
#include "controller/qrdx/qrdx_qp.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// Any nonzero value becomes one set bit, so a wide input never spills into the bits next to it.
// For example, rights 0x4 masked by 0xC gives 4, and Flag(53, 4) sets only bit 53.
uint64_t Flag(unsigned position, uint64_t value) { return uint64_t{value != 0} << position; }
// Masks before it shifts, so an oversized value cannot reach the bits above its field. For
// example, pd_id 0x8001 under mask 0x7FFF keeps 1, which lands at bit 48.
uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }

// The index fills bits 8-31 and leaves bits 0-7 free for the key that the register commands OR in.
// For example, index 0x1000001 keeps 0x000001 and becomes 0x100.
uint64_t StagWord(uint32_t index) { return (index & QRDX_STAG_INDEX_MASK) << QRDX_STAG_INDEX_SHIFT; }
// The PD field is 15 bits starting at bit 48 of word 8.
uint64_t PdWord(uint32_t pd_id) { return Field(pd_id, QRDX_STAG_PD_MASK, QRDX_STAG_PD_SHIFT); }
// Rights go in header bits 48-52. Bit 53 is added whenever a right inside QRDX_STAG_RIGHTS_REMOTE
// is present. For example, rights 0x4 gives 0x4 << 48 plus bit 53, while rights 0x1 sets no bit
// 53.
uint64_t RightsHeader(uint32_t rights) {
  return Field(rights, QRDX_STAG_HDR_RIGHTS_MASK, QRDX_STAG_HDR_RIGHTS_SHIFT) |
         Flag(QRDX_STAG_HDR_REMOTE, rights & QRDX_STAG_RIGHTS_REMOTE);
}

// The checks every STag command makes before it takes a WQE; null when one fails.
qrdx_cqp *CommandCqp(qrdx_dev *dev, bool needs_info, const void *info, const char *name) {
  // The checks run in this order: device, then its control ring, then info. Query and window
  // allocation pass needs_info false because they take no info struct. Every failure returns null,
  // and callers turn that into QUARV_ERR_BAD_POINTER.
  if (!qrdx_dev_valid(dev)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad dev ptr\n", name, name);
    return nullptr;
  }
  if (!qrdx_cqp_valid(dev->cqp)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad dev->cqp ptr\n", name, name);
    return nullptr;
  }
  if (needs_info && info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad info ptr\n", name, name);
    return nullptr;
  }
  return dev->cqp;
}

uint64_t *BeginWqe(qrdx_cqp *cqp, uint64_t cookie, const char *name) {
  // Callers treat a null result as a full control ring and return QUARV_ERR_CONTROL_RING_FULL
  // without writing anything.
  return qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, "cqp sq ring full");
}

// The next 32-byte WQE of the QP's send ring with its work-request id, or null when the ring
// has no room (the caller answers -30).
uint64_t *SendRingWqe(qrdx_qp *qp, uint64_t wr_id, uint32_t *index) {
  uint64_t *wqe = qrdx_qp_get_next_send_wqe(qp, index, QRDX_SQ_MSG_WQE_BYTES);
  // The wr_id is recorded only when a slot was obtained, so a full ring leaves sq_wrid untouched.
  if (wqe != nullptr) qp->sq_wrid[*index] = wr_id;
  return wqe;
}

// The message's header goes in last, so the engine never takes a half-written WQE.
void FinishSendRingWqe(uint64_t *wqe, uint64_t header) {
  // This fence only stops the compiler from moving the body stores past the header store. It emits
  // no hardware barrier.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  qrdx_write_wqe_word(wqe, QRDX_WQE_HEADER, header);
}

// Any nonzero swqe_polarity sets the valid bit, and zero leaves it clear. The engine's view of a
// fresh WQE depends on the header carrying the QP's current polarity.
uint64_t SendPolarity(const qrdx_qp *qp) { return uint64_t{qp->swqe_polarity != 0} << QRDX_VALID_BIT_SHIFT; }

bool QpValid(const qrdx_qp *qp, const char *name) {
  if (qrdx_qp_valid(qp)) return true;
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad qp ptr\n", name, name);
  return false;
}

// LSMM and RTR: three plain words under the message's header.
int SendMessage(qrdx_qp *qp, uint64_t word0, uint64_t word8, uint64_t header) {
  uint32_t index = 0;
  // Connection messages carry work-request id 0 in sq_wrid.
  uint64_t *wqe = SendRingWqe(qp, 0, &index);
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, word0);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, word8);
  // Word 16 is written as zero rather than left holding whatever the slot held before.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, 0);
  FinishSendRingWqe(wqe, header | SendPolarity(qp));
  return QUARV_SUCCESS;
}

int SendLsmm(qrdx_qp *qp, uint64_t lsmm_buf, uint64_t word8, const char *name) {
  if (!QpValid(qp, name)) return QUARV_ERR_BAD_POINTER;
  // lsmm_buf is an address held in an integer, so 0 is the only value rejected here.
  if (lsmm_buf == 0) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad lsmm_buf ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  // The buffer address goes in word 0, and the size (with any STag above it) goes in word 8.
  return SendMessage(qp, lsmm_buf, word8, QRDX_LSMM_HEADER);
}

}  // namespace

int qrdx_alloc_stag(qrdx_dev *dev, qrdx_alloc_stag_info *info, uint64_t cookie, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, true, info, "qrdx_alloc_stag");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_alloc_stag");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // The length keeps 45 bits, and the PD sits above it from bit 48. Word 16 gets only the index,
  // with no key.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, (info->total_len & QRDX_STAG_LENGTH_MASK) | PdWord(info->pd_id));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, StagWord(info->stag_idx));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, info->word40_value & QRDX_STAG_WORD40_MASK);
  // The MR bit is always set. Bit 53 comes straight from hdr_flag53 rather than from rights. Only
  // the low bit of hdr_flag46 counts: a value of 2 gives 2 & 1 = 0, so bit 46 stays clear.
  const uint64_t header = Flag(QRDX_STAG_HDR_MR, 1) |
                          Field(info->pbl_bits, QRDX_HDR_PBL_BITS_MASK, QRDX_HDR_PBL_BITS_SHIFT) |
                          Flag(QRDX_STAG_HDR_FLAG46, info->hdr_flag46 & 1) | Flag(QRDX_STAG_HDR_REMOTE, info->hdr_flag53) |
                          Flag(QRDX_HDR_FLAG60, info->hdr_flag60) | Flag(QRDX_STAG_HDR_FLAG61, info->hdr_flag61);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_ALLOC_STAG, post_now);
}

int qrdx_mr_reg_non_shared(qrdx_dev *dev, qrdx_reg_ns_stag_info *info, uint64_t cookie, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, true, info, "qrdx_mr_reg_non_shared");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  const bool pbl = info->pbl_bits != 0;
  // Any nonzero pbl_bits means the region is described through PBLEs, so its first index must be
  // below the PBLE object count. The check runs before a WQE is taken, so a rejected request uses
  // no ring slot.
  if (pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(dev)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_mr_reg_non_shared:Invalid first_pm_pbl_idx 0x%x\n",
                  "qrdx_mr_reg_non_shared", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_mr_reg_non_shared");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  const bool va_based = info->addr_type == QRDX_STAG_ADDR_TYPE_VA;
  // VA-based registration sends region_pa_alt; zero-based registration sends region_pa.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, va_based ? info->region_pa_alt : info->region_pa);
  // total_len is 32 bits here and goes in unmasked. It cannot reach the PD at bit 48.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, uint64_t{info->total_len} | PdWord(info->pd_id));
  // stag_key is 8 bits, so it fills bits 0-7 beside the index without overlap.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, StagWord(info->stag_idx) | info->stag_key);
  // Word 32 (the VA) and word 48 (the first PBLE index) are exclusive: whichever one the PBL
  // choice does not use is written as zero.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, pbl ? 0 : info->va);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, info->word40_value);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, pbl ? info->first_pm_pbl_idx : 0);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, 0);
  // Unlike alloc, bit 53 here comes from the access rights through RightsHeader. Bit 59 marks
  // VA-based addressing.
  const uint64_t header = Flag(QRDX_STAG_HDR_MR, 1) |
                          Field(info->pbl_bits, QRDX_HDR_PBL_BITS_MASK, QRDX_HDR_PBL_BITS_SHIFT) |
                          Flag(QRDX_STAG_HDR_FLAG46, info->hdr_flag46 & 1) | RightsHeader(info->access_rights) |
                          Flag(QRDX_STAG_HDR_VA_BASED, va_based) | Flag(QRDX_HDR_FLAG60, info->hdr_flag60) |
                          Flag(QRDX_STAG_HDR_FLAG61, info->hdr_flag61);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_REG_MR, post_now);
}

int qrdx_mr_reg_shared(qrdx_dev *dev, qrdx_reg_shared_stag_info *info, uint64_t cookie, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, true, info, "qrdx_mr_reg_shared");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_mr_reg_shared");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  const bool va_based = info->addr_type == QRDX_STAG_ADDR_TYPE_VA;
  // A zero-based shared region keeps only the low 12 bits of va. For example, va 0x12345678 sends
  // 0x678.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, va_based ? info->va : info->va & QRDX_STAG_PAGE_OFFSET_MASK);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, PdWord(info->pd_id));
  // The parent's index, masked to 24 bits, sits at bit 32 above this STag's index and key.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16,
                      info->stag_key | StagWord(info->stag_idx) |
                          Field(info->parent_stag_idx, QRDX_STAG_INDEX_MASK, QRDX_STAG_PARENT_SHIFT));
  // No PBL or flag bits are sent here: only MR, the rights and VA-based.
  const uint64_t header =
      Flag(QRDX_STAG_HDR_MR, 1) | RightsHeader(info->access_rights) | Flag(QRDX_STAG_HDR_VA_BASED, va_based);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_REG_SMR, post_now);
}

int qrdx_dealloc_stag(qrdx_dev *dev, qrdx_dealloc_stag_info *info, uint64_t cookie, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, true, info, "qrdx_dealloc_stag");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_dealloc_stag");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, PdWord(info->pd_id));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, StagWord(info->stag_idx));
  // The MR bit follows is_mr, so freeing a non-MR STag posts header 0.
  return qrdx_cqp_finish_post(cqp, wqe, Flag(QRDX_STAG_HDR_MR, info->is_mr), QRDX_OP_DEALLOC_STAG, post_now);
}

int qrdx_query_stag(qrdx_dev *dev, uint64_t cookie, uint32_t stag_idx, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, false, nullptr, "qrdx_query_stag");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_query_stag");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Only the index is sent, and the header is 0.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, StagWord(stag_idx));
  return qrdx_cqp_finish_post(cqp, wqe, 0, QRDX_OP_QUERY_STAG, post_now);
}

int qrdx_mw_alloc(qrdx_dev *dev, uint64_t cookie, uint32_t stag_idx, uint32_t pd_id, uint8_t post_now) {
  qrdx_cqp *cqp = CommandCqp(dev, false, nullptr, "qrdx_mw_alloc");
  if (cqp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_mw_alloc");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // pd_id arrives as 32 bits, and PdWord keeps its low 15.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, PdWord(pd_id));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, StagWord(stag_idx));
  // This uses the same opcode as qrdx_alloc_stag but with header 0, so the MR bit stays clear and
  // the PD and index are the only fields.
  return qrdx_cqp_finish_post(cqp, wqe, 0, QRDX_OP_ALLOC_STAG, post_now);
}

// This goes on the QP's send ring rather than the control ring. Its wr_id is kept in sq_wrid, and
// the header is written through FinishSendRingWqe.
int qrdx_mr_fast_register(qrdx_qp *qp, qrdx_fast_reg_stag_info *info, uint8_t post_now) {
  if (!QpValid(qp, "qrdx_mr_fast_register")) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr) {
    QRDX_FAIL("qrdx_mr_fast_register", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  uint32_t index = 0;
  uint64_t *wqe = SendRingWqe(qp, info->wr_id, &index);
  if (wqe == nullptr) {
    QRDX_FAIL("qrdx_mr_fast_register", "sq is full");
    return QUARV_ERR_QP_RING_FULL;
  }
  const bool va_based = info->addr_type == QRDX_STAG_ADDR_TYPE_VA;
  // VA-based registration sends va; otherwise fbo_value is sent.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, va_based ? info->va : info->fbo_value);
  // Word 8 gets the low 12 bits of page_value, and word 16 carries the whole value from bit 48.
  // For example, 0x1005 gives 0x005 in word 8 and 0x1005 << 48 in word 16.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, info->page_value & QRDX_FAST_REG_PAGE_MASK);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->pbl_address | uint64_t{info->page_value} << QRDX_FAST_REG_PAGE_SHIFT);
  // The key and index sit in the header itself, alongside the send opcode and the polarity.
  const uint64_t header = (info->stag_key & QRDX_STAG_KEY_MASK) | StagWord(info->stag_idx) |
                          uint64_t{QRDX_SQ_OP_FAST_REGISTER} << QRDX_UKH_OPCODE_SHIFT |
                          Field(info->pbl_bits, QRDX_HDR_PBL_BITS_MASK, QRDX_HDR_PBL_BITS_SHIFT) |
                          Field(info->hdr_code_46_47, QRDX_FAST_REG_HDR_CODE_MASK, QRDX_FAST_REG_HDR_CODE_SHIFT) |
                          Field(info->access_rights, QRDX_STAG_HDR_RIGHTS_MASK, QRDX_STAG_HDR_RIGHTS_SHIFT) |
                          Flag(QRDX_STAG_HDR_REMOTE, info->addr_type & 1) | Flag(QRDX_HDR_FLAG60, info->hdr_flag60) |
                          Flag(QRDX_STAG_HDR_FLAG61, info->hdr_flag61) | Flag(QRDX_STAG_HDR_FLAG62, info->hdr_flag62) |
                          SendPolarity(qp);
  FinishSendRingWqe(wqe, header);
  // Without post_now the WQE is written but waits for a later post.
  if (post_now) qrdx_qp_post_wr(qp);
  return QUARV_SUCCESS;
}

int qrdx_qp_send_lsmm(qrdx_qp *qp, uint64_t lsmm_buf, uint32_t size, uint32_t stag) {
  // The STag sits at bit 32 of word 8, above the size.
  return SendLsmm(qp, lsmm_buf, size | uint64_t{stag} << QRDX_LSMM_STAG_SHIFT, "qrdx_qp_send_lsmm");
}

int qrdx_qp_send_lsmm_nostag(qrdx_qp *qp, uint64_t lsmm_buf, uint32_t size) {
  return SendLsmm(qp, lsmm_buf, size, "qrdx_qp_send_lsmm_nostag");
}

int qrdx_qp_send_rtr(qrdx_qp *qp, uint8_t read) {
  if (!QpValid(qp, "qrdx_qp_send_rtr")) return QUARV_ERR_BAD_POINTER;
  // An RTR is the opcode alone, with every word zero. A nonzero read selects opcode 1; otherwise
  // opcode 0 is used.
  const uint64_t opcode = read ? QRDX_SQ_OP_RDMA_READ : QRDX_SQ_OP_RDMA_WRITE;
  return SendMessage(qp, 0, 0, opcode << QRDX_UKH_OPCODE_SHIFT);
}

// This takes the next slot and zeroes it. It records no wr_id, writes no header or polarity, and
// does not post.
int qrdx_fill_sq_wqe_index0(qrdx_qp *qp) {
  if (!QpValid(qp, "qrdx_fill_sq_wqe_index0")) return QUARV_ERR_BAD_POINTER;
  uint32_t index = 0;
  uint64_t *wqe = qrdx_qp_get_next_send_wqe(qp, &index, QRDX_SQ_MSG_WQE_BYTES);
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  // Only the WQE's own 32 bytes: past the last slot of the ring lies memory that is not the ring's.
  std::memset(wqe, 0, QRDX_SQ_MSG_WQE_BYTES);
  return QUARV_SUCCESS;
}
