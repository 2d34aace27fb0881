/*
 * Runs the MAC of this PF family: installs its ops, resets the device, sets up and checks the
 * link, and programs flow control, the VLAN and pool tables, the analog registers and the packet
 * buffers. xarn_init_ops_xvam fills the ops table on top of the generic one, and the PHY init may
 * swap in copper link setup. The first reset after load records the link-control register in
 * saved_link_control, and later resets put that value back. xarn_get_link_capabilities_xvam
 * answers from that saved copy, so a reset has to have run before the capabilities reflect
 * anything but the live register. PHY I2C reads go through the PHY's MDIO registers while holding
 * the software/firmware semaphore for this port.
 */
#include "controller/xarn/xarn_xvam.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_sfp.h"
#include "controller/xarn/xarn_xvbe.h"

namespace {

// True only for the two autonegotiating KX4 link modes; the 1G autonegotiation mode does not count
// here.
bool Negotiating(uint32_t link_control) {
  const uint32_t mode = link_control & XARN_XVAM_AUTOC_LMS_MASK;
  return mode == XARN_XVAM_AUTOC_LMS_KX4_AN || mode == XARN_XVAM_AUTOC_LMS_KX4_AN_1G_AN;
}

// One device reset: the bit, its polls; a reset that does not end is reported, not retried.
int32_t DeviceReset(xarn_hw *hw) {
  // Sets the reset bit on top of the current control value and flushes, so the poll below starts
  // after the write has reached the device.
  xarn_write_reg(hw, XARN_CTRL, xarn_read_reg(hw, XARN_CTRL) | XARN_CTRL_RST);
  xarn_write_flush(hw);
  for (uint32_t i = 0; i < XARN_RESET_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_RESET_POLL_US);
    if (!(xarn_read_reg(hw, XARN_CTRL) & XARN_CTRL_RST)) return XARN_SUCCESS;
  }
  // The message names xarn_reset_hw_xvam even when the revision-0 reset called this.
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Reset polling failed to complete.\n", "xarn_reset_hw_xvam");
  return XARN_ERR_RESET_FAILED;
}

// What both resets do after the device reset: the analog clean-up bits and the link control the
// first reset saw.
void AfterReset(xarn_hw *hw) {
  // Keeps only the bits in XARN_XVAM_ANALOG_CLEANUP_KEEP and clears the rest.
  xarn_write_reg(hw, XARN_XVAM_ANALOG_CLEANUP,
                 xarn_read_reg(hw, XARN_XVAM_ANALOG_CLEANUP) & XARN_XVAM_ANALOG_CLEANUP_KEEP);
  const uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  // The first call records the link control as it comes out of reset. From then on, a reset that
  // changes the register gets the recorded value written back, so settings made before a later
  // reset survive it.
  if (!hw->mac.link_settings_saved) {
    hw->mac.saved_link_control = autoc;
    hw->mac.link_settings_saved = true;
  } else if (autoc != hw->mac.saved_link_control) {
    xarn_write_reg(hw, XARN_AUTOC, hw->mac.saved_link_control);
  }
}

// Clamps to XARN_XVAM_RELAXED_QUEUES. For example, with 64 Rx queues only the first
// XARN_XVAM_RELAXED_QUEUES are touched.
uint32_t RelaxedQueues(uint32_t queues) {
  return queues < XARN_XVAM_RELAXED_QUEUES ? queues : XARN_XVAM_RELAXED_QUEUES;
}

// Read-modify-write of one relaxed-ordering bit per queue; every other bit in the DCA control
// words is kept.
void SetRelaxedOrdering(xarn_hw *hw, bool on) {
  for (uint32_t i = 0; i < RelaxedQueues(hw->mac.max_tx_queues); i++) {
    const uint32_t value = xarn_read_reg(hw, XARN_XVAM_DCA_TXCTRL(i));
    xarn_write_reg(hw, XARN_XVAM_DCA_TXCTRL(i), on ? value | XARN_XVAM_TX_RELAXED : value & ~XARN_XVAM_TX_RELAXED);
  }
  for (uint32_t i = 0; i < RelaxedQueues(hw->mac.max_rx_queues); i++) {
    const uint32_t value = xarn_read_reg(hw, XARN_XVAM_DCA_RXCTRL(i));
    xarn_write_reg(hw, XARN_XVAM_DCA_RXCTRL(i), on ? value | XARN_XVAM_RX_RELAXED : value & ~XARN_XVAM_RX_RELAXED);
  }
}

// True for tx_pause and also for any mode that has the tx_pause bits set, such as full.
bool TransmitPause(uint32_t mode) { return (mode & xarn_fc_tx_pause) != 0; }

// Each port uses its own PHY semaphore, chosen by the LAN id bit in the status register.
uint16_t PhySemaphore(xarn_hw *hw) {
  return (xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_LAN_ID_1) ? XARN_GSSR_PHY1_SM : XARN_GSSR_PHY0_SM;
}

// Link of the type-7 PHY: 0xC79F (read twice, the first read clears a latched state) and 0xC00C.
bool PhyLinkUp(xarn_hw *hw) {
  uint16_t status = 0, fault = 0;
  (void)xarn_read_phy_reg(hw, XARN_NL_LINK_STATUS, XARN_MDIO_PMA_PMD_DEV_TYPE, &status);
  (void)xarn_read_phy_reg(hw, XARN_NL_LINK_STATUS, XARN_MDIO_PMA_PMD_DEV_TYPE, &status);
  (void)xarn_read_phy_reg(hw, XARN_NL_LINK_FAULT, XARN_MDIO_PMA_PMD_DEV_TYPE, &fault);
  // Link is up only when the status shows the bit and the fault register does not.
  return (status & XARN_NL_LINK_BIT) && !(fault & XARN_NL_LINK_BIT);
}

}  // namespace

// Generic PHY and MAC ops go in first, and the family's entries override them. The returned status
// is the generic MAC init's; the PHY init's result is ignored.
int32_t xarn_init_ops_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_phy_ops_generic(hw);
  int32_t status = xarn_init_ops_generic(hw);

  hw->phy.ops.init = xarn_init_phy_ops_xvam;
  hw->phy.ops.read_i2c_eeprom = xarn_read_i2c_eeprom_xvam;
  hw->phy.ops.read_i2c_sff8472 = xarn_read_i2c_sff8472_xvam;

  xarn_mac_ops &mac = hw->mac.ops;
  mac.start_hw = xarn_start_hw_xvam;
  mac.enable_relaxed_ordering = xarn_enable_relaxed_ordering_xvam;
  // Revision 0 parts get the reset that repeats the device reset several times.
  mac.reset_hw = hw->revision_id == 0 ? xarn_reset_hw_rev_0_xvam : xarn_reset_hw_xvam;
  mac.get_media_type = xarn_get_media_type_xvam;
  mac.get_supported_physical_layer = xarn_get_supported_physical_layer_xvam;
  mac.read_analog_reg8 = xarn_read_analog_reg8_xvam;
  mac.write_analog_reg8 = xarn_write_analog_reg8_xvam;
  mac.set_lan_id = xarn_set_lan_id_multi_port_pcie_xvam;
  mac.set_poolset = xarn_set_poolset_xvam;
  mac.clear_poolset = xarn_clear_poolset_xvam;
  mac.set_vfta = xarn_set_vfta_xvam;
  mac.clear_vfta = xarn_clear_vfta_xvam;
  mac.fc_enable = xarn_fc_enable_xvam;
  mac.check_link = xarn_check_mac_link_xvam;
  mac.setup_link = xarn_setup_mac_link_xvam;
  mac.get_link_capabilities = xarn_get_link_capabilities_xvam;
  mac.set_packet_buffer_split = xarn_set_packet_buffer_split_xvam;
  mac.set_vlvf = nullptr;
  mac.flap_tx_laser = nullptr;
  mac.set_fw_drv_ver = nullptr;
  mac.get_priority_tc_map = nullptr;

  // Fixed table sizes for this family. xarn_clear_vfta_xvam walks vlan_filter_table_size words.
  hw->mac.multicast_table_size = 128;
  hw->mac.vlan_filter_table_size = 128;
  hw->mac.rar_count = 16;
  hw->mac.rx_packet_buffer_size = 512;
  hw->mac.max_tx_queues = 32;
  hw->mac.max_rx_queues = 64;
  // The MSI-X vector count comes from the PCIe capability.
  hw->mac.max_msix_vectors = xarn_get_pcie_msix_count_generic(hw);
  return status;
}

int32_t xarn_init_phy_ops_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The PHY must be identified first, because xarn_get_media_type_xvam checks phy.type before the
  // device id.
  int32_t status = hw->phy.ops.identify != nullptr ? hw->phy.ops.identify(hw) : XARN_NOT_IMPLEMENTED;
  // On copper the MAC's link setup also sets the PHY speed, and the capabilities come from the
  // generic copper query.
  if (xarn_get_media_type(hw) == XARN_MEDIA_TYPE_COPPER) {
    hw->mac.ops.setup_link = xarn_setup_copper_link_xvam;
    hw->mac.ops.get_link_capabilities = xarn_get_copper_link_capabilities_generic;
  }
  switch (hw->phy.type) {
    case xarn_phy_copper_external:
      hw->phy.ops.setup_link = xarn_setup_phy_link_tnx;
      hw->phy.ops.check_link = xarn_check_phy_link_tnx;
      hw->phy.ops.get_firmware_version = xarn_get_phy_firmware_version_tnx;
      break;
    case xarn_phy_script_reset: {
      hw->phy.ops.reset = xarn_reset_phy_nl;
      // For this PHY a module must be present and known, and must have an init sequence in the
      // EEPROM. Each failing step turns the status into an error.
      status = hw->phy.ops.identify_module != nullptr ? hw->phy.ops.identify_module(hw) : XARN_NOT_IMPLEMENTED;
      if (status != XARN_SUCCESS) break;
      if (hw->phy.sfp_type == XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED) {
        status = XARN_ERR_SFP_NOT_SUPPORTED;
        break;
      }
      // The offsets are only a check that a sequence exists; their values are not used here.
      uint16_t list_offset = 0, data_offset = 0;
      if (xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset) != XARN_SUCCESS)
        status = XARN_ERR_SFP_NOT_SUPPORTED;
      break;
    }
    default: break;
  }
  return status;
}

// Relaxed ordering is turned off even when the generic start fails; the PCIe control is set only
// after a successful start.
int32_t xarn_start_hw_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_start_hw_generic(hw);
  SetRelaxedOrdering(hw, false);
  if (status == XARN_SUCCESS) xarn_set_pcie_control_xvam(hw);
  return status;
}

// If the completion timeout field is still 0: parts without capability version 2 get the 10 ms
// value in GCR, and version 2 parts get their timeout in PCI device control 2 instead.
void xarn_set_pcie_control_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t gcr = xarn_read_reg(hw, XARN_XVAM_GCR);
  if ((gcr & XARN_XVAM_GCR_TIMEOUT_MASK) == 0) {
    if (!(gcr & XARN_XVAM_GCR_CAP_VER2)) {
      gcr |= XARN_XVAM_GCR_TIMEOUT_10MS;
    } else {
      const uint16_t control2 = xarn_read_pci_cfg_word(hw, XARN_PCI_DEVICE_CONTROL2);
      xarn_write_pci_cfg_word(hw, XARN_PCI_DEVICE_CONTROL2, (uint16_t)(control2 | XARN_XVAM_PCI_TIMEOUT_BITS));
    }
  }
  // The resend bit is cleared on every call, whatever the timeout branch did, and GCR is written
  // back either way.
  gcr &= ~XARN_XVAM_GCR_TIMEOUT_RESEND;
  xarn_write_reg(hw, XARN_XVAM_GCR, gcr);
}

// Turns on the bits that xarn_start_hw_xvam cleared, for the same capped number of queues.
void xarn_enable_relaxed_ordering_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  SetRelaxedOrdering(hw, true);
}

int32_t xarn_reset_hw_rev_0_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A failed stop ends the reset before anything is reset.
  int32_t status = xarn_stop_adapter(hw);
  if (status != XARN_SUCCESS) return status;
  // The PHY reset's result is ignored.
  if (hw->phy.ops.reset != nullptr) (void)hw->phy.ops.reset(hw);

  // These parts only come out of reset cleanly after a run of resets.
  for (uint32_t i = 0; i < XARN_XVAM_REV0_RESETS; i++) {
    (void)xarn_disable_pcie_master(hw);
    // A failed reset marks the status but the loop continues, so all resets in the run are tried.
    if (DeviceReset(hw) != XARN_SUCCESS) status = XARN_ERR_RESET_FAILED;
  }
  // After the settle time a pending double-reset flag is consumed by one more reset.
  AdlOsDelayMilliseconds(XARN_RESET_SETTLE_MS);
  if (hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED) {
    hw->mac.mac_flags &= (uint8_t)~XARN_FLAGS_DOUBLE_RESET_REQUIRED;
    if (DeviceReset(hw) != XARN_SUCCESS) status = XARN_ERR_RESET_FAILED;
  }
  // Restores or records the link control, then rereads the permanent address into the record.
  AfterReset(hw);
  (void)xarn_get_mac_addr(hw, hw->mac.permanent_addr);
  return status;
}

// Powers the analog transmit path back up if needed, resets the PHY, resets the device one or two
// times, then restores the link control, address and receive addresses.
int32_t xarn_reset_hw_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_stop_adapter(hw);
  if (status != XARN_SUCCESS) return status;

  uint8_t analog = 0;
  (void)xarn_read_analog_reg8(hw, XARN_ATLAS_PDN_LPBK, &analog);
  // If the transmit regulator bit is set, it is cleared, and the upper nibble of each power-down
  // register is cleared too.
  if (analog & XARN_ATLAS_PDN_TX_REG_EN) {
    (void)xarn_write_analog_reg8(hw, XARN_ATLAS_PDN_LPBK, (uint8_t)(analog & ~XARN_ATLAS_PDN_TX_REG_EN));
    static const uint32_t kPoweredDown[] = {XARN_ATLAS_PDN_10G, XARN_ATLAS_PDN_1G, XARN_ATLAS_PDN_AN};
    for (uint32_t reg : kPoweredDown) {
      (void)xarn_read_analog_reg8(hw, reg, &analog);
      (void)xarn_write_analog_reg8(hw, reg, (uint8_t)(analog & ~XARN_ATLAS_PDN_UPPER_NIBBLE));
    }
  }
  // skip_phy_reset skips both the PHY init and the PHY reset, and their results are ignored.
  if (!hw->phy.skip_phy_reset) {
    if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
    if (hw->phy.ops.reset != nullptr) (void)hw->phy.ops.reset(hw);
  }

  // The flag is cleared on every pass and nothing in the loop sets it. So there is one pass, or
  // two when a double reset was pending on entry.
  bool again = true;
  while (again) {
    if (DeviceReset(hw) != XARN_SUCCESS) status = XARN_ERR_RESET_FAILED;
    AdlOsDelayMilliseconds(XARN_RESET_SETTLE_MS);
    again = (hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
    hw->mac.mac_flags &= (uint8_t)~XARN_FLAGS_DOUBLE_RESET_REQUIRED;
  }
  // Unlike the revision-0 reset, this one also reinitialises the receive address registers.
  AfterReset(hw);
  (void)xarn_get_mac_addr(hw, hw->mac.permanent_addr);
  (void)xarn_init_rx_addrs(hw);
  // A failed device reset is reported here, after the restore steps have still run.
  return status;
}

uint32_t xarn_get_media_type_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A copper PHY found by identify decides the answer before the device id is looked at.
  if (hw->phy.type == xarn_phy_copper_external || hw->phy.type == xarn_phy_copper_unknown)
    return XARN_MEDIA_TYPE_COPPER;
  // Device ids not listed give XARN_MEDIA_TYPE_UNKNOWN.
  switch (hw->device_id) {
    case 0x10B6:
    case 0x1508: return XARN_MEDIA_TYPE_BACKPLANE;
    case 0x10C6:
    case 0x10C7:
    case 0x10DB:
    case 0x10E1:
    case 0x10F1:
    case 0x10F4: return XARN_MEDIA_TYPE_FIBER;
    case 0x10C8:
    case 0x150B: return XARN_MEDIA_TYPE_COPPER;
    case 0x10DD:
    case 0x10EC: return XARN_MEDIA_TYPE_FIBER_THIRD;
    default: return XARN_MEDIA_TYPE_UNKNOWN;
  }
}

int32_t xarn_get_link_capabilities_xvam(xarn_hw *hw, uint32_t *speed, bool *autoneg) {
  XARN_TRACE_ENTRY();
  // Once a reset has recorded the link control, that copy is used instead of the live register.
  const uint32_t autoc = hw->mac.link_settings_saved ? hw->mac.saved_link_control : xarn_read_reg(hw, XARN_AUTOC);
  switch (autoc & XARN_XVAM_AUTOC_LMS_MASK) {
    case XARN_XVAM_AUTOC_LMS_1G_NO_AN:
      *speed = XARN_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      return XARN_SUCCESS;
    case XARN_XVAM_AUTOC_LMS_10G_NO_AN:
      *speed = XARN_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      return XARN_SUCCESS;
    case XARN_XVAM_AUTOC_LMS_1G_AN:
      *speed = XARN_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return XARN_SUCCESS;
    // The speed is built from the supported bits, so a word with neither KX4 nor KX set reports an
    // unknown speed with success.
    case XARN_XVAM_AUTOC_LMS_KX4_AN:
    case XARN_XVAM_AUTOC_LMS_KX4_AN_1G_AN:
      *speed = XARN_LINK_SPEED_UNKNOWN;
      if (autoc & XARN_XVAM_AUTOC_KX4_SUPP) *speed |= XARN_LINK_SPEED_10GB_FULL;
      if (autoc & XARN_XVAM_AUTOC_KX_SUPP) *speed |= XARN_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return XARN_SUCCESS;
    // Other link modes are reported as a link setup error and leave both outputs unwritten.
    default: return XARN_ERR_LINK_SETUP;
  }
}

uint32_t xarn_get_supported_physical_layer_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  const uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  // identify may change phy.type, which the test below reads.
  if (hw->phy.ops.identify != nullptr) (void)hw->phy.ops.identify(hw);
  // Copper PHYs report the abilities in their extended ability register, and the link control is
  // not used.
  if (hw->phy.type == xarn_phy_copper_external || hw->phy.type == xarn_phy_copper_unknown) {
    uint16_t ability = 0;
    (void)xarn_read_phy_reg(hw, XARN_MDIO_PHY_EXT_ABILITY, XARN_MDIO_PMA_PMD_DEV_TYPE, &ability);
    uint32_t layer = XARN_PHYSICAL_LAYER_UNKNOWN;
    if (ability & XARN_MDIO_PHY_10GBASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_10GBASE_T;
    if (ability & XARN_MDIO_PHY_1000BASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_1000BASE_T;
    if (ability & XARN_MDIO_PHY_100BASETX_ABILITY) layer |= XARN_PHYSICAL_LAYER_100BASE_TX;
    return layer;
  }

  uint32_t layer = XARN_PHYSICAL_LAYER_UNKNOWN;
  switch (autoc & XARN_XVAM_AUTOC_LMS_MASK) {
    case XARN_XVAM_AUTOC_LMS_1G_NO_AN:
    case XARN_XVAM_AUTOC_LMS_1G_AN:
      layer = (autoc & XARN_XVAM_AUTOC_1G_KX) ? XARN_PHYSICAL_LAYER_1000BASE_KX : XARN_PHYSICAL_LAYER_1000BASE_BX;
      break;
    case XARN_XVAM_AUTOC_LMS_10G_NO_AN:
      switch (autoc & XARN_XVAM_AUTOC_PARALLEL_MASK) {
        case XARN_XVAM_AUTOC_PARALLEL_CX4: layer = XARN_PHYSICAL_LAYER_10GBASE_CX4; break;
        case XARN_XVAM_AUTOC_PARALLEL_KX4: layer = XARN_PHYSICAL_LAYER_10GBASE_KX4; break;
        default: break;
      }
      break;
    case XARN_XVAM_AUTOC_LMS_KX4_AN:
    case XARN_XVAM_AUTOC_LMS_KX4_AN_1G_AN:
      if (autoc & XARN_XVAM_AUTOC_KX_SUPP) layer |= XARN_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & XARN_XVAM_AUTOC_KX4_SUPP) layer |= XARN_PHYSICAL_LAYER_10GBASE_KX4;
      break;
    default: break;
  }

  // For this PHY the module type replaces the layer taken from the link control, and an unknown
  // module gives XARN_PHYSICAL_LAYER_UNKNOWN.
  if (hw->phy.type == xarn_phy_script_reset) {
    if (hw->phy.ops.identify_module != nullptr) (void)hw->phy.ops.identify_module(hw);
    switch (hw->phy.sfp_type) {
      case 0: layer = XARN_PHYSICAL_LAYER_SFP_PLUS_CU; break;
      case 1: layer = XARN_PHYSICAL_LAYER_10GBASE_SR; break;
      case 2: layer = XARN_PHYSICAL_LAYER_10GBASE_LR; break;
      default: layer = XARN_PHYSICAL_LAYER_UNKNOWN; break;
    }
  }

  // These device ids return a fixed layer that overrides every answer above.
  switch (hw->device_id) {
    case 0x10C6:
    case 0x10C7:
    case 0x10E1: return XARN_PHYSICAL_LAYER_10GBASE_SR;
    case 0x10F1: return XARN_PHYSICAL_LAYER_SFP_PLUS_CU;
    case 0x10F4: return XARN_PHYSICAL_LAYER_10GBASE_LR;
    default: return layer;
  }
}

int32_t xarn_start_mac_link_xvam(xarn_hw *hw, bool wait) {
  XARN_TRACE_ENTRY();
  // The restart bit is added to the current link control, which is otherwise written back
  // unchanged.
  const uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC) | XARN_AUTOC_AN_RESTART;
  xarn_write_reg(hw, XARN_AUTOC, autoc);
  int32_t status = XARN_SUCCESS;
  // Waiting happens only in the KX4 autonegotiating modes; other modes return success without
  // polling.
  if (wait && Negotiating(autoc)) {
    status = XARN_ERR_AUTONEG_NOT_COMPLETE;
    // At most XARN_XVAM_AUTONEG_POLLS reads, with the delay between them. The status stays
    // not-complete unless the complete bit shows.
    for (uint32_t i = 0; i < XARN_XVAM_AUTONEG_POLLS; i++) {
      if (xarn_read_reg(hw, XARN_LINKS) & XARN_XVAM_LINKS_AN_COMPLETE) {
        status = XARN_SUCCESS;
        break;
      }
      AdlOsDelayMilliseconds(XARN_XVAM_AUTONEG_POLL_MS);
    }
    if (status != XARN_SUCCESS)
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Autonegotiation did not complete.\n", __func__);
  }
  // The settle delay runs in every case, whether or not the caller waited.
  AdlOsDelayMilliseconds(XARN_XVAM_LINK_SETTLE_MS);
  return status;
}

int32_t xarn_setup_mac_link_xvam(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  const uint32_t start = xarn_read_reg(hw, XARN_AUTOC);
  uint32_t capable = XARN_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  (void)xarn_get_link_capabilities(hw, &capable, &autoneg);
  // Example: a request for 10G and 1G on a link capable of 1G only leaves just 1G. A request with
  // no capable speed fails before the register is touched.
  speed &= capable;
  if (speed == XARN_LINK_SPEED_UNKNOWN) return XARN_ERR_LINK_SETUP;
  if (Negotiating(start)) {
    // In the negotiating modes both supported bits are rebuilt from the request, so the 1G-only
    // example clears KX4 and sets KX.
    uint32_t autoc = start & ~(XARN_XVAM_AUTOC_KX4_SUPP | XARN_XVAM_AUTOC_KX_SUPP);
    if (speed & XARN_LINK_SPEED_10GB_FULL) autoc |= XARN_XVAM_AUTOC_KX4_SUPP;
    if (speed & XARN_LINK_SPEED_1GB_FULL) autoc |= XARN_XVAM_AUTOC_KX_SUPP;
    // Written only if changed. In the other modes the link control is left as it is and the link
    // is just restarted.
    if (autoc != start) xarn_write_reg(hw, XARN_AUTOC, autoc);
  }
  return xarn_start_mac_link_xvam(hw, wait);
}

int32_t xarn_setup_copper_link_xvam(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  (void)xarn_setup_phy_link_speed(hw, speed, wait);
  // The PHY speed setup's result is ignored, and the status comes from the MAC restart.
  return xarn_start_mac_link_xvam(hw, wait);
}

int32_t xarn_check_mac_link_xvam(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait) {
  XARN_TRACE_ENTRY();
  // This PHY has to show link before the MAC register is checked. If it never does, the call
  // returns success with *link_up false and *speed untouched.
  if (hw->phy.type == xarn_phy_script_reset) {
    bool up = PhyLinkUp(hw);
    for (uint32_t i = 0; wait && !up && i < XARN_NL_LINK_POLLS; i++) {
      AdlOsDelayMilliseconds(XARN_NL_LINK_POLL_MS);
      up = PhyLinkUp(hw);
    }
    if (!up) {
      *link_up = false;
      return XARN_SUCCESS;
    }
  }
  // With wait, the register is read up to XARN_LINK_UP_WAITS more times until the up bit appears.
  uint32_t links = xarn_read_reg(hw, XARN_LINKS);
  for (uint32_t i = 0; wait && !(links & XARN_XVAM_LINKS_UP) && i < XARN_LINK_UP_WAITS; i++) {
    AdlOsDelayMilliseconds(XARN_LINK_UP_WAIT_MS);
    links = xarn_read_reg(hw, XARN_LINKS);
  }
  *link_up = (links & XARN_XVAM_LINKS_UP) != 0;
  *speed = (links & XARN_XVAM_LINKS_SPEED_10G) ? XARN_LINK_SPEED_10GB_FULL : XARN_LINK_SPEED_1GB_FULL;
  // The speed reads 1G whenever the 10G bit is clear, even with the link down. A link that is up
  // can still be demoted by the ready check.
  if (*link_up && xarn_validate_link_ready(hw) != XARN_SUCCESS) *link_up = false;
  return XARN_SUCCESS;
}

int32_t xarn_validate_link_ready(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Only one device id is checked; all others pass at once.
  if (hw->device_id != XARN_DEV_ID_LINK_READY_CHECKED) return XARN_SUCCESS;
  for (uint32_t i = 0; i < XARN_LINK_READY_POLLS; i++) {
    uint16_t status = 0;
    (void)xarn_read_phy_reg(hw, XARN_MDIO_AUTO_NEG_STATUS, XARN_MDIO_AUTO_NEG_DEV_TYPE, &status);
    // All bits of XARN_LINK_READY_BITS must be set together; otherwise the check polls again until
    // the count runs out.
    if ((status & XARN_LINK_READY_BITS) == XARN_LINK_READY_BITS) return XARN_SUCCESS;
    AdlOsDelayMilliseconds(XARN_LINK_READY_POLL_MS);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Link was indicated but link is down\n", __func__);
  return XARN_ERR_LINK_SETUP;
}

int32_t xarn_fc_enable_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A zero pause time is rejected before any register is touched.
  if (hw->fc.pause_time == 0) return XARN_ERR_INVALID_LINK_SETTINGS;
  if (TransmitPause(hw->fc.current_mode)) {
    for (uint32_t i = 0; i < XARN_TRAFFIC_CLASSES; i++) {
      if (hw->fc.high_water[i] == 0) continue;
      // Each class with a nonzero high mark needs a low mark above 0 and below it. For example,
      // high 100 with low 100 is rejected, and so is low 0.
      if (hw->fc.low_water[i] == 0 || hw->fc.low_water[i] >= hw->fc.high_water[i]) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid water mark configuration\n", __func__);
        return XARN_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }
  // At 1 Gb/s this family cannot honour a received pause.
  uint32_t link_speed = XARN_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  (void)xarn_check_link(hw, &link_speed, &link_up, false);
  // Only the requested mode changes: receive pause is dropped, so full becomes transmit-only. The
  // registers below follow current_mode as it stands after xarn_fc_autoneg.
  if (link_up && link_speed == XARN_LINK_SPEED_1GB_FULL) {
    if (hw->fc.requested_mode == xarn_fc_rx_pause) hw->fc.requested_mode = xarn_fc_none;
    if (hw->fc.requested_mode == xarn_fc_full) hw->fc.requested_mode = xarn_fc_tx_pause;
  }
  xarn_fc_autoneg(hw);

  // Both receive-pause enables and the RMCS fields are cleared first, so each mode sets only its
  // own bits.
  uint32_t fctrl = xarn_read_reg(hw, XARN_XVAM_FCTRL) & ~(XARN_XVAM_FCTRL_RFCE | XARN_XVAM_FCTRL_RPFCE);
  uint32_t rmcs = xarn_read_reg(hw, XARN_XVAM_RMCS) & ~XARN_XVAM_RMCS_FIELDS;
  switch (hw->fc.current_mode) {
    case xarn_fc_none: break;
    case xarn_fc_rx_pause: fctrl |= XARN_XVAM_FCTRL_RFCE; break;
    case xarn_fc_tx_pause: rmcs |= XARN_XVAM_RMCS_TFCE_802_3X; break;
    case xarn_fc_full:
      fctrl |= XARN_XVAM_FCTRL_RFCE;
      rmcs |= XARN_XVAM_RMCS_TFCE_802_3X;
      break;
    // An unknown mode returns before FCTRL, RMCS or the thresholds are written.
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flow control param set incorrectly\n", __func__);
      return XARN_ERR_CONFIG;
  }
  // XARN_XVAM_FCTRL_DPF is set in every mode.
  xarn_write_reg(hw, XARN_XVAM_FCTRL, fctrl | XARN_XVAM_FCTRL_DPF);
  xarn_write_reg(hw, XARN_XVAM_RMCS, rmcs);

  const bool transmit = TransmitPause(hw->fc.current_mode);
  for (uint32_t i = 0; i < XARN_TRAFFIC_CLASSES; i++) {
    // Thresholds are written only for classes with a high mark while transmitting pause; every
    // other class gets zero in both registers.
    if (transmit && hw->fc.high_water[i] != 0) {
      xarn_write_reg(hw, XARN_XVAM_FCRTL(i), (hw->fc.low_water[i] << XARN_FCRT_SHIFT) | XARN_FCRT_ENABLE);
      xarn_write_reg(hw, XARN_XVAM_FCRTH(i), (hw->fc.high_water[i] << XARN_FCRT_SHIFT) | XARN_FCRT_ENABLE);
    } else {
      xarn_write_reg(hw, XARN_XVAM_FCRTL(i), 0);
      xarn_write_reg(hw, XARN_XVAM_FCRTH(i), 0);
    }
  }
  // The same timer value goes into every FCTTV register.
  const uint32_t timer = hw->fc.pause_time * XARN_FCTTV_BOTH_HALVES;
  for (uint32_t i = 0; i < XARN_FCTTV_REGISTERS; i++) xarn_write_reg(hw, XARN_FCTTV(i), timer);
  // The refresh is half the pause time, rounded down. For example, 0x0681 gives 0x0340.
  xarn_write_reg(hw, XARN_FCRTV, hw->fc.pause_time / 2u);
  return XARN_SUCCESS;
}

int32_t xarn_set_poolset_xvam(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_TRACE_ENTRY();
  // An index at or past rar_count (16 here) is rejected without touching any register.
  if (index >= hw->mac.rar_count) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: RAR index %d is out of range.\n", __func__, (int)index);
    return XARN_ERR_INVALID_ARGUMENT;
  }
  const uint32_t rah = xarn_read_reg(hw, XARN_XVAM_RAH(index)) & ~XARN_XVAM_RAH_POOL_MASK;
  // Only the pool field changes; pool bits that do not fit the field after the shift are dropped
  // by the mask.
  xarn_write_reg(hw, XARN_XVAM_RAH(index), rah | ((pool << XARN_XVAM_RAH_POOL_SHIFT) & XARN_XVAM_RAH_POOL_MASK));
  return XARN_SUCCESS;
}

// The pool argument is ignored and the whole pool field is cleared.
int32_t xarn_clear_poolset_xvam(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_TRACE_ENTRY();
  (void)pool;
  if (index >= hw->mac.rar_count) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: RAR index %d is out of range.\n", __func__, (int)index);
    return XARN_ERR_INVALID_ARGUMENT;
  }
  const uint32_t rah = xarn_read_reg(hw, XARN_XVAM_RAH(index));
  // The register is written only when the field is nonzero.
  if (rah & XARN_XVAM_RAH_POOL_MASK) xarn_write_reg(hw, XARN_XVAM_RAH(index), rah & ~XARN_XVAM_RAH_POOL_MASK);
  return XARN_SUCCESS;
}

int32_t xarn_set_vfta_xvam(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on) {
  XARN_TRACE_ENTRY();
  // The VLAN id is checked before any index is computed from it.
  if (vlan > XARN_MAX_VLAN_ID) return XARN_ERR_PARAM;
  // The filter word index uses the same shift as the multicast table; the bit within that word
  // comes from the low bits further down.
  const uint32_t word = (vlan >> XARN_MTA_WORD_SHIFT) & XARN_XVAM_VLAN_WORD_MASK;
  // Each pool register holds eight 4-bit entries, so VLAN bits above the low three pick which of
  // the XARN_XVAM_VLAN_POOL_TABLES registers holds this VLAN.
  const uint32_t table = (vlan >> 3) & (XARN_XVAM_VLAN_POOL_TABLES - 1);
  // Example: VLAN 100 has low bits 4, so its pool nibble sits at bits 16 to 19.
  const uint32_t shift = 4u * (vlan & 7u);
  uint32_t pools = xarn_read_reg(hw, XARN_XVAM_VFTAVIND(table, word));
  // The pool nibble is written whether the VLAN is being turned on or off; only the filter bit
  // below depends on on.
  pools = (pools & ~(XARN_XVAM_VLAN_NIBBLE_MASK << shift)) | ((pool & XARN_XVAM_VLAN_NIBBLE_MASK) << shift);
  xarn_write_reg(hw, XARN_XVAM_VFTAVIND(table, word), pools);

  const uint32_t bit = 1u << (vlan & XARN_MTA_BIT_MASK);
  const uint32_t vfta = xarn_read_reg(hw, XARN_VFTA(word));
  // Read-modify-write, so the other VLANs' bits in the same word are kept.
  xarn_write_reg(hw, XARN_VFTA(word), on ? vfta | bit : vfta & ~bit);
  return XARN_SUCCESS;
}

int32_t xarn_clear_vfta_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // For each filter word, the word and its entries in every pool table are zeroed.
  for (uint32_t word = 0; word < hw->mac.vlan_filter_table_size; word++) {
    xarn_write_reg(hw, XARN_VFTA(word), 0);
    for (uint32_t table = 0; table < XARN_XVAM_VLAN_POOL_TABLES; table++)
      xarn_write_reg(hw, XARN_XVAM_VFTAVIND(table, word), 0);
  }
  return XARN_SUCCESS;
}

int32_t xarn_read_analog_reg8_xvam(xarn_hw *hw, uint32_t reg, uint8_t *value) {
  XARN_TRACE_ENTRY();
  // Writes the address with the read flag, flushes, waits, then reads the data back from the low
  // bits of the same register.
  xarn_write_reg(hw, XARN_ATLASCTL, (reg << XARN_ATLASCTL_ADDRESS_SHIFT) | XARN_ATLASCTL_READ);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_ATLASCTL_SETTLE_US);
  *value = (uint8_t)(xarn_read_reg(hw, XARN_ATLASCTL) & XARN_ATLASCTL_DATA_MASK);
  return XARN_SUCCESS;
}

int32_t xarn_write_analog_reg8_xvam(xarn_hw *hw, uint32_t reg, uint8_t value) {
  XARN_TRACE_ENTRY();
  // The address and the byte go out in one write; the settle delay keeps the next access back.
  xarn_write_reg(hw, XARN_ATLASCTL, (reg << XARN_ATLASCTL_ADDRESS_SHIFT) | value);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_ATLASCTL_SETTLE_US);
  return XARN_SUCCESS;
}

int32_t xarn_read_i2c_phy_xvam(xarn_hw *hw, uint8_t dev_addr, uint8_t byte_offset, uint8_t *value) {
  XARN_TRACE_ENTRY();
  // The semaphore is held for the whole exchange and released on every path, including the path
  // where this PHY type cannot do the read.
  const uint16_t semaphore = PhySemaphore(hw);
  if (xarn_acquire_swfw_semaphore(hw, semaphore) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = XARN_ERR_PHY;
  // Only this PHY with both MDIO ops can read. Any other setup returns XARN_ERR_PHY.
  if (hw->phy.type == xarn_phy_script_reset && hw->phy.ops.write_reg_mdi != nullptr &&
      hw->phy.ops.read_reg_mdi != nullptr) {
    // Device address in the high byte, offset in the low byte, then the read flag. For example,
    // 0x12 and 0x34 give 0x1234 with that flag OR-ed in.
    const uint16_t command = (uint16_t)(((dev_addr << 8) + byte_offset) | XARN_NL_SDA_SCL_READ);
    (void)hw->phy.ops.write_reg_mdi(hw, XARN_NL_SDA_SCL_ADDR, XARN_MDIO_PMA_PMD_DEV_TYPE, command);
    uint16_t sda = 0;
    // Polls until the status is no longer in progress or the polls run out, so a stuck transfer
    // ends as not passed.
    for (uint32_t i = 0; i < XARN_NL_SDA_POLLS; i++) {
      (void)hw->phy.ops.read_reg_mdi(hw, XARN_NL_SDA_SCL_STAT, XARN_MDIO_PMA_PMD_DEV_TYPE, &sda);
      if ((sda & XARN_NL_SDA_STAT_MASK) != XARN_NL_SDA_STAT_IN_PROGRESS) break;
      AdlOsDelayMilliseconds(XARN_NL_SDA_POLL_MS);
    }
    // Any status other than pass is reported as an absent module.
    if ((sda & XARN_NL_SDA_STAT_MASK) != XARN_NL_SDA_STAT_PASS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read did not pass.\n", __func__);
      status = XARN_ERR_SFP_NOT_PRESENT;
    } else {
      // The data byte is in the high half of the register.
      uint16_t data = 0;
      (void)hw->phy.ops.read_reg_mdi(hw, XARN_NL_SDA_SCL_DATA, XARN_MDIO_PMA_PMD_DEV_TYPE, &data);
      *value = (uint8_t)(data >> 8);
      status = XARN_SUCCESS;
    }
  }
  xarn_release_swfw_semaphore(hw, semaphore);
  return status;
}

// Reads through the PHY at XARN_I2C_EEPROM_DEV_ADDR.
int32_t xarn_read_i2c_eeprom_xvam(xarn_hw *hw, uint8_t offset, uint8_t *value) {
  XARN_TRACE_ENTRY();
  return xarn_read_i2c_phy_xvam(hw, XARN_I2C_EEPROM_DEV_ADDR, offset, value);
}

// Same path as the EEPROM read, at the second device address.
int32_t xarn_read_i2c_sff8472_xvam(xarn_hw *hw, uint8_t offset, uint8_t *value) {
  XARN_TRACE_ENTRY();
  return xarn_read_i2c_phy_xvam(hw, XARN_I2C_EEPROM_DEV_ADDR2, offset, value);
}

void xarn_set_lan_id_multi_port_pcie_xvam(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The generic LAN id runs first; every early return below keeps its result.
  xarn_set_lan_id_multi_port_pcie(hw);
  uint16_t pointer = 0, control = 0;
  if (xarn_read_eeprom(hw, XARN_XVAM_PCIE_GENERAL_PTR, &pointer) != XARN_SUCCESS) return;
  // Both marker values mean the pointer is absent.
  if (pointer == XARN_EEPROM_POINTER_ABSENT_LOW || pointer == XARN_EEPROM_POINTER_ABSENT_HIGH) return;
  if (xarn_read_eeprom(hw, (uint16_t)(pointer + XARN_XVAM_PCIE_CONTROL_OFFSET), &control) != XARN_SUCCESS) return;
  // A part strapped to one port answers as port 0 on either function.
  if ((control & XARN_XVAM_PCIE_SINGLE_PORT) && !(control & XARN_XVAM_PCIE_SINGLE_PORT_CLEAR)) hw->bus.func = 0;
}

// Only a zero buffer count is tested; any other count programs all XARN_PACKET_BUFFERS buffers.
// headroom is ignored.
void xarn_set_packet_buffer_split_xvam(xarn_hw *hw, uint32_t buffers, uint32_t headroom, uint32_t strategy) {
  XARN_TRACE_ENTRY();
  (void)headroom;
  if (buffers == 0) return;
  for (uint32_t i = 0; i < XARN_PACKET_BUFFERS; i++) {
    uint32_t size = XARN_XVAM_RXPBSIZE_EQUAL;
    // Weighted splits give the first XARN_XVAM_WEIGHTED_HIGH_BUFFERS buffers the high size and the
    // rest the low size. Any other strategy gives every buffer the equal size.
    if (strategy == XARN_PB_STRATEGY_WEIGHTED)
      size = i < XARN_XVAM_WEIGHTED_HIGH_BUFFERS ? XARN_XVAM_RXPBSIZE_HIGH : XARN_XVAM_RXPBSIZE_LOW;
    xarn_write_reg(hw, XARN_RXPBSIZE(i), size);
  }
  // Transmit buffers always get the same fixed size, whatever the strategy.
  for (uint32_t i = 0; i < XARN_PACKET_BUFFERS; i++) xarn_write_reg(hw, XARN_TXPBSIZE(i), XARN_XVAM_TXPBSIZE);
}
