// A 40 GbE controller with its protocol engine on (0x8086:0x1572, [nic0] pe = 1 and the lines the
// test adds), opened through module 5 as a caller would, and the RDMA control path driven on the
// module's pe_device through its operation tables. The records live in the fixture, the rings and
// buffers the engine reads and writes in DMA memory of the adapter; the module's trace (the
// controller code's failure lines among it) is read with TakeTrace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module5/quarv_osdep.h"
#include "controller/qrdx/qrdx_ops.h"
#include "tests/adapters/module5/quarv_board.h"

namespace qrdx_test {

using quarv_module_test::kShadowRam;
using quarv_module_test::QuarvAdapterBoard;

class PeBoard {
 public:
  // Lines that begin with their own "pe = " choose the engine themselves.
  explicit PeBoard(const std::string &nic_lines = "")
      : board_(nic_lines.rfind("pe = ", 0) == 0 ? nic_lines : "pe = 1\n" + nic_lines) {
    ok_ = board_.ok() && board_.Open(kShadowRam) == ADL_SUCCESS;
    if (!ok_) return;
    dev = &board_.Private().pe_device;
    hw = &board_.Private().hw;
    query = Dma(QRDX_FPM_BUF_BYTES);
    commit = Dma(QRDX_FPM_BUF_BYTES);
  }
  ~PeBoard() {
    if (!ok_) return;
    // The records are the fixture's: the module's release must not take them for an engine.
    std::memset(dev, 0, sizeof(*dev));
    for (quarv_dma_mem &m : dma_) quarv_osdep_free_dma_mem(hw, &m);
  }
  PeBoard(const PeBoard &) = delete;
  PeBoard &operator=(const PeBoard &) = delete;

  bool ok() const { return ok_; }
  QuarvAdapterBoard &board() { return board_; }
  std::string TakeTrace() { return board_.TakeTrace(); }
  uint32_t Bar0(uint32_t offset) { return board_.Bar0(offset); }
  uint64_t Counter(const std::string &name) { return board_.Counter(name); }

  // Zeroed DMA memory of the adapter, freed with the fixture (a ring of no entries gets a word).
  quarv_dma_mem Dma(uint64_t size, uint32_t alignment = 256) {
    if (size == 0) size = QRDX_WORD_BYTES;
    quarv_dma_mem m{};
    EXPECT_EQ(quarv_osdep_alloc_dma_mem(hw, &m, 0, size, alignment), QUARV_SUCCESS);
    if (m.va != nullptr) std::memset(m.va, 0, size);
    dma_.push_back(m);
    return m;
  }

  int InitDevice() {
    qrdx_device_init_info info{};
    info.fpm_query_buf_pa = query.pa;
    info.fpm_query_buf = query.va;
    info.fpm_commit_buf_pa = commit.pa;
    info.fpm_commit_buf = commit.va;
    info.hw = hw;
    info.bar0 = hw->register_base;
    info.hmc_fn_id = 0;
    info.is_pf = 1;
    return qrdx_device_init(dev, &info);
  }

  int InitCqp(uint32_t sq_size) {
    sq = Dma(uint64_t{QRDX_CQP_WQE_BYTES} * (sq_size ? sq_size : 1));
    host_ctx = Dma(QRDX_HOST_CTX_BYTES);
    cookies.assign(sq_size ? sq_size : 1, 0);
    qrdx_cqp_init_info info{};
    info.host_ctx_pa = host_ctx.pa;
    info.host_ctx = host_ctx.va;
    info.sq_pa = sq.pa;
    info.sq = sq.va;
    info.dev = dev;
    info.cookie_array = cookies.data();
    info.sq_size = sq_size;
    return dev->cqp_ops->qrdx_cqp_init(&cqp, &info);
  }
  // The device, then a created CQP of sq_size WQEs.
  int StartCqp(uint32_t sq_size = 4) {
    int status = InitDevice();
    if (status == QUARV_SUCCESS) status = InitCqp(sq_size);
    if (status == QUARV_SUCCESS) status = dev->cqp_ops->qrdx_cqp_create(&cqp, &major, &minor);
    return status;
  }

  // The control CQ of `entries` 32-byte CQEs, with CEQ ceq_id when has_ceq.
  int InitCcq(uint32_t entries = 4, uint8_t has_ceq = 0, uint32_t ceq_id = 0) {
    ccq_ring = Dma(uint64_t{QRDX_CQE_BYTES} * entries);
    shadow = Dma(QRDX_CQE_64_BYTES);
    qrdx_ccq_init_info info{};
    info.cq_pa = ccq_ring.pa;
    info.cq_base = ccq_ring.va;
    info.shadow_area_pa = shadow.pa;
    info.shadow_area = shadow.va;
    info.dev = dev;
    info.num_elem = entries;
    info.has_ceq = has_ceq;
    info.ceq_id = ceq_id;
    return dev->ccq_ops->qrdx_ccq_init(&ccq, &info);
  }
  int StartCcq(uint32_t entries = 4, uint8_t has_ceq = 0) {
    int status = InitCcq(entries, has_ceq);
    return status != QUARV_SUCCESS ? status : dev->ccq_ops->qrdx_ccq_create(&ccq, 0, 0, 1);
  }

  int InitCeq(uint32_t id = 0, uint32_t entries = 8) {
    ceq_ring = Dma(uint64_t{QRDX_CEQE_BYTES} * entries);
    qrdx_ceq_init_info info{};
    info.ceqe_pa = ceq_ring.pa;
    info.ceqe_base = static_cast<uint64_t *>(ceq_ring.va);
    info.dev = dev;
    info.elem_cnt = entries;
    info.ceq_id = id;
    return dev->ceq_ops->qrdx_ceq_init(&ceq, &info);
  }
  int InitAeq(uint32_t entries = 8) {
    aeq_ring = Dma(uint64_t{QRDX_AEQE_BYTES} * entries);
    qrdx_aeq_init_info info{};
    info.aeqe_pa = aeq_ring.pa;
    info.aeqe_base = aeq_ring.va;
    info.dev = dev;
    info.elem_cnt = entries;
    return dev->aeq_ops->qrdx_aeq_init(&aeq, &info);
  }

  // Word `offset` of WQE `index` of the CQP's ring.
  uint64_t WqeWord(uint32_t index, uint32_t offset) {
    uint64_t value = 0;
    qrdx_read_wqe_word(static_cast<uint8_t *>(sq.va) + QRDX_CQP_WQE_BYTES * index, offset, &value);
    return value;
  }

  qrdx_dev *dev = nullptr;
  quarv_hw *hw = nullptr;
  quarv_dma_mem query{}, commit{}, sq{}, host_ctx{}, ccq_ring{}, shadow{}, ceq_ring{}, aeq_ring{};
  std::vector<uint64_t> cookies;
  qrdx_cqp cqp{};
  qrdx_cq ccq{};
  qrdx_ceq ceq{};
  qrdx_aeq aeq{};
  uint16_t major = 0, minor = 0;

 private:
  QuarvAdapterBoard board_;
  bool ok_ = false;
  std::vector<quarv_dma_mem> dma_;
};

}  // namespace qrdx_test
