// The first-generation MAC: its older register layout behind the translation, the 64-word
// Microwire EEPROM without a grant, the receive addresses and their bound, and memory write and
// invalidate around the resets of revision 2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvci.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_os.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// Offsets in the first-generation layout, checked directly in BAR0.
constexpr uint32_t kOldReceiveAddresses = 0x0040;
constexpr uint32_t kOldMulticastTable = 0x0200;
// 0x0040 + 16 * 8 = 0x00C0, the offset that entry 16 would reach.
constexpr uint32_t kInterruptCause = 0x00C0;

// word15: the flow-control word the link set-up takes its mode from.
std::unique_ptr<GavraBoard> FirstGenBoard(const std::string &extra = "", uint16_t word15 = 0xFFFF) {
  std::vector<uint16_t> eeprom(64, 0xFFFF);
  eeprom[0x0F] = word15;
  // Words 0 to 2 hold the station address low byte first, so 0x1100, 0x3322 and 0x5544 give
  // 00:11:22:33:44:55.
  eeprom[0] = 0x1100;
  eeprom[1] = 0x3322;
  eeprom[2] = 0x5544;
  auto board = std::make_unique<GavraBoard>(
      gavra_test::NicBoard("first_gen", "eeprom_words = 64\neeprom_kind = microwire\n" + extra),
      eeprom);
  // The test module claims the board's default device ID; the record carries the family's.
  if (board->ok()) {
    // The device ID is set before the init functions run, so setup picks the first-generation
    // type.
    board->hw->device_id = 0x1000;
    EXPECT_EQ(gavra_setup_init_funcs(board->hw.get(), true), GAVRA_SUCCESS);
  }
  return board;
}

TEST(GavraGvciTest, SetUpReadsTheStationAddressFromTheEepromWithoutAGrant) {
  auto board = FirstGenBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(hw->mac.type, gavra_gvci);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_FIBER);
  EXPECT_EQ(hw->phy.type, gavra_phy_none);
  EXPECT_EQ(hw->nvm.word_size, 64u);
  // Drains the setup accesses, so only the EECD writes made by the address read are checked.
  board->TakeAccesses();
  ASSERT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(hw->mac.addr, expected, 6), 0);
  EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, expected, 6), 0);
  for (const gavra_test::Access &a : board->TakeAccesses()) {
    if (a.write && a.offset == GAVRA_EECD) {
      EXPECT_FALSE(a.value & 0x40u) << "no EEPROM request on this MAC";
    }
  }
}

TEST(GavraGvciTest, ReceiveAddressesLieAtTheOldOffsetsAndEndAtFifteen) {
  auto board = FirstGenBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  uint8_t address[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(gavra_rar_set_gvci(hw, address, 0), GAVRA_SUCCESS);
  // Bytes are packed low byte first: 00 11 22 33 gives 0x33221100. The high word takes 44 55, with
  // bit 31 set.
  EXPECT_EQ(board->Bar0(kOldReceiveAddresses), 0x33221100u);
  EXPECT_EQ(board->Bar0(kOldReceiveAddresses + 4), 0x80005544u);
  uint8_t zero[6] = {};
  // Marks entry 3, 3 * 8 = 24 bytes in, so the write of the zero address visibly clears it.
  board->SetBar0(kOldReceiveAddresses + 24, 0x12345678);
  EXPECT_EQ(gavra_rar_set_gvci(hw, zero, 3), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(kOldReceiveAddresses + 24), 0u);
  EXPECT_EQ(board->Bar0(kOldReceiveAddresses + 28), 0u) << "an all-zero address is an invalid entry";
  board->TakeAccesses();
  // Entry 16 would be the interrupt cause register on this layout.
  EXPECT_EQ(gavra_rar_set_gvci(hw, address, 16), GAVRA_ERR_PARAM);
  EXPECT_EQ(gavra_rar_set_gvci(hw, address, 15), GAVRA_ERR_PARAM);
  // Both rejected indices return before any register access.
  EXPECT_TRUE(board->TakeAccesses().empty());
  (void)kInterruptCause;
}

TEST(GavraGvciTest, InitHwZeroesTheOldMulticastTable) {
  auto board = FirstGenBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // All 128 words of the table are filled with ones, so any word that init misses shows up.
  for (uint32_t i = 0; i < 128; ++i) board->SetBar0(kOldMulticastTable + 4 * i, 0xFFFFFFFFu);
  gavra_init_hw(hw);
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(board->Bar0(kOldMulticastTable + 4 * i), 0u) << i;
}

TEST(GavraGvciTest, LedsOnPinZero) {
  auto board = FirstGenBoard();
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  const uint32_t pins = GAVRA_CTRL_SWDPIN0 | GAVRA_CTRL_SWDPIO0;
  EXPECT_EQ(gavra_led_on(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & pins, pins);
  EXPECT_EQ(gavra_led_off(hw), GAVRA_SUCCESS);
  // Turning the LED off clears the pin value but keeps SWDPIO0 set.
  EXPECT_EQ(board->Bar0(GAVRA_CTRL) & pins, GAVRA_CTRL_SWDPIO0);
}

// Reads config dword 1 of device 1:0.0 and keeps its low half, which is the PCI command register.
uint16_t Command() {
  uint32_t value = 0;
  AdlOsReadPciConfig32(adapter_test::At(1, 0, 0), 1, &value);
  return (uint16_t)value;
}

TEST(GavraGvciTest, Revision2ResetsWithMwiOffAndRestoresIt) {
  struct Case {
    const char *name;
    uint32_t revision;
    uint16_t saved;
    bool mwi_after;
    bool touched;
  } cases[] = {{"revision 2, saved on", 2, 0x0117, true, true},
               {"revision 2, saved off", 2, 0x0107, false, true},
               {"revision 1", 1, 0x0117, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = FirstGenBoard("revision_id = " + std::to_string(c.revision) + "\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(hw->revision_id, c.revision);
    // With this flag set, saved_pci_command decides whether MWI is on after a revision 2 reset.
    board->handle->InitFlags |= GAVRA_INIT_FLAG_PCI_COMMAND;
    hw->bus.saved_pci_command = c.saved;
    // 0x0117 has MWI (bit 4) set, so every case starts with it on. The saved 0x0107 differs only
    // in that bit.
    AdlOsWritePciConfig16(adapter_test::At(1, 0, 0), GAVRA_PCI_COMMAND_REGISTER, 0x0117);
    ASSERT_EQ(Command() & GAVRA_PCI_COMMAND_MWI, GAVRA_PCI_COMMAND_MWI) << "the command register keeps bit 4";
    uint64_t resets = board->Counter("nic0.mac.resets");
    EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
    EXPECT_EQ(board->Counter("nic0.mac.resets"), resets + 1);
    EXPECT_EQ((Command() & GAVRA_PCI_COMMAND_MWI) != 0, c.mwi_after);
    // Only a revision 2 reset logs the MWI message.
    EXPECT_EQ(board->Log().find("Disabling MWI on gvci rev 2\n") != std::string::npos, c.touched);
  }
}

TEST(GavraGvciTest, LinkSetUpDropsTransmitPauseAndProgramsThePauseFrame) {
  // The EEPROM's word 0x0F asks for full flow control (bits 12-13 set) or transmit pause only
  // (bit 13 alone), whatever the record asked.
  struct Case {
    const char *name;
    uint16_t word15;
    uint32_t current;
  } cases[] = {{"full becomes receive only", 0x3000, GAVRA_FC_RX_PAUSE},
               {"transmit only becomes none", 0x2000, GAVRA_FC_NONE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = FirstGenBoard("", c.word15);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // The record asks for full flow control, but link set-up takes the mode from word 0x0F and
    // drops transmit pause from it, in both the current and the requested mode.
    hw->fc.requested_mode = GAVRA_FC_FULL;
    hw->fc.pause_time = 0x0680;
    EXPECT_EQ(gavra_setup_link(hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw->fc.current_mode, c.current);
    EXPECT_EQ(hw->fc.requested_mode, c.current);
    // These four registers hold the same values in both cases, with pause_time 0x0680 landing in
    // 0x0170.
    EXPECT_EQ(board->Bar0(0x0028), 0x00C28001u);
    EXPECT_EQ(board->Bar0(0x002C), 0x0100u);
    EXPECT_EQ(board->Bar0(0x0030), 0x8808u);
    EXPECT_EQ(board->Bar0(0x0170), 0x0680u);
  }
}

}  // namespace
