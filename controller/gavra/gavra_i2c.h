// The two-wire (I2C) bus the server controllers drive by software through their I2C parameters
// register, one edge at a time, and the thermal sensors read through it: the controller's own
// and up to three on an external sensor chip the NVM describes. Bus failures answer 19, a
// resource not obtained 13, a controller or port without sensors 14 (all positive).
#pragma once

#include <cstdint>

#include "controller/gavra/gavra_hw.h"

#define GAVRA_I2CPARAMS 0x0102Cu
#define GAVRA_I2C_BB_EN 0x00000100u
#define GAVRA_I2C_CLK_OUT 0x00000200u
#define GAVRA_I2C_DATA_OUT 0x00000400u
#define GAVRA_I2C_DATA_OE_N 0x00000800u
#define GAVRA_I2C_DATA_IN 0x00001000u
#define GAVRA_I2C_CLK_OE_N 0x00002000u
#define GAVRA_I2C_CLK_IN 0x00004000u

// Bus timing in microseconds.
#define GAVRA_I2C_T_HD_STA 4u
#define GAVRA_I2C_T_LOW 5u
#define GAVRA_I2C_T_HIGH 4u
#define GAVRA_I2C_T_SU_STA 5u
#define GAVRA_I2C_T_SU_STO 4u
#define GAVRA_I2C_T_BUF 5u
#define GAVRA_I2C_T_RISE 1u
#define GAVRA_I2C_T_FALL 1u
#define GAVRA_I2C_DATA_SETTLE_US 3u
#define GAVRA_I2C_ACK_POLLS 10u
#define GAVRA_I2C_ACK_POLL_US 1u
#define GAVRA_I2C_BUS_CLEAR_PULSES 9u
#define GAVRA_I2C_READ_ATTEMPTS 9u
#define GAVRA_I2C_RETRY_WAIT_MS 100u

// The controller's internal sensor.
#define GAVRA_THSTAT 0x08100u
#define GAVRA_THMJT 0x08104u
#define GAVRA_THLOWTC 0x0810Cu
#define GAVRA_THERMAL_BYTE_MASK 0xFFu
#define GAVRA_THERMAL_LOCATION_INTERNAL 1u

// The external sensors' configuration in the NVM and the sensor chip.
#define GAVRA_NVM_ETS_CFG 0x003Eu
#define GAVRA_NVM_ETS_NUM_SENSORS_MASK 0x0007u
#define GAVRA_NVM_ETS_TYPE_MASK 0x0038u
#define GAVRA_NVM_ETS_TYPE_SHIFT 3
#define GAVRA_NVM_ETS_TYPE_EMC 0u
#define GAVRA_NVM_ETS_LTHRES_DELTA_MASK 0x07C0u
#define GAVRA_NVM_ETS_LTHRES_DELTA_SHIFT 6
#define GAVRA_NVM_ETS_DATA_HTHRESH_MASK 0x00FFu
#define GAVRA_NVM_ETS_DATA_INDEX_MASK 0x0300u
#define GAVRA_NVM_ETS_DATA_INDEX_SHIFT 8
#define GAVRA_NVM_ETS_DATA_LOC_MASK 0x3C00u
#define GAVRA_NVM_ETS_DATA_LOC_SHIFT 10
#define GAVRA_I2C_THERMAL_SENSOR_ADDR 0xF8u
#define GAVRA_ETS_SENSOR_INDEXES 4u

void gavra_set_i2c_bb(gavra_hw *hw);
int32_t gavra_read_i2c_byte_generic(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t *data);
int32_t gavra_write_i2c_byte_generic(gavra_hw *hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
void gavra_i2c_start(gavra_hw *hw);
void gavra_i2c_stop(gavra_hw *hw);
void gavra_i2c_bus_clear(gavra_hw *hw);
int32_t gavra_clock_out_i2c_byte(gavra_hw *hw, uint8_t data);
int32_t gavra_clock_in_i2c_byte(gavra_hw *hw, uint8_t *data);
int32_t gavra_get_i2c_ack(gavra_hw *hw);
int32_t gavra_clock_out_i2c_bit(gavra_hw *hw, bool data);
int32_t gavra_clock_in_i2c_bit(gavra_hw *hw, bool *data);
void gavra_raise_i2c_clk(gavra_hw *hw, uint32_t *i2cctl);
void gavra_lower_i2c_clk(gavra_hw *hw, uint32_t *i2cctl);
int32_t gavra_set_i2c_data(gavra_hw *hw, uint32_t *i2cctl, bool data);
bool gavra_get_i2c_data(gavra_hw *hw, uint32_t *i2cctl);
int32_t gavra_get_thermal_sensor_data_generic(gavra_hw *hw);
int32_t gavra_init_thermal_sensor_thresh_generic(gavra_hw *hw);
