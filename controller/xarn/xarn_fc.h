// IEEE 802.3x pause flow control of the 10 GbE controllers: the pause advertisement written into
// the link's auto-negotiation (1 Gb/s fibre PCS, backplane auto-negotiation or the copper PHY),
// the mode in force resolved from both partners' advertisements, and the receive and transmit
// flow-control registers with the pause time and the per-class water marks.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Registers.
#define XARN_PCS1GLCTL 0x04208u  // 1 Gb/s PCS link control
#define XARN_PCS1GLSTA 0x0420Cu  // 1 Gb/s PCS link status
#define XARN_PCS1GANA 0x04218u   // 1 Gb/s auto-negotiation advertisement
#define XARN_PCS1GANLP 0x0421Cu  // 1 Gb/s link partner's ability
#define XARN_ANLP1 0x042B0u      // backplane link partner's ability
#define XARN_MMNGC 0x04324u      // backplane partner state
#define XARN_MFLCN 0x04294u      // MAC flow control
#define XARN_FCCFG 0x03D00u      // transmit flow-control configuration
#define XARN_FCRTL(i) (0x03220u + 4u * (i))  // low water mark (XON) of class i
#define XARN_FCRTH(i) (0x03260u + 4u * (i))  // high water mark (XOFF) of class i
#define XARN_FCTTV(i) (0x03200u + 4u * (i))  // pause time, two classes per register
#define XARN_FCRTV 0x032A0u                  // pause refresh time
#define XARN_FCTTV_REGISTERS 4u

#define XARN_PCS1GLCTL_AN_1G_TIMEOUT_EN 0x00040000u
#define XARN_PCS1GLSTA_AN_COMPLETE 0x00010000u
#define XARN_PCS1GLSTA_AN_TIMED_OUT 0x00040000u
#define XARN_PCS1GANA_SYM_PAUSE 0x00000080u
#define XARN_PCS1GANA_ASM_PAUSE 0x00000100u
#define XARN_PCS1GANLP_LPSYM 0x00000080u
#define XARN_PCS1GANLP_LPASM 0x00000100u
#define XARN_AUTOC_SYM_PAUSE 0x10000000u
#define XARN_AUTOC_ASM_PAUSE 0x20000000u
#define XARN_ANLP1_SYM_PAUSE 0x00000400u
#define XARN_ANLP1_ASM_PAUSE 0x00000800u
#define XARN_LINKS_KX_AN_COMP 0x80000000u
#define XARN_MMNGC_PARTNER_AN 0x00000040u
#define XARN_TAF_SYM_PAUSE 0x0400u  // copper advertisement (PHY 7.0x10) and partner ability (7.0x13)
#define XARN_TAF_ASM_PAUSE 0x0800u
#define XARN_MDIO_AUTO_NEG_LP 0x13u
#define XARN_MFLCN_FIELDS 0x00000FFCu  // cleared before programming
#define XARN_MFLCN_RFCE 0x00000008u    // receive pause enable
#define XARN_MFLCN_DPF 0x00000002u     // always set
#define XARN_FCCFG_FIELDS 0x00000018u
#define XARN_FCCFG_TFCE_802_3X 0x00000008u  // transmit pause enable
#define XARN_FCRT_ENABLE 0x80000000u
#define XARN_FCRT_SHIFT 10u
// A class without transmit pause: its high water mark sits this many KB under its buffer.
#define XARN_FC_HEADROOM_KB 32u
// The pause time fills both 16-bit halves of each timer register.
#define XARN_FCTTV_BOTH_HALVES 0x00010001u

int32_t xarn_setup_fc(xarn_hw *hw);
int32_t xarn_fc_enable_generic(xarn_hw *hw);
void xarn_fc_autoneg(xarn_hw *hw);
bool xarn_device_supports_autoneg_fc(xarn_hw *hw);
int32_t xarn_fc_autoneg_fiber(xarn_hw *hw);
int32_t xarn_fc_autoneg_backplane(xarn_hw *hw);
int32_t xarn_fc_autoneg_copper(xarn_hw *hw);
int32_t xarn_negotiate_fc(xarn_hw *hw, uint32_t adv_reg, uint32_t lp_reg, uint32_t adv_sym, uint32_t adv_asm,
                          uint32_t lp_sym, uint32_t lp_asm);
