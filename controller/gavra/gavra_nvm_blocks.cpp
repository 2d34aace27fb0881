/*
 * Reads and writes two kinds of NVM area: the board part number (PBA) kept at words 8 and 9, and
 * the protected blocks described by gavra_nvm_block records. Each routine works either on the
 * device, through gavra_read_nvm and gavra_write_nvm, or on a caller-held image of image_words
 * words when image is non-null. Word 8 decides the PBA form. If it equals GAVRA_NVM_PBA_PTR_GUARD,
 * word 9 points to a block whose first word is its length in words, counting itself, followed by
 * text at two characters per word. Otherwise words 8 and 9 hold the number as packed hex digits.
 * Protected blocks are located through FirstWord, then copied or mask-merged word by word;
 * gavra_get_protected_blocks_from_table picks the blocks that the read and write routines then
 * handle.
 */
#include "controller/gavra/gavra_nvm_blocks.h"

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

namespace {

// Indexed only by 4-bit values (0..15), so every lookup stays inside the 16 digits.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint16_t kPbaLengthInvalid = 0x0000;

// Zero must be rejected as well as the erased value: the string readers compute length * 2 - 1 and
// length - 1, and for zero both would wrap to 0xFFFFFFFF.
bool LengthInvalid(uint16_t length) { return length == kPbaLengthInvalid || length == GAVRA_NVM_WORD_ERASED; }

// Reads one word, logging the read error under the caller's name.
int32_t ReadWordLogged(gavra_hw *hw, uint16_t offset, uint16_t *word, const char *caller) {
  // Reads a single word. A nonzero status is returned unchanged, so callers can pass it straight
  // up.
  int32_t status = gavra_read_nvm(hw, offset, 1, word);
  if (status) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", caller);
  return status;
}

// Words first .. first + count - 1 lie inside an image of image_words words (compared wide, so
// that no sum wraps).
bool InsideImage(uint64_t first, uint64_t count, uint32_t image_words) { return first + count <= image_words; }

}  // namespace

// Fills pba_num with a NUL-terminated PBA in either form. Size the buffer with
// gavra_read_pba_length_generic, which applies the same size rules.
int32_t gavra_read_pba_string_generic(gavra_hw *hw, uint8_t *pba_num, uint32_t pba_num_size) {
  GAVRA_TRACE_ENTRY();
  if (pba_num == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PBA string buffer was null\n", __func__);
    return GAVRA_ERR_INVALID_ARGUMENT;
  }
  uint16_t word0 = 0, word1 = 0;
  int32_t status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_0, &word0, __func__);
  if (status) return status;
  status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_1, &word1, __func__);
  if (status) return status;
  // Packed form. Example: word0 0x1234 and word1 0x5678 give "123456-078", which is 10 characters
  // plus the NUL, or GAVRA_PBAANUM_LENGTH (11) bytes.
  if (word0 != GAVRA_NVM_PBA_PTR_GUARD) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM PBA number is not stored as string\n", __func__);
    // Checked before any byte is written, because the packed form always writes all 11 bytes.
    if (pba_num_size < GAVRA_PBAANUM_LENGTH) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PBA string buffer too small\n", __func__);
      return GAVRA_PBA_BUFFER_TOO_SMALL;
    }
    // The four nibbles of word0, then the two high nibbles of word1, most significant first.
    const unsigned digits[] = {(unsigned)(word0 >> 12) & 0xF, (unsigned)(word0 >> 8) & 0xF,
                               (unsigned)(word0 >> 4) & 0xF,  (unsigned)word0 & 0xF,
                               (unsigned)(word1 >> 12) & 0xF, (unsigned)(word1 >> 8) & 0xF};
    unsigned n = 0;
    for (unsigned d : digits) pba_num[n++] = (uint8_t)kHexDigits[d];
    pba_num[n++] = '-';
    pba_num[n++] = '0';
    pba_num[n++] = (uint8_t)kHexDigits[(word1 >> 4) & 0xF];
    pba_num[n++] = (uint8_t)kHexDigits[word1 & 0xF];
    pba_num[n] = '\0';
    return GAVRA_SUCCESS;
  }
  uint16_t length = 0;
  // In the string form, word1 is the NVM address of the block's length word.
  status = ReadWordLogged(hw, word1, &length, __func__);
  if (status) return status;
  if (LengthInvalid(length)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM PBA number section invalid length\n", __func__);
    return GAVRA_ERR_NVM_PBA_SECTION;
  }
  // The length counts the length word itself, so length - 1 text words give 2 * (length - 1)
  // characters plus a NUL, which is 2 * length - 1 bytes. For example, length 6 needs 11 bytes.
  if (pba_num_size < (uint32_t)length * 2u - 1u) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PBA string buffer too small\n", __func__);
    return GAVRA_ERR_NO_SPACE;
  }
  // The text words follow the length word, two characters each, high byte first.
  uint32_t text_words = (uint32_t)length - 1u;
  for (uint32_t i = 0; i < text_words; ++i) {
    uint16_t word = 0;
    // Text word i sits at word1 + 1 + i. The sum is cut to 16 bits to match the NVM address width.
    status = ReadWordLogged(hw, (uint16_t)(word1 + 1u + i), &word, __func__);
    if (status) return status;
    pba_num[i * 2] = (uint8_t)(word >> 8);
    pba_num[i * 2 + 1] = (uint8_t)word;
  }
  // Index (length - 1) * 2 is the last byte that the size check at the top allows.
  pba_num[text_words * 2] = '\0';
  return GAVRA_SUCCESS;
}

// Reports the buffer size that gavra_read_pba_string_generic will demand: 11 for the packed form,
// or length * 2 - 1 for the string form.
int32_t gavra_read_pba_length_generic(gavra_hw *hw, uint32_t *pba_num_size) {
  GAVRA_TRACE_ENTRY();
  if (pba_num_size == nullptr) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: PBA buffer size was null\n", __func__);
    return GAVRA_ERR_INVALID_ARGUMENT;
  }
  uint16_t word0 = 0, word1 = 0;
  int32_t status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_0, &word0, __func__);
  if (status) return status;
  status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_1, &word1, __func__);
  if (status) return status;
  if (word0 != GAVRA_NVM_PBA_PTR_GUARD) {
    *pba_num_size = GAVRA_PBAANUM_LENGTH;
    return GAVRA_SUCCESS;
  }
  uint16_t length = 0;
  status = ReadWordLogged(hw, word1, &length, __func__);
  if (status) return status;
  if (LengthInvalid(length)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM PBA number section invalid length\n", __func__);
    return GAVRA_ERR_NVM_PBA_SECTION;
  }
  *pba_num_size = (uint32_t)length * 2u - 1u;
  return GAVRA_SUCCESS;
}

// Only the packed form has a numeric value, so the string form is reported as not supported.
int32_t gavra_read_pba_num_generic(gavra_hw *hw, uint32_t *pba_num) {
  GAVRA_TRACE_ENTRY();
  // Nowhere to put the number: answered before the NVM is touched.
  if (pba_num == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  uint16_t word = 0;
  int32_t status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_0, &word, __func__);
  if (status) return status;
  if (word == GAVRA_NVM_PBA_PTR_GUARD) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Not Supported\n", __func__);
    return GAVRA_ERR_NOT_SUPPORTED;
  }
  *pba_num = (uint32_t)word << 16;
  status = ReadWordLogged(hw, GAVRA_NVM_PBA_OFFSET_1, &word, __func__);
  if (status) return status;
  *pba_num |= word;
  return GAVRA_SUCCESS;
}

// Yields the length word of the PBA block, or 0 when word 8 shows the packed form (that is a
// success with no block).
int32_t gavra_get_pba_block_size(gavra_hw *hw, uint16_t *image, uint32_t image_words, uint16_t *pba_block_size) {
  GAVRA_TRACE_ENTRY();
  uint16_t words[2] = {};
  if (image != nullptr) {
    // The minimum image size guarantees that indices 8 and 9 exist before they are read.
    if (image_words < GAVRA_NVM_PBA_IMAGE_MIN_WORDS) return GAVRA_ERR_PARAM;
    words[0] = image[GAVRA_NVM_PBA_OFFSET_0];
    words[1] = image[GAVRA_NVM_PBA_OFFSET_1];
  } else {
    int32_t status = gavra_read_nvm(hw, GAVRA_NVM_PBA_OFFSET_0, 2, words);
    if (status) return status;
  }
  uint16_t length = 0;
  if (words[0] == GAVRA_NVM_PBA_PTR_GUARD) {
    if (image != nullptr) {
      // A pointer at or past the image end cannot be dereferenced, so it is refused.
      if (words[1] >= image_words) return GAVRA_ERR_PARAM;
      length = image[words[1]];
    } else {
      int32_t status = gavra_read_nvm(hw, words[1], 1, &length);
      if (status) return status;
    }
    if (LengthInvalid(length)) return GAVRA_ERR_NVM_PBA_SECTION;
  }
  // A null output pointer is allowed and turns the call into a validity check only.
  if (pba_block_size != nullptr) *pba_block_size = length;
  return GAVRA_SUCCESS;
}

// Copies words 8 and 9 into pba->word and, in the string form, the whole block into
// pba->pba_block. That buffer must hold max_pba_block_size words.
int32_t gavra_load_pba_block(gavra_hw *hw, uint16_t *image, uint32_t image_words, uint16_t max_pba_block_size,
                             gavra_pba *pba) {
  GAVRA_TRACE_ENTRY();
  if (pba == nullptr) return GAVRA_ERR_PARAM;
  if (image != nullptr) {
    if (image_words < GAVRA_NVM_PBA_IMAGE_MIN_WORDS) return GAVRA_ERR_PARAM;
    pba->word[0] = image[GAVRA_NVM_PBA_OFFSET_0];
    pba->word[1] = image[GAVRA_NVM_PBA_OFFSET_1];
  } else {
    int32_t status = gavra_read_nvm(hw, GAVRA_NVM_PBA_OFFSET_0, 2, pba->word);
    if (status) return status;
  }
  // In the packed form nothing beyond the two words exists, so pba_block is neither needed nor
  // touched.
  if (pba->word[0] != GAVRA_NVM_PBA_PTR_GUARD) return GAVRA_SUCCESS;
  if (pba->pba_block == nullptr) return GAVRA_ERR_PARAM;
  uint16_t size = 0;
  // Re-reads words 8 and 9 through the same source to get the length and its validity checks.
  int32_t status = gavra_get_pba_block_size(hw, image, image_words, &size);
  if (status) return status;
  if (size > max_pba_block_size) return GAVRA_ERR_PARAM;
  if (image == nullptr) return gavra_read_nvm(hw, pba->word[1], size, pba->pba_block);
  // Compared as 64-bit values, so a pointer near 0xFFFF plus the size cannot wrap into range.
  if (!InsideImage(pba->word[1], size, image_words)) return GAVRA_ERR_PARAM;
  for (uint32_t i = 0; i < size; ++i) pba->pba_block[i] = image[pba->word[1] + i];
  return GAVRA_SUCCESS;
}

// The reverse of gavra_load_pba_block. Words 8 and 9 are stored first, so an error return from the
// block step leaves them already written.
int32_t gavra_store_pba_block(gavra_hw *hw, uint16_t *image, uint32_t image_words, gavra_pba *pba) {
  GAVRA_TRACE_ENTRY();
  if (pba == nullptr) return GAVRA_ERR_PARAM;
  if (image != nullptr) {
    if (image_words < GAVRA_NVM_PBA_IMAGE_MIN_WORDS) return GAVRA_ERR_PARAM;
    image[GAVRA_NVM_PBA_OFFSET_0] = pba->word[0];
    image[GAVRA_NVM_PBA_OFFSET_1] = pba->word[1];
  } else {
    int32_t status = gavra_write_nvm(hw, GAVRA_NVM_PBA_OFFSET_0, 2, pba->word);
    if (status) return status;
  }
  if (pba->word[0] != GAVRA_NVM_PBA_PTR_GUARD) return GAVRA_SUCCESS;
  if (pba->pba_block == nullptr) return GAVRA_ERR_PARAM;
  // The block's own first word gives how many words to write, the length word included.
  uint16_t length = pba->pba_block[0];
  if (image == nullptr) return gavra_write_nvm(hw, pba->word[1], length, pba->pba_block);
  if (!InsideImage(pba->word[1], length, image_words)) return GAVRA_ERR_PARAM;
  for (uint32_t i = 0; i < length; ++i) image[pba->word[1] + i] = pba->pba_block[i];
  return GAVRA_SUCCESS;
}

namespace {

// One word of the image or the device.
int32_t ReadBlockWord(gavra_hw *hw, uint32_t address, uint16_t *image, uint32_t image_words, uint16_t *word) {
  // Image addresses are checked against image_words. Device addresses must fit the 16-bit NVM
  // address.
  if (image != nullptr) {
    if (address >= image_words) return GAVRA_ERR_INVALID_ARGUMENT;
    *word = image[address];
    return GAVRA_SUCCESS;
  }
  if (address > UINT16_MAX) return GAVRA_ERR_INVALID_ARGUMENT;
  return gavra_read_nvm(hw, (uint16_t)address, 1, word);
}

// The block's first word: its own address, or where its pointer word points.
int32_t FirstWord(gavra_hw *hw, const gavra_nvm_block *block, uint16_t *image, uint32_t image_words,
                  uint64_t *first, uint16_t *pointer) {
  *pointer = 0;
  // For a pointer block, the pointer value is also handed back so callers can test it for the
  // erased value. The 64-bit sum cannot wrap.
  if (!block->is_pointer) {
    *first = block->word_address;
    return GAVRA_SUCCESS;
  }
  int32_t status = ReadBlockWord(hw, block->word_address, image, image_words, pointer);
  if (status) return status;
  *first = (uint64_t)*pointer + block->pointer_offset;
  return GAVRA_SUCCESS;
}

}  // namespace

// Fills block_size only when it is 0. A non-zero size is taken as already known and left
// unchanged.
int32_t gavra_get_protected_block_size_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                               uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (block == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  if (block->block_size != 0) return GAVRA_SUCCESS;
  // Only a pointed-to block can carry its own length.
  if (!block->is_pointer) return GAVRA_ERR_INVALID_ARGUMENT;
  uint16_t pointer = 0;
  int32_t status = ReadBlockWord(hw, block->word_address, image, image_words, &pointer);
  if (status) return status;
  // An erased pointer means the block is absent, so its size is 0 and that counts as success.
  if (pointer == GAVRA_NVM_WORD_ERASED) {
    block->block_size = 0;
    return GAVRA_SUCCESS;
  }
  if (block->block_type != GAVRA_NVM_BLOCK_TYPE_SIZED) return GAVRA_ERR_INVALID_ARGUMENT;
  uint16_t length = 0;
  // The word after the pointed-to word holds the length, which is halved. For example, 0x0020
  // gives 16 words.
  status = ReadBlockWord(hw, (uint32_t)pointer + 1u, image, image_words, &length);
  if (status) return status;
  block->block_size = length / 2u;
  return GAVRA_SUCCESS;
}

// Copies block_size words from the block's first word into block->data. A size of 0 copies
// nothing.
int32_t gavra_read_protected_block_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                           uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (block == nullptr || block->data == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  uint64_t first = 0;
  uint16_t pointer = 0;
  int32_t status = FirstWord(hw, block, image, image_words, &first, &pointer);
  if (status) return status;
  if (image != nullptr) {
    if (!InsideImage(first, block->block_size, image_words)) return GAVRA_ERR_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < block->block_size; ++i) block->data[i] = image[first + i];
    return GAVRA_SUCCESS;
  }
  // The device read takes a 16-bit address and count, so larger values are refused rather than
  // truncated.
  if (first > UINT16_MAX || block->block_size > UINT16_MAX) return GAVRA_ERR_INVALID_ARGUMENT;
  return gavra_read_nvm(hw, (uint16_t)first, (uint16_t)block->block_size, block->data);
}

// Every data pointer is checked before any block is read, so a null pointer fails without a
// partial read. A read failure stops the loop and leaves the earlier blocks filled.
int32_t gavra_read_protected_blocks_generic(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count,
                                            uint16_t *image, uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (blocks == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < block_count; ++i)
    if (blocks[i].data == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < block_count; ++i) {
    int32_t status = gavra_read_protected_block_generic(hw, &blocks[i], image, image_words);
    if (status) return status;
  }
  return GAVRA_SUCCESS;
}

// Merges block->data into NVM under block->mask: masked bits come from data and the other bits
// keep the current NVM value.
int32_t gavra_write_protected_block_generic(gavra_hw *hw, gavra_nvm_block *block, uint16_t *image,
                                            uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (block == nullptr || block->data == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  uint64_t first = 0;
  uint16_t pointer = 0;
  int32_t status = FirstWord(hw, block, image, image_words, &first, &pointer);
  if (status) return status;
  // An erased pointer gives no block to merge into.
  if (block->is_pointer && pointer == GAVRA_NVM_WORD_ERASED) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Error. Cannot merge record %d", __func__, (int)block->word_address);
    return GAVRA_ERR_NVM;
  }
  if (image != nullptr && !InsideImage(first, block->block_size, image_words)) return GAVRA_ERR_INVALID_ARGUMENT;
  // Keeps every first + i within 16 bits, so the cast below does not wrap.
  if (first + block->block_size > (uint64_t)UINT16_MAX + 1u) return GAVRA_ERR_INVALID_ARGUMENT;
  for (uint32_t i = 0; i < block->block_size; ++i) {
    uint16_t address = (uint16_t)(first + i);
    uint16_t current = 0;
    // The current word is read from the device even when an image is given, so the merge keeps the
    // device's unmasked bits.
    status = gavra_read_nvm(hw, address, 1, &current);
    if (status) return status;
    // For example, current 0x1234, data 0xABCD and mask 0x0480 give 0x12B4.
    uint16_t merged = (uint16_t)((current & ~block->mask) | (block->data[i] & block->mask));
    if (image != nullptr) {
      image[address] = merged;
    } else {
      status = gavra_write_nvm(hw, address, 1, &merged);
      if (status) return status;
    }
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_write_protected_blocks_generic(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t block_count,
                                             uint16_t *image, uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (blocks == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  // As in the read loop, all data pointers are checked before anything is written.
  for (uint16_t i = 0; i < block_count; ++i)
    if (blocks[i].data == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < block_count; ++i) {
    int32_t status = gavra_write_protected_block_generic(hw, &blocks[i], image, image_words);
    if (status) return status;
  }
  return GAVRA_SUCCESS;
}

// With blocks null, only counts the matching blocks into *block_count. Otherwise *block_count is
// the capacity on entry and the number copied on return. Entries are kept when their type shares a
// bit with block_type_mask and, for pointer entries, when the pointer word is not erased.
int32_t gavra_get_protected_blocks_from_table(gavra_hw *hw, gavra_nvm_block *table, uint16_t table_entries,
                                              gavra_nvm_block *blocks, uint16_t *block_count,
                                              uint32_t block_type_mask, uint16_t *image, uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  if (table == nullptr || block_count == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  uint16_t found = 0;
  for (uint16_t i = 0; i < table_entries; ++i) {
    gavra_nvm_block *entry = &table[i];
    if (!(entry->block_type & block_type_mask)) continue;
    if (entry->is_pointer) {
      if (entry->word_address > UINT16_MAX) return GAVRA_ERR_INVALID_ARGUMENT;
      uint16_t pointer = 0;
      // The pointer is read from the device even when an image is given.
      int32_t status = gavra_read_nvm(hw, (uint16_t)entry->word_address, 1, &pointer);
      if (status) return status;
      if (pointer == GAVRA_NVM_WORD_ERASED) continue;
    }
    if (blocks == nullptr) {
      ++found;
      continue;
    }
    if (found == *block_count) return GAVRA_ERR_NO_SPACE;
    // The size call gets the table entry itself, and the copy is taken afterwards, so the copy
    // carries whatever that call left in the entry. The copy is made even when the call fails.
    int32_t status = gavra_get_protected_block_size(hw, entry, image, image_words);
    blocks[found++] = *entry;
    if (status) return status;
  }
  *block_count = found;
  return GAVRA_SUCCESS;
}
