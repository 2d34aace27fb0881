// The server family's MAC and PHY parameter routines: which routines each MAC type and PHY gets.
#include "controller/gavra/gavra_gvni.h"

#include "controller/gavra/gavra_gvni_link.h"
#include "controller/gavra/gavra_gvxa.h"
#include "controller/gavra/gavra_i2c.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"

namespace {

// Fills in the MAC and PHY operation tables and size limits for the server family's MAC types,
// choosing routines by MAC type, media type and PHY id. gavra_init_mac_params_gvni must run first,
// because it detects the media type and sets device_id_quirk, and gavra_init_phy_params_gvni reads
// both. The PHY routines come from kPhys, looked up by the id read from the PHY, and an id not in
// that table fails the PHY setup. Several choices compare MAC types with >= and <=, so they depend
// on the order of the MAC type enumeration.
constexpr uint16_t kUnicastTableSize = 128;
constexpr uint16_t kMulticastTableSize = 128;
constexpr uint16_t kReceiveAddressesGvni = 16;
constexpr uint16_t kReceiveAddressesGvpoGvti = 24;
constexpr uint16_t kReceiveAddressesGvboGvbu = 32;
constexpr uint16_t kPhyAutonegMaskAll = 0x2F;
constexpr uint32_t kPhyResetDelayUs = 100;
constexpr uint32_t kPhyPageSelect = 22;
constexpr uint16_t kMediaSwapProbePage = 2;
constexpr uint32_t kMacSpecificControl = 16;
constexpr uint16_t kMediaModeMask = 0x0380;
constexpr uint32_t kMediaModeShift = 7;
constexpr uint16_t kMediaModeSwapCopper = 2, kMediaModeSwapFiber = 3;

bool IsFpgaDevice(uint16_t device_id) {
  // The list ends at its zero entry, so the loop stops there and a device id of 0 is never
  // reported as an FPGA.
  static constexpr uint16_t kFpgaIds[] = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0, 0xF0F8, 0xF0F9, 0};
  for (const uint16_t *id = kFpgaIds; *id != 0; id++)
    if (*id == device_id) return true;
  return false;
}

// The routines each known PHY gets; a null pair of LPLU routines leaves what is installed.
struct PhyRow {
  uint32_t id;
  uint32_t type;
  int32_t (*check_polarity)(gavra_hw *);
  int32_t (*get_phy_info)(gavra_hw *);
  int32_t (*get_cable_length)(gavra_hw *);
  int32_t (*force_speed_duplex)(gavra_hw *);
  int32_t (*set_d0_lplu_state)(gavra_hw *, bool);
  int32_t (*set_d3_lplu_state)(gavra_hw *, bool);
};
// Searched in order by id. The all-zero last row ends the search, so a new PHY has to be added
// above it.
constexpr PhyRow kPhys[] = {
    {0x01410C90, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88_gen2,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410DC0, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88_gen2,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410DF0, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88_gen2,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410EA0, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88_gen2,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410CC0, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410CD0, gavra_phy_m88, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88,
     gavra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {0x01410C00, gavra_phy_gvxa, gavra_check_polarity_m88, gavra_get_phy_info_m88, gavra_get_cable_length_m88_gen2,
     gavra_phy_force_speed_duplex_m88, gavra_set_d0_lplu_state_gvti, gavra_set_d3_lplu_state_gvti},
    {0x02A80390, gavra_phy_yopa_3, gavra_check_polarity_yopa, gavra_get_phy_info_yopa, gavra_get_cable_length_yopa_2,
     gavra_phy_force_speed_duplex_yopa, gavra_set_d0_lplu_state_gvni, gavra_set_d3_lplu_state_generic},
    {0x02A80391, gavra_phy_yopa_3, gavra_check_polarity_yopa, gavra_get_phy_info_yopa, gavra_get_cable_length_yopa_2,
     gavra_phy_force_speed_duplex_yopa, gavra_set_d0_lplu_state_gvni, gavra_set_d3_lplu_state_generic},
    {0x015403A0, gavra_phy_gvti, gavra_check_polarity_gvqu, gavra_get_phy_info_gvqu, gavra_get_cable_length_gvqu,
     gavra_phy_force_speed_duplex_gvqu, gavra_set_d0_lplu_state_gvti, gavra_set_d3_lplu_state_gvti},
    {0x015403B0, gavra_phy_gvti, gavra_check_polarity_gvqu, gavra_get_phy_info_gvqu, gavra_get_cable_length_gvqu,
     gavra_phy_force_speed_duplex_gvqu, gavra_set_d0_lplu_state_gvti, gavra_set_d3_lplu_state_gvti},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A PHY that switches between copper and fiber by itself needs the link check that follows it.
int32_t ProbeMediaSwap(gavra_hw *hw) {
  // Selects page 2 through register 22, then reads register 16 and takes its bits 7 to 9 as the
  // mode. A value of 0x0100 gives (0x0100 & 0x0380) >> 7 = 2 and 0x0180 gives 3, and both switch
  // check_for_link; 0x0080 gives 1 and leaves it alone. If either register access fails, its
  // status is returned and check_for_link is unchanged.
  int32_t status = hw->phy.ops.write_reg(hw, kPhyPageSelect, kMediaSwapProbePage);
  if (status != GAVRA_SUCCESS) return status;
  uint16_t data = 0;
  status = hw->phy.ops.read_reg(hw, kMacSpecificControl, &data);
  if (status != GAVRA_SUCCESS) return status;
  uint16_t mode = (uint16_t)((data & kMediaModeMask) >> kMediaModeShift);
  if (mode == kMediaModeSwapCopper || mode == kMediaModeSwapFiber)
    hw->mac.ops.check_for_link = gavra_check_for_link_media_swap;
  return GAVRA_SUCCESS;
}

}  // namespace

int32_t gavra_init_mac_params_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  (void)gavra_detect_media_type_gvni(hw);

  // The media-type detection just above has its status discarded, and it runs before
  // setup_media_link is chosen from phy.media_type below.
  mac->multicast_table_size = kMulticastTableSize;
  // The gvni type gets no unicast table; every other type gets 128 entries.
  mac->unicast_table_size = mac->type == gavra_gvni ? 0 : kUnicastTableSize;
  switch (mac->type) {
    case gavra_gvpo:
    case gavra_gvti:
      mac->receive_address_count = kReceiveAddressesGvpoGvti;
      break;
    case gavra_gvbo:
    case gavra_gvbu:
      mac->receive_address_count = kReceiveAddressesGvboGvbu;
      break;
    default:
      mac->receive_address_count = kReceiveAddressesGvni;
      break;
  }
  // These two tests, like the reset and MDI choices below, rely on the enumeration order of MAC
  // types: they cover gvbo and every type after it, then gvxa and every type after it.
  if (mac->type >= gavra_gvbo) dev->eee_off = false;
  if (mac->type >= gavra_gvxa) dev->smbi_clear_once = true;

  mac->alert_firmware_present = true;
  mac->has_firmware_semaphore = true;
  // Manageability counts as valid when any bit under the FWSM mode mask is set.
  mac->manageability_valid = (gavra_read_reg(hw, GAVRA_FWSM) & GAVRA_FWSM_MODE_MASK) != 0;

  gavra_mac_operations *ops = &mac->ops;
  ops->get_bus_info = gavra_get_bus_info_pcie_generic;
  // gvti and every later type share one reset routine; earlier types use the gvni one.
  ops->reset_hw = mac->type >= gavra_gvti ? gavra_reset_hw_gvti : gavra_reset_hw_gvni;
  ops->init_hw = gavra_init_hw_gvni;
  ops->setup_link = gavra_setup_link_generic;
  ops->setup_media_link = hw->phy.media_type == GAVRA_MEDIA_COPPER ? gavra_setup_copper_link_gvni
                                                                    : gavra_setup_serdes_link_gvni;
  ops->shutdown_serdes = gavra_shutdown_serdes_link_gvni;
  ops->power_up_serdes = gavra_power_up_serdes_link_gvni;
  ops->check_for_link = gavra_check_for_link_gvni;
  ops->read_mac_addr = gavra_read_mac_addr_gvni;
  ops->config_collision_dist = gavra_config_collision_dist_gvni;
  ops->update_mc_addr_list = gavra_update_mc_addr_list_generic;
  if (mac->type == gavra_gvbo || mac->type == gavra_gvbu) {
    ops->write_vfta = gavra_write_vfta_gvbo;
    ops->clear_vfta = gavra_clear_vfta_gvbo;
  } else {
    ops->write_vfta = gavra_write_vfta_generic;
    ops->clear_vfta = gavra_clear_vfta_generic;
  }
  // Types before gvti get no validate_mdi_setting here and keep whatever was installed before.
  if (mac->type >= gavra_gvti) ops->validate_mdi_setting = gavra_validate_mdi_setting_crossover_generic;
  ops->id_led_init = gavra_id_led_init_generic;
  ops->blink_led = gavra_blink_led_generic;
  ops->setup_led = gavra_setup_led_generic;
  ops->cleanup_led = gavra_cleanup_led_generic;
  ops->led_on = gavra_led_on_generic;
  ops->led_off = gavra_led_off_generic;
  ops->clear_hw_cntrs = gavra_clear_hw_cntrs_gvni;
  ops->get_link_up_info = gavra_get_link_up_info_gvni;
  ops->get_thermal_sensor_data = gavra_get_thermal_sensor_data_generic;
  ops->init_thermal_sensor_thresh = gavra_init_thermal_sensor_thresh_generic;
  if (mac->type >= gavra_gvxa) {
    ops->acquire_swfw_sync = gavra_acquire_swfw_sync_gvxa;
    ops->release_swfw_sync = gavra_release_swfw_sync_gvxa;
  } else {
    ops->acquire_swfw_sync = gavra_acquire_swfw_sync_gvni;
    ops->release_swfw_sync = gavra_release_swfw_sync_gvni;
  }

  // gavra_init_phy_params_gvni reads this flag, so it must be set before that call.
  mac->device_id_quirk = IsFpgaDevice(hw->device_id);
  // set_lan_id is called here but not assigned, so it has to be installed before this routine
  // runs.
  ops->set_lan_id(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_phy_params_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  gavra_phy_operations *ops = &phy->ops;
  gavra_family_data_gvni *dev = gavra_gvni_data(hw);
  ops->read_i2c_byte = gavra_read_i2c_byte_generic;
  ops->write_i2c_byte = gavra_write_i2c_byte_generic;
  // For non-copper media only the I2C byte routines are installed. The rest of the PHY table is
  // left as it was and the type is set to none.
  if (phy->media_type != GAVRA_MEDIA_COPPER) {
    phy->type = gavra_phy_none;
    return GAVRA_SUCCESS;
  }
  ops->power_up = gavra_power_up_phy_copper;
  ops->power_down = gavra_power_down_copper_gvni;
  phy->autoneg_mask = kPhyAutonegMaskAll;
  phy->reset_delay_us = kPhyResetDelayUs;
  ops->acquire = gavra_acquire_phy_gvni;
  ops->check_reset_block = gavra_check_reset_block_generic;
  ops->sw_reset = gavra_phy_sw_reset_generic;
  ops->get_cfg_done = gavra_get_cfg_done_gvni;
  ops->release = gavra_release_phy_gvni;

  // The I2C enable bit in CTRL_EXT is set for an SGMII link and cleared otherwise.
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  if (dev->sgmii_link) {
    ops->hw_reset = gavra_phy_hw_reset_sgmii_gvni;
    ctrl_ext |= GAVRA_CTRL_EXT_I2C_ENABLED;
  } else {
    ops->hw_reset = gavra_phy_hw_reset_generic;
    ctrl_ext &= ~GAVRA_CTRL_EXT_I2C_ENABLED;
  }
  // CTRL_EXT is written before the MDICNFG reset that follows, whose status is discarded.
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext);
  (void)gavra_reset_mdicnfg_gvti(hw);

  // The first matching case wins. SGMII without MDIO uses the SGMII routines whatever the MAC
  // type, and the gvti-to-gvbu range depends on the enumeration order.
  if (dev->sgmii_link && !gavra_sgmii_uses_mdio_gvni(hw)) {
    ops->read_reg = gavra_read_phy_reg_sgmii_gvni;
    ops->write_reg = gavra_write_phy_reg_sgmii_gvni;
  } else if (hw->mac.type >= gavra_gvti && hw->mac.type <= gavra_gvbu) {
    ops->read_reg = gavra_read_phy_reg_gvti;
    ops->write_reg = gavra_write_phy_reg_gvti;
  } else if (hw->mac.type == gavra_gvxa || hw->mac.type == gavra_gvye) {
    ops->read_reg = gavra_read_phy_reg_yoqz;
    ops->write_reg = gavra_write_phy_reg_yoqz;
  } else {
    ops->read_reg = gavra_read_phy_reg_yopa;
    ops->write_reg = gavra_write_phy_reg_yopa;
  }

  int32_t status = GAVRA_SUCCESS;
  // In the quirk case no PHY id is read here and find_phy_addr's status is discarded, so status
  // stays GAVRA_SUCCESS.
  if (hw->mac.device_id_quirk) {
    // The FPGA platforms have no firmware to share the PHY with.
    ops->acquire = gavra_null_ops_generic;
    ops->release = gavra_null_phy_generic;
    (void)gavra_find_phy_addr(hw);
  } else {
    status = gavra_get_phy_id_gvni(hw);
  }

  // An id not in kPhys returns GAVRA_ERR_PHY, replacing any status from the id read. When a row is
  // found, that status is kept.
  const PhyRow *row = kPhys;
  while (row->id != 0 && row->id != phy->id) row++;
  if (row->id == 0) return GAVRA_ERR_PHY;
  phy->type = row->type;
  ops->check_polarity = row->check_polarity;
  ops->get_phy_info = row->get_phy_info;
  ops->get_cable_length = row->get_cable_length;
  ops->force_speed_duplex = row->force_speed_duplex;
  if (row->set_d0_lplu_state != nullptr) {
    ops->set_d0_lplu_state = row->set_d0_lplu_state;
    ops->set_d3_lplu_state = row->set_d3_lplu_state;
  }
  // A failed probe overrides the status. A successful probe leaves an earlier id-read error in
  // place.
  if (phy->id == GAVRA_M88_MEDIA_SWAP_PHY) {
    int32_t probe = ProbeMediaSwap(hw);
    if (probe != GAVRA_SUCCESS) status = probe;
  }
  return status;
}

void gavra_power_down_copper_gvni(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // A null check_reset_block skips the power-down entirely. The copper path of
  // gavra_init_phy_params_gvni installs it.
  if (hw->phy.ops.check_reset_block == nullptr) return;
  // The firmware's manageability traffic, or its block on PHY resets, keeps the PHY up.
  if (!gavra_enable_mng_pass_thru(hw) && !hw->phy.ops.check_reset_block(hw)) gavra_power_down_phy_copper(hw);
}
