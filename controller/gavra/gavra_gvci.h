// The first-generation gigabit MAC (MAC type 1): a fiber-only controller with a 64-word
// Microwire EEPROM and the older register layout, which the register calls translate.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

// The revision whose memory-write-and-invalidate must be off while the MAC resets.
#define GAVRA_GVCI_MWI_REVISION 2u
#define GAVRA_GVCI_RESET_QUIET_MS 10u
#define GAVRA_GVCI_RESET_RELOAD_MS 2u
#define GAVRA_GVCI_RECEIVER_RESET_MS 5u
#define GAVRA_GVCI_RECEIVER_RELEASE_MS 1u
#define GAVRA_GVCI_EEPROM_WORDS 64u
#define GAVRA_GVCI_EEPROM_ADDRESS_BITS 6u

void gavra_init_function_pointers_gvci(gavra_hw *hw);
int32_t gavra_init_mac_params_gvci(gavra_hw *hw);
int32_t gavra_init_nvm_params_gvci(gavra_hw *hw);
int32_t gavra_init_phy_params_gvci(gavra_hw *hw);
int32_t gavra_get_bus_info_gvci(gavra_hw *hw);
int32_t gavra_reset_hw_gvci(gavra_hw *hw);
int32_t gavra_init_hw_gvci(gavra_hw *hw);
int32_t gavra_setup_link_gvci(gavra_hw *hw);
int32_t gavra_led_on_gvci(gavra_hw *hw);
int32_t gavra_led_off_gvci(gavra_hw *hw);
int32_t gavra_rar_set_gvci(gavra_hw *hw, uint8_t *addr, uint32_t index);
void gavra_clear_hw_cntrs_gvci(gavra_hw *hw);
int32_t gavra_read_mac_addr_gvci(gavra_hw *hw);
