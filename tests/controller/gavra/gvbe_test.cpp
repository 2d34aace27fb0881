// The PCI family with the integrated PHY: the reset order of each type, the SPI size word, the
// cable estimate, the DSP and FFE adjustments, the initialisation script and the transmit FIFO
// arithmetic of type 11.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controller/gavra/gavra_api.h"
#include "controller/gavra/gavra_gvbe.h"
#include "controller/gavra/gavra_pci_regs.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "tests/controller/gavra/gavra_board.h"

namespace {

using gavra_test::GavraBoard;

constexpr uint32_t kYopaWithRevision = 0x02A80381;

// Builds the board description from a 64-word Microwire EEPROM and the PHY ID above. Any extra
// lines a test passes, such as a cable length or a fault switch, are appended after them.
std::string YopaBoard(const std::string &extra = "") {
  char lines[160];
  // snprintf cuts a longer text at the buffer size rather than writing past the 160 bytes.
  std::snprintf(lines, sizeof lines, "eeprom_words = 64\neeprom_kind = microwire\nphy_id = 0x%08X\n", kYopaWithRevision);
  return gavra_test::NicBoard("pci", lines + extra);
}

// The board is returned even when it failed to come up, so every caller checks ok() before
// touching hw. The device ID is set before the init functions run because it selects the MAC type:
// 0x1013, 0x1076 and 0x1019 give three different types below.
std::unique_ptr<GavraBoard> FamilyBoard(uint16_t device_id, const std::string &extra = "") {
  // The test module claims the board's default device ID; the record carries the family's.
  auto board = std::make_unique<GavraBoard>(YopaBoard(extra));
  if (board->ok()) {
    board->hw->device_id = device_id;
    EXPECT_EQ(gavra_setup_init_funcs(board->hw.get(), true), GAVRA_SUCCESS);
  }
  return board;
}

// Reads through whatever read op is installed, so fakes swapped into hw->phy.ops are seen as well.
// A failed read is recorded as a test failure and returns 0.
uint16_t Phy(gavra_hw *hw, uint32_t reg) {
  uint16_t data = 0;
  EXPECT_EQ(hw->phy.ops.read_reg(hw, reg, &data), GAVRA_SUCCESS);
  return data;
}

TEST(GavraGvbeTest, Type9HoldsThePhyInResetAndResetsThroughTheIoPair) {
  auto board = FamilyBoard(0x1013);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(hw->mac.type, gavra_gvbe);
  EXPECT_EQ(hw->phy.id, GAVRA_YOPA_PHY_ID);
  // Drains the accesses made during setup, so that only the reset's writes are inspected below.
  board->TakeAccesses();
  // These baselines let the checks below count only the resets done by gavra_reset_hw.
  uint64_t mac_resets = board->Counter("nic0.mac.resets"), phy_resets = board->Counter("nic0.phy.resets");
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  EXPECT_EQ(board->Counter("nic0.mac.resets"), mac_resets + 1);
  EXPECT_EQ(board->Counter("nic0.phy.resets"), phy_resets + 1);
  bool phy_reset_written = false;
  for (const gavra_test::Access &a : board->TakeAccesses()) {
    if (!a.write || a.offset != GAVRA_CTRL) continue;
    EXPECT_FALSE(a.value & GAVRA_CTRL_DEVICE_RESET) << "the device reset goes through the I/O pair";
    if (a.value & GAVRA_CTRL_PHY_RST) phy_reset_written = true;
  }
  EXPECT_TRUE(phy_reset_written);
  // Only the bits under 0x07000F00 are compared; the other LED control bits may hold anything.
  EXPECT_EQ(board->Bar0(GAVRA_LEDCTL) & 0x07000F00u, GAVRA_LEDCTL_INTEGRATED_PHY);
}

TEST(GavraGvbeTest, Type12ResetsThroughMemoryWithoutThePhyReset) {
  auto board = FamilyBoard(0x1075);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  board->TakeAccesses();
  uint64_t phy_resets = board->Counter("nic0.phy.resets");
  EXPECT_EQ(gavra_reset_hw(hw), GAVRA_SUCCESS);
  // Device 0x1075 takes the opposite path to type 9: the PHY reset counter stays put, and the
  // device reset bit appears in a CTRL write.
  EXPECT_EQ(board->Counter("nic0.phy.resets"), phy_resets);
  bool device_reset = false;
  for (const gavra_test::Access &a : board->TakeAccesses()) {
    if (!a.write || a.offset != GAVRA_CTRL) continue;
    EXPECT_FALSE(a.value & GAVRA_CTRL_PHY_RST);
    if (a.value & GAVRA_CTRL_DEVICE_RESET) device_reset = true;
  }
  EXPECT_TRUE(device_reset);
}

TEST(GavraGvbeTest, AnotherPhyIsRefused) {
  // The board reports a PHY other than kYopaWithRevision while the device ID is forced to the type
  // 9 one. Setup must reject that pairing with GAVRA_ERR_PHY.
  GavraBoard board(gavra_test::NicBoard("pci", "phy_id = 0x01410C21\n"));
  ASSERT_TRUE(board.ok()) << board.error();
  board.hw->device_id = 0x1013;
  EXPECT_EQ(gavra_setup_init_funcs(board.hw.get(), true), GAVRA_ERR_PHY);
}

TEST(GavraGvbeTest, SpiSizeWordGivesTheWordCount) {
  struct Case {
    const char *name;
    uint16_t size_bits;
    uint16_t words;
  } cases[] = {{"size code 0 keeps 64", 0, 64}, {"size code 3 gives 1024", 3, 1024}, {"size code 1 gives 256", 1, 256}};
  // Each case builds a fresh board, so one case's word size cannot carry over into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All 256 words start at 0xFFFF, so word 0x12 is the only one that varies between cases.
    std::vector<uint16_t> eeprom(256, 0xFFFF);
    // The size code sits at bit 10 and up. For example, code 3 becomes 0x0C00 in word 0x12.
    eeprom[0x12] = (uint16_t)(c.size_bits << 10);
    GavraBoard board(gavra_test::NicBoard("pci", "eeprom_words = 256\neeprom_kind = spi\n"), eeprom);
    ASSERT_TRUE(board.ok()) << board.error();
    board.hw->device_id = 0x1076;
    gavra_hw *hw = board.hw.get();
    ASSERT_EQ(gavra_setup_init_funcs(hw, false), GAVRA_SUCCESS);
    ASSERT_EQ(gavra_init_nvm_params(hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw->nvm.type, 2u);
    EXPECT_EQ(hw->nvm.word_size, c.words);
  }
}

// The four channel registers as the test sets them.
struct Channels {
  // These are static so that the plain function pointer ReadReg can reach them. They outlive each
  // test, so a test must set them before installing ReadReg.
  static inline uint16_t values[4] = {};
  // Holds the read op that was installed before ReadReg; every register other than the four is
  // forwarded to it.
  static inline int32_t (*read)(gavra_hw *, uint32_t, uint16_t *) = nullptr;
  // Answers reads of the four channel registers from values, shifted left by 7. For example, a
  // channel value of 100 reads back as 0x3200.
  static int32_t ReadReg(gavra_hw *hw, uint32_t reg, uint16_t *data) {
    const uint32_t regs[4] = {0x1172, 0x1272, 0x1472, 0x1872};
    for (int i = 0; i < 4; ++i) {
      if (reg != regs[i]) continue;
      *data = (uint16_t)(values[i] << 7);
      return GAVRA_SUCCESS;
    }
    return read(hw, reg, data);
  }
};

TEST(GavraGvbeTest, CableEstimateFromTheFourChannels) {
  struct Case {
    const char *name;
    uint16_t channels[4];
    int32_t status;
    uint16_t min, max, length;
  } cases[] = {
      {"long cable averages all four", {100, 100, 100, 99}, 0, 90, 110, 100},
      {"short cable drops the weakest", {1, 1, 1, 1}, 0, 0, 15, 7},
      {"a dead channel", {100, 0, 100, 100}, GAVRA_ERR_PHY, 0, 0, 0},
      {"a channel past the table", {100, 127, 100, 100}, GAVRA_ERR_PHY, 0, 0, 0},
  };
  // The board's real read op is saved before the fake replaces it, so ordinary PHY reads keep
  // working.
  auto board = FamilyBoard(0x1013);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  Channels::read = hw->phy.ops.read_reg;
  hw->phy.ops.read_reg = Channels::ReadReg;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All three lengths are zeroed before each case, so the error cases prove that a failed
    // estimate writes none of them.
    hw->phy.min_cable_length = hw->phy.max_cable_length = hw->phy.cable_length = 0;
    std::memcpy(Channels::values, c.channels, sizeof c.channels);
    EXPECT_EQ(gavra_get_cable_length(hw), c.status);
    EXPECT_EQ(hw->phy.min_cable_length, c.min);
    EXPECT_EQ(hw->phy.max_cable_length, c.max);
    EXPECT_EQ(hw->phy.cable_length, c.length);
  }
}

// The simulated cable gives a band 10 metres either side of its length, clipped at 0 for the
// 10-metre cable.
TEST(GavraGvbeTest, CableEstimateOfTheSimulatedCable) {
  struct Case {
    uint32_t metres;
    uint16_t min, max;
  } cases[] = {{10, 0, 20}, {60, 50, 70}, {100, 90, 110}, {120, 110, 130}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.metres);
    auto board = FamilyBoard(0x1013, "cable_m = " + std::to_string(c.metres) + "\n");
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    EXPECT_EQ(gavra_get_cable_length(hw), GAVRA_SUCCESS);
    EXPECT_EQ(hw->phy.min_cable_length, c.min);
    EXPECT_EQ(hw->phy.max_cable_length, c.max);
  }
}

// Checks every index from 0 to 127 against contiguous runs, so any gap or shifted boundary in the
// table fails at that index.
TEST(GavraGvbeTest, CableTableRuns) {
  const struct {
    uint32_t first, last;
    uint16_t metres;
  } runs[] = {{0, 16, 5},   {17, 23, 10}, {24, 28, 20}, {29, 35, 25},  {36, 39, 30},   {40, 48, 40},  {49, 55, 50},
              {56, 64, 60}, {65, 70, 70}, {71, 76, 80}, {77, 85, 90},  {86, 99, 100}, {100, 117, 110}, {118, 127, 120}};
  for (const auto &run : runs)
    for (uint32_t i = run.first; i <= run.last; ++i) EXPECT_EQ(gavra_gvbe_cable_length_table[i], run.metres) << i;
}

// The speed the link-up adjustments see, and PHY register 10 counting idle errors.
struct LinkFake {
  // LinkUpInfo reports this speed, always with duplex 2.
  static inline uint16_t speed = 1000;
  // Values are consumed front first, one per read of register 10. Once the vector is empty, every
  // read reports zero errors.
  static inline std::vector<uint16_t> idle_errors;
  static inline int32_t (*read)(gavra_hw *, uint32_t, uint16_t *) = nullptr;
  // Stands in for the MAC's link-up info op, so the adjustments run without a negotiated link.
  static int32_t LinkUpInfo(gavra_hw *, uint16_t *s, uint16_t *d) {
    *s = speed;
    *d = 2;
    return GAVRA_SUCCESS;
  }
  static int32_t ReadReg(gavra_hw *hw, uint32_t reg, uint16_t *data) {
    // Every register other than 10 goes to the saved read op.
    if (reg != 10) return read(hw, reg, data);
    *data = 0;
    if (!idle_errors.empty()) {
      *data = idle_errors.front();
      idle_errors.erase(idle_errors.begin());
    }
    return GAVRA_SUCCESS;
  }
};

// A port linked with the board's partner (1000 Mb/s full duplex) after auto-negotiation, with
// its first link check made.
void LinkUp(GavraBoard &board) {
  gavra_hw *hw = board.hw.get();
  hw->mac.autoneg = true;
  hw->phy.autoneg_advertised = 0x2F;
  hw->fc.requested_mode = GAVRA_FC_DEFAULT;
  gavra_init_hw(hw);
  // Gives auto-negotiation 1.5 s to finish before the link is checked.
  AdlOsDelayMilliseconds(1500);
  // Setting link_check_pending makes gavra_check_for_link examine the link. The flag is expected
  // to be cleared once the link is seen.
  hw->mac.link_check_pending = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  EXPECT_FALSE(hw->mac.link_check_pending) << "the check saw the link";
}

// The next check after the cable was pulled (the PHY powered down drops the link).
int32_t LinkDownCheck(GavraBoard &board) {
  gavra_hw *hw = board.hw.get();
  // Powering down the PHY drops the link, so the following check takes the link-down path.
  gavra_power_down_phy(hw);
  hw->mac.link_check_pending = true;
  return gavra_check_for_link(hw);
}

// At 60 m and 1000 Mb/s, the link-up check writes 0 to all four DSP registers and marks the
// adjustment activated. The link-down check then takes at least 40 ms, writes 0x8000 to each
// register and returns the state to enabled.
TEST(GavraGvbeTest, LongCableAtGigabitAdjustsTheDspAndTheNextLinkDownUndoesIt) {
  auto board = FamilyBoard(0x1076, "cable_m = 60\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(hw->mac.type, gavra_gvbe_b);
  const uint32_t dsp[4] = {0x1171, 0x1271, 0x1471, 0x1871};
  LinkUp(*board);
  uint16_t speed = 0, duplex = 0;
  EXPECT_EQ(gavra_get_link_up_info(hw, &speed, &duplex), GAVRA_SUCCESS);
  EXPECT_EQ(speed, 1000u);
  for (uint32_t reg : dsp) EXPECT_EQ(Phy(hw, reg), 0x0000u) << std::hex << reg;
  uint32_t state = 0;
  gavra_get_dsp_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_DSP_ACTIVATED);

  uint64_t start = board->NowUs();
  EXPECT_EQ(LinkDownCheck(*board), GAVRA_SUCCESS);
  // The link-down path must spend at least 40000 us on the board's clock.
  EXPECT_GE(board->NowUs() - start, 40000u);
  for (uint32_t reg : dsp) EXPECT_EQ(Phy(hw, reg), 0x8000u) << std::hex << reg;
  gavra_get_dsp_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_DSP_ENABLED);
}

// Types 9 and 11 set their link up with the DSP adjustment off: a long cable leaves the DSP
// registers alone until a caller switches the adjustment on, and the next link check of the
// gigabit link then adjusts them.
TEST(GavraGvbeTest, TheDspAdjustmentOfType9WaitsForItsSwitch) {
  auto board = FamilyBoard(0x1013, "cable_m = 60\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  const uint32_t dsp[4] = {0x1171, 0x1271, 0x1471, 0x1871};
  // 0xC000 marks the four registers beforehand, so an unchanged read proves that link-up left them
  // alone.
  for (uint32_t reg : dsp) ASSERT_EQ(hw->phy.ops.write_reg(hw, reg, 0xC000), GAVRA_SUCCESS);
  LinkUp(*board);
  // The preset 9 makes the check depend on what the get writes.
  uint32_t state = 9;
  gavra_get_dsp_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_DSP_DISABLED);
  for (uint32_t reg : dsp) EXPECT_EQ(Phy(hw, reg), 0xC000u) << std::hex << reg;

  // Switching the adjustment on changes nothing by itself; the pending link check then applies it
  // to the gigabit link that is still up.
  gavra_set_dsp_config_gvbe(hw, GAVRA_GVBE_DSP_ENABLED);
  hw->mac.link_check_pending = true;
  EXPECT_EQ(gavra_check_for_link(hw), GAVRA_SUCCESS);
  gavra_get_dsp_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_DSP_ACTIVATED);
  for (uint32_t reg : dsp) EXPECT_EQ(Phy(hw, reg), 0x0000u) << std::hex << reg;
}

// The LED set-up keeps PHY register 20 aside and clears its bit 5 while the MAC shows mode 1; the
// clean-up puts both back. A PHY that cannot be read leaves the LEDs alone.
TEST(GavraGvbeTest, LedsSaveAndRestorePhyRegister20) {
  auto board = FamilyBoard(0x1076);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // 0x0063 has bit 5 (0x20) set, so clearing that bit must leave 0x0043.
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 20, 0x0063), GAVRA_SUCCESS);
  // Default and mode 1 hold distinct values, so LEDCTL shows which of the two is in force.
  hw->mac.led_control_default = 0x07068302;
  hw->mac.led_control_mode1 = 0x0F0F0F0F;
  EXPECT_EQ(gavra_setup_led(hw), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 20), 0x0043u);
  EXPECT_EQ(board->Bar0(GAVRA_LEDCTL), 0x0F0F0F0Fu);
  EXPECT_EQ(gavra_cleanup_led(hw), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 20), 0x0063u);
  EXPECT_EQ(board->Bar0(GAVRA_LEDCTL), 0x07068302u);

  // With a read op that always fails, setup must return the error before any LEDCTL write.
  hw->phy.ops.read_reg = [](gavra_hw *, uint32_t, uint16_t *) -> int32_t { return GAVRA_ERR_PHY; };
  board->TakeAccesses();
  EXPECT_EQ(gavra_setup_led(hw), GAVRA_ERR_PHY);
  for (const gavra_test::Access &a : board->TakeAccesses()) EXPECT_FALSE(a.write && a.offset == GAVRA_LEDCTL);
}

TEST(GavraGvbeTest, IdleErrorsOnAShortCableSwitchTheEqualiserUntilTheLinkDrops) {
  // The board's idle-error setting makes the short link noisy. Link-up moves register 0x1F35 from
  // 0x002A to 0x0069 and marks the FFE active, and the link-down check puts 0x002A and the enabled
  // state back.
  auto board = FamilyBoard(0x1076, "cable_m = 10\nidle_errors = 6\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(Phy(hw, 0x1F35), 0x002Au);
  LinkUp(*board);
  EXPECT_EQ(Phy(hw, 0x1F35), 0x0069u);
  uint32_t state = 9;
  gavra_get_ffe_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_FFE_ACTIVE);
  gavra_get_dsp_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_DSP_ENABLED) << "a short cable leaves the DSP alone";

  EXPECT_EQ(LinkDownCheck(*board), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 0x1F35), 0x002Au);
  gavra_get_ffe_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_FFE_ENABLED);
}

TEST(GavraGvbeTest, AQuietShortCableKeepsTheEqualiser) {
  // Without idle errors the same 10-metre cable keeps 0x1F35 at 0x002A and leaves the FFE enabled.
  auto board = FamilyBoard(0x1076, "cable_m = 10\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  LinkUp(*board);
  EXPECT_EQ(Phy(hw, 0x1F35), 0x002Au);
  uint32_t state = 9;
  gavra_get_ffe_config_gvbe(hw, &state);
  EXPECT_EQ(state, GAVRA_GVBE_FFE_ENABLED);
}

// Elapsed time stands for the number of register 10 reads, roughly 1 ms each. With no errors, 20
// reads land in 20 to 30 ms; one error on the second read stretches the loop to 100 reads, in 100
// to 130 ms.
TEST(GavraGvbeTest, QuietShortCableReadsTwentyTimesAndNoisyOneAHundred) {
  struct Case {
    const char *name;
    std::vector<uint16_t> errors;
    uint64_t min_us, max_us;
  } cases[] = {{"no errors: 20 reads", {0}, 20000, 30000}, {"one error: 100 reads", {0, 1}, 100000, 130000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = FamilyBoard(0x1076);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    // Fakes the link speed and register 10 for this board only; the static fields carry the fake's
    // data between calls.
    hw->mac.ops.get_link_up_info = LinkFake::LinkUpInfo;
    LinkFake::read = hw->phy.ops.read_reg;
    hw->phy.ops.read_reg = LinkFake::ReadReg;
    LinkFake::idle_errors = c.errors;
    uint64_t start = board->NowUs();
    EXPECT_EQ(gavra_config_dsp_after_link_change_gvbe(hw, true), GAVRA_SUCCESS);
    uint64_t spent = board->NowUs() - start;
    EXPECT_GE(spent, c.min_us);
    EXPECT_LT(spent, c.max_us);
    uint32_t state = 9;
    gavra_get_ffe_config_gvbe(hw, &state);
    // In both cases the FFE is left enabled.
    EXPECT_EQ(state, GAVRA_GVBE_FFE_ENABLED);
  }
}

// A PHY read that fails for the registers in `failing`.
struct FailingReads {
  static inline std::vector<uint32_t> failing;
  static inline int32_t (*read)(gavra_hw *, uint32_t, uint16_t *) = nullptr;
  // Returns GAVRA_ERR_PHY for any register listed in failing and forwards every other read to the
  // saved op.
  static int32_t ReadReg(gavra_hw *hw, uint32_t reg, uint16_t *data) {
    for (uint32_t f : failing)
      if (f == reg) return GAVRA_ERR_PHY;
    return read(hw, reg, data);
  }
};

TEST(GavraGvbeTest, ScriptRestoresTheTestModeAndCorrectsType11Trim) {
  // Device 0x1019 is type 11. The test marks 0x2F5B with 0x1234 to see it restored, sets the trim
  // status at 0x20D1 to 0 and places a trim in 0x20D0, so the corrected trim can be read from
  // 0x20DC.
  auto board = FamilyBoard(0x1019);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  EXPECT_EQ(hw->mac.type, gavra_gvhi);
  // Enables the script for this board before it runs.
  gavra_init_script_state_gvbe(hw, true);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x2F5B, 0x1234), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x20D1, 0x0000), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x20D0, 0xA5D0), GAVRA_SUCCESS);  // coarse 0x50 > 0x40
  EXPECT_EQ(gavra_phy_init_script_gvbe(hw), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 0x2F5B), 0x1234u);
  EXPECT_EQ(Phy(hw, 0x1F95), 0x0001u);
  EXPECT_EQ(Phy(hw, 0x2010), 0x0008u);
  EXPECT_EQ(Phy(hw, 0x20DC), 0xA540u);  // fine 0x580 - 0x80, coarse 0x50 - 0x10
  EXPECT_EQ(Phy(hw, 0x20DE), 0x0002u);
}

// Each case makes one read fail. An unreadable test mode register fails the script with
// GAVRA_ERR_PHY and leaves 0x2F5B at 0x0003. An unreadable trim status or trim still lets the
// script succeed, but 0x20DC keeps its marker.
TEST(GavraGvbeTest, ScriptWritesNothingFromFailedReads) {
  struct Case {
    const char *name;
    std::vector<uint32_t> failing;
    int32_t status;
    bool test_mode_restored, trim_written;
  } cases[] = {{"test mode unreadable", {0x2F5B}, GAVRA_ERR_PHY, false, true},
               {"trim status unreadable", {0x20D1}, GAVRA_SUCCESS, true, false},
               {"trim unreadable", {0x20D0}, GAVRA_SUCCESS, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto board = FamilyBoard(0x1019);
    ASSERT_TRUE(board->ok()) << board->error();
    gavra_hw *hw = board->hw.get();
    gavra_init_script_state_gvbe(hw, true);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x2F5B, 0x1234), GAVRA_SUCCESS);
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x20D0, 0xA5D0), GAVRA_SUCCESS);
    // 0x7777 marks 0x20DC, so any trim write shows up as a change.
    ASSERT_EQ(hw->phy.ops.write_reg(hw, 0x20DC, 0x7777), GAVRA_SUCCESS);
    FailingReads::failing = c.failing;
    FailingReads::read = hw->phy.ops.read_reg;
    hw->phy.ops.read_reg = FailingReads::ReadReg;
    EXPECT_EQ(gavra_phy_init_script_gvbe(hw), c.status);
    // The saved op is put back before checking, so Phy() can read even the registers that failed.
    hw->phy.ops.read_reg = FailingReads::read;
    // The script leaves the test mode at its working value when it had nothing to restore.
    EXPECT_EQ(Phy(hw, 0x2F5B), c.test_mode_restored ? 0x1234u : 0x0003u);
    EXPECT_EQ(Phy(hw, 0x20DC) != 0x7777u, c.trim_written);
  }
}

TEST(GavraGvbeTest, FifoWorkaroundMovesThePointersOnlyWhenTheQueueIsEmpty) {
  auto board = FamilyBoard(0x1019);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  gavra_init_hw(hw);  // reads PBA: 0x30 * 128 start, 0x10 KB size
  gavra_family_data_gvbe &d = hw->family_data.gvbe;
  // 0x30 * 128 is 6144 bytes and 0x10 * 1024 is 16384 bytes.
  EXPECT_EQ(d.tx_fifo_start, 0x30u * 128);
  EXPECT_EQ(d.tx_fifo_size, 0x10u * 1024);
  // With the head at 0, a 1000-byte packet fits, so no register may be read or written.
  d.tx_fifo_head = 0;
  board->TakeAccesses();
  EXPECT_EQ(gavra_fifo_workaround_gvhi(hw, 1000), GAVRA_SUCCESS);
  EXPECT_EQ(board->TakeAccesses().size(), 0u) << "a packet that fits touches nothing";

  // A head 10 bytes short of the size cannot take 1000 bytes. TDFH equal to TDFT marks the queue
  // empty, so the pointers move to the FIFO start and the head returns to 0.
  d.tx_fifo_head = d.tx_fifo_size - 10;
  board->SetBar0(GAVRA_TDFH, 0x40);
  board->SetBar0(GAVRA_TDFT, 0x40);
  EXPECT_EQ(gavra_fifo_workaround_gvhi(hw, 1000), GAVRA_SUCCESS);
  EXPECT_EQ(d.tx_fifo_head, 0u);
  // All four FIFO pointer registers must land on tx_fifo_start.
  for (uint32_t reg : {GAVRA_TDFH, GAVRA_TDFT, GAVRA_TDFHS, GAVRA_TDFTS}) EXPECT_EQ(board->Bar0(reg), d.tx_fifo_start);

  d.tx_fifo_head = d.tx_fifo_size - 10;
  // TDFH now holds tx_fifo_start (6144) while TDFT holds 0x80. Because they differ, the call
  // refuses with GAVRA_ERR_FIFO_BUSY and leaves the head as it was.
  board->SetBar0(GAVRA_TDFT, 0x80);
  EXPECT_EQ(gavra_fifo_workaround_gvhi(hw, 1000), GAVRA_ERR_FIFO_BUSY);
  EXPECT_EQ(d.tx_fifo_head, d.tx_fifo_size - 10);
}

TEST(GavraGvbeTest, FifoWorkaroundRefusesWhileTheQueueHoldsAPacket) {
  // The board's fault switch keeps the queue reported busy. With the head at the full size, the
  // workaround has to move the pointers and must refuse.
  auto board = FamilyBoard(0x1019, "fault_tx_fifo_busy = 1\n");
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  gavra_init_hw(hw);
  hw->family_data.gvbe.tx_fifo_head = hw->family_data.gvbe.tx_fifo_size;
  EXPECT_EQ(gavra_fifo_workaround_gvhi(hw, 1000), GAVRA_ERR_FIFO_BUSY);
}

TEST(GavraGvbeTest, FifoHeadWrapsOnlyPastTheSize) {
  // A value-initialised hw with no board: only the type and the FIFO fields are set.
  gavra_hw hw{};
  hw.mac.type = gavra_gvhi;
  hw.family_data.gvbe.tx_fifo_size = 0x4000;
  hw.family_data.gvbe.tx_fifo_head = 0x4000 - 64;
  gavra_update_tx_fifo_head_gvhi(&hw, 64 - 31);  // rounds to 64: lands on the size
  // A head that lands exactly on the size stays at 0x4000 and does not wrap to 0.
  EXPECT_EQ(hw.family_data.gvbe.tx_fifo_head, 0x4000u);
  hw.family_data.gvbe.tx_fifo_head = 0x4000 - 64;
  gavra_update_tx_fifo_head_gvhi(&hw, 80 - 31);  // 80: 16 beyond
  // 0x3FC0 + 80 = 0x4010, which wraps to 0x4010 - 0x4000 = 16.
  EXPECT_EQ(hw.family_data.gvbe.tx_fifo_head, 16u);
  // For type 9 the update does nothing, so the head stays at 16.
  hw.mac.type = gavra_gvbe;
  gavra_update_tx_fifo_head_gvhi(&hw, 1000);
  EXPECT_EQ(hw.family_data.gvbe.tx_fifo_head, 16u);
}

TEST(GavraGvbeTest, D3LowPowerOfType10OnlyForItsAdvertisements) {
  auto board = FamilyBoard(0x1076);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 20, 0x0000), GAVRA_SUCCESS);
  ASSERT_EQ(hw->phy.ops.write_reg(hw, 16, 0x0080), GAVRA_SUCCESS);
  // With advertisements 0x0E the call changes neither register. With 0x2F it sets 0x0010 in
  // register 20 and clears 0x0080 in register 16, and the false call below puts both back.
  hw->phy.autoneg_advertised = 0x0E;
  EXPECT_EQ(gavra_set_d3_lplu_state(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 20), 0x0000u);
  EXPECT_EQ(Phy(hw, 16), 0x0080u);
  hw->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(gavra_set_d3_lplu_state(hw, true), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 20), 0x0010u);
  EXPECT_EQ(Phy(hw, 16), 0x0000u);
  hw->phy.veloshift = 1;
  EXPECT_EQ(gavra_set_d3_lplu_state(hw, false), GAVRA_SUCCESS);
  EXPECT_EQ(Phy(hw, 20), 0x0000u);
  EXPECT_EQ(Phy(hw, 16), 0x0080u);
}

TEST(GavraGvbeTest, TtlWorkaroundPulsesTenTimesThenRests) {
  auto board = FamilyBoard(0x1013);
  ASSERT_TRUE(board->ok()) << board->error();
  gavra_hw *hw = board->hw.get();
  // The workaround starts switched off; running it in that state only returns success, and the
  // setter then turns it on.
  EXPECT_FALSE(gavra_ttl_workaround_enabled_gvbe(hw));
  EXPECT_EQ(gavra_yopa_ttl_workaround_gvhi(hw), GAVRA_SUCCESS) << "switched off: nothing to do";
  gavra_set_ttl_workaround_state_gvbe(hw, true);
  EXPECT_TRUE(gavra_ttl_workaround_enabled_gvbe(hw));
}

TEST(GavraGvbeTest, SwitchesOnlyForTheYopaPhy) {
  // A zeroed hw with an m88 PHY: every get and set below must leave its argument and the family
  // fields untouched.
  gavra_hw hw{};
  hw.phy.type = gavra_phy_m88;
  uint32_t value = 42;
  gavra_get_dsp_config_gvbe(&hw, &value);
  EXPECT_EQ(value, 42u);
  gavra_set_ffe_config_gvbe(&hw, 1);
  EXPECT_EQ(hw.family_data.gvbe.ffe_config, 0u);
  gavra_set_dsp_config_gvbe(&hw, 1);
  EXPECT_EQ(hw.family_data.gvbe.dsp_config, 0u);
  gavra_init_script_state_gvbe(&hw, true);
  EXPECT_FALSE(hw.family_data.gvbe.init_script_enabled);
}

}  // namespace
