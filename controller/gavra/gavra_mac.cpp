/*
 * Generic MAC routines the gigabit families share: default operations-table stubs, bus and
 * LAN-function discovery, receive-address, multicast and VLAN filter programming, the software
 * semaphore, LED control, PCIe master and no-snoop settings, adaptive inter-frame spacing and
 * collision distance. gavra_init_mac_ops_generic gives every hw->mac.ops entry a callable value
 * before any family-specific assignment. Several routines then call back through that table
 * (rar_set, set_lan_id, reset_hw) and through hw->nvm.ops. State lives in hw->mac and hw->bus. The
 * LED routines rely on gavra_id_led_init_generic having filled the mode words, and multicast
 * hashing reads multicast_table_size and multicast_hash_mode.
 */
#include "controller/gavra/gavra_mac.h"

#include <cstring>

#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The clear-on-read statistics every family clears first; closed by a row of zero.
const uint32_t kBaseCounters[GAVRA_CLEAR_HW_COUNTER_COUNT + 1] = {
    0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
    0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
    0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
    0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4, 0,
};

// Receive-address entries 16 and above sit in a second block; word 0 is the low word, 1 the high.
void WriteRar(gavra_hw *hw, uint32_t index, uint32_t word, uint32_t value) {
  if (index < GAVRA_RAR_ENTRIES_FIRST_BLOCK) {
    gavra_write_reg_array(hw, GAVRA_RA, GAVRA_RAR_ENTRY_BYTES * index + 4 * word, value);
  } else {
    // Second-block entries are counted from that block's start, so index 17, word 1 lands at
    // GAVRA_RA2 + GAVRA_RAR_ENTRY_BYTES + 4.
    gavra_write_reg(hw, GAVRA_RA2 + GAVRA_RAR_ENTRY_BYTES * (index - GAVRA_RAR_ENTRIES_FIRST_BLOCK) + 4 * word, value);
  }
}

// LED settings codes of the NVM: the behaviour of one LED in each of the two modes.
enum LedBehaviour { kLedAsConfigured, kLedOn, kLedOff };
// Codes come in groups of three: in mode 1, codes 1–3 keep the configured setting, 4–6 force the
// LED on and 7–9 force it off, while 0 and 10–15 leave it as configured.
LedBehaviour Mode1Behaviour(uint16_t code) {
  if (code >= 1 && code <= 3) return kLedAsConfigured;
  if (code >= 4 && code <= 6) return kLedOn;
  if (code >= 7 && code <= 9) return kLedOff;
  return kLedAsConfigured;
}
// Mode 2 goes by the position inside each group instead: codes 1, 4 and 7 keep the setting, 2, 5
// and 8 force on, and 3, 6 and 9 force off. So code 5 is on in both modes, and code 8 is off in
// mode 1 but on in mode 2.
LedBehaviour Mode2Behaviour(uint16_t code) {
  if (code < 1 || code > 9) return kLedAsConfigured;
  switch ((code - 1) % 3) {
    case 1:
      return kLedOn;
    case 2:
      return kLedOff;
    default:
      return kLedAsConfigured;
  }
}
// Each LED owns one byte of LEDCTL, and forcing it on or off replaces that whole byte, clearing
// that LED's invert and blink bits as well; kLedAsConfigured returns the word unchanged.
uint32_t ApplyLedBehaviour(uint32_t ledctl, uint32_t led, LedBehaviour behaviour) {
  uint32_t shift = 8 * led;
  if (behaviour == kLedOn) return (ledctl & ~(0xFFu << shift)) | (GAVRA_LEDCTL_MODE_LED_ON << shift);
  if (behaviour == kLedOff) return (ledctl & ~(0xFFu << shift)) | (GAVRA_LEDCTL_MODE_LED_OFF << shift);
  return ledctl;
}

#define GAVRA_LED_COUNT 4u
// Each LED's code is one nibble of the NVM settings word, with LED 0 in the lowest nibble.
#define GAVRA_LED_CODE_BITS 4u
#define GAVRA_LED_CODE_MASK 0xFu
#define GAVRA_LED_FIBER_BLINK 0x8Eu

}  // namespace

// Gives each operations entry a value: most get do-nothing stubs that report success, and a few
// get the working generic routines of this file. Calling this again resets every entry, so
// family-specific assignments must come after it.
void gavra_init_mac_ops_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_operations *ops = &hw->mac.ops;
  ops->init_mac_params = gavra_null_ops_generic;
  ops->blink_led = gavra_null_ops_generic;
  ops->check_for_link = gavra_null_ops_generic;
  ops->cleanup_led = gavra_null_ops_generic;
  ops->get_bus_info = gavra_null_ops_generic;
  ops->led_on = gavra_null_ops_generic;
  ops->led_off = gavra_null_ops_generic;
  ops->reset_hw = gavra_null_ops_generic;
  ops->init_hw = gavra_null_ops_generic;
  ops->setup_link = gavra_null_ops_generic;
  ops->setup_media_link = gavra_null_ops_generic;
  ops->setup_led = gavra_null_ops_generic;
  ops->check_mng_mode = gavra_null_mng_mode;
  ops->clear_hw_cntrs = gavra_null_mac_generic;
  ops->clear_vfta = gavra_null_mac_generic;
  ops->set_lan_id = gavra_set_lan_id_from_status;
  ops->get_link_up_info = gavra_null_link_info;
  ops->update_mc_addr_list = gavra_null_update_mc;
  ops->write_vfta = gavra_null_write_vfta;
  ops->config_collision_dist = gavra_config_collision_dist_generic;
  ops->rar_set = gavra_rar_set_generic;
  ops->read_mac_addr = gavra_read_mac_addr_generic;
  ops->validate_mdi_setting = gavra_validate_mdi_setting_generic;
  ops->get_mac_addr = gavra_get_mac_addr_generic;
  ops->set_obff_timer = gavra_null_set_obff_timer;
}

// Stub for operations with nothing to do: it logs entry and reports success without touching the
// hardware.
int32_t gavra_null_ops_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_null_mac_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_null_link_info(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  (void)hw;
  (void)speed;
  (void)duplex;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

// Reports that no manageability mode is active.
bool gavra_null_mng_mode(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return false;
}

void gavra_null_update_mc(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  (void)hw;
  (void)mc_addr_list;
  (void)mc_addr_count;
  GAVRA_TRACE_ENTRY();
}

void gavra_null_write_vfta(gavra_hw *hw, uint32_t index, uint32_t value) {
  (void)hw;
  (void)index;
  (void)value;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_null_set_obff_timer(gavra_hw *hw, uint32_t timer) {
  (void)hw;
  (void)timer;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_null_rar_set(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  (void)hw;
  (void)addr;
  (void)index;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_null_mac_addr(gavra_hw *hw, uint8_t *addr) {
  (void)hw;
  (void)addr;
  GAVRA_TRACE_ENTRY();
}

// Interrupts are masked by writing all ones to the mask-clear register. The flag is set before the
// reset op runs, so a second call returns at once.
void gavra_stop_adapter(gavra_hw *hw, bool *stopped) {
  GAVRA_TRACE_ENTRY();
  if (*stopped) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Exiting because the adapter is already stopped!!!\n", __func__);
    return;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, 0xFFFFFFFFu);
  *stopped = true;
  if (hw->mac.ops.reset_hw != nullptr) hw->mac.ops.reset_hw(hw);
}

int32_t gavra_get_bus_info_pci_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  // The PCI-X mode bit decides the bus type; conventional PCI then only tells 33 MHz from 66 MHz.
  hw->bus.type = (status & GAVRA_STATUS_PCIX_MODE) ? GAVRA_BUS_TYPE_PCIX : GAVRA_BUS_TYPE_PCI;
  if (hw->bus.type == GAVRA_BUS_TYPE_PCI) {
    hw->bus.speed = (status & GAVRA_STATUS_PCI66) ? GAVRA_BUS_SPEED_66 : GAVRA_BUS_SPEED_33;
  } else {
    static const uint32_t kPcixSpeeds[4] = {GAVRA_BUS_SPEED_66, GAVRA_BUS_SPEED_100, GAVRA_BUS_SPEED_133,
                                           GAVRA_BUS_SPEED_RESERVED};
    // The speed field indexes kPcixSpeeds, so a field value of 2 gives GAVRA_BUS_SPEED_133; the
    // mask must keep the value below 4.
    hw->bus.speed = kPcixSpeeds[(status & GAVRA_STATUS_PCIX_SPEED_MASK) >> GAVRA_STATUS_PCIX_SPEED_SHIFT];
  }
  hw->bus.width = (status & GAVRA_STATUS_BUS64) ? GAVRA_BUS_WIDTH_64 : GAVRA_BUS_WIDTH_32;
  // The LAN function number is refreshed last, through whichever set_lan_id op is installed.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  return GAVRA_SUCCESS;
}

int32_t gavra_get_bus_info_pcie_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->bus.type = GAVRA_BUS_TYPE_PCI_EXPRESS;
  uint16_t link_status = 0;
  // If the capability read fails, speed and width are left unknown but the call still reports
  // success.
  if (gavra_read_pcie_cap_reg(hw, GAVRA_PCIE_LINK_STATUS, &link_status) != GAVRA_SUCCESS) {
    hw->bus.speed = GAVRA_BUS_SPEED_UNKNOWN;
    hw->bus.width = GAVRA_BUS_WIDTH_UNKNOWN;
  } else {
    switch (link_status & GAVRA_PCIE_LINK_SPEED_MASK) {
      case GAVRA_PCIE_LINK_SPEED_2500:
        hw->bus.speed = GAVRA_BUS_SPEED_2500;
        break;
      case GAVRA_PCIE_LINK_SPEED_5000:
        hw->bus.speed = GAVRA_BUS_SPEED_5000;
        break;
      default:
        hw->bus.speed = GAVRA_BUS_SPEED_UNKNOWN;
        break;
    }
    // Width is the negotiated link-width field, taken straight from the PCIe link status.
    hw->bus.width = (link_status & GAVRA_PCIE_LINK_WIDTH_MASK) >> GAVRA_PCIE_LINK_WIDTH_SHIFT;
  }
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  return GAVRA_SUCCESS;
}

void gavra_set_lan_id_from_status(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  hw->bus.func = (uint16_t)((status & GAVRA_STATUS_FUNC_MASK) >> GAVRA_STATUS_FUNC_SHIFT);
}

void gavra_set_lan_id_pci_multifunction(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t header_type = 0;
  gavra_read_pci_cfg(hw, GAVRA_PCI_HEADER_TYPE_REGISTER, &header_type);
  // Only a multi-function device takes its function number from STATUS; a single-function header
  // gives function 0.
  if (header_type & GAVRA_PCI_HEADER_TYPE_MULTIFUNC) {
    uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
    hw->bus.func = (uint16_t)((status & GAVRA_STATUS_FUNC_MASK) >> GAVRA_STATUS_FUNC_SHIFT);
  } else {
    hw->bus.func = 0;
  }
}

void gavra_set_lan_id_zero(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->bus.func = 0;
}

void gavra_clear_vfta_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Each word of the table is zeroed and flushed one at a time.
  for (uint32_t index = 0; index < GAVRA_VLAN_FILTER_TBL_SIZE; ++index) {
    gavra_write_reg_array(hw, GAVRA_VFTA, index * 4u, 0);
    gavra_write_flush(hw);
  }
}

// An index at or past GAVRA_VLAN_FILTER_TBL_SIZE is dropped silently, with no error returned.
void gavra_write_vfta_generic(gavra_hw *hw, uint32_t index, uint32_t value) {
  GAVRA_TRACE_ENTRY();
  // Past the 128 entries lie other registers (entry 136 would be manageability control).
  if (index >= GAVRA_VLAN_FILTER_TBL_SIZE) return;
  gavra_write_reg_array(hw, GAVRA_VFTA, index * 4u, value);
  gavra_write_flush(hw);
}

// Entry 0 gets the station address from hw->mac.addr. Entries 1 to rar_count-1 get an all-zero
// address, which rar_set stores without its valid bit. With rar_count 1, nothing is cleared.
void gavra_init_rx_addrs_generic(gavra_hw *hw, uint16_t rar_count) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Programming MAC Address into RAR[0]\n", __func__);
  hw->mac.ops.rar_set(hw, hw->mac.addr, 0);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Clearing RAR[1-%u]\n", __func__, (unsigned)(rar_count - 1));
  uint8_t zero[GAVRA_ETH_ADDR_LEN] = {0};
  for (uint32_t index = 1; index < rar_count; ++index) hw->mac.ops.rar_set(hw, zero, index);
}

int32_t gavra_check_alt_mac_addr_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  // A failed read of the compatibility word ends the call with that error.
  int32_t status = hw->nvm.ops.read(hw, GAVRA_NVM_COMPAT_WORD, 1, &word);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t type = hw->mac.type;
  // Only MAC types from gavra_gvjo up to, but not including, gavra_gvti take part, and gavra_gvla
  // is left out. All other types return success with entry 0 untouched.
  if (type < gavra_gvjo || type == gavra_gvla || type >= gavra_gvti) return GAVRA_SUCCESS;
  uint16_t pointer = 0;
  status = hw->nvm.ops.read(hw, GAVRA_NVM_ALT_MAC_ADDR_PTR, 1, &pointer);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  // Either of the two "none" pointer values means there is no alternate address, which is not an
  // error.
  if (pointer == GAVRA_NVM_POINTER_NONE0 || pointer == GAVRA_NVM_POINTER_NONE1) return GAVRA_SUCCESS;
  // Each function's address takes three words, so function 1 reads words pointer+3 to pointer+5.
  pointer = (uint16_t)(pointer + 3 * hw->bus.func);
  uint8_t addr[GAVRA_ETH_ADDR_LEN];
  for (uint16_t i = 0; i < GAVRA_ETH_ADDR_LEN / 2; ++i) {
    uint16_t data = 0;
    status = hw->nvm.ops.read(hw, (uint16_t)(pointer + i), 1, &data);
    if (status != GAVRA_SUCCESS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
      return status;
    }
    // Words are little-endian: the low byte of word 0 is address byte 0.
    addr[2 * i] = (uint8_t)data;
    addr[2 * i + 1] = (uint8_t)(data >> 8);
  }
  // Bit 0 of the first byte marks a multicast address, which cannot serve as a station address, so
  // it is skipped without error.
  if (addr[0] & 1) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Ignoring Alternate Mac Address with MC bit set\n", __func__);
    return GAVRA_SUCCESS;
  }
  // Only receive-address entry 0 is overwritten; hw->mac.addr is not changed here.
  hw->mac.ops.rar_set(hw, addr, 0);
  return GAVRA_SUCCESS;
}

int32_t gavra_rar_set_generic(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  GAVRA_TRACE_ENTRY();
  // An index past the entries the MAC has would land in other registers (entry 52 is the VLAN
  // table's first words): nothing is written.
  if (index >= hw->mac.receive_address_count) return GAVRA_ERR_PARAM;
  // Bytes are packed little-endian: 00:11:22:33:44:55 gives low 0x33221100 and high 0x5544 before
  // the valid bit is added.
  uint32_t low = (uint32_t)addr[0] | (uint32_t)addr[1] << 8 | (uint32_t)addr[2] << 16 | (uint32_t)addr[3] << 24;
  uint32_t high = (uint32_t)addr[4] | (uint32_t)addr[5] << 8;
  // An all-zero address leaves the entry invalid.
  if (low != 0 || high != 0) high |= GAVRA_RAH_AV;
  // The low word is written and flushed before the high word that carries the valid bit.
  WriteRar(hw, index, 0, low);
  gavra_write_flush(hw);
  WriteRar(hw, index, 1, high);
  gavra_write_flush(hw);
  return GAVRA_SUCCESS;
}

void gavra_get_mac_addr_generic(gavra_hw *hw, uint8_t *addr) {
  GAVRA_TRACE_ENTRY();
  // Reads entry 0 back in the byte order rar_set used; only the low 16 bits of the high word are
  // kept.
  uint32_t low = gavra_read_reg_array(hw, GAVRA_RA, 0);
  uint32_t high = gavra_read_reg_array(hw, GAVRA_RA, 4);
  for (int i = 0; i < 4; ++i) addr[i] = (uint8_t)(low >> (8 * i));
  addr[4] = (uint8_t)high;
  addr[5] = (uint8_t)(high >> 8);
}

uint32_t gavra_hash_mc_addr_generic(gavra_hw *hw, uint8_t *addr) {
  GAVRA_TRACE_ENTRY();
  // multicast_table_size counts 32-bit registers, so the mask covers every bit index: 128
  // registers give 4096 bits and a mask of 0xFFF.
  uint32_t hash_mask = (uint32_t)hw->mac.multicast_table_size * 32u - 1u;
  // The smallest shift that leaves the top eight bits of the mask.
  uint32_t shift = 0;
  while (shift < 32 && (hash_mask >> shift) != 0xFFu) ++shift;
  if (shift > 8) shift = 8;  // only a table size the families never set gets here
  // For a mask of 0xFFF the loop stops at shift 4. Hash modes 1, 2 and 3 then add 1, 2 and 4, so
  // mode 3 reaches 8.
  switch (hw->mac.multicast_hash_mode) {
    case 1:
      shift += 1;
      break;
    case 2:
      shift += 2;
      break;
    case 3:
      shift += 4;
      break;
    default:
      break;
  }
  // The hash takes the upper bits of address byte 4 and puts byte 5 above them. With shift 4,
  // bytes 0x12 and 0x34 give (0x12 >> 4) | (0x34 << 4) = 0x341 under mask 0xFFF.
  uint32_t low_shift = shift <= 8 ? 8 - shift : 0;
  return hash_mask & (((uint32_t)addr[4] >> low_shift) | ((uint32_t)addr[5] << shift));
}

void gavra_update_mc_addr_list_generic(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  GAVRA_TRACE_ENTRY();
  // The shadow is rebuilt from zero on each call, so the given list replaces whatever the table
  // held before.
  std::memset(hw->mac.multicast_table_copy, 0, sizeof(hw->mac.multicast_table_copy));
  // The register count is a power of two no larger than the shadow copy; the bound keeps the
  // shadow index inside it whatever the record holds.
  uint32_t table_size = hw->mac.multicast_table_size;
  if (table_size > GAVRA_MULTICAST_TABLE_WORDS) table_size = GAVRA_MULTICAST_TABLE_WORDS;
  // Addresses are packed GAVRA_ETH_ADDR_LEN bytes apart. A zero table size skips both the hashing
  // and the register writes, leaving the hardware table as it was.
  for (uint32_t i = 0; table_size != 0 && i < mc_addr_count; ++i) {
    uint32_t hash = gavra_hash_mc_addr_generic(hw, mc_addr_list + GAVRA_ETH_ADDR_LEN * i);
    // The upper hash bits pick the register and the low five bits pick the bit: hash 0x341 (833)
    // sets bit 1 of register 26.
    uint32_t reg = (hash >> 5) & (table_size - 1);
    hw->mac.multicast_table_copy[reg] |= 1u << (hash & 0x1F);
  }
  // Registers are written from the highest index down to 0, then flushed once.
  for (int32_t reg = (int32_t)table_size - 1; reg >= 0; --reg) {
    gavra_write_reg_array(hw, GAVRA_MTA, (uint32_t)reg * 4u, hw->mac.multicast_table_copy[reg]);
  }
  gavra_write_flush(hw);
}

void gavra_pcix_mmrbc_workaround_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Only on PCI-X: the command register's maximum read byte count is lowered to the size the
  // status register reports, with a reported 4K treated as 2K. A command value already at or below
  // that size is left alone.
  if (hw->bus.type != GAVRA_BUS_TYPE_PCIX) return;
  uint16_t command = 0, status_hi = 0;
  gavra_read_pci_cfg(hw, GAVRA_PCIX_COMMAND_REGISTER, &command);
  gavra_read_pci_cfg(hw, GAVRA_PCIX_STATUS_REGISTER_HI, &status_hi);
  uint16_t command_size = (uint16_t)((command & GAVRA_PCIX_COMMAND_MMRBC_MASK) >> GAVRA_PCIX_COMMAND_MMRBC_SHIFT);
  uint16_t designed_size =
      (uint16_t)((status_hi & GAVRA_PCIX_STATUS_HI_MMRBC_MASK) >> GAVRA_PCIX_STATUS_HI_MMRBC_SHIFT);
  if (designed_size == GAVRA_PCIX_STATUS_HI_MMRBC_4K) designed_size = GAVRA_PCIX_STATUS_HI_MMRBC_2K;
  if (command_size > designed_size) {
    // Only the read-count field is replaced; the rest of the command word is written back as read.
    command = (uint16_t)((command & ~GAVRA_PCIX_COMMAND_MMRBC_MASK) | (designed_size << GAVRA_PCIX_COMMAND_MMRBC_SHIFT));
    gavra_write_pci_cfg(hw, GAVRA_PCIX_COMMAND_REGISTER, &command);
  }
}

void gavra_clear_hw_cntrs_base_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Reading each register clears it. The values are discarded, and the walk stops at the zero that
  // ends kBaseCounters.
  for (const uint32_t *reg = kBaseCounters; *reg != 0; ++reg) (void)gavra_read_reg(hw, *reg);
}

int32_t gavra_get_hw_semaphore_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The semaphore is taken in two stages, each tried up to nvm.word_size + 1 times with a
  // GAVRA_SEMAPHORE_POLL_US pause. First the code waits for SMBI to read clear, then it sets
  // SWESMBI and reads it back to confirm the set.
  uint32_t attempts = (uint32_t)hw->nvm.word_size + 1;
  uint32_t i = 0;
  for (; i < attempts; ++i) {
    if (!(gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SMBI)) break;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  if (i == attempts) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access device - SMBI bit is set.\n", __func__);
    return GAVRA_ERR_NVM;
  }
  for (i = 0; i < attempts; ++i) {
    uint32_t swsm = gavra_read_reg(hw, GAVRA_SWSM);
    gavra_write_reg(hw, GAVRA_SWSM, swsm | GAVRA_SWSM_SWESMBI);
    if (gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SWESMBI) break;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  if (i == attempts) {
    // On a second-stage timeout, both semaphore bits are dropped before the error is returned.
    gavra_put_hw_semaphore_generic(hw);
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access the NVM\n", __func__);
    return GAVRA_ERR_NVM;
  }
  return GAVRA_SUCCESS;
}

void gavra_put_hw_semaphore_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t swsm = gavra_read_reg(hw, GAVRA_SWSM);
  // Clears both semaphore bits in one read-modify-write and keeps the other SWSM bits.
  gavra_write_reg(hw, GAVRA_SWSM, swsm & ~(GAVRA_SWSM_SMBI | GAVRA_SWSM_SWESMBI));
}

int32_t gavra_get_auto_rd_done_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Success comes as soon as the auto-read bit is seen. The bit is polled up to
  // GAVRA_AUTO_READ_POLLS times, GAVRA_AUTO_READ_POLL_MS apart, and GAVRA_ERR_RESET is returned if
  // it never appears.
  for (uint32_t i = 0; i < GAVRA_AUTO_READ_POLLS; ++i) {
    if (gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_AUTO_RD) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(GAVRA_AUTO_READ_POLL_MS);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Auto read by HW from NVM has not completed.\n", __func__);
  return GAVRA_ERR_RESET;
}

int32_t gavra_valid_led_default_generic(gavra_hw *hw, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // A failed read is folded into the reserved case, so either way the caller receives
  // GAVRA_LED_SETTINGS_DEFAULT and this function never fails.
  if (hw->nvm.ops.read(hw, GAVRA_NVM_LED_SETTINGS_WORD, 1, data) != GAVRA_SUCCESS) *data = GAVRA_LED_SETTINGS_RESERVED1;
  if (*data == GAVRA_LED_SETTINGS_RESERVED0 || *data == GAVRA_LED_SETTINGS_RESERVED1) *data = GAVRA_LED_SETTINGS_DEFAULT;
  return GAVRA_SUCCESS;
}

int32_t gavra_id_led_init_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t settings = 0;
  int32_t status = hw->nvm.ops.valid_led_default(hw, &settings);
  if (status != GAVRA_SUCCESS) return status;
  // All three saved words start from the live LEDCTL, so an LED whose code forces nothing keeps
  // its current byte in both modes.
  uint32_t ledctl = gavra_read_reg(hw, GAVRA_LEDCTL);
  hw->mac.led_control_default = ledctl;
  hw->mac.led_control_mode1 = ledctl;
  hw->mac.led_control_mode2 = ledctl;
  for (uint32_t led = 0; led < GAVRA_LED_COUNT; ++led) {
    // LED n takes nibble n of the settings word. For example, settings 0x0058 give LED 0 code 8
    // (off in mode 1, on in mode 2) and LED 1 code 5 (on in both modes).
    uint16_t code = (uint16_t)((settings >> (GAVRA_LED_CODE_BITS * led)) & GAVRA_LED_CODE_MASK);
    hw->mac.led_control_mode1 = ApplyLedBehaviour(hw->mac.led_control_mode1, led, Mode1Behaviour(code));
    hw->mac.led_control_mode2 = ApplyLedBehaviour(hw->mac.led_control_mode2, led, Mode2Behaviour(code));
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_led_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Returns GAVRA_ERR_CONFIG unless this routine is the installed setup_led op, so a direct call
  // does nothing on a family that installed another.
  if (hw->mac.ops.setup_led != gavra_setup_led_generic) return GAVRA_ERR_CONFIG;
  if (hw->phy.media_type == GAVRA_MEDIA_FIBER) {
    // On fiber, the current LEDCTL becomes the default that cleanup_led restores, and then LED 0's
    // invert, blink and mode bits are replaced by the off mode. Copper loads the mode-1 word, and
    // other media write nothing.
    uint32_t ledctl = gavra_read_reg(hw, GAVRA_LEDCTL);
    hw->mac.led_control_default = ledctl;
    ledctl &= ~(GAVRA_LEDCTL_LED0_IVRT | GAVRA_LEDCTL_LED0_BLINK | GAVRA_LEDCTL_LED0_MODE_MASK);
    ledctl |= GAVRA_LEDCTL_MODE_LED_OFF;
    gavra_write_reg(hw, GAVRA_LEDCTL, ledctl);
  } else if (hw->phy.media_type == GAVRA_MEDIA_COPPER) {
    gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode1);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_cleanup_led_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Restores led_control_default, as saved by gavra_id_led_init_generic or, on fiber, by
  // gavra_setup_led_generic.
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_default);
  return GAVRA_SUCCESS;
}

int32_t gavra_blink_led_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t ledctl;
  if (hw->phy.media_type == GAVRA_MEDIA_FIBER) {
    // Fiber writes the blink constant as the whole register, so only LED 0's byte is set and the
    // other LEDs' bytes become zero.
    ledctl = GAVRA_LED_FIBER_BLINK;
  } else {
    ledctl = hw->mac.led_control_mode2;
    // Copper starts from the mode-2 word and makes each LED blink that mode 2 would light. That is
    // an LED set to on with no invert, or one set to off while the invert bit of the default word
    // is set.
    for (uint32_t led = 0; led < GAVRA_LED_COUNT; ++led) {
      uint32_t shift = 8 * led;
      uint32_t mode = (ledctl >> shift) & GAVRA_LEDCTL_LED0_MODE_MASK;
      bool inverted = (hw->mac.led_control_default >> shift) & GAVRA_LEDCTL_LED0_IVRT;
      if ((mode == GAVRA_LEDCTL_MODE_LED_ON && !inverted) || (mode == GAVRA_LEDCTL_MODE_LED_OFF && inverted)) {
        // Only the mode bits are cleared before the blink value is ORed in, so bits of that byte
        // outside the mode mask stay as mode 2 had them.
        ledctl &= ~(GAVRA_LEDCTL_LED0_MODE_MASK << shift);
        ledctl |= GAVRA_LED_FIBER_BLINK << shift;
      }
    }
  }
  gavra_write_reg(hw, GAVRA_LEDCTL, ledctl);
  return GAVRA_SUCCESS;
}

int32_t gavra_led_on_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Fiber clears SWDPIN0 and sets SWDPIO0, keeping the other CTRL bits. Copper loads the mode-2
  // word, and other media are untouched.
  if (hw->phy.media_type == GAVRA_MEDIA_FIBER) {
    uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
    gavra_write_reg(hw, GAVRA_CTRL, (ctrl & ~GAVRA_CTRL_SWDPIN0) | GAVRA_CTRL_SWDPIO0);
  } else if (hw->phy.media_type == GAVRA_MEDIA_COPPER) {
    gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode2);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_led_off_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The reverse of gavra_led_on_generic: fiber sets SWDPIN0 together with SWDPIO0, and copper
  // falls back to the mode-1 word.
  if (hw->phy.media_type == GAVRA_MEDIA_FIBER) {
    uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
    gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0);
  } else if (hw->phy.media_type == GAVRA_MEDIA_COPPER) {
    gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode1);
  }
  return GAVRA_SUCCESS;
}

void gavra_set_pcie_no_snoop_generic(gavra_hw *hw, uint32_t no_snoop) {
  GAVRA_TRACE_ENTRY();
  // A zero no_snoop or a non-PCIe bus leaves GCR alone. Otherwise every no-snoop bit is cleared
  // and only the bits given are set.
  if (hw->bus.type != GAVRA_BUS_TYPE_PCI_EXPRESS || no_snoop == 0) return;
  uint32_t gcr = gavra_read_reg(hw, GAVRA_GCR);
  gavra_write_reg(hw, GAVRA_GCR, (gcr & ~GAVRA_GCR_NO_SNOOP_ALL) | no_snoop);
}

int32_t gavra_enable_pcie_master_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->bus.type == GAVRA_BUS_TYPE_PCI_EXPRESS) {
    uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
    gavra_write_reg(hw, GAVRA_CTRL, ctrl & ~GAVRA_CTRL_GIO_MASTER_DISABLE);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_disable_pcie_master_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->bus.type != GAVRA_BUS_TYPE_PCI_EXPRESS) return GAVRA_SUCCESS;
  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  // After the request, the STATUS master-enable bit is polled up to GAVRA_MASTER_DISABLE_POLLS
  // times. The disable bit stays set even when the wait times out.
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_CTRL_GIO_MASTER_DISABLE);
  for (uint32_t i = 0; i < GAVRA_MASTER_DISABLE_POLLS; ++i) {
    if (!(gavra_read_reg(hw, GAVRA_STATUS) & GAVRA_STATUS_GIO_MASTER_ENABLE)) return GAVRA_SUCCESS;
    AdlOsDelayMicroseconds(GAVRA_MASTER_DISABLE_POLL_US);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Master requests are pending.\n", __func__);
  return GAVRA_ERR_MASTER_REQUESTS_PENDING;
}

void gavra_reset_adaptive_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!hw->mac.adaptive_ifs) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Not in Adaptive IFS mode!\n", __func__);
    return;
  }
  // Returns AIT and the adaptive state to their starting values; the IFS limits are reloaded from
  // the constants on each call.
  hw->mac.ifs_current = 0;
  hw->mac.ifs_minimum = GAVRA_IFS_MIN;
  hw->mac.ifs_maximum = GAVRA_IFS_MAX;
  hw->mac.ifs_step = GAVRA_IFS_STEP;
  hw->mac.ifs_ratio = GAVRA_IFS_RATIO;
  hw->mac.ifs_active = false;
  gavra_write_reg(hw, GAVRA_AIT, 0);
}

void gavra_update_adaptive_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  if (!mac->adaptive_ifs) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Not in Adaptive IFS mode!\n", __func__);
    return;
  }
  // The 64-bit product keeps collisions × ratio from overflowing. Spacing grows only when that
  // product exceeds the packet count and traffic is above GAVRA_IFS_PACKET_THRESHOLD.
  if ((uint64_t)mac->collisions_since_update * mac->ifs_ratio > mac->packets_since_update) {
    if (mac->packets_since_update > GAVRA_IFS_PACKET_THRESHOLD) {
      mac->ifs_active = true;
      if (mac->ifs_current < mac->ifs_maximum) {
        // The first step jumps from 0 to ifs_minimum, and later steps add ifs_step. No step is
        // taken once ifs_current has reached ifs_maximum.
        if (mac->ifs_current == 0) {
          mac->ifs_current = mac->ifs_minimum;
        } else {
          mac->ifs_current = (uint16_t)(mac->ifs_current + mac->ifs_step);
        }
        gavra_write_reg(hw, GAVRA_AIT, mac->ifs_current);
      }
    }
  } else if (mac->ifs_active && mac->packets_since_update <= GAVRA_IFS_PACKET_THRESHOLD) {
    // Low collisions together with low traffic switch the spacing off. With low collisions but
    // high traffic, the current value is kept.
    mac->ifs_current = 0;
    mac->ifs_active = false;
    gavra_write_reg(hw, GAVRA_AIT, 0);
  }
}

int32_t gavra_validate_mdi_setting_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Automatic crossover needs auto-negotiation.
  if (!hw->mac.autoneg && (hw->phy.mdix == 0 || hw->phy.mdix == 3)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Invalid MDI setting detected\n", __func__);
    hw->phy.mdix = 1;
    return GAVRA_ERR_CONFIG;
  }
  return GAVRA_SUCCESS;
}

// Accepts every MDI setting.
int32_t gavra_validate_mdi_setting_crossover_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_write_8bit_ctrl_reg_generic(gavra_hw *hw, uint32_t reg, uint32_t offset, uint8_t data) {
  GAVRA_TRACE_ENTRY();
  // Data goes in the low bits and the target offset above GAVRA_8BIT_CTRL_ADDRESS_SHIFT. Each poll
  // waits first, so the ready bit is never read before one GAVRA_8BIT_CTRL_POLL_US has passed.
  gavra_write_reg(hw, reg, (uint32_t)data | offset << GAVRA_8BIT_CTRL_ADDRESS_SHIFT);
  for (uint32_t i = 0; i < GAVRA_8BIT_CTRL_POLLS; ++i) {
    AdlOsDelayMicroseconds(GAVRA_8BIT_CTRL_POLL_US);
    if (gavra_read_reg(hw, reg) & GAVRA_8BIT_CTRL_READY) return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Reg %08x did not indicate ready\n", __func__, (unsigned)reg);
  return GAVRA_ERR_PHY;
}

void gavra_config_collision_dist_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t tctl = gavra_read_reg(hw, GAVRA_TCTL);
  // Only the collision-distance field of TCTL is replaced with GAVRA_COLLISION_DISTANCE, and the
  // write is flushed before returning.
  tctl = (tctl & ~GAVRA_TCTL_COLD_MASK) | (GAVRA_COLLISION_DISTANCE << GAVRA_COLD_SHIFT);
  gavra_write_reg(hw, GAVRA_TCTL, tctl);
  gavra_write_flush(hw);
}
