// The chipset LAN's receive addresses (the shared ones the manageability firmware may lock), their
// copies in the PHY's wake-up registers, the identification LEDs and the statistics clear.
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "src/adldebug.h"

namespace {

#define GAVRA_OXALAN_SHRA 0x05430u  // shared receive address i - 1 of entry i at SHRA + 8i
#define GAVRA_OXALAN_RA_ABOVE_15 0x05460u
#define GAVRA_OXALAN_FWSM_WLOCK_MAC_MASK 0x00000380u
#define GAVRA_OXALAN_FWSM_WLOCK_MAC_SHIFT 7
#define GAVRA_OXALAN_WAKEUP_RAR_FIRST 16u
#define GAVRA_OXALAN_WAKEUP_MTA_FIRST 128u
#define GAVRA_OXALAN_WAKEUP_RAH_VALID 0x8000u
#define GAVRA_OXALAN_EXTRA_ADDRESSES 4u
#define GAVRA_OXALAN_LED_CONFIG 0x601Eu  // page 768 register 30
#define GAVRA_OXALAN_LED_FIELD_BITS 5
#define GAVRA_OXALAN_LED_FIELD_MASK 0x1Fu
#define GAVRA_OXALAN_LED_ON 2u
#define GAVRA_OXALAN_LED_OFF 10u
#define GAVRA_OXALAN_LED_IVRT 0x8u
#define GAVRA_OXALAN_LED_MODE_MASK 0x7u
#define GAVRA_OXALAN_LEDS_ADJUSTED 3u
#define GAVRA_OXALAN_STATUS_LU 0x00000002u
#define GAVRA_OXALAN_PHY_LED_REG 27u
#define GAVRA_OXALAN_PHY_LED_ON 0x27u
#define GAVRA_OXALAN_PHY_LED_OFF 0x26u
#define GAVRA_OXALAN_STATS_PAGE 778u
#define GAVRA_CRC32_POLY 0xEDB88320u

// A register of a page in the combined form: register bits above 4 sit from bit 21 up.
uint32_t PhyReg(uint32_t page, uint32_t reg) {
  return (reg & GAVRA_MAX_PHY_REG_ADDRESS) | page << 5 | (reg & ~GAVRA_MAX_PHY_REG_ADDRESS) << GAVRA_PHY_UPPER_REG_SHIFT;
}

uint32_t LowOf(const uint8_t *addr) {
  return (uint32_t)addr[0] | (uint32_t)addr[1] << 8 | (uint32_t)addr[2] << 16 | (uint32_t)addr[3] << 24;
}

// The entry's two registers; the high one carries the valid bit when the address is not zero.
void Values(const uint8_t *addr, uint32_t *low, uint32_t *high) {
  *low = LowOf(addr);
  *high = (uint32_t)addr[4] | (uint32_t)addr[5] << 8;
  if (*low != 0 || *high != 0) *high |= GAVRA_RAH_AV;
}

uint32_t EntryRegister(uint32_t index) {
  return index < GAVRA_RAR_ENTRIES_FIRST_BLOCK ? GAVRA_RA + GAVRA_RAR_ENTRY_BYTES * index
                                               : GAVRA_OXALAN_RA_ABOVE_15 + GAVRA_RAR_ENTRY_BYTES * index;
}

void WriteFlushed(gavra_hw *hw, uint32_t reg, uint32_t value) {
  gavra_write_reg(hw, reg, value);
  gavra_write_flush(hw);
}

// Writes both halves under the software flag and reads them back: the firmware's lock shows as
// registers that keep their old value.
bool WriteShared(gavra_hw *hw, uint32_t reg, uint32_t low, uint32_t high) {
  if (gavra_acquire_swflag_oxalan(hw) != GAVRA_SUCCESS) return false;
  WriteFlushed(hw, reg, low);
  WriteFlushed(hw, reg + 4, high);
  gavra_release_swflag_oxalan(hw);
  return gavra_read_reg(hw, reg) == low && gavra_read_reg(hw, reg + 4) == high;
}

// The LED field value for a mode of the identification-LED word (2 on, 3 off, 0 default).
enum LedChoice { kDefault, kOn, kOff };
struct LedModes {
  LedChoice mode1, mode2;
};
LedModes ModesOf(uint32_t field) {
  switch (field) {
    case 2: return {kDefault, kOn};
    case 3: return {kDefault, kOff};
    case 4: return {kOn, kDefault};
    case 5: return {kOn, kOn};
    case 6: return {kOn, kOff};
    case 7: return {kOff, kDefault};
    case 8: return {kOff, kOn};
    case 9: return {kOff, kOff};
    default: return {kDefault, kDefault};
  }
}

uint32_t ApplyChoice(uint32_t mode, uint32_t led, LedChoice choice) {
  if (choice == kDefault) return mode;
  uint32_t shift = led * GAVRA_OXALAN_LED_FIELD_BITS;
  mode &= ~(GAVRA_OXALAN_LED_FIELD_MASK << shift);
  return mode | (choice == kOn ? GAVRA_OXALAN_LED_ON : GAVRA_OXALAN_LED_OFF) << shift;
}

// Without link the LEDs that show "on" would be dark: their inversion bit is flipped.
int32_t WriteLedMode(gavra_hw *hw, uint32_t mode) {
  if (!(gavra_read_reg(hw, GAVRA_STATUS) & GAVRA_OXALAN_STATUS_LU)) {
    for (uint32_t led = 0; led < GAVRA_OXALAN_LEDS_ADJUSTED; ++led) {
      uint32_t shift = led * GAVRA_OXALAN_LED_FIELD_BITS;
      if (((mode >> shift) & GAVRA_OXALAN_LED_MODE_MASK) == GAVRA_OXALAN_LED_ON)
        mode ^= GAVRA_OXALAN_LED_IVRT << shift;
    }
  }
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_LED_CONFIG, (uint16_t)mode);
}

}  // namespace

uint32_t gavra_calc_rx_da_crc(uint8_t *addr) {
  GAVRA_TRACE_ENTRY();
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) {
    crc ^= addr[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? GAVRA_CRC32_POLY : 0);
  }
  return ~crc;
}

int32_t gavra_rar_set_sxblan(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  GAVRA_TRACE_ENTRY();
  uint32_t low = 0, high = 0;
  Values(addr, &low, &high);
  if (index == 0) {
    WriteFlushed(hw, GAVRA_RA, low);
    WriteFlushed(hw, GAVRA_RA + 4, high);
    return GAVRA_SUCCESS;
  }
  if (index < hw->mac.receive_address_count) {
    if (WriteShared(hw, GAVRA_OXALAN_SHRA + GAVRA_RAR_ENTRY_BYTES * index, low, high)) return GAVRA_SUCCESS;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: SHRA[%d] might be locked by QX - FWSM=0x%8.8x\n", __func__,
                  (int)(index - 1), (unsigned)gavra_read_reg(hw, GAVRA_OXALAN_FWSM));
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to write receive address at index %d\n", __func__, (int)index);
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_rar_set_sx_dorn(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  GAVRA_TRACE_ENTRY();
  uint32_t low = 0, high = 0;
  Values(addr, &low, &high);
  if (index == 0) {
    WriteFlushed(hw, GAVRA_RA, low);
    WriteFlushed(hw, GAVRA_RA + 4, high);
    return GAVRA_SUCCESS;
  }
  if (index < hw->mac.receive_address_count) {
    uint32_t lock = (gavra_read_reg(hw, GAVRA_OXALAN_FWSM) & GAVRA_OXALAN_FWSM_WLOCK_MAC_MASK) >>
                    GAVRA_OXALAN_FWSM_WLOCK_MAC_SHIFT;
    if ((lock == 0 || (lock != 1 && index <= lock)) && WriteShared(hw, EntryRegister(index), low, high))
      return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to write receive address at index %d\n", __func__, (int)index);
  return GAVRA_ERR_CONFIG;
}

void gavra_update_mc_addr_list_sxblan(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  GAVRA_TRACE_ENTRY();
  gavra_update_mc_addr_list_generic(hw, mc_addr_list, mc_addr_count);
  if (hw->phy.ops.acquire(hw) != GAVRA_SUCCESS) return;
  uint16_t saved = 0;
  if (gavra_enable_phy_wakeup_reg_access_yoru(hw, &saved) == GAVRA_SUCCESS) {
    for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) {
      uint32_t value = hw->mac.multicast_table_copy[i];
      uint32_t reg = GAVRA_OXALAN_WAKEUP_MTA_FIRST + 2 * i;
      hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg), (uint16_t)value);
      hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg + 1), (uint16_t)(value >> 16));
    }
    gavra_disable_phy_wakeup_reg_access_yoru(hw, &saved);
  }
  hw->phy.ops.release(hw);
}

void gavra_copy_rx_addrs_to_phy_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.ops.acquire(hw) != GAVRA_SUCCESS) return;
  uint16_t saved = 0;
  if (gavra_enable_phy_wakeup_reg_access_yoru(hw, &saved) != GAVRA_SUCCESS) {
    hw->phy.ops.release(hw);
    return;
  }
  for (uint32_t i = 0; i < hw->mac.receive_address_count + GAVRA_OXALAN_EXTRA_ADDRESSES; ++i) {
    uint32_t low = gavra_read_reg(hw, EntryRegister(i));
    uint32_t high = gavra_read_reg(hw, EntryRegister(i) + 4);
    uint32_t reg = GAVRA_OXALAN_WAKEUP_RAR_FIRST + 4 * i;
    hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg), (uint16_t)low);
    hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg + 1), (uint16_t)(low >> 16));
    hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg + 2), (uint16_t)high);
    hw->phy.ops.write_reg_page(hw, PhyReg(GAVRA_WAKEUP_PAGE, reg + 3),
                               (high & GAVRA_RAH_AV) ? GAVRA_OXALAN_WAKEUP_RAH_VALID : 0);
  }
  gavra_disable_phy_wakeup_reg_access_yoru(hw, &saved);
  hw->phy.ops.release(hw);
}

int32_t gavra_id_led_init_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  int32_t status = hw->nvm.ops.valid_led_default(hw, &word);
  if (status != GAVRA_SUCCESS) return status;
  gavra_mac_info *mac = &hw->mac;
  mac->led_control_default = gavra_read_reg(hw, GAVRA_LEDCTL);
  mac->led_control_mode1 = mac->led_control_default;
  mac->led_control_mode2 = mac->led_control_default;
  for (uint32_t led = 0; led < 4; ++led) {
    LedModes modes = ModesOf((word >> (4 * led)) & 0xF);
    mac->led_control_mode1 = ApplyChoice(mac->led_control_mode1, led, modes.mode1);
    mac->led_control_mode2 = ApplyChoice(mac->led_control_mode2, led, modes.mode2);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_setup_led_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_LED_CONFIG, (uint16_t)hw->mac.led_control_mode1);
}

int32_t gavra_cleanup_led_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_LED_CONFIG, (uint16_t)hw->mac.led_control_default);
}

int32_t gavra_led_on_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return WriteLedMode(hw, hw->mac.led_control_mode2);
}

int32_t gavra_led_off_sxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return WriteLedMode(hw, hw->mac.led_control_mode1);
}

int32_t gavra_cleanup_led_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.type == gavra_phy_yoki) return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_PHY_LED_REG, 0);
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_default);
  return GAVRA_SUCCESS;
}

int32_t gavra_led_on_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.type == gavra_phy_yoki) return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_PHY_LED_REG, GAVRA_OXALAN_PHY_LED_ON);
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode2);
  return GAVRA_SUCCESS;
}

int32_t gavra_led_off_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->phy.type == gavra_phy_yoki) return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_PHY_LED_REG, GAVRA_OXALAN_PHY_LED_OFF);
  gavra_write_reg(hw, GAVRA_LEDCTL, hw->mac.led_control_mode1);
  return GAVRA_SUCCESS;
}

void gavra_clear_hw_cntrs_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  static const uint32_t kCounters[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                       0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0};
  static const uint32_t kPhyCounters[][2] = {{16, 17}, {18, 19}, {20, 21}, {23, 24}, {25, 26}, {27, 28}, {29, 30}};
  gavra_clear_hw_cntrs_base_generic(hw);
  for (const uint32_t *reg = kCounters; *reg != 0; ++reg) (void)gavra_read_reg(hw, *reg);
  if (hw->phy.type < gavra_phy_gvra || hw->phy.type > gavra_phy_gvzi) return;
  if (hw->phy.ops.acquire(hw) != GAVRA_SUCCESS) return;
  hw->phy.ops.set_page(hw, (uint16_t)(GAVRA_OXALAN_STATS_PAGE << GAVRA_PHY_PAGE_SHIFT));
  for (const auto &pair : kPhyCounters) {
    uint16_t value = 0;
    hw->phy.ops.read_reg_page(hw, PhyReg(GAVRA_OXALAN_STATS_PAGE, pair[0]), &value);
    hw->phy.ops.read_reg_page(hw, PhyReg(GAVRA_OXALAN_STATS_PAGE, pair[1]), &value);
  }
  hw->phy.ops.release(hw);
}

// Not built yet: answers an error (never success), so nothing that reaches it passes for done.
int32_t gavra_reset_hw_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

int32_t gavra_init_hw_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}

void gavra_initialize_hw_bits_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_yoti_jumbo_workaround_oxalan(gavra_hw *hw, bool enable) {
  (void)hw;
  (void)enable;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_CONFIG;
}
