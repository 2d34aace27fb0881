// The control half of ordinary CQs, QPs and SRQs: the init that completes the record and runs
// the user-level initialisation, the control commands that create, modify and destroy them in
// the engine, the QP's flush and context upload (qrdx_qp.cpp), and the QP host context the
// engine runs a QP from (qrdx_qp_ctx.cpp).
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_uk.h"

// Id limits.
#define QRDX_MAX_QP_ID 0x3FFFFu
// The largest CQ id qrdx_cq_create accepts. The QP limit above is also the width of the upload
// command's id field.
#define QRDX_MAX_CQ_ID 0x1FFFFu
// The largest CEQ id a CQ may name, inclusive. It is checked at create, and at modify when
// check_ceq_id is set.
#define QRDX_MAX_CEQ_ID_OF_CQ 256u
// The only QP type qrdx_qp_init assigns.
#define QRDX_QP_TYPE_RC 1u
// The type every successful qrdx_cq_init gives a CQ.
#define QRDX_CQ_TYPE_ORDINARY 1u
// The code_60_62 value with which qrdx_qp_modify sends the two terminate bits.
#define QRDX_TERM_CODE 5u

// Doorbells the user-level records are given: PF offsets, and the VF ones plus 16 x v.
#define QRDX_PF_QP_DOORBELL 0x4E3000u
#define QRDX_VF_QP_DOORBELL 0x4E0000u
#define QRDX_PF_CQ_DOORBELL 0x4C4200u
#define QRDX_VF_CQ_DOORBELL 0x4C1000u
#define QRDX_VF_DOORBELL_STRIDE 16u

// QP host context.
#define QRDX_QP_CTX_BYTES 200u

// Caller-filled input to qrdx_cq_init. qrdx_cq_init also writes the doorbell into cq_uk_init_info
// before the user-level init reads it.
struct qrdx_cq_init_info {
  qrdx_dev *dev;
  uint64_t cq_pa;
  uint64_t shadow_area_pa;
  uint32_t ceq_id;
  uint32_t word16_value;
  // When set, first_pm_pbl_idx must be below the device's PBLE object count.
  uint8_t uses_pbl;
  uint8_t hdr_flag48;
  uint8_t pbl_bits;
  uint32_t first_pm_pbl_idx;
  // Without it, the CEQ field stays out of the CQ header.
  uint8_t has_ceq;
  uint8_t hdr_flag60;
  uint8_t word56_value;
  qrdx_cq_uk_init_info cq_uk_init_info;
};

// Input to qrdx_cq_modify. The switches resize, change_ceq and set_flag46 decide whether info's
// size and PBL settings, CEQ id and flag46 replace the record's; check_ceq_id asks for the CEQ id
// range check.
struct qrdx_cq_modify_info {
  // Copied into the record on every modify, whatever the switches say, as is context_value.
  uint64_t cq_pa;
  uint64_t unused;
  uint64_t context_value;
  uint32_t ceq_id;
  uint32_t cq_size;
  uint32_t word16_value;
  uint8_t uses_pbl;
  uint8_t pbl_bits;
  uint8_t hdr_flag46;
  uint8_t resize;
  uint8_t change_ceq;
  uint8_t set_flag46;
  uint32_t first_pm_pbl_idx;
  uint8_t check_ceq_id;
};

// Input to qrdx_qp_init; the doorbell is written into qp_uk_init_info before the user-level init
// reads it.
struct qrdx_qp_init_info {
  qrdx_qp_uk_init_info qp_uk_init_info;
  qrdx_pd *pd;
  qrdx_srq *srq;
  void *host_ctx;
  uint64_t iwarp_buffer;
  // With uses_pbl, sq_pa and rq_pa are read as first PBLE indices and must be below the device's
  // PBLE object count.
  uint64_t sq_pa;
  uint64_t rq_pa;
  uint64_t host_ctx_pa;
  uint64_t iwarp_buffer_pa;
  uint64_t shadow_area_pa;
  uint8_t ctx176_byte0;
  uint8_t ctx176_byte1;
  uint8_t ctx0_bit31;
  uint8_t ctx0_bit30;
  uint8_t ctx0_bit28;
  uint8_t ctx0_bit29;
  // When set, srq must point to a valid SRQ record, and no receive-ring size is encoded.
  uint8_t uses_srq;
  uint8_t uses_pbl;
};

// Any nonzero flag byte sets its header bit, while code_60_62 keeps three bits.
struct qrdx_qp_create_info {
  uint8_t code_60_62;
  uint8_t flag_42;
  uint8_t flag_43;
  uint8_t flag_47;
  uint8_t flag_53;
  uint8_t flag_59;
};
// Six single-byte fields, so there is no padding.
static_assert(sizeof(qrdx_qp_create_info) == 6, "six bytes");

// Input to qrdx_qp_modify; the two unused words are never read there.
struct qrdx_qp_modify_info {
  uint64_t unused_a;
  uint64_t unused_b;
  uint16_t word8_value;
  uint8_t code_60_62;
  uint8_t word8_nibble;
  uint8_t flag_42;
  uint8_t flag_43;
  uint8_t flag_47;
  uint8_t flag_53;
  uint8_t flag_59;
  uint8_t flag_58;
  uint8_t flag_55;
  // Read only when code_60_62 equals QRDX_TERM_CODE.
  uint8_t term_bit1;
  uint8_t term_bit0;
  uint8_t flag_44;
  uint8_t flag_52;
};

// Input to qrdx_qp_flush_wqes. use_codes and use_word8 gate the code and word-8 fields, which are
// sent as zero otherwise.
struct qrdx_qp_flush_info {
  uint16_t sq_code_a;
  uint16_t sq_code_b;
  uint16_t rq_code_a;
  uint16_t rq_code_b;
  uint16_t word8_low;
  uint8_t word8_high;
  // A ring already marked flushed on the QP is skipped even when it is asked for.
  uint8_t flush_sq;
  uint8_t flush_rq;
  uint8_t use_codes;
  uint8_t use_word8;
};

// Input to qrdx_qp_upload_context; qp_id keeps its low 18 bits and code_48_51 its low four.
struct qrdx_qp_upload_info {
  uint64_t buffer_pa;
  uint8_t flag_62;
  uint8_t flag_61;
  uint32_t qp_id;
  uint8_t code_48_51;
};

// Input to qrdx_srq_init. srq_pa is used only without PBLs, and pbl_bits and first_pm_pbl_idx only
// with them.
struct qrdx_srq_init_info {
  uint64_t srq_pa;
  uint64_t word40_value;
  uint64_t word8_value;
  qrdx_pd *pd;
  uint32_t srq_id;
  uint32_t srq_limit;
  uint32_t first_pm_pbl_idx;
  uint8_t pbl_bits;
  uint8_t word56_value;
  uint8_t uses_pbl;
  uint8_t hdr_flag60;
  uint8_t hdr_flag61;
  qrdx_srq_uk_init_info srq_uk_init_info;
};

// new_srq_limit is read only with change_limit and must be below the SRQ's rq_size. hdr_flag61
// counts only while the resulting limit is nonzero.
struct qrdx_srq_modify_info {
  uint32_t new_srq_limit;
  uint8_t change_limit;
  uint8_t hdr_flag61;
};

// Read by qrdx_qp_setctx only when iwarp_info_valid is set.
struct qrdx_iwarp_offload_info {
  uint16_t w160_code_33_41;
  uint16_t w160_code_48_56;
  uint16_t pd_id;
  uint8_t w0_code_0_1;
  uint8_t w0_code_62_63;
  uint8_t w160_code_0_5;
  uint8_t w160_code_16_17;
  // Word 160 flags, in the order of their bits: 20, 21, 22, 29, 23, 24, 25, 27, 26, 28, 30, 31.
  uint8_t w160_bit20;
  uint8_t w160_bit21;
  uint8_t w160_bit22;
  uint8_t w160_bit29;
  uint8_t w160_bit23;
  uint8_t w160_bit24;
  uint8_t w160_bit25;
  uint8_t w160_bit27;
  uint8_t w160_bit26;
  uint8_t w160_bit28;
  uint8_t w160_bit30;
  uint8_t w160_bit31;
  uint8_t w0_bit6;
  // Fills the low byte of word 152. w152_code_32_39 is added only when w0_bit6 is set.
  uint8_t w152_byte0;
  uint16_t w152_code_32_39;
};
// The fields up to w152_byte0 take 24 bytes, and the 16-bit field at offset 24 brings the size to
// 26 with 2-byte alignment.
static_assert(sizeof(qrdx_iwarp_offload_info) == 26, "the iWARP part is 26 bytes");

// Read by qrdx_qp_setctx only when tcp_info_valid is set.
struct qrdx_tcp_offload_info {
  uint8_t tcp_w0_b2;
  uint8_t tcp_w0_b3;
  uint8_t tcp_w0_b4;
  uint8_t tcp_w0_b5;
  uint8_t tcp_w0_b11;
  uint8_t tcp_w0_b7;
  uint8_t tcp_w0_b12_13;
  uint8_t tcp_w0_b15;
  uint8_t tcp_w0_b16_18;
  uint8_t tcp_w0_b19_21;
  uint8_t tcp_w24_b0_7;
  uint8_t tcp_w24_b16_22;
  uint8_t tcp_w24_b23;
  uint8_t tcp_w24_b24_31;
  uint16_t tcp_w24_b32_47;
  uint16_t tcp_w24_b48_63;
  uint32_t tcp_w40_b32_63;
  uint32_t tcp_w40_b0_31;
  uint32_t tcp_w32_b32_63;
  uint32_t tcp_w32_b0_31;
  uint32_t tcp_w48_b16_29;
  uint16_t tcp_w48_b32_47;
  uint16_t unused_a;
  uint16_t unused_b;
  uint16_t arp_index;
  uint32_t tcp_w56_b0_19;
  uint8_t tcp_w56_b20;
  uint8_t tcp_w56_b21;
  uint8_t tcp_w56_b28_31;
  uint8_t tcp_w56_b40_43;
  uint8_t tcp_w56_b32_35;
  uint8_t tcp_w64_b16_23;
  uint8_t tcp_w64_b24_31;
  // Feed seven context words, each built from two entries, the even one low and the odd one high.
  uint32_t tcp_word_pairs[14];
  uint32_t tcp_w128_b0_31;
  uint8_t tcp_w128_b48_53;
  uint32_t tcp_w192_b32_63;
  uint32_t tcp_w192_b0_31;
  uint32_t tcp_w184_b32_63;
  uint32_t tcp_w184_b0_31;
  uint8_t tcp_w56_b22;
  uint8_t tcp_w56_b23;
};
static_assert(sizeof(qrdx_tcp_offload_info) == 144, "the TCP part is 144 bytes");

// Input to qrdx_qp_setctx. Each part pointer must be non-null when its valid flag is set and is
// ignored otherwise.
struct qrdx_qp_host_ctx_info {
  uint64_t word168_value;
  qrdx_tcp_offload_info *tcp_info;
  qrdx_iwarp_offload_info *iwarp_info;
  uint16_t word136_low;
  uint16_t word136_high;
  uint8_t ctx0_code_32_41;
  uint8_t ctx0_bit47;
  uint8_t tcp_info_valid;
  uint8_t iwarp_info_valid;
};

int qrdx_cq_init(qrdx_cq *cq, qrdx_cq_init_info *info);
int qrdx_cq_create(qrdx_cq *cq, uint64_t cookie, uint8_t hdr_flag46, uint8_t post_now);
int qrdx_cq_destroy(qrdx_cq *cq, uint64_t cookie, uint8_t post_now);
int qrdx_cq_modify(qrdx_cq *cq, qrdx_cq_modify_info *info, uint64_t cookie, uint8_t post_now);

// The QP object check of every QP command: the record with its signature and send ring, its PD,
// the PD's device and that device's CQP.
bool qrdx_qp_valid(const qrdx_qp *qp);
int qrdx_qp_init(qrdx_qp *qp, qrdx_qp_init_info *info);
int qrdx_qp_create(qrdx_qp *qp, qrdx_qp_create_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_qp_modify(qrdx_qp *qp, qrdx_qp_modify_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_qp_destroy(qrdx_qp *qp, uint64_t cookie, uint8_t hdr_flag55, uint8_t hdr_flag54, uint8_t post_now);
int qrdx_qp_flush_wqes(qrdx_qp *qp, qrdx_qp_flush_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_qp_upload_context(qrdx_dev *dev, qrdx_qp_upload_info *info, uint64_t cookie, uint8_t post_now);
// The highest word written starts at byte 192, so qp_ctx must span QRDX_QP_CTX_BYTES, 200 bytes.
int qrdx_qp_setctx(qrdx_qp *qp, void *qp_ctx, qrdx_qp_host_ctx_info *info);

int qrdx_srq_init(qrdx_srq *srq, qrdx_srq_init_info *info);
int qrdx_srq_create(qrdx_srq *srq, uint64_t cookie, uint8_t post_now);
int qrdx_srq_modify(qrdx_srq *srq, qrdx_srq_modify_info *info, uint64_t cookie, uint8_t post_now);
int qrdx_srq_destroy(qrdx_srq *srq, uint64_t cookie, uint8_t post_now);
