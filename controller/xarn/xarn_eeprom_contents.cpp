/*
 * Interprets the controller's EEPROM contents on top of raw word access. It covers the checksum
 * over the fixed words and the pointed-to sections, the PBA number in its two formats, protected
 * blocks that a caller reads or merges, NVM and option-ROM versions, the SAN MAC address, WWN
 * prefixes, and boot and device capabilities. EEPROM words go through xarn_read_eeprom,
 * xarn_read_eeprom_buffer, xarn_write_eeprom and xarn_write_eeprom_buffer; the PBA and
 * protected-block functions can instead work on a caller's image array bounded by image_size.
 * Pointer words name sections elsewhere in the 16-bit word space, and either of two absent values
 * means the section is not there.
 */
#include "controller/xarn/xarn_eeprom_contents.h"

#include <cstring>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"

namespace {

// Highest word address; device-side reads past it are refused instead of letting the 16-bit cast
// wrap the offset to word 0.
constexpr uint32_t kLastWord = 0xFFFFu;      // word addresses are 16-bit
// Number of addressable words, so a block may end exactly here: start 0xFFF0 with 16 words gives
// end 0x10000 and still fits.
constexpr uint32_t kWordSpace = 0x10000u;

// A pointer word equal to either absent value means its section is not in the EEPROM; each pointer
// this file follows is checked with this before use.
bool Absent(uint16_t pointer) {
  return pointer == XARN_EEPROM_POINTER_ABSENT_LOW || pointer == XARN_EEPROM_POINTER_ABSENT_HIGH;
}

// A read failure as the checksum reports it: always negative, so it cannot pass for a checksum.
int32_t ReadFailure(int32_t status) { return status < 0 ? status : XARN_ERR_EEPROM; }

// The calc_checksum slot: the checksum, or a failure (negative, or an empty slot's answer).
int32_t CalcChecksum(xarn_hw *hw) {
  // The slot may hold a device-specific sum in place of xarn_calc_eeprom_checksum_generic;
  // validate and update take whatever it returns.
  return hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : XARN_NOT_IMPLEMENTED;
}
// Any value outside 0..0xFFFF is taken as a failure status and returned as it is; the generic sum
// always lands inside because it is cast to uint16_t first.
bool IsChecksum(int32_t result) { return result >= 0 && result <= (int32_t)kLastWord; }

// A word of the caller's image (out_of_range past its end) or, without one, of the device.
int32_t ReadWord(xarn_hw *hw, const uint16_t *image, uint32_t image_size, uint32_t word, uint16_t *value,
                 int32_t out_of_range) {
  // With an image, image_size bounds the index and the device is not touched.
  if (image != nullptr) {
    if (word >= image_size) return out_of_range;
    *value = image[word];
    return XARN_SUCCESS;
  }
  // word is 32-bit, so sums like pointer + 1 can exceed 0xFFFF; 0x10000 is refused here rather
  // than cast to word 0.
  if (word > kLastWord) return out_of_range;
  return xarn_read_eeprom(hw, (uint16_t)word, value);
}

// The word or, when it cannot be read, 0xFFFF.
uint16_t WordOrAllOnes(xarn_hw *hw, uint16_t offset) {
  uint16_t word = 0;
  return xarn_read_eeprom(hw, offset, &word) == XARN_SUCCESS ? word : 0xFFFFu;
}

// A version word: major in bits 12-15, minor in bits 4-11, id in bits 0-3.
void SplitVersion(uint16_t word, uint8_t *major, uint16_t *minor, uint8_t *id) {
  *major = (uint8_t)(word >> 12);
  *minor = (uint16_t)((word >> 4) & 0xFFu);
  *id = (uint8_t)(word & 0xFu);
}

// Where a protected block starts: its address, or the value of its pointer word plus the offset.
// absent: the pointer word says the block is not there.
int32_t BlockStart(xarn_hw *hw, const xarn_protected_block *block, const uint16_t *image, uint32_t image_size,
                   uint64_t *start, bool *absent) {
  *absent = false;
  *start = block->word_address;
  // A fixed block starts at its own word_address; a pointer block starts where its pointer word
  // points, offset_in_block further on.
  if (!block->is_pointer) return XARN_SUCCESS;
  uint16_t pointer = 0;
  int32_t status = ReadWord(hw, image, image_size, block->word_address, &pointer, XARN_ERR_INVALID_ARGUMENT);
  if (status != XARN_SUCCESS) return status;
  *absent = Absent(pointer);
  *start = (uint64_t)pointer + block->offset_in_block;
  return XARN_SUCCESS;
}

// The block's words lie in the image, or in the 16-bit word space of the device.
bool BlockFits(const xarn_protected_block *block, const uint16_t *image, uint32_t image_size, uint64_t start) {
  const uint64_t end = start + block->word_count;
  return image != nullptr ? end <= image_size : end <= kWordSpace;
}

}  // namespace

// Sums words 0 up to, but not including, the checksum word, then the data of each section named by
// the pointer words from XARN_EEPROM_FIRST_POINTER to XARN_EEPROM_LAST_POINTER, with 16-bit
// wraparound.
int32_t xarn_calc_eeprom_checksum_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t sum = 0, word = 0;
  // A word that cannot be read makes the sum wrong, and a wrong sum must never be written as the
  // checksum: every failed read ends the computation with its status.
  for (uint16_t i = 0; i < XARN_EEPROM_CHECKSUM; i++) {
    int32_t status = xarn_read_eeprom(hw, i, &word);
    if (status != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
      return ReadFailure(status);
    }
    sum = (uint16_t)(sum + word);
  }
  for (uint16_t i = XARN_EEPROM_FIRST_POINTER; i <= XARN_EEPROM_LAST_POINTER; i++) {
    uint16_t pointer = 0, length = 0;
    int32_t status = xarn_read_eeprom(hw, i, &pointer);
    // A section's first word is its length and its data words follow, so the length word itself is
    // left out of the sum.
    if (status == XARN_SUCCESS && !Absent(pointer)) status = xarn_read_eeprom(hw, pointer, &length);
    // The section ends at the last word at the latest; it never wraps to word 0.
    uint32_t end = (uint32_t)pointer + length;
    // For example, pointer 0xFFF0 with length 0x20 gives 0x10010, cut to 0xFFFF, so only words
    // 0xFFF1 to 0xFFFF are summed.
    if (end > kLastWord) end = kLastWord;
    // Absent pointers and lengths of 0 or 0xFFFF add nothing: the section is skipped, not treated
    // as an error.
    if (status == XARN_SUCCESS && !Absent(pointer) && length != 0 && length != 0xFFFFu) {
      // The loop stops at the first failed read, whose status is returned just below.
      for (uint32_t j = (uint32_t)pointer + 1; j <= end && status == XARN_SUCCESS; j++) {
        status = xarn_read_eeprom(hw, (uint16_t)j, &word);
        sum = (uint16_t)(sum + word);
      }
    }
    if (status != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
      return ReadFailure(status);
    }
  }
  // The uint16_t cast keeps the result in 0..0xFFFF, never negative, and the summed words plus
  // this value add to XARN_EEPROM_SUM modulo 65536.
  return (uint16_t)(XARN_EEPROM_SUM - sum);
}

int32_t xarn_validate_eeprom_checksum_generic(xarn_hw *hw, uint16_t *checksum) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  // Word 0 is read first, so an unreadable device is reported with the read's own status before
  // any sum is attempted.
  int32_t status = xarn_read_eeprom(hw, 0, &word);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
    return status;
  }
  int32_t computed = CalcChecksum(hw);
  // A failure from the slot is returned unchanged and *checksum is left untouched.
  if (!IsChecksum(computed)) return computed;
  status = xarn_read_eeprom(hw, XARN_EEPROM_CHECKSUM, &word);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
    return status;
  }
  // On a mismatch the computed value is still stored in *checksum below, next to the
  // XARN_ERR_EEPROM_CHECKSUM status.
  if (word != (uint16_t)computed) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Invalid EEPROM checksum", __func__);
    status = XARN_ERR_EEPROM_CHECKSUM;
  }
  if (checksum != nullptr) *checksum = (uint16_t)computed;
  return status;
}

int32_t xarn_update_eeprom_checksum_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint16_t word = 0;
  int32_t status = xarn_read_eeprom(hw, 0, &word);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
    return status;
  }
  int32_t computed = CalcChecksum(hw);
  if (!IsChecksum(computed)) return computed;
  // Reached only when the slot gave a value in 0..0xFFFF, so a failed sum never overwrites the
  // checksum word.
  return xarn_write_eeprom(hw, XARN_EEPROM_CHECKSUM, (uint16_t)computed);
}

namespace {

// Digits 0-9 and A-F of a number stored as two words; the '-' stays.
uint8_t HexDigit(uint8_t nibble) { return (uint8_t)(nibble < 10 ? '0' + nibble : 'A' + nibble - 10); }

}  // namespace

// When word XARN_PBANUM0_PTR is not the guard, the two PBA words hold the number itself and are
// printed as hex digits. When it is the guard, XARN_PBANUM1_PTR points to a section whose first
// word is its length in words, followed by two characters per word.
int32_t xarn_read_pba_string_generic(xarn_hw *hw, uint8_t *buffer, uint32_t size) {
  XARN_TRACE_ENTRY();
  if (buffer == nullptr) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PBA string buffer was null\n", __func__);
    return XARN_ERR_INVALID_ARGUMENT;
  }
  uint16_t data = 0, pointer = 0;
  int32_t status = xarn_read_eeprom(hw, XARN_PBANUM0_PTR, &data);
  if (status == XARN_SUCCESS) status = xarn_read_eeprom(hw, XARN_PBANUM1_PTR, &pointer);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  if (data != XARN_PBANUM_PTR_GUARD) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM PBA number is not stored as string\n", __func__);
    if (size < XARN_PBANUM_LENGTH) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PBA string buffer too small\n", __func__);
      return XARN_ERR_NO_SPACE;
    }
    // The '-' entry marks the separator; nibbles are only 0-15, so none equals '-'. Data 0x1234
    // and pointer 0x5678 give "123456-078", with the fixed 0 after the dash.
    const uint8_t nibbles[XARN_PBANUM_LENGTH - 1] = {
        (uint8_t)(data >> 12),           (uint8_t)((data >> 8) & 0xF), (uint8_t)((data >> 4) & 0xF),
        (uint8_t)(data & 0xF),           (uint8_t)(pointer >> 12),     (uint8_t)((pointer >> 8) & 0xF),
        '-',                             0,                            (uint8_t)((pointer >> 4) & 0xF),
        (uint8_t)(pointer & 0xF)};
    for (uint32_t i = 0; i < XARN_PBANUM_LENGTH - 1; i++) buffer[i] = nibbles[i] == '-' ? '-' : HexDigit(nibbles[i]);
    // The terminator goes in the last of the XARN_PBANUM_LENGTH bytes that the size check above
    // required.
    buffer[XARN_PBANUM_LENGTH - 1] = 0;
    return XARN_SUCCESS;
  }
  uint16_t length = 0;
  status = xarn_read_eeprom(hw, pointer, &length);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  // A length of 0 or 0xFFFF is taken as no valid section.
  if (length == 0 || length == 0xFFFFu) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM PBA number section invalid length\n", __func__);
    return XARN_ERR_PBA_SECTION;
  }
  // Two characters a word after the length word, and the terminating 0.
  if (size < (uint32_t)length * 2 - 1) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: PBA string buffer too small\n", __func__);
    return XARN_ERR_NO_SPACE;
  }
  uint32_t out = 0;
  // With length 6, words pointer+1 to pointer+5 give ten characters and the 0 lands in buffer[10],
  // the eleventh byte, which is 6 x 2 - 1 as checked.
  for (uint32_t i = 1; i < length; i++) {
    status = xarn_read_eeprom(hw, (uint16_t)(pointer + i), &data);
    if (status != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
      return status;
    }
    // High byte first: word 0x4142 gives byte 0x41, then 0x42.
    buffer[out++] = (uint8_t)(data >> 8);
    buffer[out++] = (uint8_t)(data & 0xFF);
  }
  buffer[out] = 0;
  return XARN_SUCCESS;
}

// Only the two-word format has a numeric value, with XARN_PBANUM0_PTR in the high half; the string
// format yields XARN_NOT_IMPLEMENTED.
int32_t xarn_read_pba_num_generic(xarn_hw *hw, uint32_t *pba_num) {
  XARN_TRACE_ENTRY();
  uint16_t high = 0, low = 0;
  int32_t status = xarn_read_eeprom(hw, XARN_PBANUM0_PTR, &high);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  if (high == XARN_PBANUM_PTR_GUARD) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Not supported\n", __func__);
    return XARN_NOT_IMPLEMENTED;
  }
  status = xarn_read_eeprom(hw, XARN_PBANUM1_PTR, &low);
  if (status != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  *pba_num = (uint32_t)high << 16 | low;
  return XARN_SUCCESS;
}

namespace {

// Words 0x15 and 0x16, from the image (which must reach word 0x16) or the device.
int32_t ReadPbaWords(xarn_hw *hw, const uint16_t *image, uint32_t image_size, uint16_t words[2]) {
  if (image == nullptr) return xarn_read_eeprom_buffer(hw, XARN_PBANUM0_PTR, 2, words);
  // XARN_PBA_IMAGE_MIN_WORDS bounds both indexes below, so a shorter image is rejected before
  // either word is read.
  if (image_size < XARN_PBA_IMAGE_MIN_WORDS) return XARN_ERR_PARAM;
  words[0] = image[XARN_PBANUM0_PTR];
  words[1] = image[XARN_PBANUM1_PTR];
  return XARN_SUCCESS;
}

}  // namespace

// Gives the PBA section's size in words, length word included, as that word states; 0 when the
// number sits in the two words and there is no section.
int32_t xarn_get_pba_block_size(xarn_hw *hw, uint16_t *image, uint32_t image_size, uint16_t *block_size) {
  XARN_TRACE_ENTRY();
  uint16_t words[2] = {0, 0};
  int32_t status = ReadPbaWords(hw, image, image_size, words);
  if (status != XARN_SUCCESS) return status;
  uint16_t length = 0;
  if (words[0] == XARN_PBANUM_PTR_GUARD) {
    // In an image the pointer must lie below image_size; on the device any 16-bit pointer is
    // readable.
    status = ReadWord(hw, image, image_size, words[1], &length, XARN_ERR_PARAM);
    if (status != XARN_SUCCESS) return status;
    if (length == 0 || length == 0xFFFFu) return XARN_ERR_PBA_SECTION;
  }
  // block_size may be null, so the call can serve only to check the section.
  if (block_size != nullptr) *block_size = length;
  return XARN_SUCCESS;
}

// Fills info->word from the two PBA words and, in the string format, copies the whole section into
// info->pba_block, length word first, after checking its length against max_block_size.
int32_t xarn_read_pba_block(xarn_hw *hw, uint16_t *image, uint32_t image_size, uint16_t max_block_size,
                            xarn_pba_info *info) {
  XARN_TRACE_ENTRY();
  if (info == nullptr) return XARN_ERR_PARAM;
  int32_t status = ReadPbaWords(hw, image, image_size, info->word);
  // In the two-word format info->word is all there is, so the call ends here with success and
  // pba_block is not needed.
  if (status != XARN_SUCCESS || info->word[0] != XARN_PBANUM_PTR_GUARD) return status;
  if (info->pba_block == nullptr) return XARN_ERR_PARAM;
  uint16_t length = 0;
  // The size comes through the same words again, so an invalid length word is reported as
  // XARN_ERR_PBA_SECTION.
  status = xarn_get_pba_block_size(hw, image, image_size, &length);
  if (status != XARN_SUCCESS) return status;
  if (length > max_block_size) return XARN_ERR_PARAM;
  const uint32_t pointer = info->word[1];
  if (image == nullptr) return xarn_read_eeprom_buffer(hw, (uint16_t)pointer, length, info->pba_block);
  // image_size must exceed pointer + length: pointer 0x100 with length 8 needs at least 0x109
  // words.
  if (image_size <= pointer + length) return XARN_ERR_PARAM;
  std::memcpy(info->pba_block, image + pointer, length * sizeof(uint16_t));
  return XARN_SUCCESS;
}

// Stores the two PBA words, then, in the string format, the section at the pointer, whose length
// is taken from its own first word, pba_block[0].
int32_t xarn_write_pba_block(xarn_hw *hw, uint16_t *image, uint32_t image_size, xarn_pba_info *info) {
  XARN_TRACE_ENTRY();
  if (info == nullptr) return XARN_ERR_PARAM;
  if (image != nullptr) {
    if (image_size < XARN_PBA_IMAGE_MIN_WORDS) return XARN_ERR_PARAM;
    image[XARN_PBANUM0_PTR] = info->word[0];
    image[XARN_PBANUM1_PTR] = info->word[1];
  } else {
    int32_t status = xarn_write_eeprom_buffer(hw, XARN_PBANUM0_PTR, 2, info->word);
    if (status != XARN_SUCCESS) return status;
  }
  // In the two-word format nothing more is written.
  if (info->word[0] != XARN_PBANUM_PTR_GUARD) return XARN_SUCCESS;
  if (info->pba_block == nullptr) return XARN_ERR_PARAM;
  const uint32_t pointer = info->word[1], length = info->pba_block[0];
  if (image == nullptr) return xarn_write_eeprom_buffer(hw, (uint16_t)pointer, (uint16_t)length, info->pba_block);
  // As on read, image_size must exceed pointer + length.
  if (pointer + length >= image_size) return XARN_ERR_PARAM;
  std::memcpy(image + pointer, info->pba_block, length * sizeof(uint16_t));
  return XARN_SUCCESS;
}

// Fills in word_count only when the record leaves it 0; a nonzero count is kept as given.
int32_t xarn_get_protected_block_size_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                              uint32_t image_size) {
  XARN_TRACE_ENTRY();
  if (block == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  if (block->word_count != 0) return XARN_SUCCESS;
  // The block's own length word is found from its pointer (0 for a record without one).
  uint16_t pointer = 0;
  if (block->is_pointer) {
    int32_t status = ReadWord(hw, image, image_size, block->word_address, &pointer, XARN_ERR_INVALID_ARGUMENT);
    if (status != XARN_SUCCESS) return status;
    if (Absent(pointer)) {
      // An absent section has no words: the count stays 0 and this is not an error.
      block->word_count = 0;
      return XARN_SUCCESS;
    }
  }
  int32_t status = XARN_SUCCESS;
  uint16_t word = 0;
  switch (block->block_kind) {
    case XARN_PROTECTED_BLOCK_BYTE_LENGTH:
      status = ReadWord(hw, image, image_size, (uint32_t)pointer + 1, &word, XARN_ERR_INVALID_ARGUMENT);
      // This length word sits one past the pointer and counts bytes: 0x0011 bytes gives 8 words,
      // dropping the odd byte.
      if (status == XARN_SUCCESS) block->word_count = word >> 1;
      return status;
    case XARN_PROTECTED_BLOCK_WORD_LENGTH:
      // This length word is at the pointer itself and counts words.
      status = ReadWord(hw, image, image_size, (uint32_t)pointer, &word, XARN_ERR_INVALID_ARGUMENT);
      if (status == XARN_SUCCESS) block->word_count = word;
      return status;
    default:
      return XARN_ERR_INVALID_ARGUMENT;
  }
}

// Uses word_count as it stands: a record whose count is still 0 returns success with nothing
// copied.
int32_t xarn_read_eeprom_protected_block_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                                 uint32_t image_size) {
  XARN_TRACE_ENTRY();
  if (block == nullptr || block->data == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  uint64_t start = 0;
  bool absent = false;
  int32_t status = BlockStart(hw, block, image, image_size, &start, &absent);
  if (status != XARN_SUCCESS) return status;
  // An absent block has no words to give: its record's data would stay unfilled.
  if (absent) return XARN_ERR_EEPROM;
  if (!BlockFits(block, image, image_size, start)) return XARN_ERR_INVALID_ARGUMENT;
  if (block->word_count == 0) return XARN_SUCCESS;
  if (image != nullptr) {
    std::memcpy(block->data, image + start, block->word_count * sizeof(uint16_t));
    return XARN_SUCCESS;
  }
  // On the device the whole block is one buffer read starting at the resolved start.
  return xarn_read_eeprom_buffer(hw, (uint16_t)start, (uint16_t)block->word_count, block->data);
}

// Merges block->data into the stored words under keep_mask: bits set in the mask take the caller's
// value, the rest keep the device's.
int32_t xarn_write_eeprom_protected_block_generic(xarn_hw *hw, xarn_protected_block *block, uint16_t *image,
                                                  uint32_t image_size) {
  XARN_TRACE_ENTRY();
  if (block == nullptr || block->data == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  uint64_t start = 0;
  bool absent = false;
  int32_t status = BlockStart(hw, block, image, image_size, &start, &absent);
  if (status != XARN_SUCCESS) return status;
  if (absent) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Error. Cannot merge record %d", __func__, (int)block->word_address);
    return XARN_ERR_EEPROM;
  }
  // Every word merged is read from the device, so the block lies in its word space as well.
  if (!BlockFits(block, image, image_size, start) || !BlockFits(block, nullptr, 0, start))
    return XARN_ERR_INVALID_ARGUMENT;
  for (uint32_t i = 0; i < block->word_count; i++) {
    const uint16_t word = (uint16_t)(start + i);
    // The bits outside the keep mask are the device's, also when an image is written.
    uint16_t current = 0;
    status = xarn_read_eeprom(hw, word, &current);
    if (status != XARN_SUCCESS) return status;
    // keep_mask 0x00FF, device word 0xAB12 and data 0x0034 give 0xAB34.
    const uint16_t merged = (uint16_t)((current & ~block->keep_mask) | (block->data[i] & block->keep_mask));
    if (image != nullptr) {
      image[word] = merged;
    } else {
      // Words are written one at a time, so a failure stops here with the earlier words already
      // changed.
      status = xarn_write_eeprom(hw, word, merged);
      if (status != XARN_SUCCESS) return status;
    }
  }
  return XARN_SUCCESS;
}

namespace {

// A null array fails even when count is 0.
bool EveryRecordHasData(const xarn_protected_block *blocks, uint16_t count) {
  if (blocks == nullptr) return false;
  for (uint16_t i = 0; i < count; i++)
    if (blocks[i].data == nullptr) return false;
  return true;
}

}  // namespace

int32_t xarn_read_protected_blocks_generic(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count,
                                           uint16_t *image, uint32_t image_size) {
  XARN_TRACE_ENTRY();
  // Every record is checked before the first block is processed, so a missing data pointer ends
  // the call before any block is read.
  if (!EveryRecordHasData(blocks, count)) return XARN_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; i++) {
    int32_t status = xarn_read_eeprom_protected_block_generic(hw, &blocks[i], image, image_size);
    // Blocks go in order and the first failure ends the run; the blocks before it are already
    // filled.
    if (status != XARN_SUCCESS) return status;
  }
  return XARN_SUCCESS;
}

int32_t xarn_write_protected_blocks_generic(xarn_hw *hw, xarn_protected_block *blocks, uint16_t count,
                                            uint16_t *image, uint32_t image_size) {
  XARN_TRACE_ENTRY();
  if (!EveryRecordHasData(blocks, count)) return XARN_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; i++) {
    int32_t status = xarn_write_eeprom_protected_block_generic(hw, &blocks[i], image, image_size);
    // The first failed block ends the run, with the blocks before it already merged.
    if (status != XARN_SUCCESS) return status;
  }
  return XARN_SUCCESS;
}

// Collects the table records whose block_kind shares a bit with kind_mask and whose section is
// present. With out null it only counts, so *count tells how large an array a second call needs;
// with out, *count is its capacity on entry and the number filled on return.
int32_t xarn_get_protected_blocks_from_table(xarn_hw *hw, const xarn_protected_block *table, uint16_t table_count,
                                             xarn_protected_block *out, uint16_t *count, uint32_t kind_mask,
                                             uint16_t *image, uint32_t image_size) {
  XARN_TRACE_ENTRY();
  if (table == nullptr || count == nullptr) return XARN_ERR_INVALID_ARGUMENT;
  uint16_t found = 0;
  for (uint16_t i = 0; i < table_count; i++) {
    const xarn_protected_block &record = table[i];
    if (!(record.block_kind & kind_mask)) continue;
    if (record.is_pointer) {
      uint16_t pointer = 0;
      int32_t status = ReadWord(hw, image, image_size, record.word_address, &pointer, XARN_ERR_INVALID_ARGUMENT);
      if (status != XARN_SUCCESS) return status;
      if (Absent(pointer)) continue;
    }
    if (out != nullptr) {
      // More matches than capacity fail with XARN_ERR_NO_SPACE, and *count is left as given.
      if (found >= *count) return XARN_ERR_NO_SPACE;
      out[found] = record;
      // Each copy is sized through xarn_get_protected_block_size, so a table record with
      // word_count 0 leaves with its count taken from the EEPROM or the image.
      int32_t status = xarn_get_protected_block_size(hw, &out[found], image, image_size);
      if (status != XARN_SUCCESS) return status;
    }
    found++;
  }
  *count = found;
  return XARN_SUCCESS;
}

// Each version word reads as 0xFFFF when its read fails, so a failure shows as all-ones fields
// rather than as an error.
void xarn_get_nvm_version(xarn_hw *hw, xarn_nvm_version_info *info) {
  XARN_TRACE_ENTRY();
  if (info == nullptr) return;
  std::memset(info, 0, sizeof(*info));
  // Image id: the low word fills bits 0-15 and the high word bits 16-31.
  info->image_id = WordOrAllOnes(hw, XARN_NVM_IMAGE_ID_LOW) | (uint32_t)WordOrAllOnes(hw, XARN_NVM_IMAGE_ID_HIGH) << 16;
  // Read for every MAC type because image_version_word keeps it below; only xvam also splits it.
  const uint16_t image_version_word = WordOrAllOnes(hw, XARN_NVM_IMAGE_VER_XVAM);
  if (hw->mac.type == xarn_mac_xvam) {
    SplitVersion(image_version_word, &info->image_major, &info->image_minor, &info->image_version_id);
  } else if (hw->mac.type == xarn_mac_xvdo || hw->mac.type == xarn_mac_xveu) {
    SplitVersion(WordOrAllOnes(hw, XARN_NVM_IMAGE_VER), &info->image_major, &info->image_minor,
                 &info->image_version_id);
    SplitVersion(WordOrAllOnes(hw, XARN_NVM_IMAGE_VER2), &info->second_major, &info->second_minor,
                 &info->second_version_id);
  }
  const uint16_t version = WordOrAllOnes(hw, XARN_NVM_VERSION_WORD);
  info->version_major = (uint8_t)(version >> 12);
  // 0x2105 gives major 2 and minor 5; bits 4-11 are not used.
  info->version_minor = (uint8_t)(version & 0xFu);
  info->image_version_word = image_version_word;
  uint16_t phy_version = 0;
  if (xarn_get_phy_firmware_version(hw, &phy_version) != XARN_SUCCESS) phy_version = 0xFFFFu;
  info->phy_fw_high = (uint8_t)(phy_version >> 8);
  info->phy_fw_low = (uint8_t)(phy_version & 0xFFu);

  // A boot block that cannot be read, or option-ROM words that read 0 or fail, give no version.
  uint16_t boot = 0, first = 0, second = 0;
  // The option-ROM words lie at a fixed offset inside the boot block.
  if (xarn_read_eeprom(hw, XARN_BOOT_BLOCK_PTR, &boot) != XARN_SUCCESS || Absent(boot)) return;
  const uint32_t at = (uint32_t)boot + XARN_OPTION_ROM_VERSION_OFFSET;
  // Both words must sit at or below 0xFFFF, so at + 1 cannot wrap to word 0.
  if (at + 1 > kLastWord) return;
  if (xarn_read_eeprom(hw, (uint16_t)at, &first) != XARN_SUCCESS ||
      xarn_read_eeprom(hw, (uint16_t)(at + 1), &second) != XARN_SUCCESS || first == 0 || second == 0)
    return;
  info->option_rom_valid = true;
  info->option_rom_major = (uint8_t)(first >> 8);
  // first 0x0102 and second 0x0304 give major 1, build 0x0203 and patch 4; the uint16_t cast drops
  // first's high byte from build.
  info->option_rom_build = (uint16_t)((first << 8) | (second >> 8));
  info->option_rom_patch = (uint8_t)(second & 0xFFu);
}

// An absent pointer value is returned as read, with success, for the caller to check.
int32_t xarn_get_san_mac_addr_offset(xarn_hw *hw, uint16_t *san_mac_offset) {
  XARN_TRACE_ENTRY();
  int32_t status = xarn_read_eeprom(hw, XARN_SAN_MAC_ADDR_PTR, san_mac_offset);
  if (status != XARN_SUCCESS)
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom at offset %d failed", __func__, (int)XARN_SAN_MAC_ADDR_PTR);
  return status;
}

namespace {

// The first word of this port's SAN MAC address in the block at offset.
uint16_t PortSanMacOffset(xarn_hw *hw, uint16_t offset) {
  // set_lan_id, when the slot is filled, runs before bus.func is read; function 1 uses the second
  // port's words, and any other function uses the block start.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  return (uint16_t)(hw->bus.func == 1 ? offset + XARN_SAN_MAC_ADDR_PORT1_OFFSET : offset);
}

}  // namespace

// Each of the XARN_ETH_ADDR_LEN / 2 words gives its low byte first: word 0x2211 yields bytes 0x11
// then 0x22.
int32_t xarn_get_san_mac_addr_generic(xarn_hw *hw, uint8_t *san_mac_addr) {
  XARN_TRACE_ENTRY();
  uint16_t offset = 0;
  if (xarn_get_san_mac_addr_offset(hw, &offset) == XARN_SUCCESS && !Absent(offset)) {
    offset = PortSanMacOffset(hw, offset);
    bool read = true;
    for (uint16_t i = 0; i < XARN_ETH_ADDR_LEN / 2 && read; i++) {
      uint16_t word = 0;
      read = xarn_read_eeprom(hw, (uint16_t)(offset + i), &word) == XARN_SUCCESS;
      if (!read) {
        AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)(offset + i));
        break;
      }
      san_mac_addr[2 * i] = (uint8_t)(word & 0xFF);
      san_mac_addr[2 * i + 1] = (uint8_t)(word >> 8);
    }
    // Only a complete read keeps the bytes; a failure part way falls through and overwrites them
    // with all ones.
    if (read) return XARN_SUCCESS;
  }
  // No SAN MAC address: all ones.
  std::memset(san_mac_addr, 0xFF, XARN_ETH_ADDR_LEN);
  // Success is returned here as well, so callers tell a missing address by the all-ones bytes, not
  // by the status.
  return XARN_SUCCESS;
}

int32_t xarn_set_san_mac_addr_generic(xarn_hw *hw, uint8_t *san_mac_addr) {
  XARN_TRACE_ENTRY();
  uint16_t offset = 0;
  // An unreadable or absent pointer both give XARN_ERR_NO_SAN_ADDR_PTR, and nothing is written.
  if (xarn_get_san_mac_addr_offset(hw, &offset) != XARN_SUCCESS || Absent(offset)) return XARN_ERR_NO_SAN_ADDR_PTR;
  offset = PortSanMacOffset(hw, offset);
  // A word that was not written is reported: the address would be left half old, half new.
  for (uint16_t i = 0; i < XARN_ETH_ADDR_LEN / 2; i++) {
    // The inverse of the read: byte 2i becomes the low byte and byte 2i+1 the high byte.
    const uint16_t word = (uint16_t)(san_mac_addr[2 * i] | san_mac_addr[2 * i + 1] << 8);
    int32_t status = xarn_write_eeprom(hw, (uint16_t)(offset + i), word);
    if (status != XARN_SUCCESS) return status;
  }
  return XARN_SUCCESS;
}

// Both prefixes stay 0xFFFF on any read failure, an absent block or a clear ALTWWN bit; every path
// returns XARN_SUCCESS.
int32_t xarn_get_wwn_prefix_generic(xarn_hw *hw, uint16_t *wwnn_prefix, uint16_t *wwpn_prefix) {
  XARN_TRACE_ENTRY();
  *wwnn_prefix = 0xFFFFu;
  *wwpn_prefix = 0xFFFFu;
  uint16_t block = 0, caps = 0, prefix = 0;
  if (xarn_read_eeprom(hw, XARN_ALT_SAN_MAC_ADDR_BLK_PTR, &block) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__,
                  (int)XARN_ALT_SAN_MAC_ADDR_BLK_PTR);
    return XARN_SUCCESS;
  }
  if (Absent(block)) return XARN_SUCCESS;
  // Offsets inside the block are 16-bit sums and wrap past 0xFFFF.
  uint16_t offset = (uint16_t)(block + XARN_ALT_SAN_MAC_ADDR_CAPS_OFFSET);
  if (xarn_read_eeprom(hw, offset, &caps) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
    return XARN_SUCCESS;
  }
  if (!(caps & XARN_ALT_SAN_MAC_ADDR_CAPS_ALTWWN)) return XARN_SUCCESS;
  offset = (uint16_t)(block + XARN_ALT_SAN_MAC_ADDR_WWNN_OFFSET);
  // Each prefix is read on its own, so one failed read leaves the other prefix intact.
  if (xarn_read_eeprom(hw, offset, &prefix) == XARN_SUCCESS)
    *wwnn_prefix = prefix;
  else
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
  offset = (uint16_t)(block + XARN_ALT_SAN_MAC_ADDR_WWPN_OFFSET);
  if (xarn_read_eeprom(hw, offset, &prefix) == XARN_SUCCESS)
    *wwpn_prefix = prefix;
  else
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
  return XARN_SUCCESS;
}

// *status stays UNAVAILABLE unless the caps word and a present boot block are both read. The
// return value is the last read's status, so unsupported FCoE boot or an absent pointer still
// return success.
int32_t xarn_get_fcoe_boot_status_generic(xarn_hw *hw, uint16_t *status) {
  XARN_TRACE_ENTRY();
  *status = XARN_FCOE_BOOT_STATUS_UNAVAILABLE;
  uint16_t caps = 0, pointer = 0, flags = 0;
  int32_t result = xarn_read_eeprom(hw, XARN_ISCSI_FCOE_BOOT_CAPS, &caps);
  if (result != XARN_SUCCESS || !(caps & XARN_FCOE_BOOT_SUPPORTED)) return result;
  result = xarn_read_eeprom(hw, XARN_BOOT_BLOCK_PTR, &pointer);
  if (result != XARN_SUCCESS || Absent(pointer)) return result;
  result = xarn_read_eeprom(hw, pointer, &flags);
  if (result == XARN_SUCCESS)
    *status = (flags & XARN_FCOE_BOOT_ENABLED) ? XARN_FCOE_BOOT_STATUS_ENABLED : XARN_FCOE_BOOT_STATUS_DISABLED;
  return result;
}

// The read's status is dropped: the call always returns XARN_SUCCESS, and caps holds whatever
// xarn_read_eeprom left there.
int32_t xarn_get_device_caps_generic(xarn_hw *hw, uint16_t *caps) {
  XARN_TRACE_ENTRY();
  (void)xarn_read_eeprom(hw, XARN_DEVICE_CAPS, caps);
  return XARN_SUCCESS;
}
