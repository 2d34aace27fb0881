/*
 * Drives the serial EEPROM by toggling pins in the EEPROM control register and keeps a checksummed
 * copy of its 64 words in hw->eeprom. The clock, select, send and receive steps build whole read
 * and write commands, and a standby cycle follows each command. tundo_get_eeprom_data fills the
 * image, and tundo_ee_image_valid decides from the cached signature word whether it must be filled
 * again. The getters at the end load the image on demand, and any word write clears the signature
 * word so that the next getter reads the part again.
 */
#include "controller/tundo/tundo_eeprom.h"

#include "controller/tundo/tundo_osdep.h"

namespace {

// The station address occupies image words 0 to 2, two bytes per word.
constexpr uint32_t kMacWords = 3;

uint32_t ReadControl(tundo_hw *hw) { return tundo_read_reg(hw, TUNDO_EEPROM_CONTROL); }
void WriteControl(tundo_hw *hw, uint32_t value) { tundo_write_reg(hw, TUNDO_EEPROM_CONTROL, value); }
// At 50 µs per edge, reading one word takes a few milliseconds of delay.
void Wait() { AdlOsDelayMicroseconds(TUNDO_EEPROM_WAIT_US); }

// Only bits 15-14 are checked: 0x4123 passes, while 0xC123 and 0x0123 fail.
bool SignatureOk(uint16_t word) { return (word & TUNDO_EEPROM_SIGNATURE_MASK) == TUNDO_EEPROM_SIGNATURE; }

// A field of the image, after loading it when it is not valid.
uint16_t ImageWord(tundo_hw *hw, uint32_t index) { return tundo_ee_image_valid(hw) ? hw->eeprom[index] : 0; }

}  // namespace

// Clock and data in are driven low before select rises, so the part sees select go high with the
// clock low.
void tundo_ee_select(tundo_hw *hw) {
  uint32_t value = ReadControl(hw) & ~(TUNDO_EEPROM_CLOCK | TUNDO_EEPROM_DATA_IN);
  WriteControl(hw, value);
  WriteControl(hw, value | TUNDO_EEPROM_SELECT);
}

// The working value is updated as well as written, so the caller's next write keeps the clock
// level set here.
void tundo_ee_clock_high(tundo_hw *hw, uint32_t *value) {
  *value |= TUNDO_EEPROM_CLOCK;
  WriteControl(hw, *value);
  Wait();
}

void tundo_ee_clock_low(tundo_hw *hw, uint32_t *value) {
  *value &= ~TUNDO_EEPROM_CLOCK;
  WriteControl(hw, *value);
  Wait();
}

// Sends the low count bits of data, most significant first, on data in; for example the read
// opcode 0x6 over 3 bits goes out as 1, 1, 0.
void tundo_ee_send_bits(tundo_hw *hw, uint16_t data, uint16_t count) {
  uint32_t value = ReadControl(hw) & ~(TUNDO_EEPROM_DATA_IN | TUNDO_EEPROM_DATA_OUT);
  // Each bit is placed on data in and held for one wait before the clock rises and falls, so the
  // part latches it on the rising edge.
  for (uint32_t bit = 1u << (count - 1); bit != 0; bit >>= 1) {
    value = (data & bit) != 0 ? value | TUNDO_EEPROM_DATA_IN : value & ~TUNDO_EEPROM_DATA_IN;
    WriteControl(hw, value);
    Wait();
    tundo_ee_clock_high(hw, &value);
    tundo_ee_clock_low(hw, &value);
  }
  // Data in is left low after the last bit.
  WriteControl(hw, value & ~TUNDO_EEPROM_DATA_IN);
}

uint16_t tundo_ee_receive_word(tundo_hw *hw) {
  uint32_t value = ReadControl(hw) & ~(TUNDO_EEPROM_DATA_IN | TUNDO_EEPROM_DATA_OUT);
  uint16_t word = 0;
  for (uint32_t i = 0; i < TUNDO_EEPROM_WORD_BITS; ++i) {
    tundo_ee_clock_high(hw, &value);
    // Data out is sampled while the clock is high, and the word is built most significant bit
    // first.
    uint32_t sampled = ReadControl(hw);
    // The working value is rebuilt from the register just read with data in low, so the following
    // clock-low write carries the register's current state.
    value = sampled & ~TUNDO_EEPROM_DATA_IN;
    word = static_cast<uint16_t>(word << 1 | ((sampled & TUNDO_EEPROM_DATA_OUT) != 0 ? 1 : 0));
    tundo_ee_clock_low(hw, &value);
  }
  return word;
}

// Ends with select high and the clock low after one full clock with select dropped, which ends the
// previous command and leaves the part ready for the next one.
void tundo_ee_standby_cycle(tundo_hw *hw) {
  uint32_t value = ReadControl(hw) & ~(TUNDO_EEPROM_SELECT | TUNDO_EEPROM_CLOCK);
  WriteControl(hw, value);
  Wait();
  WriteControl(hw, value | TUNDO_EEPROM_CLOCK);
  Wait();
  WriteControl(hw, value | TUNDO_EEPROM_CLOCK | TUNDO_EEPROM_SELECT);
  Wait();
  WriteControl(hw, value | TUNDO_EEPROM_SELECT);
  Wait();
}

// Uses the register value as read, so select and data stay as they are during the pulse.
void tundo_ee_clock_pulse(tundo_hw *hw) {
  uint32_t value = ReadControl(hw);
  WriteControl(hw, value | TUNDO_EEPROM_CLOCK);
  Wait();
  WriteControl(hw, value & ~TUNDO_EEPROM_CLOCK);
  Wait();
}

// Select and data in drop before the final pulse, so the part ends deselected with the clock low.
void tundo_ee_deselect(tundo_hw *hw) {
  WriteControl(hw, ReadControl(hw) & ~(TUNDO_EEPROM_SELECT | TUNDO_EEPROM_DATA_IN));
  tundo_ee_clock_pulse(hw);
}

// Data out high means the part has finished its write; 200 tries of 50 µs give it about 10 ms.
bool tundo_ee_wait_ready(tundo_hw *hw) {
  tundo_ee_standby_cycle(hw);
  for (uint32_t i = 0; i < TUNDO_EEPROM_READY_TRIES; ++i) {
    if ((ReadControl(hw) & TUNDO_EEPROM_DATA_OUT) != 0) return true;
    Wait();
  }
  return false;
}

// Reads the part itself, not the image; a command is the opcode, then the 6-bit index, then 16
// data bits clocked in from the part.
uint16_t tundo_ee_read_word(tundo_hw *hw, uint16_t index) {
  tundo_ee_select(hw);
  tundo_ee_send_bits(hw, TUNDO_EEPROM_READ_OPCODE, TUNDO_EEPROM_OPCODE_BITS);
  tundo_ee_send_bits(hw, index, TUNDO_EEPROM_ADDRESS_BITS);
  uint16_t word = tundo_ee_receive_word(hw);
  tundo_ee_standby_cycle(hw);
  return word;
}

// Three commands in order: enable writes, the write itself, then disable writes, with a standby
// cycle between them to end each one.
void tundo_ee_write_word(tundo_hw *hw, uint16_t index, uint16_t value) {
  tundo_ee_select(hw);
  // Enable writes is 5 bits (0x13 is 1 00 11) followed by 4 zero bits, 9 bits in total.
  tundo_ee_send_bits(hw, TUNDO_EEPROM_ENABLE_WRITES, TUNDO_EEPROM_SPECIAL_BITS);
  tundo_ee_send_bits(hw, 0, TUNDO_EEPROM_SPECIAL_TAIL_BITS);
  tundo_ee_standby_cycle(hw);
  tundo_ee_send_bits(hw, TUNDO_EEPROM_WRITE_OPCODE, TUNDO_EEPROM_OPCODE_BITS);
  tundo_ee_send_bits(hw, index, TUNDO_EEPROM_ADDRESS_BITS);
  tundo_ee_send_bits(hw, value, TUNDO_EEPROM_WORD_BITS);
  // A part that never signals ready has had its full wait; the disable sequence follows anyway.
  (void)tundo_ee_wait_ready(hw);
  // The standby cycle ends the write before writes are disabled again.
  tundo_ee_standby_cycle(hw);
  tundo_ee_send_bits(hw, TUNDO_EEPROM_DISABLE_WRITES, TUNDO_EEPROM_SPECIAL_BITS);
  tundo_ee_send_bits(hw, 0, TUNDO_EEPROM_SPECIAL_TAIL_BITS);
  tundo_ee_deselect(hw);
  // The part has changed under the image: read it again on next use.
  hw->eeprom[TUNDO_EEPROM_SIGNATURE_WORD] = 0;
}

// Sums the 64 words read from the part, modulo 2^16, without touching the image.
bool tundo_ee_checksum_ok(tundo_hw *hw) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < TUNDO_EEPROM_WORDS; ++i) sum = static_cast<uint16_t>(sum + tundo_ee_read_word(hw, i));
  return sum == TUNDO_EEPROM_CHECKSUM;
}

// Sums words 0 to 62 and stores the difference in word 63 so that all 64 words sum to 0xBABA; a
// sum of 0x1000 gives word 63 = 0xAABA. The write also invalidates the image.
void tundo_ee_fix_checksum(tundo_hw *hw) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < TUNDO_EEPROM_CHECKSUM_WORD; ++i) sum = static_cast<uint16_t>(sum + tundo_ee_read_word(hw, i));
  tundo_ee_write_word(hw, TUNDO_EEPROM_CHECKSUM_WORD, static_cast<uint16_t>(TUNDO_EEPROM_CHECKSUM - sum));
}

bool tundo_get_eeprom_data(tundo_hw *hw) {
  TUNDO_TRACE_ENTRY();
  AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: tundo_ee: Reading eeprom data\n", __func__);
  uint16_t sum = 0;
  // Every word is read from the part again, even when the image was already valid.
  for (uint16_t i = 0; i < TUNDO_EEPROM_WORDS; ++i) {
    hw->eeprom[i] = tundo_ee_read_word(hw, i);
    sum = static_cast<uint16_t>(sum + hw->eeprom[i]);
  }
  if (sum != TUNDO_EEPROM_CHECKSUM) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: tundo_ee: Checksum invalid.\n", __func__);
    // Clearing the signature word keeps the image invalid, so a later getter will not use words
    // that failed the checksum.
    hw->eeprom[TUNDO_EEPROM_SIGNATURE_WORD] = 0;
    return false;
  }
  // A bad signature needs no clearing, because the word as stored already fails SignatureOk.
  if (!SignatureOk(hw->eeprom[TUNDO_EEPROM_SIGNATURE_WORD])) {
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: tundo_ee: Signature invalid.\n", __func__);
    return false;
  }
  return true;
}

// Short-circuit: the part is read only when the cached signature fails. A part with a bad image is
// therefore read in full on every call.
bool tundo_ee_image_valid(tundo_hw *hw) {
  return SignatureOk(hw->eeprom[TUNDO_EEPROM_SIGNATURE_WORD]) || tundo_get_eeprom_data(hw);
}

uint16_t tundo_ee_cached_word(tundo_hw *hw, uint16_t index) {
  // An index of 64 or more answers 0 without reading the image or the part.
  if (index >= TUNDO_EEPROM_WORDS) return 0;
  return ImageWord(hw, index);
}

// Fills 6 bytes, low byte of each word first, so word 0 = 0x2211 gives address[0] = 0x11 and
// address[1] = 0x22. When the image stays invalid, the buffer is left as it was.
void tundo_get_ee_mac_addr(tundo_hw *hw, uint8_t *address) {
  TUNDO_TRACE_ENTRY();
  if (!tundo_ee_image_valid(hw)) return;
  for (uint32_t i = 0; i < kMacWords * 2; ++i) {
    uint16_t word = hw->eeprom[i / 2];
    address[i] = static_cast<uint8_t>(i % 2 == 0 ? word : word >> 8);
    AdlDebugPrint(TUNDO_DEBUG_MASK_FAILURE, "%s: mac(%d) = %.2X\n", __func__, static_cast<int>(i),
                  static_cast<unsigned>(address[i]));
  }
}

uint16_t tundo_ee_word3(tundo_hw *hw) { return ImageWord(hw, 3); }
// Word 9 forms the high half and word 8 the low half, so words 0x5678 and 0x1234 give 0x12345678.
uint32_t tundo_ee_words8_9(tundo_hw *hw) {
  if (!tundo_ee_image_valid(hw)) return 0;
  return static_cast<uint32_t>(hw->eeprom[9]) << 16 | hw->eeprom[8];
}
uint16_t tundo_ee_word10(tundo_hw *hw) { return ImageWord(hw, 10); }
uint16_t tundo_ee_word11(tundo_hw *hw) { return ImageWord(hw, 11); }
uint16_t tundo_ee_word12(tundo_hw *hw) { return ImageWord(hw, 12); }
uint16_t tundo_ee_device_id(tundo_hw *hw) { return ImageWord(hw, TUNDO_EEPROM_DEVICE_ID_WORD); }
uint16_t tundo_ee_word14(tundo_hw *hw) { return ImageWord(hw, 14); }
uint16_t tundo_ee_word15(tundo_hw *hw) { return ImageWord(hw, 15); }
uint16_t tundo_ee_word32(tundo_hw *hw) { return ImageWord(hw, 32); }
// Byte 68 is the low byte of word 34 and byte 69 its high byte, counting image bytes as 2 per
// word.
uint8_t tundo_ee_byte68(tundo_hw *hw) { return static_cast<uint8_t>(ImageWord(hw, 34)); }
uint8_t tundo_ee_byte69(tundo_hw *hw) { return static_cast<uint8_t>(ImageWord(hw, 34) >> 8); }
