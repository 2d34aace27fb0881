// The operation tables the device record points to, in slot order: the protocol-engine glue
// reaches every control operation through them and never by name.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_addr_tables.h"
#include "controller/qrdx/qrdx_ah.h"
#include "controller/qrdx/qrdx_ccq.h"
#include "controller/qrdx/qrdx_cqp.h"
#include "controller/qrdx/qrdx_dev.h"
#include "controller/qrdx/qrdx_fpm.h"
#include "controller/qrdx/qrdx_hmc_obj.h"
#include "controller/qrdx/qrdx_mr.h"
#include "controller/qrdx/qrdx_pble.h"
#include "controller/qrdx/qrdx_qp.h"
#include "controller/qrdx/qrdx_uk.h"

// Control-ring lifecycle: init, then create followed by create_done; destroy followed by
// destroy_done. get_next_send_wqe hands out slots, and poll reports a completion.
struct qrdx_cqp_ops {
  int (*qrdx_cqp_init)(qrdx_cqp *, qrdx_cqp_init_info *);
  int (*qrdx_cqp_create)(qrdx_cqp *, uint16_t *, uint16_t *);
  int (*qrdx_cqp_post_sq)(qrdx_cqp *);
  uint64_t *(*qrdx_cqp_get_next_send_wqe)(qrdx_cqp *, uint32_t *);
  int (*qrdx_cqp_destroy)(qrdx_cqp *);
  int (*qrdx_cqp_create_done)(qrdx_cqp *);
  int (*qrdx_cqp_destroy_done)(qrdx_cqp *);
  // The result is filled into a qrdx_ccq_cqe_info supplied by the caller.
  int (*qrdx_poll_for_cqp_op_done)(qrdx_cqp *, uint8_t, qrdx_ccq_cqe_info *);
};

// The completion queue that serves the control ring.
struct qrdx_ccq_ops {
  int (*qrdx_ccq_init)(qrdx_cq *, qrdx_ccq_init_info *);
  int (*qrdx_ccq_create)(qrdx_cq *, uint64_t, uint8_t, uint8_t);
  int (*qrdx_ccq_destroy)(qrdx_cq *, uint64_t, uint8_t);
  int (*qrdx_ccq_create_done)(qrdx_cq *);
  int (*qrdx_ccq_nop_op)(qrdx_cq *);
  // The completion is read into a caller-supplied qrdx_ccq_cqe_info.
  int (*qrdx_ccq_get_cqe_info)(qrdx_cq *, qrdx_ccq_cqe_info *);
  void (*qrdx_ccq_arm)(qrdx_cq *);
};

// create and cceq_create are separate slots. Only the cceq variants have _done steps in this
// table.
struct qrdx_ceq_ops {
  int (*qrdx_ceq_init)(qrdx_ceq *, qrdx_ceq_init_info *);
  int (*qrdx_ceq_create)(qrdx_ceq *, uint64_t, uint8_t);
  int (*qrdx_cceq_create_done)(qrdx_ceq *);
  int (*qrdx_cceq_destroy_done)(qrdx_ceq *);
  int (*qrdx_cceq_create)(qrdx_ceq *, uint64_t);
  int (*qrdx_ceq_destroy)(qrdx_ceq *, uint64_t, uint8_t);
  // Takes the device and an event queue, and returns a qrdx_cq pointer.
  qrdx_cq *(*qrdx_process_ceq)(qrdx_dev *, qrdx_ceq *);
};

// The asynchronous event queue.
struct qrdx_aeq_ops {
  int (*qrdx_aeq_init)(qrdx_aeq *, qrdx_aeq_init_info *);
  int (*qrdx_aeq_create)(qrdx_aeq *, uint64_t, uint8_t);
  int (*qrdx_aeq_destroy)(qrdx_aeq *, uint64_t, uint8_t);
  // Entries come out one at a time into a qrdx_aeqe_info.
  int (*qrdx_get_next_aeqe)(qrdx_aeq *, qrdx_aeqe_info *);
  // Works on the device with a 32-bit count, not on one queue.
  int (*qrdx_repost_aeq_entries)(qrdx_dev *, uint32_t);
  int (*qrdx_aeq_create_done)(qrdx_aeq *);
  int (*qrdx_aeq_destroy_done)(qrdx_aeq *);
};

// Miscellaneous control-ring commands. Most take the qrdx_cqp first.
struct qrdx_cqp_misc_ops {
  int (*qrdx_manage_push_page)(qrdx_cqp *, qrdx_push_page_info *, uint64_t, uint8_t);
  int (*qrdx_manage_hmc_pm_func_table)(qrdx_cqp *, uint64_t, uint8_t, uint8_t, uint8_t);
  int (*qrdx_commit_fpm_values)(qrdx_cqp *, uint64_t, uint8_t, uint8_t, uint8_t);
  int (*qrdx_query_fpm_values)(qrdx_cqp *, uint64_t, uint8_t, uint8_t, uint8_t);
  int (*qrdx_static_hmc_pages_allocated)(qrdx_cqp *, uint64_t, uint8_t, uint8_t, uint8_t);
  int (*qrdx_add_arp_cache_entry)(qrdx_cqp *, qrdx_arp_entry_info *, uint64_t, uint8_t);
  int (*qrdx_delete_arp_cache_entry)(qrdx_cqp *, uint64_t, uint16_t, uint8_t);
  int (*qrdx_query_arp_cache_entry)(qrdx_cqp *, uint64_t, uint16_t, uint8_t);
  int (*qrdx_manage_apbvt_entry)(qrdx_cqp *, qrdx_apbvt_info *, uint64_t, uint8_t);
  int (*qrdx_alloc_local_mac_ipaddr_entry)(qrdx_cqp *, uint64_t, uint8_t);
  int (*qrdx_add_local_mac_ipaddr_entry)(qrdx_cqp *, qrdx_local_mac_ip_info *, uint64_t, uint8_t);
  int (*qrdx_delete_local_mac_ipaddr_entry)(qrdx_cqp *, uint64_t, uint32_t, uint8_t);
  int (*qrdx_cqp_nop)(qrdx_cqp *, uint64_t, uint8_t);
  // These three _done slots take only the qrdx_cqp and pair with commit, query and manage above.
  int (*qrdx_commit_fpm_values_done)(qrdx_cqp *);
  int (*qrdx_query_fpm_values_done)(qrdx_cqp *);
  int (*qrdx_manage_hmc_pm_func_table_done)(qrdx_cqp *);
  int (*qrdx_update_pe_sds)(qrdx_cqp *, uint64_t, uint64_t, uint32_t, uint32_t, uint8_t);
  int (*qrdx_suspend_qp)(qrdx_cqp *, uint64_t, uint32_t, uint8_t);
  int (*qrdx_resume_qp)(qrdx_cqp *, uint64_t, uint32_t, uint16_t, uint8_t);
};

struct qrdx_pd_ops {
  // The only PD operation is init, which takes the device, the PD and a 16-bit value.
  int (*qrdx_pd_init)(qrdx_dev *, qrdx_pd *, uint16_t);
};

// The last four slots have the same signatures as the send-ring functions of qrdx_mr.cpp.
struct qrdx_qp_ops {
  int (*qrdx_qp_init)(qrdx_qp *, qrdx_qp_init_info *);
  int (*qrdx_qp_create)(qrdx_qp *, qrdx_qp_create_info *, uint64_t, uint8_t);
  int (*qrdx_qp_modify)(qrdx_qp *, qrdx_qp_modify_info *, uint64_t, uint8_t);
  int (*qrdx_qp_destroy)(qrdx_qp *, uint64_t, uint8_t, uint8_t, uint8_t);
  int (*qrdx_qp_flush_wqes)(qrdx_qp *, qrdx_qp_flush_info *, uint64_t, uint8_t);
  int (*qrdx_qp_upload_context)(qrdx_dev *, qrdx_qp_upload_info *, uint64_t, uint8_t);
  int (*qrdx_qp_setctx)(qrdx_qp *, void *, qrdx_qp_host_ctx_info *);
  // This is the same signature as qrdx_qp_send_lsmm: buffer address, size, then STag.
  int (*qrdx_qp_send_lsmm)(qrdx_qp *, uint64_t, uint32_t, uint32_t);
  int (*qrdx_qp_send_lsmm_nostag)(qrdx_qp *, uint64_t, uint32_t);
  int (*qrdx_qp_send_rtr)(qrdx_qp *, uint8_t);
  // Fast registration is reached through the QP table, not through qrdx_mr_ops.
  int (*qrdx_mr_fast_register)(qrdx_qp *, qrdx_fast_reg_stag_info *, uint8_t);
};

struct qrdx_cq_ops {
  int (*qrdx_cq_init)(qrdx_cq *, qrdx_cq_init_info *);
  int (*qrdx_cq_create)(qrdx_cq *, uint64_t, uint8_t, uint8_t);
  int (*qrdx_cq_destroy)(qrdx_cq *, uint64_t, uint8_t);
  int (*qrdx_cq_modify)(qrdx_cq *, qrdx_cq_modify_info *, uint64_t, uint8_t);
};

// Six slots whose signatures match the control-ring STag functions of qrdx_mr.h, in the order they
// are declared there.
struct qrdx_mr_ops {
  int (*qrdx_alloc_stag)(qrdx_dev *, qrdx_alloc_stag_info *, uint64_t, uint8_t);
  int (*qrdx_mr_reg_non_shared)(qrdx_dev *, qrdx_reg_ns_stag_info *, uint64_t, uint8_t);
  int (*qrdx_mr_reg_shared)(qrdx_dev *, qrdx_reg_shared_stag_info *, uint64_t, uint8_t);
  int (*qrdx_dealloc_stag)(qrdx_dev *, qrdx_dealloc_stag_info *, uint64_t, uint8_t);
  int (*qrdx_query_stag)(qrdx_dev *, uint64_t, uint32_t, uint8_t);
  // A window takes its STag index and PD as plain arguments, not an info struct.
  int (*qrdx_mw_alloc)(qrdx_dev *, uint64_t, uint32_t, uint32_t, uint8_t);
};

// The shared receive queue follows init, create, modify, destroy.
struct qrdx_srq_ops {
  int (*qrdx_srq_init)(qrdx_srq *, qrdx_srq_init_info *);
  int (*qrdx_srq_create)(qrdx_srq *, uint64_t, uint8_t);
  int (*qrdx_srq_modify)(qrdx_srq *, qrdx_srq_modify_info *, uint64_t, uint8_t);
  int (*qrdx_srq_destroy)(qrdx_srq *, uint64_t, uint8_t);
};

// HMC and PBLE management. Most slots take the device.
struct qrdx_hmc_ops {
  int (*qrdx_init_iw_hmc)(qrdx_dev *, uint8_t);
  int (*qrdx_parse_fpm_qry_buf)(const void *, quarv_hmc_info *, uint8_t *);
  int (*qrdx_configure_iw_fpm)(qrdx_dev *, uint8_t);
  int (*qrdx_parse_fpm_cmt_buf)(const void *, quarv_hmc_obj_info *);
  int (*qrdx_hmc_init_pble)(qrdx_dev *);
  int (*qrdx_pf_hmc_allocate_pble)(qrdx_dev *, uint32_t, uint32_t *);
  int (*qrdx_pfvf_hmc_free_pble)(qrdx_dev *, uint32_t, uint32_t);
  int (*qrdx_pf_hmc_delete_pble_objects)(qrdx_dev *);
  // Only the register-writing finish steps have slots. A caller going through this table pairs
  // each create or delete with its _reg finish.
  int (*quarv_create_iw_hmc_obj)(quarv_hw *, quarv_hmc_iw_create_obj_info *);
  int (*quarv_hmc_iw_finish_add_sd_reg)(quarv_hw *, quarv_hmc_iw_create_obj_info *);
  int (*quarv_del_iw_hmc_obj)(quarv_hw *, quarv_hmc_iw_delete_obj_info *);
  int (*quarv_iw_finish_del_sd_reg)(quarv_hw *, quarv_hmc_iw_delete_obj_info *);
  // Looks up a VA for a PBLE range into a 64-bit out value.
  int (*qrdx_pf_hmc_pble_get_va)(qrdx_dev *, uint32_t, uint32_t, uint64_t *);
  // Gives the first FPM index of a PBLE range through a 32-bit out value.
  int (*qrdx_pf_hmc_pble_get_first_fpm_index)(qrdx_dev *, uint32_t, uint32_t, uint32_t *);
};

// Address vectors (create, modify, destroy), the quad hash entry and multicast groups.
struct qrdx_ah_ops {
  int (*qrdx_create_addr_vect)(qrdx_cqp *, qrdx_ah_info *, uint64_t, uint8_t);
  int (*qrdx_modify_addr_vect)(qrdx_cqp *, qrdx_ah_info *, uint64_t, uint8_t);
  int (*qrdx_destroy_addr_vect)(qrdx_cqp *, qrdx_ah_info *, uint64_t, uint8_t);
  int (*qrdx_manage_quad_hash_table_entry)(qrdx_cqp *, qrdx_qhash_table_entry_info *, uint64_t, uint8_t);
  int (*qrdx_create_mcast_grp)(qrdx_cqp *, qrdx_mcast_grp_info *, uint64_t, uint8_t);
  int (*qrdx_modify_mcast_grp)(qrdx_cqp *, qrdx_mcast_grp_info *, uint64_t, uint8_t);
  int (*qrdx_destroy_mcast_grp)(qrdx_cqp *, qrdx_mcast_grp_info *, uint64_t, uint8_t);
  // Unlike the mcast slots above, add and del take the group and a member with no qrdx_cqp.
  int (*qrdx_add_mcast_grp)(qrdx_mcast_grp_info *, qrdx_mcast_grp_member *);
  int (*qrdx_del_mcast_grp)(qrdx_mcast_grp_info *, qrdx_mcast_grp_member *);
};

// UDA QPs have their own init, create, modify, destroy, flush and setctx slots.
struct qrdx_uda_qp_ops {
  // init takes a byte pointer as well as its info.
  int (*qrdx_uda_qp_init)(qrdx_uda_qp *, qrdx_uda_qp_init_info *, const uint8_t *);
  int (*qrdx_uda_qp_create)(qrdx_uda_qp *, qrdx_qp_create_info *, uint64_t, uint8_t);
  int (*qrdx_uda_qp_modify)(qrdx_uda_qp *, qrdx_qp_modify_info *, uint64_t, uint8_t);
  int (*qrdx_uda_qp_destroy)(qrdx_uda_qp *, uint64_t, uint8_t);
  int (*qrdx_uda_qp_flush_wqes)(qrdx_uda_qp *, qrdx_qp_flush_info *, uint64_t, uint8_t);
  // setctx takes the QP alone.
  int (*qrdx_uda_qp_setctx)(qrdx_uda_qp *);
};

// The tables are const, so their slots are fixed where they are defined.
extern const qrdx_cqp_ops qrdx_cqp_ops_table;
extern const qrdx_ccq_ops qrdx_ccq_ops_table;
extern const qrdx_ceq_ops qrdx_ceq_ops_table;
extern const qrdx_aeq_ops qrdx_aeq_ops_table;
extern const qrdx_pd_ops qrdx_pd_ops_table;
extern const qrdx_qp_ops qrdx_qp_ops_table;
extern const qrdx_cq_ops qrdx_cq_ops_table;
extern const qrdx_mr_ops qrdx_mr_ops_table;
extern const qrdx_cqp_misc_ops qrdx_cqp_misc_ops_table;
extern const qrdx_hmc_ops qrdx_hmc_ops_table;
extern const qrdx_srq_ops qrdx_srq_ops_table;
extern const qrdx_ah_ops qrdx_ah_ops_table;
extern const qrdx_uda_qp_ops qrdx_uda_qp_ops_table;
extern const qrdx_device_uk_ops qrdx_device_uk_ops_table;  // qrdx_uk.h
