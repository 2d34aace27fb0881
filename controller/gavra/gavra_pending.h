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
void gavra_init_function_pointers_oxalan(gavra_hw *hw);
void gavra_init_function_pointers_gvxa(gavra_hw *hw);
void gavra_init_function_pointers_vf(gavra_hw *hw);

// The physical-function mailbox set-up: nothing to do below MAC type 26; refused where a
// mailbox would be set up.
int32_t gavra_init_mbx_params_pf(gavra_hw *hw);

int32_t gavra_read_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);
int32_t gavra_write_posted_mbx(gavra_hw *hw, uint32_t *msg, uint16_t size, uint16_t mbx_id);

// The flash-less family's resource semaphore: never obtained until that family is built.
int32_t gavra_acquire_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask);
void gavra_release_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask);
struct gavra_fw_version;
// The flash-less family's flash test and integrated-NVM version reader: no flash, no version.
bool gavra_get_flash_presence_gvxa(gavra_hw *hw);
int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver);
