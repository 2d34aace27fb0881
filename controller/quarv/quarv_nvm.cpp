/*
 * Reads the NVM's shadow RAM one word at a time through the SRCTL register, and writes it through
 * the admin queue's update command. Reads run while the NVM resource is held from firmware.
 * quarv_init_nvm must run first, because it sets sr_size, which bounds every access, and
 * blank_mode, which turns acquire and release into no-ops. Acquisition records a deadline in timer
 * ticks that the buffer read checks after each word. The checksum is recomputed by summing the
 * shadow RAM, and neither calc nor update acquires ownership itself.
 */
#include "controller/quarv/quarv_nvm.h"

#include "controller/quarv/quarv_adminq_cmd.h"
#include "controller/quarv/quarv_common.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The free-running timer, in the ticks that all deadlines here are kept in.
uint32_t read_timer(quarv_hw *hw) { return quarv_read_reg(hw, QUARV_REG_NVM_TIMER); }

// The timer is 32 bits wide and wraps: a time is reached when the ticks since it, taken modulo
// 2^32, are not negative, so a deadline past the wrap is still met.
bool timer_reached(uint32_t now, uint64_t deadline) { return (int32_t)(now - (uint32_t)deadline) >= 0; }

}  // namespace

int quarv_init_nvm(quarv_hw *hw) {
  QUARV_TRACE_ENTRY();
  uint32_t size_code = (quarv_read_reg(hw, QUARV_REG_NVM_GENERAL) >> QUARV_SR_SIZE_SHIFT) & QUARV_SR_SIZE_MASK;
  // The size code scales a base word count by a power of two. For example, code 3 gives
  // QUARV_SR_BASE_WORDS × 8 words.
  hw->sr_size = (uint16_t)(QUARV_SR_BASE_WORDS << size_code);
  if (quarv_read_reg(hw, QUARV_REG_NVM_FLASH_ACCESS) & QUARV_NVM_NORMAL_MODE) {
    hw->nvm_timeout = QUARV_NVM_TIMEOUT_MS;
    hw->blank_mode = 0;
    return QUARV_SUCCESS;
  }
  // Blank mode is recorded even though init fails, so later acquire and release calls skip the
  // firmware.
  hw->blank_mode = 1;
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM init error: unsupported blank mode.\n", __func__);
  return QUARV_ERR_NVM_BLANK_MODE;
}

int quarv_acquire_nvm(quarv_hw *hw, uint16_t access) {
  QUARV_TRACE_ENTRY();
  if (hw->blank_mode) return QUARV_SUCCESS;
  uint64_t remaining = 0;
  int status = quarv_aq_request_resource(hw, QUARV_RESOURCE_NVM, access, 0, &remaining, nullptr);
  uint32_t t = read_timer(hw);
  // The ownership deadline is the firmware's remaining time converted to ticks and added to now.
  // It is set even when the request fails.
  hw->semaphore_timeout = remaining * QUARV_TIMER_TICKS_PER_MS + t;
  if (status == QUARV_SUCCESS) return QUARV_SUCCESS;
  // Kept as the start and the length of the retry window, so the window is measured in ticks
  // since its start, across a wrap of the timer.
  const uint32_t start = t;
  // A reported wait longer than the NVM timeout is capped at the fixed retry window. Otherwise the
  // window is the reported wait in ticks.
  const uint64_t window = remaining > QUARV_NVM_TIMEOUT_MS ? QUARV_NVM_RETRY_TICKS : remaining * QUARV_TIMER_TICKS_PER_MS;
  // The unsigned 32-bit difference measures elapsed ticks correctly across a timer wrap.
  while ((uint32_t)(t - start) < window) {
    AdlOsDelayMilliseconds(QUARV_NVM_RETRY_DELAY_MS);
    status = quarv_aq_request_resource(hw, QUARV_RESOURCE_NVM, access, 0, &remaining, nullptr);
    if (status == QUARV_SUCCESS) {
      hw->semaphore_timeout = remaining * QUARV_TIMER_TICKS_PER_MS + t;
      break;
    }
    t = read_timer(hw);
  }
  if (status != QUARV_SUCCESS) {
    // On failure, no ownership deadline remains, and semaphore_wait records the tick after which
    // another attempt makes sense.
    hw->semaphore_timeout = 0;
    hw->semaphore_wait = remaining * QUARV_TIMER_TICKS_PER_MS + t;
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM acquire timed out, wait %llu ms before trying again.\n", __func__,
                  (unsigned long long)remaining);
  }
  return status;
}

int quarv_release_nvm(quarv_hw *hw) {
  QUARV_TRACE_ENTRY();
  // The release result is ignored, and the call always reports success.
  if (!hw->blank_mode) (void)quarv_aq_release_resource(hw, QUARV_RESOURCE_NVM, 0, nullptr);
  return QUARV_SUCCESS;
}

int quarv_poll_sr_srctl_done_bit(quarv_hw *hw) {
  QUARV_TRACE_ENTRY();
  // Polls at most QUARV_SRCTL_POLLS times with a delay between reads, and returns as soon as the
  // done bit is set.
  for (uint32_t poll = 0; poll < QUARV_SRCTL_POLLS; ++poll) {
    if (quarv_read_reg(hw, GLNVM_SRCTL) & QUARV_SRCTL_DONE) return QUARV_SUCCESS;
    AdlOsDelayMicroseconds(QUARV_SRCTL_POLL_US);
  }
  AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: Done bit in GLNVM_SRCTL not set", __func__);
  return QUARV_ERR_TIMEOUT;
}

int quarv_read_nvm_srctl(quarv_hw *hw, uint16_t word_offset, uint16_t *data) {
  QUARV_TRACE_ENTRY();
  // Offsets are checked against the shadow RAM size set by quarv_init_nvm, before any register
  // access.
  if (word_offset >= hw->sr_size) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM read error: Offset beyond Shadow RAM limit.\n", __func__);
    return QUARV_ERR_TIMEOUT;
  }
  // The first poll waits for any earlier access to finish. The second poll, after the start bit is
  // written with the address, waits for this read to finish.
  int status = quarv_poll_sr_srctl_done_bit(hw);
  if (status == QUARV_SUCCESS) {
    quarv_write_reg(hw, GLNVM_SRCTL, ((uint32_t)word_offset << QUARV_SRCTL_ADDRESS_SHIFT) | QUARV_SRCTL_START);
    status = quarv_poll_sr_srctl_done_bit(hw);
    // data is written only on success, so on any failure the caller's word is left as it was.
    if (status == QUARV_SUCCESS) *data = (uint16_t)(quarv_read_reg(hw, QUARV_REG_SR_DATA) >> QUARV_SR_DATA_SHIFT);
  }
  if (status != QUARV_SUCCESS)
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM read error: Couldn't access Shadow RAM address: 0x%x\n", __func__,
                  (unsigned)word_offset);
  return status;
}

int quarv_read_nvm_word(quarv_hw *hw, uint16_t word_offset, uint16_t *data) {
  QUARV_TRACE_ENTRY();
  // Ownership is held just for this one word and released whatever the read returned.
  int status = quarv_acquire_nvm(hw, QUARV_RESOURCE_READ);
  if (status != QUARV_SUCCESS) return status;
  status = quarv_read_nvm_srctl(hw, word_offset, data);
  quarv_release_nvm(hw);
  return status;
}

int quarv_read_nvm_buffer(quarv_hw *hw, uint16_t word_offset, uint16_t *word_count, uint16_t *data) {
  QUARV_TRACE_ENTRY();
  int status = quarv_acquire_nvm(hw, QUARV_RESOURCE_READ);
  if (status != QUARV_SUCCESS) return status;
  uint16_t i = 0;
  // word_count is both the request and the result. For example, if 4 words are asked for and the
  // third read fails, it returns as 2. When the deadline check ends the loop, the word just read
  // is in data but not counted.
  for (; i < *word_count; ++i) {
    status = quarv_read_nvm_srctl(hw, (uint16_t)(word_offset + i), &data[i]);
    if (status != QUARV_SUCCESS) break;
    // The firmware ends the ownership by itself once its time is up.
    if (timer_reached(read_timer(hw), hw->semaphore_timeout)) {
      AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM read error: timeout.\n", __func__);
      status = QUARV_ERR_TIMEOUT;
      break;
    }
  }
  *word_count = i;
  quarv_release_nvm(hw);
  return status;
}

int quarv_write_nvm_aq(quarv_hw *hw, uint8_t module_pointer, uint32_t word_offset, uint16_t word_count,
                       const void *data, uint8_t last_command) {
  QUARV_TRACE_ENTRY();
  // In 64 bits, so an offset near the top of its range cannot wrap past the limit check.
  const uint64_t last_word = (uint64_t)word_offset + word_count - 1u;
  if (last_word >= hw->sr_size) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM write error: offset beyond Shadow RAM limit.\n", __func__);
    return QUARV_ERR_GENERIC;
  }
  if (word_count > QUARV_NVM_SECTOR_WORDS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM write fail error: cannot write more than 4KB in a single write.\n",
                  __func__);
    return QUARV_ERR_GENERIC;
  }
  // A write must stay within one sector. For example, with S words per sector, offset S - 1 with
  // two words ends in the next sector and is rejected.
  if (word_offset / QUARV_NVM_SECTOR_WORDS != last_word / QUARV_NVM_SECTOR_WORDS) {
    AdlDebugPrint(QUARV_DEBUG_MASK_FAILURE, "%s: NVM write error: cannot spread over two sectors in a single write.\n",
                  __func__);
    return QUARV_ERR_GENERIC;
  }
  // The admin command takes byte offsets and lengths, so both word values are doubled. For
  // example, word offset 0x10 with count 3 becomes byte offset 0x20, length 6.
  return quarv_aq_update_nvm(hw, module_pointer, 2u * word_offset, (uint16_t)(2u * word_count), (void *)data,
                             last_command, nullptr);
}

int quarv_write_nvm_word(quarv_hw *hw, uint32_t word_offset, const void *data) {
  QUARV_TRACE_ENTRY();
  // A single word in module 0, not marked as the last command.
  return quarv_write_nvm_aq(hw, 0, word_offset, 1, data, 0);
}

int quarv_write_nvm_buffer(quarv_hw *hw, uint8_t module_pointer, uint32_t word_offset, uint16_t word_count,
                           const void *data) {
  QUARV_TRACE_ENTRY();
  return quarv_write_nvm_aq(hw, module_pointer, word_offset, word_count, data, 0);
}

int quarv_calc_nvm_checksum(quarv_hw *hw, uint16_t *checksum) {
  QUARV_TRACE_ENTRY();
  uint16_t pointer = 0;
  // The pointer word marks the start of a block left out of the sum. A failed read of it is
  // reported as a checksum error.
  if (quarv_read_nvm_srctl(hw, QUARV_NVM_CHECKSUM_POINTER_WORD, &pointer) != QUARV_SUCCESS) return QUARV_ERR_NVM_CHECKSUM;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < hw->sr_size; ++i) {
    if (i == QUARV_NVM_CHECKSUM_WORD) continue;
    // On reaching the pointer, i jumps forward by the skip count and the word at the new i is
    // read. The jump is not re-checked against the checksum word.
    if (i == pointer) {
      i += QUARV_NVM_CHECKSUM_SKIP_WORDS;
      if (i >= hw->sr_size) break;
    }
    uint16_t word = 0;
    if (quarv_read_nvm_srctl(hw, (uint16_t)i, &word) != QUARV_SUCCESS) return QUARV_ERR_NVM_CHECKSUM;
    sum = (uint16_t)(sum + word);
  }
  *checksum = (uint16_t)(QUARV_NVM_CHECKSUM_BASE - sum);
  return QUARV_SUCCESS;
}

int quarv_validate_nvm_checksum(quarv_hw *hw, uint16_t *checksum) {
  QUARV_TRACE_ENTRY();
  int status = quarv_acquire_nvm(hw, QUARV_RESOURCE_READ);
  if (status != QUARV_SUCCESS) return status;
  uint16_t calculated = 0;
  status = quarv_calc_nvm_checksum(hw, &calculated);
  if (status == QUARV_SUCCESS) {
    uint16_t stored = 0;
    (void)quarv_read_nvm_srctl(hw, QUARV_NVM_CHECKSUM_WORD, &stored);
    // On a mismatch the calculated value is still passed back, so a caller can see what the stored
    // word should hold.
    if (stored != calculated) status = QUARV_ERR_NVM_CHECKSUM;
    if (checksum != nullptr) *checksum = calculated;
  }
  quarv_release_nvm(hw);
  return status;
}

int quarv_update_nvm_checksum(quarv_hw *hw) {
  QUARV_TRACE_ENTRY();
  uint16_t checksum = 0;
  int status = quarv_calc_nvm_checksum(hw, &checksum);
  if (status != QUARV_SUCCESS) return status;
  // The new checksum is written with last_command set. Neither the calculation nor the write
  // acquires the NVM here.
  return quarv_write_nvm_aq(hw, 0, QUARV_NVM_CHECKSUM_WORD, 1, &checksum, 1);
}
