// The chipset-integrated LAN family (MAC types 19 to 24): set-up and the software flag that
// guards the PHY and the registers shared with the firmware, the NVM kept in two banks of the
// chipset's shared SPI flash, and the PHY, link and MAC routines the family installs.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// MAC registers of the family.
#define GAVRA_OXALAN_CTRL_LANPHYPC_OVERRIDE 0x00010000u
// Cleared together with a set override while LANPHYPC is pulsed.
#define GAVRA_OXALAN_CTRL_LANPHYPC_VALUE 0x00020000u
// Both STATUS bits are polled or tested, then cleared by writing STATUS back without them.
#define GAVRA_OXALAN_STATUS_LAN_INIT_DONE 0x00000200u
#define GAVRA_OXALAN_STATUS_PHYRA 0x00000400u
#define GAVRA_OXALAN_EECD_SEC1VAL_VALID 0x00000300u  // bits 8 and 9: the bank bit is meaningful
// Bit 22 of EECD.
#define GAVRA_OXALAN_EECD_SEC1VAL 0x00400000u
// Tested on gavra_oxalan and gavra_oxblan: when it is clear and the PHY is yopa_3, the PHY init
// script runs.
#define GAVRA_OXALAN_EECD_PRESENT 0x00000100u
// Polled on gavra_sx_dorn after the LANPHYPC pulse.
#define GAVRA_OXALAN_CTRL_EXT_LPCD 0x00000004u
// Set before a probe of a PHY that is not answering, and cleared once the PHY answers or after the
// toggle.
#define GAVRA_OXALAN_CTRL_EXT_FORCE_SMBUS 0x00000800u
#define GAVRA_OXALAN_FEXTNVM3 0x0003Cu
// The counter field is bits 26 and 27. The 50 ms value puts 2 into it.
#define GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_MASK 0x0C000000u
#define GAVRA_OXALAN_FEXTNVM3_PHY_CFG_COUNTER_50MS 0x08000000u
#define GAVRA_OXALAN_EXTCNF_CTRL_GATE_PHY_CFG 0x00000080u
// FWSM supplies the manageability mode, firmware validity and PHY reset permission.
#define GAVRA_OXALAN_FWSM 0x05B54u
// The mode is bits 1 to 3, read as (FWSM & 0xE) >> 1. A mode of 2 sets only bit 0x4 inside the
// field.
#define GAVRA_OXALAN_FWSM_MODE_MASK 0x0000000Eu
#define GAVRA_OXALAN_FWSM_MODE_SHIFT 1
#define GAVRA_OXALAN_FWSM_MODE_IAMT 2u
// This bit lies inside the mode field, so the newer check accepts modes 2, 3, 6 and 7.
#define GAVRA_OXALAN_FWSM_MODE_SXALAN 0x00000004u
// Set means a PHY reset is allowed. gavra_check_reset_block_oxalan returns GAVRA_SUCCESS only
// then.
#define GAVRA_OXALAN_FWSM_RSPCIPHY 0x00000040u
// Bit 15. Both manageability checks require it.
#define GAVRA_OXALAN_FWSM_FW_VALID 0x00008000u

// PHY registers in the combined page/register form.
#define GAVRA_OXALAN_PHY_ID1 2u
// ID1 gives the identifier's high half and ID2 its low half.
#define GAVRA_OXALAN_PHY_ID2 3u
#define GAVRA_OXALAN_PHY_ID_REVISION_MASK 0xFu
// ID2 splits into the identifier bits (0xFFF0) and the revision (0xF).
#define GAVRA_OXALAN_PHY_ID_MASK 0xFFF0u
#define GAVRA_OXALAN_PHY_UNREADABLE 0xFFFFu
// The combined identifier when both registers read all ones: 0xFFFF << 16 | (0xFFFF & 0xFFF0).
#define GAVRA_OXALAN_PHY_ID_NONE 0xFFFFFFF0u
// The combined form is page * 32 + register: 768 * 32 + 25 = 0x6019, and 769 * 32 + 16 = 0x6030.
#define GAVRA_OXALAN_OEM_BITS 0x6019u  // page 768 register 25
#define GAVRA_OXALAN_OEM_LPLU 0x0004u
#define GAVRA_OXALAN_OEM_RESTART_AN 0x0400u
#define GAVRA_OXALAN_KMRN_MODE_CTRL 0x6030u  // page 769 register 16
#define GAVRA_OXALAN_KMRN_MDIO_SLOW 0x0400u
#define GAVRA_OXALAN_CV_SMB_CTRL 0x6037u  // page 769 register 23
// Bit 0 of CV_SMB_CTRL. It is cleared with a locked read and write once gavra_sx_dorn's PHY
// answers.
#define GAVRA_OXALAN_CV_SMB_CTRL_FORCE_SMBUS 0x0001u

// NVM in the shared flash.
#define GAVRA_NVM_TYPE_FLASH_SW 6u
#define GAVRA_OXALAN_SHADOW_RAM_WORDS GAVRA_SHADOW_RAM_WORDS
// The flash sector size in bytes.
#define GAVRA_OXALAN_FLASH_SECTOR 4096u
// GFPREG keeps one field in its low 13 bits and another from bit 16 up.
#define GAVRA_OXALAN_GFPREG_BASE_MASK 0x1FFFu
#define GAVRA_OXALAN_GFPREG_LIMIT_SHIFT 16
// Offsets within the flash register window, passed with its base to the gavra_read_flash_reg and
// gavra_write_flash_reg calls.
#define GAVRA_OXALAN_HSFSTS 0x04u
#define GAVRA_OXALAN_HSFCTL 0x06u
#define GAVRA_OXALAN_FADDR 0x08u
#define GAVRA_OXALAN_FDATA0 0x10u
#define GAVRA_OXALAN_GFPREG 0x00u
#define GAVRA_OXALAN_HSFSTS_DONE 0x0001u
#define GAVRA_OXALAN_HSFSTS_ERROR 0x0002u
#define GAVRA_OXALAN_HSFSTS_DAEL 0x0004u
// A two-bit field at bits 3 and 4 of HSFSTS.
#define GAVRA_OXALAN_HSFSTS_ERASE_MASK 0x0018u
#define GAVRA_OXALAN_HSFSTS_ERASE_SHIFT 3
#define GAVRA_OXALAN_HSFSTS_IN_PROGRESS 0x0020u
#define GAVRA_OXALAN_HSFSTS_DESCRIPTOR_VALID 0x4000u
#define GAVRA_OXALAN_HSFCTL_GO 0x0001u
#define GAVRA_OXALAN_HSFCTL_CYCLE_MASK 0x0006u
// The cycle code occupies bits 1 and 2. A write cycle puts 2 << 1 = 0x0004 in HSFCTL, an erase
// 0x0006, and a read 0.
#define GAVRA_OXALAN_HSFCTL_CYCLE_SHIFT 1
#define GAVRA_OXALAN_HSFCTL_COUNT_MASK 0x0300u
// A two-bit byte-count field at bits 8 and 9 of HSFCTL.
#define GAVRA_OXALAN_HSFCTL_COUNT_SHIFT 8
#define GAVRA_OXALAN_CYCLE_READ 0u
#define GAVRA_OXALAN_CYCLE_WRITE 2u
#define GAVRA_OXALAN_CYCLE_ERASE 3u
// Limits a flash address to 24 bits.
#define GAVRA_OXALAN_LINEAR_ADDRESS_MASK 0x00FFFFFFu
#define GAVRA_OXALAN_FLASH_CYCLE_POLLS 10000000u
#define GAVRA_OXALAN_FLASH_ATTEMPTS 11u
#define GAVRA_OXALAN_BYTE_RETRIES 100u
// With 100 retries at 100 us each, a byte write is retried for about 10 ms.
#define GAVRA_OXALAN_BYTE_RETRY_US 100u
#define GAVRA_OXALAN_ERASE_FAILURES 10u
#define GAVRA_OXALAN_NVM_BANK_SIGNATURE_WORD 0x13u
// In byte addressing, word 0x13 occupies bytes 0x26 and 0x27, so 0x27 = 2 * 0x13 + 1 is its high
// byte.
#define GAVRA_OXALAN_NVM_BANK_SIGNATURE_BYTE 0x27u  // high byte of word 0x13
// The top two bits of the signature byte. The valid pattern sets only the upper one.
#define GAVRA_OXALAN_NVM_BANK_VALID_MASK 0xC0u
#define GAVRA_OXALAN_NVM_BANK_VALID 0x80u
#define GAVRA_OXALAN_NVM_COMPAT_WORD 0x03u
#define GAVRA_OXALAN_NVM_COMPAT_VALID_CSUM 0x0001u
#define GAVRA_OXALAN_NVM_FUTURE_INIT_WORD1 0x19u
#define GAVRA_OXALAN_NVM_FUTURE_INIT_WORD1_VALID_CSUM 0x0040u
#define GAVRA_OXALAN_NVM_LED_WORD 0x04u
#define GAVRA_OXALAN_LED_DEFAULT 0x1981u

// Gives the family data block. gavra_init_mac_params_oxalan uses it to set lock_loss_workaround.
gavra_family_data_oxalan *gavra_family_oxalan(gavra_hw *hw);

// Set-up and PHY ownership.
void gavra_init_function_pointers_oxalan(gavra_hw *hw);
int32_t gavra_init_mac_params_oxalan(gavra_hw *hw);
int32_t gavra_init_phy_params_oxalan(gavra_hw *hw);
int32_t gavra_init_phy_params_sxalan(gavra_hw *hw);
int32_t gavra_init_phy_workarounds_sxalan(gavra_hw *hw);
bool gavra_check_phy_access_sxalan(gavra_hw *hw);
void gavra_toggle_lanphypc_sx_dorn(gavra_hw *hw);
// Installed as phy.ops.acquire and phy.ops.release. Acquire returns GAVRA_ERR_CONFIG if the flag
// is not obtained; release returns nothing.
int32_t gavra_acquire_swflag_oxalan(gavra_hw *hw);
void gavra_release_swflag_oxalan(gavra_hw *hw);
bool gavra_check_mng_mode_oxalan(gavra_hw *hw);
bool gavra_check_mng_mode_sxalan(gavra_hw *hw);
// Returns GAVRA_SUCCESS when a reset is allowed and GAVRA_BLK_PHY_RESET otherwise.
int32_t gavra_check_reset_block_oxalan(gavra_hw *hw);
int32_t gavra_get_bus_info_oxalan(gavra_hw *hw);
int32_t gavra_get_cfg_done_oxalan(gavra_hw *hw);
void gavra_lan_init_done_oxalan(gavra_hw *hw);
void gavra_power_down_phy_oxalan(gavra_hw *hw);

// NVM in the shared flash.
int32_t gavra_init_nvm_params_oxalan(gavra_hw *hw);
int32_t gavra_acquire_nvm_oxalan(gavra_hw *hw);
void gavra_release_nvm_oxalan(gavra_hw *hw);
int32_t gavra_valid_nvm_bank_detect_oxalan(gavra_hw *hw, uint32_t *bank);
int32_t gavra_read_nvm_oxalan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_write_nvm_oxalan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data);
int32_t gavra_update_nvm_checksum_oxalan(gavra_hw *hw);
int32_t gavra_validate_nvm_checksum_oxalan(gavra_hw *hw);
int32_t gavra_valid_led_default_oxalan(gavra_hw *hw, uint16_t *data);
int32_t gavra_read_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t *data);
int32_t gavra_read_flash_word_oxalan(gavra_hw *hw, uint32_t offset, uint16_t *data);
int32_t gavra_read_flash_data_oxalan(gavra_hw *hw, uint32_t offset, uint8_t size, uint16_t *data);
int32_t gavra_write_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t data);
int32_t gavra_write_flash_word_oxalan(gavra_hw *hw, uint32_t offset, uint16_t data);
int32_t gavra_write_flash_data_oxalan(gavra_hw *hw, uint32_t offset, uint8_t size, uint16_t data);
int32_t gavra_retry_write_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t byte);
int32_t gavra_erase_flash_bank_oxalan(gavra_hw *hw, uint32_t bank);
int32_t gavra_flash_cycle_init_oxalan(gavra_hw *hw);
int32_t gavra_flash_cycle_oxalan(gavra_hw *hw, uint32_t timeout);

// PHY reset, configuration and power states.
int32_t gavra_phy_hw_reset_oxalan(gavra_hw *hw);
int32_t gavra_post_phy_reset_oxalan(gavra_hw *hw);
int32_t gavra_sw_lcd_config_oxalan(gavra_hw *hw);
int32_t gavra_write_smbus_addr(gavra_hw *hw);
int32_t gavra_oem_bits_config_oxalan(gavra_hw *hw, bool d0_state);
void gavra_gate_hw_phy_config_oxalan(gavra_hw *hw, bool gate);
int32_t gavra_yoxi_phy_workarounds_oxalan(gavra_hw *hw);
int32_t gavra_yoti_phy_workarounds_oxalan(gavra_hw *hw);
int32_t gavra_set_mdio_slow_mode_yoxi(gavra_hw *hw);
int32_t gavra_yoxi_phy_tuning_workaround_oxalan(gavra_hw *hw);
int32_t gavra_yoxi_phy_powerdown_workaround_oxalan(gavra_hw *hw);
void gavra_yopa3_phy_powerdown_workaround_oxalan(gavra_hw *hw);
void gavra_gig_downshift_workaround_oxalan(gavra_hw *hw);
// The read flag selects the direction. The read and write forms below share this one routine.
int32_t __gavra_access_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data, bool read);
int32_t gavra_read_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t *data);
int32_t gavra_write_emi_reg_locked(gavra_hw *hw, uint16_t address, uint16_t data);
int32_t gavra_set_lplu_state_sxalan(gavra_hw *hw, bool active);
int32_t gavra_set_d0_lplu_state_oxalan(gavra_hw *hw, bool active);
int32_t gavra_set_d3_lplu_state_oxalan(gavra_hw *hw, bool active);
void gavra_suspend_workarounds_oxalan(gavra_hw *hw);
void gavra_resume_workarounds_sxalan(gavra_hw *hw);

// Link management.
int32_t gavra_check_for_copper_link_oxalan(gavra_hw *hw);
int32_t gavra_setup_link_oxalan(gavra_hw *hw);
int32_t gavra_setup_copper_link_oxalan(gavra_hw *hw);
int32_t gavra_setup_copper_link_sx_dorn(gavra_hw *hw);
int32_t gavra_get_link_up_info_oxalan(gavra_hw *hw, uint16_t *speed, uint16_t *duplex);
int32_t gavra_k1_gig_workaround_yoxi(gavra_hw *hw, bool link);
int32_t gavra_configure_k1_oxalan(gavra_hw *hw, bool enable);
int32_t gavra_k1_link_workaround_sx_dorn(gavra_hw *hw, bool link);
int32_t gavra_k1_workaround_yoti(gavra_hw *hw);
int32_t gavra_set_eee_sxalan(gavra_hw *hw);
int32_t gavra_platform_pm_sx_dorn(gavra_hw *hw, bool link);
uint32_t gavra_decode_ltr_latency(uint16_t value);
int32_t gavra_set_obff_timer_sx_dorn(gavra_hw *hw, uint32_t timer);
int32_t gavra_sirl_lock_loss_workaround_oxalan(gavra_hw *hw);
bool gavra_get_sirl_lock_loss_workaround_oxalan(gavra_hw *hw);
void gavra_set_sirl_lock_loss_workaround_oxalan(gavra_hw *hw, bool enable);

// MAC reset, initialisation, addresses and LEDs.
int32_t gavra_reset_hw_oxalan(gavra_hw *hw);
int32_t gavra_init_hw_oxalan(gavra_hw *hw);
void gavra_initialize_hw_bits_oxalan(gavra_hw *hw);
int32_t gavra_rar_set_sxblan(gavra_hw *hw, uint8_t *addr, uint32_t index);
int32_t gavra_rar_set_sx_dorn(gavra_hw *hw, uint8_t *addr, uint32_t index);
void gavra_update_mc_addr_list_sxblan(gavra_hw *hw, uint8_t *mc_addr_list, uint32_t mc_addr_count);
void gavra_copy_rx_addrs_to_phy_oxalan(gavra_hw *hw);
int32_t gavra_yoti_jumbo_workaround_oxalan(gavra_hw *hw, bool enable);
uint32_t gavra_calc_rx_da_crc(uint8_t *addr);
int32_t gavra_id_led_init_sxalan(gavra_hw *hw);
int32_t gavra_setup_led_sxalan(gavra_hw *hw);
int32_t gavra_cleanup_led_oxalan(gavra_hw *hw);
int32_t gavra_led_on_oxalan(gavra_hw *hw);
int32_t gavra_led_off_oxalan(gavra_hw *hw);
int32_t gavra_cleanup_led_sxalan(gavra_hw *hw);
int32_t gavra_led_on_sxalan(gavra_hw *hw);
int32_t gavra_led_off_sxalan(gavra_hw *hw);
void gavra_clear_hw_cntrs_oxalan(gavra_hw *hw);
