// The two ends of the mailbox between a virtual function (VF) and its physical function (PF):
// 16 words of memory per VF and a control register on each side. Whoever writes the buffer
// claims it first (write the claim bit, read it back); events are taken exactly once, by reading
// on the VF side (with a sticky copy of the one-shot bits) and by writing the cause bit back on
// the PF side.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// VF side.
#define GAVRA_VF_MAILBOX_CONTROL 0x00C40u
#define GAVRA_VF_MAILBOX_MEMORY 0x00800u
#define GAVRA_VF_MBX_REQ 0x00000001u   // VF wrote a message
#define GAVRA_VF_MBX_ACK 0x00000002u   // VF acknowledges
#define GAVRA_VF_MBX_VFU 0x00000004u   // VF claims the buffer
#define GAVRA_VF_MBX_PFSTS 0x00000010u // PF wrote a message
#define GAVRA_VF_MBX_PFACK 0x00000020u // PF acknowledged
#define GAVRA_VF_MBX_RSTI 0x00000040u  // PF reset in progress
#define GAVRA_VF_MBX_RSTD 0x00000080u  // PF reset done
#define GAVRA_VF_MBX_ONE_SHOT (GAVRA_VF_MBX_PFSTS | GAVRA_VF_MBX_PFACK | GAVRA_VF_MBX_RSTD)

// PF side, for VF n.
#define GAVRA_PF_MAILBOX_CONTROL 0x00C00u  // + 4 * n
#define GAVRA_PF_MAILBOX_MEMORY 0x00800u   // + 64 * n
#define GAVRA_PF_MAILBOX_MEMORY_STRIDE 64u
#define GAVRA_PF_MBX_STS 0x00000001u  // PF wrote a message
#define GAVRA_PF_MBX_ACK 0x00000002u  // PF acknowledges
#define GAVRA_PF_MBX_PFU 0x00000008u  // PF claims the buffer
#define GAVRA_PF_MBX_CAUSE 0x00C80u   // bit n: VF n wrote; bit 16 + n: VF n acknowledged
#define GAVRA_PF_MBX_ACK_SHIFT 16
#define GAVRA_PF_VF_RESET_EVENT 0x00C88u
// The cause register has room for 16 VFs; a larger number would reach other registers.
#define GAVRA_PF_MAX_VFS 16u

#define GAVRA_VF_MBX_SIZE 16u
#define GAVRA_VF_MBX_INIT_DELAY_US 500u

int32_t gavra_init_mbx_params_vf(gavra_hw *hw);
uint32_t gavra_vf_read_mailbox_control(gavra_hw *hw);
int32_t gavra_vf_check_for_bit(gavra_hw *hw, uint32_t mask);
int32_t gavra_check_for_msg_vf(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_check_for_ack_vf(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_check_for_rst_vf(gavra_hw *hw, uint16_t mbx_id);
int32_t gavra_obtain_mbx_lock_vf(gavra_hw *hw);
int32_t gavra_write_mbx_vf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_read_mbx_vf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);

// Sets up the mailbox only for the MAC types that have VFs (26, 28, 29); answers 0 for every type.
int32_t gavra_init_mbx_params_pf(gavra_hw *hw);
int32_t gavra_pf_check_for_bit(gavra_hw *hw, uint32_t mask);
int32_t gavra_check_for_msg_pf(gavra_hw *hw, uint16_t vf_number);
int32_t gavra_check_for_ack_pf(gavra_hw *hw, uint16_t vf_number);
int32_t gavra_check_for_rst_pf(gavra_hw *hw, uint16_t vf_number);
int32_t gavra_obtain_mbx_lock_pf(gavra_hw *hw, uint16_t vf_number);
int32_t gavra_write_mbx_pf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number);
int32_t gavra_read_mbx_pf(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number);
