// The control half of CQs, QPs and SRQs: their inits and the create, modify, destroy, flush and
// context-upload commands, each a control WQE built as every builder does (qrdx_cqp.h).
#include "controller/qrdx/qrdx_qp.h"

#include "controller/qrdx/qrdx_fpm.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// The shift applied to a CQ record's host address before it goes into word 8 of the destroy and
// modify CQ commands: with 1, a record at 0x1000 is sent as 0x800.
constexpr unsigned kAddressShift = 1;

// Any nonzero value sets exactly the one bit, so Flag(3, 7) gives 0x8 rather than 7 << 3; zero
// sets nothing.
uint64_t Flag(unsigned position, uint64_t value) { return uint64_t{value != 0} << position; }
// Masks before shifting, so bits beyond the field's width are dropped instead of spilling into the
// next field: Field(0x1F, 0x3, 8) gives 0x300.
uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }
// The pointer's numeric value, used where a command carries the host address of the record itself
// rather than a physical address.
uint64_t Address(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A doorbell's address for the user-level records: the PF's, or the VF's of vf_reg_index.
uint64_t Doorbell(const qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset) {
  // A device with no hardware record, or one whose register base is zero, gets a zero doorbell.
  const uint64_t base = dev->hw != nullptr ? dev->hw->register_base : 0;
  if (base == 0) return 0;
  // A PF gets base plus the PF offset. A VF also adds one stride per VF index, so VF index 2 on
  // the QP doorbell lands at base + 0x4E0000 + 32, that is base + 0x4E0020.
  return base + (dev->is_pf ? pf_offset : vf_offset + QRDX_VF_DOORBELL_STRIDE * dev->vf_reg_index);
}

// A PD counts only with its signature and a device that passes qrdx_dev_valid; every QP and SRQ
// check here goes through it.
bool PdValid(const qrdx_pd *pd) { return pd != nullptr && pd->signature == QRDX_PD_SIGNATURE && qrdx_dev_valid(pd->dev); }

// Evaluated left to right, so qp->pd->dev is followed only after PdValid has accepted the PD.
bool QpValid(const qrdx_qp *qp) {
  return qp != nullptr && qp->signature == QRDX_QP_SIGNATURE && qp->sq_base != nullptr && PdValid(qp->pd) &&
         qrdx_cqp_valid(qp->pd->dev->cqp);
}

// Checks the record alone, without the CQP. qrdx_qp_init uses this form, so a QP can be tied to an
// SRQ whose device has no valid CQP.
bool SrqRecordValid(const qrdx_srq *srq) {
  return srq != nullptr && srq->signature == QRDX_SRQ_SIGNATURE && srq->srq_base != nullptr && PdValid(srq->pd);
}
// The SRQ's commands also need the device's CQP: a device without one has nowhere to post them.
bool SrqValid(const qrdx_srq *srq) { return SrqRecordValid(srq) && qrdx_cqp_valid(srq->pd->dev->cqp); }

// Header bits of the create, modify and destroy CQ commands.
uint64_t CqHeader(const qrdx_cq *cq) {
  // The CQ id fills the low bits unmasked; qrdx_cq_create keeps it at or below QRDX_MAX_CQ_ID.
  uint64_t header = cq->cq_id;
  // The CEQ field is set only for a CQ with a CEQ, so a leftover ceq_id does not reach the header
  // of a CQ without one.
  if (cq->has_ceq) header |= Field(cq->ceq_id, QRDX_CQ_HDR_CEQ_MASK, QRDX_CQ_HDR_CEQ_SHIFT);
  return header | Flag(QRDX_CQ_HDR_FLAG48, cq->hdr_flag48) | Flag(QRDX_CQ_HDR_HAS_CEQ, cq->has_ceq) |
         Flag(QRDX_HDR_FLAG60, cq->hdr_flag60) | Flag(QRDX_CQ_HDR_CQE_64, cq->cqe_64byte);
}
// Shared by the CQ and SRQ commands. The field is filled from pbl_bits whatever uses_pbl says;
// only the flag bit follows uses_pbl.
uint64_t PblHeader(uint8_t uses_pbl, uint8_t pbl_bits) {
  return Field(pbl_bits, QRDX_HDR_PBL_BITS_MASK, QRDX_HDR_PBL_BITS_SHIFT) | Flag(QRDX_HDR_USES_PBL, uses_pbl);
}

// Header bits of the QP commands.
constexpr unsigned kQpFlag42 = 42, kQpFlag43 = 43, kQpFlag44 = 44, kQpUsesPbl = 45, kQpFlag47 = 47,
                   kQpTypeShift = 48, kQpFlag52 = 52, kQpFlag53 = 53, kQpFlag54 = 54, kQpFlag55 = 55,
                   kQpTermShift = 56, kQpFlag58 = 58, kQpFlag59 = 59, kQpCodeShift = 60, kQpFlag61 = 61,
                   kQpFlag62 = 62;
// Widths of the QP header fields: the type has two bits at 48, the code three bits at 60, the
// terminate value two bits at 56, and the id its low 32 bits.
constexpr uint64_t kQpTypeMask = 0x3, kQpCodeMask = 0x7, kQpTermMask = 0x3, kQpIdMask = 0xFFFFFFFF;
// Modify QP word 8 takes a 14-bit value at bit 32 and a 4-bit nibble at bit 48, so a word8_value
// of 0x5000 is cut to 0x1000.
constexpr uint64_t kWord8ValueMask = 0x3FFF, kWord8NibbleMask = 0xF;
constexpr unsigned kWord8ValueShift = 32, kWord8NibbleShift = 48;
// Upload takes an 18-bit QP id, the same width as QRDX_MAX_QP_ID, and a 4-bit code at bit 48.
constexpr uint64_t kUploadIdMask = 0x3FFFF, kUploadCodeMask = 0xF;
constexpr unsigned kUploadCodeShift = 48;
// In flush word 8, word8_high keeps four bits just above the 16-bit word8_low. The code shifts
// place the four 16-bit flush codes in the four quarters of word 16.
constexpr uint64_t kFlushWord8HighMask = 0xF;
constexpr unsigned kFlushWord8HighShift = 16, kFlushRqCodeB = 16, kFlushSqCodeA = 32, kFlushSqCodeB = 48;
// SRQ create word 0 carries the encoded size, a three-bit WQE size code at bit 4 and a 12-bit
// limit at bit 32. The PD id takes 15 bits at bit 16 of word 16.
constexpr uint64_t kSrqSizeCodeMask = 0x7, kSrqLimitMask = 0xFFF, kPdIdMask = 0x7FFF;
constexpr unsigned kSrqSizeCodeShift = 4, kSrqLimitShift = 32, kPdIdShift = 16, kSrqFlag61 = 61;

// The id and type shared by create, modify and destroy QP; flush builds its header from the id
// alone.
uint64_t QpBaseHeader(const qrdx_qp *qp) {
  return (qp->qp_id & kQpIdMask) | Field(qp->qp_type, kQpTypeMask, kQpTypeShift);
}

// Both name arguments are the caller's function name. A null return means the control ring had no
// free slot, and every caller here returns QUARV_ERR_CONTROL_RING_FULL for it.
uint64_t *BeginWqe(qrdx_cqp *cqp, uint64_t cookie, const char *name) {
  return qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, "cqp sq ring full");
}

}  // namespace

// Exported so other files can apply the same check that this file's QP commands use.
bool qrdx_qp_valid(const qrdx_qp *qp) { return QpValid(qp); }

// Validates the input, gives the user-level init its doorbell and runs that init. Only after the
// init succeeds are the remaining fields copied; a failed init leaves cq_pa, dev and ceq_id set
// and the rest untouched.
int qrdx_cq_init(qrdx_cq *cq, qrdx_cq_init_info *info) {
  if (cq == nullptr) {
    QRDX_FAIL("qrdx_cq_init", "bad cq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_cq_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->dev)) {
    QRDX_FAIL("qrdx_cq_init", "bad info->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // The PBL index is checked only when PBLs are used. It must be below the device's PBLE object
  // count, so with 16 objects index 15 passes and 16 fails.
  if (info->uses_pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(info->dev)) {
    QRDX_FAIL("qrdx_cq_init", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  cq->cq_pa = info->cq_pa;
  cq->dev = info->dev;
  cq->ceq_id = info->ceq_id;
  // Written into the caller's info so that qrdx_cq_uk_init, which reads it next, can record the
  // doorbell; it is zero when the device has no register base.
  info->cq_uk_init_info.cq_doorbell = Doorbell(info->dev, QRDX_PF_CQ_DOORBELL, QRDX_VF_CQ_DOORBELL);
  const int status = qrdx_cq_uk_init(cq, &info->cq_uk_init_info);
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cq_init: qrdx_cq_uk_init failed status x%x\n", "qrdx_cq_init",
                  static_cast<unsigned>(status));
    return status;
  }
  cq->uses_pbl = info->uses_pbl;
  cq->pbl_bits = info->pbl_bits;
  cq->hdr_flag48 = info->hdr_flag48;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->word16_value = info->word16_value;
  cq->has_ceq = info->has_ceq;
  cq->hdr_flag60 = info->hdr_flag60;
  cq->word56_value = info->word56_value;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  // Every CQ set up here is ordinary, and any context value left from an earlier use of the record
  // is cleared.
  cq->cq_type = QRDX_CQ_TYPE_ORDINARY;
  cq->context_value = 0;
  return QUARV_SUCCESS;
}

// Only range checks are done here; the WQE is built by qrdx_cq_post_create, which also receives
// hdr_flag46.
int qrdx_cq_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_cq_create", "bad cq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Ids run up to QRDX_MAX_CQ_ID, 0x1FFFF, inclusive.
  if (cq->cq_id > QRDX_MAX_CQ_ID) {
    QRDX_FAIL("qrdx_cq_create", "invalid cq_id 0x%x", cq->cq_id);
    return QUARV_ERR_INVALID_CQ_ID;
  }
  // The limit is inclusive: ceq_id 256 is accepted and 257 is rejected.
  if (cq->ceq_id > QRDX_MAX_CEQ_ID_OF_CQ) {
    QRDX_FAIL("qrdx_cq_create", "invalid ceq_id 0x%x", cq->ceq_id);
    return QUARV_ERR_INVALID_CEQ_ID;
  }
  return qrdx_cq_post_create(cq, cookie, hdr_flag46, post_now, "qrdx_cq_create");
}

int qrdx_cq_destroy(qrdx_cq *cq, uint64_t cookie, uint8_t post_now) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_cq_destroy", "bad cq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = cq->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_cq_destroy");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // The CQ is forgotten only once a slot is in hand, so a full ring returns with the CQ still
  // known.
  qrdx_forget_cq(cq);
  // Destroy echoes the CQ's size, its record address and its shadow area into the command.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, cq->cq_size);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, Address(cq) >> kAddressShift);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, cq->shadow_area_pa);
  // The PBL index is sent only for a CQ that uses PBLs; otherwise the word is zero.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, cq->uses_pbl ? cq->first_pm_pbl_idx : 0);
  return qrdx_cqp_finish_post(cqp, wqe, CqHeader(cq) | PblHeader(cq->uses_pbl, cq->pbl_bits), QRDX_OP_DESTROY_CQ,
                              post_now);
}

int qrdx_cq_modify(qrdx_cq *cq, qrdx_cq_modify_info *info, uint64_t cookie, uint8_t post_now) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_cq_modify", "bad cq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_cq_modify", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // The CEQ id is range-checked only when check_ceq_id asks for it, even if change_ceq is set.
  if (info->check_ceq_id && info->ceq_id > QRDX_MAX_CEQ_ID_OF_CQ) {
    QRDX_FAIL("qrdx_cq_modify", "invalid ceq_id 0x%x", info->ceq_id);
    return QUARV_ERR_INVALID_CEQ_ID;
  }
  // The index is checked against the device's PBLE object count only when the modify resizes onto
  // PBLs.
  if (info->resize && info->uses_pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(cq->dev)) {
    QRDX_FAIL("qrdx_cq_modify", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  qrdx_cqp *cqp = cq->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_cq_modify");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // These record updates come after the slot claim, so a full ring leaves the record as it was.
  cq->context_value = info->context_value;
  cq->cq_pa = info->cq_pa;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;

  // Without a resize, the current size is sent again.
  const uint32_t size = info->resize ? info->cq_size : cq->cq_size;
  // There are three cases. With change_ceq, the CQ is attached to info's CEQ. With no change and
  // no CEQ, ceq_id is zeroed. With no change and a CEQ, the old id is kept.
  if (info->change_ceq) {
    cq->has_ceq = 1;
    cq->ceq_id = info->ceq_id;
  } else if (!cq->has_ceq) {
    cq->ceq_id = 0;
  }
  uint8_t uses_pbl = 0, pbl_bits = 0;
  uint32_t first_pbl = 0;
  // A resize takes its PBL use from info; otherwise the record's PBL use stays. Either way,
  // without PBLs the index and bits sent are zero.
  if (info->resize) {
    uses_pbl = info->uses_pbl;
    if (info->uses_pbl) {
      first_pbl = info->first_pm_pbl_idx;
      pbl_bits = info->pbl_bits;
    }
  } else {
    uses_pbl = cq->uses_pbl;
    if (cq->uses_pbl) {
      first_pbl = cq->first_pm_pbl_idx;
      pbl_bits = cq->pbl_bits;
    }
  }
  // set_flag46 selects info's value; otherwise the record's value is sent again.
  const uint8_t flag46 = info->set_flag46 ? info->hdr_flag46 : cq->hdr_flag46;
  cq->cq_size = size;
  cq->uses_pbl = uses_pbl;
  cq->first_pm_pbl_idx = first_pbl;
  cq->pbl_bits = pbl_bits;
  cq->hdr_flag46 = flag46;

  // The record is updated before the words are written, so the record and the command agree.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, size);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, Address(cq) >> kAddressShift);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->word16_value & QRDX_CQ_WORD16_MASK);
  // Word 32 carries the ring's physical address only without PBLs; with PBLs, word 48 names the
  // first PBLE instead.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, uses_pbl ? 0 : cq->cq_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, cq->shadow_area_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, uses_pbl ? first_pbl : 0);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, cq->word56_value);
  // Built here rather than by CqHeader because modify adds the resize bit at 43 and flag46. The
  // CEQ field is set unconditionally, which adds nothing without a CEQ because ceq_id was zeroed
  // above.
  const uint64_t header = cq->cq_id | Field(cq->ceq_id, QRDX_CQ_HDR_CEQ_MASK, QRDX_CQ_HDR_CEQ_SHIFT) |
                          Flag(kQpFlag43, info->resize) | PblHeader(uses_pbl, pbl_bits) |
                          Flag(QRDX_CQ_HDR_FLAG46, flag46) | Flag(QRDX_CQ_HDR_FLAG48, cq->hdr_flag48) |
                          Flag(QRDX_CQ_HDR_HAS_CEQ, cq->has_ceq) | Flag(QRDX_HDR_FLAG60, cq->hdr_flag60) |
                          Flag(QRDX_CQ_HDR_CQE_64, cq->cqe_64byte);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_MODIFY_CQ, post_now);
}

// Checks the pointers first, then stores the addresses and the doorbell the user-level init needs,
// then runs that init. The PBL index checks and the ring-size encodings, which read the ring sizes
// in the record, come after it.
int qrdx_qp_init(qrdx_qp *qp, qrdx_qp_init_info *info) {
  if (qp == nullptr) {
    QRDX_FAIL("qrdx_qp_init", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_qp_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->pd == nullptr) {
    QRDX_FAIL("qrdx_qp_init", "bad info->pd ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->pd->dev)) {
    QRDX_FAIL("qrdx_qp_init", "bad info->pd->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Only the SRQ record is checked, not its device's CQP. A QP without uses_srq ignores info->srq,
  // and its srq is set to null below.
  if (info->uses_srq && !SrqRecordValid(info->srq)) {
    QRDX_FAIL("qrdx_qp_init", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_dev *dev = info->pd->dev;
  qp->sq_pa = info->sq_pa;
  qp->rq_pa = info->rq_pa;
  qp->host_ctx_pa = info->host_ctx_pa;
  qp->shadow_area_pa = info->shadow_area_pa;
  qp->iwarp_buffer_pa = info->iwarp_buffer_pa;
  qp->iwarp_buffer = info->iwarp_buffer;
  qp->pd = info->pd;
  qp->host_ctx = info->host_ctx;
  // As for the CQ, the doorbell is written into the caller's info before the user-level init reads
  // it.
  info->qp_uk_init_info.wqe_alloc_reg = Doorbell(dev, QRDX_PF_QP_DOORBELL, QRDX_VF_QP_DOORBELL);
  // The user-level initialisation sets up no receive ring for a QP that receives through an SRQ,
  // so it must know that before it runs.
  qp->uses_srq = info->uses_srq;
  int status = qrdx_qp_uk_init(qp, &info->qp_uk_init_info);
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_init:qrdx_qp_uk_init failed status 0x%x\n", "qrdx_qp_init",
                  static_cast<unsigned>(status));
    return status;
  }
  qp->uses_pbl = info->uses_pbl;
  // With PBLs, sq_pa and rq_pa hold first PBLE indices rather than addresses, and each must be
  // below the device's PBLE object count. These checks run after the user-level init has already
  // run.
  if (info->uses_pbl) {
    const uint32_t count = qrdx_pble_object_count(dev);
    if (qp->sq_pa >= count) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_init: Invalid sq first_pm_pbl_idx 0x%llx\n", "qrdx_qp_init",
                    static_cast<unsigned long long>(qp->sq_pa));
      return QUARV_ERR_INVALID_PBLE_INDEX;
    }
    if (qp->rq_pa >= count) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_init: Invalid rq first_pm_pbl_idx 0x%llx\n", "qrdx_qp_init",
                    static_cast<unsigned long long>(qp->rq_pa));
      return QUARV_ERR_INVALID_PBLE_INDEX;
    }
  }
  // Every QP set up here is RC.
  qp->qp_type = QRDX_QP_TYPE_RC;
  // The send ring's encoded size comes from the size the record holds after the user-level init.
  qp->encoded_sq_size = qrdx_encode_ring_size(qp->sq_ring.size, 0);
  if (qp->uses_srq) {
    qp->srq = info->srq;
  } else {
    qp->srq = nullptr;
    uint32_t wqe_bytes = 0;
    status = qrdx_fragcnt_to_wqesize(qp->max_rq_frag_cnt, &wqe_bytes);
    if (status != QUARV_SUCCESS) return status;
    // The receive ring is sized in slots: the bytes per WQE for max_rq_frag_cnt, divided by
    // QRDX_QP_SLOT_BYTES, times rq_size. A WQE two slots wide with rq_size 128 encodes 256 slots.
    // An SRQ QP skips this, and with it any fragment-count error.
    qp->encoded_rq_size = qrdx_encode_ring_size(wqe_bytes / QRDX_QP_SLOT_BYTES * qp->rq_size, 0);
  }
  qp->ctx176_byte0 = info->ctx176_byte0;
  qp->ctx176_byte1 = info->ctx176_byte1;
  qp->ctx0_bit31 = info->ctx0_bit31;
  qp->ctx0_bit30 = info->ctx0_bit30;
  qp->ctx0_bit28 = info->ctx0_bit28;
  qp->ctx0_bit29 = info->ctx0_bit29;
  // Device-wide context values are copied in so that qrdx_qp_setctx can take them from the QP
  // alone.
  qp->qp_ctx_value_a = dev->qp_ctx_value_a;
  qp->qp_ctx_value_b = dev->qp_ctx_value_b;
  return QUARV_SUCCESS;
}

int qrdx_qp_create(qrdx_qp *qp, qrdx_qp_create_info *info, uint64_t cookie, uint8_t post_now) {
  if (!QpValid(qp)) {
    QRDX_FAIL("qrdx_qp_create", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_qp_create", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Id 0 is rejected; valid ids run from 1 to QRDX_MAX_QP_ID.
  if (qp->qp_id < 1 || qp->qp_id > QRDX_MAX_QP_ID) {
    QRDX_FAIL("qrdx_qp_create", "invalid qp id 0x%x", qp->qp_id);
    return QUARV_ERR_INVALID_QP_ID;
  }
  qrdx_cqp *cqp = qp->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_qp_create");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Word 16 carries the QP host context's physical address and word 40 the shadow area; modify and
  // destroy send the same two words.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, qp->host_ctx_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, qp->shadow_area_pa);
  // All flags come from info except uses-PBL, which comes from the record as set at init.
  const uint64_t header = QpBaseHeader(qp) | Flag(kQpFlag42, info->flag_42) | Flag(kQpFlag43, info->flag_43) |
                          Flag(kQpUsesPbl, qp->uses_pbl) | Flag(kQpFlag47, info->flag_47) |
                          Flag(kQpFlag53, info->flag_53) | Flag(kQpFlag59, info->flag_59) |
                          Field(info->code_60_62, kQpCodeMask, kQpCodeShift);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_CREATE_QP, post_now);
}

int qrdx_qp_modify(qrdx_qp *qp, qrdx_qp_modify_info *info, uint64_t cookie, uint8_t post_now) {
  if (!QpValid(qp)) {
    QRDX_FAIL("qrdx_qp_modify", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_qp_modify", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = qp->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_qp_modify");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // The terminate value only goes with the code that asks for it.
  uint64_t term = 0;
  // term_bit0 gives 1 and term_bit1 gives 2, so both together give 3 in the two bits at 56. With
  // any other code the bits stay zero, even if they are set in info.
  if (info->code_60_62 == QRDX_TERM_CODE) term = (info->term_bit0 ? 1 : 0) + (info->term_bit1 ? 2 : 0);
  // word8_value keeps 14 bits at bit 32, and word8_nibble keeps 4 bits at bit 48.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8,
                      Field(info->word8_value, kWord8ValueMask, kWord8ValueShift) |
                          Field(info->word8_nibble, kWord8NibbleMask, kWord8NibbleShift));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, qp->host_ctx_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, qp->shadow_area_pa);
  // Modify has the widest QP header: on top of create's flags it adds bits 44, 52, 55 and 58 and
  // the terminate field.
  const uint64_t header = QpBaseHeader(qp) | Flag(kQpFlag42, info->flag_42) | Flag(kQpFlag43, info->flag_43) |
                          Flag(kQpFlag44, info->flag_44) | Flag(kQpUsesPbl, qp->uses_pbl) |
                          Flag(kQpFlag47, info->flag_47) | Flag(kQpFlag52, info->flag_52) |
                          Flag(kQpFlag53, info->flag_53) | Flag(kQpFlag55, info->flag_55) |
                          Field(term, kQpTermMask, kQpTermShift) | Flag(kQpFlag58, info->flag_58) |
                          Flag(kQpFlag59, info->flag_59) | Field(info->code_60_62, kQpCodeMask, kQpCodeShift);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_MODIFY_QP, post_now);
}

// The two flags go to header bits 54 and 55; note that the parameters come in the order 55, then
// 54.
int qrdx_qp_destroy(qrdx_qp *qp, uint64_t cookie, uint8_t hdr_flag55, uint8_t hdr_flag54, uint8_t post_now) {
  if (!QpValid(qp)) {
    QRDX_FAIL("qrdx_qp_destroy", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = qp->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_qp_destroy");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, qp->host_ctx_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, qp->shadow_area_pa);
  return qrdx_cqp_finish_post(cqp, wqe, QpBaseHeader(qp) | Flag(kQpFlag54, hdr_flag54) | Flag(kQpFlag55, hdr_flag55),
                              QRDX_OP_DESTROY_QP, post_now);
}

// Each ring is flushed at most once per init: a second ask for a flushed ring sends nothing.
int qrdx_qp_flush_wqes(qrdx_qp *qp, qrdx_qp_flush_info *info, uint64_t cookie, uint8_t post_now) {
  // A null info is reported under the same "bad qp ptr" message as a bad QP.
  if (!QpValid(qp) || info == nullptr) {
    QRDX_FAIL("qrdx_qp_flush_wqes", "bad qp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // A ring counts only if it is asked for and not yet flushed. Asking for both when the send ring
  // is already flushed sends a command for the receive ring alone.
  const bool flush_sq = info->flush_sq && !qp->sq_flushed;
  const bool flush_rq = info->flush_rq && !qp->rq_flushed;
  if (flush_sq) qp->sq_flushed = 1;
  if (flush_rq) qp->rq_flushed = 1;
  // When no ring is left to flush, the call returns success without claiming a slot or posting.
  if (!flush_sq && !flush_rq) return QUARV_SUCCESS;
  qrdx_cqp *cqp = qp->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_qp_flush_wqes");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  uint64_t codes = 0;
  // Codes are sent only for the rings in this flush. The rq codes fill bits 0-15 and 16-31, and
  // the sq codes bits 32-47 and 48-63. Word 16 is zero without use_codes.
  if (info->use_codes) {
    if (flush_rq) codes |= info->rq_code_a | uint64_t{info->rq_code_b} << kFlushRqCodeB;
    if (flush_sq) codes |= uint64_t{info->sq_code_a} << kFlushSqCodeA | uint64_t{info->sq_code_b} << kFlushSqCodeB;
  }
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, codes);
  // word8_low fills the low 16 bits and word8_high's four bits sit at 16-19; the word is zero
  // unless use_word8 is set.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8,
                      info->use_word8 ? info->word8_low | Field(info->word8_high, kFlushWord8HighMask, kFlushWord8HighShift)
                                      : 0);
  // Bits 59 and 60 say whether words 8 and 16 hold values. Bits 61 and 62 name the rings actually
  // flushed, not the ones requested.
  const uint64_t header = (qp->qp_id & kQpIdMask) | Flag(kQpFlag59, info->use_word8) |
                          Flag(QRDX_HDR_FLAG60, info->use_codes) | Flag(kQpFlag61, flush_sq) |
                          Flag(kQpFlag62, flush_rq);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_FLUSH_WQES, post_now);
}

// Works from a device and an id rather than a QP record, so no QP record is checked here. Word 16
// receives the upload buffer's physical address.
int qrdx_qp_upload_context(qrdx_dev *dev, qrdx_qp_upload_info *info, uint64_t cookie, uint8_t post_now) {
  if (dev == nullptr) {
    QRDX_FAIL("qrdx_qp_upload_context", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_qp_upload_context", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // A device without its CQP has no ring to post into.
  if (!qrdx_cqp_valid(dev->cqp)) {
    QRDX_FAIL("qrdx_qp_upload_context", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_qp_upload_context");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, info->buffer_pa);
  // The id keeps its low 18 bits and the code four bits at 48; flags 61 and 62 are passed through
  // from info.
  const uint64_t header = (info->qp_id & kUploadIdMask) | Field(info->code_48_51, kUploadCodeMask, kUploadCodeShift) |
                          Flag(kQpFlag61, info->flag_61) | Flag(kQpFlag62, info->flag_62);
  return qrdx_cqp_finish_post(cqp, wqe, header, QRDX_OP_UPLOAD_CONTEXT, post_now);
}

// Runs the user-level init first and fills the record only if it succeeds, so a failure leaves
// srq_id, pd and the other fields unset.
int qrdx_srq_init(qrdx_srq *srq, qrdx_srq_init_info *info) {
  if (srq == nullptr) {
    QRDX_FAIL("qrdx_srq_init", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_srq_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!PdValid(info->pd)) {
    QRDX_FAIL("qrdx_srq_init", "invalid info->pd");
    return QUARV_ERR_INVALID_PD;
  }
  const int status = qrdx_srq_uk_init(srq, &info->srq_uk_init_info);
  if (status != QUARV_SUCCESS) return status;
  srq->srq_id = info->srq_id;
  srq->word40_value = info->word40_value;
  srq->word8_value = info->word8_value;
  srq->pd = info->pd;
  srq->srq_limit = info->srq_limit;
  srq->word56_value = info->word56_value;
  srq->hdr_flag60 = info->hdr_flag60;
  srq->hdr_flag61 = info->hdr_flag61;
  srq->uses_pbl = info->uses_pbl;
  // With PBLs, the physical address is zeroed and the PBL bits and index are kept; without them,
  // the reverse. This lets srq_create write all three words unconditionally.
  if (info->uses_pbl) {
    srq->pbl_bits = info->pbl_bits;
    srq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    srq->srq_pa = 0;
  } else {
    srq->pbl_bits = 0;
    srq->first_pm_pbl_idx = 0;
    srq->srq_pa = info->srq_pa;
  }
  const quarv_hmc_info *hmc = info->pd->dev->hmc_info;
  // The PBLE count is read straight from the HMC info and is zero when that is missing, in which
  // case any PBL index fails. The check runs after the record has been filled.
  const uint32_t count = hmc != nullptr && hmc->hmc_obj != nullptr ? hmc->hmc_obj[QRDX_HMC_IW_PBLE].count : 0;
  if (info->uses_pbl && info->first_pm_pbl_idx >= count) {
    QRDX_FAIL("qrdx_srq_init", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  // Encoded from the record's rq_size.
  srq->encoded_size = qrdx_encode_ring_size(srq->rq_size, 0);
  return QUARV_SUCCESS;
}

int qrdx_srq_create(qrdx_srq *srq, uint64_t cookie, uint8_t post_now) {
  if (!SrqValid(srq)) {
    QRDX_FAIL("qrdx_srq_create", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = srq->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_srq_create");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Word 0 packs the encoded size in the low bits, the WQE size code at bits 4-6 and the limit at
  // bits 32-43. A limit of 0x1234 is sent as 0x234.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0,
                      srq->encoded_size | Field(srq->srq_wqe_size_code, kSrqSizeCodeMask, kSrqSizeCodeShift) |
                          Field(srq->srq_limit, kSrqLimitMask, kSrqLimitShift));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, srq->word8_value);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, Field(srq->pd->pd_id, kPdIdMask, kPdIdShift));
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, srq->srq_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, srq->word40_value);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, srq->first_pm_pbl_idx);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, srq->word56_value);
  // Unlike the other commands, this one finishes the WQE and then hands post_now to
  // qrdx_cqp_post_if, in two calls rather than through qrdx_cqp_finish_post.
  qrdx_cqp_finish_wqe(cqp, wqe,
                      srq->srq_id | PblHeader(srq->uses_pbl, srq->pbl_bits) | Flag(QRDX_HDR_FLAG60, srq->hdr_flag60) |
                          Flag(kSrqFlag61, srq->hdr_flag61),
                      QRDX_OP_CREATE_SRQ);
  return qrdx_cqp_post_if(cqp, post_now);
}

int qrdx_srq_modify(qrdx_srq *srq, qrdx_srq_modify_info *info, uint64_t cookie, uint8_t post_now) {
  if (!SrqValid(srq)) {
    QRDX_FAIL("qrdx_srq_modify", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_srq_modify", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // The new limit must be below rq_size: with rq_size 0x100, 0xFF is accepted and 0x100 rejected.
  // The record takes the new limit before a slot is claimed.
  if (info->change_limit) {
    if (info->new_srq_limit >= srq->rq_size) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_srq_modify: new_srq_limit 0x%x is more than rq_size 0x%x\n",
                    "qrdx_srq_modify", info->new_srq_limit, srq->rq_size);
      return QUARV_ERR_INVALID_SRQ_LIMIT;
    }
    srq->srq_limit = info->new_srq_limit;
  }
  // Flag 61 can be set only while a limit is in force; a zero limit clears it whatever info asks.
  srq->hdr_flag61 = srq->srq_limit != 0 ? info->hdr_flag61 : 0;
  qrdx_cqp *cqp = srq->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_srq_modify");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Modify sends only the limit in word 0 and flag 61 in the header.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, Field(srq->srq_limit, kSrqLimitMask, kSrqLimitShift));
  return qrdx_cqp_finish_post(cqp, wqe, srq->srq_id | Flag(kSrqFlag61, srq->hdr_flag61), QRDX_OP_MODIFY_SRQ, post_now);
}

int qrdx_srq_destroy(qrdx_srq *srq, uint64_t cookie, uint8_t post_now) {
  if (!SrqValid(srq)) {
    QRDX_FAIL("qrdx_srq_destroy", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = srq->pd->dev->cqp;
  uint64_t *wqe = BeginWqe(cqp, cookie, "qrdx_srq_destroy");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Destroy needs nothing but the SRQ id.
  return qrdx_cqp_finish_post(cqp, wqe, srq->srq_id, QRDX_OP_DESTROY_SRQ, post_now);
}
