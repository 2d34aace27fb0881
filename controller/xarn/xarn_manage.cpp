/*
 * Provides the controller's shared-resource locking along with its firmware and thermal-sensor
 * services. Two lock layers live in SWSM and SW_FW_SYNC: the EEPROM semaphore (SMBI, then SWESMBI)
 * guards every read-modify-write of SW_FW_SYNC, whose software and firmware bits mark who holds
 * each resource. The host interface routine copies a command into the host window, starts it
 * through HICR and copies the reply back over the caller's buffer; the driver-version call builds
 * that command with a byte checksum. The thermal routines find the sensor block through an EEPROM
 * pointer, then read temperatures from or program limits into the sensor chip over I2C, using the
 * register index each entry gives.
 */
#include "controller/xarn/xarn_manage.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"

// With skip_eeprom_semaphore set, the handshake is bypassed, and so is the release. Otherwise SMBI
// is polled up to XARN_SMBI_READS times, with one forced release and retry after that. SWESMBI is
// then set and read back up to XARN_SWESMBI_TRIES times. A failure there releases both bits before
// returning XARN_ERR_EEPROM.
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

// Clears both bits in one write, which also lets the forced-release path above drop a stale SMBI.
void xarn_release_eeprom_semaphore(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (hw->mac.skip_eeprom_semaphore) return;
  xarn_write_reg(hw, XARN_SWSM, xarn_read_reg(hw, XARN_SWSM) & ~(XARN_SWSM_SMBI | XARN_SWSM_SWESMBI));
  xarn_write_flush(hw);
}

// The software bits are the mask itself; the firmware's bits for the same resources sit
// XARN_FW_SYNC_SHIFT higher. A busy resource is retried up to XARN_SWFW_SYNC_ATTEMPTS times,
// XARN_SWFW_SYNC_RETRY_MS apart. A failed EEPROM semaphore ends the call at once.
int32_t xarn_acquire_swfw_sync(xarn_hw *hw, uint16_t mask) {
  XARN_TRACE_ENTRY();
  const uint32_t software = mask, firmware = (uint32_t)mask << XARN_FW_SYNC_SHIFT;
  // The EEPROM semaphore is held only for the read-test-write, never while the resource is busy.
  for (uint32_t attempt = 0; attempt < XARN_SWFW_SYNC_ATTEMPTS; attempt++) {
    if (xarn_get_eeprom_semaphore(hw) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
    uint32_t sync = xarn_read_reg(hw, XARN_SW_FW_SYNC);
    // Any overlap counts as busy: mask 0x6 waits while 0x2 or 0x4 is held by either side, even if
    // the other bit is free.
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

// Clears only the software bits in mask, leaving firmware bits and other resources as they are.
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

// Returns the two's complement of the byte sum, so the bytes plus the result sum to 0 mod 256. For
// example, 0x10 and 0x20 sum to 0x30 and give 0xD0, and 0x30 + 0xD0 = 0x100. A null buffer gives
// 0.
uint8_t xarn_calculate_checksum(const uint8_t *buffer, uint32_t length) {
  XARN_TRACE_ENTRY();
  if (buffer == nullptr) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; i++) sum = (uint8_t)(sum + buffer[i]);
  return (uint8_t)(0u - sum);
}

namespace {

// Byte 0 is the lowest 8 bits: header 0x00050201 gives byte 1 = 0x02 and byte 2 = 0x05. The
// constants name the header bytes holding the reply's data length and its response code.
uint32_t HeaderByte(uint32_t header, uint32_t byte) { return (header >> (8 * byte)) & 0xFFu; }
constexpr uint32_t kHeaderDataLength = 1, kHeaderResponse = 2;

}  // namespace

// length counts bytes and must be a nonzero multiple of 4, no larger than XARN_HI_MAX_BLOCK_BYTES,
// and HICR_EN must be set. The words fill consecutive window registers and HICR_C starts the
// command. HICR_C is then polled up to XARN_HI_COMMAND_POLLS times; the command fails if C never
// clears or SV is not set. The reply overwrites buffer from word 0.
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
  // A zero data length means the reply is just the header word, already in buffer[0].
  uint32_t data_length = HeaderByte(buffer[0], kHeaderDataLength);
  if (data_length == 0) return XARN_SUCCESS;
  // The reply is read only as far as the caller's buffer goes.
  if (length < data_length + XARN_HI_HEADER_BYTES) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Buffer not large enough for reply message.\n", __func__);
    return XARN_ERR_HOST_INTERFACE_COMMAND;
  }
  // Data bytes are rounded up to whole words after the header: data_length 5 reads words 1 and 2.
  for (uint32_t i = 1; i <= (data_length + 3) / 4; i++) buffer[i] = xarn_read_reg(hw, XARN_HOST_WINDOW + 4 * i);
  return XARN_SUCCESS;
}

namespace {

// The driver information command as the window takes it, byte i of a word in bits 8i.
void BuildDriverInfo(xarn_hw *hw, uint8_t major, uint8_t minor, uint8_t build, uint8_t sub,
                     uint32_t words[XARN_HI_DRIVER_INFO_BYTES / 4]) {
  // Bytes 0 to 3 form the header, followed by the bus function and the version parts in sub,
  // build, minor, major order. Any later bytes are zero from the aggregate initializer.
  uint8_t bytes[XARN_HI_DRIVER_INFO_BYTES] = {(uint8_t)XARN_HI_DRIVER_INFO_COMMAND,
                                              (uint8_t)XARN_HI_DRIVER_INFO_LENGTH,
                                              0,
                                              0,  // checksum, taken over this block with it 0
                                              (uint8_t)hw->bus.func,
                                              sub,
                                              build,
                                              minor,
                                              major};
  // The sum is taken while byte 3 is still 0, so the first XARN_HI_DRIVER_INFO_CHECKSUM_BYTES
  // bytes, checksum included, then sum to 0 mod 256.
  bytes[3] = xarn_calculate_checksum(bytes, XARN_HI_DRIVER_INFO_CHECKSUM_BYTES);
  // Packing is little-endian: bytes 0x01, 0x02, 0x03, 0x04 become word 0x04030201.
  for (uint32_t w = 0; w < XARN_HI_DRIVER_INFO_BYTES / 4; w++)
    words[w] = (uint32_t)bytes[4 * w] | (uint32_t)bytes[4 * w + 1] << 8 | (uint32_t)bytes[4 * w + 2] << 16 |
               (uint32_t)bytes[4 * w + 3] << 24;
}

}  // namespace

// The management semaphore is held across all sends. Sending stops at the first command the
// interface completes, and success still needs the reply's response byte to equal
// XARN_HI_RESPONSE_SUCCESS. If no send completes within XARN_HI_DRIVER_INFO_SENDS,
// XARN_ERR_HOST_INTERFACE_COMMAND is returned.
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

namespace {

// The chip's temperature and limit registers of each sensor index.
constexpr uint8_t kEmcTempData[XARN_ETS_SENSOR_INDEXES] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kEmcTempLimit[XARN_ETS_SENSOR_INDEXES] = {0x20, 0x19, 0x1A, 0x30};

// Only the second generation's port 0 reaches the sensor chip.
bool SensorPort(xarn_hw *hw) {
  // LAN_ID_1 clear in STATUS marks port 0.
  return hw->mac.type == xarn_mac_xvbe && !(xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_LAN_ID_1);
}

// The index picks the register from kEmcTempData or kEmcTempLimit; entries whose location is 0 are
// skipped by the readers below.
uint32_t SensorIndex(uint16_t data) { return (data & XARN_ETS_DATA_INDEX_MASK) >> XARN_ETS_DATA_INDEX_SHIFT; }
uint8_t SensorLocation(uint16_t data) {
  return (uint8_t)((data & XARN_ETS_DATA_LOC_MASK) >> XARN_ETS_DATA_LOC_SHIFT);
}

}  // namespace

// The EEPROM word at XARN_ETS_CFG points to the sensor block. The wrong port, either absent marker
// or a non-EMC type gives XARN_NOT_IMPLEMENTED. The count comes from the block's config word and
// is capped at XARN_THERMAL_SENSOR_COUNT, so slot i stays inside thermal_sensors. Any EEPROM or
// I2C failure returns at once, keeping temperatures already stored.
int32_t xarn_get_thermal_sensor_data_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  if (!SensorPort(hw)) return XARN_NOT_IMPLEMENTED;
  uint16_t block = 0, config = 0;
  int32_t status = xarn_read_eeprom(hw, XARN_ETS_CFG, &block);
  if (status != XARN_SUCCESS) return status;
  if (block == XARN_EEPROM_POINTER_ABSENT_LOW || block == XARN_EEPROM_POINTER_ABSENT_HIGH) return XARN_NOT_IMPLEMENTED;
  status = xarn_read_eeprom(hw, block, &config);
  if (status != XARN_SUCCESS) return status;
  if (((config & XARN_ETS_TYPE_MASK) >> XARN_ETS_TYPE_SHIFT) != XARN_ETS_TYPE_EMC) return XARN_NOT_IMPLEMENTED;
  uint32_t sensors = config & XARN_ETS_NUM_SENSORS_MASK;
  if (sensors > XARN_THERMAL_SENSOR_COUNT) sensors = XARN_THERMAL_SENSOR_COUNT;
  for (uint32_t i = 0; i < sensors; i++) {
    uint16_t data = 0;
    // Sensor i's entry is the word at block + 1 + i, just after the config word.
    status = xarn_read_eeprom(hw, (uint16_t)(block + 1 + i), &data);
    if (status != XARN_SUCCESS) return status;
    if (SensorLocation(data) == 0) continue;
    status = xarn_read_i2c_byte(hw, kEmcTempData[SensorIndex(data)], XARN_I2C_THERMAL_SENSOR_ADDR,
                                &hw->mac.thermal_sensors[i].temperature);
    if (status != XARN_SUCCESS) return status;
  }
  return XARN_SUCCESS;
}

// Zeroes every recorded sensor before any check, so each early return leaves them cleared. Header
// read failures give XARN_NOT_IMPLEMENTED, a failed entry read is skipped, and I2C write results
// are ignored; reaching the end returns success.
int32_t xarn_init_thermal_sensor_thresh_generic(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  for (xarn_thermal_sensor &sensor : hw->mac.thermal_sensors) sensor = xarn_thermal_sensor{};
  if (!SensorPort(hw)) return XARN_NOT_IMPLEMENTED;
  uint16_t block = 0, config = 0;
  if (xarn_read_eeprom(hw, XARN_ETS_CFG, &block) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)XARN_ETS_CFG);
    return XARN_NOT_IMPLEMENTED;
  }
  if (block == XARN_EEPROM_POINTER_ABSENT_LOW || block == XARN_EEPROM_POINTER_ABSENT_HIGH) return XARN_NOT_IMPLEMENTED;
  if (xarn_read_eeprom(hw, block, &config) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)block);
    return XARN_NOT_IMPLEMENTED;
  }
  if (((config & XARN_ETS_TYPE_MASK) >> XARN_ETS_TYPE_SHIFT) != XARN_ETS_TYPE_EMC) return XARN_NOT_IMPLEMENTED;
  // The delta is subtracted from each high limit: limit 100 with delta 10 records
  // max_operating_threshold 90.
  const uint8_t delta = (uint8_t)((config & XARN_ETS_LTHRES_DELTA_MASK) >> XARN_ETS_LTHRES_DELTA_SHIFT);
  // Every sensor the block lists gets its limit; only the first three are recorded.
  const uint32_t sensors = config & XARN_ETS_NUM_SENSORS_MASK;
  for (uint32_t i = 0; i < sensors; i++) {
    const uint16_t offset = (uint16_t)(block + 1 + i);
    uint16_t data = 0;
    if (xarn_read_eeprom(hw, offset, &data) != XARN_SUCCESS) {
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: eeprom read at offset %d failed", __func__, (int)offset);
      continue;
    }
    // The entry's high threshold goes to the chip's limit register for that entry's index.
    const uint8_t limit = (uint8_t)(data & XARN_ETS_DATA_HTHRESH_MASK);
    (void)xarn_write_i2c_byte(hw, kEmcTempLimit[SensorIndex(data)], XARN_I2C_THERMAL_SENSOR_ADDR, limit);
    // An entry with location 0 still had its limit written, but its slot stays zeroed.
    if (i < XARN_THERMAL_SENSOR_COUNT && SensorLocation(data) != 0) {
      xarn_thermal_sensor &sensor = hw->mac.thermal_sensors[i];
      sensor.location = SensorLocation(data);
      sensor.caution_threshold = limit;
      sensor.max_operating_threshold = (uint8_t)(limit - delta);
    }
  }
  return XARN_SUCCESS;
}
