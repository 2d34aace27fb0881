#include "controller/xarn/xarn_manage.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"

int32_t xarn_get_eeprom_semaphore(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->mac.skip_eeprom_semaphore) return XARN_SUCCESS;
  bool granted = false;
  for (uint32_t i = 0; i < XARN_SMBI_READS && !granted; i++) {
    // The read that finds SMBI clear has taken it.
    granted = !(xarn_read_reg(hw, XARN_SWSM) & XARN_SWSM_SMBI);
    if (!granted) AdlOsDelayMicroseconds(XARN_SEMAPHORE_POLL_US);
  }
  if (!granted) {
    // A driver that died holding it may have left it set: free it and try once more.
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n",
                  __func__);
    xarn_release_eeprom_semaphore(hw);
    AdlOsDelayMicroseconds(XARN_SEMAPHORE_POLL_US);
    granted = !(xarn_read_reg(hw, XARN_SWSM) & XARN_SWSM_SMBI);
  }
  if (!granted) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Software semaphore SMBI between device drivers not granted.\n",
                  __func__);
    return XARN_ERR_EEPROM;
  }
  for (uint32_t i = 0; i < XARN_SWESMBI_TRIES; i++) {
    xarn_write_reg(hw, XARN_SWSM, xarn_read_reg(hw, XARN_SWSM) | XARN_SWSM_SWESMBI);
    if (xarn_read_reg(hw, XARN_SWSM) & XARN_SWSM_SWESMBI) return XARN_SUCCESS;
    AdlOsDelayMicroseconds(XARN_SEMAPHORE_POLL_US);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: SWESMBI Software EEPROM semaphore not granted.\n", __func__);
  xarn_release_eeprom_semaphore(hw);
  return XARN_ERR_EEPROM;
}

void xarn_release_eeprom_semaphore(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->mac.skip_eeprom_semaphore) return;
  xarn_write_reg(hw, XARN_SWSM, xarn_read_reg(hw, XARN_SWSM) & ~(XARN_SWSM_SMBI | XARN_SWSM_SWESMBI));
  xarn_write_flush(hw);
}

int32_t xarn_acquire_swfw_sync(xarn_hw *hw, uint16_t mask) {
  XARN_TRACE_ENTRY();
  const uint32_t software = mask, firmware = (uint32_t)mask << XARN_FW_SYNC_SHIFT;
  // The EEPROM semaphore is held only for the read-test-write, never while the resource is busy.
  for (uint32_t attempt = 0; attempt < XARN_SWFW_SYNC_ATTEMPTS; attempt++) {
    if (xarn_get_eeprom_semaphore(hw) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
    uint32_t sync = xarn_read_reg(hw, XARN_SW_FW_SYNC);
    if (!(sync & (software | firmware))) {
      xarn_write_reg(hw, XARN_SW_FW_SYNC, sync | software);
      xarn_release_eeprom_semaphore(hw);
      return XARN_SUCCESS;
    }
    xarn_release_eeprom_semaphore(hw);
    AdlOsDelayMilliseconds(XARN_SWFW_SYNC_RETRY_MS);
  }
  AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, SW_FW_SYNC timeout.\n", __func__);
  return XARN_ERR_SWFW_SYNC;
}

void xarn_release_swfw_sync(xarn_hw *hw, uint16_t mask) {
  XARN_TRACE_ENTRY();
  if (xarn_get_eeprom_semaphore(hw) != XARN_SUCCESS) {
    // SW_FW_SYNC is never changed without the EEPROM semaphore: the resource stays marked held
    // rather than racing the firmware or the other port.
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Driver can't access resource, semaphore not released.\n", __func__);
    return;
  }
  xarn_write_reg(hw, XARN_SW_FW_SYNC, xarn_read_reg(hw, XARN_SW_FW_SYNC) & ~(uint32_t)mask);
  xarn_release_eeprom_semaphore(hw);
}

uint8_t xarn_calculate_checksum(const uint8_t *buffer, uint32_t length) {
  XARN_TRACE_ENTRY();
  if (buffer == nullptr) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; i++) sum = (uint8_t)(sum + buffer[i]);
  return (uint8_t)(0u - sum);
}

namespace {

uint32_t HeaderByte(uint32_t header, uint32_t byte) { return (header >> (8 * byte)) & 0xFFu; }
constexpr uint32_t kHeaderDataLength = 1, kHeaderResponse = 2;

}  // namespace

int32_t xarn_host_interface_command(xarn_hw *hw, uint32_t *buffer, uint32_t length) {
  XARN_TRACE_ENTRY();
  if (length == 0 || length % 4 != 0 || length > XARN_HI_MAX_BLOCK_BYTES) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Buffer length failure.\n", __func__);
    return XARN_ERR_HOST_INTERFACE_COMMAND;
  }
  uint32_t hicr = xarn_read_reg(hw, XARN_HICR);
  if (!(hicr & XARN_HICR_EN)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: XARN_HOST_EN bit disabled.\n", __func__);
    return XARN_ERR_HOST_INTERFACE_COMMAND;
  }
  for (uint32_t i = 0; i < length / 4; i++) xarn_write_reg(hw, XARN_HOST_WINDOW + 4 * i, buffer[i]);
  xarn_write_reg(hw, XARN_HICR, hicr | XARN_HICR_C);
  bool done = false;
  for (uint32_t i = 0; i < XARN_HI_COMMAND_POLLS && !done; i++) {
    hicr = xarn_read_reg(hw, XARN_HICR);
    done = !(hicr & XARN_HICR_C);
    if (!done) AdlOsDelayMilliseconds(XARN_HI_COMMAND_POLL_MS);
  }
  if (!done || !(hicr & XARN_HICR_SV)) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Command has failed with no status valid.\n", __func__);
    return XARN_ERR_HOST_INTERFACE_COMMAND;
  }
  buffer[0] = xarn_read_reg(hw, XARN_HOST_WINDOW);
  uint32_t data_length = HeaderByte(buffer[0], kHeaderDataLength);
  if (data_length == 0) return XARN_SUCCESS;
  // The reply is read only as far as the caller's buffer goes.
  if (length < data_length + XARN_HI_HEADER_BYTES) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Buffer not large enough for reply message.\n", __func__);
    return XARN_ERR_HOST_INTERFACE_COMMAND;
  }
  for (uint32_t i = 1; i <= (data_length + 3) / 4; i++) buffer[i] = xarn_read_reg(hw, XARN_HOST_WINDOW + 4 * i);
  return XARN_SUCCESS;
}

namespace {

// The driver information command as the window takes it, byte i of a word in bits 8i.
void BuildDriverInfo(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub,
                     uint32_t words[XARN_HI_DRIVER_INFO_BYTES / 4]) {
  uint8_t bytes[XARN_HI_DRIVER_INFO_BYTES] = {(uint8_t)XARN_HI_DRIVER_INFO_COMMAND,
                                              (uint8_t)XARN_HI_DRIVER_INFO_LENGTH,
                                              0,
                                              0,  // checksum, taken over this block with it 0
                                              (uint8_t)hw->bus.func,
                                              sub,
                                              build,
                                              minor,
                                              major};
  bytes[3] = xarn_calculate_checksum(bytes, XARN_HI_DRIVER_INFO_CHECKSUM_BYTES);
  for (uint32_t w = 0; w < XARN_HI_DRIVER_INFO_BYTES / 4; w++)
    words[w] = (uint32_t)bytes[4 * w] | (uint32_t)bytes[4 * w + 1] << 8 | (uint32_t)bytes[4 * w + 2] << 16 |
               (uint32_t)bytes[4 * w + 3] << 24;
}

}  // namespace

int32_t xarn_set_fw_drv_ver_generic(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub) {
  XARN_TRACE_ENTRY();
  if (xarn_acquire_swfw_semaphore(hw, XARN_GSSR_SW_MNG_SM) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = XARN_ERR_HOST_INTERFACE_COMMAND;
  for (uint32_t send = 0; send < XARN_HI_DRIVER_INFO_SENDS; send++) {
    // Built again for every send: a failed command may have left a reply header in the buffer.
    uint32_t words[XARN_HI_DRIVER_INFO_BYTES / 4];
    BuildDriverInfo(hw, major, minor, build, sub, words);
    if (xarn_host_interface_command(hw, words, XARN_HI_DRIVER_INFO_BYTES) == XARN_SUCCESS) {
      status = HeaderByte(words[0], kHeaderResponse) == XARN_HI_RESPONSE_SUCCESS ? XARN_SUCCESS
                                                                                 : XARN_ERR_HOST_INTERFACE_COMMAND;
      break;
    }
  }
  xarn_release_swfw_semaphore(hw, XARN_GSSR_SW_MNG_SM);
  return status;
}
