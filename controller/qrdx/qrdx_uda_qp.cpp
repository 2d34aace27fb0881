// UD queue pairs: an ordinary QP record followed by the UD initialisation it was made with. The
// control commands are the ordinary QP commands; only the host context differs, and the UD
// context names the UD QP record itself in word 168, where the engine's completions carry it.
#include <cstring>

#include "controller/qrdx/qrdx_ah.h"
#include "controller/qrdx/qrdx_ops.h"
#include "controller/quarv/quarv_common.h"
#include "src/adldebug.h"

namespace {

uint64_t Field(uint64_t value, uint64_t mask, unsigned shift) { return (value & mask) << shift; }
uint64_t Flag(uint64_t value, unsigned shift) { return uint64_t{value != 0} << shift; }

// UD context words (byte offsets), in the order the context is written.
enum : uint32_t {
  kWord0 = 0, kWord8 = 8, kWord16 = 16, kWord24 = 24, kWord48 = 48, kWord64 = 64, kWord72 = 72, kWord80 = 80,
  kWord136 = 136, kWord152 = 152, kWord168 = 168, kWord176 = 176, kWord192 = 192,
};

#define QRDX_LINE(format, name) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, format, name)

// The checks every forwarding operation makes: the QP, its PD and the PD's device, and for all
// but the flush the device's QP operations; each failure prints its own line, "<name>: <label>: ...".
const qrdx_qp_ops *CheckForward(qrdx_uda_qp *qp, const char *name, const char *label, bool ops_line) {
  const char *text = nullptr;
  const qrdx_qp_ops *ops = nullptr;
  if (qp == nullptr) {
    text = "bad qp ptr";
  } else if (qp->qp.pd == nullptr) {
    text = "bad info->pd ptr";
  } else if (qp->qp.pd->dev == nullptr) {
    text = "bad info dev ptr";
  } else {
    ops = qp->qp.pd->dev->qp_ops;
    // The flush has no line of its own for this; it fails all the same rather than call through null.
    if (ops == nullptr && ops_line) text = "bad dev ops ptr";
  }
  if (text != nullptr) AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: %s: %s\n", name, label, text);
  return ops;
}

}  // namespace

int qrdx_uda_qp_init(qrdx_uda_qp *qp, qrdx_uda_qp_init_info *info, const uint8_t *value) {
  if (qp == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_init: bad qp ptr\n", "qrdx_uda_qp_init");
    return QUARV_ERR_BAD_POINTER;
  }
  if (info == nullptr || value == nullptr || info->qp_init_info.pd == nullptr || info->qp_init_info.pd->dev == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_init: bad info ptr\n", "qrdx_uda_qp_init");
    return QUARV_ERR_BAD_POINTER;
  }
  qrdx_dev *dev = info->qp_init_info.pd->dev;
  if (dev->qp_ops == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_init: bad dev ops ptr\n", "qrdx_uda_qp_init");
    return QUARV_ERR_BAD_POINTER;
  }
  int status = dev->qp_ops->qrdx_qp_init(&qp->qp, &info->qp_init_info);
  if (status != QUARV_SUCCESS) return status;
  qp->qp.qp_type = QRDX_QP_TYPE_UD;
  // memmove: a caller may keep its information in the UD QP's own copy.
  std::memmove(&qp->info, info, sizeof(qp->info));
  qp->info.word168_value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(qp));
  std::memcpy(qp->value, value, QRDX_UDA_VALUE_BYTES);
  if (dev->uk_ops == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_init: bad dev_uk ops_uk  ptr\n", "qrdx_uda_qp_init");
    return QUARV_ERR_BAD_POINTER;
  }
  status = dev->uk_ops->qrdx_uda_uk_ops_init(&qp->qp);
  if (status != QUARV_SUCCESS)
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: qrdx_uda_qp_init uda_qp_uk_init err %d\n", "qrdx_uda_qp_init", status);
  return status;
}

int qrdx_uda_qp_create(qrdx_uda_qp *qp, qrdx_qp_create_info *info, uint64_t cookie, uint8_t post_now) {
  const qrdx_qp_ops *ops = CheckForward(qp, "qrdx_uda_qp_create", "qrdx_uda_qp_create", true);
  if (ops == nullptr) return QUARV_ERR_BAD_POINTER;
  return ops->qrdx_qp_create(&qp->qp, info, cookie, post_now);
}

int qrdx_uda_qp_modify(qrdx_uda_qp *qp, qrdx_qp_modify_info *info, uint64_t cookie, uint8_t post_now) {
  const qrdx_qp_ops *ops = CheckForward(qp, "qrdx_uda_qp_modify", "qrdx_uda_qp_modify", true);
  if (ops == nullptr) return QUARV_ERR_BAD_POINTER;
  return ops->qrdx_qp_modify(&qp->qp, info, cookie, post_now);
}

int qrdx_uda_qp_destroy(qrdx_uda_qp *qp, uint64_t cookie, uint8_t post_now) {
  const qrdx_qp_ops *ops = CheckForward(qp, "qrdx_uda_qp_destroy", "qrdx_uda_qp_destroy", true);
  if (ops == nullptr) return QUARV_ERR_BAD_POINTER;
  return ops->qrdx_qp_destroy(&qp->qp, cookie, 0, 0, post_now);
}

int qrdx_uda_qp_flush_wqes(qrdx_uda_qp *qp, qrdx_qp_flush_info *info, uint64_t cookie, uint8_t post_now) {
  const qrdx_qp_ops *ops = CheckForward(qp, "qrdx_uda_qp_flush_wqes", "qrdx_uda_qp_flush_wqe", false);
  if (ops == nullptr) return QUARV_ERR_BAD_POINTER;
  return ops->qrdx_qp_flush_wqes(&qp->qp, info, cookie, post_now);
}

int qrdx_uda_qp_setctx(qrdx_uda_qp *qp) {
  if (qp == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_setctx: bad qp ptr\n", "qrdx_uda_qp_setctx");
    return QUARV_ERR_BAD_POINTER;
  }
  void *ctx = qp->qp.host_ctx;
  if (ctx == nullptr) {
    QRDX_LINE("%s: qrdx_uda_qp_setctx: bad qp_ctx ptr\n", "qrdx_uda_qp_setctx");
    return QUARV_ERR_BAD_POINTER;
  }
  const qrdx_qp &q = qp->qp;
  const qrdx_uda_qp_init_info &u = qp->info;
  const uint64_t pd_id = q.pd != nullptr ? q.pd->pd_id : 0;
  qrdx_write_wqe_word(ctx, kWord8, q.sq_pa);
  qrdx_write_wqe_word(ctx, kWord16, q.rq_pa);
  qrdx_write_wqe_word(ctx, kWord72, u.ctx72_value);
  qrdx_write_wqe_word(ctx, kWord80, u.ctx80_value);
  qrdx_write_wqe_word(ctx, kWord48, Field(u.ctx48_bits16_29, 0x3FFF, 16));
  qrdx_write_wqe_word(ctx, kWord168, u.word168_value);
  qrdx_write_wqe_word(ctx, kWord136, Field(u.word136_low, 0xFFFF, 0) | Field(u.word136_high, 0xFFFF, 32));
  qrdx_write_wqe_word(ctx, kWord176,
                      q.ctx176_byte0 | uint64_t{q.ctx176_byte1} << 8 | Field(q.qp_ctx_value_a, 0x3FF, 16));
  qrdx_write_wqe_word(ctx, kWord0,
                      Flag(u.ctx0_bit6, 6) | Field(q.rq_wqe_size_code, 0x3, 8) | Flag(q.ctx0_bit28, 28) |
                          Flag(q.ctx0_bit29, 29) | Flag(q.ctx0_bit30, 30) | Flag(q.ctx0_bit31, 31) |
                          Field(u.ctx0_code_32_41, 0x3FF, 32) | Flag(u.ctx0_bit47, 47));
  qrdx_write_wqe_word(ctx, kWord24,
                      Field(q.encoded_rq_size, 0xF, 8) | Field(q.encoded_sq_size, 0xF, 12) |
                          Field(u.ctx24_bits16_22, 0x7F, 16));
  qrdx_write_wqe_word(ctx, kWord64,
                      Flag(u.ctx64_bit0, 0) | Flag(u.ctx64_bit1, 1) | Flag(u.ctx64_bit2, 2) | Flag(u.ctx64_bit3, 3) |
                          Flag(u.ctx64_bit4, 4) | Flag(u.ctx64_bit5, 5) | Flag(u.ctx64_bit6, 6) |
                          Field(u.ctx64_bits32_33, 0x3, 32) | Field(pd_id, 0x7FFF, 48) |
                          Field(u.ctx64_bits48_49, 0x3, 48));
  qrdx_write_wqe_word(ctx, kWord152, Field(u.ctx152_bits32_46, 0x7FFF, 32));
  qrdx_write_wqe_word(ctx, kWord192, Field(u.ctx192_bits32_63, 0xFFFFFFFF, 32));
  return QUARV_SUCCESS;
}
