// The user-level completion queue: its ring bookkeeping, the arm, the poll of one completion that
// retires the work request's slots in its QP or SRQ, the hand-back of consumed entries and the
// clean of a QP that goes away. A CQE names its QP (or SRQ shadow record) by an address the
// engine wrote: it is believed only when it is one of the QPs or SRQs bound to this CQ, and its
// WQE index only when it falls inside that ring.
#include "controller/qrdx/qrdx_uk.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"
#include "uefi/cpu.h"

namespace {

constexpr uint64_t kRegisterAlign = ~uint64_t{3};

bool CqValid(const qrdx_cq *cq) {
  return cq != nullptr && cq->signature == QRDX_CQ_SIGNATURE && cq->cq_base != nullptr;
}
uint64_t Bits(uint64_t word, unsigned lsb, uint64_t mask) { return (word >> lsb) & mask; }
uint64_t Address(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t Used(const qrdx_ring &ring) { return (ring.head + ring.size - ring.tail) % ring.size; }
uint32_t Used(const qrdx_cq_ring &ring) { return (ring.head + ring.ring_size - ring.tail) % ring.ring_size; }
// A slot names a work request only while it is handed out and not yet retired.
bool Outstanding(const qrdx_ring &ring, uint32_t slot) {
  return slot < ring.size && (slot + ring.size - ring.tail) % ring.size < Used(ring);
}

uint8_t *Entry(qrdx_cq *cq, uint32_t index) {
  const uint32_t stride = cq->cqe_64byte ? QRDX_CQE_64_BYTES : QRDX_CQE_BYTES;
  return static_cast<uint8_t *>(cq->cq_base) + uint64_t{stride} * index;
}

qrdx_qp *BoundQp(const qrdx_cq *cq, uint64_t address) {
  for (qrdx_qp *qp : cq->bound_qp)
    if (qp != nullptr && Address(qp) == address && qp->signature == QRDX_QP_SIGNATURE) return qp;
  return nullptr;
}

// The SRQ whose shadow array holds a record starting at `address`, and that record's entry.
qrdx_srq *BoundSrq(const qrdx_cq *cq, uint64_t address, uint32_t *entry) {
  for (qrdx_srq *srq : cq->bound_srq) {
    if (srq == nullptr || srq->signature != QRDX_SRQ_SIGNATURE || srq->srq_shadow_wqes == nullptr) continue;
    const uint64_t record = uint64_t{srq->srq_wqe_words} * QRDX_WORD_BYTES;
    const uint64_t array = Address(srq->srq_shadow_wqes);
    if (record == 0 || address < array || (address - array) % record != 0) continue;
    const uint64_t n = (address - array) / record;
    if (n >= srq->rq_size) continue;
    *entry = static_cast<uint32_t>(n);
    return srq;
  }
  return nullptr;
}

#define QRDX_POLL_FAIL(text, ...)                                                                         \
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cq_poll_completion: " text "\n", "qrdx_cq_poll_completion" \
                __VA_OPT__(, ) __VA_ARGS__)

}  // namespace

int qrdx_cq_uk_init(qrdx_cq *cq, qrdx_cq_uk_init_info *info) {
  if (cq == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cq_uk_init: bad cq ptr\n", "qrdx_cq_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cq_uk_init: bad info ptr\n", "qrdx_cq_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->cq_size == 0 || info->cq_size > QRDX_MAX_CQ_SIZE) return QUARV_ERR_INVALID_SIZE;
  cq->signature = QRDX_CQ_SIGNATURE;
  cq->cq_doorbell = info->cq_doorbell;
  cq->cq_base = info->cq_base;
  cq->shadow_area = info->shadow_area;
  cq->cq_size = info->cq_size;
  cq->cq_id = info->cq_id;
  cq->cqe_64byte = info->cqe_64byte;
  cq->cq_ring.head = cq->cq_ring.tail = 0;
  cq->cq_ring.ring_size = info->cq_size;
  cq->polarity = 1;
  cq->uk_ops = &qrdx_cq_uk_ops_table;
  for (qrdx_qp *&qp : cq->bound_qp) qp = nullptr;
  for (qrdx_srq *&srq : cq->bound_srq) srq = nullptr;
  return QUARV_SUCCESS;
}

int qrdx_cq_bind_qp(qrdx_cq *cq, qrdx_qp *qp) {
  if (!CqValid(cq) || qp == nullptr) return QUARV_ERR_BAD_POINTER;
  for (qrdx_qp *bound : cq->bound_qp)
    if (bound == qp) return QUARV_SUCCESS;
  for (qrdx_qp *&slot : cq->bound_qp) {
    if (slot != nullptr) continue;
    slot = qp;
    return QUARV_SUCCESS;
  }
  return QUARV_ERR_NO_MEMORY;
}

int qrdx_cq_bind_srq(qrdx_cq *cq, qrdx_srq *srq) {
  if (!CqValid(cq) || srq == nullptr) return QUARV_ERR_BAD_POINTER;
  for (qrdx_srq *bound : cq->bound_srq)
    if (bound == srq) return QUARV_SUCCESS;
  for (qrdx_srq *&slot : cq->bound_srq) {
    if (slot != nullptr) continue;
    slot = srq;
    return QUARV_SUCCESS;
  }
  return QUARV_ERR_NO_MEMORY;
}

int qrdx_cq_request_notification(qrdx_cq *cq, uint8_t notify_type) {
  if (!CqValid(cq) || cq->shadow_area == nullptr) return QUARV_ERR_BAD_POINTER;
  uint64_t word = 0;
  qrdx_read_wqe_word(cq->shadow_area, QRDX_SHADOW_ARM, &word);
  const uint64_t sequence = (Bits(word, QRDX_ARM_SEQ_SHIFT, QRDX_ARM_SEQ_MASK) + 1) & QRDX_ARM_SEQ_MASK;
  const uint64_t notify = notify_type == 1 ? 1 : Bits(word, QRDX_ARM_NOTIFY_BIT, 1);
  word = (word & QRDX_ARM_SELECTOR_MASK) | QRDX_ARM_BIT | notify << QRDX_ARM_NOTIFY_BIT | sequence << QRDX_ARM_SEQ_SHIFT;
  qrdx_write_wqe_word(cq->shadow_area, QRDX_SHADOW_ARM, word);
  if (cq->cq_doorbell != 0) CpuWritePhysical32(cq->cq_doorbell & kRegisterAlign, cq->cq_id);
  return QUARV_SUCCESS;
}

int qrdx_cq_poll_completion(qrdx_cq *cq, qrdx_cq_poll_info *info, uint8_t update_tail) {
  if (!CqValid(cq)) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cq_poll_completion: bad info ptr\n", "qrdx_cq_poll_completion");
    return QUARV_ERR_BAD_POINTER;
  }
  uint8_t *cqe = Entry(cq, cq->cq_ring.head);
  uint64_t word3 = 0;
  qrdx_read_wqe_word(cqe, QRDX_UK_HEADER, &word3);
  if (Bits(word3, QRDX_VALID_BIT_SHIFT, 1) != cq->polarity) return QUARV_ERR_QUEUE_EMPTY;

  *info = {};
  info->error = static_cast<uint8_t>(Bits(word3, QRDX_CQE_ERROR, 1));
  info->flag51 = static_cast<uint8_t>(Bits(word3, QRDX_CQE_FLAG51, 1));
  if (info->error) {
    info->comp_status = 1;
    info->major_err = static_cast<uint16_t>(Bits(word3, QRDX_CQE_MAJOR_SHIFT, QRDX_CQE_MINOR_MASK));
    info->minor_err = static_cast<uint16_t>(word3 & QRDX_CQE_MINOR_MASK);
  }
  uint64_t word0 = 0, word1 = 0, word2 = 0;
  qrdx_read_wqe_word(cqe, QRDX_UK_WORD0, &word0);
  qrdx_read_wqe_word(cqe, QRDX_UK_WORD2, &word2);
  qrdx_read_wqe_word(cqe, QRDX_UK_WORD1, &word1);
  info->word0_high = static_cast<uint32_t>(word0 >> 32);
  info->is_srq = static_cast<uint8_t>(Bits(word3, QRDX_CQE_SRQ, 1));
  const uint32_t index = static_cast<uint32_t>(Bits(word3, QRDX_CQE_INDEX_SHIFT, QRDX_CQE_INDEX_MASK));
  auto take_receive = [&]() {
    info->op_type = QRDX_UK_OP_RECEIVE;
    info->imm_valid = static_cast<uint8_t>(Bits(word3, QRDX_CQE_IMM_VALID, 1));
    if (info->imm_valid) info->imm_data = static_cast<uint32_t>(word2);
    info->bytes_xfered = static_cast<uint32_t>(word0);
  };

  // What the completion retires is found first and applied only once the entry is known to be
  // taken: a poll refused for a full CQ ring changes nothing, and the next poll reports it again.
  int status = QUARV_SUCCESS;
  qrdx_ring *queue = nullptr;  // the QP ring whose tail moves to new_tail
  uint32_t new_tail = 0;
  qrdx_srq *srq = nullptr;  // the SRQ whose entry srq_entry is retired
  uint32_t srq_entry = 0;
  qrdx_qp *qp = nullptr;
  bool send = false;
  if (!info->is_srq) {
    qp = BoundQp(cq, word1);
    if (qp == nullptr) {
      QRDX_POLL_FAIL("bad qp ptr");
      status = QUARV_ERR_BAD_COMPLETION_QUEUE;
    } else if (Bits(word3, QRDX_CQE_SQ, 1)) {
      send = true;
      if (!Outstanding(qp->sq_ring, index)) {
        QRDX_POLL_FAIL("bad wqe index 0x%x", index);
        status = QUARV_ERR_BAD_COMPLETION_QUEUE;
      } else {
        info->qp = qp;
        info->wr_id = qp->sq_wrid[index];
        info->op_type = static_cast<uint8_t>(Bits(word3, QRDX_CQE_OP_SHIFT, QRDX_CQE_OP_MASK));
        uint64_t header = 0;
        qrdx_read_wqe_word(static_cast<uint8_t *>(qp->sq_base) + uint64_t{QRDX_QP_SLOT_BYTES} * index, QRDX_UK_HEADER,
                           &header);
        // Everything up to and including the completed WQE's last slot is retired.
        new_tail = (index + qrdx_sq_wqe_slots(header)) % qp->sq_ring.size;
        queue = &qp->sq_ring;
      }
    } else {
      const uint32_t entry = qp->rq_wqe_words != 0 ? index * QRDX_RQ_UNIT_WORDS / qp->rq_wqe_words : 0;
      if (qp->rq_wqe_words == 0 || entry >= qp->rq_size || !Outstanding(qp->rq_ring, entry)) {
        QRDX_POLL_FAIL("bad wqe index 0x%x", index);
        status = QUARV_ERR_BAD_COMPLETION_QUEUE;
      } else {
        info->qp = qp;
        info->wr_id = qp->rq_wrid[entry];
        take_receive();
        new_tail = (entry + 1) % qp->rq_size;
        queue = &qp->rq_ring;
      }
    }
  } else if (word1 == 0) {
    QRDX_POLL_FAIL("bad sw_wqe ptr");
    status = QUARV_ERR_BAD_COMPLETION_QUEUE;
  } else {
    srq = BoundSrq(cq, word1, &srq_entry);
    uint64_t owner = 0;
    if (srq != nullptr) qrdx_read_wqe_word(reinterpret_cast<const void *>(static_cast<uintptr_t>(word1)), QRDX_UK_WORD2, &owner);
    if (srq == nullptr || owner != Address(srq) || srq->srq_in_use[srq_entry] == 0) {
      QRDX_POLL_FAIL("bad srq ptr");
      status = QUARV_ERR_BAD_COMPLETION_QUEUE;
      srq = nullptr;
    } else {
      info->wr_id = srq->srq_wrid[srq_entry];
      take_receive();
    }
  }

  // An error completion stands for every work request still outstanding on its QP ring: it is
  // reported again for the next one, and consumed with the last. An SRQ's error completion is
  // consumed at once: the SRQ's other entries wait for other QPs' receives, and the entry names
  // the one shadow record it retired, so it could not name another.
  const bool flush = status == QUARV_SUCCESS && info->comp_status == 1 && queue != nullptr &&
                     (queue->head + queue->size - new_tail) % queue->size != 0;
  // A ring holding nothing outstanding is never full: a CQ of one entry would otherwise never
  // move past its first completion.
  qrdx_cq_ring &ring = cq->cq_ring;
  const uint32_t used = Used(ring);
  if (!flush && used != 0 && used == ring.ring_size - 1) return QUARV_ERR_CONTROL_RING_FULL;

  if (queue != nullptr) queue->tail = new_tail;
  if (srq != nullptr) {
    srq->srq_in_use[srq_entry] = 0;
    srq->srq_ring.tail = (srq->srq_ring.tail + 1) % srq->srq_ring.size;
  }
  if (flush) {
    // The receive index counts 32-byte units, the ring's tail whole WQEs.
    const uint64_t next = send ? queue->tail : uint64_t{queue->tail} * qp->rq_wqe_words / QRDX_RQ_UNIT_WORDS;
    word3 = (word3 & ~(QRDX_CQE_INDEX_MASK << QRDX_CQE_INDEX_SHIFT)) | (next & QRDX_CQE_INDEX_MASK) << QRDX_CQE_INDEX_SHIFT;
    qrdx_write_wqe_word(cqe, QRDX_UK_HEADER, word3);
    return QUARV_SUCCESS;
  }
  ring.head = (ring.head + 1) % ring.ring_size;
  if (ring.head == 0) cq->polarity = !cq->polarity;
  if (update_tail) {
    ring.tail = (ring.tail + 1) % ring.ring_size;
    if (cq->shadow_area != nullptr) qrdx_write_wqe_word(cq->shadow_area, QRDX_SHADOW_HEAD, ring.head);
  }
  return status;
}

int qrdx_cq_post_entries(qrdx_cq *cq, uint8_t count) {
  if (!CqValid(cq)) return QUARV_ERR_BAD_POINTER;
  cq->cq_ring.tail = (cq->cq_ring.tail + count) % cq->cq_ring.ring_size;
  if (cq->shadow_area != nullptr) qrdx_write_wqe_word(cq->shadow_area, QRDX_SHADOW_HEAD, cq->cq_ring.head);
  return QUARV_SUCCESS;
}

// The walk stops at the first entry of an older pass; it never goes round more than once.
int qrdx_cq_clean_qp(qrdx_qp *qp, qrdx_cq *cq) {
  if (!CqValid(cq) || qp == nullptr) return QUARV_ERR_BAD_POINTER;
  uint32_t index = cq->cq_ring.head;
  uint8_t expected = cq->polarity;
  for (uint32_t n = 0; n < cq->cq_ring.ring_size; ++n) {
    uint8_t *cqe = Entry(cq, index);
    uint64_t word3 = 0, context = 0;
    qrdx_read_wqe_word(cqe, QRDX_UK_HEADER, &word3);
    if (Bits(word3, QRDX_VALID_BIT_SHIFT, 1) != expected) break;
    qrdx_read_wqe_word(cqe, QRDX_UK_WORD1, &context);
    if (context == Address(qp)) qrdx_write_wqe_word(cqe, QRDX_UK_WORD1, 0);
    if (++index == cq->cq_ring.ring_size) {
      index = 0;
      expected = !expected;
    }
  }
  for (qrdx_qp *&bound : cq->bound_qp)
    if (bound == qp) bound = nullptr;
  return QUARV_SUCCESS;
}

const qrdx_cq_uk_ops qrdx_cq_uk_ops_table = {qrdx_cq_request_notification, qrdx_cq_poll_completion,
                                             qrdx_cq_post_entries, qrdx_cq_clean_qp};
