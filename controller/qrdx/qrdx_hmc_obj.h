// The RDMA engine's objects in its host memory cache: making room for a range of one object type
// (segment and page descriptors in the host tables) and taking it away again. Each side has two
// steps: the first changes the host tables and lists the segments whose hardware descriptor must
// change; the finish step writes those descriptors (or, without registers, only frees memory) and
// frees the list, so every create or delete is followed by its finish.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_osdep.h"
#include "controller/quarv/quarv_hmc.h"

struct quarv_hw;

struct quarv_hmc_iw_create_obj_info {
  quarv_hmc_info *hmc_info;
  quarv_virt_mem sd_list;  // u32 segment indexes made valid by create
  uint32_t rsrc_type;
  uint32_t start_idx;
  uint32_t count;
  uint32_t sd_list_cnt;
  uint32_t entry_type;  // QUARV_SD_TYPE_PAGED or QUARV_SD_TYPE_DIRECT for new segments
  uint8_t is_pf;
};

struct quarv_hmc_iw_delete_obj_info {
  quarv_hmc_info *hmc_info;
  quarv_virt_mem sd_list;  // segments to invalidate
  uint32_t rsrc_type;
  uint32_t start_idx;
  uint32_t count;
  uint32_t sd_list_cnt;
  uint8_t is_pf;
};

// The HMC object types of the RDMA engine's table.
#define QRDX_HMC_OBJECT_TYPES 15u

int quarv_create_iw_hmc_obj(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info);
int quarv_hmc_iw_finish_add_sd_reg(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info);
int quarv_hmc_iw_finish_add_sd_noreg(quarv_hw *hw, quarv_hmc_iw_create_obj_info *info);
int quarv_del_iw_hmc_obj(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info);
int quarv_iw_finish_del_sd_reg(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info);
int quarv_iw_finish_del_sd_noreg(quarv_hw *hw, quarv_hmc_iw_delete_obj_info *info);

// Writes segment idx valid into the PF set (is_pf) or the set of HMC function fn: data high,
// data low (address | 0x801, | 2 when direct), command. Shared with the PBLE pool.
void qrdx_hmc_write_sd_valid(quarv_hw *hw, uint8_t fn, uint8_t is_pf, uint32_t idx, uint64_t pa, bool direct);
// The invalidate sequence of segment idx: data high 0, data low 0x800 (| 2 when direct), command.
void qrdx_hmc_write_sd_invalid(quarv_hw *hw, uint8_t fn, uint8_t is_pf, uint32_t idx, bool direct);
// The page-invalidate register of the PF set (is_pf) or of HMC function fn.
uint32_t qrdx_hmc_pd_invalidate_register(uint8_t fn, uint8_t is_pf);
