// The generic NVM layer: the default NVM table with its null routines, word access to serial
// EEPROMs by bit-banging EECD (SPI and Microwire parts) or through the EEPROM read register, the
// request/grant handshake, the checksum rule, the reload command, the firmware version summary and
// the station-address reader. The board part number lives in gavra_pba.h, the protected blocks
// in gavra_nvm_blocks.h.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_CTRL_EXT_EE_RST 0x00002000u
#define GAVRA_NVM_RELOAD_DELAY_US 10u

// NVM kinds of nvm.type.
#define GAVRA_NVM_TYPE_NONE 1u
#define GAVRA_NVM_TYPE_SPI 2u
#define GAVRA_NVM_TYPE_MICROWIRE 3u
#define GAVRA_NVM_TYPE_FLASH 4u
#define GAVRA_NVM_TYPE_INVM 5u

// EECD pins and the request/grant pair.
#define GAVRA_EECD_SK 0x01u
#define GAVRA_EECD_CS 0x02u
#define GAVRA_EECD_DI 0x04u
#define GAVRA_EECD_DO 0x08u
#define GAVRA_EECD_REQ 0x40u
#define GAVRA_EECD_GNT 0x80u
#define GAVRA_NVM_GRANT_ATTEMPTS 1000u
#define GAVRA_NVM_GRANT_POLL_US 5u

// SPI commands.
#define GAVRA_NVM_READ_OPCODE_SPI 0x03u
#define GAVRA_NVM_WRITE_OPCODE_SPI 0x02u
#define GAVRA_NVM_A8_OPCODE_SPI 0x08u  // address bit 8 of an 8-bit-address part
#define GAVRA_NVM_WREN_OPCODE_SPI 0x06u
#define GAVRA_NVM_RDSR_OPCODE_SPI 0x05u
#define GAVRA_NVM_STATUS_RDY_SPI 0x01u
#define GAVRA_NVM_STATUS_BITS_SPI 8u
#define GAVRA_NVM_SPI_A8_FIRST_WORD 128u
#define GAVRA_NVM_SPI_SHORT_ADDRESS_BITS 8u
#define GAVRA_NVM_SPI_READY_ATTEMPTS 5000u
#define GAVRA_NVM_SPI_READY_POLL_US 5u
#define GAVRA_NVM_SPI_SELECT_US 1u

// Microwire commands.
#define GAVRA_NVM_READ_OPCODE_MICROWIRE 0x6u
#define GAVRA_NVM_WRITE_OPCODE_MICROWIRE 0x5u
#define GAVRA_NVM_EWEN_OPCODE_MICROWIRE 0x13u
#define GAVRA_NVM_EWDS_OPCODE_MICROWIRE 0x10u
#define GAVRA_NVM_MICROWIRE_EXTRA_OPCODE_BITS 2u
#define GAVRA_NVM_MICROWIRE_WRITE_ATTEMPTS 200u
#define GAVRA_NVM_MICROWIRE_WRITE_POLL_US 50u

#define GAVRA_NVM_WORD_BITS 16u

// EEPROM read and write registers.
#define GAVRA_EEWR 0x0102Cu
#define GAVRA_NVM_RW_REG_START 0x1u
#define GAVRA_NVM_RW_REG_DONE 0x2u
#define GAVRA_NVM_RW_ADDR_SHIFT 2
// The word address field, bits 2-15, reaches word 0x3FFF; the register would take a higher
// word for the one 0x4000 below it.
#define GAVRA_NVM_RW_REG_WORDS 0x4000u
#define GAVRA_NVM_RW_REG_DATA_SHIFT 16
#define GAVRA_NVM_POLL_ATTEMPTS 100000u
#define GAVRA_NVM_POLL_US 5u

// The checksummed area.
#define GAVRA_NVM_CHECKSUM_REG 0x003Fu
#define GAVRA_NVM_SUM 0xBABAu

// Words of the version summary.
#define GAVRA_NVM_VERSION 0x0005u
#define GAVRA_NVM_COMB_VER_PTR 0x003Du
#define GAVRA_NVM_ETRACK_WORD 0x0042u
#define GAVRA_NVM_ETRACK_HIWORD 0x0043u
#define GAVRA_NVM_COMB_VER_OFF 0x0083u
#define GAVRA_NVM_ETRACK_VALID 0x8u
#define GAVRA_NVM_MAJOR_SHIFT 12
#define GAVRA_NVM_MINOR_SHIFT 4
#define GAVRA_NVM_MINOR_MASK 0xFFu
#define GAVRA_NVM_BUILD_MASK 0xFu
#define GAVRA_NVM_NEW_MINOR_TEST_SHIFT 8  // bits 11-8 clear: the minor field is bits 7-0
#define GAVRA_NVM_NEW_MINOR_TEST_MASK 0xFu
#define GAVRA_NVM_DECIMAL_DIGIT_BITS 4
#define GAVRA_NVM_DECIMAL_DIGIT_MASK 0xFu
#define GAVRA_NVM_POINTER_NONE 0x0000u
#define GAVRA_NVM_WORD_ERASED 0xFFFFu

struct gavra_fw_version {
  uint32_t track_id;
  uint16_t nvm_major;
  uint16_t nvm_minor;
  uint16_t nvm_build;
  uint8_t invm_major;
  uint8_t invm_minor;
  uint8_t invm_image_type;
  bool option_rom_valid;
  uint16_t option_rom_major;
  uint16_t option_rom_build;
  uint16_t option_rom_patch;
};

void gavra_init_nvm_ops_generic(gavra_hw *hw);
int32_t gavra_null_read_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_null_write_nvm(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
void gavra_null_nvm_generic(gavra_hw *hw);
int32_t gavra_null_led_default(gavra_hw *hw, uint16_t *data);
void gavra_reload_nvm_generic(gavra_hw *hw);
int32_t gavra_read_mac_addr_generic(gavra_hw *hw);

void gavra_eec_clock_high(gavra_hw *hw, uint32_t *eecd);
void gavra_eec_clock_low(gavra_hw *hw, uint32_t *eecd);
void gavra_shift_out_eec_bits(gavra_hw *hw, uint16_t data, uint16_t count);
uint16_t gavra_shift_in_eec_bits(gavra_hw *hw, uint16_t count);
void gavra_standby_nvm(gavra_hw *hw);
int32_t gavra_ready_nvm_eeprom(gavra_hw *hw);
void gavra_stop_nvm(gavra_hw *hw);
int32_t gavra_acquire_nvm_generic(gavra_hw *hw);
void gavra_release_nvm_generic(gavra_hw *hw);
int32_t gavra_poll_eerd_eewr_done(gavra_hw *hw, bool write);

int32_t gavra_read_nvm_spi(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_read_nvm_microwire(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_read_nvm_eerd(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_spi(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_microwire(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);

// Words first .. first + count - 1 must sum to GAVRA_NVM_SUM; failures are traced under the
// caller's name. Shared by the whole-image check and the server controllers' per-port sections.
int32_t gavra_validate_nvm_words(gavra_hw *hw, uint16_t first, uint16_t count, const char *caller);
int32_t gavra_validate_nvm_checksum_generic(gavra_hw *hw);
int32_t gavra_update_nvm_checksum_generic(gavra_hw *hw);

void gavra_get_fw_version(gavra_hw *hw, gavra_fw_version *fw_vers);
