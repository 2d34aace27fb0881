// NVM checksums and protected blocks of the server controllers: one checksummed configuration
// section per port, and the NVM areas the server images keep across an update.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_NVM_COMPAT 0x0003u
#define GAVRA_NVM_COMPAT_ALL_SECTIONS 0x8000u  // every port's section carries a valid checksum
#define GAVRA_NVM_SECTION_WORDS 0x40u
#define GAVRA_NVM_SERVER_PORTS 4u
#define GAVRA_NVM_LAN_FUNC_OFFSET(port) ((port) == 0 ? 0u : 0x40u * ((port) + 1u))
#define GAVRA_NVM_PROTECTED_ROWS_GVPO 10u
#define GAVRA_NVM_PROTECTED_ROWS_GVTI 13u

int32_t gavra_validate_nvm_checksum_with_offset(gavra_hw *hw, uint16_t offset);
int32_t gavra_update_nvm_checksum_with_offset(gavra_hw *hw, uint16_t offset);
int32_t gavra_validate_nvm_checksum_gvti(gavra_hw *hw);
int32_t gavra_update_nvm_checksum_gvti(gavra_hw *hw);
int32_t gavra_validate_nvm_checksum_gvbo(gavra_hw *hw);
int32_t gavra_update_nvm_checksum_gvbo(gavra_hw *hw);
int32_t gavra_get_protected_blocks_gvpo(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                        uint32_t block_type_mask, uint16_t *image, uint32_t image_words);
int32_t gavra_get_protected_blocks_gvti(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                        uint32_t block_type_mask, uint16_t *image, uint32_t image_words);
