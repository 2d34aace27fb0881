/*
 * Holds the MAC routines that every family shares and the initialiser that puts them into the MAC
 * and EEPROM operation tables. Several routines reach others through the API rather than directly:
 * hardware init resets and then starts through it, start clears the VLAN table and counters
 * through it, and bus information finishes through the table's LAN-id entry. Stopping the adapter
 * ends with the master-disable sequence. When that sequence gives up waiting, it sets the
 * double-reset flag, and the clean-up routine acts on that flag. The LED blink routines force the
 * link up and release it again, taking the MAC link semaphore only where firmware shares those
 * registers.
 */
#include "controller/xarn/xarn_common.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_fc.h"
#include "controller/xarn/xarn_manage.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_rx_filters.h"
#include "controller/xarn/xarn_xvbe.h"

// Fills the tables in place and always returns success; the null entries get no generic routine
// here. Only the EEPROM read entries depend on the hardware, through the EEC present bit read at
// the time of the call.
int32_t xarn_init_ops_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_mac_ops &mac = hw->mac.ops;
  mac.init_hw = xarn_init_hw_generic;
  mac.reset_hw = nullptr;
  mac.start_hw = xarn_start_hw_generic;
  mac.clear_hw_cntrs = xarn_clear_hw_cntrs_generic;
  mac.get_media_type = nullptr;
  mac.get_supported_physical_layer = nullptr;
  mac.get_mac_addr = xarn_get_mac_addr_generic;
  mac.stop_adapter = xarn_stop_adapter_generic;
  mac.get_bus_info = xarn_get_bus_info_generic;
  mac.set_lan_id = xarn_set_lan_id_multi_port_pcie;
  mac.enable_rx_dma = xarn_enable_rx_dma_generic;
  mac.acquire_swfw_sync = xarn_acquire_swfw_sync;
  mac.release_swfw_sync = xarn_release_swfw_sync;
  mac.setup_link = nullptr;
  mac.check_link = nullptr;
  mac.get_link_capabilities = nullptr;
  mac.led_on = xarn_led_on_generic;
  mac.led_off = xarn_led_off_generic;
  mac.blink_led_start = xarn_blink_led_start_generic;
  mac.blink_led_stop = xarn_blink_led_stop_generic;
  mac.insert_mac_addr = nullptr;
  mac.set_poolset = nullptr;
  mac.clear_poolset = nullptr;
  mac.clear_vfta = nullptr;
  mac.set_vfta = nullptr;
  mac.set_vlvf = nullptr;
  mac.init_uta_tables = nullptr;
  mac.dmac_config = nullptr;
  mac.dmac_update_tcs = nullptr;
  mac.dmac_config_tcs = nullptr;
  mac.set_rar = xarn_set_rar_generic;
  mac.clear_rar = xarn_clear_rar_generic;
  mac.init_rx_addrs = xarn_init_rx_addrs_generic;
  mac.update_uc_addr_list = xarn_update_uc_addr_list_generic;
  mac.update_mc_addr_list = xarn_update_mc_addr_list_generic;
  mac.enable_mc = xarn_enable_mc_generic;
  mac.disable_mc = xarn_disable_mc_generic;
  mac.fc_enable = xarn_fc_enable_generic;

  xarn_eeprom_ops &eeprom = hw->eeprom.ops;
  eeprom.init_params = xarn_init_eeprom_params_generic;
  // A part the controller serves itself is read through its word register; any other by the pins.
  if (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_PRES) {
    eeprom.read = xarn_read_eerd_word;
    eeprom.read_buffer = xarn_read_eerd_buffer_generic;
  } else {
    eeprom.read = xarn_read_eeprom_bit_bang_generic;
    eeprom.read_buffer = xarn_read_eeprom_buffer_bit_bang_generic;
  }
  eeprom.write = xarn_write_eeprom_generic;
  eeprom.write_buffer = xarn_write_eeprom_buffer_bit_bang_generic;
  eeprom.validate_checksum = xarn_validate_eeprom_checksum_generic;
  eeprom.update_checksum = xarn_update_eeprom_checksum_generic;
  eeprom.calc_checksum = xarn_calc_eeprom_checksum_generic;
  eeprom.get_protected_block_size = xarn_get_protected_block_size_generic;
  eeprom.read_protected_blocks = xarn_read_protected_blocks_generic;
  eeprom.write_protected_blocks = xarn_write_protected_blocks_generic;
  return XARN_SUCCESS;
}

int32_t xarn_init_hw_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // A failed reset returns before start runs, so nothing is started on hardware that did not
  // reset.
  int32_t status = xarn_reset_hw(hw);
  if (status != XARN_SUCCESS) return status;
  return xarn_start_hw(hw);
}

int32_t xarn_start_hw_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The media type is stored before the flow-control setup below runs. The results of the
  // VLAN-table and counter clears are ignored, so only the flow-control setup decides the return.
  hw->phy.media_type = xarn_get_media_type(hw);
  (void)xarn_clear_vfta(hw);
  (void)xarn_clear_hw_cntrs(hw);
  xarn_write_reg(hw, XARN_CTRL_EXT, xarn_read_reg(hw, XARN_CTRL_EXT) | XARN_CTRL_EXT_NS_DIS);
  xarn_write_flush(hw);
  int32_t status = xarn_setup_fc(hw);
  // The adapter counts as running again only when flow control was set up; on failure
  // adapter_stopped keeps its earlier value.
  if (status == XARN_SUCCESS) hw->adapter_stopped = false;
  return status;
}

int32_t xarn_start_hw_common_gen2(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Each transmit queue is chosen through the select register and then its selected register is
  // zeroed, one queue at a time. The flush before the ordering loops makes those writes reach the
  // device first.
  for (uint32_t q = 0; q < hw->mac.max_tx_queues; q++) {
    xarn_write_reg(hw, XARN_TXQ_SELECT, q);
    xarn_write_reg(hw, XARN_TXQ_SELECTED, 0);
  }
  xarn_write_flush(hw);
  // Clears the descriptor write relaxed-ordering bit of every transmit queue and the
  // relaxed-ordering bit of every receive queue; xarn_enable_relaxed_ordering_gen2 sets the same
  // bits back.
  for (uint32_t q = 0; q < hw->mac.max_tx_queues; q++)
    xarn_write_reg(hw, XARN_DCA_TXCTRL(q), xarn_read_reg(hw, XARN_DCA_TXCTRL(q)) & ~XARN_DCA_TXCTRL_DESC_WRO_EN);
  for (uint32_t q = 0; q < hw->mac.max_rx_queues; q++)
    xarn_write_reg(hw, XARN_DCA_RXCTRL(q), xarn_read_reg(hw, XARN_DCA_RXCTRL(q)) & ~XARN_DCA_RXCTRL_RO_EN);
  return XARN_SUCCESS;
}

void xarn_enable_relaxed_ordering_gen2(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  for (uint32_t q = 0; q < hw->mac.max_tx_queues; q++)
    xarn_write_reg(hw, XARN_DCA_TXCTRL(q), xarn_read_reg(hw, XARN_DCA_TXCTRL(q)) | XARN_DCA_TXCTRL_DESC_WRO_EN);
  for (uint32_t q = 0; q < hw->mac.max_rx_queues; q++)
    xarn_write_reg(hw, XARN_DCA_RXCTRL(q), xarn_read_reg(hw, XARN_DCA_RXCTRL(q)) | XARN_DCA_RXCTRL_RO_EN);
}

namespace {

// Statistics registers clear when read; the values are not wanted.
void DropReads(xarn_hw *hw, uint32_t first, uint32_t count) {
  // Registers are 4 bytes apart, so count 3 from 0x04000 reads 0x04000, 0x04004 and 0x04008.
  for (uint32_t i = 0; i < count; i++) (void)xarn_read_reg(hw, first + 4u * i);
}

// Single counters read between the runs: length and receive errors, and the management counters.
constexpr uint32_t kErrorCounters[] = {0x04034, 0x04038, 0x04040, 0x03F60, 0x03F68};
constexpr uint32_t kManagementCounters[] = {0x0CF90, 0x040C0, 0x040C4};

// The PHY's own counters of the integrated-copper parts: registers of MDIO device 3.
constexpr uint32_t kPhyCounterDevice = 3;
constexpr uint32_t kPhyCounters[] = {0xE810, 0xE811, 0xE820, 0xE821};

}  // namespace

int32_t xarn_clear_hw_cntrs_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  const uint32_t type = hw->mac.type;
  // The check relies on the order of the MAC type values: xvbe and every type after it take the
  // second-generation register layout.
  const bool gen2 = type >= xarn_mac_xvbe;
  DropReads(hw, 0x04000, 3);  // CRC, illegal byte and error byte counts
  DropReads(hw, 0x04010, 1);
  DropReads(hw, 0x03FA0, 8);  // missed packets per buffer
  for (uint32_t reg : kErrorCounters) (void)xarn_read_reg(hw, reg);
  if (gen2) {
    (void)xarn_read_reg(hw, 0x041A4);
    (void)xarn_read_reg(hw, 0x041A8);
  } else {
    (void)xarn_read_reg(hw, 0x0CF60);
    (void)xarn_read_reg(hw, 0x0CF68);
  }
  for (uint32_t i = 0; i < XARN_PRIORITIES; i++) {  // pause frames per priority
    (void)xarn_read_reg(hw, 0x03F00 + 4 * i);
    (void)xarn_read_reg(hw, 0x03F20 + 4 * i);
    (void)xarn_read_reg(hw, (gen2 ? 0x04140 : 0x0CF00) + 4 * i);
    (void)xarn_read_reg(hw, (gen2 ? 0x04160 : 0x0CF20) + 4 * i);
  }
  if (gen2) DropReads(hw, 0x03240, 8);
  DropReads(hw, 0x0405C, 10);  // packet counts by size and kind
  DropReads(hw, 0x04088, 4);
  // These eight registers are read only for the xvam type.
  if (type == xarn_mac_xvam) DropReads(hw, 0x03FC0, 8);
  DropReads(hw, 0x040A4, 6);
  for (uint32_t reg : kManagementCounters) (void)xarn_read_reg(hw, reg);
  DropReads(hw, 0x040D0, 10);
  // Queue registers are 64 bytes apart, except the pair from 0x08700, which is 8 bytes apart. For
  // example, queue 2 reads 0x010B0, 0x060B0 and, on second-generation parts, 0x08710 and 0x08714.
  for (uint32_t q = 0; q < XARN_STATS_QUEUES; q++) {  // per-queue counts
    (void)xarn_read_reg(hw, 0x01030 + 64 * q);
    (void)xarn_read_reg(hw, 0x06030 + 64 * q);
    if (gen2) {
      (void)xarn_read_reg(hw, 0x01034 + 64 * q);
      (void)xarn_read_reg(hw, 0x01038 + 64 * q);
      (void)xarn_read_reg(hw, 0x08700 + 8 * q);
      (void)xarn_read_reg(hw, 0x08704 + 8 * q);
      (void)xarn_read_reg(hw, 0x01430 + 64 * q);
    } else {
      (void)xarn_read_reg(hw, 0x01034 + 64 * q);
      (void)xarn_read_reg(hw, 0x06034 + 64 * q);
    }
  }
  // Only the two integrated-copper types have PHY counters, and they are skipped on a limited
  // platform. A PHY id of 0 means the PHY has not been identified yet, so it is identified first
  // and its read routine can be set.
  if ((type == xarn_mac_xvdo || type == xarn_mac_xveu) && !hw->mac.limited_platform) {
    if (hw->phy.id == 0) (void)xarn_identify_phy(hw);
    // Without a PHY read routine there is nothing to clear.
    if (hw->phy.ops.read_reg != nullptr) {
      uint16_t value = 0;
      // Each read goes to MDIO device 3; the value and the status are discarded, since reading is
      // what clears the counter.
      for (uint32_t reg : kPhyCounters) (void)hw->phy.ops.read_reg(hw, reg, kPhyCounterDevice, &value);
    }
  }
  return XARN_SUCCESS;
}

int32_t xarn_get_mac_addr_generic(xarn_hw *hw, uint8_t *addr) {
  XARN_TRACE_ENTRY();
  uint32_t low = xarn_read_reg(hw, XARN_RAL(0));
  uint32_t high = xarn_read_reg(hw, XARN_RAH(0));
  // The low register holds bytes 0 to 3 with the least significant byte first, and the high
  // register holds bytes 4 and 5. A low register of 0x33221100 yields 00 11 22 33.
  for (uint32_t i = 0; i < 4; i++) addr[i] = (uint8_t)(low >> (8 * i));
  for (uint32_t i = 0; i < 2; i++) addr[4 + i] = (uint8_t)(high >> (8 * i));
  return XARN_SUCCESS;
}

int32_t xarn_get_bus_info_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t link_status = xarn_read_pci_cfg_word(hw, XARN_PCI_LINK_STATUS);
  hw->bus.type = XARN_BUS_TYPE_PCI_EXPRESS;
  // Link widths and speeds outside the listed encodings are recorded as unknown rather than
  // failing; the routine returns success in every case.
  switch (link_status & XARN_PCI_LINK_WIDTH_MASK) {
    case XARN_PCI_LINK_WIDTH_1: hw->bus.width = XARN_BUS_WIDTH_PCIE_X1; break;
    case XARN_PCI_LINK_WIDTH_2: hw->bus.width = XARN_BUS_WIDTH_PCIE_X2; break;
    case XARN_PCI_LINK_WIDTH_4: hw->bus.width = XARN_BUS_WIDTH_PCIE_X4; break;
    case XARN_PCI_LINK_WIDTH_8: hw->bus.width = XARN_BUS_WIDTH_PCIE_X8; break;
    default: hw->bus.width = XARN_BUS_WIDTH_UNKNOWN; break;
  }
  switch (link_status & XARN_PCI_LINK_SPEED_MASK) {
    case XARN_PCI_LINK_SPEED_2500: hw->bus.speed = XARN_BUS_SPEED_2500; break;
    case XARN_PCI_LINK_SPEED_5000: hw->bus.speed = XARN_BUS_SPEED_5000; break;
    case XARN_PCI_LINK_SPEED_8000: hw->bus.speed = XARN_BUS_SPEED_8000; break;
    default: hw->bus.speed = XARN_BUS_SPEED_UNKNOWN; break;
  }
  // The LAN id and function come from the table entry, which xarn_init_ops_generic sets to
  // xarn_set_lan_id_multi_port_pcie; a null entry leaves them as they were.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  return XARN_SUCCESS;
}

void xarn_set_lan_id_multi_port_pcie(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t status = xarn_read_reg(hw, XARN_STATUS);
  hw->bus.lan_id = (uint16_t)((status >> XARN_STATUS_LAN_ID_SHIFT) & XARN_STATUS_LAN_ID_MASK);
  hw->bus.func = hw->bus.lan_id;
  // When the LFS bit is set, the function number is the LAN id with its low bit flipped, so LAN 0
  // reports function 1 and LAN 1 reports function 0.
  if (xarn_read_reg(hw, XARN_FACTPS) & XARN_FACTPS_LFS) hw->bus.func ^= 1u;
}

int32_t xarn_stop_adapter_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // The flag is set first, so it reads as stopped even if the master disable at the end fails.
  hw->adapter_stopped = true;
  xarn_write_reg(hw, XARN_RXCTRL, 0);
  xarn_write_reg(hw, XARN_EIMC, XARN_EIMC_ALL);
  (void)xarn_read_reg(hw, XARN_EICR);
  // Transmit queues are written with only the software-flush bit, which replaces their control
  // words. Receive queues keep their other bits but lose the enable bit and gain the flush bit.
  for (uint32_t q = 0; q < hw->mac.max_tx_queues; q++) xarn_write_reg(hw, XARN_TXDCTL(q), XARN_TXDCTL_SWFLSH);
  for (uint32_t q = 0; q < hw->mac.max_rx_queues; q++) {
    uint32_t rxdctl = xarn_read_reg(hw, XARN_RXDCTL(q));
    xarn_write_reg(hw, XARN_RXDCTL(q), (rxdctl & ~XARN_RXDCTL_ENABLE) | XARN_RXDCTL_SWFLSH);
  }
  xarn_write_flush(hw);
  // The settle gives the flushed queues time before bus mastering is turned off.
  AdlOsDelayMilliseconds(XARN_STOP_SETTLE_MS);
  return xarn_disable_pcie_master(hw);
}

int32_t xarn_disable_pcie_master(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_CTRL, XARN_CTRL_GIO_DIS);
  // Returns at once when no master requests are pending. Otherwise it polls up to 800 times, 100
  // microseconds apart, which is about 80 ms in all.
  if (!(xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_GIO)) return XARN_SUCCESS;
  for (uint32_t i = 0; i < XARN_MASTER_DISABLE_POLLS; i++) {
    AdlOsDelayMicroseconds(XARN_MASTER_DISABLE_POLL_US);
    if (!(xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_GIO)) return XARN_SUCCESS;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: GIO Master Disable bit didn't clear - requesting resets\n", __func__);
  // From here on the routine has given up on the GIO bit: the double-reset flag makes
  // xarn_clear_pending_on_double_reset act later, and the remaining wait watches the PCIe
  // transactions-pending bit instead.
  hw->mac.mac_flags |= XARN_FLAGS_DOUBLE_RESET_REQUIRED;
  uint32_t polls = xarn_pcie_timeout_poll_count(hw);
  for (uint32_t i = 0; i < polls; i++) {
    AdlOsDelayMicroseconds(XARN_MASTER_DISABLE_POLL_US);
    if (!(xarn_read_pci_cfg_word(hw, XARN_PCI_DEVICE_STATUS) & XARN_PCI_DEVICE_STATUS_TRANSACTION_PENDING))
      return XARN_SUCCESS;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PCIe transaction pending bit also did not clear.\n", __func__);
  // Reached only when the pending bit stayed set for every poll that the completion time-out
  // allows.
  return XARN_ERR_MASTER_REQUESTS_PENDING;
}

namespace {

// Completion time-out values of device control 2 and the polls of 100 microseconds that cover
// the lower bound of each range twice over. Closed by a row for every other value.
struct TimeoutPolls {
  // The masked completion time-out field of device control 2.
  uint32_t value;
  // Polls of 100 microseconds before the 10 percent margin is added.
  uint32_t polls;
};
constexpr uint32_t kAnyOtherTimeout = 0xFFFFFFFFu;
constexpr TimeoutPolls kTimeoutPolls[] = {
    {0x6, 1300},      // 65 ms - 210 ms
    {0x9, 5200},      // 260 ms - 900 ms
    {0xA, 20000},     // 1 s - 3.5 s
    {0xD, 80000},     // 4 s - 13 s
    {0xE, 340000},    // 17 s - 64 s
    {kAnyOtherTimeout, 800},  // 50 us - 50 ms (the default)
};
constexpr uint32_t kPollMarginNumerator = 11, kPollMarginDenominator = 10;

}  // namespace

uint32_t xarn_pcie_timeout_poll_count(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t value = xarn_read_pci_cfg_word(hw, XARN_PCI_DEVICE_CONTROL2) & XARN_PCI_DEVICE_CONTROL2_TIMEOUT_MASK;
  const TimeoutPolls *row = kTimeoutPolls;
  while (row->value != kAnyOtherTimeout && row->value != value) ++row;
  return row->polls * kPollMarginNumerator / kPollMarginDenominator;
}

void xarn_clear_pending_on_double_reset(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Does nothing unless xarn_disable_pcie_master set the flag.
  if (!(hw->mac.mac_flags & XARN_FLAGS_DOUBLE_RESET_REQUIRED)) return;
  // Both original values are saved so that the pulse can restore exactly what was there. The
  // clean-up bits stay set for 20 microseconds after the flush, and the registers are then written
  // back in the reverse order.
  uint32_t hlreg0 = xarn_read_reg(hw, XARN_HLREG0);
  uint32_t pcie_control = xarn_read_reg(hw, XARN_PCIE_CONTROL);
  xarn_write_reg(hw, XARN_HLREG0, hlreg0 | XARN_HLREG0_CLEANUP);
  xarn_write_reg(hw, XARN_PCIE_CONTROL, pcie_control | XARN_PCIE_CONTROL_CLEANUP);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_DOUBLE_RESET_PULSE_US);
  xarn_write_reg(hw, XARN_PCIE_CONTROL, pcie_control);
  xarn_write_reg(hw, XARN_HLREG0, hlreg0);
}

namespace {

// Each LED has a field of XARN_LED_FIELD_BITS bits in LEDCTL; index 1 shifts the mode by one field
// width.
uint32_t LedMode(uint32_t index, uint32_t mode) { return mode << (XARN_LED_FIELD_BITS * index); }

// The caller passes the LEDCTL value it read, so only the field of this index changes. The routine
// always returns success.
int32_t SetLedMode(xarn_hw *hw, uint32_t led_reg, uint32_t index, uint32_t mode) {
  led_reg &= ~XARN_LED_MODE_FIELD(index);
  led_reg |= LedMode(index, mode);
  xarn_write_reg(hw, XARN_LEDCTL, led_reg);
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

// The MAC link registers are written under semaphore 0x8 only where the firmware shares them.
bool LinkRegistersShared(xarn_hw *hw) {
  return hw->mac.type == xarn_mac_xvbe && xarn_verify_kefa_fw_enabled_xvbe(hw);
}

}  // namespace

int32_t xarn_led_on_generic(xarn_hw *hw, uint32_t index) {
  uint32_t led_reg = xarn_read_reg(hw, XARN_LEDCTL);
  XARN_TRACE_ENTRY();
  return SetLedMode(hw, led_reg, index, XARN_LED_ON);
}

int32_t xarn_led_off_generic(xarn_hw *hw, uint32_t index) {
  uint32_t led_reg = xarn_read_reg(hw, XARN_LEDCTL);
  XARN_TRACE_ENTRY();
  return SetLedMode(hw, led_reg, index, XARN_LED_OFF);
}

int32_t xarn_blink_led_start_generic(xarn_hw *hw, uint32_t index) {
  // AUTOC and LEDCTL are read before the link check, and the values written later are built from
  // these reads.
  uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  uint32_t led_reg = xarn_read_reg(hw, XARN_LEDCTL);
  XARN_TRACE_ENTRY();
  uint32_t speed = 0;
  bool link_up = false;
  // Through the API: a family without a link check leaves the link taken as down.
  (void)xarn_check_link(hw, &speed, &link_up, false);
  if (!link_up) {
    // Blinking needs the link forced up, or the LED logic stays idle.
    bool locked = LinkRegistersShared(hw);
    if (locked && xarn_acquire_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
    // Sets force-link-up together with an auto-negotiation restart on top of the AUTOC value read
    // at entry, then waits 10 ms for the link before the LED is set to blink.
    xarn_write_reg(hw, XARN_AUTOC, autoc | XARN_AUTOC_FLU | XARN_AUTOC_AN_RESTART);
    xarn_write_flush(hw);
    if (locked) xarn_release_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM);
    AdlOsDelayMilliseconds(XARN_BLINK_LINK_SETTLE_MS);
  }
  // Clears the mode field and sets the blink bit, whether or not the link had to be forced.
  led_reg &= ~XARN_LED_MODE_FIELD(index);
  led_reg |= XARN_LED_BLINK_FIELD(index);
  xarn_write_reg(hw, XARN_LEDCTL, led_reg);
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

int32_t xarn_blink_led_stop_generic(xarn_hw *hw, uint32_t index) {
  // Force-link-up is always cleared and negotiation restarted, whether or not start had forced it.
  // On xvbe the pipeline reset runs while the semaphore is still held.
  uint32_t autoc = xarn_read_reg(hw, XARN_AUTOC);
  uint32_t led_reg = xarn_read_reg(hw, XARN_LEDCTL);
  XARN_TRACE_ENTRY();
  bool locked = LinkRegistersShared(hw);
  if (locked && xarn_acquire_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  autoc &= ~XARN_AUTOC_FLU;
  xarn_write_reg(hw, XARN_AUTOC, autoc | XARN_AUTOC_AN_RESTART);
  if (hw->mac.type == xarn_mac_xvbe) (void)xarn_reset_pipeline_xvbe(hw);
  if (locked) xarn_release_swfw_semaphore(hw, XARN_GSSR_MAC_CSR_SM);
  led_reg &= ~XARN_LED_MODE_FIELD(index);
  led_reg &= ~XARN_LED_BLINK_FIELD(index);
  // The LED returns to link-activity mode with its blink bit cleared.
  led_reg |= LedMode(index, XARN_LED_LINK_ACTIVE);
  xarn_write_reg(hw, XARN_LEDCTL, led_reg);
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

int32_t xarn_enable_rx_dma_generic(xarn_hw *hw, uint32_t rxctrl) {
  XARN_TRACE_ENTRY();
  // Writes the caller's value as the whole receive control word.
  xarn_write_reg(hw, XARN_RXCTRL, rxctrl);
  return XARN_SUCCESS;
}

int32_t xarn_disable_sec_rx_path_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_SECRXCTRL, xarn_read_reg(hw, XARN_SECRXCTRL) | XARN_SECRXCTRL_RX_DIS);
  bool ready = false;
  // Polls the ready bit up to 40 times, 1 ms apart. The delay is skipped once the bit is seen, so
  // a ready unit costs one read.
  for (uint32_t i = 0; i < XARN_SEC_RX_POLLS && !ready; i++) {
    ready = (xarn_read_reg(hw, XARN_SECRXSTAT) & XARN_SECRXSTAT_RDY) != 0;
    if (!ready) AdlOsDelayMicroseconds(XARN_SEC_RX_POLL_US);
  }
  if (!ready)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                  "%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n", __func__);
  // A time-out is only logged; the caller always gets success and continues.
  return XARN_SUCCESS;
}

int32_t xarn_enable_sec_rx_path_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_SECRXCTRL, xarn_read_reg(hw, XARN_SECRXCTRL) & ~XARN_SECRXCTRL_RX_DIS);
  xarn_write_flush(hw);
  return XARN_SUCCESS;
}

uint16_t xarn_get_pcie_msix_count_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t control_word, max_vectors;
  switch (hw->mac.type) {
    case xarn_mac_xvam:
      control_word = XARN_PCI_MSIX_CONTROL_XVAM;
      max_vectors = XARN_MAX_MSIX_VECTORS_XVAM;
      break;
    case xarn_mac_xvbe:
    case xarn_mac_xvdo:
    case xarn_mac_xveu:
      control_word = XARN_PCI_MSIX_CONTROL;
      max_vectors = XARN_MAX_MSIX_VECTORS;
      break;
    default:
      // Other MAC types report one vector without reading configuration space.
      return 1;
  }
  // The table-size field holds the vector count less one, so a field of 63 means 64 vectors. The
  // result is then capped at the family's maximum.
  uint32_t count = (xarn_read_pci_cfg_word(hw, control_word) & XARN_PCI_MSIX_TABLE_SIZE_MASK) + 1u;
  return (uint16_t)(count > max_vectors ? max_vectors : count);
}

int32_t xarn_check_mac_link_generic(xarn_hw *hw, uint32_t *speed, bool *link_up, bool wait) {
  XARN_TRACE_ENTRY();
  // LINKS is read twice and only the second read is used; a difference between the two is only
  // logged.
  uint32_t first = xarn_read_reg(hw, XARN_LINKS);
  uint32_t links = xarn_read_reg(hw, XARN_LINKS);
  if (first != links)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: LINKS changed from %08X to %08X\n", __func__, first, links);
  if (wait) {
    *link_up = false;
    // With wait set, the routine polls up to 90 times, 100 ms apart, about 9 s in all. The speed
    // is then decoded from the last value read, even when the link never came up.
    for (uint32_t i = 0; i < XARN_LINK_UP_WAITS; i++) {
      if (links & XARN_LINKS_UP) {
        *link_up = true;
        break;
      }
      AdlOsDelayMilliseconds(XARN_LINK_UP_WAIT_MS);
      links = xarn_read_reg(hw, XARN_LINKS);
    }
  } else {
    *link_up = (links & XARN_LINKS_UP) != 0;
  }
  switch ((links >> XARN_LINKS_SPEED_SHIFT) & XARN_LINKS_SPEED_MASK) {
    case XARN_LINKS_SPEED_10G: *speed = XARN_LINK_SPEED_10GB_FULL; break;
    case XARN_LINKS_SPEED_1G: *speed = XARN_LINK_SPEED_1GB_FULL; break;
    case XARN_LINKS_SPEED_100: *speed = XARN_LINK_SPEED_100_FULL; break;
    default: *speed = XARN_LINK_SPEED_UNKNOWN; break;
  }
  return XARN_SUCCESS;
}

void xarn_set_packet_buffer_split_generic(xarn_hw *hw, uint32_t buffers, uint32_t headroom, uint32_t strategy) {
  XARN_TRACE_ENTRY();
  // The headroom is taken off before sharing. A buffer count of 0 is treated as 1, which also
  // keeps the transmit division below from dividing by zero.
  uint32_t size = hw->mac.rx_packet_buffer_size - headroom;
  if (buffers == 0) buffers = 1;
  uint32_t first_equal = 0;
  switch (strategy) {
    case XARN_PB_STRATEGY_WEIGHTED: {
      // The first half of the buffers get a quarter more than an equal share.
      uint32_t share = size * 5 / (buffers * 4);
      // For example, with buffers 4 and size 512, share is 512 * 5 / 16 = 160, so buffers 0 and 1
      // get 160 each. The remaining 192 then falls through and is split equally, giving 96 each to
      // buffers 2 and 3.
      for (; first_equal < buffers / 2; first_equal++) xarn_write_reg(hw, XARN_RXPBSIZE(first_equal), share << XARN_RXPBSIZE_SHIFT);
      size -= share * (buffers / 2);
    }
      [[fallthrough]];
    case XARN_PB_STRATEGY_EQUAL:
      for (uint32_t i = first_equal; i < buffers; i++)
        xarn_write_reg(hw, XARN_RXPBSIZE(i), (size / (buffers - first_equal)) << XARN_RXPBSIZE_SHIFT);
      break;
    // An unknown strategy leaves the receive sizes of the used buffers unwritten; the transmit
    // split and the zeroing below still run.
    default:
      break;
  }
  // The transmit buffer is always split equally: 0x28000 bytes for one buffer, or 0x5000 each for
  // eight. Each threshold is the share in kilobytes less 10.
  uint32_t tx_size = XARN_TX_PACKET_BUFFER_BYTES / buffers;
  for (uint32_t i = 0; i < buffers; i++) {
    xarn_write_reg(hw, XARN_TXPBSIZE(i), tx_size);
    xarn_write_reg(hw, XARN_TXPBTHRESH(i), tx_size / XARN_BYTES_PER_KB - XARN_TX_THRESHOLD_HEADROOM_KB);
  }
  // Buffers past the count in use get zero receive size, transmit size and threshold.
  for (uint32_t i = buffers; i < XARN_PACKET_BUFFERS; i++) {
    xarn_write_reg(hw, XARN_RXPBSIZE(i), 0);
    xarn_write_reg(hw, XARN_TXPBSIZE(i), 0);
    xarn_write_reg(hw, XARN_TXPBTHRESH(i), 0);
  }
}

void xarn_get_priority_tc_map_generic(xarn_hw *hw, uint8_t *map) {
  XARN_TRACE_ENTRY();
  uint32_t reg = xarn_read_reg(hw, XARN_RTRUP2TC);
  // Priority i takes the field at XARN_RTRUP2TC_SHIFT * i bits, so the map needs room for 8
  // entries.
  for (uint32_t i = 0; i < XARN_PRIORITIES; i++) map[i] = (uint8_t)((reg >> (XARN_RTRUP2TC_SHIFT * i)) & XARN_RTRUP2TC_MASK);
}
