// The control QP (CQP): a ring of 64-byte control WQEs in host memory that the protocol engine
// takes through a doorbell, created and destroyed through the CQP context registers. Every
// command builder takes a WQE here, writes its operands and then the header (opcode and valid
// bit) last, so the engine never sees a valid header before its operands; the completion comes
// back in the control CQ (qrdx_ccq.h).
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_dev.h"

#define QRDX_CQP_RECORD_SIZE 96u
#define QRDX_CQP_WQE_BYTES 64u
#define QRDX_CQP_MIN_SQ_SIZE 4u
#define QRDX_CQP_MAX_SQ_SIZE 2048u
// Waits for the engine: this many polls, this many microseconds apart (about 10 ms).
#define QRDX_CQP_POLLS 1001u
#define QRDX_CQP_POLL_US 10u

// Words of a control WQE (byte offsets); word 24 is the header.
#define QRDX_WQE_WORD0 0u
#define QRDX_WQE_WORD8 8u
#define QRDX_WQE_WORD16 16u
#define QRDX_WQE_HEADER 24u
#define QRDX_WQE_WORD32 32u
#define QRDX_WQE_WORD40 40u
#define QRDX_WQE_WORD48 48u
#define QRDX_WQE_WORD56 56u
#define QRDX_WQE_OPCODE_SHIFT 32u
#define QRDX_WQE_OPCODE_MASK 0x3Fu

// CQP host context words.
#define QRDX_HOST_CTX_BYTES 64u
#define QRDX_HOST_CTX_BIT0_MASK 0x1u
#define QRDX_HOST_CTX_SQ_SIZE_SHIFT 8u
#define QRDX_HOST_CTX_SQ_SIZE_MASK 0xFu
#define QRDX_HOST_CTX_BYTE3_SHIFT 24u
#define QRDX_HOST_CTX_SQ_PA 8u
#define QRDX_HOST_CTX_QUERY_BUF 16u
#define QRDX_HOST_CTX_CQP 24u

// Control WQE opcodes.
#define QRDX_OP_CREATE_QP 0u
#define QRDX_OP_MODIFY_QP 1u
#define QRDX_OP_DESTROY_QP 2u
#define QRDX_OP_CREATE_CQ 3u
#define QRDX_OP_MODIFY_CQ 4u
#define QRDX_OP_DESTROY_CQ 5u
#define QRDX_OP_CREATE_SRQ 6u
#define QRDX_OP_MODIFY_SRQ 7u
#define QRDX_OP_DESTROY_SRQ 8u
#define QRDX_OP_ALLOC_STAG 9u
#define QRDX_OP_REG_MR 10u
#define QRDX_OP_QUERY_STAG 11u
#define QRDX_OP_REG_SMR 12u
#define QRDX_OP_DEALLOC_STAG 13u
#define QRDX_OP_MANAGE_LOC_MAC_IP_TABLE 14u
#define QRDX_OP_MANAGE_ARP 15u
#define QRDX_OP_MANAGE_PUSH_PAGES 17u
#define QRDX_OP_UPLOAD_CONTEXT 19u
#define QRDX_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY 20u
#define QRDX_OP_MANAGE_HMC_PM_FUNC_TABLE 21u
#define QRDX_OP_CREATE_CEQ 22u
#define QRDX_OP_DESTROY_CEQ 24u
#define QRDX_OP_CREATE_AEQ 25u
#define QRDX_OP_DESTROY_AEQ 27u
#define QRDX_OP_CREATE_ADDR_VECT 28u
#define QRDX_OP_MODIFY_ADDR_VECT 29u
#define QRDX_OP_DESTROY_ADDR_VECT 30u
#define QRDX_OP_UPDATE_PE_SDS 31u
#define QRDX_OP_QUERY_FPM_VALUES 32u
#define QRDX_OP_COMMIT_FPM_VALUES 33u
#define QRDX_OP_FLUSH_WQES 34u
#define QRDX_OP_MANAGE_APBVT 35u
#define QRDX_OP_NOP 36u
#define QRDX_OP_MANAGE_QHASH_TABLE_ENTRY 37u
#define QRDX_OP_CREATE_MCAST_GRP 38u
#define QRDX_OP_MODIFY_MCAST_GRP 39u
#define QRDX_OP_DESTROY_MCAST_GRP 40u
#define QRDX_OP_SUSPEND_QP 41u
#define QRDX_OP_RESUME_QP 42u
#define QRDX_OP_STATIC_HMC_PAGES_ALLOCATED 43u

struct qrdx_cqp {
  uint32_t signature;
  uint32_t size;
  uint64_t sq_pa;
  uint64_t host_ctx_pa;
  qrdx_dev *dev;
  void *sq_base;
  void *host_ctx;
  uint64_t *cookie_array;
  uint32_t sq_size;
  uint32_t encoded_sq_size;
  uint8_t host_ctx_byte3;
  uint8_t polarity;
  uint8_t host_ctx_bit0;
  uint32_t head;
  uint32_t tail;
  uint32_t ring_size;
};

struct qrdx_cqp_init_info {
  uint64_t unused;
  uint64_t host_ctx_pa;
  uint64_t sq_pa;
  qrdx_dev *dev;
  void *sq;
  void *host_ctx;
  uint64_t *cookie_array;
  uint32_t sq_size;
  uint8_t host_ctx_byte3;
  uint8_t host_ctx_bit0;
};

// One control completion as read from the control CQ.
struct qrdx_ccq_cqe_info {
  qrdx_cqp *cqp;
  uint64_t cookie;
  uint32_t result_value;
  uint16_t major_error;
  uint16_t minor_error;
  uint8_t opcode;
  uint8_t error;
};
static_assert(sizeof(qrdx_ccq_cqe_info) == 32, "callers copy the completion as 32 bytes");

int qrdx_cqp_init(qrdx_cqp *cqp, qrdx_cqp_init_info *info);
int qrdx_cqp_create(qrdx_cqp *cqp, uint16_t *major_error, uint16_t *minor_error);
int qrdx_cqp_post_sq(qrdx_cqp *cqp);
uint64_t *qrdx_cqp_get_next_send_wqe(qrdx_cqp *cqp, uint32_t *index);
int qrdx_cqp_destroy(qrdx_cqp *cqp);
int qrdx_cqp_create_done(qrdx_cqp *cqp);
int qrdx_cqp_destroy_done(qrdx_cqp *cqp);
int qrdx_poll_for_cqp_op_done(qrdx_cqp *cqp, uint8_t op_code, qrdx_ccq_cqe_info *info);

// Shared by the command builders: the standard CQP check (record, 'QPSG', ring, device 'DVSG').
bool qrdx_cqp_valid(const qrdx_cqp *cqp);
// Steps 1 to 3 of every builder: a zeroed WQE with the cookie stored; null when the ring is full.
uint64_t *qrdx_cqp_begin_wqe(qrdx_cqp *cqp, uint64_t cookie);
// The header word, written last: the command's own bits, the opcode and the valid bit.
void qrdx_cqp_finish_wqe(qrdx_cqp *cqp, uint64_t *wqe, uint64_t header_bits, uint8_t opcode);
// Step 5: rings the doorbell when post_now is set.
int qrdx_cqp_post_if(qrdx_cqp *cqp, uint8_t post_now);
// Steps 1 to 3 with the builder's own ring-full line, "<name>: <label>: <text>".
uint64_t *qrdx_cqp_begin_wqe_or_line(qrdx_cqp *cqp, uint64_t cookie, const char *name, const char *label,
                                     const char *text);
// How every builder ends: the header, then the doorbell when post_now is set.
int qrdx_cqp_finish_post(qrdx_cqp *cqp, uint64_t *wqe, uint64_t header_bits, uint8_t opcode, uint8_t post_now);
