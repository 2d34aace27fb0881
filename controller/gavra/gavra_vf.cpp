/*
 * Gives a virtual function its MAC, NVM, PHY and mailbox operations, where each operation either
 * does nothing or sends a request to the PF through mailbox 0. Reset sets the VF reset bit, waits
 * while the reset shows on the mailbox, then sends a reset message and takes the permanent address
 * from the reply. Address, multicast, VLAN, frame-size and promiscuous requests are each sent with
 * write_posted and answered with read_posted. The link check combines the status register's link
 * bit with a one-word mailbox read. gavra_init_function_pointers_vf must run first, because it
 * installs the init_*_params calls that fill in the rest.
 */
#include "controller/gavra/gavra_vf.h"

#include <cstring>

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_mbx.h"
#include "controller/gavra/gavra_mbx_sides.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

constexpr uint16_t kMailboxZero = 0;
constexpr uint32_t kMulticastTableSize = 128;
constexpr uint32_t kHashBitsPerRegister = 32;
constexpr uint32_t kHashByteMax = 0xFF;
constexpr unsigned kBitsPerByte = 8;
constexpr uint16_t kSpeed10 = 10, kSpeed100 = 100, kSpeed1000 = 1000;
constexpr uint16_t kHalfDuplex = 1, kFullDuplex = 2;

// The address bytes packed into message words in memory order (byte 0 lowest).
void PackAddress(const uint8_t *addr, uint32_t *words) {
  // Bytes are ORed in, so the words must start at zero. Byte i goes to word i / 4 at bit 8 * (i %
  // 4); for example, i = 5 lands in word 1, bits 8-15.
  for (unsigned i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) words[i / 4] |= uint32_t{addr[i]} << (kBitsPerByte * (i % 4));
}

// Does the inverse of PackAddress and reads the same layout back into bytes.
void UnpackAddress(const uint32_t *words, uint8_t *addr) {
  for (unsigned i = 0; i < GAVRA_ETH_ADDR_LEN; ++i)
    addr[i] = static_cast<uint8_t>(words[i / 4] >> (kBitsPerByte * (i % 4)));
}

// The MAC table's multicast slot answers nothing; the VF's list update does.
void UpdateMulticastList(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  // Fits the list update to the void slot in the MAC table, so the mailbox status it returns is
  // dropped.
  gavra_update_mc_addr_list_vf(hw, mc_addr_list, mc_addr_count);
}

}  // namespace

// Only the init hooks are set here; the other MAC operations are filled in by
// gavra_init_mac_params_vf.
void gavra_init_function_pointers_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->mac.ops.init_mac_params = gavra_init_mac_params_vf;
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_vf;
  hw->phy.ops.init_phy_params = gavra_init_phy_params_vf;
  hw->mbx.ops.init_mbx_params = gavra_init_mbx_params_vf;
}

// Always fails, so any PHY or NVM access that first takes these locks is refused on a VF.
int32_t gavra_acquire_vf(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_ERR_PHY;
}

void gavra_release_vf(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_init_phy_params_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->phy.type = gavra_phy_vf;
  hw->phy.ops.acquire = gavra_acquire_vf;
  hw->phy.ops.release = gavra_release_vf;
  return GAVRA_SUCCESS;
}

int32_t gavra_init_nvm_params_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->nvm.type = GAVRA_NVM_TYPE_NONE;
  hw->nvm.ops.acquire = gavra_acquire_vf;
  hw->nvm.ops.release = gavra_release_vf;
  return GAVRA_SUCCESS;
}

// There is a single receive address, and the 128-register multicast table sets the hash mask used
// by gavra_hash_mc_addr_vf.
int32_t gavra_init_mac_params_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  hw->phy.media_type = GAVRA_MEDIA_UNDEFINED;
  mac->alert_firmware_present = false;
  mac->manageability_valid = false;
  mac->adaptive_ifs = false;
  mac->multicast_table_size = kMulticastTableSize;
  mac->receive_address_count = 1;
  mac->ops.setup_link = gavra_setup_link_vf;
  mac->ops.get_bus_info = gavra_get_bus_info_pcie_vf;
  mac->ops.reset_hw = gavra_reset_hw_vf;
  mac->ops.init_hw = gavra_init_hw_vf;
  mac->ops.check_for_link = gavra_check_for_link_vf;
  mac->ops.get_link_up_info = gavra_get_link_up_info_vf;
  mac->ops.update_mc_addr_list = UpdateMulticastList;
  mac->ops.rar_set = gavra_rar_set_vf;
  mac->ops.read_mac_addr = gavra_read_mac_addr_vf;
  return GAVRA_SUCCESS;
}

// Reports success without touching any register.
int32_t gavra_setup_link_vf(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

// Fixed values; no configuration space or register is read.
int32_t gavra_get_bus_info_pcie_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  hw->bus.type = GAVRA_BUS_TYPE_RESERVED;
  hw->bus.speed = GAVRA_BUS_SPEED_2500;
  return GAVRA_SUCCESS;
}

// The 1000 bit is tested before the 100 bit, and if neither is set the speed is 10. The call
// always returns success.
int32_t gavra_get_link_up_info_vf(gavra_hw *hw, uint16_t *speed, uint16_t *duplex) {
  GAVRA_TRACE_ENTRY();
  uint32_t status = gavra_read_reg(hw, GAVRA_STATUS);
  if (status & GAVRA_STATUS_SPEED_1000) {
    *speed = kSpeed1000;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: 1000 Mbs, ", __func__);
  } else if (status & GAVRA_STATUS_SPEED_100) {
    *speed = kSpeed100;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: 100 Mbs, ", __func__);
  } else {
    *speed = kSpeed10;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: 10 Mbs, ", __func__);
  }
  if (status & GAVRA_STATUS_FULL_DUPLEX) {
    *duplex = kFullDuplex;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Full Duplex\n", __func__);
  } else {
    *duplex = kHalfDuplex;
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Half Duplex\n", __func__);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_reset_hw_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Issuing a function level reset to MAC\n", __func__);
  gavra_write_reg(hw, GAVRA_CTRL, gavra_read_reg(hw, GAVRA_CTRL) | GAVRA_CTRL_VF_RESET);
  // The PF shows its side of the reset until it has set the VF up again.
  for (uint32_t waits = 0; gavra_check_for_rst(hw, kMailboxZero) == GAVRA_SUCCESS; ++waits) {
    // The loop returns once waits reaches the poll count, so it makes at most GAVRA_VF_RESET_POLLS
    // delays before giving up.
    if (waits == GAVRA_VF_RESET_POLLS) return GAVRA_ERR_MAC_INIT;
    AdlOsDelayMicroseconds(GAVRA_VF_RESET_POLL_US);
  }
  // The timeout is set before any posted mailbox operation, since those calls follow it.
  hw->mbx.timeout = GAVRA_VF_MBX_TIMEOUT;
  // The buffer is sized for the reply, but only word 0 (the reset message) is sent.
  uint32_t msg[GAVRA_VF_RESET_REPLY_WORDS] = {GAVRA_VF_MSG_RESET, 0, 0};
  // A lost acknowledgement shows again in the reply read below.
  hw->mbx.ops.write_posted(hw, msg, 1, kMailboxZero);
  AdlOsDelayMilliseconds(GAVRA_VF_RESET_REPLY_WAIT_MS);
  int32_t status = hw->mbx.ops.read_posted(hw, msg, GAVRA_VF_RESET_REPLY_WORDS, kMailboxZero);
  if (status != GAVRA_SUCCESS) return status;
  // The reply word must equal reset plus ACK exactly, so any extra bit such as clear-to-send fails
  // the reset.
  if (msg[0] != (GAVRA_VF_MSG_RESET | GAVRA_VF_MSG_ACK)) return GAVRA_ERR_MAC_INIT;
  // Only the permanent address is filled; mac.addr is left for gavra_read_mac_addr_vf or the
  // caller.
  UnpackAddress(&msg[1], hw->mac.permanent_addr);
  return GAVRA_SUCCESS;
}

int32_t gavra_init_hw_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The current address is sent as entry 0, and the mailbox status is not passed on.
  gavra_rar_set_vf(hw, hw->mac.addr, 0);
  return GAVRA_SUCCESS;
}

int32_t gavra_rar_set_vf(gavra_hw *hw, uint8_t *addr, uint32_t index) {
  (void)index;
  GAVRA_TRACE_ENTRY();
  uint32_t msg[GAVRA_VF_MAC_ADDR_WORDS] = {GAVRA_VF_MSG_SET_MAC_ADDR, 0, 0};
  PackAddress(addr, &msg[1]);
  int32_t status = hw->mbx.ops.write_posted(hw, msg, GAVRA_VF_MAC_ADDR_WORDS, kMailboxZero);
  if (status == GAVRA_SUCCESS) status = hw->mbx.ops.read_posted(hw, msg, GAVRA_VF_MAC_ADDR_WORDS, kMailboxZero);
  // Clear-to-send is masked off so that a NACK reply still matches whether or not that bit was
  // set. The value returned is the mailbox status, not whether the PF took the address.
  msg[0] &= ~GAVRA_VF_MSG_CTS;
  // A PF that refuses the address leaves the VF on its permanent one.
  if (status == GAVRA_SUCCESS && msg[0] == (GAVRA_VF_MSG_SET_MAC_ADDR | GAVRA_VF_MSG_NACK)) gavra_read_mac_addr_vf(hw);
  return status;
}

int32_t gavra_read_mac_addr_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  std::memcpy(hw->mac.addr, hw->mac.permanent_addr, GAVRA_ETH_ADDR_LEN);
  return GAVRA_SUCCESS;
}

uint32_t gavra_hash_mc_addr_vf(gavra_hw *hw, uint8_t *mc_addr) {
  GAVRA_TRACE_ENTRY();
  // With 128 registers the mask is 128 * 32 - 1 = 4095. The loop stops at shift 4, since 4095 >> 4
  // = 255. Bytes 0x12 and 0x34 then give (0x12 >> 4) | (0x34 << 4) = 0x1 | 0x340 = 0x341.
  uint32_t hash_mask = uint32_t{hw->mac.multicast_table_size} * kHashBitsPerRegister - 1;
  unsigned shift = 0;
  while ((hash_mask >> shift) > kHashByteMax) ++shift;
  // Tables of more than 2048 registers would need a shift past the byte; none exists, but the
  // shift of byte 4 must stay defined.
  if (shift > kBitsPerByte) shift = kBitsPerByte;
  return hash_mask & ((uint32_t{mc_addr[4]} >> (kBitsPerByte - shift)) | (uint32_t{mc_addr[5]} << shift));
}

int32_t gavra_update_mc_addr_list_vf(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: MC Addr Count = %d\n", __func__, static_cast<int>(mc_addr_count));
  // Addresses past the cap are dropped without any error.
  uint32_t count = mc_addr_count < GAVRA_VF_MAX_MULTICAST ? mc_addr_count : GAVRA_VF_MAX_MULTICAST;
  uint32_t msg[GAVRA_VF_MBX_SIZE] = {};
  // The number of hashes travels in the info field of word 0. The words after it are zeroed so the
  // ORs below build on empty words.
  msg[0] = GAVRA_VF_MSG_SET_MULTICAST | count << GAVRA_VF_MSG_INFO_SHIFT;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t hash = gavra_hash_mc_addr_vf(hw, mc_addr_list + i * GAVRA_ETH_ADDR_LEN);
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Hash value = 0x%03X\n", __func__, static_cast<unsigned>(hash));
    // Two 16-bit entries per word after word 0, the lower half first.
    msg[1 + i / 2] |= (hash & GAVRA_VF_MC_HASH_MASK) << (16 * (i % 2));
  }
  // Only the mailbox status comes back; the PF's reply is not checked.
  return gavra_vf_post_request(hw, msg, GAVRA_VF_MBX_SIZE);
}

int32_t gavra_vf_set_vlan(gavra_hw *hw, uint16_t vid, bool set) {
  GAVRA_TRACE_ENTRY();
  // Word 1 carries the VLAN id. Without the add flag the message asks for removal.
  uint32_t msg[2] = {GAVRA_VF_MSG_SET_VLAN | (set ? GAVRA_VF_MSG_VLAN_ADD : 0u), vid};
  return gavra_vf_post_request(hw, msg, 2);
}

int32_t gavra_vf_set_max_frame(gavra_hw *hw, uint16_t max_size) {
  GAVRA_TRACE_ENTRY();
  uint32_t msg[2] = {GAVRA_VF_MSG_SET_LPE, max_size};
  return gavra_vf_post_request(hw, msg, 2);
}

int32_t gavra_vf_set_promisc(gavra_hw *hw, uint32_t mode) {
  GAVRA_TRACE_ENTRY();
  // Bit 0 of mode asks for unicast promiscuous mode and bit 1 for multicast; larger values are
  // refused before anything is sent.
  if (mode > GAVRA_VF_PROMISC_MODE_MAX) return GAVRA_ERR_MAC_INIT;
  uint32_t msg = GAVRA_VF_MSG_SET_PROMISC;
  if (mode & 1u) msg |= GAVRA_VF_PROMISC_UNICAST;
  if (mode & 2u) msg |= GAVRA_VF_PROMISC_MULTICAST;
  int32_t status = hw->mbx.ops.write_posted(hw, &msg, 1, kMailboxZero);
  if (status == GAVRA_SUCCESS) status = hw->mbx.ops.read_posted(hw, &msg, 1, kMailboxZero);
  // A reply without ACK counts as failure, even when the mailbox transfer itself succeeded.
  if (status == GAVRA_SUCCESS && !(msg & GAVRA_VF_MSG_ACK)) status = GAVRA_ERR_MAC_INIT;
  return status;
}

// The reply is read into a local buffer and thrown away, so callers see only whether the write and
// read went through.
int32_t gavra_vf_post_request(gavra_hw *hw, uint32_t *msg, uint16_t size) {
  GAVRA_TRACE_ENTRY();
  int32_t status = hw->mbx.ops.write_posted(hw, msg, size, kMailboxZero);
  if (status == GAVRA_SUCCESS) {
    uint32_t reply[GAVRA_VF_MBX_SIZE];
    status = hw->mbx.ops.read_posted(hw, reply, GAVRA_VF_MBX_SIZE, kMailboxZero);
  }
  return status;
}

int32_t gavra_check_for_link_vf(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_mac_info *mac = &hw->mac;
  // A reset seen on the mailbox, or a mailbox timeout of zero, marks the link for checking again.
  if (gavra_check_for_rst(hw, kMailboxZero) == GAVRA_SUCCESS || hw->mbx.timeout == 0) mac->link_check_pending = true;
  if (!mac->link_check_pending) return GAVRA_SUCCESS;
  // With no link bit, the call returns success and leaves the check pending for the next call.
  if (!(gavra_read_reg(hw, GAVRA_STATUS) & GAVRA_STATUS_LINK_UP)) return GAVRA_SUCCESS;
  uint32_t msg = 0;
  // A missing or failed read also leaves the check pending, so the next call tries again.
  if (hw->mbx.ops.read == nullptr || hw->mbx.ops.read(hw, &msg, 1, kMailboxZero) != GAVRA_SUCCESS) return GAVRA_SUCCESS;
  if (msg & GAVRA_VF_MSG_CTS) {
    // Clear to send from a PF the mailbox has given up on is no link.
    if (hw->mbx.timeout == 0) return GAVRA_ERR_MAC_INIT;
    mac->link_check_pending = false;
    return GAVRA_SUCCESS;
  }
  // A reply without clear-to-send fails only if it carries NACK; otherwise the check stays
  // pending.
  return (msg & GAVRA_VF_MSG_NACK) ? GAVRA_ERR_MAC_INIT : GAVRA_SUCCESS;
}
