// The control QP: its record, creation and destruction through the context registers, the send
// ring with its valid-bit polarity, the doorbell, and the wait for a command's completion.
#include "controller/qrdx/qrdx_cqp.h"

#include <atomic>
#include <cstring>

#include "controller/qrdx/qrdx_ccq.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The 64-bit context address reaches the engine as two 32-bit register writes: the bits from 32 up
// through the high register, the masked low half through the low one.
constexpr uint32_t kLow32 = 0xFFFFFFFFu;
constexpr unsigned kHighShift = 32;

// Zero is refused outright; for any other value, clearing the lowest set bit leaves zero only when
// one bit was set, so 64 & 63 is 0 but 48 & 47 is 32.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Up to QRDX_CQP_POLLS rounds of (wait, read the done register) until it is non-zero (want_set)
// or zero.
bool WaitForDone(qrdx_cqp *cqp, bool want_set) {
  // The delay comes before each read, so a register already in the wanted state still costs one
  // interval; with no match after the last read the caller reports a timeout.
  for (uint32_t poll = 0; poll < QRDX_CQP_POLLS; ++poll) {
    AdlOsDelayMicroseconds(QRDX_CQP_POLL_US);
    const uint32_t done = qrdx_read_reg(cqp->dev, QRDX_PF_CQP_DONE, QRDX_VF_CQP_DONE);
    if ((done != 0) == want_set) return true;
  }
  return false;
}

}  // namespace

// The checks short-circuit, so the device is checked only for a record that already carries the
// signature and a send ring.
bool qrdx_cqp_valid(const qrdx_cqp *cqp) {
  return cqp != nullptr && cqp->signature == QRDX_QP_SIGNATURE && cqp->sq_base != nullptr && qrdx_dev_valid(cqp->dev);
}

// Fills the record and touches no register; the engine learns of the ring only in qrdx_cqp_create.
int qrdx_cqp_init(qrdx_cqp *cqp, qrdx_cqp_init_info *info) {
  if (cqp == nullptr) {
    QRDX_FAIL("qrdx_cqp_init", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_FAIL("qrdx_cqp_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!qrdx_dev_valid(info->dev)) {
    QRDX_FAIL("qrdx_cqp_init", "bad info->dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // A size of 4 or 2048 passes, while 3 or 4096 fails here and leaves the record unwritten.
  if (!IsPowerOfTwo(info->sq_size) || info->sq_size < QRDX_CQP_MIN_SQ_SIZE || info->sq_size > QRDX_CQP_MAX_SQ_SIZE)
    return QUARV_ERR_INVALID_SIZE;
  cqp->signature = QRDX_QP_SIGNATURE;
  cqp->size = QRDX_CQP_RECORD_SIZE;
  cqp->sq_size = info->sq_size;
  cqp->encoded_sq_size = qrdx_encode_ring_size(info->sq_size, 1);
  cqp->sq_pa = info->sq_pa;
  cqp->host_ctx_pa = info->host_ctx_pa;
  cqp->dev = info->dev;
  cqp->sq_base = info->sq;
  cqp->host_ctx = info->host_ctx;
  cqp->cookie_array = info->cookie_array;
  cqp->host_ctx_byte3 = info->host_ctx_byte3;
  cqp->host_ctx_bit0 = info->host_ctx_bit0;
  // qrdx_cqp_get_next_send_wqe flips polarity whenever it hands out slot 0, so WQEs of the first
  // pass carry valid bit 1, the second pass 0, and so on.
  cqp->polarity = 0;
  cqp->head = 0;
  cqp->tail = 0;
  cqp->ring_size = info->sq_size;
  // The device points at this record only once every check has passed, so a refused init leaves
  // dev->cqp as it was.
  info->dev->cqp = cqp;
  return QUARV_SUCCESS;
}

int qrdx_cqp_create(qrdx_cqp *cqp, uint16_t *major_error, uint16_t *minor_error) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_cqp_create", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Word 0 packs bit 0, the encoded ring size as a 4-bit field at bit 8 and the byte at bit 24;
  // bits outside the masks are dropped.
  const uint64_t word0 = (cqp->host_ctx_bit0 & QRDX_HOST_CTX_BIT0_MASK) |
                         uint64_t{cqp->encoded_sq_size & QRDX_HOST_CTX_SQ_SIZE_MASK} << QRDX_HOST_CTX_SQ_SIZE_SHIFT |
                         uint64_t{cqp->host_ctx_byte3} << QRDX_HOST_CTX_BYTE3_SHIFT;
  // Zeroing first makes every context word not written below reach the engine as zero.
  std::memset(cqp->host_ctx, 0, QRDX_HOST_CTX_BYTES);
  qrdx_write_wqe_word(cqp->host_ctx, 0, word0);
  qrdx_write_wqe_word(cqp->host_ctx, QRDX_HOST_CTX_SQ_PA, cqp->sq_pa);
  qrdx_write_wqe_word(cqp->host_ctx, QRDX_HOST_CTX_QUERY_BUF, cqp->dev->fpm_query_buf_pa);
  qrdx_write_wqe_word(cqp->host_ctx, QRDX_HOST_CTX_CQP, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cqp)));
  // The context address goes to the registers only after every context word above is in memory.
  qrdx_write_reg(cqp->dev, QRDX_PF_CQP_CTX_HIGH, QRDX_VF_CQP_CTX_HIGH, static_cast<uint32_t>(cqp->host_ctx_pa >> kHighShift));
  qrdx_write_reg(cqp->dev, QRDX_PF_CQP_CTX_LOW, QRDX_VF_CQP_CTX_LOW, static_cast<uint32_t>(cqp->host_ctx_pa & kLow32));
  if (WaitForDone(cqp, true)) return QUARV_SUCCESS;
  // On timeout the error register is split: the bits from QRDX_ERROR_MAJOR_SHIFT up as major, the
  // masked low bits as minor; either output pointer may be null.
  const uint32_t codes = quarv_read_reg(cqp->dev->hw, QRDX_REG_CQP_ERRORS);
  if (major_error != nullptr) *major_error = static_cast<uint16_t>(codes >> QRDX_ERROR_MAJOR_SHIFT);
  if (minor_error != nullptr) *minor_error = static_cast<uint16_t>(codes & QRDX_ERROR_CODE_MASK);
  QRDX_FAIL("qrdx_cqp_create", "cqp create timeout");
  return QUARV_ERR_TIMEOUT;
}

int qrdx_cqp_post_sq(qrdx_cqp *cqp) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_cqp_post_sq", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // The doorbell carries head, the slot after the last one handed out, so it posts every WQE taken
  // since the last doorbell.
  qrdx_write_reg(cqp->dev, QRDX_PF_CQP_DB, QRDX_VF_CQP_DB, cqp->head);
  return QUARV_SUCCESS;
}

uint64_t *qrdx_cqp_get_next_send_wqe(qrdx_cqp *cqp, uint32_t *index) {
  // No signature check here, but a record never initialised has no ring to hand out.
  if (cqp == nullptr || index == nullptr || cqp->ring_size == 0 || cqp->sq_base == nullptr) return nullptr;
  // At most ring_size - 1 commands are outstanding, so a full ring never looks empty.
  if ((cqp->head + cqp->ring_size - cqp->tail) % cqp->ring_size == cqp->ring_size - 1) {
    // With ring_size 4, head 3 and tail 0 give (3 + 4 - 0) % 4 = 3 used, equal to ring_size - 1,
    // so the fourth slot is refused.
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_cqp_get_next_send_wqe: ring is full head %x tail %x size %x\n",
                  "qrdx_cqp_get_next_send_wqe", cqp->head, cqp->tail, cqp->ring_size);
    return nullptr;
  }
  *index = cqp->head;
  cqp->head = (cqp->head + 1) % cqp->ring_size;
  // The flip happens as slot 0 is handed out, before that WQE gets its header, so
  // qrdx_cqp_finish_wqe stamps the new pass's valid bit.
  if (*index == 0) cqp->polarity = !cqp->polarity;
  return reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(cqp->sq_base) + QRDX_CQP_WQE_BYTES * *index);
}

// The create's register writes repeated with zero; the wait is for the done register to read zero.
int qrdx_cqp_destroy(qrdx_cqp *cqp) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_cqp_destroy", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_write_reg(cqp->dev, QRDX_PF_CQP_CTX_HIGH, QRDX_VF_CQP_CTX_HIGH, 0);
  qrdx_write_reg(cqp->dev, QRDX_PF_CQP_CTX_LOW, QRDX_VF_CQP_CTX_LOW, 0);
  return WaitForDone(cqp, false) ? QUARV_SUCCESS : QUARV_ERR_TIMEOUT;
}

// Only the wait of qrdx_cqp_create; no register is written.
int qrdx_cqp_create_done(qrdx_cqp *cqp) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_cqp_create_done", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (WaitForDone(cqp, true)) return QUARV_SUCCESS;
  QRDX_FAIL("qrdx_cqp_create_done", "timeout");
  return QUARV_ERR_TIMEOUT;
}

int qrdx_cqp_destroy_done(qrdx_cqp *cqp) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_cqp_destroy_done", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (WaitForDone(cqp, false)) return QUARV_SUCCESS;
  QRDX_FAIL("qrdx_cqp_destroy_done", "timeout");
  return QUARV_ERR_TIMEOUT;
}

// A completion of another command is consumed and the wait goes on for this one: answering
// success there would tell the caller its own command finished when it has not.
int qrdx_poll_for_cqp_op_done(qrdx_cqp *cqp, uint8_t op_code, qrdx_ccq_cqe_info *info) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_poll_for_cqp_op_done", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_cq *ccq = cqp->dev->ccq;
  // Each attempt takes at most one completion; an empty CQ costs a delay and a mismatched opcode
  // does not, but both use up an attempt, so other commands' completions can exhaust the budget.
  for (uint32_t attempt = 0; attempt < QRDX_CQP_POLLS; ++attempt) {
    qrdx_ccq_cqe_info completion = {};
    if (qrdx_ccq_get_cqe_info(ccq, &completion) != QUARV_SUCCESS) {
      AdlOsDelayMicroseconds(QRDX_CQP_POLL_US);
      continue;
    }
    int status = QUARV_SUCCESS;
    // An error completion is returned whatever its opcode, and is still copied to info so the
    // caller sees its error codes.
    if (completion.error) {
      QRDX_FAIL("qrdx_poll_for_cqp_op_done", "hw returned cqp error");
      status = QUARV_ERR_CONTROL_COMMAND;
    } else if (completion.opcode != op_code) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE,
                    "%s: qrdx_poll_for_cqp_op_done: opcode mismatch for my op code 0x%x, returned opcode %x\n",
                    "qrdx_poll_for_cqp_op_done", op_code, completion.opcode);
      continue;
    }
    if (info != nullptr) *info = completion;
    return status;
  }
  QRDX_FAIL("qrdx_poll_for_cqp_op_done", "timeout");
  return QUARV_ERR_TIMEOUT;
}

uint64_t *qrdx_cqp_begin_wqe(qrdx_cqp *cqp, uint64_t cookie) {
  uint32_t index = 0;
  uint64_t *wqe = qrdx_cqp_get_next_send_wqe(cqp, &index);
  if (wqe == nullptr) return nullptr;
  // The cookie array is indexed by ring slot, so it must hold at least ring_size entries.
  cqp->cookie_array[index] = cookie;
  std::memset(wqe, 0, QRDX_CQP_WQE_BYTES);
  return wqe;
}

void qrdx_cqp_finish_wqe(qrdx_cqp *cqp, uint64_t *wqe, uint64_t header_bits, uint8_t opcode) {
  // The opcode is masked to six bits, so QRDX_OP_FLUSH_WQES (34) fills bits 32 to 37; the valid
  // bit is the ring's current polarity.
  const uint64_t header = header_bits | uint64_t{opcode & QRDX_WQE_OPCODE_MASK} << QRDX_WQE_OPCODE_SHIFT |
                          uint64_t{cqp->polarity} << QRDX_VALID_BIT_SHIFT;
  // The operands must be in memory before the engine can see a valid header.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  qrdx_write_wqe_word(wqe, QRDX_WQE_HEADER, header);
}

int qrdx_cqp_post_if(qrdx_cqp *cqp, uint8_t post_now) {
  return post_now ? qrdx_cqp_post_sq(cqp) : QUARV_SUCCESS;
}

uint64_t *qrdx_cqp_begin_wqe_or_line(qrdx_cqp *cqp, uint64_t cookie, const char *name, const char *label,
                                     const char *text) {
  uint64_t *wqe = qrdx_cqp_begin_wqe(cqp, cookie);
  // The log line is all the caller gets on a full ring besides the null return.
  if (wqe == nullptr) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: %s\n", name, label, text);
  return wqe;
}

int qrdx_cqp_finish_post(qrdx_cqp *cqp, uint64_t *wqe, uint64_t header_bits, uint8_t opcode, uint8_t post_now) {
  // The header goes first and the doorbell after, so the engine is never told of a WQE whose
  // header is not yet valid.
  qrdx_cqp_finish_wqe(cqp, wqe, header_bits, opcode);
  return qrdx_cqp_post_if(cqp, post_now);
}
