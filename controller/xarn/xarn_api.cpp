/*
 * Picks the controller family from the PCI IDs and sends each API call to that family's code.
 * xarn_set_mac_type turns the vendor and device IDs into hw->mac.type through the device ID table.
 * xarn_init_shared_code then finds that type in the family table and runs its operations
 * initialiser on the record. Most API functions after that pass their arguments unchanged to one
 * slot of hw->mac.ops, hw->phy.ops or hw->eeprom.ops, so the record must be set up first, and an
 * empty slot gives a fixed answer instead of a call. The PHY register calls identify the PHY on
 * demand; the queue, RAR and PBA calls use no slot.
 */
#include "controller/xarn/xarn_api.h"

#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_vf.h"
#include "controller/xarn/xarn_xvam.h"
#include "controller/xarn/xarn_xvbe.h"
#include "controller/xarn/xarn_xvdo.h"
#include "controller/xarn/xarn_xveu.h"

// Rows are scanned from the top, and the scan ends at the first row whose MAC type is
// xarn_mac_unknown, so a real row given that type would hide every row below it. There are 47
// device rows before the terminator, which matches XARN_DEVICE_ID_COUNT. No device ID appears
// twice, so the first match is the only one. The terminator's device ID 0 is never compared.
const xarn_device_id_row xarn_device_id_table[] = {
    {0x10B6, xarn_mac_xvam},    {0x10C6, xarn_mac_xvam},    {0x10C7, xarn_mac_xvam},    {0x10C8, xarn_mac_xvam},
    {0x10DB, xarn_mac_xvam},    {0x10DD, xarn_mac_xvam},    {0x10E1, xarn_mac_xvam},    {0x10EC, xarn_mac_xvam},
    {0x10F1, xarn_mac_xvam},    {0x10F4, xarn_mac_xvam},    {0x1508, xarn_mac_xvam},    {0x150B, xarn_mac_xvam},
    {0x10D8, xarn_mac_xvbe},    {0x10F7, xarn_mac_xvbe},    {0x10F8, xarn_mac_xvbe},    {0x10F9, xarn_mac_xvbe},
    {0x10FA, xarn_mac_xvbe},    {0x10FB, xarn_mac_xvbe},    {0x10FC, xarn_mac_xvbe},    {0x1507, xarn_mac_xvbe},
    {0x1514, xarn_mac_xvbe},    {0x1517, xarn_mac_xvbe},    {0x151C, xarn_mac_xvbe},    {0x1529, xarn_mac_xvbe},
    {0x152A, xarn_mac_xvbe},    {0x154A, xarn_mac_xvbe},    {0x154D, xarn_mac_xvbe},    {0x154F, xarn_mac_xvbe},
    {0x1557, xarn_mac_xvbe},    {0x1558, xarn_mac_xvbe},    {0x155D, xarn_mac_xvbe},    {0xF0C4, xarn_mac_xvbe},
    {0x10ED, xarn_mac_xvbe_vf}, {0x152E, xarn_mac_xvbe_vf}, {0x1512, xarn_mac_xvdo},    {0x1528, xarn_mac_xvdo},
    {0x155C, xarn_mac_xvdo},    {0x1560, xarn_mac_xvdo},    {0xF0C2, xarn_mac_xvdo},    {0x1515, xarn_mac_xvdo_vf},
    {0x1530, xarn_mac_xvdo_vf}, {0x1562, xarn_mac_xveu},    {0x1563, xarn_mac_xveu},    {0xF0C6, xarn_mac_xveu},
    {0xF0C7, xarn_mac_xveu},    {0x1564, xarn_mac_xveu_vf}, {0x1565, xarn_mac_xveu_vf}, {0, xarn_mac_unknown},
};

// The three virtual-function types share one initialiser, xarn_init_ops_vf. The terminator's null
// initialiser is never called, because the lookup stops on its MAC type before it compares
// anything.
const xarn_family_row xarn_family_table[] = {
    {xarn_mac_xvam, xarn_init_ops_xvam},  {xarn_mac_xvbe, xarn_init_ops_xvbe}, {xarn_mac_xvbe_vf, xarn_init_ops_vf},
    {xarn_mac_xvdo, xarn_init_ops_xvdo},  {xarn_mac_xvdo_vf, xarn_init_ops_vf}, {xarn_mac_xveu, xarn_init_ops_xveu},
    {xarn_mac_xveu_vf, xarn_init_ops_vf}, {xarn_mac_unknown, nullptr},
};

// The vendor ID is checked before any device ID, so a foreign vendor is refused even when its
// device ID is in the table. On either refusal hw->mac.type keeps the value it had. Example:
// vendor XARN_VENDOR_ID with device 0x1528 stops the scan at that row, sets the type to
// xarn_mac_xvdo and returns XARN_SUCCESS.
int32_t xarn_set_mac_type(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->vendor_id != XARN_VENDOR_ID) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Unsupported vendor id: %x", __func__, (unsigned)hw->vendor_id);
    return XARN_ERR_DEVICE_NOT_SUPPORTED;
  }
  // Only a matching row moves the status off XARN_ERR_DEVICE_NOT_SUPPORTED.
  int32_t status = XARN_ERR_DEVICE_NOT_SUPPORTED;
  // The scan is linear, with at most 47 comparisons before the terminator row ends it.
  for (const xarn_device_id_row *row = xarn_device_id_table; row->mac_type != xarn_mac_unknown; ++row) {
    if (row->device_id == hw->device_id) {
      hw->mac.type = row->mac_type;
      status = XARN_SUCCESS;
      break;
    }
  }
  if (status != XARN_SUCCESS)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Unsupported device id: %x", __func__, (unsigned)hw->device_id);
  // This summary prints on success too, under the failure mask, with whatever type the record
  // holds at that point.
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: xarn_set_mac_type found mac: %d, returns: %d\n", __func__,
                (int)hw->mac.type, (int)status);
  return status;
}

int32_t xarn_init_shared_code(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A refused ID leaves the type as it was; the dispatch below decides.
  (void)xarn_set_mac_type(hw);
  // The type looked up here may have been set before this call. Example: a record whose type is
  // still xarn_mac_unknown and whose device ID is unlisted ends the loop at once on the
  // terminator. The function then returns XARN_ERR_DEVICE_NOT_SUPPORTED without running any
  // initialiser.
  for (const xarn_family_row *row = xarn_family_table; row->mac_type != xarn_mac_unknown; ++row) {
    // The initialiser's own status is returned as it is; the status from xarn_set_mac_type is not
    // returned.
    if (row->mac_type == hw->mac.type) return row->init_ops(hw);
  }
  return XARN_ERR_DEVICE_NOT_SUPPORTED;
}

// The API functions that call one table slot: the slot's answer, or the fixed answer of an empty
// slot.
#define XARN_CALL_SLOT(table, slot, empty, ...)         \
  do {                                                  \
    XARN_TRACE_ENTRY();                                 \
    if (hw->table.ops.slot == nullptr) return empty;    \
    return hw->table.ops.slot(__VA_ARGS__);             \
  } while (0)
// Works like the macro above, but for slots with no result: an empty slot is skipped without any
// sign. Both macros name hw directly, so they work only inside a function whose record parameter
// is called hw. The return in the first macro leaves that enclosing function.
#define XARN_CALL_VOID_SLOT(table, slot, ...)                          \
  do {                                                                 \
    XARN_TRACE_ENTRY();                                                \
    if (hw->table.ops.slot != nullptr) hw->table.ops.slot(__VA_ARGS__); \
  } while (0)

// Each wrapper below passes its arguments to the slot in the order received and checks none of
// them, so null pointers and out-of-range indexes reach the family's routine as given.
int32_t xarn_init_hw(xarn_hw *hw) { XARN_CALL_SLOT(mac, init_hw, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_reset_hw(xarn_hw *hw) { XARN_CALL_SLOT(mac, reset_hw, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_start_hw(xarn_hw *hw) { XARN_CALL_SLOT(mac, start_hw, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_clear_hw_cntrs(xarn_hw *hw) { XARN_CALL_SLOT(mac, clear_hw_cntrs, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_stop_adapter(xarn_hw *hw) { XARN_CALL_SLOT(mac, stop_adapter, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_get_bus_info(xarn_hw *hw) { XARN_CALL_SLOT(mac, get_bus_info, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_get_mac_addr(xarn_hw *hw, uint8_t *addr) {
  XARN_CALL_SLOT(mac, get_mac_addr, XARN_NOT_IMPLEMENTED, hw, addr);
}
int32_t xarn_get_san_mac_addr(xarn_hw *hw, uint8_t *addr) {
  XARN_CALL_SLOT(mac, get_san_mac_addr, XARN_NOT_IMPLEMENTED, hw, addr);
}
int32_t xarn_set_san_mac_addr(xarn_hw *hw, uint8_t *addr) {
  XARN_CALL_SLOT(mac, set_san_mac_addr, XARN_NOT_IMPLEMENTED, hw, addr);
}
int32_t xarn_get_device_caps(xarn_hw *hw, uint16_t *caps) {
  XARN_CALL_SLOT(mac, get_device_caps, XARN_NOT_IMPLEMENTED, hw, caps);
}
int32_t xarn_get_wwn_prefix(xarn_hw *hw, uint16_t *wwnn_prefix, uint16_t *wwpn_prefix) {
  XARN_CALL_SLOT(mac, get_wwn_prefix, XARN_NOT_IMPLEMENTED, hw, wwnn_prefix, wwpn_prefix);
}
int32_t xarn_get_fcoe_boot_status(xarn_hw *hw, uint16_t *status) {
  XARN_CALL_SLOT(mac, get_fcoe_boot_status, XARN_NOT_IMPLEMENTED, hw, status);
}
uint32_t xarn_get_media_type(xarn_hw *hw) { XARN_CALL_SLOT(mac, get_media_type, XARN_MEDIA_TYPE_UNKNOWN, hw); }
uint32_t xarn_get_supported_physical_layer(xarn_hw *hw) {
  // No physical layer is known without the family's routine.
  XARN_CALL_SLOT(mac, get_supported_physical_layer, 0u, hw);
}
// With an empty slot these void wrappers do nothing, and the caller gets no sign that nothing
// happened.
void xarn_enable_relaxed_ordering(xarn_hw *hw) { XARN_CALL_VOID_SLOT(mac, enable_relaxed_ordering, hw); }
void xarn_disable_tx_laser(xarn_hw *hw) { XARN_CALL_VOID_SLOT(mac, disable_tx_laser, hw); }
void xarn_enable_tx_laser(xarn_hw *hw) { XARN_CALL_VOID_SLOT(mac, enable_tx_laser, hw); }
void xarn_flap_tx_laser(xarn_hw *hw) { XARN_CALL_VOID_SLOT(mac, flap_tx_laser, hw); }
// Calls the slot named release_swfw_sync. With that slot empty nothing is released and nothing is
// reported, whereas xarn_acquire_swfw_semaphore answers XARN_NOT_IMPLEMENTED for its own empty
// slot.
void xarn_release_swfw_semaphore(xarn_hw *hw, uint16_t mask) { XARN_CALL_VOID_SLOT(mac, release_swfw_sync, hw, mask); }
void xarn_get_priority_tc_map(xarn_hw *hw, uint8_t *map) { XARN_CALL_VOID_SLOT(mac, get_priority_tc_map, hw, map); }
// The speed and the wait flag reach the slot unchanged; what a speed value selects is decided by
// the family's routine.
int32_t xarn_setup_link(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_CALL_SLOT(mac, setup_link, XARN_NOT_IMPLEMENTED, hw, speed, wait);
}
int32_t xarn_check_link(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait) {
  XARN_CALL_SLOT(mac, check_link, XARN_NOT_IMPLEMENTED, hw, speed, link_up, wait);
}
int32_t xarn_get_link_capabilities(xarn_hw *hw, uint32_t *speed, bool *autoneg) {
  XARN_CALL_SLOT(mac, get_link_capabilities, XARN_NOT_IMPLEMENTED, hw, speed, autoneg);
}
int32_t xarn_led_on(xarn_hw *hw, uint32_t index) { XARN_CALL_SLOT(mac, led_on, XARN_NOT_IMPLEMENTED, hw, index); }
int32_t xarn_led_off(xarn_hw *hw, uint32_t index) { XARN_CALL_SLOT(mac, led_off, XARN_NOT_IMPLEMENTED, hw, index); }
int32_t xarn_blink_led_start(xarn_hw *hw, uint32_t index) {
  XARN_CALL_SLOT(mac, blink_led_start, XARN_NOT_IMPLEMENTED, hw, index);
}
int32_t xarn_blink_led_stop(xarn_hw *hw, uint32_t index) {
  XARN_CALL_SLOT(mac, blink_led_stop, XARN_NOT_IMPLEMENTED, hw, index);
}
int32_t xarn_set_rar(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t pool, uint32_t enable) {
  XARN_CALL_SLOT(mac, set_rar, XARN_NOT_IMPLEMENTED, hw, index, addr, pool, enable);
}
int32_t xarn_clear_rar(xarn_hw *hw, uint32_t index) { XARN_CALL_SLOT(mac, clear_rar, XARN_NOT_IMPLEMENTED, hw, index); }
int32_t xarn_insert_mac_addr(xarn_hw *hw, uint8_t *addr, uint32_t pool) {
  XARN_CALL_SLOT(mac, insert_mac_addr, XARN_NOT_IMPLEMENTED, hw, addr, pool);
}
int32_t xarn_set_poolset(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_CALL_SLOT(mac, set_poolset, XARN_NOT_IMPLEMENTED, hw, index, pool);
}
int32_t xarn_set_poolset_san_mac(xarn_hw *hw, uint32_t pool) {
  XARN_CALL_SLOT(mac, set_poolset_san_mac, XARN_NOT_IMPLEMENTED, hw, pool);
}
int32_t xarn_clear_poolset(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_CALL_SLOT(mac, clear_poolset, XARN_NOT_IMPLEMENTED, hw, index, pool);
}
int32_t xarn_init_rx_addrs(xarn_hw *hw) { XARN_CALL_SLOT(mac, init_rx_addrs, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_update_uc_addr_list(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next) {
  XARN_CALL_SLOT(mac, update_uc_addr_list, XARN_NOT_IMPLEMENTED, hw, addr_list, addr_count, next);
}
int32_t xarn_update_mc_addr_list(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next,
                                 bool clear) {
  XARN_CALL_SLOT(mac, update_mc_addr_list, XARN_NOT_IMPLEMENTED, hw, addr_list, addr_count, next, clear);
}
int32_t xarn_enable_mc(xarn_hw *hw) { XARN_CALL_SLOT(mac, enable_mc, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_disable_mc(xarn_hw *hw) { XARN_CALL_SLOT(mac, disable_mc, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_init_uta_tables(xarn_hw *hw) { XARN_CALL_SLOT(mac, init_uta_tables, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_clear_vfta(xarn_hw *hw) { XARN_CALL_SLOT(mac, clear_vfta, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_set_vfta(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on) {
  XARN_CALL_SLOT(mac, set_vfta, XARN_NOT_IMPLEMENTED, hw, vlan, pool, on);
}
int32_t xarn_set_vlvf(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on, bool *vfta_changed) {
  XARN_CALL_SLOT(mac, set_vlvf, XARN_NOT_IMPLEMENTED, hw, vlan, pool, on, vfta_changed);
}
int32_t xarn_fc_enable(xarn_hw *hw) { XARN_CALL_SLOT(mac, fc_enable, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_set_fw_drv_ver(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub) {
  XARN_CALL_SLOT(mac, set_fw_drv_ver, XARN_NOT_IMPLEMENTED, hw, major, minor, build, sub);
}
int32_t xarn_get_thermal_sensor_data(xarn_hw *hw) {
  XARN_CALL_SLOT(mac, get_thermal_sensor_data, XARN_NOT_IMPLEMENTED, hw);
}
int32_t xarn_init_thermal_sensor_thresh(xarn_hw *hw) {
  XARN_CALL_SLOT(mac, init_thermal_sensor_thresh, XARN_NOT_IMPLEMENTED, hw);
}
int32_t xarn_dmac_config(xarn_hw *hw) { XARN_CALL_SLOT(mac, dmac_config, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_dmac_update_tcs(xarn_hw *hw) { XARN_CALL_SLOT(mac, dmac_update_tcs, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_dmac_config_tcs(xarn_hw *hw) { XARN_CALL_SLOT(mac, dmac_config_tcs, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_bypass_rw(xarn_hw *hw, uint32_t command, uint32_t *reply) {
  XARN_CALL_SLOT(mac, bypass_rw, XARN_NOT_IMPLEMENTED, hw, command, reply);
}
int32_t xarn_bypass_set_bits(xarn_hw *hw, uint32_t command, uint32_t field_mask, uint32_t value) {
  // Goes to the slot named bypass_set, not one named after this function.
  XARN_CALL_SLOT(mac, bypass_set, XARN_NOT_IMPLEMENTED, hw, command, field_mask, value);
}
int32_t xarn_bypass_rd_eep(xarn_hw *hw, uint32_t address, uint8_t *value) {
  XARN_CALL_SLOT(mac, bypass_rd_eep, XARN_NOT_IMPLEMENTED, hw, address, value);
}
// Unlike the other wrappers, this slot gets no hw, only the command and the reply. Its result is
// narrowed to a byte. The generic bypass routine answers a bool, which comes out as 0 or 1, so the
// empty-slot value 0xFF stays apart from either answer.
uint8_t xarn_bypass_check_response(xarn_hw *hw, uint32_t command, uint32_t reply) {
  XARN_TRACE_ENTRY();
  if (hw->mac.ops.bypass_check_response == nullptr) return XARN_BYPASS_NO_CHECK;
  return (uint8_t)hw->mac.ops.bypass_check_response(command, reply);
}
int32_t xarn_read_analog_reg8(xarn_hw *hw, uint32_t reg, uint8_t *value) {
  XARN_CALL_SLOT(mac, read_analog_reg8, XARN_NOT_IMPLEMENTED, hw, reg, value);
}
int32_t xarn_write_analog_reg8(xarn_hw *hw, uint32_t reg, uint8_t value) {
  XARN_CALL_SLOT(mac, write_analog_reg8, XARN_NOT_IMPLEMENTED, hw, reg, value);
}
int32_t xarn_enable_rx_dma(xarn_hw *hw, uint32_t rxctrl) {
  XARN_CALL_SLOT(mac, enable_rx_dma, XARN_NOT_IMPLEMENTED, hw, rxctrl);
}
int32_t xarn_disable_sec_rx_path(xarn_hw *hw) { XARN_CALL_SLOT(mac, disable_sec_rx_path, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_enable_sec_rx_path(xarn_hw *hw) { XARN_CALL_SLOT(mac, enable_sec_rx_path, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_acquire_swfw_semaphore(xarn_hw *hw, uint16_t mask) {
  XARN_CALL_SLOT(mac, acquire_swfw_sync, XARN_NOT_IMPLEMENTED, hw, mask);
}

// These PHY wrappers use hw->phy.ops and do not identify the PHY first, unlike the register calls
// further down.
int32_t xarn_get_phy_firmware_version(xarn_hw *hw, uint16_t *version) {
  XARN_CALL_SLOT(phy, get_firmware_version, XARN_NOT_IMPLEMENTED, hw, version);
}
int32_t xarn_setup_phy_link(xarn_hw *hw) { XARN_CALL_SLOT(phy, setup_link, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_check_phy_link(xarn_hw *hw, uint32_t *speed, bool *link_up) {
  XARN_CALL_SLOT(phy, check_link, XARN_NOT_IMPLEMENTED, hw, speed, link_up);
}
int32_t xarn_setup_phy_link_speed(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_CALL_SLOT(phy, setup_link_speed, XARN_NOT_IMPLEMENTED, hw, speed, wait);
}
int32_t xarn_read_i2c_byte(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t *value) {
  XARN_CALL_SLOT(phy, read_i2c_byte, XARN_NOT_IMPLEMENTED, hw, offset, dev_addr, value);
}
int32_t xarn_write_i2c_byte(xarn_hw *hw, uint8_t offset, uint8_t dev_addr, uint8_t value) {
  XARN_CALL_SLOT(phy, write_i2c_byte, XARN_NOT_IMPLEMENTED, hw, offset, dev_addr, value);
}
int32_t xarn_read_i2c_eeprom(xarn_hw *hw, uint8_t offset, uint8_t *value) {
  XARN_CALL_SLOT(phy, read_i2c_eeprom, XARN_NOT_IMPLEMENTED, hw, offset, value);
}
int32_t xarn_write_i2c_eeprom(xarn_hw *hw, uint8_t offset, uint8_t value) {
  XARN_CALL_SLOT(phy, write_i2c_eeprom, XARN_NOT_IMPLEMENTED, hw, offset, value);
}

// Only a nonzero phy.type skips the slot. While the identification routine leaves the type at 0,
// every call runs it again. Its status is passed back unchanged.
int32_t xarn_identify_phy(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->phy.type != 0) return XARN_SUCCESS;
  if (hw->phy.ops.identify == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.identify(hw);
}

int32_t xarn_reset_phy(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // An empty identification slot counts as a failed identification.
  if (hw->phy.type == 0 && xarn_identify_phy(hw) != XARN_SUCCESS) return XARN_ERR_PHY;
  // This point is reached with a known type, whether it was found just now or earlier.
  if (hw->phy.ops.reset == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.reset(hw);
}

int32_t xarn_read_phy_reg(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t *value) {
  XARN_TRACE_ENTRY();
  // Identification here is keyed on phy.id, but xarn_identify_phy is guarded by phy.type. Example:
  // a record with the type set and id 0 calls xarn_identify_phy, which returns at once without
  // identifying, and the read goes ahead with id still 0. A failed identification does not stop
  // the read either.
  if (hw->phy.id == 0) (void)xarn_identify_phy(hw);
  if (hw->phy.ops.read_reg == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.read_reg(hw, reg, device_type, value);
}

int32_t xarn_write_phy_reg(xarn_hw *hw, uint32_t reg, uint32_t device_type, uint16_t value) {
  XARN_TRACE_ENTRY();
  // The same identification rule as the read above applies here.
  if (hw->phy.id == 0) (void)xarn_identify_phy(hw);
  if (hw->phy.ops.write_reg == nullptr) return XARN_NOT_IMPLEMENTED;
  return hw->phy.ops.write_reg(hw, reg, device_type, value);
}

// The EEPROM wrappers below use hw->eeprom.ops. Offsets and word counts are passed on without any
// check.
int32_t xarn_init_eeprom_params(xarn_hw *hw) { XARN_CALL_SLOT(eeprom, init_params, XARN_NOT_IMPLEMENTED, hw); }
int32_t xarn_read_eeprom(xarn_hw *hw, uint16_t offset, uint16_t *value) {
  XARN_CALL_SLOT(eeprom, read, XARN_NOT_IMPLEMENTED, hw, offset, value);
}
int32_t xarn_read_eeprom_buffer(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_CALL_SLOT(eeprom, read_buffer, XARN_NOT_IMPLEMENTED, hw, offset, words, buffer);
}
int32_t xarn_write_eeprom(xarn_hw *hw, uint16_t offset, uint16_t value) {
  XARN_CALL_SLOT(eeprom, write, XARN_NOT_IMPLEMENTED, hw, offset, value);
}
int32_t xarn_write_eeprom_buffer(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_CALL_SLOT(eeprom, write_buffer, XARN_NOT_IMPLEMENTED, hw, offset, words, buffer);
}
int32_t xarn_validate_eeprom_checksum(xarn_hw *hw, uint16_t *checksum) {
  XARN_CALL_SLOT(eeprom, validate_checksum, XARN_NOT_IMPLEMENTED, hw, checksum);
}
int32_t xarn_update_eeprom_checksum(xarn_hw *hw) {
  XARN_CALL_SLOT(eeprom, update_checksum, XARN_NOT_IMPLEMENTED, hw);
}
// The buffer pointer and its size go to the slot together; no size check is made at this level.
int32_t xarn_get_protected_block_size(xarn_hw *hw, xarn_protected_block *block, uint16_t *buffer, uint32_t size) {
  XARN_CALL_SLOT(eeprom, get_protected_block_size, XARN_NOT_IMPLEMENTED, hw, block, buffer, size);
}
int32_t xarn_get_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                  uint16_t *buffer, uint32_t size) {
  XARN_CALL_SLOT(eeprom, get_protected_blocks, XARN_NOT_IMPLEMENTED, hw, blocks, count, kind_mask, buffer, size);
}
int32_t xarn_read_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                   uint32_t size) {
  XARN_CALL_SLOT(eeprom, read_protected_blocks, XARN_NOT_IMPLEMENTED, hw, blocks, count, buffer, size);
}
int32_t xarn_write_protected_blocks(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count, uint16_t *buffer,
                                    uint32_t size) {
  XARN_CALL_SLOT(eeprom, write_protected_blocks, XARN_NOT_IMPLEMENTED, hw, blocks, count, buffer, size);
}

// These three read the record's fields with no slot and no check. They answer whatever the record
// holds at the call, including before any initialiser has run.
uint32_t xarn_get_max_tx_queues(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  return hw->mac.max_tx_queues;
}
uint32_t xarn_get_max_rx_queues(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  return hw->mac.max_rx_queues;
}
uint32_t xarn_get_num_rar_entries(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  return hw->mac.rar_count;
}
// Every family goes to the same generic routine here; there is no slot to fill or override.
int32_t xarn_read_pba_string(xarn_hw *hw, uint8_t *buffer, uint32_t size) {
  XARN_TRACE_ENTRY();
  return xarn_read_pba_string_generic(hw, buffer, size);
}
int32_t xarn_read_pba_num(xarn_hw *hw, uint32_t *pba_num) {
  XARN_TRACE_ENTRY();
  return xarn_read_pba_num_generic(hw, pba_num);
}
