// The host memory cache (HMC) of the 40 GbE controller: a function-private address space in host
// memory where the controller keeps its queue contexts (and the RDMA engine its objects), backed by
// 2 MB segments (SD) that are either one direct backing page or a page of 512 page descriptors
// (PD) naming 4 KB pages. The LAN side lays out transmit-queue, receive-queue, FCoE-context and
// FCoE-filter objects; the SD/PD table operations are shared with the RDMA host memory cache.
#pragma once

#include <cstdint>

#include "adapters/module5/quarv_osdep.h"

struct quarv_hw;

#define QUARV_HMC_SIGNATURE 0x484D5347u  // 'HMSG', 'H' in the top byte

// LAN object types.
#define QUARV_HMC_LAN_FULL 0u
#define QUARV_HMC_LAN_TX 1u
#define QUARV_HMC_LAN_RX 2u
#define QUARV_HMC_FCOE_CTX 3u
#define QUARV_HMC_FCOE_FILT 4u
#define QUARV_HMC_LAN_MAX 5u

// SD entry types.
#define QUARV_SD_TYPE_INVALID 0u
#define QUARV_SD_TYPE_PAGED 1u
#define QUARV_SD_TYPE_DIRECT 2u

// Geometry: a segment is 2 MB of 512 pages of 4 KB; objects are placed on 512-byte boundaries.
#define QUARV_HMC_SD_SHIFT 21u
#define QUARV_HMC_PAGE_SHIFT 12u
#define QUARV_HMC_DIRECT_BP_SIZE 0x200000u
#define QUARV_HMC_PAGE_SIZE 4096u
#define QUARV_HMC_PD_CNT_IN_SD 512u
#define QUARV_HMC_OBJ_ALIGN 512u
#define QUARV_HMC_SD_INDEX_MASK 0x7FFu
#define QUARV_HMC_MAX_SIZE_CODE 31u

// Configure models of quarv_configure_lan_hmc.
#define QUARV_HMC_MODEL_DIRECT_PREFERRED 0u
#define QUARV_HMC_MODEL_DIRECT_ONLY 1u
#define QUARV_HMC_MODEL_PAGED_ONLY 2u

// Segment-descriptor registers: the PF set and the per-function sets (+ 4 x function).
#define QUARV_PFHMC_SDDATAHIGH 0xC0200u
#define QUARV_PFHMC_SDDATALOW 0xC0100u
#define QUARV_PFHMC_SDCMD 0xC0000u
#define QUARV_PFHMC_PDINV 0xC0300u
#define QUARV_GLHMC_VFSDDATAHIGH 0xC81C0u
#define QUARV_GLHMC_VFSDDATALOW 0xC80C0u
#define QUARV_GLHMC_VFSDCMD 0xC7FC0u
#define QUARV_GLHMC_VFPDINV 0xC82C0u
#define QUARV_SDDATALOW_VALID 0x1u
#define QUARV_SDDATALOW_DIRECT 0x2u
#define QUARV_SDDATALOW_BP_COUNT 0x800u  // 512 backing pages, bits 2-11
#define QUARV_SDCMD_WRITE 0x80000000u
#define QUARV_PDINV_PD_SHIFT 16u
#define QUARV_PD_VALID 0x1u

// LAN object registers.
#define QUARV_GLHMC_LANQMAX 0xC2008u
#define QUARV_GLHMC_LANTXOBJSZ 0xC2004u
#define QUARV_GLHMC_LANRXOBJSZ 0xC200Cu
#define QUARV_GLHMC_FCOEDDPOBJSZ 0xC2010u
#define QUARV_GLHMC_FCOEFOBJSZ 0xC2018u
#define QUARV_GLHMC_FCOEMAX 0xC2014u
#define QUARV_GLHMC_FCOEFMAX 0xC20D0u
#define QUARV_GLHMC_LANTXBASE 0xC6200u
#define QUARV_GLHMC_LANTXCNT 0xC6300u
#define QUARV_GLHMC_LANRXBASE 0xC6400u
#define QUARV_GLHMC_LANRXCNT 0xC6500u
#define QUARV_GLHMC_FCOEDDPBASE 0xC6600u
#define QUARV_GLHMC_FCOEDDPCNT 0xC6700u
#define QUARV_GLHMC_FCOEFBASE 0xC6800u
#define QUARV_GLHMC_FCOEFCNT 0xC6900u
#define QUARV_HMC_SIZE_CODE_MASK 0x3Fu
#define QUARV_HMC_BASE_MASK 0xFFFFFFu

struct quarv_hmc_obj_info {
  uint64_t base;     // byte offset of the first object in the function's HMC space
  uint32_t max_count;
  uint32_t count;
  uint64_t size;     // bytes per object
};
static_assert(sizeof(quarv_hmc_obj_info) == 24, "the object array is 24 bytes a type");

struct quarv_hmc_bp {
  uint32_t entry_type;
  quarv_dma_mem addr;
  uint32_t sd_pd_index;
  uint32_t ref_cnt;
};

struct quarv_hmc_pd_entry {
  quarv_hmc_bp bp;
  uint32_t sd_index;
  uint8_t valid;
};
static_assert(sizeof(quarv_hmc_pd_entry) * QUARV_HMC_PD_CNT_IN_SD == 0x6000, "a segment's PD entries take 0x6000 bytes");

struct quarv_hmc_pd_table {
  quarv_dma_mem pd_page_addr;
  quarv_hmc_pd_entry *pd_entry;
  quarv_virt_mem pd_entry_virt_mem;
  uint32_t ref_cnt;  // valid PD entries
};

struct quarv_hmc_sd_entry {
  uint32_t entry_type;
  uint8_t valid;
  union {
    quarv_hmc_pd_table pd_table;
    quarv_hmc_bp bp;
  } u;
};
static_assert(sizeof(quarv_hmc_sd_entry) == 64, "an SD entry is 64 bytes");

struct quarv_hmc_sd_table {
  quarv_virt_mem addr;
  uint32_t sd_cnt;
  uint32_t ref_cnt;  // SDs in use
  quarv_hmc_sd_entry *sd_entry;
};

struct quarv_hmc_info {
  uint32_t signature;
  uint8_t hmc_fn_id;
  uint16_t first_sd_index;
  quarv_hmc_obj_info *hmc_obj;
  quarv_virt_mem hmc_obj_virt_mem;
  quarv_hmc_sd_table sd_table;
};

struct quarv_hmc_create_info {
  quarv_hmc_info *hmc_info;
  uint32_t rsrc_type;
  uint32_t start_idx;
  uint32_t count;
  uint32_t entry_type;
  uint64_t direct_mode_sz;  // 0: 2 MB
};

struct quarv_hmc_delete_info {
  quarv_hmc_info *hmc_info;
  uint32_t rsrc_type;
  uint32_t start_idx;
  uint32_t count;
};

int quarv_init_lan_hmc(quarv_hw *hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                       uint32_t fcoe_filt_num);
int quarv_configure_lan_hmc(quarv_hw *hw, int model);
int quarv_create_lan_hmc_object(quarv_hw *hw, quarv_hmc_create_info *info);
int quarv_delete_lan_hmc_object(quarv_hw *hw, quarv_hmc_delete_info *info);
int quarv_release_lan_hmc(quarv_hw *hw);
int quarv_hmc_get_object_va(quarv_hmc_info *hmc_info, uint8_t **object_base, uint32_t rsrc_type, uint32_t obj_idx);

int quarv_add_sd_table_entry(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t sd_index, uint32_t type,
                             uint64_t direct_mode_sz);
int quarv_add_pd_table_entry(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t pd_index);
int quarv_remove_pd_bp(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf);
int quarv_prepare_sd_bp_removal(quarv_hmc_info *hmc_info, uint32_t idx);
int quarv_invalidate_sd_bp(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf);
int quarv_prepare_sd_pd_removal(quarv_hmc_info *hmc_info, uint32_t idx);
int quarv_invalidate_sd_pd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx, uint8_t is_pf);
int quarv_delete_paged_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx);
int quarv_delete_direct_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx);
// A paged segment that a create added but never marked valid nor wrote into the controller, and
// that holds no page any more, goes again (its page-descriptor page, its page-entry array and its
// count in use), so that a later add starts afresh instead of finding a type without backing.
void quarv_drop_new_sd(quarv_hw *hw, quarv_hmc_info *hmc_info, uint32_t idx);
