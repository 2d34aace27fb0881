// The NVM areas that carry meaning of their own: the board part number (PBA) in its two forms,
// and the protected blocks that keep selected NVM words across an image update. Wherever an
// image is given, the routines work on that caller-held copy of the NVM instead of the device.
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_NVM_PBA_OFFSET_0 0x0008u
#define GAVRA_NVM_PBA_OFFSET_1 0x0009u
#define GAVRA_NVM_PBA_PTR_GUARD 0xFAFAu
#define GAVRA_NVM_PBA_IMAGE_MIN_WORDS 10u
#define GAVRA_PBAANUM_LENGTH 11u
#define GAVRA_NVM_BLOCK_TYPE_SIZED 0x80u

// The copies of NVM words 8 and 9 and the caller's PBA block.
struct gavra_pba {
  uint16_t word[2];
  uint16_t *pba_block;
};

int32_t gavra_read_pba_string_generic(gavra_hw *hw, uint8_t *pba_num, uint32_t pba_num_size);
int32_t gavra_read_pba_length_generic(gavra_hw *hw, uint32_t *pba_num_size);
int32_t gavra_read_pba_num_generic(gavra_hw *hw, uint32_t *pba_num);
int32_t gavra_get_pba_block_size(gavra_hw *hw, uint16_t *image, uint32_t image_words, uint16_t *pba_block_size);
int32_t gavra_load_pba_block(gavra_hw *hw, uint16_t *image, uint32_t image_words, uint16_t max_pba_block_size,
                             gavra_pba *pba);
int32_t gavra_store_pba_block(gavra_hw *hw, uint16_t *image, uint32_t image_words, gavra_pba *pba);

int32_t gavra_get_protected_block_size_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                               uint32_t image_words);
int32_t gavra_read_protected_block_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                           uint32_t image_words);
int32_t gavra_read_protected_blocks_generic(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count,
                                            uint16_t *image, uint32_t image_words);
int32_t gavra_write_protected_block_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                            uint32_t image_words);
int32_t gavra_write_protected_blocks_generic(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count,
                                             uint16_t *image, uint32_t image_words);
int32_t gavra_get_protected_blocks_from_table(gavra_hw *hw, gavra_nvm_block *table, uint16_t table_entries,
                                              gavra_nvm_block *blocks, uint16_t *block_count,
                                              uint32_t block_type_mask, uint16_t *image, uint32_t image_words);
