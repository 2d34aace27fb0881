// The 10 GbE operation table: which slots each type, device and function gets, the register pair
// each init-flag path installs, the two slots written empty, a refill that changes only the
// register pair, the open slot that leads to the module's own open, and the device name that
// module slot 3 gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/adl_module.h"
#include "adapters/module3/xarn_i.h"
#include "platform/adl_device.h"
#include "src/device_helpers.h"
#include "src/strings/branding_names.h"
#include "tests/adapters/module3/xarn_module_board.h"

namespace {

using xarn_module_test::Board;
using xarn_module_test::ModuleBoard;

struct Slots {
  bool update_size_word, shared_flash_image, firmware_status, overheating, mailbox, time_stamps, bypass,
      phy_special_control, skip_reset;
};

TEST(XarnTableTest, SlotsPerTypeDeviceAndFunction) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint8_t function;
    Slots slots;
  };
  const Case cases[] = {
      {"xvbe", 0x10F8, 0, {true, false, false, false, true, true, false, true, false}},
      {"xvdo", 0x1528, 0, {false, true, true, true, true, true, false, false, false}},
      {"xveu", 0x1563, 0, {false, true, true, true, true, true, false, false, false}},
      {"xvbe", 0x155D, 0, {true, false, false, false, true, true, true, true, false}},
      {"xvbe", 0x155D, 1, {true, false, false, false, true, true, false, true, false}},
      {"xvbe", 0x10ED, 0, {false, true, true, true, true, true, false, false, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " function " + std::to_string(c.function));
    ModuleBoard b(Board(c.personality, c.device, "functions = 2\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0, c.function), ADL_SUCCESS);
    const AdlAdapterOperations &ops = b.handle->Operations;
    EXPECT_EQ(ops.UpdateEepromSizeWord != nullptr, c.slots.update_size_word);
    EXPECT_EQ(ops.VerifyEepromSizeWord != nullptr, c.slots.update_size_word);
    EXPECT_EQ(ops.WriteSharedFlashImage != nullptr, c.slots.shared_flash_image);
    EXPECT_EQ(ops.GetFirmwareStatus != nullptr, c.slots.firmware_status);
    EXPECT_EQ(ops.GetFirmwareVersion != nullptr, c.slots.firmware_status);
    EXPECT_EQ(ops.CheckOverheating != nullptr, c.slots.overheating);
    EXPECT_EQ(ops.SendMailboxMessage != nullptr, c.slots.mailbox);
    EXPECT_EQ(ops.GetSystemTime != nullptr, c.slots.time_stamps);
    EXPECT_EQ(ops.ClearBypassLog != nullptr, c.slots.bypass);
    EXPECT_EQ(ops.SetPhySpecialControl != nullptr, c.slots.phy_special_control);
    EXPECT_EQ(ops.ResetAdapter == _AdlXarnSkipResetAdapter, c.slots.skip_reset);
    EXPECT_EQ(ops.IsCsrAccessViaPciIoAllowed, nullptr) << "only the window path checks the window";
    EXPECT_EQ(ops.GetFlashName, nullptr);
    EXPECT_EQ(ops.FlashBufferOperation, nullptr);
    EXPECT_EQ(ops.GetModuleId(b.handle), 3u);
    // The offload switch is the module's own: nothing on, nothing to switch.
    EXPECT_EQ(ops.SetOffloadMode, _AdlXarnSetOffloadMode);
    EXPECT_EQ(ops.SetOffloadMode(b.handle, 0), ADL_SUCCESS);
  }
}

TEST(XarnTableTest, ARefillChangesOnlyTheRegisterPair) {
  ModuleBoard b(Board("xvdo", 0x1528, "eeprom_words = 512\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(ADL_INIT_REGISTERS_BY_WINDOW), ADL_SUCCESS);
  AdlAdapterOperations &ops = b.handle->Operations;
  const AdlAdapterOperations before = ops;
  uint32_t flags = ADL_INIT_REGISTERS_BY_IO_BAR;
  ASSERT_EQ(ops.SetupOperationTable(b.handle, &flags), ADL_SUCCESS);
  EXPECT_EQ(ops.ReadMacRegister32, _AdlXarnReadMacRegister32Io);
  EXPECT_EQ(ops.WriteMacRegister32, _AdlXarnWriteMacRegister32Io);
  EXPECT_EQ(ops.IsCsrAccessViaPciIoAllowed, _AdlXarnIsCsrAccessViaPciIoAllowed) << "an earlier fill's entry stays";
  AdlAdapterOperations after = ops;
  after.ReadMacRegister32 = before.ReadMacRegister32;
  after.WriteMacRegister32 = before.WriteMacRegister32;
  EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0) << "every other slot is written with the same value";
  EXPECT_EQ(ops.SetupOperationTable(b.handle, nullptr), ADL_INVALID_PARAMETER);
}

// The open slot leads to the module's own open: a missing device record or handle pointer is a bad
// argument, a handle the library never allocated an invalid handle.
TEST(XarnTableTest, TheOpenSlotIsTheModulesOpen) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ADL_DEVICE device{};
  device.DeviceId = 0x10F8;
  AdlAdapterHandle *none = nullptr;
  const AdlDeviceLocation where = b.handle->DeviceLocation;
  const std::string::size_type logged = b.Log().size();
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, nullptr, &none, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, &device, nullptr, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, &device, &none, 0), 0xC86A2001u);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(b.Log().find("Entering _AdlXarnInitializeAdapter\n", logged), std::string::npos);
}

// A 10 GbE controller's name comes from module slot 3's table, whose only row is the fallback.
TEST(XarnTableTest, TheDeviceNameComesFromModuleSlotThree) {
  ModuleBoard b(Board("xvbe", 0x10F8));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  char name[32] = {};
  uint32_t length = sizeof(name);
  ASSERT_EQ(AdlGetDeviceName(b.handle, name, &length), ADL_SUCCESS);
  EXPECT_STREQ(name, "Unknown Device");
  EXPECT_EQ(length, 14u);
  uint32_t slot = 99;
  ASSERT_TRUE(AdlFindModuleForDevice(&b.handle->DeviceLocation, &slot));
  EXPECT_EQ(slot, 3u);
  length = sizeof(name);
  EXPECT_EQ(AdlModuleGetDeviceName(b.handle->DeviceLocation, name, &length, 0), 0xC86A201Fu) << "not slot 0's device";
  char small[8];
  length = sizeof(small);
  EXPECT_EQ(AdlGetDeviceName(b.handle, small, &length), 0xC86A0002u);
  EXPECT_EQ(length, 14u) << "the length the name needs";
}

}  // namespace
