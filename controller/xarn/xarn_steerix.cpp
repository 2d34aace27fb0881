/*
 * Drives the flow-steering table of the second-generation controller: its hash keys and control
 * word, table re-initialisation, signature filters and masked perfect filters. xarn_strx_input is
 * read as consecutive 32-bit words, and both hash functions mix word 0 with the XOR of the
 * remaining words. Each filter is added by writing its fields and the HASH register, then a
 * command word. A perfect filter needs, in order, the field masks, the bucket hash of the masked
 * input, and the field writes. xarn_strx_add_perfect_filter_xvbe performs that sequence.
 */
#include "controller/xarn/xarn_steerix.h"

#include <cstring>

#include "controller/xarn/xarn_osdep.h"

namespace {

// Key bits set in both keys are summed once into common and then folded into both bucket and
// signature.
constexpr uint32_t kCommonKey = XARN_STRX_BUCKET_KEY & XARN_STRX_SIGNATURE_KEY;
constexpr uint32_t kHashBits = 16;
// Bucket and signature each keep 15 bits: bucket in the low half, signature in the high half.
constexpr uint32_t kBucketBits15 = 0x7FFFu, kSignatureBits15 = 0x7FFF0000u;
constexpr uint8_t kPoolBits = 0x7F, kFlowTypeMaskBits = 0x3;
// kVlanMaskBits is the union of the 12 id bits and the 3 priority bits, so bit 12 never takes part
// in a VLAN mask.
constexpr uint16_t kVlanMaskBits = 0xEFFF, kVlanIdOnly = 0x0FFF, kVlanPriorityOnly = 0xE000, kFlexAll = 0xFFFF;
constexpr uint32_t kFlowTypeShift = 8, kFlowTypeByte = 0xFF;

uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t ByteSwap16(uint16_t v) { return __builtin_bswap16(v); }
// Swaps the 16-bit halves: 0x12345678 becomes 0x56781234.
uint32_t Rotate(uint32_t v) { return v >> 16 | v << 16; }

// Bit i moves to bit 15 - i: 0x0001 becomes 0x8000.
uint16_t Reverse16(uint16_t v) {
  uint16_t r = 0;
  for (uint32_t i = 0; i < 16; i++) r = static_cast<uint16_t>(r | ((v >> i) & 1u) << (15 - i));
  return r;
}

// Flow types 0 and 4 are refused for signature filters, though perfect filters take them.
bool SignatureFlowType(uint32_t flow_type) {
  switch (flow_type) {
    case 1: case 2: case 3: case 5: case 6: case 7: return true;
    default: return false;
  }
}

// The command that adds a filter: the add bits, the flow type and the queue.
uint32_t AddCommand(uint32_t flow_type, uint32_t queue) {
  return XARN_STRX_CMD_ADD_BASE | flow_type << XARN_STRX_CMD_FLOW_SHIFT | queue << XARN_STRX_CMD_QUEUE_SHIFT;
}

// Waits until the hardware has taken the control word (the initialisation-done bit).
bool WaitInitDone(xarn_hw *hw) {
  // Gives up after XARN_STRX_INIT_POLLS reads, sleeping between them.
  for (uint32_t i = 0; i < XARN_STRX_INIT_POLLS; i++) {
    if (xarn_read_reg(hw, XARN_STRX_CONTROL) & XARN_STRX_CONTROL_INIT_DONE) return true;
    AdlOsDelayMilliseconds(XARN_STRX_INIT_POLL_MS);
  }
  return false;
}

}  // namespace

// Copies word n out byte-wise in host order, so the struct needs no particular alignment; n must
// be below XARN_STRX_INPUT_WORDS.
uint32_t xarn_strx_input_word(const xarn_strx_input *input, uint32_t n) {
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t *>(input) + 4 * n, sizeof(word));
  return word;
}

uint32_t xarn_strx_common_word(const xarn_strx_input *input) {
  uint32_t common = 0;
  // Word 0 is left out because both hashes mix it in separately as the input word.
  for (uint32_t n = 1; n < XARN_STRX_INPUT_WORDS; n++) common ^= xarn_strx_input_word(input, n);
  return common;
}

// Both words are byte-swapped, then each of the 16 key bit positions adds a shifted copy of l (key
// bit n) or h (key bit n + 16). The signature result occupies the high half and the bucket the low
// half, so one HASH write carries both.
uint32_t xarn_strx_compute_signature_hash_xvbe(uint32_t input_word, uint32_t common_word) {
  const uint32_t s = ByteSwap32(input_word);
  uint32_t h = ByteSwap32(common_word);
  uint32_t l = Rotate(h);
  h ^= s ^ (s >> 16);
  uint32_t common = 0, bucket = 0, signature = 0;
  for (uint32_t n = 0; n < kHashBits; n++) {
    // The low half's words take the input word in once the first bit is done.
    if (n == 1) l ^= s ^ (s << 16);
    const uint32_t low = 1u << n, high = 1u << (n + kHashBits);
    // A bit in both keys goes to common only; signature terms are shifted left so they land in the
    // high half.
    if (kCommonKey & low) common ^= l >> n;
    else if (XARN_STRX_BUCKET_KEY & low) bucket ^= l >> n;
    else if (XARN_STRX_SIGNATURE_KEY & low) signature ^= l << (kHashBits - n);
    if (kCommonKey & high) common ^= h >> n;
    else if (XARN_STRX_BUCKET_KEY & high) bucket ^= h >> n;
    else if (XARN_STRX_SIGNATURE_KEY & high) signature ^= h << (kHashBits - n);
  }
  bucket = (bucket ^ common) & kBucketBits15;
  signature = (signature ^ (common << kHashBits)) & kSignatureBits15;
  // The halves do not overlap after masking, so XOR simply joins them.
  return signature ^ bucket;
}

// The input is masked in place, so the caller's fields change; then only the bucket half of the
// signature hash is computed.
void xarn_strx_masked_bucket_hash_xvbe(xarn_strx_input *input, const xarn_strx_input *mask) {
  uint8_t *bytes = reinterpret_cast<uint8_t *>(input);
  for (uint32_t n = 0; n < XARN_STRX_INPUT_WORDS; n++) {
    const uint32_t word = xarn_strx_input_word(input, n) & xarn_strx_input_word(mask, n);
    std::memcpy(bytes + 4 * n, &word, sizeof(word));
  }
  const uint32_t s = ByteSwap32(xarn_strx_input_word(input, 0));
  uint32_t h = ByteSwap32(xarn_strx_common_word(input));
  uint32_t l = Rotate(h);
  h ^= s ^ (s >> 16);
  uint32_t bucket = 0;
  for (uint32_t n = 0; n < kHashBits; n++) {
    if (n == 1) l ^= s ^ (s << 16);
    // Testing the bucket key alone also picks up the shared bits, matching the bucket half in
    // xarn_strx_compute_signature_hash_xvbe.
    if (XARN_STRX_BUCKET_KEY & (1u << n)) bucket ^= l >> n;
    if (XARN_STRX_BUCKET_KEY & (1u << (n + kHashBits))) bucket ^= h >> n;
  }
  input->bucket_hash = static_cast<uint16_t>(bucket & XARN_STRX_BUCKET_BITS);
}

int32_t xarn_reinit_strx_tables_xvbe(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Taken with init-done cleared, so writing it back restarts initialisation and the later poll
  // sees the bit set afresh.
  const uint32_t control = xarn_read_reg(hw, XARN_STRX_CONTROL) & ~XARN_STRX_CONTROL_INIT_DONE;
  uint32_t i = 0;
  // A command still pending would be lost by the clear, so the reset aborts if the command field
  // does not go idle.
  for (; i < XARN_STRX_COMMAND_POLLS; i++) {
    if ((xarn_read_reg(hw, XARN_STRX_COMMAND) & XARN_STRX_CMD_MASK) == 0) break;
    AdlOsDelayMicroseconds(XARN_STRX_COMMAND_POLL_US);
  }
  if (i == XARN_STRX_COMMAND_POLLS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE,
                  "%s: Steerix previous command isn't complete, aborting table re-initialization.\n", __func__);
    return XARN_ERR_STEERIX_REINIT_FAILED;
  }
  xarn_write_reg(hw, XARN_STRX_TABLE_WORD, 0);
  xarn_write_flush(hw);
  // Read-modify-write keeps the other command bits; the flushes keep set, clear and the following
  // writes in order.
  xarn_write_reg(hw, XARN_STRX_COMMAND, xarn_read_reg(hw, XARN_STRX_COMMAND) | XARN_STRX_CMD_CLEAR_TABLE);
  xarn_write_flush(hw);
  xarn_write_reg(hw, XARN_STRX_COMMAND, xarn_read_reg(hw, XARN_STRX_COMMAND) & ~XARN_STRX_CMD_CLEAR_TABLE);
  xarn_write_flush(hw);
  xarn_write_reg(hw, XARN_STRX_HASH, 0);
  xarn_write_flush(hw);
  xarn_write_reg(hw, XARN_STRX_CONTROL, control);
  xarn_write_flush(hw);
  if (!WaitInitDone(hw)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Steerix Signature poll time exceeded!\n", __func__);
    return XARN_ERR_STEERIX_REINIT_FAILED;
  }
  // The statistics words restart from the cleared table: reading them clears what they held.
  constexpr uint32_t kCounts[] = {XARN_STRX_COUNT_SECOND, XARN_STRX_COUNT_THIRD, XARN_STRX_COUNT_FOURTH,
                                  XARN_STRX_COUNT_FIFTH, XARN_STRX_COUNT_FIRST};
  // Reading the statistics words clears them; the values are discarded.
  for (uint32_t reg : kCounts) (void)xarn_read_reg(hw, reg);
  return XARN_SUCCESS;
}

// The keys must be in place before the control write starts initialisation; a timeout is only
// printed, since the function returns nothing.
void xarn_strx_enable_xvbe(xarn_hw *hw, uint32_t control) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_STRX_BUCKET_KEY_REG, XARN_STRX_BUCKET_KEY);
  xarn_write_reg(hw, XARN_STRX_SIGNATURE_KEY_REG, XARN_STRX_SIGNATURE_KEY);
  xarn_write_reg(hw, XARN_STRX_CONTROL, control);
  xarn_write_flush(hw);
  if (!WaitInitDone(hw)) AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Steerix poll time exceeded!\n", __func__);
}

int32_t xarn_init_strx_signature_xvbe(xarn_hw *hw, uint32_t allocation) {
  XARN_TRACE_ENTRY();
  if (hw->mac.ops.set_packet_buffer_split != nullptr)
    hw->mac.ops.set_packet_buffer_split(hw, 0, XARN_STRX_HEADROOM_BASE << allocation, 0);
  xarn_write_reg(hw, XARN_STRX_FIELD_MASK, XARN_STRX_SIGNATURE_FIELD_MASK);
  xarn_strx_enable_xvbe(hw, allocation | XARN_STRX_SIGNATURE_CONTROL);
  return XARN_SUCCESS;
}

int32_t xarn_init_strx_perfect_xvbe(xarn_hw *hw, uint32_t allocation) {
  XARN_TRACE_ENTRY();
  if (hw->mac.ops.set_packet_buffer_split != nullptr)
    hw->mac.ops.set_packet_buffer_split(hw, 0, XARN_STRX_HEADROOM_BASE << allocation, 0);
  // No field mask is written: in perfect mode each filter sets it through
  // xarn_strx_set_input_mask_xvbe.
  xarn_strx_enable_xvbe(hw, allocation | XARN_STRX_PERFECT_CONTROL);
  return XARN_SUCCESS;
}

int32_t xarn_strx_add_signature_filter_xvbe(xarn_hw *hw, uint32_t input_word, uint32_t common_word, uint8_t queue) {
  XARN_TRACE_ENTRY();
  // The flow type sits in bits 8 to 15 of the input word.
  const uint32_t flow_type = (input_word >> kFlowTypeShift) & kFlowTypeByte;
  if (!SignatureFlowType(flow_type)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on flow type input\n", __func__);
    return XARN_ERR_CONFIG;
  }
  // The signature covers the flow type alone of the first word: pool and VLAN play no part.
  const uint32_t hash = xarn_strx_compute_signature_hash_xvbe(flow_type << kFlowTypeShift, common_word);
  // The hash goes in before the command, which consumes the HASH register when the add runs.
  xarn_write_reg(hw, XARN_STRX_HASH, hash);
  xarn_write_reg(hw, XARN_STRX_COMMAND, AddCommand(flow_type, queue));
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Tx Queue=%x hash=%x\n", __func__, (unsigned)queue, (unsigned)hash);
  return XARN_SUCCESS;
}

uint32_t xarn_strx_mask_ports(const xarn_strx_input *mask) {
  // Each port mask is byte-swapped and then bit-reversed; the second port fills the upper half.
  const uint16_t first = Reverse16(ByteSwap16(mask->first_port));
  const uint16_t second = Reverse16(ByteSwap16(mask->second_port));
  return uint32_t{second} << 16 | first;
}

// Every field must be fully ignored or fully matched; a zero mask field sets its XARN_STRX_FM bit.
// All rejections return before any register is written.
int32_t xarn_strx_set_input_mask_xvbe(xarn_hw *hw, const xarn_strx_input *mask) {
  XARN_TRACE_ENTRY();
  uint32_t fields = XARN_STRX_FM_BASE;
  // A nonzero bucket hash in the mask is only warned about, not refused.
  if (mask->bucket_hash != 0)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  bucket hash should always be 0 in mask\n", __func__);
  switch (mask->pool & kPoolBits) {
    case 0: fields |= XARN_STRX_FM_POOL; break;
    case kPoolBits: break;
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on vm pool mask\n", __func__);
      return XARN_ERR_CONFIG;
  }
  // Ignoring the flow type also ignores the ports, so the port masks must then be zero.
  switch (mask->flow_type & kFlowTypeMaskBits) {
    case 0:
      fields |= XARN_STRX_FM_L4;
      if (mask->first_port != 0 || mask->second_port != 0) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on src/dst port mask\n", __func__);
        return XARN_ERR_CONFIG;
      }
      break;
    case kFlowTypeMaskBits: break;
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on flow type mask\n", __func__);
      return XARN_ERR_CONFIG;
  }
  // After the byte swap: 0 adds the whole-VLAN bit, id-only adds the priority bit, priority-only
  // adds the id bit, both add nothing.
  switch (ByteSwap16(mask->vlan) & kVlanMaskBits) {
    case 0: fields |= XARN_STRX_FM_VLAN; break;
    case kVlanIdOnly: fields |= XARN_STRX_FM_VLAN_PRIORITY; break;
    case kVlanPriorityOnly: fields |= XARN_STRX_FM_VLAN_ID; break;
    case kVlanMaskBits: break;
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on VLAN mask\n", __func__);
      return XARN_ERR_CONFIG;
  }
  switch (mask->flex) {
    case 0: fields |= XARN_STRX_FM_FLEX; break;
    case kFlexAll: break;
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on flexible byte mask\n", __func__);
      return XARN_ERR_CONFIG;
  }
  xarn_write_reg(hw, XARN_STRX_FIELD_MASK, fields);
  // The hardware takes the masks inverted: a set bit leaves that bit out of the match.
  const uint32_t ports = ~xarn_strx_mask_ports(mask);
  // One inverted port mask serves both port-mask registers.
  xarn_write_reg(hw, XARN_STRX_PORT_MASK, ports);
  xarn_write_reg(hw, XARN_STRX_PORT_MASK2, ports);
  xarn_write_reg(hw, XARN_STRX_FIRST_ADDRESS_MASK, ~xarn_strx_input_word(mask, XARN_STRX_FIRST_ADDRESS_WORD));
  xarn_write_reg(hw, XARN_STRX_SECOND_ADDRESS_MASK, ~xarn_strx_input_word(mask, XARN_STRX_SECOND_ADDRESS_WORD));
  return XARN_SUCCESS;
}

int32_t xarn_strx_write_perfect_filter_xvbe(xarn_hw *hw, const xarn_strx_input *input, uint16_t soft_id, uint8_t queue) {
  XARN_TRACE_ENTRY();
  xarn_write_reg(hw, XARN_STRX_FIRST_ADDRESS, xarn_strx_input_word(input, XARN_STRX_FIRST_ADDRESS_WORD));
  xarn_write_reg(hw, XARN_STRX_SECOND_ADDRESS, xarn_strx_input_word(input, XARN_STRX_SECOND_ADDRESS_WORD));
  // Each port is byte-swapped on its own, then packed with the second port in the upper half.
  xarn_write_reg(hw, XARN_STRX_PORTS, uint32_t{ByteSwap16(input->second_port)} << 16 | ByteSwap16(input->first_port));
  xarn_write_reg(hw, XARN_STRX_VLAN_FLEX, uint32_t{input->flex} << 16 | ByteSwap16(input->vlan));
  // soft_id takes the high half and the bucket hash the low half; erase builds the same value to
  // find the filter.
  xarn_write_reg(hw, XARN_STRX_HASH, uint32_t{soft_id} << 16 | input->bucket_hash);
  // The flush lands every field before the command that adds the filter.
  xarn_write_flush(hw);
  uint32_t command = AddCommand(input->flow_type, queue) | uint32_t{input->pool} << XARN_STRX_CMD_POOL_SHIFT;
  // The drop queue also sets the drop bit in the same command.
  if (queue == XARN_STRX_DROP_QUEUE) command |= XARN_STRX_CMD_DROP;
  xarn_write_reg(hw, XARN_STRX_COMMAND, command);
  return XARN_SUCCESS;
}

// Both input and mask are modified: mask->flow_type is rewritten and input is masked in place. For
// types 0 and 4 the mask becomes 4, and 4 & kFlowTypeMaskBits is 0, so set_input_mask ignores L4
// and requires zero port masks.
int32_t xarn_strx_add_perfect_filter_xvbe(xarn_hw *hw, xarn_strx_input *input, xarn_strx_input *mask,
                                          uint16_t soft_id, uint8_t queue) {
  XARN_TRACE_ENTRY();
  const bool ports = input->first_port != 0 || input->second_port != 0;
  switch (input->flow_type) {
    case 0: case 4:
      mask->flow_type = 4;
      if (ports) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on src/dst port\n", __func__);
        return XARN_ERR_CONFIG;
      }
      break;
    case 3: case 7:
      if (ports) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on src/dst port\n", __func__);
        return XARN_ERR_CONFIG;
      }
      mask->flow_type = XARN_STRX_FLOW_MAX;
      break;
    case 1: case 2: case 5: case 6:
      mask->flow_type = XARN_STRX_FLOW_MAX;
      break;
    default:
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s:  Error on flow type input\n", __func__);
      return XARN_ERR_CONFIG;
  }
  // A refused mask returns before the input is masked or any filter field is written.
  const int32_t status = xarn_strx_set_input_mask_xvbe(hw, mask);
  if (status != XARN_SUCCESS) return status;
  xarn_strx_masked_bucket_hash_xvbe(input, mask);
  return xarn_strx_write_perfect_filter_xvbe(hw, input, soft_id, queue);
}

// Looks the filter up by soft_id and bucket hash and removes it only if found; a missing filter
// still returns success, and a timed-out poll returns the re-init error.
int32_t xarn_strx_erase_perfect_filter_xvbe(xarn_hw *hw, const xarn_strx_input *input, uint16_t soft_id) {
  XARN_TRACE_ENTRY();
  const uint32_t hash = uint32_t{soft_id} << 16 | input->bucket_hash;
  xarn_write_reg(hw, XARN_STRX_HASH, hash);
  xarn_write_flush(hw);
  xarn_write_reg(hw, XARN_STRX_COMMAND, XARN_STRX_CMD_LOOKUP);
  uint32_t command = 0;
  uint32_t i = 0;
  for (; i < XARN_STRX_COMMAND_POLLS; i++) {
    // Unlike the re-init poll, this one sleeps before each read, since the lookup was just issued.
    AdlOsDelayMicroseconds(XARN_STRX_COMMAND_POLL_US);
    command = xarn_read_reg(hw, XARN_STRX_COMMAND);
    if ((command & XARN_STRX_CMD_MASK) == 0) break;
  }
  if (command & XARN_STRX_CMD_FOUND) {
    // The hash is written again before the remove command, which reads it afresh.
    xarn_write_reg(hw, XARN_STRX_HASH, hash);
    xarn_write_flush(hw);
    xarn_write_reg(hw, XARN_STRX_COMMAND, XARN_STRX_CMD_REMOVE);
  }
  return i == XARN_STRX_COMMAND_POLLS ? XARN_ERR_STEERIX_REINIT_FAILED : XARN_SUCCESS;
}
