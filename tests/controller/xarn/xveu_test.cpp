// The newest family on its simulated controller: DMA coalescing, and the EEPROM writes that go
// through the flash software interface when the controller asks for it.
#include <gtest/gtest.h>

#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_regs.h"
#include "controller/xarn/xarn_xveu.h"
#include "tests/controller/xarn/xvdo_board.h"

namespace {

using namespace xarn_test;

std::unique_ptr<XarnBoard> XveuBoard(const FlashFile &flash, uint32_t nvm_mode = 0, const std::string &keys = "") {
  return XvdoBoard(flash, "nvm_mode = " + std::to_string(nvm_mode) + "\n" + keys, 1, "xveu", 0x1563);
}

// The expected thresholds are each buffer's size in KB less a headroom that depends on the link
// speed. At 10 Gb/s the headroom is 81: 160 gives 79, 200 gives 119, and class 1's 81 gives 0.
TEST(XarnXveuTest, CoalescingAtTenGigabits) {
  FlashFile flash(Image());
  auto b = XveuBoard(flash);
  ASSERT_TRUE(b->ok()) << b->error();
  xarn_hw *hw = b->hw.get();
  EXPECT_EQ(hw->mac.type, xarn_mac_xveu);
  EXPECT_EQ(hw->mac.ops.reset_hw, &xarn_reset_hw_xvdo) << "the integrated-copper operations underneath";
  hw->mac.dmac = {0x400, false, XARN_LINK_SPEED_10GB_FULL, 0, 3};
  b->SetBar0(XARN_RXPBSIZE(0), 160u << 10);
  b->SetBar0(XARN_RXPBSIZE(1), 81u << 10);
  b->SetBar0(XARN_RXPBSIZE(2), 200u << 10);
  // The preset 0x1FF in class 3 must come back as 0, so classes at or past the class count are
  // cleared, not left alone.
  b->SetBar0(XARN_RXPBSIZE(3), 160u << 10);  // beyond the class count
  b->SetBar0(XARN_DMCTH(3), 0x1FF);
  // An all-ones PM_CONTROL is expected back as 0xFFF0000F. Only bits 4 to 19 change, so the other
  // bits are read and kept.
  b->SetBar0(XARN_PM_CONTROL, 0xFFFFFFFF);
  ASSERT_EQ(xarn_dmac_config(hw), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_DMACR), 0x90000020u);
  EXPECT_EQ(b->Bar0(XARN_DMCTH(0)), 79u);
  EXPECT_EQ(b->Bar0(XARN_DMCTH(1)), 0u) << "a buffer not above the headroom";
  EXPECT_EQ(b->Bar0(XARN_DMCTH(2)), 119u);
  EXPECT_EQ(b->Bar0(XARN_DMCTH(3)), 0u);
  EXPECT_EQ(b->Bar0(XARN_PM_CONTROL), 0xFFF0000Fu);

  // FCoE on class 2 at 1 Gb/s.
  hw->mac.dmac = {0x400, true, XARN_LINK_SPEED_1GB_FULL, 2, 1};
  ASSERT_EQ(xarn_dmac_config(hw), XARN_SUCCESS);
  // Only bit 18 (0x40000) differs from the 10 Gb/s value, and the FCoE case is what sets it.
  EXPECT_EQ(b->Bar0(XARN_DMACR), 0x90040020u);
  // At 1 Gb/s the headroom is 9 KB, so the 160 KB buffer of class 0 gives 151.
  EXPECT_EQ(b->Bar0(XARN_DMCTH(0)), 151u);

  // A class-count change keeps coalescing on.
  hw->mac.dmac.num_tcs = 3;
  ASSERT_EQ(xarn_dmac_update_tcs(hw), XARN_SUCCESS);
  // Class 2 is now within the count, so its 200 KB buffer gets 200 - 9 = 191 instead of the 0 it
  // had before.
  EXPECT_EQ(b->Bar0(XARN_DMCTH(2)), 191u);
  EXPECT_EQ(b->Bar0(XARN_DMACR) & XARN_DMACR_DMAC_EN, XARN_DMACR_DMAC_EN);
}

TEST(XarnXveuTest, AWatchdogOfZeroOnlySwitchesCoalescingOff) {
  FlashFile flash(Image());
  auto b = XveuBoard(flash);
  ASSERT_TRUE(b->ok()) << b->error();
  b->SetBar0(XARN_DMACR, 0x90000020);
  b->SetBar0(XARN_DMCTH(0), 0x55);
  b->hw->mac.dmac = {0, false, XARN_LINK_SPEED_10GB_FULL, 0, 8};
  // The access log is emptied here, so Writes() below holds only what xarn_dmac_config did.
  b->TakeAccesses();
  ASSERT_EQ(xarn_dmac_config(b->hw.get()), XARN_SUCCESS);
  EXPECT_EQ(b->Bar0(XARN_DMACR), 0x10000020u);
  // A single write to DMACR clears bit 31 and keeps the rest. DMCTH(0) keeps its 0x55 because no
  // threshold is written.
  EXPECT_EQ(b->Writes(), (std::vector<Access>{{true, XARN_DMACR, 0x10000020u}}));
}

TEST(XarnXveuTest, WritesGoThroughTheFlashInterfaceInModeZero) {
  struct Case {
    uint32_t nvm_mode;
    bool through_flash;
  } cases[] = {{0, true}, {1, false}};
  for (const Case &c : cases) {
    std::vector<uint16_t> image = Image();
    // These words sit outside the checksum, so writing them can't break the image's checksum in
    // either mode.
    for (uint16_t w = 0x700; w <= 0x702; ++w) image[w] = 0xFFFF;  // erased in the flash, outside the checksum
    FlashFile flash(image);
    auto b = XveuBoard(flash, c.nvm_mode);
    ASSERT_TRUE(b->ok()) << b->error();
    xarn_hw *hw = b->hw.get();
    ASSERT_EQ(xarn_init_eeprom_params(hw), XARN_SUCCESS);
    EXPECT_EQ(hw->eeprom.word_size, kWords);
    // Mode 0 installs the flash-interface write and checksum functions; mode 1 keeps the others,
    // and its writes never reach the bank.
    EXPECT_EQ(hw->eeprom.ops.write == &xarn_write_flsw_xveu, c.through_flash) << "mode " << c.nvm_mode;
    EXPECT_EQ(hw->eeprom.ops.update_checksum == &xarn_update_eeprom_checksum_xveu, c.through_flash);
    ASSERT_EQ(xarn_write_eeprom(hw, 0x700, 0x1234), XARN_SUCCESS) << "mode " << c.nvm_mode;
    // A nonzero Sync would mean the write kept hold of the EEPROM after it returned.
    EXPECT_EQ(Sync(*b), 0u) << "the EEPROM was given back";
    EXPECT_EQ(hw->eeprom.ops.write_buffer == &xarn_write_flsw_buffer_xveu, c.through_flash);
    uint16_t words[2] = {0x5678, 0x9ABC};
    ASSERT_EQ(xarn_write_eeprom_buffer(hw, 0x701, 2, words), XARN_SUCCESS) << "mode " << c.nvm_mode;
    EXPECT_EQ(Sync(*b), 0u);
    // The bank is read only after Save, so it shows what reached the flash file, not the
    // simulator's memory.
    b->board.Save();
    const std::vector<uint16_t> bank = flash.Bank(0);
    EXPECT_EQ(bank[0x700], c.through_flash ? 0x1234 : 0xFFFF) << "mode " << c.nvm_mode;
    EXPECT_EQ(bank[0x701], c.through_flash ? 0x5678 : 0xFFFF) << "mode " << c.nvm_mode;
    EXPECT_EQ(bank[0x702], c.through_flash ? 0x9ABC : 0xFFFF) << "mode " << c.nvm_mode;
    // One command for the single write and two for the two-word buffer.
    EXPECT_EQ(b->Counter("nic0.flsw.commands"), c.through_flash ? 3u : 0u) << "a command a word";
  }
}

TEST(XarnXveuTest, AFlashInterfaceThatRefusesFailsTheWrite) {
  std::vector<uint16_t> image = Image();
  image[0x700] = 0xFFFF;
  FlashFile flash(image);
  auto b = XveuBoard(flash, 0, "fault_flsw_reject = 1\n");
  ASSERT_TRUE(b->ok()) << b->error();
  (void)xarn_init_eeprom_params(b->hw.get());
  EXPECT_EQ(xarn_write_eeprom(b->hw.get(), 0x700, 0x1234), XARN_ERR_FLASH_WRITE);
  // The EEPROM is released even when the write fails, and the erased word stays 0xFFFF.
  EXPECT_EQ(Sync(*b), 0u);
  b->board.Save();
  EXPECT_EQ(flash.Bank(0)[0x700], 0xFFFF);
}

}  // namespace
