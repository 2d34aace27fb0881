/*
 * Drives the manageability firmware's host interface by plain register access and waits bounded by
 * read counts. WaitCommandDone is shared by the enable check, general commands and firmware
 * loading; it polls the command-pending bit at 1 ms per read. A DHCP write fills the payload
 * first, past the 8-byte header, summing its bytes into the header's checksum. It then writes the
 * header with its final checksum and sets the pending bit last, so the firmware never sees a
 * half-written command. Flexible-area access goes byte by byte to physical addresses, each byte
 * gated on the area's busy bit.
 */
#include "controller/gavra/gavra_manage.h"

#include <cstring>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "uefi/cpu.h"

#define GAVRA_FAIL(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kByteMask = 0xFFu;
constexpr uint8_t kCookieSignature[4] = {'B', 'R', 'D', 'V'};

// Mode sits in bits 1 to 3: mask 0x0E, shift 1, so an FWSM value of 0x6 gives mode 3.
uint32_t FirmwareMode(gavra_hw *hw) {
  return (gavra_read_reg(hw, GAVRA_FWSM) & GAVRA_FWSM_MODE_BITS) >> GAVRA_FWSM_MODE_BITS_SHIFT;
}

// Polls the control register until the command-pending bit clears; false when it never did.
bool WaitCommandDone(gavra_hw *hw, uint32_t reads) {
  // Each failed read costs 1 ms, so 10 reads wait about 10 ms and 500 reads about 500 ms.
  for (uint32_t i = 0; i < reads; i++) {
    if (!(gavra_read_reg(hw, GAVRA_HICR) & GAVRA_HICR_C)) return true;
    AdlOsDelayMilliseconds(1);
  }
  return false;
}

void WriteHostWord(gavra_hw *hw, uint32_t byte_offset, uint32_t value) {
  // Offsets are in bytes from the start of host-interface memory, one 32-bit word per call.
  gavra_write_reg_array(hw, GAVRA_HOST_IF, byte_offset, value);
}

uint32_t ReadHostWord(gavra_hw *hw, uint32_t byte_offset) { return gavra_read_reg_array(hw, GAVRA_HOST_IF, byte_offset); }

// Waits for the flexible area to be free; false when it stayed busy.
bool WaitFlexIdle(gavra_hw *hw) {
  // Ten reads 5 ms apart let the area stay busy for about 50 ms per byte before the access fails.
  for (uint32_t i = 0; i < GAVRA_FLEX_BUSY_READS; i++) {
    if (!(gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_FLEX_BUSY)) return true;
    AdlOsDelayMilliseconds(GAVRA_FLEX_BUSY_WAIT_MS);
  }
  return false;
}

}  // namespace

// Returns the two's-complement of the byte sum, so the buffer plus the result sums to zero mod
// 256. For example, bytes 0x10 and 0x20 sum to 0x30 and give 0xD0. A null buffer or zero length
// gives 0.
uint8_t gavra_calculate_checksum(uint8_t *buffer, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  if (buffer == nullptr) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; i++) sum = (uint8_t)(sum + buffer[i]);
  return (uint8_t)(0 - sum);
}

int32_t gavra_mng_enable_host_if_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // All three failures share one error code; only the log line tells them apart.
  if (!hw->mac.manageability_valid) {
    GAVRA_FAIL("%s: ARC subsystem not valid.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  if (!(gavra_read_reg(hw, GAVRA_HICR) & GAVRA_HICR_EN)) {
    GAVRA_FAIL("%s: GAVRA_HOST_EN bit disabled.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  if (!WaitCommandDone(hw, GAVRA_MNG_DHCP_COMMAND_TIMEOUT_READS)) {
    GAVRA_FAIL("%s: Previous command timeout failed .\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  return GAVRA_SUCCESS;
}

bool gavra_check_mng_mode_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  return FirmwareMode(hw) == GAVRA_FWSM_MODE_IAMT;
}

bool gavra_enable_tx_pkt_filtering_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Set before the checks; it is cleared only when management mode or the host interface is
  // unavailable.
  hw->mac.tx_packet_filtering = true;
  if (!hw->mac.ops.check_mng_mode(hw) || gavra_mng_enable_host_if_generic(hw) != GAVRA_SUCCESS) {
    hw->mac.tx_packet_filtering = false;
    return false;
  }
  uint8_t *cookie = hw->manageability_cookie;
  for (uint32_t i = 0; i < GAVRA_MNG_DHCP_COOKIE_LENGTH / kWordBytes; i++) {
    uint32_t word = ReadHostWord(hw, GAVRA_MNG_DHCP_COOKIE_OFFSET + i * kWordBytes);
    // Each word is split little-endian: byte b of the cookie comes from bits 8b to 8b+7.
    for (uint32_t b = 0; b < kWordBytes; b++) cookie[i * kWordBytes + b] = (uint8_t)(word >> (b * kByteBits));
  }
  uint8_t stored = cookie[GAVRA_MNG_DHCP_COOKIE_CHECKSUM_BYTE];
  // The checksum byte is zeroed before summing, so it must equal the negated sum of the other 15
  // bytes.
  cookie[GAVRA_MNG_DHCP_COOKIE_CHECKSUM_BYTE] = 0;
  uint8_t computed = gavra_calculate_checksum(cookie, GAVRA_MNG_DHCP_COOKIE_LENGTH);
  // Without a valid cookie the firmware's wish is unknown: keep filtering on.
  if (stored != computed || memcmp(cookie, kCookieSignature, sizeof(kCookieSignature)) != 0) return true;
  // With a valid cookie, filtering follows bit 0x01 of status byte 4.
  hw->mac.tx_packet_filtering =
      (cookie[GAVRA_MNG_DHCP_COOKIE_STATUS_BYTE] & GAVRA_MNG_DHCP_COOKIE_STATUS_PARSING) != 0;
  return hw->mac.tx_packet_filtering;
}

int32_t gavra_mng_write_cmd_header_generic(gavra_hw *hw, void *hdr) {
  GAVRA_TRACE_ENTRY();
  uint8_t bytes[sizeof(gavra_host_mng_command_header)];
  memcpy(bytes, hdr, sizeof(bytes));
  // Byte 1 is the checksum field and still holds the payload sum gathered by
  // gavra_mng_host_if_write_generic. The value written therefore makes header and payload bytes
  // together sum to zero mod 256.
  bytes[1] = gavra_calculate_checksum(bytes, sizeof(bytes));
  // Copied back so the caller's header carries the final checksum.
  memcpy(hdr, bytes, sizeof(bytes));
  for (uint32_t i = 0; i < sizeof(bytes) / kWordBytes; i++) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < kWordBytes; b++) word |= (uint32_t)bytes[i * kWordBytes + b] << (b * kByteBits);
    WriteHostWord(hw, i * kWordBytes, word);
    // Flushed after each word: two words for the 8-byte header, at offsets 0 and 4.
    gavra_write_flush(hw);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_mng_host_if_write_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length, uint16_t offset,
                                        uint8_t *sum) {
  GAVRA_TRACE_ENTRY();
  // The end is summed in 32 bits. Offset 8 with length 1776 ends exactly at 1784 and passes;
  // length 1777 is refused.
  if (length == 0 || (uint32_t)length + offset > GAVRA_MNG_HOST_IF_WRITE_END) return GAVRA_ERR_PARAM;
  uint32_t at = offset;
  uint32_t left = length;
  const uint8_t *next = buffer;
  // Offset 9 gives lead 1, so the first bytes go into positions 1 to 3 of the word at offset 8.
  uint32_t lead = at % kWordBytes;
  if (lead != 0) {
    // Fill the rest of the word that holds the offset, but only with the bytes the caller gave:
    // a short write keeps the word's other bytes as they are.
    uint32_t word_at = at - lead;
    uint32_t word = ReadHostWord(hw, word_at);
    for (uint32_t b = lead; b < kWordBytes && left > 0; b++, left--, next++) {
      word = (word & ~(kByteMask << (b * kByteBits))) | ((uint32_t)*next << (b * kByteBits));
      *sum = (uint8_t)(*sum + *next);
    }
    WriteHostWord(hw, word_at, word);
    at = word_at + kWordBytes;
  }
  // Every byte written is also added to *sum, so the caller must start *sum at the value it wants
  // the total added to.
  for (; left >= kWordBytes; left -= kWordBytes, at += kWordBytes, next += kWordBytes) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < kWordBytes; b++) {
      word |= (uint32_t)next[b] << (b * kByteBits);
      *sum = (uint8_t)(*sum + next[b]);
    }
    WriteHostWord(hw, at, word);
  }
  // The one to three trailing bytes fill the low positions; the word's remaining upper bytes are
  // written as zero.
  if (left > 0) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < left; b++) {
      word |= (uint32_t)next[b] << (b * kByteBits);
      *sum = (uint8_t)(*sum + next[b]);
    }
    WriteHostWord(hw, at, word);
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_mng_write_dhcp_info_generic(gavra_hw *hw, uint8_t *buffer, uint16_t length) {
  GAVRA_TRACE_ENTRY();
  gavra_host_mng_command_header header{};
  header.command_id = GAVRA_MNG_DHCP_TX_PAYLOAD_CMD;
  header.command_length = length;
  int32_t status = gavra_mng_enable_host_if_generic(hw);
  if (status != GAVRA_SUCCESS) return status;
  // Payload goes right after the header; header{} starts the checksum at 0 for the running sum.
  status = gavra_mng_host_if_write_generic(hw, buffer, length, sizeof(header), &header.checksum);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_mng_write_cmd_header_generic(hw, &header);
  if (status != GAVRA_SUCCESS) return status;
  // Hands the command to the firmware without waiting for it to finish.
  gavra_write_reg(hw, GAVRA_HICR, gavra_read_reg(hw, GAVRA_HICR) | GAVRA_HICR_C);
  return GAVRA_SUCCESS;
}

bool gavra_enable_mng_pass_thru(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  // Firmware presence and TCO receive are needed before any of the three per-family tests below.
  if (!hw->mac.alert_firmware_present) return false;
  uint32_t manc = gavra_read_reg(hw, GAVRA_MANC);
  if (!(manc & GAVRA_MANC_RCV_TCO_EN)) return false;
  if (hw->mac.has_firmware_semaphore) {
    uint32_t state = gavra_read_reg(hw, GAVRA_MANC2H_STATE);
    // Parts with the firmware semaphore need pass-through not turned off and firmware mode 2.
    return !(state & GAVRA_MANC2H_PT_OFF) && FirmwareMode(hw) == GAVRA_FWSM_MODE_PT;
  }
  if (hw->mac.type == gavra_gvme || hw->mac.type == gavra_gvvo) {
    uint32_t state = gavra_read_reg(hw, GAVRA_MANC2H_STATE);
    uint16_t word = 0;
    // An unreadable control word tells nothing about pass-through.
    if (gavra_read_nvm(hw, GAVRA_NVM_INIT_CONTROL2, 1, &word) != GAVRA_SUCCESS) return false;
    return !(state & GAVRA_MANC2H_PT_OFF) && (word & GAVRA_NVM_INIT_CONTROL2_MNGM) == GAVRA_NVM_INIT_CONTROL2_MNGM_PT;
  }
  // Remaining types count as pass-through when SMBus is enabled and ASF is not.
  return (manc & GAVRA_MANC_SMBUS_EN) && !(manc & GAVRA_MANC_ASF_EN);
}

int32_t gavra_host_interface_command(gavra_hw *hw, uint32_t *buffer, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  // Nothing can be sent without the subsystem or its firmware; that is a failure, not success.
  if (!hw->mac.manageability_valid) {
    GAVRA_FAIL("%s: Hardware doesn't support host interface command.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  if (!hw->mac.alert_firmware_present) {
    GAVRA_FAIL("%s: Firmware is not present.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  // The length is in bytes and must be a multiple of 4 from 4 to 1792.
  if (length == 0 || length % kWordBytes != 0 || length > GAVRA_HI_MAX_BLOCK_BYTE_LENGTH) {
    GAVRA_FAIL("%s: Buffer length failure.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  uint32_t hicr = gavra_read_reg(hw, GAVRA_HICR);
  if (!(hicr & GAVRA_HICR_EN)) {
    GAVRA_FAIL("%s: GAVRA_HOST_EN bit disabled.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  uint32_t words = length / kWordBytes;
  for (uint32_t i = 0; i < words; i++) WriteHostWord(hw, i * kWordBytes, buffer[i]);
  // Uses the control value read before the data was written, with only the pending bit added.
  gavra_write_reg(hw, GAVRA_HICR, hicr | GAVRA_HICR_C);
  bool done = WaitCommandDone(hw, GAVRA_HI_COMMAND_TIMEOUT_READS);
  // Success needs both the pending bit cleared within about 500 ms and the status-valid bit set.
  if (!done || !(gavra_read_reg(hw, GAVRA_HICR) & GAVRA_HICR_SV)) {
    GAVRA_FAIL("%s: Command has failed with no status valid.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  // The reply overwrites the request in place with the same number of words.
  for (uint32_t i = 0; i < words; i++) buffer[i] = ReadHostWord(hw, i * kWordBytes);
  return GAVRA_SUCCESS;
}

int32_t gavra_load_firmware(gavra_hw *hw, uint32_t *image, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  // Relies on enum order: every type declared before gavra_gvxa is refused.
  if (hw->mac.type < gavra_gvxa) {
    GAVRA_FAIL("%s: Hardware doesn't support loading FW by the driver\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  uint32_t hicr = gavra_read_reg(hw, GAVRA_HICR);
  if (!(hicr & GAVRA_HICR_EN)) {
    GAVRA_FAIL("%s: GAVRA_HOST_EN bit disabled.\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  if (!(hicr & GAVRA_HICR_MEMORY_BASE_EN)) {
    GAVRA_FAIL("%s: GAVRA_HICR_MEMORY_BASE_EN bit disabled.\n", __func__);
    return GAVRA_ERR_CONFIG;
  }
  if (length == 0 || length % kWordBytes != 0 || length > GAVRA_HI_FW_MAX_LENGTH) {
    GAVRA_FAIL("%s: Buffer length failure.\n", __func__);
    return GAVRA_ERR_INVALID_ARGUMENT;
  }
  hicr = gavra_read_reg(hw, GAVRA_HICR);
  // Reset enable is written alone first, then together with the reset bit.
  gavra_write_reg(hw, GAVRA_HICR, hicr | GAVRA_HICR_FW_RESET_ENABLE);
  gavra_write_reg(hw, GAVRA_HICR, hicr | GAVRA_HICR_FW_RESET_ENABLE | GAVRA_HICR_FW_RESET);
  gavra_write_flush(hw);

  uint32_t i = 0;
  for (; i < GAVRA_HI_FW_RESET_TIMEOUT_READS; i++) {
    if (gavra_read_reg(hw, GAVRA_FWSTS) & GAVRA_FWSTS_FWRI) break;
    AdlOsDelayMilliseconds(1);
  }
  // The counter equals the limit only when the loop never broke, meaning about 1 s passed without
  // the reset-done bit.
  if (i == GAVRA_HI_FW_RESET_TIMEOUT_READS) {
    GAVRA_FAIL("%s: FW reset failed.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  for (i = 0; i < GAVRA_HI_FW_VALID_TIMEOUT_READS; i++) {
    uint32_t fwsm = gavra_read_reg(hw, GAVRA_FWSM);
    // Loaded needs both the valid bit and mode 4, within about 500 ms.
    if ((fwsm & GAVRA_FWSM_FW_VALID) &&
        ((fwsm & GAVRA_FWSM_MODE_BITS) >> GAVRA_FWSM_MODE_BITS_SHIFT) == GAVRA_FWSM_MODE_LOADED)
      break;
    AdlOsDelayMilliseconds(1);
  }
  if (i == GAVRA_HI_FW_VALID_TIMEOUT_READS) {
    GAVRA_FAIL("%s: FW reset failed.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }

  uint32_t words = length / kWordBytes;
  for (uint32_t k = 0; k < words; k++) {
    // Every 256 words (1024 bytes) selects the next page. Word 300 is in page 1, so HIBBA is
    // 0x10400 and the word goes to byte offset 44 × 4 = 176. The 65536-byte limit allows 64 pages.
    if (k % GAVRA_HI_FW_PAGE_WORDS == 0)
      gavra_write_reg(hw, GAVRA_HIBBA, GAVRA_HI_FW_PAGE_SELECT_BASE + (k / GAVRA_HI_FW_PAGE_WORDS) * GAVRA_HI_FW_PAGE_BYTES);
    WriteHostWord(hw, (k % GAVRA_HI_FW_PAGE_WORDS) * kWordBytes, image[k]);
  }

  // Setting the pending bit starts the new image; its clearing within about 500 ms is the only
  // proof it started.
  gavra_write_reg(hw, GAVRA_HICR, gavra_read_reg(hw, GAVRA_HICR) | GAVRA_HICR_C);
  if (!WaitCommandDone(hw, GAVRA_HI_COMMAND_TIMEOUT_READS)) {
    GAVRA_FAIL("%s: New FW did not start within timeout period.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_flex_read(gavra_hw *hw, uint32_t offset, uint8_t *buffer, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  if (!hw->mac.alert_firmware_present) return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  if (!hw->mac.manageability_valid) {
    GAVRA_FAIL("%s: Flex Manageability registers and ARC subsystem not enabled.\n", __func__);
    return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  }
  // The range is summed in 64 bits so a huge offset cannot wrap past the 2048-byte check.
  if (length == 0 || (uint64_t)offset + length > GAVRA_FLEX_AREA_BYTES) return GAVRA_ERR_PARAM;
  if (!(gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_SMBUS_EN)) return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  for (uint32_t i = 0; i < length; i++) {
    // The first read can race the firmware's update of the byte; the second, after the area is
    // idle again, is the one kept.
    for (int pass = 0; pass < 2; pass++) {
      if (!WaitFlexIdle(hw)) return GAVRA_ERR_HOST_INTERFACE_COMMAND;
      // The byte is read straight from physical memory at register base plus 0x8800 plus offset,
      // not through the register accessors.
      buffer[i] = CpuReadPhysical8(hw->reg_base + GAVRA_HOST_IF + offset + i);
    }
  }
  return GAVRA_SUCCESS;
}

int32_t gavra_flex_write(gavra_hw *hw, uint32_t offset, uint8_t *buffer, uint32_t length) {
  GAVRA_TRACE_ENTRY();
  // Unlike gavra_flex_read, this does not test manageability_valid and reports missing firmware
  // with a different error.
  if (!hw->mac.alert_firmware_present) return GAVRA_ERR_MAC_INIT;
  if (length == 0 || (uint64_t)offset + length > GAVRA_FLEX_AREA_BYTES) return GAVRA_ERR_PARAM;
  if (!(gavra_read_reg(hw, GAVRA_MANC) & GAVRA_MANC_SMBUS_EN)) return GAVRA_ERR_HOST_INTERFACE_COMMAND;
  for (uint32_t i = 0; i < length; i++) {
    // Each byte is written once, after the area is idle.
    if (!WaitFlexIdle(hw)) return GAVRA_ERR_HOST_INTERFACE_COMMAND;
    CpuWritePhysical8(hw->reg_base + GAVRA_HOST_IF + offset + i, buffer[i]);
  }
  return GAVRA_SUCCESS;
}
