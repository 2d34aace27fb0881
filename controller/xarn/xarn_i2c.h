// The 10 GbE controllers' module I2C bus, driven bit by bit through the I2C control register:
// start and stop conditions, bits and bytes with clock stretching, acknowledges, the bus clear,
// and the random byte read and byte write of a device register (the SFP module's pages, the
// thermal sensor chip). The line routines work on the caller's copy of the register and write the
// whole copy back with every change.
#pragma once

#include <cstdint>

#include "controller/xarn/xarn_hw.h"

// Timing in microseconds: clock high and low phases, set-up and hold of the start and stop
// conditions, and the settling after each clock or data change.
#define XARN_I2C_T_HIGH 4u
#define XARN_I2C_T_LOW 5u
#define XARN_I2C_T_SU_STA 5u
#define XARN_I2C_T_HD_STA 4u
#define XARN_I2C_T_SU_STO 4u
#define XARN_I2C_T_BUF 5u
#define XARN_I2C_T_RISE 1u
#define XARN_I2C_T_FALL 1u
#define XARN_I2C_T_SU_DATA 3u
// A device may hold the clock low: it is polled this often, a microsecond apart, then the
// transfer goes on.
#define XARN_I2C_CLOCK_STRETCHING_TIMEOUT 500u
#define XARN_I2C_ACK_POLLS 10u
#define XARN_I2C_ACK_POLL_US 1u
#define XARN_I2C_BYTE_READ_ATTEMPTS 10u
#define XARN_I2C_RETRY_MS 100u
#define XARN_I2C_BUS_CLEAR_CLOCKS 9u
#define XARN_I2C_BITS_PER_BYTE 8u
// The read/write bit of a device address.
#define XARN_I2C_READ_BIT 0x01u

int32_t xarn_read_i2c_byte_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data);
int32_t xarn_write_i2c_byte_generic(xarn_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
void xarn_i2c_bus_clear(xarn_hw *hw);

void xarn_i2c_start(xarn_hw *hw);
void xarn_i2c_stop(xarn_hw *hw);
int32_t xarn_clock_out_i2c_byte(xarn_hw *hw, uint8_t data);
// ORs the bits into *data, which the caller clears.
int32_t xarn_clock_in_i2c_byte(xarn_hw *hw, uint8_t *data);
int32_t xarn_get_i2c_ack(xarn_hw *hw);
int32_t xarn_clock_out_i2c_bit(xarn_hw *hw, bool data);
int32_t xarn_clock_in_i2c_bit(xarn_hw *hw, bool *data);
void xarn_raise_i2c_clk(xarn_hw *hw, uint32_t *i2cctl);
void xarn_lower_i2c_clk(xarn_hw *hw, uint32_t *i2cctl);
int32_t xarn_set_i2c_data(xarn_hw *hw, uint32_t *i2cctl, bool data);
bool xarn_get_i2c_data(uint32_t *i2cctl);
