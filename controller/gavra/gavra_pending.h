// Routines of the gigabit controller code whose layers are not built yet. Each answers an error
// (never success) so that nothing that reaches it passes for done; a family's parameter
// routines stay empty until the family lands, so its set-up stops at the first of them.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

void gavra_init_function_pointers_gvci(gavra_hw *hw);
void gavra_init_function_pointers_gvdo(gavra_hw *hw);
void gavra_init_function_pointers_gvam(gavra_hw *hw);
void gavra_init_function_pointers_gvbe(gavra_hw *hw);
void gavra_init_function_pointers_gvjo(gavra_hw *hw);
void gavra_init_function_pointers_gvwulan(gavra_hw *hw);
void gavra_init_function_pointers_gvni(gavra_hw *hw);
void gavra_init_function_pointers_gvxa(gavra_hw *hw);
void gavra_init_function_pointers_vf(gavra_hw *hw);

int32_t gavra_read_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_write_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);

bool gavra_enable_tx_pkt_filtering_generic(gavra_hw *hw);
int32_t gavra_mng_enable_host_if_generic(gavra_hw *hw);
int32_t gavra_mng_write_cmd_header_generic(gavra_hw *hw, void *hdr);
int32_t gavra_mng_host_if_write_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset,
                                        uint8_t *sum);
int32_t gavra_mng_write_dhcp_info_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length);
struct gavra_fw_version;
// The flash-less family's flash test and integrated-NVM version reader: no flash, no version.
bool gavra_get_flash_presence_gvxa(gavra_hw *hw);
int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver);
