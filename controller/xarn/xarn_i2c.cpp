/*
 * Drives a two-wire bus by hand through the I2CCTL register, toggling the clock and data lines
 * with fixed microsecond delays between steps. The byte read and byte write entry points take the
 * port's software/firmware semaphore and run one whole transaction built from start, byte,
 * acknowledge and stop steps. On failure they clear the bus before letting the semaphore go. Each
 * line step reads I2CCTL into a local copy and passes it by pointer to the raise, lower and set
 * routines, which update it and write it back, so the copy follows the register through a bit.
 * Reads are retried up to XARN_I2C_BYTE_READ_ATTEMPTS times with a pause between; writes are tried
 * once.
 */
#include "controller/xarn/xarn_i2c.h"

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_osdep.h"
#include "controller/xarn/xarn_regs.h"

namespace {

// The bus is shared with the firmware and the other port under the port's PHY semaphore.
uint16_t I2cSemaphore(xarn_hw *hw) {
  // LAN_ID_1 set in STATUS selects the PHY1 semaphore bit; clear selects PHY0.
  return (xarn_read_reg(hw, XARN_STATUS) & XARN_STATUS_LAN_ID_1) ? XARN_GSSR_PHY1_SM : XARN_GSSR_PHY0_SM;
}

// The random read of one register: its address written, then a repeated start and one byte read
// without an acknowledge.
int32_t ReadAttempt(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data) {
  // Each step runs only while every earlier step succeeded, so the first failing status is the one
  // returned; the stop is then skipped, and the caller's bus clear finishes the bus instead.
  xarn_i2c_start(hw);
  int32_t status = xarn_clock_out_i2c_byte(hw, dev_addr);
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) status = xarn_clock_out_i2c_byte(hw, byte_offset);
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) {
    // The repeated start, given without a stop, keeps the bus while the direction turns to
    // reading; the device address is sent again with the read bit ORed in.
    xarn_i2c_start(hw);
    status = xarn_clock_out_i2c_byte(hw, (uint8_t)(dev_addr | XARN_I2C_READ_BIT));
  }
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) {
    *data = 0;
    status = xarn_clock_in_i2c_byte(hw, data);
  }
  if (status == XARN_SUCCESS) status = xarn_clock_out_i2c_bit(hw, true);  // no acknowledge: the last byte
  if (status == XARN_SUCCESS) xarn_i2c_stop(hw);
  return status;
}

// Writes one data byte to a device register: device address, register offset, then the byte, each
// followed by an acknowledge check, then a stop.
int32_t WriteAttempt(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data) {
  xarn_i2c_start(hw);
  int32_t status = xarn_clock_out_i2c_byte(hw, dev_addr);
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) status = xarn_clock_out_i2c_byte(hw, byte_offset);
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) status = xarn_clock_out_i2c_byte(hw, data);
  if (status == XARN_SUCCESS) status = xarn_get_i2c_ack(hw);
  if (status == XARN_SUCCESS) xarn_i2c_stop(hw);
  return status;
}

}  // namespace

// The semaphore is taken and released around each attempt, so other owners can use the bus during
// the XARN_I2C_RETRY_MS pause. A semaphore failure returns XARN_ERR_SWFW_SYNC at once, without a
// retry; after the last failed attempt, that attempt's status is returned.
int32_t xarn_read_i2c_byte_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data) {
  XARN_TRACE_ENTRY();
  *data = 0;
  const uint16_t mask = I2cSemaphore(hw);
  int32_t status = XARN_SUCCESS;
  for (uint32_t attempt = 1; attempt <= XARN_I2C_BYTE_READ_ATTEMPTS; attempt++) {
    if (xarn_acquire_swfw_semaphore(hw, mask) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
    status = ReadAttempt(hw, byte_offset, dev_addr, data);
    if (status == XARN_SUCCESS) {
      xarn_release_swfw_semaphore(hw, mask);
      return XARN_SUCCESS;
    }
    // A device left in the middle of a byte lets go of the data line after the clear.
    xarn_i2c_bus_clear(hw);
    // The clear runs before the release, so the next owner never finds a device stuck in the
    // middle of a byte.
    xarn_release_swfw_semaphore(hw, mask);
    // The pause also runs after the last attempt, before the failure is returned.
    AdlOsDelayMilliseconds(XARN_I2C_RETRY_MS);
    if (attempt < XARN_I2C_BYTE_READ_ATTEMPTS)
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: I2C byte read error - Retrying.\n", __func__);
    else
      AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: I2C byte read error.\n", __func__);
  }
  return status;
}

// A failed write clears the bus while the semaphore is still held and returns the attempt's own
// status.
int32_t xarn_write_i2c_byte_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data) {
  XARN_TRACE_ENTRY();
  const uint16_t mask = I2cSemaphore(hw);
  if (xarn_acquire_swfw_semaphore(hw, mask) != XARN_SUCCESS) return XARN_ERR_SWFW_SYNC;
  int32_t status = WriteAttempt(hw, byte_offset, dev_addr, data);
  if (status != XARN_SUCCESS) {
    xarn_i2c_bus_clear(hw);
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: I2C byte write error.\n", __func__);
  }
  xarn_release_swfw_semaphore(hw, mask);
  return status;
}

// With data released high, the XARN_I2C_BUS_CLEAR_CLOCKS (9) clock pulses cover the rest of a byte
// plus its acknowledge slot. The start and stop that follow then return the bus to idle.
void xarn_i2c_bus_clear(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  xarn_i2c_start(hw);
  (void)xarn_set_i2c_data(hw, &i2cctl, true);
  for (uint32_t i = 0; i < XARN_I2C_BUS_CLEAR_CLOCKS; i++) {
    xarn_raise_i2c_clk(hw, &i2cctl);
    AdlOsDelayMicroseconds(XARN_I2C_T_HIGH);
    xarn_lower_i2c_clk(hw, &i2cctl);
    AdlOsDelayMicroseconds(XARN_I2C_T_LOW);
  }
  xarn_i2c_start(hw);
  xarn_i2c_stop(hw);
}

// A start is data falling while the clock is high. Data is raised and the clock raised first, so
// the fall happens under a high clock; the clock is then lowered, ready for the first bit.
void xarn_i2c_start(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  (void)xarn_set_i2c_data(hw, &i2cctl, true);
  xarn_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_SU_STA);
  (void)xarn_set_i2c_data(hw, &i2cctl, false);
  AdlOsDelayMicroseconds(XARN_I2C_T_HD_STA);
  xarn_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_LOW);
}

// A stop is data rising while the clock is high, so data is set low before the clock rises. Both
// lines are left high, the idle state, and T_BUF is waited before any next start.
void xarn_i2c_stop(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  (void)xarn_set_i2c_data(hw, &i2cctl, false);
  xarn_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_SU_STO);
  (void)xarn_set_i2c_data(hw, &i2cctl, true);
  AdlOsDelayMicroseconds(XARN_I2C_T_BUF);
}

// Bits go out most significant first, with i running from 7 down to 0. The loop stops at the first
// bit whose data line does not read back. Data is released afterwards whether or not the bits
// succeeded.
int32_t xarn_clock_out_i2c_byte(xarn_hw *hw, uint8_t data) {
  XARN_TRACE_ENTRY();
  int32_t status = XARN_SUCCESS;
  for (int32_t i = XARN_I2C_BITS_PER_BYTE - 1; i >= 0 && status == XARN_SUCCESS; i--)
    status = xarn_clock_out_i2c_bit(hw, (data >> i) & 1u);
  // The data line is let go so the device can acknowledge.
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  xarn_write_reg(hw, XARN_I2CCTL, i2cctl | XARN_I2C_DATA_OUT);
  xarn_write_flush(hw);
  return status;
}

// Each bit lands at position i, 7 down to 0, so the first bit read becomes bit 7. The per-bit
// status is ignored, and this always returns success.
int32_t xarn_clock_in_i2c_byte(xarn_hw *hw, uint8_t *data) {
  XARN_TRACE_ENTRY();
  for (int32_t i = XARN_I2C_BITS_PER_BYTE - 1; i >= 0; i--) {
    bool bit = false;
    (void)xarn_clock_in_i2c_bit(hw, &bit);
    *data |= (uint8_t)((bit ? 1u : 0u) << i);
  }
  return XARN_SUCCESS;
}

// An acknowledge is the device pulling data low during the ninth clock. With the clock high, data
// is sampled up to XARN_I2C_ACK_POLLS (10) times, a microsecond apart, stopping once it reads low.
// If it is still high after every poll, the result is XARN_ERR_I2C. The clock is lowered either
// way.
int32_t xarn_get_i2c_ack(xarn_hw *hw) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  xarn_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_HIGH);
  bool ack = true;
  for (uint32_t i = 0; i < XARN_I2C_ACK_POLLS && ack; i++) {
    i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
    ack = xarn_get_i2c_data(&i2cctl);
    AdlOsDelayMicroseconds(XARN_I2C_ACK_POLL_US);
  }
  int32_t status = XARN_SUCCESS;
  if (ack) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: I2C ack was not received.\n", __func__);
    status = XARN_ERR_I2C;
  }
  // i2cctl is the last polled register value, so lowering the clock writes back what was just
  // read.
  xarn_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_LOW);
  return status;
}

// Data changes only while the clock is low and is held through a high phase for the device to
// sample. A data line that does not read back as set fails before any clock is given.
int32_t xarn_clock_out_i2c_bit(xarn_hw *hw, bool data) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  if (xarn_set_i2c_data(hw, &i2cctl, data) != XARN_SUCCESS) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: I2C data was not set to %X\n", __func__, (unsigned)data);
    return XARN_ERR_I2C;
  }
  xarn_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_HIGH);
  xarn_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_LOW);
  return XARN_SUCCESS;
}

// The register is read again after the high phase so the sample reflects the line itself, and that
// fresh copy is what the clock lowering writes back.
int32_t xarn_clock_in_i2c_bit(xarn_hw *hw, bool *data) {
  XARN_TRACE_ENTRY();
  uint32_t i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  xarn_raise_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_HIGH);
  i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  *data = xarn_get_i2c_data(&i2cctl);
  xarn_lower_i2c_clk(hw, &i2cctl);
  AdlOsDelayMicroseconds(XARN_I2C_T_LOW);
  return XARN_SUCCESS;
}

// Writes the clock high and reads CLK_IN until the line reads high, up to
// XARN_I2C_CLOCK_STRETCHING_TIMEOUT tries of T_RISE each; *i2cctl ends holding the last register
// read.
void xarn_raise_i2c_clk(xarn_hw *hw, uint32_t *i2cctl) {
  XARN_TRACE_ENTRY();
  // A device holding the clock low stretches the cycle; past the polls the transfer goes on.
  for (uint32_t i = 0; i < XARN_I2C_CLOCK_STRETCHING_TIMEOUT; i++) {
    *i2cctl |= XARN_I2C_CLK_OUT;
    xarn_write_reg(hw, XARN_I2CCTL, *i2cctl);
    xarn_write_flush(hw);
    AdlOsDelayMicroseconds(XARN_I2C_T_RISE);
    *i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
    if (*i2cctl & XARN_I2C_CLK_IN) break;
  }
}

// No read-back follows here, so *i2cctl keeps exactly the value written.
void xarn_lower_i2c_clk(xarn_hw *hw, uint32_t *i2cctl) {
  XARN_TRACE_ENTRY();
  *i2cctl &= ~XARN_I2C_CLK_OUT;
  xarn_write_reg(hw, XARN_I2CCTL, *i2cctl);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_I2C_T_FALL);
}

// After T_SU_DATA the line is read back, and a mismatch with the requested level returns
// XARN_ERR_I2C. *i2cctl holds the read-back value in both cases.
int32_t xarn_set_i2c_data(xarn_hw *hw, uint32_t *i2cctl, bool data) {
  XARN_TRACE_ENTRY();
  if (data)
    *i2cctl |= XARN_I2C_DATA_OUT;
  else
    *i2cctl &= ~XARN_I2C_DATA_OUT;
  xarn_write_reg(hw, XARN_I2CCTL, *i2cctl);
  xarn_write_flush(hw);
  AdlOsDelayMicroseconds(XARN_I2C_T_SU_DATA);
  *i2cctl = xarn_read_reg(hw, XARN_I2CCTL);
  if (xarn_get_i2c_data(i2cctl) != data) {
    AdlDebugPrint(XARN_DEBUG_MASK_FAILURE, "%s: Error - I2C data was not set to %X.\n", __func__, (unsigned)data);
    return XARN_ERR_I2C;
  }
  return XARN_SUCCESS;
}

// Looks only at the copy passed in; callers refresh it from I2CCTL first to see the live line.
bool xarn_get_i2c_data(uint32_t *i2cctl) {
  XARN_TRACE_ENTRY();
  return (*i2cctl & XARN_I2C_DATA_IN) != 0;
}
