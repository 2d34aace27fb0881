// The RDMA device record of a 40 GbE adapter: one per adapter, kept in the 40 GbE module's private
// block right after its quarv_hw and zeroed with it. The protocol-engine code fills it when it
// brings the engine up; the records and operation tables it points to are that code's own and
// are only named here.
#pragma once

#include <cstdint>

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
};
