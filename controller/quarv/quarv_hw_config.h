// The set-up a 40 GbE physical function gets while its adapter opens and starts: the hardware
// configuration after the NVM's autoload, the receive filter control with its capacity check,
// the alternate structure the firmware keeps per PF, and the multi-function alternate-RAM set-up
// that writes that structure and resets the core.
#pragma once

#include <cstdint>

#include "controller/quarv/quarv_hw.h"

// Hardware configuration.
#define QUARV_REG_HW_CONFIG_MODE 0xB8180u
#define QUARV_HW_CONFIG_MODE_VALUE 8u
#define QUARV_REG_PF_FUNCTION_ID 0xC0800u  // + 4 x pf_id
#define QUARV_PF_FUNCTION_ID_MASK 0xFFFu
#define QUARV_PF_FUNCTION_VALID 0x10000u
#define QUARV_REG_PF_QUEUE_OWNER 0xC0C00u  // + 4 x pf_id
#define QUARV_REG_PF_ENABLE 0xC0B00u       // + 4 x pf_id
#define QUARV_PF_ENABLE_VALUE 0x80000000u
#define QUARV_REG_HW_CONFIG_A 0x442F0u
#define QUARV_REG_HW_CONFIG_B 0xAE080u
#define QUARV_HW_CONFIG_FIELD_MASK 0xFu
#define QUARV_HW_CONFIG_FIELD_VALUE 1u
#define QUARV_AUTOLOAD_DONE 0x1u
#define QUARV_AUTOLOAD_COMPLETE 0x2000000u
#define QUARV_REG_HW_CONFIG_DONE 0x246280u
#define QUARV_HW_CONFIG_DONE_VALUE 2u
// Per-PF registers are 4 bytes apart.
#define QUARV_PF_REGISTER_STRIDE 4u

// Receive filter control and the capacities it is checked against.
#define QUARV_REG_FILTER_CONTROL 0x1C0AC0u
#define QUARV_FILTER_CODE0_SHIFT 0u
#define QUARV_FILTER_CODE1_SHIFT 5u
#define QUARV_FILTER_CODE2_SHIFT 10u
#define QUARV_FILTER_CODE3_SHIFT 14u
#define QUARV_FILTER_SELECT16 0x10000u
#define QUARV_FILTER_ENABLE17 0x20000u
#define QUARV_FILTER_ENABLE18 0x40000u
#define QUARV_FILTER_ENABLE19 0x80000u
#define QUARV_FILTER_REPLACED_BITS 0x1FFFFu  // bits 0-16 are rewritten; 17-31 keep their value
#define QUARV_FILTER_CODE0_MAX 10u
#define QUARV_FILTER_CODE1_MAX 9u
#define QUARV_FILTER_CODE2_MAX 5u
#define QUARV_FILTER_CODE3_MAX 3u
#define QUARV_REG_FILTER_CAPACITY_A 0xC20D0u
#define QUARV_FILTER_CAPACITY_A_MASK 0xFFFFu
#define QUARV_REG_FILTER_CAPACITY_B 0xC2048u
#define QUARV_FILTER_CAPACITY_B_MASK 0x3FFFFFFu
#define QUARV_FILTER_LARGE_UNIT 1024u
#define QUARV_FILTER_SMALL_UNIT 512u

// Multi-function mode, the alternate structure and the core reset after it.
#define QUARV_REG_PF_COUNT 0x1C0AB4u
#define QUARV_PF_COUNT_MASK 0x1Fu
#define QUARV_REG_MFP_MODE 0xBE4C0u
#define QUARV_MFP_MODE_ENABLED 0x2u
#define QUARV_MFP_ALTRAM_MODE 1u
#define QUARV_REG_RESET_TRIGGER 0xB8190u
#define QUARV_RESET_TRIGGER_CORE 1u
#define QUARV_RESET_TRIGGER_GLOBAL 2u
#define QUARV_GLNVM_ULD 0xB6008u
#define QUARV_ULD_CORE_DONE 0x8u
#define QUARV_CORE_RESET_SETTLE_MS 1000u
#define QUARV_CORE_RESET_POLLS 102u
#define QUARV_CORE_RESET_POLL_MS 50u
#define QUARV_CORE_RESET_RESUME_MS 100u
#define QUARV_ALTERNATE_PF_STRIDE 30u
#define QUARV_ALTERNATE_VLAN_PRIORITY_ADDRESS 41u
#define QUARV_ALTERNATE_OUTER_VLAN_ADDRESS 38u
#define QUARV_ALTERNATE_ENABLE 0x80000000u
#define QUARV_AQC_ALTERNATE_WRITE_DONE 0x0904u

// The caller's choice of filter sizes and flags for the filter control register.
struct quarv_filter_control_settings {
  uint32_t code0;  // 0-10
  uint32_t code1;  // 0-9
  uint32_t code2;  // 0-5
  uint32_t code3;  // 0-3
  uint32_t select16;  // the bit is set only when this is 1
  uint8_t enable17;
  uint8_t enable18;
  uint8_t enable19;
};

int quarv_configure_hw(quarv_hw *hw);
int quarv_check_filter_control_sizes(quarv_hw *hw, const quarv_filter_control_settings *settings);
int quarv_set_filter_control(quarv_hw *hw, const quarv_filter_control_settings *settings);
int quarv_configure_alternate_structure(quarv_hw *hw, uint32_t pf_count);
int quarv_init_mfp_altram(quarv_hw *hw, uint32_t mode);
