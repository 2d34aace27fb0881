// The newest family (MAC type 6): the integrated-copper family's operations with DMA coalescing,
// an EEPROM parameter routine that sends EEPROM writes through the flash software interface when
// the controller says so, the writes and the checksum update through that interface, and the
// limited-platform device IDs.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// DMA coalescing control: the watchdog value, the FCoE class bit, the configured bit, enable.
#define XARN_DMACR 0x02400u
#define XARN_DMACR_DMACWT_MASK 0x0000FFFFu
#define XARN_DMACR_DMACWT_SHIFT 5u  // the watchdog goes in as value >> 5
#define XARN_DMACR_HIGH_PRI_TC_MASK 0x00FF0000u
#define XARN_DMACR_HIGH_PRI_TC_SHIFT 16u
#define XARN_DMACR_EN_MNG_IND 0x10000000u
#define XARN_DMACR_DMAC_EN 0x80000000u
// Per-class receive threshold (KB) and the power-management bits the configuration clears.
#define XARN_DMCTH(tc) (0x03300u + 4u * (tc))
#define XARN_DMCTH_DMACRXT_MASK 0x000001FFu
#define XARN_RXPBSIZE_KB_MASK 0x000FFC00u
#define XARN_PM_CONTROL 0x15F20u
#define XARN_PM_CONTROL_KEEP 0xFFF0000Fu
// Headroom of the threshold by link speed, KB.
#define XARN_DMAC_HEADROOM_100M_KB 1u
#define XARN_DMAC_HEADROOM_1G_KB 9u
#define XARN_DMAC_HEADROOM_10G_KB 81u

// Flash-interface status: EEPROM writes go through the flash software interface.
#define XARN_EEC2 0x1001Cu
#define XARN_EEC2_FLSW_WRITES 0x00000040u

int32_t xarn_init_ops_xveu(xarn_hw *hw);
int32_t xarn_dmac_config_xveu(xarn_hw *hw);
int32_t xarn_dmac_config_tcs_xveu(xarn_hw *hw);
int32_t xarn_dmac_update_tcs_xveu(xarn_hw *hw);
int32_t xarn_init_eeprom_params_xveu(xarn_hw *hw);
int32_t xarn_write_flsw_xveu(xarn_hw *hw, uint16_t offset, uint16_t value);
int32_t xarn_write_flsw_buffer_xveu(xarn_hw *hw, uint16_t offset, uint16_t words, uint16_t *buffer);
int32_t xarn_update_eeprom_checksum_xveu(xarn_hw *hw);
