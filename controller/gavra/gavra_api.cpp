/*
 * Chooses the operations a gavra_hw uses and forwards API calls to them. gavra_setup_init_funcs
 * maps hw->device_id to a MAC type through the device table, installs the generic MAC, PHY, NVM
 * and mailbox operations, lets the family routine from the family table fill its own slots, and
 * can then run the four parameter initialisers. Most wrappers below read one slot of hw->mac.ops,
 * hw->phy.ops or hw->nvm.ops and give a fixed answer when it is empty, while the last group calls
 * generic routines directly. gavra_setup_init_funcs must run before the slot-based wrappers for
 * their answers to come from the device's own operations.
 */
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvam.h"
#include "controller/gavra/gavra_gvbe.h"
#include "controller/gavra/gavra_gvci.h"
#include "controller/gavra/gavra_gvdo.h"

#include "controller/gavra/gavra_gvjo.h"
#include "controller/gavra/gavra_gvwulan.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_manage.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_gvxa.h"
#include "controller/gavra/gavra_vf.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy.h"
#include "controller/gavra/gavra_phy_access.h"
#include "src/adldebug.h"

// Searched front to back by gavra_set_mac_type, so for a repeated id the first row would win, and
// several ids share one type; for example 0x10F5 gives gavra_oxblan, which the family table sends
// to gavra_init_function_pointers_oxalan. The last row is the end marker: the search stops on its
// gavra_undefined type before comparing its id, so a device id of 0 finds no row.
const gavra_device_id_row gavra_device_id_table[] = {
    {0x1000, gavra_gvci},
    {0x1001, gavra_gvdo},
    {0x1004, gavra_gvdo},
    {0x1008, gavra_gveu},
    {0x1009, gavra_gveu},
    {0x100C, gavra_gveu},
    {0x100D, gavra_gveu},
    {0x100E, gavra_gvam},
    {0x1015, gavra_gvam},
    {0x1016, gavra_gvam},
    {0x1017, gavra_gvam},
    {0x101E, gavra_gvam},
    {0x100F, gavra_gvfa},
    {0x1011, gavra_gvfa},
    {0x1026, gavra_gvfa_b},
    {0x1027, gavra_gvfa_b},
    {0x1028, gavra_gvfa_b},
    {0x1010, gavra_gvge},
    {0x1012, gavra_gvge},
    {0x101D, gavra_gvge},
    {0x1079, gavra_gvge_b},
    {0x107A, gavra_gvge_b},
    {0x107B, gavra_gvge_b},
    {0x108A, gavra_gvge_b},
    {0x1099, gavra_gvge_b},
    {0x109B, gavra_gvge_b},
    {0x10B5, gavra_gvge_b},
    {0x1013, gavra_gvbe},
    {0x1014, gavra_gvbe},
    {0x1018, gavra_gvbe},
    {0x1076, gavra_gvbe_b},
    {0x1077, gavra_gvbe_b},
    {0x1078, gavra_gvbe_b},
    {0x107C, gavra_gvbe_b},
    {0x1019, gavra_gvhi},
    {0x101A, gavra_gvhi},
    {0x1075, gavra_gvhi_b},
    {0x105E, gavra_gvjo},
    {0x105F, gavra_gvjo},
    {0x1060, gavra_gvjo},
    {0x10A0, gavra_gvjo},
    {0x10A1, gavra_gvjo},
    {0x10A4, gavra_gvjo},
    {0x10A5, gavra_gvjo},
    {0x10BC, gavra_gvjo},
    {0x10C1, gavra_gvjo},
    {0x10D5, gavra_gvjo},
    {0x10D9, gavra_gvjo},
    {0x10DA, gavra_gvjo},
    {0x107D, gavra_gvjo_b},
    {0x107E, gavra_gvjo_b},
    {0x107F, gavra_gvjo_b},
    {0x10B9, gavra_gvjo_b},
    {0x108B, gavra_gvla},
    {0x108C, gavra_gvla},
    {0x109A, gavra_gvla},
    {0x10D3, gavra_gvme},
    {0x10F6, gavra_gvme},
    {0xF0F3, gavra_gvme},
    {0x150C, gavra_gvvo},
    {0x1096, gavra_gvwulan},
    {0x1098, gavra_gvwulan},
    {0x10BA, gavra_gvwulan},
    {0x10BB, gavra_gvwulan},
    {0x1049, gavra_oxalan},
    {0x104A, gavra_oxalan},
    {0x104B, gavra_oxalan},
    {0x104C, gavra_oxalan},
    {0x104D, gavra_oxalan},
    {0x10C4, gavra_oxalan},
    {0x10C5, gavra_oxalan},
    {0x1501, gavra_oxalan},
    {0x10BD, gavra_oxblan},
    {0x10BF, gavra_oxblan},
    {0x10C0, gavra_oxblan},
    {0x10C2, gavra_oxblan},
    {0x10C3, gavra_oxblan},
    {0x10CB, gavra_oxblan},
    {0x10CC, gavra_oxblan},
    {0x10CD, gavra_oxblan},
    {0x10CE, gavra_oxblan},
    {0x10E5, gavra_oxblan},
    {0x10F5, gavra_oxblan},
    {0x294C, gavra_oxblan},
    {0x10DE, gavra_oxclan},
    {0x10DF, gavra_oxclan},
    {0x1525, gavra_oxclan},
    {0xF0FC, gavra_oxclan},
    {0xF0FD, gavra_oxclan},
    {0xF0FE, gavra_oxclan},
    {0x10EA, gavra_sxalan},
    {0x10EB, gavra_sxalan},
    {0x10EF, gavra_sxalan},
    {0x10F0, gavra_sxalan},
    {0x1506, gavra_sxalan},
    {0x1519, gavra_sxalan},
    {0x1502, gavra_sxblan},
    {0x1503, gavra_sxblan},
    {0x153A, gavra_sx_dorn},
    {0x153B, gavra_sx_dorn},
    {0x1559, gavra_sx_dorn},
    {0x155A, gavra_sx_dorn},
    {0x10A7, gavra_gvni},
    {0x10A9, gavra_gvni},
    {0x10AA, gavra_gvni},
    {0x10AC, gavra_gvni},
    {0x10D6, gavra_gvni},
    {0x10E2, gavra_gvni},
    {0xF0E0, gavra_gvni},
    {0x10C9, gavra_gvpo},
    {0x10E6, gavra_gvpo},
    {0x10E7, gavra_gvpo},
    {0x10E8, gavra_gvpo},
    {0x150A, gavra_gvpo},
    {0x150D, gavra_gvpo},
    {0x1518, gavra_gvpo},
    {0x1526, gavra_gvpo},
    {0xF0E1, gavra_gvpo},
    {0x0436, gavra_gvti},
    {0x0438, gavra_gvti},
    {0x043A, gavra_gvti},
    {0x043C, gavra_gvti},
    {0x0440, gavra_gvti},
    {0x1509, gavra_gvti},
    {0x150E, gavra_gvti},
    {0x150F, gavra_gvti},
    {0x1510, gavra_gvti},
    {0x1511, gavra_gvti},
    {0x1516, gavra_gvti},
    {0x1527, gavra_gvti},
    {0xF0E2, gavra_gvti},
    {0x151F, gavra_gvbo},
    {0x1521, gavra_gvbo},
    {0x1522, gavra_gvbo},
    {0x1523, gavra_gvbo},
    {0x1524, gavra_gvbo},
    {0x1546, gavra_gvbo},
    {0xF0F8, gavra_gvbo},
    {0xF0F9, gavra_gvbo},
    {0x1F40, gavra_gvbu},
    {0x1F41, gavra_gvbu},
    {0x1F43, gavra_gvbu},
    {0x1F45, gavra_gvbu},
    {0x1531, gavra_gvxa},
    {0x1533, gavra_gvxa},
    {0x1534, gavra_gvxa},
    {0x1535, gavra_gvxa},
    {0x1536, gavra_gvxa},
    {0x1537, gavra_gvxa},
    {0x1538, gavra_gvxa},
    {0x157B, gavra_gvxa},
    {0x157C, gavra_gvxa},
    {0xF0F0, gavra_gvxa},
    {0x1532, gavra_gvye},
    {0x1539, gavra_gvye},
    {0xF0F1, gavra_gvye},
    {0x10CA, gavra_vf},
    {0x152D, gavra_vf},
    {0x1520, gavra_vf_gvbo},
    {0x152F, gavra_vf_gvbo},
    {0, gavra_undefined},
};

// Looked up by MAC type in the same front-to-back way; many types share one routine, such as
// gavra_gveu using the gvdo routine and all six ox and sx types using the oxalan one. The closing
// gavra_undefined row ends the search, so its null routine is never called.
const gavra_family_row gavra_family_table[] = {
    {gavra_gvci, gavra_init_function_pointers_gvci},
    {gavra_gvdo, gavra_init_function_pointers_gvdo},
    {gavra_gveu, gavra_init_function_pointers_gvdo},
    {gavra_gvam, gavra_init_function_pointers_gvam},
    {gavra_gvfa, gavra_init_function_pointers_gvam},
    {gavra_gvfa_b, gavra_init_function_pointers_gvam},
    {gavra_gvge, gavra_init_function_pointers_gvam},
    {gavra_gvge_b, gavra_init_function_pointers_gvam},
    {gavra_gvbe, gavra_init_function_pointers_gvbe},
    {gavra_gvbe_b, gavra_init_function_pointers_gvbe},
    {gavra_gvhi, gavra_init_function_pointers_gvbe},
    {gavra_gvhi_b, gavra_init_function_pointers_gvbe},
    {gavra_gvjo, gavra_init_function_pointers_gvjo},
    {gavra_gvjo_b, gavra_init_function_pointers_gvjo},
    {gavra_gvla, gavra_init_function_pointers_gvjo},
    {gavra_gvme, gavra_init_function_pointers_gvjo},
    {gavra_gvvo, gavra_init_function_pointers_gvjo},
    {gavra_gvwulan, gavra_init_function_pointers_gvwulan},
    {gavra_oxalan, gavra_init_function_pointers_oxalan},
    {gavra_oxblan, gavra_init_function_pointers_oxalan},
    {gavra_oxclan, gavra_init_function_pointers_oxalan},
    {gavra_sxalan, gavra_init_function_pointers_oxalan},
    {gavra_sxblan, gavra_init_function_pointers_oxalan},
    {gavra_sx_dorn, gavra_init_function_pointers_oxalan},
    {gavra_gvni, gavra_init_function_pointers_gvni},
    {gavra_gvpo, gavra_init_function_pointers_gvni},
    {gavra_gvti, gavra_init_function_pointers_gvni},
    {gavra_gvbo, gavra_init_function_pointers_gvni},
    {gavra_gvbu, gavra_init_function_pointers_gvni},
    {gavra_gvxa, gavra_init_function_pointers_gvxa},
    {gavra_gvye, gavra_init_function_pointers_gvxa},
    {gavra_vf, gavra_init_function_pointers_vf},
    {gavra_vf_gvbo, gavra_init_function_pointers_vf},
    {gavra_undefined, nullptr},
};

// Writes hw->mac.type only on a match; an unknown id leaves the type as it was and returns
// GAVRA_ERR_MAC_INIT, which gavra_setup_init_funcs passes straight back.
int32_t gavra_set_mac_type(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  for (const gavra_device_id_row *row = gavra_device_id_table; row->mac_type != gavra_undefined; ++row) {
    if (row->device_id == hw->device_id) {
      hw->mac.type = row->mac_type;
      return GAVRA_SUCCESS;
    }
  }
  return GAVRA_ERR_MAC_INIT;
}

namespace {

// The family's routine installs its parameter-initialisation operations; -3 for a type the
// family table does not know.
int32_t InstallFamilyOperations(gavra_hw *hw) {
  // The loop condition stops at the sentinel, so a type with no row falls through to the failure
  // message below.
  for (const gavra_family_row *row = gavra_family_table; row->mac_type != gavra_undefined; ++row) {
    if (row->mac_type == hw->mac.type) {
      row->init_function_pointers(hw);
      return GAVRA_SUCCESS;
    }
  }
  // The message names the public entry point rather than this helper, so the failure reads as
  // coming from gavra_setup_init_funcs.
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Hardware not supported\n", "gavra_setup_init_funcs");
  return GAVRA_ERR_CONFIG;
}

}  // namespace

// Order matters: the MAC type must be known before the family lookup, and the family routine runs
// after the four generic installers, so any slot it writes replaces the generic one. With
// init_device true the parameter initialisers then run MAC, NVM, PHY, mailbox, and the first
// failing status is returned with the rest skipped.
int32_t gavra_setup_init_funcs(gavra_hw *hw, bool init_device) {
  GAVRA_TRACE_ENTRY();
  // The type comes from hw->device_id, which the caller has to fill before this call.
  int32_t status = gavra_set_mac_type(hw);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: MAC type could not be set properly.\n", __func__);
    return status;
  }
  // Checked after the type lookup, so on this failure hw->mac.type has already been set but no
  // operations are installed.
  if (hw->reg_base == 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: Registers not mapped\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  // The generic installers run on every successful path, so all four tables hold their generic
  // entries before the family routine adds or replaces slots.
  gavra_init_mac_ops_generic(hw);
  gavra_init_phy_ops_generic(hw);
  gavra_init_nvm_ops_generic(hw);
  gavra_init_mbx_ops_generic(hw);
  status = InstallFamilyOperations(hw);
  // A family failure is returned here too; with init_device false the result is the operations
  // alone, and none of the parameter routines run.
  if (status != GAVRA_SUCCESS || !init_device) return status;
  status = gavra_init_mac_params(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_init_nvm_params(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_init_phy_params(hw);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_init_mbx_params(hw);
}

// An empty slot is a configuration error here, unlike most API wrappers below; a slot failure is
// logged and its status returned unchanged.
int32_t gavra_init_mac_params(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.ops.init_mac_params == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: mac.init_mac_params was NULL\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  int32_t status = hw->mac.ops.init_mac_params(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: MAC Initialization Error\n", __func__);
  return status;
}

int32_t gavra_init_nvm_params(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->nvm.ops.init_nvm_params == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm.init_nvm_params was NULL\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  // Set before the family's init_nvm_params runs, so that routine starts from the default delay
  // and can replace it.
  hw->nvm.write_delay_ms = GAVRA_NVM_WRITE_DELAY_MS;
  int32_t status = hw->nvm.ops.init_nvm_params(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Initialization Error\n", __func__);
  return status;
}

// Same pattern as the MAC initialiser; from gavra_setup_init_funcs it is reached only after the
// MAC and NVM parameters succeeded.
int32_t gavra_init_phy_params(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.ops.init_phy_params == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: phy.init_phy_params was NULL\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  int32_t status = hw->phy.ops.init_phy_params(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PHY Initialization Error\n", __func__);
  return status;
}

// Last in the initialisation chain, so its status is what gavra_setup_init_funcs returns when
// every step before it succeeded.
int32_t gavra_init_mbx_params(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mbx.ops.init_mbx_params == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: mbx.init_mbx_params was NULL\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  int32_t status = hw->mbx.ops.init_mbx_params(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Mailbox Initialization Error\n", __func__);
  return status;
}

// The API functions that call a table slot: the slot's answer, or the fixed answer of an empty
// slot.
#define GAVRA_CALL_SLOT(table, slot, empty, ...) \
  do {                                           \
    GAVRA_TRACE_ENTRY();                         \
    if (hw->table.ops.slot == nullptr) return empty; \
    return hw->table.ops.slot(__VA_ARGS__);      \
  } while (0)
// Like GAVRA_CALL_SLOT it reads the enclosing function's parameter named hw, so each wrapper must
// call its handle hw; an empty slot makes the call a silent no-op, and do/while(0) keeps each use
// a single statement.
#define GAVRA_CALL_VOID_SLOT(table, slot, ...)   \
  do {                                           \
    GAVRA_TRACE_ENTRY();                         \
    if (hw->table.ops.slot != nullptr) hw->table.ops.slot(__VA_ARGS__); \
  } while (0)

// An empty get_bus_info slot counts as success, unlike the link and reset wrappers that follow.
int32_t gavra_get_bus_info(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, get_bus_info, GAVRA_SUCCESS, hw); }
void gavra_clear_vfta(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(mac, clear_vfta, hw); }
void gavra_write_vfta(gavra_hw *hw, uint32_t index, uint32_t value) {
  GAVRA_CALL_VOID_SLOT(mac, write_vfta, hw, index, value);
}
void gavra_update_mc_addr_list(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  GAVRA_CALL_VOID_SLOT(mac, update_mc_addr_list, hw, mc_addr_list, mc_addr_count);
}
// Link checks, reset, init, link setup and link-up info report GAVRA_ERR_CONFIG for an empty slot,
// so callers see the missing operation as an error rather than a result.
int32_t gavra_check_for_link(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, check_for_link, GAVRA_ERR_CONFIG, hw); }
// With no check_mng_mode slot the answer is false.
bool gavra_check_mng_mode(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, check_mng_mode, false, hw); }
int32_t gavra_reset_hw(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, reset_hw, GAVRA_ERR_CONFIG, hw); }
int32_t gavra_init_hw(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, init_hw, GAVRA_ERR_CONFIG, hw); }
int32_t gavra_setup_link(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, setup_link, GAVRA_ERR_CONFIG, hw); }
int32_t gavra_get_link_up_info(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_CALL_SLOT(mac, get_link_up_info, GAVRA_ERR_CONFIG, hw, speed, duplex);
}
// The LED wrappers take an empty slot as success, so a family without LED control still reports
// success.
int32_t gavra_setup_led(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, setup_led, GAVRA_SUCCESS, hw); }
int32_t gavra_cleanup_led(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, cleanup_led, GAVRA_SUCCESS, hw); }
int32_t gavra_blink_led(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, blink_led, GAVRA_SUCCESS, hw); }
int32_t gavra_id_led_init(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, id_led_init, GAVRA_SUCCESS, hw); }
int32_t gavra_led_on(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, led_on, GAVRA_SUCCESS, hw); }
int32_t gavra_led_off(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, led_off, GAVRA_SUCCESS, hw); }
void gavra_config_collision_dist(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(mac, config_collision_dist, hw); }
void gavra_rar_set(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  GAVRA_TRACE_ENTRY();
  // The slot's status is not passed on: callers of the API take the entry as written.
  if (hw->mac.ops.rar_set != nullptr) (void)hw->mac.ops.rar_set(hw, addr, index);
}
int32_t gavra_validate_mdi_setting(gavra_hw *hw) { GAVRA_CALL_SLOT(mac, validate_mdi_setting, GAVRA_SUCCESS, hw); }
void gavra_get_mac_addr(gavra_hw *hw, uint8_t *addr) { GAVRA_CALL_VOID_SLOT(mac, get_mac_addr, hw, addr); }
void gavra_clear_hw_cntrs(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(mac, clear_hw_cntrs, hw); }
int32_t gavra_set_obff_timer(gavra_hw *hw, uint32_t timer) {
  GAVRA_CALL_SLOT(mac, set_obff_timer, GAVRA_SUCCESS, hw, timer);
}
// Unlike the macro wrappers, an empty slot here falls back to gavra_read_mac_addr_generic instead
// of returning a fixed status.
int32_t gavra_read_mac_addr(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.ops.read_mac_addr != nullptr) return hw->mac.ops.read_mac_addr(hw);
  return gavra_read_mac_addr_generic(hw);
}
void gavra_power_up_fiber_serdes_link(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(mac, power_up_serdes, hw); }
void gavra_shutdown_fiber_serdes_link(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(mac, shutdown_serdes, hw); }
// Thermal sensor reads and threshold setup count as success when the family has no slot for them.
int32_t gavra_get_thermal_sensor_data(gavra_hw *hw) {
  GAVRA_CALL_SLOT(mac, get_thermal_sensor_data, GAVRA_SUCCESS, hw);
}
int32_t gavra_init_thermal_sensor_thresh(gavra_hw *hw) {
  GAVRA_CALL_SLOT(mac, init_thermal_sensor_thresh, GAVRA_SUCCESS, hw);
}

// Every status-returning PHY wrapper below takes an empty slot as success.
int32_t gavra_check_polarity(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, check_polarity, GAVRA_SUCCESS, hw); }
int32_t gavra_check_reset_block(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, check_reset_block, GAVRA_SUCCESS, hw); }
int32_t gavra_cfg_on_link_up(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, cfg_on_link_up, GAVRA_SUCCESS, hw); }
int32_t gavra_get_cable_length(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, get_cable_length, GAVRA_SUCCESS, hw); }
int32_t gavra_get_phy_info(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, get_phy_info, GAVRA_SUCCESS, hw); }
// An empty acquire slot succeeds, and the matching gavra_release_phy is then a no-op.
int32_t gavra_acquire_phy(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, acquire, GAVRA_SUCCESS, hw); }
// With no read_reg slot this reports success and leaves *data as the caller set it.
int32_t gavra_read_phy_reg(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_CALL_SLOT(phy, read_reg, GAVRA_SUCCESS, hw, offset, data);
}
int32_t gavra_write_phy_reg(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_CALL_SLOT(phy, write_reg, GAVRA_SUCCESS, hw, offset, data);
}
void gavra_release_phy(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(phy, release, hw); }
int32_t gavra_phy_hw_reset(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, hw_reset, GAVRA_SUCCESS, hw); }
int32_t gavra_phy_sw_reset(gavra_hw *hw) { GAVRA_CALL_SLOT(phy, sw_reset, GAVRA_SUCCESS, hw); }
int32_t gavra_set_d0_lplu_state(gavra_hw *hw, bool active) {
  GAVRA_CALL_SLOT(phy, set_d0_lplu_state, GAVRA_SUCCESS, hw, active);
}
int32_t gavra_set_d3_lplu_state(gavra_hw *hw, bool active) {
  GAVRA_CALL_SLOT(phy, set_d3_lplu_state, GAVRA_SUCCESS, hw, active);
}
// The power_up slot is called only if present and its outcome is not checked; the status returned
// is always gavra_setup_link's, so an empty setup_link slot gives GAVRA_ERR_CONFIG even after
// power-up ran.
int32_t gavra_power_up_phy(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.ops.power_up != nullptr) hw->phy.ops.power_up(hw);
  return gavra_setup_link(hw);
}
void gavra_power_down_phy(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(phy, power_down, hw); }

// The NVM wrappers report GAVRA_ERR_CONFIG for an empty slot, except write below.
int32_t gavra_validate_nvm_checksum(gavra_hw *hw) {
  GAVRA_CALL_SLOT(nvm, validate_nvm_checksum, GAVRA_ERR_CONFIG, hw);
}
int32_t gavra_update_nvm_checksum(gavra_hw *hw) { GAVRA_CALL_SLOT(nvm, update_nvm_checksum, GAVRA_ERR_CONFIG, hw); }
// Reload has no status to return, so an empty slot simply does nothing.
void gavra_reload_nvm(gavra_hw *hw) { GAVRA_CALL_VOID_SLOT(nvm, reload, hw); }
int32_t gavra_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_CALL_SLOT(nvm, read, GAVRA_ERR_CONFIG, hw, offset, words, data);
}
// An empty write slot reports success though nothing is written.
int32_t gavra_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_CALL_SLOT(nvm, write, GAVRA_SUCCESS, hw, offset, words, data);
}
// The protected-block wrappers pass the caller's image and its length in words through unchanged.
int32_t gavra_get_protected_block_size(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image, uint32_t image_words) {
  GAVRA_CALL_SLOT(nvm, get_protected_block_size, GAVRA_ERR_CONFIG, hw, block, image, image_words);
}
int32_t gavra_get_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                   uint32_t block_type_mask, uint16_t *image, uint32_t image_words) {
  GAVRA_CALL_SLOT(nvm, get_protected_blocks, GAVRA_ERR_CONFIG, hw, blocks, block_count, block_type_mask, image,
                  image_words);
}
int32_t gavra_read_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                    uint32_t image_words) {
  GAVRA_CALL_SLOT(nvm, read_protected_blocks, GAVRA_ERR_CONFIG, hw, blocks, block_count, image, image_words);
}
int32_t gavra_write_protected_blocks(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count, uint16_t *image,
                                     uint32_t image_words) {
  GAVRA_CALL_SLOT(nvm, write_protected_blocks, GAVRA_ERR_CONFIG, hw, blocks, block_count, image, image_words);
}

// From here on the wrappers ignore the ops tables and call the generic routines directly, so a
// family routine cannot change their behaviour through a slot.
int32_t gavra_force_mac_fc(gavra_hw *hw) { return gavra_force_mac_fc_generic(hw); }
void gavra_reset_adaptive(gavra_hw *hw) { gavra_reset_adaptive_generic(hw); }
void gavra_update_adaptive(gavra_hw *hw) { gavra_update_adaptive_generic(hw); }
int32_t gavra_disable_pcie_master(gavra_hw *hw) { return gavra_disable_pcie_master_generic(hw); }
uint32_t gavra_hash_mc_addr(gavra_hw *hw, uint8_t *addr) { return gavra_hash_mc_addr_generic(hw, addr); }
int32_t gavra_write_8bit_ctrl_reg(gavra_hw *hw, uint32_t reg, uint32_t offset, uint8_t data) {
  return gavra_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}
int32_t gavra_check_downshift(gavra_hw *hw) { return gavra_check_downshift_generic(hw); }
int32_t gavra_read_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  return gavra_read_sirl_reg_generic(hw, offset, data);
}
int32_t gavra_write_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t data) {
  return gavra_write_sirl_reg_generic(hw, offset, data);
}
bool gavra_enable_tx_pkt_filtering(gavra_hw *hw) { return gavra_enable_tx_pkt_filtering_generic(hw); }
int32_t gavra_mng_enable_host_if(gavra_hw *hw) { return gavra_mng_enable_host_if_generic(hw); }
int32_t gavra_mng_write_cmd_header(gavra_hw *hw, void *hdr) { return gavra_mng_write_cmd_header_generic(hw, hdr); }
int32_t gavra_mng_host_if_write(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset, uint8_t *sum) {
  return gavra_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}
int32_t gavra_mng_write_dhcp_info(gavra_hw *hw, uint8_t *buffer, uint16_t length) {
  return gavra_mng_write_dhcp_info_generic(hw, buffer, length);
}
int32_t gavra_read_pba_string(gavra_hw *hw, uint8_t *pba_num, uint32_t pba_num_size) {
  return gavra_read_pba_string_generic(hw, pba_num, pba_num_size);
}
int32_t gavra_read_pba_length(gavra_hw *hw, uint32_t *pba_num_size) {
  return gavra_read_pba_length_generic(hw, pba_num_size);
}
int32_t gavra_read_pba_num(gavra_hw *hw, uint32_t *pba_num) { return gavra_read_pba_num_generic(hw, pba_num); }
