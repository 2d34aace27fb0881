// The RDMA device record of a 40 GbE adapter: one per adapter, kept in the 40 GbE module's private
// block right after its quarv_hw and zeroed with it. qrdx_device_init fills it; every control
// operation is then reached through the operation tables it points to (qrdx_ops.h). Also here:
// the record signatures, the control-path registers, the word access to engine-visible
// structures and the ring-size encoding that every qrdx_ file shares.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

struct quarv_hw;
struct quarv_hmc_info;
struct qrdx_pble_info;
struct qrdx_cqp;
struct qrdx_aeq;
struct qrdx_ceq;
struct qrdx_cq;
struct qrdx_device_uk_ops;
struct qrdx_cqp_ops;
struct qrdx_ccq_ops;
struct qrdx_ceq_ops;
struct qrdx_aeq_ops;
struct qrdx_pd_ops;
struct qrdx_qp_ops;
struct qrdx_cq_ops;
struct qrdx_mr_ops;
struct qrdx_cqp_misc_ops;
struct qrdx_hmc_ops;
struct qrdx_srq_ops;
struct qrdx_ah_ops;
struct qrdx_uda_qp_ops;

// HMC functions 16 to 46 are the virtual functions' (entry hmc_fn_id - 16).
#define QRDX_VF_HMC_INFO_COUNT 31
#define QRDX_MAX_CEQS 256
// The CQs a create command named to the engine (the control CQ among them): a CEQ entry names its
// CQ by an address the engine writes, and only one of these is believed.
#define QRDX_DEV_MAX_CQS 64

struct qrdx_dev {
  uint32_t signature;
  const qrdx_device_uk_ops *uk_ops;
  uint64_t fpm_query_buf_pa;
  uint64_t fpm_commit_buf_pa;
  void *fpm_query_buf;
  void *fpm_commit_buf;
  quarv_hw *hw;
  uint64_t reg_window_a;
  uint64_t reg_window_b;
  uint32_t db_window_size;
  quarv_hmc_info *hmc_info;
  qrdx_pble_info *pble_info;
  quarv_hmc_info *vf_hmc_info[QRDX_VF_HMC_INFO_COUNT];
  uint16_t qp_ctx_value_a;
  uint16_t qp_ctx_value_b;
  uint8_t hmc_fn_id;
  uint8_t fpm_info_byte;
  uint8_t is_pf;
  uint8_t vf_reg_index;
  qrdx_cqp *cqp;
  qrdx_aeq *aeq;
  qrdx_ceq *ceq[QRDX_MAX_CEQS];
  qrdx_cq *ccq;
  const qrdx_cqp_ops *cqp_ops;
  const qrdx_ccq_ops *ccq_ops;
  const qrdx_ceq_ops *ceq_ops;
  const qrdx_aeq_ops *aeq_ops;
  const qrdx_pd_ops *pd_ops;
  const qrdx_qp_ops *qp_ops;
  const qrdx_cq_ops *cq_ops;
  const qrdx_mr_ops *mr_ops;
  const qrdx_cqp_misc_ops *cqp_misc_ops;
  const qrdx_hmc_ops *hmc_ops;
  const qrdx_srq_ops *srq_ops;
  const qrdx_ah_ops *ah_ops;
  const qrdx_uda_qp_ops *uda_qp_ops;
  qrdx_cq *created_cqs[QRDX_DEV_MAX_CQS];
};

// Record signatures: four characters, the first in the most significant byte.
#define QRDX_SIGNATURE(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))
#define QRDX_DEV_SIGNATURE QRDX_SIGNATURE('D', 'V', 'S', 'G')
#define QRDX_QP_SIGNATURE QRDX_SIGNATURE('Q', 'P', 'S', 'G')
#define QRDX_CQ_SIGNATURE QRDX_SIGNATURE('C', 'Q', 'S', 'G')
#define QRDX_CEQ_SIGNATURE QRDX_SIGNATURE('C', 'E', 'S', 'G')
#define QRDX_AEQ_SIGNATURE QRDX_SIGNATURE('A', 'Q', 'S', 'G')
#define QRDX_PD_SIGNATURE QRDX_SIGNATURE('P', 'D', 'S', 'G')
#define QRDX_SRQ_SIGNATURE QRDX_SIGNATURE('S', 'R', 'S', 'G')
#define QRDX_PBLE_SIGNATURE QRDX_SIGNATURE('P', 'I', 'S', 'G')
static_assert(QRDX_DEV_SIGNATURE == 0x44565347u, "'D' is the top byte");

// PE doorbell configuration: bits 4-5 the doorbell mode; modes 1 and 2 have a doorbell window.
#define QRDX_REG_PE_DB_CONFIG 0xBE484u
#define QRDX_DB_MODE_SHIFT 4u
#define QRDX_DB_MODE_MASK 0x3u
#define QRDX_DB_MODE_SMALL 1u
#define QRDX_DB_MODE_LARGE 2u
#define QRDX_DB_WINDOW_SMALL 0x3FF000u
#define QRDX_DB_WINDOW_LARGE 0x7FF000u
#define QRDX_REG_WINDOW_A 0x3F0000u
#define QRDX_REG_WINDOW_B 0x3F1000u

// Control-path registers: the PF offset, and the VF offset plus QRDX_VF_STRIDE x vf_reg_index.
#define QRDX_VF_STRIDE 4u
#define QRDX_PF_CQP_DB 0x8000u
#define QRDX_VF_CQP_DB 0x0u
#define QRDX_PF_CQP_TAIL 0x8080u
#define QRDX_VF_CQP_TAIL 0x400u
#define QRDX_PF_CQP_DONE 0x8100u
#define QRDX_VF_CQP_DONE 0x800u
#define QRDX_PF_CQP_CTX_LOW 0x8180u
#define QRDX_VF_CQP_CTX_LOW 0xC00u
#define QRDX_PF_CQP_CTX_HIGH 0x8200u
#define QRDX_VF_CQP_CTX_HIGH 0x1000u
#define QRDX_REG_CQP_ERRORS 0x8880u
#define QRDX_PF_CQ_ARM 0x131080u
#define QRDX_VF_CQ_ARM 0x130400u
#define QRDX_PF_CQ_ACK 0x131100u
#define QRDX_VF_CQ_ACK 0x130800u
#define QRDX_PF_AEQ_ALLOC 0x131180u
#define QRDX_VF_AEQ_ALLOC 0x130C00u

// The CQP tail register: bits 0-10 the engine's tail, bit 31 a command failed.
#define QRDX_CQP_TAIL_MASK 0x7FFu
#define QRDX_CQP_TAIL_ERROR 0x80000000u
// The CQP error-codes register: major code above, minor below.
#define QRDX_ERROR_MAJOR_SHIFT 16u
#define QRDX_ERROR_CODE_MASK 0xFFFFu

// Engine-visible words are 64-bit, addressed by byte offset.
#define QRDX_WORD_BYTES 8u
// The valid bit of every WQE, CQE and event-queue entry header.
#define QRDX_VALID_BIT_SHIFT 63u

#define QRDX_PD_RECORD_SIZE 24u

struct qrdx_device_init_info {
  uint64_t fpm_query_buf_pa;
  uint64_t fpm_commit_buf_pa;
  void *fpm_query_buf;
  void *fpm_commit_buf;
  quarv_hw *hw;
  uint64_t bar0;
  uint16_t qp_ctx_value_a;
  uint16_t qp_ctx_value_b;
  uint8_t hmc_fn_id;
  uint8_t is_pf;
};

struct qrdx_pd {
  uint32_t signature;
  uint32_t size;
  qrdx_dev *dev;
  uint16_t pd_id;
};

int qrdx_device_init(qrdx_dev *dev, qrdx_device_init_info *info);
int qrdx_device_init_uk(qrdx_dev *dev);
int qrdx_pd_init(qrdx_dev *dev, qrdx_pd *pd, uint16_t pd_id);
void qrdx_write_wqe_word(void *base, uint32_t byte_offset, uint64_t value);
void qrdx_read_wqe_word(const void *base, uint32_t byte_offset, uint64_t *value);
uint8_t qrdx_encode_ring_size(uint32_t size, uint8_t add_one);

// Shared by the qrdx_ files: the register of the device's set (PF, or VF at vf_reg_index), and
// one failure line "<name>: <name>: <text>" under the controller code's failure area.
uint32_t qrdx_reg_offset(const qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset);
uint32_t qrdx_read_reg(qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset);
void qrdx_write_reg(qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset, uint32_t value);
bool qrdx_dev_valid(const qrdx_dev *dev);
#define QRDX_FAIL(name, text, ...) \
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: " name ": " text "\n", name __VA_OPT__(, ) __VA_ARGS__)
