// The virtual functions of the second-generation and integrated-copper families (MAC types 3, 5
// and 7): a VF stops and starts its own queues and asks its physical function, through the
// mailbox, for everything else; its registers are the PF's mirrors for its number.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// The VF's own registers.
#define XARN_VFCTRL 0x00000u
#define XARN_VFCTRL_RST 0x04000000u  // function reset
#define XARN_VFSTATUS 0x00008u
#define XARN_VFLINKS 0x00010u
#define XARN_VFLINKS_UP 0x40000000u
#define XARN_VFLINKS_SPEED_SHIFT 28u
#define XARN_VFLINKS_SPEED_MASK 0x30000000u
#define XARN_VFEICR 0x00100u
#define XARN_VFEIMC 0x0010Cu
#define XARN_VFEIMC_ALL 7u
#define XARN_VFRXDCTL(q) (0x01028u + 64u * (q))
#define XARN_VFTXDCTL(q) (0x02028u + 64u * (q))
#define XARN_VFRXDCTL_ENABLE 0x02000000u
#define XARN_VFTXDCTL_SWFLSH 0x04000000u

#define XARN_VF_RESET_POLL_WAITS 200u
#define XARN_VF_RESET_POLL_US 5u
#define XARN_VF_INIT_TIMEOUT 2000u
#define XARN_VF_RESET_SETTLE_MS 50u
#define XARN_VF_RESET_REPLY_MS 10u
#define XARN_VF_STOP_SETTLE_MS 2u

int32_t xarn_init_ops_vf(xarn_hw *hw);
int32_t xarn_init_hw_vf(xarn_hw *hw);
int32_t xarn_reset_hw_vf(xarn_hw *hw);
int32_t xarn_start_hw_vf(xarn_hw *hw);
int32_t xarn_get_mac_addr_vf(xarn_hw *hw, uint8_t *mac_addr);
int32_t xarn_stop_adapter_vf(xarn_hw *hw);
int32_t xarn_setup_mac_link_vf(xarn_hw *hw, uint32_t speed, bool autoneg_wait_to_complete);
int32_t xarn_check_mac_link_vf(xarn_hw *hw, uint32_t *speed, bool *link_up, bool autoneg_wait_to_complete);
int32_t xarn_set_rar_vf(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t vmdq, uint32_t enable_addr);
int32_t xarn_set_uc_addr_vf(xarn_hw *hw, uint32_t index, uint8_t *addr);
int32_t xarn_update_mc_addr_list_vf(xarn_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count,
                                    xarn_mc_addr_itr next, bool clear);
int32_t xarn_set_vfta_vf(xarn_hw *hw, uint32_t vlan, uint32_t vind, bool vlan_on);
int32_t xarn_set_max_frame_size_vf(xarn_hw *hw, uint16_t max_size);
int32_t xarn_negotiate_api_version_vf(xarn_hw *hw, uint32_t api);
int32_t xarn_write_msg_read_reply_vf(xarn_hw *hw, uint32_t *msg, uint16_t size);
uint32_t xarn_vf_register_to_pf_offset(uint32_t reg, uint32_t vf_index);
// Three answers of the VF file that nothing in this program asks for: constants, the record left
// as it is.
uint32_t xarn_answer_eight_vf(xarn_hw *hw);
uint32_t xarn_answer_eight_again_vf(xarn_hw *hw);
uint32_t xarn_answer_zero_vf(xarn_hw *hw);
