// A gigabit handle's life on the simulated controllers: start with and without the hardware
// initialisation, stop, reset, release, the driver-loaded indication, the hardware reset's
// EEPROM reload, and the small handle-level slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_i.h"
#include "src/adlregister_i.h"
#include "src/device_services.h"
#include "src/devicegen_i.h"
#include "src/forwarded_operations.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

// Status codes the module returns, compared as raw values. The names are the tests' own labels for
// the cases that produce them, and AdlResetPhy below answers kInvalidHandle even on a valid
// handle.
constexpr AdlStatus kInvalidHandle = 0xC86A2001u, kNotImplemented = 0xC86A0003u, kResetFailed = 0xC86A2005u;
constexpr AdlStatus kNotEnoughSpace = 0xC86A0002u, kEepromRead = 0xC86A2029u;
// Offsets into BAR 0 that the tests seed with SetBar0 or read back with Bar0. kPendingClear is
// written only by some types when interrupts are masked, as InterruptMasksByType lists.
constexpr uint32_t kTctl = 0x0400, kRctl = 0x0100, kCtrlExt = 0x0018, kManc = 0x5820, kSwsm = 0x5B50;
constexpr uint32_t kImc = 0x00D8, kIms = 0x00D0, kEimc = 0x1528, kPendingClear = 0x5B68;
constexpr uint32_t kRal0 = 0x5400, kRah0 = 0x5404, kFcttv = 0x0170;
// Open flags. With kPhyResetOnly the first start runs the hardware initialisation, as the first
// and the reset tests check. kFull on its own builds the rings and leaves HardwareInitialized at
// 0.
constexpr uint32_t kPhyResetOnly = 0x38000000u, kFull = 0x80000000u;

// Builds an EEPROM image of the given size that is zero except for the address in words 0 to 2 and
// the part number in words 8 and 9. Index 9 is written, so the size must be at least 10. Each word
// holds its lower address byte in the low half, so 0x1B00, 0x3C21 and 0x5E4D give the address 00
// 1B 21 3C 4D 5E.
std::vector<uint16_t> EepromWithAddress(size_t words) {
  std::vector<uint16_t> eeprom(words, 0);
  eeprom[0] = 0x1B00;
  eeprom[1] = 0x3C21;
  eeprom[2] = 0x5E4D;
  eeprom[8] = 0x1234;  // the board's part number, numeric form
  eeprom[9] = 0x5678;
  return eeprom;
}

// The first start runs the hardware initialisation: its MAC reset raises the counter and
// HardwareInitialized becomes 1. The second start finds the adapter started, logs that and
// succeeds with no further reset. The address is checked through the API and in the shared code's
// hardware record, and both must equal the EEPROM words.
TEST(GigabitLifeCycleTest, TwoStartsRunOneHardwareInitialisation) {
  ModuleBoard b(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\neeprom_words = 64\n"), EepromWithAddress(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kPhyResetOnly), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  // Read before the start, so the comparison counts only resets that the start itself causes.
  const uint64_t before = b.Counter("nic0.mac.resets");
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  const uint64_t after_first = b.Counter("nic0.mac.resets");
  EXPECT_GT(after_first, before) << "the hardware initialisation resets the device";
  EXPECT_EQ(h->HardwareInitialized, 1u);
  EXPECT_EQ(h->AdapterStopped, 0u);
  uint8_t address[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(h, address), ADL_SUCCESS);
  // Traced from EepromWithAddress: 0x1B00 gives 00 1B, 0x3C21 gives 21 3C, and 0x5E4D gives 4D 5E.
  const uint8_t expected[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
  EXPECT_EQ(std::memcmp(_AdlGavraHw(h)->mac.addr, expected, 6), 0);
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(b.Counter("nic0.mac.resets"), after_first);
  EXPECT_NE(b.Log().find("Adapter is already started, exiting AdlGavraStartAdapter\n"), std::string::npos);

  // The control registers are seeded with extra bits. The values expected after the stop differ by
  // 0x2 in the transmit control and by 0x801E in the receive control. So the stop clears exactly
  // those bits and keeps every other bit.
  b.SetBar0(kTctl, 0x0003F0FA);
  b.SetBar0(kRctl, 0x0400801E);
  ASSERT_EQ(AdlStopAdapter(h), ADL_SUCCESS);
  EXPECT_EQ(h->AdapterStopped, 1u);
  EXPECT_EQ(b.Bar0(kTctl), 0x0003F0F8u);
  EXPECT_EQ(b.Bar0(kRctl), 0x04000000u);
}

// The open passes kFull alone. The start still succeeds and clears AdapterStopped, but the MAC
// reset counter must not move.
TEST(GigabitLifeCycleTest, StartAskingForRingsBuildsThemWithoutTheHardwareSetUp) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kFull), ADL_SUCCESS);
  const uint64_t resets = b.Counter("nic0.mac.resets");
  EXPECT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(b.handle->AdapterStopped, 0u);
  EXPECT_EQ(b.handle->HardwareInitialized, 0u) << "0x80000000 alone asks for rings, not the hardware set-up";
  EXPECT_EQ(b.Counter("nic0.mac.resets"), resets);
  // 32 × 16 = 512 is the value the start must leave at BAR 0 offset 0x3808.
  EXPECT_EQ(b.Bar0(0x3808), 32u * 16) << "queue 0's transmit ring";
}

// The firmware sees a driver while the handle is open with rings, and none once it is released.
TEST(GigabitLifeCycleTest, DriverLoadedFollowsTheHandle) {
  // Each row names the register and bit that must be set while a driver is announced. The register
  // depends on the MAC type noted after each row. The chipset LAN row needs its own PHY line and
  // opens with 0x98000000 rather than 0xB8000000.
  struct Case {
    const char *personality;
    uint16_t device;
    const char *lines;
    uint32_t flags, offset, bit;
  } cases[] = {
      {"pcie", 0x105E, "", 0xB8000000u, kCtrlExt, 1u << 28},    // type 20
      {"pcie", 0x10D3, "", 0xB8000000u, kSwsm, 1u << 3},        // type 31
      {"pci", 0x1019, "", 0xB8000000u, kManc, 1u << 27},        // type 13
      {"server", 0x150E, "", 0xB8000000u, kCtrlExt, 1u << 28},  // type 64
      {"chipset_lan", 0x10BD, "phy_id = 0x01540050\n", 0x98000000u, kCtrlExt, 1u << 28},  // type 51
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.personality) + " " + std::to_string(c.device));
    ModuleBoard b(Board(c.personality, c.device, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    // Live pool blocks are sampled before the open. After the release the count must be back at
    // this value, so the open and release together leave no block allocated.
    const uint64_t live = b.SavedCounter("pool.live_blocks");
    ASSERT_EQ(b.Open(c.flags), ADL_SUCCESS);
    // The announcement is checked twice: in the register bit and in the simulator's saved
    // driver_loaded counter. Both must drop back to 0 on release.
    EXPECT_EQ(b.Bar0(c.offset) & c.bit, c.bit);
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 1u);
    ASSERT_EQ(AdlReleaseAdapter(b.handle), ADL_SUCCESS);
    EXPECT_EQ(b.Bar0(c.offset) & c.bit, 0u);
    EXPECT_EQ(b.SavedCounter("nic0.driver_loaded"), 0u);
    EXPECT_EQ(b.SavedCounter("pool.live_blocks"), live);
  }
  // Without rings no driver is announced.
  ModuleBoard plain(Board("pcie", 0x105E));
  ASSERT_TRUE(plain.ok()) << plain.error();
  // This is the same device as the first row, opened with kPhyResetOnly instead of the ring flags.
  ASSERT_EQ(plain.Open(kPhyResetOnly), ADL_SUCCESS);
  EXPECT_EQ(plain.SavedCounter("nic0.driver_loaded"), 0u);
}

// Only the type-60 row (server 0x10A7) expects no counted EEPROM reload; the other two expect
// exactly one. In every row RAL0 must still be refilled and the EECD update must be logged.
TEST(GigabitLifeCycleTest, HardwareResetReloadsTheEepromExceptOnType60) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint64_t reloads;
  } cases[] = {{"server", 0x10A7, 0}, {"server", 0x150E, 1}, {"pcie", 0x10D3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device, "eeprom_words = 64\n"), EepromWithAddress(64));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Cleared first, so the value read after the reset can only come from the reset's own load.
    // 0x3C211B00 packs the address bytes 00 1B 21 3C with the lowest byte first.
    b.SetBar0(kRal0, 0);
    EXPECT_EQ(_AdlGavraPerformHardwareReset(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(b.Counter("nic0.eeprom.reloads"), c.reloads);
    EXPECT_EQ(b.Bar0(kRal0), 0x3C211B00u) << "the device reset loads it in any case";
    EXPECT_NE(b.Log().find("Updating the EECD register for EEPROM type after the reset\n"), std::string::npos);
  }
}

// The chipset LAN's PHY reset waits for its configuration, which checks the NVM banks behind the
// chipset's flash controller. Opened without flash operations the controller's registers are not
// mapped: each of the hardware reset's PHY detections then ends at once without a bank, rather
// than after the flash controller's whole poll budget, and the start returns with the PHY
// unidentified. With its flash the same PHY (type 9) is found.
TEST(GigabitLifeCycleTest, ChipsetLanResetWithoutItsFlashRegistersEnds) {
  // The PHY identity plus the PCI location bus 0, device 0x19, which adapter_test::At(0, 0x19, 0)
  // names for AdlInitializeAdapter.
  constexpr char kAthPhy[] = "phy_id = 0x004DD040\nbus = 0\ndevice = 0x19\n";
  constexpr uint64_t kBoundNs = 100000000000ull;  // the 1000 detections, each far below one poll budget (10 s)
  {
    ModuleBoard b(Board("chipset_lan", 0x10EA, kAthPhy));
    ASSERT_TRUE(b.ok()) << b.error();
    // Opened with 0x98000000, without the flash operations. The second board in this test opens
    // with 0xF8000000 and finds the PHY.
    ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, 0x98000000u), ADL_SUCCESS);
    ASSERT_EQ(AdlGetMacType(b.handle), 53u);
    const uint64_t start = b.board.machine().clock().NowNs();
    ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
    // The bound is measured on the simulated clock, not on wall time, and covers the whole start.
    EXPECT_LT(b.board.machine().clock().NowNs() - start, kBoundNs);
    EXPECT_EQ(_AdlGavraHw(b.handle)->phy.type, 0u);
    const std::string log = b.Log();
    EXPECT_NE(log.find("gavra_flash_cycle_init_oxalan: ERROR: Flash registers not mapped\n"), std::string::npos);
    EXPECT_NE(log.find("gavra_get_cfg_done_oxalan: EEPROM not present\n"), std::string::npos);
    // Try #999 is logged, so the detection loop ran to its last attempt instead of giving up
    // early.
    EXPECT_NE(log.find("SXB Phy not detected, detect try #999\n"), std::string::npos);
  }
  ModuleBoard b(Board("chipset_lan", 0x10EA, kAthPhy));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(0, 0x19, 0), nullptr, &b.handle, 0xF8000000u), ADL_SUCCESS);
  ASSERT_EQ(AdlStartAdapter(b.handle), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraHw(b.handle)->phy.type, 9u);
}

TEST(GigabitLifeCycleTest, ResetStopsResetsAndStartsAgain) {
  // The PHY id line makes the copper port's PHY identifiable, so the reset has a PHY whose reset
  // counter can be checked.
  ModuleBoard b(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kPhyResetOnly), ADL_SUCCESS);
  AdlAdapterHandle *h = b.handle;
  ASSERT_EQ(AdlStartAdapter(h), ADL_SUCCESS);
  ASSERT_EQ(AdlGetPhyAddress(h), 1u);  // identifies the PHY, which the reset then resets too
  const uint64_t resets = b.Counter("nic0.mac.resets"), phy_resets = b.Counter("nic0.phy.resets");
  // Offloads are cleared and loopback is forced to 2, so the test can see the reset restore them:
  // offloads to 0x50 and loopback to 0.
  h->EnabledOffloads = 0;
  _AdlGavraInterface(h)->LoopbackMode = 2;
  ASSERT_EQ(AdlResetAdapter(h), ADL_SUCCESS);
  EXPECT_GT(b.Counter("nic0.mac.resets"), resets) << "the start initialised the hardware again";
  EXPECT_GT(b.Counter("nic0.phy.resets"), phy_resets);
  EXPECT_EQ(h->EnabledOffloads, 0x50u);
  EXPECT_EQ(_AdlGavraInterface(h)->LoopbackMode, 0u);
  EXPECT_EQ(h->HardwareInitialized, 1u);
  EXPECT_EQ(h->AdapterStopped, 0u);
}

TEST(GigabitLifeCycleTest, PhyResetAnswers) {
  // A fiber port has no PHY, so AdlResetPhy refuses it with the invalid-handle status even though
  // the handle is open.
  ModuleBoard none(Board("pcie", 0x105F, "media = fiber\n"));
  ASSERT_TRUE(none.ok()) << none.error();
  ASSERT_EQ(none.Open(0), ADL_SUCCESS);
  EXPECT_EQ(AdlResetPhy(none.handle), kInvalidHandle) << "no PHY to reset";

  ModuleBoard copper(Board("pcie", 0x10D3, "phy_id = 0x01410CB1\n"));
  ASSERT_TRUE(copper.ok()) << copper.error();
  ASSERT_EQ(copper.Open(kPhyResetOnly), ADL_SUCCESS);
  (void)_AdlGavraGetPhyAddress(copper.handle);
  // The address lookup just before identifies the PHY. The counter is sampled after it, so only
  // the reset's own PHY resets count.
  const uint64_t resets = copper.Counter("nic0.phy.resets");
  EXPECT_EQ(AdlResetPhy(copper.handle), ADL_SUCCESS);
  EXPECT_GT(copper.Counter("nic0.phy.resets"), resets);

  // The firmware holds the PHY's semaphore for good: the reset cannot take the PHY.
  ModuleBoard held(Board("server", 0x150E, "phy_id = 0x01410C00\nfw_holds = 0x2\n"));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held.Open(0xB8000000u), ADL_SUCCESS);
  // The id is set by hand so that AdlResetPhy goes on to take the semaphore. fw_holds keeps that
  // semaphore held, so the call must end in kResetFailed.
  _AdlGavraHw(held.handle)->phy.id = 0x01410C00;  // its identification could not take the PHY either
  EXPECT_EQ(AdlResetPhy(held.handle), kResetFailed);
}

// For each type, masking (0) writes IMC exactly once with the listed value. It writes EIMC and the
// pending-clear register only where the row lists values. Enabling (1) writes IMS once with all
// ones. The first-generation mask leaves out bit 0x8.
TEST(GigabitLifeCycleTest, InterruptMasksByType) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t imc;
    std::vector<uint32_t> eimc, pending;
  } cases[] = {
      {"first_gen", 0x1000, 0xFFFFFFF7u, {}, {}},
      {"pcie", 0x105E, 0xFFFFFFFFu, {}, {}},
      {"pcie", 0x10D3, 0xFFFFFFFFu, {}, {0x1Fu}},
      {"server", 0x10A7, 0xFFFFFFFFu, {0xFFFFFFFFu}, {0x3FFu}},
      {"server", 0x10C9, 0xFFFFFFFFu, {0xFFFFFFFFu}, {0x1FFFFFFu}},
      {"server", 0x150E, 0xFFFFFFFFu, {0xFFFFFFFFu}, {0x1FFFFFFu}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    // Recording starts here, so the open's own register writes are not compared.
    b.RecordWrites();
    ASSERT_EQ(AdlSetInterrupts(b.handle, 0), ADL_SUCCESS);
    EXPECT_EQ(b.WritesTo(kImc), std::vector<uint32_t>{c.imc});
    EXPECT_EQ(b.WritesTo(kEimc), c.eimc);
    EXPECT_EQ(b.WritesTo(kPendingClear), c.pending);
    // Cleared between calls so that each call's writes are checked on their own.
    b.writes.clear();
    ASSERT_EQ(AdlSetInterrupts(b.handle, 1), ADL_SUCCESS);
    EXPECT_EQ(b.WritesTo(kIms), std::vector<uint32_t>{0xFFFFFFFFu});
    b.writes.clear();
    ASSERT_EQ(AdlSetInterrupts(b.handle, 2), ADL_SUCCESS);
    EXPECT_TRUE(b.writes.empty()) << "other values write nothing";
  }
}

// The text comes from EEPROM words 8 and 9 (0x1234 and 0x5678). The bytes 12 34 56 print as
// "123456", and the last byte 0x78 prints as "078" after the dash.
TEST(GigabitLifeCycleTest, PartNumberText) {
  ModuleBoard b(Board("pcie", 0x10D3, "eeprom_words = 64\n"), EepromWithAddress(64));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0x20000000u), ADL_SUCCESS);
  char text[32] = {};
  uint32_t length = sizeof(text);
  ASSERT_EQ(AdlGetPbaString(b.handle, text, &length), ADL_SUCCESS);
  EXPECT_STREQ(text, "123456-078");
  char small[5] = {};
  length = sizeof(small);
  // A 5-byte buffer is refused. The length is updated to 11 (the 10 characters plus the
  // terminator), the size a caller needs to retry.
  EXPECT_EQ(AdlGetPbaString(b.handle, small, &length), kNotEnoughSpace);
  EXPECT_EQ(length, 11u);
  // The internal entry refuses a null length pointer even when a text buffer is given.
  EXPECT_EQ(_AdlGavraGetPbaString(b.handle, text, nullptr), ADL_INVALID_PARAMETER);

  // fault_eeprom_never_done keeps the EEPROM read from completing, so the call ends in kEepromRead
  // and returns no text.
  ModuleBoard stuck(Board("pcie", 0x10D3, "eeprom_words = 64\nfault_eeprom_never_done = 1\n"), EepromWithAddress(64));
  ASSERT_TRUE(stuck.ok()) << stuck.error();
  ASSERT_EQ(stuck.Open(0x20000000u), ADL_SUCCESS);
  length = sizeof(text);
  EXPECT_EQ(AdlGetPbaString(stuck.handle, text, &length), kEepromRead);

  // Type 69 has no flash, so its text is "N/A". A 2-byte buffer is refused with the length set to
  // 4: the three characters plus the terminator.
  ModuleBoard flashless(Board("flashless", 0x1532));
  ASSERT_TRUE(flashless.ok()) << flashless.error();
  ASSERT_EQ(flashless.Open(0), ADL_SUCCESS);
  ASSERT_EQ(AdlGetMacType(flashless.handle), 69u);
  length = sizeof(text);
  ASSERT_EQ(AdlGetPbaString(flashless.handle, text, &length), ADL_SUCCESS);
  EXPECT_STREQ(text, "N/A");
  length = 2;
  EXPECT_EQ(AdlGetPbaString(flashless.handle, small, &length), kNotEnoughSpace);
  EXPECT_EQ(length, 4u);
}

TEST(GigabitLifeCycleTest, LinkSettingsPauseTimeAndAddress) {
  ModuleBoard fiber(Board("pcie", 0x105F, "media = fiber\n"));
  ASSERT_TRUE(fiber.ok()) << fiber.error();
  ASSERT_EQ(fiber.Open(0), ADL_SUCCESS);
  AdlLinkSettings settings = {};
  ASSERT_EQ(AdlGetLinkSettings(fiber.handle, &settings), ADL_SUCCESS);
  // The record passed in was zeroed, so the 28 here is written by the module.
  EXPECT_EQ(settings.Size, 28u);
  EXPECT_EQ(settings.AutoNegEnabled, 1u);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x20u) << "a fiber port supports 1000 full only";
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0x20u);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(_AdlGavraGetLinkSettings(nullptr, nullptr), ADL_INVALID_PARAMETER) << "the buffer is checked first";
  EXPECT_EQ(_AdlGavraGetLinkSettings(nullptr, &settings), kInvalidHandle);

  // 0x12680 is kept as 0x2680: only the low 16 bits are stored.
  ASSERT_EQ(AdlSetFlowControlPauseTime(fiber.handle, 0x12680), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraHw(fiber.handle)->fc.pause_time, 0x2680) << "kept for the flow-control set-up";
  // The get reads the register rather than the stored value, so it returns the seeded 0x0680 and
  // not 0x2680.
  fiber.SetBar0(kFcttv, 0x0680);
  uint32_t pause = 0;
  ASSERT_EQ(AdlGetFlowControlPauseTime(fiber.handle, &pause), ADL_SUCCESS);
  EXPECT_EQ(pause, 0x0680u);

  // RAL0 0x44332211 gives bytes 11 22 33 44, lowest first, and RAH0 0x80006655 gives 55 66. The
  // top bit of RAH0 is not part of the address. The read also fills the permanent address in the
  // hardware record.
  fiber.SetBar0(kRal0, 0x44332211);
  fiber.SetBar0(kRah0, 0x80006655);
  uint8_t address[6] = {};
  ASSERT_EQ(AdlReadAdapterMacAddress(fiber.handle, address), ADL_SUCCESS);
  const uint8_t expected[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
  EXPECT_EQ(std::memcmp(_AdlGavraHw(fiber.handle)->mac.permanent_addr, expected, 6), 0);
  EXPECT_EQ(_AdlGavraReadAdapterMacAddress(fiber.handle, nullptr), ADL_INVALID_PARAMETER);
}

// The MANC bit 1 << 18 counts as a block only while InitFlags has bit 0x10. Clearing MANC again
// ends the block even with the flag set.
TEST(GigabitLifeCycleTest, PhyResetBlockIsCheckedOnlyWhenAsked) {
  ModuleBoard b(Board("pcie", 0x10D3));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(0), ADL_SUCCESS);
  b.SetBar0(kManc, 1u << 18);
  EXPECT_FALSE(AdlIsPhyResetBlocked(b.handle)) << "without InitFlags bit 0x10";
  b.handle->InitFlags |= 0x10;
  EXPECT_TRUE(AdlIsPhyResetBlocked(b.handle));
  b.SetBar0(kManc, 0);
  EXPECT_FALSE(AdlIsPhyResetBlocked(b.handle));
}

// Each row seeds registers, runs the family set-up once, then compares only the registers listed
// after. In the second row TCTL is seeded but not compared. In the first row 0x3840 goes from all
// ones to 0x87FFFFFF, so bits 0x78000000 are cleared.
TEST(GigabitLifeCycleTest, FamilyTransmitBits) {
  struct Case {
    const char *personality;
    uint16_t device;
    std::vector<std::pair<uint32_t, uint32_t>> before, after;
  } cases[] = {
      {"pcie", 0x10D3,
       {{0x3828, 0}, {0x3840, 0xFFFFFFFF}, {kCtrlExt, 0x00800000}, {0x0000, 0x20000000}},
       {{0x3828, 0x00400000}, {0x3840, 0x87FFFFFF}, {kCtrlExt, 0x00400000}, {0x0000, 0}}},
      {"pcie", 0x105E,
       {{0x3828, 0}, {0x3840, 0}, {0x3928, 0}, {0x3940, 0}, {kTctl, 0x10000000}},
       {{0x3828, 0x00400000}, {0x3840, 0x03A00000}, {0x3928, 0x00400000}, {0x3940, 0x07000000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(0), ADL_SUCCESS);
    for (auto [offset, value] : c.before) b.SetBar0(offset, value);
    _AdlGavraSetFamilyTransmitBits(b.handle);
    for (auto [offset, value] : c.after) EXPECT_EQ(b.Bar0(offset), value) << std::hex << offset;
  }
}

}  // namespace
