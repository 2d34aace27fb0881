// FPM query and commit with their register-polling wait, the parsing of both buffers into the
// HMC information, the per-function set-up built on them, and the other HMC set-up commands.
#include "controller/qrdx/qrdx_fpm.h"

#include "controller/qrdx/qrdx_ccq.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The log2 size must fit a 64-bit object size with room to multiply by counts; above 31 the
// shift into the size would exceed what the type holds and the tables would wrap.
constexpr uint64_t kMaxSizeLog2 = 31;

uint64_t Word(const void *buffer, uint32_t offset) {
  uint64_t value = 0;
  qrdx_read_wqe_word(buffer, offset, &value);
  return value;
}

// The APBVT entry type has no word of its own in the query buffer; qrdx_init_iw_hmc fills its size
// and count on the host side.
bool HasWord(uint32_t type) { return type != QRDX_HMC_IW_APBVT_ENTRY; }
// Where a type's word sits in the query buffer: types 0-4 follow word 0, type 5 has none, and
// types 6-14 sit at 8 x type.
uint32_t QueryWordOffset(uint32_t type) {
  // Worked through: type 0 reads offset 8, type 4 offset 40, type 6 offset 48, type 14 offset 112.
  // Type 5 would land on 40, type 4's word, which is why HasWord keeps it out.
  return QRDX_WORD_BYTES * (type < QRDX_HMC_IW_APBVT_ENTRY ? type + 1 : type);
}

struct FpmCommand {
  const char *name;
  uint8_t opcode;
  uint64_t fn_mask;
  uint32_t polls;
  const char *ring_full;
  int (*done)(qrdx_cqp *);  // the wait on the control CQ; null: the plain wait for the opcode
};
constexpr FpmCommand kQuery{"qrdx_query_fpm_values", QRDX_OP_QUERY_FPM_VALUES, QRDX_HMC_FN_ID_MASK, QRDX_FPM_TAIL_POLLS,
                            "cqp sq ring full", qrdx_query_fpm_values_done};
constexpr FpmCommand kCommit{"qrdx_commit_fpm_values", QRDX_OP_COMMIT_FPM_VALUES, QRDX_HMC_FN_ID_MASK,
                             QRDX_FPM_TAIL_POLLS, "cqp sq ring full", qrdx_commit_fpm_values_done};
// The static-pages notice masks the function id to 6 bits, sends no buffer word, allows only 10
// register polls and, having no done step, falls back to the generic wait for its opcode.
constexpr FpmCommand kStatic{"qrdx_static_hmc_pages_allocated", QRDX_OP_STATIC_HMC_PAGES_ALLOCATED,
                             QRDX_HMC_FN_ID_SD_MASK, QRDX_STATIC_PAGES_TAIL_POLLS, "sq ring full", nullptr};

// The steps the three FPM-style commands share (buffer: the word 32 operand, none for static).
int RunFpmCommand(const FpmCommand &c, qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                  uint8_t poll_registers, uint64_t buffer) {
  if (!qrdx_cqp_valid(cqp)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: bad cqp ptr\n", c.name, c.name);
    return QUARV_ERR_BAD_POINTER;
  }
  // A null WQE means the ring had no free slot; nothing has been written then.
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, c.name, c.name, c.ring_full);
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  // Masked per command: id 0x45 stays 0x45 for query and commit but becomes 0x05 for the static
  // notice.
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, hmc_fn_id & c.fn_mask);
  if (c.opcode != QRDX_OP_STATIC_HMC_PAGES_ALLOCATED) qrdx_write_wqe_word(wqe, QRDX_WQE_WORD32, buffer);
  qrdx_cqp_finish_wqe(cqp, wqe, 0, c.opcode);

  // Sampled after the WQE is written but before it is posted, so the polls below wait for the
  // engine's tail to move off this value. An error bit already set belongs to an earlier command,
  // and the call returns without posting.
  const uint32_t seen = qrdx_read_reg(cqp->dev, QRDX_PF_CQP_TAIL, QRDX_VF_CQP_TAIL);
  if (seen & QRDX_CQP_TAIL_ERROR) {
    if (c.opcode == QRDX_OP_STATIC_HMC_PAGES_ALLOCATED)
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: static_hmc_pages_allocated: error from prev op\n", c.name);
    else
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: error from prev op\n", c.name, c.name);
    return QUARV_ERR_CONTROL_COMMAND;
  }
  // With post_now clear the WQE waits in the ring for a later post and the call reports success
  // without waiting.
  if (!post_now) return QUARV_SUCCESS;
  int status = qrdx_cqp_post_sq(cqp);
  if (status != QUARV_SUCCESS) return status;
  // Without register polling the wait is on the control CQ: the command's done step, or the
  // generic poll for the opcode when it has none.
  if (!poll_registers) return c.done != nullptr ? c.done(cqp) : qrdx_poll_for_cqp_op_done(cqp, c.opcode, nullptr);

  status = QUARV_SUCCESS;
  // Waits at most polls x QRDX_CQP_POLL_US microseconds. An error bit seen on any poll turns the
  // result into a command failure, but the loop still runs until the tail moves or the polls run
  // out.
  for (uint32_t poll = 0; poll < c.polls; ++poll) {
    const uint32_t tail = qrdx_read_reg(cqp->dev, QRDX_PF_CQP_TAIL, QRDX_VF_CQP_TAIL);
    if (tail & QRDX_CQP_TAIL_ERROR) status = QUARV_ERR_CONTROL_COMMAND;
    if ((tail & QRDX_CQP_TAIL_MASK) != (seen & QRDX_CQP_TAIL_MASK)) {
      // One command was posted, so the software tail steps by one and wraps: in a ring of 64, tail
      // 63 becomes 0. On timeout it stays unchanged.
      cqp->tail = (cqp->tail + 1) % cqp->ring_size;
      return status;
    }
    AdlOsDelayMicroseconds(QRDX_CQP_POLL_US);
  }
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: timeout\n", c.name, c.name);
  return QUARV_ERR_TIMEOUT;
}

// An HMC function id the device may set up: below 47, and its own or a VF's (a VF device keeps
// all its HMC information in vf_hmc_info, so only VF ids).
bool FunctionIdValid(const qrdx_dev *dev, uint8_t hmc_fn_id) {
  // For a PF whose own id is 3, ids 3 and 16-46 pass while 0-2 and 4-15 fail; a VF passes only
  // 16-46, and 47 and up fail for both.
  if (hmc_fn_id >= QRDX_HMC_FN_ID_LIMIT) return false;
  if (!dev->is_pf) return hmc_fn_id >= QRDX_FIRST_VF_HMC_FN_ID;
  return hmc_fn_id == dev->hmc_fn_id || hmc_fn_id >= QRDX_FIRST_VF_HMC_FN_ID;
}

// Id 16 maps to vf_hmc_info[0] and 46 to vf_hmc_info[30], the last of 31 entries; the slot may be
// null, which both callers check. It relies on FunctionIdValid having passed, or the index leaves
// the array.
quarv_hmc_info *SelectInfo(qrdx_dev *dev, uint8_t hmc_fn_id) {
  if (dev->is_pf && hmc_fn_id == dev->hmc_fn_id) return dev->hmc_info;
  return dev->vf_hmc_info[hmc_fn_id - QRDX_FIRST_VF_HMC_FN_ID];
}

}  // namespace

// With an invalid cqp the buffer is 0, and RunFpmCommand refuses the cqp before using it.
int qrdx_query_fpm_values(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now, uint8_t poll_registers) {
  const uint64_t buffer = qrdx_cqp_valid(cqp) ? cqp->dev->fpm_query_buf_pa : 0;
  return RunFpmCommand(kQuery, cqp, cookie, hmc_fn_id, post_now, poll_registers, buffer);
}

int qrdx_commit_fpm_values(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                           uint8_t poll_registers) {
  const uint64_t buffer = qrdx_cqp_valid(cqp) ? cqp->dev->fpm_commit_buf_pa : 0;
  return RunFpmCommand(kCommit, cqp, cookie, hmc_fn_id, post_now, poll_registers, buffer);
}

int qrdx_static_hmc_pages_allocated(qrdx_cqp *cqp, uint64_t cookie, uint8_t hmc_fn_id, uint8_t post_now,
                                    uint8_t poll_registers) {
  return RunFpmCommand(kStatic, cqp, cookie, hmc_fn_id, post_now, poll_registers, 0);
}

int qrdx_commit_fpm_values_done(qrdx_cqp *cqp) {
  return qrdx_poll_for_cqp_op_done(cqp, QRDX_OP_COMMIT_FPM_VALUES, nullptr);
}

int qrdx_query_fpm_values_done(qrdx_cqp *cqp) {
  return qrdx_poll_for_cqp_op_done(cqp, QRDX_OP_QUERY_FPM_VALUES, nullptr);
}

int qrdx_manage_hmc_pm_func_table_done(qrdx_cqp *cqp) {
  return qrdx_poll_for_cqp_op_done(cqp, QRDX_OP_MANAGE_HMC_PM_FUNC_TABLE, nullptr);
}

// vf_index 0-126 fits the header's low 7 bits; free_entry's low bit goes to bit 62, so vf 5 with
// free_entry 1 gives the header 0x4000000000000005.
int qrdx_manage_hmc_pm_func_table(qrdx_cqp *cqp, uint64_t cookie, uint8_t vf_index, uint8_t free_entry,
                                  uint8_t post_now) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_manage_hmc_pm_func_table", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (vf_index >= QRDX_PM_FUNC_TABLE_LIMIT) {
    QRDX_FAIL("qrdx_manage_hmc_pm_func_table", "vf_index");
    return QUARV_ERR_INVALID_PM_INDEX;
  }
  static const char kName[] = "qrdx_manage_hmc_pm_func_table";
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, kName, kName, "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_cqp_finish_wqe(cqp, wqe,
                      (vf_index & QRDX_PM_HDR_VF_MASK) | uint64_t{free_entry & 1u} << QRDX_PM_HDR_FREE_ENTRY,
                      QRDX_OP_MANAGE_HMC_PM_FUNC_TABLE);
  return qrdx_cqp_post_if(cqp, post_now);
}

// sd_count keeps its low 16 bits (0x10005 sends 5) and hmc_fn_id its low 6 bits; the segment
// buffer's address goes whole into word 8.
int qrdx_update_pe_sds(qrdx_cqp *cqp, uint64_t cookie, uint64_t sd_buffer_pa, uint32_t sd_count, uint32_t hmc_fn_id,
                       uint8_t post_now) {
  if (!qrdx_cqp_valid(cqp)) {
    QRDX_FAIL("qrdx_update_pe_sds", "bad cqp ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  uint64_t *wqe = qrdx_cqp_begin_wqe_or_line(cqp, cookie, "qrdx_update_pe_sds", "qrdx_update_pe_sds",
                                             "cqp sq ring full");
  if (wqe == nullptr) return QUARV_ERR_CONTROL_RING_FULL;
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD0, sd_count & QRDX_SD_COUNT_MASK);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD8, sd_buffer_pa);
  qrdx_write_wqe_word(wqe, QRDX_WQE_WORD16, hmc_fn_id & QRDX_HMC_FN_ID_SD_MASK);
  return qrdx_cqp_finish_post(cqp, wqe, 0, QRDX_OP_UPDATE_PE_SDS, post_now);
}

// The second loop repeats the reads of the first, now storing them. out, when not null, gets the
// low byte of the word at byte 120, the last word of the 128-byte buffer.
int qrdx_parse_fpm_qry_buf(const void *buffer, quarv_hmc_info *hmc_info, uint8_t *out) {
  if (buffer == nullptr) {
    QRDX_FAIL("qrdx_parse_fpm_qry_buf", "bad buf ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr) {
    QRDX_FAIL("qrdx_parse_fpm_qry_buf", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  // Every size is checked before anything is stored, so a refused buffer changes nothing.
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type) {
    if (!HasWord(type)) continue;
    const uint64_t log2 = (Word(buffer, QueryWordOffset(type)) >> QRDX_FPM_SIZE_SHIFT) & QRDX_FPM_SIZE_MASK;
    // A size field of 32 or more is refused; 31 gives objects of 2^31 bytes, the largest stored.
    if (log2 > kMaxSizeLog2) {
      QRDX_FAIL("qrdx_parse_fpm_qry_buf", "invalid size 0x%x", static_cast<unsigned>(log2));
      return QUARV_ERR_INVALID_SIZE;
    }
  }
  // Word 0 gives the first segment index (bits 0-13) and a segment count (bits 32-45); sd_cnt is
  // their sum, one past the last segment. For word0 0x0000000A00000004: first index 4, count 10,
  // sd_cnt 14.
  const uint64_t word0 = Word(buffer, 0);
  hmc_info->first_sd_index = static_cast<uint16_t>(word0 & QRDX_FPM_FIRST_SD_MASK);
  hmc_info->sd_table.sd_cnt =
      hmc_info->first_sd_index + static_cast<uint32_t>((word0 >> QRDX_FPM_SD_COUNT_SHIFT) & QRDX_FPM_SD_COUNT_MASK);
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type) {
    if (!HasWord(type)) continue;
    const uint64_t word = Word(buffer, QueryWordOffset(type));
    hmc_info->hmc_obj[type].max_count = static_cast<uint32_t>(word & QRDX_FPM_MAX_COUNT_MASK);
    hmc_info->hmc_obj[type].size = 1ull << ((word >> QRDX_FPM_SIZE_SHIFT) & QRDX_FPM_SIZE_MASK);
  }
  if (out != nullptr) *out = static_cast<uint8_t>(Word(buffer, QRDX_FPM_INFO_WORD));
  return QUARV_SUCCESS;
}

// Unlike the query buffer, the commit buffer holds one word per type at 8 x type, APBVT included.
// Each base is the word's upper 32 bits in 512-byte units: an upper half of 3 gives base 1536.
int qrdx_parse_fpm_cmt_buf(const void *buffer, quarv_hmc_obj_info *objects) {
  if (buffer == nullptr) {
    QRDX_FAIL("qrdx_parse_fpm_cmt_buf", "bad buf ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (objects == nullptr) {
    QRDX_FAIL("qrdx_parse_fpm_cmt_buf", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type)
    objects[type].base = (Word(buffer, QRDX_WORD_BYTES * type) >> QRDX_FPM_BASE_SHIFT) * QRDX_FPM_BASE_UNIT;
  return QUARV_SUCCESS;
}

// The signature is stamped before the query is sent. Only the PF's own function polls the tail
// register; every other id waits on the control CQ. After parsing, host sizes replace the engine's
// for the free-list, PBLE and APBVT types, and fpm_info_byte changes only when every step
// succeeded.
int qrdx_init_iw_hmc(qrdx_dev *dev, uint8_t hmc_fn_id) {
  if (!qrdx_dev_valid(dev)) {
    QRDX_FAIL("qrdx_init_iw_hmc", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!FunctionIdValid(dev, hmc_fn_id)) {
    QRDX_FAIL("qrdx_init_iw_hmc", "invalid hmc_fn_id 0x%x", hmc_fn_id);
    return QUARV_ERR_INVALID_HMC_FUNCTION;
  }
  quarv_hmc_info *info = SelectInfo(dev, hmc_fn_id);
  if (info == nullptr || info->hmc_obj == nullptr) {
    QRDX_FAIL("qrdx_init_iw_hmc", "bad info ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  info->hmc_fn_id = hmc_fn_id;
  info->signature = QUARV_HMC_SIGNATURE;
  const uint8_t own = dev->is_pf && hmc_fn_id == dev->hmc_fn_id;
  int status = qrdx_query_fpm_values(dev->cqp, 0, hmc_fn_id, 1, own);
  if (status != QUARV_SUCCESS) return status;
  uint8_t out = 0;
  status = qrdx_parse_fpm_qry_buf(dev->fpm_query_buf, info, &out);
  if (status != QUARV_SUCCESS) return status;
  // These overwrite what the parse just stored; APBVT also gets its count of 1, since the query
  // buffer has no word for it.
  info->hmc_obj[QRDX_HMC_IW_XFFL].size = QRDX_XFFL_OBJECT_SIZE;
  info->hmc_obj[QRDX_HMC_IW_Q1FL].size = QRDX_Q1FL_OBJECT_SIZE;
  info->hmc_obj[QRDX_HMC_IW_PBLE].size = QRDX_PBLE_OBJECT_SIZE;
  info->hmc_obj[QRDX_HMC_IW_APBVT_ENTRY].size = QRDX_APBVT_OBJECT_SIZE;
  info->hmc_obj[QRDX_HMC_IW_APBVT_ENTRY].max_count = QRDX_APBVT_MAX_COUNT;
  dev->fpm_info_byte = out;
  return QUARV_SUCCESS;
}

// Needs qrdx_init_iw_hmc to have run for this id, since it checks the signature stamped there and
// commits under the hmc_fn_id stored there. The commit always posts and polls the tail register,
// VF ids included, then the bases the engine wrote back are parsed into the same object table.
int qrdx_configure_iw_fpm(qrdx_dev *dev, uint8_t hmc_fn_id) {
  if (!qrdx_dev_valid(dev)) {
    QRDX_FAIL("qrdx_configure_iw_fpm", "bad dev ptr");
    return QUARV_ERR_BAD_POINTER;
  }
  if (!FunctionIdValid(dev, hmc_fn_id)) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_configure_iw_fpm:invalid hmc_fn_id 0x%x\n", "qrdx_configure_iw_fpm",
                  hmc_fn_id);
    return QUARV_ERR_INVALID_HMC_FUNCTION;
  }
  quarv_hmc_info *info = SelectInfo(dev, hmc_fn_id);
  if (info == nullptr || info->signature != QUARV_HMC_SIGNATURE || info->hmc_obj == nullptr) {
    QRDX_FAIL("qrdx_configure_iw_fpm", "bad hmc_info->signature");
    return QUARV_ERR_BAD_POINTER;
  }
  // Each type's count goes at 8 x type in the commit buffer; the APBVT word is then forced to 0
  // whatever its count.
  for (uint32_t type = 0; type < QRDX_HMC_IW_MAX; ++type)
    qrdx_write_wqe_word(dev->fpm_commit_buf, QRDX_WORD_BYTES * type, info->hmc_obj[type].count);
  qrdx_write_wqe_word(dev->fpm_commit_buf, QRDX_WORD_BYTES * QRDX_HMC_IW_APBVT_ENTRY, 0);
  int status = qrdx_commit_fpm_values(dev->cqp, 0, info->hmc_fn_id, 1, 1);
  if (status != QUARV_SUCCESS) return status;
  return qrdx_parse_fpm_cmt_buf(dev->fpm_commit_buf, info->hmc_obj);
}
