// FPM values: the engine tells per HMC function how many objects of each type it supports and how
// large each is (query), the host tells how many it uses and learns where each object table
// starts (commit). Also the other commands of the HMC set-up: the PM function table, the PE
// segment-descriptor update and the static-pages notice.
#pragma once

#include <cstdint>

#include "controller/qrdx/qrdx_cqp.h"
#include "controller/quarv/quarv_hmc.h"

// RDMA HMC object types.
#define QRDX_HMC_IW_QP 0u
#define QRDX_HMC_IW_CQ 1u
#define QRDX_HMC_IW_HTE 3u
#define QRDX_HMC_IW_ARP 4u
#define QRDX_HMC_IW_APBVT_ENTRY 5u
#define QRDX_HMC_IW_XF 7u
#define QRDX_HMC_IW_XFFL 8u
#define QRDX_HMC_IW_Q1 9u
#define QRDX_HMC_IW_Q1FL 10u
#define QRDX_HMC_IW_PBLE 14u
#define QRDX_HMC_IW_MAX 15u

#define QRDX_FPM_BUF_BYTES 128u
#define QRDX_FPM_INFO_WORD 120u
#define QRDX_FPM_FIRST_SD_MASK 0x3FFFu
#define QRDX_FPM_SD_COUNT_SHIFT 32u
#define QRDX_FPM_SD_COUNT_MASK 0x3FFFu
#define QRDX_FPM_MAX_COUNT_MASK 0xFFFFFFFFull
#define QRDX_FPM_SIZE_SHIFT 32u
#define QRDX_FPM_SIZE_MASK 0xFFu
#define QRDX_FPM_BASE_SHIFT 32u
#define QRDX_FPM_BASE_UNIT 512u
// Waits on the CQP tail register.
#define QRDX_FPM_TAIL_POLLS 1000u
#define QRDX_STATIC_PAGES_TAIL_POLLS 10u

#define QRDX_HMC_FN_ID_LIMIT 47u
#define QRDX_FIRST_VF_HMC_FN_ID 16u
#define QRDX_PM_FUNC_TABLE_LIMIT 127u
#define QRDX_HMC_FN_ID_MASK 0xFFu
#define QRDX_HMC_FN_ID_SD_MASK 0x3Fu
#define QRDX_SD_COUNT_MASK 0xFFFFu
#define QRDX_PM_HDR_FREE_ENTRY 62u
#define QRDX_PM_HDR_VF_MASK 0x7Fu

// What the host uses in place of the engine's word for these types.
#define QRDX_XFFL_OBJECT_SIZE 4u
#define QRDX_Q1FL_OBJECT_SIZE 4u
#define QRDX_PBLE_OBJECT_SIZE 8u
#define QRDX_APBVT_OBJECT_SIZE 8192u
#define QRDX_APBVT_MAX_COUNT 1u

int qrdx_manage_hmc_pm_func_table(qrdx_cqp *cqp, uint64_t cookie, uint8_t vf_index, uint8_t free_entry,
                                  uint8_t post_now);
int qrdx_commit_fpm_values(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                           uint8_t poll_registers);
int qrdx_query_fpm_values(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                          uint8_t poll_registers);
int qrdx_static_hmc_pages_allocated(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                                    uint8_t poll_registers);
int qrdx_commit_fpm_values_done(qrdx_cqp *cqp);
int qrdx_query_fpm_values_done(qrdx_cqp *cqp);
int qrdx_manage_hmc_pm_func_table_done(qrdx_cqp *cqp);
int qrdx_update_pe_sds(qrdx_cqp *cqp, uint64_t cookie, uint64_t sd_buffer_pa, uint32_t sd_count, uint32_t hmc_fn_id,
                       uint8_t post_now);

int qrdx_init_iw_hmc(qrdx_dev *dev, uint8_t hmc_fn_id);
int qrdx_parse_fpm_qry_buf(const void *buffer, quarv_hmc_info *hmc_info, uint8_t *out);
int qrdx_configure_iw_fpm(qrdx_dev *dev, uint8_t hmc_fn_id);
int qrdx_parse_fpm_cmt_buf(const void *buffer, quarv_hmc_obj_info *objects);
