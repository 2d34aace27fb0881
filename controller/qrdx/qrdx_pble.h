// The pool of physical buffer lists (PBLEs, 8-byte entries, HMC object type 14) in the RDMA
// engine's host memory cache. The PBLE object is split into a region of large chunks (512 PBLEs,
// one 4 KB page each) from PBLE 0 and a region of small chunks (32 PBLEs, 256 bytes) after it.
// Chunks get backing memory lazily, one run at a time in chunk order: the rest of a 4 KB page
// under a paged segment, or of the 2 MB page of a direct segment. Freeing a chunk only marks it
// free; the backing stays until the whole pool is deleted.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_osdep.h"
#include "controller/qrdx/qrdx_dev.h"

#define QRDX_PBLE_SMALL 0u
#define QRDX_PBLE_LARGE 1u
#define QRDX_PBLE_REGIONS 2u
#define QRDX_PBLES_PER_SMALL_CHUNK 32u
#define QRDX_PBLES_PER_LARGE_CHUNK 512u
// The PBLE count a pool splits: large chunks take count / 1024 x 512 PBLEs, small ones the rest.
#define QRDX_PBLE_LARGE_DIVISOR 1024u
#define QRDX_PBLE_SMALL_DIVISOR 64u
#define QRDX_PBLE_BYTES 8u

struct qrdx_pble_chunk {
  uint64_t va;
  uint32_t first_fpm_index;
  uint8_t in_use;
  uint8_t backed;
};

struct qrdx_pble_type_info {
  uint32_t first_pble_index;
  uint32_t chunk_count;
  uint32_t next_chunk;
  int32_t last_backed_chunk;  // -1: none
  uint32_t pbles_per_chunk;
  qrdx_pble_chunk *chunks;
};

struct qrdx_pble_info {
  uint32_t signature;  // 'PISG'
  qrdx_pble_type_info type_info[QRDX_PBLE_REGIONS];
};

int qrdx_hmc_init_pble(qrdx_dev *dev);
int qrdx_pf_hmc_allocate_pble(qrdx_dev *dev, uint32_t type, uint32_t *index);
int qrdx_pf_hmc_add_bp_for_pble(qrdx_dev *dev, uint32_t type);
int qrdx_pfvf_hmc_free_pble(qrdx_dev *dev, uint32_t type, uint32_t index);
int qrdx_pf_hmc_pble_get_va(qrdx_dev *dev, uint32_t type, uint32_t index, uint64_t *va);
int qrdx_pf_hmc_pble_get_first_fpm_index(qrdx_dev *dev, uint32_t type, uint32_t index, uint32_t *first);
int qrdx_pf_hmc_delete_pble_objects(qrdx_dev *dev);

// The virtual function's side.
int qrdx_vf_hmc_allocate_pble(qrdx_dev *dev, uint32_t type, uint32_t *first, uint64_t *va, uint32_t *index);
int qrdx_vf_hmc_add_bp(qrdx_dev *dev, quarv_dma_mem *bp, uint32_t sd_type, uint32_t type, uint32_t *pd_sd_index);
int qrdx_pf_configure_vf_bp_for_pbles(qrdx_dev *dev, uint8_t hmc_fn_id, uint32_t sd_type, uint32_t index, uint64_t pa);
int qrdx_pf_unconfigure_vf_pble_bp(qrdx_dev *dev, uint8_t hmc_fn_id);
void qrdx_vf_hmc_release_pble_bp(qrdx_dev *dev);
int qrdx_pf_init_vfhmc(qrdx_dev *dev, uint8_t vf_hmc_fn_id, uint32_t *counts);
int qrdx_vf_configure_vffpm(qrdx_dev *dev, uint32_t *bases);
