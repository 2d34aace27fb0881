// The integrated-copper family on its simulated controller: the initialiser, the EEPROM kept in
// flash behind the word registers (parameters, the checksum over the image and its sections, a
// write committed to the flash by the checksum update, a checksum over words that cannot be read), the two-level semaphore, LED blinking.
#include <gtest/gtest.h>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xvdo.h"
#include "tests/controller/xarn/xarn_board.h"
#include "tests/controller/xarn/xvbe_board.h"
#include "tests/controller/xarn/xvdo_board.h"

namespace {

using namespace xarn_test;

// The rule mirrors Image(): words 0 through 0x3F, the checksum word included, plus the counted
// section's data words, whose count is the section's first word. The section behind pointer 4 is
// left out. For Image(), the loop adds 0x0100 + 0x0200 + 0x0300 = 0x0600, the same amount Image()
// adds before setting word 0x3F, so the total is exactly 0xBABA.
bool ChecksumValid(const std::vector<uint16_t> &w) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[i]);
  for (uint16_t i = 1; i <= w[kCountedSection]; ++i) sum = static_cast<uint16_t>(sum + w[kCountedSection + i]);
  return sum == 0xBABA;
}

// The family, media type and buffer sizes are checked first. Only then are the EEPROM parameters
// set up, and reads go through the shadow copy taken from the bank whose signature is valid.
TEST(XarnXvdoTest, InitialiserAndEepromParameters) {
  FlashFile flash(Image());
  auto b = XvdoBoard(flash);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(hw->mac.type, xarn_mac_xvdo);
  EXPECT_EQ(xarn_get_media_type(hw), XARN_MEDIA_TYPE_COPPER);
  EXPECT_EQ(hw->mac.rx_packet_buffer_size, 384u);
  EXPECT_EQ(hw->mac.rar_count, 128u);
  uint8_t byte = 0;
  EXPECT_EQ(xarn_read_analog_reg8(hw, 0x24, &byte), XARN_NOT_IMPLEMENTED) << "no analog registers";
  EXPECT_EQ(hw->phy.ops.reset, nullptr);
  ASSERT_EQ(xarn_init_eeprom_params(hw), XARN_SUCCESS);
  EXPECT_EQ(hw->eeprom.type, XARN_EEPROM_FLASH);
  EXPECT_EQ(hw->eeprom.word_size, kWords);
  EXPECT_EQ(hw->eeprom.semaphore_delay, 10u);
  EXPECT_TRUE(b->Logged("xarn_init_eeprom_params_xvdo: Eeprom params: type = 2, size = 2048\n"));
  uint16_t word = 0;
  // Image() puts 0x0200 at this offset, the second data word of the counted section.
  ASSERT_EQ(xarn_read_eeprom(hw, kCountedSection + 2, &word), XARN_SUCCESS);
  EXPECT_EQ(word, 0x0200) << "the shadow was loaded from the valid bank";
  // Sync masks out the register semaphore, so zero means the read left no software-held resource
  // bit behind.
  EXPECT_EQ(Sync(*b), 0u) << "the read gave the EEPROM back";
  uint16_t section[4] = {};
  ASSERT_EQ(xarn_read_eeprom_buffer(hw, kCountedSection, 4, section), XARN_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(section, section + 4), (std::vector<uint16_t>{3, 0x0100, 0x0200, 0x0300}));
  EXPECT_EQ(Sync(*b), 0u) << "the buffer read gave it back too";
}

// The integrated PHY's BASE-T abilities are the port's physical layers.
TEST(XarnXvdoTest, PhysicalLayersAreThePhysBaseTAbilities) {
  // The first case's abilities combine the other two cases' bits with 0x20, and its expected layer
  // 0x7 holds both of their layers and one more.
  struct Case {
    uint32_t abilities, layer;
  } cases[] = {{0x31, 0x7}, {0x10, 0x2}, {0x01, 0x1}};
  // One flash file serves every case: each board only reads bank 0 and never commits an update.
  FlashFile flash(Image());
  for (const Case &c : cases) {
    auto b = XvdoBoard(flash, "phy_addr = 5\nphy_id = 0x03A1B421\nphy_abilities = " + std::to_string(c.abilities) + "\n");
    ASSERT_TRUE(b->ok()) << b->error();
    EXPECT_EQ(xarn_get_supported_physical_layer(b->hw.get()), c.layer) << c.abilities;
  }
}

// The checksum call reports the sum it computed, whether or not that matches the stored word.
TEST(XarnXvdoTest, ChecksumCountsTheSectionsTheFamilyKeeps) {
  struct Case {
    const char *name;
    uint16_t skipped_word;  // a word of the section behind pointer 4
    uint16_t checksum_delta;
    int32_t status;
  } cases[] = {
      {"as laid down", 0x1111, 0, XARN_SUCCESS},
      {"the section behind pointer 4 changed", 0x7777, 0, XARN_SUCCESS},
      {"checksum word off by one", 0x1111, 1, XARN_ERR_EEPROM_CHECKSUM},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> image = Image();
    // Changing a word of the skipped section keeps the image valid, because the family's rule
    // never adds that section.
    image[kSkippedSection + 1] = c.skipped_word;
    // The expected value is taken before the delta is applied. In the off-by-one case the stored
    // word is expected + 1, yet the call still reports expected and fails with
    // XARN_ERR_EEPROM_CHECKSUM.
    const uint16_t expected = image[0x3F];
    image[0x3F] = static_cast<uint16_t>(image[0x3F] + c.checksum_delta);
    FlashFile flash(image);
    auto b = XvdoBoard(flash);
    ASSERT_TRUE(b->ok()) << b->error();
    (void)xarn_init_eeprom_params(b->hw.get());
    uint16_t checksum = 0;
    EXPECT_EQ(xarn_validate_eeprom_checksum(b->hw.get(), &checksum), c.status) << c.name;
    EXPECT_EQ(checksum, expected) << c.name;
    EXPECT_EQ(Sync(*b), 0u) << c.name;
  }
}

// A word write only changes the shadow. The checksum update writes the checksum and commits the
// whole shadow to the bank that was not valid, then invalidates the old one.
TEST(XarnXvdoTest, AWriteAndTheChecksumUpdateReachTheOtherBank) {
  FlashFile flash(Image());
  {
    auto b = XvdoBoard(flash, "", 1);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    (void)xarn_init_eeprom_params(hw);
    ASSERT_EQ(xarn_write_eeprom(hw, 0x30, 0x1234), XARN_SUCCESS);
    // Word 0x30 is zero in Image(), so a nonzero value here would mean the write reached the flash
    // early.
    EXPECT_EQ(flash.Bank(0)[0x30], 0u) << "a word write stays in the shadow";
    ASSERT_EQ(xarn_update_eeprom_checksum(hw), XARN_SUCCESS);
    // On revision 1, a single commit is counted.
    EXPECT_EQ(b->Counter("nic0.nvm.updates"), 1u);
    EXPECT_TRUE(b->Logged("xarn_update_flash_xvdo: Flash update complete\n"));
    EXPECT_EQ(Sync(*b), 0u);
    EXPECT_EQ(b->Bar0(XARN_EEC) & 0x02000000u, 0x02000000u) << "bank 1 is the valid one";
    // The board is saved before it goes out of scope, and the bank reads below look at the file
    // only after that.
    b->board.Save();
  }
  const std::vector<uint16_t> bank0 = flash.Bank(0), bank1 = flash.Bank(1);
  // Bits 7:6 of word 0 are the bank signature: 01b marks the valid bank, and the old bank's bits
  // are cleared.
  EXPECT_EQ(bank0[0] & 0xC0, 0x00) << "the old bank is invalid";
  EXPECT_EQ(bank1[0] & 0xC0, 0x40);
  EXPECT_EQ(bank1[0x30], 0x1234);
  // The committed bank must satisfy the same rule as Image(), including the new word 0x30 in the
  // recomputed checksum.
  EXPECT_TRUE(ChecksumValid(bank1));
}

// Revision 0 runs the update twice: the first commit makes bank 1 valid, and the second moves the
// image back to bank 0.
TEST(XarnXvdoTest, RevisionZeroUpdatesAgainWhenBankOneBecameValid) {
  FlashFile flash(Image());
  {
    auto b = XvdoBoard(flash, "", 0);
    ASSERT_TRUE(b->ok()) << b->error();
    (void)xarn_init_eeprom_params(b->hw.get());
    ASSERT_EQ(xarn_write_eeprom(b->hw.get(), 0x31, 0x4321), XARN_SUCCESS);
    ASSERT_EQ(xarn_update_eeprom_checksum(b->hw.get()), XARN_SUCCESS);
    // The two counted updates are the commit to bank 1 and the second commit back to bank 0.
    EXPECT_EQ(b->Counter("nic0.nvm.updates"), 2u);
    b->board.Save();
  }
  const std::vector<uint16_t> bank0 = flash.Bank(0);
  EXPECT_EQ(bank0[0] & 0xC0, 0x40) << "bank 0 is valid again";
  EXPECT_EQ(flash.Bank(1)[0] & 0xC0, 0x00);
  EXPECT_EQ(bank0[0x31], 0x4321);
  EXPECT_TRUE(ChecksumValid(bank0));
}

// The fault key keeps the update's done status from ever being set, so polling gives up and the
// checksum update returns XARN_ERR_EEPROM.
TEST(XarnXvdoTest, AnUpdateThatNeverEndsTimesOut) {
  FlashFile flash(Image());
  auto b = XvdoBoard(flash, "fault_flash_update_never_done = 1\n");
  ASSERT_TRUE(b->ok()) << b->error();
  (void)xarn_init_eeprom_params(b->hw.get());
  EXPECT_EQ(xarn_update_eeprom_checksum(b->hw.get()), XARN_ERR_EEPROM);
  EXPECT_TRUE(b->Logged("xarn_poll_flash_update_done_xvdo: Flash update status polling timed out"));
  // The semaphore release also runs on the failing path.
  EXPECT_EQ(Sync(*b), 0u) << "the EEPROM is given back after a failure too";
}

// Word reads that never finish: the checksum cannot be computed, so nothing is written and no
// flash update starts; the EEPROM is given back.
TEST(XarnXvdoTest, AChecksumOverWordsThatCannotBeReadIsNeverWritten) {
  FlashFile flash(Image());
  auto b = XvdoBoard(flash, "fault_eeprom_never_done = 1\n");
  ASSERT_TRUE(b->ok()) << b->error();
  (void)xarn_init_eeprom_params(b->hw.get());
  EXPECT_EQ(xarn_update_eeprom_checksum(b->hw.get()), XARN_ERR_EEPROM);
  EXPECT_TRUE(b->Logged("xarn_calc_eeprom_checksum_xvdo: EEPROM read failed\n"));
  EXPECT_EQ(b->Counter("nic0.nvm.updates"), 0u);
  EXPECT_EQ(Sync(*b), 0u);
  b->board.Save();
  // The whole bank is compared with a fresh Image(), checksum word included, so no partial write
  // reached the flash.
  EXPECT_EQ(flash.Bank(0), Image()) << "the valid bank is as it was";
}

// Two levels are involved: SMBI in SWSM guards SW_FW_SYNC, and the resource bits in SW_FW_SYNC
// mark what software holds.
TEST(XarnXvdoTest, TheSemaphoreIsTakenAndGivenBack) {
  FlashFile flash(Image());
  auto b = XvdoBoard(flash);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  ASSERT_EQ(xarn_acquire_swfw_semaphore(hw, XARN_GSSR_PHY0_SM), XARN_SUCCESS);
  // Only the PHY0 resource bit is held, and acquire has already let go of the register semaphore.
  EXPECT_EQ(Sync(*b), XARN_GSSR_PHY0_SM);
  EXPECT_EQ(b->Bar0(XARN_SWSM) & XARN_SWSM_SMBI, 0u) << "SMBI given back";
  // Release needs SMBI again, so it is handed back here; without that, this release would fail the
  // way the second half of the test shows.
  b->SetBar0(XARN_SWSM, 0);  // the test's read took it
  xarn_release_swfw_semaphore(hw, XARN_GSSR_PHY0_SM);
  EXPECT_EQ(Sync(*b), 0u);

  // Without SMBI the release changes nothing: the resource stays marked held.
  ASSERT_EQ(xarn_acquire_swfw_semaphore(hw, XARN_GSSR_EEP_SM), XARN_SUCCESS);
  (void)b->Bar0(XARN_SWSM);  // this read takes SMBI away from the driver
  xarn_release_swfw_semaphore(hw, XARN_GSSR_EEP_SM);
  // The EEPROM bit is still set because the release could not get SMBI and so never cleared it.
  EXPECT_EQ(Sync(*b) & XARN_GSSR_EEP_SM, XARN_GSSR_EEP_SM);
  EXPECT_TRUE(b->Logged("Software semaphore SMBI between device drivers not granted.\n"));
}

// The firmware-held mask covers PHY0 but not PHY1, as the two acquires below show.
TEST(XarnXvdoTest, AResourceTheFirmwareHoldsIsNeverTaken) {
  FlashFile flash(Image());
  auto b = XvdoBoard(flash, "fw_holds = 0x2\n");
  ASSERT_TRUE(b->ok()) << b->error();
  EXPECT_EQ(xarn_acquire_swfw_semaphore(b->hw.get(), XARN_GSSR_PHY0_SM), XARN_ERR_SWFW_SYNC);
  // Bits 4:0 are the software resource bits: a refused acquire leaves all of them clear.
  EXPECT_EQ(Sync(*b) & 0x1Fu, 0u) << "no software bit was written";
  EXPECT_EQ(xarn_acquire_swfw_semaphore(b->hw.get(), XARN_GSSR_PHY1_SM), XARN_SUCCESS) << "another resource is free";
}

// Each link state gets its own board, so the LED and link values of one case do not carry into the
// next.
TEST(XarnXvdoTest, BlinkingForcesTheLedOnlyWithoutLink) {
  for (bool link : {false, true}) {
    FlashFile flash(Image());
    auto b = XvdoBoard(flash);
    ASSERT_TRUE(b->ok()) << b->error();
    b->answers[XARN_LINKS] = link ? XARN_LINKS_UP : 0;
    // LEDCTL starts with LED 1's mode field set, so start and stop must rewrite that field rather
    // than only add bits.
    b->SetBar0(XARN_LEDCTL, 0x00000E00);
    ASSERT_EQ(xarn_blink_led_start(b->hw.get(), 1), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_LEDCTL), 0x00008000u) << "LED 1 blinks";
    // Register 0x04330 is written only when the link is down, and stop clears it in both cases.
    EXPECT_EQ(b->Bar0(0x04330), link ? 0u : 0x70001u);
    ASSERT_EQ(xarn_blink_led_stop(b->hw.get(), 1), XARN_SUCCESS);
    EXPECT_EQ(b->Bar0(XARN_LEDCTL), 0x00000400u) << "LED 1 back to link/activity";
    EXPECT_EQ(b->Bar0(0x04330), 0u);
  }
}

}  // namespace

namespace {

using namespace xarn_test;

// The board has two functions. Only function 0 may use the PHY's sensor, and only when the board
// reports one.
TEST(XarnXvdoThermalTest, ThePhysSensorServesTheFirstPortWhenPresent) {
  struct Case {
    const char *name;
    std::string keys;
    uint8_t function;
    int32_t status;
  } cases[] = {
      {"present", "thermal_present = 1\n", 0, XARN_SUCCESS},
      {"not present", "", 0, XARN_ERR_THERMAL_SENSOR_NOT_SUPPORTED},
      {"second port", "thermal_present = 1\n", 1, XARN_NOT_IMPLEMENTED},
  };
  for (const Case &c : cases) {
    XarnBoard b(NicBoard("xvdo", "functions = 2\nphy_addr = 0\nphy_id = 0x01540200\nphy_temp = 0x2D\n"
                                 "phy_temp_caution = 0x50\nphy_temp_max = 0x5A\n" +
                                     c.keys),
                0x1528, {}, c.function);
    ASSERT_TRUE(b.ok()) << b.error();
    xarn_hw *hw = b.hw.get();
    // The revision is set before the shared-code initialiser runs, the same order XvdoBoard uses.
    hw->revision_id = 1;
    ASSERT_EQ(xarn_init_shared_code(hw), XARN_SUCCESS);
    (void)xarn_reset_hw(hw);
    // A stale location is planted in record 2, so the success path can be checked for clearing
    // every record except the first.
    hw->mac.thermal_sensors[2].location = 7;
    EXPECT_EQ(xarn_init_thermal_sensor_thresh(hw), c.status) << c.name;
    EXPECT_EQ(xarn_get_thermal_sensor_data(hw), c.status) << c.name;
    // The failing cases only check the status codes; the records are not examined.
    if (c.status != XARN_SUCCESS) continue;
    EXPECT_EQ(hw->mac.thermal_sensors[0].location, 1);
    EXPECT_EQ(hw->mac.thermal_sensors[0].temperature, 0x2D);
    EXPECT_EQ(hw->mac.thermal_sensors[0].caution_threshold, 0x50);
    EXPECT_EQ(hw->mac.thermal_sensors[0].max_operating_threshold, 0x5A);
    EXPECT_EQ(hw->mac.thermal_sensors[2].location, 0) << "the other records were cleared";
  }
}

}  // namespace
