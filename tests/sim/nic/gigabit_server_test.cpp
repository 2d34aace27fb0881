// The server controllers' SFP cage power and I2C enable, the MDI control register's external-bus
// strap, the global reset's reach into the PHYs, and the manageability setting across resets.
#include "sim/nic/gigabit/gigabit_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/nic/gigabit/gigabit_mac.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/sim/nic/nic_test_board.h"

namespace {

using sim::GigabitMac;
using sim::GigabitPhy;
using sim::GigabitServer;
using sim::NicRegisterFile;

constexpr uint32_t kCagePowerDown = 0x80, kI2cEnable = 0x02000000u;
constexpr uint32_t kI2cRead = 0x08000000u, kI2cReady = 0x20000000u, kI2cError = 0x80000000u;
constexpr uint32_t kMdicRead = 0x08000000u, kMdicWrite = 0x04000000u, kMdicExternal = 0x80000000u;
constexpr uint32_t kDeviceReset = 1u << 26, kGlobalReset = 1u << 29;
constexpr uint16_t kPowerDown = 0x0800;

std::string Board(const std::string &nic_lines, const std::string &personality = "server") {
  return "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n[nic0]\npresent = 1\ngigabit = " + personality + "\n" +
         nic_lines;
}

class ServerBoard : public nic_test::NicBoard {
 public:
  // sfp: the bytes of "sfp.bin" in the board's directory, when given.
  explicit ServerBoard(const std::string &ini, const std::vector<uint8_t> &sfp = {})
      : NicBoard(ini, {{"sfp.bin", sfp}}) {}
  NicRegisterFile &Port(uint8_t function = 0) { return Registers(1, 0, function); }
  // One I2C command, then the register once the command had its time.
  uint32_t I2c(uint32_t command) {
    Port().Write(GigabitPhy::kI2ccmd, command);
    Advance(GigabitPhy::kI2cNs);
    return Port().Read(GigabitPhy::kI2ccmd);
  }
  uint32_t Mdio(uint8_t function, uint32_t command) {
    Port(function).Write(GigabitPhy::kMdic, command);
    Advance(GigabitPhy::kCycleNs);
    return Port(function).Read(GigabitPhy::kMdic);
  }
  uint16_t ReadPhy(uint8_t function, uint32_t reg) {
    return static_cast<uint16_t>(Mdio(function, kMdicRead | reg << 16 | 1u << 21));
  }
  void WritePhy(uint8_t function, uint32_t reg, uint16_t data) {
    Mdio(function, kMdicWrite | reg << 16 | 1u << 21 | data);
  }
};

std::vector<uint8_t> SfpBytes() {
  std::vector<uint8_t> bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
  return bytes;
}

TEST(GigabitServerModelTest, TheSfpModuleAnswersOnlyWithI2cOnAndTheCagePowered) {
  std::vector<uint8_t> sfp = SfpBytes();
  struct Case {
    const char *name;
    uint32_t ctrl_ext;
    uint32_t status;  // ready and error after the command
  } cases[] = {
      {"i2c off (power-on)", 0, 0},
      {"i2c off, cage down", kCagePowerDown, 0},
      {"i2c on", kI2cEnable, kI2cReady},
      {"i2c on, cage down", kI2cEnable | kCagePowerDown, kI2cReady | kI2cError},
  };
  for (const Case &c : cases) {
    ServerBoard b(Board("sfp_image = sfp.bin\n", "flashless"), sfp);
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(GigabitServer::kCtrlExt, c.ctrl_ext);
    b.I2c(6u << 16 | kI2cRead);
    b.Advance(1000000000);
    uint32_t reply = b.Port().Read(GigabitPhy::kI2ccmd);
    EXPECT_EQ(reply & (kI2cReady | kI2cError), c.status) << c.name << ": even a second later";
    if (c.status == kI2cReady) {
      EXPECT_EQ(reply & 0xFFFF, static_cast<uint32_t>(sfp[7] << 8 | sfp[6])) << c.name;
    }
    // A write that is not carried, or that meets an unpowered module, leaves the module's bytes.
    b.I2c(6u << 16 | 0xA55A);
    b.Port().Write(GigabitServer::kCtrlExt, kI2cEnable);
    EXPECT_EQ(b.I2c(6u << 16 | kI2cRead) & 0xFFFF,
              c.status == kI2cReady ? 0xA55Au : static_cast<uint32_t>(sfp[7] << 8 | sfp[6]))
        << c.name;
  }
}

// Each command has its own outcome: a command that failed (no module, or a cage powered down)
// leaves its error bit only until the next command is written, and that one shows neither bit while
// it runs and only its own outcome once done.
TEST(GigabitServerModelTest, AFailedI2cCommandsErrorEndsWithTheNextCommand) {
  std::vector<uint8_t> sfp = SfpBytes();
  struct Case {
    const char *name;
    const char *lines;
    uint32_t failing_ctrl_ext;  // CTRL_EXT for the command that fails
    uint32_t next;              // the command after it, with the cage powered
    uint32_t data;              // what that command reads
  } cases[] = {
      {"no module, then the PHY behind the port", "phy_id = 0x01410CD0\nphy_on_i2c = 1\n", kI2cEnable,
       kI2cRead | 1u << 24 | 2u << 16, 0x4101},
      {"no module, then a write to the PHY", "phy_id = 0x01410CD0\nphy_on_i2c = 1\n", kI2cEnable,
       1u << 24 | 20u << 16 | 0x3412, 0x3412},
      {"cage powered down, then powered", "sfp_image = sfp.bin\n", kI2cEnable | kCagePowerDown, kI2cRead | 6u << 16,
       static_cast<uint32_t>(sfp[7] << 8 | sfp[6])},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerBoard b(Board(c.lines), sfp);
    ASSERT_TRUE(b.ok) << b.error;
    b.Port().Write(GigabitServer::kCtrlExt, c.failing_ctrl_ext);
    ASSERT_EQ(b.I2c(kI2cRead | 3u << 24 | 6u << 16) & (kI2cReady | kI2cError), kI2cReady | kI2cError);
    b.Port().Write(GigabitServer::kCtrlExt, kI2cEnable);
    b.Port().Write(GigabitPhy::kI2ccmd, c.next);
    EXPECT_EQ(b.Port().Read(GigabitPhy::kI2ccmd) & (kI2cReady | kI2cError), 0u) << "running";
    b.Advance(GigabitPhy::kI2cNs);
    const uint32_t reply = b.Port().Read(GigabitPhy::kI2ccmd);
    EXPECT_EQ(reply & (kI2cReady | kI2cError), kI2cReady);
    EXPECT_EQ(reply & 0xFFFF, c.data);
  }
}

TEST(GigabitServerModelTest, TheMdiControlShowsTheExternalBusStrap) {
  struct Case {
    const char *name;
    const char *lines;
    const char *personality;
    uint32_t power_on;
  } cases[] = {
      {"server, external MDIO", "sgmii_mdio = 1\nphy_addr = 5\nphy_id = 0x01410C51\n", "server",
       kMdicExternal | 5u << 21},
      {"flashless, external MDIO", "sgmii_mdio = 1\nphy_addr = 3\nphy_id = 0x01410C51\n", "flashless",
       kMdicExternal | 3u << 21},
      {"internal bus", "phy_addr = 5\nphy_id = 0x01410C51\n", "server", 0},
  };
  for (const Case &c : cases) {
    ServerBoard b(Board(c.lines, c.personality));
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Port().Read(GigabitPhy::kMdic), c.power_on) << c.name;
    EXPECT_EQ(b.Port().Read(GigabitServer::kMdicnfg), c.power_on) << c.name << ": the same as MDICNFG";
    // Commands, which write bit 31 as 0, leave the strap as it is.
    uint32_t reply = b.Mdio(0, kMdicRead | 2u << 16 | (c.power_on >> 21 & 0x1F) << 21);
    EXPECT_EQ(reply & kMdicExternal, c.power_on & kMdicExternal) << c.name;
    if (c.power_on) {
      EXPECT_EQ(reply & 0xFFFF, 0x0141u) << c.name << ": the PHY still answers";
    }
  }
}

TEST(GigabitServerModelTest, TheGlobalResetBringsEveryPortsPhyBackButTheDeviceResetDoesNot) {
  ServerBoard b(Board("functions = 2\nphy_id = 0x01410C51\n"));
  ASSERT_TRUE(b.ok) << b.error;
  for (uint8_t f = 0; f < 2; ++f) {
    b.WritePhy(f, 20, 0x1234);
    b.WritePhy(f, 0, static_cast<uint16_t>(b.ReadPhy(f, 0) | kPowerDown));
  }
  b.Port(0).Write(GigabitMac::kCtrl, kDeviceReset);
  EXPECT_EQ(b.ReadPhy(0, 20), 0x1234u) << "a device reset leaves the PHY";
  b.Port(0).Write(GigabitMac::kCtrl, kGlobalReset);
  for (uint8_t f = 0; f < 2; ++f) {
    EXPECT_EQ(b.ReadPhy(f, 20), 0u) << "port " << int(f);
    EXPECT_EQ(b.ReadPhy(f, 0) & kPowerDown, 0u) << "port " << int(f) << " powered up again";
  }
}

TEST(GigabitServerModelTest, TheManageabilitySettingIsMancsResetValue) {
  constexpr uint32_t kManc = 0x00060000;
  ServerBoard b(Board("manc = 0x60000\nfunctions = 2\n"));
  ASSERT_TRUE(b.ok) << b.error;
  struct Step {
    const char *name;
    void (*reset)(ServerBoard &);
  } steps[] = {
      {"power-on", [](ServerBoard &) {}},
      {"device reset", [](ServerBoard &s) { s.Port(1).Write(GigabitMac::kCtrl, kDeviceReset); }},
      {"global reset", [](ServerBoard &s) { s.Port(0).Write(GigabitMac::kCtrl, kGlobalReset); }},
      {"board reset", [](ServerBoard &s) { s.board.Reset(sim::ResetKind::kCold); }},
  };
  for (const Step &step : steps) {
    step.reset(b);
    EXPECT_EQ(b.Port(1).Read(GigabitMac::kManc), kManc) << step.name;
    b.Port(1).Write(GigabitMac::kManc, 0);
    EXPECT_EQ(b.Port(1).Read(GigabitMac::kManc), 0u) << step.name << ": software may change it";
  }
}

}  // namespace
