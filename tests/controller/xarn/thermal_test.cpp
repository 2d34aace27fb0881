// The thermal sensor routines against the simulated temperature chip on port 0's I2C bus, with the
// sensor block in the controller's EEPROM.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_manage.h"
#include "sim/nic/xarn/xarn_i2c.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xarn_phy_board.h"

namespace {

using xarn_test::NicBoard;
using xarn_test::XarnBoard;

// Word offset where the sensor block sits unless a test passes another pointer. Eeprom stores this
// value in word 0x26 and copies the block from it.
constexpr uint16_t kBlock = 0x80;
// Block word 0: sensors in bits 0-2, type in 3-5, low-threshold delta in 6-10; sensor words: limit
// in bits 0-7, index in 8-9, location in 10-13.
constexpr uint16_t Config(uint16_t sensors, uint16_t delta, uint16_t type = 0) {
  // Config(1, 2) is 1 | 0 << 3 | 2 << 6 = 0x81. Config(5, 4) is 5 | 4 << 6 = 0x105. The arguments
  // are not masked, so a value too wide for its field spills into the next one.
  return static_cast<uint16_t>(sensors | type << 3 | delta << 6);
}
constexpr uint16_t Sensor(uint8_t limit, uint16_t index, uint16_t location) {
  // Sensor(0x5A, 0, 1) is 0x5A | 0 << 8 | 1 << 10 = 0x045A.
  return static_cast<uint16_t>(limit | index << 8 | location << 10);
}

// Builds a zero-filled 256-word part with the block pointer in word 0x26 and the block copied from
// that pointer. Words that would land at 0x100 or beyond are dropped, so a pointer of 0xFFFF or
// 0x100 copies nothing. With pointer 0xFE, only two block words fit.
std::vector<uint16_t> Eeprom(const std::vector<uint16_t> &block, uint16_t pointer = kBlock) {
  std::vector<uint16_t> words(0x100, 0);
  words[0x26] = pointer;
  for (size_t i = 0; i < block.size() && pointer + i < words.size(); ++i) words[pointer + i] = block[i];
  return words;
}

// Every board has two functions and a 256-word EEPROM, and by default a temperature chip on the
// bus. The PHY and common tables are set up only when the board came up. A failed board is still
// returned, and callers assert ok() before using it.
std::unique_ptr<XarnBoard> Board(const std::vector<uint16_t> &eeprom, const std::string &lines = "thermal_chip = 1\n",
                                 uint8_t function = 0, const char *personality = "xvbe", uint16_t device = 0x10FB) {
  auto b = std::make_unique<XarnBoard>(NicBoard(personality, "functions = 2\neeprom_words = 256\n" + lines), device,
                                       eeprom, function);
  EXPECT_TRUE(b->ok()) << b->error();
  if (b->ok()) xarn_test::InitPhyLayers(b->hw.get());
  return b;
}

// The search restarts one character past each hit, so overlapping occurrences are counted too.
size_t CountOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Register reg of the chip at 0xF8, through the bus.
uint8_t ChipRegister(XarnBoard &b, uint8_t reg) {
  uint8_t value = 0;
  // A failed bus read is reported by the EXPECT and leaves 0 as the result.
  EXPECT_EQ(xarn_read_i2c_byte(b.hw.get(), reg, 0xF8, &value), XARN_SUCCESS);
  return value;
}

// One sensor with limit 0x5A at index 0, location 1, and a low-threshold delta of 2. The limit is
// written to chip register 0x20. The max operating threshold is 0x5A - 2 = 0x58. The semaphore
// register must read zero once both calls return.
TEST(XarnThermalTest, ReadsTheSensorAndProgramsItsLimit) {
  auto b = Board(Eeprom({Config(1, 2), Sensor(0x5A, 0, 1)}));
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(xarn_init_thermal_sensor_thresh_generic(hw), XARN_SUCCESS);
  EXPECT_EQ(ChipRegister(*b, 0x20), 0x5A);
  const xarn_thermal_sensor &sensor = hw->mac.thermal_sensors[0];
  EXPECT_EQ(sensor.location, 1);
  EXPECT_EQ(sensor.caution_threshold, 0x5A);
  EXPECT_EQ(sensor.max_operating_threshold, 0x58);
  EXPECT_EQ(xarn_get_thermal_sensor_data_generic(hw), XARN_SUCCESS);
  EXPECT_EQ(sensor.temperature, 40) << "sensor_temps' first";
  EXPECT_EQ(b->Bar0(XARN_SW_FW_SYNC), 0u);

  // Port 1 has no sensor: the records are cleared and nothing is read.
  b.reset();
  auto port1 = Board(Eeprom({Config(1, 2), Sensor(0x5A, 0, 1)}), "thermal_chip = 1\n", 1);
  ASSERT_TRUE(port1->ok());
  port1->hw->mac.thermal_sensors[0].caution_threshold = 0x77;
  EXPECT_EQ(xarn_get_thermal_sensor_data_generic(port1->hw.get()), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(xarn_init_thermal_sensor_thresh_generic(port1->hw.get()), XARN_NOT_IMPLEMENTED);
  EXPECT_EQ(port1->hw->mac.thermal_sensors[0].caution_threshold, 0);
  // No byte moved on the I2C bus, so neither call reached the chip.
  EXPECT_EQ(port1->Counter("nic0.i2c.bytes"), 0u);
}

// Five sensors with delta 4. The trace shows all five limits written: index 0 to register 0x20, 1
// to 0x19, 2 to 0x1A, and index 3 twice to 0x30. Only the first three land in thermal_sensors.
// Each max threshold is its limit minus 4, for example 0x50 - 4 = 0x4C.
TEST(XarnThermalTest, EverySensorIsProgrammedButThreeAreKept) {
  auto b = Board(Eeprom({Config(5, 4), Sensor(0x50, 0, 1), Sensor(0x51, 1, 2), Sensor(0x52, 2, 3), Sensor(0x53, 3, 4),
                         Sensor(0x54, 3, 5)}));
  ASSERT_TRUE(b->ok());
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(xarn_init_thermal_sensor_thresh_generic(hw), XARN_SUCCESS);
  std::string trace;
  ASSERT_TRUE(sim::XarnI2cTrace(b->board.machine(), 0, 0, &trace));
  // Each transfer is start, the chip address 0xF8 acknowledged, the register, the value, then
  // stop.
  EXPECT_EQ(trace, "S F8+ 20+ 50+ P S F8+ 19+ 51+ P S F8+ 1A+ 52+ P S F8+ 30+ 53+ P S F8+ 30+ 54+ P");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hw->mac.thermal_sensors[i].location, i + 1);
    EXPECT_EQ(hw->mac.thermal_sensors[i].caution_threshold, 0x50 + i);
    EXPECT_EQ(hw->mac.thermal_sensors[i].max_operating_threshold, 0x4C + i);
  }
  EXPECT_EQ(xarn_get_thermal_sensor_data_generic(hw), XARN_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hw->mac.thermal_sensors[i].temperature, 40 + i);
  ASSERT_TRUE(sim::XarnI2cTrace(b->board.machine(), 0, 0, &trace));
  // 0xF9 is the chip's read address, so this counts one read transfer per kept sensor.
  EXPECT_EQ(CountOf(trace, "S F9+"), 3u) << "three temperatures read";
}

// The order of calls is data first, then thresholds, each on a fresh board. A pointer of 0xFE with
// two sensors leaves the second sensor word at word 256, past the part. A pointer of 0x100 puts
// the whole block past it. A sensor with location 0 succeeds even with no chip on the bus.
TEST(XarnThermalTest, WhatTheBlockAndThePortAllow) {
  struct Case {
    const char *name;
    std::vector<uint16_t> eeprom;
    const char *lines, *personality;
    uint16_t device;
    int32_t data, thresh;
    const char *text;
  } cases[] = {
      {"first generation", Eeprom({Config(1, 2), Sensor(0x5A, 0, 1)}), "thermal_chip = 1\n", "xvam", 0x10C6,
       XARN_NOT_IMPLEMENTED, XARN_NOT_IMPLEMENTED, nullptr},
      {"no block", Eeprom({}, 0), "thermal_chip = 1\n", "xvbe", 0x10FB, XARN_NOT_IMPLEMENTED, XARN_NOT_IMPLEMENTED,
       nullptr},
      {"erased pointer", Eeprom({}, 0xFFFF), "thermal_chip = 1\n", "xvbe", 0x10FB, XARN_NOT_IMPLEMENTED,
       XARN_NOT_IMPLEMENTED, nullptr},
      {"another sensor type", Eeprom({Config(1, 2, 1), Sensor(0x5A, 0, 1)}), "thermal_chip = 1\n", "xvbe", 0x10FB,
       XARN_NOT_IMPLEMENTED, XARN_NOT_IMPLEMENTED, nullptr},
      {"a sensor word past the part", Eeprom({Config(2, 2), Sensor(0x5A, 0, 1)}, 0xFE), "thermal_chip = 1\n", "xvbe",
       0x10FB, XARN_ERR_EEPROM, XARN_SUCCESS, "xarn_init_thermal_sensor_thresh_generic: eeprom read at offset 256 failed"},
      {"the block past the part", Eeprom({}, 0x100), "thermal_chip = 1\n", "xvbe", 0x10FB, XARN_ERR_EEPROM,
       XARN_NOT_IMPLEMENTED, "xarn_init_thermal_sensor_thresh_generic: eeprom read at offset 256 failed"},
      {"a sensor without a location", Eeprom({Config(1, 2), Sensor(0x5A, 0, 0)}), "thermal_chip = 0\n", "xvbe",
       0x10FB, XARN_SUCCESS, XARN_SUCCESS, nullptr},
      {"no chip on the bus", Eeprom({Config(1, 2), Sensor(0x5A, 0, 1)}), "thermal_chip = 0\n", "xvbe", 0x10FB,
       XARN_ERR_I2C, XARN_SUCCESS, "xarn_write_i2c_byte_generic: I2C byte write error.\n"},
  };
  // Every case uses function 0. The log text is checked only for cases that name one.
  for (const Case &c : cases) {
    auto b = Board(c.eeprom, c.lines, 0, c.personality, c.device);
    ASSERT_TRUE(b->ok());
    EXPECT_EQ(xarn_get_thermal_sensor_data_generic(b->hw.get()), c.data) << c.name;
    EXPECT_EQ(xarn_init_thermal_sensor_thresh_generic(b->hw.get()), c.thresh) << c.name;
    if (c.text) {
      EXPECT_TRUE(b->Logged(c.text)) << c.name;
    }
  }
}

}  // namespace
