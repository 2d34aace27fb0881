// Set-up of the chipset LAN family and ownership of its PHY: which routines each MAC type gets,
// the software flag shared with the chipset's firmware and hardware, and the recovery of a PHY
// that was left on SMBus (the LANPHYPC power cycle of the newer generations).
#include "controller/gavra/gavra_oxalan.h"

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The flag is polled once per millisecond, so an acquire waits about 100 ms for the flag to clear
// and then up to about 1 s for it to read back as set.
#define GAVRA_OXALAN_SWFLAG_FREE_POLLS 100u
#define GAVRA_OXALAN_SWFLAG_TAKEN_POLLS 1000u
// Upper bound on identifier reads in gavra_init_phy_params_oxalan, each preceded by a 1 ms pause.
#define GAVRA_OXALAN_PHY_ID_TRIES 100u
// Pause after setting the CTRL_EXT force-SMBus bit before the PHY is probed again.
#define GAVRA_OXALAN_FORCE_SMBUS_WAIT_MS 50u
// LANPHYPC is held low for 10 us. On gavra_sx_dorn the code then polls LPCD up to 21 times at 5
// ms, at most 105 ms, and waits a further 30 ms. Other types wait a fixed 50 ms.
#define GAVRA_OXALAN_LANPHYPC_PULSE_US 10u
#define GAVRA_OXALAN_LANPHYPC_POLLS 21u
#define GAVRA_OXALAN_LANPHYPC_POLL_MS 5u
#define GAVRA_OXALAN_LANPHYPC_SETTLE_MS 30u
#define GAVRA_OXALAN_LANPHYPC_OLDER_MS 50u
// Wait on gavra_sxblan without valid firmware before PHY configuration is ungated again.
#define GAVRA_OXALAN_UNGATE_WAIT_MS 10u
// LAN_INIT_DONE is polled at most 1500 times, 100 us apart, so the wait is about 150 ms.
#define GAVRA_OXALAN_LAN_INIT_POLLS 1500u
#define GAVRA_OXALAN_LAN_INIT_POLL_US 100u
// PCI configuration offset read by the 16-bit configuration call. Only its low four bits are kept
// as revision_id.
#define GAVRA_OXALAN_PCI_REVISION 8u
#define GAVRA_OXALAN_REVISION_MASK 0xFu
// The gigabit-less mask differs from the full one only by bit 0x20. The yoki PHYs get the reduced
// mask.
#define GAVRA_OXALAN_AUTONEG_ALL 0x2Fu
#define GAVRA_OXALAN_AUTONEG_NO_GIGABIT 0x0Fu

// Receive-address count per MAC type, scanned up to the gavra_undefined sentinel row. A type
// without a row leaves receive_address_count as it was.
struct ReceiveAddressCount {
  gavra_mac_type type;
  uint16_t count;
};
const ReceiveAddressCount kReceiveAddresses[] = {
    {gavra_oxalan, 6}, {gavra_oxblan, 7}, {gavra_oxclan, 7}, {gavra_sxalan, 7},
    {gavra_sxblan, 5}, {gavra_sx_dorn, 12}, {gavra_undefined, 0},
};

// Depends on the order of gavra_mac_type: every type at or past gavra_sxalan takes the newer PHY
// set-up, MDIO accessors and LED routines.
bool Newer(gavra_hw *hw) { return hw->mac.type >= gavra_sxalan; }

// Reads the identifier registers with the PHY held; 0 when either does not answer.
uint32_t ReadIdLocked(gavra_hw *hw, uint16_t *low) {
  uint16_t high = 0;
  // An all-ones word counts as no answer, just like a failed read.
  if (hw->phy.ops.read_reg_locked(hw, GAVRA_OXALAN_PHY_ID1, &high) != GAVRA_SUCCESS ||
      high == GAVRA_OXALAN_PHY_UNREADABLE)
    return 0;
  if (hw->phy.ops.read_reg_locked(hw, GAVRA_OXALAN_PHY_ID2, low) != GAVRA_SUCCESS ||
      *low == GAVRA_OXALAN_PHY_UNREADABLE)
    return 0;
  // The low four bits of ID2 are the revision, so they are masked out of the identifier. For
  // example, high 0x0141 and low 0x0CB2 give 0x01410CB0.
  return (uint32_t)high << 16 | (*low & GAVRA_OXALAN_PHY_ID_MASK);
}

// The identifier read again at slow MDIO speed, with the PHY given back meanwhile since the
// unlocked accessors take it themselves.
bool ReadIdSlowly(gavra_hw *hw) {
  hw->phy.ops.release(hw);
  int32_t status = gavra_set_mdio_slow_mode_yoxi(hw);
  if (status == GAVRA_SUCCESS) status = gavra_get_phy_id(hw);
  // The flag is taken again whatever the status, so the caller still holds it on return, as it did
  // on entry.
  hw->phy.ops.acquire(hw);
  return status == GAVRA_SUCCESS;
}

}  // namespace

// Only the three parameter hooks are installed here. All other MAC and PHY operations are filled
// in when those hooks run.
void gavra_init_function_pointers_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_oxalan;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_oxalan;
  hw->phy.ops.init_phy_params = Newer(hw) ? gavra_init_phy_params_sxalan : gavra_init_phy_params_oxalan;
}

int32_t gavra_init_mac_params_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  hw->phy.media_type = GAVRA_MEDIA_COPPER;
  mac->multicast_table_size = 32;
  // No break follows a match, but each type has at most one row, so the last match is the only
  // match.
  for (const ReceiveAddressCount *row = kReceiveAddresses; row->type != gavra_undefined; ++row)
    if (row->type == mac->type) mac->receive_address_count = row->count;
  mac->alert_firmware_present = true;
  mac->has_firmware_semaphore = true;
  mac->adaptive_ifs = true;
  mac->manageability_valid = false;
  // Only the newer types record revision_id from configuration space.
  if (Newer(hw)) {
    uint16_t revision = 0;
    gavra_read_pci_cfg(hw, GAVRA_OXALAN_PCI_REVISION, &revision);
    hw->revision_id = (uint8_t)(revision & GAVRA_OXALAN_REVISION_MASK);
  }
  if (hw->device_id == 0xF0FC || hw->device_id == 0xF0FD) mac->device_id_quirk = true;

  gavra_mac_operations *ops = &mac->ops;
  ops->get_bus_info = gavra_get_bus_info_oxalan;
  ops->set_lan_id = gavra_set_lan_id_zero;
  ops->reset_hw = gavra_reset_hw_oxalan;
  ops->init_hw = gavra_init_hw_oxalan;
  ops->setup_link = gavra_setup_link_oxalan;
  // Among the copper link routines, only gavra_sx_dorn gets its own set-up.
  ops->setup_media_link =
      mac->type == gavra_sx_dorn ? gavra_setup_copper_link_sx_dorn : gavra_setup_copper_link_oxalan;
  ops->check_for_link = gavra_check_for_copper_link_oxalan;
  ops->get_link_up_info = gavra_get_link_up_info_oxalan;
  // Relies on the enum order: gavra_sxblan and every later type use the family's own multicast
  // update.
  ops->update_mc_addr_list =
      mac->type >= gavra_sxblan ? gavra_update_mc_addr_list_sxblan : gavra_update_mc_addr_list_generic;
  ops->clear_hw_cntrs = gavra_clear_hw_cntrs_oxalan;
  // The newer branch installs no blink_led, so that operation keeps whatever value it had before.
  if (Newer(hw)) {
    ops->check_mng_mode = gavra_check_mng_mode_sxalan;
    ops->id_led_init = gavra_id_led_init_sxalan;
    ops->setup_led = gavra_setup_led_sxalan;
    ops->cleanup_led = gavra_cleanup_led_sxalan;
    ops->led_on = gavra_led_on_sxalan;
    ops->led_off = gavra_led_off_sxalan;
  } else {
    ops->check_mng_mode = gavra_check_mng_mode_oxalan;
    ops->id_led_init = gavra_id_led_init_generic;
    ops->blink_led = gavra_blink_led_generic;
    ops->setup_led = gavra_setup_led_generic;
    ops->cleanup_led = gavra_cleanup_led_oxalan;
    ops->led_on = gavra_led_on_oxalan;
    ops->led_off = gavra_led_off_oxalan;
  }
  // rar_set is replaced only for gavra_sxblan and gavra_sx_dorn. gavra_sx_dorn also gets the OBFF
  // timer.
  if (mac->type == gavra_sxblan) ops->rar_set = gavra_rar_set_sxblan;
  if (mac->type == gavra_sx_dorn) {
    ops->rar_set = gavra_rar_set_sx_dorn;
    ops->set_obff_timer = gavra_set_obff_timer_sx_dorn;
  }
  // gavra_family_oxalan gives the family-specific data block. Only the gavra_oxalan type turns on
  // the lock-loss workaround.
  if (mac->type == gavra_oxalan) gavra_family_oxalan(hw)->lock_loss_workaround = true;
  return GAVRA_SUCCESS;
}

// Finds the PHY address with the yopa accessors first and falls back to the yoru accessors. It
// then reads the identifier until it maps to a known type and picks the PHY routines by exact
// identifier. An identifier outside the four listed groups fails with GAVRA_ERR_PHY, even if it
// mapped to a known type.
int32_t gavra_init_phy_params_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  phy->ops.acquire = gavra_acquire_swflag_oxalan;
  phy->ops.release = gavra_release_swflag_oxalan;
  phy->ops.check_reset_block = gavra_check_reset_block_oxalan;
  phy->ops.get_cfg_done = gavra_get_cfg_done_oxalan;
  phy->ops.hw_reset = gavra_phy_hw_reset_oxalan;
  phy->ops.set_d0_lplu_state = gavra_set_d0_lplu_state_oxalan;
  phy->ops.set_d3_lplu_state = gavra_set_d3_lplu_state_oxalan;
  phy->ops.get_cable_length = gavra_get_cable_length_yopa_2;
  phy->ops.read_reg = gavra_read_phy_reg_yopa;
  phy->ops.write_reg = gavra_write_phy_reg_yopa;
  phy->ops.power_up = gavra_power_up_phy_copper;
  phy->ops.power_down = gavra_power_down_phy_oxalan;

  // The address search uses whichever read_reg/write_reg pair is installed, which is why the pair
  // is swapped before the second search.
  int32_t status = gavra_find_phy_addr(hw);
  if (status != GAVRA_SUCCESS) {
    phy->ops.read_reg = gavra_read_phy_reg_yoru;
    phy->ops.write_reg = gavra_write_phy_reg_yoru;
    status = gavra_find_phy_addr(hw);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Cannot determine PHY addr. Erroring out\n", __func__);
      return status;
    }
  }
  // The identifier is cleared so that a value left from an earlier pass cannot end the loop. Any
  // failed read returns at once with that status.
  phy->id = 0;
  for (uint32_t tries = 0;
       gavra_get_phy_type_from_id(phy->id) == gavra_phy_undefined && tries < GAVRA_OXALAN_PHY_ID_TRIES; ++tries) {
    AdlOsDelayMilliseconds(1);
    status = gavra_get_phy_id(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  switch (phy->id) {
    case 0x1378E0:
    case 0x2A80310:
    case 0x2A80320:
    case 0x2A80330:
      phy->type = gavra_phy_yoki;
      phy->autoneg_mask = GAVRA_OXALAN_AUTONEG_NO_GIGABIT;
      phy->ops.get_phy_info = gavra_get_phy_info_yoki;
      phy->ops.check_polarity = gavra_check_polarity_yoki;
      phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_yoki;
      break;
    case 0x1410CB0:
      phy->type = gavra_phy_yoru;
      phy->autoneg_mask = GAVRA_OXALAN_AUTONEG_ALL;
      // The yoru PHY always gets the yoru accessors, whichever pair found its address.
      phy->ops.read_reg = gavra_read_phy_reg_yoru;
      phy->ops.write_reg = gavra_write_phy_reg_yoru;
      phy->ops.sw_reset = gavra_phy_sw_reset_generic;
      phy->ops.get_phy_info = gavra_get_phy_info_m88;
      phy->ops.check_polarity = gavra_check_polarity_m88;
      phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_m88;
      break;
    case 0x2A80390:
      phy->type = gavra_phy_yopa_3;
      phy->autoneg_mask = GAVRA_OXALAN_AUTONEG_ALL;
      // Only yopa_3 gets locked accessors on the older types. The others keep whatever
      // read_reg_locked and write_reg_locked they had.
      phy->ops.read_reg_locked = gavra_read_phy_reg_locked_yopa;
      phy->ops.write_reg_locked = gavra_write_phy_reg_locked_yopa;
      phy->ops.get_phy_info = gavra_get_phy_info_yopa;
      phy->ops.check_polarity = gavra_check_polarity_yopa;
      phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_yopa;
      break;
    default:
      return GAVRA_ERR_PHY;
  }
  return GAVRA_SUCCESS;
}

// The yoxi accessors, including the locked forms, are installed before
// gavra_init_phy_workarounds_sxalan runs, because the access check reads the identifier through
// read_reg_locked. That check may already fill phy->id. Otherwise gavra_sxalan tries a
// normal-speed read first and drops to slow MDIO only on 0 or GAVRA_OXALAN_PHY_ID_NONE, while
// later types go straight to slow mode.
int32_t gavra_init_phy_params_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_phy_info *phy = &hw->phy;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  phy->ops.acquire = gavra_acquire_swflag_oxalan;
  phy->ops.release = gavra_release_swflag_oxalan;
  phy->ops.check_reset_block = gavra_check_reset_block_oxalan;
  phy->ops.get_cfg_done = gavra_get_cfg_done_oxalan;
  phy->ops.hw_reset = gavra_phy_hw_reset_oxalan;
  phy->ops.power_down = gavra_power_down_phy_oxalan;
  phy->ops.set_page = gavra_set_page_yopa;
  phy->ops.read_reg = gavra_read_phy_reg_yoxi;
  phy->ops.read_reg_locked = gavra_read_phy_reg_locked_yoxi;
  phy->ops.read_reg_page = gavra_read_phy_reg_page_yoxi;
  phy->ops.write_reg = gavra_write_phy_reg_yoxi;
  phy->ops.write_reg_locked = gavra_write_phy_reg_locked_yoxi;
  phy->ops.write_reg_page = gavra_write_phy_reg_page_yoxi;
  phy->ops.set_d0_lplu_state = gavra_set_lplu_state_sxalan;
  phy->ops.set_d3_lplu_state = gavra_set_lplu_state_sxalan;
  phy->ops.power_up = gavra_power_up_phy_copper;
  phy->autoneg_mask = GAVRA_OXALAN_AUTONEG_ALL;
  phy->id = 0;

  int32_t status = gavra_init_phy_workarounds_sxalan(hw);
  if (status != GAVRA_SUCCESS) return status;
  if (phy->id == 0) {
    if (hw->mac.type == gavra_sxalan) {
      status = gavra_get_phy_id(hw);
      if (status != GAVRA_SUCCESS) return status;
      if (phy->id == 0 || phy->id == GAVRA_OXALAN_PHY_ID_NONE) {
        status = gavra_set_mdio_slow_mode_yoxi(hw);
        if (status == GAVRA_SUCCESS) status = gavra_get_phy_id(hw);
      }
    } else {
      status = gavra_set_mdio_slow_mode_yoxi(hw);
      if (status == GAVRA_SUCCESS) status = gavra_get_phy_id(hw);
    }
    if (status != GAVRA_SUCCESS) return status;
  }
  // The type is derived from the identifier. Only the gvra and gvqu/gvse/gvzi types are accepted;
  // any other type returns GAVRA_ERR_PHY.
  phy->type = gavra_get_phy_type_from_id(phy->id);
  switch (phy->type) {
    case gavra_phy_gvra:
      phy->ops.check_polarity = gavra_check_polarity_m88;
      phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_m88;
      phy->ops.get_cable_length = gavra_get_cable_length_m88;
      phy->ops.get_phy_info = gavra_get_phy_info_m88;
      break;
    case gavra_phy_gvqu:
    case gavra_phy_gvse:
    case gavra_phy_gvzi:
      phy->ops.check_polarity = gavra_check_polarity_gvqu;
      phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_gvqu;
      phy->ops.get_cable_length = gavra_get_cable_length_gvqu;
      phy->ops.get_phy_info = gavra_get_phy_info_gvqu;
      phy->ops.sw_reset = gavra_phy_sw_reset_generic;
      break;
    default:
      return GAVRA_ERR_PHY;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_init_phy_workarounds_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // FWSM is sampled before anything changes. Its FW_VALID bit later decides both whether
  // gavra_sxalan may toggle LANPHYPC and whether gavra_sxblan ungates.
  uint32_t fwsm = gavra_read_reg(hw, GAVRA_OXALAN_FWSM);
  gavra_gate_hw_phy_config_oxalan(hw, true);
  int32_t status = hw->phy.ops.acquire(hw);
  // If the flag cannot be taken, no probing or reset happens and the error is returned. The
  // gavra_sxblan ungating below still runs.
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to initialize PHY flow\n", __func__);
  } else {
    gavra_mac_type type = hw->mac.type;
    bool accessible = false;
    if (type == gavra_sx_dorn) {
      accessible = gavra_check_phy_access_sxalan(hw);
      if (!accessible) {
        gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) | GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS);
        AdlOsDelayMilliseconds(GAVRA_OXALAN_FORCE_SMBUS_WAIT_MS);
      }
    }
    // For gavra_sx_dorn this is the second probe, made after forcing SMBus and waiting 50 ms.
    // gavra_sxblan gets its only probe here.
    if (!accessible && (type == gavra_sx_dorn || type == gavra_sxblan)) accessible = gavra_check_phy_access_sxalan(hw);
    // The power cycle applies to gavra_sxalan through gavra_sx_dorn while the PHY is still
    // unreachable. gavra_sxalan is spared it when the firmware is valid. A blocked PHY reset turns
    // the case into GAVRA_ERR_PHY.
    if (!accessible && type >= gavra_sxalan && type <= gavra_sx_dorn &&
        !(type == gavra_sxalan && (fwsm & GAVRA_OXALAN_FWSM_FW_VALID))) {
      if (hw->phy.ops.check_reset_block(hw) != GAVRA_SUCCESS) {
        AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Required LANPHYPC toggle blocked by QX\n", __func__);
        status = GAVRA_ERR_PHY;
      } else {
        gavra_toggle_lanphypc_sx_dorn(hw);
        if (type == gavra_sx_dorn) {
          // After the toggle, gavra_sx_dorn probes once, then clears the MAC's force-SMBus bit and
          // probes a last time. Only that last failure is an error.
          if (!gavra_check_phy_access_sxalan(hw)) {
            gavra_write_reg(hw, GAVRA_CTRL_EXT,
                            gavra_read_reg(hw, GAVRA_CTRL_EXT) & ~GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS);
            if (!gavra_check_phy_access_sxalan(hw)) status = GAVRA_ERR_PHY;
          }
        }
      }
    }
    hw->phy.ops.release(hw);
    // The generic hardware reset runs after the flag is released, and only when every step so far
    // succeeded.
    if (status == GAVRA_SUCCESS) status = gavra_phy_hw_reset_generic(hw);
  }
  if (hw->mac.type == gavra_sxblan && !(fwsm & GAVRA_OXALAN_FWSM_FW_VALID)) {
    AdlOsDelayMilliseconds(GAVRA_OXALAN_UNGATE_WAIT_MS);
    gavra_gate_hw_phy_config_oxalan(hw, false);
  }
  return status;
}

bool gavra_check_phy_access_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t id = 0;
  uint16_t low = 0;
  // At most two locked reads. ReadIdLocked returns 0 for any failed or all-ones read, so 0 means
  // no answer.
  for (uint32_t tries = 0; tries < 2 && id == 0; ++tries) id = ReadIdLocked(hw, &low);
  // With no stored identifier, a good read is stored together with its revision. With a stored
  // one, any mismatch, including no answer, triggers the slow-mode reread.
  if (hw->phy.id == 0) {
    if (id != 0) {
      hw->phy.id = id;
      hw->phy.revision = low & GAVRA_OXALAN_PHY_ID_REVISION_MASK;
    } else if (!ReadIdSlowly(hw)) {
      return false;
    }
  } else if (hw->phy.id != id) {
    if (!ReadIdSlowly(hw)) return false;
  }
  if (hw->mac.type != gavra_sx_dorn) return true;
  uint16_t smb = 0;
  // If the PHY-side read fails, the PHY's force-SMBus bit is left alone. The MAC-side bit is
  // cleared either way, and the function still reports access.
  if (hw->phy.ops.read_reg_locked(hw, GAVRA_OXALAN_CV_SMB_CTRL, &smb) == GAVRA_SUCCESS)
    hw->phy.ops.write_reg_locked(hw, GAVRA_OXALAN_CV_SMB_CTRL, (uint16_t)(smb & ~GAVRA_OXALAN_CV_SMB_CTRL_FORCE_SMBUS));
  gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) & ~GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS);
  return true;
}

void gavra_toggle_lanphypc_sx_dorn(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The PHY configuration counter field is replaced. For example, a register holding 0x0C001234
  // becomes 0x08001234.
  uint32_t fext = gavra_read_reg(hw, GAVRA_OXALAN_FEXTNVM3);
  fext = (fext & ~GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_MASK) | GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_50MS;
  gavra_write_reg(hw, GAVRA_OXALAN_FEXTNVM3, fext);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // Setting the override with the value bit clear drives LANPHYPC low. Each write is flushed so
  // the 10 us pulse is timed from when the device sees it.
  ctrl = (ctrl | GAVRA_OXALAN_CTRL_LANPHYPC_OVERRIDE) & ~GAVRA_OXALAN_CTRL_LANPHYPC_VALUE;
  gavra_write_reg(hw, GAVRA_CTRL, ctrl);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(GAVRA_OXALAN_LANPHYPC_PULSE_US);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~GAVRA_OXALAN_CTRL_LANPHYPC_OVERRIDE);
  gavra_write_flush(hw);
  if (hw->mac.type == gavra_sx_dorn) {
    for (uint32_t i = 0; i < GAVRA_OXALAN_LANPHYPC_POLLS; ++i) {
      AdlOsDelayMilliseconds(GAVRA_OXALAN_LANPHYPC_POLL_MS);
      // The loop stops early once CTRL_EXT reports LPCD. The 30 ms settle follows whether or not
      // it was seen.
      if (gavra_read_reg(hw, GAVRA_CTRL_EXT) & GAVRA_OXALAN_CTRL_EXT_LPCD) break;
    }
    AdlOsDelayMilliseconds(GAVRA_OXALAN_LANPHYPC_SETTLE_MS);
  } else {
    AdlOsDelayMilliseconds(GAVRA_OXALAN_LANPHYPC_OLDER_MS);
  }
}

int32_t gavra_acquire_swflag_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex acquire, we ignore");
  uint32_t extcnf = 0;
  bool free = false;
  // If the flag never reads clear within the poll limit, the function gives up without writing to
  // EXTCNF_CTRL.
  for (uint32_t i = 0; i < GAVRA_OXALAN_SWFLAG_FREE_POLLS; ++i) {
    extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
    if (!(extcnf & GAVRA_EXTCNF_CTRL_SWFLAG)) {
      free = true;
      break;
    }
    AdlOsDelayMilliseconds(1);
  }
  if (!free) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: SW has already locked the resource.\n", __func__);
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
    return GAVRA_ERR_CONFIG;
  }
  // The last value read is written back with only the flag added, so other EXTCNF_CTRL bits are
  // kept.
  gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf | GAVRA_EXTCNF_CTRL_SWFLAG);
  // Setting the bit does not grant ownership. The flag must read back as set within the poll limit
  // before the PHY counts as held.
  for (uint32_t i = 0; i < GAVRA_OXALAN_SWFLAG_TAKEN_POLLS; ++i) {
    extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
    if (extcnf & GAVRA_EXTCNF_CTRL_SWFLAG) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(1);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE,
                "%s: Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x EXTCNF_CTRL=0x%8.8x)\n", __func__,
                (unsigned)gavra_read_reg(hw, GAVRA_OXALAN_FWSM), (unsigned)extcnf);
  // On timeout, the request is withdrawn by clearing the flag from the last value read, leaving
  // the other bits as read.
  gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf & ~GAVRA_EXTCNF_CTRL_SWFLAG);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
  return GAVRA_ERR_CONFIG;
}

// Clears the flag only if it still reads as set. There is no status to return, so an already-clear
// flag is only logged.
void gavra_release_swflag_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t extcnf = gavra_read_reg(hw, GAVRA_EXTCNF_CTRL);
  if (extcnf & GAVRA_EXTCNF_CTRL_SWFLAG)
    gavra_write_reg(hw, GAVRA_EXTCNF_CTRL, extcnf & ~GAVRA_EXTCNF_CTRL_SWFLAG);
  else
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Semaphore unexpectedly released by sw/fw/hw\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
}

// Manageability requires FW_VALID plus a mode field equal to 2. For example, FWSM 0x8004 gives
// mode (0x4 >> 1) = 2 and returns true, while 0x8006 gives mode 3 and returns false.
bool gavra_check_mng_mode_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t fwsm = gavra_read_reg(hw, GAVRA_OXALAN_FWSM);
  return (fwsm & GAVRA_OXALAN_FWSM_FW_VALID) &&
         ((fwsm & GAVRA_OXALAN_FWSM_MODE_MASK) >> GAVRA_OXALAN_FWSM_MODE_SHIFT) == GAVRA_OXALAN_FWSM_MODE_IAMT;
}

// Tests a single mode bit instead of the whole field, so 0x8006 counts as managed here, unlike in
// the older check.
bool gavra_check_mng_mode_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t fwsm = gavra_read_reg(hw, GAVRA_OXALAN_FWSM);
  return (fwsm & GAVRA_OXALAN_FWSM_FW_VALID) && (fwsm & GAVRA_OXALAN_FWSM_MODE_SXALAN);
}

int32_t gavra_check_reset_block_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // reset_disable overrides the register. Otherwise a set RSPCIPHY bit means the reset is allowed,
  // and a clear bit means it is blocked.
  if (hw->phy.reset_disable) return GAVRA_BLK_PHY_RESET;
  return (gavra_read_reg(hw, GAVRA_OXALAN_FWSM) & GAVRA_OXALAN_FWSM_RSPCIPHY) ? GAVRA_SUCCESS : GAVRA_BLK_PHY_RESET;
}

int32_t gavra_get_bus_info_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_get_bus_info_pcie_generic(hw);
  // An unknown width is reported as 1. The generic routine's status is passed through unchanged.
  if (hw->bus.width == GAVRA_BUS_WIDTH_UNKNOWN) hw->bus.width = 1;
  return status;
}

int32_t gavra_get_cfg_done_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_get_cfg_done_generic(hw);
  // Only gavra_oxalan and gavra_oxblan wait for auto-read done. The later types wait for
  // LAN_INIT_DONE instead.
  bool older = hw->mac.type == gavra_oxalan || hw->mac.type == gavra_oxblan;
  if (older) {
    if (gavra_get_auto_rd_done_generic(hw) != GAVRA_SUCCESS)
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Auto Read Done did not complete\n", __func__);
  } else {
    gavra_lan_init_done_oxalan(hw);
  }
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  // A missing PHYRA is only logged. When it is present, the bit is cleared by writing STATUS back
  // without it.
  if (!(status & GAVRA_OXALAN_STATUS_PHYRA))
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PHY Reset Asserted not set - needs delay\n", __func__);
  else
    gavra_write_reg(hw, GAVRA_STATUS, status & ~GAVRA_OXALAN_STATUS_PHYRA);
  if (older) {
    // On the older types, the yopa_3 init script runs only when EECD shows no NVM. The newer types
    // instead require a valid flash bank, or they fail with GAVRA_ERR_CONFIG.
    if (!(gavra_read_reg(hw, GAVRA_EECD) & GAVRA_OXALAN_EECD_PRESENT) && hw->phy.type == gavra_phy_yopa_3)
      gavra_phy_init_script_yopa3(hw);
  } else {
    uint32_t bank = 0;
    if (gavra_valid_nvm_bank_detect_oxalan(hw, &bank) != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: EEPROM not present\n", __func__);
      return GAVRA_ERR_CONFIG;
    }
  }
  return GAVRA_SUCCESS;
}

void gavra_lan_init_done_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t status = 0;
  bool done = false;
  // The 100 us delay follows every read, including the one that saw the bit.
  for (uint32_t i = 0; i < GAVRA_OXALAN_LAN_INIT_POLLS && !done; ++i) {
    status = gavra_read_reg(hw, GAVRA_STATUS);
    done = (status & GAVRA_OXALAN_STATUS_LAN_INIT_DONE) != 0;
    AdlOsDelayMicroseconds(GAVRA_OXALAN_LAN_INIT_POLL_US);
  }
  if (!done) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: LAN_INIT_DONE not set, increase timeout\n", __func__);
  // STATUS is read fresh and the bit is cleared whether or not it was seen within the limit.
  status = gavra_read_reg(hw, GAVRA_STATUS);
  gavra_write_reg(hw, GAVRA_STATUS, status & ~GAVRA_OXALAN_STATUS_LAN_INIT_DONE);
}

void gavra_power_down_phy_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The PHY keeps power while the firmware manages the port or a PHY reset is blocked.
  if (hw->mac.ops.check_mng_mode(hw) || hw->phy.ops.check_reset_block(hw) != GAVRA_SUCCESS) return;
  gavra_power_down_phy_copper(hw);
}
