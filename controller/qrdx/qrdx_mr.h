// Steering tags (STags): memory a peer may reach is named by a 24-bit index the host picks plus an
// 8-bit key. The control commands that allocate, register, query and free STags and memory
// windows go on the control ring (qrdx_cqp.h); fast registration and the connection messages
// (LSMM, RTR) go on the QP's own send ring as 32-byte WQEs, ahead of its ordinary work requests.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_cqp.h"
#include "controller/qrdx/qrdx_uk.h"

// Word 16 of every STag command: the index in bits 8-31, the key in bits 0-7.
#define QRDX_STAG_INDEX_SHIFT 8u
#define QRDX_STAG_INDEX_MASK 0xFFFFFFull
#define QRDX_STAG_KEY_MASK 0xFFull
#define QRDX_STAG_PARENT_SHIFT 32u
// Word 8: the region's length (45 bits) and its PD (15 bits from bit 48).
#define QRDX_STAG_LENGTH_MASK 0x1FFFFFFFFFFFull
#define QRDX_STAG_PD_SHIFT 48u
#define QRDX_STAG_PD_MASK 0x7FFFull
#define QRDX_STAG_WORD40_MASK 0x3Full
// Header bits of the STag commands.
#define QRDX_STAG_HDR_MR 43u
#define QRDX_STAG_HDR_FLAG46 46u
#define QRDX_STAG_HDR_RIGHTS_SHIFT 48u
#define QRDX_STAG_HDR_RIGHTS_MASK 0x1Full
#define QRDX_STAG_HDR_REMOTE 53u
#define QRDX_STAG_HDR_VA_BASED 59u
#define QRDX_STAG_HDR_FLAG61 61u
#define QRDX_STAG_HDR_FLAG62 62u
// Rights that let a peer in (remote read or write) also set header bit 53.
#define QRDX_STAG_RIGHTS_REMOTE 0xCu
#define QRDX_STAG_ADDR_TYPE_VA 1u
// A shared region sent zero-based keeps only its offset in the first page.
#define QRDX_STAG_PAGE_OFFSET_MASK 0xFFFull

// QP send-ring messages: 32-byte WQEs with the send opcode in header bits 32-37.
#define QRDX_SQ_MSG_WQE_BYTES 32u
#define QRDX_SQ_OP_RDMA_WRITE 0u
#define QRDX_SQ_OP_RDMA_READ 1u
#define QRDX_SQ_OP_FAST_REGISTER 9u
#define QRDX_FAST_REG_HDR_CODE_SHIFT 46u
#define QRDX_FAST_REG_HDR_CODE_MASK 0x3ull
#define QRDX_FAST_REG_PAGE_SHIFT 48u
#define QRDX_FAST_REG_PAGE_MASK 0xFFFull
// The LSMM: send opcode 3 with header bits 58 and 59.
#define QRDX_LSMM_HEADER 0xC00000300000000ull
#define QRDX_LSMM_STAG_SHIFT 32u

struct qrdx_alloc_stag_info {
  uint64_t total_len;
  uint32_t pbl_bits;
  uint32_t stag_idx;
  uint32_t hdr_flag46;
  uint16_t pd_id;
  uint8_t hdr_flag53;
  uint8_t hdr_flag60;
  uint8_t word40_value;
  uint8_t hdr_flag61;
};

struct qrdx_reg_ns_stag_info {
  uint64_t va;
  uint64_t region_pa;
  uint64_t region_pa_alt;
  uint32_t total_len;
  uint32_t hdr_flag46;
  uint32_t pbl_bits;
  uint32_t first_pm_pbl_idx;
  uint32_t addr_type;
  uint32_t stag_idx;
  uint16_t access_rights;
  uint16_t pd_id;
  uint8_t stag_key;
  uint8_t hdr_flag60;
  uint8_t word40_value;
  uint8_t hdr_flag61;
};

struct qrdx_reg_shared_stag_info {
  uint64_t va;
  uint32_t addr_type;
  uint32_t stag_idx;
  uint32_t parent_stag_idx;
  uint32_t access_rights;
  uint16_t pd_id;
  uint8_t stag_key;
};

struct qrdx_dealloc_stag_info {
  uint32_t stag_idx;
  uint16_t pd_id;
  uint8_t is_mr;
};

struct qrdx_fast_reg_stag_info {
  uint64_t wr_id;
  uint64_t unused;
  uint64_t fbo_value;
  uint64_t va;
  uint64_t pbl_address;
  uint32_t hdr_code_46_47;
  uint32_t pbl_bits;
  uint32_t page_value;
  uint32_t addr_type;
  uint32_t stag_idx;
  uint16_t access_rights;
  uint16_t unused_rights;
  uint8_t stag_key;
  uint8_t hdr_flag61;
  uint8_t hdr_flag60;
  uint8_t hdr_flag62;
};

int qrdx_alloc_stag(qrdx_dev *dev, qrdx_alloc_stag_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_mr_reg_non_shared(qrdx_dev *dev, qrdx_reg_ns_stag_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_mr_reg_shared(qrdx_dev *dev, qrdx_reg_shared_stag_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_dealloc_stag(qrdx_dev *dev, qrdx_dealloc_stag_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_query_stag(qrdx_dev *dev, uint64_t cookie, uint32_t stag_idx, uint8_t post_now);
int qrdx_mw_alloc(qrdx_dev *dev, uint64_t cookie, uint32_t stag_idx, uint32_t pd_id, uint8_t post_now);

int qrdx_qp_send_lsmm(qrdx_qp *qp, uint64_t lsmm_buf, uint32_t size, uint32_t stag);
int qrdx_qp_send_lsmm_nostag(qrdx_qp *qp, uint64_t lsmm_buf, uint32_t size);
int qrdx_qp_send_rtr(qrdx_qp *qp, uint8_t read);
int qrdx_mr_fast_register(qrdx_qp *qp, qrdx_fast_reg_stag_info *info, uint8_t post_now);
int qrdx_fill_sq_wqe_index0(qrdx_qp *qp);
