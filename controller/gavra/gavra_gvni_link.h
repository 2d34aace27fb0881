// The server controllers' resets, hardware initialisation, link set-up and checks, SerDes power,
// statistics, VLAN table, receive-FIFO flush, virtualisation-pool switches and energy-efficient
// Ethernet.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// CTRL bits; FD, SPD_1000, FRCSPD and FRCDPX together force 1000 full duplex in the SerDes set-up.
#define GAVRA_CTRL_FD 0x00000001u
#define GAVRA_CTRL_SLU 0x00000040u
#define GAVRA_CTRL_SPD_1000 0x00000200u
#define GAVRA_CTRL_FRCSPD 0x00000800u
#define GAVRA_CTRL_FRCDPX 0x00001000u
#define GAVRA_CTRL_SWDPIN0_1 0x000C0000u
// RST is the plain MAC reset; DEV_RST (0x20000000) is the device reset that gavra_reset_hw_gvti
// uses for a global reset.
#define GAVRA_CTRL_RST 0x04000000u
#define GAVRA_CTRL_DEV_RST 0x20000000u
// Both STATUS bits are tested: 2.5G speed is reported only with the SKU bit set and the override
// bit clear.
#define GAVRA_STATUS_2P5_SKU 0x00001000u
#define GAVRA_STATUS_2P5_SKU_OVER 0x00002000u
#define GAVRA_STATUS_DEV_RST_SET 0x00100000u
#define GAVRA_SCTL 0x00024u
#define GAVRA_SCTL_DISABLE_SERDES_LOOPBACK 0x0400u
#define GAVRA_ICR 0x000C0u
#define GAVRA_TCTL_PSP 0x00000008u
#define GAVRA_TCTL_EXT 0x00404u
// The COLD field spans bits 10-19; the value puts 63 in it.
#define GAVRA_TCTL_EXT_COLD_MASK 0x000FFC00u
#define GAVRA_TCTL_EXT_COLD_VALUE 0x0000FC00u
#define GAVRA_RCTL_EN 0x00000002u
#define GAVRA_RCTL_SBP 0x00000004u
#define GAVRA_RCTL_LPE 0x00000020u
#define GAVRA_IPCNFG 0x00E38u
#define GAVRA_EEER 0x00E30u
#define GAVRA_EEE_SU 0x00E34u
#define GAVRA_IPCNFG_EEE_100M_AN 0x00000004u
#define GAVRA_IPCNFG_EEE_1G_AN 0x00000008u
#define GAVRA_EEER_TX_LPI_EN 0x00010000u
#define GAVRA_EEER_RX_LPI_EN 0x00020000u
#define GAVRA_EEER_LPI_FC 0x00040000u
#define GAVRA_EEE_SU_LPI_CLK_STP 0x00800000u
// One RXDCTL per receive queue, 0x100 apart: queue 0 at 0x2828, queue 3 at 0x2B28.
#define GAVRA_RXDCTL(n) (0x02828u + 0x100u * (n))
#define GAVRA_RXDCTL_QUEUE_ENABLE 0x02000000u
#define GAVRA_DTXSWC 0x03500u
#define GAVRA_TXSWC 0x05ACCu
#define GAVRA_DTXSWC_VMDQ_LOOPBACK_EN 0x80000000u
// Low 16 bits hold the anti-spoofing pairs; disabling clears all of them at once.
#define GAVRA_DTXSWC_SPOOF_MASK 0x0000FFFFu
#define GAVRA_PCS_CFG0 0x04200u
#define GAVRA_PCS_CFG_PCS_EN 0x00000008u
#define GAVRA_PCS_LCTL 0x04208u
#define GAVRA_PCS_LCTL_FLV_LINK_UP 0x00000001u
#define GAVRA_PCS_LCTL_FSV_1000 0x00000004u
#define GAVRA_PCS_LCTL_FDV_FULL 0x00000008u
#define GAVRA_PCS_LCTL_FSD 0x00000010u
#define GAVRA_PCS_LCTL_FORCE_LINK 0x00000020u
#define GAVRA_PCS_LCTL_FORCE_FCTRL 0x00000080u
#define GAVRA_PCS_LCTL_AN_ENABLE 0x00010000u
#define GAVRA_PCS_LCTL_AN_RESTART 0x00020000u
#define GAVRA_PCS_LCTL_AN_TIMEOUT 0x00040000u
#define GAVRA_PCS_LSTAT 0x0420Cu
// LINK_OK gates every other LSTAT bit; speed falls back to 10 when neither speed bit is set.
#define GAVRA_PCS_LSTS_LINK_OK 0x01u
#define GAVRA_PCS_LSTS_SPEED_100 0x02u
#define GAVRA_PCS_LSTS_SPEED_1000 0x04u
#define GAVRA_PCS_LSTS_DUPLEX_FULL 0x08u
#define GAVRA_PCS_ANADV 0x04218u
#define GAVRA_TXCW_PAUSE 0x00000080u
#define GAVRA_TXCW_ASM_DIR 0x00000100u
#define GAVRA_RLPML 0x05004u
#define GAVRA_RFCTL 0x05008u
#define GAVRA_RFCTL_LEF 0x00040000u
#define GAVRA_VT_CTL 0x0581Cu
#define GAVRA_VT_CTL_VM_REPL_EN 0x40000000u
#define GAVRA_UTA 0x0A000u
// Writes per VLAN table entry, in both the clear and the single-entry write.
#define GAVRA_VFTA_WRITE_REPEATS 10u
#define GAVRA_RESET_SETTLE_MS 10u
#define GAVRA_GLOBAL_RESET_WAIT_MS 5u
#define GAVRA_SGMII_PHY_RESET_WAIT_MS 300u
#define GAVRA_SERDES_POWER_WAIT_MS 1u
// Polled 1 ms apart, so the limit amounts to the 10 ms named in the timeout message.
#define GAVRA_RX_FIFO_DISABLE_POLLS 10u
#define GAVRA_RX_FIFO_FLUSH_WAIT_MS 2u
#define GAVRA_GCR_CMPL_TMOUT_MASK 0x0000F000u
#define GAVRA_GCR_CMPL_TMOUT_10MS 0x00001000u
#define GAVRA_GCR_CMPL_TMOUT_RESEND 0x00010000u
#define GAVRA_GCR_CAP_VER2 0x00040000u
#define GAVRA_M88_MEDIA_SWAP_PHY 0x01410C90u
#define GAVRA_M88_EEE_PHY 0x01410EA0u
// Values stored in the family data's active_port; 0 is never stored there by the media-swap check.
#define GAVRA_ACTIVE_PORT_COPPER 1u
#define GAVRA_ACTIVE_PORT_FIBER 2u
#define GAVRA_MMD_EEE_ADVERTISEMENT 60u
#define GAVRA_MMD_DEVICE_AN 7u
#define GAVRA_MMD_DEVICE_PCS 3u
#define GAVRA_MMD_PCS_STATUS 1u
#define GAVRA_MMD_EEE_100 0x0002u
#define GAVRA_MMD_EEE_1000 0x0004u
// Two bits; the EEE status reports true when either is set.
#define GAVRA_MMD_PCS_LPI_RECEIVED 0x0C00u

int32_t gavra_reset_hw_gvni(gavra_hw *hw);
int32_t gavra_reset_hw_gvti(gavra_hw *hw);
int32_t gavra_set_completion_timeout_gvni(gavra_hw *hw);
int32_t gavra_reset_init_script_gvni(gavra_hw *hw);
int32_t gavra_init_hw_gvni(gavra_hw *hw);
int32_t gavra_setup_copper_link_gvni(gavra_hw *hw);
int32_t gavra_setup_serdes_link_gvni(gavra_hw *hw);
int32_t gavra_get_link_up_info_gvni(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_check_for_link_gvni(gavra_hw *hw);
// Leaves page 0 selected unless fiber has link; a new active side only sets port_changed and skips
// the link check.
int32_t gavra_check_for_link_media_swap(gavra_hw *hw);
int32_t gavra_get_pcs_speed_and_duplex_gvni(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
void gavra_power_up_serdes_link_gvni(gavra_hw *hw);
void gavra_shutdown_serdes_link_gvni(gavra_hw *hw);
int32_t gavra_read_mac_addr_gvni(gavra_hw *hw);
void gavra_config_collision_dist_gvni(gavra_hw *hw);
void gavra_clear_hw_cntrs_gvni(gavra_hw *hw);
void gavra_clear_vfta_gvbo(gavra_hw *hw);
void gavra_write_vfta_gvbo(gavra_hw *hw, uint32_t offset, uint32_t value);
void gavra_rx_fifo_flush_gvni(gavra_hw *hw);
// pool is used only when enabling, and only pools 0-8 are accepted then.
void gavra_poolset_set_spoof_check(gavra_hw *hw, bool enable, uint32_t pool);
void gavra_poolset_set_loopback(gavra_hw *hw, bool enable);
void gavra_poolset_set_replication(gavra_hw *hw, bool enable);
// Returns the receive packet-buffer size in KB for a size code, or 0 for a code past the table.
uint16_t gavra_rx_buffer_size_gvti(uint32_t code);
int32_t gavra_set_eee_gvbo(gavra_hw *hw);
int32_t gavra_set_eee_gvbu(gavra_hw *hw);
// Leaves *status untouched when the PHY is skipped or the read fails.
int32_t gavra_get_eee_status_gvbu(gavra_hw *hw, bool *status);
