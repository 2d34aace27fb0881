// The user-level queue pair and shared receive queue: ring bookkeeping, WQE sizes, slots handed
// out with the valid-bit polarity, every send-side and receive WQE in the engine's layout, the
// push page and the doorbells.
#include <atomic>
#include <cstring>

#include "controller/qrdx/qrdx_uk.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"
#include "uefi/cpu.h"

namespace {

// Builds work queue entries in ring memory for a queue pair and a shared receive queue, and tells
// the engine about them. The init routines size the send ring in 32-byte slots and the receive
// rings in whole entries, from a power-of-two entry count and the fragment limit. Each post
// routine validates its input and reserves space, either through qrdx_qp_get_next_send_wqe or by
// moving a receive ring's head. It then writes the body words and writes the header last, with the
// current valid-bit polarity, which flips whenever a WQE starts at slot 0. Send posts then ring
// the SQ doorbell through qrdx_qp_post_wr, copy a short inline WQE to the push page and ring the
// push doorbell, or leave the doorbell to a later call. The two tables at the end expose the
// routines, and the init routines must run first because each post checks the signature they
// write.
constexpr uint64_t kRegisterAlign = ~uint64_t{3};

// A QP counts as usable only once qrdx_qp_uk_init has stamped its signature, so every QP entry
// point rejects both a null and an uninitialized structure through this test.
bool QpValid(const qrdx_qp *qp) { return qp != nullptr && qp->signature == QRDX_QP_SIGNATURE; }
bool SrqValid(const qrdx_srq *srq) {
  // Besides the signature, an SRQ post needs all four arrays it writes: the ring, the cookie
  // array, the shadow records and the in-use flags.
  return srq != nullptr && srq->signature == QRDX_SRQ_SIGNATURE && srq->srq_base != nullptr &&
         srq->srq_wrid != nullptr && srq->srq_shadow_wqes != nullptr && srq->srq_in_use != nullptr;
}
// Zero is excluded, so a ring count of 0 never passes the init checks.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
// Any nonzero input sets exactly one bit, so callers may pass counts or masks as booleans; e.g.
// Flag(3, 7) gives 8.
uint64_t Flag(unsigned position, uint64_t value) { return uint64_t{value != 0} << position; }
// The value is masked before it is shifted, so an oversized input cannot spill into neighbouring
// fields; e.g. Field(0x13, 0xF, 4) gives 0x30.
uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }

// The WQE shift of a maximum fragment count: 0 or 1 fragments 32 bytes, 2 or 3 64, 4 to 7 128.
uint8_t WqeShift(uint8_t max_frags) {
  // Every count above 3 maps to shift 2; the callers' checks against QRDX_MAX_FRAG_COUNT decide
  // which counts are accepted at all.
  if (max_frags <= 1) return 0;
  if (max_frags <= 3) return 1;
  return 2;
}

// Only FreeSlots calls this, after ruling out size 0. E.g. size 8, head 2, tail 6 gives (2 + 8 -
// 6) % 8 = 4 used, and FreeSlots then gives 8 - 1 - 4 = 3.
uint32_t Used(const qrdx_ring &ring) { return (ring.head + ring.size - ring.tail) % ring.size; }
// At most size - 1 slots are ever in use, so a full ring never looks empty.
uint32_t FreeSlots(const qrdx_ring &ring) { return ring.size == 0 ? 0 : ring.size - 1 - Used(ring); }

// The header bits every send-side WQE takes from the post information.
uint64_t Fences(const qrdx_post_sq_info *info) {
  // Read fence, local fence and signaled come straight from the post info; qrdx_nop and the push
  // copy in qrdx_imm_send build their own flag sets instead.
  return Flag(QRDX_UKH_READ_FENCE, info->read_fence) | Flag(QRDX_UKH_LOCAL_FENCE, info->local_fence) |
         Flag(QRDX_UKH_SIGNALED, info->signaled);
}
uint64_t Opcode(uint32_t opcode) { return Field(opcode, QRDX_UKH_OPCODE_MASK, QRDX_UKH_OPCODE_SHIFT); }
// Only bit 0 of the polarity is used; callers pass swqe_polarity, rwqe_polarity or srq_polarity as
// read after the slot was taken.
uint64_t Valid(uint8_t polarity) { return uint64_t{polarity & 1u} << QRDX_VALID_BIT_SHIFT; }
uint64_t ExtraFrags(uint32_t count) {
  // The field holds the fragments beyond the first, so 0 and 1 fragments both encode as 0 and 3
  // fragments as 2; qrdx_sq_wqe_slots adds the 1 back.
  return Field(count == 0 ? 0 : count - 1, QRDX_UKH_FRAGS_MASK, QRDX_UKH_FRAGS_SHIFT);
}

// Fragment 0 at bytes 0-15, fragment i at 32 + 16 (i - 1).
void WriteFragments(void *wqe, const qrdx_sge *list, uint32_t count) {
  // With no fragments, fragment 0's two words are zeroed so the slot does not keep an address or
  // length from its previous pass.
  if (count == 0) {
    qrdx_write_wqe_word(wqe, QRDX_UK_WORD0, 0);
    qrdx_write_wqe_word(wqe, QRDX_UK_WORD1, 0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    // E.g. i = 2 lands at 32 + 16 = 48, using the 32-byte fragment area and 16-byte fragments
    // described above, so its words are at 48 and 56.
    const uint32_t at = i == 0 ? 0 : QRDX_UK_FRAG_AREA + QRDX_UK_FRAG_BYTES * (i - 1);
    qrdx_write_wqe_word(wqe, at, list[i].addr);
    // The second word packs the length in its low 32 bits and the stag in its high 32 bits.
    qrdx_write_wqe_word(wqe, at + QRDX_WORD_BYTES, list[i].len | uint64_t{list[i].stag} << 32);
  }
}

// Inline data: bytes 0-15 at WQE bytes 0-15, byte 16 onward at WQE byte 32 onward. The image is
// built whole so that the unused tail of the last word is zero.
uint32_t InlineImage(const void *data, uint32_t len, uint8_t (&image)[QRDX_QP_WQE_MAX_BYTES]) {
  std::memset(image, 0, sizeof(image));
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  const uint32_t first = len < QRDX_UK_INLINE_FIRST ? len : QRDX_UK_INLINE_FIRST;
  std::memcpy(image, bytes, first);
  // Only QRDX_UK_INLINE_FIRST bytes fit below word 2; the remainder jumps past the word-2 and
  // header words to the fragment area.
  if (len > first) std::memcpy(image + QRDX_UK_FRAG_AREA, bytes + first, len - first);
  // The end of the data in the WQE, rounded up to whole words.
  const uint32_t end = len > first ? QRDX_UK_FRAG_AREA + (len - first) : QRDX_UK_INLINE_FIRST;
  // E.g. 20 bytes: 16 go at the start and 4 from byte 32, so end is 36, rounded up to 40 with
  // 8-byte words. With 0 bytes, end is still 16, so words 0 and 1 are written as zeros.
  return (end + QRDX_WORD_BYTES - 1) / QRDX_WORD_BYTES * QRDX_WORD_BYTES;
}
void WriteInline(void *wqe, const void *data, uint32_t len) {
  uint8_t image[QRDX_QP_WQE_MAX_BYTES];
  const uint32_t end = InlineImage(data, len, image);
  for (uint32_t at = 0; at < end; at += QRDX_WORD_BYTES) {
    // Word 2 and the header are skipped even when they fall inside the range, because the caller
    // writes word 2 itself and the header last through WriteHeader.
    if (at == QRDX_UK_WORD2 || at == QRDX_UK_HEADER) continue;
    uint64_t word = 0;
    std::memcpy(&word, image + at, sizeof(word));
    qrdx_write_wqe_word(wqe, at, word);
  }
}

// The header goes last, after every other word is in memory.
void WriteHeader(void *wqe, uint64_t header) {
  // A compiler-level fence: it keeps the compiler from moving the header store ahead of the body
  // stores made before this call.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  qrdx_write_wqe_word(wqe, QRDX_UK_HEADER, header);
}

// The push page is device memory: its words go through the CPU seam, the header last.
void WritePushPage(qrdx_qp *qp, uint32_t index, const void *data, uint32_t len, uint64_t word2, bool with_word2,
                   uint64_t header) {
  uint8_t image[QRDX_QP_WQE_MAX_BYTES];
  const uint32_t end = InlineImage(data, len, image);
  // The index is the WQE's first slot in the SQ, the value TakeSendSlot reported to the caller.
  uint64_t word0 = index;
  // The index goes first; the data laid from byte 0 overwrites what of it the data covers.
  std::memcpy(image, &word0, sizeof(word0));
  std::memcpy(image, data, len < QRDX_UK_INLINE_FIRST ? len : QRDX_UK_INLINE_FIRST);
  // With fewer than 8 data bytes, the rest of word 0 keeps the index's own bytes from offset len
  // onward; with 8 or more, data covers the whole index.
  if (len < sizeof(word0)) std::memcpy(image + len, reinterpret_cast<uint8_t *>(&word0) + len, sizeof(word0) - len);
  for (uint32_t at = 0; at < end; at += QRDX_WORD_BYTES) {
    if (at == QRDX_UK_WORD2 || at == QRDX_UK_HEADER) continue;
    uint64_t word = 0;
    std::memcpy(&word, image + at, sizeof(word));
    CpuWritePhysical64(qp->push_wqe + at, word);
  }
  // Only the UD form passes a word 2; qrdx_imm_send passes false, so the push page's word 2 is not
  // written on that path.
  if (with_word2) CpuWritePhysical64(qp->push_wqe + QRDX_UK_WORD2, word2);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  CpuWritePhysical64(qp->push_wqe + QRDX_UK_HEADER, header);
}

void *RqSlot(qrdx_qp *qp, uint32_t index) {
  // The product is taken in 64 bits; e.g. index 5 with rq_wqe_words 4 lands 5 * 4 *
  // QRDX_WORD_BYTES bytes into the ring.
  return static_cast<uint8_t *>(qp->rq_base) + uint64_t{index} * qp->rq_wqe_words * QRDX_WORD_BYTES;
}

uint64_t FragmentTotal(const qrdx_sge *list, uint32_t count) {
  uint64_t total = 0;
  // Lengths are summed in 64 bits, so the total is compared with QRDX_MAX_RDMA_WRITE_BYTES without
  // wrapping first.
  for (uint32_t i = 0; i < count; ++i) total += list[i].len;
  return total;
}

// Steps shared by the send-side routines once their own checks passed: the slot, the cookie.
void *TakeSendSlot(qrdx_qp *qp, uint32_t wqe_size, uint64_t wr_id, uint32_t *index) {
  uint64_t *wqe = qrdx_qp_get_next_send_wqe(qp, index, wqe_size);
  // The cookie is stored under the WQE's first slot index, so a multi-slot WQE has one cookie
  // entry; nothing is stored when no slot was handed out.
  if (wqe != nullptr) qp->sq_wrid[*index] = wr_id;
  return wqe;
}

void RingIf(qrdx_qp *qp, uint8_t post_sq) {
  // With post_sq zero, the WQE stays in the ring without a doorbell, so a caller can post several
  // WQEs and ring once.
  if (post_sq) qrdx_qp_post_wr(qp);
}

// The routine name is printed twice, as the prefix and inside the text; __VA_OPT__ drops the comma
// when the message has no arguments.
#define QRDX_UK_FAIL(name, text, ...) \
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: " name ": " text "\n", name __VA_OPT__(, ) __VA_ARGS__)

bool QpChecked(const qrdx_qp *qp, const char *name) {
  if (QpValid(qp)) return true;
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad qp ptr\n", name, name);
  return false;
}

// TakeSendSlot with the routine's own line when the ring is full.
void *SendSlot(qrdx_qp *qp, uint32_t wqe_size, uint64_t wr_id, uint32_t *index, const char *name) {
  // Used by the routines whose only full-ring line is "sq is full"; qrdx_rdma_read and UdInline
  // print their own lines.
  void *wqe = TakeSendSlot(qp, wqe_size, wr_id, index);
  if (wqe == nullptr) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: sq is full\n", name, name);
  return wqe;
}

// How a send-side post ends: the header with the ring's pass as valid bit, then the doorbell.
int FinishSend(qrdx_qp *qp, void *wqe, uint64_t header, uint8_t post_sq) {
  // The polarity is read after the slot was taken, so a WQE starting at slot 0 already carries the
  // flipped pass.
  WriteHeader(wqe, header | Valid(qp->swqe_polarity));
  RingIf(qp, post_sq);
  // The result is always success: every check and the slot reservation have passed before this is
  // called.
  return QUARV_SUCCESS;
}

}  // namespace

int qrdx_fragcnt_to_wqesize(uint8_t frag_cnt, uint32_t *wqe_size) {
  // A count of zero is accepted and sized like one fragment, at the 32-byte minimum.
  if (frag_cnt > QRDX_MAX_FRAG_COUNT) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_fragcnt_to_wqesize: invalid frag count 0x%x\n",
                  "qrdx_fragcnt_to_wqesize", frag_cnt);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  *wqe_size = QRDX_QP_WQE_MIN_BYTES << WqeShift(frag_cnt);
  return QUARV_SUCCESS;
}

int qrdx_imm_data_size_to_wqesize(uint32_t data_size, uint32_t *wqe_size) {
  if (data_size > QRDX_MAX_INLINE_BYTES) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_imm_data_size_to_wqesize: invalid imm data size 0x%x\n",
                  "qrdx_imm_data_size_to_wqesize", data_size);
    return QUARV_ERR_INVALID_IMMEDIATE_SIZE;
  }
  // The thresholds follow the inline layout: a 32-byte WQE holds 16 data bytes below word 2, and a
  // 64-byte one adds 32 more from byte 32, for 48; anything longer takes 128 bytes.
  if (data_size <= 16) *wqe_size = 32;
  else if (data_size <= 48) *wqe_size = 64;
  else *wqe_size = 128;
  return QUARV_SUCCESS;
}

uint32_t qrdx_sq_wqe_slots(uint64_t header) {
  uint32_t bytes = QRDX_QP_WQE_MIN_BYTES;
  // Inline WQEs are sized from the length field and the others from the fragment field. The status
  // is ignored because a rejected length leaves bytes at its 32-byte minimum.
  if ((header >> QRDX_UKH_INLINE) & 1) {
    (void)qrdx_imm_data_size_to_wqesize(
        static_cast<uint32_t>((header >> QRDX_UKH_INLINE_LEN_SHIFT) & QRDX_UKH_INLINE_LEN_MASK), &bytes);
  } else {
    // The field stores count - 1, so 1 is added back: a field of 2 means 3 fragments, shift 1, 64
    // bytes and 2 slots.
    bytes = QRDX_QP_WQE_MIN_BYTES << WqeShift(static_cast<uint8_t>(((header >> QRDX_UKH_FRAGS_SHIFT) & QRDX_UKH_FRAGS_MASK) + 1));
  }
  return bytes / QRDX_QP_SLOT_BYTES;
}

int qrdx_qp_uk_init(qrdx_qp *qp, qrdx_qp_uk_init_info *info) {
  if (qp == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_uk_init: bad qp ptr\n", "qrdx_qp_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_uk_init: bad info ptr\n", "qrdx_qp_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  // Every check runs before any field is written, so a failed init leaves the QP as it was.
  if (info->max_sq_frag_cnt > QRDX_MAX_FRAG_COUNT) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_uk_init: sq frag count 0x%x more than max 0x%x\n",
                  "qrdx_qp_uk_init", info->max_sq_frag_cnt, QRDX_MAX_FRAG_COUNT);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  if (info->max_rq_frag_cnt > QRDX_MAX_FRAG_COUNT) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_qp_uk_init: rq frag count 0x%x more than max 0x%x\n",
                  "qrdx_qp_uk_init", info->max_rq_frag_cnt, QRDX_MAX_FRAG_COUNT);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  const uint8_t sq_shift = WqeShift(info->max_sq_frag_cnt);
  const uint8_t rq_shift = WqeShift(info->max_rq_frag_cnt);
  // Counts are entries, and the WQE shift turns them into 32-byte slots; e.g. sq_size 256 with 5
  // fragments gives 256 << 2 = 1024 slots, which must not exceed QRDX_MAX_RING_SLOTS.
  auto size_ok = [](uint32_t count, uint8_t shift) {
    return IsPowerOfTwo(count) && count >= QRDX_MIN_RING_WQES && (uint64_t{count} << shift) <= QRDX_MAX_RING_SLOTS;
  };
  // A QP that receives through an SRQ has no receive ring of its own to size.
  if (!size_ok(info->sq_size, sq_shift) || (!qp->uses_srq && !size_ok(info->rq_size, rq_shift)))
    return QUARV_ERR_INVALID_SIZE;

  qp->sq_base = info->sq_base;
  qp->rq_base = info->rq_base;
  qp->wqe_alloc_reg = info->wqe_alloc_reg;
  qp->qp_shadow_area = info->qp_shadow_area;
  qp->sq_wrid = info->sq_wrid;
  qp->rq_wrid = info->rq_wrid;
  qp->push_db = info->push_db;
  qp->push_wqe = info->push_wqe;
  qp->qp_id = info->qp_id;
  qp->sq_size = info->sq_size;
  qp->max_sq_frag_cnt = info->max_sq_frag_cnt;
  qp->caller_value_a = info->caller_value_a;
  qp->caller_value_b = info->caller_value_b;
  // The SQ ring size is counted in 32-byte slots, enough for sq_size WQEs of the largest size this
  // fragment limit allows.
  qp->sq_ring.size = info->sq_size << sq_shift;
  // Reserving slot 0 starts head and tail at 1 with polarity 1. Without reserving, the first post
  // at slot 0 flips 0 to 1, so in both cases the first pass is written with valid bit 1.
  if (info->reserve_first_sq_wqe) {
    qp->sq_ring.head = qp->sq_ring.tail = 1;
    qp->swqe_polarity = 1;
  } else {
    qp->sq_ring.head = qp->sq_ring.tail = 0;
    qp->swqe_polarity = 0;
  }
  // The receive pass starts at 0 and flips to 1 on the first receive, which lands at index 0.
  qp->rwqe_polarity = 0;
  // uses_srq must be set by the caller before this call, since it is read both in the size check
  // and here.
  if (qp->uses_srq) {
    qp->rq_size = 0;
    qp->rq_wqe_size_code = 0;
    qp->rq_wqe_words = 0;
  } else {
    qp->rq_size = info->rq_size;
    qp->rq_ring.head = qp->rq_ring.tail = 0;
    // The RQ ring counts whole entries of rq_wqe_words words each, not 32-byte slots as the SQ
    // ring does.
    qp->rq_ring.size = info->rq_size;
    qp->max_rq_frag_cnt = info->max_rq_frag_cnt;
    qp->rq_wqe_size_code = rq_shift;
    qp->rq_wqe_words = static_cast<uint8_t>(QRDX_RQ_UNIT_WORDS << rq_shift);
  }
  qp->uk_ops = &qrdx_qp_uk_ops_table;
  // The signature is written last, so QpValid rejects the QP until every field above is in place.
  qp->signature = QRDX_QP_SIGNATURE;
  return QUARV_SUCCESS;
}

int qrdx_srq_uk_init(qrdx_srq *srq, qrdx_srq_uk_init_info *info) {
  if (srq == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_srq_uk_init: bad srq ptr\n", "qrdx_srq_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_srq_uk_init: bad info ptr\n", "qrdx_srq_uk_init");
    return QUARV_ERR_BAD_POINTER;
  }
  const uint8_t shift = WqeShift(info->max_srq_frag_cnt);
  // The same sizing rules as the QP rings apply: a power of two, at least QRDX_MIN_RING_WQES, and
  // within QRDX_MAX_RING_SLOTS once shifted to slots.
  if (!IsPowerOfTwo(info->rq_size) || info->rq_size < QRDX_MIN_RING_WQES ||
      (uint64_t{info->rq_size} << shift) > QRDX_MAX_RING_SLOTS)
    return QUARV_ERR_INVALID_SIZE;
  if (info->max_srq_frag_cnt > QRDX_MAX_FRAG_COUNT) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_srq_uk_init: rq frag count 0x%x more than max 0x%x\n",
                  "qrdx_srq_uk_init", info->max_srq_frag_cnt, QRDX_MAX_FRAG_COUNT);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  // The SRQ is stamped before its fields are filled; SrqValid also requires the four array
  // pointers set on the next lines.
  srq->signature = QRDX_SRQ_SIGNATURE;
  srq->srq_base = info->srq_base;
  srq->srq_wrid = info->srq_wrid;
  srq->srq_shadow_wqes = info->srq_shadow_wqes;
  srq->srq_in_use = info->srq_in_use;
  srq->srq_ring.head = srq->srq_ring.tail = 0;
  srq->srq_ring.size = info->rq_size;
  srq->rq_size = info->rq_size;
  srq->max_srq_frag_cnt = info->max_srq_frag_cnt;
  srq->srq_wqe_size_code = shift;
  srq->srq_wqe_words = static_cast<uint8_t>(QRDX_RQ_UNIT_WORDS << shift);
  srq->srq_polarity = 0;
  srq->search_start = 0;
  return QUARV_SUCCESS;
}

int qrdx_uda_uk_ops_init(qrdx_qp *qp) {
  if (qp == nullptr) return QUARV_ERR_BAD_POINTER;
  // qrdx_qp_uk_init does not set this table, so a QP that needs the UD routines needs this call as
  // well.
  qp->uda_uk_ops = &qrdx_uda_uk_ops_table;
  return QUARV_SUCCESS;
}

// A WQE of n 32-byte slots starts at a slot that is a multiple of n, NOPs filling the gap, and
// moves the head by n: the next WQE starts after its last slot. Nothing is handed out unless
// the padding and the WQE both fit.
uint64_t *qrdx_qp_get_next_send_wqe(qrdx_qp *qp, uint32_t *index, uint32_t wqe_size) {
  qrdx_ring &ring = qp->sq_ring;
  const uint32_t slots = wqe_size / QRDX_QP_SLOT_BYTES;
  // Null is returned for a WQE smaller than a slot or a zero-size ring, and callers treat null as
  // a full ring.
  if (slots == 0 || ring.size == 0) return nullptr;
  // E.g. a 4-slot WQE with head at 6 gives (4 - 6 % 4) % 4 = 2 NOPs and places the WQE at slot 8;
  // with head already at 8, the padding is 0.
  const uint32_t padding = (slots - ring.head % slots) % slots;
  // Padding and WQE are checked together before any NOP is posted, so the ring is never left
  // padded without the WQE that needed the padding.
  if (FreeSlots(ring) < padding + slots) return nullptr;
  // Each qrdx_nop comes back here for one slot, advances head by one, stores cookie 0, and flips
  // the polarity if it lands on slot 0. These NOPs ring no doorbell.
  for (uint32_t n = 0; n < padding; ++n) (void)qrdx_nop(qp, 0, 0, 0);
  *index = ring.head;
  ring.head = (ring.head + slots) % ring.size;
  // The pass flips only when a WQE starts at slot 0, so every WQE in one trip around the ring
  // carries one valid bit and the next trip carries the other.
  if (*index == 0) qp->swqe_polarity = !qp->swqe_polarity;
  return reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(qp->sq_base) + uint64_t{QRDX_QP_SLOT_BYTES} * *index);
}

// The engine reports in the shadow area where it is in the SQ; while it has not caught up with
// what completions retired, it is still busy and takes the new WQEs without a doorbell.
void qrdx_qp_post_wr(qrdx_qp *qp) {
  // A QP with no shadow area or no doorbell register returns without writing anything.
  if (qp == nullptr || qp->qp_shadow_area == nullptr || qp->wqe_alloc_reg == 0) return;
  uint64_t position = 0;
  qrdx_read_wqe_word(qp->qp_shadow_area, 0, &position);
  // Clearing the low two bits aligns the register address for the 32-bit write, e.g. 0x1003
  // becomes 0x1000; the value written is the QP id.
  if ((position & QRDX_QP_SHADOW_SQ_MASK) == qp->sq_ring.tail) CpuWritePhysical32(qp->wqe_alloc_reg & kRegisterAlign, qp->qp_id);
}

void qrdx_qp_ring_push_db(qrdx_qp *qp) {
  if (qp == nullptr || qp->push_db == 0) return;
  // The push doorbell takes the QP id with the same two-bit alignment as the SQ doorbell.
  CpuWritePhysical32(qp->push_db & kRegisterAlign, qp->qp_id);
}

int qrdx_rdma_write(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_rdma_write")) return QUARV_ERR_BAD_POINTER;
  const qrdx_rdma_write_info *op = info != nullptr ? &info->op.rdma_write : nullptr;
  // An empty list may come with a null sg_list; it produces a minimum-size WQE with fragment 0
  // zeroed.
  if (op == nullptr || (op->num_sges != 0 && op->sg_list == nullptr)) {
    QRDX_UK_FAIL("qrdx_rdma_write", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (op->num_sges > qp->max_sq_frag_cnt) {
    QRDX_UK_FAIL("qrdx_rdma_write", "invalid frag count 0x%x", op->num_sges);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  const uint64_t total = FragmentTotal(op->sg_list, op->num_sges);
  // The total is checked before a slot is taken, so a rejected write leaves the ring and the
  // cookie array untouched.
  if (total > QRDX_MAX_RDMA_WRITE_BYTES) {
    QRDX_UK_FAIL("qrdx_rdma_write", "invalid message size 0x%x", static_cast<uint32_t>(total));
    return QUARV_ERR_INVALID_MESSAGE_SIZE;
  }
  uint32_t size = 0, index = 0;
  int status = qrdx_fragcnt_to_wqesize(op->num_sges, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = SendSlot(qp, size, info->wr_id, &index, "qrdx_rdma_write");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  WriteFragments(wqe, op->sg_list, op->num_sges);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, op->rem_addr.addr);
  // The remote stag sits in the header's low bits beside the opcode, while the remote address went
  // into word 2.
  return FinishSend(qp, wqe, op->rem_addr.stag | Opcode(QRDX_UK_OP_RDMA_WRITE) | ExtraFrags(op->num_sges) | Fences(info),
                    post_sq);
}

int qrdx_rdma_read(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t inv_stag, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_rdma_read")) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr) {
    QRDX_UK_FAIL("qrdx_rdma_read", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  const qrdx_rdma_read_info &op = info->op.rdma_read;
  uint32_t index = 0;
  // A read always takes one minimum-size WQE: one local fragment, with the remote address in word
  // 2.
  void *wqe = TakeSendSlot(qp, QRDX_QP_WQE_MIN_BYTES, info->wr_id, &index);
  if (wqe == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_rdma_read: sq is full sq tail 0x%x head 0x%x\n",
                  "qrdx_rdma_read", qp->sq_ring.tail, qp->sq_ring.head);
    return QUARV_ERR_QP_RING_FULL;
  }
  WriteFragments(wqe, &op.lo_addr, 1);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, op.rem_addr.addr);
  // inv_stag selects the read-with-invalidate opcode instead of the plain read.
  const uint32_t opcode = inv_stag ? QRDX_UK_OP_RDMA_READ_INVALIDATE : QRDX_UK_OP_RDMA_READ;
  return FinishSend(qp, wqe, op.rem_addr.stag | Opcode(opcode) | Fences(info), post_sq);
}

int qrdx_send(qrdx_qp *qp, qrdx_post_sq_info *info, uint32_t value, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_send")) return QUARV_ERR_BAD_POINTER;
  const qrdx_post_send_info *op = info != nullptr ? &info->op.send : nullptr;
  if (op == nullptr || (op->num_sges != 0 && op->sg_list == nullptr)) {
    QRDX_UK_FAIL("qrdx_send", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (op->num_sges > qp->max_sq_frag_cnt) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_send: frag cnt (0x%x) more than max  (0x%x)\n", "qrdx_send",
                  op->num_sges, qp->max_sq_frag_cnt);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  uint32_t size = 0, index = 0;
  int status = qrdx_fragcnt_to_wqesize(op->num_sges, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = SendSlot(qp, size, info->wr_id, &index, "qrdx_send");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  WriteFragments(wqe, op->sg_list, op->num_sges);
  // Word 2 is zeroed because the slot may still hold a word from an earlier pass.
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, 0);
  // The caller's value takes the stag's place in the header's low bits, and the opcode comes from
  // info->op_type, so the caller picks the send variant.
  return FinishSend(qp, wqe, value | Opcode(info->op_type) | ExtraFrags(op->num_sges) | Fences(info), post_sq);
}

int qrdx_imm_rdma_write(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_imm_rdma_write")) return QUARV_ERR_BAD_POINTER;
  const qrdx_inline_rdma_write_info *op = info != nullptr ? &info->op.inline_rdma_write : nullptr;
  if (op == nullptr || (op->len != 0 && op->data == nullptr)) {
    QRDX_UK_FAIL("qrdx_imm_rdma_write", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (op->len > QRDX_MAX_INLINE_BYTES) {
    QRDX_UK_FAIL("qrdx_imm_rdma_write", "invalid imm data size 0x%x", op->len);
    return QUARV_ERR_INVALID_IMMEDIATE_SIZE;
  }
  uint32_t size = 0, index = 0;
  int status = qrdx_imm_data_size_to_wqesize(op->len, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = SendSlot(qp, size, info->wr_id, &index, "qrdx_imm_rdma_write");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  // The inline form stores the data in the body words and its length in the header's inline-length
  // field, with no fragment count.
  WriteInline(wqe, op->data, op->len);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, op->rem_addr.addr);
  return FinishSend(qp, wqe,
                    op->rem_addr.stag | Opcode(QRDX_UK_OP_RDMA_WRITE) |
                        Field(op->len, QRDX_UKH_INLINE_LEN_MASK, QRDX_UKH_INLINE_LEN_SHIFT) | Flag(QRDX_UKH_INLINE, 1) |
                        Fences(info),
                    post_sq);
}

int qrdx_imm_send(qrdx_qp *qp, qrdx_post_sq_info *info, uint32_t value, uint8_t push, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_imm_send")) return QUARV_ERR_BAD_POINTER;
  const qrdx_post_inline_send_info *op = info != nullptr ? &info->op.inline_send : nullptr;
  if (op == nullptr || (op->len != 0 && op->data == nullptr)) {
    QRDX_UK_FAIL("qrdx_imm_send", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (op->len > QRDX_MAX_INLINE_BYTES) {
    QRDX_UK_FAIL("qrdx_imm_send", "invalid imm data size 0x%x", op->len);
    return QUARV_ERR_INVALID_IMMEDIATE_SIZE;
  }
  uint32_t size = 0, index = 0;
  int status = qrdx_imm_data_size_to_wqesize(op->len, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = SendSlot(qp, size, info->wr_id, &index, "qrdx_imm_send");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  // The ring copy gets its full header before any push attempt, so the ring holds a complete WQE
  // whether or not the push page is used.
  WriteInline(wqe, op->data, op->len);
  const uint64_t length = Field(op->len, QRDX_UKH_INLINE_LEN_MASK, QRDX_UKH_INLINE_LEN_SHIFT);
  WriteHeader(wqe, value | Opcode(info->op_type) | length | Flag(QRDX_UKH_PUSH, push) | Flag(QRDX_UKH_INLINE, 1) |
                       Fences(info) | Valid(qp->swqe_polarity));
  // Push needs all three conditions: push requested, data within QRDX_MAX_PUSH_INLINE_BYTES, and a
  // mapped push page. Otherwise the normal doorbell path below is taken.
  if (push && op->len <= QRDX_MAX_PUSH_INLINE_BYTES && qp->push_wqe != 0) {
    // The push copy picks its opcode by whether value is nonzero, not from info->op_type, and
    // carries the read-fence and signaled flags but no local fence.
    const uint32_t opcode = value != 0 ? QRDX_UK_OP_SEND_WITH_VALUE : QRDX_UK_OP_SEND;
    WritePushPage(qp, index, op->data, op->len, 0, false,
                  value | Opcode(opcode) | length | Flag(QRDX_UKH_PUSH, 1) | Flag(QRDX_UKH_INLINE, 1) |
                      Flag(QRDX_UKH_READ_FENCE, info->read_fence) | Flag(QRDX_UKH_SIGNALED, info->signaled) |
                      Valid(qp->swqe_polarity));
    // post_sq is not consulted on this path; the push doorbell takes the place of the SQ doorbell.
    qrdx_qp_ring_push_db(qp);
    return QUARV_SUCCESS;
  }
  RingIf(qp, post_sq);
  return QUARV_SUCCESS;
}

int qrdx_stag_local_invalidate(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_stag_local_invalidate")) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr) {
    QRDX_UK_FAIL("qrdx_stag_local_invalidate", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  uint32_t index = 0;
  void *wqe = SendSlot(qp, QRDX_QP_WQE_MIN_BYTES, info->wr_id, &index, "qrdx_stag_local_invalidate");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD0, 0);
  // The target stag occupies the high half of word 1, and words 0 and 2 are zeroed.
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD1, uint64_t{info->op.inv_local_stag.target_stag} << 32);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, 0);
  return FinishSend(qp, wqe, Opcode(QRDX_UK_OP_LOCAL_INVALIDATE) | Fences(info), post_sq);
}

int qrdx_mw_bind(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_mw_bind")) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr) {
    QRDX_UK_FAIL("qrdx_mw_bind", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  const qrdx_bind_window_info &op = info->op.bind_window;
  uint32_t index = 0;
  void *wqe = SendSlot(qp, QRDX_QP_WQE_MIN_BYTES, info->wr_id, &index, "qrdx_mw_bind");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD0, op.va);
  // The window stag goes in the low half and the region stag in the high half; the bind length
  // goes in word 2.
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD1, op.mw_stag | uint64_t{op.mr_stag} << 32);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, op.bind_length);
  // Only bit 0 of bind_flags is kept, and the addressing bit is set only when addressing_type is
  // exactly 1.
  return FinishSend(qp, wqe,
                    Opcode(QRDX_UK_OP_BIND) | Flag(QRDX_UKH_BIND_FLAG0, op.bind_flags & 1u) |
                        Flag(QRDX_UKH_BIND_ADDRESSING, op.addressing_type == 1) | Fences(info),
                    post_sq);
}

int qrdx_nop(qrdx_qp *qp, uint64_t wr_id, uint8_t signaled, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_nop")) return QUARV_ERR_BAD_POINTER;
  uint32_t index = 0;
  void *wqe = SendSlot(qp, QRDX_QP_WQE_MIN_BYTES, wr_id, &index, "qrdx_nop");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD0, 0);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD1, 0);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, 0);
  // A NOP header carries no fences; the padding NOPs from qrdx_qp_get_next_send_wqe pass signaled
  // 0.
  return FinishSend(qp, wqe, Opcode(QRDX_UK_OP_NOP) | Flag(QRDX_UKH_SIGNALED, signaled), post_sq);
}

namespace {

// The receive ring of a QP, shared by the connected and the UD forms.
int PostReceive(qrdx_qp *qp, qrdx_post_rq_info *info, const char *name) {
  if (!QpValid(qp)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad qp ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad info ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->sg_list == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad info->sg_list ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  // A QP on an SRQ has no receive ring and no receive fragment limit of its own: that answer
  // comes before any count is weighed against it.
  if (qp->uses_srq) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: qp has srq assoc. wrong func", name, name);
    return QUARV_ERR_SRQ_IN_USE;
  }
  if (info->num_sges > qp->max_rq_frag_cnt) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: frag count 0x%x more than max 0x%x\n", name, name,
                  info->num_sges, qp->max_rq_frag_cnt);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  qrdx_ring &ring = qp->rq_ring;
  // A full ring, or a missing ring or cookie array, reports full without taking an index.
  if (FreeSlots(ring) == 0 || qp->rq_base == nullptr || qp->rq_wrid == nullptr) return QUARV_ERR_QP_RING_FULL;
  // Each receive takes exactly one entry, so no padding is needed here.
  const uint32_t index = ring.head;
  ring.head = (ring.head + 1) % ring.size;
  if (index == 0) qp->rwqe_polarity = !qp->rwqe_polarity;
  void *wqe = RqSlot(qp, index);
  qp->rq_wrid[index] = info->wr_id;
  // Word 2 is zeroed and the fragments written before the header, so the header write is what
  // completes the entry.
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, 0);
  WriteFragments(wqe, info->sg_list, info->num_sges);
  WriteHeader(wqe, ExtraFrags(info->num_sges) | Valid(qp->rwqe_polarity));
  return QUARV_SUCCESS;
}

}  // namespace

// The connected and UD receive paths run the same code; only the name in the log lines differs.
int qrdx_post_receive(qrdx_qp *qp, qrdx_post_rq_info *info) { return PostReceive(qp, info, "qrdx_post_receive"); }

int qrdx_uda_post_recv(qrdx_qp *qp, qrdx_post_rq_info *info) { return PostReceive(qp, info, "qrdx_uda_post_recv"); }

// Each SRQ entry has a shadow record beside its WQE: the completion names the record, and the
// record's place in the array gives the entry back.
int qrdx_post_receive_srq(qrdx_srq *srq, qrdx_post_rq_info *info) {
  if (!SrqValid(srq)) {
    QRDX_UK_FAIL("qrdx_post_receive_srq", "bad srq ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr) {
    QRDX_UK_FAIL("qrdx_post_receive_srq", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->sg_list == nullptr) {
    QRDX_UK_FAIL("qrdx_post_receive_srq", "bad info->sg_list ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->num_sges > srq->max_srq_frag_cnt) {
    QRDX_UK_FAIL("qrdx_post_receive_srq", "frag count 0x%x more than max 0x%x", info->num_sges,
                 srq->max_srq_frag_cnt);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  qrdx_ring &ring = srq->srq_ring;
  // Ring space is checked before the scan, so a full ring never touches the in-use flags.
  if (FreeSlots(ring) == 0) return QUARV_ERR_QP_RING_FULL;
  uint32_t entry = 0;
  while (entry < srq->rq_size && srq->srq_in_use[entry] != 0) ++entry;
  // When every record is busy, the post reports full even if the ring itself has room.
  if (entry == srq->rq_size) return QUARV_ERR_QP_RING_FULL;
  const uint32_t index = ring.head;
  ring.head = (ring.head + 1) % ring.size;
  if (index == 0) srq->srq_polarity = !srq->srq_polarity;
  srq->srq_in_use[entry] = 1;
  srq->srq_wrid[entry] = info->wr_id;
  // Shadow records and ring entries have the same size, so one stride serves both arrays.
  const uint64_t record_bytes = uint64_t{srq->srq_wqe_words} * QRDX_WORD_BYTES;
  void *shadow = static_cast<uint8_t *>(srq->srq_shadow_wqes) + record_bytes * entry;
  // The ring WQE sits at the ring head and the shadow record at the free entry; the two indices
  // move independently.
  void *wqe = static_cast<uint8_t *>(srq->srq_base) + record_bytes * index;
  const uint64_t header = ExtraFrags(info->num_sges) | Valid(srq->srq_polarity);
  WriteFragments(shadow, info->sg_list, info->num_sges);
  // The shadow's word 2 holds the SRQ pointer, and the ring WQE's word 2 below holds the shadow
  // pointer. E.g. with 32-byte records, a word 2 pointing 96 bytes past srq_shadow_wqes names
  // entry 3.
  qrdx_write_wqe_word(shadow, QRDX_UK_WORD2, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(srq)));
  WriteHeader(shadow, header);
  WriteFragments(wqe, info->sg_list, info->num_sges);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(shadow)));
  // The shadow record is fully written before the ring WQE's header, so the record is complete by
  // the time the ring entry is valid.
  WriteHeader(wqe, header);
  return QUARV_SUCCESS;
}

namespace {

uint64_t UdWord2(const qrdx_uda_post_info *info, bool fragments) {
  // Each raw field from the post info is masked to its width and placed at the bit position its
  // name gives.
  uint64_t word = Field(info->w2_bits16_23, 0xFF, 16) | Field(info->w2_bits0_15, 0xFFFF, 0) |
                  Field(info->w2_bits56_62, 0x7F, 56) | Field(info->w2_bits48_54, 0x7F, 48) |
                  Field(info->w2_bits30_31, 0x3, 30) | Field(info->w2_bits28_29, 0x3, 28) |
                  Field(info->w2_bits24_27, 0xF, 24);
  // Bits 32-40 are set only in the fragment form; the inline form leaves them zero.
  if (fragments) word |= Field(info->w2_bits32_40, 0x1FF, 32);
  return word;
}

uint64_t UdHeader(const qrdx_uda_post_info *info, uint8_t polarity) {
  // The UD header combines the opcode from ud_op, single bits and a 2-bit field at fixed
  // positions, and the valid bit, with no fences from the post info.
  return Opcode(static_cast<uint32_t>(info->ud_op)) | Flag(61, info->hdr_bit61) | Flag(46, info->hdr_bit46) |
         Flag(45, info->hdr_bit45) | Field(info->hdr_bits42_43, 0x3, 42) | Flag(62, info->hdr_bit62) |
         Flag(44, info->hdr_bit44) | Flag(41, info->hdr_bit41) | Valid(polarity);
}

// The inline UD forms, with and without the push page.
int UdInline(qrdx_qp *qp, qrdx_uda_post_info *info, bool push, uint8_t post_sq, const char *name) {
  if (!QpValid(qp)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad qp ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr || (info->len != 0 && info->data == nullptr)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad info ptr\n", name, name);
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->len > QRDX_MAX_INLINE_BYTES) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: invalid imm data size 0x%x\n", name, name,
                  static_cast<uint32_t>(info->len));
    return QUARV_ERR_INVALID_IMMEDIATE_SIZE;
  }
  const uint32_t len = static_cast<uint32_t>(info->len);
  uint32_t size = 0, index = 0;
  int status = qrdx_imm_data_size_to_wqesize(len, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = TakeSendSlot(qp, size, info->wr_id, &index);
  if (wqe == nullptr) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: sq is full\n", name, name);
    return QUARV_ERR_QP_RING_FULL;
  }
  const uint64_t word2 = UdWord2(info, false);
  // The fragment field holds len / QRDX_UK_FRAG_BYTES here; e.g. with 16-byte fragments, 40 bytes
  // gives 2.
  const uint64_t header = UdHeader(info, qp->swqe_polarity) |
                          Field(len, QRDX_UKH_INLINE_LEN_MASK, QRDX_UKH_INLINE_LEN_SHIFT) |
                          Field(len / QRDX_UK_FRAG_BYTES, QRDX_UKH_FRAGS_MASK, QRDX_UKH_FRAGS_SHIFT) |
                          Flag(QRDX_UKH_INLINE, 1) | Flag(QRDX_UKH_PUSH, push);
  WriteInline(wqe, info->data, len);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, word2);
  WriteHeader(wqe, header);
  // The push page gets the same word 2 and header as the ring copy, so both describe one WQE.
  if (push && len <= QRDX_MAX_PUSH_INLINE_BYTES && qp->push_wqe != 0) {
    WritePushPage(qp, index, info->data, len, word2, true, header);
    qrdx_qp_ring_push_db(qp);
    return QUARV_SUCCESS;
  }
  RingIf(qp, post_sq);
  return QUARV_SUCCESS;
}

}  // namespace

int qrdx_uda_send(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t post_sq) {
  if (!QpChecked(qp, "qrdx_uda_send")) return QUARV_ERR_BAD_POINTER;
  if (info == nullptr || (info->num_sges != 0 && info->sg_list == nullptr)) {
    QRDX_UK_FAIL("qrdx_uda_send", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->num_sges > qp->max_sq_frag_cnt) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_uda_send: frag cnt (0x%x) more than max  (0x%x)\n",
                  "qrdx_uda_send", static_cast<uint32_t>(info->num_sges), qp->max_sq_frag_cnt);
    return QUARV_ERR_INVALID_FRAGMENT_COUNT;
  }
  // Narrowed to 8 bits only after the check against max_sq_frag_cnt has passed.
  const uint8_t count = static_cast<uint8_t>(info->num_sges);
  uint32_t size = 0, index = 0;
  int status = qrdx_fragcnt_to_wqesize(count, &size);
  if (status != QUARV_SUCCESS) return status;
  void *wqe = SendSlot(qp, size, info->wr_id, &index, "qrdx_uda_send");
  if (wqe == nullptr) return QUARV_ERR_QP_RING_FULL;
  WriteFragments(wqe, info->sg_list, count);
  qrdx_write_wqe_word(wqe, QRDX_UK_WORD2, UdWord2(info, true));
  // The header takes the fragment count in the stored count-minus-one form, and the valid bit
  // comes from UdHeader.
  WriteHeader(wqe, UdHeader(info, qp->swqe_polarity) | ExtraFrags(count));
  RingIf(qp, post_sq);
  return QUARV_SUCCESS;
}

int qrdx_uda_imm_send(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t post_sq) {
  // The push path is never taken here, so post_sq alone decides the doorbell.
  return UdInline(qp, info, false, post_sq, "qrdx_uda_imm_send");
}

int qrdx_uda_imm_send_push(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t push, uint8_t post_sq) {
  // A nonzero push enables the push path, which still requires short enough data and a mapped push
  // page.
  return UdInline(qp, info, push != 0, post_sq, "qrdx_uda_imm_send_push");
}

// The table is initialized by position, so its entries must stay in the field order of
// qrdx_qp_uk_ops.
const qrdx_qp_uk_ops qrdx_qp_uk_ops_table = {
    qrdx_qp_post_wr,  qrdx_qp_ring_push_db,       qrdx_rdma_write, qrdx_rdma_read,    qrdx_send,
    qrdx_imm_rdma_write, qrdx_imm_send,           qrdx_stag_local_invalidate, qrdx_mw_bind, qrdx_post_receive,
    qrdx_post_receive_srq, qrdx_nop,
};
// Positional as well: the order must match the fields of qrdx_uda_uk_ops, which
// qrdx_uda_uk_ops_init attaches to a QP.
const qrdx_uda_uk_ops qrdx_uda_uk_ops_table = {qrdx_uda_send, qrdx_uda_imm_send, qrdx_uda_imm_send_push,
                                               qrdx_uda_post_recv};
