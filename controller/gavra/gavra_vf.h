// The virtual-function family (MAC types 32 and 33): a VF has no PHY and no NVM of its own and
// asks its physical function, by mailbox messages, for its station address, its multicast and
// VLAN filters, its long-packet size, its promiscuous modes and its link.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// Word 0 of a VF message.
#define GAVRA_VF_MSG_INFO_SHIFT 16
#define GAVRA_VF_MSG_CTS 0x20000000u   // clear to send
#define GAVRA_VF_MSG_NACK 0x40000000u  // negative acknowledgement
#define GAVRA_VF_MSG_ACK 0x80000000u   // acknowledgement
#define GAVRA_VF_MSG_RESET 1u
#define GAVRA_VF_MSG_SET_MAC_ADDR 2u
#define GAVRA_VF_MSG_SET_MULTICAST 3u
#define GAVRA_VF_MSG_SET_VLAN 4u
#define GAVRA_VF_MSG_SET_LPE 5u
#define GAVRA_VF_MSG_SET_PROMISC 6u
#define GAVRA_VF_MSG_VLAN_ADD 0x00010000u
#define GAVRA_VF_PROMISC_UNICAST 0x00010000u    // mode 1
#define GAVRA_VF_PROMISC_MULTICAST 0x00020000u  // mode 2
#define GAVRA_VF_PROMISC_MODE_MAX 3u
#define GAVRA_VF_RESET_REPLY_WORDS 3u
#define GAVRA_VF_MAC_ADDR_WORDS 3u
#define GAVRA_VF_MAX_MULTICAST 30u
#define GAVRA_VF_MC_HASH_MASK 0x0FFFu

#define GAVRA_CTRL_VF_RESET 0x04000000u
#define GAVRA_STATUS_FULL_DUPLEX 0x00000001u
#define GAVRA_STATUS_LINK_UP 0x00000002u
#define GAVRA_STATUS_SPEED_100 0x00000040u
#define GAVRA_STATUS_SPEED_1000 0x00000080u
#define GAVRA_VF_RESET_POLLS 200u
#define GAVRA_VF_RESET_POLL_US 5u
#define GAVRA_VF_MBX_TIMEOUT 2000u
#define GAVRA_VF_RESET_REPLY_WAIT_MS 10u

void gavra_init_function_pointers_vf(gavra_hw *hw);
int32_t gavra_init_mac_params_vf(gavra_hw *hw);
int32_t gavra_init_nvm_params_vf(gavra_hw *hw);
int32_t gavra_init_phy_params_vf(gavra_hw *hw);
int32_t gavra_acquire_vf(gavra_hw *hw);
void gavra_release_vf(gavra_hw *hw);
int32_t gavra_setup_link_vf(gavra_hw *hw);
int32_t gavra_get_bus_info_pcie_vf(gavra_hw *hw);
int32_t gavra_get_link_up_info_vf(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_reset_hw_vf(gavra_hw *hw);
int32_t gavra_init_hw_vf(gavra_hw *hw);
int32_t gavra_check_for_link_vf(gavra_hw *hw);
int32_t gavra_rar_set_vf(gavra_hw *hw, uint8_t *addr, uint32_t index);
int32_t gavra_read_mac_addr_vf(gavra_hw *hw);
uint32_t gavra_hash_mc_addr_vf(gavra_hw *hw, uint8_t *mc_addr);
int32_t gavra_update_mc_addr_list_vf(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
int32_t gavra_vf_set_vlan(gavra_hw *hw, uint16_t vid, bool set);
int32_t gavra_vf_set_max_frame(gavra_hw *hw, uint16_t max_size);
int32_t gavra_vf_set_promisc(gavra_hw *hw, uint32_t mode);
int32_t gavra_vf_post_request(gavra_hw *hw, uint32_t *msg, uint16_t size);
