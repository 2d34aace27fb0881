/*
 * Supplies the routines for the copper family whose MAC type is xarn_mac_xvdo. xarn_init_ops_xvdo
 * fills the eeprom, phy, mailbox and mac operation tables of hw with these routines and with
 * generic ones, and later calls reach them through those tables. Word reads and writes take the
 * EEPROM software/firmware semaphore for each call. The checksum update computes the sum, writes
 * it and then commits flash, in that order, under one hold of that semaphore. Changes to
 * SW_FW_SYNC go through a register lock: SMBI in SWSM, then REGSMP. hw->mac.limited_platform
 * lengthens resets and flash polls, and fixes the link at 1 Gb.
 */
#include "controller/xarn/xarn_xvdo.h"

#include <cstring>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_bypass.h"
#include "controller/xarn/xarn_common.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_phy.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_xvbe.h"

namespace {

// The protected blocks an image update of this family carries over.
const xarn_protected_block kProtectedBlocks[XARN_PROTECTED_BLOCKS_XVDO] = {
    {7, 8, true, 1, 1, 0x0100, nullptr},     {8, 8, true, 1, 1, 0x0100, nullptr},
    {9, 1, true, 1, 3, 0xFFFF, nullptr},     {10, 1, true, 1, 3, 0xFFFF, nullptr},
    {9, 0x200, true, 0, 0, 0xFFFF, nullptr}, {10, 0x200, true, 0, 0, 0xFFFF, nullptr},
    {23, 0x80, true, 0, 0, 0xFFFF, nullptr}, {40, 0x800, true, 0, 6, 0xFFFF, nullptr},
    {39, 0x400, true, 0, 8, 0xFFFF, nullptr}, {48, 0x40, false, 0, 7, 0xFFFF, nullptr},
    {55, 2, true, 0, 6, 0xFFFF, nullptr},    {56, 0x20, false, 0, 1, 0x0003, nullptr},
    {6, 0x100, true, 7, 1, 0x2000, nullptr}, {0, 0x100, false, 0, 1, 0x0700, nullptr},
    {4, 0x10, false, 0, 1, 0xFFFF, nullptr}, {15, 0x10, false, 0, 1, 0xFFFF, nullptr},
    {5, 0x10, false, 0, 1, 0xFFFF, nullptr}, {6, 0x20, true, 17, 3, 0xFFFF, nullptr},
};

// One device reset with its polls; a limited platform needs a further second.
int32_t DeviceReset(xarn_hw *hw) {
  // Sets the reset bit with a read-modify-write, so the other CTRL bits are kept; the flush pushes
  // the write out before polling starts.
  xarn_write_reg(hw, XARN_CTRL, xarn_read_reg(hw, XARN_CTRL) | XARN_XVDO_CTRL_RST);
  xarn_write_flush(hw);
  bool done = false;
  // With the header's values this is at most 10 polls, 1 µs apart.
  for (uint32_t i = 0; i < XARN_XVDO_RESET_POLLS && !done; i++) {
    AdlOsDelayMicroseconds(XARN_XVDO_RESET_POLL_US);
    // Done only when every bit of XARN_XVDO_CTRL_RST_MASK reads clear; that mask covers one bit
    // beyond the reset bit.
    done = !(xarn_read_reg(hw, XARN_CTRL) & XARN_XVDO_CTRL_RST_MASK);
  }
  // This extra wait runs whether or not the poll saw the reset finish.
  if (hw->mac.limited_platform) AdlOsDelayMilliseconds(XARN_XVDO_LIMITED_RESET_MS);
  int32_t status = XARN_SUCCESS;
  if (!done) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Reset polling failed to complete.\n", "xarn_reset_hw_xvdo");
    status = XARN_ERR_RESET_FAILED;
  }
  // The settle delay also runs after a failed poll, so every call waits at least 100 ms.
  AdlOsDelayMilliseconds(XARN_XVDO_RESET_SETTLE_MS);
  return status;
}

// A word access under the EEPROM resource.
template <typename Access>
int32_t UnderEepromResource(xarn_hw *hw, Access access) {
  // When the semaphore cannot be taken, access is never run, and XARN_ERR_SWFW_SYNC is returned in
  // place of its status.
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = access();
  // Released after access whatever its status, so a failed access never leaves the resource held.
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}

// Either marker in a pointer word means the section is absent, and the checksum skips it.
bool PointerAbsent(uint16_t pointer) {
  return pointer == XARN_EEPROM_POINTER_ABSENT_LOW || pointer == XARN_EEPROM_POINTER_ABSENT_HIGH;
}

// A negative read status passes through unchanged. Any other failure becomes XARN_ERR_EEPROM, so
// callers that take a non-negative result as a checksum never mistake a failure for one.
int32_t ReadFailed(int32_t status) {
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", "xarn_calc_eeprom_checksum_xvdo");
  return status < 0 ? status : XARN_ERR_EEPROM;
}

// Prints on success as well as on time-out, both under the failure mask.
int32_t WaitAndReport(xarn_hw *hw) {
  int32_t status = xarn_poll_flash_update_done_xvdo(hw);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                status == XARN_SUCCESS ? "%s: Flash update complete\n" : "%s: Flash update time out\n",
                "xarn_update_flash_xvdo");
  return status;
}

// Sets FLUP with a read-modify-write, leaving the other EEC bits as they were.
void StartFlashUpdate(xarn_hw *hw) { xarn_write_reg(hw, XARN_EEC, xarn_read_reg(hw, XARN_EEC) | XARN_EEC_FLUP); }

// The thermal routines serve the first port of this family only.
int32_t ThermalRefusal(xarn_hw *hw) {
  // Other MAC types, and the port whose STATUS shows LAN_ID_1, get XARN_NOT_IMPLEMENTED. The
  // sensor is checked only after that, so those ports never see the sensor error.
  if (hw->mac.type != xarn_mac_xvdo || (xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_LAN_ID_1))
    return XARN_NOT_IMPLEMENTED;
  if (!hw->mac.thermal_sensor_present) return XARN_ERR_THERMAL_SENSOR_NOT_SUPPORTED;
  return XARN_SUCCESS;
}

}  // namespace

int32_t xarn_init_ops_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_phy_ops_generic(hw);
  // The status of the generic initialiser is the one returned, yet the table entries below are
  // filled even when it failed.
  int32_t status = xarn_init_ops_generic(hw);
  // This device id marks the limited platform. The flag must be set before setup_link is chosen
  // further down.
  if (hw->device_id == 0xF0C2) hw->mac.limited_platform = true;

  // These entries overwrite the ones that xarn_init_ops_generic installed.
  xarn_eeprom_ops &eeprom = hw->eeprom.ops;
  eeprom.init_params = xarn_init_eeprom_params_xvdo;
  eeprom.read = xarn_read_eerd_xvdo;
  eeprom.read_buffer = xarn_read_eerd_buffer_xvdo;
  eeprom.write = xarn_write_eewr_xvdo;
  eeprom.write_buffer = xarn_write_eewr_buffer_xvdo;
  eeprom.update_checksum = xarn_update_eeprom_checksum_xvdo;
  eeprom.validate_checksum = xarn_validate_eeprom_checksum_xvdo;
  eeprom.calc_checksum = xarn_calc_eeprom_checksum_xvdo;
  eeprom.get_protected_blocks = xarn_get_protected_blocks_xvdo;

  hw->phy.ops.init = xarn_init_phy_ops_generic;
  // No PHY reset operation is installed for this family.
  hw->phy.ops.reset = nullptr;
  hw->mbx.ops.init_params = xarn_init_mbx_params_pf;

  xarn_mac_ops &mac = hw->mac.ops;
  mac.reset_hw = xarn_reset_hw_xvdo;
  mac.start_hw = xarn_start_hw_xvdo;
  mac.get_media_type = xarn_get_media_type_xvdo;
  mac.get_supported_physical_layer = xarn_get_supported_physical_layer_xvdo;
  mac.get_link_capabilities = xarn_get_link_capabilities_xvdo;
  mac.enable_relaxed_ordering = xarn_enable_relaxed_ordering_gen2;
  mac.read_analog_reg8 = nullptr;
  mac.write_analog_reg8 = nullptr;
  mac.get_san_mac_addr = xarn_get_san_mac_addr_generic;
  mac.set_san_mac_addr = xarn_set_san_mac_addr_generic;
  mac.get_device_caps = xarn_get_device_caps_generic;
  mac.get_wwn_prefix = xarn_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = xarn_get_fcoe_boot_status_generic;
  mac.disable_sec_rx_path = xarn_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = xarn_enable_sec_rx_path_generic;
  mac.set_poolset = xarn_set_poolset_generic;
  mac.set_poolset_san_mac = xarn_set_poolset_san_mac_generic;
  mac.clear_poolset = xarn_clear_poolset_generic;
  mac.insert_mac_addr = xarn_insert_mac_addr_generic;
  mac.set_vfta = xarn_set_vfta_generic;
  mac.set_vlvf = xarn_set_vlvf_generic;
  mac.clear_vfta = xarn_clear_vfta_generic;
  mac.init_uta_tables = xarn_init_uta_tables_generic;
  mac.set_mac_spoof_check = xarn_set_mac_spoof_check_generic;
  mac.set_vlan_spoof_check = xarn_set_vlan_spoof_check_generic;
  mac.acquire_swfw_sync = xarn_acquire_swfw_sync_xvdo;
  mac.release_swfw_sync = xarn_release_swfw_sync_xvdo;
  hw->mac.rar_high_water = 1;
  // On a limited platform, setup_link keeps whatever the generic initialiser put there.
  if (!hw->mac.limited_platform) mac.setup_link = xarn_setup_mac_link_xvdo;
  mac.set_packet_buffer_split = xarn_set_packet_buffer_split_generic;
  mac.check_link = xarn_check_mac_link_generic;
  xarn_init_bypass_ops_generic(hw);
  mac.get_thermal_sensor_data = xarn_get_thermal_sensor_data_xvdo;
  mac.init_thermal_sensor_thresh = xarn_init_thermal_sensor_thresh_xvdo;
  mac.blink_led_start = xarn_blink_led_start_xvdo;
  mac.blink_led_stop = xarn_blink_led_stop_xvdo;
  mac.set_fw_drv_ver = xarn_set_fw_drv_ver_generic;
  mac.get_priority_tc_map = xarn_get_priority_tc_map_generic;

  // Fixed sizes for this family. reset_hw sets rar_count back to 128 before a SAN address claims
  // an entry.
  hw->mac.multicast_table_size = 128;
  hw->mac.vlan_filter_table_size = 128;
  hw->mac.rar_count = 128;
  hw->mac.rx_packet_buffer_size = 384;
  hw->mac.max_tx_queues = 128;
  hw->mac.max_rx_queues = 128;
  hw->mac.max_msix_vectors = xarn_get_pcie_msix_count_generic(hw);
  // The mailbox's own initialiser joins the mailbox slot with the mailbox code; until then the
  // slot stays empty.
  return status;
}

// Stops the adapter, resets (twice when flagged), restores the receive buffer size, reloads the
// addresses into the receive-address table and refreshes thermal-sensor presence.
int32_t xarn_reset_hw_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // When the stop fails, no reset is done.
  int32_t status = xarn_stop_adapter(hw);
  if (status != XARN_SUCCESS) return status;
  xarn_clear_pending_on_double_reset(hw);

  status = DeviceReset(hw);
  // A pending double-reset flag is cleared and a second reset follows. Only the second reset's
  // status is kept, so a failure of the first is overwritten.
  if (hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED) {
    hw->mac.mac_flags &= (uint8_t)~XARN_FLAGS_DOUBLE_RESET_REQUIRED;
    status = DeviceReset(hw);
  }
  // Receive packet buffer 0 gets its fixed size back after every reset.
  xarn_write_reg(hw, XARN_RXPBSIZE(0), XARN_XVDO_RXPBSIZE_AFTER_RESET);

  (void)xarn_get_mac_addr(hw, hw->mac.permanent_addr);
  // Restored first, so repeated resets don't keep shrinking the count. With 128 and a valid SAN
  // address, the SAN takes index 127 and rar_count becomes 127.
  hw->mac.rar_count = 128;
  (void)xarn_init_rx_addrs(hw);
  (void)xarn_get_san_mac_addr(hw, hw->mac.san_mac_addr);
  // Only a valid SAN address takes the last receive-address entry.
  if (xarn_validate_mac_addr(hw->mac.san_mac_addr) == XARN_SUCCESS) {
    const uint32_t index = hw->mac.rar_count - 1;
    (void)xarn_set_rar(hw, index, hw->mac.san_mac_addr, 0, XARN_RAH_AV);
    hw->mac.san_mac_rar_index = (uint8_t)index;
    hw->mac.rar_count--;
  }
  (void)xarn_get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);

  // Sensor presence is read again on each reset. ThermalRefusal depends on it, so the thermal
  // routines need a reset to have run first.
  hw->mac.thermal_sensor_present = (xarn_read_reg(hw, XARN_XVDO_FWSM) & XARN_XVDO_FWSM_TS_PRESENT) != 0;
  return status;
}

int32_t xarn_start_hw_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_start_hw_generic(hw);
  if (status != XARN_SUCCESS) return status;
  // Runs only when the generic start succeeded.
  return xarn_start_hw_common_gen2(hw);
}

int32_t xarn_get_link_capabilities_xvdo(xarn_hw *hw, uint32_t *speed, bool *autoneg) {
  XARN_TRACE_ENTRY();
  // A limited platform reports 1 Gb full duplex without autonegotiation. Otherwise the copper
  // helper's status is ignored, so this always returns success.
  if (hw->mac.limited_platform) {
    *speed = XARN_LINK_SPEED_1GB_FULL;
    *autoneg = false;
  } else {
    (void)xarn_get_copper_link_capabilities_generic(hw, speed, autoneg);
  }
  return XARN_SUCCESS;
}

uint32_t xarn_get_media_type_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw;
  // Always copper, whatever the device.
  return XARN_MEDIA_TYPE_COPPER;
}

int32_t xarn_setup_mac_link_xvdo(xarn_hw *hw, uint32_t speed, bool wait) {
  XARN_TRACE_ENTRY();
  // Installed as setup_link only when the platform is not limited.
  return xarn_setup_phy_link_speed(hw, speed, wait);
}

uint32_t xarn_get_supported_physical_layer_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Starts at zero, so a failed PHY read yields XARN_PHYSICAL_LAYER_UNKNOWN alone. For example,
  // with both the 10GBASE-T and 1000BASE-T ability bits set, both layer bits are returned.
  uint16_t ability = 0;
  (void)xarn_read_phy_reg(hw, XARN_MDIO_PHY_EXT_ABILITY, XARN_MDIO_PMA_PMD_DEV_TYPE, &ability);
  uint32_t layer = XARN_PHYSICAL_LAYER_UNKNOWN;
  if (ability & XARN_MDIO_PHY_10GBASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_10GBASE_T;
  if (ability & XARN_MDIO_PHY_1000BASET_ABILITY) layer |= XARN_PHYSICAL_LAYER_1000BASE_T;
  if (ability & XARN_MDIO_PHY_100BASETX_ABILITY) layer |= XARN_PHYSICAL_LAYER_100BASE_TX;
  return layer;
}

int32_t xarn_init_eeprom_params_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Runs once: after the first call the type is no longer UNINITIALIZED, so later calls return at
  // once.
  if (hw->eeprom.type != XARN_EEPROM_UNINITIALIZED) return XARN_SUCCESS;
  hw->eeprom.semaphore_delay = XARN_EEPROM_SEMAPHORE_DELAY_MS;
  hw->eeprom.type = XARN_EEPROM_FLASH;
  const uint32_t field = (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_SIZE) >> XARN_EEC_SIZE_SHIFT;
  // The size is a power of two, so each step of the EEC size field doubles word_size.
  hw->eeprom.word_size = (uint16_t)(1u << (field + XARN_EEPROM_WORD_SIZE_SHIFT));
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom params: type = %d, size = %d\n", __func__,
                (int)hw->eeprom.type, (int)hw->eeprom.word_size);
  return XARN_SUCCESS;
}

int32_t xarn_read_eerd_xvdo(xarn_hw *hw, uint16_t offset, uint16_t *value) {
  XARN_TRACE_ENTRY();
  // The single-word accessors take the semaphore per word; the buffer variants below hold it
  // across the whole buffer.
  return UnderEepromResource(hw, [&] { return xarn_read_eerd_word(hw, offset, value); });
}

int32_t xarn_read_eerd_buffer_xvdo(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_TRACE_ENTRY();
  return UnderEepromResource(hw, [&] { return xarn_read_eerd_buffer_generic(hw, offset, words, buffer); });
}

int32_t xarn_write_eewr_xvdo(xarn_hw *hw, uint16_t offset, uint16_t value) {
  XARN_TRACE_ENTRY();
  return UnderEepromResource(hw, [&] { return xarn_write_eewr_word(hw, offset, value); });
}

int32_t xarn_write_eewr_buffer_xvdo(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer) {
  XARN_TRACE_ENTRY();
  return UnderEepromResource(hw, [&] { return xarn_write_eewr_buffer_generic(hw, offset, words, buffer); });
}

int32_t xarn_calc_eeprom_checksum_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A word that cannot be read makes the sum wrong, and a wrong sum must never be written as the
  // checksum: every failed read ends the computation with a failure.
  uint16_t sum = 0, word = 0;
  // First, every word in front of the checksum word is summed, wrapping at 16 bits.
  for (uint16_t i = 0; i < XARN_EEPROM_CHECKSUM; i++) {
    int32_t status = xarn_read_eerd_word(hw, i, &word);
    if (status != XARN_SUCCESS) return ReadFailed(status);
    sum = (uint16_t)(sum + word);
  }
  // Then each pointer word is walked, except the two that the header excludes.
  for (uint16_t i = XARN_EEPROM_FIRST_POINTER; i <= XARN_EEPROM_LAST_POINTER; i++) {
    if (i == XARN_XVDO_CHECKSUM_SKIP_FIRST || i == XARN_XVDO_CHECKSUM_SKIP_LAST) continue;
    uint16_t pointer = 0, length = 0;
    int32_t status = xarn_read_eerd_word(hw, i, &pointer);
    if (status != XARN_SUCCESS) return ReadFailed(status);
    // A pointer that is absent or past the end of the image is skipped, not treated as a failure.
    if (PointerAbsent(pointer) || pointer >= hw->eeprom.word_size) continue;
    status = xarn_read_eerd_word(hw, pointer, &length);
    if (status != XARN_SUCCESS) return ReadFailed(status);
    // A length of zero, 0xFFFF, or one that reaches the end of the image skips the section. With
    // pointer 0x100 and length 3, words 0x101 to 0x103 are added.
    if (length == 0 || length == 0xFFFFu || (uint32_t)pointer + length >= hw->eeprom.word_size) continue;
    // j is 32-bit, so pointer + length cannot wrap back to small offsets.
    for (uint32_t j = (uint32_t)pointer + 1; j <= (uint32_t)pointer + length; j++) {
      status = xarn_read_eerd_word(hw, (uint16_t)j, &word);
      if (status != XARN_SUCCESS) return ReadFailed(status);
      sum = (uint16_t)(sum + word);
    }
  }
  // The result makes the sum plus the checksum equal XARN_EEPROM_SUM modulo 65536. The cast keeps
  // it within 0..0xFFFF, which is never negative.
  return (uint16_t)(XARN_EEPROM_SUM - sum);
}

int32_t xarn_validate_eeprom_checksum_xvdo(xarn_hw *hw, uint16_t *checksum) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  // Reads word 0 through the public path, which takes the semaphore itself, before the semaphore
  // is taken below. A failure here returns at once.
  int32_t status = xarn_read_eeprom(hw, 0, &word);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
    return status;
  }
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  // Goes through the ops table, so a family that overrides calc_checksum is validated with its own
  // sum.
  const int32_t computed =
      hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : XARN_NOT_IMPLEMENTED;
  // A negative or out-of-range result is a failure and is returned as it is; in that case
  // *checksum is left unwritten.
  if (computed < 0 || computed > 0xFFFF) {
    status = computed;
  } else {
    status = xarn_read_eerd_word(hw, XARN_EEPROM_CHECKSUM, &word);
    // On a mismatch, the computed checksum is still stored in *checksum.
    if (status == XARN_SUCCESS && word != (uint16_t)computed) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM checksum", __func__);
      status = XARN_ERR_EEPROM_CHECKSUM;
    }
    if (checksum != nullptr) *checksum = (uint16_t)computed;
  }
  // Released on every path that took the semaphore.
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}

int32_t xarn_update_eeprom_checksum_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  // Unlike validation, a failed read of word 0 is only logged, and the update goes on.
  if (xarn_read_eeprom(hw, 0, &word) != XARN_SUCCESS)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  // Calls this family's checksum directly, not through the ops table.
  int32_t status = xarn_calc_eeprom_checksum_xvdo(hw);
  if (status >= 0) {
    // The checksum word is written before the flash update, all under one hold of the semaphore.
    // When the write fails, flash is never committed.
    status = xarn_write_eewr_word(hw, XARN_EEPROM_CHECKSUM, (uint16_t)status);
    if (status == XARN_SUCCESS) status = xarn_update_flash_xvdo(hw);
  }
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  return status;
}

int32_t xarn_update_flash_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Waits for any earlier update to finish first. On time-out, FLUP is never set.
  if (xarn_poll_flash_update_done_xvdo(hw) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flash update time out\n", __func__);
    return XARN_ERR_EEPROM;
  }
  StartFlashUpdate(hw);
  int32_t status = WaitAndReport(hw);
  // On revision 0 of this MAC type with SEC1VAL set, a second update is started, and its status
  // replaces the first one's.
  if (hw->mac.type == xarn_mac_xvdo && hw->revision_id == 0 && (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_SEC1VAL)) {
    StartFlashUpdate(hw);
    status = WaitAndReport(hw);
  }
  return status;
}

int32_t xarn_poll_flash_update_done_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // 20000 polls 5 µs apart make about 100 ms. On a limited platform they are 150 ms apart, up to
  // 3000 s.
  for (uint32_t i = 0; i < XARN_FLUDONE_POLLS; i++) {
    // Checked before the delay, so an update that is already done returns without waiting.
    if (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_FLUDONE) return XARN_SUCCESS;
    if (hw->mac.limited_platform)
      AdlOsDelayMilliseconds(XARN_FLUDONE_LIMITED_POLL_MS);
    else
      AdlOsDelayMicroseconds(XARN_FLUDONE_POLL_US);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Flash update status polling timed out", __func__);
  return XARN_ERR_EEPROM;
}

int32_t xarn_get_swfw_sync_semaphore(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // With skip_eeprom_semaphore set, the SMBI stage is skipped and only REGSMP is waited on.
  if (!hw->mac.skip_eeprom_semaphore) {
    bool taken = false;
    // Up to 2000 reads 50 µs apart, about 100 ms, for SMBI to read clear.
    for (uint32_t i = 0; i < XARN_SWFW_SEMAPHORE_READS && !taken; i++) {
      taken = !(xarn_read_reg(hw, XARN_SWSM) & XARN_SWSM_SMBI);
      if (!taken) AdlOsDelayMicroseconds(XARN_SWFW_SEMAPHORE_POLL_US);
    }
    if (!taken) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Software semaphore SMBI between device drivers not granted.\n",
                    __func__);
      return XARN_ERR_EEPROM;
    }
  }
  // Same limits for REGSMP in SW_FW_SYNC.
  for (uint32_t i = 0; i < XARN_SWFW_SEMAPHORE_READS; i++) {
    if (!(xarn_read_reg(hw, XARN_SW_FW_SYNC) & XARN_SWFW_REGSMP)) return XARN_SUCCESS;
    AdlOsDelayMicroseconds(XARN_SWFW_SEMAPHORE_POLL_US);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: REGSMP Software NVM semaphore not granted.\n", __func__);
  // When the second stage fails, both stages are released before returning.
  xarn_release_swfw_sync_semaphore(hw);
  return XARN_ERR_EEPROM;
}

void xarn_release_swfw_sync_semaphore(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (!hw->mac.skip_eeprom_semaphore)
    xarn_write_reg(hw, XARN_SWSM, xarn_read_reg(hw, XARN_SWSM) & ~XARN_SWSM_SMBI);
  // REGSMP is cleared even when the SMBI stage is skipped, then flushed.
  xarn_write_reg(hw, XARN_SW_FW_SYNC, xarn_read_reg(hw, XARN_SW_FW_SYNC) & ~XARN_SWFW_REGSMP);
  xarn_write_flush(hw);
}

int32_t xarn_acquire_swfw_sync_xvdo(xarn_hw *hw, uint16_t mask) {
  XARN_TRACE_ENTRY();
  const uint32_t software = mask;
  // XARN_GSSR_SW_MNG_SM has no firmware bit. Every other mask is mirrored into the firmware bits
  // by shifting it.
  const uint32_t firmware = mask == XARN_GSSR_SW_MNG_SM ? 0 : (uint32_t)mask << XARN_FW_SYNC_SHIFT;
  // Only the EEPROM resource also checks the hardware's EEPROM bit.
  const uint32_t hardware = mask == XARN_GSSR_EEP_SM ? XARN_SWFW_HW_EEPROM : 0;
  const uint32_t all = software | firmware | hardware;

  // Takes the resource when the register shows it free; false when someone holds it.
  auto take = [&](int32_t *status) {
    *status = XARN_SUCCESS;
    // A failed register semaphore ends the attempts at once with XARN_ERR_SWFW_SYNC; there is no
    // retry.
    if (xarn_get_swfw_sync_semaphore(hw) != XARN_SUCCESS) {
      *status = XARN_ERR_SWFW_SYNC;
      return true;
    }
    const uint32_t sync = xarn_read_reg(hw, XARN_SW_FW_SYNC);
    // Free only when none of the software, firmware or hardware bits is set. Only the software
    // bits are written.
    const bool free = !(sync & all);
    if (free) xarn_write_reg(hw, XARN_SW_FW_SYNC, sync | software);
    // The register semaphore is dropped after each look, whether or not the resource was taken.
    xarn_release_swfw_sync_semaphore(hw);
    return free;
  };
  int32_t status = XARN_SUCCESS;
  // Up to XARN_SWFW_SYNC_ATTEMPTS looks, with XARN_SWFW_SYNC_RETRY_MS between them.
  for (uint32_t attempt = 0; attempt < XARN_SWFW_SYNC_ATTEMPTS; attempt++) {
    if (take(&status)) return status;
    AdlOsDelayMilliseconds(XARN_SWFW_SYNC_RETRY_MS);
  }
  // The software-only resource gets no recovery step.
  if (mask == XARN_GSSR_SW_MNG_SM) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Failed to get SW only semaphore", __func__);
    return XARN_ERR_SWFW_SYNC;
  }
  // After the tries: a resource the firmware or the hardware still holds is not taken; software
  // bits left set alone are taken as stale and cleared; a resource now free is taken properly.
  const uint32_t sync = xarn_read_reg(hw, XARN_SW_FW_SYNC);
  if (sync & (firmware | hardware)) return XARN_ERR_SWFW_SYNC;
  if (sync & software) {
    // Clears all four low software bits (XARN_SWFW_RELEASE_ALL), not just mask, and still returns
    // failure, so the caller must ask again.
    xarn_release_swfw_sync_xvdo(hw, XARN_SWFW_RELEASE_ALL);
    return XARN_ERR_SWFW_SYNC;
  }
  // One last look; a semaphore failure there returns XARN_ERR_SWFW_SYNC through status.
  if (take(&status)) return status;
  return XARN_ERR_SWFW_SYNC;
}

void xarn_release_swfw_sync_xvdo(xarn_hw *hw, uint16_t mask) {
  XARN_TRACE_ENTRY();
  if (xarn_get_swfw_sync_semaphore(hw) != XARN_SUCCESS) {
    // SW_FW_SYNC is never changed without its semaphore: the resource stays marked held rather
    // than racing the firmware or the other port.
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, semaphore not released.\n", __func__);
    return;
  }
  // Clears exactly the bits in mask; the caller's mask decides which resources are freed.
  xarn_write_reg(hw, XARN_SW_FW_SYNC, xarn_read_reg(hw, XARN_SW_FW_SYNC) & ~(uint32_t)mask);
  xarn_release_swfw_sync_semaphore(hw);
}

int32_t xarn_blink_led_start_xvdo(xarn_hw *hw, uint32_t index) {
  XARN_TRACE_ENTRY();
  uint32_t speed = XARN_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  (void)xarn_check_link(hw, &speed, &link_up, false);
  // Without link the LED's blink logic is idle: force it on.
  if (!link_up)
    xarn_write_reg(hw, XARN_XVDO_LED_OVERRIDE, xarn_read_reg(hw, XARN_XVDO_LED_OVERRIDE) | XARN_XVDO_LED_OVERRIDE_BITS);
  // Clears the mode field of LED index, then sets its blink field in the same write.
  uint32_t led = xarn_read_reg(hw, XARN_LEDCTL) & ~XARN_LED_MODE_FIELD(index);
  xarn_write_reg(hw, XARN_LEDCTL, led | XARN_LED_BLINK_FIELD(index));
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

int32_t xarn_blink_led_stop_xvdo(xarn_hw *hw, uint32_t index) {
  XARN_TRACE_ENTRY();
  // Clears both mode and blink, then sets link/activity mode at a shift of XARN_LED_FIELD_BITS ×
  // index.
  uint32_t led = xarn_read_reg(hw, XARN_LEDCTL) & ~(XARN_LED_MODE_FIELD(index) | XARN_LED_BLINK_FIELD(index));
  xarn_write_reg(hw, XARN_LEDCTL, led | (XARN_LED_LINK_ACTIVE << (XARN_LED_FIELD_BITS * index)));
  // The override is cleared every time, whether or not start set it.
  xarn_write_reg(hw, XARN_XVDO_LED_OVERRIDE, xarn_read_reg(hw, XARN_XVDO_LED_OVERRIDE) & ~XARN_XVDO_LED_OVERRIDE_BITS);
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

int32_t xarn_get_protected_blocks_xvdo(xarn_hw *hw, xarn_protected_block *blocks, uint16_t *count, uint32_t kind_mask,
                                       uint16_t *buffer, uint32_t size) {
  XARN_TRACE_ENTRY();
  // Only count is checked here; the other arguments go straight to the table helper along with the
  // 18-entry table.
  if (count == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  return xarn_get_protected_blocks_from_table(hw, kProtectedBlocks, XARN_PROTECTED_BLOCKS_XVDO, blocks, count,
                                              kind_mask, buffer, size);
}

int32_t xarn_get_thermal_sensor_data_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = ThermalRefusal(hw);
  if (status != XARN_SUCCESS) return status;
  uint16_t value = 0;
  status = xarn_read_phy_reg(hw, XARN_XVDO_PHY_TEMP, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  if (status != XARN_SUCCESS) return status;
  // The temperature is the register's upper byte: 0x2F80 gives 0x2F, that is 47.
  hw->mac.thermal_sensors[0].temperature = (uint8_t)(value >> 8);
  return XARN_SUCCESS;
}

int32_t xarn_init_thermal_sensor_thresh_xvdo(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = ThermalRefusal(hw);
  if (status != XARN_SUCCESS) return status;
  // All sensor entries are zeroed first, so a read failure below leaves them at zero.
  std::memset(hw->mac.thermal_sensors, 0, sizeof(hw->mac.thermal_sensors));
  uint16_t caution = 0, maximum = 0;
  status = xarn_read_phy_reg(hw, XARN_XVDO_PHY_CAUTION_THRESH, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &caution);
  if (status != XARN_SUCCESS) return status;
  status = xarn_read_phy_reg(hw, XARN_XVDO_PHY_MAX_OP_THRESH, XARN_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &maximum);
  if (status != XARN_SUCCESS) return status;
  // Only entry 0 is filled.
  hw->mac.thermal_sensors[0].location = XARN_XVDO_THERMAL_LOCATION;
  // Upper bytes again: a caution value of 0x5A00 gives a threshold of 90.
  hw->mac.thermal_sensors[0].caution_threshold = (uint8_t)(caution >> 8);
  hw->mac.thermal_sensors[0].max_operating_threshold = (uint8_t)(maximum >> 8);
  return XARN_SUCCESS;
}
