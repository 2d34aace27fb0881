// The device record's initialisation, the protection-domain record, the word access to
// engine-visible structures, the ring-size encoding and the operation tables.
#include <cstring>

#include "controller/qrdx/qrdx_ops.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

// Clears the low three bits, so any byte offset falls to the start of its 64-bit word: offset 13
// becomes 8, offset 16 stays 16.
constexpr uint32_t kWordMask = ~(QRDX_WORD_BYTES - 1);
constexpr unsigned kRingSizeShift = 2;

}  // namespace

// Copies through memcpy, so the buffer needs no 8-byte alignment and the word lands in host byte
// order; a misaligned offset writes the whole word it falls in, never two.
void qrdx_write_wqe_word(void *base, uint32_t byte_offset, uint64_t value) {
  std::memcpy(static_cast<uint8_t *>(base) + (byte_offset & kWordMask), &value, sizeof(value));
}

// The word that holds byte_offset is copied out whole into *value, rounded down the same way as
// the write.
void qrdx_read_wqe_word(const void *base, uint32_t byte_offset, uint64_t *value) {
  std::memcpy(value, static_cast<const uint8_t *>(base) + (byte_offset & kWordMask), sizeof(*value));
}

// Gives floor(log2(size)) - 2, plus one when add_one is set. For size 64, rest starts at 16 and
// shifts to 8, 4, 2 and 1 before reaching 0, so encoded is 4. A size that is not a power of two
// rounds down (100 gives 4, like 64), and any size below 8, zero included, gives 0 before add_one.
uint8_t qrdx_encode_ring_size(uint32_t size, uint8_t add_one) {
  uint8_t encoded = add_one ? 1 : 0;
  for (uint32_t rest = size >> kRingSizeShift; (rest >>= 1) != 0;) ++encoded;
  return encoded;
}

// Only qrdx_device_init_uk writes the signature, so a zeroed record or one never brought up fails
// here, and the calls that begin with this check, such as qrdx_pd_init, refuse it.
bool qrdx_dev_valid(const qrdx_dev *dev) { return dev != nullptr && dev->signature == QRDX_DEV_SIGNATURE; }

// A PF always uses pf_offset and ignores vf_reg_index; a VF's registers sit 4 bytes apart, so VF
// index 3 reads its CQP tail at 0x400 + 12 = 0x40C.
uint32_t qrdx_reg_offset(const qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset) {
  return dev->is_pf ? pf_offset : vf_offset + QRDX_VF_STRIDE * dev->vf_reg_index;
}

uint32_t qrdx_read_reg(qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset) {
  return quarv_read_reg(dev->hw, qrdx_reg_offset(dev, pf_offset, vf_offset));
}

void qrdx_write_reg(qrdx_dev *dev, uint32_t pf_offset, uint32_t vf_offset, uint32_t value) {
  quarv_write_reg(dev->hw, qrdx_reg_offset(dev, pf_offset, vf_offset), value);
}

// Always succeeds. It must run before anything calls qrdx_dev_valid, since the signature it writes
// is what that check looks for.
int qrdx_device_init_uk(qrdx_dev *dev) {
  dev->signature = QRDX_DEV_SIGNATURE;
  dev->uk_ops = &qrdx_device_uk_ops_table;
  return QUARV_SUCCESS;
}

// Checks the pointers, stamps the signature and user-kernel table, forgets earlier CQs, copies the
// caller's settings and reads the doorbell mode; the register windows and the operation tables are
// set only once the mode check passes, so a refused device keeps whatever tables it had before
// this call.
int qrdx_device_init(qrdx_dev *dev, qrdx_device_init_info *info) {
  if (dev == nullptr) {
    QRDX_FAIL("qrdx_device_init", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Without the hardware record there is no register base to store and no register to read.
  if (info == nullptr || info->hw == nullptr) {
    QRDX_FAIL("qrdx_device_init", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info->bar0 == 0) {
    QRDX_FAIL("qrdx_device_init", "bad bar0 ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  int status = qrdx_device_init_uk(dev);
  if (status != QUARV_SUCCESS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_device_init: qrdx_device_init_uk failed\n", "qrdx_device_init");
    return status;
  }
  // A device brought up again knows none of the CQs of its last life.
  for (qrdx_cq *&known : dev->created_cqs) known = nullptr;
  dev->hmc_fn_id = info->hmc_fn_id;
  dev->qp_ctx_value_a = info->qp_ctx_value_a;
  dev->qp_ctx_value_b = info->qp_ctx_value_b;
  dev->is_pf = info->is_pf;
  dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
  dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
  dev->fpm_query_buf = info->fpm_query_buf;
  dev->fpm_commit_buf = info->fpm_commit_buf;
  dev->hw = info->hw;
  // Stored into the shared hardware record before the first register read below.
  dev->hw->register_base = info->bar0;

  // Bits 4-5 select the mode: config 0x20 gives mode 2 (window 0x7FF000), 0x10 gives mode 1
  // (window 0x3FF000), and modes 0 and 3 refuse the device.
  const uint32_t config = quarv_read_reg(dev->hw, QRDX_REG_PE_DB_CONFIG);
  const uint32_t mode = (config >> QRDX_DB_MODE_SHIFT) & QRDX_DB_MODE_MASK;
  if (mode != QRDX_DB_MODE_SMALL && mode != QRDX_DB_MODE_LARGE) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_device_init: PE doorbell is not enabled in CSR val 0x%x\n",
                  "qrdx_device_init", config);
    return QUARV_ERR_DOORBELL_NOT_ENABLED;
  }
  dev->reg_window_a = dev->hw->register_base + QRDX_REG_WINDOW_A;
  dev->reg_window_b = dev->hw->register_base + QRDX_REG_WINDOW_B;
  dev->db_window_size = mode == QRDX_DB_MODE_SMALL ? QRDX_DB_WINDOW_SMALL : QRDX_DB_WINDOW_LARGE;

  // Every device points at the same constant tables, so an entry changed there changes it for all
  // adapters.
  dev->cqp_ops = &qrdx_cqp_ops_table;
  dev->ccq_ops = &qrdx_ccq_ops_table;
  dev->ceq_ops = &qrdx_ceq_ops_table;
  dev->aeq_ops = &qrdx_aeq_ops_table;
  dev->pd_ops = &qrdx_pd_ops_table;
  dev->qp_ops = &qrdx_qp_ops_table;
  dev->cq_ops = &qrdx_cq_ops_table;
  dev->mr_ops = &qrdx_mr_ops_table;
  dev->cqp_misc_ops = &qrdx_cqp_misc_ops_table;
  dev->hmc_ops = &qrdx_hmc_ops_table;
  dev->srq_ops = &qrdx_srq_ops_table;
  dev->ah_ops = &qrdx_ah_ops_table;
  dev->uda_qp_ops = &qrdx_uda_qp_ops_table;
  return QUARV_SUCCESS;
}

// pd_id is taken unchecked, the size field is always QRDX_PD_RECORD_SIZE (24), and pd is written
// only after both pointers pass.
int qrdx_pd_init(qrdx_dev *dev, qrdx_pd *pd, uint16_t pd_id) {
  if (!qrdx_dev_valid(dev)) {
    QRDX_FAIL("qrdx_pd_init", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (pd == nullptr) {
    QRDX_FAIL("qrdx_pd_init", "bad pd ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  pd->signature = QRDX_PD_SIGNATURE;
  pd->size = QRDX_PD_RECORD_SIZE;
  pd->dev = dev;
  pd->pd_id = pd_id;
  return QUARV_SUCCESS;
}

// Fills the control CQ table's fifth slot: it touches nothing and reports success.
int qrdx_ccq_nop_op(qrdx_cq *cq) {
  (void)cq;
  return QUARV_SUCCESS;
}

// Each table is filled by position, so its entries must keep the member order of the matching
// struct in qrdx_ops.h; a swapped pair with matching signatures still compiles but calls the wrong
// step.
const qrdx_cqp_ops qrdx_cqp_ops_table = {
    qrdx_cqp_init,        qrdx_cqp_create,       qrdx_cqp_post_sq,          qrdx_cqp_get_next_send_wqe,
    qrdx_cqp_destroy,     qrdx_cqp_create_done,  qrdx_cqp_destroy_done,     qrdx_poll_for_cqp_op_done,
};
const qrdx_ccq_ops qrdx_ccq_ops_table = {
    qrdx_ccq_init,   qrdx_ccq_create,       qrdx_ccq_destroy, qrdx_ccq_create_done,
    qrdx_ccq_nop_op, qrdx_ccq_get_cqe_info, qrdx_ccq_arm,
};
const qrdx_ceq_ops qrdx_ceq_ops_table = {
    qrdx_ceq_init,    qrdx_ceq_create,  qrdx_cceq_create_done, qrdx_cceq_destroy_done,
    qrdx_cceq_create, qrdx_ceq_destroy, qrdx_process_ceq,
};
const qrdx_aeq_ops qrdx_aeq_ops_table = {
    qrdx_aeq_init,           qrdx_aeq_create,      qrdx_aeq_destroy,      qrdx_get_next_aeqe,
    qrdx_repost_aeq_entries, qrdx_aeq_create_done, qrdx_aeq_destroy_done,
};
const qrdx_pd_ops qrdx_pd_ops_table = {qrdx_pd_init};
const qrdx_qp_ops qrdx_qp_ops_table = {
    qrdx_qp_init,           qrdx_qp_create, qrdx_qp_modify, qrdx_qp_destroy, qrdx_qp_flush_wqes,
    qrdx_qp_upload_context, qrdx_qp_setctx, qrdx_qp_send_lsmm, qrdx_qp_send_lsmm_nostag, qrdx_qp_send_rtr,
    qrdx_mr_fast_register,
};
const qrdx_cq_ops qrdx_cq_ops_table = {qrdx_cq_init, qrdx_cq_create, qrdx_cq_destroy, qrdx_cq_modify};
const qrdx_mr_ops qrdx_mr_ops_table = {qrdx_alloc_stag,   qrdx_mr_reg_non_shared, qrdx_mr_reg_shared,
                                       qrdx_dealloc_stag, qrdx_query_stag,        qrdx_mw_alloc};
const qrdx_cqp_misc_ops qrdx_cqp_misc_ops_table = {
    qrdx_manage_push_page,
    qrdx_manage_hmc_pm_func_table,
    qrdx_commit_fpm_values,
    qrdx_query_fpm_values,
    qrdx_static_hmc_pages_allocated,
    qrdx_add_arp_cache_entry,
    qrdx_delete_arp_cache_entry,
    qrdx_query_arp_cache_entry,
    qrdx_manage_apbvt_entry,
    qrdx_alloc_local_mac_ipaddr_entry,
    qrdx_add_local_mac_ipaddr_entry,
    qrdx_delete_local_mac_ipaddr_entry,
    qrdx_cqp_nop,
    qrdx_commit_fpm_values_done,
    qrdx_query_fpm_values_done,
    qrdx_manage_hmc_pm_func_table_done,
    qrdx_update_pe_sds,
    qrdx_suspend_qp,
    qrdx_resume_qp,
};
// Create and delete of object ranges, and the register-writing finish step of each, come from
// qrdx_hmc_obj.cpp; the finish steps that write no registers are not in this table.
const qrdx_hmc_ops qrdx_hmc_ops_table = {
    qrdx_init_iw_hmc,
    qrdx_parse_fpm_qry_buf,
    qrdx_configure_iw_fpm,
    qrdx_parse_fpm_cmt_buf,
    qrdx_hmc_init_pble,
    qrdx_pf_hmc_allocate_pble,
    qrdx_pfvf_hmc_free_pble,
    qrdx_pf_hmc_delete_pble_objects,
    quarv_create_iw_hmc_obj,
    quarv_hmc_iw_finish_add_sd_reg,
    quarv_del_iw_hmc_obj,
    quarv_iw_finish_del_sd_reg,
    qrdx_pf_hmc_pble_get_va,
    qrdx_pf_hmc_pble_get_first_fpm_index,
};
const qrdx_srq_ops qrdx_srq_ops_table = {qrdx_srq_init, qrdx_srq_create, qrdx_srq_modify, qrdx_srq_destroy};
const qrdx_ah_ops qrdx_ah_ops_table = {
    qrdx_create_addr_vect,  qrdx_modify_addr_vect,  qrdx_destroy_addr_vect, qrdx_manage_quad_hash_table_entry,
    qrdx_create_mcast_grp,  qrdx_modify_mcast_grp,  qrdx_destroy_mcast_grp, qrdx_add_mcast_grp,
    qrdx_del_mcast_grp,
};
const qrdx_uda_qp_ops qrdx_uda_qp_ops_table = {qrdx_uda_qp_init,    qrdx_uda_qp_create,     qrdx_uda_qp_modify,
                                               qrdx_uda_qp_destroy, qrdx_uda_qp_flush_wqes, qrdx_uda_qp_setctx};
const qrdx_device_uk_ops qrdx_device_uk_ops_table = {qrdx_cq_uk_init, qrdx_qp_uk_init, qrdx_srq_uk_init,
                                                     qrdx_uda_uk_ops_init};
