// What the 10 GbE module reads of the controller's firmware and its own state: the EEPROM
// semaphore probe of an open with flash access, the PHY-reset block, the over-temperature
// indication and the firmware's validity.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

TEST(XarnFirmwareStateTest, TheSemaphoreProbeFollowsRegister5010) {
  for (int bypass : {0, 1}) {
    SCOPED_TRACE(bypass);
    ModuleBoard b(Board("xvbe", 0x10F8, "eeprom_semaphore_bypass = " + std::to_string(bypass) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    EXPECT_FALSE(b.Hw()->mac.skip_eeprom_semaphore) << "only an open with flash access probes";
    ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    b.SetBar0(0x5010, 0x00A5A5A5u);
    ASSERT_EQ(b.Open(ADL_INIT_FLASH), ADL_SUCCESS);
    EXPECT_EQ(b.Hw()->mac.skip_eeprom_semaphore, bypass == 1);
    EXPECT_EQ(b.Bar0(0x5010), bypass == 1 ? 0x00A5A5A5u : 0u) << "what the probe changed is put back";
  }
}

TEST(XarnFirmwareStateTest, BlockOverTemperatureAndFirmwareValidity) {
  struct Case {
    const char *keys;
    uint32_t flags;
    bool blocked;
    uint8_t overheated;
    uint32_t firmware;
  };
  const Case cases[] = {
      {"", ADL_INIT_PHY_RESET_BLOCK_CHECK, false, 0, 1},
      {"phy_reset_blocked = 1\n", ADL_INIT_PHY_RESET_BLOCK_CHECK, true, 0, 1},
      {"phy_reset_blocked = 1\n", 0, false, 0, 1},
      {"over_temp = 1\nfw_valid = 1\n", 0, false, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " flags " + std::to_string(c.flags));
    ModuleBoard b(Board("xvdo", 0x1528, c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(c.flags), ADL_SUCCESS);
    AdlAdapterOperations &ops = b.handle->Operations;
    EXPECT_EQ(ops.IsPhyResetBlocked(b.handle), c.blocked);
    uint8_t overheated = 0xEE;
    ASSERT_EQ(ops.CheckOverheating(b.handle, &overheated), ADL_SUCCESS);
    EXPECT_EQ(overheated, c.overheated);
    uint32_t firmware = 0xEE;
    ASSERT_EQ(ops.GetFirmwareStatus(b.handle, &firmware), ADL_SUCCESS);
    EXPECT_EQ(firmware, c.firmware);
    EXPECT_EQ(ops.GetFirmwareStatus(b.handle, nullptr), ADL_INVALID_PARAMETER);
  }
}

}  // namespace

// The thermal read refreshes the sensor records of the controller state from the port's sensor:
// the integrated PHY's on the first port of the integrated-copper family when its block says one
// is there; without one the slot answers "Not Implemented".
TEST(XarnFirmwareStateTest, ThermalDataComeFromTheSensorThePortHas) {
  struct Case {
    const char *keys;
    AdlStatus status;
    uint8_t temperature;
  } cases[] = {
      {"thermal_present = 1\nphy_temp = 0x41\n", ADL_SUCCESS, 0x41},
      {"thermal_present = 0\nphy_temp = 0x41\n", 0xC86A0003u, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    ModuleBoard b(Board("xvdo", 0x1528, std::string("phy_addr = 1\nphy_id = 0x03A1B421\n") + c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    ASSERT_EQ(AdlResetAdapter(b.handle), ADL_SUCCESS);  // the reset finds the sensor
    uint8_t record[16] = {};
    EXPECT_EQ(AdlReadThermalData(b.handle, record), c.status);
    EXPECT_EQ(b.Hw()->mac.thermal_sensors[0].temperature, c.temperature);
    EXPECT_TRUE(b.Logged("Entering _AdlXarnReadThermalData"));
  }
}
