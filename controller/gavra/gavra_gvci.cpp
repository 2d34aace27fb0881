/*
 * Fills in the operation tables for a PCI MAC with fiber media, no PHY and a Microwire EEPROM,
 * then carries out reset, initialisation, link setup, LEDs, receive-address writes, counter
 * clearing and reading the MAC address. gavra_init_function_pointers_gvci installs only the three
 * init routines, and gavra_init_mac_params_gvci installs the remaining MAC operations. One PCI
 * revision needs MWI turned off around reset and around the receive-address writes. MWI is turned
 * back on afterwards only if the saved PCI command word had it.
 */
#include "controller/gavra/gavra_gvci.h"

#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The 802.3 MAC-control multicast address 01-80-C2-00-00-01 as the two address registers take
// it, and the MAC-control EtherType.
constexpr uint32_t kFlowControlAddressLow = 0x00C28001u;
constexpr uint32_t kFlowControlAddressHigh = 0x0100u;
constexpr uint32_t kFlowControlType = 0x8808u;
constexpr uint32_t kFlowControlAddressLowReg = 0x0028u;
constexpr uint32_t kFlowControlAddressHighReg = 0x002Cu;
constexpr uint32_t kFlowControlTypeReg = 0x0030u;
constexpr uint32_t kFlowControlTimerReg = 0x0170u;
bool NeedsMwiOff(gavra_hw *hw) { return hw->revision_id == GAVRA_GVCI_MWI_REVISION; }

// Turns MWI back on only when bus.saved_pci_command had the MWI bit, so a device that ran without
// MWI stays without it.
void RestoreMwi(gavra_hw *hw) {
  if (hw->bus.saved_pci_command & GAVRA_PCI_COMMAND_MWI) gavra_pci_set_mwi(hw);
}

}  // namespace

void gavra_init_function_pointers_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvci;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvci;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvci;
}

int32_t gavra_init_phy_params_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->phy.type = gavra_phy_none;
  return GAVRA_SUCCESS;
}

// Sets a fixed Microwire geometry. Word size, address bits, opcode bits and delay all come from
// constants, not from probing the part.
int32_t gavra_init_nvm_params_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  nvm->type = GAVRA_NVM_TYPE_MICROWIRE;
  nvm->word_size = GAVRA_GVCI_EEPROM_WORDS;
  nvm->address_bits = GAVRA_GVCI_EEPROM_ADDRESS_BITS;
  nvm->opcode_bits = GAVRA_MICROWIRE_OPCODE_BITS;
  nvm->delay_usec = GAVRA_MICROWIRE_DELAY_US;
  // No request/grant on this MAC: acquire stays the null routine.
  nvm->ops.read = gavra_read_nvm_microwire;
  nvm->ops.release = gavra_stop_nvm;
  nvm->ops.write = gavra_write_nvm_microwire;
  nvm->ops.update_nvm_checksum = gavra_update_nvm_checksum_generic;
  nvm->ops.validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  return GAVRA_SUCCESS;
}

// Fixes the media as fiber, so link setup, link check and speed/duplex use the generic
// fiber/serdes routines. The counts come from the older, smaller register layout.
int32_t gavra_init_mac_params_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  hw->phy.media_type = GAVRA_MEDIA_FIBER;
  mac->multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  mac->receive_address_count = GAVRA_OLD_RECEIVE_ADDRESS_COUNT;
  mac->ops.get_bus_info = gavra_get_bus_info_gvci;
  mac->ops.set_lan_id = gavra_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = gavra_reset_hw_gvci;
  mac->ops.init_hw = gavra_init_hw_gvci;
  mac->ops.setup_link = gavra_setup_link_gvci;
  mac->ops.setup_media_link = gavra_setup_fiber_serdes_link_generic;
  mac->ops.check_for_link = gavra_check_for_fiber_link_generic;
  mac->ops.get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
  mac->ops.update_mc_addr_list = gavra_update_mc_addr_list_generic;
  mac->ops.write_vfta = gavra_write_vfta_generic;
  mac->ops.clear_vfta = gavra_clear_vfta_generic;
  mac->ops.read_mac_addr = gavra_read_mac_addr_gvci;
  mac->ops.rar_set = gavra_rar_set_gvci;
  mac->ops.led_on = gavra_led_on_gvci;
  mac->ops.led_off = gavra_led_off_gvci;
  mac->ops.clear_hw_cntrs = gavra_clear_hw_cntrs_gvci;
  return GAVRA_SUCCESS;
}

int32_t gavra_get_bus_info_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->bus.type = GAVRA_BUS_TYPE_PCI;
  hw->bus.speed = GAVRA_BUS_SPEED_UNKNOWN;
  hw->bus.width = GAVRA_BUS_WIDTH_UNKNOWN;
  return GAVRA_SUCCESS;
}

// Quiets the device before resetting it. Interrupts are masked, receive and transmit are stopped
// and the writes are flushed, so they reach the device before the quiet delay. The device reset
// then goes through a read-modify-write of CTRL, and the NVM is reloaded before the second delay.
int32_t gavra_reset_hw_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (NeedsMwiOff(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Disabling MWI on gvci rev 2\n", __func__);
    gavra_pci_clear_mwi(hw);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_TCTL_RESET_VALUE);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_GVCI_RESET_QUIET_MS);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to gvci/gvdo MAC\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  hw->nvm.ops.reload(hw);
  AdlOsDelayMilliseconds(GAVRA_GVCI_RESET_RELOAD_MS);
  // Masks interrupts again after the reset and NVM reload, and reads ICR once, discarding the
  // value.
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  if (NeedsMwiOff(hw)) RestoreMwi(hw);
  return GAVRA_SUCCESS;
}

// On the MWI revision, the receiver is held in reset while the receive addresses are written. It
// is then released and MWI restored, in that order.
int32_t gavra_init_hw_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_write_reg(hw, GAVRA_VET, 0);
  hw->mac.ops.clear_vfta(hw);
  if (NeedsMwiOff(hw)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Disabling MWI on gvci rev 2.0\n", __func__);
    gavra_pci_clear_mwi(hw);
    gavra_write_reg(hw, GAVRA_RCTL, GAVRA_RCTL_RECEIVER_RESET);
    gavra_write_flush(hw);
    AdlOsDelayMilliseconds(GAVRA_GVCI_RECEIVER_RESET_MS);
  }
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  if (NeedsMwiOff(hw)) {
    gavra_write_reg(hw, GAVRA_RCTL, 0);
    gavra_write_flush(hw);
    AdlOsDelayMilliseconds(GAVRA_GVCI_RECEIVER_RELEASE_MS);
    RestoreMwi(hw);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  // Each multicast table entry is a 32-bit register, so entry i sits at byte offset i*4.
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) gavra_write_reg_array(hw, GAVRA_MTA, i * 4u, 0);
  // The link-setup status is returned, but the counters are cleared even when setup fails.
  int32_t status = gavra_setup_link_gvci(hw);
  gavra_clear_hw_cntrs_gvci(hw);
  return status;
}

int32_t gavra_setup_link_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  int32_t status = gavra_set_default_fc_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  // This MAC cannot send pause frames: only the receive half of a request stays.
  hw->fc.requested_mode &= ~GAVRA_FC_TX_PAUSE;
  hw->fc.current_mode = hw->fc.requested_mode;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: After fix-ups FlowControl is now = %x\n", __func__,
                (unsigned)hw->fc.current_mode);
  status = hw->mac.ops.setup_media_link(hw);
  if (status != GAVRA_SUCCESS) return status;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing Flow Control address, type and timer regs\n", __func__);
  // These registers are written only after the media link setup succeeds. The pause time comes
  // from fc.pause_time, which gavra_set_default_fc_generic may have set.
  gavra_write_reg(hw, kFlowControlAddressLowReg, kFlowControlAddressLow);
  gavra_write_reg(hw, kFlowControlAddressHighReg, kFlowControlAddressHigh);
  gavra_write_reg(hw, kFlowControlTypeReg, kFlowControlType);
  gavra_write_reg(hw, kFlowControlTimerReg, hw->fc.pause_time);
  return gavra_set_fc_watermarks_generic(hw);
}

// LED on and LED off both set SWDPIO0 and differ only in SWDPIN0: on sets it, off clears it. Every
// other CTRL bit is preserved.
int32_t gavra_led_on_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0);
  return GAVRA_SUCCESS;
}

int32_t gavra_led_off_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~GAVRA_CTRL_SWDPIN0) | GAVRA_CTRL_SWDPIO0);
  return GAVRA_SUCCESS;
}

int32_t gavra_rar_set_gvci(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  GAVRA_TRACE_ENTRY();
  // On this layout the entries end at 0x00BC: entry 16 would be the interrupt cause register.
  if (index >= hw->mac.receive_address_count) return GAVRA_ERR_PARAM;
  // Packs the address little-endian. For 00-11-22-33-44-55, low is 0x33221100 and high is 0x5544,
  // and then the AV bit is added.
  uint32_t low = (uint32_t)addr[0] | (uint32_t)addr[1] << 8 | (uint32_t)addr[2] << 16 | (uint32_t)addr[3] << 24;
  uint32_t high = (uint32_t)addr[4] | (uint32_t)addr[5] << 8;
  // An all-zero address is written as an invalid entry.
  if (low != 0 || high != 0) high |= GAVRA_RAH_AV;
  // Each entry is GAVRA_RAR_ENTRY_BYTES apart, with the low word first and the high word at offset
  // 4.
  gavra_write_reg_array(hw, GAVRA_RA, index * GAVRA_RAR_ENTRY_BYTES, low);
  gavra_write_reg_array(hw, GAVRA_RA, index * GAVRA_RAR_ENTRY_BYTES + 4u, high);
  return GAVRA_SUCCESS;
}

void gavra_clear_hw_cntrs_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // After the generic base clear, reads the first GAVRA_OLD_COUNTERS_FIRST_GEN registers of
  // kGavraOldCounters and discards their values.
  for (uint32_t i = 0; i < GAVRA_OLD_COUNTERS_FIRST_GEN; ++i) (void)gavra_read_reg(hw, kGavraOldCounters[i]);
}

int32_t gavra_read_mac_addr_gvci(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // NVM word i supplies bytes 2i (low byte) and 2i+1 (high byte). A word of 0x1100 gives bytes 00
  // then 11. On the first read failure it returns at once, leaving permanent_addr partly filled
  // and addr unchanged.
  for (uint16_t i = 0; i < GAVRA_ETH_ADDR_LEN / 2; ++i) {
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, i, 1, &word);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
      return status;
    }
    hw->mac.permanent_addr[i * 2] = (uint8_t)(word & 0xFF);
    hw->mac.permanent_addr[i * 2 + 1] = (uint8_t)(word >> 8);
  }
  // The current address is copied from the permanent one only after all the words have been read.
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) hw->mac.addr[i] = hw->mac.permanent_addr[i];
  return GAVRA_SUCCESS;
}
