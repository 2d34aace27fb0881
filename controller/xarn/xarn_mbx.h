// The mailbox between a physical function (PF) and each of its virtual functions (VFs): one
// buffer of sixteen words per VF that both sides see, a control register on each side, the
// generic calls the module and the VF code use, the polling calls, and the PF-side and VF-side
// slot routines with their two parameter initialisers.
//
// The mailbox number is the VF number on the PF side; the VF side ignores it (callers pass 0).
// Every failure is XARN_ERR_MBX; a check answers 0 when its event is present.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// VF side, offsets in the VF's own register window.
#define XARN_VFMAILBOX 0x002FCu
#define XARN_VFMBMEM 0x00200u
#define XARN_VFMAILBOX_REQ 0x01u     // message written for the PF
#define XARN_VFMAILBOX_ACK 0x02u     // PF's message read
#define XARN_VFMAILBOX_VFU 0x04u     // the VF holds the buffer
#define XARN_VFMAILBOX_PFSTS 0x10u   // message from the PF pending
#define XARN_VFMAILBOX_PFACK 0x20u   // the PF read the VF's message
#define XARN_VFMAILBOX_RSTI 0x40u    // reset in progress
#define XARN_VFMAILBOX_RSTD 0x80u    // reset done
// The bits the control register clears when it is read, so a read keeps them for later checks.
#define XARN_VFMAILBOX_R2C_BITS (XARN_VFMAILBOX_PFSTS | XARN_VFMAILBOX_PFACK | XARN_VFMAILBOX_RSTD)
#define XARN_VFMAILBOX_RESET_BITS (XARN_VFMAILBOX_RSTI | XARN_VFMAILBOX_RSTD)

// PF side, offsets in the PF's window, n the VF number.
#define XARN_PFMAILBOX(n) (0x04B00u + 4u * (n))
#define XARN_PFMBMEM(n) (0x13000u + 64u * (n))
#define XARN_PFMAILBOX_STS 0x01u  // message written for the VF
#define XARN_PFMAILBOX_ACK 0x02u  // VF's message read
#define XARN_PFMAILBOX_PFU 0x08u  // the PF holds the buffer
#define XARN_MBVFICR(n) (0x00710u + 4u * ((n) >> 4))
#define XARN_MBVFICR_VFREQ_VF1 0x00000001u
#define XARN_MBVFICR_VFACK_VF1 0x00010000u
#define XARN_VFLRE(n) ((n) < 32u ? 0x00600u : 0x001C0u)  // reset events, second generation
#define XARN_VFLREC(n) ((n) < 32u ? 0x00700u : 0x00704u)  // reset events of the later types; every type clears here

#define XARN_VFMAILBOX_SIZE 16u
#define XARN_VF_MBX_USEC_DELAY 500u

// Word 0 of a VF message and its reply.
#define XARN_VT_MSGTYPE_ACK 0x80000000u
#define XARN_VT_MSGTYPE_NACK 0x40000000u
#define XARN_VT_MSGTYPE_CTS 0x20000000u
#define XARN_VT_MSGINFO_SHIFT 16u
#define XARN_VT_MSGINFO_MASK 0x00FF0000u
#define XARN_VF_RESET 0x01u
#define XARN_VF_SET_MAC_ADDR 0x02u
#define XARN_VF_SET_MULTICAST 0x03u
#define XARN_VF_SET_VLAN 0x04u
#define XARN_VF_SET_LPE 0x05u
#define XARN_VF_SET_MACVLAN 0x06u
#define XARN_VF_API_NEGOTIATE 0x08u
#define XARN_VF_PERMADDR_MSG_LEN 4u
#define XARN_VF_MC_TYPE_WORD 3u
#define XARN_MAX_MULTICAST_ADDRESSES_VF 30u

int32_t xarn_read_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t xarn_write_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t xarn_check_for_msg(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_check_for_ack(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_check_for_rst(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_poll_for_msg(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_poll_for_ack(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_read_posted_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t xarn_write_posted_mbx(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
void xarn_init_posted_mbx_ops(xarn_mbx_ops *ops);

int32_t xarn_read_mbx_vf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t xarn_write_mbx_vf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t xarn_check_for_msg_vf(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_check_for_ack_vf(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_check_for_rst_vf(xarn_hw *hw, uint16_t mbx_id);
int32_t xarn_obtain_mbx_lock_vf(xarn_hw *hw);

int32_t xarn_read_mbx_pf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number);
int32_t xarn_write_mbx_pf(xarn_hw *hw, uint32_t *msg, uint16_t size, uint16_t vf_number);
int32_t xarn_check_for_msg_pf(xarn_hw *hw, uint16_t vf_number);
int32_t xarn_check_for_ack_pf(xarn_hw *hw, uint16_t vf_number);
int32_t xarn_check_for_rst_pf(xarn_hw *hw, uint16_t vf_number);
int32_t xarn_obtain_mbx_lock_pf(xarn_hw *hw, uint16_t vf_number);

void xarn_init_mbx_params_vf(xarn_hw *hw);
void xarn_init_mbx_params_pf(xarn_hw *hw);
