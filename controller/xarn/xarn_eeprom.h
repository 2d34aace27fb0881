// EEPROM word access of the 10 GbE controllers, by three means: the controller's word read and
// write registers, a bit-banged SPI protocol on the EEPROM control register's pins for parts the
// controller does not serve itself, and (newest family) writes through the flash software
// interface. Offsets and counts are 16-bit words.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

#define XARN_EEPROM_SEMAPHORE_DELAY_MS 10u
// Word-register done: polls 5 microseconds apart.
#define XARN_EERD_EEWR_POLLS 100000u
#define XARN_EERD_EEWR_POLL_US 5u
#define XARN_EEPROM_SELECT_READ 0u
#define XARN_EEPROM_SELECT_WRITE 1u
// Bit-banged access: the grant, the part's busy status, the wait after a write group.
#define XARN_EEPROM_GRANT_ATTEMPTS 1000u
#define XARN_EEPROM_GRANT_POLL_US 5u
#define XARN_EEPROM_PIN_SETTLE_US 1u
#define XARN_EEPROM_MAX_RETRY_SPI 1000u
#define XARN_EEPROM_READY_POLL_US 5u
#define XARN_EEPROM_WRITE_GROUP_MS 10u
// One bit-banged transaction carries at most this many words.
#define XARN_EEPROM_RD_BUFFER_MAX_COUNT 256u
#define XARN_EEPROM_WR_BUFFER_MAX_COUNT 256u
// Page-size detection writes this many words in one burst; larger writes run it first.
#define XARN_EEPROM_PAGE_SIZE_MAX 128u
// SPI commands (8 bits, most significant bit first) and the part's status.
#define XARN_EEPROM_READ_OPCODE_SPI 0x03u
#define XARN_EEPROM_WRITE_OPCODE_SPI 0x02u
#define XARN_EEPROM_WREN_OPCODE_SPI 0x06u
#define XARN_EEPROM_RDSR_OPCODE_SPI 0x05u
#define XARN_EEPROM_STATUS_RDY_SPI 0x01u  // write in progress
#define XARN_EEPROM_OPCODE_BITS 8u
#define XARN_EEPROM_WORD_BITS 16u
#define XARN_EEPROM_A8_OPCODE_SPI 0x08u   // word address 128 and up on 8-bit-address parts
#define XARN_EEPROM_A8_FIRST_WORD 128u
#define XARN_EEPROM_ADDRESS_BITS_SMALL 8u
#define XARN_EEPROM_ADDRESS_BITS_LARGE 16u
// Flash software interface: one word is two bytes at byte address word x 2.
#define XARN_FLSW_POLLS 100000000u
#define XARN_FLSW_POLL_US 1u
#define XARN_FLSW_WORD_BYTES 2u

int32_t xarn_init_eeprom_params_generic(xarn_hw *hw);

// Word registers.
int32_t xarn_read_eerd_buffer_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_read_eerd_word(xarn_hw *hw, uint16_t offset, uint16_t *data);
int32_t xarn_write_eewr_buffer_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_write_eewr_word(xarn_hw *hw, uint16_t offset, uint16_t data);
// ee_reg: XARN_EEPROM_SELECT_READ or XARN_EEPROM_SELECT_WRITE.
int32_t xarn_poll_eerd_eewr_done(xarn_hw *hw, uint32_t ee_reg);

// Bit-banged SPI, each transaction under semaphore 0x1 and the grant.
int32_t xarn_read_eeprom_buffer_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_read_eeprom_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t *data);
int32_t xarn_write_eeprom_buffer_bit_bang_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_write_eeprom_generic(xarn_hw *hw, uint16_t offset, uint16_t data);
// One transaction of at most 256 words; the range is the caller's to check.
int32_t xarn_read_eeprom_buffer_bit_bang(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_write_eeprom_buffer_bit_bang(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
// Overwrites the 128 words at offset.
int32_t xarn_detect_eeprom_page_size_generic(xarn_hw *hw, uint16_t offset);
int32_t xarn_acquire_eeprom(xarn_hw *hw);
int32_t xarn_ready_eeprom(xarn_hw *hw);
void xarn_release_eeprom(xarn_hw *hw);
void xarn_standby_eeprom(xarn_hw *hw);
void xarn_shift_out_eeprom_bits(xarn_hw *hw, uint16_t data, uint16_t count);
uint16_t xarn_shift_in_eeprom_bits(xarn_hw *hw, uint16_t count);
void xarn_raise_eeprom_clk(xarn_hw *hw, uint32_t *eec);
void xarn_lower_eeprom_clk(xarn_hw *hw, uint32_t *eec);

// Flash software interface; the callers hold semaphore 0x1.
int32_t xarn_write_eeprom_buffer_flsw_generic(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t xarn_write_flsw_word(xarn_hw *hw, uint16_t offset, uint16_t data);
int32_t xarn_flsw_issue_command(xarn_hw *hw, uint32_t opcode, uint32_t address);
int32_t xarn_flsw_set_size(xarn_hw *hw, uint32_t bytes);
int32_t xarn_flsw_poll_done(xarn_hw *hw);
