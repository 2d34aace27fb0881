/*
 * Carries out the server-controller family's resets, hardware initialisation and link work on a
 * gavra_hw. It reads and writes device registers directly, reaches the PHY through hw->phy.ops and
 * reads the NVM through hw->nvm.ops. Each reset masks interrupts and stops receive and transmit
 * before setting a reset bit and waiting for the auto read. gavra_init_hw_gvni then clears the
 * address, VLAN, multicast and unicast tables, sets up the link through mac.ops.setup_link and
 * clears the statistics. The SerDes/SGMII path is chosen from phy.media_type and the family data's
 * sgmii_link flag, and that data also carries the one-shot global_reset_request, the eee_off
 * choice and the active_port/port_changed pair.
 */
#include "controller/gavra/gavra_gvni_link.h"

#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "controller/gavra/gavra_xmdio.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

// Logs under the failure mask and nothing more: it neither returns nor alters a status, so each
// caller decides whether a failure ends its work.
#define GAVRA_FAIL(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

namespace {

// Every bit set, so writing it to IMC masks every interrupt cause.
constexpr uint32_t kAllInterrupts = 0xFFFFFFFFu;
// NVM word read by the SerDes set-up on gvni and gvpo only; when bit 0x4000 of it is set, PCS
// autonegotiation is turned off.
constexpr uint16_t kNvmInitControl3 = 0x0003;
constexpr uint16_t kNvmInitControl3NoAutoneg = 0x4000;
// PHY register 22 chooses the page that later PHY register accesses reach; this file uses pages 0,
// 1 and 18.
constexpr uint32_t kPhyPageSelect = 22;
// Status register 1 is read once on the copper page and once on the fiber page; bit 0x0004 set
// means that side has link.
constexpr uint32_t kPhyStatus = 1;
constexpr uint16_t kPhyStatusLink = 0x0004;
constexpr uint16_t kPageCopper = 0, kPageFiber = 1, kPageEee = 18;
// Register 0 of page 18; its bit 0 is set to turn EEE on in the PHY before 100 and 1000 are
// advertised.
constexpr uint32_t kEeeControlRegister = 0;
constexpr uint16_t kEeeMasterEnable = 0x0001;
// A pool's pair of bits is pool and pool + 7, so pool 8 gives bits 8 and 15, the last pair inside
// the 16-bit spoof mask, while pool 9 would reach bit 16.
constexpr uint32_t kSpoofPoolLast = 8;
constexpr uint32_t kVlanSpoofShift = 7;
// Speeds in Mb/s and duplex codes returned through the speed and duplex out-parameters.
constexpr uint32_t kSpeed10 = 10, kSpeed100 = 100, kSpeed1000 = 1000, kSpeed2500 = 2500;
constexpr uint16_t kHalfDuplex = 1, kFullDuplex = 2;
// Stored in the family data's mtu_bytes by gavra_init_hw_gvni.
constexpr uint32_t kMtuBytes = 1500;

// The reset script of gvni parts without an NVM to load their analog settings from.
struct ScriptRow {
  // Register passed to gavra_write_8bit_ctrl_reg_generic; offset and data are the 8-bit address
  // and value written inside it.
  uint32_t reg;
  uint32_t offset;
  uint8_t data;
};
// The row whose reg is 0 ends the script; the loop stops there, so a row placed after it would
// never be written.
constexpr ScriptRow kResetScript[] = {
    {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15}, {0x5B48, 0x14, 0x00},
    {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF}, {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81},
    {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00}, {0x5B4C, 0x10, 0x00}, {0, 0, 0},
};

// The further statistics of the family beyond the base set, read to clear.
constexpr uint32_t kFurtherCounters[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC,
    0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0x4104,
    0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120, 0x402C, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138, 0,
};
// Read to clear only when SerDes or SGMII is in use.
constexpr uint32_t kSerdesCodeViolations = 0x4228;
// Read after the receive-FIFO flush with the values dropped; the list ends at its 0 entry.
constexpr uint32_t kFlushCounters[] = {0x40AC, 0x40A0, 0x4010, 0};
// Sets both how many RXDCTL registers the flush saves, disables and restores, and the size of the
// array that holds the saved values.
constexpr uint32_t kRxQueues = 4;

// Receive packet-buffer sizes in KB by size code.
constexpr uint16_t kRxBufferSizes[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// True for an internal SerDes or an SGMII link to an external PHY; gates SerDes power up and down
// and the code-violation counter.
bool SerdesOrSgmii(gavra_hw *hw) {
  return hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES || gavra_gvni_data(hw)->sgmii_link;
}

// Pre-reset quiesce: masks every interrupt, zeroes RCTL, writes TCTL with only PSP set, flushes,
// then waits GAVRA_RESET_SETTLE_MS (10 ms) for traffic to stop.
void MaskAndQuiesce(gavra_hw *hw, const char *caller) {
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", caller);
  gavra_write_reg(hw, GAVRA_IMC, kAllInterrupts);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_TCTL_PSP);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_RESET_SETTLE_MS);
}

// The pool switch register of the MAC types that have one; 0 for the others.
uint32_t PoolSwitchRegister(gavra_hw *hw) {
  if (hw->mac.type == gavra_gvpo) return GAVRA_DTXSWC;
  if (hw->mac.type == gavra_gvbo || hw->mac.type == gavra_gvbu) return GAVRA_TXSWC;
  // A 0 result makes the spoof-check and loopback setters return without any register access.
  return 0;
}

// Returns the PHY write's status; each caller stops on a failure rather than reading a register
// from the wrong page.
int32_t SelectPage(gavra_hw *hw, uint16_t page) { return hw->phy.ops.write_reg(hw, kPhyPageSelect, page); }

}  // namespace

int32_t gavra_reset_hw_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Master-disable and completion-timeout failures are only logged; the reset still goes ahead.
  if (gavra_disable_pcie_master_generic(hw) != GAVRA_SUCCESS)
    GAVRA_FAIL("%s: PCI-E Master disable polling has failed.\n", __func__);
  if (gavra_set_completion_timeout_gvni(hw) != GAVRA_SUCCESS)
    GAVRA_FAIL("%s: PCI-E Set completion timeout has failed.\n", __func__);
  MaskAndQuiesce(hw, __func__);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to MAC\n", __func__);
  // Read-modify-write, so all other CTRL bits keep their values alongside the reset bit.
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_RST);
  if (gavra_get_auto_rd_done_generic(hw) != GAVRA_SUCCESS) GAVRA_FAIL("%s: Auto Read Done did not complete\n", __func__);
  // Without EECD_PRES the script supplies the settings instead; the script function itself skips
  // every type other than gvni.
  if (!(gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_PRES)) (void)gavra_reset_init_script_gvni(hw);
  gavra_write_reg(hw, GAVRA_IMC, kAllInterrupts);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  // Only the alternate MAC address check decides the result; every earlier failure was logged and
  // not returned.
  return gavra_check_alt_mac_addr_generic(hw);
}

int32_t gavra_reset_hw_gvti(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  // The request is cleared before any check, so one dropped for a gvti part or a failed acquire is
  // lost rather than retried later.
  bool global = dev->global_reset_request;
  dev->global_reset_request = false;
  if (hw->mac.type == gavra_gvti) global = false;
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  if (gavra_disable_pcie_master_generic(hw) != GAVRA_SUCCESS)
    GAVRA_FAIL("%s: PCI-E Master disable polling has failed.\n", __func__);
  MaskAndQuiesce(hw, __func__);
  // Holding the global-reset resource tells the firmware and the other ports what is coming.
  if (global && hw->mac.ops.acquire_swfw_sync(hw, GAVRA_SWFW_GLOBAL_RESET_SM) != GAVRA_SUCCESS) global = false;
  // Example: with global set and DEV_RST_SET clear, DEV_RST is written; with DEV_RST_SET already
  // set, plain RST is written, yet global stays true, so the 5 ms wait and the release still
  // follow.
  if (global && !(gavra_read_reg(hw, GAVRA_STATUS) & GAVRA_STATUS_DEV_RST_SET))
    ctrl |= GAVRA_CTRL_DEV_RST;
  else
    ctrl |= GAVRA_CTRL_RST;
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_flush(hw);
  // Extra wait after a device reset before polling auto read done.
  if (global) AdlOsDelayMilliseconds(GAVRA_GLOBAL_RESET_WAIT_MS);
  if (gavra_get_auto_rd_done_generic(hw) != GAVRA_SUCCESS) GAVRA_FAIL("%s: Auto Read Done did not complete\n", __func__);
  gavra_write_reg(hw, GAVRA_STATUS, GAVRA_STATUS_DEV_RST_SET);
  gavra_write_reg(hw, GAVRA_IMC, kAllInterrupts);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  // MDICNFG failure is logged only; the alternate MAC check still runs.
  if (gavra_reset_mdicnfg_gvti(hw) != GAVRA_SUCCESS) GAVRA_FAIL("%s: Could not reset MDICNFG based on EEPROM\n", __func__);
  int32_t status = gavra_check_alt_mac_addr_generic(hw);
  // global can only be true here if the acquire succeeded, so each release matches an acquire.
  if (global) hw->mac.ops.release_swfw_sync(hw, GAVRA_SWFW_GLOBAL_RESET_SM);
  return status;
}

// Sets the 10 ms timeout only when the field is 0 and the capability-version-2 bit is clear, e.g.
// gcr 0 becomes 0x1000; resend is cleared in every case, and success is always returned.
int32_t gavra_set_completion_timeout_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t gcr = gavra_read_reg(hw, GAVRA_GCR);
  if (!(gcr & GAVRA_GCR_CMPL_TMOUT_MASK) && !(gcr & GAVRA_GCR_CAP_VER2)) gcr |= GAVRA_GCR_CMPL_TMOUT_10MS;
  gcr &= ~GAVRA_GCR_CMPL_TMOUT_RESEND;
  gavra_write_reg(hw, GAVRA_GCR, gcr);
  return GAVRA_SUCCESS;
}

int32_t gavra_reset_init_script_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Every other MAC type returns success without writing anything.
  if (hw->mac.type != gavra_gvni) return GAVRA_SUCCESS;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Running reset init script for gvni\n", __func__);
  // Each row's write status is dropped, so a failing row does not stop the remaining rows.
  for (const ScriptRow *row = kResetScript; row->reg != 0; row++)
    (void)gavra_write_8bit_ctrl_reg_generic(hw, row->reg, row->offset, row->data);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_hw_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  // Captured before the tables are cleared and passed to the receive-address initialisation.
  uint16_t count = mac->receive_address_count;
  // id_led_init is optional; a null hook is skipped, and a failure is only logged.
  if (mac->ops.id_led_init != nullptr && mac->ops.id_led_init(hw) != GAVRA_SUCCESS)
    GAVRA_FAIL("%s: Error initializing identification LED\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing the IEEE VLAN\n", __func__);
  mac->ops.clear_vfta(hw);
  gavra_init_rx_addrs_generic(hw, count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  // One 32-bit entry per index, hence the byte offset i * 4; the same holds for the UTA loop.
  for (uint32_t i = 0; i < mac->multicast_table_size; i++) gavra_write_reg_array(hw, GAVRA_MTA, i * 4, 0);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the UTA\n", __func__);
  for (uint32_t i = 0; i < mac->unicast_table_size; i++) gavra_write_reg_array(hw, GAVRA_UTA, i * 4, 0);
  // The set-up status is returned only after mtu_bytes is set and counters are cleared, so those
  // steps happen even when the link set-up fails.
  int32_t status = mac->ops.setup_link(hw);
  gavra_gvni_data(hw)->mtu_bytes = kMtuBytes;
  gavra_clear_hw_cntrs_gvni(hw);
  return status;
}

int32_t gavra_setup_copper_link_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // SLU set and forced speed and duplex cleared, so speed and duplex come from the PHY's
  // negotiation.
  ctrl |= GAVRA_CTRL_SLU;
  ctrl &= ~(GAVRA_CTRL_FRCSPD | GAVRA_CTRL_FRCDPX);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  // Uses the ordering of the MAC type values: gvti and every later type have GO_LINK_DISCONNECT
  // cleared in PHPM.
  if (hw->mac.type >= gavra_gvti)
    gavra_write_reg(hw, GAVRA_PHPM, gavra_read_reg(hw, GAVRA_PHPM) & ~GAVRA_PHPM_GO_LINK_DISCONNECT);
  // Returns success at once unless SerDes or SGMII is in use, so plain copper falls straight
  // through to the PHY step.
  int32_t status = gavra_setup_serdes_link_gvni(hw);
  if (status != GAVRA_SUCCESS) return status;
  // An SGMII PHY is reset after a 300 ms wait unless phy.reset_disable is set; a reset failure
  // ends the set-up.
  if (gavra_gvni_data(hw)->sgmii_link && !hw->phy.reset_disable) {
    AdlOsDelayMilliseconds(GAVRA_SGMII_PHY_RESET_WAIT_MS);
    status = hw->phy.ops.hw_reset(hw);
    if (status != GAVRA_SUCCESS) {
      GAVRA_FAIL("%s: Error resetting the PHY.\n", __func__);
      return status;
    }
  }
  // An unknown PHY type yields GAVRA_ERR_PHY, and the generic copper set-up is never reached.
  switch (hw->phy.type) {
    case gavra_phy_m88:
    case gavra_phy_gvxa:
      switch (hw->phy.id) {
        // This list holds the IDs that the header names GAVRA_M88_MEDIA_SWAP_PHY and
        // GAVRA_M88_EEE_PHY, so both take the gen2 set-up.
        case 0x01410C00:
        case 0x01410C90:
        case 0x01410DC0:
        case 0x01410DF0:
        case 0x01410EA0:
          status = gavra_copper_link_setup_m88_gen2(hw);
          break;
        default:
          status = gavra_copper_link_setup_m88(hw);
          break;
      }
      break;
    case gavra_phy_yopa_3:
      status = gavra_copper_link_setup_yopa(hw);
      break;
    case gavra_phy_gvti:
      status = gavra_copper_link_setup_gvqu(hw);
      break;
    default:
      status = GAVRA_ERR_PHY;
      break;
  }
  if (status != GAVRA_SUCCESS) return status;
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_setup_serdes_link_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  // Plain copper without SGMII needs no PCS work and returns success untouched.
  if (hw->phy.media_type != GAVRA_MEDIA_INTERNAL_SERDES && !dev->sgmii_link) return GAVRA_SUCCESS;
  gavra_write_reg(hw, GAVRA_SCTL, GAVRA_SCTL_DISABLE_SERDES_LOOPBACK);
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  // SDP3 cleared here, the same as in the power-up step; shutdown sets it.
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext & ~GAVRA_CTRL_EXT_SDP3_DATA);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_SLU;
  if (hw->mac.type == gavra_gvni || hw->mac.type == gavra_gvpo) ctrl |= GAVRA_CTRL_SWDPIN0_1;
  uint32_t pcs_lctl = gavra_read_reg(hw, GAVRA_PCS_LCTL);
  bool pcs_autoneg = hw->mac.autoneg;
  // Link mode decides the PCS handling: SGMII always autonegotiates, KX is always forced, and any
  // other mode keeps mac.autoneg unless the NVM word disables it.
  uint32_t mode = (ctrl_ext & GAVRA_CTRL_EXT_LINK_MODE_MASK) >> GAVRA_CTRL_EXT_LINK_MODE_SHIFT;
  if (mode == GAVRA_CTRL_EXT_LINK_MODE_SGMII) {
    pcs_autoneg = true;
    pcs_lctl &= ~GAVRA_PCS_LCTL_AN_TIMEOUT;
  } else {
    if (mode == GAVRA_CTRL_EXT_LINK_MODE_KX) pcs_autoneg = false;
    if (hw->mac.type == gavra_gvni || hw->mac.type == gavra_gvpo) {
      uint16_t word = 0;
      // An NVM read failure returns before CTRL or PCS_LCTL has been written.
      int32_t status = hw->nvm.ops.read(hw, kNvmInitControl3, 1, &word);
      if (status != GAVRA_SUCCESS) {
        GAVRA_FAIL("%s: NVM Read Error\n", __func__);
        return status;
      }
      if (word & kNvmInitControl3NoAutoneg) pcs_autoneg = false;
    }
    // Outside SGMII the MAC and PCS are both forced to 1000 full duplex, whatever the
    // autonegotiation choice.
    ctrl |= GAVRA_CTRL_SPD_1000 | GAVRA_CTRL_FRCSPD | GAVRA_CTRL_FRCDPX | GAVRA_CTRL_FD;
    pcs_lctl |= GAVRA_PCS_LCTL_FSV_1000 | GAVRA_PCS_LCTL_FDV_FULL;
  }
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  // Clears every autoneg and forcing bit first so that only the chosen branch below decides the
  // mode.
  pcs_lctl &= ~(GAVRA_PCS_LCTL_AN_ENABLE | GAVRA_PCS_LCTL_FLV_LINK_UP | GAVRA_PCS_LCTL_FSD | GAVRA_PCS_LCTL_FORCE_LINK);
  if (pcs_autoneg) {
    pcs_lctl |= GAVRA_PCS_LCTL_AN_ENABLE | GAVRA_PCS_LCTL_AN_RESTART;
    pcs_lctl &= ~GAVRA_PCS_LCTL_FORCE_FCTRL;
    uint32_t anadv = gavra_read_reg(hw, GAVRA_PCS_ANADV) & ~(GAVRA_TXCW_ASM_DIR | GAVRA_TXCW_PAUSE);
    // Example: GAVRA_FC_FULL or RX_PAUSE advertise both ASM_DIR and PAUSE, TX_PAUSE only ASM_DIR,
    // and any other mode neither.
    switch (hw->fc.requested_mode) {
      case GAVRA_FC_FULL:
      case GAVRA_FC_RX_PAUSE:
        anadv |= GAVRA_TXCW_ASM_DIR | GAVRA_TXCW_PAUSE;
        break;
      case GAVRA_FC_TX_PAUSE:
        anadv |= GAVRA_TXCW_ASM_DIR;
        break;
      default:
        break;
    }
    gavra_write_reg(hw, GAVRA_PCS_ANADV, anadv);
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Configuring Autoneg:PCS_LCTL=0x%08X\n", __func__, pcs_lctl);
  } else {
    pcs_lctl |= GAVRA_PCS_LCTL_FSD | GAVRA_PCS_LCTL_FORCE_FCTRL;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Configuring Forced Link:PCS_LCTL=0x%08X\n", __func__, pcs_lctl);
  }
  gavra_write_reg(hw, GAVRA_PCS_LCTL, pcs_lctl);
  // Flow control is forced on the MAC only for a forced link that is not SGMII; its status is
  // dropped.
  if (!pcs_autoneg && !dev->sgmii_link) (void)gavra_force_mac_fc_generic(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_get_pcs_speed_and_duplex_gvni(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  uint32_t lstat = gavra_read_reg(hw, GAVRA_PCS_LSTAT);
  // Without LINK_OK both outputs are 0, serdes_has_link is cleared, and success is still returned.
  if (!(lstat & GAVRA_PCS_LSTS_LINK_OK)) {
    hw->mac.serdes_has_link = false;
    *speed = 0;
    *duplex = 0;
    return GAVRA_SUCCESS;
  }
  hw->mac.serdes_has_link = true;
  // 1000 is checked before 100, so if both bits were set, 1000 would win; with neither, 10 is
  // reported.
  if (lstat & GAVRA_PCS_LSTS_SPEED_1000)
    *speed = kSpeed1000;
  else if (lstat & GAVRA_PCS_LSTS_SPEED_100)
    *speed = kSpeed100;
  else
    *speed = kSpeed10;
  *duplex = (lstat & GAVRA_PCS_LSTS_DUPLEX_FULL) ? kFullDuplex : kHalfDuplex;
  if (hw->mac.type == gavra_gvbu) {
    uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
    // On gvbu a 2.5G SKU bit without its override bit replaces the PCS reading with 2500 full
    // duplex.
    if ((status & GAVRA_STATUS_2P5_SKU) && !(status & GAVRA_STATUS_2P5_SKU_OVER)) {
      *speed = kSpeed2500;
      *duplex = kFullDuplex;
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: 2500 Mbs, ", __func__);
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Full Duplex\n", __func__);
    }
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_get_link_up_info_gvni(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  // Copper uses the generic PHY reading; every other media type uses the PCS status.
  if (hw->phy.media_type == GAVRA_MEDIA_COPPER) return gavra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  return gavra_get_pcs_speed_and_duplex_gvni(hw, speed, duplex);
}

int32_t gavra_check_for_link_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.media_type == GAVRA_MEDIA_COPPER) return gavra_check_for_copper_link_generic(hw);
  uint16_t speed = 0, duplex = 0;
  (void)gavra_get_pcs_speed_and_duplex_gvni(hw, &speed, &duplex);
  // With no SerDes link, link_check_pending stays set so the next check runs again.
  hw->mac.link_check_pending = !hw->mac.serdes_has_link;
  int32_t status = gavra_config_fc_after_link_up_generic(hw);
  if (status != GAVRA_SUCCESS) GAVRA_FAIL("%s: Error configuring flow control\n", __func__);
  return status;
}

int32_t gavra_check_for_link_media_swap(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  uint8_t port = 0;
  uint16_t data = 0;
  int32_t status = SelectPage(hw, kPageCopper);
  if (status == GAVRA_SUCCESS) status = hw->phy.ops.read_reg(hw, kPhyStatus, &data);
  if (status != GAVRA_SUCCESS) return status;
  // The fiber result is read second and overwrites the copper one, so fiber is chosen when both
  // sides have link.
  if (data & kPhyStatusLink) port = GAVRA_ACTIVE_PORT_COPPER;
  status = SelectPage(hw, kPageFiber);
  if (status == GAVRA_SUCCESS) status = hw->phy.ops.read_reg(hw, kPhyStatus, &data);
  if (status != GAVRA_SUCCESS) return status;
  if (data & kPhyStatusLink) port = GAVRA_ACTIVE_PORT_FIBER;
  // Example: active_port 1 and link only on fiber gives port 2, so port_changed is set and no link
  // check runs this time; no link on either side keeps port 0 and changes nothing.
  if (port != 0 && port != dev->active_port) {
    dev->active_port = port;
    dev->port_changed = true;
    return GAVRA_SUCCESS;
  }
  // The usual check reads register 1 of the page selected now: it must be the active side's,
  // or a copper link would be looked for in the fiber side's status.
  if (port != GAVRA_ACTIVE_PORT_FIBER) {
    status = SelectPage(hw, kPageCopper);
    if (status != GAVRA_SUCCESS) return status;
  }
  (void)gavra_check_for_link_gvni(hw);
  return GAVRA_SUCCESS;
}

void gavra_power_up_serdes_link_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!SerdesOrSgmii(hw)) return;
  // Enables the PCS and clears SDP3, the reverse of the shutdown steps, then flushes and waits 1
  // ms.
  gavra_write_reg(hw, GAVRA_PCS_CFG0, gavra_read_reg(hw, GAVRA_PCS_CFG0) | GAVRA_PCS_CFG_PCS_EN);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) & ~GAVRA_CTRL_EXT_SDP3_DATA);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_SERDES_POWER_WAIT_MS);
}

void gavra_shutdown_serdes_link_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!SerdesOrSgmii(hw)) return;
  // The firmware's manageability traffic needs the link up.
  if (gavra_enable_mng_pass_thru(hw)) return;
  gavra_write_reg(hw, GAVRA_PCS_CFG0, gavra_read_reg(hw, GAVRA_PCS_CFG0) & ~GAVRA_PCS_CFG_PCS_EN);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) | GAVRA_CTRL_EXT_SDP3_DATA);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_SERDES_POWER_WAIT_MS);
}

// A failed alternate-address check ends the call before the generic MAC address read.
int32_t gavra_read_mac_addr_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_check_alt_mac_addr_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_read_mac_addr_generic(hw);
}

void gavra_config_collision_dist_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t tctl_ext = gavra_read_reg(hw, GAVRA_TCTL_EXT);
  // Only the COLD field, bits 10-19 under mask 0x000FFC00, is replaced; 0x0000FC00 puts 63 in it
  // and every other bit stays.
  gavra_write_reg(hw, GAVRA_TCTL_EXT, (tctl_ext & ~GAVRA_TCTL_EXT_COLD_MASK) | GAVRA_TCTL_EXT_COLD_VALUE);
  gavra_write_flush(hw);
}

void gavra_clear_hw_cntrs_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The base counters first, then each further register is read once in table order until the 0
  // entry.
  gavra_clear_hw_cntrs_base_generic(hw);
  for (const uint32_t *reg = kFurtherCounters; *reg != 0; reg++) (void)gavra_read_reg(hw, *reg);
  if (SerdesOrSgmii(hw)) (void)gavra_read_reg(hw, kSerdesCodeViolations);
}

void gavra_clear_vfta_gvbo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  for (uint32_t offset = 0; offset < GAVRA_VLAN_FILTER_TBL_SIZE; offset++) {
    // The table of these parts may drop a single write; repeated writes make it stick.
    for (uint32_t i = 0; i < GAVRA_VFTA_WRITE_REPEATS; i++) gavra_write_reg_array(hw, GAVRA_VFTA, offset * 4, 0);
    // Flushes once per entry, after that entry's ten repeated writes.
    gavra_write_flush(hw);
  }
}

void gavra_write_vfta_gvbo(gavra_hw *hw, uint32_t offset, uint32_t value) {
  GAVRA_TRACE_ENTRY();
  // offset is a table index; the byte offset is offset * 4, the same layout the clear loop uses.
  for (uint32_t i = 0; i < GAVRA_VFTA_WRITE_REPEATS; i++) gavra_write_reg_array(hw, GAVRA_VFTA, offset * 4, value);
  gavra_write_flush(hw);
}

void gavra_rx_fifo_flush_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Runs only on gvni with RCV_TCO_EN set in MANC; every other case returns without touching a
  // register.
  if (hw->mac.type != gavra_gvni || !(gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_RCV_TCO_EN)) return;
  uint32_t rxdctl[kRxQueues];
  for (uint32_t q = 0; q < kRxQueues; q++) {
    rxdctl[q] = gavra_read_reg(hw, GAVRA_RXDCTL(q));
    gavra_write_reg(hw, GAVRA_RXDCTL(q), rxdctl[q] & ~GAVRA_RXDCTL_QUEUE_ENABLE);
  }
  uint32_t polls = 0;
  // Up to 10 polls 1 ms apart; the OR over all queues means every queue's enable bit must read
  // clear before it stops.
  for (; polls < GAVRA_RX_FIFO_DISABLE_POLLS; polls++) {
    AdlOsDelayMilliseconds(1);
    uint32_t enabled = 0;
    for (uint32_t q = 0; q < kRxQueues; q++) enabled |= gavra_read_reg(hw, GAVRA_RXDCTL(q));
    if (!(enabled & GAVRA_RXDCTL_QUEUE_ENABLE)) break;
  }
  // polls equals the limit only if no poll saw every queue disabled; the flush continues anyway.
  if (polls == GAVRA_RX_FIFO_DISABLE_POLLS) GAVRA_FAIL("%s: Queue disable timed out after 10ms\n", __func__);
  uint32_t rfctl = gavra_read_reg(hw, GAVRA_RFCTL);
  gavra_write_reg(hw, GAVRA_RFCTL, rfctl & ~GAVRA_RFCTL_LEF);
  uint32_t rlpml = gavra_read_reg(hw, GAVRA_RLPML);
  gavra_write_reg(hw, GAVRA_RLPML, 0);
  uint32_t rctl = gavra_read_reg(hw, GAVRA_RCTL);
  // EN and SBP are cleared and LPE set; RCTL is written disabled first, then enabled, and then
  // left running for 2 ms.
  uint32_t temp = (rctl & ~(GAVRA_RCTL_EN | GAVRA_RCTL_SBP)) | GAVRA_RCTL_LPE;
  gavra_write_reg(hw, GAVRA_RCTL, temp);
  gavra_write_reg(hw, GAVRA_RCTL, temp | GAVRA_RCTL_EN);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_RX_FIFO_FLUSH_WAIT_MS);
  // Queues and RCTL are restored and flushed before RLPML and RFCTL get their saved values back.
  for (uint32_t q = 0; q < kRxQueues; q++) gavra_write_reg(hw, GAVRA_RXDCTL(q), rxdctl[q]);
  gavra_write_reg(hw, GAVRA_RCTL, rctl);
  gavra_write_flush(hw);
  gavra_write_reg(hw, GAVRA_RLPML, rlpml);
  gavra_write_reg(hw, GAVRA_RFCTL, rfctl);
  for (const uint32_t *reg = kFlushCounters; *reg != 0; reg++) (void)gavra_read_reg(hw, *reg);
}

void gavra_poolset_set_spoof_check(gavra_hw *hw, bool enable, uint32_t pool) {
  GAVRA_TRACE_ENTRY();
  uint32_t reg = PoolSwitchRegister(hw);
  if (reg == 0) return;
  // Pools above 8 have no pair of anti-spoofing bits in 0-15; their shift would reach the
  // loopback and reserved bits.
  if (enable && pool > kSpoofPoolLast) return;
  uint32_t value = gavra_read_reg(hw, reg);
  if (enable) {
    value |= GAVRA_DTXSWC_SPOOF_MASK;
    value ^= (1u << pool) | (1u << (pool + kVlanSpoofShift));
  } else {
    // Disabling clears all 16 spoof bits, whatever pool is passed.
    value &= ~GAVRA_DTXSWC_SPOOF_MASK;
  }
  gavra_write_reg(hw, reg, value);
}

void gavra_poolset_set_loopback(gavra_hw *hw, bool enable) {
  GAVRA_TRACE_ENTRY();
  uint32_t reg = PoolSwitchRegister(hw);
  if (reg == 0) return;
  uint32_t value = gavra_read_reg(hw, reg);
  value = enable ? (value | GAVRA_DTXSWC_VMDQ_LOOPBACK_EN) : (value & ~GAVRA_DTXSWC_VMDQ_LOOPBACK_EN);
  gavra_write_reg(hw, reg, value);
}

// Has no type check: VT_CTL is read and written on every MAC type.
void gavra_poolset_set_replication(gavra_hw *hw, bool enable) {
  GAVRA_TRACE_ENTRY();
  uint32_t value = gavra_read_reg(hw, GAVRA_VT_CTL);
  value = enable ? (value | GAVRA_VT_CTL_VM_REPL_EN) : (value & ~GAVRA_VT_CTL_VM_REPL_EN);
  gavra_write_reg(hw, GAVRA_VT_CTL, value);
}

uint16_t gavra_rx_buffer_size_gvti(uint32_t code) {
  GAVRA_TRACE_ENTRY();
  // 11 entries for codes 0-10; code 1 gives 72, and code 11 or above gives 0.
  if (code >= sizeof(kRxBufferSizes) / sizeof(kRxBufferSizes[0])) return 0;
  return kRxBufferSizes[code];
}

int32_t gavra_set_eee_gvbo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Types ordered before gvbo and non-copper media return success without a register access.
  if (hw->mac.type < gavra_gvbo || hw->phy.media_type != GAVRA_MEDIA_COPPER) return GAVRA_SUCCESS;
  uint32_t ipcnfg = gavra_read_reg(hw, GAVRA_IPCNFG);
  uint32_t eeer = gavra_read_reg(hw, GAVRA_EEER);
  constexpr uint32_t kAdvertise = GAVRA_IPCNFG_EEE_1G_AN | GAVRA_IPCNFG_EEE_100M_AN;
  constexpr uint32_t kLowPowerIdle = GAVRA_EEER_TX_LPI_EN | GAVRA_EEER_RX_LPI_EN | GAVRA_EEER_LPI_FC;
  if (!gavra_gvni_data(hw)->eee_off) {
    // A set LPI clock-stop bit is only logged; EEE is still enabled.
    if (gavra_read_reg(hw, GAVRA_EEE_SU) & GAVRA_EEE_SU_LPI_CLK_STP)
      GAVRA_FAIL("%s: LPI Clock Stop Bit should not be set!\n", __func__);
    ipcnfg |= kAdvertise;
    eeer |= kLowPowerIdle;
  } else {
    ipcnfg &= ~kAdvertise;
    eeer &= ~kLowPowerIdle;
  }
  gavra_write_reg(hw, GAVRA_IPCNFG, ipcnfg);
  gavra_write_reg(hw, GAVRA_EEER, eeer);
  (void)gavra_read_reg(hw, GAVRA_IPCNFG);
  (void)gavra_read_reg(hw, GAVRA_EEER);
  return GAVRA_SUCCESS;
}

int32_t gavra_set_eee_gvbu(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Only copper with the PHY ID GAVRA_M88_EEE_PHY is handled; any other case returns success
  // unchanged.
  if (hw->phy.media_type != GAVRA_MEDIA_COPPER || hw->phy.id != GAVRA_M88_EEE_PHY) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t status;
  // Disabling only clears the 100 and 1000 advertisement bits; the page-18 enable bit is left as
  // it was.
  if (gavra_gvni_data(hw)->eee_off) {
    status = gavra_read_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN, &data);
    if (status != GAVRA_SUCCESS) return status;
    return gavra_write_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN,
                                 (uint16_t)(data & ~(GAVRA_MMD_EEE_100 | GAVRA_MMD_EEE_1000)));
  }
  // Each step runs only after the previous one succeeded, and page 0 is selected again before the
  // XMDIO read and write.
  status = SelectPage(hw, kPageEee);
  if (status == GAVRA_SUCCESS) status = hw->phy.ops.read_reg(hw, kEeeControlRegister, &data);
  if (status == GAVRA_SUCCESS) status = hw->phy.ops.write_reg(hw, kEeeControlRegister, (uint16_t)(data | kEeeMasterEnable));
  if (status == GAVRA_SUCCESS) status = SelectPage(hw, kPageCopper);
  if (status == GAVRA_SUCCESS) status = gavra_read_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN, &data);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_write_xmdio_reg(hw, GAVRA_MMD_EEE_ADVERTISEMENT, GAVRA_MMD_DEVICE_AN,
                               (uint16_t)(data | GAVRA_MMD_EEE_100 | GAVRA_MMD_EEE_1000));
}

int32_t gavra_get_eee_status_gvbu(gavra_hw *hw, bool *status) {
  GAVRA_TRACE_ENTRY();
  // The skipped case returns success without writing *status, so the caller's value stays as it
  // was.
  if (hw->phy.media_type != GAVRA_MEDIA_COPPER || hw->phy.id != GAVRA_M88_EEE_PHY) return GAVRA_SUCCESS;
  uint16_t data = 0;
  int32_t result = gavra_read_xmdio_reg(hw, GAVRA_MMD_PCS_STATUS, GAVRA_MMD_DEVICE_PCS, &data);
  // A failed read says nothing about low-power idle; the answer stays as it was.
  if (result == GAVRA_SUCCESS) *status = (data & GAVRA_MMD_PCS_LPI_RECEIVED) != 0;
  return result;
}
