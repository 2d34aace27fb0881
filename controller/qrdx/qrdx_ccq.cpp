// The control CQ: its record, create and destroy commands, the reading of one control completion
// and the arming; the completion event queues and the asynchronous event queue with their
// commands and readers.
#include "controller/qrdx/qrdx_ccq.h"

#include "controller/qrdx/qrdx_fpm.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// Record addresses go into commands shifted right by this amount, and CEQ entries are shifted back
// left by it in qrdx_process_ceq. An odd address would lose its low bit and would not match again
// on return.
constexpr unsigned kAddressShift = 1;
// The bits below the valid bit of a CEQ entry, which hold a CQ record address already shifted
// right by kAddressShift.
constexpr uint64_t kCeqeAddressMask = (1ull << QRDX_VALID_BIT_SHIFT) - 1;

// Only the low bit of value is placed, so a flag byte of 2 adds nothing. Bit(47, 1) is 1 << 47.
uint64_t Bit(unsigned position, uint64_t value) { return (value & 1) << position; }
uint64_t Bits(uint64_t word, unsigned lsb, uint64_t mask) { return (word >> lsb) & mask; }
// The result holds the bits from the valid position upward, cut to 8 bits. Each reader compares it
// with the queue's polarity, which is 0 or 1.
uint8_t ValidBit(uint64_t word) { return static_cast<uint8_t>(word >> QRDX_VALID_BIT_SHIFT); }
// The same integer form is used both to write a record's address into a command and to compare it
// with an address the engine writes back.
uint64_t Address(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A CEQ is used only with its signature, its entry ring, its device and that device's CQP all
// present. AeqValid below applies the same test to an AEQ.
bool CeqValid(const qrdx_ceq *ceq) {
  return ceq != nullptr && ceq->signature == QRDX_CEQ_SIGNATURE && ceq->ceqe_base != nullptr &&
         qrdx_dev_valid(ceq->dev) && qrdx_cqp_valid(ceq->dev->cqp);
}
bool AeqValid(const qrdx_aeq *aeq) {
  return aeq != nullptr && aeq->signature == QRDX_AEQ_SIGNATURE && aeq->aeqe_base != nullptr &&
         qrdx_dev_valid(aeq->dev) && qrdx_cqp_valid(aeq->dev->cqp);
}

// Header bits shared by the create and destroy commands of the control CQ.
uint64_t CcqHeader(const qrdx_cq *cq) {
  // The CEQ id is masked to 7 bits and added only when has_ceq is set. For example, cq_id 5,
  // has_ceq 1 and ceq_id 3 give 5 | 3 << 24 | 1 << 49, plus the other flags.
  uint64_t header = cq->cq_id & QRDX_CQ_HDR_ID_MASK;
  if (cq->has_ceq) header |= uint64_t{cq->ceq_id & QRDX_CQ_HDR_CEQ_MASK} << QRDX_CQ_HDR_CEQ_SHIFT;
  return header | Bit(QRDX_CQ_HDR_FLAG48, cq->hdr_flag48) | Bit(QRDX_CQ_HDR_HAS_CEQ, cq->has_ceq) |
         Bit(QRDX_HDR_FLAG60, cq->hdr_flag60) | Bit(QRDX_CQ_HDR_CQE_64, cq->cqe_64byte);
}

// pbl_bits is masked to 2 bits at bit 44 and uses_pbl sits at bit 47. The CEQ and AEQ init
// functions zero pbl_bits when no PBL is used; qrdx_ccq_init copies it as given.
uint64_t PblHeader(uint8_t uses_pbl, uint8_t pbl_bits) {
  return uint64_t{pbl_bits & QRDX_HDR_PBL_BITS_MASK} << QRDX_HDR_PBL_BITS_SHIFT | Bit(QRDX_HDR_USES_PBL, uses_pbl);
}

}  // namespace

// The count of HMC object PBLE of the device's own function (PF) or of its VF's information.
uint32_t qrdx_pble_object_count(const qrdx_dev *dev) {
  // A PF reads its own HMC information. A non-PF reads the VF entry at hmc_fn_id minus the first
  // VF function id, but only when that offset is within the VF table.
  const quarv_hmc_info *info = nullptr;
  if (dev->is_pf) info = dev->hmc_info;
  else if (dev->hmc_fn_id >= QRDX_FIRST_VF_HMC_FN_ID && dev->hmc_fn_id - QRDX_FIRST_VF_HMC_FN_ID < QRDX_VF_HMC_INFO_COUNT)
    info = dev->vf_hmc_info[dev->hmc_fn_id - QRDX_FIRST_VF_HMC_FN_ID];
  // A missing table or object array gives 0. Every init then rejects uses_pbl, because any
  // first_pm_pbl_idx is >= 0.
  return info != nullptr && info->hmc_obj != nullptr ? info->hmc_obj[QRDX_HMC_IW_PBLE].count : 0;
}

bool qrdx_ccq_valid(const qrdx_cq *cq) {
  return cq != nullptr && cq->signature == QRDX_CQ_SIGNATURE && qrdx_dev_valid(cq->dev) && qrdx_cqp_valid(cq->dev->cqp);
}

// Clears every slot that holds cq, duplicates included, so qrdx_process_ceq stops matching its
// address.
void qrdx_forget_cq(qrdx_cq *cq) {
  for (qrdx_cq *&known : cq->dev->created_cqs)
    if (known == cq) known = nullptr;
}

// The create CQ command of the control CQ and of every other CQ alike. The CQ joins the device's
// created CQs first (a full table: -18, no command taken), so its CEQ entries are believed.
int qrdx_cq_post_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now, const char *name) {
  // The search stops at the CQ's own slot if it is already listed, so a repeated create does not
  // add it twice. Otherwise it remembers the first empty slot. An existing entry wins even when an
  // empty slot comes before it.
  qrdx_cq **slot = nullptr;
  for (qrdx_cq *&known : cq->dev->created_cqs) {
    if (known == cq) {
      slot = &known;
      break;
    }
    if (known == nullptr && slot == nullptr) slot = &known;
  }
  // Returned before any WQE is taken, so the control ring is untouched.
  if (slot == nullptr) return QUARV_ERR_NO_MEMORY;
  qrdx_cqp *cqp = cq->dev->cqp;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, "cqp sq ring full");
  // A full control ring returns here with the table still unchanged, because the slot is filled
  // only after a WQE is held.
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  *slot = cq;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, cq->cq_size);
  // qrdx_process_ceq shifts this value back to recognise the CQ in a CEQ entry.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, Address(cq) >> kAddressShift);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, cq->word16_value & QRDX_CQ_WORD16_MASK);
  // With a PBL, word 32 is zero and word 48 carries the first PBLE index; without one it is the
  // other way round.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, cq->uses_pbl ? 0 : cq->cq_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, cq->shadow_area_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, cq->uses_pbl ? cq->first_pm_pbl_idx : 0);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, cq->word56_value);
  // hdr_flag46 comes from this call alone; the CQ record's hdr_flag46 field is not read here.
  qrdx_cqp_finish_wqe(cqp, wqe,
                      CcqHeader(cq) | PblHeader(cq->uses_pbl, cq->pbl_bits) | Bit(QRDX_CQ_HDR_FLAG46, hdr_flag46),
                      QRDX_OP_CREATE_CQ);
  // Whether the command is posted now depends on post_now; no completion is waited for here.
  return qrdx_cqp_post_if(cqp, post_now);
}

// The checks run in order and the first failure returns. The record is written only after every
// check passes, so a failed init leaves cq as it was.
int qrdx_ccq_init(qrdx_cq *cq, qrdx_ccq_init_info *info) {
  if (cq == nullptr) {
    QRDX_FAIL("qrdx_ccq_init", "bad cq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_ccq_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->cq_base == nullptr) {
    QRDX_FAIL("qrdx_ccq_init", "bad info->cq_base ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->dev)) {
    QRDX_FAIL("qrdx_ccq_init", "bad info->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // num_elem must be in 1 to QRDX_CCQ_MAX_ELEMENTS. Zero is refused because the ring arithmetic in
  // qrdx_ccq_get_cqe_info divides by ring_size.
  if (info->num_elem < 1 || info->num_elem > QRDX_CCQ_MAX_ELEMENTS) {
    QRDX_FAIL("qrdx_ccq_init", "invalid num_elem 0x%x", info->num_elem);
    return QUARV_ERR_INVALID_SIZE;
  }
  // QRDX_CCQ_MAX_CEQ_ID itself is accepted. Only 7 bits of the id reach the create header.
  if (info->ceq_id > QRDX_CCQ_MAX_CEQ_ID) {
    QRDX_FAIL("qrdx_ccq_init", "invalid ceq_id 0x%x", info->ceq_id);
    return QUARV_ERR_INVALID_CEQ_ID;
  }
  // The first PBLE index must lie below the PBLE object count of the device's HMC function.
  if (info->uses_pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(info->dev)) {
    QRDX_FAIL("qrdx_ccq_init", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  cq->signature = QRDX_CQ_SIGNATURE;
  cq->cq_pa = info->cq_pa;
  cq->cq_base = info->cq_base;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->shadow_area = info->shadow_area;
  cq->dev = info->dev;
  cq->context_value = info->context_value;
  cq->ceq_id = info->ceq_id;
  cq->cq_size = info->num_elem;
  cq->cq_ring.ring_size = info->num_elem;
  cq->word16_value = info->word16_value;
  cq->hdr_flag48 = info->hdr_flag48;
  cq->has_ceq = info->has_ceq;
  cq->hdr_flag60 = info->hdr_flag60;
  cq->word56_value = info->word56_value;
  cq->cqe_64byte = info->cqe_64byte;
  cq->uses_pbl = info->uses_pbl;
  cq->pbl_bits = info->pbl_bits;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  cq->cq_type = QRDX_CCQ_TYPE;
  cq->cq_ring.head = 0;
  cq->cq_ring.tail = 0;
  // The control CQ always has id 0, which qrdx_ccq_arm writes to the arm register.
  cq->cq_id = 0;
  cq->cq_doorbell = 0;
  // Starting at polarity 1 means the first pass through the ring takes only entries whose valid
  // bit is 1.
  cq->polarity = 1;
  // Replaces any earlier control CQ of the device. qrdx_process_ceq recognises this address before
  // searching the created CQs.
  info->dev->ccq = cq;
  return QUARV_SUCCESS;
}

int qrdx_ccq_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_ccq_create", "bad ccq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  int status = qrdx_cq_post_create(cq, cookie, hdr_flag46, post_now, "qrdx_ccq_create");
  // With post_now set, the call waits for the create completion; otherwise the caller must call
  // qrdx_ccq_create_done later.
  if (status != QUARV_SUCCESS || !post_now) return status;
  return qrdx_ccq_create_done(cq);
}

int qrdx_ccq_destroy(qrdx_cq *cq, uint64_t cookie, uint8_t post_now) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_ccq_destroy", "bad ccq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cqp *cqp = cq->dev->cqp;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, "qrdx_ccq_destroy", "qrdx_ccq_destroy", "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // The CQ is forgotten only once a WQE is held, so a full ring leaves its CEQ entries still
  // recognised.
  qrdx_forget_cq(cq);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, cq->cq_size);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, Address(cq) >> kAddressShift);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD40, cq->shadow_area_pa);
  // The destroy header carries the id, CEQ and flags from CcqHeader but no PBL bits and no
  // hdr_flag46.
  return qrdx_cqp_finish_post(cqp, wqe, CcqHeader(cq), QRDX_OP_DESTROY_CQ, post_now);
}

int qrdx_ccq_create_done(qrdx_cq *cq) {
  if (!qrdx_ccq_valid(cq)) {
    QRDX_FAIL("qrdx_ccq_create_done", "bad ccq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Polls the device's CQP until a create CQ completion is seen.
  return qrdx_poll_for_cqp_op_done(cq->dev->cqp, QRDX_OP_CREATE_CQ, nullptr);
}

// The CQE names the CQP by its address, written by the engine: it is taken only when it is the
// device's own CQP, and nothing is read through an address the host does not hold.
int qrdx_ccq_get_cqe_info(qrdx_cq *cq, qrdx_ccq_cqe_info *info) {
  if (!qrdx_ccq_valid(cq) || info == nullptr) {
    QRDX_FAIL("qrdx_ccq_get_cqe_info", "bad ccq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  const uint32_t stride = cq->cqe_64byte ? QRDX_CQE_64_BYTES : QRDX_CQE_BYTES;
  // The entry at head is read; for example, head 3 with 64-byte CQEs is at offset 192.
  const uint8_t *cqe = static_cast<const uint8_t *>(cq->cq_base) + uint64_t{stride} * cq->cq_ring.head;
  uint64_t status_word = 0, cqp_word = 0, result_word = 0;
  qrdx_read_wqe_word(cqe, QRDX_CQE_WORD_STATUS, &status_word);
  // An entry of the wrong polarity is not yet written, so nothing is consumed or changed.
  if (ValidBit(status_word) != cq->polarity) return QUARV_ERR_QUEUE_EMPTY;
  qrdx_read_wqe_word(cqe, QRDX_CQE_WORD_CQP, &cqp_word);
  qrdx_cqp *cqp = cq->dev->cqp;
  // On this failure nothing is consumed, so the next call meets the same entry again.
  if (cqp_word != Address(cqp) || !qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_ccq_get_cqe_info", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  const uint32_t index = static_cast<uint32_t>(Bits(status_word, QRDX_CQE_WQE_INDEX_SHIFT, QRDX_CQE_WQE_INDEX_MASK));
  int status = QUARV_SUCCESS;
  // An index beyond the ring names no WQE and no cookie: the completion is taken off the CQ and
  // answered as a bad completion, the CQP's ring left as it is.
  const bool bad_index = index >= cqp->sq_size;
  if (!bad_index) {
    // The major and minor codes are written only when the error bit is set; otherwise the caller's
    // earlier values stay in info.
    info->error = static_cast<uint8_t>(Bits(status_word, QRDX_CQE_ERROR_SHIFT, 1));
    if (info->error) {
      info->major_error = static_cast<uint16_t>(Bits(status_word, QRDX_ERROR_MAJOR_SHIFT, QRDX_ERROR_CODE_MASK));
      info->minor_error = static_cast<uint16_t>(status_word & QRDX_ERROR_CODE_MASK);
    }
    qrdx_read_wqe_word(cqe, QRDX_CQE_WORD_RESULT, &result_word);
    uint64_t header = 0;
    // The opcode comes from the header of the CQP's own WQE at the completed index, and the cookie
    // from the cookie array slot at the same index.
    qrdx_read_wqe_word(static_cast<const uint8_t *>(cqp->sq_base) + uint64_t{QRDX_CQP_WQE_BYTES} * index,
                       QRDX_WQE_HEADER, &header);
    info->cookie = cqp->cookie_array[index];
    info->result_value = static_cast<uint32_t>(result_word);
    info->opcode = static_cast<uint8_t>(Bits(header, QRDX_WQE_OPCODE_SHIFT, QRDX_WQE_OPCODE_MASK));
    info->cqp = cqp;
  } else {
    QRDX_FAIL("qrdx_ccq_get_cqe_info", "bad wqe index 0x%x", index);
    status = QUARV_ERR_BAD_COMPLETION_QUEUE;
  }

  // A ring holding nothing outstanding is never full: on a ring of one entry the full test would
  // otherwise hold every completion in place, to be read again and again.
  qrdx_cq_ring &ring = cq->cq_ring;
  // Counts the entries between tail and head. With ring_size 4, head 2 and tail 3 the count is (2
  // + 4 - 3) % 4 = 3, which equals ring_size - 1. So head stays, the result is ring-full and tail
  // moves to 0. On the next call the count is (2 + 4 - 0) % 4 = 2 and head advances.
  const uint32_t used = (ring.head + ring.ring_size - ring.tail) % ring.ring_size;
  if (used != 0 && used == ring.ring_size - 1) {
    if (status == QUARV_SUCCESS) status = QUARV_ERR_CONTROL_RING_FULL;
  } else {
    ring.head = (ring.head + 1) % ring.ring_size;
    // Wrapping to 0 flips the polarity, so entries from the previous pass are not taken as new.
    if (ring.head == 0) cq->polarity = !cq->polarity;
  }
  ring.tail = (ring.tail + 1) % ring.ring_size;
  // The shadow head is written on every call, whether or not head moved.
  qrdx_write_wqe_word(cq->shadow_area, QRDX_SHADOW_HEAD, ring.head);
  // One slot of the CQP's ring is freed per completion that named a real WQE. The wrap uses the
  // CQP's ring_size, not sq_size.
  if (!bad_index) cqp->tail = (cqp->tail + 1) % cqp->ring_size;
  return status;
}

// A bad record returns silently, since there is no status to report.
void qrdx_ccq_arm(qrdx_cq *cq) {
  if (cq == nullptr || cq->shadow_area == nullptr || !qrdx_dev_valid(cq->dev)) return;
  uint64_t word = 0;
  qrdx_read_wqe_word(cq->shadow_area, QRDX_SHADOW_ARM, &word);
  // The 2-bit arm sequence increments and wraps, so 3 becomes 0.
  const uint64_t sequence = (Bits(word, QRDX_ARM_SEQ_SHIFT, QRDX_ARM_SEQ_MASK) + 1) & QRDX_ARM_SEQ_MASK;
  // Bit 14 and every bit above 15 are cleared, then the arm bit and the new sequence are set. A
  // sequence of 1 gives keep | 0x4000 | 2 << 16.
  word = (word & QRDX_ARM_KEEP_MASK) | QRDX_ARM_BIT | sequence << QRDX_ARM_SEQ_SHIFT;
  qrdx_write_wqe_word(cq->shadow_area, QRDX_SHADOW_ARM, word);
  // qrdx_write_reg is given both a PF and a VF register for the CQ id.
  qrdx_write_reg(cq->dev, QRDX_PF_CQ_ARM, QRDX_VF_CQ_ARM, cq->cq_id);
}

int qrdx_ceq_init(qrdx_ceq *ceq, qrdx_ceq_init_info *info) {
  if (ceq == nullptr) {
    QRDX_FAIL("qrdx_ceq_init", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_ceq_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->dev)) {
    QRDX_FAIL("qrdx_ceq_init", "bad info->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->ceqe_base == nullptr) {
    QRDX_FAIL("qrdx_ceq_init", "bad info->ceqe_base ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->elem_cnt < 1 || info->elem_cnt > QRDX_CEQ_MAX_ELEMENTS) {
    QRDX_FAIL("qrdx_ceq_init", "invalid elem_cnt 0x%x", info->elem_cnt);
    return QUARV_ERR_INVALID_SIZE;
  }
  if (info->ceq_id >= QRDX_MAX_CEQS) {
    QRDX_FAIL("qrdx_ceq_init", "invalid ceq id 0x%x", info->ceq_id);
    return QUARV_ERR_INVALID_CEQ_ID;
  }
  if (info->uses_pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(info->dev)) {
    QRDX_FAIL("qrdx_ceq_init", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  ceq->signature = QRDX_CEQ_SIGNATURE;
  ceq->size = QRDX_CEQ_RECORD_SIZE;
  ceq->ceqe_pa = info->ceqe_pa;
  ceq->dev = info->dev;
  ceq->ceqe_base = info->ceqe_base;
  ceq->ceq_id = info->ceq_id;
  ceq->elem_cnt = info->elem_cnt;
  ceq->uses_pbl = info->uses_pbl;
  // Without a PBL, the list, bits and first index are zeroed, so the commands built later carry no
  // stale PBL data.
  ceq->pbl_list = info->uses_pbl ? info->pbl_list : nullptr;
  ceq->pbl_bits = info->uses_pbl ? info->pbl_bits : 0;
  ceq->first_pm_pbl_idx = info->uses_pbl ? info->first_pm_pbl_idx : 0;
  ceq->hdr_flag60 = info->hdr_flag60;
  ceq->word56_value = info->word56_value;
  ceq->head = 0;
  ceq->tail = 0;
  ceq->ring_size = info->elem_cnt;
  ceq->polarity = 1;
  info->dev->ceq[info->ceq_id] = ceq;
  return QUARV_SUCCESS;
}

namespace {

// A create writes the ring address or PBL index and word 56. A destroy writes only the element
// count and first_pm_pbl_idx, which init leaves at 0 without a PBL. Both put the CEQ id in the low
// header bits.
int CeqCommand(qrdx_ceq *ceq, uint64_t cookie, uint8_t post_now, uint8_t opcode, const char *name) {
  qrdx_cqp *cqp = ceq->dev->cqp;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  const bool create = opcode == QRDX_OP_CREATE_CEQ;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, ceq->elem_cnt);
  if (create) {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, ceq->uses_pbl ? 0 : ceq->ceqe_pa);
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, ceq->uses_pbl ? ceq->first_pm_pbl_idx : 0);
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD56, ceq->word56_value);
  } else {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, ceq->first_pm_pbl_idx);
  }
  qrdx_cqp_finish_wqe(cqp, wqe,
                      ceq->ceq_id | PblHeader(ceq->uses_pbl, ceq->pbl_bits) | Bit(QRDX_HDR_FLAG60, ceq->hdr_flag60),
                      opcode);
  return qrdx_cqp_post_if(cqp, post_now);
}

// Built like CeqCommand, but with no queue id and no flag in the header and no word 56.
int AeqCommand(qrdx_aeq *aeq, uint64_t cookie, uint8_t post_now, uint8_t opcode, const char *name) {
  qrdx_cqp *cqp = aeq->dev->cqp;
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, name, name, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, aeq->elem_cnt);
  if (opcode == QRDX_OP_CREATE_AEQ) {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, aeq->uses_pbl ? 0 : aeq->aeqe_pa);
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, aeq->uses_pbl ? aeq->first_pm_pbl_idx : 0);
  } else {
    qrdx_write_wqe_word(wqe, QRDX_WQE_WORD48, aeq->first_pm_pbl_idx);
  }
  return qrdx_cqp_finish_post(cqp, wqe, PblHeader(aeq->uses_pbl, aeq->pbl_bits), opcode, post_now);
}

}  // namespace

int qrdx_ceq_create(qrdx_ceq *ceq, uint64_t cookie, uint8_t post_now) {
  if (!CeqValid(ceq)) {
    QRDX_FAIL("qrdx_ceq_create", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return CeqCommand(ceq, cookie, post_now, QRDX_OP_CREATE_CEQ, "qrdx_ceq_create");
}

int qrdx_ceq_destroy(qrdx_ceq *ceq, uint64_t cookie, uint8_t post_now) {
  if (!CeqValid(ceq)) {
    QRDX_FAIL("qrdx_ceq_destroy", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return CeqCommand(ceq, cookie, post_now, QRDX_OP_DESTROY_CEQ, "qrdx_ceq_destroy");
}

// Posts immediately and then polls for the create completion, so this returns only once the engine
// has answered or the poll fails.
int qrdx_cceq_create(qrdx_ceq *ceq, uint64_t cookie) {
  if (!CeqValid(ceq)) {
    QRDX_FAIL("qrdx_cceq_create", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  int status = qrdx_ceq_create(ceq, cookie, 1);
  return status != QUARV_SUCCESS ? status : qrdx_cceq_create_done(ceq);
}

int qrdx_cceq_create_done(qrdx_ceq *ceq) {
  if (!CeqValid(ceq)) {
    QRDX_FAIL("qrdx_cceq_create_done", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return qrdx_poll_for_cqp_op_done(ceq->dev->cqp, QRDX_OP_CREATE_CEQ, nullptr);
}

int qrdx_cceq_destroy_done(qrdx_ceq *ceq) {
  if (!CeqValid(ceq)) {
    QRDX_FAIL("qrdx_cceq_destroy_done", "bad ceq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return qrdx_poll_for_cqp_op_done(ceq->dev->cqp, QRDX_OP_DESTROY_CEQ, nullptr);
}

// The entry holds a CQ address written by the engine: only a CQ the device created (or its
// control CQ) is taken, and nothing is read through any other address.
qrdx_cq *qrdx_process_ceq(qrdx_dev *dev, qrdx_ceq *ceq) {
  // Returns nullptr both for an empty queue and for an address that matches no known CQ; in
  // neither case does the tail move.
  if (!CeqValid(ceq) || !qrdx_dev_valid(dev)) return nullptr;
  const uint64_t entry = ceq->ceqe_base[ceq->tail];
  if (ValidBit(entry) != ceq->polarity) return nullptr;
  // The stored address is unshifted by kAddressShift. The control CQ is tried first, then the
  // created CQs in table order, and the first match wins.
  const uint64_t address = (entry & kCeqeAddressMask) << kAddressShift;
  qrdx_cq *cq = dev->ccq != nullptr && address == Address(dev->ccq) ? dev->ccq : nullptr;
  for (qrdx_cq *known : dev->created_cqs)
    if (cq == nullptr && known != nullptr && address == Address(known)) cq = known;
  if (cq == nullptr || cq->signature != QRDX_CQ_SIGNATURE || !qrdx_dev_valid(cq->dev) ||
      !qrdx_cqp_valid(cq->dev->cqp)) {
    QRDX_FAIL("qrdx_process_ceq", "bad cq ptr");
    return nullptr;
  }
  // The entry is consumed only once a CQ is found. The polarity flips when the tail wraps, and the
  // CQ's id is acknowledged through the PF or VF register.
  ceq->tail = (ceq->tail + 1) % ceq->ring_size;
  if (ceq->tail == 0) ceq->polarity = !ceq->polarity;
  qrdx_write_reg(dev, QRDX_PF_CQ_ACK, QRDX_VF_CQ_ACK, cq->cq_id);
  return cq;
}

int qrdx_aeq_init(qrdx_aeq *aeq, qrdx_aeq_init_info *info) {
  if (aeq == nullptr) {
    QRDX_FAIL("qrdx_aeq_init", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_aeq_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->dev)) {
    QRDX_FAIL("qrdx_aeq_init", "bad info->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->aeqe_base == nullptr) {
    QRDX_FAIL("qrdx_aeq_init", "bad info->aeqe_base ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->elem_cnt < 1 || info->elem_cnt > QRDX_AEQ_MAX_ELEMENTS) {
    QRDX_FAIL("qrdx_aeq_init", "invalid elem_cnt 0x%x", info->elem_cnt);
    return QUARV_ERR_INVALID_SIZE;
  }
  if (info->uses_pbl && info->first_pm_pbl_idx >= qrdx_pble_object_count(info->dev)) {
    QRDX_FAIL("qrdx_aeq_init", "Invalid first_pm_pbl_idx 0x%x", info->first_pm_pbl_idx);
    return QUARV_ERR_INVALID_PBLE_INDEX;
  }
  aeq->signature = QRDX_AEQ_SIGNATURE;
  aeq->size = QRDX_AEQ_RECORD_SIZE;
  aeq->polarity = 1;
  aeq->aeqe_pa = info->aeqe_pa;
  aeq->dev = info->dev;
  aeq->aeqe_base = info->aeqe_base;
  aeq->elem_cnt = info->elem_cnt;
  aeq->uses_pbl = info->uses_pbl;
  aeq->pbl_list = info->uses_pbl ? info->pbl_list : nullptr;
  aeq->pbl_bits = info->uses_pbl ? info->pbl_bits : 0;
  aeq->first_pm_pbl_idx = info->uses_pbl ? info->first_pm_pbl_idx : 0;
  aeq->head = 0;
  aeq->tail = 0;
  aeq->ring_size = info->elem_cnt;
  // Replaces any AEQ the device held before.
  info->dev->aeq = aeq;
  return QUARV_SUCCESS;
}

int qrdx_aeq_create(qrdx_aeq *aeq, uint64_t cookie, uint8_t post_now) {
  if (!AeqValid(aeq)) {
    QRDX_FAIL("qrdx_aeq_create", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return AeqCommand(aeq, cookie, post_now, QRDX_OP_CREATE_AEQ, "qrdx_aeq_create");
}

int qrdx_aeq_destroy(qrdx_aeq *aeq, uint64_t cookie, uint8_t post_now) {
  if (!AeqValid(aeq)) {
    QRDX_FAIL("qrdx_aeq_destroy", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return AeqCommand(aeq, cookie, post_now, QRDX_OP_DESTROY_AEQ, "qrdx_aeq_destroy");
}

int qrdx_aeq_create_done(qrdx_aeq *aeq) {
  if (!AeqValid(aeq)) {
    QRDX_FAIL("qrdx_aeq_create_done", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return qrdx_poll_for_cqp_op_done(aeq->dev->cqp, QRDX_OP_CREATE_AEQ, nullptr);
}

int qrdx_aeq_destroy_done(qrdx_aeq *aeq) {
  if (!AeqValid(aeq)) {
    QRDX_FAIL("qrdx_aeq_destroy_done", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  return qrdx_poll_for_cqp_op_done(aeq->dev->cqp, QRDX_OP_DESTROY_AEQ, nullptr);
}

namespace {

// AEQ entry word 8.
constexpr unsigned kAeqeObjectShift = 0, kAeqeWqeShift = 18, kAeqeBit33 = 33, kAeqeEventShift = 34,
                   kAeqeSourceShift = 50, kAeqe54Shift = 54, kAeqe57Shift = 57, kAeqe61Shift = 61;
constexpr uint64_t kAeqeObjectMask = 0x3FFFF, kAeqeWqeMask = 0x3FFF, kAeqeEventMask = 0xFFFF, kAeqeSourceMask = 0xF,
                   kAeqe54Mask = 0x7, kAeqe57Mask = 0xF, kAeqe61Mask = 0x3;
constexpr uint64_t kSourceQp = 1, kSourceCq = 2, kSourceQpWqe = 5, kSourceQp9 = 9, kSourceQp12 = 12;

}  // namespace

// The info word is at offset 8 and the context at offset 0. An entry is consumed whatever its
// source.
int qrdx_get_next_aeqe(qrdx_aeq *aeq, qrdx_aeqe_info *info) {
  if (!AeqValid(aeq) || info == nullptr) {
    QRDX_FAIL("qrdx_get_next_aeqe", "bad aeq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  const uint8_t *entry = static_cast<const uint8_t *>(aeq->aeqe_base) + uint64_t{QRDX_AEQE_BYTES} * aeq->tail;
  uint64_t context = 0, word = 0;
  qrdx_read_wqe_word(entry, QRDX_AEQE_WORD_INFO, &word);
  if (ValidBit(word) != aeq->polarity) return QUARV_ERR_QUEUE_EMPTY;
  qrdx_read_wqe_word(entry, 0, &context);
  // These fields are written for every valid entry. The per-source flags, wqe_index and context
  // are written only for a source listed in kSources.
  info->object_id = static_cast<uint32_t>(Bits(word, kAeqeObjectShift, kAeqeObjectMask));
  info->event_id = static_cast<uint16_t>(Bits(word, kAeqeEventShift, kAeqeEventMask));
  info->bits_57_60 = static_cast<uint8_t>(Bits(word, kAeqe57Shift, kAeqe57Mask));
  info->bits_54_56 = static_cast<uint8_t>(Bits(word, kAeqe54Shift, kAeqe54Mask));
  info->bits_61_62 = static_cast<uint8_t>(Bits(word, kAeqe61Shift, kAeqe61Mask));
  info->bit_33 = static_cast<uint8_t>(Bits(word, kAeqeBit33, 1));
  const uint16_t wqe_index = static_cast<uint16_t>(Bits(word, kAeqeWqeShift, kAeqeWqeMask));
  // Which flags an entry sets, by its source.
  struct SourceRow {
    uint64_t source;
    uint8_t is_qp, is_cq, from_5, from_9, from_12;
    bool wqe_index_from_entry, wqe_index_zero;
  };
  static constexpr SourceRow kSources[] = {
      {kSourceQp, 1, 0, 0, 0, 0, true, false},  {kSourceCq, 0, 1, 0, 0, 0, false, false},
      {kSourceQpWqe, 1, 0, 1, 0, 0, true, false}, {kSourceQp9, 1, 0, 0, 1, 0, false, true},
      {kSourceQp12, 1, 0, 0, 0, 1, false, true},
  };
  // Sources 1 and 5 take wqe_index from bits 18 to 31, sources 9 and 12 set it to 0, and source 2
  // leaves it alone. For any other source the flags, wqe_index and context keep the caller's
  // values.
  const uint64_t source = Bits(word, kAeqeSourceShift, kAeqeSourceMask);
  for (const SourceRow &row : kSources) {
    if (row.source != source) continue;
    info->is_qp = row.is_qp;
    info->is_cq = row.is_cq;
    info->from_source_5 = row.from_5;
    info->from_source_9 = row.from_9;
    info->from_source_12 = row.from_12;
    if (row.wqe_index_from_entry) info->wqe_index = wqe_index;
    if (row.wqe_index_zero) info->wqe_index = 0;
    info->context = context;
  }
  // Wrapping to 0 flips the AEQ polarity, as in the other readers.
  aeq->tail = (aeq->tail + 1) % aeq->ring_size;
  if (aeq->tail == 0) aeq->polarity = !aeq->polarity;
  return QUARV_SUCCESS;
}

// Returns up to QRDX_AEQ_MAX_REPOST consumed entries to the engine through the PF or VF alloc
// register. A count of 0 is accepted and written.
int qrdx_repost_aeq_entries(qrdx_dev *dev, uint32_t count) {
  if (!qrdx_dev_valid(dev)) {
    QRDX_FAIL("qrdx_repost_aeq_entries", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (count > QRDX_AEQ_MAX_REPOST) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_repost_aeq_entries:count 0x%x is > MAX\n", "qrdx_repost_aeq_entries",
                  count);
    return QUARV_ERR_INVALID_SIZE;
  }
  qrdx_write_reg(dev, QRDX_PF_AEQ_ALLOC, QRDX_VF_AEQ_ALLOC, count);
  return QUARV_SUCCESS;
}
