// The 10 GbE module's slots onto the PHY and the module cage: the PHY's identifier and firmware
// version, a PHY that never answers, the PHY special control, the I2C and SFP EEPROM bytes (device 0x1558 asking for its
// shared bus around each), and the physical layers a port reports.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/xarn_i.h"
#include "sim/nic/xarn/xarn_i2c.h"
#include "src/adlregister_i.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/adapters/module3/xarn_module_board.h"
#include "tests/support/sfp_image.h"

namespace {

using sfp_test::kOwnCompany;
using sfp_test::kSr;
using sfp_test::kSx;
using sfp_test::SfpFields;
using sfp_test::SfpImage;
using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

constexpr AdlStatus kFeatureNotEnabled = 0xC86A0005u, kNotImplemented = 0xC86A0003u;
constexpr uint32_t kPhyXsDevice = 4, kPhyXsLoopback = 0x4000;
constexpr uint32_t kLinkModeRegister = 0x42B8, kLinkModeBit = 0x800;
constexpr uint32_t kPinControl = 0x20, kBusRequest = 0x1;

// A second-generation SFP+ port with a module of both speeds in its cage.
SfpFields DualSpeedModule() {
  SfpFields f;
  f.comp_10g = kSr;
  f.comp_1g = kSx;
  f.company = kOwnCompany;
  return f;
}

// The PHY the slots find: its identifier, and its firmware version where the PHY is one of the
// copper PHYs that have one.
TEST(XarnPhyAndModuleTest, ThePhysIdentifierAndFirmwareVersion) {
  struct Case {
    const char *personality;
    uint16_t device;
    const char *keys;
    uint32_t id;
    AdlStatus firmware_status;
    uint16_t firmware;
  } cases[] = {
      {"xvbe", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\nphy_fw_version = 0x0A0B\n", 0x00A19410, ADL_SUCCESS, 0x0A0B},
      // The identifier leaves the revision in bits 3:0 out.
      {"xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A1B421\nphy_fw_version = 0x0203\n", 0x03A1B420, ADL_SUCCESS, 0x0203},
      {"xvbe", 0x10F8, "", 0, kFeatureNotEnabled, 0xEEEE},  // a backplane port has no PHY
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device, c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    uint32_t id = 0xEEEEEEEE;
    ASSERT_EQ(AdlGetPhyId(b.handle, &id), ADL_SUCCESS);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(b.Hw()->phy.id, c.id) << "identified on the way";
    uint16_t firmware = 0xEEEE;
    EXPECT_EQ(AdlGetPhyFirmwareVersion(b.handle, &firmware), c.firmware_status);
    EXPECT_EQ(firmware, c.firmware);
    EXPECT_EQ(AdlGetPhyId(b.handle, nullptr), ADL_INVALID_PARAMETER);
  }
}

// A PHY whose management frames never finish: every register read and write through the slots is
// a hardware failure, and a read leaves the caller's value alone.
TEST(XarnPhyAndModuleTest, APhyThatNeverAnswersIsAHardwareFailure) {
  constexpr AdlStatus kHardwareFailure = 0xC86A2019u;
  ModuleBoard b(Board("xvbe", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\nfault_mdio_busy = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint16_t value = 0x5A5A;
  EXPECT_EQ(AdlReadPhyRegister16(b.handle, 2, &value), kHardwareFailure);
  EXPECT_EQ(AdlReadPhyRegister16Ex(b.handle, kPhyXsDevice, 0, &value), kHardwareFailure);
  EXPECT_EQ(value, 0x5A5A);
  EXPECT_EQ(AdlWritePhyRegister16(b.handle, 0, 0x8000), kHardwareFailure);
  EXPECT_EQ(AdlWritePhyRegister16Ex(b.handle, kPhyXsDevice, 0, kPhyXsLoopback), kHardwareFailure);
}

// The special control: bit 14 of the copper PHY's PHY XS control, else bit 11 of the MAC's
// register 0x42B8, which a loopback in force keeps from being set.
TEST(XarnPhyAndModuleTest, TheSpecialControlOfEachPort) {
  {
    ModuleBoard b(Board("xvbe", 0x10FA, "phy_addr = 5\nphy_id = 0x00A19410\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    uint32_t id = 0;
    ASSERT_EQ(AdlGetPhyId(b.handle, &id), ADL_SUCCESS);
    for (uint8_t enable : {1, 0}) {
      ASSERT_EQ(AdlSetPhySpecialControl(b.handle, enable), ADL_SUCCESS);
      uint16_t control = 0;
      ASSERT_EQ(AdlReadPhyRegister16Ex(b.handle, kPhyXsDevice, 0, &control), ADL_SUCCESS);
      EXPECT_EQ(control & kPhyXsLoopback, enable ? kPhyXsLoopback : 0u) << int(enable);
      EXPECT_EQ(b.Bar0(kLinkModeRegister) & kLinkModeBit, 0u) << "the MAC's bit is not the copper PHY's";
    }
  }
  ModuleBoard b(Board("xvbe", 0x10F8, "autoc = 0xC000C000\npartner_speeds = 0x80\nautoneg_ms = 5\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlSetPhySpecialControl(b.handle, 1), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kLinkModeRegister) & kLinkModeBit, kLinkModeBit);
  ASSERT_EQ(AdlSetPhySpecialControl(b.handle, 0), ADL_SUCCESS);
  EXPECT_EQ(b.Bar0(kLinkModeRegister) & kLinkModeBit, 0u);
  ASSERT_NO_FATAL_FAILURE(xarn_module_test::ResetLinkInMacLoopback(b.handle));
  EXPECT_EQ(AdlSetPhySpecialControl(b.handle, 1), kNotImplemented);
  EXPECT_EQ(b.Bar0(kLinkModeRegister) & kLinkModeBit, 0u);
  ASSERT_EQ(AdlSetPhySpecialControl(b.handle, 0), ADL_SUCCESS) << "clearing goes on in loopback";
}

// The four byte slots reach the module in the cage: its ID page through the SFP slots, any device
// address through the I2C slots. Device 0x1558 shares the bus with its other port: it asks for it
// and gives it back around each byte.
TEST(XarnPhyAndModuleTest, BytesOfTheModuleInTheCage) {
  const SfpImage module(DualSpeedModule());
  for (uint16_t device : {0x10FB, 0x1558}) {
    SCOPED_TRACE(device);
    ModuleBoard b(Board("xvbe", device, "sfp_image = " + module.path() + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    uint32_t speeds = 0;
    ASSERT_EQ(AdlGetSupportedSpeeds(b.handle, &speeds), ADL_SUCCESS);  // the PHY set-up has run
    EXPECT_EQ(b.Hw()->phy.shared_i2c_bus, device == 0x1558);
    const uint64_t start = b.board.machine().clock().NowNs();
    uint8_t byte = 0;
    ASSERT_EQ(AdlReadSfpEeprom(b.handle, 20, &byte), ADL_SUCCESS);
    EXPECT_EQ(byte, 'N') << "the vendor name";
    ASSERT_EQ(AdlReadI2cByte(b.handle, 0x60, 0xA2, &byte), ADL_SUCCESS);
    EXPECT_EQ(byte, 0x80 + 0x60) << "the diagnostics page";
    ASSERT_EQ(AdlWriteI2cByte(b.handle, 0x6E, 0xA2, 0x11), ADL_SUCCESS);
    ASSERT_EQ(AdlWriteSfpEeprom(b.handle, 0x7F, 0x22), ADL_SUCCESS);
    uint8_t held = 0;
    ASSERT_TRUE(sim::XarnSfpByte(b.board.machine(), 0, 0, 0xA2, 0x6E, &held));
    EXPECT_EQ(held, 0x11);
    ASSERT_TRUE(sim::XarnSfpByte(b.board.machine(), 0, 0, 0xA0, 0x7F, &held));
    EXPECT_EQ(held, 0x22);
    EXPECT_EQ(b.Bar0(kPinControl) & kBusRequest, 0u) << "the bus is given back";
    if (device == 0x1558) {
      EXPECT_GE(b.board.machine().clock().NowNs() - start, 4000000u) << "four bytes, each after a grant 1 ms after its request";
    }
  }
}

// What a port reports is the controller code's answer for its family, link mode and module; a
// cage known to be empty is not asked.
TEST(XarnPhyAndModuleTest, PhysicalLayersOfEachFamily) {
  SfpFields sx;
  sx.comp_1g = kSx;
  sx.company = kOwnCompany;
  const SfpImage module(sx);
  struct Case {
    const char *name, *personality;
    uint16_t device;
    std::string keys;
    bool empty_cage;
    uint32_t layer;
  } cases[] = {
      {"backplane, negotiating both speeds", "xvbe", 0x10F8, "autoc = 0xC000C000\n", false, 0x280},
      {"a cage known to be empty", "xvbe", 0x10F8, "autoc = 0xC000C000\n", true, 0},
      {"a 1000BASE-SX module", "xvbe", 0x10FB, "sfp_image = " + module.path() + "\n", false, 0x4000},
      {"integrated copper", "xvdo", 0x1528, "phy_addr = 1\nphy_id = 0x03A1B421\n", false, 0x7},
      {"first generation, an SR device", "xvam", 0x10C6, "", false, 0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board(c.personality, c.device, c.keys));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    if (c.empty_cage) b.Hw()->phy.sfp_type = 0xFFFE;
    uint32_t layer = 0xEEEEEEEE;
    ASSERT_EQ(AdlGetSupportedPhysicalLayer(b.handle, &layer), ADL_SUCCESS);
    EXPECT_EQ(layer, c.layer);
    EXPECT_EQ(AdlGetSupportedPhysicalLayer(b.handle, nullptr), ADL_INVALID_PARAMETER);
  }
}

}  // namespace
