// The chipset LAN's NVM lives in the GbE region of the chipset's shared SPI flash, in two banks
// of which the one whose word 0x13 carries the signature is in use. Writes wait in the shadow
// copy until a checksum update commits them to the other bank, so a failed commit never leaves
// the board without a valid image.
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_oxalan.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The flash register window is 16-bit wide where the status and control sit.
uint16_t ReadStatus(gavra_hw *hw) { return gavra_read_flash_reg16(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_HSFSTS); }
// Writes the 16-bit HSFSTS register; gavra_flash_cycle_init_oxalan uses it to write the error and
// DAEL bits back set and to set the done bit.
void WriteStatus(gavra_hw *hw, uint16_t value) {
  gavra_write_flash_reg16(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_HSFSTS, value);
}
uint16_t ReadControl(gavra_hw *hw) { return gavra_read_flash_reg16(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_HSFCTL); }
void WriteControl(gavra_hw *hw, uint16_t value) {
  gavra_write_flash_reg16(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_HSFCTL, value);
}

// Makes the control word of one cycle, keeping the bits this code does not own.
void SetCycle(gavra_hw *hw, uint32_t cycle, uint32_t count) {
  // Read-modify-write: only the cycle and byte-count fields change, so the go bit and other HSFCTL
  // bits keep whatever the register held.
  uint16_t control = ReadControl(hw);
  control = (uint16_t)(control & ~(GAVRA_OXALAN_HSFCTL_CYCLE_MASK | GAVRA_OXALAN_HSFCTL_COUNT_MASK));
  // The count is masked into its field but the cycle is not, so cycle must already fit its field;
  // count is bytes minus one, so 0 asks for one byte and 1 for two.
  control = (uint16_t)(control | (cycle << GAVRA_OXALAN_HSFCTL_CYCLE_SHIFT) |
                       ((count << GAVRA_OXALAN_HSFCTL_COUNT_SHIFT) & GAVRA_OXALAN_HSFCTL_COUNT_MASK));
  WriteControl(hw, control);
}

// A failed cycle that set neither done nor the error bit never finished: no retry will help.
bool CycleEnded(gavra_hw *hw) {
  uint16_t status = ReadStatus(hw);
  return (status & (GAVRA_OXALAN_HSFSTS_ERROR | GAVRA_OXALAN_HSFSTS_DONE)) != 0;
}

// Sets every shadow word to 0xFFFF and clears every modified flag. Called at init and after a
// committed bank switch, so pending writes are dropped only once they are on flash.
void ResetShadow(gavra_hw *hw) {
  gavra_shadow_ram *shadow = gavra_family_oxalan(hw)->shadow_ram;
  for (uint32_t i = 0; i < GAVRA_OXALAN_SHADOW_RAM_WORDS; ++i) {
    shadow[i].value = 0xFFFF;
    shadow[i].modified = false;
  }
}

// The offset test comes first, so word_size - offset cannot wrap. Example: with word_size N,
// offset N-2 and words 2 pass, words 3 fail, and zero words is rejected.
bool InBounds(gavra_hw *hw, uint16_t offset, uint16_t words) {
  return offset < hw->nvm.word_size && words != 0 && words <= hw->nvm.word_size - offset;
}

// A failed detection still yields bank 0, so reads and commits go ahead on bank 0 rather than
// failing.
uint32_t DetectBankOrZero(gavra_hw *hw, const char *caller) {
  uint32_t bank = 0;
  if (gavra_valid_nvm_bank_detect_oxalan(hw, &bank) != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Could not detect valid bank, assuming bank 0\n", caller);
    bank = 0;
  }
  return bank;
}

// One flash cycle of one or two bytes, with the attempts a busy or erring controller gets.
int32_t FlashData(gavra_hw *hw, uint32_t offset, uint8_t size, bool write, uint16_t *data, const char *caller) {
  // Only one- or two-byte cycles are accepted, and the offset must lie within the linear address
  // field before flash_base_addr is added.
  if ((size != 1 && size != 2) || offset > GAVRA_OXALAN_LINEAR_ADDRESS_MASK) return GAVRA_ERR_NVM;
  // Rejects a one-byte write whose value has bits above the low byte.
  if (write && *data > (size == 1 ? 0xFFu : 0xFFFFu)) return GAVRA_ERR_NVM;
  // The offset is relative to the GbE region, so byte 0 here is flash byte flash_base_addr.
  uint32_t address = (offset & GAVRA_OXALAN_LINEAR_ADDRESS_MASK) + hw->nvm.flash_base_addr;
  int32_t status = GAVRA_ERR_NVM;
  for (uint32_t attempt = 0; attempt < GAVRA_OXALAN_FLASH_ATTEMPTS; ++attempt) {
    AdlOsDelayMicroseconds(1);
    // An init failure (no window, invalid descriptor, controller busy) ends the access at once
    // without using the remaining attempts.
    status = gavra_flash_cycle_init_oxalan(hw);
    if (status != GAVRA_SUCCESS) return status;
    SetCycle(hw, write ? GAVRA_OXALAN_CYCLE_WRITE : GAVRA_OXALAN_CYCLE_READ, size - 1u);
    gavra_write_flash_reg32(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_FADDR, address);
    // FDATA0 is loaded only for writes; a read takes its data from FDATA0 after the cycle.
    if (write) gavra_write_flash_reg32(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_FDATA0, *data);
    status = gavra_flash_cycle_oxalan(hw, GAVRA_OXALAN_FLASH_CYCLE_POLLS);
    if (status == GAVRA_SUCCESS) {
      if (!write) {
        uint32_t value = gavra_read_flash_reg32(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_FDATA0);
        *data = (uint16_t)(size == 1 ? (value & 0xFF) : (value & 0xFFFF));
      }
      return GAVRA_SUCCESS;
    }
    // Another attempt is made only when the cycle ended with done or error set; a cycle that set
    // neither returns at once.
    if (!CycleEnded(hw)) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Timeout error - flash cycle did not complete.\n", caller);
      return GAVRA_ERR_NVM;
    }
  }
  // Reached only after GAVRA_OXALAN_FLASH_ATTEMPTS cycles that each ended without success.
  return GAVRA_ERR_NVM;
}

}  // namespace

// Gives the family-specific part of hw, which holds the shadow array used by the functions below.
gavra_family_data_oxalan *gavra_family_oxalan(gavra_hw *hw) { return &hw->family_data.oxalan; }

int32_t gavra_init_nvm_params_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Flash access needs the mapped register window, so without it no NVM parameters are set and no
  // ops are installed.
  if (hw->flash_reg_base == 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: Flash registers not mapped\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  hw->nvm.type = GAVRA_NVM_TYPE_FLASH_SW;
  // GFPREG gives the GbE region's base and limit in sectors, both taken with the same field mask.
  uint32_t region = gavra_read_flash_reg32(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_GFPREG);
  uint32_t base = region & GAVRA_OXALAN_GFPREG_BASE_MASK;
  uint32_t limit = (region >> GAVRA_OXALAN_GFPREG_LIMIT_SHIFT) & GAVRA_OXALAN_GFPREG_BASE_MASK;
  // An absent region reads a limit below its base; a bank smaller than the NVM image would make
  // the commit erase both banks at once and program past the new one.
  if (limit < base || ((limit + 1 - base) * GAVRA_OXALAN_FLASH_SECTOR) / 2 / 2 < GAVRA_OXALAN_SHADOW_RAM_WORDS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: GbE flash region 0x%8.8lx cannot hold two NVM banks\n",
                  __func__, (unsigned long)region);
    return GAVRA_ERR_CONFIG;
  }
  hw->nvm.flash_base_addr = base * GAVRA_OXALAN_FLASH_SECTOR;
  // Region bytes are split into two banks and then into 16-bit words. Example: base 2 and limit 3
  // give 2 sectors, so each bank holds one sector, that is sector-bytes / 2 words.
  hw->nvm.flash_bank_size = ((limit + 1 - base) * GAVRA_OXALAN_FLASH_SECTOR) / 2 / 2;
  // The logical NVM is the size of the shadow, which can be smaller than a bank; the check above
  // guarantees the bank is at least this large.
  hw->nvm.word_size = GAVRA_OXALAN_SHADOW_RAM_WORDS;
  ResetShadow(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex init, we ignore");
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex init, we ignore");
  // Installs this family's handlers; the checksum functions below call back into read, write and
  // update_nvm_checksum through this table rather than directly.
  gavra_nvm_operations *ops = &hw->nvm.ops;
  ops->acquire = gavra_acquire_nvm_oxalan;
  ops->release = gavra_release_nvm_oxalan;
  ops->read = gavra_read_nvm_oxalan;
  ops->update_nvm_checksum = gavra_update_nvm_checksum_oxalan;
  ops->valid_led_default = gavra_valid_led_default_oxalan;
  ops->validate_nvm_checksum = gavra_validate_nvm_checksum_oxalan;
  ops->write = gavra_write_nvm_oxalan;
  return GAVRA_SUCCESS;
}

// Always succeeds and takes no lock, so read, write and commit in this file add no mutual
// exclusion of their own.
int32_t gavra_acquire_nvm_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex acquire, we ignore");
  return GAVRA_SUCCESS;
}

void gavra_release_nvm_oxalan(gavra_hw *hw) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s", "Shared code requesting mutex release, we ignore");
}

int32_t gavra_valid_nvm_bank_detect_oxalan(gavra_hw *hw, uint32_t *bank) {
  GAVRA_TRACE_ENTRY();
  // Only these two MAC types consult EECD; any other type, or an EECD without the valid flag,
  // falls through to the flash signatures.
  if (hw->mac.type == gavra_oxalan || hw->mac.type == gavra_oxblan) {
    uint32_t eecd = gavra_read_reg(hw, GAVRA_EECD);
    if ((eecd & GAVRA_OXALAN_EECD_SEC1VAL_VALID) == GAVRA_OXALAN_EECD_SEC1VAL_VALID) {
      *bank = (eecd & GAVRA_OXALAN_EECD_SEC1VAL) ? 1 : 0;
      return GAVRA_SUCCESS;
    }
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE,
                  "%s: Unable to determine valid NVM bank via EEC - reading flash signature\n", __func__);
  }
  *bank = 0;
  uint8_t signature = 0;
  int32_t status = gavra_read_flash_byte_oxalan(hw, GAVRA_OXALAN_NVM_BANK_SIGNATURE_BYTE, &signature);
  if (status != GAVRA_SUCCESS) return status;
  if ((signature & GAVRA_OXALAN_NVM_BANK_VALID_MASK) == GAVRA_OXALAN_NVM_BANK_VALID) return GAVRA_SUCCESS;
  // The second bank begins flash_bank_size words, so flash_bank_size * 2 bytes, into the region;
  // its signature byte sits at the same place within the bank.
  status = gavra_read_flash_byte_oxalan(hw, hw->nvm.flash_bank_size * 2 + GAVRA_OXALAN_NVM_BANK_SIGNATURE_BYTE,
                                        &signature);
  if (status != GAVRA_SUCCESS) return status;
  if ((signature & GAVRA_OXALAN_NVM_BANK_VALID_MASK) == GAVRA_OXALAN_NVM_BANK_VALID) {
    *bank = 1;
    return GAVRA_SUCCESS;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: No valid NVM bank present\n", __func__);
  // Neither bank signed: *bank stays 0 and the error is returned, which DetectBankOrZero turns
  // into bank 0.
  return GAVRA_ERR_NVM;
}

int32_t gavra_read_nvm_oxalan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", __func__);
    return GAVRA_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  // Bank detection happens on each read, so after a commit switches banks the next read follows
  // the new bank.
  uint32_t bank = DetectBankOrZero(hw, __func__);
  const gavra_shadow_ram *shadow = gavra_family_oxalan(hw)->shadow_ram;
  int32_t status = GAVRA_SUCCESS;
  for (uint32_t i = 0; i < words; ++i) {
    // Pending writes take precedence over flash, so a read sees data written but not yet
    // committed.
    if (shadow[offset + i].modified) {
      data[i] = shadow[offset + i].value;
      continue;
    }
    // Word address within the region: bank * flash_bank_size + offset + i;
    // gavra_read_flash_word_oxalan doubles it to a byte offset.
    status = gavra_read_flash_word_oxalan(hw, bank * hw->nvm.flash_bank_size + offset + i, &data[i]);
    // On a failed word the loop stops, leaving later data entries unwritten, but release still
    // runs below.
    if (status != GAVRA_SUCCESS) break;
  }
  hw->nvm.ops.release(hw);
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM read error: %d\n", __func__, (int)status);
  return status;
}

// Only fills the shadow and marks words modified; nothing reaches flash until
// gavra_update_nvm_checksum_oxalan commits them. Writing a word twice keeps the last value.
int32_t gavra_write_nvm_oxalan(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (!InBounds(hw, offset, words)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", __func__);
    return GAVRA_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  gavra_shadow_ram *shadow = gavra_family_oxalan(hw)->shadow_ram;
  for (uint32_t i = 0; i < words; ++i) {
    shadow[offset + i].value = data[i];
    shadow[offset + i].modified = true;
  }
  hw->nvm.ops.release(hw);
  return GAVRA_SUCCESS;
}

namespace {

// Copies the image into the erased new bank with the pending words, its signature still showing
// "not valid" (bits 15-14 = 11b) so that an interrupted copy is never taken for an image.
int32_t CopyImage(gavra_hw *hw, uint32_t old_offset, uint32_t new_offset) {
  const gavra_shadow_ram *shadow = gavra_family_oxalan(hw)->shadow_ram;
  for (uint32_t i = 0; i < GAVRA_OXALAN_SHADOW_RAM_WORDS; ++i) {
    uint16_t value = 0;
    if (shadow[i].modified) {
      value = shadow[i].value;
    } else {
      int32_t status = gavra_read_flash_word_oxalan(hw, old_offset + i, &value);
      if (status != GAVRA_SUCCESS) return status;
    }
    if (i == GAVRA_OXALAN_NVM_BANK_SIGNATURE_WORD) value |= 0xC000;
    uint32_t address = (new_offset + i) * 2;
    AdlOsDelayMicroseconds(GAVRA_OXALAN_BYTE_RETRY_US);
    int32_t status = gavra_retry_write_flash_byte_oxalan(hw, address, (uint8_t)(value & 0xFF));
    if (status != GAVRA_SUCCESS) return status;
    AdlOsDelayMicroseconds(GAVRA_OXALAN_BYTE_RETRY_US);
    status = gavra_retry_write_flash_byte_oxalan(hw, address + 1, (uint8_t)(value >> 8));
    if (status != GAVRA_SUCCESS) return status;
  }
  return GAVRA_SUCCESS;
}

// Signs the new bank (bits 15-14 from 11b to 10b: a NOR flash only clears bits) and then clears
// the old bank's signature byte.
int32_t SwitchBanks(gavra_hw *hw, uint32_t old_offset, uint32_t new_offset) {
  uint16_t signature = 0;
  int32_t status = gavra_read_flash_word_oxalan(hw, new_offset + GAVRA_OXALAN_NVM_BANK_SIGNATURE_WORD, &signature);
  if (status != GAVRA_SUCCESS) return status;
  signature = (uint16_t)(signature & ~0x4000u);
  status = gavra_retry_write_flash_byte_oxalan(hw, (new_offset + GAVRA_OXALAN_NVM_BANK_SIGNATURE_WORD) * 2 + 1,
                                               (uint8_t)(signature >> 8));
  if (status != GAVRA_SUCCESS) return status;
  return gavra_retry_write_flash_byte_oxalan(hw, (old_offset + GAVRA_OXALAN_NVM_BANK_SIGNATURE_WORD) * 2 + 1, 0);
}

}  // namespace

int32_t gavra_update_nvm_checksum_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The generic checksum update runs first; only when it succeeds on a software-sequenced flash
  // does the bank commit follow.
  int32_t status = gavra_update_nvm_checksum_generic(hw);
  if (status == GAVRA_SUCCESS && hw->nvm.type != GAVRA_NVM_TYPE_FLASH_SW) return GAVRA_SUCCESS;
  if (status == GAVRA_SUCCESS) {
    hw->nvm.ops.acquire(hw);
    uint32_t bank = DetectBankOrZero(hw, __func__);
    // The new image always goes to the bank not in use, so the current valid bank is never erased
    // or written during the copy.
    uint32_t new_offset = bank == 0 ? hw->nvm.flash_bank_size : 0;
    uint32_t old_offset = bank == 0 ? 0 : hw->nvm.flash_bank_size;
    // Erasing the other bank first gives all-ones bytes that the byte programming below can clear
    // into the image.
    status = gavra_erase_flash_bank_oxalan(hw, bank == 0 ? 1 : 0);
    if (status == GAVRA_SUCCESS) {
      status = CopyImage(hw, old_offset, new_offset);
      if (status != GAVRA_SUCCESS) {
        AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash commit failed.\n", __func__);
      } else {
        status = SwitchBanks(hw, old_offset, new_offset);
        // On any failure the shadow keeps its modified words, so a later call can retry the commit
        // with the same pending data.
        if (status == GAVRA_SUCCESS) ResetShadow(hw);
      }
    }
    hw->nvm.ops.release(hw);
    if (status == GAVRA_SUCCESS) {
      // Reload and the 10 ms wait happen only after a successful switch.
      hw->nvm.ops.reload(hw);
      AdlOsDelayMilliseconds(10);
    }
  }
  if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM update error: %d\n", __func__, (int)status);
  return status;
}

int32_t gavra_validate_nvm_checksum_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = GAVRA_OXALAN_NVM_FUTURE_INIT_WORD1;
  uint16_t marker = GAVRA_OXALAN_NVM_FUTURE_INIT_WORD1_VALID_CSUM;
  // The checksum-valid marker sits in a different word and bit for gavra_sx_dorn than for the
  // other MAC types.
  if (hw->mac.type == gavra_sx_dorn) {
    word = GAVRA_OXALAN_NVM_COMPAT_WORD;
    marker = GAVRA_OXALAN_NVM_COMPAT_VALID_CSUM;
  }
  uint16_t data = 0;
  int32_t status = hw->nvm.ops.read(hw, word, 1, &data);
  if (status != GAVRA_SUCCESS) return status;
  // A missing marker is set in the shadow and committed before validation, so the generic check
  // runs on an image that carries the marker.
  if (!(data & marker)) {
    data = (uint16_t)(data | marker);
    status = hw->nvm.ops.write(hw, word, 1, &data);
    if (status != GAVRA_SUCCESS) return status;
    status = hw->nvm.ops.update_nvm_checksum(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  return gavra_validate_nvm_checksum_generic(hw);
}

int32_t gavra_valid_led_default_oxalan(gavra_hw *hw, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // A read failure is treated like an unprogrammed word, so the function always returns success
  // with some LED value.
  if (hw->nvm.ops.read(hw, GAVRA_OXALAN_NVM_LED_WORD, 1, data) != GAVRA_SUCCESS) *data = 0xFFFF;
  // Both all-zero and all-ones words count as unset and are replaced by the family default.
  if (*data == 0x0000 || *data == 0xFFFF) *data = GAVRA_OXALAN_LED_DEFAULT;
  return GAVRA_SUCCESS;
}

int32_t gavra_flash_cycle_init_oxalan(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Without the window the status would be read from memory at address 4, where all ones read as
  // a cycle in progress for the whole poll budget, at every flash access of a PHY reset's retries.
  if (hw->flash_reg_base == 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: Flash registers not mapped\n", __func__);
    return GAVRA_ERR_NVM;
  }
  // The in-progress test below uses this first read, since the local value is only changed in the
  // error and DAEL bits.
  uint16_t status = ReadStatus(hw);
  if (!(status & GAVRA_OXALAN_HSFSTS_DESCRIPTOR_VALID)) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash descriptor invalid.  SW Sequencing must be used.\n", __func__);
    return GAVRA_ERR_NVM;
  }
  // Writes the status back with the error and DAEL bits set before a new cycle starts.
  status = (uint16_t)(status | GAVRA_OXALAN_HSFSTS_ERROR | GAVRA_OXALAN_HSFSTS_DAEL);
  WriteStatus(hw, status);
  if (!(status & GAVRA_OXALAN_HSFSTS_IN_PROGRESS)) {
    WriteStatus(hw, (uint16_t)(status | GAVRA_OXALAN_HSFSTS_DONE));
    return GAVRA_SUCCESS;
  }
  // Waits up to GAVRA_OXALAN_FLASH_CYCLE_POLLS reads about 1 µs apart for a running cycle to end,
  // then sets done.
  for (uint32_t i = 0; i < GAVRA_OXALAN_FLASH_CYCLE_POLLS; ++i) {
    status = ReadStatus(hw);
    if (!(status & GAVRA_OXALAN_HSFSTS_IN_PROGRESS)) {
      WriteStatus(hw, (uint16_t)(status | GAVRA_OXALAN_HSFSTS_DONE));
      return GAVRA_SUCCESS;
    }
    AdlOsDelayMicroseconds(1);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash controller busy, cannot get access\n", __func__);
  return GAVRA_ERR_NVM;
}

int32_t gavra_flash_cycle_oxalan(gavra_hw *hw, uint32_t timeout) {
  GAVRA_TRACE_ENTRY();
  // Setting the go bit starts the cycle programmed by the caller through HSFCTL and FADDR.
  WriteControl(hw, (uint16_t)(ReadControl(hw) | GAVRA_OXALAN_HSFCTL_GO));
  uint16_t status = 0;
  // At most timeout + 1 reads; counted in 64 bits so that the largest time-out does not wrap.
  for (uint64_t i = 0; i <= timeout; ++i) {
    status = ReadStatus(hw);
    if (status & GAVRA_OXALAN_HSFSTS_DONE) break;
    AdlOsDelayMicroseconds(1);
  }
  // Success needs done set with error clear; a time-out leaves done clear and also yields
  // GAVRA_ERR_NVM.
  return (status & GAVRA_OXALAN_HSFSTS_DONE) && !(status & GAVRA_OXALAN_HSFSTS_ERROR) ? GAVRA_SUCCESS : GAVRA_ERR_NVM;
}

int32_t gavra_read_flash_data_oxalan(gavra_hw *hw, uint32_t offset, uint8_t size, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return FlashData(hw, offset, size, false, data, __func__);
}

int32_t gavra_write_flash_data_oxalan(gavra_hw *hw, uint32_t offset, uint8_t size, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return FlashData(hw, offset, size, true, &data, __func__);
}

int32_t gavra_read_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t *data) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  int32_t status = gavra_read_flash_data_oxalan(hw, offset, 1, &word);
  // *data is only written on success; on failure the caller's byte is left unchanged.
  if (status == GAVRA_SUCCESS) *data = (uint8_t)word;
  return status;
}

int32_t gavra_read_flash_word_oxalan(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (data == nullptr) return GAVRA_ERR_NVM;
  // Word offsets become byte offsets, so word 5 is read as two bytes starting at byte 10 of the
  // region.
  return gavra_read_flash_data_oxalan(hw, offset * 2, 2, data);
}

int32_t gavra_write_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t data) {
  GAVRA_TRACE_ENTRY();
  // Gives a single-byte cycle, which CopyImage and SwitchBanks use for every flash write.
  return gavra_write_flash_data_oxalan(hw, offset, 1, (uint16_t)(data & 0xFF));
}

int32_t gavra_write_flash_word_oxalan(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  // Word offsets are doubled to byte offsets, as for reads.
  return gavra_write_flash_data_oxalan(hw, offset * 2, 2, data);
}

int32_t gavra_retry_write_flash_byte_oxalan(gavra_hw *hw, uint32_t offset, uint8_t byte) {
  GAVRA_TRACE_ENTRY();
  // One first attempt plus up to GAVRA_OXALAN_BYTE_RETRIES more, each retry after a
  // GAVRA_OXALAN_BYTE_RETRY_US delay.
  if (gavra_write_flash_byte_oxalan(hw, offset, byte) == GAVRA_SUCCESS) return GAVRA_SUCCESS;
  for (uint32_t retry = 0; retry < GAVRA_OXALAN_BYTE_RETRIES; ++retry) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Retrying Byte %2.2X at offset %u\n", __func__, (unsigned)byte,
                  (unsigned)offset);
    AdlOsDelayMicroseconds(GAVRA_OXALAN_BYTE_RETRY_US);
    if (gavra_write_flash_byte_oxalan(hw, offset, byte) == GAVRA_SUCCESS) return GAVRA_SUCCESS;
  }
  return GAVRA_ERR_NVM;
}

int32_t gavra_erase_flash_bank_oxalan(gavra_hw *hw, uint32_t bank) {
  GAVRA_TRACE_ENTRY();
  static const uint32_t kBlockBytes[] = {256, 4096, 8192, 65536};
  // The status register reports the erase block size as a two-bit code, one of the four sizes in
  // the table.
  uint32_t code = (ReadStatus(hw) & GAVRA_OXALAN_HSFSTS_ERASE_MASK) >> GAVRA_OXALAN_HSFSTS_ERASE_SHIFT;
  uint32_t block = kBlockBytes[code];
  // Bank size in bytes: flash_bank_size words times 2. Bank 1 starts that many bytes after the
  // region base.
  uint32_t bank_bytes = hw->nvm.flash_bank_size * 2;
  uint32_t start = hw->nvm.flash_base_addr + (bank == 1 ? bank_bytes : 0);
  // An erase block takes everything it covers: one reaching past the bank would wipe the other
  // bank, which holds the valid image, or the flash descriptor below the region.
  if (bank_bytes % block != 0 || start % block != 0) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: ERROR: %lu-byte erase blocks do not fit the NVM bank at 0x%lx\n",
                  __func__, (unsigned long)block, (unsigned long)start);
    return GAVRA_ERR_NVM;
  }
  // Example: a bank of 8192 bytes with 4096-byte blocks needs 2 erase cycles, at start and start +
  // 4096.
  uint32_t erases = bank_bytes / block;
  uint32_t failures = 0;
  // j advances only on success, so a failed block is tried again at the same address.
  for (uint32_t j = 0; j < erases;) {
    int32_t status = gavra_flash_cycle_init_oxalan(hw);
    if (status != GAVRA_SUCCESS) return status;
    // Passes the count field back unchanged, so only the cycle type of HSFCTL changes for an
    // erase.
    SetCycle(hw, GAVRA_OXALAN_CYCLE_ERASE, (ReadControl(hw) & GAVRA_OXALAN_HSFCTL_COUNT_MASK) >> GAVRA_OXALAN_HSFCTL_COUNT_SHIFT);
    gavra_write_flash_reg32(hw->adapter, hw->flash_reg_base, GAVRA_OXALAN_FADDR, start + j * block);
    status = gavra_flash_cycle_oxalan(hw, GAVRA_OXALAN_FLASH_CYCLE_POLLS);
    if (status == GAVRA_SUCCESS) {
      ++j;
      continue;
    }
    // A cycle that ended neither done nor in error returns at once; otherwise failures are counted
    // over the whole bank, not per block.
    if (!CycleEnded(hw)) return status;
    if (++failures >= GAVRA_OXALAN_ERASE_FAILURES) return status;
  }
  return GAVRA_SUCCESS;
}
