// The user-level (data-path) half of the engine's queues: the queue pair's send and receive rings
// and the shared receive queue, with every kind of work request (WQE) written in the engine's
// layout and the doorbells; and the completion queue's polling (qrdx_cq_uk.cpp). Rings shared
// with the engine carry a valid bit instead of ownership: each WQE's header (word 24) holds the
// ring's polarity in bit 63, written last; the polarity inverts each time slot 0 is handed out.
//
// The send ring is made of 32-byte slots; a WQE of 64 or 128 bytes takes 2 or 4 of them, starts
// at a slot that is a multiple of its size (padded with NOPs) and is retired by its completion
// with the same count, so no WQE overlaps the next. The doorbells are device registers: they are
// 32-bit stores through the CPU seam, never plain stores.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_ccq.h"
#include "controller/qrdx/qrdx_dev.h"

struct qrdx_srq;

// WQE sizes.
#define QRDX_QP_WQE_MIN_BYTES 32u
#define QRDX_QP_WQE_MAX_BYTES 128u
#define QRDX_QP_SLOT_BYTES 32u
#define QRDX_MAX_FRAG_COUNT 7u
#define QRDX_MAX_INLINE_BYTES 112u
#define QRDX_MAX_PUSH_INLINE_BYTES 96u
#define QRDX_MAX_RDMA_WRITE_BYTES 0x7FC00000u
#define QRDX_MIN_RING_WQES 4u
#define QRDX_MAX_RING_SLOTS 16384u
#define QRDX_MAX_CQ_SIZE 0x3FFFFu
#define QRDX_RQ_UNIT_WORDS 4u  // the CQE's receive index counts 32-byte units

// Words of a user-level WQE (byte offsets); the header is word 24.
#define QRDX_UK_WORD0 0u
#define QRDX_UK_WORD1 8u
#define QRDX_UK_WORD2 16u
#define QRDX_UK_HEADER 24u
#define QRDX_UK_FRAG_AREA 32u
#define QRDX_UK_FRAG_BYTES 16u
#define QRDX_UK_INLINE_FIRST 16u

// Header bits.
#define QRDX_UKH_VALUE_MASK 0xFFFFFFFFull
#define QRDX_UKH_OPCODE_SHIFT 32u
#define QRDX_UKH_OPCODE_MASK 0x3Fu
#define QRDX_UKH_FRAGS_SHIFT 38u
#define QRDX_UKH_FRAGS_MASK 0x7u
#define QRDX_UKH_INLINE_LEN_SHIFT 48u
#define QRDX_UKH_INLINE_LEN_MASK 0x7Fu
#define QRDX_UKH_BIND_FLAG0 52u
#define QRDX_UKH_BIND_ADDRESSING 53u
#define QRDX_UKH_PUSH 56u
#define QRDX_UKH_INLINE 57u
#define QRDX_UKH_READ_FENCE 60u
#define QRDX_UKH_LOCAL_FENCE 61u
#define QRDX_UKH_SIGNALED 62u

// Send-side opcodes.
#define QRDX_UK_OP_RDMA_WRITE 0u
#define QRDX_UK_OP_RDMA_READ 1u
#define QRDX_UK_OP_SEND 3u
#define QRDX_UK_OP_SEND_WITH_VALUE 4u
#define QRDX_UK_OP_BIND 8u
#define QRDX_UK_OP_LOCAL_INVALIDATE 10u
#define QRDX_UK_OP_RDMA_READ_INVALIDATE 11u
#define QRDX_UK_OP_NOP 12u
#define QRDX_UK_OP_RECEIVE 7u  // the poll's op_type of a receive completion

// The QP shadow area: word 0 bits 0-13 the engine's SQ position.
#define QRDX_QP_SHADOW_SQ_MASK 0x3FFFu
// The push page: the slot index in word 0, then the WQE as in the ring.
#define QRDX_PUSH_INDEX_WORD 0u

// CQE word 3.
#define QRDX_CQE_MINOR_MASK 0xFFFFull
#define QRDX_CQE_MAJOR_SHIFT 16u
#define QRDX_CQE_INDEX_SHIFT 32u
#define QRDX_CQE_INDEX_MASK 0x3FFFull
#define QRDX_CQE_FLAG51 51u
#define QRDX_CQE_SRQ 52u
#define QRDX_CQE_IMM_VALID 53u
#define QRDX_CQE_ERROR 55u
#define QRDX_CQE_OP_SHIFT 56u
#define QRDX_CQE_OP_MASK 0x3Full
#define QRDX_CQE_SQ 62u

// The arm word (CQ shadow area byte 32).
#define QRDX_ARM_SELECTOR_MASK 0x3FFFull
#define QRDX_ARM_NOTIFY_BIT 15u

struct qrdx_sge {
  uint64_t addr;
  uint32_t len;
  uint32_t stag;
};
static_assert(sizeof(qrdx_sge) == 16, "a fragment is two WQE words");

struct qrdx_qp_uk_ops;
struct qrdx_uda_uk_ops;
struct qrdx_cq_uk_ops;

struct qrdx_qp {
  // The user-level half.
  uint32_t signature;
  void *sq_base;
  void *rq_base;
  uint64_t wqe_alloc_reg;
  uint64_t *sq_wrid;
  uint64_t *rq_wrid;
  void *qp_shadow_area;
  uint64_t push_db;
  uint64_t push_wqe;
  qrdx_ring sq_ring;
  qrdx_ring rq_ring;
  uint32_t qp_id;
  uint32_t sq_size;
  uint32_t rq_size;
  uint8_t uses_srq;
  uint8_t swqe_polarity;
  uint8_t rwqe_polarity;
  uint8_t rq_wqe_size_code;
  uint8_t rq_wqe_words;
  uint8_t max_sq_frag_cnt;
  uint8_t max_rq_frag_cnt;
  const qrdx_qp_uk_ops *uk_ops;
  const qrdx_uda_uk_ops *uda_uk_ops;
  uint64_t caller_value_a;
  uint64_t caller_value_b;
  // The control half.
  uint64_t sq_pa;
  uint64_t rq_pa;
  uint64_t host_ctx_pa;
  uint64_t shadow_area_pa;
  uint64_t iwarp_buffer_pa;
  uint64_t iwarp_buffer;
  qrdx_pd *pd;
  void *host_ctx;
  qrdx_srq *srq;
  uint16_t qp_ctx_value_a;
  uint16_t qp_ctx_value_b;
  uint8_t ctx176_byte0;
  uint8_t ctx176_byte1;
  uint8_t ctx0_bit31;
  uint8_t ctx0_bit30;
  uint8_t ctx0_bit28;
  uint8_t ctx0_bit29;
  uint8_t uses_pbl;
  uint8_t sq_flushed;
  uint8_t rq_flushed;
  uint8_t qp_type;
  uint8_t encoded_sq_size;
  uint8_t encoded_rq_size;
};

struct qrdx_srq {
  // The user-level half.
  uint32_t signature;
  void *srq_base;
  uint64_t *srq_wrid;
  // One WQE-sized shadow record per entry (32 << srq_wqe_size_code bytes each), in an array.
  void *srq_shadow_wqes;
  uint64_t *srq_in_use;
  qrdx_ring srq_ring;
  uint32_t rq_size;
  uint8_t max_srq_frag_cnt;
  uint8_t srq_wqe_size_code;
  uint8_t srq_wqe_words;
  uint8_t srq_polarity;
  uint8_t search_start;
  // The control half.
  uint64_t srq_pa;
  uint64_t word40_value;
  uint64_t word8_value;
  qrdx_pd *pd;
  uint32_t srq_id;
  uint32_t srq_limit;
  uint32_t first_pm_pbl_idx;
  uint8_t pbl_bits;
  uint8_t word56_value;
  uint8_t encoded_size;
  uint8_t uses_pbl;
  uint8_t hdr_flag60;
  uint8_t hdr_flag61;
};

struct qrdx_qp_uk_init_info {
  void *sq_base;
  void *rq_base;
  uint64_t wqe_alloc_reg;
  void *qp_shadow_area;
  uint64_t *sq_wrid;
  uint64_t *rq_wrid;
  uint64_t push_db;
  uint64_t push_wqe;
  uint32_t qp_id;
  uint32_t sq_size;
  uint32_t rq_size;
  uint8_t max_sq_frag_cnt;
  uint8_t max_rq_frag_cnt;
  uint8_t reserve_first_sq_wqe;
  uint64_t caller_value_a;
  uint64_t caller_value_b;
};

struct qrdx_srq_uk_init_info {
  void *srq_base;
  uint64_t *srq_wrid;
  void *srq_shadow_wqes;
  uint64_t *srq_in_use;
  uint32_t rq_size;
  uint8_t max_srq_frag_cnt;
};

struct qrdx_cq_uk_init_info {
  uint64_t cq_doorbell;
  void *cq_base;
  void *shadow_area;
  uint32_t cq_size;
  uint32_t cq_id;
  uint8_t cqe_64byte;
};

// Operation information of the send-side WQEs.
struct qrdx_rdma_write_info {
  qrdx_sge *sg_list;
  uint8_t num_sges;
  qrdx_sge rem_addr;
};
struct qrdx_rdma_read_info {
  qrdx_sge lo_addr;
  qrdx_sge rem_addr;
};
struct qrdx_post_send_info {
  qrdx_sge *sg_list;
  uint8_t num_sges;
};
struct qrdx_inline_rdma_write_info {
  const void *data;
  uint32_t len;
  qrdx_sge rem_addr;
};
struct qrdx_post_inline_send_info {
  const void *data;
  uint32_t len;
};
struct qrdx_inv_local_stag_info {
  uint32_t target_stag;
};
struct qrdx_bind_window_info {
  uint32_t mw_stag;
  uint64_t bind_length;
  uint64_t va;
  uint32_t addressing_type;
  uint8_t bind_flags;
  uint32_t mr_stag;
};

struct qrdx_post_sq_info {
  uint64_t wr_id;
  uint8_t op_type;
  uint8_t signaled;
  uint8_t read_fence;
  uint8_t local_fence;
  union {
    qrdx_rdma_write_info rdma_write;
    qrdx_rdma_read_info rdma_read;
    qrdx_post_send_info send;
    qrdx_inline_rdma_write_info inline_rdma_write;
    qrdx_post_inline_send_info inline_send;
    qrdx_inv_local_stag_info inv_local_stag;
    qrdx_bind_window_info bind_window;
  } op;
};

struct qrdx_post_rq_info {
  uint64_t wr_id;
  qrdx_sge *sg_list;
  uint8_t num_sges;
};

// The UD send record: 19 eight-byte fields in this order, each filling the WQE bits its name says.
struct qrdx_uda_post_info {
  uint64_t ud_op;
  uint64_t hdr_bit61;
  uint64_t w2_bits32_40;
  uint64_t w2_bits16_23;
  uint64_t w2_bits0_15;
  uint64_t hdr_bit46;
  uint64_t hdr_bit45;
  uint64_t hdr_bits42_43;
  uint64_t hdr_bit62;
  uint64_t wr_id;
  union {
    qrdx_sge *sg_list;
    const void *data;
  };
  union {
    uint64_t num_sges;
    uint64_t len;
  };
  uint64_t w2_bits56_62;
  uint64_t w2_bits48_54;
  uint64_t w2_bits30_31;
  uint64_t w2_bits28_29;
  uint64_t w2_bits24_27;
  uint64_t hdr_bit44;
  uint64_t hdr_bit41;
};
static_assert(sizeof(qrdx_uda_post_info) == 19 * 8, "19 eight-byte fields");

// One completion as the poll hands it to the caller.
struct qrdx_cq_poll_info {
  uint64_t wr_id;
  qrdx_qp *qp;
  uint32_t bytes_xfered;
  uint32_t word0_high;
  uint32_t imm_data;
  uint32_t comp_status;
  uint16_t major_err;
  uint16_t minor_err;
  uint8_t op_type;
  uint8_t imm_valid;
  uint8_t flag51;
  uint8_t error;
  uint8_t is_srq;
};

struct qrdx_qp_uk_ops {
  void (*qrdx_qp_post_wr)(qrdx_qp *);
  void (*qrdx_qp_ring_push_db)(qrdx_qp *);
  int (*qrdx_rdma_write)(qrdx_qp *, qrdx_post_sq_info *, uint8_t);
  int (*qrdx_rdma_read)(qrdx_qp *, qrdx_post_sq_info *, uint8_t, uint8_t);
  int (*qrdx_send)(qrdx_qp *, qrdx_post_sq_info *, uint32_t, uint8_t);
  int (*qrdx_imm_rdma_write)(qrdx_qp *, qrdx_post_sq_info *, uint8_t);
  int (*qrdx_imm_send)(qrdx_qp *, qrdx_post_sq_info *, uint32_t, uint8_t, uint8_t);
  int (*qrdx_stag_local_invalidate)(qrdx_qp *, qrdx_post_sq_info *, uint8_t);
  int (*qrdx_mw_bind)(qrdx_qp *, qrdx_post_sq_info *, uint8_t);
  int (*qrdx_post_receive)(qrdx_qp *, qrdx_post_rq_info *);
  int (*qrdx_post_receive_srq)(qrdx_srq *, qrdx_post_rq_info *);
  int (*qrdx_nop)(qrdx_qp *, uint64_t, uint8_t, uint8_t);
};

struct qrdx_uda_uk_ops {
  int (*qrdx_uda_send)(qrdx_qp *, qrdx_uda_post_info *, uint8_t);
  int (*qrdx_uda_imm_send)(qrdx_qp *, qrdx_uda_post_info *, uint8_t);
  int (*qrdx_uda_imm_send_push)(qrdx_qp *, qrdx_uda_post_info *, uint8_t, uint8_t);
  int (*qrdx_uda_post_recv)(qrdx_qp *, qrdx_post_rq_info *);
};

struct qrdx_cq_uk_ops {
  int (*qrdx_cq_request_notification)(qrdx_cq *, uint8_t);
  int (*qrdx_cq_poll_completion)(qrdx_cq *, qrdx_cq_poll_info *, uint8_t);
  int (*qrdx_cq_post_entries)(qrdx_cq *, uint8_t);
  int (*qrdx_cq_clean_qp)(qrdx_qp *, qrdx_cq *);
};

struct qrdx_device_uk_ops {
  int (*qrdx_cq_uk_init)(qrdx_cq *, qrdx_cq_uk_init_info *);
  int (*qrdx_qp_uk_init)(qrdx_qp *, qrdx_qp_uk_init_info *);
  int (*qrdx_srq_uk_init)(qrdx_srq *, qrdx_srq_uk_init_info *);
  int (*qrdx_uda_uk_ops_init)(qrdx_qp *);
};

extern const qrdx_qp_uk_ops qrdx_qp_uk_ops_table;
extern const qrdx_uda_uk_ops qrdx_uda_uk_ops_table;
extern const qrdx_cq_uk_ops qrdx_cq_uk_ops_table;

int qrdx_fragcnt_to_wqesize(uint8_t frag_cnt, uint32_t *wqe_size);
int qrdx_imm_data_size_to_wqesize(uint32_t data_size, uint32_t *wqe_size);

int qrdx_qp_uk_init(qrdx_qp *qp, qrdx_qp_uk_init_info *info);
int qrdx_srq_uk_init(qrdx_srq *srq, qrdx_srq_uk_init_info *info);
int qrdx_uda_uk_ops_init(qrdx_qp *qp);
uint64_t *qrdx_qp_get_next_send_wqe(qrdx_qp *qp, uint32_t *index, uint32_t wqe_size);

void qrdx_qp_post_wr(qrdx_qp *qp);
void qrdx_qp_ring_push_db(qrdx_qp *qp);
int qrdx_rdma_write(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq);
int qrdx_rdma_read(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t inv_stag, uint8_t post_sq);
int qrdx_send(qrdx_qp *qp, qrdx_post_sq_info *info, uint32_t value, uint8_t post_sq);
int qrdx_imm_rdma_write(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq);
int qrdx_imm_send(qrdx_qp *qp, qrdx_post_sq_info *info, uint32_t value, uint8_t push, uint8_t post_sq);
int qrdx_stag_local_invalidate(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq);
int qrdx_mw_bind(qrdx_qp *qp, qrdx_post_sq_info *info, uint8_t post_sq);
int qrdx_post_receive(qrdx_qp *qp, qrdx_post_rq_info *info);
int qrdx_post_receive_srq(qrdx_srq *srq, qrdx_post_rq_info *info);
int qrdx_nop(qrdx_qp *qp, uint64_t wr_id, uint8_t signaled, uint8_t post_sq);

int qrdx_uda_send(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t post_sq);
int qrdx_uda_imm_send(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t post_sq);
int qrdx_uda_imm_send_push(qrdx_qp *qp, qrdx_uda_post_info *info, uint8_t push, uint8_t post_sq);
int qrdx_uda_post_recv(qrdx_qp *qp, qrdx_post_rq_info *info);

int qrdx_cq_uk_init(qrdx_cq *cq, qrdx_cq_uk_init_info *info);
int qrdx_cq_request_notification(qrdx_cq *cq, uint8_t notify_type);
int qrdx_cq_poll_completion(qrdx_cq *cq, qrdx_cq_poll_info *info, uint8_t update_tail);
int qrdx_cq_post_entries(qrdx_cq *cq, uint8_t count);
int qrdx_cq_clean_qp(qrdx_qp *qp, qrdx_cq *cq);
// Names a QP or an SRQ whose completions may come to this CQ (a full list: -18); the clean of a
// QP forgets it again.
int qrdx_cq_bind_qp(qrdx_cq *cq, qrdx_qp *qp);
int qrdx_cq_bind_srq(qrdx_cq *cq, qrdx_srq *srq);

// The slots a send-side WQE with this header takes: by its inline length when it is inline,
// else by its additional-fragment field.
uint32_t qrdx_sq_wqe_slots(uint64_t header);
