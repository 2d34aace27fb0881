// An HMC information of the RDMA engine's 15 object types with a segment table of its own, for
// the HMC object and PBLE pool tests: the records live in the fixture, the pages the table gets
// in DMA memory of the opened adapter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controller/qrdx/qrdx_ops.h"

namespace qrdx_test {

struct HmcTable {
  explicit HmcTable(uint32_t segments, uint8_t fn = 0) : sds(segments) {
    hmc.signature = QUARV_HMC_SIGNATURE;
    hmc.hmc_fn_id = fn;
    hmc.hmc_obj = objects.data();
    hmc.sd_table.sd_cnt = segments;
    hmc.sd_table.sd_entry = sds.data();
  }
  HmcTable(const HmcTable &) = delete;
  HmcTable &operator=(const HmcTable &) = delete;

  // Object type `type` at FPM address base, count objects of size bytes.
  void Place(uint32_t type, uint64_t base, uint64_t size, uint32_t count) {
    objects[type].base = base;
    objects[type].size = size;
    objects[type].count = count;
    objects[type].max_count = count;
  }
  bool PageValid(uint64_t page) const {
    const quarv_hmc_sd_entry &sd = sds[page / QUARV_HMC_PD_CNT_IN_SD];
    return sd.entry_type == QUARV_SD_TYPE_PAGED && sd.u.pd_table.pd_entry != nullptr &&
           sd.u.pd_table.pd_entry[page % QUARV_HMC_PD_CNT_IN_SD].valid;
  }

  quarv_hmc_info hmc{};
  std::array<quarv_hmc_obj_info, QRDX_HMC_IW_MAX> objects{};
  std::vector<quarv_hmc_sd_entry> sds;
};

}  // namespace qrdx_test
