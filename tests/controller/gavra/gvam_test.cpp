// The PCI/PCI-X family: set-up of a copper port on its Microwire EEPROM and m88 PHY, the reset
// doors, the station address of each function, the PCI-X read-size clamp and the SerDes
// settings of the later parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvam.h"
#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_os.h"
#include "sim/nic/gigabit/gigabit_phy.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

// The board's PHY answers with this ID, while set-up is expected to store GAVRA_M88_PHY_ID in
// phy.id rather than this value.
constexpr uint32_t kM88WithRevision = 0x01410C22;

// The test module claims the board's default device ID; the record carries the family's.
std::string PciBoard(const std::string &extra = "") {
  // 160 bytes hold the fixed text and the eight hex digits. The extra lines are appended to the
  // returned string, not to this buffer.
  char lines[160];
  std::snprintf(lines, sizeof lines, "eeprom_words = 64\neeprom_kind = microwire\nphy_id = 0x%08X\n",
                kM88WithRevision);
  return gavra_test::NicBoard("pci", lines + extra);
}

// Station address 00 11 22 33 44 55, amplitude 5 in word 6, the PHY mode in word 7.
std::vector<uint16_t> Eeprom(uint16_t word7 = 0xFFFF) {
  // Unset words read as erased 0xFFFF. Each address word is little-endian: 0x1100 gives bytes 00
  // 11, 0x3322 gives 22 33 and 0x5544 gives 44 55.
  std::vector<uint16_t> words(64, 0xFFFF);
  words[0] = 0x1100;
  words[1] = 0x3322;
  words[2] = 0x5544;
  words[6] = 0x0005;
  words[7] = word7;
  return words;
}

// True if any memory-path write to `offset` carried the device-reset bit, which tells the two
// reset doors apart from the other paths.
bool WroteResetToMemory(const std::vector<gavra_test::Access> &accesses, uint32_t offset) {
  for (const gavra_test::Access &a : accesses)
    if (a.write && a.offset == offset && (a.value & GAVRA_CTRL_DEVICE_RESET)) return true;
  return false;
}

// The frames the management bus of port 0 of nic0 has carried so far; callers compare counts from
// before and after a call.
std::vector<sim::MdioFrame> Frames(GavraBoard &board) {
  std::vector<sim::MdioFrame> frames;
  sim::GigabitPhyFrames(board.board.machine(), 0, 0, &frames);
  return frames;
}

TEST(GavraGvamTest, Type4SetsUpFromItsEepromAndPhyAndResetsThroughTheIoPair) {
  GavraBoard board(PciBoard(), Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  // The device ID must be set before set-up, which picks the MAC type, and through it the NVM and
  // PHY handling, from it.
  board.hw->device_id = 0x100E;
  gavra_hw *hw = board.hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.type, gavra_gvam);
  EXPECT_EQ(hw->nvm.type, 3u);
  EXPECT_EQ(hw->nvm.word_size, 64u);
  // 64 words need 6 address bits, since 2^6 = 64.
  EXPECT_EQ(hw->nvm.address_bits, 6u);
  EXPECT_EQ(hw->phy.type, gavra_phy_m88);
  EXPECT_EQ(hw->phy.id, GAVRA_M88_PHY_ID);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_COPPER);
  EXPECT_EQ(hw->mac.ops.setup_media_link, gavra_setup_copper_link_gvam);

  board.TakeAccesses();
  uint64_t resets = board.Counter("nic0.mac.resets");
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board.Counter("nic0.mac.resets"), resets + 1);
  std::vector<gavra_test::Access> accesses = board.TakeAccesses();
  // The reset counter rose, yet neither memory door saw a write with the reset bit. The reset
  // therefore reached the MAC another way.
  EXPECT_FALSE(WroteResetToMemory(accesses, GAVRA_CTRL));
  EXPECT_FALSE(WroteResetToMemory(accesses, GAVRA_DEVICE_CONTROL_ALIAS));

  ASSERT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS);
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(hw->mac.addr, expected, 6), 0);
  EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, expected, 6), 0);
}

TEST(GavraGvamTest, TheSecondFunctionTurnsTheAddressesLowestBit) {
  // The handle is opened on function 1 of a two-function controller, and gavra_get_bus_info must
  // report that function.
  GavraBoard board(PciBoard("functions = 2\n"), Eeprom(), 1);
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x100E;
  gavra_hw *hw = board.hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_get_bus_info(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->bus.func, 1u);
  ASSERT_EQ(gavra_read_mac_addr(hw), GAVRA_SUCCESS);
  // The second function flips the lowest bit of the last byte: 0x55 ^ 1 = 0x54.
  const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x54};
  EXPECT_EQ(std::memcmp(hw->mac.addr, expected, 6), 0);
}

TEST(GavraGvamTest, AStationAddressThatCannotBeReadIsReported) {
  // The EEPROM never grants access. Set-up still succeeds, and only reading the station address
  // fails with GAVRA_ERR_NVM.
  GavraBoard board(PciBoard("fault_eeprom_grant_never = 1\n"), Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x100E;
  gavra_hw *hw = board.hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(gavra_read_mac_addr(hw), GAVRA_ERR_NVM);
  EXPECT_NE(board.Log().find("gavra_read_mac_addr_gvam: NVM Read Error\n"), std::string::npos);
}

TEST(GavraGvamTest, ANonM88PhyIsRefused) {
  // This PHY ID replaces the m88 one, so set-up stops in the PHY parameters with GAVRA_ERR_PHY.
  GavraBoard board(gavra_test::NicBoard("pci", "eeprom_words = 64\neeprom_kind = microwire\n"
                                               "phy_id = 0x01410C50\n"),
                   Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x100E;
  EXPECT_EQ(gavra_setup_init_funcs(board.hw.get(), true), GAVRA_ERR_PHY);
  EXPECT_NE(board.Log().find("gavra_init_phy_params: PHY Initialization Error\n"), std::string::npos);
}

TEST(GavraGvamTest, InitHwZeroesTheMulticastTableAndClampsAFourKilobyteReadSize) {
  // A PCI-X 133 bus, with the part's designed read size given as 3.
  GavraBoard board(PciBoard("pci_bus = pcix133\npcix_designed = 3\n"), Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x100E;
  gavra_hw *hw = board.hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  ASSERT_EQ(gavra_get_bus_info(hw), GAVRA_SUCCESS);
  EXPECT_EQ(hw->bus.type, GAVRA_BUS_TYPE_PCIX);
  EXPECT_EQ(hw->bus.speed, GAVRA_BUS_SPEED_133);
  AdlDeviceLocation at = adapter_test::At(1, 0, 0);
  // The firmware left the largest read size (3, 4 KB); the part is designed for 4 KB but only
  // 2 KB reads work.
  ASSERT_EQ(AdlOsWritePciConfig16(at, GAVRA_PCIX_COMMAND_REGISTER, 3u << GAVRA_PCIX_COMMAND_MMRBC_SHIFT), 0u);
  // The multicast table is filled with a pattern first, so zeros afterwards show that
  // gavra_init_hw cleared every one of its 128 entries.
  for (uint32_t i = 0; i < 128; ++i) board.SetBar0(GAVRA_MTA + 4 * i, 0xA5A5A5A5u);
  gavra_init_hw(hw);
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(board.Bar0(GAVRA_MTA + 4 * i), 0u) << i;
  uint16_t command = 0;
  gavra_read_pci_cfg(hw, GAVRA_PCIX_COMMAND_REGISTER, &command);
  // The read size left as 3 must come back clamped to 2.
  EXPECT_EQ(command & GAVRA_PCIX_COMMAND_MMRBC_MASK, 2u << GAVRA_PCIX_COMMAND_MMRBC_SHIFT);
  // Under this mask, init_hw must also have programmed TXDCTL to exactly GAVRA_TXDCTL_SET.
  EXPECT_EQ(board.Bar0(GAVRA_TXDCTL) & 0x013F0000u, GAVRA_TXDCTL_SET);
}

TEST(GavraGvamTest, Type6SerdesWritesTheAmplitudeAndResetsThroughTheSecondDoor) {
  GavraBoard board(PciBoard(), Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x1028;
  gavra_hw *hw = board.hw.get();
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(hw->mac.type, gavra_gvfa_b);
  EXPECT_EQ(hw->phy.media_type, GAVRA_MEDIA_INTERNAL_SERDES);

  // Frames are counted before the call, so only those the SerDes set-up sends are checked.
  size_t before = Frames(board).size();
  gavra_setup_fiber_serdes_link_gvam(hw);
  std::vector<sim::MdioFrame> frames = Frames(board);
  ASSERT_GT(frames.size(), before);
  // The first frame writes register 26 with 5, the amplitude from EEPROM word 6.
  const sim::MdioFrame &amplitude = frames[before];
  EXPECT_TRUE(amplitude.write);
  EXPECT_EQ(amplitude.reg, 26u);
  EXPECT_EQ(amplitude.data, 5u);
  // Then the VCO speed: page 5 loses bit 8 of register 30, page 4 gains bit 11, and the page
  // select goes back to what it held.
  std::string vco;
  for (size_t i = before + 1; i < frames.size(); ++i) {
    char text[32];
    std::snprintf(text, sizeof text, frames[i].write ? "w%u=0x%X " : "r%u ", frames[i].reg, frames[i].data);
    vco += text;
  }
  // The trace runs r29 (+1), w29=0x5 (+2), r30 (+3), w30 (+4), w29=0x4 (+5), r30 (+6), w30 (+7),
  // w29 (+8). Hence the fixed indexes below.
  EXPECT_EQ(vco.rfind("r29 w29=0x5 r30 w30=", 0), 0u) << vco;
  EXPECT_NE(vco.find("w29=0x4 r30 w30="), std::string::npos) << vco;
  ASSERT_GE(frames.size(), before + 9);
  EXPECT_FALSE(frames[before + 4].data & 0x0100);
  EXPECT_TRUE(frames[before + 7].data & 0x0800);
  EXPECT_EQ(frames[before + 8].reg, 29u);
  // A read frame carries the value read, so the last write to 29 must equal what +1 read: the page
  // select is put back.
  EXPECT_EQ(frames[before + 8].data, frames[before + 1].data);

  board.TakeAccesses();
  uint64_t resets = board.Counter("nic0.mac.resets");
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board.Counter("nic0.mac.resets"), resets + 1);
  // The type 6 part resets through the alias door rather than the I/O pair used by type 4.
  EXPECT_TRUE(WroteResetToMemory(board.TakeAccesses(), GAVRA_DEVICE_CONTROL_ALIAS));
}

TEST(GavraGvamTest, Type6PhyModeFollowsEepromWordSeven) {
  struct Case {
    const char *name;
    uint16_t word7;
    bool written;
  } cases[] = {{"bit 15 clear", 0x7FFF, false}, {"not set", 0xFFFF, false}, {"bit 15 set", 0x8000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard board(PciBoard(), Eeprom(c.word7));
    ASSERT_TRUE(board.ok()) << board.error();
    board.hw->device_id = 0x1026;
    gavra_hw *hw = board.hw.get();
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
    // Preset to true, so the check below shows the mode write clears it and the other cases leave
    // it set.
    hw->phy.reset_disable = true;
    size_t before = Frames(board).size();
    EXPECT_EQ(gavra_set_phy_mode_gvam(hw), GAVRA_SUCCESS);
    std::vector<sim::MdioFrame> frames = Frames(board);
    EXPECT_EQ(frames.size() - before, c.written ? 2u : 0u);
    if (c.written) {
      EXPECT_EQ(frames[before].reg, 29u);
      // The mode write is register 29 = 0x000B, then register 30 = 0x8104.
      EXPECT_EQ(frames[before].data, 0x000Bu);
      EXPECT_EQ(frames[before + 1].reg, 30u);
      EXPECT_EQ(frames[before + 1].data, 0x8104u);
    }
    EXPECT_EQ(hw->phy.reset_disable, !c.written);
  }
}

TEST(GavraGvamTest, EepromSizeFollowsEecdUnlessOverridden) {
  struct Case {
    const char *name;
    uint32_t words;
    uint32_t kind_override;
    uint16_t word_size, address_bits;
  } cases[] = {{"small part", 64, 0, 64, 6},
               {"large part", 256, 0, 256, 8},
               {"large part forced small", 256, 3, 64, 6},
               {"small part forced large", 64, 4, 256, 8}};
  // With no override the size follows the board's EEPROM. Override 3 forces 64 words and 6 address
  // bits, and 4 forces 256 words and 8 bits.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GavraBoard board(gavra_test::NicBoard("pci", "eeprom_kind = microwire\neeprom_words = " +
                                                     std::to_string(c.words) + "\n"));
    ASSERT_TRUE(board.ok()) << board.error();
    board.hw->device_id = 0x100E;
    gavra_hw *hw = board.hw.get();
    ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
    // The override is set after set-up, and the NVM parameters are read again so that it takes
    // effect.
    hw->nvm.kind_override = c.kind_override;
    ASSERT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw->nvm.word_size, c.word_size);
    EXPECT_EQ(hw->nvm.address_bits, c.address_bits);
  }
}

TEST(GavraGvamTest, MediaByDeviceId) {
  struct Case {
    uint16_t device_id;
    uint32_t media;
  } cases[] = {{0x1011, GAVRA_MEDIA_FIBER}, {0x1012, GAVRA_MEDIA_FIBER},           {0x1027, GAVRA_MEDIA_FIBER},
               {0x107A, GAVRA_MEDIA_FIBER}, {0x109B, GAVRA_MEDIA_FIBER},           {0x1028, GAVRA_MEDIA_INTERNAL_SERDES},
               {0x107B, GAVRA_MEDIA_INTERNAL_SERDES}, {0x1079, GAVRA_MEDIA_COPPER}, {0x1010, GAVRA_MEDIA_COPPER}};
  for (const Case &c : cases) {
    // A zeroed record with no board behind it: the MAC type plus gavra_init_mac_params_gvam alone
    // decide the media type.
    gavra_hw hw{};
    hw.device_id = c.device_id;
    ASSERT_EQ(gavra_set_mac_type(&hw), GAVRA_SUCCESS);
    gavra_init_mac_params_gvam(&hw);
    EXPECT_EQ(hw.phy.media_type, c.media) << std::hex << c.device_id;
  }
}

}  // namespace

namespace {

// The copper PHY powers down unless the manageability controller uses it (control bit 0).
TEST(GavraGvamLinkTest, PowerDownLeavesThePhyToTheManageability) {
  // The MANC value 0 or 1 goes to BAR 0 just before power-down, each time on a fresh board.
  for (uint32_t manc : {0u, 1u}) {
    GavraBoard board(PciBoard(), Eeprom());
    ASSERT_TRUE(board.ok()) << board.error();
    gavra_hw *hw = board.hw.get();
    hw->device_id = 0x100E;
    ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.ops.power_down, gavra_power_down_phy_copper_gvam);
    board.SetBar0(GAVRA_MANC, manc);
    size_t frames = Frames(board).size();
    gavra_power_down_phy(hw);
    // PHY frames appear only when MANC bit 0 is clear, so with 1 the PHY is left untouched.
    EXPECT_EQ(Frames(board).size() != frames, manc == 0) << manc;
    uint16_t control = 0;
    ASSERT_EQ(gavra_read_phy_reg(hw, 0, &control), GAVRA_SUCCESS);
    // Bit 11 of PHY register 0 is set after power-down only in the MANC 0 case.
    EXPECT_EQ((control & 0x0800) != 0, manc == 0) << manc;
  }
}

TEST(GavraGvamLinkTest, InitHwLinksWithTheBoardsPartner) {
  GavraBoard board(PciBoard("link_partner = 0x0F\n"), Eeprom());
  ASSERT_TRUE(board.ok()) << board.error();
  gavra_hw *hw = board.hw.get();
  hw->device_id = 0x100E;
  ASSERT_EQ(gavra_setup_init_funcs(hw, true), GAVRA_SUCCESS);
  hw->mac.autoneg = true;
  // The local advertisement is wider than the partner's 0x0F, so the link settles on what both
  // sides offer.
  hw->phy.autoneg_advertised = 0x2F;
  hw->phy.wait_for_autoneg = true;
  hw->fc.requested_mode = GAVRA_FC_DEFAULT;
  EXPECT_EQ(gavra_init_hw(hw), GAVRA_SUCCESS);
  hw->mac.link_check_pending = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  uint16_t speed = 0, duplex = 0;
  EXPECT_EQ(gavra_get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS);
  EXPECT_EQ(speed, 100u) << "the partner offers 100 Mb/s at most";
  // A duplex of 2 is the value reported for this link, at 100 Mb/s.
  EXPECT_EQ(duplex, 2u);
}

}  // namespace
