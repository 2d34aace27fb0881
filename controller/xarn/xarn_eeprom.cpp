/*
 * Reads and writes EEPROM words by three paths, and the initialiser chooses between the first two.
 * The first path starts one word at a time through the EERD and EEWR registers and polls each
 * until done. The second bit-bangs SPI over the EEC pins: acquire takes the semaphore and the
 * grant, ready polls the part's status, standby pulses chip select between commands, and release
 * drops the grant and then waits. The third writes through the flash-write registers: it sets the
 * size, issues the command, and writes the data, one word at a time. The buffer entry points check
 * the range against the geometry that xarn_init_eeprom_params_generic records once.
 */
#include "controller/xarn/xarn_eeprom.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"

namespace {

// The range ends inside the part; computed in 32 bits so that offset + count cannot wrap.
bool RangeFits(const xarn_hw *hw, uint16_t offset, uint32_t words) {
  // For example, with a word size of 256, offset 250 with 6 words fits exactly, but 7 words do
  // not.
  return (uint32_t)offset + words <= hw->eeprom.word_size;
}

// Exchanges the two bytes: 0x1234 becomes 0x3412.
uint16_t SwapBytes(uint16_t word) { return (uint16_t)((word >> 8) | (word << 8)); }

// Every pin change reaches the part before the next one: written, flushed, given a microsecond.
void WriteEec(xarn_hw *hw, uint32_t eec) {
  xarn_write_reg(hw, XARN_EEC, eec);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_EEPROM_PIN_SETTLE_US);
}

// A read or write command for a word, then the word's byte address: a part with 8 address bits
// takes address bit 8 (words 128 and up) in the command.
void SendCommandAndAddress(xarn_hw *hw, uint16_t opcode, uint32_t word) {
  // The address sent is the byte address, twice the word number. With 8 address bits, word 130 is
  // byte 0x104: only 0x04 is shifted out, and bit 8 travels in the opcode.
  if (hw->eeprom.address_bits == XARN_EEPROM_ADDRESS_BITS_SMALL && word >= XARN_EEPROM_A8_FIRST_WORD)
    opcode |= XARN_EEPROM_A8_OPCODE_SPI;
  xarn_shift_out_eeprom_bits(hw, opcode, XARN_EEPROM_OPCODE_BITS);
  xarn_shift_out_eeprom_bits(hw, (uint16_t)(word * 2u), hw->eeprom.address_bits);
}

}  // namespace

int32_t xarn_init_eeprom_params_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  xarn_eeprom_info &eeprom = hw->eeprom;
  // Runs only while the type is uninitialized, so the geometry is fixed by the first call. With no
  // part present, the type stays NONE and word_size keeps its earlier value, but the address width
  // is still chosen from EEC.
  if (eeprom.type != XARN_EEPROM_UNINITIALIZED) return XARN_SUCCESS;
  eeprom.type = XARN_EEPROM_NONE;
  eeprom.semaphore_delay = XARN_EEPROM_SEMAPHORE_DELAY_MS;
  eeprom.word_page_size = 0;
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  if (eec & XARN_EEC_PRES) {
    eeprom.type = XARN_EEPROM_SPI;
    uint32_t field = (eec & XARN_EEC_SIZE) >> XARN_EEC_SIZE_SHIFT;
    // The size field counts powers of two above the base shift, so each step of the field doubles
    // word_size.
    eeprom.word_size = (uint16_t)(1u << (field + XARN_EEPROM_WORD_SIZE_SHIFT));
  }
  eeprom.address_bits = (eec & XARN_EEC_ADDR_SIZE) ? XARN_EEPROM_ADDRESS_BITS_LARGE : XARN_EEPROM_ADDRESS_BITS_SMALL;
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom params: type = %d, size = %d, address bits: %d\n", __func__,
                (int)eeprom.type, (int)eeprom.word_size, (int)eeprom.address_bits);
  return XARN_SUCCESS;
}

int32_t xarn_read_eerd_buffer_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (words == 0) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM words", __func__);
    return XARN_ERR_INVALID_ARGUMENT;
  }
  // The whole range is checked, not only its first word: the words past the part are not the
  // EEPROM's.
  if (!RangeFits(hw, offset, words)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM offset", __func__);
    return XARN_ERR_EEPROM;
  }
  for (uint32_t i = 0; i < words; i++) {
    // Each word is started separately, with its address and the start bit, and its data is taken
    // from the upper bits of the same register once the done bit is set. A time-out leaves the
    // words already read in data.
    xarn_write_reg(hw, XARN_EERD, ((offset + i) << XARN_EEPROM_RW_ADDR_SHIFT) | XARN_EEPROM_RW_REG_START);
    if (xarn_poll_eerd_eewr_done(hw, XARN_EEPROM_SELECT_READ) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom read timed out\n", __func__);
      return XARN_ERR_EEPROM;
    }
    data[i] = (uint16_t)(xarn_read_reg(hw, XARN_EERD) >> XARN_EEPROM_RW_REG_DATA_SHIFT);
  }
  return XARN_SUCCESS;
}

int32_t xarn_read_eerd_word(xarn_hw *hw, uint16_t offset, uint16_t *data) {
  XARN_TRACE_ENTRY();
  return xarn_read_eerd_buffer_generic(hw, offset, 1, data);
}

int32_t xarn_write_eewr_buffer_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (words == 0) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM words", __func__);
    return XARN_ERR_INVALID_ARGUMENT;
  }
  // A write running past the part would reach whatever lies behind the EEPROM's image.
  if (!RangeFits(hw, offset, words)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM offset", __func__);
    return XARN_ERR_EEPROM;
  }
  for (uint32_t i = 0; i < words; i++) {
    // Polls before writing so that an earlier cycle has finished, and again afterwards so that the
    // word has been stored before the next one is started.
    if (xarn_poll_eerd_eewr_done(hw, XARN_EEPROM_SELECT_WRITE) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom write EEWR timed out\n", __func__);
      return XARN_ERR_EEPROM;
    }
    xarn_write_reg(hw, XARN_EEWR,
                   ((uint32_t)data[i] << XARN_EEPROM_RW_REG_DATA_SHIFT) |
                       ((offset + i) << XARN_EEPROM_RW_ADDR_SHIFT) | XARN_EEPROM_RW_REG_START);
    if (xarn_poll_eerd_eewr_done(hw, XARN_EEPROM_SELECT_WRITE) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Eeprom write EEWR timed out\n", __func__);
      return XARN_ERR_EEPROM;
    }
  }
  return XARN_SUCCESS;
}

int32_t xarn_write_eewr_word(xarn_hw *hw, uint16_t offset, uint16_t data) {
  XARN_TRACE_ENTRY();
  return xarn_write_eewr_buffer_generic(hw, offset, 1, &data);
}

int32_t xarn_poll_eerd_eewr_done(xarn_hw *hw, uint32_t ee_reg) {
  XARN_TRACE_ENTRY();
  const uint32_t reg = ee_reg == XARN_EEPROM_SELECT_READ ? XARN_EERD : XARN_EEWR;
  // Polls up to XARN_EERD_EEWR_POLLS times, checking the done bit before each delay.
  for (uint32_t i = 0; i < XARN_EERD_EEWR_POLLS; i++) {
    if (xarn_read_reg(hw, reg) & XARN_EEPROM_RW_REG_DONE) return XARN_SUCCESS;
    AdlOsDelayMicroseconds(XARN_EERD_EEWR_POLL_US);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read/write done polling timed out", __func__);
  return XARN_ERR_EEPROM;
}

int32_t xarn_read_eeprom_buffer_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (words == 0) return XARN_ERR_INVALID_ARGUMENT;
  if (!RangeFits(hw, offset, words)) return XARN_ERR_EEPROM;
  int32_t status = XARN_SUCCESS;
  // Splits the range into chunks of at most XARN_EEPROM_RD_BUFFER_MAX_COUNT words, each taking and
  // releasing the part on its own. The first failing chunk ends the loop, and later words are not
  // read.
  for (uint32_t i = 0; i < words && status == XARN_SUCCESS; i += XARN_EEPROM_RD_BUFFER_MAX_COUNT) {
    uint32_t count = words - i < XARN_EEPROM_RD_BUFFER_MAX_COUNT ? words - i : XARN_EEPROM_RD_BUFFER_MAX_COUNT;
    status = xarn_read_eeprom_buffer_bit_bang(hw, (uint16_t)(offset + i), (uint16_t)count, data + i);
  }
  return status;
}

int32_t xarn_read_eeprom_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  // A single word needs only its offset checked, because a count of 1 cannot run past the part.
  if (offset >= hw->eeprom.word_size) return XARN_ERR_EEPROM;
  return xarn_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

int32_t xarn_write_eeprom_buffer_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (words == 0) return XARN_ERR_INVALID_ARGUMENT;
  if (!RangeFits(hw, offset, words)) return XARN_ERR_EEPROM;
  // Its words lie inside the range written next, so a failed detection only costs speed.
  if (hw->eeprom.word_page_size == 0 && words > XARN_EEPROM_PAGE_SIZE_MAX)
    (void)xarn_detect_eeprom_page_size_generic(hw, offset);
  int32_t status = XARN_SUCCESS;
  for (uint32_t i = 0; i < words && status == XARN_SUCCESS; i += XARN_EEPROM_WR_BUFFER_MAX_COUNT) {
    uint32_t count = words - i < XARN_EEPROM_WR_BUFFER_MAX_COUNT ? words - i : XARN_EEPROM_WR_BUFFER_MAX_COUNT;
    status = xarn_write_eeprom_buffer_bit_bang(hw, (uint16_t)(offset + i), (uint16_t)count, data + i);
  }
  return status;
}

int32_t xarn_write_eeprom_generic(xarn_hw *hw, uint16_t offset, uint16_t data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (offset >= hw->eeprom.word_size) return XARN_ERR_EEPROM;
  // While the page size is still 0, this word is written as a group of its own.
  return xarn_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

// Performs no range check, so the entry points above must check first. The grant is released on
// the ready failure as well as on success.
int32_t xarn_read_eeprom_buffer_bit_bang(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_acquire_eeprom(hw);
  if (status != XARN_SUCCESS) return status;
  if (xarn_ready_eeprom(hw) != XARN_SUCCESS) {
    xarn_release_eeprom(hw);
    return XARN_ERR_EEPROM;
  }
  for (uint32_t i = 0; i < words; i++) {
    xarn_standby_eeprom(hw);
    SendCommandAndAddress(hw, XARN_EEPROM_READ_OPCODE_SPI, offset + i);
    // The part sends the low byte first.
    data[i] = SwapBytes(xarn_shift_in_eeprom_bits(hw, XARN_EEPROM_WORD_BITS));
  }
  xarn_release_eeprom(hw);
  return XARN_SUCCESS;
}

int32_t xarn_write_eeprom_buffer_bit_bang(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_acquire_eeprom(hw);
  if (status != XARN_SUCCESS) return status;
  if (xarn_ready_eeprom(hw) != XARN_SUCCESS) {
    xarn_release_eeprom(hw);
    return XARN_ERR_EEPROM;
  }
  // A page of 0 means unknown, and then every word becomes its own group. The mask test only works
  // for a page that is a power of two.
  const uint32_t page = hw->eeprom.word_page_size;
  uint32_t i = 0;
  while (i < words) {
    // Each group is preceded by a write-enable command, with standby pulses around it, so the part
    // accepts the next write command.
    xarn_standby_eeprom(hw);
    xarn_shift_out_eeprom_bits(hw, XARN_EEPROM_WREN_OPCODE_SPI, XARN_EEPROM_OPCODE_BITS);
    xarn_standby_eeprom(hw);
    SendCommandAndAddress(hw, XARN_EEPROM_WRITE_OPCODE_SPI, offset + i);
    // One group runs to the end of the part's page: the part wraps inside a page.
    bool more;
    do {
      xarn_shift_out_eeprom_bits(hw, SwapBytes(data[i]), XARN_EEPROM_WORD_BITS);
      const uint32_t sent = offset + i++;
      // A group stops after the last word of a page. With page 16, offset 14 and 4 words, words 14
      // and 15 form one group, since 15 & 15 equals 15, and words 16 and 17 form the next.
      more = page != 0 && (sent & (page - 1)) != page - 1 && i < words;
    } while (more);
    // Deselecting starts the part's write cycle.
    xarn_standby_eeprom(hw);
    AdlOsDelayMilliseconds(XARN_EEPROM_WRITE_GROUP_MS);
  }
  xarn_release_eeprom(hw);
  return XARN_SUCCESS;
}

int32_t xarn_detect_eeprom_page_size_generic(xarn_hw *hw, uint16_t offset) {
  XARN_TRACE_ENTRY();
  uint16_t pattern[XARN_EEPROM_PAGE_SIZE_MAX];
  for (uint32_t i = 0; i < XARN_EEPROM_PAGE_SIZE_MAX; i++) pattern[i] = (uint16_t)i;
  // One burst of 128 words: a part with smaller pages wraps inside its first page, so the first
  // word ends up holding 128 less the page size.
  hw->eeprom.word_page_size = XARN_EEPROM_PAGE_SIZE_MAX;
  int32_t status = xarn_write_eeprom_buffer_bit_bang(hw, offset, XARN_EEPROM_PAGE_SIZE_MAX, pattern);
  hw->eeprom.word_page_size = 0;
  if (status != XARN_SUCCESS) return status;
  uint16_t first = 0;
  status = xarn_read_eeprom_buffer_bit_bang(hw, offset, 1, &first);
  if (status != XARN_SUCCESS) return status;
  // For example, a part with a 32-word page keeps the last of four wraps in its first word, the
  // pattern value 96, and 128 - 96 gives 32.
  hw->eeprom.word_page_size = (uint16_t)(XARN_EEPROM_PAGE_SIZE_MAX - first);
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Detected EEPROM page size = %d words.", __func__,
                (int)hw->eeprom.word_page_size);
  return XARN_SUCCESS;
}

int32_t xarn_acquire_eeprom(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  eec |= XARN_EEC_REQ;
  WriteEec(hw, eec);
  bool granted = false;
  // The grant is polled up to XARN_EEPROM_GRANT_ATTEMPTS times; a part that never grants access
  // has its request withdrawn and the semaphore released before the routine returns.
  for (uint32_t i = 0; i < XARN_EEPROM_GRANT_ATTEMPTS && !granted; i++) {
    eec = xarn_read_reg(hw, XARN_EEC);
    granted = (eec & XARN_EEC_GNT) != 0;
    if (!granted) AdlOsDelayMicroseconds(XARN_EEPROM_GRANT_POLL_US);
  }
  if (!granted) {
    eec &= ~XARN_EEC_REQ;
    WriteEec(hw, eec);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Could not acquire EEPROM grant\n", __func__);
    xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
    return XARN_ERR_EEPROM;
  }
  // Clock low, chip selected.
  eec &= ~(XARN_EEC_CS | XARN_EEC_SK);
  WriteEec(hw, eec);
  return XARN_SUCCESS;
}

int32_t xarn_ready_eeprom(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  // Sends the read-status opcode and reads 8 status bits back; the part is ready once its ready
  // bit reads 0. A standby pulse separates one try from the next.
  for (uint32_t i = 0; i < XARN_EEPROM_MAX_RETRY_SPI; i++) {
    xarn_shift_out_eeprom_bits(hw, XARN_EEPROM_RDSR_OPCODE_SPI, XARN_EEPROM_OPCODE_BITS);
    uint16_t status = xarn_shift_in_eeprom_bits(hw, XARN_EEPROM_OPCODE_BITS);
    if (!(status & XARN_EEPROM_STATUS_RDY_SPI)) return XARN_SUCCESS;
    AdlOsDelayMicroseconds(XARN_EEPROM_READY_POLL_US);
    xarn_standby_eeprom(hw);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: SPI EEPROM Status error\n", __func__);
  return XARN_ERR_EEPROM;
}

void xarn_standby_eeprom(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  // Raising and then lowering chip select ends the current command and selects the part again for
  // a new one.
  eec |= XARN_EEC_CS;
  WriteEec(hw, eec);
  eec &= ~XARN_EEC_CS;
  WriteEec(hw, eec);
}

void xarn_shift_out_eeprom_bits(xarn_hw *hw, uint16_t data, uint16_t count) {
  XARN_TRACE_ENTRY();
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  // Sends the low count bits, the most significant first; for example, 0x05 with a count of 8 goes
  // out as 00000101. The data line is left low afterwards.
  for (int32_t bit = (int32_t)count - 1; bit >= 0; bit--) {
    if (data & (1u << bit))
      eec |= XARN_EEC_DI;
    else
      eec &= ~XARN_EEC_DI;
    WriteEec(hw, eec);
    xarn_raise_eeprom_clk(hw, &eec);
    xarn_lower_eeprom_clk(hw, &eec);
  }
  eec &= ~XARN_EEC_DI;
  WriteEec(hw, eec);
}

uint16_t xarn_shift_in_eeprom_bits(xarn_hw *hw, uint16_t count) {
  XARN_TRACE_ENTRY();
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  // Clears the data bits in the local copy so that they are not written back while clocking. Each
  // bit is sampled after the clock rises and is shifted in from the right.
  eec &= ~(XARN_EEC_DO | XARN_EEC_DI);
  uint16_t data = 0;
  for (uint32_t i = 0; i < count; i++) {
    data = (uint16_t)(data << 1);
    xarn_raise_eeprom_clk(hw, &eec);
    if (xarn_read_reg(hw, XARN_EEC) & XARN_EEC_DO) data |= 1;
    xarn_lower_eeprom_clk(hw, &eec);
  }
  return data;
}

void xarn_raise_eeprom_clk(xarn_hw *hw, uint32_t *eec) {
  XARN_TRACE_ENTRY();
  *eec |= XARN_EEC_SK;
  WriteEec(hw, *eec);
}

void xarn_lower_eeprom_clk(xarn_hw *hw, uint32_t *eec) {
  XARN_TRACE_ENTRY();
  *eec &= ~XARN_EEC_SK;
  WriteEec(hw, *eec);
}

void xarn_release_eeprom(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t eec = xarn_read_reg(hw, XARN_EEC);
  // Chip select high deselects the part, and the clock is left low, before the request is dropped.
  // That last write is not flushed, and it is made before the semaphore is released.
  eec |= XARN_EEC_CS;
  eec &= ~XARN_EEC_SK;
  WriteEec(hw, eec);
  eec &= ~XARN_EEC_REQ;
  xarn_write_reg(hw, XARN_EEC, eec);
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  // Firmware and the other port get their turn at the part.
  AdlOsDelayMilliseconds(hw->eeprom.semaphore_delay);
}

int32_t xarn_write_eeprom_buffer_flsw_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  XARN_TRACE_ENTRY();
  (void)xarn_init_eeprom_params(hw);
  if (words == 0) return XARN_ERR_INVALID_ARGUMENT;
  if (!RangeFits(hw, offset, words)) return XARN_ERR_EEPROM;
  int32_t status = XARN_SUCCESS;
  // Each word repeats the whole sequence and uses its byte address; offset 3 goes to 3 *
  // XARN_FLSW_WORD_BYTES. The first failing step ends the loop, and later words are not written.
  for (uint32_t i = 0; i < words && status == XARN_SUCCESS; i++) {
    status = xarn_flsw_set_size(hw, XARN_FLSW_WORD_BYTES);
    if (status == XARN_SUCCESS)
      status = xarn_flsw_issue_command(hw, XARN_FLSWCTL_OPCODE_WRITE, (offset + i) * XARN_FLSW_WORD_BYTES);
    if (status == XARN_SUCCESS) status = xarn_flsw_poll_done(hw);
    if (status == XARN_SUCCESS) {
      xarn_write_reg(hw, XARN_FLSWDATA, data[i]);
      status = xarn_flsw_poll_done(hw);
    }
  }
  return status;
}

int32_t xarn_write_flsw_word(xarn_hw *hw, uint16_t offset, uint16_t data) {
  XARN_TRACE_ENTRY();
  return xarn_write_eeprom_buffer_flsw_generic(hw, offset, 1, &data);
}

int32_t xarn_flsw_set_size(xarn_hw *hw, uint32_t bytes) {
  XARN_TRACE_ENTRY();
  // A size at or above the limit is refused before anything is written.
  if (bytes >= XARN_FLSWCNT_LIMIT) return XARN_ERR_PARAM;
  xarn_write_reg(hw, XARN_FLSWCNT, bytes);
  return XARN_SUCCESS;
}

int32_t xarn_flsw_issue_command(xarn_hw *hw, uint32_t opcode, uint32_t address) {
  XARN_TRACE_ENTRY();
  // Bits outside the address or opcode masks are refused. Once written, the command counts only if
  // the control register reads back with the accepted bit.
  if ((address & ~XARN_FLSWCTL_ADDRESS_MASK) || (opcode & ~XARN_FLSWCTL_OPCODE_MASK)) return XARN_ERR_PARAM;
  xarn_write_reg(hw, XARN_FLSWCTL, opcode | address);
  return (xarn_read_reg(hw, XARN_FLSWCTL) & XARN_FLSWCTL_ACCEPTED) ? XARN_SUCCESS : XARN_ERR_FLASH_WRITE;
}

int32_t xarn_flsw_poll_done(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  for (uint32_t i = 0; i < XARN_FLSW_POLLS; i++) {
    uint32_t control = xarn_read_reg(hw, XARN_FLSWCTL);
    // A cycle that ended in error is a failed write, not a finished one.
    if (control & XARN_FLSWCTL_DONE) return (control & XARN_FLSWCTL_ERROR) ? XARN_ERR_FLASH_WRITE : XARN_SUCCESS;
    AdlOsDelayMicroseconds(XARN_FLSW_POLL_US);
  }
  // A time-out returns the EEPROM error, unlike a cycle that ended with its error bit set.
  return XARN_ERR_EEPROM;
}
