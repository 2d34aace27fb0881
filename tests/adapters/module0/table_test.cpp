// The gigabit operation table: which routine a handle's slots hold by library MAC type, what a
// register-access change refills, and the open slot that leads to the module's own open.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module0/gavra_flash.h"
#include "adapters/module0/gavra_i.h"
#include "src/adlflash/adlflash_generic.h"
#include "src/adlflash/adlflash_serial.h"
#include "src/device_helpers.h"
#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Status expected from the two calls below whose slots this module leaves unbuilt for type 31; it
// is compared by value because no named constant is used for it here.
constexpr AdlStatus kNotImplemented = 0xC86A0003u;

// One expected address per type-dependent slot, stored as const void * so function pointers of
// different signatures fit one row; nullptr means the slot must stay empty for that MAC type.
struct Slots {
  const void *erase_chip, *erase_sector, *read_flash, *write_image, *verify, *phy_reset_blocked, *blink_ex, *msi,
      *msix;
};

// Each case opens one simulated controller, confirms the MAC type the library derived from
// personality and device ID, then checks nine slots that vary by type and a set of slots every
// type shares.
TEST(GigabitTableTest, SlotsByMacType) {
  const void *none = nullptr;
  // Routines shared by several rows are cast once here, so each row and each EXPECT_EQ compares
  // plain const void * values.
  const void *spi_erase = (const void *)_AdlSpiEraseFlashChip, *sector = (const void *)_AdlGenericEraseFlashSector;
  const void *bar = (const void *)_AdlReadFlashBar32, *image = (const void *)AdlGenericWriteFlashImage;
  const void *verify = (const void *)_AdlGenericVerifyFlash, *blocked = (const void *)_AdlGavraIsPhyResetBlocked;
  const void *blink = (const void *)_AdlGavraBlinkAdapterLedsEx, *msi = (const void *)_AdlGenericGetMsiInfo;
  const void *msix = (const void *)_AdlGenericGetMsixInfo;
  // Only the type 64 and 65 rows use this erase routine.
  const void *by_register = (const void *)_AdlGavraEraseFlashByRegister;
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type;
    Slots slots;
  } cases[] = {
      {"pci", 0x1010, 8, {(const void *)_AdlGenericEraseFlash, (const void *)_AdlEraseFlashSectorUnsupported, bar,
                          image, verify, none, none, none, none}},
      {"pcie", 0x105E, 20, {spi_erase, sector, bar, image, verify, none, none, msi, none}},
      {"pcie", 0x108B, 30, {(const void *)_AdlGavraEraseMorwenFlash, sector, bar, image, verify, none, none, msi, none}},
      {"pcie", 0x10D3, 31, {(const void *)_AdlGavraEraseFlashAbove8K, sector, bar,
                            (const void *)_AdlGavraWriteFlashImageKeep8K, verify, blocked, none, msi, msix}},
      {"chipset_lan", 0x155A, 55, {(const void *)_AdlGavraEraseFlashChipset, (const void *)_AdlGavraEraseFlashSectorChipset,
                                   (const void *)_AdlGavraReadFlash32Chipset, image, verify, none, none, msi, none}},
      {"server", 0x150E, 64, {by_register, sector, bar, image, verify, blocked, none, msi, msix}},
      {"server", 0x1521, 65, {by_register, sector, bar, image, verify, blocked, blink, msi, msix}},
      {"server", 0x1F45, 67, {none, none, none, none, none, blocked, blink, msi, msix}},
      {"flashless", 0x1532, 69, {none, none, none, none, none, blocked, blink, msi, msix}},
  };
  // Each case builds its own board, so a table filled for one type cannot leak into the next.
  for (const Case &c : cases) {
    // The trace carries the MAC type because several rows share a personality, for example three
    // "server" rows.
    SCOPED_TRACE(c.type);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Checking the type first stops a case whose personality produced another type before nine
    // slot mismatches hide the cause.
    ASSERT_EQ(AdlGetMacType(b.handle), c.type);
    const AdlAdapterOperations &ops = b.handle->Operations;
    // Both sides are cast to const void *, because the row stores untyped pointers while the slots
    // have their own function types.
    EXPECT_EQ((const void *)ops.EraseEntireFlashImage, c.slots.erase_chip);
    EXPECT_EQ((const void *)ops.EraseFlashSector, c.slots.erase_sector);
    EXPECT_EQ((const void *)ops.ReadFlash32, c.slots.read_flash);
    EXPECT_EQ((const void *)ops.WriteFlashImage, c.slots.write_image);
    EXPECT_EQ((const void *)ops.VerifyFlash, c.slots.verify);
    EXPECT_EQ((const void *)ops.IsPhyResetBlocked, c.slots.phy_reset_blocked);
    EXPECT_EQ((const void *)ops.BlinkAdapterLedsEx, c.slots.blink_ex);
    EXPECT_EQ((const void *)ops.GetMsiInfo, c.slots.msi);
    EXPECT_EQ((const void *)ops.GetMsixInfo, c.slots.msix);
    // Every type: the life cycle and the register, PHY, link and media slots.
    EXPECT_EQ(ops.StartAdapter, AdlGavraStartAdapter);
    // These shared slots match the table's own types, so they are compared without casts.
    EXPECT_EQ(ops.GetMediaType, _AdlGavraGetMediaType);
    EXPECT_EQ(ops.SetInterrupts, _AdlGavraSetInterrupts);
    EXPECT_EQ(ops.ReadAdapterMacAddress, _AdlGavraReadAdapterMacAddress);
    EXPECT_EQ(ops.DecodePhyPageSelect, _AdlGavraDecodePhyPageSelect);
    // ReadMacRegister16 and GetFlashName stay empty on every type in the table.
    EXPECT_EQ(ops.ReadMacRegister16, nullptr);
    EXPECT_EQ(ops.GetFlashName, nullptr);
    // Only the flashless type 69 row loses GetFlashId; type 67 keeps it even though all five of
    // its flash slots are empty.
    EXPECT_EQ(ops.GetFlashId, c.type == 69 ? nullptr : _AdlGavraGetFlashId);
    EXPECT_EQ(ops.ResetAdapter, _AdlGavraResetAdapter);
  }
}

// One open handle switches register access method 2 to 1 and back to 2, showing that the flash
// accessor slots are refilled each time rather than set once at open.
TEST(GigabitTableTest, FlashMethodOwnRegistersTakesTheIoWindow) {
  ModuleBoard b(Board("pcie", 0x105E));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  // The baseline check makes the later I/O routine a real change rather than the value the slot
  // held from open.
  ASSERT_EQ(b.handle->Operations.ReadFlash8, _AdlReadFlashBar8);
  ASSERT_EQ(AdlSetRegisterAccessMethod(b.handle, 2, 1), ADL_SUCCESS);
  // Both the 8-bit read and the 32-bit write move to the I/O routines together.
  EXPECT_EQ(b.handle->Operations.ReadFlash8, _AdlGavraReadFlash8Io);
  EXPECT_EQ(b.handle->Operations.WriteFlash32, _AdlGavraWriteFlash32Io);
  ASSERT_EQ(AdlSetRegisterAccessMethod(b.handle, 2, 2), ADL_SUCCESS);
  EXPECT_EQ(b.handle->Operations.ReadFlash8, _AdlReadFlashBar8);
}

// Type 31 leaves the flash module size and statistics operation unbuilt, and its setup slot can be
// called again on an open handle to rebuild the table from new flags.
TEST(GigabitTableTest, SlotsOfUnbuiltOperationsAnswerNotImplemented) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  uint32_t words = 0;
  // Only the status is checked here; what is left in words is not.
  EXPECT_EQ(AdlGetFlashModuleSize(b.handle, 0, &words), kNotImplemented);
  EXPECT_EQ(AdlStatisticsOperation(b.handle), kNotImplemented);
  // A null flags pointer is refused before any slot changes.
  EXPECT_EQ(b.handle->Operations.SetupOperationTable(b.handle, nullptr), ADL_INVALID_PARAMETER);
  uint32_t flags = ADL_INIT_REGISTERS_BY_IO_BAR;
  // Rerunning setup with the I/O BAR flag moves the 32-bit MAC register read to its I/O routine.
  EXPECT_EQ(b.handle->Operations.SetupOperationTable(b.handle, &flags), ADL_SUCCESS);
  EXPECT_EQ(b.handle->Operations.ReadMacRegister32, _AdlGavraReadMacRegister32Io);
}

// The open slot leads to the module's own open: a missing device record or handle pointer is a bad
// argument, a handle the library never allocated an invalid handle.
TEST(GigabitTableTest, TheOpenSlotIsTheModulesOpen) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  ADL_DEVICE device{};
  device.DeviceId = 0x10D3;
  AdlAdapterHandle *none = nullptr;
  // The location of the adapter that is already open is reused, so each call names a real device.
  const AdlDeviceLocation where = b.handle->DeviceLocation;
  // Counts every occurrence of the entry line in the whole log, stepping one byte past each match;
  // the log already holds the entry from b.Open, so only the difference from a baseline counts.
  auto entries = [&] {
    const std::string log = b.Log();
    size_t count = 0;
    for (size_t at = log.find("Entering AdlGavraInitializeAdapter\n"); at != std::string::npos;
         at = log.find("Entering AdlGavraInitializeAdapter\n", at + 1))
      ++count;
    return count;
  };
  const size_t before = entries();
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, nullptr, &none, 0), ADL_INVALID_PARAMETER);
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, &device, nullptr, 0), ADL_INVALID_PARAMETER);
  // With a valid device record and handle pointer, the call still returns this status for these
  // arguments.
  EXPECT_EQ(b.handle->Operations.InitializeAdapter(where, &device, &none, 0), 0xC86A2001u);
  // The failed call leaves the output handle null.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(entries(), before + 3) << "each call entered the module's open";
}

}  // namespace
