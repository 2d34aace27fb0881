/*
 * Fills the operation tables of the PCI/PCI-X family and holds the family routines they point to.
 * gavra_init_function_pointers_gvam installs only the three init routines. Running those sets the
 * media type from the device ID, the m88 PHY ops, the Microwire EEPROM geometry and the MAC ops,
 * after which reset, init and link setup run through hw->mac.ops. Copper link setup applies the
 * PHY-mode word and the SerDes bit before the m88 and generic setup. Fiber and SerDes setup apply
 * amplitude and VCO settings on the second revision. EEPROM words are read through nvm.ops.read,
 * so the NVM parameters must be set before those reads.
 */
#include "controller/gavra/gavra_gvam.h"

#include <cstddef>

#include "controller/gavra/gavra_link.h"
#include "controller/gavra/gavra_phy_diag.h"
#include "controller/gavra/gavra_phy_link.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_phy_id.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Device IDs of ports without copper.
constexpr uint16_t kFiberDevices[] = {0x1011, 0x1012, 0x1027, 0x107A, 0x109B};
// Device IDs whose ports use the internal SerDes; any ID found in neither list is treated as
// copper.
constexpr uint16_t kSerdesDevices[] = {0x1028, 0x107B};
// Devices that need the late PCI-X completion setting.
constexpr uint16_t kPcixLateDevices[] = {0x1099, 0x10B5};
// PCI function number of the second port; its address gets kSecondFunctionAddressBit flipped in
// its last byte.
constexpr uint16_t kSecondFunction = 1;
constexpr uint8_t kSecondFunctionAddressBit = 0x01;

// Linear search of a fixed ID list; returns false for any ID not present.
template <std::size_t N>
bool Listed(const uint16_t (&ids)[N], uint16_t id) {
  for (uint16_t listed : ids)
    if (listed == id) return true;
  return false;
}

// Types 6 and 8 take the device reset at the alias register and have the SerDes settings.
bool IsSecondRevision(gavra_hw *hw) { return hw->mac.type == gavra_gvfa_b || hw->mac.type == gavra_gvge_b; }
// Types gvam and gvfa get VET cleared and the PCI-X MMRBC workaround during init.
bool IsFirstPciX(gavra_hw *hw) { return hw->mac.type == gavra_gvam || hw->mac.type == gavra_gvfa; }

// A failed EEPROM read counts as a word that was never set; its status still goes back.
int32_t ReadOptionalWord(gavra_hw *hw, uint16_t offset, uint16_t *word) {
  // Callers test the word against GAVRA_NVM_WORD_NOT_SET, so a failed read and an erased word skip
  // the same settings.
  int32_t status = hw->nvm.ops.read(hw, offset, 1, word);
  if (status != GAVRA_SUCCESS) *word = GAVRA_NVM_WORD_NOT_SET;
  return status;
}

}  // namespace

// Only the init slots are set here; every other slot is written when these three routines run.
void gavra_init_function_pointers_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_gvam;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvam;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_gvam;
}

// Sets the m88 PHY ops and then reads the PHY ID. The port is accepted only when the MAC type lies
// in the enum range gvam..gvge_b and the ID equals GAVRA_M88_PHY_ID; otherwise the result is
// GAVRA_ERR_PHY.
int32_t gavra_init_phy_params_gvam(gavra_hw *hw) {
  gavra_phy_info *phy = &hw->phy;
  phy->addr = 1;
  phy->autoneg_mask = GAVRA_AUTONEG_ADVERTISE_ALL;
  phy->reset_delay_us = GAVRA_OLD_PHY_RESET_DELAY_US;
  phy->type = gavra_phy_m88;
  phy->ops.check_polarity = gavra_check_polarity_m88;
  phy->ops.sw_reset = gavra_phy_sw_reset_generic;
  phy->ops.force_speed_duplex = gavra_phy_force_speed_duplex_m88;
  phy->ops.get_cable_length = gavra_get_cable_length_m88;
  phy->ops.get_cfg_done = gavra_get_cfg_done_generic;
  phy->ops.read_reg = gavra_read_phy_reg_m88;
  phy->ops.hw_reset = gavra_phy_hw_reset_generic;
  phy->ops.write_reg = gavra_write_phy_reg_m88;
  phy->ops.get_phy_info = gavra_get_phy_info_m88;
  phy->ops.power_up = gavra_power_up_phy_copper;
  phy->ops.power_down = gavra_power_down_phy_copper_gvam;
  int32_t status = gavra_get_phy_id(hw);
  if (status != GAVRA_SUCCESS) return status;
  if (hw->mac.type < gavra_gvam || hw->mac.type > gavra_gvge_b || phy->id != GAVRA_M88_PHY_ID) return GAVRA_ERR_PHY;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_nvm_params_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_info *nvm = &hw->nvm;
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  nvm->type = GAVRA_NVM_TYPE_MICROWIRE;
  nvm->delay_usec = GAVRA_MICROWIRE_DELAY_US;
  nvm->opcode_bits = GAVRA_MICROWIRE_OPCODE_BITS;
  bool large = false;
  // A forced 6-bit or 8-bit kind wins over the strap. Otherwise the EECD size bit chooses between
  // the small and the large Microwire geometry.
  switch (nvm->kind_override) {
    case GAVRA_NVM_OVERRIDE_MICROWIRE_6BIT: large = false; break;
    case GAVRA_NVM_OVERRIDE_MICROWIRE_8BIT: large = true; break;
    default: large = (eecd & GAVRA_EECD_MICROWIRE_256) != 0; break;
  }
  nvm->address_bits = large ? GAVRA_MICROWIRE_LARGE_ADDRESS_BITS : GAVRA_MICROWIRE_SMALL_ADDRESS_BITS;
  nvm->word_size = large ? GAVRA_MICROWIRE_LARGE_WORDS : GAVRA_MICROWIRE_SMALL_WORDS;
  nvm->ops.acquire = gavra_acquire_nvm_generic;
  nvm->ops.release = gavra_release_nvm_generic;
  nvm->ops.read = gavra_read_nvm_microwire;
  nvm->ops.write = gavra_write_nvm_microwire;
  nvm->ops.update_nvm_checksum = gavra_update_nvm_checksum_generic;
  nvm->ops.valid_led_default = gavra_valid_led_default_generic;
  nvm->ops.validate_nvm_checksum = gavra_validate_nvm_checksum_generic;
  return GAVRA_SUCCESS;
}

// Media type is chosen first because the link ops below depend on it. The default case covers
// internal SerDes.
int32_t gavra_init_mac_params_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  if (Listed(kFiberDevices, hw->device_id))
    hw->phy.media_type = GAVRA_MEDIA_FIBER;
  else if (Listed(kSerdesDevices, hw->device_id))
    hw->phy.media_type = GAVRA_MEDIA_INTERNAL_SERDES;
  else
    hw->phy.media_type = GAVRA_MEDIA_COPPER;
  mac->multicast_table_size = GAVRA_MULTICAST_TABLE_WORDS;
  mac->receive_address_count = GAVRA_OLD_RECEIVE_ADDRESS_COUNT;
  mac->ops.get_bus_info = gavra_get_bus_info_pci_generic;
  mac->ops.set_lan_id = gavra_set_lan_id_pci_multifunction;
  mac->ops.reset_hw = gavra_reset_hw_gvam;
  mac->ops.init_hw = gavra_init_hw_gvam;
  mac->ops.setup_link = gavra_setup_link_generic;
  switch (hw->phy.media_type) {
    case GAVRA_MEDIA_COPPER:
      mac->ops.setup_media_link = gavra_setup_copper_link_gvam;
      mac->ops.check_for_link = gavra_check_for_copper_link_generic;
      mac->ops.get_link_up_info = gavra_get_speed_and_duplex_copper_generic;
      break;
    case GAVRA_MEDIA_FIBER:
      mac->ops.setup_media_link = gavra_setup_fiber_serdes_link_gvam;
      mac->ops.check_for_link = gavra_check_for_fiber_link_generic;
      mac->ops.get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
      break;
    default:
      mac->ops.setup_media_link = gavra_setup_fiber_serdes_link_gvam;
      mac->ops.check_for_link = gavra_check_for_serdes_link_generic;
      mac->ops.get_link_up_info = gavra_get_speed_and_duplex_fiber_serdes_generic;
      break;
  }
  mac->ops.update_mc_addr_list = gavra_update_mc_addr_list_generic;
  mac->ops.write_vfta = gavra_write_vfta_generic;
  mac->ops.clear_vfta = gavra_clear_vfta_generic;
  mac->ops.read_mac_addr = gavra_read_mac_addr_gvam;
  mac->ops.id_led_init = gavra_id_led_init_generic;
  mac->ops.setup_led = gavra_setup_led_generic;
  mac->ops.cleanup_led = gavra_cleanup_led_generic;
  mac->ops.led_on = gavra_led_on_generic;
  mac->ops.led_off = gavra_led_off_generic;
  mac->ops.clear_hw_cntrs = gavra_clear_hw_cntrs_gvam;
  return GAVRA_SUCCESS;
}

// Quiets the port (interrupts masked, receive off, transmit at its reset value) and waits before
// the global reset. It then clears the MANC bits that must not stay set and masks interrupts
// again. Always returns success.
int32_t gavra_reset_hw_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_TCTL_RESET_VALUE);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_GVAM_RESET_QUIET_MS);
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to gvam/gvfa/gvge MAC\n", __func__);
  // The second revision takes the reset through the alias register, the others through an
  // I/O-space write of CTRL.
  if (IsSecondRevision(hw))
    gavra_write_reg(hw, GAVRA_DEVICE_CONTROL_ALIAS, ctrl | GAVRA_CTRL_DEVICE_RESET);
  else
    gavra_write_reg_io(hw->adapter, GAVRA_CTRL, ctrl | GAVRA_CTRL_DEVICE_RESET);
  AdlOsDelayMilliseconds(GAVRA_GVAM_RESET_SETTLE_MS);
  gavra_write_reg(hw, GAVRA_MANC, gavra_read_reg(hw, GAVRA_MANC) & ~GAVRA_MANC_CLEARED_AFTER_RESET);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_ALL_INTERRUPTS);
  (void)gavra_read_reg(hw, GAVRA_ICR);
  return GAVRA_SUCCESS;
}

// Failures of id_led_init are only logged. The status of setup_link is kept and returned after the
// TXDCTL, counter and CTRL_EXT steps have run regardless of it.
int32_t gavra_init_hw_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.ops.id_led_init(hw) != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error initializing identification LED\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Initializing the IEEE VLAN\n", __func__);
  if (IsFirstPciX(hw)) gavra_write_reg(hw, GAVRA_VET, 0);
  hw->mac.ops.clear_vfta(hw);
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  // Every multicast table word is zeroed at a 4-byte stride, with a flush after each write.
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) {
    gavra_write_reg_array(hw, GAVRA_MTA, i * 4u, 0);
    gavra_write_flush(hw);
  }
  if (IsFirstPciX(hw)) gavra_pcix_mmrbc_workaround_generic(hw);
  int32_t status = hw->mac.ops.setup_link(hw);
  uint32_t txdctl = gavra_read_reg(hw, GAVRA_TXDCTL);
  gavra_write_reg(hw, GAVRA_TXDCTL, (txdctl & ~GAVRA_TXDCTL_CLEARED) | GAVRA_TXDCTL_SET);
  gavra_clear_hw_cntrs_gvam(hw);
  // Only device IDs 0x1099 and 0x10B5 get the late PCI-X completion bit in CTRL_EXT.
  if (Listed(kPcixLateDevices, hw->device_id))
    gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) | GAVRA_CTRL_EXT_PCIX_LATE);
  return status;
}

// Clears forced speed/duplex and sets link-up in CTRL. It then applies the PHY-mode word (gvfa_b
// only) and, on the second revision, the SerDes bit of the m88 specific-control register, before
// the m88 and generic copper setup. Any failing step returns its status at once.
int32_t gavra_setup_copper_link_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~(GAVRA_CTRL_FORCE_SPEED_DUPLEX | GAVRA_CTRL_SET_LINK_UP)) |
                                      GAVRA_CTRL_SET_LINK_UP);
  int32_t status = gavra_set_phy_mode_gvam(hw);
  if (status != GAVRA_SUCCESS) return status;
  if (IsSecondRevision(hw)) {
    uint16_t data = 0;
    status = hw->phy.ops.read_reg(hw, GAVRA_M88_SPEC_CTRL, &data);
    if (status != GAVRA_SUCCESS) return status;
    status = hw->phy.ops.write_reg(hw, GAVRA_M88_SPEC_CTRL, (uint16_t)(data | GAVRA_M88_SPEC_CTRL_SERDES));
    if (status != GAVRA_SUCCESS) return status;
  }
  status = gavra_copper_link_setup_m88(hw);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_setup_copper_link_generic(hw);
}

int32_t gavra_setup_fiber_serdes_link_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // On the second revision, internal SerDes ports first get their amplitude from the EEPROM; fiber
  // ports skip that step but still get the VCO change.
  if (IsSecondRevision(hw)) {
    int32_t status = GAVRA_SUCCESS;
    if (hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES) {
      status = gavra_adjust_serdes_amplitude_gvam(hw);
      if (status != GAVRA_SUCCESS) return status;
    }
    status = gavra_set_vco_speed_gvam(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  return gavra_setup_fiber_serdes_link_generic(hw);
}

int32_t gavra_adjust_serdes_amplitude_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  int32_t status = ReadOptionalWord(hw, GAVRA_NVM_SERDES_AMPLITUDE_WORD, &word);
  // An erased or unreadable word leaves the PHY untouched. The read status is returned, which is
  // success for an erased word.
  if (status != GAVRA_SUCCESS || word == GAVRA_NVM_WORD_NOT_SET) return status;
  // Only the low four bits of the EEPROM word reach the amplitude register.
  return hw->phy.ops.write_reg(hw, GAVRA_M88_SERDES_AMPLITUDE, (uint16_t)(word & GAVRA_NVM_SERDES_AMPLITUDE_MASK));
}

// Saves the page selected in register 29. It clears bit 0x0100 on page 5 and sets bit 0x0800 on
// page 4 through register 30, then restores the saved page.
int32_t gavra_set_vco_speed_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t saved_page = 0, data = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_M88_PAGE_SELECT, &saved_page);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_SELECT, GAVRA_M88_VCO_PAGE_LOW);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.read_reg(hw, GAVRA_M88_PAGE_DATA, &data);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_DATA, (uint16_t)(data & ~GAVRA_M88_VCO_LOW_CLEAR));
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_SELECT, GAVRA_M88_VCO_PAGE_HIGH);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.read_reg(hw, GAVRA_M88_PAGE_DATA, &data);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_DATA, (uint16_t)(data | GAVRA_M88_VCO_HIGH_SET));
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_SELECT, saved_page);
}

int32_t gavra_set_phy_mode_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Every type except gvfa_b returns success without touching the PHY.
  if (hw->mac.type != gavra_gvfa_b) return GAVRA_SUCCESS;
  uint16_t word = 0;
  int32_t status = ReadOptionalWord(hw, GAVRA_NVM_PHY_MODE_WORD, &word);
  if (status != GAVRA_SUCCESS) return status;
  // The setting is applied only when the word was set and its top bit 0x8000 is on.
  if (word == GAVRA_NVM_WORD_NOT_SET || !(word & GAVRA_NVM_PHY_MODE_APPLY)) return GAVRA_SUCCESS;
  if (hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_SELECT, GAVRA_M88_PHY_MODE_PAGE) != GAVRA_SUCCESS) return GAVRA_ERR_PHY;
  if (hw->phy.ops.write_reg(hw, GAVRA_M88_PAGE_DATA, GAVRA_M88_PHY_MODE_VALUE) != GAVRA_SUCCESS) return GAVRA_ERR_PHY;
  // reset_disable is cleared only after both page writes succeed; a write failure returns
  // GAVRA_ERR_PHY with the flag unchanged.
  hw->phy.reset_disable = false;
  return GAVRA_SUCCESS;
}

void gavra_power_down_phy_copper_gvam(gavra_hw *hw) {
  // The manageability engine may need the PHY while the port is down.
  if (gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_PHY_ALWAYS_ON) return;
  gavra_power_down_phy_copper(hw);
}

void gavra_clear_hw_cntrs_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_clear_hw_cntrs_base_generic(hw);
  // After the shared base counters, each older-family counter is read and its value dropped.
  for (uint32_t reg : kGavraOldCounters) (void)gavra_read_reg(hw, reg);
}

int32_t gavra_read_mac_addr_gvam(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Walks i = 0, 2, 4 over EEPROM words 0, 1 and 2. For example, word 0x2211 gives addr[0] = 0x11
  // and addr[1] = 0x22. A failed read returns its status and leaves mac.addr unchanged.
  for (uint16_t i = 0; i < GAVRA_ETH_ADDR_LEN; i += 2) {
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, (uint16_t)(i / 2), 1, &word);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
      return status;
    }
    hw->mac.permanent_addr[i] = (uint8_t)(word & 0xFF);
    hw->mac.permanent_addr[i + 1] = (uint8_t)(word >> 8);
  }
  // The second port of a two-port part carries the first port's address with its lowest bit
  // turned.
  if (hw->bus.func == kSecondFunction) hw->mac.permanent_addr[GAVRA_ETH_ADDR_LEN - 1] ^= kSecondFunctionAddressBit;
  // The working address starts as a copy of the permanent one, including the second-port bit flip.
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) hw->mac.addr[i] = hw->mac.permanent_addr[i];
  return GAVRA_SUCCESS;
}
