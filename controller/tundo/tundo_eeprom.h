// The first-generation 10 GbE controller's 64-word serial EEPROM, driven bit by bit through the
// EEPROM/flash control register (a Microwire part: clock, chip select, data in, data out), and
// the image of it cached in tundo_hw.
//
// The image counts as valid exactly when its word 10 carries the signature (bits 15-14 are 01). A
// failed checksum (the 64 words sum to 0xBABA) and every word write clear image word 10, so the
// next use reads the part again; an image whose signature fails stays invalid, so every getter
// then reads all 64 words again.
#pragma once

#include <cstdint>

#include "controller/tundo/tundo_hw.h"

#define TUNDO_EEPROM_CHECKSUM 0xBABAu
#define TUNDO_EEPROM_CHECKSUM_WORD 63u
#define TUNDO_EEPROM_SIGNATURE_WORD 10u
#define TUNDO_EEPROM_SIGNATURE_MASK 0xC000u
#define TUNDO_EEPROM_SIGNATURE 0x4000u
#define TUNDO_EEPROM_DEVICE_ID_WORD 13u

// Serial commands: opcodes after the start bit, the 6-bit word index, 16-bit words.
#define TUNDO_EEPROM_READ_OPCODE 0x6u  // 1 10
#define TUNDO_EEPROM_WRITE_OPCODE 0x5u  // 1 01
#define TUNDO_EEPROM_OPCODE_BITS 3u
#define TUNDO_EEPROM_ENABLE_WRITES 0x13u   // 1 00 11, then four zero address bits
#define TUNDO_EEPROM_DISABLE_WRITES 0x10u  // 1 00 00, then four zero address bits
#define TUNDO_EEPROM_SPECIAL_BITS 5u
#define TUNDO_EEPROM_SPECIAL_TAIL_BITS 4u
#define TUNDO_EEPROM_ADDRESS_BITS 6u
#define TUNDO_EEPROM_WORD_BITS 16u
// Every clock edge is followed by this wait; a write waits for ready at most this many times.
#define TUNDO_EEPROM_WAIT_US 50u
#define TUNDO_EEPROM_READY_TRIES 200u

// Bus steps. Each reads the control register before it writes and changes only its own bits;
// the clock edges work on the caller's working value.
void tundo_ee_select(tundo_hw *hw);
void tundo_ee_clock_high(tundo_hw *hw, uint32_t *value);
void tundo_ee_clock_low(tundo_hw *hw, uint32_t *value);
void tundo_ee_send_bits(tundo_hw *hw, uint16_t data, uint16_t count);
uint16_t tundo_ee_receive_word(tundo_hw *hw);
void tundo_ee_standby_cycle(tundo_hw *hw);
void tundo_ee_clock_pulse(tundo_hw *hw);
void tundo_ee_deselect(tundo_hw *hw);
bool tundo_ee_wait_ready(tundo_hw *hw);

// Words of the part.
uint16_t tundo_ee_read_word(tundo_hw *hw, uint16_t index);
void tundo_ee_write_word(tundo_hw *hw, uint16_t index, uint16_t value);
bool tundo_ee_checksum_ok(tundo_hw *hw);
void tundo_ee_fix_checksum(tundo_hw *hw);

// The image.
bool tundo_get_eeprom_data(tundo_hw *hw);
bool tundo_ee_image_valid(tundo_hw *hw);
uint16_t tundo_ee_cached_word(tundo_hw *hw, uint16_t index);
void tundo_get_ee_mac_addr(tundo_hw *hw, uint8_t *address);

// Fields of the image; each loads the image first when it is not valid, and answers 0 when it
// still is not.
uint16_t tundo_ee_word3(tundo_hw *hw);
uint32_t tundo_ee_words8_9(tundo_hw *hw);
uint16_t tundo_ee_word10(tundo_hw *hw);
uint16_t tundo_ee_word11(tundo_hw *hw);
uint16_t tundo_ee_word12(tundo_hw *hw);
uint16_t tundo_ee_device_id(tundo_hw *hw);
uint16_t tundo_ee_word14(tundo_hw *hw);
uint16_t tundo_ee_word15(tundo_hw *hw);
uint16_t tundo_ee_word32(tundo_hw *hw);
uint8_t tundo_ee_byte68(tundo_hw *hw);
uint8_t tundo_ee_byte69(tundo_hw *hw);
