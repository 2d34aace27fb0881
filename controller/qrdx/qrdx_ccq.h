// The control CQ (CCQ), where the engine completes every control command, the completion event
// queues (CEQ), where it names CQs that have work, and the asynchronous event queue (AEQ). Each
// reader consumes at most one entry per call and only one whose valid bit equals the queue's
// polarity; the polarity inverts each time the read index wraps to 0.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_cqp.h"
#include "controller/qrdx/qrdx_dev.h"

struct qrdx_cq_uk_ops;
struct qrdx_qp;
struct qrdx_srq;

#define QRDX_CEQ_RECORD_SIZE 72u
#define QRDX_AEQ_RECORD_SIZE 72u
#define QRDX_CCQ_TYPE 3u
#define QRDX_CCQ_MAX_ELEMENTS 0x3FFFFu
#define QRDX_CCQ_MAX_CEQ_ID 256u
#define QRDX_CEQ_MAX_ELEMENTS 0x1FFFFu
#define QRDX_AEQ_MAX_ELEMENTS 0x7FFFFu
#define QRDX_AEQ_MAX_REPOST 255u
#define QRDX_CQE_BYTES 32u
#define QRDX_CQE_64_BYTES 64u
#define QRDX_CEQE_BYTES 8u
#define QRDX_AEQE_BYTES 16u

// Control CQE word 24.
#define QRDX_CQE_WORD_CQP 8u
#define QRDX_CQE_WORD_RESULT 16u
#define QRDX_CQE_WORD_STATUS 24u
#define QRDX_CQE_WQE_INDEX_SHIFT 32u
#define QRDX_CQE_WQE_INDEX_MASK 0x3FFFu
#define QRDX_CQE_ERROR_SHIFT 55u

// Shadow area: word 0 the ring head, word 32 the arm word.
#define QRDX_SHADOW_HEAD 0u
#define QRDX_SHADOW_ARM 32u
#define QRDX_ARM_KEEP_MASK 0xBFFFu  // bits 0-13 and 15
#define QRDX_ARM_BIT 0x4000u
#define QRDX_ARM_SEQ_SHIFT 16u
#define QRDX_ARM_SEQ_MASK 0x3u

// Create / destroy CQ header fields.
#define QRDX_CQ_HDR_ID_MASK 0xFFFFFFFFull
#define QRDX_CQ_HDR_CEQ_SHIFT 24u
#define QRDX_CQ_HDR_CEQ_MASK 0x7Fu
#define QRDX_HDR_PBL_BITS_SHIFT 44u
#define QRDX_HDR_PBL_BITS_MASK 0x3u
#define QRDX_CQ_HDR_FLAG46 46u
#define QRDX_HDR_USES_PBL 47u
#define QRDX_CQ_HDR_FLAG48 48u
#define QRDX_CQ_HDR_HAS_CEQ 49u
#define QRDX_HDR_FLAG60 60u
#define QRDX_CQ_HDR_CQE_64 61u
#define QRDX_CQ_WORD16_MASK 0x3FFFFu

// AEQ entry word 8.
#define QRDX_AEQE_WORD_INFO 8u

// QRDX_CQ_MAX_BOUND QPs and SRQs may complete into one CQ: a completion names its QP or SRQ
// shadow record by an address the engine writes, and only one of these is believed.
#define QRDX_CQ_MAX_BOUND 8u

// The bookkeeping of a QP's send or receive ring and of an SRQ's ring: next slot to hand out,
// next slot to retire, slots.
struct qrdx_ring {
  uint32_t head;
  uint32_t tail;
  uint32_t size;
};

// The bookkeeping of a CQ's ring of CQEs.
struct qrdx_cq_ring {
  uint32_t head;
  uint32_t tail;
  uint32_t ring_size;
};

struct qrdx_cq {
  // The user-level half.
  uint32_t signature;
  void *cq_base;
  uint64_t cq_doorbell;
  void *shadow_area;
  uint32_t cq_id;
  uint32_t cq_size;
  qrdx_cq_ring cq_ring;
  uint8_t polarity;
  uint8_t cqe_64byte;
  const qrdx_cq_uk_ops *uk_ops;
  // The control half.
  uint64_t cq_pa;
  uint64_t shadow_area_pa;
  qrdx_dev *dev;
  uint64_t context_value;
  uint32_t ceq_id;
  uint32_t word16_value;
  uint8_t hdr_flag48;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint8_t cq_type;
  uint8_t has_ceq;
  uint8_t hdr_flag60;
  uint8_t word56_value;
  uint32_t first_pm_pbl_idx;
  uint8_t hdr_flag46;
  // The QPs and SRQs whose completions this CQ takes (qrdx_cq_bind_qp, qrdx_cq_bind_srq).
  qrdx_qp *bound_qp[QRDX_CQ_MAX_BOUND];
  qrdx_srq *bound_srq[QRDX_CQ_MAX_BOUND];
};

struct qrdx_ccq_init_info {
  uint64_t cq_pa;
  uint64_t shadow_area_pa;
  qrdx_dev *dev;
  void *cq_base;
  void *shadow_area;
  uint64_t context_value;
  uint32_t num_elem;
  uint32_t ceq_id;
  uint32_t word16_value;
  uint8_t hdr_flag48;
  uint8_t has_ceq;
  uint8_t hdr_flag60;
  uint8_t word56_value;
  uint8_t cqe_64byte;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint32_t first_pm_pbl_idx;
};

struct qrdx_ceq {
  uint32_t signature;
  uint32_t size;
  uint64_t ceqe_pa;
  qrdx_dev *dev;
  uint64_t *ceqe_base;
  void *pbl_list;
  uint32_t ceq_id;
  uint32_t elem_cnt;
  uint32_t head;
  uint32_t tail;
  uint32_t ring_size;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint8_t hdr_flag60;
  uint8_t word56_value;
  uint32_t first_pm_pbl_idx;
  uint8_t polarity;
};

struct qrdx_ceq_init_info {
  uint64_t ceqe_pa;
  qrdx_dev *dev;
  uint64_t *ceqe_base;
  void *pbl_list;
  uint32_t elem_cnt;
  uint32_t ceq_id;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint8_t hdr_flag60;
  uint8_t word56_value;
  uint32_t first_pm_pbl_idx;
};

struct qrdx_aeq {
  uint32_t signature;
  uint32_t size;
  uint64_t aeqe_pa;
  qrdx_dev *dev;
  void *aeqe_base;
  void *pbl_list;
  uint32_t elem_cnt;
  uint32_t head;
  uint32_t tail;
  uint32_t ring_size;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint32_t first_pm_pbl_idx;
  uint8_t polarity;
};

struct qrdx_aeq_init_info {
  uint64_t aeqe_pa;
  qrdx_dev *dev;
  void *aeqe_base;
  void *pbl_list;
  uint32_t elem_cnt;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint32_t first_pm_pbl_idx;
};

struct qrdx_aeqe_info {
  uint64_t context;
  uint32_t object_id;
  uint16_t event_id;
  uint16_t wqe_index;
  uint8_t bits_57_60;
  uint8_t bits_54_56;
  uint8_t is_qp;
  uint8_t is_cq;
  uint8_t from_source_5;
  uint8_t from_source_9;
  uint8_t from_source_12;
  uint8_t bits_61_62;
  uint8_t bit_33;
};

// Shared with the ordinary CQs: the CQ check (record, device, the device's CQP), the PBLE
// object count of the device's HMC function, and the create CQ command up to its post.
bool qrdx_ccq_valid(const qrdx_cq *cq);
uint32_t qrdx_pble_object_count(const qrdx_dev *dev);
int qrdx_cq_post_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now, const char *name);
// The destroy command of a CQ was taken: its CEQ entries no longer name a CQ of the device.
void qrdx_forget_cq(qrdx_cq *cq);

int qrdx_ccq_init(qrdx_cq *cq, qrdx_ccq_init_info *info);
int qrdx_ccq_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now);
int qrdx_ccq_destroy(qrdx_cq *cq, uint64_t cookie, uint8_t post_now);
int qrdx_ccq_create_done(qrdx_cq *cq);
int qrdx_ccq_nop_op(qrdx_cq *cq);
int qrdx_ccq_get_cqe_info(qrdx_cq *cq, qrdx_ccq_cqe_info *info);
void qrdx_ccq_arm(qrdx_cq *cq);

int qrdx_ceq_init(qrdx_ceq *ceq, qrdx_ceq_init_info *info);
int qrdx_ceq_create(qrdx_ceq *ceq, uint64_t cookie, uint8_t post_now);
int qrdx_cceq_create_done(qrdx_ceq *ceq);
int qrdx_cceq_destroy_done(qrdx_ceq *ceq);
int qrdx_cceq_create(qrdx_ceq *ceq, uint64_t cookie);
int qrdx_ceq_destroy(qrdx_ceq *ceq, uint64_t cookie, uint8_t post_now);
qrdx_cq *qrdx_process_ceq(qrdx_dev *dev, qrdx_ceq *ceq);

int qrdx_aeq_init(qrdx_aeq *aeq, qrdx_aeq_init_info *info);
int qrdx_aeq_create(qrdx_aeq *aeq, uint64_t cookie, uint8_t post_now);
int qrdx_aeq_destroy(qrdx_aeq *aeq, uint64_t cookie, uint8_t post_now);
int qrdx_get_next_aeqe(qrdx_aeq *aeq, qrdx_aeqe_info *info);
int qrdx_repost_aeq_entries(qrdx_dev *dev, uint32_t count);
int qrdx_aeq_create_done(qrdx_aeq *aeq);
int qrdx_aeq_destroy_done(qrdx_aeq *aeq);
