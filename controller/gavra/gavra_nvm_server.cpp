/*
 * Keeps the per-port configuration section checksums of the server controllers and builds their
 * protected-block lists. Each section is GAVRA_NVM_SECTION_WORDS words at
 * GAVRA_NVM_LAN_FUNC_OFFSET(port): 0, 0x80, 0xC0 and 0x100 for ports 0 to 3. Updating stores in
 * each section's last word the value that makes the section sum to GAVRA_NVM_SUM; checking is left
 * to gavra_validate_nvm_words. The GVTI variants check all four sections only once the compat
 * word's all-sections bit is set. The GVPO and GVTI row tables are copied into gavra_nvm_block
 * records and filtered by gavra_get_protected_blocks_from_table.
 */
#include "controller/gavra/gavra_nvm_server.h"

#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_nvm_blocks.h"
#include "controller/gavra/gavra_osdep.h"
#include "src/adldebug.h"

int32_t gavra_validate_nvm_checksum_with_offset(gavra_hw *hw, uint16_t offset) {
  GAVRA_TRACE_ENTRY();
  return gavra_validate_nvm_words(hw, offset, GAVRA_NVM_SECTION_WORDS, __func__);
}

int32_t gavra_update_nvm_checksum_with_offset(gavra_hw *hw, uint16_t offset) {
  GAVRA_TRACE_ENTRY();
  uint16_t checksum = 0;
  // The loop sums every word but the last, wrapping at 16 bits. For offset 0x80 this is words
  // 0x80..0xBE, and the checksum goes to 0xBF. The bound is computed in int, so it cannot wrap.
  for (uint16_t i = offset; i < offset + GAVRA_NVM_SECTION_WORDS - 1; ++i) {
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, i, 1, &word);
    if (status) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error while updating checksum.\n", __func__);
      return status;
    }
    checksum = (uint16_t)(checksum + word);
  }
  // With the stored word, the whole section sums (mod 0x10000) to GAVRA_NVM_SUM.
  checksum = (uint16_t)(GAVRA_NVM_SUM - checksum);
  int32_t status = hw->nvm.ops.write(hw, (uint16_t)(offset + GAVRA_NVM_SECTION_WORDS - 1), 1, &checksum);
  if (status) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Write Error while updating checksum.\n", __func__);
    return status;
  }
  return GAVRA_SUCCESS;
}

namespace {

// Checks the first ports sections in port order and stops at the first failure.
int32_t ValidateSections(gavra_hw *hw, uint32_t ports) {
  for (uint32_t port = 0; port < ports; ++port) {
    int32_t status = gavra_validate_nvm_checksum_with_offset(hw, (uint16_t)GAVRA_NVM_LAN_FUNC_OFFSET(port));
    if (status) return status;
  }
  return GAVRA_SUCCESS;
}

// Always rewrites all four sections, whatever the compat bit says.
int32_t UpdateSections(gavra_hw *hw) {
  for (uint32_t port = 0; port < GAVRA_NVM_SERVER_PORTS; ++port) {
    int32_t status = gavra_update_nvm_checksum_with_offset(hw, (uint16_t)GAVRA_NVM_LAN_FUNC_OFFSET(port));
    if (status) return status;
  }
  return GAVRA_SUCCESS;
}

}  // namespace

int32_t gavra_validate_nvm_checksum_gvti(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t compat = 0;
  int32_t status = hw->nvm.ops.read(hw, GAVRA_NVM_COMPAT, 1, &compat);
  if (status) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error\n", __func__);
    return status;
  }
  // An image that has not yet vouched for every port's section is tested on port 0's only.
  return ValidateSections(hw, compat & GAVRA_NVM_COMPAT_ALL_SECTIONS ? GAVRA_NVM_SERVER_PORTS : 1u);
}

int32_t gavra_update_nvm_checksum_gvti(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t compat = 0;
  int32_t status = hw->nvm.ops.read(hw, GAVRA_NVM_COMPAT, 1, &compat);
  if (status) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error while updating checksum compatibility bit.\n",
                  __func__);
    return status;
  }
  // The compat word (word 3) lies inside port 0's section, so it is set before the checksums are
  // recomputed. In the other order, port 0's checksum would miss the new bit.
  if (!(compat & GAVRA_NVM_COMPAT_ALL_SECTIONS)) {
    compat |= GAVRA_NVM_COMPAT_ALL_SECTIONS;
    status = hw->nvm.ops.write(hw, GAVRA_NVM_COMPAT, 1, &compat);
    if (status) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Write Error while updating checksum compatibility bit.\n",
                    __func__);
      return status;
    }
  }
  return UpdateSections(hw);
}

// The GVBO parts have no compat gate: all four sections are checked.
int32_t gavra_validate_nvm_checksum_gvbo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return ValidateSections(hw, GAVRA_NVM_SERVER_PORTS);
}

int32_t gavra_update_nvm_checksum_gvbo(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return UpdateSections(hw);
}

namespace {

// Block kinds of the protected-block tables.
constexpr uint32_t kStationAddress = 0x001, kAlternateAddresses = 0x002, kMdioWord = 0x008, kLedAndPower = 0x040,
                   kSizedBlock = GAVRA_NVM_BLOCK_TYPE_SIZED, kControlBits = 0x100;
// A mask of all ones keeps every word of the block whole.
constexpr uint16_t kAll = 0xFFFF;

// The rows as the images list them: word address, kind, pointer, size, mask.
struct ProtectedRow {
  uint32_t word_address;
  uint32_t block_type;
  bool is_pointer;
  // Zero for the sized rows, whose length is measured from the NVM at lookup time.
  uint32_t block_size;
  // Bits that a write merges from the caller's data. The other bits keep the NVM value.
  uint16_t mask;
};

// The same word can appear under several kinds with different masks (0x014, 0x024), so the type
// mask picks which bits of it are kept.
constexpr ProtectedRow kRowsGvpo[GAVRA_NVM_PROTECTED_ROWS_GVPO] = {
    {0x000, kStationAddress, false, 3, kAll},   {0x014, kMdioWord, false, 1, 0x0480},
    {0x024, kMdioWord, false, 1, 0x0480},       {0x030, kLedAndPower, false, 7, kAll},
    {0x038, kLedAndPower, false, 4, kAll},      {0x037, kAlternateAddresses, true, 3, kAll},
    {0x03D, kSizedBlock, true, 0, kAll},        {0x014, kControlBits, false, 1, 0x2000},
    {0x024, kControlBits, false, 1, 0x2000},    {0x00F, kControlBits, false, 1, 0x0700},
};

// The station address and MDIO rows repeat at each port's section start (0x000, 0x080, 0x0C0,
// 0x100).
constexpr ProtectedRow kRowsGvti[GAVRA_NVM_PROTECTED_ROWS_GVTI] = {
    {0x000, kStationAddress, false, 3, kAll},   {0x080, kStationAddress, false, 3, kAll},
    {0x0C0, kStationAddress, false, 3, kAll},   {0x100, kStationAddress, false, 3, kAll},
    {0x024, kMdioWord, false, 1, 0x0480},       {0x0A4, kMdioWord, false, 1, 0x0480},
    {0x0E4, kMdioWord, false, 1, 0x0480},       {0x124, kMdioWord, false, 1, 0x0480},
    {0x030, kLedAndPower, false, 7, kAll},      {0x038, kLedAndPower, false, 4, kAll},
    {0x037, kAlternateAddresses, true, 12, kAll}, {0x03D, kSizedBlock, true, 0, kAll},
    {0x00F, kControlBits, false, 1, 0x0720},
};

// The table is built afresh for each call, so sizes measured into it end with the call.
int32_t FromRows(gavra_hw *hw, const ProtectedRow *rows, uint16_t count, gavra_nvm_block *blocks,
                 uint16_t *block_count, uint32_t block_type_mask, uint16_t *image, uint32_t image_words) {
  if (block_count == nullptr) return GAVRA_ERR_INVALID_ARGUMENT;
  // Sized for the larger GVTI table, so the GVPO count also fits.
  gavra_nvm_block table[GAVRA_NVM_PROTECTED_ROWS_GVTI] = {};
  for (uint16_t i = 0; i < count; ++i) {
    table[i].word_address = rows[i].word_address;
    table[i].block_type = rows[i].block_type;
    table[i].is_pointer = rows[i].is_pointer;
    // No pointer offset and no data: the lookup needs only the location, kind, size and mask, and
    // callers attach their own data later.
    table[i].pointer_offset = 0;
    table[i].block_size = rows[i].block_size;
    table[i].mask = rows[i].mask;
    table[i].data = nullptr;
  }
  return gavra_get_protected_blocks_from_table(hw, table, count, blocks, block_count, block_type_mask, image,
                                               image_words);
}

}  // namespace

int32_t gavra_get_protected_blocks_gvpo(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                        uint32_t block_type_mask, uint16_t *image, uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  return FromRows(hw, kRowsGvpo, GAVRA_NVM_PROTECTED_ROWS_GVPO, blocks, block_count, block_type_mask, image,
                  image_words);
}

int32_t gavra_get_protected_blocks_gvti(gavra_hw *hw, gavra_nvm_block *blocks, uint16_t *block_count,
                                        uint32_t block_type_mask, uint16_t *image, uint32_t image_words) {
  GAVRA_TRACE_ENTRY();
  return FromRows(hw, kRowsGvti, GAVRA_NVM_PROTECTED_ROWS_GVTI, blocks, block_count, block_type_mask, image,
                  image_words);
}
