// The chipset LAN's MAC side: the MAC reset (with the PHY behind it when the firmware allows),
// the hardware initialisation and its fixed settings, the receive addresses (the shared ones the
// manageability firmware may lock), their copies in the PHY's wake-up registers, the jumbo-frame
// work-around, the identification LEDs and the statistics clear.
#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_phy_access.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

#define GAVRA_OXALAN_SHRA 0x05430u  // shared receive address i - 1 of entry i at SHRA + 8i
// Entries from GAVRA_RAR_ENTRIES_FIRST_BLOCK upward are found from this base plus the entry stride
// times the full index, with the index not rebased. See EntryRegister.
#define GAVRA_OXALAN_RA_ABOVE_15 0x05460u
// In the FWSM lock field (bits 7 to 9), gavra_rar_set_sx_dorn treats 0 as no lock, 1 as every
// shared entry locked, and a larger value n as entries 1 to n writable.
#define GAVRA_OXALAN_FWSM_WLOCK_MAC_MASK 0x00000380u
#define GAVRA_OXALAN_FWSM_WLOCK_MAC_SHIFT 7
// In the PHY wake-up page, receive address i takes four registers starting at 16 + 4i, and
// multicast entry i takes two starting at 128 + 2i.
#define GAVRA_OXALAN_WAKEUP_RAR_FIRST 16u
#define GAVRA_OXALAN_WAKEUP_MTA_FIRST 128u
#define GAVRA_OXALAN_WAKEUP_RAH_VALID 0x8000u
// Four entries beyond receive_address_count are also included when CRCs are written and when
// addresses are copied to the PHY.
#define GAVRA_OXALAN_EXTRA_ADDRESSES 4u
#define GAVRA_OXALAN_LED_CONFIG 0x601Eu  // page 768 register 30
#define GAVRA_OXALAN_LED_FIELD_BITS 5
#define GAVRA_OXALAN_LED_FIELD_MASK 0x1Fu
#define GAVRA_OXALAN_LED_ON 2u
// Each LED has a 5-bit field. "Off" (10) is the "on" mode 2 with the invert bit 8 added.
#define GAVRA_OXALAN_LED_OFF 10u
#define GAVRA_OXALAN_LED_IVRT 0x8u
#define GAVRA_OXALAN_LED_MODE_MASK 0x7u
#define GAVRA_OXALAN_LEDS_ADJUSTED 3u
#define GAVRA_OXALAN_STATUS_LU 0x00000002u
#define GAVRA_OXALAN_PHY_LED_REG 27u
#define GAVRA_OXALAN_PHY_LED_ON 0x27u
#define GAVRA_OXALAN_PHY_LED_OFF 0x26u
#define GAVRA_OXALAN_STATS_PAGE 778u
// This is the reflected CRC-32 polynomial used for Ethernet frame checks.
#define GAVRA_CRC32_POLY 0xEDB88320u

// MAC reset.
#define GAVRA_OXALAN_ALL_INTERRUPTS 0xFFFFFFFFu
#define GAVRA_OXALAN_TCTL_PAD_SHORT 0x00000008u
#define GAVRA_OXALAN_ICR 0x000C0u
#define GAVRA_OXALAN_QUIESCE_MS 10u
#define GAVRA_OXALAN_RESET_MS 20u
#define GAVRA_OXALAN_PBA 0x01000u
#define GAVRA_OXALAN_PBA_SIZE 0x01008u
// On oxalan the packet buffer is split as 8 KB for receive out of 16 KB in total.
#define GAVRA_OXALAN_PBA_RX_KB 8u
#define GAVRA_OXALAN_PBA_TOTAL_KB 16u
#define GAVRA_OXALAN_NVM_K1_CONFIG_WORD 0x1Bu
#define GAVRA_OXALAN_NVM_K1_ENABLE 0x0001u
#define GAVRA_OXALAN_CTRL_DEVICE_RESET 0x04000000u
#define GAVRA_OXALAN_RA_CRC 0x05F50u  // CRC of receive address i at RA_CRC + 4i
// On sxalan this value is written to the first receive-address CRC register after reset.
#define GAVRA_OXALAN_RA_CRC_AFTER_RESET 0x65656565u
#define GAVRA_OXALAN_KABGTXD 0x03004u
#define GAVRA_OXALAN_KABGTXD_BITS 0x00050000u  // bits 16 and 18

// Initialisation and its fixed settings.
#define GAVRA_OXALAN_TXDCTL0 0x03828u
#define GAVRA_OXALAN_TXDCTL1 0x03928u
#define GAVRA_OXALAN_TXDCTL_WTHRESH_MASK 0x003F0000u
// In gavra_init_hw_oxalan, bits 16 to 21 get 1, the low six bits get 0x1F, and the granularity bit
// is set.
#define GAVRA_OXALAN_TXDCTL_WTHRESH_ONE 0x00010000u
#define GAVRA_OXALAN_TXDCTL_PTHRESH_MASK 0x0000003Fu
#define GAVRA_OXALAN_TXDCTL_PTHRESH_MAX 0x0000001Fu
#define GAVRA_OXALAN_TXDCTL_GRANULARITY 0x01000000u
#define GAVRA_OXALAN_TXDCTL_BIT22 0x00400000u
#define GAVRA_OXALAN_TARC0 0x03840u
#define GAVRA_OXALAN_TARC1 0x03940u
#define GAVRA_OXALAN_TARC0_BITS 0x0D800000u        // bits 23, 24, 26, 27
#define GAVRA_OXALAN_TARC0_OXALAN_BITS 0x30000000u // bits 28, 29
#define GAVRA_OXALAN_TARC1_BITS 0x45000000u        // bits 24, 26, 30
#define GAVRA_OXALAN_TARC1_BIT28 0x10000000u
#define GAVRA_OXALAN_TCTL_MULTIPLE_REQUESTS 0x10000000u
#define GAVRA_OXALAN_STATUS_BIT31 0x80000000u
#define GAVRA_OXALAN_CTRL_EXT_BIT22 0x00400000u
#define GAVRA_OXALAN_CTRL_EXT_BIT20 0x00100000u
#define GAVRA_OXALAN_CTRL_EXT_BIT17 0x00020000u
#define GAVRA_OXALAN_RFCTL 0x05008u
#define GAVRA_OXALAN_RFCTL_BITS 0x000000C0u         // bits 6, 7
#define GAVRA_OXALAN_RFCTL_OXALAN_BITS 0x00030000u  // bits 16, 17
#define GAVRA_OXALAN_PB_ECC 0x0100Cu
#define GAVRA_OXALAN_PB_ECC_ENABLE 0x00010000u
#define GAVRA_OXALAN_CTRL_BIT19 0x00080000u
// oxalan passes 0x3F to gavra_set_pcie_no_snoop_generic, and later MACs pass its complement
// 0xFFFFFFC0.
#define GAVRA_OXALAN_NO_SNOOP_OXALAN 0x0000003Fu
#define GAVRA_OXALAN_NO_SNOOP_NEWER 0xFFFFFFC0u
#define GAVRA_OXALAN_HOST_WAKEUP 0x0010u  // bit 4 of page 769 register 17

// Jumbo-frame work-around.
#define GAVRA_OXALAN_JUMBO_GATE 0x6034u  // page 769 register 20
#define GAVRA_OXALAN_JUMBO_GATE_HOLD 0x4000u
#define GAVRA_OXALAN_RX_FILTER 0x05F04u
#define GAVRA_OXALAN_RX_FILTER_BIT14 0x00004000u
#define GAVRA_OXALAN_RX_FILTER_JUMBO 0x00038000u  // bits 15-17
#define GAVRA_OXALAN_RCTL_BIT26 0x04000000u
#define GAVRA_OXALAN_SIRL_CONTROL 1u
#define GAVRA_OXALAN_SIRL_CONTROL_BIT0 0x0001u
#define GAVRA_OXALAN_SIRL_DUPLEX_CONTROL 16u
#define GAVRA_OXALAN_SIRL_DUPLEX_MASK 0x0F00u  // bits 8-11
#define GAVRA_OXALAN_SIRL_DUPLEX_VALUE 0x0B00u
#define GAVRA_OXALAN_PHY_RX_BUFFER 0x6114u     // page 776 register 20, bits 2-11
#define GAVRA_OXALAN_PHY_RX_BUFFER_MASK 0x0FFCu
#define GAVRA_OXALAN_PHY_RX_BUFFER_JUMBO 0x0068u     // 0x1A in bits 2-11
#define GAVRA_OXALAN_PHY_RX_BUFFER_STANDARD 0x0020u  // 0x8 in bits 2-11
#define GAVRA_OXALAN_PHY_RX_THRESHOLD 0x6117u  // page 776 register 23, written whole
#define GAVRA_OXALAN_PHY_RX_THRESHOLD_JUMBO 0xF100u
#define GAVRA_OXALAN_PHY_RX_THRESHOLD_STANDARD 0x7E00u
#define GAVRA_OXALAN_PHY_PORT_CFG 0x6051u      // page 770 register 17
#define GAVRA_OXALAN_PHY_PORT_CFG_BIT10 0x0400u
#define GAVRA_OXALAN_CV_SMB_JUMBO_MASK 0x0FE0u  // bits 5-11 of page 769 register 23
#define GAVRA_OXALAN_CV_SMB_JUMBO 0x06E0u       // 0x37 in bits 5-11
#define GAVRA_OXALAN_KMRN_BIT13 0x2000u

// A register of a page in the combined form: register bits above 4 sit from bit 21 up.
uint32_t PhyReg(uint32_t page, uint32_t reg) {
  // This packs a page and register into the combined address. For example, page 778 register 16 is
  // 16 | 778 << 5 = 0x6150, in the same form as page 770 register 17 = 0x6051.
  return (reg & GAVRA_MAX_PHY_REG_ADDRESS) | page << 5 | (reg & ~GAVRA_MAX_PHY_REG_ADDRESS) << GAVRA_PHY_UPPER_REG_SHIFT;
}

uint32_t LowOf(const uint8_t *addr) {
  // Byte 0 is least significant. For example, bytes 00 11 22 33 give 0x33221100.
  return (uint32_t)addr[0] | (uint32_t)addr[1] << 8 | (uint32_t)addr[2] << 16 | (uint32_t)addr[3] << 24;
}

// The entry's two registers; the high one carries the valid bit when the address is not zero.
void Values(const uint8_t *addr, uint32_t *low, uint32_t *high) {
  *low = LowOf(addr);
  *high = (uint32_t)addr[4] | (uint32_t)addr[5] << 8;
  // An all-zero address stays without the valid bit, so writing it marks the entry invalid.
  if (*low != 0 || *high != 0) *high |= GAVRA_RAH_AV;
}

uint32_t EntryRegister(uint32_t index) {
  return index < GAVRA_RAR_ENTRIES_FIRST_BLOCK ? GAVRA_RA + GAVRA_RAR_ENTRY_BYTES * index
                                               : GAVRA_OXALAN_RA_ABOVE_15 + GAVRA_RAR_ENTRY_BYTES * index;
}

// The flush follows each write, so low reaches the hardware before high.
void WriteFlushed(gavra_hw *hw, uint32_t reg, uint32_t value) {
  gavra_write_reg(hw, reg, value);
  gavra_write_flush(hw);
}

// Writes both halves under the software flag and reads them back: the firmware's lock shows as
// registers that keep their old value.
bool WriteShared(gavra_hw *hw, uint32_t reg, uint32_t low, uint32_t high) {
  // If the flag cannot be obtained, nothing is written and false is returned. The caller reports
  // this the same way as a locked entry.
  if (gavra_acquire_swflag_oxalan(hw) != GAVRA_SUCCESS) return false;
  WriteFlushed(hw, reg, low);
  WriteFlushed(hw, reg + 4, high);
  gavra_release_swflag_oxalan(hw);
  // The read-back happens after the flag is released, and both halves must match what was written.
  return gavra_read_reg(hw, reg) == low && gavra_read_reg(hw, reg + 4) == high;
}

// The LED field value for a mode of the identification-LED word (2 on, 3 off, 0 default).
enum LedChoice { kDefault, kOn, kOff };
struct LedModes {
  LedChoice mode1, mode2;
};
// Maps one 4-bit nibble of the NVM word to choices for mode1 and mode2. For example, nibble 6
// gives mode1 on and mode2 off. Values 0, 1 and 10 to 15 leave both at default.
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

// Default leaves the LED field as read. Otherwise the field is replaced. For example, LED 2 has
// shift 10: bits 0x7C00 are cleared and "on" puts 2 << 10 = 0x0800 there.
uint32_t ApplyChoice(uint32_t mode, uint32_t led, LedChoice choice) {
  if (choice == kDefault) return mode;
  uint32_t shift = led * GAVRA_OXALAN_LED_FIELD_BITS;
  mode &= ~(GAVRA_OXALAN_LED_FIELD_MASK << shift);
  return mode | (choice == kOn ? GAVRA_OXALAN_LED_ON : GAVRA_OXALAN_LED_OFF) << shift;
}

void SetBits(gavra_hw *hw, uint32_t reg, uint32_t bits) { gavra_write_reg(hw, reg, gavra_read_reg(hw, reg) | bits); }

void ClearBits(gavra_hw *hw, uint32_t reg, uint32_t bits) { gavra_write_reg(hw, reg, gavra_read_reg(hw, reg) & ~bits); }

// A read-modify-write of a PHY register through the unlocked accessors. A read that failed left
// nothing to modify: writing back what was never read would put an arbitrary value into the PHY,
// so the register is left alone and the caller goes on.
int32_t ModifyPhy(gavra_hw *hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t value = 0;
  // Unlike ModifyInterconnect, a failed read is reported as success here, so a caller such as
  // ApplyJumboMode goes on to the next change.
  if (hw->phy.ops.read_reg(hw, reg, &value) != GAVRA_SUCCESS) return GAVRA_SUCCESS;
  return hw->phy.ops.write_reg(hw, reg, (uint16_t)((value & ~clear) | set));
}

int32_t ModifyInterconnect(gavra_hw *hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t value = 0;
  int32_t status = gavra_read_sirl_reg_generic(hw, reg, &value);
  // Here a failed interconnect read is returned, and ApplyJumboMode stops on it.
  if (status != GAVRA_SUCCESS) return status;
  return gavra_write_sirl_reg_generic(hw, reg, (uint16_t)((value & ~clear) | set));
}

// One PHY change of the jumbo-frame work-around; whole: written as set, nothing read.
struct PhyChange {
  uint32_t reg;
  uint16_t clear, set;
  bool whole;
};

// What the work-around puts in place for each direction.
struct JumboMode {
  uint32_t filter_clear, filter_set;  // 0x5F04
  uint32_t rctl_clear, rctl_set;
  uint16_t control_clear, control_set;  // interconnect register 1
  const PhyChange *phy;                 // closed by a row of register 0
};

// The On and Off tables touch the same five PHY registers in the same order. Each row in Off
// undoes or restores what the matching On row sets. The threshold register is written whole in
// both.
const PhyChange kJumboOnPhy[] = {
    {GAVRA_OXALAN_CV_SMB_CTRL, GAVRA_OXALAN_CV_SMB_JUMBO_MASK, GAVRA_OXALAN_CV_SMB_JUMBO, false},
    {GAVRA_OXALAN_KMRN_MODE_CTRL, GAVRA_OXALAN_KMRN_BIT13, 0, false},
    {GAVRA_OXALAN_PHY_RX_BUFFER, GAVRA_OXALAN_PHY_RX_BUFFER_MASK, GAVRA_OXALAN_PHY_RX_BUFFER_JUMBO, false},
    {GAVRA_OXALAN_PHY_RX_THRESHOLD, 0, GAVRA_OXALAN_PHY_RX_THRESHOLD_JUMBO, true},
    {GAVRA_OXALAN_PHY_PORT_CFG, 0, GAVRA_OXALAN_PHY_PORT_CFG_BIT10, false},
    {0, 0, 0, false},
};
const PhyChange kJumboOffPhy[] = {
    {GAVRA_OXALAN_CV_SMB_CTRL, GAVRA_OXALAN_CV_SMB_JUMBO_MASK, 0, false},
    {GAVRA_OXALAN_KMRN_MODE_CTRL, 0, GAVRA_OXALAN_KMRN_BIT13, false},
    {GAVRA_OXALAN_PHY_RX_BUFFER, GAVRA_OXALAN_PHY_RX_BUFFER_MASK, GAVRA_OXALAN_PHY_RX_BUFFER_STANDARD, false},
    {GAVRA_OXALAN_PHY_RX_THRESHOLD, 0, GAVRA_OXALAN_PHY_RX_THRESHOLD_STANDARD, true},
    {GAVRA_OXALAN_PHY_PORT_CFG, GAVRA_OXALAN_PHY_PORT_CFG_BIT10, 0, false},
    {0, 0, 0, false},
};
// Enabling clears filter bit 14, sets bits 15 to 17, sets RCTL bit 26 and sets interconnect
// control bit 0. kJumboOff clears all of these.
const JumboMode kJumboOn = {GAVRA_OXALAN_RX_FILTER_BIT14, GAVRA_OXALAN_RX_FILTER_JUMBO, 0, GAVRA_OXALAN_RCTL_BIT26,
                            0, GAVRA_OXALAN_SIRL_CONTROL_BIT0, kJumboOnPhy};
const JumboMode kJumboOff = {GAVRA_OXALAN_RX_FILTER_BIT14 | GAVRA_OXALAN_RX_FILTER_JUMBO, 0, GAVRA_OXALAN_RCTL_BIT26, 0,
                             GAVRA_OXALAN_SIRL_CONTROL_BIT0, 0, kJumboOffPhy};

// The receive path set up for jumbo frames compares addresses by their CRC: each valid entry's CRC
// goes to its register.
void WriteAddressCrcs(gavra_hw *hw) {
  // Covers receive_address_count plus the four extra entries, the same range that
  // gavra_copy_rx_addrs_to_phy_oxalan copies.
  for (uint32_t i = 0; i < hw->mac.receive_address_count + GAVRA_OXALAN_EXTRA_ADDRESSES; ++i) {
    uint32_t high = gavra_read_reg(hw, EntryRegister(i) + 4);
    // An entry without the valid bit keeps whatever its CRC register already holds.
    if (!(high & GAVRA_RAH_AV)) continue;
    uint32_t low = gavra_read_reg(hw, EntryRegister(i));
    // The six bytes are rebuilt in the same little-endian order that Values packed them in.
    uint8_t addr[GAVRA_ETH_ADDR_LEN] = {(uint8_t)low, (uint8_t)(low >> 8), (uint8_t)(low >> 16), (uint8_t)(low >> 24),
                                        (uint8_t)high, (uint8_t)(high >> 8)};
    gavra_write_reg(hw, GAVRA_OXALAN_RA_CRC + 4 * i, gavra_calc_rx_da_crc(addr));
  }
}

// The MAC, interconnect and PHY settings of one direction; the first failing access ends it.
int32_t ApplyJumboMode(gavra_hw *hw, const JumboMode &mode) {
  uint32_t filter = gavra_read_reg(hw, GAVRA_OXALAN_RX_FILTER);
  // Both MAC registers are written before any access that can fail. A later failure returns with
  // them already changed.
  gavra_write_reg(hw, GAVRA_OXALAN_RX_FILTER, (filter & ~mode.filter_clear) | mode.filter_set);
  uint32_t rctl = gavra_read_reg(hw, GAVRA_RCTL);
  gavra_write_reg(hw, GAVRA_RCTL, (rctl & ~mode.rctl_clear) | mode.rctl_set);
  int32_t status = ModifyInterconnect(hw, GAVRA_OXALAN_SIRL_CONTROL, mode.control_clear, mode.control_set);
  if (status != GAVRA_SUCCESS) return status;
  // The duplex field gets the same 0x0B00 value in both directions.
  status = ModifyInterconnect(hw, GAVRA_OXALAN_SIRL_DUPLEX_CONTROL, GAVRA_OXALAN_SIRL_DUPLEX_MASK,
                              GAVRA_OXALAN_SIRL_DUPLEX_VALUE);
  if (status != GAVRA_SUCCESS) return status;
  // A row with register 0 ends the table.
  for (const PhyChange *change = mode.phy; change->reg != 0; ++change) {
    status = change->whole ? hw->phy.ops.write_reg(hw, change->reg, change->set)
                           : ModifyPhy(hw, change->reg, change->clear, change->set);
    if (status != GAVRA_SUCCESS) return status;
  }
  return GAVRA_SUCCESS;
}

// Without link the LEDs that show "on" would be dark: their inversion bit is flipped.
int32_t WriteLedMode(gavra_hw *hw, uint32_t mode) {
  if (!(gavra_read_reg(hw, GAVRA_STATUS) & GAVRA_OXALAN_STATUS_LU)) {
    for (uint32_t led = 0; led < GAVRA_OXALAN_LEDS_ADJUSTED; ++led) {
      uint32_t shift = led * GAVRA_OXALAN_LED_FIELD_BITS;
      // For example, LED 1 in mode 2 has shift 5, so bit 0x100 flips and the field reads 10, which
      // is the "off" code.
      if (((mode >> shift) & GAVRA_OXALAN_LED_MODE_MASK) == GAVRA_OXALAN_LED_ON)
        mode ^= GAVRA_OXALAN_LED_IVRT << shift;
    }
  }
  // Only the low 16 bits are written: the three fields and bit 15.
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_LED_CONFIG, (uint16_t)mode);
}

}  // namespace

uint32_t gavra_calc_rx_da_crc(uint8_t *addr) {
  GAVRA_TRACE_ENTRY();
  // The CRC starts from all ones, processes each byte least significant bit first, and is inverted
  // at the end, over the six address bytes.
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) {
    crc ^= addr[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? GAVRA_CRC32_POLY : 0);
  }
  return ~crc;
}

// Index 0 is written directly and always succeeds. Indexes 1 to receive_address_count - 1 go
// through the shared registers with a read-back check. Any other index, or a read-back mismatch,
// returns GAVRA_ERR_CONFIG.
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
    // The message numbers the shared register as index - 1, matching the SHRA layout.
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
    // For example, a lock field of 3 lets indexes 1 to 3 be written and refuses 4. A field of 1
    // refuses every index above 0.
    uint32_t lock = (gavra_read_reg(hw, GAVRA_OXALAN_FWSM) & GAVRA_OXALAN_FWSM_WLOCK_MAC_MASK) >>
                    GAVRA_OXALAN_FWSM_WLOCK_MAC_SHIFT;
    if ((lock == 0 || (lock != 1 && index <= lock)) && WriteShared(hw, EntryRegister(index), low, high))
      return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Failed to write receive address at index %d\n", __func__, (int)index);
  return GAVRA_ERR_CONFIG;
}

// The generic update runs first. If the PHY lock or wake-up access cannot be had, the PHY copy is
// skipped without any report. Each 32-bit entry of multicast_table_copy becomes two 16-bit wake-up
// registers, low half first. The write results are ignored.
void gavra_update_mc_addr_list_sxblan(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  GAVRA_TRACE_ENTRY();
  gavra_update_mc_addr_list_generic(hw, mc_addr_list, mc_addr_count);
  if (hw->phy.ops.acquire(hw) != GAVRA_SUCCESS) return;
  uint16_t saved = 0;
  // saved carries state from the enable call to the matching disable call, so the disable runs
  // only after a successful enable.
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
  // For example, entry 1 fills registers 20 to 23. The first three hold the six address bytes, and
  // the fourth holds only the valid flag (0x8000 or 0), not the MAC's high bits.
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

// The default comes from LEDCTL, and both modes start as copies of it. Each of four NVM nibbles,
// least significant first, then rewrites that LED's field in mode1 and/or mode2. An invalid NVM
// word returns before LEDCTL is read.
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

// mode1 goes into the PHY LED register as the working setting. gavra_led_off_sxalan later writes
// the same mode1, and gavra_led_on_sxalan writes mode2.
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
  // With a yoki PHY the LEDs are driven through PHY register 27, and LEDCTL is not touched.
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

// Each listed MAC counter is read and the value dropped, with a 0 ending the list. For PHY types
// gvra to gvzi, in enumeration order, the pairs of PHY counter registers on page 778 are read the
// same way while the PHY lock is held.
void gavra_clear_hw_cntrs_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  static const uint32_t kCounters[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                       0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0};
  static const uint32_t kPhyCounters[][2] = {{16, 17}, {18, 19}, {20, 21}, {23, 24}, {25, 26}, {27, 28}, {29, 30}};
  gavra_clear_hw_cntrs_base_generic(hw);
  for (const uint32_t *reg = kCounters; *reg != 0; ++reg) (void)gavra_read_reg(hw, *reg);
  if (hw->phy.type < gavra_phy_gvra || hw->phy.type > gavra_phy_gvzi) return;
  if (hw->phy.ops.acquire(hw) != GAVRA_SUCCESS) return;
  // The page is selected once before the loop, and every pair is then read with the paged
  // accessor.
  hw->phy.ops.set_page(hw, (uint16_t)(GAVRA_OXALAN_STATS_PAGE << GAVRA_PHY_PAGE_SHIFT));
  for (const auto &pair : kPhyCounters) {
    uint16_t value = 0;
    hw->phy.ops.read_reg_page(hw, PhyReg(GAVRA_OXALAN_STATS_PAGE, pair[0]), &value);
    hw->phy.ops.read_reg_page(hw, PhyReg(GAVRA_OXALAN_STATS_PAGE, pair[1]), &value);
  }
  hw->phy.ops.release(hw);
}


// The order matters. Bus mastering is disabled, then interrupts, receive and transmit are stopped
// and the hardware is given 10 ms. The oxalan buffer split and the sxalan NVM K1 flag follow. Then
// one CTRL write resets the device, with the PHY included when the PHY reset is not blocked. After
// a 20 ms wait come the PHY post-reset steps and the final interrupt masking.
int32_t gavra_reset_hw_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_type type = hw->mac.type;
  // A failed master disable is only logged, and the reset still goes ahead.
  if (gavra_disable_pcie_master_generic(hw) != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PCI-E Master disable polling has failed.\n", __func__);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Masking off all interrupts\n", __func__);
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_OXALAN_ALL_INTERRUPTS);
  gavra_write_reg(hw, GAVRA_RCTL, 0);
  // Only the pad-short bit is left, which stops the transmitter.
  gavra_write_reg(hw, GAVRA_TCTL, GAVRA_OXALAN_TCTL_PAD_SHORT);
  gavra_write_flush(hw);
  AdlOsDelayMilliseconds(GAVRA_OXALAN_QUIESCE_MS);
  if (type == gavra_oxalan) {
    gavra_write_reg(hw, GAVRA_OXALAN_PBA, GAVRA_OXALAN_PBA_RX_KB);
    gavra_write_reg(hw, GAVRA_OXALAN_PBA_SIZE, GAVRA_OXALAN_PBA_TOTAL_KB);
  }
  if (type == gavra_sxalan) {
    // The NVM's K1 choice is taken again at every reset: the image may have been rewritten.
    uint16_t word = 0;
    int32_t status = gavra_read_nvm(hw, GAVRA_OXALAN_NVM_K1_CONFIG_WORD, 1, &word);
    // A failed NVM read returns before any reset is issued.
    if (status != GAVRA_SUCCESS) return status;
    gavra_family_oxalan(hw)->k1_from_nvm = (word & GAVRA_OXALAN_NVM_K1_ENABLE) != 0;
  }

  uint32_t ctrl = gavra_read_reg(hw, GAVRA_CTRL);
  bool phy_reset = hw->phy.ops.check_reset_block(hw) == GAVRA_SUCCESS;
  if (phy_reset) {
    ctrl |= GAVRA_CTRL_PHY_RST;
    // Without firmware to configure it, the PHY must not take its automatic configuration
    // before software has done the post-reset steps.
    if (type == gavra_sxblan && !(gavra_read_reg(hw, GAVRA_OXALAN_FWSM) & GAVRA_OXALAN_FWSM_FW_VALID))
      gavra_gate_hw_phy_config_oxalan(hw, true);
  }
  // The flag keeps the firmware off the PHY during the reset; a flag not obtained does not stop
  // the reset, which clears it in either case.
  bool flag = gavra_acquire_swflag_oxalan(hw) == GAVRA_SUCCESS;
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a global reset to oxalan\n", __func__);
  // With phy_reset set, ctrl already carries PHY_RST, so the MAC and PHY are reset in this one
  // write.
  gavra_write_reg(hw, GAVRA_CTRL, ctrl | GAVRA_OXALAN_CTRL_DEVICE_RESET);
  AdlOsDelayMilliseconds(GAVRA_OXALAN_RESET_MS);
  if (type == gavra_sxblan) {
    uint32_t fext = gavra_read_reg(hw, GAVRA_OXALAN_FEXTNVM3);
    fext = (fext & ~GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_MASK) | GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_50MS;
    gavra_write_reg(hw, GAVRA_OXALAN_FEXTNVM3, fext);
  }
  // No release call follows, and only this message records that the flag was held.
  if (flag) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");

  if (phy_reset) {
    // Waiting for PHY configuration and the post-reset steps happen only when the PHY was reset.
    // Their failure returns before interrupts are masked again.
    int32_t status = hw->phy.ops.get_cfg_done(hw);
    if (status != GAVRA_SUCCESS) return status;
    status = gavra_post_phy_reset_oxalan(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  if (type == gavra_sxalan) gavra_write_reg(hw, GAVRA_OXALAN_RA_CRC, GAVRA_OXALAN_RA_CRC_AFTER_RESET);
  // Interrupts are masked again after the reset, and pending causes are read and discarded.
  gavra_write_reg(hw, GAVRA_IMC, GAVRA_OXALAN_ALL_INTERRUPTS);
  (void)gavra_read_reg(hw, GAVRA_OXALAN_ICR);
  // With the device-ID quirk, the KABGTXD bits are left as they are after reset.
  if (hw->mac.device_id_quirk) return GAVRA_SUCCESS;
  SetBits(hw, GAVRA_OXALAN_KABGTXD, GAVRA_OXALAN_KABGTXD_BITS);
  return GAVRA_SUCCESS;
}

// The fixed bits are set first, then the identification LEDs (skipped with the quirk, and a
// failure is only logged), the receive addresses and the cleared multicast table. A gvra PHY gets
// its wake-up bit cleared and a PHY reset before the link is set up. The link result is returned
// only after the queue, no-snoop and counter steps have also run.
int32_t gavra_init_hw_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_initialize_hw_bits_oxalan(hw);
  if (!hw->mac.device_id_quirk && hw->mac.ops.id_led_init(hw) != GAVRA_SUCCESS)
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error initializing identification LED\n", __func__);
  gavra_init_rx_addrs_generic(hw, hw->mac.receive_address_count);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Zeroing the MTA\n", __func__);
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; ++i) gavra_write_reg_array(hw, GAVRA_MTA, i * 4, 0);

  if (hw->phy.type == gavra_phy_gvra) {
    // Host wake-up left on stalls this PHY's receive buffer; the PHY reset that follows empties it.
    (void)ModifyPhy(hw, PhyReg(GAVRA_PORT_CTRL_PAGE, GAVRA_WAKEUP_CTRL_REG), GAVRA_OXALAN_HOST_WAKEUP, 0);
    int32_t status = gavra_phy_hw_reset_oxalan(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  // A link set-up failure does not stop the steps below. It is returned at the end.
  int32_t result = hw->mac.ops.setup_link(hw);

  static const uint32_t kTransmitQueues[] = {GAVRA_OXALAN_TXDCTL0, GAVRA_OXALAN_TXDCTL1};
  for (uint32_t reg : kTransmitQueues) {
    uint32_t txdctl = gavra_read_reg(hw, reg);
    // Starting from 0, the two steps give 0x0101001F: write threshold 1, prefetch threshold 0x1F
    // and the granularity bit.
    txdctl = (txdctl & ~GAVRA_OXALAN_TXDCTL_WTHRESH_MASK) | GAVRA_OXALAN_TXDCTL_WTHRESH_ONE |
             GAVRA_OXALAN_TXDCTL_GRANULARITY;
    txdctl = (txdctl & ~GAVRA_OXALAN_TXDCTL_PTHRESH_MASK) | GAVRA_OXALAN_TXDCTL_PTHRESH_MAX |
             GAVRA_OXALAN_TXDCTL_GRANULARITY;
    gavra_write_reg(hw, reg, txdctl);
  }
  gavra_set_pcie_no_snoop_generic(
      hw, hw->mac.type == gavra_oxalan ? GAVRA_OXALAN_NO_SNOOP_OXALAN : GAVRA_OXALAN_NO_SNOOP_NEWER);
  SetBits(hw, GAVRA_CTRL_EXT, GAVRA_OXALAN_CTRL_EXT_BIT17);
  gavra_clear_hw_cntrs_oxalan(hw);
  return result;
}

// Nothing is done when skip_init_hw_bits is set. Each step ORs bits in, apart from TARC1 bit 28
// and the oxalan STATUS bit. The type tests rely on the enumeration order, with gavra_sxalan and
// later types getting CTRL_EXT bit 20.
void gavra_initialize_hw_bits_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.skip_init_hw_bits) return;
  gavra_mac_type type = hw->mac.type;
  SetBits(hw, GAVRA_CTRL_EXT,
          GAVRA_OXALAN_CTRL_EXT_BIT22 | (type >= gavra_sxalan ? GAVRA_OXALAN_CTRL_EXT_BIT20 : 0u));
  SetBits(hw, GAVRA_OXALAN_TXDCTL0, GAVRA_OXALAN_TXDCTL_BIT22);
  SetBits(hw, GAVRA_OXALAN_TXDCTL1, GAVRA_OXALAN_TXDCTL_BIT22);
  SetBits(hw, GAVRA_OXALAN_TARC0,
          GAVRA_OXALAN_TARC0_BITS | (type == gavra_oxalan ? GAVRA_OXALAN_TARC0_OXALAN_BITS : 0u));
  // Queue 1's bit 28 follows the transmitter's multiple-request setting, inverted.
  uint32_t tarc1 = gavra_read_reg(hw, GAVRA_OXALAN_TARC1) & ~GAVRA_OXALAN_TARC1_BIT28;
  // Multiple requests on clears bit 28, and multiple requests off sets it.
  if (!(gavra_read_reg(hw, GAVRA_TCTL) & GAVRA_OXALAN_TCTL_MULTIPLE_REQUESTS)) tarc1 |= GAVRA_OXALAN_TARC1_BIT28;
  gavra_write_reg(hw, GAVRA_OXALAN_TARC1, tarc1 | GAVRA_OXALAN_TARC1_BITS);
  // On oxalan, bit 31 of STATUS is cleared.
  if (type == gavra_oxalan) ClearBits(hw, GAVRA_STATUS, GAVRA_OXALAN_STATUS_BIT31);
  SetBits(hw, GAVRA_OXALAN_RFCTL,
          GAVRA_OXALAN_RFCTL_BITS | (type == gavra_oxalan ? GAVRA_OXALAN_RFCTL_OXALAN_BITS : 0u));
  // Only sx_dorn enables packet-buffer ECC and sets CTRL bit 19.
  if (type == gavra_sx_dorn) {
    SetBits(hw, GAVRA_OXALAN_PB_ECC, GAVRA_OXALAN_PB_ECC_ENABLE);
    SetBits(hw, GAVRA_CTRL, GAVRA_OXALAN_CTRL_BIT19);
  }
}

int32_t gavra_yoti_jumbo_workaround_oxalan(gavra_hw *hw, bool enable) {
  GAVRA_TRACE_ENTRY();
  // MAC types ordered before gavra_sxblan return at once with success.
  if (hw->mac.type < gavra_sxblan) return GAVRA_SUCCESS;
  // Bit 14 holds the PHY's receive path while both ends change; it is dropped only on success.
  uint16_t gate = 0;
  int32_t status = hw->phy.ops.read_reg(hw, GAVRA_OXALAN_JUMBO_GATE, &gate);
  if (status != GAVRA_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, GAVRA_OXALAN_JUMBO_GATE, (uint16_t)(gate | GAVRA_OXALAN_JUMBO_GATE_HOLD));
  if (status != GAVRA_SUCCESS) return status;
  // The address CRCs and their PHY copies are refreshed only on the way to jumbo mode. Turning it
  // off leaves them as they are.
  if (enable) {
    WriteAddressCrcs(hw);
    gavra_copy_rx_addrs_to_phy_oxalan(hw);
  }
  status = ApplyJumboMode(hw, enable ? kJumboOn : kJumboOff);
  // A failure returns with the hold bit still set in the gate register.
  if (status != GAVRA_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, GAVRA_OXALAN_JUMBO_GATE, (uint16_t)(gate & ~GAVRA_OXALAN_JUMBO_GATE_HOLD));
}
