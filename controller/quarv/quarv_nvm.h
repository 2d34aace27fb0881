// NVM access of the 40 GbE controllers: the NVM block of quarv_hw (shadow-RAM size, ownership
// times, blank mode), ownership through the firmware's resource commands timed by the
// controller's free-running timer, shadow-RAM reads through GLNVM_SRCTL, writes through the
// firmware's NVM update command, and the software checksum.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

// Registers.
#define QUARV_REG_NVM_GENERAL 0xB6100u
#define QUARV_SR_SIZE_SHIFT 5u
#define QUARV_SR_SIZE_MASK 0x7u
#define QUARV_SR_BASE_WORDS 512u
#define QUARV_REG_NVM_FLASH_ACCESS 0xB6108u
#define QUARV_NVM_NORMAL_MODE 0x40u
#define GLNVM_SRCTL 0xB6110u
#define QUARV_SRCTL_ADDRESS_SHIFT 14u
#define QUARV_SRCTL_START 0x40000000u
#define QUARV_SRCTL_DONE 0x80000000u
#define QUARV_REG_SR_DATA 0xB6114u
#define QUARV_SR_DATA_SHIFT 16u
#define QUARV_REG_NVM_TIMER 0x881BCu
#define QUARV_TIMER_TICKS_PER_MS 500u

// Ownership: how long the firmware grants it, and how long a refused acquire keeps asking.
#define QUARV_NVM_TIMEOUT_MS 18000u
#define QUARV_NVM_RETRY_TICKS 9000000u
#define QUARV_NVM_RETRY_DELAY_MS 10u
// The done-bit wait.
#define QUARV_SRCTL_POLLS 100000u
#define QUARV_SRCTL_POLL_US 5u
// Write limits: one update covers at most one sector of words.
#define QUARV_NVM_SECTOR_WORDS 2048u
// Words of the shadow RAM this code reads.
#define QUARV_NVM_VERSION_WORD 0x18u
#define QUARV_NVM_CHECKSUM_POINTER_WORD 0x2Fu
#define QUARV_NVM_CHECKSUM_WORD 0x3Fu
#define QUARV_NVM_CHECKSUM_SKIP_WORDS 1024u
#define QUARV_NVM_CHECKSUM_BASE 0xBABAu

int quarv_init_nvm(quarv_hw *hw);
int quarv_acquire_nvm(quarv_hw *hw, uint16_t access);
int quarv_release_nvm(quarv_hw *hw);
int quarv_read_nvm_srctl(quarv_hw *hw, uint16_t word_offset, uint16_t *data);
int quarv_poll_sr_srctl_done_bit(quarv_hw *hw);
int quarv_read_nvm_word(quarv_hw *hw, uint16_t word_offset, uint16_t *data);
int quarv_read_nvm_buffer(quarv_hw *hw, uint16_t word_offset, uint16_t *word_count, uint16_t *data);
int quarv_write_nvm_aq(quarv_hw *hw, uint8_t module_pointer, uint32_t word_offset, uint16_t word_count,
                       const void *data, uint8_t last_command);
int quarv_write_nvm_word(quarv_hw *hw, uint32_t word_offset, const void *data);
int quarv_write_nvm_buffer(quarv_hw *hw, uint8_t module_pointer, uint32_t word_offset, uint16_t word_count,
                           const void *data);
int quarv_calc_nvm_checksum(quarv_hw *hw, uint16_t *checksum);
int quarv_validate_nvm_checksum(quarv_hw *hw, uint16_t *checksum);
int quarv_update_nvm_checksum(quarv_hw *hw);
