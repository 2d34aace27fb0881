/*
 * Drives a two-wire bus in software by toggling the clock and data bits of the I2C parameters
 * register, and uses that bus to program and read an external thermal sensor chip. The bus
 * primitives read the register into a local copy, change bits in that copy and write it back, so
 * each edge is one register write followed by a timing delay. Bits are built from edges, bytes
 * from bits, and whole transfers from bytes. The two generic transfer functions hold the PHY0
 * software/firmware semaphore around each transfer. The thermal functions fill
 * hw->mac.thermal_sensor: entry 0 from the controller's own registers, later entries from words
 * the NVM describes.
 */
#include "controller/gavra/gavra_i2c.h"

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

#define GAVRA_FAIL(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)

namespace {

constexpr uint32_t kByteBits = 8;
// ORed into dev_addr for the second address byte of a read, since the low bit of an I2C address
// byte selects the direction.
constexpr uint8_t kReadAddressBit = 0x01;
// The temperature and temperature-limit registers of the sensor chip, by sensor index.
constexpr uint8_t kSensorTemperature[GAVRA_ETS_SENSOR_INDEXES] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kSensorLimit[GAVRA_ETS_SENSOR_INDEXES] = {0x20, 0x19, 0x1A, 0x30};

// Flushes after the write so the edge is on the bus before the caller starts counting its timing
// delay.
void WriteCopy(gavra_hw *hw, uint32_t i2cctl) {
  gavra_write_reg(hw, GAVRA_I2CPARAMS, i2cctl);
  gavra_write_flush(hw);
}

// The thermal sensors are wired to port 0 of the gvbo controllers only.
bool HasThermalSensor(gavra_hw *hw) { return hw->mac.type == gavra_gvbo && hw->bus.func == 0; }

// The NVM's description of the external sensors: the configuration word and where it lies.
// False when there is none (no pointer, or a read that failed: nothing is known then).
bool ReadSensorConfiguration(gavra_hw *hw, uint16_t *pointer, uint16_t *config) {
  if (gavra_read_nvm(hw, GAVRA_NVM_ETS_CFG, 1, pointer) != GAVRA_SUCCESS) return false;
  // Either value means there is no sensor block, so the callers keep only the internal sensor.
  if (*pointer == 0x0000 || *pointer == 0xFFFF) return false;
  return gavra_read_nvm(hw, *pointer, 1, config) == GAVRA_SUCCESS;
}

// One step of a byte transfer; the first failure ends the transfer.
int32_t SendByteWithAck(gavra_hw *hw, uint8_t byte) {
  int32_t status = gavra_clock_out_i2c_byte(hw, byte);
  if (status != GAVRA_SUCCESS) return status;
  return gavra_get_i2c_ack(hw);
}

// A random read: START, device address, register offset, repeated START, device address with the
// read bit, one byte in, a not-acknowledge bit, then STOP. On any failure it returns without a
// STOP, and the caller clears the bus before it retries.
int32_t ReadTransfer(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data) {
  gavra_i2c_start(hw);
  int32_t status = SendByteWithAck(hw, dev_addr);
  if (status == GAVRA_SUCCESS) status = SendByteWithAck(hw, byte_offset);
  if (status != GAVRA_SUCCESS) return status;
  // A repeated START changes the direction to read without releasing the bus between the two
  // phases.
  gavra_i2c_start(hw);
  status = SendByteWithAck(hw, (uint8_t)(dev_addr | kReadAddressBit));
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_clock_in_i2c_byte(hw, data);
  if (status != GAVRA_SUCCESS) return status;
  // A 1 where the acknowledge would be: this was the only byte wanted.
  status = gavra_clock_out_i2c_bit(hw, true);
  if (status != GAVRA_SUCCESS) return status;
  gavra_i2c_stop(hw);
  return GAVRA_SUCCESS;
}

}  // namespace

// Turns on I2C in CTRL_EXT and then bit-bang mode. Both output-enable-not bits are set, so the
// controller starts with neither line driven.
void gavra_set_i2c_bb(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_write_reg(hw, GAVRA_CTRL_EXT, gavra_read_reg(hw, GAVRA_CTRL_EXT) | GAVRA_CTRL_EXT_I2C_ENABLED);
  gavra_write_flush(hw);
  gavra_write_reg(hw, GAVRA_I2CPARAMS,
                  gavra_read_reg(hw, GAVRA_I2CPARAMS) | GAVRA_I2C_BB_EN | GAVRA_I2C_DATA_OE_N | GAVRA_I2C_CLK_OE_N);
  gavra_write_flush(hw);
}

// Updates the caller's copy as well as the register, so later edits made through the same copy
// keep the clock high.
void gavra_raise_i2c_clk(gavra_hw *hw, uint32_t *i2cctl) {
  GAVRA_TRACE_ENTRY();
  *i2cctl |= GAVRA_I2C_CLK_OUT;
  *i2cctl &= ~GAVRA_I2C_CLK_OE_N;
  WriteCopy(hw, *i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_RISE);
}

void gavra_lower_i2c_clk(gavra_hw *hw, uint32_t *i2cctl) {
  GAVRA_TRACE_ENTRY();
  *i2cctl &= ~(GAVRA_I2C_CLK_OUT | GAVRA_I2C_CLK_OE_N);
  WriteCopy(hw, *i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_FALL);
}

// Drives the data line, writes the register, waits, and then reads the register back into the
// caller's copy. The copy then holds the live DATA_IN bit. If DATA_IN differs from the requested
// value, another device is holding the line. For example, a request for 1 that reads back 0
// returns GAVRA_ERR_I2C.
int32_t gavra_set_i2c_data(gavra_hw *hw, uint32_t *i2cctl, bool data) {
  GAVRA_TRACE_ENTRY();
  if (data)
    *i2cctl |= GAVRA_I2C_DATA_OUT;
  else
    *i2cctl &= ~GAVRA_I2C_DATA_OUT;
  *i2cctl &= ~GAVRA_I2C_DATA_OE_N;
  *i2cctl |= GAVRA_I2C_CLK_OE_N;
  WriteCopy(hw, *i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_DATA_SETTLE_US);
  *i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  if (gavra_get_i2c_data(hw, i2cctl) != data) {
    GAVRA_FAIL("%s: Error - I2C data was not set to %X.\n", __func__, data ? 1u : 0u);
    return GAVRA_ERR_I2C;
  }
  return GAVRA_SUCCESS;
}

// Reads only the copy that is passed in, never the register, so callers refresh the copy first. hw
// is not used.
bool gavra_get_i2c_data(gavra_hw *hw, uint32_t *i2cctl) {
  (void)hw;
  GAVRA_TRACE_ENTRY();
  return (*i2cctl & GAVRA_I2C_DATA_IN) != 0;
}

// Data goes high and then the clock goes high; data falls while the clock is high, which is a
// START condition. The clock is then pulled low, ready for the first bit.
void gavra_i2c_start(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  (void)gavra_set_i2c_data(hw, &i2cctl, true);
  gavra_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_SU_STA);
  (void)gavra_set_i2c_data(hw, &i2cctl, false);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_HD_STA);
  gavra_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_LOW);
}

// Data goes low and then the clock goes high; data rises while the clock is high, which is a STOP
// condition. T_BUF is the idle time after it.
void gavra_i2c_stop(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  (void)gavra_set_i2c_data(hw, &i2cctl, false);
  gavra_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_SU_STO);
  (void)gavra_set_i2c_data(hw, &i2cctl, true);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_BUF);
}

// Sends a START, holds data high and gives GAVRA_I2C_BUS_CLEAR_PULSES clock pulses, so a device
// stuck partway through a byte can finish and let go of the data line. A START followed by a STOP
// then returns the bus to idle.
void gavra_i2c_bus_clear(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  gavra_i2c_start(hw);
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  (void)gavra_set_i2c_data(hw, &i2cctl, true);
  for (uint32_t i = 0; i < GAVRA_I2C_BUS_CLEAR_PULSES; i++) {
    gavra_raise_i2c_clk(hw, &i2cctl);
    AdlOsDelayMicroseconds(GAVRA_I2C_T_HIGH);
    gavra_lower_i2c_clk(hw, &i2cctl);
    AdlOsDelayMicroseconds(GAVRA_I2C_T_LOW);
  }
  gavra_i2c_start(hw);
  gavra_i2c_stop(hw);
}

// Data changes only while the clock is low. If the level cannot be set, the clock is not pulsed at
// all.
int32_t gavra_clock_out_i2c_bit(gavra_hw *hw, bool data) {
  GAVRA_TRACE_ENTRY();
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  if (gavra_set_i2c_data(hw, &i2cctl, data) != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: I2C data was not set to %X\n", __func__, data ? 1u : 0u);
    return GAVRA_ERR_I2C;
  }
  gavra_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_HIGH);
  gavra_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_LOW);
  return GAVRA_SUCCESS;
}

// Leaves the data line alone and samples DATA_IN from a fresh register read taken after T_HIGH
// with the clock high. This function always reports success.
int32_t gavra_clock_in_i2c_bit(gavra_hw *hw, bool *data) {
  GAVRA_TRACE_ENTRY();
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  gavra_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_HIGH);
  i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  *data = gavra_get_i2c_data(hw, &i2cctl);
  gavra_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_LOW);
  return GAVRA_SUCCESS;
}

// Sends the most significant bit first: 0xA5 goes out as 1,0,1,0,0,1,0,1. The first failed bit
// stops the loop, but the data line is still released on the way out.
int32_t gavra_clock_out_i2c_byte(gavra_hw *hw, uint8_t data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = GAVRA_SUCCESS;
  for (int bit = (int)kByteBits - 1; bit >= 0; bit--) {
    status = gavra_clock_out_i2c_bit(hw, ((data >> bit) & 1u) != 0);
    if (status != GAVRA_SUCCESS) break;
  }
  // Let go of the data line so that the other side can acknowledge.
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  WriteCopy(hw, i2cctl | GAVRA_I2C_DATA_OE_N);
  return status;
}

// Shifts each sampled bit in from the right, most significant bit first, over 8 clock pulses. Bit
// failures are ignored, so this function always returns GAVRA_SUCCESS.
int32_t gavra_clock_in_i2c_byte(gavra_hw *hw, uint8_t *data) {
  GAVRA_TRACE_ENTRY();
  uint8_t value = 0;
  for (uint32_t i = 0; i < kByteBits; i++) {
    bool bit = false;
    (void)gavra_clock_in_i2c_bit(hw, &bit);
    value = (uint8_t)((value << 1) | (bit ? 1u : 0u));
  }
  *data = value;
  return GAVRA_SUCCESS;
}

// Raises the clock for the ninth bit and polls CLK_IN up to GAVRA_I2C_ACK_POLLS times,
// GAVRA_I2C_ACK_POLL_US apart. If the clock never reads high, the function returns at once without
// the falling edge. Otherwise a low data line is an acknowledge, and a high data line is an error.
int32_t gavra_get_i2c_ack(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  uint32_t i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
  gavra_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_HIGH);
  // The other side may stretch the clock; wait for it to let the line go high.
  uint32_t i = 0;
  for (; i < GAVRA_I2C_ACK_POLLS; i++) {
    AdlOsDelayMicroseconds(GAVRA_I2C_ACK_POLL_US);
    i2cctl = gavra_read_reg(hw, GAVRA_I2CPARAMS);
    if (i2cctl & GAVRA_I2C_CLK_IN) break;
  }
  if (i == GAVRA_I2C_ACK_POLLS) return GAVRA_ERR_I2C;
  int32_t status = GAVRA_SUCCESS;
  if (gavra_get_i2c_data(hw, &i2cctl)) {
    GAVRA_FAIL("%s: I2C ack was not received.\n", __func__);
    status = GAVRA_ERR_I2C;
  }
  gavra_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(GAVRA_I2C_T_LOW);
  return status;
}

// Makes up to GAVRA_I2C_READ_ATTEMPTS attempts, each one holding the semaphore for a single
// transfer. A failed attempt waits GAVRA_I2C_RETRY_WAIT_MS, clears the bus and tries again.
// Failing to get the semaphore ends the call at once, with no retry. The last transfer status is
// returned.
int32_t gavra_read_i2c_byte_generic(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data) {
  GAVRA_TRACE_ENTRY();
  int32_t status = GAVRA_ERR_I2C;
  for (uint32_t attempt = 1; attempt <= GAVRA_I2C_READ_ATTEMPTS; attempt++) {
    if (hw->mac.ops.acquire_swfw_sync(hw, GAVRA_SWFW_PHY0_SM) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED;
    status = ReadTransfer(hw, byte_offset, dev_addr, data);
    // Given back once per take: the bit does not name its owner, so a second release would free
    // the resource from whoever took it since.
    hw->mac.ops.release_swfw_sync(hw, GAVRA_SWFW_PHY0_SM);
    if (status == GAVRA_SUCCESS) return GAVRA_SUCCESS;
    AdlOsDelayMilliseconds(GAVRA_I2C_RETRY_WAIT_MS);
    gavra_i2c_bus_clear(hw);
    if (attempt == GAVRA_I2C_READ_ATTEMPTS) {
      GAVRA_FAIL("%s: I2C byte read error.\n", __func__);
      break;
    }
    GAVRA_FAIL("%s: I2C byte read error - Retrying.\n", __func__);
  }
  return status;
}

// A single attempt: START, then address, offset and data, each needing an acknowledge. A failure
// clears the bus instead of sending a STOP. The semaphore is held throughout.
int32_t gavra_write_i2c_byte_generic(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data) {
  GAVRA_TRACE_ENTRY();
  if (hw->mac.ops.acquire_swfw_sync(hw, GAVRA_SWFW_PHY0_SM) != GAVRA_SUCCESS) return GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED;
  gavra_i2c_start(hw);
  int32_t status = SendByteWithAck(hw, dev_addr);
  if (status == GAVRA_SUCCESS) status = SendByteWithAck(hw, byte_offset);
  if (status == GAVRA_SUCCESS) status = SendByteWithAck(hw, data);
  if (status == GAVRA_SUCCESS) {
    gavra_i2c_stop(hw);
  } else {
    gavra_i2c_bus_clear(hw);
    GAVRA_FAIL("%s: I2C byte write error.\n", __func__);
  }
  hw->mac.ops.release_swfw_sync(hw, GAVRA_SWFW_PHY0_SM);
  return status;
}

// Only gvbo port 0 is served. Every entry is zeroed, and entry 0 takes its thresholds from the
// internal registers before the NVM is read, so entry 0 is set even when the result is
// GAVRA_NOT_IMPLEMENTED. Example: config 0x0142 gives type 0 (EMC), delta 5 and count 2. A sensor
// word of 0x0662 gives limit 98, index 2 and location 1, so that entry gets caution 98 and max_op
// 93.
int32_t gavra_init_thermal_sensor_thresh_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!HasThermalSensor(hw)) return GAVRA_NOT_IMPLEMENTED;
  gavra_thermal_sensor *sensors = hw->mac.thermal_sensor;
  for (uint32_t i = 0; i < GAVRA_THERMAL_SENSOR_COUNT; i++) sensors[i] = gavra_thermal_sensor{};
  sensors[0].location = GAVRA_THERMAL_LOCATION_INTERNAL;
  sensors[0].caution_thresh = (uint8_t)(gavra_read_reg(hw, GAVRA_THLOWTC) & GAVRA_THERMAL_BYTE_MASK);
  sensors[0].max_op_thresh = (uint8_t)(gavra_read_reg(hw, GAVRA_THMJT) & GAVRA_THERMAL_BYTE_MASK);

  uint16_t pointer = 0, config = 0;
  if (!ReadSensorConfiguration(hw, &pointer, &config)) return GAVRA_SUCCESS;
  if (((config & GAVRA_NVM_ETS_TYPE_MASK) >> GAVRA_NVM_ETS_TYPE_SHIFT) != GAVRA_NVM_ETS_TYPE_EMC)
    return GAVRA_NOT_IMPLEMENTED;
  uint8_t delta = (uint8_t)((config & GAVRA_NVM_ETS_LTHRES_DELTA_MASK) >> GAVRA_NVM_ETS_LTHRES_DELTA_SHIFT);
  uint16_t count = config & GAVRA_NVM_ETS_NUM_SENSORS_MASK;
  for (uint16_t i = 1; i <= count; i++) {
    uint16_t word = 0;
    // A sensor word that cannot be read describes nothing.
    if (gavra_read_nvm(hw, (uint16_t)(pointer + i), 1, &word) != GAVRA_SUCCESS) continue;
    uint8_t limit = (uint8_t)(word & GAVRA_NVM_ETS_DATA_HTHRESH_MASK);
    uint8_t index = (uint8_t)((word & GAVRA_NVM_ETS_DATA_INDEX_MASK) >> GAVRA_NVM_ETS_DATA_INDEX_SHIFT);
    uint8_t location = (uint8_t)((word & GAVRA_NVM_ETS_DATA_LOC_MASK) >> GAVRA_NVM_ETS_DATA_LOC_SHIFT);
    (void)hw->phy.ops.write_i2c_byte(hw, kSensorLimit[index], GAVRA_I2C_THERMAL_SENSOR_ADDR, limit);
    // Location 0 marks a word that has no table entry. The subtraction is done in uint8_t, so a
    // delta larger than the limit wraps around.
    if (i < GAVRA_THERMAL_SENSOR_COUNT && location != 0) {
      sensors[i].location = location;
      sensors[i].caution_thresh = limit;
      sensors[i].max_op_thresh = (uint8_t)(limit - delta);
    }
  }
  return GAVRA_SUCCESS;
}

// Entry 0 always gets the internal reading. External sensors follow the same NVM words as in init.
// The loop's upper bound is exclusive, so a count of 2 reads only word 1.
int32_t gavra_get_thermal_sensor_data_generic(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  if (!HasThermalSensor(hw)) return GAVRA_NOT_IMPLEMENTED;
  gavra_thermal_sensor *sensors = hw->mac.thermal_sensor;
  sensors[0].temp = (uint8_t)(gavra_read_reg(hw, GAVRA_THSTAT) & GAVRA_THERMAL_BYTE_MASK);

  uint16_t pointer = 0, config = 0;
  if (!ReadSensorConfiguration(hw, &pointer, &config)) return GAVRA_SUCCESS;
  if (((config & GAVRA_NVM_ETS_TYPE_MASK) >> GAVRA_NVM_ETS_TYPE_SHIFT) != GAVRA_NVM_ETS_TYPE_EMC)
    return GAVRA_NOT_IMPLEMENTED;
  uint16_t count = config & GAVRA_NVM_ETS_NUM_SENSORS_MASK;
  if (count > GAVRA_THERMAL_SENSOR_COUNT) count = GAVRA_THERMAL_SENSOR_COUNT;
  for (uint16_t i = 1; i < count; i++) {
    uint16_t word = 0;
    if (gavra_read_nvm(hw, (uint16_t)(pointer + i), 1, &word) != GAVRA_SUCCESS) continue;
    uint8_t index = (uint8_t)((word & GAVRA_NVM_ETS_DATA_INDEX_MASK) >> GAVRA_NVM_ETS_DATA_INDEX_SHIFT);
    uint8_t location = (uint8_t)((word & GAVRA_NVM_ETS_DATA_LOC_MASK) >> GAVRA_NVM_ETS_DATA_LOC_SHIFT);
    if (location == 0) continue;
    uint8_t temperature = 0;
    // A failed transfer leaves the entry's last temperature.
    if (hw->phy.ops.read_i2c_byte(hw, kSensorTemperature[index], GAVRA_I2C_THERMAL_SENSOR_ADDR, &temperature) ==
        GAVRA_SUCCESS)
      sensors[i].temp = temperature;
  }
  return GAVRA_SUCCESS;
}
