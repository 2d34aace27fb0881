// The receive filters of the 10 GbE controllers: the receive-address table (entry 0 the station
// address) with each entry's pool bits, the 4096-bit multicast hash table with its shadow, the
// unicast hash table, the 4096-bit VLAN filter table with its 64-entry VLAN pool filter, and the
// per-pool MAC and VLAN anti-spoofing bits.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Registers (the receive addresses themselves are XARN_RAL and XARN_RAH of xarn_regs.h).
#define XARN_MPSAR_LO(i) (0x0A600u + 8u * (i))  // pools 0-31 of receive address i
#define XARN_MPSAR_HI(i) (0x0A604u + 8u * (i))  // pools 32-63
#define XARN_FCTRL 0x05080u                     // filter control
#define XARN_MCSTCTRL 0x05090u                  // multicast control
#define XARN_MTA(i) (0x05200u + 4u * (i))       // multicast hash table
#define XARN_UTA(i) (0x0F400u + 4u * (i))       // unicast hash table
#define XARN_VFTA(i) (0x0A000u + 4u * (i))      // VLAN filter table
#define XARN_VLVF(i) (0x0F100u + 4u * (i))      // VLAN pool filter entry
#define XARN_VLVFB(i) (0x0F200u + 4u * (i))     // its pool bits: 2i pools 0-31, 2i + 1 pools 32-63
#define XARN_VT_CTL 0x051B0u                    // virtualisation control
#define XARN_SPOOF(j) (0x08200u + 4u * (j))     // anti-spoofing of pools 8j..8j + 7

#define XARN_RAH_AV 0x80000000u           // address valid
#define XARN_RAH_OTHER_FUNCTIONS 0x7FFF0000u  // bits the table does not own
#define XARN_RAH_ADDRESS 0x0000FFFFu
#define XARN_FCTRL_UPE 0x00000200u        // unicast promiscuous
#define XARN_MCSTCTRL_MFE 0x00000004u     // multicast hash filtering enabled
#define XARN_VLVF_VIEN 0x80000000u        // entry enabled
#define XARN_VLVF_VLANID_MASK 0x00000FFFu
#define XARN_VT_CTL_VT_ENABLE 0x00000001u
#define XARN_MAX_VLAN_ID 4095u
#define XARN_VLVF_ENTRIES 64u
#define XARN_UTA_ENTRIES 128u
#define XARN_POOLS 64u
#define XARN_POOLS_PER_REGISTER 32u
#define XARN_SPOOF_REGISTERS 8u
#define XARN_SPOOF_POOLS_PER_REGISTER 8u
#define XARN_SPOOF_MAC_ALL 0xFFu
#define XARN_SPOOF_VLAN_SHIFT 8u
#define XARN_CLEAR_ALL_POOLS 0xFFFFFFFFu
#define XARN_MC_FILTER_TYPES 4u
#define XARN_MTA_INDEX_MASK 0x0FFFu
#define XARN_MTA_WORD_SHIFT 5u
#define XARN_MTA_BIT_MASK 0x1Fu

int32_t xarn_validate_mac_addr(const uint8_t *addr);
int32_t xarn_set_rar_generic(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t pool, uint32_t enable);
int32_t xarn_clear_rar_generic(xarn_hw *hw, uint32_t index);
int32_t xarn_init_rx_addrs_generic(xarn_hw *hw);
void xarn_add_uc_addr(xarn_hw *hw, uint8_t *addr, uint32_t pool);
int32_t xarn_update_uc_addr_list_generic(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next);
int32_t xarn_update_mc_addr_list_generic(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next,
                                         bool clear);
void xarn_set_mta(xarn_hw *hw, const uint8_t *addr);
uint32_t xarn_mta_vector(xarn_hw *hw, const uint8_t *addr);
int32_t xarn_enable_mc_generic(xarn_hw *hw);
int32_t xarn_disable_mc_generic(xarn_hw *hw);
// The entry used, or -10 when the table is full.
int32_t xarn_insert_mac_addr_generic(xarn_hw *hw, uint8_t *addr, uint32_t pool);
int32_t xarn_set_poolset_generic(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_clear_poolset_generic(xarn_hw *hw, uint32_t index, uint32_t pool);
int32_t xarn_set_poolset_san_mac_generic(xarn_hw *hw, uint32_t pool);
int32_t xarn_init_uta_tables_generic(xarn_hw *hw);
// The slot 0..63, or -25 when the VLAN pool filter is full.
int32_t xarn_find_vlvf_slot(xarn_hw *hw, uint32_t vlan);
int32_t xarn_set_vfta_generic(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on);
int32_t xarn_set_vlvf_generic(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on, bool *vfta_changed);
int32_t xarn_clear_vfta_generic(xarn_hw *hw);
void xarn_set_mac_spoof_check_generic(xarn_hw *hw, bool enable, uint32_t pf_pool);
void xarn_set_vlan_spoof_check_generic(xarn_hw *hw, bool enable, uint32_t pool);
