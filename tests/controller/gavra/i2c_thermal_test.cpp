// The bit-banged two-wire bus against the simulated temperature chip, and the thermal sensors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvni.h"
#include "controller/gavra/gavra_i2c.h"
#include "controller/gavra/gavra_regs.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// An NVM in the test, with a word whose reads fail.
struct FakeNvm {
  // 256 zeroed words; fail_at is the offset whose read fails, or -1 for none.
  std::vector<uint16_t> words = std::vector<uint16_t>(0x100, 0);
  int fail_at = -1;
};
// FakeRead is a plain function pointer and cannot capture, so it reaches the fixture's NVM through
// this global, which SetUp sets and TearDown clears.
FakeNvm *g_nvm = nullptr;

// Copies words one at a time and fails at the first one that is past the end or equals fail_at;
// any words before it are already written to data.
int32_t FakeRead(gavra_hw *, uint16_t offset, uint16_t count, uint16_t *data) {
  for (uint16_t i = 0; i < count; ++i) {
    if (offset + i >= (int)g_nvm->words.size() || offset + i == g_nvm->fail_at) return GAVRA_ERR_NVM;
    data[i] = g_nvm->words[offset + i];
  }
  return GAVRA_SUCCESS;
}

// A board whose simulated temperature chip answers 50, 61, 72 and 83 and whose internal
// temperature is 47. It is set up for device_id, 0x1521 by default, with the generic byte read and
// write installed. It uses EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<GavraBoard> I2cBoard(const std::string &lines = "", uint16_t device_id = 0x1521) {
  auto board = std::make_unique<GavraBoard>(
      gavra_test::NicBoard("server", "eeprom_words = 64\nsensor_temps = 50,61,72,83\ntemp_c = 47\n" + lines));
  EXPECT_TRUE(board->ok()) << board->error();
  if (board->ok()) {
    gavra_hw *hw = board->hw.get();
    hw->device_id = device_id;
    EXPECT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
    EXPECT_EQ(gavra_init_mac_params(hw), GAVRA_SUCCESS);
    hw->phy.ops.read_i2c_byte = gavra_read_i2c_byte_generic;
    hw->phy.ops.write_i2c_byte = gavra_write_i2c_byte_generic;
  }
  return board;
}

// Counts the occurrences of what, resuming the search one character after each match so that
// overlapping matches count too.
size_t CountOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(I2cTest, ReadsAndWritesTheChipsRegisters) {
  auto board = I2cBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  // Bit-banged mode: the interface on, then the bus's pins in software's hands with both
  // outputs released; each write flushed.
  board->TakeAccesses();
  gavra_set_i2c_bb(hw);
  std::vector<gavra_test::Access> accesses = board->TakeAccesses();
  // Of the six accesses, the test checks the CTRL_EXT write with I2C enabled, the I2CPARAMS write
  // with bit-bang enable and both output-enable-low bits, and the STATUS read after each write;
  // accesses 0 and 3 are not checked.
  ASSERT_EQ(accesses.size(), 6u);
  EXPECT_TRUE(accesses[1].write && accesses[1].offset == GAVRA_CTRL_EXT &&
              (accesses[1].value & GAVRA_CTRL_EXT_I2C_ENABLED));
  EXPECT_TRUE(!accesses[2].write && accesses[2].offset == GAVRA_STATUS);
  const uint32_t bit_banged = GAVRA_I2C_BB_EN | GAVRA_I2C_DATA_OE_N | GAVRA_I2C_CLK_OE_N;
  EXPECT_TRUE(accesses[4].write && accesses[4].offset == GAVRA_I2CPARAMS &&
              (accesses[4].value & bit_banged) == bit_banged);
  EXPECT_TRUE(!accesses[5].write && accesses[5].offset == GAVRA_STATUS);
  // Registers 0x00, 0x01, 0x23 and 0x2A of the chip at address 0xF8 return the configured
  // sensor_temps in order.
  const uint8_t temperature_registers[] = {0x00, 0x01, 0x23, 0x2A};
  const uint8_t expected[] = {50, 61, 72, 83};
  for (int i = 0; i < 4; ++i) {
    uint8_t value = 0;
    ASSERT_EQ(gavra_read_i2c_byte_generic(hw, temperature_registers[i], 0xF8, &value), GAVRA_SUCCESS);
    EXPECT_EQ(value, expected[i]);
  }
  // A written register reads back its value, 0x5A.
  ASSERT_EQ(gavra_write_i2c_byte_generic(hw, 0x19, 0xF8, 0x5A), GAVRA_SUCCESS);
  uint8_t value = 0;
  ASSERT_EQ(gavra_read_i2c_byte_generic(hw, 0x19, 0xF8, &value), GAVRA_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Every transfer gave the resource back.
  EXPECT_EQ(board->Bar0(GAVRA_SW_FW_SYNC), 0u);
}

TEST(I2cTest, SilentSlaveIsTriedNineTimes) {
  auto board = I2cBoard("fault_i2c_no_ack = 1\n");
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  uint64_t writes = board->Counter("nic0.swfw.writes");
  uint64_t start = board->NowUs();
  uint8_t value = 0x77;
  // With no acknowledge the read fails after at least 0.9 s of simulated time, logging eight retry
  // messages and one final error, which makes nine attempts.
  EXPECT_EQ(gavra_read_i2c_byte_generic(hw, 0x00, 0xF8, &value), GAVRA_ERR_I2C);
  EXPECT_GE(board->NowUs() - start, 900000u);
  std::string log = board->Log();
  EXPECT_EQ(CountOf(log, "gavra_read_i2c_byte_generic: I2C byte read error - Retrying."), 8u);
  EXPECT_EQ(CountOf(log, "gavra_read_i2c_byte_generic: I2C byte read error.\n"), 1u);
  // One take and one give per attempt, never a give without a take.
  EXPECT_EQ(board->Counter("nic0.swfw.writes") - writes, 18u);

  writes = board->Counter("nic0.swfw.writes");
  // A failing write is not retried: it logs one error line and makes two semaphore writes.
  EXPECT_EQ(gavra_write_i2c_byte_generic(hw, 0x20, 0xF8, 1), GAVRA_ERR_I2C);
  EXPECT_EQ(CountOf(board->Log(), "I2C byte write error."), 1u);
  EXPECT_EQ(board->Counter("nic0.swfw.writes") - writes, 2u);
}

TEST(I2cTest, BusyResourceAnswersThirteen) {
  auto board = I2cBoard("fw_holds = 0x2\n");
  ASSERT_TRUE(board->ok());
  uint8_t value = 0;
  EXPECT_EQ(gavra_read_i2c_byte_generic(board->hw.get(), 0, 0xF8, &value), GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED);
  EXPECT_EQ(gavra_write_i2c_byte_generic(board->hw.get(), 0, 0xF8, 0), GAVRA_ERR_SWFW_SYNC_NOT_OBTAINED);
}

class ThermalTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every FakeRead call in a test works on this fixture's words.
    g_nvm = &nvm_;
    // Pointer at 0x40; configuration: type 0, delta 10, three sensors.
    nvm_.words[GAVRA_NVM_ETS_CFG] = 0x40;
    // Configuration word 0x40 = 10<<6 | 3 = 0x283: the delta sits from bit 6, type 0 from bit 3
    // and the sensor count 3 in the low bits. Each sensor word holds its location from bit 10, its
    // index in bits 8-9 and its limit in the low byte.
    nvm_.words[0x40] = static_cast<uint16_t>(10 << 6 | 3);
    nvm_.words[0x41] = static_cast<uint16_t>(2 << 10 | 1 << 8 | 90);  // location 2, index 1
    nvm_.words[0x42] = static_cast<uint16_t>(0 << 10 | 2 << 8 | 70);  // no location: limit only
    nvm_.words[0x43] = static_cast<uint16_t>(3 << 10 | 3 << 8 | 95);
  }
  void TearDown() override { g_nvm = nullptr; }
  FakeNvm nvm_;
};

TEST_F(ThermalTest, Gvbo_port0_fills_the_entries) {
  auto board = I2cBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  hw->nvm.ops.read = FakeRead;
  ASSERT_EQ(gavra_init_thermal_sensor_thresh(hw), GAVRA_SUCCESS);
  const gavra_thermal_sensor *s = hw->mac.thermal_sensor;
  // Entry 0 holds location 1 with thresholds 100 and 110, none of which come from the NVM words.
  // The index-1 sensor fills entry 1 with caution at its limit 90 and max_op at 90 minus the delta
  // 10, which is 80. The index-2 sensor has no location and leaves entry 2 at location 0.
  EXPECT_EQ(s[0].location, 1);
  EXPECT_EQ(s[0].caution_thresh, 100);
  EXPECT_EQ(s[0].max_op_thresh, 110);
  EXPECT_EQ(s[1].location, 2);
  EXPECT_EQ(s[1].caution_thresh, 90);
  EXPECT_EQ(s[1].max_op_thresh, 80);
  EXPECT_EQ(s[2].location, 0);
  uint8_t limit = 0;
  ASSERT_EQ(gavra_read_i2c_byte_generic(hw, 0x30, 0xF8, &limit), GAVRA_SUCCESS);
  EXPECT_EQ(limit, 95);  // the third sensor's limit went to the chip though it has no entry

  // Entry 0 takes the internal 47, entry 1 takes the 61 that chip register 0x01 answers, and entry
  // 2 gets nothing because it has no location.
  ASSERT_EQ(gavra_get_thermal_sensor_data(hw), GAVRA_SUCCESS);
  EXPECT_EQ(s[0].temp, 47);
  EXPECT_EQ(s[1].temp, 61);
  EXPECT_EQ(s[2].temp, 0);
}

TEST_F(ThermalTest, FailedReadsChangeNothing) {
  auto board = I2cBoard();
  ASSERT_TRUE(board->ok());
  gavra_hw *hw = board->hw.get();
  hw->nvm.ops.read = FakeRead;
  ASSERT_EQ(gavra_init_thermal_sensor_thresh(hw), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_get_thermal_sensor_data(hw), GAVRA_SUCCESS);
  // An unreadable pointer is no configuration: the internal sensor only.
  nvm_.fail_at = GAVRA_NVM_ETS_CFG;
  ASSERT_EQ(gavra_init_thermal_sensor_thresh(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.thermal_sensor[1].location, 0);
  // A sensor that does not answer keeps its last temperature.
  nvm_.fail_at = -1;
  ASSERT_EQ(gavra_init_thermal_sensor_thresh(hw), GAVRA_SUCCESS);
  hw->mac.thermal_sensor[1].temp = 33;
  board->SetBar0(0x102C, board->Bar0(0x102C));
  // A captureless lambda converts to the function pointer. It fills in 0xEE and then fails, and
  // the test expects that value not to be stored.
  hw->phy.ops.read_i2c_byte = [](gavra_hw *, uint8_t, uint8_t, uint8_t *data) -> int32_t {
    *data = 0xEE;
    return GAVRA_ERR_I2C;
  };
  ASSERT_EQ(gavra_get_thermal_sensor_data(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.thermal_sensor[1].temp, 33);
}

TEST_F(ThermalTest, OtherPortsAndTypesHaveNoSensor) {
  for (uint16_t device : {uint16_t{0x1521}, uint16_t{0x1509}}) {
    auto board = I2cBoard("", device);
    ASSERT_TRUE(board->ok());
    gavra_hw *hw = board->hw.get();
    hw->nvm.ops.read = FakeRead;
    // Port 1 of 0x1521 and device 0x1509 both get not-implemented from init and from the read, and
    // the planted location 9 shows that init left the table alone.
    if (device == 0x1521) hw->bus.func = 1;
    hw->mac.thermal_sensor[0].location = 9;
    EXPECT_EQ(gavra_init_thermal_sensor_thresh(hw), GAVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(gavra_get_thermal_sensor_data(hw), GAVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(hw->mac.thermal_sensor[0].location, 9);
  }
}

TEST_F(ThermalTest, OtherConfigurationTypeIsRefused) {
  auto board = I2cBoard();
  ASSERT_TRUE(board->ok());
  board->hw->nvm.ops.read = FakeRead;
  // Type 1 from bit 3 with two sensors is refused as not implemented.
  nvm_.words[0x40] = static_cast<uint16_t>(1 << 3 | 2);
  EXPECT_EQ(gavra_init_thermal_sensor_thresh(board->hw.get()), GAVRA_NOT_IMPLEMENTED);
}

}  // namespace
