// The MAC side of the first-generation 10 GbE controller code: reset and stop, hardware
// initialisation, receive addresses, the multicast and VLAN tables, flow control, loopback, LED,
// bus information and the statistics counters.
#include "controller/tundo/tundo_hw.h"

#include "controller/tundo/tundo_eeprom.h"
#include "controller/tundo/tundo_osdep.h"

namespace {

// Keeps 12 bits of hash; its top 7 select the MTA register and its low 5 select the bit, which
// covers all 128 × 32 table bits.
constexpr uint32_t kHashMask = 0xFFF;
constexpr uint32_t kMtaIndexShift = 5, kMtaIndexMask = 0x7F, kMtaBitMask = 0x1F;
constexpr uint32_t kMulticastBit = 0x01;  // bit 0 of the first byte

// The statistics registers, read to clear them: runs of a first offset, a count and a stride.
struct StatisticsRun {
  uint32_t first, count, stride;
};
// The run counts add up to 60 registers, the value of TUNDO_STATISTICS_REGISTERS.
constexpr StatisticsRun kStatistics[] = {
    {0x2000, 19, 4}, {0x2050, 7, 8}, {0x2100, 19, 4}, {0x2150, 1, 4}, {0x2170, 14, 8},
};

// The bus speed codes of a PCI-X bus, by the status register's speed field.
constexpr uint32_t kPcixSpeedCodes[] = {2, 3, 4, 5};

void ClearRar(tundo_hw *hw, uint32_t index) {
  tundo_write_reg(hw, TUNDO_RAR_LOW(index), 0);
  tundo_write_reg(hw, TUNDO_RAR_HIGH(index), 0);
}

void ZeroMta(tundo_hw *hw) {
  for (uint32_t i = 0; i < TUNDO_MTA_REGISTERS; ++i) tundo_write_reg(hw, TUNDO_MTA(i), 0);
}

// The clear mask is applied before the set mask, so a bit in both ends up set.
void ChangeControl0(tundo_hw *hw, uint32_t set, uint32_t clear) {
  tundo_write_reg(hw, TUNDO_CONTROL0, (tundo_read_reg(hw, TUNDO_CONTROL0) & ~clear) | set);
}

}  // namespace

// Writes the whole reset word rather than a read-modify-write, waits 1 ms, and returns control 0
// as read after the wait.
uint32_t tundo_mac_reset(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  tundo_write_reg(hw, TUNDO_CONTROL0, TUNDO_CONTROL0_MAC_RESET);
  AdlOsDelayMilliseconds(TUNDO_MAC_RESET_WAIT_MS);
  uint32_t control = tundo_read_reg(hw, TUNDO_CONTROL0);
  // The optics type is known only after a first initialisation: the first reset after power-on
  // leaves the optics alone.
  if (hw->phy_type == tundo_phy_qoma) tundo_optics_reset(hw);
  return control;
}

// Returns false both when the adapter was already stopped and when the global reset bit has
// cleared by the time of the read.
bool tundo_adapter_stop(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  // The flag is set before anything is touched, so a second call returns at once and leaves the
  // registers alone.
  if (hw->adapter_stopped) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Exiting because the adapter is already stopped!!!\n", __func__);
    return false;
  }
  hw->adapter_stopped = 1;
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  tundo_write_reg(hw, TUNDO_INTERRUPT_MASK_CLEAR, TUNDO_INTERRUPT_ALL);
  tundo_write_reg(hw, TUNDO_RECEIVE_CONTROL, tundo_read_reg(hw, TUNDO_RECEIVE_CONTROL) & ~TUNDO_RECEIVE_ENABLE);
  tundo_write_reg(hw, TUNDO_TRANSMIT_CONTROL, tundo_read_reg(hw, TUNDO_TRANSMIT_CONTROL) & ~TUNDO_TRANSMIT_ENABLE);
  AdlOsDelayMilliseconds(TUNDO_STOP_WAIT_MS);
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to MAC\n", __func__);
  uint32_t control = tundo_mac_reset(hw);
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  // Interrupts are masked again after the reset, and the cause register is read once with its
  // value discarded.
  tundo_write_reg(hw, TUNDO_INTERRUPT_MASK_CLEAR, TUNDO_INTERRUPT_ALL);
  (void)tundo_read_reg(hw, TUNDO_INTERRUPT_CAUSE);
  return (control & TUNDO_CONTROL0_GLOBAL_RESET) != 0;
}

// The order matters: the image must load before the device ID is taken from it, and the receive
// addresses use the image for their fallback address.
bool tundo_init_hw(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to MAC\n", __func__);
  (void)tundo_mac_reset(hw);
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Issuing an EE reset to MAC\n", __func__);
  tundo_write_reg(hw, TUNDO_CONTROL1, TUNDO_CONTROL1_EEPROM_RESET);
  AdlOsDelayMilliseconds(TUNDO_EEPROM_RESET_WAIT_MS);
  // A failed checksum or signature ends initialisation here with adapter_stopped unchanged.
  if (!tundo_get_eeprom_data(hw)) return false;
  hw->device_id = tundo_ee_device_id(hw);
  hw->phy_type = tundo_identify_phy(hw);
  tundo_init_rx_addrs(hw);
  if (!mac_addr_valid(hw, hw->mac_addr)) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: MAC address invalid after tundo_init_rx_addrs\n", __func__);
    return false;
  }
  // The stopped flag clears before the counters are cleared, since tundo_clear_hw_cntrs does
  // nothing while the adapter is stopped.
  hw->adapter_stopped = 0;
  tundo_get_bus_info(hw);
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  ZeroMta(hw);
  tundo_clear_vfta(hw);
  tundo_clear_hw_cntrs(hw);
  // The result is that of the flow-control setup; the link check that follows does not change it.
  bool result = tundo_setup_fc(hw);
  tundo_check_for_link(hw);
  return result;
}

void tundo_init_rx_addrs(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  const uint8_t *a = hw->mac_addr;
  // A valid address already in the record is programmed into entry 0 with its valid bit set.
  if (mac_addr_valid(hw, a)) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Overriding MAC Address in RAR[0]\n", __func__);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s:  New MAC Addr =%.2X %.2X %.2X ", __func__, a[0], a[1], a[2]);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: %.2X %.2X %.2X\n", __func__, a[3], a[4], a[5]);
    tundo_rar_set(hw, a, 0);
  } else {
    // Entry 0 keeps the address the controller loaded from the EEPROM.
    tundo_get_ee_mac_addr(hw, hw->mac_addr);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s:  Keeping Permanent MAC Addr =%.2X %.2X %.2X ", __func__, a[0], a[1],
                  a[2]);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: %.2X %.2X %.2X\n", __func__, a[3], a[4], a[5]);
  }
  // Entries 1 and 2 are cleared here; only tundo_mc_addr_list_update fills them.
  for (uint32_t i = 1; i < TUNDO_RAR_ENTRIES; ++i) ClearRar(hw, i);
}

// Rejects an address with the group bit set in its first byte, and one whose six bytes are all
// zero; hw is unused.
bool mac_addr_valid(tundo_hw *hw, const uint8_t *address) {
  (void)hw;
  TUNDO_TRACE_ENTRY();
  if ((address[0] & kMulticastBit) != 0) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: MAC address is multicast\n", __func__);
    return false;
  }
  bool zero = true;
  for (uint32_t i = 0; i < TUNDO_ETH_ADDR_LEN; ++i) zero = zero && address[i] == 0;
  if (zero) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: MAC address is all zeros\n", __func__);
    return false;
  }
  return true;
}

// The first four bytes go into the low register and the last two into the high register, byte 0
// lowest; 00:1B:21:AA:BB:CC gives low 0xAA211B00 and high 0x8000CCBB.
void tundo_rar_set(tundo_hw *hw, const uint8_t *address, uint32_t index) {
  TUNDO_TRACE_ENTRY();
  uint32_t low = static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
                 static_cast<uint32_t>(address[2]) << 16 | static_cast<uint32_t>(address[3]) << 24;
  uint32_t high = static_cast<uint32_t>(address[4]) | static_cast<uint32_t>(address[5]) << 8 | TUNDO_RAR_VALID;
  tundo_write_reg(hw, TUNDO_RAR_LOW(index), low);
  tundo_write_reg(hw, TUNDO_RAR_HIGH(index), high);
}

// Entries are read at a stride of 6 + pad bytes; the first two addresses take entries 1 and 2, and
// every later one is hashed into the MTA.
void tundo_mc_addr_list_update(tundo_hw *hw, const uint8_t *list, uint32_t count, uint32_t pad) {
  TUNDO_TRACE_ENTRY();
  hw->mc_addr_count = count;
  // The filters are emptied first, so a count of 0 leaves only entry 0 and an empty MTA.
  for (uint32_t i = 1; i < TUNDO_RAR_ENTRIES; ++i) ClearRar(hw, i);
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s:  Clearing MTA\n", __func__);
  ZeroMta(hw);
  for (uint32_t j = 0; j < count; ++j) {
    // The offset is computed in 64 bits, so a large count times the stride does not wrap in 32-bit
    // arithmetic.
    const uint8_t *a = list + static_cast<uint64_t>(j) * (TUNDO_ETH_ADDR_LEN + pad);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s:  MC Addr #%d =%.2X %.2X %.2X %.2X %.2X %.2X\n", __func__,
                  static_cast<int>(j), a[0], a[1], a[2], a[3], a[4], a[5]);
    if (j + 1 < TUNDO_RAR_ENTRIES) {
      tundo_rar_set(hw, a, j + 1);
      continue;
    }
    // Duplicates, or addresses that hash alike, set the same bit again, which is harmless.
    uint32_t hash = tundo_hash_mc_addr(hw, a);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s:  Hash value = 0x%03X\n", __func__, static_cast<unsigned>(hash));
    tundo_mta_set(hw, hash);
  }
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: MC Update Complete\n", __func__);
}

// Builds 12 bits from address bytes 4 and 5; the filter type picks how far byte 4 shifts down. For
// type 0 with bytes 0x12 and 0x34: 0x01 | 0x340 = 0x341. For type 3: 0x3412 & 0xFFF = 0x412.
uint32_t tundo_hash_mc_addr(tundo_hw *hw, const uint8_t *address) {
  TUNDO_TRACE_ENTRY();
  uint32_t byte4 = address[4], byte5 = address[5];
  uint32_t hash = 0;
  switch (hw->mc_filter_type) {
    case 0:
      hash = byte4 >> 4 | byte5 << 4;
      break;
    case 1:
      hash = byte4 >> 3 | byte5 << 5;
      break;
    case 2:
      hash = byte4 >> 2 | byte5 << 6;
      break;
    case 3:
      hash = byte4 | byte5 << 8;
      break;
    // An unknown filter type returns hash 0, which tundo_mta_set maps to bit 0 of MTA 0.
    default:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: MC filter type param set incorrectly\n", __func__);
      break;
  }
  return hash & kHashMask;
}

void tundo_mta_set(tundo_hw *hw, uint32_t hash) {
  TUNDO_TRACE_ENTRY();
  // Hash 0x341 selects MTA register 26 ((0x341 >> 5) & 0x7F) and bit 1 (0x341 & 0x1F). The
  // read-modify-write keeps bits set by earlier addresses.
  uint32_t reg = TUNDO_MTA((hash >> kMtaIndexShift) & kMtaIndexMask);
  tundo_write_reg(hw, reg, tundo_read_reg(hw, reg) | 1u << (hash & kMtaBitMask));
}

void tundo_write_vfta(tundo_hw *hw, uint32_t index, uint32_t value) {
  TUNDO_TRACE_ENTRY();
  tundo_write_reg(hw, TUNDO_VFTA(index), value);
}

void tundo_clear_vfta(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  for (uint32_t i = 0; i < TUNDO_VFTA_REGISTERS; ++i) tundo_write_reg(hw, TUNDO_VFTA(i), 0);
}

bool tundo_setup_fc(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  // Both pause bits are cleared first, so each type sets exactly its own bits; an unknown type
  // leaves both off.
  uint32_t control = tundo_read_reg(hw, TUNDO_CONTROL0) & ~(TUNDO_CONTROL0_RX_PAUSE | TUNDO_CONTROL0_TX_PAUSE);
  uint16_t pause = 0;
  switch (hw->fc_type) {
    case tundo_fc_none:
      control |= TUNDO_CONTROL0_NO_FLOW_CONTROL;
      break;
    case tundo_fc_rx_pause:
      control |= TUNDO_CONTROL0_RX_PAUSE;
      break;
    case tundo_fc_tx_pause:
      control |= TUNDO_CONTROL0_TX_PAUSE;
      pause = hw->fc_pause_time;
      break;
    case tundo_fc_full:
      control |= TUNDO_CONTROL0_RX_PAUSE | TUNDO_CONTROL0_TX_PAUSE;
      pause = hw->fc_pause_time;
      break;
    default:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Flow control param set incorrectly\n", __func__);
      break;
  }
  tundo_write_reg(hw, TUNDO_CONTROL0, control);
  // With a pause time of 0, and for the none and rx-pause types, the pause-time register is not
  // written and keeps its earlier value.
  if (pause != 0) tundo_write_reg(hw, TUNDO_PAUSE_TIME, pause);
  // Only tx-pause (2) and full (3) carry bit 1 and program the thresholds; the other types write
  // both thresholds as 0.
  if ((hw->fc_type & TUNDO_FC_SENDS_PAUSE) != 0) {
    uint32_t low = hw->fc_low_water | (hw->fc_threshold_flag != 0 ? TUNDO_FC_THRESHOLD_FLAG : 0);
    tundo_write_reg(hw, TUNDO_FC_LOW_THRESHOLD, low);
    tundo_write_reg(hw, TUNDO_FC_HIGH_THRESHOLD, hw->fc_high_water);
  } else {
    tundo_write_reg(hw, TUNDO_FC_LOW_THRESHOLD, 0);
    tundo_write_reg(hw, TUNDO_FC_HIGH_THRESHOLD, 0);
  }
  return true;
}

void tundo_clear_hw_cntrs(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  // Returns without reading any counter while the adapter is stopped.
  if (hw->adapter_stopped) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Exiting because the adapter is stopped!!!\n", __func__);
    return;
  }
  // Reads 60 registers across five runs; for example, the run {0x2050, 7, 8} covers 0x2050,
  // 0x2058, up to 0x2080.
  for (const StatisticsRun &run : kStatistics)
    for (uint32_t i = 0; i < run.count; ++i) (void)tundo_read_reg(hw, run.first + i * run.stride);
}

// The control-0 bit is active-high for off, so clearing it turns the LED on.
void tundo_led_on(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  ChangeControl0(hw, 0, TUNDO_CONTROL0_LED_OFF);
}

void tundo_led_off(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  ChangeControl0(hw, TUNDO_CONTROL0_LED_OFF, 0);
}

void tundo_get_bus_info(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  uint32_t status = tundo_read_reg(hw, TUNDO_STATUS);
  if ((status & TUNDO_STATUS_PCIX_MODE) != 0) {
    hw->bus_type = TUNDO_BUS_TYPE_PCIX;
    // The two-bit speed field always indexes inside the four codes; for example, field 2 gives
    // code 4.
    hw->bus_speed = kPcixSpeedCodes[(status >> TUNDO_STATUS_PCIX_SPEED_SHIFT) & TUNDO_STATUS_PCIX_SPEED_MASK];
  } else {
    hw->bus_type = TUNDO_BUS_TYPE_PCI;
    hw->bus_speed = (status & TUNDO_STATUS_PCI_66MHZ) != 0 ? TUNDO_BUS_SPEED_PCI_66 : TUNDO_BUS_SPEED_PCI_33;
  }
  // The bus width comes from the same status read for both PCI and PCI-X.
  hw->bus_width = (status & TUNDO_STATUS_BUS64) != 0 ? TUNDO_BUS_WIDTH_64 : TUNDO_BUS_WIDTH_32;
}

// Sets the loopback bit in the MAC control register and in control 0, and always returns true.
bool tundo_set_mac_loopback(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  tundo_write_reg(hw, TUNDO_MAC_CONTROL, tundo_read_reg(hw, TUNDO_MAC_CONTROL) | TUNDO_MAC_CONTROL_LOOPBACK);
  ChangeControl0(hw, TUNDO_CONTROL0_MAC_LOOPBACK, 0);
  return true;
}

// Only none and mac are accepted; tundo_lbm_invalid and any other value return false without
// touching the registers.
bool tundo_set_loopback_mode(tundo_hw *hw, uint32_t mode) {
  TUNDO_TRACE_ENTRY();
  switch (mode) {
    case tundo_lbm_none:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Removing loopback mode.\n", __func__);
      ChangeControl0(hw, 0, TUNDO_CONTROL0_MAC_LOOPBACK);
      return true;
    case tundo_lbm_mac:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Setting mac loopback mode.\n", __func__);
      return tundo_set_mac_loopback(hw);
    case tundo_lbm_invalid:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE,
                    "%s: Loopback mode \"tundo_lbm_invalid\" specified - not setting loopback.\n", __func__);
      return false;
    default:
      AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: Invalid loopback mode 0x%x specified.\n", __func__,
                    static_cast<unsigned>(mode));
      return false;
  }
}
