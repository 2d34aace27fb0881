// The PCIe server/client family (MAC types 13 to 17): two-port controllers whose ports are
// copper, fiber or internal SerDes (13, 14) and single-port copper controllers whose NVM is an
// SPI EEPROM or a flash behind the controller (15 to 17). Three hardware locks arbitrate with
// the other port and the firmware; the NVM writers force a few bits into the caller's words; a
// SerDes port runs its own link state machine.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// Values of mac.serdes_state.
#define GAVRA_SERDES_LINK_DOWN 0u
#define GAVRA_SERDES_LINK_AUTONEG_PROGRESS 1u
#define GAVRA_SERDES_LINK_AUTONEG_COMPLETE 2u
#define GAVRA_SERDES_LINK_FORCED_UP 3u

// Registers of this family beside gavra_regs.h.
#define GAVRA_GVJO_TXCW 0x00178u          // transmit configuration word
#define GAVRA_GVJO_RXCW 0x00180u          // receive configuration word
#define GAVRA_GVJO_ICR 0x000C0u           // interrupt cause
#define GAVRA_GVJO_SCTL 0x00024u          // SerDes control of types 13-14
#define GAVRA_GVJO_PHY_CTRL 0x00F10u      // low-power link-up control of types 16-17
#define GAVRA_GVJO_CFG_DONE 0x01010u      // per-port configuration done
#define GAVRA_GVJO_FLOP 0x0103Cu          // flash opcode
#define GAVRA_GVJO_TARC0 0x03840u
#define GAVRA_GVJO_TARC1 0x03940u
#define GAVRA_GVJO_TXDCTL0 0x03828u
#define GAVRA_GVJO_TXDCTL1 0x03928u
#define GAVRA_GVJO_KABGTXD 0x03004u
#define GAVRA_GVJO_REG_1100 0x01100u
#define GAVRA_GVJO_RFCTL 0x05008u
#define GAVRA_GVJO_FWSM 0x05B54u
#define GAVRA_GVJO_SWSM2 0x05B58u         // second software semaphore, shared by both ports
#define GAVRA_GVJO_GCR2 0x05B64u
#define GAVRA_GVJO_HICR 0x08F00u

#define GAVRA_GVJO_SWSM2_LOCK 0x00000002u
#define GAVRA_GVJO_CFG_DONE_PORT0 0x00040000u
#define GAVRA_GVJO_CFG_DONE_POLLS 100u
#define GAVRA_GVJO_EECD_ADDR_BITS 0x00000400u
#define GAVRA_GVJO_EECD_SIZE_MASK 0x00007800u
#define GAVRA_GVJO_EECD_SIZE_SHIFT 11
#define GAVRA_GVJO_EECD_SIZE_EXTRA 6u
#define GAVRA_GVJO_EECD_SIZE_MAX_POWER 14u
#define GAVRA_GVJO_EECD_FLASH_TYPE 0x00018000u
#define GAVRA_GVJO_EECD_FLUPD 0x00080000u
#define GAVRA_GVJO_EECD_SEC1VAL 0x00100000u
#define GAVRA_GVJO_EECD_REQ_GNT 0x000000C0u
#define GAVRA_GVJO_FLASH_WORDS 2048u
#define GAVRA_GVJO_FLUPD_POLLS 2000u
#define GAVRA_GVJO_FLOP_OPCODE_MASK 0x0000FF00u
#define GAVRA_GVJO_FLOP_OPCODE_SHIFT 8
#define GAVRA_GVJO_FLOP_FIRMWARE_RESET_OPCODE 0xDBu
#define GAVRA_GVJO_HICR_FW_RESET_ENABLE 0x40u
#define GAVRA_GVJO_HICR_FW_RESET 0x80u
#define GAVRA_GVJO_NVM_COMPAT_WORD 0x10u
#define GAVRA_GVJO_NVM_COMPAT_NO_FIX 0x0010u
#define GAVRA_GVJO_NVM_FUTURE_INIT_WORD1 0x23u
#define GAVRA_GVJO_NVM_FIXED 0x8000u
#define GAVRA_GVJO_NVM_INIT_CTRL_2 0x0Fu
#define GAVRA_GVJO_NVM_MNG_MODE_MASK 0x6000u
#define GAVRA_GVJO_NVM_WORD_19 0x19u
#define GAVRA_GVJO_NVM_WORD_19_FORCE 0x1000u
#define GAVRA_GVJO_NVM_WORD_1B 0x1Bu
#define GAVRA_GVJO_NVM_WORD_1B_KEEP_GVME 0xFFBFu
#define GAVRA_GVJO_NVM_WORD_1B_KEEP 0xFC3Fu
#define GAVRA_GVJO_NVM_WORD_4A 0x4Au
#define GAVRA_GVJO_NVM_WORD_4A_KEEP 0xFFDFu
#define GAVRA_GVJO_LED_DEFAULT_GVME 0x1811u
#define GAVRA_GVJO_LED_RESERVED_GVME 0xF746u
#define GAVRA_GVJO_SMBI_TIMEOUT_LIMIT 3u
#define GAVRA_GVJO_PHY_OWNERSHIP_ATTEMPTS 10u
#define GAVRA_GVJO_PHY_OWNERSHIP_POLL_MS 2u
#define GAVRA_GVJO_RESET_SETTLE_MS 10u
#define GAVRA_GVJO_POST_RESET_MS 25u
#define GAVRA_GVJO_FLASH_RESET_US 10u
#define GAVRA_GVJO_PHY_ID_GAP_US 20u
#define GAVRA_GVJO_SERDES_SAMPLE_US 10u
#define GAVRA_GVJO_SERDES_RETRIES 5u

// Ids the identification accepts.
#define GAVRA_GVJO_PHY_ID_INTEGRATED 0x02A80380u
#define GAVRA_GVJO_PHY_ID_M88 0x01410CC0u
#define GAVRA_GVJO_PHY_ID_YORU2 0x01410CB1u
#define GAVRA_GVJO_PHY_ID_YORU2_ALT 0x01410CD0u

// Private state of the family, kept in the record's family_data.
struct gavra_family_data_gvjo {
  bool laa_enabled;
  uint32_t smbi_timeouts;
};
gavra_family_data_gvjo *gavra_gvjo_data(gavra_hw *hw);

// The statistics the PCIe families clear beyond the common ones, in the order they are read;
// closed by a zero.
extern const uint32_t gavra_gvjo_extra_counters[];

void gavra_init_function_pointers_gvjo(gavra_hw *hw);
int32_t gavra_init_mac_params_gvjo(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvjo(gavra_hw *hw);
void gavra_set_spi_nvm_geometry_gvjo(gavra_hw *hw, uint32_t eecd);
uint16_t gavra_spi_nvm_words_gvjo(uint32_t eecd);
int32_t gavra_init_phy_params_gvjo(gavra_hw *hw);
int32_t gavra_get_phy_id_gvjo(gavra_hw *hw);

int32_t gavra_get_hw_semaphore_gvjo(gavra_hw *hw);
void gavra_put_hw_semaphore_gvjo(gavra_hw *hw);
int32_t gavra_get_hw_semaphore_gvla(gavra_hw *hw);
void gavra_put_hw_semaphore_gvla(gavra_hw *hw);
int32_t gavra_get_hw_semaphore_gvme(gavra_hw *hw);
void gavra_put_hw_semaphore_gvme(gavra_hw *hw);

int32_t gavra_acquire_nvm_gvjo(gavra_hw *hw);
void gavra_release_nvm_gvjo(gavra_hw *hw);
int32_t gavra_write_nvm_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
void gavra_validate_nvm_bits_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_eewr_gvjo(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_update_nvm_checksum_gvjo(gavra_hw *hw);
int32_t gavra_validate_nvm_checksum_gvjo(gavra_hw *hw);
int32_t gavra_fix_nvm_checksum_gvjo(gavra_hw *hw);
int32_t gavra_valid_led_default_gvjo(gavra_hw *hw, uint16_t *data);

int32_t gavra_reset_hw_gvjo(gavra_hw *hw);
int32_t gavra_init_hw_gvjo(gavra_hw *hw);
void gavra_initialize_hw_bits_gvjo(gavra_hw *hw);
void gavra_clear_vfta_gvjo(gavra_hw *hw);
bool gavra_check_mng_mode_gvme(gavra_hw *hw);
int32_t gavra_led_on_gvme(gavra_hw *hw);
bool gavra_check_phy_gvme(gavra_hw *hw);
int32_t gavra_read_mac_addr_gvjo(gavra_hw *hw);
bool gavra_get_laa_state_gvjo(gavra_hw *hw);
void gavra_set_laa_state_gvjo(gavra_hw *hw, bool state);
void gavra_clear_hw_cntrs_gvjo(gavra_hw *hw);

int32_t gavra_setup_link_gvjo(gavra_hw *hw);
int32_t gavra_setup_copper_link_gvjo(gavra_hw *hw);
int32_t gavra_setup_fiber_serdes_link_gvjo(gavra_hw *hw);
int32_t gavra_check_for_serdes_link_gvjo(gavra_hw *hw);

int32_t gavra_get_cfg_done_gvjo(gavra_hw *hw);
int32_t gavra_set_d0_lplu_state_gvjo(gavra_hw *hw, bool active);
int32_t gavra_set_d0_lplu_state_gvme(gavra_hw *hw, bool active);
int32_t gavra_set_d3_lplu_state_gvme(gavra_hw *hw, bool active);
void gavra_power_down_phy_copper_gvjo(gavra_hw *hw);
