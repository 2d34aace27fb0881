/*
 * Implements the generic NVM layer: a default operations table of placeholder routines, word
 * access to serial EEPROMs by driving the EECD pins directly (SPI and Microwire parts) or through
 * the EERD register, the EECD request/grant handshake, the checksum check and rewrite, the
 * firmware version summary and the station-address reader. The SPI and Microwire readers and
 * writers share one path: check the range, take the grant through nvm.ops.acquire, ready the part,
 * shift opcode, address and data through the shift helpers (which pulse SK through the clock
 * helpers), then hand back through nvm.ops.release. All of them depend on hw->nvm: type picks the
 * pin protocol, opcode_bits and address_bits set command widths, delay_usec paces each edge, and
 * word_size, page_size and write_delay_ms bound and pace transfers. The checksum and version code
 * reads only through nvm.ops.read, so it follows whichever reader is installed in the table.
 */
#include "controller/gavra/gavra_nvm.h"

#include <cstring>

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_gvxa.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

// Read and write placeholders report success without touching the buffer, so until a real routine
// replaces them a caller's data stays as it was; only reload and the protected-block slots do real
// work.
void gavra_init_nvm_ops_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_nvm_operations *ops = &hw->nvm.ops;
  ops->init_nvm_params = gavra_null_ops_generic;
  ops->acquire = gavra_null_ops_generic;
  ops->read = gavra_null_read_nvm;
  ops->release = gavra_null_nvm_generic;
  ops->reload = gavra_reload_nvm_generic;
  ops->update_nvm_checksum = gavra_null_ops_generic;
  ops->valid_led_default = gavra_null_led_default;
  ops->validate_nvm_checksum = gavra_null_ops_generic;
  ops->write = gavra_null_write_nvm;
  ops->get_protected_block_size = gavra_get_protected_block_size_generic;
  ops->read_protected_blocks = gavra_read_protected_blocks_generic;
  ops->write_protected_blocks = gavra_write_protected_blocks_generic;
}

int32_t gavra_null_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)hw;
  (void)offset;
  (void)words;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

int32_t gavra_null_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  (void)hw;
  (void)offset;
  (void)words;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

void gavra_null_nvm_generic(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
}

int32_t gavra_null_led_default(gavra_hw *hw, uint16_t *data) {
  (void)hw;
  (void)data;
  GAVRA_TRACE_ENTRY();
  return GAVRA_SUCCESS;
}

// Sets EE_RST while keeping the other CTRL_EXT bits, and the flush pushes the posted write out
// before returning.
void gavra_reload_nvm_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  AdlOsDelayMicroseconds(GAVRA_NVM_RELOAD_DELAY_US);
  uint32_t ctrl_ext = gavra_read_reg(hw, GAVRA_CTRL_EXT);
  gavra_write_reg(hw, GAVRA_CTRL_EXT, ctrl_ext | GAVRA_CTRL_EXT_EE_RST);
  gavra_write_flush(hw);
}

// Receive-address entry 0 holds the first four bytes and entry 4 the last two, least significant
// byte first: low 0x44332211 and high 0x6655 give 11:22:33:44:55:66. The permanent copy is also
// loaded into mac.addr, and the result is always success.
int32_t gavra_read_mac_addr_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t high = gavra_read_reg_array(hw, GAVRA_RA, 4);
  uint32_t low = gavra_read_reg_array(hw, GAVRA_RA, 0);
  for (int i = 0; i < 4; ++i) hw->mac.permanent_addr[i] = (uint8_t)(low >> (8 * i));
  hw->mac.permanent_addr[4] = (uint8_t)high;
  hw->mac.permanent_addr[5] = (uint8_t)(high >> 8);
  for (int i = 0; i < GAVRA_ETH_ADDR_LEN; ++i) hw->mac.addr[i] = hw->mac.permanent_addr[i];
  return GAVRA_SUCCESS;
}

namespace {

// The SPI path shifts the first byte into the high half, so swapping puts the lower-addressed byte
// in the low half: 0x1234 becomes 0x3412.
uint16_t SwapBytes(uint16_t word) { return (uint16_t)((word >> 8) | (word << 8)); }

// Refuses a word range outside the part, and an empty one, before the EEPROM is touched.
bool InBounds(gavra_hw *hw, uint16_t offset, uint16_t words, const char *caller) {
  // Writing the size test as words > word_size - offset keeps offset + words from wrapping; it
  // runs only once offset < word_size holds. With word_size 64, offset 60 and 5 words, 5 > 4
  // refuses the call.
  if (offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", caller);
    return false;
  }
  return true;
}

// Every pin change made by the helpers goes through here, so nvm.delay_usec sets the pace of the
// serial clock.
void WriteEecdFlushWait(gavra_hw *hw, uint32_t eecd) {
  gavra_write_reg(hw, GAVRA_EECD, eecd);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(hw->nvm.delay_usec);
}

}  // namespace

void gavra_eec_clock_high(gavra_hw *hw, uint32_t *eecd) {
  *eecd |= GAVRA_EECD_SK;
  WriteEecdFlushWait(hw, *eecd);
}

void gavra_eec_clock_low(gavra_hw *hw, uint32_t *eecd) {
  *eecd &= ~GAVRA_EECD_SK;
  WriteEecdFlushWait(hw, *eecd);
}

// Sends the low count bits of data, most significant first; each bit is placed on DI and then
// latched by one SK high-low pulse. Data 0x5 with count 3 sends 1, 0, 1. DI is left low at the
// end, written without a flush.
void gavra_shift_out_eec_bits(gavra_hw *hw, uint16_t data, uint16_t count) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  if (hw->nvm.type == GAVRA_NVM_TYPE_MICROWIRE)
    eecd &= ~GAVRA_EECD_DO;
  else if (hw->nvm.type == GAVRA_NVM_TYPE_SPI)
    eecd |= GAVRA_EECD_DO;
  for (int bit = count - 1; bit >= 0; --bit) {
    eecd &= ~GAVRA_EECD_DI;
    if (data & (1u << bit)) eecd |= GAVRA_EECD_DI;
    WriteEecdFlushWait(hw, eecd);
    gavra_eec_clock_high(hw, &eecd);
    gavra_eec_clock_low(hw, &eecd);
  }
  eecd &= ~GAVRA_EECD_DI;
  gavra_write_reg(hw, GAVRA_EECD, eecd);
}

// Shifts the result left before each bit, so the first bit sampled ends up as bit count - 1. Each
// bit is read from DO after SK rises, so EECD is re-read inside the loop; a count above 16 pushes
// the earliest bits out of the 16-bit result.
uint16_t gavra_shift_in_eec_bits(gavra_hw *hw, uint16_t count) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  eecd &= ~(GAVRA_EECD_DO | GAVRA_EECD_DI);
  uint16_t data = 0;
  for (uint16_t i = 0; i < count; ++i) {
    data = (uint16_t)(data << 1);
    gavra_eec_clock_high(hw, &eecd);
    eecd = gavra_read_reg(hw, GAVRA_EECD);
    eecd &= ~GAVRA_EECD_DI;
    if (eecd & GAVRA_EECD_DO) data |= 1;
    gavra_eec_clock_low(hw, &eecd);
  }
  return data;
}

// Ends the current command. For Microwire this is one clock with CS dropped and raised again; for
// SPI it is a CS pulse high then low.
void gavra_standby_nvm(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  if (hw->nvm.type == GAVRA_NVM_TYPE_MICROWIRE) {
    eecd &= ~(GAVRA_EECD_CS | GAVRA_EECD_SK);
    WriteEecdFlushWait(hw, eecd);
    gavra_eec_clock_high(hw, &eecd);
    eecd |= GAVRA_EECD_CS;
    WriteEecdFlushWait(hw, eecd);
    gavra_eec_clock_low(hw, &eecd);
  } else if (hw->nvm.type == GAVRA_NVM_TYPE_SPI) {
    // Toggling CS ends the command the part was in.
    eecd |= GAVRA_EECD_CS;
    WriteEecdFlushWait(hw, eecd);
    eecd &= ~GAVRA_EECD_CS;
    WriteEecdFlushWait(hw, eecd);
  }
}

// Microwire only needs CS raised. SPI lowers CS and polls RDSR, where a set RDY bit means busy. It
// tries up to 5000 times, 5 µs apart with a standby between polls (at least 25 ms of waiting), and
// reports an NVM error if the part never comes free.
int32_t gavra_ready_nvm_eeprom(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  if (hw->nvm.type == GAVRA_NVM_TYPE_MICROWIRE) {
    eecd &= ~(GAVRA_EECD_DI | GAVRA_EECD_SK);
    gavra_write_reg(hw, GAVRA_EECD, eecd);
    eecd |= GAVRA_EECD_CS;
    gavra_write_reg(hw, GAVRA_EECD, eecd);
  } else if (hw->nvm.type == GAVRA_NVM_TYPE_SPI) {
    eecd &= ~(GAVRA_EECD_CS | GAVRA_EECD_SK);
    gavra_write_reg(hw, GAVRA_EECD, eecd);
    gavra_write_flush(hw);
    AdlOsDelayMicroseconds(GAVRA_NVM_SPI_SELECT_US);
    // The part answers nothing but its status while a write cycle runs.
    uint32_t attempt = 0;
    for (; attempt < GAVRA_NVM_SPI_READY_ATTEMPTS; ++attempt) {
      gavra_shift_out_eec_bits(hw, GAVRA_NVM_RDSR_OPCODE_SPI, hw->nvm.opcode_bits);
      uint16_t status = gavra_shift_in_eec_bits(hw, GAVRA_NVM_STATUS_BITS_SPI);
      if (!(status & GAVRA_NVM_STATUS_RDY_SPI)) break;
      AdlOsDelayMicroseconds(GAVRA_NVM_SPI_READY_POLL_US);
      gavra_standby_nvm(hw);
    }
    if (attempt == GAVRA_NVM_SPI_READY_ATTEMPTS) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: SPI NVM Status error\n", __func__);
      return GAVRA_ERR_NVM;
    }
  }
  return GAVRA_SUCCESS;
}

// SPI deselects the part with CS high and leaves SK low. Microwire drops CS and DI and gives one
// last clock.
void gavra_stop_nvm(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  if (hw->nvm.type == GAVRA_NVM_TYPE_SPI) {
    eecd |= GAVRA_EECD_CS;
    gavra_eec_clock_low(hw, &eecd);
  } else if (hw->nvm.type == GAVRA_NVM_TYPE_MICROWIRE) {
    eecd &= ~(GAVRA_EECD_CS | GAVRA_EECD_DI);
    gavra_write_reg(hw, GAVRA_EECD, eecd);
    gavra_eec_clock_high(hw, &eecd);
    gavra_eec_clock_low(hw, &eecd);
  }
}

// Sets REQ and waits for GNT for about 5 ms (1000 tests 5 µs apart). On timeout REQ is cleared
// again, so a failed acquire leaves no request pending and its callers skip the release.
int32_t gavra_acquire_nvm_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  gavra_write_reg(hw, GAVRA_EECD, eecd | GAVRA_EECD_REQ);
  eecd = gavra_read_reg(hw, GAVRA_EECD);
  // The read after the last wait is not tested: 1000 tests in all.
  uint32_t attempts = GAVRA_NVM_GRANT_ATTEMPTS;
  while (attempts) {
    if (eecd & GAVRA_EECD_GNT) break;
    AdlOsDelayMicroseconds(GAVRA_NVM_GRANT_POLL_US);
    eecd = gavra_read_reg(hw, GAVRA_EECD);
    --attempts;
  }
  if (!attempts) {
    eecd &= ~GAVRA_EECD_REQ;
    gavra_write_reg(hw, GAVRA_EECD, eecd);
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Could not acquire NVM grant\n", __func__);
    return GAVRA_ERR_NVM;
  }
  return GAVRA_SUCCESS;
}

// Stop changes EECD, so the register is read again before REQ is cleared.
void gavra_release_nvm_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_stop_nvm(hw);
  uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
  gavra_write_reg(hw, GAVRA_EECD, eecd & ~GAVRA_EECD_REQ);
}

// Waits for DONE in EEWR or EERD, up to 100000 reads 5 µs apart (about half a second).
int32_t gavra_poll_eerd_eewr_done(gavra_hw *hw, bool write) {
  GAVRA_TRACE_ENTRY();
  uint32_t reg = write ? GAVRA_EEWR : GAVRA_EERD;
  for (uint32_t i = 0; i < GAVRA_NVM_POLL_ATTEMPTS; ++i) {
    if (gavra_read_reg(hw, reg) & GAVRA_NVM_RW_REG_DONE) return GAVRA_SUCCESS;
    AdlOsDelayMicroseconds(GAVRA_NVM_POLL_US);
  }
  return GAVRA_ERR_NVM;
}

// One READ command streams all the words, so a multi-word read costs one address phase. The
// address is a byte address (offset * 2), and only its low address_bits bits go out. On an
// 8-bit-address part, word 130 gives byte 0x104: 0x04 is sent and bit 8 travels as A8 in the
// opcode. Release runs whether or not ready succeeded.
int32_t gavra_read_nvm_spi(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words, __func__)) return GAVRA_ERR_NVM;
  int32_t status = hw->nvm.ops.acquire(hw);
  if (status) return status;
  status = gavra_ready_nvm_eeprom(hw);
  if (status == GAVRA_SUCCESS) {
    gavra_standby_nvm(hw);
    uint16_t opcode = GAVRA_NVM_READ_OPCODE_SPI;
    if (hw->nvm.address_bits == GAVRA_NVM_SPI_SHORT_ADDRESS_BITS && offset >= GAVRA_NVM_SPI_A8_FIRST_WORD)
      opcode |= GAVRA_NVM_A8_OPCODE_SPI;
    gavra_shift_out_eec_bits(hw, opcode, hw->nvm.opcode_bits);
    gavra_shift_out_eec_bits(hw, (uint16_t)(offset * 2u), hw->nvm.address_bits);
    for (uint16_t i = 0; i < words; ++i) data[i] = SwapBytes(gavra_shift_in_eec_bits(hw, GAVRA_NVM_WORD_BITS));
  }
  hw->nvm.ops.release(hw);
  return status;
}

// Each word is its own command with a word address, followed by a standby. Microwire returns the
// word in order, so no byte swap is needed.
int32_t gavra_read_nvm_microwire(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words, __func__)) return GAVRA_ERR_NVM;
  int32_t status = hw->nvm.ops.acquire(hw);
  if (status) return status;
  status = gavra_ready_nvm_eeprom(hw);
  if (status == GAVRA_SUCCESS) {
    for (uint16_t i = 0; i < words; ++i) {
      gavra_shift_out_eec_bits(hw, GAVRA_NVM_READ_OPCODE_MICROWIRE, hw->nvm.opcode_bits);
      gavra_shift_out_eec_bits(hw, (uint16_t)(offset + i), hw->nvm.address_bits);
      data[i] = gavra_shift_in_eec_bits(hw, GAVRA_NVM_WORD_BITS);
      gavra_standby_nvm(hw);
    }
  }
  hw->nvm.ops.release(hw);
  return status;
}

// Uses no grant or bit shifting: each word starts with its address at bit 2 plus START (offset 3
// gives 0x0D), then waits for DONE and takes the data from bits 31-16. The first timeout stops the
// loop, and words read before it stay in data.
int32_t gavra_read_nvm_eerd(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words, __func__)) return GAVRA_ERR_NVM;
  int32_t status = GAVRA_SUCCESS;
  for (uint16_t i = 0; i < words; ++i) {
    uint32_t eerd = ((uint32_t)(offset + i) << GAVRA_NVM_RW_ADDR_SHIFT) | GAVRA_NVM_RW_REG_START;
    gavra_write_reg(hw, GAVRA_EERD, eerd);
    status = gavra_poll_eerd_eewr_done(hw, false);
    if (status) break;
    data[i] = (uint16_t)(gavra_read_reg(hw, GAVRA_EERD) >> GAVRA_NVM_RW_REG_DATA_SHIFT);
  }
  return status;
}

// Writes in bursts that never cross an EEPROM page. Each burst takes the grant, waits for ready,
// sends WREN, then WRITE with its own start address, then words until the next byte address is a
// multiple of page_size. With page_size 32 and offset 10, the first burst writes words 10-15 (byte
// 32 is next) and the second starts at word 16. A page_size of 0 means a single burst. An error in
// a later burst returns after the earlier bursts were already written.
int32_t gavra_write_nvm_spi(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words, __func__)) return GAVRA_ERR_NVM;
  int32_t status = GAVRA_SUCCESS;
  uint16_t widx = 0;
  while (widx < words) {
    status = hw->nvm.ops.acquire(hw);
    if (status) return status;
    status = gavra_ready_nvm_eeprom(hw);
    if (status) {
      hw->nvm.ops.release(hw);
      return status;
    }
    gavra_standby_nvm(hw);
    gavra_shift_out_eec_bits(hw, GAVRA_NVM_WREN_OPCODE_SPI, hw->nvm.opcode_bits);
    gavra_standby_nvm(hw);
    // Address bit 8 of an 8-bit-address part travels in the opcode; it is the bit of this
    // burst's own first word, so that a write running past word 128 does not wrap to word 0.
    uint32_t first = (uint32_t)offset + widx;
    uint16_t opcode = GAVRA_NVM_WRITE_OPCODE_SPI;
    if (hw->nvm.address_bits == GAVRA_NVM_SPI_SHORT_ADDRESS_BITS && first >= GAVRA_NVM_SPI_A8_FIRST_WORD)
      opcode |= GAVRA_NVM_A8_OPCODE_SPI;
    gavra_shift_out_eec_bits(hw, opcode, hw->nvm.opcode_bits);
    gavra_shift_out_eec_bits(hw, (uint16_t)(first * 2u), hw->nvm.address_bits);
    while (widx < words) {
      gavra_shift_out_eec_bits(hw, SwapBytes(data[widx]), GAVRA_NVM_WORD_BITS);
      ++widx;
      uint32_t next_byte = ((uint32_t)offset + widx) * 2u;
      if (hw->nvm.page_size != 0 && next_byte % hw->nvm.page_size == 0) {
        gavra_standby_nvm(hw);
        break;
      }
    }
    // Gives the part its write cycle before the grant is handed back and the next burst polls
    // ready.
    AdlOsDelayMilliseconds(hw->nvm.write_delay_ms);
    hw->nvm.ops.release(hw);
  }
  return status;
}

// EWEN and EWDS take two more opcode bits and two fewer address bits, so their frame is as long as
// a normal command. With 3 opcode and 6 address bits, EWEN goes out as 10011 followed by four
// zeros. Each word then needs its own WRITE and a poll of DO: up to 200 tries 50 µs apart, about
// 10 ms. Data goes out unswapped, and a timed-out word ends the call with words before it already
// written.
int32_t gavra_write_nvm_microwire(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words, __func__)) return GAVRA_ERR_NVM;
  int32_t status = hw->nvm.ops.acquire(hw);
  if (status) return status;
  status = gavra_ready_nvm_eeprom(hw);
  if (status) {
    hw->nvm.ops.release(hw);
    return status;
  }
  uint16_t special_bits = (uint16_t)(hw->nvm.opcode_bits + GAVRA_NVM_MICROWIRE_EXTRA_OPCODE_BITS);
  uint16_t special_address_bits = (uint16_t)(hw->nvm.address_bits - GAVRA_NVM_MICROWIRE_EXTRA_OPCODE_BITS);
  gavra_shift_out_eec_bits(hw, GAVRA_NVM_EWEN_OPCODE_MICROWIRE, special_bits);
  gavra_shift_out_eec_bits(hw, 0, special_address_bits);
  for (uint16_t i = 0; i < words; ++i) {
    gavra_standby_nvm(hw);
    gavra_shift_out_eec_bits(hw, GAVRA_NVM_WRITE_OPCODE_MICROWIRE, hw->nvm.opcode_bits);
    gavra_shift_out_eec_bits(hw, (uint16_t)(offset + i), hw->nvm.address_bits);
    gavra_shift_out_eec_bits(hw, data[i], GAVRA_NVM_WORD_BITS);
    gavra_standby_nvm(hw);
    // DO rises when the part has finished the write cycle.
    bool done = false;
    for (uint32_t attempt = 0; attempt < GAVRA_NVM_MICROWIRE_WRITE_ATTEMPTS; ++attempt) {
      if (gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_DO) {
        done = true;
        break;
      }
      AdlOsDelayMicroseconds(GAVRA_NVM_MICROWIRE_WRITE_POLL_US);
    }
    if (!done) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Write did not complete\n", __func__);
      hw->nvm.ops.release(hw);
      return GAVRA_ERR_NVM;
    }
  }
  gavra_standby_nvm(hw);
  gavra_shift_out_eec_bits(hw, GAVRA_NVM_EWDS_OPCODE_MICROWIRE, special_bits);
  gavra_shift_out_eec_bits(hw, 0, special_address_bits);
  hw->nvm.ops.release(hw);
  return GAVRA_SUCCESS;
}

// Reads one word at a time through the installed reader and adds with 16-bit wraparound. The bound
// is computed in 32 bits so first + count past 0xFFFF cannot wrap the loop. A count of 0 sums to 0
// and reports a bad checksum.
int32_t gavra_validate_nvm_words(gavra_hw *hw, uint16_t first, uint16_t count, const char *caller) {
  uint16_t checksum = 0;
  for (uint32_t i = first; i < uint32_t{first} + count; ++i) {
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, (uint16_t)i, 1, &word);
    if (status) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", caller);
      return status;
    }
    checksum = (uint16_t)(checksum + word);
  }
  if (checksum != GAVRA_NVM_SUM) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Checksum Invalid\n", caller);
    return GAVRA_ERR_NVM;
  }
  return GAVRA_SUCCESS;
}

// Words 0 through 0x3F, 64 in all, with the checksum word itself counted.
int32_t gavra_validate_nvm_checksum_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return gavra_validate_nvm_words(hw, 0, GAVRA_NVM_CHECKSUM_REG + 1, __func__);
}

int32_t gavra_update_nvm_checksum_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t checksum = 0;
  for (uint16_t i = 0; i < GAVRA_NVM_CHECKSUM_REG; ++i) {
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, i, 1, &word);
    if (status) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error while updating checksum.\n", __func__);
      return status;
    }
    checksum = (uint16_t)(checksum + word);
  }
  // Picks the stored word so the 64-word total wraps to the required sum. A running sum of 0xC000
  // stores 0xFABA, and 0xC000 + 0xFABA = 0x1BABA truncates to 0xBABA.
  checksum = (uint16_t)(GAVRA_NVM_SUM - checksum);
  int32_t status = hw->nvm.ops.write(hw, GAVRA_NVM_CHECKSUM_REG, 1, &checksum);
  if (status) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Write Error while updating checksum.\n", __func__);
  return status;
}

namespace {

// The image version in word 5, as the newer images lay it out.
void ReadImageVersion(gavra_hw *hw, gavra_fw_version *fw_vers) {
  // Major is the top nibble. If bits 11-8 are clear, minor is bits 7-0, otherwise bits 11-4, and
  // it is read as two decimal nibbles. For example, 0x1023 gives 1.23 and 0x2345 gives 2.34. A
  // failed read leaves both fields at 0, and no build number is filled here.
  uint16_t version = 0;
  if (hw->nvm.ops.read(hw, GAVRA_NVM_VERSION, 1, &version) != GAVRA_SUCCESS) return;
  fw_vers->nvm_major = (uint16_t)(version >> GAVRA_NVM_MAJOR_SHIFT);
  bool short_minor = ((version >> GAVRA_NVM_NEW_MINOR_TEST_SHIFT) & GAVRA_NVM_NEW_MINOR_TEST_MASK) == 0;
  uint16_t minor = (uint16_t)((short_minor ? version : version >> GAVRA_NVM_MINOR_SHIFT) & GAVRA_NVM_MINOR_MASK);
  // The minor field holds two decimal digits, one per nibble.
  uint16_t tens = (uint16_t)(minor >> GAVRA_NVM_DECIMAL_DIGIT_BITS);
  fw_vers->nvm_minor = (uint16_t)(tens * 10 + (minor & GAVRA_NVM_DECIMAL_DIGIT_MASK));
}

// Word 0x3D points at a block whose words at +0x83 and +0x84 hold the version. A pointer or word
// of 0 or 0xFFFF means there is no version. High 0x0102 and low 0x0304 give major 1, build 0x0203
// and patch 4.
void ReadOptionRomVersion(gavra_hw *hw, gavra_fw_version *fw_vers) {
  uint16_t pointer = 0;
  if (hw->nvm.ops.read(hw, GAVRA_NVM_COMB_VER_PTR, 1, &pointer) != GAVRA_SUCCESS) return;
  if (pointer == GAVRA_NVM_POINTER_NONE || pointer == GAVRA_NVM_WORD_ERASED) return;
  uint16_t low = 0, high = 0;
  if (hw->nvm.ops.read(hw, (uint16_t)(pointer + GAVRA_NVM_COMB_VER_OFF + 1), 1, &low) != GAVRA_SUCCESS) return;
  if (hw->nvm.ops.read(hw, (uint16_t)(pointer + GAVRA_NVM_COMB_VER_OFF), 1, &high) != GAVRA_SUCCESS) return;
  if (low == GAVRA_NVM_POINTER_NONE || low == GAVRA_NVM_WORD_ERASED || high == GAVRA_NVM_POINTER_NONE ||
      high == GAVRA_NVM_WORD_ERASED)
    return;
  fw_vers->option_rom_valid = true;
  fw_vers->option_rom_major = (uint16_t)(high >> 8);
  fw_vers->option_rom_build = (uint16_t)(((high & 0xFF) << 8) | (low >> 8));
  fw_vers->option_rom_patch = (uint16_t)(low & 0xFF);
}

}  // namespace

// A word that cannot be read feeds nothing into the record: its fields stay 0.
void gavra_get_fw_version(gavra_hw *hw, gavra_fw_version *fw_vers) {
  GAVRA_TRACE_ENTRY();
  std::memset(fw_vers, 0, sizeof(*fw_vers));
  uint16_t track_high = 0;
  bool track_read = hw->nvm.ops.read(hw, GAVRA_NVM_ETRACK_HIWORD, 1, &track_high) == GAVRA_SUCCESS;
  // The tracking word counts only when its top nibble is 8. Its value also chooses the word-5
  // layout for the types up to gvti.
  bool track_valid = track_read && (track_high >> GAVRA_NVM_MAJOR_SHIFT) == GAVRA_NVM_ETRACK_VALID;
  uint32_t type = hw->mac.type;
  // Types outside gvni..gvye, and gvbu, get an all-zero record.
  if (type < gavra_gvni || type == gavra_gvbu || type > gavra_gvye) return;
  // Without the test word the older and newer layouts of word 5 cannot be told apart.
  if (type <= gavra_gvti && !track_read) return;
  // Older layout: version 0x1234 gives major 1, minor 0x23 and build 4, with no decimal
  // conversion.
  if (type <= gavra_gvti && !track_valid) {
    uint16_t version = 0;
    if (hw->nvm.ops.read(hw, GAVRA_NVM_VERSION, 1, &version) != GAVRA_SUCCESS) return;
    fw_vers->nvm_major = (uint16_t)(version >> GAVRA_NVM_MAJOR_SHIFT);
    fw_vers->nvm_minor = (uint16_t)((version >> GAVRA_NVM_MINOR_SHIFT) & GAVRA_NVM_MINOR_MASK);
    fw_vers->nvm_build = (uint16_t)(version & GAVRA_NVM_BUILD_MASK);
    return;
  }
  // gvye, and gvxa without flash, take their version from the iNVM reader and skip the image and
  // tracking words.
  if (type == gavra_gvye || (type == gavra_gvxa && !gavra_get_flash_presence_gvxa(hw))) {
    gavra_read_invm_version(hw, fw_vers);
    return;
  }
  if (type == gavra_gvbo || type == gavra_gvxa) ReadOptionRomVersion(hw, fw_vers);
  ReadImageVersion(hw, fw_vers);
  // The tracking ID joins the high and low words: 0x8000 and 0x1234 give 0x80001234. If the low
  // word cannot be read, track_id stays 0.
  if (track_valid) {
    uint16_t track_low = 0;
    if (hw->nvm.ops.read(hw, GAVRA_NVM_ETRACK_WORD, 1, &track_low) == GAVRA_SUCCESS)
      fw_vers->track_id = ((uint32_t)track_high << 16) | track_low;
  }
}
