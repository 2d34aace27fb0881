/*
 * Programs the receive filters: the receive-address table (RAL/RAH entries with their pool-select
 * words), the multicast hash table, the unicast table, the VLAN table with its per-VLAN pool
 * slots, and the anti-spoof registers. Entry 0 holds the station address and is never freed by a
 * pool clear. Secondary unicast addresses fill entries from 1 upward, counted by rar_used_count;
 * addresses that do not fit go into uc_overflow_count, which switches unicast promiscuous mode.
 * Multicast addresses are hashed into multicast_table_shadow, which is written to the registers
 * whole, and mta_in_use decides whether the filter is switched on. xarn_init_rx_addrs_generic
 * resets the counts that the update routines start from.
 */
#include "controller/xarn/xarn_rx_filters.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"

namespace {

// Packs bytes 0-3 little-endian, byte 0 lowest; the same packing serves both the writes and the
// match in xarn_insert_mac_addr_generic.
uint32_t AddressLow(const uint8_t *addr) {
  return (uint32_t)addr[0] | (uint32_t)addr[1] << 8 | (uint32_t)addr[2] << 16 | (uint32_t)addr[3] << 24;
}
// Bytes 4-5 only; the callers OR the flag bits in separately.
uint32_t AddressHigh(const uint8_t *addr) { return (uint32_t)addr[4] | (uint32_t)addr[5] << 8; }

// An index equal to or above rar_count is logged under the caller's name and rejected.
bool IndexInRange(xarn_hw *hw, uint32_t index, const char *routine) {
  if (index < hw->mac.rar_count) return true;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: RAR index %d is out of range.\n", routine, (int)index);
  return false;
}

// The pool-select register of an entry that holds a pool's bit, and the bit.
uint32_t PoolRegister(uint32_t index, uint32_t pool) {
  // Pools below XARN_POOLS_PER_REGISTER use the low word and all others the high word, at bit pool
  // % XARN_POOLS_PER_REGISTER, so pool XARN_POOLS_PER_REGISTER + 2 is bit 2 of the high word.
  return pool < XARN_POOLS_PER_REGISTER ? XARN_MPSAR_LO(index) : XARN_MPSAR_HI(index);
}
uint32_t PoolBit(uint32_t pool) { return 1u << (pool % XARN_POOLS_PER_REGISTER); }

// Entries first to last, never past the table: a count taken from a record that was never set up
// (0 entries in use) or is stale must neither run on without end nor reach the registers behind
// the table (the pool selects follow the last entry).
void ClearEntries(xarn_hw *hw, uint32_t first, uint32_t last) {
  // With a zero count, rar_count - 1 would wrap to the largest value.
  if (hw->mac.rar_count == 0) return;
  if (last > hw->mac.rar_count - 1) last = hw->mac.rar_count - 1;
  // If first is past the clamped last, as with last 0 from an empty update, nothing is written.
  for (uint32_t i = first; i <= last; i++) {
    xarn_write_reg(hw, XARN_RAL(i), 0);
    xarn_write_reg(hw, XARN_RAH(i), 0);
  }
}

// The right shift for each multicast filter type, indexed by mc_filter_type.
constexpr uint32_t kMtaShift[XARN_MC_FILTER_TYPES] = {4, 3, 2, 0};
constexpr uint32_t kValidEntry = XARN_RAH_AV;

}  // namespace

int32_t xarn_validate_mac_addr(const uint8_t *addr) {
  XARN_TRACE_ENTRY();
  // Bit 0 of the first byte marks a group address, so broadcast is rejected here too.
  if (addr[0] & 0x01u) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: MAC address is multicast\n", __func__);
    return XARN_ERR_INVALID_MAC_ADDR;
  }
  bool zero = true;
  for (int i = 0; i < XARN_ETH_ADDR_LEN; i++) zero = zero && addr[i] == 0;
  if (zero) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: MAC address is all zeros\n", __func__);
    return XARN_ERR_INVALID_MAC_ADDR;
  }
  return XARN_SUCCESS;
}

int32_t xarn_set_rar_generic(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t pool, uint32_t enable) {
  XARN_TRACE_ENTRY();
  // The index is checked before the pool bit is added, and the result of adding the pool is
  // ignored.
  if (!IndexInRange(hw, index, __func__)) return XARN_ERR_INVALID_ARGUMENT;
  (void)xarn_set_poolset(hw, index, pool);
  // Only the XARN_RAH_OTHER_FUNCTIONS bits survive from the old high word; the old address bytes
  // and the old valid bit are dropped.
  uint32_t high = xarn_read_reg(hw, XARN_RAH(index)) & XARN_RAH_OTHER_FUNCTIONS;
  high |= AddressHigh(addr);
  if (enable != 0) high |= XARN_RAH_AV;
  // RAL goes first, so the valid bit in RAH arrives only once the low word already holds the new
  // address.
  xarn_write_reg(hw, XARN_RAL(index), AddressLow(addr));
  xarn_write_reg(hw, XARN_RAH(index), high);
  return XARN_SUCCESS;
}

int32_t xarn_clear_rar_generic(xarn_hw *hw, uint32_t index) {
  XARN_TRACE_ENTRY();
  if (!IndexInRange(hw, index, __func__)) return XARN_ERR_INVALID_ARGUMENT;
  // The entry stops matching once its high word loses XARN_RAH_AV; its pool bits are cleared only
  // after that.
  uint32_t high = xarn_read_reg(hw, XARN_RAH(index)) & XARN_RAH_OTHER_FUNCTIONS;
  xarn_write_reg(hw, XARN_RAL(index), 0);
  xarn_write_reg(hw, XARN_RAH(index), high);
  (void)xarn_clear_poolset(hw, index, XARN_CLEAR_ALL_POOLS);
  return XARN_SUCCESS;
}

int32_t xarn_init_rx_addrs_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint8_t *a = hw->mac.current_addr;
  // An invalid current_addr is replaced by the address read from the hardware, and entry 0 is left
  // as it is; a valid one is written to entry 0.
  if (xarn_validate_mac_addr(a) != XARN_SUCCESS) {
    (void)xarn_get_mac_addr(hw, a);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", __func__, (unsigned)a[0],
                  (unsigned)a[1], (unsigned)a[2]);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: %.2X %.2X %.2X\n", __func__, (unsigned)a[3], (unsigned)a[4],
                  (unsigned)a[5]);
  } else {
    // Writing with pool 0 and then clearing all pools leaves entry 0 valid with no pool bit,
    // because xarn_clear_poolset_generic never frees entry 0.
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Overriding MAC Address in RAR[0]\n", __func__);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  New MAC Addr =%.2X %.2X %.2X ", __func__, (unsigned)a[0],
                  (unsigned)a[1], (unsigned)a[2]);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: %.2X %.2X %.2X\n", __func__, (unsigned)a[3], (unsigned)a[4],
                  (unsigned)a[5]);
    (void)xarn_set_rar(hw, 0, a, 0, kValidEntry);
    (void)xarn_clear_poolset(hw, 0, XARN_CLEAR_ALL_POOLS);
  }
  hw->mac.uc_overflow_count = 0;
  // Entry 0 counts as used, so secondary addresses start at entry 1.
  hw->mac.rar_used_count = 1;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Clearing RAR[1-%d]\n", __func__, (int)(hw->mac.rar_count - 1));
  // rar_count - 1 wraps when rar_count is 0; ClearEntries returns at once in that case.
  ClearEntries(hw, 1, hw->mac.rar_count - 1);

  hw->mac.mta_in_use = 0;
  // Writes the filter type without XARN_MCSTCTRL_MFE, so the multicast table stays off until an
  // update adds an address.
  xarn_write_reg(hw, XARN_MCSTCTRL, hw->mac.mc_filter_type);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Clearing MTA\n", __func__);
  // Only the registers are zeroed; multicast_table_shadow keeps its words until an update with
  // clear set.
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; i++) xarn_write_reg(hw, XARN_MTA(i), 0);
  (void)xarn_init_uta_tables(hw);
  return XARN_SUCCESS;
}

void xarn_add_uc_addr(xarn_hw *hw, uint8_t *addr, uint32_t pool) {
  XARN_TRACE_ENTRY();
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", __func__,
                (unsigned)addr[0], (unsigned)addr[1], (unsigned)addr[2], (unsigned)addr[3], (unsigned)addr[4],
                (unsigned)addr[5]);
  // Entries fill in order with no check for duplicates; once the table is full, each further
  // address only raises uc_overflow_count.
  if (hw->mac.rar_used_count < hw->mac.rar_count) {
    uint32_t index = hw->mac.rar_used_count;
    (void)xarn_set_rar(hw, index, addr, pool, kValidEntry);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Added a secondary address to RAR[%d]\n", __func__, (int)index);
    hw->mac.rar_used_count++;
  } else {
    hw->mac.uc_overflow_count++;
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: xarn_add_uc_addr Complete\n", __func__);
}

int32_t xarn_update_uc_addr_list_generic(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count,
                                         xarn_mc_addr_itr next) {
  XARN_TRACE_ENTRY();
  // Kept so that the promiscuous switch below acts only on a change between no overflow and
  // overflow.
  const uint32_t old_overflow = hw->mac.uc_overflow_count;
  // Entry 0 is the station address: a record with none in use has no secondary ones to clear.
  const uint32_t used = hw->mac.rar_used_count > 0 ? hw->mac.rar_used_count - 1 : 0;
  hw->mac.rar_used_count = 1;
  hw->mac.uc_overflow_count = 0;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Clearing RAR[1-%d]\n", __func__, (int)(used + 1));
  // Example: rar_used_count 4 means entries 1-3 hold secondary addresses, so used is 3 and entries
  // 1 to 3 are cleared; with rar_used_count 0 or 1, used is 0 and nothing is cleared.
  ClearEntries(hw, 1, used);

  uint8_t *cursor = addr_list;
  for (uint32_t i = 0; i < addr_count; i++) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Adding the secondary addresses:\n", __func__);
    uint32_t pool = 0;
    // next moves cursor through addr_list and reports each address's pool; the list's layout is
    // known only to the callback.
    uint8_t *addr = next(hw, &cursor, &pool);
    xarn_add_uc_addr(hw, addr, pool);
  }

  // Overflowed addresses have no entry, so XARN_FCTRL_UPE takes them in instead; while
  // user_promisc is set, UPE is left untouched in both directions.
  if (hw->mac.uc_overflow_count != 0) {
    if (old_overflow == 0 && !hw->mac.user_promisc) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Entering address overflow promisc mode\n", __func__);
      xarn_write_reg(hw, XARN_FCTRL, xarn_read_reg(hw, XARN_FCTRL) | XARN_FCTRL_UPE);
    }
  } else if (old_overflow != 0 && !hw->mac.user_promisc) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Leaving address overflow promisc mode\n", __func__);
    xarn_write_reg(hw, XARN_FCTRL, xarn_read_reg(hw, XARN_FCTRL) & ~XARN_FCTRL_UPE);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: xarn_update_uc_addr_list_generic Complete\n", __func__);
  return XARN_SUCCESS;
}

uint32_t xarn_mta_vector(xarn_hw *hw, const uint8_t *addr) {
  XARN_TRACE_ENTRY();
  // A bad mc_filter_type yields vector 0, so xarn_set_mta still sets bit 0 of word 0.
  if (hw->mac.mc_filter_type >= XARN_MC_FILTER_TYPES) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: MC filter type param set incorrectly\n", __func__);
    return 0;
  }
  // Example for type 0: addr[4] 0x12 and addr[5] 0x34 give 0x3412, which shifts right by 4 to
  // 0x341 before XARN_MTA_INDEX_MASK is applied.
  uint32_t top = (uint32_t)addr[5] << 8 | addr[4];
  return (top >> kMtaShift[hw->mac.mc_filter_type]) & XARN_MTA_INDEX_MASK;
}

void xarn_set_mta(xarn_hw *hw, const uint8_t *addr) {
  XARN_TRACE_ENTRY();
  // Counts addresses, not distinct bits: two addresses with the same vector both count.
  hw->mac.mta_in_use++;
  uint32_t vector = xarn_mta_vector(hw, addr);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  bit-vector = 0x%03X\n", __func__, vector);
  // Only the shadow changes here; xarn_update_mc_addr_list_generic writes it to the registers.
  hw->mac.multicast_table_shadow[vector >> XARN_MTA_WORD_SHIFT] |= 1u << (vector & XARN_MTA_BIT_MASK);
}

int32_t xarn_update_mc_addr_list_generic(xarn_hw *hw, uint8_t *addr_list, uint32_t addr_count, xarn_mc_addr_itr next,
                                         bool clear) {
  XARN_TRACE_ENTRY();
  hw->mac.mc_addr_count = addr_count;
  hw->mac.mta_in_use = 0;
  // Without clear, the new bits are ORed onto the shadow's old ones, while mta_in_use still starts
  // from zero.
  if (clear) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Clearing MTA\n", __func__);
    for (uint32_t &word : hw->mac.multicast_table_shadow) word = 0;
  }
  uint8_t *cursor = addr_list;
  for (uint32_t i = 0; i < addr_count; i++) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Adding the multicast addresses:\n", __func__);
    uint32_t pool = 0;
    xarn_set_mta(hw, next(hw, &cursor, &pool));
  }
  for (uint32_t i = 0; i < hw->mac.multicast_table_size; i++)
    xarn_write_reg(hw, XARN_MTA(i), hw->mac.multicast_table_shadow[i]);
  // With no address, MCSTCTRL is not written, so it keeps its previous state.
  if (hw->mac.mta_in_use != 0) xarn_write_reg(hw, XARN_MCSTCTRL, hw->mac.mc_filter_type | XARN_MCSTCTRL_MFE);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: xarn_update_mc_addr_list_generic Complete\n", __func__);
  return XARN_SUCCESS;
}

int32_t xarn_enable_mc_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Switches the filter only when an address was added since the last update or init; the filter
  // type is kept.
  if (hw->mac.mta_in_use != 0) xarn_write_reg(hw, XARN_MCSTCTRL, hw->mac.mc_filter_type | XARN_MCSTCTRL_MFE);
  return XARN_SUCCESS;
}

int32_t xarn_disable_mc_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->mac.mta_in_use != 0) xarn_write_reg(hw, XARN_MCSTCTRL, hw->mac.mc_filter_type);
  return XARN_SUCCESS;
}

int32_t xarn_insert_mac_addr_generic(xarn_hw *hw, uint8_t *addr, uint32_t pool) {
  XARN_TRACE_ENTRY();
  const uint32_t none = hw->mac.rar_count;
  uint32_t first_empty = none, found = none;
  // Scans only up to rar_high_water. It remembers the first entry without XARN_RAH_AV and stops at
  // any entry whose address matches, whether valid or not.
  for (uint32_t i = 0; i < hw->mac.rar_high_water; i++) {
    uint32_t high = xarn_read_reg(hw, XARN_RAH(i));
    if (!(high & XARN_RAH_AV) && first_empty == none) first_empty = i;
    if ((high & XARN_RAH_ADDRESS) == AddressHigh(addr) && xarn_read_reg(hw, XARN_RAL(i)) == AddressLow(addr)) {
      found = i;
      break;
    }
  }
  uint32_t index;
  // The order of choice is: a match only gains the pool bit; otherwise the first free entry below
  // the mark is used; otherwise a new entry is taken at the mark. With the mark at rar_count there
  // is no room.
  if (found != none) {
    index = found;
    (void)xarn_set_poolset(hw, index, pool);
  } else if (first_empty != none) {
    index = first_empty;
    (void)xarn_set_rar(hw, index, addr, pool, kValidEntry);
  } else if (hw->mac.rar_high_water >= hw->mac.rar_count) {
    return XARN_ERR_INVALID_MAC_ADDR;
  } else {
    index = hw->mac.rar_high_water++;
    (void)xarn_set_rar(hw, index, addr, pool, kValidEntry);
  }
  // Drops entry 0's pool-0 bit; entry 0 itself is never freed.
  if (index == 0) (void)xarn_clear_poolset(hw, 0, 0);
  // On success, the entry index is the return value.
  return (int32_t)index;
}

int32_t xarn_set_poolset_generic(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_TRACE_ENTRY();
  if (!IndexInRange(hw, index, __func__)) return XARN_ERR_INVALID_ARGUMENT;
  uint32_t reg = PoolRegister(index, pool);
  // The read-modify-write keeps the other pools' bits.
  xarn_write_reg(hw, reg, xarn_read_reg(hw, reg) | PoolBit(pool));
  return XARN_SUCCESS;
}

int32_t xarn_clear_poolset_generic(xarn_hw *hw, uint32_t index, uint32_t pool) {
  XARN_TRACE_ENTRY();
  if (!IndexInRange(hw, index, __func__)) return XARN_ERR_INVALID_ARGUMENT;
  uint32_t low = xarn_read_reg(hw, XARN_MPSAR_LO(index));
  uint32_t high = xarn_read_reg(hw, XARN_MPSAR_HI(index));
  // An entry with no pool is left alone. This also ends the round trip through
  // xarn_clear_rar_generic, whose call back here finds both words zero.
  if (low == 0 && high == 0) return XARN_SUCCESS;
  if (pool == XARN_CLEAR_ALL_POOLS) {
    // Only words that are nonzero are written.
    if (low != 0) xarn_write_reg(hw, XARN_MPSAR_LO(index), 0);
    if (high != 0) xarn_write_reg(hw, XARN_MPSAR_HI(index), 0);
    low = high = 0;
  } else if (pool < XARN_POOLS_PER_REGISTER) {
    low &= ~PoolBit(pool);
    xarn_write_reg(hw, XARN_MPSAR_LO(index), low);
  } else {
    high &= ~PoolBit(pool);
    xarn_write_reg(hw, XARN_MPSAR_HI(index), high);
  }
  // Entry 0 is the station address: it stays even without a pool.
  if (low == 0 && high == 0 && index != 0) (void)xarn_clear_rar(hw, index);
  return XARN_SUCCESS;
}

int32_t xarn_set_poolset_san_mac_generic(xarn_hw *hw, uint32_t pool) {
  XARN_TRACE_ENTRY();
  // The SAN MAC index is taken from the record without a check; both words are written whole, so
  // the entry ends up with this one pool only.
  const uint32_t index = hw->mac.san_mac_rar_index;
  const bool low = pool < XARN_POOLS_PER_REGISTER;
  xarn_write_reg(hw, XARN_MPSAR_LO(index), low ? PoolBit(pool) : 0);
  xarn_write_reg(hw, XARN_MPSAR_HI(index), low ? 0 : PoolBit(pool));
  return XARN_SUCCESS;
}

int32_t xarn_init_uta_tables_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Clearing UTA\n", __func__);
  for (uint32_t i = 0; i < XARN_UTA_ENTRIES; i++) xarn_write_reg(hw, XARN_UTA(i), 0);
  return XARN_SUCCESS;
}

int32_t xarn_find_vlvf_slot(xarn_hw *hw, uint32_t vlan) {
  XARN_TRACE_ENTRY();
  // VLAN 0 always uses slot 0; other VLANs search from slot 1, so slot 0 is never handed to them.
  if (vlan == 0) return 0;
  uint32_t first_empty = 0;
  for (uint32_t slot = 1; slot < XARN_VLVF_ENTRIES; slot++) {
    uint32_t entry = xarn_read_reg(hw, XARN_VLVF(slot));
    // An all-zero word is free. The scan runs to the end before falling back to a free slot, so a
    // VLAN already present is never given a second slot.
    if (entry == 0 && first_empty == 0) first_empty = slot;
    if ((entry & XARN_VLVF_VLANID_MASK) == vlan) return (int32_t)slot;
  }
  if (first_empty != 0) return (int32_t)first_empty;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: No space in VLVF.\n", __func__);
  return XARN_ERR_NO_SPACE;
}

int32_t xarn_set_vfta_generic(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on) {
  XARN_TRACE_ENTRY();
  if (vlan > XARN_MAX_VLAN_ID) return XARN_ERR_PARAM;
  // Uses the same word and bit split as the multicast table: the high bits pick the VFTA word, the
  // low bits the bit.
  const uint32_t word = vlan >> XARN_MTA_WORD_SHIFT, bit = 1u << (vlan & XARN_MTA_BIT_MASK);
  uint32_t value = xarn_read_reg(hw, XARN_VFTA(word));
  bool changed = false;
  // changed marks a real flip of the VFTA bit; setting a bit that is already set, or clearing one
  // that is already clear, leaves it false.
  if (on && !(value & bit)) {
    value |= bit;
    changed = true;
  } else if (!on && (value & bit)) {
    value &= ~bit;
    changed = true;
  }
  // VLVF is updated first and may set changed back to false; if no slot is free, the VFTA is not
  // touched.
  int32_t status = xarn_set_vlvf_generic(hw, vlan, pool, on, &changed);
  if (status != XARN_SUCCESS) return status;
  if (changed) xarn_write_reg(hw, XARN_VFTA(word), value);
  return XARN_SUCCESS;
}

int32_t xarn_set_vlvf_generic(xarn_hw *hw, uint32_t vlan, uint32_t pool, bool on, bool *vfta_changed) {
  XARN_TRACE_ENTRY();
  if (vlan > XARN_MAX_VLAN_ID) return XARN_ERR_PARAM;
  // Without XARN_VT_CTL_VT_ENABLE there are no pool slots: the call succeeds and the caller's
  // changed flag stands.
  if (!(xarn_read_reg(hw, XARN_VT_CTL) & XARN_VT_CTL_VT_ENABLE)) return XARN_SUCCESS;
  int32_t slot = xarn_find_vlvf_slot(hw, vlan);
  // A negative result, such as XARN_ERR_NO_SPACE, is passed up.
  if (slot < 0) return slot;
  // Each slot has two pool words, 2*slot for pools below XARN_POOLS_PER_REGISTER and 2*slot+1 for
  // the rest; own holds this pool's bit.
  const uint32_t own = XARN_VLVFB(2u * (uint32_t)slot + (pool < XARN_POOLS_PER_REGISTER ? 0u : 1u));
  const uint32_t other = XARN_VLVFB(2u * (uint32_t)slot + (pool < XARN_POOLS_PER_REGISTER ? 1u : 0u));
  uint32_t bits = xarn_read_reg(hw, own);
  bool in_use;
  if (on) {
    bits |= PoolBit(pool);
    xarn_write_reg(hw, own, bits);
    in_use = true;
  } else {
    bits &= ~PoolBit(pool);
    xarn_write_reg(hw, own, bits);
    // The slot stays in use while any pool in either word still keeps the VLAN.
    in_use = (bits | xarn_read_reg(hw, other)) != 0;
  }
  if (in_use) {
    xarn_write_reg(hw, XARN_VLVF(slot), vlan | XARN_VLVF_VIEN);
    // Other pools still take this VLAN: the VLAN table keeps it.
    if (!on && vfta_changed != nullptr) *vfta_changed = false;
  } else {
    // A zeroed slot reads as free to xarn_find_vlvf_slot.
    xarn_write_reg(hw, XARN_VLVF(slot), 0);
  }
  return XARN_SUCCESS;
}

int32_t xarn_clear_vfta_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Clears the VLAN filter words counted by the record, then every VLVF slot and both of its pool
  // words.
  for (uint32_t i = 0; i < hw->mac.vlan_filter_table_size; i++) xarn_write_reg(hw, XARN_VFTA(i), 0);
  for (uint32_t slot = 0; slot < XARN_VLVF_ENTRIES; slot++) {
    xarn_write_reg(hw, XARN_VLVF(slot), 0);
    xarn_write_reg(hw, XARN_VLVFB(2u * slot), 0);
    xarn_write_reg(hw, XARN_VLVFB(2u * slot + 1u), 0);
  }
  return XARN_SUCCESS;
}

void xarn_set_mac_spoof_check_generic(xarn_hw *hw, bool enable, uint32_t pf_pool) {
  XARN_TRACE_ENTRY();
  // Skipped entirely for xarn_mac_xvam.
  if (hw->mac.type == xarn_mac_xvam) return;
  // There are eight registers of eight pools: a pool beyond them has no bits to set.
  if (pf_pool >= XARN_POOLS) return;
  // Example, with eight pools per register: pf_pool 19 gives own 2, so registers 0-1 get
  // XARN_SPOOF_MAC_ALL, register 2 gets (1 << 3) - 1 = 0x7, and registers 3 onward get 0.
  const uint32_t own = pf_pool / XARN_SPOOF_POOLS_PER_REGISTER;
  for (uint32_t j = 0; j < XARN_SPOOF_REGISTERS; j++) {
    uint32_t value = 0;
    if (enable && j < own) value = XARN_SPOOF_MAC_ALL;
    // Sets the bits for the pools below pf_pool in its register, but not pf_pool's own bit.
    if (enable && j == own) value = (1u << (pf_pool % XARN_SPOOF_POOLS_PER_REGISTER)) - 1u;
    // Each register is written whole, not read and modified, so its other bits are replaced;
    // disabling writes 0 to every register.
    xarn_write_reg(hw, XARN_SPOOF(j), value);
  }
}

void xarn_set_vlan_spoof_check_generic(xarn_hw *hw, bool enable, uint32_t pool) {
  XARN_TRACE_ENTRY();
  if (hw->mac.type == xarn_mac_xvam) return;
  if (pool >= XARN_POOLS) return;
  const uint32_t reg = XARN_SPOOF(pool / XARN_SPOOF_POOLS_PER_REGISTER);
  // The VLAN check bit sits XARN_SPOOF_VLAN_SHIFT above the pool's position; the read-modify-write
  // keeps the register's other bits.
  const uint32_t bit = 1u << (pool % XARN_SPOOF_POOLS_PER_REGISTER + XARN_SPOOF_VLAN_SHIFT);
  uint32_t value = xarn_read_reg(hw, reg);
  xarn_write_reg(hw, reg, enable ? value | bit : value & ~bit);
}
