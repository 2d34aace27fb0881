/*
 * Sets up and drives the second family of this controller. xarn_init_ops_xvbe fills the MAC, PHY
 * and EEPROM operation tables with this family's routines and generic ones, and
 * xarn_init_mac_link_ops_xvbe and xarn_init_phy_ops_xvbe later rebind the laser and link slots
 * once the media type and PHY are known. Link setup works through the link control register
 * (AUTOC): a requested speed is masked by the capabilities, turned into a mode and advertisement
 * word, written under LinkLock when firmware shares the register, and made live by a pipeline
 * restart. Two copies of that word are kept: cached_link_control, the value last written, and
 * saved_link_control, the value taken at the first reset, which later resets restore. The
 * multispeed fibre and veloshift setups are loops around xarn_setup_mac_link_xvbe that poll the
 * link, while the rest covers reset, SFP module setup from EEPROM words, analog and I2C access
 * with a bus handshake on shared-bus parts, and EEPROM firmware pointer checks.
 */
#include "controller/xarn/xarn_xvbe.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_bypass.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_i2c.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_sfp.h"

namespace {

// True for the three link modes in which the MAC auto-negotiates. Callers use it to decide whether
// to wait for negotiation and whether the advertisement bits apply. Only the mode field is
// compared, so no other bit of the word changes the answer.
bool Negotiating(uint32_t link_control) {
  switch (link_control & XARN_AUTOC_LMS_MASK) {
    case XARN_AUTOC_LMS_KX4_KX_AN:
    case XARN_AUTOC_LMS_KX4_KX_KR_AN:
    case XARN_AUTOC_LMS_KX_KR_100M_AN: return true;
    default: return false;
  }
}

// The speeds the advertisement bits of a negotiating mode offer.
uint32_t AdvertisedSpeeds(uint32_t link_control) {
  // Both the KX4 and KR bits map to 10 Gb/s. For example, a word with KX4 and KX set yields
  // 10GB_FULL | 1GB_FULL, and a word with none of the three bits yields 0.
  uint32_t speeds = 0;
  if (link_control & (XARN_AUTOC_KX4_SUPP | XARN_AUTOC_KR_SUPP)) speeds |= XARN_LINK_SPEED_10GB_FULL;
  if (link_control & XARN_AUTOC_KX_SUPP) speeds |= XARN_LINK_SPEED_1GB_FULL;
  return speeds;
}

// Every write of the link control register goes under semaphore 0x8 when the firmware shares it.
struct LinkLock {
  // Whether to lock is decided once, at construction, by reading the firmware configuration from
  // the EEPROM. When no lock is needed, status_ stays success and the object does nothing. Callers
  // must test failed() before touching the register.
  explicit LinkLock(xarn_hw *hw) : hw_(hw), locked_(xarn_verify_kefa_fw_enabled_xvbe(hw)) {
    if (locked_) status_ = xarn_acquire_swfw_semaphore(hw_, XARN_GSSR_MAC_CSR_SM);
  }
  // Releases only when an acquire was attempted and succeeded, so a failed acquire never releases
  // a semaphore that someone else holds.
  ~LinkLock() {
    if (locked_ && status_ == XARN_SUCCESS) xarn_release_swfw_semaphore(hw_, XARN_GSSR_MAC_CSR_SM);
  }
  bool failed() const { return status_ != XARN_SUCCESS; }

 private:
  xarn_hw *hw_;
  bool locked_;
  // Starts at success so that a LinkLock which takes no lock never reports a failure.
  int32_t status_ = XARN_SUCCESS;
};

// Waits for the backplane auto-negotiation to complete: 45 reads of LINKS, 100 ms apart.
int32_t WaitForAutoneg(xarn_hw *hw, const char *routine) {
  // The register is checked before each sleep, so a negotiation that is already complete returns
  // at once. A negotiation that never completes costs the full count of polls times the poll
  // interval.
  for (uint32_t i = 0; i < XARN_AUTONEG_POLLS; i++) {
    if (xarn_read_reg(hw, XARN_LINKS) & XARN_LINKS_KX_AN_COMP) return XARN_SUCCESS;
    AdlOsDelayMilliseconds(XARN_AUTONEG_POLL_MS);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Autoneg did not complete.\n", routine);
  return XARN_ERR_AUTONEG_NOT_COMPLETE;
}

// One reset pulse of the MAC: the bit, its polls and the settling wait.
int32_t ResetPulse(xarn_hw *hw, uint32_t bit) {
  // The reset bit is ORed onto the current control value and flushed, so the write reaches the
  // device before the first poll.
  xarn_write_reg(hw, XARN_CTRL, xarn_read_reg(hw, XARN_CTRL) | bit);
  xarn_write_flush(hw);
  int32_t status = XARN_ERR_RESET_FAILED;
  // Success means every bit in XARN_CTRL_RST_MASK reads back clear. If they are still set after
  // the last poll, the status stays at the reset-failed error.
  for (uint32_t i = 0; i < XARN_RESET_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_RESET_POLL_US);
    if (!(xarn_read_reg(hw, XARN_CTRL) & XARN_CTRL_RST_MASK)) {
      status = XARN_SUCCESS;
      break;
    }
  }
  if (status != XARN_SUCCESS)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Reset polling failed to complete.\n", "xarn_reset_hw_xvbe");
  // The settle delay runs whether or not the polling succeeded.
  AdlOsDelayMilliseconds(XARN_RESET_SETTLE_MS);
  return status;
}

// Link control 2 with the link-disable bits cleared.
void EnableLinkControl2(xarn_hw *hw) {
  // Writes only when a disable bit is set, so the usual case costs one read and no write or flush.
  uint32_t autoc2 = xarn_read_reg(hw, XARN_AUTOC2);
  if (autoc2 & XARN_AUTOC2_LINK_DISABLE_MASK) {
    xarn_write_reg(hw, XARN_AUTOC2, autoc2 & ~XARN_AUTOC2_LINK_DISABLE_MASK);
    xarn_write_flush(hw);
  }
}

// The protected blocks an image update of this family carries over.
const xarn_protected_block kProtectedBlocks[XARN_PROTECTED_BLOCKS_XVBE] = {
    {7, 8, true, 1, 1, 0x0100, nullptr},       {8, 8, true, 1, 1, 0x0100, nullptr},
    {9, 1, true, 1, 3, 0xFFFF, nullptr},       {10, 1, true, 1, 3, 0xFFFF, nullptr},
    {9, 512, true, 0, 0, 0xFFFF, nullptr},     {10, 512, true, 0, 0, 0xFFFF, nullptr},
    {23, 128, true, 0, 0, 0xFFFF, nullptr},    {40, 2048, true, 0, 6, 0xFFFF, nullptr},
    {39, 1024, true, 0, 8, 0xFFFF, nullptr},   {48, 64, false, 0, 7, 0xFFFF, nullptr},
    {55, 2, true, 0, 6, 0xFFFF, nullptr},      {56, 32, false, 0, 1, 0x0003, nullptr},
    {6, 256, true, 7, 1, 0x2700, nullptr},     {6, 32, true, 17, 3, 0xFFFF, nullptr},
};

}  // namespace

// Starts from the generic PHY and MAC tables and overwrites the slots this family handles
// differently. The result is the status of xarn_init_ops_generic; the PHY initialiser's status is
// dropped.
int32_t xarn_init_ops_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_phy_ops_generic(hw);
  int32_t status = xarn_init_ops_generic(hw);

  // identify and init are replaced before anything uses them, because xarn_init_phy_ops_xvbe and
  // the reset routine reach the PHY through these slots.
  hw->phy.ops.identify = xarn_identify_phy_xvbe;
  hw->phy.ops.init = xarn_init_phy_ops_xvbe;
  hw->mbx.ops.init_params = xarn_init_mbx_params_pf;

  xarn_mac_ops &mac = hw->mac.ops;
  mac.reset_hw = xarn_reset_hw_xvbe;
  mac.enable_relaxed_ordering = xarn_enable_relaxed_ordering_gen2;
  // Must be installed before xarn_init_mac_link_ops_xvbe runs below, because that routine calls
  // get_media_type to choose the laser and setup_link routines.
  mac.get_media_type = xarn_get_media_type_xvbe;
  mac.get_supported_physical_layer = xarn_get_supported_physical_layer_xvbe;
  mac.disable_sec_rx_path = xarn_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = xarn_enable_sec_rx_path_generic;
  mac.enable_rx_dma = xarn_enable_rx_dma_xvbe;
  mac.read_analog_reg8 = xarn_read_analog_reg8_xvbe;
  mac.write_analog_reg8 = xarn_write_analog_reg8_xvbe;
  // Revision-0 parts get a separate start routine that does its own queue and PCI set-up instead
  // of the generic start path.
  mac.start_hw = hw->revision_id == 0 ? xarn_start_hw_rev_0_xvbe : xarn_start_hw_xvbe;
  mac.get_san_mac_addr = xarn_get_san_mac_addr_generic;
  mac.set_san_mac_addr = xarn_set_san_mac_addr_generic;
  mac.get_device_caps = xarn_get_device_caps_generic;
  mac.get_wwn_prefix = xarn_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = xarn_get_fcoe_boot_status_generic;
  mac.set_poolset = xarn_set_poolset_generic;
  mac.set_poolset_san_mac = xarn_set_poolset_san_mac_generic;
  mac.clear_poolset = xarn_clear_poolset_generic;
  mac.insert_mac_addr = xarn_insert_mac_addr_generic;
  hw->mac.rar_high_water = 1;
  mac.set_vfta = xarn_set_vfta_generic;
  mac.set_vlvf = xarn_set_vlvf_generic;
  mac.clear_vfta = xarn_clear_vfta_generic;
  mac.init_uta_tables = xarn_init_uta_tables_generic;
  mac.setup_sfp = xarn_setup_sfp_modules_xvbe;
  mac.set_mac_spoof_check = xarn_set_mac_spoof_check_generic;
  mac.set_vlan_spoof_check = xarn_set_vlan_spoof_check_generic;
  mac.get_link_capabilities = xarn_get_link_capabilities_xvbe;
  mac.check_link = xarn_check_mac_link_generic;
  mac.set_packet_buffer_split = xarn_set_packet_buffer_split_generic;

  // This reads hw->keep_link_for_firmware before the last step of this initialiser assigns it, so
  // the laser choice made here uses the field's earlier value. The later calls from
  // xarn_init_phy_ops_xvbe and SFP setup see the updated value.
  xarn_init_mac_link_ops_xvbe(hw);

  // Table sizes of this family. The reset routine sets rar_count back to 128 and then lowers it by
  // one when a SAN MAC address takes the last receive-address entry.
  hw->mac.multicast_table_size = 128;
  hw->mac.vlan_filter_table_size = 128;
  hw->mac.rar_count = 128;
  hw->mac.rx_packet_buffer_size = 512;
  hw->mac.max_tx_queues = 128;
  hw->mac.max_rx_queues = 128;
  // The MSI-X vector count is read from the device's PCI capability rather than fixed.
  hw->mac.max_msix_vectors = xarn_get_pcie_msix_count_generic(hw);
  // Through this flag, xarn_get_link_capabilities_xvbe reports device 0xF0C4 as 1 Gb/s only,
  // without negotiation.
  if (hw->device_id == 0xF0C4) hw->mac.limited_platform = true;

  // The mailbox's own initialiser joins the mailbox slot with the mailbox code; until then the
  // slot stays empty.
  hw->eeprom.ops.read = xarn_read_eeprom_xvbe;
  // Each of these readers picks the word-register path when the EEPROM type and range allow it,
  // and bit-banging otherwise.
  hw->eeprom.ops.read_buffer = xarn_read_eeprom_buffer_xvbe;
  hw->eeprom.ops.get_protected_blocks = xarn_get_protected_blocks_xvbe;

  mac.set_fw_drv_ver = xarn_set_fw_drv_ver_generic;
  mac.get_thermal_sensor_data = xarn_get_thermal_sensor_data_generic;
  mac.init_thermal_sensor_thresh = xarn_init_thermal_sensor_thresh_generic;
  xarn_init_bypass_ops_generic(hw);
  mac.get_priority_tc_map = xarn_get_priority_tc_map_generic;

  // Computed last, from live FWSM, MANC and FACTPS values. The link-op choice, the reset's mode
  // carry-over and the D3 link stop all consult this flag.
  hw->keep_link_for_firmware = xarn_keep_link_for_firmware_xvbe(hw);
  return status;
}

// Chooses the laser-control and link-setup routines from the media type and PHY state. It may run
// several times: at op initialisation, after PHY identification and after SFP setup. Laser control
// is installed only for fibre ports whose link is not kept for firmware; every other port gets
// empty slots. setup_link goes to the multispeed routine for multispeed fibre, to the veloshift
// routine for backplane ports with veloshift at most 1 and no firmware-shared link control, and to
// the plain MAC routine otherwise.
void xarn_init_mac_link_ops_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_mac_ops &mac = hw->mac.ops;
  // A missing media-type routine counts as unknown media. That leaves the laser slots empty and
  // setup_link on the plain MAC routine, unless the port is multispeed fibre.
  const uint32_t media = mac.get_media_type != nullptr ? mac.get_media_type(hw) : XARN_MEDIA_TYPE_UNKNOWN;
  if (media == XARN_MEDIA_TYPE_FIBER && !hw->keep_link_for_firmware) {
    mac.disable_tx_laser = xarn_disable_tx_laser_multispeed_fiber;
    mac.enable_tx_laser = xarn_enable_tx_laser_multispeed_fiber;
    mac.flap_tx_laser = xarn_flap_tx_laser_multispeed_fiber;
  } else {
    mac.disable_tx_laser = nullptr;
    mac.enable_tx_laser = nullptr;
    mac.flap_tx_laser = nullptr;
  }
  // Multispeed fibre is tested first. For device 0x155D, xarn_get_media_type_xvbe sets this flag,
  // so the media call above can itself change the choice made here.
  if (hw->phy.multispeed_fiber) {
    mac.setup_link = xarn_setup_mac_link_multispeed_fiber;
  } else if (media == XARN_MEDIA_TYPE_BACKPLANE && hw->phy.veloshift <= 1 &&
             !xarn_verify_kefa_fw_enabled_xvbe(hw)) {
    mac.setup_link = xarn_setup_mac_link_veloshift;
  } else {
    mac.setup_link = xarn_setup_mac_link_xvbe;
  }
}

// Prepares the PHY once the device is known. On the shared-bus QSFP device it sets the shared-bus
// pin configuration and installs the arbitrated I2C byte routines. It then identifies the PHY or
// module and rebinds the link routines to match. The status returned is that of identification;
// the rebinding runs whatever that status is.
int32_t xarn_init_phy_ops_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->device_id == XARN_DEV_ID_QSFP_SHARED_I2C) {
    // With this flag set, the I2C byte routines below request and release the bus around every
    // transfer.
    hw->phy.shared_i2c_bus = true;
    uint32_t esdp = xarn_read_reg(hw, XARN_ESDP);
    esdp |= XARN_ESDP_QSFP_SET;
    esdp &= ~XARN_ESDP_QSFP_CLEAR;
    xarn_write_reg(hw, XARN_ESDP, esdp);
    // Flushed before identification, so the new pin settings are in effect when the module is
    // first read.
    xarn_write_flush(hw);
    hw->phy.ops.read_i2c_byte = xarn_read_i2c_byte_xvbe;
    hw->phy.ops.write_i2c_byte = xarn_write_i2c_byte_xvbe;
  }
  // Identification fills phy.type and phy.sfp_type, which the rest of this routine and
  // xarn_init_mac_link_ops_xvbe read.
  int32_t status = hw->phy.ops.identify != nullptr ? hw->phy.ops.identify(hw) : XARN_NOT_IMPLEMENTED;
  xarn_init_mac_link_ops_xvbe(hw);
  // When a module is present, PHY reset is turned off by emptying its slot; the reset routine
  // skips an empty slot.
  if (hw->phy.sfp_type != XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED) hw->phy.ops.reset = nullptr;
  // Copper ports override the setup_link that xarn_init_mac_link_ops_xvbe just chose, so the PHY
  // is programmed before the MAC link is started.
  if (hw->mac.ops.get_media_type != nullptr && hw->mac.ops.get_media_type(hw) == XARN_MEDIA_TYPE_COPPER) {
    hw->mac.ops.setup_link = xarn_setup_copper_link_xvbe;
    hw->mac.ops.get_link_capabilities = xarn_get_copper_link_capabilities_generic;
  }
  // Only the two copper PHY types get extra PHY operations; every other type keeps the generic
  // ones.
  switch (hw->phy.type) {
    case xarn_phy_copper_external:
      hw->phy.ops.setup_link = xarn_setup_phy_link_tnx;
      hw->phy.ops.check_link = xarn_check_phy_link_tnx;
      hw->phy.ops.get_firmware_version = xarn_get_phy_firmware_version_tnx;
      break;
    case xarn_phy_copper: hw->phy.ops.get_firmware_version = xarn_get_phy_firmware_version_generic; break;
    default: break;
  }
  return status;
}

// True only when all three tests pass: the firmware mode field equals pass-through, manageability
// receive is enabled, and the MNGCG bit of FACTPS is clear. It stops at the first failed test, so
// it reads at most three registers.
bool xarn_keep_link_for_firmware_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if ((xarn_read_reg(hw, XARN_FWSM) & XARN_FWSM_MODE_MASK) != XARN_FWSM_FW_MODE_PT) return false;
  if (!(xarn_read_reg(hw, XARN_MANC) & XARN_MANC_RCV_TCO_EN)) return false;
  return !(xarn_read_reg(hw, XARN_FACTPS) & XARN_FACTPS_MNGCG);
}

// Classifies the port. Any copper PHY type wins first; otherwise the device ID picks the media,
// and an unknown ID reports unknown media. For device 0x155D it also sets multispeed_fiber, so
// even a query of the media changes later link-op choices.
uint32_t xarn_get_media_type_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  switch (hw->phy.type) {
    case xarn_phy_copper_external:
    case xarn_phy_copper:
    case xarn_phy_copper_unknown: return XARN_MEDIA_TYPE_COPPER;
    default: break;
  }
  switch (hw->device_id) {
    case 0x10D8:
    case 0x10F7:
    case 0x10F8:
    case 0x10FC:
    case 0x1514:
    case 0x1517:
    case 0x152A: return XARN_MEDIA_TYPE_BACKPLANE;
    case 0x10F9: return XARN_MEDIA_TYPE_FIBER_THIRD;
    case 0x10FA:
    case 0x151C: return XARN_MEDIA_TYPE_COPPER;
    case 0x10FB:
    case 0x1507:
    case 0x1529:
    case 0x154A:
    case 0x154D:
    case 0x1557:
    case 0xF0C4: return XARN_MEDIA_TYPE_FIBER;
    case 0x154F: return XARN_MEDIA_TYPE_FIBER_SECOND;
    case 0x1558: return XARN_MEDIA_TYPE_FIBER_QSFP;
    case 0x155D:
      hw->phy.multispeed_fiber = true;
      return XARN_MEDIA_TYPE_FIBER_RATE_SELECT;
    default: return XARN_MEDIA_TYPE_UNKNOWN;
  }
}

// Reports the speeds and negotiation the current configuration allows, in this order: the
// limited-platform flag, then a 1 Gb/s SFP module, then the mode field of the link control word.
// The word saved at the first reset is used when there is one, so a mode the driver later forced
// does not narrow the answer; before that, the live register is read. Multispeed fibre ports then
// always add 10 and 1 Gb/s with negotiation, whatever the mode said.
int32_t xarn_get_link_capabilities_xvbe(xarn_hw *hw, uint32_t *speed, bool *autoneg) {
  XARN_TRACE_ENTRY();
  if (hw->mac.limited_platform) {
    *speed = XARN_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return XARN_SUCCESS;
  }
  // Each of these 1 Gb/s module types returns 1 Gb/s with negotiation without looking at the link
  // control word.
  switch (hw->phy.sfp_type) {
    case XARN_SFP_TYPE_1G_CU_CORE0:
    case XARN_SFP_TYPE_1G_CU_CORE1:
    case XARN_SFP_TYPE_1G_SX_CORE0:
    case XARN_SFP_TYPE_1G_SX_CORE1:
    case XARN_SFP_TYPE_1G_LX_CORE0:
    case XARN_SFP_TYPE_1G_LX_CORE1:
      *speed = XARN_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      return XARN_SUCCESS;
    default: break;
  }
  const uint32_t link_control =
      hw->mac.link_settings_saved ? hw->mac.saved_link_control : xarn_read_reg(hw, XARN_AUTOC);
  switch (link_control & XARN_AUTOC_LMS_MASK) {
    case XARN_AUTOC_LMS_1G_NO_AN:
      *speed = XARN_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      break;
    case XARN_AUTOC_LMS_10G_NO_AN:
    case XARN_AUTOC_LMS_10G_SERIAL:
      *speed = XARN_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      break;
    case XARN_AUTOC_LMS_1G_AN:
      *speed = XARN_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      break;
    case XARN_AUTOC_LMS_KX4_KX_AN:
    case XARN_AUTOC_LMS_KX4_KX_KR_AN:
      *speed = AdvertisedSpeeds(link_control);
      *autoneg = true;
      break;
    case XARN_AUTOC_LMS_1G_100M:
      *speed = XARN_LINK_SPEED_1GB_FULL | XARN_LINK_SPEED_100_FULL;
      *autoneg = false;
      break;
    // Any mode not listed above ends here. For example, a word advertising KR only gives 100M |
    // 10G with negotiation.
    default:  // XARN_AUTOC_LMS_KX_KR_100M_AN
      *speed = XARN_LINK_SPEED_100_FULL | AdvertisedSpeeds(link_control);
      *autoneg = true;
      break;
  }
  if (hw->phy.multispeed_fiber) {
    *speed |= XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL;
    *autoneg = true;
  }
  return XARN_SUCCESS;
}

// Tries the generic PHY probe first. If it fails, a copper port returns that failure unchanged,
// while any other port tries the module probe instead. An unknown PHY type is then recorded as
// none and counted as success, and an unsupported module replaces any status with the
// not-supported error.
int32_t xarn_identify_phy_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_identify_phy_generic(hw);
  if (status != XARN_SUCCESS) {
    if (xarn_get_media_type(hw) == XARN_MEDIA_TYPE_COPPER) return status;
    status = xarn_identify_module_generic(hw);
  }
  if (hw->phy.type == xarn_phy_unknown) {
    hw->phy.type = xarn_phy_none;
    status = XARN_SUCCESS;
  }
  if (hw->phy.type == xarn_phy_sfp_unsupported) status = XARN_ERR_SFP_NOT_SUPPORTED;
  return status;
}

namespace {

// The kinds of an SFP module the port has, from its ID EEPROM.
uint32_t ModulePhysicalLayer(xarn_hw *hw) {
  (void)xarn_identify_module_generic(hw);
  // The module is identified again first, with its status ignored, so the switch sees the current
  // sfp_type. Types not listed, including unsupported modules, report unknown.
  switch (hw->phy.sfp_type) {
    case XARN_SFP_TYPE_NOT_PRESENT: return XARN_PHYSICAL_LAYER_UNKNOWN;
    case XARN_SFP_TYPE_DA_ACT_LMT_CORE1:
    case XARN_SFP_TYPE_1G_CU_CORE0: return XARN_PHYSICAL_LAYER_SFP_PLUS_CU;
    case XARN_SFP_TYPE_1G_CU_CORE1:
    case XARN_SFP_TYPE_1G_LX_CORE0: return XARN_PHYSICAL_LAYER_SFP_ACTIVE_DA;
    case XARN_SFP_TYPE_1G_SX_CORE0:
    case XARN_SFP_TYPE_1G_SX_CORE1:
    case XARN_SFP_TYPE_1G_LX_CORE1:
    case XARN_SFP_TYPE_COMP_BIT7_CORE0: {
      // For these types the compliance bytes decide, tested in order: 10G SR, then 10G LR, then
      // 1000BASE-T, then 1000BASE-SX. Both bytes start at zero, so a read that leaves them
      // unchanged adds no capability and the result is unknown.
      uint8_t comp_1g = 0, comp_10g = 0;
      (void)xarn_read_i2c_eeprom(hw, XARN_SFF_1GBE_COMP_CODES, &comp_1g);
      (void)xarn_read_i2c_eeprom(hw, XARN_SFF_10GBE_COMP_CODES, &comp_10g);
      if (comp_10g & XARN_SFF_10GBASESR_CAPABLE) return XARN_PHYSICAL_LAYER_10GBASE_SR;
      if (comp_10g & XARN_SFF_10GBASELR_CAPABLE) return XARN_PHYSICAL_LAYER_10GBASE_LR;
      if (comp_1g & XARN_SFF_1GBASET_CAPABLE) return XARN_PHYSICAL_LAYER_1000BASE_T;
      if (comp_1g & XARN_SFF_1GBASESX_CAPABLE) return XARN_PHYSICAL_LAYER_1000BASE_SX;
      return XARN_PHYSICAL_LAYER_UNKNOWN;
    }
    default: return XARN_PHYSICAL_LAYER_UNKNOWN;
  }
}

}  // namespace

// Reads both link control registers before identification, then answers from the PHY for copper
// ports and from the link mode for all others. For copper it ORs one layer bit per ability in the
// PHY's extended ability register; a failed read leaves the ability at zero and the result empty.
// For other ports, the forced 1G and 10G serial modes fall back to the module when the PMA bits
// don't decide; forced 10G picks one medium from the PMA field; and negotiating modes report one
// layer per advertisement bit.
uint32_t xarn_get_supported_physical_layer_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  const uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  const uint32_t autoc2 = xarn_read_reg(hw, XARN_AUTOC2);
  // Identification runs before the switch so phy.type is refreshed on each query; its status is
  // ignored.
  if (hw->phy.ops.identify != nullptr) (void)hw->phy.ops.identify(hw);
  switch (hw->phy.type) {
    case xarn_phy_copper_external:
    case xarn_phy_copper:
    case xarn_phy_copper_unknown: {
      uint16_t ability = 0;
      (void)xarn_read_phy_reg(hw, XARN_MDIO_PHY_EXT_ABILITY, XARN_MDIO_PMA_PMD_DEV_TYPE, &ability);
      uint32_t layer = 0;
      if (ability & XARN_MDIO_PHY_10GBASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_10GBASE_T;
      if (ability & XARN_MDIO_PHY_1000BASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_1000BASE_T;
      if (ability & XARN_MDIO_PHY_100BASETX_ABILITY) layer |= XARN_PHYSICAL_LAYER_100BASE_TX;
      return layer;
    }
    default: break;
  }
  switch (autoc & XARN_AUTOC_LMS_MASK) {
    case XARN_AUTOC_LMS_1G_AN:
    case XARN_AUTOC_LMS_1G_NO_AN:
      if (autoc & XARN_AUTOC_1G_PMA_PMD) return XARN_PHYSICAL_LAYER_1000BASE_KX | XARN_PHYSICAL_LAYER_1000BASE_BX;
      return ModulePhysicalLayer(hw);
    case XARN_AUTOC_LMS_10G_NO_AN:
      switch (autoc & XARN_AUTOC_10G_PMA_PMD_MASK) {
        case XARN_AUTOC_10G_PMA_CX4: return XARN_PHYSICAL_LAYER_10GBASE_CX4;
        case XARN_AUTOC_10G_PMA_KX4: return XARN_PHYSICAL_LAYER_10GBASE_KX4;
        case XARN_AUTOC_10G_PMA_XAUI: return XARN_PHYSICAL_LAYER_10GBASE_XAUI;
        default: return XARN_PHYSICAL_LAYER_UNKNOWN;
      }
    case XARN_AUTOC_LMS_10G_SERIAL:
      // A zero serial PMA field in AUTOC2 gives KR; any other value is resolved through the
      // module.
      if ((autoc2 & XARN_AUTOC2_10G_SERIAL_PMA_MASK) == 0) return XARN_PHYSICAL_LAYER_10GBASE_KR;
      return ModulePhysicalLayer(hw);
    case XARN_AUTOC_LMS_KX4_KX_AN:
    case XARN_AUTOC_LMS_KX4_KX_KR_AN: {
      uint32_t layer = 0;
      if (autoc & XARN_AUTOC_KX_SUPP) layer |= XARN_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & XARN_AUTOC_KR_SUPP) layer |= XARN_PHYSICAL_LAYER_10GBASE_KX4;
      if (autoc & XARN_AUTOC_KX4_SUPP) layer |= XARN_PHYSICAL_LAYER_10GBASE_KR;
      return layer;
    }
    default: return XARN_PHYSICAL_LAYER_UNKNOWN;
  }
}

// Restarts the link pipeline. It writes the cached link control word with the restart bit set and
// the pipeline toggle flipped, polls until the negotiation state field is no longer zero, and then
// writes the word back without the flip. The write-back happens even when polling times out, so
// AUTOC always ends holding cached_link_control with restart set. Callers must update
// cached_link_control first and hold LinkLock where it applies.
int32_t xarn_reset_pipeline_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The AUTOC2 link-disable bits are cleared first, so the restart runs with the link enabled
  // there.
  EnableLinkControl2(hw);
  const uint32_t autoc = hw->mac.cached_link_control | XARN_AUTOC_AN_RESTART;
  // XOR flips the toggle bit from whatever the cached value holds, so the write-back below is
  // always a change back.
  xarn_write_reg(hw, XARN_AUTOC, autoc ^ XARN_AUTOC_LMS_PIPELINE_TOGGLE);
  int32_t status = XARN_ERR_RESET_FAILED;
  for (uint32_t i = 0; i < XARN_PIPELINE_POLLS; i++) {
    AdlOsDelayMilliseconds(XARN_PIPELINE_POLL_MS);
    // Any non-zero state in ANLP1 counts as success. Because the sleep comes first, the first
    // check is one poll interval after the toggle.
    if (xarn_read_reg(hw, XARN_ANLP1) & XARN_ANLP1_AN_STATE_MASK) {
      status = XARN_SUCCESS;
      break;
    }
  }
  if (status != XARN_SUCCESS) AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: auto negotiation not completed\n", __func__);
  xarn_write_reg(hw, XARN_AUTOC, autoc);
  xarn_write_flush(hw);
  return status;
}

// Restarts the link using the cached word under the link lock. If the lock can't be taken it
// returns the sync error without touching the register. The lock is scoped to the restart only, so
// the negotiation wait and the settle delay run unlocked. The wait happens only when requested and
// the live mode negotiates.
int32_t xarn_start_mac_link_xvbe(xarn_hw *hw, bool wait) {
  XARN_TRACE_ENTRY();
  {
    LinkLock lock(hw);
    if (lock.failed()) return XARN_ERR_SWFW_SYNC;
    (void)xarn_reset_pipeline_xvbe(hw);
  }
  int32_t status = XARN_SUCCESS;
  if (wait && Negotiating(xarn_read_reg(hw, XARN_AUTOC))) status = WaitForAutoneg(hw, __func__);
  AdlOsDelayMilliseconds(XARN_LINK_SETTLE_MS);
  return status;
}

// Turns a requested speed into a link control word and writes it only if it differs from
// cached_link_control. In negotiating modes the advertisement bits are rebuilt from the request,
// never adding a 10G kind the starting word lacked. In forced modes it switches between 1G and 10G
// serial only when the AUTOC2 serial PMA is SFI and the 1G PMA bit is clear. Example: starting in
// 1G without negotiation, with SFI and no 1G PMA, a request of exactly 10G changes the mode to 10G
// serial and writes it.
int32_t xarn_setup_mac_link_xvbe(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  const uint32_t serial = xarn_read_reg(hw, XARN_AUTOC2) & XARN_AUTOC2_10G_SERIAL_PMA_MASK;
  uint32_t capable = 0;
  bool autoneg = false;
  int32_t status = xarn_get_link_capabilities(hw, &capable, &autoneg);
  if (status != XARN_SUCCESS) return status;
  // Example: a request of 10G|1G on a port capable of 1G only leaves 1G; no capable speed at all
  // gives the link-setup error.
  speed &= capable;
  if (speed == XARN_LINK_SPEED_UNKNOWN) return XARN_ERR_LINK_SETUP;

  // Starts from the word saved at reset, so advertisement bits dropped by an earlier call can come
  // back with a later request.
  const uint32_t start = hw->mac.link_settings_saved ? hw->mac.saved_link_control : xarn_read_reg(hw, XARN_AUTOC);
  const uint32_t mode = start & XARN_AUTOC_LMS_MASK;
  const bool pma_1g = (start & XARN_AUTOC_1G_PMA_PMD) != 0;
  uint32_t autoc = start;
  if (Negotiating(start)) {
    autoc &= ~XARN_AUTOC_ADVERTISEMENT;
    if (speed & XARN_LINK_SPEED_10GB_FULL) {
      if (start & XARN_AUTOC_KR_SUPP) autoc |= XARN_AUTOC_KR_SUPP;
      // KX4 is withheld while veloshift_active is set; this is how the veloshift down-shift
      // differs from an ordinary setup.
      if ((start & XARN_AUTOC_KX4_SUPP) && !hw->phy.veloshift_active) autoc |= XARN_AUTOC_KX4_SUPP;
    }
    if (speed & XARN_LINK_SPEED_1GB_FULL) autoc |= XARN_AUTOC_KX_SUPP;
  } else if (!pma_1g && (mode == XARN_AUTOC_LMS_1G_NO_AN || mode == XARN_AUTOC_LMS_1G_AN)) {
    // Only an exact 10G request leaves a 1G mode; a request of 10G|1G keeps the 1G mode.
    if (speed == XARN_LINK_SPEED_10GB_FULL && serial == XARN_AUTOC2_10G_SFI)
      autoc = (autoc & ~XARN_AUTOC_LMS_MASK) | XARN_AUTOC_LMS_10G_SERIAL;
  } else if (serial == XARN_AUTOC2_10G_SFI && mode == XARN_AUTOC_LMS_10G_SERIAL &&
             speed == XARN_LINK_SPEED_1GB_FULL && !pma_1g) {
    autoc &= ~XARN_AUTOC_LMS_MASK;
    // The 1G mode follows the autoneg flag from the capability query, which is true for 1G modules
    // and for multispeed fibre.
    autoc |= autoneg ? XARN_AUTOC_LMS_1G_AN : XARN_AUTOC_LMS_1G_NO_AN;
  }

  // An unchanged word returns the capability status, which is success here, with no lock, restart
  // or delay.
  if (autoc != hw->mac.cached_link_control) {
    {
      LinkLock lock(hw);
      if (lock.failed()) return XARN_ERR_SWFW_SYNC;
      xarn_write_reg(hw, XARN_AUTOC, autoc);
      // The cache is updated before the restart because xarn_reset_pipeline_xvbe rebuilds the
      // register from it.
      hw->mac.cached_link_control = autoc;
      (void)xarn_reset_pipeline_xvbe(hw);
    }
    // The wait and the settle delay run after the lock's scope has closed.
    if (wait && Negotiating(autoc)) status = WaitForAutoneg(hw, __func__);
    AdlOsDelayMilliseconds(XARN_LINK_SETTLE_MS);
  }
  return status;
}

// Tries 10 Gb/s and then 1 Gb/s on a module that can run at either. The rate is switched through
// the ESDP rate-select pin, or through the module's rate bytes on rate-select media. Each attempt
// first returns at once if the link is already up at that speed; otherwise it sets the rate,
// programs the MAC, flaps the laser and polls. If both speeds were tried without success, it calls
// itself with only the highest speed; that call tries once more and leaves that speed configured.
// autoneg_advertised is set on every exit except the early error returns.
int32_t xarn_setup_mac_link_multispeed_fiber(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  uint32_t esdp = xarn_read_reg(hw, XARN_ESDP);
  uint32_t capable = 0;
  bool autoneg = false;
  int32_t status = xarn_get_link_capabilities(hw, &capable, &autoneg);
  if (status != XARN_SUCCESS) return status;
  speed &= capable;

  // tried counts the speeds attempted. highest records the first speed tried, which is 10G
  // whenever 10G survived the capability mask.
  uint32_t tried = 0, highest = XARN_LINK_SPEED_UNKNOWN, link_speed = XARN_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  const bool rate_select_bytes = hw->phy.media_type == XARN_MEDIA_TYPE_FIBER_RATE_SELECT;
  if (speed & XARN_LINK_SPEED_10GB_FULL) {
    tried++;
    highest = XARN_LINK_SPEED_10GB_FULL;
    // A non-waiting link check; any failure status ends the whole routine.
    status = xarn_check_link(hw, &link_speed, &link_up, false);
    if (status != XARN_SUCCESS) return status;
    // A link already up at 10G skips the rate change, the MAC setup and the laser flap.
    if (link_up && link_speed == XARN_LINK_SPEED_10GB_FULL) goto out;
    if (rate_select_bytes) {
      xarn_set_fiber_fixed_speed(hw, XARN_LINK_SPEED_10GB_FULL);
    } else {
      // Setting the direction bit drives the pin, and setting the select bit chooses the 10G rate;
      // the 1G path clears it. The delay lets the module settle before the MAC is reprogrammed.
      esdp |= XARN_ESDP_RATE_SELECT_DIR | XARN_ESDP_RATE_SELECT;
      xarn_write_reg(hw, XARN_ESDP, esdp);
      xarn_write_flush(hw);
      AdlOsDelayMilliseconds(XARN_RATE_SETTLE_MS);
    }
    status = xarn_setup_mac_link_xvbe(hw, XARN_LINK_SPEED_10GB_FULL, wait);
    if (status != XARN_SUCCESS) return status;
    // When the multispeed flap routine is installed, it acts only while laser_flap_pending is set
    // and then clears it, so the laser is cycled at most once per start.
    xarn_flap_tx_laser(hw);
    // 10G gets several spaced checks; 1G below gets a single check after one delay.
    for (uint32_t i = 0; i < XARN_MULTISPEED_10G_CHECKS; i++) {
      AdlOsDelayMilliseconds(XARN_MULTISPEED_CHECK_MS);
      status = xarn_check_link(hw, &link_speed, &link_up, false);
      if (status != XARN_SUCCESS) return status;
      if (link_up) goto out;
    }
  }
  if (speed & XARN_LINK_SPEED_1GB_FULL) {
    tried++;
    if (highest == XARN_LINK_SPEED_UNKNOWN) highest = XARN_LINK_SPEED_1GB_FULL;
    status = xarn_check_link(hw, &link_speed, &link_up, false);
    if (status != XARN_SUCCESS) return status;
    if (link_up && link_speed == XARN_LINK_SPEED_1GB_FULL) goto out;
    if (rate_select_bytes) {
      xarn_set_fiber_fixed_speed(hw, XARN_LINK_SPEED_1GB_FULL);
    } else {
      esdp &= ~XARN_ESDP_RATE_SELECT;
      esdp |= XARN_ESDP_RATE_SELECT_DIR;
      xarn_write_reg(hw, XARN_ESDP, esdp);
      xarn_write_flush(hw);
      AdlOsDelayMilliseconds(XARN_RATE_SETTLE_MS);
    }
    status = xarn_setup_mac_link_xvbe(hw, XARN_LINK_SPEED_1GB_FULL, wait);
    if (status != XARN_SUCCESS) return status;
    xarn_flap_tx_laser(hw);
    AdlOsDelayMilliseconds(XARN_MULTISPEED_CHECK_MS);
    status = xarn_check_link(hw, &link_speed, &link_up, false);
    if (status != XARN_SUCCESS) return status;
    if (link_up) goto out;
  }
  // Neither speed brought the link up: settle on the highest one.
  if (tried > 1) status = xarn_setup_mac_link_multispeed_fiber(hw, highest, wait);

out:
  // Records only the requested speeds that survived the capability mask, limited to 10G and 1G.
  hw->phy.autoneg_advertised = speed & (XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL);
  return status;
}

// Writes the soft rate-select value into both rate-select bytes at the module's second EEPROM
// address, keeping every bit outside the select mask. A speed other than exactly 10G or 1G is
// logged and ignored. A read or write failure stops at that byte, so RS0 can be updated while RS1
// is not.
void xarn_set_fiber_fixed_speed(xarn_hw *hw, uint32_t speed) {
  XARN_TRACE_ENTRY();
  uint8_t rate;
  switch (speed) {
    case XARN_LINK_SPEED_10GB_FULL: rate = XARN_SFF_SOFT_RS_SELECT_10G; break;
    case XARN_LINK_SPEED_1GB_FULL: rate = XARN_SFF_SOFT_RS_SELECT_1G; break;
    default: AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid fixed module speed\n", __func__); return;
  }
  struct RateByte {
    uint8_t offset;
    const char *read_failed, *write_failed;
  };
  // Static table, so the loop applies the same read-modify-write to RS0 and then RS1, each with
  // its own failure messages.
  static const RateByte kRateBytes[] = {
      {XARN_SFF_8472_OSCB, "%s: Failed to read Rx Rate Select RS0\n", "%s: Failed to write Rx Rate Select RS0\n"},
      {XARN_SFF_8472_ESCB, "%s: Failed to read Rx Rate Select RS1\n", "%s: Failed to write Rx Rate Select RS1\n"},
  };
  for (const RateByte &b : kRateBytes) {
    uint8_t value = 0;
    if (xarn_read_i2c_byte(hw, b.offset, XARN_I2C_EEPROM_DEV_ADDR2, &value) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, b.read_failed, __func__);
      return;
    }
    // Only the bits in the select mask are replaced by the chosen rate; all other bits read from
    // the module are written back unchanged.
    value = (uint8_t)((value & ~XARN_SFF_SOFT_RS_SELECT_MASK) | rate);
    if (xarn_write_i2c_byte(hw, b.offset, XARN_I2C_EEPROM_DEV_ADDR2, value) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, b.write_failed, __func__);
      return;
    }
  }
}

// Sets up a backplane link, retrying first as requested and then with KX4 withheld. The normal
// setup runs XARN_VELOSHIFT_ATTEMPTS times, with link polls after each. If the link is still down
// and the starting word advertised KX4 beside KX or KR, veloshift_active makes
// xarn_setup_mac_link_xvbe drop KX4, and the down-shift gets its own polls. If that also fails,
// the flag is cleared and a final full-advertisement setup is done, and its status is returned. A
// link found up at 1G on exit is logged as a downgrade.
int32_t xarn_setup_mac_link_veloshift(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  // Read once at entry, before any setup rewrites AUTOC, so the down-shift test sees the starting
  // advertisement.
  const uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  hw->phy.autoneg_advertised =
      speed & (XARN_LINK_SPEED_10GB_FULL | XARN_LINK_SPEED_1GB_FULL | XARN_LINK_SPEED_100_FULL);
  hw->phy.veloshift_active = false;
  int32_t status = XARN_SUCCESS;
  uint32_t link_speed = XARN_LINK_SPEED_UNKNOWN;
  bool link_up = false;

  for (uint32_t attempt = 0; attempt < XARN_VELOSHIFT_ATTEMPTS; attempt++) {
    status = xarn_setup_mac_link_xvbe(hw, speed, wait);
    if (status != XARN_SUCCESS) goto out;
    for (uint32_t i = 0; i < XARN_VELOSHIFT_CHECKS; i++) {
      AdlOsDelayMilliseconds(XARN_VELOSHIFT_CHECK_MS);
      status = xarn_check_link(hw, &link_speed, &link_up, false);
      if (status != XARN_SUCCESS) goto out;
      if (link_up) goto out;
    }
  }
  // Only a port that advertises the first kind of 10 Gb/s beside another speed can shift down.
  if ((autoc & XARN_AUTOC_KX4_SUPP) && (autoc & (XARN_AUTOC_KX_SUPP | XARN_AUTOC_KR_SUPP))) {
    hw->phy.veloshift_active = true;
    // Its status is replaced by the first link check below, so a setup failure here shows only
    // through those checks.
    status = xarn_setup_mac_link_xvbe(hw, speed, wait);
    for (uint32_t i = 0; i < XARN_VELOSHIFT_DOWNSHIFT_CHECKS; i++) {
      AdlOsDelayMilliseconds(XARN_VELOSHIFT_CHECK_MS);
      status = xarn_check_link(hw, &link_speed, &link_up, false);
      if (status != XARN_SUCCESS) goto out;
      if (link_up) goto out;
    }
  }
  // Reached only when no attempt brought the link up; this leaves the full advertisement in force.
  hw->phy.veloshift_active = false;
  status = xarn_setup_mac_link_xvbe(hw, speed, wait);

out:
  if (link_up && link_speed == XARN_LINK_SPEED_1GB_FULL)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                  "%s: Veloshift has downgraded the link speed from the maximum advertised\n", __func__);
  return status;
}

// Programs the external PHY for the requested speed, then restarts the MAC link whatever the PHY
// result. Only the PHY status is returned; the MAC restart's status is dropped.
int32_t xarn_setup_copper_link_xvbe(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_setup_phy_link_speed(hw, speed, wait);
  (void)xarn_start_mac_link_xvbe(hw, wait);
  return status;
}

// Setting the ESDP laser-off bit turns the transmitter off. The flush and the short microsecond
// wait apply the change before the caller goes on.
void xarn_disable_tx_laser_multispeed_fiber(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_ESDP, xarn_read_reg(hw, XARN_ESDP) | XARN_ESDP_LASER_OFF);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_LASER_OFF_US);
}

// Clears the laser-off bit, then waits in milliseconds, longer than the disable, before the link
// is used.
void xarn_enable_tx_laser_multispeed_fiber(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_ESDP, xarn_read_reg(hw, XARN_ESDP) & ~XARN_ESDP_LASER_OFF);
  xarn_write_flush(hw);
  AdlOsDelayMilliseconds(XARN_LASER_ON_MS);
}

// Does nothing unless a flap is pending. A successful start sets the flag and this routine clears
// it, so the off-on cycle happens at most once per start.
void xarn_flap_tx_laser_multispeed_fiber(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (!hw->mac.laser_flap_pending) return;
  xarn_disable_tx_laser_multispeed_fiber(hw);
  xarn_enable_tx_laser_multispeed_fiber(hw);
  hw->mac.laser_flap_pending = false;
}

// Resets the MAC and restores the link settings. It stops the adapter, initialises the PHY and any
// SFP module, pulses the reset (twice when the double-reset flag is set), and reconciles the link
// control registers with the copies saved at the first reset. Later resets rewrite a differing
// AUTOC under LinkLock with a pipeline restart, and restore only the upper field of AUTOC2. Last,
// it reloads the permanent, receive and SAN MAC addresses and the WWN prefixes. A failed reset
// pulse sets the status but does not stop the remaining steps.
int32_t xarn_reset_hw_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The adapter must be stopped first; if that fails, the routine returns before touching the PHY
  // or MAC.
  int32_t status = xarn_stop_adapter(hw);
  if (status != XARN_SUCCESS) return status;
  xarn_clear_pending_on_double_reset(hw);

  // The PHY init status becomes the result unless a reset pulse fails later.
  status = hw->phy.ops.init != nullptr ? hw->phy.ops.init(hw) : XARN_NOT_IMPLEMENTED;
  // The flag is cleared even when no SFP setup routine is installed, so the request is used up
  // either way.
  if (hw->phy.sfp_setup_needed) {
    if (hw->mac.ops.setup_sfp != nullptr) (void)hw->mac.ops.setup_sfp(hw);
    hw->phy.sfp_setup_needed = false;
  }
  if (!hw->phy.skip_phy_reset && hw->phy.ops.reset != nullptr) (void)hw->phy.ops.reset(hw);

  // The mode in force before reset, taken from the cache when there is one because the reset
  // reloads AUTOC. It is used below to carry the running mode into the saved word when the link is
  // kept.
  const uint32_t current_mode = (hw->mac.cached_link_control != 0 ? hw->mac.cached_link_control
                                                                   : xarn_read_reg(hw, XARN_AUTOC)) &
                                XARN_AUTOC_LMS_MASK;

  // A device reset would drop a link that is up; the link reset keeps it.
  uint32_t reset_bit = XARN_CTRL_LNK_RST;
  // Unless link testing is turned off, a link reported up selects XARN_CTRL_RST. A link that is
  // down, or no test at all, keeps XARN_CTRL_LNK_RST.
  if (!hw->reset_without_link_test) {
    uint32_t link_speed = XARN_LINK_SPEED_UNKNOWN;
    bool link_up = false;
    (void)xarn_check_link(hw, &link_speed, &link_up, false);
    if (link_up) reset_bit = XARN_CTRL_RST;
  }
  if (ResetPulse(hw, reset_bit) != XARN_SUCCESS) status = XARN_ERR_RESET_FAILED;
  if (hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED) {
    // The flag is cleared before the second pulse, so later resets do a single pulse.
    hw->mac.mac_flags &= (uint8_t)~XARN_FLAGS_DOUBLE_RESET_REQUIRED;
    if (ResetPulse(hw, reset_bit) != XARN_SUCCESS) status = XARN_ERR_RESET_FAILED;
  }

  // The post-reset AUTOC goes into the cache; it becomes the saved copy only on the first reset.
  hw->mac.cached_link_control = xarn_read_reg(hw, XARN_AUTOC);
  EnableLinkControl2(hw);
  const uint32_t autoc2 = xarn_read_reg(hw, XARN_AUTOC2);
  if (!hw->mac.link_settings_saved) {
    hw->mac.saved_link_control = hw->mac.cached_link_control;
    hw->mac.saved_link_control2 = autoc2;
    hw->mac.link_settings_saved = true;
  } else {
    // For multispeed fibre with a firmware-kept link, or a link kept through power-down, the saved
    // mode field is replaced by the pre-reset mode, so the restore below keeps the running mode.
    if ((hw->phy.multispeed_fiber && hw->keep_link_for_firmware) || hw->keep_link_on_power_down)
      hw->mac.saved_link_control = (hw->mac.saved_link_control & ~XARN_AUTOC_LMS_MASK) | current_mode;
    if (hw->mac.cached_link_control != hw->mac.saved_link_control) {
      LinkLock lock(hw);
      // A lock failure returns at once and skips the address reloads below.
      if (lock.failed()) return XARN_ERR_SWFW_SYNC;
      xarn_write_reg(hw, XARN_AUTOC, hw->mac.saved_link_control);
      hw->mac.cached_link_control = hw->mac.saved_link_control;
      (void)xarn_reset_pipeline_xvbe(hw);
    }
    // Only the upper AUTOC2 field is restored; the lower bits keep their post-reset values.
    if ((autoc2 & XARN_AUTOC2_UPPER_MASK) != (hw->mac.saved_link_control2 & XARN_AUTOC2_UPPER_MASK))
      xarn_write_reg(hw, XARN_AUTOC2,
                     (hw->mac.saved_link_control2 & XARN_AUTOC2_UPPER_MASK) | (autoc2 & ~XARN_AUTOC2_UPPER_MASK));
  }

  (void)xarn_get_mac_addr(hw, hw->mac.permanent_addr);
  // rar_count goes back to the full table before the receive addresses are set up, so a SAN entry
  // claimed at an earlier reset does not shrink it twice.
  hw->mac.rar_count = 128;
  (void)xarn_init_rx_addrs(hw);

  (void)xarn_get_san_mac_addr(hw, hw->mac.san_mac_addr);
  if (xarn_validate_mac_addr(hw->mac.san_mac_addr) == XARN_SUCCESS) {
    // The SAN address takes the last entry. With 128 entries it goes at index 127 and rar_count
    // drops to 127, so ordinary addresses stay below it.
    const uint32_t index = hw->mac.rar_count - 1;
    (void)xarn_set_rar(hw, index, hw->mac.san_mac_addr, 0, XARN_RAH_AV);
    hw->mac.san_mac_rar_index = (uint8_t)index;
    hw->mac.rar_count--;
  }
  (void)xarn_get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);
  return status;
}

// Runs the generic start and then the second-generation common start, both every time. The laser
// flap is armed only when both succeed, and the first failure is returned, the generic one taking
// precedence.
int32_t xarn_start_hw_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_start_hw_generic(hw);
  int32_t common = xarn_start_hw_common_gen2(hw);
  if (status == XARN_SUCCESS && common == XARN_SUCCESS) hw->mac.laser_flap_pending = true;
  return status != XARN_SUCCESS ? status : common;
}

// Start routine for revision-0 parts. It refreshes the media type and PHY identity, clears the
// receive addresses, the VLAN filter and the counters, and sets XARN_CTRL_EXT_NS_DIS. It then
// turns off transmit DMA, zeroes each transmit queue's selected register and sets start bits in
// PCI Device Control 2. Every helper status is ignored, it always returns success, and it never
// arms the laser flap.
int32_t xarn_start_hw_rev_0_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  hw->phy.media_type = xarn_get_media_type(hw);
  if (hw->phy.ops.identify != nullptr) (void)hw->phy.ops.identify(hw);
  (void)xarn_init_rx_addrs(hw);
  (void)xarn_clear_vfta(hw);
  (void)xarn_clear_hw_cntrs(hw);
  xarn_write_reg(hw, XARN_CTRL_EXT, xarn_read_reg(hw, XARN_CTRL_EXT) | XARN_CTRL_EXT_NS_DIS);
  xarn_write_flush(hw);
  xarn_write_reg(hw, XARN_DMATXCTL_TE_REG, 0);
  xarn_write_flush(hw);
  // Each queue is chosen through the select register and then written through the selected-queue
  // register, so the two writes must stay in this order. The count comes from max_tx_queues, which
  // is 128 for this family.
  for (uint32_t q = 0; q < hw->mac.max_tx_queues; q++) {
    xarn_write_reg(hw, XARN_TXQ_SELECT, q);
    xarn_write_reg(hw, XARN_TXQ_SELECTED, 0);
  }
  xarn_write_flush(hw);
  uint16_t control2 = xarn_read_pci_cfg_word(hw, XARN_PCI_DEVICE_CONTROL2);
  xarn_write_pci_cfg_word(hw, XARN_PCI_DEVICE_CONTROL2, (uint16_t)(control2 | XARN_PCI_DEVICE_CONTROL2_START_BITS));
  // Clearing adapter_stopped marks the hardware as started.
  hw->adapter_stopped = false;
  return XARN_SUCCESS;
}

// Loads a module's initialisation sequence from the EEPROM into the core control register, then
// restarts the link in 10G serial mode. A module that is absent or unsupported, or that has no
// sequence, returns success with nothing written. The sequence is written under the MAC CSR
// semaphore, which is released, followed by the EEPROM semaphore delay, on both the error and
// normal paths. The final AUTOC write and restart run under LinkLock; a restart that sees no
// negotiation progress reports setup not complete.
int32_t xarn_setup_sfp_modules_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->phy.sfp_type == XARN_SFP_TYPE_NOT_PRESENT_OR_UNSUPPORTED) return XARN_SUCCESS;
  // With a module now known, the link ops are chosen again and PHY reset is turned off.
  xarn_init_mac_link_ops_xvbe(hw);
  hw->phy.ops.reset = nullptr;

  uint16_t list_offset = 0, data_offset = 0;
  int32_t status = xarn_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status == XARN_ERR_SFP_NO_INIT_SEQ_PRESENT) return XARN_SUCCESS;
  if (status != XARN_SUCCESS) return status;

  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  // Starts one word past data_offset, so the word at data_offset itself is not written. The loop
  // ends only at the end-marker word or at a read failure.
  for (uint16_t offset = (uint16_t)(data_offset + 1);; offset++) {
    uint16_t word = 0;
    if (xarn_read_eeprom(hw, offset, &word) != XARN_SUCCESS) {
      xarn_release_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM);
      AdlOsDelayMilliseconds(hw->eeprom.semaphore_delay);
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
      return XARN_ERR_PHY;
    }
    if (word == XARN_PHY_INIT_END_NL) break;
    xarn_write_reg(hw, XARN_CORECTL, word);
    xarn_write_flush(hw);
  }
  xarn_release_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM);
  AdlOsDelayMilliseconds(hw->eeprom.semaphore_delay);

  LinkLock lock(hw);
  if (lock.failed()) return XARN_ERR_SWFW_SYNC;
  // ORs the 10G serial mode into the saved word. The cache is then read back from the register
  // rather than taken from the value written.
  xarn_write_reg(hw, XARN_AUTOC, hw->mac.saved_link_control | XARN_AUTOC_LMS_10G_SERIAL);
  hw->mac.cached_link_control = xarn_read_reg(hw, XARN_AUTOC);
  if (xarn_reset_pipeline_xvbe(hw) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: sfp module setup not complete\n", __func__);
    return XARN_ERR_SFP_SETUP_NOT_COMPLETE;
  }
  return XARN_SUCCESS;
}

// Writes the register number into the address field together with the read command, waits a fixed
// settle time, then takes the low data byte of the same register. No completion bit is checked, so
// the result is whatever the register holds after the wait, and the routine always returns
// success.
int32_t xarn_read_analog_reg8_xvbe(xarn_hw *hw, uint32_t reg, uint8_t *value) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_CORECTL, (reg << XARN_CORECTL_ADDRESS_SHIFT) | XARN_CORECTL_READ);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_CORECTL_SETTLE_US);
  *value = (uint8_t)(xarn_read_reg(hw, XARN_CORECTL) & XARN_CORECTL_DATA_MASK);
  return XARN_SUCCESS;
}

// A write puts the register number in the address field and the 8-bit value in the low byte, with
// no read command. Like the read, it waits the settle time and always returns success.
int32_t xarn_write_analog_reg8_xvbe(xarn_hw *hw, uint32_t reg, uint8_t value) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_CORECTL, (reg << XARN_CORECTL_ADDRESS_SHIFT) | value);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_CORECTL_SETTLE_US);
  return XARN_SUCCESS;
}

// RXCTRL is written only while the security receive path is disabled, and the path is enabled
// again afterwards; the helper statuses are ignored.
int32_t xarn_enable_rx_dma_xvbe(xarn_hw *hw, uint32_t rxctrl) {
  XARN_TRACE_ENTRY();
  (void)xarn_disable_sec_rx_path(hw);
  xarn_write_reg(hw, XARN_RXCTRL, rxctrl);
  (void)xarn_enable_sec_rx_path(hw);
  return XARN_SUCCESS;
}

// SPI EEPROMs within the word-register range are read through EERD; any other type or offset uses
// the bit-bang reader.
int32_t xarn_read_eeprom_xvbe(xarn_hw *hw, uint16_t offset, uint16_t *value) {
  XARN_TRACE_ENTRY();
  if (hw->eeprom.type == XARN_EEPROM_SPI && offset <= XARN_EERD_MAX_ADDR) return xarn_read_eerd_word(hw, offset, value);
  return xarn_read_eeprom_bit_bang_generic(hw, offset, value);
}

// The end of the range is computed in 32 bits, so offset plus words can't wrap around before the
// comparison.
int32_t xarn_read_eeprom_buffer_xvbe(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_TRACE_ENTRY();
  // The word registers reach the first 16K words; a range that ends beyond them is bit-banged.
  if (hw->eeprom.type == XARN_EEPROM_SPI && (uint32_t)offset + words <= XARN_EERD_MAX_ADDR + 1u)
    return xarn_read_eerd_buffer_generic(hw, offset, words, buffer);
  return xarn_read_eeprom_buffer_bit_bang_generic(hw, offset, words, buffer);
}

// A null count is rejected before the table lookup. All other arguments go to the shared table
// routine along with this family's fixed protected-block table.
int32_t xarn_get_protected_blocks_xvbe(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                       uint16_t *buffer, uint32_t size) {
  XARN_TRACE_ENTRY();
  if (count == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  return xarn_get_protected_blocks_from_table(hw, kProtectedBlocks, XARN_PROTECTED_BLOCKS_XVBE, blocks, count,
                                              kind_mask, buffer, size);
}

namespace {

// Device 0x1558's module bus is shared with the other port: software asks for it and waits.
int32_t AcquireSharedI2c(xarn_hw *hw, const char *routine) {
  // Sets the request bit and then polls for the grant, checking before each sleep. A timeout is
  // logged and returned as an I2C error.
  xarn_write_reg(hw, XARN_ESDP, xarn_read_reg(hw, XARN_ESDP) | XARN_ESDP_I2C_REQUEST);
  xarn_write_flush(hw);
  for (uint32_t i = 0; i < XARN_I2C_GRANT_POLLS; i++) {
    if (xarn_read_reg(hw, XARN_ESDP) & XARN_ESDP_I2C_GRANT) return XARN_SUCCESS;
    AdlOsDelayMilliseconds(XARN_I2C_GRANT_POLL_MS);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, acquiring I2C bus timeout.\n", routine);
  return XARN_ERR_I2C;
}

// Clearing the request bit hands the bus back; the byte routines call this only after a granted
// acquire.
void ReleaseSharedI2c(xarn_hw *hw) {
  xarn_write_reg(hw, XARN_ESDP, xarn_read_reg(hw, XARN_ESDP) & ~XARN_ESDP_I2C_REQUEST);
  xarn_write_flush(hw);
}

}  // namespace

// On a shared bus, the transfer is wrapped in request and release, and a refused grant returns the
// I2C error without a transfer. On other devices this is the generic byte read.
int32_t xarn_read_i2c_byte_xvbe(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t *value) {
  XARN_TRACE_ENTRY();
  if (hw->phy.shared_i2c_bus && AcquireSharedI2c(hw, __func__) != XARN_SUCCESS) return XARN_ERR_I2C;
  int32_t status = xarn_read_i2c_byte_generic(hw, offset, dev_addr, value);
  if (hw->phy.shared_i2c_bus) ReleaseSharedI2c(hw);
  return status;
}

// Same wrapping as the read: a request and grant before the generic byte write on a shared bus,
// and a release after it.
int32_t xarn_write_i2c_byte_xvbe(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t value) {
  XARN_TRACE_ENTRY();
  if (hw->phy.shared_i2c_bus && AcquireSharedI2c(hw, __func__) != XARN_SUCCESS) return XARN_ERR_I2C;
  int32_t status = xarn_write_i2c_byte_generic(hw, offset, dev_addr, value);
  if (hw->phy.shared_i2c_bus) ReleaseSharedI2c(hw);
  return status;
}

namespace {

// An EEPROM pointer is usable unless it equals one of the two absent markers.
bool PointerValid(uint16_t pointer) {
  return pointer != XARN_EEPROM_POINTER_ABSENT_LOW && pointer != XARN_EEPROM_POINTER_ABSENT_HIGH;
}

}  // namespace

// Follows a chain of EEPROM pointers: the firmware pointer, then the pass-through patch
// configuration pointer at an offset from it, then the configuration word. A read failure or
// absent pointer at any step returns false; otherwise the result is the enabled bit of the final
// word. The EEPROM is read on every call, including each LinkLock construction.
bool xarn_verify_kefa_fw_enabled_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t fw_pointer = 0, patch_pointer = 0, config = 0;
  if (xarn_read_eeprom(hw, XARN_FW_PTR, &fw_pointer) != XARN_SUCCESS || !PointerValid(fw_pointer)) return false;
  if (xarn_read_eeprom(hw, (uint16_t)(fw_pointer + XARN_FW_PASSTHROUGH_PATCH_CONFIG_PTR), &patch_pointer) !=
          XARN_SUCCESS ||
      !PointerValid(patch_pointer))
    return false;
  if (xarn_read_eeprom(hw, (uint16_t)(patch_pointer + XARN_FW_KEFA_CONFIG_OFFSET), &config) != XARN_SUCCESS)
    return false;
  return (config & XARN_FW_KEFA_ENABLED) != 0;
}

// Only fibre ports are checked; every other media type passes. After the firmware pointer is read,
// each step adds an offset to the previous pointer and reads the next word, so the last word read
// is the patch version. It must be strictly greater than the minimum; a failed read or an absent
// pointer gives the version error.
int32_t xarn_verify_fw_version_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->phy.media_type != XARN_MEDIA_TYPE_FIBER) return XARN_SUCCESS;
  uint16_t offset = XARN_FW_PTR, pointer = 0;
  const uint16_t steps[] = {XARN_FW_PATCH_VERSION_PTR, XARN_FW_PATCH_VERSION_OFFSET};
  if (xarn_read_eeprom(hw, offset, &pointer) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
    return XARN_ERR_FW_VERSION;
  }
  for (uint16_t step : steps) {
    if (!PointerValid(pointer)) return XARN_ERR_FW_VERSION;
    offset = (uint16_t)(pointer + step);
    if (xarn_read_eeprom(hw, offset, &pointer) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
      return XARN_ERR_FW_VERSION;
    }
  }
  return pointer > XARN_FW_MIN_PATCH_VERSION ? XARN_SUCCESS : XARN_ERR_FW_VERSION;
}

// Sets the AUTOC2 link-disable-on-D3 bit only when neither keep-link flag is set and the EEPROM
// control word has the link-down-on-D3 bit. The read status is ignored and word starts at zero, so
// a read that leaves it unchanged skips the write.
void xarn_stop_mac_link_on_d3_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  (void)xarn_read_eeprom(hw, XARN_EEPROM_CONTROL_WORD1, &word);
  if (hw->keep_link_for_firmware || hw->keep_link_on_power_down) return;
  if (!(word & XARN_EEPROM_LINK_DOWN_ON_D3)) return;
  xarn_write_reg(hw, XARN_AUTOC2, xarn_read_reg(hw, XARN_AUTOC2) | XARN_AUTOC2_LINK_DISABLE_ON_D3);
}
