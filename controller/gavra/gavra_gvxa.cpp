/*
 * Gives the flash-less family its NVM access on top of the server family's set-up. The init
 * routine picks one of two paths. One is the shadow-RAM path, read and written in chunks under the
 * software/firmware semaphore and pushed to the flash by an update command. The other is the
 * read-only iNVM path, which walks one-time-programmable records and falls back to built-in or
 * PCI-identity values. Each NVM take uses a two-level lock: SWSM's SMBI/SWESMBI pair guards
 * SW_FW_SYNC, whose software and firmware bits then mark the resource itself. Routines that
 * already hold the NVM call the register-level reader and writer directly so they do not take it
 * twice.
 */
#include "controller/gavra/gavra_gvxa.h"

#include <algorithm>

#include "controller/gavra/gavra_mac.h"
#include "controller/gavra/gavra_nvm.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// The station address occupies the first three NVM words.
constexpr uint16_t kMacAddressWords = 3;
// Answer for any word the iNVM path neither finds nor maps; the read still reports success with
// it.
constexpr uint16_t kNvmWordNotMapped = 0xFFFF;

// Words the iNVM read answers with a built-in value when no record holds them.
struct InvmDefault {
  uint16_t word;
  uint16_t value;
};
// The lookup stops at the row whose word is 0, which only ends the list; word 0 itself is handled
// before the lookup as part of the address. A record present in the iNVM wins over the value here.
constexpr InvmDefault kInvmDefaults[] = {
    {0x04, 0xFFFF}, {0x0F, 0x7243}, {0x13, 0x00C1}, {0x1C, 0x0184}, {0x1F, 0x200C}, {0, 0},
};
// The identity words come from the PCI configuration the firmware saw.
constexpr uint16_t kNvmSubsystemDeviceId = 0x0B, kNvmSubsystemVendorId = 0x0C, kNvmDeviceId = 0x0D,
                   kNvmVendorId = 0x0E;

// Version records of the iNVM, scanned backwards from before the last two dwords.
constexpr unsigned kInvmVerFieldOneShift = 3, kInvmVerFieldTwoShift = 13, kInvmImageTypeShift = 23;
constexpr uint32_t kInvmVerFieldMask = 0x3FF, kInvmImageTypeMask = 0x3F, kInvmRecordTagMask = 0x3;
// With a 64-dword iNVM, step i takes dword 62 − i as the record and 63 − i as the dword after it,
// so i = 1..61 visits record dwords 61 down to 1.
constexpr uint32_t kInvmVersionScanLast = 61;
constexpr unsigned kInvmMajorShift = 4;
constexpr uint32_t kInvmMajorMask = 0x3F, kInvmMinorMask = 0xF;

// Field one is bits 3-12 of a dword, field two bits 13-22, the image type bits 23-28 and the tag
// bits 0-1.
uint32_t FieldOne(uint32_t d) { return (d >> kInvmVerFieldOneShift) & kInvmVerFieldMask; }
uint32_t FieldTwo(uint32_t d) { return (d >> kInvmVerFieldTwoShift) & kInvmVerFieldMask; }
uint32_t ImageType(uint32_t d) { return (d >> kInvmImageTypeShift) & kInvmImageTypeMask; }
uint32_t Tag(uint32_t d) { return d & kInvmRecordTagMask; }

// The dword index becomes a byte offset into the iNVM data registers, four bytes per dword.
uint32_t ReadInvmDword(gavra_hw *hw, uint32_t index) {
  return gavra_read_reg_array(hw, GAVRA_INVM_DATA_GVXA, 4u * index);
}

// SMBI polled free, up to n reads 50 us apart.
bool WaitSmbiFree(gavra_hw *hw, uint32_t attempts) {
  // Returns on the first clear read, so a free SMBI costs no delay; zero attempts answers false at
  // once.
  for (uint32_t i = 0; i < attempts; ++i) {
    if (!(gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SMBI)) return true;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  return false;
}

}  // namespace

// The whole server-family table is installed first and only the NVM set-up slot is replaced, so
// every other operation stays the server family's.
void gavra_init_function_pointers_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_init_function_pointers_gvni(hw);
  hw->nvm.ops.init_nvm_params = gavra_init_nvm_params_gvxa;
}

int32_t gavra_init_nvm_params_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // The server family's NVM set-up runs first and its status is what this routine returns; the
  // slots set below override whatever it installed.
  int32_t status = gavra_init_nvm_params_gvni(hw);
  gavra_nvm_operations *ops = &hw->nvm.ops;
  ops->acquire = gavra_acquire_nvm_gvxa;
  ops->release = gavra_release_nvm_gvxa;
  ops->valid_led_default = gavra_valid_led_default_gvxa;
  // Without a flash the iNVM is read-only: writes go to the null writer and both checksum
  // operations do nothing. The type recorded here says which path is live.
  if (gavra_get_flash_presence_gvxa(hw)) {
    hw->nvm.type = GAVRA_NVM_TYPE_FLASH;
    ops->read = gavra_read_nvm_srrd_gvxa;
    ops->write = gavra_write_nvm_srwr_gvxa;
    ops->validate_nvm_checksum = gavra_validate_nvm_checksum_gvxa;
    ops->update_nvm_checksum = gavra_update_nvm_checksum_gvxa;
  } else {
    hw->nvm.type = GAVRA_NVM_TYPE_INVM;
    ops->read = gavra_read_invm_gvxa;
    ops->write = gavra_null_write_nvm;
    ops->validate_nvm_checksum = gavra_null_ops_generic;
    ops->update_nvm_checksum = gavra_null_ops_generic;
  }
  return status;
}

int32_t gavra_acquire_nvm_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return gavra_acquire_swfw_sync_gvxa(hw, GAVRA_SWFW_EEP_SM);
}

void gavra_release_nvm_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_release_swfw_sync_gvxa(hw, GAVRA_SWFW_EEP_SM);
}

int32_t gavra_acquire_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  uint32_t swmask = mask;
  // The firmware's claim on the same resource sits GAVRA_SWFW_FIRMWARE_SHIFT bits higher; the
  // resource counts as free only when neither bit is set.
  uint32_t fwmask = uint32_t{mask} << GAVRA_SWFW_FIRMWARE_SHIFT;
  for (uint32_t attempt = 0; attempt < GAVRA_SWFW_SYNC_ATTEMPTS; ++attempt) {
    // SW_FW_SYNC is read and written only while the hardware semaphore is held, so the test and
    // the set cannot interleave with another owner's; a semaphore failure ends the whole acquire
    // without further attempts.
    if (gavra_get_hw_semaphore_gvxa(hw) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC;
    uint32_t swfw_sync = gavra_read_reg(hw, GAVRA_SW_FW_SYNC);
    if (!(swfw_sync & (swmask | fwmask))) {
      gavra_write_reg(hw, GAVRA_SW_FW_SYNC, swfw_sync | swmask);
      // The hardware semaphore is dropped at once; the resource stays held through its SW_FW_SYNC
      // bit until the release clears it.
      gavra_put_hw_semaphore_generic(hw);
      return GAVRA_SUCCESS;
    }
    // Held by the firmware or another driver: let them finish.
    gavra_put_hw_semaphore_generic(hw);
    AdlOsDelayMilliseconds(GAVRA_SWFW_SYNC_BUSY_WAIT_MS);
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, SW_FW_SYNC timeout.\n", __func__);
  return GAVRA_ERR_SWFW_SYNC;
}

void gavra_release_swfw_sync_gvxa(gavra_hw *hw, uint16_t mask) {
  GAVRA_TRACE_ENTRY();
  // A semaphore that never comes free must not hang the caller; the resource then stays marked
  // as held, which the next acquire reports as a time-out.
  uint32_t attempt = 0;
  for (; attempt < GAVRA_SWFW_RELEASE_ATTEMPTS_GVXA; ++attempt)
    if (gavra_get_hw_semaphore_gvxa(hw) == GAVRA_SUCCESS) break;
  if (attempt == GAVRA_SWFW_RELEASE_ATTEMPTS_GVXA) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, semaphore not released.\n", __func__);
    return;
  }
  uint32_t swfw_sync = gavra_read_reg(hw, GAVRA_SW_FW_SYNC);
  // Only the caller's software bits are cleared; the firmware's bits and those of other resources
  // are written back unchanged.
  gavra_write_reg(hw, GAVRA_SW_FW_SYNC, swfw_sync & ~uint32_t{mask});
  gavra_put_hw_semaphore_generic(hw);
}

int32_t gavra_get_hw_semaphore_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Both phases poll word_size + 1 times, so a larger NVM waits longer before giving up.
  uint32_t attempts = uint32_t{hw->nvm.word_size} + 1;
  bool free = WaitSmbiFree(hw, attempts);
  bool &clear_once = hw->family_data.gvni.smbi_clear_once;
  if (!free && clear_once) {
    // A driver that died holding SMBI leaves it set for good; force it free, but only once per
    // adapter, so that a live holder is not overridden again and again.
    clear_once = false;
    gavra_put_hw_semaphore_generic(hw);
    free = WaitSmbiFree(hw, attempts);
  }
  if (!free) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access device - SMBI bit is set.\n", __func__);
    return GAVRA_ERR_NVM;
  }
  // Owning SMBI is not enough: the driver then sets SWESMBI and owns the semaphore only when the
  // bit reads back set.
  for (uint32_t i = 0; i < attempts; ++i) {
    gavra_write_reg(hw, GAVRA_SWSM, gavra_read_reg(hw, GAVRA_SWSM) | GAVRA_SWSM_SWESMBI);
    if (gavra_read_reg(hw, GAVRA_SWSM) & GAVRA_SWSM_SWESMBI) return GAVRA_SUCCESS;
    AdlOsDelayMicroseconds(GAVRA_SEMAPHORE_POLL_US);
  }
  // SMBI is given back through the generic put before the error is returned.
  gavra_put_hw_semaphore_generic(hw);
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Driver can't access the NVM\n", __func__);
  return GAVRA_ERR_NVM;
}

namespace {

using ChunkRoutine = int32_t (*)(gavra_hw *, uint16_t, uint16_t, uint16_t *);

// The NVM is taken per chunk so that the firmware is not shut out of it for a whole image. The
// shadow-RAM registers reach words below 0x4000 only (their address field is bits 2-15): a range
// past it is refused before the NVM is taken, whatever the NVM's size.
int32_t ChunkedAccess(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data, ChunkRoutine routine,
                      const char *caller) {
  // The bound is checked in 32 bits so that offset + words cannot wrap; words = 0 passes and the
  // loop below does nothing.
  if (uint32_t{offset} + words > GAVRA_NVM_RW_REG_WORDS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", caller);
    return GAVRA_ERR_NVM;
  }
  // Example with 512-word chunks: 1200 words at offset 100 run as 512 words at 100, 512 at 612 and
  // 176 at 1124, each under its own acquire and release. A failed chunk stops the loop and its
  // status is returned, with earlier chunks already done.
  for (uint32_t i = 0; i < words; i += GAVRA_SR_CHUNK_WORDS_GVXA) {
    uint32_t count = words - i < GAVRA_SR_CHUNK_WORDS_GVXA ? words - i : GAVRA_SR_CHUNK_WORDS_GVXA;
    // A failed acquire leaves this status, the positive not-obtained code, rather than a negative
    // error.
    int32_t status = GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED;
    if (hw->nvm.ops.acquire(hw) == GAVRA_SUCCESS) {
      status = routine(hw, static_cast<uint16_t>(offset + i), static_cast<uint16_t>(count), data + i);
      hw->nvm.ops.release(hw);
    }
    if (status != GAVRA_SUCCESS) return status;
  }
  return GAVRA_SUCCESS;
}

}  // namespace

int32_t gavra_read_nvm_srrd_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return ChunkedAccess(hw, offset, words, data, gavra_read_nvm_eerd, __func__);
}

int32_t gavra_write_nvm_srwr_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return ChunkedAccess(hw, offset, words, data, gavra_write_nvm_srwr, __func__);
}

int32_t gavra_write_nvm_srwr(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // The bound is the smaller of the NVM size and the register's reach, and unlike the chunked path
  // zero words are refused.
  uint32_t size = std::min<uint32_t>(hw->nvm.word_size, GAVRA_NVM_RW_REG_WORDS);
  if (offset >= size || words == 0 || words > size - offset) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: nvm parameter(s) out of bounds\n", __func__);
    return GAVRA_ERR_NVM;
  }
  for (uint32_t i = 0; i < words; ++i) {
    // One command per word: address, data and the start bit are packed into SRWR. DONE is then
    // polled up to 100000 times, 5 us apart (about half a second), before the next word is sent. A
    // time-out stops the write, with earlier words already in the shadow RAM.
    uint32_t command = (offset + i) << GAVRA_NVM_RW_ADDR_SHIFT | uint32_t{data[i]} << GAVRA_NVM_RW_REG_DATA_SHIFT |
                       GAVRA_NVM_RW_REG_START;
    gavra_write_reg(hw, GAVRA_SRWR_GVXA, command);
    uint32_t poll = 0;
    for (; poll < GAVRA_SRWR_POLLS_GVXA; ++poll) {
      if (gavra_read_reg(hw, GAVRA_SRWR_GVXA) & GAVRA_NVM_RW_REG_DONE) break;
      AdlOsDelayMicroseconds(GAVRA_SRWR_POLL_US_GVXA);
    }
    if (poll == GAVRA_SRWR_POLLS_GVXA) {
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Shadow RAM write EEWR timed out\n", __func__);
      return GAVRA_ERR_NVM;
    }
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_read_invm_word_gvxa(gavra_hw *hw, uint8_t address, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // Records are walked from dword 0; an uninitialized type marks the end of what has been written.
  for (uint32_t i = 0; i < GAVRA_INVM_SIZE_GVXA; ++i) {
    uint32_t dword = ReadInvmDword(hw, i);
    uint32_t type = dword & GAVRA_INVM_RECORD_TYPE_MASK;
    if (type == GAVRA_INVM_UNINITIALIZED_STRUCTURE) break;
    if (type == GAVRA_INVM_CSR_AUTOLOAD_STRUCTURE) {
      // These skip their data dwords on top of the loop's own step past the header: one for a CSR
      // autoload, eight for an RSA key.
      i += GAVRA_INVM_CSR_AUTOLOAD_DATA_SIZE_IN_DWORDS;
    } else if (type == GAVRA_INVM_RSA_KEY_SHA256_STRUCTURE) {
      i += GAVRA_INVM_RSA_KEY_SHA256_DATA_SIZE_IN_DWORDS;
    } else if (type == GAVRA_INVM_WORD_AUTOLOAD_STRUCTURE) {
      // The address is in bits 9-15 and the data in bits 16-31. Example: 0xABCD0601 has type 1,
      // address 3 and data 0xABCD, so a request for word 3 gets 0xABCD. The first matching record
      // in scan order is the one returned.
      uint8_t word_address =
          static_cast<uint8_t>((dword >> GAVRA_INVM_WORD_ADDRESS_SHIFT) & GAVRA_INVM_WORD_ADDRESS_MASK);
      if (word_address == address) {
        *data = static_cast<uint16_t>(dword >> GAVRA_INVM_WORD_DATA_SHIFT);
        AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Read INVM Word 0x%02x = %x", __func__,
                      static_cast<unsigned>(address), static_cast<unsigned>(*data));
        return GAVRA_SUCCESS;
      }
    }
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Requested word 0x%02x not found in OTP\n", __func__,
                static_cast<unsigned>(address));
  return GAVRA_ERR_INVM_VALUE_NOT_FOUND;
}

int32_t gavra_read_invm_gvxa(gavra_hw *hw, uint16_t offset, uint16_t words, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  if (offset == 0) {
    // All three words are looked up (the address is whole or missing), but only the words the
    // caller asked for are stored: its buffer may be one word long.
    uint16_t address[kMacAddressWords] = {};
    int32_t status = GAVRA_SUCCESS;
    // The three statuses are ORed, so any failure makes the result non-zero though not always
    // equal to one status code; a word not found stays 0 from the initialiser.
    for (uint16_t i = 0; i < kMacAddressWords; ++i)
      status |= gavra_read_invm_word_gvxa(hw, static_cast<uint8_t>(i), &address[i]);
    if (status != GAVRA_SUCCESS) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: MAC Addr not found in iNVM\n", __func__);
    for (uint16_t i = 0; i < words && i < kMacAddressWords; ++i) data[i] = address[i];
    return status;
  }
  // For any other offset only data[0] is filled, whatever words asks for.
  for (const InvmDefault *row = kInvmDefaults; row->word != 0; ++row) {
    if (row->word != offset) continue;
    // A default word takes the iNVM record when one exists, else the built-in value; either way
    // the read succeeds.
    if (gavra_read_invm_word_gvxa(hw, static_cast<uint8_t>(offset), data) != GAVRA_SUCCESS) *data = row->value;
    return GAVRA_SUCCESS;
  }
  // The iNVM is not consulted for these four words.
  switch (offset) {
    case kNvmSubsystemDeviceId:
      *data = hw->subsystem_device_id;
      return GAVRA_SUCCESS;
    case kNvmSubsystemVendorId:
      *data = hw->subsystem_vendor_id;
      return GAVRA_SUCCESS;
    case kNvmDeviceId:
      *data = hw->device_id;
      return GAVRA_SUCCESS;
    case kNvmVendorId:
      *data = hw->vendor_id;
      return GAVRA_SUCCESS;
    default:
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM word 0x%02x is not mapped.\n", __func__,
                    static_cast<unsigned>(offset));
      *data = kNvmWordNotMapped;
      return GAVRA_SUCCESS;
  }
}

int32_t gavra_read_invm_version(gavra_hw *hw, gavra_fw_version *invm_ver) {
  GAVRA_TRACE_ENTRY();
  uint32_t dwords[GAVRA_INVM_SIZE_GVXA];
  // All 64 dwords are copied first so that both scans below work on one snapshot.
  for (uint32_t i = 0; i < GAVRA_INVM_SIZE_GVXA; ++i) dwords[i] = ReadInvmDword(hw, i);
  int32_t status = GAVRA_ERR_INVM_VALUE_NOT_FOUND;
  // The newest version record is the last one written, so the scan runs backwards.
  for (uint32_t i = 1; i <= kInvmVersionScanLast; ++i) {
    uint32_t rec = dwords[GAVRA_INVM_SIZE_GVXA - 2 - i], next = dwords[GAVRA_INVM_SIZE_GVXA - 1 - i];
    uint32_t version = 0;
    // At i = 1 a zero field one gives version 0 and a zero field two gives field one. Past the
    // first step, an untagged record with field one 0, or any tagged record, takes field two of
    // the dword after it, and an untagged record with field two 0 gives its field one. Anything
    // else is skipped.
    if (i == 1 && FieldOne(rec) == 0) {
      version = 0;
    } else if (i == 1 && FieldTwo(rec) == 0) {
      version = FieldOne(rec);
    } else if ((FieldOne(rec) == 0 && Tag(rec) == 0) || (Tag(rec) != 0 && i != 1)) {
      version = FieldTwo(next);
    } else if (FieldTwo(rec) == 0 && Tag(rec) == 0) {
      version = FieldOne(rec);
    } else {
      continue;
    }
    // Major is bits 4-9 of the version and minor bits 0-3: version 0x23 gives major 2, minor 3.
    invm_ver->invm_major = static_cast<uint8_t>((version >> kInvmMajorShift) & kInvmMajorMask);
    invm_ver->invm_minor = static_cast<uint8_t>(version & kInvmMinorMask);
    status = GAVRA_SUCCESS;
    break;
  }
  // The image type comes from a second, independent scan with the same stepping. Success from
  // either scan makes the call succeed, and a field whose scan finds nothing keeps its old value.
  for (uint32_t i = 1; i <= kInvmVersionScanLast; ++i) {
    uint32_t rec = dwords[GAVRA_INVM_SIZE_GVXA - 2 - i], next = dwords[GAVRA_INVM_SIZE_GVXA - 1 - i];
    uint32_t image_type = 0;
    if (i == 1 && ImageType(rec) == 0) {
      image_type = 0;
    } else if ((Tag(rec) == 0 && ImageType(rec) == 0) || (Tag(rec) != 0 && i != 1)) {
      image_type = ImageType(next);
    } else {
      continue;
    }
    invm_ver->invm_image_type = static_cast<uint8_t>(image_type);
    status = GAVRA_SUCCESS;
    break;
  }
  return status;
}

int32_t gavra_validate_nvm_checksum_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (hw->nvm.ops.acquire(hw) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED;
  // The validation reads word by word through nvm.ops.read; the NVM is already held, so the
  // chunked read that takes it again is set aside meanwhile.
  auto read = hw->nvm.ops.read;
  hw->nvm.ops.read = gavra_read_nvm_eerd;
  int32_t status = gavra_validate_nvm_checksum_generic(hw);
  // The read slot is put back before the release, so the unlocked reader is not left installed
  // once the NVM is free again; a failed validation still restores it.
  hw->nvm.ops.read = read;
  hw->nvm.ops.release(hw);
  return status;
}

int32_t gavra_update_nvm_checksum_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint16_t word = 0;
  // Word 0 is read before the NVM is taken, as a check that the NVM answers at all.
  int32_t status = gavra_read_nvm_eerd(hw, 0, 1, &word);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: EEPROM read failed\n", __func__);
    return status;
  }
  if (hw->nvm.ops.acquire(hw) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED;
  uint16_t checksum = 0;
  // Words below the checksum word are summed mod 2^16, and the checksum is chosen so that the sum
  // including it equals GAVRA_NVM_SUM. For example, words adding to 0x1234 give GAVRA_NVM_SUM −
  // 0x1234, truncated to 16 bits.
  for (uint16_t i = 0; i < GAVRA_NVM_CHECKSUM_REG; ++i) {
    status = gavra_read_nvm_eerd(hw, i, 1, &word);
    if (status != GAVRA_SUCCESS) {
      hw->nvm.ops.release(hw);
      AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Read Error while updating checksum.\n", __func__);
      return status;
    }
    checksum = static_cast<uint16_t>(checksum + word);
  }
  checksum = static_cast<uint16_t>(GAVRA_NVM_SUM - checksum);
  // Written with the register-level word writer because the NVM is already held; the chunked
  // writer would try to take it again.
  status = gavra_write_nvm_srwr(hw, GAVRA_NVM_CHECKSUM_REG, 1, &checksum);
  hw->nvm.ops.release(hw);
  if (status != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: NVM Write Error while updating checksum.\n", __func__);
    return status;
  }
  // The flash update starts only after the release, and only when the checksum write succeeded.
  return gavra_update_flash_gvxa(hw);
}

bool gavra_get_flash_presence_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return (gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_FLASH_DETECTED_GVXA) != 0;
}

int32_t gavra_pool_flash_update_done_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Up to 20000 polls 5 us apart, about 100 ms in all.
  for (uint32_t i = 0; i < GAVRA_FLUDONE_POLLS_GVXA; ++i) {
    if (gavra_read_reg(hw, GAVRA_EECD) & GAVRA_EECD_FLUDONE_GVXA) return GAVRA_SUCCESS;
    AdlOsDelayMicroseconds(GAVRA_FLUDONE_POLL_US_GVXA);
  }
  return GAVRA_ERR_NVM;
}

int32_t gavra_update_flash_gvxa(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // An update already running must finish before the next one starts.
  if (gavra_pool_flash_update_done_gvxa(hw) != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash update time out\n", __func__);
    return GAVRA_ERR_NVM;
  }
  // Setting FLUPD starts the copy to the flash; the second wait holds the caller until it
  // completes.
  gavra_write_reg(hw, GAVRA_EECD, gavra_read_reg(hw, GAVRA_EECD) | GAVRA_EECD_FLUPD_GVXA);
  if (gavra_pool_flash_update_done_gvxa(hw) != GAVRA_SUCCESS) {
    AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash update time out\n", __func__);
    return GAVRA_ERR_NVM;
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, "%s: Flash update complete\n", __func__);
  return GAVRA_SUCCESS;
}

int32_t gavra_valid_led_default_gvxa(gavra_hw *hw, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  // A failed read is treated as a reserved value so that the default below still applies; the
  // routine always succeeds.
  if (hw->nvm.ops.read(hw, GAVRA_NVM_LED_SETTINGS_WORD, 1, data) != GAVRA_SUCCESS) *data = GAVRA_LED_SETTINGS_RESERVED1;
  if (*data == GAVRA_LED_SETTINGS_RESERVED0 || *data == GAVRA_LED_SETTINGS_RESERVED1)
    *data = hw->phy.media_type == GAVRA_MEDIA_INTERNAL_SERDES ? GAVRA_LED_DEFAULT_SERDES_GVXA : GAVRA_LED_DEFAULT_GVXA;
  return GAVRA_SUCCESS;
}
