/*
 * Maps a VF's own register offsets onto the PF's per-VF mirrors, and carries out the VF's MAC
 * operations. The VF handles its own interrupts and queue enables through its registers;
 * everything else travels to the PF as mailbox messages. exchange writes a request and reads the
 * reply back into the same buffer, and reply_word drops the clear-to-send bit before each
 * comparison. xarn_reset_hw_vf must run before the other calls that use the MAC address, because
 * it fills permanent_addr and mc_filter_type from the PF's reset reply, and init and get_mac_addr
 * only copy that field.
 */
#include "controller/xarn/xarn_vf.h"

#include <cstring>

#include "controller/xarn/xarn_mbx.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_rx_filters.h"

namespace {

// Per-queue register blocks are 64 bytes apart and each VF owns four consecutive queues. Queue
// numbers from 64 upward live in a second Rx block.
constexpr uint32_t kQueueStride = 64, kQueuesPerVf = 4, kLowQueues = 64;
constexpr uint32_t kRxQueueBlock = 0x01000, kRxQueueBlockHigh = 0x0C000, kTxQueueBlock = 0x02000,
                   kPfTxQueueBlock = 0x06000;
// Offsets inside one 64-byte queue block that the VF may reach; other offsets in the queue range
// are not translated.
constexpr uint32_t kRxQueueRegisters[] = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x28};
constexpr uint32_t kTxQueueRegisters[] = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x18, 0x28, 0x38, 0x3C};
constexpr uint32_t kMailboxWords = 16;

// A VF register whose mirror is one word per VF at base + stride x VF.
struct MirrorRow {
  // Offset as the VF sees it.
  uint32_t vf_reg;
  // Start of the PF's mirror array. A zero here ends the table.
  uint32_t pf_base;
  // Bytes between the mirrors of consecutive VFs. A stride of 0 sends every VF to the same PF
  // register.
  uint32_t stride;
};
// Searched in order, so a row wins over the mailbox and queue rules below. The all-zero row is the
// end marker.
constexpr MirrorRow kMirrors[] = {
    {0x00000, 0x00300, 4},  {0x00010, 0x042A4, 0},  {0x00100, 0x00B00, 4},  {0x00104, 0x00C00, 4},
    {0x00108, 0x00D00, 4},  {0x0010C, 0x00E00, 4},  {0x00110, 0x00F00, 4},  {0x00114, 0x04D00, 4},
    {0x00140, 0x04E00, 4},  {0x002FC, 0x04C00, 4},  {0x00300, 0x0EA00, 4},  {0x0101C, 0x0101C, 64},
    {0x01020, 0x01020, 64}, {0x01024, 0x0D020, 64}, {0x01034, 0x0D01C, 64}, {0x0201C, 0x08300, 4},
    {0x02020, 0x08400, 8},  {0x02024, 0x08404, 8},  {0, 0, 0},
};

// Linear scan of a small fixed table; returns false for any value not listed.
template <size_t N>
bool is_one_of(uint32_t value, const uint32_t (&set)[N]) {
  for (uint32_t member : set)
    if (member == value) return true;
  return false;
}

// Word 0 of a reply with the clear-to-send bit taken away, as every comparison wants it.
uint32_t reply_word(const uint32_t *msg) { return msg[0] & ~XARN_VT_MSGTYPE_CTS; }

// The reply overwrites msg from word 0, so callers read the answer in the buffer they sent. With
// in_words 0 only the write happens. A missing write or read op yields XARN_ERR_MBX and no
// traffic.
int32_t exchange(xarn_hw *hw, uint32_t *msg, uint16_t out_words, uint16_t in_words) {
  int32_t ret_val = hw->mbx.ops.write_posted ? hw->mbx.ops.write_posted(hw, msg, out_words, 0) : XARN_ERR_MBX;
  if (ret_val == XARN_SUCCESS && in_words != 0)
    ret_val = hw->mbx.ops.read_posted ? hw->mbx.ops.read_posted(hw, msg, in_words, 0) : XARN_ERR_MBX;
  return ret_val;
}

// Places the six address bytes at byte 4, so they fill word 1 and the low half of word 2 in memory
// order.
void put_address(uint32_t *msg, const uint8_t *addr) {
  std::memcpy(reinterpret_cast<uint8_t *>(msg) + 4, addr, XARN_ETH_ADDR_LEN);
}

}  // namespace

// Example: VF 3 reading 0x00100 gets 0x00B00 + 4 x 3 = 0x00B0C. Rx offset 0x01068 for VF 2 has
// in_queue 0x28 and queue 4 x 2 + 1 = 9, giving 0x01000 + 64 x 9 + 0x28 = 0x01268. For VF 16 the
// queue is 65, so it lands in the high block at 0x0C000 + 0x1040 + 0x28 = 0x0D068.
uint32_t xarn_vf_register_to_pf_offset(uint32_t reg, uint32_t vf_index) {
  for (const MirrorRow *row = kMirrors; row->pf_base != 0; ++row)
    if (row->vf_reg == reg) return row->pf_base + row->stride * vf_index;
  // The mailbox memory is 16 words, 64 bytes, and keeps its byte offset inside the PF's per-VF
  // mailbox.
  if (reg >= XARN_VFMBMEM && reg < XARN_VFMBMEM + 4 * kMailboxWords)
    return XARN_PFMBMEM(vf_index) + (reg - XARN_VFMBMEM);
  // The block bases are multiples of 64, so this remainder is the offset inside the queue block.
  const uint32_t in_queue = reg % kQueueStride;
  if (reg >= kRxQueueBlock && reg < kRxQueueBlock + kQueuesPerVf * kQueueStride && is_one_of(in_queue, kRxQueueRegisters)) {
    const uint32_t queue = kQueuesPerVf * vf_index + (reg - kRxQueueBlock) / kQueueStride;
    // The high block is addressed with the full queue number, not with queue minus 64.
    return (queue < kLowQueues ? kRxQueueBlock : kRxQueueBlockHigh) + kQueueStride * queue + in_queue;
  }
  if (reg >= kTxQueueBlock && reg < kTxQueueBlock + kQueuesPerVf * kQueueStride && is_one_of(in_queue, kTxQueueRegisters)) {
    const uint32_t queue = kQueuesPerVf * vf_index + (reg - kTxQueueBlock) / kQueueStride;
    return kPfTxQueueBlock + kQueueStride * queue + in_queue;
  }
  // Offsets matched by no rule pass through unchanged.
  return reg;
}

// Entries set to nullptr leave those operations absent for a VF. The VF works one Tx and one Rx
// queue, and only the mailbox init_params op is installed here.
int32_t xarn_init_ops_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_mac_ops &mac = hw->mac.ops;
  mac.init_hw = xarn_init_hw_vf;
  mac.reset_hw = xarn_reset_hw_vf;
  mac.start_hw = xarn_start_hw_vf;
  mac.clear_hw_cntrs = nullptr;
  mac.get_media_type = nullptr;
  mac.get_mac_addr = xarn_get_mac_addr_vf;
  mac.stop_adapter = xarn_stop_adapter_vf;
  mac.get_bus_info = nullptr;
  mac.setup_link = xarn_setup_mac_link_vf;
  mac.check_link = xarn_check_mac_link_vf;
  mac.get_link_capabilities = nullptr;
  mac.set_rar = xarn_set_rar_vf;
  mac.set_uc_addr = xarn_set_uc_addr_vf;
  mac.init_rx_addrs = nullptr;
  mac.update_mc_addr_list = xarn_update_mc_addr_list_vf;
  mac.enable_mc = nullptr;
  mac.disable_mc = nullptr;
  mac.clear_vfta = nullptr;
  mac.set_vfta = xarn_set_vfta_vf;
  // These limits bound the queue loops in xarn_stop_adapter_vf.
  hw->mac.max_tx_queues = 1;
  hw->mac.max_rx_queues = 1;
  hw->mac.limited_platform = true;
  hw->mbx.ops.init_params = xarn_init_mbx_params_vf;
  return XARN_SUCCESS;
}

// Only clears the stopped flag; no register is touched.
int32_t xarn_start_hw_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  hw->adapter_stopped = false;
  return XARN_SUCCESS;
}

// Both calls go through the ops table. The start status is returned and the address copy's result
// is dropped.
int32_t xarn_init_hw_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  int32_t status = hw->mac.ops.start_hw(hw);
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.current_addr);
  return status;
}

// Copies whatever xarn_reset_hw_vf last stored; before any reset that is the record's existing
// contents.
int32_t xarn_get_mac_addr_vf(xarn_hw *hw, uint8_t *mac_addr) {
  XARN_TRACE_ENTRY();
  std::memcpy(mac_addr, hw->mac.permanent_addr, XARN_ETH_ADDR_LEN);
  return XARN_SUCCESS;
}

// Stops the queues, resets the function (unless the platform is limited, as set by
// xarn_init_ops_vf), waits for the reset, then asks the PF for the permanent address.
int32_t xarn_reset_hw_vf(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  (void)hw->mac.ops.stop_adapter(hw);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Issuing a function level reset to MAC\n", __func__);
  if (!hw->mac.limited_platform) {
    // The VF's own control register; its register path takes it to the mirror of its number.
    xarn_write_reg(hw, XARN_VFCTRL, xarn_read_reg(hw, XARN_VFCTRL) | XARN_VFCTRL_RST);
    xarn_write_flush(hw);
  }
  // A fixed settle time, before the reset state is polled.
  AdlOsDelayMilliseconds(XARN_VF_RESET_SETTLE_MS);

  uint32_t waits = 0;
  // The loop goes on while check_for_rst still succeeds. At most 200 polls of 5 us each, so about
  // 1 ms.
  while (hw->mbx.ops.check_for_rst(hw, 0) == XARN_SUCCESS && waits < XARN_VF_RESET_POLL_WAITS) {
    AdlOsDelayMicroseconds(XARN_VF_RESET_POLL_US);
    waits++;
  }
  // Reaching the cap means the reset never cleared.
  if (waits == XARN_VF_RESET_POLL_WAITS) return XARN_ERR_RESET_FAILED;

  // Raised before the first mailbox exchange, so the posted write and read below can wait for the
  // PF.
  hw->mbx.timeout = XARN_VF_INIT_TIMEOUT;
  // Word 0 is the reset request and the rest starts at zero. The PF's reply overwrites the whole
  // buffer.
  uint32_t msgbuf[XARN_VF_PERMADDR_MSG_LEN] = {XARN_VF_RESET};
  (void)(hw->mbx.ops.write_posted ? hw->mbx.ops.write_posted(hw, msgbuf, 1, 0) : XARN_ERR_MBX);
  AdlOsDelayMilliseconds(XARN_VF_RESET_REPLY_MS);
  // Read the full permanent-address message length, not the single word that was sent.
  int32_t ret_val = hw->mbx.ops.read_posted ? hw->mbx.ops.read_posted(hw, msgbuf, XARN_VF_PERMADDR_MSG_LEN, 0)
                                            : XARN_ERR_MBX;
  if (ret_val != XARN_SUCCESS) return ret_val;
  const uint32_t word0 = reply_word(msgbuf);
  // ACK and NACK are both accepted. A NACK still carries an address in its reply, and only other
  // message types fail.
  if (word0 != (XARN_VF_RESET | XARN_VT_MSGTYPE_ACK) && word0 != (XARN_VF_RESET | XARN_VT_MSGTYPE_NACK))
    return XARN_ERR_INVALID_MAC_ADDR;
  // The address sits at byte 4, the same place put_address writes it.
  std::memcpy(hw->mac.permanent_addr, reinterpret_cast<uint8_t *>(msgbuf) + 4, XARN_ETH_ADDR_LEN);
  hw->mac.mc_filter_type = msgbuf[XARN_VF_MC_TYPE_WORD];
  return XARN_SUCCESS;
}

// The offsets are the VF's own: its register path takes each to the mirror of its number.
int32_t xarn_stop_adapter_vf(xarn_hw *hw) {
  // Sets the flag before the hardware is touched, so the state reads as stopped while the queues
  // wind down.
  XARN_TRACE_ENTRY();
  hw->adapter_stopped = true;
  // Masks every interrupt cause covered by XARN_VFEIMC_ALL; the cause register is then read and
  // its value discarded.
  xarn_write_reg(hw, XARN_VFEIMC, XARN_VFEIMC_ALL);
  (void)xarn_read_reg(hw, XARN_VFEICR);
  // Tx queues get a software flush written over their control word. The Rx queues below keep their
  // other bits and lose only the enable.
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; i++) xarn_write_reg(hw, XARN_VFTXDCTL(i), XARN_VFTXDCTL_SWFLSH);
  for (uint32_t i = 0; i < hw->mac.max_rx_queues; i++) {
    uint32_t reg_val = xarn_read_reg(hw, XARN_VFRXDCTL(i));
    xarn_write_reg(hw, XARN_VFRXDCTL(i), reg_val & ~XARN_VFRXDCTL_ENABLE);
  }
  // The flush makes the writes reach the device before the settle delay starts.
  xarn_write_flush(hw);
  AdlOsDelayMilliseconds(XARN_VF_STOP_SETTLE_MS);
  return XARN_SUCCESS;
}

// Link setup belongs to the PF, so all arguments are ignored and the call always succeeds.
int32_t xarn_setup_mac_link_vf(xarn_hw *hw, uint32_t speed, bool autoneg_wait_to_complete) {
  XARN_TRACE_ENTRY();
  (void)hw;
  (void)speed;
  (void)autoneg_wait_to_complete;
  return XARN_SUCCESS;
}

// The link is read again only while it is marked stale, which happens after a reset notice or when
// the mailbox timeout is 0. Otherwise the last answer stands.
int32_t xarn_check_mac_link_vf(xarn_hw *hw, uint32_t *speed, bool *link_up, bool autoneg_wait_to_complete) {
  XARN_TRACE_ENTRY();
  (void)autoneg_wait_to_complete;
  int32_t ret_val = XARN_SUCCESS;
  if (hw->mbx.ops.check_for_rst(hw, 0) == XARN_SUCCESS || hw->mbx.timeout == 0) hw->mac.vf_link_stale = true;
  if (hw->mac.vf_link_stale) {
    // The speed is written only for field values 1 to 3; any other value leaves *speed as the
    // caller had it.
    const uint32_t links = xarn_read_reg(hw, XARN_VFLINKS);
    if (links & XARN_VFLINKS_UP) {
      switch ((links & XARN_VFLINKS_SPEED_MASK) >> XARN_VFLINKS_SPEED_SHIFT) {
        case 1: *speed = XARN_LINK_SPEED_100_FULL; break;
        case 2: *speed = XARN_LINK_SPEED_1GB_FULL; break;
        case 3: *speed = XARN_LINK_SPEED_10GB_FULL; break;
        default: break;
      }
      // One mailbox word decides the result. Without the clear-to-send bit a NACK gives -1 and the
      // link stays stale.
      uint32_t in_msg = 0;
      if (hw->mbx.ops.read(hw, &in_msg, 1, 0) == XARN_SUCCESS) {
        if (!(in_msg & XARN_VT_MSGTYPE_CTS)) {
          if (in_msg & XARN_VT_MSGTYPE_NACK) ret_val = -1;
        } else if (hw->mbx.timeout == 0) {
          ret_val = -1;
        } else {
          hw->mac.vf_link_stale = false;
        }
      }
    }
  }
  *link_up = !hw->mac.vf_link_stale;
  // When the link-up bit is clear the read is skipped, the link stays stale and *link_up is false
  // with status success.
  return ret_val;
}

// index, vmdq and enable_addr are ignored because the VF has one address, which the PF sets.
int32_t xarn_set_rar_vf(xarn_hw *hw, uint32_t index, uint8_t *addr, uint32_t vmdq, uint32_t enable_addr) {
  XARN_TRACE_ENTRY();
  (void)index;
  (void)vmdq;
  (void)enable_addr;
  uint32_t msgbuf[3] = {XARN_VF_SET_MAC_ADDR, 0, 0};
  put_address(msgbuf, addr);
  int32_t ret_val = exchange(hw, msgbuf, 3, 3);
  // On a NACK the current address goes back to the permanent one. The mailbox status is returned,
  // so a NACK still reports success.
  if (ret_val == XARN_SUCCESS && reply_word(msgbuf) == (XARN_VF_SET_MAC_ADDR | XARN_VT_MSGTYPE_NACK))
    std::memcpy(hw->mac.current_addr, hw->mac.permanent_addr, XARN_ETH_ADDR_LEN);
  return ret_val;
}

int32_t xarn_set_uc_addr_vf(xarn_hw *hw, uint32_t index, uint8_t *addr) {
  XARN_TRACE_ENTRY();
  // The slot index rides in the message's info field.
  uint32_t msgbuf[3] = {XARN_VF_SET_MACVLAN | index << XARN_VT_MSGINFO_SHIFT, 0, 0};
  // A null address sends the zeroed bytes, which leaves the address fields empty.
  if (addr != nullptr) put_address(msgbuf, addr);
  int32_t ret_val = exchange(hw, msgbuf, 3, 3);
  // Unlike xarn_set_rar_vf, a NACK here becomes XARN_ERR_PF_NACK.
  if (ret_val == XARN_SUCCESS && reply_word(msgbuf) == (XARN_VF_SET_MACVLAN | XARN_VT_MSGTYPE_NACK))
    return XARN_ERR_PF_NACK;
  return ret_val;
}

int32_t xarn_update_mc_addr_list_vf(xarn_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count,
                                    xarn_mc_addr_itr next, bool clear) {
  XARN_TRACE_ENTRY();
  (void)clear;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: MC Addr Count = %d\n", __func__, (int)mc_addr_count);
  // The count is capped at XARN_MAX_MULTICAST_ADDRESSES_VF. Extra addresses are neither hashed nor
  // sent, and the capped count goes in the info field.
  const uint32_t cnt =
      mc_addr_count > XARN_MAX_MULTICAST_ADDRESSES_VF ? XARN_MAX_MULTICAST_ADDRESSES_VF : mc_addr_count;
  uint32_t msgbuf[XARN_VFMAILBOX_SIZE] = {XARN_VF_SET_MULTICAST | cnt << XARN_VT_MSGINFO_SHIFT};
  // Hash vectors are packed as 16-bit values from word 1 onward, two per word.
  uint16_t *vector_list = reinterpret_cast<uint16_t *>(&msgbuf[1]);
  uint8_t *cursor = mc_addr_list;
  for (uint32_t i = 0; i < cnt; i++) {
    uint32_t vmdq = 0;
    // next advances cursor through the caller's list and reports a pool that is ignored. Each
    // address becomes its table vector.
    uint32_t vector = xarn_mta_vector(hw, next(hw, &cursor, &vmdq));
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Hash value = 0x%03X\n", __func__, vector);
    vector_list[i] = static_cast<uint16_t>(vector);
  }
  // The whole mailbox is written and no reply is read.
  return hw->mbx.ops.write_posted ? hw->mbx.ops.write_posted(hw, msgbuf, XARN_VFMAILBOX_SIZE, 0) : XARN_ERR_MBX;
}

int32_t xarn_set_vfta_vf(xarn_hw *hw, uint32_t vlan, uint32_t vind, bool vlan_on) {
  XARN_TRACE_ENTRY();
  (void)vind;
  // The on/off choice rides in the info field and the VLAN id fills word 1; vind is ignored.
  uint32_t msgbuf[2] = {XARN_VF_SET_VLAN | (vlan_on ? 1u : 0u) << XARN_VT_MSGINFO_SHIFT, vlan};
  // One reply word is read back into msgbuf[0].
  int32_t ret_val = exchange(hw, msgbuf, 2, 1);
  if (ret_val == XARN_SUCCESS && (msgbuf[0] & XARN_VT_MSGTYPE_ACK)) return XARN_SUCCESS;
  // Without an ACK, the mailbox status is OR-ed with the reply's NACK bit.
  return ret_val | static_cast<int32_t>(msgbuf[0] & XARN_VT_MSGTYPE_NACK);
}

// The reply goes into a local buffer of the same length as the request; only the status of the
// write and read is returned.
int32_t xarn_write_msg_read_reply_vf(xarn_hw *hw, uint32_t *msg, uint16_t size) {
  XARN_TRACE_ENTRY();
  uint32_t retmsg[XARN_VFMAILBOX_SIZE] = {};
  int32_t ret_val = hw->mbx.ops.write_posted ? hw->mbx.ops.write_posted(hw, msg, size, 0) : XARN_ERR_MBX;
  if (ret_val == XARN_SUCCESS)
    ret_val = hw->mbx.ops.read_posted ? hw->mbx.ops.read_posted(hw, retmsg, size, 0) : XARN_ERR_MBX;
  return ret_val;
}

int32_t xarn_set_max_frame_size_vf(xarn_hw *hw, uint16_t max_size) {
  XARN_TRACE_ENTRY();
  // Word 1 carries the maximum frame size; the PF's reply content is not examined.
  uint32_t msgbuf[2] = {XARN_VF_SET_LPE, max_size};
  return xarn_write_msg_read_reply_vf(hw, msgbuf, 2);
}

int32_t xarn_negotiate_api_version_vf(xarn_hw *hw, uint32_t api) {
  XARN_TRACE_ENTRY();
  // Word 1 carries the requested version; word 2 is zero.
  uint32_t msg[3] = {XARN_VF_API_NEGOTIATE, api, 0};
  int32_t err = exchange(hw, msg, 3, 3);
  if (err != XARN_SUCCESS) return err;
  // Anything but an ACK of this request fails, and api_version keeps its earlier value.
  if (reply_word(msg) != (XARN_VF_API_NEGOTIATE | XARN_VT_MSGTYPE_ACK)) return XARN_ERR_INVALID_ARGUMENT;
  hw->api_version = api;
  return XARN_SUCCESS;
}

// Fixed answers that read nothing from the record.
uint32_t xarn_answer_eight_vf(xarn_hw *) { return 8; }
uint32_t xarn_answer_eight_again_vf(xarn_hw *) { return 8; }
uint32_t xarn_answer_zero_vf(xarn_hw *) { return 0; }
