// The flash-less family (MAC types 30 and 31): server controllers whose NVM is either the on-chip
// one-time-programmable memory (iNVM, records looked up word by word) or, when a flash is fitted,
// the controller's shadow RAM, written word by word and copied to the flash by a flash-update
// command. Everything else is the server family's; this family replaces its NVM set-up and brings
// its own software/firmware semaphore.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_hw.h"

struct gavra_fw_version;

#define GAVRA_EECD_FLASH_DETECTED_GVXA 0x00080000u  // bit 19
#define GAVRA_EECD_FLUPD_GVXA 0x00800000u           // bit 23: start the flash update
#define GAVRA_EECD_FLUDONE_GVXA 0x04000000u         // bit 26: no flash update running
#define GAVRA_SRWR_GVXA 0x12018u
#define GAVRA_INVM_DATA_GVXA 0x12120u  // + 4 * i
#define GAVRA_INVM_SIZE_GVXA 64u

// iNVM records: the type in bits 0-2 of a record's first dword.
#define GAVRA_INVM_RECORD_TYPE_MASK 0x7u
#define GAVRA_INVM_UNINITIALIZED_STRUCTURE 0u
#define GAVRA_INVM_WORD_AUTOLOAD_STRUCTURE 1u
#define GAVRA_INVM_CSR_AUTOLOAD_STRUCTURE 2u
#define GAVRA_INVM_RSA_KEY_SHA256_STRUCTURE 4u
#define GAVRA_INVM_CSR_AUTOLOAD_DATA_SIZE_IN_DWORDS 1u
#define GAVRA_INVM_RSA_KEY_SHA256_DATA_SIZE_IN_DWORDS 8u
#define GAVRA_INVM_WORD_ADDRESS_SHIFT 9
#define GAVRA_INVM_WORD_ADDRESS_MASK 0x7Fu
#define GAVRA_INVM_WORD_DATA_SHIFT 16

// How often the release retries the semaphore take before it leaves SW_FW_SYNC as it is (as the
// server family's release does).
#define GAVRA_SWFW_RELEASE_ATTEMPTS_GVXA GAVRA_SWFW_SYNC_ATTEMPTS
#define GAVRA_SRWR_POLLS_GVXA 100000u
#define GAVRA_SRWR_POLL_US_GVXA 5u
#define GAVRA_FLUDONE_POLLS_GVXA 20000u
#define GAVRA_FLUDONE_POLL_US_GVXA 5u
#define GAVRA_SR_CHUNK_WORDS_GVXA 512u
#define GAVRA_LED_DEFAULT_SERDES_GVXA 0x0118u
#define GAVRA_LED_DEFAULT_GVXA 0x0819u

void gavra_init_function_pointers_gvxa(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvxa(gavra_hw *hw);
int32_t gavra_acquire_nvm_gvxa(gavra_hw *hw);
void gavra_release_nvm_gvxa(gavra_hw *hw);
int32_t gavra_acquire_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask);
void gavra_release_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask);
int32_t gavra_get_hw_semaphore_gvxa(gavra_hw *hw);
int32_t gavra_read_nvm_srrd_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_srwr_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_srwr(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_read_invm_word_gvxa(gavra_hw *hw, uint8_t address, uint16_t *data);
int32_t gavra_read_invm_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver);
int32_t gavra_validate_nvm_checksum_gvxa(gavra_hw *hw);
int32_t gavra_update_nvm_checksum_gvxa(gavra_hw *hw);
bool gavra_get_flash_presence_gvxa(gavra_hw *hw);
int32_t gavra_update_flash_gvxa(gavra_hw *hw);
int32_t gavra_pool_flash_update_done_gvxa(gavra_hw *hw);
int32_t gavra_valid_led_default_gvxa(gavra_hw *hw, uint16_t *data);
